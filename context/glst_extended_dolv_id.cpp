/*
 * Instantiates the list template once, matching the header's extern template declaration.
 */
#include "context/glst_extended_dolv_id.hpp"

template struct glistes<low_level_model_management::extended_dolv_id,
                        glst_extended_dolv_id::internal_glst_edid_names>;
