/*
 * Joins a file's input state to a flex scanner, so that tokens, raw characters and positions come
 * from one object per open file. open_input must come first: until it has made the flex scanner,
 * yylex answers END_OF_INPUT and yytext an empty view. The position functions read the shared
 * state, not flex.
 */
#include "qtree/qtree_lexical_io.hpp"

#include <cstring>

#include "containers/predefined.hpp"

namespace qtree_lexical_io {

scanner::scanner() {
    state.category = utilitaires_traces::categorie_de_traces::U_QTREE_PARSER;
    state.fatal_message = fatal_message;
    state.buffer_limit = file_buffer_limit;
}

scanner::~scanner() {
    close_input(*this);
    if (flex) qtree_lexical_parser::destroy(flex);
}

void open_input(scanner& s, std::string_view path) {
    lexical_io::open_input(s.state, path);
    // A new flex scanner: a clean buffer, read from the first line.
    if (s.flex) qtree_lexical_parser::destroy(s.flex);
    // Cleared before create, so that if create throws, the destructor does not destroy the old
    // scanner a second time.
    s.flex = nullptr;
    s.flex = qtree_lexical_parser::create(s);
}

// The flex scanner stays until the next open_input or the destructor.
void close_input(scanner& s) noexcept {
    lexical_io::close_input(s.state);
}

bool is_open(const scanner& s) noexcept {
    return s.state.descriptor >= 0;
}

qtree_parser_tokens::token yylex(scanner& s, qtree_parser_tokens::yystype& value) {
    if (!s.flex) return qtree_parser_tokens::token::END_OF_INPUT;
    return static_cast<qtree_parser_tokens::token>(qtree_scan_token(&value, s.flex));
}

std::string_view yytext(const scanner& s) {
    return s.flex ? qtree_lexical_parser::text(s.flex) : std::string_view{};
}

char input(scanner& s) {
    if (!s.flex) return '\0';
    const int c = qtree_lexical_parser::raw_input(s.flex);
    if (c <= 0) return '\0';
    // The character takes its place in the positions: a line end moves to
    // the next line, anything else one column on.
    lexical_io::scanner_state& st = s.state;
    if (c == '\n') {
        ++st.tok_end_line;
        st.tok_end_col = 0;
    } else {
        ++st.tok_end_col;
    }
    return static_cast<char>(c);
}

std::int32_t yy_line_number(const scanner& s) noexcept {
    return s.state.tok_begin_line;
}

std::int32_t yy_begin_column(const scanner& s) noexcept {
    return s.state.tok_begin_col;
}

std::int32_t yy_get_token_line(const scanner& s, std::span<char> line) {
    const std::string_view l = lexical_io::token_line(s.state);
    // Checked before copying, so a line too long leaves the caller's buffer untouched.
    if (l.size() > line.size()) throw predefined::CONSTRAINT_ERROR();
    std::memcpy(line.data(), l.data(), l.size());
    return static_cast<std::int32_t>(l.size());
}

}  // namespace qtree_lexical_io

int qtree_yylex(qtree_parser_tokens::yystype* value, qtree_lexical_io::scanner& s) {
    return static_cast<int>(qtree_lexical_io::yylex(s, *value));
}
