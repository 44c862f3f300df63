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
// leaves it (sorted by id): the account found by its name, in one pass
// over the file, and found again for its home.  Beside it, what a user would pick instead:
// the file read with std::getline into a std::unordered_map from the id to
// the home and the stored value, and the account found in it.
//
// login_before_change and login_after_change at 10, 10,000 and 100,000
// accounts: a whole login's work in the registry (the account found by its
// name, its password checked, a yescrypt hash at the library's default
// cost, the account found again for its home), in a process forked from
// one that read the file for its children (keep_for_children), as the
// front end's listening process does; the time is the child's processor
// time for that work.  Before a change the child takes the reading over;
// after one (an account added last, as add_user leaves the file, out of
// the ids' order) it reads the file itself.  Beside the second, in a child
// too: std::getline into a std::unordered_map and the password verified
// by crypt_rn.  The goal: a login after a change at 100,000 accounts within
// 1.3x of one at 10 (the growth of login_after_change, after the summary).
//
// Figures (Release, 2 cores shared with other builds, the child's
// processor time, medians of 3 interleaved; the hash alone about 13.5 ms):
//   accounts                            10      10,000    100,000
//   before a change (taken over)     14.2 ms    13.9 ms    16.5 ms
//   after, read and sorted whole     13.9 ms    16.6 ms    34.2 ms  (12.9 MB)
//   after, one pass in parts         14.3 ms    16.4 ms    25.7-27.3 ms (67 KB)
//   getline map and crypt_rn         14.6 ms    21.1 ms    118 ms   (26 MB)
// The pass in parts cut and looked at every line, word by word: 1.75x
// from 10 to 100,000 accounts after a change.  Now a file in the writer's
// layout (as here) is walked at the speed of its bytes, its line feeds
// sought 64 bytes at a time and an id compared only when it has the
// name's length, and a child that finds the file changed leaves the table
// kept for it as it is instead of freeing it (the fork shares its pages).
// Figures (the same kind of machine at a load of 15 to 30 on 15 cores,
// medians of 5 interleaved, the range over runs):
//   accounts                            10      10,000    100,000   100,000 / 10
//   after, one pass in parts         15.5-16.3  16.5-17.5  24.9-27.7 ms  1.61-1.70x (67 KB)
//   after, the writer's layout       16.4-16.9  17.0-17.8  20.2-20.3 ms  1.20-1.23x (65 KB)
//   before a change (taken over)     16.7-16.9  17.5-18.6  19.3-20.3 ms
//   getline map and crypt_rn         17.0-17.6  22.7-25.8  132-159 ms    (26 MB)
// and users_file_login (the lookup alone, no hash): 0.75-0.80 ms before,
// 0.23 ms now at 10,000 accounts; 7.96-8.27 ms before, 2.43-2.44 ms now at
// 100,000 (11 MB), beside 74-79 ms and 25.8 MB for the getline map.
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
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
// What the users file holds now, and whether the process keeps a reading
// of it for its children: whichever case ran last made it.
std::string& file_now() {
    static std::string now;
    return now;
}

