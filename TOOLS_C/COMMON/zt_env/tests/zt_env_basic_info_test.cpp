// The basic information of a tool's working directory, the path getters,
// the message texts of the main workspace and the line reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ZtEnv.h"
#include "context/services_fichiers.hpp"
#include "context/tests/installation_support.hpp"
#include "zt_env_test_support.hpp"

namespace zt_env_basic_info_test {

namespace {

using namespace zt_env_test_support;

// A std::string cannot be built from a null pointer, so an unset global becomes the text "(null)"
// and can be compared like the other values.
std::string value(const char* p) { return p == nullptr ? "(null)" : p; }

// The file is truncated first, and text.size() bytes go out rather than a C string, so a NUL
// inside the text reaches the file, which the line reader test needs. A file that cannot be opened
// aborts the process.
void write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The seven values read, in the order of the file, then the formalism.
std::vector<std::string> read_values() {
    // The expected lists are compared with this one by index, so a change of order here must be
    // made in each of them too. The last value comes from ZT_MNGR/.formalism, not from
    // zt_basic_info.
    return {value(g_ztOSDirectoryName), value(g_ztGlobalAdminData), value(g_ztMainWorkSpace),
            value(g_ztExecutables),     value(g_ztTmpData),         value(g_ztTools),
            value(g_ztFormalismName)};
}

// The file the environment's own writer puts in a tool's working directory
// gives the tool the installation: its six directories, the formalism of
// ".formalism", and the paths built on them.
TEST(ToolBasicInfo, TheEnvironmentsFileGivesTheInstallation) {
    const installation_support::test_installation inst;
    scratch_dir work;
    ASSERT_EQ(::mkdir(work.file("ZT_MNGR").c_str(), 0700), 0);
    // The newline ends the record and is not part of the name: "OBU-Net" is expected below without
    // it.
    write(work.file("ZT_MNGR/.formalism"), "OBU-Net\n");
    const child_run r = in_child([&](checks& c) {
        inst.enter();
        // The test does not write zt_basic_info itself, so the environment's data must be set for
        // the working directory before the tool reads it.
        services_fichiers::set_services_fichiers_data(services_fichiers::create_file_link(work.path()));
        c.that(::chdir(work.path().c_str()) == 0, "chdir");
        g_ztStartedByZentoria = 1;
        g_ztStandalone = 1;
        ZtEnvReadBasicInfo();
        // The first value is a name and is kept as it stands; the five directories after it each
        // gain a final slash.
        const std::vector<std::string> expected{inst.architecture, inst.admin + "/", inst.workspace + "/",
                                                inst.programs + "/",  inst.tmp + "/",   inst.tools + "/",
                                                "OBU-Net"};
        const std::vector<std::string> got = read_values();
        for (std::size_t i = 0; i < expected.size(); ++i) c.equal(got[i], expected[i], "value " + std::to_string(i));
        c.equal(value(g_ztModelWorkSpace), work.path() + "/", "model workspace");
        char path[kZt_PathCapacity];
        ZtEnvGetModelWorkSpacePath(path);
        c.equal(std::string(path), work.path() + "/", "model workspace path");
        ZtEnvGetMainWorkSpacePath(path);
        // The getter appends to a stored value that already ends in a slash, hence a single slash
        // before GWS_DEFAULT.
        c.equal(std::string(path), inst.workspace + "/GWS_DEFAULT/", "main workspace path");
        ZtEnvGetToolPath(path);
        // The parts follow in this order: tools directory, formalism, system directory name,
        // DEFAULT.
        c.equal(std::string(path), inst.tools + "/OBU-Net/PC_LINUX/DEFAULT/", "tool path");
        c.equal(g_ztErrno, 0L, "error code");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    // With g_ztStandalone at 1 a trace would appear on standard error, so an empty text shows that
    // the whole read had nothing to complain of.
    EXPECT_EQ(r.err, "");
}

struct basic_info_case {
    const char* name;
    std::optional<std::string> file;  // the content of "zt_basic_info", none: missing
    bool started;                     // started by the environment
    // A "(null)" stands for a value never set because reading stopped before it; the "a faire/"
    // texts are the placeholders set when there is no file to read.
    std::vector<std::string> values;  // the six values and the formalism
    std::string traces;               // what the tool writes on standard error
};

// A line that cannot be read ends the reading: the values before it stay, the later ones and the
// formalism remain null. With five lines, for example, /t/ is kept, the tools path is "(null)" and
// so is the formalism, although its file exists.
TEST(ToolBasicInfo, ShortMissingAndUnreadableFiles) {
    const std::string long_line(1500, 'w');
    const std::vector<basic_info_case> cases = {
        {"five lines: no tools path, the formalism not read",
         "A\n/a\n/w\n/p\n/t\n",
         true,
         {"A", "/a/", "/w/", "/p/", "/t/", "(null)", "(null)"},
         "#(default tool name):Zt EnvReadBasicInfo: Could not read line Tools of zt_basic_info\n"},
        {"no final newline: the last line whole",
         "A\n/a\n/w\n/p\n/t\n/r",
         true,
         {"A", "/a/", "/w/", "/p/", "/t/", "/r/", "F"},
         ""},
        {"a line of 1500 characters is unreadable, the later ones not read",
         "A\n/a\n" + long_line + "\n/p\n/t\n/r\n",
         true,
         {"A", "/a/", "(null)", "(null)", "(null)", "(null)", "(null)"},
         "#(default tool name):Zt ReadNextBasicInfoLine:line longer than 1023 characters\n"
         "#(default tool name):Zt EnvReadBasicInfo: Could not read line MainWorkSpace of zt_basic_info\n"},
        {"no file, started by the environment: placeholders and the complaint",
         std::nullopt,
         true,
         {"OSDirectoryName a faire/", "GlobalAdminData a faire/", "MainWorkSpace a faire/", "Executables a faire/",
          "TmpData a faire/", "Tools a faire/", "(null)"},
         "#(default tool name):Zt EnvReadBasicInfo: Could not fopen file 'zt_basic_info'\n"},
        {"no file, run by hand: placeholders, nothing said",
         std::nullopt,
         false,
         {"OSDirectoryName a faire/", "GlobalAdminData a faire/", "MainWorkSpace a faire/", "Executables a faire/",
          "TmpData a faire/", "Tools a faire/", "(null)"},
         ""},
    };
    // Each row has a directory and a child process of its own, because the values are process-wide
    // globals and one row's would otherwise still be set in the next.
    for (const basic_info_case& k : cases) {
        scratch_dir work;
        ASSERT_EQ(::mkdir(work.file("ZT_MNGR").c_str(), 0700), 0);
        // The formalism file is there for every row, so a "(null)" formalism means that it was not
        // read, not that it was missing.
        write(work.file("ZT_MNGR/.formalism"), "F\n");
        if (k.file) write(work.file("zt_basic_info"), *k.file);
        const child_run r = in_child([&](checks& c) {
            c.that(::chdir(work.path().c_str()) == 0, "chdir");
            g_ztStartedByZentoria = k.started ? 1 : 0;
            g_ztStandalone = 1;
            ZtEnvReadBasicInfo();
            const std::vector<std::string> got = read_values();
            // The bound is the row's own list, so a row must not hold more than the seven values
            // that read_values returns.
            for (std::size_t i = 0; i < k.values.size(); ++i)
                c.equal(got[i], k.values[i], "value " + std::to_string(i));
        });
        EXPECT_TRUE(r.ok()) << k.name << "\n" << report(r);
        // The whole of standard error is compared, so one trace too many fails the row just as a
        // missing one does.
        EXPECT_EQ(r.err, k.traces) << k.name;
    }
}

// A named pipe planted at the name of the basic-info file is not waited on.
TEST(ToolBasicInfo, ANamedPipeAtTheNameIsNotWaitedOn) {
    scratch_dir work;
    // A blocking open of a pipe for reading waits until a writer comes, and nothing here opens the
    // other end. The reader must therefore give up on the pipe and fall back to the placeholders.
    ASSERT_EQ(::mkfifo(work.file("zt_basic_info").c_str(), 0600), 0);
    const child_run r = in_child(
        [&](checks& c) {
            c.that(::chdir(work.path().c_str()) == 0, "chdir");
            g_ztStandalone = 1;
            ZtEnvReadBasicInfo();
            c.equal(value(g_ztTools), "Tools a faire/", "placeholder");
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(r.ok()) << report(r);
}

// The globals are filled in one at a time, so each call gets one step further than the last: no
// tools path, then no formalism, then the whole path. The order of the assignments decides which
// refusal is seen.
TEST(ToolPathGetters, MissingValuesTooLongPathsAndNullBuffers) {
    const child_run r = in_child([](checks& c) {
        g_ztStandalone = 1;
        // The buffer starts with a text so that the check after the failed call can tell an
        // emptied buffer from one left untouched.
        char path[kZt_PathCapacity] = "previous";
        ZtEnvGetToolPath(path);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrSystem), "no tools path");
        c.equal(std::string(path), "", "emptied");
        g_ztTools = zt_env_internal::copy_text("/r/");
        g_ztOSDirectoryName = zt_env_internal::copy_text("PC_LINUX");
        ZtEnvGetToolPath(path);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrSystem), "no formalism");
        g_ztFormalismName = zt_env_internal::copy_text("F");
        ZtEnvGetToolPath(path);
        c.equal(std::string(path), "/r/F/PC_LINUX/DEFAULT/", "tool path");
        // 1023 characters fit; 1024 leave the buffer empty.
        g_ztModelWorkSpace = zt_env_internal::copy_text(std::string(1023, 'm'));
        // The stored text comes back with nothing added: 1023 characters in, 1023 out. The final
        // slash of a real path is thus part of the stored value, not the getter's work.
        ZtEnvGetModelWorkSpacePath(path);
        c.equal(std::string(path).size(), std::size_t{1023}, "longest path");
        // The global owns its copy, which has to be released before the pointer is replaced.
        ZtFree(g_ztModelWorkSpace);
        g_ztModelWorkSpace = zt_env_internal::copy_text(std::string(1024, 'm'));
        ZtEnvGetModelWorkSpacePath(path);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "too long");
        c.equal(std::string(path), "", "too long: empty");
        // g_ztMainWorkSpace is not set in this test either, yet the trace expected below names the
        // path: the buffer is checked before the value.
        ZtEnvGetMainWorkSpacePath(nullptr);
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "null buffer");
    });
    EXPECT_TRUE(r.ok()) << report(r);
    // The texts are searched for rather than compared whole, since several refusals write to the
    // same standard error.
    EXPECT_NE(r.err.find("#(default tool name):Zt EnvGetToolPath:g_ztTools==NULL\n"), std::string::npos);
    EXPECT_NE(r.err.find("#(default tool name):Zt EnvGetToolPath:g_ztFormalismName==NULL\n"), std::string::npos);
    EXPECT_NE(r.err.find("#(default tool name):Zt EnvGetMainWorkSpacePath:path==NULL\n"), std::string::npos);
}

