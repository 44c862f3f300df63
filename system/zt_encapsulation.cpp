/*
 * Wraps POSIX and Linux system calls for files, sockets, named pipes, processes, signals and
 * clocks, so that callers meet plain integers and answers instead of raw calls. Failures come back
 * as -1 with errno set, often after a line on standard error, or as a negated error number without
 * a report; a few functions answer the positive error number. The internal report routine and the
 * two standard output writers put errno back, so reporting does not disturb the error being
 * handled. Process-wide state is shared: the SIGPIPE action, the alarm timer and the single child
 * watch, which must be begun before it is read or ended.
 */
#include "system/zt_encapsulation.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/signalfd.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace zt_encapsulation {

namespace {

// open(2), retried when interrupted.
int open_retrying(const char* path, int flags, mode_t mode = 0) noexcept {
    // Opening a named pipe can wait for its other end, and a signal caught during that wait gives
    // EINTR although nothing is wrong with the path.
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// close(2) that keeps the error number of the failure being answered.
void close_keeping_errno(int fd) noexcept {
    // Cleanup comes after the call that failed, and close may overwrite errno; saving it here lets
    // the caller still report the first error.
    const int saved = errno;
    (void)::close(fd);
    errno = saved;
}

// Gives the file open on fd exactly the permission bits of mode, whatever
// the creation mask was when it was made.  Answers 0, or -1 (errno set).
int set_exact_mode(int fd, int mode) noexcept {
    // The creation mask applies to the mode given to open but not to fchmod. The 07777 mask drops
    // file type bits: a mode of 0100600 becomes 0600.
    return ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : -1;
}

// Gives what this process has just made at the path (a directory, a named
// pipe) exactly the permission bits of mode, whatever the creation mask,
// never through a link put in its place (refused: ELOOP).  The mode is set
// by the path without following a link, which needs no right on the entry
// (a mask may have taken the owner's own); where the system cannot do that
// (no /proc), through the entry opened without waiting.  Answers 0, or -1
// (errno set).
int set_entry_mode(const char* path, int mode) noexcept {
    const auto bits = static_cast<mode_t>(mode & 07777);
    if (::fchmodat(AT_FDCWD, path, bits, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    // Only the two codes that mean the no-follow form is unsupported lead to the second way; any
    // other failure, such as a missing entry, is final.
    if (errno != EOPNOTSUPP && errno != ENOTSUP) return -1;
    // O_NONBLOCK lets a named pipe open for reading without a writer, and O_NOFOLLOW keeps the
    // refusal of links that the first attempt had.
    const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int r = set_exact_mode(fd, mode);
    close_keeping_errno(fd);
    return r;
}

// open(2) with O_CREAT (flags hold it, without O_EXCL): a file this call
// creates gets exactly the permission bits of mode; an existing one is
// opened as it is.  The file is first created exclusively, so that the
// call knows whether the file is its own; when something is there already
// it is opened without O_CREAT, and when that has gone again in between
// the creation is tried anew.  A file whose mode cannot be set is removed
// again.  Answers the descriptor, or -1 (errno set).
int open_creating(const char* path, int flags, int mode) noexcept {
    const auto bits = static_cast<mode_t>(mode & 07777);
    // A pass is repeated only when something was there at the exclusive creation and gone at the
    // plain open. The bound of 100 stops two processes that keep making and removing the file from
    // holding this call for good; it then ends with ENOENT.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // With O_EXCL a success proves that this call made the file, which is what allows the mode
        // to be changed and the file to be removed below.
        int fd = open_retrying(path, flags | O_EXCL, bits);
        if (fd >= 0) {
            if (set_exact_mode(fd, mode) == 0) return fd;
            close_keeping_errno(fd);
            // The error of fchmod is carried past unlink, which may set errno itself.
            const int e = errno;
            ::unlink(path);
            errno = e;
            return -1;
        }
        if (errno != EEXIST) return -1;
        // The other flags stay, so O_TRUNC or O_APPEND still acts on the existing file. Its
        // permission bits are left alone because it belongs to someone else's creation.
        fd = open_retrying(path, flags & ~O_CREAT);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    errno = ENOENT;
    return -1;
}

// Sets the action of SIGPIPE; the one it replaces goes into previous when
// asked.  Answers whether it was set.
bool set_sigpipe(void (*handler)(int), struct sigaction* previous = nullptr) noexcept {
    // The zeroed structure leaves sa_flags at 0, so no flag of an earlier action is carried over.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, previous) == 0;
}

// The report of a failed call: the perror form, through the one writer of
// standard error.  errno is left as it was.
void report(const char* prefix) noexcept {
    // Building the text may allocate and change errno, so the number is taken first and used for
    // the message as well as for the final restore. When memory runs out the report is dropped.
    const int saved = errno;
    std::string line;
    try {
        line.reserve(160);
        line.append(prefix).append(": ").append(std::strerror(saved)).push_back('\n');
    } catch (...) {
        errno = saved;
        return;
    }
    ZT_encapsulation_stderr(line);
    errno = saved;
}

}  // namespace

// Writes until all n bytes are accepted, since one write may take fewer. With n = 10 and a first
// write of 4, the next one starts at buffer + 4 and asks for 6. Answers n, or -1 with errno set,
// in which case some of the bytes may already be out; n = 0 makes no system call and answers 0.
std::int64_t ZT_encapsulation_write_all(int fd, const char* buffer, std::size_t n) noexcept {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, buffer + done, n - done);
        if (w < 0) {
            // Nothing was written when EINTR is given, so the same range is tried again. EAGAIN on
            // a non-blocking descriptor is not retried and counts as a failure.
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(w);
    }
    return static_cast<std::int64_t>(n);
}

// A failed write is dropped and errno is put back, so a caller in the middle of handling an error
// can print without losing it.
void ZT_encapsulation_stdout(std::string_view text) noexcept {
    const int saved = errno;
    (void)ZT_encapsulation_write_all(1, text.data(), text.size());
    errno = saved;
}

// Has the same contract as the standard output writer. The report routine relies on it, and must
// not call itself when standard error cannot be written.
void ZT_encapsulation_stderr(std::string_view text) noexcept {
    const int saved = errno;
    (void)ZT_encapsulation_write_all(2, text.data(), text.size());
    errno = saved;
}

// One read, repeated only when a signal interrupted it. The answer may be smaller than n; 0 is the
// end of the input and -1 a failure with errno set.
std::int64_t ZT_encapsulation_read_text(int fd, char* buffer, std::size_t n) noexcept {
    ssize_t r;
    do r = ::read(fd, buffer, n);
    while (r < 0 && errno == EINTR);
    return static_cast<std::int64_t>(r);
}

// pread takes the position as an argument and leaves the descriptor's own offset where it was, so
// these reads can be mixed with sequential ones.
std::int64_t ZT_encapsulation_read_text_at(int fd, char* buffer, std::size_t n,
                                           std::int64_t offset) noexcept {
    ssize_t r;
    do r = ::pread(fd, buffer, n, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    return static_cast<std::int64_t>(r);
}

// ---- the system calls of interface_os ---------------------------------------

namespace {

// A system's name: at most 6 characters and a NUL.
struct system_name_text {
    char text[7];
};
// Kept apart from the variable below so that the test setter can put the built-in name back when
// it is given a null pointer.
constexpr system_name_text build_system_name{"Linux"};
// What ZT_encapsulation_get_system_name answers.
system_name_text system_name = build_system_name;
// Combined with SOCK_CLOEXEC when a listening socket is made; it stays SOCK_STREAM unless the test
// setter changes it.
int service_socket_type = SOCK_STREAM;

// Sets (on) or clears O_NONBLOCK, keeping the other status flags.
void set_non_blocking_flag(int fd, bool on) noexcept {
    // The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would drop O_APPEND, for example. If they cannot be read, nothing is changed.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// A text on standard error, whole whatever its length (a service name is
// the caller's); a failed format writes nothing.
void write_line_err(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
void write_line_err(const char* format, ...) noexcept {
    char line[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf consumes args, so a second pass for a long text needs its own copy. The
    // copy is ended on every path, used or not.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf answers the length without the NUL, so 511 characters still fit in the 512 bytes
    // while an answer of 512 means the text was cut and is formatted again.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        ZT_encapsulation_stderr(std::string_view(line, static_cast<std::size_t>(n)));
    } else if (n > 0) {
        try {
            // The extra byte takes the NUL that vsnprintf writes and is removed before the text
            // goes out. If this allocation fails the text is dropped, since the function may not
            // throw.
            std::string longer(static_cast<std::size_t>(n) + 1, '\0');
            (void)std::vsnprintf(longer.data(), longer.size(), format, again);
            longer.pop_back();
            ZT_encapsulation_stderr(longer);
        } catch (...) {
        }
    }
    va_end(again);
}

// The last lines of a socket that cannot be made or bound: the service
// named when its port came from the services database, else the port as
// its caller gave it (a setting names it by number).
void service_trouble_lines(const char* name, std::int32_t port, bool by_service) noexcept {
    if (by_service)
        write_line_err("   Some processes must be using tcp service %s\n", name);
    else
        write_line_err("   Some processes must be using tcp port %d\n", static_cast<int>(port));
    ZT_encapsulation_stderr("   Please be sure that all such processes are killed and start again.\n");
}

// poll(2) of one descriptor, retried when interrupted; a negative time-out
// waits without limit.
std::int32_t wait_for(std::int32_t fd, short events, std::int32_t timeout_ms, const char* prefix) noexcept {
    if (timeout_ms < 0) timeout_ms = -1;
    for (;;) {
        struct pollfd p {};
        p.fd = fd;
        p.events = events;
        // After an interruption the wait starts again with the full timeout_ms, so signals can
        // make the whole wait longer than asked.
        const int r = ::poll(&p, 1, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            report(prefix);
            return -1;
        }
        if (r == 0) return 0;
        // poll counts a descriptor that is not open as a ready one, with POLLNVAL in its events.
        // It is turned into an EBADF failure here so that the caller does not go on to use it.
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            report(prefix);
            return -1;
        }
        // A hang-up or a socket error also answers 1: the read or write that follows will not wait
        // and will bring out the actual condition.
        return 1;
    }
}

// One read(2), retried when interrupted; a read that would have to wait
// answers 0 when would_block_is_zero.  Other failures are reported.
std::int32_t read_once(std::int32_t fd, char* buffer, std::int32_t count, bool would_block_is_zero,
                       const char* prefix) noexcept {
    // A negative count converted to size_t would become a huge length, so it is refused before the
    // read.
    if (count < 0) {
        errno = EINVAL;
        report(prefix);
        return -1;
    }
    const std::int64_t r = ZT_encapsulation_read_text(fd, buffer, static_cast<std::size_t>(count));
    if (r >= 0) return static_cast<std::int32_t>(r);
    // With this choice 0 stands for two things, the end of the input and nothing to read yet, and
    // the caller cannot tell them apart from the answer alone.
    if (would_block_is_zero && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    report(prefix);
    return -1;
}

}  // namespace

// Reads four bytes with the most significant first, whatever the machine's own order. 00 00 01 02
// gives 258 and FF FF FF FE gives -2. Going through unsigned char stops a byte of 80 or more from
// spreading its sign into the higher bits.
void ZT_encapsulation_4char_to_long(const char c[4], std::int32_t& n) noexcept {
    const std::uint32_t u = (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
    n = static_cast<std::int32_t>(u);
}

// The inverse of the function above: the number is shifted as unsigned, so -2 gives FF FF FF FE
// and reading those bytes back gives -2 again.
void ZT_encapsulation_long_to_4char(std::int32_t n, char c[4]) noexcept {
    const auto u = static_cast<std::uint32_t>(n);
    c[0] = static_cast<char>((u >> 24) & 0xFFu);
    c[1] = static_cast<char>((u >> 16) & 0xFFu);
    c[2] = static_cast<char>((u >> 8) & 0xFFu);
    c[3] = static_cast<char>(u & 0xFFu);
}

int ZT_encapsulation_errno() noexcept { return errno; }

void ZT_encapsulation_set_errno(int e) noexcept { errno = e; }

// Waits up to 200 ms for something to read and sets answer to 1 when a read would not block, else
// 0. A signal during the wait counts as nothing to read and is not reported. In every case where
// answer is 0 errno ends at 0, even after a reported failure.
void ZT_encapsulation_tst_socket(std::int32_t fd, std::int32_t& answer) noexcept {
    answer = 0;
    int r = -1;
    struct pollfd p {};
    if (fd < 0) {
        // poll skips a negative descriptor and would just run out its time, so the failure is made
        // by hand to be reported below.
        errno = EBADF;
    } else {
        p.fd = fd;
        p.events = POLLIN;
        r = ::poll(&p, 1, 200);
        if (r > 0 && (p.revents & POLLNVAL)) {
            r = -1;
            errno = EBADF;
        }
    }
    if (r > 0) {
        // A closed or broken peer counts as readable too, since the next read returns at once with
        // the end or the error.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            answer = 1;
            return;
        }
    } else if (r < 0 && errno != EINTR) {
        char line[64];
        // The fixed text is 38 characters and an int takes at most 11, so with the line end the
        // message stays within the 64 bytes and n is its real length.
        const int n = std::snprintf(line, sizeof line, "Cas ramasse miette, on a recu errno = %d\n", errno);
        if (n > 0) ZT_encapsulation_stderr(std::string_view(line, static_cast<std::size_t>(n)));
        report("ZT_encapsulation_tst_socket");
    }
    errno = 0;
}

void ZT_encapsulation_perror() noexcept { report("Message from OS"); }

// status is 0 in every case; a descriptor whose flags cannot be changed shows only in errno.
void ZT_encapsulation_set_blocking(std::int32_t fd, std::int32_t& status) noexcept {
    set_non_blocking_flag(fd, false);
    status = 0;
}

void ZT_encapsulation_set_non_blocking(std::int32_t fd, std::int32_t& status) noexcept {
    set_non_blocking_flag(fd, true);
    status = 0;
}

// Opens a named pipe for reading when mode is 1 and for writing with any other value. It waits
// until the other end is opened, without a time limit. Something other than a pipe at the path is
// closed again and answered as EINVAL, and failures are reported.
void ZT_encapsulation_open(const char* path, std::int32_t& fd, std::int32_t mode) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    fd = open_retrying(path, (mode == 1 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        // errno is set after the close, which could otherwise replace it before the report below.
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) report("ZT_encapsulation_open");
}

namespace {

// The alarm only has to interrupt the open it was set for.
void on_open_alarm(int) noexcept {}

// The monotonic clock is not moved when the date is set, so a deadline computed from it keeps its
// length.
std::int64_t monotonic_ms() noexcept {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

// Opens like the function above but gives up after timeout_ms. fd receives the descriptor, -1
// after a reported failure, or -2 without a report when time ran out. The blocking open is broken
// by SIGALRM, whose action and real-time timer belong to the whole process; both are borrowed here
// and put back before the return.
void ZT_encapsulation_open_within(const char* path, std::int32_t& fd, std::int32_t mode,
                                  std::int32_t timeout_ms) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    // With a time-out of 0 or less the loop ends before its first attempt and fd stays -2.
    if (timeout_ms < 0) timeout_ms = 0;
    const int flags = (mode == 1 ? O_RDONLY : O_WRONLY) | O_CLOEXEC;
    struct sigaction action {};
    struct sigaction previous_action {};
    action.sa_handler = on_open_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the open must come back with EINTR
    ::sigaction(SIGALRM, &action, &previous_action);
    struct itimerval previous_timer {};
    bool first = true;
    // The deadline is fixed once; each turn arms the timer with what is left, so repeated
    // interruptions do not stretch the wait.
    const std::int64_t deadline = monotonic_ms() + timeout_ms;
    int error = 0;
    fd = -2;
    for (;;) {
        const std::int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        // After its first expiry the timer keeps firing every 20 ms, so an
        // open entered just after a signal is still interrupted.
        struct itimerval timer {};
        // The milliseconds are split for the timer: 1500 gives 1 second and 500000 microseconds.
        timer.it_value.tv_sec = static_cast<time_t>(left / 1000);
        timer.it_value.tv_usec = static_cast<suseconds_t>((left % 1000) * 1000);
        timer.it_interval.tv_usec = 20'000;
        ::setitimer(ITIMER_REAL, &timer, first ? &previous_timer : nullptr);
        // The caller's timer is captured at the first arming only; a later capture would overwrite
        // it with this function's own stopped timer.
        first = false;
        const int r = ::open(path, flags);
        // Kept at once, because stopping the timer is another system call that may set errno.
        error = errno;
        struct itimerval stop {};
        ::setitimer(ITIMER_REAL, &stop, nullptr);
        if (r >= 0) {
            fd = r;
            break;
        }
        // EINTR may come from the alarm or from some other signal. Both go round the loop, where
        // the remaining time decides whether to try again.
        if (error != EINTR) {
            fd = -1;
            break;
        }
    }
    ::sigaction(SIGALRM, &previous_action, nullptr);
    // A timer that was running is armed again with the time it had left on entry; what was spent
    // here is not deducted. This comes after the old action is back, so that its signal reaches
    // the caller's handler and not the empty one.
    if (previous_timer.it_value.tv_sec != 0 || previous_timer.it_value.tv_usec != 0)
        ::setitimer(ITIMER_REAL, &previous_timer, nullptr);
    if (fd == -1) {
        errno = error;
        report("ZT_encapsulation_open");
    }
}

namespace {

}  // namespace

// Reads the kernel's limit on listen queues from /proc. Answers -1 when the entry cannot be read,
// holds no number, or holds one outside 1 to the largest 32-bit value.
std::int32_t ZT_encapsulation_system_backlog_cap() noexcept {
    const int fd = ::open("/proc/sys/net/core/somaxconn", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[24];
    // One byte of the array is held back for the NUL that strtol needs. The line end after the
    // digits simply stops the conversion.
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    char* end = nullptr;
    // strtol tells of an overflow only through errno, so an older value has to be cleared before
    // the call.
    errno = 0;
    const long cap = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || cap < 1 || cap > std::numeric_limits<std::int32_t>::max()) return -1;
    return static_cast<std::int32_t>(cap);
}

std::int32_t ZT_encapsulation_largest_backlog() noexcept {
    // When the system's limit is unknown its -1 loses the comparison, and the built-in maximum
    // stands.
    return std::max(ZT_encapsulation_max_backlog, ZT_encapsulation_system_backlog_cap());
}

namespace {

// The listening socket of ZT_encapsulation_creeService (by_service: its
// port came from the services database, or is the default one) and of
// ZT_encapsulation_listen_on.
std::int32_t listen_on(std::int32_t port, const char* name, std::int32_t backlog, bool by_service) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    // The refusals are told apart by value: -3 for no socket, -4 for a port out of range or a
    // failed bind, -5 for a bad backlog or a failed listen. Port 0 is accepted and lets the system
    // choose; the chosen number can then be read with ZT_encapsulation_socket_port.
    if (port < 0 || port > 65535) return -4;
    if (backlog < 1 || backlog > ZT_encapsulation_largest_backlog()) return -5;
    const std::uint16_t port_network = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, service_socket_type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ZT_encapsulation_stderr("ERROR:\n   Impossible to create socket...\n");
        service_trouble_lines(name, port, by_service);
        return -3;
    }
    // A restarted front end must bind at once although connections of the
    // previous one linger in TIME_WAIT; a second live listener on the port
    // is still refused by the system.
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    // INADDR_ANY takes connections arriving on any local IPv4 address of the machine.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = port_network;
    if (::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) < 0) {
        // The socket is given back on each failure from here on, and the error of bind survives
        // the close for a caller that looks at errno.
        close_keeping_errno(fd);
        ZT_encapsulation_stderr("ERROR:\n   Impossible to bind socket...\n");
        service_trouble_lines(name, port, by_service);
        return -4;
    }
    if (::listen(fd, backlog) < 0) {
        report("ZT_encapsulation_creeService, listen");
        close_keeping_errno(fd);
        return -5;
    }
    return fd;
}

}  // namespace

// Looks the service name up in the services database and falls back to default_port, with a
// warning on standard error, when it is not there. The answer is that of the internal listen_on: a
// descriptor, or -3, -4 or -5.
std::int32_t ZT_encapsulation_creeService(const char* name, std::int32_t default_port,
                                          std::int32_t backlog) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    std::uint16_t port_network;
    if (const struct servent* s = ::getservbyname(name, "tcp"); s != nullptr) {
        // s_port is already in network order, so it is narrowed without htons. The record belongs
        // to the library and a later lookup may overwrite it, hence the immediate copy.
        port_network = static_cast<std::uint16_t>(s->s_port);
    } else {
        ZT_encapsulation_stderr("WARNING:\n");
        write_line_err("   getservbyname/tcp lookup failed for '%s', will use %d anyway.\n", name, default_port);
        ZT_encapsulation_stderr("   you should ask the system ingenier to create\n");
        write_line_err("   the tcp service %s, having identifier %d\n", name, default_port);
        port_network = htons(static_cast<std::uint16_t>(default_port));
    }
    // Both branches left the port in network order, while listen_on expects host order and
    // converts it again itself.
    return listen_on(ntohs(port_network), name, backlog, true);
}

// Needs no services database: the port is the caller's, and the trouble lines name that number
// instead of the service.
std::int32_t ZT_encapsulation_listen_on(std::int32_t port, const char* name,
                                        std::int32_t backlog) noexcept {
    return listen_on(port, name, backlog, false);
}

// Answers the local port in host order, or -1 when fd is not an IPv4 socket. It is the way to
// learn the port after listening on 0.
std::int32_t ZT_encapsulation_socket_port(std::int32_t fd) noexcept {
    struct sockaddr_in address {};
    socklen_t len = sizeof address;
    if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &len) < 0) return -1;
    if (address.sin_family != AF_INET) return -1;
    return ntohs(address.sin_port);
}

