// The front end under a process limit, as an operator's machine reaches
// it: the account it runs as may hold two processes (RLIMIT_NPROC), the
// listening process and one connection's, so that the fork for a second
// editor fails.  That connection is refused in words, as one beyond
// ZT_MAX_CONNECTIONS is, and the front end goes on: once the first editor
// has left, the next one is served.  Both modes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace process_limit_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// An account of this test process's own, which no other process runs
// under: the limit then counts the front end's processes only.  root is
// never held to RLIMIT_NPROC, so the front end runs under it.
int own_account() {
    return 70000 + static_cast<int>(::getpid() % 20000);
}

class ProcessLimit : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    demo_installation inst;
};

TEST_P(ProcessLimit, AFailedForkRefusesOneConnectionAndTheServiceGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "the front end runs under an account of its own: root starts it";
    const int account = own_account();
    // The account owns the installation and the directory beside it, where
    // the sanitizer reports go.
    const std::string parent = inst.root().substr(0, inst.root().rfind('/'));
    const std::string owner = std::to_string(account);
    ASSERT_EQ(std::system(("chown -R " + owner + ":" + owner + " '" + parent + "'").c_str()), 0);
    // The front end inherits the limit of this process (root, which it
    // does not hold), lowered while it starts.  The leak check's tracer at
    // each process's end would be one process more of the account: it is
    // left out here.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &before), 0);
    const rlimit two{2, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &two), 0);
    proxy p(inst, {{"ASAN_OPTIONS", "detect_leaks=0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"},
            ZT_ORVEL_PROXY_PATH, account);
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &before), 0);
    ASSERT_GT(p.port(), 0);

    auto first = p.connect();
    script_login(*first, "bob", bob_password);
    ASSERT_TRUE(first->run_until("OC(")) << ::testing::PrintToString(first->transcript());
    // No process can be made for the second: it is told why.
    auto second = p.connect();
    script_login(*second, "bob", bob_password);
    second->run_to_end(10000);
    EXPECT_TRUE(second->ended());
    EXPECT_EQ(second->transcript(), (strings{"KO(1," + t(msg(1)) + ",2)", std::string(empty_frame)}));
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

INSTANTIATE_TEST_SUITE_P(BothModes, ProcessLimit, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace process_limit_test
