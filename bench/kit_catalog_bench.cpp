// The kit catalog's file beside what a user would write instead: a
// catalog of 100, 1,000 and 10,000 elements saved to its file and read back
// (save_catalog, then acquire_catalog, the catalog read freed), beside a
// std::vector of structs written as the same TAB lines with std::ofstream
// (into a new file flushed to the disk and renamed over the old one, as
// save_catalog does) and read back with std::ifstream and std::getline,
// each line cut at its TABs, its literals looked up and its version parsed.
// Both sides must write the same bytes (checked once for each size before
// it is timed; a case whose sides differ is reported as an error).  Both
// sides report the time per element and the peak of heap memory beside the
// size of the file (file_bytes).
//
// Figures (Release, 8 cores shared with other work, medians of 3 runs;
// processor time for the whole catalog, elapsed time with the flush to the
// disk in brackets, peak heap bytes per byte of file):
//                       100              1,000            10,000
//   the catalog         1.04 ms (12 ms)  4.4 ms (16 ms)   38 ms (57 ms)
//                       20.7 B/B         20.5 B/B         20.2 B/B
//   vector + iostreams  0.52 ms (7.7 ms) 1.3 ms (9.1 ms)  9.8 ms (20 ms)
//                       5.3 B/B          3.4 B/B          5.2 B/B
// A 10,000-element catalog is saved and read back in well under 0.5 s;
// each element costs some 3.8 us, four times the vector's: its fields are
// bounded strings of 350 characters (an element holds 1.4 KB whatever its
// texts, hence the memory), each line is cut into words by the text
// reader's word search, seven searches from the line's start, and every
// value goes through the element's checked setters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.hpp"
#include "context/current_zentoria_version.hpp"
#include "registries/dialogue/kit_catalog_management.hpp"

namespace {

namespace kcm = kit_catalog_management;

bench_support::scratch_directory& dir() {
    static bench_support::scratch_directory d("zt_kit_catalog_bench");
    return d;
}

constexpr std::array<std::string_view, 4> architectures{"MAC_DARWIN", "PC_LINUX", "SUN_SUNOS",
                                                        "ULTRA_SOLARIS"};

// Element k: a kit of four elements, one per architecture, each a file
// under a directory, for OBU-Net or any formalism, in a version of its own.
struct generated {
    std::string kit, arch;
    kcm::kit_elem_class elem_class;
    std::string name, formalism;
    version_number_management::version_descriptor version;
    kcm::override_behaviour behaviour;
};
generated element_data(std::int64_t k) {
    char kit[32];
    std::snprintf(kit, sizeof kit, "KIT_%06lld", static_cast<long long>(k / 4));
    return {kit,
            std::string(architectures[static_cast<std::size_t>(k % 4)]),
            static_cast<kcm::kit_elem_class>(1 + k % 7),
            "bin/tools/tool_" + std::to_string(k / 4),
            k % 3 == 0 ? "ANY_FORMALISM" : "OBU-Net",
            {1, static_cast<std::int32_t>(k % 10), static_cast<std::int32_t>(k % 7)},
            static_cast<kcm::override_behaviour>(1 + k % 4)};
}

void start_unit() {
    static const bool started = [] {
        current_zentoria_version::init_current_zentoria_version();
        kcm::init_kit_catalog_management();
        return true;
    }();
    (void)started;
}

// ---- the catalog -----------------------------------------------------------------------

const kcm::catalog& catalog_of(std::int64_t n) {
    static std::map<std::int64_t, kcm::catalog> catalogs;
    auto it = catalogs.find(n);
    if (it == catalogs.end()) {
        start_unit();
        kcm::catalog c;
        kcm::new_catalog(c, kcm::kit_types::TOOL_KIT);
        for (std::int64_t k = 0; k < n; ++k) {
            const generated g = element_data(k);
            kcm::catalog_element e;
            kcm::new_catalog_element(e);
            kcm::set_ce_kit_name(e, zt_strings::to_vstring(g.kit));
            kcm::set_ce_arch_name(e, zt_strings::to_vstring(g.arch));
            kcm::set_ce_class(e, g.elem_class);
            kcm::set_ce_name(e, zt_strings::to_vstring(g.name));
            kcm::set_ce_rel_formalism(e, zt_strings::to_vstring(g.formalism));
            kcm::set_ce_version(e, g.version);
            kcm::set_ce_behavior(e, g.behaviour);
            kcm::add_new_ce_in_catalog(c, e);
        }
        it = catalogs.emplace(n, c).first;
    }
    return it->second;
}

std::int64_t file_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::int64_t>(in.tellg());
}

