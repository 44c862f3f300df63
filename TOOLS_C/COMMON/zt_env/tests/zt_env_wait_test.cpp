// The wait for ready links over a list of transfer records: the four
// time-out forms, a peer writing later, high descriptor numbers, signals,
// descriptors that are not open, broken records, and the walks' cursor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "CListes.h"
#include "ZTLcommIP.h"
#include "ZtChannel.h"
#include "zt_env_test_support.hpp"

namespace zt_env_wait_test {

namespace {

using namespace zt_env_test_support;
using clock_type = std::chrono::steady_clock;

TEST(ToolWait, OneLookAtIdleLinks) {
    const child_run r = in_child([](checks& c) {
        pipe_pair a, b;
        fd_channel first(a.r, -1), second(b.r, -1);
        record_list list;
        list.add(&first.in);
        list.add(&second.in);
        const auto start = clock_type::now();
        c.equal(ZtWaitForChannelMessages(list.get(), 0, 0), 0, "nothing ready");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrWaitTimeout), "error -9");
        c.that(clock_type::now() - start < std::chrono::seconds(1), "at once");
        c.that(first.in.status == kZt_StatusInitial && second.in.status == kZt_StatusInitial, "statuses kept");
        // Microseconds only, and seconds with microseconds.
        c.equal(ZtWaitForChannelMessages(list.get(), 0, 20000), 0, "20 ms");
        c.equal(ZtWaitForChannelMessages(list.get(), 1, -1), -1, "negative microseconds with seconds");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrSystem), "refused as select refuses them");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_NE(r.err.find("#(default tool name):ZtL WaitForChannelMessages:probleme de select: timeout atteint\n"),
              std::string::npos)
        << r.err;
}

// Without time-out the wait returns once the peer writes: that record is
// ready, the other not; a write record on a pipe with room is ready.
TEST(ToolWait, UntilThePeerWrites) {
    pipe_pair a, b, c_pipe;
    running_child waiter([&](checks& c) {
        a.close_write();
        fd_channel idle(a.r, -1), talking(b.r, -1), writing(-1, c_pipe.w);
        record_list list;
        list.add(&idle.in);
        list.add(&talking.in);
        c.equal(ZtWaitForChannelMessages(list.get(), 0, -1), 1, "one ready");
        c.equal(talking.in.status, kZt_StatusReady, "the talking one");
        c.equal(idle.in.status, kZt_StatusNotReady, "the idle one");
        c.equal(talking.read(), "late", "its message");
        record_list writes;
        writes.add(&writing.out);
        c.equal(ZtWaitForChannelMessages(writes.get(), 5, 0), 1, "room to write");
        c.equal(writing.out.status, kZt_StatusReady, "write ready");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string f = frame("late");
    ASSERT_EQ(::write(b.w, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    const child_run r = waiter.finish();
    EXPECT_TRUE(r.ok()) << report(r);
}

// Descriptors past the 1024 of a select set are watched like any other.
TEST(ToolWait, ADescriptorPastTheSelectSetIsSeen) {
    const child_run r = in_child([](checks& c) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 1501) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        pipe_pair p;
        c.that(::dup2(p.r, 1500) == 1500, "descriptor 1500");
        fd_channel high(1500, -1);
        record_list list;
        list.add(&high.in);
        c.equal(ZtWaitForChannelMessages(list.get(), 0, 0), 0, "idle");
        ::write(p.w, "\0\0\0\1x", 5);
        c.equal(ZtWaitForChannelMessages(list.get(), 1, 0), 1, "seen");
        c.equal(high.in.status, kZt_StatusReady, "ready");
        c.equal(high.read(), "x", "read");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

TEST(ToolWait, SignalsClosedDescriptorsAndBrokenRecords) {
    const child_run r = in_child([](checks& c) {
        g_ztStandalone = 1;
        pipe_pair p, q;
        fd_channel link(p.r, -1), broken(q.r, -1);
        record_list list;
        list.add(&link.in);
        // A signal during a wait without time-out.
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigaction(SIGALRM, &action, nullptr);
        itimerval timer{};
        timer.it_value.tv_usec = 50000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        c.equal(ZtWaitForChannelMessages(list.get(), 0, -1), -1, "interrupted");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrWaitInterrupted), "error -8");
        // A broken record is not watched, whatever its descriptor holds.
        ::write(q.w, "\0\0\0\1y", 5);
        broken.in.status = kZt_StatusBroken;
        record_list only_broken;
        only_broken.add(&broken.in);
        only_broken.add(&link.in);
        c.equal(ZtWaitForChannelMessages(only_broken.get(), 0, 0), 0, "the broken one ignored");
        c.equal(broken.in.status, kZt_StatusBroken, "still broken");
        // A descriptor that is not open fails the wait.
        p.close_read();
        c.equal(ZtWaitForChannelMessages(list.get(), 0, 0), -1, "not open");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrSystem), "error -4");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_NE(r.err.find("ZtL WaitForChannelMessages:passage ds select mais signal recu \n"), std::string::npos);
    EXPECT_NE(r.err.find("ZtL WaitForChannelMessages:probleme de select\n"), std::string::npos);
}

// The wait walks its list as every walk does: the walk's cursor is left
// on the list's last live record, whether the wait timed out (one walk) or
// found a ready record (a second walk sets the statuses), broken or not;
// a wait on an empty list leaves the cursor where it was.
TEST(ToolWait, LeavesTheCursorAsItsWalksDo) {
    const child_run r = in_child([](checks& c) {
        g_ztStandalone = 1;
        pipe_pair a, b, q;
        fd_channel first(a.r, -1), second(b.r, -1), last(q.r, -1);
        record_list list;
        list.add(&first.in);
        list.add(&second.in);
        list.add(&last.in);
        const auto on_last = [&](const std::string& when) {
            c.that(pTeteParcours == list.get(), when + ": the cursor's list");
            c.that(hLastIndex != nullptr && hLastIndex->element == &last.in, when + ": on the last record");
            c.that(ParcoursSuivant() == nullptr, when + ": nothing after it");
            c.that(ParcoursPrecedent() == &second.in, when + ": the second before it");
        };
        ListeInit();
        c.equal(ZtWaitForChannelMessages(list.get(), 0, 0), 0, "idle");
        on_last("after a time-out");
        ::write(a.w, "\0\0\0\1x", 5);
        ListeInit();
        c.equal(ZtWaitForChannelMessages(list.get(), 1, 0), 1, "the first ready");
        c.equal(first.in.status, kZt_StatusReady, "its status");
        on_last("after a ready record");
        last.in.status = kZt_StatusBroken;
        ListeInit();
        c.equal(ZtWaitForChannelMessages(list.get(), 1, 0), 1, "the first still ready");
        on_last("with the last record broken");
        record_list empty;
        ListePremier(list.get());
        const NoeudListe* before = hLastIndex;
        c.equal(ZtWaitForChannelMessages(empty.get(), 0, 0), 0, "nothing to watch");
        c.that(pTeteParcours == list.get() && hLastIndex == before, "an empty list moves no cursor");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

TEST(ToolWaitDeathTest, ANullListOrOneWithoutItsMagicAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TeteListe fake{};
    EXPECT_DEATH(ZtWaitForChannelMessages(&fake, 0, 0), "Zt ParcoursListe:bad list magic");
    EXPECT_DEATH(ZtWaitForChannelMessages(nullptr, 0, 0), "Zt ParcoursListe:liste==NULL");
}

}  // namespace

}  // namespace zt_env_wait_test
