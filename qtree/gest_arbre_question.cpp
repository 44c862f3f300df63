/*
 * Builds, joins, purges and evaluates menu trees, and turns them into dialogue instructions, a
 * service table or a cache file. A question_tree is a handle with a cursor and two shared parts:
 * the node_group that owns the nodes, and the session_context that holds session variables and
 * service tags. Copies of a handle share both, so nodes live until the last handle on their group
 * goes, and joining two trees merges their groups. The recursive walks take a bare tree handle and
 * visit a father before its sons. Reading and writing the cache file must keep the same line
 * order.
 */
#include "qtree/gest_arbre_question.hpp"

#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "protocol/dolv_constructor.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace gest_arbre_question {

namespace {

namespace qs = qtree_services;
namespace ts = gest_table_des_services;
using interface_environnement::comm_behaviour_type;
using utilitaires_traces::categorie_de_traces;
using zt_strings::view;
using zt_strings::vstring;
using tree_handle = internal_tree::n_ary_tree;
using node = internal_tree::node;
using glst_dolv_instructions::dolv_program;

// The cache file holds these words: cache_writer writes them through image and cache_reader reads
// them through to_node_type. A changed spelling therefore makes files written before it
// unreadable.
constexpr std::array<std::string_view, 6> node_type_names{
    "NULL_NODE", "ROOT", "SMENU_ENTRY", "LST_CHECK_MARKS", "MENU_ITEM", "CHECK_MARK"};
constexpr std::array<std::string_view, 3> behaviour_names{"ONLY_ONE", "AT_LEAST_ONE",
                                                          "NO_BEHAVIOUR"};

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_GEST_ARBRE_QUESTION, text);
}

// Asked before a trace line is put together from pieces, so that a run without this trace does not
// pay for the strings. Fixed texts go straight to trace.
bool traced() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_GEST_ARBRE_QUESTION);
}

void internal_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// The text goes to the INTERNAL_ERROR trace alone. The exception carries none, so a caller that
// catches it cannot tell one refusal from another.
[[noreturn]] void refuse(std::string_view text) {
    internal_error(text);
    throw GEST_ARBRE_QUESTION_ERROR();
}

// "OPERATION : name (KIND) what", the form of the refusals that name the node.
[[noreturn]] void refuse_kind(std::string_view operation, const qtree_node& n,
                              std::string_view what) {
    std::string line(operation);
    line.append(" : ")
        .append(n.name)
        .append(" (")
        .append(image(n.kind))
        .append(") ")
        .append(what);
    refuse(line);
}

// Decides which nodes have a list of sons in the cache file. cache_writer::record and
// cache_reader::record both ask it, so a kind added here changes the file: such a node is followed
// by its sons and an end marker, even when it has no son.
bool is_father_kind(node_type k) {
    return k == node_type::ROOT || k == node_type::SMENU_ENTRY || k == node_type::LST_CHECK_MARKS;
}

// The node under the cursor, in place.
qtree_node& current(const question_tree& t) {
    // The tree is const but the node is not: the reference leads to the node shared by the handles
    // on this tree, and a write through it would be seen by them all.
    return internal_tree::current_content_access(t.tree);
}

// Reads that make sense for a service entry alone come through here. The refusal is the whole
// text, since the caller's operation name is part of it.
const qtree_node& menu_item(const question_tree& t, std::string_view refusal) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::MENU_ITEM) refuse(refusal);
    return n;
}

// ---- groups of nodes ------------------------------------------------------------------------

std::shared_ptr<node_group> representative(std::shared_ptr<node_group> g) {
    while (g && g->joined) g = g->joined;
    // Null when the handle had no group. Otherwise the end of the chain, the group that holds the
    // roots: with A joined to B and B joined to C, a handle still on A gets C.
    return g;
}

// A group holding the nodes of a tree that nothing else holds; the tree's
// nodes are freed when the group cannot be made.
std::shared_ptr<node_group> group_of(tree_handle& t) {
    // If push_back fails, g dies with an empty list and its destructor frees nothing, so the catch
    // frees the nodes exactly once. After push_back the group is their owner.
    try {
        auto g = std::make_shared<node_group>();
        g->roots.push_back(t.root);
        return g;
    } catch (...) {
        internal_tree::destroy_n_ary_tree(t);
        throw;
    }
}

// The son's group goes into the tree's (the smaller list of roots moves);
// the tree's handle then points at the group that holds both.
void join(question_tree& tree, const std::shared_ptr<node_group>& son_group) {
    // Both groups must exist and differ, which attach checks first. A group joined to itself would
    // make representative loop without end.
    std::shared_ptr<node_group> a = representative(tree.nodes);
    std::shared_ptr<node_group> b = representative(son_group);
    // With 50 roots in the tree's group and 1 in the son's, one pointer moves; with the sizes
    // reversed, the tree's single root moves and its handle changes group. A root that moves lands
    // in a list at least twice as long as the one it left, which bounds how often it can move.
    if (a->roots.size() < b->roots.size()) std::swap(a, b);
    // The list grows by its own doubling: room for exactly one more root
    // at each join would copy the whole list every time.
    a->roots.insert(a->roots.end(), b->roots.begin(), b->roots.end());
    // The insert above can run out of memory, so b is emptied only after it: until then each group
    // still owns its roots. From here b is a mere link for the handles that still name it.
    b->roots.clear();
    b->joined = a;
    tree.nodes = a;
}

// Whether the node is under `top` (top itself included).
bool holds(const node* top, const node* n) {
    // The walk goes down through the sons instead of up through father, because a node attached in
    // two places has a single father field and would be missed from one of them.
    std::vector<const node*> todo{top};
    while (!todo.empty()) {
        const node* at = todo.back();
        todo.pop_back();
        if (at == n) return true;
        for (std::int32_t i = 0; i < at->son_count; ++i) todo.push_back(at->sons[i]);
    }
    return false;
}

// Puts the son under the cursor's node, as the first or the last son. Nodes of another group are
// linked in as they are and the groups joined. Nodes of the same group are copied, unless taken is
// set and the cursor does not lie under the son: linking a node below itself would make a cycle
// that no walk could leave.
void attach(question_tree& tree, const question_tree& son, bool first, bool taken = false) {
    if (internal_tree::is_tree_empty(tree.tree)) refuse("ADD_FILS : empty node!!!");
    if (internal_tree::is_tree_empty(son.tree) || son.tree.current == nullptr)
        throw internal_tree::N_ARY_TREE_ERROR();
    const auto mine = representative(tree.nodes);
    const auto theirs = representative(son.nodes);
    // The order of the tests matters for cost: holds walks the son's whole subtree, and runs only
    // when both handles are in one group and the caller asked for taken.
    if (theirs && mine &&
        (theirs != mine || (taken && !holds(son.tree.current, tree.tree.current)))) {
        // Shared: the son's nodes become part of this tree as they are.
        const tree_handle sub = internal_tree::se_extract_subtree(son.tree);
        tree.tree = first ? internal_tree::se_add_first_son_to_current_node(tree.tree, sub)
                          : internal_tree::se_add_son_to_current_node(tree.tree, sub);
        // Without a join the son's group would free these nodes when its last handle goes, while
        // this tree still links to them. Within one group there is nothing to join.
        if (theirs != mine) join(tree, son.nodes);
        return;
    }
    // A part of this very tree (or of no known group): a copy of it goes in,
    // held by this tree's group.
    tree_handle copy = internal_tree::extract_subtree(internal_tree::se_extract_subtree(son.tree));
    // Until it is linked, the copy belongs to nobody, so a failure must free it here. Once linked
    // it is reached from a root of this tree's group and goes with that root.
    try {
        tree.tree = first ? internal_tree::se_add_first_son_to_current_node(tree.tree, copy)
                          : internal_tree::se_add_son_to_current_node(tree.tree, copy);
    } catch (...) {
        internal_tree::destroy_n_ary_tree(copy);
        throw;
    }
}

