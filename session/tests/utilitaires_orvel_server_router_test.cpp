// The multi-session router: it runs in a child as the front end's child in
// multi-session mode, its editor socket a loopback connection to the
// scripted editor of the test, and starts the fake session server of the
// environment tests installed as "tarnhold" (it answers OS with ACK_SESS,
// ends on FC(), sends "ECHO <text>" as the text alone and every other frame
// back; it logs each frame to "fake_session.log" of the installation's
// root, its command line to "fake_session.args" and its process id to
// "fake_session.pids").
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/dolv_parser.hpp"
#include "session/tests/session_test_support.hpp"
#include "session/utilitaires_orvel_server.hpp"
#include "session/utilitaires_orvel_server_router.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_orvel_server_router_test {

namespace {

namespace ie = interface_environnement;
namespace uos = utilitaires_orvel_server;
using namespace session_test_support;
using environment_test_support::contains;
using environment_test_support::count_of;
using environment_test_support::trace_of;
using scripted_editor::editor;
using scripted_editor::empty_frame;
using scripted_editor::engine_on_loopback;
using os_test_support::held_stopped;

// The catalogue's texts of the installation ("[N]").
const std::string m5 = t("[5]");
const std::string m57 = t("[57]");

class Router : public ::testing::Test {
  protected:
    Router() {
        [[maybe_unused]] const int r = ::symlink(
            ZT_FAKE_SESSION_SERVER_PATH, inst.file("PROGRAMS/PC_LINUX/tarnhold").c_str());
    }

    // In the engine's child: the front end's child in multi-session mode,
    // after the handshake (alice connected), the router's traces on.
    static void start_router(const installation& inst) {
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(
            inst.admin() + "/frmwrk_msg.ENGLISH");
        interface_os::set_pauses_for_tests(0, 0);
        interface_os::set_shell_pause_for_tests(0);
        uos::set_orvel_proxy_mode(uos::proxy_mode::MULTI_SESSION);
        gestion_utilisateurs::users u;
        u.user_id = zt_strings::to_vstring("alice");
        u.user_home_dir = zt_strings::to_vstring(inst.home());
        contexte_global::set_connected_user(u);
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER);
    }

    // The frames the fake servers logged.
    [[nodiscard]] std::string served() const { return read_file(inst.file("fake_session.log")); }
    // How many fake servers were started.
    [[nodiscard]] int started() const {
        return count_of(read_file(inst.file("fake_session.args")), "-fifo_in_out");
    }
    // The process id of the n-th fake server started (from 1), -1 if none.
    [[nodiscard]] pid_t server_pid(int n) const {
        const std::string pids = read_file(inst.file("fake_session.pids"));
        std::size_t from = 0;
        for (int i = 1; i < n && from != std::string::npos; ++i) {
            from = pids.find('\n', from);
            if (from != std::string::npos) ++from;
        }
        if (from == std::string::npos || from >= pids.size()) return -1;
        return static_cast<pid_t>(std::atoi(pids.c_str() + from));
    }
    // The router's pipes left in the temporary-data directory.
    [[nodiscard]] int pipes_left() const {
        const std::string ls = "ls '" + inst.tmp() + "' | grep -c tube_comm > '" +
                               inst.file("pipes.count") + "'";
        [[maybe_unused]] const int r = std::system(ls.c_str());
        return std::stoi("0" + read_file(inst.file("pipes.count")));
    }

