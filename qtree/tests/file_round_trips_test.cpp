// The round trips of the kit catalog file, the description file of one
// formalism and the menu-cache file, replayed on the round-trip fuzz
// targets' seed inputs and regression inputs (each input a target found,
// and the cases that once went wrong): every input is refused by its
// reader, or read, written, read and written again to the same bytes.
// Some regression inputs must end one way: a file the writer cannot give
// back is refused, a text a reader once cut or shortened comes back whole.
// Each folder must hold inputs: one missing or empty fails the test.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtree/fuzz/file_round_trips.hpp"
#include "registries/dialogue/kit_catalog_management.hpp"
#include "system/tests/output_files_test_support.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace file_round_trips_test {

namespace {

namespace frt = file_round_trips;
using frt::format;
using frt::verdict;

// The files of the folder of the sources, by name; none when it cannot be
// read.
std::vector<std::string> names_in(const std::string& relative) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir((std::string(ZT_SOURCE_DIR) + "/" + relative).c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') out.emplace_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

std::string bytes_of(const std::string& relative) {
    return output_files_test_support::read_file(std::string(ZT_SOURCE_DIR) + "/" + relative);
}

class FileRoundTrips : public ::testing::Test {
  protected:
    void SetUp() override {
        utilitaires_traces::reset_for_tests();
        utilitaires_pour_fichiers_texte::reset_for_tests();
        kit_catalog_management::reset_for_tests();
        kit_catalog_management::init_kit_catalog_management();
    }
    void TearDown() override {
        kit_catalog_management::reset_for_tests();
        utilitaires_traces::reset_for_tests();
    }
    output_files_test_support::temp_dir dir;
};

TEST_F(FileRoundTrips, EveryInputIsRefusedOrWrittenBackTheSame) {
    for (std::size_t k = 0; k < frt::format_folders.size(); ++k) {
        const format f = static_cast<format>(k);
        const std::string folder(frt::format_folders[k]);
        for (const std::string root : {"qtree/fuzz/seeds/", "qtree/tests/data/fuzz_regressions/"}) {
            const std::vector<std::string> names = names_in(root + folder);
            EXPECT_FALSE(names.empty()) << "no inputs in " << root << folder;
            for (const std::string& name : names) {
                const frt::outcome o = frt::of(f, dir.path, bytes_of(root + folder + "/" + name));
                EXPECT_NE(o.v, verdict::BROKEN)
                    << folder << "/" << name << "\nfirst write:\n" << o.first << "\nsecond write:\n"
                    << o.second;
            }
        }
        // The seeds are files the writers wrote: each is read.
        for (const std::string& name : names_in("qtree/fuzz/seeds/" + folder))
            EXPECT_EQ(frt::of(f, dir.path, bytes_of("qtree/fuzz/seeds/" + folder + "/" + name)).v,
                      verdict::WRITTEN_EQUAL)
                << folder << "/" << name;
    }
}

// The regression inputs that must end one way; "written as read": the
// first write is the input itself.
TEST_F(FileRoundTrips, TheFoundCasesStayMended) {
    enum class end : std::uint8_t { REFUSED, WRITTEN_AS_READ, WRITTEN_EQUAL };
    const struct {
        format f;
        std::string name;
        end expected;
    } cases[] = {
        {format::KIT_CATALOG, "name_ending_in_a_slash", end::REFUSED},
        {format::KIT_CATALOG, "names_with_directories", end::REFUSED},
        {format::KIT_CATALOG, "names_differing_by_their_directories", end::REFUSED},
        {format::KIT_CATALOG, "line_longer_once_written", end::REFUSED},
        {format::KIT_CATALOG, "form_feed_first_in_a_kit_name", end::WRITTEN_EQUAL},
        {format::KIT_CATALOG, "two_lines_of_one_key", end::WRITTEN_EQUAL},
        {format::FORMALISM_DESCRIPTION, "carriage_return_in_the_id", end::REFUSED},
        {format::FORMALISM_DESCRIPTION, "path_of_351_characters", end::REFUSED},
        {format::FORMALISM_DESCRIPTION, "form_feed_first_in_texts", end::WRITTEN_AS_READ},
        {format::FORMALISM_DESCRIPTION, "path_of_350_characters", end::WRITTEN_AS_READ},
        {format::FORMALISM_DESCRIPTION, "no_last_line_end", end::WRITTEN_EQUAL},
        {format::MENU_CACHE, "text_of_391_characters", end::WRITTEN_AS_READ},
        {format::MENU_CACHE, "form_feed_first_in_texts", end::WRITTEN_AS_READ},
        {format::MENU_CACHE, "carriage_returns_in_texts", end::WRITTEN_AS_READ},
    };
    for (const auto& c : cases) {
        const std::string relative = "qtree/tests/data/fuzz_regressions/" +
                                     std::string(frt::format_folders[static_cast<std::size_t>(c.f)]) +
                                     "/" + c.name;
        const std::string input = bytes_of(relative);
        const frt::outcome o = frt::of(c.f, dir.path, input);
        switch (c.expected) {
            case end::REFUSED:
                EXPECT_EQ(o.v, verdict::REFUSED) << c.name << ": written\n" << o.first;
                break;
            case end::WRITTEN_AS_READ:
                EXPECT_EQ(o.v, verdict::WRITTEN_EQUAL) << c.name;
                EXPECT_EQ(o.first, input) << c.name;
                break;
            case end::WRITTEN_EQUAL:
                EXPECT_EQ(o.v, verdict::WRITTEN_EQUAL) << c.name;
                break;
        }
    }
}

}  // namespace

}  // namespace file_round_trips_test
