#include "programs/zt_demo_installation/demo_installation.hpp"

#include <string.h>

#include <random>
#include <utility>
#include <vector>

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
#include "system/file_links.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace demo_installation {

namespace {

namespace de = donnees_environnement;
namespace sf = services_fichiers;
namespace enc = zt_encapsulation;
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
// The traces' file in TMP_DATA, followed by a dot and the process id.
constexpr std::string_view program_trace_name = "zt_demo_installation";
constexpr std::string_view password_alphabet =
    "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string reason;

[[noreturn]] void fail(std::string why) {
    reason = std::move(why);
    throw GENERATION_ERROR();
}

// A failure once the writing began: the trace, when there is one, stays.
[[noreturn]] void fail_pointing_at(std::string why, const std::string& trace) {
    if (enc::ZT_encapsulation_path_kind(trace.c_str(), false) == enc::path_kind::REGULAR)
        why.append("; the trace ").append(trace).append(" tells more");
    fail(std::move(why));
}

std::string joined(std::string_view directory, std::string_view name) {
    std::string path(directory);
    path.append("/").append(name);
    return path;
}

enc::path_kind kind_of(const std::string& path) {
    return enc::ZT_encapsulation_path_kind(path.c_str(), false);
}

// The sample net's files beside dravis, named by their full path: each in
// double quotes for the launch's shell, which runs the parameters as they
// stand.  No "$" may appear: the session takes a word that begins with one
// for an option's placeholder, and drops it when no option fills it in.
constexpr std::string_view sample_net_result_words = " /dev/stdout ZT_MNGR/.sample_net_tmp_result";

std::string sample_net_parameters(std::string_view tools_directory) {
    std::string words;
    for (const std::string_view file : {sample_net_bounds_file, sample_net_matrix_file})
        words.append(words.empty() ? "\"" : " \"")
            .append(tools_directory)
            .append("/")
            .append(file)
            .append("\"");
    return words.append(sample_net_result_words);
}

// The longest root keeps those parameters within the 350 characters of a
// menu file's text: two quoted paths of the root, "/TOOLS/OBU-Net/PC_LINUX/"
// and a file name, a blank, and the result files' words.
constexpr std::size_t tools_below_root =
    1 + de::zt_tool_directory.size() + 1 + formalism_id.size() + 1 + architecture.size();
static_assert(2 * (2 + max_root_length + tools_below_root + 1) + sample_net_bounds_file.size() +
                  sample_net_matrix_file.size() + 1 + sample_net_result_words.size() <=
              static_cast<std::size_t>(zt_strings::vstring_size));

std::string error_text(int negative_errno) {
    return enc::ZT_encapsulation_error_text(-negative_errno);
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
    if (root.find_first_of(refused_root_characters) != std::string::npos)
        fail("the installation's directory " + root + " may not hold any of " +
             std::string(refused_root_characters) +
             " (its services menu names the sample net's files by their full path)");
    return root;
}

// Every path the generation writes or keeps.
struct layout {
    std::string root, admin, workspace, programs, programs_arch, tools, formalism,
        formalism_arch, tmp;
    std::string mark, basic_info, password, users, groups, formalisms, admin_menu, reference,
        services;
    std::vector<std::string> catalogues;  // English, then French

    explicit layout(const std::string& r)
        : root(r),
          admin(joined(r, de::zt_global_admin_data)),
          workspace(joined(r, de::zt_global_workin_space)),
          programs(joined(r, de::zt_exec_directory)),
          programs_arch(joined(programs, architecture)),
          tools(joined(r, de::zt_tool_directory)),
          formalism(joined(tools, formalism_id)),
          formalism_arch(joined(formalism, architecture)),
          tmp(joined(r, de::zt_tmp_data)),
          mark(joined(r, mark_file)),
          basic_info(joined(r, de::data_service_fichiers)),
          password(joined(admin, de::initial_admin_password_file)),
          users(joined(admin, de::user_description_file)),
          groups(joined(admin, de::group_description_file)),
          formalisms(joined(admin, de::formalism_description_file)),
          admin_menu(joined(admin, de::admin_ref_file_name)),
          reference(joined(formalism, sf::donne_nom_fichier(formalism_id,
                                                            sf::type_unite::ZT_REF_FILE, false))),
          services(joined(formalism, services_file_name)) {
        for (const types_predefinis::languages l :
             {types_predefinis::languages::ENGLISH, types_predefinis::languages::FRENCH})
            catalogues.push_back(joined(admin, std::string(framework_err_msg::framwrk_msg_file_name) +
                                                   "." + std::string(types_predefinis::image(l))));
    }

