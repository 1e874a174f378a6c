#!/usr/bin/env bash
# Builds the Windows installer package: the MSI and a zip of the two
# executables with a short readme, into build/windows/dist/.
#
#   bash scripts/package.sh [DAEMON_EXE]
#
# DAEMON_EXE is the gateway daemon to bundle (installed as qvl-gatewayd.exe);
# it gives quarvel-gateway-<version>-x64.msi and .zip. Without it the
# example daemon is bundled, and the files are named
# quarvel-gateway-<version>-x64-example-daemon.* so nobody takes them for
# the real gateway. The version is the CMake project version.
set -euo pipefail

daemon=""
if [ $# -gt 0 ]; then
  [ -f "$1" ] || { echo "error: no daemon executable $1" >&2; exit 2; }
  daemon="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset windows -DQVL_PACKAGE_DAEMON="$daemon" >/dev/null
cmake --build --preset windows -j "$(nproc)" --target msi-package
