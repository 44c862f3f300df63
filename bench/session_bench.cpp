// The session engine's two loads: relaying a tool's messages to the editor,
// and fetching a large model from the editor into the session's files.
//
// relay_tool_messages: N ordinary tool messages ("RT(...)", 20 characters)
// handled by traite_message_serveur, each sent to the editor's socket (a
// forked peer drains it), beside plain_frame_writes, the same frames
// written with write(2) one by one.  The time per message is what 1,000
// messages cost a run, apart from the pipe's both-sides wait, which
// environment_bench measures.
//
// fetch_model: manage_model_version fetching a model of N objects (a CN and
// a PO each) from a forked editor that answers DF(-2,1,3) with the model's
// frames, then writing ".model" and ".aestetic"; beside read_and_write_model,
// which reads the same frames and writes each to its file with stdio.  The
// peak is the heap held while a model is fetched (its program in memory),
// compared with the model's wire bytes.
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
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/utilitaires_session_manager.hpp"
#include "session/utilitaires_session_manager_answer.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"

namespace {

namespace ie = interface_environnement;
namespace usm = utilitaires_session_manager;

std::string frame_of(const std::string& text) {
    return interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
}

bool read_exactly(int fd, char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// The process started as a front end whose editor is one end of a
// socketpair; the other end is the peer's.
struct engine {
    std::string root;
    int editor_peer = -1;
    pid_t peer = -1;
};

void write_text(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
    ::close(fd);
}

engine& the_engine() {
    static engine e;
    if (!e.root.empty()) return e;
    char d[] = "/tmp/zt_session_bench_XXXXXX";
    e.root = ::mkdtemp(d);
    for (const char* sub : {"ADMIN", "WS", "PROGRAMS", "TMP", "TOOLS", "HOME"})
        ::mkdir((e.root + "/" + sub).c_str(), 0700);
    write_text(e.root + "/zt_basic_info", "PC_LINUX\n" + e.root + "/ADMIN\n" + e.root + "/WS\n" +
                                              e.root + "/PROGRAMS\n" + e.root + "/TMP\n" + e.root +
                                              "/TOOLS\n");
    write_text(e.root + "/ADMIN/frmwrk_msg.ENGLISH", "32\tfetching\n");
    if (::chdir(e.root.c_str()) != 0) std::abort();
    interface_os::set_arguments({"session_bench", "-framwrk_on_fifo", "-mono"});
    ie::init_environnement("Orvel_proxy", ie::classe_executable::UI_PROXY, false);
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(e.root + "/ADMIN/frmwrk_msg.ENGLISH");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    const ie::canal_descriptor editor{fds[0], ie::comm_behaviour_type::SOCKET, {}};
    ie::set_client_input_c(editor);
    ie::set_client_output_c(editor);
    e.editor_peer = fds[1];
    gestion_utilisateurs::users u;
    u.user_id = zt_strings::to_vstring("bench");
    u.user_home_dir = zt_strings::to_vstring(e.root + "/HOME");
    contexte_global::set_connected_user(u);
    formalism_management::formalism f;
    formalism_management::create_formalism(f, false);
    formalism_management::put_formalism_id(f, "OBU-Net");
    contexte_global::set_session_formalism(f);
    contexte_global::set_session_name("S1");
    contexte_global::set_model_date("D1");
    contexte_global::enable_answer_mode("Services", "Run");
    usm::init_session_manager(true);
    return e;
}

// The editor in a forked process: drains what it receives; when model is
// not empty, answers every DF with it.
void start_peer(engine& e, const std::string& model) {
    std::fflush(stdout);
    e.peer = ::fork();
    if (e.peer != 0) return;
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<char> text;
    for (;;) {
        unsigned char head[4];
        if (!read_exactly(e.editor_peer, reinterpret_cast<char*>(head), 4)) ::_exit(0);
        const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
        text.resize(n);
        if (n > 0 && !read_exactly(e.editor_peer, text.data(), n)) ::_exit(0);
        if (!model.empty() && n >= 3 && text[0] == 'D' && text[1] == 'F') {
            std::size_t done = 0;
            while (done < model.size()) {
                const ssize_t w = ::write(e.editor_peer, model.data() + done, model.size() - done);
                if (w <= 0) ::_exit(0);
                done += static_cast<std::size_t>(w);
            }
        }
    }
}

void stop_peer(engine& e) {
    // A frame of "FC" makes nothing stop; closing our copy does not either
    // (the engine keeps its end): the peer is ended.
    ::kill(e.peer, SIGKILL);
    ::waitpid(e.peer, nullptr, 0);
    e.peer = -1;
}

const std::string tool_message = "RT(14:result of one)";

// The timed loop, the peak and the time per message of a relay of
// state.range(0) messages.
template <class F>
void measure_relay(benchmark::State& state, F&& relay) {
    const auto n = static_cast<double>(state.range(0));
    for (auto _ : state) relay();
    state.counters["peak_bytes"] = static_cast<double>(bench_support::peak_heap_bytes(relay));
    state.counters["wire_bytes"] = n * static_cast<double>(tool_message.size());
    state.counters["per_message"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void relay_tool_messages(benchmark::State& state) {
    engine& e = the_engine();
    start_peer(e, {});
    const auto n = state.range(0);
    gest_arbre_question::question_tree tree = gest_arbre_question::arbre_q_vide;
    const zt_strings::vstring name;
    auto relay = [&] {
        for (std::int64_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(usm::traite_message_serveur(tool_message, true, tree, name));
    };
    measure_relay(state, relay);
    stop_peer(e);
}

void plain_frame_writes(benchmark::State& state) {
    engine& e = the_engine();
    start_peer(e, {});
    const auto n = state.range(0);
    const int fd = ie::get_client_output_c().low_level_desc;
    auto relay = [&] {
        for (std::int64_t i = 0; i < n; ++i) {
            const std::string f = frame_of(tool_message);
            if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) std::abort();
        }
    };
    measure_relay(state, relay);
    stop_peer(e);
}

// The model's frames: DB, N pairs CN / PO, FB.
std::string model_frames(std::int64_t n, std::size_t& wire) {
    std::string out = frame_of("DB()");
    wire = 4;
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::string id = std::to_string(i);
        const std::string cn = "CN(5:place," + id + ")";
        const std::string po = "PO(" + id + ",10,20)";
        out += frame_of(cn) + frame_of(po);
        wire += cn.size() + po.size();
    }
    out += frame_of("FB()");
    return out;
}

void fetch_model(benchmark::State& state) {
    engine& e = the_engine();
    std::size_t wire = 0;
    start_peer(e, model_frames(state.range(0), wire));
    const std::string date = e.root + "/HOME/OBU-Net/S1/ZT_MNGR/.model.date";
    auto fetch = [&] {
        ::unlink(date.c_str());
        usm::manage_model_version();
    };
    for (auto _ : state) fetch();
    state.counters["peak_bytes"] = static_cast<double>(bench_support::peak_heap_bytes(fetch));
    state.counters["wire_bytes"] = static_cast<double>(wire);
    stop_peer(e);
}

// The same frames read and written to the two files with stdio, as a user
// would without a command model.
void read_and_write_model(benchmark::State& state) {
    engine& e = the_engine();
    std::size_t wire = 0;
    start_peer(e, model_frames(state.range(0), wire));
    const int fd = ie::get_client_input_c().low_level_desc;
    const std::string request = frame_of("DF(-2,1,3)");
    const std::string dir = e.root + "/HOME/OBU-Net/S1/ZT_MNGR/";
    auto fetch = [&] {
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            std::abort();
        std::FILE* m = std::fopen((dir + "plain.model").c_str(), "w");
        std::FILE* a = std::fopen((dir + "plain.aestetic").c_str(), "w");
        std::string text;
        for (;;) {
            unsigned char head[4];
            if (!read_exactly(fd, reinterpret_cast<char*>(head), 4)) std::abort();
            const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                    (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
            text.resize(n);
            if (!read_exactly(fd, text.data(), n)) std::abort();
            std::fputs(text.c_str(), text[0] == 'P' ? a : m);
            std::fputc('\n', text[0] == 'P' ? a : m);
            if (text == "FB()") break;
        }
        std::fclose(m);
        std::fclose(a);
    };
    for (auto _ : state) fetch();
    state.counters["peak_bytes"] = static_cast<double>(bench_support::peak_heap_bytes(fetch));
    state.counters["wire_bytes"] = static_cast<double>(wire);
    stop_peer(e);
}

}  // namespace

BENCHMARK(relay_tool_messages)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_frame_writes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(fetch_model)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(read_and_write_model)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"relay_tool_messages", "plain_frame_writes"},
                               {"fetch_model", "read_and_write_model"}});
}
