// The interface of a network message server: a process opens a connection
// under a name, subscribes to kinds of messages, and creates, sends, reads
// and frees messages.
//
// There is no message server in this system: every operation at most writes
// its trace lines under U_COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER and
// answers a fixed value.  Nothing is sent or received, no connection exists,
// and none of the exceptions below is ever raised; they belong to the
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"

namespace communication_with_network_message_server {

ZT_EXCEPTION(LOW_LEVEL_COMMUNICATION_ERROR,
             "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.LOW_LEVEL_COMMUNICATION_ERROR");
ZT_EXCEPTION(RECEPTION_ERROR, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.RECEPTION_ERROR");
ZT_EXCEPTION(NOT_ACTIVATED, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.NOT_ACTIVATED");
ZT_EXCEPTION(BAD_REGISTRATION, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.BAD_REGISTRATION");
ZT_EXCEPTION(NO_MESSAGE, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.NO_MESSAGE");
ZT_EXCEPTION(ACTIVE_REGISTRATION, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.ACTIVE_REGISTRATION");
ZT_EXCEPTION(BAD_MESSAGE_ID, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.BAD_MESSAGE_ID");
ZT_EXCEPTION(UNREAD_MESSAGE, "COMMUNICATION_WITH_NETWORK_MESSAGE_SERVER.UNREAD_MESSAGE");

using desc_message = std::int32_t;
using desc_abonnement = std::int32_t;

// Message kinds.
inline constexpr std::int32_t request = 1;
inline constexpr std::int32_t notification = 2;
inline constexpr std::int32_t error = 3;
inline constexpr std::int32_t data = 4;

// Filter kinds of a subscription.
inline constexpr std::int32_t filtre_integer = -1;
inline constexpr std::int32_t filtre_string = 42;

// Room of the data and context texts of a message.
inline constexpr std::size_t max_message_data = 511;
inline constexpr std::size_t max_message_context = 255;

void init_connexion(std::string_view connection_name);
// False: nobody listens.
[[nodiscard]] bool is_somebody_listening(std::int32_t unused_1, std::int32_t unused_2,
                                         std::string_view name);
void termine_connexion();

// Subscription descriptor 0.
[[nodiscard]] desc_abonnement nouvel_abonnement(std::int32_t kind, std::int32_t filter,
                                                std::string_view text);
void activer_reception_abonnement();
void desactiver_reception_abonnement();
// -1.
[[nodiscard]] desc_abonnement free_registration(desc_abonnement subscription);

// Message descriptor 0.
[[nodiscard]] desc_message new_message(std::int32_t kind, std::int32_t sub_kind,
                                       std::string_view data_text, std::string_view context_text);
void envoi_message(desc_message message);
// 0.
[[nodiscard]] desc_message read_message(desc_message message);
[[nodiscard]] desc_message read_message_bl(desc_message message);
[[nodiscard]] desc_message read_any_message(desc_abonnement subscription, desc_message message);
[[nodiscard]] desc_message read_any_message_bl(desc_abonnement subscription, desc_message message);

// 0, 0, and the empty texts.
[[nodiscard]] std::int32_t get_message_type(desc_message message);
[[nodiscard]] std::int32_t get_sous_type_message(desc_message message);
[[nodiscard]] std::string get_message_data(desc_message message);
[[nodiscard]] std::string get_message_context(desc_message message);
// -1.
[[nodiscard]] desc_message free_message(desc_message message);

[[nodiscard]] std::int32_t desc_abonnement_to_integer(desc_abonnement subscription) noexcept;
[[nodiscard]] desc_abonnement integer_to_desc_abonnement(std::int32_t value) noexcept;

}  // namespace communication_with_network_message_server
