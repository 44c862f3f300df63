// The start of the server's libraries in a test program.  A program hands
// each lower library what it asks of an upper one first thing in its main
// (program_start::install_library_hooks); the tests' main sees no library
// above the system, so a folder whose tests reach such a hook installs it in
// its own tests/library_hooks_test.cpp:
//   const auto* const installed = library_hooks::before_tests(&menu_cache::install_hooks);
// The install runs once, before the first test; forked children inherit it.
#pragma once

#include <gtest/gtest.h>

namespace library_hooks {

struct installing : ::testing::Environment {
    explicit installing(void (*install)()) : install_(install) {}
    void SetUp() override { install_(); }

  private:
    void (*install_)();
};

inline ::testing::Environment* before_tests(void (*install)()) {
    return ::testing::AddGlobalTestEnvironment(new installing(install));
}

}  // namespace library_hooks
