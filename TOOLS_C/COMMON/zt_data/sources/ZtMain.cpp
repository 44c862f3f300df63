// The entry of every tool program, in an object of its own: a program
// with a main of its own (a test) links the library without it.
#include "ZtMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "ZtClSend.h"
#include "ZtData.h"
#include "ZtEnv.h"
#include "ZtStart.h"
#include "ZtUser.h"
#include "zt_env_internal.hpp"
#include "zt_exit.hpp"
#include "zt_tool_os.hpp"

using zt_env_internal::format;

namespace {

constexpr const char* kit_warning =
    "#### Warning: this tool carries the identity of the tool library's header (kit DEFAULT).\n"
    "#### Copy the header ZTServVersions.h into the tool's interface directory,\n"
    "#### change its texts (kit, tool name, version and legal notice) to the tool's own,\n"
    "#### put that directory first in the tool's include path,\n"
    "#### and rebuild the tool from clean.\n";

void print_versions() {
    std::printf("%s %s [%s]\nDataMngr %d.%d EnvCom %d.%d UsrInterf %d.%d Tools %d.%d\n",
                ZtEnvToolName(), ZtEnvToolVersion(), ZtEnvToolCopyright(), kZt_DataMngrVersionMajor,
                kZt_DataMngrVersionMinor, kZt_EnvComVersionMajor, kZt_EnvComVersionMinor,
                kZt_UsrInterfVersionMajor, kZt_UsrInterfVersionMinor, kZt_ToolsVersionMajor,
                kZt_ToolsVersionMinor);
}

void announce() {
    const char* name = ZtEnvToolName();
    const char* version = ZtEnvToolVersion();
    const char* notice = ZtEnvToolCopyright();
    const std::string command = format(
        "START_TOOL(1:C,%d,%d,%d,%d,%d,%d,%ld:%s,%ld:%s,%ld:%s)", kZt_DataMngrVersionMajor,
        kZt_DataMngrVersionMinor, kZt_EnvComVersionMajor, kZt_EnvComVersionMinor,
        kZt_UsrInterfVersionMajor, kZt_UsrInterfVersionMinor, static_cast<long>(std::strlen(name)),
        name, static_cast<long>(std::strlen(version)), version,
        static_cast<long>(std::strlen(notice)), notice);
    if (g_ztStartedByZentoria) ZtClSendChannelDolv(nullptr, command.c_str());
}

// A ZtExit that reached a function that lets no exception through (a walk
// of the lists library, a C++ function declared noexcept) ends the tool as
// if it had reached main; anything else ends the process as usual.
[[noreturn]] void on_terminate() {
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const zt_exit::tool_exit& x) {
            zt_exit::service_running = false;
            std::exit(ZTMainEndTool(x.code));
        } catch (...) {
        }
    }
    std::abort();
}

// The service on the tool's own arguments; its result, or the code of the
// ZtExit that ended it.  An exception of the tool's own that escapes the
// service ends the run as a failure, so that the session still receives
// END_TOOL.
std::int32_t run_service(std::int32_t argc, char** argv) {
    zt_exit::service_running = true;
    std::int32_t result = 0;
    try {
        result = ZtServiceMain(argc, argv);
    } catch (const zt_exit::tool_exit& x) {
        result = x.code;
    } catch (const std::exception& x) {
        ZtTrace(format("Zt main:the service ended on an exception: %s", x.what()).c_str());
        result = 3;
    } catch (...) {
        ZtTrace("Zt main:the service ended on an exception");
        result = 3;
    }
    zt_exit::service_running = false;
    return result;
}

