// The users registry: its file, the default administrator, lookups, stored
// passwords, and the changes of accounts.
#include "registries/gestion_utilisateurs.hpp"

#include <gtest/gtest.h>
#include <crypt.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "registries/gestion_groupes.hpp"
#include "registries/tests/password_test_support.hpp"
#include "registries/tests/registries_test_support.hpp"

namespace gestion_utilisateurs_test {

namespace {

namespace gu = gestion_utilisateurs;
namespace gg = gestion_groupes;
using namespace registries_test_support;
using password_test_support::hash_under;
using password_test_support::library_hash;
using password_test_support::unscrambled;

std::string users_path(const test_installation& inst) {
    return admin_file(inst, "ZT_users");
}

struct account {
    std::string id, home, stored;
};

std::string users_file(const std::vector<account>& accounts) {
    std::string out =
        "This is the file that contains all the users of the\nZentoria environment\n\nNB_USERS " +
        std::to_string(accounts.size()) + "\n\n";
    for (const account& a : accounts)
        out += "DEF_USER\n" + a.id + "\n" + a.home + "\n" + a.stored + "\n\n";
    return out;
}

void set_initial_password(const test_installation& inst, const std::string& password) {
    write_file(admin_file(inst, "ZT_initial_admin_password"), password + "\n");
}

// The hashed value of a password, made by the registry itself.
std::string stored_hash(std::string_view password) {
    gu::users u = gu::create_user();
    gu::put_user_password(u, password);
    return std::string(zt_strings::view(u.user_password));
}

// Whether the value is a hash the crypt library verifies, by the
// registry's own classification.
bool hashed(std::string_view stored) {
    return gu::verified_by_the_library(gu::kind_of(stored));
}

bool verifies(const gu::users& u, std::string_view candidate) {
    return !raises<gu::BAD_PASSWORD>([&] { gu::check_password(u, candidate); });
}

TEST(Users, NoFileInsideTheEnvironmentGivesTheDefaultAdministrator) {
    const test_installation inst;
    set_initial_password(inst, "Initial-Pa55");
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        check(gu::get_nb_users() == 1, "one user");
        const gu::users admin = gu::get_user_by_name("Administrator");
        check(verifies(admin, "Initial-Pa55"), "the setting's password");
        check(!verifies(admin, "Initial-Pa56") && !verifies(admin, "initial-Pa55") &&
                  !verifies(admin, ""),
              "near misses refused");
        const std::vector<std::string> lines = lines_of(read_file(users_path(inst)));
        check(lines.size() == 10, "ten lines");
        const std::string home = inst.tmp + "/AdmWorkspace." + std::to_string(::getpid());
        check(lines[7] == home, "home: " + lines[7]);
        check(read_file(users_path(inst)) == users_file({{"Administrator", home, lines[8]}}),
              "the file");
        check(hashed(lines[8]), "a hash");
        check(mode_of(users_path(inst)) == 0600, "mode 0600");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "GET_USER_LIST_INFO: Warning, creating default user file\n");
    EXPECT_EQ(r.out.find("Initial-Pa55"), std::string::npos);
}

TEST(Users, WithoutTheSettingNothingIsWrittenAndTheNextOperationRetries) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); }), "refused");
        check(!exists(users_path(inst)), "nothing written");
        set_initial_password(inst, "later");
        check(gu::get_nb_users() == 1, "made at the next try");
        check(verifies(gu::get_user_by_position(1), "later"), "with the setting's password");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "GET_USER_LIST_INFO : There is no user file and the initial administrator "
                  "password is not set: the default user file is not created",
                  "GET_USER_LIST_INFO: Warning, creating default user file"}));
}

TEST(Users, ALostFileNextToOtherUsersGroupsIsNotReplaced) {
    const test_installation inst;
    set_initial_password(inst, "pw");
    write_file(admin_file(inst, "ZT_groups"),
               "NB_GROUP 1\n\nDEF_GROUP\nAdmin\nAdministrator\njdoe\nEND_DEF_GROUP\n");
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); }), "refused");
        check(!exists(users_path(inst)), "nothing written");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(
        r.out,
        "GET_USER_LIST_INFO : There is no user file but the group file names other users than the "
        "administrator: the default user file is not created\n");
}

TEST(Users, StandaloneWithoutAFileTheRegistryIsEmpty) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst, false);
        gu::init_users_management();
        check(gu::get_nb_users() == 0 && !exists(users_path(inst)), "empty, nothing written");
        check(raises<gu::USER_NOT_REGISTERED>([] { (void)gu::get_user_by_name("Administrator"); }),
              "nobody");
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_user_by_position(1); }),
              "no first");
        gu::users u = gu::create_user();
        gu::put_user_id(u, "jdoe");
        gu::put_user_home_dir(u, "/home/jdoe");
        gu::put_user_password(u, "pw");
        gu::add_user(u);
        check(gu::get_nb_users() == 1 && exists(users_path(inst)),
              "the file made with the one account");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "GET_USER_BY_POSITION : there is less than 1 users\n");
}

// The table is sorted by exchanges, which with two entries of one id
// decides the one a lookup finds; the ids' keywords are found in any case.
TEST(Users, TheExchangeSortDecidesBetweenDuplicateIds) {
    const test_installation inst;
    std::string text = users_file(
        {{"b", "/h/b1", "x"}, {"a", "/h/a1", "x"}, {"b", "/h/b2", "x"}, {"a", "/h/a2", "x"}});
    text.replace(text.find("NB_USERS"), 8, "nb_users");
    text.replace(text.find("DEF_USER"), 8, "Def_User");
    write_file(users_path(inst), text);
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        std::vector<std::string> homes;
        for (int i = 1; i <= gu::get_nb_users(); ++i)
            homes.emplace_back(zt_strings::view(gu::get_user_by_position(i).user_home_dir));
        check(homes == std::vector<std::string>{"/h/a1", "/h/a2", "/h/b2", "/h/b1"},
              "exchange order");
        check(zt_strings::view(gu::get_user_by_name("b").user_home_dir) == "/h/b2", "the first b");
        check(gu::does_user_exist("a") && !gu::does_user_exist("A"), "case counts");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// Numbers below n, the same from run to run.
struct random_numbers {
    std::uint32_t seed;
    std::uint32_t operator()(std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    }
};

// The exchanges themselves, as the test's yardstick: for each position,
// every later entry whose id is smaller exchanged with it.
std::vector<account> exchange_sorted(std::vector<account> a) {
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = i + 1; j < a.size(); ++j)
            if (a[j].id < a[i].id) std::swap(a[i], a[j]);
    return a;
}

// The registry's order is the exchanges' for files of every shape: ids
// held once, twice and more, runs of one id, in disorder; each entry told
// apart by its home.  Two thousand files of up to 12 accounts of 4 ids.
TEST(Users, TheTableIsInTheExchangeSortsOrderWhateverTheFilesOrder) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        random_numbers next{12345};
        for (int file = 0; file < 2000; ++file) {
            std::vector<account> accounts;
            const std::uint32_t n = 1 + next(12);
            for (std::uint32_t i = 0; i < n; ++i)
                accounts.push_back({std::string(1, static_cast<char>('a' + next(4))),
                                    "/h/" + std::to_string(i), "x"});
            write_file(users_path(inst), users_file(accounts));
            gu::reset_for_tests();
            gu::init_users_management();
            const std::vector<account> expected = exchange_sorted(accounts);
            check(gu::get_nb_users() == static_cast<std::int32_t>(n), "every account");
            for (std::uint32_t i = 0; i < n; ++i)
                check(zt_strings::view(gu::get_user_by_position(static_cast<std::int32_t>(i) + 1)
                                           .user_home_dir) == expected[i].home,
                      "file " + std::to_string(file) + ", position " + std::to_string(i + 1));
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
}

