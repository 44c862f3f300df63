// A temporary-data directory that cannot take the login, as an operator's
// machine finds it: a file system of its own (a tmpfs mounted on the demo
// installation's TMP_DATA, in a mount namespace of the test's own) with no
// inode left, or with no byte left.  Every received sequence is parsed
// through a file there: the login is refused with a KO that says the
// server cannot write its temporary data, the trace says what failed (and
// names no file as "not deleted" that was never made), and once room is
// made again the next editor logs in.  orvel_proxy in both modes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "programs/orvel_proxy/tests/small_file_system.hpp"

namespace temporary_data_test {

namespace {

using namespace proxy_test_support;
using scripted_editor::empty_frame;
using strings = std::vector<std::string>;

class TemporaryData : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { ASSERT_TRUE(inst.ok()); }
    demo_installation inst;
};

// An editor's login against the front end: what it received, to the end.
strings login_transcript(const proxy& p) {
    auto e = p.connect();
    script_login(*e, "Administrator", admin_password);
    e->run_until("OC(", 20000);
    if (!e->transcript().empty() && e->transcript().back().rfind("OC(", 0) == 0) {
        e->send("FC()");
        return {"logged in"};
    }
    e->run_to_end(10000);
    return e->transcript();
}

TEST_P(TemporaryData, ALoginThatCannotBeWrittenIsRefusedInWords) {
    struct full_case {
        const char* what;
        const char* options;  // of the tmpfs
        std::size_t bytes;    // of each filler
        // Where the sequence was being written: with no inode left not even
        // a file without a name can be made, and the named file is tried;
        // with no byte left, the file without a name is made and its
        // writing fails: the trace names the directory.
        const char* written_into;
    };
    const full_case cases[] = {
        {"no inode left", "size=4m,nr_inodes=8", 0, "the temporary file "},
        {"no byte left", "size=256k,nr_inodes=1000", 64 * 1024,
         "a file without a name in the temporary-data directory "},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_file_system fs(inst.tmp(), c.options);
        if (!fs.why().empty()) GTEST_SKIP() << fs.why();
        proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}}, {"-framwrk_on_fifo", GetParam(), "-host_name", "localhost"});
        ASSERT_GT(p.port(), 0);
        ASSERT_EQ(fs.fill(c.bytes), ENOSPC);
        const std::string why = inst.tmp() + " (" + std::strerror(ENOSPC) + ")";
        EXPECT_EQ(login_transcript(p),
                  (strings{"KO(1," + t(msg(76, {why})) + ",1)", warning(msg(57)), std::string(empty_frame)}));
        const std::string traces = inst.all_traces();
        EXPECT_NE(traces.find("GET_DOLV_PROGRAM : the received sequence cannot be written into " +
                              std::string(c.written_into) + inst.tmp()),
                  std::string::npos)
            << traces;
        EXPECT_EQ(traces.find("(a file without a name)"), std::string::npos) << traces;
        EXPECT_NE(traces.find("OPEN_ORVEL_SESSION : the login cannot be written into the temporary-data directory " +
                              why + ", the login is refused\n"),
                  std::string::npos)
            << traces;
        EXPECT_EQ(traces.find("could not be deleted"), std::string::npos) << traces;
        EXPECT_EQ(traces.find("Other exception"), std::string::npos) << traces;
        // Room again: the next editor logs in.
        fs.empty();
        EXPECT_EQ(login_transcript(p), strings{"logged in"});
        EXPECT_EQ(p.stop(), SIGTERM);
        // The next case's traces alone.
        std::vector<std::string> names;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.root().c_str(), names);
        for (const std::string& n : names)
            if (n.rfind("Orvel_proxy.", 0) == 0) ::unlink((inst.root() + "/" + n).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TemporaryData, ::testing::Values("-mono", "-multi"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace

}  // namespace temporary_data_test
