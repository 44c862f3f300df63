/*
 * Runs the linked lists, their walks, cursor and key index against fixed tables, a random model,
 * misuse that must abort, and time budgets. A list_fixture builds one of three kinds of list and
 * owns its elements, so one scenario can run on plain and indexed lists alike. Walk functions
 * reach their test's state through the value slots that ParcoursListe and ParcoursInverse pass on.
 * The cursor (pTeteParcours, hLastIndex) and the counters nbListes and nbElements are shared by
 * the process, so tests deriving from lists_test reset the first and compare the second before and
 * after.
 */
#include "TOOLS_C/COMMON/tools/sources/CListes.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TOOLS_C/COMMON/tools/sources/ZTMemory.h"

namespace clistes_test {

namespace {

// ---- elements of three kinds of list ------------------------------------------

// The data of an element: its key first, so that the key offset is not 0
// only through `filler`.
struct item {
    std::uint64_t filler = 0;
    std::uint64_t key = 0;
    // Filled with "e" and the id. Eight bytes hold up to six digits and the final zero, enough for
    // the largest id in use here, 60200.
    char name[8] = {};
};

// A plain list, a list indexed on the key inside the element, and one
// indexed on the key behind the element's handle.
enum class kind { plain, indexed_inline, indexed_through_handle };

// The text also becomes the suffix of the parameterised test names, so it may hold only letters,
// digits and underscores.
const char* kind_name(kind k) {
    switch (k) {
        case kind::plain: return "plain";
        case kind::indexed_inline: return "indexed_inline";
        case kind::indexed_through_handle: return "indexed_through_handle";
    }
    return "?";
}

// Given both to LiNew and to the lookups: an indexed lookup with another offset compares other
// words and misses. It is 8 here, the size of `filler`.
constexpr std::int64_t key_offset = offsetof(item, key);

// A list of one kind with elements 1..n (key = id) and the elements kept
// for lookups by id.  Through handles, an element is a ZtHandle whose data
// holds the item, and the handle's own second word (its magic) is no key,
// so a lookup that read the key inside the handle would find nothing.
struct list_fixture {
    // Decides how element() makes an element and how id_of() reads one, so it must agree with the
    // way `list` was created.
    kind k;
    TeteListe* list;
    // Sized once by the constructor and never grown, because the list holds addresses into it. For
    // lists through handles the entry is only the source copied into the handle's block.
    std::vector<item> items;         // inline elements, by id - 1
    // A slot stays null until element() is first asked for that id; the destructor disposes of the
    // filled ones.
    std::vector<ZtHandle*> handles;  // elements through handles, by id - 1

    // Elements 1..n, or those of `initial`; ids up to n + 200 have an element.
    list_fixture(kind kind_of, std::uint64_t n, const std::vector<std::uint64_t>& initial = {})
        : k(kind_of), items(n + 200), handles(n + 200, nullptr) {
        // LiNew takes whether to index, whether the key lies behind a handle, and the key's offset
        // in bytes.
        list = k == kind::plain ? CreerListe()
                                : LiNew(1, k == kind::indexed_through_handle ? 1 : 0, key_offset);
        // element() has written the key before the list receives the pointer. The order matters
        // for an indexed list, which picks the bucket from the key at the time of insertion.
        for (std::uint64_t id = 1; id <= n; ++id) AjoutFinListe(list, element(id));
        for (std::uint64_t id : initial) AjoutFinListe(list, element(id));
    }
    // A copy would have both destructors empty and destroy the same list and dispose of the same
    // handles.
    list_fixture(const list_fixture&) = delete;
    list_fixture& operator=(const list_fixture&) = delete;
    ~list_fixture() {
        // DetruireListe aborts on a list that still has elements, so the list is emptied first.
        // The handles go last, since the list refers to them until then.
        ViderListe(list);
        DetruireListe(list);
        for (ZtHandle* h : handles) {
            // Null slots are passed over because DisposeHandle aborts on null.
            if (h != nullptr) DisposeHandle(h);
        }
    }

    // The element of an id (made on first use).
    void* element(std::uint64_t id) {
        // The id must lie in 1..items.size(); id 0 would wrap to a huge index. Calling again for
        // the same id writes the same key and name, so an element already filed in a bucket keeps
        // its key.
        item& it = items[id - 1];
        it.key = id;
        std::snprintf(it.name, sizeof it.name, "e%llu", static_cast<unsigned long long>(id));
        if (k != kind::indexed_through_handle) return &it;
        // A reference to the slot, so that the new handle is remembered and later calls return the
        // same pointer. Tests compare elements by address and rely on this.
        ZtHandle*& h = handles[id - 1];
        if (h == nullptr) {
            h = NewHandle(sizeof(item));
            *static_cast<item*>(h->data) = it;
        }
        return h;
    }

    // Reads the key where the list's kind keeps it. The element must not be null, so a node
    // deleted during a walk, whose element is null, has to be skipped before calling this.
    std::uint64_t id_of(const void* element) const {
        if (k != kind::indexed_through_handle) return static_cast<const item*>(element)->key;
        return static_cast<const item*>(static_cast<const ZtHandle*>(element)->data)->key;
    }

    // The live elements' ids, front to back, read from the ring itself.
    std::vector<std::uint64_t> ids() const {
        std::vector<std::uint64_t> out;
        // The ring is closed through its head, so the loop ends on coming back to `list`; an empty
        // list gives an empty vector at once.
        for (const NoeudListe* n = list->suivant; n != list; n = n->suivant) {
            // A deleted node stays linked until the outermost walk ends. Testing `supprime` first
            // keeps id_of() away from its null element.
            if (n->supprime == 0) out.push_back(id_of(n->element));
        }
        return out;
    }