std::int64_t ZT_encapsulation_peer_address(std::int32_t fd) noexcept {
    struct sockaddr_in address {};
    socklen_t len = sizeof address;
    if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&address), &len) < 0) return -1;
    if (address.sin_family != AF_INET) return -1;
    // The 64-bit answer keeps every 32-bit address positive, so none can be mistaken for the -1 of
    // a failure.
    return static_cast<std::int64_t>(ntohl(address.sin_addr.s_addr));
}

// Counts the bytes that can be read now. A 0 does not say whether the peer is merely silent or has
// closed.
std::int32_t ZT_encapsulation_unread_bytes(std::int32_t fd) noexcept {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? static_cast<std::int32_t>(n) : -1;
}

// Copies waiting bytes without taking them, so the next read sees them again. It does not wait
// even on a blocking socket. 0 means either nothing yet or a peer that has closed.
std::int32_t ZT_encapsulation_peek(std::int32_t fd, char* buffer, std::int32_t n) noexcept {
    ssize_t r;
    do {
        r = ::recv(fd, buffer, static_cast<std::size_t>(n), MSG_PEEK | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<std::int32_t>(r);
}

// Takes what is there without waiting. Unlike the peek above it keeps the two quiet cases apart: 0
// is a closed peer, and -1 with EAGAIN is nothing yet.
std::int32_t ZT_encapsulation_read_now(std::int32_t fd, char* buffer, std::int32_t n) noexcept {
    ssize_t r;
    do {
        r = ::recv(fd, buffer, static_cast<std::size_t>(n), MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    // The two names may be different numbers on some systems; callers then have one value to test.
    if (r < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return r < 0 ? -1 : static_cast<std::int32_t>(r);
}

round_trips ZT_encapsulation_round_trips(std::int32_t fd) noexcept {
    struct tcp_info info {};
    socklen_t len = sizeof info;
    // The kernel says how many bytes of the structure it filled. A length that stops before
    // tcpi_rttvar may lack the round-trip time just ahead of it, so default values are answered
    // instead.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) < 0 ||
        len < offsetof(struct tcp_info, tcpi_rttvar))
        return {};
    // Microseconds are rounded up, so a short but real delay does not become 0: 1 gives 1 ms, 1000
    // gives 1 and 1001 gives 2. The sum is made in 64 bits so that adding 999 cannot wrap.
    const auto ms = [](std::uint32_t us) { return static_cast<std::int32_t>((std::int64_t{us} + 999) / 1000); };
    return {ms(info.tcpi_rtt), ms(info.tcpi_rto)};
}

// Sets how many bytes have to be queued before a blocking receive is satisfied. Answers 0 or the
// negated error number, without a report.
int ZT_encapsulation_receive_low_mark(std::int32_t fd, std::int32_t n) noexcept {
    const int mark = n;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) == 0 ? 0 : -errno;
}

// Takes one waiting connection, with a report on failure unless quiet is set; errno is left for
// the caller in both cases. The new descriptor is closed on exec, so programs started later do not
// hold the connection open.
std::int32_t ZT_encapsulation_accept(std::int32_t fd, bool quiet) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    struct sockaddr_in peer {};  // 16 bytes; the address is not kept
    int r;
    do {
        // accept4 overwrites the length, so it is set again before each attempt.
        socklen_t len = sizeof peer;
        r = ::accept4(fd, reinterpret_cast<struct sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (!quiet) report("ZT_encapsulation_accept");
        return -1;
    }
    // Every frame goes in one write, and the editor answers some only after
    // several: left to Nagle's rule, a frame written while the one before
    // is unacknowledged would wait for the peer's delayed acknowledgement
    // (about 40 ms) each time.
    const int on = 1;
    (void)::setsockopt(r, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return r;
}

// Collects every child that has already ended and answers how many. It stops when the remaining
// children still run or none is left. The statuses are thrown away: a child taken here can no
// longer be waited for with ZT_encapsulation_wait_child.
std::int32_t ZT_encapsulation_killzombies() noexcept {
    std::int32_t reaped = 0;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) ++reaped;
    return reaped;
}

std::int32_t ZT_encapsulation_make_tube(const char* path) noexcept {
    ZT_encapsulation_ignore_sigpipe();
    if (::mkfifo(path, static_cast<mode_t>(ZT_encapsulation_private_file_mode)) < 0) {
        report("ZT_encapsulation_make_tube");
        return -1;
    }
    // mkfifo is subject to the creation mask, so the private mode is set again exactly.
    if (set_entry_mode(path, ZT_encapsulation_private_file_mode) != 0) {
        const int e = errno;
        // ELOOP means that a link now stands at the path in place of the pipe made above; that
        // entry is not this call's to remove.
        if (e != ELOOP) ::unlink(path);
        errno = e;
        report("ZT_encapsulation_make_tube");
        return -1;
    }
    return 0;
}

std::int32_t ZT_encapsulation_shutdown(std::int32_t fd, std::int32_t how) noexcept {
    if (::shutdown(fd, how) < 0) {
        // A peer that has already gone is an ordinary end of a connection, so it is answered as -1
        // but not reported.
        if (errno != ENOTCONN) report("ZT_encapsulation_shutdown");
        return -1;
    }
    return 0;
}

std::int32_t ZT_encapsulation_close(std::int32_t fd) noexcept {
    if (ZT_encapsulation_close_quiet(fd) < 0) {
        report("ZT_encapsulation_close");
        return -1;
    }
    return 0;
}

namespace {

// One write (send with MSG_NOSIGNAL on a socket), retried when interrupted;
// a non-blocking descriptor that cannot take a byte answers -1 (EAGAIN)
// without a report.
std::int32_t write_once(std::int32_t fd, const char* buffer, std::int32_t count, bool socket) noexcept {
    // A negative count would turn into an enormous size_t, so it is refused as EINVAL.
    if (count < 0) {
        errno = EINVAL;
        report("ZT_encapsulation_write");
        return -1;
    }
    for (;;) {
        const auto n = static_cast<std::size_t>(count);
        // May take fewer bytes than count; the answer says how many, and the caller sends the
        // rest. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        ssize_t r = socket ? ::send(fd, buffer, n, MSG_NOSIGNAL) : ::write(fd, buffer, n);
        // The send entry point may be handed a pipe or a file, for which send answers ENOTSOCK.
        // The same bytes then go through write, where the process's SIGPIPE action applies.
        if (r < 0 && socket && errno == ENOTSOCK) r = ::write(fd, buffer, n);
        if (r >= 0) return static_cast<std::int32_t>(r);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        report("ZT_encapsulation_write");
        return -1;
    }
}

}  // namespace

std::int32_t ZT_encapsulation_write(std::int32_t fd, const char* buffer, std::int32_t count) noexcept {
    return write_once(fd, buffer, count, false);
}

std::int32_t ZT_encapsulation_send(std::int32_t fd, const char* buffer, std::int32_t count) noexcept {
    return write_once(fd, buffer, count, true);
}

int ZT_encapsulation_set_send_timeout(std::int32_t fd, std::int32_t timeout_ms) noexcept {
    // 1500 ms becomes 1 second and 500000 microseconds; 0 removes the limit. A send that runs out
    // of this time fails with EAGAIN, which write_once answers as -1 without a report.
    const timeval limit{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>(timeout_ms % 1000 * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) < 0 ? -errno : 0;
}

// Has the system probe a silent connection. With idle_s 60, interval_s 10 and count 3, a peer that
// has vanished is given up after about 60 + 3 * 10 = 90 seconds. The options are set one after the
// other, and those already set stay if a later one fails.
int ZT_encapsulation_keep_alive(std::int32_t fd, std::int32_t idle_s, std::int32_t interval_s,
                                std::int32_t count) noexcept {
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) < 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) < 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) < 0)
        return -errno;
    return 0;
}

