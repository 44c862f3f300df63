// Reading a generated model (CN, CT, PO and CA lines) of 100 KB, 1 MB and
// 10 MB through dolv_parser::get_dolv_program, which writes the lines to
// its temporary file, parses it and builds the program, then freeing the
// program; beside it, the same values as one JSON array of arrays parsed by
// nlohmann::json and by RapidJSON into their documents.  Each reports its
// throughput in bytes of its own input text per second, and (but RapidJSON,
// whose malloc calls the count does not see) the peak of heap bytes of one
// parse per byte of its input (peak_per_input_byte).  Each case parses
// once before its measure, so that no case pays for the first touch of its
// memory.
//
// Figures (Release, 8 shared cores, MB/s of processor time):
//                                   get_dolv_program  nlohmann  RapidJSON
//   a new and a delete per cell     37, 32            46, 41    252, 248
//   cells and caches from pools     53, 59            42, 43    230, 247
// With a pool per list instance the parser's program, argument lists and
// their caches cost no call to the allocator once the pools hold chunks,
// which was a third of the time; the rest is the scanner, the grammar and
// the copies of the argument texts.
//
// Then each command's arguments in one block (glst_dolv_args), the
// temporary file written through a fixed buffer instead of one string of
// the whole text, the raw characters of a text argument taken in one copy,
// the two-letter keywords found by table, a 16-byte semantic value and
// 256 KB read buffers.  Medians of 3 interleaved runs, same code of the
// benchmark, on a machine loaded far beyond its cores (load average 45 to
// 58 on 8 cores; the elapsed time was 8x the processor time):
//                          100 KB      1 MB        10 MB
//   before  get_dolv_program  47.5      46.3        53.1 MB/s
//           nlohmann          39.3      45.1        42.9
//           RapidJSON         328       260         253
//           peak per byte     13.6      12.4        11.4 (nlohmann 12.3 to 10.2)
//   after   get_dolv_program  49.3      57.2        64.4 MB/s
//           nlohmann          40.2      43.0        40.7
//           RapidJSON         312       232         278
//           peak per byte     2.77      2.52        2.32
// get_dolv_program is faster than nlohmann::json at every size (processor
// time 0.57x to 0.72x of it for the same model) and holds a fifth of its
// memory; it takes 3.6x (1 MB) to 5.6x (100 KB, where the temporary file's
// creation and deletion weigh most) the time of RapidJSON.  What remains is
// the scanner and the grammar (about 45% of the time: the token automaton,
// one refill per line, the parser's tables), the temporary file's write and
// read back (about 12%), the program's cells (about 10%).
//
// Then the scanner compiled inside the grammar's unit, so that the parser's
// call of it for each token is inlined; the lines that fit given to the
// scanner in one refill, each becoming the newer saved line when the scan
// reaches it, instead of one refill per line; the text arguments read
// straight into one pool of characters; one reduction less per model
// element; each command's argument block built inline for its own
// arguments; the temporary file written through a plain buffer.  The old
// and the new program run in turn, 3 times each, every run of 3
// interleaved repetitions, on a nearly idle machine (load average 1 to 4);
// medians, MB/s of processor time:
//                          100 KB      1 MB        10 MB
//   before  get_dolv_program  90.8      97.9        107 MB/s
//           nlohmann          68.7      70.6        71.4
//           RapidJSON         469       479         484
//   after   get_dolv_program  141       156         164
//           nlohmann          69.8      71.3        72.7
//           RapidJSON         478       482         498
//           peak per byte     2.77      2.52        2.32 (unchanged; nlohmann 13.8 to 11.3)
// get_dolv_program takes 3.00x (100 KB), 2.77x (1 MB) and 2.71x (10 MB) the
// processor time of RapidJSON (4.59x, 4.39x and 4.09x before) and 0.40x to
// 0.44x that of nlohmann::json.  (On a loaded machine RapidJSON loses more
// than the parser: there the ratios were 2.3x to 2.7x.)  The instructions
// run per model line fell from about 3100 to 2300 (callgrind); four fifths
// of the rest are the parser's table loop and the token automaton with its
// actions (about 15 parser steps and 11 matches per line), then the
// program's cells and blocks, the copies of the raw texts and the
// temporary file (its system calls are about 8% of the time at 100 KB).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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

// The peak of heap bytes of one more run of f, as counters beside the
// bytes of its input text.
template <class F>
void memory_counters(benchmark::State& state, std::size_t input_bytes, F&& f) {
    const std::int64_t peak = bench_support::peak_heap_bytes(f);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_input_byte"] =
        static_cast<double>(peak) / static_cast<double>(input_bytes);
}

file_links::file_link tmp_data_file(std::string_view root) {
    return services_fichiers::recup_nom(services_fichiers::categorie_de_fichiers::TMP_DATA, root);
}

void BM_DolvGetDolvProgram(benchmark::State& state) {
    const model_text& m = model(size_of(state));
    const std::vector<std::string_view> views(m.lines.begin(), m.lines.end());
    char directory[] = "/tmp/zt_bench_XXXXXX";
    if (::mkdtemp(directory) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    services_fichiers::set_repertoire_tmp_file(directory);
    dolv_parser::set_tmp_file_namer(tmp_data_file);
    std::int64_t instructions = 0;
    const auto parse = [&] {
        glst_dolv_instructions::dolv_program p =
            dolv_parser::get_dolv_program(std::span<const std::string_view>(views));
        instructions = glst_dolv_instructions::internal_glst_dolv_instruction::taille_liste(p);
        glst_dolv_instructions::destroy_dolv_program(p);
    };
    parse();  // the memory first touched outside the measure
    for (auto _ : state) parse();
    memory_counters(state, m.dolv_bytes, parse);
    ::rmdir(directory);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["wire_bytes"] = static_cast<double>(m.dolv_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.dolv_bytes));
}

void BM_JsonNlohmann(benchmark::State& state) {
    const model_text& m = model(size_of(state));
    const auto parse = [&] {
        nlohmann::json document = nlohmann::json::parse(m.json);
        benchmark::DoNotOptimize(document.size());
    };
    parse();  // the memory first touched outside the measure
    for (auto _ : state) parse();
    memory_counters(state, m.json.size(), parse);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.json.size()));
}

void BM_JsonRapidJson(benchmark::State& state) {
    const model_text& m = model(size_of(state));
    bool bad = false;
    const auto parse = [&] {
        rapidjson::Document document;
        document.Parse(m.json.c_str(), m.json.size());
        bad = bad || document.HasParseError();
        benchmark::DoNotOptimize(document.Size());
    };
    parse();  // the memory first touched outside the measure
    for (auto _ : state) parse();
    if (bad) {
        state.SkipWithError("bad JSON");
        return;
    }
    // RapidJSON allocates with malloc, which the count does not see: no
    // peak is reported for it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(m.json.size()));
}

// Sizes in KiB of DOLV text: 100 KB, 1 MB and 10 MB.
BENCHMARK(BM_DolvGetDolvProgram)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JsonNlohmann)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_JsonRapidJson)->Arg(100)->Arg(1024)->Arg(10240)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::run(argc, argv,
                              {{"BM_DolvGetDolvProgram", "BM_JsonNlohmann"},
                               {"BM_DolvGetDolvProgram", "BM_JsonRapidJson"}});
}
