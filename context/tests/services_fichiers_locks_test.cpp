// Lock files: their paths, setting and releasing them, and the exclusion
// they give between processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "containers/predefined.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "context/tests/installation_support.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace services_fichiers_locks_test {

namespace {

namespace sf = services_fichiers;
namespace cg = contexte_global;
using namespace output_files_test_support;
using installation_support::test_installation;
using utilitaires_traces::categorie_de_traces;

const zt_strings::vstring X = zt_strings::to_vstring("X");

std::string lock_path(const zt_strings::vstring& name, bool user, bool session) {
    return sf::get_path(sf::get_lock_name(name, user, session));
}

TEST(Locks, PathsOfTheLockKinds) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        const std::string euid = std::to_string(::geteuid());
        check(lock_path(X, false, false) == inst.tmp + "/X.lock", "T/name.lock");
        check(lock_path(X, true, false) == inst.tmp + "/X." + euid + ".lock", "T/name.U.lock");
        check(lock_path(zt_strings::to_vstring("ZT_exec_finished"), false, true) ==
                  "ZT_MNGR/ZT_exec_finished.lock",
              "in a tool");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    // Before the installation is read the directory is empty.
    const child_result before = run_in_child([&] {
        sf::reset_for_tests();
        check(lock_path(X, false, false) == "/X.lock", "no directory yet");
    });
    EXPECT_EQ(before.exit_code, 0) << before.error;
}

TEST(Locks, GettingTheNameIsTraced) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        inst.enter();
        utilitaires_traces::enable_trace(categorie_de_traces::U_SERVICES_FICHIERS);
        (void)sf::get_lock_name(X, true, false);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "--> GET_LOCK_NAME ( X, TRUE, FALSE)\n  VRET = " + inst.tmp + "/X." +
                         std::to_string(::geteuid()) + ".lock\n<-- GET_LOCK_NAME\n");
}

TEST(Locks, BothFlagsAreRefusedFirstEverywhere) {
    const child_result r = run_in_child([] {
        sf::reset_for_tests();  // not even initialised: the refusal comes first
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { (void)sf::get_lock_name(X, true, true); }),
              "get");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { (void)sf::is_lock_set(X, true, true); }),
              "is");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::set_lock(X, true, true); }), "set");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::unset_lock(X, true, true); }), "unset");
        // One flag: the initialisation is checked, without a trace.
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                  [] { (void)sf::is_lock_set(X, true, false); }),
              "is, not initialised");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([] { sf::set_lock(X, false, false); }),
              "set, not initialised");
        check(
            raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>([] { sf::unset_lock(X, false, false); }),
            "unset, not initialised");
        check(raises<sf::SERVICES_FICHIERS_NOT_INITIALIZED>(
                  [] { sf::set_lock_by_name(sf::create_file_link("/nowhere/x.lock")); }),
              "by name, not initialised");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "GET_LOCK_NAME : USER_RELATED and SESSION_RELATED cannot be set together\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_FALSE(exists("/X.lock"));
}

TEST(Locks, SetThenUnsetAndTheirRefusals) {
    const test_installation inst;
    const std::string path = inst.tmp + "/X.lock";
    const child_result r = run_in_child([&] {
        inst.enter();
        check(!sf::is_lock_set(X, false, false), "not set");
        sf::set_lock(X, false, false);
        check(sf::is_lock_set(X, false, false), "set");
        struct stat st;
        check(::stat(path.c_str(), &st) == 0 && st.st_size == 0 && (st.st_mode & 0777) == 0600,
              "an empty file of mode 0600");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::set_lock(X, false, false); }), "twice");
        sf::unset_lock(X, false, false);
        check(!sf::is_lock_set(X, false, false), "unset");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::unset_lock(X, false, false); }),
              "unset twice");
        // A lock file made by another process, whatever it holds, counts.
        write_file(path, "someone else's\n");
        check(sf::is_lock_set(X, false, false), "another's");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::set_lock(X, false, false); }), "taken");
        check(read_file(path) == "someone else's\n", "left as it was");
        // By name.
        const sf::file_link by_name = sf::create_file_link(inst.tmp + "/ZT_exec_finished.lock");
        sf::set_lock_by_name(by_name);
        check(exists(sf::get_path(by_name)), "made by name");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([&] { sf::set_lock_by_name(by_name); }),
              "by name twice");
        // No lock operation makes a directory.
        check(raises<predefined::NAME_ERROR>(
                  [&] { sf::set_lock_by_name(sf::create_file_link(inst.tmp + "/none/x.lock")); }),
              "a missing directory");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "SET_LOCK : Lock " + path +
                         " is already set.\n"
                         "UNSET_LOCK : Lock " +
                         path +
                         " is not previously set.\n"
                         "SET_LOCK : Lock " +
                         path +
                         " is already set.\n"
                         "SET_LOCK_BY_NAME : Lock " +
                         inst.tmp + "/ZT_exec_finished.lockalready set\n");
}

