#!/usr/bin/env bash
# The host as a service under Wine's service manager, stopped many times
# around the daemon's end and the drain of its output, several services at
# once, each worker in a Wine prefix, with a Wine server and a service
# manager of its own. Every host process must end with status 0: the
# service manager sees only the exit code, which a host killed by a signal
# inside its end still reports as 0, so every process of the run is reaped
# here (reaper.c) and its Unix end checked.
#
#   service_stop_stress.sh HOST_EXE FIXTURE_DIR KEEPER_EXE [CYCLES [WORKERS]]
#
# CYCLES (default 40 a worker) start-stop cycles are shared among WORKERS
# (default: the cores, at most 8, at least 2). 320 cycles (8 cores or more,
# about 2 minutes) show a crash that comes once in 107 stops with a chance
# of 95%. Settings from the environment:
#   QVL_STRESS_CASES, QVL_STRESS_KEEP, QVL_STRESS_LOAD, QVL_STRESS_PREFIX as
#   for interrupt_stress.sh;
#   QVL_STRESS_WINEDEBUG added to the services' WINEDEBUG (+eventlog).
#
# The cases (the stop comes at random within the spread after the line):
#   drain       the daemon prints 2,000 lines and exits 3: 0-300 ms after
#               its first line, so during the relay, the drain or the end
#   grandchild  the daemon leaves a grandchild writing every 500 ms on its
#               pipes and exits 3: 0-1300 ms after its first line
#   ended       the daemon prints and exits 3: 0-300 ms after the logged end
#   alive       the daemon prints and stays up: 0-300 ms after its line
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

# The outer run: every process of the inner one is reaped and checked.
if [ "${1:-}" != --inner ]; then
  base="$(mktemp -d "${TMPDIR:-/tmp}/qvl-service-stress.XXXXXX")"
  trap 'rm -rf "$base"' EXIT
  cc -O2 -o "$base/reaper" "$here/reaper.c" || { echo "FAIL: cannot build the reaper"; exit 1; }
  : >"$base/ends"
  "$base/reaper" "$base/ends" bash "$0" --inner "$base" "$@"
  inner=$?
  hosts=$(awk '$2 == "qvl-gatewayd-se"' "$base/ends" | wc -l)
  bad=$(awk '$2 == "qvl-gatewayd-se" && $3 != 0' "$base/ends")
  echo "host processes reaped: $hosts; their Unix ends (status count):"
  awk '$2 == "qvl-gatewayd-se" { print $3 }' "$base/ends" | sort | uniq -c | awk '{ print "  " $2, $1 }'
  [ -n "$bad" ] && { echo "FAIL: host processes that did not end with status 0 (pid name status):"; echo "$bad"; exit 1; }
  [ "$inner" -eq 0 ] || exit "$inner"
  [ "$hosts" -gt 0 ] || { echo "FAIL: no host process was reaped"; exit 1; }
  exit 0
fi

base="$2"
host_exe="$(realpath "$3")"
fixture="$(realpath "$4")/daemon_fixture.exe"
keeper="$(realpath "$5")"
cores="$(nproc)"
default_workers=$((cores > 8 ? 8 : (cores < 2 ? 2 : cores)))
workers="${7:-$default_workers}"
cycles="${6:-$((40 * workers))}"
cases=(${QVL_STRESS_CASES:-drain grandchild ended alive})
keep="${QVL_STRESS_KEEP:-}"
load="${QVL_STRESS_LOAD:-0}"

. "$here/../../../../scripts/wine-env.sh"
. "$here/stress_pool.sh"
for program in "$host_exe" "$fixture" "$keeper"; do
  [ -f "$program" ] || { echo "FAIL: the program under test is missing: $program (is it built?)"; exit 1; }
done
[ -n "$keep" ] && mkdir -p "$keep"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

busy_pids=()
worker_pids=()
cleanup() {
  stress_end_workers
  rm -rf "$base"/prefix-* "$base/template"
}
trap cleanup EXIT

sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
# Waits up to $3 seconds for file $1 to hold $2 at least $4 times.
wait_for_count() {
  local file="$1" text="$2" limit=$(($3 * 100)) times="$4" waited=0 count
  while :; do
    count="$(grep -c -F -- "$text" "$file" 2>/dev/null)"
    [ "${count:-0}" -ge "$times" ] && return 0
    [ "$waited" -ge "$limit" ] && return 1
    sleep 0.01
    waited=$((waited + 1))
  done
}
service_stopped() { wine sc query "$1" </dev/null 2>/dev/null | grep -q 'STATE *: 1 '; }

