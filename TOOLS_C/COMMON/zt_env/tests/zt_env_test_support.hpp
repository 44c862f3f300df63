// Helpers of the tool environment's tests.  The library keeps process-wide
// state (options, paths, the current records, the listening socket), so
// each test body runs in a fresh forked child whose standard output and
// standard error go to files; the parent reads them after a bounded wait.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef ZT_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

#include "ZTLcommIP.h"
#include "ZtChannel.h"
#include "system/tests/os_test_support.hpp"
#include "zt_env_internal.hpp"

namespace zt_env_test_support {

using os_test_support::read_file;
using os_test_support::scratch_dir;

// The failures of one body, one line each.
struct checks {
    std::string failures;
    void that(bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    }
    template <class A, class B>
    void equal(const A& got, const B& expected, const std::string& what) {
        if (!(got == expected)) failures += what + ": got [" + text(got) + "], expected [" + text(expected) + "]\n";
    }

  private:
    static std::string text(const std::string& s) { return s; }
    static std::string text(const char* s) { return s == nullptr ? "(null)" : s; }
    template <class T>
    static std::string text(const T& v) {
        return std::to_string(v);
    }
};

struct child_run {
    int status = -1;       // the wait status; -1 when it had to be killed
    std::string out;       // its standard output
    std::string err;       // its standard error
    std::string failures;  // what the body reported
    [[nodiscard]] bool ok() const { return status == 0 && failures.empty(); }
};

// A body running in a forked child with its own standard output and
// error; the body reports its failures through the checks it is given.
// finish() waits for it (at most the timeout) and collects what it wrote.
class running_child {
  public:
    explicit running_child(const std::function<void(checks&)>& body) {
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int o = ::open(files_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(files_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::close(o);
        ::close(e);
        checks c;
        try {
            body(c);
        } catch (const std::exception& x) {
            c.failures += std::string("exception: ") + x.what() + "\n";
        }
#ifdef ZT_SANITIZE
        // The child ends with _exit, past the leak check at exit: it is
        // made here.
        if (__lsan_do_recoverable_leak_check() != 0) c.failures += "memory leaked\n";
#endif
        std::fflush(nullptr);
        const int f = ::open(files_.file("failures").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)!::write(f, c.failures.data(), c.failures.size());
        ::close(f);
        ::_exit(0);
    }
    running_child(const running_child&) = delete;
    running_child& operator=(const running_child&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    child_run finish(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        child_run r;
        r.status = os_test_support::wait_child(pid_, timeout);
        r.out = read_file(files_.file("out"));
        r.err = read_file(files_.file("err"));
        r.failures = read_file(files_.file("failures"));
        return r;
    }

  private:
    scratch_dir files_;
    pid_t pid_ = -1;
};

inline child_run in_child(const std::function<void(checks&)>& body,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    running_child child(body);
    return child.finish(timeout);
}

// What a run shows when it failed.
inline std::string report(const child_run& r) {
    return "status " + std::to_string(r.status) + "\nfailures:\n" + r.failures + "stdout:\n" + r.out +
           "stderr:\n" + r.err;
}

// Waits (bounded) until the path exists.
inline bool await_file(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto limit = std::chrono::steady_clock::now() + timeout;
    struct stat st;
    while (::lstat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A list of transfer records in the lists library's layout, for the waits.
class record_list {
  public:
    record_list() {
        head_.magic = zt_env_internal::list_magic;
        head_.next = head_.previous = &head_;
    }
    record_list(const record_list&) = delete;
    record_list& operator=(const record_list&) = delete;
    void add(void* element) {
        auto cell = std::make_unique<zt_env_internal::list_cell>();
        cell->element = element;
        cell->previous = head_.previous;
        cell->next = &head_;
        head_.previous->next = cell.get();
        head_.previous = cell.get();
        ++head_.count;
        cells_.push_back(std::move(cell));
    }
    void* get() { return &head_; }

  private:
    zt_env_internal::list_cell head_{};
    std::vector<std::unique_ptr<zt_env_internal::list_cell>> cells_;
};

// A FIFO channel on two descriptors that the test made (an anonymous pipe
// serves as well as a named one), with a read and a write record on it.
// The channel is the library's to free: close() closes it the library's
// way.
struct fd_channel {
    ZtChannelParam param{};
    ZtChannel* channel = nullptr;
    ZtChannelIOParam in{};
    ZtChannelIOParam out{};
    char buffer[1024] = {};
    fd_channel(int read_fd, int write_fd) {
        ZtInitChannelParam(&param, kZt_ChannelFIFO);
        param.u.fifo.readDescriptor = read_fd;
        param.u.fifo.writeDescriptor = write_fd;
        channel = static_cast<ZtChannel*>(zt_env_internal::allocate(sizeof(ZtChannel)));
        channel->pZtChannelParam = &param;
        channel->usage = kZt_ServerConsumer;
        ZtSetChannelDefaultIOParams(&in);
        ZtSetChannelDefaultIOParams(&out);
        ZtSetChannelIOParams(&in, channel, 1, 0, buffer, kZt_UnsetBuffer, -1);
        in.operation = kZt_OperationRead;
        ZtSetChannelIOParams(&out, channel, 1, 0, kZt_UnsetBuffer, const_cast<char*>(""), 0);
        out.operation = kZt_OperationWrite;
    }
    fd_channel(const fd_channel&) = delete;
    fd_channel& operator=(const fd_channel&) = delete;
    ~fd_channel() { zt_env_internal::release(channel); }
    void close() {
        ZtCloseChannel(channel);
        if (g_ztErrno == 0) channel = nullptr;
    }
    // Reads one message; its text (length characters of the buffer).
    std::string read(int mode = kZt_ModeBlocking) {
        ZtReadInChannel(&in, mode);
        return std::string(buffer, static_cast<std::size_t>(in.length < 0 ? 0 : in.length));
    }
    void write(const std::string& text) {
        ZtSetChannelIOParams(&out, channel, 1, 0, kZt_UnsetBuffer, const_cast<char*>(text.data()),
                             static_cast<std::int64_t>(text.size()));
        ZtWriteInChannel(&out, kZt_ModeBlocking);
    }
};

// One message on a fresh record of the channel.
inline std::string receive(ZtChannel* channel) {
    ZtChannelIOParam* in = ZtNewChannelIOParams();
    char buffer[kZt_ReceiveCapacity];
    ZtSetChannelIOParams(in, channel, 1, 0, buffer, kZt_UnsetBuffer, -1);
    ZtReadInChannel(in, kZt_ModeBlocking);
    std::string text(buffer, static_cast<std::size_t>(in->length));
    std::free(in);
    return text;
}

inline void send(ZtChannel* channel, const std::string& text) {
    ZtChannelIOParam* out = ZtNewChannelIOParams();
    ZtSetChannelIOParams(out, channel, 1, 0, kZt_UnsetBuffer, const_cast<char*>(text.c_str()),
                         static_cast<std::int64_t>(text.size()));
    ZtWriteInChannel(out, kZt_ModeBlocking);
    std::free(out);
}

// The bytes read from fd until its end (bounded by the time limit).
inline std::string drain(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string bytes;
    const auto limit = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(r));
    }
    return bytes;
}

// This host's name.
inline std::string host_name() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// An anonymous pipe; the ends still open are closed with it.
struct pipe_pair {
    int r = -1, w = -1;
    pipe_pair() {
        int p[2];
        if (::pipe(p) != 0) std::abort();
        r = p[0];
        w = p[1];
    }
    pipe_pair(const pipe_pair&) = delete;
    pipe_pair& operator=(const pipe_pair&) = delete;
    ~pipe_pair() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    void close_read() {
        ::close(r);
        r = -1;
    }
    void close_write() {
        ::close(w);
        w = -1;
    }
};

// A frame as the environment writes it: 4 bytes, most significant first.
inline std::string frame(const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + text;
}

}  // namespace zt_env_test_support
