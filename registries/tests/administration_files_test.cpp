// What the users, groups and formalism files go through beside the
// registries' own rules, the same for the three: changes of other processes
// kept, the files' modes, processes killed in the middle of a change (the
// file whole, the administration lock recovered by the next change, no copy
// of the file left behind) and the lock between live processes.  Each test
// runs over the table of the three registries.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "registries/tests/registries_test_support.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace administration_files_test {

namespace {

namespace gu = gestion_utilisateurs;
namespace gg = gestion_groupes;
namespace fm = formalism_management;
using namespace registries_test_support;

// One registry: its file, how a process starts it, a change that adds an
// entry and the one that takes it away, and what it holds.
struct registry {
    const char* name;
    const char* file;  // in the global administration directory
    int mode;
    const char* add_operation;  // the name the lock's trace lines give the addition
    void (*prepare)(const test_installation&);  // the files before any change
    void (*start)();                            // the registries a process starts
    void (*add)(const std::string& tag);
    void (*remove)(const std::string& tag);
    bool (*has)(const std::string& tag);
    // Checks that the file reads whole: what prepare made, with or without
    // the entry "passing".
    void (*whole)();
    // Another change, made at a login (none: nullptr), and whether the file
    // holds it.
    void (*login)();
    bool (*logged_in)();
};

const std::string users_before =
    "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS 1\n\n"
    "DEF_USER\nAdministrator\n/h/adm\nab\n\n";
const std::string groups_before =
    "This is the file that contains all the groups of the\nZentoria platform\n\nNB_GROUP 1\n\n"
    "DEF_GROUP\nAdmin\nAdministrator\nEND_DEF_GROUP\n\n";

// The home of an account: in the installation (the process's working
// directory is there), where deleting the account erases its menu caches.
std::string home_of(const std::string& id) {
    return interface_os::get_current_directory_path() + "/h/" + id;
}

void add_account(const std::string& id) {
    gu::users u = gu::create_user();
    gu::put_user_id(u, id);
    gu::put_user_home_dir(u, home_of(id));
    // A stored value as it stands: hashing would only slow the changes down.
    u.user_password = zt_strings::to_vstring("legacy");
    gu::add_user(u);
}

const registry registries[] = {
    {"users", "ZT_users", 0600, "ADD_USER",
     [](const test_installation& inst) {
         write_file(admin_file(inst, "ZT_users"), users_before);
         write_file(admin_file(inst, "ZT_groups"), groups_before);
     },
     [] {
         gu::init_users_management();
         gg::init_groups_management();
         with_menu_caches(false);
     },
     add_account, [](const std::string& tag) { gu::delete_user(tag); },
     [](const std::string& tag) { return gu::does_user_exist(tag); },
     [] {
         check(gu::does_user_exist("Administrator"), "the administrator");
         check(gu::get_nb_users() == 1 || (gu::get_nb_users() == 2 && gu::does_user_exist("passing")),
               "one version or the other");
     },
     // The legacy value "ab" is the password "a2" ('2' moves by 48 to 'b'),
     // upgraded to a hash at the login.
     [] {
         check(!raises<gu::BAD_PASSWORD>(
                   [] { gu::check_password(gu::get_user_by_name("Administrator"), "a2"); }),
               "logged in");
     },
     [] {
         return gu::kind_of(zt_strings::view(
                    gu::get_user_by_name("Administrator").user_password)) ==
                gu::stored_kind::YESCRYPT;
     }},
    {"groups", "ZT_groups", 0644, "ADD_USER_IN_GROUP",
     [](const test_installation& inst) {
         write_file(admin_file(inst, "ZT_groups"), groups_before);
         // The members the changes add are registered users, whose menu
         // caches the changes erase.
         std::string users = "NB_USERS 4\n";
         for (const char* id : {"passing", "next", "from_other", "mine"})
             users += std::string("DEF_USER\n") + id + "\n" + inst.root / id + "\n-\n";
         write_file(admin_file(inst, "ZT_users"), users);
     },
     [] {
         gg::init_groups_management();
         with_menu_caches();
     },
     [](const std::string& tag) { gg::add_user_in_group("Admin", tag); },
     [](const std::string& tag) { gg::del_user_in_group("Admin", tag); },
     [](const std::string& tag) {
         return !raises<gg::NOT_IN_GROUP>([&] { gg::check_user_name("Admin", tag); });
     },
     [] {
         check(gg::get_nb_group() == 1, "one group");
         gg::check_user_name("Admin", "Administrator");
         std::int32_t members = 0;
         gg::chv::liste l = gg::get_user_list("Admin");
         for (gg::chv::liste c = l; !gg::chv::el_courant_est_vide(c); c = gg::chv::suivant(c))
             ++members;
         gg::chv::erase_lst(l);
         check(members == 1 || members == 2, "one version or the other");
     },
     nullptr, nullptr},
    {"formalisms", "ZT_formalisms", 0644, "ADD_FORMALISM",
     [](const test_installation& inst) {
         const child_result made = run_in_child([&] {
             enter(inst);
             fm::init_formalism_management();
             fm::add_formalism(plain_formalism("First"));
         });
         if (made.exit_code != 0) std::abort();
     },
     [] { fm::init_formalism_management(); },
     [](const std::string& tag) { fm::add_formalism(plain_formalism(tag)); },
     [](const std::string& tag) { fm::del_formalism(plain_formalism(tag)); },
     [](const std::string& tag) { return fm::does_formalism_exist(zt_strings::to_vstring(tag)); },
     [] {
         check(fm::does_formalism_exist(zt_strings::to_vstring("First")), "the first");
         check(fm::get_nb_formalism() == 1 || fm::get_nb_formalism() == 2,
               "one version or the other");
     },
     nullptr, nullptr},
};

std::string lock_path(const test_installation& inst) {
    return inst.tmp + "/ZT_administration.lock";
}

// The names in the global administration directory, sorted.
std::vector<std::string> admin_names(const test_installation& inst) {
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.admin.c_str(), names);
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

constexpr std::string_view taken_over = " was held by no living process: taken over";

// A process that starts the registry, then adds the entry "passing" and
// takes it away again without end, killed (SIGKILL) the delay after its
// first addition began.
void kill_while_changing(const test_installation& inst, const registry& reg,
                         std::chrono::microseconds delay) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        silence_output();
        try {
            enter(inst);
            reg.start();
            // Left by the process killed before.
            if (reg.has("passing")) reg.remove("passing");
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                reg.add("passing");
                reg.remove("passing");
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1) << reg.name << ": the changes never began";
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << reg.name << ": the changes stopped before the kill";
}

