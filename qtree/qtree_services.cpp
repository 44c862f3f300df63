/*
 * Evaluates the conditions that guard menu entries and looks after the two kinds of named entries
 * they depend on, session variables and service tags. A condition tree is walked recursively from
 * its root: Boolean operators call back into the walk, comparisons fetch texts from the variable
 * list, and launch tests read flags from the tag list. Lists are searched by name, and the entries
 * found are changed in place through pointers. Saving turns a list into TAB-separated lines, and
 * loading parses such lines into a separate list that replaces the caller's only once the whole
 * file has been read. Wrong node kinds end in the tree exception, while wrong entry kinds and
 * missing entries end in the list exception.
 */
#include "qtree/qtree_services.hpp"

#include <array>
#include <string>

#include "containers/enum_images.hpp"
#include "containers/types_predefinis.hpp"
#include "context/borrowed_reader_slot.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/services_fichiers.hpp"
#include "registries/formalism_management.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

// Pairs with the extern template declaration at the end of the header: files that include it rely
// on the members instantiated here, so this definition must exist exactly once in the program.
template struct glistes<qtree_services::session_variable,
                        qtree_services::internal_lst_sv_names::internal_glistes>;

namespace qtree_services {

namespace {

using utilitaires_traces::categorie_de_traces;
using zt_strings::view;
using zt_strings::vstring;

// The three tables list the literals in the order of their enumerators, and each serves both for
// writing an image and for reading one back. A new enumerator needs its name at the same position
// and a larger array size.
constexpr std::array<std::string_view, 4> type_node_names{"NULL_COND_NODE", "OPERATOR", "VAR_REF",
                                                          "STR_CONSTANT"};
constexpr std::array<std::string_view, 11> operator_names{
    "NO_OP",        "CMP_EQ",          "CMP_NEQ",         "OPR_AND",          "OPR_OR",
    "OPR_NOT",      "OPR_LAUNCHED_OK", "OPR_LAUNCHED_PB", "OPR_NOT_LAUNCHED", "FALSE_CONSTANT",
    "TRUE_CONSTANT"};
// These words are also the first field of each line in the session files. Changing a spelling
// would make load_session_variables fail on files already saved.
constexpr std::array<std::string_view, 3> var_type_names{"NONE", "VARIABLE", "SERVICE_TAG"};

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GEST_ARBRE_QUESTION, text);
}

// Lets callers skip building a trace text, or walking a whole list or tree, when the category is
// off.
bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GEST_ARBRE_QUESTION);
}

void internal_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// Being noreturn, it can close a switch branch of a method that returns a value, as operand and
// condition do below.
[[noreturn]] void tree_error(std::string_view text) {
    internal_error(text);
    throw internal_cstree::N_ARY_TREE_ERROR();
}

// Raises without tracing; a caller that owes the log a line, such as check_var_tag, writes it
// first.
[[noreturn]] void list_error() {
    throw internal_lst_sv::ILLEGAL_USE_OF_LISTE_ERROR();
}

// The stored entry of that name, or null.
session_variable* find(const lst_sv& list, const vstring& name) {
    // Positions count from 1, so 0 is free to mean that the name is absent.
    const std::int32_t p = internal_lst_sv::position_estampille(list, name);
    if (p == 0) return nullptr;
    // The pointer designates the entry inside the list, not a copy, which is how the reset methods
    // change a list they receive as const.
    return internal_lst_sv::ptr_contenu(internal_lst_sv::nieme_element(list, p));
}

// For the methods that must change an existing entry: an absent name raises before anything is
// modified, and no trace is written.
session_variable& find_or_raise(const lst_sv& list, const vstring& name) {
    session_variable* e = find(list, name);
    if (e == nullptr) list_error();
    return *e;
}

// The three readings of a tag by name share their refusal; `which` names
// the flag in the trace ("LOK", "LPB", "NL").
const session_variable* tag_or_trace(const lst_sv& list, const vstring& name,
                                     std::string_view which) {
    const session_variable* e = find(list, name);
    if (e == nullptr) {
        std::string line("GET_SERVICE_TAG_");
        internal_error(line.append(which).append(": no service tag for ").append(view(name)));
    }
    // Null is handed back rather than raised because the callers differ: the list forms of
    // get_service_tag_lok, _lpb and _nl turn it into an exception, while evaluation::launched
    // substitutes a default tag.
    return e;
}

