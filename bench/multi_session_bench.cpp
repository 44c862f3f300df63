// The multi-session mode under load: orvel_proxy started with "-multi" on a
// demo installation (no pause after a launch), scripted editors over
// loopback.
//   BM_OpenSession/mono|multi  OS to the session's menus (QQ(3)), then FS(1):
//                              the front end's own session beside a
//                              tarnhold started for it
//   BM_OpenToAcknowledgement   OS to OS(name) alone (multi)
//   BM_RelayedMessage          one message through the router and back
//                              (the fake session server as tarnhold),
//                              the editor idle in between
//   BM_TenEditorsSixSessions   10 editors opening six sessions each at once;
//                              counts the sessions that failed
// At the end: the private memory (Private_Clean + Private_Dirty of
// smaps_rollup) of a suspended tarnhold beside its total (Rss).
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

// A session name: the prefix and the number.
std::string name(std::string prefix, int n) {
    return prefix.append(std::to_string(n));
}

const strings multi_words{"-framwrk_on_fifo", "-multi", "-host_name", "localhost"};
const strings mono_words{"-framwrk_on_fifo", "-mono", "-host_name", "localhost"};

std::map<std::string, std::string> settings() {
    return {{"ZT_SHELL_PAUSE_MS", "0"}};
}

std::unique_ptr<scripted_editor::editor> logged_in(const proxy& p) {
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    (void)e->run_until("OC(");
    return e;
}

struct world {
    demo_installation inst;
    std::unique_ptr<proxy> p;
    world(const strings& words, bool fake = false) {
        if (fake) {
            const std::string t = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold";
            ::unlink(t.c_str());
            [[maybe_unused]] const int r = ::symlink(ZT_FAKE_SESSION_SERVER_PATH, t.c_str());
        }
        p = std::make_unique<proxy>(inst, settings(), words);
    }
};

void BM_OpenSession(benchmark::State& state) {
    world w(state.range(0) == 0 ? mono_words : multi_words);
    auto e = logged_in(*w.p);
    int n = 0;
    for (auto _ : state) {
        e->send(opening(name("b", ++n)));
        if (!e->run_until("QQ(3)")) state.SkipWithError("no menus");
        e->send("FS(1)");
        if (state.range(0) == 1 && !e->run_until("FS(")) state.SkipWithError("no FS()");
    }
    state.SetLabel(state.range(0) == 0 ? "mono" : "multi");
}
BENCHMARK(BM_OpenSession)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenToAcknowledgement(benchmark::State& state) {
    world w(multi_words);
    auto e = logged_in(*w.p);
    int n = 0;
    for (auto _ : state) {
        e->send(opening(name("a", ++n)));
        if (!e->run_until("OS(")) state.SkipWithError("no OS");
        state.PauseTiming();
        (void)e->run_until("QQ(3)");
        e->send("FS(1)");
        (void)e->run_until("FS(");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToAcknowledgement)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RelayedMessage(benchmark::State& state) {
    world w(multi_words, true);
    auto e = logged_in(*w.p);
    e->send(opening("r1"));
    (void)e->run_until("OS(");
    for (auto _ : state) {
        e->send("XX(3:abc)");
        if (!e->run_until("XX(")) state.SkipWithError("no echo");
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the editor idle
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RelayedMessage)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TenEditorsSixSessions(benchmark::State& state) {
    world w(multi_words);
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::vector<std::thread> editors;
        for (int i = 0; i < 10; ++i)
            editors.emplace_back([&, i] {
                auto e = logged_in(*w.p);
                for (int s = 0; s < 6; ++s) {
                    e->send(opening(name(name("e", i) + "s", s)));
                    if (!e->run_until("QQ(3)", 30000)) ++failed;
                    if (s == 5) break;
                    e->send("SS()");
                    if (!e->run_until("SS(")) ++failed;
                }
                e->send("FC()");
                e->run_to_end(10000);
            });
        for (std::thread& t : editors) t.join();
    }
    state.counters["failed_sessions"] = failed.load();
}
BENCHMARK(BM_TenEditorsSixSessions)->Unit(benchmark::kMillisecond)->Iterations(1);

// smaps_rollup's field, in kB.
long field(const std::string& rollup, const std::string& name) {
    const std::size_t at = rollup.find(name + ":");
    return at == std::string::npos ? -1 : std::atol(rollup.c_str() + at + name.size() + 1);
}

// A suspended tarnhold's memory: one session opened (its menus sent), then
// suspended, and a second one opened beside it.
void report_memory() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    world w(multi_words);
    auto e = logged_in(*w.p);
    e->send(opening("m1"));
    (void)e->run_until("QQ(3)");
    e->send("SS()");
    (void)e->run_until("SS(");
    std::vector<std::string> entries;
    (void)zt_encapsulation::ZT_encapsulation_directory_names("/proc", entries);
    for (const std::string& pid : entries) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file("/proc/" + pid + "/stat");
        const std::size_t close = stat.rfind(')');
        if (stat.find("(tarnhold)") == std::string::npos || close == std::string::npos ||
            std::atoi(stat.c_str() + close + 4) != ::getpid())
            continue;  // not one of this run's
        const std::string r = read_file("/proc/" + pid + "/smaps_rollup");
        std::printf("suspended tarnhold %s: private %ld kB (Private_Clean %ld + Private_Dirty %ld), "
                    "Rss %ld kB\n",
                    pid.c_str(), field(r, "Private_Clean") + field(r, "Private_Dirty"),
                    field(r, "Private_Clean"), field(r, "Private_Dirty"), field(r, "Rss"));
    }
    e->send("FC()");
    e->run_to_end(10000);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report_memory();
    return 0;
}
