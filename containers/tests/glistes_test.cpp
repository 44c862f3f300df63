/*
 * Exercises a doubly linked list whose handles carry a cursor and a pointer to a small cache of
 * remembered positions. Small readers at the top walk the raw cells and turn the chain, cache and
 * cursor into vectors and strings, so expectations do not rest on the operations under test. The
 * fixture hands out lists, erases them after the test and compares the live cell and cache counts
 * with those at its start. Operations return a new handle that must be stored back, while copies
 * of a handle go on sharing the same cells and cache. The closing tests use a second instance
 * whose element can refuse to be copied and whose equality is coarser than its value.
 */
#include "containers/glistes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/glst_integer.hpp"
#include "containers/predefined.hpp"

namespace glistes_test {

namespace {

using L = glst_integer::internal_glst_integer;
using C = L::cache_instance;
using liste = L::liste;
using ILLEGAL = L::ILLEGAL_USE_OF_LISTE_ERROR;
using predefined::CONSTRAINT_ERROR;

// The tests copy handles freely, and a copy carries only pointers and numbers, so the copies share
// one chain and one cache. Being trivially copyable also rules out a destructor that frees
// anything: a list lives until erase_lst is called on one of its handles.
static_assert(std::is_trivially_copyable_v<liste>);
static_assert(std::is_standard_layout_v<liste>);

// The values in chain order, read from the cells without any operation.
std::vector<std::int32_t> values(const liste& l) {
    // Only the next links are followed, so a wrong previous link or a wrong size goes unnoticed
    // here; expect_sound covers those. An empty handle gives an empty vector.
    std::vector<std::int32_t> v;
    for (const L::element* c = l.first; c != nullptr; c = c->next) v.push_back(c->value);
    return v;
}

// The cell at position p, reached from the head without any operation.
L::element* cell(const liste& l, std::int32_t p) {
    L::element* c = l.first;
    // Position 1 is the head and takes no step; position 3 takes two. The caller must keep p
    // within the list: size + 1 gives null, and anything beyond that would step through a null
    // pointer.
    for (std::int32_t i = 1; i < p; ++i) c = c->next;
    return c;
}

// The cache entries as "key:value" (valid) or "-" (free); "none" without cache.
std::string entries(const liste& l) {
    if (l.cache == nullptr) return "none";
    std::string s;
    // Entries are numbered from 1, and key and cell are read only once the entry is known to be
    // valid. The text after the colon is the cell's value, not its position: in a list 1..n the
    // two agree, as in "7:7", while "2:8" is position 2 holding 8.
    for (std::int32_t i = 1; i <= l.cache->size; ++i) {
        if (!s.empty()) s += ' ';
        s += C::est_valide(l.cache, i)
                 ? std::to_string(C::recup_clef(l.cache, i)) + ":" + std::to_string(C::recup_el(l.cache, i)->value)
                 : "-";
    }
    return s;
}

// Links both ways, size, and every valid cache entry pairing a cell with its position.
void expect_sound(const liste& l) {
    std::int32_t n = 0;
    const L::element* prev = nullptr;
    for (const L::element* c = l.first; c != nullptr; prev = c, c = c->next) {
        ++n;
        EXPECT_EQ(c->previous, prev);
    }
    // After the loop prev is the final cell reached, or null when the chain is empty, so one
    // comparison checks l.last in both cases.
    EXPECT_EQ(prev, l.last);
    EXPECT_EQ(n, l.size);
    // A list has a cache exactly when it has elements. Lists made without one on purpose, as in
    // ChainWithoutCache, must not be passed here until an insertion has given them a cache.
    EXPECT_EQ(l.size == 0, l.cache == nullptr);
    if (l.cache == nullptr) return;
    for (std::int32_t i = 1; i <= l.cache->size; ++i) {
        if (C::est_valide(l.cache, i)) {
            EXPECT_EQ(cell(l, C::recup_clef(l.cache, i)), C::recup_el(l.cache, i)) << "entry " << i;
        }
    }
}

// The cursor as "position:value", "position:-" without a current element.
std::string cursor(const liste& l) {
    // The position field is printed even without a current element, which keeps the two ends
    // apart: for three elements, "4:-" is past the tail and "0:-" is before the head.
    return std::to_string(l.position) + ":" + (l.current ? std::to_string(l.current->value) : std::string("-"));
}

// A list of 1..n built with ajouter_queue; the caller frees it.
liste filled(std::int32_t n) {
    liste l;
    for (std::int32_t v = 1; v <= n; ++v) l = L::ajouter_queue(v, l);
    return l;
}

// Every test starts and ends with no live cell or cache of the instance.
class ListTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Lists are erased before the counts are compared. A test may already have erased an owned
        // list, because erase_lst leaves the empty handle and accepts it again. Lists held in
        // plain local variables are not known here and must be erased by the test itself, or the
        // counts differ.
        for (liste* l : owned) L::erase_lst(*l);
        EXPECT_EQ(L::cellules_vivantes(), cells_before);
        EXPECT_EQ(C::caches_vivants(), caches_before);
    }

    // A list built with ajouter_queue, freed by TearDown.
    liste& make(std::initializer_list<std::int32_t> vs) {
        lists.emplace_back();
        liste& l = lists.back();
        for (std::int32_t v : vs) l = L::ajouter_queue(v, l);
        // What is kept is the address of the handle, not a copy of it. Tests assign results back
        // through the returned reference, and TearDown then erases the list in its latest form; a
        // copy taken here would still hold the old cells and cache.
        owned.push_back(&l);
        return l;
    }
    liste& range(std::int32_t n) {
        liste& l = make({});
        for (std::int32_t v = 1; v <= n; ++v) l = L::ajouter_queue(v, l);
        return l;
    }
    void own(liste& l) { owned.push_back(&l); }

