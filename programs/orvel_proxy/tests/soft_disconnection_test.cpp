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
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace soft_disconnection_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;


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
// pause.  Its last results come once the test opens the gate, after it has
// seen a reconnection get the waiting menu, however loaded the machine:
// one, then a command file it has the session send (and delete).
std::string script(channel c, const std::string& command_file, const std::string& gate) {
    std::string s = "send RT(7:started)\nmany " + std::to_string(results) + "\n";
    if (c == channel::STD_OUT) s += "lock\n";
    return s + "await " + gate + "\nsend RT(4:done)\nsend SEND_DOLV_FILE(" + t(command_file) +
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
        write_file(inst.root() + "/slow_script", script(GetParam().c, command_file(), gate()));
        write_file(tools + "/bounds.serv", services(inst.root() + "/slow_script"));
        // The session's model is there and verified: the answer fetches
        // and verifies nothing, so the editor is asked nothing.
        ASSERT_EQ(std::system(("mkdir -p '" + mngr() + "'").c_str()), 0);
        write_file(mngr() + "/.model.date", " 20100307\n");
        write_file(mngr() + "/.model.state", "COMPILED_OK\n");
        write_file(mngr() + "/.formalism", "OBU-Net\n");
    }
    void TearDown() override {
        // A test that stopped early lets the tool end too.
        if (!exists(gate())) write_file(gate(), "");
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
    // The file whose making lets the tool send its last results.
    [[nodiscard]] std::string gate() const { return inst.root() + "/tool_gate"; }
    [[nodiscard]] std::string mngr() const { return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR"; }

    [[nodiscard]] std::unique_ptr<proxy> start() const {
        std::map<std::string, std::string> env{{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}};
        const std::string m = GetParam().m == mode::MONO ? "-mono" : "-multi";
        return std::make_unique<proxy>(inst, env, strings{"-framwrk_on_fifo", m, "-host_name", "localhost"});
    }

    // A new editor with the session opened, to its menus; opened, when
    // given, receives how long the opening took (from its OS to the menus).
    std::unique_ptr<editor> reconnect(const proxy& p,
                                      std::chrono::steady_clock::duration* opened = nullptr) const {
        auto e = p.connect();
        script_login(*e, "Administrator", admin_password);
        if (!e->run_until("OC(")) ADD_FAILURE() << "no OC";
        const auto asked = std::chrono::steady_clock::now();
        e->send(opening(session));
        if (!e->run_until("QQ(", 20000)) ADD_FAILURE() << "no menus";
        if (opened != nullptr) *opened = std::chrono::steady_clock::now() - asked;
        return e;
    }

    // The stored messages as the editor reads them (an empty line, a
    // stored empty message, only closes a batch): the lines, and the text.
    void read_stored(strings& lines, std::string& text) const {
        const std::string all = read_file(mngr() + "/ZT_rsession_messages");
        for (std::size_t b = 0, e = 0; (e = all.find('\n', b)) != std::string::npos; b = e + 1)
            if (e > b) {
                text += all.substr(b, e - b + 1);
                lines.push_back(all.substr(b, e - b));
            }
    }

    // The reconnection after the answer's end: warning 65, then the
    // stored results on asking the question's entry, as stored.
    void expect_replayed(const proxy& p, const std::string& q, const std::string& stored) const {
        auto e = reconnect(p);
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
    for (int i = 0; i < 1000 && !exists(mngr() + "/ZT_ongoing_session.lock"); ++i)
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
    write_file(gate(), "");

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
    std::string stored;
    strings stored_lines;
    read_stored(stored_lines, stored);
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

    // The reconnection after its end gets the stored results, whole.
    expect_replayed(*p, q, stored);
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

// An answer that goes on without its editor, and a session opened on the
// same session while it runs (the waiting menu) that answers
// administration questions: one given whole, one whose editor leaves in
// its turn.  The stored results stay the first answer's alone, its lock
// and its information untouched, and the reconnection after its end gets
// them whole, once.  The tools wait for files the test makes, so that
// each answer ends when the test says.
class SoftDisconnectionWhileAnotherWaits : public SoftDisconnection {
  protected:
    void SetUp() override {
        SoftDisconnection::SetUp();
        if (HasFatalFailure()) return;
        const std::string r = inst.root();
        write_file(r + "/slow_script", "send RT(7:started)\nmany 20\nawait " + release("first") +
                                           "\nsend RT(4:done)\nsend END_TOOL(0)\n");
        write_file(r + "/quick_script", "send RT(10:admin note)\nsend END_TOOL(0)\n");
        write_file(r + "/held_script", "send RT(9:held note)\nawait " + release("held") +
                                           "\nsend END_TOOL(0)\n");
        const auto entry = [&](const std::string& name, const std::string& script, const char* id) {
            return "   service (terminal, (english => '" + name + "', french => '" + name +
                   "'))\n"
                   "      access inclusive all_users end_access\n"
                   "      begin_precondition true end_precondition\n"
                   "      executable ($(ZT_TOOLS_ROOT)'scripted_tool', '" + r + "/" + script +
                   "', comm_nammed_pipe, " + id +
                   ")\n"
                   "      protocol (safe)\n"
                   "      question_info (stop_allowed, historic, no_info, no_formalism)\n"
                   "   end_service\n";
        };
        write_file(r + "/admin.serv", "services_file\nbegin\n" + entry(quick, "quick_script", "quick_note") +
                                          entry(held, "held_script", "held_note") + "end\n");
        write_file(r + "/GLOBAL_ADMIN_DATA/Admin_root_reference",
                   "reference_file ('Administration')\nbegin\n   service ('" + r + "/admin.serv')\nend\n");
    }

    // A test that stopped early lets its tools end.
    void TearDown() override {
        write_file(release("first"), "");
        write_file(release("held"), "");
        SoftDisconnection::TearDown();
    }

    [[nodiscard]] std::string release(const std::string& name) const { return inst.root() + "/release_" + name; }
    [[nodiscard]] std::string file(const char* name) const { return mngr() + "/" + name; }
    static strings ask_admin(const std::string& name) {
        return {"DT()", "PQ(14:Administration," + t(name) + ",0)", "FT()"};
    }

    const std::string quick = "Quick note";
    const std::string held = "Held note";
};

TEST_P(SoftDisconnectionWhileAnotherWaits, ItsStoredResultsAreItsOwnAndKept) {
    const a_case& k = GetParam();
    const std::string q = question(k.c);
    const std::string lock = file("ZT_ongoing_session.lock");
    const std::string information = file("ZT_rsession_information");
    const std::string messages = file("ZT_rsession_messages");
    auto p = start();
    ASSERT_GT(p->port(), 0);
    // The editor leaves: mono, the warning 74 and the end of the
    // connection; multi, the router's FS(), and the editor ends it.
    const auto leave = [&](editor& e) {
        e.send("FS(2)");
        if (k.m == mode::MONO) {
            ASSERT_TRUE(e.run_until(scripted_editor::empty_frame, 20000));
        } else {
            ASSERT_TRUE(e.run_until("FS()", 20000));
            e.send("FC()");
        }
    };

    // The first editor asks and leaves while the tool runs.
    auto first = reconnect(*p);
    first->send({"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"});
    ASSERT_TRUE(first->run_until("RT(7:started)", 20000));
    ASSERT_NO_FATAL_FAILURE(leave(*first));
    for (int i = 0; i < 250 && !(exists(lock) && read_file(information).find('\t') != std::string::npos); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(exists(lock)) << server_traces(inst);
    const std::string stored_information = read_file(information);
    ASSERT_EQ(stored_information, std::string(session) + "\nOBU-Net\t" + q + "\n");

    // A second editor gets the waiting menu, and an administration answer
    // given whole.
    {
        auto second = reconnect(*p);
        EXPECT_TRUE(has(second->transcript(), "AQ(7:Problem," + t(msg(70, {q})) + ",1,,,2,1,,2)"))
            << ::testing::PrintToString(second->transcript());
        second->send(ask_admin(quick));
        ASSERT_TRUE(second->run_until("FR(1)", 20000)) << ::testing::PrintToString(second->transcript());
        EXPECT_TRUE(has(second->transcript(), "RT(10:admin note)"))
            << ::testing::PrintToString(second->transcript());
        EXPECT_TRUE(exists(lock));
        EXPECT_EQ(read_file(information), stored_information);
        ASSERT_TRUE(exists(messages));
        EXPECT_EQ(read_file(messages).find("admin note"), std::string::npos) << read_file(messages);

        // Another, during which this editor leaves: it ends without the
        // editor, its end told by the mailbox only.
        second->send(ask_admin(held));
        ASSERT_TRUE(second->run_until("RT(9:held note)", 20000)) << ::testing::PrintToString(second->transcript());
        ASSERT_NO_FATAL_FAILURE(leave(*second));
        write_file(release("held"), "");
        const std::string mailbox = inst.admin_home() + "/ZT_usr_log_msg";
        const std::string told = msg(66, {"Administration-" + held, session});
        for (int i = 0; i < 500 && read_file(mailbox).find(told) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(read_file(mailbox).find(told), std::string::npos) << read_file(mailbox) << server_traces(inst);
        second->run_to_end(5000);
    }
    EXPECT_TRUE(exists(lock));
    EXPECT_EQ(read_file(information), stored_information);
    EXPECT_EQ(read_file(messages).find("held note"), std::string::npos) << read_file(messages);

    // The first answer ends: its lock goes, its results stay.
    write_file(release("first"), "");
    for (int i = 0; i < 500 && exists(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(exists(lock)) << server_traces(inst);
    first->run_to_end(5000);
    EXPECT_EQ(read_file(information), stored_information);
    strings stored;
    std::string stored_text;
    read_stored(stored, stored_text);
    // The first answer, whole and once, and nothing else.
    const std::string service = "TQ(7:OBU-Net," + t(q) + ",";
    const strings expected{"DR()", "RQ(7:OBU-Net," + t(q) + ",1)", service + "2," + t(msg(41, {q})) + ")",
                           "RT(7:started)", "RT(1:0)", "RT(2:19)", "RT(4:done)", service + "3," + t(msg(42)) + ")",
                           "FR(1)"};
    for (const std::string& c : expected)
        EXPECT_EQ(std::count(stored.begin(), stored.end(), c), 1) << c << " in\n" << stored_text;
    auto at = stored.begin();
    for (const std::string& c : expected) {
        at = std::find(at, stored.end(), c);
        ASSERT_NE(at, stored.end()) << c << " in order in\n" << stored_text;
    }
    EXPECT_EQ(stored.front(), "DR()") << stored_text;
    EXPECT_EQ(stored.back(), "FR(1)") << stored_text;
    EXPECT_EQ(stored_text.find("Administration"), std::string::npos) << stored_text;

    // The reconnection after its end gets them, as stored.
    expect_replayed(*p, q, stored_text);
    EXPECT_FALSE(exists(information));
    EXPECT_FALSE(exists(messages));
    EXPECT_EQ(server_traces(inst).find("Fin sur exception"), std::string::npos) << server_traces(inst);
}

const a_case waiting_cases[] = {
    {"Mono", mode::MONO, channel::PIPES, moment::WHILE_RESULTS_ARE_RELAYED},
    {"Multi", mode::MULTI, channel::PIPES, moment::WHILE_RESULTS_ARE_RELAYED},
};

INSTANTIATE_TEST_SUITE_P(InBothModes, SoftDisconnectionWhileAnotherWaits, ::testing::ValuesIn(waiting_cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });


// ---- one connection per session, and locks whose holder died ------------------------------

// The session's locks and files as the tests below look at them, on the
// SoftDisconnection fixture (its installation, its slow tools, its
// reconnection).
class SessionLocks : public SoftDisconnection {
  protected:
    [[nodiscard]] std::string lock() const { return mngr() + "/ZT_ongoing_session.lock"; }
    [[nodiscard]] std::string information() const { return mngr() + "/ZT_rsession_information"; }
    [[nodiscard]] std::string messages() const { return mngr() + "/ZT_rsession_messages"; }

    static strings ask(channel c) {
        return {"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(question(c)) + ",0)", "FT()"};
    }
    // The editor leaves softly: mono, the warning 74 and the end of the
    // connection; multi, the router's FS(), and the editor ends it.
    void leave(editor& e) const {
        e.send("FS(2)");
        if (GetParam().m == mode::MONO) {
            ASSERT_TRUE(e.run_until(scripted_editor::empty_frame, 20000));
        } else {
            ASSERT_TRUE(e.run_until("FS()", 20000));
            e.send("FC()");
        }
    }
    // Waits (bounded) until the condition holds.
    template <typename F>
    static bool within(int ms, F condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The question asked again runs to its end.
    void expect_question_runs(editor& e, channel c) const {
        write_file(gate(), "");
        const std::size_t seen = e.transcript().size();
        e.send(ask(c));
        ASSERT_TRUE(e.run_until("FR(1)", 20000)) << ::testing::PrintToString(e.transcript());
        const strings after(e.transcript().begin() + static_cast<long>(seen), e.transcript().end());
        EXPECT_TRUE(has(after, "RT(4:done)")) << ::testing::PrintToString(after);
        EXPECT_TRUE(has(after, "TQ(7:OBU-Net," + t(question(c)) + ",3," + t(msg(42)) + ")"))
            << ::testing::PrintToString(after);
    }
};

// Two editors open the same session: the second, while the first is
// served, is refused in words (error 13 naming the session) and gets the
// fallback menu, never the session's services; the first answers its
// question alone; once the first has ended its session, a new opening is
// served.
TEST_P(SessionLocks, ASecondEditorOnALiveSessionIsRefused) {
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto first = reconnect(*p);
    ASSERT_TRUE(has(first->transcript(), "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(first->transcript());
    EXPECT_TRUE(exists(mngr() + "/ZT_served_session.lock"));
    {
        auto second = reconnect(*p);
        const strings all = second->transcript();
        const std::string why = msg(13, {session});
        EXPECT_TRUE(has(all, "TR(" + t(why) + ")")) << ::testing::PrintToString(all);
        EXPECT_FALSE(has(all, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(all);
        EXPECT_FALSE(std::any_of(all.begin(), all.end(), [&](const std::string& c) {
            return c.find(group) != std::string::npos;
        })) << ::testing::PrintToString(all);
        // Its services entry is the refusal, out of use.
        EXPECT_TRUE(has(all, "AQ(7:Problem," + t(why) + ",1,,,2,1,,2)")) << ::testing::PrintToString(all);
        second->send("FC()");
        second->run_to_end(5000);
    }
    // The first is served as before, alone.
    ASSERT_NO_FATAL_FAILURE(expect_question_runs(*first, GetParam().c));
    first->send(GetParam().m == mode::MONO ? "FS(1)" : "FC()");
    first->run_to_end(5000);
    EXPECT_TRUE(within(10000, [&] { return !exists(mngr() + "/ZT_served_session.lock"); }));
    auto third = reconnect(*p);
    EXPECT_TRUE(has(third->transcript(), "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(third->transcript());
    third->send("FC()");
    third->run_to_end(5000);
}

// The process that finishes an answer without its editor (the connection's
// child, or the session server) is killed: its lock names it, and is
// taken back by the next opening, which gets the stored results closed as
// cut short (state 6, message 50), once; the question then runs again.
TEST_P(SessionLocks, AKilledDisconnectedAnswerIsTakenBack) {
    const a_case& k = GetParam();
    const std::string q = question(k.c);
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto first = reconnect(*p);
    first->send(ask(k.c));
    ASSERT_TRUE(first->run_until("TQ(7:OBU-Net," + t(q) + ",2," + t(msg(41, {q})) + ")", 20000));
    ASSERT_NO_FATAL_FAILURE(leave(*first));
    ASSERT_TRUE(within(20000, [&] {
        return exists(lock()) && read_file(information()).find('\t') != std::string::npos;
    })) << server_traces(inst);
    // The lock names its holder.
    const int holder = std::atoi(read_file(lock()).c_str());
    ASSERT_GT(holder, 1) << "lock: '" << read_file(lock()) << "'";
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_TRUE(within(10000, [&] { return has_ended(holder); }));
    // A session server killed so is this process's child (the reaper of
    // orphans): its end is taken here, not as an orderly one.
    if (k.m == mode::MULTI) {
        int status = 0;
        EXPECT_EQ(::waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(exists(lock()));
    write_file(gate(), "");

    // The next opening: the answer as ended, its end marked as cut short.
    auto e = reconnect(*p);
    const strings menu = e->transcript();
    EXPECT_FALSE(has(menu, warning(msg(64, {session, q})))) << ::testing::PrintToString(menu);
    EXPECT_TRUE(has(menu, warning(msg(65, {q, session})))) << ::testing::PrintToString(menu);
    EXPECT_FALSE(exists(lock()));
    const std::size_t seen = menu.size();
    e->send({"DT()", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"});
    ASSERT_TRUE(e->run_until("SQ(", 20000)) << ::testing::PrintToString(e->transcript());
    const strings replayed(e->transcript().begin() + static_cast<long>(seen), e->transcript().end());
    ASSERT_GE(replayed.size(), 4u);
    EXPECT_EQ(replayed.front(), "DR()") << ::testing::PrintToString(replayed);
    EXPECT_EQ(replayed[replayed.size() - 3], "TQ(7:OBU-Net," + t(q) + ",6," + t(msg(50)) + ")")
        << ::testing::PrintToString(replayed);
    EXPECT_EQ(replayed[replayed.size() - 2], "FR(1)");
    ASSERT_TRUE(e->run_until("QQ(", 20000));
    EXPECT_FALSE(exists(information()));
    // The session goes on: the question runs.
    ASSERT_NO_FATAL_FAILURE(expect_question_runs(*e, k.c));
    e->send("FC()");
    e->run_to_end(5000);
}

// A lock left with nobody holding it beside an empty information file (a
// disk that filled during the disconnection, then the process ended):
// taken back, given up, and the opening is a new start, not the waiting
// menu with empty names.
TEST_P(SessionLocks, ALeftLockWithEmptyInformationIsANewStart) {
    write_file(lock(), "");
    write_file(information(), "");
    write_file(messages(), "");
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto e = reconnect(*p);
    const strings menu = e->transcript();
    EXPECT_FALSE(has(menu, warning(msg(64, {"", ""})))) << ::testing::PrintToString(menu);
    EXPECT_TRUE(has(menu, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(menu);
    EXPECT_FALSE(exists(lock()));
    EXPECT_FALSE(exists(information()));
    ASSERT_NO_FATAL_FAILURE(expect_question_runs(*e, GetParam().c));
    e->send("FC()");
    e->run_to_end(5000);
}

// What may stand at a session lock's name in place of a lock, made there
// by a person or left by another account, and the words that say it.
struct not_a_lock {
    const char* name;
    void (*make)(const std::string& path, const std::string& elsewhere);
    const char* why;
};
const not_a_lock not_locks[] = {
    {"a link that points nowhere",
     [](const std::string& p, const std::string& elsewhere) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); },
     "is a link that points nowhere"},
    {"a directory", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
     "is a directory, not a file"},
    {"a link to a file",
     [](const std::string& p, const std::string& elsewhere) {
         write_file(elsewhere, "");
         ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0);
     },
     "is a symbolic link, not a file"},
    // What an account cannot open, even the administrator's.
    {"a named pipe", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "is a named pipe, not a file"},
};

// At the name of the served session's lock and of the disconnected
// answer's, each thing that is no lock: the session is not served, at
// once (no wait for a connection that does not exist); the editor reads
// error 76 naming the path and what stands there, and gets it as its one
// deactivated services entry, never "A session is already open" nor the
// waiting menu; the trace says the same; what stands there is left as it
// is.  Once it is removed, the session is served.
class SessionLockNames : public SessionLocks {};

TEST_P(SessionLockNames, WhatIsNoLockThereRefusesTheSessionInWordsNamingIt) {
    auto p = start();
    ASSERT_GT(p->port(), 0);
    const std::string elsewhere = inst.root() + "/elsewhere";
    for (const char* lock_name : {"ZT_served_session.lock", "ZT_ongoing_session.lock"}) {
        const std::string at = mngr() + "/" + lock_name;
        for (const not_a_lock& n : not_locks) {
            SCOPED_TRACE(std::string(lock_name) + ": " + n.name);
            ASSERT_NO_FATAL_FAILURE(n.make(at, elsewhere));
            // No wait for a connection that serves it: the opening alone
            // takes well under the 3 s an opening waits for another
            // connection to let the session go.
            std::chrono::steady_clock::duration opened{};
            auto e = reconnect(*p, &opened);
            EXPECT_LT(opened, std::chrono::milliseconds(2500));
            const strings all = e->transcript();
            const std::string why = msg(76, {at + ", which " + n.why + ","});
            EXPECT_TRUE(has(all, "TR(" + t(why) + ")")) << ::testing::PrintToString(all);
            EXPECT_TRUE(has(all, "AQ(7:Problem," + t(why) + ",1,,,2,1,,2)")) << ::testing::PrintToString(all);
            EXPECT_FALSE(has(all, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(all);
            for (const std::string& c : all) {
                EXPECT_EQ(c.find(msg(13, {session})), std::string::npos) << c;
                EXPECT_EQ(c.find("still answering"), std::string::npos) << c;
                EXPECT_EQ(c.find("still running"), std::string::npos) << c;
            }
            e->send("FC()");
            e->run_to_end(5000);
            const std::string traces = inst.all_traces() + server_traces(inst);
            EXPECT_NE(traces.find("GET_SESSION_INFORMATION : the lock " + at + ", which " + n.why +
                                  ": the session away is refused, and the lock left as it is"),
                      std::string::npos)
                << traces;
            EXPECT_EQ(traces.find("is served by another connection"), std::string::npos);
            EXPECT_TRUE(exists(at));
            if (std::string(n.name) == "a link that points nowhere") {
                EXPECT_FALSE(exists(elsewhere));
            }
            std::filesystem::remove_all(at);
            std::filesystem::remove_all(elsewhere);
        }
    }
    // Nothing stands there any more: served, its services menu there.
    auto e = reconnect(*p);
    EXPECT_TRUE(has(e->transcript(), "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(e->transcript());
    EXPECT_FALSE(exists(information()));
    e->send("FC()");
    e->run_to_end(5000);
}

// Planted at the disconnected answer's lock while an answer runs, then the
// editor leaves: no lock can stand for the answer, so nothing of it is
// kept (no information, no stored messages) and it goes on to its end
// without the editor, told by the mailbox only; its process ends in
// order, and what was planted is left for a person, the next opening
// naming it.
TEST_P(SessionLockNames, WhatIsNoLockAtTheDisconnectedAnswersLockKeepsNothingOfIt) {
    const std::string q = question(channel::PIPES);
    const std::string elsewhere = inst.root() + "/elsewhere";
    const std::string mailbox = inst.admin_home() + "/ZT_usr_log_msg";
    auto p = start();
    ASSERT_GT(p->port(), 0);
    for (const not_a_lock& n : {not_locks[0], not_locks[1]}) {
        SCOPED_TRACE(n.name);
        auto first = reconnect(*p);
        first->send(ask(channel::PIPES));
        ASSERT_TRUE(first->run_until("RT(7:started)", 20000));
        ASSERT_NO_FATAL_FAILURE(n.make(lock(), elsewhere));
        ASSERT_NO_FATAL_FAILURE(leave(*first));
        write_file(gate(), "");
        const std::string told = msg(66, {"OBU-Net-" + q, session});
        EXPECT_TRUE(within(20000, [&] { return read_file(mailbox).find(told) != std::string::npos; }))
            << read_file(mailbox) << server_traces(inst);
        ::unlink(mailbox.c_str());
        ::unlink(gate().c_str());
        first->run_to_end(5000);
        EXPECT_FALSE(exists(information()));
        EXPECT_FALSE(exists(messages()));
        const std::string traces = inst.all_traces() + server_traces(inst);
        EXPECT_NE(traces.find("SET_LOCK : Lock " + lock() + " is not a lock"), std::string::npos) << traces;
        EXPECT_NE(traces.find("CHECK_END_SESSION : the disconnected answer has no lock: nothing of this "
                              "answer is kept for the next connection"),
                  std::string::npos);
        EXPECT_EQ(traces.find("Fin sur exception"), std::string::npos) << traces;
        // The next opening names it; once removed, the session is served.
        auto e = reconnect(*p);
        EXPECT_TRUE(has(e->transcript(), "TR(" + t(msg(76, {lock() + ", which " + n.why + ","})) + ")"))
            << ::testing::PrintToString(e->transcript());
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(exists(lock()));
        std::filesystem::remove_all(lock());
    }
    auto e = reconnect(*p);
    EXPECT_TRUE(has(e->transcript(), "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(e->transcript());
    e->send("FC()");
    e->run_to_end(5000);
}

const a_case lock_cases[] = {
    {"MonoPipes", mode::MONO, channel::PIPES, moment::WHILE_IT_RUNS},
    {"MonoStdOut", mode::MONO, channel::STD_OUT, moment::WHILE_IT_RUNS},
    {"MultiPipes", mode::MULTI, channel::PIPES, moment::WHILE_IT_RUNS},
    {"MultiStdOut", mode::MULTI, channel::STD_OUT, moment::WHILE_IT_RUNS},
};

INSTANTIATE_TEST_SUITE_P(InBothModes, SessionLocks, ::testing::ValuesIn(lock_cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });

const a_case lock_name_cases[] = {
    {"Mono", mode::MONO, channel::PIPES, moment::WHILE_IT_RUNS},
    {"Multi", mode::MULTI, channel::PIPES, moment::WHILE_IT_RUNS},
};

INSTANTIATE_TEST_SUITE_P(InBothModes, SessionLockNames, ::testing::ValuesIn(lock_name_cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });


// Multi, a standard-output tool running: the connection's child (the
// router) is killed.  The session server takes it as the soft
// disconnection at once, while the tool still runs: its lock and its
// information are there, a reconnection gets the waiting menu (not a new
// start that would delete the stored messages), and the first one after
// the answer's end gets it whole, from its DR() to its FR(1).
class SessionLocksRouterKilled : public SessionLocks {
  protected:
    void SetUp() override {
        SessionLocks::SetUp();
        if (HasFatalFailure()) return;
        // The lock comes only once the gate opens: until then the tool runs.
        write_file(inst.root() + "/slow_script", "send RT(7:started)\nmany 50\nawait " + gate() +
                                                     "\nlock\nsend RT(4:done)\nsend END_TOOL(0)\n");
    }
    // The running tool, among this process's descendants.
    [[nodiscard]] static bool tool_runs() {
        for (const int d : descendants_of(::getpid())) {
            const std::string stat = read_file("/proc/" + std::to_string(d) + "/stat");
            if (stat.find("(scripted_tool)") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_P(SessionLocksRouterKilled, TheSessionServerTakesItAsTheSoftDisconnectionAtOnce) {
    const std::string q = question(channel::STD_OUT);
    auto p = start();
    ASSERT_GT(p->port(), 0);
    auto first = reconnect(*p);
    first->send(ask(channel::STD_OUT));
    ASSERT_TRUE(first->run_until("TQ(7:OBU-Net," + t(q) + ",2," + t(msg(41, {q})) + ")", 20000));
    ASSERT_TRUE(within(10000, [] { return tool_runs(); }));
    const std::vector<int> routers = children_of(p->pid(), "orvel_proxy");
    ASSERT_EQ(routers.size(), 1u);
    ASSERT_EQ(::kill(routers[0], SIGKILL), 0);
    // At once, the tool still running.
    ASSERT_TRUE(within(5000, [&] {
        return exists(lock()) && read_file(information()).find('\t') != std::string::npos;
    })) << server_traces(inst);
    EXPECT_TRUE(tool_runs());
    {
        auto e = reconnect(*p);
        EXPECT_TRUE(has(e->transcript(), "AQ(7:Problem," + t(msg(70, {q})) + ",1,,,2,1,,2)"))
            << ::testing::PrintToString(e->transcript());
        e->send("FC()");
        e->run_to_end(5000);
    }
    write_file(gate(), "");
    ASSERT_TRUE(within(20000, [&] { return !exists(lock()); })) << server_traces(inst);
    strings stored;
    std::string text;
    read_stored(stored, text);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front(), "DR()") << text;
    EXPECT_TRUE(has(stored, "RT(7:started)")) << text;
    EXPECT_TRUE(has(stored, "RT(2:49)")) << text;
    EXPECT_TRUE(has(stored, "RT(4:done)")) << text;
    EXPECT_EQ(stored.back(), "FR(1)") << text;
    expect_replayed(*p, q, text);
}

const a_case router_cases[] = {
    {"Multi", mode::MULTI, channel::STD_OUT, moment::WHILE_IT_RUNS},
};

INSTANTIATE_TEST_SUITE_P(WhileAStandardOutputToolRuns, SessionLocksRouterKilled, ::testing::ValuesIn(router_cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });

// A disk too full for the answer's stored messages (the front end and what
// it starts may write no file beyond 32 KB, writes past it failing as on a
// full disk): the editor there is told "The disk is full" once and gets
// the whole answer; an answer that goes on without its editor keeps no
// part of its results, and the reconnection after its end is told so by
// the answer's end (state 6, message 366).  The question then runs again.
class SessionLocksFullDisk : public SessionLocks {
  protected:
    void SetUp() override {
        SessionLocks::SetUp();
        if (HasFatalFailure()) return;
        write_file(inst.root() + "/slow_script", "send RT(7:started)\nawait " + gate() + "\nmany " +
                                                     std::to_string(many) + "\nsend RT(4:done)\nsend END_TOOL(0)\n");
    }
    // The proxy, and every process it starts, with the limit; the file-size
    // signal ignored, so that a write past it fails instead.
    [[nodiscard]] std::unique_ptr<proxy> start_limited() const {
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = 32 * 1024;
        const auto signal_before = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        auto p = start();
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal_before);
        return p;
    }
    // An editor asks the question on pipes and leaves while the tool runs;
    // the answer goes on without it, under its lock.
    void ask_and_leave(const proxy& p) const {
        auto first = reconnect(p);
        first->send(ask(channel::PIPES));
        ASSERT_TRUE(first->run_until("RT(7:started)", 20000));
        ASSERT_NO_FATAL_FAILURE(leave(*first));
        ASSERT_TRUE(within(20000, [&] { return exists(lock()); }));
    }
    // The reconnection after the end of an answer whose results could not
    // be kept: warning 65, and the choice of its entry gives its end as
    // the disk full (state 6, message 366); the question then runs again.
    void expect_told_the_disk_is_full(const proxy& p) const {
        const std::string q = question(channel::PIPES);
        auto e = reconnect(p);
        const strings menu = e->transcript();
        EXPECT_TRUE(has(menu, warning(msg(65, {q, session})))) << ::testing::PrintToString(menu);
        const std::size_t seen = menu.size();
        e->send({"DT()", "PQ(7:OBU-Net," + t(q) + ",0)", "FT()"});
        ASSERT_TRUE(e->run_until("SQ(", 20000)) << ::testing::PrintToString(e->transcript());
        const strings after(e->transcript().begin() + static_cast<long>(seen), e->transcript().end());
        const strings expected{"DR()", "RQ(7:OBU-Net," + t(q) + ",1)",
                               "TQ(7:OBU-Net," + t(q) + ",6," + t(msg(366)) + ")", "FR(1)"};
        EXPECT_EQ(strings(after.begin(), after.end() - 1), expected) << ::testing::PrintToString(after);
        ASSERT_TRUE(e->run_until("QQ(", 20000)) << ::testing::PrintToString(e->transcript());
        EXPECT_FALSE(exists(information()));
        ASSERT_NO_FATAL_FAILURE(expect_question_runs(*e, channel::PIPES));
        e->send("FC()");
        e->run_to_end(5000);
    }
    // More results than 32 KB of stored messages.
    static constexpr int many = 6000;
    [[nodiscard]] static std::string last_result() {
        const std::string n = std::to_string(many - 1);
        return "RT(" + std::to_string(n.size()) + ":" + n + ")";
    }
};

TEST_P(SessionLocksFullDisk, TheEditorIsToldAndTheAnswerGoesOn) {
    const std::string q = question(channel::PIPES);
    auto p = start_limited();
    ASSERT_GT(p->port(), 0);
    auto e = reconnect(*p);
    write_file(gate(), "");
    e->send(ask(channel::PIPES));
    ASSERT_TRUE(e->run_until("FR(1)", 30000)) << ::testing::PrintToString(e->transcript());
    const strings all = e->transcript();
    EXPECT_EQ(std::count(all.begin(), all.end(), warning(msg(366))), 1) << all.size();
    EXPECT_TRUE(has(all, last_result()));
    EXPECT_TRUE(has(all, "TQ(7:OBU-Net," + t(q) + ",3," + t(msg(42)) + ")"));
    EXPECT_FALSE(exists(messages()));
    ASSERT_NO_FATAL_FAILURE(expect_question_runs(*e, channel::PIPES));
    e->send("FC()");
    e->run_to_end(5000);
}

TEST_P(SessionLocksFullDisk, AnAnswerWithoutItsEditorSaysItsResultsWereNotKept) {
    auto p = start_limited();
    ASSERT_GT(p->port(), 0);
    ASSERT_NO_FATAL_FAILURE(ask_and_leave(*p));
    write_file(gate(), "");
    ASSERT_TRUE(within(30000, [&] { return !exists(lock()); })) << server_traces(inst);
    EXPECT_FALSE(exists(messages()));
    EXPECT_TRUE(exists(information()));
    expect_told_the_disk_is_full(*p);
}

// The disk still full when the answer that went on without its editor
// ends: from the editor's leaving on, the process that finishes it may
// write no file past 16 bytes (its limit lowered: the session's variables
// and service tags, the menus' states, the accounting line, the mailbox
// cannot be written; the tool's end, parsed through a file of 12 bytes,
// still can).  The answer ends all the same, its lock let go, its
// information kept, its process ending in order, the session's files as
// they were; the reconnection reads "The disk is full" (state 6, message
// 366), never an unexpected end; the question then runs again.
TEST_P(SessionLocksFullDisk, AnAnswerThatEndsWhileTheDiskIsStillFullSaysSo) {
    auto p = start_limited();
    ASSERT_GT(p->port(), 0);
    ASSERT_NO_FATAL_FAILURE(ask_and_leave(*p));
    ASSERT_TRUE(within(20000, [&] { return read_file(information()).find('\t') != std::string::npos; }))
        << server_traces(inst);
    // The lock names the process that finishes the answer.
    const int holder = std::atoi(read_file(lock()).c_str());
    ASSERT_GT(holder, 1) << "lock: '" << read_file(lock()) << "'";
    rlimit before{};
    ASSERT_EQ(::prlimit(holder, RLIMIT_FSIZE, nullptr, &before), 0);
    const rlimit full{16, before.rlim_max};  // the disk all but full
    ASSERT_EQ(::prlimit(holder, RLIMIT_FSIZE, &full, nullptr), 0);
    const std::string tags = mngr() + "/services_tag.usr";
    const bool tags_there = exists(tags);
    const std::string tags_before = read_file(tags);
    write_file(gate(), "");
    ASSERT_TRUE(within(30000, [&] { return has_ended(holder) || !exists(lock()); })) << server_traces(inst);
    EXPECT_FALSE(exists(lock())) << "the answer's process ended holding its lock";
    ASSERT_TRUE(within(10000, [&] { return has_ended(holder); }));
    if (GetParam().m == mode::MULTI) {
        int status = 0;
        EXPECT_EQ(::waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_FALSE(exists(messages()));
    ASSERT_TRUE(exists(information()));
    EXPECT_EQ(exists(tags), tags_there);
    EXPECT_EQ(read_file(tags), tags_before);
    expect_told_the_disk_is_full(*p);
}

const a_case full_disk_cases[] = {
    {"Mono", mode::MONO, channel::PIPES, moment::WHILE_IT_RUNS},
    {"Multi", mode::MULTI, channel::PIPES, moment::WHILE_IT_RUNS},
};

INSTANTIATE_TEST_SUITE_P(InBothModes, SessionLocksFullDisk, ::testing::ValuesIn(full_disk_cases),
                         [](const ::testing::TestParamInfo<a_case>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace soft_disconnection_test
