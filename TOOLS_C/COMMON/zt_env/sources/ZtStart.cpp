// The reading of the platform options and the end path of a tool.
#include "ZtStart.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ZTMemory.h"
#include "ZtChannel.h"
#include "ZtClCommands.h"
#include "ZtClSend.h"
#include "ZtData.h"
#include "ZtEnv.h"
#include "zt_env_files.hpp"
#include "zt_env_internal.hpp"

using zt_env_internal::format;
using zt_env_internal::trace;

namespace {

// The languages the environment passes after "-language", and what the
// library makes of them: it has texts in English and French only, so the
// other two languages of the environment are read as English.
struct language_word {
    std::string_view word;
    std::int16_t value;
};
constexpr language_word languages[] = {
    {"ENGLISH", 0},
    {"FRENCH", 1},
    {"SPANISH", 0},
    {"GERMAN", 0},
};

bool read_language(const char* word) {
    for (const language_word& l : languages)
        if (l.word == word) {
            g_ztLanguage = l.value;
            return true;
        }
    std::fprintf(stderr, "Waiting for 'ENGLISH' or 'FRENCH' found '%s'\n", word);
    return false;
}

// Opens the channel of "-fifo_in_out": the pipe back towards the
// environment (out) is opened for writing first, then the pipe from it
// (in) for reading, the order in which the environment opens them.  On
// success its default records become the current ones.
bool open_environment_channel(const char* in, const char* out) {
    ZtInitChannelParam(&g_ztChannelParam, kZt_ChannelFIFO);
    g_ztChannelParam.u.fifo.pFirstFifo = zt_env_internal::copy_text(in);
    g_ztChannelParam.u.fifo.pSecondFifo = zt_env_internal::copy_text(out);
    if (g_ztChannelParam.u.fifo.pFirstFifo == nullptr ||
        g_ztChannelParam.u.fifo.pSecondFifo == nullptr) {
        g_ztErrno = kZt_ErrMemory;
    } else {
        g_ztDefaultChannel = ZtOpenChannel(&g_ztChannelParam, kZt_ServerConsumer, nullptr);
    }
    if (g_ztErrno == kZt_NoError) {
        g_ztPDefaultInputChannelIOParams = ZtNewChannelIOParams();
        if (g_ztErrno == kZt_NoError)
            ZtSetChannelIOParams(g_ztPDefaultInputChannelIOParams, g_ztDefaultChannel,
                                 kZt_OperationRead, 1, kZt_UnsetBuffer, kZt_UnsetBuffer, -1);
    }
    if (g_ztErrno == kZt_NoError) {
        g_ztPDefaultOutputChannelIOParams = ZtNewChannelIOParams();
        if (g_ztErrno == kZt_NoError)
            ZtSetChannelIOParams(g_ztPDefaultOutputChannelIOParams, g_ztDefaultChannel,
                                 kZt_OperationWrite, 1, kZt_UnsetBuffer, kZt_UnsetBuffer, -1);
    }
    if (g_ztErrno != kZt_NoError) {
        const long e = static_cast<long>(g_ztErrno);
        trace(format("Zt EnvInit: Zt OpenChannel: ZtErrno=%ld", e));
        std::fprintf(stderr, "### Zt EnvInit: Zt OpenChannel: ZtErrno=%ld\n", e);
        return false;
    }
    ZtClSetCurrentChannelIO(g_ztPDefaultInputChannelIOParams, g_ztPDefaultOutputChannelIOParams);
    return true;
}

std::int32_t too_few(std::int32_t argc) {
    std::fprintf(stderr, "There is too few parameters (%d).\n", static_cast<int>(argc));
    return kZt_EnvInitRefused;
}

// The exec-finished lock in ZT_MNGR of the model workspace (the working
// directory read at start, or the current one when it could not be read).
// A tool run by hand outside a model workspace has no ZT_MNGR: only the
// environment waits for the lock, so only then is a failure traced.
void make_exec_finished_lock() {
    const std::string path =
        std::string(g_ztModelWorkSpace != nullptr ? g_ztModelWorkSpace : "") + kZt_ExecFinishedLock;
    if (!zt_env_files::make_lock(path.c_str()) && g_ztStartedByZentoria)
        trace(format("Zt MainEndTool:could not create the lock '%s'", path.c_str()));
}

}  // namespace

