#!/usr/bin/env bash
# Builds everything and runs every test: the pure facilities natively under
# AddressSanitizer+UBSan and ThreadSanitizer, then the Windows build under
# Wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs="$(nproc)"
status=0
for preset in native-asan native-tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" || status=1
done

# A short fuzz run of the line scanner and the UTF-8 conversion.
bash scripts/fuzz.sh "${QVL_FUZZ_SECONDS:-20}" || status=1

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

. scripts/wine-env.sh
wine_env_start
wine_env_keep_alive build/windows/fixtures/keeper.exe
# Wine programs must not inherit a terminal as their input.
ctest --preset windows -j "$jobs" ${QVL_CTEST_ARGS:-} </dev/null || status=1
exit $status
