/* Sending one DOLV command to the environment: on a transfer record of a
 * channel, or, in standard-output mode, as one line on the default output
 * stream. */
#ifndef ZT_CL_SEND_H
#define ZT_CL_SEND_H

#include <stdint.h>

#include "ZtOptions.h"
#include <stdio.h>

#include "ZtChannel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A command holds at most this many characters. */
#define kZt_CommandLimit 255

/* The records used when an operation is given none (null when there is no
 * channel, as in standard-output mode). */
extern ZtChannelIOParam* g_ztCurrentInputChannelIOParams;
extern ZtChannelIOParam* g_ztCurrentOutputChannelIOParams;
/* The output stream of standard-output mode; standard output when null. */
extern FILE* g_defaultOutputStream;

/* Sends the command on the record, or on the current output when the
 * record is null; without either, prints it and a newline on the default
 * output stream in standard-output mode, else complains on standard error.
 * A command over kZt_CommandLimit characters is refused (error -1, a
 * trace), nothing sent. */
void ZtClSendChannelDolv(ZtChannelIOParam* pZtChannelIOParam, const char* command) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
