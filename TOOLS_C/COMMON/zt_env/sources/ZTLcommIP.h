/* Messages on a link and the wait for ready links.
 *
 * A message is framed as a 4-byte length, most significant byte first,
 * followed by that many characters, without terminator: the framing of the
 * environment's pipes and sockets.  A length of zero closes the link, and
 * an empty message is never framed.  Partial transfers and interruptions
 * are retried; a link that ends in the middle of a frame is the peer's
 * close.  Once the first byte of a frame has come, the rest must come
 * within the frame time limit, else the link is lost. */
#ifndef ZTL_COMM_IP_H
#define ZTL_COMM_IP_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The buffer of a receive holds kZt_ReceiveCapacity bytes: a message of at
 * most kZt_ReceiveCapacity - 1 characters and the NUL that the receiving
 * commands put behind it.  The length of a longer frame is refused before
 * anything is copied: the frame is read through and dropped (-1, error -1,
 * a trace), so the next read starts on the next frame. */
#define kZt_ReceiveCapacity 1024

/* The frame time limit when none is set, in milliseconds. */
#define kZt_DefaultFrameTimeLimit 60000
/* Sets the frame time limit (at least 1 ms). */
void ZtLSetFrameTimeLimit(int32_t milliseconds) ZT_NOEXCEPT;

/* Writes one frame holding the text; an empty text writes nothing and
 * gives 0.  The count of characters written, or -1 when a write failed. */
int64_t ZT_Write_Sync(int32_t descriptor, const char* text) ZT_NOEXCEPT;
/* Reads one frame into the buffer (kZt_ReceiveCapacity bytes), waiting for
 * it.  The count read; 0 at the peer's close (a zero length, the end of the
 * link, or the end in the middle of a frame); -1 for a frame dropped or a
 * link lost. */
int64_t ZT_Read_Sync(int32_t descriptor, char* buffer) ZT_NOEXCEPT;
/* The same in non-blocking mode: 0 at once when no frame has begun. */
int64_t ZT_Read_Async(int32_t descriptor, char* buffer) ZT_NOEXCEPT;
/* Hooks called before a blocking and a non-blocking transfer: they read the
 * descriptor's flags and change nothing. */
void ZTlectBloq(int32_t descriptor) ZT_NOEXCEPT;
void ZTlectNonBloq(int32_t descriptor) ZT_NOEXCEPT;

/* Writes a zero length, reads (non-blocking) the messages still waiting,
 * then closes the descriptor. */
void ZTcloseLiaison(int32_t descriptor) ZT_NOEXCEPT;
/* Closes the descriptor at once. */
void ZTacceptCloseLiaison(int32_t descriptor) ZT_NOEXCEPT;

/* Waits until a descriptor of the records of pList (a list of the lists
 * library whose elements are ZtChannelIOParam records) is ready: read
 * records (operation 2) on their FIFO read descriptor or socket, write
 * records (operation 3) on their write descriptor or socket; broken
 * records are ignored.  The time-out: seconds not 0, seconds and
 * microseconds; (0, -1), none; (0, n), n microseconds; (0, 0), one look.
 * Answers the number of ready descriptors and sets the status of each
 * watched record to 2 (ready) or 3 (not ready); 0 with error -9 at the
 * time-out; -1 with error -8 (a signal), -2 (memory) or -4 (any other
 * failure), the records unchanged.  Any number of descriptors of any value
 * below the process's limit can be watched. */
int32_t ZtLWaitForChannelMessages(void* pList, int64_t seconds, int64_t microseconds) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
