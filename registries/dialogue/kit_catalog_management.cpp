/*
 * Holds catalogs of kit elements as lists kept in key order (kit, architecture, name, related
 * formalism), and builds, searches, merges, traces, loads and saves them. An element is filled by
 * the checked setters or by the dialogues, then goes into a catalog under its key. On disk a
 * catalog is a version line, a type line and one line of seven fields for each element; names lose
 * their directories there, so loading and saving both check that what is written can be read back.
 * The unit has to be initialised first: a flag guards most entry points, and one reader slot,
 * opened at initialisation and closed at termination, splits the lines being loaded. In the
 * dialogues a cancelled question travels as an exception, so a half-answered element never reaches
 * the caller.
 */
#include "registries/dialogue/kit_catalog_management.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/current_zentoria_version.hpp"
#include "context/donnees_environnement.hpp"
#include "environment/current_display.hpp"
#include "environment/interface_environnement_prompts.hpp"
#include "registries/dialogue/formalism_management_dialogue.hpp"
#include "registries/formalism_management.hpp"
#include "registries/verrou_administration.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace kit_catalog_management {

namespace {

namespace fic = utilitaires_pour_fichiers_texte;
namespace vnm = version_number_management;
using chv = glst_chaine_variables::internal_glst_chv;
using lst = glst_catalog_element;
using msg = framework_err_msg::internal_msg_erreur;
using utilitaires_traces::categorie_de_traces;
using zt_strings::joined;
using zt_strings::view;

// ---- state ------------------------------------------------------------------------

bool operational = false;
// The reader's slot that splits catalog lines at TABs (no file).
std::int32_t special_line_split = 0;

void check() {
    if (!operational) throw KIT_CATALOG_MANAGEMENT_NOT_INITIALIZED();
}

// ---- traces -------------------------------------------------------------------------

bool tracing() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_KIT_CATALOG_MANAGEMENT);
}
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_KIT_CATALOG_MANAGEMENT, text);
}
void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}
// Ends by throwing, and is marked so: callers use it as the last statement of a branch or of a
// catch block, with no return after it.
[[noreturn]] void catalog_error(std::string_view text) {
    trace_error(text);
    throw KIT_CATALOG_ERROR();
}

// ---- fields ---------------------------------------------------------------------------

// A text a catalog line can hold and give back: not empty (the reader takes
// a run of TABs as one separator), no TAB, no line end.
bool storable(std::string_view text) noexcept {
    return !text.empty() && text.find_first_of("\t\r\n") == std::string_view::npos;
}

// The value is tested before it is assigned, so a refused text leaves the field as it was. The
// setter's name and the field's description serve the trace alone.
void set_text(vstring& field, const vstring& value, std::string_view setter,
              std::string_view what) {
    check();
    if (!storable(view(value)))
        catalog_error(joined({setter, " : ", what, " cannot be empty nor hold a TAB, a CR or a LF"}));
    field = value;
}

// The name without its directories: everything up to its last "/" dropped.
std::string_view without_directories(const vstring& name) noexcept {
    // "/usr/bin/tool" has its last "/" at index 8 and gives "tool"; a name with no "/" comes back
    // whole. A name ending with "/" gives an empty text, which reads_back then refuses. The result
    // points into the argument and must not outlive it.
    const std::string_view text = view(name);
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// The seven fields of the element's line.
struct line_fields {
    std::string_view kit, arch, elem_class, name, formalism;
    std::string version;
    std::string_view behaviour;
};
// whole_name keeps the directories for traces; false gives the form the file holds. The texts
// taken from e are views into it, so the result must not outlive the element; the version is
// converted on the spot and therefore held as a string of its own.
line_fields fields_of(const catalog_element& e, bool whole_name) {
    return {view(e.kit_name),
            view(e.arch_name),
            image(e.elem_class),
            whole_name ? view(e.name) : without_directories(e.name),
            view(e.rel_formalism),
            vnm::version_descriptor_to_string(e.version),
            image(e.behaviour)};
}
std::string joined_fields(const line_fields& f, char separator) {
    const std::string_view s(&separator, 1);
    return joined({f.kit, s, f.arch, s, f.elem_class, s, f.name, s, f.formalism, s, f.version, s,
                   f.behaviour});
}

// Whether the file's line of the element reads back as the element (but
// for the directories of its name).
bool reads_back(const catalog_element& e) {
    // The version is left out of the loop because it is a converted number, not a free text; its
    // three parts are tested for sign instead.
    const line_fields f = fields_of(e, false);
    for (const std::string_view text : {f.kit, f.arch, f.elem_class, f.name, f.formalism,
                                        f.behaviour})
        if (!storable(text)) return false;
    return e.version.d1 >= 0 && e.version.d2 >= 0 && e.version.d3 >= 0;
}

bool is(const vstring& text, std::string_view word) noexcept {
    return view(text) == word;
}

// ---- lists ------------------------------------------------------------------------------

// Elements that are freed when they go, unless released.
struct owned_elements {
    // Copying is forbidden because two owners would free the same list. Once release has handed
    // the list over, the member is empty and the destructor has nothing left to free.
    lst::liste_o l{};
    owned_elements() = default;
    owned_elements(const owned_elements&) = delete;
    owned_elements& operator=(const owned_elements&) = delete;
    ~owned_elements() { lst::erase_lst(l); }
    lst::liste_o release() noexcept {
        const lst::liste_o r = l;
        l = lst::empty_olist;
        return r;
    }
};

// The installer kit is kept out of a ZT_CATALOG without an error: adding or removing one of its
// elements there does nothing, and is_kit_in_catalog answers false for it. Catalogs of other types
// treat it like the rest.
bool installer_in_environment_catalog(const catalog& c, const vstring& kit_name) {
    return c.type == kit_types::ZT_CATALOG && is(kit_name, instal_kit_name);
}

// ---- the file -----------------------------------------------------------------------------

services_fichiers::file_link default_catalog_file() {
    return services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::FRAMEWORK_GLOBAL_ADMIN,
                                        "ZT_catalog");
}

