// File links and the path builder: the one authority for the names of the
// environment's files, directories and named pipes.
//
// A component never writes a path by hand: it names the kind of file it
// wants (a category), a root name and the inserts the category reads, and
// recup_nom answers the path as a file_link, creating on the way the
// directories the category needs.
//
// The unit's state is the installation's directories, which the basic-info
// file fills.  So far only the temporary-data directory is kept (empty when
// the process starts, set with set_repertoire_tmp_file); the categories
// answered so far are DEFAULT, TRACES and TMP_DATA, and any other raises
// types_predefinis::NOT_IMPLEMENTED.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "system/file_links.hpp"

namespace services_fichiers {

// The file link and its operations are those of system/file_links, where
// the trace facility and the output files find them; they are this unit's
// as well.
using file_links::PANIQUE_NOM_DE_FICHIERS;
ZT_EXCEPTION(CANNOT_CREATE_FILE, "SERVICES_FICHIERS.CANNOT_CREATE_FILE");
ZT_EXCEPTION(SERVICES_FICHIERS_NOT_INITIALIZED,
             "SERVICES_FICHIERS.SERVICES_FICHIERS_NOT_INITIALIZED");

// ---- file links -------------------------------------------------------------

// A path of at most 350 characters (see system/file_links.hpp).
using file_links::create_file_link;
using file_links::empty_file_link;
using file_links::file_link;
using file_links::fl_length;
using file_links::get_path;
using file_links::path_view;

// ---- categories ---------------------------------------------------------------

enum class categorie_de_fichiers : std::uint8_t {
    DEFAULT,
    TUB_COMM,
    TRACES,
    GEST_MESSAGES,
    TMP_DATA,
    FRAMEWORK_GLOBAL_ADMIN,
    GLOBAL_USER_SPACE,
    GLOBAL_FRAMEWORK_SPACE,
    FRAMEWORK_PROGRAMS,
    TOOL_PROGRAMS,
    ROOT_FORMALISM,
    MODEL_DATA,
    NON_HIERARCHICAL_MODEL_DESCRIPTION,
    HIERARCHICAL_MODEL_DESCRIPTION,
    MODEL_DATA_EXEC_DIR,
    USER_LOG_FILE,
    LOCALIZED_FILE,
};

inline constexpr int nb_categories_de_fichiers = 17;

// The literal in capitals ("TMP_DATA").
[[nodiscard]] std::string_view image(categorie_de_fichiers c) noexcept;
// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] categorie_de_fichiers to_categorie_de_fichiers(std::string_view text);

// Values of recup_nom's indicator.
inline constexpr std::int32_t architecture_dependent = 1;
inline constexpr std::int32_t admin_data_language_dependent = 2;
// The management directory of a model workspace.
inline constexpr std::string_view base_zt_info = "ZT_MNGR";

// ---- the path builder -----------------------------------------------------------

// The link of the file of that category and root name:
//   DEFAULT   the root name itself;
//   TRACES    root.pid, in the working directory; writes no trace at all,
//             since the trace facility asks for its file this way;
//   TMP_DATA  T/root.pid, T the temporary-data directory, made first when
//             missing (failure: CANNOT_CREATE_FILE).
// pid is the calling process's id in decimal, asked again at every call so
// that a forked child gets names of its own.  Other categories trace their
// entry and exit under U_SERVICES_FICHIERS.  A path over 350 characters:
// PANIQUE_NOM_DE_FICHIERS.  Callers pass empty inserts, 0 and false where
// the category reads none of them.
[[nodiscard]] file_link recup_nom(categorie_de_fichiers categorie, std::string_view racine,
                                  std::string_view insert_1 = {}, std::string_view insert_2 = {},
                                  std::string_view insert_3 = {}, std::string_view insert_4 = {},
                                  std::int32_t indicateur = 0, bool creer_repertoire = false);

// ---- directories ---------------------------------------------------------------

// Creates every missing directory of the path, outermost first, with
// interface_os::mkdir and the permission bits 0777 ("//" counts as one
// separator).  A directory that cannot be made: traced by the mkdir and then
// here, then CANNOT_CREATE_FILE; those made before stay.
void create_dir_if_does_not_exist(std::string_view path);
void create_directory_path(const file_link& link);

// ---- state ------------------------------------------------------------------------

// The temporary-data directory (line 5 of the basic-info file), without a
// trailing "/"; empty until set.  More than 350 characters: STRING_TOO_LONG.
void set_repertoire_tmp_file(std::string_view directory);
[[nodiscard]] const zt_strings::vstring& get_repertoire_tmp_file() noexcept;

// Test only: the directories back to empty.
void reset_for_tests();

}  // namespace services_fichiers
