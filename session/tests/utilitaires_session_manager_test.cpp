// The session engine's shared services: command files sent to the editor
// in batches, or handed to the router by a session server; the failure
// report; the trace of a received sequence; the unit state.  The front end
// and the session server run in forked children, the test being their
// editor (a socketpair) or their router (named pipes).
#include "session/utilitaires_session_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "containers/predefined.hpp"
#include "environment/tests/peer_test_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "system/framework_err_msg.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace utilitaires_session_manager_test {

namespace {

namespace usm = utilitaires_session_manager;
using environment_test_support::contains;
using environment_test_support::exists;
using environment_test_support::installation;
using environment_test_support::read_file;
using environment_test_support::trace_of;
using environment_test_support::write_file;
using peer_test_support::peer_result;

constexpr std::string_view message_338 = "The file of commands cannot be sent";

// The wire text of an instruction, freed once written.
std::string wire(glst_dolv_instructions::dolv_instruction i) {
    std::string text = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return text;
}

std::vector<std::size_t> sizes(const std::vector<std::string>& frames) {
    std::vector<std::size_t> out;
    for (const std::string& f : frames) out.push_back(f.size());
    return out;
}

std::string lines(std::size_t count, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text.append(length, static_cast<char>('a' + i % 26)).push_back('\n');
    return text;
}

class SessionServices : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(inst.admin() + "/ZT_users",
                   "NB_USERS 1\n\nDEF_USER\nalice\n" + inst.home() + "\n-\n\n");
        write_file(inst.admin() + "/frmwrk_msg.ENGLISH", "338\t" + std::string(message_338) + "\n");
    }
    // In the child, once the environment is started.
    void load_catalogue() const {
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(inst.admin() +
                                                                            "/frmwrk_msg.ENGLISH");
    }
    std::string commands() const { return inst.tmp() + "/commands"; }
    installation inst;
};

// The batches of a command file: each closes just past 28416 characters or
// after an empty line (the one read past the end included), never passes
// 28672 characters, and together they are the file's lines each with its
// line feed.
TEST_F(SessionServices, ACommandFileGoesInBatchesOfLines) {
    struct row {
        const char* what;
        std::string content;
        std::vector<std::size_t> frames;
        bool closed_by_end;  // the last batch ends with the empty line read past the end
    } rows[] = {
        {"600 lines of 60", lines(600, 60), {28426, 8175}, true},
        {"466 lines of 60: the end falls on a batch's end", lines(466, 60), {28426}, false},
        {"465 lines of 60, then 350: that line opens the next batch",
         lines(465, 60) + std::string(350, 'z') + "\n",
         {28365, 352},
         true},
        {"an empty line in the middle", "a\n\nb\n", {3, 3}, true},
        {"an empty file", "", {}, false},
    };
    for (const row& c : rows) {
        write_file(commands(), c.content);
        const peer_result r = peer_test_support::with_editor(inst, [&] {
            load_catalogue();
            usm::send_dolv_file_to_client(services_fichiers::create_file_link(commands()), false);
        });
        EXPECT_TRUE(r.child_ok) << c.what;
        EXPECT_EQ(sizes(r.frames), c.frames) << c.what;
        const std::string all = std::accumulate(r.frames.begin(), r.frames.end(), std::string());
        EXPECT_EQ(all, c.content + (c.closed_by_end ? "\n" : "")) << c.what;
        for (const std::string& f : r.frames) EXPECT_LE(f.size(), 28672u) << c.what;
        EXPECT_TRUE(exists(commands())) << c.what << ": kept";
    }
}

TEST_F(SessionServices, TheFileIsDeletedOnlyWhenAsked) {
    for (const bool remove : {false, true}) {
        write_file(commands(), "DQ()\n");
        const peer_result r = peer_test_support::with_editor(inst, [&] {
            load_catalogue();
            usm::send_dolv_file_to_client(services_fichiers::create_file_link(commands()), remove);
        });
        EXPECT_TRUE(r.child_ok);
        EXPECT_EQ(r.frames, std::vector<std::string>{"DQ()\n\n"});
        EXPECT_EQ(exists(commands()), !remove);
    }
}

// A file that is missing, or a named pipe (never waited on): one
// KNOCK_OUT with message 338 at level 1, the trace, and the session's
// error.
TEST_F(SessionServices, AFileThatCannotBeSentEndsTheSession) {
    const std::string pipe = inst.tmp() + "/a_pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {inst.tmp() + "/missing", pipe}) {
        const peer_result r = peer_test_support::with_editor(inst, [&] {
            load_catalogue();
            EXPECT_THROW(
                usm::send_dolv_file_to_client(services_fichiers::create_file_link(path), true),
                usm::UTILITAIRES_SESSION_MANAGER_ERROR);
            EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                                 "Le fichier specifie n'existe pas (" + path + ")\n"));
        });
        EXPECT_TRUE(r.child_ok) << path;
        EXPECT_EQ(r.frames,
                  std::vector<std::string>{wire(dolv_constructor::make_knock_out(message_338, 1))})
            << path;
    }
    EXPECT_TRUE(exists(pipe)) << "a file that could not be sent is not deleted";
}

