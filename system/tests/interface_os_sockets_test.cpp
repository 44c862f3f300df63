// The listening socket, the connection operations and the message frame,
// over loopback TCP between real processes.
#include "system/interface_os.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os_sockets_test {

namespace {

using namespace interface_os;
using os_test_support::capture;
using os_test_support::spawn;
using os_test_support::connect_loopback;
using clock_type = std::chrono::steady_clock;
using utilitaires_traces::categorie_de_traces;

constexpr const char* unlisted = "zt-unlisted-service";

// Reads exactly n bytes from a raw descriptor (bounded by the peer).
std::string read_raw(int fd, std::size_t n) {
    std::string out;
    char b[512];
    while (out.size() < n) {
        const ssize_t r = ::read(fd, b, std::min(sizeof b, n - out.size()));
        if (r <= 0) break;
        out.append(b, static_cast<std::size_t>(r));
    }
    return out;
}

// Waits (bounded) until n bytes are waiting on the socket.
bool wait_pending(int fd, int n) {
    const auto limit = clock_type::now() + std::chrono::seconds(5);
    int pending = 0;
    while (clock_type::now() < limit) {
        if (::ioctl(fd, FIONREAD, &pending) == 0 && pending >= n) return true;
        ::usleep(2000);
    }
    return false;
}

// A listening socket of the interface on an ephemeral port, a connected
// client and the accepted end.  Traces start from a fresh state.
class InterfaceOsConnection : public ::testing::Test {
  protected:
    void SetUp() override {
        utilitaires_traces::reset_for_tests();
        capture quiet;  // the four-line warning
        listener = get_service_port(unlisted, 0);
        port = zt_encapsulation::ZT_encapsulation_socket_port(listener);
        client = connect_loopback(port);
        served = accept_connexion(listener);
        quiet.stop();
        ASSERT_GE(client, 0);
        ASSERT_GE(served, 0);
    }
    void TearDown() override {
        for (const int fd : {client, served, listener})
            if (fd >= 0) ::close(fd);
        utilitaires_traces::reset_for_tests();
    }
    // A fresh connection whose two ends have small buffers (4 KB asked), so
    // that the writer soon waits on its peer.
    // A fresh connection, the client's receive buffer set when given.
    void reconnect(int receive_buffer = 0) {
        for (const int fd : {client, served})
            if (fd >= 0) close_socket(fd, false);
        client = connect_loopback(port, receive_buffer);
        served = accept_connexion(listener);
    }
    // The peer let go within the limit and a half of its last progress,
    // by the operation, said in the trace output.
    static void expect_let_go(clock_type::duration took, int limit_ms, const std::string& out,
                              const std::string& operation) {
        EXPECT_GE(took, std::chrono::milliseconds(limit_ms - 20));
        EXPECT_LE(took, std::chrono::milliseconds(limit_ms * 3 / 2));
        EXPECT_NE(out.find(operation + " : le correspondant ne prend plus rien depuis " + std::to_string(limit_ms) +
                           " ms, la connexion est perdue.\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(socket_peer_gone());
    }
    void reconnect_with_small_buffers() {
        const int small = 4096;
        for (const int fd : {client, served})
            if (fd >= 0) close_socket(fd, false);
        client = connect_loopback(port, small);
        served = accept_connexion(listener);
        ASSERT_EQ(::setsockopt(served, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    }
    int listener = -1, port = -1, client = -1, served = -1;
};

TEST(InterfaceOsListening, UnlistedServiceWarnsAndAcceptsAClientProcess) {
    utilitaires_traces::reset_for_tests();
    capture cap;
    const std::int32_t listener = get_service_port(unlisted, 0);
    cap.stop();
    EXPECT_EQ(cap.err(),
              "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zt-unlisted-service, having identifier 0\n");
    EXPECT_EQ(cap.out(), "");
    const std::int32_t port = zt_encapsulation::ZT_encapsulation_socket_port(listener);
    ASSERT_GT(port, 0);

    const pid_t editor = spawn([port] {
        const int fd = connect_loopback(port);
        if (fd < 0) return false;
        const char frame[] = {0, 0, 0, 2, 'O', 'K'};
        const bool ok = ::write(fd, frame, 6) == 6 && read_raw(fd, 6) == std::string("\0\0\0\2AB", 6);
        ::close(fd);
        return ok;
    });
    const std::int32_t served = accept_connexion(listener);
    std::string word(4, ' ');
    read_socket(served, 4, word);
    const std::int32_t n = conv_ch_int_32(word);
    ASSERT_EQ(n, 2);
    std::string text(static_cast<std::size_t>(n), ' ');
    read_socket(served, n, text);
    EXPECT_EQ(text, "OK");
    write_socket(served, conv_ent_32_ch(2) + "AB");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(editor), 0));
    close_socket(served, true);
    close_socket(listener, false);
}

// With the front end's service listed, the socket listens on the listed
// port (as the database gives it) and nothing is written.  The services
// file is replaced in a child of its own mount namespace only.
TEST(InterfaceOsListening, ListedServiceListensOnTheListedPort) {
    os_test_support::scratch_dir dir;
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int free_port = zt_encapsulation::ZT_encapsulation_socket_port(probe);
    ::close(probe);
    const std::string services = dir.file("services");
    {
        const std::string listing = "zentoria\t" + std::to_string(free_port) + "/tcp\n";
        const int fd = ::open(services.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
        ::close(fd);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(services.c_str(), "/etc/services", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        utilitaires_traces::reset_for_tests();
        int code = 0;
        capture cap;
        try {
            const std::int32_t listener = get_service_port();
            if (zt_encapsulation::ZT_encapsulation_socket_port(listener) != free_port) code = 3;
            ::close(listener);
        } catch (...) {
            code = 2;
        }
        cap.stop();
        if (code == 0 && (!cap.out().empty() || !cap.err().empty())) code = 4;
        ::_exit(code);
    }
    const int status = os_test_support::wait_child(child);
    if (os_test_support::exited_with(status, 77)) GTEST_SKIP() << "no mount namespace here";
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
}

TEST(InterfaceOsListening, SecondListenerIsRefusedWhileARestartBindsAtOnce) {
    utilitaires_traces::reset_for_tests();
    capture quiet;
    const std::int32_t first = get_service_port(unlisted, 0);
    const std::int32_t port = zt_encapsulation::ZT_encapsulation_socket_port(first);
    // A connection closed by the server side first leaves TIME_WAIT behind.
    const int client = connect_loopback(port);
    const std::int32_t served = accept_connexion(first);
    close_socket(served, true);
    char c;
    ASSERT_EQ(::read(client, &c, 1), 0);
    ::close(client);
    quiet.stop();

    capture cap;
    EXPECT_THROW((void)get_service_port(unlisted, port), OS_SOCKET_ERROR);
    cap.stop();
    // The layer's explanation on standard error; the trace (on standard
    // output until a trace file is named) says it too.
    const std::string err = cap.err();
    EXPECT_NE(err.find("ERROR:\n   Impossible to bind socket...\n"), std::string::npos) << err;
    const std::string out = cap.out();
    EXPECT_NE(out.find("bind de socket impossible.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Impossible to bind"), std::string::npos) << out;

    close_socket(first, false);
    capture again;
    const std::int32_t restarted = get_service_port(unlisted, port);
    again.stop();
    EXPECT_EQ(zt_encapsulation::ZT_encapsulation_socket_port(restarted), port);
    close_socket(restarted, false);
}

TEST(InterfaceOsListening, FailedListenRaisesAtOnceAndClosesTheSocket) {
    utilitaires_traces::reset_for_tests();
    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    const int before = os_test_support::lowest_free_fd();
    zt_encapsulation::ZT_encapsulation_set_service_socket_type_for_tests(SOCK_DGRAM);
    capture cap;
    EXPECT_THROW((void)get_service_port(unlisted, 0), OS_SOCKET_ERROR);
    cap.stop();
    zt_encapsulation::ZT_encapsulation_set_service_socket_type_for_tests(SOCK_STREAM);
    utilitaires_traces::reset_for_tests();
    EXPECT_EQ(os_test_support::lowest_free_fd(), before);
    EXPECT_EQ(cap.err(), "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zt-unlisted-service, having identifier 0\n"
              "ZT_encapsulation_creeService, listen: Operation not supported\n");
    const std::string out = cap.out();
    EXPECT_NE(out.find("--> GET_SERVICE_PORT (zt-unlisted-service, NUM_SERVICE)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  V_RET =-5\n  listen de socket impossible.\n<-- GET_SERVICE_PORT avec Exception\n"),
              std::string::npos)
        << out;
}

TEST(InterfaceOsListening, SocketThatCannotBeCreatedRaisesAfterTheErrorLines) {
    utilitaires_traces::reset_for_tests();
    zt_encapsulation::ZT_encapsulation_set_service_socket_type_for_tests(0x7F);  // no such socket type
    capture cap;
    EXPECT_THROW((void)get_service_port(unlisted, 0), OS_SOCKET_ERROR);
    cap.stop();
    zt_encapsulation::ZT_encapsulation_set_service_socket_type_for_tests(SOCK_STREAM);
    EXPECT_EQ(cap.err(),
              "WARNING:\n"
              "   getservbyname/tcp lookup failed for 'zt-unlisted-service', will use 0 anyway.\n"
              "   you should ask the system ingenier to create\n"
              "   the tcp service zt-unlisted-service, having identifier 0\n"
              "ERROR:\n"
              "   Impossible to create socket...\n"
              "   Some processes must be using tcp service zt-unlisted-service\n"
              "   Please be sure that all such processes are killed and start again.\n");
    EXPECT_EQ(cap.out(), "creation de socket impossible.\n");
}

// A failed accept: its error line, then, with the interface's traces on,
// between its entry and its exit with the exception.
TEST(InterfaceOsListening, AcceptOnANonSocketRaisesAndTracesItsExit) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string error = "valeur de retour de ZT_LOW_LVL_ACCEPT =-1\n";
    for (const bool traced : {false, true}) {
        utilitaires_traces::reset_for_tests();
        if (traced) utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
        capture cap;
        EXPECT_THROW((void)accept_connexion(p[0]), OS_SOCKET_ERROR);
        cap.stop();
        utilitaires_traces::reset_for_tests();
        EXPECT_EQ(cap.err(), "ZT_encapsulation_accept: Socket operation on non-socket\n");
        EXPECT_EQ(cap.out(), traced ? "--> ACCEPT_CONNEXION ( " + std::to_string(p[0]) +
                                          ", NUM_SOCK)\n  " + error +
                                          "<-- ACCEPT_CONNEXION avec Exception\n"
                                    : error);
    }
    ::close(p[0]);
    ::close(p[1]);
}

TEST(InterfaceOsFrame, FourBytesMostSignificantFirst) {
    struct row {
        std::int32_t value;
        std::string wire;
    };
    const row rows[] = {
        {2, std::string("\0\0\0\2", 4)},
        {256, std::string("\0\0\1\0", 4)},
        {7001, std::string("\0\0\x1B\x59", 4)},
        {-2, "\xFF\xFF\xFF\xFE"},
        {INT32_MIN, std::string("\x80\0\0\0", 4)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(conv_ent_32_ch(r.value), r.wire);
        EXPECT_EQ(conv_ch_int_32(r.wire), r.value);
        EXPECT_EQ(conv_ch_int_32(r.wire + "tail"), r.value);  // only the first four count
    }
    EXPECT_THROW((void)conv_ch_int_32("abc"), predefined::CONSTRAINT_ERROR);
}

TEST_F(InterfaceOsConnection, AFrameGoesOutInOneWrite) {
    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    capture cap;
    write_socket(served, conv_ent_32_ch(2) + "AB");
    cap.stop();
    EXPECT_EQ(read_raw(client, 6), std::string("\0\0\0\2AB", 6));
    const std::string out = cap.out();
    EXPECT_NE(out.find("--> WRITE_SOCKET ( " + std::to_string(served) + ", AB)\n<-- WRITE_SOCKET\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("on a ecrit"), std::string::npos);
}

// A write that a signal cuts short is completed by the next ones, and the
// partial write is traced with its count, the bytes left and the whole
// working buffer: the unwritten bytes moved to its start, the rest of it as
// it was.  The writer is a child blocked on a full socket; the reader
// interrupts it once the queue stops growing, then takes every byte.
TEST(InterfaceOsWrite, APartialWriteIsTracedAndCompleted) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string text(2 * 1024 * 1024, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(sv[1]);
        struct sigaction wake {};
        wake.sa_handler = [](int) {};
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = 0;  // no restart: the blocked write returns what it has written
        ::sigaction(SIGUSR1, &wake, nullptr);
        utilitaires_traces::reset_for_tests();
        utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
        int code = 0;
        capture cap;
        try {
            write_socket(sv[0], text);
        } catch (...) {
            code = 2;
        }
        cap.stop();
        const std::string out = cap.out();
        const std::string head = "  on a ecrit ";
        const std::size_t at = out.find(head);
        if (code == 0 && (at == std::string::npos || out.find(head, at + 1) != std::string::npos)) code = 3;
        if (code == 0) {
            const std::size_t k = std::stoul(out.substr(at + head.size(), 12));
            const std::size_t left = text.size() - k;
            const std::string line = "  on a ecrit " + std::to_string(k) + ", il en reste " + std::to_string(left) +
                                     " : " + text.substr(k) + text.substr(left) + "\n";
            if (k == 0 || k >= text.size() || out.compare(at, line.size(), line) != 0) code = 4;
        }
        ::_exit(code);
    }
    ::close(sv[0]);
    // Blocked: bytes are queued and their count no longer grows.
    int queued = -1, before = -2;
    const auto limit = clock_type::now() + std::chrono::seconds(5);
    while ((queued <= 0 || queued != before) && clock_type::now() < limit) {
        before = queued;
        ::usleep(50000);
        ASSERT_EQ(::ioctl(sv[1], FIONREAD, &queued), 0);
    }
    ASSERT_GT(queued, 0);
    ASSERT_LT(static_cast<std::size_t>(queued), text.size());
    ::kill(writer, SIGUSR1);
    ::usleep(50000);
    EXPECT_EQ(read_raw(sv[1], text.size()) == text, true);
    const int status = os_test_support::wait_child(writer);
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
    ::close(sv[1]);
}

TEST_F(InterfaceOsConnection, LongFrameIsReadThroughTheFixedBuffer) {
    std::string text(300, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string frame = conv_ent_32_ch(300) + text;
    ASSERT_EQ(::write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(wait_pending(served, 304));

    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    capture cap;
    std::string word(4, ' ');
    read_socket(served, 4, word);
    const std::int32_t n = conv_ch_int_32(word);
    std::string S(static_cast<std::size_t>(n), ' ');
    read_socket(served, n, S);
    cap.stop();
    EXPECT_EQ(n, 300);
    EXPECT_EQ(S, text);
    const std::string out = cap.out();
    std::size_t at = 0;
    for (const char* line : {"READ_SOCKET : VRET =  4\n", "READ_SOCKET : VRET =  256\n",
                             "READ_SOCKET : VRET =  44\n"}) {
        at = out.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << out;
    }
    EXPECT_NE(out.find("on a lu 256, il en reste 44 : " + std::string(256, '\0')), std::string::npos);
}

TEST_F(InterfaceOsConnection, PiecesArrivingApartAreJoinedInOrder) {
    const pid_t peer = spawn([this] {
        const std::string frame = conv_ent_32_ch(10) + "0123456789";
        if (::write(client, frame.data(), 2) != 2) return false;
        ::usleep(50000);
        if (::write(client, frame.data() + 2, 6) != 6) return false;
        ::usleep(50000);
        return ::write(client, frame.data() + 8, 6) == 6;
    });
    std::string word(4, ' ');
    read_socket(served, 4, word);
    std::string S(10, ' ');
    read_socket(served, conv_ch_int_32(word), S);
    EXPECT_EQ(S, "0123456789");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer), 0));
}

// A whole frame waiting unread is seen without taking a byte of it: not
// while only its length, or part of its text, has come, nor for a length
// above the frame looked for; the wait for one wakes once the last piece
// of a frame sent in three comes, times out on a frame left unfinished,
// and gives up at once on a length above the frame looked for and at the
// end of the stream.  Whatever it saw, the frame is still there to read.
TEST_F(InterfaceOsConnection, AWholeFrameIsSeenUnreadAndWaitedFor) {
    const std::string frame = conv_ent_32_ch(10) + "0123456789";
    EXPECT_EQ(whole_frame_waiting(served, 350), -1);
    ASSERT_EQ(::write(client, frame.data(), 4), 4);
    ASSERT_TRUE(wait_pending(served, 4));
    EXPECT_EQ(whole_frame_waiting(served, 350), -1);
    EXPECT_EQ(wait_whole_frame(served, 350, 100), frame_arrival::TIMED_OUT);
    ASSERT_EQ(::write(client, frame.data() + 4, 9), 9);
    ASSERT_TRUE(wait_pending(served, 13));
    EXPECT_EQ(whole_frame_waiting(served, 350), -1);
    EXPECT_EQ(whole_frame_waiting(served, 9), -1);
    ASSERT_EQ(::write(client, frame.data() + 13, 1), 1);
    ASSERT_TRUE(wait_pending(served, 14));
    EXPECT_EQ(whole_frame_waiting(served, 350), 10);
    EXPECT_EQ(whole_frame_waiting(served, 9), -1);
    EXPECT_EQ(wait_whole_frame(served, 9, 1000), frame_arrival::NOT_SO);
    std::string S(10, ' ');
    EXPECT_EQ(read_socket_frame(served, S), 10);
    EXPECT_EQ(S, "0123456789");

    const pid_t peer = spawn([this, &frame] {
        if (::write(client, frame.data(), 2) != 2) return false;
        ::usleep(50000);
        if (::write(client, frame.data() + 2, 6) != 6) return false;
        ::usleep(50000);
        return ::write(client, frame.data() + 8, 6) == 6 && ::shutdown(client, SHUT_WR) == 0;
    });
    const auto start = clock_type::now();
    EXPECT_EQ(wait_whole_frame(served, 350, 5000), frame_arrival::WHOLE);
    EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(90));
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer), 0));
    EXPECT_EQ(read_socket_frame(served, S), 10);
    EXPECT_EQ(wait_whole_frame(served, 350, 5000), frame_arrival::NOT_SO);
}

// A hostile length is refused before any buffer is sized by it, and the
// connection stays in step for the next frame.
TEST_F(InterfaceOsConnection, FrameLengthIsCheckedAgainstTheReceivingBuffer) {
    const pid_t peer = spawn([this] {
        const std::string frames = conv_ent_32_ch(5000) + std::string(5000, 'z') + conv_ent_32_ch(2) + "OK" +
                                   conv_ent_32_ch(0) + conv_ent_32_ch(3) + "end";
        return ::write(client, frames.data(), frames.size()) == static_cast<ssize_t>(frames.size());
    });
    std::string S(100, '\0');
    EXPECT_THROW((void)read_socket_frame(served, S), predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(S, std::string(100, '\0'));
    EXPECT_EQ(read_socket_frame(served, S), 2);
    EXPECT_EQ(S.substr(0, 2), "OK");
    EXPECT_EQ(read_socket_frame(served, S), 0);
    EXPECT_EQ(read_socket_frame(served, S), 3);
    EXPECT_EQ(S.substr(0, 3), "end");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer), 0));
}

