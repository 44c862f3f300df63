// The question tree: one menu that a session offers to the editor.
//
// Its root is the main question (the menu's title), its inner nodes are
// sub-menus and lists of check marks, its leaves the services a user can
// launch and the options that go with them.  Every node carries an active
// flag (initially_enable): set by the reader when the user's access rights
// admit the node, it decides what the purge keeps; afterwards it is the
// entry's enabled state in the editor, rewritten by every evaluation of the
// entry's precondition.  A tree also holds the session context: the
// session variables and the service tags that preconditions test.
//
// What a whole tree is used for: the purge by access rights, the evaluation
// of the preconditions with the state commands it produces (ETAT_QUESTION,
// 7 enables, 8 disables), the commands that create the menu in the editor,
// the service table, the trace dump, the cache file (one value per line)
// and the session files of the context.
//
// Ownership.  A question_tree is a value handle: copies share the nodes and
// the session context, so a flag changed through one copy (the evaluation
// writes them in place) is seen through all.  Nodes are never freed by an
// operation while a handle can still reach them: every handle keeps its
// nodes alive, and dropping a handle (dessaloc_qtree, the purge of the tree
// it is given, or simply letting it go) frees the nodes once no handle
// reaches them any more.  add_fils attaches the son's nodes without copying
// them, so the two trees hold their nodes together from then on; attaching
// a part of a tree under the same tree attaches a copy instead, which keeps
// a tree from containing itself.  Condition trees are shared the same way
// between the copies of a node.
//
// Refusals write one INTERNAL_ERROR line and raise GEST_ARBRE_QUESTION_ERROR,
// leaving the node or tree as it was; failures of the tree layer pass
// through as internal_tree::N_ARY_TREE_ERROR (an empty tree, no cursor, a
// son index above the son count) and predefined::CONSTRAINT_ERROR (a son
// index below 1).  Traces go under U_GEST_ARBRE_QUESTION.  The unit keeps no
// state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/generic_n_ary_tree_manager.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "qtree/gest_table_des_services.hpp"
#include "qtree/qtree_services.hpp"

