/*
 * Builds the entries of a service table, keeps them in an ordered list and finds them again by
 * key, behind one initialisation flag shared by the whole unit. A caller initialises the unit,
 * makes a key, wraps it in a service or option entry and adds it to a table; look-ups then go from
 * the key to a position in the list, and from there to a copy of the entry. The list calls back
 * "<" defined here when it places an entry, so the refusal of equal keys comes out of the
 * insertion. Refusals are traced as internal errors before they are raised, while the ordinary
 * traces go under the unit's own category.
 */
#include "qtree/gest_table_des_services.hpp"

#include <array>

#include "containers/enum_images.hpp"
#include "containers/types_predefinis.hpp"
#include "environment/current_display.hpp"
#include "system/framework_err_msg.hpp"
#include "system/utilitaires_traces.hpp"

// The one instantiation of the inner list, matching the extern template declaration at the end of
// the header; without it, the code that includes the header would have no definition to link to.
template struct glistes<gest_table_des_services::tab_serv_entry,
                        gest_table_des_services::internal_table_names::internal_glistes>;

namespace gest_table_des_services {

namespace {

using interface_environnement::comm_behaviour_type;
using utilitaires_traces::categorie_de_traces;
using zt_strings::view;
using zt_strings::vstring;

// Same order as the enumerators of type_tab_entry (UN_SERVICE has value 1 and is the text at index
// 1). Both directions of the conversion use this array, so a new kind must be added at the same
// place in both.
constexpr std::array<std::string_view, 3> kind_names{"UNE_OPTION", "UN_SERVICE", "NONE"};

bool operationnel = false;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GEST_TABLE_DES_SERVICES, text);
}

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GEST_TABLE_DES_SERVICES);
}

void check_init() {
    if (!operationnel) throw GEST_TABLE_DES_SERVICES_NOT_INITIALIZED();
}

// Does not return, so callers need no else branch: whatever follows a call runs only when the
// check passed.
[[noreturn]] void refuse(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
    throw GEST_TABLE_DES_SERVICES_ERROR();
}

// "main-question-origin", the order of the key's own traces.
std::string key_text(const clef& k) {
    std::string s(view(k.main_q_name));
    return s.append("-").append(view(k.q_name)).append("-").append(view(k.origin_q_name));
}

// Tells the user that the menus hold two entries with one key: catalogue
// message 53 with "main-origin-question", as an error that is not fatal.
// What the user is shown never changes the refusal the caller receives: a
// message that cannot be made or shown (names too long for one argument, no
// catalogue, no display) is left out.
void show_equal_entries(const clef& k) {
    // The origin comes before the question here, unlike in key_text, so the names shown to the
    // user and those in the trace differ in order for the same key.
    std::string names(view(k.main_q_name));
    names.append("-").append(view(k.origin_q_name)).append("-").append(view(k.q_name));
    try {
        current_display::put_error(framework_err_msg::internal_msg_erreur::get_message(
                                       framework_err_msg::fm_err_equal_menu_entries, names),
                                   false, false);
    } catch (const zt_error::error&) {
    }
}

// The initialisation is checked before the kind: an option read while the unit is not initialised
// gives the not-initialised error, not the refusal. The result refers to the caller's own entry,
// so the getters take their field from it at once.
const tab_serv_entry& service(const tab_serv_entry& e, std::string_view refusal) {
    check_init();
    if (e.entry_kind != type_tab_entry::UN_SERVICE) refuse(refusal);
    return e;
}

}  // namespace

std::string_view image(type_tab_entry k) noexcept {
    return enum_images::image(kind_names, k);
}
type_tab_entry to_type_tab_entry(std::string_view text) {
    return enum_images::read<type_tab_entry>(kind_names, text);
}

// ---- keys -----------------------------------------------------------------------------------

bool operator==(const clef& a, const clef& b) noexcept {
    return a.main_q_name == b.main_q_name && a.q_name == b.q_name &&
           a.origin_q_name == b.origin_q_name;
}