// A file of random shape: blocks of a few ids held once or more, among
// lines the reader skips, keywords in any case, lines of 350 characters
// and more, page marks, values the file cannot hold, counts too high or
// too low, a byte-order mark, a carriage return, a file cut short; one in
// eight padded beyond the parts a lookup reads at a time, with values of
// up to 350 characters.  Each entry is
// told apart by its home.
std::string random_users_file(random_numbers& next) {
    std::vector<std::string> lines;
    const auto noise = [&](bool padding) {
        if (padding) return;
        static const char* const skipped[] = {"", "xDEF_USER", "DEF_USERS", "\f", "  words",
                                              "\fDEF_USER"};
        if (next(4) == 0) lines.emplace_back(skipped[next(6)]);
        if (next(40) == 0) lines.push_back(std::string(350, 'x') + "DEF_USER");
    };
    std::vector<std::string> blocks;
    const bool padded = next(8) == 0;
    const auto add_block = [&](const std::string& id, std::size_t i, bool plain) {
        static const char* const keywords[] = {"DEF_USER", "Def_User", "  DEF_USER more"};
        std::string home = "/h/" + std::to_string(i);
        std::string value = "v" + std::to_string(i);
        if (padded && next(2) == 0) value += std::string(300 + next(40), 'p');
        switch (plain ? 60 : next(60)) {
            case 0: home = "/" + std::string(350, 'h'); break;
            case 1: home = "/" + std::string(349, 'h'); break;
            case 2: home = "\f" + home; break;
            case 3: home = "\f\f" + home; break;
            case 4: value = "\f" + value; break;
            case 5: value.clear(); break;
            case 6: value = std::string(350, 'p'); break;
            default: break;
        }
        blocks.push_back(std::string(keywords[next(3)]) + "\n" + id + "\n" + home + "\n" + value);
    };
    static const char* const ids[] = {"a", "b", "ab", "c", "a\tb"};
    const std::uint32_t real = next(8);
    for (std::uint32_t i = 0; i < real; ++i) {
        if (padded)
            for (std::uint32_t k = next(400); k > 0; --k)
                add_block((next(2) == 0 ? "0pad" : "zpad") + std::to_string(k), 1000 + blocks.size(),
                          true);
        add_block(ids[next(40) == 0 ? 4 : next(4)], blocks.size(), false);
    }
    std::int64_t count = static_cast<std::int64_t>(blocks.size());
    if (next(10) == 0) count += next(2) == 0 ? 1 : -1;
    if (next(2) == 0) {
        lines.emplace_back("This is the file that contains all the users of the");
        lines.emplace_back("Zentoria environment");
        lines.emplace_back("");
    }
    const std::uint32_t header = next(40);
    if (header == 0) lines.emplace_back("NB_USERS x");
    else if (header == 1) lines.emplace_back("NB_USERS -1");
    else if (header != 2) lines.push_back((next(2) == 0 ? "nb_users " : "  NB_USERS ") +
                                         std::to_string(std::max<std::int64_t>(count, 0)));
    for (const std::string& b : blocks) {
        noise(b.find("pad") != std::string::npos);
        lines.push_back(b);
    }
    noise(false);
    std::string text = next(60) == 0 ? "\xEF\xBB\xBF" : "";
    const std::size_t carriage_return = next(30) == 0 ? next(static_cast<std::uint32_t>(lines.size()) + 1) : lines.size();
    for (std::size_t k = 0; k < lines.size(); ++k)
        text += lines[k] + (k == carriage_return ? "\r\n" : "\n");
    if (next(30) == 0) text.resize(next(static_cast<std::uint32_t>(text.size()) + 1));
    else if (next(4) == 0 && !text.empty()) text.pop_back();
    return text;
}

// The bound of a child that reads the file thousands of times: some 9 s
// alone under the sanitizers, over 20 s beside other tests on two cores.
constexpr std::chrono::seconds long_run{120};

// What a lookup of the name answers: the entry found (its home and stored
// value), none, or the file refused.
std::string lookup_answer(std::string_view name) {
    try {
        const gu::users u = gu::get_user_by_name(name);
        return std::string(zt_strings::view(u.user_home_dir)) + "|" +
               std::string(zt_strings::view(u.user_password));
    } catch (const gu::USER_NOT_REGISTERED&) {
        return "unknown";
    } catch (const gu::USERS_MANAGEMENT_ERROR&) {
        return "refused";
    }
}

