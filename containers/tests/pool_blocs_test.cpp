#include "containers/pool_blocs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "containers/glistes.hpp"

namespace pool_blocs_test {

namespace {

// prefix, then the number, then tail (built in steps: g++ 12 warns wrongly
// on a chain of + over a temporary).
std::string text(const char* prefix, int n, const std::string& tail = {}) {
    std::string t = prefix;
    t += std::to_string(n);
    t += tail;
    return t;
}

// Instances of their own, so that their counters start at zero here.
struct text_names {
    static constexpr char illegal_use_of_liste_error[] = "TEST.POOL_TEXT.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] = "TEST.POOL_TEXT.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "TEST.POOL_TEXT.CACHE_INSTANCE.DEJA_DANS_CACHE";
};
using T = glistes<std::string, text_names>;

struct integer_names {
    static constexpr char illegal_use_of_liste_error[] = "TEST.POOL_INTEGER.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] = "TEST.POOL_INTEGER.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "TEST.POOL_INTEGER.CACHE_INSTANCE.DEJA_DANS_CACHE";
};
using I = glistes<std::int32_t, integer_names>;

template <class L>
std::vector<typename L::value_type> values(const typename L::liste& l) {
    std::vector<typename L::value_type> v;
    for (const typename L::element* c = l.first; c != nullptr; c = c->next) v.push_back(c->value);
    return v;
}

// A freed cell handed out again holds the new list's value and nothing of
// the old one, and the counters of cells and caches come back to zero.
TEST(BlockPool, RecycledCellsHoldTheirNewValues) {
    const std::string long_text(100, 'x');  // held outside the cell
    T::liste a;
    for (int i = 1; i <= 5; ++i) a = T::ajouter_queue(text("a", i, long_text), a);
    a = T::nieme_element(a, 3);
    a = T::premier_element(a);  // remembers position 3 in a's cache
    std::set<const void*> cells_of_a;
    for (const T::element* c = a.first; c != nullptr; c = c->next) cells_of_a.insert(c);
    cells_of_a.insert(a.cache);
    EXPECT_EQ(T::cellules_vivantes(), 5);
    EXPECT_EQ(T::cache_instance::caches_vivants(), 1);
    T::erase_lst(a);
    EXPECT_EQ(T::cellules_vivantes(), 0);
    EXPECT_EQ(T::cache_instance::caches_vivants(), 0);

    T::liste b;
    for (int i = 1; i <= 5; ++i) b = T::ajouter_tete(text("b", i), b);
    EXPECT_EQ(values<T>(b), (std::vector<std::string>{"b5", "b4", "b3", "b2", "b1"}));
#ifndef ZT_SANITIZE
    // Same storage as a's, last freed first.
    for (const T::element* c = b.first; c != nullptr; c = c->next) EXPECT_EQ(cells_of_a.count(c), 1u);
    EXPECT_EQ(cells_of_a.count(b.cache), 1u);
#endif
    // The recycled cache starts with every entry free and victim 1.
    for (std::int32_t i = 1; i <= T::entrees_cache; ++i) EXPECT_FALSE(T::cache_instance::est_valide(b.cache, i));
    EXPECT_EQ(T::cache_instance::prochaine_victime(b.cache), 1);
    EXPECT_EQ(T::position(b, text("a", 3, long_text)), 0);
    EXPECT_EQ(T::position(b, "b3"), 3);
    T::liste c = T::supprimer_position(b, 2);
    c = T::ajouter_position("c", c, 3);  // takes the cell just freed
    EXPECT_EQ(values<T>(c), (std::vector<std::string>{"b5", "b3", "c", "b2", "b1"}));
    T::erase_lst(c);
    EXPECT_EQ(T::cellules_vivantes(), 0);
    EXPECT_EQ(T::cache_instance::caches_vivants(), 0);
}

// More blocks than one chunk holds, freed and taken again in another order.
TEST(BlockPool, ManyChunksRecycled) {
    std::vector<I::liste> lists(7);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < lists.size(); ++k)
            for (std::int32_t i = 0; i < 3000; ++i)
                lists[k] = I::ajouter_queue(static_cast<std::int32_t>(k) * 10000 + i, lists[k]);
        for (std::size_t k = 0; k < lists.size(); ++k) {
            const auto v = values<I>(lists[k]);
            ASSERT_EQ(v.size(), 3000u);
            for (std::int32_t i = 0; i < 3000; ++i) ASSERT_EQ(v[i], static_cast<std::int32_t>(k) * 10000 + i);
        }
        EXPECT_EQ(I::cellules_vivantes(), 7 * 3000);
        for (std::size_t k = round % 2 == 0 ? 0 : 1; k < lists.size(); k += 2) I::erase_lst(lists[k]);
        for (auto& l : lists) I::erase_lst(l);
        EXPECT_EQ(I::cellules_vivantes(), 0);
        EXPECT_EQ(I::cache_instance::caches_vivants(), 0);
    }
}