// ---- the context ----------------------------------------------------------------------------

session_context& context_of(question_tree& t) {
    // Made at the first write. A handle copied from this one before that moment keeps its null
    // context and will not see what is added here, which is why create_qtree and
    // question_tree_of_text make the context at once.
    if (!t.context) t.context = std::make_shared<session_context>();
    return *t.context;
}

bool holds_line_break_or_tab(const vstring& text) {
    for (const char c : view(text))
        if (c == '\t' || c == '\r' || c == '\n') return true;
    return false;
}

// The text with its TABs, CRs and LFs shown as blanks, for a trace line.
std::string printable(const vstring& text) {
    std::string s(view(text));
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

// ---- purge ----------------------------------------------------------------------------------

question_tree filter(const tree_handle& at) {
    // Builds the purged tree out of new nodes and leaves the source as it was. A node without sons
    // is kept when it is enabled, whatever its kind, so an enabled submenu that is empty from the
    // start stays. A father is kept when it is enabled and at least one son is kept. A disabled
    // father drops its whole subtree unvisited.
    const qtree_node& n = internal_tree::current_content_access(at);
    if (traced()) trace(std::string("On travaille sur le noeud : ").append(n.name));
    const std::int32_t sons = internal_tree::current_number_of_son(at);
    if (sons == 0) {
        trace("     terminal...");
        if (!n.initially_enable) return arbre_q_vide;
        trace("                 and accessible.");
        return create_qtree(n);
    }
    if (!n.initially_enable) return arbre_q_vide;
    trace("     non terminal and accessible");
    // The father's copy is made at the first kept son. A submenu whose two items are both disabled
    // thus never gets a copy, and the empty answer makes its own father skip it in turn.
    question_tree kept = arbre_q_vide;
    for (std::int32_t k = 1; k <= sons; ++k) {
        const question_tree son = filter(internal_tree::current_goto_son(at, k));
        if (is_question_tree_empty(son)) continue;
        if (is_question_tree_empty(kept)) kept = create_qtree(n);
        // The son comes from create_qtree and has a group of its own, so add_fils links its nodes
        // and joins the groups instead of copying the subtree a second time.
        add_fils(kept, son);
    }
    return kept;
}

// Frees the trees of the roots that have no father, each node once and none
// of the nodes seen already: a node reached from two fathers is kept under
// the first one met and taken out of the others' sons.
void free_trees(const std::vector<node*>& roots, std::unordered_set<const node*>& seen) {
    std::vector<node*> tops;
    // A root that was attached somewhere has a father by now and is reached from there, so it
    // starts no walk. The insert also drops a root listed twice, and one the caller put into seen
    // to protect it.
    for (node* r : roots)
        if (r->father == nullptr && seen.insert(r).second) tops.push_back(r);
    std::vector<node*> todo = tops;
    while (!todo.empty()) {
        node* n = todo.back();
        todo.pop_back();
        std::int32_t kept = 0;
        // The sons close up in place and keep their order: of the sons a, b, c with b already
        // seen, a and c remain and son_count becomes 2. Only a son kept here is walked further.
        for (std::int32_t i = 0; i < n->son_count; ++i) {
            node* s = n->sons[i];
            if (!seen.insert(s).second) continue;
            n->sons[kept++] = s;
            todo.push_back(s);
        }
        n->son_count = kept;
    }
    // Freeing waits until every walk has ended. The walks read nodes that may hang under another
    // top, and each node must be left with one father before the first tree goes.
    for (node* t : tops) {
        tree_handle h{1, t, t};
        internal_tree::destroy_n_ary_tree(h);
    }
}

// Whether the tree's nodes are reached through this handle alone, from its
// root, each node of the tree from one father.  The group may hold other
// nodes that no handle reaches any more (the rest of a tree whose entries
// were attached here); they are freed then, and the purge may cut what it
// drops out of the tree itself instead of copying what it keeps, so that the
// tree and its copy are never both held.
bool purged_in_place(const question_tree& t) {
    // A test with an effect: on true, the group's other nodes have been freed and the tree's root
    // is its only root; on false nothing has changed. The cursor must stand on the root, since a
    // purge from a lower node concerns only a part of the tree.
    if (t.tree.current != t.tree.root || t.tree.root == nullptr) return false;
    // The chain is followed with a raw pointer on purpose. A shared_ptr copy would raise the use
    // counts tested here, and the answer would be false each time.
    node_group* g = t.nodes.get();
    if (g == nullptr || t.nodes.use_count() != 1) return false;
    // Each group on the chain must be held by the link before it and by nothing else. A count of 2
    // means that another handle, or another joined group, can still reach these nodes.
    while (g->joined) {
        if (g->joined.use_count() != 1) return false;
        g = g->joined.get();
    }
    std::unordered_set<const node*> seen{t.tree.root};
    std::vector<node*> todo{t.tree.root};
    while (!todo.empty()) {
        node* n = todo.back();
        todo.pop_back();
        for (std::int32_t i = 0; i < n->son_count; ++i) {
            node* s = n->sons[i];
            // A son that names another father, or that was met before, hangs in two places.
            // Cutting it out in one would pull it from under the other, so such a tree goes
            // through filter instead.
            if (s->father != n || !seen.insert(s).second) return false;
            todo.push_back(s);
        }
    }
    // What no handle reaches loses its links to the tree's nodes and goes.
    free_trees(g->roots, seen);
    // Done after free_trees, because the roots dropped from the list are freed nodes by then and
    // the group's destructor would walk them again. The tree's own root was spared through seen.
    g->roots.assign(1, t.tree.root);
    return true;
}

// filter's choices and traces, made on the tree itself: the sons that are
// not kept are freed, the others close up in their order.  True when the
// node is kept.
bool prune(node* n) {
    // The node itself is not freed here, whatever the answer: the caller cuts a refused son, and a
    // refused root stays for purge_qtree, which still reads its content. The choices must stay the
    // same as in filter, or the result of a purge would depend on who else holds the tree.
    if (traced()) trace(std::string("On travaille sur le noeud : ").append(n->content.name));
    if (n->son_count == 0) {
        trace("     terminal...");
        if (!n->content.initially_enable) return false;
        trace("                 and accessible.");
        return true;
    }
    if (!n->content.initially_enable) return false;
    trace("     non terminal and accessible");
    std::int32_t kept = 0;
    // Declared outside the try because the catch needs the position where the loop stopped.
    std::int32_t i = 0;
    try {
        for (; i < n->son_count; ++i) {
            node* s = n->sons[i];
            if (prune(s)) {
                n->sons[kept++] = s;
            } else {
                // The refused son is taken off its father and freed with what is left under it.
                // Its pointer stays in the array until son_count is set, so every way out of the
                // loop has to set it.
                s->father = nullptr;
                tree_handle cut{1, s, s};
                internal_tree::destroy_n_ary_tree(cut);
            }
        }
    } catch (...) {
        // A failed trace: the sons not visited yet close up behind the kept
        // ones, so that the sons array names no freed node.
        for (std::int32_t j = i; j < n->son_count; ++j) n->sons[kept++] = n->sons[j];
        // For example, with five sons where the first was kept, the next two freed and the fourth
        // failed, the last two move to positions 1 and 2 and the count becomes 3.
        n->son_count = kept;
        throw;
    }
    n->son_count = kept;
    return kept != 0;
}

// The purge of a tree that purged_in_place admits; the handle is dropped
// when something is kept, and otherwise left holding its root alone.
question_tree purge_alone(question_tree& tree) {
    // A father whose sons all went ends with son_count 0 and answers false, so the test below sees
    // an emptied tree just as it sees a disabled root.
    const bool kept = prune(tree.tree.root);
    // prune changed the sons behind the handle's back, so its node count is taken anew. The cursor
    // is on the root here, and the subtree counted is the whole tree.
    tree.tree.node_count = internal_tree::se_extract_subtree(tree.tree).node_count;
    if (!kept) return arbre_q_vide;
    // The result takes over the same nodes and group but gets a new context, as the trees built by
    // filter do: session variables and tags do not pass through a purge. It must hold the group
    // before the old handle is dropped, or the nodes would go with that handle.
    question_tree result{tree.tree, tree.nodes, std::make_shared<session_context>()};
    dessaloc_qtree(tree);
    return result;
}

// ---- evaluation -----------------------------------------------------------------------------

struct evaluation {
    // Together with force this decides what is reported. With force, every visited node that has a
    // condition gives an instruction; with only_changed, just those whose state differs from the
    // stored one; with neither, the states are updated and nothing is reported.
    bool only_changed;
    bool force;
    std::string root_name;
    qs::lst_sv vars;
    qs::lst_sv tags;
    // A reference to the caller's list, so that evaluate_qtree can destroy what was appended when
    // a visit throws.
    dolv_program& out;

    void visit(const tree_handle& at) {
        // Taken by reference because the new state is stored in the node itself, where the other
        // handles on this tree see it.
        qtree_node& n = internal_tree::current_content_access(at);
        if (qs::is_cstree_empty(n.condition)) {
            // Without a condition a service entry is disabled and any other kind enabled. No
            // instruction is given for this, even under force.
            n.initially_enable = n.kind != node_type::MENU_ITEM;
            if (!n.initially_enable) return;
        } else {
            const bool state = qs::eval_service_condition(qs::get_cstree(n.condition), vars, tags);
            if (force || (only_changed && state != n.initially_enable))
                glst_dolv_instructions::append_instruction(
                    out, dolv_constructor::make_etat_question(root_name, n.name,
                                                              state ? 7 : 8, ""));
            // Stored after the comparison above, which needs the former state. Below a disabled
            // node nothing is visited, so the nodes there keep the state of the last evaluation
            // that reached them.
            n.initially_enable = state;
            if (!state) return;
        }
        const std::int32_t sons = internal_tree::current_number_of_son(at);
        for (std::int32_t k = 1; k <= sons; ++k) visit(internal_tree::current_goto_son(at, k));
    }
};

// ---- menu commands --------------------------------------------------------------------------

void produce_commands(const tree_handle& at, std::string_view father, dolv_program& out) {
    using dolv_constructor::yes_no_none;
    using glst_dolv_instructions::append_instruction;
    // Gives the father's instruction before those of its sons, because each question names its
    // father. The ROOT case alone adds the begin and end of the tree, so a walk that starts at a
    // submenu yields bare questions.
    const qtree_node& n = internal_tree::current_content_access(at);
    const auto sons = [&](std::string_view name) {
        const std::int32_t count = internal_tree::current_number_of_son(at);
        for (std::int32_t k = 1; k <= count; ++k)
            produce_commands(internal_tree::current_goto_son(at, k), name, out);
    };
    switch (n.kind) {
        case node_type::ROOT:
            append_instruction(out, dolv_constructor::make_begin_qtree());
            append_instruction(out, dolv_constructor::make_create_main_question(n.name));
            sons(n.name);
            append_instruction(out, dolv_constructor::make_end_qtree());
            append_instruction(out, dolv_constructor::make_enable_main_question(n.name));
            return;
        case node_type::SMENU_ENTRY:
        case node_type::LST_CHECK_MARKS:
            append_instruction(
                out, dolv_constructor::make_add_question(
                         father, n.name, 3, n.kind == node_type::SMENU_ENTRY ? 3 : 2,
                         yes_no_none::YN_NOT_SET, false, false, "", n.initially_enable));
            sons(n.name);
            return;
        case node_type::MENU_ITEM: {
            // The first need that is set wins, in this order. The setters keep a text apart from
            // objects but allow need_object and need_objects together; such an entry gets 5, not
            // 4.
            const std::int32_t type = n.need_text ? 2 : n.need_object ? 5 : n.need_objects ? 4 : 1;
            append_instruction(
                out, dolv_constructor::make_add_question(
                         father, n.name, type, 0, yes_no_none::YN_NOT_SET, n.historic,
                         n.stop_possibility, n.output_formalism, n.initially_enable));
            return;
        }
        case node_type::CHECK_MARK:
            append_instruction(out, dolv_constructor::make_add_question(
                                        father, n.name, 1, 0,
                                        n.flag ? yes_no_none::YN_YES : yes_no_none::YN_NO, false,
                                        false, "", n.initially_enable));
            return;
        default:
            refuse("PRODUCE_DOLV_SEQUENCE : there is a null node");
    }
}

// ---- service table --------------------------------------------------------------------------

// A table freed when it goes out of scope, unless it is handed out.
// Made from the call that builds the table, for the reason told at
// owned_tree below.
struct owned_table {
    // Keeps the lists of collect from leaking when a deeper call refuses a null node or runs out
    // of memory: each level frees what it has built so far.
    ts::table_service t = ts::internal_table::empty_olist;
    owned_table() = default;
    explicit owned_table(const ts::table_service& built) noexcept : t(built) {}
    owned_table(const owned_table&) = delete;
    owned_table& operator=(const owned_table&) = delete;
    ~owned_table() { ts::internal_table::erase_lst(t); }
    // Leaves an empty list behind, so that the destructor that follows does not free what the
    // caller now owns.
    ts::table_service release() noexcept {
        return std::exchange(t, ts::internal_table::empty_olist);
    }
};

// Answers a sorted table that the caller must free. The name of the node where the walk began is
// the main part of each key, and the origin tells under which top entry a service was found.
ts::table_service collect(const tree_handle& at, const vstring& main, const vstring& origin) {
    const qtree_node& n = internal_tree::current_content_access(at);
    owned_table table;
    switch (n.kind) {
        case node_type::ROOT:
        case node_type::SMENU_ENTRY:
        case node_type::LST_CHECK_MARKS: {
            // The origin is the name of the highest father below the root. For root R with submenu
            // FILE, submenu EXPORT in it and item X in that, R passes an empty origin, FILE passes
            // its own name, EXPORT passes FILE on, and the key of X is made of R, X and FILE. An
            // item right under the root has an empty origin.
            const vstring son_origin = (origin.length != 0 || n.kind == node_type::ROOT)
                                           ? origin
                                           : zt_strings::to_vstring(n.name);
            const std::int32_t count = internal_tree::current_number_of_son(at);
            for (std::int32_t k = 1; k <= count; ++k) {
                const owned_table son(
                    collect(internal_tree::current_goto_son(at, k), main, son_origin));
                // The merge is a list of its own. After the swap table holds it, and merged leaves
                // the loop with the former table and frees it, as son frees the list it was merged
                // from.
                owned_table merged(ts::internal_table::merge_ordonne(table.t, son.t));
                std::swap(table.t, merged.t);
            }
            break;
        }
        case node_type::MENU_ITEM:
            table.t = ts::internal_table::ajouter_ordonne(
                ts::create_service_entry(ts::create_clef(main, zt_strings::to_vstring(n.name),
                                                         origin),
                                         zt_strings::to_vstring(n.int_name),
                                         zt_strings::to_vstring(n.executable), n.ex_behaviour,
                                         n.protocol_safety, zt_strings::to_vstring(n.parameter)),
                table.t);
            break;
        case node_type::CHECK_MARK:
            table.t = ts::internal_table::ajouter_ordonne(
                ts::create_option_entry(
                    ts::create_clef(main, zt_strings::to_vstring(n.name), origin),
                    zt_strings::to_vstring(n.int_name), zt_strings::to_vstring(n.parameter)),
                table.t);
            break;
        default:
            refuse("PRODUCE_SERVICE_TABLE : there is a null node");
    }
    return table.release();
}

// ---- trace dump -----------------------------------------------------------------------------

void dump(const tree_handle& at, std::int32_t depth) {
    const qtree_node& n = internal_tree::current_content_access(at);
    // Three blanks for each level: a node two levels below the start is set in by 6.
    const std::string indent(static_cast<std::size_t>(3 * depth), ' ');
    std::string line;
    trace(line.assign(indent).append(n.name).append(" (").append(image(n.kind)).append("):"));
    if (n.kind != node_type::NULL_NODE) {
        trace(line.assign(indent).append("     Nom interne   : ").append(n.int_name));
        trace(line.assign(indent).append("     Type du noeud : ").append(image(n.kind)));
        trace(line.assign(indent).append("     PARAMETER     : ").append(n.parameter));
        trace(line.assign(indent)
                  .append("     INITIALLY_ENABLE : ")
                  .append(enum_images::image(n.initially_enable)));
        trace(line.assign(indent).append("     condition :"));
        qs::display_service_condition(qs::get_cstree(n.condition), indent + "     ");
    }
    const std::int32_t count = internal_tree::current_number_of_son(at);
    for (std::int32_t k = 1; k <= count; ++k)
        dump(internal_tree::current_goto_son(at, k), depth + 1);
}

// ---- cache file: writing --------------------------------------------------------------------

// The lines of a tree appended to a text; a text field holding a line end
// (which the file cannot hold: it would read back as several lines) is
// noted.
struct cache_writer {
    // Writes one value to a line, with no field names: the meaning of a line comes from its
    // position. The order in record is therefore the file format, and cache_reader::record must
    // follow each change made to it.
    std::string& out;
    bool line_end_in_a_text = false;

    // A line end in a text is noted but the text is still written whole. The answer of
    // cache_file_text is what tells a caller that the lines will not read back as they are.
    void line(std::string_view text) {
        if (text.find('\n') != std::string_view::npos) line_end_in_a_text = true;
        out.append(text).push_back('\n');
    }
    // A string literal or char pointer given to line would choose this overload, since its
    // conversion to bool beats the one to string_view, and would write a truth value. Texts must
    // come as a string_view or a string.
    void line(bool value) { line(enum_images::image(value)); }

    void condition(const qs::internal_cstree::n_ary_tree& at) {
        // The nodes follow each other, father first, without an end marker, because the reader
        // knows from the operator how many sons to expect. A negated variable takes four lines:
        // the kind, the operator, the son's kind and the variable's name.
        const qs::node_service_condition& c = qs::internal_cstree::current_content_access(at);
        line(qs::image(c.node_kind));
        switch (c.node_kind) {
            case qs::type_node::OPERATOR:
                line(qs::image(c.operator_));
                break;
            case qs::type_node::VAR_REF:
                line(c.var_name);
                break;
            case qs::type_node::STR_CONSTANT:
                line(c.cst_val);
                break;
            default:
                break;
        }
        const std::int32_t count = qs::internal_cstree::current_number_of_son(at);
        for (std::int32_t k = 1; k <= count; ++k)
            condition(qs::internal_cstree::current_goto_son(at, k));
    }

    // A node without a condition takes 18 lines, among them the two condition markers, which are
    // written even with nothing between them.
    void record(const tree_handle& at) {
        const qtree_node& n = internal_tree::current_content_access(at);
        line(image(n.kind));
        line(n.name);
        line(n.int_name);
        line(n.parameter);
        line(n.initially_enable);
        line(kw_condition);
        if (!qs::is_cstree_empty(n.condition)) condition(qs::get_cstree(n.condition));
        line(kw_end_condition);
        line(image(n.behaviour));
        for (const bool b :
             {n.flag, n.need_text, n.need_object, n.need_objects, n.historic, n.stop_possibility})
            line(b);
        line(n.output_formalism);
        line(n.executable);
        line(interface_environnement::image(n.ex_behaviour));
        line(n.protocol_safety);
        // A terminal node ends here without a marker. A father writes its marker after the last
        // son, or at once when it has none, since the file gives no number of sons.
        if (!is_father_kind(n.kind)) return;
        const std::int32_t count = internal_tree::current_number_of_son(at);
        for (std::int32_t k = 1; k <= count; ++k) record(internal_tree::current_goto_son(at, k));
        line(kw_end_subtree);
    }
};

// ---- cache file: reading --------------------------------------------------------------------

[[noreturn]] void panic(std::string_view text) {
    internal_error(text);
    throw types_predefinis::PANIQUE_A_BORD();
}

// A tree built while reading, freed unless it is handed out.  It is made
// from the call that builds the tree, never assigned that call's result
// after a default construction: g++ 12 at -O1 and above may drop the empty
// initialisation and hand the member to the call as its return slot, so a
// call that throws would leave the destructor freeing whatever the slot
// held.
template <class Tree>
struct owned_tree {
    typename Tree::n_ary_tree t;
    explicit owned_tree(const typename Tree::n_ary_tree& built) noexcept : t(built) {}
    owned_tree(const owned_tree&) = delete;
    owned_tree& operator=(const owned_tree&) = delete;
    ~owned_tree() { Tree::destroy_n_ary_tree(t); }
    // The son's tree becomes the last son of the current node, and this
    // tree's alone to free.
    void adopt(owned_tree& son) {
        // The result goes into a local first: if the call throws, t still holds its own tree, son
        // still holds its own, and both are freed once. After the assignment son has to let go,
        // because its nodes are now freed with t.
        const typename Tree::n_ary_tree grown(Tree::se_add_son_to_current_node(t, son.t));
        t = grown;
        (void)son.release();
    }
    typename Tree::n_ary_tree release() noexcept {
        return std::exchange(t, typename Tree::n_ary_tree{});
    }
};

// The reading of a cache file held whole, cut at its line ends: every text
// comes back as the writer wrote it, whatever its length and its first
// character (the text reader would cut a line at 350 characters and drop a
// form feed that begins one).
struct cache_reader {
    // Views into the text given to the reader, so that text must outlive it. What record keeps in
    // a node or in internal_names is copied into strings.
    std::vector<std::string_view> lines;
    std::size_t number = 0;  // lines taken so far
    // Room for one line only. Giving a line back does not lower number, so dump_around still
    // counts it as taken.
    bool pushed_back = false;
    std::string_view last{};
    // The non-empty internal names met by record, in file order. They become service tags once the
    // tree has been read whole.
    std::vector<std::string> internal_names{};

    // The next line; past the last one the file has ended too soon.
    std::string_view next() {
        if (pushed_back) {
            pushed_back = false;
            return last;
        }
        // A truncated file ends here at any depth. The trees read so far are held by owned_tree
        // objects, which free them while the exception passes.
        if (number >= lines.size()) throw predefined::END_ERROR();
        last = lines[number++];
        return last;
    }
    // The line just taken is given again by the next call.
    void back() { pushed_back = true; }

    // Takes the line even when it is not the marker. A caller that still needs it as the start of
    // a record or a condition has to call back.
    bool next_is(std::string_view marker) { return next() == marker; }
    bool boolean() { return enum_images::to_boolean(next()); }

    // The lines around the one just taken: the ten before it up to the nine
    // after it, as far as the file goes.
    void dump_around() {
        // After 25 lines have been taken, lines[15] to lines[34] are shown. While 10 or fewer have
        // been taken, the window starts at the first line of the file.
        const std::size_t from = number > 10 ? number - 10 : 0;
        for (std::size_t k = from; k < from + 20 && k < lines.size(); ++k)
            utilitaires_traces::affiche_trace_texte(
                utilitaires_traces::categorie_de_traces::INTERNAL_ERROR, lines[k]);
    }

    qs::internal_cstree::n_ary_tree condition() {
        // Reads what cache_writer::condition wrote, by recursion: a variable or a constant takes
        // its text and ends, an operator goes on to read its sons. The caller owns the answer.
        const qs::type_node kind = qs::to_type_node(next());
        switch (kind) {
            case qs::type_node::VAR_REF:
            case qs::type_node::STR_CONSTANT:
                return qs::internal_cstree::create_n_ary_tree(
                    qs::create_condition_node(kind, qs::an_operator::NO_OP,
                                              zt_strings::to_vstring(next())));
            case qs::type_node::OPERATOR:
                break;
            default:
                panic("GEST_ARBRE_QUESTION : NULL_COND_NODE impossible in a cache file!!!");
        }
        const qs::an_operator op = qs::to_an_operator(next());
        std::int32_t sons = 0;
        // The only place where the number of sons is known: two for a comparison, AND or OR, one
        // for NOT and for the launch tests. A wrong number here would shift the reading of all the
        // lines that follow.
        switch (op) {
            case qs::an_operator::NO_OP:
                panic("GEST_ARBRE_QUESTION : NO_OP impossible in a cache file!!!");
            case qs::an_operator::CMP_EQ:
            case qs::an_operator::CMP_NEQ:
            case qs::an_operator::OPR_AND:
            case qs::an_operator::OPR_OR:
                sons = 2;
                break;
            case qs::an_operator::OPR_NOT:
            case qs::an_operator::OPR_LAUNCHED_OK:
            case qs::an_operator::OPR_LAUNCHED_PB:
            case qs::an_operator::OPR_NOT_LAUNCHED:
                sons = 1;
                break;
            default:
                break;
        }
        owned_tree<qs::internal_cstree> result(qs::internal_cstree::create_n_ary_tree(
            qs::create_condition_node(qs::type_node::OPERATOR, op, zt_strings::empty_vstring)));
        for (std::int32_t k = 0; k < sons; ++k) {
            // Both trees have an owner while the next son is read, so an error in the second
            // operand frees the operator's node and the first operand with it.
            owned_tree<qs::internal_cstree> son(condition());
            result.adopt(son);
        }
        return result.release();
    }

    tree_handle record() {
        // The fields are taken in the order in which cache_writer::record puts them out. A line
        // too many or too few shifts all the later ones, and shows up at the next marker, word or
        // truth value that does not fit.
        qtree_node n = create_node(to_node_type(next()));
        n.name = next();
        n.int_name = next();
        n.parameter = next();
        n.initially_enable = boolean();
        if (!next_is(kw_condition)) panic("GEST_ARBRE_QUESTION : misformed cache file CONDITION");
        // The line is either the end marker, when the node has no condition, or the kind that
        // opens one. In the second case it is put back, because condition reads that kind itself.
        if (!next_is(kw_end_condition)) {
            back();
            owned_tree<qs::internal_cstree> c(condition());
            if (!next_is(kw_end_condition)) {
                internal_error("GEST_ARBRE_QUESTION : misformed cache file END_CONDITION");
                dump_around();
                throw types_predefinis::PANIQUE_A_BORD();
            }
            // From here the shared handle in the node owns the condition tree, so c must let go of
            // it or it would be freed twice.
            n.condition = qs::share_cstree(c.t);
            (void)c.release();
        }
        n.behaviour = to_behaviour(next());
        // The same six flags in the same order as in cache_writer::record.
        for (bool* b : {&n.flag, &n.need_text, &n.need_object, &n.need_objects, &n.historic,
                        &n.stop_possibility})
            *b = boolean();
        n.output_formalism = next();
        n.executable = next();
        n.ex_behaviour = interface_environnement::to_comm_behaviour_type(next());
        n.protocol_safety = boolean();
        if (!n.int_name.empty()) internal_names.push_back(n.int_name);
        // NULL_NODE is one of the words to_node_type reads, so it has to be refused by hand. The
        // refusal comes before a tree is made from the node.
        if (n.kind == node_type::NULL_NODE)
            panic("GEST_ARBRE_QUESTION : NULL_NODE impossible in a cache file!!!");
        owned_tree<internal_tree> result(internal_tree::create_n_ary_tree(n));
        if (!is_father_kind(n.kind)) return result.release();
        // At this place a line is either the end marker or the kind of the next son, which record
        // must read itself, hence the call to back. As the marker is looked for only where a kind
        // is due, a node whose name is the marker's text is not taken for it.
        while (!next_is(kw_end_subtree)) {
            back();
            owned_tree<internal_tree> son(record());
            result.adopt(son);
        }
        return result.release();
    }
};

}  // namespace

