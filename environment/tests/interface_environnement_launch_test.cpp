// Launching programs: the checks in their order, the scripts of the two
// styles read back as a POSIX shell splits them, and real runs of the fake
// tools and the fake session server (environment/tests/tools), directly or
// through brevon, with their channels opened in the orders the peers keep.
//
// The shell the launch runs is a small script of the test that keeps a copy
// of the launch script (and its permission bits) before it runs it with
// /bin/sh.
#include "environment/interface_environnement_launch.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_environnement_launch_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;
using services_fichiers::file_link;
using words_t = std::vector<std::string>;

// The words of one line as a POSIX shell splits them, quotes removed and
// nothing expanded: blanks separate words; '...' is literal; in "..." a
// backslash before $ ` " or \ stands for that character; outside quotes a
// backslash takes the next character literally.
words_t posix_words(const std::string& line) {
    words_t out;
    std::string w;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (in_word) out.push_back(w);
            w.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t e = line.find('\'', i + 1);
            w.append(line, i + 1, e - i - 1);
            i = e;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("$`\"\\").find(line[i + 1]) != std::string_view::npos)
                    ++i;
                w.push_back(line[i]);
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            w.push_back(line[++i]);
        } else {
            w.push_back(c);
        }
    }
    if (in_word) out.push_back(w);
    return out;
}

std::vector<words_t> script_words(const std::string& script) {
    std::vector<words_t> lines;
    std::size_t p = 0;
    while (p < script.size()) {
        std::size_t e = script.find('\n', p);
        if (e == std::string::npos) e = script.size();
        lines.push_back(posix_words(script.substr(p, e - p)));
        p = e + 1;
    }
    return lines;
}

file_link link(const std::string& path) {
    return services_fichiers::create_file_link(path);
}

bool wait_for(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (exists(path)) return true;
        ::usleep(5000);
    }
    return false;
}

std::string received(communication_side side) {
    zt_strings::vstring m;
    get_dolv_message(side, m, true);
    return zt_strings::to_string(m);
}

class InterfaceEnvironnementLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(work().c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((work() + "/ZT_MNGR").c_str(), 0700), 0);
        write_file(shell(), "#!/bin/sh\ncp \"$1\" '" + copy() + "'\nstat -c %a \"$1\" > '" +
                                copy() + ".mode'\nexec /bin/sh \"$1\"\n");
        ::chmod(shell().c_str(), 0700);
        // brevon where the launch looks for it: the programs directory of
        // the architecture.
        ::mkdir(inst.file("PROGRAMS/PC_LINUX").c_str(), 0700);
        ASSERT_EQ(::symlink(ZT_BREVON_PATH, inst.file("PROGRAMS/PC_LINUX/brevon").c_str()), 0);
    }

    // The front end of the installation with its editor on a socketpair
    // (the test holds the other end, editor), a connected user whose name
    // needs quoting, the catalogue of the launch's three messages, and the
    // test's shell.
    void start_launcher() {
        start_front_end();
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const canal_descriptor socket{fds[0], comm_behaviour_type::SOCKET,
                                      services_fichiers::empty_file_link};
        set_client_input_c(socket);
        set_client_output_c(socket);
        editor = fds[1];
        gestion_utilisateurs::users u;
        u.user_id = zt_strings::to_vstring("o'neil $x");
        u.user_home_dir = zt_strings::to_vstring(inst.home());
        contexte_global::set_connected_user(u);
        contexte_global::set_env_language(types_predefinis::languages::GERMAN);
        const std::string catalogue = inst.file("frmwrk_msg.TEST");
        write_file(catalogue, "14\tTool $$ not found\n15\tNo workspace\n25\tCannot run:\n");
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(catalogue);
        set_launch_shell_for_tests(shell());
        interface_os::set_shell_pause_for_tests(0);
    }

    // The model directory, with a blank, a quote and a "$" in its name.
    [[nodiscard]] std::string work() const { return inst.file("model dir 'q' $HOME"); }
    [[nodiscard]] std::string shell() const { return inst.file("test_shell"); }
    [[nodiscard]] std::string copy() const { return inst.file("script.copy"); }
    [[nodiscard]] std::string pid_key() const { return "." + std::to_string(::getpid()) + ".0"; }

    // What the editor received so far.
    [[nodiscard]] std::string editor_received() const {
        std::string out;
        char b[4096];
        for (;;) {
            pollfd p{editor, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) return out;
            const ssize_t r = ::read(editor, b, sizeof b);
            if (r <= 0) return out;
            out.append(b, static_cast<std::size_t>(r));
        }
    }

    installation inst;
    int editor = -1;
};

