/*
 * Provides text copies, formatted traces and the process-wide state that tells whether a send is
 * under way, a started child is running or the run has ended. The last two flags are set once and
 * not cleared here.
 */
#include "zt_env_internal.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ZTMemory.h"
#include "ZtEnv.h"
#include "zt_tool_os.hpp"

namespace zt_env_internal {

namespace {
// A depth, not a flag: with two nested scopes it goes 2, 1, 0, so the inner one's end does not end
// the outer.
int sending_depth = 0;
bool started_child = false;
bool ended_run = false;
}  // namespace

char* copy_text(std::string_view text) noexcept {
    auto* copy = static_cast<char*>(ZtCalloc(text.size() + 1));
    // No terminator is written: it is the extra zeroed byte of the allocation.
    if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
    return copy;
}

std::string format(const char* pattern, ...) noexcept {
    std::va_list args;
    va_start(args, pattern);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

void trace(const std::string& message) noexcept { ZtTrace(message.c_str()); }

sending_scope::sending_scope(bool active) noexcept : active_(active) {
    if (active_) ++sending_depth;
}
sending_scope::~sending_scope() {
    if (active_) --sending_depth;
}
bool sending() noexcept { return sending_depth > 0; }

void enter_started_child() noexcept {
    started_child = true;
    zt_tool_os::default_sigpipe();
}

bool in_started_child() noexcept { return started_child; }

void enter_ended_run() noexcept { ended_run = true; }

bool run_ended() noexcept { return ended_run; }

}  // namespace zt_env_internal
