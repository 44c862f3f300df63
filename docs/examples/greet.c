/* greet: the smallest tool worth installing.  It answers its question with
 * one greeting per word it is given, and ends in error when it is given
 * none.  Built against the installed tool library with the compiler line of
 * docs/tool_api.md:
 *
 *   cc -std=c11 -fexceptions -I/opt/zentoria/include/zentoria greet.c \
 *      -L/opt/zentoria/lib/zentoria -Wl,--start-group -lzt_data -lzt_user \
 *      -lzt_env -ltools -Wl,--end-group -lstdc++ -o greet
 *
 * By hand: "./greet -s World" prints the greeting; a question-tree entry
 * runs it with the words of its service line (docs/adding_a_tool_to_a_menu.md). */
#include <stdio.h>

#include "ZTServVersions.h"
#include "ZtMain.h"
#include "ZtUser.h"

/* The tool's identity, sent to the session at its start: these four texts
 * take the place of the library's defaults. */
const char kZt_KitName[] = "EXAMPLES";
const char kZt_ToolName[] = "greet";
const char kZt_ToolVersion[] = "1.0";
const char kZt_ToolCopyright[] = "An example tool of the Zentoria documentation";

/* argv[1] onwards are the tool's own words.  Returning 0 ends the run with
 * END_TOOL(0); 3 ends it with END_TOOL(2), the session's "ended with a
 * problem". */
int32_t ZtServiceMain(int32_t argc, char** argv) {
    if (argc < 2) {
        ZtSendTextResponse("greet: nobody to greet (give a name after the tool's name)");
        return 3;
    }
    for (int32_t i = 1; i < argc; ++i) {
        char text[200];
        snprintf(text, sizeof text, "Hello, %s!", argv[i]);
        ZtSendTextResponse(text);
    }
    return 0;
}
