// The start of the server's libraries before any test of this program, as
// the programs do it (program_start::install_library_hooks): the
// interface asks the front end's mode of session/, and the user mailbox
// shows its warnings through the display.
#include "system/tests/helpers/library_hooks.hpp"

#include "session/utilitaires_session_manager.hpp"

namespace library_hooks_test {

[[maybe_unused]] const auto* const installed =
    library_hooks::before_tests(&utilitaires_session_manager::install_hooks);

}  // namespace library_hooks_test
