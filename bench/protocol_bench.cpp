// Writing the wire text of a model of 1,000, 10,000 and 100,000 commands,
// one command per line, beside a plain snprintf loop that produces the same
// bytes from the same values; and building the model with the builders,
// writing it and freeing it, beside snprintf writing the same bytes into a
// new string.  Items are commands.  Each case reports the peak of heap bytes
// of one build + write + free (peak_bytes) and the bytes of wire text
// (wire_bytes); the summary at the end gives the ratios.
//
// Figures (Release, 8 shared cores, medians of 5 interleaved runs; the
// ratio of processor times ours / snprintf, and the peak per byte of wire
// text, which is 20 KB, 224 KB and 2.5 MB; snprintf's own peak is 2.0 to
// 3.0 bytes a byte, from the doubling of its string):
//                          1,000      10,000     100,000 commands
//   arguments as 350-character records:
//     write                0.45x      0.77x      4.07x
//     build+write+free     4.3x       6.1x       22x
//     peak                 70 B/B     63 B/B     58 B/B (143 MB)
//   texts at their own length:
//     write                0.56x      0.41x      0.48x
//     build+write+free     2.4x       2.4x       4.2x
//     peak                 20 B/B     18 B/B     17 B/B (42 MB)
// Those were the figures with a new and a delete per list cell and per
// position cache.  With the cells and caches taken from the pools of their
// instances (containers/pool_blocs.hpp), texts at their own length, medians
// of 3 on the same shared machine, processor time per build + write + free
// before -> after:
//                          1,000      10,000     100,000 commands
//     ours                 186 us     2,023 us   47.5 ms  (before)
//                          83 us      875 us     14.6 ms  (after)
//     beside snprintf      2.4x       2.6x       5.4x     (before)
//                          0.7x       0.7x       1.2x     (after)
//     peak                 20 B/B     18 B/B     17 B/B   (before)
//                          17 B/B     15 B/B     15 B/B   (after, 37 MB)
// (snprintf's own time moved by up to 1.5x between runs on this machine.)
// A pooled block counts at the bytes it takes in its chunk (no allocator
// word), which is all the peak gains: what remains is the model's own size,
// each command a cell of the program, its argument list's position cache
// and one cell per argument, some 300 bytes a command for some 25 bytes of
// wire text.
//
// Then the arguments of each command in one block of their own size (a
// two-byte word and the value per argument), taken from pools by size
// (glst_dolv_args).  One run each on a machine loaded far beyond its cores
// (load average about 50 on 8 cores), before -> after; program_per_wire_byte
// is what the built program holds per byte of its wire text, the peak adds
// the string of the written text, which alone costs snprintf 2.0 to 3.0
// bytes a byte:
//                          1,000      10,000     100,000 commands
//     program              14.7 B/B   13.2 B/B   12.0 B/B  (before)
//                          2.88 B/B   2.59 B/B   2.35 B/B  (after)
//     peak                 17.4 B/B   15.2 B/B   14.9 B/B  (before)
//                          5.63 B/B   4.56 B/B   5.22 B/B  (after, 12.9 MB)
//     beside snprintf      0.88x      1.31x      0.87x     (after, time)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace {

namespace gdi = glst_dolv_instructions;
namespace dc = dolv_constructor;
using program = gdi::internal_glst_dolv_instruction;

// The values of one model object: four commands (node, text, position, arc).
struct object_values {
    std::int32_t id;
    std::string value;  // the text of the object's CT
    std::int32_t x, y, source, target;
};

std::vector<object_values> model_values(std::int64_t nb_commands) {
    std::vector<object_values> v;
    for (std::int32_t k = 1; k <= nb_commands / 4; ++k)
        v.push_back({k, "place_" + std::to_string(k * 37), k * 10, -k * 3, k, k + 1});
    return v;
}

