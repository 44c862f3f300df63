// The open and close steps of the client usages.
#include "ZTLclt.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZTLcommIP.h"
#include "ZTLfifo.h"
#include "ZTLprocess.h"
#include "ZTLsocket.h"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// A connection file is small: a host line and two paths.
constexpr std::size_t connexion_file_limit = 16384;
// The count leaves out the newline: a newline at index 49 still passes, while one at index 50
// makes the file refused.
constexpr std::size_t host_line_limit = 49;

// A null result for an unlisted errno makes read_connexion_file report kZt_ErrSystem instead of
// kZt_ErrConnexionFile, so adding a case here also changes the error code the caller sees.
const char* access_explanation(int e) {
    switch (e) {
        case ENOENT: return "A component of the path prefix does not exist.";
        case ENOMEM: return "Insufficient kernel memory was available.";
        case EACCES:
            return "The requested access would be denied, either to the file itself or one of the directories in "
                   "pathname.";
        case EFAULT: return "pathname points outside your accessible address space.";
        case ENOTDIR: return "A component of the path prefix is not a directory.";
        case EINVAL: return "mode was incorrectly specified.";
        case ELOOP:
            return "pathname contains a reference to a circular symbolic link, i.e., a symbolic link containing a "
                   "reference to itself.";
        case ENAMETOOLONG: return "pathname is too long.";
        default: return nullptr;
    }
}

