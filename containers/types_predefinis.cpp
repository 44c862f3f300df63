#include "containers/types_predefinis.hpp"

#include <array>

#include "containers/enum_images.hpp"

namespace types_predefinis {

namespace {
constexpr std::array<std::string_view, 4> kLanguageNames{"FRENCH", "SPANISH", "ENGLISH", "GERMAN"};

}  // namespace

std::string_view image(languages l) noexcept { return enum_images::image(kLanguageNames, l); }

languages to_languages(std::string_view text) { return enum_images::read<languages>(kLanguageNames, text); }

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

std::string trace_image(std::int32_t value) {
    std::string image(value < 0 ? "" : " ");
    return image.append(int_to_string(value));
}

}  // namespace types_predefinis
