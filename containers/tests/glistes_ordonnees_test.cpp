#include "containers/glistes_ordonnees.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/glst_integer.hpp"
#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"

namespace glistes_ordonnees_test {

namespace {

// ---- stand-in instances ------------------------------------------------------

// An element with a key and a mark telling equal keys apart.
struct item {
    std::int32_t key = 0;
    char mark = ' ';
    friend bool operator==(const item&, const item&) = default;
};

// The exception names of a test instance, the inner list's under INTERNAL_GLISTES.
#define ORDERED_TEST_NAMES(PREFIX)                                                                           \
    static constexpr char stamp_not_found[] = PREFIX ".STAMP_NOT_FOUND";                                     \
    static constexpr char fonction_non_implementee_error[] = PREFIX ".FONCTION_NON_IMPLEMENTEE_ERROR";       \
    static constexpr char illegal_use_of_liste_error[] = PREFIX ".ILLEGAL_USE_OF_LISTE_ERROR";               \
    struct inner_names {                                                                                     \
        static constexpr char illegal_use_of_liste_error[] = PREFIX ".INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR"; \
        static constexpr char fonction_non_implementee_error[] =                                             \
            PREFIX ".INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR";                                        \
        static constexpr char deja_dans_cache[] = PREFIX ".INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE"; \
    }

// A strict order on integer keys; elements equal when key and mark are.
struct strict_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.STRICT_LIST");
    using internal_glistes = inner_names;
    static std::int32_t estampille(const item& e) { return e.key; }
};
using strict_list = glistes_ordonnees<item, std::int32_t, strict_names>;

// Elements equal when their keys are, whatever the mark: shows which copy a
// union keeps.
struct loose_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.LOOSE_LIST");
    struct internal_glistes : inner_names {
        static bool egal(const item& a, const item& b) { return a.key == b.key; }
    };
    static const std::int32_t& estampille(const item& e) { return e.key; }
};
using loose_list = glistes_ordonnees<item, std::int32_t, loose_names>;

// Named entries ordered by the bounded string's order, in which the empty
// text is smaller than every text, itself included (as the session
// variables are).
struct named {
    zt_strings::vstring name;
    char mark = ' ';
    friend bool operator==(const named&, const named&) = default;
};
struct named_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.NAMED_LIST");
    using internal_glistes = inner_names;
    static const zt_strings::vstring& estampille(const named& e) { return e.name; }
};
using named_list = glistes_ordonnees<named, zt_strings::vstring, named_names>;

// An order that raises on equal keys, as the service table's does, and a
// key function that can be made to fail, as the formalism registry's does
// before its unit is initialised.  Both count their calls.
struct duplicate_key : zt_error::error {
    duplicate_key() noexcept : zt_error::error("ORDERED_TEST.DUPLICATE_KEY") {}
};
struct keys_unavailable : zt_error::error {
    keys_unavailable() noexcept : zt_error::error("ORDERED_TEST.KEYS_UNAVAILABLE") {}
};
struct picky_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.PICKY_LIST");
    using internal_glistes = inner_names;
    static inline int comparisons = 0;
    static inline bool keys_fail = false;
    static std::int32_t estampille(const item& e) {
        if (keys_fail) throw keys_unavailable();
        return e.key;
    }
    static bool inferieur(std::int32_t a, std::int32_t b) {
        ++comparisons;
        if (a == b) throw duplicate_key();
        return a < b;
    }
};
using picky_list = glistes_ordonnees<item, std::int32_t, picky_names>;

// A record holding a list handle: copies of the record share the list's cells.
using ints = glst_integer::internal_glst_integer;
struct account {
    std::int32_t id = 0;
    ints::liste amounts;
    friend bool operator==(const account&, const account&) = default;
};
struct account_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.ACCOUNT_LIST");
    using internal_glistes = inner_names;
    static std::int32_t estampille(const account& a) { return a.id; }
};
using account_list = glistes_ordonnees<account, std::int32_t, account_names>;

// An order that runs `meanwhile` at each comparison, for a union during
// which cells of the same instance are taken and given back.
struct busy_names {
    ORDERED_TEST_NAMES("ORDERED_TEST.BUSY_LIST");
    using internal_glistes = inner_names;
    static inline void (*meanwhile)() = nullptr;
    static std::int32_t estampille(const item& e) { return e.key; }
    static bool inferieur(std::int32_t a, std::int32_t b) {
        if (meanwhile != nullptr) meanwhile();
        return a < b;
    }
};
using busy_list = glistes_ordonnees<item, std::int32_t, busy_names>;

// ---- helpers ------------------------------------------------------------------

// The list as "1a 3a 3b", read through the passed-on walk.
template <class L>
std::string image(const typename L::liste_o& l) {
    std::string out;
    for (auto c = L::premier_element(l); !L::el_courant_est_vide(c); c = L::suivant(c)) {
        const item e = L::contenu(c);
        if (!out.empty()) out += ' ';
        out += std::to_string(e.key);
        if (e.mark != ' ') out += e.mark;
    }
    return out;
}

// Items from "1a 3 3b": a number and an optional mark.
std::vector<item> items(const std::string& text) {
    std::vector<item> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        item e{std::stoi(text.substr(i, end - i)), ' '};
        if (end < text.size() && text[end] != ' ') e.mark = text[end++];
        out.push_back(e);
        i = end;
    }
    return out;
}

