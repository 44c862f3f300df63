#include "registries/fmngr_lexical_parser.hpp"

namespace fmngr_lexical_parser {

namespace {

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_in_capitals(std::string_view word, std::string_view capitals) {
    if (word.size() != capitals.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper_ascii(word[i]) != capitals[i]) return false;
    return true;
}

}  // namespace

std::string get_keyword(fmngr_parser_tokens::token t) {
    const auto position = static_cast<std::size_t>(t);
    if (position < fmngr_parser_tokens::first_keyword ||
        position >= fmngr_parser_tokens::first_keyword + fmngr_parser_tokens::nb_keywords)
        return {};
    std::string text(
        fmngr_parser_tokens::keyword_texts[position - fmngr_parser_tokens::first_keyword]);
    for (char& c : text) c = lower_ascii(c);
    return text;
}

fmngr_parser_tokens::token keyword_of(std::string_view word) noexcept {
    for (std::size_t i = 0; i < fmngr_parser_tokens::nb_keywords; ++i)
        if (equal_in_capitals(word, fmngr_parser_tokens::keyword_texts[i]))
            return static_cast<fmngr_parser_tokens::token>(fmngr_parser_tokens::first_keyword + i);
    return fmngr_parser_tokens::token::IDENT;
}

std::string_view token_line_text(const scan_state& s) noexcept {
    const std::string_view text = s.content;
    const std::size_t at = s.token_offset < text.size() ? s.token_offset : text.size();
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