// A login's process that finds no table to take over looks its one
// account up in the file without making the table: over two thousand
// random files, each lookup (and does_user_exist) answers what the whole
// table answers once loaded, the file refused alike.
TEST(Users, ALookupWithoutTheTableFindsWhatTheTableFinds) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        random_numbers next{271828};
        const char* const names[] = {"a", "b", "ab", "c", "a\tb", "zz"};
        int refused = 0, duplicates = 0, padded = 0;
        for (int file = 0; file < 2000; ++file) {
            const std::string text = random_users_file(next);
            write_file(users_path(inst), text);
            padded += text.size() > 64 * 1024;
            std::vector<std::string> looked_up;
            for (const char* name : names) {
                gu::reset_for_tests();
                gu::init_users_management();
                looked_up.push_back(lookup_answer(name));
                if (looked_up.back() != "refused")
                    check(gu::does_user_exist(name) == (looked_up.back() != "unknown"),
                          "does_user_exist, file " + std::to_string(file));
            }
            gu::reset_for_tests();
            gu::init_users_management();
            std::int32_t n = -1;
            if (raises<gu::USERS_MANAGEMENT_ERROR>([&] { n = gu::get_nb_users(); })) {
                ++refused;
                for (const std::string& a : looked_up)
                    check(a == "refused", "file " + std::to_string(file) + " refused by the table");
                continue;
            }
            for (std::size_t k = 0; k < std::size(names); ++k)
                check(looked_up[k] == lookup_answer(names[k]),
                      "file " + std::to_string(file) + ", " + names[k] + ": " + looked_up[k]);
            for (std::int32_t i = 1; i < n; ++i) {
                const gu::users u = gu::get_user_by_position(i);
                const std::string_view id = zt_strings::view(u.user_id);
                duplicates += id.find("pad") == std::string_view::npos &&
                              id == zt_strings::view(gu::get_user_by_position(i + 1).user_id);
            }
        }
        // The files are of every kind.
        check(refused > 200 && refused < 1200 && duplicates > 300 && padded > 40,
              "refused " + std::to_string(refused) + ", duplicates " + std::to_string(duplicates) +
                  ", padded " + std::to_string(padded));
    }, nullptr, false, long_run);
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// A lookup reads the file in parts of 64 kB: an account's block whose
// lines of up to 350 characters lie across the end of the first part, at
// every place, is found whole.
TEST(Users, ALookupFindsABlockAcrossThePartsItReads) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        for (int variant = 0; variant < 3; ++variant) {
            const std::string id = variant == 0 ? "b" : std::string(340, 'b');
            const std::string home = variant == 1 ? "/" + std::string(349, 'h') : "/h/b";
            const std::string value = "v" + std::string(variant == 2 ? 349 : 300, 'p');
            for (std::size_t before = 300; before < 1150; before += 3) {
                // The block begins that many bytes before 64 kB.
                const std::size_t at = 64 * 1024 - before;
                std::string text = "NB_USERS          \n";
                int n = 0;
                while (text.size() + 200 < at) {
                    text += "DEF_USER\nzpad" + std::to_string(n++) + "\n/h\n" + std::string(80, 'p') + "\n\n";
                }
                const std::string last = "DEF_USER\nzpad" + std::to_string(n++) + "\n/h\n";
                text += last + std::string(at - text.size() - last.size() - 2, 'p') + "\n\n";
                text += "DEF_USER\n" + id + "\n" + home + "\n" + value + "\n\n";
                text += "DEF_USER\na\n/h/a\nx\n";
                n += 2;
                const std::string count = std::to_string(n);
                text.replace(9, count.size(), count);
                write_file(users_path(inst), text);
                gu::reset_for_tests();
                gu::init_users_management();
                const gu::users u = gu::get_user_by_name(id);
                check(zt_strings::view(u.user_home_dir) == home && zt_strings::view(u.user_password) == value,
                      "variant " + std::to_string(variant) + ", " + std::to_string(before) + " bytes before");
                check(gu::does_user_exist("a"), "the block after it");
            }
        }
    }, nullptr, false, long_run);
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// What the lookup answers (a fresh registry for each name) beside what
// the table answers, for files laid out as the writer lays them out but
// for one thing each, at the edges of that layout: each name's answer the
// same, or both refused.
TEST(Users, ALookupInTheWritersLayoutAnswersWhatTheTableAnswers) {
    const std::vector<account> plain = {
        {"Administrator", "/h/adm", "!"}, {"bob", "/h/bob", "$y$j9T$salt$hash"}, {"carol", "/h/carol", "c"}};
    const auto with = [&](std::vector<account> a, std::size_t at, const account& changed) {
        a[at] = changed;
        return users_file(a);
    };
    const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string base = users_file(plain);
    struct shape {
        const char* what;
        std::string text;
        bool refused;
    };
    const std::vector<shape> shapes = {
        {"as written", base, false},
        {"an id twice, the second first", users_file({plain[0], {"bob", "/h/bob2", "x"}, plain[1], plain[2]}), false},
        {"a block beyond the count", replaced(base, "NB_USERS 3", "NB_USERS 2"), true},
        {"a count beyond the blocks", replaced(base, "NB_USERS 3", "NB_USERS 4"), true},
        {"a home of 349 characters", with(plain, 1, {"bob", "/" + std::string(348, 'h'), "x"}), false},
        {"a home of 350 characters", with(plain, 1, {"bob", "/" + std::string(349, 'h'), "x"}), false},
        {"a home of 351 characters", with(plain, 1, {"bob", "/" + std::string(350, 'h'), "x"}), true},
        {"an account named DEF_USER", with(plain, 2, {"DEF_USER", "DEF_USER", "DEF_USER"}), false},
        {"an empty id", with(plain, 2, {"", "/h/empty", "e"}), false},
        {"a tab in an id", with(plain, 2, {"b\tob", "/h/t", "t"}), true},
        {"a tab in a stored value", with(plain, 1, {"bob", "/h/bob", "p\tq"}), false},
        {"an empty stored value", with(plain, 1, {"bob", "/h/bob", ""}), false},
        {"no line end at the end", base.substr(0, base.size() - 2), false},
        {"cut inside the last block", base.substr(0, base.size() - 6), true},
        {"carriage returns", replaced(base, "bob\n", "bob\r\n"), true},
        {"a page mark before a stored value", replaced(base, "\nc\n", "\n\fc\n"), false},
        {"a stored value beginning with a form feed", replaced(base, "\nc\n", "\n\f\fc\n"), true},
        {"a page mark before a line", replaced(base, "\n\nDEF_USER\ncarol", "\n\n\fDEF_USER\ncarol"), false},
        {"a line between blocks", replaced(base, "\n\nDEF_USER\ncarol", "\n\n# carol\nDEF_USER\ncarol"), false},
        {"a keyword with a blank before it", replaced(base, "\n\nDEF_USER\ncarol", "\n\n DEF_USER\ncarol"), false},
        {"a keyword in lower case", replaced(base, "\n\nDEF_USER\ncarol", "\n\ndef_user\ncarol"), false},
        {"a block before the header", "DEF_USER\ndave\n/h/dave\nd\n\n" + base, false},
        {"blanks around the count", replaced(base, "NB_USERS 3", "  NB_USERS   3  "), false},
        {"a line of 350 characters after the last block", base + std::string(350, 'x') + "DEF_USER\n", true},
        {"a byte-order mark", "\xEF\xBB\xBF" + base, true},
    };
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        const char* const names[] = {"bob", "carol", "dave", "DEF_USER", "b\tob", "Administrator", ""};
        for (const shape& s : shapes) {
            write_file(users_path(inst), s.text);
            std::vector<std::string> looked_up;
            for (const char* name : names) {
                gu::reset_for_tests();
                gu::init_users_management();
                looked_up.push_back(lookup_answer(name));
            }
            gu::reset_for_tests();
            gu::init_users_management();
            const bool refused = raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); });
            check(refused == s.refused, std::string(s.what) + ": refused by the table " +
                                            (refused ? "yes" : "no"));
            for (std::size_t k = 0; k < std::size(names); ++k)
                check(looked_up[k] == (refused ? "refused" : lookup_answer(names[k])),
                      std::string(s.what) + ", " + names[k] + ": " + looked_up[k]);
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// Another process changes the users file between two calls of a process
// that looked an account up in it: the process keeps its reading.  An
// account added (by add_user, which replaces the file by a rename), or the
// file replaced by a rename with bob's home changed and an account added:
// does_user_exist, get_nb_users, the homes and the table's order stay
// what the first lookup read, whether the file is in the writer's layout
// or read line by line (its keywords in lower case).  Rewritten in place,
// the file no longer holds what the process read: the first lookup's
// answer stays, and whatever needs more is refused, saying why.
TEST(Users, AProcessKeepsItsReadingWhateverAnotherProcessChanges) {
    enum class change_by : std::uint8_t { ADD_USER, RENAME, IN_PLACE };
    struct row {
        const char* what;
        bool lower_case;
        // The first call: bob's record, or whether dave exists.
        bool first_bob;
        change_by change;
    };
    const row rows[] = {
        {"add_user after bob's lookup", false, true, change_by::ADD_USER},
        {"add_user after dave's lookup, read line by line", true, false, change_by::ADD_USER},
        {"a rename after dave's lookup", false, false, change_by::RENAME},
        {"a rename after bob's lookup, read line by line", true, true, change_by::RENAME},
        {"in place after bob's lookup", false, true, change_by::IN_PLACE},
        {"in place after dave's lookup, read line by line", true, false, change_by::IN_PLACE},
    };
    const std::vector<account> first = {{"alice", "/h/alice", "a"}, {"bob", "/h/bob", "b"}, {"carol", "/h/carol", "c"}};
    const std::vector<account> second = {
        {"alice", "/h/alice", "a"}, {"bob", "/h/bob2", "b"}, {"carol", "/h/carol", "c"}, {"dave", "/h/dave", "d"}};
    for (const row& w : rows) {
        const test_installation inst;
        std::string text = users_file(first);
        for (std::size_t at = 0; w.lower_case && (at = text.find("DEF_USER", at)) != std::string::npos;)
            text.replace(at, 8, "def_user");
        write_file(users_path(inst), text);
        const child_result r = run_in_child([&] {
            enter(inst);
            gu::init_users_management();
            const auto first_call = [&] {
                if (w.first_bob) return std::string(zt_strings::view(gu::get_user_by_name("bob").user_home_dir));
                return std::string(gu::does_user_exist("dave") ? "dave" : "no dave");
            };
            const std::string answered = first_call();
            check(answered == (w.first_bob ? "/h/bob" : "no dave"), "the first call: " + answered);
            // The other process, which ends when its change is made.
            const pid_t other = ::fork();
            if (other == 0) {
                ::alarm(20);
                int code = 0;
                try {
                    gu::reset_for_tests();
                    gu::init_users_management();
                    if (w.change == change_by::ADD_USER) {
                        gu::users u = gu::create_user();
                        gu::put_user_id(u, "dave");
                        gu::put_user_home_dir(u, "/h/dave");
                        u.user_password = zt_strings::to_vstring("d");
                        gu::add_user(u);
                    } else if (w.change == change_by::RENAME) {
                        write_file(users_path(inst) + ".new", users_file(second));
                        code = std::rename((users_path(inst) + ".new").c_str(), users_path(inst).c_str());
                    } else {
                        write_file(users_path(inst), users_file(second));
                    }
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
            int status = -1;
            check(other > 0 && ::waitpid(other, &status, 0) == other && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0,
                  "the other process's change");
            check(read_file(users_path(inst)).find("\ndave\n") != std::string::npos, "dave in the file");
            check(first_call() == answered, "the first call again");
            if (w.change == change_by::IN_PLACE) {
                check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); }), "no table");
                check(raises<gu::USERS_MANAGEMENT_ERROR>([&] {
                          (void)gu::does_user_exist(w.first_bob ? "dave" : "bob");
                      }),
                      "no other account");
                check(first_call() == answered, "the first call after the refusals");
                return;
            }
            check(!gu::does_user_exist("dave"), "dave unknown");
            check(zt_strings::view(gu::get_user_by_name("bob").user_home_dir) == "/h/bob", "bob's home");
            check(gu::get_nb_users() == 3, "three accounts");
            std::string homes;
            for (std::int32_t i = 1; i <= 3; ++i)
                homes += std::string(zt_strings::view(gu::get_user_by_position(i).user_home_dir)) + " ";
            check(homes == "/h/alice /h/bob /h/carol ", "the table: " + homes);
            check(!gu::does_user_exist("dave") && first_call() == answered, "after the table");
        });
        EXPECT_EQ(r.exit_code, 0) << w.what << ": " << r.error << r.out;
        const std::string rewritten = "GET_USER_LIST_INFO : the file " + users_path(inst) +
                                      " was rewritten in place after this process read it: what it "
                                      "read there is gone; replace the file whole, by a rename, "
                                      "while the environment runs";
        const std::vector<std::string> lines = lines_of(r.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), rewritten), w.change == change_by::IN_PLACE ? 2 : 0)
            << w.what << ": " << r.out;
    }
}

// The processor time of f in a registry started afresh, which reads the
// file itself: the best of three.
template <class F>
double fresh_seconds(F f) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        gu::reset_for_tests();
        gu::init_users_management();
        f();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        best = std::min(best, static_cast<double>(b.tv_sec - a.tv_sec) +
                                  static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9);
    }
    return best;
}

