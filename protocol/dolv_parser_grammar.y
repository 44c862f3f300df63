/* The grammar of received DOLV text and its rule actions.
 *
 * A parse accepts exactly one unit followed by the end of the input: a
 * model, a question transmission, a session command or a tool command.
 * Every list is left-recursive, so a model of any size stays within the
 * parser's stack.  Each command that builds an instruction appends it to
 * the program as soon as its ")" is read.  After an element command, the
 * element commands that follow, each on a line the scanner can take whole,
 * are built and taken at once (elements_ahead), as the rules would read
 * them token by token.
 *
 * Error rules: for each command, a rule made of the code, a correct prefix
 * of the command and `error` exists at each position listed with it, and its
 * action is fatal with that position's message.  The recovery pops states
 * until one shifts `error`, so the message is that of the longest correct
 * prefix of the current command that has an error rule; where no state on
 * the stack has one (MS, SS, RS, FS, FC, CI, TQ, elements without DB, between
 * the commands of a question transmission or of DI() CI(...) FI(), the first
 * token) the parse fails (dolv_parser_tokens::SYNTAX_ERROR).
 *
 * A text argument is NUMBER ":" and then exactly NUMBER raw characters:
 * the state after ":" has one reduction only, which the driver takes without
 * reading a token, and its action reads the characters with the scanner's
 * input.
 */

%define api.pure full
%define api.prefix {dolv_yy}
%define api.token.prefix {TOK_}
%define api.value.type {dolv_parser_grammar::value}
%define lr.type lalr
%define api.token.raw
%define parse.error simple
%param {void* scanner}
%parse-param {dolv_parser::detail::parse_context& ctx}

%code top {
#include <string_view>

#include "protocol/dolv_parser.hpp"

// The reporting operation, named before the prefix macros rename every
// "yyerror" of this file to the generated parser's own.
namespace {
void (*const report)(std::string_view, bool) = &dolv_parser::yyerror;
}
}

%code requires {
#include <cstdint>

#include "protocol/dolv_parser.hpp"
#include "protocol/dolv_parser_tokens.hpp"

namespace dolv_parser_grammar {

// The value of a token or of a reduced symbol on the parser's stack: one
// word, which the parser copies at every shift and reduction.  The scanner
// gives a NUMBER the magnitude of its digits (up to 2^31); an integer
// argument holds its signed value; a text argument, whose characters are in
// the parse's text pool, holds text_values plus its place there times
// text_place_unit plus its count of characters (at most 350), so that every
// text is at or above text_values and every integer below it.
// (dolv_parser_tokens::yystype is the same value for the scanner's other
// callers.)
struct value {
    std::int64_t ival = 0;
};
inline constexpr std::int64_t text_values = std::int64_t{1} << 40;
inline constexpr std::int64_t text_place_unit = 1024;

}  // namespace dolv_parser_grammar
}

