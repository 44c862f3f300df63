// The groups registry: its file, membership, and the changes of groups and
// members.
#include "registries/gestion_groupes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "registries/tests/registries_test_support.hpp"

namespace gestion_groupes_test {

namespace {

namespace gg = gestion_groupes;
using namespace registries_test_support;

// The file the groups registry reads at its start and writes again after a change. The tests
// prepare it before a child starts and compare it after the child has ended.
std::string groups_path(const test_installation& inst) {
    return admin_file(inst, "ZT_groups");
}

// Serves both as input for the registry and as the text expected from it, so it must follow the
// registry's writing to the byte. The groups and their members come out in the order given, which
// lets a test state the order it expects.
std::string groups_file(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
    // The count in the header is taken from the vector, so it always agrees with the definitions
    // below it. Files with a wrong count are written by hand in KeywordCasesAndBrokenFiles.
    std::string out =
        "This is the file that contains all the groups of the\nZentoria platform\n\nNB_GROUP " +
        std::to_string(groups.size()) + "\n\n";
    for (const auto& [id, members] : groups) {
        // The id is the first line after DEF_GROUP and the lines after it are members, up to
        // END_DEF_GROUP. Nothing marks a name as a name, which is why names that begin with a
        // keyword are refused.
        out += "DEF_GROUP\n" + id + "\n";
        for (const std::string& m : members) out += m + "\n";
        out += "END_DEF_GROUP\n\n";
    }
    return out;
}

// The group's members as the registry holds them, from the head.
std::vector<std::string> members_of(std::string_view group) {
    std::vector<std::string> names;
    // The list belongs to the caller, who has to free it. The head stays in l while c walks along
    // the cells, so that the whole list can be erased afterwards.
    gg::chv::liste l = gg::get_user_list(group);
    for (gg::chv::liste c = l; !gg::chv::el_courant_est_vide(c); c = gg::chv::suivant(c))
        names.emplace_back(zt_strings::view(*gg::chv::ptr_contenu(c)));
    gg::chv::erase_lst(l);
    return names;
}

// A start without a file makes the default group, writes it to disk and says so in a warning.
TEST(Groups, NoFileGivesTheDefaultGroup) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        check(gg::get_nb_group() == 1, "one group");
        // Gives no answer to check: it returns if the user is a member and raises if not, so
        // coming back from the call is the success.
        gg::check_user_name("Admin", "Administrator");
        // The two exceptions tell the cases apart: NOT_IN_GROUP for a known group without that
        // member, GROUP_NOT_REGISTERED for an unknown group.
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("Admin", "administrator"); }),
              "case counts");
        check(
            raises<gg::GROUP_NOT_REGISTERED>([] { gg::check_user_name("admin", "Administrator"); }),
            "group case counts");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "INIT_GROUPS_MANAGEMENT: Warning, creating default group file\n");
    // Read after the child has ended, so this is what the process really left on disk and not what
    // it held in memory.
    EXPECT_EQ(read_file(groups_path(inst)), groups_file({{"Admin", {"Administrator"}}}));
}

// Members read from the file go to the head: a process holds them in the
// reverse of the file's order and writes them so; the next process turns
// them round again.
TEST(Groups, TheMembersOrderFlipsAtEachReadingOfAWrittenFile) {
    const test_installation inst;
    write_file(groups_path(inst),
               groups_file({{"Admin", {"Administrator"}}, {"G", {"a", "b", "c"}}}));
    // Two children are needed because the order turns at a start of the registry, when the file is
    // read. Within one process it stays as it is.
    const child_result first = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        check(members_of("G") == std::vector<std::string>{"c", "b", "a"}, "reversed");
        // A new member goes to the head too: from c b a, adding x and then y gives y x c b a.
        gg::add_user_in_group("G", "x");
        gg::add_user_in_group("G", "y");
        gg::add_user_in_group("G", "x");  // already a member: the file is rewritten all the same
        check(members_of("G") == std::vector<std::string>{"y", "x", "c", "b", "a"}, "newest first");
    });
    EXPECT_EQ(first.exit_code, 0) << first.error << first.out;
    // The writing goes from the head and does not turn the order back, so the file now equals the
    // list in memory.
    EXPECT_EQ(read_file(groups_path(inst)),
              groups_file({{"Admin", {"Administrator"}}, {"G", {"y", "x", "c", "b", "a"}}}));
    const child_result second = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        // In these tests this comes before a removal of a member or a group. Additions are made
        // without it.
        with_menu_caches();
        // The file's y x c b a is read into memory as a b c x y, and the rewrite puts that on
        // disk. Removing a name that is not a member raises nothing.
        gg::del_user_in_group("G", "nobody");  // changes nothing but the order in the file
    });
    EXPECT_EQ(second.exit_code, 0) << second.error << second.out;
    EXPECT_EQ(read_file(groups_path(inst)),
              groups_file({{"Admin", {"Administrator"}}, {"G", {"a", "b", "c", "x", "y"}}}));
}