// A tool on named pipes through brevon, with designated objects: the
// two-line script, the launch-data file kept until the channels are
// released, and the tool meeting the session's opening order.
TEST_F(InterfaceEnvironnementLaunch, APipeToolThroughBrevon) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        canal_descriptor in;
        canal_descriptor out;
        get_registration(in, out, comm_behaviour_type::COMM_NAMMED_PIPE);
        const std::string towards = services_fichiers::get_path(out.name);
        const std::string back = services_fichiers::get_path(in.name);
        env_lancer_programme(link(ZT_FAKE_PIPE_TOOL_PATH), "p1  -x", link(work()), true, out, in,
                             false, true, false, true, false);
        const std::string data = inst.tmp() + "/data_invoke" + pid_key();
        EXPECT_EQ(
            script_words(read_file(copy())),
            (std::vector<words_t>{
                {"cd", work(), "||", "exit", "1"},
                {inst.file("PROGRAMS/PC_LINUX/brevon"), "-framwrk_on_fifo", "-fifo_in_out", towards,
                 back, "-u_name", "o'neil $x", "-language", "GERMAN", "-obj_file", "supp_info",
                 "-end_env_p", "p1", "-x", "<", data, "2>", "stderr_file", "&"}}));
        EXPECT_FALSE(exists(inst.tmp() + "/invoke" + pid_key()));
        EXPECT_EQ(read_file(copy() + ".mode"), "700\n");
        EXPECT_TRUE(is_regular(work() + "/zt_basic_info"));
        // The session reads the pipe back before it writes the pipe towards
        // the tool.
        set_server_input_c(in);
        set_server_output_c(out);
        EXPECT_EQ(received(communication_side::SERVER),
                  "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )");
        send_dolv_message(communication_side::SERVER, "QT(3:abc)");
        EXPECT_EQ(received(communication_side::SERVER), "MO(1,13:got QT(3:abc))");
        send_dolv_message(communication_side::SERVER, "IT()");
        EXPECT_EQ(received(communication_side::SERVER), "END_TOOL(0)");
        EXPECT_EQ(read_file(data), std::string(ZT_FAKE_PIPE_TOOL_PATH) + "\n" + towards + "\n1\n");
        struct stat st {};
        ASSERT_EQ(::stat(data.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        reset_canal_server_side();
        release_registration(in);
        EXPECT_TRUE(exists(data));
        release_registration(out);
        EXPECT_FALSE(exists(data));
        EXPECT_EQ(read_file(work() + "/fake_tool.opened"), "back\ntowards\n");
    });
}

// A tool on its standard output through brevon, in a directory whose name
// holds a blank, a quote and "$": the result file ends with END_TOOL and
// the lock is made.
TEST_F(InterfaceEnvironnementLaunch, AStandardOutputToolThroughBrevon) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        canal_descriptor result = get_registration(comm_behaviour_type::COMM_STD_OUT);
        const std::string result_path = services_fichiers::get_path(result.name);
        env_lancer_programme(link(ZT_FAKE_STDOUT_TOOL_PATH), "", link(work()), true, result,
                             no_connexion, false, true, false, false, false);
        const std::string data = inst.tmp() + "/data_invoke" + pid_key();
        EXPECT_EQ(script_words(read_file(copy())),
                  (std::vector<words_t>{
                      {"cd", work(), "||", "exit", "1"},
                      {inst.file("PROGRAMS/PC_LINUX/brevon"), "-framwrk_on_fifo", "-std_out",
                       "-u_name", "o'neil $x", "-language", "GERMAN", "-end_env_p", "<", data, ">>",
                       result_path, "2>", "stderr_file", "&"}}));
        ASSERT_TRUE(wait_for(work() + "/ZT_MNGR/ZT_exec_finished.lock"));
        EXPECT_EQ(read_file(result_path),
                  "START_TOOL(1:C,3,0,3,0,3,0,9:fake_tool,3:1.0,1: )\n"
                  "MO(1,11:fake result)\n"
                  "END_TOOL(0)\n");
        EXPECT_EQ(read_file(data),
                  std::string(ZT_FAKE_STDOUT_TOOL_PATH) + "\n" + result_path + "\n0\n");
        release_registration(result);
        EXPECT_FALSE(exists(data));
        EXPECT_FALSE(exists(result_path));
    });
}

