/*
 * Builds path values from text, refusing NUL bytes and excess length before a link is returned,
 * and names the process's trace file by joining the root, a dot and the process id.
 */
#include "system/file_links.hpp"

#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "system/zt_encapsulation.hpp"

namespace file_links {

file_link create_file_link(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw predefined::NAME_ERROR();
    return file_link{zt_strings::to_vstring(text)};
}

std::string get_path(const file_link& link) {
    return std::string(path_view(link));
}

file_link join(std::initializer_list<std::string_view> pieces) {
    constexpr auto max = static_cast<std::size_t>(zt_strings::vstring_size);
    file_link link;
    std::size_t n = 0;
    for (const std::string_view p : pieces) {
        if (p.size() > max) throw zt_strings::STRING_TOO_LONG();
        // Both n and p.size() are at most 350 here, so the sum cannot wrap. With n = 340, a piece
        // of 10 characters still fits and one of 11 is refused.
        if (n + p.size() > max) throw PANIQUE_NOM_DE_FICHIERS();
        if (p.find('\0') != std::string_view::npos) throw predefined::NAME_ERROR();
        for (const char c : p) link.path.characters[n++] = c;
    }
    link.path.length = static_cast<std::int32_t>(n);
    return link;
}

std::string pid_image() {
    return types_predefinis::int_to_string(zt_encapsulation::ZT_encapsulation_getpid());
}

file_link trace_file(std::string_view root) {
    return join({root, ".", pid_image()});
}

}  // namespace file_links
