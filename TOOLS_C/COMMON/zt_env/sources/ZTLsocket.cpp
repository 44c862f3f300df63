// TCP sockets.
#include "ZTLsocket.h"

#include <arpa/inet.h>

#include "ZTLprocess.h"
#include "zt_tool_os.hpp"

namespace {

// This host's IPv4 address; false (after the complaint) when its name has
// none.
bool this_host(in_addr* address) {
    // Filled by the host-name lookup, whose result the address lookup then takes as its input. If
    // the first lookup fails the second is skipped, so both failures end in the same complaint and
    // leave no usable address.
    char name[256];
    if (zt_tool_os::host_name(name, sizeof name) != 0 || zt_tool_os::host_address(name, address) != 0) {
        ZTimpression("probleme ds num internet");
        return false;
    }
    return true;
}

// A socket listening on the address and port (network order) with a
// backlog of 1; -1 when it cannot be made, -2 when it cannot be bound or
// set listening.
std::int32_t listening(in_addr address, std::uint16_t port, const char* bind_failure) {
    const int s = zt_tool_os::stream_socket();
    if (s < 0) {
        ZTimpression("creation socket impossible");
        return -1;
    }
    // Binding must come before listening, and a failed bind skips the listen call. Either failure
    // is traced with the caller's bind message and gives -2, so the result does not tell the two
    // apart.
    if (zt_tool_os::bind_address(s, address, port) != 0 || zt_tool_os::listen_socket(s, 1) != 0) {
        ZTimpression(bind_failure);
        // The caller gets only a negative result and could not close the socket itself. The
        // complaint comes first because it reports the system's error number, which closing may
        // change.
        zt_tool_os::close_descriptor(s);
        return -2;
    }
    return s;
}

// Connecting counterpart of listening, with the address and port in network order too. The caller
// supplies the text for a refused connection; here both failures give -1.
std::int32_t connected(in_addr address, std::uint16_t port, const char* connect_failure) {
    const int s = zt_tool_os::stream_socket();
    if (s < 0) {
        ZTimpression("creation socket impossible");
        return -1;
    }
    if (zt_tool_os::connect_address(s, address, port) != 0) {
        ZTimpression(connect_failure);
        zt_tool_os::close_descriptor(s);
        return -1;
    }
    return s;
}

}  // namespace

extern "C" {

std::int32_t ZTaccept(std::int32_t listeningSocket) noexcept {
    const int s = zt_tool_os::accept_connection(listeningSocket);
    if (s < 0) ZTimpression("accept impossible");
    return s;
}

std::int32_t ZTinitConnexionService(const char* host, const char* serviceName) noexcept {
    std::uint16_t port = 0;
    if (serviceName == nullptr || zt_tool_os::service_port(serviceName, &port) != 0) {
        ZTimpression("Service tcp inconnu :getservbyname");
        return -1;
    }
    in_addr address{};
    if (host == nullptr || zt_tool_os::host_address(host, &address) != 0) {
        ZTimpression("probleme ds num internet");
        return -1;
    }
    return connected(address, port, "connexion serveur impossible");
}

std::int32_t ZTcreeServiceMultiple(const char* serviceName) noexcept {
    std::uint16_t port = 0;
    if (serviceName == nullptr || zt_tool_os::service_port(serviceName, &port) != 0) {
        ZTimpression("Service tcp inconnu :getservbyname");
        return -1;
    }
    // The address field is in network order, hence the conversion.
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    return listening(any, port, "bind socket impossible");
}

std::int32_t ZTcreeService(const char* serviceName) noexcept {
    std::uint16_t port = 0;
    if (serviceName == nullptr || zt_tool_os::service_port(serviceName, &port) != 0) {
        ZTimpression("Service tcp inconnu :getservbyname");
        return -1;
    }
    in_addr address{};
    // A failure here gives -1 before any socket exists, while listening may hand back -2, so
    // callers should test for a negative value.
    if (!this_host(&address)) return -1;
    return listening(address, port, "bind socket impossible");
}

std::int32_t ZTinitConnexion(const char* host, std::int32_t port) noexcept {
    in_addr address{};
    if (host == nullptr || zt_tool_os::host_address(host, &address) != 0) {
        ZTimpression("probleme ds num internet");
        return -1;
    }
    // Checked before the cast to 16 bits, which would wrap: 65537 would become port 1.
    if (port < 0 || port > 65535) {
        ZTimpression("connection impossible");
        return -1;
    }
    return connected(address, htons(static_cast<std::uint16_t>(port)), "connection impossible");
}

std::int32_t ZTcreeSocket(std::int32_t* port) noexcept {
    in_addr address{};
    if (!this_host(&address)) return -1;
    // Port 0 lets the system choose, so the number can only be read back once the socket is bound.
    // The -2 of listening becomes -1 here.
    const std::int32_t s = listening(address, 0, "bind du socket impossible");
    if (s < 0) return -1;
    const int chosen = zt_tool_os::local_port(s);
    if (chosen < 0) {
        ZTimpression("probleme ds getsockname");
        zt_tool_os::close_descriptor(s);
        return -1;
    }
    if (port != nullptr) *port = chosen;
    return s;
}

}  // extern "C"
