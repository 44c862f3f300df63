// manage_users: the environment program that every services menu's
// built-in entry ("Settings of <user>", internal name MY_OWN_PARAMETERS)
// runs, protocol-safe, on named pipes, with "-usr".  The users' own
// settings cannot be changed from the editor yet: it answers so in one
// text result and ends normally (END_TOOL(0)).
#include <cstdint>

#include "ZtMain.h"
#include "ZtUser.h"

extern "C" std::int32_t ZtServiceMain(std::int32_t, char**) {
    ZtSendTextResponse("The settings of a user cannot be changed from the editor yet: "
                       "please ask the administrator.\n");
    return 0;
}
