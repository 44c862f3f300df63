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

// ---- traces ----

namespace zt_encapsulation {

int ZT_encapsulation_file_open(const char* path, file_open_mode mode) noexcept {
    int flags = O_WRONLY | O_CLOEXEC;
    switch (mode) {
        case file_open_mode::APPEND_EXISTING: flags |= O_APPEND; break;
        case file_open_mode::APPEND_OR_CREATE: flags |= O_APPEND | O_CREAT; break;
        case file_open_mode::CREATE_TRUNCATE: flags |= O_CREAT | O_TRUNC; break;
        case file_open_mode::REWRITE_EXISTING: flags |= O_TRUNC; break;
    }
    int fd;
    do fd = ::open(path, flags, 0644);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int ZT_encapsulation_file_write(int fd, const char* buffer, std::size_t n) noexcept {
    return ZT_encapsulation_write_all(fd, buffer, n) < 0 ? -errno : 0;
}

int ZT_encapsulation_file_close(int fd) noexcept { return ::close(fd) < 0 ? -errno : 0; }

int ZT_encapsulation_file_delete(const char* path) noexcept {
    return ::unlink(path) < 0 ? -errno : 0;
}

int ZT_encapsulation_make_directory(const char* path, unsigned mode) noexcept {
    return ::mkdir(path, static_cast<mode_t>(mode)) < 0 ? -errno : 0;
}

int ZT_encapsulation_process_id() noexcept { return static_cast<int>(::getpid()); }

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

void ZT_encapsulation_string_mac_to_iso(char* s) noexcept {
    for (; *s != '\0'; ++s)
        *s = static_cast<char>(ZT_encapsulation_mac_to_iso_table[static_cast<unsigned char>(*s)]);
}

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

// ---- strings ----

namespace zt_encapsulation {

std::int64_t ZT_encapsulation_read_text(int fd, char* buffer, std::size_t n) noexcept {
    ssize_t r;
    do r = ::read(fd, buffer, n);
    while (r < 0 && errno == EINTR);
    return static_cast<std::int64_t>(r);
}

}  // namespace zt_encapsulation
