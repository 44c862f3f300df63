// The sanitizer build's end-to-end tests read each process's report from
// the report files ("<prefix>.<pid>", proxy_test_support.hpp): a report of
// UndefinedBehaviorSanitizer by a process the front end started must reach
// them as AddressSanitizer's do.  A seeded fault (tests/helpers/ub_seed.cpp,
// a signed overflow at its start) installed as the session server of a
// multi-session front end shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace sanitizer_reports_test {

namespace {

using namespace proxy_test_support;

TEST(SanitizerReports, AnUndefinedBehaviourReportOfASessionServerReachesTheReportFiles) {
    if (!sanitizer_build) GTEST_SKIP() << "the sanitizers run in the sanitizer build only";
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string server = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold";
    ASSERT_EQ(::unlink(server.c_str()), 0);
    ASSERT_EQ(::symlink(ZT_UB_SEED_PATH, server.c_str()), 0);
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", "-multi", "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    ASSERT_TRUE(e->run_until("OC("));
    // The router starts the seeded server for the session.
    e->send(opening("seeded"));
    std::string reports;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reports.find("runtime error") == std::string::npos && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reports += take_sanitizer_reports(inst.report_prefix());
    }
    EXPECT_NE(reports.find("runtime error: signed integer overflow"), std::string::npos)
        << "the report went elsewhere (" << inst.root() << "/proxy_stderr):\n"
        << read_file(inst.root() + "/proxy_stderr");
    EXPECT_NE(reports.find("ub_seed.cpp"), std::string::npos) << reports;
    // The editor's process still waits for the server it started: it is
    // ended here rather than at the end of its bound.
    for (const int child : descendants_of(p.pid())) ::kill(child, SIGKILL);
}

}  // namespace

}  // namespace sanitizer_reports_test
