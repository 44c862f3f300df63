// A tool built in C against the installed library, run as a real process:
// its start and end in standard-output mode, the table of command lines
// and endings, and named-pipe mode against the environment's own channels,
// opened in the environment's order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TOOLS_C/COMMON/zt_data/tests/run/tool_run_support.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "system/tests/os_test_support.hpp"

namespace {

using namespace tool_run_support;
using words = std::vector<std::string>;

const std::string tool = ZT_TEST_TOOL_PATH;

const std::string environment_words_text = "-framwrk_on_fifo -std_out -u_name u -language ENGLISH -end_env_p";

words environment_words(std::initializer_list<std::string> own) {
    words w{"-framwrk_on_fifo", "-std_out", "-u_name", "u", "-language", "ENGLISH", "-end_env_p"};
    w.insert(w.end(), own.begin(), own.end());
    return w;
}

// The library's legal notice, as "-version" prints it between brackets.
std::string notice(const std::string& dir) {
    const tool_run r = run(tool, {"-version"}, dir);
    const std::size_t open = r.out.find('[');
    const std::size_t close = r.out.find("]\n");
    return open == std::string::npos || close == std::string::npos ? "" : r.out.substr(open + 1, close - open - 1);
}

std::string start_tool(const std::string& dir) {
    const std::string n = notice(dir);
    return "START_TOOL(1:C,2,1,2,6,2,3,17:default tool name,9:Alpha 0.0," + std::to_string(n.size()) + ":" + n +
           ")\n";
}

std::string set(const std::string& text) { return "DE(23:from default tool name:,1)\nRT(" + std::to_string(text.size()) + ":" + text + ")\nFE()\n"; }

class ZtToolRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(exists(tool)) << tool << " is built by the test zt_tool_api.installed_tool: run through ctest";
        make_workspace(dir.path());
    }
    [[nodiscard]] std::string lock() const { return dir.file("ZT_MNGR/ZT_exec_finished.lock"); }
    os_test_support::scratch_dir dir;
};

