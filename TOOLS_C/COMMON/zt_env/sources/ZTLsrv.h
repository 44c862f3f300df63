/* The open and close steps of the server usages of the channels.  Each
 * returns 0 on success and -1 on failure (the error code and a trace say
 * why).
 *
 * A server provider writes a connection file naming its link: a temporary
 * file of its own (created exclusively, never through a link, mode 0600)
 * renamed onto the path, so a consumer never sees it half written. */
#ifndef ZTL_SRV_H
#define ZTL_SRV_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the first pipe, then the second; writes the connection file
 * (this host's name, the second pipe, the first pipe); opens the first
 * pipe for reading, then the second for writing. */
int32_t OpenFifoConnexionForServerProvider(const char* connexionFile, const char* firstFifo,
                                           const char* secondFifo, int32_t* readDescriptor,
                                           int32_t* writeDescriptor) ZT_NOEXCEPT;
/* Opens the second pipe (out) for writing, then the first (in) for
 * reading: the order of the environment, which opens out for reading
 * before in for writing. */
int32_t OpenFifoConnexionForServerConsumer(const char* inFifo, const char* outFifo,
                                           int32_t* readDescriptor, int32_t* writeDescriptor) ZT_NOEXCEPT;
/* On the first call of the process: a listening socket (kept for the whole
 * process) and the connection file (this host's name, the port); later
 * calls reuse the socket and leave their file alone.  Then accepts one
 * connection. */
int32_t OpenSocketConnexionForServerProvider(const char* connexionFile, int32_t* socketDescriptor) ZT_NOEXCEPT;
/* Connects to this host's name on the port. */
int32_t OpenSocketConnexionForServerConsumer(int32_t port, int32_t* socketDescriptor) ZT_NOEXCEPT;

/* Close the link the framed way on each descriptor (a negative one is
 * skipped); the providers then delete their connection file (the pipes and
 * the listening socket stay).  0. */
int32_t CloseFifoConnexionForServerProvider(const char* connexionFile, int32_t readDescriptor,
                                            int32_t writeDescriptor) ZT_NOEXCEPT;
int32_t CloseFifoConnexionForServerConsumer(int32_t readDescriptor, int32_t writeDescriptor) ZT_NOEXCEPT;
int32_t CloseSocketConnexionForServerProvider(const char* connexionFile, int32_t socketDescriptor) ZT_NOEXCEPT;
int32_t CloseSocketConnexionForServerConsumer(int32_t socketDescriptor) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