// ---- evaluation -----------------------------------------------------------------------------

struct evaluation {
    // Both lists are held by reference, so an evaluation must not outlive them;
    // eval_service_condition builds one as a local for a single call.
    const lst_sv& vars;
    const lst_sv& tags;

    // The text an operand stands for.
    vstring operand(const internal_cstree::n_ary_tree& at) const {
        const node_service_condition& n = internal_cstree::current_content_access(at);
        switch (n.node_kind) {
            case type_node::VAR_REF:
                // An unset variable gives the empty text, so comparing it for equality with an
                // empty constant yields true. A tag stored under that name raises the list
                // exception instead, through get_svar_value.
                return get_session_var_value(vars, zt_strings::to_vstring(n.var_name));
            case type_node::STR_CONSTANT:
                return zt_strings::to_vstring(n.cst_val);
            // Reached for an operator or a null node in an operand's place, which means the tree
            // does not have the expected shape.
            default:
                tree_error(
                    "EVAL_SERVICE_CONDITION : A constant or a variable reference should be found "
                    "here");
        }
    }

    // A tag's flag; a service without a tag reads as one never launched.
    bool launched(const internal_cstree::n_ary_tree& at, an_operator op) const {
        // The single son carries the service's name. get_cst_val checks its kind, so anything but
        // a text constant fails with the tree exception before the tag list is searched.
        const internal_cstree::n_ary_tree son = internal_cstree::current_goto_son(at, 1);
        const vstring name = get_cst_val(internal_cstree::current_content_access(son));
        // Only completes the trace text for a missing tag, for instance "GET_SERVICE_TAG_LPB: no
        // service tag for " and the name; the flag itself is chosen by the switch below.
        const std::string_view which = op == an_operator::OPR_LAUNCHED_OK   ? "LOK"
                                       : op == an_operator::OPR_LAUNCHED_PB ? "LPB"
                                                                            : "NL";
        const session_variable* tag = tag_or_trace(tags, name, which);
        // The initialisers follow the field order of session_variable: kind, name, value,
        // persistent, launched_ok, launched_pb, never_launched. For a service without a tag,
        // OPR_NOT_LAUNCHED therefore gives true and the other two operators false. Reordering the
        // fields of the struct would silently shift these flags.
        const session_variable fallback =
            session_variable{var_type::SERVICE_TAG, std::string(view(name)), {}, false, false, false, true};
        const session_variable& t = tag != nullptr ? *tag : fallback;
        switch (op) {
            case an_operator::OPR_LAUNCHED_OK:
                return get_service_tag_lok(t);
            case an_operator::OPR_LAUNCHED_PB:
                return get_service_tag_lpb(t);
            // Only OPR_NOT_LAUNCHED arrives here, since condition calls this method for the three
            // launch operators alone.
            default:
                return get_service_tag_nl(t);
        }
    }

    bool condition(const internal_cstree::n_ary_tree& at) const {
        // Recursive: each call evaluates the subtree under the given cursor. A variable reference
        // or a text constant has no truth value by itself, so the kind is tested before the
        // operator is read.
        const node_service_condition& n = internal_cstree::current_content_access(at);
        if (n.node_kind != type_node::OPERATOR)
            tree_error(
                "EVAL_SERVICE_CONDITION : A boolean constant or an operator should be found here");
        // Sons are numbered from 1. The lambda captures the cursor by reference, which is sound
        // because it is used only within this call.
        const auto son = [&at](std::int32_t k) { return internal_cstree::current_goto_son(at, k); };
        switch (n.operator_) {
            case an_operator::TRUE_CONSTANT:
                return true;
            case an_operator::FALSE_CONSTANT:
                return false;
            case an_operator::CMP_EQ:
            case an_operator::CMP_NEQ: {
                // Both operands are fetched before comparing, so a malformed right operand fails
                // whatever the left one holds.
                const vstring left = operand(son(1));
                const vstring right = operand(son(2));
                // One expression serves both operators by comparing the equality with the answer
                // wanted. With "a" and "b" under CMP_NEQ, the texts are not equal (false) and the
                // operator is not CMP_EQ (false), so false == false gives true.
                return (left == right) == (n.operator_ == an_operator::CMP_EQ);
            }
            case an_operator::OPR_AND:
                // The built-in && and || skip the second son when the first settles the result, so
                // a malformed second son, or a missing tag in it, then goes unnoticed and
                // untraced.
                return condition(son(1)) && condition(son(2));
            case an_operator::OPR_OR:
                return condition(son(1)) || condition(son(2));
            case an_operator::OPR_NOT:
                return !condition(son(1));
            case an_operator::OPR_LAUNCHED_OK:
            case an_operator::OPR_LAUNCHED_PB:
            case an_operator::OPR_NOT_LAUNCHED:
                return launched(at, n.operator_);
            // Takes NO_OP and also a byte that matches no enumerator, so no path leaves the switch
            // without a result or an exception.
            default:
                tree_error(
                    "EVAL_SERVICE_CONDITION : NO_OP is a bad operation in a service condition");
        }
    }
};

