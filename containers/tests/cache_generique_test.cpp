/*
 * Checks a small cache that keeps integer elements under integer keys in numbered entries:
 * filling, replacement, search, freeing and the refusal of bad arguments. The fixture holds the
 * cache under test in one pointer, and calls that change the cache hand that pointer back, so a
 * test stores the result before going on. After a test the fixture destroys what the pointer still
 * holds and compares the number of live caches with the count taken beforehand. Contents are
 * mostly compared as one string of keys, beside the entry next in line for replacement.
 */
#include "containers/cache_generique.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "containers/glst_integer.hpp"
#include "containers/predefined.hpp"

namespace cache_generique_test {

namespace {

struct test_names {
    // Text that the instance's exception reports through name(); the CacheNames test at the end
    // compares it letter for letter.
    static constexpr char deja_dans_cache[] = "TEST.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

// Elements are plain integers here so that a test can tell which element an
// entry holds.
using cache = cache_generique<int, std::int32_t, test_names>;

class CacheTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // A test that created no cache leaves c null, which detruire_cache accepts.
        c = cache::detruire_cache(c);
        EXPECT_EQ(cache::caches_vivants(), baseline);
    }

    // Keys of the entries, 0 for a free entry.
    std::string keys() const {
        // A free entry is written as "-", so three entries with key 10 in the first read "10 - -".
        // The validity test comes first, and the key of a free entry is not asked for.
        std::string s;
        for (std::int32_t i = 1; i <= c->size; ++i) {
            if (!s.empty()) s += ' ';
            s += cache::est_valide(c, i) ? std::to_string(cache::recup_clef(c, i)) : "-";
        }
        return s;
    }

