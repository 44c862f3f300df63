// The user mailbox: lines appended, read whole and deleted; to a group and
// to every user; a mailbox that cannot be written reported as a warning;
// and writers racing each other and a reader, in real processes, losing no
// line.  Every case runs in a forked child of its own in a standalone
// process of a private installation with its own users and groups.
#include "environment/log_file_management.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "environment/current_display.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "registries/gestion_groupes.hpp"
#include "registries/gestion_utilisateurs.hpp"

namespace log_file_management_test {

namespace {

using namespace dialogue_test_support;
using namespace log_file_management;

class LogFileManagement : public ::testing::Test {
  protected:
    installation inst;
    std::string out() const { return inst.file("stdout"); }
    void clear_output() const {
        [[maybe_unused]] const int r = ::ftruncate(1, 0);
        ::lseek(1, 0, SEEK_SET);
    }
    std::string home(const std::string& user) const { return inst.home() + "/" + user; }
    std::string mailbox(const std::string& user) const { return home(user) + "/ZT_usr_log_msg"; }

    // alice and bob with homes of their own; carol's home is a plain file,
    // so nothing can be written under it.  The group G holds bob and alice.
    void SetUp() override {
        write_file(inst.file("carol_home"), "not a directory\n");
        std::string users =
            "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS "
            "3\n\n";
        for (const auto& [id, h] :
             std::vector<std::pair<std::string, std::string>>{{"alice", home("alice")},
                                                              {"bob", home("bob")},
                                                              {"carol", inst.file("carol_home")}})
            users += "DEF_USER\n" + id + "\n" + h + "\nx\n\n";
        write_file(inst.admin() + "/ZT_users", users);
        write_file(inst.admin() + "/ZT_groups",
                   "This is the file that contains all the groups of the\nZentoria "
                   "platform\n\nNB_GROUP 1\n\n"
                   "DEF_GROUP\nG\nbob\nalice\nEND_DEF_GROUP\n\n");
    }

    // A standalone process with alice connected.
    void start_as_alice() {
        standalone_with_input("", out());
        load_catalogue(inst);
        contexte_global::set_connected_user(gestion_utilisateurs::get_user_by_name("alice"));
    }
};

struct lines {
    chv::liste l{};
    explicit lines(std::initializer_list<const char*> texts) {
        for (const char* t : texts) l = chv::ajouter_queue(zt_strings::to_vstring(t), l);
    }
    ~lines() { chv::erase_lst(l); }
};

std::vector<std::string> texts(chv::liste l) {
    std::vector<std::string> out;
    for (chv::liste c = chv::premier_element(l); !chv::el_courant_est_vide(c); c = chv::suivant(c))
        out.push_back(zt_strings::to_string(*chv::ptr_contenu(c)));
    chv::erase_lst(l);
    return out;
}

// The k-th line of writer w.
std::string line_of(int w, int k) {
    std::string s = "w";
    s += std::to_string(w);
    s += '-';
    s += std::to_string(k);
    return s;
}

const zt_strings::vstring alice = zt_strings::to_vstring("alice");

// Nothing but the mailbox is left in the home: no file of a reader.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

TEST_F(LogFileManagement, LinesAreAppendedReadInOrderAndDeleted) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        EXPECT_FALSE(is_there_a_message_to_display());
        send_message_to_user(alice, lines{"A", "B"}.l);
        send_message_to_user(alice, lines{"C"}.l);
        EXPECT_EQ(read_file(mailbox("alice")), "A\nB\nC\n");
        EXPECT_TRUE(is_there_a_message_to_display());
        EXPECT_EQ(texts(get_message_to_display()), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_FALSE(is_there_a_message_to_display());
        EXPECT_TRUE(files_in(home("alice")).empty());
        EXPECT_THROW((void)get_message_to_display(), READ_USR_LOG_MSG_ERROR);
        EXPECT_TRUE(contains(trace_of("Tool"),
                             "GET_MESSAGE_TO_DISPLAY : The user log file is not here for alice."));
    });
}

TEST_F(LogFileManagement, AnEmptyListLeavesAnEmptyMailbox) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        send_message_to_user(alice, chv::empty_list);
        EXPECT_TRUE(is_regular(mailbox("alice")));
        EXPECT_EQ(read_file(mailbox("alice")), "");
        EXPECT_TRUE(is_there_a_message_to_display());
        EXPECT_TRUE(texts(get_message_to_display()).empty());
        EXPECT_FALSE(exists(mailbox("alice")));
    });
}

TEST_F(LogFileManagement, ToAGroupAndToEveryone) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        send_message_to_group(zt_strings::to_vstring("G"), lines{"to G"}.l);
        EXPECT_THROW(send_message_to_group(zt_strings::to_vstring("H"), lines{"to H"}.l),
                     gestion_groupes::GROUP_NOT_REGISTERED);
        send_message_to_all(lines{"to all"}.l);
        EXPECT_EQ(read_file(mailbox("alice")), "to G\nto all\n");
        EXPECT_EQ(read_file(mailbox("bob")), "to G\nto all\n");
        // carol's home cannot hold a mailbox: her warning, and the others go on.
        EXPECT_EQ(count_of(read_file(out()), "Cannot leave a message for carol"), 1);
    });
}

