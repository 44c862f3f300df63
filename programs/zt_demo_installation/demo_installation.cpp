#include "programs/zt_demo_installation/demo_installation.hpp"

#include <string.h>

#include <random>

#include "containers/glst_chaine_variables.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "context/version_number_management.hpp"
#include "programs/zt_demo_installation/demo_catalogue.hpp"
#include "registries/fichiers_administration.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace demo_installation {

namespace {

namespace de = donnees_environnement;
namespace sf = services_fichiers;
namespace enc = zt_encapsulation;
using C = sf::categorie_de_fichiers;
using chv = glst_chaine_variables::internal_glst_chv;

constexpr std::string_view architecture = "PC_LINUX";
constexpr std::int32_t public_file = 0644;
constexpr std::int32_t private_file = 0600;
constexpr std::int32_t program_file = 0755;
constexpr std::int32_t public_directory = 0755;
constexpr std::int32_t private_directory = 0700;
// The length of a password drawn at random, and its alphabet (no character
// a shell, a terminal or the users file could take for something else).
constexpr std::size_t drawn_password_length = 20;
constexpr std::string_view password_alphabet =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

[[noreturn]] void fail(const std::string& reason) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      "DEMO_INSTALLATION : " + reason);
    throw GENERATION_ERROR();
}

std::string joined(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path.append("/").append(name);
    return path;
}

enc::path_kind kind_of(const std::string& path) {
    return enc::ZT_encapsulation_path_kind(path.c_str(), false);
}

// The installation's root as an absolute path without a final "/".
std::string absolute_root(std::string root) {
    if (root.empty()) fail("the installation's directory is not given");
    if (fichiers_administration::holds_control_character(root))
        fail("the installation's directory may not hold a control character");
    if (root.front() != '/') root = joined(interface_os::get_current_directory_path(), root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") fail("the installation cannot be the root of the file system");
    if (root.size() > max_root_length)
        fail("the installation's directory " + root + " is longer than " +
             std::to_string(max_root_length) + " characters");
    return root;
}

// The directory made when missing; kept when it is one already.
void directory(const std::string& path, std::int32_t mode) {
    switch (kind_of(path)) {
        case enc::path_kind::NONE:
            interface_os::mkdir(sf::create_file_link(path), mode);
            return;
        case enc::path_kind::DIRECTORY:
            return;
        default:
            fail(path + " is in the way: it is not a directory");
    }
}

// A regular file replaced whole (a link in its place is replaced, never
// followed).
void write_file(const std::string& path, std::string_view text, std::int32_t mode) {
    const enc::path_kind k = kind_of(path);
    if (k != enc::path_kind::NONE && k != enc::path_kind::REGULAR &&
        k != enc::path_kind::SYMBOLIC_LINK)
        fail(path + " is in the way: it is not a regular file");
    interface_os::rewrite_file(sf::create_file_link(path), text, mode);
}

void write_file(const sf::file_link& file, std::string_view text, std::int32_t mode) {
    write_file(sf::get_path(file), text, mode);
}

// The root checked: missing (made with its parents), a demo installation
// (answers true), or a directory that holds none of the installation's
// directories.
bool prepare_root(const std::string& root) {
    switch (kind_of(root)) {
        case enc::path_kind::NONE:
            sf::create_dir_if_does_not_exist(root);
            return false;
        case enc::path_kind::DIRECTORY:
            break;
        default:
            fail(root + " is not a directory");
    }
    if (kind_of(joined(root, de::data_service_fichiers)) == enc::path_kind::REGULAR) return true;
    for (const std::string_view d : {de::zt_global_admin_data, de::zt_global_workin_space,
                                     de::zt_exec_directory, de::zt_tmp_data, de::zt_tool_directory})
        if (kind_of(joined(root, d)) != enc::path_kind::NONE)
            fail(root + " holds " + std::string(d) + " but no " +
                 std::string(de::data_service_fichiers) +
                 ": it is no demo installation, choose another directory");
    return false;
}

// The six lines of the layout, the temporary-data directory being the
// installation's own.
std::string basic_info_text(const std::string& root) {
    chv::liste lines = de::make_zt_basic_info_content(root, architecture);
    std::string text;
    int n = 0;
    for (chv::liste l = chv::premier_element(lines); !chv::el_courant_est_vide(l);
         l = chv::suivant(l)) {
        ++n;
        if (n == 5)
            text.append(joined(root, de::zt_tmp_data));
        else
            text.append(zt_strings::view(chv::contenu(l)));
        text.append("\n");
    }
    chv::erase_lst(lines);
    return text;
}

std::string drawn_password() {
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, password_alphabet.size() - 1);
    std::string password;
    for (std::size_t i = 0; i < drawn_password_length; ++i)
        password.push_back(password_alphabet[pick(source)]);
    return password;
}

