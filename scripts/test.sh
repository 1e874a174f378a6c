#!/usr/bin/env bash
# Builds everything and runs every test: the pure facilities natively under
# AddressSanitizer+UBSan and ThreadSanitizer, a short fuzz run, clang-tidy
# over the product code, the Windows build by g++ and by clang, each under
# Wine in a fresh prefix, the MSI package under Wine's msiexec, the release
# built twice in two clones and compared, and the README's run command as a
# newcomer runs it.
#
# Each step is a function below, named in `steps`; a failing step fails the
# run, and the steps after it still run. QVL_TEST_STEPS (e.g. "windows
# first_run") runs only the steps named.
set -euo pipefail
cd "$(dirname "$0")/.."

# This Debian Wine has no preloader to reserve the fixed address of the
# shared user data page before its loader's heap is placed, and the kernel
# places that heap at random: about one program start in 6,000 finds the
# address taken and Wine exits before the program runs (a test program
# ending with no output, or ERROR_INTERNAL_ERROR from CreateProcess). With
# address randomization off for the run, and so for every Wine process it
# starts, the heap never lands there. Where the system refuses that, the
# run goes on with randomization and the repeated starts the tests log.
if [ -z "${QVL_NO_RANDOMIZE:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  export QVL_NO_RANDOMIZE=1
  exec setarch "$(uname -m)" -R bash "$PWD/scripts/test.sh" "$@"
fi
[ -n "${QVL_NO_RANDOMIZE:-}" ] || echo "note: address randomization stays on; Wine may fail a start now and then"

bash scripts/install-deps.sh

jobs="$(nproc)"

native_suite() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

step_native_asan() { native_suite native-asan; }
step_native_tsan() { native_suite native-tsan; }

# A short fuzz run of the line scanner and the UTF-8 conversion.
step_fuzz() { bash scripts/fuzz.sh "${QVL_FUZZ_SECONDS:-20}"; }

# The Windows build of a preset, its whole suite under Wine.
windows_suite() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  . scripts/wine-env.sh
  wine_env_start
  wine_env_keep_alive "build/$1/fixtures/keeper.exe"
  # Wine programs must not inherit a terminal as their input.
  local status=0
  ctest --preset "$1" -j "$jobs" -LE installer ${QVL_CTEST_ARGS:-} </dev/null || status=$?
  wine_env_report_repeated_starts
  return "$status"
}

# Built by g++, and by clang with lld (which also rejects hidden names, and
# narrowing or sign conversions in the product code).
step_windows() { windows_suite windows; }
step_windows_clang() { windows_suite windows-clang; }

# The package tests: each case installs, upgrades or removes a package in a
# Wine prefix of its own; on the packages of the g++ build and on those of
# the clang build, the compiler the release is built with.
step_installer() {
  local preset
  for preset in windows windows-clang; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" || return 1
  done
  # CTest lists the suite's test programs under Wine: in a prefix of the
  # step's own, not ~/.wine.
  . scripts/wine-env.sh
  wine_env_start
  wine_env_keep_alive build/windows/fixtures/keeper.exe
  local status=0
  for preset in windows windows-clang; do
    ctest --preset "$preset" -j "$jobs" -L installer </dev/null || status=$?
  done
  wine_env_report_repeated_starts
  return "$status"
}

# The release as the README builds it (scripts/package.sh), in two clones
# of the committed sources built at once by two users under a third's
# attack, compared byte for byte; what package.sh refuses, its signing
# password, the build record, the store keys and a rebuild from a record;
# then its checksums, SBOM, symbols, hardening and notices; the shipped
# host's loads traced and the shipped package installed, with the clang
# build's test programs. As root.
step_release() {
  cmake --preset windows-clang >/dev/null
  cmake --build --preset windows-clang -j "$jobs" || return 1
  bash tests/release/release_test.sh "$PWD" x86_64-w64-mingw32-objdump "$PWD/build/windows-clang"
}

# clang-tidy over the product code; fails on any finding.
step_tidy() { bash scripts/tidy.sh "$jobs"; }

# The README's run command, with an empty home (after the Windows build, so
# only the prefix is new).
step_first_run() { bash scripts/first-run-check.sh; }

steps=(native_asan native_tsan fuzz tidy windows windows_clang installer release first_run)
[ -n "${QVL_TEST_STEPS:-}" ] && read -r -a steps <<<"$QVL_TEST_STEPS"

status=0
failed=()
for step in "${steps[@]}"; do
  echo "=== $step"
  # In a subshell of its own a step stops at its first failing command, and
  # what it sets up (a Wine prefix and server) ends with it.
  set +e
  (set -e; "step_$step")
  step_status=$?
  set -e
  if [ "$step_status" -ne 0 ]; then
    status=1
    failed+=("$step")
  fi
done
if [ "$status" -ne 0 ]; then
  echo "=== failed: ${failed[*]}"
else
  echo "=== all steps passed: ${steps[*]}"
fi
exit $status
