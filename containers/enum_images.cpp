/*
 * Reads names back by linear search; the Boolean reader runs it over a two-name table.
 */
#include "containers/enum_images.hpp"

#include <array>

#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"

namespace enum_images {

std::size_t position_of(std::span<const std::string_view> names, std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // The lowest index wins when two names differ only in case.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (zt_strings::same_ignoring_case(text, names[i])) return i;
    throw predefined::CONSTRAINT_ERROR();
}

bool to_boolean(std::string_view text) {
    static constexpr std::array<std::string_view, 2> names{"FALSE", "TRUE"};
    // TRUE is at index 1, so " true " answers true.
    return position_of(names, text) == 1;
}

}  // namespace enum_images
