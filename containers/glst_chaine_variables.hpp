// Lists of bounded strings: the lists of texts of every unit (the text-file
// reader, the message catalogue, the traces, the registries, the dialogues,
// the session engine).
#pragma once

#include "containers/glistes.hpp"
#include "containers/zt_strings.hpp"

namespace glst_chaine_variables {

struct internal_glst_chv_names {
    static constexpr char illegal_use_of_liste_error[] =
        "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.ILLEGAL_USE_OF_LISTE_ERROR";
    static constexpr char fonction_non_implementee_error[] =
        "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char deja_dans_cache[] = "GLST_CHAINE_VARIABLES.INTERNAL_GLST_CHV.CACHE_INSTANCE.DEJA_DANS_CACHE";
};

// Two texts are equal when the whole bounded strings are.
using internal_glst_chv = glistes<zt_strings::vstring, internal_glst_chv_names>;

// The empty list of texts.
inline constexpr internal_glst_chv::liste empty_liste_chaine_variable = internal_glst_chv::empty_list;

}  // namespace glst_chaine_variables

extern template struct glistes<zt_strings::vstring, glst_chaine_variables::internal_glst_chv_names>;
