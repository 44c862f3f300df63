// Many idle editors on one front end: the load test of the listening
// process and of the connections' processes, as a user starts them
// (orvel_proxy on a demo installation, the shipped defaults but
// ZT_MAX_CONNECTIONS=10100), driven over loopback by a client of its own
// that holds thousands of editors at once (one socket each, no thread).
//
// idle_editors/<editors>/<mode>/<build>: the editors connect in waves of
// 1,000 at once (each wave from an address of its own, 127.0.0.10,
// 127.0.0.11, ...), each sends its login (bob's SC) as soon as its
// connection is made and its version once the SC is answered, and is in
// once OC comes back; then every editor stays idle.  Editors come and go:
// as each wave after the first begins, the ZT_LOAD_LEAVERS_PER_WAVE (20)
// oldest editors in leave, and the wave before it brought as many more, so
// that the front end reaps the ends of its oldest connections while it
// forks for new ones ("left" counts them).  Counters:
//   failed            editors not in: a connection refused or reset, the
//                     end of the stream or a KO before OC, or no OC within
//                     three minutes of its wave; "reset_after_connect" of
//                     them, those reset with no word once their connection
//                     was made; "closed_while_idle" the editors in whose
//                     connection ended during the idle measure
//   slowest_wave_s    the longest wave, from its first connect to its last
//                     answer
//   listen_overflows  the system's count of connections dropped for a full
//                     accept queue (TcpExtListenOverflows) during the waves
//   listener_cpu_ms_per_min, listener_wakeups_per_min
//                     the listening process's processor time (utime +
//                     stime of /proc/<pid>/stat) and its voluntary context
//                     switches (its wakeups), over ZT_LOAD_IDLE_S seconds
//                     (20) with every editor idle, per minute
//   connection_wakeups_per_min
//                     the same wakeups, the median of the connections'
//                     processes sampled
//   private_dirty_kB, _mean_kB, _p95_kB, _max_kB; private_kB
//                     a connection's process (in -multi its router):
//                     Private_Dirty of /proc/<pid>/smaps_rollup, the median,
//                     mean, 95th percentile and largest of them all (up to
//                     20,000), and the median of Private_Clean +
//                     Private_Dirty
//   private_dirty_vs_100
//                     private_dirty_kB over its figure at 100 editors in
//                     the same mode and build (the goal: at most 1.2)
//   listener_private_dirty_kB
// The sizes are 100, 1,000 and 10,000 (ZT_LOAD_EDITORS, a list separated
// by commas, chooses others), both modes; with ZT_BENCH_ORVEL_PROXY naming
// another build's orvel_proxy, each case runs on that build too, right
// after this one's ("other"), so that both see the same machine.
//
// At most ZT_LOAD_LOGINS_IN_FLIGHT (64) logins are under way at once
// across the editors: each costs the front end a password hash of 16 MB,
// and a thousand at once would take 16 GB.  The connections of a wave are
// all made at once all the same (the burst the accept queue takes), the
// editors beyond that number waiting, connected, to send their SC.
//
// The front end and this program need a descriptor per editor: the soft
// limit is raised to the hard one (at least editors + 100 are needed).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace {

using namespace proxy_test_support;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::int64_t setting(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoll(v) : fallback;
}

// ---- what the system says of a process --------------------------------------

// utime + stime of /proc/<pid>/stat, in milliseconds; -1 when it is gone.
double cpu_ms(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i < 14; ++i) in >> field;
    double utime = 0;
    double stime = 0;
    in >> utime >> stime;
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line "name: N" of a /proc file, N; -1 when there is none.
double proc_field(const std::string& path, const std::string& name) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1));
    return -1;
}
double wakeups(pid_t pid) {
    return proc_field("/proc/" + std::to_string(pid) + "/status", "voluntary_ctxt_switches");
}
double rollup_kb(pid_t pid, const std::string& name) {
    return proc_field("/proc/" + std::to_string(pid) + "/smaps_rollup", name);
}

