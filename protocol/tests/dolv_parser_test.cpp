/*
 * Checks the parser of DOLV commands from the text it reads to the instructions, messages and
 * exceptions that come out. Accepted inputs go through parse_lines, which parses in the test's own
 * process and compares wire texts. Inputs that write reports run in a child process, so that
 * standard output and the name of the escaping exception can be compared as a whole. The expected
 * reports are rebuilt by located, rule and sent, with column_after working out the column. The
 * list form depends on a process-wide temporary-file namer, so a test calls
 * set_repertoire_tmp_file before it parses lines. Where the scanner has shortcuts, parse_each runs
 * the same files with and without them and the two results must agree.
 */
#include "protocol/dolv_parser.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_lexical_io.hpp"
#include "protocol/dolv_redaction.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "protocol/lexical_io.hpp"
#include "protocol/parser_reports.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/file_links.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace dolv_parser_test {

namespace {

using glst_dolv_instructions::dolv_program;
using glst_dolv_instructions::type_dolv_instruction;
using program = glst_dolv_instructions::internal_glst_dolv_instruction;
using K = type_dolv_instruction;
using output_files_test_support::temp_dir;

// The name under which a syntax error leaves a child, compared with the exception of the result
// and, in the tests that catch inside the child, with the name the error gives of itself.
constexpr char syntaxic[] = "DOLV_PARSER.DOLV_SYNTAXIC_ERROR";

// The temporary-data directory of the list form, as the path builder names
// its files: "root.<pid>" in it.
std::string tmp_directory;
// The directory is read from tmp_directory at the moment of the call, and the process number is
// that of the caller: in a forked child the name differs from the one the parent would build. For
// the root "dolv_tmp_file" and process 42 the file is "<directory>/dolv_tmp_file.42".
file_links::file_link tmp_file_in_directory(std::string_view root) {
    return file_links::join({tmp_directory, "/", root, ".", file_links::pid_image()});
}
// Both the directory and the namer outlive the test that sets them, while the temp_dir they point
// into does not. A test of the list form therefore sets them again for its own directory.
void set_repertoire_tmp_file(const std::string& directory) {
    tmp_directory = directory;
    dolv_parser::set_tmp_file_namer(tmp_file_in_directory);
}

// True when the directory holds nothing besides "." and "..", so a hidden file counts as an entry.
bool is_empty(const std::string& directory) {
    DIR* d = ::opendir(directory.c_str());
    // A directory that cannot be opened is reported as not empty, so that a test expecting
    // emptiness fails instead of passing on a directory it could not look into.
    if (d == nullptr) return false;
    int entries = 0;
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++entries;
    ::closedir(d);
    return entries == 0;
}

// The wire texts of a program, in order, and its kinds.
std::vector<std::string> wire_texts(const dolv_program& p) {
    // Walks a cursor of its own from the first element until the current one is empty; a program
    // without instructions gives an empty vector. The texts are copies, so they stay valid after
    // the program is destroyed.
    std::vector<std::string> out;
    for (auto l = program::premier_element(p); !program::el_courant_est_vide(l);
         l = program::suivant(l))
        out.push_back(glst_dolv_instructions::dolv_instruction_to_string_str(program::contenu(l)));
    return out;
}
std::vector<K> kinds(const dolv_program& p) {
    // Same walk as wire_texts, so the two vectors run in parallel: the kind at an index belongs to
    // the wire text at that index.
    std::vector<K> out;
    for (auto l = program::premier_element(p); !program::el_courant_est_vide(l);
         l = program::suivant(l))
        out.push_back(program::contenu(l).kind);
    return out;
}

// Parses the lines through the list form; the temporary data go to dir.
std::vector<std::string> parse_lines(const temp_dir& dir, std::vector<std::string> lines,
                                     std::vector<K>* k = nullptr) {
    set_repertoire_tmp_file(dir.path);
    // The views point into the strings of lines, a by-value parameter that lives until the
    // function returns, hence through the whole parse.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    dolv_program p = dolv_parser::get_dolv_program(std::span<const std::string_view>(views));
    // Texts and kinds are taken before the program is destroyed just below. A parse that throws
    // leaves through here, with neither k nor the result filled.
    std::vector<std::string> out = wire_texts(p);
    if (k) *k = kinds(p);
    glst_dolv_instructions::destroy_dolv_program(p);
    return out;
}

// ---- every parse unit form into its instructions ----------------------------------

struct form_case {
    // Becomes part of the test's name once the characters other than letters and digits are turned
    // into "_". GoogleTest wants these names unique within a suite, so two cases must not differ
    // by punctuation alone.
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> wire;
};
// A failure names the case by its name rather than by its bytes.
void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

// The wire differs from the input where the parser rewrites a command. PI gives no instruction,
// the six-value PO keeps its second to fourth values, and PQ loses its third argument. In OS and
// in MS's date an integer becomes a text, with a leading blank when it is not negative: 3 gives
// "2: 3" and -3 gives "2:-3". The texts with a NUL are built with an explicit length (14 and 11),
// since a string made from a plain literal would stop at the first NUL.
const form_case form_cases[] = {
    {"model", {"DB()", "CN(4:node,1)", "FB()"}, {"DB()", "CN(4:node,1)", "FB()"}},
    {"model on one line", {"DB() CN(4:node,1) FB()"}, {"DB()", "CN(4:node,1)", "FB()"}},
    {"elements without DB", {"CN(4:node,1)"}, {"CN(4:node,1)"}},
    {"every element",
     {"DB()", "CN(1:n,1)", "CA(1:a,2,3,4)", "CT(3:a,b,5,0:)", "CB(1:b,6,-3)", "CM(1:m,7,8,9,2:xy)",
      "PO(1,2,3)", "PO(-1,10,20,30,0,0)", "PT(1,2:ab,3,4)", "PI(1,2,3)", "PI(1,2,3,4,5)", "FB()"},
     {"DB()", "CN(1:n,1)", "CA(1:a,2,3,4)", "CT(3:a,b,5,0:)", "CB(1:b,6,-3)", "CM(1:m,7,8,9,2:xy)",
      "PO(1,2,3)", "PO(10,20,30)", "PT(1,2:ab,3,4)", "FB()"}},
    {"an element's text spans a line end", {"CT(1:t,1,4:ab", "c)"}, {"CT(1:t,1,4:ab\nc)"}},
    {"separators between tokens", {" cn ( 4:node ,\t1 ) ;", "."}, {"CN(4:node,1)"}},
    {"keywords in any letter case", {"Db()", "cN(1:x,2)", "fb()"}, {"DB()", "CN(1:x,2)", "FB()"}},
    {"smallest and largest integers",
     {"CA(1:a,-2147483648,2147483647,-0)"},
     {"CA(1:a,-2147483648,2147483647,0)"}},
    {"question", {"DT()", "PQ(4:serv,3:abc,7)", "FT()"}, {"DT()", "PQ(4:serv,3:abc)", "FT()"}},
    {"question with a cancellation, sets and trailing services",
     {"TQ(1:a,1:b,4,)", "DT()", "PQ(1:s,1:q,0)", "PQ(1:t,1:r,0)", "DE()", "QT(2:hi)", "QO(7)",
      "FE()", "DE()", "FE()", "PQ(1:u,1:v,0)", "FT()"},
     {"TQ(1:a,1:b,4,)", "DT()", "PQ(1:s,1:q)", "PQ(1:t,1:r)", "DE()", "QT(2:hi)", "QO(7)", "FE()",
      "DE()", "FE()", "PQ(1:u,1:v)", "FT()"}},
    {"question text over a line end",
     {"DT()", "PQ(1:s,1:q,0)", "DE()", "QT(5:ab", "cd)", "FE()", "FT()"},
     {"DT()", "PQ(1:s,1:q)", "DE()", "QT(5:ab\ncd)", "FE()", "FT()"}},
    {"open connection", {"SC(4:user,6:secret)"}, {"SC(4:user,6:secret)"}},
    {"open connection, the password an empty field", {"SC(4:user,)"}, {"SC(4:user,)"}},
    {"open communication", {"OC(1:a,1:b,1:c,5)"}, {"OC(1:a,1:b,1:c,5)"}},
    {"begin session", {"OS(5:alpha,3,4:beta)"}, {"OS(5:alpha,2: 3,4:beta)"}},
    {"begin session, negative", {"OS(1:a,-3,1:b)"}, {"OS(1:a,2:-3,1:b)"}},
    {"modification date", {"MS(20)"}, {"MS(3: 20)"}},
    {"modification date of the router", {"MS(-2,3:abc,5)"}, {"MS(-2,3:abc,2: 5)"}},
    {"suspend", {"SS()"}, {"SS()"}},
    {"restart", {"RS(1:r)"}, {"RS(1:r)"}},
    {"end session", {"FS(1)"}, {"FS(1)"}},
    {"end of menus", {"QQ(1,2:ab)"}, {"QQ(1,2:ab)"}},
    {"end connection", {"FC()"}, {"FC()"}},
    {"interlocutor", {"DI()", "CI(1:x,2)", "FI()"}, {"DI()", "CI(1:x,2)", "FI()"}},
    {"ask for registrations", {"ASKREG(12,2)"}, {"ASKREG(12,2)"}},
    {"answer with three values", {"AASKREG(1,2,3)"}, {"ASKREG(1,2,3)"}},
    {"answer with two values", {"AASKREG(1,2)"}, {"ASKREG(1,2)"}},
    {"release", {"RELREG(4)"}, {"RELREG(4)"}},
    {"ack session", {"ACK_SESS(3:ses)"}, {"ACK_SESS(3:ses)"}},
    {"end tool", {"END_TOOL(7)"}, {"END_TOOL(7)"}},
    {"state message", {"stt_msg(2:hi)"}, {"STT_MSG(2:hi)"}},
    {"fatal problem", {"FATAL_PB(2:pb)"}, {"FATAL_PB(2:pb)"}},
    {"start tool",
     {"START_TOOL(6:FRENCH,1,2,3,4,5,6,4:tool,3:1.0,0:)"},
     {"START_TOOL(6:FRENCH,1,2,3,4,5,6,4:tool,3:1.0,1: )"}},
    {"session variable", {"SESSION_VAR(1:v,1,0:)"}, {"SESSION_VAR(1:v,1,0:)"}},
    {"send file", {"SEND_DOLV_FILE(4:file,1)"}, {"SEND_DOLV_FILE(4:file,1)"}},
    {"lock", {"LOCK_MODEL()"}, {"LOCK_MODEL()"}},
    {"unlock", {"UNLOCK_MODEL()"}, {"UNLOCK_MODEL()"}},
    {"change", {"CHANGE_MODEL()"}, {"CHANGE_MODEL()"}},
    {"a NUL between tokens is skipped", {std::string("CN(4:node,1)\0 ", 14)}, {"CN(4:node,1)"}},
    {"a NUL inside a text is kept",
     {std::string("CN(3:a\0b,1)", 11)},
     {std::string("CN(3:a\0b,1)", 11)}},
    {"a byte of 128 or more after the first of a text is kept",
     {"CN(4:a\xe9\xe8z,1)"},
     {"CN(4:a\xe9\xe8z,1)"}},
};

class DolvParserForms : public ::testing::TestWithParam<form_case> {};

// A single comparison covers the number of instructions, their order and their arguments, as the
// wire texts hold all three.
TEST_P(DolvParserForms, GiveTheirInstructions) {
    const form_case& c = GetParam();
    temp_dir dir;
    EXPECT_EQ(parse_lines(dir, c.lines), c.wire);
}

// One test per row of form_cases, each with its own name, so a single form can be run or seen
// failing by itself.
INSTANTIATE_TEST_SUITE_P(All, DolvParserForms, ::testing::ValuesIn(form_cases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and "_" in a parameter's
                             // name, so "begin session, negative" becomes
                             // "begin_session__negative".
                             std::string n;
                             // The cast to unsigned char matters: isalnum is undefined for a
                             // negative value, which a char over 127 has where char is signed.
                             for (char ch : std::string(info.param.name))
                                 n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch
                                                                                          : '_');
                             return n;
                         });

