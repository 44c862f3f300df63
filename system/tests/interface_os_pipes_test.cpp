// Named pipes carrying frames between two real processes.
#include "system/interface_os.hpp"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "system/file_links.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os_pipes_test {

namespace {

using namespace interface_os;
using os_test_support::capture;
using os_test_support::spawn;
using os_test_support::scratch_dir;
using clock_type = std::chrono::steady_clock;
using utilitaires_traces::categorie_de_traces;

std::string frame_of(const std::string& text) { return conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text; }

// A child that opens the pipe for writing with a raw open(2), writes the
// given pieces with the pauses between them, then exits (closing it).
pid_t raw_writer(const std::string& path, std::vector<std::string> pieces, int pause_ms = 0) {
    return spawn([path, pieces, pause_ms] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return false;
        for (const std::string& p : pieces) {
            if (::write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) return false;
            if (pause_ms > 0) ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
        }
        ::close(fd);
        return true;
    });
}

bool is_non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Polls until a frame has come (bounded), answering its count, -1 when none.
std::int32_t poll_frame(const desc_tube& end, std::string& S) {
    const auto limit = clock_type::now() + std::chrono::seconds(5);
    while (clock_type::now() < limit) {
        const std::int32_t n = read_tube(end, S, false);
        if (n > 0) return n;
        ::usleep(2000);
    }
    return -1;
}

class InterfaceOsPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        utilitaires_traces::reset_for_tests();
        path = dir.file("tube_comm_in.1.0");
        link = file_links::create_file_link(path);
        create_tube(link);
    }
    void TearDown() override { utilitaires_traces::reset_for_tests(); }
    desc_tube open_reader() { return open_tube(link, desc_tube{}, mode_tube::LECTURE); }
    scratch_dir dir;
    std::string path;
    file_links::file_link link;
};

// Frames written by write_tube in one process come out of read_tube in the
// other, in both reading modes: an ordinary text, an empty one and a text
// longer than the pipe takes in one piece.
TEST_F(InterfaceOsPipe, FramesMakeTheRoundTripBetweenTwoProcesses) {
    const std::string big(5000, 'x');
    for (const bool blocking : {true, false}) {
        const pid_t writer = spawn([this, &big] {
            const desc_tube w = open_tube(link, desc_tube{}, mode_tube::ECRITURE);
            write_tube(w, "AS(\"hello\")", true);
            write_tube(w, "", true);
            write_tube(w, big, false);
            if (is_non_blocking(w.fd)) return false;
            (void)close_tube(w);
            return true;
        });
        const desc_tube r = open_reader();
        std::string S(6000, '\0');
        if (blocking) {
            EXPECT_EQ(read_tube(r, S, true), 11);
            EXPECT_EQ(S.substr(0, 11), "AS(\"hello\")");
            EXPECT_EQ(read_tube(r, S, true), 0);  // the empty frame, its four bytes consumed
            EXPECT_EQ(read_tube(r, S, true), 5000);
            EXPECT_EQ(S.substr(0, 5000), big);
            EXPECT_THROW((void)read_tube(r, S, true), predefined::END_ERROR);  // writer gone between frames
        } else {
            EXPECT_EQ(poll_frame(r, S), 11);
            EXPECT_EQ(S.substr(0, 11), "AS(\"hello\")");
            EXPECT_EQ(poll_frame(r, S), 5000);  // the empty frame reads as 0 on the way
            EXPECT_EQ(S.substr(0, 5000), big);
            EXPECT_FALSE(is_non_blocking(r.fd));
        }
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
        (void)close_tube(r);
    }
}

