// Message transport over a real socketpair (the editor's side), named pipes
// between real processes (router and session server, session and tool, in
// each opening order), a tool's result file, and the end commands of the
// editor.  Every case runs in forked children in a private installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "context/contexte_global.hpp"
#include "context/low_level_model_management.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "protocol/parser_reports.hpp"
#include "registries/formalism_management.hpp"
#include "registries/gestion_utilisateurs.hpp"
#include "session/utilitaires_orvel_server_mode.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement_transport_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;
using clock_type = std::chrono::steady_clock;
using services_fichiers::get_path;
using zt_strings::to_vstring;

std::string frame(const std::string& text) {
    return interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
}

// Everything the peer socket holds within the wait.
std::string drain(int fd, int wait_ms = 300) {
    std::string out;
    char b[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return out;
        const ssize_t r = ::read(fd, b, sizeof b);
        if (r <= 0) return out;
        out.append(b, static_cast<std::size_t>(r));
        wait_ms = 50;
    }
}

// The warning command of a catalogue text.
std::string warning(const std::string& text) {
    return "MO(2," + std::to_string(text.size()) + ":" + text + ")";
}

// Waits (bounded) until the path exists.
bool wait_for_path(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (exists(path)) return true;
        ::usleep(5000);
    }
    return false;
}

void write_all(int fd, const std::string& s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// The catalogue with the messages the transport sends.
void load_catalogue(const installation& inst) {
    const std::string path = inst.file("frmwrk_msg.TEST");
    write_file(path, "57\tLa connexion est close\n74\tSession poursuivie sans vous\n");
    framework_err_msg::internal_msg_erreur::init_gest_message_generique(path);
}

// The session's place: a connected user with a home, a formalism, a name,
// so that the session files have a directory.
void give_session(const installation& inst, const std::string& name) {
    gestion_utilisateurs::users u;
    u.user_id = to_vstring("alice");
    u.user_home_dir = to_vstring(inst.home());
    contexte_global::set_connected_user(u);
    formalism_management::formalism f;
    formalism_management::create_formalism(f, false);
    formalism_management::put_formalism_id(f, "OBU-Net");
    contexte_global::set_session_formalism(f);
    contexte_global::set_session_name(name);
}

std::string session_dir(const installation& inst, const std::string& name) {
    return inst.home() + "/OBU-Net/" + name + "/ZT_MNGR";
}

// The session given, its directory made; answers the directory.
std::string session_made(const installation& inst, const std::string& name) {
    give_session(inst, name);
    (void)services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::MODEL_DATA, ".model");
    return session_dir(inst, name);
}

// The paths of the first two pipes this process registers: the one
// towards the server, then the one back.
std::pair<std::string, std::string> first_pipe_names(const installation& inst) {
    const std::string p = std::to_string(::getpid());
    return {inst.tmp() + "/tube_comm_in." + p + ".0", inst.tmp() + "/tube_comm_out." + p + ".1"};
}

class InterfaceEnvironnementTransport : public ::testing::Test {
  protected:
    installation inst;
};

// ---- the editor's socket ----------------------------------------------------------------

// A message goes out as its 4-byte length and text in one frame; closing
// the connection sends the four zero bytes and nothing else, after the
// catalogue's warning when asked.
TEST_F(InterfaceEnvironnementTransport, FramesToTheEditorAndTheClosingEmptyFrame) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        load_catalogue(inst);
        send_dolv_message(communication_side::CLIENT, "FC()");
        EXPECT_EQ(drain(editor), std::string("\0\0\0\4FC()", 8));
        close_connexion(false);
        EXPECT_EQ(drain(editor), std::string(4, '\0'));
        close_connexion(true);
        EXPECT_EQ(drain(editor), frame(warning("La connexion est close")) + std::string(4, '\0'));
    });
}

// Reading from the editor: the zero length is the empty message, a length
// over the buffer or below zero is refused before anything is read into
// the buffer, and the stream stays in step after an oversized frame.
TEST_F(InterfaceEnvironnementTransport, EditorFramesAreCheckedBeforeTheirBodyIsRead) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        zt_strings::vstring m = to_vstring("untouched");
        write_all(editor, std::string(4, '\0'));
        get_dolv_message(communication_side::CLIENT, m, true);
        EXPECT_EQ(zt_strings::view(m), "");
        write_all(editor, frame(std::string(350, 'a')));
        get_dolv_message(communication_side::CLIENT, m, true);
        EXPECT_EQ(m.length, 350);
        write_all(editor, frame(std::string(351, 'b')) + frame("DT()"));
        EXPECT_THROW(get_dolv_message(communication_side::CLIENT, m, true), zt_error::error);
        get_dolv_message(communication_side::CLIENT, m, true);
        EXPECT_EQ(zt_strings::view(m), "DT()");
        std::string small(8, '\0');
        std::int32_t length = 0;
        write_all(editor, frame("PQ(123456789)"));
        EXPECT_THROW(get_dolv_message(communication_side::CLIENT, small, length, true),
                     zt_error::error);
        EXPECT_EQ(small, std::string(8, '\0'));  // nothing of the refused frame in the buffer
        write_all(editor, interface_os::conv_ent_32_ch(-5) + "FT()");
        EXPECT_THROW(get_dolv_message(communication_side::CLIENT, m, true), zt_error::error);
    });
}

// A non-blocking read with nothing on the socket answers nothing after the
// 200 ms readiness test.
TEST_F(InterfaceEnvironnementTransport, APollOfAnIdleEditorAnswersNothing) {
    IN_CHILD_OK(inst.root(), [&] {
        (void)front_end_with_editor();
        zt_strings::vstring m = to_vstring("x");
        const auto t0 = clock_type::now();
        get_dolv_message(communication_side::CLIENT, m, false);
        const auto took = clock_type::now() - t0;
        EXPECT_EQ(m.length, 0);
        EXPECT_GE(took, std::chrono::milliseconds(150));
        EXPECT_LT(took, std::chrono::milliseconds(1500));
    });
}

