// The accounts at the login, as the editor sees them: a locked account, a
// value in a hash's form that is no whole hash, a traditional DES hash, an
// empty password, and a users file the front end cannot read.  orvel_proxy
// on a demo installation whose users file is written by hand, in both
// modes.
#include <crypt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace accounts_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

// The password whose legacy scramble is the value (each character after
// the first moved back by half the first's code, modulo 128): what a value
// taken as a legacy one would let in.
std::string unscrambled(const std::string& stored) {
    std::string p = stored;
    if (p.size() < 2) return p;
    const unsigned f = static_cast<unsigned char>(p[0]);
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = static_cast<char>((static_cast<unsigned char>(p[i]) + 128 - f / 2) % 128);
    return p;
}

std::string library_hash(const char* password, const char* setting) {
    struct crypt_data data {};
    const char* made = crypt_r(password, setting, &data);
    return made == nullptr || made[0] == '*' ? std::string() : std::string(made);
}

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

// Locked accounts ("*", "!", "!!", "*LK*", "!" before a hash) and values
// in a hash's form that are no whole hash refuse every password, the one
// the scramble's inverse computes from the value and the account's real
// one alike; no value is rewritten.  A DES hash made by crypt(3) with a
// two-character salt logs in with its password only; an empty password is
// a wrong password.
TEST_P(Accounts, LockedAccountsAndHashFormsAreRefusedAndADesHashLogsIn) {
    const std::string yes = library_hash(bob_password, "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$");
    const std::string des = library_hash("Sesame-4", "ab");
    ASSERT_EQ(des.size(), 13u) << des;
    ASSERT_FALSE(yes.empty());
    const std::vector<std::pair<std::string, std::string>> added{
        {"star", "*"},         {"bang", "!"},       {"bangs", "!!"},
        {"solaris", "*LK*"},   {"passwd_l", "!" + yes}, {"bare", "$6$"},
        {"unknown", "$zz$abc$def"}, {"dave", des}};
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
    EXPECT_EQ(traces.find("Internal problem with the DOLV command"), std::string::npos);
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
