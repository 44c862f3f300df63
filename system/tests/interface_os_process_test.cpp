// Processes, shell commands, files and directories, and mail of the
// operating-system interface, run against the real programs (sh, cp, mv,
// rm, du, wc) and a recording program of the tests in place of the mail
// program.  Every wait on a child is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os_process_test {

namespace {

using interface_os::os_cmd;
using os_test_support::capture;
using os_test_support::read_file;
using os_test_support::scratch_dir;
using file_links::create_file_link;
using utilitaires_traces::categorie_de_traces;
using clock_type = std::chrono::steady_clock;

constexpr const char* recorder = ZT_RECORDER_PATH;

// A text that a shell would split, expand and cut short if it saw it
// unquoted.
const std::string awkward = "a b \"c' $HOME; echo x";

bool write_file(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Waits at most timeout for the file to appear.
bool wait_for_file(const std::string& path,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto limit = clock_type::now() + timeout;
    while (!exists(path)) {
        if (clock_type::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The words of a text where each word ends in a NUL byte.
std::vector<std::string> nul_ended_words(const std::string& raw) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(raw.substr(start, end - start));
    return words;
}

// The arguments the recorder was given, argv[1] first.
std::vector<std::string> recorded_arguments(const scratch_dir& dir) {
    std::vector<std::string> words;
    const std::string raw = read_file(dir.file("args"));
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(raw.substr(start, end - start));
    return words;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Every test starts from the state of a fresh process, with its own
// directory, the recorder writing there, and no pause after commands or
// mails unless the test measures them.
class InterfaceOsProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        utilitaires_traces::reset_for_tests();
        interface_os::reset_processes_for_tests();
        interface_os::set_pauses_for_tests(0, 0);
        ::setenv("ZT_RECORDER_DIR", dir.path().c_str(), 1);
        ::unsetenv("ZT_RECORDER_READ_STDIN");
        ::unsetenv("ZT_RECORDER_STATUS");
    }
    void TearDown() override {
        utilitaires_traces::reset_for_tests();
        interface_os::reset_processes_for_tests();
    }
    static void trace_commands() {
        utilitaires_traces::enable_trace(categorie_de_traces::U_INTERFACE_OS);
    }
    scratch_dir dir;
};

// Runs body in a child process with the directory dir as its working
// directory (the process's own is left alone) and answers whether it ended
// with status 0 within the timeout.
template <typename Body>
bool in_child_within(const std::string& directory, std::chrono::milliseconds timeout, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            if (::chdir(directory.c_str()) == 0) code = body() ? 0 : 1;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    return os_test_support::exited_with(os_test_support::wait_child(pid, timeout), 0);
}

// ---- the command table ------------------------------------------------------

TEST_F(InterfaceOsProcess, CommandTableHasEveryEntryForEachSystemName) {
    struct row {
        os_cmd command;
        const char* image;
        const char* on_linux;
        const char* on_macosx;
        const char* elsewhere;
    };
    const row table[] = {
        {os_cmd::CMD_PWD, "CMD_PWD", "/bin/pwd ", "/bin/pwd ", "/usr/bin/pwd "},
        {os_cmd::CMD_MV, "CMD_MV", "/bin/mv ", "/bin/mv ", "/usr/bin/mv "},
        {os_cmd::CMD_CP, "CMD_CP", "/bin/cp ", "/bin/cp ", "/usr/bin/cp "},
        {os_cmd::CMD_RM, "CMD_RM", "/bin/rm ", "/bin/rm ", "/usr/bin/rm "},
        {os_cmd::CMD_GTAR, "CMD_GTAR", "/bin/tar ", "/sw/bin/tar ", "/bin/tar "},
        {os_cmd::CMD_WC, "CMD_WC", "/usr/bin/wc ", "/usr/bin/wc ", "/usr/bin/wc "},
        {os_cmd::CMD_COMPRESS, "CMD_COMPRESS", "/usr/bin/gzip", "/sw/bin/gzip",
         "/usr/bin/compress"},
        {os_cmd::CMD_UNCOMPRESS, "CMD_UNCOMPRESS", "/usr/bin/gunzip", "/sw/bin/gunzip",
         "/usr/bin/uncompress"},
        {os_cmd::CMD_DU, "CMD_DU", "/usr/bin/du", "/usr/bin/du", "/usr/bin/du"},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.image);
        EXPECT_EQ(interface_os::image(r.command), r.image);
        EXPECT_EQ(interface_os::to_os_cmd(r.image), r.command);
        EXPECT_EQ(interface_os::get_os_command(r.command, "Linux"), r.on_linux);
        EXPECT_EQ(interface_os::get_os_command(r.command, "MacOSX"), r.on_macosx);
        // The name's case counts: "linux" is some other system.
        EXPECT_EQ(interface_os::get_os_command(r.command, "linux"), r.elsewhere);
        EXPECT_EQ(interface_os::get_os_command(r.command, ""), r.elsewhere);
        EXPECT_EQ(interface_os::get_os_command(r.command), r.on_linux);
    }
    EXPECT_EQ(interface_os::to_os_cmd("  cmd_Du "), os_cmd::CMD_DU);
    for (const char* bad : {"", "CMD", "CMD_DUX", "CMD DU"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)interface_os::to_os_cmd(bad), predefined::CONSTRAINT_ERROR);
    }
    EXPECT_EQ(interface_os::get_os_name(), "Linux");
    EXPECT_EQ(interface_os::get_compressed_extension(), ".gz");
    zt_encapsulation::ZT_encapsulation_set_system_name_for_tests("MacOSX");
    EXPECT_EQ(interface_os::get_os_name(), "MacOSX");
    EXPECT_EQ(interface_os::get_os_command(os_cmd::CMD_GTAR), "/sw/bin/tar ");
    EXPECT_EQ(interface_os::get_compressed_extension(), ".Z");
    zt_encapsulation::ZT_encapsulation_set_system_name_for_tests(nullptr);
}

// ---- shell commands -----------------------------------------------------------

TEST_F(InterfaceOsProcess, ShellQuoteMakesOneWordOfAnyText) {
    const std::pair<std::string, std::string> table[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "'it'\\''s'"},
        {"'", "''\\'''"},
        {"$HOME; rm -rf x", "'$HOME; rm -rf x'"},
    };
    for (const auto& [text, word] : table) EXPECT_EQ(interface_os::shell_quote(text), word) << text;
}

