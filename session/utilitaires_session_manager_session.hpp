// The session engine's life cycle and menus: one session from the editor's
// opening sequence to its end (one_session), and the two menus a session
// offers (the administration menu, for members of "Admin", and the
// services menu of the session's formalism): how each tree is obtained
// (from the menu cache, or read from its description files with the
// built-in user-management entry, or a one-entry fallback that names the
// failure), sent as command files, and refreshed after every answer.  A
// part of the unit utilitaires_session_manager in files of its own; the
// answer to one question is in utilitaires_session_manager_answer.hpp.
//
// Temporary command files ("rs_menu", "remote_menu", "pb_menu" and the
// menu state files named after a menu) are made in the temporary-data
// directory under names of their own process and a counter, so that two
// sessions never write one file; each is deleted once sent.
//
// Traces go under U_UTILITAIRES_SESSION_MANAGER, failures under
// INTERNAL_ERROR.
#pragma once

#include <string>
#include <string_view>

#include "context/services_fichiers.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "session/utilitaires_session_manager_answer.hpp"

namespace utilitaires_session_manager {

// ---- settings -------------------------------------------------------------------------------

// The second text of the interlocutor table's VI: the environment's
// authorship line.  The installation sets it in the first line of the file
// "ZT_authorship" of its administration directory; without that file it is
// default_authorship.
inline constexpr std::string_view authorship_file_name = "ZT_authorship";
inline constexpr std::string_view default_authorship = "Zentoria modelling environment";
[[nodiscard]] std::string authorship_line();

// The internal name of the built-in user-management entry.
inline constexpr std::string_view own_parameters_service = "MY_OWN_PARAMETERS";

// ---- menus ----------------------------------------------------------------------------------

// Obtains one menu's tree and sends its menu commands: from the menu cache
// when it fits ("Cache fit!!!", dolv_cache_exists set), else read from the
// reference file for the connected user ("Cache misfit!!!"), the built-in
// entry added first under the root of a services menu, cached, its
// commands written to its command cache and sent as this session wrote them
// (send_dolv_commands_to_cache).  A description that cannot be read gives a
// fallback tree sent through "pb_menu", nothing cached: a missing file
// (message 56), syntax errors (error 36 shown, entry 40), semantic errors
// (error 35 shown, entry 39).  Other failures pass on.
void acquire_question_tree(const services_fichiers::file_link& reference_file,
                           gest_arbre_question::question_tree& tree, std::string_view menu_name);

// The administration menu of a member of "Admin" (nobody else has one);
// its failures end the session (a session server: FATAL_PB(message 17 of
// message 18); the front end: big_problem).
void manage_administration_menu(session_menus& menus);

// Evaluates both menus and sends the entries whose state changed; with
// first, also builds both service tables and ends with QQ(3).
void manage_services_menus(session_menus& menus, bool first);
// The same for one menu: its name taken from the tree, its table built when
// first, its state commands sent through the menu's state file.
void work_on_one_set(gest_arbre_question::question_tree& tree,
                     gest_table_des_services::table_service& table, zt_strings::vstring& name,
                     bool first);

// A new file of the temporary-data directory for the name: the name, this
// process's id and a counter that never repeats in the process.
[[nodiscard]] services_fichiers::file_link unique_temporary_file(std::string_view name);

// ---- one session ------------------------------------------------------------------------------

// Runs one session: the opening (the editor's session name, model date and
// formalism; the acknowledgement; the domain and interlocutor tables), the
// start (a reconnection to a disconnected answer, or a new start), the
// menus, and the question loop until the editor ends the session or an
// answer ends disconnected.  The end of the connection and every failure
// it does not handle pass on, after the accounting record of the current
// question is written.  A session name that cannot name a directory (empty,
// ".", "..", holding "/" or NUL) is refused as an unknown formalism is:
// error 11, fallback menus, nothing made under the name.
void one_session();

}  // namespace utilitaires_session_manager
