// The interactive definition of a formalism: the administrator answers a
// short series of questions and gets the formalism record a kit delivers.
// Every question and error is a catalogue message shown through the
// display; nothing is registered or written here, the caller stores the
// record.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "registries/dialogue/formalism_management_dialogue.hpp"

#include "containers/zt_strings.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement_prompts.hpp"
#include "registries/dialogue/kit_catalog_management.hpp"
#include "registries/formalism_management.hpp"
#include "system/framework_err_msg.hpp"
#include "system/utilitaires_traces.hpp"

namespace formalism_management {

namespace {

namespace fem = framework_err_msg;
using msg = fem::internal_msg_erreur;
using basis = ref_file_position_basis;
using utilitaires_traces::categorie_de_traces;
using zt_strings::joined;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_FORMALISM_MANAGEMENT, text);
}

void show_error(const std::string& text) {
    current_display::put_error(text, true, false);
}

bool is_control(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127;
}

// The character as the administrator can read it: itself, or a control
// character in caret notation (^J for a line feed, ^? for DEL).
std::string shown(char c) {
    if (!is_control(c)) return std::string(1, c);
    return {'^', static_cast<char>(static_cast<unsigned char>(c) ^ 0x40)};
}

// A formalism name names files and directories (<name>.ref, V_<name>/),
// stands between quotes in the formalism file, and must not be the
// environment's own kit nor the administration menu's name.
bool acceptable_name(const vstring& name) {
    const std::string_view text = zt_strings::view(name);
    if (text.empty() || text == "Admin") return false;
    if (zt_strings::same_ignoring_case(text, kit_catalog_management::zt_kit_name)) return false;
    for (const char c : text)
        if (c == '\'' || c == '/' || is_control(c)) return false;
    return id_fault(name).empty();
}

// The first character of a verifier answer that cannot stand in the
// formalism file ("'") or in a file name (a control character).
std::optional<char> refused_in_verifier(const vstring& answer) {
    for (const char c : zt_strings::view(answer))
        if (c == '\'' || is_control(c)) return c;
    return std::nullopt;
}

// The designators a typed path may begin with, "$(" before and ")" after,
// in the order they are tried, and their bases.
struct designated {
    std::string_view designator;
    basis b;
};
const std::array<designated, 4> designators{{
    {zt_strings::view(donnees_environnement::cst_zt_env_var_tools_root), basis::ROOT_TOOL_DIR},
    {zt_strings::view(donnees_environnement::cst_zt_env_var_form_root), basis::ROOT_FORMALISM_DIR},
    {zt_strings::view(donnees_environnement::cst_zt_env_var_admin_dir), basis::ZT_ADM_DATA_DIR},
    {zt_strings::view(donnees_environnement::cst_zt_env_var_zt_exec), basis::ZT_EXEC_DIR},
}};

// After "$(": a designator, its ")" and a relative path that is not empty.
special_string_answer designated_path(std::string_view t, vstring& computed) {
    for (const designated& d : designators) {
        if (t.size() <= d.designator.size() || t.substr(0, d.designator.size()) != d.designator)
            continue;
        if (t[d.designator.size()] != ')') continue;
        const std::string_view path = t.substr(d.designator.size() + 1);
        if (path.empty() || path.front() == '/') break;
        computed = zt_strings::to_vstring(path);
        return {d.b, true};
    }
    show_error(msg::get_message(fem::fm_err_form_bad_env_var, t));
    return {basis::ABSOLUTE, false};
}

// The administrator's choice of the basis of a relative path.
basis chosen_basis() {
    std::array<std::string, designators.size()> relative;
    for (std::size_t i = 0; i < designators.size(); ++i)
        relative[i] = msg::get_message(fem::zt_form_relative_to_env_var, designators[i].designator);
    const std::string absolute = msg::get_message(fem::zt_form_absolute_pos);
    std::array<std::string_view, current_display::nb_entries_one_in_many> entries{};
    entries[0] = absolute;
    for (std::size_t i = 0; i < relative.size(); ++i) entries[i + 1] = relative[i];
    const std::int32_t n = current_display::select_one_in_many(
        msg::get_message(fem::zt_form_select_arg_path_pos), entries,
        msg::get_message(fem::zt_select_button), msg::get_message(fem::zt_cancel_button),
        msg::get_message(fem::zt_form_select_arg_path_pos_win_ttle));
    if (n < 2 || n > static_cast<std::int32_t>(designators.size()) + 1) return basis::ABSOLUTE;
    return designators[static_cast<std::size_t>(n - 2)].b;
}

special_string_answer interpreted(const vstring& s, vstring& computed) {
    const std::string_view text = zt_strings::view(s);
    computed = zt_strings::empty_vstring;
    if (text.empty()) return {basis::ABSOLUTE, true};
    if (text.find('\'') != std::string_view::npos) {
        show_error(msg::get_message(fem::fm_err_form_car_pb, "'"));
        return {basis::ABSOLUTE, false};
    }
    if (text.front() == '/') {
        computed = s;
        return {basis::ABSOLUTE, true};
    }
    if (text.starts_with("$(")) return designated_path(text.substr(2), computed);
    const basis b = chosen_basis();
    computed = s;
    return {b, true};
}