// Wire texts alone do not tell which kind the parser chose, so the kinds are compared here.
TEST(DolvParser, KindsOfTheInstructionsBuilt) {
    temp_dir dir;
    // Each call of parse_lines replaces the contents of k, so one vector serves the three parses
    // without being cleared.
    std::vector<K> k;
    (void)parse_lines(dir, {"AASKREG(1,2)"}, &k);
    // The answer AASKREG yields the kind of the request, which is why its wire text in form_cases
    // begins with ASKREG.
    EXPECT_EQ(k, std::vector<K>{K::ZENTORIA_ASK_FOR_REGISTRATION});
    (void)parse_lines(dir, {"TQ(1:a,1:b,4,)", "DT()", "PQ(1:s,1:q,0)", "FT()"}, &k);
    // TQ stands before DT and still gives an instruction of its own, first in the program.
    EXPECT_EQ(k, (std::vector<K>{K::ETAT_QUESTION, K::BEGIN_TRANSMISSION_QUESTION,
                                 K::ASK_FOR_SERVICE, K::END_TRANSMISSION_QUESTION}));
    (void)parse_lines(dir, {"MS(20)"}, &k);
    EXPECT_EQ(k, std::vector<K>{K::MODIFICATION_DATE});
}

// The first argument is asked for as an integer and the third as a text, since the two numbers of
// this command are not kept the same way.
TEST(DolvParser, TheRouterModificationDateKeepsMinusTwoAsAnInteger) {
    temp_dir dir;
    set_repertoire_tmp_file(dir.path);
    const std::string_view line = "MS(-2,3:abc,5)";
    // A span over a single view is made from its address; the view and the literal behind it
    // outlive the call.
    dolv_program p = dolv_parser::get_dolv_program(std::span<const std::string_view>(&line, 1));
    const auto first = program::contenu(program::premier_element(p));
    EXPECT_EQ(glst_dolv_instructions::get_nieme_arg_int(first, 1), -2);
    // The date is held as a text with a leading blank, which is what makes the wire text "2: 5" in
    // form_cases. Arguments are numbered from 1.
    EXPECT_EQ(glst_dolv_instructions::get_nieme_arg_str(first, 3), " 5");
    glst_dolv_instructions::destroy_dolv_program(p);
}

// The form over a list of bounded strings reads it from its first text,
// wherever the list's cursor stands, and leaves the list as it was.
TEST(DolvParser, TheListOfTextsIsReadFromItsFirstText) {
    using chv = glst_chaine_variables::internal_glst_chv;
    temp_dir dir;
    set_repertoire_tmp_file(dir.path);
    chv::liste l = glst_chaine_variables::empty_liste_chaine_variable;
    for (const char* t : {"DT()", "PQ(4:serv,3:abc,0)", "FT()"})
        l = chv::ajouter_queue(zt_strings::to_vstring(t), l);
    // The cursor is put on the third text on purpose: a parse that began at the cursor would see
    // FT() alone.
    l = chv::dernier_element(l);
    dolv_program p = dolv_parser::get_dolv_program(l);
    EXPECT_EQ(wire_texts(p), (std::vector<std::string>{"DT()", "PQ(4:serv,3:abc)", "FT()"}));
    // The program and the list are released separately, and the list is still read after the
    // program is gone.
    glst_dolv_instructions::destroy_dolv_program(p);
    EXPECT_EQ(chv::taille_liste(l), 3);
    // The position is still 3, so the parser did its walk without moving the caller's cursor.
    EXPECT_EQ(chv::position_el_courant(l), 3);
    chv::erase_lst(l);
}

// A parser that went one call deeper for each element would use stack in proportion to the model;
// this length makes such growth show.
TEST(DolvParser, AModelOfFiveThousandElementsStaysWithinTheStack) {
    temp_dir dir;
    std::vector<std::string> lines{"DB()"};
    for (int i = 0; i < 5000; ++i) lines.push_back("CN(4:node," + std::to_string(i) + ")");
    lines.push_back("FB()");
    const std::vector<std::string> wire = parse_lines(dir, lines);
    // DB, 5000 elements and FB make 5002 instructions. The element numbered i stands at index i +
    // 1, so index 4999 holds the one numbered 4998.
    ASSERT_EQ(wire.size(), 5002u);
    EXPECT_EQ(wire[4999], "CN(4:node,4998)");
    EXPECT_EQ(wire.back(), "FB()");
}

TEST(DolvParser, TheTemporaryFileIsGoneAfterAParse) {
    temp_dir dir;
    (void)parse_lines(dir, {"DT()", "PQ(4:serv,3:abc,0)", "FT()"});
    // The parse ran in this process, so its own process number gives the name that the namer
    // built.
    const std::string tmp = dir / ("dolv_tmp_file." + std::to_string(::getpid()));
    EXPECT_FALSE(output_files_test_support::exists(tmp));
}

// A file name that can be foreseen may already be taken, here by a symbolic link to another file.
// Opening it for writing without removing it first would empty the file it points to.
TEST(DolvParser, ALeftoverLinkIsRemovedNotFollowed) {
    temp_dir dir;
    const std::string victim = dir.write("victim", "keep me\n");
    const std::string tmp = dir / ("dolv_tmp_file." + std::to_string(::getpid()));
    ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0);
    // The parse must still succeed: what was left behind is cleared, not treated as an error.
    EXPECT_EQ(parse_lines(dir, {"FC()"}), std::vector<std::string>{"FC()"});
    EXPECT_EQ(output_files_test_support::read_file(victim), "keep me\n");
    // The link itself has gone as well, so the next parse of this process starts from a free name.
    EXPECT_FALSE(output_files_test_support::exists(tmp));
}

// What a warning sent during a parse saw of the temporary file: the
// directory's entries, and the process's open files of that directory
// that have no name any more.
std::string tmp_dir_path;
// Written by the warning sender and read once the parse has ended. It is a global because the
// sender receives the text of the warning and nothing else.
std::string tmp_file_seen;
// Stands in for the sender of warnings, which makes it run in the middle of a parse, while the
// parser still has its file open. It ignores the warning and looks at the directory and at the
// process's open files instead.
void look_at_tmp_file(std::string_view) {
    // Assigned, not appended, so if several warnings are sent the last one's view is kept.
    tmp_file_seen =
        "entries " + std::to_string(std::distance(std::filesystem::directory_iterator(tmp_dir_path),
                                                  std::filesystem::directory_iterator()));
    // Each entry of /proc/self/fd is a link to what a descriptor has open. For a file whose name
    // was removed, Linux still gives the former path, followed by a mark that it is deleted, so
    // the test on the beginning of the path finds it.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code a link that cannot be read is skipped rather than thrown as an
        // exception through the parser that is sending the warning.
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // The added "/" keeps out a neighbouring directory whose name merely begins with the same
        // characters.
        if (ec || target.rfind(tmp_dir_path + "/", 0) != 0) continue;
        struct stat st {};
        // stat goes through the descriptor's link to the open file itself, which works although
        // the file has no path left; the link count is then 0.
        if (::stat(e.path().c_str(), &st) != 0) continue;
        // The mode is printed in decimal, as to_string writes it.
        tmp_file_seen += std::string(S_ISREG(st.st_mode) ? ", regular " : ", other ") +
                         std::to_string(st.st_mode & 07777) + " links " +
                         std::to_string(st.st_nlink);
    }
}

// The file holds what the editor sent, a login included: while the parse
// reads it (the located report's warning goes out then), it is a regular
// file that its owner alone may read, whatever the process's umask, and it
// has no name in the directory; afterwards nothing is left.
TEST(DolvParser, TheTemporaryFileIsTheOwnersOnlyAndNamelessWhileItIsParsed) {
    temp_dir dir;
    // The umask, the sender of warnings and the namer belong to the whole process; changed in a
    // child, they leave the other tests as they were. With a umask of 0 nothing is masked out of
    // the mode asked for: a file created with 0666 would show as 438 instead of 384.
    const capture_output::result r = capture_output::run_in_child([&] {
        ::umask(0);
        set_repertoire_tmp_file(dir.path);
        tmp_dir_path = dir.path;
        parser_reports::set_warning_sender(look_at_tmp_file);
        // The command itself is complete; the "x" after it causes the syntax error whose warning
        // calls look_at_tmp_file while the file is open.
        const std::string_view line = "SC(4:user,6:secret) x";
        // The error is expected and is swallowed, so that the child goes on to check the directory
        // and to print what was seen.
        try {
            (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(&line, 1));
        } catch (const dolv_parser::DOLV_SYNTAXIC_ERROR&) {
        }
        // Looked at after the parse has ended by an exception, the path on which a clean-up is
        // most easily missed.
        if (!is_empty(dir.path)) tmp_file_seen += ", left behind";
        // The result has to travel through standard output, as the parent does not see the child's
        // globals. The line end asked for before "seen:" in the check comes from the end of the
        // report.
        zt_encapsulation::ZT_encapsulation_stdout("seen: " + tmp_file_seen + "\n");
    });
    EXPECT_EQ(r.exception, "");
    // 0600 is 384; the file is open twice, written and read.
    EXPECT_NE(r.output.find("\nseen: entries 0, regular 384 links 0, regular 384 links 0\n"),
              std::string::npos)
        << r.output;
}

