// What ZtExit throws and the library's main catches: a type of the
// library's own, derived from nothing, so that no handler of a tool but
// catch (...) takes it on the way.
#pragma once

#include <cstdint>

namespace zt_exit {

struct tool_exit {
    std::int32_t code;
};

// Set while the library's main runs the service: only then is there a
// main to unwind to.
extern bool service_running;

}  // namespace zt_exit
