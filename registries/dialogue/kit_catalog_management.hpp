// Kits and kit catalogs.  A kit is an installable package of files
// (executables, global data, question-tree files, message files,
// directories, formalism descriptions).  A catalog lists the elements of one
// kit or, as the environment's own catalog "ZT_catalog" of the global
// administration directory, every element installed.  Each element says
// which kit it belongs to, for which architecture, what kind of file it is,
// for which formalism, in which version, and what installing it does with a
// copy already there.
//
// The unit offers the catalog as a collection kept in key order (kit name,
// architecture, element name, related formalism) with add, merge, removal
// and look-ups; the interactive definition of an element through the
// display's dialogues; kit references ("K (PC_LINUX)") for lists; traced
// displays; and the catalog file, read with acquire_catalog and written with
// save_catalog.  It is the registry interface of the kit administration
// program, which lies outside the environment: no program of the
// environment calls it.
//
// The catalog file: line 1 the version of the kit administration that wrote
// it (d1.d2.d3), line 2 the catalog's type (TOOL_KIT), then one element per
// line in key order, seven fields separated by one TAB each: kit name,
// architecture, class, element name without its directories, related
// formalism, version, override behaviour.  The reader's word search counts
// a run of TABs as one, so a field can be neither empty nor hold a TAB (nor
// a line end): the text setters refuse such a value and save_catalog
// refuses an element holding one, so that every file written reads back.
// save_catalog writes the lines in the order of the keys the file gives
// them (names without directories) and refuses two elements whose keys
// become one there; acquire_catalog reads the file whole (a field that
// begins with a form feed keeps it) and refuses what save_catalog could not
// write back the same (a name holding a "/", a line over 350 characters
// once written), so that a file read and saved, read and saved again, gives
// the same bytes twice.
// A file is replaced whole in one step (written beside its name and renamed
// over it), never left half written.
//
// Unless marked "no check", an operation raises
// KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED before init_kit_catalog_management.
// Traces go to U_KIT_CATALOG_MANAGEMENT, failures to INTERNAL_ERROR.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/glistes_ordonnees.hpp"
#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/current_zentoria_version.hpp"
#include "context/services_fichiers.hpp"
#include "context/version_number_management.hpp"

