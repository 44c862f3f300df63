// The environment's own version, the lowest version of the kit
// administration program whose kit catalogs are accepted, and the start-up
// header of the two server programs.
//
// Both versions are 0.0.0 until init_current_zentoria_version sets them to
// 2.2.0 and 1.4.5.
#pragma once

#include <string_view>

#include "context/version_number_management.hpp"

namespace current_zentoria_version {

// The environment's own kit, which no installed kit may take, and which the
// programs print when asked for it ("-kit_name").
inline constexpr std::string_view zt_kit_name = "ZENTORIA";

// Sets the environment's version to 2.2.0 and the lowest accepted version of
// the kit administration program to 1.4.5.
void init_current_zentoria_version();

[[nodiscard]] version_number_management::version_descriptor zt_framework_version() noexcept;
[[nodiscard]] version_number_management::version_descriptor quodrel_minimal_version() noexcept;

// One line on standard output, through the standard output gate: the
// program's name, a blank and the environment's version ("orvel_proxy 2.2.0").
void display_orvel_proxy_header();
void display_tarnhold_header();

// Test only: both versions back to 0.0.0.
void reset_for_tests() noexcept;

}  // namespace current_zentoria_version
