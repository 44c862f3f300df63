// The reader of the formalism file: what a file defines, and what each
// fault of a file reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "registries/fmngr_lexical_parser.hpp"
#include "registries/formalism_management.hpp"
#include "registries/tests/registries_test_support.hpp"

namespace fmngr_reader_test {

namespace {

namespace fm = formalism_management;
using namespace registries_test_support;
using fm::ref_file_position_basis;
using fm::comm_behaviour_type;

// The reader looks for its file under this name in the administration directory. A test has to
// write here before it initialises the registry, and the syntax reports quote the same path, so
// the expected texts are built from it too.
std::string formalisms_path(const test_installation& inst) {
    return admin_file(inst, "ZT_formalisms");
}

// What a call answers: the path, or the name of what it raised.
template <class F>
std::string outcome_of(F f) {
    // Only the program's own errors become text; another exception goes on up and ends the check.
    // The prefix "raised " keeps an error's name from being taken for a path when two outcomes are
    // compared.
    try {
        return file_links::get_path(f());
    } catch (const zt_error::error& e) {
        return std::string("raised ") + e.name();
    }
}

// A resolver answers what the path builder answers for its basis's
// category and the stored path.
template <class F>
void resolved_as(F resolver, services_fichiers::categorie_de_fichiers category,
                 std::string_view path) {
    // Both outcomes are computed in the same process, so they see the same environment. If the
    // path builder raises an error for this category, the resolver must raise the one of the same
    // name: two equal failures pass, and a path against a failure does not.
    const std::string got = outcome_of(resolver);
    const std::string expected =
        outcome_of([&] { return services_fichiers::recup_nom(category, path); });
    check(got == expected, "resolved as " + expected + ", not " + got);
}

// Three definitions out of order, keywords in mixed case, "$" references,
// comments and blank lines between them.
const std::string three_definitions = R"(/* the installation's formalisms */
FORMALISM 'OBU-Net' VERSION 2.1 WHERE
     Hierarchy => True,
     root_REFERENCE_file => $(ZT_FORMALISM_ROOT)'OBU-Net/obu.ref',
     verificator => (Executable => $(ZT_TOOLS_ROOT)'V_OBU-Net/check',
                     parameters => $(ZT_TOOLS_ROOT)'params',
                     BEHAVIOUR => comm_std_out),
     secondary_standard => FALSE;

/* A formalism whose name holds blanks and a comment's marks: ' */
formalism 'Petri /* net */' version 3 where
     hierarchy => false,
     root_reference_file => '/abs/petri.ref',
     verificator => false,
     secondary_standard => (executable => $(ZT_EXECUTABLE_ROOT)'tr',
                            parameters => $(ZT_ADMIN_DIR)'tr.par',
                            behaviour => COMM_NAMMED_PIPE);
formalism 'Automata' version 0.0.1 where hierarchy => FALSE,
  root_reference_file => 'a.ref', verificator => FALSE, secondary_standard => FALSE;
)";

// The whole way of a good file: enter the installation, write the file, initialise, then read the
// registry back. The three definitions differ in their designators, tools and number of version
// parts, so the checks below cover the stored fields, the displayed form and the resolved path.
TEST(FormalismFile, ThreeDefinitionsLoadInByteOrderWithTheirFields) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(formalisms_path(inst), three_definitions);
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 3, "three formalisms");
        // The file gives OBU-Net, Petri, Automata; the registry gives them back sorted by the
        // bytes of their ids, 'A' before 'O' before 'P'. Positions start at 1 and the array at 0,
        // hence the i - 1.
        const char* order[] = {"Automata", "OBU-Net", "Petri /* net */"};
        for (int i = 1; i <= 3; ++i)
            check(zt_strings::view(fm::get_formalism_by_position(i).id) == order[i - 1],
                  "byte order");

        // This definition has a verifier and no translator, with its keywords and FALSE in mixed
        // case. The id itself is looked up exactly as it was written between the quotes.
        const fm::formalism obu = fm::get_formalism("OBU-Net");
        // A version part that is not written counts as zero, so "2.1" is stored as 2, 1, 0.
        check(obu.version == version_number_management::version_descriptor{2, 1, 0}, "version 2.1");
        check(fm::is_formalism_hierarchic(obu), "hierarchic");
        // The reference is stored in two fields: the quoted path as it stands, and the basis that
        // its "$" designator stands for. The path alone therefore does not say where the file is;
        // both are needed to resolve it.
        check(zt_strings::view(obu.ref_file) == "OBU-Net/obu.ref" &&
                  obu.ref_file_basis == ref_file_position_basis::ROOT_FORMALISM_DIR,
              "root reference");
        check(fm::does_formalism_need_verif(obu) && !fm::does_formalism_has_sec_std(obu), "tools");
        check(fm::get_comm_behav_verificator(obu) == comm_behaviour_type::COMM_STD_OUT,
              "behaviour");
        // The "pure" form joins the two fields again for display: the designator, then the path,
        // with no quotes and no blank between them. It names the tool without resolving it.
        check(fm::get_pure_formalism_verificator(obu) == "$(ZT_TOOLS_ROOT)V_OBU-Net/check",
              "display");
        check(fm::get_pure_formalism_verificator_parameters(obu) == "$(ZT_TOOLS_ROOT)params",
              "display");
        using services_fichiers::categorie_de_fichiers;
        // The expected path comes from the path builder and is not written out here, so the test
        // holds wherever the formalism and tool roots are. What is tested is the choice of the
        // category from the basis.
        resolved_as([&] { return fm::get_formalism_ref_file(obu); },
                    categorie_de_fichiers::ROOT_FORMALISM, "OBU-Net/obu.ref");
        resolved_as([&] { return fm::get_formalism_verificator(obu); },
                    categorie_de_fichiers::TOOL_PROGRAMS, "V_OBU-Net/check");

        const fm::formalism petri = fm::get_formalism("Petri /* net */");
        check(petri.version == version_number_management::version_descriptor{3, 0, 0}, "version 3");
        // This reference has no designator and begins with a slash. It gets the ABSOLUTE basis,
        // and resolving it must hand back the very same path, with no root put before it.
        check(zt_strings::view(petri.ref_file) == "/abs/petri.ref" &&
                  petri.ref_file_basis == ref_file_position_basis::ABSOLUTE,
              "absolute reference");
        check(file_links::get_path(fm::get_formalism_ref_file(petri)) == "/abs/petri.ref",
              "unchanged");
        // The mirror of the first definition: a translator and no verifier. Its executable and its
        // parameters have different designators, so a basis copied from one to the other would
        // show.
        check(!petri.has_verificator && petri.has_sec_std, "translator only");
        check(petri.sec_std_exec_basis == ref_file_position_basis::ZT_EXEC_DIR &&
                  petri.sec_std_params_basis == ref_file_position_basis::ZT_ADM_DATA_DIR &&
                  petri.sec_std_behaviour == comm_behaviour_type::COMM_NAMMED_PIPE,
              "translator's fields");
        check(fm::get_pure_formalism_sec_std_translator(petri) == "$(ZT_EXECUTABLE_ROOT)tr",
              "display");
        check(
            fm::get_pure_formalism_sec_std_translator_parameters(petri) == "$(ZT_ADMIN_DIR)tr.par",
            "display");
        // The administration directory is known from the installation, so this resolved path is
        // written out in full: "tr.par" under inst.admin.
        check(zt_strings::view(fm::get_formalism_sec_std_translator_parameters(petri)) ==
                  inst.admin + "/tr.par",
              "resolved in the administration directory");
        resolved_as([&] { return fm::get_formalism_sec_std_translator(petri); },
                    categorie_de_fichiers::FRAMEWORK_PROGRAMS, "tr");
        // Zeros in front are accepted as long as the version is not zero as a whole; a later test
        // has "0.0" refused.
        check(fm::get_formalism("Automata").version ==
                  version_number_management::version_descriptor{0, 0, 1},
              "0.0.1 accepted");
        // This comes last because a failed lookup clears the mark, as the next test shows. Here it
        // proves that none of the calls above did so on its way.
        check(contexte_global::is_formalism_valid(), "nothing marked");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
    // Reading a good file and asking for what it holds prints nothing.
    EXPECT_EQ(r.out, "");
}

