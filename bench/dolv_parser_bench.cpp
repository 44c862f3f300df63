// Reading a generated model (CN, CT, PO and CA lines) of 100 KB, 1 MB and
// 10 MB through dolv_parser::get_dolv_program, which writes the lines to
// its temporary file, parses it and builds the program, then freeing the
// program; beside it, the same values as one JSON array of arrays parsed by
// nlohmann::json and by RapidJSON into their documents.  Each reports its
// throughput in bytes of its own input text per second, and the peak of
// heap bytes of one parse (peak_bytes, and per byte of its own input,
// peak_per_input_byte).  The peaks are measured in a child forked before
// this process parses anything, so that they hold what the first parse
// makes and later ones keep (the scanner's 256 KB read buffer, the pools'
// chunks); every allocation counts, RapidJSON's malloc calls included.
// Each timed case parses once before its time is taken, so that no case
// pays for the first touch of its memory.
//
// Figures: bench/README.md.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace {

struct model_text {
    std::vector<std::string> lines;  // one DOLV command each
    std::size_t dolv_bytes = 0;      // the lines with their line ends
    std::string json;                // the same values as a JSON array
};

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

// The model of about that many bytes of DOLV text, made once per size.
const model_text& model(std::size_t model_bytes) {
    static std::map<std::size_t, model_text> made;
    const auto found = made.find(model_bytes);
    if (found != made.end()) return found->second;
    const model_text& m = made[model_bytes] = [&] {
        model_text m;
        m.json = "[";
        m.lines.push_back("DB()");
        m.dolv_bytes = 5;
        for (std::int32_t k = 1; m.dolv_bytes < model_bytes; ++k) {
            const std::string id = std::to_string(k);
            const std::string value = "place_" + std::to_string(k * 37);
            add(m, "CN(" + text("place") + "," + id + ")", "[\"CN\",\"place\"," + id + "]");
            add(m, "CT(" + text("name") + "," + id + "," + text(value) + ")",
                "[\"CT\",\"name\"," + id + "," + json_text(value) + "]");
            add(m, "PO(" + id + "," + std::to_string(k * 10) + "," + std::to_string(-k * 3) + ")",
                "[\"PO\"," + id + "," + std::to_string(k * 10) + "," + std::to_string(-k * 3) +
                    "]");
            add(m, "CA(" + text("arc") + "," + id + "," + id + "," + std::to_string(k + 1) + ")",
                "[\"CA\",\"arc\"," + id + "," + id + "," + std::to_string(k + 1) + "]");
        }
        m.lines.push_back("FB()");
        m.dolv_bytes += 5;
        m.json.push_back(']');
        return m;
    }();
    return m;
}

std::size_t size_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0)) * 1024u;
}

file_links::file_link tmp_data_file(std::string_view root) {
    return services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::TMP_DATA, root);
}

// The parses, each returning what it read.
std::int64_t parse_dolv(const model_text& m) {
    const std::vector<std::string_view> views(m.lines.begin(), m.lines.end());
    glst_dolv_instructions::dolv_program p =
        dolv_parser::get_dolv_program(std::span<const std::string_view>(views));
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

// The peak of one parse of each kind and size, measured in fresh children
// before anything is timed (see the head of this file).
std::map<std::pair<int, std::size_t>, std::int64_t>& fresh_peaks() {
    static std::map<std::pair<int, std::size_t>, std::int64_t> peaks;
    return peaks;
}

constexpr std::size_t sizes_kib[] = {100, 1024, 10240};
std::int64_t (*const parsers[])(const model_text&) = {parse_dolv, parse_nlohmann, parse_rapidjson};

void measure_fresh_peaks() {
    for (const std::size_t kib : sizes_kib) {
        const model_text& m = model(kib * 1024u);
        for (int k = 0; k < 3; ++k)
            fresh_peaks()[{k, kib * 1024u}] =
                bench_support::peak_in_fresh_child([&] { benchmark::DoNotOptimize(parsers[k](m)); });
    }
}

void memory_counters(benchmark::State& state, int kind, std::size_t input_bytes) {
    const std::int64_t peak = fresh_peaks()[{kind, size_of(state)}];
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(input_bytes);
}

void BM_DolvGetDolvProgram(benchmark::State& state) {
    const model_text& m = model(size_of(state));
    std::int64_t instructions = parse_dolv(m);  // the memory first touched outside the measure
    for (auto _ : state) instructions = parse_dolv(m);
    memory_counters(state, 0, m.dolv_bytes);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["wire_bytes"] = static_cast<double>(m.dolv_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.dolv_bytes));
}

void BM_JsonNlohmann(benchmark::State& state) {
    const model_text& m = model(size_of(state));
    benchmark::DoNotOptimize(parse_nlohmann(m));  // the memory first touched outside the measure
    for (auto _ : state) benchmark::DoNotOptimize(parse_nlohmann(m));
    memory_counters(state, 1, m.json.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.json.size()));
}

void BM_JsonRapidJson(benchmark::State& state) {
    const model_text& m = model(size_of(state));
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

// Sizes in KiB of DOLV text: 100 KB, 1 MB and 10 MB.
BENCHMARK(BM_DolvGetDolvProgram)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonNlohmann)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonRapidJson)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char directory[] = "/tmp/zt_bench_XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 1;
    services_fichiers::set_repertoire_tmp_file(directory);
    dolv_parser::set_tmp_file_namer(tmp_data_file);
    measure_fresh_peaks();
    const int status = bench_support::run(argc, argv,
                              {{"BM_DolvGetDolvProgram", "BM_JsonNlohmann"},
                               {"BM_DolvGetDolvProgram", "BM_JsonRapidJson"}});
    ::rmdir(directory);
    return status;
}
