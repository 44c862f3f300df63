// Lists of 32-bit signed integers (the display's and the session engine's).
#pragma once

#include <cstdint>

#include "containers/glistes.hpp"

namespace glst_integer {

// Being a template argument, this type is part of the list's identity: another glistes of
// std::int32_t given different names would be a separate, incompatible type.
struct internal_glst_integer_names {
    static constexpr char illegal_use_of_liste_error[] = "GLST_INTEGER.INTERNAL_GLST_INTEGER.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_INTEGER.INTERNAL_GLST_INTEGER.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "GLST_INTEGER.INTERNAL_GLST_INTEGER.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

using internal_glst_integer = glistes<std::int32_t, internal_glst_integer_names>;

}  // namespace glst_integer

// Units including this header don't instantiate the non-inline members themselves but link to
// those from glst_integer.cpp, so both lines must name the same arguments.
extern template struct glistes<std::int32_t, glst_integer::internal_glst_integer_names>;
