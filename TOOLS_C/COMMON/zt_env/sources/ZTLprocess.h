/* Starting other programs.  No starter waits for its child, and finished
 * children are not reaped by the library.  Every child gets the default
 * action of SIGPIPE back; a child that cannot execute its program writes
 * its trace on standard error only (never on the tool's output) and ends
 * with status 127. */
#ifndef ZTL_PROCESS_H
#define ZTL_PROCESS_H

#include <stdint.h>

#include "ZtOptions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest command line that ZTExecutionAsynchroneBySystem runs. */
#define kZt_ShellCommandLimit 999

/* The environment variable naming the remote-execution program of
 * ZTonExeComm.  There is no default: unset, ZTonExeComm starts nothing. */
#define kZt_RemoteExecVariable "ZT_REMOTE_EXEC_PROGRAM"

/* Runs, through "/bin/sh", the program and the arguments (ending with a
 * null) in the background: each word quoted for the shell, so it reaches
 * the program as it is, the words separated by blanks and "&" last.  The
 * shell's wait status, or -1 (error -1) for a command over
 * kZt_ShellCommandLimit characters, -1 (error -6) when the shell cannot be
 * started. */
int32_t ZTExecutionAsynchroneBySystem(const char* program, ...) ZT_NOEXCEPT;
/* Forks and executes the program by its path with the arguments (ending
 * with a null): the child's process id, or -1 (error -6). */
int32_t ZTExecutionAsynchroneByForkExec(const char* program, ...) ZT_NOEXCEPT;
/* The same, the child's standard input, output and error on "/dev/null"
 * and its descriptors 3 to 19 closed. */
int32_t ZTExecutionSynchronePgm(const char* program, ...) ZT_NOEXCEPT;
/* Starts the program found on PATH with the arguments argument and number
 * (in decimal), its standard input a pipe that becomes the tool's standard
 * output.  The child's process id, or -1. */
int32_t ZTexcPipe(const char* program, const char* argument, int32_t number) ZT_NOEXCEPT;
/* Starts the program found on PATH with the number (in decimal), its
 * standard input, output and error on "/dev/null" and its descriptors 3 to
 * 19 closed.  The child's process id, or -1. */
int32_t ZTexecution(const char* program, int32_t number) ZT_NOEXCEPT;
/* Starts the remote-execution program named by kZt_RemoteExecVariable with
 * the arguments "-n", host, program, argument and number (its own name on
 * its command line "on"), descriptors 3 to 19 closed.  The child's process
 * id, or -1; unset (or not naming a regular file): nothing forked, -1,
 * error -7. */
int32_t ZTonExeComm(const char* program, const char* host, const char* argument, int32_t number) ZT_NOEXCEPT;

/* Traces "ZTimpression: <message> (errno = <the system's error number>)". */
void ZTimpression(const char* message) ZT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
