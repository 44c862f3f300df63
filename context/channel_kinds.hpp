// How a channel carries messages: the kind of the environment interface's
// channels (environment/interface_environnement), with which the registries
// also record how a tool, a verifier or a service entry talks.
//
// The kind lives here, below the registries that record it, and the
// interface re-exports it: a unit that only records a kind needs nothing
// else of the interface, and includes nothing of a library above its own.
// COMM_NMS is refused wherever the interface meets it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"

namespace channel_kinds {

enum class comm_behaviour_type : std::uint8_t {
    NONE,
    SOCKET,
    COMM_STD_OUT,
    COMM_NAMMED_PIPE,
    COMM_NMS
};

inline constexpr std::array<std::string_view, 5> comm_behaviour_type_images{
    "NONE", "SOCKET", "COMM_STD_OUT", "COMM_NAMMED_PIPE", "COMM_NMS"};

// The literal in capitals; reading back drops surrounding blanks and ignores
// letter case, any other text raising predefined::CONSTRAINT_ERROR.
[[nodiscard]] constexpr std::string_view image(comm_behaviour_type k) noexcept {
    return enum_images::image(comm_behaviour_type_images, k);
}
[[nodiscard]] inline comm_behaviour_type to_comm_behaviour_type(std::string_view text) {
    return enum_images::read<comm_behaviour_type>(comm_behaviour_type_images, text);
}

}  // namespace channel_kinds