// ---- images and node equality ---------------------------------------------------------------

std::string_view image(node_type k) noexcept {
    return enum_images::image(node_type_names, k);
}
std::string_view image(behaviour b) noexcept {
    return enum_images::image(behaviour_names, b);
}
node_type to_node_type(std::string_view text) {
    return enum_images::read<node_type>(node_type_names, text);
}
behaviour to_behaviour(std::string_view text) {
    return enum_images::read<behaviour>(behaviour_names, text);
}

// Compares the 17 fields that the cache file also holds; fathers and sons play no part. A field
// added to the node needs a place here and in both record methods.
bool operator==(const qtree_node& a, const qtree_node& b) {
    return a.kind == b.kind && a.name == b.name && a.int_name == b.int_name &&
           a.parameter == b.parameter && a.initially_enable == b.initially_enable &&
           a.behaviour == b.behaviour && a.flag == b.flag && a.need_text == b.need_text &&
           a.need_object == b.need_object && a.need_objects == b.need_objects &&
           a.historic == b.historic && a.stop_possibility == b.stop_possibility &&
           a.output_formalism == b.output_formalism && a.executable == b.executable &&
           a.ex_behaviour == b.ex_behaviour && a.protocol_safety == b.protocol_safety &&
           a.condition == b.condition;
}

