// The session engine: the services its operations share with each other
// and with their neighbours (the router, the menu cache).
//
// Its unit state, one per process: whether the process is a session server
// (is_tarnhold), whether a menu came from the menu cache
// (dolv_cache_exists), and whether a tool asked the editor to change its
// model (force_orvel_to_change_model).  Its failure report big_problem.
// The trace of a received sequence (aff_dolv).  And the sending of command
// files, one DOLV command per line, to the editor: in batches of lines
// (send_dolv_file_to_client), or, from a session server, by handing the
// file's path to the router, which sends it (send_dolv_commands).
//
// Traces go under U_UTILITAIRES_SESSION_MANAGER, failures under
// INTERNAL_ERROR.
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/zt_error.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_session_manager {

// A session that cannot go on; raised by big_problem and by the failure
// paths of the session.
ZT_EXCEPTION(UTILITAIRES_SESSION_MANAGER_ERROR,
             "UTILITAIRES_SESSION_MANAGER.UTILITAIRES_SESSION_MANAGER_ERROR");

// A batch of lines sent as one message: closed once it holds more than
// batch_closing_length characters, or after an empty line, and never let
// past batch_buffer_length (a line that would pass it opens the next batch).
inline constexpr std::int32_t batch_closing_length = 28416;
inline constexpr std::int32_t batch_buffer_length = 28672;

// Command files are read and written by the server's own user only.
inline constexpr std::int32_t command_file_mode = 0600;

// ---- the unit state -------------------------------------------------------------------

[[nodiscard]] bool is_tarnhold() noexcept;
[[nodiscard]] bool get_dolv_cache_exists() noexcept;
void set_dolv_cache_exists(bool value) noexcept;
[[nodiscard]] bool get_force_orvel_to_change_model() noexcept;
void set_force_orvel_to_change_model(bool value) noexcept;

// Once per process, before the first session.  for_front_end False (a
// session server): the environment started as "Tarnhold", PROCESS_ATELIER,
// not standalone, then is_tarnhold set.  In both cases the service-table
// unit initialised.  Their failures pass on.
void init_session_manager(bool for_front_end);

// The start of the server's libraries, once per process before anything
// else of theirs: the libraries below first (menu_cache::install_hooks,
// which installs the environment's), then what they ask of this folder's
// library: the menu cache replays its command files through
// send_commands_as_held, and the environment interface asks whether the
// front end is mono-session (utilitaires_orvel_server::get_orvel_proxy_mode).
void install_hooks() noexcept;

// ---- failures and traces ----------------------------------------------------------------

// The trace text under INTERNAL_ERROR, then KO(1, message, 1) to the
// client side, then UTILITAIRES_SESSION_MANAGER_ERROR; it never returns (a
// failure to send the KNOCK_OUT passes on instead).
[[noreturn]] void big_problem(std::string_view trace_text, std::string_view message);

// When U_UTILITAIRES_SESSION_MANAGER is traced: a line of 43 "-", "|
// Reception d'une serie de commandes DOLV |", 43 "-", then one line per
// command from the program's position to its end, `     from Orvel :
// "<the command's text>"`, the password of a login masked.  The program's
// position stays.
void aff_dolv(const glst_dolv_instructions::dolv_program& program);
// The same trace under another category (the front end's twin).
void aff_dolv_under(utilitaires_traces::categorie_de_traces category,
                    const glst_dolv_instructions::dolv_program& program);

// ---- command files ---------------------------------------------------------------------

// Writes the program's commands from its first, one per line, as the file
// (replaced whole: a session reading the old file meanwhile reads it whole),
// mode 0600; then has it sent to the editor: a session server sends
// SEND_DOLV_FILE(path, 1 or 0) to the client side (its router sends the
// file), any other process sends it with send_dolv_file_to_client.  The
// program holds at least one command.  Failures pass on.
void send_dolv_commands(const glst_dolv_instructions::dolv_program& program,
                        const services_fichiers::file_link& file, bool delete_afterwards);

// A file that other sessions rewrite (the command cache) is never sent by
// its name: by the time the editor's side reads it, a session of another
// language or of another tree may have renamed its own over it.  These two
// send what this process holds instead.
//
// send_dolv_commands_to_cache writes the program's commands as the command
// cache does (the file replaced whole, mode 0600), then sends them as
// send_commands_as_held does.
void send_dolv_commands_to_cache(const glst_dolv_instructions::dolv_program& program,
                                 const services_fichiers::file_link& cache);
// Sends the commands (one a line, as read from or written to the shared
// file) from a file of this process's own: the shared file's name followed
// by this process's id and a counter, in the temporary-data directory
// (unique_temporary_file), written with mode 0600 and deleted once sent:
// handed to the router as SEND_DOLV_FILE(path, 1) by a session server,
// sent by send_dolv_file_to_client by any other process.  The menu cache
// replays its command cache through it (menu_cache::set_replay_sender).
// Failures pass on.
void send_commands_as_held(const services_fichiers::file_link& shared, std::string_view commands);

// Sends the command file to the client side in batches: each line followed
// by a line feed; a batch closes once it holds more than 28416 characters
// or after an empty line (reading past the last line gives one, which
// closes the last batch), and a line that would take it past 28672
// characters opens the next batch instead.  Then the file is deleted when
// asked.  Any failure (above all a missing file): big_problem with "Le
// fichier specifie n'existe pas (<path>)" and catalogue message 338.
void send_dolv_file_to_client(const services_fichiers::file_link& file, bool delete_afterwards);

// A session server's SEND_DOLV_FILE(path, 1 or 0) for the command file,
// whose text is content, to the client side: while tracking, the stored
// messages get the file's lines, which a replay gives the editor as they
// are.  A file the router will never send (the editor disconnected) is
// deleted when asked, as the router would have.
void hand_file_to_router(const services_fichiers::file_link& file, std::string_view content,
                         bool delete_afterwards);

// Test only: the unit state of a fresh process.
void reset_for_tests() noexcept;

}  // namespace utilitaires_session_manager