vnm::version_descriptor version_of(const vstring& text) {
    return vnm::string_to_version_descriptor(text);
}

// The catalog of the file's text, read whole and cut at its line ends (the
// text reader would drop a form feed that begins a line).  What the writer
// could not write back the same is refused: an element name holding a "/"
// (the writer drops the directories of a name) and a line longer than 350
// characters once written.  Its failures go to the caller, the elements
// read so far freed.
catalog read_catalog(const std::string& text) {
    // The lines are views into text, which must stay alive and unchanged until the loop is over.
    const std::vector<std::string_view> lines = fic::split_lines(text);
    // The version line and the type line are both required; a catalog with no element still has
    // these two.
    if (lines.size() < 2) throw KIT_CATALOG_ERROR();
    // The version is judged before the rest is interpreted, so that an old file is reported as too
    // old and not as malformed. acquire_catalog lets this exception through unchanged, where other
    // failures become KIT_CATALOG_ERROR.
    if (version_of(zt_strings::to_vstring(lines[0])) <
        current_zentoria_version::quodrel_minimal_version()) {
        trace_error("ACQUIRE_CATALOG : this kit was build with a too old version of quodrel.");
        throw KIT_VERSIONNING_PROBLEM();
    }
    catalog result;
    result.type = to_kit_types(lines[1]);
    // The list stays in this owner while lines are read, so a throw from a setter, a conversion or
    // a check below frees what was already added.
    owned_elements elements;
    for (std::size_t n = 2; n < lines.size(); ++n) {
        // Fields are numbered from 1, in the order joined_fields writes them; a change of order
        // has to be made in both places.
        const auto word = [&](std::int32_t k) {
            return fic::cherche_nieme_mot_s(special_line_split, lines[n], k);
        };
        // The texts go through the setters, which refuse an empty field, as a line with too few
        // words would give, and put the kit name in upper case.
        catalog_element e;
        set_ce_kit_name(e, word(1));
        set_ce_arch_name(e, word(2));
        e.elem_class = to_kit_elem_class(view(word(3)));
        set_ce_name(e, word(4));
        set_ce_rel_formalism(e, word(5));
        e.version = version_of(word(6));
        e.behaviour = to_override_behaviour(view(word(7)));
        if (view(e.name).find('/') != std::string_view::npos) {
            trace_error(joined({"ACQUIRE_CATALOG : line ", std::to_string(n + 1),
                                ": an element name holds a \"/\", which the file cannot hold"}));
            throw KIT_CATALOG_ERROR();
        }
        // ce_to_vstring puts a whole line into one vstring, so the sum of the fields and their six
        // separators has to fit there, even when each field fits on its own.
        if (!reads_back(e) || joined_fields(fields_of(e, false), vfield_separator).size() >
                                  static_cast<std::size_t>(zt_strings::vstring_size)) {
            trace_error(joined({"ACQUIRE_CATALOG : line ", std::to_string(n + 1),
                                ": it cannot be written back"}));
            throw KIT_CATALOG_ERROR();
        }
        // The insertion follows the key and not the line's place in the file; merge_catalogs and
        // the append shortcut of add_new_ce_in_catalog rely on that order.
        elements.l = lst::ajouter_ordonne(e, elements.l);
    }
    result.elements = elements.release();
    return result;
}

// The element lines of the file, in the order of the keys the file gives
// them (their names without directories), so that the file read back and
// saved again is the same file.  Two elements whose keys become one there
// are refused: the file would hold one key twice.
std::string element_lines(const catalog& c) {
    // element points into the catalog's own list, which must not change while these lines exist.
    // It gives access to the full name, for the comparison of complete keys and for the messages.
    struct file_line {
        estampille_ce key;
        std::string text;
        const catalog_element* element;
    };
    std::vector<file_line> lines;
    // Becomes true once a name has lost a prefix: "/usr/bin/tool" has 13 characters and "tool" 4.
    // While it is false the file's keys are the catalog's keys, already in order, and the sort and
    // the search for clashes can be skipped.
    bool directories = false;
    for (lst::liste_o l = lst::premier_element(c.elements); !lst::el_courant_est_vide(l);
         l = lst::suivant(l)) {
        const catalog_element& e = *lst::ptr_contenu(l);
        if (!reads_back(e)) {
            trace_error(joined({"SAVE_CATALOG : an element has a field that cannot be read back: ",
                                display_line(e)}));
            throw KIT_CATALOG_ERROR();
        }
        const std::string_view name = without_directories(e.name);
        directories = directories || name.size() != static_cast<std::size_t>(e.name.length);
        // The key carries the shortened name, the one the reader will find, while the text comes
        // from ce_to_vstring, which shortens the name the same way.
        lines.push_back({{e.kit_name, e.arch_name, zt_strings::to_vstring(name), e.rel_formalism},
                         zt_strings::to_string(ce_to_vstring(e)),
                         &e});
    }
    if (directories) {
        // Dropping directories can change the order: "/a/z" comes before "/b/c", but "z" comes
        // after "c".
        std::stable_sort(lines.begin(), lines.end(),
                         [](const file_line& a, const file_line& b) { return a.key < b.key; });
        // After the sort equal keys are neighbours, so comparing each line with the one before is
        // enough. For the same kit, architecture and formalism, "/a/x" and "/b/x" both become "x"
        // while their full keys differ: the save is refused.
        for (std::size_t k = 1; k < lines.size(); ++k)
            if (lines[k].key == lines[k - 1].key &&
                !(get_ce_stamp(*lines[k].element) == get_ce_stamp(*lines[k - 1].element))) {
                trace_error(joined({"SAVE_CATALOG : two elements would have one key in the file: ",
                                    display_line(*lines[k - 1].element), " and ",
                                    display_line(*lines[k].element)}));
                throw KIT_CATALOG_ERROR();
            }
    }
    std::string text;
    for (const file_line& l : lines) text.append(l.text).append("\n");
    return text;
}