// Reads the connection file: its host line (at most 49 characters, the
// newline dropped) and then the words that follow, exactly `count` of
// them.  Only a regular file of this user's own that neither group nor
// others may write is read: another user could otherwise point the link at
// pipes or a port of their choosing.  False with error -11 (-4 for an
// unexplained system error) and a trace.
bool read_connexion_file(const char* path, const char* who, std::string& host, std::vector<std::string>& words,
                         std::size_t count) {
    // Built before the null test below, so a null path is replaced by a printable word: giving a
    // null pointer to %s is undefined.
    const std::string head = format("%s:error on path = '%s' -> ", who, path == nullptr ? "(null)" : path);
    // Sets the code, traces and yields false in one step, so a check can end with return
    // refuse(...).
    const auto refuse = [&](const char* why) {
        g_ztErrno = kZt_ErrConnexionFile;
        trace(head + why);
        return false;
    };
    if (path == nullptr) {
        // No system call has run for a null path, so errno is set by hand to match the explanation
        // traced.
        zt_tool_os::set_error_number(EFAULT);
        return refuse(access_explanation(EFAULT));
    }
    // Never waits on a named pipe planted at the name.
    const int fd = zt_tool_os::open_path(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is saved first, because building and writing the trace may change it.
        const int e = zt_tool_os::error_number();
        if (const char* text = access_explanation(e)) return refuse(text);
        g_ztErrno = kZt_ErrSystem;
        trace(head + format("unknown errno = %d", e));
        return false;
    }
    struct stat st {};
    // The checks look at the open descriptor and not at the path, so the file checked is the one
    // read even if the name is replaced in between. The stat must succeed before its fields count.
    // Mode 0644 passes; 0664 fails on the group write bit.
    const bool trusted = zt_tool_os::stat_descriptor(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         st.st_uid == zt_tool_os::effective_user() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    std::string content;
    if (trusted) {
        char buffer[4096];
        // Reading goes on while at most 16384 bytes are held, so the content may pass the limit by
        // up to one buffer. After four full reads of 4096 a fifth is still tried, and a single
        // byte from it makes the file too long for the test below. That is how a file of exactly
        // the limit is told from a longer one.
        for (ssize_t r; content.size() <= connexion_file_limit &&
                        (r = zt_tool_os::read_some(fd, buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<std::size_t>(r));
    }
    // Closed before the verdict, so refusals and success alike leave no descriptor open.
    zt_tool_os::close_descriptor(fd);
    if (!trusted) return refuse("not a regular file of this user's own, or writable by group or others.");
    // The first newline must exist: a file without one is refused even if it holds enough words.
    const std::size_t end = content.find('\n');
    if (end == std::string::npos || end > host_line_limit || content.size() > connexion_file_limit)
        return refuse("not a connection file.");
    host = content.substr(0, end);
    words.clear();
    const char* blanks = " \t\n\r\v\f";
    // The search starts on the newline itself, which is a blank and is skipped. For "h\n/a /b\n"
    // end is 1; the first word runs from 2 to the blank at 4, the second from 5 to the newline at
    // 7, and then npos ends the loop.
    for (std::size_t at = content.find_first_not_of(blanks, end); at != std::string::npos;) {
        const std::size_t stop = content.find_first_of(blanks, at);
        words.push_back(content.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
        at = stop == std::string::npos ? stop : content.find_first_not_of(blanks, stop);
    }
    if (words.size() < count) return refuse("not a connection file.");
    // Extra words are dropped, so a caller may index from 0 to count - 1 without testing the size
    // again.
    words.resize(count);
    return true;
}

// Both results become -1 before any step that can fail, so after a later failure the caller holds
// negative descriptors, which ZTcloseLiaison skips. If either pointer is null, neither is written.
// The socket functions have one result and pass a local as the second.
bool outputs(std::int32_t* a, std::int32_t* b, const char* who) {
    if (a != nullptr && b != nullptr) {
        *a = *b = -1;
        return true;
    }
    g_ztErrno = kZt_ErrBadUse;
    trace(std::string(who) + ":argument==NULL");
    return false;
}

}  // namespace

extern "C" {

std::int32_t OpenFifoConnexionForClientProvider(const char* program, const char* firstFifo, const char* secondFifo,
                                                std::int32_t* readDescriptor,
                                                std::int32_t* writeDescriptor) noexcept {
    // Cleared so that an error left by an earlier call is not taken for one of this call.
    g_ztErrno = kZt_NoError;
    if (!outputs(readDescriptor, writeDescriptor, "Open FifoConnexionForClientProvider")) return -1;
    if (program == nullptr || firstFifo == nullptr || secondFifo == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Open FifoConnexionForClientProvider:argument==NULL");
        return -1;
    }
    // Both pipes must exist before the program starts, since it is given their names. A file
    // already at either name counts as a failure, and a failed first creation stops the second.
    if (ZTcreeFIFO(firstFifo) != 0 || ZTcreeFIFO(secondFifo) != 0) return -1;
    if (ZTExecutionAsynchroneBySystem(program, "-s", secondFifo, firstFifo, static_cast<const char*>(nullptr)) ==
        -1)
        return -1;
    // Opening a pipe in blocking mode waits for the other end, so both sides must begin with the
    // same pipe. This side begins by reading firstFifo, hence the program must begin by opening it
    // for writing. If both began with their reading ends, each would wait for the other.
    return zt_env_internal::open_fifo_pair(firstFifo, true, secondFifo, readDescriptor, writeDescriptor) ? 0 : -1;
}

std::int32_t OpenFifoConnexionForClientConsumer(const char* connexionFile, std::int32_t* readDescriptor,
                                                std::int32_t* writeDescriptor) noexcept {
    static const char who[] = "Open FifoConnexionForClientConsumer";
    g_ztErrno = kZt_NoError;
    if (!outputs(readDescriptor, writeDescriptor, who)) return -1;
    std::string host;
    std::vector<std::string> pipes;
    if (!read_connexion_file(connexionFile, who, host, pipes, 2)) return -1;
    // The file names the pipe to read first and the pipe to write second, but the writing one is
    // opened first: the mirror of the provider's order.
    return zt_env_internal::open_fifo_pair(pipes[1].c_str(), false, pipes[0].c_str(), readDescriptor,
                                           writeDescriptor)
               ? 0
               : -1;
}

std::int32_t OpenSocketConnexionForClientProvider(const char* program, std::int32_t* socketDescriptor) noexcept {
    g_ztErrno = kZt_NoError;
    std::int32_t unused = -1;
    if (!outputs(socketDescriptor, &unused, "Open SocketConnexionForClientProvider")) return -1;
    std::int32_t port = 0;
    // Created before the program starts, because the port found here is the program's argument.
    const std::int32_t listening = ZTcreeSocket(&port);
    if (listening < 0) return -1;
    const std::string number = std::to_string(port);
    if (ZTExecutionAsynchroneByForkExec(program, "-s", number.c_str(), static_cast<const char*>(nullptr)) < 0) {
        zt_tool_os::close_descriptor(listening);
        return -1;
    }
    // The result is tested only after the listening socket is closed, so a failed accept does not
    // leave that socket open.
    const std::int32_t s = ZTaccept(listening);
    // One connection only: the listening socket is not needed any more.
    zt_tool_os::close_descriptor(listening);
    if (s < 0) return -1;
    *socketDescriptor = s;
    return 0;
}

std::int32_t OpenSocketConnexionForClientConsumer(const char* connexionFile,
                                                  std::int32_t* socketDescriptor) noexcept {
    static const char who[] = "Open SocketConnexionForClientConsumer";
    g_ztErrno = kZt_NoError;
    std::int32_t unused = -1;
    if (!outputs(socketDescriptor, &unused, who)) return -1;
    std::string host;
    std::vector<std::string> port;
    if (!read_connexion_file(connexionFile, who, host, port, 1)) return -1;
    char* end = nullptr;
    // Words are not empty, so a null character at end means the whole word was a number: "8080"
    // passes, "80x" stops at the x. An overflowing number comes back as the largest or smallest
    // long and fails the range test.
    const long number = std::strtol(port[0].c_str(), &end, 10);
    if (*end != '\0' || number < 0 || number > 65535) {
        g_ztErrno = kZt_ErrConnexionFile;
        trace(format("%s:error on path = '%s' -> not a connection file.", who, connexionFile));
        return -1;
    }
    const std::int32_t s = ZTinitConnexion(host.c_str(), static_cast<std::int32_t>(number));
    // On failure the caller keeps the -1 that outputs stored.
    if (s < 0) return -1;
    *socketDescriptor = s;
    return 0;
}

std::int32_t CloseFifoConnexionForClientProvider(const char* firstFifo, const char* secondFifo,
                                                 std::int32_t readDescriptor,
                                                 std::int32_t writeDescriptor) noexcept {
    zt_env_internal::close_link_pair(readDescriptor, writeDescriptor);
    // The names go after the close. Without this a later open with the same names would fail, as
    // ZTcreeFIFO refuses an existing file.
    if (firstFifo != nullptr) zt_tool_os::unlink_path(firstFifo);
    if (secondFifo != nullptr) zt_tool_os::unlink_path(secondFifo);
    return 0;
}

// The pipe names stay in place: the provider's close deletes them.
std::int32_t CloseFifoConnexionForClientConsumer(std::int32_t readDescriptor,
                                                 std::int32_t writeDescriptor) noexcept {
    zt_env_internal::close_link_pair(readDescriptor, writeDescriptor);
    return 0;
}

// A socket works both ways, so the one call both announces the close and drains what is waiting.
std::int32_t CloseSocketConnexionForClientProvider(std::int32_t socketDescriptor) noexcept {
    ZTcloseLiaison(socketDescriptor);
    return 0;
}

std::int32_t CloseSocketConnexionForClientConsumer(std::int32_t socketDescriptor) noexcept {
    ZTcloseLiaison(socketDescriptor);
    return 0;
}

}  // extern "C"
