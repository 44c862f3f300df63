/*
 * Builds the shared constant in a lambda, as its id cannot change afterwards.
 */
#include "context/registry_records.hpp"

namespace registry_records {

const formalism bad_formalism_answer = [] {
    formalism f;
    f.id = zt_strings::to_vstring("TRASH_FORMALISM");
    return f;
}();

}  // namespace registry_records
