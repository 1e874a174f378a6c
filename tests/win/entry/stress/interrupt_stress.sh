#!/usr/bin/env bash
# The host in a console under Wine, interrupted many times around the
# daemon's end and the drain of its output, several hosts at once, each
# worker in a Wine prefix and with a Wine server of its own. Every host must
# end with status 0 after its interrupt; the runs that do not are kept.
#
#   interrupt_stress.sh HOST_EXE FIXTURE_DIR [RUNS [WORKERS]]
#
# RUNS (default 40 a worker) runs are shared among WORKERS (default: the
# cores, at most 16, at least 2) workers; each run takes the next of the
# cases below. 600 runs (15 cores, about 3 minutes) show a crash that comes
# once in 200 interrupts with a chance of 95%.
# Settings from the environment:
#   QVL_STRESS_CASES     the cases, in turn (default: each but restart twice
#                        to one restart, which waits 20 s for the second run)
#   QVL_STRESS_WINEDEBUG WINEDEBUG of the hosts (default -all), e.g.
#                        +timestamp,+pid,+seh,+thread for traces
#   QVL_STRESS_KEEP      where to keep the output, trace and core dump of
#                        each run that failed (default: not kept)
#   QVL_STRESS_LOAD      busy loops run beside the hosts (default 0)
#   QVL_STRESS_PREFIX    a set-up Wine prefix to copy for the workers
#                        (default: one made here)
#
# The cases (the interrupt comes 0-300 ms after the line named, at random):
#   alive       the daemon prints and stays up: after its line
#   exit-now    the daemon prints and exits 3 at once: after its line, so
#               during its end, the drain or the logged end
#   ended       the same: after the logged end, in the restart wait
#   grandchild  the daemon leaves a grandchild writing every 500 ms on its
#               pipes and exits 3: after its line (0-1300 ms, the drain)
#   flood       the daemon writes 20,000 lines and exits: during the relay
#   restart     the daemon exits 3 at once and, started again 20 s later,
#               stays up: after the restarted daemon's line
set -uo pipefail

host_exe="$(realpath "$1")"
fixture="$(realpath "$2")/daemon_fixture.exe"
cores="$(nproc)"
default_workers=$((cores > 16 ? 16 : (cores < 2 ? 2 : cores)))
workers="${4:-$default_workers}"
runs="${3:-$((40 * workers))}"
cases=(${QVL_STRESS_CASES:-alive exit-now ended grandchild flood alive exit-now ended grandchild flood restart})
keep="${QVL_STRESS_KEEP:-}"
load="${QVL_STRESS_LOAD:-0}"

. "$(dirname "$0")/../../../../scripts/wine-env.sh"
. "$(dirname "$0")/stress_pool.sh"
for program in "$host_exe" "$fixture"; do
  [ -f "$program" ] || { echo "FAIL: the program under test is missing: $program (is it built?)"; exit 1; }
done
[ -n "$keep" ] && mkdir -p "$keep"

base="$(mktemp -d "${TMPDIR:-/tmp}/qvl-interrupt-stress.XXXXXX")"
busy_pids=()
worker_pids=()
cleanup() {
  stress_end_workers
  rm -rf "$base"
}
trap cleanup EXIT

export WINEDLLOVERRIDES="mscoree,mshtml="


# Waits up to $3 seconds for file $1 to hold $2; false when it does not or
# the process $4 ended first.
wait_for_text() {
  local file="$1" text="$2" limit=$(($3 * 200)) waited=0
  until grep -q -F -- "$text" "$file" 2>/dev/null; do
    kill -0 "$4" 2>/dev/null || return 1
    [ "$waited" -ge "$limit" ] && return 1
    sleep 0.005
    waited=$((waited + 1))
  done
}

sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