// The setting written when missing; answers whether it was.
bool password_setting(const std::string& admin, const std::optional<std::string>& given) {
    const std::string path = joined(admin, de::initial_admin_password_file);
    const enc::path_kind k = kind_of(path);
    if (k == enc::path_kind::REGULAR) return false;
    if (k != enc::path_kind::NONE) fail(path + " is in the way: it is not a regular file");
    std::string line;
    if (given) {
        if (given->empty()) fail("the initial administrator password is empty");
        if (fichiers_administration::holds_control_character(*given))
            fail("the initial administrator password holds a control character");
        if (given->size() > static_cast<std::size_t>(zt_strings::vstring_size))
            fail("the initial administrator password is longer than 350 characters");
        line = *given;
    } else {
        line = drawn_password();
    }
    line.push_back('\n');
    try {
        write_file(path, line, private_file);
    } catch (...) {
        explicit_bzero(line.data(), line.size());
        throw;
    }
    explicit_bzero(line.data(), line.size());
    return true;
}

formalism_management::formalism demo_formalism() {
    namespace fm = formalism_management;
    fm::formalism f;
    fm::create_formalism(f, false);
    fm::put_formalism_id(f, formalism_id);
    fm::put_formalism_version(f, version_number_management::build_version(1, 0, 0));
    fm::put_formalism_ref_file(f,
                               zt_strings::to_vstring(sf::donne_nom_fichier(
                                   formalism_id, sf::type_unite::ZT_REF_FILE, false)),
                               fm::ref_file_position_basis::ROOT_FORMALISM_DIR);
    // The verifier: obu_check of the formalism's tools, on its standard
    // output.
    fm::put_formalism_verificator(f, zt_strings::to_vstring(verifier_program),
                                  interface_environnement::comm_behaviour_type::COMM_STD_OUT,
                                  zt_strings::to_vstring("verify"),
                                  fm::ref_file_position_basis::ROOT_TOOL_DIR,
                                  fm::ref_file_position_basis::ABSOLUTE);
    return f;
}

// Registers the formalism, replacing a record of its id that differs;
// answers what was done.
std::string register_formalism() {
    namespace fm = formalism_management;
    fm::init_formalism_management();
    const fm::formalism f = demo_formalism();
    if (fm::does_formalism_exist(f.id)) {
        const fm::formalism old = fm::get_formalism(formalism_id);
        if (old == f) return "kept";
        fm::del_formalism(old);
    }
    fm::add_formalism(f);
    return "written";
}

std::string program_destination(const program& p) {
    if (p.tool)
        return sf::get_path(
            sf::recup_nom(C::TOOL_PROGRAMS, p.name, formalism_id, architecture, "", "", 0, true));
    return sf::get_path(
        sf::recup_nom(C::FRAMEWORK_PROGRAMS, p.name, architecture, "", "", "", 0, true));
}

// Copies the built program; answers the report's line.
std::string install_program(const program& p) {
    const enc::path_kind k = enc::ZT_encapsulation_path_kind(p.path.c_str(), true);
    if (k == enc::path_kind::NONE) return p.name + ": not built yet (" + p.path + ")";
    if (k != enc::path_kind::REGULAR) fail(p.path + " is not a regular file");
    const std::string destination = program_destination(p);
    write_file(destination, interface_os::read_whole_file(sf::create_file_link(p.path)),
               program_file);
    return p.name + ": " + destination;
}

std::string report_line(std::string_view what, const std::string& path, bool written) {
    return std::string(what) + (written ? " written: " : " kept: ") + path;
}

}  // namespace

