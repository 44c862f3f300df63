// The service table: every menu entry of a session's question trees that the
// editor can choose, with what the session needs to run it.
//
// An entry is keyed by its main question (the tree's root), its own name and
// its origin (the outermost sub-menu or check-mark list above it, empty
// directly under the root).  A service entry carries the executable, the
// communication behaviour, the protocol-safety flag, the parameters and the
// internal name of a MENU_ITEM; an option entry the internal name and the
// parameter of a CHECK_MARK.
//
// A table is an ordered list of entries in key order; no two entries of one
// table have equal keys.  Look-ups and removals compare keys for equality
// directly; only the ordering of an insertion or of a merge compares with
// "<", which refuses two equal keys: it traces them, shows the user
// catalogue message 53 as an error and raises GEST_TABLE_DES_SERVICES_ERROR,
// the table unchanged.
//
// The unit is initialised once per process (init_gest_table_des_services);
// before that every operation raises GEST_TABLE_DES_SERVICES_NOT_INITIALIZED,
// except get_tab_entry_clef and access_entry (no check), aff_table_service
// (which fails only on a non-empty table), is_entry_in_table and
// get_ts_entry (which write their entry trace first) and save_service_table
// (never provided).  Traces go under U_GEST_TABLE_DES_SERVICES.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/glistes_ordonnees.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"

namespace gest_table_des_services {

ZT_EXCEPTION(GEST_TABLE_DES_SERVICES_ERROR,
             "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_ERROR");
ZT_EXCEPTION(GEST_TABLE_DES_SERVICES_NOT_INITIALIZED,
             "GEST_TABLE_DES_SERVICES.GEST_TABLE_DES_SERVICES_NOT_INITIALIZED");

// The key of an entry.
struct clef {
    zt_strings::vstring main_q_name;
    zt_strings::vstring q_name;
    zt_strings::vstring origin_q_name;
};

// The three components equal (lengths and characters).
[[nodiscard]] bool operator==(const clef& a, const clef& b) noexcept;

// The key order: the main question names, then the question names, then the
// origins, each in the bounded strings' order, the first pair that differs
// deciding.  Two equal keys are refused (see the head of this file).
[[nodiscard]] bool operator<(const clef& left, const clef& right);

enum class type_tab_entry : std::uint8_t { UNE_OPTION, UN_SERVICE, NONE };

[[nodiscard]] std::string_view image(type_tab_entry k) noexcept;
[[nodiscard]] type_tab_entry to_type_tab_entry(std::string_view text);

struct tab_serv_entry {
    gest_table_des_services::clef clef;
    zt_strings::vstring internal_name;
    zt_strings::vstring executable;  // always empty in an option
    zt_strings::vstring parameters;  // a service's parameters, an option's parameter
    type_tab_entry entry_kind = type_tab_entry::NONE;
    interface_environnement::comm_behaviour_type comm_behaviour =
        interface_environnement::comm_behaviour_type::NONE;
    bool protocol_safe = false;

    // Every field equal.
    friend bool operator==(const tab_serv_entry&, const tab_serv_entry&) = default;
};

struct internal_table_names {
    static constexpr char stamp_not_found[] =
        "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_"
            "ERROR";
        static constexpr char deja_dans_cache[] =
            "GEST_TABLE_DES_SERVICES.INTERNAL_TABLE.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_"
            "CACHE";
    };
    static const gest_table_des_services::clef& estampille(const tab_serv_entry& e) noexcept {
        return e.clef;
    }
    static bool inferieur(const gest_table_des_services::clef& a,
                          const gest_table_des_services::clef& b) {
        return a < b;
    }
    // Look-ups and removals ask for equality: answered directly, so that
    // finding a key never meets the refusal of equal keys in "<".
    static bool egal_estampille(const gest_table_des_services::clef& a,
                                const gest_table_des_services::clef& b) noexcept {
        return a == b;
    }
};

using internal_table = glistes_ordonnees<tab_serv_entry, clef, internal_table_names>;
// A table handle; copies share the entries.
using table_service = internal_table::liste_o;

// ---- unit life ------------------------------------------------------------------------------

// A second call traces "INIT_GEST_TABLE_DES_SERVICES : unite deja
// initialisee..." and raises GEST_TABLE_DES_SERVICES_ERROR.
void init_gest_table_des_services();
void term_gest_table_des_services();

// ---- keys -----------------------------------------------------------------------------------

