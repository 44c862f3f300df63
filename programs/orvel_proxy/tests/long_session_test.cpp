// One editor asking question after question in one session, as an
// operator's editor does for weeks, against orvel_proxy on a demo
// installation in mono-session and multi-session mode: the memory of the
// process that serves the session (the connection's process, or tarnhold)
// stays flat in the number of its questions, and what each run writes for
// its own answer holds that answer only.  A failing tool's text reaches
// the editor as one result, no empty one after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace long_session_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;

// demo_net.dolv: p1 (id 1) holds a token that t1 moves to p2 (id 2).
const strings demo_model{"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "CT(7:marking,1,1:1)", "CN(5:place,2)",
                         "CT(4:name,2,2:p2)", "CN(10:transition,3)", "CA(3:arc,4,1,3)", "CA(3:arc,5,3,2)", "FB()"};
// What "Show and highlight the bounds" writes into the temporary results
// for that model.
const std::string one_answer = "XA(1,11:ponderation,1:1)\nXA(2,11:ponderation,1:1)\n";

// No pause after a launch through the shell, nor after the command that
// sizes the model's directory at each answer's end.
const std::map<std::string, std::string> quick{{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_COMMAND_PAUSE_MS", "0"}};

// The front end's mode: its option.
class LongSession : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    [[nodiscard]] bool multi() const { return std::string(GetParam()) == "-multi"; }
    [[nodiscard]] std::string mngr() const { return inst.admin_home() + "/OBU-Net/demo/ZT_MNGR"; }
    demo_installation inst;
};

// The entry of the services menu asked; the editor's model is sent when
// the session asks for it.  The commands of the answer, to FR.
strings ask(editor& e, const std::string& entry) {
    e.on("DF(-2,1,3)", demo_model);
    const std::size_t from = e.transcript().size();
    e.send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"});
    if (!e.run_until("FR(", 20000)) ADD_FAILURE() << "no FR for " << entry;
    return strings(e.transcript().begin() + static_cast<long>(from), e.transcript().end());
}

bool holds(const strings& answer, const std::string& command) {
    for (const std::string& c : answer)
        if (c == command) return true;
    return false;
}

// The pid of the process named so whose current directory is dir (the
// process that serves the session runs in the installation), 0 when none
// is or more than one.
int process_in(const std::string& command, const std::string& dir) {
    int found = 0;
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names("/proc", names);
    for (const std::string& n : names) {
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string comm = read_file("/proc/" + n + "/comm");
        if (comm != command + "\n") continue;
        char cwd[4096];
        const ssize_t r = ::readlink(("/proc/" + n + "/cwd").c_str(), cwd, sizeof cwd);
        if (r <= 0 || std::string(cwd, static_cast<std::size_t>(r)) != dir) continue;
        if (found != 0) return 0;
        found = std::atoi(n.c_str());
    }
    return found;
}

// The process's anonymous resident memory in kB (RssAnon), -1 when it
// cannot be read.
long anonymous_kb(int pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("RssAnon:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 8);
}

// "Show and highlight the bounds" asked back to back in one session: after
// a warm-up, 200 more questions grow the serving process's anonymous
// memory by a few kB at most (a path kept per run made it grow by 0.4 kB a
// question, without end), and every answer is whole.  The temporary
// results the entry names at every question hold the last answer alone.
// In the sanitizer build every freed block waits in the allocator's
// quarantine, so the memory says nothing there: fewer questions, the
// answers and the file checked.
TEST_P(LongSession, QuestionAfterQuestionTheServingProcessStaysFlat) {
    proxy p(inst, quick, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "demo"));
    const std::string entry = "Show and highlight the bounds";
    const std::string done = "TQ(7:OBU-Net," + t(entry) + ",3," + t(msg(42)) + ")";
    const auto question = [&](int i) {
        const strings answer = ask(*e, entry);
        EXPECT_TRUE(holds(answer, done) && holds(answer, "RT(6:p1 : 1)") && holds(answer, "FR(1)"))
            << "question " << i << ":\n" << ::testing::PrintToString(answer);
        return !::testing::Test::HasFailure();
    };
    const int warm_up = 20;
    const int measured = sanitizer_build ? 20 : 200;
    for (int i = 0; i < warm_up; ++i) ASSERT_TRUE(question(i));
    EXPECT_EQ(read_file(mngr() + "/.bounds_tmp_result"), one_answer);
    // The connection's process in mono-session mode, the session server in
    // multi-session mode.
    const int server = multi() ? process_in("tarnhold", inst.root())
                               : [&] {
                                     const std::vector<int> c = children_of(p.pid(), "orvel_proxy");
                                     return c.size() == 1 ? c.front() : 0;
                                 }();
    ASSERT_GT(server, 0) << "no single serving process";
    const long before = anonymous_kb(server);
    ASSERT_GT(before, 0);
    for (int i = 0; i < measured; ++i) ASSERT_TRUE(question(warm_up + i));
    const long after = anonymous_kb(server);
    if (!sanitizer_build) {
        EXPECT_LE(after - before, 12) << before << " kB after " << warm_up << " questions, " << after << " kB after "
                                      << measured << " more";
    }
    EXPECT_EQ(read_file(mngr() + "/.bounds_tmp_result"), one_answer);
    e->send("FS(1)");
}

// dravis refusing the matrix it reads (what the verifier wrote there is
// replaced): the editor gets its text as one result, DE, one RT and FE,
// and no empty RT after it; the answer ends with a problem.
TEST_P(LongSession, AToolsFailureIsOneResult) {
    proxy p(inst, quick, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "demo"));
    const strings first = ask(*e, "Show the bounds");
    ASSERT_TRUE(holds(first, "RT(6:p1 : 1)")) << ::testing::PrintToString(first);
    write_file(mngr() + "/.rdp_matrix", "3\n2\n0 0\n11 12");
    const strings answer = ask(*e, "Show the bounds");
    const std::string text = "Could not read matrice 'ZT_MNGR/.rdp_matrix'.";
    std::size_t at = 0;
    while (at < answer.size() && answer[at] != "DE(12:from dravis:,1)") ++at;
    ASSERT_LT(at + 2, answer.size()) << ::testing::PrintToString(answer);
    EXPECT_EQ(answer[at + 1], "RT(" + t(text) + ")");
    EXPECT_EQ(answer[at + 2], "FE()");
    EXPECT_FALSE(holds(answer, "RT(0:)")) << ::testing::PrintToString(answer);
    EXPECT_TRUE(holds(answer, "FR(1)")) << ::testing::PrintToString(answer);
    e->send("FS(1)");
}

INSTANTIATE_TEST_SUITE_P(Modes, LongSession, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace

}  // namespace long_session_test
