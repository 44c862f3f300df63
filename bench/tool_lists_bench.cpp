// The tool library's checked lists beside what a user would pick instead,
// at 1,000, 10,000 and 60,000 elements (a list holds at most 65,535):
//  - filling a list and deleting every element from inside one walk, by
//    value (EnleveElement) or through the cursor (EnleveElementCourant),
//    beside a std::list filled the same way and erased in one loop;
//  - looking 1,000 keys up in an indexed list (one bucket of 32 scanned)
//    beside a std::unordered_map from key to element, and FindInList (the
//    whole list scanned) beside std::find_if over a std::list; the summary
//    also sets the indexed lookup beside FindInList.
// Times are per element (filling and deleting) or per lookup.  The peak is
// the heap the filled container holds (the lists' nodes come from malloc,
// the standard containers' from operator new: both are read from the
// allocator's own count of bytes in use), beside the bytes of the element
// references themselves (element_bytes).
//
// Figures (Release, 8 cores shared with other work, medians of 3 runs of
// processor time; ours / theirs at 1,000 / 10,000 / 60,000 elements):
//   fill, then delete all in one walk  by value            1.6x / 1.6x / 1.6x std::list
//                                      through the cursor  1.4x / 1.4x / 1.4x
//     (the walk marks, its end frees: two passes where the loop makes one)
//     peak: 64 bytes an element (its 56-byte node), std::list 32
//   indexed lookup beside FindInList        0.04x / 0.03x / 0.03x (25x to 33x faster)
//   indexed lookup beside std::unordered_map  10x / 78x / 500x (a bucket
//     holds a 32nd of the list: 31 / 312 / 1,875 elements)
//     peak of the indexed list: 178 / 133 / 122 bytes an element (its node
//     and its bucket's, the buckets' first blocks), the map 40 to 43
//   FindInList beside std::find_if on a std::list  1.3x / 1.3x / 1.5x
//     (nodes twice the size to read)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "TOOLS_C/COMMON/tools/sources/CListes.h"
#include "bench/bench_support.hpp"

namespace {

struct item {
    std::uint64_t filler = 0;
    std::uint64_t key = 0;
};
constexpr std::int64_t key_offset = offsetof(item, key);

std::vector<item> items(std::int64_t n) {
    std::vector<item> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size(); ++i) v[i].key = i + 1;
    return v;
}

// 1,000 keys among 1..n, the same for every case of one size.
std::vector<std::uint64_t> wanted_keys(std::int64_t n) {
    std::mt19937_64 random(12345);
    std::vector<std::uint64_t> k(1000);
    for (std::uint64_t& key : k) key = 1 + random() % static_cast<std::uint64_t>(n);
    return k;
}

std::int64_t heap_in_use() {
    return static_cast<std::int64_t>(mallinfo2().uordblks);
}

// The heap that build's result holds, read before teardown frees it.
template <class Build, class Teardown>
void memory_counters(benchmark::State& state, Build build, Teardown teardown) {
    const std::int64_t before = heap_in_use();
    auto held = build();
    state.counters["peak_bytes"] = static_cast<double>(heap_in_use() - before);
    state.counters["element_bytes"] = static_cast<double>(state.range(0) * static_cast<std::int64_t>(sizeof(void*)));
    teardown(held);
}

TeteListe* filled_list(std::vector<item>& v, bool indexed) {
    TeteListe* l = indexed ? LiNew(1, 0, key_offset) : CreerListe();
    for (item& it : v) AjoutFinListe(l, &it);
    return l;
}

void free_list(TeteListe* l) {
    ViderListe(l);
    DetruireListe(l);
}

std::list<item*> filled_std_list(std::vector<item>& v) {
    std::list<item*> l;
    for (item& it : v) l.push_back(&it);
    return l;
}

std::int64_t delete_by_value(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    EnleveElement(static_cast<TeteListe*>(values[0]), element);
    return 0;
}

std::int64_t delete_current(void*, void* const*) {
    EnleveElementCourant();
    return 0;
}