// After the users file changed while the front end runs, each login reads
// it itself: that costs one pass over the file, as much for 40,000
// accounts in a shuffled order, one id held twice, as for the same
// accounts in the writer's order (the table's sort made the first 2.3x
// the second), and the file is not kept.
TEST(Users, ALoginsLookupTakesOnePassWhateverTheFilesOrder) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        const int n = 40000;
        std::vector<account> accounts;
        for (int i = 0; i < n; ++i)
            accounts.push_back({"user" + std::to_string((i * 7919) % n), "/home/u" + std::to_string(i),
                                "$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZab"});
        accounts[n / 3].id = "user77";
        std::vector<account> in_order = accounts;
        std::stable_sort(in_order.begin(), in_order.end(),
                         [](const account& x, const account& y) { return x.id < y.id; });
        write_file(users_path(inst), users_file(in_order));
        const auto lookup = [] { check(gu::does_user_exist("user77"), "found"); };
        const double sorted = fresh_seconds(lookup);
        write_file(users_path(inst), users_file(accounts));
        const double shuffled = fresh_seconds(lookup);
        check(shuffled < 1.5 * sorted, "shuffled " + std::to_string(shuffled * 1e3) + " ms, in order " +
                                           std::to_string(sorted * 1e3) + " ms");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// A login's lookup in a file of 40,000 accounts as the writer lays it out
// cuts its lines at line feeds sought many bytes at a time, and takes a
// fraction of what the same lookup takes line by line, in the same file
// with its keywords in lower case (a third of it in a Release build), and
// answers the same.
TEST(Users, ALookupInTheWritersLayoutGoesAtTheSpeedOfItsBytes) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst);
        std::vector<account> accounts;
        for (int i = 0; i < 40000; ++i)
            accounts.push_back({"user" + std::to_string(100000 + i), "/home/zentoria/u" + std::to_string(i),
                                "$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm"});
        const std::string layout = users_file(accounts);
        std::string lower = layout;
        for (std::size_t at = 0; (at = lower.find("DEF_USER", at)) != std::string::npos;)
            lower.replace(at, 8, "def_user");
        std::string answers[2];
        double seconds[2];
        for (const int k : {0, 1}) {
            write_file(users_path(inst), k == 0 ? layout : lower);
            seconds[k] = fresh_seconds([&] { answers[k] = lookup_answer("user120000"); });
        }
        check(answers[0] == "/home/zentoria/u20000|" + accounts[0].stored && answers[1] == answers[0],
              "the answers: " + answers[0] + ", " + answers[1]);
        check(seconds[0] < 0.7 * seconds[1], "in the layout " + std::to_string(seconds[0] * 1e3) +
                                                 " ms, line by line " + std::to_string(seconds[1] * 1e3) + " ms");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

// Every process reads the users file at its start: the time per account
// stays flat from 1,000 to 8,000 accounts in a shuffled order, and in the
// reverse order with one id twice (the exchange sort alone made it grow
// eightfold), in processor time, the best of three readings at each size.
TEST(Users, ReadingTheFileTakesTimeInProportionToItsAccounts) {
    for (const bool reversed : {false, true}) {
        const test_installation inst;
        const child_result r = run_in_child([&] {
            enter(inst);
            const auto per_account = [&](int n) {
                std::vector<account> accounts;
                for (int i = 0; i < n; ++i)
                    accounts.push_back({"user" + std::to_string(reversed ? (n - 1 - i) : (i * 7919) % n),
                                        "/home/u",
                                        "$y$j9T$0123456789abcdefghijkl$ABCDEFGHIJKLMNOPQRSTUVWXYZab"});
                if (reversed) accounts[static_cast<std::size_t>(n / 2)].id = "user0";
                write_file(users_path(inst), users_file(accounts));
                return fresh_seconds([n] { check(gu::get_nb_users() == n, "every account read"); }) / n;
            };
            const double small = per_account(1000);
            const double large = per_account(8000);
            check(large < 4 * small, "per account: " + std::to_string(small * 1e6) + " us at 1,000, " +
                                         std::to_string(large * 1e6) + " us at 8,000");
            check(zt_strings::view(gu::get_user_by_position(1).user_id) == "user0" &&
                      zt_strings::view(gu::get_user_by_position(8000).user_id) == "user999",
                  "sorted by id");
        });
        EXPECT_EQ(r.exit_code, 0) << (reversed ? "reversed: " : "shuffled: ") << r.error << r.out;
    }
}

TEST(Users, AddingPutsTheAccountLastAndDeletingRemovesItEverywhere) {
    const test_installation inst;
    // jdoe's homes are the test's: deleting jdoe erases its menu caches there.
    write_file(users_path(inst), users_file({{"zed", "/h/z", "z"},
                                             {"Administrator", "/h/adm", "a"},
                                             {"jdoe", inst.root / "j1", "j"},
                                             {"jdoe", inst.root / "j2", "j"}}));
    write_file(admin_file(inst, "ZT_groups"),
               "NB_GROUP 2\nDEF_GROUP\nAdmin\nAdministrator\njdoe\nEND_DEF_GROUP\n"
               "DEF_GROUP\nG\njdoe\nzed\njdoe\nEND_DEF_GROUP\n");
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        gg::init_groups_management();
        with_menu_caches(false);
        gu::users u = gu::create_user();
        gu::put_user_id(u, "alice");
        gu::put_user_home_dir(u, "/h/alice");
        gu::put_user_password(u, "pw");
        gu::add_user(u);
        check(gu::get_user_by_position(5) == u, "last, not sorted");
        check(mode_of(users_path(inst)) == 0600, "mode 0600");
        check(raises<gu::USERS_MANAGEMENT_ERROR>([&] { gu::add_user(u); }), "taken");
        check(raises<gu::ADMIN_DESTRUCTION_ERROR>([] { gu::delete_user("Administrator"); }),
              "the administrator");
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { gu::delete_user("nobody"); }), "unknown");
        gu::delete_user("jdoe");
        check(gu::get_nb_users() == 3 && !gu::does_user_exist("jdoe"), "both entries gone");
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("Admin", "jdoe"); }),
              "out of Admin");
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("G", "jdoe"); }), "out of G");
        gg::check_user_name("G", "zed");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "ADD_USER : The user alice already exists.",
                  "DELETE_USER : The user Administrator cannot be deleted.",
                  "DELETE_USER : Cannot delete nobody while he/she does not exist."}));
    const std::vector<std::string> lines = lines_of(read_file(users_path(inst)));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[6], "Administrator");
    EXPECT_EQ(lines[11], "zed");
    EXPECT_EQ(lines[16], "alice");
}

TEST(Users, AccountsTheFileCannotHoldAreRefused) {
    const test_installation inst;
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "a"}}));
    struct row {
        std::string id, home, stored, trace;
    } rows[] = {
        {"", "/h", "x", "ADD_USER : The user id is refused: it is empty"},
        {"a\"b", "/h", "x", "ADD_USER : The user id is refused: it holds the character \""},
        {"ab`", "/h", "x", "ADD_USER : The user id is refused: it holds the character `"},
        {"a\tb", "/h", "x", "ADD_USER : The user id is refused: it holds a control character"},
        {"DEF_USER", "/h", "x",
         "ADD_USER : The user id is refused: its first word is the keyword DEF_USER"},
        {"nb_users 2", "/h", "x",
         "ADD_USER : The user id is refused: its first word is the keyword NB_USERS"},
        {"u", "relative/home", "x",
         "ADD_USER : The home directory is refused: it must be an absolute path without control "
         "characters"},
        {"u", "", "x",
         "ADD_USER : The home directory is refused: it must be an absolute path without control "
         "characters"},
        {"u", "/h\n/x", "x",
         "ADD_USER : The home directory is refused: it must be an absolute path without control "
         "characters"},
        {"u", "/h", "a\nb",
         "ADD_USER : The stored password is refused: it holds a line end or another control "
         "character"},
        // A form feed first would be read back as a page mark, and lost.
        {"u", "/h", "\fab",
         "ADD_USER : The stored password is refused: it holds a line end or another control "
         "character"},
    };
    for (const row& w : rows) {
        const child_result r = run_in_child([&] {
            enter(inst);
            gu::init_users_management();
            const std::string before = read_file(users_path(inst));
            gu::users u;
            u.user_id = zt_strings::to_vstring(w.id);
            u.user_home_dir = zt_strings::to_vstring(w.home);
            u.user_password = zt_strings::to_vstring(w.stored);
            check(raises<gu::USERS_MANAGEMENT_ERROR>([&] { gu::add_user(u); }), "refused");
            check(gu::get_nb_users() == 1 && read_file(users_path(inst)) == before,
                  "nothing changed");
        });
        EXPECT_EQ(r.exit_code, 0) << w.trace << ": " << r.error;
        EXPECT_EQ(r.out, w.trace + "\n");
    }
}