    // Waits (bounded, 20 s: the machine may be loaded) until the fake
    // servers have logged the text n times.
    bool served_times(const std::string& text, int n) const {
        for (int i = 0; i < 2000; ++i) {
            if (count_of(served(), text) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The next command the editor receives.
    static std::string next(editor& ed) {
        std::string c;
        return ed.next(c, 10000) ? c : std::string("<nothing>");
    }

    session_installation inst;
};

// Two sessions: each OS starts a server and is answered OS(name) once the
// server is active (its ACK_SESS never reaches the editor); ordinary text
// goes both ways unchanged; SS and RS come back unchanged; MS(-2, ...) and
// QQ(-2, ...) reach the suspended session (its answers wait until it is
// active again) while the other stays active; FS(1) gives the server FC()
// and FS(2) the FS itself, the editor FS() and the pipes are released;
// FC() with no session ends the router with END_OF_CONNECTION.
TEST_F(Router, SessionsAreStartedSwitchedAndEnded) {
    engine_on_loopback engine(inst, [&] {
        start_router(inst);
        EXPECT_THROW((void)uos::manage_multi_session_connexion(true), uos::END_OF_CONNECTION);
        ie::term_environnement(false);
    });
    editor ed(engine.take_editor());
    ed.send("OS(5:sess1,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "OS(5:sess1)");
    ed.send("XX(3:abc)");
    EXPECT_EQ(next(ed), "XX(3:abc)");
    ed.send("SS()");
    EXPECT_EQ(next(ed), "SS()");
    ed.send("OS(5:sess2,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "OS(5:sess2)");
    ed.send("MS(-2,5:sess1,20100307)");
    ed.send("QQ(-2,5:sess1)");
    ed.send("YY()");
    EXPECT_EQ(next(ed), "YY()");  // sess2 stays active
    ed.send("SS()");
    EXPECT_EQ(next(ed), "SS()");
    ed.send("RS(5:sess1)");
    EXPECT_EQ(next(ed), "RS(5:sess1)");
    EXPECT_EQ(next(ed), "MS( 20100307)");  // sess1's answers, held meanwhile
    EXPECT_EQ(next(ed), "QQ()");
    ed.send("FS(1)");
    EXPECT_EQ(next(ed), "FS()");
    EXPECT_TRUE(served_times("FC()", 1));
    ed.send("RS(5:sess2)");
    EXPECT_EQ(next(ed), "RS(5:sess2)");
    ed.send("FS(2)");
    EXPECT_EQ(next(ed), "FS()");
    EXPECT_TRUE(served_times("FS(2)", 1));
    ed.send("FC()");
    ed.run_to_end(5000);
    EXPECT_TRUE(ed.ended());
    ASSERT_TRUE(engine.finish());
    EXPECT_EQ(started(), 2);
    // Each server's frames in order; the two servers' lines interleave.
    const std::string log = served();
    for (const char* line : {"OS(5:sess1,20100307,7:OBU-Net)\n", "XX(3:abc)\n",
                             "OS(5:sess2,20100307,7:OBU-Net)\n", "MS( 20100307)\n", "QQ()\n",
                             "YY()\n", "FC()\n", "FS(2)\n"})
        EXPECT_EQ(count_of(log, line), 1) << line;
    EXPECT_EQ(count_of(log, "\n"), 8);
    EXPECT_LT(log.find("MS( 2010"), log.find("FC()"));
    EXPECT_EQ(pipes_left(), 0);
}

// Five suspended sessions and an active one: MS(-2, ...) and QQ(-2, ...)
// reach a suspended session without a sixth entry, and the active one
// directly.  A sixth SS holds the active session: RS then switches (the
// session named leaves the table, the held one takes its entry), while an
// OS of a seventh session is refused with warning and log line 5 and ends
// nothing (nothing is started; the held session is active again); the
// end of the connection ends all six servers.  The suspended server told
// is held stopped until the router has ended, so that it reads its frames
// only once the router has closed its pipes: they all reach it still, the
// end of the connection last.
TEST_F(Router, FiveSuspendedAndASixthSuspension) {
    engine_on_loopback engine(inst, [&] {
        start_router(inst);
        EXPECT_THROW((void)uos::manage_multi_session_connexion(true),
                     dolv_parser::ORVEL_END_OF_CONNEXION);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "Too many suspended sessions...\n"));
        ie::term_environnement(true);
    });
    editor ed(engine.take_editor());
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "s" + std::to_string(i);
        ed.send("OS(2:" + name + ",20100307,7:OBU-Net)");
        EXPECT_EQ(next(ed), "OS(2:" + name + ")");
        if (i == 6) break;
        ed.send("SS()");
        EXPECT_EQ(next(ed), "SS()");
    }
    held_stopped s3(server_pid(3));
    ASSERT_TRUE(s3.stopped());
    ed.send("MS(-2,2:s3,19991231)");
    ed.send("QQ(-2,2:s3)");
    ed.send("QQ(-2,2:s6)");
    EXPECT_EQ(next(ed), "QQ()");  // the active one's answer
    ed.send("ZZ()");
    EXPECT_EQ(next(ed), "ZZ()");  // s6 is still the active one
    // A seventh session: refused, s6 active again.
    ed.send("SS()");
    EXPECT_EQ(next(ed), "SS()");
    ed.send("OS(2:s7,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "MO(2," + m5 + ")");
    EXPECT_EQ(next(ed), "MO(1," + m5 + ")");
    ed.send("ZZ()");
    EXPECT_EQ(next(ed), "ZZ()");
    // The switch: s1 leaves the table, s6 takes its entry; then back.  s1
    // held stopped shows who answers: it, once released, then no longer.
    {
        held_stopped s1(server_pid(1));
        ASSERT_TRUE(s1.stopped());
        for (const char* name : {"s1", "s6"}) {
            ed.send("SS()");
            EXPECT_EQ(next(ed), "SS()");
            ed.send(std::string("RS(2:") + name + ")");
            EXPECT_EQ(next(ed), std::string("RS(2:") + name + ")");
            ed.send(std::string("ECHO YY(2:") + name + ")");
            std::string c;
            if (std::string_view(name) == "s1") {
                EXPECT_FALSE(ed.next(c, 300)) << c;
                s1.release();
            }
            EXPECT_EQ(next(ed), std::string("YY(2:") + name + ")");
        }
    }
    ed.send("FC()");
    ed.run_to_end(5000);
    EXPECT_TRUE(ed.ended());
    ASSERT_TRUE(engine.finish());
    EXPECT_EQ(pipes_left(), 0);
    s3.release();
    EXPECT_EQ(started(), 6);
    EXPECT_TRUE(served_times("FC()", 6));
    const std::string log = served();
    EXPECT_EQ(count_of(log, "MS( 19991231)\n"), 1);
    EXPECT_EQ(count_of(log, "QQ()\n"), 2);
    EXPECT_EQ(count_of(log, "OS(2:s7"), 0);
    // s3's three frames in order.
    const std::size_t ms = log.find("MS( 19991231)\n");
    EXPECT_LT(ms, log.find("QQ()\n", ms));
    EXPECT_NE(log.find("FC()\n", log.find("QQ()\n", ms)), std::string::npos);
}

// What a server sends of its own: ACK_SESS is swallowed; a command file in
// the temporary-data directory, in the user's home or in the global
// workspace is sent (deleted when asked, but never a menu cache or a file
// of the global workspace); one elsewhere, behind a link or missing is
// refused with warning 338 and kept, and the session goes on; FATAL_PB
// gives the warning and the log line of its text, then warning 57 and the
// empty frame once.
TEST_F(Router, WhatTheServerSendsOfItsOwn) {
    const std::string cache_dir = inst.home() + "/GUS_ZENTORIA";
    ::mkdir(cache_dir.c_str(), 0700);
    ::mkdir((inst.root() + "/WORKSPACE").c_str(), 0700);
    const std::string in_tmp = inst.tmp() + "/commands.1";
    const std::string in_home = inst.home() + "/messages";
    const std::string cache = cache_dir + "/OBU-Net_DOLV_cache";
    const std::string global = inst.root() + "/WORKSPACE/shared";
    const std::string outside = inst.file("outside");
    const std::string link = inst.tmp() + "/link";
    write_file(in_tmp, "AA()\nBB()\n");
    write_file(in_home, "HH()\n");
    write_file(cache, "CC()\n");
    write_file(global, "GG()\n");
    write_file(outside, "OO()\n");
    [[maybe_unused]] const int r = ::symlink(outside.c_str(), link.c_str());
    engine_on_loopback engine(inst, [&] {
        start_router(inst);
        EXPECT_THROW((void)uos::manage_multi_session_connexion(true),
                     uos::UTILITAIRES_ORVEL_SERVER_ERROR);
        uos::close_connexion_once(true);  // told already: nothing more
        ie::term_environnement(true);
    });
    editor ed(engine.take_editor());
    ed.send("OS(2:s1,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "OS(2:s1)");
    ed.send("ECHO ACK_SESS(2:s1)");
    const auto send_file = [&](const std::string& path, int remove) {
        ed.send("ECHO SEND_DOLV_FILE(" + t(path) + "," + std::to_string(remove) + ")");
    };
    send_file(in_tmp, 1);
    EXPECT_EQ(next(ed), "AA()");
    EXPECT_EQ(next(ed), "BB()");
    send_file(in_home, 1);
    EXPECT_EQ(next(ed), "HH()");
    send_file(cache, 1);
    EXPECT_EQ(next(ed), "CC()");
    send_file(global, 1);
    EXPECT_EQ(next(ed), "GG()");
    for (const std::string& refused : {outside, link, inst.tmp() + "/missing", inst.tmp()}) {
        send_file(refused, 1);
        EXPECT_EQ(next(ed), "MO(2," + t("[338]") + ")") << refused;
    }
    ed.send("XX()");
    EXPECT_EQ(next(ed), "XX()");
    ed.send("ECHO FATAL_PB(4:oops)");
    EXPECT_EQ(next(ed), "MO(2,4:oops)");
    EXPECT_EQ(next(ed), "MO(1,4:oops)");
    EXPECT_EQ(next(ed), "MO(2," + m57 + ")");
    EXPECT_EQ(next(ed), empty_frame);
    ed.run_to_end(5000);
    EXPECT_TRUE(ed.ended());
    EXPECT_EQ(ed.transcript().size(), 15u);
    ASSERT_TRUE(engine.finish());
    EXPECT_FALSE(exists(in_tmp));
    EXPECT_FALSE(exists(in_home));
    EXPECT_TRUE(exists(cache));
    EXPECT_TRUE(exists(global));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(served_times("FC()", 1));
}

// The active server ending the connection: KO(1, message 10, 2), warning
// 57 and the empty frame; the router returns, and the orderly end tells
// the suspended server.
TEST_F(Router, TheActiveServerEnds) {
    engine_on_loopback engine(inst, [&] {
        start_router(inst);
        EXPECT_FALSE(uos::manage_multi_session_connexion(true));
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                             "ORVEL_PROXY : the active session server is out\n"));
        EXPECT_TRUE(uos::is_connexion_closed());
        ie::term_environnement(false);
    });
    editor ed(engine.take_editor());
    ed.send("OS(2:s1,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "OS(2:s1)");
    ed.send("SS()");
    EXPECT_EQ(next(ed), "SS()");
    ed.send("OS(2:s2,20100307,7:OBU-Net)");
    EXPECT_EQ(next(ed), "OS(2:s2)");
    ed.send("ECHO FC()");
    EXPECT_EQ(next(ed), "KO(1," + t("[10]") + ",2)");
    EXPECT_EQ(next(ed), "MO(2," + m57 + ")");
    EXPECT_EQ(next(ed), empty_frame);
    ed.run_to_end(5000);
    EXPECT_TRUE(ed.ended());
    ASSERT_TRUE(engine.finish());
    EXPECT_TRUE(served_times("FC()", 1));  // s1's, from the orderly end
    EXPECT_EQ(pipes_left(), 0);
}

// What ends the router otherwise, each in a connection of its own: an OS
// while a session is active (nothing is started), a special command that
// never comes from the editor or from a server, an ordinary command with
// no session, FC() while a session is active.
TEST_F(Router, RefusalsEndTheRouter) {
    struct row {
        std::vector<std::string> frames;
        std::string trace;
        int servers;
    } rows[] = {
        {{"OS(2:s1,20100307,7:OBU-Net)", "OS(2:s2,20100307,7:OBU-Net)"},
         "ORVEL_PROXY : BEGIN_SESSION instruction should never come from the client side\n", 1},
        {{"ACK_SESS(2:s1)"},
         "ORVEL_PROXY : ZENTORIA_ACK_SESSION instruction should never come from the client side\n",
         0},
        {{"OS(2:s1,20100307,7:OBU-Net)", "ECHO RS(2:s9)"},
         "ORVEL_PROXY : RESTART_SESSION instruction should never come from the server side\n", 1},
        {{"XX()"}, "SEND_DOLV_MESSAGE : this type of registration is not legal (2)\n", 0},
        {{"OS(2:s1,20100307,7:OBU-Net)", "FC()"}, "", 1},
    };
    for (const row& r : rows) {
        session_installation here;
        [[maybe_unused]] const int l = ::symlink(
            ZT_FAKE_SESSION_SERVER_PATH, here.file("PROGRAMS/PC_LINUX/tarnhold").c_str());
        engine_on_loopback engine(here, [&] {
            start_router(here);
            bool ended = false;
            try {
                (void)uos::manage_multi_session_connexion(true);
            } catch (const uos::UTILITAIRES_ORVEL_SERVER_ERROR&) {
                ended = !r.trace.empty();
            } catch (const ie::CATASTROPHE_AVEC_ENVIRONNEMENT&) {
                ended = !r.trace.empty();
            } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
                ended = r.trace.empty();
            }
            EXPECT_TRUE(ended);
            if (!r.trace.empty()) {
                EXPECT_TRUE(contains(trace_of("Orvel_proxy"), r.trace));
            }
            ie::term_environnement(true);
        });
        editor ed(engine.take_editor());
        for (const std::string& f : r.frames) ed.send(f);
        ed.run_to_end(5000);
        EXPECT_TRUE(ed.ended()) << r.frames.back();
        ASSERT_TRUE(engine.finish()) << r.frames.back();
        EXPECT_EQ(count_of(read_file(here.file("fake_session.args")), "-fifo_in_out"), r.servers)
            << r.frames.back();
    }
}

}  // namespace

}  // namespace utilitaires_orvel_server_router_test