// Asked for, the beginning of a refused frame (as much as the buffer takes)
// is kept for the refusal to name; the buffer is untouched and the next
// frame is read in step.
TEST_F(InterfaceOsConnection, ARefusedFrameKeepsItsBeginningWhenAsked) {
    const std::string text = "OS(340:" + std::string(340, 'n') + ",8:20100307,7:OBU-Net)";
    const pid_t peer = spawn([this, &text] {
        const std::string frames = conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text +
                                   conv_ent_32_ch(2) + "OK";
        return ::write(client, frames.data(), frames.size()) == static_cast<ssize_t>(frames.size());
    });
    std::string S(350, '\0');
    std::string head;
    EXPECT_THROW((void)read_socket_frame(served, S, &head), predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(head, text.substr(0, 350));
    EXPECT_EQ(S, std::string(350, '\0'));
    EXPECT_EQ(read_socket_frame(served, S, &head), 2);
    EXPECT_EQ(S.substr(0, 2), "OK");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer), 0));
}

// A negative length is no frame: the connection is out of step (whatever
// follows, a good frame here, cannot be told from a length), so it is
// broken, as when the peer has gone: OS_SOCKET_ERROR, not the range failure
// that a caller would take for one bad frame and read on.
TEST_F(InterfaceOsConnection, NegativeLengthBreaksTheConnection) {
    const std::string frames = conv_ent_32_ch(-7) + conv_ent_32_ch(2) + "OK";
    ASSERT_EQ(::write(client, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    std::string S(100, '\0');
    capture cap;
    EXPECT_THROW((void)read_socket_frame(served, S), OS_SOCKET_ERROR);
    cap.stop();
    EXPECT_EQ(cap.out(), "READ_SOCKET : longueur de message negative, la connexion est perdue.\n");
    EXPECT_TRUE(socket_stream_out_of_step());
}

// A frame whose own length was too short leaves its text to be read as
// the next length: one above any frame (16 MiB) breaks the connection at
// once, where draining it would wait for bytes that never come.  The
// length 16 MiB itself is a frame (drained, then refused alone).
TEST_F(InterfaceOsConnection, ALengthAboveAnyFrameBreaksTheConnectionAtOnce) {
    const std::string frames = conv_ent_32_ch(3) + "CN(5:place,1)";
    ASSERT_EQ(::write(client, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    std::string S(100, '\0');
    EXPECT_EQ(read_socket_frame(served, S), 3);
    EXPECT_EQ(S.substr(0, 3), "CN(");
    capture cap;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)read_socket_frame(served, S), OS_SOCKET_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    cap.stop();
    EXPECT_EQ(cap.out(), "READ_SOCKET : longueur de message de " + std::to_string(conv_ch_int_32("5:pl")) +
                             " octets, plus qu'aucune trame, la connexion est perdue.\n");
    EXPECT_TRUE(socket_stream_out_of_step());
}

// Once a frame has begun, its rest must come within the frame time limit:
// a peer that stops in the length, or after it, or trickles the text, is
// taken as gone (OS_SOCKET_ERROR) once the limit has passed, and the read
// ends then, not never.  The limit is shortened to 300 ms here; the reader
// runs in a child, so that a read that hangs fails the test.
TEST_F(InterfaceOsConnection, StalledPeerInTheMiddleOfAFrameEndsWithinTheLimit) {
    struct row {
        const char* what;
        std::vector<std::string> pieces;  // written 100 ms apart; the peer then stays silent
        bool frame;                       // read_socket_frame, else read_socket of 4 bytes
    };
    const std::string head = conv_ent_32_ch(10);
    const row rows[] = {
        {"two bytes of a length", {head.substr(0, 2)}, false},
        {"two bytes of a length, frame", {head.substr(0, 2)}, true},
        {"the length alone", {head}, true},
        {"part of the text", {head + "abc"}, true},
        {"text trickled past the limit", {head, "a", "b", "c", "d", "e"}, true},
    };
    set_frame_time_limit(300);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const pid_t reader = spawn([this, &r] {
            std::string S(20, '\0');
            try {
                if (r.frame)
                    (void)read_socket_frame(served, S);
                else
                    read_socket(served, 4, S);
            } catch (const OS_SOCKET_ERROR&) {
                return true;
            }
            return false;
        });
        const auto start = clock_type::now();
        for (const std::string& piece : r.pieces) {
            ASSERT_EQ(::write(client, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            ::usleep(100000);
        }
        EXPECT_TRUE(os_test_support::exited_with(
            os_test_support::wait_child(reader, std::chrono::seconds(5)), 0));
        const auto took = clock_type::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(250));
        EXPECT_LT(took, std::chrono::seconds(3));
        // A fresh connection for the next row: this one is out of step.
        ::close(client);
        ::close(served);
        client = connect_loopback(port);
        served = accept_connexion(listener);
    }
    set_frame_time_limit(default_frame_time_limit_ms);
}

// The send time limit runs from the peer's last progress, across the
// writes on a bounded socket.  A peer that takes nothing is let go within the limit and a half: one long text
// and frames written one after another, with small buffers at both ends;
// and small frames written at an editor's pace into a send buffer the
// system is left to grow, which takes every one of them whole for many
// limits while the peer takes nothing.
TEST_F(InterfaceOsConnection, APeerThatTakesNothingIsLetGoWithinTheLimitAndAHalf) {
    constexpr int limit_ms = 1000;
    const std::string text(8 * 1024 * 1024, 'x');
    const std::string frame = conv_ent_32_ch(300) + std::string(300, 'f');
    const std::string small_frame = conv_ent_32_ch(12) + "RT(7:result)";
    struct row {
        const char* what;
        bool small_buffers;
        const std::string* written;
        bool repeated;
        int pause_us;
    };
    const row rows[] = {
        {"one text", true, &text, false, 0},
        {"frames", true, &frame, true, 0},
        {"small frames into a growing buffer", false, &small_frame, true, 40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.small_buffers) {
            reconnect_with_small_buffers();
        } else {
            reconnect();
        }
        // The client's end stays open and unread; the last progress is when
        // the bytes waiting on it last grew.
        set_send_time_limit(limit_ms);
        bound_sends(served);
        capture cap;
        const auto start = clock_type::now();
        auto last_progress = start;
        int waiting = 0;
        try {
            do {
                write_socket(served, *r.written);
                if (r.pause_us > 0) ::usleep(static_cast<useconds_t>(r.pause_us));
                int now_waiting = 0;
                ASSERT_EQ(::ioctl(client, FIONREAD, &now_waiting), 0);
                if (now_waiting != waiting) {
                    waiting = now_waiting;
                    last_progress = clock_type::now();
                }
            } while (r.repeated && clock_type::now() - start < std::chrono::seconds(30));
        } catch (const OS_SOCKET_ERROR&) {
        }
        const auto took = clock_type::now() - last_progress;
        cap.stop();
        expect_let_go(took, limit_ms, cap.out(), "WRITE_SOCKET");
    }
    set_send_time_limit(default_send_time_limit_ms);
}

// A peer that reads a little now and then (2 KB every tenth of the limit:
// its system offers room again, and so acknowledges, every third of the
// limit or so) is kept past many limits and gets every byte, and so is one
// that has taken everything while the writer paused longer than the limit,
// before its first write and between two (a send queue found empty is
// progress).
TEST_F(InterfaceOsConnection, APeerThatReadsALittleNowAndThenIsKept) {
    constexpr int limit_ms = 500;
    reconnect_with_small_buffers();
    std::string first(48 * 1024, ' ');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
    const std::string second(48 * 1024, 'z');
    const std::string all = first + second;
    const pid_t peer = spawn([this, &all] {
        std::string got;
        char b[2048];
        for (;;) {
            const ssize_t r = ::read(client, b, sizeof b);
            if (r <= 0) break;
            got.append(b, static_cast<std::size_t>(r));
            ::usleep(limit_ms * 1000 / 10);
        }
        return got == all;
    });
    ::close(client);
    client = -1;
    set_send_time_limit(limit_ms);
    bound_sends(served);
    const auto start = clock_type::now();
    capture cap;
    // Nothing written for a while (an editor idle before its question).
    ::usleep(limit_ms * 1000 * 2);
    EXPECT_NO_THROW(write_socket(served, first));
    // The peer takes the rest while nothing is written.
    ::usleep(limit_ms * 1000 * 2);
    EXPECT_NO_THROW(write_socket(served, second));
    cap.stop();
    EXPECT_EQ(cap.out(), "");
    EXPECT_GT(clock_type::now() - start, std::chrono::milliseconds(limit_ms * 7));
    close_socket(served, true);
    served = -1;
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer, std::chrono::seconds(30)), 0));
    set_send_time_limit(default_send_time_limit_ms);
}