// ---- ownership ------------------------------------------------------------------------------

node_group::~node_group() {
    // Empty after the roots moved to another group in join, or when group_of could not store its
    // root. The nodes then belong to someone else.
    if (roots.empty()) return;
    // Trees joined by add_fils may reach one node from two fathers.  Each
    // node is kept under the first father met and taken out of the others'
    // sons, so that every node is freed once, with its tree's root.
    std::unordered_set<const node*> seen;
    free_trees(roots, seen);
}

session_context::~session_context() {
    qs::internal_lst_sv::erase_lst(session_vars);
    qs::internal_lst_sv::erase_lst(service_tags);
}

// The list is lent, not copied: it belongs to the context, is freed with it, and must not be
// erased by the caller. A tree without a context answers an empty list.
qs::lst_sv session_vars(const question_tree& t) noexcept {
    return t.context ? t.context->session_vars : qs::internal_lst_sv::empty_olist;
}

qs::lst_sv service_tags(const question_tree& t) noexcept {
    return t.context ? t.context->service_tags : qs::internal_lst_sv::empty_olist;
}

// ---- building -------------------------------------------------------------------------------

qtree_node create_node(node_type kind) {
    qtree_node n;
    n.kind = kind;
    return n;
}

qtree_node create_node(node_type kind, std::string_view name) {
    return create_node(kind, zt_strings::to_vstring(name));
}

