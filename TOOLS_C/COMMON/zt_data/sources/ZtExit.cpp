// ZtExit, in an object of its own: a program with a main of its own (a
// test) can call it without taking the library's main with it.
#include <cstdio>
#include <cstdlib>

#include "ZtEnv.h"
#include "ZtMain.h"
#include "ZtStart.h"
#include "zt_exit.hpp"

namespace zt_exit {
bool service_running = false;
}  // namespace zt_exit

extern "C" {

void ZtExit(std::int32_t code) {
    if (code == 0) {
        ZtTrace("ZtExit(0) not allowed !");
        std::abort();
    }
    if (zt_exit::service_running) throw zt_exit::tool_exit{code};
    // No main of the library to go back to: the end path here.
    std::exit(ZTMainEndTool(code));
}

}  // extern "C"
