#!/usr/bin/env bash
# Installs, on a Debian machine, whichever of the build's packages are missing.
set -euo pipefail
PACKAGES="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev bison flex libcrypt-dev nlohmann-json3-dev rapidjson-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