// An answer's last bytes may wait in the send buffer after the last write,
// with nothing more to send: a peer that never takes them is let go by the
// next wait or read on its socket, within the limit and a half of its last
// progress (the wait answers the socket ready, the read throws); a peer
// that has taken everything is waited for without limit, as an idle editor.
TEST_F(InterfaceOsConnection, APeerThatTakesNothingOfTheLastBytesWrittenIsLetGoByTheNextWaitOrRead) {
    constexpr int limit_ms = 500;
    const std::string text(256 * 1024, 'x');
    for (const bool wait_first : {true, false}) {
        SCOPED_TRACE(wait_first ? "a wait, then a read" : "a read");
        reconnect(4096);
        set_send_time_limit(limit_ms);
        bound_sends(served);
        write_socket(served, text);
        const auto written = clock_type::now();
        int queued = 0;
        ASSERT_EQ(::ioctl(served, SIOCOUTQ, &queued), 0);
        ASSERT_GT(queued, 0) << "the system took the whole text into its buffer and some waits";
        capture cap;
        std::string S(4, '\0');
        if (wait_first) {
            EXPECT_EQ(wait_readable(served, -1, 10 * limit_ms), 1);
        }
        EXPECT_THROW(read_socket(served, 4, S), OS_SOCKET_ERROR);
        const auto took = clock_type::now() - written;
        cap.stop();
        expect_let_go(took, limit_ms, cap.out(), "READ_SOCKET");
    }

    // The peer takes everything, then sends nothing for many limits.
    reconnect(4096);
    bound_sends(served);
    const pid_t peer = spawn([this, &text] {
        std::string got(text.size(), '\0');
        std::size_t n = 0;
        while (n < got.size()) {
            const ssize_t r = ::read(client, got.data() + n, got.size() - n);
            if (r <= 0) return false;
            n += static_cast<std::size_t>(r);
        }
        return got == text;
    });
    write_socket(served, text);
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer, std::chrono::seconds(20)), 0));
    capture cap;
    EXPECT_EQ(wait_readable(served, -1, 4 * limit_ms), 0);
    cap.stop();
    EXPECT_EQ(cap.out(), "");
    set_send_time_limit(default_send_time_limit_ms);
}

