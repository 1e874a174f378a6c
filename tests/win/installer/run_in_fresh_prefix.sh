#!/usr/bin/env bash
# Runs one case of the package tests in a Wine prefix made for it, with
# Wine's services kept up and their event-log trace in
# $QVL_WINE_SERVICES_LOG, and removes the prefix after it.
#
#   run_in_fresh_prefix.sh SOURCE_DIR KEEPER_EXE TEST_EXE GTEST_NAME
set -uo pipefail
source_dir="$1" keeper="$2" test_exe="$3" name="$4"

. "$source_dir/scripts/wine-env.sh"
# The prefix is this script's own, so ending its Wine server is too.
wine_env_start
wine_env_keep_alive "$keeper"
out="$WINEPREFIX/test-output.txt"
"$source_dir/tests/wine/emulator.sh" "$test_exe" --gtest_filter="$name" </dev/null 2>&1 | tee "$out"
status=${PIPESTATUS[0]}
# A filter that matches nothing, or a skipped case, must not pass.
if [ "$status" -eq 0 ] && ! grep -q -F "[       OK ] $name (" "$out"; then
  echo "FAIL: $name did not run and pass"
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "--- msiexec logs"
  for f in "$WINEPREFIX"/drive_c/users/*/Temp/qvl-msi-*.log; do
    [ -f "$f" ] && { echo "== $f"; grep -a -v -E '^Property\(' "$f" | tail -n 60; }
  done
fi
exit "$status"
