/* The tool's run options, the library's error code and the abort of a tool.
 *
 * The options are set once at start from the platform options that the
 * environment puts on the command line and live for the whole run; they are
 * all false, null or 0 before.  Most library operations set g_ztErrno to 0
 * when they start and leave one of the negative codes below when they fail;
 * ZtErrno reads it.  No function of the library throws. */
#ifndef ZT_OPTIONS_H
#define ZT_OPTIONS_H

#include <stdint.h>

/* No function of the library lets an exception out: seen from C++ they
 * are noexcept. */
#ifdef __cplusplus
#define ZT_NOEXCEPT noexcept
#else
#define ZT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the error code ---------------------------------------------------- */

/* 0: no error. */
#define kZt_NoError 0
/* A bad argument or use: a null pointer or empty text, an unknown channel
 * type or usage, a missing buffer or length, a command over the length
 * limit, a received frame over the receive capacity, no channel to read
 * from, a command line over the limit of the shell starter. */
#define kZt_ErrBadUse (-1)
/* Memory exhausted. */
#define kZt_ErrMemory (-2)
/* A system error without a code of its own, or a missing path of the basic
 * information. */
#define kZt_ErrSystem (-4)
/* A process could not be forked. */
#define kZt_ErrFork (-6)
/* A program could not be executed. */
#define kZt_ErrExec (-7)
/* The wait on channels was interrupted by a signal. */
#define kZt_ErrWaitInterrupted (-8)
/* The wait on channels timed out. */
#define kZt_ErrWaitTimeout (-9)
/* A named pipe could not be created or opened. */
#define kZt_ErrFifo (-10)
/* A connection file could not be accessed, or is not this user's own. */
#define kZt_ErrConnexionFile (-11)
/* A transfer on a channel failed: the communication is broken. */
#define kZt_ErrBrokenChannel (-12)

/* The library's last error code. */
extern int64_t g_ztErrno;
int64_t ZtErrno(void) ZT_NOEXCEPT;

/* ---- the run options --------------------------------------------------- */

/* Started by the environment ("-framwrk_on_fifo" or "-std_out"). */
extern int32_t g_ztStartedByZentoria;
/* "-framwrk_on_fifo" was given. */
extern int32_t g_ztOnFifo;
/* A command that has no channel goes to the default output stream. */
extern int32_t g_ztStdOut;
/* Run by hand: traces are printed only, results printed instead of sent. */
extern int32_t g_ztStandalone;
/* Status messages may be sent although the environment did not start the
 * tool. */
extern int32_t g_ztSTT_MSG_Allowed;
/* SEND_DOLV_FILE may be sent although the environment did not start the
 * tool. */
extern int32_t g_ztSEND_DOLV_FILE_Allowed;
/* The user name given with "-u_name", or null. */
extern char* g_ztUserName;
/* 0 for ENGLISH, 1 for FRENCH. */
extern int16_t g_ztLanguage;

/* ---- the abort of a tool ---------------------------------------------- */

/* Ends the tool at once: runs the tool's end path (ZTMainEndTool for the
 * result 3: END_TOOL(2) and, in standard-output mode, the exec-finished
 * lock) when the program has one and it is not already running, then
 * aborts the process.  Never returns. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void ZtAbort(void) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