// The messages of the main workspace: the tool's language, then language 0,
// a missing number, and a text too long for the buffer.
TEST(ToolMessageTexts, RecordsOfTheLanguageFileOrOfLanguageZero) {
    scratch_dir main;
    const std::string kit = main.file("GWS_DEFAULT");
    ASSERT_EQ(::mkdir(kit.c_str(), 0700), 0);
    // The empty line and the three spaces before "Douze" are deliberate: the reader has to get
    // past the first, and the text returned starts after the spaces.
    write(kit + "/erreur.1", "1 Premier message\n\n12   Douze\n13 " + std::string(1500, 'x') + "\n");
    write(kit + "/erreur.0", "12 Twelve\n");
    const child_run r = in_child([&](checks& c) {
        g_ztStandalone = 1;
        g_ztMainWorkSpace = zt_env_internal::copy_text(main.path() + "/");
        char buffer[kZt_PathCapacity];
        g_ztLanguage = 1;
        c.equal(ZtOldGetMessErreur(12, buffer), 0, "found");
        c.equal(std::string(buffer), "Douze", "the French text");
        // A missing number still answers 0, with an explanation in the buffer in place of the
        // message, so the result alone does not tell a caller that the message was found.
        c.equal(ZtOldGetMessErreur(7, buffer), 0, "missing number");
        c.equal(std::string(buffer), "Zt OldGetMessErreur:Message 7 is empty in file " + kit + "/erreur.1",
                "missing number text");
        c.equal(ZtOldGetMessErreur(13, buffer), 0, "long text");
        // Here too the result is 0, and only the error code shows the cut: of the 1500 characters,
        // 1023 are kept.
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "long text cut");
        c.equal(std::string(buffer), std::string(1023, 'x'), "cut to the buffer");
        // There is no erreur.2 in the directory, so the text has to come from erreur.0.
        g_ztLanguage = 2;
        c.equal(ZtOldGetMessErreur(12, buffer), 0, "language 2 falls back");
        c.equal(std::string(buffer), "Twelve", "the text of language 0");
        ::unlink((kit + "/erreur.0").c_str());
        // With erreur.0 gone the call fails although erreur.1 is still there: language 0 is the
        // only fallback.
        c.equal(ZtOldGetMessErreur(12, buffer), -1, "no file at all");
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

// The reader has three answers: 0 for a line, -1 for one it cannot give, 1 at the end of the file.
// Each line obtained with 0 is the caller's to release with ZtFree.
TEST(ToolReadNextLine, LinesEndsAndUnreadableLines) {
    scratch_dir dir;
    const std::string path = dir.file("lines");
    // The explicit length 4 keeps the NUL and what follows it; built from the literal alone, the
    // string would stop after "a". The last record has no newline and exactly the longest length
    // accepted.
    write(path, "abc\n" + std::string(1500, 'y') + "\nnext\n" + std::string("a\0b\n", 4) + std::string(1023, 'z'));
    const child_run r = in_child([&](checks& c) {
        g_ztStandalone = 1;
        FILE* f = std::fopen(path.c_str(), "r");
        char* line = nullptr;
        c.equal(ZtReadNextLine(f, &line), 0, "first");
        c.equal(std::string(line), "abc", "first text");
        ZtFree(line);
        c.equal(ZtReadNextLine(f, &line), -1, "over 1023 characters");
        c.equal(g_ztErrno, static_cast<long>(kZt_ErrBadUse), "its error");
        // The refused line was consumed to its newline. Otherwise the rest of its 1500 characters
        // would come back here in place of "next".
        c.equal(ZtReadNextLine(f, &line), 0, "the next line is the next line");
        c.equal(std::string(line), "next", "next text");
        ZtFree(line);
        c.equal(ZtReadNextLine(f, &line), -1, "a NUL byte");
        // The line with the NUL has been passed over whole as well, and reaching the end of the
        // file without a newline still counts as a line; the end is reported by the following
        // call.
        c.equal(ZtReadNextLine(f, &line), 0, "1023 characters, no newline");
        c.equal(std::string(line).size(), std::size_t{1023}, "whole");
        ZtFree(line);
        c.equal(ZtReadNextLine(f, &line), 1, "the end");
        std::fclose(f);
    });
    EXPECT_TRUE(r.ok()) << report(r);
}

}  // namespace

}  // namespace zt_env_basic_info_test
