// How the lists and the handles end the process on misuse: one line on
// standard error ("Zt ", the operation, ":" and what was wrong), then
// abort.  They build on nothing else of the tool library, so the tool's
// own end path does not run.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tools_abandon {

[[noreturn]] inline void abandon(const char* operation, const char* condition) noexcept {
    std::fprintf(stderr, "Zt %s:%s\n", operation, condition);
    std::abort();
}

}  // namespace tools_abandon