// Fixes the order of the checks: first that more than one group exists, then that the group is not
// Admin, then that it is registered. The order shows in which exception and which trace the caller
// gets.
TEST(Groups, DeletingAGroupIsRefusedInItsOrder) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        with_menu_caches();
        // With one group, every deletion is refused first for that.
        for (const char* name : {"Nobody", "Admin"})
            check(raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::delete_group(name); }),
                  "the only group");
        // A second group is needed to get past the first check, so that the two others can be
        // reached.
        gg::groups g = gg::create_group();
        // Differs from Admin in case alone. It is accepted as a separate group and, further down,
        // deleted without the protection Admin has.
        gg::put_group_id(g, "admin");
        gg::put_group_user(g, "u1");
        gg::add_group(g);
        check(raises<gg::GROUPS_MANAGEMENT_ERROR>([] { gg::delete_group("Admin"); }), "Admin");
        // Now that two groups exist, the same unknown name gets its own exception. It adds no line
        // to the output expected below.
        check(raises<gg::GROUP_NOT_REGISTERED>([] { gg::delete_group("Nobody"); }), "unknown");
        check(gg::get_nb_group() == 2, "nothing removed");
        gg::delete_group("admin");  // not the administrators' group: case counts
        check(gg::get_nb_group() == 1, "removed");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                   "INIT_GROUPS_MANAGEMENT: Warning, creating default group file",
                                   "DELETE_GROUP : there must be at least one group!!!",
                                   "DELETE_GROUP : there must be at least one group!!!",
                                   "DELETE_GROUP : Cannot delete Admin group!!!"}));
    EXPECT_EQ(read_file(groups_path(inst)), groups_file({{"Admin", {"Administrator"}}}));
}

// The list is in reverse of the file, so a x b x is held as x b x a. Taking out both x leaves b a,
// which is also the order then written. The x at the head checks that the head itself can be
// removed.
TEST(Groups, RemovingAMemberRemovesEveryOccurrence) {
    const test_installation inst;
    write_file(groups_path(inst),
               groups_file({{"Admin", {"Administrator"}}, {"G", {"a", "x", "b", "x"}}}));
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        with_menu_caches();
        gg::del_user_in_group("G", "x");
        check(members_of("G") == std::vector<std::string>{"b", "a"},
              "both gone, the others in order");
        // An unknown group is an error, while an unknown member of a known group is not.
        check(raises<gg::GROUP_NOT_REGISTERED>([] { gg::del_user_in_group("H", "a"); }),
              "unknown group");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(read_file(groups_path(inst)),
              groups_file({{"Admin", {"Administrator"}}, {"G", {"b", "a"}}}));
}

// A rewrite that fails leaves the table and the file as they were.
TEST(Groups, AFailedRewriteChangesNothing) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        const std::string before = read_file(groups_path(inst));
        // The new file's name taken by a directory: the new file cannot be made.
        const std::string blocker = groups_path(inst) + ".new." + std::to_string(::getpid());
        // The name holds the process number, so it has to be worked out inside the child, the
        // process that does the rewrite. It must match the name the registry gives its new file;
        // otherwise the directory blocks nothing and the addition succeeds.
        check(::mkdir(blocker.c_str(), 0700) == 0, "blocker");
        check(raises<predefined::USE_ERROR>([] { gg::add_user_in_group("Admin", "u1"); }),
              "the rewrite fails");
        // The member must not be in memory either, or the process would hold a table that differs
        // from its file.
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("Admin", "u1"); }),
              "not in the table");
        check(read_file(groups_path(inst)) == before, "the file as it was");
        ::rmdir(blocker.c_str());
        // With the directory gone the same addition works, so the failure left nothing behind that
        // blocks a second try.
        gg::add_user_in_group("Admin", "u1");
        gg::check_user_name("Admin", "u1");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// The file has one name per line with no quoting, so a name with a line end or a leading keyword
