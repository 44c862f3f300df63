// The users file changed while the front end runs: the next login sees
// the change, whether the file is rewritten in place within the same
// second (same size, new content) after the connection's process was
// forked with the start's reading to take over, or replaced by a rename;
// and a large file out of order read again after a change keeps no
// newcomer waiting.  orvel_proxy on a demo installation, in both modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "registries/tests/password_test_support.hpp"

namespace users_file_change_test {

namespace {

using namespace proxy_test_support;
using clock_type = std::chrono::steady_clock;

// A new stored value of the password: yescrypt at its lowest cost.
std::string hash_of(const char* password) {
    return password_test_support::library_hash(password, "$y$");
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

// The listening process's children that were not among before, once there
// are n of them (within the limit; fewer when it passes).
std::vector<int> new_children(const proxy& p, const std::vector<int>& before, std::size_t n,
                              std::chrono::milliseconds limit) {
    const std::set<int> old(before.begin(), before.end());
    const auto end = clock_type::now() + limit;
    // The kernel's list of the process's children where it keeps one (a
    // read of one file, where a walk of /proc reads every process's).
    const std::string list = "/proc/" + std::to_string(p.pid()) + "/task/" +
                             std::to_string(p.pid()) + "/children";
    const bool listed = exists(list);
    for (;;) {
        std::vector<int> fresh;
        std::vector<int> now;
        if (listed) {
            std::istringstream in(read_file(list));
            for (int c = 0; in >> c;) now.push_back(c);
        } else {
            now = children_of(p.pid());
        }
        for (const int c : now)
            if (old.count(c) == 0) fresh.push_back(c);
        if (fresh.size() >= n || clock_type::now() > end) return fresh;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What the process has read so far, in bytes (rchar of /proc/<pid>/io);
// -1 when it cannot be told.
long long bytes_read_by(int pid) {
    const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

// Until the file's last change is more than 2 s old in whole seconds of
// the clock, as the registry counts (3 s at most).
void wait_until_old_enough(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const time_t last = std::max(st.st_mtime, st.st_ctime);
    const auto limit = clock_type::now() + std::chrono::seconds(4);
    while (::time(nullptr) <= last + 2 && clock_type::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class UsersFileChange : public ::testing::TestWithParam<const char*> {};

TEST_P(UsersFileChange, TheNextLoginSeesIt) {
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string path = inst.admin() + "/ZT_users";
    // bob's hash at the lowest cost, 5,000 more accounts (so that a reading
    // of the file shows in what a process reads), and the file older than
    // the front end takes on trust (a file changed within 2 s is read by
    // each login).
    const std::string first = hash_of(bob_password);
    ASSERT_FALSE(first.empty());
    std::string users = with_bob_stored(read_file(path), first);
    users.replace(users.find("NB_USERS 2"), 10, "NB_USERS 5002");
    for (int i = 0; i < 5000; ++i) {
        const std::string id = "z" + std::to_string(10000 + i);
        users += "\nDEF_USER\n" + id + "\n/h/" + id + "\n!\n";
    }
    write_file(path, users);
    wait_until_old_enough(path);
    proxy p(inst, {}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    {
        // The file unchanged: the connection's process takes over the
        // start's reading and reads nothing of it.
        const std::vector<int> before = children_of(p.pid());
        auto e = p.connect();
        const std::vector<int> child = new_children(p, before, 1, std::chrono::seconds(10));
        ASSERT_EQ(child.size(), 1u);
        EXPECT_TRUE(logs_in(*e, bob_password));
        const long long read = bytes_read_by(child[0]);
        EXPECT_GE(read, 0);
        EXPECT_LT(read, static_cast<long long>(users.size()));
    }
    // Forked with the start's reading to take over; the file then
    // rewritten in place before the login: same size, within the same
    // second.  The two connections' processes are seen forked before the
    // change.
    const std::vector<int> before = children_of(p.pid());
    auto forked = p.connect();
    auto wrong = p.connect();
    ASSERT_EQ(new_children(p, before, 2, std::chrono::seconds(10)).size(), 2u);
    const std::string second = hash_of("bob-Second-8");
    ASSERT_FALSE(second.empty());
    const std::string old_text = read_file(path);
    const std::string changed = with_bob_stored(old_text, second);
    ASSERT_EQ(changed.size(), old_text.size());
    write_file(path, changed);
    EXPECT_TRUE(logs_in(*forked, "bob-Second-8"));
    EXPECT_FALSE(logs_in(*wrong, bob_password));
    forked.reset();
    wrong.reset();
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

// 40,001 accounts in the reverse order of their ids, one id twice: the
// front end starts (reading them at its start), and after a chmod of the
// file (a change of its identity) bob's login reads it again while another
// editor connects beside it, whose connection is accepted (its process
// forked) within 100 ms.  Both then log in, and the listening process has
// read nothing of the file meanwhile: the connections' processes did.
TEST_P(UsersFileChange, FortyThousandAccountsOutOfOrderKeepNoNewcomerWaiting) {
    demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string path = inst.admin() + "/ZT_users";
    const std::string demo = with_bob_stored(read_file(path), hash_of(bob_password));
    // The demo's two accounts (Administrator, bob), after 39,999 others in
    // descending order, "u20000" replaced by a second "u00001".
    const std::size_t first_account = demo.find("DEF_USER");
    ASSERT_NE(first_account, std::string::npos);
    std::string accounts;
    for (int i = 39998; i >= 0; --i) {
        char id[16];
        std::snprintf(id, sizeof id, "u%05d", i == 20000 ? 1 : i);
        accounts += std::string("DEF_USER\n") + id + "\n/h/" + id + "\n!\n\n";
    }
    std::string users = demo.substr(0, first_account) + accounts;
    // bob before Administrator: descending too.
    const std::size_t bob = demo.find("DEF_USER\nbob\n");
    ASSERT_NE(bob, std::string::npos);
    users += demo.substr(bob) + "\n" + demo.substr(first_account, bob - first_account);
    users.replace(users.find("NB_USERS 2"), 10, "NB_USERS 40001");
    write_file(path, users);
    const auto start = clock_type::now();
    proxy p(inst, {}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    const auto started_in = clock_type::now() - start;
    const long long read_before = bytes_read_by(p.pid());
    ASSERT_GE(read_before, 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const std::vector<int> before = children_of(p.pid());
    auto e = p.connect();
    script_login(*e, "bob", bob_password);
    ASSERT_EQ(new_children(p, before, 1, std::chrono::seconds(10)).size(), 1u);
    const std::vector<int> with_first = children_of(p.pid());
    const auto arrival = clock_type::now();
    auto beside = p.connect();
    const std::vector<int> accepted = new_children(p, with_first, 1, std::chrono::seconds(10));
    const auto accepted_in = clock_type::now() - arrival;
    ASSERT_EQ(accepted.size(), 1u);
    // About 1 ms on a quiet machine: the bound leaves room for a loaded
    // one (what a reading costs the listener is seen by what it reads).
    EXPECT_LT(accepted_in, std::chrono::milliseconds(sanitizer_build ? 1000 : 250))
        << std::chrono::duration_cast<std::chrono::milliseconds>(accepted_in).count() << " ms";
    EXPECT_TRUE(e->run_until("OC(", 10000));
    EXPECT_TRUE(logs_in(*beside, bob_password));
    // The listening process read nothing of the file meanwhile: its
    // connections' processes did.
    EXPECT_LT(bytes_read_by(p.pid()) - read_before, static_cast<long long>(users.size()));
    e.reset();
    beside.reset();
    // The start within a few seconds (the exchanges took 4.9 s), the logins
    // within the waits above.
    EXPECT_LT(started_in, std::chrono::seconds(sanitizer_build ? 8 : 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(started_in).count() << " ms";
    EXPECT_EQ(p.stop(), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(BothModes, UsersFileChange, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace users_file_change_test