template <class L>
typename L::liste_o ordered(const std::string& text) {
    typename L::liste_o l = L::empty_olist;
    for (const item& e : items(text)) l = L::ajouter_ordonne(e, l);
    return l;
}

class OrderedList : public ::testing::Test {
  protected:
    void SetUp() override {
        picky_names::comparisons = 0;
        picky_names::keys_fail = false;
    }
    void TearDown() override {
        picky_names::keys_fail = false;
        EXPECT_EQ(strict_list::cellules_vivantes(), 0);
        EXPECT_EQ(loose_list::cellules_vivantes(), 0);
        EXPECT_EQ(named_list::cellules_vivantes(), 0);
        EXPECT_EQ(picky_list::cellules_vivantes(), 0);
        EXPECT_EQ(account_list::cellules_vivantes(), 0);
        EXPECT_EQ(ints::cellules_vivantes(), 0);
    }
};

// ---- insertion in key order -----------------------------------------------------

TEST_F(OrderedList, InsertionKeepsKeyOrderAndTies) {
    const struct {
        const char* added;  // in order of arrival
        const char* expected;
    } cases[] = {
        {"1 3 5 4", "1 3 4 5"},
        {"1 3 5 0", "0 1 3 5"},
        {"1 3 5 6", "1 3 5 6"},
        {"1 3 5 5b", "1 3 5 5b"},     // an equal last key goes after the last
        {"1 3 5 3b", "1 3b 3 5"},     // any other in front of the first bearing it
        {"1 3 5 1b", "1b 1 3 5"},
        {"1 3 3b 5 3c", "1 3c 3 3b 5"},
        {"7 7b", "7 7b"},             // one element: after it
        {"7 7b 7c", "7 7b 7c"},       // a run at the end keeps the order of arrival
        {"9 7 7b 7c", "7c 7b 7 9"},   // anywhere else the reverse
        {"5 4 3 2 1", "1 2 3 4 5"},
        {"2 8 4 6 5 3 7", "2 3 4 5 6 7 8"},
    };
    for (const auto& c : cases) {
        strict_list::liste_o l = ordered<strict_list>(c.added);
        EXPECT_EQ(image<strict_list>(l), c.expected) << c.added;
        EXPECT_EQ(strict_list::position_el_courant(l), 1) << c.added;
        EXPECT_EQ(strict_list::contenu(l), strict_list::contenu(strict_list::premier_element(l)));
        strict_list::erase_lst(l);
    }
}

// The insertion against a plain model of the same rules, on random keys.
TEST_F(OrderedList, InsertionMatchesAModelOnRandomKeys) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 20; ++round) {
        std::vector<item> model;
        strict_list::liste_o l = strict_list::empty_olist;
        for (int i = 0; i < 60; ++i) {
            const item e{static_cast<std::int32_t>(random() % 12), static_cast<char>('a' + i % 26)};
            std::size_t at = 0;
            if (!model.empty() && e.key >= model.back().key)
                at = model.size();
            else
                while (at < model.size() && model[at].key < e.key) ++at;
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), e);
            l = strict_list::ajouter_ordonne(e, l);
        }
        ASSERT_EQ(strict_list::taille_liste(l), 60);
        std::int32_t p = 1;
        for (auto c = strict_list::premier_element(l); !strict_list::el_courant_est_vide(c); c = strict_list::suivant(c), ++p)
            ASSERT_EQ(strict_list::contenu(c), model[static_cast<std::size_t>(p - 1)]) << "round " << round << " position " << p;
        strict_list::erase_lst(l);
    }
}

// ---- the index beside the list, against the walk it stands for ----------------------------

// The insertion as a walk from the first element (the rule the index finds
// its place by), on the inner list alone: the reference of the tests below.
strict_list::liste_o walked_insertion(const item& e, strict_list::liste_o l) {
    using G = strict_list::internal_glistes;
    if (l.size == 0) return G::ajouter_tete(e, l);
    if (e.key < G::contenu(G::premier_element(l)).key) return G::ajouter_tete(e, l);
    if (!(e.key < G::contenu(G::dernier_element(l)).key)) return G::ajouter_queue(e, l);
    std::int32_t p = 1;
    for (auto c = G::premier_element(l); c.current != nullptr; c = G::suivant(c), ++p)
        if (!(G::contenu(c).key < e.key)) break;
    return G::ajouter_position(e, l, p);
}

// The same elements in the same order, the same cursor, and a position
// cache holding the same positions of the same elements.
void expect_same_state(const strict_list::liste_o& got, const strict_list::liste_o& expected, int step) {
    ASSERT_EQ(got.size, expected.size) << "step " << step;
    ASSERT_EQ(got.position, expected.position) << "step " << step;
    ASSERT_EQ(got.current == nullptr, expected.current == nullptr) << "step " << step;
    if (got.current != nullptr) {
        ASSERT_EQ(got.current->value, expected.current->value) << "step " << step;
    }
    for (auto a = got.first, b = expected.first; a != nullptr; a = a->next, b = b->next)
        ASSERT_EQ(a->value, b->value) << "step " << step;
    ASSERT_EQ(got.cache == nullptr, expected.cache == nullptr) << "step " << step;
    if (got.cache == nullptr) return;
    ASSERT_EQ(got.cache->next_victim, expected.cache->next_victim) << "step " << step;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& a = got.cache->entries[i];
        const auto& b = expected.cache->entries[i];
        ASSERT_EQ(a.valid, b.valid) << "step " << step << " entry " << i;
        if (!a.valid) continue;
        ASSERT_EQ(a.key, b.key) << "step " << step << " entry " << i;
        ASSERT_EQ(a.element->value, b.element->value) << "step " << step << " entry " << i;
    }
}