// Two kinds of refusal after a good load: an id or a position that is not registered, and a
// question about a tool the formalism does not have. The order of the calls matters, since the
// printed lines are compared in that order at the end.
TEST(FormalismFile, LookupsAndToolsThatAreAbsent) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(formalisms_path(inst), three_definitions);
        fm::init_formalism_management();
        // The id differs from a registered one by its case alone. Keywords may be written in any
        // case, but ids may not.
        check(raises<fm::FORMALISM_NOT_REGISTERED>([] { (void)fm::get_formalism("obu-net"); }),
              "case counts");
        // The failed lookup leaves a mark in the global context as well as raising. The mark does
        // not stop later lookups: the next line still finds its formalism.
        check(!contexte_global::is_formalism_valid(), "marked not good");
        // This definition says "verificator => false", so the two getters for the verifier have
        // nothing to give. They raise an error instead of answering with an empty path or a
        // default behaviour.
        const fm::formalism petri = fm::get_formalism("Petri /* net */");
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>(
                  [&] { (void)fm::get_formalism_verificator_parameters(petri); }),
              "no verifier");
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>(
                  [&] { (void)fm::get_comm_behav_verificator(petri); }),
              "no verifier");
        check(
            raises<fm::FORMALISM_MANAGEMENT_ERROR>([] { (void)fm::get_formalism_by_position(4); }),
            "beyond");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << "\n" << r.out;
    // Three lines for four refusals: the lookup of an unknown id in a registry that is not empty
    // raises without printing. A message added there would break this comparison.
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "GET_FORMALISM_VERIFICATOR_PARAMETERS : impossible, there is no verifier",
                  "GET_COMM_BEHAV_VERIFICATOR : impossible, there is no verifier",
                  "GET_FORMALISM_BY_POSITION : there are only 3known formalisms and you ask for "
                  "the 4th"}));
}