// ---- dialogues ------------------------------------------------------------------------------

[[noreturn]] void cancelled() {
    // One exception stands for a cancel at whatever depth a question is asked. get_a_kit_type
    // turns it into an answer; get_catalog_element and select_architecture let it go to their
    // caller.
    throw KIT_GET_CATALOG_ELEMENT_CANCELLED();
}

std::string text_of(framework_err_msg::message_number n) {
    return msg::get_message(n);
}

// The choice among the catalogue messages; its number from 1, a cancel
// raising.
std::int32_t choose(framework_err_msg::message_number question,
                    std::initializer_list<framework_err_msg::message_number> choices,
                    std::string_view title) {
    // The entries are views of the strings in texts, so both arrays have to live until the
    // selection returns. Entries past the last choice stay empty. The caller must give no more
    // than nb_entries_one_in_many choices, as the loop does not count against that bound.
    std::array<std::string, current_display::nb_entries_one_in_many> texts;
    std::array<std::string_view, current_display::nb_entries_one_in_many> entries{};
    std::size_t i = 0;
    for (const framework_err_msg::message_number n : choices) {
        texts[i] = text_of(n);
        entries[i] = texts[i];
        ++i;
    }
    const std::int32_t n = current_display::select_one_in_many(
        text_of(question), entries, text_of(framework_err_msg::zt_select_button),
        text_of(framework_err_msg::zt_cancel_button), title);
    // Zero is the cancel, which is why real choices are numbered from 1 and callers can convert n
    // directly to an enumeration whose value 0 is not offered.
    if (n == 0) cancelled();
    return n;
}

// A line the catalog can hold, asked until one comes; a cancel raises.
vstring ask_line(framework_err_msg::message_number question, std::string_view default_text,
                 std::string_view title) {
    for (;;) {
        vstring line;
        if (!current_display::get_a_line(text_of(question), line, default_text, title))
            cancelled();
        // A refused line, empty or holding a TAB or a line end, brings the same question back with
        // no message.
        if (storable(view(line))) return line;
    }
}

vstring ask_kit_name(std::string_view title) {
    for (;;) {
        vstring line;
        if (!current_display::get_a_line(text_of(framework_err_msg::zt_quodrel_get_kit_name), line,
                                         "", title))
            cancelled();
        // The case is ignored because set_ce_kit_name later stores the name in upper case: a
        // reserved name typed in lower case would otherwise become the reserved one after this
        // test.
        if (zt_strings::same_ignoring_case(view(line), zt_kit_name)) {
            current_display::put_error(
                msg::get_message(framework_err_msg::zt_quodrel_reserved_zt_kit_name, zt_kit_name),
                true, false);
        } else if (line.length == 0) {
            current_display::put_error(text_of(framework_err_msg::zt_quodrel_pb_empty_kit_name),
                                       true, false);
        } else if (storable(view(line))) {
            // A name that is not empty but holds a TAB or a line end fails this last test and is
            // asked again without a message.
            return line;
        }
    }
}

// The element name: for the question-tree files the name without its
// language's extension, then the language.
vstring ask_element_name(kit_elem_class c, std::string_view title) {
    if (c != kit_elem_class::SERV_REF_FILE && c != kit_elem_class::SERV_SERV_FILE)
        return ask_line(framework_err_msg::zt_quodrel_get_full_path_file, "", title);
    const vstring base = ask_line(framework_err_msg::zt_quodrel_file_name_minus_lang_ext, "", title);
    // The selection counts from 1 and the enumeration from 0: the second label gives the value 1.
    // The four labels must therefore stay in the order of types_predefinis::languages.
    const std::int32_t n = current_display::select_one_in_many(
        "Please select a language", {"French", "Spanish", "English", "German"}, "SELECT", "CANCEL",
        text_of(framework_err_msg::zt_quodrel_menu_dsc_lang));
    if (n == 0) cancelled();
    return (base & import_nam_ext_separator) &
           types_predefinis::image(static_cast<types_predefinis::languages>(n - 1));
}

