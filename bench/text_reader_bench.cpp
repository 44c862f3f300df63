// The text reader beside what a user would pick instead: std::ifstream and
// std::getline into a std::vector<std::string>.
//  - loading a file of short lines of 100 KB, 1 MB and 10 MB (and freeing
//    it): time per line, and the heap held once loaded and at the peak of
//    the load, per byte of file;
//  - reading every line of a file of 1,000, 10,000 and 100,000 lines by its
//    number from the first line (recuperer_ligne (slot, i, True)) beside
//    indexing the vector;
//  - reading every line in order, the way callers read a whole file,
//    beside walking the vector.
// Each answer is a copy of the line on both sides.  The summary at the end
// gives the ratio of the times and the peaks of memory.
//
// Figures (Release, 8 shared cores; the time ratio ours / std, and B/B:
// the peak of heap bytes per byte of file):
//   load             100 KB        1 MB          10 MB
//     lines held as 350-character records in a list:
//                    2.4x 27.7 B/B 2.3x 25.9 B/B 28.6x 24.3 B/B (peak 243 MB)
//     lines at their own length, one text and the line ends:
//                    0.6x  2.0 B/B 0.6x  2.6 B/B  0.7x  2.3 B/B (peak 23 MB)
//     (std: 4.5 to 7.1 B/B at the peak; held once loaded: ours 1.5 to 1.7
//     B/B, std 3.4 to 5.1; time per line ours 31-34 ns, std 37-52 ns)
//   by number        1,000 lines   10,000        100,000
//     walk from the first line: 670 ns  8.3 us  292 us a line
//     reached at once:           37 ns   39 ns   37 ns a line (3.8x std,
//     which copies a std::string where the reader builds a bounded string)
//   in order: 36-41 ns a line (4-4.5x std), as before.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "context/services_fichiers.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace {

namespace fic = utilitaires_pour_fichiers_texte;

// A directory of the program's own, removed at the end.
bench_support::scratch_directory& dir() {
    static bench_support::scratch_directory d("zt_reader_bench");
    return d;
}

// Line k of the files: a run of 0 to 16 letters, a blank and the number.
std::string line_text(std::int64_t k) {
    return std::string(static_cast<std::size_t>(k % 17), static_cast<char>('a' + k % 26)) + " " +
           std::to_string(k);
}

struct test_file {
    std::string path;
    std::int64_t bytes = 0;
    std::int64_t lines = 0;
};

// A file of short lines of at least `bytes` bytes, or of exactly `lines`
// lines; written once and kept for the whole program.
test_file make_file(std::int64_t bytes, std::int64_t lines) {
    test_file f;
    f.path = dir().path + "/f_" + std::to_string(bytes) + "_" + std::to_string(lines);
    std::string text;
    for (std::int64_t k = 0; (bytes > 0 && static_cast<std::int64_t>(text.size()) < bytes) ||
                             (lines > 0 && f.lines < lines);
         ++k, ++f.lines)
        text.append(line_text(k)).push_back('\n');
    std::FILE* out = std::fopen(f.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size())
        std::abort();
    std::fclose(out);
    f.bytes = static_cast<std::int64_t>(text.size());
    return f;
}

// The files, made on first use: (bytes, 0) or (0, lines).
const test_file& file_of(std::int64_t bytes, std::int64_t lines) {
    static std::map<std::pair<std::int64_t, std::int64_t>, test_file> files;
    const auto key = std::make_pair(bytes, lines);
    auto it = files.find(key);
    if (it == files.end()) it = files.emplace(key, make_file(bytes, lines)).first;
    return it->second;
}

const test_file& file_of_bytes(std::int64_t bytes) {
    return file_of(bytes, 0);
}
const test_file& file_of_lines(std::int64_t lines) {
    return file_of(0, lines);
}

