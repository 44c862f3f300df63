/* The tool's bearings: its identity, the model workspace it runs in, the
 * installation's directories read from the basic-info file, the formalism
 * of the model, the diagnostic channel (ZtTrace), status messages,
 * warnings, the message texts of the kit's main workspace and a few small
 * utilities. */
#ifndef ZT_ENV_H
#define ZT_ENV_H

#include <stdint.h>
#include <stdio.h>

#include "ZTServVersions.h"
#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The capacity of the buffers that the path getters and ZtOldGetMessErreur
 * fill: at most kZt_PathCapacity - 1 characters and the NUL behind them. */
#define kZt_PathCapacity 1024

/* Lines of the basic-info and formalism files hold at most this many
 * characters (the newline not counted). */
#define kZt_LineCapacity 1023

/* ---- identity ---------------------------------------------------------- */

const char* ZtEnvKitName(void) ZT_NOEXCEPT;
const char* ZtEnvToolName(void) ZT_NOEXCEPT;
const char* ZtEnvToolVersion(void) ZT_NOEXCEPT;
const char* ZtEnvToolCopyright(void) ZT_NOEXCEPT;
/* 0 ENGLISH, 1 FRENCH. */
int32_t ZtEnvGetLanguage(void) ZT_NOEXCEPT;

/* ---- paths read at start (owned by the library, null until read) ------- */

/* The working directory followed by "/". */
extern char* g_ztModelWorkSpace;
/* Line 1 of "zt_basic_info": the architecture's directory name. */
extern char* g_ztOSDirectoryName;
/* Lines 2 to 6, each followed by "/". */
extern char* g_ztGlobalAdminData;
extern char* g_ztMainWorkSpace;
extern char* g_ztExecutables;
extern char* g_ztTmpData;
extern char* g_ztTools;
/* The first line of "ZT_MNGR/.formalism". */
extern char* g_ztFormalismName;

/* Reads the working directory, "zt_basic_info" and "ZT_MNGR/.formalism";
 * called once before the service runs.  A file that is missing or is not a
 * regular file gives placeholders (basic info) or no formalism name; a
 * line that cannot be read, over kZt_LineCapacity characters or holding a
 * NUL byte, leaves it and the later values null. */
void ZtEnvReadBasicInfo(void) ZT_NOEXCEPT;

/* Reads one line: 0 with *line a new text (free it with ZtFree) without its
 * newline, 1 at the end of the file, -2 when memory runs out, -1 (error -1)
 * for a line over kZt_LineCapacity characters or holding a NUL byte, which
 * is read through so that the next call gives the next line. */
int32_t ZtReadNextLine(FILE* stream, char** line) ZT_NOEXCEPT;

/* Each copies its path into the caller's buffer of kZt_PathCapacity
 * characters; a path that does not fit leaves it empty (error -1).
 *   model workspace: g_ztModelWorkSpace;
 *   main workspace:  g_ztMainWorkSpace "GWS_" kit "/";
 *   tool path:       g_ztTools formalism "/" architecture "/" kit "/".
 * A missing value empties the buffer and sets -4. */
void ZtEnvGetModelWorkSpacePath(char* path) ZT_NOEXCEPT;
void ZtEnvGetMainWorkSpacePath(char* path) ZT_NOEXCEPT;
void ZtEnvGetToolPath(char* path) ZT_NOEXCEPT;

/* ---- diagnostics and messages ------------------------------------------ */

/* Prints "#(<tool name>):<message>" on standard error and, unless the tool
 * runs standalone, sends TR(<length>:<message>) on the current output.
 * Never changes the error code. */
void ZtTrace(const char* message) ZT_NOEXCEPT;
/* A status message for the user: STT_MSG(<length>:<message>). */
void ZtSendWaitingMessage(const char* message) ZT_NOEXCEPT;
/* A warning: "$(<tool name>):<text>" on standard error and WN(<length>:<text>). */
void ZtOldSVimpression(const char* text) ZT_NOEXCEPT;
/* Message <number> of the file "erreur.<language>" of the kit's main
 * workspace (of language 0 when that one is missing) into the buffer of
 * kZt_PathCapacity characters; a longer text is cut (error -1).  0, or -1
 * when no file can be opened. */
int32_t ZtOldGetMessErreur(int32_t number, char* buffer) ZT_NOEXCEPT;

/* ---- small utilities ---------------------------------------------------- */

/* The system's text for an error number. */
const char* ZtSysErrList(int32_t number) ZT_NOEXCEPT;
void ZtSetRandomSeed(uint32_t seed) ZT_NOEXCEPT;
int32_t ZtRandom(void) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