// The wait for the peer's acknowledgement of the last bytes written: it
// ends once a peer that reads has them all, lets go one that takes none of
// them within the limit and a half, and ends at once on a connection the
// peer resets while bytes wait; a message of the peer waits unread.
TEST_F(InterfaceOsConnection, TheWaitForTheLastBytesEndsOnceThePeerHasThemAll) {
    constexpr int limit_ms = 500;
    const std::string text(256 * 1024, 'x');
    set_send_time_limit(limit_ms);

    // A peer that reads it all, and has sent a message of its own.
    reconnect(4096);
    bound_sends(served);
    ASSERT_EQ(::write(client, "next", 4), 4);
    const pid_t peer = spawn([this, &text] { return read_raw(client, text.size()) == text; });
    write_socket(served, text);
    {
        capture cap;
        wait_socket_acknowledged(served);
        cap.stop();
        EXPECT_EQ(cap.out(), "");
    }
    int queued = -1;
    ASSERT_EQ(::ioctl(served, SIOCOUTQ, &queued), 0);
    EXPECT_EQ(queued, 0);
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer, std::chrono::seconds(20)), 0));
    EXPECT_EQ(read_raw(served, 4), "next");

    // A peer that takes none of them.
    reconnect(4096);
    bound_sends(served);
    write_socket(served, text);
    {
        const auto written = clock_type::now();
        capture cap;
        EXPECT_THROW(wait_socket_acknowledged(served), OS_SOCKET_ERROR);
        const auto took = clock_type::now() - written;
        cap.stop();
        expect_let_go(took, limit_ms, cap.out(), "WAIT_SOCKET");
    }

    // A peer that resets the connection while they wait.
    reconnect(4096);
    bound_sends(served);
    write_socket(served, text);
    const linger abort_on_close{1, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    ::close(client);
    client = -1;
    {
        const auto reset = clock_type::now();
        capture cap;
        EXPECT_THROW(wait_socket_acknowledged(served), OS_SOCKET_ERROR);
        cap.stop();
        EXPECT_LT(clock_type::now() - reset, std::chrono::milliseconds(limit_ms));
        EXPECT_NE(cap.out().find("WAIT_SOCKET : the connection ended before its peer had all that was sent to it\n"),
                  std::string::npos)
            << cap.out();
    }
    set_send_time_limit(default_send_time_limit_ms);
}

