// Reading a generated model of 100 KB, 1 MB and 10 MB through
// dolv_parser::get_dolv_program, which writes the lines to its temporary
// file, parses it and builds the program, then freeing the program; beside
// it, the same values as one JSON array of arrays parsed by nlohmann::json
// and by RapidJSON into their documents.  The same model is also read from
// a file written beforehand, through the file form of get_dolv_program (as
// the model store reads a model file): the parse without the list form's
// temporary file, which that form creates, writes and deletes each time.  Two shapes of model (the first
// argument of each case, the size in KiB the second):
//  0. elements: for each node, CN (a short type), CT (a short text), PO
//     (three integers) and CA (a short type and three integers);
//  1. drawing: for each box, CB (a type and two integers), CM (a type,
//     three integers and a text of 30 to 60 characters with blanks, commas
//     and parentheses), PT (an integer, a short text, two integers), the
//     long PO (seven integers, the first -1, negative coordinates) and PI
//     (checked and dropped: no instruction);
//  2. short commands: the lines of shape 0 with coordinates, a count and a
//     name's number that do not grow with the model (x and y below 1,000,
//     an arc's count of 1 to 9, place_0 to place_99), so that every size
//     holds about as many commands per byte (20 to 22 bytes a line, some
//     5,200 commands per 100 KB): the cost of each command, beside
//     RapidJSON's of the same values.
// Each reports its throughput in bytes of its own input text per second,
// and the peak of heap bytes of one parse (peak_bytes, and per byte of its
// own input, peak_per_input_byte).  The peaks are measured in a child
// forked before this process parses anything, so that they hold what the
// first parse makes and later ones keep (the scanner's buffers, the pools'
// chunks); every allocation counts, RapidJSON's malloc calls included, and
// the pools' chunks count at their size (peak_blocks_bytes: the same peak
// with the pools' blocks in use counted instead of their chunks).  Each
// timed case parses once before its time is taken, so that no case pays for
// the first touch of its memory.
//
// Figures: bench/README.md.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace {

struct model_text {
    std::vector<std::string> lines;  // one DOLV command each
    // The lines as get_dolv_program takes them, made with the lines: they
    // are its input, as the JSON text is the input of the other parsers,
    // and no side counts its input in its peak.
    std::vector<std::string_view> views;
    std::size_t dolv_bytes = 0;      // the lines with their line ends
    std::string json;                // the same values as a JSON array
    std::string file;                // the lines with their line ends, as a file
};

// Where the model files are written (the benchmark's scratch folder).
std::string& model_directory() {
    static std::string directory;
    return directory;
}

void add(model_text& m, std::string line, const std::string& json) {
    m.dolv_bytes += line.size() + 1;
    m.lines.push_back(std::move(line));
    if (m.json.size() > 1) m.json.push_back(',');
    m.json.append(json);
}

std::string text(std::string_view t) {
    return std::to_string(t.size()) + ":" + std::string(t);
}
std::string json_text(std::string_view t) {
    return "\"" + std::string(t) + "\"";
}

// The shapes of model (see the head of this file).
enum class shape { elements, drawing, short_commands };
constexpr int nb_shapes = 3;

void add_elements(model_text& m, std::int32_t k) {
    const std::string id = std::to_string(k);
    const std::string value = "place_" + std::to_string(k * 37);
    add(m, "CN(" + text("place") + "," + id + ")", "[\"CN\",\"place\"," + id + "]");
    add(m, "CT(" + text("name") + "," + id + "," + text(value) + ")",
        "[\"CT\",\"name\"," + id + "," + json_text(value) + "]");
    add(m, "PO(" + id + "," + std::to_string(k * 10) + "," + std::to_string(-k * 3) + ")",
        "[\"PO\"," + id + "," + std::to_string(k * 10) + "," + std::to_string(-k * 3) + "]");
    add(m, "CA(" + text("arc") + "," + id + "," + id + "," + std::to_string(k + 1) + ")",
        "[\"CA\",\"arc\"," + id + "," + id + "," + std::to_string(k + 1) + "]");
}

void add_short_commands(model_text& m, std::int32_t k) {
    const std::string id = std::to_string(k);
    const std::string value = "place_" + std::to_string(k % 100);
    const std::string x = std::to_string(k * 37 % 1000), y = std::to_string(k * 91 % 1000);
    const std::string count = std::to_string(1 + k % 9);
    add(m, "CN(" + text("place") + "," + id + ")", "[\"CN\",\"place\"," + id + "]");
    add(m, "CT(" + text("name") + "," + id + "," + text(value) + ")",
        "[\"CT\",\"name\"," + id + "," + json_text(value) + "]");
    add(m, "PO(" + id + "," + x + "," + y + ")", "[\"PO\"," + id + "," + x + "," + y + "]");
    add(m, "CA(" + text("arc") + "," + id + "," + id + "," + count + ")",
        "[\"CA\",\"arc\"," + id + "," + id + "," + count + "]");
}

// A list of integers, comma-separated.
std::string integers(std::initializer_list<std::int64_t> values) {
    std::string out;
    for (const std::int64_t v : values) {
        if (!out.empty()) out.push_back(',');
        out.append(std::to_string(v));
    }
    return out;
}

