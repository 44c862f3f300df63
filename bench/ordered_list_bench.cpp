// Inserting N keys in key order into the ordered list, the keys arriving in
// order or in a random order, beside the same work on a sorted std::vector
// and a std::multiset.  Times are per element (items per second).
//
// Keys arriving in order cost two comparisons each (the first and the last
// element), so the in-order runs are linear in N.  Keys arriving in a random
// order are placed by a walk from the head: the random runs are quadratic by
// design, and the one at 100,000 keys runs a single iteration to stay quick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "containers/glistes_ordonnees.hpp"

namespace {

struct entry {
    std::int32_t key = 0;
    std::int32_t count = 0;
    friend bool operator==(const entry&, const entry&) = default;
};

struct entry_list_names {
    static constexpr char stamp_not_found[] = "ORDERED_LIST_BENCH.ENTRY_LIST.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "ORDERED_LIST_BENCH.ENTRY_LIST.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "ORDERED_LIST_BENCH.ENTRY_LIST.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "ORDERED_LIST_BENCH.ENTRY_LIST.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "ORDERED_LIST_BENCH.ENTRY_LIST.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR";
        static constexpr char deja_dans_cache[] =
            "ORDERED_LIST_BENCH.ENTRY_LIST.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE";
    };
    static const std::int32_t& estampille(const entry& e) { return e.key; }
};
using entry_list = glistes_ordonnees<entry, std::int32_t, entry_list_names>;

// The keys 1..n, in order or shuffled with a fixed seed.
std::vector<std::int32_t> keys(std::int64_t n, bool shuffled) {
    std::vector<std::int32_t> k(static_cast<std::size_t>(n));
    std::iota(k.begin(), k.end(), 1);
    if (shuffled) std::shuffle(k.begin(), k.end(), std::mt19937(12345));
    return k;
}

void run_ordered_list(benchmark::State& state, bool shuffled) {
    const std::vector<std::int32_t> k = keys(state.range(0), shuffled);
    for (auto _ : state) {
        entry_list::liste_o l = entry_list::empty_olist;
        for (const std::int32_t key : k) l = entry_list::ajouter_ordonne(entry{key, 1}, l);
        benchmark::DoNotOptimize(l.size);
        entry_list::erase_lst(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void run_sorted_vector(benchmark::State& state, bool shuffled) {
    const std::vector<std::int32_t> k = keys(state.range(0), shuffled);
    for (auto _ : state) {
        std::vector<entry> v;
        for (const std::int32_t key : k) {
            const auto at = std::upper_bound(
                v.begin(), v.end(), key, [](std::int32_t x, const entry& e) { return x < e.key; });
            v.insert(at, entry{key, 1});
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct by_key {
    bool operator()(const entry& a, const entry& b) const { return a.key < b.key; }
};

void run_multiset(benchmark::State& state, bool shuffled) {
    const std::vector<std::int32_t> k = keys(state.range(0), shuffled);
    for (auto _ : state) {
        std::multiset<entry, by_key> s;
        for (const std::int32_t key : k) s.insert(entry{key, 1});
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ajouter_ordonne_in_order(benchmark::State& state) {
    run_ordered_list(state, false);
}
void ajouter_ordonne_random(benchmark::State& state) {
    run_ordered_list(state, true);
}
void std_vector_sorted_insert_in_order(benchmark::State& state) {
    run_sorted_vector(state, false);
}
void std_vector_sorted_insert_random(benchmark::State& state) {
    run_sorted_vector(state, true);
}
void std_multiset_insert_in_order(benchmark::State& state) {
    run_multiset(state, false);
}
void std_multiset_insert_random(benchmark::State& state) {
    run_multiset(state, true);
}

}  // namespace

BENCHMARK(ajouter_ordonne_in_order)->Arg(1000)->Arg(100000);
BENCHMARK(std_vector_sorted_insert_in_order)->Arg(1000)->Arg(100000);
BENCHMARK(std_multiset_insert_in_order)->Arg(1000)->Arg(100000);
BENCHMARK(ajouter_ordonne_random)->Arg(1000);
BENCHMARK(ajouter_ordonne_random)->Arg(100000)->Iterations(1);  // quadratic: one pass is enough
BENCHMARK(std_vector_sorted_insert_random)->Arg(1000)->Arg(100000);
BENCHMARK(std_multiset_insert_random)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
