// dravis run as the environment runs it (a process started in
// standard-output mode in a model workspace, the results written to a
// file, "Mise_en_evidence" given), on nets of 600, 6,000 and 60,000
// places, beside the short awk program a user would write instead for the
// same files: it reads the same matrix and bounds and writes the same
// result and temporary result files, byte for byte (checked once before
// the timing), and the same progress lines.  Both run as processes whose
// standard streams go to /dev/null.
//
// The time of a run is the child's processor time (user and system, from
// wait4), the peak the child's largest resident set (ru_maxrss), which
// counts what the process holds from its start.  The summary sets dravis
// beside awk at each size; the growth shows the step from one size to the
// next: linear work adds the same time per place at each step.
//
// Figures (Release, 8 cores shared with other work, mawk 1.3.4, medians of
// 3 runs; at 600 / 6,000 / 60,000 places):
//   dravis 2.7 ms / 10.6 ms / 91 ms, peak 3.4 / 4.1 / 12.2 MB
//   beside awk: time 0.59x / 0.33x / 0.29x, peak 0.28x / 0.33x / 0.52x
//   growth of dravis: 1.5 us added per place at both steps (10x the size:
//     3.9x then 8.6x the time, the start's fixed cost fading), about 150
//     bytes per place (the place, its name, its list node)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

const std::string dravis = ZT_DRAVIS_PATH;

// What a user writes instead: the matrix's words in an array, then, line
// by line of the bounds, the place's result set.
const std::string awk_program = R"AWK(
FNR == NR { for (i = 1; i <= NF; i++) w[++n] = $i; next }
FNR == 1 {
    k = 1; P = w[k++]; T = w[k++]; k += 2
    print "nombre de places = " P
    for (p = 1; p <= P; p++) { id[p] = w[k++]; print "valeur = " id[p] }
    k += T
    for (p = 1; p <= P; p++) {
        len = w[k++]; name[p] = len > 0 ? w[k++] : ""
        print "num " id[p] ", nom " name[p]
    }
    p = 0
}
FNR > 2 && p < P {
    b = $0; p++
    t = (name[p] != "" ? name[p] : "(unnamed)") " : " b
    print "DE()" > result
    print "RO(" id[p] ")" > result
    print "RT(" length(t) ":" t ")" > result
    print "FE()" > result
    print "XA(" id[p] ",11:ponderation," length(b) ":" b ")" > tmp
}
)AWK";

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) std::abort();
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A model workspace holding a net of `places` places (some unnamed) and
// the bounds of its places, made once per size.
struct workspace {
    bench_support::scratch_directory dir{"zt_dravis_bench"};
    std::int64_t input_bytes = 0;

    explicit workspace(int places) {
        const std::string& d = dir.path;
        if (::mkdir((d + "/ZT_MNGR").c_str(), 0700) != 0) std::abort();
        write_file(d + "/ZT_MNGR/.formalism", "OBU-Net\n");
        write_file(d + "/zt_basic_info",
                   "PC_LINUX\n" + d + "/ADMIN\n" + d + "/WS\n" + d + "/EXE\n" + d + "/TMP\n" + d + "/TOOLS\n");
        const bench_support::net_files net = bench_support::obu_net(places);
        write_file(matrix(), net.matrix);
        write_file(bounds(), net.bounds);
        input_bytes = static_cast<std::int64_t>(net.matrix.size() + net.bounds.size());
    }
    [[nodiscard]] std::string matrix() const { return dir.path + "/ZT_MNGR/.rdp_matrix"; }
    [[nodiscard]] std::string bounds() const { return dir.path + "/ZT_MNGR/.bounds"; }
    [[nodiscard]] std::string result() const { return dir.path + "/result"; }
    [[nodiscard]] std::string tmp() const { return dir.path + "/tmp"; }
    // The files a run writes (dravis appends to its results), removed
    // before each run.
    void clear() const {
        ::unlink(result().c_str());
        ::unlink(tmp().c_str());
        ::unlink((dir.path + "/ZT_MNGR/ZT_exec_finished.lock").c_str());
    }
};

workspace& workspace_of(int places) {
    static std::map<int, std::unique_ptr<workspace>> made;
    std::unique_ptr<workspace>& w = made[places];
    if (!w) w = std::make_unique<workspace>(places);
    return *w;
}

struct child_usage {
    bool ok = false;        // exited with status 0
    double seconds = 0;     // user and system processor time
    std::int64_t peak = 0;  // largest resident set, bytes
};

// Runs the program (found on PATH when its name has no slash) in the
// directory, its standard streams on /dev/null, and waits for it.
child_usage run_child(const std::vector<std::string>& words, const std::string& directory) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return {};
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds(usage.ru_utime) + seconds(usage.ru_stime),
            static_cast<std::int64_t>(usage.ru_maxrss) * 1024};
}

std::vector<std::string> dravis_words(const workspace& w) {
    return {dravis,         "-framwrk_on_fifo", "-std_out", "-u_name", "u",        "-language",
            "FRENCH",       "-end_env_p",       w.bounds(), w.matrix(), w.result(), w.tmp(),
            "Mise_en_evidence"};
}

std::vector<std::string> awk_words(const workspace& w) {
    return {"awk", "-v", "result=" + w.result(), "-v", "tmp=" + w.tmp(), awk_program, w.matrix(), w.bounds()};
}

// Both sides write the same files from the same workspace.
bool same_work(const workspace& w) {
    w.clear();
    if (!run_child(dravis_words(w), w.dir.path).ok) return false;
    const std::string result = read_file(w.result());
    const std::string tmp = read_file(w.tmp());
    w.clear();
    if (!run_child(awk_words(w), w.dir.path).ok) return false;
    return !result.empty() && read_file(w.result()) == result && read_file(w.tmp()) == tmp;
}

void run_as_process(benchmark::State& state, std::vector<std::string> (*words)(const workspace&)) {
    const int places = static_cast<int>(state.range(0));
    const workspace& w = workspace_of(places);
    static std::map<int, bool> checked;
    if (checked.count(places) == 0) checked[places] = same_work(w);
    if (!checked[places]) {
        state.SkipWithError("dravis and awk do not write the same files");
        return;
    }
    const std::vector<std::string> command = words(w);
    std::int64_t peak = 0;
    for (auto _ : state) {
        w.clear();
        const child_usage u = run_child(command, w.dir.path);
        if (!u.ok) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(u.seconds);
        peak = std::max(peak, u.peak);
    }
    state.SetItemsProcessed(state.iterations() * places);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["file_bytes"] = static_cast<double>(w.input_bytes);
}

void dravis_run(benchmark::State& state) { run_as_process(state, dravis_words); }

void awk_script_run(benchmark::State& state) { run_as_process(state, awk_words); }

}  // namespace

BENCHMARK(dravis_run)->Arg(600)->Arg(6000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(awk_script_run)->Arg(600)->Arg(6000)->Arg(60000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv, {{"dravis_run", "awk_script_run"}}, {"dravis_run", "awk_script_run"});
}