// could not be read back as the same name. Such names are refused before the table or the file
// changes.
TEST(Groups, NamesTheFileCannotHoldAreRefused) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        const std::string before = read_file(groups_path(inst));
        // The keywords are recognised in any case, after leading spaces and with other words
        // behind them. Each refusal prints one line, and the first line of the output is the
        // default group's warning, so the name at index i of this list has its trace in lines[i +
        // 1].
        for (const char* name :
             {"", "a$b", "a\"b", "a`b", "a\\b", "a\nb", "END_DEF_GROUP", "end_def_group x",
              "  Def_User", "nb_users", "Nb_Group 3", "def_group"})
            check(
                raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::add_user_in_group("Admin", name); }),
                name);
        gg::groups g = gg::create_group();
        gg::put_group_id(g, "G$");
        check(raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::add_group(g); }), "group id");
        // The refused record is still usable: its id is replaced and the record is offered again,
        // this time with a bad member.
        gg::put_group_id(g, "G");
        gg::put_group_user(g, "ok");
        // Placed after an acceptable member, so that a check of one member alone would not be
        // enough.
        gg::put_group_user(g, "DEF_GROUP");
        check(raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::add_group(g); }), "member");
        check(gg::get_nb_group() == 1 && read_file(groups_path(inst)) == before, "nothing changed");
        // Hyphens, spaces, digits and underscores are allowed inside a name. A refusal here would
        // raise and also change the last line of the output.
        gg::add_user_in_group("Admin", "Jean-Paul Dupont_2");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "ADD_USER_IN_GROUP : The member name is refused: it is empty");
    EXPECT_EQ(lines[2], "ADD_USER_IN_GROUP : The member name is refused: it holds the character $");
    EXPECT_EQ(lines[7],
              "ADD_USER_IN_GROUP : The member name is refused: its first word is the keyword "
              "END_DEF_GROUP");
    // The name was given as "  Def_User". The trace shows the keyword in capitals and without the
    // spaces, not as it was typed.
    EXPECT_EQ(
        lines[9],
        "ADD_USER_IN_GROUP : The member name is refused: its first word is the keyword DEF_USER");
    EXPECT_EQ(lines.back(),
              "ADD_GROUP : The member name is refused: its first word is the keyword DEF_GROUP");
}

// The two lines printed when a name read from the file is too long or holds a control character:
// first the reason, then the general failure. The line end after the second is added where the
// output is compared.
const std::string kBadName =
    "INIT_GROUPS_MANAGEMENT : A name of the group management file cannot be held as it is: it is "
    "longer than 350 characters or holds a control character\n"
    "INIT_GROUPS_MANAGEMENT : The group management file is corrupted";

// Names of exactly 350 characters are read whole (the text reader gives
// such a line in two pieces), so a rewrite keeps every member.
TEST(Groups, NamesOfAnyLengthTheFileHoldsSurviveARewrite) {
    const test_installation inst;
    // The longest name that is accepted. With 351 characters the reading fails, as a row of
    // KeywordCasesAndBrokenFiles shows.
    const std::string group(350, 'g');
    const std::string member(350, 'm');
    write_file(groups_path(inst),
               groups_file({{"Admin", {"Administrator"}}, {group, {member, "short"}}}));
    // The first round reads the file made by the test, the second the file the registry wrote in
    // the first. A name cut or split by the rewrite would therefore show in the second round.
    for (int round = 0; round < 2; ++round) {
        const child_result r = run_in_child([&] {
            enter(inst);
            with_menu_caches();
            gg::init_groups_management();
            std::vector<std::string> members = members_of(group);
            // The order turns at each round, so the members are sorted before they are compared.
            std::sort(members.begin(), members.end());
            check(members == std::vector<std::string>{member, "short"}, "the members whole");
            gg::del_user_in_group(group, "nobody");  // a rewrite
        });
        EXPECT_EQ(r.exit_code, 0) << round << " " << r.error << r.out;
    }
}

