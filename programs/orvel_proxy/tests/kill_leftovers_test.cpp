// What the processes of an installation leave in its temporary-data
// directory when they are killed (SIGKILL) while a router starts its
// session server in multi-session mode: the launch's script
// "invoke.<router's pid>.0", which the router deletes only after the
// shell's pause.  The pause is long here, so that every kill falls inside
// it.  Killed with its session server while the front end goes on, a
// router's script goes at the next opening of a session (the next
// router's first registration); killed with the whole installation, at the
// front end's next start.  A living process's file of that form stays.  In
// mono-session mode a session killed after it started the model's verifier
// leaves its script too, and the verifier (a standard-output tool) its
// exec-finished lock, which no living process waits for: the next opening
// of that session takes both away.
//
// The test process is made the reaper of orphans, so that the session
// servers (started in the background through the shell) and the routers
// of a killed listener end as its children, and are reaped: a process not
// reaped still counts as living.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace kill_leftovers_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

// The launch scripts in the temporary-data directory.
strings scripts(const demo_installation& inst) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), names);
    strings out;
    for (const std::string& n : names)
        if (n.rfind("invoke.", 0) == 0) out.push_back(n);
    return out;
}

// Waits (20 s at most) until the temporary-data directory holds the
// router's launch script, or no longer holds it.
bool script_is(const demo_installation& inst, int router, bool there) {
    const std::string name = inst.tmp() + "/invoke." + std::to_string(router) + ".0";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (exists(name) != there) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// SIGKILL to each process, then each reaped where this process is its
// parent (the listener's own end is left to its proxy); answers once every
// one of them has ended (10 s at most).
bool kill_all(const std::vector<int>& processes, int listener) {
    for (const int pid : processes) ::kill(pid, SIGKILL);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const int pid : processes) {
        while (std::chrono::steady_clock::now() < limit) {
            if (pid != listener) {
                int status = 0;
                const pid_t r = ::waitpid(pid, &status, WNOHANG);
                if (r == pid || (r < 0 && errno == ECHILD && !exists("/proc/" + std::to_string(pid))))
                    break;
            } else if (has_ended(pid)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (const int pid : processes)
        if (pid != listener && exists("/proc/" + std::to_string(pid))) return false;
    return true;
}

// The editor logged in as the administrator, its session's opening sent;
// answers the router serving it once the router's launch script is there.
int opening_under_way(const proxy& p, const demo_installation& inst,
                      std::unique_ptr<scripted_editor::editor>& e, const std::string& session,
                      const std::vector<int>& routers_before) {
    e = p.connect();
    script_login(*e, "Administrator", admin_password);
    if (!e->run_until("OC(")) return -1;
    e->send(opening(session));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        for (const int child : children_of(p.pid()))
            if (std::find(routers_before.begin(), routers_before.end(), child) == routers_before.end() &&
                exists(inst.tmp() + "/invoke." + std::to_string(child) + ".0"))
                return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string removal(const demo_installation& inst, int router) {
    const std::string pid = std::to_string(router);
    return "REMOVE_DEAD_CHANNELS : " + inst.tmp() + "/invoke." + pid + ".0, left by the process " + pid +
           " that has ended, is removed";
}

TEST(KillLeftovers, ALaunchScriptOfAKilledRouterGoesAtTheNextOpeningOrStart) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const strings multi{"-framwrk_on_fifo", "-multi", "-host_name", "localhost"};
    // A living process's file of the script's form: never removed.
    const std::string living = inst.tmp() + "/invoke." + std::to_string(::getpid()) + ".0";
    write_file(living, "");
    int second = -1;
    {
        proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "60000"}}, multi);
        ASSERT_GT(p.port(), 0);
        std::unique_ptr<scripted_editor::editor> a;
        const int first = opening_under_way(p, inst, a, "k1", {});
        ASSERT_GT(first, 0);
        // The router and its session server killed, the listener alive.
        std::vector<int> connection = descendants_of(first);
        connection.push_back(first);
        for (const int server : children_of(::getpid(), "tarnhold")) connection.push_back(server);
        ASSERT_TRUE(kill_all(connection, p.pid()));
        ASSERT_TRUE(script_is(inst, first, true)) << "the killed router's script is left";
        // The next opening takes it away; the new router's own stays.
        std::unique_ptr<scripted_editor::editor> b;
        second = opening_under_way(p, inst, b, "k2", {first});
        ASSERT_GT(second, 0);
        EXPECT_TRUE(script_is(inst, first, false)) << ::testing::PrintToString(scripts(inst));
        EXPECT_NE(inst.all_traces().find(removal(inst, first)), std::string::npos) << inst.all_traces();
        // Every process of the installation killed, the listener too.
        std::vector<int> all = descendants_of(::getpid());
        ASSERT_TRUE(kill_all(all, p.pid()));
        (void)p.stop();
    }
    ASSERT_TRUE(script_is(inst, second, true)) << "the killed router's script is left";
    // The front end's next start takes it away.
    proxy again(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, multi);
    ASSERT_GT(again.port(), 0);
    EXPECT_FALSE(exists(inst.tmp() + "/invoke." + std::to_string(second) + ".0"))
        << ::testing::PrintToString(scripts(inst));
    EXPECT_NE(inst.trace_of(again.pid()).find(removal(inst, second)), std::string::npos)
        << inst.trace_of(again.pid());
    EXPECT_TRUE(exists(living));
    EXPECT_EQ(scripts(inst), strings{"invoke." + std::to_string(::getpid()) + ".0"});
    // The installation serves its editors.
    auto e = again.connect();
    EXPECT_TRUE(open_admin_session(*e, "k3"));
    e->send("FC()");
    e->run_to_end(10000);
    EXPECT_EQ(again.stop(), SIGTERM);
}

