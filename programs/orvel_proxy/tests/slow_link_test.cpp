// The tests' own link (slow_link.hpp), seen by datagrams from its far side
// to its near one: they take the link's delay, queue behind each other on
// a capped line, are dropped in the link's share, and none passes while
// the link is cut.  Skipped, saying why, where the link cannot be made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "programs/orvel_proxy/tests/slow_link.hpp"

namespace slow_link_test {

namespace {

using slow_link::side;
using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

constexpr int port = 7777;

// The near side's address at the test's port.
sockaddr_in near_end() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, slow_link::near_address, &a.sin_addr);
    return a;
}

// A datagram socket of the side, bound to the near end when it is the
// near side's; closed at the end of its scope.
struct datagram_socket {
    datagram_socket(const slow_link::link& path, side s)
        : fd(path.in(s, [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); })) {
        const sockaddr_in a = near_end();
        if (s == side::NEAR && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            ADD_FAILURE() << "the near end cannot be bound";
    }
    datagram_socket(const datagram_socket&) = delete;
    datagram_socket& operator=(const datagram_socket&) = delete;
    ~datagram_socket() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

void send_to_near(int fd, const std::string& text) {
    const sockaddr_in a = near_end();
    if (::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) !=
        static_cast<ssize_t>(text.size()))
        ADD_FAILURE() << "no send";
}

// The next datagram within the limit, empty when none came.
std::string next_datagram(int fd, milliseconds limit = milliseconds(10000)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
    char b[2048];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string();
}

struct timed_case {
    const char* name;
    slow_link::shape shape;
    int datagrams;
    std::size_t size;
    // The least time from the first's sending to the last's coming.
    milliseconds least;
};

void PrintTo(const timed_case& c, std::ostream* out) { *out << c.name; }

class SlowLinkTimes : public ::testing::TestWithParam<timed_case> {};

TEST_P(SlowLinkTimes, DatagramsTakeTheirTime) {
    const timed_case& c = GetParam();
    const slow_link::link path(c.shape);
    if (!path.ok()) GTEST_SKIP() << path.why();
    const datagram_socket near(path, side::NEAR);
    const datagram_socket far(path, side::FAR);
    const auto start = clock_type::now();
    for (int i = 0; i < c.datagrams; ++i) send_to_near(far.fd, std::string(c.size, static_cast<char>('a' + i % 26)));
    for (int i = 0; i < c.datagrams; ++i)
        EXPECT_EQ(next_datagram(near.fd), std::string(c.size, static_cast<char>('a' + i % 26))) << "datagram " << i;
    EXPECT_GE(clock_type::now() - start, c.least);
}

// 40 datagrams of 1,000 bytes (1,028 with their headers) at 200,000 bytes
// a second: 0.2 s on the line, with no delay.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SlowLinkTimes,
    ::testing::Values(timed_case{"Delay", {.delay = milliseconds(300)}, 1, 10, milliseconds(300)},
                      timed_case{"Cap", {.bytes_per_s = 200000}, 40, 1000, milliseconds(200)}),
    [](const ::testing::TestParamInfo<timed_case>& i) { return std::string(i.param.name); });

// Of 400 datagrams, a share near the loss is dropped, and the others
// come.  They go in batches, each taken before the next (the receiving
// socket's buffer holds some 250 small datagrams).
TEST(SlowLink, DropsItsShare) {
    const slow_link::link path({.loss = 0.25, .seed = 3});
    if (!path.ok()) GTEST_SKIP() << path.why();
    const datagram_socket near(path, side::NEAR);
    const datagram_socket far(path, side::FAR);
    constexpr int batches = 8;
    constexpr int batch = 50;
    int came = 0;
    for (int b = 1; b <= batches; ++b) {
        for (int i = 0; i < batch; ++i) send_to_near(far.fd, "x");
        const auto limit = clock_type::now() + std::chrono::seconds(10);
        while (path.relayed() + path.dropped() < b * batch && clock_type::now() < limit)
            std::this_thread::sleep_for(milliseconds(2));
        ASSERT_EQ(path.relayed() + path.dropped(), b * batch);
        while (came < path.relayed() && !next_datagram(near.fd).empty()) ++came;
    }
    EXPECT_EQ(came, path.relayed());
    EXPECT_TRUE(next_datagram(near.fd, milliseconds(0)).empty());
    EXPECT_GT(path.dropped(), batches * batch * 15 / 100);
    EXPECT_LT(path.dropped(), batches * batch * 35 / 100);
}

// While cut, a datagram is dropped; once the link is whole again, the next
// one comes, first.
TEST(SlowLink, CutDropsEverything) {
    slow_link::link path({.delay = milliseconds(50)});
    if (!path.ok()) GTEST_SKIP() << path.why();
    const datagram_socket near(path, side::NEAR);
    const datagram_socket far(path, side::FAR);
    path.cut(true);
    send_to_near(far.fd, "lost");
    const auto limit = clock_type::now() + std::chrono::seconds(10);
    while (path.dropped() == 0 && clock_type::now() < limit) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(path.dropped(), 1);
    path.cut(false);
    send_to_near(far.fd, "after");
    EXPECT_EQ(next_datagram(near.fd), "after");
    EXPECT_EQ(path.relayed(), 1);
}

}  // namespace

}  // namespace slow_link_test
