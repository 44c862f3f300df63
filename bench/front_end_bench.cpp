// The front end under load, as a user starts it: orvel_proxy on a demo
// installation, on a free loopback port, driven by scripted editors.
//
// tcp_frame_round_trip: the yardstick, a bare loopback connect, accept and
//   one frame sent and echoed back.
// password_hash: one yescrypt hash of bob's password at the cost the users
//   registry uses, the floor under a good or wrong-password login.
// handshake/good, /unknown_user, /wrong_password: from the login (SC) sent
//   to the answer (OC for a good login, KO for a refusal), the connection
//   made beforehand; beside each good login a hash is timed, so that both
//   see the same load whatever ran before: "beyond_hash_ms" is the mean
//   good login less the mean of those hashes, "beyond_hash_median_ms" the
//   median login less their median (steadier on a loaded machine).
// refusals_compared: the unknown user and the wrong password alternated,
//   with the ratio of their mean times (the goal: within 10%).
// session_opening: a logged-in editor's opening, OS sent to QQ(3).
// burst_of_50: 50 editors at once, each connecting, logging in and opening
//   a session (until its menus came); failures counted, slowest reported.
// idle_1000: 1,000 editors logged in and idle at once (the cap raised by
//   ZT_MAX_CONNECTIONS), none refused; then a new login timed; and the
//   private memory of an idle child that opened a session, beside its RSS.
// login_at_size/10, /10000, /100000: a good login of bob, SC to OC, with
//   the users file holding that many accounts (the others' stored values
//   of the hash's form); "median_ms" the logins' median, "hash_median_ms"
//   that of hashes timed beside them.  The file is 2 s old when the front
//   end starts, so that the connections take the listening process's
//   reading over.
// idle_100_memory/mono, /multi: 100 editors logged in, each with a session
//   open, idle; the private memory (Private_Clean + Private_Dirty of
//   smaps_rollup) of the listening process, the median of the connections'
//   processes (in multi-session mode the routers) and, in multi-session
//   mode, the median of their tarnholds; beside them, "_written_kB", the
//   private pages of their writable mappings only (their code left out).
//   ZT_BENCH_ORVEL_PROXY names another build's orvel_proxy to measure (the
//   installation's tarnhold stays this build's).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace {

using namespace proxy_test_support;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// One installation and one proxy for the timed handshakes.
demo_installation& installation() {
    static demo_installation inst;
    return inst;
}
proxy& front_end() {
    static proxy p(installation(), {{"ZT_MAX_CONNECTIONS", "200"}});
    return p;
}

// The shared front end is up; else the benchmark is skipped.
bool front_end_ready(benchmark::State& state) {
    if (installation().ok() && front_end().port() > 0) return true;
    state.SkipWithError("no front end");
    return false;
}

// Login from SC sent to the answer; false when the expected answer did not
// come.
bool timed_login(const proxy& p, const std::string& user, const std::string& password,
                 bool good, double& ms) {
    auto e = p.connect();
    const auto start = clock_type::now();
    script_login(*e, user, password);
    const bool ok = e->run_until(good ? "OC(" : "KO(", 10000);
    ms = ms_since(start);
    return ok;
}

