// Reading a model file command by command: texts read by their lengths
// (line ends, ')' and ',' inside them), the walk stopped by its function,
// and the files that are refused, with what was given before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ZtData.h"
#include "ZtMain.h"
#include "ZtOptions.h"
#include "system/tests/os_test_support.hpp"
#include "zt_exit.hpp"

namespace zt_data_model_file_test {

namespace {

using commands = std::vector<std::string>;

// The bytes go in by the text's size, so a NUL in the middle reaches the file. Mode "w" empties an
// earlier file, which lets the cases share one path. The ASSERT leaves this helper alone, so the
// calling test goes on after a failed open.
void write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Keeps each command; stops with 7 at the command equal to the stop text.
struct kept {
    commands all;
    std::string stop;
};
// Copies the command by its length, since a copy made up to the first NUL would lose the rest of a
// text such as a\0b. The command is kept before it is compared, so the one that stops the walk is
// also in the list.
std::int64_t keep(const char* command, std::int64_t length, void* value) {
    kept& k = *static_cast<kept*>(value);
    // The walk must give a closing NUL as well as the length. It is looked for at the length, not
    // with strlen, as a text may hold a NUL itself.
    EXPECT_EQ(command[length], '\0');
    k.all.emplace_back(command, static_cast<std::size_t>(length));
    return k.all.back() == k.stop ? 7 : 0;
}

// What one file must give: 0 for a walk to the end, the function's own value when it stops the
// walk, -1 for a refusal.
struct walk_case {
    const char* what;
    std::string text;
    std::string stop;
    std::int64_t result;
    std::int64_t error;
    // A refusal does not take back the commands before the bad one: they were already given to the
    // function.
    commands given;
    std::string traced;  // in the refusal's trace, after the file's path
};

TEST(ZtDataModelFile, WalksTheCommandsOfAModelFile) {
    // Makes a command of exactly 350 characters: 16 for "CT(4:name,1,333:", 333 for the text, 1
    // for the ")". The refused one below has 16 + 345 + 1 = 362.
    const std::string long_text(333, 'x');
    // A text ends by its count, not by a sign: in "6:a\nb),c)" the six characters are a, the line
    // end, b, ")", "," and c, and the last ")" closes the command. The strings with a NUL need
    // their sizes, 19 with the line end and 18 without, or they would be cut at the NUL.
    const std::vector<walk_case> cases{
        {"the demo's net, as a session stores it",
         "DB()\nCN(5:place,1)\nCT(4:name,1,2:p1)\nCA(3:arc,4,1,3)\nFB()\n", "", 0, 0,
         {"DB()", "CN(5:place,1)", "CT(4:name,1,2:p1)", "CA(3:arc,4,1,3)", "FB()"}, ""},
        {"texts holding a line end, ')' and ','", "DB()\nCT(4:note,1,6:a\nb),c)\nCT(2:x\n,1,0:)\nFB()", "", 0,
         0, {"DB()", "CT(4:note,1,6:a\nb),c)", "CT(2:x\n,1,0:)", "FB()"}, ""},
        {"a text holding a NUL", std::string("CT(4:name,1,3:a\0b)\n", 19), "", 0, 0,
         {std::string("CT(4:name,1,3:a\0b)", 18)}, ""},
        {"empty lines skipped, negative numbers kept", "\nDB()\n\n\nDF(-2,1,3)\n", "", 0, 0,
         {"DB()", "DF(-2,1,3)"}, ""},
        {"an empty file", "", "", 0, 0, {}, ""},
        {"the longest command", "CT(4:name,1,333:" + long_text + ")\n", "", 0, 0,
         {"CT(4:name,1,333:" + long_text + ")"}, ""},
        {"stopped by the function", "DB()\nCN(5:place,1)\nCN(5:place,2)\nFB()\n", "CN(5:place,1)", 7, 0,
         {"DB()", "CN(5:place,1)"}, ""},
        {"a command over 350 characters", "DB()\nCT(4:name,1,345:" + std::string(345, 'y') + ")\n", "", -1,
         kZt_ErrBadUse, {"DB()"}, ", command 2: a command over 350 characters"},
        {"a text running past the end", "DB()\nCT(4:name,1,9:p1)\n", "", -1, kZt_ErrBadUse, {"DB()"},
         ", command 2: a text running past the file's end"},
        {"a text longer than its length", "CT(4:name,1,1:p1)\n", "", -1, kZt_ErrBadUse, {},
         ", command 1: a text longer than its length says"},
        {"no '(' on the line", "DB()\nnot a command\nFB()\n", "", -1, kZt_ErrBadUse, {"DB()"},
         ", command 2: a command without \"(\" on its line"},
        {"a line end outside the texts", "CN(5:place,\n1)\n", "", -1, kZt_ErrBadUse, {},
         ", command 1: a line end inside a command, outside its texts"},
        {"cut by the file's end", "DB()\nCN(5:place", "", -1, kZt_ErrBadUse, {"DB()"},
         ", command 2: a command that the file's end cuts"},
        {"words after the ')'", "DB() FB()\n", "", -1, kZt_ErrBadUse, {},
         ", command 1: something after a command's \")\" on its line"},
    };
    os_test_support::scratch_dir dir;
    const std::string path = dir.file("model");
    ZtSetModelTrace(kZt_ModelTraceErrors);
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.what);
        write(path, c.text);
        kept k{{}, c.stop};
        g_ztStandalone = 1;
        os_test_support::capture err;
        EXPECT_EQ(ZtWalkModelCommands(path.c_str(), keep, &k), c.result);
        // Stopped before the checks, so that the text compared is what the walk itself wrote.
        err.stop();
        EXPECT_EQ(ZtErrno(), c.error);
        EXPECT_EQ(k.all, c.given);
        // An accepted file, or a stop by the function, must leave the error output quite empty
        // even with error traces on.
        if (c.traced.empty())
            EXPECT_EQ(err.err(), "");
        else
            EXPECT_NE(err.err().find("Zt WalkModelCommands:" + path + c.traced), std::string::npos) << err.err();
    }
    ZtSetModelTrace(0);
}

