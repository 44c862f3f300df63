#!/usr/bin/env bash
# Installs what is missing, builds the project twice (the Release build a
# user makes, and a Debug build under AddressSanitizer +
# UndefinedBehaviorSanitizer), with warnings as errors, and runs every test
# in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=${JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZT_WERROR=ON >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_WERROR=ON >/dev/null
cmake --build build-san -j "$JOBS"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"
ctest --test-dir build-san -j "$JOBS" --output-on-failure