// A missing file is not an error at initialisation: the registry becomes operational and holds
// nothing. That differs from a file that is there and empty, which the table of faults below has
// as a syntax error.
TEST(FormalismFile, NoFileGivesAnEmptyRegistry) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 0, "empty");
        // An empty registry raises an error of its own, not the one for an unknown id, so a caller
        // can tell "no formalism at all" from "not this one".
        check(raises<fm::NO_FORMALISM_FILE>([] { (void)fm::get_formalism("OBU-Net"); }),
              "no formalism");
        check(!contexte_global::is_formalism_valid(), "marked not good");
        // Read directly, the missing file is reported and nothing else.
        fm::glst_formalism::liste_o l{};
        // Called directly, the reading prints its own line and leaves the list empty without
        // raising. As that line is expected once, and after the lookup's warning, the
        // initialisation above must have kept silent about the missing file.
        fm::acquire_formalism_list(l);
        check(fm::glst_formalism::est_vide(l), "nothing read");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "GET_FORMALISM : Warning, no formalism in cache...",
                  "ACQUIRE_FORMALISM_LIST : Formalism administration file not found"}));
}

// ---- faults ---------------------------------------------------------------------------

// A valid definition on one line, cut into the pieces the faults replace.
const std::string kName = "formalism 'F' ";
// The pieces that others follow end with a blank, so they can be joined in a row or followed by a
// faulty token without running two words together.
const std::string kVersion = "version 1 ";
const std::string kWhere = "where ";
const std::string kHierarchy = "hierarchy => true, ";
const std::string kRoot = "root_reference_file => 'r', ";
const std::string kVerifier = "verificator => false, ";
const std::string kTranslator = "secondary_standard => false;";
// Objects at namespace scope in one file are initialised in the order they are written. The pieces
// must stay above the strings built from them, or the joined text would be made from strings not
// yet constructed.
const std::string kDefinition =
    kName + kVersion + kWhere + kHierarchy + kRoot + kVerifier + kTranslator;
// Stops just where "verificator" is expected, so a row can put its fault there.
const std::string kBeforeVerifier = kName + kVersion + kWhere + kHierarchy + kRoot;
// Stops inside the verifier's parentheses, after the executable, where "parameters" is expected.
const std::string kToolStart = kBeforeVerifier + "verificator => (executable => 'e', ";

