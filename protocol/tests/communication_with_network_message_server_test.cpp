/*
 * Pins down the fixed answers of the message server calls and the trace lines written around them.
 * The first test calls the functions directly in the test process. The second runs them in a
 * forked child, because the trace goes to standard output and has to be captured to be compared.
 */
#include "protocol/communication_with_network_message_server.hpp"

#include <gtest/gtest.h>

#include "protocol/tests/capture_output.hpp"
#include "system/utilitaires_traces.hpp"

namespace communication_with_network_message_server_test {

namespace {

namespace nms = communication_with_network_message_server;

// No connection, registration or message is set up first, so the arguments are arbitrary numbers.
// The reads answer 0 or an empty text, and both free calls answer -1.
TEST(NetworkMessageServer, FixedAnswers) {
    EXPECT_FALSE(nms::is_somebody_listening(1, 2, "anyone"));
    EXPECT_EQ(nms::nouvel_abonnement(nms::request, nms::filtre_string, "k"), 0);
    EXPECT_EQ(nms::free_registration(7), -1);
    EXPECT_EQ(nms::new_message(nms::data, 1, "d", "c"), 0);
    EXPECT_EQ(nms::read_message(3), 0);
    EXPECT_EQ(nms::read_message_bl(3), 0);
    EXPECT_EQ(nms::read_any_message(1, 2), 0);
    EXPECT_EQ(nms::read_any_message_bl(1, 2), 0);
    EXPECT_EQ(nms::get_message_type(3), 0);
    EXPECT_EQ(nms::get_sous_type_message(3), 0);
    EXPECT_EQ(nms::get_message_data(3), "");
    EXPECT_EQ(nms::get_message_context(3), "");
    EXPECT_EQ(nms::free_message(3), -1);
    // A negative value must survive the trip through the descriptor type and back unchanged.
    EXPECT_EQ(nms::desc_abonnement_to_integer(nms::integer_to_desc_abonnement(-9)), -9);
    EXPECT_EQ(nms::filtre_integer, -1);
    EXPECT_EQ(nms::notification + nms::error, 5);
}

TEST(NetworkMessageServer, TraceLines) {
    const auto r = capture_output::run_in_child([] {
        nms::init_connexion("quiet");  // not traced while the category is off
        // Enabled inside the child only, so the setting ends with it and the other tests of this
        // process are not affected.
        utilitaires_traces::enable_trace(
            utilitaires_traces::categorie_de_traces::U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER);
        nms::init_connexion("zentoria");
        (void)nms::nouvel_abonnement(1, -1, "txt");
        nms::activer_reception_abonnement();
        nms::desactiver_reception_abonnement();
        (void)nms::free_registration(0);
        (void)nms::new_message(4, -2, "data", "ctx");
        (void)nms::read_message(5);
        (void)nms::read_message_bl(-5);
        (void)nms::read_any_message(0, 0);
        (void)nms::read_any_message_bl(0, 0);
        (void)nms::free_message(6);
        // This call and the two after it add nothing to the expected output, even with the
        // category on.
        nms::termine_connexion();
        nms::envoi_message(1);
        (void)nms::is_somebody_listening(0, 0, "x");
    });
    EXPECT_EQ(r.exception, "");
    // Compared as a whole, so order and blanks count. An integer that is not negative has a blank
    // where the sign would be: 1 and -1 give "( 1, -1, txt)".
    EXPECT_EQ(r.output,
              "--> INIT_CONNEXION (zentoria)\n"
              "<-- INIT_CONNEXION\n"
              "--> NOUVEL_ABONNEMENT ( 1, -1, txt)\n"
              "<-- NOUVEL_ABONNEMENT\n"
              "--> ACTIVER_RECEPTION_ABONNEMENT ()\n"
              "<-- ACTIVER_RECEPTION_ABONNEMENT\n"
              "--> DESACTIVER_RECEPTION_ABONNEMENT ()\n"
              "<-- DESACTIVER_RECEPTION_ABONNEMENT\n"
              "--> FREE_REGISTRATION ( 0)\n"
              "<-- FREE_REGISTRATION\n"
              "--> NEW_MESSAGE ( 4, -2, data, ctx)\n"
              "<-- NEW_MESSAGE\n"
              "--> READ_MESSAGE ( 5 )\n"
              "<-- READ_MESSAGE\n"
              "--> READ_MESSAGE_BL (-5 )\n"
              "<-- READ_MESSAGE_BL\n"
              "--> READ_ANY_MESSAGE (DESC_A, DESC_M)\n"
              "<-- READ_ANY_MESSAGE\n"
              "--> READ_ANY_MESSAGE_BL (DESC_A, DESC_M)\n"
              "  on a recut : \n"
              "<-- READ_ANY_MESSAGE_BL\n"
              "--> FREE_MESSAGE ( 6)\n"
              "<-- FREE_MESSAGE\n");
}

}  // namespace

}  // namespace communication_with_network_message_server_test
