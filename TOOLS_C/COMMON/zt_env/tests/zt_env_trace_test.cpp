// Traces, status messages, warnings and the send of one command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ZtClSend.h"
#include "ZtEnv.h"
#include "zt_env_test_support.hpp"

namespace zt_env_trace_test {

namespace {

using namespace zt_env_test_support;

// The null message is replaced by a complaint that takes the route of an ordinary trace: printed
// with the # prefix on standard error, then sent as a TR command. The 22 in TR(22:...) is the
// length of the complaint, 9 characters for "Zt Trace:" and 13 for "message==NULL".
TEST(ToolTrace, ANullMessageInStandardOutputMode) {
    const child_run r = in_child([](checks&) {
        g_ztStdOut = 1;
        ZtTrace(nullptr);
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.err, "#(default tool name):Zt Trace:message==NULL\n");
    EXPECT_EQ(r.out, "TR(22:Zt Trace:message==NULL)\n");
}

// Both flags are set on purpose: standalone mode wins over standard-output mode, so no TR command
// appears on standard output.
TEST(ToolTrace, StandaloneTracesArePrintedOnly) {
    const child_run r = in_child([](checks&) {
        g_ztStdOut = 1;
        g_ztStandalone = 1;
        ZtTrace("alone");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.err, "#(default tool name):alone\n");
    EXPECT_EQ(r.out, "");
}

// 255 characters are one command; 256 are refused, with a short complaint
// that is itself sent.  A trace whose TR would be 256 characters long is
// printed, and its send is replaced by the complaint.
TEST(ToolSend, TheCommandLimit) {
    const std::string longest(255, 'a'), over(256, 'b');
    // The wrapping adds 8 characters, "TR(247:" and ")", so 247 gives a command of exactly 255 and
    // 248 one of 256.
    const std::string trace_longest(247, 'c'), trace_over(248, 'd');
    // The complaint quotes the first 50 characters of the refused command. Here that command is
    // already wrapped, so "TR(248:" takes 7 of them and 43 are left for the d's.
    const std::string complaint =
        "Zt ClSendChannelDolv:DOLV command too large (256 bytes):TR(248:" + std::string(43, 'd') + "...";
    const child_run r = in_child([&](checks& c) {
        g_ztStdOut = 1;
        ZtClSendChannelDolv(nullptr, longest.c_str());
        c.equal(g_ztErrno, 0L, "255 sent");
        ZtClSendChannelDolv(nullptr, over.c_str());
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "256 refused");
        ZtTrace(trace_longest.c_str());
        ZtTrace(trace_over.c_str());
    });
    EXPECT_TRUE(r.ok()) << report(r);
    const std::string over_complaint = "Zt ClSendChannelDolv:DOLV command too large (256 bytes):" +
                                       std::string(50, 'b') + "...";
    // Neither refused command appears here, only its complaint. A complaint quotes at most 50
    // characters so that its own TR stays below the limit: over_complaint has 56 + 50 + 3 = 109
    // characters, 117 once wrapped.
    EXPECT_EQ(r.out, longest + "\n" + "TR(" + std::to_string(over_complaint.size()) + ":" + over_complaint + ")\n" +
                         "TR(247:" + trace_longest + ")\n" + "TR(" + std::to_string(complaint.size()) + ":" +
                         complaint + ")\n");
    // The 255 a's are absent because a direct send prints nothing when it succeeds. The 248 d's
    // are present in full, before their complaint: a trace is printed first and sent afterwards.
    EXPECT_EQ(r.err, "#(default tool name):" + over_complaint + "\n#(default tool name):" + trace_longest +
                         "\n#(default tool name):" + trace_over + "\n#(default tool name):" + complaint + "\n");
}

// A trace never changes the error code its caller left, sent or refused,
// nor the system's error number.
TEST(ToolTrace, KeepsTheCallersErrorCode) {
    const child_run r = in_child([](checks& c) {
        g_ztStdOut = 1;
        // This code must differ from kZt_ErrBadUse, which a refused direct send leaves, or the
        // second check could not tell a kept code from an overwritten one.
        g_ztErrno = kZt_ErrFifo;
        errno = EACCES;
        ZtTrace("sent");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrFifo), "after a sent trace");
        // Wrapped, 300 characters make a command of 308, so this send is refused.
        ZtTrace(std::string(300, 'x').c_str());
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrFifo), "after a refused send");
        c.equal(errno, EACCES, "the system's error number");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

TEST(ToolSend, WithoutStandardOutputNorChannel) {
    // No mode is set and no channel is given, so the command has nowhere to go: it is shown on
    // standard error, already wrapped, after the trace itself.
    const child_run r = in_child([](checks&) { ZtTrace("x"); });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.err, "#(default tool name):x\n#(default tool name):no std out, no DefaultOutput:TR(1:x)\n");
    EXPECT_EQ(r.out, "");
}

TEST(ToolMessages, StatusMessagesAndWarnings) {
    struct row {
        const char* name;
        int started, allowed, standalone;
        const char* out;
        const char* err;
    };
    // The status message is sent when the tool was started by the environment or is allowed to;
    // otherwise it is printed bare in standalone mode and dropped without it. The warning does not
    // depend on these flags: every row expects it on both outputs, even the standalone one, unlike
    // a trace.
    const row rows[] = {
        {"by hand with -s", 0, 0, 1, "", "wait\n$(default tool name):warn\n"},
        {"by hand without -s", 0, 0, 0, "", "$(default tool name):warn\n"},
        {"allowed by hand", 0, 1, 0, "STT_MSG(4:wait)\n", "$(default tool name):warn\n"},
        {"started by the environment", 1, 0, 0, "STT_MSG(4:wait)\n", "$(default tool name):warn\n"},
    };
    for (const row& k : rows) {
        const child_run r = in_child([&](checks&) {
            g_ztStdOut = 1;
            g_ztStartedByZentoria = k.started;
            g_ztSTT_MSG_Allowed = k.allowed;
            g_ztStandalone = k.standalone;
            ZtSendWaitingMessage("wait");
            ZtOldSVimpression("warn");
        });
        EXPECT_TRUE(r.ok()) << k.name << "\n" << report(r);
        EXPECT_EQ(r.out, std::string(k.out) + "WN(4:warn)\n") << k.name;
        EXPECT_EQ(r.err, k.err) << k.name;
    }
    const child_run nulls = in_child([](checks& c) {
        g_ztStandalone = 1;
        ZtSendWaitingMessage(nullptr);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "null status message");
        ZtOldSVimpression(nullptr);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "null warning");
    });
    EXPECT_TRUE(nulls.ok()) << report(nulls);
    EXPECT_EQ(nulls.err,
              "#(default tool name):Zt SendWaitingMessage:message==NULL\n"
              "#(default tool name):Zt OldSVimpression/2:message==NULL\n");
}