struct fault {
    std::string text;     // the file, one line
    // Empty means the end of the input: the column is then one past the last character, 14 for the
    // 13 characters of "formalism 'F'". Semantic rows leave it empty too, but there it is not
    // used.
    std::string at;       // the offending token: its first occurrence from `from` gives the column
    // Needed where a token also stands in an earlier piece: "true" is in the hierarchy clause
    // already, so a second "true" is found from the end.
    std::size_t from;     // where to look for it (npos: its last occurrence)
    // Empty means that no such line is printed, and the report is the position alone.
    std::string message;  // after "ACQUIRE_FORMALISM_LIST : "
    // Also decides the shape of the expected output: a syntax error is preceded by the three lines
    // of the position report, a semantic error is not.
    std::string exception;
};

const std::string kSyntax = "FORMALISM_MANAGEMENT.FORMALISM_SYNTAXIC_ERROR";
const std::string kSemantic = "FORMALISM_MANAGEMENT.FORMALISM_SEMANTIC_ERROR";

std::vector<fault> faults() {
    // Offsets just past the common beginnings, given to the search so that it starts in the part
    // that holds the fault.
    const std::size_t v = kToolStart.size();
    const std::size_t b = kBeforeVerifier.size();
    // Ends where "hierarchy" is expected.
    const std::string pre = kName + kVersion + kWhere;
    return {
        {"formalism 12", "12", 0, "The formalism name should take place here", kSyntax},
        {"formalism 'F' where", "where", 0, "Keyword VERSION expected", kSyntax},
        {"formalism 'F'", "", 0, "Keyword VERSION expected", kSyntax},
        {"formalism 'F' version x", "x", 14, "Bad version", kSyntax},
        {"formalism 'F' version 7.x", "x", 14, "Bad version", kSyntax},
        {"formalism 'F' version 1 hierarchy", "hierarchy", 0, "Keyword WHERE expected", kSyntax},
        {"formalism 'F' version 1.2.3.4 where", ".4", 0, "Keyword WHERE expected", kSyntax},
        {pre + "root_reference_file", "root", 0, "Keyword HIERARCHY expected", kSyntax},
        {pre + "hierarchy true", "true", 0, "\"=>\" expected", kSyntax},
        {pre + "hierarchy => 'x'", "'x'", 0, "TRUE or FALSE should take place here", kSyntax},
        {pre + "hierarchy => true root_reference_file", "root", 0, "\",\" expected", kSyntax},
        {pre + kHierarchy + "verificator", "verificator", 0, "Keyword ROOT_REFERENCE_FILE expected",
         kSyntax},
        {pre + kHierarchy + "root_reference_file 'r'", "'r'", 0, "\"=>\" expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => true", "true", std::string::npos,
         "Bad file reference", kSyntax},
        {pre + kHierarchy + "root_reference_file => 'r' verificator", "verificator", 0,
         "\",\" expected", kSyntax},
        {kBeforeVerifier + "verificatorr => false, " + kTranslator, "verificatorr", 0,
         "Keyword VERIFICATOR expected", kSyntax},
        {kBeforeVerifier + kTranslator, "secondary", 0, "Keyword SECONDARY_STANDARD expected",
         kSyntax},
        {kBeforeVerifier + "verificator false, " + kTranslator, "false", b, "\"=>\" expected",
         kSyntax},
        {kBeforeVerifier + "verificator " + kTranslator, "secondary", 0, "\"=>\" expected",
         kSyntax},
        {kBeforeVerifier + "verificator => true, " + kTranslator, "true", std::string::npos,
         "Bad tool description", kSyntax},
        {kBeforeVerifier + "verificator => false;", ";", 0, "\",\" expected", kSyntax},
        {kBeforeVerifier + "verificator => false, ;", ";", 0, "\",\" expected", kSyntax},
        {kBeforeVerifier + "verificator => false, secondary_standard false;", "false;", 0,
         "\",\" expected", kSyntax},
        {kBeforeVerifier + kVerifier + "secondary_standard => true;", "true", std::string::npos,
         "Bad tool description", kSyntax},
        {kBeforeVerifier + kVerifier + "secondary_standard => false,", ",",
         kBeforeVerifier.size() + kVerifier.size(), "\";\" expected", kSyntax},
        {kBeforeVerifier + "verificator => (exec", "exec", 0, "Keyword EXECUTABLE expected",
         kSyntax},
        {kBeforeVerifier + "verificator => (executable 'e'", "'e'", 0, "\"=>\" expected", kSyntax},
        {kBeforeVerifier + "verificator => (executable => true", "true", std::string::npos,
         "Bad file reference", kSyntax},
        {kBeforeVerifier + "verificator => (executable => 'e' parameters", "parameters", 0,
         "\",\" expected", kSyntax},
        {kToolStart + "behaviour", "behaviour", 0, "Keyword PARAMATERS expected", kSyntax},
        {kToolStart + "parameters 'p'", "'p'", v, "\"=>\" expected", kSyntax},
        {kToolStart + "parameters => true", "true", std::string::npos, "string expected", kSyntax},
        {kToolStart + "parameters => 'p' behaviour", "behaviour", 0, "\",\" expected", kSyntax},
        {kToolStart + "parameters => 'p', comm_std_out", "comm_std_out", 0,
         "Keyword BEHAVIOUR expected", kSyntax},
        {kToolStart + "parameters => 'p', behaviour comm_std_out", "comm_std_out", 0,
         "\"=>\" expected", kSyntax},
        {kToolStart + "parameters => 'p', behaviour => socket", "socket", 0,
         "a behaviour definition should take place here", kSyntax},
        {kToolStart + "parameters => 'p', behaviour => comm_std_out,", ",", std::string::npos,
         "\")\" expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => $ 'r'", "'r'", 0, "\"(\" Expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => $('r'", "'r'", 0,
         "ENvironment variable designation expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => $(ZT_TOOLS_ROOT 'r'", "'r'", 0,
         "\")\" Expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => $(ZT_TOOLS_ROOT) x", "x", std::string::npos,
         "relative executable_path expected", kSyntax},
        {pre + kHierarchy + "root_reference_file => $(ZT_TOOLS_ROOT)'', " + kVerifier + kTranslator,
         "", 0, "The executable file reference is empty", kSemantic},
        {pre + kHierarchy + "root_reference_file => $(ZT_FORMALISM_ROOT)'/abs', " + kVerifier +
             kTranslator,
         "", 0, "The executable file reference should be relative path : /abs", kSemantic},
        {kToolStart + "parameters => $(zt_tools_root)'p', behaviour => comm_std_out), " +
             kTranslator,
         "", 0, "Bad environment variable : zt_tools_root", kSemantic},
        {kDefinition + " " + kDefinition, "", 0, "F is defined twice.", kSemantic},
        // References its own rewrite could not hold: over 350 characters
        // once quoted and prefixed (328 and 348 are the longest read).
        {pre + kHierarchy + "root_reference_file => $(ZT_FORMALISM_ROOT)'" + std::string(330, 'r') +
             "', " + kVerifier + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        {pre + kHierarchy + "root_reference_file => $(ZT_FORMALISM_ROOT)'" + std::string(329, 'r') +
             "', " + kVerifier + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        {kBeforeVerifier + "verificator => (executable => '" + std::string(349, 'e') + "', " +
             "parameters => 'p', behaviour => comm_std_out), " + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        // A path longer than the bounded string holds is as long, and says
        // the same, under a designator or without one.
        {kBeforeVerifier + "verificator => (executable => '" + std::string(350, 'e') + "', " +
             "parameters => 'p', behaviour => comm_std_out), " + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        {kBeforeVerifier + "verificator => (executable => '" + std::string(351, 'e') + "', " +
             "parameters => 'p', behaviour => comm_std_out), " + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        {pre + kHierarchy + "root_reference_file => $(ZT_FORMALISM_ROOT)'" + std::string(1000, 'r') +
             "', " + kVerifier + kTranslator,
         "", 0, "The file reference is longer than 350 characters once written", kSemantic},
        // Ids its own rewrite could not hold: the comment line above each
        // definition holds the id, on one line and below code 128.
        {"formalism 'a\nb' " + kVersion + kWhere + kHierarchy + kRoot + kVerifier + kTranslator,
         "", 0, "The formalism id holds a quote or a line end", kSemantic},
        {"formalism 'a\rb' " + kVersion + kWhere + kHierarchy + kRoot + kVerifier + kTranslator,
         "", 0, "The formalism id holds a quote or a line end", kSemantic},
        {"formalism 'Caf\xE9' " + kVersion + kWhere + kHierarchy + kRoot + kVerifier +
             kTranslator,
         "", 0, "The formalism id holds a character of code 128 or more", kSemantic},
        {kDefinition + " :", ":", 0, "", kSyntax},
        {"", "", 0, "", kSyntax},
        {"/* nothing but a comment */   ", "", 0, "", kSyntax},
    };
}

// Each row is read in a new installation and a child of its own, so neither a file nor a registry
// left by one fault can change the next. The error that leaves the initialisation is compared by
// its name, and the output line by line, so an extra message fails as well as a missing one.
TEST(FormalismFile, EachFaultGivesItsReportAndItsError) {
    for (const fault& f : faults()) {
        const test_installation inst;
        const std::string path = formalisms_path(inst);
        const child_result r = run_in_child([&] {
            enter(inst);
            write_file(path, f.text);
            fm::init_formalism_management();
        });
        std::vector<std::string> expected;
        // A semantic fault is found in what was read, not at a token, and its message comes
        // without file, line or column.
        const bool located = f.exception == kSyntax;
        if (located) {
            // The end of the input stands after the last character.
            const std::size_t column = f.at.empty() ? f.text.size() + 1
                                       : f.from == std::string::npos
                                           ? f.text.rfind(f.at) + 1
                                           : f.text.find(f.at, f.from) + 1;
            // A token that is not in the text gives npos, and npos + 1 wraps round to 0. Columns
            // start at 1, so 0 can only mean a row whose token is misspelt; going on would also
            // ask for a string of column - 1 blanks.
            ASSERT_NE(column, 0u) << f.text;
            expected.push_back("Syntax Error (file " + path + ", line 1, column " +
                               std::to_string(column) + ")");
            expected.push_back(f.text);
            // The mark stands under the offending token: for "formalism 12" the column is 11, so
            // ten blanks and then "?".
            expected.push_back(std::string(column - 1, ' ') + "?");
        }
        if (!f.message.empty()) expected.push_back("ACQUIRE_FORMALISM_LIST : " + f.message);
        EXPECT_EQ(lines_of(r.out), expected) << f.text;
        EXPECT_EQ(r.error, f.exception) << f.text;
    }
}

// The definitions before a fault stay registered.
TEST(FormalismFile, DefinitionsBeforeAFaultStay) {
    // The file is good up to its fourth definition, whose version 0.0 is refused with the error of
    // the version package, passed on unchanged. The initialisation fails, yet the registry answers
    // afterwards and holds the three definitions; the fourth is not counted.
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(formalisms_path(inst), three_definitions + "\nformalism 'Z' version 0.0 where");
        check(raises<version_number_management::VERSION_MANAGEMENT_ERROR>(
                  [] { fm::init_formalism_management(); }),
              "0.0 refused");
        check(fm::get_nb_formalism() == 3, "the three before stay");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// The line in error is the file's text: whatever it begins with, the trace
// lines after the report keep the indentation they had.
TEST(FormalismFile, ALineInErrorLikeAnEntryOrExitLeavesTheIndentation) {
    // These beginnings look like the trace's own marks for an entry and an exit. If the report's
    // copy of the line were treated as one of them, the lines after it would move to the right or
    // to the left.
    for (const std::string line : {"-->x", "<--x"}) {
        const test_installation inst;
        const child_result r = run_in_child([&] {
            enter(inst);
            write_file(formalisms_path(inst), line + "\n");
            inside_an_entry([] {
                check(raises<fm::FORMALISM_SYNTAXIC_ERROR>([] { fm::init_formalism_management(); }),
                      "refused");
            });
        });
        EXPECT_EQ(r.exit_code, 0) << r.error;
        // The two blanks are the indentation inside the entry: the line from the file gets it like
        // any other line, and its arrow stays as text.
        EXPECT_NE(r.out.find("\n  " + line + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(inner_line_last(r.out)) << line << r.out;
    }
}

TEST(FormalismFile, ReportsALaterLineWithItsNumberAndColumn) {
    const test_installation inst;
    const std::string path = formalisms_path(inst);
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(path, "/* first */\nformalism\n  'multi\nline' verSion 1 wher\n");
        fm::init_formalism_management();
    });
    EXPECT_EQ(r.error, kSyntax);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"Syntax Error (file " + path + ", line 4, column 17)",
                                        "line' verSion 1 wher", "                ?",
                                        "ACQUIRE_FORMALISM_LIST : Keyword WHERE expected"}));
}

// The line has 424 characters, most of them in a comment after the fault. The position is still
// exact, but the text and the mark under it are replaced by one sentence, and the error raised is
// still the syntax error.
TEST(FormalismFile, ALineTooLongToShowIsNotShown) {
    const test_installation inst;
    const std::string path = formalisms_path(inst);
    const std::string line = "formalism 'F' where /*" + std::string(400, 'x') + "*/";
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(path, line + "\n");
        fm::init_formalism_management();
    });
    EXPECT_EQ(r.error, kSyntax);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"Syntax Error (file " + path + ", line 1, column 15)",
                                        "cannot print the line",
                                        "ACQUIRE_FORMALISM_LIST : Keyword VERSION expected"}));
}

