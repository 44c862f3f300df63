// The starter of the services that are not protocol-safe, started for real
// as the launch script starts it: in a working directory, with the launch
// data on its standard input and, in standard-output mode, its output
// appended to a result file.  The tools it starts are the fake tools of
// environment/tests/tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "system/tests/os_test_support.hpp"

namespace brevon_test {

namespace {

using os_test_support::read_file;

void write_file(const std::string& path, const std::string& text, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// brevon started in dir with the words after its name, its standard input
// from input (any path, opened without waiting), its standard output
// appended to output ("/dev/null" when empty) and its standard error in
// dir/stderr_file.
pid_t start_brevon(const std::string& dir, const std::vector<std::string>& words,
                   const std::string& input, const std::string& output) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    const int in = ::open(input.c_str(), O_RDONLY | O_NONBLOCK);
    const int out =
        ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const int err = ::open("stderr_file", O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(91);
    ::fcntl(in, F_SETFL, 0);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<const char*> argv{ZT_BREVON_PATH};
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    ::execv(ZT_BREVON_PATH, const_cast<char* const*>(argv.data()));
    ::_exit(92);
}

int exit_code(pid_t pid) {
    const int status = os_test_support::wait_child(pid, std::chrono::seconds(15));
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The arguments a fake tool recorded, one per element.
std::vector<std::string> recorded_args(const std::string& file) {
    const std::string all = read_file(file);
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t e; (e = all.find('\0', p)) != std::string::npos; p = e + 1)
        out.push_back(all.substr(p, e - p));
    return out;
}

// Opens a pipe end without waiting more than a few seconds for the other
// process; -1 when it never came.
int open_within(const std::string& path, int flags) {
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO) return -1;
        ::usleep(5000);
    }
    return -1;
}

// One frame from the pipe (bounded); "<end>" at its end, "<none>" when
// nothing came in time.
std::string read_frame(int fd) {
    std::string text;
    std::size_t want = 4;
    std::string head;
    while (head.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return "<none>";
        char c;
        if (::read(fd, &c, 1) != 1) return "<end>";
        head.push_back(c);
    }
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) |
                          (std::size_t{b[2]} << 8) | std::size_t{b[3]};
    while (text.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return "<none>";
        char c;
        if (::read(fd, &c, 1) != 1) return "<end>";
        text.push_back(c);
    }
    return text;
}

void send_frame(int fd, const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    f.append(text);
    ASSERT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
}

class Brevon : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::mkdir(work().c_str(), 0700), 0); }
    // The working directory, with a blank, a quote and a "$" in its name.
    [[nodiscard]] std::string work() const { return scratch.file("model dir 'q' $HOME"); }
    [[nodiscard]] std::string in_work(const std::string& name) const { return work() + "/" + name; }
    void give_zt_mngr() const { ASSERT_EQ(::mkdir(in_work("ZT_MNGR").c_str(), 0700), 0); }

    os_test_support::scratch_dir scratch;
};

const std::vector<std::string> std_out_words{
    "-framwrk_on_fifo", "-std_out",   "-u_name", "someone",   "-language",
    "ENGLISH",          "-end_env_p", "first",   "two words", "-fifo_in_out"};

// A standard-output tool through brevon: the tool gets the same words,
// "/dev/null" as its standard input and the working directory; its result
// ends with END_TOOL and the lock is there.
TEST_F(Brevon, StartsAStandardOutputToolWithItsArgumentsUnchanged) {
    give_zt_mngr();
    const std::string result = scratch.file("file_comm.1.0");
    write_file(result, "");
    write_file(scratch.file("data"),
               std::string(ZT_FAKE_STDOUT_TOOL_PATH) + "\n" + result + "\n0\n");
    EXPECT_EQ(exit_code(start_brevon(work(), std_out_words, scratch.file("data"), result)), 0)
        << read_file(in_work("stderr_file"));
    EXPECT_EQ(read_file(result),
              "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )\n"
              "MO(1,11:fake result)\n"
              "END_TOOL(0)\n");
    EXPECT_TRUE(exists(in_work("ZT_MNGR/ZT_exec_finished.lock")));
    EXPECT_EQ(recorded_args(in_work("fake_tool.args")), std_out_words);
    EXPECT_TRUE(exists(in_work("fake_tool.started")));
    EXPECT_EQ(read_file(in_work("fake_tool.started")), "");
}

