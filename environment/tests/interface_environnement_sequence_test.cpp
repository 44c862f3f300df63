// Reading a whole sequence of messages: the front end from its editor over
// a real socketpair, a session server and a tool from their parent over
// named pipes.  The peer is a forked process that sends its frames, then
// keeps what comes back until the other end closes (bounded) in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "session/utilitaires_orvel_server_mode.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement_sequence_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;
using clock_type = std::chrono::steady_clock;
namespace gdi = glst_dolv_instructions;
using prog = gdi::internal_glst_dolv_instruction;

std::string frame(const std::string& text) {
    return interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
}

std::string frames(const std::vector<std::string>& messages) {
    std::string all;
    for (const std::string& m : messages) all += frame(m);
    return all;
}

std::string warning(const std::string& text) {
    return "MO(2," + std::to_string(text.size()) + ":" + text + ")";
}

// Writes the frames on out, then keeps what in gives until its writer
// closes, at most 10 s, in the file got.
void send_then_keep(int out, int in, const std::vector<std::string>& messages,
                    const std::string& got) {
    const std::string all = frames(messages);
    ASSERT_EQ(::write(out, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string received;
    const auto end = clock_type::now() + std::chrono::seconds(10);
    char b[512];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now());
        pollfd p{in, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the other end never closed";
            break;
        }
        const ssize_t r = ::read(in, b, sizeof b);
        if (r <= 0) break;
        received.append(b, static_cast<std::size_t>(r));
    }
    write_file(got, received);
}

// The catalogue with the warnings of a refused second session.
void load_catalogue(const installation& inst) {
    const std::string path = inst.file("frmwrk_msg.TEST");
    write_file(path, "13\tLa session $$ est refusee\n61\tReprise impossible\n");
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
}

// The images of a program's instructions, in order.
std::vector<std::string> images(gdi::dolv_program p) {
    std::vector<std::string> out;
    for (p = prog::premier_element(p); !prog::el_courant_est_vide(p); p = prog::suivant(p))
        out.push_back(gdi::dolv_instruction_to_string_str(prog::contenu(p)));
    return out;
}

// What one read of a sequence gave.
enum class outcome {
    program,
    model_change,
    end_of_connexion,
    end_session,
    bad_multiple_sessions,
    catastrophe,
    syntax_error,
};

outcome read_one(communication_side side, std::vector<std::string>& got) {
    try {
        gdi::dolv_program p = get_dolv_sequence(side);
        got = images(p);
        gdi::destroy_dolv_program(p);
        return outcome::program;
    } catch (const MODEL_CHANGE&) {
        return outcome::model_change;
    } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
        return outcome::end_of_connexion;
    } catch (const END_SESSION&) {
        return outcome::end_session;
    } catch (const BAD_MULTIPLE_SESSIONS&) {
        return outcome::bad_multiple_sessions;
    } catch (const CATASTROPHE_AVEC_ENVIRONNEMENT&) {
        return outcome::catastrophe;
    } catch (const dolv_parser::DOLV_SYNTAXIC_ERROR&) {
        return outcome::syntax_error;
    }
}

const std::string rule(85, '-');
const std::string syntax_lines =
    rule +
    "\nGET_DOLV_SEQUENCE : Internal error : IL Y A UN PROBLEME GRAVE DANS LE DOLV DECODE!!!!\n" +
    rule + "\n";

class InterfaceEnvironnementSequence : public ::testing::Test {
  protected:
    installation inst;
};

// ---- the front end and its editor ---------------------------------------------------------------

struct editor_case {
    const char* name;
    std::vector<std::string> sent;
    outcome expected;
    // The program's instructions, when one is returned.
    std::vector<std::string> program;
    // What the editor receives back.
    std::string back;
    // Lines the trace gains (indentation dropped), in order, when not empty.
    std::string traced;
};

