// The demo's entry "Show the bounds of the sample net" asked through a real
// session, as a user asks it: the scripted editor's command line against
// orvel_proxy on a demo installation.  The installation's root is the
// longest the generator accepts and holds a blank, so the sample's files,
// named by their full path in the services menu, reach dravis whole
// through the session's parameter filling and the launch's shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"
#include "programs/zt_demo_installation/demo_installation.hpp"

namespace sample_net_entry_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

// The name that makes "/tmp/zt_proxy_XXXXXX/" followed by it the longest
// root accepted.
std::string longest_name() {
    const std::size_t parent = std::string("/tmp/zt_proxy_XXXXXX/").size();
    std::string name = "demo installation ";
    name.append(::demo_installation::max_root_length - parent - name.size(), 'x');
    return name;
}

TEST(SampleNetEntry, AnsweredThroughASessionWithTheSampleBounds) {
    const proxy_test_support::demo_installation inst(longest_name());
    ASSERT_EQ(inst.root().size(), ::demo_installation::max_root_length);
    ASSERT_TRUE(inst.ok()) << read_file(inst.root() + ".generation");
    proxy p(inst, {{"ZT_SHELL_PAUSE_MS", "0"}});
    ASSERT_GT(p.port(), 0);
    // The model the verifier checks before dravis runs: one place.
    write_file(inst.root() + "/model", "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nFB()\n");
    const std::string out = inst.root() + "/editor_output";
    const strings words{ZT_SCRIPTED_EDITOR_PATH, "-port", std::to_string(p.port()), "-user",
                        "Administrator", "-session", "sample", "-entry",
                        "Bounds of the places/Show the bounds of the sample net", "-model",
                        inst.root() + "/model"};
    EXPECT_EQ(run_program(inst.root(), words, {{"ZT_EDITOR_PASSWORD", admin_password}}, out,
                          std::chrono::seconds(20)),
              0);
    const std::string transcript = read_file(out);
    // The verifier's identity line, then one result set per place of the
    // sample net with its bound, and the answer done.
    for (const char* expected :
         {"obu_check 1.0 (Zentoria demo tool for OBU-Net models, provided as is, without warranty)",
          "\nDE()\nRT(8:idle : 1)\nFE()\nDE()\nRT(8:busy : 1)\nFE()\nDE()\nRT(15:(unnamed) : inf)\nFE()\n",
          "\nTQ(7:OBU-Net,33:Show the bounds of the sample net,3,4:Done)\n", "\nFR(1)\n"})
        EXPECT_NE(transcript.find(expected), std::string::npos) << expected << "\n" << transcript;
    EXPECT_EQ(transcript.find("<bounds file>"), std::string::npos) << "dravis answered its usage";
}

// The demo's own tools carry their own identity: their kit, the name and
// version "-version" prints, and no warning about the library's default
// identity when they run.
TEST(SampleNetEntry, TheDemoToolsCarryTheirOwnIdentity) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    struct identity {
        std::string program, kit, version_head;
    };
    const identity tools[] = {
        {inst.root() + "/TOOLS/OBU-Net/PC_LINUX/obu_check", "OBU_NET_DEMO",
         "obu_check 1.0 [Zentoria demo tool for OBU-Net models, provided as is, without warranty]\n"},
        {inst.root() + "/ZT_EXECUTABLES/PC_LINUX/manage_users", "ZENTORIA",
         "manage_users 1.0 [Zentoria modelling environment, provided as is, without warranty]\n"},
        {inst.root() + "/TOOLS/OBU-Net/PC_LINUX/dravis", "OBU_NET_DEMO",
         "dravis 1.0 [Zentoria demo bound display for OBU-Net nets, provided as is, without warranty]\n"},
    };
    const std::string out = inst.root() + "/tool_output";
    for (const identity& i : tools) {
        EXPECT_EQ(run_program(inst.root(), {i.program, "-kit_name"}, {}, out), 0) << i.program;
        EXPECT_EQ(read_file(out), i.kit + "\n") << i.program;
        EXPECT_EQ(run_program(inst.root(), {i.program, "-version"}, {}, out), 0) << i.program;
        EXPECT_EQ(read_file(out).rfind(i.version_head, 0), 0u) << read_file(out);
        // Run by hand (its answer does not matter): the warning only for
        // the library's default kit.
        (void)run_program(inst.root(), {i.program, "-s"}, {}, out);
        EXPECT_EQ(read_file(out).find("kit DEFAULT") != std::string::npos, i.kit == "DEFAULT")
            << i.program << "\n" << read_file(out);
    }
}

}  // namespace

}  // namespace sample_net_entry_test
