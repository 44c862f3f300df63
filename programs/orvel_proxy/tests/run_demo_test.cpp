// scripts/run_demo.sh as a user runs it, on the programs of this build
// (ZT_DEMO_BUILT: nothing installed nor built): the demo installation
// written, the front end started in the foreground, the scripted editor's
// command it prints run as printed (and with the bounds entries in place of
// its own), and the front end stopped by SIGTERM to
// the script's process.  A script that waits for "listening on port"
// finds it once, on the front end's own line; a clean run leaves no trace
// file, as the script's text says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/orvel_proxy/tests/proxy_test_support.hpp"

namespace run_demo_test {

namespace {

using namespace proxy_test_support;
using os_test_support::scratch_dir;
using strings = std::vector<std::string>;

const std::string script = std::string(ZT_SOURCE_DIR) + "/scripts/run_demo.sh";

// The script started in dir with its arguments, on this build, its
// standard output read through a pipe (its standard error in dir/stderr).
struct demo {
    std::string report_prefix;
    pid_t pid = -1;
    int out = -1;
    std::string output;

    demo(const std::string& dir, const strings& arguments, const std::string& port = "0")
        : report_prefix(dir + "/sanitizer") {
        strings words{"/bin/bash", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> env{{"ZT_DEMO_BUILT", ZT_BUILD_DIR},
                                               {"ZT_LISTEN_PORT", port},
                                               {"ZT_SHELL_PAUSE_MS", "0"},
                                               {"ZT_INITIAL_ADMIN_PASSWORD", admin_password}};
        add_sanitizer_settings(env, report_prefix);
        pid = start_program(dir, words, env, dir + "/stderr", out);
    }
    demo(const demo&) = delete;
    demo& operator=(const demo&) = delete;
    ~demo() {
        if (pid > 0) (void)stop();
        if (out >= 0) ::close(out);
    }

    // Reads the output until it holds text and the line end after it, or
    // the output ends, within 20 s; true when it came.
    bool read_until(const std::string& text) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            const std::size_t at = output.find(text);
            if (at != std::string::npos && output.find('\n', at) != std::string::npos) return true;
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c[512];
            const ssize_t r = ::read(out, c, sizeof c);
            if (r <= 0) return false;
            output.append(c, static_cast<std::size_t>(r));
        }
        return false;
    }

    // The line of the output that begins (blanks left out) with text.
    [[nodiscard]] std::string line_of(const std::string& text) const {
        for (std::size_t b = 0; b < output.size();) {
            std::size_t e = output.find('\n', b);
            if (e == std::string::npos) e = output.size();
            const std::size_t first = output.find_first_not_of(' ', b);
            if (first < e && output.compare(first, text.size(), text) == 0) return output.substr(first, e - first);
            b = e + 1;
        }
        return {};
    }