# Worker $1: $2 cycles of one service in its own prefix.
worker() {
  local id="$1" count="$2" n name trigger spread times exits delay note folder unique service
  export WINEPREFIX="$base/prefix-$id"
  wineserver -p >/dev/null 2>&1
  local log="$WINEPREFIX/services-stderr.log"
  : >"$log"
  WINEDEBUG="+eventlog${QVL_STRESS_WINEDEBUG:+,$QVL_STRESS_WINEDEBUG}" wine "$keeper" </dev/null >/dev/null 2>>"$log" &
  WINEDEBUG="+eventlog${QVL_STRESS_WINEDEBUG:+,$QVL_STRESS_WINEDEBUG}" wine cmd.exe /c exit 0 </dev/null >/dev/null 2>>"$log"
  unique="qvlstress-$id-$$"
  folder="$WINEPREFIX/drive_c/$unique"
  mkdir -p "$folder"
  cp "$host_exe" "$folder/qvl-gatewayd-service.exe"
  cp "$fixture" "$folder/qvl-gatewayd.exe"
  service="qvl-stress-$id"
  wine sc create "$service" binpath= "C:\\$unique\\qvl-gatewayd-service.exe" </dev/null >/dev/null 2>&1
  exits=0
  for ((n = 0; n < count; ++n)); do
    name="${cases[$(((id + n * workers) % ${#cases[@]}))]}"
    spread=301 note=-
    line="line of cycle $id-$n"
    case "$name" in
      drain) printf 'out %s\nflood 2000\nexit 3\n' "$line" ;;
      grandchild) printf 'out %s\nspawn-ticker\nexit 3\n' "$line"; spread=1301 ;;
      ended) printf 'out %s\nexit 3\n' "$line" ;;
      alive) printf 'out %s\nwait-forever\n' "$line" ;;
      *) echo "unknown case $name"; return 2 ;;
    esac >"$folder/qvl-gatewayd.script"
    trigger="$line" times=1
    [ "$name" = ended ] && { trigger="Service Exited: exit status 3"; times=$((exits + 1)); }
    wine sc start "$service" </dev/null >/dev/null 2>&1
    wait_for_count "$log" "$trigger" 60 "$times" || note=no-trigger
    delay=$((RANDOM % spread))
    sleep_ms "$delay"
    wine sc stop "$service" </dev/null >/dev/null 2>&1
    # Gone: the service stopped and no process of its folder left.
    local waited=0
    until service_stopped "$service" && [ -z "$(pids_holding "$unique\\qvl-gatewayd-service.exe")" ]; do
      [ "$waited" -ge 300 ] && { note=not-stopped; break; }
      sleep 0.1
      waited=$((waited + 1))
    done
    for pid in $(pids_holding "$unique"); do kill -KILL "$pid" 2>/dev/null; done
    exits="$(grep -c -F "Service Exited: exit status 3" "$log")"
    echo "$id $n $name $delay $note" >>"$base/results"
    if [ "$note" != - ]; then
      echo "worker $id cycle $n: $name $delay $note" >&2
      [ -n "$keep" ] && cp "$log" "$keep/services-$id-$n.log"
    fi
  done
  wine sc delete "$service" </dev/null >/dev/null 2>&1
  [ -n "$keep" ] && cp "$log" "$keep/services-$id.log"
  wineserver -k >/dev/null 2>&1
}

echo "service stop stress: $cycles cycles of (${cases[*]}) in $workers workers, $load busy loops beside"
stress_prefixes
stress_run_workers "$cycles"

total=$(wc -l <"$base/results")
bad=$(awk '$5 != "-"' "$base/results" | wc -l)
echo "cycles by case and note (case note count):"
awk '{ print $3, $5 }' "$base/results" | sort | uniq -c | awk '{ print "  " $2, $3, $1 }'
[ "$total" -eq "$cycles" ] || { echo "FAIL: $total of $cycles cycles recorded"; exit 1; }
[ "$bad" -eq 0 ] || { echo "FAIL: $bad cycles did not go as planned"; exit 1; }