TEST(FormalismFile, ExtendedCharactersOutsideQuotesAreFatalInsideThemKept) {
    const std::string fatal_text =
        " Fatal error while parsing file, probably due to an extended ASCII character.";
    // The rows that give this error stop in the scanner with the same message, whether the
    // character is between tokens or in a comment, closed or not. The number 2147483648, one more
    // than a signed 32-bit integer holds, ends the same way. The unquoted word of 351 characters
    // raises another error and prints nothing.
    const std::string problem = "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM";
    struct row {
        std::string text;
        std::string exception;
        std::string trace = {};
    } rows[] = {
        {kName + "\xE9" + kVersion, problem},
        {"/* caf\xE9 */ " + kDefinition, problem},
        {"/* no end, caf\xE9 " + kDefinition, problem},
        {kName + "version 2147483648 where", problem},
        // Kept in a quoted path; an id holding one is refused (see the
        // faults), for the comment line its rewrite would hold.
        {"formalism 'cafe' version 1 where hierarchy => true, root_reference_file => 'caf\xE9', " +
             kVerifier + kTranslator,
         ""},
        // The two quoted texts the bounded string cannot hold say so.
        {"formalism 'unclosed version 1", "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_TOO_LONG",
         "ACQUIRE_FORMALISM_LIST : A quoted text is still open at the end of the file\n"},
        {"formalism '" + std::string(351, 'n') + "' version 1",
         "ZT_STRINGS.INTERNAL_ZT_STRINGS.VSTRING_TOO_LONG",
         "ACQUIRE_FORMALISM_LIST : A quoted text is longer than 350 characters\n"},
        {"formalism " + std::string(351, 'n'), "ZT_STRINGS.INTERNAL_ZT_STRINGS.STRING_TOO_LONG"},
    };
    for (const row& w : rows) {
        const test_installation inst;
        const child_result r = run_in_child([&] {
            enter(inst);
            write_file(formalisms_path(inst), w.text);
            fm::init_formalism_management();
            // Reached by the one row that loads, as the others leave the initialisation with an
            // error. It checks that the byte comes through the quoted path unchanged.
            check(zt_strings::view(fm::get_formalism_by_position(1).ref_file) == "caf\xE9", "kept");
        });
        EXPECT_EQ(r.error, w.exception) << w.text;
        // The fatal message belongs to one error; the other rows are held to their own trace,
        // empty where none is given.
        EXPECT_EQ(r.out, w.exception == problem ? fatal_text + "\n" : w.trace) << w.text;
    }
}

