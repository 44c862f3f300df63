// The usage report over accounting files of 10,000, 100,000 and 1,000,000
// runs (about 46 bytes a line: 200 users, 50 tools, two years of dates),
// beside what a user would write instead: std::ifstream and std::getline,
// the line cut at its TABs, a std::map<std::string, long> counting pass,
// and the same report written with std::ofstream.
//  - by user: the map keyed by the user field;
//  - by day: the map keyed by "year/month/day", the user's side reading the
//    year, the month's name and the day of the date field itself.
// Both sides read the whole file and write the report file, and must write
// the same bytes (checked once for each kind and size before it is timed;
// a case whose sides differ is reported as an error).  The summary at
// the end gives the ratio of the times and of the peaks of heap memory, and
// each side's peak per byte of the accounting file.
//
// Figures (Release, 8 shared cores, medians of 3; processor time, ours /
// std; peak heap bytes per byte of the accounting file):
//   runs             10,000          100,000         1,000,000
//   by user          6.4 ms  3.0x    61 ms  3.2x     606 ms  3.2x
//   by day           6.1 ms  2.1x    56 ms  2.1x     570 ms  2.2x
//   peak             1.43 B/B        1.37 B/B        1.25 B/B (62 MB for 49 MB)
// Ours holds the whole file in the text reader (its lines at their own
// length, about 1.2 bytes a byte) while it counts; the std side streams
// it and holds only its map (24 KB).  Our time per line (0.6 us) is the
// reader's load, the date read back by services_fichiers::string_to_date
// and the status image; before string_to_date split its text in one pass
// (it took a reader slot and cut each of the six words from the start) it
// was 1.25 us, and 1,000,000 runs took 1.27 s by user.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "bench/bench_support.hpp"
#include "context/contexte_global.hpp"
#include "context/services_fichiers.hpp"
#include "registries/accounting_management.hpp"
#include "system/framework_err_msg.hpp"

