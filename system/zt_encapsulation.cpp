#include "system/zt_encapsulation.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zt_encapsulation {

std::int64_t ZT_encapsulation_write_all(int fd, const char* buffer, std::size_t n) noexcept {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, buffer + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(w);
    }
    return static_cast<std::int64_t>(n);
}

void ZT_encapsulation_stdout(std::string_view text) noexcept {
    const int saved = errno;
    (void)ZT_encapsulation_write_all(1, text.data(), text.size());
    errno = saved;
}

void ZT_encapsulation_stderr(std::string_view text) noexcept {
    const int saved = errno;
    (void)ZT_encapsulation_write_all(2, text.data(), text.size());
    errno = saved;
}

int ZT_encapsulation_open_append(const char* path, bool create) noexcept {
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    int fd;
    do fd = ::open(path, flags, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int ZT_encapsulation_open_truncate(const char* path) noexcept {
    int fd;
    do fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int ZT_encapsulation_read_whole_file(const char* path, std::string& out) noexcept {
    out.clear();
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    char chunk[65536];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        if (r == 0) break;
        try {
            out.append(chunk, static_cast<std::size_t>(r));
        } catch (...) {
            ::close(fd);
            errno = ENOMEM;
            return -1;
        }
    }
    ::close(fd);
    return 0;
}

int ZT_encapsulation_close_quiet(int fd) noexcept { return ::close(fd); }

bool ZT_encapsulation_path_exists(const char* path) noexcept {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

int ZT_encapsulation_unlink_quiet(const char* path) noexcept { return ::unlink(path); }

}  // namespace zt_encapsulation

// ---- osproc ----

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <vector>

namespace zt_encapsulation {

namespace {

// Only async-signal-safe calls: this runs in the child between fork and
// exec.
[[noreturn]] void exec_in_child(const char* path, const char* const argv[], int in_fd, int out_fd,
                                int err_fd) noexcept {
    ::signal(SIGPIPE, SIG_DFL);
    int sources[3] = {in_fd, out_fd, err_fd};
    int null_fd = -1;
    for (int target = 0; target < 3; ++target) {
        if (sources[target] != ZT_encapsulation_dev_null) continue;
        if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR);
        sources[target] = null_fd;
    }
    // A source that sits on another standard descriptor is moved out of the
    // way first, so that no dup2 below overwrites a source still needed.
    for (int target = 0; target < 3; ++target) {
        if (sources[target] >= 0 && sources[target] < 3 && sources[target] != target)
            sources[target] = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] < 0) continue;
        if (sources[target] == target) {
            const int flags = ::fcntl(target, F_GETFD);
            if (flags >= 0) ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC);
        } else {
            ::dup2(sources[target], target);
        }
    }
    ::execv(path, const_cast<char* const*>(argv));
    static constexpr char tail[] = ": cannot be executed\n";
    (void)ZT_encapsulation_write_all(2, path, std::strlen(path));
    (void)ZT_encapsulation_write_all(2, tail, sizeof tail - 1);
    ::_exit(127);
}

}  // namespace

int ZT_encapsulation_spawn(const char* path, const char* const argv[], int in_fd, int out_fd,
                           int err_fd) noexcept {
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::perror("ZT_encapsulation_spawn");
        return -1;
    }
    if (pid == 0) exec_in_child(path, argv, in_fd, out_fd, err_fd);
    return static_cast<int>(pid);
}

int ZT_encapsulation_wait_child(int pid) noexcept {
    int status = 0;
    pid_t r;
    do r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        ::perror("ZT_encapsulation_wait_child");
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int ZT_encapsulation_pipe(int fds[2]) noexcept {
    if (::pipe2(fds, O_CLOEXEC) < 0) {
        ::perror("ZT_encapsulation_pipe");
        return -1;
    }
    return 0;
}

std::int64_t ZT_encapsulation_read_first_line(int fd, std::string& line, std::size_t max) noexcept {
    line.clear();
    std::int64_t total = 0;
    bool line_done = false;
    char chunk[4096];
    for (;;) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        total += r;
        if (line_done) continue;
        const auto n = static_cast<std::size_t>(r);
        const void* end = std::memchr(chunk, '\n', n);
        const std::size_t upto = end ? static_cast<std::size_t>(static_cast<const char*>(end) - chunk) : n;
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

int ZT_encapsulation_getcwd(std::string& out) noexcept {
    try {
        std::vector<char> buffer(256);
        for (;;) {
            if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
                out.assign(buffer.data());
                return 0;
            }
            if (errno != ERANGE) return -1;
            buffer.resize(buffer.size() * 2);
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int ZT_encapsulation_stat_error(const char* path) noexcept {
    struct stat st;
    return ::stat(path, &st) == 0 ? 0 : errno;
}

int ZT_encapsulation_probe_write(const char* path) noexcept {
    int fd;
    do fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int ZT_encapsulation_open_read(const char* path) noexcept {
    int fd;
    do fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int ZT_encapsulation_anonymous_file() noexcept {
    char name[] = "/tmp/zt_anonymous_XXXXXX";
    const int fd = ::mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        ::perror("ZT_encapsulation_anonymous_file");
        return -1;
    }
    ::unlink(name);
    return fd;
}

int ZT_encapsulation_rewind(int fd) noexcept { return ::lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0; }

void ZT_encapsulation_sleep_ms(std::int64_t milliseconds) noexcept {
    if (milliseconds <= 0) return;
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

}  // namespace zt_encapsulation
