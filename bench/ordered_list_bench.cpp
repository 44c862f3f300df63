// Inserting N keys in key order into the ordered list, the keys arriving in
// order or in a random order, beside the same work on a sorted std::vector
// (binary search, then insert) and a std::multiset, at 1,000, 10,000 and
// 100,000 keys; and the ordered union of two lists of N entries each (a
// third of each list's entries in the other) beside std::set_union of two
// sorted std::vectors.  Times are per element (items per second); each case
// reports the peak of heap bytes of one run (peak_bytes) beside the bytes of
// the entries themselves (element_bytes), and the summary at the end gives
// the ratios.
//
// The keys in order are also inserted after a fill of the same size in a
// random order was freed (in_order_after_random), on both sides: the
// storage freed by a fill in a random order is what the next fill is
// handed.
//
// Keys arriving in order cost two comparisons each (the first and the last
// element); a key that goes inside the list is placed through the index the
// list keeps beside its cells (a search by halves), so both runs are linear
// in N but for the logarithm of the search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "bench/bench_support.hpp"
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

// The peak of heap bytes of one run of fill, and the bytes of the entries.
template <class Fill>
void memory_counters(benchmark::State& state, Fill fill) {
    const std::int64_t peak = bench_support::peak_heap_bytes(fill);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["element_bytes"] = static_cast<double>(state.range(0) * sizeof(entry));
}

void fill_ordered_list(const std::vector<std::int32_t>& k) {
    entry_list::liste_o l = entry_list::empty_olist;
    for (const std::int32_t key : k) l = entry_list::ajouter_ordonne(entry{key, 1}, l);
    benchmark::DoNotOptimize(l.size);
    entry_list::erase_lst(l);
}

void fill_sorted_vector(const std::vector<std::int32_t>& k) {
    std::vector<entry> v;
    for (const std::int32_t key : k) {
        const auto at = std::upper_bound(v.begin(), v.end(), key,
                                         [](std::int32_t x, const entry& e) { return x < e.key; });
        v.insert(at, entry{key, 1});
    }
    benchmark::DoNotOptimize(v.data());
}

struct by_key {
    bool operator()(const entry& a, const entry& b) const { return a.key < b.key; }
};

void fill_multiset(const std::vector<std::int32_t>& k) {
    std::multiset<entry, by_key> s;
    for (const std::int32_t key : k) s.insert(entry{key, 1});
    benchmark::DoNotOptimize(s.size());
}

template <void (*Fill)(const std::vector<std::int32_t>&)>
void run(benchmark::State& state, bool shuffled) {
    const std::vector<std::int32_t> k = keys(state.range(0), shuffled);
    for (auto _ : state) Fill(k);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, [&] { Fill(k); });
}

// The same in order, after one fill in a random order of the same size
// whose cells (nodes) were all freed: what the keys in order cost when
// the storage they are given back comes in the order a random fill left.
template <void (*Fill)(const std::vector<std::int32_t>&)>
void run_after_random(benchmark::State& state) {
    Fill(keys(state.range(0), true));
    run<Fill>(state, false);
}

void ajouter_ordonne_in_order(benchmark::State& state) {
    run<fill_ordered_list>(state, false);
}
void ajouter_ordonne_random(benchmark::State& state) {
    run<fill_ordered_list>(state, true);
}
void std_vector_sorted_insert_in_order(benchmark::State& state) {
    run<fill_sorted_vector>(state, false);
}
void std_vector_sorted_insert_random(benchmark::State& state) {
    run<fill_sorted_vector>(state, true);
}
void std_multiset_insert_in_order(benchmark::State& state) {
    run<fill_multiset>(state, false);
}
void std_multiset_insert_random(benchmark::State& state) {
    run<fill_multiset>(state, true);
}
void ajouter_ordonne_in_order_after_random(benchmark::State& state) {
    run_after_random<fill_ordered_list>(state);
}
void std_multiset_insert_in_order_after_random(benchmark::State& state) {
    run_after_random<fill_multiset>(state);
}

// ---- union ----

// Entries with the keys 0, 2, 4, ... and 0, 3, 6, ..., n of each.
std::vector<entry> union_entries(std::int64_t n, std::int32_t step) {
    std::vector<entry> v;
    for (std::int32_t i = 0; i < n; ++i) v.push_back(entry{i * step, 1});
    return v;
}

void union_liste(benchmark::State& state) {
    entry_list::liste_o a = entry_list::empty_olist;
    entry_list::liste_o b = entry_list::empty_olist;
    for (const entry& e : union_entries(state.range(0), 2)) a = entry_list::ajouter_ordonne(e, a);
    for (const entry& e : union_entries(state.range(0), 3)) b = entry_list::ajouter_ordonne(e, b);
    const auto unite = [&] {
        entry_list::liste_o u = entry_list::union_liste(a, b);
        benchmark::DoNotOptimize(u.size);
        entry_list::erase_lst(u);
    };
    for (auto _ : state) unite();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, unite);
    entry_list::erase_lst(a);
    entry_list::erase_lst(b);
}

void std_set_union(benchmark::State& state) {
    const std::vector<entry> a = union_entries(state.range(0), 2);
    const std::vector<entry> b = union_entries(state.range(0), 3);
    const auto unite = [&] {
        std::vector<entry> u;
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(u), by_key{});
        benchmark::DoNotOptimize(u.data());
    };
    for (auto _ : state) unite();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, unite);
}

}  // namespace

#define ZT_SIZES(b) ZT_BENCH_THREE_SIZES(b, benchmark::kMicrosecond)
ZT_SIZES(BENCHMARK(ajouter_ordonne_in_order));
ZT_SIZES(BENCHMARK(std_vector_sorted_insert_in_order));
ZT_SIZES(BENCHMARK(std_multiset_insert_in_order));
ZT_SIZES(BENCHMARK(ajouter_ordonne_random));
ZT_SIZES(BENCHMARK(std_vector_sorted_insert_random));
ZT_SIZES(BENCHMARK(std_multiset_insert_random));
ZT_SIZES(BENCHMARK(ajouter_ordonne_in_order_after_random));
ZT_SIZES(BENCHMARK(std_multiset_insert_in_order_after_random));
ZT_SIZES(BENCHMARK(union_liste));
ZT_SIZES(BENCHMARK(std_set_union));

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"ajouter_ordonne_in_order", "std_vector_sorted_insert_in_order"},
                               {"ajouter_ordonne_in_order", "std_multiset_insert_in_order"},
                               {"ajouter_ordonne_random", "std_vector_sorted_insert_random"},
                               {"ajouter_ordonne_random", "std_multiset_insert_random"},
                               {"ajouter_ordonne_in_order_after_random", "std_multiset_insert_in_order_after_random"},
                               {"union_liste", "std_set_union"}});
}
