// What the benchmarks share: a count of the heap the program holds, and a
// main that runs the benchmarks and then prints, for each of our cases
// beside the form a user would pick instead, the ratio of the two times and
// of the two peaks of memory.
//
// Include this header from exactly one source of a benchmark program: it
// replaces the program's malloc, calloc, realloc, free and the aligned
// forms, so that every block counts, whoever takes it (operator new, a
// scanner's buffer, a C library such as RapidJSON's allocator).  They count
// only while a measure runs (peak_heap_bytes); otherwise they cost one test
// more than the allocator's own, so the timed loops run at the allocator's
// own speed.  A byte counted is a byte the allocator sets aside for the
// block (its usable size and the word before it), so small blocks count
// what they really cost.  The lists' cells and caches come from pools
// (containers/pool_blocs.hpp) that keep their chunks: a block a pool hands
// out counts at the bytes it takes in its chunk, the chunks themselves not
// at all, so that a measure counts what the blocks in use cost whether or
// not an earlier run already carved their chunks.  A pool hands out blocks
// without the allocator, so a measure adds the most pool bytes in use at
// once to the most other heap bytes held at once: the peak given is at most
// that much above the true one.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "containers/pool_blocs.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"

// Registers a benchmark at the three sizes most of them run at.
#define ZT_BENCH_THREE_SIZES(b, unit) b->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(unit)

