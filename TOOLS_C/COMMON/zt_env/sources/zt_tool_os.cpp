/*
 * Wraps the system calls for files, pipes, sockets, processes and signals. Most are passed
 * straight through, with -1 and errno on failure; opening, reading, writing, accepting and waiting
 * for a process start again when a signal interrupts them. The functions that do more fix exact
 * file modes despite the creation mask, or turn system results into plain numbers.
 */
#include "zt_tool_os.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zt_tool_os {

int error_number() noexcept { return errno; }
void set_error_number(int e) noexcept { errno = e; }

int open_path(const char* path, int flags, mode_t mode) noexcept {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Tries to create exclusively first, so that it knows whether the file is new: only a new file
// gets the mode, and an existing one is opened with its own. The fchmod undoes the creation mask:
// 0666 under mask 022 is created as 0644, then set to 0666.
int open_creating(const char* path, int flags, mode_t mode) noexcept {
    const mode_t bits = mode & 07777;
    flags |= O_CREAT;
    const bool exclusive = (flags & O_EXCL) != 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open_path(path, flags | O_EXCL, bits);
        if (fd >= 0) {
            if (::fchmod(fd, bits) == 0) return fd;
            const int e = errno;
            ::close(fd);
            ::unlink(path);
            errno = e;
            return -1;
        }
        if (exclusive || errno != EEXIST) return -1;
        // The file existed a moment ago. If it has gone since, ENOENT leads to another attempt; a
        // link to a missing target, when links are followed, gives the same answer each time,
        // which is why the attempts are bounded.
        fd = open_path(path, flags & ~O_CREAT);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    errno = ENOENT;
    return -1;
}

// Not repeated after EINTR: Linux has already released the descriptor, and its number may belong
// to another file by then.
int close_descriptor(int fd) noexcept { return ::close(fd); }

ssize_t read_some(int fd, void* buffer, std::size_t n) noexcept {
    ssize_t r;
    do r = ::read(fd, buffer, n);
    while (r < 0 && errno == EINTR);
    return r;
}

// send with MSG_NOSIGNAL makes a closed socket peer an EPIPE error instead of a SIGPIPE. Files and
// pipes answer ENOTSOCK and take the plain write, where a pipe without a reader still raises the
// signal unless it is ignored. Fewer than n bytes may be written, so callers loop.
ssize_t write_some(int fd, const void* buffer, std::size_t n) noexcept {
    ssize_t r;
    do r = ::send(fd, buffer, n, MSG_NOSIGNAL);
    while (r < 0 && errno == EINTR);
    if (r >= 0 || errno != ENOTSOCK) return r;
    do r = ::write(fd, buffer, n);
    while (r < 0 && errno == EINTR);
    return r;
}

int status_flags(int fd) noexcept { return ::fcntl(fd, F_GETFL); }
int set_status_flags(int fd, int flags) noexcept { return ::fcntl(fd, F_SETFL, flags); }
int change_mode(int fd, mode_t mode) noexcept { return ::fchmod(fd, mode); }

// An interrupting signal is reported, not retried, so the caller sees EINTR. A null timeout waits
// without limit.
int poll_descriptors(pollfd* fds, nfds_t n, const timespec* timeout) noexcept {
    return ::ppoll(fds, n, timeout, nullptr);
}

int make_fifo(const char* path, mode_t mode) noexcept {
    const mode_t bits = mode & 07777;
    if (::mkfifo(path, bits) != 0) return -1;
    // By the path without following a link (no right on the pipe needed,
    // whatever the mask took); without /proc, through the pipe opened
    // without waiting for a writer.
    if (::fchmodat(AT_FDCWD, path, bits, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    int e = errno;
    if (e == EOPNOTSUPP || e == ENOTSUP) {
        const int fd = open_path(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        // Ends as 0 when the mode was set, else as the errno of the open or of the fchmod, taken
        // before the close can change it.
        e = fd < 0 ? errno : ::fchmod(fd, bits) == 0 ? 0 : errno;
        if (fd >= 0) ::close(fd);
        if (e == 0) return 0;
    }
    // Only the pipe made here is removed, never a link put in its place.
    if (e != ELOOP) ::unlink(path);
    errno = e;
    return -1;
}
int stat_path(const char* path, struct stat* st) noexcept { return ::stat(path, st); }
int lstat_path(const char* path, struct stat* st) noexcept { return ::lstat(path, st); }
int stat_descriptor(int fd, struct stat* st) noexcept { return ::fstat(fd, st); }
int unlink_path(const char* path) noexcept { return ::unlink(path); }
int rename_path(const char* from, const char* to) noexcept { return ::rename(from, to); }
char* working_directory(char* buffer, std::size_t size) noexcept { return ::getcwd(buffer, size); }
uid_t effective_user() noexcept { return ::geteuid(); }
pid_t process_id() noexcept { return ::getpid(); }

std::int64_t open_files_limit() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // No limit becomes the largest value, so that callers can compare numbers; -1 means the limit
    // could not be read.
    return limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<std::int64_t>(limit.rlim_cur);
}

std::int64_t monotonic_ms() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, the rest cut off: 2 s and 345678901 ns give 2345. Only differences have
    // a meaning, and changes of the wall clock do not affect them.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const char* environment_value(const char* name) noexcept { return std::getenv(name); }

int host_name(char* buffer, std::size_t size) noexcept {
    if (::gethostname(buffer, size) != 0) return -1;
    // A name cut to fit may come back without its terminator. The size must be at least 1.
    buffer[size - 1] = '\0';
    return 0;
}

// Takes the first IPv4 address found; the hints allow only AF_INET, which makes the cast to
// sockaddr_in valid. On failure the address is left untouched, and errno need not tell the reason.
int host_address(const char* host, in_addr* address) noexcept {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return -1;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return 0;
}

// The port stays in network byte order, as bind_address and connect_address expect it; converting
// it again would swap its bytes.
int service_port(const char* name, std::uint16_t* port) noexcept {
    const servent* s = ::getservbyname(name, "tcp");
    if (s == nullptr) return -1;
    *port = static_cast<std::uint16_t>(s->s_port);
    return 0;
}

int stream_socket() noexcept { return ::socket(AF_INET, SOCK_STREAM, 0); }

namespace {
sockaddr_in ipv4(in_addr address, std::uint16_t port_network_order) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    a.sin_port = port_network_order;
    return a;
}
}  // namespace

int bind_address(int fd, in_addr address, std::uint16_t port_network_order) noexcept {
    const sockaddr_in a = ipv4(address, port_network_order);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

int listen_socket(int fd, int backlog) noexcept { return ::listen(fd, backlog); }

int accept_connection(int fd) noexcept {
    int s;
    do s = ::accept(fd, nullptr, nullptr);
    while (s < 0 && errno == EINTR);
    return s;
}

// Not repeated after EINTR: the connection goes on being made, and a second connect would fail
// with EALREADY.
int connect_address(int fd, in_addr address, std::uint16_t port_network_order) noexcept {
    const sockaddr_in a = ipv4(address, port_network_order);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Answers in host byte order, unlike service_port. After a bind to port 0 this gives the port that
// the system chose.
int local_port(int fd) noexcept {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return -1;
    return ntohs(a.sin_port);
}

pid_t fork_process() noexcept { return ::fork(); }
// Skips the exit handlers and the stdio flush, so a forked child does not write out the parent's
// buffered output a second time.
void exit_at_once(int status) noexcept { ::_exit(status); }
int execute_path(const char* path, char* const argv[]) noexcept { return ::execv(path, argv); }
int execute_on_path(const char* file, char* const argv[]) noexcept { return ::execvp(file, argv); }
int duplicate_to(int fd, int target) noexcept { return ::dup2(fd, target); }
int make_pipe(int fds[2]) noexcept { return ::pipe(fds); }

pid_t wait_process(pid_t pid, int* status) noexcept {
    pid_t r;
    do r = ::waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

// An ignored signal stays ignored across exec, so a started child must call default_sigpipe before
// it executes its program.
void ignore_sigpipe() noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void default_sigpipe() noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace zt_tool_os