#ifndef ZT_SANITIZE
// Cells of one list that follow each other in memory, next after the cell.
std::int32_t adjacent_cells(const I::liste& l) {
    std::int32_t n = 0;
    for (const I::element* c = l.first; c != nullptr && c->next != nullptr; c = c->next)
        if (reinterpret_cast<std::uintptr_t>(c->next) - reinterpret_cast<std::uintptr_t>(c) == sizeof(I::element))
            ++n;
    return n;
}
#endif

// Once every cell has come back, a list built in one go walks memory
// forward again, whatever order the cells came back in; taking more cells
// than the chunks hold walks every chunk and then new ones, each cell
// handed out once.
TEST(BlockPool, AllCellsBackGivesTheChunksInOrderAgain) {
    ASSERT_EQ(I::cellules_vivantes(), 0);
    constexpr std::int32_t n = 3000;
    // Built at random places, so that its cells come back scattered.
    std::mt19937 random(35);
    I::liste scattered;
    for (std::int32_t i = 0; i < n; ++i)
        scattered = I::ajouter_position(i, scattered, std::uniform_int_distribution<std::int32_t>(1, i + 1)(random));
    I::erase_lst(scattered);
    I::liste l;
    for (std::int32_t i = 0; i < 2 * n; ++i) l = I::ajouter_queue(i, l);
#ifndef ZT_SANITIZE
    // All but the steps from one chunk to another.
    EXPECT_GT(adjacent_cells(l), 2 * n - 40);
#endif
    std::set<const void*> cells;
    for (const I::element* c = l.first; c != nullptr; c = c->next) cells.insert(c);
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(2 * n));
    std::vector<std::int32_t> expected(2 * n);
    for (std::int32_t i = 0; i < 2 * n; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(values<I>(l), expected);
    I::erase_lst(l);
    EXPECT_EQ(I::cellules_vivantes(), 0);
}

// A list of the values 0 .. n - 1, each put at a random place.
I::liste at_random_places(std::int32_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    I::liste l;
    for (std::int32_t i = 0; i < n; ++i) l = I::ajouter_position(i, l, std::uniform_int_distribution<std::int32_t>(1, i + 1)(random));
    return l;
}

// The same while another list keeps a cell all along, so that the pool
// never has every block back: a list built in one go after a list freed in
// a random order still walks memory forward, each cell handed out once.
TEST(BlockPool, BlocksInAddressOrderWhileOthersAreOut) {
    ASSERT_EQ(I::cellules_vivantes(), 0);
    I::liste kept = I::ajouter_queue(-1, I::empty_list);
    I::liste freed = at_random_places(3000, 36);
    I::erase_lst(freed);
    I::liste built;
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 6000; ++i) {
        built = I::ajouter_queue(i, built);
        expected.push_back(i);
    }
    EXPECT_EQ(values<I>(built), expected);
    EXPECT_EQ(values<I>(kept), std::vector<std::int32_t>{-1});
#ifndef ZT_SANITIZE
    EXPECT_GT(adjacent_cells(built), 6000 - 40);
#endif
    std::set<const void*> distinct{kept.first};
    for (const I::element* c = built.first; c != nullptr; c = c->next) distinct.insert(c);
    EXPECT_EQ(distinct.size(), 6001u);
    I::erase_lst(built);
    I::erase_lst(kept);
    EXPECT_EQ(I::cellules_vivantes(), 0);
}

// Two block types of the same size: a pool each.
template <int>
struct block {
    unsigned char bytes[24];
};

