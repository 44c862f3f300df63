#!/bin/sh
# Installs the tool library from the build into a prefix of its own and
# builds a tool against the installation alone, with the compiler line of
# docs/tool_api.md (the compiler, and the flags the build's own sanitizers
# need, given by the caller).
#   build_installed_tool.sh <cmake> <build dir> <prefix> <cc> <tool.c> <output> [extra flags...]
set -eu
cmake_command=$1 build=$2 prefix=$3 cc=$4 source=$5 output=$6
shift 6
rm -rf "$prefix"
"$cmake_command" --install "$build" --component zt_tool_api --prefix "$prefix" >/dev/null
"$cc" -std=c11 -fexceptions -I"$prefix/include/zentoria" "$source" -L"$prefix/lib/zentoria" \
  -Wl,--start-group -lzt_data -lzt_user -lzt_env -ltools -Wl,--end-group -lstdc++ "$@" -o "$output"
