#!/bin/sh
# Builds the documentation's model-reading example (docs/examples/count_nodes.c)
# against the installed tool library, with the compiler line of
# docs/tool_api.md, and runs it by hand as its page says, in a model
# directory holding the model a session stores for the demo's net (the
# session writes the editor's commands one a line, as scripts/demo_net.dolv
# holds them): its count, a model whose texts hold line ends and ')', and
# the refusal of a missing model.
#   check_model_example.sh <cmake> <build dir> <prefix> <cc> <source> <net> <work dir> [extra flags...]
set -eu
cmake_command=$1 build=$2 prefix=$3 cc=$4 source=$5 net=$6 work=$7
shift 7
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work/model/ZT_MNGR" "$work/empty"
sh "$here/build_installed_tool.sh" "$cmake_command" "$build" "$prefix" "$cc" "$source" "$work/count_nodes" "$@"

fail() {
  echo "check_model_example: $1" >&2
  exit 1
}

cd "$work/model"
cp "$net" ZT_MNGR/.model
../count_nodes -s >out 2>err || fail "count_nodes -s ended with status $?"
printf 'from count_nodes:The model holds 2 place(s) and 1 transition(s).\n' >expected
cmp -s out expected || fail "unexpected output on the demo's net: $(cat out)"
[ ! -s err ] || fail "unexpected standard error: $(cat err)"

printf 'DB()\nCN(5:place,1)\nCT(4:name,1,12:a\nCN(5:place)\nCN(10:transition,2)\nFB()\n' >ZT_MNGR/.model
../count_nodes -s >out 2>err || fail "count_nodes -s ended with status $? on texts holding line ends"
printf 'from count_nodes:The model holds 1 place(s) and 1 transition(s).\n' >expected
cmp -s out expected || fail "unexpected output on texts holding line ends: $(cat out)"

cd "$work/empty"
status=0
../count_nodes -s >out 2>err || status=$?
[ "$status" -eq 1 ] || fail "count_nodes -s without a model ended with status $status, not 1"
grep -q "the model ZT_MNGR/.model cannot be read (error -4)" out || fail "no refusal without a model: $(cat out)"
echo "check_model_example: the model-reading example builds and runs as documented"