    // Checks that every live element is found by its key in one bucket,
    // that the buckets hold nothing else, and that the ids of `gone` are
    // found nowhere.
    void expect_index_matches(const std::vector<std::uint64_t>& gone) const {
        // A plain list has a null index, so the bucket loop below would have nothing to read.
        if (k == kind::plain) return;
        // Comparing the sum of the bucket counts with the live ids catches entries left behind by
        // a removal, which the lookups by key alone would not show.
        std::uint64_t filed = 0;
        for (const TeteListe& bucket : list->index->seaux) filed += bucket.nombre;
        EXPECT_EQ(filed, ids().size());
        for (std::uint64_t id : ids()) {
            void* found = FindInListHashHandleULong(list, id, key_offset);
            ASSERT_NE(found, nullptr) << id;
            EXPECT_EQ(id_of(found), id);
        }
        // A key that left the list must be gone from its bucket as well, not merely from the ring.
        for (std::uint64_t id : gone) EXPECT_EQ(FindInListHashHandleULong(list, id, key_offset), nullptr) << id;
    }
};

// Checks that a test gives back every list and node it took.
class lists_test : public ::testing::Test {
  protected:
    // The cursor is cleared so that a test does not start on a node of an earlier one. The
    // counters are taken as a base, not expected to be 0.
    void SetUp() override {
        ListeInit();
        lists_ = nbListes;
        elements_ = nbElements;
    }
    // Runs after the test body has returned, so its local fixtures are already destroyed and both
    // counters must be back at their base.
    void TearDown() override {
        EXPECT_EQ(nbListes, lists_);
        EXPECT_EQ(nbElements, elements_);
    }