    // The counters belong to the instance and are shared by its tests. googletest builds a new
    // fixture for each test, so these members hold the counts from just before the body, and a
    // leak in one test is not blamed on the next.
    std::int64_t cells_before = L::cellules_vivantes();
    std::int64_t caches_before = C::caches_vivants();
    std::vector<liste> lists = [] {
        std::vector<liste> v;
        // make hands out references into this vector and owned keeps pointers into it, so it must
        // never reallocate. A single test can therefore create at most 32 lists through make and
        // range.
        v.reserve(32);
        return v;
    }();
    std::vector<liste*> owned;
};

// A snapshot of everything a failure must leave as it was.
struct state {
    // The handle alone is not enough: it holds only pointers to cells and cache, so two equal
    // handles say nothing about changed contents. Values and entries are therefore copied out, and
    // victim is kept because the entries text does not show it. Without a cache it counts as 0.
    liste handle;
    std::vector<std::int32_t> vals;
    std::string cache;
    std::int32_t victim;
    explicit state(const liste& l)
        : handle(l), vals(values(l)), cache(entries(l)), victim(l.cache ? C::prochaine_victime(l.cache) : 0) {}
    bool operator==(const state&) const = default;
};

TEST_F(ListTest, EmptyHandleIsTheEmptyList) {
    liste l;
    EXPECT_EQ(l, L::empty_list);
    EXPECT_TRUE(L::est_vide(l));
    EXPECT_TRUE(L::el_courant_est_vide(l));
    EXPECT_EQ(L::taille_liste(l), 0);
    EXPECT_EQ(L::position_el_courant(l), 0);
    // Positions start at 1, so the answer 0 means "not found". Here 0 is also the value searched
    // for, which must not be mistaken for a match.
    EXPECT_EQ(L::position(l, 0), 0);
    EXPECT_FALSE(L::existe(l, 0));
    for (std::int32_t n : {0, 1, 5}) EXPECT_EQ(L::nieme_element(l, n), L::empty_list) << n;
    EXPECT_EQ(L::premier_element(l), L::empty_list);
    EXPECT_EQ(L::dernier_element(l), L::empty_list);
}

TEST_F(ListTest, MisuseOfAnEmptyList) {
    liste l;
    EXPECT_THROW((void)L::contenu(l), ILLEGAL);
    EXPECT_THROW((void)L::ptr_contenu(l), ILLEGAL);
    EXPECT_THROW((void)L::suivant(l), ILLEGAL);
    EXPECT_THROW((void)L::prec(l), ILLEGAL);
    // On the empty list these two raise the same error as the others. On a list with elements but
    // no current one they raise CONSTRAINT_ERROR instead, as CursorOffTheEnds checks.
    EXPECT_THROW((void)L::existe_successeur(l), ILLEGAL);
    EXPECT_THROW((void)L::existe_predecesseur(l), ILLEGAL);
    EXPECT_THROW((void)L::cell_content(nullptr), ILLEGAL);
    EXPECT_EQ(l, L::empty_list);
}

// Cursor past the tail and before the head: the misuse of each and the way back.
TEST_F(ListTest, CursorOffTheEnds) {
    liste& l = make({1, 2, 3});
    const struct {
        const char* name;
        bool from_last;
        std::int32_t off_position;
    } cases[] = {{"past the tail", true, 4}, {"before the head", false, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        liste off = k.from_last ? L::suivant(L::dernier_element(l)) : L::prec(L::premier_element(l));
        // The snapshot must come after the move, since dernier_element starts from position 1 and
        // writes that position to the shared cache. Taken earlier, it would differ even though the
        // refused calls changed nothing.
        const state before(off);
        EXPECT_TRUE(L::el_courant_est_vide(off));
        // position_el_courant answers 0 at both ends because there is no current element, while
        // the raw field still tells them apart: 4 past the tail of three elements, 0 before the
        // head.
        EXPECT_EQ(L::position_el_courant(off), 0);
        EXPECT_EQ(off.position, k.off_position);
        EXPECT_THROW((void)L::contenu(off), ILLEGAL);
        EXPECT_THROW((void)L::ptr_contenu(off), ILLEGAL);
        EXPECT_THROW((void)L::suivant(off), ILLEGAL);
        EXPECT_THROW((void)L::prec(off), ILLEGAL);
        EXPECT_THROW((void)L::existe_successeur(off), CONSTRAINT_ERROR);
        EXPECT_THROW((void)L::existe_predecesseur(off), CONSTRAINT_ERROR);
        EXPECT_EQ(state(off), before);
        EXPECT_EQ(cursor(L::dernier_element(off)), "3:3");
        EXPECT_EQ(cursor(L::premier_element(off)), "1:1");
    }
}

TEST_F(ListTest, WalksBothWays) {
    liste& l = make({4, 5, 6});
    std::vector<std::int32_t> fwd, back;
    // The step after the last element gives a handle without a current element, which ends the
    // loop. The test must come before each contenu and suivant, as both throw on such a handle.
    for (liste c = L::premier_element(l); !L::el_courant_est_vide(c); c = L::suivant(c)) fwd.push_back(L::contenu(c));
    for (liste c = L::dernier_element(l); !L::el_courant_est_vide(c); c = L::prec(c)) back.push_back(L::contenu(c));
    EXPECT_EQ(fwd, (std::vector<std::int32_t>{4, 5, 6}));
    EXPECT_EQ(back, (std::vector<std::int32_t>{6, 5, 4}));
    const liste first = L::premier_element(l);
    EXPECT_FALSE(L::existe_predecesseur(first));
    EXPECT_TRUE(L::existe_successeur(first));
    const liste last = L::dernier_element(l);
    EXPECT_TRUE(L::existe_predecesseur(last));
    EXPECT_FALSE(L::existe_successeur(last));
    // ptr_contenu reaches the stored value itself.
    *L::ptr_contenu(L::nieme_element(l, 2)) = 50;
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{4, 50, 6}));
}

