#!/usr/bin/env bash
# Builds the host and runs it in a console under Wine beside the example
# daemon: the daemon's lines are relayed as "Quarvel.info(5): ...", its exit
# is logged as "Quarvel.error(1): Service Exited: ..." and it is started again
# 20 s later. Ctrl+C stops the host (and the daemon with it).
#
# The Wine prefix is kept between runs in $WINEPREFIX (default below), so
# only the first run waits for Wine to set it up.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target qvl-gatewayd-service qvl-gatewayd-example

export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/qvl-gateway-wineprefix}"
. scripts/wine-env.sh
if ! wine_prefix_ready "$WINEPREFIX"; then
  echo "Setting up a Wine prefix in $WINEPREFIX (first run only)..."
  wine_prefix_create "$WINEPREFIX"
fi

cd build/windows/bin
echo "Running qvl-gatewayd-service.exe beside the example qvl-gatewayd.exe; Ctrl+C stops it."
status=0
# Wine programs must not take the terminal as their input; Ctrl+C still
# reaches the host, as SIGINT to the terminal's foreground processes.
wine qvl-gatewayd-service.exe </dev/null || status=$?
echo "The host ended with exit status $status."
exit "$status"
