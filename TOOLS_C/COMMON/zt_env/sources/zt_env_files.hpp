// Opening the files a tool reads and writes so that what is planted at
// their names cannot change what is opened: a named pipe is never waited
// on, and a file created or appended to is never reached through a link.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zt_env_files {

// The file opened for reading when it is a regular file; null otherwise,
// with errno set (EINVAL for a file of another kind).
[[nodiscard]] std::FILE* open_regular(const char* path) noexcept;

// The file opened for appending, created with exactly the mode when
// missing (whatever the file-creation mask; an existing file keeps its),
// never through a link at the name and never waiting on a named pipe
// (refused, EINVAL); a character device such as /dev/null is accepted.
// Null on failure, errno set.
[[nodiscard]] std::FILE* open_append(const char* path, int mode) noexcept;

// open_append for a file that holds one run's writing alone: a regular file
// found there is emptied first (its mode kept); what is then written is
// still appended, so that two streams of one run on the same file never
// write over each other.  A device is opened as it is.
[[nodiscard]] std::FILE* open_anew(const char* path, int mode) noexcept;

// Creates (or keeps) the empty file at the path with mode 0600 exactly
// whatever the file-creation mask (an existing file keeps its), without
// following a link at the name and without waiting on a named pipe: true
// when the file exists as a regular file afterwards.
[[nodiscard]] bool make_lock(const char* path) noexcept;

// Replaces the file at the path by the n bytes of text, with the mode
// whatever the creation mask: they are written into the path followed by
// ".tmp" (created or emptied, never through a link nor a named pipe), which
// then takes the path's place, so that a reader finds the old file or the
// new one whole and a writer killed midway leaves a ".tmp" that the next
// replacement reuses.  False on failure (errno set), the file unchanged
// and the ".tmp" removed.
[[nodiscard]] bool replace_file(const char* path, const char* text, std::size_t n,
                                int mode) noexcept;

}  // namespace zt_env_files