TEST_F(ListTest, NiemePastTheSizeGivesTheLast) {
    for (std::int32_t size : {1, 2, 5}) {
        liste& l = range(size);
        // For size 5 the requests are 5, 6 and 10, and each lands on 5:5. A position beyond the
        // end is clamped to the last element, whereas a negative one is refused.
        for (std::int32_t n : {size, size + 1, size + 5}) {
            const liste m = L::nieme_element(l, n);
            EXPECT_EQ(cursor(m), std::to_string(size) + ":" + std::to_string(size)) << size << " " << n;
        }
    }
}

// Each rule of nieme_element from a fixed list of ten, its cursor and its
// cache: where it lands and what it leaves in the cache.
TEST_F(ListTest, NiemeRules) {
    // Only jumps to an end store the cursor they leave, and only if it had an element and was not
    // already there: 4 to 10 adds 4:4, while 10 to 12 adds nothing. Single steps, cache hits and
    // walks leave the entries alone. Zero is accepted from position 1 or 0 and means before the
    // head.
    const struct {
        const char* rule;
        std::int32_t start;  // cursor: 0 before the head, 11 past the tail
        std::int32_t n;
        const char* lands;
        const char* cache_after;  // cache starts as "5:5 - -"
    } cases[] = {
        {"1: n = size, cursor remembered", 4, 10, "10:10", "5:5 4:4 -"},
        {"1: n > size, cursor at size", 10, 12, "10:10", "5:5 - -"},
        {"2: n = 1, cursor remembered", 8, 1, "1:1", "5:5 8:8 -"},
        {"2: n = 1 from before the head", 0, 1, "1:1", "5:5 - -"},
        {"3: n = cursor", 6, 6, "6:6", "5:5 - -"},
        {"3: n = 0 before the head", 0, 0, "0:-", "5:5 - -"},
        {"4: one step forward", 6, 7, "7:7", "5:5 - -"},
        {"5: one step back", 6, 5, "5:5", "5:5 - -"},
        {"5: n = 0 from the first", 1, 0, "0:-", "5:5 - -"},
        {"7: cache key n", 9, 5, "5:5", "5:5 - -"},
        {"7: cache key n + 1", 9, 4, "4:4", "5:5 - -"},
        {"7: cache key n - 1", 9, 6, "6:6", "5:5 - -"},
        {"8: walk from the head", 9, 2, "2:2", "5:5 - -"},
        {"8: walk from the tail", 1, 8, "8:8", "5:5 - -"},
        {"4 needs n > 2: n = 2 walks", 1, 2, "2:2", "5:5 - -"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rule);
        liste l = filled(10);
        // Position 5 is planted so that requests for 4, 5 and 6 each meet a key at most one away.
        // From cursor 9, a request for 2 is too far from the key and has to walk.
        l.cache = C::ajoute_el(l.cache, cell(l, 5), 5);
        liste at = l;
        if (k.start == 0) {
            at = L::prec(l);
        } else {
            // The cursor is set by hand because moving it with an operation could fill the cache.
            // Going from 1 to 10 through nieme_element, for instance, would store 1:1 beside the
            // planted entry.
            at.current = cell(l, k.start);
            at.position = k.start;
        }
        const liste m = L::nieme_element(at, k.n);
        EXPECT_EQ(cursor(m), k.lands);
        EXPECT_EQ(entries(m), k.cache_after);
        L::erase_lst(l);
    }
}

// Rule 7 answers from the cache before any walk: a planted entry that pairs
// a cell with another key is believed.
TEST_F(ListTest, NiemeTrustsTheLowestCacheEntry) {
    liste& l = range(10);
    l.cache = C::ajoute_el(l.cache, cell(l, 3), 7);  // entry 1: key 7, cell 3
    l.cache = C::ajoute_el(l.cache, cell(l, 6), 6);  // entry 2: key 6, cell 6
    // Entry 1 is tried with all three key matches before entry 2 is looked at. For 6, key 7 is n +
    // 1, so the answer is the cell before cell 3, value 2, although entry 2 holds key 6 exactly.
    // For 8, key 7 is n - 1 and gives the next cell, value 4. For 5, entry 1 is two away, so entry
    // 2 answers with the cell before cell 6.
    const struct {
        std::int32_t n;
        std::int32_t value;
    } cases[] = {{7, 3}, {6, 2}, {8, 4}, {5, 5}};
    for (const auto& k : cases) {
        const liste m = L::nieme_element(l, k.n);
        EXPECT_EQ(m.position, k.n);
        EXPECT_EQ(L::contenu(m), k.value) << k.n;
    }
    l.cache = C::invalide_cache(l.cache);
}

TEST_F(ListTest, NiemeRangeFailuresChangeNothing) {
    liste& l = range(10);
    // Zero fails from position 5 although it is accepted from position 1 or 0, and -1 fails even
    // from before the head, where it would be one step back. The smallest 32-bit value is included
    // because n - 1 cannot be represented for it.
    const struct {
        std::int32_t start;  // 0: before the head
        std::int32_t n;
    } cases[] = {{0, -1}, {5, 0}, {5, -3}, {1, -7}, {0, -2}, {2, std::numeric_limits<std::int32_t>::min()}};
    for (const auto& k : cases) {
        liste at = k.start == 0 ? L::prec(l) : L::nieme_element(l, k.start);
        const state before(at);
        EXPECT_THROW((void)L::nieme_element(at, k.n), CONSTRAINT_ERROR) << k.start << " " << k.n;
        EXPECT_EQ(state(at), before);
    }
}

TEST_F(ListTest, SequentialNiemeStepsFromTheCursor) {
    liste& l = range(100);
    liste c = l;
    for (std::int32_t i = 1; i <= 100; ++i) {
        // The answer is fed back in, so each request is for the cursor itself or a neighbour of
        // it. The checks are ASSERTs because a wrong cursor would spoil every later step.
        c = L::nieme_element(c, i);
        ASSERT_EQ(cursor(c), std::to_string(i) + ":" + std::to_string(i));
    }
    for (std::int32_t i = 100; i >= 1; --i) {
        c = L::nieme_element(c, i);
        ASSERT_EQ(cursor(c), std::to_string(i) + ":" + std::to_string(i));
    }
}

