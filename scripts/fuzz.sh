#!/usr/bin/env bash
# Builds the libFuzzer target of the DOLV parser with clang in build-fuzz/
# and runs it for a bounded time (seconds, 600 by default) from the seed
# inputs of protocol/fuzz/seeds.  A crash leaves its input in
# build-fuzz/findings/ and ends the script with a failure; add each such
# input to protocol/tests/data/fuzz_regressions/, where the protocol tests
# parse it.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-600}"
JOBS="${JOBS:-3}"
command -v clang++ >/dev/null || { echo "clang++ is needed" >&2; exit 2; }

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_FUZZ=ON \
  -DZT_BENCH=OFF >/dev/null
cmake --build build-fuzz --target dolv_parser_fuzz -j "$JOBS"

corpus=build-fuzz/corpus
findings=build-fuzz/findings
mkdir -p "$corpus" "$findings"
cp -n protocol/fuzz/seeds/* "$corpus"/
[ -d protocol/tests/data/fuzz_regressions ] && cp -n protocol/tests/data/fuzz_regressions/* "$corpus"/ 2>/dev/null || true

# Standard output is closed (-close_fd_mask=1): the parser's reports go
# there and would only slow the run.
build-fuzz/protocol/dolv_parser_fuzz "$corpus" -max_total_time="$SECONDS_TO_RUN" \
  -close_fd_mask=1 -max_len=4096 -artifact_prefix="$findings/" -print_final_stats=1
