// The generic n-ary tree: values of an element type kept in nodes that have
// any number of ordered sons.
//
// A tree is reached through a small handle (node count, root, cursor) that is
// passed and returned by value; copies of a handle share the nodes behind it.
// Every operation that changes a tree returns the updated handle, and the
// caller keeps that one in place of its own; `destroy_n_ary_tree` alone
// updates the caller's handle in place.
//
// Most building and cutting operations come in two forms:
//   - the `se_` form works on the nodes of the tree it is given, changes them
//     in place, and the handle it returns shares them;
//   - the plain form first duplicates its tree arguments, works on the
//     copies and returns a tree sharing no node with its arguments, which
//     stay as they were.  An empty tree argument is refused by the
//     duplication with predefined::CONSTRAINT_ERROR.
//
// Ownership: nodes belong to no handle.  Whoever builds or duplicates a tree
// frees it once, through one handle, with `destroy_n_ary_tree` (or cuts parts
// of it with `se_current_suppress_sub_tree`).  After an `se_` attach the
// attached nodes belong to the receiving tree: freeing that tree frees them,
// and they are not freed again through the attached tree's own handle.
//
// Shared subtrees.  `se_extract_subtree` answers a handle on the subtree under
// the cursor that shares its nodes with the tree it was taken from, and its
// root keeps its father link: `is_current_a_root` answers False there and
// `current_goto_father` climbs into the enclosing tree.  The question trees
// rely on that link.  Such a handle is a view: it must never be freed itself
// (free the enclosing tree, or take `extract_subtree`, whose copy has a root
// without father).  Debug builds assert that a root being freed has no
// father.
//
// An instance is an alias of `n_ary_tree_manager` with a tag type that
// carries the instance's exception names:
//
//     struct internal_tree_names {
//         static constexpr const char* n_ary_tree_error = "UNIT.INSTANCE.N_ARY_TREE_ERROR";
//         static constexpr const char* path_tree_error = "UNIT.INSTANCE.PATH_TREE_ERROR";
//     };
//     using internal_tree = generic_n_ary_tree_manager::n_ary_tree_manager<entry, internal_tree_names>;
//
// Each instance's exceptions are types of their own: internal_tree::N_ARY_TREE_ERROR
// (misuse: an empty tree, no current node, a son index above the son count)
// and internal_tree::PATH_TREE_ERROR (a path that does not lead through
// existing sons).  The tree writes no traces.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/zt_error.hpp"

namespace generic_n_ary_tree_manager {

// Verdicts a visitor could give a traversal.  No traversal consumes one yet:
// the visitors of this generic return nothing.
enum class run_action : std::uint8_t { NO_ACTION, SET_CURRENT, BREAK, SET_CURRENT_AND_BREAK, STOP_IF_ON_CURRENT_NODE };

// The literal's name in capitals ("SET_CURRENT").  A byte that is no
// literal gives "".
[[nodiscard]] std::string_view image(run_action a) noexcept;

// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored.  Any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] run_action to_run_action(std::string_view text);

// Entry k is the 1-based index of the son taken at step k from the root; the
// empty path designates the root.
using path_tree = std::vector<std::int32_t>;

// True when the path has at least one entry and every entry is 0.
[[nodiscard]] bool is_empty(const path_tree& path) noexcept;

template <class Tag>
struct n_ary_tree_error : ::zt_error::error {
    n_ary_tree_error() noexcept : ::zt_error::error(Tag::n_ary_tree_error) {}
};

template <class Tag>
struct path_tree_error : ::zt_error::error {
    path_tree_error() noexcept : ::zt_error::error(Tag::path_tree_error) {}
};

// The number of slots a sons array starts with; a full array is replaced by
// one of twice as many slots, so that attaching n sons one by one copies
// fewer than 2n references in all.
inline constexpr std::int32_t son_slots_step = 5;

template <class Element, class Tag, class Equal = std::equal_to<Element>>
struct n_ary_tree_manager {
    using element_type = Element;
    using N_ARY_TREE_ERROR = n_ary_tree_error<Tag>;
    using PATH_TREE_ERROR = path_tree_error<Tag>;