// Long random runs of insertions (many equal keys, large enough for the
// index to split its blocks), cursor moves that fill the cache, look-ups of
// a key's place and removals of every kind, each made on a list through
// the ordered list and on a copy through the plain walk and the inner list.
TEST_F(OrderedList, TheIndexPlacesAsTheWalkDoes) {
    using G = strict_list::internal_glistes;
    std::mt19937 random(20261216);
    strict_list::liste_o l = strict_list::empty_olist;
    strict_list::liste_o w = strict_list::empty_olist;
    for (int step = 0; step < 6000; ++step) {
        const auto roll = random() % 100;
        const std::int32_t size = l.size;
        const std::int32_t n = size == 0 ? 1 : static_cast<std::int32_t>(random() % static_cast<unsigned>(size)) + 1;
        if (roll < 60 || size < 4) {
            const item e{static_cast<std::int32_t>(random() % 400), static_cast<char>('a' + step % 26)};
            l = strict_list::ajouter_ordonne(e, l);
            w = walked_insertion(e, w);
        } else if (roll < 75) {
            l = strict_list::nieme_element(l, n);
            w = G::nieme_element(w, n);
        } else if (roll < 80) {
            const std::int32_t k = static_cast<std::int32_t>(random() % 410);
            const strict_list::liste_o at = strict_list::place_ordonnee(l, k);
            std::int32_t p = 1;
            for (auto c = G::premier_element(w); c.current != nullptr && c.current->value.key < k; c = G::suivant(c)) ++p;
            ASSERT_EQ(at.position, p) << "step " << step;
            ASSERT_EQ(at.current == nullptr, p == size + 1) << "step " << step;
            if (at.current != nullptr) {
                ASSERT_GE(at.current->value.key, k);
            }
            // The walk's premier_element remembered the cursor: so does the list's.
            (void)strict_list::premier_element(l);
        } else if (roll < 85) {
            const std::int32_t k = static_cast<std::int32_t>(random() % 400);
            l = strict_list::supprimer_estampille(l, k);
            // The same search on the reference, by the rule of the removal.
            strict_list::liste_o c = w;
            bool forward = true;
            bool done = false;
            if (c.current == nullptr) {
                c = G::premier_element(c);
            } else if (c.current->value.key == k) {
                w = G::supprimer_position(c, c.position);
                done = true;
            } else {
                forward = c.current->value.key < k;
                c = forward ? G::suivant(c) : G::prec(c);
            }
            while (!done && c.current != nullptr) {
                if (c.current->value.key == k) {
                    w = G::supprimer_position(c, c.position);
                    done = true;
                } else {
                    c = forward ? G::suivant(c) : G::prec(c);
                }
            }
            if (!done) w = c;
        } else if (roll < 90) {
            l = strict_list::supprimer_position(l, n);
            w = G::supprimer_position(w, n);
        } else if (roll < 93) {
            l = strict_list::supprimer_tete(l);
            w = G::supprimer_tete(w);
        } else if (roll < 96) {
            l = strict_list::supprimer_queue(l);
            w = G::supprimer_queue(w);
        } else {
            const item v = G::contenu(G::nieme_element(w, n));
            l = strict_list::supprimer_el(l, v);
            w = G::supprimer_el(w, v);
        }
        expect_same_state(l, w, step);
        if (HasFatalFailure()) break;
    }
    strict_list::erase_lst(l);
    strict_list::erase_lst(w);
}

// A change of the chain that the ordered list did not make (the inner
// list's own insertion, in key order) is seen: the index is made again.
TEST_F(OrderedList, TheIndexFollowsChangesMadeBehindIt) {
    using G = strict_list::internal_glistes;
    strict_list::liste_o l = ordered<strict_list>("1 3 5 7 9");
    l = strict_list::ajouter_ordonne(item{4, 'x'}, l);  // an index is made
    l = G::ajouter_position(item{6, 'y'}, l, 5);          // behind its back
    l = strict_list::ajouter_ordonne(item{8, 'z'}, l);
    l = strict_list::ajouter_ordonne(item{6, 'w'}, l);
    EXPECT_EQ(image<strict_list>(l), "1 3 4x 5 6w 6y 7 8z 9");
    EXPECT_EQ(strict_list::place_ordonnee(l, 6).position, 5);
    EXPECT_EQ(strict_list::place_ordonnee(l, 10).position, 10);
    EXPECT_TRUE(strict_list::el_courant_est_vide(strict_list::place_ordonnee(l, 10)));
    EXPECT_EQ(strict_list::place_ordonnee(l, 0).position, 1);
    // Emptied and filled again: the list's new cache finds no old index.
    strict_list::erase_lst(l);
    l = ordered<strict_list>("2 4 6 3");
    EXPECT_EQ(image<strict_list>(l), "2 3 4 6");
    strict_list::erase_lst(l);
}

