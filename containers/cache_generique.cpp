/*
 * Throws the one exception shared by the cache's null and range checks.
 */
#include "containers/cache_generique.hpp"

#include "containers/predefined.hpp"

namespace cache_generique_detail {

void raise_constraint_error() { throw predefined::CONSTRAINT_ERROR(); }

}  // namespace cache_generique_detail
