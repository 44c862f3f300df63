// Every program a person may start or meet, as built (the installation's
// copies, the demo's generator and the scripted editor): "-version" and
// "--version" alike print its version on standard output and nothing
// else, status 0, in one form: a first line naming the program and its
// version, a second naming the tool libraries and their versions ("NAME
// MAJOR.MINOR" each).  The environment's programs give the environment's
// version and the libraries' interfaces it speaks, the tools their own
// and the libraries they were built with.  "-h" is "--help".  Nothing is
// left in the directory they were started in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace program_versions_test {

namespace {

using namespace proxy_test_support;
using strings = std::vector<std::string>;

struct program_case {
    const char* name;
    std::string path;
    std::string version;  // standard output of "-version" and "--version", exactly
};

// What a tool of the tool library prints.
std::string tool_version(const std::string& name, const std::string& notice) {
    return name + " 1.0 [" + notice + "]\nDataMngr 2.1 EnvCom 2.6 UsrInterf 2.3 Tools 3.5\n";
}

// The form of a version: two lines, the second the libraries, each its
// name and its MAJOR.MINOR, blank-separated.
bool has_the_versions_form(const std::string& out) {
    const std::size_t first = out.find('\n');
    if (first == std::string::npos || first == 0 || out.size() < first + 2 || out.back() != '\n' ||
        out.find('\n', first + 1) != out.size() - 1)
        return false;
    // The libraries' line: at least three libraries, each its name and its
    // major and minor numbers ("DataMngr3.0" in the environment's form,
    // "DataMngr 2.1" in a tool's).
    static const std::regex libraries(R"(([A-Za-z]+ ?[0-9]+\.[0-9]+)( [A-Za-z]+ ?[0-9]+\.[0-9]+){2,})");
    return std::regex_match(out.substr(first + 1, out.size() - first - 2), libraries);
}

struct run_result {
    int status;
    std::string out, err;
};

// The eight programs as the installation holds them (the generator and
// the scripted editor as built), with the version each prints.
std::vector<program_case> every_program(const proxy_test_support::demo_installation& inst) {
    const std::string programs = inst.root() + "/ZT_EXECUTABLES/PC_LINUX/";
    const std::string tools = inst.root() + "/TOOLS/OBU-Net/PC_LINUX/";
    const std::string environment = " 2.2.0\nDataMngr3.0 EnvCom3.0 UsrInterf3.0\n";
    return {
        {"orvel_proxy", programs + "orvel_proxy", "orvel_proxy" + environment},
        {"tarnhold", programs + "tarnhold", "tarnhold" + environment},
        {"brevon", programs + "brevon", "brevon" + environment},
        {"manage_users", programs + "manage_users",
         tool_version("manage_users", "Zentoria modelling environment, provided as is, without warranty")},
        {"obu_check", tools + "obu_check",
         tool_version("obu_check", "Zentoria demo tool for OBU-Net models, provided as is, without warranty")},
        {"dravis", tools + "dravis",
         tool_version("dravis", "Zentoria demo bound display for OBU-Net nets, provided as is, without warranty")},
        {"zt_demo_installation", ZT_DEMO_GENERATOR, "zt_demo_installation" + environment},
        {"zt_scripted_editor", ZT_SCRIPTED_EDITOR_PATH, "zt_scripted_editor" + environment},
    };
}

TEST(ProgramVersions, EachProgramPrintsItsVersionAndTakesDashHForHelp) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::vector<program_case> cases = every_program(inst);
    const std::string here = inst.root() + "/../started_here";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    const std::string out = inst.root() + "/../output";
    const std::string err = inst.root() + "/../errors";
    const auto run = [&](const program_case& c, const std::string& word) {
        const int status = run_program(here, {c.path, word}, {}, out, std::chrono::seconds(10), err);
        return run_result{status, read_file(out), read_file(err)};
    };
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* word : {"-version", "--version"}) {
            const run_result version = run(c, word);
            EXPECT_EQ(version.status, 0) << word;
            EXPECT_EQ(version.out, c.version) << word;
            EXPECT_TRUE(has_the_versions_form(version.out)) << word << ": " << version.out;
            EXPECT_EQ(version.err, "") << word;
        }
        const run_result help = run(c, "--help");
        const run_result h = run(c, "-h");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out, "");
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(h.status, help.status);
        EXPECT_EQ(h.out, help.out);
        EXPECT_EQ(h.err, help.err);
        strings left;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(here.c_str(), left);
        EXPECT_EQ(left, strings{});
    }
}

// One rule for the eight: "-version" and "--version" take no other word.
// A further one, "--help" among them, is refused as a misuse is: what is
// wrong, naming the word, and the usage on standard error, status 2,
// nothing on standard output.
TEST(ProgramVersions, AFurtherWordAfterTheVersionIsRefusedWithTheUsage) {
    const proxy_test_support::demo_installation inst;
    ASSERT_TRUE(inst.ok());
    const std::string here = inst.root() + "/../started_here";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    const std::string out = inst.root() + "/../output";
    const std::string err = inst.root() + "/../errors";
    // The words, then the one asking for the version and the other.
    const std::vector<strings> further{{"-version", "x"}, {"--version", "x"}, {"--version", "--help"}};
    for (const program_case& c : every_program(inst)) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_program(here, {c.path, "--help"}, {}, out, std::chrono::seconds(10), err), 0);
        const std::string help = read_file(out);
        const std::string usage_line = help.substr(0, help.find('\n'));
        for (const strings& words : further) {
            const std::string what = ::testing::PrintToString(words);
            strings all{c.path};
            all.insert(all.end(), words.begin(), words.end());
            EXPECT_EQ(run_program(here, all, {}, out, std::chrono::seconds(10), err), 2) << what;
            EXPECT_EQ(read_file(out), "") << what;
            const std::string said = read_file(err);
            EXPECT_EQ(said.rfind(std::string(c.name) + ": " + words[0] + " takes no other word: \"" + words[1] + "\"", 0),
                      0u)
                << what << ": " << said;
            EXPECT_NE(said.find(usage_line), std::string::npos) << what << ": " << said;
        }
        strings left;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(here.c_str(), left);
        EXPECT_EQ(left, strings{});
    }
}

}  // namespace

}  // namespace program_versions_test
