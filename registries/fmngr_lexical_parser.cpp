/*
 * Turns keyword tokens into their texts and back, and finds the source line a token stands on for
 * the error report. Both directions rely on keyword_texts following the order of the token
 * enumeration, so that a text's index plus first_keyword is its token. The input constructor fills
 * in the text and path before it opens the scanner on them.
 */
#include "registries/fmngr_lexical_parser.hpp"

#include "containers/zt_strings.hpp"

namespace fmngr_lexical_parser {

namespace {


}  // namespace

std::string get_keyword(fmngr_parser_tokens::token t) {
    const auto position = static_cast<std::size_t>(t);
    if (position < fmngr_parser_tokens::first_keyword ||
        position >= fmngr_parser_tokens::first_keyword + fmngr_parser_tokens::nb_keywords)
        return {};
    std::string text(
        fmngr_parser_tokens::keyword_texts[position - fmngr_parser_tokens::first_keyword]);
    for (char& c : text) c = zt_strings::lower_ascii(c);
    return text;
}

fmngr_parser_tokens::token keyword_of(std::string_view word) noexcept {
    for (std::size_t i = 0; i < fmngr_parser_tokens::nb_keywords; ++i)
        if (zt_strings::same_ignoring_case(word, fmngr_parser_tokens::keyword_texts[i]))
            return static_cast<fmngr_parser_tokens::token>(fmngr_parser_tokens::first_keyword + i);
    return fmngr_parser_tokens::token::IDENT;
}

std::string_view token_line_text(const scan_state& s) noexcept {
    const std::string_view text = s.content;
    const std::size_t at = s.token_offset < text.size() ? s.token_offset : text.size();
    // The search starts before the token, so a token at a line end belongs to the line it closes:
    // in "ab\ncd", offset 2 gives "ab" and offset 3 gives "cd".
    const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    const std::size_t begin = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin);
}

input::input(std::string_view content, std::string_view path) {
    state_.content = content;
    state_.path = path;
    open_input(state_);
}

}  // namespace fmngr_lexical_parser
