// Whole-file rewrites and whole-file reads of the operating-system
// interface.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_os_rewrite_test {

namespace {

using os_test_support::read_file;
using os_test_support::scratch_dir;
using file_links::create_file_link;

std::int32_t mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int32_t>(st.st_mode & 07777);
}

void write_plain(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// The names of the directory's entries, sorted.
std::string entries(const std::string& dir) {
    const std::string cmd = "ls -A '" + dir + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char b[256];
        while (std::fgets(b, sizeof b, p) != nullptr) out += b;
        ::pclose(p);
    }
    return out;
}

class Rewrite : public ::testing::Test {
protected:
    void SetUp() override { utilitaires_traces::reset_for_tests(); }
    void TearDown() override { utilitaires_traces::reset_for_tests(); }
    scratch_dir dir;
};

TEST_F(Rewrite, ReplacesTheContentWithExactlyTheModeAndLeavesNothingBeside) {
    const std::string f = dir.file("ZT_users");
    const ::mode_t old_mask = ::umask(077);
    interface_os::rewrite_file(create_file_link(f), "first\n", 0644);
    ::umask(old_mask);
    EXPECT_EQ(read_file(f), "first\n");
    EXPECT_EQ(mode_of(f), 0644);
    interface_os::rewrite_file(create_file_link(f), "second\nline\n", 0600);
    EXPECT_EQ(read_file(f), "second\nline\n");
    EXPECT_EQ(mode_of(f), 0600);
    interface_os::rewrite_file(create_file_link(f), "", 0600);
    EXPECT_EQ(read_file(f), "");
    EXPECT_EQ(entries(dir.path()), "ZT_users\n");
}

TEST_F(Rewrite, AFailureLeavesTheOldFileAndNoNewOne) {
    // A missing directory.
    os_test_support::capture quiet;
    EXPECT_THROW(interface_os::rewrite_file(create_file_link(dir.file("none/f")), "x", 0600),
                 predefined::NAME_ERROR);
    // A directory where the file should be: the rename is refused.
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    EXPECT_THROW(interface_os::rewrite_file(create_file_link(dir.file("d")), "x", 0600),
                 predefined::USE_ERROR);
    quiet.stop();
    EXPECT_EQ(entries(dir.path()), "d\n");
    EXPECT_NE(quiet.out().find("REWRITE_FILE : " + dir.file("d") +
                               " : the new file cannot replace the old one"),
              std::string::npos)
        << quiet.out();
}

// A rewrite given in parts, many times the buffer: the same file as the
// whole text gives; the old file stays whole until the commit; a writer
// that gives up leaves the old file and nothing beside it; a text that fits
// in the buffer fails at the commit, as a whole rewrite fails.
TEST_F(Rewrite, InPartsTheTextIsWrittenABufferAtATime) {
    const std::string f = dir.file("page");
    write_plain(f, "old\n");
    std::string whole;
    interface_os::file_rewrite r = interface_os::begin_rewrite(create_file_link(f), 0640);
    for (int k = 0; whole.size() < 5 * interface_os::rewrite_buffer_bytes; ++k) {
        const std::string part = "CN(5:place," + std::to_string(k) + ")\n" +
                                 (k % 1000 == 0 ? std::string(interface_os::rewrite_buffer_bytes + 7, 'x') : "");
        whole += part;
        interface_os::rewrite_append(r, part);
    }
    EXPECT_EQ(read_file(f), "old\n");
    interface_os::commit_rewrite(r);
    EXPECT_EQ(read_file(f), whole);
    EXPECT_EQ(mode_of(f), 0640);
    EXPECT_EQ(entries(dir.path()), "page\n");

    interface_os::file_rewrite given_up = interface_os::begin_rewrite(create_file_link(f), 0644);
    interface_os::rewrite_append(given_up, std::string(3 * interface_os::rewrite_buffer_bytes, 'y'));
    interface_os::abandon_rewrite(given_up);
    EXPECT_EQ(read_file(f), whole);
    EXPECT_EQ(entries(dir.path()), "page\n");

    os_test_support::capture quiet;
    interface_os::file_rewrite nowhere = interface_os::begin_rewrite(create_file_link(dir.file("none/f")), 0644);
    interface_os::rewrite_append(nowhere, "short\n");
    EXPECT_THROW(interface_os::commit_rewrite(nowhere), predefined::NAME_ERROR);
    interface_os::file_rewrite long_nowhere = interface_os::begin_rewrite(create_file_link(dir.file("none/g")), 0644);
    EXPECT_THROW(interface_os::rewrite_append(long_nowhere, std::string(interface_os::rewrite_buffer_bytes, 'z')),
                 predefined::NAME_ERROR);
    quiet.stop();
    EXPECT_NE(quiet.out().find("REWRITE_FILE : " + dir.file("none/f") + " : the new file cannot be created"),
              std::string::npos);
    EXPECT_EQ(entries(dir.path()), "page\n");
}