// While tracking, every message for the editor is appended to the session's
// "ZT_rsession_messages", also once the session is disconnected, when
// nothing is sent any more (to either side).
TEST_F(InterfaceEnvironnementTransport, TrackingLogsWhatIsSentAlsoWhenDisconnected) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        give_session(inst, "S1");
        contexte_global::enable_track();
        send_dolv_message(communication_side::CLIENT, "AS(1)");
        EXPECT_EQ(drain(editor), frame("AS(1)"));
        contexte_global::set_disconnected_mode();
        send_dolv_message(communication_side::CLIENT, "AS(2)");
        send_dolv_message(communication_side::SERVER,
                          "AS(3)");  // no server side: dropped all the same
        EXPECT_EQ(drain(editor), "");
        EXPECT_EQ(read_file(session_dir(inst, "S1") + "/ZT_rsession_messages"), "AS(1)\nAS(2)\n");
        zt_strings::vstring m = to_vstring("kept");
        get_dolv_message(communication_side::CLIENT, m,
                         false);  // nothing read from the editor any more
        EXPECT_EQ(m.length, 0);
    });
}

// A batch keeps the frames for the editor and the tracked lines, and writes
// them, in order, when flushed, before the editor is read, once 64 KiB are
// kept, and at its end; the bytes the editor gets and the lines of
// "ZT_rsession_messages" are those of the messages sent one by one.  Once
// disconnected, the lines are still kept and nothing is sent.
TEST_F(InterfaceEnvironnementTransport, ABatchWritesTheMessagesTogetherInTheirOrder) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        give_session(inst, "S1");
        contexte_global::enable_track();
        const std::string log = session_dir(inst, "S1") + "/ZT_rsession_messages";
        ASSERT_TRUE(begin_client_batch());
        EXPECT_FALSE(begin_client_batch());
        send_dolv_message(communication_side::CLIENT, "AS(1)");
        send_dolv_message(communication_side::CLIENT, "AS(2)");
        EXPECT_EQ(drain(editor, 100), "");
        EXPECT_FALSE(exists(log));
        flush_client_batch();
        EXPECT_EQ(drain(editor), frame("AS(1)") + frame("AS(2)"));
        EXPECT_EQ(read_file(log), "AS(1)\nAS(2)\n");
        // A read of the editor writes what is kept first.
        send_dolv_message(communication_side::CLIENT, "AS(3)");
        zt_strings::vstring m = to_vstring("x");
        get_dolv_message(communication_side::CLIENT, m, false);
        EXPECT_EQ(drain(editor), frame("AS(3)"));
        // More than 64 KiB go out without a flush.
        std::string frames;
        std::string lines = "AS(1)\nAS(2)\nAS(3)\n";
        for (int i = 0; i < 3000; ++i) {
            const std::string text = "RT(20:result line " + std::to_string(100000 + i) + ")";
            send_dolv_message(communication_side::CLIENT, text);
            frames += frame(text);
            lines += text + "\n";
        }
        std::string got = drain(editor);
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(frames.compare(0, got.size(), got), 0);
        end_client_batch();
        got += drain(editor);
        EXPECT_EQ(got, frames);
        EXPECT_EQ(read_file(log), lines);
        // Disconnected inside a batch: tracked, not sent.
        ASSERT_TRUE(begin_client_batch());
        send_dolv_message(communication_side::CLIENT, "AS(4)");
        contexte_global::set_disconnected_mode();
        send_dolv_message(communication_side::CLIENT, "AS(5)");
        end_client_batch();
        EXPECT_EQ(drain(editor), frame("AS(4)"));
        EXPECT_EQ(read_file(log), lines + "AS(4)\nAS(5)\n");
        // After the end, a message goes at once.
        send_dolv_message(communication_side::CLIENT, "AS(6)");
        EXPECT_EQ(read_file(log), lines + "AS(4)\nAS(5)\nAS(6)\n");
    });
}

// An editor gone: the end of the batch raises the send's failure once, the
// quiet end only traces it, and the batch is over either way.
TEST_F(InterfaceEnvironnementTransport, ABatchToAGoneEditorFailsAsTheSendWould) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        ::close(editor);
        ASSERT_TRUE(begin_client_batch());
        send_dolv_message(communication_side::CLIENT, "AS(1)");
        EXPECT_THROW(end_client_batch(), zt_error::error);
        end_client_batch();  // over: nothing left to write
        ASSERT_TRUE(begin_client_batch());
        send_dolv_message(communication_side::CLIENT, "AS(2)");
        end_client_batch_quietly();
        EXPECT_TRUE(begin_client_batch());
        end_client_batch_quietly();
    });
}

// A standalone tool sends nothing: each message is printed with its side.
TEST_F(InterfaceEnvironnementTransport, AStandaloneProcessPrintsWhatItWouldSend) {
    IN_CHILD_OK(inst.root(), [&] {
        start("Tool", classe_executable::TOOL, {"-s"}, true);
        os_test_support::capture cap;
        send_dolv_message(communication_side::SERVER, "ET(0)");
        send_dolv_message(communication_side::CLIENT, "TR(1:x)");
        cap.stop();
        EXPECT_EQ(cap.out(), "sending to SERVER\tET(0)\nsending to CLIENT\tTR(1:x)\n");
    });
}

