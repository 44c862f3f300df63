/*
 * Converts tokens and value kinds to their names and back, and finds the keyword token of a word
 * by a linear search of the same name table.
 */
#include "qtree/qtree_parser_tokens.hpp"

#include <array>

#include "containers/enum_images.hpp"
#include "containers/zt_strings.hpp"

namespace qtree_parser_tokens {

namespace {

// Expanded from the table that also makes the enum, so a token's number is its index here.
constexpr std::array<std::string_view, nb_tokens> images{{
#define QTREE_TOKEN_IMAGE(name) #name,
    QTREE_PARSER_TOKENS_TABLE(QTREE_TOKEN_IMAGE)
#undef QTREE_TOKEN_IMAGE
}};

// Written by hand: must keep the order of type_lexeme, whose value is the index.
constexpr std::array<std::string_view, 12> lexeme_images{
    "IVAL",   "SVAL",      "VIDE",      "KEY_WORD", "A_NODE",   "A_TREE",
    "DROITS", "NODE_INFO", "COND_TREE", "CS_VAR",   "FILE_REF", "MENU_TEXT_ITEM"};

constexpr std::size_t keyword_start = static_cast<std::size_t>(first_keyword);
// The longest keyword is BEGIN_PRECONDITION.
constexpr std::size_t longest_keyword = 18;

}  // namespace

std::string_view image(token t) noexcept {
    return enum_images::image(images, t);
}

token to_token(std::string_view text) {
    return enum_images::read<token>(images, text);
}

std::string_view image(type_lexeme k) noexcept {
    return enum_images::image(lexeme_images, k);
}

std::string_view keyword(token t) noexcept {
    const auto i = static_cast<std::size_t>(t);
    // Also stops a byte beyond the last token from indexing past the table.
    if (i < keyword_start || i >= images.size()) return {};
    return images[i].substr(3);
}

token word_token(std::string_view word) noexcept {
    // The upper bound keeps the copy below within u; the shortest keywords, such as ON and OR,
    // have two letters.
    if (word.size() < 2 || word.size() > longest_keyword) return token::IDENT;
    char u[longest_keyword];
    for (std::size_t k = 0; k < word.size(); ++k) u[k] = zt_strings::upper_ascii(word[k]);
    const std::string_view w(u, word.size());
    // For "on", w is "ON" and matches the five-character image "KW_ON" after its prefix.
    for (std::size_t i = keyword_start; i < images.size(); ++i)
        if (images[i].size() == w.size() + 3 && images[i].substr(3) == w)
            return static_cast<token>(i);
    return token::IDENT;
}

}  // namespace qtree_parser_tokens