// Runs each row in a mono-session front end of its own, its editor a
// forked process on a socketpair that sends the row's messages and
// collects the answer.
void run_editor_rows(const installation& inst, const std::vector<editor_case>& rows) {
    for (const editor_case& r : rows) {
        IN_CHILD_OK(inst.root(), [&] {
            start_front_end();
            utilitaires_orvel_server::set_orvel_proxy_mode(
                utilitaires_orvel_server::proxy_mode::MONO_SESSION);
            load_catalogue(inst);
            const std::array<int, 2> fds = register_editor_socket();
            const std::string got_file = inst.file("editor_got." + std::to_string(::getpid()));
            const pid_t peer = start_child(inst.root(), [&] {
                ::close(fds[0]);
                send_then_keep(fds[1], fds[1], r.sent, got_file);
            });
            ::close(fds[1]);
            const std::string before = trace_of("Orvel_proxy");
            std::vector<std::string> program;
            EXPECT_EQ(read_one(communication_side::CLIENT, program), r.expected);
            EXPECT_EQ(program, r.program);
            const std::string added = added_since(before, trace_of("Orvel_proxy"));
            if (!r.traced.empty()) {
                EXPECT_TRUE(contains(added, r.traced)) << added;
            }
            if (r.expected == outcome::syntax_error) {
                EXPECT_TRUE(contains(added, syntax_lines)) << added;
            }
            EXPECT_FALSE(contains(added, "secret")) << added;
            ::close(fds[0]);
            EXPECT_TRUE(child_succeeded(inst.root(), peer));
            // A syntax error also warns the editor (the parser's report);
            // the other rows are compared whole.
            const std::string back = read_file(got_file);
            if (r.expected == outcome::syntax_error) {
                EXPECT_TRUE(contains(back, "MO(2,")) << back;
            } else {
                EXPECT_EQ(back, r.back);
            }
            ::unlink(got_file.c_str());
        }) << r.name;
    }
}

const std::string tentative =
    "GET_DOLV_SEQUENCE : Tentative de multi-session en mode mono-session.\n";

// The read ends as the editor means: a program without its model-date
// commands, a model change, an end of connection or of the session.
TEST_F(InterfaceEnvironnementSequence, TheFrontEndReadsItsEditorsSequences) {
    run_editor_rows(inst,
                    {
                        {"a model-date command inside a model is consumed",
                         {"DB()", "MS(20)", "CN(4:node,1)", "FB()"},
                         outcome::program,
                         {"DB()", "CN(4:node,1)", "FB()"},
                         "",
                         ""},
                        {"the model-change announcement drops what was read",
                         {"DB()", "CN(4:node,1)", "QQ(1)"},
                         outcome::model_change,
                         {},
                         "",
                         ""},
                        {"END_CONNECTION alone", {"FC()"}, outcome::end_of_connexion, {}, "", ""},
                        {"an end-of-connection command with an argument",
                         {"FC(0)"},
                         outcome::end_of_connexion,
                         {},
                         "",
                         ""},
                        {"the end of a mono session", {"FS(1)"}, outcome::end_session, {}, "", ""},
                        {"a model-date command that does not parse",
                         {"MS(3,3:abc,5)"},
                         outcome::syntax_error,
                         {},
                         "",
                         ""},
                        {"a sequence that does not parse",
                         {"DB()", "CN(4:node)", "FB()"},
                         outcome::syntax_error,
                         {},
                         "",
                         ""},
                    });
}

// A frame longer than a message: before a sequence it is refused between
// commands (a warning, and the sequence after it is read); within one it
// refuses the whole sequence as one that does not parse, the editor warned
// with message 12 naming it, and the rest of the sequence is read off (to
// its FB, or to the long frame itself when its own code ends a sequence),
// so that the next read is the next sequence whole.
TEST_F(InterfaceEnvironnementSequence, AFrameLongerThanAMessageWithinASequenceRefusesIt) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::string path = inst.file("frmwrk_msg.TEST");
        write_file(path, "12\tOut of place\n");
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
        const std::array<int, 2> fds = register_editor_socket();
        const std::string got_file = inst.file("editor_got." + std::to_string(::getpid()));
        const std::string between = "XX(343:" + std::string(343, 'x') + ")";
        const std::string inside = "CT(4:name,2,340:" + std::string(340, 'q') + ")";
        const std::string ending = "FB(343:" + std::string(343, 'f') + ")";
        const pid_t peer = start_child(inst.root(), [&] {
            ::close(fds[0]);
            send_then_keep(fds[1], fds[1],
                           {between, "DB()", "CN(4:node,1)", inside, "CN(4:node,2)", inside, "FB()",
                            "DB()", ending, "DB()", "CN(4:node,3)", "FB()"},
                           got_file);
        });
        ::close(fds[1]);
        const std::string before = trace_of("Orvel_proxy");
        std::vector<std::string> program;
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::syntax_error);
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::syntax_error);
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::program);
        EXPECT_EQ(program, (std::vector<std::string>{"DB()", "CN(4:node,3)", "FB()"}));
        const std::string added = added_since(before, trace_of("Orvel_proxy"));
        EXPECT_TRUE(contains(added, "GET_DOLV_MESSAGE : the editor's command " + between.substr(0, 60) +
                                        "... is longer than a message, it is refused\n"))
            << added;
        EXPECT_TRUE(contains(added, "GET_DOLV_SEQUENCE : the editor's command " + inside.substr(0, 60) +
                                        "... is longer than a message, the sequence is refused\n"))
            << added;
        ::close(fds[0]);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
        EXPECT_EQ(read_file(got_file),
                  frames({warning("Out of place - " + between.substr(0, 60) + "..."),
                          warning("Out of place - " + inside.substr(0, 60) + "..."),
                          warning("Out of place - " + ending.substr(0, 60) + "...")}));
    });
}

