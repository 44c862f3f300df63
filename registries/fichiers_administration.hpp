// What the users and groups files share: the names they can hold and the
// reading of their counts.
//
// Names (user ids, group and member names).  Those files are lines found
// by their first word (NB_USERS, DEF_USER, NB_GROUP, DEF_GROUP,
// END_DEF_GROUP, in any case), and the names they hold end up in paths,
// menus and the lines of mail and shell commands built by other units.  A name that is empty, holds
// a control character, '"', '$',
// '`' or '\', or whose first blank-separated word is one of those keywords
// in any case, is refused before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fichiers_administration {

// Why the name cannot be stored ("it is empty", "it holds the character
// $", ...); the empty text when it can.  The name itself is never part of
// the answer, so that a caller may trace the answer whatever the name holds.
[[nodiscard]] std::string reason_refused(std::string_view name);

// Whether the text holds a control character (a byte below 32, or 127).
[[nodiscard]] bool holds_control_character(std::string_view text) noexcept;

// The count of a header line (NB_USERS 3): a decimal number of 0 or more
// (digits only); anything else, and a number over 2147483647, gives none.
[[nodiscard]] std::optional<std::int32_t> read_count(std::string_view word) noexcept;

}  // namespace fichiers_administration