std::vector<program> read_program_list(std::string_view text) {
    std::vector<program> list;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos)
            fail("bad line in the list of programs: " + std::string(line));
        const std::string_view kind = line.substr(0, t1);
        program p;
        p.name = std::string(line.substr(t1 + 1, t2 - t1 - 1));
        p.path = std::string(line.substr(t2 + 1));
        if (kind == "TOOL")
            p.tool = true;
        else if (kind != "PROGRAM")
            fail("bad line in the list of programs: " + std::string(line));
        if (!fichiers_administration::reason_refused(p.name).empty() ||
            p.name.find('/') != std::string::npos || p.name == "." || p.name == ".." ||
            p.path.empty() || fichiers_administration::holds_control_character(p.path))
            fail("bad line in the list of programs: " + std::string(line));
        list.push_back(std::move(p));
    }
    return list;
}

std::string formalism_reference_file_text() {
    return "reference_file ('" + std::string(formalism_id) +
           "')\n"
           "begin\n"
           "   service ($(" +
           std::string(zt_strings::view(de::cst_zt_env_var_form_root)) + ")'" +
           std::string(services_file_name) +
           "')\n"
           "   next_are_subtrees\n"
           "end\n";
}

std::string admin_reference_file_text() {
    return "reference_file ('Administration')\n"
           "begin\n"
           "   next_are_subtrees\n"
           "end\n";
}

std::string sample_net_matrix_text() {
    // Places, transitions, two numbers dravis skips, the place ids, one
    // number per transition, then each place's name length and name.
    return "3\n2\n0 0\n2 3 4\n0 0\n4 idle\n4 busy\n0\n";
}

std::string sample_net_bounds_text() {
    return "Bounds of the places of the sample net\n"
           "--------------------------------------\n"
           "1\n1\ninf\n";
}

std::string services_file_text() {
    const std::string tools(zt_strings::view(de::cst_zt_env_var_tools_root));
    // dravis runs in the session's model directory: the bounds computed for
    // the places, the net's matrix, then its result and temporary result
    // files, all in ZT_MNGR; "Mise_en_evidence" designates the places too.
    const std::string files =
        "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix ZT_MNGR/.bounds_result ZT_MNGR/.bounds_tmp_result";
    // On the sample net in standard-output mode, its results on its standard
    // output ("/dev/stdout"), which the launch appends to the session's
    // result file.  The sample's files lie beside dravis: the launch's
    // shell, which exports the tools directory, finds them there.
    const std::string sample = "\"$" + tools + "\"" + std::string(sample_net_bounds_file) + " \"$" + tools +
                               "\"" + std::string(sample_net_matrix_file) +
                               " /dev/stdout ZT_MNGR/.sample_net_tmp_result";
    const auto entry = [&](std::string_view english, std::string_view french,
                           const std::string& parameters, std::string_view name,
                           std::string_view comm = "comm_nammed_pipe") {
        return "      service (terminal, (english => '" + std::string(english) + "', french => '" +
               std::string(french) +
               "'))\n"
               "         access inclusive all_users end_access\n"
               "         begin_precondition true end_precondition\n"
               "         executable ($(" +
               tools + ")'dravis', '" + parameters + "', " + std::string(comm) + ", " +
               std::string(name) +
               ")\n"
               "         protocol (safe)\n"
               "         question_info (stop_allowed, historic, no_info, no_formalism)\n"
               "      end_service\n";
    };
    return "/* The services of the formalism OBU-Net */\n"
           "services_file\n"
           "begin\n"
           "   service (non_terminal, (english => 'Bounds of the places', french => 'Bornes des "
           "places'))\n"
           "      access inclusive all_users end_access\n"
           "      begin_precondition true end_precondition\n" +
           entry("Show the bounds", "Afficher les bornes", files, bounds_service) +
           entry("Show and highlight the bounds", "Afficher et designer les bornes",
                 files + " Mise_en_evidence", highlighted_bounds_service) +
           entry("Show the bounds of the sample net", "Afficher les bornes du reseau exemple",
                 sample, sample_net_service, "comm_std_out") +
           // On named pipes through brevon (not protocol-safe): the texts
           // the user designated, echoed.
           "      service (terminal, (english => 'Echo the designated texts', french => "
           "'Repeter les textes designes'))\n"
           "         access inclusive all_users end_access\n"
           "         begin_precondition true end_precondition\n"
           "         executable ($(" +
           tools + ")'" + std::string(verifier_program) + "', 'echo', comm_nammed_pipe, " +
           std::string(echo_service) +
           ")\n"
           "         protocol (unsafe)\n"
           "         question_info (stop_allowed, historic, info_text, no_formalism)\n"
           "      end_service\n" +
           "   end_service\n"
           "end\n";
}