// The front end writes the program's commands, one per line, as a file of
// mode 0600 and sends it itself; a session server writes it and hands its
// path to the router, nothing else.
TEST_F(SessionServices, CommandsAreWrittenThenSentOrHandedToTheRouter) {
    const auto program = [] {
        glst_dolv_instructions::dolv_program p{};
        glst_dolv_instructions::append_instruction(p, dolv_constructor::make_begin_qtree());
        glst_dolv_instructions::append_instruction(p, dolv_constructor::make_end_qtree());
        return glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(p);
    };
    const peer_result front = peer_test_support::with_editor(inst, [&] {
        load_catalogue();
        usm::init_session_manager(true);
        EXPECT_FALSE(usm::is_tarnhold());
        glst_dolv_instructions::dolv_program p = program();
        // The position of the program does not matter: it is written whole.
        p = glst_dolv_instructions::internal_glst_dolv_instruction::suivant(p);
        usm::send_dolv_commands(p, services_fichiers::create_file_link(commands()), false);
        glst_dolv_instructions::destroy_dolv_program(p);
    });
    EXPECT_TRUE(front.child_ok);
    EXPECT_EQ(front.frames, std::vector<std::string>{"DQ()\nFQ()\n\n"});
    EXPECT_EQ(read_file(commands()), "DQ()\nFQ()\n");
    struct stat st {};
    ASSERT_EQ(::stat(commands().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::unlink(commands().c_str());

    for (const bool remove : {true, false}) {
        const peer_result server = peer_test_support::with_router(inst, "alice", [&] {
            usm::init_session_manager(false);
            EXPECT_TRUE(usm::is_tarnhold());
            EXPECT_TRUE(interface_environnement::is_crt_exec_tarnhold());
            load_catalogue();
            glst_dolv_instructions::dolv_program p = program();
            usm::send_dolv_commands(p, services_fichiers::create_file_link(commands()), remove);
            glst_dolv_instructions::destroy_dolv_program(p);
        });
        EXPECT_TRUE(server.child_ok);
        EXPECT_EQ(server.frames, std::vector<std::string>{wire(
                                     dolv_constructor::make_send_dolv_file(commands(), remove))});
        EXPECT_EQ(read_file(commands()), "DQ()\nFQ()\n") << "the router deletes it";
    }
}

// The command cache, which other sessions rewrite, is written whole and
// its commands sent from a file of the process's own in the temporary-data
// directory, deleted once sent: never by the cache's name, over which
// another session may have renamed its own by the time the editor's side
// reads it (a session server's router reads it later still).
TEST_F(SessionServices, TheCommandCacheIsWrittenAndItsCommandsSentAsWritten) {
    const std::string cache = inst.file("OBU-Net_DOLV_cache");
    const auto send = [&] {
        load_catalogue();
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER);
        glst_dolv_instructions::dolv_program p{};
        glst_dolv_instructions::append_instruction(p, dolv_constructor::make_begin_qtree());
        glst_dolv_instructions::append_instruction(p, dolv_constructor::make_end_qtree());
        usm::send_dolv_commands_to_cache(p, services_fichiers::create_file_link(cache));
        glst_dolv_instructions::destroy_dolv_program(p);
    };
    const peer_result front = peer_test_support::with_editor(inst, [&] {
        usm::init_session_manager(true);
        send();
        const std::string trace = trace_of("Orvel_proxy");
        const std::string own = inst.tmp() + "/OBU-Net_DOLV_cache.";
        EXPECT_TRUE(contains(trace, "--> SEND_DOLV_FILE_TO_CLIENT (" + own)) << trace;
        EXPECT_FALSE(contains(trace, "--> SEND_DOLV_FILE_TO_CLIENT (" + cache)) << trace;
    });
    EXPECT_TRUE(front.child_ok);
    EXPECT_EQ(front.frames, std::vector<std::string>{"DQ()\nFQ()\n\n"});
    EXPECT_EQ(read_file(cache), "DQ()\nFQ()\n");
    std::vector<std::string> left;
    (void)zt_encapsulation::ZT_encapsulation_directory_names(inst.tmp().c_str(), left);
    for (const std::string& name : left)
        EXPECT_NE(name.rfind("OBU-Net_DOLV_cache", 0), 0u) << name << " is left";

    const peer_result server = peer_test_support::with_router(inst, "alice", [&] {
        usm::init_session_manager(false);
        send();
    });
    EXPECT_TRUE(server.child_ok);
    ASSERT_EQ(server.frames.size(), 1u);
    const std::string& frame = server.frames[0];
    const std::string own = inst.tmp() + "/OBU-Net_DOLV_cache.";
    EXPECT_EQ(frame.rfind("SEND_DOLV_FILE(", 0), 0u) << frame;
    const std::size_t at = frame.find(':') + 1;
    const std::string path = frame.substr(at, frame.rfind(',') - at);
    EXPECT_EQ(path.rfind(own, 0), 0u) << frame;
    EXPECT_EQ(frame.substr(frame.rfind(',')), ",1)") << "the router deletes it";
    // Another session's commands renamed over the cache: the router, which
    // reads the file it was handed now, sends this session's.
    write_file(cache + ".other", "DQ()\nAQ(5:other)\nFQ()\n");
    ASSERT_EQ(std::rename((cache + ".other").c_str(), cache.c_str()), 0);
    EXPECT_EQ(read_file(path), "DQ()\nFQ()\n");
}

// The trace of a received sequence, from the program's position on, the
// login's password masked; the position stays.
TEST(SessionEngineTraces, AReceivedSequenceIsTracedFromItsPositionPasswordMasked) {
    const output_files_test_support::child_result r = output_files_test_support::run_in_child([] {
        utilitaires_traces::reset_for_tests();
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER);
        // DT(), SC(5:alice,6:secret), FT() as received.
        glst_dolv_instructions::dolv_program p{};
        glst_dolv_instructions::append_instruction(
            p, dolv_constructor::make_begin_transmission_question());
        glst_dolv_instructions::dolv_instruction login =
            dolv_constructor::make_start_connexion("alice");
        glst_dolv_instructions::add_argument(login, "secret");
        glst_dolv_instructions::append_instruction(p, login);
        glst_dolv_instructions::append_instruction(
            p, dolv_constructor::make_end_transmission_question());
        using prog = glst_dolv_instructions::internal_glst_dolv_instruction;
        p = prog::suivant(prog::premier_element(p));
        usm::aff_dolv(p);
        if (prog::position_el_courant(p) != 2) throw predefined::STATUS_ERROR();
        utilitaires_traces::disable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_SESSION_MANAGER);
        usm::aff_dolv(p);  // not traced: nothing
        glst_dolv_instructions::destroy_dolv_program(p);
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    const std::string rule(43, '-');
    EXPECT_EQ(r.out, rule + "\n| Reception d'une serie de commandes DOLV |\n" + rule +
                         "\n     from Orvel : \"SC(5:alice,****)\"\n     from Orvel : \"FT()\"\n");
}

// big_problem: its trace, one KNOCK_OUT at level 1, the session's error;
// the unit state is a fresh process's until set.
TEST_F(SessionServices, ABigProblemIsTracedToldAndRaised) {
    const peer_result r = peer_test_support::with_editor(inst, [&] {
        EXPECT_FALSE(usm::get_dolv_cache_exists());
        EXPECT_FALSE(usm::get_force_orvel_to_change_model());
        usm::set_force_orvel_to_change_model(true);
        EXPECT_TRUE(usm::get_force_orvel_to_change_model());
        EXPECT_THROW(usm::big_problem("SOMETHING : went wrong", "Sorry"),
                     usm::UTILITAIRES_SESSION_MANAGER_ERROR);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "SOMETHING : went wrong\n"));
    });
    EXPECT_TRUE(r.child_ok);
    EXPECT_EQ(r.frames, std::vector<std::string>{"KO(1,5:Sorry,1)"});
}

// A file of 100,000 commands is read once and sent in batches well within
// a second (the sanitizers' build, some ten times slower, is given ten).
TEST_F(SessionServices, ALargeCommandFileIsSentInOnePass) {
#ifdef ZT_SANITIZE
    constexpr std::chrono::seconds bound(10);
#else
    constexpr std::chrono::seconds bound(1);
#endif
    const std::string content = lines(100000, 60);
    write_file(commands(), content);
    const peer_result r = peer_test_support::with_editor(inst, [&] {
        load_catalogue();
        const auto start = std::chrono::steady_clock::now();
        usm::send_dolv_file_to_client(services_fichiers::create_file_link(commands()), false);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, bound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    });
    EXPECT_TRUE(r.child_ok);
    const std::string all = std::accumulate(r.frames.begin(), r.frames.end(), std::string());
    EXPECT_EQ(all.size(), content.size() + 1);
    EXPECT_EQ(r.frames.size(), (content.size() + 28425) / 28426);
}

}  // namespace

}  // namespace utilitaires_session_manager_test