// A tool's result file, read one line per message on the launcher's side:
// a line longer than the buffer comes in pieces, an empty line is an empty
// message, the end of the file is END_ERROR, and lines the tool adds later
// are read after it.
TEST_F(InterfaceEnvironnementTransport, AResultFileIsReadLineByLineAsItGrows) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        const canal_descriptor file = get_registration(comm_behaviour_type::COMM_STD_OUT);
        set_server_input_c(file);
        EXPECT_TRUE(is_server_side_set());
        const std::string path = get_path(file.name);
        const std::string long_line = std::string(350, 'x') + "yz";
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            write_all(fd, "ST(1)\n" + long_line + "\n\n");
            ::close(fd);
        }
        zt_strings::vstring m;
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(zt_strings::view(m), "ST(1)");
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(zt_strings::view(m), std::string(350, 'x'));
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(zt_strings::view(m), "yz");
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(m.length, 0);
        EXPECT_THROW(get_dolv_message(communication_side::SERVER, m, true), predefined::END_ERROR);
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            write_all(fd, "ET(0)\n");
            ::close(fd);
        }
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(zt_strings::view(m), "ET(0)");
        EXPECT_THROW(get_dolv_message(communication_side::SERVER, m, false),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_TRUE(
            contains(trace_of("Tarnhold"),
                     "--> Read non bloquant Pas gere en mode COMM_STD_OUT pour l'instant\n"));
        reset_canal_server_side();
        canal_descriptor c = get_server_input_c();
        release_registration(c);
        EXPECT_FALSE(exists(path));
    });
}

// ---- named pipes between real processes -----------------------------------------------------

// The router (front end) and a session server it starts: the router opens
// the pipe towards the server for writing, then the one back for reading;
// the server, started on the two names, opens its input first.  Whichever
// process comes first, they meet; frames go both ways, and the router's
// both-sides wait takes the server's answer while the editor is idle.
TEST_F(InterfaceEnvironnementTransport, RouterAndSessionServerMeetInEitherOrder) {
    for (const int server_delay_ms : {0, 300}) {
        for (const int router_delay_ms : {0, 300}) {
            if (server_delay_ms != 0 && router_delay_ms != 0) continue;
            IN_CHILD_OK(
                inst.root(),
                [&] {
                    // The server is forked before the router starts, as a fresh
                    // process; it knows the names the router will register.
                    const auto [towards_path, back_path] = first_pipe_names(inst);
                    const pid_t server = start_child(inst.root(), [&] {
                        ASSERT_TRUE(wait_for_path(back_path));
                        ::usleep(static_cast<useconds_t>(server_delay_ms) * 1000);
                        start("Tarnhold", classe_executable::PROCESS_ATELIER,
                              {"-framwrk_on_fifo", "-fifo_in_out", towards_path, back_path,
                               "-end_env_p", "own"});
                        EXPECT_EQ(env_arg_count(), 2);
                        EXPECT_EQ(env_arg_value(1), "own");
                        send_dolv_message(communication_side::CLIENT, "Activated");
                        zt_strings::vstring m;
                        get_dolv_message(communication_side::CLIENT, m, true);
                        send_dolv_message(communication_side::CLIENT,
                                          "RE(" + zt_strings::to_string(m) + ")");
                        get_dolv_message(communication_side::CLIENT, m, true);
                        EXPECT_EQ(zt_strings::view(m),
                                  "IT()");  // a session server gets it as a message
                    });
                    const int editor = front_end_with_editor();
                    canal_descriptor towards, back;
                    get_registration(towards, back, comm_behaviour_type::COMM_NAMMED_PIPE);
                    EXPECT_EQ(get_path(towards.name), towards_path);
                    EXPECT_EQ(get_path(back.name), back_path);
                    ::usleep(static_cast<useconds_t>(router_delay_ms) * 1000);
                    set_server_output_c(towards);
                    set_server_input_c(back);
                    EXPECT_TRUE(is_server_side_set());
                    zt_strings::vstring m;
                    get_dolv_message(communication_side::SERVER, m, true);
                    EXPECT_EQ(zt_strings::view(m), "Activated");
                    send_dolv_message(communication_side::SERVER, "OS(5:alpha)");
                    EXPECT_EQ(get_dolv_message_from_both_side(m), communication_side::SERVER);
                    EXPECT_EQ(zt_strings::view(m), "RE(OS(5:alpha))");
                    send_dolv_message(communication_side::SERVER, "IT()");
                    EXPECT_TRUE(child_succeeded(inst.root(), server));
                    EXPECT_EQ(drain(editor, 50), "");
                })
                << "server delay " << server_delay_ms << ", router delay " << router_delay_ms;
        }
    }
}

// A session and the tool it starts on pipes: the session opens the pipe
// back from the tool for reading before the pipe towards it for writing,
// the tool its output before its input; either may come first.  "IT()"
// interrupts the tool.
TEST_F(InterfaceEnvironnementTransport, SessionAndToolMeetInEitherOrder) {
    give_tool_its_formalism(inst.root());
    for (const int tool_delay_ms : {0, 300}) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        const std::string p = std::to_string(::getpid());
                        const std::string first_path = inst.tmp() + "/tube_comm_in." + p + ".0";
                        const std::string second_path = inst.tmp() + "/tube_comm_out." + p + ".1";
                        const pid_t tool = start_child(inst.root(), [&] {
                            ASSERT_TRUE(wait_for_path(second_path));
                            ::usleep(static_cast<useconds_t>(tool_delay_ms) * 1000);
                            // The first name is the pipe towards the tool.
                            start("Tool", classe_executable::TOOL,
                                  {"-framwrk_on_fifo", "-fifo_in_out", second_path, first_path,
                                   "-end_env_p"});
                            send_dolv_message(communication_side::CLIENT, "ST(1)");
                            zt_strings::vstring m;
                            EXPECT_THROW(get_dolv_message(communication_side::CLIENT, m, true),
                                         INTERRUPTION_FROM_IU);
                            send_dolv_message(communication_side::CLIENT, "ET(0)");
                        });
                        start_session_server();
                        canal_descriptor first,
                            second;  // the session reads the first, writes the second
                        get_registration(first, second, comm_behaviour_type::COMM_NAMMED_PIPE);
                        set_server_input_c(first);
                        set_server_output_c(second);
                        zt_strings::vstring m;
                        get_dolv_message(communication_side::SERVER, m, true);
                        EXPECT_EQ(zt_strings::view(m), "ST(1)");
                        send_dolv_message(communication_side::SERVER, "IT()");
                        get_dolv_message(communication_side::SERVER, m, true);
                        EXPECT_EQ(zt_strings::view(m), "ET(0)");
                        EXPECT_TRUE(child_succeeded(inst.root(), tool));
                        reset_canal_server_side();
                        release_registration(first);
                        release_registration(second);
                    })
            << "tool delay " << tool_delay_ms;
    }
}

