// manage_users: the environment program that every services menu's
// built-in entry ("Settings of <user>", internal name MY_OWN_PARAMETERS)
// runs, protocol-safe, on named pipes, with "-usr".  The users' own
// settings cannot be changed from the editor yet: it answers so in one
// text result and ends normally (END_TOOL(0)).
#include <cstdint>

#include "ZTServVersions.h"
#include "ZtMain.h"
#include "ZtUser.h"

// The program's identity, in place of the tool library's defaults: an
// environment program, of the environment's own kit.
extern "C" const char kZt_KitName[] = "ZENTORIA";
extern "C" const char kZt_ToolName[] = "manage_users";
extern "C" const char kZt_ToolVersion[] = "1.0";
extern "C" const char kZt_ToolCopyright[] =
    "Zentoria modelling environment, provided as is, without warranty";

extern "C" std::int32_t ZtServiceMain(std::int32_t, char**) {
    ZtSendTextResponse("The settings of a user cannot be changed from the editor yet: "
                       "please ask the administrator.\n");
    return 0;
}
