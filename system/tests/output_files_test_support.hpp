// Helpers of the tests of the output files, the traces, the standard
// input/output gate and the readers of text files: a temporary directory of
// the test's own, whole-file reads and writes, and running a piece of code
// in a forked child whose standard output (and optionally standard input)
// is a pipe.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "containers/zt_error.hpp"
#include "system/utilitaires_traces.hpp"

namespace output_files_test_support {

inline void write_file(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
}

// A fresh directory under /tmp, removed with everything in it.
struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/zt_out_XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        if (p == nullptr) std::abort();
        path = p;
    }
    ~temp_dir() {
        ::nftw(
            path.c_str(),
            [](const char* f, const struct stat*, int, struct FTW*) { return ::remove(f); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    [[nodiscard]] std::string operator/(std::string_view name) const {
        return path + "/" + std::string(name);
    }
    // Writes the bytes to a file of the directory and answers its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        std::string file = *this / name;
        write_file(file, bytes);
        return file;
    }
};

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The whole file; "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    std::string out;
    char buf[4096];
    for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(r));
    ::close(fd);
    return out;
}

struct child_result {
    int exit_code = -1;  // 0: the body returned; 3: it threw; -1: killed or timed out
    std::string out;     // what the child wrote on its standard output
    std::string error;   // the name of what it threw
    std::string err;     // its standard error, when asked for apart
};

// Runs body in a forked child whose standard output is a pipe (and whose
// standard input is the given text when input is not null; whose standard
// error is a file of its own, answered as err, when err_apart is true).
// The body reports a failed check by throwing; the child never returns
// into the test.  Waits at most the bound (20 s unless given).
inline child_result run_in_child(const std::function<void()>& body,
                                 const std::string* input = nullptr, bool err_apart = false,
                                 std::chrono::seconds bound = std::chrono::seconds(20)) {
    // Unlinked at once: nothing stays in /tmp.
    int err_file = -1;
    if (err_apart) {
        char tmpl[] = "/tmp/zt_child_err_XXXXXX";
        err_file = ::mkstemp(tmpl);
        if (err_file < 0) std::abort();
        ::unlink(tmpl);
    }
    int out_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (::pipe(out_pipe) != 0) std::abort();
    if (input != nullptr && ::pipe(in_pipe) != 0) std::abort();
    int err_pipe[2];
    if (::pipe(err_pipe) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        if (err_file >= 0) {
            ::dup2(err_file, 2);
            ::close(err_file);
        }
        if (input != nullptr) {
            ::dup2(in_pipe[0], 0);
            ::close(in_pipe[0]);
            ::close(in_pipe[1]);
        }
        int code = 0;
        std::string what;
        try {
            body();
        } catch (const zt_error::error& e) {
            what = e.name();
            code = 3;
        } catch (const std::exception& e) {
            what = e.what();
            code = 3;
        }
        (void)!::write(err_pipe[1], what.data(), what.size());
        ::_exit(code);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (input != nullptr) {
        ::close(in_pipe[0]);
        (void)!::write(in_pipe[1], input->data(), input->size());
        ::close(in_pipe[1]);
    }
    child_result result;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    char buf[4096];
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t r = ::read(out_pipe[0], buf, sizeof buf);
        if (r <= 0) break;
        result.out.append(buf, static_cast<std::size_t>(r));
    }
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (ssize_t r; (r = ::read(err_pipe[0], buf, sizeof buf)) > 0;)
        result.error.append(buf, static_cast<std::size_t>(r));
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (err_file >= 0) {
        ::lseek(err_file, 0, SEEK_SET);
        for (ssize_t r; (r = ::read(err_file, buf, sizeof buf)) > 0;)
            result.err.append(buf, static_cast<std::size_t>(r));
        ::close(err_file);
    }
    if (!timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// run_in_child with the child's standard error answered apart, as err.
inline child_result run_in_child_err_apart(const std::function<void()>& body) {
    return run_in_child(body, nullptr, true);
}

// A failed check inside a child.
struct check_failed : std::exception {
    std::string message;
    explicit check_failed(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

inline void check(bool condition, const std::string& message) {
    if (!condition) throw check_failed(message);
}

// Whether f raises E.
template <class E, class F>
bool raises(F f) {
    try {
        f();
    } catch (const E&) {
        return true;
    }
    return false;
}

// Runs body after an entry line "--> OUTER", then traces "after", both
// under INTERNAL_ERROR: whatever text body traced of what it received or
// read, "after" must stand at the entry's inner indentation (two blanks),
// which inner_line_last tells of the output.
inline void inside_an_entry(const std::function<void()>& body) {
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      "--> OUTER");
    body();
    utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                      "after");
}
inline bool inner_line_last(std::string_view out) {
    constexpr std::string_view last = "\n  after\n";
    return out.size() >= last.size() && out.substr(out.size() - last.size()) == last;
}

}  // namespace output_files_test_support
