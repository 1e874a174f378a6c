#!/usr/bin/env bash
# Builds the Windows build and runs the host's benchmarks under Wine in a
# fresh prefix, printing a table of figures, each beside its limit measured
# in the same run. Options go to the driver, e.g.
#   bash scripts/bench.sh --lines 200000 --idle-seconds 10 --stop-runs 5 --restart-runs 300
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null

. scripts/wine-env.sh
wine_env_start
wine_env_keep_alive build/windows/fixtures/keeper.exe
# Wine programs must not inherit a terminal as their input.
wine build/windows/bench/qvl_bench.exe "$@" </dev/null
