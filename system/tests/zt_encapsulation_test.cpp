// The system calls of interface_os, exercised on real descriptors, pipes,
// loopback sockets and child processes.
#include "system/zt_encapsulation.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "system/tests/os_test_support.hpp"

namespace zt_encapsulation_test {

namespace {

using namespace zt_encapsulation;
using os_test_support::capture;
using os_test_support::connect_loopback;
using os_test_support::scratch_dir;
using clock_type = std::chrono::steady_clock;

std::string bytes(const char* c, std::size_t n) { return std::string(c, n); }

TEST(ZtEncapsulationBytes, FourBytesMostSignificantFirstBothWays) {
    struct row {
        std::int32_t value;
        std::array<unsigned char, 4> wire;
    };
    const row rows[] = {
        {7001, {0x00, 0x00, 0x1B, 0x59}},
        {256, {0x00, 0x00, 0x01, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}},
        {-2, {0xFF, 0xFF, 0xFF, 0xFE}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
        {INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
        {0x01020304, {0x01, 0x02, 0x03, 0x04}},
    };
    for (const row& r : rows) {
        char c[4];
        ZT_encapsulation_long_to_4char(r.value, c);
        EXPECT_EQ(bytes(c, 4), std::string(reinterpret_cast<const char*>(r.wire.data()), 4)) << r.value;
        std::int32_t back = 12345;
        ZT_encapsulation_4char_to_long(reinterpret_cast<const char*>(r.wire.data()), back);
        EXPECT_EQ(back, r.value);
    }
}

TEST(ZtEncapsulationBytes, MacToIsoConvertsUpToTheFirstNul) {
    struct row {
        std::string in;
        std::string out;
    };
    const row rows[] = {
        {"caf\x8E", "caf\xE9"},
        {"a\rb", "a\nb"},
        {"\xA5\xCA\xE7", "\xBA\x2E\x2E"},
        {"\x80\x9F\xD0\xD1\xD2\xD3\xD4\xD5\xD8\xFF", "\xC4\xFC--\"\"''\xFF."},
        {"plain ASCII ~\x7F", "plain ASCII ~\x7F"},
        {std::string("\x8E\x8E\0\x8E\r", 5), std::string("\xE9\xE9\0\x8E\r", 5)},
    };
    for (const row& r : rows) {
        std::string s = r.in;
        s.push_back('\0');
        ZT_encapsulation_string_mac_to_iso(s.data());
        s.pop_back();
        EXPECT_EQ(s, r.out);
    }
}

TEST(ZtEncapsulationReadiness, IdleConnectionAnswersZeroAfterTheTimeOut) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    capture cap;
    errno = ENOENT;  // left over from an earlier failed call
    std::int32_t answer = 7;
    const auto start = clock_type::now();
    ZT_encapsulation_tst_socket(sv[0], answer);
    const auto waited = clock_type::now() - start;
    const int after = errno;
    cap.stop();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(after, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(180));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST(ZtEncapsulationReadiness, DataAndTheEndOfTheStreamAnswerOneAtOnce) {
    for (const bool peer_closes : {false, true}) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (peer_closes) ::close(sv[1]);
        else ASSERT_EQ(::write(sv[1], "x", 1), 1);
        std::int32_t answer = 0;
        const auto start = clock_type::now();
        ZT_encapsulation_tst_socket(sv[0], answer);
        EXPECT_EQ(answer, 1) << peer_closes;
        EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(150));
        ::close(sv[0]);
        if (!peer_closes) ::close(sv[1]);
    }
}

TEST(ZtEncapsulationReadiness, DescriptorNotOpenWritesTheErrnoLineAndTheReport) {
    for (const int fd : {987, -1}) {
        capture cap;
        std::int32_t answer = 5;
        ZT_encapsulation_tst_socket(fd, answer);
        const int after = errno;
        cap.stop();
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(after, 0);
        EXPECT_EQ(cap.err(),
                  "Cas ramasse miette, on a recu errno = 9\n"
                  "ZT_encapsulation_tst_socket: Bad file descriptor\n");
        EXPECT_EQ(cap.out(), "");
    }
}

TEST(ZtEncapsulationPipes, NonBlockingReadOfAnEmptyPipeAnswersZeroSilently) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::int32_t status = -1;
    ZT_encapsulation_set_non_blocking(p[0], status);
    EXPECT_EQ(status, 0);
    capture cap;
    char buffer[8];
    EXPECT_EQ(ZT_encapsulation_read_tube(p[0], buffer, 8), 0);
    ASSERT_EQ(::write(p[1], "abc", 3), 3);
    EXPECT_EQ(ZT_encapsulation_read_tube(p[0], buffer, 8), 3);
    ::close(p[1]);
    EXPECT_EQ(ZT_encapsulation_read_tube(p[0], buffer, 8), 0);  // end of the stream
    cap.stop();
    EXPECT_EQ(cap.err(), "");
    ::close(p[0]);
}

TEST(ZtEncapsulationPipes, NonBlockingWriteOnAFullPipeIsNoFailure) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::int32_t status;
    ZT_encapsulation_set_non_blocking(p[1], status);
    std::string chunk(65536, 'x');
    capture cap;
    std::int32_t r;
    while ((r = ZT_encapsulation_write(p[1], chunk.data(), static_cast<std::int32_t>(chunk.size()))) > 0) {
    }
    const int e = errno;
    const std::int32_t waited = ZT_encapsulation_wait_writable(p[1], 0);
    cap.stop();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(e, EAGAIN);
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(cap.err(), "");
    char buffer[70000];
    ASSERT_GT(::read(p[0], buffer, sizeof buffer), 0);
    EXPECT_EQ(ZT_encapsulation_wait_writable(p[1], 1000), 1);
    ::close(p[0]);
    ::close(p[1]);
}

