/* See lalr_driver_probe.hpp. */
%define api.pure full
%define api.prefix {probe_yy}
%define api.token.prefix {TOK_}
%define api.value.type {int}
%define lr.type lalr
%param {lalr_driver_probe::probe_input& in}

%code requires {
#include "protocol/tests/lalr_driver_probe.hpp"
}

%code {
#include "protocol/dolv_parser_tokens.hpp"
#include "protocol/lalr_driver.hpp"

#define YYMAXDEPTH ZT_LALR_STACK_DEPTH
#define YYINITDEPTH ZT_LALR_STACK_DEPTH

int probe_yylex(int* value, lalr_driver_probe::probe_input& in) {
    *value = 0;
    return in.next < in.tokens.size() ? in.tokens[in.next++] : 0;
}

void probe_yyerror(lalr_driver_probe::probe_input& in, const char* message) {
    if (lalr_driver::is_stack_exhausted(message))
        lalr_driver::stack_exceeded<dolv_parser_tokens::SYNTAX_ERROR>(
            utilitaires_traces::categorie_de_traces::U_DEFAULT);
    ++in.reports;
}
}

%token END 0
%token A 2 B 3 SEMI 4

%%

input: deep | stmts ;
deep: A deep | A ;
stmts: stmt | stmts stmt ;
stmt:
    B SEMI { ++in.statements; }
  | error SEMI { ++in.recovered; }
  ;

%%

int lalr_driver_probe::parse(probe_input& in) { return probe_yyparse(in); }