// Blocks given back by runs of blocks side by side (rendre_suite, as a list
// freed whole goes back) leave the pool as giving back each in turn does:
// what is handed out next comes in the same order, and the bytes in use
// agree.  The first chunks (16 to 2,048 blocks) are filled and kept, so
// that the blocks given back lie in three chunks of 4,096 blocks; a block
// is told apart in its pool by its chunk's place among those three by
// address and its place in the chunk, which both pools share whatever
// addresses their chunks got.
TEST(BlockPool, BlocksGivenBackByRunsAsOneByOne) {
#ifdef ZT_SANITIZE
    GTEST_SKIP() << "every block its own allocation";
#else
    using one_by_one = pool_blocs<block<1>>;
    using by_runs = pool_blocs<block<2>>;
    constexpr std::size_t kept = 16 + 32 + 64 + 128 + 256 + 512 + 1024 + 2048;
    constexpr std::size_t chunk = 4096;
    constexpr std::size_t n = 3 * chunk;
    struct side {
        std::vector<void*> kept;
        std::vector<std::uintptr_t> taken;
        std::uintptr_t starts[3];  // of the three chunks, by address
        int rank(void* p) const {
            const auto at = reinterpret_cast<std::uintptr_t>(p);
            for (int k = 0; k < 3; ++k)
                if (at >= starts[k] && at < starts[k] + chunk * 24) return k * static_cast<int>(chunk) + static_cast<int>((at - starts[k]) / 24);
            return -1;
        }
    };
    side one;
    side runs;
    for (std::size_t i = 0; i < kept; ++i) {
        one.kept.push_back(one_by_one::prendre());
        runs.kept.push_back(by_runs::prendre());
    }
    for (std::size_t i = 0; i < n; ++i) {
        one.taken.push_back(reinterpret_cast<std::uintptr_t>(one_by_one::prendre()));
        runs.taken.push_back(reinterpret_cast<std::uintptr_t>(by_runs::prendre()));
    }
    for (side* s : {&one, &runs}) {
        for (int k = 0; k < 3; ++k) s->starts[k] = s->taken[static_cast<std::size_t>(k) * chunk];
        std::sort(std::begin(s->starts), std::end(s->starts));
    }
    // Runs of ranks at random, within a chunk, given back in a random order,
    // by the second pool each whole or a block at a time through the pool
    // itself; then as many blocks taken again from both.
    std::mt19937 random(41);
    std::vector<int> starts;
    for (int r = 0; r < static_cast<int>(n); r += 1 + static_cast<int>(random() % 150)) starts.push_back(r);
    std::shuffle(starts.begin(), starts.end(), random);
    std::vector<bool> back(n, false);
    std::int64_t given = 0;
    const std::int64_t in_use = pool_blocs_detail::octets_en_usage;
    const auto at_rank = [](const side& s, int r) {
        return reinterpret_cast<void*>(s.starts[r / chunk] + static_cast<std::uintptr_t>(r % chunk) * 24);
    };
    for (const int from : starts) {
        int length = 0;
        const int limit = 1 + static_cast<int>(random() % 140);
        while (length < limit && from + length < static_cast<int>(n) && !back[static_cast<std::size_t>(from + length)] &&
               (length == 0 || (from + length) % static_cast<int>(chunk) != 0))
            ++length;
        if (length == 0) continue;
        for (int r = from; r < from + length; ++r) {
            back[static_cast<std::size_t>(r)] = true;
            one_by_one::rendre(at_rank(one, r));
        }
        if (random() % 4 == 0) {
            for (int r = from; r < from + length; ++r) by_runs::rendre(at_rank(runs, r));
        } else {
            typename by_runs::rendeur giving;
            giving.rendre_suite(at_rank(runs, from), static_cast<std::size_t>(length));
            giving.finir();
        }
        given += length;
    }
    EXPECT_EQ(pool_blocs_detail::octets_en_usage, in_use - 2 * given * 24);
    for (std::int64_t i = 0; i < given; ++i) {
        const int r = one.rank(one_by_one::prendre());
        ASSERT_GE(r, 0);
        ASSERT_EQ(runs.rank(by_runs::prendre()), r) << "request " << i;
        ASSERT_TRUE(back[static_cast<std::size_t>(r)]);
        back[static_cast<std::size_t>(r)] = false;
    }
    EXPECT_EQ(pool_blocs_detail::octets_en_usage, in_use);
    for (std::size_t i = 0; i < n; ++i) {
        one_by_one::rendre(reinterpret_cast<void*>(one.taken[i]));
        by_runs::rendre(reinterpret_cast<void*>(runs.taken[i]));
    }
    for (std::size_t i = 0; i < kept; ++i) {
        one_by_one::rendre(one.kept[i]);
        by_runs::rendre(runs.kept[i]);
    }
#endif
}

