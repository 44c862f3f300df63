// The generic list and the n-ary tree beside the standard containers a user
// would pick instead, at 1,000, 10,000 and 100,000 elements; times are per
// element, and each case reports the peak of heap bytes of one run beside
// the bytes of the elements themselves:
//  - appending n integers to a list (glistes::ajouter_queue beside
//    std::list::push_back), then walking it by position
//    (nieme_element (i) for i = 1..n, each one step from the cursor, beside
//    a walk of the std::list);
//  - the union of two lists of integers holding n values each, half of
//    them in both (glistes::union_liste beside a std::vector filled through
//    a std::unordered_set of the values kept);
//  - attaching n sons one by one under one node of an n-ary tree
//    (se_add_son_to_current_node beside a node whose sons are a
//    std::vector of owned nodes), then freeing the tree.
// The summary at the end gives the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.hpp"
#include "containers/generic_n_ary_tree_manager.hpp"
#include "containers/glst_integer.hpp"

namespace {

using L = glst_integer::internal_glst_integer;

void per_element(benchmark::State& state, std::int64_t peak, std::size_t element_size) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["element_bytes"] = static_cast<double>(state.range(0)) * static_cast<double>(element_size);
}

// ---- appending and walking ----

void fill_list(std::int32_t n) {
    L::liste l;
    for (std::int32_t i = 1; i <= n; ++i) l = L::ajouter_queue(i, l);
    benchmark::DoNotOptimize(l.size);
    L::erase_lst(l);
}

void fill_std_list(std::int32_t n) {
    std::list<std::int32_t> l;
    for (std::int32_t i = 1; i <= n; ++i) l.push_back(i);
    benchmark::DoNotOptimize(l.size());
}

// Fill (n) timed, and the peak of one more run.
template <void (*Fill)(std::int32_t)>
void timed_fill(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) Fill(n);
    per_element(state, bench_support::peak_heap_bytes([&] { Fill(n); }), sizeof(std::int32_t));
}

void glistes_ajouter_queue(benchmark::State& state) {
    timed_fill<fill_list>(state);
}
void std_list_push_back(benchmark::State& state) {
    timed_fill<fill_std_list>(state);
}

// nieme_element (i) for i = 1..n: each step is one move from the cursor.
void glistes_nieme_element_walk(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    L::liste l;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        for (std::int32_t i = 1; i <= n; ++i) l = L::ajouter_queue(i, l);
    });
    for (auto _ : state) {
        std::int64_t sum = 0;
        L::liste c = l;
        for (std::int32_t i = 1; i <= n; ++i) {
            c = L::nieme_element(c, i);
            sum += L::contenu(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    L::erase_lst(l);
    per_element(state, peak, sizeof(std::int32_t));
}

void std_list_walk(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::list<std::int32_t> l;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        for (std::int32_t i = 1; i <= n; ++i) l.push_back(i);
    });
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t v : l) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    per_element(state, peak, sizeof(std::int32_t));
}

// ---- union ----

// The values of the two lists: 0, 2, 4, ... and 0, 3, 6, ..., n of each,
// so that about a third of each list's values are in the other.
std::vector<std::int32_t> union_values(std::int32_t n, std::int32_t step) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < n; ++i) v.push_back(i * step);
    return v;
}

void glistes_union_liste(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    L::liste a, b;
    for (const std::int32_t v : union_values(n, 2)) a = L::ajouter_queue(v, a);
    for (const std::int32_t v : union_values(n, 3)) b = L::ajouter_queue(v, b);
    const auto unite = [&] {
        L::liste u = L::union_liste(a, b);
        benchmark::DoNotOptimize(u.size);
        L::erase_lst(u);
    };
    for (auto _ : state) unite();
    per_element(state, bench_support::peak_heap_bytes(unite), sizeof(std::int32_t));
    L::erase_lst(a);
    L::erase_lst(b);
}

void std_vector_union_through_set(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::int32_t> a = union_values(n, 2);
    const std::vector<std::int32_t> b = union_values(n, 3);
    const auto unite = [&] {
        std::vector<std::int32_t> u;
        std::unordered_set<std::int32_t> kept;
        for (const auto* from : {&a, &b})
            for (const std::int32_t v : *from)
                if (kept.insert(v).second) u.push_back(v);
        benchmark::DoNotOptimize(u.data());
    };
    for (auto _ : state) unite();
    per_element(state, bench_support::peak_heap_bytes(unite), sizeof(std::int32_t));
}

// ---- sons of a tree node ----

struct int_tree_names {
    static constexpr char n_ary_tree_error[] = "CONTAINERS_BENCH.INT_TREE.N_ARY_TREE_ERROR";
    static constexpr char path_tree_error[] = "CONTAINERS_BENCH.INT_TREE.PATH_TREE_ERROR";
};
using int_tree = generic_n_ary_tree_manager::n_ary_tree_manager<std::int32_t, int_tree_names>;

void attach_sons(std::int32_t n) {
    int_tree::n_ary_tree t = int_tree::create_n_ary_tree(0);
    for (std::int32_t i = 1; i <= n; ++i) t = int_tree::se_add_son_to_current_node(t, i);
    benchmark::DoNotOptimize(t.node_count);
    int_tree::destroy_n_ary_tree(t);
}

struct vector_node {
    std::int32_t content = 0;
    vector_node* father = nullptr;
    std::vector<std::unique_ptr<vector_node>> sons;
};

void attach_vector_sons(std::int32_t n) {
    vector_node root;
    for (std::int32_t i = 1; i <= n; ++i) {
        root.sons.push_back(std::make_unique<vector_node>());
        root.sons.back()->content = i;
        root.sons.back()->father = &root;
    }
    benchmark::DoNotOptimize(root.sons.data());
}

void n_ary_tree_add_sons(benchmark::State& state) {
    timed_fill<attach_sons>(state);
}
void vector_of_sons_push_back(benchmark::State& state) {
    timed_fill<attach_vector_sons>(state);
}

}  // namespace

#define ZT_SIZES(b) ZT_BENCH_THREE_SIZES(b, benchmark::kMicrosecond)
ZT_SIZES(BENCHMARK(glistes_ajouter_queue));
ZT_SIZES(BENCHMARK(std_list_push_back));
ZT_SIZES(BENCHMARK(glistes_nieme_element_walk));
ZT_SIZES(BENCHMARK(std_list_walk));
ZT_SIZES(BENCHMARK(glistes_union_liste));
ZT_SIZES(BENCHMARK(std_vector_union_through_set));
ZT_SIZES(BENCHMARK(n_ary_tree_add_sons));
ZT_SIZES(BENCHMARK(vector_of_sons_push_back));

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"glistes_ajouter_queue", "std_list_push_back"},
                               {"glistes_nieme_element_walk", "std_list_walk"},
                               {"glistes_union_liste", "std_vector_union_through_set"},
                               {"n_ary_tree_add_sons", "vector_of_sons_push_back"}});
}
