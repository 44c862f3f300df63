// A model fetched onto a disk that has no room for it: the temporary-data
// directory, where the demo's administrator has its home, on a small file
// system of the test's own (a tmpfs mounted on the demo installation's
// TMP_DATA, in a mount namespace of the test's own; skipped where none can
// be mounted, the reason given).  The editor is told that the disk is full,
// the files of the failed fetch are removed at once, so that the disk has
// the room it had before the question, and another user logs in (the
// login is parsed through a file there) and opens a session.  orvel_proxy
// in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "programs/orvel_proxy/tests/small_file_system.hpp"

namespace full_disk_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

class FullDisk : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    demo_installation inst;
};

TEST_P(FullDisk, AModelTheDiskCannotTakeLeavesItAsItWasAndAnotherUserComesIn) {
    small_file_system fs(inst.tmp(), "size=1m,nr_inodes=1000");
    if (!fs.why().empty()) GTEST_SKIP() << fs.why();
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}, {"ZT_COMMAND_PAUSE_MS", "0"}},
            {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
    ASSERT_GT(p.port(), 0);
    auto first = p.connect();
    ASSERT_TRUE(open_admin_session(*first, "big"));
    const long long before = fs.free_bytes();
    ASSERT_GT(before, 0);
    // A model of twice the room left.
    strings model{"DB()"};
    const std::string text = t(std::string(300, 'n'));
    for (long long n = 1; n * 330 < 2 * before; ++n) {
        model.push_back("CN(5:place," + std::to_string(n) + ")");
        model.push_back("CT(4:name," + std::to_string(n) + "," + text + ")");
    }
    model.emplace_back("FB()");
    first->on("DF(-2,1,3)", model);
    first->send({"DT()", "PQ(7:OBU-Net,20:Bounds of the places,0)",
                 "PQ(7:OBU-Net,15:Show the bounds,0)", "FT()"});
    first->run_to_end(30000);
    EXPECT_TRUE(first->ended());
    const strings& told = first->transcript();
    const strings last(told.end() - std::min<std::ptrdiff_t>(12, std::ssize(told)), told.end());
    EXPECT_TRUE(has(told, "TR(" + t(msg(366)) + ")")) << ::testing::PrintToString(last);
    const std::string mngr = inst.admin_home() + "/OBU-Net/big/ZT_MNGR";
    ASSERT_TRUE(exists(mngr));
    for (const char* name : {"/.model", "/.aestetic", "/.model.date", "/.model.state"})
        EXPECT_FALSE(exists(mngr + name)) << name;
    // The room the disk had (a page or two for the session's small files).
    EXPECT_GE(fs.free_bytes(), before - 16 * 1024) << "of " << before;
    auto other = p.connect();
    script_login(*other, "bob", bob_password);
    ASSERT_TRUE(other->run_until("OC(")) << ::testing::PrintToString(other->transcript());
    other->send(opening("after"));
    EXPECT_TRUE(other->run_until("QQ(")) << ::testing::PrintToString(other->transcript());
    other->send("FC()");
    other->run_to_end(10000);
    EXPECT_EQ(p.stop(), SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(BothModes, FullDisk, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param + 1);
                         });

}  // namespace

}  // namespace full_disk_test
