#!/usr/bin/env bash
# The main job from a fresh clone: installs what is missing, builds the
# programs (the Release build, in build/ of the repository) and writes the
# demo installation into DIRECTORY (by default build/demo_installation; a
# relative DIRECTORY is taken from the current directory; see
# docs/demo_installation.md), then runs the front end on it.  The front
# end, orvel_proxy, is not built yet: until it is, the script stops once
# the installation is written and says so.  JOBS sets the number of
# parallel jobs (by default every core); ZT_INITIAL_ADMIN_PASSWORD, when
# set, is the administrator's initial password (otherwise one is drawn at
# random and written only into the installation's setting).
#
#   bash scripts/run_demo.sh [DIRECTORY]
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
bash "$repository/scripts/deps.sh"
JOBS=${JOBS:-$(nproc)}

# Quiet when it succeeds; when it fails, everything CMake said is shown.
if ! out=$(cmake -S "$repository" -B "$repository/build" -DCMAKE_BUILD_TYPE=Release 2>&1); then
  printf '%s\n' "$out" >&2
  echo "run_demo.sh: configuring $repository/build failed" >&2
  exit 1
fi
# The generator's target depends on every program it copies.
cmake --build "$repository/build" -j "$JOBS" --target zt_demo_installation

"$repository/build/programs/zt_demo_installation/zt_demo_installation" "$@"

echo "run_demo.sh: the front end (orvel_proxy) is not built yet; once it is, this script"
echo "starts it on the installation above.  Meanwhile, bash scripts/test.sh runs every test."
