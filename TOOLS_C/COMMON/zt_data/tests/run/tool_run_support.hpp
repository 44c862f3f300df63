// Running a tool program as the environment (or a user) starts it: in a
// directory of its own, with its standard input on /dev/null and its
// standard output and error in files, waited for within a bound.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "environment/tests/environment_test_support.hpp"
#include "system/tests/os_test_support.hpp"

extern char** environ;

namespace tool_run_support {

using environment_test_support::exists;
using environment_test_support::write_file;
using os_test_support::read_file;

struct tool_run {
    int status = -1;  // the wait status; -1 when it had to be killed
    std::string out;
    std::string err;
    [[nodiscard]] bool exited(int code) const { return os_test_support::exited_with(status, code); }
    [[nodiscard]] bool aborted() const { return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }
    [[nodiscard]] std::string shown() const {
        return "status " + std::to_string(status) + "\nstdout:\n" + out + "stderr:\n" + err;
    }
};

// Starts the program with the words after its name in the directory.
inline pid_t start(const std::string& program, const std::vector<std::string>& words, const std::string& dir) {
    std::vector<std::string> all{program};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "run.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "run.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline tool_run finish(pid_t pid, const std::string& dir,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    tool_run r;
    if (pid > 0) r.status = os_test_support::wait_child(pid, bound);
    r.out = read_file(dir + "/run.out");
    r.err = read_file(dir + "/run.err");
    ::unlink((dir + "/run.out").c_str());
    ::unlink((dir + "/run.err").c_str());
    return r;
}

inline tool_run run(const std::string& program, const std::vector<std::string>& words, const std::string& dir) {
    return finish(start(program, words, dir), dir);
}

// A model workspace as the environment prepares one: ZT_MNGR with the
// formalism's name, and a basic-info file.
inline void make_workspace(const std::string& dir) {
    ::mkdir((dir + "/ZT_MNGR").c_str(), 0700);
    write_file(dir + "/ZT_MNGR/.formalism", "OBU-Net\n");
    write_file(dir + "/zt_basic_info",
               "PC_LINUX\n" + dir + "/ADMIN\n" + dir + "/WS\n" + dir + "/EXE\n" + dir + "/TMP\n" + dir + "/TOOLS\n");
}

}  // namespace tool_run_support