// A tool on named pipes through brevon: the tool opens the pipe back before
// the pipe towards it, which is the order the session meets (the pipe back
// read first), and frames go both ways.
TEST_F(Brevon, StartsAPipeToolThatMeetsTheSessionsOpeningOrder) {
    const std::string towards = scratch.file("tube_comm_in.1.0");
    const std::string back = scratch.file("tube_comm_out.1.1");
    ASSERT_EQ(::mkfifo(towards.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(back.c_str(), 0600), 0);
    write_file(scratch.file("data"),
               std::string(ZT_FAKE_PIPE_TOOL_PATH) + "\n" + towards + "\n1\n");
    const std::vector<std::string> words{"-framwrk_on_fifo", "-fifo_in_out", towards,      back,
                                         "-u_name",          "someone",      "-language",  "FRENCH",
                                         "-obj_file",        "supp_info",    "-end_env_p", "p1"};
    const pid_t pid = start_brevon(work(), words, scratch.file("data"), "");
    const int from_tool = open_within(back, O_RDONLY);
    ASSERT_GE(from_tool, 0);
    const int to_tool = open_within(towards, O_WRONLY);
    ASSERT_GE(to_tool, 0);
    EXPECT_EQ(read_frame(from_tool), "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )");
    send_frame(to_tool, "QT(3:abc)");
    EXPECT_EQ(read_frame(from_tool), "MO(1,13:got QT(3:abc))");
    send_frame(to_tool, "IT()");
    EXPECT_EQ(read_frame(from_tool), "END_TOOL(0)");
    EXPECT_EQ(read_frame(from_tool), "<end>");
    ::close(to_tool);
    ::close(from_tool);
    EXPECT_EQ(exit_code(pid), 0);
    EXPECT_EQ(read_file(in_work("fake_tool.opened")), "back\ntowards\n");
    EXPECT_EQ(recorded_args(in_work("fake_tool.args")), words);
}

// Every launch that cannot start its tool, in standard-output mode: the
// result file gets END_TOOL(2), the lock is made so the session stops
// waiting, the reason is in stderr_file and the status is 127.
TEST_F(Brevon, AToolThatCannotStartEndsTheStandardOutputRun) {
    const std::string tool = ZT_FAKE_STDOUT_TOOL_PATH;
    write_file(scratch.file("not_executable"), "#!/bin/sh\n", 0644);
    // Executable, but no program the system can start.
    write_file(scratch.file("not_a_program"), "not a program\n", 0755);
    ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
    struct row {
        const char* what;
        std::string data;
        std::string input;  // the data file when empty
        const char* reason;
    };
    const std::vector<row> rows{
        {"missing tool", scratch.file("nothing") + "\nr\n0\n", "",
         "cannot be started: it does not exist"},
        {"relative path", "fake_stdout_tool\nr\n0\n", "", "not absolute"},
        {"not executable", scratch.file("not_executable") + "\nr\n0\n", "",
         "cannot be started: it has no execute permission"},
        {"a directory", scratch.path() + "\nr\n0\n", "", "cannot be started: it is a directory"},
        {"not a program", scratch.file("not_a_program") + "\nr\n0\n", "",
         "cannot be executed: Exec format error"},
        {"pipe mode said", tool + "\nr\n1\n", "", "does not agree with -std_out"},
        {"two lines", tool + "\nr\n", "", "fewer than three lines"},
        {"third line", tool + "\nr\nyes\n", "", "neither 0 nor 1"},
        {"input a pipe", "", scratch.file("fifo"), "not a regular file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ::unlink(in_work("ZT_MNGR/ZT_exec_finished.lock").c_str());
        ::rmdir(in_work("ZT_MNGR").c_str());
        ::unlink(in_work("stderr_file").c_str());
        give_zt_mngr();
        const std::string result = scratch.file("result");
        write_file(result, "");
        write_file(scratch.file("data"), r.data);
        const std::string input = r.input.empty() ? scratch.file("data") : r.input;
        EXPECT_EQ(exit_code(start_brevon(work(), std_out_words, input, result)), 127);
        // The reason as a warning for the user, then the end of the run.
        const std::string got = read_file(result);
        EXPECT_EQ(got.rfind("MO(2,", 0), 0u) << got;
        EXPECT_NE(got.substr(0, got.find('\n')).find(r.reason), std::string::npos) << got;
        EXPECT_EQ(got.substr(got.find('\n') + 1), "END_TOOL(2)\n") << got;
        EXPECT_TRUE(exists(in_work("ZT_MNGR/ZT_exec_finished.lock")));
        EXPECT_NE(read_file(in_work("stderr_file")).find(r.reason), std::string::npos)
            << read_file(in_work("stderr_file"));
        EXPECT_FALSE(exists(in_work("fake_tool.args")));
    }
}

// In named-pipe mode a tool that cannot start still meets the session: the
// pipe back is opened for writing first, one END_TOOL(2) frame comes, then
// the end of the pipe.
TEST_F(Brevon, AToolThatCannotStartEndsThePipeRun) {
    const std::string towards = scratch.file("tube_comm_in.1.0");
    const std::string back = scratch.file("tube_comm_out.1.1");
    ASSERT_EQ(::mkfifo(towards.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(back.c_str(), 0600), 0);
    write_file(scratch.file("data"), scratch.file("missing") + "\n" + towards + "\n1\n");
    const pid_t pid =
        start_brevon(work(), {"-framwrk_on_fifo", "-fifo_in_out", towards, back, "-end_env_p"},
                     scratch.file("data"), "");
    const int from_tool = open_within(back, O_RDONLY);
    ASSERT_GE(from_tool, 0);
    const int to_tool = open_within(towards, O_WRONLY);
    ASSERT_GE(to_tool, 0);
    const std::string warning = read_frame(from_tool);
    EXPECT_EQ(warning.rfind("MO(2,", 0), 0u) << warning;
    EXPECT_NE(warning.find(scratch.file("missing") + " cannot be started: it does not exist"), std::string::npos)
        << warning;
    EXPECT_EQ(read_frame(from_tool), "END_TOOL(2)");
    EXPECT_EQ(read_frame(from_tool), "<end>");
    ::close(to_tool);
    ::close(from_tool);
    EXPECT_EQ(exit_code(pid), 127);
}

}  // namespace

}  // namespace brevon_test
