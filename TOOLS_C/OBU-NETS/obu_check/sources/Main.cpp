// obu_check: two small services of the OBU-Net formalism, for the demo
// installation.
//
//   obu_check verify   the formalism's verifier: the stored model
//                      ("ZT_MNGR/.model" of the session's model directory)
//                      must hold at least one place (a node of type
//                      "place"); the count is the answer, an empty net ends
//                      the run with END_TOOL(2), which marks the model
//                      "COMPILED_PB".  A correct net's matrix and the
//                      bounds of its places are written beside the model
//                      ("ZT_MNGR/.rdp_matrix" and "ZT_MNGR/.bounds", see
//                      net_bounds.hpp), for dravis: the session runs the
//                      verifier each time it stores a new model, so they
//                      are always those of the stored model.
//   obu_check echo     answers with the texts the user designated (the
//                      file "supp_info", one text a line), one result each.
//
// Each answer is a text of one line, without a line end: the library sends
// a text line by line, and a line end at its end would begin an empty last
// line, which the editor would show as an empty result ("RT(0:)").
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ZTServVersions.h"
#include "ZtMain.h"
#include "ZtUser.h"
#include "net_bounds.hpp"
#include "zt_env_files.hpp"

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

// The whole file, when it is a regular file that can be read.
bool whole_file(const char* path, std::string& text) {
    std::FILE* in = zt_env_files::open_regular(path);
    if (in == nullptr) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

// The files dravis reads, readable by the session's user alone like the
// rest of its model directory.
constexpr int bounds_file_mode = 0600;

int verify() {
    std::string model;
    if (!whole_file("ZT_MNGR/.model", model)) {
        ZtSendTextResponse("The stored model cannot be read.");
        ZtExit(3);
    }
    net_bounds::net net;
    const std::vector<std::string> bounds = net_bounds::bounds_of(model, net);
    if (net.places.empty()) {
        ZtSendTextResponse("The net has no place: it is not correct.");
        ZtExit(3);
    }
    for (const auto& [path, text] :
         {std::pair<const char*, std::string>{"ZT_MNGR/.rdp_matrix", net_bounds::matrix_text(net)},
          {"ZT_MNGR/.bounds", net_bounds::bounds_text(net, bounds)}})
        if (!zt_env_files::replace_file(path, text.data(), text.size(), bounds_file_mode)) {
            const std::string why = std::string("The bounds of the net cannot be written into ") +
                                    path + ": " + std::strerror(errno) + ".";
            ZtSendTextResponse(why.c_str());
            ZtExit(3);
        }
    const std::string text =
        "The net is correct: " + std::to_string(net.places.size()) + " place(s).";
    ZtSendTextResponse(text.c_str());
    return 0;
}

int echo() {
    long texts = 0;
    (void)each_line("supp_info", [&](const std::string& l) {
        ++texts;
        ZtSendTextResponse(l.c_str());
    });
    if (texts == 0) ZtSendTextResponse("No text was designated.");
    return 0;
}

}  // namespace

extern "C" std::int32_t ZtServiceMain(std::int32_t argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "verify") == 0) return verify();
    if (argc == 2 && std::strcmp(argv[1], "echo") == 0) return echo();
    ZtSendTextResponse(usage);
    ZtExit(3);
}