void users_file(std::int64_t n, bool shuffled = true) {
    const std::string wanted = "plain/" + std::to_string(n) + (shuffled ? "/shuffled" : "");
    if (file_now() == wanted) return;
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
    file_now() = wanted;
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

// The file's accounts by id, read with std::getline.
std::unordered_map<std::string, plain_account> getline_map(const std::string& path) {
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
    return accounts;
}

void getline_map_lookup(const std::string& path, const std::string& name) {
    const std::unordered_map<std::string, plain_account> accounts = getline_map(path);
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

// ---- a login before and after a change of the file ---------------------------------------

constexpr const char* kPassword = "bench-Password-1";

// A yescrypt hash of the password at the library's default cost, as the
// registry makes them, made once.
const std::string& password_hash() {
    static const std::string hash = [] {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) std::abort();
        crypt_data data{};
        const char* h = crypt_rn(kPassword, setting, &data, sizeof data);
        if (h == nullptr || h[0] == '*') std::abort();
        return std::string(h);
    }();
    return hash;
}

// The users file of a service of n accounts, in the writer's order (by id),
// the middle one's stored value a hash of kPassword; after a change, one
// account more added last ("user_new", out of the ids' order), as add_user
// leaves the file.  The process then holds the reading a front end's
// listening process keeps for its children, made of the file before the
// change.
void service_users_file(std::int64_t n, bool changed) {
    const std::string before = "service/" + std::to_string(n);
    const std::string wanted = before + (changed ? "/changed" : "");
    if (file_now() == wanted) return;
    inst();
    std::vector<std::string> ids;
    for (std::int64_t i = 0; i < n; ++i) ids.push_back("user" + std::to_string(i));
    std::sort(ids.begin(), ids.end());
    const std::string header =
        "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS ";
    const std::string other_value =
        "$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm";
    std::string blocks;
    for (const std::string& id : ids)
        blocks += "DEF_USER\n" + id + "\n/home/zentoria/" + id + "\n" +
                  (id == middle_user(n) ? password_hash() : other_value) + "\n\n";
    const std::string path = inst().admin + "/ZT_users";
    if (file_now() != before) {
        // Older than a file read shortly after a change, which no child
        // takes over.
        bench_support::write_file(path, header + std::to_string(n) + "\n\n" + blocks);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) std::abort();
        const time_t last = std::max(st.st_mtime, st.st_ctime);
        while (::time(nullptr) <= last + 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gu::reset_for_tests();
        gu::init_users_management();
        gu::keep_for_children();
        file_now() = before;
    }
    if (changed) {
        bench_support::write_file(path, header + std::to_string(n + 1) + "\n\n" + blocks +
                                            "DEF_USER\nuser_new\n/home/zentoria/user_new\n" +
                                            other_value + "\n\n");
        file_now() = wanted;
    }
}

// f run in a child forked for it, as a connection's process is: the
// child's processor time for f, in seconds; -1 when it failed.
template <class F>
double child_seconds(F&& f) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(p[0]);
        timespec a{}, b{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        double seconds = -1;
        try {
            f();
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
            seconds = static_cast<double>(b.tv_sec - a.tv_sec) +
                      static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
        } catch (...) {
        }
        const bool written =
            ::write(p[1], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
        ::_exit(written ? 0 : 1);
    }
    ::close(p[1]);
    double seconds = -1;
    if (child < 0 || ::read(p[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds))
        seconds = -1;
    ::close(p[0]);
    if (child > 0) {
        int status = 0;
        (void)::waitpid(child, &status, 0);
    }
    return seconds;
}

// What a login asks of the registry in the connection's process.
void registry_login(const std::string& name) {
    const gu::users u = gu::get_user_by_name(name);
    gu::check_password(u, kPassword);
    benchmark::DoNotOptimize(gu::get_user_home_dir(gu::get_user_by_name(name)));
}

template <class F>
void timed_in_children(benchmark::State& state, F&& f) {
    for (auto _ : state) {
        const double seconds = child_seconds(f);
        if (seconds < 0) {
            state.SkipWithError("the login failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_bytes"] = static_cast<double>(bench_support::peak_in_fresh_child(f));
}

void login_before_change(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    service_users_file(n, false);
    const std::string name = middle_user(n);
    timed_in_children(state, [&] { registry_login(name); });
}

void login_after_change(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    service_users_file(n, true);
    const std::string name = middle_user(n);
    timed_in_children(state, [&] { registry_login(name); });
}

// The same login the way a user would write it: the file into a map, the
// password verified by the crypt library.
void getline_map_check(const std::string& path, const std::string& name) {
    const std::unordered_map<std::string, plain_account> accounts = getline_map(path);
    const auto found = accounts.find(name);
    if (found == accounts.end()) throw std::runtime_error("no such account");
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_rn(kPassword, found->second.password.c_str(), data.get(), sizeof *data);
    if (h == nullptr || found->second.password != h) throw std::runtime_error("refused");
    benchmark::DoNotOptimize(found->second.home);
}

void getline_map_login_after_change(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    service_users_file(n, true);
    const std::string name = middle_user(n);
    const std::string path = inst().admin + "/ZT_users";
    timed_in_children(state, [&] { getline_map_check(path, name); });
}

}  // namespace

BENCHMARK(login_before_change)->Arg(10)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(login_after_change)->Arg(10)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(getline_map_login_after_change)->Arg(10)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(users_file_login)->Arg(10)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(getline_map_login)->Arg(10)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(users_file_read)->Arg(1'000)->Arg(5'000)->Arg(40'000)->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"users_file_login", "getline_map_login"},
                               {"login_after_change", "login_before_change"},
                               {"login_after_change", "getline_map_login_after_change"}},
                              {"users_file_read", "login_after_change"});
}
