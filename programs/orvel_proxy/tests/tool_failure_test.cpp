// Tools that fail a session, end to end: orvel_proxy as a user starts it,
// in mono-session mode and in multi-session mode with the real tarnhold, on
// a demo installation whose services menu runs the session tests' scripted
// tool.  A tool killed (kill -9) while its results are relayed, a tool that
// cannot be run, and channel files that ended processes left in the
// temporary-data directory: each answer ends with a message the editor
// shows, and the session answers its next question.
//
// The test process is the reaper of orphans, so that the session servers
// and the tools (started in the background through the shell) end as its
// children.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace tool_failure_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;

enum class mode { MONO, MULTI };

constexpr const char* session = "failing";
constexpr const char* group = "Failing tools";

// A services entry running the program of the tools directory with the
// parameter, on the channel, in the protocol's form.
std::string entry(const std::string& name, const std::string& program, const std::string& parameter,
                  bool pipes, bool safe, const std::string& id) {
    return "      service (terminal, (english => '" + name + "', french => '" + name +
           "'))\n"
           "         access inclusive all_users end_access\n"
           "         begin_precondition true end_precondition\n"
           "         executable ($(ZT_TOOLS_ROOT)'" +
           program + "', '" + parameter + "', " + (pipes ? "comm_nammed_pipe" : "comm_std_out") +
           ", " + id + ")\n         protocol (" + (safe ? "safe" : "unsafe") +
           ")\n"
           "         question_info (stop_allowed, historic, no_info, no_formalism)\n"
           "      end_service\n";
}