void add_drawing(model_text& m, std::int32_t k) {
    const std::string id = std::to_string(k);
    const std::int64_t x = (k * 7919) % 20011 - 10000;
    const std::int64_t y = (k * 104729) % 30011 - 15000;
    add(m, "CB(" + text("transition") + "," + integers({k, k % 17}) + ")",
        "[\"CB\",\"transition\"," + integers({k, k % 17}) + "]");
    std::string comment = "guard (x" + id + ", y) holds, then fire t" + id;
    comment.append(static_cast<std::size_t>(k % 31), '.');
    add(m, "CM(" + text("comment") + "," + integers({k, 1, k % 5}) + "," + text(comment) + ")",
        "[\"CM\",\"comment\"," + integers({k, 1, k % 5}) + "," + json_text(comment) + "]");
    const std::string label = "t" + id;
    add(m, "PT(" + id + "," + text(label) + "," + integers({x + 12, y - 8}) + ")",
        "[\"PT\"," + id + "," + json_text(label) + "," + integers({x + 12, y - 8}) + "]");
    add(m, "PO(" + integers({-1, k, x, y, 40, 20}) + ")",
        "[\"PO\"," + integers({-1, k, x, y, 40, 20}) + "]");
    add(m, "PI(" + integers({k, x, y}) + ")", "[\"PI\"," + integers({k, x, y}) + "]");
}

// The model of that shape and about that many bytes of DOLV text, made
// once per shape and size.
const model_text& model(shape kind, std::size_t model_bytes) {
    static std::map<std::pair<shape, std::size_t>, model_text> made;
    const auto found = made.find({kind, model_bytes});
    if (found != made.end()) return found->second;
    const model_text& m = made[{kind, model_bytes}] = [&] {
        model_text m;
        m.json = "[";
        m.lines.push_back("DB()");
        m.dolv_bytes = 5;
        for (std::int32_t k = 1; m.dolv_bytes < model_bytes; ++k) {
            if (kind == shape::elements)
                add_elements(m, k);
            else if (kind == shape::drawing)
                add_drawing(m, k);
            else
                add_short_commands(m, k);
        }
        m.lines.push_back("FB()");
        m.dolv_bytes += 5;
        m.json.push_back(']');
        m.views.assign(m.lines.begin(), m.lines.end());
        std::string all;
        all.reserve(m.dolv_bytes);
        for (const std::string& line : m.lines) all.append(line).push_back('\n');
        m.file = model_directory() + "/model_" + std::to_string(static_cast<int>(kind)) + "_" +
                 std::to_string(model_bytes);
        bench_support::write_file(m.file, all);
        return m;
    }();
    return m;
}

std::size_t size_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(1)) * 1024u;
}
shape shape_of(const benchmark::State& state) {
    return static_cast<shape>(state.range(0));
}
const model_text& model_of(const benchmark::State& state) {
    return model(shape_of(state), size_of(state));
}

file_links::file_link tmp_data_file(std::string_view root) {
    return services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::TMP_DATA, root);
}

// The parses, each returning what it read.
std::int64_t parse_dolv(const model_text& m) {
    glst_dolv_instructions::dolv_program p =
        dolv_parser::get_dolv_program(std::span<const std::string_view>(m.views));
    const std::int64_t n = glst_dolv_instructions::internal_glst_dolv_instruction::taille_liste(p);
    glst_dolv_instructions::destroy_dolv_program(p);
    return n;
}

std::int64_t parse_dolv_file(const model_text& m) {
    glst_dolv_instructions::dolv_program p = dolv_parser::decode_prog(m.file);
    const std::int64_t n = glst_dolv_instructions::internal_glst_dolv_instruction::taille_liste(p);
    glst_dolv_instructions::destroy_dolv_program(p);
    return n;
}

std::int64_t parse_nlohmann(const model_text& m) {
    const nlohmann::json document = nlohmann::json::parse(m.json);
    return static_cast<std::int64_t>(document.size());
}

std::int64_t parse_rapidjson(const model_text& m) {
    rapidjson::Document document;
    document.Parse(m.json.c_str(), m.json.size());
    return document.HasParseError() ? -1 : static_cast<std::int64_t>(document.Size());
}

// The peaks of one parse of each kind, shape and size, measured in fresh
// children before anything is timed (see the head of this file): the
// pools' chunks at their size, and their blocks in use.
struct peaks {
    std::int64_t with_chunks = -1;
    std::int64_t with_blocks = -1;
};
std::map<std::tuple<int, shape, std::size_t>, peaks>& fresh_peaks() {
    static std::map<std::tuple<int, shape, std::size_t>, peaks> measured;
    return measured;
}

constexpr std::size_t sizes_kib[] = {100, 1024, 10240};
std::int64_t (*const parsers[])(const model_text&) = {parse_dolv, parse_nlohmann, parse_rapidjson,
                                                      parse_dolv_file};