// The union of random lists in key order, against the union by the walk
// over the other list and over the result (the definition it stands for).
TEST_F(OrderedList, TheUnionMatchesTheWalkOverBothLists) {
    std::mt19937 random(20261217);
    const auto reference = [](auto type_tag, const auto& l1, const auto& l2) {
        using L = decltype(type_tag);
        using I = typename L::internal_glistes;
        typename L::liste_o r;
        auto c1 = I::premier_element(l1);
        auto c2 = I::premier_element(l2);
        const auto take = [&](auto& from, const auto& other) {
            const item e = I::contenu(from);
            if (!I::existe(other, e) || !I::existe(r, e)) r = I::ajouter_queue(e, r);
            from = I::suivant(from);
        };
        while (c1.current != nullptr && c2.current != nullptr) {
            if (I::contenu(c1).key < I::contenu(c2).key)
                take(c1, l2);
            else
                take(c2, l1);
        }
        while (c1.current != nullptr) take(c1, l2);
        while (c2.current != nullptr) take(c2, l1);
        return r;
    };
    // Random lists of the instance, their union beside the reference's.
    const auto check = [&](auto type_tag) {
        using L = decltype(type_tag);
        const auto fill = [&] {
            typename L::liste_o l = L::empty_olist;
            const auto n = random() % 40;
            for (unsigned i = 0; i < n; ++i)
                l = L::ajouter_ordonne(item{static_cast<std::int32_t>(random() % 12), static_cast<char>('a' + random() % 3)}, l);
            return l;
        };
        typename L::liste_o a = fill();
        typename L::liste_o b = fill();
        typename L::liste_o u = L::union_liste(a, b);
        typename L::liste_o v = reference(type_tag, a, b);
        EXPECT_EQ(image<L>(u), image<L>(v)) << image<L>(a) << " + " << image<L>(b);
        for (auto* h : {&a, &b, &u, &v}) L::erase_lst(*h);
    };
    for (int round = 0; round < 200; ++round) {
        check(loose_list{});
        check(strict_list{});
    }
}

// Named entries from "b:1 :2": a name (maybe empty), a colon and a mark.
named_list::liste_o named_entries(const std::string& text) {
    named_list::liste_o l = named_list::empty_olist;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t colon = text.find(':', i);
        l = named_list::ajouter_ordonne(named{zt_strings::to_vstring(text.substr(i, colon - i)), text[colon + 1]}, l);
        i = colon + 3;
    }
    return l;
}

std::string image_named(const named_list::liste_o& l) {
    std::string out;
    for (auto c = named_list::premier_element(l); !named_list::el_courant_est_vide(c); c = named_list::suivant(c)) {
        const named* e = named_list::ptr_contenu(c);
        if (!out.empty()) out += ' ';
        out += zt_strings::to_string(e->name) + ':' + e->mark;
    }
    return out;
}

TEST_F(OrderedList, EmptyNamesGoInFrontOfEachOther) {
    const struct {
        const char* added;
        const char* expected;
    } cases[] = {
        {":a :b", ":b :a"},
        {":a :b :c", ":c :b :a"},
        {"m:1 :a c:2 :b", ":b :a c:2 m:1"},
        {"m:1 m:2 :a", ":a m:1 m:2"},  // non-empty names tie as usual
        {"b:1 d:1 d:2 b:2", "b:2 b:1 d:1 d:2"},
        {"ab:1 a:1 b:1 :1", ":1 a:1 ab:1 b:1"},
    };
    for (const auto& c : cases) {
        named_list::liste_o l = named_entries(c.added);
        EXPECT_EQ(image_named(l), c.expected) << c.added;
        named_list::erase_lst(l);
    }
    // Merging and uniting take L1's first when both names are empty.
    named_list::liste_o a = named_entries(":a d:a");
    named_list::liste_o b = named_entries(":b d:b");
    named_list::liste_o m = named_list::merge_ordonne(a, b);
    EXPECT_EQ(image_named(m), ":a :b d:b d:a");
    named_list::liste_o u = named_list::union_liste(a, b);
    EXPECT_EQ(image_named(u), ":a :b d:b d:a");
    // Look-up and removal by an empty name use equality only.
    EXPECT_EQ(named_list::position_estampille(a, zt_strings::empty_vstring), 1);
    a = named_list::supprimer_estampille(named_list::nieme_element(a, 2), zt_strings::empty_vstring);
    EXPECT_EQ(image_named(a), "d:a");
    EXPECT_EQ(named_list::contenu_estampille(b, zt_strings::to_vstring("d")).mark, 'b');
    for (auto* h : {&a, &b, &m, &u}) named_list::erase_lst(*h);
}

TEST_F(OrderedList, AFailingOrderLeavesTheListUnchanged) {
    picky_list::liste_o l = ordered<picky_list>("1 3 5 7");
    const picky_list::liste_o at_5 = picky_list::nieme_element(l, 3);
    for (const item& e : items("1b 3b 5b 7b")) {
        EXPECT_THROW((void)picky_list::ajouter_ordonne(e, at_5), duplicate_key) << e.key;
        EXPECT_EQ(image<picky_list>(l), "1 3 5 7");
        EXPECT_EQ(picky_list::cellules_vivantes(), 4);
    }
    // A failing key function too.
    picky_names::keys_fail = true;
    EXPECT_THROW((void)picky_list::ajouter_ordonne(item{4, 'x'}, l), keys_unavailable);
    picky_names::keys_fail = false;
    EXPECT_EQ(image<picky_list>(l), "1 3 5 7");
    // Absent keys go in.
    l = picky_list::ajouter_ordonne(item{4, ' '}, l);
    EXPECT_EQ(image<picky_list>(l), "1 3 4 5 7");

    // Merging and uniting lists sharing a key fail, the built list freed.
    picky_list::liste_o other = ordered<picky_list>("2 5 9");
    EXPECT_THROW((void)picky_list::merge_ordonne(l, other), duplicate_key);
    EXPECT_THROW((void)picky_list::union_liste(l, other), duplicate_key);
    EXPECT_EQ(picky_list::cellules_vivantes(), 8);
    EXPECT_EQ(image<picky_list>(l), "1 3 4 5 7");
    EXPECT_EQ(image<picky_list>(other), "2 5 9");
    picky_list::erase_lst(l);
    picky_list::erase_lst(other);
}

