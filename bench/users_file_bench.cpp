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
//
// users_file_login at 10, 10,000 and 100,000 accounts: what a login asks of
// the registry in the connection's fresh process, the file as the writer
// leaves it (sorted by id): the loading, the account found by its name and
// found again for its home.  Beside it, what a user would pick instead:
// the file read with std::getline into a std::unordered_map from the id to
// the home and the stored value, and the account found in it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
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

// A users file of n accounts in a shuffled order (or in the writer's, by
// id), as the writer lays each block out.
void users_file(std::int64_t n, bool shuffled = true) {
    static std::int64_t written = -1;
    static bool written_shuffled = false;
    if (written == n && written_shuffled == shuffled) return;
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(17));
    else
        std::sort(order.begin(), order.end(), [](std::int64_t a, std::int64_t b) {
            return "user" + std::to_string(a) < "user" + std::to_string(b);
        });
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
    written_shuffled = shuffled;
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

// The account a login looks for: one in the middle of the file.
std::string middle_user(std::int64_t n) {
    return "user" + std::to_string(n / 2);
}

void login_lookup(const std::string& name) {
    gu::reset_for_tests();
    gu::init_users_management();
    benchmark::DoNotOptimize(gu::get_user_by_name(name));
    benchmark::DoNotOptimize(gu::get_user_home_dir(gu::get_user_by_name(name)));
}

void users_file_login(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    users_file(n, false);
    const std::string name = middle_user(n);
    for (auto _ : state) login_lookup(name);
    state.counters["peak_bytes"] = static_cast<double>(
        bench_support::peak_in_fresh_child([&] { login_lookup(name); }));
}

struct plain_account {
    std::string home, password;
};

void getline_map_lookup(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    std::unordered_map<std::string, plain_account> accounts;
    std::string line;
    while (std::getline(in, line)) {
        if (line != "DEF_USER") continue;
        std::string id;
        plain_account a;
        if (!std::getline(in, id) || !std::getline(in, a.home) || !std::getline(in, a.password))
            break;
        accounts.emplace(std::move(id), std::move(a));
    }
    const auto found = accounts.find(name);
    benchmark::DoNotOptimize(found == accounts.end() ? nullptr : &found->second);
}

void getline_map_login(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    users_file(n, false);
    const std::string name = middle_user(n);
    const std::string path = inst().admin + "/ZT_users";
    for (auto _ : state) getline_map_lookup(path, name);
    state.counters["peak_bytes"] = static_cast<double>(
        bench_support::peak_in_fresh_child([&] { getline_map_lookup(path, name); }));
}

}  // namespace

BENCHMARK(users_file_login)->Arg(10)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(getline_map_login)->Arg(10)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(users_file_read)->Arg(1'000)->Arg(5'000)->Arg(40'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    return bench_support::run(argc, argv, {{"users_file_login", "getline_map_login"}},
                              {"users_file_read"});
}