TEST_F(InterfaceOsPipe, EmptyPollAnswersZeroAtOnceAndLeavesTheEndBlocking) {
    const pid_t writer = raw_writer(path, {}, 0);
    // The writer opens and leaves at once: hold a write end ourselves so the
    // pipe stays merely empty.
    const desc_tube r = open_reader();
    const int hold = ::open(path.c_str(), O_WRONLY);
    ASSERT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
    std::string S(10, '\0');
    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    capture cap;
    const auto start = clock_type::now();
    EXPECT_EQ(read_tube(r, S, false), 0);
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(100));
    cap.stop();
    EXPECT_FALSE(is_non_blocking(r.fd));
    EXPECT_EQ(cap.out(), "--> READ_TUBE ( " + std::to_string(r.fd) +
                             ", FALSE)\n"
                             "  On positionne la lecture non blocante\n"
                             "  READ_TUBE : VRET =  0\n"
                             "  On positionne la lecture blocante\n"
                             "<-- READ_TUBE\n");
    ::close(hold);
    (void)close_tube(r);
}

// The writer leaves in the middle of a frame (in the length word or in the
// text): both modes end in END_ERROR, neither spins nor hangs.  The reader
// runs in a child so that a hang fails the test instead of blocking it.
TEST_F(InterfaceOsPipe, WriterGoneMidFrameEndsInEndError) {
    struct row {
        const char* what;
        std::vector<std::string> pieces;
        bool blocking;
    };
    const std::string head = conv_ent_32_ch(10);
    const row rows[] = {
        {"text cut, blocking", {head + "abc"}, true},
        {"text cut, polling", {head + "abc"}, false},
        {"length cut, blocking", {head.substr(0, 2)}, true},
        {"length cut, polling", {head.substr(0, 2)}, false},
        {"text cut after a pause, polling", {head, "abc"}, false},
    };
    for (const row& r : rows) {
        const pid_t writer = raw_writer(path, r.pieces, 30);
        const pid_t reader = spawn([this, &r] {
            const desc_tube end = open_reader();
            std::string S(20, '\0');
            try {
                const auto limit = clock_type::now() + std::chrono::seconds(5);
                while (clock_type::now() < limit) {
                    (void)read_tube(end, S, r.blocking);
                    ::usleep(1000);
                }
            } catch (const predefined::END_ERROR&) {
                return !is_non_blocking(end.fd);
            }
            return false;
        });
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(reader), 0)) << r.what;
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0)) << r.what;
    }
}

TEST_F(InterfaceOsPipe, PollingWaitsForTheRestOfABegunFrame) {
    const std::string frame = frame_of("0123456789");
    const pid_t writer = raw_writer(path, {frame.substr(0, 2), frame.substr(2, 5), frame.substr(7)}, 40);
    const desc_tube r = open_reader();
    std::string S(10, '\0');
    EXPECT_EQ(poll_frame(r, S), 10);
    EXPECT_EQ(S, "0123456789");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
    (void)close_tube(r);
}

// A frame whose length word and text come read by read: each partial read
// is traced with the count of that read, the bytes still missing and the
// read buffer as it stands then (the length word's 10-byte buffer holds the
// bytes just read; the text's buffer has been cleared to NUL).  The writer
// hands a piece over only once the reader has taken the one before, so
// every piece is one read.
TEST_F(InterfaceOsPipe, PartialReadsOfAFrameAreTracedReadByRead) {
    const std::string frame = frame_of("abcdef");
    const std::size_t cuts[] = {0, 1, 2, 4, 6, 8, 10};
    const std::string nul10(10, '\0');
    const std::vector<std::string> expected = {
        "  on a lu 1, il en reste 3 : " + nul10,
        "  on a lu 1, il en reste 2 : " + nul10,
        "  on a lu 2, il en reste 4 : " + std::string(6, '\0'),
        "  on a lu 2, il en reste 2 : " + std::string(6, '\0'),
    };
    for (const bool blocking : {true, false}) {
        const pid_t writer = spawn([this, &frame, &cuts] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0) return false;
            for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
                const std::string piece = frame.substr(cuts[i], cuts[i + 1] - cuts[i]);
                if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) return false;
                const auto limit = clock_type::now() + std::chrono::seconds(5);
                int pending = 1;
                while (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0 && clock_type::now() < limit)
                    ::usleep(1000);
                if (pending != 0) return false;
            }
            ::close(fd);
            return true;
        });
        const desc_tube r = open_reader();
        std::string S(6, '\0');
        utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
        capture cap;
        const std::int32_t n = blocking ? read_tube(r, S, true) : poll_frame(r, S);
        cap.stop();
        utilitaires_traces::reset_for_tests();
        EXPECT_EQ(n, 6) << blocking;
        EXPECT_EQ(S, "abcdef") << blocking;
        std::vector<std::string> partial;
        const std::string out = cap.out();
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            const std::string line = out.substr(at, end - at);
            if (line.find("on a lu") != std::string::npos && line.find("caracteres") == std::string::npos)
                partial.push_back(line);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        EXPECT_EQ(partial, expected) << blocking;
        EXPECT_NE(out.find("  READ_TUBE : on a lu  6 caracteres : \"abcdef\"\n"), std::string::npos) << out;
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0)) << blocking;
        (void)close_tube(r);
    }
}

