/*
 * Holds the context in a single file-level record that every function reads or writes directly.
 * Most operations first check that the unit is operational, then copy a value in or out. Two kinds
 * of refusal exist: use while not operational throws at once without a trace, whereas misuse of an
 * operational unit is traced and then thrown as GLOBAL_CONTEXT_ERROR. Starting and stopping only
 * flip one flag, so values outlive a stop, and only reset_for_tests restores them all.
 */
#include "context/contexte_global.hpp"

#include <optional>

#include "context/glst_extended_dolv_id.hpp"
#include "system/utilitaires_traces.hpp"

namespace contexte_global {

namespace {

using zt_strings::vstring;
using edid = glst_extended_dolv_id::internal_glst_edid;
namespace llmm = low_level_model_management;

// The unit's variables at process start.
struct context_state {
    // Part of the record itself, so reset_for_tests also makes the unit non-operational again.
    bool operationnel = false;
    registry_records::users remind_user;
    vstring remind_host_name;
    vstring remind_architecture;
    vstring remind_session_name;
    vstring remind_model_date;
    registry_records::formalism remind_session_formalism;
    // Kept apart from the formalism record: storing a new record does not make a refused formalism
    // valid again.
    bool remind_if_formalism_valid = true;
    types_predefinis::languages remind_ui_language = types_predefinis::languages::FRENCH;
    types_predefinis::languages remind_env_language = types_predefinis::languages::FRENCH;
    bool remind_are_we_disconnected = false;
    bool answering_mode = false;
    // This text and the question are meaningful only while answering_mode is true; the getters
    // refuse to read them otherwise.
    vstring remember_current_service;
    vstring remember_current_question;
    bool remind_track = false;
    bool other_answer_pending = false;
    // How the environment talks to the programs it starts: of the channel
    // kinds only named pipes (false) and the network message server (true)
    // are ever stored; none until set.
    std::optional<bool> remind_frmwrk_comm_nms;
    bool mode_autonome = true;
    bool i_am_a_tool = true;
    // Handle on the list, replaced by whatever each list operation returns; a result that is not
    // stored back here would be lost to later calls.
    edid::liste remind_list_of_extra_objects{};
};

// No lock guards this record, so callers on several threads must order their calls themselves.
context_state state;

void check_operational() {
    if (!state.operationnel) throw CONTEXTE_GLOBAL_NOT_INITIALIZED();
}

// Traces first, then throws. It must never return: is_frmwrk_comm_tub and is_frmwrk_comm_nms
// dereference an optional right after the test that calls it.
[[noreturn]] void refuse(std::string_view text) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      text);
    throw GLOBAL_CONTEXT_ERROR();
}

// The operational check comes first, so a stopped unit gives CONTEXTE_GLOBAL_NOT_INITIALIZED and
// no trace, even when the answering mode is also off.
void check_answering(std::string_view refusal) {
    check_operational();
    if (!state.answering_mode) refuse(refusal);
}

}  // namespace

void init_global_context() {
    if (state.operationnel) refuse("INIT_GLOBAL_CONTEXT : unite deja initialisee");
    state.operationnel = true;
}

// An answering mode left on survives the stop: enable, term, init, then enable again is refused
// until disable_answer_mode is called.
void term_global_context() {
    check_operational();
    state.operationnel = false;
}

void set_architecture(const vstring& architecture) noexcept {
    state.remind_architecture = architecture;
}

// Gives a reference into the shared record, not a copy: a later set_architecture or
// reset_for_tests changes what the holder sees. Copy it to keep the value.
const vstring& get_architecture() noexcept {
    return state.remind_architecture;
}

void set_host_name(std::string_view host_name) {
    // The conversion throws before the assignment starts, which is what keeps the old name when
    // the text is too long.
    state.remind_host_name = zt_strings::to_vstring(host_name);
}

const vstring& get_host_name() noexcept {
    return state.remind_host_name;
}

void set_connected_user(const registry_records::users& user) {
    check_operational();
    state.remind_user = user;
}

// The stored record's fields, read as they are: the context answers
// whether or not the users registry is operational (before it starts, and
// after the orderly end has stopped it).
std::string get_connected_user_name() {
    check_operational();
    return zt_strings::to_string(state.remind_user.user_id);
}

std::string get_connected_user_name_home() {
    check_operational();
    return zt_strings::to_string(state.remind_user.user_home_dir);
}

void set_session_name(std::string_view name) {
    check_operational();
    state.remind_session_name = zt_strings::to_vstring(name);
}

std::string get_session_name() {
    check_operational();
    return zt_strings::to_string(state.remind_session_name);
}

void set_model_date(std::string_view date) {
    check_operational();
    state.remind_model_date = zt_strings::to_vstring(date);
}

std::string get_model_date() {
    check_operational();
    return zt_strings::to_string(state.remind_model_date);
}

void set_session_formalism(const registry_records::formalism& f) {
    check_operational();
    state.remind_session_formalism = f;
}

registry_records::formalism get_session_formalism() {
    check_operational();
    // The stored record is hidden, not erased: after set_formalism_no_good a record can still be
    // stored, but the fixed answer is returned until start_new_session.
    return state.remind_if_formalism_valid ? state.remind_session_formalism
                                           : registry_records::bad_formalism_answer;
}

void set_formalism_no_good() {
    check_operational();
    state.remind_if_formalism_valid = false;
}

bool is_formalism_valid() {
    check_operational();
    return state.remind_if_formalism_valid;
}