namespace {

namespace am = accounting_management;

constexpr std::array<const char*, 12> month_names{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The installation the reports run in, made once for the program: its
// global administration directory holds the accounting files, its working
// directory the catalogue.
struct installation : bench_support::small_installation {
    std::string report = root.path + "/report";
    installation() : small_installation("zt_accounting_bench") {
        write(root.path + "/frmwrk_msg.ENGLISH",
              "347\tTool runs by user\n349\tTool runs by date\n352\tTotal\n");
        framework_err_msg::internal_msg_erreur::init_gest_message_generique("frmwrk_msg.ENGLISH");
    }
    static void write(const std::string& path, const std::string& text) {
        bench_support::write_file(path, text);
    }
};

installation& inst() {
    static installation i;
    return i;
}

// The accounting file of `runs` runs: each size is written once beside the
// installation and linked in as "ZT_accounting" when its cases run.
// Answers its size in bytes.
std::int64_t accounting_file(std::int64_t runs) {
    static std::map<std::int64_t, std::int64_t> sizes;
    const std::string kept = inst().root.path + "/accounting_" + std::to_string(runs);
    if (sizes.count(runs) == 0) {
        std::string text;
        std::uint32_t x = 12345;
        for (std::int64_t k = 0; k < runs; ++k) {
            x = x * 1103515245u + 12345u;
            const std::int64_t day = k * 730 / runs;  // two years, in order
            const std::int64_t month = day / 61 % 12;
            text += std::to_string(2009 + day / 365) + "-" + month_names[month] + "-" +
                    std::to_string(10 + day % 18) + "-" + std::to_string(x % 24) + "-" +
                    std::to_string(x / 24 % 60) + "-" + std::to_string(x / 1440 % 60) + "\tuser" +
                    std::to_string(x / 7 % 200) + "\tCheck model " + std::to_string(x / 11 % 50) +
                    (x % 3 == 0 ? "\tEND_PB\n" : "\tEND_OK\n");
        }
        installation::write(kept, text);
        sizes[runs] = static_cast<std::int64_t>(text.size());
    }
    const std::string path = inst().admin + "/ZT_accounting";
    (void)::unlink(path.c_str());
    if (::link(kept.c_str(), path.c_str()) != 0) std::abort();
    return sizes[runs];
}

// ---- ours ----

void report(bool by_user) {
    am::produce_ascii_from_accounting(services_fichiers::create_file_link(inst().report), by_user,
                                      false, !by_user, false, zt_strings::empty_vstring,
                                      zt_strings::empty_vstring);
}

// ---- what a user would write ----

// The fields of a line at its TABs.
std::array<std::string_view, 4> fields(std::string_view line) {
    std::array<std::string_view, 4> f{};
    for (std::string_view& field : f) {
        const std::size_t tab = line.find('\t');
        field = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return f;
}

// "2010-MAR-07-9-5-3" as "2010/03/07".
std::string day_of(std::string_view date) {
    const std::size_t a = date.find('-');
    const std::size_t b = date.find('-', a + 1);
    const std::size_t c = date.find('-', b + 1);
    const std::string_view name = date.substr(a + 1, b - a - 1);
    int month = 0;
    for (std::size_t m = 0; m < month_names.size(); ++m)
        if (name == month_names[m]) month = static_cast<int>(m) + 1;
    const std::string_view day = date.substr(b + 1, c - b - 1);
    return std::string(date.substr(0, a)) + (month < 10 ? "/0" : "/") + std::to_string(month) +
           (day.size() < 2 ? "/0" : "/") + std::string(day);
}

void std_report(bool by_user) {
    std::map<std::string, long> count;
    {
        std::ifstream in(inst().admin + "/ZT_accounting");
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            const auto f = fields(line);
            ++count[by_user ? std::string(f[1]) : day_of(f[0])];
        }
    }
    std::ofstream out(inst().report);
    out << (by_user ? "Tool runs by user\n" : "Tool runs by date\n");
    long total = 0;
    for (const auto& [name, n] : count) {
        out << '\t' << name << "\t " << n << '\n';
        total += n;
    }
    out << "Total\t " << total << '\n';
}

// ---- the cases ----

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether both sides write the same report, byte for byte, from the
// accounting file in place: checked once for each kind and size, by
// whichever of the two cases runs first.
bool same_reports(bool by_user, std::int64_t runs) {
    static std::map<std::pair<bool, std::int64_t>, bool> checked;
    const auto key = std::make_pair(by_user, runs);
    if (checked.count(key) == 0) {
        report(by_user);
        const std::string ours = contents(inst().report);
        std_report(by_user);
        checked[key] = !ours.empty() && ours == contents(inst().report);
    }
    return checked[key];
}

template <class F>
void measure(benchmark::State& state, bool by_user, F&& run) {
    const std::int64_t runs = state.range(0);
    const std::int64_t bytes = accounting_file(runs);
    if (!same_reports(by_user, runs)) {
        state.SkipWithError("the two sides wrote different reports");
        return;
    }
    for (auto _ : state) run();
    state.SetItemsProcessed(state.iterations() * runs);
    state.counters["time_per_line"] = benchmark::Counter(
        static_cast<double>(runs),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const std::int64_t peak = bench_support::peak_heap_bytes(run);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

void report_by_user(benchmark::State& state) {
    measure(state, true, [] { report(true); });
}
void map_by_user(benchmark::State& state) {
    measure(state, true, [] { std_report(true); });
}
void report_by_day(benchmark::State& state) {
    measure(state, false, [] { report(false); });
}
void map_by_day(benchmark::State& state) {
    measure(state, false, [] { std_report(false); });
}

}  // namespace

BENCHMARK(report_by_user)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(map_by_user)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(report_by_day)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(map_by_day)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"report_by_user", "map_by_user"}, {"report_by_day", "map_by_day"}},
                              {"report_by_user", "report_by_day"});
}
