// Helpers shared by the tests of the operating-system layer: capturing what
// a call writes on standard output and standard error, a private scratch
// directory, and bounded waits on child processes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace os_test_support {

inline std::string read_file(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buffer[4096];
    ssize_t r;
    while ((r = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(r));
    ::close(fd);
    return out;
}

// Reads the whole file behind a descriptor from its start, whatever the
// descriptor's offset.
inline std::string read_descriptor(int fd) {
    std::string out;
    char buffer[4096];
    off_t at = 0;
    ssize_t r;
    while ((r = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
        out.append(buffer, static_cast<std::size_t>(r));
        at += r;
    }
    return out;
}

// Sends descriptors 1 and 2 into files while alive; out() and err() give
// what was written so far.  The files are unlinked as soon as they are
// made and read through descriptors of the capture's own, which stop()
// closes once it has read them (a test that counts descriptors finds them
// as they were): a forked child that ends with _exit while it holds a copy
// of the capture leaves nothing behind in /tmp.
class capture {
  public:
    capture() {
        std::fflush(stdout);
        std::fflush(stderr);
        char o[] = "/tmp/zt_cap_out_XXXXXX";
        char e[] = "/tmp/zt_cap_err_XXXXXX";
        out_fd_ = kept(::mkstemp(o), o);
        err_fd_ = kept(::mkstemp(e), e);
        saved_out_ = ::fcntl(1, F_DUPFD_CLOEXEC, 256);
        saved_err_ = ::fcntl(2, F_DUPFD_CLOEXEC, 256);
        ::dup2(out_fd_, 1);
        ::dup2(err_fd_, 2);
    }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;
    ~capture() { stop(); }
    void stop() {
        if (saved_out_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
        out_ = read_descriptor(out_fd_);
        err_ = read_descriptor(err_fd_);
        ::close(out_fd_);
        ::close(err_fd_);
        out_fd_ = err_fd_ = -1;
    }
    [[nodiscard]] std::string out() const { return out_fd_ >= 0 ? read_descriptor(out_fd_) : out_; }
    [[nodiscard]] std::string err() const { return err_fd_ >= 0 ? read_descriptor(err_fd_) : err_; }

  private:
    // The made file unlinked, its descriptor moved out of the numbers a
    // test counts or reuses (the lowest free ones), closed on exec.
    static int kept(int fd, const char* path) {
        if (fd < 0) return fd;
        ::unlink(path);
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 256);
        ::close(fd);
        return high;
    }

    int out_fd_ = -1, err_fd_ = -1;
    int saved_out_ = -1, saved_err_ = -1;
    std::string out_, err_;
};

// A directory of its own under /tmp, removed with its files at the end.
class scratch_dir {
  public:
    scratch_dir() {
        char d[] = "/tmp/zt_os_XXXXXX";
        path_ = ::mkdtemp(d);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir() {
        const std::string cmd = "rm -rf '" + path_ + "'";
        [[maybe_unused]] const int r = std::system(cmd.c_str());
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Waits at most timeout for the child; kills it when it is still running.
// Answers its wait status, or -1 when it had to be killed.
inline int wait_child(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto limit = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A child that only waits (30 s at most) to be killed: a living process
// to name.  The caller kills it and waits for it.
inline pid_t living_process() {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        ::pause();
        ::_exit(0);
    }
    return pid;
}
inline void end_process(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}
// A child that makes the file when it is missing, holds a record lock on
// it (as the holder of a held lock does) and waits (60 s at most) to be
// killed: a held lock's living holder.  Answers once the lock is held.
inline pid_t lock_holder(const std::string& path) {
    std::fflush(stdout);
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        const char answer = fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = ::write(ready[1], &answer, 1);
        ::alarm(60);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 'n';
    const ssize_t r = pid > 0 ? ::read(ready[0], &answer, 1) : 0;
    ::close(ready[0]);
    if (r != 1 || answer != 'y') {
        if (pid > 0) end_process(pid);
        return -1;
    }
    return pid;
}

// The id of a child that has ended and been waited for: no living process.
inline pid_t ended_process() {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Starts this test program again as a fresh process that runs the one test
// named (Suite.Name) and then the words after it, with the environment
// variable name set to value, SIGPIPE at its default action (as a program
// of the system is started by its parent) and its standard output and
// error on "/dev/null".  Answers its wait status (see wait_child).
inline int run_fresh(const std::string& test, const char* name, const char* value,
                     const std::vector<std::string>& words = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::vector<std::string> all{"zt_fresh_run", "--gtest_filter=" + test};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(name, value, 1);
        ::signal(SIGPIPE, SIG_DFL);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    return wait_child(pid, timeout);
}

// True when the child ended normally with the given exit code.
inline bool exited_with(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The lowest descriptor number that is free now.
inline int lowest_free_fd() {
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

// A client socket connected to the loopback address and port, -1 on failure;
// given a receive buffer's size, the socket has it from before the connection
// (a buffer set later does not shrink the window already offered).
inline int connect_loopback(int port, int receive_buffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A process held stopped until release() or the end of the scope, so that
// it falls behind the router at a chosen point.
class held_stopped {
  public:
    explicit held_stopped(pid_t pid) : pid_(pid) {
        if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) {
            pid_ = -1;
            return;
        }
        // The signal is only sent: wait (bounded) until it has taken effect.
        const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
        for (int i = 0; i < 500 && !stopped_; ++i) {
            const std::string text = read_file(stat);
            const std::size_t close = text.rfind(')');
            stopped_ = close != std::string::npos && close + 2 < text.size() &&
                       text[close + 2] == 'T';
            if (!stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    held_stopped(const held_stopped&) = delete;
    held_stopped& operator=(const held_stopped&) = delete;
    ~held_stopped() { release(); }

    [[nodiscard]] bool stopped() const { return stopped_; }
    void release() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

// Runs body in a child process that ends with 0 when body returns true (1
// when it returns false or throws); what the child writes on standard
// output and standard error is kept out of the test's output.
inline pid_t spawn(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        {
            capture silent;
            try {
                ok = body();
            } catch (...) {
            }
        }
        ::_exit(ok ? 0 : 1);
    }
    return pid;
}

}  // namespace os_test_support
