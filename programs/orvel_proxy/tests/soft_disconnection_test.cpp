// The editor's soft disconnection (FS(2)) during an answer, end to end:
// orvel_proxy as a user starts it, in mono-session mode and in
// multi-session mode with the real tarnhold, on a demo installation whose
// services menu runs the session tests' scripted tool, on named pipes or
// on its standard output.  FS(2) comes before the tool starts, while it
// runs, or while its results are relayed.  The editor that left is sent
// nothing of the answer; a reconnection while the answer runs gets the
// waiting menu; the first one after its end gets the stored results, the
// whole answer, and the next one a new start.
//
// The test process is the reaper of orphans, so that the session servers
// (started in the background through the shell) end as its children.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace soft_disconnection_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;

bool has(const strings& all, const std::string& command) {
    return std::find(all.begin(), all.end(), command) != all.end();
}

enum class mode { MONO, MULTI };
enum class channel { PIPES, STD_OUT };
// When the editor leaves: with its question (before the tool starts), once
// the session says the tool is started (while it runs), once the tool's
// first result has reached it (while the results are relayed).
enum class moment { WITH_THE_QUESTION, WHILE_IT_RUNS, WHILE_RESULTS_ARE_RELAYED };

struct a_case {
    const char* name;
    mode m;
    channel c;
    moment when;
};

const a_case cases[] = {
    {"MonoPipesBefore", mode::MONO, channel::PIPES, moment::WITH_THE_QUESTION},
    {"MonoPipesRunning", mode::MONO, channel::PIPES, moment::WHILE_IT_RUNS},
    {"MonoPipesRelayed", mode::MONO, channel::PIPES, moment::WHILE_RESULTS_ARE_RELAYED},
    {"MonoStdOutBefore", mode::MONO, channel::STD_OUT, moment::WITH_THE_QUESTION},
    {"MonoStdOutRunning", mode::MONO, channel::STD_OUT, moment::WHILE_IT_RUNS},
    {"MonoStdOutRelayed", mode::MONO, channel::STD_OUT, moment::WHILE_RESULTS_ARE_RELAYED},
    {"MultiPipesBefore", mode::MULTI, channel::PIPES, moment::WITH_THE_QUESTION},
    {"MultiPipesRunning", mode::MULTI, channel::PIPES, moment::WHILE_IT_RUNS},
    {"MultiPipesRelayed", mode::MULTI, channel::PIPES, moment::WHILE_RESULTS_ARE_RELAYED},
    {"MultiStdOutBefore", mode::MULTI, channel::STD_OUT, moment::WITH_THE_QUESTION},
    {"MultiStdOutRunning", mode::MULTI, channel::STD_OUT, moment::WHILE_IT_RUNS},
    {"MultiStdOutRelayed", mode::MULTI, channel::STD_OUT, moment::WHILE_RESULTS_ARE_RELAYED},
};

constexpr const char* session = "away";
constexpr const char* group = "Slow tools";
const char* question(channel c) {
    return c == channel::PIPES ? "Slow on pipes" : "Slow on output";
}
// How many results the tool sends at once while the editor is there.
constexpr int results = 300;

// The tool's script.  On its standard output the tool makes its lock
// before its last results, which the session then relays as they come
// (after its end-of-file waits); on pipes the same results come after a
// pause.  Its last results come 2.5 s after its first: one, then a command
// file it has the session send (and delete).
std::string script(channel c, const std::string& command_file) {
    std::string s = "send RT(7:started)\nmany " + std::to_string(results) + "\n";
    if (c == channel::STD_OUT) s += "lock\n";
    return s + "sleep 2500\nsend RT(4:done)\nsend SEND_DOLV_FILE(" + t(command_file) +
           ",1)\nsend END_TOOL(0)\n";
}

// The formalism's services: the scripted tool on each channel, its script
// as its only parameter.
std::string services(const std::string& script_path) {
    std::string text = "services_file\nbegin\n   service (non_terminal, (english => '" +
                       std::string(group) + "', french => 'Outils lents'))\n" +
                       "      access inclusive all_users end_access\n"
                       "      begin_precondition true end_precondition\n";
    for (const channel c : {channel::PIPES, channel::STD_OUT}) {
        const bool pipes = c == channel::PIPES;
        text += std::string("      service (terminal, (english => '") + question(c) +
                "', french => '" + (pipes ? "Lent sur tubes" : "Lent sur sortie") +
                "'))\n"
                "         access inclusive all_users end_access\n"
                "         begin_precondition true end_precondition\n"
                "         executable ($(ZT_TOOLS_ROOT)'scripted_tool', '" +
                script_path + "', " + (pipes ? "comm_nammed_pipe" : "comm_std_out") + ", " +
                (pipes ? "slow_pipes" : "slow_output") +
                ")\n"
                "         protocol (safe)\n"
                "         question_info (stop_allowed, historic, no_info, no_formalism)\n"
                "      end_service\n";
    }
    return text + "   end_service\nend\n";
}

