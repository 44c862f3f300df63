// What the test programs that stand in for a tool or a session server
// share: the frames of a named pipe (a 4-byte big-endian length, then the
// text), the record of how they were started, and a bound on their life so
// that none outlives a test that went wrong.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fake_tool_support {

// The longest frame these programs read.
inline constexpr std::uint32_t max_frame = 4096;

inline bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

inline bool read_exactly(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

inline bool send_frame(int fd, std::string_view text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 8), static_cast<char>(n)};
    std::string frame(length, 4);
    frame.append(text);
    return write_all(fd, frame.data(), frame.size());
}

// False at the end of the pipe or on a frame too long for these programs.
inline bool read_frame(int fd, std::string& text) {
    unsigned char length[4];
    if (!read_exactly(fd, reinterpret_cast<char*>(length), 4)) return false;
    const std::uint32_t n = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                            (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
    if (n > max_frame) return false;
    text.assign(n, '\0');
    return read_exactly(fd, text.data(), n);
}

// Appends the text to the file of the current directory (made when
// missing).
inline void append_to(const char* name, std::string_view text) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)write_all(fd, text.data(), text.size());
    ::close(fd);
}

// "<name>.args" in the current directory: the arguments after the
// program's name, each followed by a NUL byte, then (written last, so that
// a test that sees it sees the arguments whole) "<name>.started" holding
// what the standard input gave before its end ("" for "/dev/null", "<not
// read>" for a pipe or a terminal).
inline void record_start(const char* name, int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args.append(argv[i]).push_back('\0');
    append_to((std::string(name) + ".args").c_str(), args);
    // Only a file or "/dev/null" is read: a pipe or a terminal could keep
    // the program waiting.
    std::string input = "<not read>";
    struct stat st {};
    if (::fstat(0, &st) == 0 && (S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && !::isatty(0)))) {
        input.clear();
        char chunk[256];
        ssize_t r;
        while (input.size() < 4096 && (r = ::read(0, chunk, sizeof chunk)) > 0)
            input.append(chunk, static_cast<std::size_t>(r));
    }
    append_to((std::string(name) + ".started").c_str(), input);
}

// The word after the option among the arguments, empty when absent.
inline std::string after(int argc, char** argv, std::string_view option, int shift = 1) {
    for (int i = 1; i + shift < argc; ++i)
        if (option == argv[i]) return argv[i + shift];
    return {};
}

// The process ends on its own after that many seconds.
inline void bound_life(unsigned seconds) {
    ::signal(SIGPIPE, SIG_IGN);
    ::alarm(seconds);
}

}  // namespace fake_tool_support