TEST(ZtEncapsulationPipes, BlockingSwitchesKeepTheOtherStatusFlags) {
    scratch_dir dir;
    const int fd = ::open(dir.file("f").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    std::int32_t status = -1;
    ZT_encapsulation_set_non_blocking(fd, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND | O_NONBLOCK);
    status = -1;
    ZT_encapsulation_set_blocking(fd, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_APPEND | O_NONBLOCK), O_APPEND);
    ::close(fd);
}

TEST(ZtEncapsulationPipes, NamedPipeIsPrivateToItsOwner) {
    scratch_dir dir;
    const std::string path = dir.file("tube");
    const mode_t old_mask = ::umask(0);  // the pipe must be private whatever the mask
    const std::int32_t r = ZT_encapsulation_make_tube(path.c_str());
    ::umask(old_mask);
    ASSERT_EQ(r, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    capture cap;
    EXPECT_EQ(ZT_encapsulation_make_tube(path.c_str()), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), "ZT_encapsulation_make_tube: File exists\n");
}

TEST(ZtEncapsulationPipes, WaitReadableSeesDataAndHangUp) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(ZT_encapsulation_wait_readable(p[0], 0), 0);
    ASSERT_EQ(::write(p[1], "a", 1), 1);
    EXPECT_EQ(ZT_encapsulation_wait_readable(p[0], 0), 1);
    char c;
    ASSERT_EQ(::read(p[0], &c, 1), 1);
    ::close(p[1]);
    EXPECT_EQ(ZT_encapsulation_wait_readable(p[0], 1000), 1);
    ::close(p[0]);
    capture cap;
    EXPECT_EQ(ZT_encapsulation_wait_readable(p[0], 0), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), "ZT_encapsulation_wait_readable: Bad file descriptor\n");
}

// A wait on several descriptors tells each one that can be read (data, or
// its writer gone), leaves a negative one alone, runs to its time-out when
// none can, and fails on one that is not open.
TEST(ZtEncapsulationPipes, AWaitOnSeveralTellsEachOne) {
    int quiet[2];
    int data[2];
    int gone[2];
    ASSERT_EQ(::pipe(quiet), 0);
    ASSERT_EQ(::pipe(data), 0);
    ASSERT_EQ(::pipe(gone), 0);
    ASSERT_EQ(::write(data[1], "a", 1), 1);
    ::close(gone[1]);
    struct row {
        const char* name;
        std::vector<std::int32_t> fds;
        std::int32_t timeout_ms;
        std::int32_t answer;
        std::vector<bool> readable;
    };
    const std::vector<row> rows{
        {"none can be read", {quiet[0]}, 50, 0, {false}},
        {"nothing watched", {-1, -1}, 50, 0, {false, false}},
        {"data", {quiet[0], data[0]}, -1, 1, {false, true}},
        {"a writer gone", {gone[0], quiet[0]}, -1, 1, {true, false}},
        {"two, a negative one between", {data[0], -1, gone[0]}, -1, 2, {true, false, true}},
    };
    for (const row& r : rows) {
        std::vector<watched_descriptor> w;
        for (const std::int32_t fd : r.fds) w.push_back({.fd = fd, .readable = !r.readable.empty()});
        EXPECT_EQ(ZT_encapsulation_wait_any_readable(w.data(), w.size(), r.timeout_ms), r.answer) << r.name;
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].readable, r.readable[i]) << r.name << " " << i;
    }
    for (const int fd : {quiet[0], quiet[1], data[0], data[1], gone[0]}) ::close(fd);
    watched_descriptor closed{.fd = quiet[0], .readable = false};
    capture cap;
    EXPECT_EQ(ZT_encapsulation_wait_any_readable(&closed, 1, 0), -1);
    cap.stop();
    EXPECT_EQ(cap.err(), "ZT_encapsulation_wait_any_readable: Bad file descriptor\n");
}

// Each failing call writes exactly its own perror line and answers -1.
TEST(ZtEncapsulationReports, FailedCallsWriteTheirNameAndTheSystemMessage) {
    scratch_dir dir;
    const int closed = 987;  // never opened by the tests
    ASSERT_EQ(::fcntl(closed, F_GETFD), -1);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    struct row {
        const char* what;
        std::int32_t (*call)(int closed_fd, int pipe_fd, const std::string& dir);
        std::string line;
    };
    const row rows[] = {
        {"close", [](int c, int, const std::string&) { return ZT_encapsulation_close(c); },
         "ZT_encapsulation_close: Bad file descriptor\n"},
        {"shutdown of a pipe", [](int, int fd, const std::string&) { return ZT_encapsulation_shutdown(fd, 1); },
         "ZT_encapsulation_shutdown: Socket operation on non-socket\n"},
        {"accept on a pipe", [](int, int fd, const std::string&) { return ZT_encapsulation_accept(fd); },
         "ZT_encapsulation_accept: Socket operation on non-socket\n"},
        {"write", [](int c, int, const std::string&) { return ZT_encapsulation_write(c, "ab", 2); },
         "ZT_encapsulation_write: Bad file descriptor\n"},
        {"read socket",
         [](int c, int, const std::string&) {
             char b[4];
             return ZT_encapsulation_read_socket(c, b, 4);
         },
         "ZT_encapsulation_read_socket: Bad file descriptor\n"},
        {"read tube",
         [](int c, int, const std::string&) {
             char b[4];
             return ZT_encapsulation_read_tube(c, b, 4);
         },
         "ZT_encapsulation_read_tube: Bad file descriptor\n"},
        {"mkdir of an existing directory",
         [](int, int, const std::string& d) { return ZT_encapsulation_mkdir(d.c_str(), 0700); },
         "ZT_encapsulation_mkdir: File exists\n"},
        {"open of a missing pipe",
         [](int, int, const std::string& d) {
             std::int32_t fd = 0;
             ZT_encapsulation_open((d + "/missing").c_str(), fd, 1);
             return fd < 0 ? -1 : fd;
         },
         "ZT_encapsulation_open: No such file or directory\n"},
    };
    for (const row& r : rows) {
        capture cap;
        const std::int32_t answer = r.call(closed, p[0], dir.path());
        cap.stop();
        EXPECT_EQ(answer, -1) << r.what;
        EXPECT_EQ(cap.err(), r.line) << r.what;
        EXPECT_EQ(cap.out(), "") << r.what;
    }
    ::close(p[0]);
    ::close(p[1]);

    capture cap;
    errno = ENOENT;
    ZT_encapsulation_perror();
    EXPECT_EQ(ZT_encapsulation_errno(), ENOENT);
    cap.stop();
    EXPECT_EQ(cap.err(), "Message from OS: No such file or directory\n");
}