class SoftDisconnection : public ::testing::TestWithParam<a_case> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const std::string tools = inst.root() + "/TOOLS/OBU-Net";
        ASSERT_EQ(std::system(("cp '" ZT_SCRIPTED_TOOL_PATH "' '" + tools + "/PC_LINUX/scripted_tool'").c_str()), 0);
        write_file(command_file(), "RT(5:filed)\nRT(6:filed2)\n");
        write_file(inst.root() + "/slow_script", script(GetParam().c, command_file()));
        write_file(tools + "/bounds.serv", services(inst.root() + "/slow_script"));
        // The session's model is there and verified: the answer fetches
        // and verifies nothing, so the editor is asked nothing.
        ASSERT_EQ(std::system(("mkdir -p '" + mngr() + "'").c_str()), 0);
        write_file(mngr() + "/.model.date", " 20100307\n");
        write_file(mngr() + "/.model.state", "COMPILED_OK\n");
        write_file(mngr() + "/.formalism", "OBU-Net\n");
    }
    void TearDown() override {
        // Every session server has ended.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!children_of(::getpid(), "tarnhold").empty() && std::chrono::steady_clock::now() < until) {
            for (const int child : children_of(::getpid(), "tarnhold")) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) == child) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    [[nodiscard]] std::string command_file() const { return inst.tmp() + "/tool_commands"; }
    [[nodiscard]] std::string mngr() const { return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR"; }

    [[nodiscard]] std::unique_ptr<proxy> start() const {
        std::map<std::string, std::string> env{{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}};
        const std::string m = GetParam().m == mode::MONO ? "-mono" : "-multi";
        return std::make_unique<proxy>(inst, env, strings{"-framwrk_on_fifo", m, "-host_name", "localhost"});
    }

    // A new editor with the session opened, to its menus.
    std::unique_ptr<editor> reconnect(const proxy& p) const {
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        if (!e->run_until("OC(")) ADD_FAILURE() << "no OC";
        e->send(opening(session));
        if (!e->run_until("QQ(", 20000)) ADD_FAILURE() << "no menus";
        return e;
    }

    proxy_test_support::demo_installation inst;
};

