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

// The pieces joined into the path; one too long for a path is traced
// before its failure goes on.
file_link compose(std::initializer_list<std::string_view> pieces) {
    try {
        return file_links::join(pieces);
    } catch (const PANIQUE_NOM_DE_FICHIERS&) {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          "RECUP_NOM : Panic, file name is too long!");
        throw;
    }
}

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_SERVICES_FICHIERS, text);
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
    line.assign(indent).append("INDICATEUR =>").append(types_predefinis::trace_image(indicateur)).append(",");
    trace(line);
    trace(line.assign(indent).append(creer_repertoire ? "TRUE" : "FALSE").append(")"));
}

}  // namespace

std::string_view image(categorie_de_fichiers c) noexcept { return enum_images::image(images, c); }

categorie_de_fichiers to_categorie_de_fichiers(std::string_view text) { return enum_images::read<categorie_de_fichiers>(images, text); }

file_link recup_nom(categorie_de_fichiers categorie, std::string_view racine,
                    std::string_view insert_1, std::string_view insert_2, std::string_view insert_3,
                    std::string_view insert_4, std::int32_t indicateur, bool creer_repertoire) {
    // The trace facility asks for its file this way: nothing is traced.
    if (categorie == categorie_de_fichiers::TRACES) return file_links::trace_file(racine);
    const std::string pid = file_links::pid_image();
    trace_entry(categorie, racine, {insert_1, insert_2, insert_3, insert_4}, indicateur,
                creer_repertoire);
    file_link link;
    switch (categorie) {
        case categorie_de_fichiers::DEFAULT:
            link = compose({racine});
            break;
        case categorie_de_fichiers::TMP_DATA: {
            const std::string_view t = zt_strings::view(repertoire_tmp_file);
            link = compose({t, "/", racine, ".", pid});
            create_dir_if_does_not_exist(t);
            break;
        }
        default:
            throw types_predefinis::NOT_IMPLEMENTED();
    }
    if (utilitaires_traces::is_trace_set(categorie_de_traces::U_SERVICES_FICHIERS))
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
            if (current.empty()) current.push_back('/');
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
            std::string line("CREATE_DIR_IF_DOES_NOT_EXIST: pcannot create directory ");
            utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                              line.append(directory));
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
