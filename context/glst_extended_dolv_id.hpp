// Lists of designated editor objects (the global context's and the
// display's).
#pragma once

#include "containers/glistes.hpp"
#include "context/low_level_model_management.hpp"

namespace glst_extended_dolv_id {

struct internal_glst_edid_names {
    static constexpr char illegal_use_of_liste_error[] =
        "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "GLST_EXTENDED_DOLV_ID.INTERNAL_GLST_EDID.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

// Two designations are equal when both ids are.
using internal_glst_edid = glistes<low_level_model_management::extended_dolv_id, internal_glst_edid_names>;

}  // namespace glst_extended_dolv_id

extern template struct glistes<low_level_model_management::extended_dolv_id,
                               glst_extended_dolv_id::internal_glst_edid_names>;
