// Result messages, progress steps, session variables and model commands.
#include "ZtUser.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ZtClCommands.h"
#include "ZtClSend.h"
#include "ZtEnv.h"
#include "ZtOldDolv.h"
#include "zt_env_internal.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// Where a tool run by hand prints a result: standard output for a text,
// standard error for a warning or an error.
std::FILE* standalone_stream() { return g_tmpZtResultErrorLevel == kZt_ResultText ? stdout : stderr; }

// The label is tested before the object, so a label on object 0 still gives "of object 0". An
// object without label or message gives the empty string, which the caller takes as no location
// line.
std::string location(const char* message, std::int64_t object, const char* label, std::int16_t start,
                     std::int16_t end) {
    const long o = static_cast<long>(object);
    if (label == nullptr) return object != 0 && message != nullptr ? format("  for object %ld", o) : "";
    if (start == 0 && end == 0) return format("  in label '%s' of object %ld", label, o);
    if (start < 0) return format("  line %d in label '%s' of object %ld", -start, label, o);
    return format("  between char %d-%d in label '%s' of object %ld", start, end, label, o);
}

void send(ZtChannelIOParam* record, const std::string& command) {
    ZtClSendChannelDolv(record, command.c_str());
}

}  // namespace

extern "C" {

// Set by the begin call and read through standalone_stream up to the end call, so the three calls
// must keep that order for a set to stay on one stream.
std::int32_t g_tmpZtResultErrorLevel = 0;

void ZtQuestionsInit(void) {}

void ZtUserInit(void) { ZtQuestionsInit(); }

void ZtSendModel(void) {}

void ZtResultSendBeginMessage(std::int32_t level) {
    // Stored first because standalone_stream chooses by it. By hand the header ends without a
    // newline, so level 3 with "bad" prints "* Error from default tool name:bad".
    g_tmpZtResultErrorLevel = level;
    g_ztErrno = kZt_NoError;
    const std::string header = format("from %s:", ZtEnvToolName());
    if (g_ztStandalone) {
        if (level == kZt_ResultWarning) std::fputs("* Warning ", stderr);
        if (level == kZt_ResultError) std::fputs("* Error ", stderr);
        std::fputs(header.c_str(), standalone_stream());
        return;
    }
    ZtOldEnvoiDebutEnsemble2(header.c_str(), level);
}

void ZtResultSendMessage(const char* message, std::int64_t objectId, const char* label,
                         std::int16_t start, std::int16_t end) {
    g_ztErrno = kZt_NoError;
    const std::string where = location(message, objectId, label, start, end);
    // Object 5 with neither message nor label also has an empty location but still designates
    // something, hence the test on the object.
    if (message == nullptr && where.empty() && objectId == 0) trace("Zt ResultSendMessage: no message ?");
    if (g_ztStandalone) {
        std::FILE* out = standalone_stream();
        if (message != nullptr) std::fprintf(out, "%s\n", message);
        if (!where.empty()) std::fprintf(out, "%s\n", where.c_str());
        return;
    }
    const std::string object = std::to_string(objectId);
    // Same condition as the MT or ME below, so an RO is followed by one of the two once the texts
    // are out.
    if (label != nullptr || objectId != 0) send(nullptr, "RO(" + object + ")");
    if (message != nullptr) ZtClSendTextResponse(message);
    if (!where.empty()) ZtClSendTextResponse(where.c_str());
    // The label wins over the bare object. Its length is in bytes: "guard", 2 to 5, on object 7
    // gives MT(7,5:guard,2,5).
    if (label != nullptr)
        send(nullptr, format("MT(%s,%ld:%s,%d,%d)", object.c_str(), static_cast<long>(std::strlen(label)),
                             label, start, end));
    else if (objectId != 0)
        send(nullptr, "ME(" + object + ")");
}

void ZtResultSendEndMessage(void) {
    g_ztErrno = kZt_NoError;
    if (g_ztStandalone)
        std::fflush(standalone_stream());
    else
        ZtOldEnvoiFinEnsemble();
    // Cleared last, since the flush above still picks its stream from the level.
    g_tmpZtResultErrorLevel = 0;
}

void ZtResultSendOneMessage(std::int32_t level, const char* message, std::int64_t objectId,
                            const char* label, std::int16_t start, std::int16_t end) {
    ZtResultSendBeginMessage(level);
    ZtResultSendMessage(message, objectId, label, start, end);
    ZtResultSendEndMessage();
}

void ZtSendTextResponse(const char* text) {
    // Refused before a set is opened, so neither DE nor FE goes out.
    if (text == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt SendTextResponse null message");
        return;
    }
    ZtResultSendOneMessage(kZt_ResultText, text, 0, nullptr, 0, 0);
}

void ZtUserStep(const char* label, void* reserved, std::int64_t total, std::int64_t current) {
    (void)reserved;
    const long t = static_cast<long>(total);
    const long c = static_cast<long>(current);
    std::string status;
    // The total decides first, so step 0 of 10 shows "0/10"; with both at zero the label is
    // dropped.
    if (total != 0)
        status = label != nullptr ? format("%s %ld/%ld", label, c, t) : format("%ld/%ld", c, t);
    else if (current != 0)
        status = label != nullptr ? format("%s %ld", label, c) : format("%ld", c);
    else if (g_ztStandalone) {
        // Written directly because a status message printed by hand ends its line, while this mark
        // must not.
        std::fputc('+', stderr);
        return;
    } else {
        status = "+";
    }
    ZtSendWaitingMessage(status.c_str());
}

void ZtUserCreateSessionVariable(const char* name, const char* value, std::int32_t persistence) {
    g_ztErrno = kZt_NoError;
    if (name == nullptr || value == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(name == nullptr ? "Zt UserCreateSessionVariable:name==NULL"
                              : "Zt UserCreateSessionVariable:value==NULL");
        return;
    }
    // Persistence goes between name and value, unlike the parameters: "done", "yes", 1 gives
    // SESSION_VAR(4:done,1,3:yes).
    send(nullptr, format("SESSION_VAR(%ld:%s,%d,%ld:%s)", static_cast<long>(std::strlen(name)), name,
                         static_cast<int>(persistence), static_cast<long>(std::strlen(value)), value));
}

void ZtUserDeleteSession_Variable(const char* name) {
    // Checked before delegating so that the trace names this function.
    if (name == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt UserDeleteSession_Variable:name==NULL");
        return;
    }
    ZtUserCreateSessionVariable(name, "", 0);
}

void ZtUserChangedModel(ZtChannelIOParam* pZtChannelIOParam) { send(pZtChannelIOParam, "CHANGE_MODEL()"); }

void ZtUserLockModel(ZtChannelIOParam* pZtChannelIOParam, std::int32_t flag) {
    // Higher bits are ignored: 0x101 locks, 0x100 unlocks.
    send(pZtChannelIOParam, (flag & 0xff) == 1 ? "LOCK_MODEL()" : "UNLOCK_MODEL()");
}

}  // extern "C"
