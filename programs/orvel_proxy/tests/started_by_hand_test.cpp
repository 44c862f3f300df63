// The programs of an installation that only the environment starts
// (tarnhold, brevon, the tools manage_users, obu_check and dravis), and the
// demo's generator, started by hand as a person might by mistake: each
// says what it is for and who starts it, on standard output for "--help"
// (status 0), on standard error after what is wrong otherwise (status 2);
// nothing starts, and nothing is left in the directory it was started in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace started_by_hand_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

struct by_hand {
    const char* program;  // in the installation, or the generator's path
    strings words;
    int status;
    std::string out;  // found on standard output
    std::string err;  // standard error begins with it (empty: nothing there)
};

TEST(StartedByHand, EachProgramSaysWhatItIsForAndWhoStartsIt) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string programs = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/";
    const std::string tools = inst.root() + "/TOOLS/OBU-Net/PC_LINUX/";
    const std::string tarnhold = "tarnhold is the session server of the Zentoria environment";
    const std::string brevon = "brevon starts the tools of the Zentoria environment";
    const std::string brevon_misuse = "brevon: neither -std_out nor -fifo_in_out IN OUT comes before -end_env_p\n";
    const std::string brevon_unknown =
        " is not a word of the environment's: -std_out or -fifo_in_out IN OUT must come before -end_env_p\n";
    const std::string manage_users = "manage_users is manage_users 1.0 (kit ZENTORIA), a tool of the Zentoria "
                                     "environment:\na session starts it when a user asks its menu entry";
    const std::string obu_check = "obu_check is obu_check 1.0 (kit OBU_NET_DEMO), a tool of the Zentoria environment";
    // A tool's refusal names the word, as the front end's does.
    const std::string tool_first = ": the first word must be -s (or -version, --version, -kit_name, --help, or the "
                                   "environment's parameters up to -end_env_p), not ";
    const std::string no_end = ": -end_env_p, which ends the environment's parameters, is missing\n";
    const std::vector<by_hand> rows{
        {"tarnhold", {}, 2, "", "tarnhold: no arguments\n" + tarnhold},
        {"tarnhold", {"--help"}, 0, tarnhold, ""},
        {"tarnhold", {"-framwrk_on_fifo", "--help"}, 0, "It is not started by hand: start orvel_proxy", ""},
        {"tarnhold", {"-x"}, 2, "", "tarnhold: the first word must be -framwrk_on_fifo, not \"-x\"\n" + tarnhold},
        {"tarnhold", {"-framwrk_on_fifo"}, 2, "", "tarnhold: -fifo_in_out IN OUT must follow -framwrk_on_fifo\n"},
        {"tarnhold", {"-framwrk_on_fifo", "-Z"}, 2, "",
         "tarnhold: -fifo_in_out IN OUT must follow -framwrk_on_fifo, not \"-Z\"\n" + tarnhold},
        {"tarnhold", {"-framwrk_on_fifo", "-fifo_in_out", "in"}, 2, "",
         "tarnhold: -fifo_in_out needs two pipes, IN and OUT\n" + tarnhold},
        {"tarnhold", {"-framwrk_on_fifo", "-fifo_in_out", "in", "out"}, 2, "", "tarnhold: -end_env_p is missing\n"},
        {"tarnhold", {"-version"}, 0, "tarnhold 2.2.0", ""},
        {"tarnhold", {"--version"}, 0, "tarnhold 2.2.0", ""},
        {"tarnhold", {"-version", "x"}, 2, "", "tarnhold: -version takes no other word: \"x\"\n" + tarnhold},
        {"brevon", {}, 2, "", "brevon: no arguments\n" + brevon},
        {"brevon", {"--help"}, 0, brevon, ""},
        {"brevon", {"-x"}, 2, "", "brevon: \"-x\"" + brevon_unknown + brevon},
        {"brevon", {"--bogus"}, 2, "", "brevon: \"--bogus\"" + brevon_unknown + brevon},
        // The values of the environment's words are no words of their own.
        {"brevon", {"-framwrk_on_fifo", "-u_name", "-x", "-language", "ENGLISH", "-end_env_p"}, 2, "",
         brevon_misuse + brevon},
        {"brevon", {"-framwrk_on_fifo", "-fifo_in_out", "in"}, 2, "",
         "brevon: -fifo_in_out needs two pipes, IN and OUT\n" + brevon},
        {"brevon", {"-framwrk_on_fifo", "-end_env_p", "-std_out"}, 2, "", brevon_misuse + brevon},
        {"manage_users", {}, 2, "", "manage_users: no arguments\n" + manage_users},
        {"manage_users", {"--help"}, 0, manage_users, ""},
        {"manage_users", {"-x", "y"}, 2, "", "manage_users" + tool_first + "\"-x\"\n" + manage_users},
        {"obu_check", {}, 2, "", "obu_check: no arguments\n" + obu_check},
        {"obu_check", {"--help"}, 0, obu_check, ""},
        {"obu_check", {"-std_out"}, 2, "", "obu_check" + no_end + obu_check},
        {"obu_check", {"-framwrk_on_fifo", "-u_name", "bob", "x"}, 2, "", "obu_check" + no_end + obu_check},
        {"obu_check", {"-kit_name"}, 0, "OBU_NET_DEMO\n", ""},
        {"dravis", {}, 2, "", "dravis: no arguments\ndravis is "},
        {"dravis", {"--help"}, 0, "a session starts it when a user asks its menu entry", ""},
        {"dravis", {"--bogus"}, 2, "", "dravis" + tool_first + "\"--bogus\"\ndravis is "},
        {"dravis", {"bounds", "-x"}, 2, "", "dravis" + tool_first + "\"bounds\"\ndravis is "},
        {"zt_demo_installation", {"--help"}, 0, "usage: zt_demo_installation", ""},
        {"zt_demo_installation", {"-x"}, 2, "", "zt_demo_installation: unknown option -x (usage:"},
    };
    // Started in a directory of their own, their output beside it.
    const std::string here = inst.root() + "/../by_hand";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    const std::string out = inst.root() + "/../by_hand_output";
    const std::string err = inst.root() + "/../by_hand_errors";
    for (const by_hand& r : rows) {
        const std::string name = r.program;
        const std::string path = name == "zt_demo_installation" ? std::string(ZT_DEMO_GENERATOR)
                                 : name == "obu_check" || name == "dravis" ? tools + name
                                                                           : programs + name;
        strings words{path};
        words.insert(words.end(), r.words.begin(), r.words.end());
        const std::string what = name + " " + ::testing::PrintToString(r.words);
        EXPECT_EQ(run_program(here, words, {}, out, std::chrono::seconds(10), err), r.status) << what;
        EXPECT_NE(read_file(out).find(r.out), std::string::npos) << what << ": " << read_file(out);
        if (r.status == 2) {
            EXPECT_EQ(read_file(out), "") << what;
        }
        if (r.err.empty()) {
            EXPECT_EQ(read_file(err), "") << what;
        } else {
            EXPECT_EQ(read_file(err).rfind(r.err, 0), 0u) << what << ": " << read_file(err);
        }
        std::vector<std::string> left;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(here.c_str(), left);
        EXPECT_EQ(left, strings{}) << what;
    }
}

}  // namespace

}  // namespace started_by_hand_test