namespace bench_support {

// A directory of the benchmark's own under /tmp (its name begins with
// `prefix`), removed with what it holds when the program ends.
struct scratch_directory {
    std::string path;
    explicit scratch_directory(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "_XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        path = name;
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A file of the benchmark's, written whole (the program stops when it
// cannot be).
inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) std::abort();
}

// An installation of the benchmark's own, made once for the program: a
// global administration directory (admin) and a temporary-data directory
// under a scratch directory, which is the working directory; the global
// context and the path builder started in it.
struct small_installation {
    scratch_directory root;
    std::string admin = root.path + "/ADMIN";
    std::string tmp = root.path + "/TMP";
    explicit small_installation(const std::string& prefix) : root(prefix) {
        if (::mkdir(admin.c_str(), 0755) != 0 || ::mkdir(tmp.c_str(), 0700) != 0) std::abort();
        write_file(root.path + "/zt_basic_info", "PC_LINUX\n" + admin + "\n" + root.path + "\n" +
                                                     root.path + "\n" + tmp + "\n" + root.path +
                                                     "\n");
        if (::chdir(root.path.c_str()) != 0) std::abort();
        contexte_global::init_global_context();
        services_fichiers::init_services_fichiers(false);
    }
};

// The files dravis reads for a net of `places` places and no transition:
// the matrix (place ids from 2, every tenth place from the fourth unnamed,
// the others "pNNNNN") and the bounds of the places (every fifth "inf").
struct net_files {
    std::string matrix;
    std::string bounds;
};
inline net_files obu_net(int places) {
    net_files f{std::to_string(places) + "\n0\n0 0\n", "bounds of the places\n----\n"};
    for (int i = 0; i < places; ++i) f.matrix += std::to_string(i + 2) + "\n";
    for (int i = 0; i < places; ++i) {
        f.matrix += i % 10 == 3 ? std::string("0\n") : "6 p" + std::to_string(100000 + i).substr(1) + "\n";
        f.bounds += i % 5 == 0 ? std::string("inf\n") : "[0," + std::to_string(i % 7) + "]\n";
    }
    return f;
}

struct heap_count {
    bool on = false;
    std::int64_t live = 0;       // bytes held since the measure began
    std::int64_t peak = 0;       // most bytes held at once since then
    std::int64_t heap_peak = 0;  // the same without the pools' blocks
    // The pools' chunk bytes and bytes in use when the measure began.
    std::int64_t pool_reserved = 0;
    std::int64_t pool_in_use = 0;
    // The most heap bytes held at once since the measure began, the chunks
    // the pools carved meanwhile counted at their size and their blocks not
    // counted again.
    std::int64_t raw_peak = 0;
};

inline heap_count& counter() noexcept {
    static heap_count c;
    return c;
}

// Bytes held since the measure began: the heap's, less the chunks the
// pools carved meanwhile, plus the pools' blocks in use.
inline std::int64_t held(const heap_count& c) noexcept {
    return c.live - (pool_blocs_detail::octets_reserves - c.pool_reserved) +
           (pool_blocs_detail::octets_en_usage - c.pool_in_use);
}

inline std::int64_t block_bytes(void* p) noexcept {
    return static_cast<std::int64_t>(malloc_usable_size(p) + sizeof(std::size_t));
}

inline void count_taken(void* p) noexcept {
    heap_count& c = counter();
    if (!c.on || p == nullptr) return;
    c.live += block_bytes(p);
    c.raw_peak = std::max(c.raw_peak, c.live);
    c.peak = std::max(c.peak, held(c));
    c.heap_peak = std::max(c.heap_peak, c.live - (pool_blocs_detail::octets_reserves - c.pool_reserved));
}

// A block taken before the measure began and freed during it is not
// subtracted below zero.
inline void count_given(void* p) noexcept {
    heap_count& c = counter();
    if (c.on && p != nullptr) c.live = std::max<std::int64_t>(0, c.live - block_bytes(p));
}

// The heap bytes held by what was allocated since the measure began.
inline std::int64_t live_heap_bytes() noexcept {
    return held(counter());
}

// Runs f with the count on, and answers the most heap bytes held at once by
// what f allocated.  f should free what it allocates, and allocate what it
// frees.
template <class F>
std::int64_t peak_heap_bytes(F&& f) {
    heap_count& c = counter();
    c = heap_count{true, 0, 0, 0, pool_blocs_detail::octets_reserves, pool_blocs_detail::octets_en_usage};
    pool_blocs_detail::pic_en_usage = pool_blocs_detail::octets_en_usage;
    f();
    c.peak = std::max({c.peak, held(c), c.heap_peak + (pool_blocs_detail::pic_en_usage - c.pool_in_use)});
    c.on = false;
    return c.peak;
}

// The same, the chunks the pools carve while f runs counted at their size
// (every byte f made the allocator set aside) in place of the blocks they
// hand out.
template <class F>
std::int64_t peak_heap_bytes_with_chunks(F&& f) {
    (void)peak_heap_bytes(f);
    return counter().raw_peak;
}

// How a measure counts the pools: their blocks in use, or the chunks they
// carve at their size.
enum class pool_count { blocks, chunks };

// The peak of heap bytes of one run of f in a forked child of this
// process: what f needs when nothing it keeps from one run to the next
// (buffers, pools' chunks) was made yet, as long as this process never ran
// it before.  -1 when the child could not report.
template <class F>
std::int64_t peak_in_fresh_child(F&& f, pool_count pools = pool_count::blocks) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(p[0]);
        const std::int64_t peak =
            pools == pool_count::chunks ? peak_heap_bytes_with_chunks(f) : peak_heap_bytes(f);
        const bool written = ::write(p[1], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
        ::_exit(written ? 0 : 1);
    }
    ::close(p[1]);
    std::int64_t peak = -1;
    if (child < 0 || ::read(p[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = -1;
    ::close(p[0]);
    if (child > 0) {
        int status = 0;
        (void)::waitpid(child, &status, 0);
    }
    return peak;
}

// One of our cases beside the form a user would pick instead: the names of
// the two benchmark families, which take the same arguments.
struct comparison {
    std::string ours;
    std::string theirs;
};

namespace detail {

// The console report, plus the figures the summary needs by run name: the
// processor time per iteration (less disturbed than the elapsed time on a
// machine that other work shares; for a benchmark that sets its own time,
// UseManualTime, the time it set: a child process's processor time, say)
// and the counters "peak_bytes" and "wire_bytes" (or "file_bytes", or
// "element_bytes": what the peak is compared with).  With repetitions, the
// median is kept.
class summary_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& reports) override {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.str();
            if (!median && medians_.count(name) != 0) continue;
            if (median) medians_.insert(name);
            figures f;
            const bool manual = r.run_name.time_type == "manual_time";
            f.seconds = (manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) /
                        benchmark::GetTimeUnitMultiplier(r.time_unit);
            for (const auto& [counter, value] : r.counters) f.counters[counter] = value.value;
            if (runs_.count(name) == 0) order_.push_back(name);
            runs_[name] = f;
        }
    }

    // One line per size of each comparison: the ratio of the times, the
    // ratio of the peaks, each side's peak, and each side's peak per byte of
    // what it holds.
    void print_summary(const std::vector<comparison>& pairs) const {
        std::printf(
            "\nSummary: ours / what a user would pick instead (processor time; peak heap bytes%s)\n",
            medians_.empty() ? "" : "; medians of the repetitions");
        std::printf("%-38s %-34s %8s %8s %10s %10s %9s %9s\n", "ours (size)", "beside", "time", "peak",
                    "ours peak", "their peak", "ours B/B", "their B/B");
        for (const comparison& p : pairs) {
            // Our runs of the comparison, by their arguments (repetitions
            // interleaved at random run them in any order).
            std::vector<std::string> ours;
            for (const std::string& name : order_)
                if (name.rfind(p.ours + "/", 0) == 0) ours.push_back(name);
            std::stable_sort(ours.begin(), ours.end(), [](const std::string& a, const std::string& b) {
                return arguments(a) < arguments(b);
            });
            for (const std::string& name : ours) {
                const std::string size = name.substr(p.ours.size());
                const auto other = runs_.find(p.theirs + size);
                if (other == runs_.end()) continue;
                const figures& f = runs_.at(name);
                const figures& g = other->second;
                const double peak = f.get("peak_bytes");
                const double their_peak = g.get("peak_bytes");
                const double per =
                    f.get("wire_bytes") + f.get("file_bytes") + f.get("element_bytes");
                std::printf(
                    "%-38s %-34s %7.2fx %8s %10s %10s %9s %9s\n", name.c_str(), p.theirs.c_str(),
                    f.seconds / g.seconds,
                    peak > 0 && their_peak > 0 ? (format(peak / their_peak) + "x").c_str() : "-",
                    f.has("peak_bytes") ? bytes(peak).c_str() : "-",
                    g.has("peak_bytes") ? bytes(their_peak).c_str() : "-",
                    peak > 0 && per > 0 ? format(peak / per).c_str() : "-",
                    their_peak > 0 && per > 0 ? format(their_peak / per).c_str() : "-");
            }
        }
    }

    // For each family, one line per step from one size to the next: the
    // ratio of the sizes, of the times and of the peaks, and the time that
    // each element added costs.  Linear work shows a time ratio that nears
    // the size ratio as the fixed cost (a process's start, say) fades.
    void print_growth(const std::vector<std::string>& families) const {
        if (families.empty()) return;
        std::printf("\nGrowth: from one size to the next (processor time; peak bytes)\n");
        std::printf("%-40s %8s %8s %8s %16s\n", "family: size > size", "size", "time", "peak",
                    "added time/elt");
        for (const std::string& family : families) {
            // By size, whatever order the runs took.
            std::vector<std::string> names;
            for (const std::string& name : order_)
                if (name.rfind(family + "/", 0) == 0) names.push_back(name);
            std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return arguments(a) < arguments(b);
            });
            const std::string* before = nullptr;
            for (const std::string& name : names) {
                if (before != nullptr) {
                    const figures& a = runs_.at(*before);
                    const figures& b = runs_.at(name);
                    const double na = size_of(*before, family);
                    const double nb = size_of(name, family);
                    const double pa = a.get("peak_bytes");
                    const double pb = b.get("peak_bytes");
                    const std::string step = family + " " + format_size(na) + " > " + format_size(nb);
                    std::printf("%-40s %7.2fx %7.2fx %8s %13.0f ns\n", step.c_str(), nb / na,
                                b.seconds / a.seconds, pa > 0 && pb > 0 ? (format(pb / pa) + "x").c_str() : "-",
                                nb > na ? (b.seconds - a.seconds) / (nb - na) * 1e9 : 0.0);
                }
                before = &name;
            }
        }
    }

  private:
    static std::string format_size(double n) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", n);
        return text;
    }

    // The size of a run: the first argument after the family's name.
    static double size_of(const std::string& name, const std::string& family) {
        return std::strtod(name.c_str() + family.size() + 1, nullptr);
    }

    struct figures {
        double seconds = 0;
        std::map<std::string, double> counters;
        double get(const std::string& n) const {
            const auto it = counters.find(n);
            return it == counters.end() ? 0 : it->second;
        }
        bool has(const std::string& n) const { return counters.count(n) != 0; }
    };

    static std::string format(double r) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", r);
        return text;
    }

    // The numbers of a run name's arguments ("x/100/2" gives 100, 2).
    static std::vector<long long> arguments(const std::string& name) {
        std::vector<long long> numbers;
        for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            numbers.push_back(std::atoll(name.c_str() + at + 1));
        return numbers;
    }

    // A count of bytes in B, KB, MB or GB (powers of 1024).
    static std::string bytes(double b) {
        if (b < 0) return "-";
        const char* units[] = {"B", "KB", "MB", "GB"};
        int u = 0;
        while (b >= 1024 && u < 3) {
            b /= 1024;
            ++u;
        }
        char text[32];
        std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", b, units[u]);
        return text;
    }

    std::map<std::string, figures> runs_;
    std::vector<std::string> order_;  // run names in the order they ran
    std::set<std::string> medians_;
};

}  // namespace detail

