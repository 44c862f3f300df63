// Process start: the requests answered at once, the platform parameters
// read and consumed from the head of the command line, the opening orders
// of the pipes named there, the designated-objects file.  Each case is a
// fresh process (a forked child) in a private installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "containers/types_predefinis.hpp"
#include "context/contexte_global.hpp"
#include "context/donnees_environnement.hpp"
#include "context/low_level_model_management.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "registries/verrou_administration.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement_start_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;
using types_predefinis::languages;

class InterfaceEnvironnementStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // One registered user, U.
        write_file(inst.admin() + "/ZT_users",
                   "This is the file that contains all the users of the\n"
                   "Zentoria environment\n\nNB_USERS 1\n\nDEF_USER\nU\n" +
                       inst.home() + "\nsecret\n\n");
    }
    installation inst;
};

// A peer that opens the two pipes in the given order (each open waits for
// the process under test), then ends; it is forked before anything is
// started, as a fresh process.
pid_t pipe_peer(const std::string& dir, const std::string& first, int first_mode,
                const std::string& second, int second_mode) {
    return start_child(dir, [=] {
        for (int i = 0; i < 1000 && !(exists(first) && exists(second)); ++i) ::usleep(5000);
        const int a = ::open(first.c_str(), first_mode);
        EXPECT_GE(a, 0);
        const int b = ::open(second.c_str(), second_mode);
        EXPECT_GE(b, 0);
        ::close(a);
        ::close(b);
    });
}

// The ten words of a session server: nine are platform parameters, the
// tenth is the program's.  The pipe A is opened for reading before B for
// writing (the peer opens them in that order too, or neither would move).
TEST_F(InterfaceEnvironnementStart, ASessionServersTenWords) {
    IN_CHILD_OK(inst.root(), [&] {
        ::mkfifo("A", 0600);
        ::mkfifo("B", 0600);
        set_peer_open_bound_ms(5000);
        const pid_t peer = pipe_peer(inst.root(), "A", O_WRONLY, "B", O_RDONLY);
        start("Tarnhold", classe_executable::PROCESS_ATELIER,
              {"-framwrk_on_fifo", "-fifo_in_out", "A", "B", "-u_name", "U", "-language", "FRENCH",
               "-end_env_p", "X"});
        EXPECT_EQ(env_arg_count(), 2);
        EXPECT_EQ(env_arg_value(1), "X");
        EXPECT_EQ(env_arg_value(0), "zt_test_program");
        EXPECT_TRUE(is_crt_exec_tarnhold());
        EXPECT_EQ(get_client_input_c().canal_type, comm_behaviour_type::COMM_NAMMED_PIPE);
        EXPECT_EQ(services_fichiers::get_path(get_client_input_c().name), "A");
        EXPECT_EQ(services_fichiers::get_path(get_client_output_c().name), "B");
        EXPECT_EQ(contexte_global::get_connected_user_name(), "U");
        EXPECT_EQ(contexte_global::get_ui_language(), languages::FRENCH);
        EXPECT_EQ(contexte_global::get_env_language(), languages::FRENCH);
        EXPECT_FALSE(contexte_global::est_autonome());
        EXPECT_FALSE(contexte_global::am_i_a_tool());
        EXPECT_TRUE(contexte_global::is_frmwrk_comm_tub());
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
    });
}

// The same words for a tool open B for writing before A for reading.
TEST_F(InterfaceEnvironnementStart, AToolOpensItsOutputFirst) {
    give_tool_its_formalism(inst.root());
    IN_CHILD_OK(inst.root(), [&] {
        ::mkfifo("A", 0600);
        ::mkfifo("B", 0600);
        set_peer_open_bound_ms(5000);
        const pid_t peer = pipe_peer(inst.root(), "B", O_RDONLY, "A", O_WRONLY);
        start("Tool", classe_executable::TOOL,
              {"-framwrk_on_fifo", "-fifo_in_out", "A", "B", "-u_name", "U", "-language", "french",
               "-end_env_p", "X"});
        EXPECT_EQ(env_arg_count(), 2);
        EXPECT_EQ(env_arg_value(1), "X");
        EXPECT_FALSE(contexte_global::est_autonome());
        EXPECT_TRUE(contexte_global::am_i_a_tool());
        EXPECT_EQ(contexte_global::get_ui_language(), languages::FRENCH);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
    });
}

