// The run options, the error code and the abort of a tool.
#include "ZtOptions.h"

#include <cstdint>
#include <cstdlib>

extern "C" {

std::int64_t g_ztErrno = 0;

std::int64_t ZtErrno(void) noexcept { return g_ztErrno; }

std::int32_t g_ztStartedByZentoria = 0;
std::int32_t g_ztOnFifo = 0;
std::int32_t g_ztStdOut = 0;
std::int32_t g_ztStandalone = 0;
std::int32_t g_ztSTT_MSG_Allowed = 0;
std::int32_t g_ztSEND_DOLV_FILE_Allowed = 0;
char* g_ztUserName = nullptr;
std::int16_t g_ztLanguage = 0;

// The tool's end path, defined with the tool's main: absent from a program
// that links the environment without it (a test, a helper program), in
// which case the abort ends the process alone.
std::int32_t ZTMainEndTool(std::int32_t serviceResult) noexcept __attribute__((weak));

void ZtAbort(void) noexcept {
    // An abort that comes while the end path itself runs (a failure inside
    // it) does not run it a second time.
    static bool ending = false;
    if (!ending && ZTMainEndTool != nullptr) {
        ending = true;
        (void)ZTMainEndTool(3);
    }
    std::abort();
}

}  // extern "C"
