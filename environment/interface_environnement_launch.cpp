#include "environment/interface_environnement_launch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/current_display.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_environnement {

namespace {

namespace de = donnees_environnement;
using msg = framework_err_msg::internal_msg_erreur;
using services_fichiers::categorie_de_fichiers;
using services_fichiers::file_link;
using utilitaires_traces::categorie_de_traces;

// The shell that runs the scripts; a setting only for the tests.
std::string launch_shell = "/bin/sh";
// Gives each launch of the process its own script and launch-data names.
std::int32_t launch_count = 0;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT, text);
}

[[noreturn]] void refuse(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw CATASTROPHE_AVEC_ENVIRONNEMENT();
}

constexpr auto& cat = zt_strings::joined;

std::string quoted(const file_link& f) {
    return interface_os::shell_quote(services_fichiers::path_view(f));
}

// One line of words, separated by one blank.
struct words {
    std::string line;
    words& operator<<(std::string_view w) {
        if (!line.empty()) line.push_back(' ');
        line.append(w);
        return *this;
    }
};

// A new file holding the text, with exactly those permission bits.  What
// stands at the name (left by an earlier process of the same id) is
// removed, never followed, and the file is made anew.  A failure removes
// what was made and raises NAME_ERROR (no such directory), USE_ERROR or
// DEVICE_ERROR (the text not written).
void write_new_file(const file_link& file, std::string_view text, int mode) {
    const std::string path = services_fichiers::get_path(file);
    (void)zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
    const int fd = zt_encapsulation::ZT_encapsulation_create_new(path.c_str(), mode);
    if (fd < 0) {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          cat({"ENV_LANCER_PROGRAMME : cannot create ", path}));
        if (fd == -ENOENT) throw predefined::NAME_ERROR();
        throw predefined::USE_ERROR();
    }
    const bool written =
        zt_encapsulation::ZT_encapsulation_write_all(fd, text.data(), text.size()) >= 0;
    const bool closed = zt_encapsulation::ZT_encapsulation_close_quiet(fd) == 0;
    if (!written || !closed) {
        (void)zt_encapsulation::ZT_encapsulation_file_delete(path.c_str());
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          cat({"ENV_LANCER_PROGRAMME : cannot write ", path}));
        throw predefined::DEVICE_ERROR();
    }
}

// Where a started program's standard error goes, in its working directory.
constexpr std::string_view stderr_file = "stderr_file";

// The shell's "2> stderr_file" would make the file with the mode the
// creation mask leaves; made here first, it has the service account's mode
// whatever the mask, and the shell only empties it.  One already there
// keeps its mode; one that cannot be made is left to the shell.
void make_stderr_file(const std::string& directory) {
    const std::string path = cat({directory, "/", stderr_file});
    const int fd = zt_encapsulation::ZT_encapsulation_create_new(
        path.c_str(), zt_encapsulation::ZT_encapsulation_private_file_mode);
    if (fd >= 0) (void)zt_encapsulation::ZT_encapsulation_close_quiet(fd);
}

void remove_quietly(const file_link& file) {
    (void)zt_encapsulation::ZT_encapsulation_file_delete(services_fichiers::get_path(file).c_str());
}

// "NAME='value'" and "export NAME".
void export_line(std::string& script, const zt_strings::vstring& name, const file_link& value) {
    const std::string_view n = zt_strings::view(name);
    script.append(n).append("=").append(quoted(value)).append("\n");
    script.append("export ").append(n).append("\n");
}

// A program that cannot be run is refused before anything is written:
// the user is told which and why (missing: message 14; anything else:
// message 336), the trace says exactly why.
void refuse_unless_runnable(const std::string& path) {
    std::string why;
    const interface_os::runnable r = interface_os::may_be_run(path, why);
    if (r == interface_os::runnable::YES) return;
    if (r == interface_os::runnable::MISSING) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            cat({"ENV_LANCER_PROGRAMME : Executable file ", path, " does not exists"}));
        current_display::put_error(
            msg::get_message(framework_err_msg::fm_err_pb_tool_not_found, path), false, false);
    } else {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            cat({"ENV_LANCER_PROGRAMME : Executable file ", path, " cannot be run: ", why}));
        current_display::put_error(
            msg::get_message(framework_err_msg::fm_err_pb_tool_not_runnable, path), false, false);
    }
    throw CATASTROPHE_AVEC_ENVIRONNEMENT();
}

}  // namespace

void set_launch_shell_for_tests(std::string_view path) {
    launch_shell = path.empty() ? std::string("/bin/sh") : std::string(path);
}