std::vector<std::string> getline_lines(const std::string& path) {
    std::vector<std::string> v;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

void memory_counters(benchmark::State& state, const test_file& f, std::int64_t peak,
                     std::int64_t held) {
    state.counters["file_bytes"] = static_cast<double>(f.bytes);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["held_per_file_byte"] = static_cast<double>(held) / static_cast<double>(f.bytes);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(f.bytes);
}

void per_line(benchmark::State& state, std::int64_t lines) {
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["time_per_line"] = benchmark::Counter(
        static_cast<double>(lines),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- loading ----

void reader_load(benchmark::State& state) {
    const test_file& f = file_of_bytes(state.range(0));
    const services_fichiers::file_link link = services_fichiers::create_file_link(f.path);
    for (auto _ : state) {
        const std::int32_t slot = fic::ouvrir_fichier(link, false);
        fic::ferme_fichier(slot);
    }
    per_line(state, f.lines);
    std::int64_t held = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        const std::int32_t slot = fic::ouvrir_fichier(link, false);
        held = bench_support::live_heap_bytes();
        fic::ferme_fichier(slot);
    });
    memory_counters(state, f, peak, held);
}

void getline_load(benchmark::State& state) {
    const test_file& f = file_of_bytes(state.range(0));
    for (auto _ : state) {
        std::vector<std::string> v = getline_lines(f.path);
        benchmark::DoNotOptimize(v.data());
    }
    per_line(state, f.lines);
    std::int64_t held = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        std::vector<std::string> v = getline_lines(f.path);
        held = bench_support::live_heap_bytes();
    });
    memory_counters(state, f, peak, held);
}

// ---- every line by its number ----

void reader_every_line_by_number(benchmark::State& state) {
    const test_file& f = file_of_lines(state.range(0));
    const std::int32_t slot =
        fic::ouvrir_fichier(services_fichiers::create_file_link(f.path), false);
    const auto n = static_cast<std::int32_t>(f.lines);
    for (auto _ : state) {
        for (std::int32_t i = 1; i <= n; ++i) {
            const zt_strings::vstring line = fic::recuperer_ligne(slot, i, true);
            benchmark::DoNotOptimize(line.length);
        }
    }
    fic::ferme_fichier(slot);
    per_line(state, f.lines);
}

void vector_every_line_by_index(benchmark::State& state) {
    const test_file& f = file_of_lines(state.range(0));
    const std::vector<std::string> v = getline_lines(f.path);
    for (auto _ : state) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string line = v[i];
            benchmark::DoNotOptimize(line.data());
        }
    }
    per_line(state, f.lines);
}

// ---- every line in order ----

void reader_every_line_in_order(benchmark::State& state) {
    const test_file& f = file_of_lines(state.range(0));
    const std::int32_t slot =
        fic::ouvrir_fichier(services_fichiers::create_file_link(f.path), false);
    for (auto _ : state) {
        fic::reset_fichier(slot);
        while (!fic::fin_de_fichier(slot)) {
            const zt_strings::vstring line = fic::recuperer_ligne(slot, 1, false);
            benchmark::DoNotOptimize(line.length);
        }
    }
    fic::ferme_fichier(slot);
    per_line(state, f.lines);
}

void vector_every_line_in_order(benchmark::State& state) {
    const test_file& f = file_of_lines(state.range(0));
    const std::vector<std::string> v = getline_lines(f.path);
    for (auto _ : state) {
        for (const std::string& s : v) {
            const std::string line = s;
            benchmark::DoNotOptimize(line.data());
        }
    }
    per_line(state, f.lines);
}

}  // namespace

BENCHMARK(reader_load)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(getline_load)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reader_every_line_by_number)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(vector_every_line_by_index)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(reader_every_line_in_order)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(vector_every_line_in_order)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"reader_load", "getline_load"},
                               {"reader_every_line_by_number", "vector_every_line_by_index"},
                               {"reader_every_line_in_order", "vector_every_line_in_order"}});
}
