// The text reader beside what a user would pick instead: std::ifstream and
// std::getline into a std::vector<std::string>.
//  - loading a file of 100 KB, 1 MB and 10 MB and reading every line in
//    order (ouvrir_fichier, then recuperer_ligne (slot, 1, False) until the
//    end, then ferme_fichier), beside reading the lines into the vector and
//    taking a copy of each; for three kinds of lines: short ones (0 to 16
//    letters and a number), long ones (340 characters) and empty ones; the
//    time per line, and the heap held once loaded and at the peak, per byte
//    of file;
//  - reading every line of a file of 1,000, 10,000 and 100,000 short lines
//    by its number from the first line (recuperer_ligne (slot, i, True))
//    beside indexing the vector;
//  - reading every line in order of an open file, beside walking the
//    vector.
// Each answer is a copy of the line on both sides.  The summary at the end
// gives the ratio of the times and the peaks of memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>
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

// The kinds of lines of the files.
enum line_kind : std::int64_t { SHORT = 0, LONG = 1, EMPTY = 2 };

// Line k of a file: a run of 0 to 16 letters, a blank and the number; or
// 340 characters; or nothing.
std::string line_text(std::int64_t k, std::int64_t kind = SHORT) {
    if (kind == EMPTY) return {};
    if (kind == LONG) {
        std::string line = std::to_string(k) + " ";
        line.resize(340, static_cast<char>('a' + k % 26));
        return line;
    }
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
test_file make_file(std::int64_t bytes, std::int64_t lines, std::int64_t kind) {
    test_file f;
    f.path = dir().path + "/f_" + std::to_string(bytes) + "_" + std::to_string(lines) + "_" +
             std::to_string(kind);
    std::string text;
    for (std::int64_t k = 0; (bytes > 0 && static_cast<std::int64_t>(text.size()) < bytes) ||
                             (lines > 0 && f.lines < lines);
         ++k, ++f.lines)
        text.append(line_text(k, kind)).push_back('\n');
    std::FILE* out = std::fopen(f.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size())
        std::abort();
    std::fclose(out);
    f.bytes = static_cast<std::int64_t>(text.size());
    return f;
}

// The files, made on first use: (bytes, 0) or (0, lines), of a kind of
// lines.
const test_file& file_of(std::int64_t bytes, std::int64_t lines, std::int64_t kind = SHORT) {
    static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, test_file> files;
    const auto key = std::make_tuple(bytes, lines, kind);
    auto it = files.find(key);
    if (it == files.end()) it = files.emplace(key, make_file(bytes, lines, kind)).first;
    return it->second;
}

const test_file& file_of_bytes(std::int64_t bytes, std::int64_t kind) {
    return file_of(bytes, 0, kind);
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

// ---- loading and reading every line ----

// Opens the file, reads every line in order and closes it; `held` receives
// the heap held once the lines are loaded.
void reader_read_file(const services_fichiers::file_link& link, std::int64_t* held) {
    const std::int32_t slot = fic::ouvrir_fichier(link, false);
    if (held != nullptr) *held = bench_support::live_heap_bytes();
    while (!fic::fin_de_fichier(slot)) {
        const zt_strings::vstring line = fic::recuperer_ligne(slot, 1, false);
        benchmark::DoNotOptimize(line.length);
    }
    fic::ferme_fichier(slot);
}

void getline_read_file(const std::string& path, std::int64_t* held) {
    const std::vector<std::string> v = getline_lines(path);
    if (held != nullptr) *held = bench_support::live_heap_bytes();
    for (const std::string& s : v) {
        const std::string line = s;
        benchmark::DoNotOptimize(line.data());
    }
}

void reader_load(benchmark::State& state) {
    const test_file& f = file_of_bytes(state.range(0), state.range(1));
    const services_fichiers::file_link link = services_fichiers::create_file_link(f.path);
    for (auto _ : state) reader_read_file(link, nullptr);
    per_line(state, f.lines);
    std::int64_t held = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { reader_read_file(link, &held); });
    memory_counters(state, f, peak, held);
}

void getline_load(benchmark::State& state) {
    const test_file& f = file_of_bytes(state.range(0), state.range(1));
    for (auto _ : state) getline_read_file(f.path, nullptr);
    per_line(state, f.lines);
    std::int64_t held = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { getline_read_file(f.path, &held); });
    memory_counters(state, f, peak, held);
}

// ---- every line by its number ----

// The peak of the lines opened, the same on both sides of a read.
void open_counters(benchmark::State& state, const test_file& f, std::int64_t peak) {
    state.counters["file_bytes"] = static_cast<double>(f.bytes);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

void reader_every_line_by_number(benchmark::State& state) {
    const test_file& f = file_of_lines(state.range(0));
    std::int32_t slot = 0;
    open_counters(state, f, bench_support::peak_heap_bytes([&] {
                      slot = fic::ouvrir_fichier(services_fichiers::create_file_link(f.path), false);
                  }));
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
    std::vector<std::string> v;
    open_counters(state, f, bench_support::peak_heap_bytes([&] { v = getline_lines(f.path); }));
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
    std::int32_t slot = 0;
    open_counters(state, f, bench_support::peak_heap_bytes([&] {
                      slot = fic::ouvrir_fichier(services_fichiers::create_file_link(f.path), false);
                  }));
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
    std::vector<std::string> v;
    open_counters(state, f, bench_support::peak_heap_bytes([&] { v = getline_lines(f.path); }));
    for (auto _ : state) {
        for (const std::string& s : v) {
            const std::string line = s;
            benchmark::DoNotOptimize(line.data());
        }
    }
    per_line(state, f.lines);
}

}  // namespace

// Sizes 100 KB, 1 MB and 10 MB for each kind of lines (the second
// argument: 0 short, 1 long, 2 empty).
#define ZT_LOAD_SIZES(b)                                                                       \
    b->ArgsProduct({{100'000, 1'000'000, 10'000'000}, {SHORT, LONG, EMPTY}})                    \
        ->Unit(benchmark::kMillisecond)
ZT_LOAD_SIZES(BENCHMARK(reader_load));
ZT_LOAD_SIZES(BENCHMARK(getline_load));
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