// TcpExt ListenOverflows of /proc/net/netstat (a line of names, then one of
// values).
double listen_overflows() {
    std::ifstream f("/proc/net/netstat");
    std::string names;
    std::string values;
    while (std::getline(f, names) && std::getline(f, values)) {
        if (names.rfind("TcpExt:", 0) != 0) continue;
        std::istringstream n(names);
        std::istringstream v(values);
        std::string name;
        std::string value;
        while (n >> name && v >> value)
            if (name == "ListenOverflows") return std::stod(value);
    }
    return -1;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// ---- the editors --------------------------------------------------------------

enum class phase : std::uint8_t { CONNECTING, WAITING_TO_LOG_IN, SC_SENT, OC_SENT, IN, LEFT, FAILED };

struct editor {
    int fd = -1;
    phase at = phase::CONNECTING;
    bool was_connected = false;
    std::string received;  // bytes of frames not whole yet
};

std::string frame(const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + text;
}

// Whether a frame's text (one command, or a batch of them one a line) holds
// a command that begins with the prefix.
bool holds_command(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0 || text.find("\n" + prefix) != std::string::npos;
}

struct counts {
    int failed = 0;
    int reset_after_connect = 0;
    int left = 0;
};

// The editors of a run and the loop that serves them.
struct crowd {
    int port = 0;
    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<editor> editors;
    std::deque<std::size_t> to_log_in;
    std::int64_t in_flight = 0;
    std::int64_t max_in_flight = setting("ZT_LOAD_LOGINS_IN_FLIGHT", 64);
    counts c;
    const std::string sc = frame(login("bob", bob_password));
    const std::string oc = frame(version("3.0"));

    crowd() = default;
    crowd(const crowd&) = delete;
    crowd& operator=(const crowd&) = delete;
    ~crowd() {
        for (editor& e : editors)
            if (e.fd >= 0) ::close(e.fd);
        ::close(epoll);
    }

    void fail(std::size_t i) {
        editor& e = editors[i];
        if (e.at == phase::SC_SENT || e.at == phase::OC_SENT) --in_flight;
        if (e.at != phase::FAILED && e.at != phase::IN && e.at != phase::LEFT) {
            ++c.failed;
            if (e.was_connected && errno == ECONNRESET) ++c.reset_after_connect;
        }
        e.at = phase::FAILED;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, e.fd, nullptr);
        ::close(e.fd);
        e.fd = -1;
    }

    bool send_all(std::size_t i, const std::string& bytes) {
        // A few bytes into an empty send buffer: one send takes them.
        return ::send(editors[i].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    void start_logins() {
        while (in_flight < max_in_flight && !to_log_in.empty()) {
            const std::size_t i = to_log_in.front();
            to_log_in.pop_front();
            if (editors[i].at != phase::WAITING_TO_LOG_IN) continue;
            if (!send_all(i, sc)) {
                fail(i);
                continue;
            }
            editors[i].at = phase::SC_SENT;
            ++in_flight;
        }
    }

    // A new editor's connection begun from the address.
    void connect_from(const std::string& source) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        editors.push_back(
            editor{.fd = fd, .at = phase::CONNECTING, .was_connected = false, .received = {}});
        const std::size_t i = editors.size() - 1;
        if (fd < 0) {
            editors[i].at = phase::FAILED;
            ++c.failed;
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
        ev.data.u64 = i;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) ||
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            fail(i);
    }

    void on_event(std::size_t i, std::uint32_t events) {
        editor& e = editors[i];
        if (e.fd < 0) return;
        if (e.at == phase::CONNECTING) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0) {
                errno = error;
                fail(i);
                return;
            }
            if ((events & EPOLLOUT) == 0) return;
            e.was_connected = true;
            e.at = phase::WAITING_TO_LOG_IN;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.u64 = i;
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, e.fd, &ev);
            to_log_in.push_back(i);
            start_logins();
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t r = ::recv(e.fd, buffer, sizeof buffer, 0);
            if (r > 0) {
                e.received.append(buffer, static_cast<std::size_t>(r));
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (r == 0) errno = 0;
            fail(i);  // the end of the stream, or a reset
            start_logins();
            return;
        }
        while (e.received.size() >= 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(e.received.data());
            const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) |
                                  (std::size_t{b[2]} << 8) | std::size_t{b[3]};
            if (e.received.size() < 4 + n) break;
            const std::string text = e.received.substr(4, n);
            e.received.erase(0, 4 + n);
            if (e.at == phase::SC_SENT && holds_command(text, "SC(")) {
                if (!send_all(i, oc)) {
                    fail(i);
                    start_logins();
                    return;
                }
                e.at = phase::OC_SENT;
            } else if (e.at == phase::OC_SENT && holds_command(text, "OC(")) {
                e.at = phase::IN;
                --in_flight;
                start_logins();
            } else if (e.at != phase::IN && (holds_command(text, "KO(") || n == 0)) {
                errno = 0;
                fail(i);
                start_logins();
                return;
            }
        }
    }

    // Serves the editors until none of those from `first` on is still on its
    // way in, or until the limit; false at the limit.
    bool serve_until_settled(std::size_t first, clock_type::time_point limit) {
        std::array<epoll_event, 256> ready{};
        for (;;) {
            bool settled = true;
            for (std::size_t i = first; i < editors.size() && settled; ++i)
                settled = editors[i].at == phase::IN || editors[i].at == phase::LEFT ||
                          editors[i].at == phase::FAILED;
            if (settled) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - clock_type::now());
            if (left.count() <= 0) return false;
            const int n = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()),
                                       static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
            for (int k = 0; k < n; ++k) on_event(static_cast<std::size_t>(ready[static_cast<std::size_t>(k)].data.u64),
                                                 ready[static_cast<std::size_t>(k)].events);
        }
    }

    // The n oldest editors in leave (their connections closed).
    void oldest_leave(int n) {
        for (std::size_t i = 0; i < editors.size() && n > 0; ++i) {
            editor& e = editors[i];
            if (e.at != phase::IN) continue;
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, e.fd, nullptr);
            ::close(e.fd);
            e.fd = -1;
            e.at = phase::LEFT;
            ++c.left;
            --n;
        }
    }

    // The editors not in at the limit count as failed.
    void give_up_on_the_rest(std::size_t first) {
        for (std::size_t i = first; i < editors.size(); ++i)
            if (editors[i].at != phase::IN && editors[i].at != phase::LEFT && editors[i].at != phase::FAILED) {
                errno = ETIMEDOUT;
                fail(i);
            }
    }

    // Waits the whole span, reading what comes (the administrator's
    // message, say); answers how many editors that were in lost their
    // connection meanwhile.
    int stay_idle(std::chrono::milliseconds span) {
        const auto limit = clock_type::now() + span;
        const int before = c.failed;
        std::array<epoll_event, 256> ready{};
        int closed = 0;
        for (auto left = span; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - clock_type::now())) {
            const int n = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()),
                                       static_cast<int>(left.count()));
            for (int k = 0; k < n; ++k) {
                const auto i = static_cast<std::size_t>(ready[static_cast<std::size_t>(k)].data.u64);
                const bool was_in = editors[i].at == phase::IN;
                on_event(i, ready[static_cast<std::size_t>(k)].events);
                if (was_in && editors[i].fd < 0) ++closed;
            }
        }
        c.failed = before;  // counted apart
        return closed;
    }
};

