// obu_check: two small services of the OBU-Net formalism, for the demo
// installation.
//
//   obu_check verify   the formalism's verifier: the stored model
//                      ("ZT_MNGR/.model" of the session's model directory)
//                      must hold at least one place (a CN command); the
//                      count is the answer, an empty net ends the run with
//                      END_TOOL(2), which marks the model "COMPILED_PB".
//   obu_check echo     answers with the texts the user designated (the
//                      file "supp_info", one text a line), one result each.
#include <cstdio>
#include <cstring>
#include <string>

#include "ZTServVersions.h"
#include "ZtMain.h"
#include "ZtUser.h"

// The tool's identity, in place of the library's defaults: the kit of the
// demo's OBU-Net tools, the name the answers show ("from obu_check:") and
// the notice the editor shows at each run.
extern "C" const char kZt_KitName[] = "OBU_NET_DEMO";
extern "C" const char kZt_ToolName[] = "obu_check";
extern "C" const char kZt_ToolVersion[] = "1.0";
extern "C" const char kZt_ToolCopyright[] =
    "Zentoria demo tool for OBU-Net models, provided as is, without warranty";

namespace {

constexpr const char* usage = "obu_check verify | obu_check echo";

// The lines of a file of the working directory; false when it cannot be
// read.
template <typename F>
bool each_line(const char* path, F&& f) {
    std::FILE* in = std::fopen(path, "r");
    if (in == nullptr) return false;
    char line[1024];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        f(std::string(line, n));
    }
    std::fclose(in);
    return true;
}

int verify() {
    long places = 0;
    if (!each_line("ZT_MNGR/.model", [&](const std::string& l) {
            if (l.rfind("CN(", 0) == 0) ++places;
        })) {
        ZtSendTextResponse("The stored model cannot be read.\n");
        ZtExit(3);
    }
    if (places == 0) {
        ZtSendTextResponse("The net has no place: it is not correct.\n");
        ZtExit(3);
    }
    const std::string text = "The net is correct: " + std::to_string(places) + " place(s).\n";
    ZtSendTextResponse(text.c_str());
    return 0;
}

int echo() {
    long texts = 0;
    (void)each_line("supp_info", [&](const std::string& l) {
        ++texts;
        ZtSendTextResponse((l + "\n").c_str());
    });
    if (texts == 0) ZtSendTextResponse("No text was designated.\n");
    return 0;
}

}  // namespace

extern "C" std::int32_t ZtServiceMain(std::int32_t argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "verify") == 0) return verify();
    if (argc == 2 && std::strcmp(argv[1], "echo") == 0) return echo();
    ZtSendTextResponse(usage);
    ZtExit(3);
}