// A frame longer than the caller's buffer is drained and refused; the next
// frame is read whole.
TEST_F(InterfaceOsPipe, OversizedFramesAreRefusedWithTheStreamInStep) {
    for (const bool blocking : {true, false}) {
        const pid_t writer =
            raw_writer(path, {frame_of(std::string(100000, 'y')), frame_of("ok"), frame_of(std::string(200, 'w')),
                              frame_of("after")});
        const desc_tube r = open_reader();
        std::string S(100, '\0');
        if (blocking) {
            EXPECT_THROW((void)read_tube(r, S, true), predefined::CONSTRAINT_ERROR);
            EXPECT_FALSE(is_non_blocking(r.fd));
            EXPECT_EQ(read_tube(r, S, true), 2);
            EXPECT_EQ(S.substr(0, 2), "ok");
            EXPECT_THROW((void)read_tube(r, S, true), predefined::CONSTRAINT_ERROR);
            EXPECT_EQ(read_tube(r, S, true), 5);
        } else {
            bool refused = false;
            const auto limit = clock_type::now() + std::chrono::seconds(5);
            while (!refused && clock_type::now() < limit) {
                try {
                    EXPECT_EQ(read_tube(r, S, false), 0);
                } catch (const predefined::CONSTRAINT_ERROR&) {
                    refused = true;
                }
            }
            EXPECT_TRUE(refused);
            EXPECT_FALSE(is_non_blocking(r.fd));
            EXPECT_EQ(poll_frame(r, S), 2);
            EXPECT_EQ(S.substr(0, 2), "ok");
        }
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
        (void)close_tube(r);
    }
}

// Asked for, the beginning of a refused frame (as much as the buffer takes)
// is kept for the refusal to name; the buffer is untouched and the next
// frame is read in step.
TEST_F(InterfaceOsPipe, ARefusedFrameKeepsItsBeginningWhenAsked) {
    const std::string text = "CT(4:name,2,340:" + std::string(340, 'q') + ")";
    const pid_t writer = raw_writer(path, {frame_of(text), frame_of("FB()")});
    const desc_tube r = open_reader();
    std::string S(350, '\0');
    std::string head;
    EXPECT_THROW((void)read_tube(r, S, true, &head), predefined::CONSTRAINT_ERROR);
    EXPECT_EQ(head, text.substr(0, 350));
    EXPECT_EQ(S, std::string(350, '\0'));
    EXPECT_EQ(read_tube(r, S, true, &head), 4);
    EXPECT_EQ(S.substr(0, 4), "FB()");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
    (void)close_tube(r);
}

