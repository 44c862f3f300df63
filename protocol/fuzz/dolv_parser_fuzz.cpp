// libFuzzer target over the input of dolv_parser::get_dolv_program: the
// bytes are cut into lines at each line end, as received command lines,
// and parsed through the temporary file.  Every failure the parser reports
// in its own words is an answer; a crash, a sanitizer report or a failure
// of any other kind is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "containers/zt_error.hpp"
#include "protocol/fuzz/fuzz_scratch.hpp"
#include "protocol/dolv_parser.hpp"
#include "protocol/parser_reports.hpp"
#include "system/file_links.hpp"

namespace {

std::string tmp_directory;

file_links::file_link tmp_file(std::string_view root) {
    return file_links::join({tmp_directory, "/", root, ".", file_links::pid_image()});
}

void quiet(std::string_view) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tmp_directory = fuzz_scratch::make("zt_fuzz_");
    dolv_parser::set_tmp_file_namer(tmp_file);
    parser_reports::set_warning_sender(quiet);
    parser_reports::set_error_shower(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at <= bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            if (at < bytes.size()) lines.push_back(bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    try {
        glst_dolv_instructions::dolv_program p =
            dolv_parser::get_dolv_program(std::span<const std::string_view>(lines));
        // What was built can be written back.
        for (auto l = glst_dolv_instructions::internal_glst_dolv_instruction::premier_element(p);
             !glst_dolv_instructions::internal_glst_dolv_instruction::el_courant_est_vide(l);
             l = glst_dolv_instructions::internal_glst_dolv_instruction::suivant(l))
            (void)glst_dolv_instructions::dolv_instruction_image(
                glst_dolv_instructions::internal_glst_dolv_instruction::contenu(l));
        glst_dolv_instructions::destroy_dolv_program(p);
    } catch (const zt_error::error&) {
    }
    return 0;
}