// Ten elements, cursor on 7, then ajouter_queue: the old cursor is in the
// cache and nieme_element finds 7, 6 and 8 from it.
TEST_F(ListTest, AppendRemembersTheCursor) {
    liste& l = range(10);
    // The cell's address is taken before the append and compared afterwards: appending must
    // neither move nor replace existing cells, or the remembered entry would point to the wrong
    // place.
    L::element* seven = cell(l, 7);
    l = L::nieme_element(l, 7);
    l = L::ajouter_queue(11, l);
    EXPECT_EQ(cursor(l), "1:1");
    EXPECT_EQ(entries(l), "7:7 - -");
    EXPECT_EQ(C::recup_el(l.cache, 1), seven);
    // These three requests start from cursor 1 and cover the ways key 7 can serve: as n itself, as
    // n + 1 when asking for 6, and as n - 1 when asking for 8.
    EXPECT_EQ(L::nieme_element(l, 7).current, seven);
    EXPECT_EQ(L::nieme_element(l, 6).current, seven->previous);
    EXPECT_EQ(L::nieme_element(l, 8).current, seven->next);
    expect_sound(l);
    // From position 1 nothing is remembered.
    l = L::ajouter_queue(12, l);
    EXPECT_EQ(entries(l), "7:7 - -");
}

TEST_F(ListTest, EndMovesRememberTheCursor) {
    // A cursor already at the target end is not stored, nor is one without an element. Position 3
    // is stored whichever way the move goes.
    const struct {
        bool to_first;
        std::int32_t from;  // 0: no current element
        const char* cache;
    } cases[] = {{true, 3, "3:3 - -"}, {true, 1, "- - -"},  {true, 0, "- - -"},
                 {false, 3, "3:3 - -"}, {false, 5, "- - -"}, {false, 0, "- - -"}};
    for (const auto& k : cases) {
        liste l = filled(5);
        liste at = L::prec(l);
        if (k.from != 0) {
            at.current = cell(l, k.from);
            at.position = k.from;
        }
        const liste moved = k.to_first ? L::premier_element(at) : L::dernier_element(at);
        EXPECT_EQ(cursor(moved), k.to_first ? "1:1" : "5:5");
        // The entries are read through l, although the move was made with another handle, because
        // the cache is shared by the copies.
        EXPECT_EQ(entries(l), k.cache) << k.to_first << " " << k.from;
        L::erase_lst(l);
    }
}

// A container built over the list links cells of its own and may hand over
// a chain without a cache: a move that remembers the cursor gives the handle
// it answers a cache, and test_egalite, which keeps no handle, creates none.
TEST_F(ListTest, ChainWithoutCache) {
    using move = liste (*)(liste);
    const struct {
        const char* name;
        move m;
        const char* lands;
    } cases[] = {
        {"premier_element", [](liste x) { return L::premier_element(x); }, "1:1"},
        {"dernier_element", [](liste x) { return L::dernier_element(x); }, "3:3"},
        {"nieme_element 1", [](liste x) { return L::nieme_element(x, 1); }, "1:1"},
        {"nieme_element 3", [](liste x) { return L::nieme_element(x, 3); }, "3:3"},
    };
    // Cells 1, 2, 3 linked by hand, cursor on 2, no cache.
    const auto chain = [] {
        liste h;
        for (std::int32_t v = 1; v <= 3; ++v) {
            // A new cell comes with both links null, so only its link back and the link from its
            // predecessor, or the head for the first cell, have to be set.
            L::element* c = L::creer_element(v);
            c->previous = h.last;
            (h.last != nullptr ? h.last->next : h.first) = c;
            h.last = c;
        }
        h.size = 3;
        h.current = h.first->next;
        h.position = 2;
        return h;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        liste h = chain();
        // The function takes its handle by value, so h keeps its null cache and only m knows the
        // new one. That is why m is erased below: erasing through h would free the cells but leave
        // the cache alive.
        liste m = k.m(h);
        EXPECT_EQ(cursor(m), k.lands);
        EXPECT_EQ(entries(m), "2:2 - -");
        EXPECT_EQ(C::caches_vivants(), caches_before + 1);
        L::erase_lst(m);
        EXPECT_EQ(C::caches_vivants(), caches_before);
    }
    liste a = chain(), b = chain();
    EXPECT_TRUE(L::test_egalite(a, b));
    EXPECT_EQ(a.cache, nullptr);
    EXPECT_EQ(C::caches_vivants(), caches_before);
    L::erase_lst(a);
    L::erase_lst(b);
}

// A list whose owner let its cache go works on without one: positions are
// walked to, a walk from the first element gives the handle no cache, and
// the next insertion gives the list a new one.  On a list with its cache,
// premier_sans_nouveau_cache remembers as premier_element does.
TEST_F(ListTest, AListWhoseCacheWasLetGo) {
    liste& l = range(5);
    l = L::nieme_element(l, 3);
    L::sans_cache(l);
    EXPECT_EQ(l.cache, nullptr);
    EXPECT_EQ(C::caches_vivants(), caches_before);
    EXPECT_EQ(cursor(l), "3:3") << "the cursor stays";
    // The cursor stood on 3 and would normally be remembered on the way to the first element.
    // Without a cache the position is simply dropped, and the live cache count checked below stays
    // unchanged.
    liste walked = L::premier_sans_nouveau_cache(l);
    EXPECT_EQ(cursor(walked), "1:1");
    EXPECT_EQ(entries(walked), "none");
    EXPECT_EQ(cursor(L::nieme_element(walked, 4)), "4:4");
    EXPECT_EQ(C::caches_vivants(), caches_before);
    L::sans_cache(l);  // none to free
    l = L::ajouter_queue(6, l);
    EXPECT_NE(l.cache, nullptr);
    EXPECT_EQ(C::caches_vivants(), caches_before + 1);
    expect_sound(l);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));

    liste& m = range(4);
    liste moved = L::nieme_element(m, 3);
    // Both calls start from cursor 3 and write to the same cache. Whichever runs second finds
    // position 3 already stored and adds no duplicate, so the comparison does not depend on
    // evaluation order.
    EXPECT_EQ(entries(L::premier_sans_nouveau_cache(moved)), entries(L::premier_element(moved)));
    EXPECT_EQ(entries(m), "3:3 - -");
}