// The two forms that pay the shell call's 1 s pause, grouped in one test.
TEST_F(InterfaceOsProcess, ExecuterProgrammeBuildsTheLineRunsItAndPauses) {
    const std::string victim = dir.file("x");
    ASSERT_TRUE(write_file(victim, "x"));
    trace_commands();
    {
        capture out;
        const auto start = clock_type::now();
        interface_os::executer_programme(create_file_link("/bin/rm "), victim, false);
        const double elapsed = seconds_since(start);
        out.stop();
        EXPECT_GE(elapsed, 0.95);
        EXPECT_LT(elapsed, 10.0);
        // Two blanks after the program (the entry's own and the separator),
        // then the argument, three separators of empty arguments and the
        // blank of the foreground.
        EXPECT_EQ(out.out(), "--> EXECUTER_PROGRAMME (/bin/rm , " + victim +
                                 ", , , , FALSE)\n"
                                 "  chaine construite=\"/bin/rm  " +
                                 victim +
                                 "    \"\n"
                                 "<-- EXECUTER_PROGRAMME\n");
    }
    EXPECT_FALSE(exists(victim));
    // The pause once measured, the rest need not pay it.
    interface_os::set_shell_pause_for_tests(0);

    // Without arguments the four separators and the foreground's blank stay.
    {
        capture out;
        interface_os::executer_programme(create_file_link("/bin/true"), false);
        out.stop();
        EXPECT_TRUE(has_line(lines_of(out.out()), "  chaine construite=\"/bin/true     \""));
    }

    // A quoted outside text reaches the program as one unchanged argument,
    // here started in the background.
    {
        capture out;
        interface_os::executer_programme(create_file_link(recorder),
                                         interface_os::shell_quote(awkward), true);
        out.stop();
        EXPECT_TRUE(has_line(lines_of(out.out()), "  chaine construite=\"" + std::string(recorder) +
                                                      " " + interface_os::shell_quote(awkward) +
                                                      "   &\""));
    }
    ASSERT_TRUE(wait_for_file(dir.file("args")));
    EXPECT_EQ(recorded_arguments(dir), std::vector<std::string>{awkward});
}

