// The model store beside what a user would pick instead: a
// std::unordered_map from an object's id to its description (the same DOLV
// program), for a generated flat model of 1,000, 10,000 and 100,000
// objects (six nodes, three connectors and one box in ten, each with a
// text, the nodes and boxes with a position):
//  - filing the model's program into a page beside filling the map, and
//    freeing either (timed apart);
//  - looking every object up by its id, a copy of its description each
//    time (get_obj_desc) beside finding it in the map and copying it, the
//    ids in order and in one random order (the same for both sides), and
//    finding it without the copy;
//  - saving the model to its directory and reading it back (save_model,
//    then acquire_model_from_disk: the page file written, parsed and filed
//    into a new page) beside the same values as JSON through
//    nlohmann::json: each object an array of its commands, each command its
//    code and arguments, written to a file and parsed back, then a map from
//    id to each object's parsed commands.
// Each reports the time per object, and the peak of heap memory beside the
// size of the model's DOLV text (wire_bytes).  The summary at the end gives
// the ratios, and the growth of the filing's time from one size to the next
// on both sides.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "context/contexte_global.hpp"
#include "context/low_level_model_management.hpp"
#include "protocol/dolv_constructor.hpp"
#include "protocol/glst_dolv_instructions.hpp"
#include "system/file_links.hpp"

namespace {

namespace llmm = low_level_model_management;
namespace gdi = glst_dolv_instructions;
namespace dc = dolv_constructor;
using program_list = gdi::internal_glst_dolv_instruction;
using K = gdi::type_dolv_instruction;

// A directory of the program's own, removed at the end.
bench_support::scratch_directory& dir() {
    static bench_support::scratch_directory d("zt_model_bench");
    return d;
}

// The generated model: its program (as the editor would describe it) and
// the size of its text.
struct generated_model {
    gdi::dolv_program program{};
    std::int64_t objects = 0;
    std::int64_t text_bytes = 0;
};

gdi::dolv_program generate(std::int32_t n) {
    gdi::dolv_program p{};
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t kind = k % 10;
        std::string name = "p";
        name += std::to_string(k);
        if (kind < 6) {
            gdi::append_instruction(p, dc::make_creer_noeud("place", k));
            gdi::append_instruction(p, dc::make_creer_texte("name", k, name));
            gdi::append_instruction(p, dc::make_object_position(k, k % 997, k % 991));
        } else if (kind < 9) {
            gdi::append_instruction(p, dc::make_creer_connecteur("arc", k, k - 1, k - 2));
            gdi::append_instruction(p, dc::make_creer_texte("weight", k, "1"));
        } else {
            gdi::append_instruction(p, dc::make_creer_boite("sub", k, 0));
            gdi::append_instruction(p, dc::make_creer_texte("name", k, name));
            gdi::append_instruction(p, dc::make_object_position(k, k % 997, k % 991));
        }
    }
    return p;
}

const generated_model& model_of(std::int64_t n) {
    static std::map<std::int64_t, generated_model> models;
    auto it = models.find(n);
    if (it == models.end()) {
        generated_model m;
        m.program = generate(static_cast<std::int32_t>(n));
        m.objects = n;
        for (auto l = program_list::premier_element(m.program);
             !program_list::el_courant_est_vide(l); l = program_list::suivant(l))
            m.text_bytes += static_cast<std::int64_t>(
                gdi::dolv_instruction_to_string_str(*program_list::ptr_contenu(l)).size() + 1);
        it = models.emplace(n, m).first;
    }
    return it->second;
}

// The ids 1 .. n in order, or shuffled (the same order for both sides).
std::vector<std::int32_t> id_order(std::int64_t n, bool shuffled) {
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<std::int32_t>(k + 1);
    if (shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937(12345));
    return ids;
}

void per_object(benchmark::State& state, const generated_model& m) {
    state.SetItemsProcessed(state.iterations() * m.objects);
    state.counters["time_per_object"] = benchmark::Counter(
        static_cast<double>(m.objects),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["wire_bytes"] = static_cast<double>(m.text_bytes);
}

void peak_counter(benchmark::State& state, std::int64_t peak) {
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

// ---- the store's side ----

llmm::page_description filed_page(const generated_model& m) {
    llmm::page_description page = llmm::create_page("OBU-Net", llmm::root_page_id);
    llmm::put_object_in_page(page, m.program);
    return page;
}

// Filing alone is timed; the page is freed outside the time.
void model_file_into_page(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    for (auto _ : state) {
        llmm::page_description page = filed_page(m);
        benchmark::DoNotOptimize(page.nb_node);
        state.PauseTiming();
        llmm::dispose_page(page);
        state.ResumeTiming();
    }
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] {
                     llmm::page_description page = filed_page(m);
                     llmm::dispose_page(page);
                 }));
}

