#!/usr/bin/env bash
# Installs what is missing, builds the project twice (the Release build a
# user makes, and a Debug build under AddressSanitizer +
# UndefinedBehaviorSanitizer), with warnings as errors, and runs every test
# in both.  JOBS sets the number of parallel jobs (by default every core).
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/test.sh [--help]
Installs what is missing (scripts/deps.sh), then builds and tests twice:
the Release build in build/, then the Debug build under AddressSanitizer and
UndefinedBehaviorSanitizer in build-san/, warnings as errors.  It takes no
other argument.  JOBS sets the number of parallel jobs of the builds (by
default every core); the tests run twice as many at once.
EOF
}
case "${1-}" in
  --help|-h) usage; exit 0 ;;
  "") [ $# -eq 0 ] || { echo "test.sh: unknown argument: \"\"" >&2; usage >&2; exit 2; } ;;
  *) echo "test.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=${JOBS:-$(nproc)}
# CTest runs twice as many tests as there are jobs: most tests start real
# programs and wait on them (a front end, its children, a tool), so two
# jobs a core keep the cores busy; every test waits on events it can see,
# with bounds meant for a loaded machine.
TEST_JOBS=$((JOBS * 2))

# configure <build directory> <CMake options>...: quiet when it succeeds;
# when it fails, everything CMake said is shown on standard error.
configure() {
  local dir=$1 out
  shift
  if ! out=$(cmake -S . -B "$dir" "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "test.sh: configuring $dir failed" >&2
    exit 1
  fi
}

echo "test.sh: the Release build (build/): building and testing"
# took <what> <since>: says how long a step took, from SECONDS at its start.
took() {
  echo "test.sh: $1 took $((SECONDS - $2)) s"
}

configure build -DCMAKE_BUILD_TYPE=Release -DZT_WERROR=ON
at=$SECONDS
cmake --build build -j "$JOBS"
took "the Release build" "$at"
at=$SECONDS
ctest --test-dir build -j "$TEST_JOBS" --output-on-failure
took "the Release build's tests" "$at"

echo "test.sh: the sanitizer build (build-san/, AddressSanitizer and UndefinedBehaviorSanitizer): building and testing"
configure build-san -DCMAKE_BUILD_TYPE=Debug -DZT_SANITIZE=ON -DZT_WERROR=ON
at=$SECONDS
cmake --build build-san -j "$JOBS"
took "the sanitizer build" "$at"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"
at=$SECONDS
ctest --test-dir build-san -j "$TEST_JOBS" --output-on-failure
took "the sanitizer build's tests" "$at"

echo "test.sh: every test passed in both builds ($((SECONDS / 60)) min $((SECONDS % 60)) s, $JOBS jobs)"
