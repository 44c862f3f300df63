/* The start and the end of a tool: the reading of the platform options
 * that the environment puts on the command line, and the end path that
 * sends END_TOOL and, in standard-output mode, makes the exec-finished
 * lock.  The library's main (ZtMain.h) calls both; a tool calls neither. */
#ifndef ZT_START_H
#define ZT_START_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The versions of the libraries, sent in START_TOOL (the first three) and
 * printed by "-version". */
#define kZt_DataMngrVersionMajor 2
#define kZt_DataMngrVersionMinor 1
#define kZt_EnvComVersionMajor 2
#define kZt_EnvComVersionMinor 6
#define kZt_UsrInterfVersionMajor 2
#define kZt_UsrInterfVersionMinor 3
#define kZt_ToolsVersionMajor 3
#define kZt_ToolsVersionMinor 5

/* The results of ZtEnvInit besides a marker index. */
#define kZt_EnvInitRefused 0
#define kZt_EnvInitVersion (-1)
#define kZt_EnvInitKitName (-2)
#define kZt_EnvInitNoArgument (-99)

/* The exec-finished lock, made in the directory ZT_MNGR of the model
 * workspace at the end of a run in standard-output mode. */
#define kZt_ExecFinishedLock "ZT_MNGR/ZT_exec_finished.lock"

/* Reads the options: the index of the marker word ("-s" or "-end_env_p")
 * when the tool may run, kZt_EnvInitVersion for "-version",
 * kZt_EnvInitKitName for "-kit_name" (both only as the first argument),
 * kZt_EnvInitNoArgument for an empty argument vector, and
 * kZt_EnvInitRefused when the options are refused (after a line on
 * standard error).  Words are compared exactly.  "-fifo_in_out" opens the
 * channel to the environment and "-obj_file" reads and deletes the
 * designated-objects file while the words are read, so a refusal later in
 * the command line comes after them.  "-language" takes ENGLISH (0) or
 * FRENCH (1); SPANISH and GERMAN, which the environment also passes, are
 * read as ENGLISH; any other word is refused. */
int32_t ZtEnvInit(int32_t argc, char** argv);

/* The end path for the service's result: END_TOOL(1) and status 0 for 2,
 * END_TOOL(2) and status 1 for 3, END_TOOL(0) and status 0 otherwise; the
 * command is sent only when the environment started the tool; in
 * standard-output mode standard output is flushed and then the lock is
 * made (created without following a link, mode 0600).  Answers the exit
 * status. */
int32_t ZTMainEndTool(int32_t serviceResult);

#ifdef __cplusplus
}
#endif

#endif