qtree_node create_node(node_type kind, const vstring& name) {
    qtree_node n = create_node(kind);
    n.name = view(name);
    return n;
}

question_tree create_qtree(const qtree_node& n) {
    // Made before the node, when a failure leaves nothing to free. Once the node exists, the one
    // step that can still fail is group_of, which frees the node itself.
    auto context = std::make_shared<session_context>();
    tree_handle t = internal_tree::create_n_ary_tree(n);
    auto group = group_of(t);
    return {t, std::move(group), std::move(context)};
}

void add_fils(question_tree& tree, const question_tree& son) {
    attach(tree, son, false);
}

void add_fils(question_tree& tree, const qtree_node& son) {
    // attach would refuse too, but only after a tree had been made for the son. The temporary tree
    // may go after the call, because its group has been joined to this one.
    if (internal_tree::is_tree_empty(tree.tree)) refuse("ADD_FILS : empty node!!!");
    attach(tree, create_qtree(son), false);
}

void add_fils_taken(question_tree& tree, const question_tree& son) {
    // With a son of this same group its nodes are linked, not copied, so a node can end up under
    // two fathers. free_trees cuts the second link, and purged_in_place refuses such a tree.
    attach(tree, son, false, true);
}

void add_premier_fils(question_tree& tree, const question_tree& son) {
    attach(tree, son, true);
}