// A peer that never opens its end: the open gives up at the bound (here
// shortened) with the catastrophe, on the launcher's side and on the
// started program's side.
TEST_F(InterfaceEnvironnementTransport, APeerThatNeverOpensEndsInCatastropheWithinTheBound) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        set_peer_open_bound_ms(300);
        canal_descriptor first, second;
        get_registration(first, second, comm_behaviour_type::COMM_NAMMED_PIPE);
        for (const bool reading : {true, false}) {
            const auto t0 = clock_type::now();
            if (reading)
                EXPECT_THROW(set_server_input_c(first), CATASTROPHE_AVEC_ENVIRONNEMENT);
            else
                EXPECT_THROW(set_server_output_c(second), CATASTROPHE_AVEC_ENVIRONNEMENT);
            const auto took = clock_type::now() - t0;
            EXPECT_GE(took, std::chrono::milliseconds(250));
            EXPECT_LT(took, std::chrono::seconds(5));
        }
        EXPECT_FALSE(is_server_side_set());
        EXPECT_EQ(count_of(trace_of("Tarnhold"), " within 300 ms\n"), 2);
        // The slot is still usable: a peer that does come is met.
        const pid_t peer = start_child(inst.root(), [&] {
            const int fd = ::open(get_path(first.name).c_str(), O_WRONLY);
            EXPECT_GE(fd, 0);
            ::close(fd);
        });
        set_server_input_c(first);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
    });
    // The started program's side: its platform parameters name pipes
    // nobody opens.
    IN_CHILD_OK(inst.root(), [&] {
        ::mkfifo("never_in", 0600);
        ::mkfifo("never_out", 0600);
        set_peer_open_bound_ms(300);
        const auto t0 = clock_type::now();
        EXPECT_THROW(
            start("Tarnhold", classe_executable::PROCESS_ATELIER,
                  {"-framwrk_on_fifo", "-fifo_in_out", "never_in", "never_out", "-end_env_p"}),
            CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_LT(clock_type::now() - t0, std::chrono::seconds(5));
        EXPECT_TRUE(
            contains(trace_of("Tarnhold"),
                     "INIT_ENVIRONNEMENT : bad registration id for input client channel\n"));
    });
}

// A router passes the editor's commands on unchanged, a login among them:
// the pipe layer's traces of the frame read and of the frame written show
// it with its password masked, while the peer gets the text as it was.
TEST_F(InterfaceEnvironnementTransport, APasswordOnAPipeNeverReachesThePipeTraces) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        for (const auto c : {utilitaires_traces::categorie_de_traces::U_INTERFACE_OS,
                             utilitaires_traces::categorie_de_traces::U_INTERFACE_ENVIRONNEMENT})
            utilitaires_traces::enable_trace(c);
        const std::string login = "SC(5:alice,6:secret)";
        canal_descriptor first, second;
        get_registration(first, second, comm_behaviour_type::COMM_NAMMED_PIPE);
        const pid_t peer = start_child(inst.root(), [&] {
            const int out = ::open(get_path(first.name).c_str(), O_WRONLY);
            const int in = ::open(get_path(second.name).c_str(), O_RDONLY);
            write_all(out, frame(login));
            std::string got(frame(login).size(), '\0');
            std::size_t have = 0;
            while (have < got.size()) {
                const ssize_t r = ::read(in, got.data() + have, got.size() - have);
                if (r <= 0) break;
                have += static_cast<std::size_t>(r);
            }
            EXPECT_EQ(got.substr(0, have), frame(login));
            ::close(in);
            ::close(out);
        });
        set_server_input_c(first);
        set_server_output_c(second);
        zt_strings::vstring m;
        get_dolv_message(communication_side::SERVER, m, true);
        EXPECT_EQ(zt_strings::view(m), login);
        send_dolv_message(communication_side::SERVER, m);
        EXPECT_TRUE(child_succeeded(inst.root(), peer));
        const std::string t = trace_of("Tarnhold");
        EXPECT_EQ(count_of(t, "READ_TUBE : on a lu  20 caracteres : \"SC(5:alice,****)\"\n"), 2);
        EXPECT_EQ(count_of(t, "WRITE_TUBE ("), 1);
        EXPECT_TRUE(contains(t, ", SC(5:alice,****))\n"));
        EXPECT_FALSE(contains(t, "secret"));
    });
}

// The both-sides wait serves the editor first and hands its messages to the
// end-of-session check; a server whose writer has gone is reported, not
// polled for ever.
TEST_F(InterfaceEnvironnementTransport, TheBothSidesWaitServesTheEditorFirst) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        utilitaires_orvel_server::set_orvel_proxy_mode(
            utilitaires_orvel_server::proxy_mode::MULTI_SESSION);
        canal_descriptor towards, back;
        get_registration(towards, back, comm_behaviour_type::COMM_NAMMED_PIPE);
        const pid_t server = start_child(inst.root(), [&] {
            const int in = ::open(get_path(towards.name).c_str(), O_RDONLY);
            const int out = ::open(get_path(back.name).c_str(), O_WRONLY);
            const std::string f = frame("FROM_SERVER()");
            EXPECT_EQ(::write(out, f.data(), f.size()), static_cast<ssize_t>(f.size()));
            ::close(out);  // gone as a writer once its frame is sent
            char c;
            EXPECT_EQ(::read(in, &c, 1), 0);  // until the router closes
            ::close(in);
        });
        set_server_output_c(towards);
        set_server_input_c(back);
        // The server's frame is waiting before the editor's comes.
        pollfd from_server{get_canal_low_level_desc(get_server_input_c()), POLLIN, 0};
        ASSERT_EQ(::poll(&from_server, 1, 10000), 1);
        write_all(editor, frame("DT()"));
        zt_strings::vstring m;
        EXPECT_EQ(get_dolv_message_from_both_side(m), communication_side::CLIENT);
        EXPECT_EQ(zt_strings::view(m), "DT()");
        EXPECT_EQ(get_dolv_message_from_both_side(m), communication_side::SERVER);
        EXPECT_EQ(zt_strings::view(m), "FROM_SERVER()");
        write_all(editor, frame("FS(1)"));  // multi-session: only returned
        EXPECT_EQ(get_dolv_message_from_both_side(m), communication_side::CLIENT);
        write_all(editor, frame("FC()"));
        EXPECT_THROW((void)get_dolv_message_from_both_side(m), dolv_parser::ORVEL_END_OF_CONNEXION);
        // The editor idle and the server's writing end closed: the wait
        // says so at once.
        EXPECT_THROW((void)get_dolv_message_from_both_side(m), predefined::END_ERROR);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                             "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : the SERVER side is gone\n"));
        reset_canal_server_side();  // the server sees the end and leaves
        EXPECT_TRUE(child_succeeded(inst.root(), server));
    });
}