# One run of case $2 in folder $1 (the host's copy and its daemon beside it);
# prints "CASE DELAY_MS STATUS NOTE".
run_case() {
  local dir="$1" name="$2" trigger spread=301 script host status note="" delay started
  cp "$host_exe" "$dir/qvl-gatewayd-service.exe"
  cp "$fixture" "$dir/qvl-gatewayd.exe"
  case "$name" in
    alive) script='out first line\nwait-forever\n'; trigger="first line" ;;
    exit-now) script='out first line\nexit 3\n'; trigger="first line" ;;
    ended) script='out first line\nexit 3\n'; trigger="Service Exited: exit status 3" ;;
    grandchild) script='out first line\nspawn-ticker\nexit 3\n'; trigger="Quarvel.info(5): ticker "; spread=1301 ;;
    flood) script='out first line\nflood 20000\nexit 3\n'; trigger="first line" ;;
    restart) script='out first line\nexit 3\n'; trigger="second run" ;;
    *) echo "$name 0 2 unknown-case"; return ;;
  esac
  printf "$script" >"$dir/qvl-gatewayd.script"
  # The core dump of a host that crashes lands in its working folder.
  (cd "$dir" && ulimit -c unlimited && WINEDEBUG="${QVL_STRESS_WINEDEBUG:--all}" \
     exec wine "$dir/qvl-gatewayd-service.exe" </dev/null >"$dir/out" 2>"$dir/err") &
  host=$!
  if [ "$name" = restart ]; then
    if wait_for_text "$dir/out" "Service Exited: exit status 3" 60 "$host"; then
      printf 'out second run\nwait-forever\n' >"$dir/qvl-gatewayd.script"
    fi
  fi
  if ! wait_for_text "$dir/out" "$trigger" 60 "$host"; then
    note="no-trigger"
  fi
  delay=$((RANDOM % spread))
  sleep_ms "$delay"
  kill -INT "$host" 2>/dev/null
  started=$(date +%s)
  while kill -0 "$host" 2>/dev/null; do
    if [ $(($(date +%s) - started)) -ge 30 ]; then
      note="${note:+$note,}hung"
      kill -KILL "$host" 2>/dev/null
      break
    fi
    sleep 0.02
  done
  wait "$host"
  status=$?
  # Whatever the run left (a daemon, a grandchild) ends with it.
  for pid in $(pids_holding "$dir"); do kill -KILL "$pid" 2>/dev/null; done
  echo "$name $delay $status ${note:--}"
}

# Worker $1: runs $2 runs, starting at case index $1, in its own prefix.
worker() {
  local id="$1" count="$2" prefix="$base/prefix-$1" n dir result
  export WINEPREFIX="$prefix"
  wineserver -p >/dev/null 2>&1
  # The prefix's services start with the first program; not timed.
  wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
  for ((n = 0; n < count; ++n)); do
    dir="$(mktemp -d "$base/run-$id-$n.XXXXXX")"
    result="$(run_case "$dir" "${cases[$(((id + n * workers) % ${#cases[@]}))]}")"
    echo "$id $n $result" >>"$base/results"
    set -- $result
    if [ "$3" != 0 ] || [ "$4" != - ]; then
      echo "worker $id run $n: $result" >&2
      [ -n "$keep" ] && cp -r "$dir" "$keep/" 2>/dev/null
    fi
    rm -rf "$dir"
  done
}

echo "interrupt stress: $runs runs of (${cases[*]}) in $workers workers, $load busy loops beside," \
     "WINEDEBUG=${QVL_STRESS_WINEDEBUG:--all}"
stress_prefixes
stress_run_workers "$runs"

total=$(wc -l <"$base/results")
bad=$(awk '$5 != 0 || $6 != "-"' "$base/results" | wc -l)
echo "by case and status (case status count):"
awk '{ print $3, $5 ($6 != "-" ? " " $6 : "") }' "$base/results" | sort | uniq -c | awk '{ $1 = $1; print "  " $0 }'
echo "$((total - bad)) passed, $bad failed"
[ "$total" -eq "$runs" ] || { echo "FAIL: $total of $runs runs recorded"; exit 1; }
[ "$bad" -eq 0 ]