// The formalism's name, asked until it is acceptable; none when cancelled.
std::optional<vstring> asked_name() {
    vstring name;
    for (;;) {
        if (!current_display::get_a_line(msg::get_message(fem::zt_form_mngr_get_fname), name, "",
                                         ""))
            return std::nullopt;
        if (acceptable_name(name)) return name;
        show_error(msg::get_message(fem::zt_form_mngr_pb_fname, zt_strings::view(name)));
    }
}

// The verifier's path under V_<name>/ (empty: none), asked until it holds
// no refused character; none when cancelled.
std::optional<vstring> asked_verifier(std::string_view name) {
    vstring verifier;
    for (;;) {
        if (!current_display::get_a_line(msg::get_message(fem::zt_form_mngr_get_verif, name),
                                         verifier, "", ""))
            return std::nullopt;
        const std::optional<char> refused = refused_in_verifier(verifier);
        if (!refused) return verifier;
        show_error(msg::get_message(fem::fm_err_form_car_pb, shown(*refused)));
    }
}

// The verifier's parameters file, asked until its path is accepted; false
// when cancelled.
bool asked_parameters(std::string_view name, vstring& computed, special_string_answer& a) {
    vstring parameters;
    for (;;) {
        if (!current_display::get_a_line(msg::get_message(fem::zt_form_mngr_get_par_verif, name),
                                         parameters, "", ""))
            return false;
        a = manage_verifier_rewriter_param_list(parameters, computed);
        if (a.ok) return true;
        show_error(msg::get_message(fem::zt_form_mngr_fatal_pb));
    }
}

}  // namespace

special_string_answer manage_special_formalism_string(const vstring& s, bool is_path,
                                                      vstring& computed) {
    trace(joined({"--> MANAGE_SPECIAL_FORMALISM_STRING (", zt_strings::view(s), ", ",
                  is_path ? "TRUE" : "FALSE", ", COMPUTED_POS, COMPUTED_STRING, IS_OK"}));
    const special_string_answer a = interpreted(s, computed);
    trace("<-- MANAGE_SPECIAL_FORMALISM_STRING");
    return a;
}

special_string_answer manage_verifier_rewriter_param_list(const vstring& s, vstring& computed) {
    return manage_special_formalism_string(s, false, computed);
}

special_string_answer manage_verifier_rewriter_path(const vstring& s, vstring& computed) {
    return manage_special_formalism_string(s, true, computed);
}

bool get_a_formalism(const version_number_management::version_descriptor& v, formalism& f) {
    formalism record;
    create_formalism(record, false);  // refused before anything while not initialised
    trace("--> GET_A_FORMALISM (F)");
    const std::optional<vstring> name = asked_name();
    if (!name) return true;
    const std::string_view n = zt_strings::view(*name);
    const bool hierarchic = current_display::choice_one_out_of_two(
        msg::get_message(fem::zt_form_mngr_is_f_hierarchic, n),
        msg::get_message(fem::zt_button_yes), msg::get_message(fem::zt_button_no), "");
    version_number_management::version_descriptor version = v;
    if (v == version_number_management::empty_version) {
        const interface_environnement::version_answer a = interface_environnement::get_a_version(
            msg::get_message(fem::zt_form_mngr_get_version), v);
        if (a.cancelled) return true;
        version = a.version;
    }
    const std::optional<vstring> verifier = asked_verifier(n);
    if (!verifier) return true;
    comm_behaviour_type behaviour = comm_behaviour_type::NONE;
    vstring parameters;
    special_string_answer parameters_basis;
    if (verifier->length != 0) {
        behaviour = interface_environnement::get_a_tool_communication_behaviour(
            msg::get_message(fem::zt_form_mngr_behav_fverifier));
        // The behaviour's choice cancelled: the verifier has no way to talk.
        if (behaviour == comm_behaviour_type::SOCKET) return true;
        if (!asked_parameters(n, parameters, parameters_basis)) return true;
    }
    create_formalism(record, hierarchic);
    put_formalism_id(record, *name);
    put_formalism_version(record, version);
    put_formalism_ref_file(record,
                           zt_strings::to_vstring(services_fichiers::donne_nom_fichier(
                               n, services_fichiers::type_unite::ZT_REF_FILE, false)),
                           basis::ROOT_FORMALISM_DIR);
    if (verifier->length != 0)
        put_formalism_verificator(record, (("V_" & *name) & "/") & *verifier, behaviour, parameters,
                                  basis::ROOT_TOOL_DIR, parameters_basis.basis);
    f = record;
    trace("<-- GET_A_FORMALISM");
    return false;
}

}  // namespace formalism_management
