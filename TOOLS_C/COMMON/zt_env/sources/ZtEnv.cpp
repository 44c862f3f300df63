// The tool's identity, the basic information of its working directory,
// its traces and messages, and the path getters.

// The library's defaults of the identity texts, which a tool's own
// definitions replace (ZTServVersions.h).
#define ZT_DEFINE_SERV_VERSIONS
// Must be defined before the include below, which reads it. A weak symbol gives way to a tool's
// ordinary definition at link time, with no duplicate-symbol error.
#define ZT_SERV_VERSIONS_LINKAGE __attribute__((weak))
#include "ZTServVersions.h"

#include "ZtEnv.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZTMemory.h"
#include "ZtChannel.h"
#include "ZtClSend.h"
#include "zt_env_internal.hpp"
#include "zt_tool_os.hpp"


using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// Opens a file for reading only when it is a regular file: a named pipe
// planted at the name is never waited on.  Null otherwise (errno set).
FILE* open_regular(const std::string& path) {
    // With O_NONBLOCK, opening a pipe that has no writer returns at once instead of hanging.
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = zt_tool_os::open_path(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read even if the name is replaced meanwhile.
    if (zt_tool_os::stat_descriptor(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        zt_tool_os::close_descriptor(fd);
        zt_tool_os::set_error_number(EINVAL);
        return nullptr;
    }
    (void)zt_tool_os::set_status_flags(fd, zt_tool_os::status_flags(fd) & ~O_NONBLOCK);
    // On success the stream owns the descriptor and fclose closes both; only when fdopen fails
    // must the descriptor be closed by hand.
    FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) zt_tool_os::close_descriptor(fd);
    return f;
}

// Takes ownership of value, which must be a text ZtFree can release, or null to clear the target.
// It must not be the target's present text, since that is freed first.
void set_text(char*& target, char* value) {
    ZtFree(target);
    target = value;
}

// A line read, followed by "/" when asked; null when memory runs out.
char* with_slash(char* line) {
    // Takes over the line: its text is copied before it is freed, and the caller gets a new
    // allocation to own.
    std::string text(line);
    ZtFree(line);
    text.push_back('/');
    return zt_env_internal::copy_text(text);
}

// Copies the path into the caller's buffer when it fits; else the buffer
// stays empty and the error is -1.
void fill_path(char* buffer, const std::string& path, const char* who) {
    // The capacity includes the NUL, so a path of 1023 characters fits and one of 1024 is refused.
    // Nothing is cut, because a shortened path would name another place.
    if (path.size() >= kZt_PathCapacity) {
        buffer[0] = '\0';
        g_ztErrno = kZt_ErrBadUse;
        trace(format("%s:path longer than %d characters", who, kZt_PathCapacity - 1));
        return;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
}

// Starts a path getter: false when the buffer is null (traced, -1), else
// the buffer is made empty.
bool begin_path(char* buffer, const char* who) {
    // Clearing the error code here lets a caller of the void getters tell success from failure by
    // g_ztErrno afterwards, as ZtOldGetMessErreur does.
    g_ztErrno = kZt_NoError;
    if (buffer == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":path==NULL");
        return false;
    }
    buffer[0] = '\0';
    return true;
}

// True when the value is set; else traced as "<who>:<name>==NULL", -4.
bool present(const char* value, const char* who, const char* name) {
    if (value != nullptr) return true;
    g_ztErrno = kZt_ErrSystem;
    trace(format("%s:%s==NULL", who, name));
    return false;
}

}  // namespace

