// Writing the wire text of a model of 1,000, 10,000 and 100,000 commands,
// one command per line, beside a plain snprintf loop that produces the same
// bytes from the same values:
//  - write: the text of a built program appended to a string, beside
//    snprintf appending the same lines to a string;
//  - build, write to a file and free: the program built with the builders,
//    written to a file as every whole-file rewrite of the system is
//    (write_dolv_program into interface_os::begin_rewrite ...
//    commit_rewrite: a buffer at a time into a new file beside the name,
//    flushed to the disk and renamed over it) and freed; beside snprintf
//    writing the same lines into a buffer of the same size that goes into a
//    new file the same way.
// Items are commands.  Each case reports the peak of heap bytes
// (peak_bytes; for the writes into a string, of the string alone) and the
// bytes of wire text (wire_bytes); the summary at the end gives the ratios.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/file_links.hpp"
#include "system/interface_os.hpp"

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

// A directory of the program's own, removed at the end.
bench_support::scratch_directory& dir() {
    static bench_support::scratch_directory d("zt_protocol_bench");
    return d;
}

// The program written to the file as the system rewrites a file.
void write_model_file(const gdi::dolv_program& p, const std::string& path) {
    interface_os::file_rewrite out = interface_os::begin_rewrite(file_links::create_file_link(path), 0644);
    gdi::write_dolv_program(p, out);
    interface_os::commit_rewrite(out);
}

// The same lines by snprintf into a buffer of the same size, written out
// whenever it is full into a new file beside the name, flushed and renamed.
void snprintf_model_file(const std::vector<object_values>& values, const std::string& path) {
    const std::string new_path = path + ".new";
    const int fd = ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0) std::abort();
    std::vector<char> buffer(interface_os::rewrite_buffer_bytes);
    std::size_t used = 0;
    const auto flush = [&] {
        if (used != 0 && ::write(fd, buffer.data(), used) != static_cast<ssize_t>(used)) std::abort();
        used = 0;
    };
    const auto line = [&](const char* format, auto... args) {
        if (buffer.size() - used < gdi::max_wire_text + 2) flush();
        used += static_cast<std::size_t>(std::snprintf(buffer.data() + used, buffer.size() - used, format, args...));
    };
    for (const object_values& o : values) {
        line("CN(4:node,%d)\n", o.id);
        line("CT(4:name,%d,%zu:%s)\n", o.id, o.value.size(), o.value.c_str());
        line("PO(%d,%d,%d)\n", o.id, o.x, o.y);
        line("CA(3:arc,%d,%d,%d)\n", o.id, o.source, o.target);
    }
    flush();
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(new_path.c_str(), path.c_str()) != 0) std::abort();
}

std::string read_back(const std::string& path) {
    return interface_os::read_whole_file(file_links::create_file_link(path));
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

// The peak of heap bytes of the write into a string, and the bytes of wire
// text.
void string_counters(benchmark::State& state, const std::vector<object_values>& values, bool ours) {
    gdi::dolv_program p = build_model(values);
    std::size_t wire = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        std::string out;
        if (ours)
            write_model(p, out);
        else
            snprintf_model(values, out);
        wire = out.size();
    });
    gdi::destroy_dolv_program(p);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["wire_bytes"] = static_cast<double>(wire);
}

// The peak of heap bytes of one build + write to a file + free, and what
// the built program holds per byte of its wire text.
void file_counters(benchmark::State& state, const std::vector<object_values>& values, bool ours,
                   const std::string& path) {
    std::int64_t program = 0;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] {
        if (ours) {
            gdi::dolv_program p = build_model(values);
            program = bench_support::live_heap_bytes();
            write_model_file(p, path);
            gdi::destroy_dolv_program(p);
        } else {
            snprintf_model_file(values, path);
        }
    });
    const auto wire = static_cast<double>(read_back(path).size());
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["wire_bytes"] = wire;
    state.counters["peak_per_wire_byte"] = static_cast<double>(peak) / wire;
    if (ours) state.counters["program_per_wire_byte"] = static_cast<double>(program) / wire;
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
    string_counters(state, values, true);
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
    string_counters(state, values, false);
}

void build_write_file_free(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    const std::string path = dir().path + "/ours_" + std::to_string(state.range(0));
    for (auto _ : state) {
        gdi::dolv_program p = build_model(values);
        write_model_file(p, path);
        gdi::destroy_dolv_program(p);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    file_counters(state, values, true, path);
    // Both files hold the same bytes, or the comparison means nothing.
    const std::string theirs = dir().path + "/check_" + std::to_string(state.range(0));
    snprintf_model_file(values, theirs);
    if (read_back(path) != read_back(theirs)) {
        std::fprintf(stderr, "protocol_bench: the two files differ\n");
        std::abort();
    }
}

void snprintf_write_file(benchmark::State& state) {
    const auto values = model_values(state.range(0));
    const std::string path = dir().path + "/theirs_" + std::to_string(state.range(0));
    for (auto _ : state) snprintf_model_file(values, path);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    file_counters(state, values, false, path);
}

}  // namespace

#define ZT_SIZES(b) ZT_BENCH_THREE_SIZES(b, benchmark::kMicrosecond)
ZT_SIZES(BENCHMARK(write_wire_text));
ZT_SIZES(BENCHMARK(snprintf_write));
ZT_SIZES(BENCHMARK(build_write_file_free));
ZT_SIZES(BENCHMARK(snprintf_write_file));

int main(int argc, char** argv) {
    return bench_support::run(
        argc, argv,
        {{"write_wire_text", "snprintf_write"}, {"build_write_file_free", "snprintf_write_file"}});
}
