#include "context/services_fichiers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <vector>

#include "containers/enum_images.hpp"
#include "containers/glst_chaine_variables.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace services_fichiers {

namespace {

namespace enc = zt_encapsulation;
namespace reader = utilitaires_pour_fichiers_texte;
using chv = glst_chaine_variables::internal_glst_chv;
using utilitaires_traces::categorie_de_traces;
using zt_strings::vstring;

// Handed in by the users registry at start-up; kept for the process.
home_finder the_home_finder = nullptr;

constexpr std::array<std::string_view, nb_categories_de_fichiers> images{
    "DEFAULT",
    "TUB_COMM",
    "TRACES",
    "GEST_MESSAGES",
    "TMP_DATA",
    "FRAMEWORK_GLOBAL_ADMIN",
    "GLOBAL_USER_SPACE",
    "GLOBAL_FRAMEWORK_SPACE",
    "FRAMEWORK_PROGRAMS",
    "TOOL_PROGRAMS",
    "ROOT_FORMALISM",
    "MODEL_DATA",
    "NON_HIERARCHICAL_MODEL_DESCRIPTION",
    "HIERARCHICAL_MODEL_DESCRIPTION",
    "MODEL_DATA_EXEC_DIR",
    "USER_LOG_FILE",
    "LOCALIZED_FILE",
};

constexpr std::array<std::string_view, 6> unit_kind_images{
    "CPP_SPEC_FILE", "CPP_BODY_FILE", "C_SPEC_FILE", "C_BODY_FILE", "ZT_REF_FILE", "ZT_SERV_FILE",
};
constexpr std::array<std::string_view, 6> unit_kind_extensions{
    ".hpp",
    ".cpp",
    ".h",
    ".c",
    donnees_environnement::ext_ref_file,
    donnees_environnement::ext_serv_file,
};

constexpr std::array<std::string_view, 13> month_images{
    "BIDON", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC",
};

// Fixed names of the paths.
constexpr std::string_view user_space_directory = "GUS_ZENTORIA";
constexpr std::string_view framework_space_prefix = "GWS_";
constexpr std::string_view lock_suffix = ".lock";
constexpr std::string_view date_suffix = ".date";
// The administration directory of an installation ends with "/" and this.
constexpr std::size_t admin_directory_tail = 1 + donnees_environnement::zt_global_admin_data.size();
// Lock files are read by nobody but their owner.
constexpr std::int32_t lock_file_mode = 0600;
// The directories of a user's space are the user's alone.
constexpr std::int32_t user_space_mode = 0700;

// The unit's state.
struct installation {
    vstring architecture;
    vstring repertoire_global_adm;
    vstring repertoire_global_space;
    vstring repertoire_programs;
    vstring repertoire_tmp_file;
    vstring repertoire_root_tools;
};

bool operationnel = false;
installation dirs;
// Every path handed out for TUB_COMM, newest first.
chv::liste created_comm{};
std::optional<clock_instant> test_clock;

// ---- traces ------------------------------------------------------------------------

bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_SERVICES_FICHIERS);
}

// The refusal of a path holding a NUL byte, traced as the operation's
// before it goes on.
constexpr std::string_view nul_refused = " : a path may not hold a NUL character";

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_SERVICES_FICHIERS, text);
}

void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

using zt_strings::joined;

const char* img(bool b) {
    return b ? "TRUE" : "FALSE";
}

void trace_entry(categorie_de_fichiers categorie, std::string_view racine,
                 std::initializer_list<std::string_view> inserts, std::int32_t indicateur,
                 bool creer_repertoire) {
    if (!traced()) return;
    constexpr std::string_view indent = "               ";
    trace(joined({"--> RECUP_NOM (", image(categorie), ","}));
    trace(joined({indent, "RACINE => ", racine, ","}));
    int i = 1;
    for (const std::string_view insert : inserts)
        trace(
            joined({indent, "INSERT_", types_predefinis::int_to_string(i++), " => ", insert, ","}));
    trace(joined({indent, "INDICATEUR =>", types_predefinis::trace_image(indicateur), ","}));
    trace(joined({indent, img(creer_repertoire), ")"}));
}

// ---- checks --------------------------------------------------------------------------

void check_operational() {
    if (!operationnel) throw SERVICES_FICHIERS_NOT_INITIALIZED();
}

// A path handed to the system as a C string: a NUL inside would cut it.
std::string system_path(const file_link& link) {
    std::string path = get_path(link);
    if (path.find('\0') != std::string::npos) throw predefined::NAME_ERROR();
    return path;
}

// A name that stands for one component of a path (a directory, or the file
// itself): "." and ".." would climb or stay, a "/" would add directories
// and a NUL would cut the path short.  An empty name keeps its place.
void check_component(std::string_view operation, std::string_view what, std::string_view name,
                     std::string_view names = "a directory",
                     std::string_view refused = std::string_view("/\0", 2)) {
    if (name != "." && name != ".." && name.find_first_of(refused) == name.npos) return;
    std::string shown;
    for (const char c : name)
        shown.append(c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1));
    trace_error(
        joined({operation, " : Panic, the ", what, " \"", shown, "\" cannot name ", names, "!"}));
    throw PANIQUE_NOM_DE_FICHIERS();
}

// recup_nom's root name where it is the file's own name (or its first part).
// A NUL in it is the whole path's refusal, as in every other root name
// (compose: NAME_ERROR).
void check_root_name(std::string_view racine) {
    check_component("RECUP_NOM", "root name", racine, "a file", "/");
}

}  // namespace

void check_path_component(std::string_view operation, std::string_view what,
                          std::string_view name) {
    check_component(operation, what, name);
}