// Freeing alone is timed: every description and the tables.
void model_free_page(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        llmm::page_description page = filed_page(m);
        state.ResumeTiming();
        llmm::dispose_page(page);
    }
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] {
                     llmm::page_description page = filed_page(m);
                     llmm::dispose_page(page);
                 }));
}

void model_lookup(benchmark::State& state, bool shuffled) {
    const generated_model& m = model_of(state.range(0));
    std::optional<llmm::page_description> page;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { page = filed_page(m); });
    const std::vector<std::int32_t> ids = id_order(m.objects, shuffled);
    for (auto _ : state) {
        for (const std::int32_t id : ids) {
            gdi::dolv_program d = llmm::get_obj_desc(*page, id);
            benchmark::DoNotOptimize(d.size);
            gdi::destroy_dolv_program(d);
        }
    }
    llmm::dispose_page(*page);
    per_object(state, m);
    peak_counter(state, peak);
}

void model_lookup_every_object(benchmark::State& state) { model_lookup(state, false); }
// The same in a random order of the ids, as an editor's designations come.
void model_lookup_in_random_order(benchmark::State& state) { model_lookup(state, true); }

// Finding every object by its id, as get_obj_desc does (nodes, then boxes,
// then connectors), without copying it.
void model_find_every_object(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    std::optional<llmm::page_description> held;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { held = filed_page(m); });
    llmm::page_description& page = *held;
    const auto n = static_cast<std::int32_t>(m.objects);
    for (auto _ : state) {
        for (std::int32_t id = 1; id <= n; ++id) {
            llmm::el_tab_obj bucket;
            std::int32_t found = 0;
            for (llmm::tab_obj* table : {&page.node_table, &page.box_table, &page.connector_table})
                if ((found = llmm::find_the_right_place(*table, id, bucket, false).index) != 0)
                    break;
            benchmark::DoNotOptimize(found);
        }
    }
    llmm::dispose_page(page);
    per_object(state, m);
    peak_counter(state, peak);
}

void save_and_read(const llmm::model_description& model, const file_links::file_link& directory) {
    llmm::model_description copy = model;
    llmm::save_model(copy, directory);
    llmm::model_description read;
    llmm::acquire_model_from_disk(read, directory);
    benchmark::DoNotOptimize(read.root_page.nb_node);
    llmm::dispose_model(read);
}

void model_save_and_read(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    llmm::model_description model = llmm::create_empty_model(false);
    llmm::put_page_in_model(model, filed_page(m), true);
    const file_links::file_link directory =
        file_links::create_file_link(dir().path + "/ours_" + std::to_string(m.objects));
    ::mkdir(file_links::get_path(directory).c_str(), 0700);
    for (auto _ : state) save_and_read(model, directory);
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] { save_and_read(model, directory); }));
    llmm::dispose_model(model);
}

// ---- the map's side ----

using description_map = std::unordered_map<llmm::dolv_obj_id, gdi::dolv_program>;

// The object an instruction names (the store's rule, without its checks).
std::int32_t named_object(const gdi::dolv_instruction& i) {
    return gdi::get_nieme_arg_int(
        i, i.kind == K::OBJECT_POSITION || i.kind == K::TEXT_POSITION ? 1 : 2);
}

description_map filled_map(const generated_model& m) {
    description_map map;
    for (auto l = program_list::premier_element(m.program); !program_list::el_courant_est_vide(l);
         l = program_list::suivant(l)) {
        const gdi::dolv_instruction& i = *program_list::ptr_contenu(l);
        const bool creation =
            i.kind == K::CREATE_NODE || i.kind == K::CREATE_ARC || i.kind == K::CREATE_BOX;
        const auto found =
            creation ? map.try_emplace(named_object(i)).first : map.find(named_object(i));
        if (found != map.end())
            gdi::append_instruction(found->second, gdi::duplicate_dolv_instruction(i));
    }
    return map;
}

void free_map(description_map& map) {
    for (auto& [id, d] : map) gdi::destroy_dolv_program(d);
    map.clear();
}

void map_fill(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    for (auto _ : state) {
        auto map = std::make_unique<description_map>(filled_map(m));
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        free_map(*map);
        map.reset();
        state.ResumeTiming();
    }
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] {
                     description_map map = filled_map(m);
                     free_map(map);
                 }));
}

void map_free(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<description_map>(filled_map(m));
        state.ResumeTiming();
        free_map(*map);
        map.reset();
    }
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] {
                     description_map map = filled_map(m);
                     free_map(map);
                 }));
}