TEST(ZtEncapsulationFiles, MkdirUsesTheLowBitsOfTheMode) {
    scratch_dir dir;
    const std::string path = dir.file("d");
    const mode_t old_mask = ::umask(0);
    const std::int32_t r = ZT_encapsulation_mkdir(path.c_str(), 0x10000 | 0750);
    ::umask(old_mask);
    ASSERT_EQ(r, 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Only a regular file opens for reading, links followed; every other kind
// is refused at once.  Each open runs in a child that must end within the
// bound, so that an open that waits (a named pipe without a writer) fails
// the test instead of holding it.
TEST(ZtEncapsulationFiles, OpenReadTakesOnlyARegularFileAndNeverWaits) {
    scratch_dir dir;
    const std::string file = dir.file("f");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(fd, "abc\n", 4), 4);
        ::close(fd);
    }
    ASSERT_EQ(::symlink(file.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("fifo").c_str(), dir.file("fifo_link").c_str()), 0);
    struct row {
        std::string path;
        int error;  // 0: opened
    };
    const row rows[] = {
        {file, 0},
        {dir.file("link"), 0},
        {dir.file("fifo"), EINVAL},
        {dir.file("fifo_link"), EINVAL},
        {dir.file("d"), EISDIR},
        {"/dev/null", EINVAL},
        {dir.file("missing"), ENOENT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        const pid_t pid = os_test_support::spawn([&] {
            std::int64_t size = -1;
            const int fd = ZT_encapsulation_open_read(r.path.c_str(), &size);
            if (r.error != 0) return fd == -1 && ZT_encapsulation_errno() == r.error && size == -1;
            // Opened, blocking, sized, and read from its start.
            char c[8];
            return fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 && size == 4 &&
                   ::read(fd, c, sizeof c) == 4;
        });
        EXPECT_TRUE(os_test_support::exited_with(
            os_test_support::wait_child(pid, std::chrono::seconds(5)), 0));
    }
    // A refused open leaves no descriptor behind.
    const int lowest = os_test_support::lowest_free_fd();
    EXPECT_EQ(ZT_encapsulation_open_read(dir.file("fifo").c_str()), -1);
    EXPECT_EQ(ZT_encapsulation_open_read(dir.file("d").c_str()), -1);
    EXPECT_EQ(os_test_support::lowest_free_fd(), lowest);
}

TEST(ZtEncapsulationService, UnlistedServiceWarnsAndListensOnTheDefaultPort) {
    capture cap;
    const std::int32_t fd = ZT_encapsulation_creeService("zt-unlisted-service", 0);
    cap.stop();
    ASSERT_GE(fd, 0) << cap.out() << cap.err();
    // On standard error: standard output is for what a script reads.
    EXPECT_EQ(cap.err(),
              "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zt-unlisted-service, having identifier 0\n");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const std::int32_t port = ZT_encapsulation_socket_port(fd);
    ASSERT_GT(port, 0);

    const int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    const std::int32_t served = ZT_encapsulation_accept(fd);
    ASSERT_GE(served, 0);
    // Frames are sent at once, never held back for an acknowledgement.
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(served, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
    ASSERT_EQ(::write(client, "hi", 2), 2);
    char buffer[4] = {};
    EXPECT_EQ(ZT_encapsulation_read_socket(served, buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "hi");
    ::close(client);
    ::close(served);
    ::close(fd);
}

// The explanations carry the service name whole, however long, each line
// with its line end.
TEST(ZtEncapsulationService, LongServiceNameIsWrittenWholeInTheWarning) {
    const std::string name(600, 'n');
    capture cap;
    const std::int32_t fd = ZT_encapsulation_creeService(name.c_str(), 0);
    cap.stop();
    ASSERT_GE(fd, 0) << cap.out();
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(),
              "WARNING:\n"
              "   getservbyname/tcp lookup failed for '" + name + "', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service " + name + ", having identifier 0\n");
    ::close(fd);
}

TEST(ZtEncapsulationService, SecondListenerRefusedRestartAfterCloseBindsAtOnce) {
    capture quiet;
    const std::int32_t first = ZT_encapsulation_creeService("zt-unlisted-service", 0);
    ASSERT_GE(first, 0);
    const std::int32_t port = ZT_encapsulation_socket_port(first);
    // A served connection closed by the server first leaves TIME_WAIT on
    // the port, which is what a restarted front end meets.
    const int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    const std::int32_t served = ZT_encapsulation_accept(first);
    ASSERT_GE(served, 0);
    ::close(served);
    char c;
    ASSERT_EQ(::read(client, &c, 1), 0);
    ::close(client);
    quiet.stop();

    const int before = os_test_support::lowest_free_fd();
    capture cap;
    EXPECT_EQ(ZT_encapsulation_creeService("zt-unlisted-service", port), -4);
    cap.stop();
    EXPECT_EQ(os_test_support::lowest_free_fd(), before);  // the socket was closed
    const std::string head =
        "WARNING:\n"
        "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use " +
        std::to_string(port) +
        " anyway.\n"
        "   you should ask the system ingenier to create\n"
        "   the tcp service zt-unlisted-service, having identifier " +
        std::to_string(port) + "\n";
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), head +
                             "ERROR:\n"
                             "   Impossible to bind socket...\n"
                             "   Some processes must be using tcp service zt-unlisted-service\n"
                             "   Please be sure that all such processes are killed and start again.\n");
    // The port given by number (a setting): the lines name it, not the
    // service.
    capture by_number;
    EXPECT_EQ(ZT_encapsulation_listen_on(port, "zt-unlisted-service"), -4);
    by_number.stop();
    EXPECT_EQ(os_test_support::lowest_free_fd(), before);
    EXPECT_EQ(by_number.err(), "ERROR:\n"
                               "   Impossible to bind socket...\n"
                               "   Some processes must be using tcp port " +
                                   std::to_string(port) +
                                   "\n"
                                   "   Please be sure that all such processes are killed and start again.\n");

    ASSERT_EQ(ZT_encapsulation_close(first), 0);
    capture again;
    const std::int32_t restarted = ZT_encapsulation_creeService("zt-unlisted-service", port);
    again.stop();
    ASSERT_GE(restarted, 0) << again.out();
    EXPECT_EQ(ZT_encapsulation_socket_port(restarted), port);
    ::close(restarted);
}