    struct node;
    // A sons array: son_slots node references on the heap, slot k holding
    // son k + 1.
    using set_of_node = node**;

    // One node: its own copy of the element, its father (null for a root)
    // and its sons.  Slots 1 to son_count of the sons array hold the sons in
    // order; the array has son_slots slots (0 and no array until the first
    // son is attached).
    struct node {
        Element content;
        node* father = nullptr;
        std::int32_t son_count = 0;
        std::int32_t son_slots = 0;
        set_of_node sons = nullptr;
    };
    static constexpr node* no_node = nullptr;

    // The handle.  current is null in an empty tree, and in a non-empty tree
    // after `current_goto_father` from the root.
    struct n_ary_tree {
        std::int32_t node_count = 0;
        node* root = nullptr;
        node* current = nullptr;
        friend bool operator==(const n_ary_tree&, const n_ary_tree&) = default;
    };
    static constexpr n_ary_tree empty_n_ary_tree{};

    // ---- creation and handle queries ---------------------------------

    [[nodiscard]] static n_ary_tree create_empty_n_ary_tree() noexcept { return {}; }

    // A one-node tree holding a copy of e; root and cursor on it.
    [[nodiscard]] static n_ary_tree create_n_ary_tree(const Element& e) {
        node* n = new_node(e, nullptr);
        return {1, n, n};
    }

    [[nodiscard]] static bool is_tree_empty(const n_ary_tree& t) noexcept { return t.node_count == 0; }
    [[nodiscard]] static std::int32_t number_of_nodes(const n_ary_tree& t) noexcept { return t.node_count; }
    [[nodiscard]] static bool is_empty(const path_tree& path) noexcept { return generic_n_ary_tree_manager::is_empty(path); }

    // Nodes of this instance alive in the process: created and not yet
    // freed.  Lets tests show that freeing a tree frees all of it.
    [[nodiscard]] static std::int64_t live_node_count() noexcept { return live_nodes_; }

    // ---- queries on the current node (N_ARY_TREE_ERROR when the tree is
    // empty or has no cursor) ---------------------------------------------

    [[nodiscard]] static std::int32_t current_number_of_son(const n_ary_tree& t) { return current_of(t).son_count; }
    [[nodiscard]] static bool current_test_son(const n_ary_tree& t) { return current_of(t).son_count != 0; }
    [[nodiscard]] static bool is_current_a_leaf(const n_ary_tree& t) { return current_of(t).son_count == 0; }
    [[nodiscard]] static bool current_test_father(const n_ary_tree& t) { return current_of(t).father != nullptr; }
    [[nodiscard]] static bool is_current_a_root(const n_ary_tree& t) { return current_of(t).father == nullptr; }
    [[nodiscard]] static Element current_content(const n_ary_tree& t) { return current_of(t).content; }
    // The element inside the current node: changes made through it change
    // the tree.
    [[nodiscard]] static Element& current_content_access(const n_ary_tree& t) { return current_of(t).content; }
    // Number of slots of the current node's sons array (0 before its first
    // son): shows how the array grows.
    [[nodiscard]] static std::int32_t current_sons_capacity(const n_ary_tree& t) { return current_of(t).son_slots; }

    // ---- cursor moves: only the cursor of the returned handle changes ----

    [[nodiscard]] static n_ary_tree current_goto_root(const n_ary_tree& t) {
        if (t.node_count == 0) throw N_ARY_TREE_ERROR();
        return {t.node_count, t.root, t.root};
    }

    // From the root the result has no cursor.
    [[nodiscard]] static n_ary_tree current_goto_father(const n_ary_tree& t) {
        const node& c = current_of(t);
        return {t.node_count, t.root, c.father};
    }

    [[nodiscard]] static n_ary_tree current_goto_son(const n_ary_tree& t, std::int32_t n) {
        if (t.node_count == 0) throw N_ARY_TREE_ERROR();
        const node& c = current_of(t);
        if (n > c.son_count) throw N_ARY_TREE_ERROR();
        if (n < 1) throw predefined::CONSTRAINT_ERROR();
        return {t.node_count, t.root, c.sons[n - 1]};
    }