namespace gest_arbre_question {

ZT_EXCEPTION(GEST_ARBRE_QUESTION_ERROR, "GEST_ARBRE_QUESTION.GEST_ARBRE_QUESTION_ERROR");

// ---- nodes ----------------------------------------------------------------------------------

enum class node_type : std::uint8_t {
    NULL_NODE,
    ROOT,
    SMENU_ENTRY,
    LST_CHECK_MARKS,
    MENU_ITEM,
    CHECK_MARK
};
enum class behaviour : std::uint8_t { ONLY_ONE, AT_LEAST_ONE, NO_BEHAVIOUR };

// The literal in capitals; a byte that is no literal gives "".
[[nodiscard]] std::string_view image(node_type k) noexcept;
[[nodiscard]] std::string_view image(behaviour b) noexcept;
// Reads a literal back: blanks around and letter case ignored; any other
// text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] node_type to_node_type(std::string_view text);
[[nodiscard]] behaviour to_behaviour(std::string_view text);

// One menu entry.  A field that makes sense for some kinds only is present
// in every node and keeps its default elsewhere.  The texts are held at their
// own length; each came through a bounded string (350 characters at most),
// and the accessors give them back as bounded strings.
struct qtree_node {
    node_type kind = node_type::NULL_NODE;
    std::string name;                 // the entry's text (the menu title for ROOT)
    std::string int_name;             // internal name: a service's tag name
    std::string parameter;            // a service's parameters, a check mark's parameter
    bool initially_enable = false;            // the active flag
    qtree_services::shared_cstree condition;  // the precondition; empty: none
    gest_arbre_question::behaviour behaviour = gest_arbre_question::behaviour::NO_BEHAVIOUR;
    bool flag = false;  // a check mark is on
    bool need_text = false;
    bool need_object = false;
    bool need_objects = false;
    bool historic = true;
    bool stop_possibility = false;
    std::string output_formalism;  // empty: the service produces no model
    std::string executable;
    interface_environnement::comm_behaviour_type ex_behaviour =
        interface_environnement::comm_behaviour_type::NONE;
    bool protocol_safety = false;
};

// Every field equal, preconditions compared by their shape and nodes.
[[nodiscard]] bool operator==(const qtree_node& a, const qtree_node& b);

struct internal_tree_names {
    static constexpr const char* n_ary_tree_error =
        "GEST_ARBRE_QUESTION.INTERNAL_TREE.N_ARY_TREE_ERROR";
    static constexpr const char* path_tree_error =
        "GEST_ARBRE_QUESTION.INTERNAL_TREE.PATH_TREE_ERROR";
};

using internal_tree =
    generic_n_ary_tree_manager::n_ary_tree_manager<qtree_node, internal_tree_names>;

// ---- trees ----------------------------------------------------------------------------------

// The nodes a group of trees holds together; a question tree keeps its group
// alive, and the last handle of a group to go frees the group's nodes, each
// once.  Trees whose nodes were joined by add_fils hold one group.
struct node_group {
    std::vector<internal_tree::node*> roots;  // the root of every tree joined here
    std::shared_ptr<node_group> joined;       // set once this group's nodes went to another
    node_group() = default;
    node_group(const node_group&) = delete;
    node_group& operator=(const node_group&) = delete;
    ~node_group();
};

// The session variables and the service tags of a tree; freed with the
// last handle that shares them.
struct session_context {
    qtree_services::lst_sv session_vars;
    qtree_services::lst_sv service_tags;
    session_context() = default;
    session_context(const session_context&) = delete;
    session_context& operator=(const session_context&) = delete;
    ~session_context();
};

struct question_tree {
    internal_tree::n_ary_tree tree;            // this copy's node count, root and cursor
    std::shared_ptr<node_group> nodes;         // keeps the nodes alive
    std::shared_ptr<session_context> context;  // null: no variable, no tag yet
};

// The variable list and the tag list of a tree (empty lists when it has no
// context).  A handle is valid while a copy of the tree lives and its list
// is not changed: reading the session files frees the lists they replace.
[[nodiscard]] qtree_services::lst_sv session_vars(const question_tree& t) noexcept;
[[nodiscard]] qtree_services::lst_sv service_tags(const question_tree& t) noexcept;

// ---- constants ------------------------------------------------------------------------------

inline const question_tree arbre_q_vide{};
inline constexpr internal_tree::n_ary_tree arbre_vide{};
// The session variable a tool sets to lock the model.
inline const zt_strings::vstring model_locked_session_var =
    zt_strings::to_vstring("__ZT_LOCKED_VAR__");
inline const zt_strings::vstring model_special_session_var_on = zt_strings::to_vstring("ON");
inline const zt_strings::vstring model_special_session_var_off{};
// Markers of the cache file.
inline constexpr std::string_view kw_end_subtree = "END_SUBTREE";
inline constexpr std::string_view kw_condition = "CONDITION";
inline constexpr std::string_view kw_end_condition = "END_CONDITION";

// ---- building -------------------------------------------------------------------------------

// A node of that kind, every other field at its default.
[[nodiscard]] qtree_node create_node(node_type kind);
[[nodiscard]] qtree_node create_node(node_type kind, std::string_view name);
[[nodiscard]] qtree_node create_node(node_type kind, const zt_strings::vstring& name);

// A one-node tree holding a copy of the node, cursor on it, with a context
// of its own (no variable, no tag).
[[nodiscard]] question_tree create_qtree(const qtree_node& node);

// Attaches the son tree's current node, with everything below it, as the
// last son of the tree's current node; the cursor does not move, the node
// count grows by the attached nodes, and the tree keeps its own context.
// A receiving tree without node: "ADD_FILS : empty node!!!".
void add_fils(question_tree& tree, const question_tree& son);
void add_fils(question_tree& tree, const qtree_node& son);
// The same for a son tree whose handles are all dropped soon after (a
// reader's tree whose entries go under another): the son's nodes are
// attached without a copy even when they are already held with the tree's,
// unless they hold the tree's current node.  Through the son tree's handles
// the attached nodes are then the tree's own.
void add_fils_taken(question_tree& tree, const question_tree& son);
// The same, as the first son (the others move one place on).
void add_premier_fils(question_tree& tree, const question_tree& son);
void add_premier_fils(question_tree& tree, const qtree_node& son);

// Drops this handle: it becomes arbre_q_vide; the nodes go with the last
// handle that reaches them.
void dessaloc_qtree(question_tree& tree) noexcept;

// Empties the variable list and sets every tag to never launched (launched
// OK and with a problem False); the nodes are not touched.
void reset_qtree(question_tree& tree);

// ---- setters on a node value (no tree involved) ---------------------------------------------

void initially_activate_question(qtree_node& n) noexcept;
void initially_desactivate_question(qtree_node& n) noexcept;
// The node shares the condition (no copy is made).
void set_service_condition(qtree_node& n, const qtree_services::shared_cstree& condition);
// Takes over the nodes of a condition tree that nothing else frees.
void set_service_condition(qtree_node& n,
                           const qtree_services::internal_cstree::n_ary_tree& condition);
void set_int_name_node(qtree_node& n, std::string_view text);
void set_int_name_node(qtree_node& n, const zt_strings::vstring& text);
// MENU_ITEM and CHECK_MARK only.
void set_parameter_node(qtree_node& n, std::string_view text);
void set_parameter_node(qtree_node& n, const zt_strings::vstring& text);
// MENU_ITEM only.
void set_executable_node(qtree_node& n, std::string_view text);
void set_executable_node(qtree_node& n, const zt_strings::vstring& text);
void set_comm_mode_node(qtree_node& n, interface_environnement::comm_behaviour_type mode);
void set_protocol_safety(qtree_node& n, bool safe) noexcept;
void enable_stop_possibility(qtree_node& n) noexcept;
void disable_historic(qtree_node& n) noexcept;
// CHECK_MARK only.
void enable_flag(qtree_node& n);
void disable_flag(qtree_node& n);
// Refused when the node needs a text.
void there_is_object(qtree_node& n);
void there_are_objects(qtree_node& n);
// Refused when the node needs an object or objects.
void there_is_a_text(qtree_node& n);
// Refused when an output formalism is set already.
void set_output_formalism(qtree_node& n, std::string_view name);
void set_output_formalism(qtree_node& n, const zt_strings::vstring& name);

// ---- accessors: the node under the tree's cursor --------------------------------------------

[[nodiscard]] node_type get_node_type(const question_tree& t);
[[nodiscard]] zt_strings::vstring get_node_name(const question_tree& t);
[[nodiscard]] std::string get_node_name_str(const question_tree& t);
[[nodiscard]] zt_strings::vstring get_int_name_node(const question_tree& t);
[[nodiscard]] std::string get_int_name_node_str(const question_tree& t);
[[nodiscard]] bool is_q_initially_enable(const question_tree& t);
[[nodiscard]] bool is_q_initially_disable(const question_tree& t);
[[nodiscard]] bool is_protocol_safe(const question_tree& t);
// MENU_ITEM and CHECK_MARK.
[[nodiscard]] zt_strings::vstring get_node_parameter(const question_tree& t);
[[nodiscard]] std::string get_node_parameter_str(const question_tree& t);
// MENU_ITEM.
[[nodiscard]] zt_strings::vstring get_node_executable(const question_tree& t);
[[nodiscard]] std::string get_node_executable_str(const question_tree& t);
[[nodiscard]] interface_environnement::comm_behaviour_type get_node_ex_behaviour(
    const question_tree& t);
[[nodiscard]] zt_strings::vstring get_output_formalism_name(const question_tree& t);
[[nodiscard]] std::string get_output_formalism_name_str(const question_tree& t);
[[nodiscard]] bool does_q_produce_model(const question_tree& t);
[[nodiscard]] bool does_q_support_stop(const question_tree& t);
[[nodiscard]] bool does_q_need_historic(const question_tree& t);
[[nodiscard]] bool does_q_need_text(const question_tree& t);
[[nodiscard]] bool does_q_need_object(const question_tree& t);
[[nodiscard]] bool does_q_need_objects(const question_tree& t);
// CHECK_MARK.
[[nodiscard]] bool does_q_flag_set(const question_tree& t);
// SMENU_ENTRY: the behaviour is AT_LEAST_ONE.
[[nodiscard]] bool is_smenu_flag(const question_tree& t);

// ---- walking --------------------------------------------------------------------------------

[[nodiscard]] bool is_question_tree_empty(const question_tree& t) noexcept;
// The number of sons of the current node.
[[nodiscard]] std::int32_t get_nb_fils(const question_tree& t);
// A copy of the tree (same nodes, same context) whose cursor is on the n-th
// son of the current node, from 1 in attachment order.
[[nodiscard]] question_tree get_nieme_fils(const question_tree& t, std::int32_t n);
// The root's name; the tree keeps its cursor.
[[nodiscard]] zt_strings::vstring get_qtree_name(const question_tree& t);
[[nodiscard]] std::string get_qtree_name_str(const question_tree& t);

// ---- the whole tree -------------------------------------------------------------------------

// A new tree of copies of the nodes the user may reach, from the node under
// the cursor: a node without sons is kept when active; a node with sons is
// dropped with everything below it when inactive, and otherwise kept with
// what is kept of its sons, unless nothing is.  When nothing is kept, the
// result is a copy of that node with one inactive MENU_ITEM named by
// catalogue message 46.  The copies share their preconditions; the result
// has a context of its own (no variable, no tag).  The handle passed in is
// dropped (it becomes arbre_q_vide).
[[nodiscard]] question_tree purge_qtree(question_tree& tree);

// Evaluates the preconditions from the root (the cursor is left there) and
// answers the state commands in visiting order, TQ(root name, entry name,
// 7 or 8, "").  A node without precondition: a MENU_ITEM becomes inactive
// and its visit ends, any other node becomes active; no command.  A node
// with one: its new state is the precondition's value; a command is produced
// when force is True, or when only_changed is True and the state differs
// from the active flag; the flag becomes the state, and the sons are visited
// only when it is True.  out receives a new program (the caller frees it);
// on a failure it is left empty and the flags already updated stay updated.
void evaluate_qtree(question_tree& tree, bool only_changed,
                    glst_dolv_instructions::dolv_program& out, bool force);

// The commands that create the menu in the editor, from the root: DQ, CQ,
// one AQ per entry in depth-first order, FQ, VQ.  A NULL_NODE traces
// "PRODUCE_DOLV_SEQUENCE : there is a null node" and raises; out receives a
// new program only on success.
void produce_dolv_sequence(const question_tree& tree, glst_dolv_instructions::dolv_program& out);

// A new service table with one entry per MENU_ITEM (a service) and per
// CHECK_MARK (an option), keyed by the root's name, the entry's name and
// the outermost sub-menu or check-mark list above it (empty directly under
// the root).  Two entries with equal keys fail with the table's refusal; a
// NULL_NODE traces "PRODUCE_SERVICE_TABLE : there is a null node" and
// raises.  out receives the table only on success.
void produce_service_table(const question_tree& tree, gest_table_des_services::table_service& out);

// Writes the tree and its context when U_GEST_ARBRE_QUESTION is enabled.
void aff_arbre(const question_tree& tree);

// ---- cache file -----------------------------------------------------------------------------

// Writes the tree from its cursor, one value per line, creating or
// truncating the file.
void save_question_tree(const question_tree& tree, const services_fichiers::file_link& file);
// The text save_question_tree writes, in text (replaced); False when a text
// of the tree holds a line end, which would read back as several lines.
[[nodiscard]] bool cache_file_text(const question_tree& tree, std::string& text);
// Reads a tree back, with one never-launched tag per internal name met and
// no session variable.  The file is read whole and cut at its line ends, so
// that every text comes back as written, whatever its length or its first
// character (a form feed included).  A malformed file traces what it found, then
// "LOAD_QUESTION_TREE: internal problem...", and the failure reaches the
// caller (types_predefinis::PANIQUE_A_BORD for a refused structure,
// predefined::CONSTRAINT_ERROR for an image that names no literal,
// predefined::END_ERROR for a file that ends too soon, the file layer's own
// failures: interface_os::read_whole_file); the file is closed in every
// case.
[[nodiscard]] question_tree load_question_tree(const services_fichiers::file_link& file);
// The same from a cache file's text already read (the menu cache reads
// its file once, judges it, and reads the tree from what it judged), with
// the same traces and failures but the file layer's.
[[nodiscard]] question_tree question_tree_of_text(std::string_view text);

// ---- session context ------------------------------------------------------------------------

// Reads the session variables, then the service tags, from the session
// files: "session_var.adm" and "services_tag.adm" for the administration
// menu's tree, "session_var.usr" and "services_tag.usr" for any other.  A
// list is replaced only when its file is read (see
// qtree_services::load_session_variables).
void get_session_context(question_tree& tree, bool administration);
// Writes both lists to their session files.
void save_session_context(const question_tree& tree, bool administration);

// Records the outcome of a service's run; a service without a tag gets one,
// after the warning "SET_SERVICE_TAG : Warning, service tag X not found.".
void set_service_tag(question_tree& tree, const zt_strings::vstring& name, bool launched_ok,
                     bool launched_pb, bool never_launched);
// Makes sure a tag of that name exists (a new one: never launched).
void add_service_tag(question_tree& tree, const zt_strings::vstring& name);
// Sets, creates or (with an empty value) removes a session variable.  An
// empty value for an absent variable only warns.  A name or a value that
// holds a TAB, CR or LF, and an empty name, are refused with a warning and
// change nothing: they would break the lines of the session files.
void add_session_var(question_tree& tree, const zt_strings::vstring& name,
                     const zt_strings::vstring& value, bool persistent);
// True when the tree has a session variable of that name.
[[nodiscard]] bool is_special_var_set(const question_tree& tree, const zt_strings::vstring& name);

}  // namespace gest_arbre_question