// Once started, the process lends the parser (in a folder below) its
// client side for warnings and the path builder for its temporary file.
// With a tool's result file on the server side, the editor is still read
// first: what it sent is returned, its FC() ends the connection; only when
// it gave nothing is the result file, which cannot be waited on, refused.
TEST_F(InterfaceEnvironnementTransport, TheBothSidesWaitReadsTheEditorBesideAResultFile) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        const canal_descriptor file = get_registration(comm_behaviour_type::COMM_STD_OUT);
        set_server_input_c(file);
        zt_strings::vstring m;
        write_all(editor, frame("DT()"));
        EXPECT_EQ(get_dolv_message_from_both_side(m), communication_side::CLIENT);
        EXPECT_EQ(zt_strings::view(m), "DT()");
        write_all(editor, frame("FC()"));
        EXPECT_THROW((void)get_dolv_message_from_both_side(m), dolv_parser::ORVEL_END_OF_CONNEXION);
        EXPECT_THROW((void)get_dolv_message_from_both_side(m), CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"),
                             "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : COMM_STD_OUT not yet implemented\n"));
        reset_canal_server_side();
        canal_descriptor c = file;
        release_registration(c);
    });
}

TEST_F(InterfaceEnvironnementTransport, TheParserSendsThroughTheClientSideOnceStarted) {
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        parser_reports::send_warning("Internal problem");
        EXPECT_EQ(drain(editor), frame(warning("Internal problem")));
        const std::string_view lines[] = {"DB()", "CN(4:node,1)", "FB()"};
        glst_dolv_instructions::dolv_program p = dolv_parser::get_dolv_program(std::span(lines));
        EXPECT_EQ(glst_dolv_instructions::internal_glst_dolv_instruction::taille_liste(p), 3);
        glst_dolv_instructions::destroy_dolv_program(p);
        EXPECT_FALSE(exists(inst.tmp() + "/dolv_tmp_file." + std::to_string(::getpid())));
    });
}

// A model reaches the editor one frame per command, page within page.
TEST_F(InterfaceEnvironnementTransport, AModelGoesToTheEditorPageWithinPage) {
    IN_CHILD_OK(inst.root(), [&] {
        namespace llmm = low_level_model_management;
        namespace dc = dolv_constructor;
        const int editor = front_end_with_editor();
        llmm::model_description m = llmm::create_empty_model(true);
        for (const llmm::dolv_page_id id : {1, 2}) {
            llmm::page_description page = llmm::create_page("", id);
            glst_dolv_instructions::dolv_program p{};
            glst_dolv_instructions::append_instruction(p, dc::make_creer_noeud("place", id));
            if (id == 1)
                glst_dolv_instructions::append_instruction(p, dc::make_creer_boite("sub", 5, 2));
            llmm::put_object_in_page(page, p);
            glst_dolv_instructions::destroy_dolv_program(p);
            llmm::put_page_in_model(m, page, id == 1);
        }
        llmm::send_model_to_orvel(m);
        std::string expected;
        for (const char* command :
             {"DE()", "CN(5:place,1)", "CB(3:sub,5,-2)", "CD(5)", "CN(5:place,2)", "CD(0)", "FE()"})
            expected += frame(command);
        EXPECT_EQ(drain(editor), expected);
        llmm::dispose_model(m);
    });
}

// ---- the editor's end commands ---------------------------------------------------------------

// check_end_session over its table of messages, in the front end (mono and
// multi-session) and in a session server.
TEST_F(InterfaceEnvironnementTransport, EndCommandsOfTheEditor) {
    enum class outcome { normal, end_of_connexion, end_session, catastrophe };
    struct row {
        const char* message;
        outcome mono, multi, server;
    };
    const std::vector<row> rows = {
        {"FC(0)", outcome::end_of_connexion, outcome::end_of_connexion, outcome::end_of_connexion},
        {"FC()", outcome::end_of_connexion, outcome::end_of_connexion, outcome::end_of_connexion},
        {"FC(", outcome::normal, outcome::normal, outcome::normal},
        {"FC", outcome::normal, outcome::normal, outcome::normal},
        {"FS(1)", outcome::end_session, outcome::normal, outcome::normal},
        {"FS(2)", outcome::normal, outcome::normal, outcome::normal},  // not answering
        {"FS(3)", outcome::catastrophe, outcome::catastrophe, outcome::catastrophe},
        {"FS()", outcome::catastrophe, outcome::catastrophe, outcome::catastrophe},
        {"FS(12)", outcome::catastrophe, outcome::catastrophe, outcome::catastrophe},
        {"FS(1", outcome::catastrophe, outcome::catastrophe, outcome::catastrophe},
        {"FS(", outcome::normal, outcome::normal, outcome::normal},
        {"DT()", outcome::normal, outcome::normal, outcome::normal},
    };
    for (int where = 0; where < 3; ++where) {
        IN_CHILD_OK(
            inst.root(),
            [&] {
                if (where == 2) {
                    start_session_server();
                } else {
                    start_front_end();
                    utilitaires_orvel_server::set_orvel_proxy_mode(
                        where == 0 ? utilitaires_orvel_server::proxy_mode::MONO_SESSION
                                   : utilitaires_orvel_server::proxy_mode::MULTI_SESSION);
                }
                const std::string program = where == 2 ? "Tarnhold" : "Orvel_proxy";
                give_session(inst, "S2");
                for (const row& r : rows) {
                    const outcome expected = where == 0 ? r.mono : where == 1 ? r.multi : r.server;
                    const std::string before = trace_of(program);
                    const zt_strings::vstring m = to_vstring(r.message);
                    switch (expected) {
                        case outcome::normal:
                            EXPECT_NO_THROW(check_end_session(m)) << r.message;
                            break;
                        case outcome::end_of_connexion:
                            EXPECT_THROW(check_end_session(m), dolv_parser::ORVEL_END_OF_CONNEXION)
                                << r.message;
                            break;
                        case outcome::end_session:
                            EXPECT_THROW(check_end_session(m), END_SESSION) << r.message;
                            break;
                        case outcome::catastrophe:
                            EXPECT_THROW(check_end_session(m), CATASTROPHE_AVEC_ENVIRONNEMENT)
                                << r.message;
                            EXPECT_EQ(added_since(before, trace_of(program)),
                                      "GET_DOLV_SEQUENCE : Panique, mauvaise valeur pour FS: " +
                                          std::string(r.message) + "\n");
                            break;
                    }
                }
                EXPECT_TRUE(contexte_global::is_session_connected());
                EXPECT_FALSE(exists(session_dir(inst, "S2") + "/ZT_ongoing_session.lock"));
            })
            << "where " << where;
    }
}

