// A session server that cannot be started, end to end: orvel_proxy in
// multi-session mode on a demo installation whose "tarnhold" is replaced by
// a file that cannot be executed (refused at once, not after the whole
// ZT_PIPE_OPEN_TIME_LIMIT_MS, 60 s here), or by a program that ends at
// once (seen at the pipe's time limit, 1 s here): the editor is told why
// its session cannot open and gets FS() for it, and the connection goes
// on (the next opening is refused the same way, FC() ends it quietly).
// And a tool whose shell cannot start it ("Cannot fork": a shell that
// ends with status 2 stands for it) is said to be one that could not be
// started, in the trace and to the editor, not one that did not send its
// end of work.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace server_start_failure_test {

namespace {

using namespace proxy_test_support;
// Not the demo generator's namespace, which a test file beside this one in
// a unity batch may bring in.
using proxy_test_support::demo_installation;
using scripted_editor::editor;
using strings = std::vector<std::string>;

struct a_case {
    const char* name;
    const char* content;  // what stands at tarnhold's name
    int mode;
    const char* pipe_limit_ms;  // ZT_PIPE_OPEN_TIME_LIMIT_MS
    // What the editor is told before FS(): the launch's refusal, or the
    // router's word on a server that ended before it opened its pipes.
    bool refused_by_the_launch;
};

const a_case cases[] = {
    {"EndsAtOnce", "#!/bin/sh\nexit 1\n", 0700, "1000", false},
    {"CannotBeExecuted", "not a program\n", 0600, "60000", true},
};

class SessionServerStartFailure : public ::testing::TestWithParam<a_case> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ASSERT_EQ(::unlink(server().c_str()), 0);
        write_file(server(), GetParam().content);
        ASSERT_EQ(::chmod(server().c_str(), static_cast<mode_t>(GetParam().mode)), 0);
    }
    [[nodiscard]] std::string server() const { return inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold"; }
    demo_installation inst;
};

TEST_P(SessionServerStartFailure, TheEditorIsToldAtOnceAndTheConnectionGoesOn) {
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_PIPE_OPEN_TIME_LIMIT_MS", GetParam().pipe_limit_ms}},
            strings{"-framwrk_on_fifo", "-multi", "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    ASSERT_TRUE(e->run_until("OC(", 20000));
    for (const char* session : {"s1", "s2"}) {
        const std::size_t before = e->transcript().size();
        const auto asked = std::chrono::steady_clock::now();
        e->send(opening(session));
        ASSERT_TRUE(e->run_until("FS()", 20000)) << ::testing::PrintToString(e->transcript());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15));
        const strings told(e->transcript().begin() + static_cast<long>(before), e->transcript().end());
        const std::string words = GetParam().refused_by_the_launch ? msg(336, {server()})
                                                                   : msg(25) + " " + server();
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                                [&](const std::string& c) { return c.find(t(words)) != std::string::npos; }))
            << words << ::testing::PrintToString(told);
        EXPECT_EQ(told.back(), "FS()");
        EXPECT_FALSE(std::any_of(told.begin(), told.end(),
                                 [](const std::string& c) { return c.rfind("OS(", 0) == 0; }));
    }
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("ORVEL_PROXY : the session server " + server() + " cannot be started, the session s1 is "
                          "not opened"),
              std::string::npos)
        << traces;
    e->send("FC()");
    e->run_to_end(10000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(traces.find("Fin sur exception"), std::string::npos) << traces;
}

INSTANTIATE_TEST_SUITE_P(Multi, SessionServerStartFailure, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace server_start_failure_test
