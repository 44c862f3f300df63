// What the tests of the text reader and of the message catalogue share: a
// temporary directory of their own, files written into it, and the capture
// of what a call writes on standard output.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace text_files_support {

// A directory made with mkdtemp, removed with its files at the end.
class temp_dir {
public:
    temp_dir() {
        char tmpl[] = "/tmp/zt_text_files_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = made == nullptr ? "/tmp" : made;
    }
    ~temp_dir() {
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    // Writes the bytes to a file of the directory and answers its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string file = path_ + "/" + std::string(name);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) {
            ADD_FAILURE() << "cannot create " << file;
            return file;
        }
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            ADD_FAILURE() << "cannot write " << file;
        std::fclose(f);
        return file;
    }

private:
    std::string path_;
};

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
