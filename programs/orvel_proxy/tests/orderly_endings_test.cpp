// Endings of an editor's connection that are no fault, as the front end's
// traces tell them: an editor that ends its connection (FC()) where its
// login's answer is expected ends it in order, and an editor gone before
// the front end's close (its connection reset: closed with bytes of ours
// unread, or ended at once) leaves nothing to shut down, which is no
// failure of the shutdown.  orvel_proxy on a demo installation, every
// trace category on, editors over loopback; a reset is made as a system
// makes it for an editor that ends with bytes unread (SO_LINGER of 0).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace orderly_endings_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;

// The connection's reset, at once: what the editor's system sends when it
// ends with bytes of the front end unread.
void reset(std::unique_ptr<editor>& e) {
    const linger at_once{1, 0};
    ::setsockopt(e->fd(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    e.reset();
}

// Waits (20 s at most) until the text holds the line; answers the text.
template <class Read>
std::string wait_for(const std::string& line, Read read) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text = read();
    while (text.find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = read();
    }
    return text;
}

const std::map<std::string, std::string> every_trace{{"ZT_TRACE_CATEGORIES", "ALL"}, {"ZT_SHELL_PAUSE_MS", "0"}};
const std::string peer_gone = "CLOSE_SOCKET : the peer had gone already, nothing to shut down";
const std::string shutdown_fault = "CLOSE_SOCKET : probleme sur le shutdown";

class OrderlyEndings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    [[nodiscard]] std::string front_end_errors() const { return read_file(inst.root() + "/proxy_stderr"); }
    demo_installation inst;
};

// The editor answers the front end's SC with FC() in place of its
// version: the connection's process traces the editor's end, no
// exception, and closes the connection.
TEST_F(OrderlyEndings, AnFcInPlaceOfTheLoginsAnswerIsTheEditorsEnd) {
    proxy p(inst, every_trace);
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    e->on("SC(", {"FC()"});
    e->send(login("Administrator", admin_password));
    e->run_to_end(10000);
    ASSERT_TRUE(e->ended());
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("Fin de connexion a l'initiative de Orvel"), std::string::npos) << traces;
    EXPECT_EQ(traces.find("Other exception"), std::string::npos) << traces;
    EXPECT_EQ(traces.find(shutdown_fault), std::string::npos) << traces;
}

// In multi-session mode the editor ends its session (FS(1), which the
// router answers FS()) and its connection (FC()), and closes at once,
// resetting the connection: the connection's process reads the FC() and
// ends with nothing left to shut down, said as such.  The connection's
// process is stopped while the editor sends its FC() and resets, so that
// the reset has come before it reads the FC(), as it has on a loaded
// machine or a slower network.
TEST_F(OrderlyEndings, AnEditorGoneAfterItsFsAndFcIsNoFaultOfTheShutdown) {
    proxy p(inst, every_trace, {"-framwrk_on_fifo", "-multi", "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto e = p.connect();
    ASSERT_TRUE(open_admin_session(*e, "s1"));
    const std::vector<int> served = children_of(p.pid(), "orvel_proxy");
    ASSERT_EQ(served.size(), 1u);
    e->send("FS(1)");
    ASSERT_TRUE(e->run_until("FS()")) << ::testing::PrintToString(e->transcript());
    ASSERT_EQ(::kill(served[0], SIGSTOP), 0);
    e->send("FC()");
    reset(e);
    ASSERT_EQ(::kill(served[0], SIGCONT), 0);
    const std::string trace = wait_for(peer_gone, [&] { return inst.trace_of(served[0]); });
    EXPECT_NE(trace.find(peer_gone), std::string::npos) << trace;
    EXPECT_EQ(trace.find(shutdown_fault), std::string::npos) << trace;
    EXPECT_EQ(front_end_errors().find("ZT_encapsulation_shutdown"), std::string::npos) << front_end_errors();
}

// One editor fills the room (ZT_MAX_CONNECTIONS 1); the next is refused,
// but it is gone before the listening process takes it (the listening
// process stopped meanwhile): the refusal's close has nothing to shut down,
// said as such, and the listening process goes on.
TEST_F(OrderlyEndings, ARefusedEditorAlreadyGoneIsNoFaultOfTheShutdown) {
    std::map<std::string, std::string> env = every_trace;
    env.emplace("ZT_MAX_CONNECTIONS", "1");
    proxy p(inst, env);
    ASSERT_GT(p.port(), 0);
    auto first = p.connect();
    script_login(*first, "Administrator", admin_password);
    ASSERT_TRUE(first->run_until("OC("));
    ASSERT_EQ(::kill(p.pid(), SIGSTOP), 0);
    auto refused = p.connect();
    reset(refused);
    ASSERT_EQ(::kill(p.pid(), SIGCONT), 0);
    // Its refusal's sending side cannot be shut: the connection is closed
    // at once, as one its editor has ended, with no fault of the shutdown.
    const std::string closed = "ORVEL_PROXY : a refused connection is closed, its editor has ended it";
    const std::string trace = wait_for(closed, [&] { return inst.trace_of(p.pid()); });
    EXPECT_NE(trace.find(closed), std::string::npos) << trace;
    EXPECT_EQ(trace.find(shutdown_fault), std::string::npos) << trace;
    EXPECT_EQ(front_end_errors().find("ZT_encapsulation_shutdown"), std::string::npos) << front_end_errors();
    // The listening process serves the next editor once the room has a place.
    first->send("FC()");
    first->run_to_end(5000);
    EXPECT_TRUE(first->ended());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!children_of(p.pid()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto next = p.connect();
    script_login(*next, "Administrator", admin_password);
    EXPECT_TRUE(next->run_until("OC("));
}

}  // namespace

}  // namespace orderly_endings_test