[[nodiscard]] clef create_clef(const zt_strings::vstring& main_q_name,
                               const zt_strings::vstring& q_name,
                               const zt_strings::vstring& origin_q_name);
[[nodiscard]] zt_strings::vstring get_clef_main_q_name(const clef& k);
[[nodiscard]] zt_strings::vstring get_clef_q_name(const clef& k);
[[nodiscard]] zt_strings::vstring get_clef_origin_q_name(const clef& k);
// The three components become empty.
void destroy_clef(clef& k);

// ---- entries --------------------------------------------------------------------------------

[[nodiscard]] tab_serv_entry create_service_entry(
    const clef& k, const zt_strings::vstring& internal_name, const zt_strings::vstring& executable,
    interface_environnement::comm_behaviour_type comm_behaviour, bool protocol_safe,
    const zt_strings::vstring& parameters);
// executable empty, COMM_NAMMED_PIPE, not protocol safe.
[[nodiscard]] tab_serv_entry create_option_entry(const clef& k,
                                                 const zt_strings::vstring& internal_name,
                                                 const zt_strings::vstring& parameter);
// Kind NONE, COMM_NAMMED_PIPE, protocol safe, every text empty.
void destroy_ts_entry(tab_serv_entry& e);

[[nodiscard]] const clef& get_tab_entry_clef(const tab_serv_entry& e) noexcept;
[[nodiscard]] zt_strings::vstring get_entry_internal_name(const tab_serv_entry& e);
[[nodiscard]] bool is_option(const tab_serv_entry& e);
[[nodiscard]] bool is_service(const tab_serv_entry& e);

// Service entries only; another kind traces "<OPERATION> : not a service
// entry" (get_parameters: "GET_EXECUTABLE : not a service entry") and raises
// GEST_TABLE_DES_SERVICES_ERROR.
[[nodiscard]] services_fichiers::file_link get_path_executable(const tab_serv_entry& e);
[[nodiscard]] interface_environnement::comm_behaviour_type get_serv_comm_protocol(
    const tab_serv_entry& e);
[[nodiscard]] bool is_protocol_safe(const tab_serv_entry& e);
[[nodiscard]] zt_strings::vstring get_parameters(const tab_serv_entry& e);
// Option entries only ("GET_REAL_PARAMETER : not an option").
[[nodiscard]] zt_strings::vstring get_real_parameter(const tab_serv_entry& e);

// The entry's one-line image for traces: "(main-question-origin)", two TABs,
// " -> ", the kind, " = ", the internal name, executable and parameters
// joined by ", ", ", " and TRUE or FALSE for the protocol-safety flag.
[[nodiscard]] std::string ts_entry_to_string(const tab_serv_entry& e);

// ---- tables ---------------------------------------------------------------------------------

[[nodiscard]] table_service create_table_service();
// Inserts the entry in key order.  An entry equal in every field already
// there: "ADD_TS_ENTRY : The entry ... already exists in the table this
// should not happen" and GEST_TABLE_DES_SERVICES_ERROR; an equal key with
// other fields: the refusal of "<".  The table is then unchanged.
void add_ts_entry(table_service& table, const tab_serv_entry& e);
[[nodiscard]] bool is_entry_in_table(const clef& k, const table_service& table);
// A copy of the entry with that key; an absent key traces "GET_TS_ENTRY :
// The entry for which the key is provided is not in table" and raises
// GEST_TABLE_DES_SERVICES_ERROR.
[[nodiscard]] tab_serv_entry get_ts_entry(const table_service& table, const clef& k);
// A copy of the entry at a position from 1 (a position at or past the size
// gives the last); an empty table raises the inner list's
// ILLEGAL_USE_OF_LISTE_ERROR.
[[nodiscard]] tab_serv_entry access_entry(const table_service& table, std::int32_t position);
// Removes the entry with that key; an absent key changes nothing.
void delete_ts_entry(table_service& table, const clef& k);
// Frees every entry; the table becomes empty.
void destroy_table_service(table_service& table);
// Writes the table when U_GEST_TABLE_DES_SERVICES is enabled.
void aff_table_service(const table_service& table);
// Not provided: raises types_predefinis::NOT_IMPLEMENTED, always.
[[noreturn]] void save_service_table(const table_service& table,
                                     const services_fichiers::file_link& file);

// Test only: the state of a fresh process (not initialised).
void reset_for_tests() noexcept;

}  // namespace gest_table_des_services

extern template struct glistes<gest_table_des_services::tab_serv_entry,
                               gest_table_des_services::internal_table_names::internal_glistes>;