void add_premier_fils(question_tree& tree, const qtree_node& son) {
    if (internal_tree::is_tree_empty(tree.tree)) refuse("ADD_FILS : empty node!!!");
    attach(tree, create_qtree(son), true);
}

void dessaloc_qtree(question_tree& tree) noexcept {
    // Drops this handle only. The nodes and the context go when no other handle shares them.
    tree = arbre_q_vide;
}

void reset_qtree(question_tree& tree) {
    // The variables are erased, but the tags stay and go back to the state add_service_tag gives
    // them: neither launched well nor with a problem, and never launched. Other handles on the
    // same context see the reset.
    if (!tree.context) return;
    qs::internal_lst_sv::erase_lst(tree.context->session_vars);
    for (qs::lst_sv l = qs::internal_lst_sv::premier_element(tree.context->service_tags);
         !qs::internal_lst_sv::el_courant_est_vide(l); l = qs::internal_lst_sv::suivant(l)) {
        // Changed in place through the pointer. The names by which tags are looked up are not
        // touched.
        qs::session_variable& tag = *qs::internal_lst_sv::ptr_contenu(l);
        qs::change_service_tag_lok(tag, false);
        qs::change_service_tag_lpb(tag, false);
        qs::change_service_tag_nl(tag, true);
    }
}

// ---- setters --------------------------------------------------------------------------------

namespace {

// "--> OPERATION (name, value)" ... "<-- OPERATION" around a setter.
template <class Set>
void traced_set(std::string_view operation, const qtree_node& n, std::string_view value, Set set) {
    // Written before the change, so the trace names the operation even when the setter then
    // refuses. After a refusal the closing line is missing.
    if (traced()) {
        std::string line("--> ");
        trace(line.append(operation)
                  .append(" (")
                  .append(n.name)
                  .append(", ")
                  .append(value)
                  .append(")"));
    }
    set();
    if (traced()) trace(std::string("<-- ").append(operation));
}

}  // namespace

void initially_activate_question(qtree_node& n) noexcept {
    n.initially_enable = true;
}
void initially_desactivate_question(qtree_node& n) noexcept {
    n.initially_enable = false;
}

void set_service_condition(qtree_node& n, const qs::shared_cstree& condition) {
    if (traced())
        trace(std::string("--> SET_SERVICE_CONDITION (").append(n.name).append(", COND)"));
    // The node keeps a shared handle, so one condition may serve several nodes.
    n.condition = condition;
    trace("<-- SET_SERVICE_CONDITION");
}

void set_service_condition(qtree_node& n, const qs::internal_cstree::n_ary_tree& condition) {
    // Gives the bare tree over to the shared handle: the caller must not free it afterwards.
    set_service_condition(n, qs::share_cstree(condition));
}

void set_int_name_node(qtree_node& n, std::string_view text) {
    set_int_name_node(n, zt_strings::to_vstring(text));
}

void set_int_name_node(qtree_node& n, const vstring& text) {
    traced_set("SET_INT_NAME_NODE", n, view(text), [&] { n.int_name = view(text); });
}

void set_parameter_node(qtree_node& n, std::string_view text) {
    set_parameter_node(n, zt_strings::to_vstring(text));
}

void set_parameter_node(qtree_node& n, const vstring& text) {
    traced_set("SET_PARAMETER_NODE", n, view(text), [&] {
        // The test sits inside the traced part, so a refused call still shows its name and value
        // in the trace. The parameter belongs to the two kinds without sons.
        if (n.kind != node_type::MENU_ITEM && n.kind != node_type::CHECK_MARK)
            refuse_kind("SET_PARAMETER_NODE", n, "is not a terminal entry");
        n.parameter = view(text);
    });
}

void set_executable_node(qtree_node& n, std::string_view text) {
    set_executable_node(n, zt_strings::to_vstring(text));
}

void set_executable_node(qtree_node& n, const vstring& text) {
    traced_set("SET_EXECUTABLE_NODE", n, view(text), [&] {
        if (n.kind != node_type::MENU_ITEM)
            refuse_kind("SET_EXECUTABLE_NODE", n, "is not a menu item");
        n.executable = view(text);
    });
}

void set_comm_mode_node(qtree_node& n, comm_behaviour_type mode) {
    traced_set("SET_COMM_MODE_NODE", n, interface_environnement::image(mode), [&] {
        if (n.kind != node_type::MENU_ITEM)
            refuse_kind("SET_COMM_MODE_NODE", n, "is not a service entry");
        n.ex_behaviour = mode;
    });
}

void set_protocol_safety(qtree_node& n, bool safe) noexcept {
    n.protocol_safety = safe;
}
void enable_stop_possibility(qtree_node& n) noexcept {
    n.stop_possibility = true;
}
void disable_historic(qtree_node& n) noexcept {
    n.historic = false;
}

void enable_flag(qtree_node& n) {
    if (n.kind != node_type::CHECK_MARK) refuse("ENABLE_FLAG : node must be a check mark");
    n.flag = true;
}

void disable_flag(qtree_node& n) {
    if (n.kind != node_type::CHECK_MARK) refuse("DISABLE_FLAG : node must be a check mark");
    n.flag = false;
}

void there_is_object(qtree_node& n) {
    // A text and objects exclude each other whichever is set first, as there_is_a_text makes the
    // opposite test. One object and several objects do not, and produce_commands settles that
    // case.
    if (n.need_text) refuse("THERE_IS_OBJECT : there are is already a text");
    n.need_object = true;
}

void there_are_objects(qtree_node& n) {
    if (n.need_text) refuse("THERE_ARE_OBJECTS : there are is already a text");
    n.need_objects = true;
}

void there_is_a_text(qtree_node& n) {
    if (n.need_object || n.need_objects)
        refuse("THERE_IS_A_TEXT : there are already associated objects");
    n.need_text = true;
}

void set_output_formalism(qtree_node& n, std::string_view name) {
    set_output_formalism(n, zt_strings::to_vstring(name));
}

void set_output_formalism(qtree_node& n, const vstring& name) {
    // Can be set once: a second call is refused even with the same name. An empty name leaves the
    // field as if it had never been set.
    if (!n.output_formalism.empty())
        refuse("SET_OUTPUT_FORMALISM : output formalism already set");
    n.output_formalism = view(name);
}

// ---- accessors ------------------------------------------------------------------------------

node_type get_node_type(const question_tree& t) {
    // This and the accessors below read the node under the cursor, not the root. To read a son,
    // move there first with get_nieme_fils.
    return current(t).kind;
}
vstring get_node_name(const question_tree& t) {
    return zt_strings::to_vstring(current(t).name);
}
std::string get_node_name_str(const question_tree& t) {
    return current(t).name;
}
vstring get_int_name_node(const question_tree& t) {
    return zt_strings::to_vstring(current(t).int_name);
}
std::string get_int_name_node_str(const question_tree& t) {
    return current(t).int_name;
}
bool is_q_initially_enable(const question_tree& t) {
    return current(t).initially_enable;
}
bool is_q_initially_disable(const question_tree& t) {
    return !current(t).initially_enable;
}
bool is_protocol_safe(const question_tree& t) {
    return current(t).protocol_safety;
}

