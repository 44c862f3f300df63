// orvel_proxy in multi-session mode as a user starts it ("-multi", a demo
// installation, a free port), with the real tarnhold, or with the fake
// session server of the environment tests installed as "tarnhold", driven
// by scripted editors over loopback.
//
// The test process is made the reaper of orphans, so that each tarnhold
// (started in the background through the shell) ends as its child: its
// exit status is then read like any child's.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace multi_session_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// The session servers this process has reaped since its last call: their
// exit statuses, by process id.
class servers {
  public:
    servers() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // Waits (bounded) until n session servers have ended; answers how many
    // ended, each with status 0 or not.
    std::pair<int, int> ended(int n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (count_ < n && std::chrono::steady_clock::now() < until) {
            reap();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {count_, failed_};
    }

    // The session servers that are this process's children now, running
    // or ended and not yet reaped.
    [[nodiscard]] static std::vector<pid_t> children() {
        std::vector<pid_t> found;
        for (const int child : children_of(::getpid(), "tarnhold")) found.push_back(child);
        return found;
    }

  private:
    // Every child named "tarnhold" that has ended.
    void reap() {
        for (const pid_t child : children()) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) <= 0) continue;
            ++count_;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_;
        }
    }
    int count_ = 0;
    int failed_ = 0;
};

// The router's pipes left in the temporary-data directory.
int pipes_left(const demo_installation& inst) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
    int n = 0;
    for (const std::string& name : names) n += name.rfind("tube_comm", 0) == 0 ? 1 : 0;
    return n;
}

// The proxy in multi-session mode; the session servers' endings traced,
// no pause after a launch.
std::map<std::string, std::string> multi_settings() {
    return {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}};
}
const strings multi_words{"-framwrk_on_fifo", "-multi", "-host_name", "localhost"};

// An editor logged in as the administrator.
std::unique_ptr<editor> logged_in(const proxy& p) {
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    if (!e->run_until("OC(")) ADD_FAILURE() << "no OC";
    return e;
}

// Opens a session and reads its menus (to QQ(3)); answers the commands
// received for it.
strings open_session(editor& e, const std::string& name) {
    const std::size_t from = e.transcript().size();
    e.send(opening(name));
    if (!e.run_until("QQ(")) ADD_FAILURE() << "no menus for " << name;
    return strings(e.transcript().begin() + static_cast<long>(from), e.transcript().end());
}

// The "Show the bounds" question of the demo's menu on the session's model
// (one place, whose bound dravis reads from what the verifier wrote);
// answers the masked commands of the answer, to FR.
strings ask_show_the_bounds(editor& e, const std::string& session) {
    e.on("DF(-2,1,3)", {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
    const std::size_t from = e.transcript().size();
    e.send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)",
            "PQ(7:OBU-Net,15:Show the bounds,0)", "FT()"});
    if (!e.run_until("FR(", 20000)) ADD_FAILURE() << "no FR for " << session;
    const strings all = e.masked();
    strings answer(all.begin() + static_cast<long>(from), all.end());
    for (std::string& c : answer)
        if (c.rfind("MO(3,", 0) == 0) c = "MO(3,*)";
    return answer;
}

// What a "Show the bounds" answer is, the model fetched (and then
// verified) or not.
strings bounds_answer(bool fetched) {
    const std::string service = "TQ(7:OBU-Net,15:Show the bounds,";
    strings a;
    if (fetched) a = {service + "2," + t(msg(32)) + ")", "DF(-2,1,3)"};
    a.insert(a.end(), {"DR()", "RQ(7:OBU-Net,15:Show the bounds,1)"});
    if (fetched)
        a.insert(a.end(), {service + "2," + t(msg(33, {"OBU-Net"})) + ")", "MO(3,*)",
                           "DE(15:from obu_check:,1)",
                           "RT(31:The net is correct: 1 place(s).)", "FE()", "MO(4,*)",
                           "MO(4,*)"});
    a.insert(a.end(), {service + "2," + t(msg(41, {"Show the bounds"})) + ")", "MO(3,*)",
                       "DE()", "RT(6:p1 : 0)", "FE()", service + "2,)", "MO(4,*)", "MO(4,*)", service + "3," + t(msg(42)) + ")",
                       "TQ(7:OBU-Net,20:Bounds of the places,3," + t(msg(44)) + ")", "FR(1)"});
    return a;
}
// The first commands of an answer whose model is fetched anew: the
// session's directory was deleted with the former model.
strings fetched_anew() {
    return {"TQ(7:OBU-Net,15:Show the bounds,2," + t(msg(32)) + ")", "DF(-2,1,3)"};
}
strings first_two(const strings& answer) {
    return strings(answer.begin(), answer.begin() + std::min<long>(2, static_cast<long>(answer.size())));
}

