/* Commands to and from the environment beyond the sending of one command
 * (ZtClSend.h): the current transfer records, the default output stream,
 * the receiving of one command, texts split into pieces that fit the
 * command limit, and files of commands. */
#ifndef ZT_CL_COMMANDS_H
#define ZT_CL_COMMANDS_H

#include <stdint.h>
#include <stdio.h>

#include "ZTLcommIP.h"
#include "ZtChannel.h"
#include "ZtClSend.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A piece of a split text holds at most kZt_TextPieceLimit characters
 * minus the length of its prefix. */
#define kZt_TextPieceLimit 235
/* A piece sent by ZtClSendOneText holds at most kZt_OneTextLimit
 * characters minus the length of its prefix. */
#define kZt_OneTextLimit 1021

/* Each non-null record becomes the current input / output. */
void ZtClSetCurrentChannelIO(ZtChannelIOParam* pInput, ZtChannelIOParam* pOutput);
/* The stream that standard-output mode writes commands on (standard output
 * until set). */
void ZtEnvSetDefaultOutputStream(FILE* stream);

/* ---- receiving --------------------------------------------------------- */

/* The buffers of the receives hold kZt_ReceiveCapacity bytes (ZTLcommIP.h):
 * a command of at most kZt_ReceiveCapacity - 1 characters and, for the
 * first two, the NUL put behind it.  All read in blocking mode on the
 * current input unless another record is given, and fail with error -1
 * (and a trace) when there is no record to read from. */
void ZtClReceiveChannelDolv(char* buffer, ZtChannelIOParam* pZtChannelIOParam);
void ZtClRecoitDOLV(char* buffer);
/* The number of characters read (no NUL put behind them), or -1 without a
 * record to read from. */
int64_t ZtOldRecoitDOLV(char* buffer);
/* Non-blocking: the number of characters read, 0 when no command was
 * waiting, -2 when the read failed, -1 without a record to read from. */
int64_t ZTOldRecoitDOLVNonBl(char* buffer);

/* ---- texts ------------------------------------------------------------ */

/* Sends prefix, head, the first `length` characters of the text and ")",
 * the head being "<length>:" when total is 0, else "<number>,-<total>,
 * <length>:" for the first piece, "<number>,3,<length>:" for the last and
 * "<number>,2,<length>:" for the others (first wins over last).  A length
 * over kZt_OneTextLimit minus the prefix's length is refused (-1). */
void ZtClSendOneText(const char* dolvPrefix, const char* text, int64_t length, int64_t number,
                     int32_t first, int32_t last, int64_t total);
/* Splits the text into pieces and sends each with ZtClSendOneText: line by
 * line (a newline ends a piece and is not sent), each line cut into
 * pieces of fewer than kZt_TextPieceLimit - strlen(prefix) characters,
 * after the last blank of the window, else after its last '-', '+', ',',
 * '.', ';' or ':' in that order, else at the window's end.  A prefix of
 * kZt_TextPieceLimit characters or more leaves no room for a piece and is
 * refused (-1, nothing sent).  The first failure of a piece's send is left
 * in the error code. */
void ZtClSendText(const char* dolvPrefix, const char* textBuffer, int64_t total);
/* The text as RT commands: ZtClSendText("RT(", text, 0). */
void ZtClSendTextResponse(const char* textBuffer);
/* The text as numbered pieces after the prefix:
 * ZtClSendText(prefix, text, strlen(text)). */
void ZtClSendMultipleText(const char* dolvPrefix, const char* textBuffer);
/* The pieces that ZtClSendText(prefix, text, total) sends, written one per
 * line on the stream instead (for a tool that writes its commands into a
 * result file of its own).  0, or -1 when the arguments are refused as
 * ZtClSendText refuses them or a write failed. */
int32_t ZtClWriteText(FILE* stream, const char* dolvPrefix, const char* textBuffer, int64_t total);

/* ---- files of commands ------------------------------------------------ */

/* Sends a file of commands: in standard-output mode each of its lines as
 * one command (empty lines skipped; the file is never deleted here), else
 * SEND_DOLV_FILE(<path>, <delete flag>) for the environment to send it,
 * which needs the environment to have started the tool or
 * "-send_dolv_file_allowed".  A relative path is taken from the model
 * workspace, where the tool was started, since the environment opens it
 * from another directory.  A file that cannot be read is refused (-1). */
void ZtClSendFile(const char* filePath, int32_t deleteFlag);
/* The file of that name in the kit's main workspace, never deleted. */
void ZtClSendMainWorkSpaceFile(const char* shortFileName);
/* The file of that name in the model workspace. */
void ZtClSendModelWorkSpaceFile(const char* shortFileName, int32_t deleteFlag);

#ifdef __cplusplus
}
#endif

#endif
