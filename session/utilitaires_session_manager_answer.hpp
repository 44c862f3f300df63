// The session engine's answer to one question: reading the question
// (get_question), bringing the session's copy of the model up to date
// (manage_model_version), running the tool and relaying what it sends
// (invoke_tool, traite_message_serveur), and one whole turn of the question
// loop (answer_one_question).  A part of the unit utilitaires_session_manager
// in files of its own; its shared services are in
// session/utilitaires_session_manager.hpp.
//
// Traces go under U_UTILITAIRES_SESSION_MANAGER, failures under
// INTERNAL_ERROR; a failure the editor must hear of goes through
// big_problem (KO(1, message, 1), then UTILITAIRES_SESSION_MANAGER_ERROR).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/glst_integer.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "registries/accounting_management.hpp"

namespace utilitaires_session_manager {

// ---- reading a question --------------------------------------------------------------

// What a question selects: the one service chosen, its parameters completed
// with the options ticked, and the objects and texts the user designated.
struct question {
    zt_strings::vstring q_name;
    zt_strings::vstring origin_q_name;
    zt_strings::vstring menu_name;  // the root name of the menu it belongs to
    zt_strings::vstring internal_name;
    services_fichiers::file_link executable{};
    zt_strings::vstring parameters;
    glst_integer::internal_glst_integer::liste objects{};
    glst_chaine_variables::internal_glst_chv::liste texts{};
    interface_environnement::comm_behaviour_type behaviour =
        interface_environnement::comm_behaviour_type::NONE;
    bool protocol_safe = false;
};

// Frees the lists of designated objects and texts.
void destroy_question(question& q) noexcept;

// A question that names what the session's menus do not hold (a menu of
// another name, an entry that is not in its menu or sub-menu, no service
// or two, a service now disabled): the editor's menu is older than the
// session's trees, or the path is wrong.  The trace and the KO(1, message,
// 1) are those of big_problem; the session and its connection go on, and
// the next question is read.
ZT_EXCEPTION(QUESTION_REFUSED, "UTILITAIRES_SESSION_MANAGER.QUESTION_REFUSED");

// Reads the editor's question sequence ([TQ(..,4,..)] DT PQ.. [DE QT/QO FE]
// FT) and finds the service it selects in the table of its menu (the
// services menu's table_1, named root_1, tested first).  When the trees of
// the two menus are given, a selected entry whose precondition is now false
// is refused ("GET_QUESTION : the selected service is disabled", message 5);
// an entry without a precondition is never refused.  A question selecting
// no service is refused ("GET_QUESTION : no service selected", message 5).
// A question whose names the menus do not hold is refused with
// QUESTION_REFUSED; one whose shape is wrong (no DT, no PQ, a set not
// ended) through big_problem.  Failures of the reading (end of session or
// connection, model change, a text that does not parse) pass on.
[[nodiscard]] question get_question(const gest_table_des_services::table_service& table_1,
                                    const gest_table_des_services::table_service& table_2,
                                    const zt_strings::vstring& root_1,
                                    const zt_strings::vstring& root_2,
                                    const gest_arbre_question::question_tree& tree_1 =
                                        gest_arbre_question::arbre_q_vide,
                                    const gest_arbre_question::question_tree& tree_2 =
                                        gest_arbre_question::arbre_q_vide);

// The same on a sequence already read and traced (it stays the caller's):
// the checks of the sequence's shape that its parser already makes are
// made here again.
[[nodiscard]] question get_question_from(const glst_dolv_instructions::dolv_program& received,
                                         const gest_table_des_services::table_service& table_1,
                                         const gest_table_des_services::table_service& table_2,
                                         const zt_strings::vstring& root_1,
                                         const zt_strings::vstring& root_2,
                                         const gest_arbre_question::question_tree& tree_1,
                                         const gest_arbre_question::question_tree& tree_2);

// The option substitution of get_question, on its own: each (internal
// name, value) pair in turn replaces the first "$" + internal name of the
// parameters; then every placeholder left is dropped with the blank that
// ends it ('-a $x -b' gives '-a -b').
[[nodiscard]] std::string complete_parameters(
    std::string parameters, const std::vector<std::pair<std::string, std::string>>& options);

// ---- model versions --------------------------------------------------------------------

// Makes sure the session's stored model belongs to the session's model
// date: fetches it from the editor (DF requests) when ".model.date" is
// missing or another date (the session's own directory then deleted), and
// writes the model files, ".model.state" "NOT_COMPILED" when the formalism
// has a verifier, and ".model.date" last.  Leftover page files of an
// interrupted fetch are deleted first.  With an empty session name nothing
// is deleted (the path would name every session of the formalism):
// "MANAGE_MODEL_VERSION : Panic, no session name" and the session error.
void manage_model_version();

// ---- tool runs -------------------------------------------------------------------------

// The waits of a tool run: between two looks at the editor and the lock
// while a standard-output tool runs (100 ms), after an end of the result
// file (1000 ms), and the ends of file in a row allowed once the tool has
// ended (2000).
struct tool_run_settings {
    std::int32_t poll_ms = 100;
    std::int32_t end_of_file_wait_ms = 1000;
    std::int32_t end_of_file_waits = 2000;
};
void set_tool_run_settings(const tool_run_settings& s) noexcept;
[[nodiscard]] tool_run_settings get_tool_run_settings() noexcept;

// The clock a run's duration is measured with, in microseconds on a clock
// that only goes forward; nullptr puts the system's back.  Tests only.
using clock_us = std::int64_t (*)();
void set_clock_for_tests(clock_us clock) noexcept;

// The duration text sent after a run: catalogue message 30, a blank, the
// whole seconds (more than 1 s) or milliseconds, rounded half away from
// zero, and " s" or " ms".
[[nodiscard]] std::string duration_text(std::int64_t elapsed_us);

// What traite_message_serveur answers.
struct tool_answer {
    bool tool_has_finished = false;
    bool there_is_a_problem = false;
};

// Handles one message from the running tool: an ordinary command goes to
// the editor unchanged, the special ones (START_TOOL, END_TOOL, STT_MSG,
// SESSION_VAR, LOCK_MODEL, UNLOCK_MODEL, CHANGE_MODEL, SEND_DOLV_FILE,
// "MS(-2,") act here; any other special command from a tool is the session
// error.  A SEND_DOLV_FILE path outside the temporary-data directory, the
// session's model directory, the user's GUS_ZENTORIA directory and the
// global workspace is refused (INTERNAL_ERROR, MO(2, message 338)), and
// only files of the first two are ever deleted.
[[nodiscard]] tool_answer traite_message_serveur(std::string_view message, bool question_run,
                                                 gest_arbre_question::question_tree& tree,
                                                 const zt_strings::vstring& internal_name);

// Runs the tool in the session's model directory and stays with it until
// it has ended; answers whether the run ended with a problem.  Every path
// releases the channels it registered.  See the .cpp for the two modes.
[[nodiscard]] bool invoke_tool(const services_fichiers::file_link& executable,
                               std::string_view parameters,
                               interface_environnement::comm_behaviour_type behaviour,
                               const glst_integer::internal_glst_integer::liste& objects,
                               const glst_chaine_variables::internal_glst_chv::liste& texts,
                               bool protocol_safe, gest_arbre_question::question_tree& tree,
                               const zt_strings::vstring& internal_name, bool question_run);

// ---- one turn of the question loop ---------------------------------------------------------

// What the turns of one session share: the two menus, their tables and
// names, and the accounting record of the current question.
struct session_menus {
    gest_arbre_question::question_tree services_tree{};
    gest_arbre_question::question_tree admin_tree{};
    gest_table_des_services::table_service services_table{};
    gest_table_des_services::table_service admin_table{};
    zt_strings::vstring services_name;
    zt_strings::vstring admin_name;
    bool admin_menu_exists = false;
    accounting_management::accounting_data record{};
};

// How a turn ended.
enum class turn_end : std::uint8_t { NEXT_TURN, SESSION_ENDED };

// The menus' refresh after an answer (the session's menu step): evaluates
// both trees and sends the entries whose state changed.  Set by the session
// life cycle; unset, the turn refreshes nothing.
using refresh_menus_fn = void (*)(session_menus& menus);
void set_refresh_menus(refresh_menus_fn fn) noexcept;

// One turn: reads a question, brings the model up to date, verifies it when
// the formalism asks, runs the tool, refreshes the menus, closes the answer
// (TQ 3/6, FR 1/2/3), writes the accounting line, and handles the
// interruptions (model change, end of session).  Any other failure writes
// the accounting record and passes on.
[[nodiscard]] turn_end answer_one_question(session_menus& menus);

// ---- what the parts above share ------------------------------------------------------------

namespace answer_detail {
// A line under U_UTILITAIRES_SESSION_MANAGER.
void trace(std::string_view line);
// The file's first line, empty when it has none.
[[nodiscard]] std::string first_line(const services_fichiers::file_link& f);
// The session's file of that name (ZT_MNGR of its model directory) made
// anew with one line.
void write_one_line(std::string_view name, std::string_view text);
}  // namespace answer_detail

// Test only: settings, clock and the refresh back to their start.
void reset_answer_for_tests() noexcept;

}  // namespace utilitaires_session_manager