namespace {

// Answers a reference into the node, so that the two public forms share one test and each makes
// its own copy.
const std::string& node_parameter(const question_tree& t) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::MENU_ITEM && n.kind != node_type::CHECK_MARK)
        refuse_kind("GET_NODE_PARAMETER", n, "is not a terminal entry");
    return n.parameter;
}

}  // namespace

vstring get_node_parameter(const question_tree& t) {
    return zt_strings::to_vstring(node_parameter(t));
}

std::string get_node_parameter_str(const question_tree& t) {
    return node_parameter(t);
}

vstring get_node_executable(const question_tree& t) {
    return zt_strings::to_vstring(menu_item(t, "GET_NODE_EXECUTABLE : not a menu item").executable);
}

std::string get_node_executable_str(const question_tree& t) {
    return menu_item(t, "GET_NODE_EXECUTABLE : not a menu item").executable;
}

comm_behaviour_type get_node_ex_behaviour(const question_tree& t) {
    return menu_item(t, "GET_NODE_EX_BEHAVIOUR : not a menu item").ex_behaviour;
}

namespace {

const std::string& output_formalism_name(const question_tree& t) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::MENU_ITEM)
        refuse_kind("GET_OUTPUT_FORMALISM_NAME", n, "is not a terminal entry");
    return n.output_formalism;
}

}  // namespace

vstring get_output_formalism_name(const question_tree& t) {
    return zt_strings::to_vstring(output_formalism_name(t));
}

std::string get_output_formalism_name_str(const question_tree& t) {
    return output_formalism_name(t);
}

bool does_q_produce_model(const question_tree& t) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::MENU_ITEM)
        refuse_kind("DOES_Q_PRODUCE_MODEL", n, "is not a terminal entry");
    // A service counts as producing a model when a formalism was named for its output; no separate
    // flag is kept.
    return !n.output_formalism.empty();
}

bool does_q_support_stop(const question_tree& t) {
    return menu_item(t, "DOES_Q_SUPPORT_STOP : no a terminal entry").stop_possibility;
}

bool does_q_need_historic(const question_tree& t) {
    return menu_item(t, "DOES_Q_NEED_HISTORIC : no a terminal entry").historic;
}

bool does_q_need_text(const question_tree& t) {
    return menu_item(t, "DOES_Q_NEED_TEXT : no a terminal entry").need_text;
}

bool does_q_need_object(const question_tree& t) {
    return menu_item(t, "DOES_Q_NEED_OBJECT : no a terminal entry").need_object;
}

bool does_q_need_objects(const question_tree& t) {
    return menu_item(t, "DOES_Q_NEED_OBJECTS : no a terminal entry").need_objects;
}

bool does_q_flag_set(const question_tree& t) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::CHECK_MARK) refuse("DOES_Q_FLAG_SET : no a terminal entry");
    return n.flag;
}

bool is_smenu_flag(const question_tree& t) {
    const qtree_node& n = current(t);
    if (n.kind != node_type::SMENU_ENTRY) refuse("IS_SMENU_FLAG : no a sub-menu entry");
    return n.behaviour == behaviour::AT_LEAST_ONE;
}

// ---- walking --------------------------------------------------------------------------------

bool is_question_tree_empty(const question_tree& t) noexcept {
    return internal_tree::is_tree_empty(t.tree);
}

std::int32_t get_nb_fils(const question_tree& t) {
    if (is_question_tree_empty(t)) refuse("GET_NB_FILS : there is no node in the tree");
    trace("--> GET_NB_FILS (QT)");
    const std::int32_t count = internal_tree::current_number_of_son(t.tree);
    if (traced()) trace("<-- GET_NB_FILS avec" + types_predefinis::trace_image(count));
    return count;
}

question_tree get_nieme_fils(const question_tree& t, std::int32_t n) {
    if (is_question_tree_empty(t)) refuse("GET_NIEME_FILS : there is no node in the tree");
    if (traced()) trace("--> GET_NIEME_FILS (QT, " + types_predefinis::trace_image(n) + ")");
    if (n > internal_tree::current_number_of_son(t.tree))
        refuse("GET_NIEME_FILS : there are not that much sons");
    // The copy shares the group and the context, then only its cursor moves. The son's handle
    // therefore keeps the whole tree alive, and a session change made through it reaches the
    // father's handle too.
    question_tree son = t;
    son.tree = internal_tree::current_goto_son(t.tree, n);
    trace("<-- GET_NIEME_FILS");
    return son;
}

vstring get_qtree_name(const question_tree& t) {
    return zt_strings::to_vstring(get_qtree_name_str(t));
}

std::string get_qtree_name_str(const question_tree& t) {
    // Goes up to the root first, so the answer is the same from any cursor position, unlike
    // get_node_name.
    return internal_tree::current_content_access(internal_tree::current_goto_root(t.tree)).name;
}

// ---- the whole tree -------------------------------------------------------------------------

question_tree purge_qtree(question_tree& tree) {
    // Removes what is not enabled and the fathers left without sons, then empties the handle it
    // was given. The result starts with a new context, so session variables and tags have to be
    // loaded again by whoever needs them.
    trace("--> PURGE_QTREE (TREE_TO_PURGE)");
    aff_arbre(tree);
    // A tree held by this handle alone is cut in place; one shared with others is copied, so that
    // the other handles keep their nodes.
    question_tree result = purged_in_place(tree) ? purge_alone(tree) : filter(tree.tree);
    if (is_question_tree_empty(result)) {
        // Nothing was kept, so the menu becomes the root with a single entry that says there is no
        // service. The root's content can still be read: filter does not touch the source, and
        // purge_alone empties the handle only when it keeps something.
        result = create_qtree(internal_tree::current_content_access(tree.tree));
        const std::string text = framework_err_msg::internal_msg_erreur::get_message(
            framework_err_msg::fm_msg_no_service);
        add_fils(result, create_node(node_type::MENU_ITEM, text));
    }
    dessaloc_qtree(tree);
    aff_arbre(result);
    trace("<-- PURGE_QTREE");
    return result;
}

void evaluate_qtree(question_tree& tree, bool only_changed, dolv_program& out, bool force) {
    // Cleared before anything can throw, so after a failure the caller holds an empty list and not
    // an old one. The states already stored in the visited nodes are not taken back.
    out = glst_dolv_instructions::internal_glst_dolv_instruction::empty_list;
    // The caller's own cursor is moved to the root, and stays there after the call.
    tree.tree = internal_tree::current_goto_root(tree.tree);
    dolv_program commands = glst_dolv_instructions::internal_glst_dolv_instruction::empty_list;
    evaluation e{only_changed,       force,   get_qtree_name_str(tree), session_vars(tree),
                 service_tags(tree), commands};
    try {
        e.visit(tree.tree);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(commands);
        throw;
    }
    out = glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(commands);
}

void produce_dolv_sequence(const question_tree& tree, dolv_program& out) {
    // The walk starts at the cursor with an empty father name. To get the begin, end and enable
    // instructions, the cursor must be on a ROOT node.
    aff_arbre(tree);
    dolv_program commands = glst_dolv_instructions::internal_glst_dolv_instruction::empty_list;
    try {
        produce_commands(tree.tree, "", commands);
    } catch (...) {
        glst_dolv_instructions::destroy_dolv_program(commands);
        throw;
    }
    out = glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(commands);
}