// The forms with two, three and four arguments put each argument in its own
// place: in the entry trace, in the line and in what the program receives.
// The three run at once in children of their own, without the pause.
TEST_F(InterfaceOsProcess, ExecuterProgrammeKeepsEveryArgumentInItsPlace) {
    const std::string w1 = interface_os::shell_quote("first word");
    const std::string w2 = interface_os::shell_quote("it's $2");
    const std::string w3 = interface_os::shell_quote("third;");
    const std::string w4 = interface_os::shell_quote("\"4\"");
    const std::string rec(recorder);
    struct row {
        int count;
        std::string entry;
        std::string line;
        std::vector<std::string> received;
    };
    const row table[] = {
        {2, "--> EXECUTER_PROGRAMME (" + rec + ", " + w1 + ", " + w2 + ", , , FALSE)",
         "  chaine construite=\"" + rec + " " + w1 + " " + w2 + "   \"",
         {"first word", "it's $2"}},
        {3, "--> EXECUTER_PROGRAMME (" + rec + ", " + w1 + ", " + w2 + ", " + w3 + ", , FALSE)",
         "  chaine construite=\"" + rec + " " + w1 + " " + w2 + " " + w3 + "  \"",
         {"first word", "it's $2", "third;"}},
        {4,
         "--> EXECUTER_PROGRAMME (" + rec + ", " + w1 + ", " + w2 + ", " + w3 + ", " + w4 +
             ", FALSE)",
         "  chaine construite=\"" + rec + " " + w1 + " " + w2 + " " + w3 + " " + w4 + " \"",
         {"first word", "it's $2", "third;", "\"4\""}},
    };
    std::vector<pid_t> children;
    for (const row& r : table) {
        const std::string own = dir.file(std::to_string(r.count));
        ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
        children.push_back(os_test_support::spawn([&, own] {
            ::setenv("ZT_RECORDER_DIR", own.c_str(), 1);
            interface_os::set_shell_pause_for_tests(0);
            trace_commands();
            capture out;
            const auto program = create_file_link(recorder);
            if (r.count == 2) interface_os::executer_programme(program, w1, w2, false);
            if (r.count == 3) interface_os::executer_programme(program, w1, w2, w3, false);
            if (r.count == 4) interface_os::executer_programme(program, w1, w2, w3, w4, false);
            out.stop();
            return out.out() == r.entry + "\n" + r.line + "\n<-- EXECUTER_PROGRAMME\n";
        }));
    }
    for (std::size_t k = 0; k < children.size(); ++k) {
        const row& r = table[k];
        SCOPED_TRACE(r.count);
        EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(children[k]), 0))
            << r.entry << "\n" << r.line;
        EXPECT_EQ(nul_ended_words(read_file(dir.file(std::to_string(r.count)) + "/args")),
                  r.received);
    }
}

// ---- processes ------------------------------------------------------------------

TEST_F(InterfaceOsProcess, IdsAreDecimalTextsWithoutBlank) {
    EXPECT_EQ(interface_os::get_pid(), ::getpid());
    EXPECT_EQ(interface_os::sget_pid(), std::to_string(::getpid()));
    EXPECT_EQ(interface_os::get_id_user(), static_cast<std::int32_t>(::geteuid()));
    EXPECT_EQ(interface_os::get_name_user(), std::to_string(::geteuid()));
    // In a child, its own id.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::int32_t child = interface_os::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string mine = interface_os::sget_pid();
        (void)::write(ends[1], mine.data(), mine.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    char buffer[32] = {};
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer - 1);
    ::close(ends[0]);
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(child), 0));
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), std::to_string(child));
}

TEST_F(InterfaceOsProcess, KillZombiesReapsTheFinishedChildrenOnly) {
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    std::vector<pid_t> finished;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t pid = interface_os::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(0);
        finished.push_back(pid);
    }
    const std::int32_t running = interface_os::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::close(hold[1]);
        char c;
        (void)::read(hold[0], &c, 1);  // until the test lets it go
        ::_exit(0);
    }
    ::close(hold[0]);
    // Wait (without reaping) until the three have finished.
    for (const pid_t pid : finished) {
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    const auto start = clock_type::now();
    interface_os::kill_zombies();
    EXPECT_LT(seconds_since(start), 0.5);
    for (const pid_t pid : finished) {
        errno = 0;
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << pid;
        EXPECT_EQ(errno, ECHILD);
    }
    EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), 0);
    ::close(hold[1]);
    EXPECT_TRUE(os_test_support::exited_with(os_test_support::wait_child(running), 0));
    // No child at all: returns at once.
    interface_os::kill_zombies();
}

TEST_F(InterfaceOsProcess, ArgumentsOfTheCommandLineAndTheirReplacement) {
    ASSERT_GE(interface_os::arg_count(), 1);
    const std::string name = interface_os::arg_value(0);
    EXPECT_NE(name.find("zt_system_tests"), std::string::npos) << name;
    EXPECT_EQ(interface_os::arg_value(interface_os::arg_count()), "");
    EXPECT_EQ(interface_os::arg_value(-1), "");

    interface_os::set_arguments({"tarnhold", "-mono", "X"});
    EXPECT_EQ(interface_os::arg_count(), 3);
    EXPECT_EQ(interface_os::arg_value(0), "tarnhold");
    EXPECT_EQ(interface_os::arg_value(2), "X");
    EXPECT_EQ(interface_os::arg_value(3), "");
    {
        trace_commands();
        capture out;
        (void)interface_os::arg_value(2);
        (void)interface_os::arg_value(-1);
        out.stop();
        EXPECT_EQ(out.out(), "--> <-- ARG_VALUE ( 2)\n--> <-- ARG_VALUE (-1)\n");
    }
    interface_os::reset_processes_for_tests();
    EXPECT_EQ(interface_os::arg_value(0), name);
}

