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
//
// dravis_turn: one whole answer turn with dravis as the service, in a
// session engine started per run (this program started again, as the
// front end, its editor a TCP connection on 127.0.0.1 whose other end is
// this process acting as the editor): the question (DT, PQ, FT) sent, the engine runs dravis through
// the launcher on its standard output, relays its sets and closes the
// answer; the time is the editor's wall time from the question to FR (the
// editor reads the connection through a 64 KiB buffer, as an editor does
// and as dravis_spawned reads the tool's output).  The
// pauses are set to 0 (the launch's, the shell's) and the tool-run waits
// to 1 ms.  Beside it, dravis_spawned: the same dravis command started
// directly with posix_spawn in the same model directory, its output read
// from a pipe, as a user would run the tool by hand.  Nets of 3, 300 and
// 3,000 places.  The peaks are resident sets from wait4: the engine's
// (session_rss) and its tools' (tool_rss, the largest of its children)
// for the turn, their sum as peak_bytes; dravis's own for the spawn.  A
// child's peak counts what this process held when it started it
// (bench_rss), on both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
#include "system/zt_encapsulation.hpp"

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
// socketpair; the other end is the peer's.  Each case has a connection of
// its own (open_connection), so that nothing a case left unread, nor a
// frame cut in two by a peer's end, reaches the next.
struct engine {
    bench_support::scratch_directory dir{"zt_session_bench"};
    std::string root = dir.path;
    int engine_end = -1;
    int editor_peer = -1;
    pid_t peer = -1;
};

void write_text(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
    ::close(fd);
}

// The user "bench" (home under root) in session S1 of OBU-Net at model date
// D1, in answer mode on Services / Run when asked.
void open_bench_session(const std::string& root, bool answer_mode) {
    gestion_utilisateurs::users u;
    u.user_id = zt_strings::to_vstring("bench");
    u.user_home_dir = zt_strings::to_vstring(root + "/HOME");
    contexte_global::set_connected_user(u);
    formalism_management::formalism f;
    formalism_management::create_formalism(f, false);
    formalism_management::put_formalism_id(f, "OBU-Net");
    contexte_global::set_session_formalism(f);
    contexte_global::set_session_name("S1");
    contexte_global::set_model_date("D1");
    if (answer_mode) contexte_global::enable_answer_mode("Services", "Run");
    usm::init_session_manager(true);
}

// A new connection to the editor in place of the last one, which is
// closed.
void open_connection(engine& e) {
    if (e.engine_end >= 0) ::close(e.engine_end);
    if (e.editor_peer >= 0) ::close(e.editor_peer);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const ie::canal_descriptor editor{fds[0], ie::comm_behaviour_type::SOCKET, {}};
    ie::set_client_input_c(editor);
    ie::set_client_output_c(editor);
    e.engine_end = fds[0];
    e.editor_peer = fds[1];
}

engine& the_engine() {
    static engine e;
    static bool started = false;
    if (started) return e;
    started = true;
    for (const char* sub : {"ADMIN", "WS", "PROGRAMS", "TMP", "TOOLS", "HOME", "PLAIN"})
        ::mkdir((e.root + "/" + sub).c_str(), 0700);
    write_text(e.root + "/zt_basic_info", "PC_LINUX\n" + e.root + "/ADMIN\n" + e.root + "/WS\n" +
                                              e.root + "/PROGRAMS\n" + e.root + "/TMP\n" + e.root +
                                              "/TOOLS\n");
    write_text(e.root + "/ADMIN/frmwrk_msg.ENGLISH", "32\tfetching\n");
    if (::chdir(e.root.c_str()) != 0) std::abort();
    interface_os::set_arguments({"session_bench", "-framwrk_on_fifo", "-mono"});
    ie::init_environnement("Orvel_proxy", ie::classe_executable::UI_PROXY, false);
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(e.root + "/ADMIN/frmwrk_msg.ENGLISH");
    open_connection(e);
    open_bench_session(e.root, true);
    return e;
}