// Writes a heading line with the number, name and kind, then the fields that have a meaning for
// that kind; an entry of kind NONE gets the heading alone. The one string is reused for each line,
// assign dropping the previous text.
void dump_entry(std::int32_t number, const session_variable& e) {
    std::string line = types_predefinis::trace_image(number);
    line.append("  ").append(e.name);
    trace(line.append(" (").append(image(e.var_kind)).append(")"));
    constexpr std::string_view indent = "         ";
    if (e.var_kind == var_type::SERVICE_TAG) {
        trace(
            line.assign(indent).append("Launched_ok : ").append(enum_images::image(e.launched_ok)));
        trace(
            line.assign(indent).append("Launched_pb : ").append(enum_images::image(e.launched_pb)));
        trace(line.assign(indent)
                  .append("Not_launched : ")
                  .append(enum_images::image(e.never_launched)));
    } else if (e.var_kind == var_type::VARIABLE) {
        trace(line.assign(indent).append("Value      : \"").append(e.value).append("\""));
        trace(
            line.assign(indent).append("Persistent   : ").append(enum_images::image(e.persistent)));
    }
}

// ---- session files ---------------------------------------------------------------------------

namespace sf = services_fichiers;
namespace text = utilitaires_pour_fichiers_texte;

// The mode of the session files (as presentation::create gives a file).
constexpr std::int32_t saved_file_mode = zt_encapsulation::ZT_encapsulation_private_file_mode;

// The session file of that name, in ZT_MNGR of the session's model directory.
sf::file_link session_file(std::string_view file_name) {
    // The path is resolved in two steps: first the model directory, from the session name, the
    // formalism's id and the connected user's home, then the file inside that directory's
    // subdirectory. The session context must therefore be set before a session file is saved or
    // loaded.
    const sf::file_link directory = sf::recup_nom(
        sf::categorie_de_fichiers::MODEL_DATA_EXEC_DIR, contexte_global::get_session_name(),
        view(formalism_management::get_formalism_id(contexte_global::get_session_formalism())),
        contexte_global::get_connected_user_name_home());
    std::string zt_mngr = sf::get_path(directory);
    zt_mngr.append("/").append(sf::base_zt_info);
    return sf::recup_nom(sf::categorie_de_fichiers::LOCALIZED_FILE, file_name, zt_mngr);
}

// False when the stored model's date file says another date than the
// session's: the session files then belong to another model.
bool model_date_allows_reading() {
    const sf::file_link dates =
        sf::recup_nom(sf::categorie_de_fichiers::MODEL_DATA, donnees_environnement::model_date);
    // Without a date file there is nothing to contradict the session's date, so reading is
    // allowed.
    if (!interface_os::existe(dates)) return true;
    // A named object, not a temporary, so that the slot lives while the first line is read through
    // its number.
    const borrowed_reader_slot::slot slot(dates, false);
    return view(text::recuperer_ligne(slot.number(), 1, false)) ==
           contexte_global::get_model_date();
}

}  // namespace

// ---- images ---------------------------------------------------------------------------------

std::string_view image(type_node k) noexcept {
    return enum_images::image(type_node_names, k);
}
std::string_view image(an_operator o) noexcept {
    return enum_images::image(operator_names, o);
}
std::string_view image(var_type k) noexcept {
    return enum_images::image(var_type_names, k);
}
type_node to_type_node(std::string_view text) {
    return enum_images::read<type_node>(type_node_names, text);
}
an_operator to_an_operator(std::string_view text) {
    return enum_images::read<an_operator>(operator_names, text);
}
var_type to_var_type(std::string_view text) {
    return enum_images::read<var_type>(var_type_names, text);
}