    // Cursor on the node the path leads to from the root.  An empty tree
    // raises N_ARY_TREE_ERROR; an entry that does not name an existing son
    // raises PATH_TREE_ERROR.
    [[nodiscard]] static n_ary_tree se_set_current(const n_ary_tree& t, const path_tree& path) {
        n_ary_tree r = current_goto_root(t);
        for (const std::int32_t step : path) {
            if (step < 1 || step > r.current->son_count) throw PATH_TREE_ERROR();
            r.current = r.current->sons[step - 1];
        }
        return r;
    }

    [[nodiscard]] static n_ary_tree set_current(const n_ary_tree& t, const path_tree& path) {
        return on_copy(t, [&path](const n_ary_tree& a) { return se_set_current(a, path); });
    }

    // ---- building, in place ------------------------------------------

    // The son tree's root becomes the last son of the current node; the
    // cursor stays on the current node.
    [[nodiscard]] static n_ary_tree se_add_son_to_current_node(const n_ary_tree& t, const n_ary_tree& son) {
        return add_son_tree(t, son, false);
    }

    [[nodiscard]] static n_ary_tree se_add_son_to_current_node(const n_ary_tree& t, const Element& e) {
        return add_son_element(t, e, false);
    }

    // The son tree's root becomes the first son; the other sons move one
    // place on.
    [[nodiscard]] static n_ary_tree se_add_first_son_to_current_node(const n_ary_tree& t, const n_ary_tree& son) {
        return add_son_tree(t, son, true);
    }

    [[nodiscard]] static n_ary_tree se_add_first_son_to_current_node(const n_ary_tree& t, const Element& e) {
        return add_son_element(t, e, true);
    }

    // A new root holding a copy of e, with the tree as its only son; root
    // and cursor on the new node.
    [[nodiscard]] static n_ary_tree se_add_root(const n_ary_tree& t, const Element& e) {
        if (t.node_count == 0) throw N_ARY_TREE_ERROR();
        node* top = new_father_node(e);
        attach(*top, t.root, false);
        return {t.node_count + 1, top, top};
    }

    // A new root holding a copy of e, with t1 as son 1 and t2 as son 2.
    [[nodiscard]] static n_ary_tree se_merge_two_trees(const n_ary_tree& t1, const n_ary_tree& t2, const Element& e) {
        if (t1.node_count == 0 || t2.node_count == 0) throw N_ARY_TREE_ERROR();
        node* top = new_father_node(e);
        attach(*top, t1.root, false);
        attach(*top, t2.root, false);
        return {1 + t1.node_count + t2.node_count, top, top};
    }

    // ---- building on copies ------------------------------------------

    [[nodiscard]] static n_ary_tree add_son_to_current_node(const n_ary_tree& t, const n_ary_tree& son) {
        check_rooted(t);
        check_rooted(son);
        return on_two_copies(t, son, [](const n_ary_tree& a, const n_ary_tree& b) { return se_add_son_to_current_node(a, b); });
    }

    [[nodiscard]] static n_ary_tree add_son_to_current_node(const n_ary_tree& t, const Element& e) {
        return on_copy(t, [&e](const n_ary_tree& a) { return se_add_son_to_current_node(a, e); });
    }

    [[nodiscard]] static n_ary_tree add_first_son_to_current_node(const n_ary_tree& t, const n_ary_tree& son) {
        check_rooted(t);
        check_rooted(son);
        return on_two_copies(t, son, [](const n_ary_tree& a, const n_ary_tree& b) { return se_add_first_son_to_current_node(a, b); });
    }

    [[nodiscard]] static n_ary_tree add_first_son_to_current_node(const n_ary_tree& t, const Element& e) {
        return on_copy(t, [&e](const n_ary_tree& a) { return se_add_first_son_to_current_node(a, e); });
    }

    [[nodiscard]] static n_ary_tree add_root(const n_ary_tree& t, const Element& e) {
        return on_copy(t, [&e](const n_ary_tree& a) { return se_add_root(a, e); });
    }

    [[nodiscard]] static n_ary_tree merge_two_trees(const n_ary_tree& t1, const n_ary_tree& t2, const Element& e) {
        check_rooted(t1);
        check_rooted(t2);
        return on_two_copies(t1, t2, [&e](const n_ary_tree& a, const n_ary_tree& b) { return se_merge_two_trees(a, b, e); });
    }

