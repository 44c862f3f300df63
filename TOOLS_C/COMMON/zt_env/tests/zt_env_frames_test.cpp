// Frames on a link between two processes, checked byte by byte: the length
// word, the close, empty texts, frames too long for the receive buffer,
// frames in pieces, a link that ends or stalls in the middle of a frame,
// and writes to a link whose reader has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ZTLcommIP.h"
#include "ZtChannel.h"
#include "zt_env_test_support.hpp"

namespace zt_env_frames_test {

namespace {

using namespace zt_env_test_support;

// The tool writes "AB", an empty text, a text in one frame, and closes.
TEST(ToolFrames, WhatTheToolWritesByteByByte) {
    pipe_pair link;
    const child_run r = in_child([&](checks& c) {
        link.close_read();
        fd_channel tool(-1, link.w);
        tool.write("AB");
        c.equal(tool.out.done, 2L, "done");
        tool.write("");
        c.equal(g_ztErrno, 0L, "an empty text is a success");
        c.equal(ZT_Write_Sync(link.w, ""), 0L, "nothing written for it");
        tool.close();
        c.equal(g_ztErrno, 0L, "closed");
    });
    link.close_write();
    const std::string bytes = drain(link.r);
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(bytes, std::string("\0\0\0\2AB\0\0\0\0", 10));
}

// The environment's side writes frames in pieces, with pauses; the tool
// reads each whole.  A frame of 2000 characters is dropped (read through),
// and the next one read whole; the close gives 0.
TEST(ToolFrames, WhatTheToolReads) {
    pipe_pair link;
    const std::string big(2000, 'x');
    running_child r([&](checks& c) {
        link.close_write();
        fd_channel tool(link.r, -1);
        c.equal(tool.read(), "hello", "a frame in pieces");
        c.equal(tool.read(), "", "the frame of 2000 characters");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "dropped");
        c.equal(tool.in.status, kZt_StatusInitial, "not broken");
        c.equal(tool.read(), std::string(1023, 'y'), "the longest frame, after it");
        c.equal(tool.read(), "", "the close");
        c.equal(g_ztErrno, 0L, "the close is no error");
        c.equal(tool.in.length, 0L, "length 0");
    });
    link.close_read();
    const std::string hello = frame("hello");
    for (std::size_t i = 0; i < hello.size(); ++i) {
        ASSERT_EQ(::write(link.w, hello.data() + i, 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string rest = frame(big) + frame(std::string(1023, 'y')) + std::string(4, '\0');
    ASSERT_EQ(::write(link.w, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    link.close_write();
    const child_run done = r.finish();
    EXPECT_TRUE(done.ok()) << report(done);
    EXPECT_NE(done.err.find("Zt ReadInChannel:frame of 2000 characters over the receive capacity of 1024, dropped"),
              std::string::npos)
        << done.err;
}

// A link that ends in the middle of a frame is the peer's close; one that
// stalls there is lost after the frame time limit, and its record broken
// for good.
TEST(ToolFrames, ALinkEndingOrStallingInAFrame) {
    for (const bool stall : {false, true}) {
        pipe_pair link;
        running_child r([&](checks& c) {
            link.close_write();
            ZtLSetFrameTimeLimit(200);
            fd_channel tool(link.r, -1);
            const auto start = std::chrono::steady_clock::now();
            c.equal(tool.read(), "", "nothing of the frame");
            if (!stall) {
                c.equal(g_ztErrno, 0L, "the close");
                return;
            }
            c.that(std::chrono::steady_clock::now() - start < std::chrono::seconds(5), "within the time limit");
            c.equal(g_ztErrno, static_cast<long>(kZt_ErrBrokenChannel), "lost");
            c.equal(tool.in.status, kZt_StatusBroken, "broken");
            c.equal(tool.read(), "", "a broken record reads nothing");
            c.equal(g_ztErrno, static_cast<long>(kZt_ErrBrokenChannel), "and says so");
        });
        link.close_read();
        const std::string part = frame("abcde").substr(0, 6);
        ASSERT_EQ(::write(link.w, part.data(), part.size()), 6);
        if (!stall) link.close_write();
        const child_run done = r.finish();
        EXPECT_TRUE(done.ok()) << (stall ? "stall\n" : "end\n") << report(done);
    }
}

// A signal that interrupts a blocking read does not cut the frame: the
// read goes on.
TEST(ToolFrames, AnInterruptedReadGoesOn) {
    pipe_pair link;
    running_child r([&](checks& c) {
        link.close_write();
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ::sigaction(SIGALRM, &action, nullptr);
        itimerval timer{};
        timer.it_value.tv_usec = 20000;
        timer.it_interval.tv_usec = 20000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        fd_channel tool(link.r, -1);
        c.equal(tool.read(), "whole", "the frame");
        c.equal(g_ztErrno, 0L, "no error");
    });
    link.close_read();
    const std::string f = frame("whole");
    ASSERT_EQ(::write(link.w, f.data(), 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::write(link.w, f.data() + 3, f.size() - 3), static_cast<ssize_t>(f.size() - 3));
    const child_run done = r.finish();
    EXPECT_TRUE(done.ok()) << report(done);
}

// A non-blocking read with nothing waiting returns at once.
TEST(ToolFrames, ANonBlockingReadWithNothingWaiting) {
    pipe_pair link;
    const child_run r = in_child([&](checks& c) {
        fd_channel tool(link.r, -1);
        const auto start = std::chrono::steady_clock::now();
        c.equal(tool.read(kZt_ModeNonBlocking), "", "nothing");
        c.equal(g_ztErrno, 0L, "no error");
        c.that(std::chrono::steady_clock::now() - start < std::chrono::seconds(1), "at once");
        c.equal(ZT_Read_Async(link.r, tool.buffer), 0L, "the frame call alike");
        ::write(link.w, "\0\0\0\2ok", 6);
        c.equal(tool.read(kZt_ModeNonBlocking), "ok", "a frame waiting");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

// With SIGPIPE at its default action, a write to a pipe whose reader has
// gone would end the tool: ZtChannelInit ignores it, and the write marks
// the record broken instead.  The descriptor is closed and forgotten, so
// the channel's close does not close its number again.
TEST(ToolFrames, AWriteWithoutReaderBreaksTheRecord) {
    pipe_pair link;
    link.close_read();
    const child_run r = in_child([&](checks& c) {
        ::signal(SIGPIPE, SIG_DFL);
        ZtChannelInit();
        fd_channel tool(-1, link.w);
        tool.write("lost");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBrokenChannel), "broken");
        c.equal(tool.out.status, kZt_StatusBroken, "the record");
        c.equal(tool.param.u.fifo.writeDescriptor, -1, "the descriptor forgotten");
        tool.write("again");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBrokenChannel), "ignored afterwards");
        const int reused = ::dup(0);
        tool.close();
        c.equal(g_ztErrno, 0L, "closed");
        c.that(::fcntl(reused, F_GETFD) != -1, "another file's descriptor left alone");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.err, "#(default tool name):Zt WriteInChannel FIFO:  BROKEN COMMUNICATION\n"
                     "#(default tool name):no std out, no DefaultOutput:TR(45:Zt WriteInChannel FIFO:  BROKEN "
                     "COMMUNICATION)\n");
}

}  // namespace

}  // namespace zt_env_frames_test