TEST(Users, StoredValuesAreHashesOnlyWhenThePatternMatchesWhole) {
    const std::string h =
        "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7";
    EXPECT_EQ(gu::kind_of(h), gu::stored_kind::YESCRYPT);
    for (const std::string& s :
         {h + "x", h.substr(0, h.size() - 1), "$y$$salt$" + h.substr(h.size() - 43),
          "$y$j9T$$" + h.substr(h.size() - 43), "$6$salt$" + h.substr(h.size() - 43),
          std::string("$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAt!7"),
          std::string("$y$j9T"), std::string(""), std::string("plain")})
        EXPECT_FALSE(hashed(s)) << s;
}

// Hashes other tools make (mkpasswd -m sha-512, chpasswd, htpasswd...) are
// verified by the crypt library, whatever method it verifies; the stored
// value stays as it is.  A value in the form of a hash of a method the
// library does not verify refuses every password, and says so naming the
// account; a hash cut short is no hash (a legacy value).
TEST(Users, HashesOfEveryMethodTheLibraryVerifiesAreVerified) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst, false);
        gu::init_users_management();
        int verified = 0;
        for (const char* prefix : {"$6$", "$5$", "$1$", "$2b$", "$7$", "$gy$", "$md5"}) {
            // At the method's lowest cost the library takes (scrypt and the
            // yescrypts at their default cost take seconds a hash under a
            // sanitizer on a busy machine), else at its default one.
            char setting[CRYPT_GENSALT_OUTPUT_SIZE];
            bool made_setting = false;
            for (const unsigned long cost : {1UL, 4UL, 6UL, 0UL})
                if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, sizeof setting) != nullptr) {
                    made_setting = true;
                    break;
                }
            if (!made_setting) continue;  // a method this library does not make
            struct crypt_data data {};
            const char* made = crypt_r("Sesame-42", setting, &data);
            if (made == nullptr || made[0] != '$') continue;
            const std::string hash = made;
            gu::users u;
            u.user_id = zt_strings::to_vstring("jdoe");
            u.user_password = zt_strings::to_vstring(hash);
            check(hashed(hash), hash + " is a hash");
            check(verifies(u, "Sesame-42"), hash + " verifies");
            check(!verifies(u, "Sesame-43") && !verifies(u, ""), hash + " refuses another");
            check(!hashed(hash.substr(0, hash.size() - 1)), hash + " cut short");
            ++verified;
        }
        check(verified >= 3, "SHA-512, SHA-256 and MD5 crypt at least");
        gu::users unknown;
        unknown.user_id = zt_strings::to_vstring("carol");
        unknown.user_password = zt_strings::to_vstring("$9$salt$notahashofanyknownmethod");
        check(!hashed(zt_strings::view(unknown.user_password)), "no such method");
        check(!verifies(unknown, "Sesame-42"), "refused");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out,
              "CHECK_PASSWORD : The stored password of carol is in the form of a hash of the method "
              "$9$, which this installation's crypt library does not verify: no password is "
              "accepted for that account until it is hashed again (yescrypt: mkpasswd -m "
              "yescrypt)\n");
}

TEST(Users, NewHashesAreSaltedAndVerifyWithoutAnyTrace) {
    const test_installation inst;
    const child_result r = run_in_child([&] {
        enter(inst, false);
        gu::init_users_management();
        for (int c = 0; c < utilitaires_traces::nb_categories_de_traces; ++c)
            utilitaires_traces::enable_trace(
                static_cast<utilitaires_traces::categorie_de_traces>(c));
        const std::string a = stored_hash("same secret");
        const std::string b = stored_hash("same secret");
        check(a != b && hashed(a) && hashed(b), "two salts");
        gu::users u;
        u.user_password = zt_strings::to_vstring(a);
        check(verifies(u, "same secret") && !verifies(u, "same secreT"), "verified");
        check(!verifies(u, std::string("same secret\0x", 13)), "a NUL ends nothing early");
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)stored_hash(std::string("a\0b", 3)); }),
              "NUL refused");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out.find("same secret"), std::string::npos) << r.out;
}

// Values written by earlier versions are verified by their scramble: each
// character after the first shifted by half the first's code, modulo 128.
TEST(Users, LegacyValuesVerifyByTheScrambleAndAreUpgradedAtLogin) {
    const test_installation inst;
    // "0abc": '0' is 48, so a, b, c move by 24 to y, z, {.
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "a"},
                                             {"old", "/h/old", "0yz{"},
                                             {"old2", "/h/old2", "0yz{"}}));
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        check(gu::kind_of("0yz{") == gu::stored_kind::LEGACY, "a legacy value");
        const gu::users old = gu::get_user_by_name("old");
        check(!verifies(old, "0abd") && !verifies(old, "1abc"), "near misses");
        check(read_file(users_path(inst)).find("0yz{") != std::string::npos,
              "not upgraded by a failure");
        check(verifies(old, "0abc"), "verified");
        // 'a' + 128 reduces to the same character.
        check(verifies(gu::get_user_by_name("old2"),
                       "0\xE1"
                       "bc"),
              "reduced modulo 128");
        const std::vector<std::string> lines = lines_of(read_file(users_path(inst)));
        check(hashed(lines[13]) && hashed(lines[18]), "upgraded to hashes");
        // The new value is the hash of what the user typed.
        check(verifies(gu::get_user_by_name("old"), "0abc"), "the new value verifies");
        check(verifies(gu::get_user_by_name("old2"),
                       "0\xE1"
                       "bc"),
              "the new value verifies");
        check(!verifies(gu::get_user_by_name("old"),
                        "0\xE1"
                        "bc"),
              "and only that");
        check(mode_of(users_path(inst)) == 0600, "written 0600");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "");
}

// A value that is no whole hash nor a legacy value refuses every password:
// the account's real one, the one the scramble's inverse computes from the
// value, and the empty one; the trace says why, once per login, and the
// value stays as it is.  Among them the values no password gives: empty,
// of one character (the scramble leaves a text of less than two as it is:
// the value would be the password in clear), "$" first in the form of no
// hash, a character beyond 127 after the first (the scramble's are below
// 128).
struct refused_value {
    std::string id, stored;
    gu::stored_kind kind;
    std::string real;   // the account's password before it was locked, if any
    std::string trace;  // the trace line of each refusal
};

TEST(Users, LockedAccountsAndValuesInAHashsFormRefuseEveryPassword) {
    using enum gu::stored_kind;
    const test_installation inst;
    const std::string sha512 = library_hash("Sesame-42", "$6$");
    const std::string yes = library_hash("Sesame-42", "$y$");
    ASSERT_FALSE(sha512.empty() || yes.empty());
    const auto locked = [](const std::string& id, const char* mark) {
        return "CHECK_PASSWORD : The account " + id + " is locked (its stored password begins with \"" +
               mark + "\"): no password is accepted for it until it is unlocked";
    };
    const auto none = [](const std::string& id, const std::string& why) {
        return "CHECK_PASSWORD : The account " + id + " is locked (its stored password " + why +
               "): no password is accepted for it until it is given a hash (yescrypt: mkpasswd -m "
               "yescrypt)";
    };
    const auto cut = [](const std::string& id, const char* method) {
        return "CHECK_PASSWORD : The stored password of " + id + " begins as a hash of the method " +
               method +
               " but is no whole hash of that method: no password is accepted for that account "
               "until it is hashed again (yescrypt: mkpasswd -m yescrypt)";
    };
    const std::string no_hash =
        "begins with \"$\" but is no hash, as an earlier version's scramble of a password "
        "beginning with \"$\" may be";
    const std::string one_character =
        "is of one character, which an earlier version's scramble left as it was: the password "
        "itself, in clear";
    const std::vector<refused_value> cases{
        {"star", "*", LOCKED, "", locked("star", "*")},
        {"bang", "!", LOCKED, "", locked("bang", "!")},
        {"bangs", "!!", LOCKED, "", locked("bangs", "!")},
        {"solaris", "*LK*", LOCKED, "", locked("solaris", "*")},
        {"passwd_l", "!" + yes, LOCKED, "Sesame-42", locked("passwd_l", "!")},
        {"passwd_l6", "!" + sha512, LOCKED, "Sesame-42", locked("passwd_l6", "!")},
        {"empty", "", NO_PASSWORD, "", none("empty", "is empty")},
        {"one", "x", NO_PASSWORD, "x", none("one", one_character)},
        {"dollar", "$", NO_PASSWORD, "$", none("dollar", one_character)},
        {"dollars", "$$", NO_PASSWORD, "$$", none("dollars", no_hash)},
        {"dollar_ab", "$ab", NO_PASSWORD, "$ab", none("dollar_ab", no_hash)},
        {"eight_bit", "0y\xE9{", NO_PASSWORD, "",
         none("eight_bit", "holds a character beyond 127 after its first, which no scramble makes")},
        {"bare", "$6$", NO_WHOLE_HASH, "", cut("bare", "$6$")},
        {"short", "$y$j9T$short", NO_WHOLE_HASH, "", cut("short", "$y$")},
        {"blank", sha512 + " ", NO_WHOLE_HASH, "Sesame-42", cut("blank", "$6$")},
        {"unknown", "$zz$abc$def", UNKNOWN_METHOD, "",
         "CHECK_PASSWORD : The stored password of unknown is in the form of a hash of the method "
         "$zz$, which this installation's crypt library does not verify: no password is accepted "
         "for that account until it is hashed again (yescrypt: mkpasswd -m yescrypt)"}};
    std::vector<account> accounts{{"Administrator", "/h/adm", yes}};
    for (const refused_value& c : cases) accounts.push_back({c.id, "/h/" + c.id, c.stored});
    const std::string file = users_file(accounts);
    write_file(users_path(inst), file);
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        for (const refused_value& c : cases) {
            const gu::users u = gu::get_user_by_name(c.id);
            check(gu::kind_of(c.stored) == c.kind, c.id + ": its kind");
            check(!verifies(u, unscrambled(c.stored)), c.id + ": the scramble's inverse refused");
            check(!verifies(u, c.real), c.id + ": the real password refused");
        }
        check(read_file(users_path(inst)) == file, "no value rewritten");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    std::vector<std::string> expected;
    for (const refused_value& c : cases) expected.insert(expected.end(), 2, c.trace);
    EXPECT_EQ(lines_of(r.out), expected);
}