void produce_service_table(const question_tree& tree, ts::table_service& out) {
    // The node under the cursor gives the main name of the keys, so the cursor should be on the
    // root for a full table.
    const qtree_node& root = internal_tree::current_content_access(tree.tree);
    out = ts::internal_table::premier_element(
        collect(tree.tree, zt_strings::to_vstring(root.name), zt_strings::empty_vstring));
}

void aff_arbre(const question_tree& tree) {
    if (!traced()) return;
    trace("========= Ceci est un arbre de questions =========");
    // Shows the whole tree, wherever the cursor stands.
    if (!is_question_tree_empty(tree)) dump(internal_tree::current_goto_root(tree.tree), 0);
    trace("Variables de session ------------");
    qs::display_table_of_session_variables(session_vars(tree));
    trace("Flags de services    ------------");
    qs::display_table_of_session_variables(service_tags(tree));
    trace(std::string(50, '='));
}

// ---- cache file -----------------------------------------------------------------------------

bool cache_file_text(const question_tree& tree, std::string& text) {
    text.clear();
    cache_writer w{text};
    w.record(tree.tree);
    // One marker more than the records need when the first node is a father. The reader stops
    // after that node's record and does not take this line.
    w.line(kw_end_subtree);
    return !w.line_end_in_a_text;
}

void save_question_tree(const question_tree& tree, const services_fichiers::file_link& file) {
    std::string text;
    (void)cache_file_text(tree, text);
    const int slot = presentation::create(file);
    // The slot is closed on both ways out. The text cannot be empty, since its end marker is
    // always written, so size() - 1 does not wrap around.
    try {
        // The text ends with its last line's end, which the writer adds.
        presentation::ecrire(slot, std::string_view(text).substr(0, text.size() - 1), true);
    } catch (...) {
        presentation::close(slot);
        throw;
    }
    presentation::close(slot);
}

question_tree load_question_tree(const services_fichiers::file_link& file) {
    std::string text;
    // Covers the reading of the file only. question_tree_of_text traces its own failures, and
    // inside this try they would be traced twice.
    try {
        text = interface_os::read_whole_file(file);
    } catch (...) {
        internal_error("LOAD_QUESTION_TREE: internal problem...");
        throw;
    }
    return question_tree_of_text(text);
}

question_tree question_tree_of_text(std::string_view text) {
    try {
        // The context exists from the start, so that every copy of the
        // result shares the one its tags go into.
        auto context = std::make_shared<session_context>();
        cache_reader r{utilitaires_pour_fichiers_texte::split_lines(text)};
        // Bare for a moment: nothing between this line and group_of can fail, and group_of frees
        // the nodes if it fails itself.
        tree_handle t(r.record());
        question_tree result{t, group_of(t), std::move(context)};
        // Added once the tree has its owner, so a failure here frees everything. Two nodes with
        // the same internal name give one tag, because add_service_tag leaves an existing one
        // alone.
        for (const std::string& name : r.internal_names)
            add_service_tag(result, zt_strings::to_vstring(name));
        return result;
    } catch (...) {
        internal_error("LOAD_QUESTION_TREE: internal problem...");
        throw;
    }
}

// ---- session context ------------------------------------------------------------------------

void get_session_context(question_tree& tree, bool administration) {
    // Makes the context when there is none. The lists are those of every handle that shares it.
    session_context& c = context_of(tree);
    qs::load_session_variables(c.session_vars,
                               administration ? "session_var.adm" : "session_var.usr");
    qs::load_session_variables(c.service_tags,
                               administration ? "services_tag.adm" : "services_tag.usr");
}

void save_session_context(const question_tree& tree, bool administration) {
    // A tree that has no context saves two empty lists.
    qs::save_session_variables(session_vars(tree),
                               administration ? "session_var.adm" : "session_var.usr");
    qs::save_session_variables(service_tags(tree),
                               administration ? "services_tag.adm" : "services_tag.usr");
}

void set_service_tag(question_tree& tree, const vstring& name, bool launched_ok, bool launched_pb,
                     bool never_launched) {
    session_context& c = context_of(tree);
    // A known tag gets the three new values. An unknown one is created with them after a warning,
    // so the call has its effect in both cases.
    if (qs::internal_lst_sv::existe_estampille(c.service_tags, name)) {
        qs::reset_service_tag_value(c.service_tags, name, launched_ok, launched_pb, never_launched);
        return;
    }
    internal_error(std::string("SET_SERVICE_TAG : Warning, service tag ")
                       .append(view(name))
                       .append(" not found."));
    c.service_tags = qs::internal_lst_sv::ajouter_ordonne(
        qs::create_session_service_tag(name, launched_ok, launched_pb, never_launched),
        c.service_tags);
}

void add_service_tag(question_tree& tree, const vstring& name) {
    trace("--> ADD_SERVICE_TAG");
    session_context& c = context_of(tree);
    // A tag that exists keeps its values: adding it again does not forget that the service was
    // launched.
    if (!qs::has_entry(c.service_tags, name)) {
        trace("l'estampille n'existe pas!!!");
        c.service_tags = qs::internal_lst_sv::ajouter_ordonne(
            qs::create_session_service_tag(name, false, false, true), c.service_tags);
    }
    trace("<-- ADD_SERVICE_TAG");
}

void add_session_var(question_tree& tree, const vstring& name, const vstring& value,
                     bool persistent) {
    // An empty value means removal. A known name takes the new value or is removed; an unknown one
    // is created, or reported when the value is empty. The persistent choice counts only at
    // creation, since changing a value does not pass it on.
    if (traced()) {
        std::string line("--> ADD_SESSION_VAR (QT, ");
        line.append(printable(name)).append(", \"").append(printable(value)).append("\", ");
        trace(line.append(enum_images::image(persistent)).append(")"));
    }
    // A session-file line holds the name and the value between TABs: a TAB,
    // CR or LF in either, or an empty name (two TABs read as one), would
    // read back as another variable.
    std::string refusal;
    if (holds_line_break_or_tab(name) || holds_line_break_or_tab(value))
        refusal.append("ADD_SESSION_VAR : Warning, variable ")
            .append(printable(name))
            .append(" holds a TAB, CR or LF and is not set.");
    else if (name.length == 0)
        refusal = "ADD_SESSION_VAR : Warning, a variable without name is not set.";
    // A refused variable is a warning and not an exception, so the caller goes on. The return
    // comes before context_of, and a refusal creates no context.
    if (!refusal.empty()) {
        internal_error(refusal);
        trace("<-- ADD_SESSION_VAR");
        return;
    }
    session_context& c = context_of(tree);
    qs::display_table_of_session_variables(c.session_vars);
    const bool exists = qs::internal_lst_sv::existe_estampille(c.session_vars, name);
    if (traced())
        trace(std::string("La variable existe-t-elle ? ").append(enum_images::image(exists)));
    if (exists) {
        if (value.length == 0) {
            trace("On procede a la destruction");
            c.session_vars = qs::internal_lst_sv::supprimer_estampille(c.session_vars, name);
        } else {
            qs::reset_session_var_value(c.session_vars, name, value);
        }
    } else if (value.length == 0) {
        std::string line("ADD_SESSION_VAR : Warning, new variable ");
        internal_error(line.append(view(name)).append(" has empty value and is not created."));
    } else {
        c.session_vars = qs::internal_lst_sv::ajouter_ordonne(
            qs::create_session_variable(name, value, persistent), c.session_vars);
    }
    qs::display_table_of_session_variables(c.session_vars);
    trace("<-- ADD_SESSION_VAR");
}

bool is_special_var_set(const question_tree& tree, const vstring& name) {
    return qs::internal_lst_sv::existe_estampille(session_vars(tree), name);
}

}  // namespace gest_arbre_question
