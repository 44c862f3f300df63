#!/usr/bin/env bash
# Installs, on a Debian machine, whichever of the build's packages are missing.
set -euo pipefail
usage="usage: bash scripts/deps.sh [--help]
Installs with apt, on a Debian machine, whichever of the build's packages are
missing, and says which it installs, or that nothing was missing; it takes
no other argument."
case "${1-}" in
  --help | -h) echo "$usage"; exit 0 ;;
esac
if [ $# -gt 0 ]; then
  printf 'deps.sh: unknown argument: %s\n%s\n' "$1" "$usage" >&2
  exit 2
fi
PACKAGES="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev bison flex libcrypt-dev nlohmann-json3-dev rapidjson-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  echo "deps.sh: nothing is missing, every package of the build is installed: $PACKAGES"
  exit 0
fi
echo "installing:$missing"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
