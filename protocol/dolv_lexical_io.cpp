/*
 * Keeps the one scanner through which DOLV text is read, and offers the token, character and
 * position calls that work on it. open_input must come first: it resets the positions, opens the
 * source and builds a new flex scanner. yylex then draws tokens from that scanner, and the line
 * and column calls answer from the position and line state kept beside it.
 */
#include "protocol/dolv_lexical_io.hpp"

#include <cstring>

#include "containers/predefined.hpp"

namespace dolv_lexical_io {

namespace {

scanner make_scanner() {
    scanner s;
    s.state.category = utilitaires_traces::categorie_de_traces::U_DOLV_PARSER;
    s.state.fatal_message = fatal_message;
    s.state.buffer_limit = file_buffer_limit;
    return s;
}

}  // namespace

scanner& the_scanner() noexcept {
    // Built on the first call and shared by every function here, so only one input can be read at
    // a time.
    static scanner s = make_scanner();
    return s;
}

void open_input(std::string_view name) {
    scanner& s = the_scanner();
    // The positions start afresh even when the file cannot be opened, as
    // the runtime's do.
    s.position = token_position{};
    lexical_io::open_input(s.state, name);
    // A new flex scanner: a clean buffer, read from the first line.
    if (s.flex) dolv_lexical_parser::destroy(s.flex);
    // Cleared before create, so that a create that raises leaves no pointer to the destroyed
    // scanner.
    s.flex = nullptr;
    s.after_minus = false;
    s.flex = dolv_lexical_parser::create(s);
}

// The flex scanner and the positions stay until the next open_input.
void close_input() noexcept {
    lexical_io::close_input(the_scanner().state);
}

dolv_parser_tokens::token yylex(dolv_parser_tokens::yystype& value) {
    scanner& s = the_scanner();
    if (!s.flex) return dolv_parser_tokens::token::END_OF_INPUT;
    return static_cast<dolv_parser_tokens::token>(dolv_yylex(&value, s.flex));
}

std::string_view yytext() {
    scanner& s = the_scanner();
    return s.flex ? dolv_lexical_parser::text(s.flex) : std::string_view{};
}

char input() {
    scanner& s = the_scanner();
    if (!s.flex) return '\0';
    const int c = dolv_lexical_parser::raw_input(s.flex);
    // A negative result becomes NUL, which the caller cannot tell from a NUL byte in the text.
    return c < 0 ? '\0' : static_cast<char>(c);
}

void input(char* out, std::size_t n) {
    scanner& s = the_scanner();
    if (!s.flex) {
        std::memset(out, 0, n);
        return;
    }
    (void)dolv_lexical_parser::raw_read(s.flex, out, n);
}

void output(char c) {
    utilitaires_traces::affiche_trace_c(utilitaires_traces::categorie_de_traces::U_DOLV_PARSER, c);
}

std::int32_t yy_line_number() noexcept {
    return begin_line(the_scanner().position);
}
std::int32_t yy_begin_column() noexcept {
    return begin_column(the_scanner().position);
}
std::int32_t yy_end_column() noexcept {
    return end_column(the_scanner().position);
}

std::int32_t yy_get_token_line(std::span<char> line) {
    const std::string_view l = token_line();
    // Checked before the copy: a 350-character line fills a span of 350, one of 351 raises and
    // writes nothing. No terminator is added, so the caller needs the returned length.
    if (l.size() > line.size()) throw predefined::CONSTRAINT_ERROR();
    std::memcpy(line.data(), l.data(), l.size());
    return static_cast<std::int32_t>(l.size());
}

std::string_view token_line() noexcept {
    const scanner& s = the_scanner();
    return lexical_io::token_line(s.state, begin_line(s.position));
}
std::string_view line_before_token_line() noexcept {
    const scanner& s = the_scanner();
    return lexical_io::line_before_token_line(s.state, begin_line(s.position));
}
std::int32_t token_line_number() noexcept {
    const scanner& s = the_scanner();
    return lexical_io::token_line_number(s.state, begin_line(s.position));
}

}  // namespace dolv_lexical_io
