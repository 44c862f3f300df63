// Starting other programs.
#include "ZTLprocess.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// The words of a starter: the program, then the arguments up to the null.
std::vector<std::string> words_of(const char* program, std::va_list args) {
    std::vector<std::string> words{program};
    while (const char* a = va_arg(args, const char*)) words.emplace_back(a);
    return words;
}

// The argument vector of the words, ending with a null; built before the
// fork, so the child allocates nothing before it executes.
std::vector<char*> vector_of(std::vector<std::string>& words) {
    std::vector<char*> v;
    v.reserve(words.size() + 1);
    for (std::string& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

// A word for the shell: between single quotes, each quote written '\'',
// so that blanks, quotes and "$" reach the program as they are.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

// A child that closes descriptors from..19; with standard ones, 0 to 2 are
// open again on "/dev/null" (a program expects them open: what it writes
// there must not land in a file it opens next).
void close_descriptors(int from) {
    for (int fd = from; fd < 20; ++fd) zt_tool_os::close_descriptor(fd);
    if (from == 0) {
        const int null = zt_tool_os::open_path("/dev/null", O_RDWR);
        if (null == 0) {
            zt_tool_os::duplicate_to(0, 1);
            zt_tool_os::duplicate_to(0, 2);
        }
    }
}

// Output buffered by the tool goes out before a child shares its streams.
void flush_output() { std::fflush(nullptr); }

std::int32_t fork_failed(const char* message) {
    ZTimpression(message);
    g_ztErrno = kZt_ErrFork;
    return -1;
}

bool refuse_null(const void* p, const char* who) {
    if (p != nullptr) return false;
    g_ztErrno = kZt_ErrBadUse;
    trace(std::string(who) + ":argument==NULL");
    return true;
}

// Forks a child that executes the program: words are its command line,
// its own name first; search looks the program up on PATH.  In the child,
// SIGPIPE gets its default action back, prepare runs, and when the program
// cannot be executed, failed runs and the child ends with status 127.  The
// parent gets the child's id, or -1 when the fork failed.
pid_t fork_program(const char* program, std::vector<std::string>& words, bool search,
                   const std::function<void()>& prepare, void (*failed)(const char* program)) {
    const std::vector<char*> argv = vector_of(words);
    const std::string path(program);
    flush_output();
    const pid_t pid = zt_tool_os::fork_process();
    if (pid != 0) return pid < 0 ? -1 : pid;
    zt_env_internal::enter_started_child();
    if (prepare) prepare();
    if (search)
        zt_tool_os::execute_on_path(path.c_str(), argv.data());
    else
        zt_tool_os::execute_path(path.c_str(), argv.data());
    g_ztErrno = kZt_ErrExec;
    failed(path.c_str());
    zt_tool_os::exit_at_once(127);
}

}  // namespace

extern "C" {

std::int32_t ZTExecutionAsynchroneBySystem(const char* program, ...) noexcept {
    static const char who[] = "ZT ExecutionAsynchroneBySystem";
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, who)) return -1;
    std::va_list args;
    va_start(args, program);
    const std::vector<std::string> words = words_of(program, args);
    va_end(args);
    std::string command;
    for (const std::string& w : words) command += quoted(w) + " ";
    command += "&";
    if (command.size() > kZt_ShellCommandLimit) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("%s:command of %ld characters, more than %d", who, static_cast<long>(command.size()),
                     kZt_ShellCommandLimit));
        return -1;
    }
    std::vector<std::string> shell{"sh", "-c", command};
    const pid_t pid = fork_program("/bin/sh", shell, false, nullptr, [](const char* path) {
        trace(format("ZT ExecutionAsynchroneBySystem:cannot execute %s", path));
    });
    if (pid < 0) return fork_failed("ZT ExecutionAsynchroneBySystem:fork error");
    // The shell ends as soon as it has put the program in the background.
    int status = 0;
    if (zt_tool_os::wait_process(pid, &status) < 0) return -1;
    return status;
}