// Limits how long sent data may stay unacknowledged before the connection is dropped; 0 means the
// system's own rule. It covers the time when data is in flight, which keep-alive probes do not.
int ZT_encapsulation_set_user_timeout(std::int32_t fd, std::int32_t timeout_ms) noexcept {
    const int ms = timeout_ms;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms) < 0 ? -errno : 0;
}

std::int64_t ZT_encapsulation_send_queue(std::int32_t fd) noexcept {
    // TIOCOUTQ is SIOCOUTQ on a socket.
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) < 0 ? -1 : queued;
}

// A non-blocking socket with nothing to read is a reported failure here, so callers are expected
// to wait for it to be readable first.
std::int32_t ZT_encapsulation_read_socket(std::int32_t fd, char* buffer, std::int32_t count) noexcept {
    return read_once(fd, buffer, count, false, "ZT_encapsulation_read_socket");
}

// For a non-blocking pipe, where having no data yet is normal: it is answered as 0, just as the
// end of the input is.
std::int32_t ZT_encapsulation_read_tube(std::int32_t fd, char* buffer, std::int32_t count) noexcept {
    return read_once(fd, buffer, count, true, "ZT_encapsulation_read_tube");
}

std::int32_t ZT_encapsulation_wait_readable(std::int32_t fd, std::int32_t timeout_ms) noexcept {
    return wait_for(fd, POLLIN, timeout_ms, "ZT_encapsulation_wait_readable");
}

