// Appending to the generic list and walking it in order by position,
// beside the same work on the standard containers.  Times are per element.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <vector>

#include "containers/glst_integer.hpp"

namespace {

using L = glst_integer::internal_glst_integer;

void glistes_ajouter_queue(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        L::liste l;
        for (std::int32_t i = 1; i <= n; ++i) l = L::ajouter_queue(i, l);
        benchmark::DoNotOptimize(l.size);
        L::erase_lst(l);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void std_list_push_back(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        std::list<std::int32_t> l;
        for (std::int32_t i = 1; i <= n; ++i) l.push_back(i);
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void std_vector_push_back(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::int32_t> v;
        for (std::int32_t i = 1; i <= n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// nieme_element(i) for i = 1..n: each step is one move from the cursor.
void glistes_nieme_element_walk(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    L::liste l;
    for (std::int32_t i = 1; i <= n; ++i) l = L::ajouter_queue(i, l);
    for (auto _ : state) {
        std::int64_t sum = 0;
        L::liste c = l;
        for (std::int32_t i = 1; i <= n; ++i) {
            c = L::nieme_element(c, i);
            sum += L::contenu(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
    L::erase_lst(l);
}

void std_list_walk(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::list<std::int32_t> l;
    for (std::int32_t i = 1; i <= n; ++i) l.push_back(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t v : l) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void std_vector_index_walk(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> v;
    for (std::int32_t i = 1; i <= n; ++i) v.push_back(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t i = 0; i < n; ++i) sum += v[static_cast<std::size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(glistes_ajouter_queue)->Arg(1000)->Arg(100000);
BENCHMARK(std_list_push_back)->Arg(1000)->Arg(100000);
BENCHMARK(std_vector_push_back)->Arg(1000)->Arg(100000);
BENCHMARK(glistes_nieme_element_walk)->Arg(1000)->Arg(100000);
BENCHMARK(std_list_walk)->Arg(1000)->Arg(100000);
BENCHMARK(std_vector_index_walk)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