bool operator<(const clef& left, const clef& right) {
    check_init();
    // The first differing component decides and the later ones are not looked at: with (M, A, Z)
    // and (M, B, C) the main names tie, A against B settles the order, and Z and C play no part.
    if (!(left.main_q_name == right.main_q_name)) return left.main_q_name < right.main_q_name;
    if (!(left.q_name == right.q_name)) return left.q_name < right.q_name;
    if (!(left.origin_q_name == right.origin_q_name))
        return left.origin_q_name < right.origin_q_name;
    // Reached only when all three components are equal. Answering false would let an ordered
    // insertion accept a duplicate key, so the comparison raises instead.
    std::string line("GEST_TABLE_DES_SERVICES.\"<\" : entrees egales! (");
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                      line.append(key_text(left)).append(")"));
    show_equal_entries(left);
    throw GEST_TABLE_DES_SERVICES_ERROR();
}

void init_gest_table_des_services() {
    if (operationnel) refuse("INIT_GEST_TABLE_DES_SERVICES : unite deja initialisee...");
    operationnel = true;
}

// Only the flag is cleared: tables still held by callers are not freed here, so they should be
// destroyed first, as destroy_table_service needs the unit initialised. The unit can be
// initialised again afterwards.
void term_gest_table_des_services() {
    check_init();
    operationnel = false;
}

clef create_clef(const vstring& main_q_name, const vstring& q_name, const vstring& origin_q_name) {
    check_init();
    return {main_q_name, q_name, origin_q_name};
}

vstring get_clef_main_q_name(const clef& k) {
    check_init();
    return k.main_q_name;
}

vstring get_clef_q_name(const clef& k) {
    check_init();
    return k.q_name;
}

vstring get_clef_origin_q_name(const clef& k) {
    check_init();
    return k.origin_q_name;
}

void destroy_clef(clef& k) {
    check_init();
    k = clef{};
}

// ---- entries --------------------------------------------------------------------------------

tab_serv_entry create_service_entry(const clef& k, const vstring& internal_name,
                                    const vstring& executable, comm_behaviour_type comm_behaviour,
                                    bool protocol_safe, const vstring& parameters) {
    check_init();
    // The values follow the field order of tab_serv_entry, not that of the arguments: parameters,
    // the last argument, goes right after executable. The texts share one type, so swapping two of
    // them would still compile.
    return {k,
            internal_name,
            executable,
            parameters,
            type_tab_entry::UN_SERVICE,
            comm_behaviour,
            protocol_safe};
}

tab_serv_entry create_option_entry(const clef& k, const vstring& internal_name,
                                   const vstring& parameter) {
    check_init();
    // The single parameter goes into the field that holds a service's parameters; the kind decides
    // which getter may read it, get_real_parameter here and get_parameters for a service.
    return {k,
            internal_name,
            {},
            parameter,
            type_tab_entry::UNE_OPTION,
            comm_behaviour_type::COMM_NAMMED_PIPE,
            false};
}

void destroy_ts_entry(tab_serv_entry& e) {
    check_init();
    // This is not the default-constructed state, which has behaviour NONE and is not protocol
    // safe, so the two do not compare equal. With kind NONE, is_option and is_service both answer
    // false and the getters tied to a kind refuse the entry.
    e = {{}, {}, {}, {}, type_tab_entry::NONE, comm_behaviour_type::COMM_NAMMED_PIPE, true};
}

// Refers into the entry itself, so the result must not outlive it or be kept across a change of
// the entry.
const clef& get_tab_entry_clef(const tab_serv_entry& e) noexcept {
    return e.clef;
}

vstring get_entry_internal_name(const tab_serv_entry& e) {
    check_init();
    return e.internal_name;
}

bool is_option(const tab_serv_entry& e) {
    check_init();
    return e.entry_kind == type_tab_entry::UNE_OPTION;
}

bool is_service(const tab_serv_entry& e) {
    check_init();
    return e.entry_kind == type_tab_entry::UN_SERVICE;
}

services_fichiers::file_link get_path_executable(const tab_serv_entry& e) {
    return services_fichiers::file_link{
        service(e, "GET_PATH_EXECUTABLE : not a service entry").executable};
}

comm_behaviour_type get_serv_comm_protocol(const tab_serv_entry& e) {
    return service(e, "GET_SERV_COMM_PROTOCOL : not a service entry").comm_behaviour;
}

bool is_protocol_safe(const tab_serv_entry& e) {
    return service(e, "IS_PROTOCOL_SAFE : not a service entry").protocol_safe;
}

vstring get_parameters(const tab_serv_entry& e) {
    return service(e, "GET_EXECUTABLE : not a service entry").parameters;
}