// The first byte of a frame is awaited without limit (an idle editor is
// normal), and the rest of a frame that keeps within the limit is read
// whole; read_socket told that the frame has begun bounds its first byte too.
TEST_F(InterfaceOsConnection, IdlePeerIsWaitedForWithoutLimit) {
    set_frame_time_limit(200);
    const std::string frame = conv_ent_32_ch(4) + "late";
    const pid_t peer = spawn([this, &frame] {
        ::usleep(700000);  // idle, well past the limit
        if (::write(client, frame.data(), 2) != 2) return false;
        ::usleep(100000);  // within the limit
        return ::write(client, frame.data() + 2, frame.size() - 2) == static_cast<ssize_t>(frame.size() - 2);
    });
    std::string S(10, '\0');
    EXPECT_EQ(read_socket_frame(served, S), 4);
    EXPECT_EQ(S.substr(0, 4), "late");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(peer), 0));

    const auto start = clock_type::now();
    capture cap;
    EXPECT_THROW(read_socket(served, 4, S, true), OS_SOCKET_ERROR);
    cap.stop();
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(cap.out(), "READ_SOCKET : message incomplet apres le delai, la connexion est perdue.\n");
    set_frame_time_limit(default_frame_time_limit_ms);
    EXPECT_EQ(get_frame_time_limit(), 60000);
    EXPECT_THROW(set_frame_time_limit(0), predefined::CONSTRAINT_ERROR);
}

