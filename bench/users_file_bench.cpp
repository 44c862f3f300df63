// The users file "ZT_users" read at a process's start, at 1,000, 5,000 and
// 40,000 accounts, their blocks in a shuffled order (ids all different),
// as a hand-made or merged file may hold them; the registry reads the
// file and sorts its table by id.  The growth at the end gives the time per
// account from size to size: the reading is linear when it stays flat.
//
// Figures (Release, 8 shared cores at a load of 10, processor time per
// account, medians of 3):
//   accounts        1,000     5,000     40,000
//   before          45 us     234 us    3.3 ms   (the exchange sort: n^2/2
//                                                 comparisons of 1 KB records)
//   after           0.8 us    0.9 us    2.0 us   (the accounts sorted as
//                                                 plain texts, each record
//                                                 made once in its place)
// glibc keeps the 5,000 accounts' blocks in its heap from one load to the
// next and maps the 40,000 accounts' table afresh at each: with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 every load takes fresh
// pages, as a process start does (1.2, 1.7, 2.7 us: 1.6x from 5,000 to
// 40,000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "registries/gestion_utilisateurs.hpp"

namespace {

namespace gu = gestion_utilisateurs;

// The installation the registry reads in, made once for the program.
struct installation : bench_support::small_installation {
    installation() : small_installation("zt_users_bench") { gu::install_hooks(); }
};

installation& inst() {
    static installation i;
    return i;
}

// A users file of n accounts in a shuffled order, as the writer lays each
// block out.
void users_file(std::int64_t n) {
    static std::int64_t written = -1;
    if (written == n) return;
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(17));
    std::string text =
        "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS " +
        std::to_string(n) + "\n\n";
    for (const std::int64_t i : order) {
        const std::string id = "user" + std::to_string(i);
        text += "DEF_USER\n" + id + "\n/home/zentoria/" + id +
                "\n$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm\n\n";
    }
    bench_support::write_file(inst().admin + "/ZT_users", text);
    written = n;
}

void load() {
    gu::reset_for_tests();
    gu::init_users_management();
    benchmark::DoNotOptimize(gu::get_nb_users());
}

void users_file_read(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    users_file(n);
    for (auto _ : state) load();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["time_per_account"] = benchmark::Counter(
        static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_bytes"] = static_cast<double>(bench_support::peak_heap_bytes(load));
}

}  // namespace

BENCHMARK(users_file_read)->Arg(1'000)->Arg(5'000)->Arg(40'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    return bench_support::run(argc, argv, {}, {"users_file_read"});
}
