/* The entry of a tool program: the library's main reads the platform
 * options, announces the tool with START_TOOL, reads the basic information
 * of the working directory, runs the tool's ZtServiceMain on the tool's own
 * arguments and ends the run with END_TOOL and, in standard-output mode,
 * the exec-finished lock.  A tool supplies ZtServiceMain (and, in its copy
 * of ZTServVersions.h, its identity) and no main of its own.
 *
 * A person who starts the tool by hand is told what it is (its identity),
 * who starts it and how to run it alone: "--help" first prints that on
 * standard output (status 0); no arguments, or a command line with
 * neither "-s" nor "-end_env_p" (and not "-version" or "-kit_name"
 * first), prints it on standard error after what is wrong, naming the
 * first word when it is none of the environment's parameters, else the
 * missing "-end_env_p" (status 2).
 *
 * ZtExit ends the tool from anywhere below ZtServiceMain: it unwinds the
 * tool's stack back to main, which then runs the end path once.  A tool
 * written in C is therefore compiled with -fexceptions, so that its frames
 * can be unwound; a tool written in C++ that catches everything
 * (catch (...)) around code that may call ZtExit rethrows what it caught.
 * ZtExit may be called from inside a walk of the lists library
 * (ParcoursListe, ParcoursInverse), which lets no exception through: the
 * library then ends the run where the walk stands, with END_TOOL, the lock
 * and the code's exit status as from anywhere else, but the frames between
 * the walk and ZtExit are not unwound (their destructors do not run).  A
 * tool that needs them run returns a non-zero value from the walk's
 * function, which stops the walk, and calls ZtExit after it. */
#ifndef ZT_MAIN_H
#define ZT_MAIN_H

#include <stdint.h>

#ifdef __cplusplus
#define ZT_NORETURN [[noreturn]]
extern "C" {
#else
#define ZT_NORETURN _Noreturn
#endif

/* Supplied by the tool: argv[1] is its first own argument and argv[0] the
 * empty text (the blanked marker word).  Its result chooses END_TOOL's code
 * (ZtStart.h): 2 END_TOOL(1), 3 END_TOOL(2) and status 1, otherwise
 * END_TOOL(0). */
int32_t ZtServiceMain(int32_t argc, char** argv);

/* Ends the tool with a non-zero code as if ZtServiceMain had returned it:
 * 3 gives END_TOOL(2) and status 1, 2 gives END_TOOL(1).  0 is a misuse:
 * traced, and the process aborts without END_TOOL.  Never returns. */
ZT_NORETURN void ZtExit(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
