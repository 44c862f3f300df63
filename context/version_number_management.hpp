// Version numbers: three numbers d1.d2.d3, used wherever the environment
// records or compares versions (formalisms, kit catalogs, the environment
// itself).
//
// A descriptor is a value, copied and compared whole, and ordered
// lexicographically on (d1, d2, d3).  Its image is the three numbers in
// decimal joined by "." with no blank ("2.2.0"; a negative number keeps its
// "-").  A version text is read word by word, the words separated by ".":
// the first must be a natural number, a second or third word that is missing
// or not a natural number counts as 0, and words after the third are
// ignored ("2.x.7" is 2.0.7, "1.4.5.9" is 1.4.5).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace version_number_management {

ZT_EXCEPTION(VERSION_MANAGEMENT_ERROR, "VERSION_NUMBER_MANAGEMENT.VERSION_MANAGEMENT_ERROR");

struct version_descriptor {
    std::int32_t d1 = 0;  // major number
    std::int32_t d2 = 0;  // minor number
    std::int32_t d3 = 0;  // third number

    friend bool operator==(const version_descriptor&, const version_descriptor&) = default;
    // <, >, <= and >= : the lexicographic order of (d1, d2, d3).
    friend std::strong_ordering operator<=>(const version_descriptor&,
                                            const version_descriptor&) = default;
};

inline constexpr version_descriptor empty_version{0, 0, 0};

// The descriptor (d1, d2, d3); all three 0 raises VERSION_MANAGEMENT_ERROR,
// without a trace.
[[nodiscard]] version_descriptor build_version(std::int32_t d1, std::int32_t d2, std::int32_t d3);

[[nodiscard]] inline std::int32_t get_version_d1(const version_descriptor& v) noexcept {
    return v.d1;
}
[[nodiscard]] inline std::int32_t get_version_d2(const version_descriptor& v) noexcept {
    return v.d2;
}
[[nodiscard]] inline std::int32_t get_version_d3(const version_descriptor& v) noexcept {
    return v.d3;
}

// "d1.d2.d3".
[[nodiscard]] std::string version_descriptor_to_string(const version_descriptor& v);
[[nodiscard]] zt_strings::vstring version_descriptor_to_vstring(const version_descriptor& v);

// Reads a version text (see above).  A first word that is missing, not a
// number or negative: "STRING_TO_VERSION_DESCRIPTOR : a version must have at
// least one digit" under INTERNAL_ERROR, then VERSION_MANAGEMENT_ERROR.
// The words are split in a slot of the text-file reader, given back on
// every path; no free slot: the reader's own failure.  0.0.0 is accepted.
[[nodiscard]] version_descriptor string_to_version_descriptor(const zt_strings::vstring& text);
// The same for a plain text; over 350 characters: zt_strings::STRING_TOO_LONG.
[[nodiscard]] version_descriptor string_to_version_descriptor(std::string_view text);

}  // namespace version_number_management
