// Relaying frames from a session server to the editor through the
// router's transport (the both-sides wait, then send_dolv_message to the
// client side) while the editor itself stays silent, beside the plain loop a
// user would write over the same descriptors (poll on both, read the 4-byte
// length and the text with read(2), write the frame to the editor's socket
// with write(2)).  A forked peer writes frames of 16, 128 and 350
// characters on a named pipe as fast as the relay takes them, and a forked
// editor reads the socket as fast as it is written; each iteration relays
// 1,000 frames.  The summary gives the time ratio and the heap each side
// holds at most while relaying.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "environment/interface_environnement.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace {

namespace ie = interface_environnement;

constexpr int frames_per_iteration = 1000;

// The installation the router runs in, made once for the program and
// removed at its end.
struct router {
    bench_support::scratch_directory dir{"zt_env_bench"};
    std::string root = dir.path;
    int editor_peer = -1;  // the idle editor's end of the socketpair
    bool started = false;
};

router& the_router() {
    static router r;
    if (r.started) return r;
    const std::string tmp = r.root + "/TMP";
    ::mkdir(tmp.c_str(), 0700);
    const std::string info =
        "PC_LINUX\n" + r.root + "\n" + r.root + "\n" + r.root + "\n" + tmp + "\n" + r.root + "\n";
    const int fd = ::open((r.root + "/zt_basic_info").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, info.data(), info.size()) != static_cast<ssize_t>(info.size()))
        std::abort();
    ::close(fd);
    if (::chdir(r.root.c_str()) != 0) std::abort();
    interface_os::set_arguments({"environment_bench", "-framwrk_on_fifo", "-multi"});
    ie::init_environnement("Orvel_proxy", ie::classe_executable::UI_PROXY, false);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    const ie::canal_descriptor editor{fds[0], ie::comm_behaviour_type::SOCKET, {}};
    ie::set_client_input_c(editor);
    ie::set_client_output_c(editor);
    r.editor_peer = fds[1];
    // The editor: takes every frame relayed to it, says nothing; it ends
    // with this program, whatever way the program ends.
    const std::int32_t bench = zt_encapsulation::ZT_encapsulation_getpid();
    if (::fork() == 0) {
        if (zt_encapsulation::ZT_encapsulation_end_with_parent(bench) != 0) ::_exit(0);
        ::close(fds[0]);
        std::vector<char> sink(1 << 16);
        while (::read(fds[1], sink.data(), sink.size()) > 0) {
        }
        ::_exit(0);
    }
    r.started = true;
    return r;
}

// A session server on a fresh pair of pipes, writing frames of `size`
// characters until its pipe is closed.
struct peer {
    pid_t pid = -1;
    ie::canal_descriptor towards, back;
};

peer start_peer(std::int64_t size) {
    (void)the_router();
    peer p;
    ie::get_registration(p.towards, p.back, ie::comm_behaviour_type::COMM_NAMMED_PIPE);
    const std::string towards = services_fichiers::get_path(p.towards.name);
    const std::string back = services_fichiers::get_path(p.back.name);
    const std::int32_t bench = zt_encapsulation::ZT_encapsulation_getpid();
    p.pid = ::fork();
    if (p.pid == 0) {
        if (zt_encapsulation::ZT_encapsulation_end_with_parent(bench) != 0) ::_exit(0);
        ::signal(SIGPIPE, SIG_IGN);
        const int in = ::open(towards.c_str(), O_RDONLY);
        const int out = ::open(back.c_str(), O_WRONLY);
        std::string frame = interface_os::conv_ent_32_ch(static_cast<std::int32_t>(size));
        frame.append(static_cast<std::size_t>(size), 'x');
        // Frames in batches of 16 per write, as fast as the reader takes them.
        std::string batch;
        for (int i = 0; i < 16; ++i) batch += frame;
        while (::write(out, batch.data(), batch.size()) > 0) {
        }
        ::close(in);
        ::_exit(0);
    }
    ie::set_server_output_c(p.towards);
    ie::set_server_input_c(p.back);
    return p;
}

void stop_peer(peer& p) {
    ie::reset_canal_server_side();
    ie::release_registration(p.towards);
    ie::release_registration(p.back);
    int status = 0;
    ::waitpid(p.pid, &status, 0);
}

void relay_through_the_wait(std::string& buffer) {
    for (int i = 0; i < frames_per_iteration; ++i) {
        ie::communication_side side = ie::communication_side::CLIENT;
        std::int32_t length = 0;
        ie::get_dolv_message_from_both_side(side, buffer, length);
        ie::send_dolv_message(ie::communication_side::CLIENT,
                              std::string_view(buffer.data(), static_cast<std::size_t>(length)));
    }
}

// What a user would write: one poll on the two descriptors, the editor
// first, then the length and the text read with read(2).
bool read_exactly(int fd, char* b, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, b, n);
        if (r <= 0) return false;
        b += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void relay_with_a_poll_loop(int editor, int server, std::string& buffer) {
    for (int i = 0; i < frames_per_iteration;) {
        pollfd p[2] = {{editor, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0) std::abort();
        const int fd = p[0].revents != 0 ? editor : server;
        unsigned char head[4];
        if (!read_exactly(fd, reinterpret_cast<char*>(head), 4)) std::abort();
        const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
        if (n + 4 > buffer.size() || !read_exactly(fd, buffer.data() + 4, n)) std::abort();
        if (fd != server) continue;
        // The frame to the editor in one write: the length, then the text.
        std::memcpy(buffer.data(), head, 4);
        if (::write(editor, buffer.data(), n + 4) != static_cast<ssize_t>(n + 4)) std::abort();
        ++i;
    }
}

void relay_through_the_transport(benchmark::State& state) {
    peer p = start_peer(state.range(0));
    std::string buffer(350, '\0');
    for (auto _ : state) relay_through_the_wait(buffer);
    state.counters["peak_bytes"] = static_cast<double>(
        bench_support::peak_heap_bytes([&] { relay_through_the_wait(buffer); }));
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    stop_peer(p);
}

void plain_poll_read_write_loop(benchmark::State& state) {
    peer p = start_peer(state.range(0));
    // The descriptors the router's channels hold: the editor's socket and
    // the read end of the pipe back, opened by set_server_input_c.
    const int editor = ie::get_client_input_c().low_level_desc;
    const std::string back = services_fichiers::get_path(p.back.name);
    std::string buffer(354, '\0');
    // The pipe end is the unit's; the loop reads it through its own
    // descriptor, opened on the same pipe (a second reader of one writer).
    const int fd = ::open(back.c_str(), O_RDONLY);
    for (auto _ : state) relay_with_a_poll_loop(editor, fd, buffer);
    state.counters["peak_bytes"] = static_cast<double>(
        bench_support::peak_heap_bytes([&] { relay_with_a_poll_loop(editor, fd, buffer); }));
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(frames_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ::close(fd);
    stop_peer(p);
}

}  // namespace

BENCHMARK(relay_through_the_transport)->Arg(16)->Arg(128)->Arg(350)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_poll_read_write_loop)->Arg(16)->Arg(128)->Arg(350)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // The environment's registries erase the menu caches, as in the programs.
    utilitaires_session_manager::install_hooks();
    return bench_support::run(argc, argv, {{"relay_through_the_transport", "plain_poll_read_write_loop"}});
}