// 7, 8, 7: the third cell is remembered, so position(7) answers 3 and
// supprimer_el removes the third element.
TEST_F(ListTest, PositionPrefersTheRememberedCell) {
    liste& l = make({7, 8, 7});
    // Each step prepares the cache: from position 2 the jump to the last stores 2:8, the jump back
    // from 3 stores 3:7, and suivant puts the cursor on the 8. The value 7 is then not under the
    // cursor but is in the cache.
    l = L::nieme_element(l, 2);
    l = L::dernier_element(l);
    l = L::premier_element(l);
    l = L::suivant(l);
    EXPECT_EQ(entries(l), "2:8 3:7 -");
    EXPECT_EQ(L::position(l, 7), 3);
    EXPECT_TRUE(L::existe(l, 7));
    EXPECT_EQ(L::position(l, 8), 2);  // the current element
    EXPECT_EQ(L::position(l, 9), 0);
    L::element* first = l.first;
    l = L::supprimer_el(l, 7);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{7, 8}));
    EXPECT_EQ(l.first, first);
    EXPECT_EQ(cursor(l), "1:7");
    EXPECT_EQ(entries(l), "- - -");
    // Without cursor or cache help, the first occurrence.
    l = L::ajouter_queue(7, l);
    // The cursor is moved to the 8 first, since standing on the leading 7 would answer 1 without
    // any search. With the cache empty, the search from the head finds position 1, not the 7 just
    // appended at 3.
    EXPECT_EQ(L::position(L::suivant(l), 7), 1);
    expect_sound(l);
}

TEST_F(ListTest, InsertAtPosition) {
    // Inserting at 3, 4 or 5 leaves the position before the new cell in the cache, as in 2:2 for n
    // = 3; that position does not shift. Inserting at 1 or 2 leaves no entry. Positions 6 and 9
    // both append, which stores the old cursor unless it was on 1.
    const struct {
        std::int32_t n;
        std::int32_t cursor_before;
        std::vector<std::int32_t> result;
        const char* cache;
    } cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}, "- - -"},   {2, 4, {1, 0, 2, 3, 4, 5}, "- - -"},
        {3, 1, {1, 2, 0, 3, 4, 5}, "2:2 - -"}, {4, 2, {1, 2, 3, 0, 4, 5}, "3:3 - -"},
        {5, 1, {1, 2, 3, 4, 0, 5}, "4:4 - -"}, {6, 3, {1, 2, 3, 4, 5, 0}, "3:3 - -"},
        {9, 1, {1, 2, 3, 4, 5, 0}, "- - -"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.n);
        liste l = filled(5);
        l = L::nieme_element(l, k.cursor_before);
        l = L::ajouter_position(0, l, k.n);
        EXPECT_EQ(values(l), k.result);
        EXPECT_EQ(cursor(l), "1:" + std::to_string(k.result[0]));
        EXPECT_EQ(entries(l), k.cache);
        expect_sound(l);
        L::erase_lst(l);
    }
    liste e;
    e = L::ajouter_position(4, e, 3);
    EXPECT_EQ(values(e), (std::vector<std::int32_t>{4}));
    e = L::ajouter_position(3, e, 1);
    EXPECT_EQ(values(e), (std::vector<std::int32_t>{3, 4}));
    L::erase_lst(e);
}

TEST_F(ListTest, InsertAtHeadFreesTheEntries) {
    liste& l = range(5);
    l = L::nieme_element(l, 4);
    l = L::ajouter_queue(6, l);
    ASSERT_EQ(entries(l), "4:4 - -");
    // An insertion at the head shifts every position by one. The cell stored as 4:4 now stands at
    // position 5, so keeping the entry would make later lookups land one cell off.
    l = L::ajouter_tete(0, l);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(cursor(l), "1:0");
    EXPECT_EQ(entries(l), "- - -");
    expect_sound(l);
}

TEST_F(ListTest, RemoveAtPosition) {
    const struct {
        std::int32_t n;
        // Position 8 in a list of five removes the last element, as position 5 does, so the two
        // rows share one result.
        std::vector<std::int32_t> result;
    } cases[] = {{1, {2, 3, 4, 5}}, {2, {1, 3, 4, 5}}, {4, {1, 2, 3, 5}}, {5, {1, 2, 3, 4}}, {8, {1, 2, 3, 4}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.n);
        liste l = filled(5);
        l = L::nieme_element(l, 3);
        l = L::dernier_element(l);
        ASSERT_EQ(entries(l), "3:3 - -");
        l = L::supprimer_position(l, k.n);
        EXPECT_EQ(values(l), k.result);
        EXPECT_EQ(cursor(l), "1:" + std::to_string(k.result[0]));
        // Entries are expected to go even when the removed cell lies behind them: removing
        // position 4 would not shift 3:3, yet the cache ends up free.
        EXPECT_EQ(entries(l), "- - -");
        expect_sound(l);
        L::erase_lst(l);
    }
}

TEST_F(ListTest, RemoveFailuresChangeNothing) {
    liste& l = range(5);
    l = L::nieme_element(l, 3);
    for (std::int32_t n : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        const state before(l);
        EXPECT_THROW((void)L::supprimer_position(l, n), CONSTRAINT_ERROR) << n;
        EXPECT_THROW((void)L::ajouter_position(9, l, n), CONSTRAINT_ERROR) << n;
        EXPECT_EQ(state(l), before);
    }
    liste e;
    // On the empty list, removal at 0 or any positive position changes nothing, but a negative
    // position still throws. Insertion is stricter and refuses 0 there as well.
    for (std::int32_t n : {0, 1, 7}) EXPECT_EQ(L::supprimer_position(e, n), L::empty_list) << n;
    EXPECT_THROW((void)L::supprimer_position(e, -1), CONSTRAINT_ERROR);
    EXPECT_THROW((void)L::ajouter_position(1, e, 0), CONSTRAINT_ERROR);
    EXPECT_EQ(L::supprimer_tete(e), L::empty_list);
    EXPECT_EQ(L::supprimer_queue(e), L::empty_list);
    EXPECT_EQ(L::supprimer_el(e, 1), L::empty_list);
}