TEST(ZtDataModelFile, RefusesWhatIsNoModelFile) {
    os_test_support::scratch_dir dir;
    kept k;
    // Missing, a directory, a named pipe (never waited on).
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // No one writes to the pipe, so a plain blocking open for reading would hang the test here.
    for (const std::string& path : {dir.file("missing"), dir.path(), dir.file("pipe")}) {
        EXPECT_EQ(ZtWalkModelCommands(path.c_str(), keep, &k), -1) << path;
        EXPECT_EQ(ZtErrno(), kZt_ErrSystem) << path;
    }
    EXPECT_TRUE(k.all.empty());
    write(dir.file("model"), "DB()\n");
    // The file is good this time, so the refusal comes from the null function, and with the
    // bad-use code instead of the system one.
    EXPECT_EQ(ZtWalkModelCommands(dir.file("model").c_str(), nullptr, &k), -1);
    EXPECT_EQ(ZtErrno(), kZt_ErrBadUse);
    // Null: the flat model of the model workspace, "ZT_MNGR/.model".
    ASSERT_EQ(::mkdir(dir.file("ZT_MNGR").c_str(), 0700), 0);
    write(dir.file("ZT_MNGR/.model"), "DB()\nFB()\n");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // The default path is relative, so the walk runs from inside the scratch directory. The result
    // is held until the old directory is back, and checked after that.
    const std::int64_t result = ZtWalkModelCommands(nullptr, keep, &k);
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(k.all, (commands{"DB()", "FB()"}));
}

// Returns 0 for the first command so that the walk goes on, then exits in the second while the
// model file is still open.
std::int64_t exit_at_second(const char* command, std::int64_t, void* value) {
    static_cast<commands*>(value)->emplace_back(command);
    if (static_cast<commands*>(value)->size() == 2) ZtExit(3);
    return 0;
}

// The iterator's own descriptor on /proc/self/fd is counted too, but equally in each call, so two
// counts can be compared.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// ZtExit from the walk's function goes back to the library's main as from
// anywhere else, and the model file is closed on the way.
TEST(ZtDataModelFile, ZtExitFromTheFunctionClosesTheFile) {
    os_test_support::scratch_dir dir;
    write(dir.file("model"), "DB()\nCN(5:place,1)\nFB()\n");
    commands given;
    const std::size_t before = open_descriptors();
    // Set just around the walk and cleared after the catch, so that later tests do not run with
    // it.
    zt_exit::service_running = true;
    std::int32_t code = 0;
    try {
        (void)ZtWalkModelCommands(dir.file("model").c_str(), exit_at_second, &given);
    } catch (const zt_exit::tool_exit& x) {
        code = x.code;
    }
    zt_exit::service_running = false;
    EXPECT_EQ(code, 3);
    EXPECT_EQ(given, (commands{"DB()", "CN(5:place,1)"}));
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace

}  // namespace zt_data_model_file_test
