// The fuzzer's seed inputs and the regression inputs (each input the fuzzer
// crashes on, and inputs at the edges where the parser and its located
// report once went wrong), parsed as the fuzz target parses them: cut into
// lines, through the list form.  Each ends in a program or in a failure of
// the parser's own kinds.  Both folders must hold inputs: a folder missing
// or empty fails the test instead of leaving half of it untested.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/parser_reports.hpp"
#include "protocol/tests/capture_output.hpp"
#include "system/file_links.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace dolv_parser_fuzz_cases_test {

namespace {

std::string directory;
file_links::file_link tmp_file(std::string_view root) {
    return file_links::join({directory, "/", root, ".", file_links::pid_image()});
}

// The files of the folder of the sources; none when it cannot be read.
std::vector<std::string> files_of(const std::string& relative) {
    const std::string folder = std::string(ZT_SOURCE_DIR) + "/" + relative;
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') out.push_back(folder + "/" + e->d_name);
        ::closedir(d);
    }
    return out;
}

TEST(DolvParserFuzzCases, EndInAProgramOrInTheParsersOwnFailure) {
    std::vector<std::string> inputs = files_of("protocol/fuzz/seeds");
    ASSERT_FALSE(inputs.empty()) << "no seed inputs in protocol/fuzz/seeds";
    const std::vector<std::string> regressions = files_of("protocol/tests/data/fuzz_regressions");
    ASSERT_FALSE(regressions.empty())
        << "no regression inputs in protocol/tests/data/fuzz_regressions";
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    output_files_test_support::temp_dir dir;
    for (const std::string& input : inputs) {
        const std::string bytes = output_files_test_support::read_file(input);
        const capture_output::result r = capture_output::run_in_child([&] {
            directory = dir.path;
            dolv_parser::set_tmp_file_namer(tmp_file);
            std::vector<std::string_view> lines;
            const std::string_view all = bytes;
            for (std::size_t at = 0; at < all.size();) {
                const std::size_t end = all.find('\n', at);
                if (end == std::string_view::npos) {
                    lines.push_back(all.substr(at));
                    break;
                }
                lines.push_back(all.substr(at, end - at));
                at = end + 1;
            }
            glst_dolv_instructions::dolv_program p =
                dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
            glst_dolv_instructions::destroy_dolv_program(p);
        });
        EXPECT_TRUE(r.finished) << input;
        EXPECT_NE(r.exception, "<unknown>") << input;
    }
}

}  // namespace

}  // namespace dolv_parser_fuzz_cases_test