namespace kit_catalog_management {

ZT_EXCEPTION(KIT_CATALOG_ERROR, "KIT_CATALOG_MANAGEMENT.KIT_CATALOG_ERROR");
ZT_EXCEPTION(CATALOG_ELEMENT_EXIST_ERROR, "KIT_CATALOG_MANAGEMENT.CATALOG_ELEMENT_EXIST_ERROR");
// Declared for the kit administration program; nothing here raises it.
ZT_EXCEPTION(CATALOG_ELEMENT_IDENTICAL_ERROR,
             "KIT_CATALOG_MANAGEMENT.CATALOG_ELEMENT_IDENTICAL_ERROR");
ZT_EXCEPTION(KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED,
             "KIT_CATALOG_MANAGEMENT.KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED");
ZT_EXCEPTION(KIT_GET_CATALOG_ELEMENT_CANCELLED,
             "KIT_CATALOG_MANAGEMENT.KIT_GET_CATALOG_ELEMENT_CANCELLED");
ZT_EXCEPTION(KIT_VERSIONNING_PROBLEM, "KIT_CATALOG_MANAGEMENT.KIT_VERSIONNING_PROBLEM");

using zt_strings::vstring;
using version_number_management::version_descriptor;

// ---- constants -----------------------------------------------------------------------

// The environment's own kit, which no installed kit may take
// (context/current_zentoria_version, where the programs find it).
using current_zentoria_version::zt_kit_name;
// The installer's kits.
inline constexpr std::string_view instal_upgrd_kit_name = "ZT_INSTALLER_UPGRADE_ONLY";
inline constexpr std::string_view instal_kit_name = "ZT_INSTALLER";
// The architecture of an element valid everywhere, and the related
// formalism of one valid for every formalism.
inline constexpr std::string_view kw_all_arch = "NO_ARCHITECTURE_RELATED";
inline constexpr std::string_view kw_all_formalism = "ANY_FORMALISM";
// Between the fields of a catalog line; in importation names.
inline constexpr char vfield_separator = '\t';
inline constexpr char import_nam_ext_separator = '.';
// The element name of a formalism description, and the file it is stored in.
inline constexpr std::string_view formalism_description_name = "zt_formalism_description";

// ---- enumerations ----------------------------------------------------------------------
// Images are the literals' names in capitals; reading one back drops the
// blanks around and ignores letter case (predefined::CONSTRAINT_ERROR for
// another text).

enum class kit_types : std::uint8_t {
    ZT_CATALOG,  // the environment's own catalog
    PLATFORM_KIT,
    FORMALISM_KIT,
    TOOL_KIT,
    REGISTERED_TOOL_KIT,
    CUSTOM_KIT,
    INSTALER_UPGRADE_KIT,
    INSTALER_KIT,
};
inline constexpr std::array<std::string_view, 8> kit_types_images{
    "ZT_CATALOG", "PLATFORM_KIT",         "FORMALISM_KIT", "TOOL_KIT",
    "REGISTERED_TOOL_KIT", "CUSTOM_KIT", "INSTALER_UPGRADE_KIT", "INSTALER_KIT"};

enum class kit_elem_class : std::uint8_t {
    NONE,
    IN_EXECUTABLE,
    IN_GLOBAL_DATA,
    SERV_REF_FILE,
    SERV_SERV_FILE,
    IN_MESSAGE,
    DIR_WITH_EXECUTABLE,
    FORMALISM_DESCRIPTION,
};
inline constexpr std::array<std::string_view, 8> kit_elem_class_images{
    "NONE",       "IN_EXECUTABLE",       "IN_GLOBAL_DATA",       "SERV_REF_FILE",
    "SERV_SERV_FILE", "IN_MESSAGE", "DIR_WITH_EXECUTABLE", "FORMALISM_DESCRIPTION"};

// What installing an element does with a copy already there.
enum class override_behaviour : std::uint8_t { B_NONE, B_REPLACE, B_PRESERVE, B_LATEST, B_ASK };
inline constexpr std::array<std::string_view, 5> override_behaviour_images{
    "B_NONE", "B_REPLACE", "B_PRESERVE", "B_LATEST", "B_ASK"};

// The tools the kit administration knows by name: 21 tools of the net
// formalism "OBU-Net" and one of the fault-tree formalism "OBU-FaultTree".
enum class registered_tools : std::uint8_t {
    NO_SELECTED_REG_TOOL,
    DRAVIS,
    NET_SIMULATOR,
    REACHABILITY_GRAPH,
    COVERABILITY_GRAPH,
    PLACE_INVARIANTS,
    TRANSITION_INVARIANTS,
    STRUCTURAL_BOUNDS,
    DEADLOCK_FINDER,
    LIVENESS_CHECKER,
    SIPHONS_AND_TRAPS,
    NET_REDUCER,
    NET_UNFOLDER,
    MODEL_CHECKER,
    SYMBOLIC_GRAPH,
    STOCHASTIC_SOLVER,
    PERFORMANCE_EVALUATOR,
    CODE_GENERATOR,
    NET_PRINTER,
    NET_EXPORTER,
    NET_IMPORTER,
    NET_COMPOSER,
    FAULT_TREE_ANALYSER,
};
inline constexpr std::array<std::string_view, 23> registered_tools_images{
    "NO_SELECTED_REG_TOOL", "DRAVIS",           "NET_SIMULATOR",      "REACHABILITY_GRAPH",
    "COVERABILITY_GRAPH",   "PLACE_INVARIANTS", "TRANSITION_INVARIANTS", "STRUCTURAL_BOUNDS",
    "DEADLOCK_FINDER",      "LIVENESS_CHECKER", "SIPHONS_AND_TRAPS",  "NET_REDUCER",
    "NET_UNFOLDER",         "MODEL_CHECKER",    "SYMBOLIC_GRAPH",     "STOCHASTIC_SOLVER",
    "PERFORMANCE_EVALUATOR", "CODE_GENERATOR",  "NET_PRINTER",        "NET_EXPORTER",
    "NET_IMPORTER",         "NET_COMPOSER",     "FAULT_TREE_ANALYSER"};
// The formalism of the last registered tool.
inline constexpr std::string_view second_registered_formalism = "OBU-FaultTree";

[[nodiscard]] constexpr std::string_view image(kit_types t) noexcept {
    return enum_images::image(kit_types_images, t);
}
[[nodiscard]] constexpr std::string_view image(kit_elem_class c) noexcept {
    return enum_images::image(kit_elem_class_images, c);
}
[[nodiscard]] constexpr std::string_view image(override_behaviour b) noexcept {
    return enum_images::image(override_behaviour_images, b);
}
[[nodiscard]] constexpr std::string_view image(registered_tools t) noexcept {
    return enum_images::image(registered_tools_images, t);
}
[[nodiscard]] inline kit_types to_kit_types(std::string_view text) {
    return enum_images::read<kit_types>(kit_types_images, text);
}
[[nodiscard]] inline kit_elem_class to_kit_elem_class(std::string_view text) {
    return enum_images::read<kit_elem_class>(kit_elem_class_images, text);
}
[[nodiscard]] inline override_behaviour to_override_behaviour(std::string_view text) {
    return enum_images::read<override_behaviour>(override_behaviour_images, text);
}

// ---- elements and their key ----------------------------------------------------------------

// One element of a catalog (the defaults of new_catalog_element).
struct catalog_element {
    vstring kit_name;
    vstring arch_name;  // an architecture's image, or NO_ARCHITECTURE_RELATED
    kit_elem_class elem_class = kit_elem_class::NONE;
    vstring name;           // a file or directory name, possibly with directories
    vstring rel_formalism;  // a formalism's name, or ANY_FORMALISM
    version_descriptor version = version_number_management::empty_version;
    override_behaviour behaviour = override_behaviour::B_NONE;

