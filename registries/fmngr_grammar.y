/* The grammar of the formalism file (see fmngr_parser_tokens.hpp). */
%require "3.8"
%skeleton "lalr1.cc"
%define lr.type lalr
%define api.namespace {fmngr_grammar}
%define api.parser.class {parser}
%define api.value.type variant
%define api.token.constructor
%define parse.error simple

%code requires {
#include <cstdint>

#include "containers/zt_strings.hpp"
#include "context/channel_kinds.hpp"
#include "context/version_number_management.hpp"
#include "registries/fmngr_parser_tokens.hpp"
#include "registries/formalism_management.hpp"

namespace fmngr_lexical_parser {
struct scan_state;
}
}

%code provides {
namespace fmngr_lexical_parser {
// The next token of the reading.
fmngr_grammar::parser::symbol_type yylex(scan_state& s);
}
}

%code {
#include <string>
#include <string_view>

#include "registries/fmngr_lexical_parser.hpp"
#include "system/utilitaires_traces.hpp"

namespace {

using fmngr_parser_tokens::file_reference;
using fmngr_parser_tokens::tool_description;
using formalism_management::ref_file_position_basis;
using utilitaires_traces::categorie_de_traces;
using zt_strings::vstring;

constexpr std::string_view kPrefix = "ACQUIRE_FORMALISM_LIST : ";

void trace_error(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR, text);
}

// The message of the rule that expected something else: the end of the
// reading.
[[noreturn]] void expected(std::string_view message) {
    trace_error(std::string(kPrefix).append(message));
    throw formalism_management::FORMALISM_SYNTAXIC_ERROR();
}

[[noreturn]] void semantic_error(std::string_view message) {
    trace_error(std::string(kPrefix).append(message));
    throw formalism_management::FORMALISM_SEMANTIC_ERROR();
}

// A reference the writer can write again: at most 350 characters once
// quoted and prefixed.
file_reference written_back(const file_reference& r) {
    if (!formalism_management::reference_fits(r.path, r.basis))
        semantic_error("The file reference is longer than 350 characters once written");
    return r;
}

// A path relative to a directory of the installation, tested in this order:
// not empty, not absolute, a known designator (case counts).
file_reference relative_reference(const vstring& designator, const vstring& path) {
    const std::string_view text = zt_strings::view(path);
    if (text.empty()) semantic_error("The executable file reference is empty");
    if (text.front() == '/')
        semantic_error(std::string("The executable file reference should be relative path : ").append(text));
    const std::string_view name = zt_strings::view(designator);
    for (const auto basis : {ref_file_position_basis::ROOT_TOOL_DIR, ref_file_position_basis::ROOT_FORMALISM_DIR,
                             ref_file_position_basis::ZT_ADM_DATA_DIR, ref_file_position_basis::ZT_EXEC_DIR})
        if (name == formalism_management::designator(basis)) return written_back({path, basis});
    semantic_error(std::string("Bad environment variable : ").append(name));
}

tool_description tool(const file_reference& executable, const file_reference& parameters,
                      channel_kinds::comm_behaviour_type behaviour) {
    return {true, executable, parameters, behaviour};
}

// A definition read whole: registered at its place, unless its id is taken
// already.  "Admin" is skipped: the menu cache files of a formalism are named
// after its id, and those of "Admin" are the administration menu's.
void define(formalism_management::glst_formalism::liste_o& f_list, const vstring& id,
            const version_number_management::version_descriptor& version, bool hierarchic,
            const file_reference& root, const tool_description& verifier,
            const tool_description& translator) {
    namespace fm = formalism_management;
    fm::formalism f;
    fm::create_formalism(f, hierarchic);
    fm::put_formalism_id(f, id);
    fm::put_formalism_version(f, version);
    fm::put_formalism_ref_file(f, root.path, root.basis);
    if (verifier.present)
        fm::put_formalism_verificator(f, verifier.executable.path, verifier.behaviour, verifier.parameters.path,
                                      verifier.executable.basis, verifier.parameters.basis);
    if (translator.present)
        fm::put_formalism_sec_std_translator(f, translator.executable.path, translator.behaviour,
                                             translator.parameters.path, translator.executable.basis,
                                             translator.parameters.basis);
    if (const std::string_view fault = fm::id_fault(id); !fault.empty())
        semantic_error(std::string("The formalism id ").append(fault));
    if (fm::glst_formalism::existe_estampille(f_list, id))
        semantic_error(std::string(zt_strings::view(id)).append(" is defined twice."));
    if (zt_strings::view(id) == "Admin") {
        trace_error(std::string(kPrefix).append(
            "Warning, the formalism Admin is skipped: its menu caches would be those of the administration menu"));
        return;
    }
    f_list = fm::glst_formalism::ajouter_ordonne(f, f_list);
}

}  // namespace
}