std::int32_t ZTExecutionAsynchroneByForkExec(const char* program, ...) noexcept {
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, "ZT ExecutionAsynchroneByForkExec")) return -1;
    std::va_list args;
    va_start(args, program);
    std::vector<std::string> words = words_of(program, args);
    va_end(args);
    const pid_t pid = fork_program(program, words, false, nullptr, [](const char* path) {
        trace(format("ZT ExecutionAsynchroneByForkExec error on execv path='%s'", path));
    });
    if (pid < 0) {
        g_ztErrno = kZt_ErrFork;
        trace("ZT ExecutionAsynchroneByForkExec:fork error");
    }
    return pid;
}

std::int32_t ZTExecutionSynchronePgm(const char* program, ...) noexcept {
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, "ZT ExecutionSynchronePgm")) return -1;
    std::va_list args;
    va_start(args, program);
    std::vector<std::string> words = words_of(program, args);
    va_end(args);
    const pid_t pid = fork_program(program, words, false, [] { close_descriptors(0); },
                                   [](const char*) { ZTimpression("Probleme ExecPgm"); });
    return pid < 0 ? fork_failed("ZT ExecutionSynchronePgm:fork error") : pid;
}

std::int32_t ZTexcPipe(const char* program, const char* argument, std::int32_t number) noexcept {
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, "ZTexcPipe") || refuse_null(argument, "ZTexcPipe")) return -1;
    std::vector<std::string> words{program, argument, std::to_string(number)};
    int ends[2];
    if (zt_tool_os::make_pipe(ends) != 0) {
        ZTimpression("impossible d'ouvrir un pipeline");
        ZtAbort();
    }
    const auto read_end_as_input = [&ends] {
        zt_tool_os::close_descriptor(ends[1]);
        if (ends[0] != 0) {
            zt_tool_os::duplicate_to(ends[0], 0);
            zt_tool_os::close_descriptor(ends[0]);
        }
    };
    const pid_t pid = fork_program(program, words, true, read_end_as_input, [](const char* path) {
        ZTimpression(path);
        ZTimpression("probleme dans un execlp");
    });
    if (pid < 0) {
        zt_tool_os::close_descriptor(ends[0]);
        zt_tool_os::close_descriptor(ends[1]);
        return fork_failed("ZTexcPipe:echec du lancement, probleme systeme");
    }
    // What the tool writes on its standard output from now on goes to the
    // child.
    zt_tool_os::close_descriptor(ends[0]);
    if (ends[1] != 1) {
        zt_tool_os::duplicate_to(ends[1], 1);
        zt_tool_os::close_descriptor(ends[1]);
    }
    return pid;
}

std::int32_t ZTexecution(const char* program, std::int32_t number) noexcept {
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, "ZT execution")) return -1;
    std::vector<std::string> words{program, std::to_string(number)};
    const pid_t pid = fork_program(program, words, true, [] { close_descriptors(0); }, [](const char*) {
        ZTimpression("execl ne fonctionne pas,variable PATH mauvaise");
    });
    return pid < 0 ? fork_failed("ZT execution:echec du lancement, probleme systeme") : pid;
}

std::int32_t ZTonExeComm(const char* program, const char* host, const char* argument,
                         std::int32_t number) noexcept {
    g_ztErrno = kZt_NoError;
    if (refuse_null(program, "ZTonExeComm") || refuse_null(host, "ZTonExeComm") ||
        refuse_null(argument, "ZTonExeComm"))
        return -1;
    // The remote-execution program is the installation's to name; without
    // it nothing is started.
    const char* remote = zt_tool_os::environment_value(kZt_RemoteExecVariable);
    struct stat st {};
    if (remote == nullptr || *remote == '\0' || zt_tool_os::stat_path(remote, &st) != 0 || !S_ISREG(st.st_mode)) {
        ZTimpression("on ne fonctionne pas,variable PATH mauvaise");
        g_ztErrno = kZt_ErrExec;
        return -1;
    }
    std::vector<std::string> words{"on", "-n", host, program, argument, std::to_string(number)};
    const pid_t pid = fork_program(remote, words, false, [] { close_descriptors(3); }, [](const char*) {
        ZTimpression("on ne fonctionne pas,variable PATH mauvaise");
    });
    return pid < 0 ? fork_failed("echec du lancement, probleme systeme") : pid;
}

void ZTimpression(const char* message) noexcept {
    const int e = zt_tool_os::error_number();
    trace(format("ZTimpression: %s (errno = %d)", message == nullptr ? "(null)" : message, e));
}

}  // extern "C"
