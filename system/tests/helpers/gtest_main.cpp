// The main of every test program of the system.  Like every program of the
// system it ignores SIGPIPE before anything else, so that a test, and every
// child it forks, sees a write to a connection or pipe whose reader has
// gone fail instead of ending the process; then it runs the tests.
#include <gtest/gtest.h>

#include "system/zt_encapsulation.hpp"

int main(int argc, char** argv) {
    zt_encapsulation::ZT_encapsulation_ignore_sigpipe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
