// The scripts of scripts/ (the test script, the fuzzing script, the
// installer of the packages, the demo's script and the generator of the
// message numbers) read their arguments before they do anything:
// "--help" prints the usage (status 0), a misuse says what is wrong and
// prints the usage on standard error (status 2), and neither installs,
// configures, builds nor runs anything.  The tools they would call are
// stand-ins on PATH that record their calls; with them, the test script's
// whole run shows where each of its halves begins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace scripts_test {

namespace {

using namespace proxy_test_support;
using os_test_support::scratch_dir;
using strings = std::vector<std::string>;

// Stand-ins for the tools the scripts call, in dir/bin: each appends its
// name and arguments to dir/calls and succeeds; dpkg-query says every
// package is installed.
std::map<std::string, std::string> stand_ins(const scratch_dir& dir) {
    const std::string bin = dir.file("bin");
    EXPECT_EQ(::mkdir(bin.c_str(), 0700), 0);
    for (const char* tool : {"cmake", "ctest", "clang++", "clang", "apt-get", "sudo", "dpkg-query"}) {
        const std::string path = bin + "/" + tool;
        write_file(path, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> '" + dir.file("calls") +
                             "'\n" +
                             (std::string(tool) == "dpkg-query" ? "printf 'install ok installed'\n" : "") +
                             "exit 0\n");
        EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
    }
    return {{"PATH", bin + ":/usr/bin:/bin"}, {"JOBS", "1"}};
}

struct script_case {
    const char* script;
    strings words;
    int status;
    std::string out;  // found on standard output
    std::string err;  // standard error begins with it (empty: nothing there)
};

TEST(Scripts, ReadTheirArgumentsBeforeTheyDoAnything) {
    const scratch_dir dir;
    const std::map<std::string, std::string> env = stand_ins(dir);
    const std::string seconds = "fuzz.sh: the time must be a whole number of seconds from 1 to 86400, not ";
    const std::vector<script_case> cases{
        {"fuzz.sh", {"--help"}, 0, "usage: bash scripts/fuzz.sh [SECONDS [TARGET]]", ""},
        {"fuzz.sh", {"-h"}, 0, "a whole number from 1 to 86400", ""},
        {"fuzz.sh", {"0"}, 2, "", seconds + "\"0\"\nusage: bash scripts/fuzz.sh"},
        {"fuzz.sh", {"-5"}, 2, "", seconds + "\"-5\"\n"},
        {"fuzz.sh", {"ten"}, 2, "", seconds + "\"ten\"\n"},
        {"fuzz.sh", {"86401"}, 2, "", seconds + "\"86401\"\n"},
        {"fuzz.sh", {"99999999999999999999"}, 2, "", seconds + "\"99999999999999999999\"\n"},
        {"fuzz.sh", {"10", "--help"}, 2, "", "fuzz.sh: unknown target \"--help\""},
        {"fuzz.sh", {"10", "nope"}, 2, "", "fuzz.sh: unknown target \"nope\" (dolv_parser, kit_catalog,"},
        {"fuzz.sh", {"10", "all", "x"}, 2, "", "fuzz.sh: a word too many: x\nusage:"},
        {"test.sh", {"--help"}, 0, "usage: bash scripts/test.sh [--help]", ""},
        {"test.sh", {"-h"}, 0, "build-san/", ""},
        {"test.sh", {"--release"}, 2, "", "test.sh: unknown argument: --release\nusage: bash scripts/test.sh"},
        {"test.sh", {""}, 2, "", "test.sh: unknown argument: \"\"\n"},
        {"deps.sh", {"--help"}, 0, "usage: bash scripts/deps.sh [--help]", ""},
        {"deps.sh", {"-y"}, 2, "", "deps.sh: unknown argument: -y\nusage: bash scripts/deps.sh"},
        {"run_demo.sh", {"--help"}, 0, "usage: bash scripts/run_demo.sh [DIRECTORY]", ""},
        {"run_demo.sh", {"-x"}, 2, "", "run_demo.sh: unknown option -x\nusage: bash scripts/run_demo.sh"},
        {"run_demo.sh", {"a", "b"}, 2, "", "run_demo.sh: a word too many: b\nusage:"},
        {"gen_message_numbers.py", {"--help"}, 0, "Usage: gen_message_numbers.py TABLE.md [HEADER]", ""},
        {"gen_message_numbers.py", {}, 2, "", "gen_message_numbers.py: TABLE.md is needed\n"},
        {"gen_message_numbers.py", {"-n"}, 2, "", "gen_message_numbers.py: an unknown option -n\n"},
        {"gen_message_numbers.py", {"a", "b", "c"}, 2, "", "gen_message_numbers.py: a word too many: c\n"},
        {"gen_message_numbers.py", {"no_table.md"}, 1, "", "gen_message_numbers.py: no_table.md cannot be read: "},
    };
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    for (const script_case& c : cases) {
        const std::string name = c.script;
        // The generator of the message numbers is run by hand, where
        // Python is; the build does not need it.
        if (name.substr(name.size() - 3) == ".py" && ::access("/usr/bin/python3", X_OK) != 0) continue;
        strings words{name.substr(name.size() - 3) == ".py" ? "/usr/bin/python3" : "/bin/bash",
                      std::string(ZT_SOURCE_DIR) + "/scripts/" + name};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const std::string what = std::string(c.script) + " " + ::testing::PrintToString(c.words);
        EXPECT_EQ(run_program(dir.path(), words, env, out, std::chrono::seconds(20), err), c.status) << what;
        EXPECT_NE(read_file(out).find(c.out), std::string::npos) << what << ": " << read_file(out);
        if (c.err.empty()) {
            EXPECT_EQ(read_file(err), "") << what;
        } else {
            EXPECT_EQ(read_file(err).rfind(c.err, 0), 0u) << what << ": " << read_file(err);
        }
        EXPECT_EQ(read_file(dir.file("calls")), "") << what;
    }
}

// The installer of the packages says what it does: the packages it
// installs, or that none was missing (and then it runs apt not at all).
TEST(Scripts, TheInstallerSaysWhatItInstallsOrThatNothingWasMissing) {
    struct installer_case {
        const char* name;
        const char* missing;  // the package dpkg-query says is not installed (none: empty)
        std::string out;      // standard output, exactly
        bool runs_apt;
    };
    const std::string all =
        "cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev bison flex libcrypt-dev nlohmann-json3-dev "
        "rapidjson-dev";
    const installer_case cases[] = {
        {"nothing missing", "", "deps.sh: nothing is missing, every package of the build is installed: " + all + "\n",
         false},
        {"flex missing", "flex", "installing: flex\n", true},
    };
    for (const installer_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::map<std::string, std::string> env = stand_ins(dir);
        // This dpkg-query knows the one package as not installed.
        const std::string query = dir.file("bin") + "/dpkg-query";
        write_file(query, std::string("#!/bin/sh\nfor p; do :; done\nif [ \"$p\" = '") + c.missing +
                              "' ]; then printf 'unknown ok not-installed'; else printf 'install ok installed'; fi\n");
        ASSERT_EQ(::chmod(query.c_str(), 0700), 0);
        const std::string out = dir.file("out");
        const std::string err = dir.file("err");
        EXPECT_EQ(run_program(dir.path(), {"/bin/bash", std::string(ZT_SOURCE_DIR) + "/scripts/deps.sh"}, env, out,
                              std::chrono::seconds(20), err),
                  0);
        EXPECT_EQ(read_file(out), c.out);
        EXPECT_EQ(read_file(err), "");
        const std::string calls = read_file(dir.file("calls"));
        EXPECT_EQ(calls.find("apt-get update -qq") != std::string::npos, c.runs_apt) << calls;
        EXPECT_EQ(calls.find("apt-get install -y -qq flex") != std::string::npos, c.runs_apt) << calls;
    }
}

TEST(Scripts, TheTestScriptSaysWhereEachHalfBeginsAndWhatEachStepTook) {
    const scratch_dir dir;
    const std::string out = dir.file("out");
    ASSERT_EQ(run_program(dir.path(), {"/bin/bash", std::string(ZT_SOURCE_DIR) + "/scripts/test.sh"}, stand_ins(dir),
                          out, std::chrono::seconds(30)),
              0)
        << read_file(out);
    const std::string said = read_file(out);
    const std::size_t release = said.find("test.sh: the Release build (build/): building and testing\n");
    const std::size_t sanitizer = said.find(
        "test.sh: the sanitizer build (build-san/, AddressSanitizer and UndefinedBehaviorSanitizer): building and "
        "testing\n");
    ASSERT_NE(release, std::string::npos) << said;
    ASSERT_NE(sanitizer, std::string::npos) << said;
    EXPECT_LT(release, sanitizer);
    // Each build and each run of the tests says how long it took, in order.
    std::size_t at = release;
    for (const char* step : {"the Release build", "the Release build's tests", "the sanitizer build",
                             "the sanitizer build's tests"}) {
        const std::size_t line = said.find("test.sh: " + std::string(step) + " took ", at);
        ASSERT_NE(line, std::string::npos) << step << ": " << said;
        at = line + 1;
    }
    // Both halves ran, on the stand-ins.
    const std::string calls = read_file(dir.file("calls"));
    EXPECT_NE(calls.find("cmake -S . -B build -DCMAKE_BUILD_TYPE=Release"), std::string::npos) << calls;
    EXPECT_NE(calls.find("ctest --test-dir build-san"), std::string::npos) << calls;
    // The builds take JOBS (1 here) jobs, the tests twice as many.
    EXPECT_NE(calls.find("cmake --build build -j 1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("ctest --test-dir build -j 2 "), std::string::npos) << calls;
    EXPECT_NE(calls.find("ctest --test-dir build-san -j 2 "), std::string::npos) << calls;
}

}  // namespace

}  // namespace scripts_test
