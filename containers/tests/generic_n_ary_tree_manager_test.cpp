/*
 * Exercises a tree whose nodes hold an element and an ordered list of sons, reached through small
 * copyable handles made of a root, a current node and a node count. Operations with the se_ prefix
 * work on the nodes they are given and return an updated handle, while the plain forms first
 * duplicate their trees and leave the arguments alone. Copying a handle copies no node, so several
 * handles can name one tree, which must be destroyed once. The fixture checks after a test that no
 * node remains, which turns a forgotten or badly shared tree into a failure.
 */
#include "containers/generic_n_ary_tree_manager.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/predefined.hpp"

namespace generic_n_ary_tree_manager_test {

namespace {

namespace gt = generic_n_ary_tree_manager;

struct label_tree_names {
    static constexpr const char* n_ary_tree_error = "TREE_TEST.LABEL_TREE.N_ARY_TREE_ERROR";
    static constexpr const char* path_tree_error = "TREE_TEST.LABEL_TREE.PATH_TREE_ERROR";
};
using label_tree = gt::n_ary_tree_manager<std::string, label_tree_names>;
using tree = label_tree::n_ary_tree;

// "s1", "s2"...
std::string son_label(int i) {
    std::string label("s");
    return label.append(std::to_string(i));
}

// An entry holding a handle on another tree, as a menu entry holds its
// precondition tree: the handle is copied and compared as a handle.
struct menu_entry {
    std::string name;
    tree condition;
    // The comparison covers the condition handle as well as the name, so two entries whose
    // conditions differ merely in their cursor are unequal.
    friend bool operator==(const menu_entry&, const menu_entry&) = default;
};
struct menu_tree_names {
    static constexpr const char* n_ary_tree_error = "TREE_TEST.MENU_TREE.N_ARY_TREE_ERROR";
    static constexpr const char* path_tree_error = "TREE_TEST.MENU_TREE.PATH_TREE_ERROR";
};
using menu_tree = gt::n_ary_tree_manager<menu_entry, menu_tree_names>;

// An element whose copy fails once a countdown runs out.
struct fragile {
    // A value of n lets n copies through and makes the following ones throw until it is reset. It
    // is shared by the whole type, so a test must put back -1 before it builds further trees.
    static inline int copies_left = -1;  // negative: never fails
    int value = 0;
    explicit fragile(int v) : value(v) {}
    // Declaring this constructor suppresses the implicit move constructor, so building a fragile
    // from a temporary also comes through here and counts.
    fragile(const fragile& other) : value(other.value) {
        if (copies_left == 0) throw std::runtime_error("copy refused");
        if (copies_left > 0) --copies_left;
    }
    fragile& operator=(const fragile&) = default;
    friend bool operator==(const fragile&, const fragile&) = default;
};
struct fragile_tree_names {
    static constexpr const char* n_ary_tree_error = "TREE_TEST.FRAGILE_TREE.N_ARY_TREE_ERROR";
    static constexpr const char* path_tree_error = "TREE_TEST.FRAGILE_TREE.PATH_TREE_ERROR";
};
using fragile_tree = gt::n_ary_tree_manager<fragile, fragile_tree_names>;

// Equality on the first letter only, to show `equal` uses the instance's.
struct same_initial {
    // An empty string has an empty first letter, so two empty strings compare equal and substr
    // does not throw.
    bool operator()(const std::string& a, const std::string& b) const { return a.substr(0, 1) == b.substr(0, 1); }
};
using initial_tree = gt::n_ary_tree_manager<std::string, label_tree_names, same_initial>;

using T = label_tree;
using N_ARY = label_tree::N_ARY_TREE_ERROR;
using PATH = label_tree::PATH_TREE_ERROR;
using RANGE = predefined::CONSTRAINT_ERROR;

// The labels in preorder, each with its depth: "A0 B1 C2".
std::string shape(const tree& t) {
    std::string out;
    T::preorder_traversal(t, [&out](std::string& e, std::int32_t d, std::int32_t, std::int32_t, bool) {
        if (!out.empty()) out += ' ';
        // Label and depth are joined without a separator: node "A1" at depth 2 prints as "A12".
        out += e + std::to_string(d);
    });
    return out;
}

// A root "R" with sons "A", "B", "C"; "A" has sons "A1", "A2".
tree sample() {
    tree t = T::create_n_ary_tree("R");
    // Adding a son leaves the cursor on the receiving node, so the three labels become brothers
    // under "R" without moving back between calls.
    for (const char* s : {"A", "B", "C"}) t = T::se_add_son_to_current_node(t, std::string(s));
    t = T::current_goto_son(t, 1);
    t = T::se_add_son_to_current_node(t, std::string("A1"));
    t = T::se_add_son_to_current_node(t, std::string("A2"));
    // Six nodes in all, with the cursor on the root; the expected counts in the tests below start
    // from that.
    return T::current_goto_root(t);
}

// Every test must leave no node alive.
class Tree : public ::testing::Test {
  protected:
    void TearDown() override {
        // The counts are compared with zero, not with a starting value, so nodes leaked by one
        // test also fail the tests that run after it in the same process.
        EXPECT_EQ(T::live_node_count(), 0);
        EXPECT_EQ(menu_tree::live_node_count(), 0);
        EXPECT_EQ(fragile_tree::live_node_count(), 0);
    }
};

TEST_F(Tree, SonsArrayDoublesFromFiveAndCopiesKeepItsSize) {
    tree t = T::create_n_ary_tree("F");
    EXPECT_EQ(T::current_sons_capacity(t), 0);
    // The first son brings 5 slots, the sixth finds them full and brings 10, and the eleventh
    // brings 20.
    const std::int32_t expected_slots[] = {5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 20};
    for (int i = 0; i < 11; ++i) {
        t = T::se_add_son_to_current_node(t, son_label(i + 1));
        EXPECT_EQ(T::current_sons_capacity(t), expected_slots[i]) << "after son " << i + 1;
        EXPECT_EQ(T::current_number_of_son(t), i + 1);
        EXPECT_EQ(T::current_content(T::current_goto_son(t, i + 1)), son_label(i + 1));
        // The sixth son has just forced the growth, so the copy must have 10 slots for 6 sons, not
        // an array cut to fit.
        if (i == 5) {
            tree copy = T::duplicate_tree(t);
            EXPECT_EQ(T::current_sons_capacity(copy), 10);
            EXPECT_EQ(T::current_number_of_son(copy), 6);
            EXPECT_EQ(T::current_content(T::current_goto_son(copy, 6)), "s6");
            EXPECT_TRUE(T::equal(t, copy));
            // A leaf's copy gets no array.
            EXPECT_EQ(T::current_sons_capacity(T::current_goto_son(copy, 1)), 0);
            T::destroy_n_ary_tree(copy);
        }
    }
    EXPECT_EQ(T::number_of_nodes(t), 12);
    // Root and eleven sons; the copy made on the way is already freed and does not count.
    EXPECT_EQ(T::live_node_count(), 12);
    T::destroy_n_ary_tree(t);
    // Destroying also resets the caller's handle, but other handles on the same tree would still
    // hold the old pointers.
    EXPECT_EQ(t, T::empty_n_ary_tree);
}

TEST_F(Tree, Depth) {
    tree t = T::create_empty_n_ary_tree();
    // An empty tree has the same depth as a single node, so depth cannot be used to tell them
    // apart.
    EXPECT_EQ(T::depth(t), 1);
    t = T::create_n_ary_tree("R");
    EXPECT_EQ(T::depth(t), 1);
    t = T::se_add_son_to_current_node(t, std::string("S"));
    EXPECT_EQ(T::depth(t), 2);
    t = T::se_add_son_to_current_node(T::current_goto_son(t, 1), std::string("G"));
    // The cursor is on "S", yet the answer is 3: depth is measured from the handle's root, not
    // from the cursor.
    EXPECT_EQ(T::depth(t), 3);
    t = T::se_add_son_to_current_node(T::current_goto_root(t), std::string("S2"));
    // "S2" reaches depth 2 and the branch through "S" stays at 3, so the longest branch decides.
    EXPECT_EQ(T::depth(t), 3);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, EmptyPath) {
    const struct {
        gt::path_tree path;
        bool empty;
    } cases[] = {{{}, false}, {{0}, true}, {{0, 0, 0}, true}, {{0, 2}, false}, {{2, 0}, false}, {{-1}, false}};
    // A path counts as empty when it has at least one step and its steps are all 0; a path with no
    // step at all does not. The free function and the one of the instance must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(gt::is_empty(c.path), c.empty) << ::testing::PrintToString(c.path);
        EXPECT_EQ(T::is_empty(c.path), c.empty);
    }
}

TEST_F(Tree, PathsLeadThroughExistingSons) {
    tree t = sample();
    const struct {
        gt::path_tree path;
        bool valid;
        const char* reached;  // null: se_set_current raises PATH_TREE_ERROR
    } cases[] = {
        {{}, true, "R"},        {{1}, true, "A"},     {{3}, true, "C"},   {{1, 2}, true, "A2"}, {{4}, false, nullptr},
        {{0}, false, nullptr},  {{-2}, false, nullptr}, {{2, 1}, false, nullptr}, {{1, 2, 1}, false, nullptr},
    };
    // The cursor starts on "B", yet {} reaches "R" and {1} reaches "A": paths are followed from
    // the root, whatever the current node. Steps count sons from 1, so {1, 2} is the second son of
    // the first son.
    const tree moved = T::current_goto_son(t, 2);
    for (const auto& c : cases) {
        const std::string p = ::testing::PrintToString(c.path);
        EXPECT_EQ(T::is_valid(t, c.path), c.valid) << p;
        if (c.reached != nullptr) {
            const tree at = T::se_set_current(moved, c.path);
            EXPECT_EQ(T::current_content(at), c.reached) << p;
            // Moving the cursor in place keeps the root and the node count; the handle still
            // stands for the whole tree.
            EXPECT_EQ(at.root, t.root);
            EXPECT_EQ(at.node_count, t.node_count);
        } else {
            EXPECT_THROW((void)T::se_set_current(moved, c.path), PATH) << p;
            EXPECT_THROW((void)T::set_current(moved, c.path), PATH) << p;  // its copy is freed
        }
    }
    // The plain form moves the cursor of a copy.
    tree copy = T::set_current(moved, {1, 1});
    EXPECT_NE(copy.root, t.root);
    EXPECT_EQ(T::current_content(copy), "A1");
    EXPECT_EQ(T::current_content(moved), "B");
    T::destroy_n_ary_tree(copy);

    const tree empty{};
    // The path with no step needs a root to stand on, so it is refused on an empty tree and
    // accepted on a single node.
    EXPECT_FALSE(T::is_valid(empty, {}));
    EXPECT_FALSE(T::is_valid(empty, {1}));
    // The two forms fail differently: the in-place one reports the tree error, while the plain one
    // fails with the range failure, as duplicating an empty tree does.
    EXPECT_THROW((void)T::se_set_current(empty, {}), N_ARY);
    EXPECT_THROW((void)T::set_current(empty, {}), RANGE);
    tree leaf = T::create_n_ary_tree("L");
    EXPECT_TRUE(T::is_valid(leaf, {}));
    EXPECT_FALSE(T::is_valid(leaf, {1}));
    T::destroy_n_ary_tree(leaf);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, GoingToSons) {
    tree t = sample();
    // An index below 1 is a range failure, whereas an index above the number of sons is a tree
    // error. The first test wins on a leaf too, where 0 still gives the range failure.
    EXPECT_THROW((void)T::current_goto_son(t, 0), RANGE);
    EXPECT_THROW((void)T::current_goto_son(t, -1), RANGE);
    EXPECT_THROW((void)T::current_goto_son(t, 4), N_ARY);
    const tree leaf = T::current_goto_son(t, 3);
    EXPECT_THROW((void)T::current_goto_son(leaf, 1), N_ARY);
    EXPECT_THROW((void)T::current_goto_son(leaf, 0), RANGE);
    EXPECT_THROW((void)T::current_goto_son(tree{}, 1), N_ARY);
    EXPECT_THROW((void)T::current_goto_son(T::current_goto_father(t), 1), N_ARY);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, QueriesOnTheCurrentNode) {
    tree t = sample();
    const tree a = T::current_goto_son(t, 1);
    const tree a2 = T::current_goto_son(a, 2);
    const struct {
        const tree* at;
        std::int32_t sons;
        bool has_father;
    } cases[] = {{&t, 3, false}, {&a, 2, true}, {&a2, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(T::current_number_of_son(*c.at), c.sons);
        EXPECT_EQ(T::current_test_son(*c.at), c.sons != 0);
        EXPECT_EQ(T::is_current_a_leaf(*c.at), c.sons == 0);
        EXPECT_EQ(T::current_test_father(*c.at), c.has_father);
        EXPECT_EQ(T::is_current_a_root(*c.at), !c.has_father);
    }
    EXPECT_EQ(T::current_content(T::current_goto_father(a2)), "A");

    // A copy leaves the node alone; access changes it.
    std::string copy = T::current_content(a2);
    copy = "changed";
    EXPECT_EQ(T::current_content(a2), "A2");
    // The handle is const but the node is not: the reference reaches the element inside the tree,
    // and the change is visible through t.
    T::current_content_access(a2) = "A2bis";
    EXPECT_EQ(shape(t), "R0 A1 A12 A2bis2 B1 C1");
    T::current_content_access(a2) = "A2";
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");
    T::destroy_n_ary_tree(t);
}

// Every query on the current node and every move needing a cursor refuses
// an empty tree and a tree without cursor with N_ARY_TREE_ERROR.
TEST_F(Tree, NoCurrentNodeIsRefused) {
    tree t = sample();
    // Going up from the root does not fail; it yields a handle whose cursor is null and whose root
    // and count are kept. A second step upward from there is refused.
    const tree none = T::current_goto_father(t);
    ASSERT_EQ(none.current, nullptr);
    ASSERT_EQ(none.node_count, t.node_count);
    for (const tree& h : {tree{}, none}) {
        EXPECT_THROW((void)T::current_number_of_son(h), N_ARY);
        EXPECT_THROW((void)T::current_test_son(h), N_ARY);
        EXPECT_THROW((void)T::is_current_a_leaf(h), N_ARY);
        EXPECT_THROW((void)T::current_test_father(h), N_ARY);
        EXPECT_THROW((void)T::is_current_a_root(h), N_ARY);
        EXPECT_THROW((void)T::current_content(h), N_ARY);
        EXPECT_THROW((void)T::current_content_access(h), N_ARY);
        EXPECT_THROW((void)T::current_goto_father(h), N_ARY);
        EXPECT_THROW((void)T::se_current_suppress_sub_tree(h), N_ARY);
    }
    // Going back to the root needs a root but no cursor, so the empty handle is the one tried
    // here.
    EXPECT_THROW((void)T::current_goto_root(tree{}), N_ARY);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, FromTheRootUpward) {
    tree t = sample();
    const tree none = T::current_goto_father(t);
    EXPECT_EQ(none.current, nullptr);
    // Attaching needs a cursor: the range failure, nothing attached.
    tree son = T::create_n_ary_tree("X");
    EXPECT_THROW((void)T::se_add_son_to_current_node(none, son), RANGE);
    EXPECT_THROW((void)T::se_add_son_to_current_node(none, std::string("X")), RANGE);
    EXPECT_THROW((void)T::se_add_first_son_to_current_node(none, son), RANGE);
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");
    // The root is still known to the handle, which makes this the way back after stepping above
    // it.
    EXPECT_EQ(T::current_content(T::current_goto_root(none)), "R");

    // A copy of a handle without cursor has its cursor on its root...
    tree copy = T::duplicate_tree(none);
    EXPECT_EQ(copy.current, copy.root);
    T::destroy_n_ary_tree(copy);
    // ... so the plain forms work under the root's copy.
    tree added = T::add_son_to_current_node(none, son);
    EXPECT_EQ(shape(added), "R0 A1 A12 A22 B1 C1 X1");
    EXPECT_EQ(added.current, added.root);
    T::destroy_n_ary_tree(added);
    // The copy has its cursor on its root, so the suppression takes the whole copy and returns the
    // empty tree while t is untouched.
    const tree cut = T::current_suppress_sub_tree(none);
    EXPECT_EQ(cut, T::empty_n_ary_tree);
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");
    // The refused attachments did not take this tree, and the plain form used a copy of it, so it
    // still has to be freed here.
    T::destroy_n_ary_tree(son);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, EmptyTreesAreRefusedBeforeAnythingChanges) {
    tree t = sample();
    // Copies the handle, not the nodes. The comparison at the end shows that root, cursor and
    // count survive the refusals, and shape covers the nodes.
    const tree before = t;
    tree one = T::create_n_ary_tree("X");
    const tree empty{};
    // In place: N_ARY_TREE_ERROR, the son tree tested first.
    EXPECT_THROW((void)T::se_add_son_to_current_node(t, empty), N_ARY);
    EXPECT_THROW((void)T::se_add_first_son_to_current_node(t, empty), N_ARY);
    EXPECT_THROW((void)T::se_add_son_to_current_node(empty, one), N_ARY);
    EXPECT_THROW((void)T::se_add_son_to_current_node(empty, empty), N_ARY);
    EXPECT_THROW((void)T::se_add_son_to_current_node(empty, std::string("X")), N_ARY);
    EXPECT_THROW((void)T::se_add_first_son_to_current_node(empty, std::string("X")), N_ARY);
    EXPECT_THROW((void)T::se_add_root(empty, "X"), N_ARY);
    EXPECT_THROW((void)T::se_merge_two_trees(t, empty, "X"), N_ARY);
    EXPECT_THROW((void)T::se_merge_two_trees(empty, t, "X"), N_ARY);
    // On copies: the duplication refuses with the range failure.
    EXPECT_THROW((void)T::add_son_to_current_node(t, empty), RANGE);
    EXPECT_THROW((void)T::add_son_to_current_node(empty, one), RANGE);
    EXPECT_THROW((void)T::add_son_to_current_node(empty, std::string("X")), RANGE);
    EXPECT_THROW((void)T::add_first_son_to_current_node(t, empty), RANGE);
    EXPECT_THROW((void)T::add_first_son_to_current_node(empty, std::string("X")), RANGE);
    EXPECT_THROW((void)T::add_root(empty, "X"), RANGE);
    EXPECT_THROW((void)T::merge_two_trees(t, empty, "X"), RANGE);
    EXPECT_THROW((void)T::merge_two_trees(empty, t, "X"), RANGE);
    EXPECT_THROW((void)T::current_suppress_sub_tree(empty), RANGE);
    EXPECT_THROW((void)T::extract_subtree(empty), RANGE);
    EXPECT_THROW((void)T::duplicate_tree(empty), RANGE);
    EXPECT_EQ(t, before);
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");
    // Six nodes of the sample and the single "X": whatever the plain forms duplicated before
    // refusing has been freed again.
    EXPECT_EQ(T::live_node_count(), 7);
    T::destroy_n_ary_tree(one);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, AttachingInPlace) {
    tree t = T::create_n_ary_tree("F");
    t = T::se_add_son_to_current_node(t, std::string("A"));
    tree b = T::create_n_ary_tree("B");
    b = T::se_add_son_to_current_node(b, std::string("B1"));
    t = T::se_add_son_to_current_node(t, b);
    // "F" and "A" plus the two nodes of the attached tree. The nodes of b now belong to t, so b
    // must not be destroyed on its own.
    EXPECT_EQ(t.node_count, 4);
    EXPECT_EQ(T::current_content(t), "F");
    EXPECT_FALSE(T::is_current_a_root(b));  // b's root now has a father

    tree x = T::create_n_ary_tree("X");
    x = T::se_add_son_to_current_node(x, std::string("X1"));
    const tree r = T::se_add_first_son_to_current_node(t, x);
    // The attached root takes place 1 and the older sons move up by one, which is why "A" is
    // looked for at place 2.
    EXPECT_EQ(shape(r), "F0 X1 X12 A1 B1 B12");
    EXPECT_EQ(r.node_count, 6);
    EXPECT_EQ(r.current, t.current);
    EXPECT_EQ(T::current_content(T::current_goto_son(r, 2)), "A");
    const tree r2 = T::se_add_first_son_to_current_node(r, std::string("W"));
    EXPECT_EQ(shape(r2), "F0 W1 X1 X12 A1 B1 B12");
    EXPECT_EQ(r2.node_count, 7);

    // Freeing the receiving tree frees the attached ones.
    tree all = r2;
    // r2 is const and destroying needs a handle it can reset, hence the copy. This one call covers
    // the trees attached from b and x.
    T::destroy_n_ary_tree(all);
}

// Many sons under one node, attached last and first in turn, some removed:
// every son stays in its place through the growths, and the array is the
// smallest of 5, 10, 20, ... slots that held them all.
TEST_F(Tree, ManySonsKeepTheirPlacesThroughTheGrowths) {
    tree t = T::create_n_ary_tree("F");
    std::vector<std::string> expected;
    for (int i = 1; i <= 1000; ++i) {
        // One label in three goes to the front and the others to the back; the vector undergoes
        // the same moves and serves as the reference.
        if (i % 3 == 0) {
            t = T::se_add_first_son_to_current_node(t, son_label(i));
            expected.insert(expected.begin(), son_label(i));
        } else {
            t = T::se_add_son_to_current_node(t, son_label(i));
            expected.push_back(son_label(i));
        }
    }
    // Doubling from 5 gives 640 after seven growths, too few for 1000 sons, and 1280 after the
    // eighth.
    EXPECT_EQ(T::current_sons_capacity(t), 1280);
    // Places refer to the list as it stands after the earlier removals, so 500 is a place among
    // the 999 sons left. Each suppression returns the cursor to the father, ready for the next.
    for (const int removed : {1000, 500, 1, 2}) {
        t = T::se_current_suppress_sub_tree(T::current_goto_son(t, removed));
        expected.erase(expected.begin() + (removed - 1));
    }
    ASSERT_EQ(T::current_number_of_son(t), static_cast<std::int32_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(T::current_content(T::current_goto_son(t, static_cast<std::int32_t>(i) + 1)), expected[i]);
    tree copy = T::duplicate_tree(t);
    // 996 sons remain, and the removals have not shrunk the size that the copy takes over.
    EXPECT_EQ(T::current_sons_capacity(copy), 1280);
    EXPECT_TRUE(T::equal(t, copy));
    T::destroy_n_ary_tree(copy);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, AttachingFirstGrowsTheArrayToo) {
    tree t = T::create_n_ary_tree("F");
    // Counting down while adding in front leaves the labels in rising order; the last addition,
    // "s1", is the sixth son and makes the 5 slots grow.
    for (int i = 6; i >= 1; --i) t = T::se_add_first_son_to_current_node(t, son_label(i));
    EXPECT_EQ(T::current_sons_capacity(t), 10);
    EXPECT_EQ(shape(t), "F0 s11 s21 s31 s41 s51 s61");
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, NewRoots) {
    tree t = T::create_n_ary_tree("A");
    t = T::se_add_son_to_current_node(t, std::string("A1"));
    const tree below = T::current_goto_son(t, 1);
    // The cursor is on "A1", but the new root goes above the root of the whole tree, not above the
    // current node.
    tree r = T::se_add_root(below, "top");
    EXPECT_EQ(r.node_count, 3);
    EXPECT_EQ(r.current, r.root);
    EXPECT_EQ(shape(r), "top0 A1 A12");

    tree copy = T::add_root(r, "top2");
    // Reads as "top2" at depth 0 and "top" at depth 1. The next line shows that r did not receive
    // the extra root.
    EXPECT_EQ(shape(copy), "top20 top1 A2 A13");
    EXPECT_EQ(shape(r), "top0 A1 A12");

    tree u = T::create_n_ary_tree("U");
    u = T::se_add_son_to_current_node(u, std::string("U1"));
    u = T::se_add_son_to_current_node(u, std::string("U2"));
    tree merged = T::merge_two_trees(copy, u, "M");
    // One new root, four nodes copied from copy and three from u; u stays usable and is merged
    // again below, in place.
    EXPECT_EQ(merged.node_count, 8);
    EXPECT_EQ(shape(merged), "M0 top21 top2 A3 A14 U1 U12 U22");
    tree v = T::create_n_ary_tree("V");
    v = T::se_add_son_to_current_node(v, std::string("V1"));
    const tree m = T::se_merge_two_trees(v, u, "M");
    EXPECT_EQ(m.node_count, 6);
    EXPECT_EQ(m.current, m.root);
    EXPECT_EQ(T::current_content(T::current_goto_son(m, 1)), "V");
    EXPECT_EQ(T::current_content(T::current_goto_son(m, 2)), "U");

    // The in-place merge took over the nodes of v and u, so freeing mm frees them too, and neither
    // may be destroyed separately.
    tree mm = m;
    T::destroy_n_ary_tree(mm);
    T::destroy_n_ary_tree(merged);
    T::destroy_n_ary_tree(copy);
    T::destroy_n_ary_tree(r);
}

TEST_F(Tree, PlainFormsLeaveTheirArgumentsAlone) {
    tree t = sample();
    const tree at_a = T::current_goto_son(t, 1);
    tree son = T::create_n_ary_tree("S");
    son = T::se_add_son_to_current_node(son, std::string("S1"));
    const tree t_before = at_a, son_before = son;

    // The copy keeps the place of the cursor: the son arrives under the copied "A", and the
    // returned handle is on that node.
    tree r = T::add_son_to_current_node(at_a, son);
    EXPECT_EQ(at_a, t_before);
    EXPECT_EQ(son, son_before);
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");
    EXPECT_EQ(shape(son), "S0 S11");
    EXPECT_TRUE(T::is_current_a_root(son));
    EXPECT_EQ(shape(r), "R0 A1 A12 A22 S2 S13 B1 C1");
    EXPECT_EQ(r.node_count, 8);
    EXPECT_EQ(T::current_content(r), "A");
    EXPECT_EQ(T::current_content(T::current_goto_son(r, 3)), "S");
    EXPECT_NE(r.root, t.root);

    tree f = T::add_first_son_to_current_node(at_a, std::string("Z"));
    EXPECT_EQ(shape(f), "R0 A1 Z2 A12 A22 B1 C1");
    tree f2 = T::add_first_son_to_current_node(at_a, son);
    EXPECT_EQ(shape(f2), "R0 A1 S2 S13 A12 A22 B1 C1");
    tree l = T::add_son_to_current_node(at_a, std::string("Z"));
    EXPECT_EQ(shape(l), "R0 A1 A12 A22 Z2 B1 C1");
    tree cut = T::current_suppress_sub_tree(at_a);
    EXPECT_EQ(shape(cut), "R0 B1 C1");
    // "A" was removed with its two sons from the copy, and the cursor moved to the father, the
    // copied "R".
    EXPECT_EQ(T::current_content(cut), "R");
    EXPECT_EQ(shape(t), "R0 A1 A12 A22 B1 C1");

    // Seven separate trees, since each plain form returned nodes of its own. at_a is another
    // handle on t and must not be destroyed as well.
    for (tree* h : {&r, &f, &f2, &l, &cut, &son, &t}) T::destroy_n_ary_tree(*h);
}

TEST_F(Tree, Equality) {
    tree t = sample();
    // The duplicate covers the whole tree although the cursor is on "B"; the place of the cursor
    // alone makes the two handles differ.
    tree copy = T::duplicate_tree(T::current_goto_son(t, 2));
    tree one = T::create_n_ary_tree("R");
    tree other = T::create_n_ary_tree("R");
    for (const char* s : {"B", "A", "C"}) other = T::se_add_son_to_current_node(other, std::string(s));
    // Son 2 is "A" in this order, and the cursor stays there, so "A2" is attached beside "A1" in
    // the next step.
    other = T::se_add_son_to_current_node(T::current_goto_son(other, 2), std::string("A1"));
    other = T::se_add_son_to_current_node(other, std::string("A2"));
    tree grown = T::duplicate_tree(t);
    grown = T::se_add_son_to_current_node(T::current_goto_son(grown, 3), std::string("C1"));
    tree renamed = T::duplicate_tree(t);
    T::current_content_access(T::current_goto_son(renamed, 3)) = "Q";
    const struct {
        const tree* a;
        const tree* b;
        bool equal;
    } cases[] = {
        {&T::empty_n_ary_tree, &T::empty_n_ary_tree, true},
        {&T::empty_n_ary_tree, &one, false},
        {&one, &T::empty_n_ary_tree, false},
        {&t, &copy, true},  // cursors differ
        {&t, &other, false},  // the same sons in another order
        {&t, &grown, false},
        {&t, &renamed, false},
        {&one, &one, true},
    };
    for (const auto& c : cases) EXPECT_EQ(T::equal(*c.a, *c.b), c.equal) << shape(*c.a) << " / " << shape(*c.b);

    // The instance's own element equality decides.
    initial_tree::n_ary_tree x = initial_tree::create_n_ary_tree("apple");
    initial_tree::n_ary_tree y = initial_tree::create_n_ary_tree("avocado");
    initial_tree::n_ary_tree z = initial_tree::create_n_ary_tree("banana");
    EXPECT_TRUE(initial_tree::equal(x, y));
    EXPECT_FALSE(initial_tree::equal(x, z));
    for (auto* h : {&x, &y, &z}) initial_tree::destroy_n_ary_tree(*h);

    for (tree* h : {&t, &copy, &one, &other, &grown, &renamed}) T::destroy_n_ary_tree(*h);
}

TEST_F(Tree, SuppressingSubtrees) {
    tree t = sample();
    tree r = T::se_current_suppress_sub_tree(T::current_goto_son(t, 2));
    EXPECT_EQ(shape(r), "R0 A1 A12 A22 C1");
    EXPECT_EQ(r.node_count, 5);
    EXPECT_EQ(r.current, r.root);
    // "C" was third and closes the gap left by "B"; places stay consecutive.
    EXPECT_EQ(T::current_content(T::current_goto_son(r, 2)), "C");
    EXPECT_EQ(T::live_node_count(), 5);

    // A subtree of three nodes, the cursor going to its father.
    r = T::se_current_suppress_sub_tree(T::current_goto_son(r, 1));
    EXPECT_EQ(shape(r), "R0 C1");
    // The five nodes left lose "A" and its two sons, not just the node under the cursor.
    EXPECT_EQ(r.node_count, 2);
    EXPECT_EQ(T::live_node_count(), 2);

    // The last son, then the root.
    r = T::se_current_suppress_sub_tree(T::current_goto_son(r, 1));
    EXPECT_EQ(T::current_number_of_son(r), 0);
    r = T::se_current_suppress_sub_tree(r);
    // Suppressing the root leaves the empty handle, so this test has nothing left to destroy.
    EXPECT_EQ(r, T::empty_n_ary_tree);
}

TEST_F(Tree, SharedSubtreeKeepsItsFather) {
    tree t = sample();
    // Without a current node the in-place extraction answers with the empty tree instead of
    // raising, unlike extract_subtree, which gives the range failure on an empty tree.
    EXPECT_EQ(T::se_extract_subtree(T::current_goto_father(t)), T::empty_n_ary_tree);
    EXPECT_EQ(T::se_extract_subtree(tree{}), T::empty_n_ary_tree);

    const tree sub = T::se_extract_subtree(T::current_goto_son(t, 1));
    EXPECT_EQ(sub.node_count, 3);
    EXPECT_EQ(sub.root, sub.current);
    // sub treats "A" as its root and counts 3 nodes, but "A" keeps its link to "R". Moving to the
    // father therefore leaves the subtree, as the next line shows.
    EXPECT_FALSE(T::is_current_a_root(sub));
    EXPECT_EQ(T::current_content(T::current_goto_father(sub)), "R");
    EXPECT_EQ(shape(sub), "A0 A11 A21");
    EXPECT_EQ(T::depth(sub), 2);
    // The nodes are the tree's own.
    T::current_content_access(T::current_goto_son(sub, 1)) = "a1";
    EXPECT_EQ(shape(t), "R0 A1 a12 A22 B1 C1");

    // The copy stands alone.
    tree alone = T::extract_subtree(T::current_goto_son(t, 1));
    EXPECT_TRUE(T::is_current_a_root(alone));
    EXPECT_EQ(alone.node_count, 3);
    EXPECT_TRUE(T::equal(alone, sub));
    T::destroy_n_ary_tree(alone);
    // After the copy is freed, the sample's six nodes remain: sub added none, so destroying t
    // alone ends the test.
    EXPECT_EQ(T::live_node_count(), 6);
    T::destroy_n_ary_tree(t);
}

#ifndef NDEBUG
TEST_F(Tree, FreeingASharedSubtreeIsCaughtInDebugBuilds) {
    // In this style the test program is started again for the statement, so the nodes built before
    // the abort live in the child process and do not upset the counts checked in TearDown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            tree t = sample();
            tree sub = T::se_extract_subtree(T::current_goto_son(t, 1));
            T::destroy_n_ary_tree(sub);
        },
        "still linked");
    // The same node can be removed through a handle on the whole tree, as in SuppressingSubtrees.
    // Here the handle's own root is a node that still has a father, and that is refused.
    EXPECT_DEATH(
        {
            tree t = sample();
            const tree sub = T::se_extract_subtree(T::current_goto_son(t, 2));
            (void)T::se_current_suppress_sub_tree(sub);
        },
        "still linked");
}
#endif

TEST_F(Tree, Traversals) {
    tree t = sample();
    struct visit {
        std::string e;
        // index counts from 1 among the sons of the father, and brothers includes the node itself:
        // "A2" is 2 of 2. The root has 0 for both.
        std::int32_t depth, index, brothers;
        bool leaf;
        bool operator==(const visit&) const = default;
    };
    std::vector<visit> pre, post;
    T::preorder_traversal(t, [&pre](std::string& e, std::int32_t d, std::int32_t i, std::int32_t b, bool leaf) {
        pre.push_back({e, d, i, b, leaf});
    });
    const std::vector<visit> expected_pre = {{"R", 0, 0, 0, false}, {"A", 1, 1, 3, false}, {"A1", 2, 1, 2, true},
                                             {"A2", 2, 2, 2, true},  {"B", 1, 2, 3, true},  {"C", 1, 3, 3, true}};
    EXPECT_EQ(pre, expected_pre);
    T::postorder_traversal(t, [&post](std::string& e, std::int32_t d, std::int32_t i, std::int32_t b, bool leaf) {
        post.push_back({e, d, i, b, leaf});
    });
    const std::vector<visit> expected_post = {{"A1", 2, 1, 2, true}, {"A2", 2, 2, 2, true}, {"A", 1, 1, 3, false},
                                              {"B", 1, 2, 3, true},  {"C", 1, 3, 3, true},  {"R", 0, 0, 0, false}};
    // A node comes after its sons in this order, so "A" follows "A1" and "A2", and the root is
    // last.
    EXPECT_EQ(post, expected_post);

    // The visitor works in place and may carry its own context.
    struct upper {
        int calls = 0;
        void operator()(std::string& e, std::int32_t, std::int32_t, std::int32_t, bool) {
            ++calls;
            for (char& c : e) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            e += "!";
        }
    } up;
    T::preorder_traversal(t, up);
    // The count is read from the caller's object, so the traversal has to call that object and not
    // a copy of it.
    EXPECT_EQ(up.calls, 6);
    // The labels were capitals already, so the visible change is the added mark; the digit after
    // it is the depth.
    EXPECT_EQ(shape(t), "R!0 A!1 A1!2 A2!2 B!1 C!1");

    int visits = 0;
    T::preorder_traversal(tree{}, [&visits](std::string&, std::int32_t, std::int32_t, std::int32_t, bool) { ++visits; });
    T::postorder_traversal(tree{}, [&visits](std::string&, std::int32_t, std::int32_t, std::int32_t, bool) { ++visits; });
    // Both traversals accept an empty tree and make no call.
    EXPECT_EQ(visits, 0);
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, ElementsHoldingTreesShareThem) {
    tree cond = T::create_n_ary_tree("and");
    cond = T::se_add_son_to_current_node(cond, std::string("x"));
    menu_tree::n_ary_tree menu = menu_tree::create_n_ary_tree({"root", {}});
    // The entry receives a copy of the handle, so cond remains the handle through which the two
    // condition nodes are freed.
    menu = menu_tree::se_add_son_to_current_node(menu, menu_entry{"item", cond});
    menu_tree::n_ary_tree copy = menu_tree::duplicate_tree(menu);
    EXPECT_TRUE(menu_tree::equal(menu, copy));
    // The copy shares the condition nodes: moving only the cursor of the inner
    // handle makes the entries differ, as handles are compared whole.
    const menu_tree::n_ary_tree item = menu_tree::current_goto_son(copy, 1);
    EXPECT_EQ(menu_tree::current_content(item).condition.root, cond.root);
    // The new handle has the same root and another current node, which is enough to make the
    // entries unequal.
    menu_tree::current_content_access(item).condition = T::current_goto_son(cond, 1);
    EXPECT_FALSE(menu_tree::equal(menu, copy));
    // Freeing the menus leaves the condition alone.
    menu_tree::destroy_n_ary_tree(copy);
    menu_tree::destroy_n_ary_tree(menu);
    EXPECT_EQ(T::live_node_count(), 2);
    EXPECT_EQ(shape(cond), "and0 x1");
    T::destroy_n_ary_tree(cond);
}

TEST_F(Tree, FailedCopiesFreeWhatTheyBuilt) {
    using F = fragile_tree;
    F::n_ary_tree t = F::create_n_ary_tree(fragile(0));
    for (int i = 1; i <= 4; ++i) t = F::se_add_son_to_current_node(t, fragile(i));
    t = F::se_add_son_to_current_node(F::current_goto_son(t, 2), fragile(20));
    t = F::current_goto_root(t);
    ASSERT_EQ(F::live_node_count(), 6);
    // Duplicating six nodes takes at least six element copies, so every limit from 0 to 5 stops it
    // partway. The count must come back to 6 each time, whichever node the failure struck.
    for (int allowed = 0; allowed < 6; ++allowed) {
        fragile::copies_left = allowed;
        EXPECT_THROW((void)F::duplicate_tree(t), std::runtime_error) << allowed;
        fragile::copies_left = -1;
        EXPECT_EQ(F::live_node_count(), 6) << allowed;
    }
    // Two copies: the failure may come in the first or in the second.
    F::n_ary_tree other = F::create_n_ary_tree(fragile(9));
    // The two trees hold 6 + 1 elements, so limits up to 6 still fail. With 6 the first tree can
    // be copied in full before the second one fails, and that finished copy has to be freed too.
    for (int allowed = 0; allowed < 7; ++allowed) {
        fragile::copies_left = allowed;
        EXPECT_THROW((void)F::add_son_to_current_node(t, other), std::runtime_error) << allowed;
        // The previous call used up the countdown, so it is set again to give the merge the same
        // limit.
        fragile::copies_left = allowed;
        EXPECT_THROW((void)F::merge_two_trees(t, other, fragile(5)), std::runtime_error) << allowed;
        fragile::copies_left = -1;
        EXPECT_EQ(F::live_node_count(), 7) << allowed;
    }
    F::destroy_n_ary_tree(other);
    // The in-place forms copy the element into a new node, so they can fail as well; the tree must
    // then keep its six nodes and its count.
    fragile::copies_left = 0;
    EXPECT_THROW((void)F::se_add_son_to_current_node(t, fragile(7)), std::runtime_error);
    EXPECT_THROW((void)F::se_add_root(t, fragile(7)), std::runtime_error);
    fragile::copies_left = -1;
    EXPECT_EQ(F::live_node_count(), 6);
    EXPECT_EQ(F::number_of_nodes(t), 6);
    F::destroy_n_ary_tree(t);
}

TEST_F(Tree, DestroyingTheEmptyHandle) {
    tree t{};
    // Destroying an empty handle is allowed and leaves it empty.
    T::destroy_n_ary_tree(t);
    EXPECT_EQ(t, T::empty_n_ary_tree);
    EXPECT_TRUE(T::is_tree_empty(t));
    EXPECT_EQ(T::number_of_nodes(t), 0);
    t = T::create_n_ary_tree("one");
    EXPECT_FALSE(T::is_tree_empty(t));
    T::destroy_n_ary_tree(t);
    EXPECT_TRUE(T::is_tree_empty(t));
}

TEST_F(Tree, InstanceExceptionsAreTypesOfTheirOwn) {
    static_assert(!std::is_same_v<label_tree::N_ARY_TREE_ERROR, menu_tree::N_ARY_TREE_ERROR>);
    static_assert(!std::is_same_v<label_tree::N_ARY_TREE_ERROR, label_tree::PATH_TREE_ERROR>);
    static_assert(std::is_base_of_v<zt_error::error, menu_tree::PATH_TREE_ERROR>);
    // A handle can be copied byte for byte and its destructor does nothing, so letting one go out
    // of scope frees no node; the trees are freed by explicit calls.
    static_assert(std::is_trivially_copyable_v<tree>);
    // The handler for the other instance comes first: if the two instances shared one exception
    // type, it would catch the error and fail the test.
    try {
        (void)menu_tree::current_goto_root(menu_tree::empty_n_ary_tree);
        ADD_FAILURE();
    } catch (const label_tree::N_ARY_TREE_ERROR&) {
        ADD_FAILURE() << "caught as another instance's";
    } catch (const zt_error::error& e) {
        EXPECT_STREQ(e.name(), "TREE_TEST.MENU_TREE.N_ARY_TREE_ERROR");
    }
    tree t = T::create_n_ary_tree("R");
    try {
        (void)T::se_set_current(t, {1});
        ADD_FAILURE();
    } catch (const zt_error::error& e) {
        EXPECT_STREQ(e.name(), "TREE_TEST.LABEL_TREE.PATH_TREE_ERROR");
    }
    // The refused move left t as it was, so its one node is still to be freed.
    T::destroy_n_ary_tree(t);
}

TEST_F(Tree, RunActionImages) {
    const struct {
        gt::run_action a;
        const char* text;
    } cases[] = {{gt::run_action::NO_ACTION, "NO_ACTION"},
                 {gt::run_action::SET_CURRENT, "SET_CURRENT"},
                 {gt::run_action::BREAK, "BREAK"},
                 {gt::run_action::SET_CURRENT_AND_BREAK, "SET_CURRENT_AND_BREAK"},
                 {gt::run_action::STOP_IF_ON_CURRENT_NODE, "STOP_IF_ON_CURRENT_NODE"}};
    for (const auto& c : cases) {
        EXPECT_EQ(gt::image(c.a), c.text);
        EXPECT_EQ(gt::to_run_action(c.text), c.a);
    }
    // Fixes the last literal at 4, the bound on which the test of bytes without a name relies.
    EXPECT_EQ(static_cast<int>(gt::run_action::STOP_IF_ON_CURRENT_NODE), 4);
    // Letter case and surrounding spaces are ignored when reading. A tab is not dropped, and a
    // space does not stand for the underscore, as the refused texts show.
    EXPECT_EQ(gt::to_run_action("  set_Current "), gt::run_action::SET_CURRENT);
    for (const char* bad : {"", "BREAKS", "SET CURRENT", "\tBREAK"})
        EXPECT_THROW((void)gt::to_run_action(bad), RANGE) << bad;
}

// A byte that is no literal has no name: the image is empty, never a read
// past the table of names.
TEST_F(Tree, RunActionImageOfAByteThatIsNoLiteral) {
    // 5 is the first byte past the last literal, and 255 is the largest a byte can hold.
    for (const std::uint8_t byte : {5, 6, 17, 128, 254, 255}) {
        const auto a = static_cast<gt::run_action>(byte);
        // Converted to int so that a failure prints the number and not a character.
        EXPECT_EQ(gt::image(a), "") << int{byte};
    }
    EXPECT_EQ(gt::image(static_cast<gt::run_action>(4)), "STOP_IF_ON_CURRENT_NODE");
}

}  // namespace

}  // namespace generic_n_ary_tree_manager_test