// A traditional DES hash, as crypt(3) makes it with a two-character salt,
// is verified by the crypt library: its real password logs in (and the
// value stays), the one computed from the hash by the scramble's inverse
// does not.  An earlier version's scramble can take that form
// (BANANASPLIT12 gives BbobobtqmjuRS), and its right password is refused
// too: each refusal of a value of that form says so, naming the account.
TEST(Users, ATraditionalDesHashIsVerifiedByTheCryptLibrary) {
    const test_installation inst;
    struct crypt_data data {};
    const char* made = crypt_r("Sesame-4", "ab", &data);
    ASSERT_NE(made, nullptr);
    const std::string des = made;
    ASSERT_EQ(des.size(), 13u) << des;
    ASSERT_EQ(des.rfind("ab", 0), 0u) << des;
    // BSDi's extended DES, where the library makes it.
    const std::string bsdi = library_hash("Sesame-4", "_");
    std::string scrambled = "BANANASPLIT12";
    gu::encript(scrambled);
    ASSERT_EQ(scrambled, "BbobobtqmjuRS");
    std::vector<account> accounts{{"Administrator", "/h/adm", library_hash("x", "$y$")},
                                  {"des", "/h/des", des},
                                  {"banana", "/h/banana", scrambled}};
    if (!bsdi.empty()) accounts.push_back({"bsdi", "/h/bsdi", bsdi});
    const std::string file = users_file(accounts);
    write_file(users_path(inst), file);
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        for (const std::string& id : {std::string("des"), std::string("bsdi")}) {
            if (id == "bsdi" && bsdi.empty()) continue;
            const gu::users u = gu::get_user_by_name(id);
            const std::string stored(zt_strings::view(u.user_password));
            check(gu::kind_of(stored) == gu::stored_kind::TRADITIONAL, id + ": a traditional hash");
            check(!verifies(u, unscrambled(stored)), id + ": the scramble's inverse refused");
            check(!verifies(u, "Sesame-5") && !verifies(u, ""), id + ": another refused");
            check(verifies(u, "Sesame-4"), id + ": its password verifies");
            check(!hashed(stored.substr(0, 12)) && !hashed(stored + "a"),
                  id + ": no hash once cut or lengthened");
        }
        const gu::users banana = gu::get_user_by_name("banana");
        check(gu::kind_of(zt_strings::view(banana.user_password)) == gu::stored_kind::TRADITIONAL,
              "a scramble in DES's form");
        check(!verifies(banana, "BANANASPLIT12"), "its password refused");
        check(read_file(users_path(inst)) == file, "no value rewritten");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    const auto may_be = [](const std::string& id, const char* method, const char* password) {
        return "CHECK_PASSWORD : The stored password of " + id + " is in the form of a " + method +
               " hash and refused the password given; an earlier version's scramble of a password "
               "of " + password + " gives that form too: if its right password is refused, give "
               "the account a new hash (yescrypt: mkpasswd -m yescrypt)";
    };
    std::vector<std::string> expected(3, may_be("des", "DES", "13 characters"));
    if (!bsdi.empty())
        expected.insert(expected.end(), 3,
                        may_be("bsdi", "BSDi DES", "20 characters beginning with \"_\""));
    expected.push_back(may_be("banana", "DES", "13 characters"));
    EXPECT_EQ(lines_of(r.out), expected);
}

// The processor time of one check of a wrong password.
double refusal_seconds(const gu::users& u) {
    timespec a{}, b{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    check(!verifies(u, "Wrong-Pa55"), "refused");
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) +
           static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// A refusal takes at least what an unknown user's takes (a check against a
// hash the registry made, as the front end makes for unknown users),
// whatever the stored value: a live SHA-512 hash at its default cost, a
// yescrypt one cheaper than the registry's, a legacy value, the same
// SHA-512 hash locked with "!", a value no password gives, a DES hash.
// The medians of five interleaved tries of each, in processor time; each
// at least the unknown user's divided by 1.3.
TEST(Users, EveryRefusalTakesAtLeastWhatAnUnknownUsersTakes) {
    const test_installation inst;
    const std::string sha512 = library_hash("Sesame-42", "$6$", true);
    ASSERT_EQ(sha512.rfind("$6$", 0), 0u) << sha512;
    const std::string cheap = library_hash("Sesame-42", "$y$");
    const std::vector<std::pair<std::string, std::string>> forms{
        {"sha512", sha512},      {"cheap_yescrypt", cheap}, {"legacy", "0yz{"},
        {"locked", "!" + sha512}, {"empty", ""},            {"des", hash_under("Sesame-4", "ab")}};
    const child_result r = run_in_child([&] {
        enter(inst, false);
        gu::init_users_management();
        gu::users unknown;
        unknown.user_password = zt_strings::to_vstring(stored_hash("unknown user 1"));
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        // A machine busy with other work slows a hash that is memory-bound
        // by more than its own share: a miss is measured again, at most
        // three times in all, and only a form short every time fails.
        std::string short_forms;
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::vector<std::vector<double>> times(forms.size() + 1);
            for (int round = 0; round < 5; ++round) {
                times[0].push_back(refusal_seconds(unknown));
                for (std::size_t f = 0; f < forms.size(); ++f) {
                    gu::users u;
                    u.user_id = zt_strings::to_vstring(forms[f].first);
                    u.user_password = zt_strings::to_vstring(forms[f].second);
                    times[f + 1].push_back(refusal_seconds(u));
                }
            }
            const double reference = median(times[0]);
            short_forms.clear();
            for (std::size_t f = 0; f < forms.size(); ++f)
                if (median(times[f + 1]) < reference / 1.3)
                    short_forms += forms[f].first + ": " + std::to_string(median(times[f + 1]) * 1e3) +
                                   " ms, an unknown user " + std::to_string(reference * 1e3) + " ms; ";
            if (short_forms.empty()) break;
        }
        check(short_forms.empty(), short_forms);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(Users, AnUpgradeThatCannotBeDoneIsTracedAndTheLoginSucceeds) {
    const test_installation inst;
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "ab"}}));
    const std::string lock = inst.tmp + "/ZT_administration.lock";
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        const lock_holder holder(inst);
        check(holder.held(), "held by the other process");
        // 'a' is 97: '2' (50) moves by 48 to 'b'.
        check(verifies(gu::get_user_by_name("Administrator"), "a2"), "logged in");
        check(read_file(users_path(inst)).find("\nab\n") != std::string::npos,
              "the file unchanged");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(
        lines_of(r.out),
        (std::vector<std::string>{
            "CHECK_PASSWORD : the administration lock " + lock + " is held by another process",
            "CHECK_PASSWORD : The stored password of Administrator is not upgraded"}));
}

