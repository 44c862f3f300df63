/*
 * Provides the one explicit instantiation that the header's extern declaration counts on.
 */
#include "containers/glst_integer.hpp"

template struct glistes<std::int32_t, glst_integer::internal_glst_integer_names>;