// The front end: "-framwrk_on_fifo" consumed, no user (and no warning for
// it), the language ENGLISH with its warning, no "-end_env_p" needed; a
// "-u_name" with nothing after it is no parameter.  The start alone (no
// socket or pipe made yet) leaves SIGPIPE ignored, so that writing to a
// peer that has gone fails instead of ending the process.
TEST_F(InterfaceEnvironnementStart, TheFrontEndsOwnArgumentsStayItsOwn) {
    for (const bool trailing_u_name : {false, true}) {
        IN_CHILD_OK(inst.root(), [&] {
            std::vector<std::string> words{"-framwrk_on_fifo"};
            words.push_back(trailing_u_name ? "-u_name" : "-mono");
            utilitaires_traces::enable_trace(
                utilitaires_traces::categorie_de_traces::INTERNAL_WARNING);
            ::signal(SIGPIPE, SIG_DFL);
            start("Orvel_proxy", classe_executable::UI_PROXY, words);
            struct sigaction sigpipe {};
            ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &sigpipe), 0);
            EXPECT_EQ(sigpipe.sa_handler, SIG_IGN);
            EXPECT_EQ(env_arg_count(), 2);
            EXPECT_EQ(env_arg_value(1), trailing_u_name ? "-u_name" : "-mono");
            EXPECT_EQ(contexte_global::get_ui_language(), languages::ENGLISH);
            EXPECT_EQ(contexte_global::get_env_language(), languages::ENGLISH);
            const std::string t = trace_of("Orvel_proxy");
            EXPECT_FALSE(contains(t, "no user name transmitted"));
            EXPECT_TRUE(
                contains(t, "INIT_ENVIRONNEMENT : Warning, no language, I set to default\n"));
            EXPECT_TRUE(contexte_global::est_dans_env_gl());
            EXPECT_FALSE(is_client_side_set());
        });
    }
}

// "-version" and "-kit_name" as first argument: printed, then the
// exception, before the file services are started (no basic-info file is
// needed); a tool prints nothing.
TEST_F(InterfaceEnvironnementStart, VersionAndKitNameArePrintedBeforeAnythingElse) {
    struct row {
        classe_executable kind;
        const char* word;
        const char* printed;
        bool version;
    };
    const row rows[] = {
        {classe_executable::UI_PROXY, "-version",
         "orvel_proxy 2.2.0\nDataMngr3.0 EnvCom3.0 UsrInterf3.0\n", true},
        {classe_executable::PROCESS_ATELIER, "-version",
         "tarnhold 2.2.0\nDataMngr3.0 EnvCom3.0 UsrInterf3.0\n", true},
        {classe_executable::TOOL, "-version", "", true},
        {classe_executable::UI_PROXY, "-kit_name", "ZENTORIA\n", false},
        {classe_executable::PROCESS_ATELIER, "-kit_name", "ZENTORIA\n", false},
        {classe_executable::TOOL, "-kit_name", "", false},
    };
    const std::string basic_info = read_file(inst.file("zt_basic_info"));
    ::unlink(inst.file("zt_basic_info").c_str());
    for (const row& r : rows) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        os_test_support::capture cap;
                        if (r.version)
                            EXPECT_THROW(start("P", r.kind, {r.word, "-framwrk_on_fifo"}),
                                         donnees_environnement::IT_WAS_FOR_VERSION_ONLY);
                        else
                            EXPECT_THROW(start("P", r.kind, {r.word, "-framwrk_on_fifo"}),
                                         PROVIDE_KIT_NAME);
                        cap.stop();
                        EXPECT_EQ(cap.out(), r.printed);
                        EXPECT_THROW((void)env_arg_count(),
                                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
                    })
            << r.word << " " << image(r.kind);
    }
    write_file(inst.file("zt_basic_info"), basic_info);
}