// A process killed while it parses a login leaves no copy of it.
void die_now(std::string_view) {
    ::raise(SIGKILL);
}
// SIGKILL cannot be caught, so no destructor or handler can tidy up. The directory can be empty
// afterwards only if the file had already lost its name when the text was being parsed.
TEST(DolvParser, AKillDuringTheParseLeavesNoCopyOfTheText) {
    temp_dir dir;
    // Forked directly, because the test needs the wait status to know that the child died of the
    // signal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test framework. If the warning were not sent, it would
    // reach _exit(0), which skips the destructors, among them that of dir, and the parent would
    // see a normal end.
    if (child == 0) {
        set_repertoire_tmp_file(dir.path);
        parser_reports::set_warning_sender(die_now);
        const std::string_view line = "SC(4:user,6:secret) x";
        try {
            (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(&line, 1));
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Guards the check after it: an empty directory would prove nothing if the child had not been
    // killed during the parse.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(is_empty(dir.path));
}

TEST(DolvParser, WithoutATemporaryDirectoryTheListFormFails) {
    // The namer is cleared in this process and inherited by the child. It stays cleared
    // afterwards, one more reason why each test of the list form sets it.
    dolv_parser::set_tmp_file_namer(nullptr);
    const capture_output::result r = capture_output::run_in_child([] {
        const std::string_view line = "FC()";
        (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(&line, 1));
    });
    // Compared as a whole: the refusal comes before any parsing, so there is no located report and
    // no list of the lines received.
    EXPECT_EQ(r.output, "GET_DOLV_PROGRAM : no temporary-data directory is known\n");
    EXPECT_EQ(r.exception, "USE_ERROR");
}

// This form reads the named file itself, so the test sets no temporary-file namer.
TEST(DolvParser, TheFileLinkFormReadsAModelFile) {
    temp_dir dir;
    const std::string model = dir.write("m.model", "DB()\nCN(4:node,1)\nFB()\n");
    dolv_program p = dolv_parser::get_dolv_program(file_links::create_file_link(model));
    EXPECT_EQ(wire_texts(p), (std::vector<std::string>{"DB()", "CN(4:node,1)", "FB()"}));
    glst_dolv_instructions::destroy_dolv_program(p);
}

// Checks both sides of the limit: 351 characters throw, 350 give an instruction. The limit is on
// the text alone, not on the command around it.
TEST(DolvParser, ATextOverThreeHundredFiftyCharactersFails) {
    temp_dir dir;
    // The count before the ":" must agree with the characters that follow, or the parse would fail
    // for another reason than the length.
    const std::string model = dir.write("m.model", "CN(351:" + std::string(351, 'a') + ",1)\n");
    EXPECT_THROW((void)dolv_parser::get_dolv_program(file_links::create_file_link(model)),
                 zt_strings::VSTRING_TOO_LONG);
    const std::string fits = dir.write("f.model", "CN(350:" + std::string(350, 'a') + ",1)\n");
    dolv_program p = dolv_parser::get_dolv_program(file_links::create_file_link(fits));
    EXPECT_EQ(program::taille_liste(p), 1);
    glst_dolv_instructions::destroy_dolv_program(p);
}

// A missing file, a directory and a fifo end in the same error, raised as an exception and not as
// a syntax report.
TEST(DolvParser, AMissingFileFailsWithTheFileSystemsError) {
    temp_dir dir;
    EXPECT_THROW((void)dolv_parser::decode_prog(dir / "none"), predefined::NAME_ERROR);
    EXPECT_THROW((void)dolv_parser::decode_prog(dir.path), predefined::NAME_ERROR);
    // Nothing writes to this fifo. A plain open for reading would wait for a writer, so a
    // decode_prog that opened it that way would hang the test here.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW((void)dolv_parser::decode_prog(fifo), predefined::NAME_ERROR);
}

// ---- what the environment writes for its own parser -----------------------------------

// Every command that one of the environment's processes writes for another
// to parse (the elements of a model file, what a session server sends its
// router, what a tool on the environment's units sends its session), each
// text empty: its wire text parses back into an instruction whose wire
// text is the same (AASKREG becomes the ASKREG kind, as the parser builds
// it).  An empty session name, state message or node type is an ordinary
// value, not a syntax error.
struct written_case {
    // Turned into the test's name in the same manner as in form_case, and so unique in the table.
    const char* name;
    // A function and not a ready program: each test builds its own and destroys it, and nothing is
    // built while the table is initialised.
    std::function<dolv_program()> build;
    // The exact wire text expected; when null, the text written is not compared with a literal and
    // only the reading back is checked.
    const char* wire;
    const char* read_back = nullptr;  // when the parser builds another kind
};
// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as written_case.
void PrintTo(const written_case& c, std::ostream* os) { *os << c.name; }

// Wraps a single instruction into a program, the form that wire_texts and the table work on.
// Whoever receives the program destroys it.
dolv_program one(glst_dolv_instructions::dolv_instruction i) {
    dolv_program p{};
    glst_dolv_instructions::append_instruction(p, i);
    return p;
}
// Adds the arguments one by one, in the order in which the wire shows them: 3, the empty text, 4,
// 5 give "PT(3,0:,4,5)".
dolv_program empty_text_position() {
    auto i = glst_dolv_instructions::create_dolv_instruction(K::TEXT_POSITION);
    glst_dolv_instructions::add_argument(i, 3);
    // An empty string_view selects the text form of add_argument, which is written "0:" and not
    // left out.
    glst_dolv_instructions::add_argument(i, std::string_view());
    glst_dolv_instructions::add_argument(i, 4);
    glst_dolv_instructions::add_argument(i, 5);
    return one(i);
}
// Gives the maker a list that holds one empty text, not an empty list: the last argument of the
// wire, "0:", is that text.
dolv_program empty_multi_text() {
    using chv = glst_chaine_variables::internal_glst_chv;
    chv::liste lines = chv::ajouter_queue(zt_strings::vstring{}, glst_chaine_variables::empty_liste_chaine_variable);
    dolv_program p = dolv_constructor::make_creer_texte_multi("", 7, lines);
    // The list is erased before the program is read, so the program must not lean on the list's
    // elements.
    chv::erase_lst(lines);
    return p;
}

namespace dc = dolv_constructor;
// The literals show where the wire is not a plain copy of what the maker received: the box's 2 is
// written -2, true and false become 1 and 0, and the last three empty texts of START_TOOL are
// written "1: ", a single blank, while its first stays "0:". Only the answer to the registrations
// names another text to read back, since the parser turns AASKREG into ASKREG.
const written_case written_cases[] = {
    {"node", [] { return one(dc::make_creer_noeud("", 1)); }, "CN(0:,1)"},
    {"arc", [] { return one(dc::make_creer_connecteur("", 2, 3, 4)); }, "CA(0:,2,3,4)"},
    {"text", [] { return one(dc::make_creer_texte("", 5, "")); }, "CT(0:,5,0:)"},
    {"box", [] { return one(dc::make_creer_boite("", 6, 2)); }, "CB(0:,6,-2)"},
    {"multi text", empty_multi_text, "CM(0:,7,1,1,0:)"},
    {"object position", [] { return one(dc::make_object_position(1, 2, 3)); }, "PO(1,2,3)"},
    {"text position", empty_text_position, "PT(3,0:,4,5)"},
    {"ask for registrations", [] { return one(dc::make_zentoria_ask_for_registration(2)); }, nullptr},
    {"answer to the registrations", [] { return one(dc::make_zentoria_answer_ask_for_reg(1, 2, 3)); },
     "AASKREG(1,2,3)", "ASKREG(1,2,3)"},
    {"release", [] { return one(dc::make_zentoria_release_registration(4)); }, "RELREG(4)"},
    {"session acknowledged", [] { return one(dc::make_zentoria_ack_session("")); }, "ACK_SESS(0:)"},
    {"end of tool", [] { return one(dc::make_zentoria_end_tool_exec(1)); }, "END_TOOL(1)"},
    {"state message", [] { return one(dc::make_zentoria_state_message("")); }, "STT_MSG(0:)"},
    {"fatal problem", [] { return one(dc::make_zentoria_fatal_pb("")); }, "FATAL_PB(0:)"},
    {"start of tool", [] { return one(dc::make_zentoria_start_tool("", 3, 0, 3, 1, 3, 2, "", "", "")); },
     "START_TOOL(0:,3,0,3,1,3,2,1: ,1: ,1: )"},
    {"session variable", [] { return one(dc::make_zentoria_session_variable("", true, "")); },
     "SESSION_VAR(0:,1,0:)"},
    {"command file", [] { return one(dc::make_send_dolv_file("", false)); }, "SEND_DOLV_FILE(0:,0)"},
    {"lock", [] { return one(dc::make_lock_model()); }, "LOCK_MODEL()"},
    {"unlock", [] { return one(dc::make_unlock_model()); }, "UNLOCK_MODEL()"},
    {"change", [] { return one(dc::make_change_model()); }, "CHANGE_MODEL()"},
    {"end of connection", [] { return one(dc::make_end_connection()); }, "FC()"},
    {"end of session", [] { return one(dc::make_end_session(2)); }, "FS(2)"},
};

class WrittenForTheParser : public ::testing::TestWithParam<written_case> {};

// A round trip: build, write, parse, write again. The second text must equal the first, or
// read_back when the case gives one.
TEST_P(WrittenForTheParser, ReadsBackAsWritten) {
    const written_case& c = GetParam();
    dolv_program p = c.build();
    const std::vector<std::string> written = wire_texts(p);
    // Destroyed before the parse, so the comparison rests on the text alone.
    glst_dolv_instructions::destroy_dolv_program(p);
    // Fatal, because written[0] is used below and must exist.
    ASSERT_EQ(written.size(), 1u);
    if (c.wire != nullptr) {
        EXPECT_EQ(written[0], c.wire);
    }
    temp_dir dir;
    // The one wire text is handed over as the one line of the input, and the result must again
    // hold a single instruction.
    EXPECT_EQ(parse_lines(dir, written),
              std::vector<std::string>{c.read_back != nullptr ? c.read_back : written[0]});
}

// Names are made as for form_cases. The two suites may share a name, since each has its own test
// class.
INSTANTIATE_TEST_SUITE_P(All, WrittenForTheParser, ::testing::ValuesIn(written_cases),
                         [](const auto& info) {
                             // A blank or other sign gives "_": "end of tool" becomes
                             // "end_of_tool".
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
                             return n;
                         });

// ---- the messages of malformed inputs ------------------------------------------------------

// What a syntax report writes, as it reaches standard output in a process
// without an editor: the traces, and each warning as "sending to CLIENT".
std::string sent(const std::string& warning) {
    // The count before the ":" is that of the warning in bytes, its line end included when it has
    // one: "abc" gives "MO(2,3:abc)".
    return "sending to CLIENT\tMO(2," + std::to_string(warning.size()) + ":" + warning + ")\n";
}
// Rebuilds the located report in its order: the position, the line as traced, the warning to the
// editor, then a "?" under the column. For column 7, six blanks come before the "?". Columns start
// at 1; a 0 would turn into a huge count of blanks once cast to size_t.
std::string located(int line, int column, const std::string& text) {
    std::string traced = text;
    // The trace adds a line end of its own, so one is taken off here, while the warning below
    // shows the text with its line end kept.
    if (!traced.empty() && traced.back() == '\n') traced.pop_back();
    // Up to 130 characters the line goes out whole; beyond that it is its first 127 and "...",
    // which again makes 130. The trace above is not cut.
    const std::string shown = text.size() <= 130 ? text : text.substr(0, 127) + "...";
    return "Syntax Error (line " + std::to_string(line) + ", column " + std::to_string(column) +
           ")\n" + traced + "\n" +
           sent("Internal problem with the DOLV command " + shown + " (diagnostic follow)") +
           std::string(static_cast<std::size_t>(column - 1), ' ') + "?\n";
}
// The bare message is traced, and the warning repeats it with the contact sentence added. In the
// expected outputs it follows a located report when the rule is tied to a position, and stands
// alone when the rule is about a value.
std::string rule(const std::string& message) {
    return message + "\n" + sent(message + std::string(dolv_parser::contact_sentence));
}

// Parses the text as a file, in a child: its output and exception.
capture_output::result parse_in_child(const std::string& text) {
    // The directory belongs to the parent and lives until run_in_child has returned, so the file
    // is there for as long as the child reads it.
    temp_dir dir;
    const std::string file = dir.write("input", text);
    // A child per parse gives an output that holds this parse alone, and a scanner that carries
    // nothing over from an earlier case. The exception of the result is empty when none escaped.
    return capture_output::run_in_child([&] {
        dolv_program p = dolv_parser::decode_prog(file);
        glst_dolv_instructions::destroy_dolv_program(p);
    });
}

// The text is the content of the file, and output is everything the child writes. An empty
// exception means that the input is accepted, even if a warning was written.
struct malformed_case {
    const char* name;
    std::string text;
    std::string output;
    std::string exception;
};

// The column of the "x" that ends a START_TOOL prefix: the characters of
// the text arguments are not counted.
int column_after(const std::string& prefix) {
    // Counts as the scanner does: a text argument adds its digits and its ":" but not its
    // characters. For "SESSION_VAR(1:v," the name and "(" make 12, "1:" makes 14, "v" adds nothing
    // and "," makes 15, so the next character is in column 16.
    int column = 1;
    for (std::size_t i = 0; i < prefix.size();) {
        if (std::isdigit(static_cast<unsigned char>(prefix[i]))) {
            // Looks ahead over the whole run of digits, since only the character after it tells a
            // text's length from an ordinary number.
            std::size_t j = i;
            while (j < prefix.size() && std::isdigit(static_cast<unsigned char>(prefix[j]))) ++j;
            if (j < prefix.size() && prefix[j] == ':') {
                column += static_cast<int>(j - i) + 1;
                // Jumps over the text by its announced length, so digits, colons or line ends
                // inside it are not examined. If the text is cut short, i passes the end of the
                // prefix and the loop stops.
                i = j + 1 + std::stoul(prefix.substr(i, j - i));
                continue;
            }
            // An ordinary number: each of its digits takes a column.
            column += static_cast<int>(j - i);
            i = j;
            continue;
        }
        ++column;
        ++i;
    }
    return column;
}

// Builds the cases at run time, because the expected outputs are put together by located and rule.
std::vector<malformed_case> malformed_cases() {
    // Short names for the messages that recur, so that a row can be read as a position and the
    // token that was due there.
    const std::string P = "\"(\" expected.", C = "\")\" expected.", K = "\",\" expected.",
                      KC = "\",\" or \")\" expected.", T = "Text expected.", V = "Value expected.";
    // Columns leave out the characters of texts: in "CN(3:abc 12)" the 12 is in column 7, after
    // five characters, none for "abc", and a blank. In "CN(4:a,1 x)" the four characters are "a,1
    // ", so the "x" is in column 6, where a "," is due. When the input ends too early, the report
    // gives the line after the last but shows the last line read. Rows whose rule concerns a
    // value, such as MS or ASKREG, have no located part.
    std::vector<malformed_case> cases = {
        {"first token", "hello\n", located(1, 1, "hello\n"), syntaxic},
        {"text then a number", "CN(3:abc 12)\n", located(1, 7, "CN(3:abc 12)\n") + rule(K),
         syntaxic},
        {"four characters with a blank", "CN(4:a,1 x)\n", located(1, 6, "CN(4:a,1 x)\n") + rule(K),
         syntaxic},
        {"four characters", "CN(4:a,1x)\n", located(1, 6, "CN(4:a,1x)\n") + rule(K), syntaxic},
        {"one character, then a word", "CN(1:a,1 x)\n", located(1, 9, "CN(1:a,1 x)\n") + rule(C),
         syntaxic},
        {"one character, then 1x", "CN(1:a,1x)\n", located(1, 7, "CN(1:a,1x)\n") + rule(V),
         syntaxic},
        {"after the code", "CN 3\n", located(1, 4, "CN 3\n") + rule(P), syntaxic},
        {"after the parenthesis", "CN(x\n", located(1, 4, "CN(x\n") + rule(T), syntaxic},
        {"minus without digits", "CN(1:a,-x)\n", located(1, 8, "CN(1:a,-x)\n") + rule(V), syntaxic},
        {"three or six positions", "PO(1,2,3 4)\n", located(1, 10, "PO(1,2,3 4)\n") + rule(KC),
         syntaxic},
        {"PT's text", "PT(1,x)\n", located(1, 6, "PT(1,x)\n") + rule("dolv text expected."),
         syntaxic},
        {"elements then no FB", "DB()\nCN(4:node,1)\nXX\n",
         located(3, 1, "XX\n") + rule("Instruction FB expected."), syntaxic},
        {"elements then the end", "DB()\nCN(4:node,1)\n",
         located(3, 1, "CN(4:node,1)\n") + rule("Instruction FB expected."), syntaxic},
        {"nothing coherent", "DB()\nXX\n",
         located(2, 1, "XX\n") + rule("Nothing coherent after a DB."), syntaxic},
        {"DB alone", "DB()\n", located(2, 1, "DB()\n") + rule("Nothing coherent after a DB."),
         syntaxic},
        {"FB's own message inside a model", "DB()\nFB(x\n", located(2, 4, "FB(x\n") + rule(C),
         syntaxic},
        {"elements without DB, then garbage", "CN(4:node,1) XX\n",
         located(1, 10, "CN(4:node,1) XX\n"), syntaxic},
        {"MS with a bad first value", "MS(3,3:abc,5)\n",
         rule("two possible syntax for MS: MS(value) and MS(-2,text,value)"), syntaxic},
        {"MS has no error rules", "MS(x)\n", located(1, 4, "MS(x)\n"), syntaxic},
        {"TQ that is no cancellation", "TQ(1:a,1:b,3,)\n",
         rule("TQ coming from Orvel should be an annulation (value = 4)."), syntaxic},
        {"TQ alone", "TQ(1:a,1:b,4,)\n", located(2, 1, "TQ(1:a,1:b,4,)\n"), syntaxic},
        {"a keyword's letters and a digit after a line end make one word",
         "TQ(1:a,1:b,4,)\nDT()\nPQ4\n", located(3, 1, "PQ4\n"), syntaxic},
        {"between the commands of a question", "DT()\nQT(1:a)\n", located(2, 1, "QT(1:a)\n"),
         syntaxic},
        {"ASKREG for three", "ASKREG(12,3)\n",
         rule("DOLV_PARSER : you can ask for one or two registrations only."), syntaxic},
        {"two commands", "SS()\nSS()\n", located(2, 1, "SS()\n"), syntaxic},
        {"QQ's arguments end at C", "QQ(1,x)\n", located(1, 6, "QQ(1,x)\n") + rule(C), syntaxic},
        {"empty input", "", located(1, 1, ""), syntaxic},
        {"RELREG", "RELREG(x)\n",
         located(1, 8, "RELREG(x)\n") + rule("A registration id should take place here."),
         syntaxic},
        {"END_TOOL", "END_TOOL()\n",
         located(1, 10, "END_TOOL()\n") + rule("Values 0, 1 or 2 are expected."), syntaxic},
        {"SESSION_VAR's type", "SESSION_VAR(1:v,x\n",
         located(1, column_after("SESSION_VAR(1:v,"), "SESSION_VAR(1:v,x\n") +
             rule("type of session variable expected."),
         syntaxic},
        {"SEND_DOLV_FILE's flag", "SEND_DOLV_FILE(1:f,x\n",
         located(1, column_after("SEND_DOLV_FILE(1:f,"), "SEND_DOLV_FILE(1:f,x\n") +
             rule("integer value expected."),
         syntaxic},
        {"the PO warning is not fatal", "PO(5,10,20,30,0,0)\n",
         "Warning, -1 expected as the forst parameter of PO.\n", ""},
        {"a negative version number", "START_TOOL(6:FRENCH,1,-2,3,4,5,6,1:t,1:v,1:c)\n", "",
         "CONSTRAINT_ERROR"},
        {"empty model", "DB()\nFB()\n",
         sent(std::string(dolv_parser::empty_model_warning) +
              std::string(dolv_parser::contact_sentence)),
         ""},
    };
    // START_TOOL at each position.
    const std::string prefix[] = {"START_TOOL",
                                  "START_TOOL(",
                                  "START_TOOL(6:FRENCH",
                                  "START_TOOL(6:FRENCH,",
                                  "START_TOOL(6:FRENCH,1",
                                  "START_TOOL(6:FRENCH,1,",
                                  "START_TOOL(6:FRENCH,1,2",
                                  "START_TOOL(6:FRENCH,1,2,",
                                  "START_TOOL(6:FRENCH,1,2,3",
                                  "START_TOOL(6:FRENCH,1,2,3,",
                                  "START_TOOL(6:FRENCH,1,2,3,4",
                                  "START_TOOL(6:FRENCH,1,2,3,4,",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,1:t",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,1:t,",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,1:t,1:v",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,1:t,1:v,",
                                  "START_TOOL(6:FRENCH,1,2,3,4,5,6,1:t,1:v,1:c"};
    // Goes with prefix index by index: message[i] is what is said when a wrong word follows
    // prefix[i]. The loop below runs over the length of prefix, so both arrays must grow together;
    // each holds 21 entries now.
    const std::string message[] = {P, "language expected.",
                                   K,
                                   K,  // no rule after the first ",": the one before it
                                   K, "minor version number (data management) expected.",
                                   K, "major version number (environment) expected.",
                                   K, "minor version number (environment) expected.",
                                   K, "major version number (user interface) expected.",
                                   K, "minor version number (user interface) expected.",
                                   K, "tool name expected.",
                                   K, "tool version expected.",
                                   K, "tool copyright expected.",
                                   C};
    for (std::size_t i = 0; i < std::size(prefix); ++i) {
        // The blank keeps the "x" from joining the word or number before it, which would be
        // another error in another column. For the first prefix, "START_TOOL " is 11 characters
        // long, so the "x" is in column 12.
        const std::string line = prefix[i] + " x\n";
        cases.push_back({"START_TOOL position", line,
                         located(1, column_after(prefix[i] + " "), line) + rule(message[i]),
                         syntaxic});
    }
    return cases;
}

// Non-fatal checks, so one wrong message does not hide the cases after it. The text is printed
// with the name because the START_TOOL rows share one name.
TEST(DolvParserMessages, GoldenSequences) {
    for (const malformed_case& c : malformed_cases()) {
        const capture_output::result r = parse_in_child(c.text);
        EXPECT_EQ(r.output, c.output) << c.name << ": " << c.text;
        EXPECT_EQ(r.exception, c.exception) << c.name << ": " << c.text;
    }
}

// Every error-rule position of every command (START_TOOL's are above): the
// command's prefix up to the position, then a word where none is due.  The
// commands that may not begin a unit stand after the commands they follow.
// A command without error rules gives the located report alone.  All cases
// run in one child, each followed by a line naming how it ended.
TEST(DolvParserMessages, EveryErrorRulePositionGivesItsMessage) {
    // The same short names as in malformed_cases, with two more for the commands that say
    // "integer" or "positive" instead of "Value".
    const std::string P = "\"(\" expected.", C = "\")\" expected.", K = "\",\" expected.",
                      KC = "\",\" or \")\" expected.", T = "Text expected.", V = "Value expected.",
                      I = "integer expected.", N = "positive expected.";
    // One row gives every position of a command: arguments holds valid values, from which the
    // prefixes are built, and messages holds what is said after each prefix in turn.
    struct command_rules {
        std::string before;  // what the command follows on its line
        std::string code;
        std::vector<std::string> arguments;
        std::vector<std::string> messages;  // one per position; none: no rules
    };
    // Opens a question that has one service, which is what must come before DE, FT and the
    // commands inside a set.
    const std::string question = "DT() PQ(1:s,1:q,0) ";
    // The messages follow the prefixes: after the code, after "(", then after each argument and
    // each ",". CN has two arguments and so five messages. PO and PI may stop at their third
    // argument, so the message there offers both "," and ")".
    const command_rules commands[] = {
        {"", "DB", {}, {P, C}},
        {"DB() ", "FB", {}, {P, C}},
        {"", "DT", {}, {P, C}},
        {question, "FT", {}, {P, C}},
        {question, "DE", {}, {P, C}},
        {question + "DE() ", "FE", {}, {P, C}},
        {"", "DI", {}, {P, C}},
        {"DI() CI(1:x,2) ", "FI", {}, {P, C}},
        {"", "QQ", {}, {P, C}},
        {"", "LOCK_MODEL", {}, {P, C}},
        {"", "UNLOCK_MODEL", {}, {P, C}},
        {"", "CHANGE_MODEL", {}, {P, C}},
        {"", "CN", {"1:n", "1"}, {P, T, K, V, C}},
        {"", "CA", {"1:a", "2", "3", "4"}, {P, T, K, V, K, V, K, V, C}},
        {"", "CT", {"1:a", "2", "1:t"}, {P, T, K, V, K, T, C}},
        {"", "CB", {"1:b", "2", "3"}, {P, T, K, V, K, V, C}},
        {"", "CM", {"1:m", "2", "3", "4", "1:t"}, {P, T, K, V, K, V, K, V, K, T, C}},
        {"", "PO", {"1", "2", "3", "4", "5", "6"}, {P, N, K, N, K, N, KC, N, K, N, K, N, C}},
        {"", "PI", {"1", "2", "3", "4", "5"}, {P, I, K, N, K, N, KC, I, K, I, C}},
        {"", "PT", {"1", "1:t", "2", "3"}, {P, I, K, "dolv text expected.", K, I, K, I, C}},
        {"DT() ", "PQ", {"1:s", "1:q", "0"}, {P, T, K, T, K, V, C}},
        {question + "DE() ", "QT", {"1:t"}, {P, T, C}},
        {question + "DE() ", "QO", {"7"}, {P, V, C}},
        {"", "SC", {"1:u", "1:p"}, {P, T, K, T, C}},
        {"", "OC", {"1:a", "1:b", "1:c", "5"}, {P, T, K, T, K, T, K, V, C}},
        {"", "OS", {"1:a", "3", "1:b"}, {P, T, K, T, K, T, C}},
        {"", "ASKREG", {"1", "2"}, {P, V, K, V, C}},
        {"", "AASKREG", {"1", "2", "3"}, {P, V, K, V, K, V, C}},
        {"", "RELREG", {"4"}, {P, "A registration id should take place here.", C}},
        {"", "ACK_SESS", {"1:m"}, {P, "A message should take place here.", C}},
        {"", "STT_MSG", {"1:m"}, {P, "A message should take place here.", C}},
        {"", "FATAL_PB", {"1:m"}, {P, "A message should take place here.", C}},
        {"", "END_TOOL", {"1"}, {P, "Values 0, 1 or 2 are expected.", C}},
        {"",
         "SESSION_VAR",
         {"1:v", "1", "0:"},
         {P, "session variable name expected.", K, "type of session variable expected.", K,
          "session variable value expected.", C}},
        {"",
         "SEND_DOLV_FILE",
         {"1:f", "1"},
         {P, "text containing file name expected.", K, "integer value expected.", C}},
        {"", "MS", {"-2", "1:t", "5"}, {}},
        {"", "SS", {}, {}},
        {"", "RS", {"1:r"}, {}},
        {"", "FS", {"1"}, {}},
        {"", "FC", {}, {}},
        {"DI() ", "CI", {"1:x", "2"}, {}},
        {"", "TQ", {"1:a", "1:b", "4"}, {}},
    };
    // The text is kept beside the expected output to name the case when a comparison fails.
    struct one_case {
        std::string text, expected;
    };
    std::vector<one_case> cases;
    for (const command_rules& c : commands) {
        // The prefixes: the code, "(", then each argument and each ",".
        std::vector<std::string> prefixes{c.code, c.code + "("};
        // Each prefix extends the last one by an argument or a ",". The arguments "1:n" and "1" of
        // CN give "CN", "CN(", "CN(1:n", "CN(1:n,", "CN(1:n,1".
        for (std::size_t a = 0; a < c.arguments.size(); ++a) {
            if (a > 0) prefixes.push_back(prefixes.back() + ",");
            prefixes.push_back(prefixes.back() + c.arguments[a]);
        }
        if (!c.messages.empty()) {
            // Keeps c.messages[i] within bounds below, and shows at once a row whose messages do
            // not match its arguments.
            ASSERT_EQ(prefixes.size(), c.messages.size()) << c.code;
        }
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            // The column is counted on the unmasked line, and only the line shown is masked: the
            // scanner's position does not depend on how the line is displayed.
            const std::string line = c.before + prefixes[i] + " x\n";
            // (An SC cut short shows masked from its "(" on.)
            std::string expected = located(1, column_after(c.before + prefixes[i] + " "),
                                           dolv_redaction::mask_open_connection(line));
            if (!c.messages.empty()) expected += rule(c.messages[i]);
            // The last line is what the child prints once the parse has ended. All the cases are
            // expected to end in the syntax error, none in acceptance.
            cases.push_back({line, expected + "=> " + syntaxic + "\n"});
        }
    }
    temp_dir dir;
    std::vector<std::string> files;
    // The files are written before the child starts, in the order of cases, which is the order in
    // which the outputs are compared below.
    for (std::size_t i = 0; i < cases.size(); ++i)
        files.push_back(dir.write("input" + std::to_string(i), cases[i].text));
    const capture_output::result r = capture_output::run_in_child([&] {
        for (const std::string& f : files) {
            std::string ended = "accepted";
            // Caught inside the loop, so that one failure does not end the child and the next
            // files are still parsed.
            try {
                dolv_program p = dolv_parser::decode_prog(f);
                glst_dolv_instructions::destroy_dolv_program(p);
            } catch (const zt_error::error& e) {
                ended = e.name();
            }
            // Closes the output of each case, so that a parse ending in another way than expected
            // breaks the comparison at its own case.
            zt_encapsulation::ZT_encapsulation_stdout("=> " + ended + "\n");
        }
    });
    EXPECT_EQ(r.exception, "");
    std::size_t at = 0;
    for (const one_case& c : cases) {
        // The position is valid here: the cases before matched in full, so it is at most the
        // length of the output, where substr gives an empty string.
        const std::string got = r.output.substr(at, c.expected.size());
        // Fatal, because after a mismatch the position no longer points at the beginning of the
        // next case.
        ASSERT_EQ(got, c.expected) << c.text;
        at += c.expected.size();
    }
    // Nothing may follow the last case, which the comparisons above would not notice.
    EXPECT_EQ(at, r.output.size());
}

// What each file's parse gives, all parsed in one child, the scanner's
// shortcuts on or not (automaton_only): the messages and traces, then the
// wire text of each instruction read, or the failure.
std::vector<std::string> parse_each(const std::vector<std::string>& files, bool automaton_only) {
    // Printed before each file and used afterwards to cut the output into one piece per file. The
    // inputs must not make the parser write this very line.
    constexpr char separator[] = "#file#\n";
    const capture_output::result r = capture_output::run_in_child(
        [&] {
            // Set in the child, so the scanner of the test process keeps its own setting.
            dolv_lexical_io::the_scanner().automaton_only = automaton_only;
            for (const std::string& file : files) {
                // Written before the parse, so the messages and traces that the parse writes
                // itself fall into the piece of their file.
                zt_encapsulation::ZT_encapsulation_stdout(separator);
                std::string out;
                try {
                    dolv_program p = dolv_parser::decode_prog(file);
                    // Marks an accepted file even when it holds no instruction, and sets it apart
                    // from "failed: ".
                    out = "read\n";
                    for (auto l = program::premier_element(p); !program::el_courant_est_vide(l);
                         l = program::suivant(l)) {
                        // Writing an instruction can fail although the parse succeeded. The kind
                        // and the name of the failure then take the place of the wire text, and
                        // the walk goes on, so such instructions are compared as well.
                        try {
                            out += glst_dolv_instructions::dolv_instruction_to_string_str(program::contenu(l));
                        } catch (const zt_error::error& e) {
                            out += std::string(glst_dolv_instructions::type_dolv_instruction_to_string(
                                       program::contenu(l).kind)) +
                                   " " + e.name();
                        }
                        out += "\n";
                    }
                    glst_dolv_instructions::destroy_dolv_program(p);
                } catch (const zt_error::error& e) {
                    // Replaces whatever out held: a failed file gives its failure and no
                    // instructions.
                    out = std::string("failed: ") + e.name() + "\n";
                }
                zt_encapsulation::ZT_encapsulation_stdout(out);
            }
        },
        60000);
    EXPECT_EQ(r.exception, "");
    std::vector<std::string> each = capture_output::pieces_after(r.output, separator);
    EXPECT_EQ(each.size(), files.size());
    // Makes each index valid for the caller even if the child ended early; the missing pieces are
    // empty, and the check on the count above has already failed.
    each.resize(files.size());
    return each;
}

// A line end and the next line's two-letter keyword, which the scanner's
// entry takes before the automaton, then every byte: the parse's messages,
// traces and outcome are those of the automaton alone.
TEST(DolvParserMessages, EveryByteAfterAKeywordOnItsLineParsesAsTheAutomatonReadsIt) {
    temp_dir dir;
    std::vector<std::string> files;
    // The files are in the order of the byte, so the index of a result is the byte itself. The
    // string of one character also takes byte 0, which a literal would lose.
    for (int b = 0; b < 256; ++b)
        files.push_back(dir.write("input" + std::to_string(b), "TQ(1:a,1:b,4,)\nDT()\nPQ" +
                                                                 std::string(1, static_cast<char>(b)) +
                                                                 "(4:serv,3:abc,0)\nFT()\n"));
    // The first run has the shortcuts, the second the automaton alone, which serves as the
    // reference.
    const std::vector<std::string> fast = parse_each(files, false), alone = parse_each(files, true);
    for (std::size_t b = 0; b < 256; ++b) EXPECT_EQ(fast[b], alone[b]) << "byte " << b;
    // Ties the reference to a known result, so that two equal but meaningless outputs would not
    // pass. The index is the character '4', byte 52: "PQ4" is a single word and fails at its first
    // column.
    EXPECT_EQ(alone['4'], located(3, 1, "PQ4(4:serv,3:abc,0)\n") + "failed: " + syntaxic + "\n");
}

// Models of element commands of every form, in either letter case, with
// texts holding signs, blanks, line ends, NUL and bytes over 127, integers
// at and over nine digits, a few other lines among them, some of the models
// then damaged at a few bytes: the instructions read, the messages, traces
// and the failure are the same whether the parser takes the lines that hold
// a whole element command at once or reads every token of them through the
// scanner's automaton.
std::string random_model(std::mt19937& random) {
    // Draws a number from 0 to n - 1, so n must not be 0. It uses the generator directly: the
    // sequence of mt19937 is fixed by the C++ standard, whereas the results of the library's
    // distributions may differ from one library to another.
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Gives a text argument with its count. The count is taken from the finished string, so it is
    // right before any damage is done to the model.
    const auto text = [&] {
        // The explicit length of 21 takes in the NUL that ends the set.
        static const std::string characters("abcXYZ_09 ,():-\n\t.;\xe9\0", 21);
        // At least one text in four is empty, the others having up to 11 characters. The next line
        // turns one in forty into 350 or 351 characters, the longest that fits and the first that
        // does not.
        std::size_t n = pick(4) == 0 ? 0 : pick(12);
        if (pick(40) == 0) n = 350 + pick(2);
        std::string t;
        // The first character is a plain letter nine times in ten, the later ones two times in
        // three. A byte over 127 is fatal in first place, so a higher share there would make too
        // many models fail early.
        for (std::size_t k = 0; k < n; ++k)
            t.push_back(pick(k == 0 ? 10 : 3) != 0 ? static_cast<char>('a' + pick(26))
                                                  : characters[pick(characters.size())]);
        return std::to_string(t.size()) + ":" + t;
    };
    // Mixes ordinary numbers with those at the edges.
    const auto integer = [&]() -> std::string {
        switch (pick(10)) {
            // Can also give "-0", which has a sign and no negative value.
            case 0: return "-" + std::to_string(pick(1000));
            // Nine digits, and on the next line ten digits with a sign: the two sides of the
            // length at which a quick reading of digits has to start minding the range.
            case 1: return "123456789";
            case 2: return "-1234567890";
            // The ends of the 32-bit range, which must still be accepted.
            case 3: return pick(2) ? "2147483647" : "-2147483648";
            case 4: return "-1";
            default: return std::to_string(pick(100000));
        }
    };
    // Two letters of keyword, a blank, then one letter per argument: "t" for a text, "i" for an
    // integer. "CT tit" gives a text, an integer and a text.
    const char* const forms[] = {"CN ti", "CA tiii", "CT tit", "CB tii", "CM tiiit", "PO iii",
                                 "PO iiiiii", "PT itii", "PI iii", "PI iiiii"};
    // Lines that are not well-formed elements: the model's own commands in the wrong place, an
    // unknown keyword, and CN with a text where its integer should be. "DB " has nothing after the
    // blank and so gives "DB()".
    const char* const others[] = {"DB ", "XY i", "FB ", "CN tt"};
    // One model in eight starts without DB, as one in eight further down goes without FB, so the
    // missing ends of a model are among the cases.
    std::string model = pick(8) == 0 ? "" : "DB()\n";
    for (std::size_t line = 0, lines = 1 + pick(20); line < lines; ++line) {
        // One line in fifty comes from others. Since a model has up to 20 lines, a larger share
        // would leave too few models that are read to the end.
        const std::string form =
            pick(50) == 0 ? others[pick(std::size(others))] : forms[pick(std::size(forms))];
        std::string command = form.substr(0, 2);
        // In ASCII, adding 32 to a capital gives its small letter. Each letter is drawn by itself,
        // so "Cn" and "cN" occur too.
        for (char& c : command)
            if (pick(4) == 0) c = static_cast<char>(c + 32);
        command += "(";
        // The arguments start at index 3 of the form, after the keyword and the blank, which is
        // why the first one takes no ",".
        for (std::size_t k = 3; k < form.size(); ++k) {
            if (k > 3) command += ",";
            // The six-value PO expects -1 first. Half the time it gets it, otherwise a random
            // integer, so the warning about that parameter is compared as well.
            command += form[k] == 't' ? text() : (form == "PO iiiiii" && k == 3 && pick(2)) ? "-1" : integer();
        }
        command += ")";
        // A blank before or after the command leaves it valid, but the line is then no longer just
        // the command.
        if (pick(30) == 0) command += " ";
        if (pick(30) == 0) command = " " + command;
        model += command + "\n";
    }
    if (pick(8) != 0) model += "FB()\n";
    // A few bytes damaged, inserted or removed.
    if (pick(2) == 0)
        for (std::size_t k = 0, n = 1 + pick(3); k < n && !model.empty(); ++k) {
            static const std::string bytes("\n ,():-09x\t\xe9\0", 14);
            // The loop's condition has checked that the model is not empty, which matters because
            // the removals below may shorten it between two turns.
            const std::size_t at = pick(model.size());
            // One byte is replaced, inserted or removed. A change inside a text or its count
            // shifts where the text ends, so the damage may show up several tokens later.
            switch (pick(3)) {
                case 0: model[at] = bytes[pick(bytes.size())]; break;
                case 1: model.insert(at, 1, bytes[pick(bytes.size())]); break;
                default: model.erase(at, 1);
            }
        }
    return model;
}

TEST(DolvParserMessages, LinesTakenWholeReadAsTheirTokensRead) {
    temp_dir dir;
    // A fixed seed: the same 600 models come up in each run, so the number in a failure message
    // finds its model again.
    std::mt19937 random(20261217);
    std::vector<std::string> files;
    // All the models come from one generator, so changing how one is drawn changes those after it.
    for (int k = 0; k < 600; ++k) files.push_back(dir.write("model" + std::to_string(k), random_model(random)));
    const std::vector<std::string> whole = parse_each(files, false), tokens = parse_each(files, true);
    // Counts the models read without failure. With 600 models the count must lie strictly between
    // 150 and 450, so that neither the successes nor the failures become rare enough to make the
    // comparison hollow. A change to the odds in random_model may move it out of these limits.
    std::size_t read = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(whole[k], tokens[k]) << "model " << k;
        if (tokens[k].find("failed: ") == std::string::npos) ++read;
    }
    // Both outcomes are among the cases.
    EXPECT_GT(read, files.size() / 4);
    EXPECT_LT(read, files.size() * 3 / 4);
}

