// One argument of a DOLV command and the argument list of a command.
//
// An argument is an integer (the default) or a text of at most 350
// characters; the field of the other kind holds 0 or the empty text.  The
// text is held at its own length (a program of many commands holds many
// arguments); the accessors that answer a bounded string build it from
// that text.  Arguments are plain values, compared whole (the flag, the
// integer and the text).  The list holds the arguments in wire order, first
// argument first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/glistes.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace glst_dolv_args {

// An argument read as the wrong kind.
ZT_EXCEPTION(ILLEGAL_DOLV_ARGUMENT, "GLST_DOLV_ARGS.ILLEGAL_DOLV_ARGUMENT");

struct dolv_arg {
    bool is_integer = true;
    std::int32_t integer_value = 0;
    std::string text_value{};  // at most 350 characters

    friend bool operator==(const dolv_arg&, const dolv_arg&) = default;
};

struct internal_glst_dolv_arg_names {
    static constexpr char illegal_use_of_liste_error[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] =
        "GLST_DOLV_ARGS.INTERNAL_GLST_DOLV_ARG.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

using internal_glst_dolv_arg = glistes<dolv_arg, internal_glst_dolv_arg_names>;

[[nodiscard]] dolv_arg create_dolv_arg_chaine(const zt_strings::vstring& text);
// A plain-string text: over 350 characters raises zt_strings::STRING_TOO_LONG.
[[nodiscard]] dolv_arg create_dolv_arg_chaine(std::string_view text);
[[nodiscard]] dolv_arg create_dolv_arg_entier(std::int32_t value) noexcept;

[[nodiscard]] inline bool is_dolv_integer_arg(const dolv_arg& a) noexcept {
    return a.is_integer;
}
[[nodiscard]] inline bool is_dolv_string_arg(const dolv_arg& a) noexcept {
    return !a.is_integer;
}

// The field of either kind, whatever kind the argument is (no check).
[[nodiscard]] inline std::int32_t get_dolv_arg_value_int(const dolv_arg& a) noexcept {
    return a.integer_value;
}
[[nodiscard]] inline zt_strings::vstring get_dolv_arg_value_vstring(const dolv_arg& a) {
    return zt_strings::to_vstring(a.text_value);
}
// The text without a copy; valid while a lives and is unchanged.
[[nodiscard]] inline std::string_view get_dolv_arg_value_text(const dolv_arg& a) noexcept {
    return a.text_value;
}

// The value of an integer as the wire writes it: an optional "-" and the
// decimal magnitude.  The magnitude 2147483648 with the sign is the smallest
// integer, which the wire writes as "-2147483648"; a reader that takes the
// sign and the digits as two tokens keeps the digits as a magnitude and
// combines them here.  A value outside the 32-bit range raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] std::int32_t integer_from_wire(bool negative, std::uint64_t magnitude);

}  // namespace glst_dolv_args

extern template struct glistes<glst_dolv_args::dolv_arg,
                               glst_dolv_args::internal_glst_dolv_arg_names>;