void env_lancer_programme(const file_link& executable, std::string_view parameters,
                          const file_link& working_directory, bool parallel_exec,
                          const canal_descriptor& output_channel,
                          const canal_descriptor& input_channel, bool protocol_safe,
                          bool check_executable, bool standalone_mode, bool extra_objects,
                          bool extra_text) {
    // 1.  Refused before the initialisation, as every operation of the
    // interface.
    (void)env_arg_count();
    const std::string exe_path = services_fichiers::get_path(executable);
    const std::string wd_path = services_fichiers::get_path(working_directory);
    trace(cat({"--> ENV_LANCER_PROGRAMME (", exe_path, ", ", parameters, ", ", wd_path, ")"}));

    // 2.
    std::string key(".");
    key.append(std::to_string(launch_count));
    const file_link script =
        services_fichiers::recup_nom(categorie_de_fichiers::TMP_DATA, "invoke") &
        std::string_view(key);
    const file_link launch_data =
        services_fichiers::recup_nom(categorie_de_fichiers::TMP_DATA, "data_invoke") &
        std::string_view(key);

    // The platform words, the designated-file words and the redirections.
    std::string platform;
    std::string extra;
    std::string redirections;
    const comm_behaviour_type kind = get_canal_type(output_channel);
    if (parameters.find_first_of("\r\n") != std::string_view::npos)
        refuse("ENV_LANCER_PROGRAMME : the parameters may not hold a line end");
    if (standalone_mode) {
        // 3.
        if (extra_text || extra_objects)
            refuse(
                "ENV_LANCER_PROGRAMME : EXTRA_TEXT et EXTRA_OBJECTS interdits en mode standalone");
        if (parallel_exec)
            refuse(
                "ENV_LANCER_PROGRAMME : STANDALONE_MODE and PARALLEL_EXEC cannot be set together");
        if (kind != comm_behaviour_type::COMM_STD_OUT)
            refuse(
                "ENV_LANCER_PROGRAMME : COMM_STD_OUT is the only available mode if "
                "STANDALONE_MODE is set");
        // The standalone line has no platform words for "brevon" to pass on.
        if (!protocol_safe)
            refuse(
                "ENV_LANCER_PROGRAMME : STANDALONE_MODE is only available for a protocol safe "
                "service");
        // Standard error goes to "stderr_file" of the working directory, as
        // on every other launch line.
        redirections = (words{} << ">>" << quoted(get_canal_name(output_channel)) << "2>"
                                << stderr_file)
                           .line;
    } else {
        // 4.
        if (extra_text) {
            if (extra_objects)
                refuse(
                    "ENV_LANCER_PROGRAMME : EXTRA_TEXT et EXTRA_OBJECTS ne peuvent etre tous deux "
                    "positionnes");
            extra = (words{} << de::designated_text << de::supp_info_file_name).line;
        } else if (extra_objects) {
            extra = (words{} << de::designated_objects << de::supp_info_file_name).line;
        }
        words p;
        p << (contexte_global::is_frmwrk_comm_nms() ? de::framwrk_comm_nms : de::framwrk_comm_tub);
        words r;
        switch (kind) {
            case comm_behaviour_type::NONE:
                refuse(
                    "ENV_LANCER_PROGRAMME : NONE is not a communication technique for invoked "
                    "processes");
            case comm_behaviour_type::SOCKET:
                refuse(
                    "ENV_LANCER_PROGRAMME : SOCKET is not a communication technique for invoked "
                    "processes");
            case comm_behaviour_type::COMM_STD_OUT:
                if (!(input_channel == no_connexion))
                    utilitaires_traces::affiche_trace(
                        categorie_de_traces::INTERNAL_ERROR,
                        "ENV_LANCER_PROGRAMME : Warning, there is only one direction in "
                        "COMM_STD_OUT mode");
                p << de::std_out_parameter;
                r << ">>" << quoted(get_canal_name(output_channel));
                break;
            case comm_behaviour_type::COMM_NAMMED_PIPE:
                if (get_canal_type(input_channel) != comm_behaviour_type::COMM_NAMMED_PIPE)
                    refuse("ENV_LANCER_PROGRAMME : Both channels must be COMM_NAMMED_PIPE");
                p << de::tube_parameter << quoted(get_canal_name(output_channel))
                  << quoted(get_canal_name(input_channel));
                break;
            case comm_behaviour_type::COMM_NMS:
                if (get_canal_type(input_channel) != comm_behaviour_type::COMM_NMS)
                    refuse("ENV_LANCER_PROGRAMME : Both channels must be COMM_NMS");
                p << de::nms_parameter << std::to_string(get_canal_low_level_desc(output_channel))
                  << std::to_string(get_canal_low_level_desc(input_channel));
                break;
        }
        platform = p.line;
        // 5.
        r << "2>" << stderr_file;
        if (parallel_exec) r << "&";
        redirections = r.line;
    }

    // 6.  What the shell would start must be a program it can run: a
    // regular file with an execute permission (a directory or a pipe is no
    // program), checked here rather than found out as a tool that never
    // answers.  In the "brevon" style that is "brevon" too.
    if (check_executable) {
        refuse_unless_runnable(exe_path);
        if (!protocol_safe)
            refuse_unless_runnable(services_fichiers::get_path(services_fichiers::recup_nom(
                categorie_de_fichiers::FRAMEWORK_PROGRAMS, de::unsafe_protocol_keaper)));
    }
    // 7.
    if (zt_encapsulation::ZT_encapsulation_path_kind(wd_path.c_str(), true) !=
        zt_encapsulation::path_kind::DIRECTORY) {
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            cat({"ENV_LANCER_PROGRAMME : User directory ", wd_path,
                 " does not exist. Please check instalation of the service with the Environment "
                 "administrator."}));
        current_display::put_error(msg::get_message(framework_err_msg::fm_err_workspace_not_found),
                                   false, false);
        throw CATASTROPHE_AVEC_ENVIRONNEMENT();
    }

    make_stderr_file(wd_path);

    // 8.
    services_fichiers::set_services_fichiers_data(working_directory);

    // The command line after the program: platform words, the user, the
    // language, the designated-file words, the end of the platform words
    // and the service's parameters.
    words tail;
    if (!standalone_mode) {
        tail << platform << de::u_name_parameter
             << interface_os::shell_quote(contexte_global::get_connected_user_name())
             << de::language_parameter
             << types_predefinis::image(contexte_global::get_env_language());
        if (!extra.empty()) tail << extra;
        tail << de::end_env_par;
    } else {
        tail << de::standalone_parameter;
    }
    if (!parameters.empty()) tail << parameters;

    const std::string change_directory = cat({"cd ", quoted(working_directory), " || exit 1\n"});
    std::string text;
    std::string traced;
    ++launch_count;
    if (protocol_safe) {
        // 9.
        export_line(text, de::cst_zt_env_var_tools_root,
                    services_fichiers::recup_nom(categorie_de_fichiers::TOOL_PROGRAMS, ""));
        export_line(text, de::cst_zt_env_var_form_root,
                    services_fichiers::recup_nom(categorie_de_fichiers::TOOL_PROGRAMS, ""));
        export_line(
            text, de::cst_zt_env_var_main_ws,
            services_fichiers::recup_nom(categorie_de_fichiers::GLOBAL_FRAMEWORK_SPACE, ""));
        export_line(text, de::cst_zt_env_var_model_dir, working_directory);
        // The programs directory quoted, the former search path left to the
        // shell.
        text.append("PATH=")
            .append(
                quoted(services_fichiers::recup_nom(categorie_de_fichiers::FRAMEWORK_PROGRAMS, "")))
            .append(":\"$PATH\"\nexport PATH\n");
        text.append(change_directory);
        traced = (words{} << quoted(executable) << tail.line << redirections).line;
        text.append(traced).append("\n");
        write_new_file(script, text, 0700);
    } else {
        // 10.
        const std::string data =
            cat({exe_path, "\n", services_fichiers::path_view(get_canal_name(output_channel)), "\n",
                 kind == comm_behaviour_type::COMM_STD_OUT ? "0" : "1", "\n"});
        write_new_file(launch_data, data, 0600);
        const file_link brevon = services_fichiers::recup_nom(
            categorie_de_fichiers::FRAMEWORK_PROGRAMS, de::unsafe_protocol_keaper);
        text.append(change_directory);
        text.append((words{} << quoted(brevon) << tail.line << "<" << quoted(launch_data)
                             << redirections)
                        .line)
            .append("\n");
        traced = (words{} << quoted(executable) << tail.line << redirections).line;
        try {
            write_new_file(script, text, 0700);
        } catch (...) {
            remove_quietly(launch_data);
            throw;
        }
    }
    trace("<> voici la commande que l'on invoque :");
    trace(traced);

    // 11.
    try {
        interface_os::executer_programme(
            services_fichiers::recup_nom(categorie_de_fichiers::DEFAULT, launch_shell),
            interface_os::shell_quote(services_fichiers::path_view(script)), false);
    } catch (...) {
        remove_quietly(script);
        if (!protocol_safe) remove_quietly(launch_data);
        throw;
    }
    // A shell that could not start the program in the background (no
    // process could be made for it: "Cannot fork" on standard error), or
    // that could not start itself, ends with another status than 0: the
    // program is not there to be waited for.  In the foreground the status
    // is the program's own.
    if (const std::int32_t status = interface_os::last_command_status();
        status < 0 || (parallel_exec && status != 0)) {
        remove_quietly(script);
        if (!protocol_safe) remove_quietly(launch_data);
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            cat({"ENV_LANCER_PROGRAMME : the program ", exe_path,
                 " could not be started: ",
                 status < 0 ? std::string("no shell could be started")
                            : "the shell ended with status " + std::to_string(status) +
                                  " (its standard error says why: \"Cannot fork\" when no process can be made)"}));
        current_display::put_error(cat({msg::get_message(framework_err_msg::fm_msg_cannot_exec_service), " ",
                                        exe_path}),
                                   false, false);
        throw CATASTROPHE_AVEC_ENVIRONNEMENT();
    }

    // 12.  The program may not have read its launch data yet: that file
    // goes with the output channel's registration.
    interface_os::delete_file(script);
    if (!protocol_safe) keep_until_release(output_channel, launch_data);

    // 13.
    trace("<-- ENV_LANCER_PROGRAMME");
}

}  // namespace interface_environnement