// Standard-output mode: START_TOOL, the tool's lines and END_TOOL(0) are
// the whole of standard output, and the lock exists once the tool is gone.
TEST_F(ZtToolRun, AnnouncesAndEndsOnStandardOutput) {
    const tool_run r = run(tool, environment_words({"lines"}), dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_EQ(r.out, start_tool(dir.path()) + set("hello") + "END_TOOL(0)\n");
    EXPECT_TRUE(exists(lock()));
    // The kit of the library's header draws the warning to the author.
    EXPECT_NE(r.err.find("ZTServVersions.h"), std::string::npos) << r.err;
}

// The lock goes into the model workspace the tool was started in, though
// the tool moved elsewhere meanwhile.
TEST_F(ZtToolRun, MakesTheLockWhereTheToolWasStarted) {
    ::mkdir(dir.file("elsewhere").c_str(), 0700);
    const tool_run r = run(tool, environment_words({"chdir", dir.file("elsewhere")}), dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_TRUE(exists(lock()));
    EXPECT_FALSE(exists(dir.file("elsewhere/ZT_MNGR")));
}

struct row {
    const char* what;
    words line;
    int status;          // the exit status, or -6 for SIGABRT
    std::string out;     // standard output exactly ("<start>" for START_TOOL's line)
    std::string err;     // a part of standard error ("<path>" for the tool's path)
    bool lock;
};

std::string filled(std::string text, const std::string& start) {
    for (std::size_t p; (p = text.find("<start>")) != std::string::npos;) text.replace(p, 7, start);
    for (std::size_t p; (p = text.find("<path>")) != std::string::npos;) text.replace(p, 6, tool);
    const std::string name = tool.substr(tool.rfind('/') + 1);
    for (std::size_t p; (p = text.find("<name>")) != std::string::npos;) text.replace(p, 6, name);
    return text;
}

TEST_F(ZtToolRun, AnswersEachCommandLineAndEnding) {
    const std::string n = notice(dir.path());
    const std::string version =
        "default tool name Alpha 0.0 [" + n + "]\nDataMngr 2.1 EnvCom 2.6 UsrInterf 2.3 Tools 3.5\n";
    const std::string about =
        "<name> is default tool name Alpha 0.0 (kit DEFAULT), a tool of the Zentoria environment:\n"
        "a session starts it when a user asks its menu entry from an editor, with the\n"
        "environment's parameters before -end_env_p.  By hand:\n"
        "  <name> -s [its own parameters]  runs it alone, its results on standard output\n"
        "  <name> -version | --version | -kit_name  prints its version or its kit's name\n"
        "  <name> -h | --help  prints this text\n";
    const std::string no_end = "<name>: -end_env_p, which ends the environment's parameters, is missing\n";
    const std::string first_word = "<name>: the first word must be -s (or -version, --version, -kit_name, --help, "
                                   "or the environment's parameters up to -end_env_p), not ";
    const std::vector<row> rows{
        {"-version", {"-version"}, 0, version, "", false},
        {"--version is -version", {"--version"}, 0, version, "", false},
        {"--version as the second word, no marker", {"-std_out", "--version"}, 2, "",
         no_end + "<name> is default tool name", false},
        {"-kit_name", {"-kit_name"}, 0, "DEFAULT\n", "", false},
        // Started by hand: what the tool is and who starts it (status 2).
        {"no argument", {}, 2, "", "<name>: no arguments\n<name> is default tool name Alpha 0.0 (kit DEFAULT), "
         "a tool of the Zentoria environment:\na session starts it when a user asks its menu entry", false},
        {"-version as the second word, no marker", {"-std_out", "-version"}, 2, "",
         no_end + "<name> is default tool name", false},
        {"an unknown option, no marker", {"--bogus"}, 2, "", first_word + "\"--bogus\"\n<name> is default tool name",
         false},
        {"--help", {"--help"}, 0, about, "", false},
        {"-h is --help", {"-h"}, 0, about, "", false},
        {"-h after the marker is the tool's", {"-s", "args", "-h", "--version"}, 0,
         "from default tool name:argv[0]=[]\nfrom default tool name:argv[1]=[args]\n"
         "from default tool name:argv[2]=[-h]\nfrom default tool name:argv[3]=[--version]\n",
         "", true},
        {"a word of its own, no marker", {"lines"}, 2, "", first_word + "\"lines\"\n", false},
        {"a word an option needs is missing", {"-std_out", "-u_name", "-end_env_p"}, 1, "",
         "There is too few parameters (4).\n", false},
        {"SPANISH is read as English", {"-std_out", "-language", "SPANISH", "-end_env_p", "lines"}, 0,
         "<start>" + set("hello") + "END_TOOL(0)\n", "", true},
        {"GERMAN is read as English", {"-std_out", "-language", "GERMAN", "-end_env_p", "lines"}, 0,
         "<start>" + set("hello") + "END_TOOL(0)\n", "", true},
        {"KLINGON is refused", {"-std_out", "-language", "KLINGON", "-end_env_p", "lines"}, 1, "",
         "Waiting for 'ENGLISH' or 'FRENCH' found 'KLINGON'\nargv[0] = <path>\n", false},
        {"the language's word is case-sensitive", {"-std_out", "-language", "english", "-end_env_p", "lines"}, 1,
         "", "found 'english'", false},
        {"ZtExit(3) from a nested function", environment_words({"exit", "3"}), 1,
         "<start>" + set("leaving with 3") + "END_TOOL(2)\n", "", true},
        {"ZtExit(2)", environment_words({"exit", "2"}), 0, "<start>" + set("leaving with 2") + "END_TOOL(1)\n",
         "", true},
        {"ZtExit(0) aborts without END_TOOL", environment_words({"exit", "0"}), -6,
         "<start>" + set("leaving with 0") + "TR(23:ZtExit(0) not allowed !)\n", "ZtExit(0) not allowed !", false},
        {"ZtAbort: the end path, then SIGABRT", environment_words({"abort"}), -6,
         "<start>" + set("aborting") + "END_TOOL(2)\n", "", true},
        {"ZtExit(3) from the function of a list walk", environment_words({"walk", "3"}), 1,
         "<start>END_TOOL(2)\n", "", true},
        {"the service returns 3", environment_words({"return", "3"}), 1, "<start>END_TOOL(2)\n", "", true},
        {"the service returns 2", environment_words({"return", "2"}), 0, "<start>END_TOOL(1)\n", "", true},
        {"the service returns 1", environment_words({"return", "1"}), 0, "<start>END_TOOL(0)\n", "", true},
        {"-end_env_p alone: nothing sent, no lock", {"-end_env_p", "lines"}, 0, "",
         "no std out, no DefaultOutput:RT(5:hello)", false},
        {"-s ends the options: the rest is the tool's", {"-s", "args", "-std_out"}, 0,
         "from default tool name:argv[0]=[]\nfrom default tool name:argv[1]=[args]\n"
         "from default tool name:argv[2]=[-std_out]\n",
         "", true},
        {"the marker blanked as the tool's argv[0]", environment_words({"args", "x y"}), 0,
         "<start>" + set("argv[0]=[]") + set("argv[1]=[args]") + set("argv[2]=[x y]") + "END_TOOL(0)\n", "", true},
    };
    const std::string start = start_tool(dir.path());
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ::unlink(lock().c_str());
        const tool_run got = run(tool, r.line, dir.path());
        if (r.status < 0)
            EXPECT_TRUE(got.aborted()) << got.shown();
        else
            EXPECT_TRUE(got.exited(r.status)) << got.shown();
        EXPECT_EQ(got.out, filled(r.out, start));
        EXPECT_NE(got.err.find(filled(r.err, start)), std::string::npos) << got.err;
        EXPECT_EQ(exists(lock()), r.lock);
    }
}

// The lock is made without following a link planted at its name, mode
// 0600; a named pipe there is not waited on.  The failure is traced on
// standard error only: END_TOOL stays the last command of standard output.
TEST_F(ZtToolRun, MakesTheLockWithoutFollowingALink) {
    ASSERT_EQ(::symlink(dir.file("planted").c_str(), lock().c_str()), 0);
    tool_run r = run(tool, environment_words({"lines"}), dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    EXPECT_FALSE(exists(dir.file("planted")));
    EXPECT_EQ(r.out, start_tool(dir.path()) + set("hello") + "END_TOOL(0)\n");
    EXPECT_NE(r.err.find("Zt MainEndTool:could not create the lock"), std::string::npos) << r.err;
    ::unlink(lock().c_str());
    ASSERT_EQ(::mkfifo(lock().c_str(), 0600), 0);
    r = run(tool, environment_words({"lines"}), dir.path());
    EXPECT_TRUE(r.exited(0)) << r.shown();
    ::unlink(lock().c_str());
    ::umask(0);
    r = run(tool, environment_words({"lines"}), dir.path());
    ::umask(022);
    struct stat st {};
    ASSERT_EQ(::lstat(lock().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The designated-objects file is read and deleted during the scan of the
// options: gone also when a word after it refuses the start.
TEST_F(ZtToolRun, DeletesTheObjectsFileAlsoWhenTheStartIsRefused) {
    write_file(dir.file("supp_info"), "1\n1 17\n");
    const tool_run r = run(tool, {"-std_out", "-obj_file", "supp_info", "-language", "KLINGON", "-end_env_p"},
                           dir.path());
    EXPECT_TRUE(r.exited(1)) << r.shown();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir.file("supp_info")));
    EXPECT_FALSE(exists(lock()));
}

// Named-pipe mode: the session registers the pair of pipes and opens them
// in its own order (the pipe back for reading, then the pipe towards the
// tool for writing); the tool's START_TOOL and END_TOOL come as frames,
// and what the session sends ("IT()") reaches ZtClRecoitDOLV.
TEST_F(ZtToolRun, TalksToTheEnvironmentOverNamedPipes) {
    namespace ie = interface_environnement;
    environment_test_support::installation inst;
    const std::string workspace = dir.path();
    const std::string start = start_tool(workspace);
    IN_CHILD_OK(inst.root(), [&] {
        environment_test_support::start_front_end();
        ie::set_peer_open_bound_ms(20000);
        const auto message = [] {
            zt_strings::vstring m;
            ie::get_dolv_message(ie::communication_side::SERVER, m, true);
            return zt_strings::to_string(m);
        };
        for (const char* request : {"echo", "exit"}) {
            SCOPED_TRACE(request);
            ie::canal_descriptor in;
            ie::canal_descriptor out;
            ie::get_registration(in, out, ie::comm_behaviour_type::COMM_NAMMED_PIPE);
            const std::string towards = services_fichiers::get_path(out.name);
            const std::string back = services_fichiers::get_path(in.name);
            words line{"-framwrk_on_fifo", "-fifo_in_out", towards, back,       "-u_name", "u",
                       "-language",        "FRENCH",       "-end_env_p", request};
            if (std::string(request) == "exit") line.push_back("3");
            const pid_t pid = tool_run_support::start(tool, line, workspace);
            ie::set_server_input_c(in);
            ie::set_server_output_c(out);
            EXPECT_EQ(message() + "\n", start);
            if (std::string(request) == "echo") {
                ie::send_dolv_message(ie::communication_side::SERVER, "IT()");
                EXPECT_EQ(message(), "DE(23:from default tool name:,1)");
                EXPECT_EQ(message(), "RT(4:IT())");
                EXPECT_EQ(message(), "FE()");
                EXPECT_EQ(message(), "END_TOOL(0)");
            } else {
                EXPECT_EQ(message(), "DE(23:from default tool name:,1)");
                EXPECT_EQ(message(), "RT(14:leaving with 3)");
                EXPECT_EQ(message(), "FE()");
                EXPECT_EQ(message(), "END_TOOL(2)");
            }
            const tool_run r = finish(pid, workspace);
            EXPECT_TRUE(r.exited(std::string(request) == "echo" ? 0 : 1)) << r.shown();
            // Only standard-output mode makes the lock.
            EXPECT_FALSE(exists(workspace + "/ZT_MNGR/ZT_exec_finished.lock"));
            ie::reset_canal_server_side();
            ie::release_registration(in);
            ie::release_registration(out);
        }
    });
}

}  // namespace