// Every word the program was started with, in order, as the system recorded
// them: the count includes the program's name, and no word is dropped,
// added or split (the test runner starts this program with options).
// The words are those the program was started with, however it was
// started: by CTest with a filter, by hand with no word at all, or again by
// this test with words of every kind (the run it starts checks its own
// words and their count, and starts no further run).
TEST_F(InterfaceOsProcess, ArgumentsAreTheWordsTheProgramWasStartedWith) {
    static constexpr char again[] = "ZT_ARGUMENTS_AGAIN";
    const std::vector<std::string> started = nul_ended_words(read_file("/proc/self/cmdline"));
    ASSERT_FALSE(started.empty());
    ASSERT_EQ(interface_os::arg_count(), static_cast<std::int32_t>(started.size()));
    for (std::size_t n = 0; n < started.size(); ++n)
        EXPECT_EQ(interface_os::arg_value(static_cast<std::int32_t>(n)), started[n]) << n;
    EXPECT_EQ(interface_os::arg_value(static_cast<std::int32_t>(started.size())), "");
    EXPECT_EQ(interface_os::arg_value(-1), "");
    // A forked child sees the same words.
    EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(5), [&] {
        return interface_os::arg_count() == static_cast<std::int32_t>(started.size()) &&
               interface_os::arg_value(static_cast<std::int32_t>(started.size()) - 1) ==
                   started.back();
    }));
    if (const char* expected = std::getenv(again); expected != nullptr) {
        EXPECT_EQ(interface_os::arg_count(), std::atoi(expected));
        return;
    }
    const int status =
        os_test_support::run_fresh("InterfaceOsProcess.ArgumentsAreTheWordsTheProgramWasStartedWith",
                                   again, "5", {"", "two words", "-x"});
    EXPECT_TRUE(os_test_support::exited_with(status, 0)) << "status " << status;
}

TEST_F(InterfaceOsProcess, CurrentDirectoryOfAnyLengthAndItsFailure) {
    // A directory deeper than any fixed buffer of 1024 characters.
    std::string deep = dir.path();
    const std::string step(200, 'd');
    for (int i = 0; i < 7; ++i) {
        deep += "/" + step;
        ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 1024u);
    EXPECT_TRUE(in_child_within(deep, std::chrono::seconds(10), [&] {
        return interface_os::get_current_directory_path() == deep;
    }));

    // A working directory that has been removed cannot be named.
    const std::string gone = dir.file("gone");
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    EXPECT_TRUE(in_child_within(gone, std::chrono::seconds(10), [&] {
        if (::rmdir(gone.c_str()) != 0) return false;
        capture out;
        try {
            (void)interface_os::get_current_directory_path();
        } catch (const interface_os::PANIQUE_OS&) {
            out.stop();
            return out.out() == "GET_CURRENT_DIRECTORY_PATH : Probleme durant l'execution de pwd\n";
        }
        return false;
    }));
}

// ---- files and directories --------------------------------------------------------

TEST_F(InterfaceOsProcess, ExisteIsFalseOnlyWhenNothingHasTheName) {
    const std::string file = dir.file("file");
    const std::string fifo = dir.file("fifo");
    ASSERT_TRUE(write_file(file, "content"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("loop").c_str(), dir.file("loop").c_str()), 0);
    const std::pair<std::string, bool> table[] = {
        {file, true},
        {dir.path(), true},
        {dir.path() + "/", true},
        {fifo, true},              // answered without waiting for a writer
        {file + "/inside", true},  // exists, but refuses the access
        {dir.file("loop"), true},  // exists, but cannot be resolved
        {dir.file("missing"), false},
        {dir.file("missing/inside"), false},
        {dir.file("dangling"), false},
        {"", false},
    };
    for (const auto& [path, expected] : table) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(
            in_child_within(dir.path(), std::chrono::seconds(5), [&, p = path, e = expected] {
                return interface_os::existe(create_file_link(p)) == e;
            }));
    }
}

TEST_F(InterfaceOsProcess, DeleteFileRemovesRefusesAndReports) {
    trace_commands();
    // A missing file: NAME_ERROR after the entry line alone.
    {
        const std::string missing = dir.file("missing");
        capture out;
        EXPECT_THROW(interface_os::delete_file(create_file_link(missing)), predefined::NAME_ERROR);
        out.stop();
        EXPECT_EQ(out.out(), "--> DELETE_FILE (" + missing + ")\n");
    }
    utilitaires_traces::reset_for_tests();
    // A directory may not be opened for writing: USE_ERROR, untouched.
    const std::string sub = dir.file("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    EXPECT_THROW(interface_os::delete_file(create_file_link(sub)), predefined::USE_ERROR);
    EXPECT_TRUE(exists(sub));
    // A file is removed, and the probe does not empty it on the way: a
    // second name of the same file keeps the content.
    const std::string file = dir.file("file");
    const std::string other_name = dir.file("other_name");
    ASSERT_TRUE(write_file(file, "kept content"));
    ASSERT_EQ(::link(file.c_str(), other_name.c_str()), 0);
    {
        trace_commands();
        capture out;
        interface_os::delete_file(create_file_link(file));
        out.stop();
        EXPECT_EQ(out.out(), "--> DELETE_FILE (" + file + ")\n<-- DELETE_FILE\n");
    }
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(read_file(other_name), "kept content");
}

// A symbolic link is the file deleted, whether it dangles or not; what it
// points to stays as it was.
TEST_F(InterfaceOsProcess, DeleteFileOfASymbolicLinkDeletesTheLink) {
    const std::string target = dir.file("target");
    ASSERT_TRUE(write_file(target, "kept"));
    const std::string dangling = dir.file("dangling");
    const std::string to_file = dir.file("to_file");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), to_file.c_str()), 0);
    for (const std::string& link : {dangling, to_file}) {
        SCOPED_TRACE(link);
        EXPECT_NO_THROW(interface_os::delete_file(create_file_link(link)));
        EXPECT_FALSE(exists(link));
    }
    EXPECT_EQ(read_file(target), "kept");
}