void tcp_frame_round_trip(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = clock_type::now();
        const auto [editor, engine] = scripted_editor::loopback_pair();
        scripted_editor::editor a(editor);
        scripted_editor::editor b(engine);
        a.send(login("bob", bob_password));
        std::string c;
        if (!b.next(c, 1000)) state.SkipWithError("no frame");
        b.send(c);
        if (!a.next(c, 1000)) state.SkipWithError("no echo");
        state.SetIterationTime(ms_since(start) / 1000.0);
    }
}
BENCHMARK(tcp_frame_round_trip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The hash of bob's password, with the salt of its stored value.
double hash_ms() {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data data {};
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return 0;
    const auto start = clock_type::now();
    benchmark::DoNotOptimize(crypt_r(bob_password, salt, &data));
    return ms_since(start);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double average(const std::vector<double>& v) {
    double total = 0;
    for (const double x : v) total += x;
    return v.empty() ? 0 : total / static_cast<double>(v.size());
}

void password_hash(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(hash_ms() / 1000.0);
}
BENCHMARK(password_hash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void handshake(benchmark::State& state, const char* user, const char* password, bool good) {
    if (!front_end_ready(state)) return;
    proxy& p = front_end();
    double total = 0;
    std::int64_t failures = 0;
    std::vector<double> logins;
    std::vector<double> hashes;
    for (auto _ : state) {
        double ms = 0;
        if (!timed_login(p, user, password, good, ms)) ++failures;
        total += ms;
        state.SetIterationTime(ms / 1000.0);
        logins.push_back(ms);
        // A hash beside each good login, so that both see the same load.
        if (good) hashes.push_back(hash_ms());
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["mean_ms"] = mean;
    state.counters["failures"] = static_cast<double>(failures);
    if (good) {
        state.counters["beyond_hash_ms"] = mean - average(hashes);
        state.counters["beyond_hash_median_ms"] = median(logins) - median(hashes);
    }
}
BENCHMARK_CAPTURE(handshake, good, "bob", bob_password, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(handshake, unknown_user, "nobody", bob_password, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(handshake, wrong_password, "bob", "not-the-password", false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void refusals_compared(benchmark::State& state) {
    if (!front_end_ready(state)) return;
    proxy& p = front_end();
    std::vector<double> unknown;
    std::vector<double> wrong;
    for (auto _ : state) {
        double u = 0;
        double w = 0;
        (void)timed_login(p, "nobody", bob_password, false, u);
        (void)timed_login(p, "bob", "not-the-password", false, w);
        unknown.push_back(u);
        wrong.push_back(w);
        state.SetIterationTime((u + w) / 1000.0);
    }
    const double mu = median(unknown);
    const double mw = median(wrong);
    state.counters["unknown_ms"] = mu;
    state.counters["wrong_ms"] = mw;
    state.counters["unknown_over_wrong"] = mw > 0 ? mu / mw : 0;
}
BENCHMARK(refusals_compared)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// An editor logs in as bob and opens the session; true once its menus came.
// A login that failed counts in login_failures.
std::atomic<int> login_failures{0};
bool open_session(scripted_editor::editor& e, const std::string& session) {
    script_login(e, "bob", bob_password);
    if (!e.run_until("OC(", 20000)) {
        ++login_failures;
        return false;
    }
    e.send(opening(session));
    return e.run_until("QQ(", 20000);
}

// A logged-in editor's session opening, OS sent to QQ(3) received: the
// interlocutor's frames and the menus, one write each.
void session_opening(benchmark::State& state) {
    if (!front_end_ready(state)) return;
    proxy& p = front_end();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        if (!e->run_until("OC(", 10000)) {
            state.SkipWithError("no login");
            return;
        }
        const auto start = clock_type::now();
        e->send(opening("opening" + std::to_string(round++)));
        if (!e->run_until("QQ(", 10000)) state.SkipWithError("no menus");
        const double ms = ms_since(start);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        e->send("FC()");
        e->run_to_end(5000);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(session_opening)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void burst_of_50(benchmark::State& state) {
    if (!front_end_ready(state)) return;
    proxy& p = front_end();
    int round = 0;
    login_failures = 0;
    std::int64_t failures = 0;
    double slowest = 0;
    for (auto _ : state) {
        constexpr int editors = 50;
        std::vector<double> times(editors, 0);
        std::vector<char> ok(editors, 0);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < editors; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                const auto start = clock_type::now();
                auto e = p.connect();
                ok[static_cast<std::size_t>(i)] =
                    open_session(*e, "burst" + std::to_string(round) + "_" + std::to_string(i));
                times[static_cast<std::size_t>(i)] = ms_since(start);
            });
        const auto start = clock_type::now();
        go = true;
        for (std::thread& t : threads) t.join();
        state.SetIterationTime(ms_since(start) / 1000.0);
        failures += std::count(ok.begin(), ok.end(), 0);
        slowest = std::max(slowest, *std::max_element(times.begin(), times.end()));
        ++round;
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["of_them_at_login"] = static_cast<double>(login_failures.load());
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(burst_of_50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The children of a process, as the kernel lists them.
std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> out;
    pid_t c = 0;
    while (f >> c) out.push_back(c);
    return out;
}

// A field of /proc/<pid>/smaps_rollup, in kB.
double rollup_kb(pid_t pid, const std::string& field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return -1;
}

// The private pages of the writable mappings of /proc/<pid>/smaps, in kB:
// what the process wrote (its heap, stack, data, copies of its parent's
// pages), without its program's and libraries' code, which the page cache
// holds and the system may drop at any time.
double written_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool writable = false;
    double kb = 0;
    while (std::getline(f, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        if (line[space - 1] != ':') {  // a mapping's first line: range, then its permissions
            writable = line.size() > space + 2 && line[space + 2] == 'w';
            continue;
        }
        if (writable && (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0))
            kb += std::stod(line.substr(space));
    }
    return kb;
}

void idle_1000(benchmark::State& state) {
    constexpr int editors = 1000;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 2 * editors) {
        state.SkipWithError("RLIMIT_NOFILE too low");
        return;
    }
    demo_installation inst;
    proxy p(inst, {{"ZT_MAX_CONNECTIONS", "1100"}, {"ZT_LOGIN_TIME_LIMIT_MS", "600000"}});
    if (!inst.ok() || p.port() <= 0) {
        state.SkipWithError("no front end");
        return;
    }
    for (auto _ : state) {
        // The editor whose child is measured for memory: logged in, one
        // session open, then idle.
        auto measured = p.connect();
        const bool opened = open_session(*measured, "idle_session");
        const std::vector<pid_t> first = children_of(p.pid());
        const pid_t child = first.empty() ? -1 : first.back();
        std::vector<std::unique_ptr<scripted_editor::editor>> idle;
        std::atomic<int> refused{0};
        const auto all_start = clock_type::now();
        // Logged in four at a time: each login costs a hash in the proxy.
        std::vector<std::vector<std::unique_ptr<scripted_editor::editor>>> parts(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < editors - 1; i += 4) {
                    auto e = p.connect();
                    script_login(*e, "bob", bob_password);
                    if (!e->run_until("OC(", 20000)) ++refused;
                    parts[static_cast<std::size_t>(t)].push_back(std::move(e));
                }
            });
        for (std::thread& t : threads) t.join();
        const double all_ms = ms_since(all_start);
        for (auto& part : parts)
            for (auto& e : part) idle.push_back(std::move(e));
        // Still all there, idle: then one more login.
        const std::size_t children = children_of(p.pid()).size();
        double new_login_ms = 0;
        const bool new_ok = timed_login(p, "bob", bob_password, true, new_login_ms);
        state.SetIterationTime(new_login_ms / 1000.0);
        state.counters["connected"] = static_cast<double>(idle.size() + 1);
        state.counters["refused"] = static_cast<double>(refused.load() + (opened ? 0 : 1));
        state.counters["children"] = static_cast<double>(children);
        state.counters["all_logins_s"] = all_ms / 1000.0;
        state.counters["new_login_ms"] = new_ok ? new_login_ms : -1;
        if (child > 0) {
            const double priv = rollup_kb(child, "Private_Clean") + rollup_kb(child, "Private_Dirty");
            state.counters["child_private_kB"] = priv;
            state.counters["child_rss_kB"] = rollup_kb(child, "Rss");
            state.counters["child_pss_kB"] = rollup_kb(child, "Pss");
        }
        // The editors gone, their children end (bounded), before the
        // installation they write in is removed.
        idle.clear();
        measured.reset();
        const auto limit = clock_type::now() + std::chrono::seconds(30);
        while (!children_of(p.pid()).empty() && clock_type::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(idle_1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The demo installation's users file padded to n accounts by users
// "userN" of one stored value, each block as the writer lays it out.
void pad_users_file(const demo_installation& inst, std::int64_t n) {
    const std::string path = inst.admin() + "/ZT_users";
    std::string text = read_file(path);
    const std::size_t at = text.find("NB_USERS 2");
    if (at == std::string::npos || n < 2) return;
    text.replace(at, 10, "NB_USERS " + std::to_string(n));
    for (std::int64_t i = 2; i < n; ++i)
        text += "\nDEF_USER\nuser" + std::to_string(i) + "\n" + inst.root() + "/MAIN_WORKSPACE/user" +
                std::to_string(i) +
                "\n$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm\n";
    write_file(path, text);
}

void login_at_size(benchmark::State& state) {
    demo_installation inst;
    pad_users_file(inst, state.range(0));
    // Older than a file each login reads itself (changed within 2 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const char* other = std::getenv("ZT_BENCH_ORVEL_PROXY");
    proxy p(inst, {}, {"-framwrk_on_fifo", "-mono", "-host_name", "localhost"},
            other != nullptr && *other != '\0' ? other : ZT_ORVEL_PROXY_PATH);
    if (!inst.ok() || p.port() <= 0) {
        state.SkipWithError("no front end");
        return;
    }
    std::vector<double> logins;
    std::vector<double> hashes;
    std::int64_t failures = 0;
    for (auto _ : state) {
        double ms = 0;
        if (!timed_login(p, "bob", bob_password, true, ms)) ++failures;
        state.SetIterationTime(ms / 1000.0);
        logins.push_back(ms);
        hashes.push_back(hash_ms());
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["median_ms"] = median(logins);
    state.counters["hash_median_ms"] = median(hashes);
}
BENCHMARK(login_at_size)->Arg(10)->Arg(10'000)->Arg(100'000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(20);

// The median private memory of the processes, in kB.
double median_private_kb(const std::vector<pid_t>& pids) {
    std::vector<double> kb;
    for (const pid_t pid : pids)
        kb.push_back(rollup_kb(pid, "Private_Clean") + rollup_kb(pid, "Private_Dirty"));
    return median(kb);
}

// The median of what the processes wrote (written_kb), in kB.
double median_written_kb(const std::vector<pid_t>& pids) {
    std::vector<double> kb;
    for (const pid_t pid : pids) kb.push_back(written_kb(pid));
    return median(kb);
}

void idle_100_memory(benchmark::State& state) {
    constexpr int editors = 100;
    const bool multi = state.range(0) == 1;
    const char* other = std::getenv("ZT_BENCH_ORVEL_PROXY");
    demo_installation inst;
    proxy p(inst, {{"ZT_MAX_CONNECTIONS", "200"}, {"ZT_SHELL_PAUSE_MS", "0"}},
            {"-framwrk_on_fifo", multi ? "-multi" : "-mono", "-host_name", "localhost"},
            other != nullptr && *other != '\0' ? other : ZT_ORVEL_PROXY_PATH);
    if (!inst.ok() || p.port() <= 0) {
        state.SkipWithError("no front end");
        return;
    }
    login_failures = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        std::vector<std::vector<std::unique_ptr<scripted_editor::editor>>> parts(4);
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < editors; i += 4) {
                    auto e = p.connect();
                    if (!open_session(*e, "idle" + std::to_string(i))) ++failed;
                    parts[static_cast<std::size_t>(t)].push_back(std::move(e));
                }
            });
        for (std::thread& t : threads) t.join();
        state.SetIterationTime(ms_since(start) / 1000.0);
        // Settled: the last frames written, the children waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<pid_t> connections = children_of(p.pid());
        std::vector<pid_t> servers;
        for (const pid_t c : connections)
            for (const pid_t s : children_of(c)) servers.push_back(s);
        state.counters["failed"] = static_cast<double>(failed.load());
        state.counters["connections"] = static_cast<double>(connections.size());
        state.counters["listener_private_kB"] =
            rollup_kb(p.pid(), "Private_Clean") + rollup_kb(p.pid(), "Private_Dirty");
        state.counters["connection_private_kB"] = median_private_kb(connections);
        if (multi) state.counters["tarnhold_private_kB"] = median_private_kb(servers);
        state.counters["listener_written_kB"] = written_kb(p.pid());
        state.counters["connection_written_kB"] = median_written_kb(connections);
        for (auto& part : parts) part.clear();
        const auto limit = clock_type::now() + std::chrono::seconds(30);
        while (!children_of(p.pid()).empty() && clock_type::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
BENCHMARK(idle_100_memory)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