// A link planted where the new file goes is removed, never followed.
TEST_F(Rewrite, APlantedLinkAtTheNewFilesNameIsNotFollowed) {
    const std::string f = dir.file("ZT_groups");
    const std::string victim = dir.file("victim");
    write_plain(victim, "untouched");
    write_plain(f, "old");
    const std::string planted = f + ".new." + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    interface_os::rewrite_file(create_file_link(f), "new", 0644);
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(read_file(victim), "untouched");
    struct stat st {};
    EXPECT_NE(::lstat(planted.c_str(), &st), 0);
}

// A process killed at any moment of a rewrite leaves the old content or the
// new one, never a part of either.
TEST_F(Rewrite, AKillAtAnyMomentLeavesOneWholeVersion) {
    const std::string f = dir.file("ZT_formalisms");
    const std::string a(200000, 'a');
    const std::string b(300000, 'b');
    write_plain(f, a);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (bool odd = false;; odd = !odd) interface_os::rewrite_file(create_file_link(f), odd ? a : b, 0644);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string now = read_file(f);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

// Beside a file that writers rewrite without a common lock, the new files
// of writers no longer alive are removed (and said so), never a living
// writer's, this process's own, or a name that is no new file of this one.
TEST_F(Rewrite, OnlyTheNewFilesOfDeadWritersAreRemoved) {
    const std::string f = dir.file("form.dsc");
    write_plain(f, "kept");
    const pid_t living = os_test_support::living_process();
    ASSERT_GE(living, 0);
    const std::string dead = std::to_string(os_test_support::ended_process());
    struct left {
        std::string name;
        bool removed;
    };
    const std::vector<left> cases{
        {"form.dsc.new." + dead, true},
        {"form.dsc.new.99999999999999999999", true},  // no process has such an id
        {"form.dsc.new.0", true},
        {"form.dsc.new." + std::to_string(living), false},
        {"form.dsc.new." + std::to_string(::getpid()), false},
        {"form.dsc.new." + dead + "x", false},
        {"form.dsc.new.", false},
        {"other.dsc.new." + dead, false},
    };
    for (const left& c : cases) write_plain(dir.file(c.name), "left");
    os_test_support::capture traces;
    utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR);
    interface_os::remove_dead_writers_rewrites(create_file_link(f));
    traces.stop();
    os_test_support::end_process(living);
    for (const left& c : cases) {
        struct stat st {};
        EXPECT_EQ(::lstat(dir.file(c.name).c_str(), &st) != 0, c.removed) << c.name;
        EXPECT_EQ(traces.out().find("REWRITE_FILE : " + f + " : " + dir.file(c.name) +
                                    ", left by a rewrite that did not end, is removed") != std::string::npos,
                  c.removed)
            << c.name;
    }
    EXPECT_EQ(read_file(f), "kept");
}

// The channel files of ended processes go, named pipes and result files
// alike; a living process's (this one's among them) and the names of
// another kind stay.
TEST_F(Rewrite, OnlyTheChannelFilesOfEndedProcessesAreRemoved) {
    const pid_t living = os_test_support::living_process();
    ASSERT_GE(living, 0);
    const std::string dead = std::to_string(os_test_support::ended_process());
    const std::string me = std::to_string(::getpid());
    struct left {
        std::string name;
        bool pipe;
        bool removed;
    };
    const std::vector<left> cases{
        {"tube_comm_in." + dead + ".0", true, true},
        {"tube_comm_out." + dead + ".1", true, true},
        {"tube_comm." + dead + ".7", true, true},
        {"file_comm." + dead + ".2", false, true},
        {"file_comm_in." + dead + ".12", false, true},
        {"tube_comm_in." + std::to_string(living) + ".0", true, false},
        {"file_comm." + me + ".3", false, false},
        {"tube_comm_in." + dead + ".x", true, false},
        {"tube_comm_in." + dead, true, false},
        {"tube_comm_in." + dead + ".", true, false},
        {"tube_comm_side." + dead + ".0", true, false},
        {"invoke." + dead, false, false},
    };
    for (const left& c : cases) {
        if (c.pipe)
            ASSERT_EQ(::mkfifo(dir.file(c.name).c_str(), 0600), 0) << c.name;
        else
            write_plain(dir.file(c.name), "END_TOOL(0)\n");
    }
    os_test_support::capture traces;
    utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR);
    constexpr std::string_view bases[] = {"tube_comm", "tube_comm_in", "tube_comm_out", "file_comm",
                                          "file_comm_in"};
    interface_os::remove_dead_processes_channels(dir.path(), bases);
    traces.stop();
    os_test_support::end_process(living);
    for (const left& c : cases) {
        struct stat st {};
        EXPECT_EQ(::lstat(dir.file(c.name).c_str(), &st) != 0, c.removed) << c.name;
        EXPECT_EQ(traces.out().find("REMOVE_DEAD_CHANNELS : " + dir.file(c.name) +
                                    ", left by the process ") != std::string::npos,
                  c.removed)
            << c.name;
    }
}