    friend bool operator==(const catalog_element&, const catalog_element&) = default;
};

// The key of an element: two elements with equal keys are the same element
// of a catalog.
struct estampille_ce {
    vstring kit_name;
    vstring arch_name;
    vstring name;
    vstring rel_formalism;

    friend bool operator==(const estampille_ce&, const estampille_ce&) = default;
};

// (no check) Key order: the kit names, then the architectures, then the
// element names, then the related formalisms, each with the bounded
// string's order; the first field that differs settles it, equal keys are
// not less.
[[nodiscard]] bool operator<(const estampille_ce& a, const estampille_ce& b) noexcept;

// (no check)
[[nodiscard]] estampille_ce get_ce_stamp(const catalog_element& e);

struct glst_catalog_element_names {
    static constexpr char stamp_not_found[] =
        "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_"
            "ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.INTERNAL_GLISTES.FONCTION_NON_"
            "IMPLEMENTEE_ERROR";
        static constexpr char deja_dans_cache[] =
            "KIT_CATALOG_MANAGEMENT.GLST_CATALOG_ELEMENT.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_"
            "DANS_CACHE";
    };
    static estampille_ce estampille(const catalog_element& e) { return get_ce_stamp(e); }
};
using glst_catalog_element =
    glistes_ordonnees<catalog_element, estampille_ce, glst_catalog_element_names>;

// A catalog: its type and its elements in ascending key order (positions
// from 1).  A value whose copies share the elements; its owner frees them
// with destroy_catalog.
struct catalog {
    kit_types type = kit_types::ZT_CATALOG;
    glst_catalog_element::liste_o elements{};
};

// ---- the unit ------------------------------------------------------------------------------

// Takes a slot of the text-file reader that splits catalog lines at TABs.
// Already operational: "INIT_KIT_CATALOG_MANAGEMENT: Unit already
// initialized" under INTERNAL_ERROR and KIT_CATALOG_ERROR.
void init_kit_catalog_management();
// Not operational again; the reader's slot given back.
void term_kit_catalog_management();

// ---- elements -------------------------------------------------------------------------------