%param {fmngr_lexical_parser::scan_state& st}
%parse-param {formalism_management::glst_formalism::liste_o& f_list}

%token END_OF_INPUT 0
%token PAR_O PAR_F DPOINT MOINS
%token <std::int32_t> NUMBER
%token VIRG
%token <zt_strings::vstring> IDENT GUILLEMET
%token DOLLARD FLECHED POINT PVIRG
%token KW_BEHAVIOUR KW_COMM_NAMMED_PIPE KW_COMM_STD_OUT KW_EXECUTABLE KW_FALSE KW_FORMALISM
%token KW_HIERARCHY KW_WHERE KW_PARAMETERS KW_ROOT_REFERENCE_FILE KW_SECONDARY_STANDARD KW_TRUE
%token KW_VERIFICATOR KW_VERSION

%nterm <zt_strings::vstring> quoted_string reference_text
%nterm <version_number_management::version_descriptor> version_number
%nterm <std::int32_t> number
%nterm <bool> boolean_value
%nterm <fmngr_parser_tokens::file_reference> file_reference
%nterm <fmngr_parser_tokens::tool_description> tool_description
%nterm <channel_kinds::comm_behaviour_type> behaviour_value

%start formalism_file

%%

formalism_file
    : formalism_list
    ;

/* Left-recursive: a definition read leaves nothing on the parser's stack. */
formalism_list
    : formalism_definition
    | formalism_list formalism_definition
    ;