void start_new_session() {
    check_operational();
    state.remind_session_name = {};
    state.remind_model_date = {};
    state.remind_session_formalism = {};
    state.remind_if_formalism_valid = true;
    state.other_answer_pending = false;
}

void set_ui_language(types_predefinis::languages l) {
    check_operational();
    state.remind_ui_language = l;
}

types_predefinis::languages get_ui_language() {
    check_operational();
    return state.remind_ui_language;
}

void set_env_language(types_predefinis::languages l) {
    check_operational();
    state.remind_env_language = l;
}

types_predefinis::languages get_env_language() {
    check_operational();
    return state.remind_env_language;
}

void set_disconnected_mode() {
    check_operational();
    state.remind_are_we_disconnected = true;
}

bool is_session_connected() {
    check_operational();
    return !state.remind_are_we_disconnected;
}

void enable_track() {
    check_operational();
    state.remind_track = true;
}

void disable_track() {
    check_operational();
    state.remind_track = false;
}

bool is_track_enabled() {
    check_operational();
    return state.remind_track;
}

void set_other_answer_pending(bool pending) {
    check_operational();
    state.other_answer_pending = pending;
}

bool is_other_answer_pending() {
    check_operational();
    return state.other_answer_pending;
}

void enable_answer_mode(std::string_view service, std::string_view question) {
    check_operational();
    if (state.answering_mode) refuse("ENABLE_ANSWER_MODE : Answering mode is already set ");
    const vstring s = zt_strings::to_vstring(service);
    // With a valid service and a question of 351 characters, this line throws while only the local
    // s has been filled. The assignments below copy fixed-size values and cannot fail, so the mode
    // and its two texts change together.
    const vstring q = zt_strings::to_vstring(question);
    state.answering_mode = true;
    state.remember_current_service = s;
    state.remember_current_question = q;
}

void disable_answer_mode() {
    check_answering("DISABLE_ANSWER_MODE : Answering mode is already unset ");
    state.answering_mode = false;
}

bool are_we_answering() {
    check_operational();
    return state.answering_mode;
}

std::string get_current_service() {
    check_answering("GET_CURRENT_SERVICE : Answering mode unset");
    return zt_strings::to_string(state.remember_current_service);
}

std::string get_current_question() {
    check_answering("GET_CURRENT_QUESTION : Answering mode unset");
    return zt_strings::to_string(state.remember_current_question);
}

void set_frmwrk_comm(bool network_message_server) {
    check_operational();
    // Storing false still fills the optional, so named pipes stay distinct from nothing stored.
    state.remind_frmwrk_comm_nms = network_message_server;
}

bool is_frmwrk_comm_tub() {
    check_operational();
    // Tests whether a value is present, not what it is: a stored false passes here and the
    // function then answers true.
    if (!state.remind_frmwrk_comm_nms)
        refuse("IS_FRMWRK_COMM_TUB : no information about communication in the framework");
    return !*state.remind_frmwrk_comm_nms;
}

bool is_frmwrk_comm_nms() {
    check_operational();
    // Must precede the presence test: a process starts as a tool, so it gets false even with
    // nothing stored. is_frmwrk_comm_tub has no such shortcut and refuses in that case; in a tool
    // with true stored, both answer false.
    if (state.i_am_a_tool) return false;
    if (!state.remind_frmwrk_comm_nms)
        refuse(
            "IS_FRMWRK_COMM_NMS : information about communication in the framework is necessary!");
    return *state.remind_frmwrk_comm_nms;
}

// The two flags are independent and always set together; neither is derived from the other.
void set_execution_mode(bool autonome, bool tool) {
    check_operational();
    state.mode_autonome = autonome;
    state.i_am_a_tool = tool;
}

bool est_autonome() {
    check_operational();
    return state.mode_autonome;
}

bool est_dans_env_gl() {
    check_operational();
    return !state.mode_autonome;
}

bool am_i_a_tool() {
    check_operational();
    return state.i_am_a_tool;
}

bool am_i_env_process() {
    check_operational();
    return !state.i_am_a_tool;
}

void add_a_designated_object(const llmm::extended_dolv_id& object) {
    check_operational();
    state.remind_list_of_extra_objects =
        edid::ajouter_tete(object, state.remind_list_of_extra_objects);
}

std::int32_t get_number_of_designated_objects() {
    check_operational();
    return edid::taille_liste(state.remind_list_of_extra_objects);
}

bool is_there_designated_objects() {
    check_operational();
    return edid::taille_liste(state.remind_list_of_extra_objects) > 0;
}

llmm::extended_dolv_id get_a_designated_object(std::int32_t n) {
    check_operational();
    // Not a pure read: the stored handle is replaced by the one positioned on the n-th object,
    // which contenu then reads. If nieme_element raises, the assignment does not happen and the
    // handle stays as it was.
    state.remind_list_of_extra_objects = edid::nieme_element(state.remind_list_of_extra_objects, n);
    return edid::contenu(state.remind_list_of_extra_objects);
}

llmm::dolv_obj_id get_a_designated_object_id(std::int32_t n) {
    // Moves the list's cursor just as get_a_designated_object does, and relies on it for the
    // operational check.
    return llmm::get_obj_id(get_a_designated_object(n));
}

void reset_for_tests() {
    // Must come before the record is overwritten, since the fresh record would drop the only
    // handle on the list held here. No operational check is made, so this works in any state.
    edid::erase_lst(state.remind_list_of_extra_objects);
    state = context_state{};
}

}  // namespace contexte_global