// "-obj_file": the objects of "supp_info" (whatever name follows the
// option), each put at the head of the context's list, so the last line is
// object 1.  An empty list is only warned about; a malformed file is
// refused.
TEST_F(InterfaceEnvironnementStart, DesignatedObjectsAreReadFromSuppInfo) {
    struct row {
        const char* content;
        int count;          // -1: refused
        const char* trace;  // a line the trace holds
    };
    const row rows[] = {
        {"2\n3 4\n3 7\n", 2, nullptr},
        {"0\n", 0, "INIT_ENVIRONNEMENT : Warning, pas d'objets designes (Merci Orvel)"},
        {"two\n3 4\n", -1,
         "INIT_ENVIRONNEMENT : en tete malforme dans le fichier contenant la liste des objets "
         "designes n'est pas "
         "conforme"},
        {"-1\n", -1,
         "INIT_ENVIRONNEMENT : en tete malforme dans le fichier contenant la liste des objets "
         "designes n'est pas "
         "conforme"},
        {"1\n3 x\n", -1,
         "INIT_ENVIRONNEMENT : Le fichier contenant la liste des objets designes n'est pas "
         "conforme"},
    };
    for (const row& r : rows) {
        IN_CHILD_OK(inst.root(), [&] {
            write_file("supp_info", r.content);
            utilitaires_traces::enable_trace(
                utilitaires_traces::categorie_de_traces::INTERNAL_WARNING);
            const std::vector<std::string> words{"-framwrk_on_fifo", "-obj_file", "other_name",
                                                 "-end_env_p", "own"};
            if (r.count < 0) {
                EXPECT_THROW(start("Orvel_proxy", classe_executable::UI_PROXY, words),
                             CATASTROPHE_AVEC_ENVIRONNEMENT);
            } else {
                start("Orvel_proxy", classe_executable::UI_PROXY, words);
                EXPECT_EQ(env_arg_count(), 2);
                EXPECT_EQ(env_arg_value(1), "own");
                EXPECT_EQ(contexte_global::get_number_of_designated_objects(), r.count);
                if (r.count == 2) {
                    const auto first = contexte_global::get_a_designated_object(1);
                    const auto second = contexte_global::get_a_designated_object(2);
                    EXPECT_EQ(low_level_model_management::get_pag_id(first), 3);
                    EXPECT_EQ(low_level_model_management::get_obj_id(first), 7);
                    EXPECT_EQ(low_level_model_management::get_obj_id(second), 4);
                }
            }
            if (r.trace != nullptr) {
                EXPECT_TRUE(contains(trace_of("Orvel_proxy"), r.trace));
            }
        }) << r.content;
    }
}