// A mono-session front end refuses a second session: the suspend is
// followed by the editor's next command, which says what it was after.
TEST_F(InterfaceEnvironnementSequence, TheFrontEndRefusesASecondSession) {
    run_editor_rows(
        inst, {
                  {"a suspend then a begin-session: warning 13 with the name",
                   {"SS()", "OS(5:alpha,3,4:OBU1)"},
                   outcome::bad_multiple_sessions,
                   {},
                   frame(warning("La session alpha est refusee")),
                   tentative},
                  {"a begin-session without a comma after the name",
                   {"SS()", "OS(4:beta)"},
                   outcome::bad_multiple_sessions,
                   {},
                   frame(warning("La session beta est refusee")),
                   tentative},
                  {"a suspend then a restart: warning 61",
                   {"SS()", "RS(5:alpha)"},
                   outcome::catastrophe,
                   {},
                   frame(warning("Reprise impossible")),
                   tentative},
                  {"a suspend then anything else, its password masked",
                   {"SS()", "SC(5:alice,6:secret)"},
                   outcome::catastrophe,
                   {},
                   "",
                   tentative +
                       "GET_DOLV_SEQUENCE : Panique, on a recu SC(5:alice,****) dans le traitement "
                       "d'une tentative de connexion multiple en mode mono-session.\n"},
                  {"MS(-2, ...) is the router's",
                   {"DB()", "MS(-2,3:abc,5)"},
                   outcome::catastrophe,
                   {},
                   "",
                   "GET_DOLV_SEQUENCE : MS(-2, xxx) is reserved for orvel_proxy in multi-session "
                   "mode!!!\n"},
              });
}

// The model date follows the editor's model-date commands: set from the
// first, changed by a different one; the commands never end a sequence,
// so the one after them is read too.
TEST_F(InterfaceEnvironnementSequence, TheModelDateFollowsTheEditor) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::array<int, 2> fds = register_editor_socket();
        const std::string got_file = inst.file("editor_got." + std::to_string(::getpid()));
        const pid_t peer = start_child(inst.root(), [&] {
            ::close(fds[0]);
            send_then_keep(fds[1], fds[1],
                           {"MS(20)", "MS(20)", "FC(1)", "MS(21)", "MS(-5)", "DB()", "FB()"},
                           got_file);
        });
        ::close(fds[1]);
        std::vector<std::string> program;
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::end_of_connexion);
        EXPECT_EQ(contexte_global::get_model_date(), " 20");
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::program);
        EXPECT_EQ(program, (std::vector<std::string>{"DB()", "FB()"}));
        EXPECT_EQ(contexte_global::get_model_date(), "-5");
        ::close(fds[0]);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
    });
}

// The kept messages are traced under their category with the password of
// an OPEN_CONNECTION masked, and so is the dump of a sequence that fails.
TEST_F(InterfaceEnvironnementSequence, ReceivedPasswordsNeverReachTheTrace) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_UTILITAIRES_ORVEL_SERVER);
        const std::array<int, 2> fds = register_editor_socket();
        const std::string got_file = inst.file("editor_got." + std::to_string(::getpid()));
        const pid_t peer = start_child(inst.root(), [&] {
            ::close(fds[0]);
            send_then_keep(fds[1], fds[1], {"SC(5:alice,6:secret)", "SC(5:alice,6:secret,7)"},
                           got_file);
        });
        ::close(fds[1]);
        std::vector<std::string> program;
        std::string before = trace_of("Orvel_proxy");
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::program);
        EXPECT_EQ(program, (std::vector<std::string>{"SC(5:alice,6:secret)"}));
        EXPECT_EQ(added_since(before, trace_of("Orvel_proxy")), "SC(5:alice,****)\n");
        before = trace_of("Orvel_proxy");
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::syntax_error);
        const std::string added = added_since(before, trace_of("Orvel_proxy"));
        EXPECT_TRUE(contains(added, "Sequence d'instructions recues :\nSC(5:alice,****,7)\n"))
            << added;
        EXPECT_FALSE(contains(trace_of("Orvel_proxy"), "secret"));
        ::close(fds[0]);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
        EXPECT_FALSE(contains(read_file(got_file), "secret"));
    });
}

