// The front end under a process limit, as an operator's machine reaches
// it, the account it runs as holding a few processes (RLIMIT_NPROC): a
// connection for which no process can be made is refused in words, as one
// beyond ZT_MAX_CONNECTIONS is, at once, and the front end goes on; a
// failed fork closes a connection silent past the grace, so that silent
// ones keep no editor out; the start warns of a limit below what the room
// may take.  Both modes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace process_limit_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// An account of this test's own, which no other process runs under (nor
// what an earlier test of this process left ending): the limit then counts
// this test's front end's processes only.  root is never held to
// RLIMIT_NPROC, so the front end runs under it.
int own_account() {
    static int tests = 0;
    return 100000 + static_cast<int>(::getpid() % 100000) * 32 + tests++ % 32;
}

class ProcessLimit : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        if (::geteuid() != 0) GTEST_SKIP() << "the front end runs under an account of its own: root starts it";
        // The account owns the installation and the directory beside it,
        // where the sanitizer reports go.
        const std::string parent = inst.root().substr(0, inst.root().rfind('/'));
        const std::string owner = std::to_string(account);
        ASSERT_EQ(std::system(("chown -R " + owner + ":" + owner + " '" + parent + "'").c_str()), 0);
    }
    // The front end as the account, which may hold that many processes.
    // It inherits the limit of this process (root, which it does not
    // hold), lowered while it starts.  The leak check's tracer at each
    // process's end would be one process more of the account: it is left
    // out here.
    // With open_files ("SOFT:HARD"), it is started through prlimit, which
    // sets its limits of open files.
    std::unique_ptr<proxy> limited(rlim_t processes, std::map<std::string, std::string> settings = {},
                                   const std::string& open_files = {}) {
        rlimit before{};
        EXPECT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
        const rlimit lowered{processes, before.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_NPROC, &lowered), 0);
        settings.emplace("ASAN_OPTIONS", "detect_leaks=0");
        strings words{"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"};
        if (!open_files.empty()) words.insert(words.begin(), {"--nofile=" + open_files, ZT_ORVEL_PROXY_PATH});
        auto p = std::make_unique<proxy>(inst, settings, words,
                                         open_files.empty() ? ZT_ORVEL_PROXY_PATH : "/usr/bin/prlimit", account);
        EXPECT_EQ(::setrlimit(RLIMIT_NPROC, &before), 0);
        return p;
    }
    [[nodiscard]] bool multi() const { return std::string_view(GetParam()) == "-multi"; }
    const int account = own_account();
    const strings refusal{"KO(1," + t(msg(1)) + ",2)", std::string(empty_frame)};
    demo_installation inst;
};

TEST_P(ProcessLimit, AFailedForkRefusesOneConnectionAndTheServiceGoesOn) {
    const std::unique_ptr<proxy> started = limited(2);
    proxy& p = *started;
    ASSERT_GT(p.port(), 0);

    auto first = p.connect();
    script_login(*first, "bob", bob_password);
    ASSERT_TRUE(first->run_until("OC(")) << ::testing::PrintToString(first->transcript());
    // No process can be made for the second: it is told why.
    auto second = p.connect();
    script_login(*second, "bob", bob_password);
    second->run_to_end(10000);
    EXPECT_TRUE(second->ended());
    EXPECT_EQ(second->transcript(), refusal);
    // The first goes on, then leaves; the next is served in its place.
    first->send("FC()");
    first->run_to_end(10000);
    EXPECT_TRUE(first->ended());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!children_of(p.pid()).empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(children_of(p.pid()).empty());
    auto next = p.connect();
    script_login(*next, "bob", bob_password);
    EXPECT_TRUE(next->run_until("OC(")) << ::testing::PrintToString(next->transcript());
    next->send("FC()");
    next->run_to_end(10000);
    EXPECT_TRUE(next->ended());

    const std::string traces = inst.trace_of(p.pid());
    EXPECT_NE(traces.find("ORVEL_PROXY : no process can be made for a new connection (" +
                          std::string(std::strerror(EAGAIN)) + "), it is refused"),
              std::string::npos)
        << traces;
    EXPECT_EQ(p.stop(), SIGTERM) << "the listening process is still there";
    const std::string errors = read_file(inst.root() + "/proxy_stderr");
    EXPECT_NE(errors.find("ZT_encapsulation_fork: " + std::string(std::strerror(EAGAIN))), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("the accept loop failed"), std::string::npos) << errors;
}

