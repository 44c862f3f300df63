// Launching another program of the system from an environment process: a
// tool that answers a question (the session engine) or a session server
// (the router).  A part of the environment interface in files of its own,
// since it shows its refusals to the user through the display.
//
// The launch writes the basic-info file into the program's working
// directory, then a shell script, and runs the script with "/bin/sh".  In
// the direct style (a protocol-safe service, every session server) the
// script exports ZT_TOOLS_ROOT, ZT_FORMALISM_ROOT, ZT_MAIN_WORKSPACE,
// ZT_CRT_MODL_PATH and PATH (the programs directory first), changes to the
// working directory and runs the executable; in the other style it changes
// to the working directory and runs the programs directory's "brevon" with
// the same words, its standard input coming from a launch-data file of
// three lines (the executable's path, the name of the output channel, "0"
// in standard-output mode or "1").  The command line is: the program,
// "-framwrk_on_fifo", "-fifo_in_out" with the pipe towards the program and
// the pipe back (or "-std_out"), "-u_name" and the connected user's name,
// "-language" and the environment language, optionally "-obj_file" or
// "-txt_file" with "supp_info", "-end_env_p", the service's parameters; then
// "<" and the launch-data file ("brevon" style), ">>" and the result file
// (standard-output mode), "2> stderr_file", and "&" in the background.
//
// Every path and name the script holds is one shell word (see
// interface_os::shell_quote), whatever characters it has; the change of
// directory ends the script when it fails.  The service's parameters are
// installation text and go on the line as they stand, several words as the
// case may be: running them is the job, and nothing that came from the
// editor may be put into them unquoted.
//
// The script ("invoke.<pid>.<n>", mode 0700) and the launch-data file
// ("data_invoke.<pid>.<n>", mode 0600), both in the temporary-data
// directory, are made anew for each launch, never over an existing name nor
// through a link.  The script is deleted once the shell has returned; the
// launch-data file stays until the caller releases the output channel's
// registration (release_registration), since the program started in the
// background may open it only later.
#pragma once

#include <string_view>

#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"

namespace interface_environnement {

// Starts the executable in the working directory.  output_channel sets the
// mode: a COMM_NAMMED_PIPE channel is the pipe towards the program (then
// input_channel, the pipe back, must be one too), a COMM_STD_OUT channel is
// the result file that receives the program's standard output (then
// input_channel should be no_connexion; another one is traced and
// ignored).  protocol_safe: the direct style, else through "brevon".
// check_executable: the executable must be a file that exists.
// standalone_mode: the program started with "-s" and its parameters only,
// its output appended to the result file, in the foreground and in the
// direct style.  extra_objects / extra_text: the program reads the
// designated objects / texts from "supp_info" of its working directory.
//
// Each refusal is traced under INTERNAL_ERROR and raises
// CATASTROPHE_AVEC_ENVIRONNEMENT before any file is written: the
// standalone mode with extra_objects or extra_text, with parallel_exec, with
// another channel than COMM_STD_OUT, or through "brevon"; both extra flags;
// an output channel of kind NONE or SOCKET; named-pipe (or COMM_NMS) output
// without an input of the same kind; a parameter text holding a line end; a
// missing executable (also shown to the user as catalogue message 14) or
// working directory (catalogue message 15).  Failures of writing the files
// and of running the shell pass through, the files removed first.  A shell
// that cannot be started, or that ends with another status than 0 from a
// launch in the background (it could not make a process for the program,
// "Cannot fork"), is refused: traced under INTERNAL_ERROR
// ("ENV_LANCER_PROGRAMME : the program <path> could not be started: ..."),
// shown to the user (catalogue message 25 and the path), then
// CATASTROPHE_AVEC_ENVIRONNEMENT.  A program that starts and ends at once
// is seen by the caller when it opens the channels or waits for the result.
void env_lancer_programme(const services_fichiers::file_link& executable,
                          std::string_view parameters,
                          const services_fichiers::file_link& working_directory, bool parallel_exec,
                          const canal_descriptor& output_channel,
                          const canal_descriptor& input_channel, bool protocol_safe,
                          bool check_executable, bool standalone_mode, bool extra_objects,
                          bool extra_text);

// Test only: the shell that runs the scripts ("/bin/sh"; the empty text
// puts it back).
void set_launch_shell_for_tests(std::string_view path);

}  // namespace interface_environnement