namespace {

// ---- composing paths ------------------------------------------------------------------

// The pieces joined into the path; one too long for a path, or holding a
// NUL byte, is traced before its failure goes on.
file_link compose(std::initializer_list<std::string_view> pieces) {
    try {
        return file_links::join(pieces);
    } catch (const PANIQUE_NOM_DE_FICHIERS&) {
        trace_error("RECUP_NOM : Panic, file name is too long!");
        throw;
    } catch (const predefined::NAME_ERROR&) {
        trace_error(joined({"RECUP_NOM", nul_refused}));
        throw;
    }
}

// The home directory of the connected user (H) and of a registered user;
// an unknown user is the users registry's USER_NOT_REGISTERED.
std::string connected_home() {
    return contexte_global::get_connected_user_name_home();
}

std::string registered_home(std::string_view user) {
    if (the_home_finder == nullptr) {
        trace_error("RECUP_NOM : Panique, no finder of the users' homes is installed");
        throw HOME_FINDER_NOT_INSTALLED();
    }
    return the_home_finder(user);
}

// The id of the session's formalism (F), which names a directory.
std::string session_formalism_id(std::string_view operation) {
    std::string id = zt_strings::to_string(
        contexte_global::get_session_formalism().id);
    check_component(operation, "formalism id", id);
    return id;
}

// H/F/S/ZT_MNGR, the management directory of the session's model.
file_link model_directory(std::string_view operation) {
    const std::string home = connected_home();
    const std::string formalism = session_formalism_id(operation);
    const std::string session = contexte_global::get_session_name();
    check_component(operation, "session name", session);
    return compose({home, "/", formalism, "/", session, "/", base_zt_info});
}

// ---- the categories -------------------------------------------------------------------

struct request {
    std::string_view racine, i1, i2, i3;
    std::int32_t indicateur;
    bool creer;
    std::string_view pid;
};

file_link tub_comm(const request& r) {
    check_root_name(r.racine);
    const std::string n = types_predefinis::int_to_string(r.indicateur);
    const file_link link =
        compose({view(dirs.repertoire_tmp_file), "/", r.racine, ".", r.pid, ".", n});
    create_dir_if_does_not_exist(view(dirs.repertoire_tmp_file));
    created_comm = chv::ajouter_tete(link.path, created_comm);
    return link;
}

file_link framework_global_admin(const request& r) {
    check_operational();
    const std::string_view a = view(dirs.repertoire_global_adm);
    const file_link link =
        r.indicateur == admin_data_language_dependent
            ? compose({a, "/", r.racine, ".",
                       types_predefinis::image(contexte_global::get_ui_language())})
            : compose({a, "/", r.racine});
    create_dir_if_does_not_exist(a);
    return link;
}

file_link global_user_space(const request& r) {
    check_root_name(r.racine);
    check_component("RECUP_NOM", "INSERT_1", r.i1);
    if (r.indicateur == architecture_dependent) check_component("RECUP_NOM", "INSERT_3", r.i3);
    const std::string u = r.i2.empty() ? connected_home() : registered_home(r.i2);
    if (!r.i3.empty() && r.indicateur != architecture_dependent) {
        trace_error(
            "RECUP_NOM (GLOBAL_USER_SPACE): problem because INSERT_3 /= \"\" and INDICATEUR /= "
            "ARCHITECTURE_DEPENDENT");
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    if (r.indicateur == architecture_dependent) {
        const std::string_view a = r.i3.empty() ? view(contexte_global::get_architecture()) : r.i3;
        const file_link directory = compose({u, "/", user_space_directory, "/", r.i1, "/", a});
        const file_link link = compose({path_view(directory), "/", r.racine});
        create_dir_if_does_not_exist(path_view(directory), user_space_mode);
        return link;
    }
    const file_link directory = compose({u, "/", user_space_directory, "/", r.i1});
    const file_link link = compose({path_view(directory), "/", r.racine});
    create_dir_if_does_not_exist(path_view(directory), user_space_mode);
    return link;
}

file_link global_framework_space(const request& r) {
    check_operational();
    // The root name is a path relative to the workspace (a designator's).
    check_component("RECUP_NOM", "INSERT_1", r.i1);
    if (r.indicateur == architecture_dependent) check_component("RECUP_NOM", "INSERT_2", r.i2);
    const std::string_view w = view(dirs.repertoire_global_space);
    if (r.indicateur == architecture_dependent) {
        const std::string_view x = r.i2.empty() ? view(contexte_global::get_architecture()) : r.i2;
        const file_link directory = compose({w, "/", framework_space_prefix, r.i1, "/", x});
        const file_link link = compose({path_view(directory), "/", r.racine});
        if (r.creer) create_directory_path(directory);
        return link;
    }
    if (!r.i1.empty()) {
        const file_link directory = compose({w, "/", framework_space_prefix, r.i1});
        const file_link link = compose({path_view(directory), "/", r.racine});
        create_directory_path(directory);
        return link;
    }
    const file_link link = compose({w, "/", r.racine});
    create_dir_if_does_not_exist(joined({w, "/"}));
    return link;
}

file_link framework_programs(const request& r) {
    check_operational();
    const std::string_view p = view(dirs.repertoire_programs);
    if (!r.i1.empty()) {
        check_component("RECUP_NOM", "INSERT_1", r.i1);
        const file_link directory = compose({p, "/", r.i1});
        const file_link link = compose({path_view(directory), "/", r.racine});
        if (r.creer) create_directory_path(directory);
        return link;
    }
    if (r.creer) {
        trace_error("RECUP_NOM : Panic, this is the current architecture!");
        throw types_predefinis::PANIQUE_A_BORD();
    }
    return compose({p, "/", view(contexte_global::get_architecture()), "/", r.racine});
}

file_link tool_programs(const request& r) {
    check_operational();
    if (r.i1.empty() != r.i2.empty()) {
        trace_error("RECUP_NOM : Panic, INSERT_1 and INSERT_2 must be set together!");
        throw types_predefinis::PANIQUE_A_BORD();
    }
    const std::string_view root = view(dirs.repertoire_root_tools);
    const std::string_view arch = view(contexte_global::get_architecture());
    file_link directory;
    if (r.i1.empty()) {
        const std::string formalism = session_formalism_id("RECUP_NOM");
        directory = compose({root, "/", formalism, "/", arch});
    } else {
        check_component("RECUP_NOM", "formalism id", r.i1);
        check_component("RECUP_NOM", "INSERT_2", r.i2);
        check_component("RECUP_NOM", "INSERT_3", r.i3);
        directory = r.i3.empty() ? compose({root, "/", r.i1, "/", r.i2})
                                 : compose({root, "/", r.i1, "/", r.i2, "/", r.i3});
    }
    file_link link = compose({path_view(directory), "/", r.racine});
    if (r.indicateur == architecture_dependent) link = compose({path_view(link), ".", arch});
    if (r.creer) create_directory_path(directory);
    return link;
}

file_link root_formalism(const request& r) {
    check_operational();
    const std::string_view root = view(dirs.repertoire_root_tools);
    file_link directory;
    if (r.i1.empty()) {
        directory = compose({root, "/", session_formalism_id("RECUP_NOM")});
    } else {
        check_component("RECUP_NOM", "formalism id", r.i1);
        directory = compose({root, "/", r.i1});
    }
    const file_link link = compose({path_view(directory), "/", r.racine});
    if (r.creer) create_directory_path(directory);
    return link;
}

// MODEL_DATA, NON_HIERARCHICAL_MODEL_DESCRIPTION and, with its page number,
// HIERARCHICAL_MODEL_DESCRIPTION.
file_link model_data(const request& r, bool page_number) {
    std::string n;
    check_root_name(r.racine);
    if (page_number) n.append(".").append(types_predefinis::int_to_string(r.indicateur));
    if (contexte_global::am_i_a_tool()) return compose({base_zt_info, "/", r.racine, n});
    const file_link directory = model_directory("RECUP_NOM");
    const file_link link = compose({path_view(directory), "/", r.racine, n});
    create_directory_path(directory);
    return link;
}

file_link model_data_exec_dir(const request& r) {
    if (contexte_global::am_i_a_tool()) {
        trace_error(
            "RECUP_NOM : l'information de type MODEL_DATA_EXEC_DIR n'existe pas pour les outils");
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    check_component("RECUP_NOM", "formalism id", r.i1);
    check_component("RECUP_NOM", "session name", r.racine);
    const file_link link = compose({r.i2, "/", r.i1, "/", r.racine});
    create_directory_path(link);
    return link;
}

file_link user_log_file(const request& r) {
    check_operational();
    if (r.i1.empty()) {
        trace_error("RECUP_NOM : for type USER_LOG_FILE, a user Id must be provided in INSERT_1");
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    check_root_name(r.racine);
    const std::string d = registered_home(r.i1);
    const file_link link = compose({d, "/", r.racine});
    create_dir_if_does_not_exist(d);
    return link;
}

file_link localized_file(const request& r) {
    // Without a directory the root name is the whole path.
    if (r.i1.empty()) return compose({r.racine});
    check_root_name(r.racine);
    const file_link link =
        r.i1.back() == '/' ? compose({r.i1, r.racine}) : compose({r.i1, "/", r.racine});
    create_dir_if_does_not_exist(r.i1);
    return link;
}

// ---- the basic-info file -----------------------------------------------------------------

// A failure of the reading, caught by the initialisation's guard.
struct malformed_basic_info {};

installation read_basic_info(const file_link& file) {
    const borrowed_reader_slot::slot lines(file, false);
    std::array<vstring, 6> values;
    for (vstring& v : values) {
        if (reader::fin_de_fichier(lines.number())) throw malformed_basic_info{};
        v = reader::recuperer_ligne(lines.number(), 1, false);
        // The reader cuts a line longer than a bounded string into several
        // (and follows one of exactly 350 characters by an empty line): every
        // later line would then be read for the next directory.
        if (v.length >= zt_strings::vstring_size) throw malformed_basic_info{};
        // A NUL byte would cut every path made from the line short; a form
        // feed left first after the page mark the reader drops would be
        // dropped in turn when a started program reads the file written
        // for it; no directory holds any control character.
        for (const char c : zt_strings::view(v))
            if (static_cast<unsigned char>(c) < 32 || c == 127) throw malformed_basic_info{};
    }
    return {values[0], values[1], values[2], values[3], values[4], values[5]};
}

installation soft_mode_defaults() {
    const vstring here = zt_strings::to_vstring('.');
    return {here, here, here, here, here, here};
}

// The basic-info and date files are read by other processes and by
// programs started later: anyone may read them.
constexpr std::int32_t shared_file_mode = 0644;

// The lines, each followed by a line end, as the whole new content of the
// file: written beside it and renamed over it, so that a link or a named
// pipe standing at its name is replaced, never written through or waited on.
std::string lines_text(std::initializer_list<std::string_view> lines) {
    std::string content;
    for (const std::string_view line : lines) content.append(line).push_back('\n');
    return content;
}

void rewrite_lines(const file_link& file, std::initializer_list<std::string_view> lines) {
    interface_os::rewrite_file(file, lines_text(lines), shared_file_mode);
}

// ---- dates ---------------------------------------------------------------------------------

std::int32_t natural(std::string_view text) {
    const std::int32_t v = types_predefinis::integer_value(text);
    if (v < 0) throw predefined::CONSTRAINT_ERROR();
    return v;
}

std::string two_digits(std::int32_t v) {
    std::string image(v < 10 ? "0" : "");
    return image.append(types_predefinis::int_to_string(v));
}

auto chronological(const date_fichier& d) {
    return std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second);
}

// ---- locks ------------------------------------------------------------------------------------

std::string lock_arguments(const vstring& name, bool user_related, bool session_related) {
    return joined({view(name), ", ", img(user_related), ", ", img(session_related), ")"});
}

// Creates the empty lock file in one step; false when the name exists.
// A symbolic link that points nowhere at a lock's name: no lock (nothing
// is found there), yet no lock can be made there without following it.
// Every lock operation gives that one answer, leaves the link and says so.
void refuse_dangling_link(std::string_view operation, const file_link& path) {
    const std::string p = system_path(path);
    if (enc::ZT_encapsulation_path_kind(p.c_str(), false) != enc::path_kind::SYMBOLIC_LINK ||
        enc::ZT_encapsulation_stat_error(p.c_str()) != ENOENT)
        return;
    trace_error(joined({operation, " : Lock ", path_view(path),
                        " is not a lock but a symbolic link that points nowhere; it is left as "
                        "it is."}));
    throw PANIQUE_NOM_DE_FICHIERS();
}

bool create_lock_file(const file_link& path) {
    const int fd = enc::ZT_encapsulation_create_new(system_path(path).c_str(), lock_file_mode);
    if (fd == -EEXIST) return false;
    if (fd == -ENOENT || fd == -ENOTDIR) throw predefined::NAME_ERROR();
    if (fd < 0) throw predefined::USE_ERROR();
    (void)enc::ZT_encapsulation_close_quiet(fd);
    return true;
}

}  // namespace

file_link create_file_link(std::string_view text) {
    try {
        return file_links::create_file_link(text);
    } catch (const predefined::NAME_ERROR&) {
        trace_error(joined({"CREATE_FILE_LINK", nul_refused}));
        throw;
    }
}

// ---- file names ------------------------------------------------------------------------------

file_link base_name(const file_link& link) {
    const std::string_view path = path_view(link);
    const std::size_t slash = path.rfind('/');
    return slash == path.npos ? link : create_file_link(path.substr(slash + 1));
}

std::string_view image(type_unite t) noexcept {
    return enum_images::image(unit_kind_images, t);
}

type_unite to_type_unite(std::string_view text) {
    return enum_images::read<type_unite>(unit_kind_images, text);
}

std::string donne_nom_fichier(std::string_view name, type_unite kind, bool en_minuscules) {
    std::string result(name);
    result.append(enum_images::image(unit_kind_extensions, kind));
    if (en_minuscules)
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string_view image(categorie_de_fichiers c) noexcept {
    return enum_images::image(images, c);
}

categorie_de_fichiers to_categorie_de_fichiers(std::string_view text) {
    return enum_images::read<categorie_de_fichiers>(images, text);
}

// ---- the path builder ---------------------------------------------------------------------------

file_link recup_nom(categorie_de_fichiers categorie, std::string_view racine,
                    std::string_view insert_1, std::string_view insert_2, std::string_view insert_3,
                    std::string_view insert_4, std::int32_t indicateur, bool creer_repertoire) {
    // The trace facility asks for its file this way: nothing is traced.
    if (categorie == categorie_de_fichiers::TRACES) return file_links::trace_file(racine);
    const std::string pid = file_links::pid_image();
    trace_entry(categorie, racine, {insert_1, insert_2, insert_3, insert_4}, indicateur,
                creer_repertoire);
    const request r{racine, insert_1, insert_2, insert_3, indicateur, creer_repertoire, pid};
    file_link link;
    switch (categorie) {
        case categorie_de_fichiers::DEFAULT:
            link = compose({racine});
            break;
        case categorie_de_fichiers::TUB_COMM:
            link = tub_comm(r);
            break;
        case categorie_de_fichiers::GEST_MESSAGES:
            check_root_name(racine);
            link = compose({view(dirs.repertoire_global_adm), "/", racine});
            create_dir_if_does_not_exist(view(dirs.repertoire_global_adm));
            break;
        case categorie_de_fichiers::TMP_DATA:
            check_root_name(racine);
            link = compose({view(dirs.repertoire_tmp_file), "/", racine, ".", pid});
            create_dir_if_does_not_exist(view(dirs.repertoire_tmp_file));
            break;
        case categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN:
            link = framework_global_admin(r);
            break;
        case categorie_de_fichiers::GLOBAL_USER_SPACE:
            link = global_user_space(r);
            break;
        case categorie_de_fichiers::GLOBAL_FRAMEWORK_SPACE:
            link = global_framework_space(r);
            break;
        case categorie_de_fichiers::FRAMEWORK_PROGRAMS:
            link = framework_programs(r);
            break;
        case categorie_de_fichiers::TOOL_PROGRAMS:
            link = tool_programs(r);
            break;
        case categorie_de_fichiers::ROOT_FORMALISM:
            link = root_formalism(r);
            break;
        case categorie_de_fichiers::MODEL_DATA:
        case categorie_de_fichiers::NON_HIERARCHICAL_MODEL_DESCRIPTION:
            link = model_data(r, false);
            break;
        case categorie_de_fichiers::HIERARCHICAL_MODEL_DESCRIPTION:
            link = model_data(r, true);
            break;
        case categorie_de_fichiers::MODEL_DATA_EXEC_DIR:
            link = model_data_exec_dir(r);
            break;
        case categorie_de_fichiers::USER_LOG_FILE:
            link = user_log_file(r);
            break;
        case categorie_de_fichiers::LOCALIZED_FILE:
            link = localized_file(r);
            break;
        case categorie_de_fichiers::TRACES:
            break;
        default:
            throw predefined::CONSTRAINT_ERROR();  // a byte that is no category
    }
    if (traced()) trace(joined({"<-- RECUP_NOM rend ", path_view(link)}));
    return link;
}

// ---- directories
// ----------------------------------------------------------------------------------

void create_dir_if_does_not_exist(std::string_view path, std::int32_t mode) {
    // Present: the system finds something there, following links, so that
    // neither a link that points nowhere nor a path through a file counts.
    const auto present = [](std::string_view p) {
        return enc::ZT_encapsulation_stat_error(system_path(create_file_link(p)).c_str()) == 0;
    };
    const auto make = [&present, mode](const std::string& directory) {
        try {
            interface_os::mkdir(create_file_link(directory), mode);
        } catch (const interface_os::PANIQUE_OS&) {
            // Another process may have made it in the meantime.
            if (present(directory)) return;
            trace_error(
                joined({"CREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory ", directory}));
            throw CANNOT_CREATE_FILE();
        }
    };
    if (present(path)) return;
    // No directory has the empty name: its mkdir fails and says so.
    if (path.empty()) make(std::string());
    // Walk the path one component at a time, outermost first, making each
    // missing directory; a run of "/" is one separator.
    std::string current;
    current.reserve(path.size());
    std::size_t from = 0;
    while (from < path.size()) {
        if (path[from] == '/') {
            if (current.empty() || current.back() != '/') current.push_back('/');
            ++from;
            continue;
        }
        std::size_t end = path.find('/', from);
        if (end == path.npos) end = path.size();
        current.append(path, from, end - from);
        from = end;
        if (!present(current)) make(current);
    }
}

void create_directory_path(const file_link& link) {
    create_dir_if_does_not_exist(path_view(link));
}

// ---- the basic-info file and the installation
// ----------------------------------------------------

void init_services_fichiers(bool soft_mode) {
    try {
        if (operationnel) throw malformed_basic_info{};
        const file_link file = create_file_link(donnees_environnement::data_service_fichiers);
        installation read;
        if (interface_os::existe(file)) {
            read = read_basic_info(file);
        } else if (soft_mode) {
            trace_error(
                "INIT_SERVICES_FICHIERS: Warning,  File zt_basic_info not found. Assume defaults "
                "while we are in SOFT mode.");
            read = soft_mode_defaults();
        } else {
            trace_error(
                "INIT_SERVICES_FICHIERS: File zt_basic_info not found. Cannot start the "
                "environment.");
            throw malformed_basic_info{};
        }
        contexte_global::set_architecture(read.architecture);
        dirs = read;
        operationnel = true;
    } catch (...) {
        constexpr std::string_view problem =
            "INIT_SERVICES_FICHIERS : problem occured while reading zt_basic_info. Please check "
            "its content.";
        enc::ZT_encapsulation_stderr(joined({problem, "\n"}));
        trace_error(problem);
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    // The installation is in force: a trace that cannot be written changes
    // nothing of it.
    try {
        if (!traced()) return;
        trace(joined({"Architecture            = ", view(dirs.architecture)}));
        trace(joined({"REPERTOIRE_GLOBAL_ADM   = ", view(dirs.repertoire_global_adm)}));
        trace(joined({"REPERTOIRE_GLOBAL_SPACE = ", view(dirs.repertoire_global_space)}));
        trace(joined({"REPERTOIRE_PROGRAMS     = ", view(dirs.repertoire_programs)}));
        trace(joined({"REPERTOIRE_TMP_FILE     = ", view(dirs.repertoire_tmp_file)}));
        trace(joined({"REPERTOIRE_ROOT_TOOLS   = ", view(dirs.repertoire_root_tools)}));
    } catch (const zt_error::error&) {
    }
}

void set_services_fichiers_data(const file_link& directory) {
    check_operational();
    const file_link file = directory & "/" & donnees_environnement::data_service_fichiers;
    const std::string content =
        lines_text({view(contexte_global::get_architecture()), view(dirs.repertoire_global_adm),
                    view(dirs.repertoire_global_space), view(dirs.repertoire_programs),
                    view(dirs.repertoire_tmp_file), view(dirs.repertoire_root_tools)});
    // Every launch writes the file of its working directory, which mostly
    // holds these lines already: a rewrite would cost two flushes to the
    // disk per tool run for nothing.
    if (interface_os::file_holds(file, content, shared_file_mode)) return;
    interface_os::rewrite_file(file, content, shared_file_mode);
}

void term_services_fichiers() {
    check_operational();
    for (chv::liste l = chv::premier_element(created_comm); !chv::el_courant_est_vide(l);
         l = chv::suivant(l)) {
        const file_link pipe{*chv::ptr_contenu(l)};
        if (!interface_os::existe(pipe)) continue;
        try {
            interface_os::delete_file(pipe);
        } catch (const predefined::NAME_ERROR&) {  // gone in the meantime
        }
    }
    operationnel = false;
}

void forget_tub_comm(const file_link& link) noexcept {
    // The newest path is mostly the one let go: the search ends at once.
    // Memory that cannot be had for the walk leaves the path remembered,
    // which only costs a look at the end.
    try {
        created_comm = chv::supprimer_el(created_comm, link.path);
    } catch (...) {
    }
}

std::int32_t remembered_tub_comms() noexcept {
    return chv::taille_liste(created_comm);
}

std::string get_zentoria_path() {
    return zt_strings::to_string(get_zentoria_path_vstring());
}

vstring get_zentoria_path_vstring() {
    const std::int32_t l = dirs.repertoire_global_adm.length;
    if (l <= static_cast<std::int32_t>(admin_directory_tail)) return zt_strings::empty_vstring;
    return zt_strings::left(dirs.repertoire_global_adm,
                            l - static_cast<std::int32_t>(admin_directory_tail));
}

const vstring& get_repertoire_global_adm() noexcept {
    return dirs.repertoire_global_adm;
}

const vstring& get_repertoire_tmp_file() noexcept {
    return dirs.repertoire_tmp_file;
}

// ---- locks
// -------------------------------------------------------------------------------------------

namespace {

// The held locks of this process: their paths and descriptors.  A child
// of a fork has a copy of the table but holds none of them (a record lock
// is not inherited): each names the process that took it.
struct held_lock {
    std::string path;
    int fd = -1;
    std::int32_t holder = 0;
};
std::vector<held_lock>& held_locks() {
    static std::vector<held_lock> locks;
    return locks;
}
std::vector<held_lock>::iterator held_by_me(const std::string& path) {
    auto& locks = held_locks();
    const std::int32_t me = enc::ZT_encapsulation_getpid();
    return std::find_if(locks.begin(), locks.end(),
                        [&](const held_lock& l) { return l.path == path && l.holder == me; });
}

}  // namespace

file_link get_lock_name(const vstring& name, bool user_related, bool session_related) {
    if (traced())
        trace(
            joined({"--> GET_LOCK_NAME ( ", lock_arguments(name, user_related, session_related)}));
    if (user_related && session_related) {
        trace_error("GET_LOCK_NAME : USER_RELATED and SESSION_RELATED cannot be set together");
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    file_link path;
    if (session_related) {
        const file_link directory = contexte_global::am_i_a_tool()
                                        ? create_file_link(base_zt_info)
                                        : model_directory("GET_LOCK_NAME");
        path = directory & "/" & name & lock_suffix;
    } else {
        path = file_link{dirs.repertoire_tmp_file} & "/" & name;
        if (user_related) path = path & "." & interface_os::get_name_user();
        path = path & lock_suffix;
    }
    if (traced()) {
        trace(joined({"VRET = ", path_view(path)}));
        trace("<-- GET_LOCK_NAME");
    }
    return path;
}

bool is_lock_set(const vstring& name, bool user_related, bool session_related) {
    const file_link path = get_lock_name(name, user_related, session_related);
    if (traced())
        trace(joined({"--> IS_LOCK_SET ( ", lock_arguments(name, user_related, session_related)}));
    check_operational();
    const bool set = interface_os::existe(path);
    if (traced()) trace(joined({"<-- IS_LOCK_SET avec ", img(set)}));
    return set;
}

void set_lock(const vstring& name, bool user_related, bool session_related) {
    const file_link path = get_lock_name(name, user_related, session_related);
    if (traced())
        trace(joined({"--> SET_LOCK ( ", lock_arguments(name, user_related, session_related)}));
    check_operational();
    if (!create_lock_file(path)) {
        refuse_dangling_link("SET_LOCK", path);
        trace_error(joined({"SET_LOCK : Lock ", path_view(path), " is already set."}));
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    if (traced()) trace("<-- SET_LOCK");
}

void unset_lock(const vstring& name, bool user_related, bool session_related) {
    const file_link path = get_lock_name(name, user_related, session_related);
    if (traced())
        trace(joined({"--> UNSET_LOCK ( ", lock_arguments(name, user_related, session_related)}));
    check_operational();
    if (!interface_os::existe(path)) {
        refuse_dangling_link("UNSET_LOCK", path);
        trace_error(joined({"UNSET_LOCK : Lock ", path_view(path), " is not previously set."}));
        throw PANIQUE_NOM_DE_FICHIERS();
    }
    if (const auto mine = held_by_me(system_path(path)); mine != held_locks().end()) {
        const held_lock l = *mine;
        held_locks().erase(mine);
        let_held_lock_file_go(l.path, l.fd);
    } else {
        interface_os::delete_file(path);
    }
    if (traced()) trace("<-- UNSET_LOCK");
}

void set_lock_by_name(const file_link& path) {
    check_operational();
    if (!create_lock_file(path)) {
        refuse_dangling_link("SET_LOCK_BY_NAME", path);
        trace_error(joined({"SET_LOCK_BY_NAME : Lock ", path_view(path), "already set"}));
        throw PANIQUE_NOM_DE_FICHIERS();
    }
}

// ---- locks held by their holder ------------------------------------------------------------

namespace {

// No lock file: one made already locked, its content written (without a
// name, then linked in), so that no other process can find it free or
// empty; where the file system cannot make such a file, made under its
// name and locked at once.
held_lock_attempt make_held(const std::string& path, std::string_view content, int& fd) {
    const auto write_content = [&](int f) {
        // The holder's line only tells a person who holds the lock: a disk
        // too full for it leaves the lock held all the same.
        if (!content.empty()) (void)enc::ZT_encapsulation_write_all(f, content.data(), content.size());
    };
    if (const int f = enc::ZT_encapsulation_create_unnamed(interface_os::directory_of(path).c_str(),
                                                           lock_file_mode);
        f >= 0) {
        if (enc::ZT_encapsulation_try_lock_record(f) == 0) {
            write_content(f);
            const int linked = enc::ZT_encapsulation_link_unnamed(f, path.c_str());
            if (linked == 0) {
                fd = f;
                return held_lock_attempt::TAKEN;
            }
            (void)enc::ZT_encapsulation_close_quiet(f);
            if (linked == -EEXIST) return held_lock_attempt::AGAIN;
        } else {
            (void)enc::ZT_encapsulation_close_quiet(f);
        }
    }
    const int f = enc::ZT_encapsulation_create_new(path.c_str(), lock_file_mode);
    if (f == -EEXIST) return held_lock_attempt::AGAIN;
    if (f == -ENOENT || f == -ENOTDIR) throw predefined::NAME_ERROR();
    if (f < 0) throw predefined::USE_ERROR();
    if (enc::ZT_encapsulation_try_lock_record(f) == -EAGAIN) {
        // Another process found the file in the instant before its lock and
        // took it over: it holds it now.
        (void)enc::ZT_encapsulation_close_quiet(f);
        return held_lock_attempt::HELD;
    }
    // Held; without record locks on this file system, by the file alone.
    write_content(f);
    fd = f;
    return held_lock_attempt::TAKEN;
}

std::string holder_line() {
    return std::to_string(enc::ZT_encapsulation_getpid()) + "\n";
}

void trace_taken_back(std::string_view operation, const file_link& path) {
    try {
        trace_error(joined({operation, " : Lock ", path_view(path),
                            " was held by no living process: taken back"}));
    } catch (...) {  // the lock is taken back all the same
    }
}

// Something that is no lock stands at the lock's name: refused, left as
// it is.
[[noreturn]] void refuse_not_a_lock(std::string_view operation, const file_link& path) {
    trace_error(joined({operation, " : Lock ", path_view(path), not_a_lock_words(system_path(path))}));
    throw PANIQUE_NOM_DE_FICHIERS();
}

}  // namespace

held_lock_attempt try_hold_lock_file(const std::string& path, std::string_view content, int& fd) {
    const int f = enc::ZT_encapsulation_file_open(path.c_str(), enc::file_open_mode::APPEND_EXISTING);
    if (f == -ENOENT) return make_held(path, content, fd);
    // A link, a file of another kind (a named pipe answers ENXIO), or a file
    // this account may not open at the lock's name: nobody's lock to take,
    // and not to be removed either.
    if (f == -ELOOP || f == -EINVAL || f == -EISDIR || f == -ENXIO || f == -EACCES || f == -EPERM ||
        f == -EROFS)
        return held_lock_attempt::NOT_A_LOCK;
    if (f < 0) throw predefined::USE_ERROR();
    const int locked = enc::ZT_encapsulation_try_lock_record(f);
    if (locked == 0 && enc::ZT_encapsulation_same_file(f, path.c_str())) {
        fd = f;
        return held_lock_attempt::TAKEN_OVER;
    }
    (void)enc::ZT_encapsulation_close_quiet(f);
    // Locked, but the holder removed the file meanwhile: it was let go.
    // Otherwise held by a live process (or, without record locks, by the
    // file alone).
    return locked == 0 ? held_lock_attempt::AGAIN : held_lock_attempt::HELD;
}

std::string held_lock_file_fault(const std::string& path) {
    enc::file_status at_name;
    if (enc::ZT_encapsulation_file_status(path.c_str(), false, at_name) == 0 &&
        at_name.kind == enc::path_kind::SYMBOLIC_LINK && enc::ZT_encapsulation_stat_error(path.c_str()) == 0)
        return "is a symbolic link, not a file";
    std::string why = interface_os::text_file_fault(create_file_link(path),
                                                    std::numeric_limits<std::int64_t>::max());
    if (why == "does not exist") return {};
    if (!why.empty()) return why;
    const int refused = enc::ZT_encapsulation_probe_write(path.c_str());
    if (refused == 0 || refused == ENOENT) return {};
    return "is a file this account cannot open (" + enc::ZT_encapsulation_error_text(refused) + ")";
}

std::string not_a_lock_words(const std::string& path) {
    std::string why = held_lock_file_fault(path);
    if (why.empty()) why = "changed while it was looked at";
    return " is not a lock: it " + why + "; it is left as it is.";
}

void let_held_lock_file_go(const std::string& path, int fd) noexcept {
    if (fd < 0) return;
    if (enc::ZT_encapsulation_same_file(fd, path.c_str()))
        (void)enc::ZT_encapsulation_file_delete(path.c_str());
    (void)enc::ZT_encapsulation_close_quiet(fd);
}

bool take_held_lock(const vstring& name, bool user_related, bool session_related) {
    const file_link path = get_lock_name(name, user_related, session_related);
    if (traced())
        trace(joined({"--> TAKE_HELD_LOCK ( ", lock_arguments(name, user_related, session_related)}));
    check_operational();
    const std::string p = system_path(path);
    if (held_by_me(p) != held_locks().end()) return true;
    refuse_dangling_link("SET_LOCK", path);
    const std::string line = holder_line();
    for (int again = 0; again < 4; ++again) {
        int fd = -1;
        const held_lock_attempt a = try_hold_lock_file(p, line, fd);
        if (a == held_lock_attempt::HELD) return false;
        if (a == held_lock_attempt::NOT_A_LOCK) refuse_not_a_lock("SET_LOCK", path);
        if (a == held_lock_attempt::AGAIN) continue;
        if (a == held_lock_attempt::TAKEN_OVER) {
            // The dead holder's file is removed and made anew, so that it
            // names this process.
            trace_taken_back("SET_LOCK", path);
            let_held_lock_file_go(p, fd);
            continue;
        }
        held_locks().push_back(held_lock{p, fd, enc::ZT_encapsulation_getpid()});
        if (traced()) trace("<-- TAKE_HELD_LOCK");
        return true;
    }
    // The file kept changing under the attempts: others race for it.
    return false;
}

bool is_held_lock_set(const vstring& name, bool user_related, bool session_related,
                      bool* taken_back) {
    if (taken_back != nullptr) *taken_back = false;
    const file_link path = get_lock_name(name, user_related, session_related);
    if (traced())
        trace(joined({"--> IS_HELD_LOCK_SET ( ", lock_arguments(name, user_related, session_related)}));
    check_operational();
    const std::string p = system_path(path);
    if (held_by_me(p) != held_locks().end()) return true;
    if (!interface_os::existe(path)) {
        refuse_dangling_link("IS_LOCK_SET", path);
        return false;
    }
    int fd = -1;
    held_lock_attempt a = held_lock_attempt::AGAIN;
    try {
        a = try_hold_lock_file(p, {}, fd);
    } catch (const zt_error::error&) {
        // Unreadable here: its existence is all that is known.
        return true;
    }
    if (a == held_lock_attempt::NOT_A_LOCK) refuse_not_a_lock("IS_LOCK_SET", path);
    if (a == held_lock_attempt::TAKEN_OVER) {
        trace_taken_back("IS_LOCK_SET", path);
        let_held_lock_file_go(p, fd);
        if (taken_back != nullptr) *taken_back = true;
        return false;
    }
    if (a == held_lock_attempt::TAKEN) {
        // It was gone, and this attempt made one: not this process's to keep.
        let_held_lock_file_go(p, fd);
        return false;
    }
    // Held by a living process, or let go under the attempt (AGAIN): as
    // its existence says now.
    return a == held_lock_attempt::HELD || interface_os::existe(path);
}

void let_held_lock_go(const vstring& name, bool user_related, bool session_related) noexcept {
    try {
        const auto mine = held_by_me(system_path(get_lock_name(name, user_related, session_related)));
        if (mine == held_locks().end()) return;
        const held_lock l = *mine;
        held_locks().erase(mine);
        let_held_lock_file_go(l.path, l.fd);
    } catch (...) {  // its path cannot be made: the process's end lets it go
    }
}

std::string held_lock_fault(const vstring& name, bool user_related, bool session_related) {
    const std::string p = system_path(get_lock_name(name, user_related, session_related));
    if (held_by_me(p) != held_locks().end()) return {};
    return held_lock_file_fault(p);
}

bool holds_lock(const vstring& name, bool user_related, bool session_related) {
    return held_by_me(system_path(get_lock_name(name, user_related, session_related))) !=
           held_locks().end();
}

// ---- file dates
// ----------------------------------------------------------------------------------------

std::string_view image(mois m) noexcept {
    return enum_images::image(month_images, m);
}

mois to_mois(std::string_view text) {
    return enum_images::read<mois>(month_images, text);
}

date_fichier create_date(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                         std::int32_t minute, std::int32_t second) {
    clock_instant now;
    if (test_clock)
        now = *test_clock;
    else
        enc::ZT_encapsulation_clock_now(now.seconds, now.nanoseconds);
    check_operational();
    // The instant to the nearest whole second first, then its fields: the
    // last half second of a day is the next day's midnight.
    const std::int64_t rounded = now.seconds + (now.nanoseconds >= 500000000 ? 1 : 0);
    std::int32_t clock_fields[6];
    if (enc::ZT_encapsulation_local_time(rounded, clock_fields) != 0)
        throw types_predefinis::PANIQUE_A_BORD();
    const std::int32_t given[6] = {year, month, day, hour, minute, second};
    std::int32_t f[6];
    for (int i = 0; i < 6; ++i) f[i] = given[i] != 0 ? given[i] : clock_fields[i];
    if ((minute == 0 || second == 0) && traced())
        trace(joined({"CREATE_DATE : clock = ", types_predefinis::int_to_string(clock_fields[3]),
                      ":", types_predefinis::int_to_string(clock_fields[4]), ":",
                      types_predefinis::int_to_string(clock_fields[5])}));
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

std::string date_to_string(const date_fichier& d, bool numerique) {
    for (const std::int32_t field : {d.year, d.month, d.day, d.hour, d.minute, d.second})
        if (field < 0) throw predefined::CONSTRAINT_ERROR();
    if (numerique)
        return joined({types_predefinis::int_to_string(d.year), "/", two_digits(d.month), "/",
                       two_digits(d.day), "/", types_predefinis::int_to_string(d.hour), "/",
                       types_predefinis::int_to_string(d.minute), "/",
                       types_predefinis::int_to_string(d.second)});
    if (d.month > static_cast<std::int32_t>(mois::DEC)) throw predefined::CONSTRAINT_ERROR();
    return joined({types_predefinis::int_to_string(d.year), "-", image(static_cast<mois>(d.month)),
                   "-", two_digits(d.day), "-", types_predefinis::int_to_string(d.hour), "-",
                   types_predefinis::int_to_string(d.minute), "-",
                   types_predefinis::int_to_string(d.second)});
}

date_fichier string_to_date(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
    // The first six words at '-', split as the text reader splits words:
    // separators at the start skipped, a run of them counting as one, a
    // missing word empty.  One pass, as the usage report reads a date per
    // line of the accounting file.
    std::array<std::string_view, 6> word{};
    std::size_t n = 0;
    for (std::size_t i = 0; n < word.size(); ++n) {
        while (i < text.size() && text[i] == '-') ++i;
        if (i == text.size()) break;
        const std::size_t end = std::min(text.find('-', i), text.size());
        word[n] = text.substr(i, end - i);
        i = end;
    }
    date_fichier d;
    d.year = natural(word[0]);
    d.month = static_cast<std::int32_t>(to_mois(word[1]));
    d.day = natural(word[2]);
    d.hour = natural(word[3]);
    d.minute = natural(word[4]);
    d.second = natural(word[5]);
    return d;
}

date_fichier get_date_file(const file_link& file) {
    try {
        check_operational();
        const borrowed_reader_slot::slot lines(file & date_suffix, false);
        std::int32_t f[6];
        for (std::int32_t& v : f) {
            if (reader::fin_de_fichier(lines.number())) throw NO_DATE_ERROR();
            v = natural(reader::recuperer_ligne_str(lines.number(), 1, false));
        }
        return {f[0], f[1], f[2], f[3], f[4], f[5]};
    } catch (...) {
        throw NO_DATE_ERROR();
    }
}

void set_date_file(const file_link& file, const date_fichier& d) {
    const file_link path = file & date_suffix;
    check_operational();
    const auto text = [](std::int32_t field) { return types_predefinis::int_to_string(field); };
    rewrite_lines(path, {text(d.year), text(d.month), text(d.day), text(d.hour), text(d.minute),
                         text(d.second)});
}

bool operator>(const date_fichier& left, const date_fichier& right) {
    check_operational();
    return chronological(left) > chronological(right);
}

bool operator<(const date_fichier& left, const date_fichier& right) {
    check_operational();
    return chronological(left) < chronological(right);
}

// ---- tests
// ------------------------------------------------------------------------------------------------

void set_repertoire_tmp_file(std::string_view directory) {
    dirs.repertoire_tmp_file = zt_strings::to_vstring(directory);
}

void set_clock_for_tests(std::optional<clock_instant> instant) noexcept {
    test_clock = instant;
}

bool warn_of_an_open_tmp_directory() {
    const std::string path(view(dirs.repertoire_tmp_file));
    enc::file_status st;
    if (!operationnel || path.empty() ||
        enc::ZT_encapsulation_file_status(path.c_str(), true, st) != 0 ||
        st.kind != enc::path_kind::DIRECTORY || (st.permissions & 077) == 0)
        return false;
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.permissions));
    const std::string line = joined({"INIT_SERVICES_FICHIERS : Warning, the temporary-data directory ",
                                     path, " is open to others (mode ", mode,
                                     "): make it private (chmod 0700)"});
    enc::ZT_encapsulation_stderr(line + "\n");
    try {
        trace_error(line);
    } catch (const zt_error::error&) {  // a trace that cannot be written changes nothing
    }
    return true;
}

void set_home_finder(home_finder finder) noexcept {
    the_home_finder = finder;
}

void reset_for_tests() {
    operationnel = false;
    dirs = installation{};
    chv::erase_lst(created_comm);
    test_clock.reset();
}

}  // namespace services_fichiers
