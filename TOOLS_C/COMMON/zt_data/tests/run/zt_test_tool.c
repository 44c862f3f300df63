/* A tool written in C against the installed tool library, as a third
 * party writes one: what it does is chosen by its first own argument.
 *   lines          a text response
 *   args           one text response per argument, with its index
 *   return <n>     ends by returning n
 *   exit <n>       a text response, then ZtExit(n) from a nested function
 *   echo           receives one command and answers it as a text
 *   abort          a text response, then ZtAbort()
 *   walk <n>       ZtExit(n) from the function of a list walk
 *   chdir <dir>    moves elsewhere before it ends (the lock stays where
 *                  the tool was started) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Every header of the installed library, compiled with -pedantic. */
#include "CListes.h"
#include "ZTLclt.h"
#include "ZTLcommIP.h"
#include "ZTLfifo.h"
#include "ZTLprocess.h"
#include "ZTLsocket.h"
#include "ZTLsrv.h"
#include "ZTMemory.h"
#include "ZTServVersions.h"
#include "ZtChannel.h"
#include "ZtClCommands.h"
#include "ZtClSend.h"
#include "ZtData.h"
#include "ZtEnv.h"
#include "ZtMain.h"
#include "ZtOldDolv.h"
#include "ZtOptions.h"
#include "ZtStart.h"
#include "ZtUser.h"

static int depth_reached = 0;

static void innermost(int32_t code) {
    depth_reached = 2;
    ZtExit(code);
}

static void nested(int32_t code) {
    char note[64];
    depth_reached = 1;
    snprintf(note, sizeof note, "leaving with %d", (int)code);
    ZtSendTextResponse(note);
    innermost(code);
    ZtSendTextResponse("not reached");
}

static int64_t exit_in_walk(void* element, void* const values[kZt_ParcoursNbValeurs]) {
    (void)values;
    ZtExit(*(int32_t*)element);
    return 0;
}

int32_t ZtServiceMain(int32_t argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "lines") == 0) {
        ZtSendTextResponse("hello");
        return 0;
    }
    if (strcmp(what, "args") == 0) {
        for (int32_t i = 0; i < argc; ++i) {
            char text[256];
            snprintf(text, sizeof text, "argv[%d]=[%s]", (int)i, argv[i]);
            ZtSendTextResponse(text);
        }
        return 0;
    }
    if (strcmp(what, "return") == 0 && argc > 2) return (int32_t)atoi(argv[2]);
    if (strcmp(what, "exit") == 0 && argc > 2) {
        nested((int32_t)atoi(argv[2]));
        return 0;
    }
    if (strcmp(what, "echo") == 0) {
        char command[kZt_ReceiveCapacity];
        ZtClRecoitDOLV(command);
        ZtSendTextResponse(command);
        return 0;
    }
    if (strcmp(what, "abort") == 0) {
        ZtSendTextResponse("aborting");
        ZtAbort();
    }
    if (strcmp(what, "walk") == 0 && argc > 2) {
        static int32_t code;
        TeteListe* list = CreerListe();
        code = (int32_t)atoi(argv[2]);
        AjoutFinListe(list, &code);
        ParcoursListe(list, exit_in_walk);
        return 0;
    }
    if (strcmp(what, "chdir") == 0 && argc > 2) {
        if (chdir(argv[2]) != 0) return 3;
        return 0;
    }
    ZtSendTextResponse("unknown request");
    return 3;
}