    [[nodiscard]] static n_ary_tree current_suppress_sub_tree(const n_ary_tree& t) {
        return on_copy(t, [](const n_ary_tree& a) { return se_current_suppress_sub_tree(a); });
    }

    // A deep copy of the subtree under the cursor; its root has no father.
    [[nodiscard]] static n_ary_tree extract_subtree(const n_ary_tree& t) { return duplicate_tree(se_extract_subtree(t)); }

    // ---- cutting, copying and freeing --------------------------------

    // A handle on the subtree under the cursor, sharing its nodes; its root
    // keeps its father (see the head of this file).  No cursor: the empty
    // handle.
    [[nodiscard]] static n_ary_tree se_extract_subtree(const n_ary_tree& t) {
        if (t.current == nullptr) return {};
        n_ary_tree sub{0, t.current, t.current};
        std::int32_t count = 0;
        preorder_traversal(sub, [&count](Element&, std::int32_t, std::int32_t, std::int32_t, bool) { ++count; });
        sub.node_count = count;
        return sub;
    }

    // The tree without the subtree under the cursor, whose nodes are freed;
    // the cursor goes to the father.  Removing the root frees the whole tree
    // and answers the empty handle.
    [[nodiscard]] static n_ary_tree se_current_suppress_sub_tree(const n_ary_tree& t) {
        const n_ary_tree up = current_goto_father(t);
        node* removed = t.current;
        if (removed == t.root) {
            free_root(removed);
            return {};
        }
        unlink_from_father(*removed);
        const std::int32_t freed = free_subtree(removed);
        return {t.node_count - freed, t.root, up.current};
    }

    // A deep copy: every node, element and sons array of its own, the sons
    // arrays as large as the source's.  The copy's cursor is the copy of the
    // source's current node, or its root when the source has no cursor.  An
    // empty tree is refused with predefined::CONSTRAINT_ERROR.
    [[nodiscard]] static n_ary_tree duplicate_tree(const n_ary_tree& t) {
        check_rooted(t);
        node* copy_root = new_node(t.root->content, nullptr);
        node* copy_current = copy_root;
        try {
            copy_sons(*t.root, *copy_root, t.current, copy_current);
        } catch (...) {
            free_subtree(copy_root);
            throw;
        }
        return {t.node_count, copy_root, copy_current};
    }

    // Frees every node of the tree and empties the handle.
    static void destroy_n_ary_tree(n_ary_tree& t) noexcept {
        if (t.root != nullptr) free_root(t.root);
        t = {};
    }

    // Gives the node a sons array of 5 slots when it has none, or one of
    // twice as many slots when every slot is taken (the sons keep their
    // places; the slots behind the son count are never read); otherwise
    // nothing.
    static void extend_son_lst_if_necessary(node& n) {
        if (n.sons != nullptr && n.son_count < n.son_slots) return;
        if (n.son_slots > std::numeric_limits<std::int32_t>::max() / 2) throw std::bad_alloc();
        const std::int32_t slots = n.son_slots == 0 ? son_slots_step : 2 * n.son_slots;
        node** grown = new node*[static_cast<std::size_t>(slots)]();
        for (std::int32_t i = 0; i < n.son_count; ++i) grown[i] = n.sons[i];
        delete[] n.sons;
        n.sons = grown;
        n.son_slots = slots;
    }

    // ---- whole-tree functions ----------------------------------------

    // Number of levels: nodes on the longest path from the root down to a
    // leaf; 1 for the empty tree too.
    [[nodiscard]] static std::int32_t depth(const n_ary_tree& t) {
        std::int32_t deepest = 0;
        postorder_traversal(t, [&deepest](Element&, std::int32_t d, std::int32_t, std::int32_t, bool) {
            if (d > deepest) deepest = d;
        });
        return deepest + 1;
    }