// A mailbox that cannot be written: the trace, the warning of message 47,
// and no failure for the caller; a link in the mailbox's place is not
// followed.
TEST_F(LogFileManagement, AWriteFailureIsAWarning) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        const std::string sep(current_display::separator_line);
        for (const char* user : {"carol", "nobody"}) {
            clear_output();
            EXPECT_NO_THROW(send_message_to_user(zt_strings::to_vstring(user), lines{"x"}.l));
            EXPECT_EQ(lines_of(read_file(out())),
                      (std::vector<std::string>{
                          sep, std::string("Cannot leave a message for ") + user, sep}));
            EXPECT_TRUE(
                contains(trace_of("Tool"),
                         std::string("SEND_MESSAGE_TO_USER : Warning, cannot set message for ") +
                             user + "."));
        }
        ::mkdir(home("alice").c_str(), 0700);
        const std::string target = inst.file("target");
        write_file(target, "kept\n");
        ASSERT_EQ(::symlink(target.c_str(), mailbox("alice").c_str()), 0);
        clear_output();
        send_message_to_user(alice, lines{"x"}.l);
        EXPECT_EQ(read_file(target), "kept\n");
        EXPECT_EQ(count_of(read_file(out()), "Cannot leave a message for alice"), 1);
        // Nor is it read through.
        EXPECT_THROW((void)get_message_to_display(), READ_USR_LOG_MSG_ERROR);
        EXPECT_EQ(read_file(target), "kept\n");
    });
}

// The warning is shown through the display that the environment's library
// installs at start-up; with none installed a failed write is refused
// clearly (the one failure that reaches the caller), nothing shown.
TEST_F(LogFileManagement, TheWarningNeedsTheInstalledDisplay) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        set_warning_display(nullptr);
        clear_output();
        EXPECT_THROW(send_message_to_user(zt_strings::to_vstring("nobody"), lines{"x"}.l),
                     WARNING_DISPLAY_NOT_INSTALLED);
        EXPECT_EQ(read_file(out()), "");
        EXPECT_TRUE(contains(trace_of("Tool"),
                             "SEND_MESSAGE_TO_USER : Panique, no warning display is installed"));
        current_display::install_hooks();
        clear_output();
        EXPECT_NO_THROW(send_message_to_user(zt_strings::to_vstring("nobody"), lines{"x"}.l));
        EXPECT_EQ(count_of(read_file(out()), "Cannot leave a message for nobody"), 1);
    });
}

// Four writers append to a mailbox that does not exist yet while a reader
// takes it again and again: every line is read exactly once.
TEST_F(LogFileManagement, RacingWritersAndAReaderLoseNoLine) {
    IN_CHILD_OK(inst.root(), [&] {
        start_as_alice();
        ::mkdir(home("alice").c_str(), 0700);  // the home of a registered user is there
        constexpr int writers = 4;
        constexpr int per_writer = 60;
        std::vector<pid_t> pids;
        for (int w = 0; w < writers; ++w) {
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (int k = 0; k < per_writer; ++k) {
                    const std::string text = line_of(w, k);
                    lines one{text.c_str()};
                    send_message_to_user(alice, one.l);
                }
                ::_exit(0);
            }
            pids.push_back(pid);
        }
        std::vector<std::string> read;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int running = writers;
        while (running > 0 && std::chrono::steady_clock::now() < deadline) {
            for (pid_t& p : pids)
                if (p > 0 && ::waitpid(p, nullptr, WNOHANG) == p) {
                    p = -1;
                    --running;
                }
            try {
                for (std::string& t : texts(get_message_to_display())) read.push_back(std::move(t));
            } catch (const READ_USR_LOG_MSG_ERROR&) {
            }
        }
        ASSERT_EQ(running, 0);
        if (is_there_a_message_to_display())
            for (std::string& t : texts(get_message_to_display())) read.push_back(std::move(t));
        std::vector<std::string> expected;
        for (int w = 0; w < writers; ++w)
            for (int k = 0; k < per_writer; ++k) expected.push_back(line_of(w, k));
        std::sort(read.begin(), read.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read.size(), expected.size());
        std::vector<std::string> missing, extra;
        std::set_difference(expected.begin(), expected.end(), read.begin(), read.end(),
                            std::back_inserter(missing));
        std::set_difference(read.begin(), read.end(), expected.begin(), expected.end(),
                            std::back_inserter(extra));
        EXPECT_EQ(missing, std::vector<std::string>{});
        EXPECT_EQ(extra, std::vector<std::string>{});
        EXPECT_TRUE(files_in(home("alice")).empty());
    });
}

}  // namespace

}  // namespace log_file_management_test
