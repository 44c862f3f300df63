// Editors over a long or a lossy path, end to end: orvel_proxy in the
// near namespace of a link of the test's own (slow_link.hpp), its editors
// in the far one, connected to its address over the link, whose relay
// delays every packet, and drops some, both ways, as a long or lossy
// network between the editors and the front end does.
// - A path of 600 ms each way: a connection silent for some 3 s after its
//   accept is past ZT_LOGIN_GRACE_MS's 2 s but not past its own round
//   trips (its system's retransmission timeout is some 3.6 s there, and
//   it is safe for twice that): a newcomer that needs its place is refused
//   in words, and its SC, sent then, logs it in.
// - A path of 50 ms each way that drops a tenth of the packets: editors of
//   one address connect at once and send their SC, into a room of 1 held
//   by an editor logged in (over the front end's own loopback).  Each is
//   refused in words (KO and the empty frame), then reads the end of the
//   stream, and no reset follows: a reset would destroy a segment of the
//   refusal still to be sent again.
// Skipped, saying why, where the link cannot be made: its network
// namespaces need root, and its devices /dev/net/tun.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "programs/orvel_proxy/tests/slow_link.hpp"

namespace long_path_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::editor;
using scripted_editor::empty_frame;
using slow_link::side;
using strings = std::vector<std::string>;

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
    // The front end in the link's near namespace.
    [[nodiscard]] std::unique_ptr<proxy> front_end(const slow_link::link& path,
                                                   std::map<std::string, std::string> env) const {
        return path.in(side::NEAR, [&] {
            return std::make_unique<proxy>(inst, std::move(env),
                                           strings{"-framwrk_on_fifo", "-mono", "-host_name", "localhost"});
        });
    }
    // An editor of the far namespace, connected over the link.
    [[nodiscard]] static std::unique_ptr<editor> over(const slow_link::link& path, const proxy& p) {
        return path.in(side::FAR,
                       [&] { return p.connect(std::chrono::seconds(20), nullptr, slow_link::near_address); });
    }
    const strings refusal{"KO(1," + t(msg(1)) + ",2)", std::string(empty_frame)};
    demo_installation inst;
};

TEST_F(LongPath, ASilentConnectionIsSafeForItsOwnRoundTrips) {
    const slow_link::link path({.delay = std::chrono::milliseconds(600)});
    if (!path.ok()) GTEST_SKIP() << path.why();
    const auto p = front_end(path, {{"ZT_MAX_CONNECTIONS", "1"}, {"ZT_TRACE_CATEGORIES", "U_DEFAULT"}});
    ASSERT_GT(p->port(), 0);
    auto slow = over(path, *p);
    const auto connected = std::chrono::steady_clock::now();
    // Its grace, from its round trips, is above the setting's 2 s.
    EXPECT_TRUE(traced_within(inst, *p, " is safe for ", std::chrono::seconds(20))) << inst.trace_of(p->pid());
    // Silent 3.5 s after its connection, 2.9 s after its accept (its last
    // handshake segment takes 0.6 s to come): past 2 s.
    std::this_thread::sleep_until(connected + std::chrono::milliseconds(3500));
    auto newcomer = over(path, *p);
    newcomer->run_to_end(20000);
    EXPECT_TRUE(newcomer->ended());
    EXPECT_EQ(newcomer->transcript(), refusal) << inst.trace_of(p->pid());
    script_login(*slow, "bob", bob_password);
    EXPECT_TRUE(slow->run_until("OC(", 20000)) << ::testing::PrintToString(slow->transcript());
    EXPECT_EQ(inst.trace_of(p->pid()).find("has not logged in yet and is closed"), std::string::npos);
    slow->send("FC()");
    slow->run_to_end(20000);
}

TEST_F(LongPath, RefusalsOverALossyPathReachTheEditorsInWords) {
    const slow_link::link path({.delay = std::chrono::milliseconds(50), .loss = 0.1, .seed = 7});
    if (!path.ok()) GTEST_SKIP() << path.why();
    const auto p = front_end(path, {{"ZT_MAX_CONNECTIONS", "1"}});
    ASSERT_GT(p->port(), 0);
    auto first = path.in(side::NEAR, [&] { return p->connect(std::chrono::seconds(20)); });
    script_login(*first, "bob", bob_password);
    ASSERT_TRUE(first->run_until("OC(", 20000));
    constexpr int editors = 32;
    std::vector<strings> got(editors);
    std::vector<int> errors(editors, -1);
    {
        std::vector<std::thread> crowd;
        for (int i = 0; i < editors; ++i)
            crowd.emplace_back([&, i] {
                auto e = over(path, *p);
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
    // The path did drop packets.
    EXPECT_GT(path.dropped(), 0);
    first->send("FC()");
    first->run_to_end(20000);
}

}  // namespace

}  // namespace long_path_test