// The element of a formalism description: the formalism defined and stored
// in the working directory's "zt_formalism_description".
void describe_formalism(catalog_element& e, const version_descriptor& v) {
    // get_a_formalism returns true when the administrator cancelled, so this path leaves before a
    // file is written or e is touched.
    formalism_management::formalism f;
    if (formalism_management::get_a_formalism(v, f)) cancelled();
    // The description is written to disk here, before the element is filled in, so the file named
    // by the element exists when the caller receives it.
    formalism_management::store_one_form_dsc_on_disk(
        f, services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::DEFAULT,
                                        formalism_description_name));
    // The formalism's identifier serves as kit name and as related formalism. The first is put in
    // upper case by its setter, the second keeps its case.
    set_ce_kit_name(e, f.id);
    set_ce_rel_formalism(e, f.id);
    set_ce_arch_name(e, zt_strings::to_vstring(kw_all_arch));
    set_ce_name(e, zt_strings::to_vstring(formalism_description_name));
    e.elem_class = kit_elem_class::FORMALISM_DESCRIPTION;
    e.version = f.version;
    e.behaviour = override_behaviour::B_REPLACE;
}

}  // namespace

// ---- key ----------------------------------------------------------------------------------

bool operator<(const estampille_ce& a, const estampille_ce& b) noexcept {
    // The first field that differs decides, and equal keys give false, as the ordered lists and
    // the sort require. Class, version and behaviour take no part, so two elements differing in
    // these alone have the same key. Changing the order of the tests changes the order of the
    // saved lines too.
    if (!(a.kit_name == b.kit_name)) return a.kit_name < b.kit_name;
    if (!(a.arch_name == b.arch_name)) return a.arch_name < b.arch_name;
    if (!(a.name == b.name)) return a.name < b.name;
    if (!(a.rel_formalism == b.rel_formalism)) return a.rel_formalism < b.rel_formalism;
    return false;
}

estampille_ce get_ce_stamp(const catalog_element& e) {
    return {e.kit_name, e.arch_name, e.name, e.rel_formalism};
}

// ---- the unit -----------------------------------------------------------------------------

void init_kit_catalog_management() {
    if (operational) catalog_error("INIT_KIT_CATALOG_MANAGEMENT: Unit already initialized");
    // The slot is opened on the empty link because it reads no file: read_catalog hands it one
    // line at a time and uses it for its separator alone.
    special_line_split = fic::ouvrir_fichier(services_fichiers::empty_file_link, true);
    fic::indique_separateur(special_line_split, vfield_separator);
    // Set last, so a failure while the slot is opened or configured leaves the unit not
    // initialised.
    operational = true;
}

void term_kit_catalog_management() {
    check();
    // Cleared before the slot is closed: if closing fails, the unit already counts as terminated
    // and can be initialised again.
    operational = false;
    fic::ferme_fichier(special_line_split);
    special_line_split = 0;
}

void reset_for_tests() noexcept {
    if (!operational) return;
    operational = false;
    // The function is noexcept, so an error of the library while closing is swallowed here; the
    // slot number and the flag are reset all the same.
    try {
        fic::ferme_fichier(special_line_split);
    } catch (const zt_error::error&) {
    }
    special_line_split = 0;
}

// ---- elements -------------------------------------------------------------------------------

void new_catalog_element(catalog_element& e) {
    check();
    e = catalog_element{};
}
void destroy_catalog_element(catalog_element& e) {
    new_catalog_element(e);
}

vstring get_ce_kit_name(const catalog_element& e) {
    check();
    return e.kit_name;
}
vstring get_ce_arch_name(const catalog_element& e) {
    check();
    return e.arch_name;
}
kit_elem_class get_ce_class(const catalog_element& e) {
    check();
    return e.elem_class;
}
vstring get_ce_name(const catalog_element& e) {
    check();
    return e.name;
}
vstring get_ce_rel_formalism(const catalog_element& e) {
    check();
    return e.rel_formalism;
}
version_descriptor get_ce_version(const catalog_element& e) {
    check();
    return e.version;
}
override_behaviour get_ce_behavior(const catalog_element& e) {
    check();
    return e.behaviour;
}

void set_ce_kit_name(catalog_element& e, const vstring& kit_name) {
    // Searches and removals build their key from the kit name exactly as it is given, so callers
    // have to pass it in upper case to match what is stored here.
    set_text(e.kit_name, zt_strings::upper(kit_name), "SET_CE_KIT_NAME", "a kit name");
}
void set_ce_arch_name(catalog_element& e, const vstring& arch_name) {
    set_text(e.arch_name, arch_name, "SET_CE_ARCH_NAME", "an architecture name");
}
void set_ce_class(catalog_element& e, kit_elem_class c) {
    check();
    e.elem_class = c;
}
void set_ce_name(catalog_element& e, const vstring& name) {
    set_text(e.name, name, "SET_CE_NAME", "an element name");
}
void set_ce_rel_formalism(catalog_element& e, const vstring& formalism) {
    set_text(e.rel_formalism, formalism, "SET_CE_REL_FORMALISM", "a related formalism");
}
void set_ce_version(catalog_element& e, const version_descriptor& v) {
    check();
    e.version = v;
}
void set_ce_behavior(catalog_element& e, override_behaviour b) {
    check();
    e.behaviour = b;
}

