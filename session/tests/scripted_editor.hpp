// The scripted editor of the session tests: the editor's end of a TCP
// connection on the loopback interface, driven by a script.
//
// It reads the frames the environment sends (a 4-byte big-endian length,
// then the text), each read bounded by a deadline; a frame holding a batch
// of commands (a command file sent in one message, one command per line)
// is split into its commands, and the empty frame (the environment closing
// the connection) is recorded as empty_frame.  Every command received is
// kept in the transcript, in order; masked() gives it with what changes
// from run to run (passwords, durations, sizes, process ids) masked, for
// comparisons with golden lists.
//
// Scripted answers: on(prefix, frames) answers the next command that
// begins with prefix by sending the frames (a DF(-2, page, kind) request by
// the model of that page, the interlocutor table by the editor's
// acknowledgement, a dialogue window by the user's choice); a rule serves
// a number of times (-1: always).  Rules are tried in the order given.
//
// The engine side: engine_on_loopback runs a body in a forked child whose
// editor socket is the other end of the connection (the front end started
// as in the environment tests), so that the whole session engine runs as a
// real process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "protocol/dolv_redaction.hpp"

namespace scripted_editor {

inline constexpr std::string_view empty_frame = "<empty frame>";

// A connected pair of TCP sockets on 127.0.0.1: the editor's end first.
inline std::pair<int, int> loopback_pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return {-1, -1};
    }
    const int editor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (editor < 0 || ::connect(editor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(listener);
        if (editor >= 0) ::close(editor);
        return {-1, -1};
    }
    const int engine = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int one = 1;
    ::setsockopt(editor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {editor, engine};
}

// What changes from run to run, masked: the password of a login, the
// statistics of a tool run (MO(4, ...)), process ids in file names
// (".<digits>" at a name's end or before a dot).
inline std::string mask(std::string_view command) {
    std::string s = dolv_redaction::mask_open_connection(command);
    if (s.rfind("MO(4,", 0) == 0) return "MO(4,*)";
    static const std::regex pid(R"(\.[0-9]{2,}(\.[0-9]+)?([,)]))");
    return std::regex_replace(s, pid, ".*$2");
}

class editor {
  public:
    explicit editor(int fd) : fd_(fd) {}
    editor(const editor&) = delete;
    editor& operator=(const editor&) = delete;
    ~editor() {
        if (fd_ >= 0) ::close(fd_);
    }

    [[nodiscard]] int fd() const { return fd_; }

    // One frame carrying the text.
    void send(std::string_view text) const {
        std::string frame(4, '\0');
        const auto n = static_cast<std::uint32_t>(text.size());
        for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
        frame.append(text);
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t w = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += static_cast<std::size_t>(w);
        }
    }
    void send(const std::vector<std::string>& frames) const {
        for (const std::string& f : frames) send(f);
    }

    // Answers the next commands beginning with prefix (times of them, -1:
    // all) with the frames.
    void on(std::string prefix, std::vector<std::string> frames, int times = 1) {
        rules_.push_back({std::move(prefix), std::move(frames), times});
    }

    // The next command received within deadline_ms (scripted answers sent
    // on the way); false at the end of the stream or when none came.
    bool next(std::string& command, int deadline_ms) {
        if (pending_.empty() && !read_frame(deadline_ms)) return false;
        command = pending_.front();
        pending_.erase(pending_.begin());
        transcript_.push_back(command);
        answer(command);
        return true;
    }

    // Reads until a command beginning with prefix (true), or until the end
    // of the stream or a silence of deadline_ms (false).
    bool run_until(std::string_view prefix, int deadline_ms = 10000) {
        std::string c;
        while (next(c, deadline_ms))
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // Reads until the end of the stream or a silence of idle_ms.
    void run_to_end(int idle_ms = 10000) {
        std::string c;
        while (next(c, idle_ms)) {
        }
    }
    [[nodiscard]] bool ended() const { return ended_; }

    [[nodiscard]] const std::vector<std::string>& transcript() const { return transcript_; }
    [[nodiscard]] std::vector<std::string> masked() const {
        std::vector<std::string> out;
        out.reserve(transcript_.size());
        for (const std::string& c : transcript_) out.push_back(mask(c));
        return out;
    }
    // The transcript's commands that begin with prefix.
    [[nodiscard]] std::vector<std::string> starting_with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : transcript_)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // The frames as they came, batches whole.
    [[nodiscard]] const std::vector<std::string>& frames() const { return frames_; }

  private:
    struct rule {
        std::string prefix;
        std::vector<std::string> frames;
        int times;
    };

    bool read_exactly(char* out, std::size_t n, int deadline_ms) {
        std::size_t done = 0;
        while (done < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, deadline_ms) <= 0) return false;
            const ssize_t r = ::read(fd_, out + done, n - done);
            if (r <= 0) {
                ended_ = true;
                return false;
            }
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

    // One frame, split into its commands.
    bool read_frame(int deadline_ms) {
        unsigned char head[4];
        if (!read_exactly(reinterpret_cast<char*>(head), 4, deadline_ms)) return false;
        const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
        if (n > (1u << 24)) return false;
        std::string text(n, '\0');
        if (n > 0 && !read_exactly(text.data(), n, 5000)) return false;
        frames_.push_back(text);
        if (n == 0) {
            pending_.emplace_back(empty_frame);
            return true;
        }
        if (text.find('\n') == std::string::npos) {
            pending_.push_back(std::move(text));
            return true;
        }
        // A batch: its lines, each ended by a line feed; empty lines close
        // batches and are no commands.
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (end > start) pending_.push_back(text.substr(start, end - start));
        if (start < text.size()) pending_.push_back(text.substr(start));
        if (pending_.empty()) return read_frame(deadline_ms);
        return true;
    }

    void answer(const std::string& command) {
        for (rule& r : rules_) {
            if (r.times == 0 || command.rfind(r.prefix, 0) != 0) continue;
            if (r.times > 0) --r.times;
            send(r.frames);
            return;
        }
    }

    int fd_;
    bool ended_ = false;
    std::vector<rule> rules_;
    std::vector<std::string> pending_;
    std::vector<std::string> transcript_;
    std::vector<std::string> frames_;
};