TEST(ZtEncapsulationService, FailedListenClosesTheSocketAndFails) {
    const int before = os_test_support::lowest_free_fd();
    ZT_encapsulation_set_service_socket_type_for_tests(SOCK_DGRAM);
    capture cap;
    const std::int32_t r = ZT_encapsulation_creeService("zt-unlisted-service", 0);
    cap.stop();
    ZT_encapsulation_set_service_socket_type_for_tests(SOCK_STREAM);
    EXPECT_EQ(r, -5);
    EXPECT_EQ(cap.err(), "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zt-unlisted-service, having identifier 0\n"
              "ZT_encapsulation_creeService, listen: Operation not supported\n");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(os_test_support::lowest_free_fd(), before);
}

// How many of n connections to the port, made one after the other and
// never accepted, the system completes within 300 ms each: those beyond
// the listening socket's queue wait for the system's retry, a second later.
int connections_made(std::int32_t port, int n) {
    std::vector<int> fds;
    int made = 0;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        fds.push_back(fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) continue;
        pollfd p{fd, POLLOUT, 0};
        int error = -1;
        socklen_t len = sizeof error;
        if (::poll(&p, 1, 300) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
            error == 0)
            ++made;
    }
    for (const int fd : fds) ::close(fd);
    return made;
}

// The backlog is 1 unless the caller asks for more (the front end's
// setting); one outside 1..the largest (SOMAXCONN, or the system's cap when
// it is above) is a failed listen, nothing left open.
TEST(ZtEncapsulationService, TheBacklogIsOneUnlessAskedForAndBounded) {
    capture quiet;
    const std::int32_t one = ZT_encapsulation_listen_on(0, "zt-unlisted-service");
    const std::int32_t eight = ZT_encapsulation_creeService("zt-unlisted-service", 0, 8);
    quiet.stop();
    ASSERT_GE(one, 0);
    ASSERT_GE(eight, 0);
    EXPECT_LT(connections_made(ZT_encapsulation_socket_port(one), 3), 3);
    EXPECT_EQ(connections_made(ZT_encapsulation_socket_port(eight), 3), 3);
    ::close(one);
    ::close(eight);
    const int before = os_test_support::lowest_free_fd();
    for (const std::int32_t backlog : {0, -1, ZT_encapsulation_largest_backlog() + 1}) {
        EXPECT_EQ(ZT_encapsulation_listen_on(0, "zt-unlisted-service", backlog), -5) << backlog;
        capture warning;
        EXPECT_EQ(ZT_encapsulation_creeService("zt-unlisted-service", 0, backlog), -5) << backlog;
        warning.stop();
    }
    EXPECT_EQ(os_test_support::lowest_free_fd(), before);
    const std::int32_t largest = ZT_encapsulation_listen_on(0, "zt-unlisted-service", ZT_encapsulation_largest_backlog());
    EXPECT_GE(largest, 0);
    ::close(largest);
    // The system's cap is the one it says; the largest is never below
    // SOMAXCONN.
    EXPECT_EQ(ZT_encapsulation_system_backlog_cap(),
              std::atoi(os_test_support::read_file("/proc/sys/net/core/somaxconn").c_str()));
    EXPECT_GE(ZT_encapsulation_largest_backlog(), ZT_encapsulation_max_backlog);
    EXPECT_GE(ZT_encapsulation_largest_backlog(), ZT_encapsulation_system_backlog_cap());
}