// A random run of operations over several lists at once (so that cells
// freed by one are taken by another), checked after each step against a
// std::list holding the same values.  Values are distinct, so a search
// answers the one position that holds the value.
TEST(BlockPool, OperationsMatchAModelList) {
    std::mt19937 random(20261216);
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(random);
    };
    constexpr int nb_lists = 4;
    I::liste lists[nb_lists];
    std::list<std::int32_t> models[nb_lists];
    std::int32_t next_value = 1;
    for (int step = 0; step < 20000; ++step) {
        const int k = pick(0, nb_lists - 1);
        I::liste& l = lists[k];
        std::list<std::int32_t>& m = models[k];
        const auto size = static_cast<std::int32_t>(m.size());
        const int op = pick(0, 10);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
            case 0:
                l = I::ajouter_tete(next_value, l);
                m.push_front(next_value++);
                break;
            case 1:
            case 2:
                l = I::ajouter_queue(next_value, l);
                m.push_back(next_value++);
                break;
            case 3: {
                const std::int32_t n = pick(1, size + 1);
                l = I::ajouter_position(next_value, l, n);
                m.insert(std::next(m.begin(), n - 1), next_value++);
                break;
            }
            case 4:
                l = I::supprimer_tete(l);
                if (!m.empty()) m.pop_front();
                break;
            case 5:
                l = I::supprimer_queue(l);
                if (!m.empty()) m.pop_back();
                break;
            case 6:
                if (size == 0) break;
                {
                    const std::int32_t n = pick(1, size);
                    l = I::supprimer_position(l, n);
                    m.erase(std::next(m.begin(), n - 1));
                }
                break;
            case 7:
                if (size == 0) break;
                {
                    const std::int32_t v = *std::next(m.begin(), pick(0, size - 1));
                    l = I::supprimer_el(l, v);
                    m.remove(v);
                }
                break;
            case 8:
                if (size == 0) break;
                for (int j = 0; j < 3; ++j) {
                    const std::int32_t n = pick(1, size);
                    l = I::nieme_element(l, n);
                    ASSERT_EQ(I::position_el_courant(l), n);
                    ASSERT_EQ(I::contenu(l), *std::next(m.begin(), n - 1));
                }
                break;
            case 9:
                if (size == 0) break;
                {
                    const std::int32_t p = pick(1, size);
                    ASSERT_EQ(I::position(l, *std::next(m.begin(), p - 1)), p);
                    ASSERT_EQ(I::position(l, -1), 0);
                }
                break;
            case 10:
                if (pick(0, 9) == 0) {
                    I::erase_lst(l);
                    m.clear();
                } else {
                    I::liste copy = I::copie_liste(l);
                    ASSERT_TRUE(I::test_egalite(copy, l));
                    ASSERT_EQ(values<I>(copy), std::vector<std::int32_t>(m.begin(), m.end()));
                    I::erase_lst(copy);
                }
                break;
        }
        ASSERT_EQ(I::taille_liste(l), static_cast<std::int32_t>(m.size()));
        ASSERT_EQ(values<I>(l), std::vector<std::int32_t>(m.begin(), m.end()));
        std::int64_t total = 0;
        for (const auto& mm : models) total += static_cast<std::int64_t>(mm.size());
        ASSERT_EQ(I::cellules_vivantes(), total);
    }
    for (auto& l : lists) I::erase_lst(l);
    EXPECT_EQ(I::cellules_vivantes(), 0);
    EXPECT_EQ(I::cache_instance::caches_vivants(), 0);
}

}  // namespace

}  // namespace pool_blocs_test
