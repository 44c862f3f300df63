/*
 * Converts traversal verdicts to and from text through one name table, and recognises all-zero
 * paths.
 */
#include "containers/generic_n_ary_tree_manager.hpp"

#include <array>

#include "containers/enum_images.hpp"

namespace generic_n_ary_tree_manager {

namespace {
// Kept in the order of run_action, since index is value: BREAK is 2.
constexpr std::array<std::string_view, 5> kRunActionNames{"NO_ACTION", "SET_CURRENT", "BREAK", "SET_CURRENT_AND_BREAK",
                                                          "STOP_IF_ON_CURRENT_NODE"};
}  // namespace

std::string_view image(run_action a) noexcept { return enum_images::image(kRunActionNames, a); }

run_action to_run_action(std::string_view text) { return enum_images::read<run_action>(kRunActionNames, text); }

bool is_empty(const path_tree& path) noexcept {
    // No entries means the root, hence false; {0, 0} gives true, {0, 2} false.
    if (path.empty()) return false;
    for (const std::int32_t step : path)
        if (step != 0) return false;
    return true;
}

}  // namespace generic_n_ary_tree_manager
