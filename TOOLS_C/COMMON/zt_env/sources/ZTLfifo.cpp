// Named pipes.
#include "ZTLfifo.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// Null for an unlisted errno makes ZTcreeFIFO report kZt_ErrSystem with the number; a listed one
// gives kZt_ErrFifo.
const char* creation_explanation(int e) {
    switch (e) {
        case ENOENT: return "A component of the path prefix does  not exist.";
        case EACCES: return "A component of the  path  prefix  denies search permission.";
        case EEXIST: return "The named file already exists.";
        case ENOTDIR: return "A component of the path prefix is not  a directory.";
        case ENOSPC: return "The directory that would contain the new file cannot be extended.";
        case EROFS: return "The named file resides  on  a  read-only file system.";
        case ENAMETOOLONG: return "The length of the  path  string  exceeds {PATH_MAX}.";
        default: return nullptr;
    }
}

// Plays the same part for ZTouvrirFIFO, with the causes of a failed open.
const char* opening_explanation(int e) {
    switch (e) {
        case ENOENT: return "A directory component in pathname does not exist or is a dangling symbolic link.";
        case EACCES:
            return "The requested access to the file is not allowed, or one of the directories in pathname  did  "
                   "not  allow search (execute) permission.";
        case EFAULT: return "pathname points  outside  your  accessible  address space.";
        case EEXIST: return "pathname already exists and O_CREAT and O_EXCL were used.";
        case EISDIR: return "pathname  refers  to  a  directory  and  the access requested involved writing.";
        case EMFILE: return "The process already has the maximum number of files open.";
        case ETXTBSY:
            return "pathname refers to an  executable  image  which  is currently  being  executed  and  write  "
                   "access  was requested.";
        case ENAMETOOLONG: return "pathname was too long.";
        default: return nullptr;
    }
}

}  // namespace

namespace zt_env_internal {

// The two pipes are opened in the order given, one for reading and the other for writing. Each
// open may wait for the peer, so the peer must take the pipes in the same order with the opposite
// directions.
bool open_fifo_pair(const char* first, bool first_reads, const char* second, std::int32_t* read_fd,
                    std::int32_t* write_fd) noexcept {
    const std::int32_t a = ZTouvrirFIFO(first, first_reads ? 1 : 2);
    if (a < 0) return false;
    const std::int32_t b = ZTouvrirFIFO(second, first_reads ? 2 : 1);
    if (b < 0) {
        // The first pipe is closed again and the results are left untouched, so the caller has
        // nothing to close after a failure.
        zt_tool_os::close_descriptor(a);
        return false;
    }
    *read_fd = first_reads ? a : b;
    *write_fd = first_reads ? b : a;
    return true;
}

}  // namespace zt_env_internal

extern "C" {

std::int32_t ZTcreeFIFO(const char* path) noexcept {
    g_ztErrno = kZt_NoError;
    if (path == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("ZT creeFIFO:path==NULL");
        return -1;
    }
    // Mode 0600 lets just this user open the pipe. An existing file at the name is an error and is
    // not reused.
    if (zt_tool_os::make_fifo(path, 0600) == 0) return 0;
    // Saved before the texts are built, as that may change errno.
    const int e = zt_tool_os::error_number();
    const std::string head = format("ZT creeFIFO:error on path = '%s' -> ", path);
    if (const char* text = creation_explanation(e)) {
        g_ztErrno = kZt_ErrFifo;
        trace(head + text);
    } else {
        g_ztErrno = kZt_ErrSystem;
        trace(head + format("ZT creeFIFO:unknown errno = %d", e));
    }
    return -1;
}

// Mode 1 opens for reading, any other value for writing.
std::int32_t ZTouvrirFIFO(const char* path, std::int32_t mode) noexcept {
    g_ztErrno = kZt_NoError;
    if (path == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("ZT ouvrirFIFO:path==NULL");
        return -1;
    }
    const std::string head = format("ZT ouvrirFIFO:error on path = '%s' -> ", path);
    // Only a named pipe is opened: anything else planted at the name (a
    // link, a regular file) is refused before the open.
    struct stat st {};
    int fd = -1;
    // A failed look at the name is not an error here: the open below then fails too and gives the
    // errno to explain.
    if (zt_tool_os::lstat_path(path, &st) == 0 && !S_ISFIFO(st.st_mode)) {
        g_ztErrno = kZt_ErrFifo;
        trace(head + "not a named pipe.");
        return -1;
    }
    // Without O_NONBLOCK the open waits until the other end is opened. O_NOFOLLOW refuses a
    // symbolic link put at the name after the look above.
    fd = zt_tool_os::open_path(path, (mode == 1 ? O_RDONLY : O_WRONLY) | O_NOFOLLOW);
    if (fd >= 0) {
        // The name may have changed between the look and the open, so the type is tested again on
        // the descriptor itself.
        if (zt_tool_os::stat_descriptor(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return fd;
        zt_tool_os::close_descriptor(fd);
        g_ztErrno = kZt_ErrFifo;
        trace(head + "not a named pipe.");
        return -1;
    }
    const int e = zt_tool_os::error_number();
    // A listed cause gives kZt_ErrFifo; others, such as the ELOOP of a refused link, give
    // kZt_ErrSystem with the number in the trace.
    if (const char* text = opening_explanation(e)) {
        g_ztErrno = kZt_ErrFifo;
        trace(head + text);
    } else {
        g_ztErrno = kZt_ErrSystem;
        trace(head + format("unknown errno = %d", e));
    }
    return -1;
}

}  // extern "C"
