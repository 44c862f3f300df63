// The scanner of the formalism file.
//
// Tokens, by the longest match, the earlier rule winning between matches of
// one length: "," ";" "=>" "$" "(" ")" ":" "." "-"; a quoted text ("'" to
// the next "'", read whole before anything after it is looked at, so that
// any byte inside it is kept); a run of digits (NUMBER); a run of letters,
// digits, "_" and "|" (a keyword when it equals one in capitals, else
// IDENT, as written).  A comment ("/*" to the last "*/" of its line, at
// least "/**/") and every other character below 128 are skipped, each such
// character traced as one line under U_FMNGR_PARSER.  Every character
// outside quoted texts is examined, comments included: a byte of 128 or
// more there, or a number over 2147483647, ends the reading (see
// fmngr_parser_tokens.hpp).
//
// Each reading has a scanner of its own over the file's text in memory: the
// process's standard input is never involved, and nothing of one reading
// is left for the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registries/fmngr_parser_tokens.hpp"

namespace fmngr_lexical_parser {

// The keyword text of a keyword token in lower case (KW_ROOT_REFERENCE_FILE
// gives root_reference_file); empty for any other token.
[[nodiscard]] std::string get_keyword(fmngr_parser_tokens::token t);

// The keyword token a word stands for, compared in capitals; IDENT when it
// is none.
[[nodiscard]] fmngr_parser_tokens::token keyword_of(std::string_view word) noexcept;

// The input of one reading and where the scanner stands in it.
struct scan_state {
    std::string_view content;  // the whole text read
    std::string_view path;     // the file's name, for the located report
    std::size_t offset = 0;    // of the next character to scan
    std::int32_t line = 1;     // of the next character, from 1
    std::int32_t column = 1;   // of the next character, from 1
    // The current token (the end of the input stands just after the last
    // character).
    std::size_t token_offset = 0;
    std::int32_t token_line = 1;
    std::int32_t token_column = 1;
    // The last quoted text was longer than 350 characters: its token holds
    // the first 350, and the rule that takes it says what is too long.
    bool quoted_too_long = false;
    void* scanner = nullptr;  // the generated scanner's own state
};

// The text of the line that holds the current token, without its line end.
[[nodiscard]] std::string_view token_line_text(const scan_state& s) noexcept;

// Sets up a fresh scanner over s.content (open_input) and frees it
// (close_input, also when none is set up).
void open_input(scan_state& s);
void close_input(scan_state& s) noexcept;

// A scanner for the time of one reading, freed however the reading ends.
class input {
  public:
    input(std::string_view content, std::string_view path);
    input(const input&) = delete;
    input& operator=(const input&) = delete;
    ~input() { close_input(state_); }
    [[nodiscard]] scan_state& state() noexcept { return state_; }

  private:
    scan_state state_;
};

}  // namespace fmngr_lexical_parser
