// The accounts at the login, as the editor sees them: a locked account, a
// value in a hash's form that is no whole hash, a traditional DES hash, an
// empty password, and a users file the front end cannot read.  orvel_proxy
// on a demo installation whose users file is written by hand, in both
// modes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "registries/tests/password_test_support.hpp"

namespace accounts_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;
using password_test_support::hash_under;
using password_test_support::library_hash;
using password_test_support::unscrambled;

// The installation's users file with these accounts after the demo's own.
void add_accounts(const demo_installation& inst, const std::vector<std::pair<std::string, std::string>>& added) {
    std::string users = read_file(inst.admin() + "/ZT_users");
    const std::size_t count = users.find("NB_USERS 2");
    ASSERT_NE(count, std::string::npos);
    users.replace(count, 10, "NB_USERS " + std::to_string(2 + added.size()));
    for (const auto& [id, stored] : added)
        users += "\nDEF_USER\n" + id + "\n" + inst.root() + "/" + id + "\n" + stored + "\n";
    write_file(inst.admin() + "/ZT_users", users);
}

class Accounts : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    [[nodiscard]] std::unique_ptr<proxy> start() const {
        return std::make_unique<proxy>(inst, std::map<std::string, std::string>{},
                                       strings{"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    }
    // What the editor receives for that login up to the end of its
    // connection (or up to OC when the login is accepted).
    static strings answer(const proxy& p, const std::string& sc) {
        auto e = p.connect();
        e->on("SC(", {version("3.0")});
        e->send(sc);
        if (e->run_until("OC(")) {
            e->send("FC()");
            e->run_to_end(5000);
            return {"logged in"};
        }
        e->run_to_end(5000);
        EXPECT_TRUE(e->ended()) << sc;
        return e->transcript();
    }
    demo_installation inst;
};

const strings wrong_password{"KO(1," + t(msg(8)) + ",2)", std::string(empty_frame)};

// Locked accounts ("*", "!", "!!", "*LK*", "!" before a hash), values no
// password gives (empty, one character, "$" and no hash: "$", "$$",
// "$ab") and values in a hash's form that are no whole hash refuse every
// password, the one the scramble's inverse computes from the value and
// the account's real one alike; no value is rewritten.  A DES hash made by
// crypt(3) with a two-character salt logs in with its password only; an
// empty password is a wrong password, also for an empty stored value.
TEST_P(Accounts, LockedAccountsAndHashFormsAreRefusedAndADesHashLogsIn) {
    const std::string yes = library_hash(bob_password, "$y$");
    const std::string des = hash_under("Sesame-4", "ab");
    ASSERT_EQ(des.size(), 13u) << des;
    ASSERT_FALSE(yes.empty());
    const std::vector<std::pair<std::string, std::string>> added{
        {"star", "*"},         {"bang", "!"},       {"bangs", "!!"},
        {"solaris", "*LK*"},   {"passwd_l", "!" + yes}, {"bare", "$6$"},
        {"unknown", "$zz$abc$def"}, {"aaempty", ""}, {"aaone", "x"},
        {"dollar", "$"},       {"dollars", "$$"},   {"dollar_ab", "$ab"}, {"dave", des}};
    add_accounts(inst, added);
    const std::string file = read_file(inst.admin() + "/ZT_users");
    {
        auto p = start();
        ASSERT_GT(p->port(), 0);
        for (const auto& [id, stored] : added) {
            if (id == "dave") continue;
            EXPECT_EQ(answer(*p, login(id, unscrambled(stored))), wrong_password) << id;
        }
        EXPECT_EQ(answer(*p, login("passwd_l", bob_password)), wrong_password);
        EXPECT_EQ(answer(*p, login("dave", unscrambled(des))), wrong_password);
        EXPECT_EQ(answer(*p, login("dave", "Sesame-4")), strings{"logged in"});
        // The editor writes an empty password as an empty field.
        EXPECT_EQ(answer(*p, "SC(13:Administrator,)"), wrong_password);
        EXPECT_EQ(answer(*p, login("Administrator", "")), wrong_password);
        EXPECT_EQ(answer(*p, "SC(7:aaempty,)"), wrong_password);
        EXPECT_EQ(answer(*p, "SC(7:aaempty,0:)"), wrong_password);
        EXPECT_EQ(p->stop(), SIGTERM);
    }
    EXPECT_EQ(read_file(inst.admin() + "/ZT_users"), file);
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("CHECK_PASSWORD : The account passwd_l is locked (its stored password "
                          "begins with \"!\"): no password is accepted for it until it is unlocked"),
              std::string::npos);
    EXPECT_NE(traces.find("CHECK_PASSWORD : The stored password of bare begins as a hash of the "
                          "method $6$ but is no whole hash of that method"),
              std::string::npos);
    for (const char* line :
         {"CHECK_PASSWORD : The account aaempty is locked (its stored password is empty)",
          "CHECK_PASSWORD : The account aaone is locked (its stored password is of one character",
          "CHECK_PASSWORD : The account dollar is locked (its stored password is of one character",
          "CHECK_PASSWORD : The account dollars is locked (its stored password begins with \"$\" "
          "but is no hash, as an earlier version's scramble of a password beginning with \"$\" "
          "may be)",
          "CHECK_PASSWORD : The account dollar_ab is locked (its stored password begins with \"$\" "
          "but is no hash, as an earlier version's scramble of a password beginning with \"$\" "
          "may be)"})
        EXPECT_NE(traces.find(line), std::string::npos) << line;
    EXPECT_EQ(traces.find("Internal problem with the DOLV command"), std::string::npos);
}

// The time of a refusal tells no account apart: a wrong password for a
// live SHA-512 hash at its default cost, or for a legacy scrambled value,
// takes at least what the refusal of an unknown user takes.  Medians of
// five interleaved tries of each, from the connection to its end; each at
// least the unknown user's divided by 1.3 (in one of three measures).
TEST_P(Accounts, EveryRefusalTakesAtLeastWhatAnUnknownUsersTakes) {
    const std::string sha512 = library_hash(bob_password, "$6$", true);
    ASSERT_EQ(sha512.rfind("$6$", 0), 0u) << sha512;
    add_accounts(inst, {{"six", sha512}, {"old", "0yz{"}});
    const auto p = start();
    ASSERT_GT(p->port(), 0);
    const std::vector<std::string> ids{"nobody", "six", "old"};
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The times are of the wall clock, which a loaded machine's scheduler
    // shakes: a measure that misses the bound is taken again, twice at
    // most (the refusals the hash was missing from took a tenth of the
    // time, every time).
    std::string missed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::vector<double>> times(ids.size());
        for (int round = 0; round < 5; ++round)
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const auto begun = std::chrono::steady_clock::now();
                EXPECT_NE(answer(*p, login(ids[i], "Wrong-Pa55")), strings{"logged in"}) << ids[i];
                times[i].push_back(std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - begun)
                                       .count());
            }
        missed.clear();
        for (std::size_t i = 1; i < ids.size(); ++i)
            if (median(times[i]) < median(times[0]) / 1.3)
                missed += ids[i] + ": " + std::to_string(median(times[i])) + " ms, an unknown user " +
                          std::to_string(median(times[0])) + " ms; ";
        if (missed.empty()) break;
    }
    EXPECT_EQ(missed, "");
    EXPECT_EQ(p->stop(), SIGTERM);
}

