// The open and close steps of the server usages.
#include "ZTLsrv.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "ZTLcommIP.h"
#include "ZTLfifo.h"
#include "ZTLsocket.h"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// The listening socket of the socket server provider, made on first use and
// kept until the process ends.
std::int32_t descripteur = -1;

// Writes the connection file: a temporary file of its own beside the path
// (created exclusively, never through a link, mode 0600), renamed onto the
// path so that a consumer sees it whole or not at all.  False (error -11, a
// trace) when it cannot be written.
bool write_connexion_file(const char* path, const std::string& content, const char* who) {
    const std::string base(path);
    // Kept across calls, so one process does not reuse a name: for path "link" and process 4711
    // the first is "link.4711.0.tmp", the next "link.4711.1.tmp".
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            format("%s.%ld.%u.tmp", base.c_str(), static_cast<long>(zt_tool_os::process_id()), counter++);
        const int fd = zt_tool_os::open_creating(temporary.c_str(),
                                                 O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // The name is taken, perhaps by a leftover of an earlier process with the same number,
            // so the next round tries the next counter value. Another error would not go away with
            // a new name and ends the loop.
            if (zt_tool_os::error_number() == EEXIST) continue;
            break;
        }
        std::size_t done = 0;
        // A write may take fewer bytes than offered. With 20 bytes and 12 taken, the next call
        // offers the 8 from offset 12; an error or a zero result leaves done short, which is
        // detected below.
        while (done < content.size()) {
            const ssize_t w = zt_tool_os::write_some(fd, content.data() + done, content.size() - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        // The close stands first in the condition so that it happens even after a short write, and
        // its own failure counts as a failed write. Only a complete file is renamed.
        const bool written = zt_tool_os::close_descriptor(fd) == 0 && done == content.size();
        if (written && zt_tool_os::rename_path(temporary.c_str(), path) == 0) return true;
        zt_tool_os::unlink_path(temporary.c_str());
        break;
    }
    g_ztErrno = kZt_ErrConnexionFile;
    trace(format("%s:cannot write the connection file '%s' (errno = %d)", who, path, zt_tool_os::error_number()));
    return false;
}

// The paths of a connection file are read back as words: one holding a
// blank or a line end could not be told apart.
bool one_word(const char* path, const char* who) {
    // The null test must come first, since a string cannot be built from null.
    if (path != nullptr && std::string(path).find_first_of(" \t\n\r\v\f") == std::string::npos && *path != '\0')
        return true;
    g_ztErrno = kZt_ErrBadUse;
    trace(format("%s:a path is missing, empty or holds a blank", who));
    return false;
}

// Gives the name that goes into the connection file or that a consumer connects to. On failure it
// leaves name alone and sets kZt_ErrSystem itself, so callers just return -1.
bool this_host_name(std::string& name, const char* who) {
    char buffer[256];
    if (zt_tool_os::host_name(buffer, sizeof buffer) == 0) {
        name = buffer;
        return true;
    }
    g_ztErrno = kZt_ErrSystem;
    trace(format("%s:gethostname (errno = %d)", who, zt_tool_os::error_number()));
    return false;
}

}  // namespace

extern "C" {

std::int32_t OpenFifoConnexionForServerProvider(const char* connexionFile, const char* firstFifo,
                                                const char* secondFifo, std::int32_t* readDescriptor,
                                                std::int32_t* writeDescriptor) noexcept {
    static const char who[] = "Open FifoConnexionForServerProvider";
    g_ztErrno = kZt_NoError;
    if (readDescriptor == nullptr || writeDescriptor == nullptr || connexionFile == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":argument==NULL");
        return -1;
    }
    *readDescriptor = *writeDescriptor = -1;
    // Both names are checked before either pipe is created, so a bad second name does not leave a
    // first pipe behind.
    if (!one_word(firstFifo, who) || !one_word(secondFifo, who)) return -1;
    if (ZTcreeFIFO(firstFifo) != 0 || ZTcreeFIFO(secondFifo) != 0) return -1;
    std::string host;
    if (!this_host_name(host, who)) return -1;
    // The file is written after the pipes exist and before they are opened, because opening waits
    // for a peer that learns the pipe names from this file. For host "h" and pipes "/tmp/a" and
    // "/tmp/b" it holds "h", "/tmp/b" and "/tmp/a", one per line: the peer's reading pipe comes
    // before its writing pipe.
    if (!write_connexion_file(connexionFile, host + "\n" + secondFifo + "\n" + firstFifo + "\n", who)) return -1;
    return zt_env_internal::open_fifo_pair(firstFifo, true, secondFifo, readDescriptor, writeDescriptor) ? 0 : -1;
}

