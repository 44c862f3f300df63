#!/bin/sh
# Builds the documentation's example tool (docs/examples/greet.c) against
# the installed tool library, with the compiler line of docs/tool_api.md,
# and runs it by hand as the example says: a greeting per word, its own
# identity (no warning about the library's default kit), and an error end
# when it is given no word.
#   check_example_tool.sh <cmake> <build dir> <prefix> <cc> <source> <work dir> [extra flags...]
set -eu
cmake_command=$1 build=$2 prefix=$3 cc=$4 source=$5 work=$6
shift 6
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
sh "$here/build_installed_tool.sh" "$cmake_command" "$build" "$prefix" "$cc" "$source" "$work/greet" "$@"
cd "$work"

fail() {
  echo "check_example_tool: $1" >&2
  exit 1
}

./greet -s World Zentoria >out 2>err || fail "greet -s World Zentoria ended with status $?"
printf 'from greet:Hello, World!\nfrom greet:Hello, Zentoria!\n' >expected
cmp -s out expected || fail "unexpected output: $(cat out)"
[ ! -s err ] || fail "unexpected standard error: $(cat err)"

status=0
./greet -s >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "greet -s ended with status $status, not 1"
grep -q "nobody to greet" out || fail "no refusal on greet -s: $(cat out)"
echo "check_example_tool: the example tool builds and runs as documented"