// The change after a kill, in a new process: the file reads whole, an entry
// is added and taken away again within the lock's wait, and the file still
// reads whole.
child_result next_change(const test_installation& inst, const registry& reg) {
    return run_in_child([&] {
        enter(inst);
        reg.start();
        reg.whole();
        reg.add("next");
        check(reg.has("next"), "added");
        reg.remove("next");
        reg.whole();
    });
}

// Another process changes the registry after this one started it: this
// process's own changes (a login's too) keep the other's, and the file has
// its mode.
TEST(AdministrationFiles, AChangeKeepsWhatAnotherProcessWroteMeanwhile) {
    for (const registry& reg : registries) {
        const test_installation inst;
        reg.prepare(inst);
        const child_result r = run_in_child([&] {
            enter(inst);
            reg.start();
            const child_result other = run_in_child([&] {
                enter(inst);
                reg.start();
                reg.add("from_other");
            });
            check(other.exit_code == 0, "the other process: " + other.error);
            if (reg.login != nullptr) reg.login();
            reg.add("mine");
            check(reg.has("from_other"), "the other's entry seen");
        });
        EXPECT_EQ(r.exit_code, 0) << reg.name << ": " << r.error << r.out;
        EXPECT_EQ(r.out, "") << reg.name;
        const child_result read = run_in_child([&] {
            enter(inst);
            reg.start();
            check(reg.has("from_other") && reg.has("mine"), "both in the file");
            check(reg.logged_in == nullptr || reg.logged_in(), "the login's change in the file");
        });
        EXPECT_EQ(read.exit_code, 0) << reg.name << ": " << read.error;
        EXPECT_EQ(mode_of(admin_file(inst, reg.file)), reg.mode) << reg.name;
    }
}

// The entry that process n adds at its change k.
std::string tag_of(int n, int k) {
    std::string tag("p");
    tag.append(std::to_string(n)).append("_").append(std::to_string(k));
    return tag;
}

// Four processes change the registry at once, ten times each: the lock lets
// one at a time through, and every change is kept.
TEST(AdministrationFiles, ChangesFromFourProcessesAtOnceAreAllKept) {
    constexpr int processes = 4;
    constexpr int changes = 10;
    for (const registry& reg : registries) {
        const test_installation inst;
        reg.prepare(inst);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> pids;
        for (int n = 0; n < processes; ++n) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                silence_output();
                int code = 1;
                try {
                    enter(inst);
                    verrou_administration::set_wait_ms(10000);
                    reg.start();
                    char c;
                    if (::read(go[0], &c, 1) == 0) {  // all start together
                        for (int k = 0; k < changes; ++k)
                            reg.add(tag_of(n, k));
                        code = 0;
                    }
                } catch (...) {
                }
                ::_exit(code);
            }
            pids.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << reg.name;
        }
        const child_result r = run_in_child([&] {
            enter(inst);
            reg.start();
            for (int n = 0; n < processes; ++n)
                for (int k = 0; k < changes; ++k) {
                    const std::string tag = tag_of(n, k);
                    check(reg.has(tag), "a change lost: " + tag);
                }
        });
        EXPECT_EQ(r.exit_code, 0) << reg.name << ": " << r.error;
        EXPECT_FALSE(exists(lock_path(inst))) << reg.name;
    }
}

