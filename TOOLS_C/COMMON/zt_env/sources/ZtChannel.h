/* Channels: two-way links between a tool and a peer, either a pair of
 * named pipes or one TCP socket, opened in one of four usages; and the
 * transfer records through which messages are read and written on them.
 *
 * Every failure is reported through the error code (ZtOptions.h) and, when
 * error traces are on, a trace; nothing aborts.  A record that a failed
 * transfer marked broken is ignored by every later read, write and wait
 * (they set kZt_ErrBrokenChannel and do nothing). */
#ifndef ZT_CHANNEL_H
#define ZT_CHANNEL_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A reference field or argument left unset ("-1"). */
#define kZt_Unset ((void*)(intptr_t)-1)
#define kZt_UnsetChannel ((ZtChannel*)(intptr_t)-1)
#define kZt_UnsetBuffer ((char*)(intptr_t)-1)

/* Channel types. */
typedef int32_t ztChannelType;
enum { kZt_ChannelFIFO = 2, kZt_ChannelSocket = 3 };

/* Channel usages: which side creates the link and how the other finds it.
 *   server provider: creates the link and writes a connection file naming
 *                    it, for a client consumer;
 *   server consumer: opens pipes whose names it was given, or connects to a
 *                    port of its own host;
 *   client provider: creates the link and starts the peer program, giving
 *                    it the link on its command line;
 *   client consumer: reads a connection file and opens or connects to the
 *                    link it names. */
typedef int32_t ztChannelUsage;
enum {
    kZt_ServerProvider = 2,
    kZt_ServerConsumer = 3,
    kZt_ClientProvider = 4,
    kZt_ClientConsumer = 5
};

/* Transfer operations, modes and states of a ZtChannelIOParam. */
enum { kZt_OperationNone = 1, kZt_OperationRead = 2, kZt_OperationWrite = 3 };
enum { kZt_ModeUnset = 0, kZt_ModeBlocking = 1, kZt_ModeNonBlocking = 2 };
enum {
    kZt_StatusInitial = 1,
    kZt_StatusReady = 2,
    kZt_StatusNotReady = 3,
    kZt_StatusBroken = 4
};

/* A pair of named pipes: the first and second pipe, the connection file
 * (paths, null until set) and the read and write descriptors (-1 until
 * open). */
typedef struct ZtFifoChannelParam {
    char* pFirstFifo;
    char* pSecondFifo;
    char* pConnexionFile;
    int32_t readDescriptor;
    int32_t writeDescriptor;
} ZtFifoChannelParam;

/* A TCP socket: the connection file (null until set), the port (of the
 * server consumer) and the socket (-1 until open). */
typedef struct ZtSocketChannelParam {
    char* pConnexionFile;
    int32_t port;
    int32_t socketDescriptor;
} ZtSocketChannelParam;

/* The description of one link, tagged by its type.  The record and its
 * paths belong to the caller; opening fills the descriptors, and a server
 * provider's open stores the library's own copy of the connection-file
 * path, which the close (or a failed open) frees. */
typedef struct ZtChannelParam {
    ztChannelType type;
    union {
        ZtFifoChannelParam fifo;
        ZtSocketChannelParam socket;
    } u;
} ZtChannelParam;

/* An open channel: the parameter record it was opened on (not owned) and
 * its usage. */
typedef struct ZtChannel {
    ZtChannelParam* pZtChannelParam;
    ztChannelUsage usage;
} ZtChannel;

/* One transfer on a channel; the defaults are those of
 * ZtSetChannelDefaultIOParams. */
typedef struct ZtChannelIOParam {
    ZtChannel* pZtChannel; /* kZt_UnsetChannel */
    char* pBuffer;         /* kZt_UnsetBuffer: read into or written from */
    int64_t length;        /* -1: bytes to write; after a read, bytes read */
    int32_t operation;     /* kZt_OperationNone */
    int32_t mode;          /* kZt_ModeUnset */
    int64_t limit;         /* -1, reserved */
    int64_t done;          /* 0: bytes transferred by the last operation */
    int32_t status;        /* kZt_StatusInitial */
} ZtChannelIOParam;

/* Bit 1 writes error traces, bit 2 a trace on entry of each operation. */
extern int16_t g_ztChannelTraceLevel;

/* The channel of "-fifo_in_out" and its default input and output records
 * (set at start; they live for the whole run). */
extern ZtChannelParam g_ztChannelParam;
extern ZtChannel* g_ztDefaultChannel;
extern ZtChannelIOParam* g_ztPDefaultInputChannelIOParams;
extern ZtChannelIOParam* g_ztPDefaultOutputChannelIOParams;

/* Trace level 1, and SIGPIPE ignored from here on, so that a write to a
 * link whose reader has gone fails (and marks its record broken) instead of
 * ending the tool.  Programs started by the library get the default action
 * back. */
void ZtChannelInit(void) ZT_NOEXCEPT;
void ZtSetChannelTrace(int16_t level) ZT_NOEXCEPT;
void ZtInitChannelParam(ZtChannelParam* pZtChannelParam, ztChannelType type) ZT_NOEXCEPT;

/* text: the connection-file path for a server provider or a client
 * consumer, the program to start for a client provider, unused for a
 * server consumer.  The channel, or null with the error code set. */
ZtChannel* ZtOpenChannel(ZtChannelParam* pZtChannelParam, ztChannelUsage usage, const char* text) ZT_NOEXCEPT;
void ZtCloseChannel(ZtChannel* pZtChannel) ZT_NOEXCEPT;

/* A new record with the defaults (free it with ZtFree), or null. */
ZtChannelIOParam* ZtNewChannelIOParams(void) ZT_NOEXCEPT;
void ZtSetChannelDefaultIOParams(ZtChannelIOParam* pZtChannelIOParam) ZT_NOEXCEPT;
/* Stores each argument that is not "unset": channel (kZt_UnsetChannel),
 * read buffer, then write buffer (kZt_UnsetBuffer; the record has one
 * buffer), length (-1), operation (1); a non-zero resetMode sets the mode
 * to 0. */
void ZtSetChannelIOParams(ZtChannelIOParam* pZtChannelIOParam, ZtChannel* pZtChannel,
                          int32_t operation, int32_t resetMode, char* pReadBuffer,
                          char* pWriteBuffer, int64_t length) ZT_NOEXCEPT;

/* Writes the record's length characters of its buffer as one message. */
void ZtWriteInChannel(ZtChannelIOParam* pZtChannelIOParam, int32_t mode) ZT_NOEXCEPT;
/* Reads one message into the record's buffer, which holds
 * kZt_ReceiveCapacity bytes (ZTLcommIP.h): blocking in mode 1, returning at
 * once with nothing when no message is waiting in mode 2.  length and done
 * become the count read (0 at the peer's close). */
void ZtReadInChannel(ZtChannelIOParam* pZtChannelIOParam, int32_t mode) ZT_NOEXCEPT;

/* pList: a list of the lists library whose elements are ZtChannelIOParam
 * records; see ZtLWaitForChannelMessages (ZTLcommIP.h). */
int32_t ZtWaitForChannelMessages(void* pList, int64_t seconds, int64_t microseconds) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
