// Masking of the password in received DOLV text before it is echoed.
//
// The editor logs in with OPEN_CONNECTION, SC(user,password): whoever traces
// received text, or sends a line of it back in a warning, passes it through
// here first, so that the password never reaches a trace, a trace file or a
// message.  The second argument of every SC command (the keyword in any
// letter case, as the parser reads it) is replaced by "****", length prefix
// included, so neither the password nor its length shows.  The text is read
// as the parser reads it: the characters of a text argument ("N:" and N
// characters) are not looked at, so a text that merely contains "SC(" is left
// as it is.  An SC command that is cut short or malformed is masked from its
// "(" to the end of the text (what follows may be the password in some
// form), a line end that ends the text kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dolv_redaction {

inline constexpr std::string_view mask = "****";

// The text with every password masked.
[[nodiscard]] std::string mask_open_connection(std::string_view text);
// The text as it reads after `before` (the line received before it, for an
// argument that runs over a line end), masked.
[[nodiscard]] std::string mask_open_connection(std::string_view before, std::string_view text);
// The lines of one received sequence, read one after the other with a line
// end between them (as the parser reads them), each masked.
[[nodiscard]] std::vector<std::string> mask_open_connection(
    std::span<const std::string_view> lines);

// One line of the text that the lines of a sequence make, each followed by
// a line end (a line end inside a line starts a new one), with its own line
// end: as received, and masked as it reads within the whole text, so that
// a password running over any number of lines is masked on each of them.
struct text_line {
    std::string received;
    std::string masked;
};
// Line `number` (from 1) of that text; nothing when it has fewer lines.
[[nodiscard]] std::optional<text_line> line_of(std::span<const std::string_view> lines,
                                               std::int32_t number);

}  // namespace dolv_redaction