// The engine: body runs in a forked child whose current directory is the
// installation's root, started as the front end ("-framwrk_on_fifo
// -mono"), its editor socket the engine's end of a loopback connection.
// The editor of the returned pair is the test's; finish() waits (bounded)
// for the child and tells whether it succeeded.
class engine_on_loopback {
  public:
    engine_on_loopback(const environment_test_support::installation& inst,
                       const std::function<void()>& body)
        : inst_(inst) {
        const auto [e, s] = loopback_pair();
        editor_fd_ = e;
        pid_ = environment_test_support::start_child(inst.root(), [&, s = s, e = e] {
            ::close(e);
            environment_test_support::start_front_end();
            const interface_environnement::canal_descriptor editor{
                s, interface_environnement::comm_behaviour_type::SOCKET,
                services_fichiers::empty_file_link};
            interface_environnement::set_client_input_c(editor);
            interface_environnement::set_client_output_c(editor);
            body();
        });
        ::close(s);
    }
    engine_on_loopback(const engine_on_loopback&) = delete;
    engine_on_loopback& operator=(const engine_on_loopback&) = delete;

    // The editor's descriptor, handed over once.
    [[nodiscard]] int take_editor() {
        const int fd = editor_fd_;
        editor_fd_ = -1;
        return fd;
    }
    [[nodiscard]] bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        if (pid_ <= 0) return false;
        const pid_t p = pid_;
        pid_ = -1;
        return environment_test_support::child_succeeded(inst_.root(), p, timeout);
    }
    ~engine_on_loopback() {
        if (editor_fd_ >= 0) ::close(editor_fd_);
        if (pid_ > 0) (void)finish();
    }

  private:
    const environment_test_support::installation& inst_;
    int editor_fd_ = -1;
    pid_t pid_ = -1;
};

}  // namespace scripted_editor
