/*
 * Checks what the trace facility writes, at which indentation, and whether it goes to standard
 * output or to a file named after the process. A case that traces hands its body to traced, which
 * resets the shared state in a child process, and the parent then compares the child's exit code
 * and output with the expected text. in_trace_file builds on traced: it changes directory, calls
 * init_trace and passes the child's pid back through a pipe, so the parent can find the file.
 * Conditions inside a child go through check, because a failed gtest expectation there would stay
 * in the child's memory.
 */
#include "system/utilitaires_traces.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/presentation.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace utilitaires_traces_test {

namespace {

using namespace output_files_test_support;
namespace ut = utilitaires_traces;
using ut::categorie_de_traces;
using C = categorie_de_traces;

// Every case runs in a fresh child: the facility's state and standard output
// are the process's own.
child_result traced(const std::function<void()>& body) {
    // Both resets run inside the child and before body, so a case starts with no category enabled
    // and at indentation 0, whatever the test process did earlier.
    return run_in_child([&] {
        ut::reset_for_tests();
        presentation::reset_for_tests();
        body();
    });
}

// The numeric positions are part of what callers rely on, so inserting or reordering a category
// fails here. The loop then takes each image through a round trip in lower case with blanks around
// it: "  u_default " must give back position 17.
TEST(Traces, CategoriesKeepTheirPositions) {
    EXPECT_EQ(ut::nb_categories_de_traces, 41);
    EXPECT_EQ(static_cast<int>(C::INTERNAL_ERROR), 0);
    EXPECT_EQ(static_cast<int>(C::U_SERVICES_FICHIERS), 2);
    EXPECT_EQ(static_cast<int>(C::U_DEFAULT), 17);
    EXPECT_EQ(static_cast<int>(C::U_CURRENT_DISPLAY), 25);
    EXPECT_EQ(static_cast<int>(C::U_KIT_CATALOG_MANAGEMENT), 40);
    EXPECT_EQ(ut::image(C::U_KIT_CATALOG_MANAGEMENT), "U_KIT_CATALOG_MANAGEMENT");
    EXPECT_EQ(ut::image(C::U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER),
              "U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER");
    for (int i = 0; i < ut::nb_categories_de_traces; ++i) {
        const auto c = static_cast<categorie_de_traces>(i);
        std::string lower(ut::image(c));
        // tolower is undefined for a negative argument other than EOF, and plain char may be
        // signed, hence the passage through unsigned char.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(ut::to_categorie_de_traces("  " + lower + " "), c) << i;
    }
    EXPECT_THROW((void)ut::to_categorie_de_traces("U_NOTHING"), predefined::CONSTRAINT_ERROR);
}

// ---- indentation, on standard output ------------------------------------------------

struct indent_case {
    const char* what;
    std::vector<const char*> texts;
    // The whole of standard output, so a missing or an extra blank fails the case as much as a
    // wrong line does.
    const char* expected;
};

// An entry line is written at the current indentation and then adds 2; an exit line takes 2 off
// first and is then written. In the nested case "--> A" stands at 0, "--> B" at 2, "x" at 4, "<--
// B" at 2, and "<-- A" and "y" at 0. A marker moves the indentation only when something follows
// it, and an entry directly followed by a named exit cancels out.
TEST(Traces, EntryAndExitLinesIndentTheLinesBetween) {
    const std::vector<indent_case> cases = {
        {"entry, body, exit",
         {"--> UPDATE_GROUP_FILE", "body", "<-- UPDATE_GROUP_FILE"},
         "--> UPDATE_GROUP_FILE\n  body\n<-- UPDATE_GROUP_FILE\n"},
        {"nested",
         {"--> A", "--> B", "x", "<-- B", "<-- A", "y"},
         "--> A\n  --> B\n    x\n  <-- B\n<-- A\ny\n"},
        {"bare markers change nothing", {"-->", "a", "<--", "b"}, "-->\na\n<--\nb\n"},
        {"entry and exit on one line",
         {"--> <-- INIT_FORMALISM_MANAGEMENT", "a"},
         "--> <-- INIT_FORMALISM_MANAGEMENT\na\n"},
        {"bare entry-exit marker is an entry", {"--> <--", "a"}, "--> <--\n  a\n"},
        {"exit at 0 stays at 0", {"<-- X", "a"}, "<-- X\na\n"},
        {"one character after the marker counts",
         {"-->x", "a", "<--x", "b"},
         "-->x\n  a\n<--x\nb\n"},
    };
    for (const indent_case& c : cases) {
        // One child per row: some rows end with the indentation above 0, such as the bare
        // entry-exit marker that leaves 2, and it must not carry over into the next row.
        const child_result r = traced([&] {
            ut::enable_trace(C::U_DEFAULT);
            for (const char* t : c.texts) ut::affiche_trace(C::U_DEFAULT, t);
            check(ut::indentation_for_tests() >= 0, "indentation below 0");
        });
        EXPECT_EQ(r.exit_code, 0) << c.what << r.error;
        EXPECT_EQ(r.out, c.expected) << c.what;
    }
}

// Received text is written at the indentation and never moves it, whatever
// it begins with; a disabled category writes none of it.
TEST(Traces, ReceivedTextIsNeverAnEntryOrExitMark) {
    // Through affiche_trace "-->x" would be an entry, as the table above shows. Here the
    // indentation stays at the 2 set by "--> A": had the two texts beginning with "<--" been acted
    // on, the later lines would stand further left. The INTERNAL_ERROR text comes out although
    // nothing enabled that category.
    const child_result r = traced([] {
        ut::enable_trace(C::U_DEFAULT);
        ut::affiche_trace(C::U_DEFAULT, "--> A");
        ut::affiche_trace_texte(C::U_DEFAULT, "-->x");
        ut::affiche_trace_texte(C::U_DEFAULT, "<--y");
        ut::affiche_trace_texte(C::U_DEFAULT, "<--z");
        ut::affiche_trace_texte(C::U_DOLV_PARSER, "hidden");
        ut::affiche_trace_texte(C::INTERNAL_ERROR, "--> <-- w");
        ut::affiche_trace(C::U_DEFAULT, "<-- A");
        ut::affiche_trace(C::U_DEFAULT, "after");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "--> A\n  -->x\n  <--y\n  <--z\n  --> <-- w\n<-- A\nafter\n");
}

TEST(Traces, IndentationStopsAt350) {
    const child_result r = traced([] {
        ut::enable_trace(C::U_INTERFACE_OS);
        // Each entry adds 2, so 175 of them reach the limit of 350 exactly, and the next entry
        // tests the step beyond it.
        for (int i = 0; i < 175; ++i) ut::affiche_trace(C::U_INTERFACE_OS, "--> N");
        check(ut::indentation_for_tests() == 350, "175 entries make 350");
        ut::affiche_trace(C::U_INTERFACE_OS, "--> DEEPER");
        check(ut::indentation_for_tests() == 350, "no deeper than 350");
        ut::affiche_trace(C::U_INTERFACE_OS, "last");
    });
    ASSERT_EQ(r.exit_code, 0) << r.error;
    // The leading line end pins the start of the line. Without it, a line indented by more than
    // 350 blanks would end in the same text and pass.
    const std::string expected_tail =
        "\n" + std::string(350, ' ') + "--> DEEPER\n" + std::string(350, ' ') + "last\n";
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap to a
    // huge position and substr would throw.
    ASSERT_GE(r.out.size(), expected_tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected_tail.size()), expected_tail);
}

// The hidden entry and exit are placed so that either one would show if it counted: "--> HIDDEN"
// would push "--> SHOWN" to 2, and "<-- HIDDEN" would bring "inside" back to 0.
TEST(Traces, DisabledCategoryWritesNothingAndDoesNotIndent) {
    const child_result r = traced([] {
        ut::enable_trace(C::U_DEFAULT);
        ut::affiche_trace(C::U_DOLV_PARSER, "--> HIDDEN");
        ut::affiche_trace(C::U_DOLV_PARSER, "hidden");
        ut::affiche_trace(C::U_DEFAULT, "--> SHOWN");
        ut::affiche_trace(C::U_DOLV_PARSER, "<-- HIDDEN");
        ut::affiche_trace(C::U_DEFAULT, "inside");
        ut::disable_trace(C::U_DEFAULT);
        ut::affiche_trace(C::U_DEFAULT, "off again");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "--> SHOWN\n  inside\n");
}

// Before init_trace the two writers differ for INTERNAL_ERROR: affiche_trace writes the line even
// though is_trace_set answers false, while affiche_trace_vs writes nothing. After it the category
// counts as set, and disable_trace has no effect on it.
TEST(Traces, InternalErrorIsWrittenBeforeInitAndStaysEnabled) {
    const child_result r = traced([] {
        check(!ut::is_trace_set(C::INTERNAL_ERROR), "off before init_trace");
        ut::affiche_trace(C::INTERNAL_ERROR, "OPEN : failed");
        ut::affiche_trace_vs(C::INTERNAL_ERROR, zt_strings::to_vstring("not before init"));
        ut::init_trace("");
        check(ut::is_trace_set(C::INTERNAL_ERROR), "on after init_trace");
        ut::disable_trace(C::INTERNAL_ERROR);
        check(ut::is_trace_set(C::INTERNAL_ERROR), "cannot be disabled");
        ut::affiche_trace_vs(C::INTERNAL_ERROR, zt_strings::to_vstring("after init"));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "OPEN : failed\nafter init\n");
}

// The indentation is written at every call, not only at the start of a line. At 2, the calls give
// "  a", "  b" and then two blanks with the line end, hence "  a  b  ". The two lines from
// affiche_trace_vide carry no blanks at all.
TEST(Traces, LineWithoutEndIsContinuedOnStandardOutput) {
    const child_result r = traced([] {
        ut::enable_trace(C::U_DOLV_PARSER);
        ut::affiche_trace(C::U_DOLV_PARSER, "--> SCAN");
        ut::affiche_trace_c(C::U_DOLV_PARSER, 'a', false);
        ut::affiche_trace_c(C::U_DOLV_PARSER, 'b', false);
        ut::affiche_trace(C::U_DOLV_PARSER, "", true);
        ut::affiche_trace_vide(C::U_DOLV_PARSER, 2);
        ut::affiche_trace_vide(C::U_DEFAULT, 2);  // disabled
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "--> SCAN\n  a  b  \n\n\n");
}

TEST(Traces, ListIsTracedFromItsCurrentElement) {
    using chv = glst_chaine_variables::internal_glst_chv;
    const child_result r = traced([] {
        chv::liste l = chv::empty_list;
        // ajouter_tete adds at the head, so the texts are given in reverse and the list reads from
        // first to fifth. Making the third element current leaves three to trace.
        for (const char* t : {"fifth", "fourth", "third", "second", "first"})
            l = chv::ajouter_tete(zt_strings::to_vstring(t), l);
        l = chv::nieme_element(l, 3);
        ut::affiche_trace_li(C::U_DEFAULT, l);  // disabled: nothing
        ut::enable_trace(C::U_DEFAULT);
        ut::affiche_trace_li(C::U_DEFAULT, l);
        // Tracing walks from the current element to the end, yet the caller must find its cursor
        // where it was. The list also remains the caller's to erase.
        check(chv::position_el_courant(l) == 3, "the caller's cursor stays");
        chv::erase_lst(l);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "third\nfourth\nfifth\n");
}

TEST(Traces, BadArgumentsAreRangeFailures) {
    const child_result r = traced([] {
        // Positions run from 0 to 40, so 41 is the first value outside the range.
        const auto outside = static_cast<categorie_de_traces>(41);
        check(raises<predefined::CONSTRAINT_ERROR>([&] { ut::enable_trace(outside); }),
              "category 41 enabled");
        check(raises<predefined::CONSTRAINT_ERROR>([&] { ut::init_trace(std::string(81, 'n')); }),
              "name of 81 characters taken");
        // Shows that the refused init_trace left the facility as it was: the line still comes out
        // on standard output and not in a file.
        ut::affiche_trace(C::INTERNAL_ERROR, "still on standard output");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "still on standard output\n");
}

// ---- the trace file ---------------------------------------------------------------

// Runs body in a child working in dir, after init_trace("Name"); answers the
// child's result and the name of its trace file.
struct file_run {
    child_result result;
    std::string file;
};

// The trace file's name contains the child's pid, which the parent needs in order to read the file
// afterwards. The directory change happens in the child alone, so the test process keeps its own
// working directory.
file_run in_trace_file(const temp_dir& dir, const std::function<void()>& body) {
    int child_pid_pipe[2];
    if (::pipe(child_pid_pipe) != 0) std::abort();
    file_run run;
    run.result = traced([&] {
        check(::chdir(dir.path.c_str()) == 0, "chdir");
        // Sent before init_trace and body, so the parent learns the name even when body fails. An
        // int fits easily in the pipe's buffer, so the write does not wait for the parent, which
        // reads only once the child's result is in.
        const int pid = ::getpid();
        (void)!::write(child_pid_pipe[1], &pid, sizeof pid);
        ut::init_trace("Name");
        body();
        // Applies to every case using this helper: a body that takes output slots itself must give
        // them back before it returns.
        check(presentation::slots_in_use_for_tests() == 0, "an output slot was kept");
    });
    // The parent closes its own write end before reading. With that end open, a child that stopped
    // before sending its pid would leave the read waiting for ever; as it is, the read meets the
    // end of the pipe and pid stays 0.
    int pid = 0;
    ::close(child_pid_pipe[1]);
    (void)!::read(child_pid_pipe[0], &pid, sizeof pid);
    ::close(child_pid_pipe[0]);
    run.file = dir / ("Name." + std::to_string(pid));
    return run;
}

// What body writes on standard error, kept in the file err (outside the
// working directory, which a case may remove).
std::string standard_error_of(const std::string& err, const std::function<void()>& body) {
    // A duplicate keeps the real standard error reachable while descriptor 2 points to the file.
    const int saved = ::dup(2);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(saved >= 0 && fd >= 0, "standard error file");
    ::dup2(fd, 2);
    ::close(fd);
    // Descriptor 2 must be put back on both ways out. If body threw without this, whatever the
    // process wrote later on standard error would land in the file.
    try {
        body();
    } catch (...) {
        ::dup2(saved, 2);
        ::close(saved);
        throw;
    }
    ::dup2(saved, 2);
    ::close(saved);
    return read_file(err);
}

// The one line a process writes when a trace line of its file is dropped.
std::string dropped_warning() {
    // The pid is that of the process calling this function, so it must be called in the process
    // whose line was dropped; a forked child gets a different text from its parent.
    return "WARNING: trace file Name." + std::to_string(::getpid()) +
           " cannot be written: its lines are dropped\n";
}

// In the file, the false argument does not leave a line open as it does on standard output: "open
// line" gets its line end, and the exit mark that follows starts on a line of its own.
TEST(TraceFile, LinesAreAppendedToNameDotPid) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [] {
        ut::enable_trace(C::U_DEFAULT);
        ut::affiche_trace(C::U_DEFAULT, "--> OP");
        ut::affiche_trace(C::U_DEFAULT, "open line", false);
        ut::affiche_trace(C::U_DEFAULT, "", false);  // at 2: a line of two blanks
        ut::affiche_trace(C::U_DEFAULT, "<-- OP");
        ut::affiche_trace(C::U_DEFAULT, "", false);  // at 0: adds nothing
        ut::affiche_trace(C::INTERNAL_ERROR, "OP : failed");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(run.result.out, "") << "nothing goes to standard output";
    EXPECT_EQ(read_file(run.file), "--> OP\n  open line\n  \n<-- OP\nOP : failed\n");
}

// What a trace line holds of the wire (a received message, a line in
// error) is shown escaped: no control byte but the tab reaches the file, a
// line end inside a text included, so that every call is one line; the
// other bytes (UTF-8 among them) are written as they are.
TEST(TraceFile, ControlBytesOfATextAreWrittenEscaped) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [] {
        ut::enable_trace(C::U_DEFAULT);
        static const char received[] = "SC(3:a\0b,\x1b[31mred\x1b[0m)\r";
        // The length is given explicitly because the text holds a NUL byte: taken as a C string it
        // would end after "SC(3:a". The 1 taken off is the literal's own terminator.
        ut::affiche_trace(C::U_DEFAULT, std::string_view(received, sizeof received - 1));
        ut::affiche_trace_texte(C::U_DEFAULT, "two\nlines\tand a tab, \x7f, \x01");
        // Two things must pass through unchanged here: the bytes above 0x7F, and a backslash
        // already in the text, which is not escaped in its turn.
        ut::affiche_trace(C::U_DEFAULT, "\xc3\xa9t\xc3\xa9 \\x41", false);
        // The control byte does not hide the entry mark: the line is written escaped and the next
        // one is still indented by 2.
        ut::affiche_trace(C::U_DEFAULT, "--> OP\x1b");
        ut::affiche_trace(C::U_DEFAULT, "inside");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(read_file(run.file),
              "SC(3:a\\x00b,\\x1B[31mred\\x1B[0m)\\x0D\n"
              "two\\x0Alines\tand a tab, \\x7F, \\x01\n"
              "\xc3\xa9t\xc3\xa9 \\x41\n"
              "--> OP\\x1B\n"
              "  inside\n");
}

TEST(TraceFile, AnOldFileIsAppendedToAndADeletedOneIsCreatedAgain) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [] {
        const std::string mine = "Name." + std::to_string(::getpid());
        write_file(mine, "left by an earlier process\n");
        ut::affiche_trace(C::INTERNAL_ERROR, "first");
        check(read_file(mine) == "left by an earlier process\nfirst\n", "appended");
        // Removing the file between two lines shows that it is found by name each time. Had the
        // process gone on writing to a file it held open, "second" would have gone to the removed
        // one and been lost to the final read.
        check(::unlink(mine.c_str()) == 0, "unlink");
        ut::affiche_trace(C::INTERNAL_ERROR, "second");
        ut::affiche_trace(C::INTERNAL_ERROR, "third");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(read_file(run.file), "second\nthird\n");
}

TEST(TraceFile, AForkedChildWritesToAFileOfItsOwnId) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [] {
        ut::affiche_trace(C::INTERNAL_ERROR, "parent");
        // The child inherits the state set by init_trace in its parent, so its line reaches a file
        // of its own only if the pid is looked up at the time of writing. It leaves by _exit so as
        // not to run the rest of this body and of the helpers around it.
        const pid_t child = ::fork();
        if (child == 0) {
            ut::affiche_trace(C::INTERNAL_ERROR, "child");
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        check(read_file("Name." + std::to_string(child)) == "child\n", "child's own file");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(read_file(run.file), "parent\n");
}

// A write that fails on an existing trace file (here the file-size limit
// stands for a full disk) drops the line and leaves the file as it was: the
// trace is never emptied to make room, and the caller goes on.
TEST(TraceFile, AFailedWriteDropsTheLineAndKeepsTheExistingTrace) {
    temp_dir dir;
    const std::string old(4000, 'o');
    const file_run run = in_trace_file(dir, [&] {
        const std::string mine = "Name." + std::to_string(::getpid());
        write_file(mine, old);
        // By default SIGXFSZ ends the process that exceeds the limit. With the signal ignored, the
        // write fails with an error instead, which is the situation wanted here.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit equals the present size of the file, 4000 bytes, so a single byte more is
        // refused. It also binds the file that receives standard error, where the short warning
        // fits well within it.
        const rlimit limit{old.size(), old.size()};
        check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
        const std::string err = standard_error_of(dir / "err", [] {
            ut::affiche_trace(C::INTERNAL_ERROR, "does not fit");
            ut::affiche_trace(C::INTERNAL_ERROR, "nor this");
        });
        // The comparison is for equality, so two dropped lines must produce one warning and
        // nothing else.
        check(err == dropped_warning(), "said once on standard error: " + err);
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(read_file(run.file), old);
}

TEST(TraceFile, AFileThatCannotBeOpenedDropsTheLineAndKeepsNoSlot) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [&] {
        const std::string mine = "Name." + std::to_string(::getpid());
        // A directory under the trace file's name makes every open for writing fail. Once it is
        // removed, the next line must create the file, so an earlier failure does not switch
        // tracing off.
        check(::mkdir(mine.c_str(), 0755) == 0, "mkdir");
        const std::string err = standard_error_of(dir / "err", [] {
            ut::affiche_trace(C::INTERNAL_ERROR, "nowhere to go");
        });
        check(err == dropped_warning(), "said on standard error: " + err);
        check(presentation::slots_in_use_for_tests() == 0, "slot released");
        check(::rmdir(mine.c_str()) == 0, "rmdir");
        ut::affiche_trace(C::INTERNAL_ERROR, "then it works");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(read_file(run.file), "then it works\n");
}

TEST(TraceFile, NoFreeSlotDropsTheLine) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [&] {
        // Takes every output slot, which leaves none for the trace file.
        for (int i = 1; i <= presentation::nb_max_fichiers; ++i)
            (void)presentation::open(file_links::create_file_link("x"), true);
        const std::string err = standard_error_of(
            dir / "err", [] { ut::affiche_trace(C::INTERNAL_ERROR, "no slot"); });
        check(err == dropped_warning(), "said on standard error: " + err);
        // Gives back the slots this case took; in_trace_file checks after body that none is in
        // use.
        presentation::reset_for_tests();
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_FALSE(exists(run.file));
}

// With its working directory removed, a process cannot write its trace
// file: each failing operation still ends in its own failure, not in the
// output files' one, and the process says once that lines are dropped; a
// forked child says it again, for its own file.
TEST(TraceFile, AnOperationThatFailsWhileTheFileCannotBeWrittenEndsInItsOwnFailure) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [&] {
        const std::string gone = dir / "gone";
        check(::mkdir(gone.c_str(), 0755) == 0 && ::chdir(gone.c_str()) == 0 &&
                  ::rmdir(gone.c_str()) == 0,
              "working directory removed");
        const std::string err = standard_error_of(dir / "err", [] {
            check(raises<interface_os::PANIQUE_OS>([] {
                      interface_os::mkdir(file_links::create_file_link("/"),
                                          interface_os::mode_tout_permis);
                  }),
                  "mkdir of / raises PANIQUE_OS");
            std::string S(4, ' ');
            // Opening and closing at once yields a descriptor number that is known not to be open
            // when read_socket gets it.
            const int not_open = ::open("/dev/null", O_RDONLY);
            ::close(not_open);
            check(raises<interface_os::OS_SOCKET_ERROR>(
                      [&] { interface_os::read_socket(not_open, 4, S); }),
                  "read_socket on a bad descriptor raises OS_SOCKET_ERROR");
        });
        const std::string warning = dropped_warning();
        check(err.find(warning) != std::string::npos, "said on standard error: " + err);
        // The first and the last occurrence being the same means there is exactly one. The text is
        // searched for rather than compared whole, so other messages of the failing operations may
        // stand around it.
        check(err.find(warning) == err.rfind(warning), "said once: " + err);
        // The child is forked after the warning was given and inherits that state, yet it must
        // warn again, since its trace file has another name. Its verdict comes back as its exit
        // status.
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string child_err = standard_error_of(dir / "child_err", [] {
                ut::affiche_trace(C::INTERNAL_ERROR, "dropped too");
            });
            ::_exit(child_err == dropped_warning() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child says it for its own file");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_FALSE(exists(run.file));
}

// A name planted in the working directory where the trace file goes is
// never written through: a symbolic link is not followed (the line would go
// to any file the process may write), a named pipe is not waited on nor
// written to.  The line is dropped; once the name is free again, the next
// line makes the file.
TEST(TraceFile, APlantedLinkOrPipeIsNeverWrittenThrough) {
    // plant answers the descriptor of a reader it keeps open, or -1.
    struct planted_case {
        const char* what;
        // Runs in the child just before the trace line is written; the descriptor it answers is
        // handed to untouched, which checks afterwards that nothing went through the planted name.
        std::function<int(const temp_dir&, const std::string&)> plant;
        std::function<bool(const temp_dir&, int)> untouched;
    };
    const std::vector<planted_case> cases = {
        {"link to a file",
         [](const temp_dir& d, const std::string& name) {
             write_file(d / "victim", "precious\n");
             check(::symlink((d / "victim").c_str(), name.c_str()) == 0, "symlink");
             return -1;
         },
         [](const temp_dir& d, int) { return read_file(d / "victim") == "precious\n"; }},
        {"dangling link",
         [](const temp_dir& d, const std::string& name) {
             // The target does not exist: an open that followed the link and was allowed to create
             // would make it, and that is what the check below looks for.
             check(::symlink((d / "nothing").c_str(), name.c_str()) == 0, "symlink");
             return -1;
         },
         [](const temp_dir& d, int) { return !exists(d / "nothing"); }},
        {"pipe without a reader",
         [](const temp_dir&, const std::string& name) {
             // Opening a pipe for writing normally waits until a reader comes, and here none does.
             // This row therefore rests on the time bound and the warning, not on its own check.
             check(::mkfifo(name.c_str(), 0600) == 0, "mkfifo");
             return -1;
         },
         [](const temp_dir&, int) { return true; }},
        {"pipe with a reader",
         [](const temp_dir&, const std::string& name) {
             check(::mkfifo(name.c_str(), 0600) == 0, "mkfifo");
             // O_NONBLOCK lets the reader's open succeed without a writer. It also keeps the later
             // read from waiting if a writer should still hold the pipe.
             const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
             check(reader >= 0, "reader");
             return reader;
         },
         [](const temp_dir&, int reader) {
             char c;
             // 0 means there is no writer and -1 that nothing is there to read; a positive count
             // would mean that trace text had entered the pipe.
             return ::read(reader, &c, 1) <= 0;
         }},
    };
    for (const planted_case& c : cases) {
        temp_dir dir;
        const file_run run = in_trace_file(dir, [&] {
            const std::string mine = "Name." + std::to_string(::getpid());
            const int reader = c.plant(dir, mine);
            const auto start = std::chrono::steady_clock::now();
            const std::string err = standard_error_of(
                dir / "err", [] { ut::affiche_trace(C::INTERNAL_ERROR, "planted"); });
            check(std::chrono::steady_clock::now() - start < std::chrono::seconds(2), "no wait");
            check(err == dropped_warning(), "said on standard error: " + err);
            check(c.untouched(dir, reader), "written through");
            // unlink removes the planted name itself, not the file a link points to, so the next
            // line finds the name free and creates a regular file.
            check(::unlink(mine.c_str()) == 0, "unlink");
            ut::affiche_trace(C::INTERNAL_ERROR, "then it works");
        });
        EXPECT_EQ(run.result.exit_code, 0) << c.what << ": " << run.result.error;
        // (A child that failed may have left the pipe, which must not be
        // opened here.)
        if (run.result.exit_code == 0) {
            EXPECT_EQ(read_file(run.file), "then it works\n") << c.what;
        }
    }
}

// After termine_traces the two calls part ways: affiche_trace still appends "b" to the file, while
// the three empty lines are written neither there nor on standard output.
TEST(TraceFile, EmptyLinesGoToTheFileOnlyWhileOperational) {
    temp_dir dir;
    const file_run run = in_trace_file(dir, [] {
        ut::enable_trace(C::U_DEFAULT);
        ut::affiche_trace(C::U_DEFAULT, "a");
        ut::affiche_trace_vide(C::U_DEFAULT, 2);
        ut::termine_traces();
        ut::affiche_trace_vide(C::U_DEFAULT, 3);
        ut::affiche_trace(C::U_DEFAULT, "b");
    });
    EXPECT_EQ(run.result.exit_code, 0) << run.result.error;
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(read_file(run.file), "a\n\n\nb\n");
}

}  // namespace

}  // namespace utilitaires_traces_test
