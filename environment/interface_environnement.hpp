// The link of every environment process to its two peers: the CLIENT side,
// towards the editor or the process that started it, and the SERVER side,
// towards the session server or tool that it started.
//
// A side is a pair of channels, one read (input) and one written (output).
// A channel is a value (canal_descriptor): the editor's socket, a named pipe
// carrying frames (a 4-byte big-endian length, then the text), or, for a
// tool that answers on its standard output, that output on the tool's side
// and the result file the launch appends it to on the launcher's side.
//
// So far: the unit's exceptions, the kinds, sides and process kinds with
// their images, and the channel value.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/services_fichiers.hpp"

namespace interface_environnement {

// In the order they are registered.
ZT_EXCEPTION(BAD_MULTIPLE_SESSIONS, "INTERFACE_ENVIRONNEMENT.BAD_MULTIPLE_SESSIONS");
ZT_EXCEPTION(CATASTROPHE_AVEC_ENVIRONNEMENT, "INTERFACE_ENVIRONNEMENT.CATASTROPHE_AVEC_ENVIRONNEMENT");
ZT_EXCEPTION(TOO_MANY_SUSPENDED_COMMUNICATIONS,
             "INTERFACE_ENVIRONNEMENT.TOO_MANY_SUSPENDED_COMMUNICATIONS");
ZT_EXCEPTION(INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED,
             "INTERFACE_ENVIRONNEMENT.INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED");
// Declared with the others; nothing raises it.
ZT_EXCEPTION(NOT_THE_RIGHT_SIDE, "INTERFACE_ENVIRONNEMENT.NOT_THE_RIGHT_SIDE");
ZT_EXCEPTION(MODEL_CHANGE, "INTERFACE_ENVIRONNEMENT.MODEL_CHANGE");
ZT_EXCEPTION(END_SESSION, "INTERFACE_ENVIRONNEMENT.END_SESSION");
ZT_EXCEPTION(PROVIDE_KIT_NAME, "INTERFACE_ENVIRONNEMENT.PROVIDE_KIT_NAME");
ZT_EXCEPTION(INTERRUPTION_FROM_IU, "INTERFACE_ENVIRONNEMENT.INTERRUPTION_FROM_IU");

// ---- kinds, sides, process kinds ----------------------------------------------

// How a channel carries messages.  Other units also record with it how a
// tool, a verifier or a service entry talks.  COMM_NMS is refused wherever
// this unit meets it.
enum class comm_behaviour_type : std::uint8_t { NONE, SOCKET, COMM_STD_OUT, COMM_NAMMED_PIPE, COMM_NMS };
// CLIENT: towards the editor or the parent; SERVER: towards the child.
enum class communication_side : std::uint8_t { CLIENT, SERVER };
// The running process: front end, session server, tool.
enum class classe_executable : std::uint8_t { UI_PROXY, PROCESS_ATELIER, TOOL };

inline constexpr std::array<std::string_view, 5> comm_behaviour_type_images{
    "NONE", "SOCKET", "COMM_STD_OUT", "COMM_NAMMED_PIPE", "COMM_NMS"};
inline constexpr std::array<std::string_view, 2> communication_side_images{"CLIENT", "SERVER"};
inline constexpr std::array<std::string_view, 3> classe_executable_images{"UI_PROXY", "PROCESS_ATELIER",
                                                                          "TOOL"};

// The literal in capitals; reading back drops surrounding blanks and ignores
// letter case, any other text raising predefined::CONSTRAINT_ERROR.  Kept in
// the header: the units that only record a kind (the context, the formalism
// registry) need nothing else of this one.
[[nodiscard]] constexpr std::string_view image(comm_behaviour_type k) noexcept {
    return enum_images::image(comm_behaviour_type_images, k);
}
[[nodiscard]] constexpr std::string_view image(communication_side s) noexcept {
    return enum_images::image(communication_side_images, s);
}
[[nodiscard]] constexpr std::string_view image(classe_executable c) noexcept {
    return enum_images::image(classe_executable_images, c);
}
[[nodiscard]] inline comm_behaviour_type to_comm_behaviour_type(std::string_view text) {
    return enum_images::read<comm_behaviour_type>(comm_behaviour_type_images, text);
}
[[nodiscard]] inline communication_side to_communication_side(std::string_view text) {
    return enum_images::read<communication_side>(communication_side_images, text);
}
[[nodiscard]] inline classe_executable to_classe_executable(std::string_view text) {
    return enum_images::read<classe_executable>(classe_executable_images, text);
}

// ---- channels ---------------------------------------------------------------------

// One end of a channel.  SOCKET: the socket's descriptor; COMM_NAMMED_PIPE
// and COMM_STD_OUT: the number (1..60) of the slot that backs it.  The name
// is the pipe's or the result file's path, empty for a socket.
struct canal_descriptor {
    std::int32_t low_level_desc = -1;
    comm_behaviour_type canal_type = comm_behaviour_type::NONE;
    services_fichiers::file_link name{};

    friend bool operator==(const canal_descriptor&, const canal_descriptor&) = default;
};

// No channel.
inline constexpr canal_descriptor no_connexion{};

// The slot pool.
inline constexpr std::int32_t nb_max_tubes = 60;
// The table of suspended sides.
inline constexpr std::int32_t nb_max_suspended = 5;

}  // namespace interface_environnement
