#include "containers/enum_images.hpp"

#include "containers/predefined.hpp"

namespace enum_images {

std::size_t position_of(std::span<const std::string_view> names, std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        if (name.size() != text.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = upper(text[k]) == upper(name[k]);
        if (same) return i;
    }
    throw predefined::CONSTRAINT_ERROR();
}

}  // namespace enum_images