// With entry traces on, a command sent on the current output is one frame:
// the traces of the send itself are written on standard error only, not
// sent on the record the send is using.
TEST(ToolSend, EntryTracesOfASendDoNotTakeItsRecord) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const child_run r = in_child([&](checks& c) {
        ::close(p[0]);
        fd_channel link(-1, p[1]);
        // The global points into link, so link has to outlive every send made through it.
        g_ztCurrentOutputChannelIOParams = &link.out;
        ZtSetChannelTrace(3);
        ZtClSendChannelDolv(nullptr, "AB");
        c.equal(g_ztErrno, 0L, "sent");
        // An ordinary trace after the send must reach the channel again, which shows that the
        // record is held back only while a send is using it.
        ZtTrace("T");
        ::close(p[1]);
    });
    ::close(p[1]);
    // The parent's write end has to be closed by now, or the read would wait for its time limit
    // instead of seeing the end of the pipe.
    const std::string bytes = drain(p[0]);
    ::close(p[0]);
    EXPECT_TRUE(r.ok()) << report(r);
    // The expected bytes are the length 2 and "AB", then the length 7 and "TR(1:T)"; an entry
    // trace sent on the record would add a frame.
    EXPECT_EQ(bytes, frame("AB") + frame("TR(1:T)"));
    // Proves that entry traces were really on; without them the check on the bytes would pass for
    // nothing.
    EXPECT_NE(r.err.find("#(default tool name):Zt WriteInChannel\n"), std::string::npos) << r.err;
}

}  // namespace

}  // namespace zt_env_trace_test
