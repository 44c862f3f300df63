// The environment's own version, the lowest version of the kit
// administration program whose kit catalogs are accepted, the start-up
// header of the two server programs, and the version lines of the other
// programs of the environment.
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

// The second line of every version the environment's programs print, after
// their header: the versions of the tool libraries' interfaces that the
// environment speaks (the newest a tool may be built with), in the form the
// environment has always printed them (a tool prints the libraries it was
// built with in a form of its own, with a blank before each version).
inline constexpr std::string_view libraries_line = "DataMngr3.0 EnvCom3.0 UsrInterf3.0";

// What a program of the environment that does not start the environment
// (brevon, the demo installation's generator, the scripted editor) prints
// for "-version" ("--version"): the servers' two lines, the header with the
// environment's version whether or not it was initialised, then the
// libraries' line, written on standard output with their line ends
// ("brevon 2.2.0" and libraries_line).
void print_program_version(std::string_view program);

// Test only: both versions back to 0.0.0.
void reset_for_tests() noexcept;

}  // namespace current_zentoria_version