// Waits for any of n descriptors and marks those that are ready. Answers how many are, 0 when time
// ran out, or -1 after a report.
std::int32_t ZT_encapsulation_wait_any_readable(watched_descriptor* fds, std::size_t n,
                                                std::int32_t timeout_ms) noexcept {
    // The poll set on the stack while it is small (a waiting process's
    // usual turn: no heap page written at each), else kept from one wait
    // to the next.
    constexpr std::size_t on_stack = 64;
    // Left uninitialised on purpose of cost: the loop below fills the first n entries, and poll is
    // told to look at no others.
    std::array<pollfd, on_stack> few;
    // Shared by all calls, so two threads may not wait on more than 64 descriptors at the same
    // time.
    static std::vector<pollfd> many;
    pollfd* set = few.data();
    if (n > on_stack) {
        try {
            // Shrinking a vector keeps its memory, so only a set larger than any before it
            // allocates.
            many.resize(n);
        } catch (...) {
            errno = ENOMEM;
            report("ZT_encapsulation_wait_any_readable");
            return -1;
        }
        set = many.data();
    }
    for (std::size_t i = 0; i < n; ++i) {
        set[i] = pollfd{fds[i].fd, POLLIN, 0};  // poll leaves a negative descriptor alone
        // Cleared before the wait, so a time-out or a failed poll leaves no mark from an earlier
        // turn.
        fds[i].readable = false;
    }
    if (timeout_ms < 0) timeout_ms = -1;
    for (;;) {
        const int r = ::poll(set, static_cast<nfds_t>(n), timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            report("ZT_encapsulation_wait_any_readable");
            return -1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // One descriptor that is not open makes the whole wait fail, after marks may have been
            // set for those before it; on -1 the marks mean nothing.
            if ((set[i].revents & POLLNVAL) != 0) {
                errno = EBADF;
                report("ZT_encapsulation_wait_any_readable");
                return -1;
            }
            // Any event counts, hang-up and error included, because a read on that descriptor
            // would return at once.
            fds[i].readable = set[i].revents != 0;
        }
        return r;
    }
}

