// The process-wide context of every environment process: who is connected,
// where the process runs, which session, model date and formalism it
// serves, its two languages, whether the editor is still connected, whether
// a question is being answered and which one, whether sent messages are
// tracked, how the environment talks to the programs it starts, whether the
// process is standalone and whether it is a tool, and the objects the
// editor designated.  One instance per process; nothing is persisted.
//
// Until the process start fills them the values are: standalone and tool,
// both languages FRENCH, the editor connected, not answering, not tracking,
// no communication kind, the formalism valid, every text empty and no
// designated object.  init_global_context only makes the unit operational.
//
// Every operation but init_global_context and the four of the process's
// place (architecture, host name) raises CONTEXTE_GLOBAL_NOT_INITIALIZED,
// without a trace and changing nothing, while the unit is not operational
// (before init_global_context and after term_global_context).  A plain
// text of more than 350 characters given to a setter raises
// zt_strings::STRING_TOO_LONG and leaves the value as it was.
//
// The editor's disconnection is one-way for the rest of the process.  The
// formalism marked not good is one-way for the rest of the session: a
// process that serves sessions one after the other (the mono-session front
// end) starts each with start_new_session, so that a refused session
// leaves nothing to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/types_predefinis.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/low_level_model_management.hpp"
#include "context/registry_records.hpp"

namespace contexte_global {

ZT_EXCEPTION(CONTEXTE_GLOBAL_NOT_INITIALIZED, "CONTEXTE_GLOBAL.CONTEXTE_GLOBAL_NOT_INITIALIZED");
ZT_EXCEPTION(GLOBAL_CONTEXT_ERROR, "CONTEXTE_GLOBAL.GLOBAL_CONTEXT_ERROR");

// ---- life cycle ---------------------------------------------------------------------

// Already operational: "INIT_GLOBAL_CONTEXT : unite deja initialisee" under
// INTERNAL_ERROR and GLOBAL_CONTEXT_ERROR; the unit stays operational.
void init_global_context();
// Not operational again; every value stays and is seen again after a new
// init_global_context.
void term_global_context();

// ---- the process's place (usable at any time) ------------------------------------------

// The architecture name of the basic-info file.
void set_architecture(const zt_strings::vstring& architecture) noexcept;
[[nodiscard]] const zt_strings::vstring& get_architecture() noexcept;
void set_host_name(std::string_view host_name);
[[nodiscard]] const zt_strings::vstring& get_host_name() noexcept;

// ---- user, session, model, formalism ----------------------------------------------------

// The connected user's record (id, home and stored password), kept whole.
void set_connected_user(const registry_records::users& user);
// Its id and its home directory; empty until set.
[[nodiscard]] std::string get_connected_user_name();
[[nodiscard]] std::string get_connected_user_name_home();

void set_session_name(std::string_view name);
[[nodiscard]] std::string get_session_name();
void set_model_date(std::string_view date);
[[nodiscard]] std::string get_model_date();
// Keeps the session formalism's record; a formalism marked not good stays so.
void set_session_formalism(const registry_records::formalism& f);
// The record kept, or registry_records::bad_formalism_answer once the
// formalism was marked not good.
[[nodiscard]] registry_records::formalism get_session_formalism();
// Marks the session's formalism not good, until the next start_new_session.
void set_formalism_no_good();
[[nodiscard]] bool is_formalism_valid();
// A new session opens: the former one's name, model date and formalism
// record are emptied, the formalism is valid again and no other answer's
// results are pending.  The editor's disconnection, the connected user and
// everything else stay.
void start_new_session();

// ---- languages ---------------------------------------------------------------------------

void set_ui_language(types_predefinis::languages l);
[[nodiscard]] types_predefinis::languages get_ui_language();
void set_env_language(types_predefinis::languages l);
[[nodiscard]] types_predefinis::languages get_env_language();

// ---- connection and tracking -------------------------------------------------------------

// The editor went away (soft disconnection); nothing clears it.
void set_disconnected_mode();
// True until set_disconnected_mode.
[[nodiscard]] bool is_session_connected();
void enable_track();
void disable_track();
[[nodiscard]] bool is_track_enabled();
// Another answer of the session, given while its editor was away, keeps
// its results in the session's files for the next connection (it may run
// still, in another process): the current answer neither tracks into
// those files nor removes them, and its own soft disconnection stores
// nothing.  Set by each answer as it begins; false until then and after
// start_new_session.
void set_other_answer_pending(bool pending);
[[nodiscard]] bool is_other_answer_pending();

// ---- answering mode: enable and disable alternate strictly ---------------------------------

// Already answering: "ENABLE_ANSWER_MODE : Answering mode is already set "
// under INTERNAL_ERROR and GLOBAL_CONTEXT_ERROR.  Both texts are converted
// before anything is set, so that a text too long leaves the mode off and
// the remembered texts unchanged.
void enable_answer_mode(std::string_view service, std::string_view question);
// Not answering: "DISABLE_ANSWER_MODE : Answering mode is already unset "
// under INTERNAL_ERROR and GLOBAL_CONTEXT_ERROR.  The texts stay held but
// cannot be read until the next enable_answer_mode.
void disable_answer_mode();
[[nodiscard]] bool are_we_answering();
// Not answering: "GET_CURRENT_SERVICE : Answering mode unset" (resp.
// "GET_CURRENT_QUESTION : Answering mode unset") under INTERNAL_ERROR and
// GLOBAL_CONTEXT_ERROR.
[[nodiscard]] std::string get_current_service();
[[nodiscard]] std::string get_current_question();

// ---- how the environment talks to the programs it starts -----------------------------------

// False: named pipes; true: the network message server.
void set_frmwrk_comm(bool network_message_server);
// Nothing stored: "IS_FRMWRK_COMM_TUB : no information about communication
// in the framework" under INTERNAL_ERROR and GLOBAL_CONTEXT_ERROR; else
// true for named pipes.
[[nodiscard]] bool is_frmwrk_comm_tub();
// In a tool: false, whatever is stored.  Otherwise nothing stored:
// "IS_FRMWRK_COMM_NMS : information about communication in the framework is
// necessary!" under INTERNAL_ERROR and GLOBAL_CONTEXT_ERROR; else true for
// the network message server.
[[nodiscard]] bool is_frmwrk_comm_nms();

// ---- execution mode --------------------------------------------------------------------------

void set_execution_mode(bool autonome, bool tool);
[[nodiscard]] bool est_autonome();
// Inside the graphical environment: not standalone.
[[nodiscard]] bool est_dans_env_gl();
[[nodiscard]] bool am_i_a_tool();
[[nodiscard]] bool am_i_env_process();

// ---- designated objects -----------------------------------------------------------------------

// Each object goes to the head: objects added A, B, C are numbered C = 1,
// B = 2, A = 3.
void add_a_designated_object(const low_level_model_management::extended_dolv_id& object);
[[nodiscard]] std::int32_t get_number_of_designated_objects();
[[nodiscard]] bool is_there_designated_objects();
// The n-th object from the head; the list's cursor stays on it.  An n
// outside 1 .. number: what the list's nieme_element does (the last object
// for an n beyond the number; a range failure below 1; the list's misuse
// error when there is none).
[[nodiscard]] low_level_model_management::extended_dolv_id get_a_designated_object(std::int32_t n);
// The same, answering the object's id.
[[nodiscard]] low_level_model_management::dolv_obj_id get_a_designated_object_id(std::int32_t n);

// Test only: the state at process start (the designated objects freed).
void reset_for_tests();

}  // namespace contexte_global
