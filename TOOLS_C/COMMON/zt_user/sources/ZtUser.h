/* Answering the user: result messages (texts, warnings and errors, each
 * optionally located on an object of the model or on a part of one of its
 * labels), progress steps shown as status messages, session variables for
 * the menus' preconditions, and the model commands that the session
 * handles itself.  A tool run by hand ("-s") prints its results instead of
 * sending them. */
#ifndef ZT_USER_H
#define ZT_USER_H

#include <stdint.h>

#include "ZtChannel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The levels of a result message. */
#define kZt_ResultText 1
#define kZt_ResultWarning 2
#define kZt_ResultError 3

/* The level of the result message being sent; 0 outside one. */
extern int32_t g_tmpZtResultErrorLevel;

void ZtUserInit(void);
void ZtQuestionsInit(void);
/* Does nothing. */
void ZtSendModel(void);

/* One result set: DE("from <tool name>:", level), the located messages,
 * FE().  The location of a message: the object (0 for none) and
 * optionally a label of it, with start and end both 0 for the whole label,
 * a negative start -n for its line n, otherwise the characters start to
 * end.  A message with a label is sent as RO(object), the message and its
 * location as RT commands and MT(object, label, start, end); without a
 * label as RO(object) and ME(object) around the RT commands when the
 * object is not 0. */
void ZtResultSendBeginMessage(int32_t level);
void ZtResultSendMessage(const char* message, int64_t objectId, const char* label, int16_t start,
                         int16_t end);
void ZtResultSendEndMessage(void);
/* Begin, message and end in one call. */
void ZtResultSendOneMessage(int32_t level, const char* message, int64_t objectId, const char* label,
                            int16_t start, int16_t end);
/* A level-1 result holding the text; a null text is refused (-1). */
void ZtSendTextResponse(const char* text);

/* A progress step, sent as a status message: "<label> <current>/<total>",
 * "<label> <current>" without a total, "+" with neither (standalone: "+"
 * on standard error, no newline).  `reserved` is not used. */
void ZtUserStep(const char* label, void* reserved, int64_t total, int64_t current);

/* SESSION_VAR(name, persistence, value); a persistence of 1 keeps the
 * variable across sessions. */
void ZtUserCreateSessionVariable(const char* name, const char* value, int32_t persistence);
/* SESSION_VAR(name, 0, ""): the variable is removed. */
void ZtUserDeleteSession_Variable(const char* name);
/* CHANGE_MODEL(), on the record or, when null, on the current output. */
void ZtUserChangedModel(ZtChannelIOParam* pZtChannelIOParam);
/* LOCK_MODEL() when the flag's low byte is 1, else UNLOCK_MODEL(). */
void ZtUserLockModel(ZtChannelIOParam* pZtChannelIOParam, int32_t flag);

#ifdef __cplusplus
}
#endif

#endif