// ---- condition nodes and trees --------------------------------------------------------------

bool operator==(const node_service_condition& a, const node_service_condition& b) noexcept {
    if (a.node_kind != b.node_kind) return false;
    switch (a.node_kind) {
        case type_node::OPERATOR:
            return a.operator_ == b.operator_;
        case type_node::VAR_REF:
            return a.var_name == b.var_name;
        case type_node::STR_CONSTANT:
            return a.cst_val == b.cst_val;
        // Two null nodes carry nothing that could differ.
        default:
            return true;
    }
}

shared_cstree share_cstree(const internal_cstree::n_ary_tree& tree) {
    // No owner is made for an empty tree, so a null pointer is the one form of "no precondition"
    // that this method produces.
    if (internal_cstree::is_tree_empty(tree)) return {};
    // Only the allocation can fail, before the owner holds the nodes: they
    // then stay the caller's.
    return {std::make_shared<const cstree_owner>(internal_cstree::current_goto_root(tree))};
}

internal_cstree::n_ary_tree get_cstree(const shared_cstree& c) noexcept {
    return c.held ? c.held->tree : internal_cstree::empty_n_ary_tree;
}

bool is_cstree_empty(const shared_cstree& c) noexcept {
    return internal_cstree::is_tree_empty(get_cstree(c));
}

// The same owner, or null on both sides, settles the answer without a walk. Otherwise the trees
// are compared, a null side counting as the empty tree.
bool operator==(const shared_cstree& a, const shared_cstree& b) {
    return a.held == b.held || internal_cstree::equal(get_cstree(a), get_cstree(b));
}

node_service_condition create_condition_node(type_node kind, an_operator op, const vstring& text) {
    node_service_condition n;
    n.node_kind = kind;
    switch (kind) {
        case type_node::OPERATOR:
            n.operator_ = op;
            break;
        case type_node::VAR_REF:
            n.var_name = view(text);
            break;
        case type_node::STR_CONSTANT:
            n.cst_val = view(text);
            break;
        // The exception leaves before the node is returned, so a null node cannot be obtained from
        // here.
        default:
            tree_error(
                "CREATE_CONDITION_NODE : node having type NULL_COND_NODE should never happend "
                "here");
    }
    return n;
}

// The field getters go through this check because a node always has all its fields: reading the
// wrong one would quietly give a default, such as NO_OP or an empty text.
void check_cn(const node_service_condition& node, type_node expected) {
    if (node.node_kind == expected) return;
    std::string line("CHECK_CN : expected node type is ");
    line.append(image(expected))
        .append(" but the one transmitted is ")
        .append(image(node.node_kind));
    tree_error(line);
}

an_operator get_operator(const node_service_condition& node) {
    check_cn(node, type_node::OPERATOR);
    return node.operator_;
}

vstring get_var_name(const node_service_condition& node) {
    check_cn(node, type_node::VAR_REF);
    return zt_strings::to_vstring(node.var_name);
}

vstring get_cst_val(const node_service_condition& node) {
    check_cn(node, type_node::STR_CONSTANT);
    return zt_strings::to_vstring(node.cst_val);
}

bool eval_service_condition(const internal_cstree::n_ary_tree& condition,
                            const lst_sv& session_vars, const lst_sv& service_tags) {
    const evaluation e{session_vars, service_tags};
    // Evaluation starts from the root wherever the caller's cursor stands, so a handle on a
    // subtree still evaluates the whole tree.
    return e.condition(internal_cstree::current_goto_root(condition));
}

void display_service_condition(const internal_cstree::n_ary_tree& condition,
                               std::string_view title) {
    if (!traced()) return;
    if (title.empty()) trace("======= Ceci est une condition de service =======");
    std::string line;
    internal_cstree::preorder_traversal(
        condition,
        [&](const node_service_condition& n, std::int32_t depth, std::int32_t, std::int32_t, bool) {
            // The title opens every line, followed by three blanks per level: a node at depth 2 is
            // indented by six. assign restarts the shared string for each node.
            line.assign(title).append(static_cast<std::size_t>(3 * depth), ' ').append("noeud ");
            line.append(image(n.node_kind));
            switch (n.node_kind) {
                case type_node::OPERATOR:
                    line.append(" de valeur ").append(image(n.operator_));
                    break;
                case type_node::VAR_REF:
                    line.append(" de valeur ").append(n.var_name);
                    break;
                case type_node::STR_CONSTANT:
                    line.append(" de valeur ").append(n.cst_val);
                    break;
                default:
                    break;
            }
            trace(line);
        });
    // 49 signs match the width of the opening banner; both are written only when there is no
    // title.
    if (title.empty()) trace(std::string(49, '='));
}