  private:
    std::uint64_t lists_ = 0;
    std::uint64_t elements_ = 0;
};

// ---- walks: one table, run on every kind of list ----------------------------

// What a walk case's function sees: the fixture, the ids visited and the
// live count after each visit's action.
struct walk_context;
using visit_action = std::function<std::int64_t(walk_context&, std::uint64_t id)>;

// Holds references only to the fixture and the action, which must outlive the walk; the vectors
// get one entry per visit and are compared whole afterwards.
struct walk_context {
    list_fixture& f;
    const visit_action& action;
    std::vector<std::uint64_t> visited;
    // NbElementListe leaves out deleted nodes, so this falls as soon as an action deletes.
    std::vector<std::uint16_t> live_counts;
    // `nombre` still counts deleted nodes that await the walk's end, so this falls behind no
    // deletion while the walk runs.
    std::vector<std::uint16_t> linked_counts;
};

// Checks the cursor before running the action, because an action may start a nested walk and move
// the cursor. The counts are taken after the action, and the action's result is handed back so
// that a value other than 0 stops the walk.
std::int64_t visit(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    auto& c = *static_cast<walk_context*>(values[0]);
    const std::uint64_t id = c.f.id_of(element);
    c.visited.push_back(id);
    EXPECT_EQ(hLastIndex->element, element);
    EXPECT_EQ(pTeteParcours, c.f.list);
    const std::int64_t result = c.action(c, id);
    c.live_counts.push_back(NbElementListe(c.f.list));
    c.linked_counts.push_back(c.f.list->nombre);
    return result;
}

// An inner walk that deletes the even elements.
std::int64_t delete_even(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    auto& f = *static_cast<list_fixture*>(values[0]);
    // Only even ids are removed, and the outer walk stands on 1 when this runs, so the inner walk
    // never deletes the node under the outer one.
    if (f.id_of(element) % 2 == 0) EnleveElement(f.list, element);
    return 0;
}

// One scenario: `action` runs on each visit, and the three vectors per visit must have equal
// lengths, including an entry for the visit that stops the walk.
struct walk_case {
    const char* name;
    std::vector<std::uint64_t> initial;
    bool reverse;
    visit_action action;
    std::vector<std::uint64_t> visited;
    std::vector<std::uint16_t> live_counts;    // NbElementListe after each visit
    std::vector<std::uint16_t> linked_counts;  // linked nodes after each visit
    std::int64_t result;
    // Read from the ring after the walk, so it also shows where inserted elements were linked.
    std::vector<std::uint64_t> after;          // the list once the walk ended
};

const std::vector<walk_case>& walk_cases() {
    static const std::vector<walk_case> cases = {
        {"plain walk", {1, 2, 3, 4, 5}, false, [](walk_context&, std::uint64_t) { return std::int64_t{0}; },
         {1, 2, 3, 4, 5}, {5, 5, 5, 5, 5}, {5, 5, 5, 5, 5}, 0, {1, 2, 3, 4, 5}},
        {"reverse walk", {1, 2, 3, 4, 5}, true, [](walk_context&, std::uint64_t) { return std::int64_t{0}; },
         {5, 4, 3, 2, 1}, {5, 5, 5, 5, 5}, {5, 5, 5, 5, 5}, 0, {1, 2, 3, 4, 5}},
        {"deleting the current element by its value: not counted at once, linked until the end", {1, 2, 3, 4, 5}, false,
         [](walk_context& c, std::uint64_t id) {
             // The third visit brings the live count from 5 to 4 while five nodes stay linked;
             // only the walk's end unlinks the node, leaving 1, 2, 4, 5.
             if (id == 3) EnleveElement(c.f.list, c.f.element(id));
             return std::int64_t{0};
         },
         {1, 2, 3, 4, 5}, {5, 5, 4, 4, 4}, {5, 5, 5, 5, 5}, 0, {1, 2, 4, 5}},
        {"deleting the current element through the cursor", {1, 2, 3, 4, 5}, false,
         [](walk_context&, std::uint64_t id) {
             // Deletes both ends: the live count is 4 after the first visit and 3 after the last.
             // The walk must still find its way on from a first node that is already deleted.
             if (id == 1 || id == 5) EnleveElementCourant();
             return std::int64_t{0};
         },
         {1, 2, 3, 4, 5}, {4, 4, 4, 4, 3}, {5, 5, 5, 5, 5}, 0, {2, 3, 4}},
        {"deleting every element in a reverse walk", {1, 2, 3, 4, 5}, true,
         [](walk_context&, std::uint64_t) {
             EnleveElementCourant();
             return std::int64_t{0};
         },
         {5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}, {5, 5, 5, 5, 5}, 0, {}},
        {"deleting an element not yet visited skips it", {1, 2, 3, 4, 5}, false,
         [](walk_context& c, std::uint64_t id) {
             // Element 4 is deleted two steps ahead of the cursor. Its node is still in the ring,
             // so the walk has to pass over it: 1, 2, 3, 5.
             if (id == 2) EnleveElement(c.f.list, c.f.element(4));
             return std::int64_t{0};
         },
         {1, 2, 3, 5}, {5, 4, 4, 4}, {5, 5, 5, 5}, 0, {1, 2, 3, 5}},
        {"ParcoursViderListe empties the list at the walk's end", {1, 2, 3, 4, 5}, false,
         [](walk_context& c, std::uint64_t id) {
             // Marks every element deleted without unlinking: after visit 2 the live count is 0
             // and the linked count still 5. No live node remains ahead, so the walk ends there
             // with result 0.
             if (id == 2) ParcoursViderListe(c.f.list);
             return std::int64_t{0};
         },
         {1, 2}, {5, 0}, {5, 5}, 0, {}},
        {"nested walks: the inner walk's deletions wait for the outer walk's end", {1, 2, 3, 4, 5}, false,
         [](walk_context& c, std::uint64_t id) {
             if (id == 1) {
                 // The inner walk deletes 2 and 4. At its end the depth falls from 2 to 1, not 0,
                 // so the nodes must stay linked for the outer walk, which then visits 1, 3, 5.
                 EXPECT_EQ(ParcoursListe(c.f.list, delete_even, &c.f), 0);
                 EXPECT_EQ(c.f.list->profondeur, 1);
                 // On the head, `supprime` counts the deleted nodes still linked; on a node it is
                 // the mark of deletion.
                 EXPECT_EQ(c.f.list->supprime, 2);
             }
             return std::int64_t{0};
         },
         {1, 3, 5}, {3, 3, 3}, {5, 5, 5}, 0, {1, 3, 5}},
        {"inserting after the cursor: the walk visits the new element", {1, 2, 3}, false,
         [](walk_context& c, std::uint64_t id) {
             // Element 6 is linked between 2 and 3, ahead of a forward walk, so it is the next one
             // visited.
             if (id == 2) ParcoursInsereApres(c.f.element(6));
             return std::int64_t{0};
         },
         {1, 2, 6, 3}, {3, 4, 4, 4}, {3, 4, 4, 4}, 0, {1, 2, 6, 3}},
        {"inserting before the cursor: the walk does not", {1, 2, 3}, false,
         [](walk_context& c, std::uint64_t id) {
             // Element 7 lands between 1 and 2, behind the forward cursor, so it shows up in the
             // final list but not among the visits.
             if (id == 2) ParcoursInsereAvant(c.f.element(7));
             return std::int64_t{0};
         },
         {1, 2, 3}, {3, 4, 4}, {3, 4, 4}, 0, {1, 7, 2, 3}},
        {"appending during a walk: the walk visits the new element", {1, 2, 3}, false,
         [](walk_context& c, std::uint64_t id) {
             // Added while the last element is being visited. It is reached because the walk looks
             // for the next node after the function returns, not before the call.
             if (id == 3) AjoutFinListe(c.f.list, c.f.element(8));
             return std::int64_t{0};
         },
         {1, 2, 3, 8}, {3, 3, 4, 4}, {3, 3, 4, 4}, 0, {1, 2, 3, 8}},
        {"a result other than 0 stops the walk and ends it", {1, 2, 3, 4, 5}, false,
         [](walk_context&, std::uint64_t id) {
             // Visit 3 returns -9, which becomes the walk's result. Stopping early must still run
             // the end of the walk, so that node 2, deleted one visit before, is freed.
             if (id == 2) EnleveElementCourant();
             return std::int64_t{id == 3 ? -9 : 0};
         },
         {1, 2, 3}, {5, 4, 4}, {5, 5, 5}, -9, {1, 3, 4, 5}},
        {"AjoutUFinListe of a present element changes nothing, of a deleted one appends", {1, 2, 3}, false,
         [](walk_context& c, std::uint64_t id) {
             if (id == 1) {
                 EXPECT_EQ(AjoutUFinListe(c.f.list, c.f.element(2)), 0);
                 EXPECT_EQ(AjoutUListe(c.f.list, c.f.element(2)), 0);
                 // A deleted node no longer counts as holding its element, so the next
                 // AjoutUFinListe appends a second node for 2. The list then has four linked nodes
                 // of which three are live, and the walk meets 2 last.
                 EnleveElement(c.f.list, c.f.element(2));
                 EXPECT_EQ(AjoutUFinListe(c.f.list, c.f.element(2)), 1);
             }
             return std::int64_t{0};
         },
         {1, 3, 2}, {3, 3, 3}, {4, 4, 4}, 0, {1, 3, 2}},
    };
    return cases;
}

// Joins the balance checks of lists_test with a list kind as parameter; both the table and the
// random runs use it.
class walk_test : public lists_test, public ::testing::WithParamInterface<kind> {};

// Builds a new fixture for each case, walks it once with visit(), then compares the record of the
// visits and the state the walk left behind.
TEST_P(walk_test, every_case_of_the_table) {
    for (const walk_case& w : walk_cases()) {
        SCOPED_TRACE(w.name);
        list_fixture f(GetParam(), 0, w.initial);
        // Taken before the walk, since the ids that disappeared can only be told by comparing the
        // two lists.
        const std::vector<std::uint64_t> before = f.ids();
        walk_context c{f, w.action, {}, {}, {}};
        const std::int64_t result = w.reverse ? ParcoursInverse(f.list, visit, &c) : ParcoursListe(f.list, visit, &c);
        EXPECT_EQ(result, w.result);
        EXPECT_EQ(c.visited, w.visited);
        EXPECT_EQ(c.live_counts, w.live_counts);
        EXPECT_EQ(c.linked_counts, w.linked_counts);
        EXPECT_EQ(f.ids(), w.after);
        // Once the walk ended, the deleted nodes are gone for good.
        EXPECT_EQ(f.list->profondeur, 0);
        EXPECT_EQ(f.list->supprime, 0);
        EXPECT_EQ(f.list->nombre, w.after.size());
        EXPECT_EQ(NbElementListe(f.list), w.after.size());
        std::vector<std::uint64_t> gone;
        for (std::uint64_t id : before) {
            // An id deleted and appended again, as 2 in the last case, is in `after` and so does
            // not count as gone.
            if (std::find(w.after.begin(), w.after.end(), id) == w.after.end()) gone.push_back(id);
        }
        f.expect_index_matches(gone);
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, walk_test,
                         ::testing::Values(kind::plain, kind::indexed_inline, kind::indexed_through_handle),
                         [](const ::testing::TestParamInfo<kind>& p) { return std::string(kind_name(p.param)); });

// ---- values, cursor and lookups ---------------------------------------------

std::int64_t record_values(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    // Records the first visit alone, as nine entries: the element, then the eight values. It
    // returns 0 even when it has nothing to record, so the walk goes on to the end and leaves the
    // cursor on the last element.
    auto& seen = *static_cast<std::vector<void*>*>(values[0]);
    if (!seen.empty()) return 0;
    seen.push_back(element);
    for (int i = 0; i < kZt_ParcoursNbValeurs; ++i) seen.push_back(values[i]);
    return 0;
}

TEST_F(lists_test, a_walk_passes_its_eight_values_on_and_the_unset_ones_as_null) {
    list_fixture f(kind::plain, 2);
    // Only the addresses matter, as distinct pointers to recognise. The first slot carries `seen`,
    // so v[0] is not passed.
    int v[8];
    std::vector<void*> seen;
    ParcoursListe(f.list, record_values, &seen, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    EXPECT_EQ(seen, (std::vector<void*>{f.element(1), &seen, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]}));
    // Without this the second walk would record nothing, because record_values stops at a vector
    // already filled.
    seen.clear();
    ParcoursInverse(f.list, record_values, &seen, &v[1]);
    EXPECT_EQ(seen, (std::vector<void*>{f.element(2), &seen, &v[1], nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr}));
    // The cursor stays on the last element visited.
    EXPECT_EQ(pTeteParcours, f.list);
    // The last walk went backwards, so the last element visited is the first of the list.
    EXPECT_EQ(hLastIndex->element, f.element(1));
}

TEST_F(lists_test, the_cursor_moves_with_the_first_and_last_lookups_only) {
    list_fixture empty(kind::plain, 0);
    EXPECT_EQ(ListePremier(empty.list), nullptr);
    EXPECT_EQ(pTeteParcours, empty.list);
    // On an empty list the cursor rests on the head itself, from which neither neighbour is an
    // element.
    EXPECT_EQ(hLastIndex, empty.list);
    EXPECT_EQ(ParcoursSuivant(), nullptr);
    EXPECT_EQ(ParcoursPrecedent(), nullptr);
    EXPECT_EQ(UnSeulElement(empty.list), 0);

    list_fixture f(kind::plain, 3);
    EXPECT_EQ(ListePremier(f.list), f.element(1));
    EXPECT_EQ(ParcoursSuivant(), f.element(2));
    EXPECT_EQ(ParcoursSuivant(), f.element(2));  // without moving
    EXPECT_EQ(ParcoursPrecedent(), nullptr);
    ParcoursSauvegarde saved;
    ParcoursSauve(&saved);
    EXPECT_EQ(ListeDernier(f.list), f.element(3));
    EXPECT_EQ(ParcoursPrecedent(), f.element(2));
    EXPECT_EQ(ParcoursSuivant(), nullptr);
    ParcoursRestore(&saved);
    // The saved cursor comes back to element 1 although ListeDernier had moved it to 3.
    EXPECT_EQ(hLastIndex->element, f.element(1));
    ListeInit();
    EXPECT_EQ(ParcoursSuivant(), nullptr);
    ParcoursInsereApres(f.element(9));  // no cursor: nothing
    // element(9) was made but not linked: an insertion at a cleared cursor is ignored.
    EXPECT_EQ(f.ids(), (std::vector<std::uint64_t>{1, 2, 3}));

    EXPECT_EQ(UnSeulElement(f.list), 0);
    // ListeInit had cleared the cursor, so finding it on 3 shows that UnSeulElement itself moves
    // it to the last element.
    EXPECT_EQ(hLastIndex->element, f.element(3));
    list_fixture one(kind::plain, 1);
    EXPECT_EQ(UnSeulElement(one.list), 1);
}

TEST_F(lists_test, freeing_the_cursors_node_or_list_clears_the_cursor) {
    // Outside a walk a removal frees its node at once: the cursor on it
    // does not survive it.
    list_fixture f(kind::plain, 3);
    // Puts the cursor on the node that the next line frees.
    ListePremier(f.list);
    EnleveElement(f.list, f.element(1));
    EXPECT_EQ(hLastIndex, nullptr);
    EXPECT_EQ(ParcoursSuivant(), nullptr);

    // Nor a walk's end that frees the last element visited.
    ParcoursListe(f.list, [](void*, void* const*) -> std::int64_t {
        // Deletes the two elements left. Their nodes live until the walk ends, and the one under
        // the cursor is freed there, so the cursor must be cleared at that moment.
        EnleveElementCourant();
        return 0;
    });
    EXPECT_EQ(hLastIndex, nullptr);
    EXPECT_EQ(pTeteParcours, nullptr);

    TeteListe* other = CreerListe();
    // The element belongs to `f`; `other` only refers to it and is destroyed before `f` goes.
    AjoutListe(other, f.element(5));
    ListeDernier(other);
    ViderListe(other);
    EXPECT_EQ(hLastIndex, nullptr);
    // The list is empty now, so the cursor sits on its head. Destroying the list must therefore
    // clear pTeteParcours too.
    ListePremier(other);
    DetruireListe(other);
    EXPECT_EQ(pTeteParcours, nullptr);
}

TEST_F(lists_test, insertions_removals_and_their_answers) {
    list_fixture f(kind::plain, 0);
    void* a = f.element(1);
    void* b = f.element(2);
    // The node is kept to tell it later from a second node holding the same element.
    NoeudListe* na = AjoutFinListe(f.list, a);
    EXPECT_EQ(na->element, a);
    AjoutListe(f.list, b);
    EXPECT_EQ(AjoutUListe(f.list, f.element(3)), 1);
    EXPECT_EQ(AjoutUFinListe(f.list, a), 0);
    // 1 was appended, then 2 and 3 were each put in front.
    EXPECT_EQ(f.ids(), (std::vector<std::uint64_t>{3, 2, 1}));
    // One element twice: the first live node holding it goes first.
    AjoutListe(f.list, a);
    EXPECT_EQ(ChercheElement(f.list, a), f.list->suivant);
    // Four nodes are linked here, a, 3, 2, a. The answer is 1 because the first and last hold the
    // same pointer, not because there is a single node.
    EXPECT_EQ(UnSeulElement(f.list), 1);  // its first and last are one element
    EnleveElement(f.list, a);
    EXPECT_EQ(f.ids(), (std::vector<std::uint64_t>{3, 2, 1}));
    // The front node went, and the one first appended is still there.
    EXPECT_EQ(ChercheElement(f.list, a), na);
    EXPECT_EQ(EnleveElementSiExiste(f.list, a), 1);
    EXPECT_EQ(EnleveElementSiExiste(f.list, a), 0);
    EXPECT_EQ(ChercheElement(f.list, a), nullptr);
    EXPECT_EQ(NbElementListe(f.list), 2);
    ListeTrace();
}

TEST_F(lists_test, find_in_list_compares_the_key_bytes_inside_or_behind_the_element) {
    list_fixture inline_list(kind::plain, 4);
    list_fixture handles(kind::indexed_through_handle, 4);
    const std::int64_t name = offsetof(item, name);
    // Length 3 includes the final zero, so the whole name has to match.
    EXPECT_EQ(FindInList(inline_list.list, 0, "e3", 3, name), inline_list.element(3));
    // One byte compares only the "e" that starts each name, so the first element answers.
    EXPECT_EQ(FindInList(inline_list.list, 0, "e", 1, name), inline_list.element(1));
    EXPECT_EQ(FindInList(inline_list.list, 0, "e9", 3, name), nullptr);
    // With length 0 there is nothing to differ, so the first element matches and the null key is
    // not a problem.
    EXPECT_EQ(FindInList(inline_list.list, 0, nullptr, 0, name), inline_list.element(1));
    std::uint64_t key = 4;
    EXPECT_EQ(FindInList(inline_list.list, 0, &key, sizeof key, key_offset), inline_list.element(4));
    EXPECT_EQ(FindInList(handles.list, 1, &key, sizeof key, key_offset), handles.element(4));
    // Without going through the handle, the bytes compared are those of the ZtHandle record
    // itself, not of the item behind it, so key 4 is not found.
    EXPECT_EQ(FindInList(handles.list, 0, &key, sizeof key, key_offset), nullptr);
}

// ---- the index ----------------------------------------------------------------

class index_test : public lists_test, public ::testing::WithParamInterface<kind> {};

// Takes an indexed list through insertion, lookup and each kind of removal, checking after each
// stage that the buckets hold just the live elements.
TEST_P(index_test, add_find_and_remove_read_the_key_alike) {
    list_fixture f(GetParam(), 0);
    const std::uint64_t live_before = nbElements;
    // Keys 1..100 in every bucket; each element has a node in the list and
    // one in its bucket.
    for (std::uint64_t id = 1; id <= 100; ++id) AjoutFinListe(f.list, f.element(id));
    EXPECT_EQ(nbElements - live_before, 200U);
    // Keys 32 apart share a bucket; 101 would be the next one, beyond the 100 added.
    EXPECT_EQ(f.list->index->seaux[5].nombre, 3);  // 5, 37 and 69
    // The bucket keeps the order of insertion: 5 went in before 37 and 69.
    EXPECT_EQ(f.list->index->seaux[5].suivant->element, f.element(5));
    for (std::uint64_t id = 1; id <= 100; ++id) {
        ASSERT_EQ(FindInListHashHandleULong(f.list, id, key_offset), f.element(id)) << id;
    }
    EXPECT_EQ(FindInListHashHandleULong(f.list, 101, key_offset), nullptr);
    EXPECT_EQ(FindInListHashHandleULong(f.list, 5, 0), nullptr);  // another offset reads other words

    // Every way out of the list takes the element out of its bucket.
    EnleveElement(f.list, f.element(5));
    EXPECT_EQ(EnleveElementSiExiste(f.list, f.element(37)), 1);
    // Puts the cursor on element 1, the one that EnleveElementCourant then removes.
    ListePremier(f.list);
    EnleveElementCourant();
    // Takes a node, not an element, hence the search first.
    EnleveElementIndex(f.list, ChercheElement(f.list, f.element(2)));
    f.expect_index_matches({1, 2, 5, 37});
    // Of 5, 37 and 69 only the last is left, and the walk below deletes it.
    EXPECT_EQ(f.list->index->seaux[5].nombre, 1);

    // So does a walk's deletion, at once, though the node stays linked
    // until the walk ends.
    ParcoursListe(
        f.list,
        [](void* element, void* const values[kZt_ParcoursNbValeurs]) -> std::int64_t {
            auto& fx = *static_cast<list_fixture*>(values[0]);
            if (fx.id_of(element) == 69) {
                EnleveElementCourant();
                EXPECT_EQ(FindInListHashHandleULong(fx.list, 69, key_offset), nullptr);
                // The node remains under the cursor, but its element is cleared and its mark set,
                // so code that reads the cursor after a deletion must expect null.
                EXPECT_EQ(hLastIndex->element, nullptr);
                EXPECT_EQ(hLastIndex->supprime, 1);
            }
            return 0;
        },
        &f);
    f.expect_index_matches({69});

    // Inserted at the cursor, an element is filed in its bucket too.
    ListePremier(f.list);
    ParcoursInsereAvant(f.element(101));
    ParcoursInsereApres(f.element(102));
    EXPECT_EQ(FindInListHashHandleULong(f.list, 101, key_offset), f.element(101));
    EXPECT_EQ(FindInListHashHandleULong(f.list, 102, key_offset), f.element(102));
    f.expect_index_matches({});

    ViderListe(f.list);
    for (const TeteListe& bucket : f.list->index->seaux) EXPECT_EQ(bucket.nombre, 0);
    EXPECT_EQ(FindInListHashHandleULong(f.list, 3, key_offset), nullptr);
    // Emptying the list frees the nodes in the buckets as well as those in the ring, so the
    // counter is back where the test began.
    EXPECT_EQ(nbElements, live_before);
}

INSTANTIATE_TEST_SUITE_P(kinds, index_test, ::testing::Values(kind::indexed_inline, kind::indexed_through_handle),
                         [](const ::testing::TestParamInfo<kind>& p) { return std::string(kind_name(p.param)); });

TEST_F(lists_test, an_indexed_list_counts_its_buckets_as_lists) {
    const std::uint64_t before = nbListes;
    TeteListe* plain = LiNew(0, 0, 0);
    EXPECT_EQ(plain->index, nullptr);
    EXPECT_EQ(plain->typeIndex, 0);
    TeteListe* indexed = LiNew(1, 1, 8);
    EXPECT_NE(indexed->typeIndex, 0);
    EXPECT_EQ(indexed->index->cleParHandle, 1);
    EXPECT_EQ(indexed->index->decalageCle, 8);
    // The plain list, the indexed one, and one for each bucket, as each bucket is a TeteListe.
    // Destroying the indexed list must give all of these back, which TearDown checks.
    EXPECT_EQ(nbListes - before, 1U + 1U + kZt_ListeNbSeaux);
    DetruireListe(plain);
    DetruireListe(indexed);
}

TEST_F(lists_test, a_list_holds_65535_nodes) {
    TeteListe* list = CreerListe();
    item it;
    // One item serves for all the nodes, since a list accepts the same element many times. This
    // fills the list to its limit without aborting.
    for (int i = 0; i < kZt_ListeMaxNoeuds; ++i) AjoutListe(list, &it);
    EXPECT_EQ(NbElementListe(list), 65535);
    EXPECT_EQ(EnleveElementSiExiste(list, &it), 1);
    // Fits only because the removal just before made room for one node; one more would abort.
    AjoutFinListe(list, &it);
    ViderListe(list);
    DetruireListe(list);
}

// ---- random operations beside a model ------------------------------------------

// The list as a vector of nodes (id, deleted) and each walk in progress as
// a position in it: every operation is done on both, and the live ids, the
// counts and the index are compared after each.
struct model_node {
    // Ids may repeat among the nodes, as the list allows one element in several nodes.
    std::uint64_t id;
    bool deleted;
};

// Drives the real list and the model together. step() does one random operation on both, walk()
// starts a walk whose visit() calls step() again, and check() compares them; a seed always gives
// the same sequence of draws.
struct random_run {
    list_fixture& f;
    std::uint64_t seed;
    std::vector<model_node> model{};
    // Indexes into `model`. They stay usable because nodes are not erased while a walk is in
    // progress.
    std::vector<std::ptrdiff_t> positions{};  // walks in progress, innermost last
    bool cursor_on_walk = false;               // the cursor is the innermost walk's node

    // A linear congruential generator: the product wraps modulo 2^64, and the top 31 bits are used
    // because the low bits of such a generator repeat after short periods. The result lies in
    // 0..bound-1, so `bound` must not be 0.
    std::uint64_t next(std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    }

    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(model.size()); }

    std::vector<std::uint64_t> model_ids() const {
        std::vector<std::uint64_t> out;
        for (const model_node& n : model) {
            if (!n.deleted) out.push_back(n.id);
        }
        return out;
    }

    // Each walk must stay on its own node: positions at or after the new index move up by one.
    // With a walk at 2, inserting at 0 or 2 moves it to 3, while inserting at 3 leaves it.
    void inserted_at(std::ptrdiff_t at, std::uint64_t id) {
        model.insert(model.begin() + at, {id, false});
        for (std::ptrdiff_t& p : positions) {
            if (p >= at) ++p;
        }
    }

    // Outside a walk the node goes at once, and there are no positions to adjust. During one it is
    // only marked, as in the list, so that the indexes in `positions` keep their meaning.
    void removed_at(std::ptrdiff_t at) {
        if (positions.empty()) {
            model.erase(model.begin() + at);
        } else {
            model[static_cast<std::size_t>(at)].deleted = true;
        }
    }

    // The list removes the first live node that holds an element, so the model has to pick the
    // same one when an id occurs twice. Gives -1 when there is none.
    std::ptrdiff_t first_live(std::uint64_t id) const {
        for (std::ptrdiff_t i = 0; i < size(); ++i) {
            const model_node& n = model[static_cast<std::size_t>(i)];
            if (!n.deleted && n.id == id) return i;
        }
        return -1;
    }

    void check() const {
        ASSERT_EQ(f.ids(), model_ids());
        ASSERT_EQ(NbElementListe(f.list), model_ids().size());
        // The model keeps deleted nodes during a walk, so its full size matches the linked count,
        // not the live one.
        ASSERT_EQ(f.list->nombre, model.size());
        ASSERT_EQ(f.list->profondeur, positions.size());
        if (f.k == kind::plain) return;
        // step() draws ids from 1 to 24, so these are all the keys the run can have filed.
        for (std::uint64_t id = 1; id <= 24; ++id) {
            void* found = FindInListHashHandleULong(f.list, id, key_offset);
            ASSERT_EQ(found, first_live(id) >= 0 ? f.element(id) : nullptr) << id;
        }
    }

    void step(int depth) {
        const std::uint64_t id = 1 + next(24);
        // Bounds the list at 60 nodes, which keeps the walks and the check after each step short.
        const bool room = model.size() < 60;
        // Operations at the cursor are drawn only while it stands on the innermost walk's node;
        // otherwise the model could not tell where they act.
        const bool cursor = !positions.empty() && cursor_on_walk;
        const std::ptrdiff_t current = cursor ? positions.back() : -1;
        // Cases 6 to 8 need `current` to be a real index, so they are left out of the draw when
        // there is no usable cursor.
        switch (next(cursor ? 9 : 6)) {
            case 0:
                if (!room) break;
                AjoutListe(f.list, f.element(id));
                inserted_at(0, id);
                break;
            case 1:
                if (!room) break;
                AjoutFinListe(f.list, f.element(id));
                inserted_at(size(), id);
                break;
            case 2: {
                if (!room) break;
                const bool absent = first_live(id) < 0;
                ASSERT_EQ(AjoutUFinListe(f.list, f.element(id)), absent ? 1 : 0);
                if (absent) inserted_at(size(), id);
                break;
            }
            case 3:
            case 4: {
                const std::ptrdiff_t at = first_live(id);
                ASSERT_EQ(EnleveElementSiExiste(f.list, f.element(id)), at >= 0 ? 1 : 0);
                if (at >= 0) removed_at(at);
                break;
            }
            case 5:
                // Walks nest at most three deep: step(0) starts depth 1, and a step at depth 3
                // starts none.
                if (depth < 3) {
                    walk(depth + 1, next(2) == 0);
                    // The inner walk has moved the cursor, so the outer one may not use it again
                    // until its next visit.
                    cursor_on_walk = false;
                }
                break;
            case 6:
                // Deleting the current element twice aborts, and an earlier step of the same visit
                // may have deleted it.
                if (!model[static_cast<std::size_t>(current)].deleted) {
                    EnleveElementCourant();
                    removed_at(current);
                }
                break;
            case 7:
                if (!room) break;
                ParcoursInsereApres(f.element(id));
                // The index after the current node, so the walk itself keeps its position.
                inserted_at(current + 1, id);
                break;
            case 8:
                if (!room) break;
                ParcoursInsereAvant(f.element(id));
                // Takes the current node's index and pushes that node, and with it the walk's
                // position, up by one.
                inserted_at(current, id);
                break;
        }
        check();
    }

    // Moves the model's position first and expects the same element there, then runs 0 to 3 random
    // steps inside the visit. One visit in ten stops the walk, so that early ends are covered too.
    static std::int64_t visit(void* element, void* const values[kZt_ParcoursNbValeurs]) {
        auto& r = *static_cast<random_run*>(values[0]);
        const bool reverse = values[1] != nullptr;
        const int depth = *static_cast<const int*>(values[2]);
        // The model's next live node in the walk's direction.
        std::ptrdiff_t& p = r.positions.back();
        // Starts from -1 or from size(), just outside the list, so the first move lands on an end.
        // `p` must not be used after step(), as a nested walk adds to `positions` and may move its
        // storage.
        do p += reverse ? -1 : 1;
        while (r.model[static_cast<std::size_t>(p)].deleted);
        EXPECT_EQ(r.f.id_of(element), r.model[static_cast<std::size_t>(p)].id);
        // Set on each visit, because a nested walk in the previous one may have cleared it.
        r.cursor_on_walk = true;
        for (std::uint64_t i = r.next(4); i > 0; --i) r.step(depth);
        return r.next(10) == 0 ? 1 : 0;
    }

    void walk(int depth, bool reverse) {
        // Pushed before the walk starts, since visit() takes the last position as its own.
        positions.push_back(reverse ? size() : -1);
        int depth_value = depth;
        if (reverse) {
            // A second value that is not null tells visit() the direction; the third points to the
            // depth, a local that lives as long as the walk.
            ParcoursInverse(f.list, visit, this, this, &depth_value);
        } else {
            ParcoursListe(f.list, visit, this, nullptr, &depth_value);
        }
        positions.pop_back();
        // Only the end of the outermost walk frees the deleted nodes, so the position is popped
        // first and the model is cleaned when none is left.
        if (positions.empty()) std::erase_if(model, [](const model_node& n) { return n.deleted; });
    }
};

TEST_P(walk_test, random_operations_in_and_out_of_nested_walks_agree_with_a_model) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        list_fixture f(GetParam(), 0);
        random_run r{f, seed};
        // Stops at the first fatal mismatch: from then on the list and the model differ, and later
        // failures would say nothing new.
        for (int i = 0; i < 300 && !HasFatalFailure(); ++i) r.step(0);
    }
}

