// The start of the libraries these tests reach, as the programs do it: the
// path builder finds a registered user's home through the users registry.
#include "system/tests/helpers/library_hooks.hpp"

#include "registries/gestion_utilisateurs.hpp"

namespace library_hooks_test {

[[maybe_unused]] const auto* const installed =
    library_hooks::before_tests(&gestion_utilisateurs::install_hooks);

}  // namespace library_hooks_test
