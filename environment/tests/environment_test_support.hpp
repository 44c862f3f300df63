// Helpers of the environment interface's tests: a private installation
// (basic-info file and its directories), test bodies run in forked children
// (the unit and those it starts are process-wide, so each body gets a fresh
// process), and the trace file a child writes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"

namespace environment_test_support {

using os_test_support::read_file;

inline void write_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = ::write(fd, text.data(), text.size());
    ::close(fd);
}

inline bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

inline bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A directory of its own holding a basic-info file and the five
// installation directories it names (the temporary-data one private).
class installation {
  public:
    installation() {
        char d[] = "/tmp/zt_env_XXXXXX";
        root_ = ::mkdtemp(d);
        for (const char* sub :
             {"GLOBAL_ADMIN_DATA", "WORKSPACE", "PROGRAMS", "TMP", "TOOLS", "HOME"})
            ::mkdir((root_ + "/" + sub).c_str(), 0700);
        write_file(root_ + "/zt_basic_info", "PC_LINUX\n" + admin() + "\n" + root_ +
                                                 "/WORKSPACE\n" + root_ + "/PROGRAMS\n" + tmp() +
                                                 "\n" + root_ + "/TOOLS\n");
    }
    installation(const installation&) = delete;
    installation& operator=(const installation&) = delete;
    ~installation() {
        const std::string cmd = "rm -rf '" + root_ + "'";
        [[maybe_unused]] const int r = std::system(cmd.c_str());
    }
    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string admin() const { return root_ + "/GLOBAL_ADMIN_DATA"; }
    [[nodiscard]] std::string tmp() const { return root_ + "/TMP"; }
    [[nodiscard]] std::string home() const { return root_ + "/HOME"; }
    [[nodiscard]] std::string file(const std::string& name) const { return root_ + "/" + name; }

  private:
    std::string root_;
};

// Runs body in a child process whose current directory is dir; the child
// ends with 0 when body raised nothing and no expectation failed in it.
// What the child writes goes to a file, shown when the child failed.
inline pid_t start_child(const std::string& dir, const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const std::string out = dir + "/child_output." + std::to_string(::getpid());
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
    bool ok = true;
    if (::chdir(dir.c_str()) != 0) ::_exit(3);
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stdout, "child ended by %s\n", e.what());
        ok = false;
    } catch (...) {
        ok = false;
    }
    std::fflush(stdout);
    ::_exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
}

// Waits (bounded) for a child of start_child; true when it succeeded, else
// its output is shown.
inline bool child_succeeded(const std::string& dir, pid_t pid,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const int status = os_test_support::wait_child(pid, timeout);
    const std::string out = dir + "/child_output." + std::to_string(pid);
    const bool ok = os_test_support::exited_with(status, 0);
    if (!ok)
        std::fprintf(stderr, "---- child %d (status %d) ----\n%s\n", pid, status,
                     read_file(out).c_str());
    ::unlink(out.c_str());
    return ok;
}

inline bool in_child(const std::string& dir, const std::function<void()>& body) {
    return child_succeeded(dir, start_child(dir, body));
}

// Runs the body in a child (in_child) and records a failure when the child
// failed; further text may be streamed into the failure.
#define IN_CHILD_OK(...)                                     \
    if (::environment_test_support::in_child(__VA_ARGS__)) { \
    } else                                                   \
        ADD_FAILURE() << "the child process failed "

// The trace file of this process under the program name (in the current
// directory).
inline std::string trace_of(const std::string& program) {
    return read_file(program + "." + std::to_string(::getpid()));
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the trace file received since `before` (its former content), with
// the indentation of each line dropped.
inline std::string added_since(const std::string& before, const std::string& now) {
    std::string out;
    std::size_t p = before.size() <= now.size() ? before.size() : now.size();
    while (p < now.size()) {
        std::size_t e = now.find('\n', p);
        if (e == std::string::npos) e = now.size();
        std::size_t b = p;
        while (b < e && now[b] == ' ') ++b;
        out.append(now, b, e - b).append("\n");
        p = e + 1;
    }
    return out;
}

// The lines of a text that contain the part.
inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos;
         p = text.find(part, p + part.size()))
        ++n;
    return n;
}

// init_environnement of a process started with these words after the
// command name.
inline void start(std::string_view name, interface_environnement::classe_executable kind,
                  const std::vector<std::string>& words, bool standalone_allowed = false) {
    std::vector<std::string> line{"zt_test_program"};
    line.insert(line.end(), words.begin(), words.end());
    interface_os::set_arguments(line);
    interface_environnement::init_environnement(name, kind, standalone_allowed);
}

// The front end as the tests start it: "-framwrk_on_fifo -mono".
inline void start_front_end() {
    start("Orvel_proxy", interface_environnement::classe_executable::UI_PROXY,
          {"-framwrk_on_fifo", "-mono"});
}

// A socketpair whose first end becomes the process's client side, both
// ways (the editor's socket); the second end is the editor's.
inline std::array<int, 2> register_editor_socket() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
    const interface_environnement::canal_descriptor editor{
        fds[0], interface_environnement::comm_behaviour_type::SOCKET,
        services_fichiers::empty_file_link};
    interface_environnement::set_client_input_c(editor);
    interface_environnement::set_client_output_c(editor);
    return fds;
}

// The front end with its editor on one end of a socketpair; the test holds
// the other end.
inline int front_end_with_editor() {
    start_front_end();
    return register_editor_socket()[1];
}

// A session server with no channel to its parent ("-std_out").
inline void start_session_server() {
    start("Tarnhold", interface_environnement::classe_executable::PROCESS_ATELIER,
          {"-framwrk_on_fifo", "-std_out", "-end_env_p"});
}

// The formalism file a tool reads from ZT_MNGR of its working directory.
inline void give_tool_its_formalism(const std::string& dir) {
    ::mkdir((dir + "/ZT_MNGR").c_str(), 0700);
    write_file(dir + "/ZT_MNGR/.formalism", "TRASH_FORMALISM\n");
}

}  // namespace environment_test_support