TEST(Locks, APlantedLinkIsNeverFollowed) {
    const test_installation inst;
    const std::string path = inst.tmp + "/X.lock";
    const std::string victim = inst.root / "victim";
    for (const bool victim_exists : {false, true}) {
        ::unlink(path.c_str());
        ::unlink(victim.c_str());
        if (victim_exists) write_file(victim, "precious\n");
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        const child_result r = run_in_child([&] {
            inst.enter();
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::set_lock(X, false, false); }),
                  "refused as set");
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(
                      [&] { sf::set_lock_by_name(sf::create_file_link(path)); }),
                  "by name too");
        });
        EXPECT_EQ(r.exit_code, 0) << r.error;
        EXPECT_EQ(read_file(victim), victim_exists ? "precious\n" : "<missing>") << "untouched";
    }
}

// A link that points nowhere is no lock, for every operation alike: none
// is set, none can be set or unset there, and the link stays.
TEST(Locks, ALinkThatPointsNowhereIsNoLockForEveryOperation) {
    const test_installation inst;
    const std::string path = inst.tmp + "/X.lock";
    const std::string nowhere = inst.root / "nowhere";
    ASSERT_EQ(::symlink(nowhere.c_str(), path.c_str()), 0);
    const child_result r = run_in_child([&] {
        inst.enter();
        check(!sf::is_lock_set(X, false, false), "not set");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::set_lock(X, false, false); }), "set");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { sf::unset_lock(X, false, false); }),
              "unset");
        check(raises<sf::PANIQUE_NOM_DE_FICHIERS>(
                  [&] { sf::set_lock_by_name(sf::create_file_link(path)); }),
              "by name");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string said =
        " : Lock " + path + " is not a lock but a symbolic link that points nowhere; it is left "
                            "as it is.\n";
    EXPECT_EQ(r.out, "SET_LOCK" + said + "UNSET_LOCK" + said + "SET_LOCK_BY_NAME" + said);
    char target[512];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), nowhere);
    EXPECT_FALSE(exists(nowhere));
}

