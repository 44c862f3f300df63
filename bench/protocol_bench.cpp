// Writing the wire text of a 10,000-command model, one command per line,
// into one reserved string, beside a plain snprintf loop that produces the
// same bytes from the same values.  Also building the model with the
// builders and writing it.  Items are commands.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace {

namespace gdi = glst_dolv_instructions;
namespace dc = dolv_constructor;
using program = gdi::internal_glst_dolv_instruction;

constexpr std::int32_t nb_commands = 10000;

// The values of one model object: four commands (node, text, position, arc).
struct object_values {
    std::int32_t id;
    std::string value;  // the text of the object's CT
    std::int32_t x, y, source, target;
};

std::vector<object_values> model_values() {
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

void write_wire_text(benchmark::State& state) {
    const auto values = model_values();
    gdi::dolv_program p = build_model(values);
    check_same_bytes(values, p);
    std::string out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        out.clear();
        write_model(p, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * nb_commands);
    gdi::destroy_dolv_program(p);
}

void snprintf_same_bytes(benchmark::State& state) {
    const auto values = model_values();
    std::string out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        out.clear();
        snprintf_model(values, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * nb_commands);
}

void build_write_and_free(benchmark::State& state) {
    const auto values = model_values();
    std::string out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        out.clear();
        gdi::dolv_program p = build_model(values);
        write_model(p, out);
        benchmark::DoNotOptimize(out.data());
        gdi::destroy_dolv_program(p);
    }
    state.SetItemsProcessed(state.iterations() * nb_commands);
}

BENCHMARK(write_wire_text)->Unit(benchmark::kMillisecond);
BENCHMARK(snprintf_same_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(build_write_and_free)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