class ToolFailure : public ::testing::TestWithParam<mode> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const std::string bin = tools() + "/PC_LINUX/";
        ASSERT_EQ(
            std::system(("cp '" ZT_SCRIPTED_TOOL_PATH "' '" + bin + "scripted_tool'").c_str()), 0);
        // A copy of the tool without any execute permission, a directory
        // in place of a tool, and no tool at all.
        ASSERT_EQ(
            std::system(("cp '" ZT_SCRIPTED_TOOL_PATH "' '" + bin + "not_executable'").c_str()), 0);
        ASSERT_EQ(::chmod((bin + "not_executable").c_str(), 0644), 0);
        ASSERT_EQ(::mkdir((bin + "a_directory").c_str(), 0755), 0);
        // Executable, but no program the system can start: the shell would
        // take it for a script, brevon cannot start it.
        write_file(bin + "not_a_program", "not a program\n");
        ASSERT_EQ(::chmod((bin + "not_a_program").c_str(), 0755), 0);
        // Killed: the lock first, then results as they come, then a wait
        // for a file nobody makes (the test kills it before).
        write_file(script("killed"), "lock\nsend RT(7:started)\nmany 3\nawait " + inst.root() +
                                         "/never\nsend RT(4:late)\nsend END_TOOL(0)\n");
        write_file(script("next"), "send RT(4:next)\nsend END_TOOL(0)\nlock\n");
        write_file(script("next_on_pipes"), "send RT(4:next)\nsend END_TOOL(0)\n");
        std::string text = "services_file\nbegin\n   service (non_terminal, (english => '" +
                           std::string(group) +
                           "', french => 'Outils en echec'))\n"
                           "      access inclusive all_users end_access\n"
                           "      begin_precondition true end_precondition\n";
        text +=
            entry("Killed relay", "scripted_tool", script("killed"), false, true, "killed_relay");
        text += entry("Next", "scripted_tool", script("next"), false, true, "next");
        text += entry("Next on pipes", "scripted_tool", script("next_on_pipes"), true, false,
                      "next_on_pipes");
        text += entry("Not executable", "not_executable", script("next"), false, true,
                      "not_executable");
        text += entry("Not executable through brevon", "not_executable", script("next_on_pipes"),
                      true, false, "not_executable_brevon");
        text += entry("A directory", "a_directory", script("next"), false, true, "a_directory");
        text += entry("Not a program through brevon", "not_a_program", script("next"), false, false,
                      "not_a_program_brevon");
        text += entry("Missing", "missing_tool", script("next"), false, true, "missing");
        write_file(tools() + "/bounds.serv", text + "   end_service\nend\n");
        // The session's model is there and verified: the answer fetches
        // and verifies nothing, so the editor is asked nothing.
        ASSERT_EQ(std::system(("mkdir -p '" + mngr() + "'").c_str()), 0);
        write_file(mngr() + "/.model.date", " 20100307\n");
        write_file(mngr() + "/.model.state", "COMPILED_OK\n");
        write_file(mngr() + "/.formalism", "OBU-Net\n");
    }
    void TearDown() override {
        // Every session server and tool has ended.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!children_of(::getpid()).empty() && std::chrono::steady_clock::now() < until) {
            for (const int child : children_of(::getpid()))
                (void)::waitpid(child, nullptr, WNOHANG);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    [[nodiscard]] std::string tools() const { return inst.root() + "/TOOLS/OBU-Net"; }
    [[nodiscard]] std::string script(const std::string& name) const {
        return inst.root() + "/" + name + "_script";
    }
    [[nodiscard]] std::string mngr() const {
        return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR";
    }

    [[nodiscard]] std::unique_ptr<proxy> start() const {
        std::map<std::string, std::string> env{{"ZT_SHELL_PAUSE_MS", "0"},
                                               {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}};
        return std::make_unique<proxy>(
            inst, env,
            strings{"-framwrk_on_fifo", GetParam() == mode::MONO ? "-mono" : "-multi", "-host_name",
                    "localhost"});
    }

    // A new editor logged in, to the OC of the front end.
    std::unique_ptr<editor> logged_in(const proxy& p) const {
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        if (!e->run_until("OC(")) ADD_FAILURE() << "no OC";
        return e;
    }
    // The session opened, to its menus.
    static void open(editor& e) {
        e.send(opening(session));
        if (!e.run_until("QQ(", 20000))
            ADD_FAILURE() << "no menus " << ::testing::PrintToString(e.transcript());
    }

    // Asks the question of the group; answers what the editor got from the
    // question to its FR (a failure when no FR came within the bound).
    static strings ask(editor& e, const std::string& q, int within_ms = 20000) {
        const std::size_t from = e.transcript().size();
        e.send(
            {"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"});
        const bool ended = e.run_until("FR(", within_ms);
        strings got(e.transcript().begin() + static_cast<long>(from), e.transcript().end());
        if (!ended)
            ADD_FAILURE() << q << ": no FR within " << within_ms << " ms "
                          << ::testing::PrintToString(got);
        return got;
    }
    static bool shows(const strings& got, const std::string& text) {
        return std::any_of(got.begin(), got.end(),
                           [&](const std::string& c) { return c.find(text) != std::string::npos; });
    }
    // The next question of the same session is answered whole.
    static void next_is_answered(editor& e) {
        const strings got = ask(e, "Next");
        EXPECT_TRUE(shows(got, "RT(4:next)")) << ::testing::PrintToString(got);
        EXPECT_TRUE(shows(got, "TQ(7:OBU-Net,4:Next,3,")) << ::testing::PrintToString(got);
    }
    static void end(editor& e) {
        e.send("FC()");
        e.run_to_end(5000);
    }

    // The running scripted tools among the processes this test started.
    static std::vector<int> running_tools() {
        std::vector<int> found;
        for (const int pid : descendants_of(::getpid()))
            if (read_file("/proc/" + std::to_string(pid) + "/comm") == "scripted_tool\n" &&
                !has_ended(pid))
                found.push_back(pid);
        return found;
    }

    proxy_test_support::demo_installation inst;
};

