// Editors over a long or a lossy path, end to end: orvel_proxy and its
// editors in a network namespace of the test's own, whose loopback
// interface delays every packet, and drops some (tc's netem), as a long
// or lossy network between the editors and the front end does.
// - A path of 600 ms each way: a connection silent for some 3 s after its
//   accept is past ZT_LOGIN_GRACE_MS's 2 s but not past its own round
//   trips (its system's retransmission timeout is some 3.6 s there, and
//   it is safe for twice that): a newcomer that needs its place is refused
//   in words, and its SC, sent then, logs it in.
// - A path of 50 ms each way that drops a tenth of the packets: editors of
//   one address connect at once and send their SC, into a room of 1 held
//   by an editor logged in.  Each is refused in words (KO and the empty
//   frame), then reads the end of the stream, and no reset follows: a
//   reset would destroy a segment of the refusal still to be sent again.
// Skipped where no network namespace can be made (unshare(CLONE_NEWNET)
// needs root) or the system has no netem; the scenario runs in a child
// process, which alone enters the namespace.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace long_path_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// The child's statuses when the scenario cannot run here.
constexpr int no_namespace = 77;
constexpr int no_netem = 78;

// The loopback interface up, and its packets delayed (and dropped) as
// netem's words say ("delay 600ms"); true when the system took it.
bool path_of(const std::string& netem, bool first) {
    if (first && std::system("ip link set lo up >/dev/null 2>&1") != 0) return false;
    const std::string how = first ? "add" : "change";
    return std::system(("tc qdisc " + how + " dev lo root netem " + netem + " >/dev/null 2>&1").c_str()) == 0;
}

// The error the system holds for a socket (SO_ERROR): EPIPE or ECONNRESET
// once its peer has reset the connection.
int pending_error(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 ? error : -1;
}

// The listening process's trace holds the part, within the limit.
bool traced_within(const demo_installation& inst, const proxy& p, const std::string& part,
                   std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (inst.trace_of(p.pid()).find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The listening process's work alone is looked at: one mode.
class LongPath : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    [[nodiscard]] static strings words() { return {"-framwrk_on_fifo", "-mono", "-host_name", "localhost"}; }
    // Runs the scenario in a child of a network namespace of its own whose
    // loopback is that path; skips where it cannot run.
    template <class Scenario>
    void over(const std::string& netem, Scenario scenario) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::unshare(CLONE_NEWNET) != 0) ::_exit(no_namespace);
            if (!path_of(netem, true)) ::_exit(no_netem);
            scenario();
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        const int status = os_test_support::wait_child(child, std::chrono::seconds(120));
        if (WIFEXITED(status) && WEXITSTATUS(status) == no_namespace)
            GTEST_SKIP() << "no network namespace of its own can be made here (unshare(CLONE_NEWNET) needs root)";
        if (WIFEXITED(status) && WEXITSTATUS(status) == no_netem)
            GTEST_SKIP() << "the system has no netem (tc qdisc ... netem): no long path can be made here";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child's failures are above; status " << status;
    }
    const strings refusal{"KO(1," + t(msg(1)) + ",2)", std::string(empty_frame)};
    demo_installation inst;
};

TEST_F(LongPath, ASilentConnectionIsSafeForItsOwnRoundTrips) {
    over("delay 600ms", [this] {
        proxy p(inst, {{"ZT_MAX_CONNECTIONS", "1"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}}, words());
        ASSERT_GT(p.port(), 0);
        auto slow = p.connect(std::chrono::seconds(20));
        const auto connected = std::chrono::steady_clock::now();
        // Its grace, from its round trips, is above the setting's 2 s.
        EXPECT_TRUE(traced_within(inst, p, " is safe for ", std::chrono::seconds(20))) << inst.trace_of(p.pid());
        // Silent 3.5 s after its connection, 2.9 s after its accept (its
        // last handshake segment takes 0.6 s to come): past 2 s.
        std::this_thread::sleep_until(connected + std::chrono::milliseconds(3500));
        auto newcomer = p.connect(std::chrono::seconds(20));
        newcomer->run_to_end(20000);
        EXPECT_TRUE(newcomer->ended());
        EXPECT_EQ(newcomer->transcript(), refusal) << inst.trace_of(p.pid());
        script_login(*slow, "bob", bob_password);
        EXPECT_TRUE(slow->run_until("OC(", 20000)) << ::testing::PrintToString(slow->transcript());
        EXPECT_EQ(inst.trace_of(p.pid()).find("has not logged in yet and is closed"), std::string::npos);
        slow->send("FC()");
        slow->run_to_end(20000);
    });
}

TEST_F(LongPath, RefusalsOverALossyPathReachTheEditorsInWords) {
    over("delay 50ms loss 10%", [this] {
        proxy p(inst, {{"ZT_MAX_CONNECTIONS", "1"}}, words());
        ASSERT_GT(p.port(), 0);
        auto first = p.connect(std::chrono::seconds(20));
        script_login(*first, "bob", bob_password);
        ASSERT_TRUE(first->run_until("OC(", 20000));
        constexpr int editors = 32;
        std::vector<strings> got(editors);
        std::vector<int> errors(editors, -1);
        {
            std::vector<std::thread> crowd;
            for (int i = 0; i < editors; ++i)
                crowd.emplace_back([&, i] {
                    auto e = p.connect(std::chrono::seconds(20), "127.0.0.2");
                    e->send(login("bob", bob_password));
                    e->run_to_end(20000);
                    got[static_cast<std::size_t>(i)] = e->ended() ? e->transcript() : strings{"<no end>"};
                    errors[static_cast<std::size_t>(i)] = pending_error(e->fd());
                });
            for (std::thread& t : crowd) t.join();
        }
        for (int i = 0; i < editors; ++i) {
            EXPECT_EQ(got[static_cast<std::size_t>(i)], refusal) << "editor " << i;
            EXPECT_EQ(errors[static_cast<std::size_t>(i)], 0) << "editor " << i << ": a reset";
        }
        first->send("FC()");
        first->run_to_end(20000);
    });
}

}  // namespace

}  // namespace long_path_test
