/*
 * Two version values sit in file-level variables that start as the empty version, and both are
 * formatted through the same header builder. init_current_zentoria_version must run before the
 * getters and the display functions give the real numbers, and reset_for_tests undoes it.
 * print_program_version does not depend on that order, because it reads the constant instead of
 * the variables.
 */
#include "context/current_zentoria_version.hpp"

#include <string>
#include <string_view>

#include "context/donnees_environnement.hpp"
#include "system/gest_es_standard.hpp"
#include "system/zt_encapsulation.hpp"

namespace current_zentoria_version {

namespace {

namespace vnm = version_number_management;

// The environment's version, once initialised.
constexpr vnm::version_descriptor this_version{2, 2, 0};

vnm::version_descriptor framework_version = vnm::empty_version;
vnm::version_descriptor quodrel_minimal = vnm::empty_version;

std::string header(std::string_view program, const vnm::version_descriptor& version) {
    std::string line(program);
    line.append(" ").append(vnm::version_descriptor_to_string(version));
    return line;
}

void display_header(std::string_view program) {
    gest_es_standard::affiche(header(program, framework_version));
}

}  // namespace

void init_current_zentoria_version() {
    framework_version = vnm::build_version(this_version.d1, this_version.d2, this_version.d3);
    quodrel_minimal = vnm::build_version(1, 4, 5);
}

vnm::version_descriptor zt_framework_version() noexcept {
    return framework_version;
}

vnm::version_descriptor quodrel_minimal_version() noexcept {
    return quodrel_minimal;
}

void display_orvel_proxy_header() {
    display_header(donnees_environnement::u_int_proxy);
}

void display_tarnhold_header() {
    display_header(donnees_environnement::tarnhold);
}

void print_program_version(std::string_view program) {
    // Both lines go out in one call. The line ends are spelled out here because header returns its
    // text without one.
    zt_encapsulation::ZT_encapsulation_stdout(header(program, this_version) + "\n" +
                                              std::string(libraries_line) + "\n");
}

void reset_for_tests() noexcept {
    framework_version = vnm::empty_version;
    quodrel_minimal = vnm::empty_version;
}

}  // namespace current_zentoria_version
