// The front end as a user starts it, for the tests: a demo installation
// written by the generator into a directory of its own, orvel_proxy
// started in it on a free port ("listening on port N" read from its
// standard output), and scripted editors connected to it over loopback.
// Every wait is bounded; the proxy is stopped by its own process id.
//
// In the sanitizer build the front end and every process it starts (its
// children, the session servers, the tools), whose statuses no test sees,
// write what AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
// find into report files of their own beside the installation; stopping
// the front end waits for them to end and fails the test on any report.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "programs/zt_demo_installation/demo_catalogue.hpp"
#include "registries/tests/password_test_support.hpp"
#include "session/tests/scripted_editor.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace proxy_test_support {

using os_test_support::read_file;

inline constexpr const char* admin_password = "demo-Secret-42";
inline constexpr const char* bob_password = "bob-Secret-7";

// The assignments of one section ("[Service]") of a systemd unit file, in
// order (a key given again keeps each value, as Environment= does);
// comments and blank lines left out.
inline std::vector<std::pair<std::string, std::string>> unit_keys(const std::string& text,
                                                                  const std::string& section) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            current = line;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (current == section && eq != std::string::npos)
            keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return keys;
}

inline void write_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = ::write(fd, text.data(), text.size());
    ::close(fd);
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether a transcript holds the command, whole.
inline bool has(const std::vector<std::string>& all, const std::string& command) {
    return std::find(all.begin(), all.end(), command) != all.end();
}

// A loopback port free a moment ago (the system's choice for a socket
// bound to port 0, closed again), for a program told to listen on a port
// of its own; 0 when none could be had.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

// In a child about to start a program: the account uid from now on, its
// group the same number, without supplementary groups (nothing changes for
// a negative uid); false when that cannot be.
inline bool run_as(int uid) {
    return uid < 0 || (::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 &&
                       ::setuid(static_cast<uid_t>(uid)) == 0);
}