TEST(DolvParserMessages, ALongLineIsCutInTheWarning) {
    // The prefix before the "x" has 197 characters. The text's "a" is not counted, so the 196
    // others put the "x" in column 197. With "x)" and the line end the line is 200 long, over the
    // 130 that are shown.
    const std::string line = "CN(1:a," + std::string(190, ' ') + "x)\n";
    const capture_output::result r = parse_in_child(line);
    EXPECT_EQ(r.output,
              located(1, column_after(line.substr(0, 197)), line) + rule("Value expected."))
        << r.output;
    EXPECT_NE(r.output.find(line.substr(0, 127) + "... (diagnostic follow)"), std::string::npos);
    // The line end counts: 130 characters with it are shown whole, 131 cut.
    for (const std::size_t length : {std::size_t{130}, std::size_t{131}}) {
        // Seven characters before the blanks and three after them, hence the 10 taken off; the
        // next line checks that sum.
        const std::string edge = "CN(1:a," + std::string(length - 10, ' ') + "x)\n";
        ASSERT_EQ(edge.size(), length);
        const std::string out = parse_in_child(edge).output;
        const std::string shown = length == 130 ? edge : edge.substr(0, 127) + "...";
        EXPECT_NE(out.find("command " + shown + " (diagnostic follow)"), std::string::npos)
            << length << ": " << out;
    }
}

