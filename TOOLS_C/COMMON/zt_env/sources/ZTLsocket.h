/* TCP sockets of the channels: IPv4 stream sockets.  None of these sets
 * the error code; failures are traced through ZTimpression (ZTLprocess.h).
 *
 * Listening sockets are bound to the address of this host's name (every
 * address for ZTcreeServiceMultiple) and accept any peer that connects:
 * the socket usages are meant for hosts on a trusted network. */
#ifndef ZTL_SOCKET_H
#define ZTL_SOCKET_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Accepts one connection: its socket, or -1. */
int32_t ZTaccept(int32_t listeningSocket) ZT_NOEXCEPT;
/* Connects to the port that the services database gives for the name over
 * "tcp" on the host: the socket, or -1. */
int32_t ZTinitConnexionService(const char* host, const char* serviceName) ZT_NOEXCEPT;
/* Listens (backlog 1) on the service's port on every address: the socket,
 * -1, or -2 when it cannot be bound. */
int32_t ZTcreeServiceMultiple(const char* serviceName) ZT_NOEXCEPT;
/* The same on this host's address. */
int32_t ZTcreeService(const char* serviceName) ZT_NOEXCEPT;
/* Connects to host:port: the socket, or -1. */
int32_t ZTinitConnexion(const char* host, int32_t port) ZT_NOEXCEPT;
/* Listens (backlog 1) on this host's address on a port the system chooses,
 * reported in *port (host order): the socket, or -1. */
int32_t ZTcreeSocket(int32_t* port) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
