// Channels, the slot pool, registration, reset and release; suspended
// sides; the legality of a channel for each side and direction.  Every
// case runs in a forked child started as an environment process in a
// private installation.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "containers/glst_chaine_variables.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "environment/interface_environnement.hpp"
#include "environment/tests/environment_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace interface_environnement_channels_test {

namespace {

using namespace interface_environnement;
using namespace environment_test_support;
using services_fichiers::get_path;

std::string pid_text() {
    return std::to_string(::getpid());
}

canal_descriptor socket_channel(int fd) {
    return canal_descriptor{fd, comm_behaviour_type::SOCKET, services_fichiers::empty_file_link};
}

class InterfaceEnvironnementChannels : public ::testing::Test {
  protected:
    installation inst;
};

// Names carry the process id and one growing key: a pair takes two
// consecutive keys, a single channel one, and a key is never used again,
// also after a release.  Pipes are made (not opened), result files made
// empty; the release removes them and frees the slot, which the next
// registration takes again.
TEST_F(InterfaceEnvironnementChannels, RegisteredNamesNeverRepeatInAProcess) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::string p = pid_text();
        canal_descriptor in, out;
        get_registration(in, out, comm_behaviour_type::COMM_NAMMED_PIPE);
        EXPECT_EQ(get_path(in.name), inst.tmp() + "/tube_comm_in." + p + ".0");
        EXPECT_EQ(get_path(out.name), inst.tmp() + "/tube_comm_out." + p + ".1");
        EXPECT_EQ(in.low_level_desc, 1);
        EXPECT_EQ(out.low_level_desc, 2);
        EXPECT_TRUE(is_fifo(get_path(in.name)));
        EXPECT_TRUE(is_fifo(get_path(out.name)));
        write_file(inst.tmp() + "/file_comm." + p + ".2", "left over\n");
        canal_descriptor file = get_registration(comm_behaviour_type::COMM_STD_OUT);
        EXPECT_EQ(get_path(file.name), inst.tmp() + "/file_comm." + p + ".2");
        EXPECT_EQ(file.canal_type, comm_behaviour_type::COMM_STD_OUT);
        EXPECT_TRUE(is_regular(get_path(file.name)));
        EXPECT_EQ(read_file(get_path(file.name)), "");  // an older file of that name is emptied
        const std::string in_path = get_path(in.name);
        release_registration(in);
        EXPECT_EQ(in, no_connexion);
        EXPECT_FALSE(exists(in_path));
        const canal_descriptor again = get_registration(comm_behaviour_type::COMM_NAMMED_PIPE);
        EXPECT_EQ(get_path(again.name), inst.tmp() + "/tube_comm." + p + ".3");
        EXPECT_EQ(again.low_level_desc, 1);  // the freed slot, the lowest
        const std::string file_path = get_path(file.name);
        release_registration(file);
        EXPECT_FALSE(exists(file_path));
        EXPECT_EQ(registration_key_for_tests(), 4);
    });
}

// What ended processes left in the temporary-data directory under the
// names a process makes there with its id and a key (its channels, the
// launch's script and launch data) goes; a living process's (this one's)
// and names of other forms stay.
TEST_F(InterfaceEnvironnementChannels, WhatEndedProcessesLeftIsRemoved) {
    const std::string dead = std::to_string(os_test_support::ended_process());
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const std::string me = pid_text();
        const struct {
            std::string name;
            bool removed;
        } cases[] = {
            {"tube_comm_in." + dead + ".0", true}, {"file_comm." + dead + ".4", true},
            {"invoke." + dead + ".0", true},       {"data_invoke." + dead + ".7", true},
            {"invoke." + me + ".0", false},        {"data_invoke." + me + ".1", false},
            {"invoke." + dead, false},             {"mail_content." + dead, false},
        };
        for (const auto& c : cases) write_file(inst.tmp() + "/" + c.name, "");
        remove_ended_processes_files();
        for (const auto& c : cases) EXPECT_EQ(!exists(inst.tmp() + "/" + c.name), c.removed) << c.name;
    });
}

