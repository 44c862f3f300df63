// What the tests of the text reader and of the message catalogue share: a
// temporary directory of their own, files written into it, and the capture
// of what a call writes on standard output and standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "system/tests/output_files_test_support.hpp"

namespace text_files_support {

// The temporary directory of the output-file tests: path, dir / name and
// dir.write(name, bytes).
using output_files_test_support::temp_dir;

// What a call wrote on each standard stream.
struct streams {
    std::string out;  // standard output
    std::string err;  // standard error
};

namespace detail {

// A file of its own for a stream, already unlinked: nothing stays in /tmp.
inline int unlinked_file() {
    char tmpl[] = "/tmp/zt_stream_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::unlink(tmpl);
    return fd;
}

inline std::string read_back(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace detail

// Runs f with standard output and standard error each sent to a file of
// its own and answers what was written on each.
template <class F>
streams capture_streams(F&& f) {
    const int out = detail::unlinked_file();
    const int err = detail::unlinked_file();
    if (out < 0 || err < 0) {
        ADD_FAILURE() << "mkstemp failed";
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
        f();
        return {};
    }
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    const auto restore = [&] {
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
        ::close(saved_out);
        ::close(saved_err);
    };
    ::dup2(out, 1);
    ::dup2(err, 2);
    try {
        f();
    } catch (...) {
        restore();
        ::close(out);
        ::close(err);
        throw;
    }
    restore();
    streams written;
    written.out = detail::read_back(out);
    written.err = detail::read_back(err);
    return written;
}

// Runs f with standard output sent to a file and answers what was written.
template <class F>
std::string capture_stdout(F&& f) {
    char tmpl[] = "/tmp/zt_stdout_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        f();
        return {};
    }
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    try {
        f();
    } catch (...) {
        ::dup2(saved, 1);
        ::close(saved);
        ::close(fd);
        ::unlink(tmpl);
        throw;
    }
    ::dup2(saved, 1);
    ::close(saved);
    const std::string out = detail::read_back(fd);
    ::unlink(tmpl);
    return out;
}

// The lowest free descriptor: a descriptor left open by a call shows as a
// higher number afterwards.
inline int lowest_free_descriptor() {
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

}  // namespace text_files_support
