// The users file changed while the front end runs: the next login sees
// the change, whether the file is rewritten in place within the same
// second (same size, new content), after the connection's process was
// forked with the file read for it, or replaced by a rename.  orvel_proxy
// on a demo installation, in both modes.
#include <gtest/gtest.h>
#include <crypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace users_file_change_test {

namespace {

using namespace proxy_test_support;

// A new stored value of the password, as the registry makes them.
std::string hash_of(const char* password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    struct crypt_data data {};
    const char* h = crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) != nullptr
                        ? crypt_r(password, salt, &data)
                        : nullptr;
    return h != nullptr && h[0] == '$' ? std::string(h) : std::string();
}

// The users file with bob's stored value replaced.
std::string with_bob_stored(std::string users, const std::string& stored) {
    const std::size_t at = users.find("\nbob\n");
    if (at == std::string::npos) return {};
    const std::size_t value = users.find('\n', at + 5) + 1;
    users.replace(value, users.find('\n', value) - value, stored);
    return users;
}

// Whether bob's login with that password is accepted (OC); a refusal
// must be the wrong password's KO.
bool logs_in(scripted_editor::editor& e, const char* password) {
    script_login(e, "bob", password);
    if (e.run_until("OC(", 10000)) return true;
    const std::vector<std::string>& got = e.transcript();
    EXPECT_NE(std::find(got.begin(), got.end(), "KO(1," + t(msg(8)) + ",2)"), got.end())
        << password;
    return false;
}

class UsersFileChange : public ::testing::TestWithParam<const char*> {};

TEST_P(UsersFileChange, TheNextLoginSeesIt) {
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string path = inst.admin() + "/ZT_users";
    // The file older than the front end takes on trust (a file changed
    // within 2 s is read by each login).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    proxy p(inst, {}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    {
        auto e = p.connect();
        EXPECT_TRUE(logs_in(*e, bob_password));
    }
    // Forked with the file read for it; the file then rewritten in place
    // before the login: same size, within the same second.
    auto forked = p.connect();
    auto wrong = p.connect();
    // Both accepted and forked before the change (the listening process
    // forks at once).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string second = hash_of("bob-Second-8");
    ASSERT_FALSE(second.empty());
    const std::string before = read_file(path);
    const std::string changed = with_bob_stored(before, second);
    ASSERT_EQ(changed.size(), before.size());
    write_file(path, changed);
    EXPECT_TRUE(logs_in(*forked, "bob-Second-8"));
    EXPECT_FALSE(logs_in(*wrong, bob_password));
    // Replaced by a rename.
    const std::string third = hash_of("bob-Third-9");
    write_file(path + ".new", with_bob_stored(changed, third));
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    {
        auto e = p.connect();
        EXPECT_TRUE(logs_in(*e, "bob-Third-9"));
        auto old = p.connect();
        EXPECT_FALSE(logs_in(*old, "bob-Second-8"));
    }
    EXPECT_EQ(p.stop(), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(BothModes, UsersFileChange, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace users_file_change_test