vstring get_importation_name(const catalog_element& e) {
    // For the name "/opt/Tool", the architecture PC_LINUX and the formalism "My-Net" the parts are
    // "Tool", "pc_linux" and "my-net", joined by import_nam_ext_separator. The name keeps its
    // case; the other two are lowered.
    return zt_strings::to_vstring(without_directories(e.name)) & import_nam_ext_separator &
           zt_strings::lower(e.arch_name) & import_nam_ext_separator &
           zt_strings::lower(e.rel_formalism);
}

vstring make_kit_name_and_arch_reference(const vstring& kit_name, const vstring& arch_name) {
    // "FOO" and "PC_LINUX" give "FOO (PC_LINUX)", the form extract_kit_name_and_arch takes apart
    // again.
    return ((kit_name & " (") & arch_name) & ')';
}

void extract_kit_name_and_arch(const vstring& reference, vstring& kit_name, vstring& arch_name) {
    const std::string_view text = view(reference);
    // The first blank must be the one before "(", so a kit name that itself holds a blank is
    // refused. The length is tested before the character after the blank is looked at. Both
    // results are assigned after these tests, and stay unchanged on a refusal.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank == 0 || text.size() < blank + 3 ||
        text[blank + 1] != '(' || text.back() != ')')
        catalog_error(joined({"EXTRACT_KIT_NAME_AND_ARCH : malformed kit reference ", text}));
    kit_name = zt_strings::to_vstring(text.substr(0, blank));
    // The 3 stands for the blank and the two parentheses: in "FOO (PC_LINUX)" the blank is at 3
    // and the size is 14, so 14 - 3 - 3 = 8 characters are taken from index 5. "FOO ()" passes the
    // tests and gives an empty architecture.
    arch_name = zt_strings::to_vstring(text.substr(blank + 2, text.size() - blank - 3));
}

vstring get_reg_toolkit_name(registered_tools t) {
    if (t == registered_tools::NO_SELECTED_REG_TOOL)
        catalog_error("GET_REG_TOOLKIT_NAME : no registered tool selected");
    return zt_strings::to_vstring(image(t));
}

vstring get_reg_toolkit_form(registered_tools t) {
    if (t == registered_tools::NO_SELECTED_REG_TOOL)
        catalog_error("GET_REG_TOOLKIT_FORM : no registered tool selected");
    return zt_strings::to_vstring(t == registered_tools::FAULT_TREE_ANALYSER
                                      ? second_registered_formalism
                                      : std::string_view("OBU-Net"));
}

// ---- catalogs -----------------------------------------------------------------------------

void new_catalog(catalog& c, kit_types type) {
    // Gives c an empty list without freeing the one it held: a catalog that is used again goes
    // through destroy_catalog first.
    check();
    c.type = type;
    c.elements = lst::empty_olist;
}

void destroy_catalog(catalog& c) {
    check();
    lst::erase_lst(c.elements);
}

kit_types get_catalog_type(const catalog& c) {
    check();
    return c.type;
}

std::int32_t get_catalog_size(const catalog& c) {
    check();
    return lst::taille_liste(c.elements);
}

// The key must be new to the catalog: a second element with the same key raises
// CATALOG_ELEMENT_EXIST_ERROR even when its class, version or behaviour differ, and the catalog is
// left unchanged.
void add_new_ce_in_catalog(catalog& c, const catalog_element& e) {
    check();
    if (tracing()) {
        trace("--> ADD_NEW_CE_IN_CATALOG (CAT, CE)");
        trace("    CE :");
        display_catalog_element(e);
        trace("    CAT :");
        display_catalog(c);
    }
    if (!installer_in_environment_catalog(c, e.kit_name)) {
        // An element after the last one (elements added in key order) can
        // hold no key of the catalog: it is appended without a search.
        const estampille_ce key = get_ce_stamp(e);
        if (lst::est_vide(c.elements) || lst::estampille_dernier_element(c.elements) < key) {
            c.elements = lst::ajouter_ordonne(e, c.elements);
        } else {
            if (lst::existe_estampille(c.elements, key)) {
                trace_error("ADD_NEW_CE_IN_CATALOG: identical entries found");
                throw CATALOG_ELEMENT_EXIST_ERROR();
            }
            c.elements = lst::ajouter_ordonne(e, c.elements);
        }
    }
    trace("<-- ADD_NEW_CE_IN_CATALOG");
}

// Both lists are in key order: one walk finds a key they share, and one
// more builds the result, B's elements and A's in key order (A's whole,
// whatever its cursor).
catalog merge_catalogs(const catalog& a, const catalog& b) {
    // The whole comparison comes before the result is built, so a clash throws with nothing to
    // free. It may stop when either list ends, since no shared key can remain.
    check();
    lst::liste_o pa = lst::premier_element(a.elements);
    lst::liste_o pb = lst::premier_element(b.elements);
    while (!lst::el_courant_est_vide(pa) && !lst::el_courant_est_vide(pb)) {
        const estampille_ce ka = get_ce_stamp(*lst::ptr_contenu(pa));
        const estampille_ce kb = get_ce_stamp(*lst::ptr_contenu(pb));
        // The list with the smaller key moves on. With keys 1, 4 in A and 2, 4 in B, A moves past
        // 1, B moves past 2, and the two 4s then meet and raise the error.
        if (ka < kb) {
            pa = lst::suivant(pa);
        } else if (kb < ka) {
            pb = lst::suivant(pb);
        } else {
            trace_error("MERGE_CATALOGS: identical entries found");
            throw CATALOG_ELEMENT_EXIST_ERROR();
        }
    }
    catalog c;
    // The result takes its type from A; the type of B is not compared with it.
    c.type = a.type;
    c.elements = lst::merge_ordonne(a.elements, b.elements);
    return c;
}

