// Sending one command on a record of a channel or on the default output
// stream.
#include "ZtClSend.h"

#include <cstring>

#include "ZtEnv.h"
#include "zt_env_internal.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

extern "C" {

ZtChannelIOParam* g_ztCurrentInputChannelIOParams = nullptr;
ZtChannelIOParam* g_ztCurrentOutputChannelIOParams = nullptr;
FILE* g_defaultOutputStream = nullptr;

void ZtClSendChannelDolv(ZtChannelIOParam* pZtChannelIOParam, const char* command) noexcept {
    g_ztErrno = kZt_NoError;
    ZtChannelIOParam* record =
        pZtChannelIOParam != nullptr ? pZtChannelIOParam : g_ztCurrentOutputChannelIOParams;
    if (command == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ClSendChannelDolv:command==NULL");
        return;
    }
    const std::size_t n = std::strlen(command);
    // The length counts the bytes without the NUL: 255 still pass, 256 are refused whole. The
    // trace quotes only the first 50, so it stays well under this limit when it is itself wrapped
    // in a TR command.
    if (n > kZt_CommandLimit) {
        g_ztErrno = kZt_ErrBadUse;
        trace(format("Zt ClSendChannelDolv:DOLV command too large (%ld bytes):%.50s...",
                     static_cast<long>(n), command));
        return;
    }
    if (record != nullptr) {
        // ZtTrace checks zt_env_internal::sending() before it sends a TR command. The scope spans
        // the whole transfer, so that a trace raised by a failing write does not start another
        // send on the same record.
        const zt_env_internal::sending_scope sending;
        ZtSetChannelIOParams(record, kZt_UnsetChannel, kZt_OperationNone, 0, kZt_UnsetBuffer,
                             const_cast<char*>(command), static_cast<std::int64_t>(n));
        // Writes only when the record was filled in without error. Either step leaves its failure
        // in g_ztErrno, the only result a caller of this void function can test.
        if (g_ztErrno == kZt_NoError) ZtWriteInChannel(record, kZt_ModeBlocking);
        return;
    }
    if (g_ztStdOut) {
        FILE* out = g_defaultOutputStream != nullptr ? g_defaultOutputStream : stdout;
        // A stream that can no longer be written is a broken communication,
        // not a command sent.
        if (std::fputs(command, out) == EOF || std::fputc('\n', out) == EOF || std::fflush(out) == EOF)
            g_ztErrno = kZt_ErrBrokenChannel;
        return;
    }
    std::fprintf(stderr, "#(%s):no std out, no DefaultOutput:%s\n", ZtEnvToolName(), command);
}

}  // extern "C"