// A lock file that no process holds (its holder died, or a person made it)
// is taken over by the next change, which says so and lets it go as any
// other; a link or a directory at the lock's name is no lock to take: it
// is refused at once, named, and left there.
TEST(AdministrationFiles, ALockFileThatNoProcessHoldsIsTakenOverByTheNextChange) {
    for (const registry& reg : registries) {
        const test_installation inst;
        reg.prepare(inst);
        write_file(lock_path(inst), "");
        const child_result r = next_change(inst, reg);
        EXPECT_EQ(r.exit_code, 0) << reg.name << ": " << r.error << r.out;
        EXPECT_EQ(r.out, std::string(reg.add_operation) + " : the administration lock " +
                             lock_path(inst) + std::string(taken_over) + "\n");
        EXPECT_FALSE(exists(lock_path(inst))) << reg.name;
    }
    const registry& reg = registries[1];
    for (const bool directory : {false, true}) {
        const test_installation inst;
        reg.prepare(inst);
        const std::string target = inst.root / "elsewhere";
        ASSERT_EQ(directory ? ::mkdir(lock_path(inst).c_str(), 0700)
                            : ::symlink(target.c_str(), lock_path(inst).c_str()),
                  0);
        const child_result r = run_in_child([&] {
            enter(inst);
            // No wait makes such a thing free: refused without one.
            verrou_administration::set_wait_ms(5000);
            reg.start();
            const auto begun = std::chrono::steady_clock::now();
            check(raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { reg.add("next"); }), "refused");
            check(std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(2000), "at once");
        });
        EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
        // Refused at once in words that say what stands there, not as
        // held by a process.
        EXPECT_EQ(r.out, std::string(reg.add_operation) + " : the administration lock " +
                             lock_path(inst) + " is not a lock: it " +
                             (directory ? "is a directory, not a file" : "is a link that points nowhere") +
                             "; it is left as it is.\n");
        EXPECT_TRUE(exists(lock_path(inst)));
        EXPECT_FALSE(exists(target)) << "the link not followed";
    }
}

// A process killed at any moment of its changes leaves a file that reads
// whole, and the administration lock to the next change, which takes it
// over within the lock's wait (the kills fall at 50 delays, many of them
// while the lock is held).
TEST(AdministrationFiles, AKillDuringAChangeLeavesAWholeFileAndTheLockToTheNextChange) {
    constexpr int rounds = 50;
    for (const registry& reg : registries) {
        const test_installation inst;
        reg.prepare(inst);
        int left = 0;
        for (int round = 0; round < rounds; ++round) {
            kill_while_changing(inst, reg, std::chrono::microseconds(150 * round));
            const bool lock_left = exists(lock_path(inst));
            left += lock_left ? 1 : 0;
            const child_result r = next_change(inst, reg);
            EXPECT_EQ(r.exit_code, 0) << reg.name << ", round " << round << ": " << r.error << r.out;
            bool took_over = false;
            for (const std::string& line : lines_of(r.out)) {
                took_over = took_over || ends_with(line, taken_over);
                EXPECT_TRUE(ends_with(line, taken_over) || ends_with(line, "is removed"))
                    << reg.name << ", round " << round << ": " << line;
            }
            EXPECT_EQ(took_over, lock_left) << reg.name << ", round " << round << ": " << r.out;
            EXPECT_FALSE(exists(lock_path(inst))) << reg.name << ", round " << round;
        }
        EXPECT_GT(left, 0) << reg.name << ": no kill fell while the lock was held";
    }
}

// A process killed while it rewrites the users file (60 delays) leaves no
// copy of it (its password hashes) beside it once the next change is made:
// the users and groups files alone remain.
TEST(AdministrationFiles, AKilledRewriteLeavesNoCopyOfTheUsersFileAfterTheNextChange) {
    constexpr int rounds = 60;
    const registry& reg = registries[0];
    const test_installation inst;
    reg.prepare(inst);
    const std::vector<std::string> expected{"ZT_groups", "ZT_users"};
    for (int round = 0; round < rounds; ++round) {
        kill_while_changing(inst, reg, std::chrono::microseconds(125 * round));
        const child_result r = next_change(inst, reg);
        EXPECT_EQ(r.exit_code, 0) << "round " << round << ": " << r.error << r.out;
        EXPECT_EQ(admin_names(inst), expected) << "round " << round;
    }
}

// What a rewrite killed before its rename left beside the file (its name,
// ".new." and a process id) is removed by the next change, which says so;
// other names are not touched.
TEST(AdministrationFiles, TheNextChangeRemovesWhatKilledRewritesLeft) {
    for (const registry& reg : registries) {
        const test_installation inst;
        reg.prepare(inst);
        const std::string file = admin_file(inst, reg.file);
        write_file(file + ".new.4242", read_file(file));
        write_file(file + ".new.4242x", "kept");
        write_file(file + ".newer", "kept");
        const child_result r = next_change(inst, reg);
        EXPECT_EQ(r.exit_code, 0) << reg.name << ": " << r.error << r.out;
        EXPECT_EQ(r.out, "REWRITE_FILE : " + file + " : " + file +
                             ".new.4242, left by a rewrite that did not end, is removed\n");
        EXPECT_FALSE(exists(file + ".new.4242")) << reg.name;
        EXPECT_TRUE(exists(file + ".new.4242x")) << reg.name;
        EXPECT_TRUE(exists(file + ".newer")) << reg.name;
    }
}

}  // namespace

}  // namespace administration_files_test
