// Images of enumeration values and their reading back.
//
// Every enumeration of the system is written by the upper-case name of its
// literal and read back with leading and trailing blanks dropped and letter
// case ignored; an enumeration keeps its literals' names in one table whose
// index is the value's position.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace enum_images {

// Position of text among names (trimmed of blanks, case ignored).  Raises
// predefined::CONSTRAINT_ERROR when no name matches.
[[nodiscard]] std::size_t position_of(std::span<const std::string_view> names, std::string_view text);

// The name at the value's position; the empty text for a byte that is no
// literal of the enumeration.
template <class E, std::size_t N>
[[nodiscard]] constexpr std::string_view image(const std::array<std::string_view, N>& names, E value) noexcept {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view{};
}

template <class E, std::size_t N>
[[nodiscard]] E read(const std::array<std::string_view, N>& names, std::string_view text) {
    return static_cast<E>(position_of(std::span<const std::string_view>(names), text));
}

// The image of a Boolean, "TRUE" or "FALSE", and its reading back (blanks
// around and letter case ignored; any other text raises
// predefined::CONSTRAINT_ERROR).
[[nodiscard]] constexpr std::string_view image(bool value) noexcept { return value ? "TRUE" : "FALSE"; }
[[nodiscard]] bool to_boolean(std::string_view text);

}  // namespace enum_images