// A reserved id gives a warning and not an error: the reading goes on, and the definition after it
// is registered.
TEST(FormalismFile, TheAdministrationMenusNameIsSkipped) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        // The reserved name comes first on purpose, so a count of 1 shows both that it was left
        // out and that the next definition was read. The two are joined without a blank, since the
        // semicolon ends the first.
        write_file(formalisms_path(inst),
                   "formalism 'Admin' version 1 where hierarchy => true, "
                   "root_reference_file => 'r', " +
                       kVerifier + kTranslator + kDefinition);
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 1 &&
                  !fm::does_formalism_exist(zt_strings::to_vstring("Admin")),
              "skipped");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "ACQUIRE_FORMALISM_LIST : Warning, the formalism Admin is skipped: its menu "
                  "caches would be those of the administration menu"}));
}

// Any number of definitions reads: the list of them takes no room on the
// parser's stack.
TEST(FormalismFile, ThreeHundredFullDefinitionsLoad) {
    // Numbering from 1000 gives ids of equal length, F1000 to F1299, whose byte order is their
    // numeric order. The 300th is then F1299; with numbers from 0, "F99" would sort last.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text +=
            "formalism 'F" + std::to_string(1000 + i) +
            "' version 1.2.3 where hierarchy => true, root_reference_file => "
            "$(ZT_FORMALISM_ROOT)'r', "
            "verificator => (executable => $(ZT_TOOLS_ROOT)'v', parameters => $(ZT_TOOLS_ROOT)'p', "
            "behaviour => comm_std_out), secondary_standard => (executable => $(ZT_TOOLS_ROOT)'t', "
            "parameters => $(ZT_TOOLS_ROOT)'q', behaviour => comm_nammed_pipe);\n";
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(formalisms_path(inst), text);
        fm::init_formalism_management();
        check(fm::get_nb_formalism() == 300, "300 formalisms");
        check(zt_strings::view(fm::get_formalism_by_position(300).id) == "F1299", "the last");
    });
    // The output is cut to 2000 characters to keep a failure message readable.
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out.substr(0, 2000);
}

