/*
 * Compiles the string list's template members once, for other units to link.
 */
#include "containers/glst_chaine_variables.hpp"

template struct glistes<zt_strings::vstring, glst_chaine_variables::internal_glst_chv_names>;