%code {
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_lexical_io.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "protocol/lalr_driver.hpp"
#include "protocol/parser_reports.hpp"

#define YYMAXDEPTH ZT_LALR_STACK_DEPTH
#define YYINITDEPTH ZT_LALR_STACK_DEPTH

// The scanner's entry and its raw read of a text, defined with the scanner
// at the end of this file and inlined at the parser's calls of them.
namespace dolv_lexical_parser {
[[gnu::always_inline]] inline int next_token(dolv_parser_grammar::value* value, void* scanner);
[[gnu::always_inline]] inline void read_text_raw(void* scanner, char* out, std::size_t n);
[[gnu::always_inline]] inline bool peek_line_command(void* scanner, line_command& c);
[[gnu::always_inline]] inline void pass_line_command(void* scanner, const line_command& c);
}

namespace {

using K = glst_dolv_instructions::type_dolv_instruction;
using dolv_parser_grammar::value;
using dolv_parser::detail::parse_context;

// The messages of the error rules.
constexpr const char* open_expected = "\"(\" expected.";
constexpr const char* close_expected = "\")\" expected.";
constexpr const char* comma_expected = "\",\" expected.";
constexpr const char* comma_or_close_expected = "\",\" or \")\" expected.";
constexpr const char* text_expected = "Text expected.";
constexpr const char* value_expected = "Value expected.";
constexpr const char* integer_expected = "integer expected.";
constexpr const char* positive_expected = "positive expected.";

[[noreturn]] void fatal(const char* message) {
    report(message, true);
    throw dolv_parser::DOLV_SYNTAXIC_ERROR();  // yyerror has raised it already
}

value text_value(std::size_t start, std::size_t length) {
    return {dolv_parser_grammar::text_values +
            static_cast<std::int64_t>(start) * dolv_parser_grammar::text_place_unit +
            static_cast<std::int64_t>(length)};
}
bool is_text(const value& v) { return v.ival >= dolv_parser_grammar::text_values; }

// Room for n more characters at the end of the text pool; where they go.
char* text_room(parse_context& ctx, std::size_t n) {
    if (ctx.texts.size() < ctx.texts_used + n) ctx.texts.resize(ctx.texts_used + n + 1024);
    return ctx.texts.data() + ctx.texts_used;
}

// The raw characters of a text argument, after its ":", read straight into
// the text pool.  The 351st character fails as a bounded string that would
// grow past 350 fails.  At the end of the input the scanner gives NUL
// characters, which count too.
value read_text(parse_context& ctx, void* scanner, const value& length) {
    constexpr auto most = static_cast<std::int64_t>(zt_strings::vstring_size);
    const auto n = static_cast<std::size_t>(length.ival < most ? length.ival : most);
    dolv_lexical_parser::read_text_raw(scanner, text_room(ctx, n), n);
    if (length.ival > most) {
        // The 351st character is read before the failure, as one at a time.
        (void)dolv_lexical_parser::raw_input(scanner);
        throw zt_strings::VSTRING_TOO_LONG();
    }
    const std::size_t start = ctx.texts_used;
    ctx.texts_used += n;
    return text_value(start, n);
}

value integer_value(bool negative, const value& number) {
    return {negative ? -number.ival : number.ival};
}

// An integer argument as a text: its decimal image, with one blank before a
// value that is not negative.
value image_text(parse_context& ctx, const value& v) {
    std::string text = v.ival >= 0 ? " " : "";
    text.append(types_predefinis::int_to_string(static_cast<std::int32_t>(v.ival)));
    std::memcpy(text_room(ctx, text.size()), text.data(), text.size());
    const std::size_t start = ctx.texts_used;
    ctx.texts_used += text.size();
    return text_value(start, text.size());
}

std::string_view text_of(const parse_context& ctx, const value& v) {
    const std::int64_t t = v.ival - dolv_parser_grammar::text_values;
    return {ctx.texts.data() + t / dolv_parser_grammar::text_place_unit,
            static_cast<std::size_t>(t % dolv_parser_grammar::text_place_unit)};
}

std::int32_t integer_of(const value& v) { return static_cast<std::int32_t>(v.ival); }

// Appends a built instruction; the command's texts are no longer needed.
[[gnu::always_inline]] inline void append(parse_context& ctx,
                                          glst_dolv_instructions::dolv_instruction i) {
    ctx.program.append(i);
    ctx.texts_used = 0;
}

[[gnu::always_inline]] inline glst_dolv_args::argument_view argument_of(const parse_context& ctx,
                                                                        const value& a) {
    if (is_text(a)) return {false, 0, text_of(ctx, a)};
    return {true, integer_of(a), {}};
}

// Builds the instruction of that kind with these arguments, in one block,
// and appends it.
template <class... Views>
[[gnu::always_inline]] inline void emit_views(parse_context& ctx, K kind, const Views&... arguments) {
    glst_dolv_args::argument_list given{};
    if constexpr (sizeof...(Views) > 0) given = glst_dolv_args::make_argument_list(arguments...);
    append(ctx, {kind, given});
}
template <class... Values>
void emit(parse_context& ctx, K kind, const Values&... arguments) {
    emit_views(ctx, kind, argument_of(ctx, arguments)...);
}

// A command read ahead by the scanner (elements_ahead, below), built as its
// rule builds it: false, and nothing built, when it is none of the element
// commands' forms that build an instruction with no message (the long PO
// whose first value is not -1 warns: the parser reads it).
bool emit_line_command(parse_context& ctx, const dolv_lexical_parser::line_command& c) {
    const auto a = [&c](int k) -> glst_dolv_args::argument_view {
        if ((c.texts >> k & 1u) != 0) return {false, 0, c.text[k]};
        return {true, c.integer[k], {}};
    };
    // The count of arguments and which of them are texts.
    constexpr auto form = [](int count, unsigned texts) { return static_cast<unsigned>(count) << 8 | texts; };
    const unsigned f = form(c.count, c.texts);
    switch (c.keyword) {
    case TOK_KW_CN:
        if (f != form(2, 0b1)) return false;
        emit_views(ctx, K::CREATE_NODE, a(0), a(1));
        return true;
    case TOK_KW_CA:
        if (f != form(4, 0b1)) return false;
        emit_views(ctx, K::CREATE_ARC, a(0), a(1), a(2), a(3));
        return true;
    case TOK_KW_CT:
        if (f != form(3, 0b101)) return false;
        emit_views(ctx, K::CREATE_TEXT, a(0), a(1), a(2));
        return true;
    case TOK_KW_CB:
        if (f != form(3, 0b1)) return false;
        emit_views(ctx, K::CREATE_BOX, a(0), a(1), a(2));
        return true;
    case TOK_KW_CM:
        if (f != form(5, 0b10001)) return false;
        emit_views(ctx, K::CREATE_MULTI_TEXT, a(0), a(1), a(2), a(3), a(4));
        return true;
    case TOK_KW_PO:
        if (f == form(3, 0)) {
            emit_views(ctx, K::OBJECT_POSITION, a(0), a(1), a(2));
            return true;
        }
        if (f != form(6, 0) || c.integer[0] != -1) return false;
        emit_views(ctx, K::OBJECT_POSITION, a(1), a(2), a(3));
        return true;
    case TOK_KW_PT:
        if (f != form(4, 0b10)) return false;
        emit_views(ctx, K::TEXT_POSITION, a(0), a(1), a(2), a(3));
        return true;
    case TOK_KW_PI:
        // Checked and dropped.
        return f == form(3, 0) || f == form(5, 0);
    default:
        return false;
    }
}

// After an element command's ")", which the parser reduces without a
// look-ahead: the element commands that follow, each on a line of its own
// that the scanner can take whole, are built and taken here, as the parser
// would read, build and reduce them one by one (it goes on from the element
// list as after the last of them); the first line that is not one is left
// to the parser.  The scanner takes none when it answers every token
// through its automaton.
void elements_ahead(parse_context& ctx, void* scanner, int lookahead) {
    if (lookahead != TOK_DOLV_YYEMPTY) return;
    dolv_lexical_parser::line_command c;
    while (dolv_lexical_parser::peek_line_command(scanner, c) && emit_line_command(ctx, c))
        dolv_lexical_parser::pass_line_command(scanner, c);
}

// An element command: its instruction, then the ones that follow it.
template <class... Values>
void element(parse_context& ctx, void* scanner, int lookahead, K kind, const Values&... arguments) {
    emit(ctx, kind, arguments...);
    elements_ahead(ctx, scanner, lookahead);
}

value empty_text(parse_context& ctx) { return text_value(ctx.texts_used, 0); }

}  // namespace

#undef yylex
#define yylex dolv_lexical_parser::next_token

// Bison's reports: a syntax error is the located report; a full stack ends
// the parse.
void dolv_yyerror(void*, dolv_parser::detail::parse_context&, const char* message) {
    if (lalr_driver::is_stack_exhausted(message))
        lalr_driver::stack_exceeded<dolv_parser_tokens::SYNTAX_ERROR>(
            utilitaires_traces::categorie_de_traces::U_DOLV_PARSER);
    report("Syntax Error", true);
}

}