void counters(benchmark::State& state, std::int64_t n, std::int64_t peak, const std::string& path) {
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["time_per_element"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["file_bytes"] = static_cast<double>(file_size(path));
}

bool same_files(std::int64_t n);

void catalog_save_and_read(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    if (!same_files(n)) {
        state.SkipWithError("the two sides wrote different files");
        return;
    }
    const kcm::catalog& c = catalog_of(n);
    const std::string path = dir().path + "/catalog_" + std::to_string(n);
    const services_fichiers::file_link link = services_fichiers::create_file_link(path);
    // The catalog's cells come from the lists' pool, which the count of
    // memory sees only at the heap's next allocation: the catalog read back
    // is weighed once it is whole, too.
    std::int64_t whole = 0;
    const auto once = [&] {
        kcm::save_catalog(c, {1, 4, 5}, link);
        kcm::catalog back = kcm::acquire_catalog(link);
        whole = std::max(whole, bench_support::live_heap_bytes());
        if (kcm::get_catalog_size(back) != n) state.SkipWithError("catalog read back short");
        kcm::destroy_catalog(back);
    };
    for (auto _ : state) once();
    const std::int64_t peak = bench_support::peak_heap_bytes(once);
    counters(state, n, std::max(peak, whole), path);
}

// ---- the vector -------------------------------------------------------------------------

struct user_element {
    std::string kit, arch;
    int elem_class = 0;
    std::string name, formalism;
    int v1 = 0, v2 = 0, v3 = 0;
    int behaviour = 0;
};

const std::vector<user_element>& vector_of(std::int64_t n) {
    static std::map<std::int64_t, std::vector<user_element>> vectors;
    auto it = vectors.find(n);
    if (it == vectors.end()) {
        std::vector<user_element> v;
        v.reserve(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < n; ++k) {
            const generated g = element_data(k);
            v.push_back({g.kit, g.arch, static_cast<int>(g.elem_class), g.name, g.formalism,
                         g.version.d1, g.version.d2, g.version.d3, static_cast<int>(g.behaviour)});
        }
        it = vectors.emplace(n, std::move(v)).first;
    }
    return it->second;
}

template <std::size_t N>
int position_of(const std::array<std::string_view, N>& names, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == word) return static_cast<int>(i);
    return -1;
}

int number(std::string_view word) {
    int value = 0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

void vector_write(const std::vector<user_element>& v, const std::string& path) {
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        out << "1.4.5\nTOOL_KIT\n";
        for (const user_element& e : v) {
            const std::string_view name =
                std::string_view(e.name).substr(e.name.rfind('/') + 1);
            out << e.kit << '\t' << e.arch << '\t'
                << kcm::kit_elem_class_images[static_cast<std::size_t>(e.elem_class)] << '\t'
                << name << '\t' << e.formalism << '\t' << e.v1 << '.' << e.v2 << '.' << e.v3
                << '\t' << kcm::override_behaviour_images[static_cast<std::size_t>(e.behaviour)]
                << '\n';
        }
    }
    const int fd = ::open(fresh.c_str(), O_RDONLY);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    (void)std::rename(fresh.c_str(), path.c_str());
}

std::vector<user_element> vector_read(const std::string& path) {
    std::vector<user_element> v;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the version
    std::getline(in, line);  // the type
    while (std::getline(in, line)) {
        std::array<std::string_view, 7> f{};
        std::string_view rest = line;
        for (std::size_t i = 0; i < 7; ++i) {
            const std::size_t tab = rest.find('\t');
            f[i] = rest.substr(0, tab);
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        }
        user_element e{std::string(f[0]), std::string(f[1]),
                       position_of(kcm::kit_elem_class_images, f[2]), std::string(f[3]),
                       std::string(f[4])};
        const std::size_t d1 = f[5].find('.');
        const std::size_t d2 = f[5].find('.', d1 + 1);
        e.v1 = number(f[5].substr(0, d1));
        e.v2 = number(f[5].substr(d1 + 1, d2 - d1 - 1));
        e.v3 = number(f[5].substr(d2 + 1));
        e.behaviour = position_of(kcm::override_behaviour_images, f[6]);
        v.push_back(std::move(e));
    }
    return v;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether both sides write the same file, byte for byte, for n elements:
// checked once for each size, by whichever of the two cases runs first.
bool same_files(std::int64_t n) {
    static std::map<std::int64_t, bool> checked;
    if (checked.count(n) == 0) {
        const std::string ours = dir().path + "/check_catalog";
        const std::string theirs = dir().path + "/check_vector";
        kcm::save_catalog(catalog_of(n), {1, 4, 5}, services_fichiers::create_file_link(ours));
        vector_write(vector_of(n), theirs);
        const std::string text = contents(ours);
        checked[n] = !text.empty() && text == contents(theirs);
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
    }
    return checked[n];
}

void vector_save_and_read(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    if (!same_files(n)) {
        state.SkipWithError("the two sides wrote different files");
        return;
    }
    const std::vector<user_element>& v = vector_of(n);
    const std::string path = dir().path + "/vector_" + std::to_string(n);
    const auto once = [&] {
        vector_write(v, path);
        const std::vector<user_element> back = vector_read(path);
        if (static_cast<std::int64_t>(back.size()) != n) state.SkipWithError("vector read back short");
    };
    for (auto _ : state) once();
    counters(state, n, bench_support::peak_heap_bytes(once), path);
}

}  // namespace

BENCHMARK(catalog_save_and_read)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(vector_save_and_read)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::run(argc, argv, {{"catalog_save_and_read", "vector_save_and_read"}},
                              {"catalog_save_and_read", "vector_save_and_read"});
}