// A session registers the channels of a run at every question and
// releases them at its end: the names let go are no longer kept for the
// end of the process, so that what the process holds of them stays the
// same however many runs it makes (the bounded-string lists' cells come
// back); a name still registered is kept and its file deleted at the end.
TEST_F(InterfaceEnvironnementChannels, ReleasedNamesAreNotKeptForTheEnd) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        using chv = glst_chaine_variables::internal_glst_chv;
        const auto one_run = [] {
            canal_descriptor in, out;
            get_registration(in, out, comm_behaviour_type::COMM_NAMMED_PIPE);
            canal_descriptor file = get_registration(comm_behaviour_type::COMM_STD_OUT);
            release_registration(file);
            release_registration(out);
            release_registration(in);
        };
        one_run();
        const std::int32_t kept = services_fichiers::remembered_tub_comms();
        const std::int64_t cells = chv::cellules_vivantes();
        for (int i = 0; i < 1000; ++i) one_run();
        EXPECT_EQ(services_fichiers::remembered_tub_comms(), kept);
        EXPECT_EQ(chv::cellules_vivantes(), cells);
        const canal_descriptor left = get_registration(comm_behaviour_type::COMM_STD_OUT);
        EXPECT_EQ(services_fichiers::remembered_tub_comms(), kept + 1);
        const std::string left_path = get_path(left.name);
        ASSERT_TRUE(exists(left_path));
        services_fichiers::term_services_fichiers();
        EXPECT_FALSE(exists(left_path));
    });
}

// Sixty slots serve pipes and result files together; the 61st refusal says
// so, and one release makes room for exactly one more, in the freed slot.
TEST_F(InterfaceEnvironnementChannels, SixtySlotsAreSharedByPipesAndResultFiles) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        std::vector<canal_descriptor> taken;
        for (int i = 0; i < nb_max_tubes; ++i)
            taken.push_back(get_registration(i % 2 == 0 ? comm_behaviour_type::COMM_NAMMED_PIPE
                                                        : comm_behaviour_type::COMM_STD_OUT));
        EXPECT_THROW((void)get_registration(comm_behaviour_type::COMM_NAMMED_PIPE),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_TRUE(contains(trace_of("Orvel_proxy"), "GET_ONE_TUBE : No more file descriptor\n"));
        release_registration(taken[16]);
        const canal_descriptor c = get_registration(comm_behaviour_type::COMM_STD_OUT);
        EXPECT_EQ(c.low_level_desc, 17);
        EXPECT_THROW((void)get_one_tube(), CATASTROPHE_AVEC_ENVIRONNEMENT);
        free_one_tube(60);
        EXPECT_EQ(get_one_tube(), 60);
    });
}

// When the second channel of a pair cannot be had, the first is released
// too: no slot, no file and no name is left behind by a failed pair.
TEST_F(InterfaceEnvironnementChannels, AFailedPairLeavesNothingRegistered) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        for (int i = 0; i < nb_max_tubes - 1; ++i) (void)get_one_tube();
        for (const comm_behaviour_type kind :
             {comm_behaviour_type::COMM_NAMMED_PIPE, comm_behaviour_type::COMM_STD_OUT}) {
            canal_descriptor in, out;
            const std::int32_t key = registration_key_for_tests();
            EXPECT_THROW(get_registration(in, out, kind), CATASTROPHE_AVEC_ENVIRONNEMENT);
            EXPECT_EQ(in, no_connexion);
            EXPECT_EQ(out, no_connexion);
            const std::string first =
                inst.tmp() +
                (kind == comm_behaviour_type::COMM_STD_OUT ? "/file_comm_in." : "/tube_comm_in.") +
                pid_text() + "." + std::to_string(key);
            EXPECT_FALSE(exists(first)) << first;
            EXPECT_EQ(get_one_tube(), 60);  // the first channel's slot is free again
            free_one_tube(60);
        }
    });
}