// A new initialisation reads the file again, with a scanner of its own,
// into an empty registry.
TEST(FormalismFile, ASecondInitialisationStartsAfresh) {
    // One process goes through the whole cycle: initialise, refuse a second initialisation,
    // terminate, and initialise again from another file. The steps depend on each other, as what
    // an earlier reading left behind is what is tested.
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        write_file(formalisms_path(inst), three_definitions);
        fm::init_formalism_management();
        check(raises<fm::FORMALISM_MANAGEMENT_ERROR>([] { fm::init_formalism_management(); }),
              "refused");
        fm::term_formalism_management();
        // Terminating closes the registry: a count then raises an error instead of answering zero,
        // which is the answer of an open registry with no file.
        check(
            raises<fm::FORMALISM_MANAGEMENT_NOT_INITIALIZED>([] { (void)fm::get_nb_formalism(); }),
            "not operational");
        write_file(formalisms_path(inst), kDefinition);
        fm::init_formalism_management();
        // One and not four: the three definitions of the first file are gone.
        check(fm::get_nb_formalism() == 1, "only the file's");
        // A failed reading leaves the reader's slots all free.
        for (int i = 0; i < 8; ++i) {
            // Needed in each round, because an initialisation that fails still leaves the registry
            // open, and a second one without this call would be refused before the file was read.
            fm::term_formalism_management();
            write_file(formalisms_path(inst), "junk");
            check(raises<fm::FORMALISM_SYNTAXIC_ERROR>([] { fm::init_formalism_management(); }),
                  "junk");
        }
        // Eight failed readings are more than the five slots, so a reading that kept its slot on
        // the way out would have used them up by now.
        check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "slots free");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// These calls need no installation or file, so they run in the test's own process. An identifier
// has no spelling and gives an empty text.
TEST(FormalismFile, KeywordsAreSpeltInLowerCase) {
    using fmngr_parser_tokens::token;
    EXPECT_EQ(fmngr_lexical_parser::get_keyword(token::KW_ROOT_REFERENCE_FILE),
              "root_reference_file");
    EXPECT_EQ(fmngr_lexical_parser::get_keyword(token::KW_COMM_NAMMED_PIPE), "comm_nammed_pipe");
    EXPECT_EQ(fmngr_lexical_parser::get_keyword(token::KW_VERSION), "version");
    EXPECT_EQ(fmngr_lexical_parser::get_keyword(token::IDENT), "");
    // The search ignores case but wants the whole word: one letter more and "formalisms" is an
    // ordinary identifier, not the keyword with something after it.
    EXPECT_EQ(fmngr_lexical_parser::keyword_of("FoRmAlIsM"), token::KW_FORMALISM);
    EXPECT_EQ(fmngr_lexical_parser::keyword_of("formalisms"), token::IDENT);
}

}  // namespace

}  // namespace fmngr_reader_test