// A negative length is no frame: the pipe is out of step (the good frame
// after it cannot be told from a length), so it is broken, as when the
// writer has gone: END_ERROR in both modes, not the range failure after
// which a caller would read on and take the next bytes for a frame.
TEST_F(InterfaceOsPipe, NegativeLengthBreaksThePipe) {
    for (const bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "blocking" : "polling");
        const pid_t writer = raw_writer(path, {"\xFF\xFF\xFF\xFE" + frame_of("good")});
        const desc_tube r = open_reader();
        std::string S(100, '\0');
        capture cap;
        bool broken = false;
        const auto limit = clock_type::now() + std::chrono::seconds(5);
        while (!broken && clock_type::now() < limit) {
            try {
                EXPECT_EQ(read_tube(r, S, blocking), 0);  // polling before the bytes come
            } catch (const predefined::END_ERROR&) {
                broken = true;
            }
        }
        cap.stop();
        EXPECT_TRUE(broken);
        EXPECT_EQ(cap.out(), "READ_TUBE : longueur de trame negative, le tube est perdu\n");
        EXPECT_FALSE(is_non_blocking(r.fd));
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
        (void)close_tube(r);
    }
}

// Once a frame has begun, its rest must come within the frame time limit
// (300 ms here), in either mode: a writer that stops in the length word or
// in the text, or trickles the text, and keeps the pipe open, is taken as
// gone (END_ERROR) once the limit has passed.  The reader runs in a child,
// so that a read that hangs fails the test.
TEST_F(InterfaceOsPipe, StalledWriterInTheMiddleOfAFrameEndsWithinTheLimit) {
    struct row {
        const char* what;
        std::vector<std::string> pieces;  // written 100 ms apart; the writer then holds the pipe open
    };
    const std::string head = conv_ent_32_ch(10);
    const row rows[] = {
        {"two bytes of the length", {head.substr(0, 2)}},
        {"the length alone", {head}},
        {"part of the text", {head + "abc"}},
        {"text trickled past the limit", {head, "a", "b", "c", "d", "e"}},
    };
    set_frame_time_limit(300);
    for (const row& r : rows) {
        for (const bool blocking : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (blocking ? ", blocking" : ", polling"));
            const pid_t reader = spawn([this, blocking] {
                const desc_tube end = open_reader();
                std::string S(20, '\0');
                try {
                    const auto limit = clock_type::now() + std::chrono::seconds(5);
                    while (clock_type::now() < limit) {
                        (void)read_tube(end, S, blocking);
                        ::usleep(1000);
                    }
                } catch (const predefined::END_ERROR&) {
                    return !is_non_blocking(end.fd);
                }
                return false;
            });
            const int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const auto start = clock_type::now();
            for (const std::string& piece : r.pieces) {
                // Once the reader has given up, the pipe refuses the rest.
                (void)!::write(fd, piece.data(), piece.size());
                ::usleep(100000);
            }
            EXPECT_TRUE(os_test_support::exited_with(
                os_test_support::wait_child(reader, std::chrono::seconds(5)), 0));
            const auto took = clock_type::now() - start;
            EXPECT_GE(took, std::chrono::milliseconds(250));
            EXPECT_LT(took, std::chrono::seconds(3));
            ::close(fd);
        }
    }
    set_frame_time_limit(default_frame_time_limit_ms);
}

// The first byte of a frame is awaited without limit by a blocking read
// (an idle peer is normal); a frame whose rest keeps within the limit is
// read whole.
TEST_F(InterfaceOsPipe, IdleWriterIsWaitedForWithoutLimit) {
    set_frame_time_limit(200);
    const std::string frame = frame_of("late");
    const pid_t writer = spawn([this, &frame] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return false;
        ::usleep(700000);  // idle, well past the limit
        if (::write(fd, frame.data(), 2) != 2) return false;
        ::usleep(100000);  // within the limit
        const bool ok = ::write(fd, frame.data() + 2, frame.size() - 2) == static_cast<ssize_t>(frame.size() - 2);
        ::close(fd);
        return ok;
    });
    const desc_tube r = open_reader();
    std::string S(10, '\0');
    EXPECT_EQ(read_tube(r, S, true), 4);
    EXPECT_EQ(S.substr(0, 4), "late");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
    (void)close_tube(r);
    set_frame_time_limit(default_frame_time_limit_ms);
}