    // SIGTERM to the script's process; its wait status within 5 s.  In the
    // sanitizer build a report of a process it started fails the test.
    int stop() {
        const std::vector<int> started = sanitizer_build ? descendants_of(pid) : std::vector<int>{};
        ::kill(pid, SIGTERM);
        const int status = os_test_support::wait_child(pid, std::chrono::seconds(5));
        pid = -1;
        expect_no_sanitizer_report(started, report_prefix);
        return status;
    }
};

TEST(RunDemo, StartsTheFrontEndThatThePrintedEditorCommandReaches) {
    const scratch_dir s;
    demo d(s.path(), {"inst"});
    // The front end's own line, the first that holds the words.
    ASSERT_TRUE(d.read_until("listening on port ")) << d.output << read_file(s.path() + "/stderr");
    const std::size_t listening = d.output.find("listening on port ");
    EXPECT_TRUE(listening > 0 && d.output[listening - 1] == '\n') << d.output;
    EXPECT_EQ(d.output.find("listening on port", listening + 1), std::string::npos) << d.output;
    const int port = std::atoi(d.line_of("listening on port ").c_str() + 18);
    ASSERT_GT(port, 0);
    const std::string root = s.path() + "/inst";
    EXPECT_NE(d.output.find("The demo installation is ready"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("in mono-session mode, on a free port"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("only when something goes\nwrong"), std::string::npos) << d.output;
    const std::string password_file = root + "/GLOBAL_ADMIN_DATA/ZT_initial_admin_password";
    EXPECT_EQ(d.line_of(password_file), password_file) << d.output;
    EXPECT_EQ(read_file(password_file), std::string(admin_password) + "\n");

    // The scripted editor's command as printed, the port filled in.
    std::string command = d.line_of(std::string(ZT_BUILD_DIR) + "/programs/zt_scripted_editor/");
    const std::size_t n = command.find(" -port N ");
    ASSERT_NE(n, std::string::npos) << d.output;
    command.replace(n, 9, " -port " + std::to_string(port) + " ");
    EXPECT_EQ(run_program(s.path(), {"/bin/bash", "-c", command}, {}, s.path() + "/transcript"), 0);
    const std::string transcript = read_file(s.path() + "/transcript");
    for (const char* expected :
         {"\nOS(4:demo)\n", "\nRT(31:The net is correct: 2 place(s).)\n",
          "\nRT(23:No text was designated.)\n", "\nTQ(7:OBU-Net,25:Echo the designated texts,3,4:Done)\n",
          "\nFR(1)\n"})
        EXPECT_NE(transcript.find(expected), std::string::npos) << expected << "\n" << transcript;

    // The same command for the bounds entries: the bounds of the model it
    // sent, its places designated by their ids for the second.
    const std::string printed_entry = "'Bounds of the places/Echo the designated texts'";
    const std::size_t at = command.find(printed_entry);
    ASSERT_NE(at, std::string::npos) << command;
    for (const auto& [entry, sets] :
         {std::pair<std::string, std::string>{"Show the bounds", "\nDE()\nRT(6:p1 : 1)\nFE()\nDE()\nRT(6:p2 : 1)\nFE()\n"},
          {"Show and highlight the bounds", "\nDE()\nRO(1)\nRT(6:p1 : 1)\nFE()\nDE()\nRO(2)\nRT(6:p2 : 1)\nFE()\n"}}) {
        std::string asked = command;
        asked.replace(at, printed_entry.size(), "'Bounds of the places/" + entry + "'");
        EXPECT_EQ(run_program(s.path(), {"/bin/bash", "-c", asked}, {}, s.path() + "/transcript"), 0) << entry;
        const std::string answer = read_file(s.path() + "/transcript");
        EXPECT_NE(answer.find(sets), std::string::npos) << entry << "\n" << answer;
        EXPECT_NE(answer.find("," + std::to_string(entry.size()) + ":" + entry + ",3,4:Done)\n"), std::string::npos)
            << entry << "\n" << answer;
    }

    // The front end is the script's process: SIGTERM ends it, and no pipe
    // nor launch script is left behind.
    const int status = d.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names((root + "/TMP_DATA").c_str(), names);
    for (const std::string& name : names) EXPECT_EQ(name.rfind("AdmWorkspace.", 0), 0u) << name;
    // Nothing went wrong: no trace file.
    names.clear();
    (void)zt_encapsulation::ZT_encapsulation_directory_names(root.c_str(), names);
    for (const std::string& name : names) EXPECT_NE(name.rfind("Orvel_proxy.", 0), 0u) << read_file(root + "/" + name);
}

// On a port named, as on the shipped default 7001, the terminal ends with
// the front end's own line that it listens, not with the script's banner.
TEST(RunDemo, OnANamedPortTheFrontEndSaysThatItListens) {
    const scratch_dir s;
    const int port = free_port();
    ASSERT_GT(port, 0);
    demo d(s.path(), {"inst"}, std::to_string(port));
    ASSERT_TRUE(d.read_until("listening on port ")) << d.output << read_file(s.path() + "/stderr");
    EXPECT_EQ(d.line_of("listening on port "), "listening on port " + std::to_string(port)) << d.output;
    EXPECT_NE(d.output.find("port " + std::to_string(port) + " (ZT_LISTEN_PORT chooses another"), std::string::npos)
        << d.output;
    const int status = d.stop();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(RunDemo, RefusesAnythingButOneDirectory) {
    const scratch_dir s;
    const std::map<std::string, std::string> env{{"ZT_DEMO_BUILT", ZT_BUILD_DIR}};
    const std::string out = s.path() + "/out";
    for (const strings& arguments : {strings{"--programs", "list"}, strings{"a", "b"}}) {
        strings words{"/bin/bash", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(run_program(s.path(), words, env, out), 2) << arguments[0];
        EXPECT_NE(read_file(out).find("usage: bash scripts/run_demo.sh [DIRECTORY]"), std::string::npos);
    }
    EXPECT_EQ(run_program(s.path(), {"/bin/bash", script, "--help"}, env, out), 0);
    EXPECT_EQ(read_file(out), "usage: bash scripts/run_demo.sh [DIRECTORY]\n");
    std::vector<std::string> names;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(s.path().c_str(), names);
    EXPECT_EQ(names, strings{"out"}) << "nothing but the output is written";
}

}  // namespace

}  // namespace run_demo_test