    // Same shape and equal elements, node by node; cursors, father links and
    // array sizes play no part.
    [[nodiscard]] static bool equal(const n_ary_tree& t1, const n_ary_tree& t2) {
        if (t1.node_count == 0) return t2.node_count == 0;
        if (t1.node_count != t2.node_count) return false;
        return equal_nodes(*t1.root, *t2.root);
    }

    // True when the path leads from the root through existing sons; the
    // empty path is valid exactly when the tree has a root.
    [[nodiscard]] static bool is_valid(const n_ary_tree& t, const path_tree& path) noexcept {
        const node* at = t.root;
        if (at == nullptr) return false;
        for (const std::int32_t step : path) {
            if (step < 1 || step > at->son_count) return false;
            at = at->sons[step - 1];
        }
        return true;
    }

    // ---- traversals ------------------------------------------------------
    //
    // The visitor is called as visitor(element, depth, index, brothers, leaf):
    // the element in place (for reading or updating), the node's depth (0
    // for the root), its index among its brothers and their number, that is
    // its father's son count (both 0 for the root), and whether it has no
    // son.  An empty tree visits nothing.

    // A node, then its sons 1 to n (n read after the visitor returned).
    template <class Visitor>
    static void preorder_traversal(const n_ary_tree& t, Visitor&& visitor) {
        if (t.root != nullptr) parcours_preorder(*t.root, 0, 0, 0, visitor);
    }

    // A node's sons 1 to n, then the node.
    template <class Visitor>
    static void postorder_traversal(const n_ary_tree& t, Visitor&& visitor) {
        if (t.root != nullptr) parcours_postorder(*t.root, 0, 0, 0, visitor);
    }

  private:
    static inline std::int64_t live_nodes_ = 0;

    // Stands for the one-node son tree of the element forms in their checks.
    static constexpr n_ary_tree one_node_stand_in{1, nullptr, nullptr};

    static node* new_node(const Element& e, node* father) {
        node* n = new node{e, father, 0, 0, nullptr};
        ++live_nodes_;
        return n;
    }

    // A new root holding e whose sons array is ready: attaching its first
    // sons cannot fail.
    static node* new_father_node(const Element& e) {
        node* top = new_node(e, nullptr);
        try {
            extend_son_lst_if_necessary(*top);
        } catch (...) {
            free_subtree(top);
            throw;
        }
        return top;
    }

    // The son tree's root made the first or the last son of the current
    // node; the cursor stays on the current node.
    static n_ary_tree add_son_tree(const n_ary_tree& t, const n_ary_tree& son, bool first) {
        check_attach(t, son);
        attach(*t.current, son.root, first);
        return {t.node_count + son.node_count, t.root, t.current};
    }

    // A new node holding e made the first or the last son of the current
    // node; it is freed again when the sons array cannot grow.
    static n_ary_tree add_son_element(const n_ary_tree& t, const Element& e, bool first) {
        check_attach(t, one_node_stand_in);
        node* n = new_node(e, nullptr);
        try {
            attach(*t.current, n, first);
        } catch (...) {
            free_subtree(n);
            throw;
        }
        return {t.node_count + 1, t.root, t.current};
    }

    static node& current_of(const n_ary_tree& t) {
        if (t.node_count == 0 || t.current == nullptr) throw N_ARY_TREE_ERROR();
        return *t.current;
    }

    static void check_rooted(const n_ary_tree& t) {
        if (t.root == nullptr) throw predefined::CONSTRAINT_ERROR();
    }

    static void check_attach(const n_ary_tree& t, const n_ary_tree& son) {
        if (son.node_count == 0) throw N_ARY_TREE_ERROR();
        if (t.node_count == 0) throw N_ARY_TREE_ERROR();
        if (t.current == nullptr) throw predefined::CONSTRAINT_ERROR();
    }

    // Makes son the first son of father (the others move one place on) or
    // its last.
    static void attach(node& father, node* son, bool first) {
        extend_son_lst_if_necessary(father);
        const std::int32_t at = first ? 0 : father.son_count;
        for (std::int32_t i = father.son_count; i > at; --i) father.sons[i] = father.sons[i - 1];
        father.sons[at] = son;
        ++father.son_count;
        son->father = &father;
    }