std::int32_t OpenFifoConnexionForServerConsumer(const char* inFifo, const char* outFifo,
                                                std::int32_t* readDescriptor,
                                                std::int32_t* writeDescriptor) noexcept {
    g_ztErrno = kZt_NoError;
    if (readDescriptor == nullptr || writeDescriptor == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Open FifoConnexionForServerConsumer:argument==NULL");
        return -1;
    }
    *readDescriptor = *writeDescriptor = -1;
    // The false flag makes the first-named pipe, outFifo, the one opened for writing. As each open
    // waits for the other side, both sides must take the pipes in the same order or each would
    // wait on a different one.
    return zt_env_internal::open_fifo_pair(outFifo, false, inFifo, readDescriptor, writeDescriptor) ? 0 : -1;
}

std::int32_t OpenSocketConnexionForServerProvider(const char* connexionFile,
                                                  std::int32_t* socketDescriptor) noexcept {
    static const char who[] = "Open SocketConnexionForServerProvider";
    g_ztErrno = kZt_NoError;
    if (socketDescriptor == nullptr || connexionFile == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":argument==NULL");
        return -1;
    }
    *socketDescriptor = -1;
    // The descriptor is stored only after the connection file has been written, so a failed first
    // call leaves it negative and the next call starts again from the beginning.
    if (descripteur < 0) {
        std::int32_t port = 0;
        std::string host;
        // Looked up before the socket is made, so that a failure here has nothing to close.
        if (!this_host_name(host, who)) return -1;
        const std::int32_t s = ZTcreeSocket(&port);
        if (s < 0) return -1;
        // The port is known only after ZTcreeSocket has bound the socket, which is also listening
        // by now, so a consumer may connect as soon as the file appears.
        if (!write_connexion_file(connexionFile, host + "\n" + std::to_string(port) + "\n", who)) {
            zt_tool_os::close_descriptor(s);
            return -1;
        }
        descripteur = s;
    }
    const std::int32_t a = ZTaccept(descripteur);
    // A failed accept leaves the listening socket in place for the next call. The socket helpers
    // set no error code; ZtOpenChannel turns such a failure into kZt_ErrSystem.
    if (a < 0) return -1;
    *socketDescriptor = a;
    return 0;
}

std::int32_t OpenSocketConnexionForServerConsumer(std::int32_t port, std::int32_t* socketDescriptor) noexcept {
    static const char who[] = "Open SocketConnexionForServerConsumer";
    g_ztErrno = kZt_NoError;
    if (socketDescriptor == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":argument==NULL");
        return -1;
    }
    *socketDescriptor = -1;
    std::string host;
    if (!this_host_name(host, who)) return -1;
    // ZTinitConnexion checks the range of the port, so a value such as 70000 fails there with a
    // trace and not with an error code.
    const std::int32_t s = ZTinitConnexion(host.c_str(), port);
    if (s < 0) return -1;
    *socketDescriptor = s;
    return 0;
}

std::int32_t CloseFifoConnexionForServerProvider(const char* connexionFile, std::int32_t readDescriptor,
                                                 std::int32_t writeDescriptor) noexcept {
    // The link is closed before its file is deleted. The result of the deletion is ignored, so a
    // file that is already gone does not make the close fail.
    zt_env_internal::close_link_pair(readDescriptor, writeDescriptor);
    if (connexionFile != nullptr) zt_tool_os::unlink_path(connexionFile);
    return 0;
}

std::int32_t CloseFifoConnexionForServerConsumer(std::int32_t readDescriptor,
                                                 std::int32_t writeDescriptor) noexcept {
    zt_env_internal::close_link_pair(readDescriptor, writeDescriptor);
    return 0;
}

std::int32_t CloseSocketConnexionForServerProvider(const char* connexionFile,
                                                   std::int32_t socketDescriptor) noexcept {
    // Closes the accepted connection only; descripteur stays open, and a later provider open
    // accepts on it again.
    ZTcloseLiaison(socketDescriptor);
    if (connexionFile != nullptr) zt_tool_os::unlink_path(connexionFile);
    return 0;
}

std::int32_t CloseSocketConnexionForServerConsumer(std::int32_t socketDescriptor) noexcept {
    ZTcloseLiaison(socketDescriptor);
    return 0;
}

}  // extern "C"