// A connection's round trips as its system measures them: on loopback a
// round trip of a few milliseconds at most, and a retransmission timeout
// of Linux's 200 ms floor, a little more; what waits in a socket is taken
// without waiting, the end of the stream told apart from nothing yet; on a
// pipe neither can be had.
TEST(ZtEncapsulationSockets, RoundTripsAndWhatWaitsTakenWithoutWaiting) {
    capture quiet;
    const std::int32_t listening = ZT_encapsulation_listen_on(0, "zt-unlisted-service");
    quiet.stop();
    ASSERT_GE(listening, 0);
    const int client = connect_loopback(ZT_encapsulation_socket_port(listening));
    ASSERT_GE(client, 0);
    const std::int32_t served = ZT_encapsulation_accept(listening);
    ASSERT_GE(served, 0);
    const round_trips trips = ZT_encapsulation_round_trips(served);
    EXPECT_GE(trips.rtt_ms, 0);
    EXPECT_LT(trips.rtt_ms, 100);
    EXPECT_GE(trips.rto_ms, 200);
    EXPECT_LT(trips.rto_ms, 1000);
    char b[8];
    EXPECT_EQ(ZT_encapsulation_read_now(served, b, sizeof b), -1);
    EXPECT_EQ(ZT_encapsulation_errno(), EAGAIN);
    ASSERT_EQ(::write(client, "SC", 2), 2);
    ASSERT_EQ(ZT_encapsulation_wait_readable(served, 5000), 1);
    EXPECT_EQ(ZT_encapsulation_read_now(served, b, sizeof b), 2);
    ::close(client);
    ASSERT_EQ(ZT_encapsulation_wait_readable(served, 5000), 1);
    EXPECT_EQ(ZT_encapsulation_read_now(served, b, sizeof b), 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(ZT_encapsulation_round_trips(p[0]).rto_ms, -1);
    EXPECT_EQ(ZT_encapsulation_read_now(p[0], b, sizeof b), -1);
    EXPECT_EQ(ZT_encapsulation_errno(), ENOTSOCK);
    for (const int fd : {p[0], p[1], served, listening}) ::close(fd);
}

// The send queue of a socket: something while its peer has not taken
// what was written (on a local socket, read it), none once it has; on a
// pipe the system cannot tell.  The user timeout takes what the system
// takes (an int of milliseconds, not below 0), and the keepalive its
// options.
TEST(ZtEncapsulationSockets, SendQueueUserTimeoutAndKeepalive) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(ZT_encapsulation_send_queue(sv[0]), 0);
    ASSERT_EQ(::write(sv[0], "0123456789", 10), 10);
    EXPECT_GT(ZT_encapsulation_send_queue(sv[0]), 0);
    char b[10];
    ASSERT_EQ(::read(sv[1], b, sizeof b), 10);
    EXPECT_EQ(ZT_encapsulation_send_queue(sv[0]), 0);
    ::close(sv[0]);
    ::close(sv[1]);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(ZT_encapsulation_send_queue(p[1]), -1);
    ::close(p[0]);
    ::close(p[1]);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ZT_encapsulation_set_user_timeout(fd, 2147483000), 0);
    int ms = 0;
    socklen_t n = sizeof ms;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, &n), 0);
    EXPECT_EQ(ms, 2147483000);
    EXPECT_EQ(ZT_encapsulation_set_user_timeout(fd, -1), -EINVAL);
    EXPECT_EQ(ZT_encapsulation_keep_alive(fd, 32767, 32767, 127), 0);
    int count = 0;
    n = sizeof count;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, &n), 0);
    EXPECT_EQ(count, 127);
    EXPECT_EQ(ZT_encapsulation_keep_alive(fd, 32768, 1, 1), -EINVAL);
    ::close(fd);
}