// The defaults (empty texts, NONE, 0.0.0, B_NONE).
void new_catalog_element(catalog_element& e);
void destroy_catalog_element(catalog_element& e);

[[nodiscard]] vstring get_ce_kit_name(const catalog_element& e);
[[nodiscard]] vstring get_ce_arch_name(const catalog_element& e);
[[nodiscard]] kit_elem_class get_ce_class(const catalog_element& e);
[[nodiscard]] vstring get_ce_name(const catalog_element& e);
[[nodiscard]] vstring get_ce_rel_formalism(const catalog_element& e);
[[nodiscard]] version_descriptor get_ce_version(const catalog_element& e);
[[nodiscard]] override_behaviour get_ce_behavior(const catalog_element& e);

// The text setters refuse a value that no catalog file can hold back
// (empty, or holding a TAB, a CR or a LF): the line "<SETTER> : <field>
// cannot be empty nor hold a TAB, a CR or a LF" under INTERNAL_ERROR and
// KIT_CATALOG_ERROR, the element unchanged.  The kit name is stored in
// capitals, the other values unchanged.
void set_ce_kit_name(catalog_element& e, const vstring& kit_name);
void set_ce_arch_name(catalog_element& e, const vstring& arch_name);
void set_ce_class(catalog_element& e, kit_elem_class c);
void set_ce_name(catalog_element& e, const vstring& name);
void set_ce_rel_formalism(catalog_element& e, const vstring& formalism);
void set_ce_version(catalog_element& e, const version_descriptor& v);
void set_ce_behavior(catalog_element& e, override_behaviour b);

// (no check) The element name without its directories, ".", the
// architecture in lower case, ".", the related formalism in lower case:
// bin/tool for PC_LINUX and OBU-Net gives tool.pc_linux.obu-net.
[[nodiscard]] vstring get_importation_name(const catalog_element& e);

// (no check) The kit reference "K (PC_LINUX)": the kit name, " (", the
// architecture, ")".
[[nodiscard]] vstring make_kit_name_and_arch_reference(const vstring& kit_name,
                                                       const vstring& arch_name);
// (no check) Back from a reference: the kit name is what precedes the first
// blank, the architecture what lies between the " (" that follows it and
// the final ")".  A reference without a blank, beginning with one, or
// without " (" after the kit name and ")" at its end: "EXTRACT_KIT_NAME_
// AND_ARCH : malformed kit reference <r>" under INTERNAL_ERROR and
// KIT_CATALOG_ERROR, the out values unchanged.
void extract_kit_name_and_arch(const vstring& reference, vstring& kit_name, vstring& arch_name);

// (no check) The registered tool's kit name (its image) and formalism;
// NO_SELECTED_REG_TOOL: "GET_REG_TOOLKIT_NAME : no registered tool
// selected" (resp. GET_REG_TOOLKIT_FORM) and KIT_CATALOG_ERROR.
[[nodiscard]] vstring get_reg_toolkit_name(registered_tools t);
[[nodiscard]] vstring get_reg_toolkit_form(registered_tools t);

// ---- catalogs -------------------------------------------------------------------------------

// The type and an empty list (what c held is not freed).
void new_catalog(catalog& c, kit_types type);
// Frees every element; the list becomes empty.
void destroy_catalog(catalog& c);
[[nodiscard]] kit_types get_catalog_type(const catalog& c);
[[nodiscard]] std::int32_t get_catalog_size(const catalog& c);

