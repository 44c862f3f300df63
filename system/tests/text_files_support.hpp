// What the tests of the text reader and of the message catalogue share: a
// temporary directory of their own, files written into it, and the capture
// of what a call writes on standard output.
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
    std::string out;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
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