TEST_P(SoftDisconnection, TheAnswerIsKeptAndGivenOnceAtTheReconnection) {
    const a_case& k = GetParam();
    const std::string q = question(k.c);
    auto p = start();
    ASSERT_GT(p->port(), 0);

    // The editor asks, and leaves during the answer.
    auto first = reconnect(*p);
    strings ask{"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"};
    const std::size_t asked = first->transcript().size();
    if (k.when == moment::WITH_THE_QUESTION) {
        ask.push_back("FS(2)");
        first->send(ask);
    } else {
        first->send(ask);
        const std::string trigger = k.when == moment::WHILE_IT_RUNS
                                        ? "TQ(7:OBU-Net," + t(q) + ",2," + t(msg(41, {q})) + ")"
                                        : std::string("RT(7:started)");
        ASSERT_TRUE(first->run_until(trigger, 20000));
        first->send("FS(2)");
    }
    // Mono: the warning 74 and the end of the connection; multi: the
    // router's FS(), after which the editor ends its connection.
    if (k.m == mode::MONO) {
        ASSERT_TRUE(first->run_until(scripted_editor::empty_frame, 20000));
        const strings all = first->transcript();
        EXPECT_EQ(all[all.size() - 2], warning(msg(74)));
    } else {
        ASSERT_TRUE(first->run_until("FS()", 20000));
        first->send("FC()");
    }

    // While the answer runs: the waiting menu.  The editor is told first
    // (mono), or the router answers at once (multi): the session marks
    // its absence just after.
    for (int i = 0; i < 100 && !exists(mngr() + "/ZT_ongoing_session.lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(exists(mngr() + "/ZT_ongoing_session.lock"))
        << ::testing::PrintToString(first->transcript()) << server_traces(inst);
    {
        auto e = reconnect(*p);
        const strings all = e->transcript();
        EXPECT_TRUE(has(all, "AQ(7:Problem," + t(msg(70, {q})) + ",1,,,2,1,,2)"))
            << ::testing::PrintToString(all);
        EXPECT_FALSE(has(all, "CQ(7:OBU-Net,3,3)"));
        e->send("FC()");
        e->run_to_end(5000);
    }

    // The answer ends without the editor: its lock goes, its results stay.
    for (int i = 0; i < 400 && exists(mngr() + "/ZT_ongoing_session.lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(exists(mngr() + "/ZT_ongoing_session.lock"));
    // The editor that left was sent nothing more of the answer.
    first->run_to_end(5000);
    const strings left(first->transcript().begin() + static_cast<long>(asked), first->transcript().end());
    EXPECT_FALSE(has(left, "RT(4:done)")) << ::testing::PrintToString(left);
    EXPECT_FALSE(has(left, "FR(1)")) << ::testing::PrintToString(left);
    if (k.m == mode::MONO) {
        EXPECT_EQ(left.back(), scripted_editor::empty_frame);
    } else {
        EXPECT_EQ(left.back(), "FS()");
    }
    ASSERT_TRUE(exists(mngr() + "/ZT_rsession_information"));
    ASSERT_TRUE(exists(mngr() + "/ZT_rsession_messages"));
    // The stored messages as the editor reads them (an empty line, a
    // stored empty message, only closes a batch).
    std::string stored;
    strings stored_lines;
    {
        const std::string text = read_file(mngr() + "/ZT_rsession_messages");
        for (std::size_t b = 0, e = 0; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
            if (e > b) {
                stored += text.substr(b, e - b + 1);
                stored_lines.push_back(text.substr(b, e - b));
            }
    }
    // The whole answer, from its start to its end, each result once.
    const std::string service = "TQ(7:OBU-Net," + t(q) + ",";
    strings expected_order{"DR()", "RQ(7:OBU-Net," + t(q) + ",1)", service + "2," + t(msg(41, {q})) + ")",
                           "RT(7:started)", "RT(1:0)", "RT(3:299)", "RT(4:done)", "RT(5:filed)", "RT(6:filed2)",
                           service + "3," + t(msg(42)) + ")",
                           "FR(1)"};
    auto at = stored_lines.begin();
    for (const std::string& c : expected_order) {
        at = std::find(at, stored_lines.end(), c);
        ASSERT_NE(at, stored_lines.end()) << c << " in\n" << stored;
    }
    EXPECT_EQ(std::count(stored_lines.begin(), stored_lines.end(), "RT(3:150)"), 1);
    EXPECT_EQ(stored_lines.back(), "FR(1)");
    // The command file is stored as what the editor gets of it, and gone.
    for (const std::string& line : stored_lines) EXPECT_EQ(line.rfind("SEND_DOLV_FILE(", 0), std::string::npos) << line;
    EXPECT_FALSE(exists(command_file()));

    // The reconnection after its end: warning 65, then the stored results
    // on asking the question's entry, whole.
    {
        auto e = reconnect(*p);
        const strings menu = e->transcript();
        EXPECT_TRUE(has(menu, warning(msg(65, {q, session})))) << ::testing::PrintToString(menu);
        const std::size_t seen = menu.size();
        e->send({"DT()", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"});
        ASSERT_TRUE(e->run_until("SQ(", 20000));
        const strings after(e->transcript().begin() + static_cast<long>(seen), e->transcript().end());
        std::string replayed;
        for (std::size_t i = 0; i + 1 < after.size(); ++i) replayed += after[i] + "\n";
        EXPECT_EQ(replayed, stored);
        ASSERT_TRUE(e->run_until("QQ(", 20000));
        e->send("FC()");
        e->run_to_end(5000);
    }
    EXPECT_FALSE(exists(mngr() + "/ZT_rsession_information"));
    EXPECT_FALSE(exists(mngr() + "/ZT_rsession_messages"));

    // Once: the next one is a new start.
    {
        auto e = reconnect(*p);
        const strings menu = e->transcript();
        EXPECT_FALSE(has(menu, warning(msg(65, {q, session}))));
        EXPECT_TRUE(has(menu, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(menu);
        e->send("FC()");
        e->run_to_end(5000);
    }
    // No session server took its error ending.
    EXPECT_EQ(server_traces(inst).find("Fin sur exception"), std::string::npos) << server_traces(inst);
}

INSTANTIATE_TEST_SUITE_P(AtEachPointOfAnAnswer, SoftDisconnection, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace soft_disconnection_test
