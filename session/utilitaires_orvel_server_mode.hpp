// The front end's mode, one process-wide value of the front end's unit
// utilitaires_orvel_server: mono-session (the front end runs the editor's
// sessions itself) or multi-session (it routes to one session server per
// session).  UNDEF until the command line has been read; a forked child
// inherits it.
//
// This part of the unit stands on its own; the rest of the unit (handshake,
// router) builds on it.  The environment interface, in a library below,
// asks it whether an editor's abrupt disconnection ends the session, through
// the question that utilitaires_session_manager::install_hooks hands it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_error.hpp"

namespace utilitaires_orvel_server {

// A protocol error in the front end.
ZT_EXCEPTION(UTILITAIRES_ORVEL_SERVER_ERROR,
             "UTILITAIRES_ORVEL_SERVER.UTILITAIRES_ORVEL_SERVER_ERROR");

enum class proxy_mode : std::uint8_t { UNDEF, MONO_SESSION, MULTI_SESSION };

inline constexpr std::array<std::string_view, 3> proxy_mode_images{"UNDEF", "MONO_SESSION",
                                                                   "MULTI_SESSION"};

[[nodiscard]] constexpr std::string_view image(proxy_mode m) noexcept {
    return enum_images::image(proxy_mode_images, m);
}
// Blanks around and letter case ignored; any other text raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline proxy_mode to_proxy_mode(std::string_view text) {
    return enum_images::read<proxy_mode>(proxy_mode_images, text);
}

void set_orvel_proxy_mode(proxy_mode mode) noexcept;
// While UNDEF: "GET_ORVEL_PROXY_MODE : Le mode n'est pas positionne!" under
// INTERNAL_ERROR, then UTILITAIRES_ORVEL_SERVER_ERROR.
[[nodiscard]] proxy_mode get_orvel_proxy_mode();

// Test only: UNDEF again.
void reset_mode_for_tests() noexcept;

}  // namespace utilitaires_orvel_server