// A session server started directly, as the router does: the twelve-line
// script (PATH keeps the former search path live), then the server meets
// the router's opening order and answers.
TEST_F(InterfaceEnvironnementLaunch, ASessionServerStartedDirectly) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        canal_descriptor first;
        canal_descriptor second;
        get_registration(first, second, comm_behaviour_type::COMM_NAMMED_PIPE);
        const std::string towards = services_fichiers::get_path(first.name);
        const std::string back = services_fichiers::get_path(second.name);
        env_lancer_programme(link(ZT_FAKE_SESSION_SERVER_PATH), "", link(work()), true, first,
                             second, true, true, false, false, false);
        const std::string tools = services_fichiers::get_path(services_fichiers::recup_nom(
            services_fichiers::categorie_de_fichiers::TOOL_PROGRAMS, ""));
        EXPECT_EQ(
            script_words(read_file(copy())),
            (std::vector<words_t>{{"ZT_TOOLS_ROOT=" + tools},
                                  {"export", "ZT_TOOLS_ROOT"},
                                  {"ZT_FORMALISM_ROOT=" + tools},
                                  {"export", "ZT_FORMALISM_ROOT"},
                                  {"ZT_MAIN_WORKSPACE=" + inst.root() + "/WORKSPACE/"},
                                  {"export", "ZT_MAIN_WORKSPACE"},
                                  {"ZT_CRT_MODL_PATH=" + work()},
                                  {"export", "ZT_CRT_MODL_PATH"},
                                  {"PATH=" + inst.root() + "/PROGRAMS/PC_LINUX/:$PATH"},
                                  {"export", "PATH"},
                                  {"cd", work(), "||", "exit", "1"},
                                  {ZT_FAKE_SESSION_SERVER_PATH, "-framwrk_on_fifo", "-fifo_in_out",
                                   towards, back, "-u_name", "o'neil $x", "-language", "GERMAN",
                                   "-end_env_p", "2>", "stderr_file", "&"}}));
        EXPECT_NE(read_file(copy()).find(":\"$PATH\"\n"), std::string::npos);
        EXPECT_FALSE(exists(inst.tmp() + "/data_invoke" + pid_key()));
        // The router writes towards the server before it reads back.
        set_server_output_c(first);
        set_server_input_c(second);
        EXPECT_EQ(received(communication_side::SERVER), "Activated");
        send_dolv_message(communication_side::SERVER, "OS(3:ses,1)");
        EXPECT_EQ(received(communication_side::SERVER), "ACK_SESS(3:ses)");
        send_dolv_message(communication_side::SERVER, "FC()");
        // The server ends on FC(): the pipe back comes to its end.
        EXPECT_THROW(received(communication_side::SERVER), predefined::END_ERROR);
        reset_canal_server_side();
        release_registration(first);
        release_registration(second);
        EXPECT_EQ(read_file(work() + "/fake_session.log"), "OS(3:ses,1)\nFC()\n");
    });
}

// The standalone form: the executable with "-s" and its parameters in the
// foreground, its output appended to the result file and its standard
// error only in "stderr_file" of the working directory.
TEST_F(InterfaceEnvironnementLaunch, TheStandaloneForm) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        const std::string program = inst.file("standalone program");
        write_file(program, "#!/bin/sh\necho \"out $*\"\necho err >&2\n");
        ::chmod(program.c_str(), 0700);
        canal_descriptor result = get_registration(comm_behaviour_type::COMM_STD_OUT);
        const std::string result_path = services_fichiers::get_path(result.name);
        env_lancer_programme(link(program), "a b", link(work()), false, result, no_connexion, true,
                             true, true, false, false);
        const std::vector<words_t> lines = script_words(read_file(copy()));
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[11],
                  (words_t{program, "-s", "a", "b", ">>", result_path, "2>", "stderr_file"}));
        EXPECT_EQ(read_file(result_path), "out -s a b\n");
        EXPECT_EQ(read_file(work() + "/stderr_file"), "err\n");
    });
}

