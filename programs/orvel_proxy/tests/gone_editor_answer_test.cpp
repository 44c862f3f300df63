// An answer outlives its editor's connection, end to end, however the
// connection ends while the tool runs or while its answer goes out:
// orvel_proxy as a user starts it, in mono-session mode and in
// multi-session mode with the real tarnhold, on a demo installation whose
// services menu runs the session tests' scripted tool on named pipes or on
// its standard output, with 1, 1,000 or 200,000 results.  The tool waits
// on a gate that the test opens once the way of going away has been seen
// (its trace line), so that each row shows its own order of events
// however loaded the machine.  Then the answer ends without the editor,
// its results kept, the mailbox told, and a new connection from another
// address is offered them (warning 65) and has them replayed whole.  An
// editor that read the whole answer before it went is offered nothing.
//
// Ways of going away:
// - vanished: its packets dropped (the front end and the editor run in a
//   network namespace of the row's own, whose loopback interface is taken
//   down once everything sent to the editor is acknowledged), the
//   keepalive ending the connection while the tool is silent; or the tool
//   answering first, its answer taken whole into the front end's send
//   buffer and the editor let go, at the send time limit, by the wait for
//   its acknowledgement; or an answer too large for the buffers, the write
//   blocked and the editor let go there;
// - killed: its system resets the connection (SO_LINGER 0) or ends the
//   stream (FIN) while the tool runs.
//
// Each table runs its rows at once, one child process per row (a row
// that needs a namespace makes its own; without root those rows skip).
// The row processes are reapers of orphans, so that the session servers
// (started in the background through the shell) end as their children.
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "system/interface_os.hpp"

namespace gone_editor_answer_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using strings = std::vector<std::string>;
using clock = std::chrono::steady_clock;

enum class mode { MONO, MULTI };
enum class channel { PIPES, STD_OUT };
enum class away {
    KEEPALIVE_FIRST,  // vanished, the keepalive ends it while the tool is silent
    TOOL_FIRST,       // vanished, the whole answer in the send buffer, let go waiting for its acknowledgement
    WRITE_BLOCKS,     // vanished, an answer larger than the buffers, let go in a write
    READ_ALL,         // vanished after it read the whole answer: nothing kept
    RESET,            // killed, its system resets the connection
    FIN,              // killed, its system ends the stream
};

struct a_row {
    away how;
    channel c;
    int results;
};

const char* image(away a) {
    switch (a) {
        case away::KEEPALIVE_FIRST: return "KeepaliveFirst";
        case away::TOOL_FIRST: return "ToolFirst";
        case away::WRITE_BLOCKS: return "WriteBlocks";
        case away::READ_ALL: return "ReadAll";
        case away::RESET: return "Reset";
        case away::FIN: return "Fin";
    }
    return "?";
}

std::string name_of(const a_row& r) {
    return std::string(image(r.how)) + (r.c == channel::PIPES ? "Pipes" : "StdOut") + std::to_string(r.results);
}

bool vanishes(away a) {
    return a != away::RESET && a != away::FIN;
}

// The keepalive first on pipes at every size and on standard output at
// 1,000 results; the tool first with both tools at 1 and 1,000; an answer
// too large for the buffers on pipes (200,000 results after a padding);
// the editor that read it all with both tools.
const a_row vanished_rows[] = {
    {away::KEEPALIVE_FIRST, channel::PIPES, 1},     {away::KEEPALIVE_FIRST, channel::PIPES, 1000},
    {away::KEEPALIVE_FIRST, channel::PIPES, 200000}, {away::KEEPALIVE_FIRST, channel::STD_OUT, 1000},
    {away::TOOL_FIRST, channel::PIPES, 1},          {away::TOOL_FIRST, channel::PIPES, 1000},
    {away::TOOL_FIRST, channel::STD_OUT, 1},        {away::TOOL_FIRST, channel::STD_OUT, 1000},
    {away::WRITE_BLOCKS, channel::PIPES, 200000},   {away::READ_ALL, channel::PIPES, 1000},
    {away::READ_ALL, channel::STD_OUT, 1000},
};