/* The tokens, in the order of dolv_parser_tokens::token.  The parser
 * numbers them as its tables do (api.token.raw: no translation of each
 * token read): END_OF_INPUT 0, bison's error and invalid tokens 1 and 2,
 * and each of the others one place after its position in
 * dolv_parser_tokens::token (ERROR, at position 1, is bison's error token
 * and never comes from the scanner), which the scanner answers
 * (dolv_lexical_parser.l) and the code below checks. */
%token END_OF_INPUT 0
%token PAR_O PAR_F DPOINT MOINS NUMBER VIRG IDENT
%token KW_CN KW_CA KW_CT KW_CM KW_DB KW_FB KW_CB KW_SC KW_OC
%token KW_DI KW_CI KW_FI KW_OS KW_QQ KW_DT KW_FT KW_PQ KW_DE
%token KW_FE KW_QT KW_QO KW_PO KW_FC KW_SS KW_RS KW_FS KW_MS
%token KW_PI KW_PT KW_TQ KW_AASKREG KW_RELREG KW_ACK_SESS KW_END_TOOL
%token KW_STT_MSG KW_FATAL_PB KW_START_TOOL KW_SESSION_VAR KW_SEND_DOLV_FILE
%token KW_LOCK_MODEL KW_UNLOCK_MODEL KW_CHANGE_MODEL KW_ASKREG

%%

unit:
    model
  | transmission_unit
  | session_command
  | tool_command
  ;

/* ---- arguments ---- */

text:
    NUMBER DPOINT { $$ = read_text(ctx, scanner, $1); }
  ;

integer:
    NUMBER { $$ = integer_value(false, $1); }
  | MOINS NUMBER { $$ = integer_value(true, $2); }
  ;

/* ---- a model ---- */

model:
    c_DB element_list c_FB
  | c_DB c_FB
    { parser_reports::send_warning(std::string(dolv_parser::empty_model_warning) +
                                   std::string(dolv_parser::contact_sentence)); }
  | element_list
  | c_DB element_list error
    { fatal("Instruction FB expected."); }
  | c_DB error
    { fatal("Nothing coherent after a DB."); }
  ;

/* The elements are written out in both alternatives rather than through a
 * symbol of their own: one reduction less for each element of a model. */
