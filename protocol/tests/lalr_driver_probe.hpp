// A small grammar on the system's LALR driver settings, so that the tests
// reach what no input of the real grammars reaches: a full stack (a
// right-recursive list) and the recovery that discards tokens (an error
// rule that is not fatal).
//
//   input : deep | stmts ;   deep : A deep | A ;
//   stmts : stmt | stmts stmt ;   stmt : B SEMI | error SEMI ;
#pragma once

#include <cstddef>
#include <vector>

namespace lalr_driver_probe {

enum probe_token : int { END = 0, A = 2, B = 3, SEMI = 4 };

struct probe_input {
    std::vector<int> tokens;
    std::size_t next = 0;
    int reports = 0;     // syntax errors reported
    int statements = 0;  // B SEMI reduced
    int recovered = 0;   // error SEMI reduced
};

// bison's yyparse: 0 accepted, 1 not recoverable; a full stack raises
// dolv_parser_tokens::SYNTAX_ERROR after its trace under U_DEFAULT.
[[nodiscard]] int parse(probe_input& in);

}  // namespace lalr_driver_probe
