// The question-tree reader on generated description files of about 1,000,
// 10,000 and 100,000 lines, beside what a user would write instead to read
// the same files (std::getline, the fields cut from the lines, the names
// kept in a std::set):
//  - get_qtree on a reference file naming one services file whose services
//    (six lines each, every one admitted, their internal names in a random
//    order) make a flat menu: the read, the purge, the session context and
//    a service tag for each service, then the tree and its tags freed;
//    beside reading the services file's lines and putting each internal
//    name in a std::set;
//  - acquire_ref_file_structure on a reference file of as many entries
//    (one line each), then the descriptor freed; beside reading the lines
//    into a vector of entries, each refused when an equal one is in a
//    std::set already.  Two shapes of entry: a designator and a short path
//    ($(ZT_TOOLS_ROOT)'menus/m12_34.serv', the families without a suffix),
//    and a plain path of 78 to 86 characters under a few deep folders
//    shared by every entry ('/opt/zentoria/.../tool_0042/variant_17.serv',
//    the families ending in "_plain"), in a random order, half of each file
//    after NEXT_ARE_SUBTREES.
// Times are per line; each case reports the peak of heap bytes of one run
// beside the file's bytes (file_bytes).  The summary at the end gives the
// ratios, then the growth of the reference-file cases from one size to
// the next.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.hpp"
#include "qtree/tests/qtree_reader_support.hpp"

namespace {

namespace gaq = gest_arbre_question;
using qtree_reader_support::reader_installation;

reader_installation& installation() {
    static reader_installation ri;
    return ri;
}

struct menu_files {
    std::string root;      // the reference file get_qtree reads
    std::string services;  // the services file it names
    std::string reference;  // a reference file of as many entries
    std::string plain_reference;  // the same with plain long paths
    std::int64_t service_bytes = 0;
    std::int64_t reference_bytes = 0;
    std::int64_t plain_reference_bytes = 0;
    std::int64_t service_lines = 0;
    std::int64_t reference_lines = 0;
};

constexpr std::int64_t lines_per_service = 6;

// The files of about `lines` lines, written once.
const menu_files& files_of(std::int64_t lines) {
    static std::map<std::int64_t, menu_files> made;
    auto it = made.find(lines);
    if (it != made.end()) return it->second;
    menu_files f;
    const std::int64_t services = lines / lines_per_service;
    std::vector<std::int64_t> names(static_cast<std::size_t>(services));
    std::iota(names.begin(), names.end(), 1);
    std::shuffle(names.begin(), names.end(), std::mt19937(4242));
    std::string text = "services_file\nbegin\n";
    for (const std::int64_t k : names) {
        const std::string n = std::to_string(k);
        text += "service (terminal, 'Entry " + n + "')\n";
        text += "   access inclusive all_users end_access\n";
        text += "   begin_precondition true end_precondition\n";
        text += "   executable ('bin/run', '-n " + n + "', comm_std_out, S" + n + ") protocol (unsafe)\n";
        text += "      question_info (stop_not_allowed, historic, no_info, no_formalism)\n";
        text += "end_service\n";
    }
    text += "end\n";
    f.services = installation().file("services_" + std::to_string(lines), text);
    f.service_bytes = static_cast<std::int64_t>(text.size());
    f.service_lines = services * lines_per_service + 3;
    f.root = installation().file("root_" + std::to_string(lines),
                                 "reference_file ('Menu')\nbegin\n   service ('" + f.services + "')\nend\n");
    std::string reference = "reference_file ('Entries')\nbegin\n";
    for (std::int64_t k = 1; k <= lines; ++k) {
        if (k == lines / 2) reference += "   next_are_subtrees\n";
        reference += "   service ($(ZT_TOOLS_ROOT)'menus/m" + std::to_string(names[static_cast<std::size_t>(k) % names.size()]) +
                     "_" + std::to_string(k) + ".serv')\n";
    }
    reference += "end\n";
    f.reference = installation().file("reference_" + std::to_string(lines), reference);
    f.reference_bytes = static_cast<std::int64_t>(reference.size());
    f.reference_lines = lines + 4;
    std::vector<std::int64_t> order(static_cast<std::size_t>(lines));
    std::iota(order.begin(), order.end(), 1);
    std::shuffle(order.begin(), order.end(), std::mt19937(2424));
    const char* const folders[] = {"/opt/zentoria/tools/petri_nets/analysis/structural/",
                                   "/opt/zentoria/tools/petri_nets/analysis/behavioural/",
                                   "/opt/zentoria/tools/petri_nets/simulation/interactive/"};
    std::string plain = "reference_file ('Long paths')\nbegin\n";
    for (std::int64_t k = 1; k <= lines; ++k) {
        if (k == lines / 2) plain += "   next_are_subtrees\n";
        const std::int64_t n = order[static_cast<std::size_t>(k - 1)];
        plain += "   service ('" + std::string(folders[n % 3]) + "tool_" + std::to_string(100000 + n / 7).substr(1) +
                 "/variant_" + std::to_string(n % 7) + "_" + std::to_string(n) + ".serv')\n";
    }
    plain += "end\n";
    f.plain_reference = installation().file("plain_reference_" + std::to_string(lines), plain);
    f.plain_reference_bytes = static_cast<std::int64_t>(plain.size());
    return made.emplace(lines, f).first->second;
}

void per_line(benchmark::State& state, std::int64_t lines, std::int64_t bytes, std::int64_t peak) {
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["time_per_line"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

// ---- the menu ----

void read_menu(const menu_files& f) {
    gaq::question_tree t;
    qtree_parser::get_qtree(services_fichiers::create_file_link(f.root), zt_strings::to_vstring("alice"), t);
    benchmark::DoNotOptimize(t.tree.node_count);
    gaq::dessaloc_qtree(t);
}

void get_qtree(benchmark::State& state) {
    const menu_files& f = files_of(state.range(0));
    for (auto _ : state) read_menu(f);
    per_line(state, f.service_lines, f.service_bytes, bench_support::peak_heap_bytes([&] { read_menu(f); }));
}

// The text between the first "(" after `key` and the next "," or ")".
std::string field_after(const std::string& line, std::string_view key, int commas) {
    std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at = line.find('(', at);
    for (int i = 0; i < commas && at != std::string::npos; ++i) at = line.find(',', at + 1);
    if (at == std::string::npos) return {};
    const std::size_t end = line.find_first_of(",)", at + 1);
    std::string field = line.substr(at + 1, end - at - 1);
    field.erase(0, field.find_first_not_of(' '));
    return field;
}

void getline_menu(const menu_files& f) {
    std::ifstream in(f.services);
    std::set<std::string> names;
    std::vector<std::pair<std::string, std::string>> entries;  // text, program
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("service (", 0) == 0) text = field_after(line, "service", 1);
        if (line.find("executable (") != std::string::npos) {
            entries.emplace_back(text, field_after(line, "executable", 0));
            names.insert(field_after(line, "executable", 3));
        }
    }
    benchmark::DoNotOptimize(names.size());
}

void getline_names_in_set(benchmark::State& state) {
    const menu_files& f = files_of(state.range(0));
    for (auto _ : state) getline_menu(f);
    per_line(state, f.service_lines, f.service_bytes, bench_support::peak_heap_bytes([&] { getline_menu(f); }));
}

// ---- the reference file's structure ----

void read_structure(const std::string& path) {
    qtree_parser::service_ref_file_descriptor d;
    qtree_parser::acquire_ref_file_structure(services_fichiers::create_file_link(path), d);
    benchmark::DoNotOptimize(d.references.size());
}

void getline_structure(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> entries;
    std::set<std::string> seen;
    bool subtrees = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("next_are_subtrees") != std::string::npos) subtrees = true;
        const std::size_t open = line.find("service (");
        if (open == std::string::npos) continue;
        std::string entry = line.substr(open + 9, line.rfind(')') - open - 9) + (subtrees ? "+" : "");
        if (!seen.insert(entry).second) std::abort();
        entries.push_back(std::move(entry));
    }
    benchmark::DoNotOptimize(entries.size());
}