// The lock held by another process: every change of the users and the
// groups gives up with its trace and its registry's error, tables and files
// as they were.
TEST(Users, ALockHeldElsewhereFailsEveryChangeOfUsersAndGroups) {
    const test_installation inst;
    write_file(users_path(inst),
               users_file({{"Administrator", "/h/adm", "a"}, {"jdoe", "/h/jdoe", "j"}}));
    write_file(admin_file(inst, "ZT_groups"),
               "NB_GROUP 2\nDEF_GROUP\nAdmin\nAdministrator\nEND_DEF_GROUP\n"
               "DEF_GROUP\nG\njdoe\nEND_DEF_GROUP\n");
    const std::string lock = inst.tmp + "/ZT_administration.lock";
    struct row {
        const char* operation;
        bool (*refused)();
    } rows[] = {
        {"ADD_USER",
         [] {
             gu::users u = gu::create_user();
             gu::put_user_id(u, "new");
             gu::put_user_home_dir(u, "/h/new");
             return raises<gu::USERS_MANAGEMENT_ERROR>([&] { gu::add_user(u); });
         }},
        {"DELETE_USER",
         [] { return raises<gu::USERS_MANAGEMENT_ERROR>([] { gu::delete_user("jdoe"); }); }},
        {"ADD_GROUP",
         [] {
             gg::groups g = gg::create_group();
             gg::put_group_id(g, "H");
             return raises<gg::GROUPS_MANAGEMENT_ERROR>([&] { gg::add_group(g); });
         }},
        {"DELETE_GROUP",
         [] { return raises<gg::GROUPS_MANAGEMENT_ERROR>([] { gg::delete_group("G"); }); }},
        {"ADD_USER_IN_GROUP",
         [] {
             return raises<gg::GROUPS_MANAGEMENT_ERROR>([] { gg::add_user_in_group("G", "x"); });
         }},
        {"DEL_USER_IN_GROUP",
         [] {
             return raises<gg::GROUPS_MANAGEMENT_ERROR>([] { gg::del_user_in_group("G", "jdoe"); });
         }},
    };
    const std::string users_before = read_file(users_path(inst));
    const std::string groups_before = read_file(admin_file(inst, "ZT_groups"));
    const child_result r = run_in_child([&] {
        enter(inst);
        verrou_administration::set_wait_ms(0);
        gu::init_users_management();
        gg::init_groups_management();
        check(gu::get_nb_users() == 2, "loaded");
        const lock_holder holder(inst);
        check(holder.held(), "held by the other process");
        for (const row& w : rows) check(w.refused(), w.operation);
        check(gu::get_nb_users() == 2 && gu::does_user_exist("jdoe") && !gu::does_user_exist("new"),
              "the users as they were");
        check(gg::get_nb_group() == 2, "the groups as they were");
        gg::check_user_name("G", "jdoe");
        check(raises<gg::NOT_IN_GROUP>([] { gg::check_user_name("G", "x"); }), "x not added");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    std::vector<std::string> expected;
    for (const row& w : rows)
        expected.push_back(std::string(w.operation) + " : the administration lock " + lock +
                           " is held by another process");
    EXPECT_EQ(lines_of(r.out), expected);
    EXPECT_EQ(read_file(users_path(inst)), users_before);
    EXPECT_EQ(read_file(admin_file(inst, "ZT_groups")), groups_before);
}

// Every trace category on: loading the file shows none of its stored values.
TEST(Users, LoadingTracesNoStoredValue) {
    const test_installation inst;
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "S3cr3t-legacy"}}));
    const child_result r = run_in_child([&] {
        enter(inst);
        for (int c = 0; c < utilitaires_traces::nb_categories_de_traces; ++c)
            utilitaires_traces::enable_trace(
                static_cast<utilitaires_traces::categorie_de_traces>(c));
        gu::init_users_management();
        check(gu::get_nb_users() == 1, "loaded");
        check(raises<gu::BAD_PASSWORD>(
                  [] { gu::check_password(gu::get_user_by_name("Administrator"), "S3cr3t"); }),
              "refused");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_NE(r.out.find("--> GET_USER_BY_NAME (Administrator)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("S3cr3t"), std::string::npos) << r.out;
}

const std::string kBadValue =
    "GET_USER_LIST_INFO : A value of the user management file cannot be held as it is: it is "
    "longer than 350 characters or holds a control character";
const std::string kCorrupted = "GET_USER_LIST_INFO : The user management file is corrupted";

// What the file holds survives its rewrite: fields of exactly 350
// characters are read whole (the text reader gives such a line in two
// pieces), and a page mark before a field is no part of it.
TEST(Users, FieldsOfAnyLengthTheFileHoldsSurviveARewrite) {
    const test_installation inst;
    const std::string id(350, 'i');
    const std::string home = "/" + std::string(349, 'h');
    const std::string stored(350, 's');
    write_file(users_path(inst),
               users_file({{"Administrator", "\f/h/adm", "a"}, {id, home, stored}}));
    for (int round = 0; round < 2; ++round) {
        const child_result r = run_in_child([&] {
            enter(inst);
            gu::init_users_management();
            check(gu::get_nb_users() == 2 + round, "the users");
            const gu::users u = gu::get_user_by_name(id);
            check(zt_strings::view(u.user_home_dir) == home, "the home whole");
            check(zt_strings::view(u.user_password) == stored, "the stored value whole");
            check(zt_strings::view(gu::get_user_by_name("Administrator").user_home_dir) == "/h/adm",
                  "the page mark is no part of the home");
            gu::users added = gu::create_user();
            gu::put_user_id(added, "added" + std::to_string(round));
            gu::put_user_home_dir(added, "/h/added");
            gu::put_user_password(added, "pw");
            gu::add_user(added);
        });
        EXPECT_EQ(r.exit_code, 0) << round << " " << r.error << r.out;
    }
    const std::vector<std::string> lines = lines_of(read_file(users_path(inst)));
    EXPECT_NE(std::find(lines.begin(), lines.end(), home), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/h/adm"), lines.end());
}

// f run in a child, the registry started on a users file of that text.
template <class F>
child_result on_users_file(const std::string& text, F f) {
    const test_installation inst;
    write_file(users_path(inst), text);
    return run_in_child([&] {
        enter(inst);
        gu::init_users_management();
        f();
    });
}

TEST(Users, BrokenFilesAreReported) {
    struct row {
        std::string text;
        std::vector<std::string> trace;
    } rows[] = {
        {"NB_USERS x\n",
         {"GET_USER_LIST_INFO : Bas header, the user management file is corrupted",
          "GET_USER_LIST_INFO : The user management file is corrupted"}},
        {"NB_USERS -2\n",
         {"GET_USER_LIST_INFO : Bas header, the user management file is corrupted",
          "GET_USER_LIST_INFO : The user management file is corrupted"}},
        {"no header\n",
         {"GET_USER_LIST_INFO : Bas header, the user management file is corrupted",
          "GET_USER_LIST_INFO : The user management file is corrupted"}},
        {"NB_USERS 2\nDEF_USER\nu\n/h\npw\n",
         {"GET_USER_LIST_INFO : The user management file is corrupted"}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\n",
         {"GET_USER_LIST_INFO : The user management file is corrupted"}},
        // Values the file cannot hold back as they are read: a control
        // character in an id or a home (a form feed after the page mark the
        // reader drops), a stored value still beginning with a form feed, a
        // line longer than a value.
        {"NB_USERS 1\nDEF_USER\nu\tv\n/h\npw\n", {kBadValue, kCorrupted}},
        {"NB_USERS 1\nDEF_USER\nu\n\f\f/h\npw\n", {kBadValue, kCorrupted}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\n\f\fpw\n", {kBadValue, kCorrupted}},
        {"NB_USERS 1\nDEF_USER\n" + std::string(351, 'u') + "\n/h\npw\n", {kBadValue, kCorrupted}},
        {"NB_USERS 1\nDEF_USER\nu\n/" + std::string(700, 'h') + "\npw\n", {kBadValue, kCorrupted}},
    };
    for (const row& w : rows) {
        // A login's lookup, made without the table, refuses the file as the
        // table's reading does, with its words.
        const child_result r = on_users_file(w.text, [] {
            check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_user_by_name("u"); }),
                  "refused by the lookup");
            gu::reset_for_tests();
            gu::init_users_management();
            check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); }), "refused");
            check(raises<gu::USERS_MANAGEMENT_ERROR>([] { (void)gu::get_nb_users(); }),
                  "tried again");
            check(utilitaires_pour_fichiers_texte::nb_places_libres() == 5, "slots free");
        });
        EXPECT_EQ(r.exit_code, 0) << w.text << r.error;
        std::vector<std::string> thrice = w.trace;
        for (int i = 0; i < 2; ++i) thrice.insert(thrice.end(), w.trace.begin(), w.trace.end());
        EXPECT_EQ(lines_of(r.out), thrice) << w.text;
    }
}