// Gives whole file texts to the start of the registry and checks the outcome, the groups held
// afterwards and the exact output.
TEST(Groups, KeywordCasesAndBrokenFiles) {
    struct row {
        // The opening keywords may be in lower case, and words after END_DEF_GROUP are ignored. A
        // lower case end_def_group does not close the definition, so in that row the file runs out
        // inside G and the start fails.
        std::string text;
        std::string trace;  // empty: read whole
        // Also checked when the reading fails. With a header that announces 2 and one definition
        // in the file, the start raises but the complete group read before stays held, so 1 is
        // expected.
        int groups;         // after the reading
    } rows[] = {
        {"nb_group 1\ndef_group\nG\n\nm\nEND_DEF_GROUP trailing words\n", "", 1},
        {"NB_GROUP 0\n", "", 0},
        {"NB_GROUP 1\nDEF_GROUP\nG\nm\nend_def_group\n",
         "INIT_GROUPS_MANAGEMENT : The group management file is corrupted", 0},
        {"NB_GROUP 2\nDEF_GROUP\nG\nEND_DEF_GROUP\n",
         "INIT_GROUPS_MANAGEMENT : The group management file is corrupted", 1},
        {"NB_GROUP -1\n", "Bad header : the group management file is corrupted", 0},
        {"NB_GROUP x\n", "Bad header : the group management file is corrupted", 0},
        {"DEF_GROUP\nG\nEND_DEF_GROUP\n", "Bad header : the group management file is corrupted", 0},
        // Names the file cannot hold back as they are read.
        {"NB_GROUP 1\nDEF_GROUP\nG\tH\nm\nEND_DEF_GROUP\n", kBadName, 0},
        {"NB_GROUP 1\nDEF_GROUP\nG\n\f\fm\nEND_DEF_GROUP\n", kBadName, 0},
        {"NB_GROUP 1\nDEF_GROUP\nG\n" + std::string(351, 'm') + "\nEND_DEF_GROUP\n", kBadName, 0},
    };
    for (const row& w : rows) {
        const test_installation inst;
        write_file(groups_path(inst), w.text);
        const child_result r = run_in_child([&] {
            enter(inst);
            const bool failed =
                raises<gg::GROUPS_MANAGEMENT_ERROR>([] { gg::init_groups_management(); });
            // A row must fail exactly when it has a trace, so both a missing failure and an
            // unexpected one are caught.
            check(failed == !w.trace.empty(), "outcome");
            check(gg::get_nb_group() == w.groups,
                  "groups held: " + std::to_string(gg::get_nb_group()));
            // The count of free slots for text files must be the same after a good and a failed
            // reading, so a reading that raises still has to give its slot back.
            check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "slots free");
            // The one row that gets here is the first. Its file has an empty line and then m after
            // the id, and the reversal puts m ahead of the empty name.
            if (w.trace.empty() && w.groups == 1) {
                check(members_of("G") == std::vector<std::string>{"m", ""},
                      "an empty line is a member");
            }
        });
        EXPECT_EQ(r.exit_code, 0) << w.text << ": " << r.error;
        // A file read whole prints nothing at all, not even the default group's warning when it
        // announces 0 groups, because that warning is for a missing file.
        EXPECT_EQ(r.out, w.trace.empty() ? "" : w.trace + "\n") << w.text;
    }
}

// A group obtained from the registry has its own member list. Changing it has no effect on the
// table until it is given back through a call such as add_group.
TEST(Groups, RecordsAreCopies) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gg::init_groups_management();
        gg::groups g = gg::get_group_by_name("Admin");
        gg::put_group_user(g, "extra");
        // This form looks in the record it is given, while the one with a group name looks in the
        // table. The pair shows that the copy has the new member and the table does not.
        gg::check_user_name(g, "extra");
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("Admin", "extra"); }),
              "the table unchanged");
        // Positions start at 1 and there is one group, so 2 is the first position out of range.
        check(raises<gg::GROUPS_MANAGEMENT_ERROR>([] { (void)gg::get_group_by_pos(2); }), "beyond");
        gg::destroy_group(g);
        // Destroying empties the record in place: the id has length 0 and the list is empty, so
        // the variable can still be read afterwards.
        check(g.group_id.length == 0 && gg::chv::est_vide(g.members), "emptied");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// Every member list the registry makes is freed: copies, changes, failures