extern "C" {

char* g_ztModelWorkSpace = nullptr;
char* g_ztOSDirectoryName = nullptr;
char* g_ztGlobalAdminData = nullptr;
char* g_ztMainWorkSpace = nullptr;
char* g_ztExecutables = nullptr;
char* g_ztTmpData = nullptr;
char* g_ztTools = nullptr;
char* g_ztFormalismName = nullptr;

const char* ZtEnvKitName(void) noexcept { return kZt_KitName; }
const char* ZtEnvToolName(void) noexcept { return kZt_ToolName; }
const char* ZtEnvToolVersion(void) noexcept { return kZt_ToolVersion; }
const char* ZtEnvToolCopyright(void) noexcept { return kZt_ToolCopyright; }
std::int32_t ZtEnvGetLanguage(void) noexcept { return g_ztLanguage; }

void ZtEnvReadBasicInfo(void) noexcept {
    char directory[kZt_PathCapacity];
    if (zt_tool_os::working_directory(directory, sizeof directory) == nullptr) {
        trace("Zt EnvReadBasicInfo: getcwd error");
        return;
    }
    // The slash is added here so that file names can be appended directly: "/home/m" is kept as
    // "/home/m/".
    set_text(g_ztModelWorkSpace, zt_env_internal::copy_text(std::string(directory) + "/"));
    g_ztErrno = kZt_NoError;
    struct entry {
        char** target;
        const char* name;
        const char* placeholder;
    };
    // The order of the entries is the order of the lines in zt_basic_info; moving one assigns
    // values to the wrong variables.
    const entry lines[6] = {
        {&g_ztOSDirectoryName, "OSDirectoryName", "OSDirectoryName a faire/"},
        {&g_ztGlobalAdminData, "GlobalAdminData", "GlobalAdminData a faire/"},
        {&g_ztMainWorkSpace, "MainWorkSpace", "MainWorkSpace a faire/"},
        {&g_ztExecutables, "Executables", "Executables a faire/"},
        {&g_ztTmpData, "TmpData", "TmpData a faire/"},
        {&g_ztTools, "Tools", "Tools a faire/"},
    };
    // All values are cleared before any is read, so a return halfway leaves null for the rest,
    // which present() reports, and not texts from an earlier call.
    for (const entry& e : lines) set_text(*e.target, nullptr);
    set_text(g_ztFormalismName, nullptr);

    FILE* info = open_regular("zt_basic_info");
    if (info == nullptr) {
        if (g_ztStartedByZentoria) trace("Zt EnvReadBasicInfo: Could not fopen file 'zt_basic_info'");
        // The placeholders carry their own final slash and are therefore copied without
        // with_slash.
        for (const entry& e : lines) set_text(*e.target, zt_env_internal::copy_text(e.placeholder));
        return;
    }
    bool first = true;
    for (const entry& e : lines) {
        char* line = nullptr;
        // Any nonzero result stops the reading, including 1 for a file with fewer than six lines.
        // The return also skips the formalism file, so g_ztFormalismName stays null.
        if (ZtReadNextLine(info, &line) != 0) {
            trace(format("Zt EnvReadBasicInfo: Could not read line %s of zt_basic_info", e.name));
            std::fclose(info);
            return;
        }
        // Only the first line, the architecture's directory name, is kept without a slash;
        // ZtEnvGetToolPath puts one behind it. The others are stored ready for appending. set_text
        // takes over the new text in both cases.
        set_text(*e.target, first ? line : with_slash(line));
        first = false;
    }
    std::fclose(info);

    FILE* formalism = open_regular("ZT_MNGR/.formalism");
    if (formalism == nullptr) {
        if (g_ztStartedByZentoria) trace("Zt EnvReadBasicInfo: Could not fopen file 'ZT_MNGR/.formalism'");
        return;
    }
    char* name = nullptr;
    if (ZtReadNextLine(formalism, &name) == 0)
        set_text(g_ztFormalismName, name);
    else
        trace("Zt EnvReadBasicInfo: Could not read line FormalismName of ZT_MNGR/.formalism");
    std::fclose(formalism);
}

std::int32_t ZtReadNextLine(FILE* stream, char** line) noexcept {
    g_ztErrno = kZt_NoError;
    if (stream == nullptr || line == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt ReadNextBasicInfoLine:stream==NULL");
        return -1;
    }
    std::string text;
    // Tells an empty line from the end of the file: a lone newline sets it and yields an empty
    // text with result 0, while an immediate EOF leaves it false and yields 1. A last line without
    // a newline still counts as a line.
    bool any = false;
    bool too_long = false;
    bool nul = false;
    for (int c; (c = std::getc(stream)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') nul = true;
        // Up to 1023 characters are stored; the next one only sets too_long. The loop goes on to
        // the newline, so memory stays bounded and the stream stands at the next line.
        if (text.size() < kZt_LineCapacity)
            text.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    if (!any) return 1;
    // Cutting the line would give a wrong value, and leaving its rest for
    // the next read would shift every later line: it cannot be read.
    if (too_long || nul) {
        g_ztErrno = kZt_ErrBadUse;
        trace(too_long ? format("Zt ReadNextBasicInfoLine:line longer than %d characters", kZt_LineCapacity)
                       : std::string("Zt ReadNextBasicInfoLine:line holding a NUL byte"));
        return -1;
    }
    char* copy = zt_env_internal::copy_text(text);
    if (copy == nullptr) {
        g_ztErrno = kZt_ErrMemory;
        trace("Zt ReadNextBasicInfoLine:ZtCalloc");
        return -2;
    }
    *line = copy;
    // Only this path sets *line. After any other result the caller's pointer is unchanged and
    // there is nothing to free.
    return 0;
}

void ZtEnvGetModelWorkSpacePath(char* path) noexcept {
    static const char who[] = "Zt EnvGetModelWorkSpacePath";
    if (!begin_path(path, who)) return;
    if (!present(g_ztModelWorkSpace, who, "g_ztModelWorkSpace")) return;
    fill_path(path, g_ztModelWorkSpace, who);
}

void ZtEnvGetMainWorkSpacePath(char* path) noexcept {
    static const char who[] = "Zt EnvGetMainWorkSpacePath";
    if (!begin_path(path, who)) return;
    if (!present(g_ztMainWorkSpace, who, "g_ztMainWorkSpace")) return;
    // With "/z/" as main workspace and a kit named "K" this gives "/z/GWS_K/"; the stored value
    // already ends in a slash.
    fill_path(path, std::string(g_ztMainWorkSpace) + "GWS_" + ZtEnvKitName() + "/", who);
}

void ZtEnvGetToolPath(char* path) noexcept {
    static const char who[] = "Zt EnvGetToolPath";
    if (!begin_path(path, who)) return;
    // The tests stop at the first missing value, so only that one is traced, and no null reaches
    // the string additions below.
    if (!present(g_ztTools, who, "g_ztTools") || !present(g_ztFormalismName, who, "g_ztFormalismName") ||
        !present(g_ztOSDirectoryName, who, "g_ztOSDirectoryName"))
        return;
    fill_path(path,
              std::string(g_ztTools) + g_ztFormalismName + "/" + g_ztOSDirectoryName + "/" + ZtEnvKitName() +
                  "/",
              who);
}

void ZtTrace(const char* message) noexcept {
    // A trace never changes what its caller sees: neither the library's
    // error code nor the system's error number.
    const zt_env_internal::error_code_kept kept;
    // Saved before the first output call, since fprintf and the send may both change it. The
    // object above does the same for g_ztErrno, which ZtClSendChannelDolv resets on entry.
    const int saved_errno = zt_tool_os::error_number();
    const char* text = message != nullptr ? message : "Zt Trace:message==NULL";
    std::fprintf(stderr, "#(%s):%s\n", ZtEnvToolName(), text);
    // Standard error gets the message in any case; the TR command is left out when standalone,
    // during a send (which would otherwise re-enter itself), in a started child and after the run
    // has ended. The text "hello" goes out as TR(5:hello).
    if (!g_ztStandalone && !zt_env_internal::sending() && !zt_env_internal::in_started_child() &&
        !zt_env_internal::run_ended())
        ZtClSendChannelDolv(nullptr, format("TR(%ld:%s)", static_cast<long>(std::strlen(text)), text).c_str());
    zt_tool_os::set_error_number(saved_errno);
}

void ZtSendWaitingMessage(const char* message) noexcept {
    g_ztErrno = kZt_NoError;
    if (message == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt SendWaitingMessage:message==NULL");
        return;
    }
    // Without the environment and without the option allowing these messages, no command is sent:
    // a standalone run prints the bare text on standard error, any other run drops it silently.
    if (!g_ztStartedByZentoria && !g_ztSTT_MSG_Allowed) {
        if (g_ztStandalone) std::fprintf(stderr, "%s\n", message);
        return;
    }
    // A null default record makes the send fall back on the current output. The wrapping counts
    // towards the command limit: "STT_MSG(", three digits, ":" and ")" take 13 of the 255
    // characters, so a message of 242 is the longest that passes.
    ZtClSendChannelDolv(g_ztPDefaultOutputChannelIOParams,
                        format("STT_MSG(%ld:%s)", static_cast<long>(std::strlen(message)), message).c_str());
}

void ZtOldSVimpression(const char* text) noexcept {
    g_ztErrno = kZt_NoError;
    if (text == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace("Zt OldSVimpression/2:message==NULL");
        return;
    }
    std::fprintf(stderr, "$(%s):%s\n", ZtEnvToolName(), text);
    // Printed first, so the warning is on standard error even if the command is refused. "WN(",
    // three digits, ":" and ")" leave room for 247 characters of text.
    ZtClSendChannelDolv(nullptr, format("WN(%ld:%s)", static_cast<long>(std::strlen(text)), text).c_str());
}

std::int32_t ZtOldGetMessErreur(std::int32_t number, char* buffer) noexcept {
    static const char who[] = "Zt OldGetMessErreur";
    g_ztErrno = kZt_NoError;
    if (buffer == nullptr) {
        g_ztErrno = kZt_ErrBadUse;
        trace(std::string(who) + ":buffer==NULL");
        return -1;
    }
    buffer[0] = '\0';
    char directory[kZt_PathCapacity];
    ZtEnvGetMainWorkSpacePath(directory);
    // The path getter returns nothing, so its outcome is read from g_ztErrno; the buffer is
    // already an empty text at this point.
    if (g_ztErrno != kZt_NoError) return -1;
    std::string file = format("%serreur.%d", directory, static_cast<int>(g_ztLanguage));
    FILE* messages = open_regular(file);
    if (messages == nullptr && g_ztLanguage != 0) {
        // Replacing file as well makes the "is empty" message below name the file that was really
        // searched.
        file = format("%serreur.%d", directory, 0);
        messages = open_regular(file);
    }
    if (messages == nullptr) return -1;
    // Records: a number, blanks, the text up to the end of the line; blank
    // lines between them are skipped, and a line that is not a record ends
    // the search.
    std::string found;
    bool has = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    // has is tested before getline, so the search ends at the first matching record. getline
    // reuses and enlarges one buffer, which is why it is freed once, after the loop.
    for (ssize_t n; !has && (n = ::getline(&line, &capacity, messages)) >= 0;) {
        std::string_view record(line, static_cast<std::size_t>(n));
        if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
        const std::size_t start = record.find_first_not_of(" \t\r\v\f");
        if (start == std::string_view::npos) continue;
        record.remove_prefix(start);
        char* end = nullptr;
        // strtol needs a NUL-terminated text, which the view is not, so the start of the record is
        // copied; 32 characters are ample for a number. For "12  Bad name" and number 12, digits
        // is 2, the blanks are skipped and "Bad name" is found.
        const std::string head(record.substr(0, std::min<std::size_t>(record.size(), 32)));
        const long value = std::strtol(head.c_str(), &end, 10);
        const std::size_t digits = static_cast<std::size_t>(end - head.c_str());
        if (digits == 0) break;
        record.remove_prefix(digits);
        const std::size_t text = record.find_first_not_of(" \t\r\v\f");
        // A number with no text behind it also ends the search, so records further down are not
        // reached.
        if (text == std::string_view::npos) break;
        if (value == number) {
            found.assign(record.substr(text));
            has = true;
        }
    }
    std::free(line);
    std::fclose(messages);
    // A message that was not found is still a result of 0: the buffer then holds this explanation
    // in place of the text.
    if (!has) found = format("%s:Message %d is empty in file %s", who, static_cast<int>(number), file.c_str());
    // The cut leaves 1023 characters and room for the NUL. The result stays 0, so only g_ztErrno
    // tells that the text is incomplete.
    if (found.size() >= kZt_PathCapacity) {
        found.resize(kZt_PathCapacity - 1);
        g_ztErrno = kZt_ErrBadUse;
    }
    std::memcpy(buffer, found.c_str(), found.size() + 1);
    return 0;
}

// The text belongs to the C library and a later strerror call may overwrite it; copy it to keep
// it, and do not free it.
const char* ZtSysErrList(std::int32_t number) noexcept { return std::strerror(number); }

// Seeds the generator behind ZtRandom: the same seed repeats the same sequence. The state is the
// process's own rand() state, so other users of rand() shift it.
void ZtSetRandomSeed(std::uint32_t seed) noexcept { std::srand(seed); }

std::int32_t ZtRandom(void) noexcept { return std::rand(); }

}  // extern "C"