// A non-blocking write on a full pipe waits for nothing: with nothing of
// the frame written it fails at once, with the line of the length; a frame
// already begun is completed as the reader makes room, and given up (the
// text's line) when the reader makes none within the limit.
TEST_F(InterfaceOsPipe, NonBlockingWriteOnAFullPipeDoesNotWait) {
    // A long limit first: failing well before it is failing at once.
    set_frame_time_limit(10000);
    // The reader's end, open without waiting, read only when the test says.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto drain = [reader] {
        char chunk[65536];
        while (::read(reader, chunk, sizeof chunk) > 0) {
        }
    };
    const auto fill = [](int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::fcntl(fd, F_SETFL, flags);
    };
    const desc_tube w = open_tube(link, desc_tube{}, mode_tube::ECRITURE);

    // Full, nothing of the frame written: at once.
    fill(w.fd);
    const pid_t at_once = spawn([&w] {
        capture cap;
        const auto start = clock_type::now();
        try {
            write_tube(w, "no room", false);
        } catch (const PANIQUE_OS&) {
            cap.stop();
            return clock_type::now() - start < std::chrono::seconds(2) && !is_non_blocking(w.fd) &&
                   cap.out() == "WRITE_TUBE : probleme d'ecriture en envoyant la taille -1\n";
        }
        return false;
    });
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(at_once, std::chrono::seconds(5)), 0));
    drain();

    // A frame longer than the pipe holds, begun into an empty pipe: the
    // reader makes room bit by bit and the frame is completed.
    const std::string big(200000, 'b');
    const pid_t completed = spawn([&w, &big] {
        write_tube(w, big, false);
        return true;
    });
    std::string got;
    const auto limit = clock_type::now() + std::chrono::seconds(5);
    while (got.size() < big.size() + 4 && clock_type::now() < limit) {
        char chunk[8192];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
        ::usleep(2000);
    }
    EXPECT_EQ(got, frame_of(big));
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(completed, std::chrono::seconds(5)), 0));

    // The same frame with a reader that takes nothing: given up after the
    // limit, shortened now.
    set_frame_time_limit(300);
    const pid_t given_up = spawn([&w, &big] {
        capture cap;
        const auto start = clock_type::now();
        try {
            write_tube(w, big, false);
        } catch (const PANIQUE_OS&) {
            cap.stop();
            const auto took = clock_type::now() - start;
            return took >= std::chrono::milliseconds(250) && took < std::chrono::seconds(3) &&
                   cap.out() ==
                       "WRITE_TUBE : trame incomplete apres le delai, le tube est perdu\n"
                       "WRITE_TUBE : probleme d'ecriture en envoyant la commande -1\n";
        }
        return false;
    });
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(given_up, std::chrono::seconds(5)), 0));
    (void)close_tube(w);
    ::close(reader);
    set_frame_time_limit(default_frame_time_limit_ms);
}

TEST_F(InterfaceOsPipe, SecondOpenAndSecondCloseAreStatusErrors) {
    const pid_t writer = raw_writer(path, {}, 0);
    const desc_tube r = open_reader();
    EXPECT_TRUE(r.bloquant);
    EXPECT_EQ(r.mode, mode_tube::LECTURE);
    EXPECT_GE(r.fd, 0);
    EXPECT_EQ(::fcntl(r.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    {
        capture cap;
        EXPECT_THROW((void)open_tube(link, r, mode_tube::LECTURE), predefined::STATUS_ERROR);
        cap.stop();
        EXPECT_EQ(cap.out(), "OPEN_TUBE : Tube is already opened\nOPEN_TUBE (" + path +
                                 ", ID_TUBE, LECTURE) -> STATUS_ERROR\n");
    }
    const desc_tube closed = close_tube(r);
    EXPECT_EQ(closed.fd, -1);
    EXPECT_TRUE(closed.bloquant);
    EXPECT_EQ(closed.mode, mode_tube::LECTURE);
    capture cap;
    EXPECT_THROW((void)close_tube(closed), predefined::STATUS_ERROR);
    cap.stop();
    EXPECT_EQ(cap.out(), "CLOSE_TUBE : Tube is not open\nCLOSE_TUBE -> STATUS_ERROR\n");
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(writer), 0));
}