// Here the line is too long even for the trace. A fixed sentence takes its place, and both the
// warning quoting the line and the line with the "?" are left out; the rule's message still goes
// out. The column is 407 for the 407 characters before the "x", of which the "a" is not counted.
TEST(DolvParserMessages, ALineTooLongToShowIsNotShown) {
    const std::string line = "CN(1:a," + std::string(400, ' ') + "x)\n";
    const capture_output::result r = parse_in_child(line);
    EXPECT_EQ(r.output, "Syntax Error (line 1, column " +
                            std::to_string(column_after(line.substr(0, 407))) +
                            ")\ncannot print the line\n" + rule("Value expected."));
}

TEST(DolvParserMessages, ALineAtTheEndOfAReadOfTheFileIsShownWhole) {
    // The scanner reads its file through a window of 8 KB: the line in
    // error begins a few bytes before the window's 32nd end, at it, and
    // ends right at it.
    constexpr std::size_t boundary = 262144;
    // This line is 12 bytes long with its line end, so starting it at boundary - 12 makes it end
    // exactly at the boundary.
    const std::string bad = "CN(1:a,1 x)\n";
    for (const std::size_t before : {boundary - 5, boundary, boundary - bad.size()}) {
        // Each filler element is 10 bytes, line end included. At 262144 that gives 26114 elements
        // and 261140 bytes; the 1000 set aside guarantee room for the blank line that makes up the
        // rest.
        const std::size_t elements = (before - 1000) / 10;
        std::string text;
        for (std::size_t k = 0; k < elements; ++k) text += "CN(1:a,1)\n";
        // Blanks and a line end fill up to the exact offset. They take one line of the count,
        // hence the elements + 2 in the expected report.
        text += std::string(before - text.size() - 1, ' ') + "\n";
        ASSERT_EQ(text.size(), before);
        // A correct element follows the bad line, so the line shown must be cut at its own end and
        // not at the end of the file.
        text += bad + "CN(1:a,1)\n";
        const capture_output::result r = parse_in_child(text);
        EXPECT_EQ(r.output, located(static_cast<int>(elements) + 2, 9, bad) +
                                rule("\")\" expected."))
            << before;
        EXPECT_EQ(r.exception, syntaxic);
    }
}

