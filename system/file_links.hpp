// File links: the one type by which every path travels through the system,
// and the names of the files a process writes for itself.
//
// The path builder (context/services_fichiers) is the authority for the
// names of the environment's files and answers every category; it builds on
// this unit and re-exports its operations.  They live here, below the trace
// facility and the output files, because those need a path type and the
// name of the process's trace file before any installation directory is
// known.  This unit writes no trace.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace file_links {

// A path that would be longer than 350 characters.  The failure is the path
// builder's (services_fichiers re-exports it), hence its traced name.
ZT_EXCEPTION(PANIQUE_NOM_DE_FICHIERS, "SERVICES_FICHIERS.PANIQUE_NOM_DE_FICHIERS");

// A path of at most 350 characters; the default is the empty path.  Links
// are values: copied, returned and compared whole.
struct file_link {
    zt_strings::vstring path;
};

[[nodiscard]] inline bool operator==(const file_link& a, const file_link& b) noexcept {
    return a.path == b.path;
}

inline constexpr file_link empty_file_link{};

// The text unchanged (no trimming, no test that the file exists); more than
// 350 characters: zt_strings::STRING_TOO_LONG.  A text holding a NUL byte is
// refused with predefined::NAME_ERROR: every system call would see the path
// cut short there (deleting "victim\0.tmp" would delete "victim").  The
// path builder traces that refusal (services_fichiers::create_file_link).
[[nodiscard]] file_link create_file_link(std::string_view text);
// The path as a plain string: exactly its characters.
[[nodiscard]] std::string get_path(const file_link& link);
// The path's characters, without a copy; valid while the link lives.
[[nodiscard]] inline std::string_view path_view(const file_link& link) noexcept {
    return zt_strings::view(link.path);
}
// The number of characters of the path, 0 to 350.
[[nodiscard]] inline std::int32_t fl_length(const file_link& link) noexcept {
    return link.path.length;
}

// The path followed by the text, or the text followed by the path.  A plain
// text over 350 characters: zt_strings::STRING_TOO_LONG; a result over 350
// characters: zt_strings::VSTRING_TOO_LONG, and nothing is produced.
[[nodiscard]] inline file_link operator&(const file_link& link, const zt_strings::vstring& text) {
    return file_link{link.path & text};
}
[[nodiscard]] inline file_link operator&(const file_link& link, std::string_view text) {
    return file_link{link.path & text};
}
[[nodiscard]] inline file_link operator&(std::string_view text, const file_link& link) {
    return file_link{text & link.path};
}

// The pieces joined, without separator, into one link.  A piece over 350
// characters: zt_strings::STRING_TOO_LONG; a join over 350:
// PANIQUE_NOM_DE_FICHIERS; a piece holding a NUL byte:
// predefined::NAME_ERROR.  Nothing is traced.
[[nodiscard]] file_link join(std::initializer_list<std::string_view> pieces);

// The calling process's id in decimal, asked again at every call so that a
// forked child gets names of its own.
[[nodiscard]] std::string pid_image();

// The trace file of the process named root: "root.pid", in the working
// directory (the TRACES category of the path builder).  Failures: those of
// join.
[[nodiscard]] file_link trace_file(std::string_view root);

}  // namespace file_links
