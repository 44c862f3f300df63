// The decoders of the editor's answers to a dialogue window.
//
// An answer is one line of DOLV text, cut here into its fields directly (not
// through the protocol's grammar):
//   decode_mi: CODE(identifier,text field)        MI lines
//   decode_ds: CODE(identifier,text field)        RD lines with two fields
//   decode_rd: CODE(identifier,first,second,text field)
// Fields are separated by commas (a run of commas counts as one); the last
// character of the line closes it and is not examined.  The text field is
// empty, or at most one character (the empty text), or a length n, ":" and
// the text, which is taken as the n characters before the last character of
// the line, so that it may hold commas, colons and parentheses.  Only a line
// of exactly two characters has its code compared.
//
// Each decoder borrows one word-splitting slot of the text reader for the
// call and gives it back on every way out.  A line that is not of this form
// (an identifier or integer that is missing, not decimal or below 1, a
// length that is not decimal, a length that does not fit between its ":"
// and the last character, a text longer than the caller's buffer, no free
// reader slot) raises BAD_DOLV; the buffer is then left untouched and no
// result is given.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "containers/zt_error.hpp"

namespace decodage_dolv_dialogue {

ZT_EXCEPTION(BAD_DOLV, "DECODAGE_DOLV_DIALOGUE.BAD_DOLV");

struct identified_text {
    std::int32_t identifier = 0;  // at least 1
    std::int32_t length = 0;      // characters 0 .. length - 1 of the buffer hold the text
};

struct identified_pair_text {
    std::int32_t identifier = 0;  // at least 1
    std::int32_t first = 0;       // at least 1
    std::int32_t second = 0;      // at least 1
    std::int32_t length = 0;
};

[[nodiscard]] identified_text decode_mi(std::string_view line, std::span<char> text);
[[nodiscard]] identified_text decode_ds(std::string_view line, std::span<char> text);
[[nodiscard]] identified_pair_text decode_rd(std::string_view line, std::span<char> text);

}  // namespace decodage_dolv_dialogue