// The tokens that the window's end cuts in two, or that begin or end at
// it, read as in one piece: a number, a sign, a word, a text argument over
// a line end, at the first end and further on.  The line in error is shown
// whole.
TEST(DolvParserMessages, TokensAtTheEndsOfTheReadWindowReadAsInOnePiece) {
    // Taken from the scanner's own constant, so the offsets move with the window if its size
    // changes.
    constexpr std::size_t end = dolv_lexical_io::file_buffer_limit;
    // One placement of a command relative to the end of the window. A start of end - 9 leaves 9
    // bytes of the command before that end.
    struct row {
        const char* name;
        std::size_t start;   // where the command begins in the file
        std::string command;  // its text: the "x" is the wrong token
        std::string shown;    // the line the report shows
        std::string before_x; // the command's text before the "x"
        std::string message;
    };
    // In this command the number 12345 takes the offsets 7 to 11 and "(" the offset 2. Starting at
    // end - 9 therefore cuts the number after "12", at end - 12 it ends with the window, and at
    // end - 3 and end - 2 the "(" falls just before and just after it.
    const std::string number = "CA(1:a,12345,6,7 x)\n";
    // The 12 characters are "abcde", the line end and "fghijk". Starting at end - 14 puts "ab"
    // before the window's end and the rest of the text, its line end included, after it.
    const std::string text = "CT(1:t,1,12:abcde\nfghijk x)\n";
    const row rows[] = {
        {"a number cut in two", end - 9, number, number, "CA(1:a,12345,6,7 ", ")"},
        {"a number ending at the end", end - 12, number, number, "CA(1:a,12345,6,7 ", ")"},
        {"a sign last before the end", end - 3, number, number, "CA(1:a,12345,6,7 ", ")"},
        {"a sign first after the end", end - 2, number, number, "CA(1:a,12345,6,7 ", ")"},
        {"a keyword cut in two", end - 1, number, number, "CA(1:a,12345,6,7 ", ")"},
        // The line end read raw counts no line: the token is on the
        // command's line.
        {"a text over the end and a line end", end - 14, text, "CT(1:t,1,12:abcde\n",
         "CT(1:t,1,12:abcde\nfghijk ", ")"},
        {"a line end of a text at the end", end - 12, text, "CT(1:t,1,12:abcde\n",
         "CT(1:t,1,12:abcde\nfghijk ", ")"},
        {"a number cut in two further on", 5 * end - 9, number, number, "CA(1:a,12345,6,7 ", ")"},
    };
    for (const row& r : rows) {
        // Filled up as in the test before: 10-byte elements, then one line of blanks that ends
        // exactly at the start asked for.
        const std::size_t elements = (r.start - 1000) / 10;
        std::string file;
        for (std::size_t k = 0; k < elements; ++k) file += "CN(1:a,1)\n";
        file += std::string(r.start - file.size() - 1, ' ') + "\n";
        ASSERT_EQ(file.size(), r.start) << r.name;
        file += r.command + "CN(1:a,1)\n";
        const capture_output::result out = parse_in_child(file);
        // Neither the column nor the line number may depend on where the window ends: both are
        // computed from the command alone and the count of filler lines.
        EXPECT_EQ(out.output, located(static_cast<int>(elements) + 2, column_after(r.before_x), r.shown) +
                                  rule("\"" + r.message + "\" expected."))
            << r.name;
        EXPECT_EQ(out.exception, syntaxic) << r.name;
    }
}