// The refusals of the registration, reset and release operations and of the
// channel accessors: one INTERNAL_ERROR line each, then the catastrophe.
TEST_F(InterfaceEnvironnementChannels, RefusedKindsAndSidesAreTracedAndRefused) {
    IN_CHILD_OK(inst.root(), [&] {
        start_session_server();
        canal_descriptor a, b;
        canal_descriptor none{3, comm_behaviour_type::NONE, {}};
        canal_descriptor sock = socket_channel(4);
        canal_descriptor nms{2, comm_behaviour_type::COMM_NMS, {}};
        struct row {
            std::function<void()> call;
            const char* line;
        };
        const std::vector<row> rows = {
            {[] { (void)get_registration(comm_behaviour_type::SOCKET); },
             "GET_REGISTRATION : Sockets are not yet supported by this mechanism while they are "
             "not a standard "
             "communication scheme"},
            {[] { (void)get_registration(comm_behaviour_type::COMM_NMS); },
             "GET_REGISTRATION : NMS not any more suported"},
            {[] { (void)get_registration(comm_behaviour_type::NONE); },
             "GET_REGISTRATION : this type of registration is not legal (9)"},
            {[&] { get_registration(a, b, comm_behaviour_type::COMM_NMS); },
             "GET_REGISTRATION : NMS not implemented"},
            {[&] { get_registration(a, b, comm_behaviour_type::NONE); },
             "GET_REGISTRATION : this type of registration is not legal (10)"},
            {[&] { get_registration(a, b, comm_behaviour_type::SOCKET); },
             "GET_REGISTRATION : Sockets are not yet supported by this mechanism while they are "
             "not a standard "
             "communication scheme"},
            {[&] { (void)get_canal_name(sock); },
             "GET_CANAL_NAME : not available for chanel having the type SOCKET"},
            {[] { (void)get_canal_low_level_desc(no_connexion); },
             "GET_CANAL_LOW_LEVEL_DESC : not available for chanel having the type NONE"},
            {[] { (void)get_client_input_c(); }, "GET_CLIENT_INPUT_C : Side not set"},
            {[] { (void)get_client_output_c(); }, "GET_CLIENT_OUTPUT_C : Side not set"},
            {[] { (void)get_server_input_c(); }, "GET_SERVER_INPUT_C : Chanel_descriptor empty"},
            {[] { (void)get_server_output_c(); }, "GET_SERVER_OUTPUT_C : Chanel_descriptor empty"},
            {[] { reset_canal_client_side(); }, "RESET_CANAL_CLIENT_SIDE : side is not set!!!"},
            {[] { reset_canal_server_side(); }, "RESET_CANAL_SERVER_SIDE : side is not set!!!"},
            {[&] { release_registration(none); },
             "RELEASE_REGISTRATION : this type of registration is not legal (11)"},
            {[&] { release_registration(sock); },
             "RELEASE_REGISTRATION : Sockets are not yet supported by this mechanism while they "
             "are not a standard "
             "communication scheme"},
            {[&] { release_registration(nms); },
             "RELEASE_REGISTRATION : You cannot use the NMS while it is not initialised"},
        };
        for (const row& r : rows) {
            const std::string before = trace_of("Tarnhold");
            EXPECT_THROW(r.call(), CATASTROPHE_AVEC_ENVIRONNEMENT) << r.line;
            const std::string added = added_since(before, trace_of("Tarnhold"));
            EXPECT_EQ(added, std::string(r.line) + "\n");
        }
        EXPECT_EQ(registration_key_for_tests(), 0);  // a refused kind changes nothing
        EXPECT_EQ(get_canal_low_level_desc(sock), 4);
        EXPECT_EQ(get_canal_type(nms), comm_behaviour_type::COMM_NMS);
    });
}

