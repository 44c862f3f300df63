// The environment interface: every process's link to its parent and to its
// child.
//
// So far only the kind of a channel is here, which the registries and the
// global context record for the tools and services they describe; the
// channels, the message transport and the process start and end come with
// the rest of the unit.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"

namespace interface_environnement {

// How a channel carries messages.  SOCKET serves only the editor's
// connection; COMM_NAMMED_PIPE and COMM_STD_OUT serve launched programs;
// COMM_NMS is refused wherever it is met.
enum class comm_behaviour_type : std::uint8_t {
    NONE,
    SOCKET,
    COMM_STD_OUT,
    COMM_NAMMED_PIPE,
    COMM_NMS,
};

inline constexpr std::array<std::string_view, 5> comm_behaviour_type_images{
    "NONE", "SOCKET", "COMM_STD_OUT", "COMM_NAMMED_PIPE", "COMM_NMS",
};

// The literal in capitals ("COMM_STD_OUT").
[[nodiscard]] constexpr std::string_view image(comm_behaviour_type c) noexcept {
    return enum_images::image(comm_behaviour_type_images, c);
}

// Reads a literal back: leading and trailing blanks dropped, letter case
// ignored; any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline comm_behaviour_type to_comm_behaviour_type(std::string_view text) {
    return enum_images::read<comm_behaviour_type>(comm_behaviour_type_images, text);
}

}  // namespace interface_environnement
