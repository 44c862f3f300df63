/* The open and close steps of the client usages of the channels.  Each
 * returns 0 on success and -1 on failure (the error code and a trace say
 * why).
 *
 * A consumer reads a connection file only when it is a regular file of
 * this user's own that neither group nor others may write; otherwise it
 * fails with error -11 and a trace. */
#ifndef ZTL_CLT_H
#define ZTL_CLT_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the first pipe, then the second; starts, through the shell, the
 * program with "-s", the second pipe and the first pipe; opens the first
 * pipe for reading, then the second for writing. */
int32_t OpenFifoConnexionForClientProvider(const char* program, const char* firstFifo,
                                           const char* secondFifo, int32_t* readDescriptor,
                                           int32_t* writeDescriptor) ZT_NOEXCEPT;
/* Reads the connection file (host, the pipe to read, the pipe to write);
 * opens the pipe to write first, then the pipe to read. */
int32_t OpenFifoConnexionForClientConsumer(const char* connexionFile, int32_t* readDescriptor,
                                           int32_t* writeDescriptor) ZT_NOEXCEPT;
/* A listening socket; starts the program by fork and exec with "-s" and the
 * port; accepts one connection. */
int32_t OpenSocketConnexionForClientProvider(const char* program, int32_t* socketDescriptor) ZT_NOEXCEPT;
/* Reads the connection file (host, port) and connects there. */
int32_t OpenSocketConnexionForClientConsumer(const char* connexionFile, int32_t* socketDescriptor) ZT_NOEXCEPT;

/* Close the link the framed way on each descriptor (a negative one is
 * skipped); the FIFO client provider then deletes both pipes.  0. */
int32_t CloseFifoConnexionForClientProvider(const char* firstFifo, const char* secondFifo,
                                            int32_t readDescriptor, int32_t writeDescriptor) ZT_NOEXCEPT;
int32_t CloseFifoConnexionForClientConsumer(int32_t readDescriptor, int32_t writeDescriptor) ZT_NOEXCEPT;
int32_t CloseSocketConnexionForClientProvider(int32_t socketDescriptor) ZT_NOEXCEPT;
int32_t CloseSocketConnexionForClientConsumer(int32_t socketDescriptor) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