// Before init_environnement every operation but the process-kind tests and
// the slot operations is refused, without a trace line.
TEST_F(InterfaceEnvironnementChannels, BeforeInitialisationTheUnitRefusesWithoutATrace) {
    IN_CHILD_OK(inst.root(), [&] {
        os_test_support::capture cap;
        canal_descriptor c = no_connexion;
        EXPECT_THROW((void)create_canal_descriptor(1, comm_behaviour_type::SOCKET, {}),
                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(destroy_canal_descriptor(c), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW((void)get_registration(comm_behaviour_type::COMM_NAMMED_PIPE),
                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW((void)is_client_side_set(), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW((void)get_server_input_c(), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(reset_canal_server_side(), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(release_registration(c), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(set_client_output_c(socket_channel(1)),
                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(send_dolv_message(communication_side::CLIENT, "FC()"),
                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(resume_communication_side(communication_side::SERVER, "s"),
                     INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW((void)env_arg_count(), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_THROW(term_environnement(true), INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
        EXPECT_TRUE(is_crt_exec_orvel_proxy());
        EXPECT_FALSE(is_crt_exec_tarnhold());
        EXPECT_EQ(get_one_tube(), 1);
        free_one_tube(1);
        cap.stop();
        EXPECT_EQ(cap.out(), "");
    });
}

// ---- suspended sides ----------------------------------------------------------------

// Five sides can be suspended, the sixth is refused and changes nothing;
// resuming by name gives the entry back, and a new suspension takes the
// lowest free entry.  Unknown names and the wrong side are refused.
TEST_F(InterfaceEnvironnementChannels, FiveSidesAreSuspendedAndResumedByName) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const auto set_editor = [&](int fd) {
            set_client_input_c(socket_channel(fd));
            set_client_output_c(socket_channel(fd));
        };
        for (int i = 1; i <= 5; ++i) {
            set_editor(100 + i);
            contexte_global::set_session_name("s" + std::to_string(i));
            suspend_communication_side(communication_side::CLIENT);
            EXPECT_FALSE(is_client_side_set());
        }
        set_editor(fds[0]);
        contexte_global::set_session_name("s6");
        EXPECT_THROW(suspend_communication_side(communication_side::CLIENT),
                     TOO_MANY_SUSPENDED_COMMUNICATIONS);
        EXPECT_TRUE(
            contains(trace_of("Orvel_proxy"), "GET_ONE_DESC_SUSP_CNX : No more descriptor\n"));
        EXPECT_TRUE(is_client_side_set());
        EXPECT_EQ(get_client_input_c().low_level_desc, fds[0]);
        // Resuming while the side is set, an unknown name, the wrong side.
        EXPECT_THROW(resume_communication_side(communication_side::CLIENT, "s3"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        reset_canal_client_side();
        EXPECT_THROW(resume_communication_side(communication_side::CLIENT, "s9"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_THROW(resume_communication_side(communication_side::SERVER, "s3"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        const std::string t = trace_of("Orvel_proxy");
        EXPECT_TRUE(contains(t,
                             "RESUME_COMMUNICATION_SIDE : You cannot resume the client side while "
                             "it is already set\n"));
        EXPECT_TRUE(contains(t, "RESUME_COMMUNICATION_SIDE : communication s9 not found\n"));
        EXPECT_TRUE(contains(
            t,
            "RESUME_COMMUNICATION_SIDE : The communication you restore was set on CLIENT and you "
            "resume it for SERVER\n"));
        resume_communication_side(communication_side::CLIENT, "s3");
        EXPECT_EQ(get_client_input_c().low_level_desc, 103);
        EXPECT_EQ(get_client_output_c().low_level_desc, 103);
        set_editor(fds[1]);
        contexte_global::set_session_name("s7");
        suspend_communication_side(communication_side::CLIENT);  // takes entry 3 again
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_INTERFACE_ENVIRONNEMENT);
        const std::string before = trace_of("Orvel_proxy");
        trace_suspended_communication_desc();
        const std::string table = trace_of("Orvel_proxy").substr(before.size());
        std::string expected = "Liste des descripteurs de communication:\n";
        for (int i = 1; i <= 5; ++i) {
            const int fd = i == 3 ? fds[1] : 100 + i;
            const std::string image = "( " + std::to_string(fd) + "-SOCKET-)";
            expected += " " + std::to_string(i) + "\t-> FREE       => FALSE\n";
            expected += "\t   ID         => s" + std::to_string(i == 3 ? 7 : i) + "\n";
            expected += "\t   CHANEL_IN  => " + image + "\n\t   CHANEL_OUT => " + image + "\n";
        }
        EXPECT_EQ(table, expected);
    });
}

// With all five entries in use, the active side is exchanged with a
// suspended one in place and back: the entry keeps the former side under
// the current session name.  A side that is not set, an unknown name and
// the wrong side are refused and change nothing.
TEST_F(InterfaceEnvironnementChannels, TheActiveSideIsExchangedWithASuspendedOne) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        const auto set_editor = [&](int fd) {
            set_client_input_c(socket_channel(fd));
            set_client_output_c(socket_channel(fd));
        };
        EXPECT_THROW(exchange_with_suspended(communication_side::CLIENT, "s1"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        for (int i = 1; i <= 5; ++i) {
            set_editor(100 + i);
            contexte_global::set_session_name("s" + std::to_string(i));
            suspend_communication_side(communication_side::CLIENT);
        }
        set_editor(106);
        contexte_global::set_session_name("s6");
        exchange_with_suspended(communication_side::CLIENT, "s2");
        EXPECT_EQ(get_client_input_c().low_level_desc, 102);
        EXPECT_EQ(get_client_output_c().low_level_desc, 102);
        contexte_global::set_session_name("s2");
        exchange_with_suspended(communication_side::CLIENT, "s6");
        EXPECT_EQ(get_client_input_c().low_level_desc, 106);
        contexte_global::set_session_name("s6");
        EXPECT_THROW(exchange_with_suspended(communication_side::CLIENT, "s9"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_THROW(exchange_with_suspended(communication_side::SERVER, "s2"),
                     CATASTROPHE_AVEC_ENVIRONNEMENT);
        EXPECT_EQ(get_client_input_c().low_level_desc, 106);
        const std::string t = trace_of("Orvel_proxy");
        EXPECT_TRUE(contains(
            t, "EXCHANGE_WITH_SUSPENDED : You cannot exchange a side that is not set\n"));
        EXPECT_TRUE(contains(t, "EXCHANGE_WITH_SUSPENDED : communication s9 not found\n"));
        // Every entry is where it was, under its own name.
        reset_canal_client_side();
        for (int i = 1; i <= 5; ++i) {
            resume_communication_side(communication_side::CLIENT, "s" + std::to_string(i));
            EXPECT_EQ(get_client_input_c().low_level_desc, 100 + i);
            reset_canal_client_side();
        }
    });
}

// A refused suspension (the side is not set) gives its entry back: five
// refusals in a row still leave room for five suspensions.  Of two entries
// of the same name, the one with the highest index is resumed.
TEST_F(InterfaceEnvironnementChannels, ARefusedSuspensionKeepsNoEntry) {
    IN_CHILD_OK(inst.root(), [&] {
        start_front_end();
        for (int i = 0; i < 6; ++i) {
            EXPECT_THROW(suspend_communication_side(communication_side::SERVER),
                         CATASTROPHE_AVEC_ENVIRONNEMENT);
            EXPECT_THROW(suspend_communication_side(communication_side::CLIENT),
                         CATASTROPHE_AVEC_ENVIRONNEMENT);
        }
        const std::string t = trace_of("Orvel_proxy");
        EXPECT_EQ(count_of(t,
                           "SUSPEND_COMMUNICATION_SIDE : You cannot suspend the server side while "
                           "it is not set\n"),
                  6);
        EXPECT_EQ(count_of(t,
                           "SUSPEND_COMMUNICATION_SIDE : You cannot suspend the client side while "
                           "it is not set\n"),
                  6);
        contexte_global::set_session_name("twice");
        for (const int fd : {41, 42}) {
            set_client_input_c(socket_channel(fd));
            set_client_output_c(socket_channel(fd));
            suspend_communication_side(communication_side::CLIENT);
        }
        resume_communication_side(communication_side::CLIENT, "twice");
        EXPECT_EQ(get_client_input_c().low_level_desc, 42);
        reset_canal_client_side();
        resume_communication_side(communication_side::CLIENT, "twice");
        EXPECT_EQ(get_client_input_c().low_level_desc, 41);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(get_one_desc_susp_cnx(), i + 1);
    });
}

TEST(InterfaceEnvironnementImages, AChannelsTraceImageShowsDescriptorKindAndName) {
    EXPECT_EQ(canal_descriptor_to_string(no_connexion), "(-1-NONE-)");
    EXPECT_EQ(canal_descriptor_to_string(
                  canal_descriptor{7, comm_behaviour_type::COMM_NAMMED_PIPE,
                                   services_fichiers::create_file_link("/t/tube_comm_in.9.0")}),
              "( 7-COMM_NAMMED_PIPE-/t/tube_comm_in.9.0)");
    EXPECT_EQ(
        canal_descriptor_to_string(canal_descriptor{0, comm_behaviour_type::COMM_STD_OUT, {}}),
        "( 0-COMM_STD_OUT-)");
}

// ---- legality of a channel by side and direction ---------------------------------------

// The matrix of the four set operations by channel kind, in each process
// kind.  A refusal writes its line and changes nothing; an accepted socket
// or standard-output channel opens nothing; a standard-output channel sets
// its side at once.
TEST_F(InterfaceEnvironnementChannels, EachSetOperationAcceptsOnlyItsKinds) {
    struct row {
        int op;  // 0 client input, 1 client output, 2 server input, 3 server output
        comm_behaviour_type kind;
        const char* refusal;  // nullptr: accepted in every process kind
        const char* refusal_outside_front_end;
    };
    const std::vector<row> rows = {
        {0, comm_behaviour_type::NONE,
         "SET_CLIENT_INPUT_C : this type of registration is not legal (3)", nullptr},
        {0, comm_behaviour_type::SOCKET, nullptr,
         "SET_CLIENT_INPUT_C : Socket is only available for executable having type UI_PROXY"},
        {0, comm_behaviour_type::COMM_STD_OUT,
         "SET_CLIENT_INPUT_C : COMM_STD_OUT means output only for client side", nullptr},
        {0, comm_behaviour_type::COMM_NMS, "--> SET_CLIENT_INPUT_C: COMM_NMS n'est plus supporte",
         nullptr},
        {1, comm_behaviour_type::NONE,
         "SET_CLIENT_OUTPUT_C : this type of registration is not legal (4)", nullptr},
        {1, comm_behaviour_type::SOCKET, nullptr, nullptr},
        {1, comm_behaviour_type::COMM_STD_OUT, nullptr, nullptr},
        {1, comm_behaviour_type::COMM_NMS, "--> SET_CLIENT_OUTPUT_C: COMM_NMS n'est plus supporte",
         nullptr},
        {2, comm_behaviour_type::NONE,
         "SET_SERVER_INPUT_C : this type of registration is not legal (5)", nullptr},
        {2, comm_behaviour_type::SOCKET,
         "SET_SERVER_INPUT_C : Socket mode not available in that specific case", nullptr},
        {2, comm_behaviour_type::COMM_STD_OUT, nullptr, nullptr},
        {2, comm_behaviour_type::COMM_NMS, "--> SET_SERVER_INPUT_C: COMM_NMS n'est plus supporte",
         nullptr},
        {3, comm_behaviour_type::NONE,
         "SET_SERVER_OUTPUT_C : this type of registration is not legal (6)", nullptr},
        {3, comm_behaviour_type::SOCKET,
         "SET_SERVER_OUTPUT_C : Socket mode not available in that specific case", nullptr},
        {3, comm_behaviour_type::COMM_STD_OUT,
         "SET_SERVER_OUTPUT_C : COMM_STD_OUT means input only on server side", nullptr},
        {3, comm_behaviour_type::COMM_NMS, "--> SET_SERVER_OUTPUT_C: COMM_NMS n'est plus supporte",
         nullptr},
    };
    const char* const names[] = {"SET_CLIENT_INPUT_C", "SET_CLIENT_OUTPUT_C", "SET_SERVER_INPUT_C",
                                 "SET_SERVER_OUTPUT_C"};
    give_tool_its_formalism(inst.root());
    for (const classe_executable kind :
         {classe_executable::UI_PROXY, classe_executable::PROCESS_ATELIER,
          classe_executable::TOOL}) {
        for (const row& r : rows) {
            IN_CHILD_OK(
                inst.root(),
                [&] {
                    const std::string program =
                        kind == classe_executable::UI_PROXY ? "Orvel_proxy" : "Prog";
                    if (kind == classe_executable::UI_PROXY)
                        start_front_end();
                    else
                        start(program, kind, {"-framwrk_on_fifo", "-std_out", "-end_env_p"});
                    const auto call = [&](const canal_descriptor& c) {
                        switch (r.op) {
                            case 0:
                                set_client_input_c(c);
                                break;
                            case 1:
                                set_client_output_c(c);
                                break;
                            case 2:
                                set_server_input_c(c);
                                break;
                            default:
                                set_server_output_c(c);
                                break;
                        }
                    };
                    canal_descriptor c{9, r.kind, {}};
                    if (r.kind == comm_behaviour_type::COMM_STD_OUT && r.op == 2)
                        c = get_registration(comm_behaviour_type::COMM_STD_OUT);
                    const char* refusal = r.refusal != nullptr ? r.refusal
                                          : kind != classe_executable::UI_PROXY
                                              ? r.refusal_outside_front_end
                                              : nullptr;
                    // The client side of a tool on standard output is set at start.
                    const bool client_was_set = is_client_side_set();
                    const std::string before = trace_of(program);
                    if (refusal != nullptr) {
                        EXPECT_THROW(call(c), CATASTROPHE_AVEC_ENVIRONNEMENT) << refusal;
                        EXPECT_EQ(added_since(before, trace_of(program)),
                                  std::string(refusal) + "\n");
                        EXPECT_EQ(is_client_side_set(), client_was_set);
                        EXPECT_FALSE(is_server_side_set());
                    } else {
                        call(c);
                        if (r.op == 1 && r.kind == comm_behaviour_type::COMM_STD_OUT) {
                            EXPECT_TRUE(is_client_side_set());
                        }
                        if (r.op == 2) {
                            EXPECT_TRUE(is_server_side_set());
                            EXPECT_EQ(get_server_input_c(), c);
                        }
                    }
                    // The empty channel is a bad channel id for every operation.
                    const std::string before_bad = trace_of(program);
                    EXPECT_THROW(call(no_connexion), CATASTROPHE_AVEC_ENVIRONNEMENT);
                    EXPECT_EQ(added_since(before_bad, trace_of(program)),
                              std::string(names[r.op]) + " : Bad chanel id\n");
                })
                << names[r.op] << " " << image(r.kind) << " in " << image(kind);
        }
    }
}

}  // namespace

}  // namespace interface_environnement_channels_test