// A program that never starts (the executable is not checked and does not
// exist): the launch goes on, and the caller's opening of the pipes ends
// in the bounded wait instead of a hang.
TEST_F(InterfaceEnvironnementLaunch, AProgramThatNeverStartsEndsInTheBoundedWait) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        set_peer_open_bound_ms(300);
        canal_descriptor first;
        canal_descriptor second;
        get_registration(first, second, comm_behaviour_type::COMM_NAMMED_PIPE);
        env_lancer_programme(link(inst.file("no such program")), "", link(work()), true, first,
                             second, true, false, false, false, false);
        EXPECT_THROW(set_server_output_c(first), CATASTROPHE_AVEC_ENVIRONNEMENT);
    });
}

// Every refusal, in the order of the checks: its INTERNAL_ERROR text,
// CATASTROPHE_AVEC_ENVIRONNEMENT, and nothing written (no basic-info file,
// no script, no launch data).  A missing executable or working directory is
// also shown to the user as catalogue message 14 (with the path) or 15.
TEST_F(InterfaceEnvironnementLaunch, EveryRefusalWritesNothing) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        canal_descriptor result = get_registration(comm_behaviour_type::COMM_STD_OUT);
        canal_descriptor in;
        canal_descriptor out;
        get_registration(in, out, comm_behaviour_type::COMM_NAMMED_PIPE);
        const canal_descriptor socket{5, comm_behaviour_type::SOCKET,
                                      services_fichiers::empty_file_link};
        const canal_descriptor nms{7, comm_behaviour_type::COMM_NMS,
                                   services_fichiers::empty_file_link};
        const canal_descriptor none = no_connexion;
        const std::string tool = ZT_FAKE_STDOUT_TOOL_PATH;
        const std::string missing = inst.file("missing tool");
        struct row {
            const char* text;
            std::string exe;
            std::string dir;
            std::string parameters;
            bool parallel;
            const canal_descriptor* output;
            const canal_descriptor* input;
            bool safe;
            bool standalone;
            bool objects;
            bool texts;
        };
        const std::string w = work();
        const std::vector<row> rows{
            {"EXTRA_TEXT et EXTRA_OBJECTS interdits en mode standalone", tool, w, "", false,
             &result, &none, true, true, true, false},
            {"STANDALONE_MODE and PARALLEL_EXEC cannot be set together", tool, w, "", true, &result,
             &none, true, true, false, false},
            {"COMM_STD_OUT is the only available mode if STANDALONE_MODE is set", tool, w, "",
             false, &out, &in, true, true, false, false},
            {"STANDALONE_MODE is only available for a protocol safe service", tool, w, "", false,
             &result, &none, false, true, false, false},
            {"EXTRA_TEXT et EXTRA_OBJECTS ne peuvent etre tous deux positionnes", tool, w, "", true,
             &out, &in, false, false, true, true},
            {"NONE is not a communication technique for invoked processes", tool, w, "", true,
             &none, &none, false, false, false, false},
            {"SOCKET is not a communication technique for invoked processes", tool, w, "", true,
             &socket, &socket, false, false, false, false},
            {"Both channels must be COMM_NAMMED_PIPE", tool, w, "", true, &out, &result, false,
             false, false, false},
            {"Both channels must be COMM_NMS", tool, w, "", true, &nms, &in, true, false, false,
             false},
            {"the parameters may not hold a line end", tool, w, "a\nrm -rf x", true, &result, &none,
             false, false, false, false},
            {"Executable file /", missing, w, "", true, &result, &none, false, false, false, false},
            {"User directory /", tool, inst.file("no dir"), "", true, &result, &none, false, false,
             false, false},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.text);
            const std::string before = trace_of("Orvel_proxy");
            EXPECT_THROW(
                env_lancer_programme(link(r.exe), r.parameters, link(r.dir), r.parallel, *r.output,
                                     *r.input, r.safe, true, r.standalone, r.objects, r.texts),
                CATASTROPHE_AVEC_ENVIRONNEMENT);
            EXPECT_TRUE(contains(added_since(before, trace_of("Orvel_proxy")),
                                 std::string("ENV_LANCER_PROGRAMME : ") + r.text));
            EXPECT_FALSE(exists(w + "/zt_basic_info"));
            EXPECT_FALSE(exists(inst.tmp() + "/invoke" + pid_key()));
            EXPECT_FALSE(exists(inst.tmp() + "/data_invoke" + pid_key()));
        }
        const std::string trace = trace_of("Orvel_proxy");
        EXPECT_TRUE(contains(
            trace, "ENV_LANCER_PROGRAMME : Executable file " + missing + " does not exists"));
        EXPECT_TRUE(contains(trace, "ENV_LANCER_PROGRAMME : User directory " + inst.file("no dir") +
                                        " does not exist. Please check instalation of the service "
                                        "with the Environment administrator."));
        const std::string shown = editor_received();
        EXPECT_TRUE(contains(shown, "Tool " + missing + " not found")) << shown;
        EXPECT_TRUE(contains(shown, "No workspace")) << shown;
    });
}

