#!/usr/bin/env bash
# The main job from a fresh clone: installs what is missing, builds the
# programs (the Release build, in build/ of the repository), writes the
# demo installation into DIRECTORY (by default build/demo_installation; a
# relative DIRECTORY is taken from the current directory; see
# docs/demo_installation.md), then starts the front end, orvel_proxy, on it
# in mono-session mode, in the foreground: Ctrl-C (or SIGTERM to the
# script's process, which becomes the front end's) stops it.  Before it
# starts, the script prints how to connect the scripted editor to it.
#
#   bash scripts/run_demo.sh [DIRECTORY]
#
# Environment:
#   JOBS                       parallel build jobs (by default every core)
#   ZT_INITIAL_ADMIN_PASSWORD  the administrator's initial password for a
#                              new installation (otherwise one is drawn at
#                              random and written only into the setting
#                              GLOBAL_ADMIN_DATA/ZT_initial_admin_password)
#   ZT_LISTEN_PORT             the port the front end listens on; unset,
#                              the front end's own default: the services
#                              database's "zentoria" over tcp, else 7001;
#                              0 takes a free port.  The front end prints
#                              "listening on port N" once it listens
#   ZT_DEMO_BUILT              a build directory whose programs are built
#                              already: nothing is installed nor built (the
#                              tests run the script so)
# The front end's other settings (docs/front_end.md) pass through.
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"

usage="usage: bash scripts/run_demo.sh [DIRECTORY]"
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) printf 'run_demo.sh: unknown option %s\n%s\n' "$1" "$usage" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  printf 'run_demo.sh: a word too many: %s\n%s\n' "$2" "$usage" >&2
  exit 2
fi

if [ -n "${ZT_DEMO_BUILT:-}" ]; then
  build=$ZT_DEMO_BUILT
else
  build="$repository/build"
  bash "$repository/scripts/deps.sh"
  JOBS=${JOBS:-$(nproc)}
  # Quiet when it succeeds; when it fails, everything CMake said is shown.
  if ! out=$(cmake -S "$repository" -B "$build" -DCMAKE_BUILD_TYPE=Release 2>&1); then
    printf '%s\n' "$out" >&2
    echo "run_demo.sh: configuring $build failed" >&2
    exit 1
  fi
  # The generator's target depends on every program it copies.
  cmake --build "$build" -j "$JOBS" --target zt_demo_installation zt_scripted_editor
fi

directory=${1:-$build/demo_installation}
"$build/programs/zt_demo_installation/zt_demo_installation" "$directory"
directory=$(cd "$directory" && pwd)

# The front end is the installation's own copy: the programs directory
# (line 4 of zt_basic_info) under the architecture (line 1).
architecture=$(sed -n 1p "$directory/zt_basic_info")
programs=$(sed -n 4p "$directory/zt_basic_info")
front_end="$programs/$architecture/orvel_proxy"
if [ ! -x "$front_end" ]; then
  echo "run_demo.sh: the installation holds no front end ($front_end)" >&2
  exit 1
fi

# The port: the user's, else the front end's own default, looked up here
# the way it looks it up, so that it can be printed (and set, which spares
# the front end its warning about a missing services entry).
if [ -z "${ZT_LISTEN_PORT+set}" ]; then
  ZT_LISTEN_PORT=$(getent services zentoria/tcp 2>/dev/null | awk '{ sub("/.*", "", $2); print $2 }' || true)
  ZT_LISTEN_PORT=${ZT_LISTEN_PORT:-7001}
fi
export ZT_LISTEN_PORT
# The front end's own line is the one that says it listens: a script
# waits for it, so this text never holds its words.
if [ "$ZT_LISTEN_PORT" = 0 ]; then
  port=N
  where="a free port, which its own line below names once it listens"
else
  port=$ZT_LISTEN_PORT
  where="port $port (ZT_LISTEN_PORT chooses another; 0 takes a free one)"
fi

# The words as one shell line: each quoted unless it is plain.
shell_words() {
  local word line=
  for word; do
    if [[ $word =~ ^[A-Za-z0-9_./:=@%+-]+$ ]]; then
      line+="$word "
    else
      line+="'${word//"'"/"'\\''"}' "
    fi
  done
  printf '%s' "${line% }"
}

password="$directory/GLOBAL_ADMIN_DATA/ZT_initial_admin_password"
editor=("$build/programs/zt_scripted_editor/zt_scripted_editor" -port "$port" -user Administrator -password_file "$password"
        -session demo -entry "Bounds of the places/Echo the designated texts"
        -model "$repository/scripts/demo_net.dolv")
cat <<EOF

run_demo.sh: the front end starts on $directory,
in mono-session mode, on $where.
Ctrl-C stops it.  It writes a trace file (Orvel_proxy.<pid> in the
installation, one for each of its processes) only when something goes
wrong: by default only errors are traced (ZT_TRACE_CATEGORIES=ALL traces
everything).

The administrator's initial password is the first line of
  $password
From another terminal, a scripted editor logs in as Administrator, opens the
session "demo" on the OBU-Net net of scripts/demo_net.dolv, asks a menu entry
and prints what it received:
  $(shell_words "${editor[@]}")
Every entry of the menu may be asked in its place, for instance
"Bounds of the places/Show and highlight the bounds" (the bounds of the
net's places, each place designated by its id).

EOF

cd "$directory"
exec "$front_end" -framwrk_on_fifo -mono -host_name localhost