// ---- entries --------------------------------------------------------------------------------

bool operator==(const session_variable& a, const session_variable& b) noexcept {
    // Names are compared for every kind, whereas fields that the kind does not use are ignored.
    if (a.var_kind != b.var_kind || !(a.name == b.name)) return false;
    switch (a.var_kind) {
        case var_type::VARIABLE:
            return a.value == b.value && a.persistent == b.persistent;
        case var_type::SERVICE_TAG:
            return a.launched_ok == b.launched_ok && a.launched_pb == b.launched_pb &&
                   a.never_launched == b.never_launched;
        default:
            return true;
    }
}

session_variable create_session_variable(const vstring& name, const vstring& value,
                                         bool persistent) {
    session_variable e;
    e.var_kind = var_type::VARIABLE;
    e.name = view(name);
    e.value = view(value);
    e.persistent = persistent;
    return e;
}

// The three flags are stored as given; no relation between them is enforced here, so keeping them
// consistent is up to the caller.
session_variable create_session_service_tag(const vstring& name, bool launched_ok, bool launched_pb,
                                            bool never_launched) {
    if (traced())
        trace(std::string("--> CREATE_SESSION_SERVICE_TAG (").append(view(name)).append(")"));
    session_variable e;
    e.var_kind = var_type::SERVICE_TAG;
    e.name = view(name);
    e.launched_ok = launched_ok;
    e.launched_pb = launched_pb;
    e.never_launched = never_launched;
    trace("<-- CREATE_SESSION_SERVICE_TAG");
    return e;
}

vstring get_svar_stag_name(const session_variable& e) {
    return zt_strings::to_vstring(e.name);
}

// Unlike check_cn, a mismatch raises the list exception. Each entry accessor that depends on the
// kind calls this before touching a field, so a failed change leaves the entry as it was.
void check_var_tag(const session_variable& e, var_type expected) {
    if (e.var_kind == expected) return;
    std::string line("CHECK_VAR_TAG : expected node type is ");
    internal_error(line.append(image(expected))
                       .append(" but the one transmitted is ")
                       .append(image(e.var_kind)));
    list_error();
}

vstring get_svar_value(const session_variable& e) {
    check_var_tag(e, var_type::VARIABLE);
    return zt_strings::to_vstring(e.value);
}

bool is_svar_persistent(const session_variable& e) {
    check_var_tag(e, var_type::VARIABLE);
    return e.persistent;
}

void change_session_variable_value(session_variable& e, const vstring& value) {
    check_var_tag(e, var_type::VARIABLE);
    e.value = view(value);
}

bool get_service_tag_lok(const session_variable& e) {
    check_var_tag(e, var_type::SERVICE_TAG);
    return e.launched_ok;
}

bool get_service_tag_lpb(const session_variable& e) {
    check_var_tag(e, var_type::SERVICE_TAG);
    return e.launched_pb;
}

bool get_service_tag_nl(const session_variable& e) {
    check_var_tag(e, var_type::SERVICE_TAG);
    return e.never_launched;
}

void change_service_tag_lok(session_variable& e, bool flag) {
    check_var_tag(e, var_type::SERVICE_TAG);
    e.launched_ok = flag;
}

void change_service_tag_lpb(session_variable& e, bool flag) {
    check_var_tag(e, var_type::SERVICE_TAG);
    e.launched_pb = flag;
}

void change_service_tag_nl(session_variable& e, bool flag) {
    check_var_tag(e, var_type::SERVICE_TAG);
    e.never_launched = flag;
}

// ---- lists ----------------------------------------------------------------------------------

vstring get_session_var_value(const lst_sv& list, const vstring& name) {
    const session_variable* e = find(list, name);
    // Only an absent name reads as the empty text. A found entry goes through get_svar_value,
    // whose kind check raises for a tag.
    return e == nullptr ? zt_strings::empty_vstring : get_svar_value(*e);
}

