/*
 * Opens a tool's files by descriptor first, checks the kind of the opened file, and only then
 * turns it into a stdio stream, a lock or the temporary of a rewrite. The opens all pass through
 * open_checked; its callers differ in flags, mode and whether a character device is accepted.
 * Failures come back as null, false or -1 with the reason in errno, which is therefore saved
 * across the cleanup.
 */
#include "zt_env_files.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "zt_tool_os.hpp"

namespace zt_env_files {

namespace {

// The descriptor opened (non-blocking, so that a named pipe without a
// peer gives an answer at once) and checked against the accepted kinds;
// the non-blocking flag is taken back off.
int open_checked(const char* path, int flags, int mode, bool devices) noexcept {
    if (path == nullptr) {
        zt_tool_os::set_error_number(EINVAL);
        return -1;
    }
    const int all = flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int fd = (flags & O_CREAT) != 0
                       ? zt_tool_os::open_creating(path, all, static_cast<mode_t>(mode))
                       : zt_tool_os::open_path(path, all);
    if (fd < 0) return -1;
    // The kind is read from the descriptor, not the path, so the file checked is the file opened.
    // A pipe opened for reading gets this far and is refused; one opened for writing without a
    // reader has already failed above with ENXIO.
    struct stat st {};
    if (zt_tool_os::stat_descriptor(fd, &st) != 0 ||
        !(S_ISREG(st.st_mode) || (devices && S_ISCHR(st.st_mode)))) {
        zt_tool_os::close_descriptor(fd);
        zt_tool_os::set_error_number(EINVAL);
        return -1;
    }
    (void)zt_tool_os::set_status_flags(fd, zt_tool_os::status_flags(fd) & ~O_NONBLOCK);
    return fd;
}

std::FILE* stream_of(int fd, const char* how) noexcept {
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, how);
    // fdopen owns the descriptor only on success, so a failure closes it here.
    if (f == nullptr) {
        const int e = zt_tool_os::error_number();
        zt_tool_os::close_descriptor(fd);
        zt_tool_os::set_error_number(e);
    }
    return f;
}

}  // namespace

std::FILE* open_regular(const char* path) noexcept {
    return stream_of(open_checked(path, O_RDONLY, 0, false), "r");
}

std::FILE* open_append(const char* path, int mode) noexcept {
    return stream_of(open_checked(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, mode, true),
                     "a");
}

std::FILE* open_anew(const char* path, int mode) noexcept {
    return stream_of(
        open_checked(path, O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_NOFOLLOW, mode, true), "a");
}

bool make_lock(const char* path) noexcept {
    const int fd = open_checked(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0600, false);
    if (fd < 0) return false;
    zt_tool_os::close_descriptor(fd);
    return true;
}

bool replace_file(const char* path, const char* text, std::size_t n, int mode) noexcept {
    if (path == nullptr || (text == nullptr && n > 0)) {
        zt_tool_os::set_error_number(EINVAL);
        return false;
    }
    try {
        // The temporary sits beside its target because a rename replaces a file in one step only
        // within one file system.
        const std::string temporary = std::string(path) + ".tmp";
        const int fd = open_checked(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                    mode, false);
        if (fd < 0) return false;
        // A ".tmp" left by an earlier run keeps its old mode when opened, so the mode is set
        // again.
        bool ok = zt_tool_os::change_mode(fd, static_cast<mode_t>(mode)) == 0;
        // A write may take less than asked: 10 bytes may go as 4, then 6. With n at 0 nothing is
        // written and the new file is empty.
        for (std::size_t done = 0; ok && done < n;) {
            const ssize_t w = zt_tool_os::write_some(fd, text + done, n - done);
            ok = w > 0;
            if (ok) done += static_cast<std::size_t>(w);
        }
        int e = zt_tool_os::error_number();
        // A close can report a late write error, so it is checked before the rename; an earlier
        // failure keeps its own code.
        if (zt_tool_os::close_descriptor(fd) != 0 && ok) {
            ok = false;
            e = zt_tool_os::error_number();
        }
        if (ok && zt_tool_os::rename_path(temporary.c_str(), path) == 0) return true;
        if (ok) e = zt_tool_os::error_number();
        (void)zt_tool_os::unlink_path(temporary.c_str());
        zt_tool_os::set_error_number(e);
        return false;
    } catch (...) {
        zt_tool_os::set_error_number(ENOMEM);
        return false;
    }
}

}  // namespace zt_env_files