TEST_F(InterfaceOsProcess, DeleteFileOfANamedPipeWithoutReaderReturnsPromptly) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = clock_type::now();
    EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(5), [&] {
        interface_os::delete_file(create_file_link(fifo));
        return true;
    }));
    EXPECT_LT(seconds_since(start), 2.0);
    EXPECT_FALSE(exists(fifo));
}

TEST_F(InterfaceOsProcess, MkdirCreatesOneDirectoryAndRefusesTheRest) {
    const std::string made = dir.file("made");
    {
        trace_commands();
        capture out;
        interface_os::mkdir(create_file_link(made), 0700);
        out.stop();
        EXPECT_EQ(out.out(), "--> MKDIR (" + made + ")\n<-- MKDIR\n");
    }
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    utilitaires_traces::reset_for_tests();
    for (const std::string& refused : {made, dir.file("no/parent"), dir.file("")}) {
        SCOPED_TRACE(refused);
        capture out;
        EXPECT_THROW(interface_os::mkdir(create_file_link(refused), interface_os::mode_tout_permis),
                     interface_os::PANIQUE_OS);
        out.stop();
        EXPECT_EQ(out.out(), "MKDIR : mkdir returns-1\n");
        EXPECT_NE(out.err().find("ZT_encapsulation_mkdir"), std::string::npos);
    }
}

TEST_F(InterfaceOsProcess, CopyAndMoveBinFileHandleAnyNameAndReportComplaints) {
    const std::string source = dir.file("source " + awkward);
    const std::string copy = dir.file("copy " + awkward);
    const std::string moved = dir.file("moved " + awkward);
    ASSERT_TRUE(write_file(source, "binary\n\x01\x02 data"));
    {
        capture out;
        interface_os::copy_bin_file(create_file_link(source), create_file_link(copy));
        interface_os::move_bin_file(create_file_link(copy), create_file_link(moved));
        out.stop();
        EXPECT_EQ(out.out(), "");
    }
    EXPECT_EQ(read_file(moved), "binary\n\x01\x02 data");
    EXPECT_FALSE(exists(copy));
    EXPECT_TRUE(exists(source));

    // A missing source: traced, nothing run, the caller not told.
    for (const bool copying : {true, false}) {
        const std::string missing = dir.file("missing");
        capture out;
        if (copying)
            interface_os::copy_bin_file(create_file_link(missing),
                                        create_file_link(dir.file("to")));
        else
            interface_os::move_bin_file(create_file_link(missing),
                                        create_file_link(dir.file("to")));
        out.stop();
        EXPECT_EQ(out.out(), std::string(copying ? "COPY_BIN_FILE" : "MOVE_BIN_FILE") + " : " +
                                 missing + " not found\n");
        EXPECT_FALSE(exists(dir.file("to")));
    }

    // The program's complaint: its first line is traced, the caller not
    // told.
    for (const bool copying : {true, false}) {
        capture out;
        const auto to = create_file_link(dir.file("no/such/dir/file"));
        if (copying)
            interface_os::copy_bin_file(create_file_link(source), to);
        else
            interface_os::move_bin_file(create_file_link(source), to);
        out.stop();
        const std::vector<std::string> lines = lines_of(out.out());
        ASSERT_EQ(lines.size(), 1u) << out.out();
        const std::string prefix = copying ? "COPY_BIN_FILE : " : "MOVE_BIN_FILE : ";
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        EXPECT_GT(lines[0].size(), prefix.size() + 5) << lines[0];
        EXPECT_TRUE(exists(source));
    }

    // A name that begins with "-" is an operand, never an option.
    EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(10), [&] {
        if (!write_file("-f", "dash")) return false;
        interface_os::copy_bin_file(create_file_link("-f"), create_file_link("-n"));
        interface_os::move_bin_file(create_file_link("-n"), create_file_link("-i"));
        interface_os::copy_bin_file(create_file_link("-i"), create_file_link("-"));
        return read_file("-i") == "dash" && !exists("-n") && read_file("-") == "dash";
    }));
}