// Inserts a copy of the element at its place in key order, after the traces
// "--> ADD_NEW_CE_IN_CATALOG (CAT, CE)", "    CE :" with the element's
// display line, "    CAT :" and the catalog's display; then "<--
// ADD_NEW_CE_IN_CATALOG".  An element of the kit ZT_INSTALLER is not added
// to a ZT_CATALOG catalog (nothing raised).  An element of the same key
// already there: "ADD_NEW_CE_IN_CATALOG: identical entries found" under
// INTERNAL_ERROR and CATALOG_ELEMENT_EXIST_ERROR, the catalog unchanged.
void add_new_ce_in_catalog(catalog& c, const catalog_element& e);
// A new catalog of A's type holding B's elements and all of A's, in key
// order; A and B unchanged (their cursors included).  A key in both: "MERGE_
// CATALOGS: identical entries found" under INTERNAL_ERROR and
// CATALOG_ELEMENT_EXIST_ERROR, nothing built.
[[nodiscard]] catalog merge_catalogs(const catalog& a, const catalog& b);
// Removes the element of that key (nothing when absent), unless the catalog
// is a ZT_CATALOG and the kit ZT_INSTALLER; traced "--> SUPRESS_CE_BY_
// CHARACTERISTICS (CAT, kit, arch, name, formalism)" ... "<-- ...".
void supress_ce_by_characteristics(catalog& c, const vstring& kit_name, const vstring& arch_name,
                                   const vstring& name, const vstring& rel_formalism);
// Not provided: types_predefinis::NOT_IMPLEMENTED, always.
void supress_ce_by_name(catalog& c, const vstring& name);
void supress_ce_by_arch(catalog& c, const vstring& arch_name);
void supress_ce_by_rel_formalism(catalog& c, const vstring& rel_formalism);

// (no check) An element of the element's key is in the catalog.
[[nodiscard]] bool is_ce_in_catalog(const catalog& c, const catalog_element& e);
// False for ZT_INSTALLER in a ZT_CATALOG catalog; else whether some
// element's kit name equals the given one exactly.
[[nodiscard]] bool is_kit_in_catalog(const vstring& kit_name, const catalog& c);
// The element at that position (the list's nieme_element: at or past the
// size, the last; an empty catalog raises the list's ILLEGAL_USE_OF_LISTE_
// ERROR, a position below 1 predefined::CONSTRAINT_ERROR).
[[nodiscard]] catalog_element get_catalog_element_by_pos(const catalog& c, std::int32_t position);
// The element of that key; absent: the list's STAMP_NOT_FOUND.
[[nodiscard]] catalog_element get_catalog_element_by_name(const catalog& c, const vstring& name,
                                                          const vstring& kit_name,
                                                          const vstring& arch_name,
                                                          const vstring& rel_formalism);

// (no check) The kit references of the catalog, each once, in the catalog's
// order: an element's reference (kit and architecture) unless it is already
// listed, its architecture is NO_ARCHITECTURE_RELATED, or without_own_kit
// is set and its kit is ZENTORIA; a formalism description
// ("zt_formalism_description") gives the kit name with the text of
// catalogue message 289 in the parentheses.  A new list the caller frees.
[[nodiscard]] glst_chaine_variables::internal_glst_chv::liste get_kit_list_from_catalog(
    const catalog& c, bool without_own_kit);

// Traces under U_KIT_CATALOG_MANAGEMENT, written only when it is enabled:
// the element's seven fields separated by TAB (kit, architecture, class,
// name, formalism, version, behaviour); for a catalog one such line per
// element preceded by TAB, "->", TAB, and "vide!!!" in place of the
// elements of an empty catalog.
void display_catalog_element(const catalog_element& e);
void display_catalog(const catalog& c);
// The display line of an element (no check).
[[nodiscard]] std::string display_line(const catalog_element& e);

// ---- dialogues ------------------------------------------------------------------------------
// Through the display's questions (catalogue messages; in the editor's
// dialogue windows, or on standard input standalone).

struct kit_type_answer {
    bool cancelled = false;
    kit_types type = kit_types::ZT_CATALOG;  // the chosen type; ZT_CATALOG when cancelled
};
// (no check) The choice among catalogue messages 112, 113, 114, 360, 115,
// 309 and 365 (PLATFORM_KIT to INSTALER_KIT), question 111, buttons 116 and
// 117, named 118.
[[nodiscard]] kit_type_answer get_a_kit_type();

// (no check) The list of the architectures SUN/SUNOS, PC/LINUX, MAC/DARWIN
// and ULTRA/SOLARIS, preceded by catalogue message 287 with the
// no-architecture choice (which gives NO_ARCHITECTURE_RELATED); buttons 139
// and 117, named 140.  The chosen architecture's image; a cancel raises
// KIT_GET_CATALOG_ELEMENT_CANCELLED.
void select_architecture(std::string_view question, bool with_no_architecture, vstring& arch_name);