TEST(Locks, OneOfTwoRacingProcessesWinsEachRound) {
    const test_installation inst;
    const std::string path = inst.tmp + "/ZT_administration.lock";
    constexpr int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t racers[2];
        for (pid_t& racer : racers) {
            racer = ::fork();
            ASSERT_GE(racer, 0);
            if (racer == 0) {
                ::close(go[1]);
                // The loser's refusal line is of no interest here.
                const int null_fd = ::open("/dev/null", O_WRONLY);
                if (null_fd >= 0) ::dup2(null_fd, 1);
                int code = 2;
                try {
                    inst.enter();
                    char c;
                    if (::read(go[0], &c, 1) != 1) ::_exit(4);  // both start together
                    try {
                        sf::set_lock(zt_strings::to_vstring("ZT_administration"), false, false);
                        code = 0;
                    } catch (const sf::PANIQUE_NOM_DE_FICHIERS&) {
                        code = 1;
                    }
                } catch (...) {
                }
                ::_exit(code);
            }
        }
        ::close(go[0]);
        ASSERT_EQ(::write(go[1], "go", 2), 2);
        ::close(go[1]);
        int winners = 0;
        for (const pid_t racer : racers) {
            int status = 0;
            ASSERT_EQ(::waitpid(racer, &status, 0), racer);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 1) << "round " << round << ": exit " << code;
            winners += code == 0;
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// A held lock: made naming this process and under its record lock; while
// its holder lives it is set for everyone and nobody else takes it; once
// its holder has died (killed, its file left) the next look takes it back
// (traced, removed), and the next taker makes it anew in its own name.
TEST(Locks, AHeldLockIsTakenBackOnceItsHolderDied) {
    const test_installation inst;
    const std::string path = inst.tmp + "/X.lock";
    const std::string taken_back = " : Lock " + path + " was held by no living process: taken back\n";
    // Held by a living process: set, and not to be taken.
    const pid_t holder = os_test_support::lock_holder(path);
    ASSERT_GT(holder, 0);
    child_result r = run_in_child([&] {
        inst.enter();
        check(sf::is_held_lock_set(X, false, false), "set while its holder lives");
        check(!sf::take_held_lock(X, false, false), "not taken");
        check(!sf::holds_lock(X, false, false), "not this process's");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "");
    // Its holder killed, its file left: taken back at the first look.
    os_test_support::end_process(holder);
    ASSERT_TRUE(exists(path));
    r = run_in_child([&] {
        inst.enter();
        bool back = false;
        check(!sf::is_held_lock_set(X, false, false, &back), "not set");
        check(back, "said taken back");
        check(!exists(path), "its file removed");
        check(!sf::is_held_lock_set(X, false, false, &back) && !back, "nothing to take back twice");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "IS_LOCK_SET" + taken_back);
    // Taken: names its holder, set for another process, let go by unset.
    write_file(path, "");
    const std::string done = inst.root / "done";
    r = run_in_child([&] {
        inst.enter();
        check(sf::take_held_lock(X, false, false), "taken over");
        check(sf::take_held_lock(X, false, false), "held already");
        check(sf::holds_lock(X, false, false), "this process's");
        // Read from another process: a holder that opens its lock file and
        // closes it again lets the record lock go.
        const std::string me = std::to_string(::getpid()) + "\n";
        const child_result other = run_in_child([&] {
            inst.enter();
            check(read_file(path) == me, "names its holder");
            check(sf::is_held_lock_set(X, false, false), "set for another");
            check(!sf::take_held_lock(X, false, false), "not another's to take");
        });
        check(other.exit_code == 0 && other.out.empty(), "another process: " + other.error + other.out);
        sf::unset_lock(X, false, false);
        check(!exists(path) && !sf::holds_lock(X, false, false), "let go");
        // A held lock whose file went meanwhile is let go quietly.
        check(sf::take_held_lock(X, false, false), "taken again");
        ::unlink(path.c_str());
        sf::let_held_lock_go(X, false, false);
        check(!sf::holds_lock(X, false, false) && !exists(path), "let go without its file");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "SET_LOCK" + taken_back);
}

// Whatever stands at a held lock's name that is no lock (a link to a file
// or one that points nowhere, a directory, a named pipe, a file this
// account cannot open, as one left by a run as root is for a service
// account) is refused by each operation on the held lock, in words that
// name the path and what stands there, and left as it is: never taken,
// never a lock set, never a free one.
TEST(Locks, WhatIsNoLockAtAHeldLocksNameIsRefusedNamingIt) {
    const bool root = ::geteuid() == 0;
    struct a_case {
        const char* name;
        void (*make)(const std::string& path, const std::string& elsewhere);
        const char* why;
    };
    const a_case cases[] = {
        {"dangling link", [](const std::string& p, const std::string& e) { (void)::symlink(e.c_str(), p.c_str()); },
         "is a link that points nowhere"},
        {"link to a file",
         [](const std::string& p, const std::string& e) {
             write_file(e, "");
             (void)::symlink(e.c_str(), p.c_str());
         },
         "is a symbolic link, not a file"},
        {"directory", [](const std::string& p, const std::string&) { (void)::mkdir(p.c_str(), 0700); },
         "is a directory, not a file"},
        {"named pipe", [](const std::string& p, const std::string&) { (void)::mkfifo(p.c_str(), 0600); },
         "is a named pipe, not a file"},
        {"file this account cannot open",
         [](const std::string& p, const std::string&) {
             write_file(p, "1\n");
             (void)::chmod(p.c_str(), 0);
         },
         "is a file this account cannot open (Permission denied)"},
    };
    for (const a_case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_installation inst;
        const std::string path = inst.tmp + "/X.lock";
        const std::string elsewhere = inst.root / "elsewhere";
        c.make(path, elsewhere);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const bool unopenable = std::string_view(c.name) == "file this account cannot open";
        // The administrator opens any file: an account of its own is made
        // for the child, which reaches the lock's directory.
        if (unopenable && root) {
            ASSERT_EQ(::chmod(inst.root.path.c_str(), 0711), 0);
            ASSERT_EQ(::chmod(inst.tmp.c_str(), 0711), 0);
        }
        const child_result r = run_in_child([&] {
            inst.enter();
            if (unopenable && root) check(::setgid(65534) == 0 && ::setuid(65534) == 0, "an unprivileged account");
            check(sf::held_lock_fault(X, false, false) == c.why, "said: " + sf::held_lock_fault(X, false, false));
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { (void)sf::take_held_lock(X, false, false); }), "taken");
            check(raises<sf::PANIQUE_NOM_DE_FICHIERS>([] { (void)sf::is_held_lock_set(X, false, false); }),
                  "looked at");
            check(!sf::holds_lock(X, false, false), "not held");
        });
        EXPECT_EQ(r.exit_code, 0) << r.error;
        const std::string said = std::string_view(c.name) == "dangling link"
                                     ? " : Lock " + path +
                                           " is not a lock but a symbolic link that points nowhere; it is "
                                           "left as it is.\n"
                                     : " : Lock " + path + " is not a lock: it " + c.why + "; it is left as it is.\n";
        EXPECT_EQ(r.out, "SET_LOCK" + said + "IS_LOCK_SET" + said);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (std::string_view(c.name) == "dangling link") {
            EXPECT_FALSE(exists(elsewhere));
        }
        if (!S_ISDIR(after.st_mode)) (void)::unlink(path.c_str());
    }
}

}  // namespace

}  // namespace services_fichiers_locks_test