// The editor in a forked process, on a new connection: drains what it
// receives; when model is not empty, answers every DF with it.  It ends at
// the end of its connection, and with this program whatever way the
// program ends.
void start_peer(engine& e, const std::string& model) {
    open_connection(e);
    std::fflush(stdout);
    const std::int32_t bench = zt_encapsulation::ZT_encapsulation_getpid();
    e.peer = ::fork();
    if (e.peer != 0) {
        ::close(e.editor_peer);
        e.editor_peer = -1;
        return;
    }
    if (zt_encapsulation::ZT_encapsulation_end_with_parent(bench) != 0) ::_exit(0);
    ::close(e.engine_end);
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

// Closes the connection: the peer reads its end and goes (killed when it
// has not within 10 s).
void stop_peer(engine& e) {
    ::close(e.engine_end);
    e.engine_end = -1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(e.peer, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(e.peer, SIGKILL);
            ::waitpid(e.peer, nullptr, 0);
            break;
        }
        ::usleep(1000);
    }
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
    const std::string dir = e.root + "/PLAIN/";
    auto fetch = [&] {
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            std::abort();
        std::FILE* m = std::fopen((dir + "plain.model").c_str(), "w");
        std::FILE* a = std::fopen((dir + "plain.aestetic").c_str(), "w");
        if (m == nullptr || a == nullptr) std::abort();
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

// ---- one dravis answer turn -----------------------------------------------------------

const std::string dravis = ZT_DRAVIS_PATH;

// The message catalogue: every number the turn may send, as "[N $$...]".
std::string catalogue() {
    std::string text;
    for (int n = 1; n <= 370; ++n) {
        int args = 0;
        if (n == 29 || n == 33 || n == 41 || n == 367) args = 1;
        if (n == 66) args = 2;
        if (n == 23 || n == 24) args = 4;
        if (n == 63) args = 6;
        text += std::to_string(n) + "\t[" + std::to_string(n);
        for (int a = 0; a < args; ++a) text += " $$";
        text += "]\n";
    }
    return text;
}

// An installation whose session S1 of OBU-Net holds a net of `places`
// places (some unnamed) and their bounds.
struct turn_installation {
    bench_support::scratch_directory dir{"zt_turn_bench"};
    std::string session;
    explicit turn_installation(int places) {
        const std::string& r = dir.path;
        for (const char* sub : {"ADMIN", "WS", "PROGRAMS", "PROGRAMS/PC_LINUX", "TMP", "TOOLS", "HOME",
                                "HOME/OBU-Net", "HOME/OBU-Net/S1", "HOME/OBU-Net/S1/ZT_MNGR"})
            ::mkdir((r + "/" + sub).c_str(), 0700);
        if (::symlink(ZT_BREVON_PATH, (r + "/PROGRAMS/PC_LINUX/brevon").c_str()) != 0) std::abort();
        const std::string info = "PC_LINUX\n" + r + "/ADMIN\n" + r + "/WS\n" + r + "/PROGRAMS\n" + r +
                                 "/TMP\n" + r + "/TOOLS\n";
        write_text(r + "/zt_basic_info", info);
        write_text(r + "/ADMIN/frmwrk_msg.ENGLISH", catalogue());
        session = r + "/HOME/OBU-Net/S1";
        write_text(session + "/zt_basic_info", info);
        const bench_support::net_files net = bench_support::obu_net(places);
        write_text(session + "/ZT_MNGR/.rdp_matrix", net.matrix);
        write_text(session + "/ZT_MNGR/.bounds", net.bounds);
        write_text(session + "/ZT_MNGR/.formalism", "OBU-Net\n");
    }
};

turn_installation& installation_of(int places) {
    static std::map<int, std::unique_ptr<turn_installation>> made;
    std::unique_ptr<turn_installation>& i = made[places];
    if (!i) i = std::make_unique<turn_installation>(places);
    return *i;
}

const char* const dravis_parameters = "ZT_MNGR/.bounds ZT_MNGR/.rdp_matrix /dev/stdout ZT_MNGR/.tmp";

// The session's menu "Services" with the service "Run": dravis on its
// standard output.
usm::session_menus dravis_menus() {
    namespace gaq = gest_arbre_question;
    usm::session_menus m;
    m.services_tree = gaq::create_qtree(gaq::create_node(gaq::node_type::ROOT, "Services"));
    gaq::qtree_node run = gaq::create_node(gaq::node_type::MENU_ITEM, "Run");
    gaq::initially_activate_question(run);
    gaq::set_int_name_node(run, "RUN");
    gaq::set_executable_node(run, dravis);
    gaq::set_comm_mode_node(run, ie::comm_behaviour_type::COMM_STD_OUT);
    gaq::set_protocol_safety(run, false);
    gaq::set_parameter_node(run, dravis_parameters);
    gaq::add_fils(m.services_tree, run);
    gaq::add_service_tag(m.services_tree, zt_strings::to_vstring("RUN"));
    gaq::produce_service_table(m.services_tree, m.services_table);
    m.services_name = zt_strings::to_vstring("Services");
    return m;
}

// A connected pair of TCP sockets on 127.0.0.1: the editor's end first.
std::pair<int, int> loopback_pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    const int editor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (editor < 0 || ::connect(editor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    const int engine = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (engine < 0) std::abort();
    ::close(listener);
    const int one = 1;
    ::setsockopt(editor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(engine, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {editor, engine};
}

// The session engine in a forked child: it answers questions until the
// editor goes, then writes on `report` what its children (the launch's
// shell, brevon, dravis, du) used: their processor time (us) and their
// largest resident set (KiB).
std::int64_t microseconds(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// The engine's own program: this one started again with these words, so
// that the engine runs in a fresh process whatever the other cases set up
// in this one before (a process starts the environment once).
const char* const turn_engine_word = "--turn-engine";

int turn_engine_main(const std::string& root, int engine_fd, int report) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(root.c_str()) != 0) return 3;
    try {
        interface_os::set_arguments({"session_bench", "-framwrk_on_fifo", "-mono"});
        ie::init_environnement("Orvel_proxy", ie::classe_executable::UI_PROXY, false);
        const ie::canal_descriptor editor{engine_fd, ie::comm_behaviour_type::SOCKET, {}};
        ie::set_client_input_c(editor);
        ie::set_client_output_c(editor);
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(root + "/ADMIN/frmwrk_msg.ENGLISH");
        interface_os::set_pauses_for_tests(0, 0);
        interface_os::set_shell_pause_for_tests(0);
        usm::set_tool_run_settings({1, 1, 3});
        open_bench_session(root, false);
        usm::session_menus menus = dravis_menus();
        for (;;) {
            if (usm::answer_one_question(menus) == usm::turn_end::SESSION_ENDED) break;
        }
    } catch (...) {
        // The editor gone in the middle of a read ends the engine too.
    }
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const std::string used = std::to_string(microseconds(children)) + " " + std::to_string(children.ru_maxrss);
    if (::write(report, used.data(), used.size()) < 0) return 4;
    return 0;
}

// Starts the engine's program on the engine's end of the connection; it
// ends with this program, whatever way the program ends.
pid_t start_turn_engine(const std::string& root, int engine_fd, int report) {
    std::fflush(stdout);
    std::fflush(stderr);
    const std::int32_t bench = zt_encapsulation::ZT_encapsulation_getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (zt_encapsulation::ZT_encapsulation_end_with_parent(bench) != 0) ::_exit(5);
    // Copies without close-on-exec; the editor's end and the rest close.
    std::string fd = std::to_string(::dup(engine_fd));
    std::string out = std::to_string(::dup(report));
    std::string name = "session_bench";
    std::string word = turn_engine_word;
    std::string dir = root;
    char* argv[] = {name.data(), word.data(), dir.data(), fd.data(), out.data(), nullptr};
    ::execv("/proc/self/exe", argv);
    ::_exit(6);
}

// The editor's side of the connection, read through a buffer as an editor
// does (and as dravis_spawned reads the tool's output): a read takes all
// that has arrived, and frames are cut from it.
struct editor_reader {
    int fd;
    std::vector<char> bytes = std::vector<char>(1 << 16);
    std::size_t begin = 0;
    std::size_t end = 0;

    // At least n bytes buffered; false at the end of the stream.
    bool want(std::size_t n) {
        if (end - begin >= n) return true;
        if (begin > 0) {
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin());
            end -= begin;
            begin = 0;
        }
        if (bytes.size() < n) bytes.resize(n);
        while (end < n) {
            const ssize_t r = ::read(fd, bytes.data() + end, bytes.size() - end);
            if (r <= 0) return false;
            end += static_cast<std::size_t>(r);
        }
        return true;
    }

    // One frame's text; false at the end of the stream.
    bool frame(std::string& text) {
        if (!want(4)) return false;
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data() + begin);
        const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                                (std::uint32_t{head[2]} << 8) | std::uint32_t{head[3]};
        if (!want(4 + std::size_t{n})) return false;
        text.assign(bytes.data() + begin + 4, n);
        begin += 4 + std::size_t{n};
        return true;
    }
};

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// This process's own largest resident set, bytes: a child started from it
// counts it in its peak until its exec.
double own_peak() {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    return static_cast<double>(self.ru_maxrss) * 1024;
}

double since(std::chrono::steady_clock::time_point begun) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

void dravis_turn(benchmark::State& state) {
    const turn_installation& inst = installation_of(static_cast<int>(state.range(0)));
    const auto [editor, engine_fd] = loopback_pair();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = start_turn_engine(inst.dir.path, engine_fd, report[1]);
    ::close(engine_fd);
    ::close(report[1]);
    const std::string question = frame_of("DT()") + frame_of("PQ(8:Services,3:Run,0)") + frame_of("FT()");
    const std::string model = frame_of("DB()") + frame_of("CN(5:place,1)") + frame_of("FB()");
    double frames = 0;
    std::string text;
    const std::string tmp = inst.session + "/ZT_MNGR/.tmp";
    editor_reader reader{editor};
    for (auto _ : state) {
        // dravis appends to its temporary results: each turn starts from
        // none.
        ::unlink(tmp.c_str());
        const auto begun = std::chrono::steady_clock::now();
        bool closed = false;
        bool relayed = false;
        if (write_all(editor, question)) {
            while (reader.frame(text)) {
                ++frames;
                relayed = relayed || text.find("RT(") != std::string::npos;
                if (text.rfind("DF(", 0) == 0 && !write_all(editor, model)) break;
                if (text.rfind("FR(", 0) == 0) {
                    closed = true;
                    break;
                }
            }
        }
        state.SetIterationTime(since(begun));
        if (!closed || text != "FR(1)" || !relayed) {
            state.SkipWithError(("the turn did not end with FR(1): " + text).c_str());
            break;
        }
    }
    ::close(editor);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    char used[64] = {};
    const ssize_t n = ::read(report[0], used, sizeof used - 1);
    ::close(report[0]);
    char* rest = used;
    const double tools_us = n > 0 ? std::strtod(used, &rest) : 0;
    const double tool = n > 0 ? std::strtod(rest, nullptr) * 1024 : 0;
    const double session = static_cast<double>(usage.ru_maxrss) * 1024;
    state.counters["peak_bytes"] = session + tool;
    state.counters["session_rss"] = session;
    state.counters["tool_rss"] = tool;
    // Processor time per turn, in ms: the engine's, and its children's.
    const auto turns = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["engine_cpu_ms"] = static_cast<double>(microseconds(usage)) / 1000 / turns;
    state.counters["children_cpu_ms"] = tools_us / 1000 / turns;
    state.counters["frames"] = frames / turns;
    state.counters["bench_rss"] = own_peak();
}

void dravis_spawned(benchmark::State& state) {
    const turn_installation& inst = installation_of(static_cast<int>(state.range(0)));
    std::vector<std::string> words{dravis,  "-framwrk_on_fifo", "-std_out", "-u_name", "bench", "-language",
                                   "ENGLISH", "-end_env_p", "ZT_MNGR/.bounds", "ZT_MNGR/.rdp_matrix",
                                   "/dev/stdout", "ZT_MNGR/.tmp"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string tmp = inst.session + "/ZT_MNGR/.tmp";
    std::vector<char> buffer(1 << 16);
    double peak = 0;
    double bytes = 0;
    for (auto _ : state) {
        ::unlink(tmp.c_str());
        const auto begun = std::chrono::steady_clock::now();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, inst.session.c_str());
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, dravis.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (failed != 0) {
            ::close(out[0]);
            state.SkipWithError("posix_spawn failed");
            break;
        }
        bytes = 0;
        for (ssize_t r; (r = ::read(out[0], buffer.data(), buffer.size())) > 0;) bytes += static_cast<double>(r);
        ::close(out[0]);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        state.SetIterationTime(since(begun));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes == 0) {
            state.SkipWithError("dravis failed");
            break;
        }
        peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024);
    }
    state.counters["peak_bytes"] = peak;
    state.counters["output_bytes"] = bytes;
    state.counters["bench_rss"] = own_peak();
}

}  // namespace

// The turns' engine is this program started again (turn_engine_main), so
// that it runs in a fresh process whatever the other cases set up in this
// one before; the resident sets of the children started from this process
// count what it held at their start.
BENCHMARK(dravis_turn)->Arg(3)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(dravis_spawned)->Arg(3)->Arg(300)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(relay_tool_messages)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_frame_writes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(fetch_model)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(read_and_write_model)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    // The engine's turns run here as in tarnhold, the libraries started alike.
    utilitaires_session_manager::install_hooks();
    if (argc == 5 && std::string(argv[1]) == turn_engine_word)
        return turn_engine_main(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    return bench_support::run(argc, argv,
                              {{"relay_tool_messages", "plain_frame_writes"},
                               {"fetch_model", "read_and_write_model"},
                               {"dravis_turn", "dravis_spawned"}},
                              {"dravis_turn", "dravis_spawned"});
}
