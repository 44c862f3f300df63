// Editors that are gone without a word, end to end, in both modes:
// orvel_proxy as a user starts it on a demo installation whose services
// menu runs the session tests' scripted tool.
// - A stalled reader: it asks an entry with many results and never reads
//   again (a small receive buffer).  Once a send to it has made no
//   progress for ZT_SEND_TIME_LIMIT_MS it is taken as gone: the answer
//   goes on as a disconnected answer, its results kept, the connection's
//   process ends, and the same session opens from a new connection with
//   those results offered.
// - An editor that stops reading after its first second of a huge answer,
//   or a stalled reader that stops at its first result of an answer that
//   the front end's send buffer takes whole: let go within 1.5 times
//   ZT_SEND_TIME_LIMIT_MS of its last progress, with the shortest limit
//   (5 s) and with the shipped default, however many writes the answer
//   takes; its session is then served to a new connection.
// - A peer whose packets are dropped: the front end and the editor run in
//   a network namespace of the test's own, whose loopback interface is
//   taken down once the session is open, so that nothing reaches the
//   editor and nothing comes back, as when its machine sleeps.  The
//   connection's keepalive (small ZT_KEEPALIVE_* settings) ends it; once
//   the interface is up again the same session opens from a new
//   connection, not refused as served by another.
//
// The test process is the reaper of orphans, so that the session servers
// (started in the background through the shell) end as its children.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "system/interface_os.hpp"

namespace vanished_editor_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;

// Whether a command holds the text (error 13: the session served by
// another connection).
bool holds(const strings& all, const std::string& text) {
    return std::any_of(all.begin(), all.end(), [&](const std::string& c) { return c.find(text) != std::string::npos; });
}

enum class mode { MONO, MULTI };

constexpr const char* group = "Floods";
constexpr const char* entry = "Flood";
// Results of 340 characters: more than the connection's buffers hold.
constexpr int long_results = 30000;

std::string services(const std::string& script_path) {
    return "services_file\nbegin\n   service (non_terminal, (english => '" + std::string(group) +
           "', french => 'Crues'))\n"
           "      access inclusive all_users end_access\n"
           "      begin_precondition true end_precondition\n"
           "      service (terminal, (english => '" +
           entry + "', french => 'Crue'))\n" +
           "         access inclusive all_users end_access\n"
           "         begin_precondition true end_precondition\n"
           "         executable ($(ZT_TOOLS_ROOT)'scripted_tool', '" +
           script_path +
           "', comm_nammed_pipe, flood)\n"
           "         protocol (safe)\n"
           "         question_info (stop_allowed, historic, no_info, no_formalism)\n"
           "      end_service\n"
           "   end_service\nend\n";
}

// An editor that connects with a small receive buffer (set before the
// connection, which also keeps its system from growing it): once it stops
// reading, its system takes a few kilobytes more at most.
std::unique_ptr<editor> stalled_reader(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "no connection";
    return std::make_unique<editor>(fd);
}

// How the editor stops reading: after its first second (its connection as
// the system makes it, its receive buffer free to grow), or at its first
// result (a stalled reader, that takes next to nothing of the answer).
enum class reader { AFTER_A_SECOND, AT_THE_FIRST_RESULT };

