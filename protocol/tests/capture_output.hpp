// Runs a piece of code in a forked child whose standard output is a pipe,
// and hands back what it wrote there and the name of the exception that
// ended it (empty when none did); asked for, what it wrote on standard
// error, apart.  Trace lines go to standard output through
// direct writes, so nothing is left buffered in the child.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"

namespace capture_output {

struct result {
    std::string output;     // everything the child wrote on standard output
    std::string exception;  // the traced name of the exception that ended it
    bool finished = false;  // the child ended normally within the wait
    std::string errors;     // its standard error, when asked for apart
};

template <class F>
result run_in_child(F&& body, int timeout_ms = 10000, bool errors_apart = false) {
    static constexpr char marker[] = "\n#EXCEPTION#";
    result r;
    // Unlinked at once: nothing stays in /tmp.
    int errors_file = -1;
    if (errors_apart) {
        char name[] = "/tmp/zt_capture_err_XXXXXX";
        errors_file = mkstemp(name);
        if (errors_file < 0) return r;
        unlink(name);
    }
    int fds[2];
    if (pipe(fds) != 0) {
        if (errors_file >= 0) close(errors_file);
        return r;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        if (errors_file >= 0) close(errors_file);
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        if (errors_file >= 0) {
            dup2(errors_file, 2);
            close(errors_file);
        }
        std::string tail = marker;
        try {
            body();
        } catch (const zt_error::error& e) {
            tail += e.name();
        } catch (...) {
            tail += "<unknown>";
        }
        if (write(1, tail.data(), tail.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string all;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
    if (errors_file >= 0) {
        lseek(errors_file, 0, SEEK_SET);
        for (ssize_t n; (n = read(errors_file, buffer, sizeof buffer)) > 0;)
            r.errors.append(buffer, static_cast<std::size_t>(n));
        close(errors_file);
    }
    if (done != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return r;
    }
    const auto at = all.rfind(marker);
    if (at == std::string::npos) return r;
    r.output = all.substr(0, at);
    r.exception = all.substr(at + sizeof marker - 1);
    r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The pieces of a child's output that follow each separator, in order
// (what comes before the first is left out): one piece per case of a child
// that ran several.
inline std::vector<std::string> pieces_after(const std::string& output, std::string_view separator) {
    std::vector<std::string> each;
    for (std::size_t at = output.find(separator); at != std::string::npos;) {
        const std::size_t from = at + separator.size();
        at = output.find(separator, from);
        each.push_back(output.substr(from, at == std::string::npos ? std::string::npos : at - from));
    }
    return each;
}

}  // namespace capture_output