// A reference-file case: the file of that shape read by `read`, timed per
// line, and the peak of one read.
void reference_case(benchmark::State& state, bool plain, void (*read)(const std::string&)) {
    const menu_files& f = files_of(state.range(0));
    const std::string& path = plain ? f.plain_reference : f.reference;
    for (auto _ : state) read(path);
    per_line(state, f.reference_lines, plain ? f.plain_reference_bytes : f.reference_bytes,
             bench_support::peak_heap_bytes([&] { read(path); }));
}

void acquire_ref_file_structure(benchmark::State& state) {
    reference_case(state, false, read_structure);
}
void acquire_ref_file_structure_plain(benchmark::State& state) {
    reference_case(state, true, read_structure);
}
void getline_entries_in_set(benchmark::State& state) {
    reference_case(state, false, getline_structure);
}
void getline_entries_in_set_plain(benchmark::State& state) {
    reference_case(state, true, getline_structure);
}

}  // namespace

#define ZT_SIZES(b) ZT_BENCH_THREE_SIZES(b, benchmark::kMillisecond)
ZT_SIZES(BENCHMARK(get_qtree));
ZT_SIZES(BENCHMARK(getline_names_in_set));
ZT_SIZES(BENCHMARK(acquire_ref_file_structure));
ZT_SIZES(BENCHMARK(getline_entries_in_set));
ZT_SIZES(BENCHMARK(acquire_ref_file_structure_plain));
ZT_SIZES(BENCHMARK(getline_entries_in_set_plain));

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    installation().enter();
    return bench_support::run(argc, argv,
                              {{"get_qtree", "getline_names_in_set"},
                               {"acquire_ref_file_structure", "getline_entries_in_set"},
                               {"acquire_ref_file_structure_plain", "getline_entries_in_set_plain"}},
                              {"acquire_ref_file_structure", "getline_entries_in_set",
                               "acquire_ref_file_structure_plain", "getline_entries_in_set_plain"});
}
