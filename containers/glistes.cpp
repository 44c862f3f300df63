/*
 * Throws CONSTRAINT_ERROR from one non-template function that all glistes instances share.
 */
#include "containers/glistes.hpp"

#include "containers/predefined.hpp"

namespace glistes_detail {

void raise_constraint_error() { throw predefined::CONSTRAINT_ERROR(); }

}  // namespace glistes_detail