// What the tool is for and who starts it, for a person who started it by
// hand.
std::string about(const char* program) {
    return format(
        "%s is %s %s (kit %s), a tool of the Zentoria environment:\n"
        "a session starts it when a user asks its menu entry from an editor, with the\n"
        "environment's parameters before -end_env_p.  By hand:\n"
        "  %s -s [its own parameters]  runs it alone, its results on standard output\n"
        "  %s -version | --version | -kit_name  prints its version or its kit's name\n"
        "  %s -h | --help  prints this text\n",
        program, ZtEnvToolName(), ZtEnvToolVersion(), ZtEnvKitName(), program, program, program);
}

// The words the environment's launch begins with (the platform
// parameters, before "-end_env_p").
constexpr std::string_view platform_words[] = {
    "-framwrk_on_fifo", "-fifo_in_out", "-std_out",         "-u_name",
    "-language",        "-obj_file",    "-txt_file",        "-stt_msg_allowed",
    "-send_dolv_file_allowed",
};

// What is wrong with a command line the environment never gives and that
// asks for nothing a person may ask, naming the word; empty when it may
// run, or asks for the version or the kit's name ("-version", "--version"
// or "-kit_name" first, and no other word).  It needs the standalone word
// "-s" or the environment's "-end_env_p": without either, its first word is
// named when it is none of the environment's, else the missing
// "-end_env_p".
std::string mistake(int argc, char** argv) {
    if (argc < 2) return "no arguments";
    const std::string_view first = argv[1] != nullptr ? argv[1] : "";
    if (first == "-version" || first == "--version" || first == "-kit_name")
        return argc == 2 ? std::string()
                         : std::string(first) + " takes no other word: \"" +
                               (argv[2] != nullptr ? argv[2] : "") + "\"";
    for (int i = 1; i < argc; ++i) {
        const std::string_view w = argv[i] != nullptr ? argv[i] : "";
        if (w == "-s" || w == "-end_env_p") return {};
    }
    for (const std::string_view w : platform_words)
        if (first == w) return "-end_env_p, which ends the environment's parameters, is missing";
    return "the first word must be -s (or -version, --version, -kit_name, --help, or the "
           "environment's parameters up to -end_env_p), not \"" +
           std::string(first) + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    zt_tool_os::ignore_sigpipe();
    std::set_terminate(on_terminate);
    // The program's name without its directory.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "tool";
    if (const char* slash = std::strrchr(program, '/'); slash != nullptr && slash[1] != '\0')
        program = slash + 1;
    // A person's requests, as the first word only (the environment's launch
    // begins with its own parameters): "-h" is "--help", and "--version"
    // prints what "-version" does.
    const std::string_view first = argc >= 2 && argv[1] != nullptr ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(about(program).c_str(), stdout);
        return 0;
    }
    if (const std::string wrong = argc > 0 ? mistake(argc, argv) : std::string(); !wrong.empty()) {
        std::fputs((std::string(program) + ": " + wrong + "\n" + about(program)).c_str(), stderr);
        return 2;
    }
    if (first == "--version") {
        print_versions();
        return 0;
    }
    const std::int32_t k = ZtEnvInit(argc, argv);
    switch (k) {
        case kZt_EnvInitVersion:
            print_versions();
            return 0;
        case kZt_EnvInitKitName:
            std::printf("%s\n", ZtEnvKitName());
            return 0;
        case kZt_EnvInitRefused:
            for (int i = 0; i < argc; ++i)
                std::fprintf(stderr, "argv[%d] = %s\n", i, argv[i] != nullptr ? argv[i] : "");
            return 1;
        default:
            break;
    }
    if (std::strcmp(ZtEnvKitName(), "DEFAULT") == 0) std::fputs(kit_warning, stderr);
    ZtDataInit();
    ZtUserInit();
    announce();
    ZtEnvReadBasicInfo();
    std::int32_t result = 0;
    if (k == kZt_EnvInitNoArgument) {
        result = run_service(argc, argv);
    } else {
        // The marker word becomes the tool's argv[0], blanked.
        argv[k][0] = '\0';
        result = run_service(argc - k, argv + k);
    }
    return ZTMainEndTool(result);
}