TEST_F(OrderedList, InOrderArrivalComparesTwiceEach) {
    picky_list::liste_o l = picky_list::empty_olist;
    for (std::int32_t k = 1; k <= 50; ++k) l = picky_list::ajouter_ordonne(item{k, ' '}, l);
    EXPECT_EQ(picky_names::comparisons, 2 * 49);
    picky_list::erase_lst(l);
}

// ---- merge and union ---------------------------------------------------------------

TEST_F(OrderedList, MergeTakesL2FirstOnEqualKeys) {
    const struct {
        const char* l1;
        const char* l2;
        const char* expected;
    } cases[] = {
        {"1a 3a", "3b 4b", "1a 3b 3a 4b"},
        {"", "", ""},
        {"", "2b 5b", "2b 5b"},
        {"2a 5a", "", "2a 5a"},
        {"1a 2a", "1b 2b", "1b 1a 2b 2a"},
        {"5a 6a", "1b 2b", "1b 2b 5a 6a"},
        {"1a 2a 9a", "3b", "1a 2a 3b 9a"},
    };
    for (const auto& c : cases) {
        strict_list::liste_o a = ordered<strict_list>(c.l1);
        strict_list::liste_o b = ordered<strict_list>(c.l2);
        strict_list::liste_o m = strict_list::merge_ordonne(a, b);
        EXPECT_EQ(image<strict_list>(m), c.expected) << c.l1 << " + " << c.l2;
        EXPECT_EQ(strict_list::position_el_courant(m), strict_list::est_vide(m) ? 0 : 1);
        EXPECT_EQ(image<strict_list>(a), c.l1);
        EXPECT_EQ(image<strict_list>(b), c.l2);
        // Cells of its own: freeing the inputs leaves it whole.
        strict_list::erase_lst(a);
        strict_list::erase_lst(b);
        EXPECT_EQ(image<strict_list>(m), c.expected);
        strict_list::erase_lst(m);
    }
}

// The cells a union takes one after another come from the pool while the
// comparisons take and give back cells of the same instance: every cell is
// handed out once, and the union is the one made without them.
TEST_F(OrderedList, UnionWhileTheOrderTakesAndGivesBackCellsOfTheSameInstance) {
    static busy_list::liste_o side;
    static int calls;
    side = busy_list::empty_olist;
    calls = 0;
    busy_list::liste_o a = busy_list::empty_olist;
    busy_list::liste_o b = busy_list::empty_olist;
    strict_list::liste_o sa = strict_list::empty_olist;
    strict_list::liste_o sb = strict_list::empty_olist;
    for (std::int32_t k = 0; k < 300; ++k) {
        const item e{k * 2, static_cast<char>('a' + k % 2)};
        const item f{k * 3, static_cast<char>('a' + k % 3)};
        a = busy_list::ajouter_ordonne(e, a);
        sa = strict_list::ajouter_ordonne(e, sa);
        b = busy_list::ajouter_ordonne(f, b);
        sb = strict_list::ajouter_ordonne(f, sb);
    }
    busy_names::meanwhile = [] {
        ++calls;
        if (calls % 3 == 0)
            side = busy_list::supprimer_tete(side);
        else
            side = busy_list::internal_glistes::ajouter_queue(item{-calls, 's'}, side);
    };
    busy_list::liste_o u = busy_list::union_liste(a, b);
    busy_names::meanwhile = nullptr;
    strict_list::liste_o expected = strict_list::union_liste(sa, sb);
    EXPECT_GT(calls, 300);
    EXPECT_EQ(image<busy_list>(u), image<strict_list>(expected));
    std::set<const item*> cells;
    std::int32_t held = 0;
    for (const busy_list::liste_o* l : {&a, &b, &u, &side}) {
        held += busy_list::taille_liste(*l);
        for (auto c = busy_list::premier_element(*l); !busy_list::el_courant_est_vide(c); c = busy_list::suivant(c))
            cells.insert(busy_list::ptr_contenu(c));
    }
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(held));
    EXPECT_EQ(busy_list::cellules_vivantes(), held);
    for (auto* l : {&a, &b, &u, &side}) busy_list::erase_lst(*l);
    for (auto* l : {&sa, &sb, &expected}) strict_list::erase_lst(*l);
    EXPECT_EQ(busy_list::cellules_vivantes(), 0);
}