// A disconnected editor sends nothing more: reading a sequence from it is
// refused at once instead of waiting for ever; its other side still reads.
TEST_F(InterfaceEnvironnementSequence, NoSequenceIsReadFromADisconnectedEditor) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::array<int, 2> fds = register_editor_socket();
        contexte_global::set_disconnected_mode();
        const std::string before = trace_of("Orvel_proxy");
        const auto t0 = clock_type::now();
        std::vector<std::string> program;
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::catastrophe);
        EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(2));
        EXPECT_EQ(added_since(before, trace_of("Orvel_proxy")),
                  "GET_DOLV_SEQUENCE : the session is disconnected, no sequence can be read from "
                  "the CLIENT side\n");
        ::close(fds[0]);
        ::close(fds[1]);
    });
}

TEST(InterfaceEnvironnementSequenceBeforeStart, IsRefusedBeforeInitialisation) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            (void)get_dolv_sequence(communication_side::CLIENT);
        } catch (const INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED&) {
            ::_exit(0);
        } catch (...) {
        }
        ::_exit(1);
    }
    EXPECT_TRUE(os_test_support::exited_with(
        os_test_support::wait_child(pid, std::chrono::seconds(10)), 0));
}

// ---- a session server and a tool on pipes
// --------------------------------------------------------

// The parent's side of the pipes A (towards the process) and B (back): it
// opens them in the order the started process does, sends, then keeps
// what comes back in got until the process closes B.
pid_t pipe_parent(const installation& inst, bool tool, std::vector<std::string> sent,
                  const std::string& got) {
    return start_child(inst.root(), [=] {
        for (int i = 0; i < 1000 && !(exists("A") && exists("B")); ++i) ::usleep(5000);
        int a = -1, b = -1;
        if (tool) {
            b = ::open("B", O_RDONLY);
            a = ::open("A", O_WRONLY);
        } else {
            a = ::open("A", O_WRONLY);
            b = ::open("B", O_RDONLY);
        }
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        send_then_keep(a, b, sent, got);
        ::close(a);
        ::close(b);
    });
}

// A session server: a suspend is a sequence like any other, and a model
// change is announced by the exception.
TEST_F(InterfaceEnvironnementSequence, ASessionServerReadsItsParentOnPipes) {
    IN_CHILD_OK(inst.root(), [&] {
        ::mkfifo("A", 0600);
        ::mkfifo("B", 0600);
        set_peer_open_bound_ms(5000);
        const std::string got = inst.file("parent_got." + std::to_string(::getpid()));
        const pid_t parent = pipe_parent(inst, false, {"SS()", "DB()", "QQ(3)", "FT()"}, got);
        start("Tarnhold", classe_executable::PROCESS_ATELIER,
              {"-framwrk_on_fifo", "-fifo_in_out", "A", "B", "-end_env_p"});
        std::vector<std::string> program;
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::program);
        EXPECT_EQ(program, (std::vector<std::string>{"SS()"}));
        EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::model_change);
        reset_canal_client_side();
        EXPECT_TRUE(child_succeeded(inst.root(), parent));
        EXPECT_EQ(read_file(got), "");
    });
}

// A tool never receives the editor's model-date or model-change commands.
TEST_F(InterfaceEnvironnementSequence, AToolRefusesTheEditorsModelCommands) {
    give_tool_its_formalism(inst.root());
    struct row {
        const char* sent;
        const char* traced;
    };
    for (const row& r : {row{"MS(20)",
                             "GET_DOLV_SEQUENCE : A tool should NEVER get the MS(xxx) "
                             "command!!!\n"},
                         row{"QQ(1)",
                             "GET_DOLV_SEQUENCE : A tool should NEVER get the QQ() "
                             "command!!!\n"}}) {
        IN_CHILD_OK(inst.root(), [&] {
            ::mkfifo("A", 0600);
            ::mkfifo("B", 0600);
            set_peer_open_bound_ms(5000);
            const std::string got = inst.file("parent_got." + std::to_string(::getpid()));
            const pid_t parent = pipe_parent(inst, true, {r.sent}, got);
            start("Tool", classe_executable::TOOL,
                  {"-framwrk_on_fifo", "-fifo_in_out", "A", "B", "-end_env_p"});
            const std::string before = trace_of("Tool");
            std::vector<std::string> program;
            EXPECT_EQ(read_one(communication_side::CLIENT, program), outcome::catastrophe);
            EXPECT_EQ(added_since(before, trace_of("Tool")), r.traced);
            reset_canal_client_side();
            EXPECT_TRUE(child_succeeded(inst.root(), parent));
            ::unlink("A");
            ::unlink("B");
        }) << r.sent;
    }
}

}  // namespace

}  // namespace interface_environnement_sequence_test