// The front end's mode comes through the asker that its library installs
// at start-up: only the front end asks it, on FS(1), and with none
// installed the end command is refused clearly instead of read as either
// mode.
TEST_F(InterfaceEnvironnementTransport, TheFrontEndsModeComesThroughItsInstalledAsker) {
    for (int where = 0; where < 4; ++where) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        if (where == 3) {
                            start_session_server();
                        } else {
                            start_front_end();
                        }
                        give_session(inst, "S2");
                        set_front_end_mode_asker(where == 0   ? +[] { return true; }
                                                 : where == 1 ? +[] { return false; }
                                                              : nullptr);
                        const std::string program = where == 3 ? "Tarnhold" : "Orvel_proxy";
                        const std::string before = trace_of(program);
                        const zt_strings::vstring m = to_vstring("FS(1)");
                        switch (where) {
                            case 0:
                                EXPECT_THROW(check_end_session(m), END_SESSION);
                                break;
                            case 1:
                            case 3:
                                EXPECT_NO_THROW(check_end_session(m));
                                break;
                            default:
                                EXPECT_THROW(check_end_session(m),
                                             FRONT_END_MODE_ASKER_NOT_INSTALLED);
                                EXPECT_EQ(added_since(before, trace_of(program)),
                                          "CHECK_END_SESSION : Panique, no front end mode asker is "
                                          "installed\n");
                        }
                    })
            << "where " << where;
    }
}

// FS(2) while a question is answered: a session server enters the
// disconnected mode, sets the session's lock and writes the session's
// information, sending nothing; the front end first warns the editor and
// closes the connection.  The lock names this process.  A lock left by an
// earlier disconnection whose process lives is only warned about, one
// whose process died is taken back: the information is written all the
// same.
TEST_F(InterfaceEnvironnementTransport, ASoftDisconnectionDuringAnAnswer) {
    enum class left { NONE, LIVING_HOLDER, DEAD_HOLDER };
    for (const left l : {left::NONE, left::LIVING_HOLDER, left::DEAD_HOLDER}) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        start_session_server();
                        const std::string dir = session_made(inst, "S3");
                        const std::string lock = dir + "/ZT_ongoing_session.lock";
                        pid_t holder = -1;
                        if (l == left::LIVING_HOLDER) holder = os_test_support::lock_holder(lock);
                        if (l == left::DEAD_HOLDER) write_file(lock, "");
                        utilitaires_traces::enable_trace(
                            utilitaires_traces::categorie_de_traces::INTERNAL_WARNING);
                        contexte_global::enable_answer_mode("Bounds", "Compute the bounds");
                        check_end_session(to_vstring("FS(2)"));
                        EXPECT_FALSE(contexte_global::is_session_connected());
                        EXPECT_TRUE(exists(lock));
                        EXPECT_EQ(read_file(dir + "/ZT_rsession_information"),
                                  "S3\nBounds\tCompute the bounds\n");
                        EXPECT_EQ(contains(trace_of("Tarnhold"),
                                           "CHECK_END_SESSION : Warning, the disconnected lock "
                                           "is already set\n"),
                                  l == left::LIVING_HOLDER);
                        EXPECT_EQ(contains(trace_of("Tarnhold"), "SET_LOCK : Lock " + lock +
                                                                     " was held by no living process: "
                                                                     "taken back\n"),
                                  l == left::DEAD_HOLDER);
                        if (l != left::LIVING_HOLDER) {
                            EXPECT_EQ(read_file(lock), std::to_string(::getpid()) + "\n");
                        }
                        if (holder > 0) os_test_support::end_process(holder);
                    })
            << "left " << static_cast<int>(l);
    }
    IN_CHILD_OK(inst.root(), [&] {
        const int editor = front_end_with_editor();
        load_catalogue(inst);
        give_session(inst, "S4");
        contexte_global::enable_answer_mode("Bounds", "Q");
        check_end_session(to_vstring("FS(2)"));
        EXPECT_EQ(drain(editor),
                  frame(warning("Session poursuivie sans vous")) + std::string(4, '\0'));
        EXPECT_FALSE(contexte_global::is_session_connected());
        send_dolv_message(communication_side::CLIENT, "AS(9)");
        EXPECT_EQ(drain(editor, 50), "");
        EXPECT_EQ(read_file(session_dir(inst, "S4") + "/ZT_rsession_information"),
                  "S4\nBounds\tQ\n");
    });
}