TEST_F(ListTest, RemovingTheOnlyElementFreesTheCache) {
    using remover = liste (*)(liste);
    // Each row removes the single element by another route; position 4 works because it is clamped
    // to the last. A list that becomes empty must also give up its cache, or it would no longer
    // equal empty_list.
    const remover removers[] = {
        [](liste x) { return L::supprimer_tete(x); },
        [](liste x) { return L::supprimer_queue(x); },
        [](liste x) { return L::supprimer_position(x, 1); },
        [](liste x) { return L::supprimer_position(x, 4); },
        [](liste x) { return L::supprimer_el(x, 42); },
    };
    for (remover r : removers) {
        liste l;
        l = L::ajouter_queue(42, l);
        ASSERT_EQ(C::caches_vivants(), caches_before + 1);
        l = r(l);
        EXPECT_EQ(l, L::empty_list);
        EXPECT_EQ(C::caches_vivants(), caches_before);
        EXPECT_EQ(L::cellules_vivantes(), cells_before);
        // The list can be filled again.
        l = L::ajouter_tete(1, l);
        EXPECT_EQ(values(l), (std::vector<std::int32_t>{1}));
        L::erase_lst(l);
    }
}

TEST_F(ListTest, RemoveEnds) {
    liste& l = range(4);
    l = L::nieme_element(l, 2);
    l = L::dernier_element(l);
    l = L::supprimer_queue(l);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(cursor(l), "1:1");
    EXPECT_EQ(entries(l), "- - -");
    l = L::supprimer_tete(l);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(cursor(l), "1:2");
    expect_sound(l);
    // An absent value leaves the very same handle.
    const liste before = L::suivant(l);
    // A successful removal puts the cursor back on the first element. Here the cursor stands on
    // the second, so equality shows that a failed search does not reset it.
    EXPECT_EQ(L::supprimer_el(before, 9), before);
}

TEST_F(ListTest, EraseFreesEverything) {
    liste l = filled(50);
    ASSERT_EQ(L::cellules_vivantes(), cells_before + 50);
    L::erase_lst(l);
    EXPECT_EQ(l, L::empty_list);
    EXPECT_EQ(L::cellules_vivantes(), cells_before);
    L::erase_lst(l);  // erasing the empty list is harmless
    EXPECT_EQ(l, L::empty_list);
}

// The union of integer lists keeps its values in a hash set: the first
// occurrence of each value, a's before b's, as the walk over the result
// would keep them.
TEST_F(ListTest, UnionKeepsFirstOccurrencesOnRandomLists) {
    // A fixed seed gives the same lists on every run, so a failing round can be repeated. The
    // arithmetic is unsigned and wraps without undefined behaviour.
    std::uint32_t seed = 20261216;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 100; ++round) {
        liste a, b;
        std::vector<std::int32_t> expected;
        const auto add = [&](liste& l) {
            const auto n = next() % 60;
            // The cast comes before the subtraction, so a draw of 3 becomes -2 instead of
            // wrapping. Values run from -5 to 19, which is 25 different ones, while a list can
            // hold up to 59, so repeats are frequent within and across the lists.
            for (std::uint32_t i = 0; i < n; ++i) l = L::ajouter_queue(static_cast<std::int32_t>(next() % 25) - 5, l);
        };
        add(a);
        add(b);
        for (const liste* l : {&a, &b})
            for (const std::int32_t v : values(*l))
                if (std::find(expected.begin(), expected.end(), v) == expected.end()) expected.push_back(v);
        liste u = L::union_liste(a, b);
        EXPECT_EQ(values(u), expected);
        for (liste* l : {&a, &b, &u}) L::erase_lst(*l);
    }
}

// Set operations: the result has cells of its own, its cursor on the first
// element and free cache entries; the arguments keep their values.
TEST_F(ListTest, WholeListOperations) {
    enum op { MERGE, UNION, INTER, DIFF, COPY };
    // Only UNION removes repeats, including those inside a. INTER and DIFF filter a against b and
    // keep its repeats and order: {1, 2, 2, 3} with {2} gives {2, 2} and {1, 3}. MERGE puts b
    // after a, and COPY ignores b.
    const struct {
        op o;
        std::vector<std::int32_t> a, b, result;
    } cases[] = {
        {UNION, {1, 1, 2}, {2, 3}, {1, 2, 3}},
        {UNION, {}, {3, 3, 1}, {3, 1}},
        {UNION, {}, {}, {}},
        {INTER, {1, 2, 2, 3}, {2}, {2, 2}},
        {INTER, {1, 2}, {}, {}},
        {INTER, {}, {1}, {}},
        {DIFF, {1, 2, 2, 3}, {2}, {1, 3}},
        {DIFF, {1, 2, 1}, {}, {1, 2, 1}},
        {DIFF, {2, 2}, {2}, {}},
        {MERGE, {}, {}, {}},
        {MERGE, {1, 2}, {}, {1, 2}},
        {MERGE, {}, {3}, {3}},
        {MERGE, {1, 2}, {2, 1}, {1, 2, 2, 1}},
        {COPY, {5, 4, 5}, {}, {5, 4, 5}},
        {COPY, {}, {}, {}},
    };
    for (const auto& k : cases) {
        // k refers to an element of the array, so subtracting the array's start gives the row
        // index.
        SCOPED_TRACE(testing::Message() << "op " << k.o << " case " << (&k - cases));
        liste a, b;
        for (std::int32_t v : k.a) a = L::ajouter_queue(v, a);
        for (std::int32_t v : k.b) b = L::ajouter_queue(v, b);
        liste r;
        switch (k.o) {
            case MERGE: r = L::merge(a, b); break;
            case UNION: r = L::union_liste(a, b); break;
            case INTER: r = L::inter_liste(a, b); break;
            case DIFF: r = L::difference_liste(a, b); break;
            case COPY: r = L::copie_liste(a); break;
        }
        EXPECT_EQ(values(r), k.result);
        EXPECT_EQ(values(a), k.a);
        EXPECT_EQ(values(b), k.b);
        if (k.result.empty()) {
            EXPECT_EQ(r, L::empty_list);
        } else {
            EXPECT_EQ(cursor(r), "1:" + std::to_string(k.result[0]));
            EXPECT_EQ(entries(r), "- - -");
            for (const L::element* c = r.first; c != nullptr; c = c->next)
                for (const L::element* d = a.first; d != nullptr; d = d->next) EXPECT_NE(c, d);
        }
        expect_sound(r);
        // The three lists are erased separately, which is sound only because the result shares no
        // cell with its arguments; a shared cell would be freed twice.
        L::erase_lst(r);
        L::erase_lst(a);
        L::erase_lst(b);
    }
}

