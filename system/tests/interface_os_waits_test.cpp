// Waits of the operating-system interface that the environment's channels
// stand on: opening a pipe end within a bound, and waiting on two
// descriptors at once.  Real processes on real pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_os_waits_test {

namespace {

using namespace interface_os;
using os_test_support::exited_with;
using os_test_support::scratch_dir;
using os_test_support::spawn;
using os_test_support::wait_child;
using clock_type = std::chrono::steady_clock;

std::int64_t ms_since(clock_type::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count();
}

class InterfaceOsWaits : public ::testing::Test {
  protected:
    void SetUp() override {
        utilitaires_traces::reset_for_tests();
        for (int i = 0; i < 2; ++i) {
            links[i] = file_links::create_file_link(dir.file(i == 0 ? "p0" : "p1"));
            create_tube(links[i]);
        }
    }
    void TearDown() override { utilitaires_traces::reset_for_tests(); }
    scratch_dir dir;
    file_links::file_link links[2];
};

// Either end, alone on its pipe, gives up at the bound: no descriptor is
// left open and the end comes back unopened.
TEST_F(InterfaceOsWaits, AnEndNobodyMeetsComesBackUnopenedAtTheBound) {
    for (const mode_tube mode : {mode_tube::LECTURE, mode_tube::ECRITURE}) {
        const int lowest = os_test_support::lowest_free_fd();
        const auto start = clock_type::now();
        const desc_tube end = open_tube(links[0], desc_tube{}, mode, 150);
        const std::int64_t took = ms_since(start);
        EXPECT_EQ(end.fd, -1) << image(mode);
        EXPECT_GE(took, 140) << image(mode);
        EXPECT_LT(took, 2000) << image(mode);
        EXPECT_EQ(os_test_support::lowest_free_fd(), lowest) << image(mode);
    }
}

// A peer that comes within the bound meets the end, in both directions and
// whichever of the two opens first; the frame then goes through.
TEST_F(InterfaceOsWaits, APeerThatComesWithinTheBoundMeetsTheEnd) {
    for (const int delay_ms : {0, 200}) {
        const pid_t writer = spawn([this, delay_ms] {
            ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
            const desc_tube w = open_tube(links[0], desc_tube{}, mode_tube::ECRITURE, 5000);
            if (w.fd < 0) return false;
            write_tube(w, "FC()", true);
            (void)close_tube(w);
            return true;
        });
        const desc_tube r = open_tube(links[0], desc_tube{}, mode_tube::LECTURE, 5000);
        ASSERT_GE(r.fd, 0);
        std::string S(10, '\0');
        EXPECT_EQ(read_tube(r, S, true), 4);
        EXPECT_EQ(S.substr(0, 4), "FC()");
        EXPECT_TRUE(exited_with(wait_child(writer), 0));
        (void)close_tube(r);
    }
}

// The wait on two descriptors: nothing ready times out, each side is named
// when it has data, and a writer gone counts as readable (so a reader learns
// of it instead of waiting for ever).  The writer takes each step when told
// to, through a pipe of its own.
TEST_F(InterfaceOsWaits, WaitingOnTwoDescriptorsNamesTheOnesReady) {
    int step[2];
    ASSERT_EQ(::pipe(step), 0);
    const pid_t peer = spawn([this, &step] {
        ::close(step[1]);
        const auto next = [&] {
            char c;
            return ::read(step[0], &c, 1) == 1;
        };
        desc_tube w[2];
        for (int i = 0; i < 2; ++i)
            w[i] = open_tube(links[i], desc_tube{}, mode_tube::ECRITURE, 5000);
        if (!next()) return false;
        write_tube(w[1], "second", true);
        if (!next()) return false;
        write_tube(w[0], "first", true);
        if (!next()) return false;
        (void)close_tube(w[0]);
        (void)close_tube(w[1]);
        return true;
    });
    ::close(step[0]);
    const auto go = [&] { ASSERT_EQ(::write(step[1], "s", 1), 1); };
    desc_tube r[2];
    for (int i = 0; i < 2; ++i) r[i] = open_tube(links[i], desc_tube{}, mode_tube::LECTURE, 5000);
    ASSERT_GE(r[0].fd, 0);
    ASSERT_GE(r[1].fd, 0);
    EXPECT_EQ(wait_readable(r[0].fd, r[1].fd, 50), 0);
    go();
    EXPECT_EQ(wait_readable(r[0].fd, r[1].fd, 5000), 2);
    std::string S(10, '\0');
    EXPECT_EQ(read_tube(r[1], S, true), 6);
    go();
    EXPECT_EQ(wait_readable(r[0].fd, r[1].fd, 5000), 1);
    EXPECT_EQ(read_tube(r[0], S, true), 5);
    go();
    EXPECT_TRUE(exited_with(wait_child(peer), 0));
    ::close(step[1]);
    EXPECT_EQ(wait_readable(r[0].fd, r[1].fd, 5000), 3);
    EXPECT_EQ(wait_readable(-1, -1, -1), 0);  // nothing to watch: no wait at all
    for (desc_tube& e : r) (void)close_tube(e);
    EXPECT_THROW((void)wait_readable(1000, -1, 0), PANIQUE_OS);  // not open
}

}  // namespace

}  // namespace interface_os_waits_test
