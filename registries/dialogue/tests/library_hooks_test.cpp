// The start of the server's libraries before any test of this program, as
// the programs do it (program_start::install_library_hooks): the
// registries erase the menu caches through the eraser of qtree/menu_cache,
// and the user mailbox shows its warnings through the display.
#include "system/tests/helpers/library_hooks.hpp"

#include "qtree/menu_cache.hpp"

namespace library_hooks_test {

[[maybe_unused]] const auto* const installed =
    library_hooks::before_tests(&menu_cache::install_hooks);

}  // namespace library_hooks_test