TEST_F(InterfaceOsProcess, CopyDirectoryCopiesATreeAndFailsWhenTheCopyFails) {
    const std::string from = dir.file("from " + awkward);
    const std::string into = dir.file("into");
    ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(from + "/leaf", "leaf"));
    {
        trace_commands();
        capture out;
        interface_os::copy_directory(create_file_link(from + "/"), create_file_link(into));
        out.stop();
        EXPECT_EQ(out.out(), "COPY_DIRECTORY --> FROM = " + from +
                                 "/\n"
                                 "                   TO   = " +
                                 into +
                                 "\n"
                                 "COPY_DIRECTORY\n");
    }
    utilitaires_traces::reset_for_tests();
    EXPECT_EQ(read_file(into + "/from " + awkward + "/leaf"), "leaf");

    const std::string plain_file = dir.file("plain_file");
    ASSERT_TRUE(write_file(plain_file, "x"));
    const std::pair<std::string, std::string> failing[] = {
        {dir.file("missing"), into},  // no source
        {from, dir.file("missing")},  // no destination
        {from, plain_file},           // cp refuses: a directory onto a file
    };
    for (const auto& [source, destination] : failing) {
        SCOPED_TRACE(source + " -> " + destination);
        capture out;
        EXPECT_THROW(
            interface_os::copy_directory(create_file_link(source), create_file_link(destination)),
            interface_os::PANIQUE_OS);
        out.stop();
        EXPECT_TRUE(
            has_line(lines_of(out.out()), "COPY_DIRECTORY : Probleme durant l'execution de cp -r"));
    }
    EXPECT_EQ(read_file(plain_file), "x");
}

TEST_F(InterfaceOsProcess, DeleteDirectoryRemovesATreeAndFailsWhenTheRemovalFails) {
    const std::string tree = dir.file("tree " + awkward);
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tree + "/inner").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(tree + "/inner/leaf", "leaf"));
    {
        trace_commands();
        capture out;
        interface_os::delete_directory(create_file_link(tree));
        out.stop();
        EXPECT_EQ(out.out(), "--> DELETE_DIRECTORY (" + tree + ")\n<-- DELETE_DIRECTORY\n");
    }
    utilitaires_traces::reset_for_tests();
    EXPECT_FALSE(exists(tree));

    // Missing, and refused by rm (it never removes a path ending in "."):
    // both are failures, and the refused directory stays.
    const std::string kept = dir.file("kept");
    ASSERT_EQ(::mkdir(kept.c_str(), 0755), 0);
    for (const std::string& path : {dir.file("missing"), kept + "/."}) {
        SCOPED_TRACE(path);
        capture out;
        EXPECT_THROW(interface_os::delete_directory(create_file_link(path)),
                     interface_os::PANIQUE_OS);
        out.stop();
        EXPECT_EQ(out.out(), "DELETE_DIRECTORY : Probleme durant l'execution de rm\n");
    }
    EXPECT_TRUE(exists(kept));

    // A name that begins with "-" is an operand, never an option.
    EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(10), [&] {
        if (::mkdir("-d", 0755) != 0) return false;
        interface_os::delete_directory(create_file_link("-d"));
        return !exists("-d");
    }));
}

TEST_F(InterfaceOsProcess, DuAndWcLinesAreReadAsTheirLeadingNumber) {
    const std::pair<std::string, std::string> du_lines[] = {
        {"8\tfile", "8"},  {"123", "123"}, {"", ""},
        {"x12\tfile", ""}, {" 12", ""},    {"0012 a", "0012"},
    };
    for (const auto& [line, size] : du_lines)
        EXPECT_EQ(interface_os::du_size_text(line), size) << line;

    const std::pair<std::string, std::int32_t> wc_lines[] = {
        {"      12 file", 12},
        {"12", 12},
        {"0 /tmp/x", 0},
        {"2147483647 f", 2147483647},
    };
    for (const auto& [line, count] : wc_lines)
        EXPECT_EQ(interface_os::wc_line_count(line), count) << line;
    for (const std::string line :
         {"", "      ", "12\tfile", "-3 file", "+3 file", "x file", "2147483648 f"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW((void)interface_os::wc_line_count(line), predefined::CONSTRAINT_ERROR);
    }
}

TEST_F(InterfaceOsProcess, FileSizesComeFromDuAndWcForAnyName) {
    const std::string file = dir.file("-sized " + awkward);
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "line of text\n";
    ASSERT_TRUE(write_file(file, content));
    const auto link = create_file_link(file);
    EXPECT_EQ(interface_os::get_file_size_in_lines(link), 3000);
    const std::string size = interface_os::get_file_size(link);
    ASSERT_FALSE(size.empty());
    EXPECT_EQ(interface_os::du_size_text(size), size);
    EXPECT_GT(interface_os::get_file_size_integer(link), 0);
    EXPECT_EQ(std::to_string(interface_os::get_file_size_integer(link)), size);

    ASSERT_TRUE(write_file(dir.file("partial"), "one\ntwo"));
    EXPECT_EQ(interface_os::get_file_size_in_lines(create_file_link(dir.file("partial"))), 1);
    ASSERT_TRUE(write_file(dir.file("empty"), ""));
    EXPECT_EQ(interface_os::get_file_size_in_lines(create_file_link(dir.file("empty"))), 0);

    // A name beginning with "-" relative to the working directory: never an
    // option, and "-" alone never the program's standard input (which is
    // "/dev/null" and would count 0).
    for (const std::string name : {"-l", "-", "--"}) {
        EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(10), [&] {
            if (!write_file(name, "a\nb\n")) return false;
            return interface_os::get_file_size_in_lines(create_file_link(name)) == 2 &&
                   !interface_os::get_file_size(create_file_link(name)).empty();
        })) << name;
    }

    const auto missing = create_file_link(dir.file("missing"));
    EXPECT_THROW((void)interface_os::get_file_size(missing), predefined::NAME_ERROR);
    EXPECT_THROW((void)interface_os::get_file_size_integer(missing), predefined::NAME_ERROR);
    EXPECT_THROW((void)interface_os::get_file_size_in_lines(missing), predefined::NAME_ERROR);
}