element_list:
    c_CN | c_CA | c_CT | c_CB | c_CM | c_PO | c_PT | c_PI
  | element_list c_CN | element_list c_CA | element_list c_CT | element_list c_CB
  | element_list c_CM | element_list c_PO | element_list c_PT | element_list c_PI
  ;

/* ---- a question transmission ---- */

transmission_unit:
    c_TQ transmission
  | transmission
  ;

transmission:
    c_DT pq_list c_FT
  | c_DT pq_list set_list c_FT
  | c_DT pq_list set_list pq_list c_FT
  ;

pq_list:
    c_PQ
  | pq_list c_PQ
  ;

set_list:
    set
  | set_list set
  ;

set:
    c_DE c_FE
  | c_DE item_list c_FE
  ;

item_list:
    item
  | item_list item
  ;

item: c_QT | c_QO ;

/* ---- one session command ---- */

session_command:
    c_SC | c_OC | c_OS | c_MS | c_SS | c_RS | c_FS | c_QQ | c_FC
  | c_DI c_CI c_FI
  ;

/* ---- one tool command ---- */

tool_command:
    c_ASKREG | c_AASKREG | c_RELREG | c_ACK_SESS | c_END_TOOL | c_STT_MSG | c_FATAL_PB
  | c_START_TOOL | c_SESSION_VAR | c_SEND_DOLV_FILE | c_LOCK_MODEL | c_UNLOCK_MODEL
  | c_CHANGE_MODEL
  ;

/* ---- the commands ---- */

/* TQ(text,text,integer,) from the editor: a cancellation, whose integer
 * must be 4; no error rules. */
c_TQ:
    KW_TQ PAR_O text VIRG text VIRG integer VIRG PAR_F
    { if ($7.ival != 4) fatal("TQ coming from Orvel should be an annulation (value = 4).");
      emit(ctx, K::ETAT_QUESTION, $3, $5, $7, empty_text(ctx)); }
  ;

c_CN:
    KW_CN PAR_O text VIRG integer PAR_F
    { element(ctx, scanner, yychar, K::CREATE_NODE, $3, $5); }
  | KW_CN error
    { fatal(open_expected); }
  | KW_CN PAR_O error
    { fatal(text_expected); }
  | KW_CN PAR_O text error
    { fatal(comma_expected); }
  | KW_CN PAR_O text VIRG error
    { fatal(value_expected); }
  | KW_CN PAR_O text VIRG integer error
    { fatal(close_expected); }
  ;

c_CA:
    KW_CA PAR_O text VIRG integer VIRG integer VIRG integer PAR_F
    { element(ctx, scanner, yychar, K::CREATE_ARC, $3, $5, $7, $9); }
  | KW_CA error
    { fatal(open_expected); }
  | KW_CA PAR_O error
    { fatal(text_expected); }
  | KW_CA PAR_O text error
    { fatal(comma_expected); }
  | KW_CA PAR_O text VIRG error
    { fatal(value_expected); }
  | KW_CA PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_CA PAR_O text VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_CA PAR_O text VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_CA PAR_O text VIRG integer VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_CA PAR_O text VIRG integer VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_CT:
    KW_CT PAR_O text VIRG integer VIRG text PAR_F
    { element(ctx, scanner, yychar, K::CREATE_TEXT, $3, $5, $7); }
  | KW_CT error
    { fatal(open_expected); }
  | KW_CT PAR_O error
    { fatal(text_expected); }
  | KW_CT PAR_O text error
    { fatal(comma_expected); }
  | KW_CT PAR_O text VIRG error
    { fatal(value_expected); }
  | KW_CT PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_CT PAR_O text VIRG integer VIRG error
    { fatal(text_expected); }
  | KW_CT PAR_O text VIRG integer VIRG text error
    { fatal(close_expected); }
  ;

c_CB:
    KW_CB PAR_O text VIRG integer VIRG integer PAR_F
    { element(ctx, scanner, yychar, K::CREATE_BOX, $3, $5, $7); }
  | KW_CB error
    { fatal(open_expected); }
  | KW_CB PAR_O error
    { fatal(text_expected); }
  | KW_CB PAR_O text error
    { fatal(comma_expected); }
  | KW_CB PAR_O text VIRG error
    { fatal(value_expected); }
  | KW_CB PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_CB PAR_O text VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_CB PAR_O text VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_CM:
    KW_CM PAR_O text VIRG integer VIRG integer VIRG integer VIRG text PAR_F
    { element(ctx, scanner, yychar, K::CREATE_MULTI_TEXT, $3, $5, $7, $9, $11); }
  | KW_CM error
    { fatal(open_expected); }
  | KW_CM PAR_O error
    { fatal(text_expected); }
  | KW_CM PAR_O text error
    { fatal(comma_expected); }
  | KW_CM PAR_O text VIRG error
    { fatal(value_expected); }
  | KW_CM PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_CM PAR_O text VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_CM PAR_O text VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_CM PAR_O text VIRG integer VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_CM PAR_O text VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_CM PAR_O text VIRG integer VIRG integer VIRG integer VIRG error
    { fatal(text_expected); }
  | KW_CM PAR_O text VIRG integer VIRG integer VIRG integer VIRG text error
    { fatal(close_expected); }
  ;

