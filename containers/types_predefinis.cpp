/*
 * Turns integers and language names into text and back. The language conversions pass one shared
 * name table to enum_images, while the integer conversions work digit by digit here. Nothing is
 * kept between calls, and trace_image builds on int_to_string.
 */
#include "containers/types_predefinis.hpp"

#include <array>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"

namespace types_predefinis {

namespace {
// The names stand in the order of the enumerators of languages; keep both lists in step.
constexpr std::array<std::string_view, 4> kLanguageNames{"FRENCH", "SPANISH", "ENGLISH", "GERMAN"};

}  // namespace

std::string_view image(languages l) noexcept { return enum_images::image(kLanguageNames, l); }

languages to_languages(std::string_view text) { return enum_images::read<languages>(kLanguageNames, text); }

std::string int_to_string(std::int32_t value) {
    // Work on the magnitude as unsigned so that the smallest value is whole.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // 2^31 has ten digits, so with the sign at most 11 bytes are used. They are filled from the
    // end backwards, because division yields the last digit first.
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

std::int32_t integer_value(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) throw predefined::CONSTRAINT_ERROR();
    // The magnitude may reach 2^31 for the smallest value.
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw predefined::CONSTRAINT_ERROR();
        magnitude = magnitude * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit magnitude from overflowing on long input.
        if (magnitude > 2147483648LL) throw predefined::CONSTRAINT_ERROR();
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // 2147483648 passes the loop but is refused here unless a minus sign preceded it.
    if (value > 2147483647LL) throw predefined::CONSTRAINT_ERROR();
    return static_cast<std::int32_t>(value);
}

std::string trace_image(std::int32_t value) {
    std::string image(value < 0 ? "" : " ");
    return image.append(int_to_string(value));
}

}  // namespace types_predefinis
