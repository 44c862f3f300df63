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

// ---- reader ----------------------------------------------------------------------

namespace zt_encapsulation {

int ZT_encapsulation_open_read_text(const char* path) noexcept {
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace zt_encapsulation
