// Reading received DOLV text into a DOLV program.
//
// One parse reads exactly one unit of text followed by the end of the input
// (dolv_parser_grammar.y): a model (DB() elements FB(), DB() FB(), or
// elements alone), a question transmission, one session command or one tool
// command.  Each command appends its instruction to the program as soon as
// it is complete.  A unit that does not parse is rejected whole: the caller
// never receives a partial program (what was built is freed).
//
// Reports of a syntax error: the located report (traced under
// INTERNAL_ERROR, "Syntax Error (line N, column M)", the line and a "?" under
// the token; the line sent to the editor in a warning), then the message of
// the error rule the recovery reaches, traced and sent to the editor with
// the contact sentence, and DOLV_SYNTAXIC_ERROR; or, where no rule applies,
// dolv_parser_tokens::SYNTAX_ERROR, passed on as DOLV_SYNTAXIC_ERROR.  Every
// echo of received text has the password of an OPEN_CONNECTION masked
// (protocol/dolv_redaction.hpp).  Warnings go to the editor through
// protocol/parser_reports.hpp.
//
// The scanner, the parser and the temporary file are this process's: two
// parses must not overlap.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/file_links.hpp"

namespace dolv_parser {

// A DOLV text that could not be parsed.
ZT_EXCEPTION(DOLV_SYNTAXIC_ERROR, "DOLV_PARSER.DOLV_SYNTAXIC_ERROR");
// The editor or the router ended the connection (raised by the transport).
ZT_EXCEPTION(ORVEL_END_OF_CONNEXION, "DOLV_PARSER.ORVEL_END_OF_CONNEXION");

// The sentence that follows every fatal message and the empty-model warning
// sent to the editor.
inline constexpr std::string_view contact_sentence =
    " Please report this problem to the Zentoria maintainers (zentoria-support@zentoria.org).";
inline constexpr std::string_view empty_model_warning =
    "It appears that Orvel sends en empty model (DB/FB only).";
// The root name of the temporary file of the list form.
inline constexpr std::string_view tmp_file_root = "dolv_tmp_file";

// The path of the temporary file of the list form, for a root name: the
// temporary-data file of the path builder (services_fichiers::recup_nom,
// category TMP_DATA: "root.<pid>" in the temporary-data directory, made when
// missing).  The path builder stands in a folder above this one, so the
// environment installs its namer when it starts (a test installs its own);
// until then the list form traces "GET_DOLV_PROGRAM : no temporary-data
// directory is known" and raises predefined::USE_ERROR.  A null namer puts
// that default back.
using tmp_file_namer = file_links::file_link (*)(std::string_view root);
void set_tmp_file_namer(tmp_file_namer namer) noexcept;

// Parses the named file.  A file that cannot be opened fails as
// lexical_io::open_input says; the scanner's failures
// (zt_api_environment_communication::ZT_PROCESSED_WITH_PROBLEM, a
// bounded-string overflow) pass on unchanged.
[[nodiscard]] glst_dolv_instructions::dolv_program decode_prog(std::string_view file_name);

// Parses the lines (one command line each) through the temporary file
// "dolv_tmp_file.<pid>" of the temporary-data directory (the namer's path;
// a failure to name it passes on at once): a leftover of that
// name is removed (a link is removed, never followed), the file is created
// anew, exclusively and readable by its owner only, written (each line and
// a line end), parsed and deleted.  Where the system can, that file is made
// without a name in the directory and read back through the process's own
// descriptor entry: a received login then leaves no copy behind, even when
// the process is killed during the parse.  When the write or the parse fails, the
// lines are traced under INTERNAL_ERROR after "Sequence d'instructions
// recues :" (each behind three blanks, passwords masked), the file is
// deleted (a failure of that deletion is traced) and the failure passes on.
[[nodiscard]] glst_dolv_instructions::dolv_program get_dolv_program(
    const glst_chaine_variables::internal_glst_chv::liste& lines);
[[nodiscard]] glst_dolv_instructions::dolv_program get_dolv_program(
    std::span<const std::string_view> lines);
// Parses the file of the link (decode_prog).
[[nodiscard]] glst_dolv_instructions::dolv_program get_dolv_program(
    const file_links::file_link& link);

// Reports a syntax problem.  "Syntax Error" is the driver's located report,
// which does not end the parse.  Any other message is traced under
// INTERNAL_ERROR; when fatal, it is also sent to the editor as a warning
// with the contact sentence, and DOLV_SYNTAXIC_ERROR is raised.
void yyerror(std::string_view message, bool fatal);

namespace detail {

// The state of one parse, shared with the grammar's actions.
struct parse_context {
    // The instructions read so far (program.program() ends the parse's
    // building of them).
    glst_dolv_instructions::program_builder program;
    // The characters of the text arguments of the command being parsed,
    // one after another in texts[0, texts_used); the rest is room.
    std::vector<char> texts;
    std::size_t texts_used = 0;
};

// Runs the generated parser over the opened scanner: 0 when the unit is
// accepted, 1 when it cannot be parsed (no recovery).
[[nodiscard]] int run_grammar(parse_context& ctx, void* scanner);

}  // namespace detail

}  // namespace dolv_parser