    // Takes n out of its father's sons, closing the gap.
    static void unlink_from_father(node& n) noexcept {
        node* father = n.father;
        if (father == nullptr) return;
        std::int32_t i = 0;
        while (i < father->son_count && father->sons[i] != &n) ++i;
        if (i == father->son_count) return;
        for (; i + 1 < father->son_count; ++i) father->sons[i] = father->sons[i + 1];
        --father->son_count;
        n.father = nullptr;
    }

    // Frees a handle's root and everything under it.  A root with a father
    // is a shared subtree still linked in another tree: freeing it through
    // this handle is a misuse.  Release builds take it out of that tree
    // first, so no father is left pointing at freed nodes.
    static void free_root(node* root) noexcept {
        assert(root->father == nullptr && "freeing a subtree that is still linked in its tree");
        unlink_from_father(*root);
        free_subtree(root);
    }

    // Frees n's subtree post-order (sons, then the sons array, the element
    // copy and the node); answers the number of nodes freed.
    static std::int32_t free_subtree(node* n) noexcept {
        std::int32_t freed = 1;
        for (std::int32_t i = 0; i < n->son_count; ++i) freed += free_subtree(n->sons[i]);
        delete[] n->sons;
        delete n;
        --live_nodes_;
        return freed;
    }

    // Copies src's sons under dst, depth first.  Each copy is linked in as
    // soon as it exists, so a copy that fails half way is a well-formed tree
    // that the caller frees whole.
    static void copy_sons(const node& src, node& dst, const node* src_current, node*& dst_current) {
        if (src.son_count == 0) return;
        dst.sons = new node*[static_cast<std::size_t>(src.son_slots)]();
        dst.son_slots = src.son_slots;
        for (std::int32_t i = 0; i < src.son_count; ++i) {
            const node& s = *src.sons[i];
            node* c = new_node(s.content, &dst);
            dst.sons[i] = c;
            dst.son_count = i + 1;
            if (&s == src_current) dst_current = c;
            copy_sons(s, *c, src_current, dst_current);
        }
    }

    static bool equal_nodes(const node& a, const node& b) {
        if (!Equal{}(a.content, b.content) || a.son_count != b.son_count) return false;
        for (std::int32_t i = 0; i < a.son_count; ++i)
            if (!equal_nodes(*a.sons[i], *b.sons[i])) return false;
        return true;
    }

    // Runs op on a copy of t; the copy is freed when op fails.
    template <class Op>
    static n_ary_tree on_copy(const n_ary_tree& t, Op op) {
        n_ary_tree copy = duplicate_tree(t);
        try {
            return op(copy);
        } catch (...) {
            destroy_n_ary_tree(copy);
            throw;
        }
    }

    // Runs op on copies of t1 and t2; both copies are freed when op fails,
    // the first one too when the second cannot be made.  Each copy is made
    // from its call, never assigned after an empty initialisation: g++ 12 at
    // -O1 and above may drop that initialisation, and a copy that throws
    // would leave the handler freeing whatever the variable held.
    template <class Op>
    static n_ary_tree on_two_copies(const n_ary_tree& t1, const n_ary_tree& t2, Op op) {
        n_ary_tree c1 = duplicate_tree(t1);
        try {
            return on_copy(t2, [&](const n_ary_tree& c2) { return op(c1, c2); });
        } catch (...) {
            destroy_n_ary_tree(c1);
            throw;
        }
    }

    template <class Visitor>
    static void parcours_preorder(node& n, std::int32_t d, std::int32_t index, std::int32_t brothers, Visitor& visitor) {
        visitor(n.content, d, index, brothers, n.son_count == 0);
        for (std::int32_t i = 0; i < n.son_count; ++i) parcours_preorder(*n.sons[i], d + 1, i + 1, n.son_count, visitor);
    }

    template <class Visitor>
    static void parcours_postorder(node& n, std::int32_t d, std::int32_t index, std::int32_t brothers, Visitor& visitor) {
        for (std::int32_t i = 0; i < n.son_count; ++i) parcours_postorder(*n.sons[i], d + 1, i + 1, n.son_count, visitor);
        visitor(n.content, d, index, brothers, n.son_count == 0);
    }
};

}  // namespace generic_n_ary_tree_manager
