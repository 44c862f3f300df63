// The start of the server's libraries before any test of this program, as
// the programs do it (program_start::install_library_hooks): every
// library below this folder's gets what it asks of the libraries above it.
#include "system/tests/helpers/library_hooks.hpp"

#include "session/utilitaires_session_manager.hpp"

namespace library_hooks_test {

[[maybe_unused]] const auto* const installed =
    library_hooks::before_tests(&utilitaires_session_manager::install_hooks);

}  // namespace library_hooks_test