class VanishedEditor : public ::testing::TestWithParam<mode> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(inst.ok());
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const std::string tools = inst.root() + "/TOOLS/OBU-Net";
        ASSERT_EQ(std::system(("cp '" ZT_SCRIPTED_TOOL_PATH "' '" + tools + "/PC_LINUX/scripted_tool'").c_str()), 0);
        std::string script = "send RT(7:started)\n";
        for (int i = 0; i < long_results; ++i) script += "long 340\n";
        script += "send RT(4:done)\nsend END_TOOL(0)\n";
        write_file(inst.root() + "/flood_script", script);
        write_file(tools + "/bounds.serv", services(inst.root() + "/flood_script"));
        // The session's model is there and verified: the answer asks the
        // editor nothing.
        ASSERT_EQ(std::system(("mkdir -p '" + mngr() + "'").c_str()), 0);
        write_file(mngr() + "/.model.date", " 20100307\n");
        write_file(mngr() + "/.model.state", "COMPILED_OK\n");
        write_file(mngr() + "/.formalism", "OBU-Net\n");
    }
    void TearDown() override { reap_session_servers(); }

    // Every session server (a child of the test once its shell has ended)
    // reaped, 20 s at most.
    static void reap_session_servers() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!children_of(::getpid(), "tarnhold").empty() && std::chrono::steady_clock::now() < until) {
            for (const int child : children_of(::getpid(), "tarnhold")) ::waitpid(child, nullptr, WNOHANG);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    [[nodiscard]] std::string mngr() const { return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR"; }

    [[nodiscard]] std::unique_ptr<proxy> start(std::map<std::string, std::string> env) const {
        env.emplace("ZT_SHELL_PAUSE_MS", "0");
        const std::string m = GetParam() == mode::MONO ? "-mono" : "-multi";
        return std::make_unique<proxy>(inst, env, strings{"-framwrk_on_fifo", m, "-host_name", "localhost"});
    }

    // The editor logged in with the session open, to its menus.
    static bool open_session(editor& e) {
        script_login(e, "Administrator", admin_password);
        if (!e.run_until("OC(", 20000)) return false;
        e.send(opening(session));
        return e.run_until("QQ(", 20000);
    }

    // Waits for the condition, polling, within the bound.
    template <typename F>
    static bool eventually(F condition, std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Every trace of the front end's and the session servers' processes.
    [[nodiscard]] std::string traces() const { return inst.all_traces() + server_traces(inst); }

    // The scripted tool's flood: its steps between its first result and
    // its end.  The tool lives long enough to be held back for the shipped
    // send time limit and more, so that its answer still goes on when the
    // editor is let go.
    void flood(const std::string& steps) const {
        write_file(inst.root() + "/flood_script",
                   "life 600\nsend RT(7:started)\n" + steps + "send RT(4:done)\nsend END_TOOL(0)\n");
    }

    // An editor that asks an entry of 600,000 results (some 10 MB, above
    // what its first second and the buffers of both ends take as a rule)
    // and reads nothing after its first second, or after its first result:
    // once its system has taken what its buffers hold, it is let go within
    // 1.5 times the send time limit of that last progress, however many
    // writes the answer is sent in, and the session, its lock let go, opens
    // from a new connection, with its stored results offered when the
    // answer still went on (always, when the editor stopped at its first
    // result: its system cannot have acknowledged the answer).  The last
    // progress is what the editor's own system shows: the bytes waiting on
    // its socket stop growing.
    void stops_reading(reader how, int limit_ms, std::map<std::string, std::string> env, int results = 600000) {
        flood("many " + std::to_string(results) + "\n");
        auto p = start(std::move(env));
        ASSERT_GT(p->port(), 0);
        auto e = how == reader::AT_THE_FIRST_RESULT ? stalled_reader(p->port()) : p->connect();
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        e->send({"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"});
        using clock = std::chrono::steady_clock;
        if (how == reader::AT_THE_FIRST_RESULT) {
            ASSERT_TRUE(e->run_until("RT(", 20000)) << "no result came; " << traces();
        } else {
            const auto asked = clock::now();
            std::string c;
            while (clock::now() - asked < std::chrono::seconds(1) && e->next(c, 1000)) {
            }
            ASSERT_TRUE(holds(e->transcript(), "RT(")) << "no result came in the first second";
        }
        // Reads nothing more: the bytes waiting grow while its system takes
        // them, until the front end lets it go.
        // Let go by a write, or by the wait or read after the last write.
        const std::string gone = "_SOCKET : le correspondant ne prend plus rien depuis";
        int waiting = -1;
        auto last_progress = clock::now();
        const auto bound = clock::now() + std::chrono::milliseconds(limit_ms * 3 / 2) + std::chrono::seconds(60);
        bool let_go = false;
        while (!let_go && clock::now() < bound) {
            int now_waiting = 0;
            ASSERT_EQ(::ioctl(e->fd(), FIONREAD, &now_waiting), 0);
            if (now_waiting != waiting) {
                waiting = now_waiting;
                last_progress = clock::now();
            }
            let_go = traces().find(gone) != std::string::npos;
            if (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - last_progress);
        ASSERT_TRUE(let_go) << "not let go within " << limit_ms * 3 / 2 + 60000 << " ms, " << took.count()
                            << " ms after the last progress (" << waiting << " bytes waiting); " << traces();
        EXPECT_LE(took.count(), limit_ms * 3 / 2) << traces();
        EXPECT_GE(took.count(), limit_ms - 100) << traces();
        ::testing::Test::RecordProperty("let_go_ms_after_the_last_progress", static_cast<int>(took.count()));

        // Unlocked: the same session from a new connection is served, once
        // the answer has ended without the editor (the rest of the flood
        // stored: up to minutes under the sanitizers on loaded cores), its
        // stored results offered.  Where the editor's own system took the
        // whole answer into its buffers before the let-go (it may grow them
        // to many megabytes in the first second), it acknowledged every
        // byte: the answer is the editor's and nothing is stored, and the
        // session is served all the same.  A stalled reader's system holds
        // a few kilobytes: the answer is not acknowledged, and kept (its
        // information written before the lock is let go, the lock itself
        // perhaps not made yet when the let-go is traced).
        const std::string information = mngr() + "/ZT_rsession_information";
        const std::string lock = mngr() + "/ZT_ongoing_session.lock";
        if (how == reader::AT_THE_FIRST_RESULT) {
            ASSERT_TRUE(eventually([&] { return exists(information) && !exists(lock); }, std::chrono::seconds(200)))
                << "the answer did not end kept: information " << exists(information) << ", lock " << exists(lock)
                << "; " << traces();
        }
        ASSERT_TRUE(eventually([&] { return !exists(lock); }, std::chrono::seconds(200))) << traces();
        if (exists(information)) {
            reopens_with_results_offered(*p);
        } else {
            auto again = p->connect();
            ASSERT_TRUE(open_session(*again)) << ::testing::PrintToString(again->transcript());
            again->send("FC()");
            again->run_to_end(5000);
        }
    }

    // The session opens from a new connection, its stored results offered
    // (warning 65, no error 13).
    static void reopens_with_results_offered(const proxy& p) {
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        const strings menu = e->transcript();
        EXPECT_TRUE(has(menu, warning(msg(65, {entry, session})))) << ::testing::PrintToString(menu);
        EXPECT_FALSE(holds(menu, msg(13, {session}))) << ::testing::PrintToString(menu);
        e->send("FC()");
        e->run_to_end(5000);
    }

    static constexpr const char* session = "gone";
    proxy_test_support::demo_installation inst;
};

TEST_P(VanishedEditor, AStalledReaderIsTakenAsGoneAndItsAnswerKept) {
    auto p = start({{"ZT_SEND_TIME_LIMIT_MS", std::to_string(interface_os::shortest_send_time_limit_ms)}});
    ASSERT_GT(p->port(), 0);
    auto stalled = stalled_reader(p->port());
    ASSERT_TRUE(open_session(*stalled)) << ::testing::PrintToString(stalled->transcript());
    stalled->send({"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"});
    // It reads nothing more: it is let go, in a write that blocks or, when
    // the buffers of both ends took the whole answer, in the wait for its
    // acknowledgement at the answer's end.  Either way the answer goes on
    // without it and is kept: the test waits for its soft disconnection
    // (the lock of the answer going on, or already its information), then
    // for the answer's end (the lock let go), and the information must be
    // there.
    const std::string information = mngr() + "/ZT_rsession_information";
    const std::string lock = mngr() + "/ZT_ongoing_session.lock";
    ASSERT_TRUE(eventually([&] { return exists(lock) || exists(information); }, std::chrono::seconds(120)))
        << "the editor was not let go during the answer; " << traces();
    ASSERT_TRUE(eventually([&] { return !exists(lock); }, std::chrono::seconds(120)))
        << "the answer did not end without the editor; " << traces();
    ASSERT_TRUE(exists(information)) << "the answer ended without its results kept; " << traces();
    const std::string gone_line = GetParam() == mode::MONO
                                      ? " : the editor is gone during an answer"
                                      : "ORVEL_PROXY : the editor is gone, the active session goes on without it";
    EXPECT_NE(traces().find("_SOCKET : le correspondant ne prend plus rien depuis " +
                            std::to_string(interface_os::shortest_send_time_limit_ms) + " ms"),
              std::string::npos)
        << traces();
    EXPECT_NE(traces().find(gone_line), std::string::npos) << traces();
    const std::string stored = read_file(mngr() + "/ZT_rsession_messages");
    EXPECT_NE(stored.find("RT(4:done)\n"), std::string::npos);
    EXPECT_NE(stored.find("FR(1)"), std::string::npos);

    // The same session from a new connection: served, its stored results
    // offered (no error 13), while the stalled editor's socket is still
    // open at the test's end.
    reopens_with_results_offered(*p);
}

// The shortest send time limit the front end takes.
constexpr int shortest_limit = interface_os::shortest_send_time_limit_ms;

TEST_P(VanishedEditor, AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf) {
    stops_reading(reader::AFTER_A_SECOND, shortest_limit, {{"ZT_SEND_TIME_LIMIT_MS", std::to_string(shortest_limit)}});
}

// An answer of 100,000 results (some 1.5 MB) that the front end's system
// takes whole into its send buffer: the answer ends while most of it waits
// there, and the editor, a stalled reader that takes none of it after its
// first result, is let go all the same, by the wait for its
// acknowledgement, within 1.5 times the limit; the answer is kept.
TEST_P(VanishedEditor, AnEditorThatTakesNothingOfAnAnswerAllWrittenIsLetGo) {
    stops_reading(reader::AT_THE_FIRST_RESULT, shortest_limit,
                  {{"ZT_SEND_TIME_LIMIT_MS", std::to_string(shortest_limit)}}, 100000);
}

// The same with the shipped default of 60 s (unset), in one mode only: the
// test waits its 60 to 90 s.
class VanishedEditorAtTheDefault : public VanishedEditor {};

TEST_P(VanishedEditorAtTheDefault, AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf) {
    stops_reading(reader::AFTER_A_SECOND, interface_os::default_send_time_limit_ms, {});
}

INSTANTIATE_TEST_SUITE_P(OneMode, VanishedEditorAtTheDefault, ::testing::Values(mode::MULTI),
                         [](const ::testing::TestParamInfo<mode>&) { return std::string("Multi"); });

// The scenario in a child of its own network namespace; answers the
// child's status (77: no namespace can be made here).
TEST_P(VanishedEditor, APeerWhosePacketsAreDroppedEndsByKeepalive) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0 || !loopback(true)) ::_exit(77);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        {
            auto p = start({{"ZT_KEEPALIVE_IDLE_S", "1"}, {"ZT_KEEPALIVE_INTERVAL_S", "1"}, {"ZT_KEEPALIVE_COUNT", "2"}});
            EXPECT_GT(p->port(), 0);
            auto asleep = p->connect();
            EXPECT_TRUE(open_session(*asleep)) << ::testing::PrintToString(asleep->transcript());
            // Nothing goes through any more, either way.
            EXPECT_TRUE(loopback(false));
            // The connection's process ends on its own once the probes
            // have gone unanswered (1 s idle, then 2 probes 1 s apart).
            const std::string timed_out = "Connection timed out";
            EXPECT_TRUE(eventually([&] { return read_file(inst.root() + "/proxy_stderr").find(timed_out) != std::string::npos; },
                                   std::chrono::seconds(60)))
                << read_file(inst.root() + "/proxy_stderr") << traces();
            EXPECT_TRUE(eventually([&] { return children_of(p->pid()).empty(); }, std::chrono::seconds(30)))
                << traces();
            reap_session_servers();
            EXPECT_TRUE(loopback(true));
            auto e = p->connect();
            EXPECT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
            const strings menu = e->transcript();
            EXPECT_TRUE(has(menu, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(menu);
            EXPECT_FALSE(holds(menu, msg(13, {session}))) << ::testing::PrintToString(menu);
            e->send("FC()");
            e->run_to_end(5000);
        }
        reap_session_servers();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    const int status = os_test_support::wait_child(child, std::chrono::seconds(180));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network namespace of its own can be made here (unshare(CLONE_NEWNET) needs root)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above; status " << status;
}

INSTANTIATE_TEST_SUITE_P(BothModes, VanishedEditor, ::testing::Values(mode::MONO, mode::MULTI),
                         [](const ::testing::TestParamInfo<mode>& i) {
                             return std::string(i.param == mode::MONO ? "Mono" : "Multi");
                         });

}  // namespace

}  // namespace vanished_editor_test