bool has_entry(const lst_sv& list, const vstring& name) {
    // The empty name takes the plain walk because the ordering does not treat two empty names as
    // equal, and the ordered search below depends on that.
    if (name.length == 0) return internal_lst_sv::existe_estampille(list, name);
    // existe_estampille's walk starts with premier_element, which may
    // remember the list's cursor in the cache the list's copies share: done
    // here too, so that the cache is left as existe_estampille leaves it.
    (void)internal_lst_sv::premier_element(list);
    const lst_sv at = internal_lst_sv::place_ordonnee(list, name);
    // The ordered place may lie past the last entry, so the end test has to come before the
    // content is read. An entry found there may also bear another name, since the place exists
    // whether or not the name does, hence the comparison.
    return !internal_lst_sv::el_courant_est_vide(at) && internal_lst_sv::ptr_contenu(at)->name == view(name);
}

bool does_session_var_exist(const lst_sv& list, const vstring& name) {
    const session_variable* e = find(list, name);
    if (e == nullptr) return false;
    // A tag of that name is an error, not a "false"; has_entry is the test that accepts either
    // kind.
    check_var_tag(*e, var_type::VARIABLE);
    return true;
}

bool get_service_tag_lok(const lst_sv& list, const vstring& name) {
    const session_variable* e = tag_or_trace(list, name, "LOK");
    // tag_or_trace has already written the INTERNAL_ERROR line, so only the exception is left to
    // raise. The LPB and NL forms below work the same way.
    if (e == nullptr) list_error();
    return get_service_tag_lok(*e);
}

bool get_service_tag_lpb(const lst_sv& list, const vstring& name) {
    const session_variable* e = tag_or_trace(list, name, "LPB");
    if (e == nullptr) list_error();
    return get_service_tag_lpb(*e);
}

bool get_service_tag_nl(const lst_sv& list, const vstring& name) {
    const session_variable* e = tag_or_trace(list, name, "NL");
    if (e == nullptr) list_error();
    return get_service_tag_nl(*e);
}

void reset_service_tag_value(const lst_sv& list, const vstring& name, bool launched_ok,
                             bool launched_pb, bool never_launched) {
    session_variable& e = find_or_raise(list, name);
    // Checked once before the first assignment, so the three flags change together or not at all.
    check_var_tag(e, var_type::SERVICE_TAG);
    e.launched_ok = launched_ok;
    e.launched_pb = launched_pb;
    e.never_launched = never_launched;
}

void reset_session_var_value(const lst_sv& list, const vstring& name, const vstring& value) {
    change_session_variable_value(find_or_raise(list, name), value);
}

void display_table_of_session_variables(const lst_sv& list) {
    if (!traced()) return;
    trace("======= Ceci est une liste de variables/dsc services =======");
    trace("El courant :");
    // An empty list has no first entry to read, hence the guard. The first entry is shown here as
    // number 1 and again, with the same number, in the full listing below.
    if (!internal_lst_sv::est_vide(list))
        dump_entry(1, *internal_lst_sv::ptr_contenu(internal_lst_sv::premier_element(list)));
    trace("------------");
    std::int32_t number = 1;
    for (lst_sv l = internal_lst_sv::premier_element(list);
         !internal_lst_sv::el_courant_est_vide(l); l = internal_lst_sv::suivant(l))
        dump_entry(number++, *internal_lst_sv::ptr_contenu(l));
    trace(std::string(60, '='));
}

// ---- session files ---------------------------------------------------------------------------