void supress_ce_by_characteristics(catalog& c, const vstring& kit_name, const vstring& arch_name,
                                   const vstring& name, const vstring& rel_formalism) {
    check();
    if (tracing())
        trace(joined({"--> SUPRESS_CE_BY_CHARACTERISTICS (CAT, ", view(kit_name), ", ",
                      view(arch_name), ", ", view(name), ", ", view(rel_formalism), ")"}));
    // The full key has to be given, the name with its directories if the element was added with
    // them.
    if (!installer_in_environment_catalog(c, kit_name))
        c.elements = lst::supprimer_estampille(c.elements,
                                               {kit_name, arch_name, name, rel_formalism});
    trace("<-- SUPRESS_CE_BY_CHARACTERISTICS");
}

void supress_ce_by_name(catalog&, const vstring&) {
    check();
    throw types_predefinis::NOT_IMPLEMENTED();
}
void supress_ce_by_arch(catalog&, const vstring&) {
    check();
    throw types_predefinis::NOT_IMPLEMENTED();
}
void supress_ce_by_rel_formalism(catalog&, const vstring&) {
    check();
    throw types_predefinis::NOT_IMPLEMENTED();
}

// Compares keys alone, so an element with another version or behaviour still counts as present. It
// does not call check and so answers even before the unit is initialised.
bool is_ce_in_catalog(const catalog& c, const catalog_element& e) {
    return lst::existe_estampille(c.elements, get_ce_stamp(e));
}

bool is_kit_in_catalog(const vstring& kit_name, const catalog& c) {
    check();
    // Comes before the walk, so the answer is false even if the list does hold an element of the
    // installer.
    if (installer_in_environment_catalog(c, kit_name)) return false;
    for (lst::liste_o l = lst::premier_element(c.elements); !lst::el_courant_est_vide(l);
         l = lst::suivant(l))
        if (lst::ptr_contenu(l)->kit_name == kit_name) return true;
    return false;
}

catalog_element get_catalog_element_by_pos(const catalog& c, std::int32_t position) {
    check();
    return lst::contenu(lst::nieme_element(c.elements, position));
}

catalog_element get_catalog_element_by_name(const catalog& c, const vstring& name,
                                            const vstring& kit_name, const vstring& arch_name,
                                            const vstring& rel_formalism) {
    check();
    // The parameters begin with the element's name, whereas the key has it in third place. All
    // four are vstrings, so a swapped pair would compile and simply search for another key.
    return lst::contenu_estampille(c.elements, {kit_name, arch_name, name, rel_formalism});
}

// Gives one reference, "KIT (ARCH)", for a kit and architecture however many elements share them,
// in the order in which the catalog first shows them. The list belongs to the caller, who has to
// free it.
chv::liste get_kit_list_from_catalog(const catalog& c, bool without_own_kit) {
    chv::liste result{};
    std::unordered_set<std::string> listed;
    const auto append = [&](const vstring& reference) {
        result = chv::ajouter_queue(reference, result);
        listed.insert(zt_strings::to_string(reference));
    };
    try {
        std::optional<std::string> description_word;
        for (lst::liste_o l = lst::premier_element(c.elements); !lst::el_courant_est_vide(l);
             l = lst::suivant(l)) {
            const catalog_element& e = *lst::ptr_contenu(l);
            const vstring reference = make_kit_name_and_arch_reference(e.kit_name, e.arch_name);
            if (listed.count(zt_strings::to_string(reference)) != 0) continue;
            // Tested before the architecture because describe_formalism gives such an element
            // kw_all_arch, which the next branch leaves out. The words of a message then stand
            // where the architecture would. without_own_kit plays no part in this branch.
            if (is(e.name, formalism_description_name)) {
                // The message is fetched at the first description met and kept for the following
                // ones; a catalog without any never asks for it.
                if (!description_word)
                    description_word = text_of(framework_err_msg::zt_word_form_dsc_only);
                append(make_kit_name_and_arch_reference(e.kit_name,
                                                        zt_strings::to_vstring(*description_word)));
            } else if (!is(e.arch_name, kw_all_arch) &&
                       !(without_own_kit && is(e.kit_name, zt_kit_name))) {
                append(reference);
            }
        }
    } catch (...) {
        // The list has no owner that frees it by itself, so the part already built is freed before
        // the exception goes on.
        chv::erase_lst(result);
        throw;
    }
    return result;
}

// Unlike ce_to_vstring it keeps the directories and puts TABs between the fields, so a message
// about two clashing elements shows what tells them apart.
std::string display_line(const catalog_element& e) {
    return joined_fields(fields_of(e, true), '\t');
}

void display_catalog_element(const catalog_element& e) {
    check();
    if (tracing()) trace(display_line(e));
}

void display_catalog(const catalog& c) {
    check();
    if (!tracing()) return;
    if (lst::est_vide(c.elements)) {
        trace("\t->\tvide!!!");
        return;
    }
    for (lst::liste_o l = lst::premier_element(c.elements); !lst::el_courant_est_vide(l);
         l = lst::suivant(l))
        trace(joined({"\t->\t", display_line(*lst::ptr_contenu(l))}));
}