formalism_definition
    : KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR FLECHED tool_description VIRG
      KW_SECONDARY_STANDARD FLECHED tool_description PVIRG
        { define(f_list, $2, $4, $8, $12, $16, $20); }
    | KW_FORMALISM error
        { expected("The formalism name should take place here"); }
    | KW_FORMALISM quoted_string error
        { expected("Keyword VERSION expected"); }
    | KW_FORMALISM quoted_string KW_VERSION error
        { expected("Bad version"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number error
        { expected("Keyword WHERE expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE error
        { expected("Keyword HIERARCHY expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY error
        { expected("\"=>\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED error
        { expected("TRUE or FALSE should take place here"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value error
        { expected("\",\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG error
        { expected("Keyword ROOT_REFERENCE_FILE expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE error
        { expected("\"=>\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED error
        { expected("Bad file reference"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference error
        { expected("\",\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG error
        { expected("Keyword VERIFICATOR expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG error
      KW_SECONDARY_STANDARD FLECHED tool_description PVIRG
        { expected("Keyword SECONDARY_STANDARD expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR error
        { expected("\"=>\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR error
      KW_SECONDARY_STANDARD FLECHED tool_description PVIRG
        { expected("\"=>\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR FLECHED error
        { expected("Bad tool description"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR FLECHED tool_description error
        { expected("\",\" expected"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR FLECHED tool_description VIRG
      KW_SECONDARY_STANDARD FLECHED error
        { expected("Bad tool description"); }
    | KW_FORMALISM quoted_string KW_VERSION version_number KW_WHERE
      KW_HIERARCHY FLECHED boolean_value VIRG
      KW_ROOT_REFERENCE_FILE FLECHED file_reference VIRG
      KW_VERIFICATOR FLECHED tool_description VIRG
      KW_SECONDARY_STANDARD FLECHED tool_description error
        { expected("\";\" expected"); }
    ;

version_number
    : number
        { $$ = version_number_management::build_version($1, 0, 0); }
    | number POINT number
        { $$ = version_number_management::build_version($1, $3, 0); }
    | number POINT number POINT number
        { $$ = version_number_management::build_version($1, $3, $5); }
    ;

number
    : NUMBER
        { $$ = $1; }
    ;

boolean_value
    : KW_TRUE
        { $$ = true; }
    | KW_FALSE
        { $$ = false; }
    ;

file_reference
    : reference_text
        { $$ = written_back(file_reference{$1, ref_file_position_basis::ABSOLUTE}); }
    | DOLLARD PAR_O IDENT PAR_F reference_text
        { $$ = relative_reference($3, $5); }
    | DOLLARD error
        { expected("\"(\" Expected"); }
    | DOLLARD PAR_O error
        { expected("ENvironment variable designation expected"); }
    | DOLLARD PAR_O IDENT error
        { expected("\")\" Expected"); }
    | DOLLARD PAR_O IDENT PAR_F error
        { expected("relative executable_path expected"); }
    ;

tool_description
    : KW_FALSE
        { $$ = tool_description{}; }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference VIRG
      KW_BEHAVIOUR FLECHED behaviour_value PAR_F
        { $$ = tool($4, $8, $12); }
    | PAR_O error
        { expected("Keyword EXECUTABLE expected"); }
    | PAR_O KW_EXECUTABLE error
        { expected("\"=>\" expected"); }
    | PAR_O KW_EXECUTABLE FLECHED error
        { expected("Bad file reference"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference error
        { expected("\",\" expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG error
        { expected("Keyword PARAMATERS expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS error
        { expected("\"=>\" expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED error
        { expected("string expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference error
        { expected("\",\" expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference VIRG error
        { expected("Keyword BEHAVIOUR expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference VIRG
      KW_BEHAVIOUR error
        { expected("\"=>\" expected"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference VIRG
      KW_BEHAVIOUR FLECHED error
        { expected("a behaviour definition should take place here"); }
    | PAR_O KW_EXECUTABLE FLECHED file_reference VIRG
      KW_PARAMETERS FLECHED file_reference VIRG
      KW_BEHAVIOUR FLECHED behaviour_value error
        { expected("\")\" expected"); }
    ;

behaviour_value
    : KW_COMM_STD_OUT
        { $$ = channel_kinds::comm_behaviour_type::COMM_STD_OUT; }
    | KW_COMM_NAMMED_PIPE
        { $$ = channel_kinds::comm_behaviour_type::COMM_NAMMED_PIPE; }
    ;

quoted_string
    : GUILLEMET
        {
            if (st.quoted_too_long) {
                trace_error(std::string(kPrefix).append(
                    "A quoted text is longer than 350 characters"));
                throw zt_strings::VSTRING_TOO_LONG();
            }
            $$ = $1;
        }
    ;

/* A path too long to be held is too long to be written back, as one of
   349 or 350 characters is once quoted. */
reference_text
    : GUILLEMET
        {
            if (st.quoted_too_long)
                semantic_error("The file reference is longer than 350 characters once written");
            $$ = $1;
        }
    ;

%%

namespace fmngr_grammar {

// The first unexpected token: where it stands, in three lines (the position,
// the line's text, a "?" under the token).  Nothing is raised: the rules'
// recovery decides what follows.
void parser::error(const std::string&) {
    std::string where = "Syntax Error (file ";
    where.append(st.path)
        .append(", line ")
        .append(std::to_string(st.token_line))
        .append(", column ")
        .append(std::to_string(st.token_column))
        .append(")");
    trace_error(where);
    const std::string_view line = fmngr_lexical_parser::token_line_text(st);
    if (line.size() > static_cast<std::size_t>(zt_strings::vstring_size)) {
        trace_error("cannot print the line");
        return;
    }
    utilitaires_traces::affiche_trace_texte(categorie_de_traces::INTERNAL_ERROR, line);
    trace_error(std::string(static_cast<std::size_t>(st.token_column - 1), ' ').append("?"));
}

}  // namespace fmngr_grammar

namespace fmngr_parser_tokens {

void read_formalism_file(std::string_view content, std::string_view path,
                         formalism_management::glst_formalism::liste_o& f_list) {
    fmngr_lexical_parser::input in(content, path);
    fmngr_grammar::parser p(in.state(), f_list);
    // No rule took the error: the recovery found nothing to resume at.
    if (p.parse() != 0) throw formalism_management::FORMALISM_SYNTAXIC_ERROR();
}

}  // namespace fmngr_parser_tokens