// Each way with each tool at 1 and 1,000 results; 200,000 once per way,
// on the other tool each (the size changes nothing before the tool's
// answer, and its replay costs the most).
const a_row killed_rows[] = {
    {away::RESET, channel::PIPES, 1},        {away::RESET, channel::PIPES, 1000},
    {away::RESET, channel::STD_OUT, 1},      {away::RESET, channel::STD_OUT, 1000},
    {away::RESET, channel::STD_OUT, 200000}, {away::FIN, channel::PIPES, 1},
    {away::FIN, channel::PIPES, 1000},       {away::FIN, channel::PIPES, 200000},
    {away::FIN, channel::STD_OUT, 1},        {away::FIN, channel::STD_OUT, 1000},
};

constexpr const char* session = "outlived";
constexpr const char* group = "Gone";
constexpr const char* entry = "Answer";
// Results of 340 characters that an answer too large for the buffers of
// both ends sends first (some 2 MB: with its 200,000 results, more than
// the largest send buffer the system grows, 4 MB).
constexpr int padding = 6000;

// Waits for the condition, polling, within the bound.
template <typename F>
bool eventually(F condition, std::chrono::seconds bound) {
    const auto until = clock::now() + bound;
    while (!condition()) {
        if (clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The bytes the front end's end of the editor's connection still waits to
// have acknowledged (its send queue, as this namespace's table of TCP
// sockets shows it), or -1 when it is not there.
long unacknowledged(int server_port, int editor_port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string slot, local, remote, state, queues;
        words >> slot >> local >> remote >> state >> queues;
        const auto port = [](const std::string& address) {
            return static_cast<int>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
        };
        if (port(local) == server_port && port(remote) == editor_port)
            return static_cast<long>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
    }
    return -1;
}

int local_port(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
    return ntohs(a.sin_port);
}

// The editor's end of the connection closed as its system closes it when
// the editor is killed: with a reset (SO_LINGER 0) or with the end of the
// stream.  The descriptor is left open on /dev/null for its owner.
void kill_connection(const editor& e, bool reset) {
    if (reset) {
        const linger now{1, 0};
        ::setsockopt(e.fd(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, e.fd());
    ::close(null);
}

std::string mngr_of(const demo_installation& inst) {
    return inst.admin_home() + "/OBU-Net/" + session + "/ZT_MNGR";
}

// The services menu's one entry runs the scripted tool on the channel with
// the script; the session's model is there and verified, so that the
// answer asks the editor nothing.
void install(const demo_installation& inst, channel c, const std::string& script) {
    const std::string tools = inst.root() + "/TOOLS/OBU-Net";
    ASSERT_EQ(std::system(("cp '" ZT_SCRIPTED_TOOL_PATH "' '" + tools + "/PC_LINUX/scripted_tool'").c_str()), 0);
    write_file(inst.root() + "/script", script);
    const bool pipes = c == channel::PIPES;
    write_file(tools + "/bounds.serv",
               "services_file\nbegin\n   service (non_terminal, (english => '" + std::string(group) +
                   "', french => 'Parti'))\n"
                   "      access inclusive all_users end_access\n"
                   "      begin_precondition true end_precondition\n"
                   "      service (terminal, (english => '" +
                   entry + "', french => 'Reponse'))\n" +
                   "         access inclusive all_users end_access\n"
                   "         begin_precondition true end_precondition\n"
                   "         executable ($(ZT_TOOLS_ROOT)'scripted_tool', '" +
                   inst.root() + "/script', " + (pipes ? "comm_nammed_pipe" : "comm_std_out") +
                   ", answer)\n"
                   "         protocol (safe)\n"
                   "         question_info (stop_allowed, historic, no_info, no_formalism)\n"
                   "      end_service\n"
                   "   end_service\nend\n");
    ASSERT_EQ(std::system(("mkdir -p '" + mngr_of(inst) + "'").c_str()), 0);
    write_file(mngr_of(inst) + "/.model.date", " 20100307\n");
    write_file(mngr_of(inst) + "/.model.state", "COMPILED_OK\n");
    write_file(mngr_of(inst) + "/.formalism", "OBU-Net\n");
}

bool open_session(editor& e) {
    script_login(e, "Administrator", admin_password);
    if (!e.run_until("OC(", 30000)) return false;
    e.send(opening(session));
    return e.run_until("QQ(", 30000);
}

std::vector<std::string> question() {
    return {"DT()", "PQ(7:OBU-Net," + t(group) + ",0)", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"};
}

class one_row {
  public:
    one_row(mode m, a_row r) : m_(m), r_(r) {}

    void run() {
        ASSERT_TRUE(inst.ok());
        ASSERT_NO_FATAL_FAILURE(set_up());
        auto p = start();
        ASSERT_GT(p->port(), 0);
        {
            auto e = p->connect();
            ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
            e->send(question());
            ASSERT_TRUE(e->run_until("TQ(7:OBU-Net," + t(entry) + ",2,", 30000))
                << ::testing::PrintToString(e->transcript());
            ASSERT_NO_FATAL_FAILURE(go_away(*p, *e));
            if (r_.how == away::READ_ALL) {
                ASSERT_NO_FATAL_FAILURE(expect_nothing_kept(*p));
                return;
            }
            ASSERT_NO_FATAL_FAILURE(expect_kept());
        }
        if (vanishes(r_.how)) {
            ASSERT_TRUE(loopback(true));
        }
        // The reconnection goes to a front end with the shipped keepalive:
        // the row's own, a few seconds, would also bound the silences of a
        // replay that the test's editor takes slowly under the sanitizers.
        auto again = start(false);
        ASSERT_GT(again->port(), 0);
        ASSERT_NO_FATAL_FAILURE(expect_replayed(*again));
    }

  private:
    [[nodiscard]] std::string mngr() const { return mngr_of(inst); }
    [[nodiscard]] std::string gate() const { return inst.root() + "/gate"; }
    [[nodiscard]] std::string traces() const { return inst.all_traces() + server_traces(inst); }

    void set_up() {
        std::string script = "life 300\nsend RT(7:started)\nawait " + gate() + "\n";
        if (r_.how == away::WRITE_BLOCKS)
            for (int i = 0; i < padding; ++i) script += "long 340\n";
        script += "many " + std::to_string(r_.results) + "\nsend RT(4:done)\nsend END_TOOL(0)\n";
        if (r_.c == channel::STD_OUT) script += "lock\n";
        ASSERT_NO_FATAL_FAILURE(install(inst, r_.c, script));
    }

    // The row's settings of the front end.
    [[nodiscard]] std::map<std::string, std::string> settings() const {
        switch (r_.how) {
            case away::KEEPALIVE_FIRST:
            case away::READ_ALL:
                // Found gone 2 s after its last word.
                return {{"ZT_KEEPALIVE_IDLE_S", "1"}, {"ZT_KEEPALIVE_INTERVAL_S", "1"}, {"ZT_KEEPALIVE_COUNT", "1"}};
            case away::TOOL_FIRST:
            case away::WRITE_BLOCKS:
                // The keepalive well after the send time limit.
                return {{"ZT_KEEPALIVE_IDLE_S", "30"},
                        {"ZT_KEEPALIVE_INTERVAL_S", "5"},
                        {"ZT_KEEPALIVE_COUNT", "2"},
                        {"ZT_SEND_TIME_LIMIT_MS", std::to_string(interface_os::shortest_send_time_limit_ms)}};
            case away::RESET:
            case away::FIN:
                break;
        }
        return {};
    }

    // The front end with the row's settings, or with the shipped ones.
    [[nodiscard]] std::unique_ptr<proxy> start(bool the_rows = true) const {
        std::map<std::string, std::string> env = the_rows ? settings() : std::map<std::string, std::string>{};
        env.insert({{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_COMMAND_PAUSE_MS", "0"}});
        const std::string m = m_ == mode::MONO ? "-mono" : "-multi";
        return std::make_unique<proxy>(inst, env, strings{"-framwrk_on_fifo", m, "-host_name", "localhost"});
    }

    // What says that the editor's end was taken as the soft disconnection.
    [[nodiscard]] std::string gone_line() const {
        return m_ == mode::MONO ? " : the editor is gone during an answer: the answer goes on without it"
                                : "ORVEL_PROXY : the editor is gone, the active session goes on without it";
    }

    // Everything sent to the editor is acknowledged: nothing of the
    // connection's own traffic is left in flight when its packets go.
    void settle(const proxy& p, const editor& e) const {
        const int editor_port = local_port(e.fd());
        ASSERT_TRUE(eventually([&] { return unacknowledged(p.port(), editor_port) == 0; }, std::chrono::seconds(20)))
            << unacknowledged(p.port(), editor_port);
    }

    void go_away(const proxy& p, editor& e) const {
        const auto seen = [&](const std::string& line) {
            return eventually([&] { return traces().find(line) != std::string::npos; }, std::chrono::seconds(90));
        };
        switch (r_.how) {
            case away::KEEPALIVE_FIRST:
                ASSERT_NO_FATAL_FAILURE(settle(p, e));
                ASSERT_TRUE(loopback(false));
                ASSERT_TRUE(seen(gone_line())) << traces();
                EXPECT_NE(read_file(inst.root() + "/proxy_stderr").find("Connection timed out"), std::string::npos)
                    << read_file(inst.root() + "/proxy_stderr");
                write_file(gate(), "");
                return;
            case away::TOOL_FIRST:
            case away::WRITE_BLOCKS:
                ASSERT_NO_FATAL_FAILURE(settle(p, e));
                ASSERT_TRUE(loopback(false));
                write_file(gate(), "");
                ASSERT_TRUE(seen(gone_line())) << traces();
                EXPECT_NE(traces().find(std::string(r_.how == away::TOOL_FIRST ? "WAIT_SOCKET" : "WRITE_SOCKET") +
                                        " : le correspondant ne prend plus rien depuis " +
                                        std::to_string(interface_os::shortest_send_time_limit_ms) + " ms"),
                          std::string::npos)
                    << traces();
                return;
            case away::RESET:
            case away::FIN:
                kill_connection(e, r_.how == away::RESET);
                ASSERT_TRUE(seen(gone_line())) << traces();
                write_file(gate(), "");
                return;
            case away::READ_ALL:
                write_file(gate(), "");
                ASSERT_TRUE(e.run_until("FR(", 120000)) << ::testing::PrintToString(e.transcript());
                ASSERT_NO_FATAL_FAILURE(settle(p, e));
                ASSERT_TRUE(loopback(false));
                return;
        }
    }

    // The answer ends without the editor: its lock let go, its information
    // and whole results kept, the mailbox told, no tool left running and no
    // exec-finished lock left.
    void expect_kept() {
        const std::string information = mngr() + "/ZT_rsession_information";
        const std::string lock = mngr() + "/ZT_ongoing_session.lock";
        ASSERT_TRUE(eventually([&] { return exists(information) && !exists(lock); }, std::chrono::seconds(180)))
            << "the answer did not end kept: information " << exists(information) << ", lock " << exists(lock)
            << "; " << traces();
        const std::string all = read_file(mngr() + "/ZT_rsession_messages");
        std::string results;
        for (int k = 0; k < r_.results; ++k) results += "RT(" + t(std::to_string(k)) + ")\n";
        EXPECT_EQ(all.rfind("DR()\n", 0), 0U) << all.substr(0, 200);
        EXPECT_NE(all.find("RT(7:started)\n" + std::string(r_.how == away::WRITE_BLOCKS ? "" : results)),
                  std::string::npos);
        EXPECT_NE(all.find(results + "RT(4:done)\n"), std::string::npos);
        EXPECT_NE(all.find("FR(1)"), std::string::npos);
        // The mailbox is written right after the lock is let go.
        const std::string mailbox = inst.admin_home() + "/ZT_usr_log_msg";
        const std::string told = msg(66, {"OBU-Net-" + std::string(entry), session});
        EXPECT_TRUE(eventually([&] { return read_file(mailbox).find(told) != std::string::npos; },
                               std::chrono::seconds(30)))
            << read_file(mailbox);
        EXPECT_FALSE(exists(mngr() + "/ZT_exec_finished.lock"));
        stored = all;
    }

    // The reconnection, from another address: warning 65, then the stored
    // results replayed whole on asking the entry.
    void expect_replayed(const proxy& p) const {
        auto e = p.connect(std::chrono::seconds(10), "127.0.0.2");
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        const strings menu = e->transcript();
        ASSERT_TRUE(has(menu, warning(msg(65, {entry, session})))) << ::testing::PrintToString(menu);
        const std::size_t from = menu.size();
        e->send({"DT()", "PQ(7:OBU-Net," + t(entry) + ",0)", "FT()"});
        ASSERT_TRUE(e->run_until("SQ(", 120000)) << e->transcript().size() - from << " commands replayed; " << traces();
        std::string replayed;
        for (std::size_t i = from; i + 1 < e->transcript().size(); ++i) replayed += e->transcript()[i] + "\n";
        std::string expected;
        for (std::size_t b = 0, n = 0; (n = stored.find('\n', b)) != std::string::npos; b = n + 1)
            if (n > b) expected += stored.substr(b, n - b + 1);
        EXPECT_TRUE(replayed == expected) << replayed.size() << " bytes replayed of " << expected.size();
        ASSERT_TRUE(e->run_until("QQ(", 30000));
        e->send("FC()");
        e->run_to_end(5000);
    }

    // The editor had the whole answer: once its connection has ended, the
    // session opens as a new start, nothing offered, nothing stored.
    void expect_nothing_kept(const proxy& p) const {
        EXPECT_TRUE(eventually([&] { return children_of(p.pid()).empty(); }, std::chrono::seconds(60))) << traces();
        if (m_ == mode::MULTI) {
            EXPECT_NE(traces().find("ORVEL_PROXY : the editor is gone with no answer under way: its sessions end"),
                      std::string::npos)
                << traces();
        }
        EXPECT_TRUE(loopback(true));
        EXPECT_FALSE(exists(mngr() + "/ZT_rsession_messages"));
        EXPECT_FALSE(exists(mngr() + "/ZT_rsession_information"));
        auto e = p.connect(std::chrono::seconds(10), "127.0.0.2");
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        const strings menu = e->transcript();
        EXPECT_FALSE(has(menu, warning(msg(65, {entry, session})))) << ::testing::PrintToString(menu);
        EXPECT_TRUE(has(menu, "CQ(7:OBU-Net,3,3)")) << ::testing::PrintToString(menu);
        e->send("FC()");
        e->run_to_end(5000);
    }

    mode m_;
    a_row r_;
    std::string stored;
    proxy_test_support::demo_installation inst{"row"};
};

// Every session server that became a child of this process (its shell has
// ended) reaped, 20 s at most.
void reap_session_servers() {
    const auto until = clock::now() + std::chrono::seconds(20);
    while (!children_of(::getpid(), "tarnhold").empty() && clock::now() < until) {
        for (const int child : children_of(::getpid(), "tarnhold")) ::waitpid(child, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// 77: a row that needs a network namespace of its own cannot have one.
constexpr int no_namespace = 77;

struct a_table {
    const char* name;
    mode m;
    bool vanished;
};

class AnswerOutlivesItsEditor : public ::testing::TestWithParam<a_table> {};

TEST_P(AnswerOutlivesItsEditor, KeptAndReplayedWholeUnlessTheEditorHadItAll) {
    const a_table table = GetParam();
    std::vector<a_row> rows;
    if (table.vanished)
        rows.assign(std::begin(vanished_rows), std::end(vanished_rows));
    else
        rows.assign(std::begin(killed_rows), std::end(killed_rows));
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<pid_t> children;
    std::fflush(stdout);
    for (const a_row& r : rows) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (vanishes(r.how) && (::unshare(CLONE_NEWNET) != 0 || !loopback(true))) ::_exit(no_namespace);
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            {
                SCOPED_TRACE(name_of(r));
                one_row(table.m, r).run();
            }
            reap_session_servers();
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        children.push_back(child);
    }
    const auto started = clock::now();
    const auto until = started + std::chrono::seconds(400);
    std::vector<int> status(children.size(), -1);
    for (std::size_t left = children.size(); left > 0;) {
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (status[i] != -1) continue;
            int s = 0;
            if (::waitpid(children[i], &s, WNOHANG) == children[i]) {
                status[i] = s;
                --left;
            } else if (clock::now() > until) {
                ::kill(children[i], SIGKILL);
                ::waitpid(children[i], &s, 0);
                status[i] = s;
                --left;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reap_session_servers();
    ::testing::Test::RecordProperty(
        "rows_wall_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count()));
    bool skipped = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == no_namespace) {
            skipped = true;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status[i]) && WEXITSTATUS(status[i]) == 0)
            << name_of(rows[i]) << ": its failures are above; status " << status[i];
    }
    if (skipped)
        GTEST_SKIP() << "no network namespace of its own can be made here (unshare(CLONE_NEWNET) needs root)";
}

const a_table tables[] = {
    {"VanishedMono", mode::MONO, true},
    {"VanishedMulti", mode::MULTI, true},
    {"KilledMono", mode::MONO, false},
    {"KilledMulti", mode::MULTI, false},
};

INSTANTIATE_TEST_SUITE_P(Tables, AnswerOutlivesItsEditor, ::testing::ValuesIn(tables),
                         [](const ::testing::TestParamInfo<a_table>& i) { return std::string(i.param.name); });

// A tool whose answer is not kept is ended: the editor's FS(1) while it
// runs ends the session and its answer (in multi-session mode the router
// tells the session server FC()), and the tool, which would sleep a minute
// more, is gone within seconds, as is its exec-finished lock.
struct a_given_up_case {
    const char* name;
    mode m;
    channel c;
};

class GivenUpAnswer : public ::testing::TestWithParam<a_given_up_case> {};

// The scripted tool among this process's descendants (the session servers
// become its children), or -1.
int tool_of() {
    for (const int id : descendants_of(::getpid()))
        if (read_file("/proc/" + std::to_string(id) + "/comm").rfind("scripted_tool", 0) == 0 && !has_ended(id))
            return id;
    return -1;
}

TEST_P(GivenUpAnswer, ItsToolIsEnded) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    {
        proxy_test_support::demo_installation inst;
        ASSERT_TRUE(inst.ok());
        std::string script = "life 300\nsend RT(7:started)\nsleep 60000\nsend END_TOOL(0)\n";
        if (GetParam().c == channel::STD_OUT) script += "lock\n";
        ASSERT_NO_FATAL_FAILURE(install(inst, GetParam().c, script));
        const std::string m = GetParam().m == mode::MONO ? "-mono" : "-multi";
        proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_COMMAND_PAUSE_MS", "0"}},
                strings{"-framwrk_on_fifo", m, "-host_name", "localhost"});
        ASSERT_GT(p.port(), 0);
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        e->send(question());
        ASSERT_TRUE(e->run_until("TQ(7:OBU-Net," + t(entry) + ",2,", 30000)) << ::testing::PrintToString(e->transcript());
        int tool = -1;
        ASSERT_TRUE(eventually([&] { return (tool = tool_of()) > 0; }, std::chrono::seconds(30)));
        e->send("FS(1)");
        EXPECT_TRUE(eventually([&] { return has_ended(tool); }, std::chrono::seconds(30)))
            << "the tool still runs; " << inst.all_traces() << server_traces(inst);
        EXPECT_TRUE(eventually(
            [&] {
                return (inst.all_traces() + server_traces(inst)).find("INVOKE_TOOL : the run is given up, the tool is ended") !=
                       std::string::npos;
            },
            std::chrono::seconds(30)))
            << inst.all_traces() << server_traces(inst);
        EXPECT_FALSE(exists(mngr_of(inst) + "/ZT_exec_finished.lock"));
        e->send("FC()");
        e->run_to_end(5000);
    }
    reap_session_servers();
}

const a_given_up_case given_up_cases[] = {
    {"MonoPipes", mode::MONO, channel::PIPES},
    {"MonoStdOut", mode::MONO, channel::STD_OUT},
    {"MultiPipes", mode::MULTI, channel::PIPES},
    {"MultiStdOut", mode::MULTI, channel::STD_OUT},
};

INSTANTIATE_TEST_SUITE_P(ByTheEditorsEnd, GivenUpAnswer, ::testing::ValuesIn(given_up_cases),
                         [](const ::testing::TestParamInfo<a_given_up_case>& i) { return std::string(i.param.name); });

// A tool's own message that reads as an answer's end (an FR among its
// results) goes to the editor as any other; in multi-session mode the
// router, as after every FR it relays, waits for the editor's
// acknowledgement and tells the session server the delivery: a word that
// no answer waits for, which the server drops where it reads it.  The
// editor has the whole answer, twice, the second question answered as the
// first (the word not taken for the editor's, nor for the real end's).
TEST(AToolsOwnAnswerEnd, ItsWordOfDeliveryIsDroppedAndTheSessionGoesOn) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    {
        proxy_test_support::demo_installation inst;
        ASSERT_TRUE(inst.ok());
        ASSERT_NO_FATAL_FAILURE(install(
            inst, channel::PIPES, "send RT(7:started)\nsend FR(1)\nmany 3\nsend RT(4:done)\nsend END_TOOL(0)\n"));
        // The session server traces its drop.
        proxy p(inst,
                {{"ZT_SHELL_PAUSE_MS", "0"},
                 {"ZT_COMMAND_PAUSE_MS", "0"},
                 {"ZT_TRACE_CATEGORIES", "U_INTERFACE_ENVIRONNEMENT"}},
                strings{"-framwrk_on_fifo", "-multi", "-host_name", "localhost"});
        ASSERT_GT(p.port(), 0);
        auto e = p.connect();
        ASSERT_TRUE(open_session(*e)) << ::testing::PrintToString(e->transcript());
        const auto traces = [&] { return inst.all_traces() + server_traces(inst); };
        const strings results{"RT(7:started)", "FR(1)", "RT(1:0)", "RT(1:1)", "RT(1:2)", "RT(4:done)"};
        for (int question_number = 1; question_number <= 2; ++question_number) {
            SCOPED_TRACE("question " + std::to_string(question_number));
            const std::size_t from = e->transcript().size();
            e->send(question());
            ASSERT_TRUE(e->run_until("RT(4:done)", 30000)) << ::testing::PrintToString(e->transcript()) << traces();
            ASSERT_TRUE(e->run_until("FR(", 30000)) << ::testing::PrintToString(e->transcript()) << traces();
            strings answer;
            for (std::size_t i = from; i < e->transcript().size(); ++i)
                if (e->transcript()[i].rfind("RT(", 0) == 0 || e->transcript()[i].rfind("FR(", 0) == 0)
                    answer.push_back(e->transcript()[i]);
            strings expected = results;
            expected.emplace_back("FR(1)");
            EXPECT_EQ(answer, expected) << ::testing::PrintToString(e->transcript());
            const std::string dropped = " : the router's word on a delivery that no answer waits for is dropped";
            EXPECT_TRUE(eventually(
                [&] {
                    const std::string all = traces();
                    std::size_t n = 0;
                    for (std::size_t at = all.find(dropped); at != std::string::npos; at = all.find(dropped, at + 1))
                        ++n;
                    return n >= static_cast<std::size_t>(question_number);
                },
                std::chrono::seconds(30)))
                << traces();
        }
        EXPECT_FALSE(e->ended()) << ::testing::PrintToString(e->transcript());
        e->send("FC()");
        e->run_to_end(5000);
    }
    reap_session_servers();
}

}  // namespace

}  // namespace gone_editor_answer_test