c_PO:
    KW_PO PAR_O integer VIRG integer VIRG integer PAR_F
    { element(ctx, scanner, yychar, K::OBJECT_POSITION, $3, $5, $7); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer PAR_F
    { if ($3.ival != -1) report("Warning, -1 expected as the forst parameter of PO.", false);
      element(ctx, scanner, yychar, K::OBJECT_POSITION, $5, $7, $9); }
  | KW_PO error
    { fatal(open_expected); }
  | KW_PO PAR_O error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer error
    { fatal(comma_expected); }
  | KW_PO PAR_O integer VIRG error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer VIRG integer error
    { fatal(comma_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer error
    { fatal(comma_or_close_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal(positive_expected); }
  | KW_PO PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_PT:
    KW_PT PAR_O integer VIRG text VIRG integer VIRG integer PAR_F
    { element(ctx, scanner, yychar, K::TEXT_POSITION, $3, $5, $7, $9); }
  | KW_PT error
    { fatal(open_expected); }
  | KW_PT PAR_O error
    { fatal(integer_expected); }
  | KW_PT PAR_O integer error
    { fatal(comma_expected); }
  | KW_PT PAR_O integer VIRG error
    { fatal("dolv text expected."); }
  | KW_PT PAR_O integer VIRG text error
    { fatal(comma_expected); }
  | KW_PT PAR_O integer VIRG text VIRG error
    { fatal(integer_expected); }
  | KW_PT PAR_O integer VIRG text VIRG integer error
    { fatal(comma_expected); }
  | KW_PT PAR_O integer VIRG text VIRG integer VIRG error
    { fatal(integer_expected); }
  | KW_PT PAR_O integer VIRG text VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_PI:
    KW_PI PAR_O integer VIRG integer VIRG integer PAR_F
    { /* checked and dropped */ elements_ahead(ctx, scanner, yychar); }
  | KW_PI PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer PAR_F
    { /* checked and dropped */ elements_ahead(ctx, scanner, yychar); }
  | KW_PI error
    { fatal(open_expected); }
  | KW_PI PAR_O error
    { fatal(integer_expected); }
  | KW_PI PAR_O integer error
    { fatal(comma_expected); }
  | KW_PI PAR_O integer VIRG error
    { fatal(positive_expected); }
  | KW_PI PAR_O integer VIRG integer error
    { fatal(comma_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG error
    { fatal(positive_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG integer error
    { fatal(comma_or_close_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG integer VIRG error
    { fatal(integer_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal(integer_expected); }
  | KW_PI PAR_O integer VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_DB:
    KW_DB PAR_O PAR_F
    { emit(ctx, K::BEGIN_MODEL); }
  | KW_DB error
    { fatal(open_expected); }
  | KW_DB PAR_O error
    { fatal(close_expected); }
  ;

c_FB:
    KW_FB PAR_O PAR_F
    { emit(ctx, K::END_MODEL); }
  | KW_FB error
    { fatal(open_expected); }
  | KW_FB PAR_O error
    { fatal(close_expected); }
  ;

c_DT:
    KW_DT PAR_O PAR_F
    { emit(ctx, K::BEGIN_TRANSMISSION_QUESTION); }
  | KW_DT error
    { fatal(open_expected); }
  | KW_DT PAR_O error
    { fatal(close_expected); }
  ;

c_FT:
    KW_FT PAR_O PAR_F
    { emit(ctx, K::END_TRANSMISSION_QUESTION); }
  | KW_FT error
    { fatal(open_expected); }
  | KW_FT PAR_O error
    { fatal(close_expected); }
  ;

c_PQ:
    KW_PQ PAR_O text VIRG text VIRG integer PAR_F
    { emit(ctx, K::ASK_FOR_SERVICE, $3, $5); }
  | KW_PQ error
    { fatal(open_expected); }
  | KW_PQ PAR_O error
    { fatal(text_expected); }
  | KW_PQ PAR_O text error
    { fatal(comma_expected); }
  | KW_PQ PAR_O text VIRG error
    { fatal(text_expected); }
  | KW_PQ PAR_O text VIRG text error
    { fatal(comma_expected); }
  | KW_PQ PAR_O text VIRG text VIRG error
    { fatal(value_expected); }
  | KW_PQ PAR_O text VIRG text VIRG integer error
    { fatal(close_expected); }
  ;

c_DE:
    KW_DE PAR_O PAR_F
    { emit(ctx, K::BEGIN_SET); }
  | KW_DE error
    { fatal(open_expected); }
  | KW_DE PAR_O error
    { fatal(close_expected); }
  ;

c_FE:
    KW_FE PAR_O PAR_F
    { emit(ctx, K::END_SET); }
  | KW_FE error
    { fatal(open_expected); }
  | KW_FE PAR_O error
    { fatal(close_expected); }
  ;

c_QT:
    KW_QT PAR_O text PAR_F
    { emit(ctx, K::QUESTION_TEXT, $3); }
  | KW_QT error
    { fatal(open_expected); }
  | KW_QT PAR_O error
    { fatal(text_expected); }
  | KW_QT PAR_O text error
    { fatal(close_expected); }
  ;

c_QO:
    KW_QO PAR_O integer PAR_F
    { emit(ctx, K::QUESTION_OBJECT, $3); }
  | KW_QO error
    { fatal(open_expected); }
  | KW_QO PAR_O error
    { fatal(value_expected); }
  | KW_QO PAR_O integer error
    { fatal(close_expected); }
  ;

/* The editor writes an empty password as an empty field: SC(4:jdoe,). */
c_SC:
    KW_SC PAR_O text VIRG text PAR_F
    { emit(ctx, K::OPEN_CONNECTION, $3, $5); }
  | KW_SC PAR_O text VIRG PAR_F
    { emit(ctx, K::OPEN_CONNECTION, $3, empty_text(ctx)); }
  | KW_SC error
    { fatal(open_expected); }
  | KW_SC PAR_O error
    { fatal(text_expected); }
  | KW_SC PAR_O text error
    { fatal(comma_expected); }
  | KW_SC PAR_O text VIRG error
    { fatal(text_expected); }
  | KW_SC PAR_O text VIRG text error
    { fatal(close_expected); }
  ;

c_OC:
    KW_OC PAR_O text VIRG text VIRG text VIRG integer PAR_F
    { emit(ctx, K::OPEN_COMMUNICATION, $3, $5, $7, $9); }
  | KW_OC error
    { fatal(open_expected); }
  | KW_OC PAR_O error
    { fatal(text_expected); }
  | KW_OC PAR_O text error
    { fatal(comma_expected); }
  | KW_OC PAR_O text VIRG error
    { fatal(text_expected); }
  | KW_OC PAR_O text VIRG text error
    { fatal(comma_expected); }
  | KW_OC PAR_O text VIRG text VIRG error
    { fatal(text_expected); }
  | KW_OC PAR_O text VIRG text VIRG text error
    { fatal(comma_expected); }
  | KW_OC PAR_O text VIRG text VIRG text VIRG error
    { fatal(value_expected); }
  | KW_OC PAR_O text VIRG text VIRG text VIRG integer error
    { fatal(close_expected); }
  ;

c_OS:
    KW_OS PAR_O text VIRG integer VIRG text PAR_F
    { emit(ctx, K::BEGIN_SESSION, $3, image_text(ctx, $5), $7); }
  | KW_OS error
    { fatal(open_expected); }
  | KW_OS PAR_O error
    { fatal(text_expected); }
  | KW_OS PAR_O text error
    { fatal(comma_expected); }
  | KW_OS PAR_O text VIRG error
    { fatal(text_expected); }
  | KW_OS PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_OS PAR_O text VIRG integer VIRG error
    { fatal(text_expected); }
  | KW_OS PAR_O text VIRG integer VIRG text error
    { fatal(close_expected); }
  ;

c_MS:
    KW_MS PAR_O integer PAR_F
    { emit(ctx, K::MODIFICATION_DATE, image_text(ctx, $3)); }
  | KW_MS PAR_O integer VIRG text VIRG integer PAR_F
    { if ($3.ival != -2) report("two possible syntax for MS: MS(value) and MS(-2,text,value)", true);
      emit(ctx, K::MODIFICATION_DATE, $3, $5, image_text(ctx, $7)); }
  ;

c_SS:
    KW_SS PAR_O PAR_F
    { emit(ctx, K::SUSPEND_SESSION); }
  ;

c_RS:
    KW_RS PAR_O text PAR_F
    { emit(ctx, K::RESTART_SESSION, $3); }
  ;

c_FS:
    KW_FS PAR_O integer PAR_F
    { emit(ctx, K::END_SESSION, $3); }
  ;

c_QQ:
    KW_QQ PAR_O integer VIRG text PAR_F
    { emit(ctx, K::END_MENU_TRANSMISSION, $3, $5); }
  | KW_QQ error
    { fatal(open_expected); }
  | KW_QQ PAR_O error
    { fatal(close_expected); }
  ;

c_FC:
    KW_FC PAR_O PAR_F
    { append(ctx, dolv_constructor::make_end_connection()); }
  ;

c_DI:
    KW_DI PAR_O PAR_F
    { emit(ctx, K::INTERLOCUTOR_CHOICE); }
  | KW_DI error
    { fatal(open_expected); }
  | KW_DI PAR_O error
    { fatal(close_expected); }
  ;

c_CI:
    KW_CI PAR_O text VIRG integer PAR_F
    { emit(ctx, K::HERE_IS_THE_INTERLOCUTOR, $3, $5); }
  ;

c_FI:
    KW_FI PAR_O PAR_F
    { emit(ctx, K::END_INTERLOCUTOR_CHOICE); }
  | KW_FI error
    { fatal(open_expected); }
  | KW_FI PAR_O error
    { fatal(close_expected); }
  ;

c_ASKREG:
    KW_ASKREG PAR_O integer VIRG integer PAR_F
    { if ($5.ival != 1 && $5.ival != 2) report("DOLV_PARSER : you can ask for one or two registrations only.", true);
      emit(ctx, K::ZENTORIA_ASK_FOR_REGISTRATION, $3, $5); }
  | KW_ASKREG error
    { fatal(open_expected); }
  | KW_ASKREG PAR_O error
    { fatal(value_expected); }
  | KW_ASKREG PAR_O integer error
    { fatal(comma_expected); }
  | KW_ASKREG PAR_O integer VIRG error
    { fatal(value_expected); }
  | KW_ASKREG PAR_O integer VIRG integer error
    { fatal(close_expected); }
  ;

c_AASKREG:
    KW_AASKREG PAR_O integer VIRG integer VIRG integer PAR_F
    { emit(ctx, K::ZENTORIA_ASK_FOR_REGISTRATION, $3, $5, $7); }
  | KW_AASKREG PAR_O integer VIRG integer PAR_F
    { emit(ctx, K::ZENTORIA_ASK_FOR_REGISTRATION, $3, $5); }
  | KW_AASKREG error
    { fatal(open_expected); }
  | KW_AASKREG PAR_O error
    { fatal(value_expected); }
  | KW_AASKREG PAR_O integer error
    { fatal(comma_expected); }
  | KW_AASKREG PAR_O integer VIRG error
    { fatal(value_expected); }
  | KW_AASKREG PAR_O integer VIRG integer error
    { fatal(comma_expected); }
  | KW_AASKREG PAR_O integer VIRG integer VIRG error
    { fatal(value_expected); }
  | KW_AASKREG PAR_O integer VIRG integer VIRG integer error
    { fatal(close_expected); }
  ;

c_RELREG:
    KW_RELREG PAR_O integer PAR_F
    { emit(ctx, K::ZENTORIA_RELEASE_REGISTRATION, $3); }
  | KW_RELREG error
    { fatal(open_expected); }
  | KW_RELREG PAR_O error
    { fatal("A registration id should take place here."); }
  | KW_RELREG PAR_O integer error
    { fatal(close_expected); }
  ;

c_ACK_SESS:
    KW_ACK_SESS PAR_O text PAR_F
    { emit(ctx, K::ZENTORIA_ACK_SESSION, $3); }
  | KW_ACK_SESS error
    { fatal(open_expected); }
  | KW_ACK_SESS PAR_O error
    { fatal("A message should take place here."); }
  | KW_ACK_SESS PAR_O text error
    { fatal(close_expected); }
  ;

c_END_TOOL:
    KW_END_TOOL PAR_O integer PAR_F
    { emit(ctx, K::ZENTORIA_END_TOOL_EXEC, $3); }
  | KW_END_TOOL error
    { fatal(open_expected); }
  | KW_END_TOOL PAR_O error
    { fatal("Values 0, 1 or 2 are expected."); }
  | KW_END_TOOL PAR_O integer error
    { fatal(close_expected); }
  ;

c_STT_MSG:
    KW_STT_MSG PAR_O text PAR_F
    { emit(ctx, K::ZENTORIA_STATE_MESSAGE, $3); }
  | KW_STT_MSG error
    { fatal(open_expected); }
  | KW_STT_MSG PAR_O error
    { fatal("A message should take place here."); }
  | KW_STT_MSG PAR_O text error
    { fatal(close_expected); }
  ;

c_FATAL_PB:
    KW_FATAL_PB PAR_O text PAR_F
    { emit(ctx, K::ZENTORIA_FATAL_PB, $3); }
  | KW_FATAL_PB error
    { fatal(open_expected); }
  | KW_FATAL_PB PAR_O error
    { fatal("A message should take place here."); }
  | KW_FATAL_PB PAR_O text error
    { fatal(close_expected); }
  ;

c_START_TOOL:
    KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text VIRG text VIRG text PAR_F
    { append(ctx, dolv_constructor::make_zentoria_start_tool(
          text_of(ctx, $3), integer_of($5), integer_of($7), integer_of($9), integer_of($11),
          integer_of($13), integer_of($15), text_of(ctx, $17), text_of(ctx, $19), text_of(ctx, $21))); }
  | KW_START_TOOL error
    { fatal(open_expected); }
  | KW_START_TOOL PAR_O error
    { fatal("language expected."); }
  | KW_START_TOOL PAR_O text error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG error
    { fatal("minor version number (data management) expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG error
    { fatal("major version number (environment) expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG error
    { fatal("minor version number (environment) expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal("major version number (user interface) expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal("minor version number (user interface) expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG error
    { fatal("tool name expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text VIRG error
    { fatal("tool version expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text VIRG text error
    { fatal(comma_expected); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text VIRG text VIRG error
    { fatal("tool copyright expected."); }
  | KW_START_TOOL PAR_O text VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG integer VIRG text VIRG text VIRG text error
    { fatal(close_expected); }
  ;

c_SESSION_VAR:
    KW_SESSION_VAR PAR_O text VIRG integer VIRG text PAR_F
    { emit(ctx, K::ZENTORIA_SESSION_VARIABLE, $3, $5, $7); }
  | KW_SESSION_VAR error
    { fatal(open_expected); }
  | KW_SESSION_VAR PAR_O error
    { fatal("session variable name expected."); }
  | KW_SESSION_VAR PAR_O text error
    { fatal(comma_expected); }
  | KW_SESSION_VAR PAR_O text VIRG error
    { fatal("type of session variable expected."); }
  | KW_SESSION_VAR PAR_O text VIRG integer error
    { fatal(comma_expected); }
  | KW_SESSION_VAR PAR_O text VIRG integer VIRG error
    { fatal("session variable value expected."); }
  | KW_SESSION_VAR PAR_O text VIRG integer VIRG text error
    { fatal(close_expected); }
  ;

c_SEND_DOLV_FILE:
    KW_SEND_DOLV_FILE PAR_O text VIRG integer PAR_F
    { emit(ctx, K::ZENTORIA_SEND_DOLV_FILE, $3, $5); }
  | KW_SEND_DOLV_FILE error
    { fatal(open_expected); }
  | KW_SEND_DOLV_FILE PAR_O error
    { fatal("text containing file name expected."); }
  | KW_SEND_DOLV_FILE PAR_O text error
    { fatal(comma_expected); }
  | KW_SEND_DOLV_FILE PAR_O text VIRG error
    { fatal("integer value expected."); }
  | KW_SEND_DOLV_FILE PAR_O text VIRG integer error
    { fatal(close_expected); }
  ;

c_LOCK_MODEL:
    KW_LOCK_MODEL PAR_O PAR_F
    { emit(ctx, K::ZENTORIA_LOCK_MODEL); }
  | KW_LOCK_MODEL error
    { fatal(open_expected); }
  | KW_LOCK_MODEL PAR_O error
    { fatal(close_expected); }
  ;

c_UNLOCK_MODEL:
    KW_UNLOCK_MODEL PAR_O PAR_F
    { emit(ctx, K::ZENTORIA_UNLOCK_MODEL); }
  | KW_UNLOCK_MODEL error
    { fatal(open_expected); }
  | KW_UNLOCK_MODEL PAR_O error
    { fatal(close_expected); }
  ;

c_CHANGE_MODEL:
    KW_CHANGE_MODEL PAR_O PAR_F
    { emit(ctx, K::ZENTORIA_CHANGE_MODEL); }
  | KW_CHANGE_MODEL error
    { fatal(open_expected); }
  | KW_CHANGE_MODEL PAR_O error
    { fatal(close_expected); }
  ;

%%

int dolv_parser::detail::run_grammar(parse_context& ctx, void* scanner) {
    ctx.texts_used = 0;
    return dolv_yyparse(scanner, ctx);
}

// The scanner generated from dolv_lexical_parser.l, in this unit so that
// the parser's call of it for each token is inlined.
#include "protocol/dolv_lexical_parser_scanner.cpp"

// The scanner answers each token by the parser's number of it (see the
// tokens above): the two numberings are checked against each other here.
#define TOK_ERROR TOK_DOLV_YYerror
#define DOLV_TOKEN_SYMBOL_CHECK(name)                                             \
    static_assert(dolv_parser_tokens::token::name == dolv_parser_tokens::token::ERROR || \
                  symbol(dolv_parser_tokens::token::name) == TOK_##name);
DOLV_PARSER_TOKENS_TABLE(DOLV_TOKEN_SYMBOL_CHECK)
#undef DOLV_TOKEN_SYMBOL_CHECK
#undef TOK_ERROR