// A named pipe (or a directory) where a file is expected is refused before
// any program opens it: no writer ever comes, and wc or cp would wait for
// ever.  Each operation ends through its own failure, well within the bound.
TEST_F(InterfaceOsProcess, NamedPipeGivenAsAFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir.file("fifo");
    const std::string file = dir.file("file");
    const std::string into = dir.file("into");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(write_file(file, "one\ntwo\n"));
    ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((into + "/file").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), dir.file("to_fifo").c_str()), 0);

    for (const std::string& path : {fifo, dir.file("to_fifo"), into}) {
        SCOPED_TRACE(path);
        const auto start = clock_type::now();
        EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(5), [&] {
            try {
                (void)interface_os::get_file_size_in_lines(create_file_link(path));
            } catch (const predefined::USE_ERROR&) {
                return true;
            }
            return false;
        }));
        EXPECT_LT(seconds_since(start), 3.0);
    }

    const std::pair<std::string, std::string> copies[] = {
        {fifo, dir.file("copy")},  // reading a pipe
        {file, fifo},              // writing into a pipe
        {file, into},              // into a directory, onto a pipe of the file's name
    };
    for (const auto& [from, to] : copies) {
        SCOPED_TRACE(from + " -> " + to);
        const std::string refused = from == fifo ? fifo : to == fifo ? fifo : into + "/file";
        const auto start = clock_type::now();
        EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(5), [&] {
            capture out;
            interface_os::copy_bin_file(create_file_link(from), create_file_link(to));
            out.stop();
            return out.out() == "COPY_BIN_FILE : " + refused + " is not a regular file\n";
        }));
        EXPECT_LT(seconds_since(start), 3.0);
    }
    EXPECT_FALSE(exists(dir.file("copy")));
}

// ---- mail ------------------------------------------------------------------------------

class InterfaceOsMail : public InterfaceOsProcess {
  protected:
    void SetUp() override {
        InterfaceOsProcess::SetUp();
        ::setenv("ZT_RECORDER_READ_STDIN", "1", 1);
        interface_os::set_mail_program(recorder);
    }
};

TEST_F(InterfaceOsMail, SendFileGivesTheMailProgramItsWordsAndTheFile) {
    const std::string subject = "subject \"'$; `x`";
    const std::string recipient = "-someone else";
    const std::string body = dir.file("body");
    ASSERT_TRUE(write_file(body, "first line\nsecond line\n"));
    {
        trace_commands();
        capture out;
        interface_os::send_file(recipient, subject, create_file_link(body), false);
        out.stop();
        EXPECT_EQ(out.out(),
                  "--> SEND_FILE (" + recipient + ", " + subject + "...)\n<-- SEND_FILE\n");
    }
    utilitaires_traces::reset_for_tests();
    EXPECT_EQ(recorded_arguments(dir), (std::vector<std::string>{"-s", subject, "--", recipient}));
    EXPECT_EQ(read_file(dir.file("stdin")), "first line\nsecond line\n");
    EXPECT_TRUE(exists(body));

    ::unlink(dir.file("args").c_str());
    interface_os::send_file("a@b", "s", create_file_link(body), true);
    EXPECT_TRUE(exists(dir.file("args")));
    EXPECT_FALSE(exists(body));

    // A file that is not there is not mailed, and cannot be deleted.
    ::unlink(dir.file("args").c_str());
    EXPECT_THROW(interface_os::send_file("a@b", "s", create_file_link(body), true),
                 predefined::NAME_ERROR);
    EXPECT_FALSE(exists(dir.file("args")));
}

// A named pipe given as the file to mail is not opened to wait for a
// writer: it is not mailed, and the call ends.
TEST_F(InterfaceOsMail, SendFileOfANamedPipeIsNotMailedAndDoesNotWait) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = clock_type::now();
    EXPECT_TRUE(in_child_within(dir.path(), std::chrono::seconds(5), [&] {
        interface_os::send_file("a@b", "s", create_file_link(fifo), false);
        return true;
    }));
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_FALSE(exists(dir.file("args")));
    EXPECT_TRUE(exists(fifo));
}