// Refused command lines, each with its line.
TEST_F(InterfaceEnvironnementStart, RefusedCommandLines) {
    give_tool_its_formalism(inst.root());
    struct row {
        classe_executable kind;
        std::vector<std::string> words;
        bool standalone_allowed;
        const char* trace;
    };
    const std::vector<row> rows = {
        {classe_executable::UI_PROXY,
         {"-mono"},
         false,
         "INIT_ENVIRONNEMENT : No information about communication in the framework"},
        {classe_executable::PROCESS_ATELIER,
         {"-s", "-end_env_p"},
         false,
         "INIT_ENVIRONNEMENT : No information about communication in the framework"},
        {classe_executable::PROCESS_ATELIER,
         {"-framwrk_on_fifo", "-s", "-end_env_p"},
         false,
         "INIT_ENVIRONNEMENT : the standalone mode for a framework process is impossible"},
        {classe_executable::TOOL,
         {"-framwrk_on_fifo", "-s"},
         false,
         "INIT_ENVIRONNEMENT : mode standalone not supported by this tool"},
        {classe_executable::TOOL,
         {"-framwrk_on_fifo", "-end_env_p"},
         false,
         "INIT_ENVIRONNEMENT : no communication specified. There must be a problem"},
        {classe_executable::PROCESS_ATELIER,
         {"-framwrk_on_fifo", "-nms_reg_in_out", "1", "2", "-end_env_p"},
         false,
         "INIT_ENVIRONNEMENT : bad registration id for input client channel"},
        {classe_executable::PROCESS_ATELIER,
         {"-framwrk_on_fifo", "-std_out", "-language", "klingon", "-end_env_p"},
         false,
         "INIT_ENVIRONNEMENT : klingon does not seems to be a language name"},
        {classe_executable::PROCESS_ATELIER,
         {"-framwrk_on_fifo", "-std_out", "own"},
         false,
         "INIT_ENVIRONNEMENT : -end_env_p must end the platform parameters"},
    };
    for (const row& r : rows) {
        IN_CHILD_OK(inst.root(), [&] {
            EXPECT_THROW(start("P", r.kind, r.words, r.standalone_allowed),
                         CATASTROPHE_AVEC_ENVIRONNEMENT);
            EXPECT_TRUE(contains(trace_of("P"), std::string(r.trace) + "\n"));
        }) << r.trace;
    }
    IN_CHILD_OK(inst.root(), [&] {
        EXPECT_THROW(start("P", classe_executable::PROCESS_ATELIER,
                           {"-framwrk_on_fifo", "-std_out", "-txt_file", "t", "-end_env_p"}),
                     types_predefinis::NOT_IMPLEMENTED);
        EXPECT_TRUE(contains(
            trace_of("P"),
            "INIT_ENVIRONNEMENT : la recuperation de texte depuis l'IU n'est pas supportee\n"));
    });
    // A tool not started standalone needs its formalism file.
    ::unlink(inst.file("ZT_MNGR/.formalism").c_str());
    IN_CHILD_OK(inst.root(), [&] {
        EXPECT_THROW(
            start("P", classe_executable::TOOL, {"-framwrk_on_fifo", "-std_out", "-end_env_p"}),
            CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_TRUE(contains(trace_of("P"), "INIT_ENVIRONNEMENT : formalism file not found\n"));
    });
}

// A tool that allows it starts standalone on "-s" alone: no formalism file,
// no framework word, no "-end_env_p"; the basic-info file may be missing.
TEST_F(InterfaceEnvironnementStart, AStandaloneToolNeedsNoFrameworkWords) {
    IN_CHILD_OK(inst.root(), [&] {
        ::unlink("zt_basic_info");
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::INTERNAL_WARNING);
        start("Tool", classe_executable::TOOL, {"-s", "model.txt"}, true);
        EXPECT_TRUE(contexte_global::est_autonome());
        EXPECT_TRUE(contexte_global::am_i_a_tool());
        EXPECT_EQ(env_arg_count(), 2);
        EXPECT_EQ(env_arg_value(1), "model.txt");
        EXPECT_TRUE(
            contains(trace_of("Tool"), "INIT_ENVIRONNEMENT : current formalism is not set"));
    });
}

// A second start is refused and leaves the first in place.
// A regular file where the temporary-data directory should be: the start
// fails at once, saying so, and never as if a lock were held elsewhere.
TEST_F(InterfaceEnvironnementStart, ATemporaryDataDirectoryThatIsAFileIsSaidToBeOne) {
    ::rmdir(inst.tmp().c_str());
    write_file(inst.tmp(), "not a directory\n");
    IN_CHILD_OK(inst.root(), [&] {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(start_front_end(), zt_error::error);
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(verrou_administration::get_wait_ms() / 2));
        const std::string trace = trace_of("Orvel_proxy");
        EXPECT_TRUE(contains(trace, "INIT_GROUPS_MANAGEMENT : the temporary-data directory " +
                                        inst.tmp() + " is not a directory\n"))
            << trace;
        EXPECT_FALSE(contains(trace, "held by another process")) << trace;
    });
    EXPECT_EQ(read_file(inst.tmp()), "not a directory\n");
}

TEST_F(InterfaceEnvironnementStart, ASecondStartIsRefused) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        EXPECT_THROW(start_front_end(), zt_error::error);
        EXPECT_EQ(env_arg_count(), 2);
    });
}

}  // namespace

}  // namespace interface_environnement_start_test