// The benchmark program's main: runs the benchmarks the command line
// selects, then prints the summary of the comparisons and the growth of
// the families named in `growths`.  The allocator keeps its own settings:
// what it costs to take memory from the system and give it back (page
// faults included) is part of what each side costs.
inline int run(int argc, char** argv, const std::vector<comparison>& pairs,
               const std::vector<std::string>& growths = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    detail::summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary(pairs);
    reporter.print_growth(growths);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support

// The program's allocation functions, counted (see the head of this file):
// the C library's own, reached under their internal names.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) noexcept {
    void* p = __libc_malloc(n);
    bench_support::count_taken(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    void* p = __libc_calloc(n, size);
    bench_support::count_taken(p);
    return p;
}
void* realloc(void* p, std::size_t n) noexcept {
    if (p == nullptr) return malloc(n);
    const std::int64_t before = bench_support::block_bytes(p);
    void* q = __libc_realloc(p, n);
    bench_support::heap_count& c = bench_support::counter();
    if (c.on && (q != nullptr || n == 0)) {
        c.live = std::max<std::int64_t>(0, c.live - before);
        bench_support::count_taken(q);
    }
    return q;
}
void free(void* p) noexcept {
    bench_support::count_given(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
    void* p = __libc_memalign(alignment, n);
    bench_support::count_taken(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    return memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    void* p = memalign(alignment, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
