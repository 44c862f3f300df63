// The front end tests' own support: what a test leaves behind.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace proxy_test_support_test {

namespace {

using namespace proxy_test_support;

// A process still writing into the installation while it is removed (a
// connection's process that outlives its test writes its trace so) leaves
// nothing: neither the installation nor its temporary directory.
TEST(DemoInstallationFixture, IsRemovedWholeThoughAProcessStillWritesInIt) {
    std::string parent;
    pid_t writer = -1;
    {
        const demo_installation inst;
        ASSERT_TRUE(inst.ok());
        parent = inst.root().substr(0, inst.root().rfind('/'));
        writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // New trace files for 300 ms, as fast as it can (a trace line
            // is appended to a file opened for it).
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
                const std::string name = inst.root() + "/Orvel_proxy." + std::to_string(n);
                const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0) ::close(fd);
            }
            ::_exit(0);
        }
        // The removal begins once the writer is writing (its first file is
        // there), within 10 s.
        const std::string first = inst.root() + "/Orvel_proxy.0";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st{};
        while (::lstat(first.c_str(), &st) != 0 && std::chrono::steady_clock::now() < limit)
            ::sched_yield();
    }
    EXPECT_EQ(os_test_support::wait_child(writer, std::chrono::seconds(10)), 0);
    struct stat st{};
    EXPECT_NE(::lstat(parent.c_str(), &st), 0) << parent << " is left";
    const std::string cmd = "rm -rf '" + parent + "'";
    [[maybe_unused]] const int r = std::system(cmd.c_str());
}

}  // namespace

}  // namespace proxy_test_support_test