TEST_F(ListTest, CopyElements) {
    // p is the start and k the number of elements wanted. A start beyond the end is clamped, so
    // {5, 9, 2} copies only the 5. A count beyond the end stops at the tail, and a count of 0 or
    // less gives the empty list.
    const struct {
        std::int32_t size, p, k;
        std::vector<std::int32_t> result;
    } cases[] = {
        {5, 4, 10, {4, 5}}, {5, 4, 0, {}}, {5, 9, 2, {5}},      {5, 1, 3, {1, 2, 3}}, {5, 2, -1, {}},
        {5, 5, 1, {5}},     {0, 1, 3, {}}, {0, 0, 1, {}},       {5, 3, 3, {3, 4, 5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.size << " " << k.p << " " << k.k);
        liste l = filled(k.size);
        liste r = L::copie_elements(l, k.p, k.k);
        EXPECT_EQ(values(r), k.result);
        if (!k.result.empty()) {
            EXPECT_EQ(entries(r), "- - -");
        }
        expect_sound(r);
        L::erase_lst(r);
        L::erase_lst(l);
    }
    liste l = filled(3);
    // The handle made by nieme_element is a temporary that shares l's cells, so erasing l is
    // enough after the throw.
    EXPECT_THROW((void)L::copie_elements(L::nieme_element(l, 2), -4, 1), CONSTRAINT_ERROR);
    L::erase_lst(l);
}

TEST_F(ListTest, Equality) {
    const struct {
        std::vector<std::int32_t> a, b;
        bool equal;
    } cases[] = {
        {{1, 2}, {2, 1}, false}, {{}, {}, true},       {{1, 2, 3}, {1, 2, 3}, true},
        {{1}, {1, 1}, false},    {{1, 2, 3}, {1, 2, 4}, false}, {{7}, {7}, true},
    };
    for (const auto& k : cases) {
        liste a, b;
        for (std::int32_t v : k.a) a = L::ajouter_queue(v, a);
        for (std::int32_t v : k.b) b = L::ajouter_queue(v, b);
        EXPECT_EQ(L::test_egalite(a, b), k.equal) << (&k - cases);
        L::erase_lst(a);
        L::erase_lst(b);
    }
}

// test_egalite reaches position 1 through premier_element and the last
// through dernier_element, so the arguments' cursors end up in their caches.
TEST_F(ListTest, EqualityRemembersTheCursors) {
    liste& a = range(4);
    liste& b = range(4);
    // a is left on 3, to be stored when test_egalite jumps to its first element. b is already on 4
    // and has 1:1 in its cache from getting there, so the comparison adds 4:4.
    a = L::nieme_element(a, 3);
    b = L::dernier_element(b);
    const liste a_before = a, b_before = b;
    EXPECT_TRUE(L::test_egalite(a, b));
    // The handles compare equal although the caches behind them gained entries, because a handle
    // holds only a pointer to its cache.
    EXPECT_EQ(a, a_before);
    EXPECT_EQ(b, b_before);
    EXPECT_EQ(entries(a), "3:3 - -");
    EXPECT_EQ(entries(b), "1:1 4:4 -");  // 1 from dernier_element above
    // A difference at position 1 stops before the last position is reached.
    liste& c = make({9, 2});
    liste& d = make({1, 2});
    c = L::suivant(L::premier_element(c));
    // d is moved past its tail and has no current element, so unlike c, which stands on 2, it has
    // nothing to leave in its cache.
    d = L::suivant(L::suivant(L::premier_element(d)));
    EXPECT_FALSE(L::test_egalite(c, d));
    EXPECT_EQ(entries(c), "2:2 - -");
    EXPECT_EQ(entries(d), "- - -");
}

TEST_F(ListTest, CutIsNotProvided) {
    liste& l = range(3);
    // out starts as a copy of l, so finding it empty afterwards proves that the call reset it
    // before throwing. Only the handle is reset, as l still reaches its three cells.
    liste out = l;
    try {
        L::coupe_elements(l, 1, 2, out);
        FAIL() << "coupe_elements returned";
    } catch (const L::FONCTION_NON_IMPLEMENTEE_ERROR& e) {
        EXPECT_STREQ(e.name(), "GLST_INTEGER.INTERNAL_GLST_INTEGER.FONCTION_NON_IMPLEMENTEE_ERROR");
    }
    EXPECT_EQ(out, L::empty_list);
    EXPECT_EQ(values(l), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(ListTest, InnerPieces) {
    // This cell is in no list, so neither erase_lst nor TearDown can reach it, and
    // detruire_element has to free it.
    L::element* c = L::creer_element(5);
    EXPECT_EQ(L::cellules_vivantes(), cells_before + 1);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(L::cell_content(c), 5);
    EXPECT_EQ(L::detruire_element(c), nullptr);
    EXPECT_EQ(L::detruire_element(nullptr), nullptr);
    EXPECT_EQ(L::cellules_vivantes(), cells_before);
    liste l;
    // tst_liste gives a cache to a handle that lacks one and keeps an existing one, as the
    // unchanged pointer shows. The list then has a cache but no cells, and erase_lst must free it
    // all the same.
    L::tst_liste(l);
    ASSERT_NE(l.cache, nullptr);
    L::the_cache* kept = l.cache;
    L::tst_liste(l);
    EXPECT_EQ(l.cache, kept);
    L::erase_lst(l);
    L::visualise_liste(l);
}

// An element whose copies fail once a budget is spent, and whose equality
// the instance replaces by "same tens".
struct fragile {
    std::int32_t v = 0;
    static inline int copies_left = 1000;
    // The conversion from int is left implicit so that tests can pass plain numbers. It does not
    // draw on the budget; only copy construction does.
    fragile(std::int32_t x) : v(x) {}
    fragile(const fragile& o) : v(o.v) {
        // The test uses the old value, so a budget of 3 lets three copies through and refuses the
        // fourth. The counter is static and shared by all elements, so tests set it before use.
        if (copies_left-- <= 0) throw std::runtime_error("copy refused");
    }
    fragile& operator=(const fragile&) = default;
};

struct fragile_names {
    static constexpr char illegal_use_of_liste_error[] = "TEST.FRAGILE.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] = "TEST.FRAGILE.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "TEST.FRAGILE.CACHE_INSTANCE.DEJA_DANS_CACHE";
    // Integer division drops the last digit, so 11 and 19 match and 25 does not. fragile has no
    // operator== of its own, which leaves the instance with this function for comparing elements.
    static bool egal(const fragile& a, const fragile& b) { return a.v / 10 == b.v / 10; }
};

using F = glistes<fragile, fragile_names>;

TEST(ListInstances, TheInstanceEqualityIsUsedEverywhere) {
    fragile::copies_left = 1000;
    F::liste a, b;
    for (std::int32_t v : {11, 25, 19}) a = F::ajouter_queue(v, a);
    for (std::int32_t v : {12, 33}) b = F::ajouter_queue(v, b);
    // 15 shares its tens with 11, the first element, and 21 shares them with 25; neither number is
    // stored in the list.
    EXPECT_EQ(F::position(a, 15), 1);
    EXPECT_TRUE(F::existe(a, 21));
    F::liste u = F::union_liste(a, b);  // 11 25 33: 19 and 12 are "equal" to 11
    F::liste i = F::inter_liste(a, b);  // 11 19
    std::vector<std::int32_t> got;
    // The raw numbers are collected because comparing through the instance would accept 19 in
    // place of 11.
    for (const F::element* c = u.first; c != nullptr; c = c->next) got.push_back(c->value.v);
    EXPECT_EQ(got, (std::vector<std::int32_t>{11, 25, 33}));
    EXPECT_EQ(F::taille_liste(i), 2);
    EXPECT_FALSE(F::test_egalite(a, b));
    for (F::liste* l : {&a, &b, &u, &i}) F::erase_lst(*l);
    EXPECT_EQ(F::cellules_vivantes(), 0);
}

// A copy that fails leaves the list as it was and frees whatever a whole-list
// operation had built.
TEST(ListInstances, FailingCopiesLoseNothing) {
    fragile::copies_left = 1000;
    F::liste l;
    for (std::int32_t v : {1, 2, 3, 4, 5}) l = F::ajouter_queue(v, l);
    const std::int64_t cells = F::cellules_vivantes();
    const std::int64_t caches = F::cache_instance::caches_vivants();
    // The budgets make the copying fail partway. Each of the five elements needs a copy, so
    // copie_liste cannot finish with 3, and merge of the list with itself needs at least ten and
    // gets 7. Cells built before the throw must be freed, which the counts below check.
    const struct {
        const char* op;
        int budget;
    } cases[] = {{"ajouter_queue", 0}, {"ajouter_tete", 0}, {"ajouter_position", 0}, {"copie_liste", 3},
                 {"merge", 7},         {"copie_elements", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.op);
        const F::liste before = l;
        const std::string op = k.op;
        fragile::copies_left = k.budget;
        // Built from an int, so it leaves the budget untouched for the operation under test.
        const fragile x(9);
        EXPECT_THROW(
            {
                F::liste r;
                if (op == "ajouter_queue") r = F::ajouter_queue(x, l);
                if (op == "ajouter_tete") r = F::ajouter_tete(x, l);
                if (op == "ajouter_position") r = F::ajouter_position(x, l, 3);
                if (op == "copie_liste") r = F::copie_liste(l);
                if (op == "merge") r = F::merge(l, l);
                if (op == "copie_elements") r = F::copie_elements(l, 2, 3);
                (void)r;
            },
            std::runtime_error);
        // The budget is restored before the checks so that the next row starts from a known state.
        // l was never assigned in the block, so it must still match the handle saved before.
        fragile::copies_left = 1000;
        EXPECT_EQ(l, before);
        EXPECT_EQ(F::cellules_vivantes(), cells);
        EXPECT_EQ(F::cache_instance::caches_vivants(), caches);
    }
    F::liste empty;
    // An insertion into an empty list also needs a cache. When the element's copy is refused, no
    // such cache may stay behind, since the caller's handle is still empty and could not free it.
    fragile::copies_left = 0;
    EXPECT_THROW((void)F::ajouter_queue(fragile(1), empty), std::runtime_error);
    fragile::copies_left = 1000;
    EXPECT_EQ(F::cache_instance::caches_vivants(), caches);
    F::erase_lst(l);
    // These counts are compared with zero because the tests of this instance have no fixture to
    // record a starting value. They therefore rely on the other test of the instance having erased
    // its lists.
    EXPECT_EQ(F::cellules_vivantes(), 0);
    EXPECT_EQ(F::cache_instance::caches_vivants(), 0);
}

}  // namespace

}  // namespace glistes_test
