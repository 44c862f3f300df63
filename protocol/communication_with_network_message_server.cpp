/*
 * Stands in for a message server by writing trace lines and returning constants. An operation that
 * traces builds its entry line with entry and append_image, or uses a literal, passes it to trace,
 * and closes with trace_exit before it returns. No variable outlives a call, so the operations may
 * come in any order and a descriptor carries nothing from one call to the next.
 */
#include "protocol/communication_with_network_message_server.hpp"

#include <charconv>

#include "system/utilitaires_traces.hpp"

namespace communication_with_network_message_server {

namespace {

// Both entry and exit lines pass through here, so the category is chosen in one place.
void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(
        utilitaires_traces::categorie_de_traces::U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER, text,
        true);
}

// Signed decimal image: one blank before a value of 0 or more.
void append_image(std::string& s, std::int32_t n) {
    // Twelve characters are enough for the longest value, -2147483648, which takes eleven;
    // to_chars therefore cannot run out of room and its error code is not read.
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    // The blank takes the place of a minus sign: 5 gives " 5" and -5 gives "-5".
    if (n >= 0) s.push_back(' ');
    s.append(digits, end);
}

// "--> NAME (" followed by the values, then the closing text.
std::string entry(std::string_view name) {
    std::string s = "--> ";
    s.append(name).append(" (");
    return s;
}

void trace_exit(std::string_view name) {
    std::string s = "<-- ";
    s.append(name);
    trace(s);
}

// The entry and exit lines of an operation that shows one descriptor.
void trace_one_descriptor(std::string_view name, std::int32_t descriptor,
                          std::string_view closing) {
    // The closing text differs between callers: descriptor 7 gives "--> READ_MESSAGE ( 7 )" but
    // "--> FREE_MESSAGE ( 7)".
    std::string s = entry(name);
    append_image(s, descriptor);
    s.append(closing);
    trace(s);
    trace_exit(name);
}

}  // namespace

void init_connexion(std::string_view connection_name) {
    std::string s = entry("INIT_CONNEXION");
    s.append(connection_name).append(")");
    trace(s);
    trace_exit("INIT_CONNEXION");
}

bool is_somebody_listening(std::int32_t, std::int32_t, std::string_view) {
    return false;
}

void termine_connexion() {}

desc_abonnement nouvel_abonnement(std::int32_t kind, std::int32_t filter, std::string_view text) {
    // Kind 1, filter -1 and text "x" give "--> NOUVEL_ABONNEMENT ( 1, -1, x)".
    std::string s = entry("NOUVEL_ABONNEMENT");
    append_image(s, kind);
    s.append(", ");
    append_image(s, filter);
    s.append(", ").append(text).append(")");
    trace(s);
    trace_exit("NOUVEL_ABONNEMENT");
    // Two subscriptions get the same descriptor, so it cannot serve as a key.
    return 0;
}

void activer_reception_abonnement() {
    trace("--> ACTIVER_RECEPTION_ABONNEMENT ()");
    trace_exit("ACTIVER_RECEPTION_ABONNEMENT");
}

void desactiver_reception_abonnement() {
    trace("--> DESACTIVER_RECEPTION_ABONNEMENT ()");
    trace_exit("DESACTIVER_RECEPTION_ABONNEMENT");
}

desc_abonnement free_registration(desc_abonnement subscription) {
    trace_one_descriptor("FREE_REGISTRATION", subscription, ")");
    // Differs from the 0 of nouvel_abonnement, so a variable assigned from this result no longer
    // equals a descriptor handed out there.
    return -1;
}

desc_message new_message(std::int32_t kind, std::int32_t sub_kind, std::string_view data_text,
                         std::string_view context_text) {
    std::string s = entry("NEW_MESSAGE");
    append_image(s, kind);
    s.append(", ");
    append_image(s, sub_kind);
    s.append(", ").append(data_text).append(", ").append(context_text).append(")");
    trace(s);
    trace_exit("NEW_MESSAGE");
    return 0;
}

void envoi_message(desc_message) {}

desc_message read_message(desc_message message) {
    trace_one_descriptor("READ_MESSAGE", message, " )");
    return 0;
}

desc_message read_message_bl(desc_message message) {
    trace_one_descriptor("READ_MESSAGE_BL", message, " )");
    return 0;
}

desc_message read_any_message(desc_abonnement, desc_message) {
    // DESC_A and DESC_M are literal words here; the descriptor values are not shown.
    trace("--> READ_ANY_MESSAGE (DESC_A, DESC_M)");
    trace_exit("READ_ANY_MESSAGE");
    return 0;
}

desc_message read_any_message_bl(desc_abonnement, desc_message message) {
    trace("--> READ_ANY_MESSAGE_BL (DESC_A, DESC_M)");
    std::string s = "on a recut : ";
    // Goes through get_message_data, which returns an empty text, so the line ends right after the
    // colon and blank.
    s.append(get_message_data(message));
    trace(s);
    trace_exit("READ_ANY_MESSAGE_BL");
    return 0;
}

std::int32_t get_message_type(desc_message) {
    return 0;
}
std::int32_t get_sous_type_message(desc_message) {
    return 0;
}
std::string get_message_data(desc_message) {
    return {};
}
std::string get_message_context(desc_message) {
    return {};
}

desc_message free_message(desc_message message) {
    trace_one_descriptor("FREE_MESSAGE", message, ")");
    return -1;
}

std::int32_t desc_abonnement_to_integer(desc_abonnement subscription) noexcept {
    // Both types are the same 32-bit integer, so a value survives the round trip unchanged and no
    // range is checked.
    return subscription;
}
desc_abonnement integer_to_desc_abonnement(std::int32_t value) noexcept {
    return value;
}

}  // namespace communication_with_network_message_server
