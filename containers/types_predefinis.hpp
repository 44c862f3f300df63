// What any unit may use without depending on anything else: the failures
// that belong to no single unit, the languages the environment talks in,
// and the decimal image of an integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/zt_error.hpp"

namespace types_predefinis {

ZT_EXCEPTION(PANIQUE_A_BORD, "TYPES_PREDEFINIS.PANIQUE_A_BORD");
ZT_EXCEPTION(NOT_IMPLEMENTED, "TYPES_PREDEFINIS.NOT_IMPLEMENTED");
ZT_EXCEPTION(CANCELLED_OPERATION, "TYPES_PREDEFINIS.CANCELLED_OPERATION");

enum class languages : std::uint8_t { FRENCH, SPANISH, ENGLISH, GERMAN };

// The language's name in capitals ("FRENCH"): names catalogue files and
// is the value of "-language".  A byte that is no language gives "".
[[nodiscard]] std::string_view image(languages l) noexcept;

// Reads a language back: leading and trailing blanks dropped, letter case
// ignored.  Any other text raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] languages to_languages(std::string_view text);

// Decimal digits, "-" before a negative value, no blank, no plus sign.
[[nodiscard]] std::string int_to_string(std::int32_t value);

// The integer that a decimal text denotes, the reading of every number held
// in a text or a file: leading and trailing blanks ignored, one optional
// sign, then at least one digit ("07" is 7).  Any other text, and a value
// outside 32 bits, raise predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t integer_value(std::string_view text);

// A number as trace lines show it: a blank before a value of 0 or more,
// then int_to_string ("-3", " 0", " 42").
[[nodiscard]] std::string trace_image(std::int32_t value);

}  // namespace types_predefinis