// ---- the runs -------------------------------------------------------------------

// Private_Dirty at 100 editors, by mode and build: the yardstick of the
// larger sizes.
std::map<std::string, double> dirty_at_100;

void raise_descriptor_limit() {
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
}

void idle_editors(benchmark::State& state, int editors, bool multi, std::string program, std::string key) {
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    if (l.rlim_cur < static_cast<rlim_t>(editors) + 100) {
        state.SkipWithError("too few descriptors: raise the hard RLIMIT_NOFILE");
        return;
    }
    const int wave = 1000;
    const int leavers = static_cast<int>(setting("ZT_LOAD_LEAVERS_PER_WAVE", 20));
    const auto idle_span = std::chrono::seconds(setting("ZT_LOAD_IDLE_S", 20));
    for (auto _ : state) {
        demo_installation inst;
        proxy p(inst, {{"ZT_MAX_CONNECTIONS", "10100"}},
                {"-framwrk_on_fifo", multi ? "-multi" : "-mono", "-host_name", "localhost"}, program);
        if (!inst.ok() || p.port() <= 0) {
            state.SkipWithError("no front end");
            return;
        }
        crowd all;
        all.port = p.port();
        all.editors.reserve(static_cast<std::size_t>(editors));
        const double overflows_before = listen_overflows();
        double slowest = 0;
        const auto all_start = clock_type::now();
        for (int from = 0, w = 0; from < editors; from += wave, ++w) {
            const std::size_t first = all.editors.size();
            const std::string source = "127.0.0." + std::to_string(10 + w % 240);
            const auto start = clock_type::now();
            const bool last = from + wave >= editors;
            const int coming = std::min(editors, from + wave) - from + (last ? 0 : leavers);
            if (w > 0) all.oldest_leave(leavers);
            for (int i = 0; i < coming; ++i) all.connect_from(source);
            if (!all.serve_until_settled(first, start + std::chrono::minutes(3))) all.give_up_on_the_rest(first);
            slowest = std::max(slowest, seconds_since(start));
        }
        const double all_s = seconds_since(all_start);
        const double overflows = listen_overflows() - overflows_before;
        // The connections' processes, in the order of their ids (that of
        // their forks), sampled evenly.
        std::vector<int> connections = children_of(p.pid());
        std::sort(connections.begin(), connections.end());
        std::vector<int> sample;
        const std::size_t step = std::max<std::size_t>(1, connections.size() / 20000);
        for (std::size_t i = 0; i < connections.size(); i += step) sample.push_back(connections[i]);
        std::vector<int> watched;
        for (std::size_t i = 0; i < sample.size(); i += std::max<std::size_t>(1, sample.size() / 200))
            watched.push_back(sample[i]);
        // Idle: nothing is sent either way.
        const double cpu_before = cpu_ms(p.pid());
        const double wake_before = wakeups(p.pid());
        std::vector<double> child_wake_before;
        for (const int c : watched) child_wake_before.push_back(wakeups(c));
        const auto idle_start = clock_type::now();
        const int closed = all.stay_idle(idle_span);
        const double minutes = seconds_since(idle_start) / 60.0;
        const double cpu = cpu_ms(p.pid()) - cpu_before;
        const double wakes = wakeups(p.pid()) - wake_before;
        std::vector<double> child_wakes;
        for (std::size_t i = 0; i < watched.size(); ++i)
            child_wakes.push_back((wakeups(watched[i]) - child_wake_before[i]) / minutes);
        std::vector<double> dirty;
        double dirty_sum = 0;
        std::vector<double> priv;
        for (const int c : sample) {
            const double d = rollup_kb(c, "Private_Dirty");
            if (d < 0) continue;
            dirty.push_back(d);
            dirty_sum += d;
            priv.push_back(d + rollup_kb(c, "Private_Clean"));
        }
        state.SetIterationTime(all_s);
        state.counters["editors"] = editors;
        state.counters["failed"] = all.c.failed;
        state.counters["reset_after_connect"] = all.c.reset_after_connect;
        state.counters["closed_while_idle"] = closed;
        state.counters["left"] = all.c.left;
        state.counters["connections"] = static_cast<double>(connections.size());
        state.counters["slowest_wave_s"] = slowest;
        state.counters["listen_overflows"] = overflows;
        state.counters["listener_cpu_ms_per_min"] = cpu / minutes;
        state.counters["listener_wakeups_per_min"] = wakes / minutes;
        state.counters["connection_wakeups_per_min"] = quantile(child_wakes, 0.5);
        state.counters["private_dirty_kB"] = quantile(dirty, 0.5);
        state.counters["private_dirty_p95_kB"] = quantile(dirty, 0.95);
        state.counters["private_dirty_max_kB"] = quantile(dirty, 1.0);
        state.counters["private_dirty_mean_kB"] = dirty.empty() ? -1 : dirty_sum / static_cast<double>(dirty.size());
        state.counters["private_kB"] = quantile(priv, 0.5);
        state.counters["listener_private_dirty_kB"] = rollup_kb(p.pid(), "Private_Dirty");
        if (editors == 100) dirty_at_100[key] = quantile(dirty, 0.5);
        if (const auto at = dirty_at_100.find(key); at != dirty_at_100.end() && at->second > 0)
            state.counters["private_dirty_vs_100"] = quantile(dirty, 0.5) / at->second;
        // The editors gone, their processes end (bounded) before the
        // installation they write in is removed.
        for (editor& e : all.editors)
            if (e.fd >= 0) {
                ::close(e.fd);
                e.fd = -1;
            }
        const auto limit = clock_type::now() + std::chrono::minutes(2);
        while (!children_of(p.pid()).empty() && clock_type::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<int> sizes() {
    const char* given = std::getenv("ZT_LOAD_EDITORS");
    if (given == nullptr || *given == '\0') return {100, 1000, 10000};
    std::vector<int> out;
    std::stringstream in(given);
    for (std::string n; std::getline(in, n, ',');)
        if (std::atoi(n.c_str()) > 0) out.push_back(std::atoi(n.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    raise_descriptor_limit();
    const char* other = std::getenv("ZT_BENCH_ORVEL_PROXY");
    std::vector<std::pair<std::string, std::string>> builds{{"this", ZT_ORVEL_PROXY_PATH}};
    if (other != nullptr && *other != '\0') builds.emplace_back("other", other);
    for (const int n : sizes())
        for (const bool multi : {false, true})
            for (const auto& [name, program] : builds) {
                const std::string mode = multi ? "multi" : "mono";
                benchmark::RegisterBenchmark(
                    ("idle_editors/" + std::to_string(n) + "/" + mode + "/" + name).c_str(),
                    [=](benchmark::State& s) { idle_editors(s, n, multi, program, mode + "/" + name); })
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond)
                    ->Iterations(1);
            }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