TEST_F(InterfaceOsPipe, PipeIsPrivateAndAnExistingNameIsRefused) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(st.st_mode & 0700, 0600u);

    capture cap;
    EXPECT_THROW(create_tube(link), PANIQUE_OS);
    cap.stop();
    EXPECT_EQ(cap.out(), "CREATE_TUBE : Problem during tube creation, check message from OS\n");
    EXPECT_EQ(cap.err(), "ZT_encapsulation_make_tube: File exists\nMessage from OS: File exists\n");
}

TEST_F(InterfaceOsPipe, FailedOpenIsAPanic) {
    const auto missing = file_links::create_file_link(dir.file("missing"));
    capture cap;
    EXPECT_THROW((void)open_tube(missing, desc_tube{}, mode_tube::ECRITURE), PANIQUE_OS);
    cap.stop();
    EXPECT_EQ(cap.out(), "OPEN_TUBE : tube descriptor incorrect, errno value is  2\n");
    EXPECT_EQ(cap.err(),
              "ZT_encapsulation_open: No such file or directory\n"
              "Message from OS: No such file or directory\n");
}

// A read that the system refuses (here an end whose descriptor was opened
// for writing only) is a panic after the layer's line, the pb4 line and the
// system's message; the end is blocking again.
// A path that names a regular file or a directory is not a pipe: refused
// before it is opened, with its line, as a failed open.
TEST_F(InterfaceOsPipe, OpenOfSomethingElseThanANamedPipeIsRefused) {
    const std::string file = dir.file("plain");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const std::string& other : {file, dir.path()}) {
        for (const mode_tube mode : {mode_tube::LECTURE, mode_tube::ECRITURE}) {
            SCOPED_TRACE(other + " " + std::string(image(mode)));
            capture cap;
            EXPECT_THROW((void)open_tube(file_links::create_file_link(other), desc_tube{}, mode),
                         PANIQUE_OS);
            cap.stop();
            EXPECT_EQ(cap.out(), "OPEN_TUBE : " + other + " is not a named pipe\n");
        }
    }
}