// A standard-output tool that has made its lock and is still writing is
// killed once its first result has reached the editor: the answer ends at
// once with the tool's missing end of work, and the next question of the
// session is answered.
TEST_P(ToolFailure, AToolKilledWhileItsResultsAreRelayedEndsTheAnswer) {
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto e = logged_in(*p);
    open(*e);
    const std::size_t from = e->transcript().size();
    e->send(
        {"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net,12:Killed relay,0)", "FT()"});
    ASSERT_TRUE(e->run_until("RT(7:started)", 20000)) << ::testing::PrintToString(e->transcript());
    const std::vector<int> tools = running_tools();
    ASSERT_EQ(tools.size(), 1u);
    ASSERT_EQ(::kill(tools[0], SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(e->run_until("FR(", 20000)) << ::testing::PrintToString(e->transcript());
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(15));
    const strings got(e->transcript().begin() + static_cast<long>(from), e->transcript().end());
    EXPECT_TRUE(shows(got, "RT(1:2)")) << ::testing::PrintToString(got);
    EXPECT_FALSE(shows(got, "RT(4:late)"));
    EXPECT_TRUE(shows(got, msg(31))) << ::testing::PrintToString(got);
    EXPECT_TRUE(shows(got, "TQ(7:OBU-Net,12:Killed relay,6,")) << ::testing::PrintToString(got);
    next_is_answered(*e);
    end(*e);
    EXPECT_FALSE(exists(mngr() + "/ZT_exec_finished.lock"));
}

// A tool that cannot be run is told as such, naming it, before anything
// waits for it (directly and through brevon); the answer ends and the next
// question is answered.
TEST_P(ToolFailure, AToolThatCannotBeRunIsNamedWithWhy) {
    const std::string bin = tools() + "/PC_LINUX/";
    struct row {
        const char* question;
        std::string shown;
    } rows[] = {
        {"Not executable", msg(336, {bin + "not_executable"})},
        {"Not executable through brevon", msg(336, {bin + "not_executable"})},
        {"A directory", msg(336, {bin + "a_directory"})},
        {"Missing", msg(14, {bin + "missing_tool"})},
        {"Not a program through brevon",
         "brevon: the tool " + bin + "not_a_program cannot be executed: Exec format error"},
    };
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto e = logged_in(*p);
    open(*e);
    for (const row& r : rows) {
        const strings got = ask(*e, r.question, 10000);
        EXPECT_TRUE(shows(got, r.shown)) << r.question << ::testing::PrintToString(got);
        EXPECT_FALSE(shows(got, msg(75))) << r.question << ::testing::PrintToString(got);
        EXPECT_TRUE(shows(
            got, "," + std::to_string(std::string(r.question).size()) + ":" + r.question + ",6,"))
            << r.question << ::testing::PrintToString(got);
    }
    next_is_answered(*e);
    end(*e);
}

// The channel files an ended process left: named with the id of the
// process that registers next (ids wrap), and with the id of another
// process that has ended.  The registering process is the connection's
// child in mono-session mode; in multi-session mode the router (at the
// session's opening) and then the session server.
class LeftChannels : public ToolFailure {
  protected:
    // Leaves, for the process id, what a killed process leaves: its pipes
    // and its result files, keys 0 to 9.
    void leave_channels_of(int pid) const {
        for (int k = 0; k < 10; ++k) {
            const std::string tail = "." + std::to_string(pid) + "." + std::to_string(k);
            for (const char* pipe : {"/tube_comm_in", "/tube_comm_out", "/tube_comm"})
                ASSERT_EQ(::mkfifo((inst.tmp() + pipe + tail).c_str(), 0600), 0) << pipe << tail;
            for (const char* file : {"/file_comm", "/file_comm_in", "/file_comm_out"})
                write_file(inst.tmp() + file + tail, "END_TOOL(0)\n");
        }
    }
    // The channel files named with the process id.
    [[nodiscard]] strings channels_of(int pid) const {
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
        strings found;
        const std::string id = "." + std::to_string(pid) + ".";
        for (const std::string& n : names)
            if ((n.rfind("tube_comm", 0) == 0 || n.rfind("file_comm", 0) == 0) &&
                n.find(id) != std::string::npos)
                found.push_back(n);
        return found;
    }
    // A process id that names no living process: a child's that ended.
    static int ended_pid() {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        int status = 0;
        (void)::waitpid(child, &status, 0);
        return child;
    }
    // The one process of the command among the test's descendants.
    static int the(const std::string& command) {
        std::vector<int> found;
        for (const int pid : descendants_of(::getpid()))
            if (read_file("/proc/" + std::to_string(pid) + "/comm") == command + "\n" &&
                !has_ended(pid))
                found.push_back(pid);
        EXPECT_EQ(found.size(), 1u) << command;
        return found.empty() ? -1 : found[0];
    }
    // The process that serves the session's questions.
    int session_process(const proxy& p) const {
        return GetParam() == mode::MONO ? connection_child(p) : the("tarnhold");
    }
    static int connection_child(const proxy& p) {
        const std::vector<int> c = children_of(p.pid(), "orvel_proxy");
        EXPECT_EQ(c.size(), 1u);
        return c.empty() ? -1 : c[0];
    }
};

// Left channel files break nothing: a standard-output question and a
// named-pipe one are answered, and the files of the ended process are
// removed by the first registration that follows.
TEST_P(LeftChannels, AreRemovedByTheNextProcessOfTheirIdOrAnyProcess) {
    auto p = start();
    ASSERT_GT(p->port(), 0);
    const int ended = ended_pid();
    ASSERT_NO_FATAL_FAILURE(leave_channels_of(ended));
    auto e = logged_in(*p);
    // Multi: the router registers the session server's pipes.
    if (GetParam() == mode::MULTI) {
        ASSERT_NO_FATAL_FAILURE(leave_channels_of(connection_child(*p)));
    }
    open(*e);
    const int server = session_process(*p);
    ASSERT_GT(server, 0);
    if (GetParam() == mode::MULTI) {
        EXPECT_TRUE(channels_of(ended).empty()) << ::testing::PrintToString(channels_of(ended));
        ASSERT_NO_FATAL_FAILURE(leave_channels_of(ended));
    }
    ASSERT_NO_FATAL_FAILURE(leave_channels_of(server));
    for (const char* q : {"Next", "Next on pipes"}) {
        const strings got = ask(*e, q);
        EXPECT_TRUE(shows(got, "RT(4:next)")) << q << ::testing::PrintToString(got);
        EXPECT_TRUE(shows(got, "," + std::to_string(std::string(q).size()) + ":" + q + ",3,"))
            << q << ::testing::PrintToString(got);
    }
    EXPECT_TRUE(channels_of(ended).empty()) << ::testing::PrintToString(channels_of(ended));
    end(*e);
}

// A channel that cannot be made (a directory stands at every name the
// named-pipe run may take) is named to the user with the reason.
TEST_P(LeftChannels, AChannelThatCannotBeMadeIsNamedToTheUser) {
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto e = logged_in(*p);
    open(*e);
    const int server = session_process(*p);
    ASSERT_GT(server, 0);
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(::mkdir((inst.tmp() + "/tube_comm_in." + std::to_string(server) + "." +
                           std::to_string(k))
                              .c_str(),
                          0700),
                  0);
    const std::size_t from = e->transcript().size();
    e->send(
        {"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net,13:Next on pipes,0)", "FT()"});
    const std::string named =
        "The workspace " + inst.tmp() + "/tube_comm_in." + std::to_string(server) + ".";
    // Read one command at a time up to the message (10 s of silence at
    // most between two).
    while (!shows(strings(e->transcript().begin() + static_cast<long>(from), e->transcript().end()),
                  named) &&
           e->run_until("", 10000)) {
    }
    const strings got(e->transcript().begin() + static_cast<long>(from), e->transcript().end());
    EXPECT_TRUE(shows(got, named)) << ::testing::PrintToString(got);
    EXPECT_TRUE(shows(got, "(File exists) cannot be created")) << ::testing::PrintToString(got);
    for (int k = 0; k < 10; ++k)
        (void)::rmdir(
            (inst.tmp() + "/tube_comm_in." + std::to_string(server) + "." + std::to_string(k))
                .c_str());
}

INSTANTIATE_TEST_SUITE_P(BothModes, LeftChannels, ::testing::Values(mode::MONO, mode::MULTI),
                         [](const ::testing::TestParamInfo<mode>& i) {
                             return std::string(i.param == mode::MONO ? "Mono" : "Multi");
                         });

INSTANTIATE_TEST_SUITE_P(BothModes, ToolFailure, ::testing::Values(mode::MONO, mode::MULTI),
                         [](const ::testing::TestParamInfo<mode>& i) {
                             return std::string(i.param == mode::MONO ? "Mono" : "Multi");
                         });

}  // namespace

}  // namespace tool_failure_test