// A connection the peer resets: the read fails, with the layer's line, the
// trace line and the system's message, and raises OS_SOCKET_ERROR.
TEST_F(InterfaceOsConnection, ResetConnectionIsAReadFailure) {
    const linger abort_on_close{1, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    ::close(client);
    client = -1;
    ASSERT_TRUE(test_socket(served));
    std::string S(4, ' ');
    capture cap;
    EXPECT_THROW(read_socket(served, 4, S), OS_SOCKET_ERROR);
    cap.stop();
    EXPECT_EQ(cap.out(), "probleme de lecture sur la socket (voir msg OS).\n");
    EXPECT_EQ(cap.err(),
              "ZT_encapsulation_read_socket: Connection reset by peer\n"
              "Message from OS: Connection reset by peer\n");
}

TEST_F(InterfaceOsConnection, TextShorterThanTheCountIsRefusedBeforeReading) {
    ASSERT_EQ(::write(client, "0123456789", 10), 10);
    ASSERT_TRUE(wait_pending(served, 10));
    std::string S(4, ' ');
    capture cap;
    EXPECT_THROW(read_socket(served, 10, S), OS_SOCKET_ERROR);
    cap.stop();
    EXPECT_EQ(cap.out(), "SIZE ( 10) et S (de taille 4) sont incompatibles.\n");
    EXPECT_EQ(S, "    ");
    std::string all(10, ' ');
    read_socket(served, 10, all);  // nothing was taken
    EXPECT_EQ(all, "0123456789");
}

TEST_F(InterfaceOsConnection, ReadinessTestWaitsAboutTwoHundredMilliseconds) {
    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    capture cap;
    const auto start = clock_type::now();
    const bool idle = test_socket(served);
    const auto waited = clock_type::now() - start;
    ASSERT_EQ(::write(client, "x", 1), 1);
    ASSERT_TRUE(wait_pending(served, 1));
    const bool with_data = test_socket(served);
    cap.stop();
    EXPECT_FALSE(idle);
    EXPECT_GE(waited, std::chrono::milliseconds(180));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(with_data);
    const std::string out = cap.out();
    EXPECT_NE(out.find("  REP = 0\n    >>> il n'y a pas de message\n<-- TEST_SOCKET\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  REP = 1\n    >>> il y a un message\n<-- TEST_SOCKET\n"), std::string::npos) << out;

    ::close(client);
    client = -1;
    const auto closed_start = clock_type::now();
    EXPECT_TRUE(test_socket(served));  // the end of the stream is readable
    EXPECT_LT(clock_type::now() - closed_start, std::chrono::milliseconds(150));
}

// The reader runs in a child that starts with the default SIGPIPE action:
// the interface's own set-up must keep it alive when the peer is gone.
TEST(InterfaceOsPeerGone, ClosedPeerEndsInSocketErrorWithTheProcessAlive) {
    utilitaires_traces::reset_for_tests();
    capture quiet;
    const std::int32_t listener = get_service_port(unlisted, 0);
    const int port = zt_encapsulation::ZT_encapsulation_socket_port(listener);
    quiet.stop();
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        zt_encapsulation::ZT_encapsulation_default_sigpipe();
        capture silent;
        int code = 1;
        try {
            const std::int32_t fd = accept_connexion(listener);
            std::string S(4, ' ');
            read_socket(fd, 4, S);
        } catch (const OS_SOCKET_ERROR&) {
            code = 0;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    const int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    ::close(client);
    const int status = os_test_support::wait_child(reader);
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
    ::close(listener);
}

TEST(InterfaceOsPeerGone, WritingToAGonePeerRaisesWithTheProcessAlive) {
    utilitaires_traces::reset_for_tests();
    capture quiet;
    const std::int32_t listener = get_service_port(unlisted, 0);
    const int port = zt_encapsulation::ZT_encapsulation_socket_port(listener);
    quiet.stop();
    const int client = connect_loopback(port);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(client);  // the peer's end belongs to the parent alone
        zt_encapsulation::ZT_encapsulation_default_sigpipe();
        capture silent;
        int code = 1;
        try {
            const std::int32_t fd = accept_connexion(listener);
            // Wait for the peer to be gone, then write until the system says so.
            char c;
            if (::read(fd, &c, 1) == 0)
                for (int i = 0; i < 100; ++i) {
                    write_socket(fd, "0123456789");
                    ::usleep(1000);
                }
        } catch (const OS_SOCKET_ERROR&) {
            silent.stop();
            code = silent.out().find("probleme d'ecriture sur la socket.\n") != std::string::npos &&
                           silent.err().find("ZT_encapsulation_write: ") != std::string::npos
                       ? 0
                       : 3;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    ::close(client);
    const int status = os_test_support::wait_child(writer);
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
    ::close(listener);
}

// A peer that has shut down only its sending side keeps reading: each end
// of stream is answered by "--", and after a few the read gives up.
// A socket write never raises SIGPIPE, even in a process that has not
// ignored it (its default action would end the process): writing to a gone
// peer, and the "--" a read writes back at the end of the stream, end in
// OS_SOCKET_ERROR with the process alive.
TEST(InterfaceOsPeerGone, SocketWritesNeedNoIgnoredSigpipe) {
    for (const bool by_read : {false, true}) {
        SCOPED_TRACE(by_read ? "read_socket" : "write_socket");
        utilitaires_traces::reset_for_tests();
        capture quiet;
        const std::int32_t listener = get_service_port(unlisted, 0);
        const int port = zt_encapsulation::ZT_encapsulation_socket_port(listener);
        quiet.stop();
        const int client = connect_loopback(port);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(client);
            capture silent;
            int code = 1;
            try {
                const std::int32_t fd = accept_connexion(listener);
                zt_encapsulation::ZT_encapsulation_default_sigpipe();
                char c;
                if (::read(fd, &c, 1) == 0) {
                    // Let the peer's reset arrive, so that the next write is refused.
                    (void)::send(fd, "x", 1, MSG_NOSIGNAL);
                    ::usleep(50000);
                    std::string S(4, '\0');
                    for (int i = 0; i < 100; ++i) {
                        if (by_read)
                            read_socket(fd, 4, S);
                        else
                            write_socket(fd, "0123456789");
                    }
                }
            } catch (const OS_SOCKET_ERROR&) {
                code = 0;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        ::close(client);
        const int status = os_test_support::wait_child(child);
        EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
        ::close(listener);
    }
}

TEST_F(InterfaceOsConnection, HalfClosedPeerEndsTheReadInsteadOfSpinning) {
    ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        capture silent;
        int code = 1;
        try {
            std::string S(4, ' ');
            read_socket(served, 4, S);
        } catch (const OS_SOCKET_ERROR&) {
            silent.stop();
            code = silent.out() == "READ_SOCKET : fin de flux repetee, la connexion est perdue.\n" ? 0 : 3;
        }
        ::_exit(code);
    }
    const int status = os_test_support::wait_child(reader, std::chrono::seconds(5));
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
    ::close(served);
    served = -1;
    EXPECT_EQ(read_raw(client, 64), "------");
}

TEST_F(InterfaceOsConnection, CloseWithShutdownOnAGonePeerAndFailedCloses) {
    ::close(client);
    client = -1;
    capture cap;
    close_socket(served, true);
    cap.stop();
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(cap.err(), "");

    served = -1;
    // A descriptor that is not open: the close fails and raises; a shutdown
    // failure alone is only traced.
    ASSERT_EQ(::fcntl(987, F_GETFD), -1);
    capture closed;
    EXPECT_THROW(close_socket(987, false), OS_SOCKET_ERROR);
    closed.stop();
    EXPECT_EQ(closed.out(), "CLOSE_SOCKET : probleme sur le close\n");
    EXPECT_EQ(closed.err(), "ZT_encapsulation_close: Bad file descriptor\n");

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    capture pipe_end;
    close_socket(p[0], true);
    pipe_end.stop();
    EXPECT_EQ(pipe_end.out(), "CLOSE_SOCKET : probleme sur le shutdown\n");
    EXPECT_EQ(pipe_end.err(), "ZT_encapsulation_shutdown: Socket operation on non-socket\n");
    EXPECT_EQ(::fcntl(p[0], F_GETFD), -1);  // closed all the same
    ::close(p[1]);
}

// A peer that reset the connection (it closed with bytes of ours unread)
// leaves nothing to shut down: no failure, nothing on standard error, the
// trace saying so; the socket is closed.
TEST_F(InterfaceOsConnection, CloseWithShutdownAfterThePeersResetIsNoFailure) {
    ASSERT_EQ(::send(served, "unread", 6, MSG_NOSIGNAL), 6);
    const linger at_once{1, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once), 0);
    ::close(client);
    client = -1;
    // The reset has come: the next read says so.
    pollfd reset_seen{served, POLLIN, 0};
    ASSERT_EQ(::poll(&reset_seen, 1, 10000), 1);
    // The same reset socket closed twice over (a copy), untraced and traced.
    const int copy = ::dup(served);
    for (const bool traced : {false, true}) {
        const int s = traced ? copy : served;
        if (traced) utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
        capture cap;
        close_socket(s, true);
        cap.stop();
        const std::string gone = "CLOSE_SOCKET : the peer had gone already, nothing to shut down\n";
        EXPECT_EQ(cap.out().find(gone) != std::string::npos, traced) << cap.out();
        EXPECT_EQ(cap.out().find("probleme"), std::string::npos) << cap.out();
        if (!traced) {
            EXPECT_EQ(cap.out(), "");
        }
        EXPECT_EQ(cap.err(), "") << traced;
        EXPECT_EQ(::fcntl(s, F_GETFD), -1) << traced;
    }
    served = -1;
}

}  // namespace

}  // namespace interface_os_sockets_test