void save_session_variables(const lst_sv& list, std::string_view file_name) {
    // The lines, made first: a file that holds them already (every answer
    // saves the session, mostly unchanged) is not emptied and written again.
    std::string content;
    // A persistent variable A holding x gives "VARIABLE", TAB, "A", TAB, "x"; a tag S whose last
    // run ended well gives "SERVICE_TAG", "S", "TRUE", "FALSE", "FALSE", separated by TABs.
    // load_session_variables picks the fields by position, so both methods must change together.
    for (lst_sv l = internal_lst_sv::premier_element(list); !internal_lst_sv::el_courant_est_vide(l);
         l = internal_lst_sv::suivant(l)) {
        const session_variable& e = *internal_lst_sv::ptr_contenu(l);
        const std::string_view kind = image(e.var_kind);
        switch (e.var_kind) {
            case var_type::VARIABLE:
                // A variable that is not persistent is left out. The continue applies to the loop,
                // not to the switch, so it also jumps over the line end added below; a break would
                // leave a blank line in the file.
                if (e.persistent)
                    content.append(kind).append("\t").append(e.name).append("\t").append(
                        e.value);
                else
                    continue;
                break;
            case var_type::SERVICE_TAG:
                content.append(kind).append("\t").append(e.name).append("\t");
                content.append(enum_images::image(e.launched_ok)).append("\t");
                content.append(enum_images::image(e.launched_pb)).append("\t");
                content.append(enum_images::image(e.never_launched));
                break;
            default:
                content.append(kind).append("\t").append(e.name).append("\t");
                break;
        }
        content.push_back('\n');
    }
    const sf::file_link file = session_file(file_name);
    // An empty list leaves one line end, as closing a file never written does.
    if (interface_os::file_holds(file, content.empty() ? std::string_view("\n") : content,
                                 saved_file_mode))
        return;
    // Written whole beside the file and renamed over it: a disk too full
    // for the new lines leaves the old ones, never a file cut short that
    // the next reading of the session's menu would refuse.
    interface_os::remove_dead_writers_rewrites(file);
    // The text and mode must be the same as in the test above, or an unchanged session would be
    // rewritten at each save. A list holding only non-persistent variables counts as empty here,
    // and its lone line end is skipped as an empty line on loading.
    interface_os::rewrite_file(file, content.empty() ? std::string_view("\n") : content,
                               saved_file_mode);
}

void load_session_variables(lst_sv& list, std::string_view file_name) {
    if (traced())
        trace(std::string("--> LOAD_SESSION_VARIABLES (TAB_VAR, ").append(file_name).append(")"));
    // Tested before the session file is even looked for; a refusal is a normal return that leaves
    // the caller's list alone.
    if (!model_date_allows_reading()) {
        trace("<-- LOAD_SESSION_VARIABLES");
        return;
    }
    const sf::file_link file = session_file(file_name);
    if (!interface_os::existe(file)) {
        trace("<-- LOAD_SESSION_VARIABLES");
        return;
    }
    // Entries gather in a separate list, so a line that cannot be read never leaves the caller
    // with a half-filled one.
    lst_sv read = internal_lst_sv::empty_olist;
    try {
        const borrowed_reader_slot::slot slot(file, false);
        const std::int32_t n = slot.number();
        // Must precede the calls to word below, which split each line at this separator.
        text::indique_separateur(n, '\t');
        while (!text::fin_de_fichier(n)) {
            const vstring line = text::recuperer_ligne(n, 1, false);
            if (traced()) trace(std::string("Lu: \"").append(view(line)).append("\""));
            // Also covers the single line end written for a list with nothing to save; without
            // this test, reading a kind from the empty text would raise.
            if (line.length == 0) continue;
            const auto word = [&](std::int32_t k) { return text::cherche_nieme_mot(n, line, k); };
            // Words count from 1, the first being the kind. A word that names no kind raises and
            // is handled by the catch below.
            switch (to_var_type(view(word(1)))) {
                case var_type::VARIABLE:
                    // The insertion returns the handle to keep, so its result must be assigned.
                    // Persistence is set to true because only persistent variables are ever saved.
                    read = internal_lst_sv::ajouter_ordonne(
                        create_session_variable(word(2), word(3), true), read);
                    break;
                case var_type::SERVICE_TAG: {
                    // The flags are converted before the entry is made, so a bad one raises before
                    // anything is created or inserted for this line.
                    const bool ok = enum_images::to_boolean(view(word(3)));
                    const bool pb = enum_images::to_boolean(view(word(4)));
                    const bool never = enum_images::to_boolean(view(word(5)));
                    read = internal_lst_sv::ajouter_ordonne(
                        create_session_service_tag(word(2), ok, pb, never), read);
                    break;
                }
                default:
                    // Nothing writes such a line; it makes no entry.
                    break;
            }
        }
    } catch (...) {
        // The list is a plain handle that does not free its entries by itself, so those read so
        // far are released here before the exception goes on to the caller.
        internal_lst_sv::erase_lst(read);
        throw;
    }
    // Reached only after a complete read. The former entries are freed, so other copies of the old
    // handle must no longer be used; the new entries then belong to the caller's list, and read
    // must not be erased as well.
    internal_lst_sv::erase_lst(list);
    list = read;
    trace("<-- LOAD_SESSION_VARIABLES");
}

}  // namespace qtree_services