TEST_F(InterfaceOsPipe, FailedReadIsAPanic) {
    const int fd = ::open(dir.file("plain").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    for (const bool blocking : {true, false}) {
        std::string S(4, '\0');
        capture cap;
        EXPECT_THROW((void)read_tube(desc_tube{fd, true, mode_tube::LECTURE}, S, blocking), PANIQUE_OS) << blocking;
        cap.stop();
        EXPECT_EQ(cap.out(), "READ_TUBE : lecture sur le tube, pb4 (voir msg OS)-1\n") << blocking;
        EXPECT_EQ(cap.err(),
                  "ZT_encapsulation_read_tube: Bad file descriptor\n"
                  "Message from OS: Bad file descriptor\n")
            << blocking;
        EXPECT_FALSE(is_non_blocking(fd));
    }
    ::close(fd);
}

TEST_F(InterfaceOsPipe, MisusedEndsAreRefusedWithTheirLines) {
    const desc_tube not_open{};
    const desc_tube reading{5, true, mode_tube::LECTURE};
    const desc_tube writing{5, true, mode_tube::ECRITURE};
    std::string S(4, '\0');
    struct row {
        const char* what;
        std::function<void()> call;
        std::string line;
        bool status;  // STATUS_ERROR, else MODE_ERROR
    };
    const row rows[] = {
        {"write, not open", [&] { write_tube(not_open, "x", true); }, "WRITE_TUBE : Tube is not open\n", true},
        {"write, reading end", [&] { write_tube(reading, "x", true); }, "WRITE_TUBE : Tube is open using read mode\n",
         false},
        {"read, not open", [&] { (void)read_tube(not_open, S, true); }, "READ_TUBE : Tube is not open\n", true},
        {"read, writing end", [&] { (void)read_tube(writing, S, false); },
         "READ_TUBE : Tube is open using write mode\n", false},
        {"openned read", [&] { (void)is_tube_openned_read(not_open); }, "IS_TUBE_OPENNED_READ : Tube is not opened\n",
         true},
        {"openned write", [&] { (void)is_tube_openned_write(not_open); },
         "IS_TUBE_OPENNED_READ : Tube is not opened\n", true},
        {"non blocking, not open", [&] { (void)is_tube_currently_non_blocking(not_open); },
         "IS_TUBE_OPENNED_READ : Tube is not opened\n", true},
        {"non blocking, writing end", [&] { (void)is_tube_currently_non_blocking(writing); },
         "IS_TUBE_OPENNED_READ : Tube is not opened in read mode\n", true},
    };
    for (const row& r : rows) {
        capture cap;
        if (r.status) EXPECT_THROW(r.call(), predefined::STATUS_ERROR) << r.what;
        else EXPECT_THROW(r.call(), predefined::MODE_ERROR) << r.what;
        cap.stop();
        EXPECT_EQ(cap.out(), r.line) << r.what;
    }
    EXPECT_TRUE(is_tube_openned_read(reading));
    EXPECT_FALSE(is_tube_openned_write(reading));
    EXPECT_TRUE(is_tube_openned_write(writing));
    EXPECT_FALSE(is_tube_currently_non_blocking(reading));
    EXPECT_TRUE(is_tube_currently_non_blocking(desc_tube{5, false, mode_tube::LECTURE}));
}

TEST_F(InterfaceOsPipe, WritingWhenTheReaderHasGoneIsAPanicNotADeath) {
    const pid_t reader = spawn([this] {
        const desc_tube r = open_reader();
        (void)close_tube(r);
        return true;
    });
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        zt_encapsulation::ZT_encapsulation_default_sigpipe();
        capture silent;
        int code = 1;
        try {
            const desc_tube w = open_tube(link, desc_tube{}, mode_tube::ECRITURE);
            ::usleep(100000);  // the reader is gone by now
            write_tube(w, "lost", true);
        } catch (const PANIQUE_OS&) {
            silent.stop();
            code = silent.out() == "WRITE_TUBE : probleme d'ecriture en envoyant la taille -1\n" ? 0 : 3;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(reader), 0));
    const int status = os_test_support::wait_child(writer);
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << status;
}

TEST_F(InterfaceOsPipe, DeleteRemovesThePipeDirectly) {
    utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    capture cap;
    const auto start = clock_type::now();
    delete_tube(link);
    delete_tube(link);  // already gone: no failure
    EXPECT_LT(clock_type::now() - start, std::chrono::milliseconds(200));
    cap.stop();
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    const std::string once = "--> DELETE_TUBE (" + path + ")\n<-- DELETE_TUBE\n";
    EXPECT_EQ(cap.out(), once + once);
    EXPECT_EQ(cap.err(), "");

    // A name that a shell would interpret is only a name here.
    const std::string odd = dir.file("t; touch injected $(touch injected)");
    const auto odd_link = file_links::create_file_link(odd);
    create_tube(odd_link);
    delete_tube(odd_link);
    EXPECT_NE(::stat(odd.c_str(), &st), 0);
    EXPECT_NE(::stat("injected", &st), 0);
}

TEST(InterfaceOsPipeMode, ImageAndReader) {
    EXPECT_EQ(image(mode_tube::LECTURE), "LECTURE");
    EXPECT_EQ(image(mode_tube::ECRITURE), "ECRITURE");
    EXPECT_EQ(static_cast<int>(mode_tube::ECRITURE), 1);
    EXPECT_EQ(to_mode_tube(" lecture "), mode_tube::LECTURE);
    EXPECT_EQ(to_mode_tube("Ecriture"), mode_tube::ECRITURE);
    for (const char* bad : {"", "  ", "LECTUR", "ECRITURES", "READ"})
        EXPECT_THROW((void)to_mode_tube(bad), predefined::CONSTRAINT_ERROR) << bad;
}

}  // namespace

}  // namespace interface_os_pipes_test