vstring get_real_parameter(const tab_serv_entry& e) {
    check_init();
    if (e.entry_kind != type_tab_entry::UNE_OPTION) refuse("GET_REAL_PARAMETER : not an option");
    return e.parameters;
}

std::string ts_entry_to_string(const tab_serv_entry& e) {
    check_init();
    std::string s("(");
    s.append(key_text(e.clef)).append(")\t\t -> ").append(image(e.entry_kind)).append(" = ");
    s.append(view(e.internal_name)).append(", ").append(view(e.executable)).append(", ");
    return s.append(view(e.parameters)).append(", ").append(enum_images::image(e.protocol_safe));
}

// ---- tables ---------------------------------------------------------------------------------

table_service create_table_service() {
    check_init();
    return internal_table::empty_olist;
}

void add_ts_entry(table_service& table, const tab_serv_entry& e) {
    check_init();
    // The guard spares building the entry's text when the category is off; trace itself would be
    // given the finished string.
    if (traced())
        trace(std::string("--> ADD_TS_ENTRY (").append(ts_entry_to_string(e)).append(")"));
    // Catches only an entry equal in all fields. One with the same key but another executable,
    // say, passes this test and is refused by "<" during the insertion below.
    if (internal_table::existe(table, e)) {
        std::string line("ADD_TS_ENTRY : The entry ");
        refuse(line.append(ts_entry_to_string(e))
                   .append(" already exists in the table this should not happen"));
    }
    // The handle is assigned only once the insertion has returned, so an exception from "<" leaves
    // the caller's handle as it was.
    table = internal_table::ajouter_ordonne(e, table);
    trace("<-- ADD_TS_ENTRY");
}

bool is_entry_in_table(const clef& k, const table_service& table) {
    // Position 0 stands for an absent key. The look-up can precede check_init because it compares
    // keys with "==", which does not test the flag as "<" does.
    const std::int32_t p = internal_table::position_estampille(table, k);
    if (traced())
        trace(std::string("-- >IS_ENTRY_IN_TABLE ((").append(key_text(k)).append("), TS)"));
    check_init();
    trace("<-- IS_ENTRY_IN_TABLE");
    return p != 0;
}

tab_serv_entry get_ts_entry(const table_service& table, const clef& k) {
    const std::int32_t p = internal_table::position_estampille(table, k);
    if (traced()) {
        std::string line("--> GET_TS_ENTRY (TS, ");
        trace(line.append(view(k.main_q_name)).append("-").append(view(k.q_name)).append(")"));
    }
    // On a non-empty table this already raises when the unit is not initialised; the check_init
    // that follows covers the empty table.
    aff_table_service(table);
    check_init();
    // Must come before p is used: for an absent key p is 0, which is not a position in the list.
    if (!is_entry_in_table(k, table))
        refuse("GET_TS_ENTRY : The entry for which the key is provided is not in table");
    trace("<-- GET_TS_ENTRY");
    return internal_table::contenu(internal_table::nieme_element(table, p));
}

tab_serv_entry access_entry(const table_service& table, std::int32_t position) {
    return internal_table::contenu(internal_table::nieme_element(table, position));
}

void delete_ts_entry(table_service& table, const clef& k) {
    check_init();
    table = internal_table::supprimer_estampille(table, k);
}

void destroy_table_service(table_service& table) {
    check_init();
    internal_table::erase_lst(table);
}

void aff_table_service(const table_service& table) {
    // Tested before the trace category, so a non-empty table raises in an uninitialised unit even
    // with traces off, while an empty one passes.
    if (!internal_table::est_vide(table)) check_init();
    if (!traced()) return;
    trace("Table des services ");
    trace(std::string(23, '-'));
    // Walks with a local handle, so the caller's table keeps its own position.
    for (table_service l = internal_table::premier_element(table);
         !internal_table::el_courant_est_vide(l); l = internal_table::suivant(l))
        trace(std::string("   ").append(ts_entry_to_string(*internal_table::ptr_contenu(l))));
    trace(std::string(46, '-'));
}

void save_service_table(const table_service&, const services_fichiers::file_link&) {
    throw types_predefinis::NOT_IMPLEMENTED();
}

// Unlike term_gest_table_des_services it does not check the flag, so a test can call it in either
// state.
void reset_for_tests() noexcept {
    operationnel = false;
}

}  // namespace gest_table_des_services
