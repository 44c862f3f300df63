// What every generated LALR(1) parser of the system (DOLV text,
// question-tree files, the formalism file) shares around bison's driver.
//
// The driver is bison's own: a state whose only action is a reduction
// reduces without reading a token (so that a rule's action may read raw
// characters right after the token before it); at an unexpected token with
// no recovery under way it reports it (the grammar's yyerror receives
// bison's "syntax error"), then pops states until one shifts the error
// token, which it shifts, discarding the tokens that have no action there;
// three tokens shifted end the recovery, so that a later error is reported
// again; the input ending while tokens are discarded, or no state shifting
// the error token, makes the parse fail (yyparse answers 1).
//
// The stack holds the initial state and 300 more: each grammar defines
// YYMAXDEPTH and YYINITDEPTH as ZT_LALR_STACK_DEPTH, and bison, which runs
// out one place before the end of its arrays, then calls yyerror with
// "memory exhausted" when a shift or a goto would go past the 301st place.
// The grammar's yyerror gives that message to stack_exceeded.
#pragma once

#include <string_view>

#include "system/utilitaires_traces.hpp"

// One place more than the parser may use (see above).
#define ZT_LALR_STACK_DEPTH 302

namespace lalr_driver {

inline constexpr int stack_places = 301;
static_assert(ZT_LALR_STACK_DEPTH == stack_places + 1);

// Bison's message for a full stack.
[[nodiscard]] inline bool is_stack_exhausted(std::string_view bison_message) noexcept {
    return bison_message == "memory exhausted";
}

// A full stack: traces " Stack size exceeded on state_stack" under the
// language's parser category and raises the language's SYNTAX_ERROR.
template <class SyntaxError>
[[noreturn]] void stack_exceeded(utilitaires_traces::categorie_de_traces category) {
    utilitaires_traces::affiche_trace(category, " Stack size exceeded on state_stack");
    throw SyntaxError();
}

}  // namespace lalr_driver