// FS(2) during an answer whose information cannot be written (something
// that is not a file at its name, as a full disk refuses it): the answer
// goes on without the editor keeping nothing, no lock left behind that
// would give every later opening the waiting menu with empty names, and
// nothing more tracked.
TEST_F(InterfaceEnvironnementTransport, ASoftDisconnectionWhoseInformationCannotBeWrittenLeavesNoLock) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        const std::string dir = session_made(inst, "S6");
        ASSERT_EQ(::mkdir((dir + "/ZT_rsession_information").c_str(), 0700), 0);
        contexte_global::enable_answer_mode("Bounds", "Compute the bounds");
        contexte_global::enable_track();
        check_end_session(to_vstring("FS(2)"));
        EXPECT_FALSE(contexte_global::is_session_connected());
        EXPECT_FALSE(exists(dir + "/ZT_ongoing_session.lock"));
        EXPECT_FALSE(contexte_global::is_track_enabled());
        EXPECT_TRUE(contexte_global::is_other_answer_pending());
        EXPECT_TRUE(contains(trace_of("Tarnhold"),
                             "CHECK_END_SESSION : the information of the disconnected answer cannot be "
                             "written in " + dir + "/ZT_rsession_information: nothing of this answer is "
                             "kept for the next connection\n"))
            << trace_of("Tarnhold");
    });
}

// Whether this process may take a mount namespace of its own and mount a
// tmpfs in it (as root on most machines; not in every container): why not
// when it cannot.
std::string no_mount_here() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        char dir[] = "/tmp/zt_mount_probe_XXXXXX";
        const bool made = ::mkdtemp(dir) != nullptr;
        const bool ok = made && ::unshare(CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        ::mount("zt_probe", dir, "tmpfs", 0, "size=64k") == 0;
        if (ok) (void)::umount2(dir, MNT_DETACH);
        if (made) ::rmdir(dir);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "no tmpfs can be mounted in a mount namespace of this process's own";
    return {};
}

