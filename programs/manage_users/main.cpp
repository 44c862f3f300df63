// manage_users: the environment program that every services menu's
// built-in entry ("Settings of <user>", internal name MY_OWN_PARAMETERS)
// runs, protocol-safe, on named pipes, with "-usr".  It answers in one
// text result that a user's settings are changed by the administrator of
// the environment, and ends normally (END_TOOL(0)).  The text has no line
// end at its end, which would reach the editor as an empty result after it.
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
    ZtSendTextResponse("A user's settings, the password among them, are changed by the "
                       "administrator of the environment, not from the editor.");
    return 0;
}