// A queue of connections for which no process can be made (the account
// holds the listening process only): each is refused in words at once,
// none waits behind a pause of the one before; the queue of 30 is told
// within a second of the first.
TEST_P(ProcessLimit, AQueueOfRefusalsIsToldAtOnce) {
    const std::unique_ptr<proxy> started = limited(1);
    proxy& p = *started;
    ASSERT_GT(p.port(), 0);
    std::vector<std::unique_ptr<scripted_editor::editor>> queue;
    for (int i = 0; i < 30; ++i) queue.push_back(p.connect());
    std::vector<std::chrono::steady_clock::time_point> told;
    for (auto& e : queue) {
        e->run_to_end(10000);
        told.push_back(std::chrono::steady_clock::now());
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(e->transcript(), refusal);
    }
    EXPECT_LT(told.back() - told.front(), std::chrono::seconds(1));
}

// Connections from 127.0.0.2 that send nothing hold every process the
// account may make but the listening process's: an editor from 127.0.0.1,
// trying every 0.5 s, is refused in words while they are within the grace
// (its shipped 2 s), and each failed fork then closes one of them, so that
// the editor gets in soon after (not once their login time limit, 60 s,
// has passed).
TEST_P(ProcessLimit, SilentConnectionsKeepNoEditorOutPastTheGrace) {
    const std::unique_ptr<proxy> started = limited(4);
    proxy& p = *started;
    ASSERT_GT(p.port(), 0);
    std::vector<std::unique_ptr<scripted_editor::editor>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(p.connect(std::chrono::seconds(10), "127.0.0.2"));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (children_of(p.pid()).size() < 3 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(children_of(p.pid()).size(), 3u);
    const auto start = std::chrono::steady_clock::now();
    bool in = false;
    while (!in && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        auto e = p.connect();
        script_login(*e, "bob", bob_password);
        in = e->run_until("OC(", 10000);
        if (in) {
            e->send("FC()");
            e->run_to_end(10000);
        } else {
            EXPECT_EQ(e->transcript(), refusal);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    EXPECT_TRUE(in);
    silent[0]->run_to_end(5000);
    EXPECT_TRUE(silent[0]->ended());
    EXPECT_TRUE(silent[0]->transcript().empty());
    EXPECT_NE(inst.trace_of(p.pid()).find("has not logged in yet and is closed, for a new connection"),
              std::string::npos);
}

// An editor served, which ends its connection at once: the front end's
// start is over.
void served_once(const proxy& p) {
    auto e = p.connect();
    e->send("FC()");
    e->run_to_end(10000);
    EXPECT_TRUE(e->ended());
}

// The start says, in one line on standard error and in the trace, when
// the account may hold fewer processes than the room may take: the
// listening process and one per editor, and in multi-session mode each
// editor's session server besides.  Under a limit of 8: 7 editors in
// -mono and 3 in -multi fit, one more does not.
TEST_P(ProcessLimit, TheStartWarnsOfAProcessLimitBelowTheRoom) {
    const std::string warning = "processes at once (its process limit), fewer than the";
    const int fits = multi() ? 3 : 7;
    for (const int editors : {fits, fits + 1}) {
        const std::string err_file = inst.root() + "/proxy_stderr";
        ::unlink(err_file.c_str());
        const std::unique_ptr<proxy> started = limited(8, {{"ZT_MAX_CONNECTIONS", std::to_string(editors)}});
        proxy& p = *started;
        ASSERT_GT(p.port(), 0);
        // The warning comes before the first connection is accepted.
        served_once(p);
        const std::string errors = read_file(err_file);
        const std::string traces = inst.trace_of(p.pid());
        const bool warned = editors > fits;
        EXPECT_EQ(errors.find(warning) != std::string::npos, warned) << editors << ": " << errors;
        EXPECT_EQ(traces.find(warning) != std::string::npos, warned) << editors;
        if (warned) {
            const std::string line = "orvel_proxy: warning: this account may run 8 processes at once (its process "
                                     "limit), fewer than the " +
                                     std::to_string(1 + (multi() ? 2 : 1) * editors) +
                                     " the front end may take with ZT_MAX_CONNECTIONS " + std::to_string(editors);
            EXPECT_NE(errors.find(line), std::string::npos) << errors;
            EXPECT_EQ(errors.find(warning), errors.rfind(warning)) << "said once: " << errors;
        }
    }
}

// The soft and hard limits of open files of a running process, as
// /proc/<pid>/limits gives them ("Max open files  SOFT  HARD  files").
std::pair<std::string, std::string> open_files_limits(pid_t pid) {
    const std::string all = read_file("/proc/" + std::to_string(pid) + "/limits");
    const std::size_t at = all.find("Max open files");
    if (at == std::string::npos) return {};
    std::istringstream line(all.substr(at + 14, all.find('\n', at) - at - 14));
    std::pair<std::string, std::string> l;
    line >> l.first >> l.second;
    return l;
}

// The listening process holds, for each connection still logging in, its
// report's pipe and a copy of its silent socket: 2 x ZT_MAX_PENDING_LOGINS,
// 64 for refused connections on their way out and 32 of its own, 608 with
// the defaults.  Started with fewer open files
// (a soft limit of 64, as a service manager may give), it raises its own
// soft limit to that, without a word; under a ceiling below it (a hard
// limit of 100), to the ceiling, and says so once, on standard error and
// in the trace.
TEST_P(ProcessLimit, TheStartFitsItsOpenFilesToTheRoom) {
    const std::string warning = "orvel_proxy: warning: this account may open 100 descriptors at once (its limit), "
                                "fewer than the 608 the front end may hold with ZT_MAX_PENDING_LOGINS 256";
    for (const rlim_t ceiling : {rlim_t{4096}, rlim_t{100}}) {
        SCOPED_TRACE(ceiling);
        const std::string err_file = inst.root() + "/proxy_stderr";
        ::unlink(err_file.c_str());
        const std::unique_ptr<proxy> started = limited(1000, {}, "64:" + std::to_string(ceiling));
        proxy& p = *started;
        ASSERT_GT(p.port(), 0);
        served_once(p);
        const auto [soft, hard] = open_files_limits(p.pid());
        EXPECT_EQ(soft, ceiling == 100 ? "100" : "608");
        EXPECT_EQ(hard, std::to_string(ceiling));
        const std::string errors = read_file(err_file);
        if (ceiling == 100) {
            EXPECT_NE(errors.find(warning), std::string::npos) << errors;
            EXPECT_EQ(errors.find(warning), errors.rfind(warning)) << "said once: " << errors;
            EXPECT_NE(inst.trace_of(p.pid()).find(warning.substr(13)), std::string::npos);
        } else {
            EXPECT_EQ(errors.find("descriptors at once"), std::string::npos) << errors;
        }
    }
}

// The lowest descriptor a running process does not hold (/proc/<pid>/fd):
// with its limit there, it can open no more.
rlim_t lowest_free_descriptor(pid_t pid) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(("/proc/" + std::to_string(pid) + "/fd").c_str(),
                                                             names);
    rlim_t free = 0;
    while (std::find(names.begin(), names.end(), std::to_string(free)) != names.end()) ++free;
    return free;
}

// How many times the text holds the part.
std::size_t times_in(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// No descriptor left to the listening process (its limit lowered, while it
// runs, to its lowest free one): the accept of a queued connection fails again
// and again, tried every 10 ms.  The first failure is said in one line on
// standard error, the next ones are counted, and their count is said once
// an accept succeeds (the limit given back), so that a minute of it writes
// one line and a count, not thousands.  The editor queued meanwhile is
// then served.  Not in the sanitizer build, whose checks would fail for
// want of descriptors themselves.
TEST(DescriptorsRunOut, FailedAcceptsAreToldInOneLineAndTheirCount) {
    if (sanitizer_build)
        GTEST_SKIP() << "the sanitizers need descriptors of their own (UndefinedBehaviorSanitizer looks at memory "
                        "through a pipe), which this test takes from the front end";
    const demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst);
    ASSERT_GT(p.port(), 0);
    // Its start over, and a connection served and gone: it holds only
    // what it keeps while it waits.
    served_once(p);
    const auto reaped = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!children_of(p.pid()).empty() && std::chrono::steady_clock::now() < reaped)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(children_of(p.pid()).empty());
    rlimit given{};
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, nullptr, &given), 0);
    const rlimit none_left{lowest_free_descriptor(p.pid()), given.rlim_max};
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &none_left, nullptr), 0);
    auto e = p.connect();
    const std::string err_file = inst.root() + "/proxy_stderr";
    const std::string failed = "ZT_encapsulation_accept: " + std::string(std::strerror(EMFILE));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (times_in(read_file(err_file), failed) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(times_in(read_file(err_file), failed), 1u) << read_file(err_file);
    // Half a second of failures, some fifty tries: still one line.
    const auto tried = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < tried) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(times_in(read_file(err_file), failed), 1u) << read_file(err_file);
    ASSERT_EQ(::prlimit(p.pid(), RLIMIT_NOFILE, &given, nullptr), 0);
    script_login(*e, "bob", bob_password);
    EXPECT_TRUE(e->run_until("OC(")) << ::testing::PrintToString(e->transcript());
    e->send("FC()");
    e->run_to_end(10000);
    const std::string errors = read_file(err_file);
    EXPECT_EQ(times_in(errors, failed), 2u) << errors;
    const std::size_t at = errors.find(failed + " (");
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_GE(std::atoi(errors.c_str() + at + failed.size() + 2), 5) << errors;
    EXPECT_NE(errors.find(" more times)\n", at), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(BothModes, ProcessLimit, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace process_limit_test