// A users file the front end cannot read (larger than any users file, a
// line longer than a value can be) refuses the login with a KO that says
// the accounts cannot be read; the trace names the file and why.
TEST_P(Accounts, AUsersFileThatCannotBeReadRefusesTheLoginWithAKo) {
    const std::string path = inst.admin() + "/ZT_users";
    const std::string good = read_file(path);
    const strings refused{"KO(1," + t(msg(17, {"ZT_users"})) + ",1)", warning(msg(57)),
                          std::string(empty_frame)};
    const auto p = start();
    ASSERT_GT(p->port(), 0);
    // One byte over the bound, without writing 64 MiB: a file of holes.
    write_file(path, good);
    ASSERT_EQ(::truncate(path.c_str(), 64 * 1024 * 1024 + 1), 0);
    EXPECT_EQ(answer(*p, login("bob", bob_password)), refused);
    write_file(path, good + "\nDEF_USER\nlong\n/home/long\n" + std::string(10000, 'x') + "\n");
    std::string users = read_file(path);
    users.replace(users.find("NB_USERS 2"), 10, "NB_USERS 3");
    write_file(path, users);
    EXPECT_EQ(answer(*p, login("bob", bob_password)), refused);
    // Readable again: the next login is served.
    write_file(path, good);
    EXPECT_EQ(answer(*p, login("bob", bob_password)), strings{"logged in"});
    const std::string traces = inst.all_traces();
    EXPECT_NE(traces.find("GET_USER_LIST_INFO : the file " + path + " is larger than"), std::string::npos)
        << traces;
    EXPECT_NE(traces.find("GET_USER_LIST_INFO : A value of the user management file cannot be held"),
              std::string::npos);
    EXPECT_NE(traces.find("ORVEL_PROXY : the accounts cannot be read, the login is refused"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothModes, Accounts, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace accounts_test
