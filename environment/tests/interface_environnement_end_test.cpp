// Process end: the orderly end that tells every session server (the active
// one and the suspended ones) that the connection ends, also when one of
// them is gone; the exec-finished lock of a standard-output tool; the end
// after an error.  Real processes on real pipes and a socketpair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "context/contexte_global.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement_end_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;

std::string frame(const std::string& text) {
    return interface_os::conv_ent_32_ch(static_cast<std::int32_t>(text.size())) + text;
}

// What the peer socket holds until it is closed (bounded).
std::string read_to_end(int fd) {
    std::string out;
    char b[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return out + "<no end>";
        const ssize_t r = ::read(fd, b, sizeof b);
        if (r <= 0) return out;
        out.append(b, static_cast<std::size_t>(r));
    }
}

bool wait_for_path(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (exists(path)) return true;
        ::usleep(5000);
    }
    return false;
}

std::string wire(glst_dolv_instructions::dolv_instruction i) {
    const std::string s = glst_dolv_instructions::dolv_instruction_to_string_str(i);
    glst_dolv_instructions::destroy_dolv_instruction(i);
    return s;
}

class InterfaceEnvironnementEnd : public ::testing::Test {
  protected:
    installation inst;
};

// The router with one active and two suspended session servers, one of
// which is already gone: each is told in turn (the active one first), the
// gone one only adds "Probleme : le serveur n'est pas prevenu" beside the
// pipe layer's own line, every pipe is removed and the editor's socket
// closed, and the end itself succeeds.
TEST_F(InterfaceEnvironnementEnd, TheRouterTellsEveryServerEvenWithOneGone) {
    IN_CHILD_OK(inst.root(), [&] {
        const std::string p = std::to_string(::getpid());
        std::vector<std::string> paths;
        for (int k = 0; k < 6; ++k)
            paths.push_back(inst.tmp() + (k % 2 == 0 ? "/tube_comm_in." : "/tube_comm_out.") + p +
                            "." + std::to_string(k));
        std::vector<pid_t> servers;
        for (int i = 0; i < 3; ++i) {
            const std::string towards = paths[2 * i];
            const std::string back = paths[2 * i + 1];
            const bool gone = i == 1;
            servers.push_back(start_child(inst.root(), [=] {
                ASSERT_TRUE(wait_for_path(back));
                start("Tarnhold", classe_executable::PROCESS_ATELIER,
                      {"-framwrk_on_fifo", "-fifo_in_out", towards, back, "-end_env_p"});
                if (gone) return;  // ends now, its pipe ends closed
                zt_strings::vstring m;
                get_dolv_message(communication_side::CLIENT, m, true);
                EXPECT_EQ(zt_strings::view(m), "FC()");
            }));
        }
        start_front_end();
        const std::array<int, 2> fds = register_editor_socket();
        for (int i = 0; i < 3; ++i) {
            canal_descriptor towards, back;
            get_registration(towards, back, comm_behaviour_type::COMM_NAMMED_PIPE);
            set_server_output_c(towards);
            set_server_input_c(back);
            contexte_global::set_session_name("s" + std::to_string(i + 1));
            if (i < 2) suspend_communication_side(communication_side::SERVER);
        }
        EXPECT_TRUE(child_succeeded(inst.root(), servers[1]));  // s2 is gone
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_INTERFACE_ENVIRONNEMENT);
        term_environnement(true);
        const std::string t = trace_of("Orvel_proxy");
        EXPECT_EQ(count_of(t, "Probleme : le serveur n'est pas prevenu\n"), 1);
        EXPECT_EQ(count_of(t, "Serveur prevenu\n"), 2);
        EXPECT_TRUE(contains(t, "WRITE_TUBE : probleme d'ecriture"));
        EXPECT_LT(t.find("On essaye de prevenir le cote serveur qui est actif"),
                  t.find("On essaye de prevenir le serveur suspendu"));
        EXPECT_FALSE(contains(t, "Probleme : fermeture des socket"));
        for (const std::string& path : paths) EXPECT_FALSE(exists(path)) << path;
        EXPECT_TRUE(child_succeeded(inst.root(), servers[0]));
        EXPECT_TRUE(child_succeeded(inst.root(), servers[2]));
        EXPECT_EQ(read_to_end(fds[1]), "");  // closed, nothing sent to the editor
        EXPECT_FALSE(is_server_side_set());
    });
}

// The router whose active session server has ended the connection ends
// without writing to that server: only the suspended one is told, and the
// pipes of both are removed.
TEST_F(InterfaceEnvironnementEnd, WithoutTheActiveServerOnlyTheSuspendedOnesAreTold) {
    IN_CHILD_OK(inst.root(), [&] {
        const std::string p = std::to_string(::getpid());
        std::vector<std::string> paths;
        for (int k = 0; k < 4; ++k)
            paths.push_back(inst.tmp() + (k % 2 == 0 ? "/tube_comm_in." : "/tube_comm_out.") + p +
                            "." + std::to_string(k));
        std::vector<pid_t> servers;
        for (int i = 0; i < 2; ++i) {
            const std::string towards = paths[2 * i];
            const std::string back = paths[2 * i + 1];
            servers.push_back(start_child(inst.root(), [=] {
                ASSERT_TRUE(wait_for_path(back));
                start("Tarnhold", classe_executable::PROCESS_ATELIER,
                      {"-framwrk_on_fifo", "-fifo_in_out", towards, back, "-end_env_p"});
                zt_strings::vstring m;
                try {
                    get_dolv_message(communication_side::CLIENT, m, true);
                } catch (const predefined::END_ERROR&) {
                    m = zt_strings::to_vstring("<end>");
                }
                EXPECT_EQ(zt_strings::view(m), i == 0 ? "FC()" : "<end>");
            }));
        }
        start_front_end();
        const std::array<int, 2> fds = register_editor_socket();
        for (int i = 0; i < 2; ++i) {
            canal_descriptor towards, back;
            get_registration(towards, back, comm_behaviour_type::COMM_NAMMED_PIPE);
            set_server_output_c(towards);
            set_server_input_c(back);
            contexte_global::set_session_name("s" + std::to_string(i + 1));
            if (i == 0) suspend_communication_side(communication_side::SERVER);
        }
        term_environnement(false);
        for (const std::string& path : paths) EXPECT_FALSE(exists(path)) << path;
        EXPECT_TRUE(child_succeeded(inst.root(), servers[0]));
        EXPECT_TRUE(child_succeeded(inst.root(), servers[1]));
        EXPECT_EQ(read_to_end(fds[1]), "");
        EXPECT_FALSE(is_server_side_set());
    });
}

