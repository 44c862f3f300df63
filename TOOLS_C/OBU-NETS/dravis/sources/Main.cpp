// dravis, the bound display of OBU-Net nets: given the text of the bounds
// computed for the places of a net and the net's matrix file, it writes
// for every place one result set naming the place and its bound, and with
// "Mise_en_evidence" designates the place and sets its "ponderation"
// attribute to the bound (XA commands in the temporary result file).
//
//   dravis <bounds file> <matrix file> <result file> <temporary result file> [Mise_en_evidence]
//
// Each result file holds what this run writes alone: a file found at its
// name is emptied first, so that a session that names the same files at
// every question finds there the last answer only, never every answer one
// after the other; "/dev/stdout" as the result file writes the result sets
// on the tool's standard output, which the environment's standard-output
// mode reads (and appends to its own result file of the run).  The progress lines go to
// standard output when the tool runs by hand and to standard error when
// the environment started it, so that they never mix with the results.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ListePlaces.h"
#include "ZTServVersions.h"
#include "ZtEnv.h"
#include "ZtMain.h"
#include "ZtUser.h"
#include "zt_env_files.hpp"

// The tool's identity, in place of the library's defaults: the kit of the
// demo's OBU-Net tools, the name the answers show and the notice the
// editor shows at each run.
extern "C" const char kZt_KitName[] = "OBU_NET_DEMO";
extern "C" const char kZt_ToolName[] = "dravis";
extern "C" const char kZt_ToolVersion[] = "1.0";
extern "C" const char kZt_ToolCopyright[] =
    "Zentoria demo bound display for OBU-Net nets, provided as is, without warranty";

namespace {

constexpr const char* usage =
    "dravis <bounds file> <matrix file> <result file> <temporary result file> [Mise_en_evidence]";

// The streams of the four files, kept for the report of a failed write,
// and the stream of the progress lines.
struct files {
    std::FILE* bornes = nullptr;
    std::FILE* matrice = nullptr;
    std::FILE* resultat = nullptr;
    std::FILE* resultatTmp = nullptr;
    std::FILE* progress = nullptr;
};

void flush_results(const files& f) {
    if (f.resultat != nullptr) std::fflush(f.resultat);
    if (f.resultatTmp != nullptr) std::fflush(f.resultatTmp);
    if (f.progress != nullptr) std::fflush(f.progress);
}

// The progress lines' stream: standard output when the tool runs by hand;
// when the environment started it, standard error through a buffered
// stream of its own (standard error itself writes every line at once:
// three writes a place), flushed before a response and at the end.
std::FILE* open_progress() {
    if (!g_ztStartedByZentoria) return stdout;
    const int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : ::fdopen(copy, "w");
    if (stream != nullptr) return stream;
    if (copy >= 0) ::close(copy);
    return stderr;
}

// The text response for the path, then the end of the run with
// END_TOOL(2).  The texts are one line without a line end at their end,
// which would give the editor an empty last result.  What was written so far goes out first, so that the
// response comes after it when both share the standard output.
[[noreturn]] void fail(const files& f, const char* pattern, const char* path) {
    flush_results(f);
    const int n = std::snprintf(nullptr, 0, pattern, path);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, path);
    ZtSendTextResponse(text.c_str());
    ZtExit(3);
}

// A result file: the standard output (or error) itself for its /dev name,
// otherwise the file emptied (created when missing), never through a link
// planted at its name nor waiting on a named pipe.
std::FILE* open_result(const char* path) {
    const std::string_view p(path);
    const int fd = p == "/dev/stdout" ? 1 : p == "/dev/stderr" ? 2 : -1;
    if (fd < 0) return zt_env_files::open_anew(path, 0600);
    // A stream of its own on a copy of the descriptor: closing it leaves
    // the library's standard output open for END_TOOL.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* stream = ::fdopen(copy, "a");
    if (stream == nullptr) ::close(copy);
    return stream;
}

}  // namespace

extern "C" std::int32_t ZtServiceMain(std::int32_t argc, char** argv) {
    files f;
    if (argc != 5 && argc != 6) {
        ZtSendTextResponse(usage);
        ZtExit(3);
    }
    if ((f.bornes = zt_env_files::open_regular(argv[1])) == nullptr)
        fail(f, "Could not open-read text bound '%s'.", argv[1]);
    if ((f.matrice = zt_env_files::open_regular(argv[2])) == nullptr)
        fail(f, "Could not open-read matrice '%s'.", argv[2]);
    if ((f.resultat = open_result(argv[3])) == nullptr)
        fail(f, "Could not open-write result '%s'.", argv[3]);
    if ((f.resultatTmp = open_result(argv[4])) == nullptr)
        fail(f, "Could not open-write tmp result '%s'.", argv[4]);
    const bool miseEnEvidence = argc == 6 && std::strcmp(argv[5], "Mise_en_evidence") == 0;

    f.progress = open_progress();
    if (ListePlacesInitialiser(f.matrice, f.progress) != 0)
        fail(f, "Could not read matrice '%s'.", argv[2]);
    if (ListePlacesLireBorne(f.bornes, f.resultat, f.resultatTmp, miseEnEvidence) != 0)
        fail(f, "Could not read text bound '%s'.", argv[1]);
    std::fclose(f.bornes);
    std::fclose(f.matrice);
    if (f.progress != stdout && f.progress != stderr) std::fclose(f.progress);
    f.progress = nullptr;
    // A result that could not be written whole is no success.
    const bool result_written = std::ferror(f.resultat) == 0 && std::fclose(f.resultat) == 0;
    f.resultat = nullptr;
    if (!result_written) fail(f, "Could not write result '%s'.", argv[3]);
    const bool tmp_written = std::ferror(f.resultatTmp) == 0 && std::fclose(f.resultatTmp) == 0;
    f.resultatTmp = nullptr;
    if (!tmp_written) fail(f, "Could not write tmp result '%s'.", argv[4]);
    return 1;
}