// ---- misuse aborts --------------------------------------------------------------

struct death_case {
    const char* name;
    std::function<void()> misuse;
    // A regular expression searched for in the child's standard error, which is why brackets in a
    // message are escaped.
    const char* message;
};

// Calls the function that the first value points to, so that a case can misuse the list from
// inside a visit.
std::int64_t run_stored(void*, void* const values[kZt_ParcoursNbValeurs]) {
    (*static_cast<std::function<void()>*>(values[0]))();
    return 0;
}

// Runs `inside` from within a walk of `list`.
void during_walk(TeteListe* list, std::function<void()> inside) {
    // `inside` is a parameter of this function and so outlives the walk that gets its address. The
    // list needs at least one element, or nothing would be called.
    ParcoursListe(list, run_stored, &inside);
}

// EXPECT_DEATH runs each misuse in a child process, so the lists left behind by the cases do not
// touch the counters of the other tests.
TEST(lists_death_test, misuse_aborts_with_a_line_on_standard_error) {
    // Readable memory without the list magic, so the check of the magic has something to read and
    // refuse.
    static std::uint64_t foreign[8] = {0x12345678, 0, 0, 0, 0, 0, 0, 0};
    auto* not_a_list = reinterpret_cast<TeteListe*>(foreign);
    static item it;
    // One element is enough for a walk to call its function once, and makes a list that
    // DetruireListe refuses.
    auto one = [] {
        TeteListe* l = CreerListe();
        AjoutFinListe(l, &it);
        return l;
    };
    const std::vector<death_case> cases = {
        {"null list", [] { AjoutListe(nullptr, &it); }, "Zt AjoutListe:liste==NULL"},
        {"null list to count", [] { NbElementListe(nullptr); }, "Zt NbElementListe:liste==NULL"},
        {"foreign list", [=] { ParcoursListe(not_a_list, run_stored); }, "Zt ParcoursListe:bad list magic"},
        {"foreign list to destroy", [=] { DetruireListe(not_a_list); }, "Zt DetruireListe:bad list magic"},
        {"foreign list to look up", [=] { ChercheElement(not_a_list, &it); }, "Zt ChercheElement:bad list magic"},
        {"null element", [] { AjoutFinListe(CreerListe(), nullptr); }, "Zt AjoutFinListe:element==NULL"},
        {"missing element", [] { EnleveElement(CreerListe(), &it); }, "Zt EnleveElement:element not in the list"},
        {"no current element", [] { ListeInit(); EnleveElementCourant(); }, "Zt EnleveElementCourant:no current"},
        {"current element on the head", [] { ListePremier(CreerListe()); EnleveElementCourant(); },
         "Zt EnleveElementCourant:no current"},
        {"current element deleted twice",
         [=] {
             TeteListe* l = one();
             during_walk(l, [] {
                 EnleveElementCourant();
                 EnleveElementCourant();
             });
         },
         "Zt EnleveElementCourant:current element deleted"},
        {"emptying in a walk", [=] { TeteListe* l = one(); during_walk(l, [=] { ViderListe(l); }); },
         "Zt ViderListe:list being walked"},
        {"destroying in a walk",
         [=] {
             TeteListe* l = one();
             during_walk(l, [=] {
                 // With its element deleted the list has no live one, so the abort must come from
                 // the walk in progress and not from the list being non-empty.
                 EnleveElementCourant();
                 DetruireListe(l);
             });
         },
         "Zt DetruireListe:list being walked"},
        {"ParcoursViderListe outside a walk", [=] { ParcoursViderListe(one()); },
         "Zt ParcoursViderListe:list not being walked"},
        {"destroying a list with one element", [=] { DetruireListe(one()); }, "Zt DetruireListe:list not empty"},
        {"end of a walk that did not begin", [] { LiSupprimeEventuel(CreerListe()); },
         "Zt LiSupprimeEventuel:list not being walked"},
        {"node 65536",
         [] {
             TeteListe* l = CreerListe();
             // `<=` makes 65536 additions: the first 65535 succeed and the last one aborts.
             for (int i = 0; i <= kZt_ListeMaxNoeuds; ++i) AjoutFinListe(l, &it);
         },
         "Zt AjoutFinListe:list full \\(65535 nodes\\)"},
        {"node 65536 at the cursor",
         [] {
             TeteListe* l = CreerListe();
             for (int i = 0; i < kZt_ListeMaxNoeuds; ++i) AjoutFinListe(l, &it);
             // Gives the insertion a cursor; without one it would be ignored and would not reach
             // the limit.
             ListePremier(l);
             ParcoursInsereApres(&it);
         },
         "Zt ParcoursInsereApres:list full"},
        {"a key changed in an indexed list",
         [] {
             static item changing;
             changing.key = 3;
             TeteListe* l = LiNew(1, 0, key_offset);
             AjoutFinListe(l, &changing);
             // The node was filed under key 3. The removal looks in the bucket of key 4, does not
             // find it there and aborts, so a key must not change while its element is in an
             // indexed list.
             changing.key = 4;
             EnleveElement(l, &changing);
         },
         "Zt EnleveElement:element not in its bucket"},
        {"indexed lookup in a list without index", [] { FindInListHashHandleULong(CreerListe(), 1, 0); },
         "Zt FindInListHashHandleULong:list without index"},
        {"null saved cursor", [] { ParcoursSauve(nullptr); }, "Zt ParcoursSauve:sauvegarde==NULL"},
        {"null restored cursor", [] { ParcoursRestore(nullptr); }, "Zt ParcoursRestore:sauvegarde==NULL"},
        {"walk without function", [] { (ParcoursListe)(CreerListe(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr); },
         "Zt ParcoursListe:fonction==NULL"},
    };
    for (const death_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

TEST_F(lists_test, destroying_a_null_list_is_ignored) {
    // Null is accepted here, unlike in AjoutListe or NbElementListe, which abort on it.
    DetruireListe(nullptr);
}

// ---- speed ----------------------------------------------------------------------

// Processor time of this thread, so that other work on the machine does
// not count.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sanitizers slow every step about tenfold: the budgets grow with them.
#ifdef ZT_SANITIZE
constexpr double slowdown = 10;
#else
// Multiplies the absolute time budget only; the comparison of two lookups needs no such factor, as
// both are slowed.
constexpr double slowdown = 1;
#endif

// Gives the element and not the cursor, so the list has to find the node itself. A search from the
// front would pass all nodes deleted earlier, which are still linked: about 1.8 thousand million
// steps for 60000 elements.
std::int64_t delete_by_value(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    EnleveElement(static_cast<TeteListe*>(values[0]), element);
    return 0;
}

std::int64_t delete_current_one(void*, void* const*) {
    EnleveElementCourant();
    return 0;
}

// The time of one walk deleting every element of a list of `n`.
double walk_deleting_all(kind k, bool by_value, std::uint64_t n) {
    list_fixture f(k, n);
    // The clock starts after the fixture is built and stops before it is destroyed, so only the
    // walk and the freeing at its end are measured.
    const double start = cpu_seconds();
    if (by_value) {
        ParcoursListe(f.list, delete_by_value, f.list);
    } else {
        ParcoursListe(f.list, delete_current_one);
    }
    const double seconds = cpu_seconds() - start;
    EXPECT_EQ(f.list->nombre, 0);
    return seconds;
}

TEST_F(lists_test, deleting_60000_elements_inside_one_walk_takes_under_10_ms) {
    for (kind k : {kind::plain, kind::indexed_inline, kind::indexed_through_handle}) {
        for (bool by_value : {true, false}) {
            SCOPED_TRACE(std::string(kind_name(k)) + (by_value ? " EnleveElement" : " EnleveElementCourant"));
            double best = 1e9;
            // The best of three runs drops those disturbed by other work. 60000 stays below the
            // limit of 65535 nodes, and 10 ms leave about 167 ns per element.
            for (int run = 0; run < 3; ++run) best = std::min(best, walk_deleting_all(k, by_value, 60000));
            EXPECT_LT(best, 0.010 * slowdown);
        }
    }
}

// The best time of `rounds` lookups of every key 1..n.
template <class F>
double lookups(std::uint64_t n, int rounds, F&& find) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        std::uint64_t found = 0;
        const double start = cpu_seconds();
        // Takes every seventh key, 1, 8, 15 and so on, which spreads the lookups over the whole
        // list at a seventh of the cost.
        for (std::uint64_t key = 1; key <= n; key += 7) found += find(key) != nullptr;
        best = std::min(best, cpu_seconds() - start);
        // The number of keys tried, rounded up: for n = 8000 it is 8006 / 7 = 1143, the last key
        // being 7995. A miss would make the times meaningless.
        EXPECT_EQ(found, (n + 6) / 7);
    }
    return best;
}

TEST_F(lists_test, an_indexed_lookup_scans_one_bucket_ten_times_faster_than_find_in_list) {
    for (kind k : {kind::indexed_inline, kind::indexed_through_handle}) {
        SCOPED_TRACE(kind_name(k));
        const std::uint64_t n = 8000;
        list_fixture f(k, n);
        // Consecutive keys must spread evenly, with no bucket more than one above the average; the
        // gain in speed depends on it.
        for (const TeteListe& bucket : f.list->index->seaux) EXPECT_LE(bucket.nombre, n / kZt_ListeNbSeaux + 1);
        const int32_t through = k == kind::indexed_through_handle ? 1 : 0;
        const double linear = lookups(n, 3, [&](std::uint64_t key) {
            return FindInList(f.list, through, &key, sizeof key, key_offset);
        });
        const double hashed = lookups(n, 3, [&](std::uint64_t key) {
            return FindInListHashHandleULong(f.list, key, key_offset);
        });
        // Compares two times from the same machine and build, so the limit does not depend on how
        // fast either is.
        EXPECT_GT(linear / hashed, 10.0) << "FindInList " << linear << " s, indexed " << hashed << " s";
    }
}

}  // namespace

}  // namespace clistes_test