// What the launch checks of a program before it starts it: the kinds that
// are no program, a file without any execute bit (also for the
// super-user), and a link that points nowhere, each with its reason.
TEST_F(Rewrite, AProgramThatCannotBeRunIsToldWithWhy) {
    write_plain(dir.file("runnable"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.file("runnable").c_str(), 0700), 0);
    write_plain(dir.file("owner_only"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.file("owner_only").c_str(), 0100), 0);
    write_plain(dir.file("no_x"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(dir.file("no_x").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("runnable").c_str(), dir.file("link").c_str()), 0);
    using R = interface_os::runnable;
    struct row {
        std::string path;
        R answer;
        const char* why;
    } rows[] = {
        {dir.file("runnable"), R::YES, ""},
        {dir.file("owner_only"), R::YES, ""},
        {dir.file("link"), R::YES, ""},
        {dir.file("no_x"), R::NOT_RUNNABLE, "it has no execute permission"},
        {dir.path(), R::NOT_RUNNABLE, "it is a directory"},
        {dir.file("fifo"), R::NOT_RUNNABLE, "it is a named pipe"},
        {"/dev/null", R::NOT_RUNNABLE, "it is not a regular file"},
        {dir.file("dangling"), R::NOT_RUNNABLE, "it is a link that points nowhere"},
        {dir.file("missing"), R::MISSING, "it does not exist"},
        {dir.file("no_x/below"), R::NOT_RUNNABLE, "it cannot be reached (Not a directory)"},
    };
    for (const row& r : rows) {
        std::string why = "stale";
        EXPECT_EQ(interface_os::may_be_run(r.path, why), r.answer) << r.path;
        EXPECT_EQ(why, r.why) << r.path;
    }
}

TEST_F(Rewrite, WholeFileReadsRefuseWhatIsNoRegularFileWithoutWaiting) {
    const std::string f = dir.file("f");
    write_plain(f, std::string("a\0b\n", 4));
    EXPECT_EQ(interface_os::read_whole_file(create_file_link(f)), std::string("a\0b\n", 4));
    EXPECT_THROW((void)interface_os::read_whole_file(create_file_link(dir.file("missing"))),
                 predefined::NAME_ERROR);
    EXPECT_THROW((void)interface_os::read_whole_file(create_file_link(dir.path())),
                 predefined::USE_ERROR);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)interface_os::read_whole_file(create_file_link(fifo)), predefined::USE_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// What a rewrite with that content and mode would leave is recognised, and
// nothing else: another content (shorter, longer, a byte apart), other
// permission bits, a link to a matching file, a named pipe, no file.
TEST_F(Rewrite, AFileHoldsTheContentOnlyAsARewriteWouldLeaveIt) {
    const std::string f = dir.file("zt_basic_info");
    write_plain(f, "PC_LINUX\n/a\n");
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    const auto holds = [](const std::string& path, std::string_view content, std::int32_t mode) {
        return interface_os::file_holds(create_file_link(path), content, mode);
    };
    EXPECT_TRUE(holds(f, "PC_LINUX\n/a\n", 0644));
    for (const std::string_view other : {"PC_LINUX\n/a", "PC_LINUX\n/a\n\n", "PC_LINUX\n/b\n", ""})
        EXPECT_FALSE(holds(f, other, 0644)) << other;
    EXPECT_FALSE(holds(f, "PC_LINUX\n/a\n", 0600));
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
    EXPECT_FALSE(holds(link, "PC_LINUX\n/a\n", 0644));
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(holds(pipe, "", 0644));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(holds(dir.file("missing"), "", 0644));
    write_plain(dir.file("empty"), "");
    ASSERT_EQ(::chmod(dir.file("empty").c_str(), 0644), 0);
    EXPECT_TRUE(holds(dir.file("empty"), "", 0644));
}

}  // namespace

}  // namespace interface_os_rewrite_test
