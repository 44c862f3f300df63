/*
 * Holds the proxy mode in one file-local variable; the setter must run before the getter, which
 * throws rather than return an unset mode.
 */
#include "session/utilitaires_orvel_server_mode.hpp"

#include "system/utilitaires_traces.hpp"

namespace utilitaires_orvel_server {

namespace {
proxy_mode the_mode = proxy_mode::UNDEF;
}  // namespace

void set_orvel_proxy_mode(proxy_mode mode) noexcept {
    // The last call wins; UNDEF is accepted too and makes the getter throw again.
    the_mode = mode;
}

proxy_mode get_orvel_proxy_mode() {
    if (the_mode == proxy_mode::UNDEF) {
        utilitaires_traces::affiche_trace(utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
                                          "GET_ORVEL_PROXY_MODE : Le mode n'est pas positionne!");
        throw UTILITAIRES_ORVEL_SERVER_ERROR();
    }
    return the_mode;
}

void reset_mode_for_tests() noexcept {
    the_mode = proxy_mode::UNDEF;
}

}  // namespace utilitaires_orvel_server