TEST_F(OrderedList, UnionKeepsSharedElementsOnce) {
    const struct {
        const char* l1;
        const char* l2;
        const char* expected;
    } cases[] = {
        {"1a 3a", "2b 4b", "1a 2b 3a 4b"},
        {"1a 3a 5a", "3b 4b", "1a 3b 4b 5a"},  // both copies of 3 met in the walk
        {"3a", "1b 3b", "1b 3b"},              // L1's copy in the rest
        {"1a 3a", "3b", "1a 3b"},              // L2's copy in the rest
        {"1a 3a 5a", "3b 4b 5b", "1a 3b 4b 5b"},
        {"2a 2a", "1b", "1b 2a 2a"},           // repeats kept when not shared
        {"2a 2a", "2b", "2b"},
        {"2a", "2b 2b", "2b"},
        {"", "", ""},
        {"", "1b 1b", "1b 1b"},
        {"4a", "", "4a"},
    };
    for (const auto& c : cases) {
        loose_list::liste_o a = ordered<loose_list>(c.l1);
        loose_list::liste_o b = ordered<loose_list>(c.l2);
        loose_list::liste_o u = loose_list::union_liste(a, b);
        EXPECT_EQ(image<loose_list>(u), c.expected) << c.l1 << " + " << c.l2;
        EXPECT_EQ(loose_list::position_el_courant(u), loose_list::est_vide(u) ? 0 : 1);
        EXPECT_EQ(image<loose_list>(a), c.l1);
        EXPECT_EQ(image<loose_list>(b), c.l2);
        for (auto* h : {&a, &b, &u}) loose_list::erase_lst(*h);
    }
    // Equal keys but different elements are both kept.
    strict_list::liste_o a = ordered<strict_list>("1a 3a");
    strict_list::liste_o b = ordered<strict_list>("3b 3a");
    strict_list::liste_o u = strict_list::union_liste(a, b);
    EXPECT_EQ(image<strict_list>(u), "1a 3b 3a");
    for (auto* h : {&a, &b, &u}) strict_list::erase_lst(*h);
}

// ---- look-up and removal by key ------------------------------------------------------

TEST_F(OrderedList, LookUpByKey) {
    strict_list::liste_o l = ordered<strict_list>("1 3 5 5b 8");
    const struct {
        std::int32_t key;
        std::int32_t position;
    } cases[] = {{1, 1}, {3, 2}, {5, 3}, {8, 5}, {0, 0}, {4, 0}, {9, 0}};
    const strict_list::liste_o at_4 = strict_list::nieme_element(l, 4);
    for (const auto& c : cases) {
        EXPECT_EQ(strict_list::position_estampille(at_4, c.key), c.position) << c.key;
        EXPECT_EQ(strict_list::existe_estampille(l, c.key), c.position != 0);
        if (c.position != 0)
            EXPECT_EQ(strict_list::contenu_estampille(at_4, c.key).key, c.key);
        else
            EXPECT_THROW((void)strict_list::contenu_estampille(at_4, c.key), strict_list::STAMP_NOT_FOUND);
    }
    EXPECT_EQ(strict_list::contenu_estampille(l, 5).mark, ' ');  // the first of two
    EXPECT_EQ(strict_list::position_el_courant(at_4), 4);        // the caller's cursor stays

    // A copy, or the element in place (outside its key).
    item copy = strict_list::contenu_estampille(l, 3);
    copy.mark = 'z';
    EXPECT_EQ(copy.key, 3);
    EXPECT_EQ(image<strict_list>(l), "1 3 5 5b 8");
    strict_list::ptr_contenu_estampille(l, 3)->mark = 'z';
    EXPECT_EQ(image<strict_list>(l), "1 3z 5 5b 8");
    EXPECT_THROW((void)strict_list::ptr_contenu_estampille(l, 4), strict_list::STAMP_NOT_FOUND);

    const strict_list::liste_o empty = strict_list::empty_olist;
    EXPECT_EQ(strict_list::position_estampille(empty, 1), 0);
    EXPECT_FALSE(strict_list::existe_estampille(empty, 1));
    EXPECT_THROW((void)strict_list::contenu_estampille(empty, 1), strict_list::STAMP_NOT_FOUND);
    EXPECT_THROW((void)strict_list::ptr_contenu_estampille(empty, 1), strict_list::STAMP_NOT_FOUND);
    strict_list::erase_lst(l);
}

// Every failure on the way to the element becomes STAMP_NOT_FOUND there;
// the other operations let it pass.
TEST_F(OrderedList, StampNotFoundReplacesOtherFailures) {
    picky_list::liste_o l = ordered<picky_list>("1 3 5");
    picky_names::keys_fail = true;
    EXPECT_THROW((void)picky_list::contenu_estampille(l, 3), picky_list::STAMP_NOT_FOUND);
    EXPECT_THROW((void)picky_list::ptr_contenu_estampille(l, 3), picky_list::STAMP_NOT_FOUND);
    EXPECT_THROW((void)picky_list::position_estampille(l, 3), keys_unavailable);
    EXPECT_THROW((void)picky_list::existe_estampille(l, 3), keys_unavailable);
    EXPECT_THROW((void)picky_list::supprimer_estampille(l, 3), keys_unavailable);
    EXPECT_THROW((void)picky_list::estampille_premier_element(l), keys_unavailable);
    picky_names::keys_fail = false;
    EXPECT_EQ(image<picky_list>(l), "1 3 5");
    picky_list::erase_lst(l);
}

