#include "context/current_zentoria_version.hpp"

#include <string>
#include <string_view>

#include "context/donnees_environnement.hpp"
#include "system/gest_es_standard.hpp"

namespace current_zentoria_version {

namespace {

namespace vnm = version_number_management;

vnm::version_descriptor framework_version = vnm::empty_version;
vnm::version_descriptor quodrel_minimal = vnm::empty_version;

void display_header(std::string_view program) {
    std::string line(program);
    line.append(" ").append(vnm::version_descriptor_to_string(framework_version));
    gest_es_standard::affiche(line);
}

}  // namespace

void init_current_zentoria_version() {
    framework_version = vnm::build_version(2, 2, 0);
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

void reset_for_tests() noexcept {
    framework_version = vnm::empty_version;
    quodrel_minimal = vnm::empty_version;
}

}  // namespace current_zentoria_version