void delete_in_walk(benchmark::State& state, bool by_value) {
    std::vector<item> v = items(state.range(0));
    for (auto _ : state) {
        TeteListe* l = filled_list(v, false);
        if (by_value) {
            ParcoursListe(l, delete_by_value, l);
        } else {
            ParcoursListe(l, delete_current);
        }
        benchmark::DoNotOptimize(l->nombre);
        DetruireListe(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, [&] { return filled_list(v, false); }, free_list);
}

void lists_delete_all_in_walk(benchmark::State& state) {
    delete_in_walk(state, true);
}

void lists_delete_current_in_walk(benchmark::State& state) {
    delete_in_walk(state, false);
}

void std_list_erase_all_in_loop(benchmark::State& state) {
    std::vector<item> v = items(state.range(0));
    for (auto _ : state) {
        std::list<item*> l = filled_std_list(v);
        for (auto it = l.begin(); it != l.end();) it = l.erase(it);
        benchmark::DoNotOptimize(l.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, [&] { return new std::list<item*>(filled_std_list(v)); },
                    [](std::list<item*>* l) { delete l; });
}

// 1,000 lookups in a list of the benchmark's size, indexed or not.
template <class Find>
void lookups_in_list(benchmark::State& state, bool indexed, Find find) {
    std::vector<item> v = items(state.range(0));
    const std::vector<std::uint64_t> keys = wanted_keys(state.range(0));
    TeteListe* l = filled_list(v, indexed);
    for (auto _ : state) {
        for (std::uint64_t key : keys) benchmark::DoNotOptimize(find(l, key));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    free_list(l);
    memory_counters(state, [&] { return filled_list(v, indexed); }, free_list);
}

void lists_indexed_lookup(benchmark::State& state) {
    lookups_in_list(state, true,
                    [](TeteListe* l, std::uint64_t key) { return FindInListHashHandleULong(l, key, key_offset); });
}

void lists_find_in_list(benchmark::State& state) {
    lookups_in_list(state, false,
                    [](TeteListe* l, std::uint64_t key) { return FindInList(l, 0, &key, sizeof key, key_offset); });
}

using key_map = std::unordered_map<std::uint64_t, item*>;

key_map* filled_map(std::vector<item>& v) {
    auto* m = new key_map();
    for (item& it : v) m->emplace(it.key, &it);
    return m;
}

void std_unordered_map_find(benchmark::State& state) {
    std::vector<item> v = items(state.range(0));
    const std::vector<std::uint64_t> keys = wanted_keys(state.range(0));
    key_map* m = filled_map(v);
    for (auto _ : state) {
        for (std::uint64_t key : keys) benchmark::DoNotOptimize(m->find(key)->second);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    delete m;
    memory_counters(state, [&] { return filled_map(v); }, [](key_map* filled) { delete filled; });
}

void std_list_find_if(benchmark::State& state) {
    std::vector<item> v = items(state.range(0));
    const std::vector<std::uint64_t> keys = wanted_keys(state.range(0));
    const std::list<item*> l = filled_std_list(v);
    for (auto _ : state) {
        for (std::uint64_t key : keys) {
            benchmark::DoNotOptimize(*std::find_if(l.begin(), l.end(), [&](const item* it) { return it->key == key; }));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    memory_counters(state, [&] { return new std::list<item*>(filled_std_list(v)); },
                    [](std::list<item*>* filled) { delete filled; });
}

}  // namespace

BENCHMARK(lists_delete_all_in_walk)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(lists_delete_current_in_walk)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(std_list_erase_all_in_loop)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(lists_indexed_lookup)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(std_unordered_map_find)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(lists_find_in_list)->Arg(1'000)->Arg(10'000)->Arg(60'000);
BENCHMARK(std_list_find_if)->Arg(1'000)->Arg(10'000)->Arg(60'000);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"lists_delete_all_in_walk", "std_list_erase_all_in_loop"},
                               {"lists_delete_current_in_walk", "std_list_erase_all_in_loop"},
                               {"lists_indexed_lookup", "std_unordered_map_find"},
                               {"lists_find_in_list", "std_list_find_if"},
                               {"lists_indexed_lookup", "lists_find_in_list"}});
}
