/*
 * Converts between token values, their literal names and the words of received text. One array of
 * names, generated from the token table, serves all of it, so a name's index is its token's value.
 * Two-letter words are looked up in a table built from that array at compile time; longer ones are
 * compared with its keywords in turn.
 */
#include "protocol/dolv_parser_tokens.hpp"

#include <array>

#include "containers/enum_images.hpp"
#include "containers/zt_strings.hpp"

namespace dolv_parser_tokens {

namespace {

constexpr std::array<std::string_view, nb_tokens> images{{
#define DOLV_TOKEN_IMAGE(name) #name,
    DOLV_PARSER_TOKENS_TABLE(DOLV_TOKEN_IMAGE)
#undef DOLV_TOKEN_IMAGE
}};

constexpr std::size_t keyword_start = static_cast<std::size_t>(first_keyword);

}  // namespace

std::string_view image(token t) noexcept {
    return enum_images::image(images, t);
}

token to_token(std::string_view text) {
    return enum_images::read<token>(images, text);
}

std::string_view keyword(token t) noexcept {
    const auto i = static_cast<std::size_t>(t);
    // Other tokens have no prefix to cut: PAR_O would come out as "_O".
    if (i < keyword_start || i >= images.size()) return {};
    return images[i].substr(3);
}

namespace {

constexpr bool is_letter(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}

// The two-letter keywords, which are most of every model's words, by their
// two letters: (first - 'A') * 26 + (second - 'A'); IDENT where there is none.
constexpr auto two_letter_keywords = [] {
    std::array<token, 26 * 26> table{};
    // A zeroed entry would mean END_OF_INPUT instead of an ordinary word.
    table.fill(token::IDENT);
    for (std::size_t i = keyword_start; i < images.size(); ++i) {
        const std::string_view k = images[i].substr(3);
        if (k.size() == 2 && is_letter(k[0]) && is_letter(k[1]))
            table[static_cast<std::size_t>((k[0] - 'A') * 26 + (k[1] - 'A'))] =
                static_cast<token>(i);
    }
    return table;
}();

}  // namespace

token word_token(std::string_view word) noexcept {
    if (word.size() == 2) {
        const char a = zt_strings::upper_ascii(word[0]);
        const char b = zt_strings::upper_ascii(word[1]);
        // A digit or underscore could index outside the table or hit another pair's entry.
        if (!is_letter(a) || !is_letter(b)) return token::IDENT;
        // For "db" the index is 3 * 26 + 1 = 79, which holds KW_DB.
        return two_letter_keywords[static_cast<std::size_t>((a - 'A') * 26 + (b - 'A'))];
    }
    // The longest keyword is SEND_DOLV_FILE.
    if (word.size() < 2 || word.size() > 14) return token::IDENT;
    // Filled without a terminator; the length check above keeps the copy within it.
    char u[14];
    for (std::size_t k = 0; k < word.size(); ++k) u[k] = zt_strings::upper_ascii(word[k]);
    const std::string_view w(u, word.size());
    for (std::size_t i = keyword_start; i < images.size(); ++i)
        if (images[i].substr(3) == w) return static_cast<token>(i);
    return token::IDENT;
}

}  // namespace dolv_parser_tokens