std::string next(editor& e) {
    std::string c;
    return e.next(c, 20000) ? c : std::string("<nothing>");
}

class MultiSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    demo_installation inst;
    servers reaped;
};

// One session as in mono-session mode: OS(sess1) from the router once its
// server is active (no ACK_SESS), the tables, the menus sent from the
// server's command files (the command cache kept, the state files
// deleted), a dravis question answered with the same commands; then a
// second session beside it: SS and RS come back, MS(-2, ...) and
// QQ(-2, ...) reach the suspended one (its QQ(2) once it is back, and a
// fresh fetch at its next question), FS(1) and FS(2) end them, each server
// exits 0, no pipe is left, no INTERNAL_ERROR line in their traces.
TEST_F(MultiSession, TwoSessionsSwitchedAndEnded) {
    proxy p(inst, multi_settings(), multi_words);
    ASSERT_GT(p.port(), 0);
    auto e = logged_in(p);
    const strings first = open_session(*e, "sess1");
    const strings admin{"DQ()", "CQ(14:Administration,3,3)", "FQ()", "VQ(14:Administration)"};
    strings expected{"OS(5:sess1)", "TD()", "FA()", "TL()",
                     "VI(20:Zentoria environment,30:Zentoria modelling environment,3,2)", "FL()",
                     "MO(1," + t(msg(320, {"Administration", "Linux"})) + ")"};
    expected.insert(expected.end(), admin.begin(), admin.end());
    expected.push_back("MO(1," + t(msg(320, {"OBU-Net", "Linux"})) + ")");
    ASSERT_GT(first.size(), expected.size());
    EXPECT_EQ(strings(first.begin(), first.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(first.back(), "QQ(3)");
    EXPECT_EQ(e->starting_with("ACK_SESS").size(), 0u);
    // The session's two pipes: named pipes of the server's user only, in
    // the private temporary-data directory.
    {
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
        int pipes = 0;
        for (const std::string& n : names) {
            if (n.rfind("tube_comm", 0) != 0) continue;
            struct stat st {};
            ASSERT_EQ(::lstat((inst.tmp() + "/" + n).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << n;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
            ++pipes;
        }
        EXPECT_EQ(pipes, 2);
        struct stat st {};
        ASSERT_EQ(::stat(inst.tmp().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    const std::string caches = inst.admin_home() + "/GUS_ZENTORIA/Zentoria/PC_LINUX";
    EXPECT_TRUE(exists(caches + "/OBU-Net_DOLV_cache"));
    EXPECT_TRUE(exists(caches + "/Admin_DOLV_cache"));
    EXPECT_EQ(ask_show_the_bounds(*e, "sess1"), bounds_answer(true));

    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    const strings second = open_session(*e, "sess2");
    EXPECT_EQ(second.front(), "OS(5:sess2)");
    for (const std::string& c : second) EXPECT_NE(c.rfind("MO(1,", 0), 0u) << c;  // cached now
    EXPECT_EQ(ask_show_the_bounds(*e, "sess2"), bounds_answer(true));
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    e->send("RS(5:sess1)");
    EXPECT_EQ(next(*e), "RS(5:sess1)");
    e->send("MS(-2,5:sess2,20100308)");
    e->send("QQ(-2,5:sess2)");
    EXPECT_EQ(ask_show_the_bounds(*e, "sess1"), bounds_answer(false));
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    e->send("RS(5:sess2)");
    EXPECT_EQ(next(*e), "RS(5:sess2)");
    EXPECT_TRUE(e->run_until("QQ(2)"));
    EXPECT_EQ(first_two(ask_show_the_bounds(*e, "sess2")), fetched_anew());

    // FS(1) ends sess2, FS(2) the idle sess1: FS() for each, each server
    // ends, its pipes gone.
    e->send("FS(1)");
    EXPECT_EQ(next(*e), "FS()");
    EXPECT_EQ(reaped.ended(1), std::make_pair(1, 0));
    EXPECT_EQ(pipes_left(inst), 2);
    e->send("RS(5:sess1)");
    EXPECT_EQ(next(*e), "RS(5:sess1)");
    e->send("FS(2)");
    EXPECT_EQ(next(*e), "FS()");
    EXPECT_EQ(reaped.ended(2), std::make_pair(2, 0));
    EXPECT_EQ(pipes_left(inst), 0);
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    // sess2's end (FS(1)) is traced, sess1's (FS(2)) is quiet: no other
    // line, no failure, in either server's trace.
    const std::string traces = server_traces(inst);
    EXPECT_EQ(traces, "Fin de connexion a l'initiative de l'aiguilleur\n");
    EXPECT_EQ(p.stop(), SIGTERM);
}

// Five suspended sessions and an active one: MS(-2, ...) and QQ(-2, ...)
// reach a suspended one while the active one stays active.  At six the
// editor switches (SS, then RS) to the session it names and back, each
// answering its own question; a plain sixth suspension, followed by the
// OS of a seventh session, gets warning and log line 5 and ends nothing:
// the sixth session answers again, and the editor's end ends all six
// servers.
TEST_F(MultiSession, FiveSuspendedAndASixthSuspension) {
    proxy p(inst, multi_settings(), multi_words);
    auto e = logged_in(p);
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "s" + std::to_string(i);
        EXPECT_EQ(open_session(*e, name).front(), "OS(2:" + name + ")");
        if (i == 6) break;
        e->send("SS()");
        EXPECT_EQ(next(*e), "SS()");
    }
    e->send("MS(-2,2:s3,20100309)");
    e->send("QQ(-2,2:s3)");
    EXPECT_EQ(ask_show_the_bounds(*e, "s6"), bounds_answer(true));
    // The switch at six: s3 back, its answer to QQ() and a fresh fetch
    // into its own directory; then s6 again, its model kept.
    const std::string s3_model = inst.admin_home() + "/OBU-Net/s3/ZT_MNGR/.model";
    EXPECT_FALSE(exists(s3_model));
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    e->send("RS(2:s3)");
    EXPECT_EQ(next(*e), "RS(2:s3)");
    EXPECT_TRUE(e->run_until("QQ(2)"));
    EXPECT_EQ(ask_show_the_bounds(*e, "s3"), bounds_answer(true));
    EXPECT_TRUE(exists(s3_model));
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    e->send("RS(2:s6)");
    EXPECT_EQ(next(*e), "RS(2:s6)");
    EXPECT_EQ(ask_show_the_bounds(*e, "s6"), bounds_answer(false));
    // A seventh session: refused, nothing started, s6 answers again.
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    e->send(opening("s7"));
    EXPECT_EQ(next(*e), warning(msg(5)));
    EXPECT_EQ(next(*e), "MO(1," + t(msg(5)) + ")");
    EXPECT_EQ(ask_show_the_bounds(*e, "s6"), bounds_answer(false));
    EXPECT_FALSE(exists(inst.admin_home() + "/OBU-Net/s7"));
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(e->starting_with("KO(").size(), 0u);
    EXPECT_EQ(e->starting_with(warning(msg(57))).size(), 0u);
    EXPECT_EQ(reaped.ended(6), std::make_pair(6, 0));
    EXPECT_EQ(pipes_left(inst), 0);
    EXPECT_EQ(p.stop(), SIGTERM);
}

// A malformed question ends its server (the parser's warning), which the
// router reports (KO(1, message 10, 2), warning 57, the empty frame); the
// suspended server ends too.  An OS during a session starts nothing and
// ends the connection the same way; FC() with a suspended session tells it.
TEST_F(MultiSession, EndsOfTheConnection) {
    proxy p(inst, multi_settings(), multi_words);
    {
        auto e = logged_in(p);
        open_session(*e, "a1");
        e->send("SS()");
        EXPECT_EQ(next(*e), "SS()");
        open_session(*e, "a2");
        const std::size_t from = e->transcript().size();
        e->send(strings{"DT()", "FT()"});  // no entry asked for: it does not parse
        ASSERT_TRUE(e->run_until("KO(", 20000));
        EXPECT_EQ(e->transcript()[from].rfind("MO(2,", 0), 0u);
        EXPECT_NE(e->transcript()[from].find("Internal problem with the DOLV command FT()"), std::string::npos);
        EXPECT_EQ(e->transcript().back(), "KO(1," + t(msg(10)) + ",2)");
        EXPECT_EQ(next(*e), warning(msg(57)));
        EXPECT_EQ(next(*e), empty_frame);
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(reaped.ended(2), std::make_pair(2, 0));
    }
    {
        auto e = logged_in(p);
        open_session(*e, "b1");
        e->send(opening("b2"));
        EXPECT_EQ(next(*e), warning(msg(57)));
        EXPECT_EQ(next(*e), empty_frame);
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(reaped.ended(3), std::make_pair(3, 0));
        EXPECT_FALSE(exists(inst.admin_home() + "/OBU-Net/b2"));
    }
    {
        auto e = logged_in(p);
        open_session(*e, "c1");
        e->send("SS()");
        EXPECT_EQ(next(*e), "SS()");
        open_session(*e, "c2");
        e->send("SS()");
        EXPECT_EQ(next(*e), "SS()");
        e->send("FC()");
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended());
        EXPECT_EQ(reaped.ended(5), std::make_pair(5, 0));
    }
    EXPECT_EQ(pipes_left(inst), 0);
    EXPECT_EQ(p.stop(), SIGTERM);
}

// A suspended server that is behind when the connection ends: held
// stopped, it reads the router's MS(...), QQ() and FC() only once the
// router has closed its pipes, so that its answer to QQ() finds the pipe
// back closed (it takes its error ending).  It still ends, with status 0,
// and no pipe is left.
TEST_F(MultiSession, ASuspendedServerBehindAtTheEnd) {
    proxy p(inst, multi_settings(), multi_words);
    auto e = logged_in(p);
    open_session(*e, "d1");
    e->send("SS()");
    EXPECT_EQ(next(*e), "SS()");
    const std::vector<pid_t> first = servers::children();
    ASSERT_EQ(first.size(), 1u);
    open_session(*e, "d2");
    os_test_support::held_stopped d1(first.front());
    ASSERT_TRUE(d1.stopped());
    e->send("MS(-2,2:d1,20100309)");
    e->send("QQ(-2,2:d1)");
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(pipes_left(inst), 0);
    d1.release();
    EXPECT_EQ(reaped.ended(2), std::make_pair(2, 0));
    EXPECT_EQ(p.stop(), SIGTERM);
}

// Two editors opening sessions at once: each session server reads a whole
// basic-info file (the router rewrites it for every launch) and serves its
// session.
TEST_F(MultiSession, TwoEditorsOpeningSessionsAtOnce) {
    proxy p(inst, multi_settings(), multi_words);
    auto a = logged_in(p);
    auto b = logged_in(p);
    for (int round = 0; round < 3; ++round) {
        const std::string n = std::to_string(round);
        a->send(opening("x" + n));
        b->send(opening("y" + n));
        EXPECT_TRUE(a->run_until("QQ(3)")) << round;
        EXPECT_TRUE(b->run_until("QQ(3)")) << round;
        a->send("SS()");
        b->send("SS()");
        EXPECT_EQ(next(*a), "SS()");
        EXPECT_EQ(next(*b), "SS()");
    }
    a->send("FC()");
    b->send("FC()");
    a->run_to_end(5000);
    b->run_to_end(5000);
    EXPECT_EQ(reaped.ended(6), std::make_pair(6, 0));
    EXPECT_EQ(a->starting_with("KO(").size() + b->starting_with("KO(").size(), 0u);
    EXPECT_EQ(p.stop(), SIGTERM);
}

// A session name too long for the session's files: its server shows why
// (message 76, the name cut, and that the name is refused) and serves the
// session with the fallback menu, whose entry says it again, up to the
// editor's end, as the mono-session front end does.
TEST_F(MultiSession, ASessionNameTooLongIsRefusedWithItsReason) {
    proxy p(inst, multi_settings(), multi_words);
    auto e = logged_in(p);
    const strings got = open_session(*e, std::string(300, 's'));
    const std::string reason =
        msg(76, {std::string(40, 's') + "...", "the session name is refused: it is too long for the session's files"});
    // Said once as the error, and again as the fallback menu's entry.
    for (const char* command : {"TR(", "AQ("})
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [&](const std::string& c) {
                                    return c.rfind(command, 0) == 0 && c.find(reason) != std::string::npos;
                                }),
                  1)
            << command << ": " << ::testing::PrintToString(got);
    EXPECT_EQ(got.back(), "QQ(3)");
    e->send("FC()");
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(e->starting_with("KO(").size(), 0u);
    EXPECT_EQ(reaped.ended(1), std::make_pair(1, 0));
    EXPECT_EQ(p.stop(), SIGTERM);
}

// The scripted editor's command line against the multi-session front end:
// two sessions, the first suspended for the second and restarted, the
// entry asked in it; and six, the most a connection holds, the sixth
// suspended to restart the first.
TEST_F(MultiSession, TheScriptedEditorWithSeveralSessions) {
    proxy p(inst, multi_settings(), multi_words);
    ASSERT_GT(p.port(), 0);
    write_file(inst.root() + "/model", "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nFB()\n");
    const std::string out = inst.root() + "/cli_output";
    struct run {
        std::string sessions;
        strings parts;
        std::string first;
    };
    int servers = 0;
    for (const run& r : std::vector<run>{
             {"one,two", {"\nOS(3:one)\n", "\nSS()\nOS(3:two)\n", "\nSS()\nRS(3:one)\n"}, "one"},
             {"q1,q2,q3,q4,q5,q6", {"\nSS()\nOS(2:q6)\n", "\nSS()\nRS(2:q1)\n"}, "q1"}}) {
        const strings words{ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user",
                            "Administrator", "-session", r.sessions, "-entry",
                            "Bounds of the places/Show the bounds", "-model", inst.root() + "/model"};
        EXPECT_EQ(run_program(inst.root(), words, {{"ZT_EDITOR_PASSWORD", admin_password}}, out), 0)
            << r.sessions;
        const std::string transcript = read_file(out);
        strings parts = r.parts;
        parts.insert(parts.end(), {"\nTQ(7:OBU-Net,15:Show the bounds,3,4:Done)\n", "\nFR(1)\n"});
        for (const std::string& part : parts)
            EXPECT_NE(transcript.find(part), std::string::npos) << part << transcript;
        EXPECT_EQ(transcript.find(t(msg(5))), std::string::npos) << transcript;
        EXPECT_TRUE(exists(inst.admin_home() + "/OBU-Net/" + r.first + "/ZT_MNGR/.model"));
        servers += static_cast<int>(std::count(r.sessions.begin(), r.sessions.end(), ',')) + 1;
        EXPECT_EQ(reaped.ended(servers), std::make_pair(servers, 0));
    }
}

// tarnhold started by hand with "-version" or "-kit_name" answers and ends
// with status 0, before anything else.
TEST_F(MultiSession, TarnholdAnswersVersionAndKitName) {
    const std::string tarnhold = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold";
    for (const char* word : {"-version", "-kit_name"}) {
        const std::string out = inst.root() + "/tarnhold.out";
        EXPECT_EQ(run_program(inst.root(), {tarnhold, word}, {}, out), 0) << word;
        EXPECT_FALSE(read_file(out).empty()) << word;
        EXPECT_EQ(read_file(out).find("Activated"), std::string::npos) << word;
    }
}

// The fake session server installed as "tarnhold": a server's FATAL_PB
// reaches the editor as warning and log line of its text, then warning 57
// and the empty frame once; a command file outside the user's directories
// is refused (warning 338) and kept, and the session goes on.
TEST_F(MultiSession, WithTheFakeSessionServer) {
    const std::string programs = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/tarnhold";
    ASSERT_EQ(::unlink(programs.c_str()), 0);
    ASSERT_EQ(::symlink(ZT_FAKE_SESSION_SERVER_PATH, programs.c_str()), 0);
    const std::string outside = inst.root() + "/outside_commands";
    write_file(outside, "XX()\n");
    proxy p(inst, multi_settings(), multi_words);
    auto e = logged_in(p);
    e->send(opening("f1"));
    EXPECT_EQ(next(*e), "OS(2:f1)");
    e->send("ECHO SEND_DOLV_FILE(" + t(outside) + ",1)");
    EXPECT_EQ(next(*e), warning(msg(338)));
    e->send("YY()");
    EXPECT_EQ(next(*e), "YY()");
    e->send("ECHO FATAL_PB(7:it fell)");
    EXPECT_EQ(next(*e), "MO(2,7:it fell)");
    EXPECT_EQ(next(*e), "MO(1,7:it fell)");
    EXPECT_EQ(next(*e), warning(msg(57)));
    EXPECT_EQ(next(*e), empty_frame);
    e->run_to_end(5000);
    EXPECT_TRUE(e->ended());
    EXPECT_EQ(e->transcript().size(), 9u);
    EXPECT_TRUE(exists(outside));
    EXPECT_EQ(p.stop(), SIGTERM);
}

}  // namespace

}  // namespace multi_session_test