    // The directories below the root, parents first, with their modes.
    [[nodiscard]] std::vector<std::pair<std::string, int>> directories() const {
        return {{admin, public_directory},          {workspace, public_directory},
                {programs, public_directory},       {programs_arch, public_directory},
                {tools, public_directory},          {formalism, public_directory},
                {formalism_arch, public_directory}, {tmp, private_directory}};
    }
    [[nodiscard]] std::string destination(const program& p) const {
        return joined(p.tool ? formalism_arch : programs_arch, p.name);
    }
};

// ---- the checks --------------------------------------------------------------

void check_password(const std::string& password, const std::string& what) {
    if (password.empty()) fail(what + " is empty");
    if (fichiers_administration::holds_control_character(password))
        fail(what + " holds a control character");
    if (password.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        fail(what + " is longer than " + std::to_string(zt_strings::vstring_size) +
             " characters");
}

// A kept setting must give a password on its first line, as the users
// registry reads it.
void check_kept_password_setting(const std::string& path) {
    std::string content;
    try {
        content = interface_os::read_whole_file(sf::create_file_link(path));
    } catch (const zt_error::error&) {
        fail("the password setting " + path + " cannot be read");
    }
    std::string line = content.substr(0, content.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    explicit_bzero(content.data(), content.size());
    try {
        check_password(line, "the first line of the password setting " + path);
    } catch (...) {
        explicit_bzero(line.data(), line.size());
        throw;
    }
    explicit_bzero(line.data(), line.size());
}

// The root's parents that are missing, outermost first; each present one
// must be a directory (links followed).
std::vector<std::string> missing_parents(const std::string& root) {
    std::vector<std::string> missing;
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos;
         slash = root.find('/', slash + 1)) {
        const std::string parent = root.substr(0, slash);
        const enc::path_kind k = enc::ZT_encapsulation_path_kind(parent.c_str(), true);
        if (k == enc::path_kind::NONE)
            missing.push_back(parent);
        else if (k != enc::path_kind::DIRECTORY || !missing.empty())
            fail(parent + " is not a directory");
    }
    return missing;
}

bool is_marked(const std::string& mark) {
    if (kind_of(mark) != enc::path_kind::REGULAR) return false;
    try {
        const std::string text = interface_os::read_whole_file(sf::create_file_link(mark));
        return text.substr(0, text.find('\n')) == mark_text;
    } catch (const zt_error::error&) {
        return false;
    }
}

enum class root_state : std::uint8_t { MISSING, EMPTY, INSTALLATION };

root_state inspect_root(const layout& l) {
    switch (kind_of(l.root)) {
        case enc::path_kind::NONE:
            return root_state::MISSING;
        case enc::path_kind::DIRECTORY:
            break;
        case enc::path_kind::SYMBOLIC_LINK:
            fail(l.root + " is a symbolic link: give the directory itself");
        default:
            fail(l.root + " is not a directory");
    }
    const int empty = enc::ZT_encapsulation_directory_is_empty(l.root.c_str());
    if (empty < 0) fail(l.root + " cannot be read: " + error_text(empty));
    if (empty == 1) return root_state::EMPTY;
    if (is_marked(l.mark)) return root_state::INSTALLATION;
    fail(l.root + " is not empty and holds no demo installation (no " + std::string(mark_file) +
         "): choose a new or an empty directory");
}

void expect_directory(const std::string& path) {
    const enc::path_kind k = kind_of(path);
    if (k != enc::path_kind::NONE && k != enc::path_kind::DIRECTORY)
        fail(path + " is in the way: it is not a directory");
}

// A file that is replaced (a link in its place is replaced, never
// followed), or one that is read and kept (a link refused).
void expect_file(const std::string& path, bool kept) {
    const enc::path_kind k = kind_of(path);
    if (k != enc::path_kind::NONE && k != enc::path_kind::REGULAR &&
        (kept || k != enc::path_kind::SYMBOLIC_LINK))
        fail(path + " is in the way: it is not a regular file");
}

// What stands in an earlier installation, where it is written or kept.
void check_installation(const layout& l, const std::vector<program>& programs) {
    for (const auto& [d, mode] : l.directories()) expect_directory(d);
    for (const std::string* f : {&l.basic_info, &l.admin_menu, &l.reference, &l.services})
        expect_file(*f, false);
    for (const std::string& f : l.catalogues) expect_file(f, false);
    for (const std::string* f : {&l.password, &l.users, &l.groups, &l.formalisms})
        expect_file(*f, true);
    if (kind_of(l.password) == enc::path_kind::REGULAR) check_kept_password_setting(l.password);
    for (const program& p : programs) expect_file(l.destination(p), false);
}

// Each program is built (a regular file, links followed) or missing.
void check_programs(const std::vector<program>& programs) {
    for (const program& p : programs) {
        const enc::path_kind k = enc::ZT_encapsulation_path_kind(p.path.c_str(), true);
        if (k != enc::path_kind::NONE && k != enc::path_kind::REGULAR)
            fail("the built " + p.name + " " + p.path + " is not a regular file");
    }
}

// ---- the writing -------------------------------------------------------------

void make_directory(const std::string& path, int mode) {
    const int r = kind_of(path) == enc::path_kind::NONE
                      ? enc::ZT_encapsulation_make_directory(path.c_str(), mode)
                      : enc::ZT_encapsulation_set_directory_mode(path.c_str(), mode);
    if (r != 0) fail("the directory " + path + " cannot be made: " + error_text(r));
}

// A regular file replaced whole, with exactly that mode.
void write_file(const std::string& path, std::string_view text, std::int32_t mode) {
    interface_os::rewrite_file(sf::create_file_link(path), text, mode);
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

// Writes the setting's one line, the password given or one drawn at
// random; no copy of it is left in memory.
void write_password_setting(const std::string& path, const std::optional<std::string>& given) {
    std::string line = given ? *given : drawn_password();
    line.push_back('\n');
    try {
        write_file(path, line, private_file);
    } catch (...) {
        explicit_bzero(line.data(), line.size());
        throw;
    }
    explicit_bzero(line.data(), line.size());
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
    fm::put_formalism_verificator(
        f, zt_strings::to_vstring(verifier_program), fm::comm_behaviour_type::COMM_STD_OUT,
        zt_strings::to_vstring("verify"), fm::ref_file_position_basis::ROOT_TOOL_DIR,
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

// Copies the built program; answers the report's line.
std::string install_program(const layout& l, const program& p) {
    if (enc::ZT_encapsulation_path_kind(p.path.c_str(), true) == enc::path_kind::NONE)
        return p.name + ": not built yet (" + p.path + ")";
    const std::string destination = l.destination(p);
    // A program is copied part by part: a build with sanitizers makes
    // programs of tens of megabytes, which need not be held whole.
    interface_os::file_rewrite copy(
        interface_os::begin_rewrite(sf::create_file_link(destination), program_file));
    try {
        interface_os::read_file_parts(sf::create_file_link(p.path), [&](std::string_view part) {
            interface_os::rewrite_append(copy, part);
            return true;
        });
        interface_os::commit_rewrite(copy);
    } catch (...) {
        interface_os::abandon_rewrite(copy);
        throw;
    }
    return p.name + ": " + destination;
}

// The programs of an installation that the list leaves out.
std::vector<std::string> programs_not_listed(const std::vector<program>& programs) {
    std::vector<std::string> missing;
    const auto listed = [&](std::string_view name, bool tool) {
        for (const program& p : programs)
            if (p.name == name && p.tool == tool) return true;
        return false;
    };
    for (const std::string_view n : environment_programs)
        if (!listed(n, false)) missing.emplace_back(n);
    for (const std::string_view n : formalism_tools)
        if (!listed(n, true)) missing.emplace_back(n);
    return missing;
}

std::string report_line(std::string_view what, const std::string& path, bool written) {
    return std::string(what) + (written ? " written: " : " kept: ") + path;
}

// The writing, once the directories stand and the process is in the root.
std::vector<std::string> write_installation(const layout& l, const settings& s, root_state state) {
    std::vector<std::string> report;
    write_file(l.mark, std::string(mark_text) + "\n", public_file);
    write_file(l.basic_info, basic_info_text(l.root), public_file);
    report.push_back(report_line("layout", l.basic_info, true));

    const std::string variable(de::initial_admin_password_variable);
    const bool setting_kept = kind_of(l.password) == enc::path_kind::REGULAR;
    const bool users_kept = kind_of(l.users) == enc::path_kind::REGULAR;
    if (setting_kept) {
        report.push_back(report_line("initial administrator password (setting)", l.password, false));
        if (s.admin_password)
            report.push_back(variable + " is ignored: the setting " + l.password +
                             " is kept with the password it holds");
    } else {
        write_password_setting(l.password, s.admin_password);
        report.push_back(s.admin_password
                             ? "initial administrator password (setting, mode 0600) written from " +
                                   variable + ": " + l.password
                             : "initial administrator password drawn at random (" + variable +
                                   " is not set) and written only into its setting (mode 0600): " +
                                   l.password);
        if (users_kept)
            report.push_back("the users file " + l.users +
                             " is kept: its accounts keep their passwords, the new setting "
                             "serves accounts created without one");
    }

    // From here on the units work on the installation as its programs do.
    contexte_global::init_global_context();
    contexte_global::set_execution_mode(false, false);
    sf::init_services_fichiers(false);

    const types_predefinis::languages languages[] = {types_predefinis::languages::ENGLISH,
                                                     types_predefinis::languages::FRENCH};
    for (std::size_t i = 0; i < l.catalogues.size(); ++i) {
        write_file(l.catalogues[i], demo_catalogue::catalogue_text(languages[i]), public_file);
        report.push_back(report_line("message catalogue", l.catalogues[i], true));
    }

    const bool groups_kept = kind_of(l.groups) == enc::path_kind::REGULAR;
    gestion_groupes::init_groups_management();
    report.push_back(report_line("groups", l.groups, !groups_kept));
    gestion_utilisateurs::init_users_management();
    if (gestion_utilisateurs::get_nb_users() < 1) fail("the users file " + l.users + " is empty");
    report.push_back(report_line("users", l.users, !users_kept));

    const std::string done = register_formalism();
    report.push_back("formalism " + std::string(formalism_id) + " " + done + ": " + l.formalisms);

    write_file(l.admin_menu, admin_reference_file_text(), public_file);
    report.push_back(report_line("administration menu", l.admin_menu, true));
    write_file(l.reference, formalism_reference_file_text(), public_file);
    report.push_back(report_line("services menu", l.reference, true));
    write_file(l.services, services_file_text(l.formalism_arch), public_file);
    report.push_back(report_line("services", l.services, true));
    for (const auto& [name, text] :
         {std::pair<std::string_view, std::string>{sample_net_matrix_file, sample_net_matrix_text()},
          {sample_net_bounds_file, sample_net_bounds_text()}}) {
        // Beside dravis, in the formalism's tools directory.
        const std::string sample = joined(l.formalism_arch, name);
        write_file(sample, text, public_file);
        report.push_back(report_line("sample net", sample, true));
    }

    for (const program& p : s.programs) report.push_back("program " + install_program(l, p));
    for (const std::string& n : programs_not_listed(s.programs))
        report.push_back("program " + n + ": not built yet");
    if (state == root_state::INSTALLATION)
        report.emplace_back("(an earlier demo installation was brought up to date)");
    return report;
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

std::string services_file_text(std::string_view tools_directory) {
    const std::string tools(zt_strings::view(de::cst_zt_env_var_tools_root));
    // dravis runs in the session's model directory, in standard-output
    // mode: it reads the bounds computed for the places and the net's
    // matrix, which the formalism's verifier writes into ZT_MNGR from the
    // model each time the session stores a new one; its results go on its
    // standard output ("/dev/stdout"), to the editor, and the temporary
    // results into ZT_MNGR; "Mise_en_evidence" designates the places too.
    const std::string files =
        "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix /dev/stdout ZT_MNGR/.bounds_tmp_result";
    // On the sample net in standard-output mode, its results on its standard
    // output ("/dev/stdout"), which the launch appends to the session's
    // result file.  The sample's files lie beside dravis, named by their
    // full path.
    const std::string sample = sample_net_parameters(tools_directory);
    // A dravis entry, protocol-safe, on its standard output.
    const auto entry = [&](std::string_view english, std::string_view french,
                           const std::string& parameters, std::string_view name) {
        return "      service (terminal, (english => '" + std::string(english) + "', french => '" +
               std::string(french) +
               "'))\n"
               "         access inclusive all_users end_access\n"
               "         begin_precondition true end_precondition\n"
               "         executable ($(" +
               tools + ")'dravis', '" + parameters + "', comm_std_out, " +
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
                 sample, sample_net_service) +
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

const std::string& failure_reason() noexcept {
    return reason;
}

std::vector<std::string> generate(const settings& s) {
    // Everything is checked first: a refusal writes nothing.
    const layout l(absolute_root(s.root));
    if (s.admin_password)
        check_password(*s.admin_password, "the initial administrator password (" +
                                              std::string(de::initial_admin_password_variable) +
                                              ")");
    const std::vector<std::string> parents = missing_parents(l.root);
    const root_state state = inspect_root(l);
    if (state == root_state::INSTALLATION) check_installation(l, s.programs);
    check_programs(s.programs);

    // The directories, each with its mode, then the traces into TMP_DATA.
    for (const std::string& p : parents) make_directory(p, public_directory);
    make_directory(l.root, public_directory);
    for (const auto& [d, mode] : l.directories()) make_directory(d, mode);
    if (const int r = enc::ZT_encapsulation_chdir(l.root.c_str()); r != 0)
        fail(l.root + " cannot be entered: " + error_text(r));
    const std::string trace_name =
        std::string(de::zt_tmp_data) + "/" + std::string(program_trace_name);
    utilitaires_traces::init_trace(trace_name);
    const std::string trace = joined(l.root, sf::get_path(file_links::trace_file(trace_name)));
    try {
        std::vector<std::string> report = write_installation(l, s, state);
        (void)enc::ZT_encapsulation_file_delete(trace.c_str());
        return report;
    } catch (const GENERATION_ERROR&) {
        fail_pointing_at(reason, trace);
    } catch (const zt_error::error& e) {
        fail_pointing_at("the installation is not complete (" + std::string(e.name()) + ")",
                         trace);
    }
}

}  // namespace demo_installation