// Text arguments holding line ends, read raw: the token after the text is
// still on the command's line, and the report shows the saved line that
// holds it as lines are counted when read (each line end read raw counts):
// the command's first line after one line end, the line of the token after
// two, wherever the line ends are in the text (first, last, further than
// eight characters in).
TEST(DolvParserMessages, TheLineShownAfterATextHoldingLineEnds) {
    // The raw text and the line the report should show for it. The count in front of the text and
    // the column come from the text itself.
    struct row {
        std::string text;
        std::string shown;
    };
    const row rows[] = {
        {"abcdefghijklmnopqrstuvwxyz", "CT(1:t,1,26:abcdefghijklmnopqrstuvwxyz x)\n"},
        {"ab\ncd", "CT(1:t,1,5:ab\n"},
        {"abcdefghij\nk", "CT(1:t,1,12:abcdefghij\n"},
        {"abcdefghijklmnopqrst\nu", "CT(1:t,1,22:abcdefghijklmnopqrst\n"},
        {"\nabc", "CT(1:t,1,4:\n"},
        {"abc\n", "CT(1:t,1,4:abc\n"},
        {"a\nb\nc", "c x)\n"},
        {"abcdefghijklmnopq\n\n", " x)\n"},
    };
    for (const row& r : rows) {
        const std::string prefix = "CT(1:t,1," + std::to_string(r.text.size()) + ":" + r.text + " ";
        const capture_output::result out = parse_in_child("DB()\n" + prefix + "x)\nFB()\n");
        // The line is 2 in all the rows, whatever the text holds; only the line shown changes. For
        // "ab" and "cd" on two lines the column is 12, as none of the five characters counts.
        EXPECT_EQ(out.output, located(2, column_after(prefix), r.shown) + rule("\")\" expected."))
            << r.text;
        EXPECT_EQ(out.exception, syntaxic) << r.text;
    }
}

TEST(DolvParserMessages, ThePasswordIsMaskedInTheLocatedReport) {
    // The command is complete and correct, so the error is the "x" after it, and the report comes
    // without a rule's message.
    const capture_output::result r = parse_in_child("SC(4:user,6:secret) x\n");
    EXPECT_EQ(r.output.find("secret"), std::string::npos) << r.output;
    // The column is that of the line as received: the "6:" of the password still counts two,
    // though the line shown has "****" in its place.
    EXPECT_EQ(r.output, located(1, 11, "SC(4:user,****) x\n")) << r.output;
    EXPECT_EQ(r.exception, syntaxic);
}

// The line in error is received text: whatever it begins with, the trace
// lines after the report keep the indentation they had.
TEST(DolvParserMessages, AReceivedLineLikeAnEntryOrExitLeavesTheIndentation) {
    // The three texts begin with, or hold, the marks that look like a trace's entry or exit. Each
    // also fails at its first token, so the line is traced.
    for (const std::string text : {"-->x\n", "<--x\n", "--> <--x\n"}) {
        temp_dir dir;
        const std::string file = dir.write("input", text);
        const capture_output::result r = capture_output::run_in_child([&] {
            // The parse runs inside an entry of the trace, where lines are indented by two blanks;
            // a received line taken for an entry or exit would shift the lines after it.
            output_files_test_support::inside_an_entry([&] {
                // The syntax error is caught here, so the entry goes on after the parse and can
                // still write its own inner line.
                try {
                    dolv_program p = dolv_parser::decode_prog(file);
                    glst_dolv_instructions::destroy_dolv_program(p);
                } catch (const zt_error::error&) {
                }
            });
        });
        // The received line appears unchanged and indented like the others, without its line end,
        // which the trace supplies.
        EXPECT_NE(r.output.find("\n  " + text.substr(0, text.size() - 1) + "\n"), std::string::npos)
            << r.output;
        EXPECT_TRUE(output_files_test_support::inner_line_last(r.output)) << text << r.output;
    }
}