// A line end in the subject would reach the mail program, which may read
// what follows as a header line of its own: each CR and LF goes as a blank,
// in the traces as well, by both operations.
TEST_F(InterfaceOsMail, SubjectWithLineEndsReachesTheMailProgramOnOneLine) {
    const std::string body = dir.file("body");
    ASSERT_TRUE(write_file(body, "text\n"));
    const std::pair<std::string, std::string> subjects[] = {
        {"hello\nBcc: someone@else", "hello Bcc: someone@else"},
        {"a\r\nb\rc\n", "a  b c "},
        {"plain", "plain"},
    };
    for (const auto& [given, sent] : subjects) {
        for (const bool whole_mail : {false, true}) {
            SCOPED_TRACE(sent + (whole_mail ? " (send_mail)" : " (send_file)"));
            ::unlink(dir.file("args").c_str());
            trace_commands();
            capture out;
            if (whole_mail) {
                std::array<std::string, 20> lines{};
                lines[0] = "text";
                interface_os::send_mail("a@b", given, lines);
            } else {
                interface_os::send_file("a@b", given, create_file_link(body), false);
            }
            out.stop();
            utilitaires_traces::reset_for_tests();
            EXPECT_EQ(recorded_arguments(dir), (std::vector<std::string>{"-s", sent, "--", "a@b"}));
            const std::string entry = "--> SEND_FILE (a@b, " + sent + "...)";
            EXPECT_TRUE(has_line(lines_of(out.out()), whole_mail ? "  " + entry : entry)) << out.out();
            if (whole_mail) {
                EXPECT_TRUE(has_line(lines_of(out.out()), "--> SEND_MAIL (a@b, " + sent + "...)"));
            }
        }
    }
}

TEST_F(InterfaceOsMail, SendMailWritesTheLinesThatAreGiven) {
    struct row {
        std::array<std::string, 20> lines;
        const char* body;
    };
    const row table[] = {
        {{"one", "", "three"}, "one\nthree\n"},
        {{}, "\n"},
        {{"", "two"}, "\ntwo\n"},
        {{"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
          "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"},
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n"},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.body);
        ::unlink(dir.file("args").c_str());
        interface_os::send_mail("to someone", "about $that", r.lines);
        EXPECT_EQ(recorded_arguments(dir),
                  (std::vector<std::string>{"-s", "about $that", "--", "to someone"}));
        EXPECT_EQ(read_file(dir.file("stdin")), r.body);
    }
}

// A mail of lines is traced as a mail of a file inside it, and a subject
// with quotes, a dollar sign and a semicolon reaches the program unchanged.
TEST_F(InterfaceOsMail, SendMailTracesTheMailOfItsFile) {
    const std::string subject = "said \"it's $5; ok\"";
    trace_commands();
    capture out;
    interface_os::send_mail("a b@c", subject, {"body"});
    out.stop();
    EXPECT_EQ(out.out(), "--> SEND_MAIL (a b@c, " + subject +
                             "...)\n"
                             "  --> SEND_FILE (a b@c, " +
                             subject +
                             "...)\n"
                             "  <-- SEND_FILE\n"
                             "<-- SEND_MAIL\n");
    EXPECT_EQ(recorded_arguments(dir), (std::vector<std::string>{"-s", subject, "--", "a b@c"}));
    EXPECT_EQ(read_file(dir.file("stdin")), "body\n");
}

TEST_F(InterfaceOsMail, TheMailProgramIsASettingAndGetsSigpipeBack) {
    interface_os::reset_processes_for_tests();
    EXPECT_EQ(interface_os::get_mail_program(), "/bin/mail");
    interface_os::set_pauses_for_tests(0, 0);
    interface_os::set_mail_program(recorder);
    EXPECT_EQ(interface_os::get_mail_program(), recorder);
    // The server ignores SIGPIPE; the programs it starts must not.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    interface_os::send_mail("r", "s", {"x"});
    ::sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(read_file(dir.file("sigpipe")), "default");
}

// The pauses of the file operations (1 s after each program) and of a mail
// (5 s), as a program gets them when nothing sets them otherwise.
TEST_F(InterfaceOsMail, DefaultPausesAfterACommandAndAfterAMail) {
    interface_os::reset_processes_for_tests();
    interface_os::set_mail_program(recorder);
    ASSERT_TRUE(write_file(dir.file("two"), "a\nb\n"));
    auto start = clock_type::now();
    EXPECT_EQ(interface_os::get_file_size_in_lines(create_file_link(dir.file("two"))), 2);
    double elapsed = seconds_since(start);
    EXPECT_GE(elapsed, 0.95);
    EXPECT_LT(elapsed, 10.0);

    start = clock_type::now();
    interface_os::send_mail("r", "s", {"x"});
    elapsed = seconds_since(start);
    EXPECT_GE(elapsed, 4.95);
    EXPECT_LT(elapsed, 20.0);
    EXPECT_EQ(read_file(dir.file("stdin")), "x\n");
}

}  // namespace

}  // namespace interface_os_process_test