TEST(KillLeftovers, InMonoModeWhatAKilledSessionLeftGoesAtItsNextOpening) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "60000"}});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "m1"));
    e->on("DF(-2,1,3)", {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "FB()"});
    e->send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)", "PQ(7:OBU-Net,15:Show the bounds,0)",
             "FT()"});
    // The model fetched, then the verifier's launch: the session's script,
    // in the shell's pause.
    ASSERT_TRUE(e->run_until("RQ(", 20000));
    int session = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (session < 0 && std::chrono::steady_clock::now() < limit) {
        for (const int child : children_of(p.pid()))
            if (exists(inst.tmp() + "/invoke." + std::to_string(child) + ".0")) session = child;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(session, 0) << ::testing::PrintToString(scripts(inst));
    // The verifier's end, while the session is in the pause.
    const std::string finished = inst.admin_home() + "/OBU-Net/m1/ZT_MNGR/ZT_exec_finished.lock";
    const auto verified = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exists(finished) && std::chrono::steady_clock::now() < verified)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(exists(finished));
    std::vector<int> killed = descendants_of(session);
    killed.push_back(session);
    for (const int orphan : children_of(::getpid()))
        if (orphan != p.pid()) killed.push_back(orphan);
    ASSERT_TRUE(kill_all(killed, p.pid()));
    ASSERT_TRUE(script_is(inst, session, true)) << "the killed session's script is left";
    ASSERT_TRUE(exists(finished));
    auto next = p.connect();
    ASSERT_TRUE(open_admin_session(*next, "m1"));
    EXPECT_TRUE(script_is(inst, session, false)) << ::testing::PrintToString(scripts(inst));
    EXPECT_FALSE(exists(finished));
    EXPECT_NE(inst.all_traces().find(removal(inst, session)), std::string::npos) << inst.all_traces();
    next->send("FC()");
    next->run_to_end(10000);
    EXPECT_EQ(p.stop(), SIGTERM);
}

}  // namespace

}  // namespace kill_leftovers_test