TEST(ZtEncapsulationSigpipe, WriteToAGonePeerFailsInsteadOfKillingTheProcess) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ZT_encapsulation_default_sigpipe();
        ZT_encapsulation_ignore_sigpipe();
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) ::_exit(2);
        ::close(sv[1]);
        const int saved_err = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        const std::int32_t r = ZT_encapsulation_write(sv[0], "ab", 2);
        const int e = errno;
        ::dup2(saved_err, 2);
        ::_exit(r == -1 && e == EPIPE ? 0 : 3);
    }
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(pid), 0));

    struct sigaction now {};
    ZT_encapsulation_ignore_sigpipe();
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ZT_encapsulation_default_sigpipe();
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(ZtEncapsulationProcesses, KillzombiesReapsEveryFinishedChildWithoutWaiting) {
    auto start = clock_type::now();
    ZT_encapsulation_killzombies();  // no child at all
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(100));

    pid_t children[3];
    for (pid_t& c : children) {
        c = ZT_encapsulation_fork();
        ASSERT_GE(c, 0);
        if (c == 0) ::_exit(0);
    }
    // A child still running is not waited for.
    const pid_t sleeper = ZT_encapsulation_fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::sleep(5);
        ::_exit(0);
    }
    for (const pid_t c : children) {  // wait until they have finished, without reaping them
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(c), &info, WEXITED | WNOWAIT), 0);
    }
    start = clock_type::now();
    ZT_encapsulation_killzombies();
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(500));
    for (const pid_t c : children) {
        errno = 0;
        EXPECT_EQ(::waitpid(c, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    EXPECT_EQ(::waitpid(sleeper, nullptr, WNOHANG), 0);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

// Whether SIGCHLD is held back now.
bool sigchld_blocked() {
    sigset_t now;
    sigemptyset(&now);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGCHLD) == 1;
}

// A child watch wakes a wait at the child's end, not at its time-out; its
// notice is consumed once; the child stays to be reaped; one watch at a
// time; the signal mask is put back at its end.
TEST(ZtEncapsulationProcesses, AChildWatchWakesAWaitWhenAChildEnds) {
    ASSERT_FALSE(sigchld_blocked());
    const int watch = ZT_encapsulation_begin_child_watch();
    if (watch == -ENOSYS) GTEST_SKIP() << "no child watch on this system";
    ASSERT_GE(watch, 0);
    EXPECT_TRUE(sigchld_blocked());
    EXPECT_EQ(ZT_encapsulation_begin_child_watch(), -EBUSY);
    EXPECT_FALSE(ZT_encapsulation_child_watch_fired(watch));
    // Nothing ended: the wait runs to its time-out.
    EXPECT_EQ(ZT_encapsulation_wait_either_readable(-1, watch, 50), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ZT_encapsulation_fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char go = 0;
        (void)!::read(ends[0], &go, 1);
        ::_exit(0);
    }
    ::close(ends[0]);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    ::close(ends[1]);
    // A minute of time-out: only the child's end answers within it.
    const auto start = clock_type::now();
    EXPECT_EQ(ZT_encapsulation_wait_either_readable(-1, watch, 60'000), 2);
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(ZT_encapsulation_child_watch_fired(watch));
    EXPECT_FALSE(ZT_encapsulation_child_watch_fired(watch));
    EXPECT_EQ(ZT_encapsulation_reap_one(), child);
    ZT_encapsulation_end_child_watch(watch);
    EXPECT_FALSE(sigchld_blocked());
    ZT_encapsulation_end_child_watch(watch);  // once only
    ZT_encapsulation_end_child_watch(-1);
    EXPECT_FALSE(sigchld_blocked());
    // A new watch may be opened once the first has ended.
    const int again = ZT_encapsulation_begin_child_watch();
    EXPECT_GE(again, 0);
    ZT_encapsulation_end_child_watch(again);
}

// A helper that asked to end with its parent is gone once the parent is
// killed; one that names a parent it no longer has is told so.
TEST(ZtEncapsulationProcesses, AHelperEndsWithItsParent) {
    int alive[2];
    int ready[2];
    ASSERT_EQ(::pipe(alive), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ZT_encapsulation_fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        const std::int32_t me = ZT_encapsulation_getpid();
        const pid_t helper = ZT_encapsulation_fork();
        if (helper == 0) {
            // The helper holds alive[1] until it ends.
            ::close(alive[0]);
            ::close(ready[0]);
            const std::int32_t answers[2] = {ZT_encapsulation_end_with_parent(me), ZT_encapsulation_getpid()};
            (void)!::write(ready[1], answers, sizeof answers);
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    ::close(alive[1]);
    ::close(ready[1]);
    std::int32_t answers[2] = {1, -1};
    ASSERT_EQ(ZT_encapsulation_wait_readable(ready[0], 10'000), 1);
    ASSERT_EQ(::read(ready[0], answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
    ::close(ready[0]);
    if (answers[0] == -ENOSYS) {
        ::kill(answers[1], SIGKILL);
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        GTEST_SKIP() << "no parent death signal on this system";
    }
    EXPECT_EQ(answers[0], 0);
    // Still there while its parent lives.
    EXPECT_EQ(ZT_encapsulation_wait_readable(alive[0], 100), 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // Its end closes the last copy of alive[1].
    const bool ended = ZT_encapsulation_wait_readable(alive[0], 10'000) == 1;
    EXPECT_TRUE(ended);
    char c = 0;
    if (ended) EXPECT_EQ(::read(alive[0], &c, 1), 0);
    else ::kill(answers[1], SIGKILL);
    ::close(alive[0]);

    // Told that the parent named is not its parent (gone before the call).
    const pid_t child = ZT_encapsulation_fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(ZT_encapsulation_end_with_parent(ZT_encapsulation_getpid()) == -ESRCH ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ZtEncapsulationProcesses, SystemSleepsAfterAFailingCommandAndGivesTheShellDefaultSigpipe) {
    scratch_dir dir;
    ZT_encapsulation_ignore_sigpipe();
    const std::string out = dir.file("sigign");
    const std::string command = "grep SigIgn /proc/$$/status > '" + out + "'; exit 3";
    const auto start = clock_type::now();
    const std::int32_t status = ZT_encapsulation_system(command.c_str());
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(990));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string line = os_test_support::read_file(out);  // "SigIgn:\t<hex mask>\n"
    ASSERT_GT(line.size(), 8u);
    const unsigned long long mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0ull);
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);  // the process itself still ignores it
}

TEST(ZtEncapsulationProcesses, IdsOfTheProcess) {
    EXPECT_EQ(ZT_encapsulation_getpid(), static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(ZT_encapsulation_geteuid(), static_cast<std::int32_t>(::geteuid()));
}

TEST(ZtEncapsulationSystemName, BuildNameAndTheTestOverride) {
    char buffer[100];
    std::memset(buffer, 'z', sizeof buffer);
    ZT_encapsulation_get_system_name(buffer);
    EXPECT_STREQ(buffer, "Linux");
    struct row {
        const char* set;
        const char* read;
    };
    const row rows[] = {{"MacOSX", "MacOSX"}, {"SunOS", "SunOS"}, {"TooLongName", "TooLon"}, {"", ""}, {nullptr, "Linux"}};
    for (const row& r : rows) {
        ZT_encapsulation_set_system_name_for_tests(r.set);
        char b[7];
        ZT_encapsulation_get_system_name(b);
        EXPECT_STREQ(b, r.read);
    }
}

// A descriptor names its file until the file is renamed or removed; a link
// to it is another file.  An exclusive lock waits for a shared one held
// through another descriptor of the file: the child that asks for it is
// still waiting (it has not ended) until the shared lock goes.
TEST(ZtEncapsulationFiles, SameFileAndLocks) {
    scratch_dir dir;
    const std::string a = dir.file("a");
    const int fd = ZT_encapsulation_file_open(a.c_str(), file_open_mode::APPEND_OR_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ZT_encapsulation_same_file(fd, a.c_str()));
    ASSERT_EQ(::symlink(a.c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(ZT_encapsulation_same_file(fd, dir.file("link").c_str()));
    ASSERT_EQ(ZT_encapsulation_rename(a.c_str(), dir.file("b").c_str()), 0);
    EXPECT_FALSE(ZT_encapsulation_same_file(fd, a.c_str()));
    EXPECT_TRUE(ZT_encapsulation_same_file(fd, dir.file("b").c_str()));

    ASSERT_EQ(ZT_encapsulation_lock_file(fd, false), 0);
    int asking[2];
    ASSERT_EQ(::pipe(asking), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fd);
        ::close(asking[0]);
        const int other = ZT_encapsulation_open_read(dir.file("b").c_str());
        (void)!::write(asking[1], "a", 1);  // about to ask for the lock
        ::_exit(other >= 0 && ZT_encapsulation_lock_file(other, true) == 0 ? 0 : 1);
    }
    ::close(asking[1]);
    char c;
    ASSERT_EQ(::read(asking[0], &c, 1), 1);
    ::close(asking[0]);
    ::usleep(150 * 1000);  // time enough for a lock that is not waited for
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the exclusive lock did not wait";
    ZT_encapsulation_close_quiet(fd);  // the shared lock goes with it
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(child), 0));
}

// A record lock excludes every other process while its holder lives, and
// the system lets it go when the holder is killed.
TEST(ZtEncapsulationFiles, ARecordLockGoesWithItsHolder) {
    scratch_dir dir;
    const std::string f = dir.file("lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        const int fd = ZT_encapsulation_create_new(f.c_str(), 0600);
        const char held = fd >= 0 && ZT_encapsulation_try_lock_record(fd) == 0 ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = '0';
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, '1');
    // A test process of its own: this one's record locks would never
    // conflict with each other.
    const auto try_lock_elsewhere = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ZT_encapsulation_file_open(f.c_str(), file_open_mode::APPEND_EXISTING);
            const int r = fd < 0 ? 99 : -ZT_encapsulation_try_lock_record(fd);
            ::_exit(r == EAGAIN ? 1 : r);
        }
        return os_test_support::wait_child(child);
    };
    EXPECT_TRUE(os_test_support::exited_with(try_lock_elsewhere(), 1)) << "held elsewhere";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(os_test_support::exited_with(try_lock_elsewhere(), 0)) << "free once it died";
}

// A file without a name shows in no directory until it is linked in, with
// exactly its mode and what was written; a link never replaces a name.
// The directory's names come without "." and "..".
TEST(ZtEncapsulationFiles, AnUnnamedFileAppearsOnlyWhenLinked) {
    scratch_dir dir;
    const std::string d = dir.file("d");
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    std::vector<std::string> names;
    ASSERT_EQ(ZT_encapsulation_directory_names(d.c_str(), names), 0);
    EXPECT_TRUE(names.empty());
    const int fd = ZT_encapsulation_create_unnamed(d.c_str(), 0640);
    if (fd == -EOPNOTSUPP || fd == -EISDIR) GTEST_SKIP() << "no unnamed files here";
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ZT_encapsulation_write_all(fd, "whole\n", 6), 6);
    ASSERT_EQ(ZT_encapsulation_directory_names(d.c_str(), names), 0);
    EXPECT_TRUE(names.empty());
    const int taken = ZT_encapsulation_create_new((d + "/taken").c_str(), 0600);
    ASSERT_EQ(ZT_encapsulation_write_all(taken, "other\n", 6), 6);
    ZT_encapsulation_close_quiet(taken);
    EXPECT_EQ(ZT_encapsulation_link_unnamed(fd, (d + "/taken").c_str()), -EEXIST);
    EXPECT_EQ(os_test_support::read_file(d + "/taken"), "other\n");
    EXPECT_EQ(ZT_encapsulation_link_unnamed(fd, (d + "/named").c_str()), 0);
    ZT_encapsulation_close_quiet(fd);
    EXPECT_EQ(os_test_support::read_file(d + "/named"), "whole\n");
    struct stat st {};
    ASSERT_EQ(::stat((d + "/named").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    names.clear();
    ASSERT_EQ(ZT_encapsulation_directory_names(d.c_str(), names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"named", "taken"}));
    EXPECT_EQ(ZT_encapsulation_directory_names(dir.file("none").c_str(), names), -ENOENT);
}

int mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The modes asked for are the modes given, whatever the creation mask; a
// link or a file in a directory's place is left alone.
TEST(ZtEncapsulationFiles, DirectoriesWithExactModes) {
    scratch_dir dir;
    const mode_t old_mask = ::umask(0);
    EXPECT_EQ(ZT_encapsulation_make_directory(dir.file("open").c_str(), 0755), 0);
    EXPECT_EQ(mode_of(dir.file("open")), 0755);
    ::umask(077);
    EXPECT_EQ(ZT_encapsulation_make_directory(dir.file("wide").c_str(), 0755), 0);
    EXPECT_EQ(mode_of(dir.file("wide")), 0755);
    ::umask(old_mask);
    EXPECT_EQ(ZT_encapsulation_make_directory(dir.file("open").c_str(), 0700), -EEXIST);
    EXPECT_EQ(mode_of(dir.file("open")), 0755);

    EXPECT_EQ(ZT_encapsulation_set_directory_mode(dir.file("open").c_str(), 0700), 0);
    EXPECT_EQ(mode_of(dir.file("open")), 0700);
    ASSERT_EQ(::symlink(dir.file("wide").c_str(), dir.file("link").c_str()), 0);
    EXPECT_LT(ZT_encapsulation_set_directory_mode(dir.file("link").c_str(), 0777), 0);
    EXPECT_EQ(mode_of(dir.file("wide")), 0755);
    const int fd = ZT_encapsulation_file_open(dir.file("file").c_str(), file_open_mode::CREATE_TRUNCATE);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ZT_encapsulation_set_directory_mode(dir.file("file").c_str(), 0777), -ENOTDIR);
    EXPECT_EQ(ZT_encapsulation_set_directory_mode(dir.file("none").c_str(), 0777), -ENOENT);
    EXPECT_EQ(ZT_encapsulation_error_text(ENOENT), std::strerror(ENOENT));
}

// Every call that creates a file or a directory gives it the mode it names
// (the private 0600 where it names none), whatever the creation mask, and a
// file that was there keeps its own.  The mask is process-wide: each one is
// set in a child of its own, which makes the entries; the test reads their
// modes.
TEST(ZtEncapsulationFiles, EveryCreationHasItsModeWhateverTheMask) {
    const auto opened = [](const std::string& p, file_open_mode how) {
        const int fd = ZT_encapsulation_file_open(p.c_str(), how);
        return fd >= 0 && ZT_encapsulation_close_quiet(fd) == 0;
    };
    const auto closed = [](int fd) { return fd >= 0 && ZT_encapsulation_close_quiet(fd) == 0; };
    struct made {
        const char* name;
        int mode;
        std::function<bool(const std::string&)> make;
    };
    std::vector<made> cases{
        {"mkdir", 0750, [](const std::string& p) { return ZT_encapsulation_mkdir(p.c_str(), 0750) == 0; }},
        {"directory", 0700,
         [](const std::string& p) { return ZT_encapsulation_make_directory(p.c_str(), 0700) == 0; }},
        {"pipe", 0600, [](const std::string& p) { return ZT_encapsulation_make_tube(p.c_str()) == 0; }},
        {"appended", 0600, [&](const std::string& p) { return opened(p, file_open_mode::APPEND_OR_CREATE); }},
        {"created", 0600, [&](const std::string& p) { return opened(p, file_open_mode::CREATE_TRUNCATE); }},
        {"new", 0640, [&](const std::string& p) { return closed(ZT_encapsulation_create_new(p.c_str(), 0640)); }},
        {"kept", 0604, [&](const std::string& p) { return opened(p, file_open_mode::APPEND_OR_CREATE); }},
        {"kept_emptied", 0604, [&](const std::string& p) { return opened(p, file_open_mode::CREATE_TRUNCATE); }},
    };
    {
        scratch_dir probe;
        const int fd = ZT_encapsulation_create_unnamed(probe.path().c_str(), 0600);
        if (fd >= 0) {
            ZT_encapsulation_close_quiet(fd);
            cases.push_back({"unnamed", 0640, [](const std::string& p) {
                                 const int f = ZT_encapsulation_create_unnamed(
                                     p.substr(0, p.rfind('/')).c_str(), 0640);
                                 const bool linked = f >= 0 && ZT_encapsulation_link_unnamed(f, p.c_str()) == 0;
                                 return linked && ZT_encapsulation_close_quiet(f) == 0;
                             }});
        }
    }
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
        scratch_dir dir;
        for (const char* kept : {"kept", "kept_emptied"}) {
            const int fd = ::open(dir.file(kept).c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::fchmod(fd, 0604), 0);
            ::close(fd);
        }
        const pid_t child = os_test_support::spawn([&] {
            ::umask(mask);
            bool all = true;
            for (const made& c : cases) all = c.make(dir.file(c.name)) && all;
            return all;
        });
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(child), 0)) << "mask " << mask;
        for (const made& c : cases)
            EXPECT_EQ(mode_of(dir.file(c.name)), c.mode) << c.name << " under the mask 0" << std::oct << mask;
    }
}

TEST(ZtEncapsulationFiles, EmptyDirectories) {
    scratch_dir dir;
    ASSERT_EQ(ZT_encapsulation_make_directory(dir.file("d").c_str(), 0755), 0);
    EXPECT_EQ(ZT_encapsulation_directory_is_empty(dir.file("d").c_str()), 1);
    ASSERT_EQ(ZT_encapsulation_make_directory(dir.file("d/.hidden").c_str(), 0755), 0);
    EXPECT_EQ(ZT_encapsulation_directory_is_empty(dir.file("d").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("d").c_str(), dir.file("link").c_str()), 0);
    EXPECT_LT(ZT_encapsulation_directory_is_empty(dir.file("link").c_str()), 0);
    EXPECT_EQ(ZT_encapsulation_directory_is_empty(dir.file("none").c_str()), -ENOENT);
}

// A working area comes zeroed, holds what is written in it to its last
// byte, and goes whole: once given back, none of its pages is mapped any
// more (mincore refuses each with ENOMEM), so the process keeps nothing of
// it.  nullptr is no area to unmap.
TEST(ZtEncapsulationAreas, ZeroedWritableAndGivenBack) {
    constexpr std::size_t bytes = 32768;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_GT(page, 0u);
    std::array<unsigned char, 64> resident{};
    ASSERT_LE((bytes + page - 1) / page, resident.size());
    // Whether each page of the area is mapped (mincore answers for mapped
    // pages only); nothing is allocated while it looks.
    const auto mapped_pages = [&](const unsigned char* area) {
        std::size_t n = 0;
        for (std::size_t at = 0; at < bytes; at += page)
            if (::mincore(const_cast<unsigned char*>(area) + at, page, resident.data()) == 0)
                ++n;
            else
                EXPECT_EQ(errno, ENOMEM) << at;
        return n;
    };
    auto* const area = static_cast<unsigned char*>(ZT_encapsulation_map_area(bytes));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(area) % page, 0u) << "pages of its own";
    EXPECT_TRUE(std::all_of(area, area + bytes, [](unsigned char c) { return c == 0; }));
    std::memset(area, 0x5a, bytes);
    EXPECT_EQ(area[0], 0x5a);
    EXPECT_EQ(area[bytes - 1], 0x5a);
    EXPECT_EQ(mapped_pages(area), (bytes + page - 1) / page);
    ZT_encapsulation_unmap_area(area, bytes);
    EXPECT_EQ(mapped_pages(area), 0u) << "given back whole";
    ZT_encapsulation_unmap_area(nullptr, bytes);
}

}  // namespace

}  // namespace zt_encapsulation_test
