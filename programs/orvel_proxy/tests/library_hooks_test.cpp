// The start of the server's libraries before any test of this program, as
// the programs do it (program_start::install_library_hooks): the
// tests that run parts of the front end in their own process need every
// library's hooks.
#include "system/tests/helpers/library_hooks.hpp"

#include "session/utilitaires_session_manager.hpp"

namespace library_hooks_test {

[[maybe_unused]] const auto* const installed =
    library_hooks::before_tests(&utilitaires_session_manager::install_hooks);

}  // namespace library_hooks_test
