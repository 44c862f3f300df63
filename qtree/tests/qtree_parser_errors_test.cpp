// One error per description file: where the reader reports it, what it
// shows, and how the read ends.
//
// Each row is a file with one error.  An "@" in the text marks the token at
// which the error is found (it is removed before the file is written; the
// token is the first character after it that is not a blank or a line
// end, or the end of the file).  A services file is read as the only entry
// of a root reference file; "{X}" in a text stands for the path of the
// row's extra file.  Every row runs in one child, one read after the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtree/tests/qtree_reader_support.hpp"
#include "system/zt_encapsulation.hpp"

namespace qtree_parser_errors_test {

namespace {

using namespace qtree_reader_support;

// The test compares this whole name with what e.name() gives for the caught error, so the spelling
// must stay exactly as the reader raises it. A shortened or corrected form would fail each row
// that uses it.
constexpr const char* syntaxic = "QTREE_PARSER.QTREE_SYNTAXIC_ERROR";
constexpr const char* semantic = "QTREE_PARSER.QTREE_SEMANTIC_ERROR";

// The parts of a correct service.
const std::string ACC = "access inclusive all_users end_access\n";
// Like ACC and EXE, this part ends with a line end. Whatever is joined after it starts at column 1
// of a new line, and a marker placed right behind it points there.
const std::string PRE = "begin_precondition true end_precondition\n";
// The RUN in this text is the internal name of the service in the description language. It is
// unrelated to the C++ constant RUN below, which holds a whole service.
const std::string EXE =
    "executable ('bin/run', 'p', comm_nammed_pipe, RUN) protocol (safe)\n"
    "  question_info (stop_allowed, historic, no_info, no_formalism)\n";
// Constants at namespace scope in one source file are initialised in the order they are defined,
// so this one has to stay below ACC, PRE and EXE. Moved above them, it would join strings that are
// not yet constructed.
const std::string RUN = "service (terminal, 'Run')\n" + ACC + PRE + EXE + "end_service\n";

std::string svc(const std::string& services) {
    return "services_file begin\n" + services + "end\n";
}
// A terminal service with that access list, precondition or body.
std::string with_access(const std::string& a) {
    return svc("service (terminal, 'Run')\n" + a + "\n" + PRE + EXE + "end_service\n");
}
// Takes only the expression and supplies the words around it, so an empty or unfinished expression
// is always followed by end_precondition as the next token.
std::string with_pre(const std::string& p) {
    return svc("service (terminal, 'Run')\n" + ACC + "begin_precondition " + p +
               " end_precondition\n" + EXE + "end_service\n");
}
// The head is a parameter because whether a body is accepted depends on the kind of service. A row
// about the syntax of a body passes the kind that fits it, while a row such as "terminal check"
// keeps the default head to get a check_mark body under a terminal service.
std::string with_body(const std::string& b, const std::string& head = "terminal, 'Run'") {
    return svc("service (" + head + ")\n" + ACC + PRE + b + "\nend_service\n");
}
std::string with_exe(const std::string& e) {
    return with_body("executable " + e);
}

// The kind decides which file get_qtree is given. For services it is a generated root file that
// names the row's file; for root it is the row's file itself. In both cases a located report is
// expected to name the row's own file, not the generated one.
enum class where { services, root };

// Rows are filled by position, so the order of the fields is part of the table. A row that needs a
// late field has to write out the defaulted ones before it, as "path too long" does to reach the
// heading. Add new fields at the end with a default, otherwise the values in existing rows shift
// to other fields.
struct row {
    // Used only to label failures. Files and output sections are found by the row's index, so two
    // rows with the same name would not disturb each other.
    std::string name;
    where kind;
    std::string text;     // with its "@"
    // The placeholders are expanded here too, so a message can name the row's own file with
    // {SELF}.
    std::string message;  // the form-2 message, without its period; empty: none
    // Each row expects an error. A read that returns normally is recorded as "none", which no row
    // lists, so it fails the row.
    std::string exception;
    // A file is written only when this is not empty, and the same placeholders work in it. Without
    // it, {X} would expand to nothing.
    std::string extra = {};   // the extra file's text, when {X} is used
    // When false, the words "Syntax Error" must not appear anywhere in the row's output, which is
    // stricter than not looking for the report.
    bool located = true;      // a located report comes first
    // Looked for with a line end after it, so the text has to reach the end of its line. It may
    // hold placeholders, as in the row for a missing file.
    std::string expect = {};  // a line the read writes besides
    // Compared with the previous row's value to decide whether the installation has to be entered
    // again, so a change here affects the start of the next row as well.
    bool groups = true;       // the groups registry is there
    // When false, the sentence "cannot print the line" must take the place of the source line, and
    // no "?" line may follow.
    bool line_shown = true;   // the located report shows the token's line
    // Follows "QTREE_PARSER: " in the first line of the located report. One row replaces it,
    // because an overlong path is located like a syntax error but traced under its own message.
    std::string heading = "Syntax Error";  // what the located report's trace names
};

// The position of a row in this list names its files and its output section. The test calls this
// once and uses that one table for writing, reading and checking, so rows can be inserted or moved
// freely.
std::vector<row> rows() {
    const where S = where::services, R = where::root;
    // Shared by the three rows for a missing closing parenthesis: in a lone parenthesised
    // condition, after "or" and after "and".
    const std::string cq = "\")\" expected in service condition";
    // Given both for a bad expression inside the parentheses and for a parenthesised expression
    // that no "or" or "and" follows.
    const std::string ma = "misformed argument in service condition";
    // Serves as message and as heading of the same row, since the reader gives this sentence in
    // the located trace and again as the plain message.
    const std::string too_long =
        "The executable file reference is longer than 350 characters once joined to its "
        "directory";
    // Lengths are chosen around the limit of 350: strings and words of 351 characters are one too
    // long by themselves, while the path of 340 passes as a string and exceeds the limit only once
    // its directory is put in front. The row with a NUL builds its string from a pointer and a
    // length, because a string made from the pointer alone would stop at the NUL. A "\xe9" escape
    // takes in any hexadecimal digits that follow, so a letter from a to f must not be written
    // directly after it.
    return {
        // ---- a service
        {"kind", S, svc("service (@'Run')\n"), "TERMINAL or NON_TERMINAL expected", syntaxic},
        {"kind comma", S, svc("service (terminal @'Run')\n"), "missing ','", syntaxic},
        {"kind text", S, svc("service (terminal, @)\n"), "missing string", syntaxic},
        {"text paren", S, svc("service (terminal, 'Run' @" + ACC), "missing ')'", syntaxic},
        {"rights", S, svc("service (terminal, 'Run') @" + PRE), "missing droits", syntaxic},
        {"precondition", S, svc("service (terminal, 'Run') " + ACC + "@" + EXE),
         "missing service precondition", syntaxic},
        {"body", S, svc("service (terminal, 'Run') " + ACC + PRE + "@end_service\n"),
         "missing service body", syntaxic},
        {"end service", S, svc("service (terminal, 'Run') " + ACC + PRE + EXE + "@"),
         "missing END_SERVICE", syntaxic},
        {"nested no paren", S,
         svc("service (non_terminal, 'Sub') " + ACC + PRE + "service @terminal\n"),
         "missing service body", syntaxic},
        {"nested list end", S,
         svc("service (non_terminal, 'Sub') " + ACC + PRE + RUN + "@end_access end_service\n"),
         "missing END_SERVICE", syntaxic},
        {"cut after kind", S, "services_file begin service (terminal,@", "missing string",
         syntaxic},
        {"number", S, svc("service (terminal @12, 'Run')\n"), "missing ','", syntaxic},
        // A line too long to show: the located report says so instead.
        {"long line",
         S,
         svc("service (terminal" + std::string(400, ' ') + "@'Run')\n"),
         "missing ','",
         syntaxic,
         {},
         true,
         "cannot print the line",
         true,
         false},
        {"minus", S, svc("service (@-terminal, 'Run')\n"), "TERMINAL or NON_TERMINAL expected",
         syntaxic},
        // Line ends inside a string count: the report is on the token's own
        // line and column.
        {"after two-line text", S, svc("service (terminal, 'two\nlines' @" + ACC), "missing ')'",
         syntaxic},
        {"after long text", S,
         svc("service (non_terminal, '/* not a comment */ \n\n\t end') " + ACC + PRE +
             "@end_service\n"),
         "missing service body", syntaxic},
        // A text may begin with an accented letter.
        {"after accented text", S, svc("service (terminal, '\xe9t\xe9' @" + ACC), "missing ')'",
         syntaxic},
        {"colon", S, svc("service (terminal, 'Run') @: " + ACC), "missing droits", syntaxic},
        // ---- menu texts
        {"texts empty", S, svc("service (terminal, (@))\n"),
         "At least one menu item string definition is expected", syntaxic},
        {"texts close", S, svc("service (terminal, (english => 'a' @'b'))\n"), ") expected",
         syntaxic},
        {"texts after comma", S, svc("service (terminal, (english => 'a', @))\n"),
         "a menu item definition must follow \",\"", syntaxic},
        {"texts arrow", S, svc("service (terminal, (english @'a'))\n"), "=> expected", syntaxic},
        {"texts arrow then", S, svc("service (terminal, (english => @))\n"), "String expected",
         syntaxic},
        {"texts equal arrow", S, svc("service (terminal, (english @= > 'a'))\n"), "=> expected",
         syntaxic},
        // ---- access rights
        {"access mode", S, with_access("access @user ('x') end_access"),
         "INCLUSIVE or EXCLUSIVE expected", syntaxic},
        {"access list", S, with_access("access inclusive @end_access"), "access list", syntaxic},
        {"access end", S, with_access("access inclusive all_users @"), "END_ACCESS expected",
         syntaxic},
        {"user arg", S, with_access("access inclusive user @'x' end_access"),
         "argument for USER is necessary", syntaxic},
        {"group arg", S, with_access("access inclusive group @'x' end_access"),
         "ragument for GROUP is necessary", syntaxic},
        {"arch arg", S, with_access("access inclusive architecture @'x' end_access"),
         "argument for ARCHITECTURE is necessary", syntaxic},
        {"user string", S, with_access("access inclusive user (@) end_access"), "string expected",
         syntaxic},
        {"group string", S, with_access("access inclusive group (@) end_access"), "string expected",
         syntaxic},
        {"arch string", S, with_access("access inclusive architecture (@) end_access"),
         "string expected", syntaxic},
        {"user close", S, with_access("access inclusive user ('bob' @end_access"), "')' expected",
         syntaxic},
        {"group close", S, with_access("access inclusive group ('Devs' @end_access"),
         "')' expected", syntaxic},
        {"arch close", S, with_access("access inclusive architecture ('x' @end_access"),
         "')' expected", syntaxic},
        // ---- preconditions
        {"pre empty", S, with_pre("@"), "incorrect expression for service condition", syntaxic},
        {"pre lone variable", S, with_pre("%v @"), "incorrect expression for service condition",
         syntaxic},
        {"pre end", S, with_pre("true @true"), "missing END_PRECONDITION", syntaxic},
        {"pre and bare", S, with_pre("true @and false"), "missing END_PRECONDITION", syntaxic},
        {"not", S, with_pre("not @"), "bad \"not\" in service condition", syntaxic},
        {"not variable", S, with_pre("not %v @"), "bad \"not\" in service condition", syntaxic},
        {"paren open", S, with_pre("(@)"), ma, syntaxic},
        {"paren variable", S, with_pre("(%v @)"), ma, syntaxic},
        {"paren close", S, with_pre("(true @true)"), cq, syntaxic},
        {"after paren", S, with_pre("(true) @"), ma, syntaxic},
        {"or second", S, with_pre("(true) or @true"),
         "misformed second \"or\" argument in service condition", syntaxic},
        {"or open", S, with_pre("(true) or (@)"), "misformed \"or\" argument in service condition",
         syntaxic},
        {"or variable", S, with_pre("(true) or (%v @)"),
         "misformed \"or\" argument in service condition", syntaxic},
        {"or close", S, with_pre("(true) or (true @true)"), cq, syntaxic},
        {"and second", S, with_pre("(true) and @true"),
         "misformed second \"and\" argument in service condition", syntaxic},
        {"and open", S, with_pre("(true) and (@)"),
         "misformed \"and\" argument in service condition", syntaxic},
        {"and variable", S, with_pre("(true) and (%v @)"),
         "misformed \"and\" argument in service condition", syntaxic},
        {"and close", S, with_pre("(true) and (true @true)"), cq, syntaxic},
        {"launched ok paren", S, with_pre("launched_ok @RUN"), "\"(\" expected", syntaxic},
        {"launched ok name", S, with_pre("launched_ok (@'RUN')"), "Internal service name required",
         syntaxic},
        {"launched ok close", S, with_pre("launched_ok (RUN @"), "Missing \")\"", syntaxic},
        {"launched pb paren", S, with_pre("launched_pb @RUN"), "\"(\" expected", syntaxic},
        {"launched pb name", S, with_pre("launched_pb (@'RUN')"), "Internal service name required",
         syntaxic},
        {"launched pb close", S, with_pre("launched_pb (RUN @"), "Missing \")\"", syntaxic},
        {"never paren", S, with_pre("never_launched @RUN"), "\"(\" expected", syntaxic},
        {"never name", S, with_pre("never_launched (@'RUN')"), "Internal service name required",
         syntaxic},
        {"never close", S, with_pre("never_launched (RUN @"), "Missing \")\"", syntaxic},
        {"equal second", S, with_pre("'a' = @"), "second argument expected in \"=\"", syntaxic},
        {"differ second", S, with_pre("%v /= @"), "second argument expected in \"/=\"", syntaxic},
        {"variable name", S, with_pre("% @'x' = 'y'"), "Variable name expected", syntaxic},
        // ---- bodies
        {"reference arg", S, with_body("reference @'x'", "non_terminal, 'Sub'"),
         "argument for REFERENCE is necessary", syntaxic},
        {"reference file", S, with_body("reference (@)", "non_terminal, 'Sub'"),
         "file reference expected", syntaxic},
        {"reference close", S, with_body("reference ('x' @", "non_terminal, 'Sub'"), "')' expected",
         syntaxic},
        {"exe arg", S, with_exe("@'x'"), "argument expected for EXECUTABLE", syntaxic},
        {"exe program", S, with_exe("(@, 'p')"), "you have to specify an executable file reference",
         syntaxic},
        {"exe comma 1", S, with_exe("('bin/run' @'p')"), "',' expected", syntaxic},
        {"exe params", S, with_exe("('bin/run', @, comm_nms)"),
         "parameters of the executable file must be set", syntaxic},
        {"exe comma 2", S, with_exe("('bin/run', 'p' @comm_nms)"), "',' expected", syntaxic},
        {"exe comm", S, with_exe("('bin/run', 'p', @safe)"), "communication mode expected",
         syntaxic},
        {"exe comma 3", S, with_exe("('bin/run', 'p', comm_nms @RUN)"), "',' expected", syntaxic},
        {"exe name", S, with_exe("('bin/run', 'p', comm_nms, @'RUN')"),
         "Bad internal name (it should be an identifier)", syntaxic},
        {"exe close", S, with_exe("('bin/run', 'p', comm_nms, RUN @protocol"), "missing ')'",
         syntaxic},
        {"exe protocol", S, with_exe("('bin/run', 'p', comm_nms, RUN) @question_info"),
         "definition of protocol expected", syntaxic},
        {"protocol paren", S, with_exe("('bin/run', 'p', comm_nms, RUN) protocol @safe"),
         "\"(\" Expected", syntaxic},
        {"protocol safety", S, with_exe("('bin/run', 'p', comm_nms, RUN) protocol (@)"),
         "\"SAFE\" or \"UNSAFE\" Expected", syntaxic},
        {"protocol close", S, with_exe("('bin/run', 'p', comm_nms, RUN) protocol (safe @"),
         "\")\" Expected", syntaxic},
        {"question info", S, with_exe("('bin/run', 'p', comm_nms, RUN) protocol (safe) @"),
         "QUESTION_INFO expected", syntaxic},
        {"qi arg", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info @stop_allowed"),
         "argument expected for QUESTION_INFO", syntaxic},
        {"qi stop", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info (@historic"),
         "you must specify if a service may stop", syntaxic},
        {"qi comma 1", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed @historic"),
         "',' expected", syntaxic},
        {"qi historic", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, @no_info"),
         "historic choice is expected", syntaxic},
        {"qi comma 2", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, historic @no_info"),
         "',' expected", syntaxic},
        {"qi info", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, historic, @no_formalism"),
         "you must specify the extra information of the question", syntaxic},
        {"qi comma 3", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, historic, no_info @no_formalism"),
         "',' expected", syntaxic},
        {"qi formalism", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, historic, no_info, @)"),
         "you must specify an output formalism", syntaxic},
        {"qi close", S,
         with_exe("('bin/run', 'p', comm_nms, RUN) protocol (unsafe) question_info "
                  "(stop_allowed, historic, no_info, 'PN' @"),
         "')' expected", syntaxic},
        {"check arg", S, with_body("check_mark @on", "check_mark, 'Opt'"),
         "CHECK_MARQ command needs parameters", syntaxic},
        {"check state", S, with_body("check_mark (@'x'", "check_mark, 'Opt'"), "ON or OFF expected",
         syntaxic},
        {"check comma 1", S, with_body("check_mark (on @id", "check_mark, 'Opt'"), "',' expected",
         syntaxic},
        {"check id", S, with_body("check_mark (on, @'x'", "check_mark, 'Opt'"),
         "no check_mark identifier", syntaxic},
        {"check comma 2", S, with_body("check_mark (off, id @'x'", "check_mark, 'Opt'"),
         "',' expected", syntaxic},
        {"check option", S, with_body("check_mark (off, id, @)", "check_mark, 'Opt'"),
         "you must give the internal option name of CHECK_MARQ", syntaxic},
        {"check close", S, with_body("check_mark (off, id, '-v' @", "check_mark, 'Opt'"),
         "')' expected", syntaxic},
        // ---- file references
        {"dollar paren", S, with_exe("($ @ZT_ADMIN_DIR)"), "\"(\" Expected", syntaxic},
        {"dollar designator", S, with_exe("($(@'x')"), "ENvironment variable designation expected",
         syntaxic},
        {"dollar close", S, with_exe("($(ZT_ADMIN_DIR @'x')"), "\")\" Expected", syntaxic},
        {"dollar path", S, with_exe("($(ZT_ADMIN_DIR) @, 'p')"),
         "relative executable_path expected", syntaxic},
        {"dollar in reference", S,
         with_body("reference ($(ZT_ADMIN_DIR) @)", "non_terminal, 'Sub'"),
         "relative executable_path expected", syntaxic},
        // ---- reference files
        {"ref name", R, "reference_file @'T' begin end\n", "REFERENCE_FILE has no name here",
         syntaxic},
        {"ref string", R, "reference_file (@) begin end\n", "string expected", syntaxic},
        {"ref close", R, "reference_file ('T' @begin end\n", "')' expected", syntaxic},
        {"ref begin", R, "reference_file ('T') @end\n", "BEGIN expected", syntaxic},
        {"ref body", R, "reference_file ('T') begin @'x' end\n", "no body for reference file",
         syntaxic},
        {"ref first entry", R, "reference_file ('T') begin service @end\n",
         "no body for reference file", syntaxic},
        {"ref later entry", R, "reference_file ('T') begin next_are_subtrees service @end\n",
         "END expected", syntaxic},
        {"ref end", R, "reference_file ('T') begin next_are_subtrees @'x' end\n", "END expected",
         syntaxic},
        {"ref entry file", R, "reference_file ('T') begin service (@) end\n",
         "file reference expected", syntaxic},
        {"ref entry close", R, "reference_file ('T') begin service ('a_menu' @end\n",
         "file reference expected", syntaxic},
        // ---- the file level: the located report alone
        {"no service", S, "services_file begin @end\n", "", syntaxic},
        {"after end", S, svc(RUN) + "@more\n", "", syntaxic},
        {"no begin", S, "services_file @service\n", "", syntaxic},
        {"top service", S, "services_file begin service @terminal\n", "", syntaxic},
        {"top list", S, "services_file begin\n" + RUN + "@end_service end\n", "", syntaxic},
        {"first word", R, "@begin end\n", "", syntaxic},
        {"empty file", R, "@", "", syntaxic},
        {"only comment", R, "/* nothing */ @\n", "", syntaxic},
        {"comment hides", S, "services_file begin\n" + RUN + "/* a */ end /* b */\n@", "",
         syntaxic},
        // ---- what the actions report
        {"string too long",
         S,
         svc("service (terminal, '" + std::string(351, 'x') + "')\n"),
         "A string cannot be longer than 350 characters",
         syntaxic,
         {},
         false},
        {"string open",
         S,
         "services_file begin service (terminal, 'Run",
         "A string cannot be longer than 350 characters",
         syntaxic,
         {},
         false},
        {"text twice",
         S,
         svc("service (terminal, (english => 'a', english => 'b'))\n"),
         "A menu item text cannot be given twice for the same menu",
         syntaxic,
         {},
         false},
        {"no group",
         S,
         with_access("access inclusive group ('Ghost') end_access"),
         "group Ghost does not exist",
         syntaxic,
         {},
         false},
        {"empty reference", S, with_body("reference ('{X}')", "non_terminal, 'Sub'"),
         "Error, empty reference file", syntaxic, "reference_file ('E') begin end\n", false},
        {"empty path",
         S,
         with_exe("($(ZT_ADMIN_DIR)'', 'p')"),
         "The executable file reference is empty",
         semantic,
         {},
         false},
        {"absolute path",
         S,
         with_exe("($(ZT_ADMIN_DIR)'/bin/tool', 'p')"),
         "The executable file reference should be relative path : /bin/tool",
         semantic,
         {},
         false},
        {"a NUL in a path",
         S,
         with_exe(std::string("($(ZT_ADMIN_DIR)'b\0', 'p')", 25)),
         "The executable file reference holds a NUL character",
         semantic,
         {},
         false},
        // Joined to its directory, a path longer than a path may be: the
        // file, line and column named, as for a syntax error.
        {"path too long",
         S,
         with_exe("($(ZT_ADMIN_DIR)@'" + std::string(340, 'p') + "', 'p')"),
         too_long,
         semantic,
         {},
         true,
         {},
         true,
         false,
         too_long},
        {"designator case",
         S,
         with_exe("($(zt_tools_root)'bin/tool', 'p')"),
         "Bad environment variable : zt_tools_root",
         semantic,
         {},
         false},
        {"terminal check",
         S,
         with_body("check_mark (on, id, '-v')"),
         "This node should be a check_mark.",
         semantic,
         {},
         false},
        {"check executable",
         S,
         with_body("executable ('b', 'p', comm_nms, RUN) protocol (safe) question_info "
                   "(stop_allowed, historic, no_info, no_formalism)",
                   "check_mark, 'Opt'"),
         "This node should be a terminal menu definition",
         semantic,
         {},
         false},
        {"menu executable",
         S,
         with_body("executable ('b', 'p', comm_nms, RUN) protocol (safe) question_info "
                   "(stop_allowed, historic, no_info, no_formalism)",
                   "non_terminal, 'Sub'"),
         "internal error #4",
         semantic,
         {},
         false},
        {"list check",
         S,
         with_body("check_mark (on, id, '-v')", "lst_check_marks, 'Opts'"),
         "internal error #4",
         semantic,
         {},
         false},
        {"terminal list",
         S,
         with_body(RUN),
         "Internal error probably due to a bad label of menu item (is TERMINAL, NON_TERMINAL, "
         "LST_CHECK_MARKS or CHECK_MARK correct?)",
         semantic,
         {},
         false},
        {"check reference", S, with_body("reference ('{X}')", "check_mark, 'Opt'"),
         "Internal error probably due to a bad label of menu item (is TERMINAL, NON_TERMINAL, "
         "LST_CHECK_MARKS or CHECK_MARK correct?)",
         semantic, "reference_file ('E') begin next_are_subtrees end\n", false},
        {"root services", R, svc(RUN), "A reference file is expected", semantic, {}, false},
        {"reference names services", S, with_body("reference ('{X}')", "non_terminal, 'Sub'"),
         "A reference file is expected", semantic, svc(RUN), false},
        {"listed reference", R, "reference_file ('T') begin service ('{X}') end\n",
         "A service file is expected", semantic,
         "reference_file ('U') begin next_are_subtrees end\n", false},
        {"no registry",
         S,
         with_access("access inclusive group ('Devs') end_access"),
         "huge problem with groups",
         syntaxic,
         {},
         false,
         {},
         false},
        // ---- what ends a read without a report of the grammar
        {"extended",
         S,
         svc("service (terminal, 'Run') \xe9" + ACC),
         "",
         "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM",
         {},
         false,
         " Fatal error while parsing file, probably due to an extended ASCII character."},
        {"huge number",
         S,
         svc("service (terminal 99999999999, 'Run')\n"),
         "",
         "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM",
         {},
         false,
         " Fatal error while parsing file, probably due to an extended ASCII character."},
        {"long word",
         S,
         svc("service (" + std::string(351, 'w') + ", 'Run')\n"),
         "",
         "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG",
         {},
         false},
        {"missing file",
         R,
         "reference_file ('T') begin service ('{M}') end\n",
         "",
         "QTREE_PARSER.QTREE_FILE_PROBLEM",
         {},
         false,
         "File {M} not found"},
        {"self",
         R,
         "reference_file ('T') begin service ('{SELF}') end\n",
         "The file {SELF} is already being read",
         syntaxic,
         {},
         false},
        {"self through a body", S, with_body("reference ('{X}')", "non_terminal, 'Sub'"),
         "The file {SELF} is already being read", syntaxic,
         "reference_file ('R') begin service ('{SELF}') end\n", false},
        {"stack", S, with_pre(std::string(400, '(') + "true"), "", syntaxic, {}, false},
    };
}

// The text without its "@", and the line and column of the token it marks.
struct marked {
    // Exactly what is written to disk, so the position below is counted over the same characters
    // the reader gets.
    std::string text;
    // Both count from 1 once a marker is found; 0 means the row has none.
    int line = 0, column = 0;
};

marked unmark(const std::string& with_marker) {
    marked m;
    // The search does not know about strings or comments of the description language, so an "@"
    // meant as content cannot stand before the marker.
    const std::size_t at = with_marker.find('@');
    m.text = with_marker;
    // Returns before line and column are set, which leaves them at 0. The text is then used
    // unchanged.
    if (at == std::string::npos) return m;
    m.text.erase(at, 1);
    std::size_t p = at;
    while (p < m.text.size() && (m.text[p] == ' ' || m.text[p] == '\n')) ++p;
    m.line = 1;
    m.column = 1;
    for (std::size_t k = 0; k < p; ++k) {
        if (m.text[k] == '\n') {
            ++m.line;
            // The line end belongs to the line it closes, so the character after it has column 1.
            m.column = 1;
        } else {
            ++m.column;
        }
    }
    return m;
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The placeholder must not be empty: an empty one is found at every position,
// and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// The part of the child's output that a row wrote, between its markers.
std::string section(const std::string& out, std::size_t index) {
    // The line end is part of the marker. Without it, looking for row 1 would also match the
    // marker of row 10.
    const std::string begin = "#ROW " + std::to_string(index) + "\n";
    const std::size_t b = out.find(begin);
    // A row that was never reached gives an empty section, so its check for the exception line
    // fails.
    if (b == std::string::npos) return {};
    // Searched from this row's own marker, because the sections of earlier rows have end marks of
    // their own.
    const std::size_t e = out.find("#END\n", b);
    // If the child stopped in the middle of a row, there is no end mark and the rest of the output
    // is returned, which then shows up in the failure text.
    return out.substr(b + begin.size(),
                      e == std::string::npos ? std::string::npos : e - b - begin.size());
}

// Works in three passes over the same table: the parent writes all the files, one child reads them
// and prints a marked section for each row, and the parent compares those sections. Because the
// child is shared, anything a failed read leaves behind can be seen in the rows after it.
TEST(QtreeErrors, EachRowGivesItsLocatedReportAndMessage) {
    const reader_installation ri;
    const std::vector<row> table = rows();
    struct files {
        std::string path, root, extra, missing;
        marked m;
    };
    // Reads the paths from the record it is given, so they must be filled in before it is called.
    // The same function handles texts, extra files, messages and expected lines, which keeps the
    // names in the files and in the expectations equal.
    const auto expand = [](const std::string& text, const auto& f) {
        return replace_all(replace_all(replace_all(text, "{X}", f.extra), "{SELF}", f.path), "{M}",
                           f.missing);
    };
    std::vector<files> written;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The paths are set first and the files written afterwards, because the row's text and its
        // extra file may each name the other.
        files f;
        const std::string n = std::to_string(i);
        if (!table[i].extra.empty()) f.extra = ri.menus + "/extra" + n;
        f.path = ri.menus + "/file" + n;
        // The same path for every row, and nothing in this loop creates it.
        f.missing = ri.menus + "/missing";
        // Expansion comes before unmarking, so that line and column are counted on the text with
        // the real paths in it. The other way round, a placeholder before the marker would put the
        // column off by the difference in length.
        f.m = unmark(expand(table[i].text, f));
        // The path was put together by hand above because the expansion needs it earlier, so the
        // name given here has to lead to that same path.
        ri.file("file" + n, f.m.text);
        // In "self through a body" this extra file names the services file through {SELF}. That
        // closes the circle the reader must refuse.
        if (!f.extra.empty()) ri.file("extra" + n, expand(table[i].extra, f));
        // A services file cannot be given to get_qtree directly: the row "root services" does so
        // and expects an error. This wrapper gives the other services rows a correct root, so the
        // only error is in the row's own file.
        f.root = table[i].kind == where::root
                     ? f.path
                     : ri.file("root" + n,
                               "reference_file ('Main') begin service ('" + f.path + "') end\n");
        // One record per row in table order, so written[i] belongs to table[i] in the child and in
        // the checks.
        written.push_back(f);
    }
    const child_result r = run_in_child([&] {
        ri.enter();
        // Taken before the first read, so the later differences count what was left open since
        // then and not what the child already had.
        const int descriptors = open_descriptors();
        const std::int64_t nodes = gaq::internal_tree::live_node_count();
        const std::int64_t conditions = qtree_services::internal_cstree::live_node_count();
        // A failed read is caught and the loop goes on, so one child covers the whole table.
        for (std::size_t i = 0; i < table.size(); ++i) {
            // The test for the first row must come first: it makes sure the installation is
            // entered for row 0, and it stops the evaluation before i - 1 would wrap around to a
            // huge index.
            if (i == 0 || table[i].groups != table[i - 1].groups)
                ri.enter(table[i].groups ? default_groups : "");
            // Opens the section that the parent cuts out again; its form must agree with the
            // marker built in section().
            zt_encapsulation::ZT_encapsulation_stdout("#ROW " + std::to_string(i) + "\n");
            std::string ended = "none";
            try {
                // Declared inside the try block so that it is destroyed before the handler runs,
                // and for each row. Declared outside the loop, it would still hold nodes when the
                // live ones are counted at the end.
                gaq::question_tree t;
                qtree_parser::get_qtree(services_fichiers::create_file_link(written[i].root),
                                        zt_strings::to_vstring("alice"), t);
            } catch (const zt_error::error& e) {
                // Only errors of type zt_error::error are recorded by name. An exception of
                // another type would leave the loop, and the remaining rows would have no section.
                ended = e.name();
            }
            zt_encapsulation::ZT_encapsulation_stdout("#EXCEPTION " + ended + "\n");
            // Both numbers must be 0: no file still entered as being read, and no descriptor more
            // than at the start. Printing them per row shows which read left something behind.
            zt_encapsulation::ZT_encapsulation_stdout(
                "#LEFT " + std::to_string(qtree_parser::contexte_depth()) + " " +
                std::to_string(open_descriptors() - descriptors) + "\n#END\n");
        }
        // What a failed read built is freed with it.
        emit("nodes",
             std::to_string(gaq::internal_tree::live_node_count() - nodes) + " " +
                 std::to_string(qtree_services::internal_cstree::live_node_count() - conditions) +
                 "\n");
    });
    // Stops here if the child failed, since the sections would be incomplete and every later row
    // would add a failure of its own.
    ASSERT_EQ(r.exit_code, 0) << r.error;
    // A lower bound that notices when a large part of the table is lost; adding rows needs no
    // change here.
    EXPECT_GE(table.size(), 110u);
    // Differences over the whole run, for tree nodes and condition nodes in that order. A value
    // other than 0 says that some failed read kept nodes, but not which row did.
    EXPECT_EQ(block(r.out, "nodes"), "0 0\n");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const row& t = table[i];
        const std::string out = section(r.out, i);
        // Adds the row's name and its whole section to any failure reported in this turn of the
        // loop.
        SCOPED_TRACE(t.name + "\n" + out);
        // The prefix and the line end fix both ends of the name, so a longer name that merely
        // contains the expected one does not match.
        EXPECT_NE(out.find("#EXCEPTION " + t.exception + "\n"), std::string::npos);
        EXPECT_NE(out.find("#LEFT 0 0\n"), std::string::npos) << "entries or files left";
        // Built from the row's own file, so for a services row it also checks that the report does
        // not name the root file where the read began.
        const std::string located = "QTREE_PARSER: " + t.heading + " (file " + written[i].path +
                                    ", line " + std::to_string(written[i].m.line) + ", column " +
                                    std::to_string(written[i].m.column) + ")\n";
        // This line must come directly after the trace, so the position appears twice and has to
        // agree in both.
        const std::string shown = "Error in the menu file " + written[i].path + " at line " +
                                  std::to_string(written[i].m.line) + ", column " +
                                  std::to_string(written[i].m.column) + "\n";
        // The two position lines and the replacement sentence must stand together without anything
        // between them.
        if (t.located && !t.line_shown) {
            EXPECT_NE(out.find(located + shown + "cannot print the line\n"), std::string::npos);
            // With no source line printed, there is nothing for a "?" to point into.
            EXPECT_EQ(out.find("?\n"), std::string::npos);
        } else if (t.located) {
            // The section starts right behind the row marker, so index 0 means that the read wrote
            // nothing before this report.
            EXPECT_EQ(out.find(located), 0u) << "the located report first";
            EXPECT_NE(out.find(located + shown), std::string::npos);
            // The "?" under the token's first character.
            EXPECT_NE(out.find(std::string(static_cast<std::size_t>(written[i].m.column - 1), ' ') +
                               "?\n"),
                      std::string::npos);
        } else {
            // Looks for the bare words, so a report with a wrong file or position is noticed as
            // well.
            EXPECT_EQ(out.find("Syntax Error"), std::string::npos);
        }
        // Expanded with the same record as the file's text, so that a message with {SELF} names
        // the path the reader was really given.
        const std::string message = expand(t.message, written[i]);
        if (!t.expect.empty()) {
            EXPECT_NE(out.find(expand(t.expect, written[i]) + "\n"), std::string::npos);
        }
        // This branch is empty on purpose: such rows are judged by the exception, by what is left
        // over and, where given, by the expected line. Without it they would fall into the next
        // branch, which requires a "?" line they do not have.
        if (t.message.empty() && !t.located) {
            // Neither report of the grammar.
        } else if (t.message.empty()) {
            // The located report's four lines, then the end of the read.
            const std::size_t after = out.find("?\n");
            // Must be an ASSERT, because the sum after + 2 below means nothing when no "?" line
            // was found. The 2 skips the "?" and its line end, so the closing line has to follow
            // at once, with no message in between. That line names the syntaxic error literally,
            // which suits the present rows of this sort, as they all expect it.
            ASSERT_NE(after, std::string::npos);
            EXPECT_EQ(out.find("Premature end of GET_QTREE with QTREE_PARSER.QTREE_SYNTAXIC_ERROR"),
                      after + 2);
        } else {
            // Traced, then shown, each with the added period.
            EXPECT_NE(out.find(message + ".\n" + message + ".\n"), std::string::npos);
        }
    }
}

}  // namespace

}  // namespace qtree_parser_errors_test