// In this process's own mount namespace, a tmpfs with those options on the
// directory.
bool mounted_on(const std::string& dir, const std::string& options) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("zt_test", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// FS(2) during an answer whose disconnected lock cannot be taken here, each
// as a machine finds it: a process out of descriptors (while the lock and
// the stored messages are a living answer's), a session's directory out of
// inodes (a tmpfs with none left) and a directory that is gone (a deleted
// one still at the name, through a bind mount).  The answer goes on
// without its editor keeping nothing, what failed is traced, and nothing
// this process does not hold is removed.
TEST_F(InterfaceEnvironnementTransport, ADisconnectedLockThatCannotBeTakenRemovesNothing) {
    enum class fault { NO_DESCRIPTOR, NO_INODE, DIRECTORY_GONE };
    struct a_case {
        fault f;
        const char* said;  // the failure and the system's words in the trace
    };
    const a_case cases[] = {
        {fault::NO_DESCRIPTOR, nullptr},  // no trace can be written either
        {fault::NO_INODE, "USE_ERROR, No space left on device"},
        {fault::DIRECTORY_GONE, "NAME_ERROR, No such file or directory"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime checks a call through a descriptor of its own
    // (none is left here) and reports the faults staged in a mount
    // namespace as its own failures: the cases say nothing there.
    GTEST_SKIP() << "the sanitizers' runtime cannot run where these faults are staged";
#endif
    const std::string why_not = no_mount_here();
    for (const a_case& c : cases) {
        if (c.f != fault::NO_DESCRIPTOR && !why_not.empty()) {
            std::printf("skipped case %d: %s\n", static_cast<int>(c.f), why_not.c_str());
            continue;
        }
        IN_CHILD_OK(inst.root(),
                    [&] {
                        start_session_server();
                        const std::string dir = session_made(inst, "S7");
                        const std::string lock = dir + "/ZT_ongoing_session.lock";
                        const std::string messages = dir + "/ZT_rsession_messages";
                        const std::string stored = "DR()\nRQ(6:Bounds,5:First,1)\n";
                        pid_t holder = -1;
                        if (c.f == fault::NO_DESCRIPTOR) {
                            // Another answer's lock and messages.
                            holder = os_test_support::lock_holder(lock);
                            ASSERT_GT(holder, 0);
                            write_file(messages, stored);
                        } else if (c.f == fault::NO_INODE) {
                            ASSERT_TRUE(mounted_on(dir, "size=1m,nr_inodes=4,mode=0700"));
                            write_file(messages, stored);
                            for (int i = 0; i < 8; ++i) write_file(dir + "/filler." + std::to_string(i), "");
                        } else {
                            const std::string gone = dir + ".gone";
                            ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
                            ASSERT_TRUE(::unshare(CLONE_NEWNS) == 0 &&
                                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                        ::mount(gone.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0);
                            ASSERT_EQ(::rmdir(gone.c_str()), 0);
                        }
                        contexte_global::enable_answer_mode("Bounds", "Compute the bounds");
                        contexte_global::enable_track();
                        rlimit before{};
                        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
                        if (c.f == fault::NO_DESCRIPTOR) {
                            // Every descriptor below the limit taken.
                            const int lowest = ::dup(0);
                            ASSERT_GE(lowest, 0);
                            ::close(lowest);
                            rlimit none = before;
                            none.rlim_cur = static_cast<rlim_t>(lowest);
                            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
                        }
                        check_end_session(to_vstring("FS(2)"));
                        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
                        EXPECT_FALSE(contexte_global::is_session_connected());
                        EXPECT_FALSE(contexte_global::is_track_enabled());
                        EXPECT_TRUE(contexte_global::is_other_answer_pending());
                        EXPECT_FALSE(exists(dir + "/ZT_rsession_information"));
                        if (c.f != fault::DIRECTORY_GONE) {
                            EXPECT_EQ(read_file(messages), stored);
                        }
                        EXPECT_EQ(exists(lock), c.f == fault::NO_DESCRIPTOR);
                        const std::string traces = trace_of("Tarnhold");
                        EXPECT_FALSE(contains(traces, "has no lock")) << traces;
                        if (c.said != nullptr) {
                            EXPECT_TRUE(contains(traces, "CHECK_END_SESSION : the lock of the disconnected answer " +
                                                             lock + " cannot be taken (" + c.said +
                                                             "): nothing of this answer is kept for the next "
                                                             "connection\n"))
                                << traces;
                        }
                        if (holder > 0) os_test_support::end_process(holder);
                    })
            << "case " << static_cast<int>(c.f);
    }
}

// FS(2) during an answer given while another answer's results wait: the
// disconnected mode and, from the front end, the warning and the end of
// the connection, but neither the lock nor the information is touched,
// set or not, there or not.
TEST_F(InterfaceEnvironnementTransport, ASoftDisconnectionWhileAnotherAnswerWaitsStoresNothing) {
    for (const bool front_end : {false, true}) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        int editor = -1;
                        if (front_end) {
                            editor = front_end_with_editor();
                            load_catalogue(inst);
                        } else {
                            start_session_server();
                        }
                        const std::string dir = session_made(inst, "S5");
                        // Running (front end) or ended (session server).
                        const pid_t holder =
                            front_end ? os_test_support::lock_holder(dir + "/ZT_ongoing_session.lock") : -1;
                        write_file(dir + "/ZT_rsession_information", "S5\nBounds\tFirst\n");
                        contexte_global::set_other_answer_pending(true);
                        contexte_global::enable_answer_mode("Administration", "Second");
                        check_end_session(to_vstring("FS(2)"));
                        EXPECT_FALSE(contexte_global::is_session_connected());
                        EXPECT_EQ(exists(dir + "/ZT_ongoing_session.lock"), front_end);
                        EXPECT_EQ(read_file(dir + "/ZT_rsession_information"), "S5\nBounds\tFirst\n");
                        if (front_end) {
                            EXPECT_EQ(drain(editor),
                                      frame(warning("Session poursuivie sans vous")) + std::string(4, '\0'));
                        }
                        if (holder > 0) os_test_support::end_process(holder);
                    })
            << "front end " << front_end;
    }
}

// A session server whose router lets its pipes go (as the router does once
// it has passed the editor's FS on) finds the message it sends refused.
// During an answer it reads what the router left: the FS(2) there, or
// nothing (the router gone), is the soft disconnection, the message kept
// with the stored ones; FC() there ends the connection.  Outside an
// answer the refusal passes on.
TEST_F(InterfaceEnvironnementTransport, ARouterGoneDuringAnAnswer) {
    enum class outcome { SOFT, END_OF_CONNECTION, REFUSED };
    struct a_case {
        const char* left_by_router;
        bool answering;
        outcome expected;
    };
    const a_case cases[] = {
        {"FS(2)", true, outcome::SOFT},
        {"", true, outcome::SOFT},
        {"FC()", true, outcome::END_OF_CONNECTION},
        {"FS(2)", false, outcome::REFUSED},
    };
    int n = 0;
    for (const a_case& k : cases) {
        // A session of its own for each case.
        const std::string name = "G" + std::to_string(n++);
        IN_CHILD_OK(
            inst.root(),
            [&] {
                const auto [towards_path, back_path] = first_pipe_names(inst);
                const std::string gone = inst.tmp() + "/router_gone." + std::to_string(::getpid());
                const pid_t server = start_child(inst.root(), [&] {
                    ASSERT_TRUE(wait_for_path(back_path));
                    start("Tarnhold", classe_executable::PROCESS_ATELIER,
                          {"-framwrk_on_fifo", "-fifo_in_out", towards_path, back_path, "-end_env_p"});
                    give_session(inst, name);
                    send_dolv_message(communication_side::CLIENT, "Activated");
                    if (k.answering) {
                        contexte_global::enable_answer_mode("Bounds", "Q");
                        contexte_global::enable_track();
                    }
                    ASSERT_TRUE(wait_for_path(gone));
                    outcome got = outcome::SOFT;
                    try {
                        send_dolv_message(communication_side::CLIENT, "RT(1:x)");
                    } catch (const dolv_parser::ORVEL_END_OF_CONNEXION&) {
                        got = outcome::END_OF_CONNECTION;
                    } catch (const interface_os::PANIQUE_OS&) {
                        got = outcome::REFUSED;
                    }
                    EXPECT_EQ(got, k.expected);
                    const std::string dir = session_dir(inst, name);
                    EXPECT_EQ(contexte_global::is_session_connected(), k.expected != outcome::SOFT);
                    EXPECT_EQ(exists(dir + "/ZT_ongoing_session.lock"), k.expected == outcome::SOFT);
                    if (k.expected == outcome::SOFT) {
                        EXPECT_EQ(read_file(dir + "/ZT_rsession_information"), name + "\nBounds\tQ\n");
                        EXPECT_EQ(read_file(dir + "/ZT_rsession_messages"), "RT(1:x)\n");
                        // Later messages are kept only.
                        send_dolv_message(communication_side::CLIENT, "FR(1)");
                        EXPECT_EQ(read_file(dir + "/ZT_rsession_messages"), "RT(1:x)\nFR(1)\n");
                    }
                });
                (void)front_end_with_editor();
                canal_descriptor towards, back;
                get_registration(towards, back, comm_behaviour_type::COMM_NAMMED_PIPE);
                set_server_output_c(towards);
                set_server_input_c(back);
                zt_strings::vstring m;
                get_dolv_message(communication_side::SERVER, m, true);
                EXPECT_EQ(zt_strings::view(m), "Activated");
                if (*k.left_by_router != '\0')
                    send_dolv_message(communication_side::SERVER, k.left_by_router);
                reset_canal_server_side();
                release_registration(back);
                release_registration(towards);
                write_file(gone, "");
                EXPECT_TRUE(child_succeeded(inst.root(), server));
            })
            << "left by the router: \"" << k.left_by_router << "\", answering " << k.answering;
    }
}

}  // namespace

}  // namespace interface_environnement_transport_test