extern "C" {

std::int32_t ZtEnvInit(std::int32_t argc, char** argv) {
    g_ztStdOut = 0;
    g_ztStandalone = 0;
    g_ztStartedByZentoria = 0;
    g_ztSTT_MSG_Allowed = 0;
    ZtChannelInit();
    if (argc <= 0 || argv == nullptr) {
        g_ztStandalone = 1;
        g_ztStdOut = 1;
        return kZt_EnvInitNoArgument;
    }
    if (argc == 1) {
        std::fprintf(stderr, "standalone usage %s -version | -kit_name | -s [your parameters]\n",
                     argv[0] != nullptr ? argv[0] : "");
        return kZt_EnvInitRefused;
    }
    const std::string_view first = argv[1] != nullptr ? argv[1] : "";
    if (first == "-version") return kZt_EnvInitVersion;
    if (first == "-kit_name") return kZt_EnvInitKitName;
    g_ztOnFifo = 0;
    ZtFree(g_ztUserName);
    g_ztUserName = nullptr;
    g_ztLanguage = 0;

    for (std::int32_t i = 1; i < argc; ++i) {
        const std::string_view w = argv[i] != nullptr ? argv[i] : "";
        // The words an option needs after it.
        const auto needs = [&](std::int32_t n) { return i + n < argc; };
        if (w == "-s") {
            g_ztStdOut = 1;
            g_ztStandalone = 1;
            return i;
        }
        if (w == "-end_env_p") return i;
        if (w == "-stt_msg_allowed") {
            g_ztSTT_MSG_Allowed = 1;
        } else if (w == "-send_dolv_file_allowed") {
            g_ztSEND_DOLV_FILE_Allowed = 1;
        } else if (w == "-framwrk_on_fifo") {
            g_ztOnFifo = 1;
            g_ztStartedByZentoria = 1;
        } else if (w == "-std_out") {
            g_ztStdOut = 1;
            g_ztStartedByZentoria = 1;
        } else if (w == "-fifo_in_out") {
            if (!needs(2)) return too_few(argc);
            if (!open_environment_channel(argv[i + 1], argv[i + 2])) return kZt_EnvInitRefused;
            i += 2;
        } else if (w == "-u_name") {
            if (!needs(1)) return too_few(argc);
            ZtFree(g_ztUserName);
            g_ztUserName = zt_env_internal::copy_text(argv[i + 1]);
            ++i;
        } else if (w == "-language") {
            if (!needs(1)) return too_few(argc);
            if (!read_language(argv[i + 1])) return kZt_EnvInitRefused;
            ++i;
        } else if (w == "-obj_file") {
            if (!needs(1)) return too_few(argc);
            Create_SDD_Obj_File(argv[i + 1]);
            ++i;
        }
    }
    return too_few(argc);
}

std::int32_t ZTMainEndTool(std::int32_t serviceResult) {
    ZtClSetCurrentChannelIO(g_ztPDefaultInputChannelIOParams, g_ztPDefaultOutputChannelIOParams);
    const char* command = "END_TOOL(0)";
    std::int32_t status = 0;
    if (serviceResult == 2) {
        command = "END_TOOL(1)";
    } else if (serviceResult == 3) {
        command = "END_TOOL(2)";
        status = 1;
    }
    if (g_ztStartedByZentoria) ZtClSendChannelDolv(nullptr, command);
    zt_env_internal::enter_ended_run();
    if (g_ztStdOut) {
        // The session reads the result file once it sees the lock: every
        // command is written out before the lock exists.
        if (g_defaultOutputStream != nullptr) std::fflush(g_defaultOutputStream);
        std::fflush(stdout);
        make_exec_finished_lock();
    }
    return status;
}

}  // extern "C"
