#include "context/services_fichiers.hpp"

#include <array>
#include <initializer_list>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace services_fichiers {

namespace {

namespace enc = zt_encapsulation;
using utilitaires_traces::categorie_de_traces;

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

zt_strings::vstring repertoire_tmp_file;

// The pieces joined into one link.  A piece over 350 characters is a text
// that cannot be a vstring (STRING_TOO_LONG); a join over 350 is a name too
// long for a path; a NUL byte in a piece is a path no system call would
// read whole (refused before any directory of it is made).
struct too_long_path {};
struct nul_in_path {};

file_link join(std::initializer_list<std::string_view> pieces) {
    file_link link;
    std::size_t n = 0;
    for (const std::string_view p : pieces) {
        if (p.size() > static_cast<std::size_t>(zt_strings::vstring_size))
            throw zt_strings::STRING_TOO_LONG();
        if (n + p.size() > static_cast<std::size_t>(zt_strings::vstring_size))
            throw too_long_path();
        if (p.find('\0') != std::string_view::npos) throw nul_in_path();
        for (const char c : p) link.path.characters[n++] = c;
    }
    link.path.length = static_cast<std::int32_t>(n);
    return link;
}

// A number's image in traces: a blank before a value of 0 or more.
std::string integer_image(std::int32_t v) {
    return (v >= 0 ? " " : "") + types_predefinis::int_to_string(v);
}

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_SERVICES_FICHIERS, text);
}

// A path holding a NUL byte would reach every system call cut short at it
// (delete_file of "victim\0.tmp" would delete "victim"): it is refused
// where the link is made, with NAME_ERROR, after a trace line unless the
// caller is the trace facility itself.  Called once the NUL is found.
[[noreturn]] void refuse_nul(std::string_view operation, bool traced) {
    if (traced)
        utilitaires_traces::affiche_trace(
            categorie_de_traces::INTERNAL_ERROR,
            std::string(operation).append(" : a path may not hold a NUL character"));
    throw predefined::NAME_ERROR();
}

void trace_entry(categorie_de_fichiers categorie, std::string_view racine,
                 std::initializer_list<std::string_view> inserts, std::int32_t indicateur,
                 bool creer_repertoire) {
    if (!utilitaires_traces::is_trace_set(categorie_de_traces::U_SERVICES_FICHIERS)) return;
    constexpr std::string_view indent = "               ";
    std::string line;
    trace(line.append("--> RECUP_NOM (").append(image(categorie)).append(","));
    line.assign(indent).append("RACINE => ").append(racine).append(",");
    trace(line);
    int i = 1;
    for (const std::string_view insert : inserts) {
        line.assign(indent).append("INSERT_").append(types_predefinis::int_to_string(i++));
        trace(line.append(" => ").append(insert).append(","));
    }
    line.assign(indent).append("INDICATEUR =>").append(integer_image(indicateur)).append(",");
    trace(line);
    trace(line.assign(indent).append(creer_repertoire ? "TRUE" : "FALSE").append(")"));
}

}  // namespace

file_link create_file_link(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) refuse_nul("CREATE_FILE_LINK", true);
    return file_link{zt_strings::to_vstring(text)};
}

std::string get_path(const file_link& link) {
    return std::string(path_view(link));
}

std::string_view image(categorie_de_fichiers c) noexcept { return enum_images::image(images, c); }

categorie_de_fichiers to_categorie_de_fichiers(std::string_view text) { return enum_images::read<categorie_de_fichiers>(images, text); }

file_link recup_nom(categorie_de_fichiers categorie, std::string_view racine,
                    std::string_view insert_1, std::string_view insert_2, std::string_view insert_3,
                    std::string_view insert_4, std::int32_t indicateur, bool creer_repertoire) {
    const std::string pid = types_predefinis::int_to_string(enc::ZT_encapsulation_getpid());
    const bool traced = categorie != categorie_de_fichiers::TRACES;
    if (traced)
        trace_entry(categorie, racine, {insert_1, insert_2, insert_3, insert_4}, indicateur,
                    creer_repertoire);
    file_link link;
    try {
        switch (categorie) {
            case categorie_de_fichiers::DEFAULT:
                link = join({racine});
                break;
            case categorie_de_fichiers::TRACES:
                link = join({racine, ".", pid});
                break;
            case categorie_de_fichiers::TMP_DATA: {
                const std::string_view t{repertoire_tmp_file.characters,
                                         static_cast<std::size_t>(repertoire_tmp_file.length)};
                link = join({t, "/", racine, ".", pid});
                create_dir_if_does_not_exist(t);
                break;
            }
            default:
                throw types_predefinis::NOT_IMPLEMENTED();
        }
    } catch (const too_long_path&) {
        if (traced)
            utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                              "RECUP_NOM : Panic, file name is too long!");
        throw PANIQUE_NOM_DE_FICHIERS();
    } catch (const nul_in_path&) {
        refuse_nul("RECUP_NOM", traced);
    }
    if (traced && utilitaires_traces::is_trace_set(categorie_de_traces::U_SERVICES_FICHIERS))
        trace(std::string("<-- RECUP_NOM rend ").append(path_view(link)));
    return link;
}

void create_dir_if_does_not_exist(std::string_view path) {
    std::string current(path);
    if (enc::ZT_encapsulation_path_exists(current.c_str())) return;
    // Walk the path one component at a time, making each missing directory.
    // The blank after the path keeps its last component from ending without
    // a separator; it is dropped with the separator before mkdir.
    std::string rest = current + ' ';
    current.clear();
    std::size_t from = 0;
    while (from < rest.size()) {
        const std::size_t slash = rest.find('/', from);
        if (slash == from) {  // a leading "/", or the second of "//"
            if (current.empty()) current = "/";
            ++from;
            continue;
        }
        const std::size_t end = slash == std::string::npos ? rest.size() : slash + 1;
        current.append(rest, from, end - from);
        from = end;
        // The directory is the component without its "/" (or the sentinel);
        // one that exists, the last of a path ending in "/" included, is
        // not made again.
        const std::string directory = current.substr(0, current.size() - 1);
        if (enc::ZT_encapsulation_path_exists(directory.c_str())) continue;
        try {
            interface_os::mkdir(create_file_link(directory), interface_os::mode_tout_permis);
        } catch (const interface_os::PANIQUE_OS&) {
            // Another process may have made it in the meantime.
            if (enc::ZT_encapsulation_path_exists(directory.c_str())) continue;
            utilitaires_traces::affiche_trace(
                categorie_de_traces::INTERNAL_ERROR,
                "CREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory " + directory);
            throw CANNOT_CREATE_FILE();
        }
    }
}

void create_directory_path(const file_link& link) {
    create_dir_if_does_not_exist(path_view(link));
}

void set_repertoire_tmp_file(std::string_view directory) {
    repertoire_tmp_file = zt_strings::to_vstring(directory);
}

const zt_strings::vstring& get_repertoire_tmp_file() noexcept {
    return repertoire_tmp_file;
}

void reset_for_tests() {
    repertoire_tmp_file = zt_strings::empty_vstring;
}

}  // namespace services_fichiers
