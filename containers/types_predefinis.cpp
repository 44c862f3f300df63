#include "containers/types_predefinis.hpp"

#include <array>

#include "containers/predefined.hpp"

namespace types_predefinis {

namespace {
constexpr std::array<std::string_view, 4> kLanguageNames{"FRENCH", "SPANISH", "ENGLISH", "GERMAN"};

char upper_ascii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string_view image(languages l) noexcept {
    const auto i = static_cast<std::size_t>(l);
    return i < kLanguageNames.size() ? kLanguageNames[i] : std::string_view{};
}

languages to_languages(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (std::size_t i = 0; i < kLanguageNames.size(); ++i) {
        const std::string_view name = kLanguageNames[i];
        if (name.size() != text.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = upper_ascii(text[k]) == name[k];
        if (same) return static_cast<languages>(i);
    }
    throw predefined::CONSTRAINT_ERROR();
}

std::string int_to_string(std::int32_t value) {
    // Work on the magnitude as unsigned so that the smallest value is whole.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char buffer[12];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return std::string(p, end);
}

}  // namespace types_predefinis
