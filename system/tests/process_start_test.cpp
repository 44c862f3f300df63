// What every program and test program of the system does at its start:
// SIGPIPE is ignored before anything else runs, so that a write to a
// connection or pipe whose reader has gone fails through the operation's
// own failure path instead of ending the process (exit 141).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "system/gest_es_standard.hpp"
#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"

namespace process_start_test {

namespace {

constexpr char fresh[] = "ZT_PROCESS_START_FRESH";

// Run as a fresh process (below), started with the default action of
// SIGPIPE and before any socket or pipe set-up of the system: the program's
// start alone must keep it alive.
TEST(ProcessStart, AFreshProcessOutlivesTheReaderOfItsSocketAndOfItsStandardOutput) {
    if (std::getenv(fresh) == nullptr) {
        const int status = os_test_support::run_fresh(
            "ProcessStart.AFreshProcessOutlivesTheReaderOfItsSocketAndOfItsStandardOutput", fresh,
            "1");
        EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
        return;
    }
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    // A connection whose peer has gone: the write fails as the
    // interface says.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    EXPECT_THROW(interface_os::write_socket(sv[0], interface_os::conv_ent_32_ch(2) + "ab"),
                 interface_os::OS_SOCKET_ERROR);
    ::close(sv[0]);

    // Standard output whose reader has gone (the way a tool talks to its
    // parent): the line is lost and the gate goes on.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    const int saved = ::dup(1);
    ::dup2(p[1], 1);
    ::close(p[1]);
    gest_es_standard::init_gest_es_standard();
    EXPECT_NO_THROW(gest_es_standard::affiche("nobody reads this"));
    EXPECT_NO_THROW(gest_es_standard::affiche("nor this"));
    gest_es_standard::term_gest_es_standard();
    ::dup2(saved, 1);
    ::close(saved);
}

}  // namespace

}  // namespace process_start_test
