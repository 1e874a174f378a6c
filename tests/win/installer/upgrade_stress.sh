#!/usr/bin/env bash
# Runs the upgrades in a row (PackageUpgrade.upgradesInARowLeaveOneDaemon):
# $QVL_UPGRADE_STRESS_COUNT upgrades in all (50), $QVL_UPGRADE_STRESS_PER_PREFIX
# of them in each fresh prefix (2), $QVL_UPGRADE_STRESS_WORKERS prefixes at
# once (8), each with a Wine server of its own, beside $QVL_STRESS_LOAD busy
# loops (2). The prefixes being made and the other prefixes' installs load
# the machine (processor and disk) as a busy machine is loaded, which is
# when a service's stop and its deletion meet; the first upgrade in a new
# prefix met it most. Fails if any run fails.
#
#   upgrade_stress.sh SOURCE_DIR KEEPER_EXE TEST_EXE
set -uo pipefail
source_dir="$1" keeper="$2" test_exe="$3"
workers="${QVL_UPGRADE_STRESS_WORKERS:-8}" total="${QVL_UPGRADE_STRESS_COUNT:-50}"
per_prefix="${QVL_UPGRADE_STRESS_PER_PREFIX:-2}"
loops=()
end_loops() { [ "${#loops[@]}" -eq 0 ] || kill "${loops[@]}" 2>/dev/null; }
trap end_loops EXIT
for _ in $(seq 1 "${QVL_STRESS_LOAD:-2}"); do
  (while :; do :; done) &
  loops+=($!)
done
out="$(mktemp -d "${TMPDIR:-/tmp}/qvl-upgrade-stress.XXXXXX")"
runs=$(( (total + per_prefix - 1) / per_prefix ))
# One run: a fresh prefix and its share of the upgrades.
run() {
  local r="$1" count="$per_prefix"
  [ "$r" -eq "$runs" ] && count=$(( total - (runs - 1) * per_prefix ))
  if QVL_UPGRADE_STRESS_COUNT="$count" bash "$source_dir/tests/win/installer/run_in_fresh_prefix.sh" \
       "$source_dir" "$keeper" "$test_exe" PackageUpgrade.upgradesInARowLeaveOneDaemon >"$out/run-$r.txt" 2>&1; then
    : >"$out/run-$r.passed"
  fi
}
running=()
for r in $(seq 1 "$runs"); do
  while [ "$(jobs -rp | wc -l)" -ge $(( workers + ${#loops[@]} )) ]; do wait -n; done
  run "$r" &
done
wait_runs() { for pid in $(jobs -rp); do case " ${loops[*]} " in *" $pid "*) ;; *) wait "$pid";; esac; done; }
wait_runs
status=0 failed=0 upgrades=0
for r in $(seq 1 "$runs"); do
  upgrades=$(( upgrades + $(grep -c -E '^upgrade [0-9]+:' "$out/run-$r.txt") ))
  if [ -f "$out/run-$r.passed" ]; then
    grep -E '^upgrade [0-9]+:' "$out/run-$r.txt" | sed "s/^/prefix $r: /"
  else
    status=1 failed=$((failed + 1))
    echo "=== prefix $r failed:"; cat "$out/run-$r.txt"
  fi
done
echo "upgrades: $upgrades in $runs prefixes, $failed prefixes failed"
[ "$upgrades" -eq "$total" ] || { echo "FAIL: $upgrades upgrades ran, not $total"; status=1; }
rm -rf "$out"
exit "$status"