// A tool on standard output creates its exec-finished lock at its end,
// once; a standalone tool creates none.
TEST_F(InterfaceEnvironnementEnd, AStandardOutputToolSignalsItsEndWithTheLock) {
    give_tool_its_formalism(inst.root());
    const std::string lock = inst.file("ZT_MNGR/ZT_exec_finished.lock");
    IN_CHILD_OK(inst.root(), [&] {
        start("Tool", classe_executable::TOOL, {"-framwrk_on_fifo", "-std_out", "-end_env_p"});
        os_test_support::capture cap;
        send_dolv_message(communication_side::CLIENT, "ET(0)");
        cap.stop();
        EXPECT_EQ(cap.out(), "ET(0)\n");
        EXPECT_FALSE(exists(lock));
        term_environnement(true);
        EXPECT_TRUE(exists(lock));
    });
    ::unlink(lock.c_str());
    IN_CHILD_OK(inst.root(), [&] {
        start("Tool", classe_executable::TOOL, {"-s"}, true);
        term_environnement(true);
        EXPECT_FALSE(exists(lock));
    });
}

// A session server without a client side (started with "-std_out") ends
// normally: the unset client side means no standard-output mode, and the
// pipes it registered are removed.
TEST_F(InterfaceEnvironnementEnd, AnUnsetClientSideDoesNotStopTheEnd) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        canal_descriptor a, b;
        get_registration(a, b, comm_behaviour_type::COMM_NAMMED_PIPE);
        const std::string pa = services_fichiers::get_path(a.name);
        const std::string pb = services_fichiers::get_path(b.name);
        EXPECT_TRUE(is_fifo(pa));
        term_environnement(true);
        EXPECT_FALSE(exists(pa));
        EXPECT_FALSE(exists(pb));
    });
}

// After an error the front end tells the editor first: END_SESSION(0),
// the closing warning and the empty frame, then the orderly end closes the
// socket.
TEST_F(InterfaceEnvironnementEnd, AfterAnErrorTheEditorIsToldFirst) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::string catalogue = inst.file("frmwrk_msg.TEST");
        write_file(catalogue, "57\tFin\n");
        framework_err_msg::internal_msg_erreur::init_gest_message_generique(catalogue);
        const std::array<int, 2> fds = register_editor_socket();
        term_env_on_error(true, false);
        EXPECT_EQ(read_to_end(fds[1]), frame(wire(dolv_constructor::make_end_session(0))) +
                                           frame("MO(2,3:Fin)") + std::string(4, '\0'));
    });
}

// A session server tells its router END_CONNECTION after an error; a
// router already gone is only traced.
TEST_F(InterfaceEnvironnementEnd, AfterAnErrorASessionServerTellsItsRouter) {
    for (const bool router_gone : {false, true}) {
        IN_CHILD_OK(inst.root(),
                    [&] {
                        ::mkfifo("in", 0600);
                        ::mkfifo("out", 0600);
                        const pid_t router = start_child(inst.root(), [&] {
                            const int w = ::open("in", O_WRONLY);
                            const int r = ::open("out", O_RDONLY);
                            if (!router_gone) {
                                char b[8] = {};
                                std::size_t got = 0;
                                while (got < 8) {
                                    const ssize_t k = ::read(r, b + got, 8 - got);
                                    if (k <= 0) break;
                                    got += static_cast<std::size_t>(k);
                                }
                                EXPECT_EQ(std::string(b, got), frame("FC()"));
                            }
                            ::close(w);
                            ::close(r);
                        });
                        start("Tarnhold", classe_executable::PROCESS_ATELIER,
                              {"-framwrk_on_fifo", "-fifo_in_out", "in", "out", "-end_env_p"});
                        if (router_gone) {
                            EXPECT_TRUE(child_succeeded(inst.root(), router));
                        }
                        utilitaires_traces::enable_trace(
                            utilitaires_traces::categorie_de_traces::U_INTERFACE_ENVIRONNEMENT);
                        term_env_on_error(true, false);
                        const std::string t = trace_of("Tarnhold");
                        EXPECT_EQ(contains(t, "Probleme : le client n'est pas prevenu\n"),
                                  router_gone);
                        EXPECT_EQ(contains(t, "Client prevenu\n"), !router_gone);
                        if (!router_gone) {
                            EXPECT_TRUE(child_succeeded(inst.root(), router));
                        }
                    })
            << "router gone " << router_gone;
    }
}

}  // namespace

}  // namespace interface_environnement_end_test