// The answer is a set of two bits: 1 for the first, 2 for the second, 3 when both are ready. It is
// 0 on a time-out and -1 after a reported failure.
std::int32_t ZT_encapsulation_wait_either_readable(std::int32_t first, std::int32_t second,
                                                   std::int32_t timeout_ms) noexcept {
    // With no descriptor to watch, a negative time-out would make poll wait for ever, so the
    // answer is given at once.
    if (first < 0 && second < 0) return 0;
    if (timeout_ms < 0) timeout_ms = -1;
    for (;;) {
        struct pollfd p[2] {};
        p[0].fd = first;  // poll leaves a negative descriptor alone
        p[0].events = POLLIN;
        p[1].fd = second;
        p[1].events = POLLIN;
        const int r = ::poll(p, 2, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            report("ZT_encapsulation_wait_either_readable");
            return -1;
        }
        if (r == 0) return 0;
        if (((p[0].revents | p[1].revents) & POLLNVAL) != 0) {
            errno = EBADF;
            report("ZT_encapsulation_wait_either_readable");
            return -1;
        }
        return (p[0].revents != 0 ? 1 : 0) | (p[1].revents != 0 ? 2 : 0);
    }
}

std::int32_t ZT_encapsulation_wait_writable(std::int32_t fd, std::int32_t timeout_ms) noexcept {
    return wait_for(fd, POLLOUT, timeout_ms, "ZT_encapsulation_wait_writable");
}

std::int32_t ZT_encapsulation_geteuid() noexcept { return static_cast<std::int32_t>(::geteuid()); }

std::int32_t ZT_encapsulation_mkdir(const char* path, std::int32_t mode) noexcept {
    // The directory maker answers a negated error number and prints nothing; this form turns it
    // back into errno, a report and -1.
    if (const int e = ZT_encapsulation_make_directory(path, mode); e < 0) {
        errno = -e;
        report("ZT_encapsulation_mkdir");
        return -1;
    }
    return 0;
}

int ZT_encapsulation_chdir(const char* path) noexcept {
    return ::chdir(path) == 0 ? 0 : -errno;
}

std::int32_t ZT_encapsulation_getpid() noexcept { return static_cast<std::int32_t>(::getpid()); }

// Signal 0 checks the target without sending anything. EPERM means that the process exists but
// belongs to another user. An ended child that has not been waited for still counts as alive.
bool ZT_encapsulation_process_alive(std::int32_t pid) noexcept {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int ZT_encapsulation_kill_child(std::int32_t pid) noexcept {
    // kill gives 0 and negative numbers a meaning of their own, a process group or every reachable
    // process, so they are stopped before the call.
    if (pid <= 0) return -EINVAL;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : -errno;
}

std::int64_t ZT_encapsulation_process_limit() noexcept {
    rlimit limit{};
    // -1 stands both for no limit and for a limit that cannot be read.
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<std::int64_t>(limit.rlim_cur);
}

// Answers the soft limit, then the hard one, with -1 for unlimited; a failed query answers a
// default-built value.
descriptor_limits ZT_encapsulation_descriptor_limits() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    const auto image = [](rlim_t n) { return n == RLIM_INFINITY ? std::int64_t{-1} : static_cast<std::int64_t>(n); };
    return {image(limit.rlim_cur), image(limit.rlim_max)};
}

int ZT_encapsulation_set_descriptor_limit(std::int64_t n) noexcept {
    rlimit limit{};
    // The hard limit is read first because setrlimit replaces both. Only the soft one changes, and
    // a value of n above the hard one is refused by the system.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -errno;
    limit.rlim_cur = static_cast<rlim_t>(n);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : -errno;
}

// Returns twice: 0 in the child and the child's id in the parent. Only the failure is reported.
std::int32_t ZT_encapsulation_fork() noexcept {
    const pid_t r = ::fork();
    if (r < 0) {
        report("ZT_encapsulation_fork");
        return -1;
    }
    return static_cast<std::int32_t>(r);
}

namespace {

constexpr std::int64_t default_system_pause_ms = 1000;
// The pause after each shell command; it can be changed for tests and is read at each call.
std::int64_t system_pause_ms = default_system_pause_ms;

}  // namespace

// Runs a command through the shell and waits for it, then pauses. The answer is the raw wait
// status, not the exit code: ZT_encapsulation_exit_status decodes it.
std::int32_t ZT_encapsulation_system(const char* command) noexcept {
    // The shell and what it runs get the default SIGPIPE action back.
    struct sigaction previous {};
    // An ignored signal stays ignored across exec, so without this a command in a pipeline would
    // not be ended by SIGPIPE when its reader stops.
    const bool swapped = set_sigpipe(SIG_DFL, &previous);
    const int r = std::system(command);
    const int saved = errno;
    // Put back only when the swap succeeded; otherwise previous does not hold the caller's action.
    if (swapped) (void)::sigaction(SIGPIPE, &previous, nullptr);
    ZT_encapsulation_sleep_ms(system_pause_ms);
    // Restoring the signal action and sleeping may both set errno, and the report needs the error
    // of the command itself.
    errno = saved;
    if (r < 0) report("ZT_encapsulation_system");
    return static_cast<std::int32_t>(r);
}

// Decodes a wait status the way a shell does. An exit code of 3 arrives as 768 and gives 3; an end
// by signal 9 gives 128 + 9 = 137. A negative status, from a command that could not be started,
// stays -1.
std::int32_t ZT_encapsulation_exit_status(std::int32_t status) noexcept {
    if (status < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

void ZT_encapsulation_set_system_pause_ms_for_tests(std::int64_t milliseconds) noexcept {
    // 0 is a real value and means no pause; a negative one brings the default of 1000 ms back.
    system_pause_ms = milliseconds < 0 ? default_system_pause_ms : milliseconds;
}

void ZT_encapsulation_get_system_name(char* buffer) noexcept {
    // The length is taken from the name, so the buffer must have room for up to 6 characters and
    // the NUL.
    std::memcpy(buffer, system_name.text, std::strlen(system_name.text) + 1);
}

void ZT_encapsulation_set_system_name_for_tests(const char* name) noexcept {
    if (name == nullptr) {
        system_name = build_system_name;
        return;
    }
    std::size_t i = 0;
    // Longer names are cut at 6 characters: "abcdefgh" becomes "abcdef", which leaves the seventh
    // byte for the NUL.
    for (; i < 6 && name[i] != '\0'; ++i) system_name.text[i] = name[i];
    system_name.text[i] = '\0';
}

void ZT_encapsulation_set_service_socket_type_for_tests(int type) noexcept { service_socket_type = type; }

// With the signal ignored, writing to a pipe or socket without a reader fails with EPIPE instead
// of ending the process. The functions that open such descriptors call this first.
void ZT_encapsulation_ignore_sigpipe() noexcept { (void)set_sigpipe(SIG_IGN); }

void ZT_encapsulation_default_sigpipe() noexcept { (void)set_sigpipe(SIG_DFL); }

// ---- files -------------------------------------------------------------------

int ZT_encapsulation_file_open(const char* path, file_open_mode mode) noexcept {
    // No mode follows a link planted in place of the file nor waits on a
    // named pipe (O_NONBLOCK changes nothing for a regular file); whatever
    // opens that is not a regular file is refused.  O_TRUNC leaves a pipe or
    // a device as it is, so nothing is lost before the refusal.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case file_open_mode::APPEND_EXISTING: flags |= O_APPEND; break;
        case file_open_mode::APPEND_OR_CREATE: flags |= O_APPEND | O_CREAT; break;
        case file_open_mode::CREATE_TRUNCATE: flags |= O_CREAT | O_TRUNC; break;
        case file_open_mode::REWRITE_EXISTING: flags |= O_TRUNC; break;
    }
    // Only the two modes that may create the file take the careful way; the others fail with
    // -ENOENT when it is missing.
    const int fd = (flags & O_CREAT) != 0 ? open_creating(path, flags, ZT_encapsulation_private_file_mode)
                                          : open_retrying(path, flags);
    if (fd < 0) return -errno;
    struct stat st;
    // A named pipe that has a reader opens without trouble even here, so the kind is checked on
    // the descriptor itself, which cannot be swapped afterwards as the path could.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -EINVAL;
    }
    return fd;
}

