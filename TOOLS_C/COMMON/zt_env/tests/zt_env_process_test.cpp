// The starters of other programs, with a recording program in place of the
// started one: its arguments exactly, its open descriptors, SIGPIPE given
// back, a program that cannot be executed, and the refusals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZTLprocess.h"
#include "zt_env_test_support.hpp"

namespace zt_env_process_test {

namespace {

using namespace zt_env_test_support;

// Arguments as the recorder writes them: each followed by a NUL.
std::string recorded(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += w + std::string(1, '\0');
    return s;
}

const std::vector<std::string> awkward = {"a b", "it's", "$HOME", "", "x;y|z"};

struct recording {
    std::string args, fds, sigpipe, argv0, stdin_text;
};

recording read_recording(const std::string& dir) {
    return {read_file(dir + "/args"), read_file(dir + "/fds"), read_file(dir + "/sigpipe"),
            read_file(dir + "/argv0"), read_file(dir + "/stdin")};
}

// In the calling (child) process: the recorder writes into dir, and SIGPIPE
// is ignored, as every program of the system runs.
void record_into(const std::string& dir) {
    ::setenv("ZT_RECORDER_DIR", dir.c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
}

bool ended_with(pid_t pid, int code) {
    const int status = os_test_support::wait_child(pid);
    return os_test_support::exited_with(status, code);
}

TEST(ToolStarters, TheShellStarterPassesEveryWordAsItIs) {
    scratch_dir dir;
    const child_run r = in_child([&](checks& c) {
        record_into(dir.path());
        const int status = ZTExecutionAsynchroneBySystem(ZT_RECORDER_PATH, "a b", "it's", "$HOME", "", "x;y|z",
                                                         static_cast<const char*>(nullptr));
        c.equal(status, 0, "the shell's status");
        c.that(await_file(dir.file("args")), "the program ran");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    const recording got = read_recording(dir.path());
    EXPECT_EQ(got.args, recorded(awkward));
    EXPECT_EQ(got.sigpipe, "default");
}

TEST(ToolStarters, TheShellStarterRefusesALongCommand) {
    const child_run r = in_child([](checks& c) {
        g_ztStandalone = 1;
        // '/bin/true' 'w...' & holds 999 characters with a word of 983.
        const std::string fits(983, 'w'), over(984, 'w');
        c.equal(ZTExecutionAsynchroneBySystem("/bin/true", over.c_str(), static_cast<const char*>(nullptr)), -1,
                "1000 characters refused");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "error -1");
        c.equal(ZTExecutionAsynchroneBySystem("/bin/true", fits.c_str(), static_cast<const char*>(nullptr)), 0,
                "999 characters run");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.err, "#(default tool name):ZT ExecutionAsynchroneBySystem:command of 1000 characters, more than 999\n");
}

// Fork and exec: the arguments exactly, SIGPIPE given back, the tool's
// standard descriptors inherited; the synchronous form gives 0 to 2 on
// "/dev/null" and closes 3 to 19.
TEST(ToolStarters, ForkAndExecStarters) {
    for (const bool synchronous : {false, true}) {
        scratch_dir dir;
        const child_run r = in_child([&](checks& c) {
            record_into(dir.path());
            const pid_t pid = synchronous ? ZTExecutionSynchronePgm(ZT_RECORDER_PATH, "a b", "it's", "$HOME", "",
                                                                    "x;y|z", static_cast<const char*>(nullptr))
                                          : ZTExecutionAsynchroneByForkExec(ZT_RECORDER_PATH, "a b", "it's", "$HOME",
                                                                            "", "x;y|z",
                                                                            static_cast<const char*>(nullptr));
            c.that(pid > 0, "started");
            c.that(ended_with(pid, 0), "ended well");
        });
        EXPECT_TRUE(r.ok()) << report(r);
        const recording got = read_recording(dir.path());
        EXPECT_EQ(got.args, recorded(awkward)) << synchronous;
        EXPECT_EQ(got.sigpipe, "default") << synchronous;
        EXPECT_EQ(got.argv0, ZT_RECORDER_PATH) << synchronous;
        EXPECT_EQ(synchronous ? got.fds : got.fds.substr(0, 5), "0 1 2") << synchronous;
    }
}

// A program that cannot be executed: the child ends with 127 and writes
// its trace on standard error only; nothing reaches the tool's output,
// although commands there would (standard-output mode).
TEST(ToolStarters, AMissingProgramEndsTheChildWith127) {
    struct row {
        const char* name;
        std::function<pid_t()> start;
        const char* trace;  // on the child's standard error; null when it is /dev/null
    };
    const std::vector<row> rows = {
        {"fork and exec",
         [] { return ZTExecutionAsynchroneByForkExec("/no/such/program", "x", static_cast<const char*>(nullptr)); },
         "#(default tool name):ZT ExecutionAsynchroneByForkExec error on execv path='/no/such/program'\n"},
        {"synchronous program",
         [] { return ZTExecutionSynchronePgm("/no/such/program", static_cast<const char*>(nullptr)); }, nullptr},
        {"program on PATH", [] { return ZTexecution("zt-no-such-program", 3); }, nullptr},
        {"pipe to a program on PATH", [] { return ZTexcPipe("zt-no-such-program", "a", 3); },
         "#(default tool name):ZTimpression: zt-no-such-program (errno = 2)\n"
         "#(default tool name):ZTimpression: probleme dans un execlp (errno = 2)\n"},
    };
    for (const row& k : rows) {
        const child_run r = in_child([&](checks& c) {
            g_ztStdOut = 1;
            const pid_t pid = k.start();
            c.that(pid > 0, "forked");
            c.that(ended_with(pid, 127), "status 127");
        });
        EXPECT_TRUE(r.ok()) << k.name << "\n" << report(r);
        EXPECT_EQ(r.out, "") << k.name;
        if (k.trace != nullptr) {
            EXPECT_EQ(r.err, k.trace) << k.name;
        }
    }
}

// The pipe starter: what the tool writes on its standard output afterwards
// is the program's standard input; the program on PATH gets the argument
// and the number.
TEST(ToolStarters, ThePipeStarterAndTheProgramOnPath) {
    scratch_dir dir;
    const child_run r = in_child([&](checks& c) {
        record_into(dir.path());
        ::setenv("ZT_RECORDER_READ_STDIN", "1", 1);
        std::printf("before\n");
        const pid_t pid = ZTexcPipe(ZT_RECORDER_PATH, "the argument", 42);
        c.that(pid > 0, "started");
        std::printf("to the program\n");
        std::fflush(stdout);
        ::close(1);
        c.that(ended_with(pid, 0), "ended well");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    EXPECT_EQ(r.out, "before\n");
    const recording got = read_recording(dir.path());
    EXPECT_EQ(got.args, recorded({"the argument", "42"}));
    EXPECT_EQ(got.stdin_text, "to the program\n");

    scratch_dir second;
    const child_run e = in_child([&](checks& c) {
        record_into(second.path());
        const pid_t pid = ZTexecution(ZT_RECORDER_PATH, 7);
        c.that(pid > 0 && ended_with(pid, 0), "started and ended");
    });
    EXPECT_TRUE(e.ok()) << report(e);
    const recording g2 = read_recording(second.path());
    EXPECT_EQ(g2.args, recorded({"7"}));
    EXPECT_EQ(g2.fds, "0 1 2");
}

// The remote-execution program is a setting: unset, nothing starts (-1,
// error -7); set, it gets "-n", the host, the program, the argument and the
// number, and "on" as its own name.
TEST(ToolStarters, TheRemoteExecutionProgramIsASetting) {
    const child_run unset = in_child([](checks& c) {
        ::unsetenv(kZt_RemoteExecVariable);
        c.equal(ZTonExeComm("prog", "host", "arg", 5), -1, "nothing started");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrExec), "error -7");
        ::setenv(kZt_RemoteExecVariable, "/no/such/on", 1);
        c.equal(ZTonExeComm("prog", "host", "arg", 5), -1, "a missing program");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrExec), "error -7 again");
    });
    EXPECT_TRUE(unset.ok()) << report(unset);
    EXPECT_NE(unset.err.find("ZTimpression: on ne fonctionne pas,variable PATH mauvaise"), std::string::npos);
    scratch_dir dir;
    const child_run set = in_child([&](checks& c) {
        record_into(dir.path());
        ::setenv(kZt_RemoteExecVariable, ZT_RECORDER_PATH, 1);
        const pid_t pid = ZTonExeComm("prog", "host", "arg", 5);
        c.that(pid > 0 && ended_with(pid, 0), "started and ended");
    });
    EXPECT_TRUE(set.ok()) << report(set);
    const recording got = read_recording(dir.path());
    EXPECT_EQ(got.args, recorded({"-n", "host", "prog", "arg", "5"}));
    EXPECT_EQ(got.argv0, "on");
    EXPECT_EQ(got.fds, "0 1 2");
}

TEST(ToolStartersDeathTest, AbortEndsTheTool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ZtAbort(), "");
}

}  // namespace

}  // namespace zt_env_process_test
