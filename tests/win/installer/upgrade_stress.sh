#!/usr/bin/env bash
# Runs the upgrades in a row (PackageUpgrade.upgradesInARowLeaveOneDaemon)
# in a fresh prefix beside $QVL_STRESS_LOAD busy loops (default 4), which
# slow every Wine process down as a loaded machine does; the loops end with
# the script.
#
#   upgrade_stress.sh SOURCE_DIR KEEPER_EXE TEST_EXE
set -uo pipefail
source_dir="$1" keeper="$2" test_exe="$3"
loops=()
end_loops() { [ "${#loops[@]}" -eq 0 ] || kill "${loops[@]}" 2>/dev/null; }
trap end_loops EXIT
for _ in $(seq 1 "${QVL_STRESS_LOAD:-4}"); do
  (while :; do :; done) &
  loops+=($!)
done
bash "$source_dir/tests/win/installer/run_in_fresh_prefix.sh" "$source_dir" "$keeper" "$test_exe" \
  PackageUpgrade.upgradesInARowLeaveOneDaemon