std::vector<std::string> generate(const settings& s) {
    std::vector<std::string> report;
    const std::string root = absolute_root(s.root);
    const bool again = prepare_root(root);
    const std::string admin = joined(root, de::zt_global_admin_data);
    const std::string tmp = joined(root, de::zt_tmp_data);
    directory(admin, public_directory);
    directory(joined(root, de::zt_global_workin_space), public_directory);
    directory(joined(root, de::zt_exec_directory), public_directory);
    directory(joined(root, de::zt_tool_directory), public_directory);
    directory(tmp, private_directory);

    const std::string basic_info = joined(root, de::data_service_fichiers);
    write_file(basic_info, basic_info_text(root), public_file);
    report.push_back(report_line("layout", basic_info, true));
    const bool new_password = password_setting(admin, s.admin_password);
    report.push_back(report_line("initial administrator password (setting, mode 0600)",
                                 joined(admin, de::initial_admin_password_file), new_password));

    // From here on the units work on the installation as its programs do.
    interface_os::change_directory(sf::create_file_link(root));
    contexte_global::init_global_context();
    contexte_global::set_execution_mode(false, false);
    sf::init_services_fichiers(false);

    for (const types_predefinis::languages l :
         {types_predefinis::languages::ENGLISH, types_predefinis::languages::FRENCH}) {
        const sf::file_link file =
            sf::recup_nom(C::GEST_MESSAGES,
                          std::string(framework_err_msg::framwrk_msg_file_name) + "." +
                              std::string(types_predefinis::image(l)),
                          "", "", "", "", 0, false);
        write_file(file, demo_catalogue::catalogue_text(l), public_file);
        report.push_back(report_line("message catalogue", sf::get_path(file), true));
    }

    const std::string groups = joined(admin, de::group_description_file);
    const bool new_groups = kind_of(groups) == enc::path_kind::NONE;
    gestion_groupes::init_groups_management();
    report.push_back(report_line("groups", groups, new_groups));
    const std::string users = joined(admin, de::user_description_file);
    const bool new_users = kind_of(users) == enc::path_kind::NONE;
    gestion_utilisateurs::init_users_management();
    if (gestion_utilisateurs::get_nb_users() < 1) fail("the users file " + users + " is empty");
    report.push_back(report_line("users", users, new_users));

    const std::string formalisms = joined(admin, de::formalism_description_file);
    const std::string done = register_formalism();
    report.push_back("formalism " + std::string(formalism_id) + " " + done + ": " + formalisms);

    const sf::file_link admin_menu =
        sf::recup_nom(C::FRAMEWORK_GLOBAL_ADMIN, de::admin_ref_file_name, "", "", "", "", 0, false);
    write_file(admin_menu, admin_reference_file_text(), public_file);
    report.push_back(report_line("administration menu", sf::get_path(admin_menu), true));
    const sf::file_link reference = sf::recup_nom(
        C::ROOT_FORMALISM, sf::donne_nom_fichier(formalism_id, sf::type_unite::ZT_REF_FILE, false),
        formalism_id, "", "", "", 0, true);
    write_file(reference, formalism_reference_file_text(), public_file);
    report.push_back(report_line("services menu", sf::get_path(reference), true));
    const sf::file_link services =
        sf::recup_nom(C::ROOT_FORMALISM, services_file_name, formalism_id, "", "", "", 0, true);
    write_file(services, services_file_text(), public_file);
    report.push_back(report_line("services", sf::get_path(services), true));

    for (const auto& [name, text] :
         {std::pair<std::string_view, std::string>{sample_net_matrix_file, sample_net_matrix_text()},
          {sample_net_bounds_file, sample_net_bounds_text()}}) {
        const sf::file_link sample =
            sf::recup_nom(C::TOOL_PROGRAMS, name, formalism_id, architecture, "", "", 0, true);
        write_file(sample, text, public_file);
        report.push_back(report_line("sample net", sf::get_path(sample), true));
    }
    for (const program& p : s.programs) report.push_back("program " + install_program(p));
    if (again) report.emplace_back("(an earlier demo installation was brought up to date)");
    return report;
}

}  // namespace demo_installation