// A shell that cannot make the program's process ("Cannot fork", status
// 2; the test's shell stands for it, as it does under a process limit) is
// a program that could not be started: traced with the shell's answer,
// shown to the user (message 25 and the path), refused, its script and
// launch data removed; no program is there to be waited for.
TEST_F(InterfaceEnvironnementLaunch, AShellThatCannotStartTheProgramIsRefused) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        write_file(shell(), "#!/bin/sh\necho 'sh: 1: Cannot fork' >&2\nexit 2\n");
        const std::string tool = ZT_FAKE_STDOUT_TOOL_PATH;
        for (const bool safe : {true, false}) {
            SCOPED_TRACE(safe ? "direct" : "through brevon");
            canal_descriptor result = get_registration(comm_behaviour_type::COMM_STD_OUT);
            const std::string before = trace_of("Orvel_proxy");
            EXPECT_THROW(env_lancer_programme(link(tool), "", link(work()), true, result, no_connexion, safe, true,
                                              false, false, false),
                         CATASTROPHE_AVEC_ENVIRONNEMENT);
            EXPECT_TRUE(contains(added_since(before, trace_of("Orvel_proxy")),
                                 "ENV_LANCER_PROGRAMME : the program " + tool +
                                     " could not be started: the shell ended with status 2"));
            EXPECT_TRUE(contains(editor_received(), "Cannot run: " + tool));
            release_registration(result);
        }
        std::vector<std::string> left;
        (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), left);
        for (const std::string& n : left) EXPECT_EQ(n.find("invoke"), std::string::npos) << n;
    });
}

// The COMM_STD_OUT launch with an input channel only traces the warning,
// and an executable that is not checked launches though it is missing.
TEST_F(InterfaceEnvironnementLaunch, AStandardOutputLaunchWithAnInputChannelWarns) {
    IN_CHILD_OK(inst.root(), [&] {
        start_launcher();
        canal_descriptor result = get_registration(comm_behaviour_type::COMM_STD_OUT);
        canal_descriptor in;
        canal_descriptor out;
        get_registration(in, out, comm_behaviour_type::COMM_NAMMED_PIPE);
        const std::string before = trace_of("Orvel_proxy");
        env_lancer_programme(link(inst.file("missing")), "", link(work()), true, result, in, true,
                             false, false, false, false);
        EXPECT_TRUE(contains(added_since(before, trace_of("Orvel_proxy")),
                             "ENV_LANCER_PROGRAMME : Warning, there is only one direction in "
                             "COMM_STD_OUT mode"));
        EXPECT_EQ(script_words(read_file(copy())).back(),
                  (words_t{inst.file("missing"), "-framwrk_on_fifo", "-std_out", "-u_name",
                           "o'neil $x", "-language", "GERMAN", "-end_env_p", ">>",
                           services_fichiers::get_path(result.name), "2>", "stderr_file", "&"}));
    });
}

}  // namespace

}  // namespace interface_environnement_launch_test
