#!/usr/bin/env bash
# Builds a libFuzzer target with clang in build-fuzz/ and runs it for a
# bounded time (seconds, 600 by default) from its seed inputs:
#   bash scripts/fuzz.sh [seconds] [target]
# The targets: dolv_parser (the default), the DOLV parser, seeds in
# protocol/fuzz/seeds, regressions in protocol/tests/data/fuzz_regressions;
# kit_catalog, formalism_description and menu_cache_file, the round trips
# of those files (read, write, read, write: the two writes equal), seeds in
# qtree/fuzz/seeds/<format>, regressions in
# qtree/tests/data/fuzz_regressions/<format>; "all" runs each in turn for
# that time.  A finding leaves its input in build-fuzz/findings/<target>/
# and ends the script with a failure; add each such input to the target's
# regression folder, where the tests replay it.
set -euo pipefail
usage() {
  cat <<'EOF'
usage: bash scripts/fuzz.sh [SECONDS [TARGET]]
Builds a libFuzzer target with clang in build-fuzz/ and runs it for SECONDS
(a whole number from 1 to 86400, 600 by default) from its seed inputs.
TARGET: dolv_parser (the default), kit_catalog, formalism_description,
menu_cache_file, or all (each in turn for SECONDS).  A finding leaves its
input in build-fuzz/findings/TARGET/ and ends the script with a failure.
JOBS sets the build's parallel jobs (3 by default).
EOF
}
refuse() { echo "fuzz.sh: $1" >&2; usage >&2; exit 2; }
case "${1-}" in --help|-h) usage; exit 0 ;; esac
[ $# -le 2 ] || refuse "a word too many: $3"
SECONDS_TO_RUN="${1:-600}"
TARGET="${2:-dolv_parser}"
# libFuzzer takes 0 (or a word it cannot read) as no time limit: a run
# always has its bound.
if ! [[ "$SECONDS_TO_RUN" =~ ^[0-9]{1,5}$ ]] || [ "$SECONDS_TO_RUN" -lt 1 ] || [ "$SECONDS_TO_RUN" -gt 86400 ]; then
  refuse "the time must be a whole number of seconds from 1 to 86400, not \"$SECONDS_TO_RUN\""
fi
cd "$(dirname "$0")/.."
JOBS="${JOBS:-3}"

# target: executable, seeds, regressions
where() {
  case "$1" in
    dolv_parser) echo "protocol/dolv_parser_fuzz protocol/fuzz/seeds protocol/tests/data/fuzz_regressions" ;;
    kit_catalog) echo "qtree/kit_catalog_fuzz qtree/fuzz/seeds/kit_catalog qtree/tests/data/fuzz_regressions/kit_catalog" ;;
    formalism_description) echo "qtree/formalism_description_fuzz qtree/fuzz/seeds/formalism_description qtree/tests/data/fuzz_regressions/formalism_description" ;;
    menu_cache_file) echo "qtree/menu_cache_file_fuzz qtree/fuzz/seeds/menu_cache qtree/tests/data/fuzz_regressions/menu_cache" ;;
    *) refuse "unknown target \"$1\" (dolv_parser, kit_catalog, formalism_description, menu_cache_file, all)" ;;
  esac
}

targets=("$TARGET")
[ "$TARGET" = all ] && targets=(dolv_parser kit_catalog formalism_description menu_cache_file)
for t in "${targets[@]}"; do where "$t" >/dev/null; done
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed" >&2; exit 1; }

# The targets' scratch files go into a directory of this run, removed at
# its end however the run ends (a finding, an interruption).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zt_fuzz_run_XXXXXX")
trap 'rm -rf "$scratch"' EXIT

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_FUZZ=ON \
  -DZT_BENCH=OFF >/dev/null

for t in "${targets[@]}"; do
  spec=$(where "$t")
  read -r executable seeds regressions <<<"$spec"
  cmake --build build-fuzz --target "$(basename "$executable")" -j "$JOBS"
  corpus=build-fuzz/corpus/$t
  findings=build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  cp -n "$seeds"/* "$corpus"/
  [ -d "$regressions" ] && cp -n "$regressions"/* "$corpus"/ 2>/dev/null || true
  # Standard output is closed (-close_fd_mask=1): the reports and traces go
  # there and would only slow the run.
  TMPDIR="$scratch" "build-fuzz/$executable" "$corpus" -max_total_time="$SECONDS_TO_RUN" \
    -close_fd_mask=1 -max_len=4096 -artifact_prefix="$findings/" -print_final_stats=1
done