// An SC command cut short is masked to the end of its line, and the line
// keeps its line end in the warning, as every other echoed line.
TEST(DolvParserMessages, AMaskedLoginCutShortKeepsItsLineEnd) {
    const capture_output::result r = parse_in_child("SC(4:user x\n");
    EXPECT_EQ(r.output.find("user"), std::string::npos) << r.output;
    // The "x" stands where a "," is due, in column 7 of the unmasked line. As the password's place
    // cannot be told in a command cut short, everything after "(" is hidden, the user included.
    const std::string report = located(1, 7, "SC(****\n");
    // Only the beginning is compared: the message of the rule follows the located report.
    EXPECT_EQ(r.output.substr(0, report.size()), report) << r.output;
    EXPECT_EQ(r.exception, syntaxic);
}

// A password holding line ends runs over several lines of the temporary
// file; the line in error may be one that holds only its last characters.
TEST(DolvParserMessages, APasswordOverSeveralLinesIsMaskedInTheLocatedReport) {
    temp_dir dir;
    const capture_output::result r = capture_output::run_in_child([&] {
        set_repertoire_tmp_file(dir.path);
        // Joined by line ends, the three lines give a password of 10 characters: 3, a line end, 2,
        // a line end and 3. It ends on the third line, the one shown in the report.
        const std::string_view lines[] = {"SC(4:user,10:sec", "re", "tpw) x"};
        (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
    });
    EXPECT_EQ(r.exception, syntaxic);
    // Knowing that the third line holds a part of a password takes more than the line itself, as
    // it has no SC in it. The list of the received lines is masked in the same way, line by line.
    EXPECT_EQ(r.output.find("tpw"), std::string::npos) << r.output;
    // The raw characters are not counted: "x" is on line 1 for the scanner.
    EXPECT_EQ(r.output, located(1, 12, "****) x\n") +
                            "Sequence d'instructions recues :\n   SC(4:user,****\n   ****\n"
                            "   ****) x\n");
}

TEST(DolvParserMessages, AnAccentedByteFirstInATextIsFatal) {
    // The literal is cut in two after the accented byte because "a", "b" and "c" are hexadecimal
    // digits and would be taken into the escape.
    const capture_output::result r = parse_in_child(
        "CN(4:\xe9"
        "abc,1)\n");
    // The fatal message stands alone, without a line, a column or a rule. The same byte further on
    // in a text is accepted, as form_cases shows.
    EXPECT_EQ(r.output, std::string(dolv_lexical_io::fatal_message) + "\n");
    EXPECT_EQ(r.exception, "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM");
}

TEST(DolvParserMessages, NumbersBeyondThirtyTwoBitsAreFatal) {
    const std::string fatal = "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM";
    // 2147483648 is one above the largest 32-bit integer and -2147483649, below, one under the
    // smallest. The two limits themselves must pass without any exception.
    EXPECT_EQ(parse_in_child("CN(1:a,2147483648)\n").exception, fatal);
    EXPECT_EQ(parse_in_child("CN(1:a,-2147483649)\n").exception, fatal);
    EXPECT_EQ(parse_in_child("CN(1:a,-2147483648)\n").exception, "");
    EXPECT_EQ(parse_in_child("CN(1:a,2147483647)\n").exception, "");
    // A text length beyond 32 bits is the same range failure.
    EXPECT_EQ(parse_in_child("CN(2147483648:a,1)\n").exception, fatal);
}

// A number beyond 32 bits in the frames of an editor (a session's date, a
// text's count of characters, the end of a session, a question's object)
// is said to be out of range, naming it: no character of code 128 or more
// is at stake.
TEST(DolvParserMessages, ANumberBeyondThirtyTwoBitsIsSaidToBeOutOfRange) {
    struct frame_case {
        const char* name;
        std::string frame;
        std::string shown;  // the number as the message shows it
    };
    // The numbers sit in different places, among them a count before ":", where the text is never
    // reached. The last case shows that a number of 30 digits is cut to 20 and "...".
    const frame_case cases[] = {
        {"a date", "OS(7:session,2147483648,7:OBU-Net)", "2147483648"},
        {"a count of characters", "OS(2147483648:session,20100307,7:OBU-Net)", "2147483648"},
        {"the end of a session", "FS(2147483648)", "2147483648"},
        {"a question's object", "DT()\nPQ(1:s,1:q,0)\nDE()\nQO(2147483648)\nFE()\nFT()", "2147483648"},
        {"below the smallest", "DT()\nPQ(1:s,1:q,0)\nDE()\nQO(-2147483649)\nFE()\nFT()", "-2147483649"},
        {"a long run of digits", "FS(" + std::string(30, '9') + ")", std::string(20, '9') + "..."},
    };
    for (const frame_case& c : cases) {
        const capture_output::result r = parse_in_child(c.frame + "\n");
        EXPECT_EQ(r.exception, "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM") << c.name;
        // The whole output is compared, so neither a located report nor the general message about
        // fatal errors may come with it.
        EXPECT_EQ(r.output, " Fatal error while parsing file, the number " + c.shown +
                                " is out of range (-2147483648 to 2147483647).\n")
            << c.name;
    }
}

TEST(DolvParserMessages, TheListFormTracesTheLinesMasked) {
    temp_dir dir;
    const capture_output::result r = capture_output::run_in_child([&] {
        set_repertoire_tmp_file(dir.path);
        // The error is on the second line, where a "," is missing before the 0. The third line is
        // not reached by the parser but is still listed among those received, so it must be masked
        // too.
        const std::string_view lines[] = {"DT()", "PQ(4:serv,3:abc 0)", "SC(4:user,6:secret)"};
        (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
    });
    EXPECT_EQ(r.exception, syntaxic);
    // The located report and the rule come first, as in a parse of a file; the list of the
    // received lines is what the list form adds after a failure.
    EXPECT_EQ(r.output, located(2, column_after("PQ(4:serv,3:abc "), "PQ(4:serv,3:abc 0)\n") +
                            rule("\",\" expected.") +
                            "Sequence d'instructions recues :\n   DT()\n   PQ(4:serv,3:abc 0)\n"
                            "   SC(4:user,****)\n");
    // Checked in the parent, after the child has ended: the failing parse has left no file behind.
    EXPECT_TRUE(is_empty(dir.path));
}

TEST(DolvParserMessages, AnEmptyListOfLinesIsASyntaxError) {
    temp_dir dir;
    const capture_output::result r = capture_output::run_in_child([&] {
        set_repertoire_tmp_file(dir.path);
        (void)dolv_parser::get_dolv_program(std::span<const std::string_view>());
    });
    EXPECT_EQ(r.exception, syntaxic);
    // The heading of the received lines is written although no line follows it.
    EXPECT_EQ(r.output, located(1, 1, "") + "Sequence d'instructions recues :\n");
    EXPECT_TRUE(is_empty(dir.path));
}

TEST(DolvParserMessages, AFailedDeletionIsTracedAndTheFirstFailureGoesOn) {
    // A directory stands where the temporary file goes: it can be neither
    // replaced nor deleted.
    temp_dir dir;
    const capture_output::result r = capture_output::run_in_child([&] {
        set_repertoire_tmp_file(dir.path);
        // Built in the child, because the name holds the number of the process that parses.
        const std::string tmp = dir / ("dolv_tmp_file." + std::to_string(::getpid()));
        // If the directory cannot be made, the child ends without an exception and the check on
        // NAME_ERROR below fails, so the test does not pass without its setup.
        if (::mkdir(tmp.c_str(), 0700) != 0) return;
        const std::string_view line = "FC()";
        (void)dolv_parser::get_dolv_program(std::span<const std::string_view>(&line, 1));
    });
    // The failure to create the file is the one that leaves the parser; the failure to delete it
    // afterwards is traced and does not replace it.
    EXPECT_EQ(r.exception, "NAME_ERROR");
    EXPECT_NE(r.output.find("Sequence d'instructions recues :\n   FC()\n"), std::string::npos)
        << r.output;
    // What failed is said first, the file that was never made named.
    const std::size_t said = r.output.find("GET_DOLV_PROGRAM : the received sequence cannot be written into the "
                                           "temporary file " + dir / "dolv_tmp_file.");
    ASSERT_NE(said, std::string::npos) << r.output;
    // The sentence before the path is 83 characters long, so a search from 90 starts inside the
    // path, and the next blank is the one after it, provided that the path holds none. The 18
    // characters are that blank, the reason in parentheses and the line end.
    EXPECT_EQ(r.output.substr(r.output.find(' ', said + 90), 18), " (Is a directory)\n") << r.output;
    EXPECT_NE(r.output.find("could not be deleted (Is a directory)"), std::string::npos) << r.output;
}

TEST(DolvParserMessages, TwoParsesInARowStartAfresh) {
    temp_dir dir;
    // Three files that would betray anything kept from one parse to the next: the first fails on
    // its second line with a login in it, the second is empty, and the third fails on its first
    // line.
    const std::string first = dir.write("first", "CN(1:a,1)\nSC(4:user,6:secret) x\n");
    const std::string second = dir.write("second", "");
    const std::string third = dir.write("third", "FC() x\n");
    // One child for the three parses, as the point is that they share the scanner and the saved
    // lines.
    const capture_output::result r = capture_output::run_in_child([&] {
        try {
            (void)dolv_parser::decode_prog(first);
        } catch (const dolv_parser::DOLV_SYNTAXIC_ERROR&) {
        }
        try {
            (void)dolv_parser::decode_prog(second);
        } catch (const dolv_parser::DOLV_SYNTAXIC_ERROR&) {
        }
        (void)dolv_parser::decode_prog(third);
    });
    // The first two errors are caught in the child, so this one is that of the third parse, which
    // is left to escape.
    EXPECT_EQ(r.exception, syntaxic);
    EXPECT_EQ(r.output,
              located(2, 1, "SC(4:user,****) x\n") + located(1, 1, "") + located(1, 6, "FC() x\n"));
    EXPECT_EQ(r.output.find("secret"), std::string::npos);
}

}  // namespace

}  // namespace dolv_parser_test
