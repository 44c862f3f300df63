// The thin layer through which the system reaches the operating system.
//
// No function here raises or ends the process: each returns the system's
// own result and leaves the decision to its caller, which traces and
// raises.  Standard output and standard error are written directly with
// write(2), unbuffered, so that lines from every unit keep their order and
// nothing is pending when the process forks or runs a shell command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt_encapsulation {

// ---- byte streams ----------------------------------------------------------

// Writes all n bytes (retrying short writes and EINTR).  Answers n, or -1
// when a write fails (errno is left as that write set it).
std::int64_t ZT_encapsulation_write_all(int fd, const char* buffer, std::size_t n) noexcept;

// The one writer of standard output and standard error of the process.
void ZT_encapsulation_stdout(std::string_view text) noexcept;
void ZT_encapsulation_stderr(std::string_view text) noexcept;

// ---- text files written and read whole ---------------------------------------

// Opens for writing at the end of the file, creating it (mode 0644) when
// create is true.  Answers the descriptor, negative on failure.
int ZT_encapsulation_open_append(const char* path, bool create) noexcept;
// Opens for writing, creating or emptying the file (mode 0644).
int ZT_encapsulation_open_truncate(const char* path) noexcept;
// Reads the whole file into out.  Answers 0, or -1 (errno set).
int ZT_encapsulation_read_whole_file(const char* path, std::string& out) noexcept;
// close(2); answers its result without reporting.
int ZT_encapsulation_close_quiet(int fd) noexcept;
// Answers true when the path names an existing file (of any kind).
bool ZT_encapsulation_path_exists(const char* path) noexcept;
// unlink(2); answers its result without reporting.
int ZT_encapsulation_unlink_quiet(const char* path) noexcept;

}  // namespace zt_encapsulation

// ---- traces ----
// Calls of the output files, the trace facility, the standard input/output
// gate and the path builder.  Each answers its result, or minus the system's
// error number when the call fails; nothing is reported.

namespace zt_encapsulation {

// How ZT_encapsulation_file_open opens a file for writing.
enum class file_open_mode : std::uint8_t {
    APPEND_EXISTING,   // at its end; the file must exist
    APPEND_OR_CREATE,  // at its end, creating it (mode 0644) when missing
    CREATE_TRUNCATE,   // created (mode 0644), or emptied when it exists
    REWRITE_EXISTING,  // emptied; the file must exist
};

// open(2) for writing; answers the descriptor, or -errno.
int ZT_encapsulation_file_open(const char* path, file_open_mode mode) noexcept;
// Writes all n bytes: one write(2) unless the system writes less (retrying
// EINTR).  On an append descriptor one call keeps the bytes together.
// Answers 0, or -errno.
int ZT_encapsulation_file_write(int fd, const char* buffer, std::size_t n) noexcept;
// close(2); answers 0, or -errno.
int ZT_encapsulation_file_close(int fd) noexcept;
// unlink(2); answers 0, or -errno.
int ZT_encapsulation_file_delete(const char* path) noexcept;
// mkdir(2) with the given permission bits; answers 0, or -errno.
int ZT_encapsulation_make_directory(const char* path, unsigned mode) noexcept;
// getpid(2).
int ZT_encapsulation_process_id() noexcept;

// The Mac OS Roman to ISO 8859-1 table of the standard output gate.
extern const unsigned char ZT_encapsulation_mac_to_iso_table[256];

// Replaces every byte before the first NUL of s by its entry in the table;
// the NUL and what follows it are left as they are.
void ZT_encapsulation_string_mac_to_iso(char* s) noexcept;

}  // namespace zt_encapsulation

// ---- reader ----------------------------------------------------------------------

namespace zt_encapsulation {

// Opens an existing file for reading (never creates it).  Answers the
// descriptor, negative on failure (errno set).
int ZT_encapsulation_open_read_text(const char* path) noexcept;

}  // namespace zt_encapsulation

// ---- strings ----

namespace zt_encapsulation {

// read(2) of at most n bytes, retrying EINTR; reports nothing.  Answers the
// count read (0 at the end of the input), or -1 (errno left as read set it).
std::int64_t ZT_encapsulation_read_text(int fd, char* buffer, std::size_t n) noexcept;

}  // namespace zt_encapsulation