gdi::dolv_program build_model(const std::vector<object_values>& values) {
    gdi::dolv_program p;
    for (const object_values& o : values) {
        p = program::ajouter_queue(dc::make_creer_noeud("node", o.id), p);
        p = program::ajouter_queue(dc::make_creer_texte("name", o.id, o.value), p);
        p = program::ajouter_queue(dc::make_object_position(o.id, o.x, o.y), p);
        p = program::ajouter_queue(dc::make_creer_connecteur("arc", o.id, o.source, o.target), p);
    }
    return p;
}

void write_model(const gdi::dolv_program& p, std::string& out) {
    for (auto l = program::premier_element(p); !program::el_courant_est_vide(l);
         l = program::suivant(l)) {
        gdi::append_dolv_instruction(*program::ptr_contenu(l), out);
        out.push_back('\n');
    }
}

void snprintf_model(const std::vector<object_values>& values, std::string& out) {
    char line[gdi::max_wire_text + 2];
    for (const object_values& o : values) {
        int n = std::snprintf(line, sizeof line, "CN(4:node,%d)\n", o.id);
        out.append(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "CT(4:name,%d,%zu:%s)\n", o.id, o.value.size(),
                          o.value.c_str());
        out.append(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "PO(%d,%d,%d)\n", o.id, o.x, o.y);
        out.append(line, static_cast<std::size_t>(n));
        n = std::snprintf(line, sizeof line, "CA(3:arc,%d,%d,%d)\n", o.id, o.source, o.target);
        out.append(line, static_cast<std::size_t>(n));
    }
}

// Both writers give the same bytes, or the comparison means nothing.
void check_same_bytes(const std::vector<object_values>& values, const gdi::dolv_program& p) {
    std::string a, b;
    write_model(p, a);
    snprintf_model(values, b);
    if (a != b) {
        std::fprintf(stderr, "protocol_bench: the two writers differ\n");
        std::abort();
    }
}

// The peak of heap bytes of one build + write + free of our side, and of
// the write of snprintf's side into a new string, as counters; and the
// bytes of wire text.
void memory_counters(benchmark::State& state, const std::vector<object_values>& values, bool ours) {
    std::size_t wire = 0;
    std::int64_t program = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        std::string out;
        if (ours) {
            gdi::dolv_program p = build_model(values);
            program = bench_support::live_heap_bytes();
            write_model(p, out);
            gdi::destroy_dolv_program(p);
        } else {
            snprintf_model(values, out);
        }
        wire = out.size();
    });
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["wire_bytes"] = static_cast<double>(wire);
    state.counters["peak_per_wire_byte"] = static_cast<double>(peak) / static_cast<double>(wire);
    // What the built program holds, per byte of its wire text.
    if (ours)
        state.counters["program_per_wire_byte"] =
            static_cast<double>(program) / static_cast<double>(wire);
}

void write_wire_text(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    gdi::dolv_program p = build_model(values);
    check_same_bytes(values, p);
    std::string out;
    snprintf_model(values, out);  // its room, as on the other side
    for (auto _ : state) {
        out.clear();
        write_model(p, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    gdi::destroy_dolv_program(p);
    memory_counters(state, values, true);
}

void snprintf_write(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    std::string out;
    snprintf_model(values, out);
    for (auto _ : state) {
        out.clear();
        snprintf_model(values, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, values, false);
}

void build_write_free(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    for (auto _ : state) {
        std::string out;
        gdi::dolv_program p = build_model(values);
        write_model(p, out);
        benchmark::DoNotOptimize(out.data());
        gdi::destroy_dolv_program(p);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, values, true);
}

void snprintf_build_write_free(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    for (auto _ : state) {
        std::string out;
        snprintf_model(values, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    memory_counters(state, values, false);
}

}  // namespace

BENCHMARK(write_wire_text)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(snprintf_write)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(build_write_free)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(snprintf_build_write_free)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench_support::run(
        argc, argv,
        {{"write_wire_text", "snprintf_write"}, {"build_write_free", "snprintf_build_write_free"}});
}