// and the end of the registry give their cells back.
TEST(Groups, MemberListsAreFreed) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        // Taken before the start, so that the default group's own list is part of what must be
        // given back.
        const std::int64_t cells = gg::chv::cellules_vivantes();
        gg::init_groups_management();
        with_menu_caches();
        gg::add_user_in_group("Admin", "a");
        gg::add_user_in_group("Admin", "b");
        gg::del_user_in_group("Admin", "a");
        {
            // The records live in an inner block so that their destructors have run before the
            // cells are counted at the end.
            gg::groups g = gg::get_group_by_name("Admin");
            gg::groups copy = g;
            // An assignment over a record that already has members: the old list has to be freed
            // and the new one copied, or the count would be off.
            copy = gg::get_group_by_pos(1);
            gg::put_group_user(copy, "c");
            gg::put_group_id(copy, "Other");
            gg::add_group(copy);
            // The record can be used again after its addition, and the second attempt fails
            // because Other is now taken. Cells made for the refused attempt must be freed too.
            check(raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::add_group(copy); }), "taken");
            gg::chv::liste l = gg::get_user_list("Other");
            gg::chv::erase_lst(l);
        }
        gg::delete_group("Other");
        // Frees the lists still in the table, here that of Admin, which is why the count comes
        // after it.
        gg::term_groups_management();
        check(gg::chv::cellules_vivantes() == cells,
              "cells left: " + std::to_string(gg::chv::cellules_vivantes() - cells));
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// A process killed while it makes the default file leaves either no file or
// the whole default: never an "Admin" group without its administrator.  The
// kills fall from the process's start to past its end, until both outcomes
// have been seen; the lock a killed process leaves is the next one's to take
// over.
TEST(Groups, AKillWhileTheDefaultIsMadeLeavesNoneOrAll) {
    const test_installation inst;
    // Starts a process that makes the default file and returns its number to the parent at once,
    // without waiting, so that the caller can choose when to kill it.
    const auto make_default = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            silence_output();
            // An exception must not leave this block, or the child would go on with the parent's
            // test code. The child then ends with _exit, which skips the exit handlers and the
            // flushing of buffers inherited from the parent.
            try {
                enter(inst);
                gg::init_groups_management();
            } catch (...) {
            }
            ::_exit(0);
        }
        return pid;
    };
    // How long making the file takes, uninterrupted.
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = make_default();
    ASSERT_GE(first, 0);
    ::waitpid(first, nullptr, 0);
    // Includes starting and ending the process, so it is an estimate of the time over which the
    // kills are spread, not of the writing alone.
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    int none = 0;
    int all = 0;
    // At least 24 rounds, so that each delay is used once, then on until both outcomes have been
    // seen, with a limit of 240 so that the test ends.
    for (int round = 0; round < 240 && (round < 24 || none == 0 || all == 0); ++round) {
        ::unlink(groups_path(inst).c_str());
        const pid_t pid = make_default();
        // Stops the test if the fork failed: with -1 as its target, kill would signal every
        // process this user may signal.
        ASSERT_GE(pid, 0);
        // The delay grows in steps of a sixteenth of the measured time: round 0 waits 0, round 16
        // the whole time and round 23 about 1.44 times as long. A child that has already ended
        // stays a zombie until waitpid, so its number cannot have passed to another process when
        // it is killed.
        std::this_thread::sleep_for(whole_run * (round % 24) / 16);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (!exists(groups_path(inst))) {
            ++none;
            continue;
        }
        ++all;
        // If the file exists under its final name it must be complete, whatever the moment of the
        // kill.
        EXPECT_EQ(read_file(groups_path(inst)), groups_file({{"Admin", {"Administrator"}}}))
            << "round " << round;
    }
    // Without at least one of each outcome the kills missed the moment that matters, and the
    // rounds would prove nothing.
    EXPECT_GT(none, 0) << "no kill fell before the file was made";
    EXPECT_GT(all, 0) << "no kill fell after the file was made";
}

}  // namespace

}  // namespace gestion_groupes_test
