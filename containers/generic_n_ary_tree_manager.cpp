#include "containers/generic_n_ary_tree_manager.hpp"

#include <array>

#include "containers/predefined.hpp"

namespace generic_n_ary_tree_manager {

namespace {
constexpr std::array<std::string_view, 5> kRunActionNames{"NO_ACTION", "SET_CURRENT", "BREAK", "SET_CURRENT_AND_BREAK",
                                                          "STOP_IF_ON_CURRENT_NODE"};

char upper_ascii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string_view image(run_action a) noexcept {
    const auto i = static_cast<std::size_t>(a);
    return i < kRunActionNames.size() ? kRunActionNames[i] : std::string_view{};
}

run_action to_run_action(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    for (std::size_t i = 0; i < kRunActionNames.size(); ++i) {
        const std::string_view name = kRunActionNames[i];
        if (name.size() != text.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = upper_ascii(text[k]) == name[k];
        if (same) return static_cast<run_action>(i);
    }
    throw predefined::CONSTRAINT_ERROR();
}

bool is_empty(const path_tree& path) noexcept {
    if (path.empty()) return false;
    for (const std::int32_t step : path)
        if (step != 0) return false;
    return true;
}

}  // namespace generic_n_ary_tree_manager