void map_lookup(benchmark::State& state, bool shuffled) {
    const generated_model& m = model_of(state.range(0));
    description_map map;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { map = filled_map(m); });
    const std::vector<std::int32_t> ids = id_order(m.objects, shuffled);
    for (auto _ : state) {
        for (const std::int32_t id : ids) {
            gdi::dolv_program d = gdi::duplicate_dolv_program(map.at(id));
            benchmark::DoNotOptimize(d.size);
            gdi::destroy_dolv_program(d);
        }
    }
    free_map(map);
    per_object(state, m);
    peak_counter(state, peak);
}

void map_lookup_every_object(benchmark::State& state) { map_lookup(state, false); }
void map_lookup_in_random_order(benchmark::State& state) { map_lookup(state, true); }

void map_find_every_object(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    description_map map;
    const std::int64_t peak = bench_support::peak_heap_bytes([&] { map = filled_map(m); });
    const auto n = static_cast<std::int32_t>(m.objects);
    for (auto _ : state) {
        for (std::int32_t id = 1; id <= n; ++id) {
            const auto found = map.find(id);
            benchmark::DoNotOptimize(found);
        }
    }
    free_map(map);
    per_object(state, m);
    peak_counter(state, peak);
}

// The same values as JSON: each object an array of its commands, each
// command an array of its code and its arguments (integers and texts),
// written to the file, parsed back with nlohmann::json, and each object's
// commands found again by its id.
void json_write_and_read(const description_map& map, const std::string& path) {
    {
        nlohmann::json objects = nlohmann::json::array();
        for (const auto& [id, d] : map) {
            nlohmann::json commands = nlohmann::json::array();
            for (auto l = program_list::premier_element(d); !program_list::el_courant_est_vide(l);
                 l = program_list::suivant(l)) {
                const gdi::dolv_instruction& i = *program_list::ptr_contenu(l);
                nlohmann::json command = nlohmann::json::array();
                command.push_back(gdi::type_dolv_instruction_to_string(i.kind));
                for (std::int32_t a = 1; a <= gdi::get_nb_arg(i); ++a) {
                    const glst_dolv_args::dolv_arg arg = gdi::get_nieme_arg(i, a);
                    if (arg.is_integer)
                        command.push_back(arg.integer_value);
                    else
                        command.push_back(arg.text_value);
                }
                commands.push_back(std::move(command));
            }
            objects.push_back({{"id", id}, {"commands", std::move(commands)}});
        }
        std::ofstream out(path, std::ios::trunc);
        out << objects;
    }
    std::ifstream in(path);
    const nlohmann::json objects = nlohmann::json::parse(in);
    std::unordered_map<std::int32_t, const nlohmann::json*> read;
    for (const nlohmann::json& o : objects) read[o.at("id").get<std::int32_t>()] = &o.at("commands");
    benchmark::DoNotOptimize(read.size());
}

void json_save_and_read(benchmark::State& state) {
    const generated_model& m = model_of(state.range(0));
    description_map map = filled_map(m);
    const std::string path = dir().path + "/map_" + std::to_string(m.objects) + ".json";
    for (auto _ : state) json_write_and_read(map, path);
    per_object(state, m);
    peak_counter(state, bench_support::peak_heap_bytes([&] { json_write_and_read(map, path); }));
    free_map(map);
}

}  // namespace

#define ZT_MODEL_SIZES(b) ZT_BENCH_THREE_SIZES(b, benchmark::kMillisecond)

ZT_MODEL_SIZES(BENCHMARK(model_file_into_page));
ZT_MODEL_SIZES(BENCHMARK(map_fill));
ZT_MODEL_SIZES(BENCHMARK(model_free_page));
ZT_MODEL_SIZES(BENCHMARK(map_free));
ZT_MODEL_SIZES(BENCHMARK(model_lookup_every_object));
ZT_MODEL_SIZES(BENCHMARK(map_lookup_every_object));
ZT_MODEL_SIZES(BENCHMARK(model_lookup_in_random_order));
ZT_MODEL_SIZES(BENCHMARK(map_lookup_in_random_order));
ZT_MODEL_SIZES(BENCHMARK(model_find_every_object));
ZT_MODEL_SIZES(BENCHMARK(map_find_every_object));
ZT_MODEL_SIZES(BENCHMARK(model_save_and_read));
ZT_MODEL_SIZES(BENCHMARK(json_save_and_read));

int main(int argc, char** argv) {
    llmm::init_model_management();
    contexte_global::init_global_context();  // reading a model asks the session's formalism
    return bench_support::run(argc, argv,
                              {{"model_file_into_page", "map_fill"},
                               {"model_free_page", "map_free"},
                               {"model_lookup_every_object", "map_lookup_every_object"},
                               {"model_lookup_in_random_order", "map_lookup_in_random_order"},
                               {"model_find_every_object", "map_find_every_object"},
                               {"model_save_and_read", "json_save_and_read"}},
                              {"model_file_into_page", "map_fill"});
}
