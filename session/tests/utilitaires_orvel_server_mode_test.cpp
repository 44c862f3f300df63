// The front end's mode.
#include "session/utilitaires_orvel_server_mode.hpp"

#include <gtest/gtest.h>

#include "containers/predefined.hpp"
#include "system/tests/os_test_support.hpp"
#include "system/utilitaires_traces.hpp"

namespace utilitaires_orvel_server_mode_test {

namespace {

using namespace utilitaires_orvel_server;

TEST(OrvelProxyMode, AskedBeforeItIsSetItIsTracedAndRefused) {
    utilitaires_traces::reset_for_tests();
    // The mode outlives a single test, so one left by an earlier test would make the first read
    // succeed instead of throwing.
    reset_mode_for_tests();
    os_test_support::capture cap;
    EXPECT_THROW((void)get_orvel_proxy_mode(), UTILITAIRES_ORVEL_SERVER_ERROR);
    cap.stop();
    EXPECT_EQ(cap.out(), "GET_ORVEL_PROXY_MODE : Le mode n'est pas positionne!\n");
    set_orvel_proxy_mode(proxy_mode::MULTI_SESSION);
    EXPECT_EQ(get_orvel_proxy_mode(), proxy_mode::MULTI_SESSION);
    // Storing UNDEF is accepted, but the next read throws just as if no mode had been set, even
    // after a valid one.
    set_orvel_proxy_mode(proxy_mode::UNDEF);
    EXPECT_THROW((void)get_orvel_proxy_mode(), UTILITAIRES_ORVEL_SERVER_ERROR);
    reset_mode_for_tests();
}

TEST(OrvelProxyMode, ImagesReadBackWhateverTheCase) {
    EXPECT_EQ(image(proxy_mode::MONO_SESSION), "MONO_SESSION");
    // The leading blank is skipped and lower case accepted, as in Ada's 'Value.
    EXPECT_EQ(to_proxy_mode(" multi_session"), proxy_mode::MULTI_SESSION);
    // The whole name is needed: a prefix such as "MULTI" raises, though only one mode here starts
    // with it.
    EXPECT_THROW((void)to_proxy_mode("MULTI"), predefined::CONSTRAINT_ERROR);
}

}  // namespace

}  // namespace utilitaires_orvel_server_mode_test