    // Taken when the fixture object is built, before the test body runs, so caches that were alive
    // earlier do not disturb the comparison.
    std::int64_t baseline = cache::caches_vivants();
    cache::the_cache* c = nullptr;
};

TEST_F(CacheTest, NewCacheIsFreeWithVictimOne) {
    for (std::int32_t n = 1; n <= cache::taille_max_cache; ++n) {
        // Frees the cache of the previous size before the pointer is overwritten; on the first
        // pass c is null.
        c = cache::detruire_cache(c);
        c = cache::creer_cache(n);
        ASSERT_TRUE(cache::is_cache_valide(c));
        EXPECT_EQ(c->size, n);
        EXPECT_EQ(cache::prochaine_victime(c), 1);
        for (std::int32_t i = 1; i <= n; ++i) EXPECT_FALSE(cache::est_valide(c, i));
        // Key 0 must miss as well: a free entry may not answer to a key merely because that key is
        // zero.
        EXPECT_EQ(cache::est_dans_cache(c, 0), cache::pas_dans_cache);
        EXPECT_FALSE(cache::recherche_el(c, 0, 1, 2).found);
    }
    EXPECT_EQ(cache::caches_vivants(), baseline + 1);
}

// Free entries fill in order; a full cache overwrites its victims in turn,
// and invalide_cache keeps the victim where it was.
TEST_F(CacheTest, ReplacementOrderSurvivesInvalidation) {
    c = cache::creer_cache(3);
    // Keys 10, 20 and 30 fill free entries and leave the victim at 1. Key 40 overwrites entry 1
    // and moves it to 2, and 50 overwrites entry 2 and moves it to 3. After the invalidation 60,
    // 70 and 80 fill free entries with the victim still at 3, so 90 lands in entry 3 and the
    // victim wraps to 1.
    const struct {
        std::int32_t key;  // 0: invalide_cache
        const char* after;
        std::int32_t victim_after;
    } steps[] = {
        {10, "10 - -", 1},  {20, "10 20 -", 1}, {30, "10 20 30", 1}, {40, "40 20 30", 2},
        {50, "40 50 30", 3}, {0, "- - -", 3},    {60, "60 - -", 3},   {70, "60 70 -", 3},
        {80, "60 70 80", 3}, {90, "60 70 90", 1}, {95, "95 70 90", 2},
    };
    for (const auto& s : steps) {
        // Elements are stored as key + 1, so an entry that mixed up its key and its element would
        // show in the last loop.
        if (s.key == 0)
            c = cache::invalide_cache(c);
        else
            c = cache::ajoute_el(c, s.key + 1, s.key);
        EXPECT_EQ(keys(), s.after) << "after " << s.key;
        EXPECT_EQ(cache::prochaine_victime(c), s.victim_after) << "after " << s.key;
    }
    // Each entry holds the element stored with its key.
    for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(cache::recup_el(c, i), cache::recup_clef(c, i) + 1);
}

// With one entry, keys 2, 3 and 4 overwrite it in turn and the victim stays 1. With two, key 3
// replaces 1, key 4 replaces 2, and the victim is back at 1.
TEST_F(CacheTest, SmallCachesWrapTheirVictim) {
    const struct {
        std::int32_t size;
        const char* after;
        std::int32_t victim;
    } cases[] = {{1, "4", 1}, {2, "3 4", 1}};
    for (const auto& k : cases) {
        c = cache::detruire_cache(c);
        c = cache::creer_cache(k.size);
        for (std::int32_t key = 1; key <= 4; ++key) c = cache::ajoute_el(c, key, key);
        EXPECT_EQ(keys(), k.after) << k.size;
        EXPECT_EQ(cache::prochaine_victime(c), k.victim) << k.size;
    }
}

TEST_F(CacheTest, KeyAlreadyHeldKeepsItsElement) {
    c = cache::creer_cache(3);
    c = cache::ajoute_el(c, 1, 10);
    c = cache::ajoute_el(c, 2, 20);
    c = cache::ajoute_el(c, 3, 30);
    // Key 20 is already in entry 2 and no entry is free: the new element 99 is dropped, and the
    // victim does not advance.
    c = cache::ajoute_el(c, 99, 20);
    EXPECT_EQ(keys(), "10 20 30");
    EXPECT_EQ(cache::recup_el(c, 2), 2);
    EXPECT_EQ(cache::prochaine_victime(c), 1);
}

// A key held after a free entry is stored again in the free one, which then
// answers first.
TEST_F(CacheTest, FreeEntryBeforeAHeldKeyTakesItAgain) {
    c = cache::creer_cache(3);
    c = cache::ajoute_el(c, 1, 5);
    c = cache::ajoute_el(c, 2, 7);
    // Leaves "- 7 -": key 7 stays in entry 2 with element 2 while entry 1 is free.
    c = cache::invalide_el_by_index(c, 1);
    c = cache::ajoute_el(c, 3, 7);
    EXPECT_EQ(keys(), "7 7 -");
    EXPECT_EQ(cache::est_dans_cache(c, 7), 1);
    EXPECT_EQ(cache::recherche_el(c, 7).element, 3);
    // Freeing by key frees the lowest entry holding it, one only.
    c = cache::invalide_el_by_key(c, 7);
    EXPECT_EQ(keys(), "- 7 -");
    EXPECT_EQ(cache::recherche_el(c, 7).element, 2);
    // Freeing a key that no entry holds changes nothing and raises nothing.
    c = cache::invalide_el_by_key(c, 42);
    EXPECT_EQ(keys(), "- 7 -");
}

// Entry order, not key order, settles which entry a search finds; clef
// tells which of the keys that entry matched.
TEST_F(CacheTest, SearchesByEntryOrder) {
    c = cache::creer_cache(3);
    c = cache::ajoute_el(c, 105, 5);
    c = cache::ajoute_el(c, 104, 4);
    c = cache::ajoute_el(c, 106, 6);
    // Entries 1, 2 and 3 hold keys 5, 4 and 6. Searching 4, 5, 6 therefore stops at entry 1, which
    // matched the second key, giving clef 2. A miss is written as entry 0, and its element and
    // clef are not compared.
    const struct {
        std::int32_t k1, k2, k3;
        int keys;  // how many of the keys the search takes
        std::int32_t entry;
        int element;
        std::int32_t clef;
    } cases[] = {
        {4, 5, 6, 3, 1, 105, 2}, {6, 4, 0, 3, 2, 104, 2}, {6, 9, 9, 3, 3, 106, 1}, {9, 8, 6, 3, 3, 106, 3},
        {4, 6, 0, 2, 2, 104, 1}, {9, 5, 0, 2, 1, 105, 2}, {6, 0, 0, 1, 3, 106, 1}, {1, 2, 3, 3, 0, 0, 0},
        {1, 2, 0, 2, 0, 0, 0},   {3, 0, 0, 1, 0, 0, 0},
    };
    for (const auto& k : cases) {
        std::int32_t entry = 0;
        cache::recherche r;
        if (k.keys == 3) {
            entry = cache::est_dans_cache(c, k.k1, k.k2, k.k3);
            r = cache::recherche_el(c, k.k1, k.k2, k.k3);
        } else if (k.keys == 2) {
            entry = cache::est_dans_cache(c, k.k1, k.k2);
            r = cache::recherche_el(c, k.k1, k.k2);
        } else {
            entry = cache::est_dans_cache(c, k.k1);
            r = cache::recherche_el(c, k.k1);
        }
        SCOPED_TRACE(testing::Message() << k.k1 << ',' << k.k2 << ',' << k.k3 << '/' << k.keys);
        EXPECT_EQ(entry, k.entry);
        EXPECT_EQ(r.found, k.entry != 0);
        if (r.found) {
            EXPECT_EQ(r.element, k.element);
            EXPECT_EQ(r.clef, k.clef);
        }
    }
    // Free entries are never found.
    c = cache::invalide_el_by_index(c, 1);
    // With entry 1 free, the same three keys now reach entry 2, which holds key 4.
    EXPECT_EQ(cache::est_dans_cache(c, 4, 5, 6), 2);
    c = cache::invalide_cache(c);
    EXPECT_EQ(cache::est_dans_cache(c, 4, 5, 6), 0);
}

TEST_F(CacheTest, RangeFailures) {
    for (std::int32_t n : {0, 4, -1, 1000}) EXPECT_THROW((void)cache::creer_cache(n), predefined::CONSTRAINT_ERROR) << n;
    EXPECT_EQ(cache::caches_vivants(), baseline);

    // On a null cache, is_cache_valide answers false and detruire_cache returns null; the other
    // operations tried here raise the range failure.
    cache::the_cache* none = cache::empty_cache;
    EXPECT_FALSE(cache::is_cache_valide(none));
    EXPECT_EQ(cache::detruire_cache(none), nullptr);
    EXPECT_THROW(cache::ajoute_el(none, 1, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::est_dans_cache(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::est_dans_cache(none, 1, 2), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::est_dans_cache(none, 1, 2, 3), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::recherche_el(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::recherche_el(none, 1, 2), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::recherche_el(none, 1, 2, 3), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::recup_el(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::recup_clef(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)cache::est_valide(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW(cache::invalide_el_by_index(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW(cache::invalide_el_by_key(none, 1), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW(cache::invalide_cache(none), predefined::CONSTRAINT_ERROR);

    c = cache::creer_cache(2);
    c = cache::ajoute_el(c, 1, 1);
    // Valid indexes run from 1 to 2 here. Even est_valide raises on an index outside them instead
    // of answering false.
    for (std::int32_t i : {0, 3, -1}) {
        EXPECT_THROW((void)cache::recup_el(c, i), predefined::CONSTRAINT_ERROR) << i;
        EXPECT_THROW((void)cache::recup_clef(c, i), predefined::CONSTRAINT_ERROR) << i;
        EXPECT_THROW((void)cache::est_valide(c, i), predefined::CONSTRAINT_ERROR) << i;
        EXPECT_THROW(cache::invalide_el_by_index(c, i), predefined::CONSTRAINT_ERROR) << i;
    }
    EXPECT_EQ(keys(), "1 -");
}

TEST(CacheNames, EachListInstanceNamesItsCacheException) {
    using glst_integer::internal_glst_integer;
    EXPECT_STREQ(internal_glst_integer::DEJA_DANS_CACHE().name(),
                 "GLST_INTEGER.INTERNAL_GLST_INTEGER.CACHE_INSTANCE.DEJA_DANS_CACHE");
    EXPECT_STREQ(cache::DEJA_DANS_CACHE().name(), "TEST.CACHE_INSTANCE.DEJA_DANS_CACHE");
}

}  // namespace

}  // namespace cache_generique_test
