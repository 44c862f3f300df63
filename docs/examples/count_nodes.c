/* count_nodes: reads the model the session stored and answers with the
 * number of its places and transitions.  Built as greet.c is (the compiler
 * line of docs/tool_api.md); by hand, "./count_nodes -s" in a session's
 * model directory (the one holding its ZT_MNGR/.model) prints the answer. */
#include <stdio.h>
#include <string.h>

#include "ZTServVersions.h"
#include "ZtData.h"
#include "ZtMain.h"
#include "ZtOptions.h"
#include "ZtUser.h"

const char kZt_KitName[] = "EXAMPLES";
const char kZt_ToolName[] = "count_nodes";
const char kZt_ToolVersion[] = "1.0";
const char kZt_ToolCopyright[] = "An example tool of the Zentoria documentation";

struct counts {
    long places;
    long transitions;
};

/* Called with each command of the model, "CN(5:place,1)" for a node of type
 * "place" with id 1.  Returning 0 goes on with the next command. */
static int64_t count_node(const char* command, int64_t length, void* value) {
    struct counts* c = value;
    (void)length;
    if (strncmp(command, "CN(5:place,", 11) == 0)
        c->places++;
    else if (strncmp(command, "CN(10:transition,", 17) == 0)
        c->transitions++;
    return 0;
}

int32_t ZtServiceMain(int32_t argc, char** argv) {
    struct counts c = {0, 0};
    char text[200];
    (void)argc;
    (void)argv;
    if (ZtWalkModelCommands(ZtGetModelFileName(), count_node, &c) != 0) {
        snprintf(text, sizeof text, "count_nodes: the model %s cannot be read (error %ld)",
                 ZtGetModelFileName(), (long)ZtErrno());
        ZtSendTextResponse(text);
        return 3;
    }
    snprintf(text, sizeof text, "The model holds %ld place(s) and %ld transition(s).", c.places,
             c.transitions);
    ZtSendTextResponse(text);
    return 0;
}