// The interactive definition of an element.  Each value given (a class other
// than NONE, a non-empty text, a behaviour other than B_NONE, a version
// other than 0.0.0; the kit name is the one e already holds) is kept and
// its question skipped; every dialogue is named by the title.  A
// FORMALISM_DESCRIPTION defines a formalism (formalism_management.
// get_a_formalism, the given version as default), stores it in the file
// "zt_formalism_description" of the working directory and makes the
// element of it (kit name: the formalism's name, in capitals; related
// formalism: its name; NO_ARCHITECTURE_RELATED; its version; B_REPLACE);
// the other classes ask in turn for the kit name (203; any
// case of ZENTORIA refused with 127, an empty name with 128), the element
// name (129 and a language for the question-tree files, else 131), the
// related formalism (132, default ANY_FORMALISM), the architecture (133),
// the version (134) and the behaviour (135).  An answer that no catalog
// file could hold (empty, or holding a TAB) is asked again.  A cancel
// anywhere raises KIT_GET_CATALOG_ELEMENT_CANCELLED, e then unchanged.
void get_catalog_element(catalog_element& e, kit_elem_class c, const vstring& arch_name,
                         const vstring& rel_formalism, const vstring& name, override_behaviour b,
                         const version_descriptor& v, std::string_view title,
                         bool with_no_architecture);

// ---- the catalog file ---------------------------------------------------------------------

// Reads the catalog file at the path (the environment's "ZT_catalog" for
// the empty file link).  Failures, after which no catalog is returned and
// no slot of the reader stays taken:
//  - no file of that name: for a path given, "ACQUIRE_CATALOG: file "<path>"
//    not found (catalog)" under INTERNAL_ERROR and error message 345 shown
//    to the user; for the default file nothing; then KIT_CATALOG_ERROR;
//  - a version in line 1 lower than current_zentoria_version.quodrel_
//    minimal_version: "ACQUIRE_CATALOG : this kit was build with a too old
//    version of quodrel." and KIT_VERSIONNING_PROBLEM;
//  - anything else (not initialised, a type, class or behaviour that is no
//    literal's image, a missing field, a version without a number, a line
//    too long): "ACQUIRE_CATALOG: read error" and KIT_CATALOG_ERROR, after
//    "ACQUIRE_CATALOG : line <n>: an element name holds a "/", which the
//    file cannot hold" or "ACQUIRE_CATALOG : line <n>: it cannot be written
//    back" (over 350 characters once written) for those two.
// Elements are inserted in key order with no duplicate check.
[[nodiscard]] catalog acquire_catalog(const services_fichiers::file_link& path);

// Writes the catalog to the path (the environment's "ZT_catalog" for the
// empty file link, replaced under the administration lock) with the version
// in line 1: the file is written beside its name and renamed over it, so
// that it holds the old catalog or the new one whatever happens.  An element
// with a field the file cannot hold back (empty, holding a TAB, a CR or a
// LF, a negative version number): "SAVE_CATALOG : an element has a field
// that cannot be read back: <display line>" before anything is written;
// likewise two elements whose keys become one once their names lose their
// directories: "SAVE_CATALOG : two elements would have one key in the file:
// <display line> and <display line>".  A kit's catalog (a path given) has
// no common lock: the new files that writers killed before their rename
// left beside it are removed first, never a living writer's.
// Any failure: "SAVE_CATALOG: conversion error" under INTERNAL_ERROR and
// KIT_CATALOG_ERROR, the file as it was.
void save_catalog(const catalog& c, const version_descriptor& v,
                  const services_fichiers::file_link& path);

// The element's line (no line end): the seven fields separated by TAB, the
// element name without its directories.  Over 350 characters:
// zt_strings::VSTRING_TOO_LONG.
[[nodiscard]] vstring ce_to_vstring(const catalog_element& e);

// Test only: not operational, the reader's slot given back.
void reset_for_tests() noexcept;

}  // namespace kit_catalog_management