// ---- dialogues ------------------------------------------------------------------------------

kit_type_answer get_a_kit_type() {
    using namespace framework_err_msg;
    // The choices have to follow the order of kit_types from its second literal on, since the
    // number is converted as it is: the third choice, a tool kit, gives the value 3. After a
    // cancel the first member is true and the type beside it means nothing.
    try {
        const std::int32_t n =
            choose(zt_quodrel_select_kit_type,
                   {zt_quodrel_a_platform_kit, zt_quodrel_a_form_kit, zt_quodrel_a_tool_kit,
                    zt_quodrel_a_reg_tool_kit, zt_quodrel_a_custom_kit,
                    zt_quodrel_install_upgrade_kit, zt_quodrel_install_kit},
                   text_of(zt_quodrel_ktype_sel_win_ttle));
        // PLATFORM_KIT is the second literal, the first choice.
        return {false, static_cast<kit_types>(n)};
    } catch (const KIT_GET_CATALOG_ELEMENT_CANCELLED&) {
        return {true, kit_types::ZT_CATALOG};
    }
}

void select_architecture(std::string_view question, bool with_no_architecture, vstring& arch_name) {
    using donnees_environnement::zt_available_architectures;
    trace(joined({"--> SELECT_ARCHITECTURE (", question, ", ", enum_images::image(with_no_architecture),
                  ", ARCH)"}));
    chv::liste choices{};
    // The destructor frees the list on every way out, the cancel's exception included. It holds a
    // reference because choices changes with each addition.
    struct freed {
        chv::liste& l;
        ~freed() { chv::erase_lst(l); }
    } free_choices{choices};
    const auto add_choice = [&](const std::string& text) {
        trace(joined({"ajout du choix ", text}));
        choices = chv::ajouter_queue(zt_strings::to_vstring(text), choices);
    };
    if (with_no_architecture) add_choice(text_of(framework_err_msg::zt_arch_not_dependent));
    // This order has to be that of the enumeration, for the choice's number is converted back to a
    // literal below.
    for (const zt_available_architectures a :
         {zt_available_architectures::SUN_SUNOS, zt_available_architectures::PC_LINUX,
          zt_available_architectures::MAC_DARWIN, zt_available_architectures::ULTRA_SOLARIS}) {
        const std::string_view literal = donnees_environnement::image(a);
        trace(joined({"Construction de ", literal}));
        std::string text(literal);
        // The first "_" becomes "/" for the display alone: PC_LINUX is shown as PC/LINUX, while
        // arch_name receives the literal unchanged.
        if (const std::size_t u = text.find('_'); u != std::string::npos) text[u] = '/';
        add_choice(text);
    }
    // PC_LINUX is the third entry when the no-architecture choice is offered, 3 - 1 = 2, and the
    // second when it is not, 2: both give the same literal.
    const std::int32_t n = current_display::select_item_in_list(
        question, choices, text_of(framework_err_msg::zt_ok_button), false,
        text_of(framework_err_msg::zt_cancel_button),
        text_of(framework_err_msg::zt_quodrel_target_arch_win_ttle));
    trace(joined({"valeur choisie par l'usager", types_predefinis::trace_image(n)}));
    // Raised before arch_name is assigned, so a cancel leaves the caller's text as it was.
    if (n == 0) cancelled();
    // Without the no-architecture choice the first choice is SUN_SUNOS, the
    // literal after NO_ARCHITECTURE_RELATED; with it every choice is one
    // place further.
    arch_name = zt_strings::to_vstring(donnees_environnement::image(
        static_cast<zt_available_architectures>(with_no_architecture ? n - 1 : n)));
    trace("<-- SELECT_ARCHITECTURE");
}

void get_catalog_element(catalog_element& e, kit_elem_class c, const vstring& arch_name,
                         const vstring& rel_formalism, const vstring& name, override_behaviour b,
                         const version_descriptor& v, std::string_view title,
                         bool with_no_architecture) {
    using namespace framework_err_msg;
    check();
    // The answers gather in a copy, and e is assigned once everything is known: a cancel or a
    // refused value in the middle leaves the caller's element intact. A kit name already in e is
    // kept and not asked for.
    catalog_element result = e;
    // NONE, an empty text, empty_version and B_NONE each mean that the value is to be asked; other
    // arguments are taken as given. The number chosen is converted directly, so the choices must
    // follow the order of kit_elem_class after NONE.
    if (c == kit_elem_class::NONE)
        c = static_cast<kit_elem_class>(
            choose(zt_quodrel_select_kel_class,
                   {zt_quodrel_exec_file_or_equiv, zt_quodrel_global_data, zt_quodrel_serv_ref_file,
                    zt_quodrel_serv_dsc_file, zt_quodrel_special_zt_msg, zt_quodrel_dir_with_exec,
                    zt_quodrel_form_dsc_file},
                   title));
    // A formalism description has its own questions: of the values given, v alone is passed on,
    // and the names, the architecture and the behaviour are set by describe_formalism.
    if (c == kit_elem_class::FORMALISM_DESCRIPTION) {
        describe_formalism(result, v);
        e = result;
        return;
    }
    result.elem_class = c;
    if (result.kit_name.length == 0) set_ce_kit_name(result, ask_kit_name(title));
    set_ce_name(result, name.length != 0 ? name : ask_element_name(c, title));
    set_ce_rel_formalism(result, rel_formalism.length != 0
                                     ? rel_formalism
                                     : ask_line(zt_quodrel_get_rel_kel_form, kw_all_formalism, title));
    // A local copy, because the parameter is constant and select_architecture needs a text to
    // write its answer to.
    vstring arch = arch_name;
    if (arch.length == 0)
        select_architecture(text_of(zt_quodrel_get_rel_kel_arch), with_no_architecture, arch);
    set_ce_arch_name(result, arch);
    result.version = v;
    if (v == vnm::empty_version) {
        const interface_environnement::version_answer answer =
            interface_environnement::get_a_version(text_of(zt_quodrel_get_rel_kel_version), v);
        if (answer.cancelled) cancelled();
        result.version = answer.version;
    }
    result.behaviour = b;
    if (b == override_behaviour::B_NONE)
        result.behaviour = static_cast<override_behaviour>(
            choose(zt_quodrel_select_kel_replace_behav,
                   {zt_quodrel_replace_kel, zt_quodrel_preserve_kel, zt_quodrel_preserve_last,
                    zt_quodrel_ask_repl_kel},
                   title));
    e = result;
}

