// The tokens of received DOLV text, the semantic value the scanner and the
// parser hand each other, and the failure of a parse that cannot go on.
//
// The position of a token is its number in the grammar: the scanner answers
// it and the parser's tables are indexed by it.  END_OF_INPUT is 0; ERROR is
// the parser's error token, which the scanner never answers.  Keywords are
// the image of their token without "KW_" (KW_ACK_SESS is ACK_SESS).
#pragma once

#include <cstdint>
#include <string_view>

#include "containers/zt_error.hpp"

namespace dolv_parser_tokens {

// A parse that cannot go on: no state on the stack takes the error token, the
// input ends while tokens are being discarded after an error, or the stack
// is full.
ZT_EXCEPTION(SYNTAX_ERROR, "DOLV_PARSER_TOKENS.SYNTAX_ERROR");

// clang-format off
#define DOLV_PARSER_TOKENS_TABLE(X) \
    X(END_OF_INPUT) X(ERROR) X(PAR_O) X(PAR_F) X(DPOINT) X(MOINS) X(NUMBER) X(VIRG) X(IDENT) \
    X(KW_CN) X(KW_CA) X(KW_CT) X(KW_CM) X(KW_DB) X(KW_FB) X(KW_CB) X(KW_SC) X(KW_OC) \
    X(KW_DI) X(KW_CI) X(KW_FI) X(KW_OS) X(KW_QQ) X(KW_DT) X(KW_FT) X(KW_PQ) X(KW_DE) \
    X(KW_FE) X(KW_QT) X(KW_QO) X(KW_PO) X(KW_FC) X(KW_SS) X(KW_RS) X(KW_FS) X(KW_MS) \
    X(KW_PI) X(KW_PT) X(KW_TQ) X(KW_AASKREG) X(KW_RELREG) X(KW_ACK_SESS) X(KW_END_TOOL) \
    X(KW_STT_MSG) X(KW_FATAL_PB) X(KW_START_TOOL) X(KW_SESSION_VAR) X(KW_SEND_DOLV_FILE) \
    X(KW_LOCK_MODEL) X(KW_UNLOCK_MODEL) X(KW_CHANGE_MODEL) X(KW_ASKREG)
// clang-format on

enum class token : std::uint8_t {
#define DOLV_TOKEN_LITERAL(name) name,
    DOLV_PARSER_TOKENS_TABLE(DOLV_TOKEN_LITERAL)
#undef DOLV_TOKEN_LITERAL
};

inline constexpr int nb_tokens = 52;
// The first keyword token; the 43 keywords run from it to the last token.
inline constexpr token first_keyword = token::KW_CN;

// The literal in capitals ("KW_CN").
[[nodiscard]] std::string_view image(token t) noexcept;
// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] token to_token(std::string_view text);

// The keyword of a keyword token (CN for KW_CN); empty for the others.
[[nodiscard]] std::string_view keyword(token t) noexcept;
// The keyword token of a word, its letter case ignored, or IDENT when the
// word is none.
[[nodiscard]] token word_token(std::string_view word) noexcept;

enum class type_lexeme : std::uint8_t { IVAL, SVAL, VIDE, DOLV };

// The value of a token or of a reduced symbol.  The scanner gives a NUMBER
// the magnitude of its digits (up to 2^31, which only a "-" before it may
// take); an integer argument holds its signed value; a text argument is the
// place of its first character in the parse's text pool (text) and the
// count of its characters (ival): its characters are read raw while the
// command is being parsed and given to the instruction when the command is
// complete.  An instruction is never held here: each
// command appends its instruction to the program as soon as it is complete.
// The fields in this order make a 16-byte value, which the parser copies
// at every shift and reduction.
struct yystype {
    std::int64_t ival = 0;
    std::int32_t text = -1;
    type_lexeme kind = type_lexeme::VIDE;
};
static_assert(sizeof(yystype) == 16);

}  // namespace dolv_parser_tokens
