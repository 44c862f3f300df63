#include "protocol/glst_dolv_args.hpp"

#include "containers/predefined.hpp"

namespace glst_dolv_args {

dolv_arg create_dolv_arg_chaine(const zt_strings::vstring& text) {
    return {false, 0, std::string(zt_strings::view(text))};
}

dolv_arg create_dolv_arg_chaine(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        throw zt_strings::STRING_TOO_LONG();
    return {false, 0, std::string(text)};
}

dolv_arg create_dolv_arg_entier(std::int32_t value) noexcept {
    return {true, value, {}};
}

std::int32_t integer_from_wire(bool negative, std::uint64_t magnitude) {
    constexpr std::uint64_t largest = 2147483647u;
    if (negative) {
        if (magnitude > largest + 1) throw predefined::CONSTRAINT_ERROR();
        // Computed in 64 bits so that the smallest integer needs no overflow.
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > largest) throw predefined::CONSTRAINT_ERROR();
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace glst_dolv_args

template struct glistes<glst_dolv_args::dolv_arg, glst_dolv_args::internal_glst_dolv_arg_names>;
