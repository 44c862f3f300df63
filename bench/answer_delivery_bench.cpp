// The end of an answer to an editor that reads it all: whether waiting for
// the editor's acknowledgement of the last byte costs what a user would
// see.
//
// answer_acknowledged: N tool results ("RT(k:<k>)") sent as the session
// sends a tool's results, in batches of 64 KiB of frames through
// write_socket on a TCP connection on 127.0.0.1 whose sends are bounded
// (bound_sends, the send time limit at its default), then
// wait_socket_acknowledged until the connection's send queue is empty.
// Its editor, a forked process, reads the connection through a 64 KiB
// buffer as an editor does, all the time.  Beside it, answer_handed: the
// same writes without the wait (the answer's end before the wait was
// added); and plain_writes: the same bytes written with write(2) alone, as
// a user would send them without the project's code.  The sizes are
// 20,000, 200,000 and 2,000,000 results, each size's three cases run one
// after the other.  The time is wall time from the first write to the
// answer's end; "wait_ms" is the wait's own share per answer; the peak is
// the heap held while an answer is sent (its batch).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// The connection: the front end's end (bounded sends) and the editor, a
// child that reads everything until the end of the stream.
struct connection {
    int server = -1;
    pid_t editor = -1;

    connection() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            std::abort();
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (server < 0) std::abort();
        editor = ::fork();
        if (editor == 0) {
            ::close(server);
            std::vector<char> buffer(1 << 16);
            while (::read(client, buffer.data(), buffer.size()) > 0) {
            }
            ::_exit(0);
        }
        ::close(client);
        const int one = 1;
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        interface_os::bound_sends(server);
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection() {
        interface_os::close_socket(server, true);
        int status = 0;
        ::waitpid(editor, &status, 0);
    }
};

// The answer's frames in batches of at least 64 KiB, as the session's
// batch writes them.
std::vector<std::string> batches_of(std::int64_t results) {
    std::vector<std::string> out(1);
    for (std::int64_t k = 0; k < results; ++k) {
        const std::string v = std::to_string(k);
        const std::string text = "RT(" + std::to_string(v.size()) + ":" + v + ")";
        out.back() += interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
        if (out.back().size() >= 64 * 1024) out.emplace_back();
    }
    return out;
}

enum class ending { ACKNOWLEDGED, HANDED, PLAIN };

void send_answer(benchmark::State& state, ending how) {
    const connection c;
    const std::vector<std::string> batches = batches_of(state.range(0));
    double waited_ms = 0;
    std::int64_t bytes = 0;
    for (const std::string& b : batches) bytes += static_cast<std::int64_t>(b.size());
    const auto answer = [&] {
        for (const std::string& b : batches) {
            if (how == ending::PLAIN) {
                for (std::size_t done = 0; done < b.size();) {
                    const ssize_t w = ::write(c.server, b.data() + done, b.size() - done);
                    if (w <= 0) std::abort();
                    done += static_cast<std::size_t>(w);
                }
            } else {
                interface_os::write_socket(c.server, b);
            }
        }
        if (how == ending::ACKNOWLEDGED) {
            const auto waiting = clock_type::now();
            interface_os::wait_socket_acknowledged(c.server);
            waited_ms += std::chrono::duration<double, std::milli>(clock_type::now() - waiting).count();
        }
    };
    for (auto _ : state) {
        const auto begun = clock_type::now();
        answer();
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - begun).count());
    }
    state.counters["wait_ms"] = waited_ms / static_cast<double>(state.iterations());
    state.counters["wire_bytes"] = static_cast<double>(bytes);
    // The heap the sending holds: the batches are built before, so only
    // what the sends themselves take counts.
    state.counters["peak_bytes"] = static_cast<double>(
        bench_support::peak_heap_bytes([&] { interface_os::write_socket(c.server, batches.front()); }));
}

void answer_acknowledged(benchmark::State& state) {
    send_answer(state, ending::ACKNOWLEDGED);
}
void answer_handed(benchmark::State& state) {
    send_answer(state, ending::HANDED);
}
void plain_writes(benchmark::State& state) {
    send_answer(state, ending::PLAIN);
}

}  // namespace

// Each size's three cases one after the other.
BENCHMARK(answer_acknowledged)->Arg(20'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answer_handed)->Arg(20'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plain_writes)->Arg(20'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answer_acknowledged)->Arg(200'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answer_handed)->Arg(200'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plain_writes)->Arg(200'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answer_acknowledged)->Arg(2'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(answer_handed)->Arg(2'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plain_writes)->Arg(2'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    return bench_support::run(argc, argv,
                              {{"answer_acknowledged", "answer_handed"}, {"answer_acknowledged", "plain_writes"}},
                              {"answer_acknowledged", "answer_handed"});
}