// Runs the program with the words and the extra environment, in dir, its
// standard output and error into out_file (its standard error into
// err_file when one is named); answers its exit status (-1 when it had to
// be killed after the timeout).  With a uid (the test running as root),
// the program runs as that account, its group the same number, without
// supplementary groups: the files are opened before.
inline int run_program(const std::string& dir, const std::vector<std::string>& words,
                       const std::map<std::string, std::string>& env, const std::string& out_file,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30),
                       const std::string& err_file = {}, int uid = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(err_file.empty() ? fd : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        if (!run_as(uid)) ::_exit(125);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int status = os_test_support::wait_child(pid, timeout);
    if (status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Starts the program words[0] with the words in dir, with the extra
// environment, its standard output on a pipe whose reading end goes into
// out, its standard error appended to err_file; answers its process id.
// The program ends with the process that started it, whatever way that
// one ends (a test or a benchmark that crashes leaves no front end behind).
// With a uid (the test running as root), the program runs as that account,
// as run_program runs it.
inline pid_t start_program(const std::string& dir, std::vector<std::string> words,
                           const std::map<std::string, std::string>& env, const std::string& err_file,
                           int& out, int uid = -1) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const std::int32_t starter = zt_encapsulation::ZT_encapsulation_getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (zt_encapsulation::ZT_encapsulation_end_with_parent(starter) == -ESRCH) ::_exit(125);
        ::close(p[0]);
        ::dup2(p[1], 1);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(err, 2);
        if (!run_as(uid)) ::_exit(125);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(p[1]);
    out = p[0];
    return pid;
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizer_build = true;
#else
inline constexpr bool sanitizer_build = false;
#endif

// The sanitizers' settings of the test script, leak detection on, with
// each process's report in "<prefix>.<pid>" rather than on its standard
// error.  AddressSanitizer's options the environment holds already come
// after them, over them.
inline void add_sanitizer_settings(std::map<std::string, std::string>& env, const std::string& prefix) {
    if (!sanitizer_build) return;
    const std::string own = env.count("ASAN_OPTIONS") != 0 ? ":" + env["ASAN_OPTIONS"] : std::string();
    env["ASAN_OPTIONS"] = "abort_on_error=0:halt_on_error=1:detect_leaks=1:exitcode=86:log_path=" + prefix + own;
    env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=" + prefix;
}

// Every report written under the prefix, whole, each after its file name;
// the files are removed, so that each report fails one test.
inline std::string take_sanitizer_reports(const std::string& prefix) {
    const std::size_t slash = prefix.rfind('/');
    const std::string dir = prefix.substr(0, slash);
    const std::string base = prefix.substr(slash + 1) + ".";
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(dir.c_str(), names);
    std::string all;
    for (const std::string& n : names)
        if (n.rfind(base, 0) == 0) {
            all += "==> " + n + "\n" + read_file(dir + "/" + n);
            ::unlink((dir + "/" + n).c_str());
        }
    return all;
}

// The children of the process (zombies included), from /proc; with a
// command name, those that run it only.
inline std::vector<int> children_of(pid_t parent, const std::string& command = {}) {
    std::vector<int> children;
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names("/proc", names);
    for (const std::string& n : names) {
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (command) state ppid ...": the command may hold blanks.
        const std::string stat = read_file("/proc/" + n + "/stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        if (!command.empty() && stat.compare(open + 1, close - open - 1, command) != 0) continue;
        if (std::atoi(stat.c_str() + close + 4) == parent) children.push_back(std::atoi(n.c_str()));
    }
    return children;
}

// The process's children, their children and so on.
inline std::vector<int> descendants_of(pid_t parent) {
    std::vector<int> all = children_of(parent);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const int c : children_of(all[i])) all.push_back(c);
    return all;
}

// True once the process has ended (its exit handlers, the leak check among
// them, have run): gone, or a zombie.
inline bool has_ended(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

// In the sanitizer build: once the processes have ended (within 20 s), a
// report under the prefix fails the test.
inline void expect_no_sanitizer_report(const std::vector<int>& processes, const std::string& prefix) {
    if (!sanitizer_build) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const int pid : processes)
        while (!has_ended(pid) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string reports = take_sanitizer_reports(prefix);
    if (!reports.empty()) ADD_FAILURE() << "sanitizer reports:\n" << reports;
}

// A demo installation of its own (in the directory of that name in a
// temporary directory), with a second user "bob" outside the group
// "Admin".
class demo_installation {
  public:
    explicit demo_installation(const std::string& name = "inst") {
        char d[] = "/tmp/zt_proxy_XXXXXX";
        root_ = ::mkdtemp(d);
        root_ += "/" + name;
        const int rc = run_program("/tmp", {ZT_DEMO_GENERATOR, root_},
                                   {{"ZT_INITIAL_ADMIN_PASSWORD", admin_password}},
                                   root_ + ".generation");
        ok_ = rc == 0;
        add_bob();
    }
    demo_installation(const demo_installation&) = delete;
    demo_installation& operator=(const demo_installation&) = delete;
    // A process of the front end that outlives its test (a connection's
    // process ending after its editor closed) may write its trace while
    // the directory is being removed, and rm then leaves the directory
    // with that file: it is removed again until it is gone, 5 s at most.
    // A process cannot make a file in a directory once it is removed.
    ~demo_installation() {
        const std::string parent = root_.substr(0, root_.rfind('/'));
        const std::string cmd = "rm -rf '" + parent + "' 2>/dev/null";
        for (int i = 0; i < 100; ++i) {
            [[maybe_unused]] const int r = std::system(cmd.c_str());
            struct stat st{};
            if (::lstat(parent.c_str(), &st) != 0 && errno == ENOENT) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string admin() const { return root_ + "/GLOBAL_ADMIN_DATA"; }
    [[nodiscard]] std::string tmp() const { return root_ + "/TMP_DATA"; }
    [[nodiscard]] std::string bob_home() const { return root_ + "/MAIN_WORKSPACE/bob"; }
    // Where the programs started on it put their sanitizer reports, beside
    // the installation ("<prefix>.<pid>").
    [[nodiscard]] std::string report_prefix() const {
        return root_.substr(0, root_.rfind('/')) + "/sanitizer";
    }
    // The administrator's home, as the users file has it.
    [[nodiscard]] std::string admin_home() const {
        const std::string users = read_file(admin() + "/ZT_users");
        const std::size_t at = users.find("Administrator\n");
        if (at == std::string::npos) return {};
        const std::size_t b = at + 14;
        return users.substr(b, users.find('\n', b) - b);
    }
    // The trace of the front end's process (its "Orvel_proxy.<pid>"), whole.
    [[nodiscard]] std::string trace_of(int pid) const {
        return read_file(root_ + "/Orvel_proxy." + std::to_string(pid));
    }
    // Every trace file the programs wrote in the installation's directory.
    [[nodiscard]] std::string all_traces() const {
        std::string all;
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(root_.c_str(), names);
        for (const std::string& n : names)
            if (n.rfind("Orvel_proxy.", 0) == 0) all += read_file(root_ + "/" + n);
        return all;
    }

  private:
    void add_bob() {
        // bob's stored value: a yescrypt hash at the registry's own cost, as
        // the users registry makes them (the registry itself is not started
        // in the test's process).
        const std::string hash = password_test_support::library_hash(bob_password, "$y$", true);
        if (hash.empty()) {
            ok_ = false;
            return;
        }
        std::string users = read_file(admin() + "/ZT_users");
        const std::size_t n = users.find("NB_USERS 1");
        if (n == std::string::npos) {
            ok_ = false;
            return;
        }
        users.replace(n, 10, "NB_USERS 2");
        users += "\nDEF_USER\nbob\n" + bob_home() + "\n" +
                 hash + "\n";
        write_file(admin() + "/ZT_users", users);
    }

    std::string root_;
    bool ok_ = false;
};

// orvel_proxy started in the installation, listening on a free port (the
// build's program, or the one named; under the account uid when one is
// given, the test running as root).
class proxy {
  public:
    explicit proxy(const demo_installation& inst, std::map<std::string, std::string> env = {},
                   std::vector<std::string> words = {"-framwrk_on_fifo", "-mono", "-host_name",
                                                     "localhost"},
                   const std::string& program = ZT_ORVEL_PROXY_PATH, int uid = -1) {
        env.emplace("ZT_LISTEN_PORT", "0");
        report_prefix_ = inst.report_prefix();
        add_sanitizer_settings(env, report_prefix_);
        std::vector<std::string> all{program};
        all.insert(all.end(), words.begin(), words.end());
        pid_ = start_program(inst.root(), all, env, inst.root() + "/proxy_stderr", out_, uid);
        if (pid_ < 0) return;
        // "listening on port N", within 10 s.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c[256];
            const ssize_t r = ::read(out_, c, sizeof c);
            if (r <= 0) break;
            output_.append(c, static_cast<std::size_t>(r));
            const std::size_t at = output_.find("listening on port ");
            if (at != std::string::npos && output_.find('\n', at) != std::string::npos) {
                port_ = std::atoi(output_.c_str() + at + 18);
                break;
            }
        }
    }
    proxy(const proxy&) = delete;
    proxy& operator=(const proxy&) = delete;
    ~proxy() { (void)stop(); }

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] pid_t pid() const { return pid_; }
    // What the front end and its processes wrote on standard output so
    // far, from its start (what is there now: nothing is waited for).
    [[nodiscard]] const std::string& output() {
        for (pollfd p{out_, POLLIN, 0}; out_ >= 0 && ::poll(&p, 1, 0) > 0;) {
            char c[4096];
            const ssize_t r = ::read(out_, c, sizeof c);
            if (r <= 0) break;
            output_.append(c, static_cast<std::size_t>(r));
        }
        return output_;
    }

    // A new editor connected to the proxy; a connection the system has not
    // made within the limit (its handshake retried while the proxy's queue
    // is full) gives an editor that reads the end of the stream at once.
    // source, when given, is the loopback address the editor connects from
    // (127.0.0.2, ...: every 127/8 address is the machine's own); to, the
    // front end's address it connects to (another than loopback over a
    // link of the test's own, slow_link.hpp).
    [[nodiscard]] std::unique_ptr<scripted_editor::editor> connect(
        std::chrono::milliseconds within = std::chrono::seconds(10), const char* source = nullptr,
        const char* to = "127.0.0.1") const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // connect(2) gives up after the send time-out.
        const timeval limit{static_cast<time_t>(within.count() / 1000),
                            static_cast<suseconds_t>(within.count() % 1000 * 1000)};
        if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (fd >= 0 && source != nullptr) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
                ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                ADD_FAILURE() << "cannot connect from " << source;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (::inet_pton(AF_INET, to, &a.sin_addr) != 1) ADD_FAILURE() << "no address " << to;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        return std::make_unique<scripted_editor::editor>(fd);
    }

    // Stops the listening process (SIGTERM, then SIGKILL after 5 s);
    // answers its wait status.  In the sanitizer build it then waits (at
    // most 20 s) for the processes the front end started to end, and any
    // sanitizer report of theirs fails the test.
    int stop() {
        if (pid_ <= 0) return -1;
        const std::vector<int> started = sanitizer_build ? descendants_of(pid_) : std::vector<int>{};
        ::kill(pid_, SIGTERM);
        const int status = os_test_support::wait_child(pid_, std::chrono::seconds(5));
        pid_ = -1;
        if (out_ >= 0) ::close(out_);
        out_ = -1;
        expect_no_sanitizer_report(started, report_prefix_);
        return status;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = -1;
    std::string output_;
    std::string report_prefix_;
};

// Text arguments as the wire writes them.
inline std::string t(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}
inline std::string login(const std::string& user, const std::string& password) {
    return "SC(" + t(user) + "," + t(password) + ")";
}
inline std::string version(const std::string& v) {
    return "OC(5:Orvel," + t(v) + ",5:Linux,1)";
}
inline std::string opening(const std::string& session, const std::string& formalism = "OBU-Net",
                           const std::string& date = "20100307") {
    return "OS(" + t(session) + "," + date + "," + t(formalism) + ")";
}
inline const std::vector<std::string> interlocutor_answer{"DI()", "CI(20:Zentoria environment,1)",
                                                          "FI()"};

// The editor logs in and answers the SC with the version; the session
// openings are answered by the interlocutor choice.
inline void script_login(scripted_editor::editor& e, const std::string& user,
                         const std::string& password, const std::string& v = "3.0") {
    e.on("SC(", {version(v)});
    e.on("FL()", interlocutor_answer, -1);
    e.send(login(user, password));
}

// The administrator logs in and opens the session; true once its menus
// came.
inline bool open_admin_session(scripted_editor::editor& e, const std::string& session) {
    script_login(e, "Administrator", admin_password);
    if (!e.run_until("OC(")) return false;
    e.send(opening(session));
    return e.run_until("QQ(");
}

// Catalogue message n in English, its "$$" filled in order.
inline std::string msg(int n, const std::vector<std::string>& args = {}) {
    std::string text;
    for (const demo_catalogue::message& x : demo_catalogue::messages())
        if (x.number == n) text = std::string(x.english);
    for (const std::string& a : args) {
        const std::size_t at = text.find("$$");
        if (at == std::string::npos)
            text += " - " + a;
        else
            text.replace(at, 2, a);
    }
    return text;
}
inline std::string warning(const std::string& text) {
    return "MO(2," + t(text) + ")";
}

// The session servers' trace files ("Tarnhold.<pid>" in the installation),
// joined.
inline std::string server_traces(const demo_installation& inst) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.root().c_str(), names);
    std::string all;
    for (const std::string& n : names)
        if (n.rfind("Tarnhold.", 0) == 0) all += read_file(inst.root() + "/" + n);
    return all;
}

// Sets the loopback interface of this process's network namespace up or
// down (the tests that drop an editor's packets in a namespace of their
// own); false when the system refuses.
inline bool loopback(bool up) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq r{};
    std::snprintf(r.ifr_name, sizeof r.ifr_name, "lo");
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    if (ok) {
        r.ifr_flags = static_cast<short>(up ? (r.ifr_flags | IFF_UP) : (r.ifr_flags & ~IFF_UP));
        ok = ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    }
    ::close(s);
    return ok;
}

// The commands from the editor's start up to and including the first that
// begins with the prefix (or all of them).
inline std::vector<std::string> until(const std::vector<std::string>& all, const std::string& prefix,
                                      std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < all.size(); ++i) {
        out.push_back(all[i]);
        if (all[i].rfind(prefix, 0) == 0) break;
    }
    return out;
}

}  // namespace proxy_test_support