// ---- the catalog file -----------------------------------------------------------------------

catalog acquire_catalog(const services_fichiers::file_link& path) {
    // An empty path stands for the environment's own catalog. The distinction counts on failure as
    // well: a missing file is shown to the user when it was named by the caller, while a missing
    // default catalog raises the exception with no message.
    const bool given = !(path == services_fichiers::empty_file_link);
    std::string text;
    try {
        check();
        // Looked at before it is read, and read no further than a catalog
        // can be long: a refusal names the file.
        text = interface_os::read_text_file(given ? path : default_catalog_file(),
                                            donnees_environnement::max_kit_catalog_bytes,
                                            "ACQUIRE_CATALOG");
    } catch (const predefined::NAME_ERROR&) {
        if (given) {
            trace_error(joined({"ACQUIRE_CATALOG: file \"", services_fichiers::path_view(path),
                                "\" not found (catalog)"}));
            try {
                current_display::put_error(
                    text_of(framework_err_msg::zt_quodrel_no_catalog_in_kit), true, false);
            } catch (const zt_error::error&) {
                // The user could not be told: the caller still learns why.
            }
        }
        throw KIT_CATALOG_ERROR();
    } catch (const zt_error::error&) {
        catalog_error("ACQUIRE_CATALOG: read error");
    }
    try {
        return read_catalog(text);
    } catch (const KIT_VERSIONNING_PROBLEM&) {
        // Kept apart so that the caller can tell a kit that is too old from a file that cannot be
        // read.
        throw;
    } catch (const zt_error::error&) {
        catalog_error("ACQUIRE_CATALOG: read error");
    }
}

namespace {

// The catalog file is replaced only where its reader could read one, or
// where nothing stands: a link that points nowhere (to a disk not mounted
// yet), a directory, a named pipe... is refused in words naming the file,
// and left as it is.
void refuse_what_no_catalog_is(const services_fichiers::file_link& file) {
    const std::string why =
        interface_os::text_file_fault(file, donnees_environnement::max_kit_catalog_bytes);
    // An empty text means that the file can be read as a text file of acceptable size. The
    // comparison is with the exact words of text_file_fault: if these changed there, a first save
    // to a new path would be refused.
    if (why.empty() || why == "does not exist") return;
    catalog_error(joined({"SAVE_CATALOG : the file ", services_fichiers::path_view(file), " ", why}));
}

}  // namespace

void save_catalog(const catalog& c, const version_descriptor& v,
                  const services_fichiers::file_link& path) {
    try {
        check();
        // The whole text is built before a file is looked at or written, so an element refused by
        // element_lines leaves the existing catalog as it was. The version and the type come
        // first, as read_catalog expects them.
        std::string text = vnm::version_descriptor_to_string(v);
        text.append("\n").append(image(c.type)).append("\n").append(element_lines(c));
        if (!(path == services_fichiers::empty_file_link)) {
            // A kit's catalog has no common lock: only what writers killed
            // before their rename left is cleared.
            refuse_what_no_catalog_is(path);
            interface_os::remove_dead_writers_rewrites(path);
            interface_os::rewrite_file(path, text, 0644);
            return;
        }
        // The environment's catalog is shared, so its check and its rewrite both happen under the
        // administration lock, held until the function ends. Without the lock nothing is written.
        const verrou_administration::guard lock("SAVE_CATALOG");
        if (!lock.held()) throw KIT_CATALOG_ERROR();
        refuse_what_no_catalog_is(default_catalog_file());
        verrou_administration::rewrite(default_catalog_file(), text, 0644);
    } catch (const zt_error::error&) {
        // The caller sees KIT_CATALOG_ERROR whichever error of the library stopped the save; the
        // precise reason, where one was traced, stands in the trace before this general line.
        catalog_error("SAVE_CATALOG: conversion error");
    }
}

// This is the element's line in the file, without its line end. The directories of the name are
// lost, so a catalog saved and read back holds bare names.
vstring ce_to_vstring(const catalog_element& e) {
    return zt_strings::to_vstring(joined_fields(fields_of(e, false), vfield_separator));
}

}  // namespace kit_catalog_management