constexpr const char* case_names[] = {"BM_DolvGetDolvProgram", "BM_JsonNlohmann", "BM_JsonRapidJson",
                                      "BM_DolvReadModelFile"};

// Whether the run's --benchmark_filter selects the case of that name, as the
// benchmark library selects it: a regular expression found in the name, a
// leading "-" selecting the others, none (or "all") every case.
bool selected(std::string_view filter, const std::string& name) {
    if (filter.empty() || filter == "all") return true;
    const bool negative = filter.front() == '-';
    if (negative) filter.remove_prefix(1);
    const std::regex expression{std::string(filter), std::regex::extended};
    return std::regex_search(name, expression) != negative;
}

// The peaks of the cases the run selects, so that a run of a few cases
// (under callgrind, say) forks no child for the others.
void measure_fresh_peaks(std::string_view filter) {
    for (int s = 0; s < nb_shapes; ++s)
        for (const std::size_t kib : sizes_kib) {
            for (int k = 0; k < 4; ++k) {
                if (!selected(filter, std::string(case_names[k]) + "/" + std::to_string(s) + "/" +
                                          std::to_string(kib)))
                    continue;
                const model_text& m = model(static_cast<shape>(s), kib * 1024u);
                const auto parse = [&] { benchmark::DoNotOptimize(parsers[k](m)); };
                peaks& p = fresh_peaks()[{k, static_cast<shape>(s), kib * 1024u}];
                p.with_chunks = bench_support::peak_in_fresh_child(parse, bench_support::pool_count::chunks);
                p.with_blocks = bench_support::peak_in_fresh_child(parse, bench_support::pool_count::blocks);
            }
        }
}

void memory_counters(benchmark::State& state, int kind, std::size_t input_bytes) {
    const peaks& p = fresh_peaks()[{kind, shape_of(state), size_of(state)}];
    state.counters["peak_bytes"] = static_cast<double>(p.with_chunks);
    state.counters["peak_blocks_bytes"] = static_cast<double>(p.with_blocks);
    state.counters["peak_per_input_byte"] = static_cast<double>(p.with_chunks) / static_cast<double>(input_bytes);
}

// One of our parses timed: `kind` is its place in `parsers`, `input` the
// name of the counter of the bytes it reads (the summary's bytes per byte).
void time_dolv(benchmark::State& state, int kind, const char* input) {
    const model_text& m = model_of(state);
    std::int64_t instructions = parsers[kind](m);  // the memory first touched outside the measure
    for (auto _ : state) instructions = parsers[kind](m);
    memory_counters(state, kind, m.dolv_bytes);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters[input] = static_cast<double>(m.dolv_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.dolv_bytes));
}

void BM_DolvGetDolvProgram(benchmark::State& state) { time_dolv(state, 0, "wire_bytes"); }

void BM_DolvReadModelFile(benchmark::State& state) { time_dolv(state, 3, "file_bytes"); }

void BM_JsonNlohmann(benchmark::State& state) {
    const model_text& m = model_of(state);
    benchmark::DoNotOptimize(parse_nlohmann(m));  // the memory first touched outside the measure
    for (auto _ : state) benchmark::DoNotOptimize(parse_nlohmann(m));
    memory_counters(state, 1, m.json.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.json.size()));
}

void BM_JsonRapidJson(benchmark::State& state) {
    const model_text& m = model_of(state);
    bool bad = parse_rapidjson(m) < 0;  // the memory first touched outside the measure
    for (auto _ : state) bad = bad || parse_rapidjson(m) < 0;
    if (bad) {
        state.SkipWithError("bad JSON");
        return;
    }
    memory_counters(state, 2, m.json.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.json.size()));
}

// The shape, and the size in KiB of DOLV text (100 KB, 1 MB and 10 MB).
void sizes_and_shapes(benchmark::internal::Benchmark* b) {
    for (int s = 0; s < nb_shapes; ++s)
        for (const std::size_t kib : sizes_kib) b->Args({s, static_cast<std::int64_t>(kib)});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DolvGetDolvProgram)->Apply(sizes_and_shapes);
BENCHMARK(BM_DolvReadModelFile)->Apply(sizes_and_shapes);
BENCHMARK(BM_JsonNlohmann)->Apply(sizes_and_shapes);
BENCHMARK(BM_JsonRapidJson)->Apply(sizes_and_shapes);

}  // namespace

int main(int argc, char** argv) {
    // The parses' temporary files go there.  Static, so that it goes also
    // when the benchmark library ends the program itself (--help).
    static const bench_support::scratch_directory directory("zt_bench");
    services_fichiers::set_repertoire_tmp_file(directory.path);
    model_directory() = directory.path;
    dolv_parser::set_tmp_file_namer(tmp_data_file);
    std::string_view filter;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--benchmark_filter=")) filter = argument.substr(19);
    }
    measure_fresh_peaks(filter);
    return bench_support::run(argc, argv,
                              {{"BM_DolvGetDolvProgram", "BM_JsonNlohmann"},
                               {"BM_DolvGetDolvProgram", "BM_JsonRapidJson"},
                               {"BM_DolvReadModelFile", "BM_JsonRapidJson"}});
}