TEST_F(OrderedList, RemovalByKeySearchesFromTheCursor) {
    using S = strict_list;
    const struct {
        const char* list;
        std::int32_t cursor;  // 0: no current element
        std::int32_t key;
        const char* left;
        std::int32_t position;  // of the answer
        bool current;
    } cases[] = {
        {"1 3 5 7", 2, 5, "1 3 7", 1, true},
        {"1 3 5 7", 4, 3, "1 5 7", 1, true},
        {"1 3 5 7", 3, 5, "1 3 7", 1, true},     // the current element itself
        {"1 3 5 7", 0, 7, "1 3 5", 1, true},
        {"1 3 5 7", 3, 4, "1 3 5 7", 0, false},  // absent, cursor on a greater key: backward, 0
        {"1 3 5 7", 2, 4, "1 3 5 7", 5, false},  // on a smaller key: forward, size + 1
        {"1 3 5 7", 0, 4, "1 3 5 7", 5, false},  // no cursor: forward
        {"1 3 5 7", 1, 0, "1 3 5 7", 0, false},
        {"1 3 5 7", 4, 9, "1 3 5 7", 5, false},
        {"3 3b 3c", 2, 3, "3 3c", 1, true},      // the current one goes
        {"3 3b 3c 5", 4, 3, "3 3b 5", 1, true},  // backward: the nearest
        {"3 3b 3c 5", 0, 3, "3b 3c 5", 1, true}, // forward from the first
        {"1 3 3b 3c", 1, 3, "1 3b 3c", 1, true}, // forward: the nearest
        {"8", 1, 8, "", 0, false},
        {"", 0, 1, "", 0, false},
    };
    for (const auto& c : cases) {
        S::liste_o l = ordered<S>(c.list);
        S::liste_o at = l;
        if (!S::est_vide(l)) at = c.cursor == 0 ? S::prec(S::premier_element(l)) : S::nieme_element(l, c.cursor);
        const std::string label = std::string(c.list) + " @" + std::to_string(c.cursor) + " -" + std::to_string(c.key);
        ASSERT_EQ(S::el_courant_est_vide(at), c.cursor == 0) << label;
        S::liste_o r = S::supprimer_estampille(at, c.key);
        EXPECT_EQ(image<S>(r), c.left) << label;
        EXPECT_EQ(r.position, c.position) << label;
        EXPECT_EQ(!S::el_courant_est_vide(r), c.current) << label;
        EXPECT_EQ(S::taille_liste(r), static_cast<std::int32_t>(items(c.left).size())) << label;
        S::erase_lst(r);
    }
}

TEST_F(OrderedList, RemovalComparesOnlyDifferentKeys) {
    picky_list::liste_o l = ordered<picky_list>("1 3 5 7 9");
    picky_names::comparisons = 0;
    l = picky_list::supprimer_estampille(picky_list::nieme_element(l, 2), 3);  // on it: no comparison
    EXPECT_EQ(picky_names::comparisons, 0);
    l = picky_list::supprimer_estampille(picky_list::nieme_element(l, 1), 7);  // one, 1 against 7
    EXPECT_EQ(picky_names::comparisons, 1);
    l = picky_list::supprimer_estampille(l, 9);
    EXPECT_EQ(picky_names::comparisons, 2);
    EXPECT_EQ(image<picky_list>(l), "1 5");
    EXPECT_TRUE(picky_list::existe_estampille(l, 5));
    EXPECT_EQ(picky_list::position_estampille(l, 5), 2);
    EXPECT_EQ(picky_names::comparisons, 2);
    picky_list::erase_lst(l);
}

TEST_F(OrderedList, KeysByPosition) {
    using S = strict_list;
    S::liste_o l = ordered<S>("2 4 6");
    const struct {
        std::int32_t n;
        std::int32_t key;
    } cases[] = {{1, 2}, {2, 4}, {3, 6}, {4, 6}, {100, 6}};
    for (const auto& c : cases) EXPECT_EQ(S::estampille_nieme_element(l, c.n), c.key) << c.n;
    // Position 0: a range failure, unless the cursor is on the first element,
    // from which one step back leaves no element to read.
    EXPECT_THROW((void)S::estampille_nieme_element(S::nieme_element(l, 3), 0), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)S::estampille_nieme_element(S::premier_element(l), 0), S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR);
    EXPECT_EQ(S::estampille_premier_element(l), 2);
    EXPECT_EQ(S::estampille_dernier_element(l), 6);

    const S::liste_o empty = S::empty_olist;
    EXPECT_THROW((void)S::estampille_premier_element(empty), S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR);
    EXPECT_THROW((void)S::estampille_nieme_element(empty, 0), S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR);
    EXPECT_THROW((void)S::estampille_dernier_element(empty), predefined::CONSTRAINT_ERROR);
    S::erase_lst(l);
}

// ---- the rest ----------------------------------------------------------------------------

TEST_F(OrderedList, PassedOnOperationsKeepTheOrder) {
    using S = strict_list;
    S::liste_o l = ordered<S>("1 2 3 4 5 6");
    S::liste_o evens = ordered<S>("2 4 6 8");
    S::liste_o both = S::inter_liste(l, evens);
    S::liste_o odds = S::difference_liste(l, evens);
    S::liste_o mid = S::copie_elements(l, 3, 2);
    S::liste_o copy = S::copie_liste(l);
    EXPECT_EQ(image<S>(both), "2 4 6");
    EXPECT_EQ(image<S>(odds), "1 3 5");
    EXPECT_EQ(image<S>(mid), "3 4");
    EXPECT_TRUE(S::test_egalite(l, copy));
    copy = S::supprimer_el(copy, item{4, ' '});
    copy = S::supprimer_tete(copy);
    copy = S::supprimer_queue(copy);
    copy = S::supprimer_position(copy, 2);
    EXPECT_EQ(image<S>(copy), "2 5");
    EXPECT_FALSE(S::test_egalite(l, copy));
    EXPECT_EQ(S::position(l, item{5, ' '}), 5);
    EXPECT_FALSE(S::existe(l, item{5, 'x'}));
    // A walk backward.
    std::string back;
    for (S::liste_o c = S::dernier_element(l); !S::el_courant_est_vide(c); c = S::prec(c)) back += std::to_string(S::contenu(c).key);
    EXPECT_EQ(back, "654321");
    const S::liste_o at_1 = S::premier_element(l);
    EXPECT_FALSE(S::existe_predecesseur(at_1));
    EXPECT_TRUE(S::existe_successeur(at_1));
    S::ptr_contenu(S::nieme_element(l, 2))->mark = 'm';
    EXPECT_EQ(image<S>(l), "1 2m 3 4 5 6");
    S::visualise_liste(l);
    // Misuse is the inner list's.
    const S::liste_o empty = S::empty_olist;
    EXPECT_THROW((void)S::contenu(empty), S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR);
    EXPECT_THROW((void)S::suivant(S::suivant(S::dernier_element(l))), S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR);
    for (auto* h : {&l, &evens, &both, &odds, &mid, &copy}) S::erase_lst(*h);
    EXPECT_TRUE(S::est_vide(l));
}

