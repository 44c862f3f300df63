/* Named pipes of the channels. */
#ifndef ZTL_FIFO_H
#define ZTL_FIFO_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a named pipe of mode 0600 exactly, whatever the file-creation
 * mask (the pipes carry a session's commands, no other user may read or
 * inject into them).  0, or a negative result with error -10 (-4 for an unexplained
 * system error) and a trace. */
int32_t ZTcreeFIFO(const char* path) ZT_NOEXCEPT;

/* Opens a named pipe read-only for mode 1, write-only for any other mode,
 * waiting until the other side opens it.  A path that does not name a
 * named pipe is not opened.  The descriptor, or a negative result with
 * error -10 (-4 for an unexplained system error) and a trace. */
int32_t ZTouvrirFIFO(const char* path, int32_t mode) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