// Opens a regular file for reading and answers its descriptor, or -1 with errno set: EISDIR for a
// directory and EINVAL for other kinds. Links are followed. The size is stored only on success,
// and size may be null.
int ZT_encapsulation_open_read(const char* path, std::int64_t* size) noexcept {
    const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int refused = 0;
    if (::fstat(fd, &st) != 0)
        refused = errno;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refused = EINVAL;
    else {
        // O_NONBLOCK was there only to keep the open from waiting on a pipe; the caller receives a
        // descriptor without it.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) refused = errno;
    }
    if (refused != 0) {
        ::close(fd);
        errno = refused;
        return -1;
    }
    if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

// Not retried on EINTR: on Linux the descriptor is already released by then, and a second close
// could hit one that another thread has just opened.
int ZT_encapsulation_close_quiet(int fd) noexcept { return ::close(fd); }

int ZT_encapsulation_file_delete(const char* path) noexcept {
    return ::unlink(path) < 0 ? -errno : 0;
}

bool ZT_encapsulation_path_exists(const char* path) noexcept {
    struct stat st;
    // lstat looks at the entry itself, so a link to nothing exists. Any failure answers false, a
    // directory that may not be searched included.
    return ::lstat(path, &st) == 0;
}

int ZT_encapsulation_stat_error(const char* path) noexcept {
    struct stat st;
    // Follows links and answers the positive error number, so 0 means that the target can be
    // reached.
    return ::stat(path, &st) == 0 ? 0 : errno;
}

namespace {

path_kind kind_of(mode_t mode) noexcept {
    if (S_ISREG(mode)) return path_kind::REGULAR;
    if (S_ISDIR(mode)) return path_kind::DIRECTORY;
    if (S_ISFIFO(mode)) return path_kind::FIFO;
    // Reached only for a status taken with lstat; stat and fstat on an opened target do not show
    // the link.
    if (S_ISLNK(mode)) return path_kind::SYMBOLIC_LINK;
    return path_kind::OTHER;
}

}  // namespace

path_kind ZT_encapsulation_path_kind(const char* path, bool follow_links) noexcept {
    struct stat st;
    const int r = follow_links ? ::stat(path, &st) : ::lstat(path, &st);
    // NONE covers every failure of the query, not only a missing entry.
    return r == 0 ? kind_of(st.st_mode) : path_kind::NONE;
}

path_kind ZT_encapsulation_descriptor_kind(int fd) noexcept {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? kind_of(st.st_mode) : path_kind::NONE;
}

namespace {

void fill_status(const struct stat& st, file_status& status) noexcept {
    status.kind = kind_of(st.st_mode);
    status.owner = static_cast<std::int32_t>(st.st_uid);
    status.permissions = static_cast<std::int32_t>(st.st_mode & 07777);
    // The changed fields are the time of the last change of the contents; the status_changed ones
    // below also move on a change of mode, owner or name. Device and inode together identify a
    // file independently of its path.
    status.changed_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.changed_nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    status.size = static_cast<std::int64_t>(st.st_size);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    status.status_changed_seconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    status.status_changed_nanoseconds = static_cast<std::int32_t>(st.st_ctim.tv_nsec);
}

}  // namespace

int ZT_encapsulation_file_status(const char* path, bool follow_links,
                                 file_status& status) noexcept {
    struct stat st;
    // The error number is answered as a positive value, unlike the negated form of the opening
    // functions, and status is left untouched on failure.
    if ((follow_links ? ::stat(path, &st) : ::lstat(path, &st)) != 0) return errno;
    fill_status(st, status);
    return 0;
}

int ZT_encapsulation_descriptor_status(int fd, file_status& status) noexcept {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    fill_status(st, status);
    return 0;
}

bool ZT_encapsulation_may_execute(const char* path) noexcept {
    // access judges by the real user and group, whereas the directory check below uses the
    // effective ones.
    return ::access(path, X_OK) == 0;
}

int ZT_encapsulation_may_write_in(const char* directory) noexcept {
    // Making or removing an entry needs both the right to write in the directory and the right to
    // pass through it.
    return ::faccessat(AT_FDCWD, directory, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int ZT_encapsulation_probe_write(const char* path) noexcept {
    // Without O_CREAT or O_TRUNC the attempt neither makes the file nor changes it, and O_NONBLOCK
    // keeps a pipe without a reader from holding the call: it fails instead.
    const int fd = open_retrying(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int ZT_encapsulation_anonymous_file() noexcept {
    // mkostemp writes the chosen name over the X characters, so this has to be an array of its own
    // and not a pointer to a literal.
    char name[] = "/tmp/zt_anonymous_XXXXXX";
    const int fd = ::mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        report("ZT_encapsulation_anonymous_file");
        return -1;
    }
    ::unlink(name);
    // The name is already removed, so the file lives as long as a descriptor is open on it and its
    // space returns with the last close.
    return fd;
}

int ZT_encapsulation_rewind(int fd) noexcept {
    return ::lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0;
}

int ZT_encapsulation_getcwd(std::string& out) noexcept {
    try {
        std::vector<char> buffer(256);
        for (;;) {
            if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
                out.assign(buffer.data());
                return 0;
            }
            if (errno != ERANGE) return -1;
            // Grows by doubling, 256, 512, 1024 and so on, only while getcwd says that the buffer
            // is too small.
            buffer.resize(buffer.size() * 2);
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

// ---- whole-file replacement --------------------------------------------------

int ZT_encapsulation_create_new(const char* path, int mode) noexcept {
    // O_EXCL refuses whatever is at the path, even a link to nothing, with -EEXIST. A success
    // therefore means a new file that belongs to this call.
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                 static_cast<mode_t>(mode & 07777));
    if (fd < 0) return -errno;
    if (set_exact_mode(fd, mode) != 0) {
        // The file was made a moment ago by this call, so it can be removed again; the error is
        // kept across both cleanup calls.
        const int e = errno;
        ::close(fd);
        ::unlink(path);
        return -e;
    }
    return fd;
}

int ZT_encapsulation_open_regular_read(const char* path) noexcept {
    const int fd = ZT_encapsulation_open_read(path);
    // The same open with the other error convention: the negated number in the answer instead of
    // -1 and errno.
    return fd < 0 ? -errno : fd;
}

// Waits until the contents have been handed to the storage. A file that will replace another
// should go through this before its rename.
int ZT_encapsulation_fsync(int fd) noexcept {
    int r;
    do r = ::fsync(fd);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : 0;
}

int ZT_encapsulation_rename(const char* from, const char* to) noexcept {
    // An existing target is replaced in one step, so a reader finds either the old file or the new
    // one. Both paths have to be on the same file system.
    return ::rename(from, to) < 0 ? -errno : 0;
}

// Waits until the lock is granted. It belongs to the open file, so a forked child shares it, and
// it goes when the last copy of the descriptor is closed or the lock is released.
int ZT_encapsulation_lock_file(int fd, bool exclusive) noexcept {
    int r;
    do r = ::flock(fd, exclusive ? LOCK_EX : LOCK_SH);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : 0;
}

// Tells whether the path still names the file open on fd. After a replacement by rename the inode
// differs and the answer is false, so a lock holder can see that it holds the old file. lstat
// makes a link at the path count as a different file.
bool ZT_encapsulation_same_file(int fd, const char* path) noexcept {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// A new or renamed entry is part of its directory, so syncing the file alone does not make its
// name durable; the directory needs this too.
int ZT_encapsulation_sync_directory(const char* path) noexcept {
    const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int r = ZT_encapsulation_fsync(fd);
    ::close(fd);
    return r;
}

int ZT_encapsulation_create_unnamed(const char* directory, int mode) noexcept {
    // O_TMPFILE makes a file without an entry in the directory. It disappears on close unless
    // ZT_encapsulation_link_unnamed gives it a name first, which is why the failure below has
    // nothing to unlink.
    const int fd = open_retrying(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC,
                                 static_cast<mode_t>(mode & 07777));
    if (fd < 0) return -errno;
    if (set_exact_mode(fd, mode) != 0) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

int ZT_encapsulation_link_unnamed(int fd, const char* path) noexcept {
    // Through the descriptor's entry of /proc, which needs no privilege;
    // without /proc, the descriptor itself (which needs one on older
    // systems).
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a link, so it has to be followed to reach the file. linkat does
    // not replace an existing path: it fails with EEXIST.
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    // ENOENT may come from the target's directory or from a missing /proc. If the descriptor's
    // entry exists the fault is with the path, and the second way would not help.
    if (errno != ENOENT || ZT_encapsulation_path_exists(self)) return -errno;
    return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0 ? 0 : -errno;
}

// Adds the names to the vector without clearing it; "." and ".." are left out. On a failure part
// way the names found so far stay in it.
int ZT_encapsulation_directory_names(const char* path, std::vector<std::string>& names) noexcept {
    DIR* d = ::opendir(path);
    if (d == nullptr) return -errno;
    int answer = 0;
    try {
        for (;;) {
            // readdir answers null both at the end and on a failure, and only errno tells them
            // apart. It is cleared at each turn because adding a name may change it; at a normal
            // end -errno is then 0.
            errno = 0;
            const dirent* e = ::readdir(d);
            if (e == nullptr) {
                answer = -errno;
                break;
            }
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
    } catch (...) {
        answer = -ENOMEM;
    }
    ::closedir(d);
    return answer;
}

// Tries for a write lock on the whole file without waiting; fd must be open for writing. The lock
// belongs to the process: a forked child does not inherit it, and closing any descriptor of the
// same file in this process releases it.
int ZT_encapsulation_try_lock_record(int fd) noexcept {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    // A length of 0 reaches to the end of the file however far it grows.
    whole.l_len = 0;
    int r;
    do r = ::fcntl(fd, F_SETLK, &whole);
    while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    // Systems may use either number for a lock held by someone else; callers see -EAGAIN for both.
    return errno == EACCES || errno == EAGAIN ? -EAGAIN : -errno;
}

int ZT_encapsulation_make_directory(const char* path, int mode) noexcept {
    if (::mkdir(path, static_cast<mode_t>(mode & 07777)) != 0) return -errno;
    // mkdir is subject to the creation mask: 0770 under a mask of 022 gives 0750, and this step
    // brings it back to 0770.
    return set_entry_mode(path, mode) == 0 ? 0 : -errno;
}

int ZT_encapsulation_set_directory_mode(const char* path, int mode) noexcept {
    // Working on an opened descriptor means that the mode goes to the very directory that was
    // checked, and a link or another kind of file at the path is refused.
    const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int r = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : -errno;
    ::close(fd);
    return r;
}

// Answers 1 when empty, 0 when not, or a negated error number, so a caller must not treat the
// answer as a plain boolean.
int ZT_encapsulation_directory_is_empty(const char* path) noexcept {
    const int fd = open_retrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    // On success the stream owns the descriptor and closedir closes it; only the failure path has
    // to close it by hand.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    int answer = 1;
    errno = 0;
    while (const dirent* entry = ::readdir(d)) {
        const char* n = entry->d_name;
        // Skips exactly "." and ".."; names such as ".a" or "..b" are real entries and make the
        // directory non-empty.
        if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) {
            answer = 0;
            break;
        }
    }
    // The loop also ends when readdir fails, which leaves answer at 1; errno, cleared before the
    // loop, separates that from a truly empty directory.
    if (answer == 1 && errno != 0) answer = -errno;
    ::closedir(d);
    return answer;
}

std::string ZT_encapsulation_error_text(int error_number) {
    return std::strerror(error_number);
}

// Gives the time of day, which can jump when the clock is set; durations should be taken from
// ZT_encapsulation_elapsed_ms.
void ZT_encapsulation_clock_now(std::int64_t& seconds, std::int32_t& nanoseconds) noexcept {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seconds = static_cast<std::int64_t>(now.tv_sec);
    nanoseconds = static_cast<std::int32_t>(now.tv_nsec);
}

// Counts from an arbitrary start, so only the difference between two answers has a meaning.
std::int64_t ZT_encapsulation_elapsed_ms() noexcept {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int ZT_encapsulation_local_time(std::int64_t seconds, std::int32_t fields[6]) noexcept {
    const time_t instant = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&instant, &local) == nullptr) return -1;
    // The system counts years from 1900 and months from 0; the fields hold the year as written and
    // months 1 to 12, followed by day, hour, minute and second in the local time zone.
    fields[0] = local.tm_year + 1900;
    fields[1] = local.tm_mon + 1;
    fields[2] = local.tm_mday;
    fields[3] = local.tm_hour;
    fields[4] = local.tm_min;
    fields[5] = local.tm_sec;
    return 0;
}

// ---- programs started without a shell ----------------------------------------

namespace {

// Only async-signal-safe calls: this runs in the child between fork and
// exec.
[[noreturn]] void exec_in_child(const char* path, const char* const argv[], int in_fd, int out_fd,
                                int err_fd) noexcept {
    // The parent usually ignores SIGPIPE, and an ignored signal would stay so in the new program.
    ZT_encapsulation_default_sigpipe();
    int sources[3] = {in_fd, out_fd, err_fd};
    int null_fd = -1;
    for (int target = 0; target < 3; ++target) {
        if (sources[target] != ZT_encapsulation_dev_null) continue;
        // Opened once at most and shared by the standard descriptors that ask for it.
        if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR);
        sources[target] = null_fd;
    }
    // A source that sits on another standard descriptor is moved out of the
    // way first, so that no dup2 below overwrites a source still needed.
    for (int target = 0; target < 3; ++target) {
        // With sources 1, 0, 2 the first dup2 would put 1 over 0 while 0 is still needed for the
        // second. Moving both to 3 or above avoids this, and the moved copies close by themselves
        // at exec.
        if (sources[target] >= 0 && sources[target] < 3 && sources[target] != target)
            sources[target] = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
    }
    for (int target = 0; target < 3; ++target) {
        // A negative source leaves that standard descriptor as it was inherited.
        if (sources[target] < 0) continue;
        if (sources[target] == target) {
            // dup2 onto the same number does nothing, so a close-on-exec flag would stay and the
            // program would start without this descriptor; it is cleared by hand. In the other
            // branch dup2 makes a copy without the flag.
            const int flags = ::fcntl(target, F_GETFD);
            if (flags >= 0) ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC);
        } else {
            ::dup2(sources[target], target);
        }
    }
    ::execv(path, const_cast<char* const*>(argv));
    // execv returns only when it failed. The message is written with plain writes because
    // allocating is not allowed here, and the child leaves with 127, as a shell does for a command
    // it cannot run.
    static constexpr char tail[] = ": cannot be executed\n";
    (void)ZT_encapsulation_write_all(2, path, std::strlen(path));
    (void)ZT_encapsulation_write_all(2, tail, sizeof tail - 1);
    ::_exit(127);
}

}  // namespace

// Answers the child's id at once, or -1 after a report when the fork failed. A program that cannot
// be executed is not seen here: it appears as 127 when the caller waits with
// ZT_encapsulation_wait_child, which is also needed to release the child.
int ZT_encapsulation_spawn(const char* path, const char* const argv[], int in_fd, int out_fd,
                           int err_fd) noexcept {
    const pid_t pid = ::fork();
    if (pid < 0) {
        report("ZT_encapsulation_spawn");
        return -1;
    }
    if (pid == 0) exec_in_child(path, argv, in_fd, out_fd, err_fd);
    return static_cast<int>(pid);
}

// Replaces the current program and so returns only on failure, with a negated error number.
// Standard input then may already be /dev/null.
int ZT_encapsulation_exec_in_place(const char* path, const char* const argv[]) noexcept {
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) return -errno;
    // The open gives 0 itself when standard input was closed. There is then nothing to duplicate,
    // and only the close-on-exec flag has to go for the new program to keep it.
    if (null_fd != 0) {
        const int r = ::dup2(null_fd, 0);
        const int saved = errno;
        ::close(null_fd);
        if (r < 0) return -saved;
    } else {
        const int flags = ::fcntl(0, F_GETFD);
        if (flags >= 0) ::fcntl(0, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ZT_encapsulation_default_sigpipe();
    ::execv(path, const_cast<char* const*>(argv));
    const int saved = errno;
    // The process goes on after a failed exec, so SIGPIPE is ignored again, as the other functions
    // here expect.
    ZT_encapsulation_ignore_sigpipe();
    return -saved;
}

// Waits until the given child ends. Answers its exit code, 128 plus the signal number when a
// signal ended it, or -1 when it cannot be waited for, for instance because it was already
// collected.
int ZT_encapsulation_wait_child(int pid) noexcept {
    int status = 0;
    pid_t r;
    do r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        report("ZT_encapsulation_wait_child");
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int ZT_encapsulation_pipe(int fds[2]) noexcept {
    // Both ends close at exec, so a started program keeps only those placed on its standard
    // descriptors. A write end left open elsewhere would keep the reader from ever seeing the end.
    if (::pipe2(fds, O_CLOEXEC) < 0) {
        report("ZT_encapsulation_pipe");
        return -1;
    }
    return 0;
}

// Keeps the first line, without its line end and cut at max bytes, but reads to the end of the
// input and answers the total count. The input "ab", a line end and "cd" gives the line "ab" and
// the answer 5. On -1 line may hold a part.
std::int64_t ZT_encapsulation_read_first_line(int fd, std::string& line, std::size_t max) noexcept {
    line.clear();
    std::int64_t total = 0;
    bool line_done = false;
    char chunk[4096];
    for (;;) {
        const std::int64_t r = ZT_encapsulation_read_text(fd, chunk, sizeof chunk);
        if (r < 0) return -1;
        if (r == 0) break;
        total += r;
        // The rest is read and discarded so that the writer is not blocked by a full pipe nor
        // ended by a closed one.
        if (line_done) continue;
        const auto n = static_cast<std::size_t>(r);
        const void* end = std::memchr(chunk, '\n', n);
        const std::size_t upto =
            end ? static_cast<std::size_t>(static_cast<const char*>(end) - chunk) : n;
        // The line does not grow beyond max, so this difference stays at 0 or above even when the
        // line spans several chunks.
        const std::size_t room = max - line.size();
        try {
            line.append(chunk, upto < room ? upto : room);
        } catch (...) {
            errno = ENOMEM;
            return -1;
        }
        line_done = end != nullptr || line.size() == max;
    }
    return total;
}

void ZT_encapsulation_sleep_ms(std::int64_t milliseconds) noexcept {
    if (milliseconds <= 0) return;
    // 1500 ms becomes 1 second and 500000000 nanoseconds. nanosleep writes the unslept time back
    // into the same variable, so an interruption resumes the rest instead of starting over.
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

// ---- character conversion -------------------------------------------------------

// Rows 00 to 7F are the byte itself but 0D (carriage return), which becomes
// a line feed; rows 80 to FF send the Mac OS Roman letters and symbols that
// ISO 8859-1 has to their codes and everything else to '.'.
const unsigned char ZT_encapsulation_mac_to_iso_table[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0A, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x2E, 0xB0, 0xA2, 0xA3, 0xA7, 0xBA, 0xB6, 0xDF, 0xAE, 0xA9, 0x2E, 0xB4, 0xA8, 0x2E, 0xC6, 0xD8,
    0x2E, 0xB1, 0x2E, 0x2E, 0xA5, 0xB5, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x2E, 0x2E, 0x2E, 0x2E, 0xAB, 0xBB, 0x2E, 0x2E, 0xC0, 0xC3, 0xD5, 0x2E, 0x2E,
    0x2D, 0x2D, 0x22, 0x22, 0x27, 0x27, 0x2E, 0x2E, 0xFF, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,
    0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,
    0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,
};

// Converts in place up to the NUL. Only byte 0 maps to 0 in the table, so the text keeps its
// length. The cast to unsigned char keeps bytes of 80 and above from becoming negative indexes.
void ZT_encapsulation_string_mac_to_iso(char* s) noexcept {
    for (; *s != '\0'; ++s)
        *s = static_cast<char>(ZT_encapsulation_mac_to_iso_table[static_cast<unsigned char>(*s)]);
}


// Descendants whose own parent has ended are then handed to this process instead of init, and it
// has to collect them, for example with ZT_encapsulation_reap_one.
int ZT_encapsulation_become_subreaper() noexcept {
#ifdef __linux__
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) == 0 ? 0 : -errno;
#else
    return -ENOSYS;
#endif
}

// To be called in a forked child, with the parent's id taken before the fork. The kernel then
// kills the child when its parent ends. -ESRCH says that the parent had already gone, in which
// case no signal will come.
int ZT_encapsulation_end_with_parent(std::int32_t parent) noexcept {
#ifdef __linux__
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0L, 0L, 0L) != 0) return -errno;
    // The parent may have ended between the fork and the call.
    return ::getppid() == static_cast<pid_t>(parent) ? 0 : -ESRCH;
#else
    (void)parent;
    return -ENOSYS;
#endif
}

// Lists the direct children from /proc. The kernel keeps them by the thread that started them, so
// the entry of every thread is read. True with an empty list means no children; false means that
// no entry could be read.
bool ZT_encapsulation_child_ids(std::vector<std::int32_t>& ids) noexcept {
    ids.clear();
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool read = false;
    while (const dirent* t = ::readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        // The fixed parts of the path take 25 characters and a NUL, within the 32 added to the
        // longest entry name.
        char path[sizeof t->d_name + 32];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", t->d_name);
        std::FILE* f = std::fopen(path, "re");
        // A thread may end between the listing and this open; its entry is passed over.
        if (f == nullptr) continue;
        read = true;
        for (long id = 0; std::fscanf(f, "%ld", &id) == 1;) {
            try {
                ids.push_back(static_cast<std::int32_t>(id));
            } catch (...) {
                break;
            }
        }
        std::fclose(f);
    }
    ::closedir(tasks);
    return read;
}

// Collects at most one ended child and discards its status. Answers its id, 0 when children exist
// but none has ended, or -1 when there is none to wait for.
int ZT_encapsulation_reap_one() noexcept {
    for (;;) {
        const pid_t r = ::waitpid(-1, nullptr, WNOHANG);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR) return -1;
    }
}

namespace {
// The signal mask before the open watch, and that watch's descriptor.
sigset_t mask_before_watch;
// -1 when no watch is open. It allows one watch at a time, since a second would save a mask in
// which SIGCHLD is already blocked.
int open_watch = -1;
}  // namespace

// Turns the end of a child into something that can be polled: SIGCHLD is blocked and read from the
// answered descriptor instead. To be begun before the children are started, so that an early end
// is held and not lost. The mask is that of the calling thread, so the watch should be ended from
// the same one.
int ZT_encapsulation_begin_child_watch() noexcept {
#ifdef __linux__
    if (open_watch >= 0) return -EBUSY;
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigset_t before;
    // pthread_sigmask answers the error number itself and does not use errno. The signal has to be
    // blocked first, or its normal action would take it before the descriptor could.
    if (const int e = ::pthread_sigmask(SIG_BLOCK, &child, &before); e != 0) return -e;
    const int fd = ::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return -e;
    }
    // Recorded only once both steps have succeeded, so a failed beginning leaves no watch behind.
    mask_before_watch = before;
    open_watch = fd;
    return fd;
#else
    return -ENOSYS;
#endif
}

// Empties the descriptor and tells whether anything was in it. Several children ending close
// together may leave a single signal, so after true the caller has to collect until none is left.
bool ZT_encapsulation_child_watch_fired(int watch) noexcept {
#ifdef __linux__
    if (watch < 0) return false;
    bool fired = false;
    signalfd_siginfo info;
    for (;;) {
        const ssize_t r = ::read(watch, &info, sizeof info);
        if (r == static_cast<ssize_t>(sizeof info)) {
            fired = true;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // Reached when the non-blocking descriptor has no more to give, or on any other failure;
        // what was read before still counts.
        return fired;
    }
#else
    (void)watch;
    return false;
#endif
}

void ZT_encapsulation_end_child_watch(int watch) noexcept {
#ifdef __linux__
    // Any value but the open watch is ignored, so ending twice does not close a descriptor that
    // has since been given to something else.
    if (watch < 0 || watch != open_watch) return;
    const int saved = errno;
    ::close(watch);
    open_watch = -1;
    // A SIGCHLD still held goes to the process's own action once let go.
    ::pthread_sigmask(SIG_SETMASK, &mask_before_watch, nullptr);
    errno = saved;
#else
    (void)watch;
#endif
}

bool ZT_encapsulation_real_path(const char* path, std::string& out) noexcept {
    // With a null buffer realpath allocates the answer with malloc, so it is released with free on
    // both paths below, the failed copy included.
    char* r = ::realpath(path, nullptr);
    if (r == nullptr) return false;
    try {
        out.assign(r);
    } catch (...) {
        std::free(r);
        return false;
    }
    std::free(r);
    return true;
}

// Gives zero-filled memory straight from the system, or null on failure, a size of 0 included. The
// mapping is private: after a fork, parent and child no longer see each other's writes.
void* ZT_encapsulation_map_area(std::size_t bytes) noexcept {
    void* const area = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with a special value that is not null, so it is translated for callers
    // that test the pointer.
    return area == MAP_FAILED ? nullptr : area;
}

void ZT_encapsulation_unmap_area(void* area, std::size_t bytes) noexcept {
    // bytes has to be the size given when the area was mapped, since the system is told the range
    // and does not remember it. A null area is accepted and ignored.
    if (area != nullptr) (void)::munmap(area, bytes);
}

}  // namespace zt_encapsulation
