/*
 * Checks that the environment's version numbers stay at 0.0.0 until they are initialised, and that
 * the header lines print the right version. Each test body runs in a child process through
 * run_in_child, because the versions and the standard output gate are process-wide state that a
 * reset or an initialisation would otherwise leave changed for the next test. The parent judges
 * the child by its exit code and, where text is printed, by its exact output.
 */
#include "context/current_zentoria_version.hpp"

#include <gtest/gtest.h>

#include "system/gest_es_standard.hpp"
#include "system/tests/output_files_test_support.hpp"

namespace current_zentoria_version_test {

namespace {

namespace czv = current_zentoria_version;
namespace vnm = version_number_management;
using namespace output_files_test_support;

TEST(CurrentVersion, NullUntilInitialisedThenTheEnvironmentsOwn) {
    const child_result r = run_in_child([] {
        czv::reset_for_tests();
        check(czv::zt_framework_version() == vnm::empty_version, "0.0.0 at start");
        check(czv::quodrel_minimal_version() == vnm::empty_version, "0.0.0 at start");
        czv::init_current_zentoria_version();
        check(czv::zt_framework_version() == vnm::version_descriptor{2, 2, 0}, "2.2.0");
        check(czv::quodrel_minimal_version() == vnm::version_descriptor{1, 4, 5}, "1.4.5");
        // A catalog written by 1.4.4 is older than the lowest accepted one.
        check(vnm::string_to_version_descriptor("1.4.4") < czv::quodrel_minimal_version(), "older");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
}

TEST(CurrentVersion, HeadersGoThroughTheStandardOutputGate) {
    const child_result r = run_in_child([] {
        gest_es_standard::reset_for_tests();
        czv::reset_for_tests();
        // The same header is asked for twice but stands once in the expected output, so the
        // refused call must print nothing before it raises.
        check(raises<gest_es_standard::GEST_ES_STANDARD_NOT_INITIALIZED>(
                  [] { czv::display_orvel_proxy_header(); }),
              "the gate is closed");
        gest_es_standard::init_gest_es_standard();
        czv::init_current_zentoria_version();
        czv::display_orvel_proxy_header();
        czv::display_tarnhold_header();
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "orvel_proxy 2.2.0\ntarnhold 2.2.0\n");
}

// The other programs' "-version": the environment's version before any
// initialisation, the gate closed, straight on standard output, and the
// servers' second line.
TEST(CurrentVersion, AProgramsVersionLineNeedsNoStart) {
    const child_result r = run_in_child([] {
        gest_es_standard::reset_for_tests();
        czv::reset_for_tests();
        czv::print_program_version("brevon");
        // The line shows 2.2.0 while the accessor still answers 0.0.0, so printing must not
        // initialise the versions as a side effect.
        check(czv::zt_framework_version() == vnm::empty_version, "still 0.0.0");
    });
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.out, "brevon 2.2.0\nDataMngr3.0 EnvCom3.0 UsrInterf3.0\n");
}

}  // namespace

}  // namespace current_zentoria_version_test