TEST_F(OrderedList, CuttingIsNotProvided) {
    using S = strict_list;
    S::liste_o l = ordered<S>("1 2");
    S::liste_o out = ordered<S>("7");
    const S::liste_o held = out;
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(S::coupe_elements(l, 1, 1, out), S::FONCTION_NON_IMPLEMENTEE_ERROR);
        EXPECT_EQ(out, S::empty_olist);
    }
    try {
        S::coupe_elements(l, 1, 1, out);
    } catch (const S::internal_glistes::FONCTION_NON_IMPLEMENTEE_ERROR&) {
        ADD_FAILURE() << "the inner list's";
    } catch (const zt_error::error& e) {
        EXPECT_STREQ(e.name(), "ORDERED_TEST.STRICT_LIST.FONCTION_NON_IMPLEMENTEE_ERROR");
    }
    S::liste_o release = held;
    S::erase_lst(release);
    S::erase_lst(l);
}

TEST_F(OrderedList, ExceptionNamesAndTypes) {
    using S = strict_list;
    static_assert(!std::is_same_v<S::STAMP_NOT_FOUND, loose_list::STAMP_NOT_FOUND>);
    static_assert(!std::is_same_v<S::ILLEGAL_USE_OF_LISTE_ERROR, S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR>);
    static_assert(std::is_base_of_v<zt_error::error, S::STAMP_NOT_FOUND>);
    static_assert(std::is_trivially_copyable_v<S::liste_o>);
    const struct {
        const char* got;
        const char* expected;
    } cases[] = {
        {S::STAMP_NOT_FOUND().name(), "ORDERED_TEST.STRICT_LIST.STAMP_NOT_FOUND"},
        {S::FONCTION_NON_IMPLEMENTEE_ERROR().name(), "ORDERED_TEST.STRICT_LIST.FONCTION_NON_IMPLEMENTEE_ERROR"},
        {S::ILLEGAL_USE_OF_LISTE_ERROR().name(), "ORDERED_TEST.STRICT_LIST.ILLEGAL_USE_OF_LISTE_ERROR"},
        {S::internal_glistes::ILLEGAL_USE_OF_LISTE_ERROR().name(),
         "ORDERED_TEST.STRICT_LIST.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR"},
        {S::internal_glistes::FONCTION_NON_IMPLEMENTEE_ERROR().name(),
         "ORDERED_TEST.STRICT_LIST.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR"},
        {S::internal_glistes::DEJA_DANS_CACHE().name(), "ORDERED_TEST.STRICT_LIST.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.got, c.expected);
    const S::liste_o empty = S::empty_olist;
    try {
        (void)S::contenu_estampille(empty, 1);
        ADD_FAILURE();
    } catch (const loose_list::STAMP_NOT_FOUND&) {
        ADD_FAILURE() << "another instance's";
    } catch (const zt_error::error& e) {
        EXPECT_STREQ(e.name(), "ORDERED_TEST.STRICT_LIST.STAMP_NOT_FOUND");
    }
}

TEST_F(OrderedList, ElementsHoldingListsShareTheirCells) {
    ints::liste amounts = ints::ajouter_queue(10, ints::ajouter_queue(20, ints::empty_list));
    account_list::liste_o l = account_list::empty_olist;
    l = account_list::ajouter_ordonne(account{7, amounts}, l);
    l = account_list::ajouter_ordonne(account{3, ints::empty_list}, l);
    EXPECT_EQ(account_list::estampille_premier_element(l), 3);
    // The stored copy shares the cells of the amounts.
    const account stored = account_list::contenu_estampille(l, 7);
    EXPECT_EQ(stored.amounts.first, amounts.first);
    *ints::ptr_contenu(ints::premier_element(stored.amounts)) = 11;
    EXPECT_EQ(ints::contenu(ints::premier_element(amounts)), 11);
    // Equal records hold the very same handle.
    EXPECT_TRUE(account_list::existe(l, account{7, amounts}));
    ints::liste same_values = ints::copie_liste(amounts);
    EXPECT_FALSE(account_list::existe(l, account{7, same_values}));
    // Copying and freeing the ordered list leave the amounts alone.
    account_list::liste_o copy = account_list::copie_liste(l);
    account_list::erase_lst(copy);
    account_list::erase_lst(l);
    EXPECT_EQ(ints::cellules_vivantes(), 4);
    EXPECT_EQ(ints::taille_liste(amounts), 2);
    ints::erase_lst(amounts);
    ints::erase_lst(same_values);
}

}  // namespace

}  // namespace glistes_ordonnees_test