// The file's lines as the registry takes them: keywords found by their
// first word in any case, after blanks, with words after them; a page mark
// dropped only right after a line end; a line of 350 characters and more in
// pieces of 350, whose later piece may begin with a keyword; a last line
// without its line end.  Each row: the file, then the accounts read (id,
// home, stored value, in table order), or none when the loading fails.
TEST(Users, TheFilesLinesAreTakenAsTheTextReaderGivesThem) {
    struct row {
        std::string text;
        std::vector<account> read;
    } rows[] = {
        {"  nb_users 1 and more\n   Def_User trailing words\nu\n/h\npw", {{"u", "/h", "pw"}}},
        {"NB_USERS 1\nDEF_USERS\nDEF_USER\nu\n/h\npw\n", {{"u", "/h", "pw"}}},
        {"NB_USERS 1\nxDEF_USER\nDEF_USER\n\fu\n/h\n\f\n", {{"u", "/h", ""}}},
        {"\fNB_USERS 1\nDEF_USER\nu\n/h\npw\n", {}},
        {"NB_USERS\t1\nDEF_USER\nu\n/h\npw\n", {}},
        {"NB_USERS 1\n" + std::string(350, 'x') + "DEF_USER\nv\n/h\npw\n",
         {{"v", "/h", "pw"}}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\n" + std::string(350, 'p') + "\n",
         {{"u", "/h", std::string(350, 'p')}}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\n" + std::string(350, 'p'), {{"u", "/h", std::string(350, 'p')}}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\npw\fx\n", {{"u", "/h", "pw\fx"}}},
        {"NB_USERS 2\nDEF_USER\nb\n/h\n2\nDEF_USER\na\n/h\n1\n",
         {{"a", "/h", "1"}, {"b", "/h", "2"}}},
        {"NB_USERS 0\n", {}},
        {"NB_USERS 1\nDEF_USER\nu\n/h\n\n\nDEF_USER\n", {}},
        {"NB_USERS 1 \nDEF_USER\nu\n/h", {}},
    };
    for (const row& w : rows) {
        const child_result r = on_users_file(w.text, [&] {
            std::int32_t n = -1;
            if (raises<gu::USERS_MANAGEMENT_ERROR>([&] { n = gu::get_nb_users(); })) {
                check(w.read.empty() && w.text != "NB_USERS 0\n", "refused");
                return;
            }
            check(n == static_cast<std::int32_t>(w.read.size()), "the count");
            for (std::int32_t i = 1; i <= n; ++i) {
                const gu::users u = gu::get_user_by_position(i);
                const account& a = w.read[static_cast<std::size_t>(i - 1)];
                check(zt_strings::view(u.user_id) == a.id && zt_strings::view(u.user_home_dir) == a.home &&
                          zt_strings::view(u.user_password) == a.stored,
                      "account " + std::to_string(i));
                check(zt_strings::view(gu::get_user_by_name(a.id).user_home_dir) == a.home, "by name");
            }
        });
        EXPECT_EQ(r.exit_code, 0) << w.text << r.error << r.out;
    }
}

// Every operation but the initialisation, the records' own included, is
// refused while the registry is not operational: before it starts and after
// it ends.
TEST(Users, EveryOperationButTheInitialisationIsRefusedWhileNotOperational) {
    const test_installation inst;
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "a"}}));
    const child_result r = run_in_child([&] {
        enter(inst);
        gu::users u;
        u.user_id = zt_strings::to_vstring("bob");
        const std::pair<const char*, std::function<void()>> operations[] = {
            {"create_user", [] { (void)gu::create_user(); }},
            {"destroy_user", [&] { gu::destroy_user(u); }},
            {"get_user_id", [&] { (void)gu::get_user_id(u); }},
            {"get_user_home_dir", [&] { (void)gu::get_user_home_dir(u); }},
            {"put_user_id", [&] { gu::put_user_id(u, "carol"); }},
            {"put_user_home_dir", [&] { gu::put_user_home_dir(u, "/h/carol"); }},
            {"put_user_password", [&] { gu::put_user_password(u, "pw"); }},
            {"get_nb_users", [] { (void)gu::get_nb_users(); }},
            {"get_user_by_name", [] { (void)gu::get_user_by_name("Administrator"); }},
            {"get_user_by_position", [] { (void)gu::get_user_by_position(1); }},
            {"does_user_exist", [] { (void)gu::does_user_exist("Administrator"); }},
            {"check_password", [&] { gu::check_password(u, "a"); }},
            {"add_user", [&] { gu::add_user(u); }},
            {"delete_user", [] { gu::delete_user("bob"); }},
            {"term_user_management", [] { gu::term_user_management(); }},
        };
        for (int round = 0; round < 2; ++round) {
            for (const auto& [name, operation] : operations)
                check(raises<gu::GESTION_UTILISATEURS_NOT_INITIALIZED>(operation),
                      std::string(name) + (round == 0 ? " before" : " after"));
            check(zt_strings::view(u.user_id) == "bob", "the record unchanged");
            gu::init_users_management();
            check(gu::get_nb_users() == 1, "then it works");
            gu::term_user_management();
        }
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(read_file(users_path(inst)), users_file({{"Administrator", "/h/adm", "a"}}));
}

TEST(Users, TheRegistryKeepsItsTableAcrossATermination) {
    const test_installation inst;
    write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "a"}}));
    const child_result r = run_in_child([&] {
        enter(inst);
        check(raises<gu::GESTION_UTILISATEURS_NOT_INITIALIZED>([] { (void)gu::get_nb_users(); }),
              "not yet");
        gu::init_users_management();
        check(raises<gu::USERS_MANAGEMENT_ERROR>([] { gu::init_users_management(); }), "twice");
        check(gu::get_nb_users() == 1, "loaded");
        gu::term_user_management();
        check(raises<gu::GESTION_UTILISATEURS_NOT_INITIALIZED>([] { gu::term_user_management(); }),
              "not again");
        ::unlink(users_path(inst).c_str());
        gu::init_users_management();
        check(gu::get_nb_users() == 1, "not read again");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error << r.out;
    EXPECT_EQ(r.out, "INIT_USERS_MANAGEMENT : GESTION_UTILISATEURS is already initialized\n");
}

// The menu caches are erased through the eraser that their library installs
// at start-up: each change of users or groups asks it for the users the
// change concerns ("*": every user), and with none installed each change
// fails clearly once written, instead of leaving stale caches behind.
std::vector<std::string> erased;
void erase_caches_of(std::string_view user) {
    erased.emplace_back(user);
}
void erase_every_cache() {
    erased.emplace_back("*");
}

struct erasing_change {
    const char* name;
    void (*change)();
    std::vector<std::string> erased;
};

TEST(Users, ChangesEraseTheMenuCachesThroughTheInstalledEraserOnly) {
    const std::vector<erasing_change> rows{
        {"add_group",
         [] {
             gg::groups g = gg::create_group();
             gg::put_group_id(g, "H");
             gg::add_group(g);
             gg::destroy_group(g);
         },
         {"*"}},
        {"delete_group", [] { gg::delete_group("G"); }, {"*"}},
        {"add_user_in_group", [] { gg::add_user_in_group("G", "zed"); }, {"zed"}},
        {"del_user_in_group", [] { gg::del_user_in_group("G", "jdoe"); }, {"jdoe"}},
        // Its own erasing, then one for each group it is taken out of.
        {"delete_user", [] { gu::delete_user("jdoe"); }, {"jdoe", "jdoe", "jdoe"}},
    };
    for (const erasing_change& row : rows) {
        for (const bool installed : {true, false}) {
            const test_installation inst;
            write_file(users_path(inst), users_file({{"Administrator", "/h/adm", "a"},
                                                     {"jdoe", "/h/j", "j"},
                                                     {"zed", "/h/z", "z"}}));
            write_file(admin_file(inst, "ZT_groups"),
                       "NB_GROUP 2\nDEF_GROUP\nAdmin\nAdministrator\njdoe\nEND_DEF_GROUP\n"
                       "DEF_GROUP\nG\njdoe\nEND_DEF_GROUP\n");
            const auto files = [&] {
                return read_file(users_path(inst)) + read_file(admin_file(inst, "ZT_groups"));
            };
            const std::string before = files();
            const child_result r = run_in_child([&] {
                enter(inst);
                gu::init_users_management();
                gg::init_groups_management();
                gu::set_menu_cache_eraser(
                    installed ? gu::menu_cache_eraser{&erase_caches_of, &erase_every_cache}
                              : gu::menu_cache_eraser{});
                if (installed) {
                    row.change();
                } else {
                    check(raises<gu::MENU_CACHE_ERASER_NOT_INSTALLED>(row.change), "refused");
                }
                check(erased == (installed ? row.erased : std::vector<std::string>{}), "erased");
            });
            EXPECT_EQ(r.exit_code, 0) << row.name << installed << r.error << r.out;
            EXPECT_EQ(r.out, installed ? ""
                                       : "ERASE_MENU_CACHES : Panique, no menu cache eraser is "
                                         "installed\n")
                << row.name;
            // The change itself is written either way.
            EXPECT_NE(files(), before) << row.name << installed;
        }
    }
}

}  // namespace

}  // namespace gestion_utilisateurs_test
