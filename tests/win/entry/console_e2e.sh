#!/usr/bin/env bash
# The host in a console under Wine, beside the fixture daemon installed as
# qvl-gatewayd.exe: relayed lines, a logged exit, the restart, the interrupt.
#
#   console_e2e.sh HOST_EXE FIXTURE_DIR restart
#   console_e2e.sh HOST_EXE FIXTURE_DIR forced VALUE
#   console_e2e.sh HOST_EXE FIXTURE_DIR not-the-scm [VALUE]
#   console_e2e.sh HOST_EXE FIXTURE_DIR hung-pipe [RUNS]
#
# The last two start the host from a program named services.exe, which
# under Wine (where every process runs in session 1) makes the host take
# itself for a service unless QVLD_FORCE_INTERACTIVE is non-empty.
#
# hung-pipe gives the host a standard output that nobody reads (a FIFO the
# test holds open and never reads: a paused pager, a stalled log shipper),
# fills it, and interrupts the host, RUNS times (default 1).
#
# Run as CTest runs it: WINEPREFIX set and a Wine server kept up.
set -uo pipefail

host_exe="$1"
fixture_dir="$2"
case_name="$3"

: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
: "${WINEDEBUG:=-all}"
export WINEDLLOVERRIDES WINEDEBUG

dir="$(mktemp -d "${TMPDIR:-/tmp}/qvl-console-e2e.XXXXXX")"
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
  for pid in $(pids_of qvl-gatewayd-service.exe); do kill -KILL "$pid" 2>/dev/null; done
  kill_daemons
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- host stdout"; cat "$dir/out" 2>/dev/null
  echo "--- host stderr"; cat "$dir/err" 2>/dev/null
  exit 1
}

# Linux processes of this test running program $1: those whose first
# command-line word is $1 in the test's own directory (as a Unix path or as
# Wine's Z: path).
pids_of() {
  local program="$1" unique pid first
  unique="$(basename "$dir")"
  for pid in $(grep -l -a -F "$unique" /proc/[0-9]*/cmdline 2>/dev/null | sed -e 's|/proc/||' -e 's|/cmdline||'); do
    first="$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1 | tr '\\' '/')"
    case "$first" in
      *"$unique/$program" | *"$unique/$program\"") echo "$pid" ;;
    esac
  done
}
daemon_pids() { pids_of qvl-gatewayd.exe; }
kill_daemons() { for pid in $(daemon_pids); do kill -KILL "$pid" 2>/dev/null; done; }

# Waits up to $2 seconds for the host's standard output to hold $1 (a fixed
# text) at least $3 times.
wait_for_output() {
  local text="$1" limit="$2" times="${3:-1}" waited=0 count
  while :; do
    # No count at all while the started job has not made its output file
    # yet: that is none so far, not a wait that is over.
    count="$(grep -c -F -- "$text" "$dir/out" 2>/dev/null)"
    [ "${count:-0}" -ge "$times" ] && break
    [ -n "$host_pid" ] && ! kill -0 "$host_pid" 2>/dev/null && fail "host ended while waiting for '$text'"
    [ "$waited" -ge $((limit * 10)) ] && fail "no '$text' (x$times) within ${limit}s"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The layout of tests/win/support/host_install.h: the host, the fixture as
# qvl-gatewayd.exe and its script in qvl-gatewayd.script.
install() {
  local program
  for program in "$host_exe" "$fixture_dir/daemon_fixture.exe" "$fixture_dir/parent_launcher.exe"; do
    [ -f "$program" ] || fail "the program under test is missing: $program (is it built?)"
  done
  cp "$host_exe" "$dir/qvl-gatewayd-service.exe"
  cp "$fixture_dir/daemon_fixture.exe" "$dir/qvl-gatewayd.exe"
}

# $host_pid is the Linux process to wait for: the host, or the launcher
# that passes on the host's exit status.
start_host() {
  install
  # Wine programs must not inherit a terminal as their input.
  wine "$dir/qvl-gatewayd-service.exe" </dev/null >"$dir/out" 2>"$dir/err" &
  host_pid=$!
  interrupt_pid=$host_pid
}

start_host_from_fake_scm() {
  install
  cp "$fixture_dir/parent_launcher.exe" "$dir/services.exe"
  local host_path="$dir/qvl-gatewayd-service.exe"
  wine "$dir/services.exe" "Z:${host_path//\//\\}" </dev/null >"$dir/out" 2>"$dir/err" &
  host_pid=$!
  interrupt_pid=""
}

# Waits up to $1 seconds (default 30) for the host to end.
wait_for_host_end() {
  local limit="${1:-30}" waited=0
  while kill -0 "$host_pid" 2>/dev/null; do
    [ "$waited" -ge $((limit * 10)) ] && fail "host still running after ${limit}s"
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$host_pid"
  host_status=$?
  host_pid=""
}

# Ctrl+C reaches a Wine console program as SIGINT on its Linux process.
interrupt_host_expect_clean_end() {
  [ -n "$interrupt_pid" ] || interrupt_pid="$(pids_of qvl-gatewayd-service.exe)"
  [ -n "$interrupt_pid" ] || fail "no host process found to interrupt"
  kill -INT $interrupt_pid
  wait_for_host_end
  local status=$host_status waited=0
  [ "$status" -eq 0 ] || fail "host ended with status $status after the interrupt"
  [ -s "$dir/err" ] && fail "host wrote to standard error"
  waited=0
  while [ -n "$(daemon_pids)" ]; do
    [ "$waited" -ge 100 ] && fail "daemon still running 10s after the host ended: $(daemon_pids)"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

case "$case_name" in
  hung-pipe)
    unset QVLD_FORCE_INTERACTIVE
    runs="${4:-1}"
    # The host's bound on a stop (2 s) and on its threads' end (2 s), and
    # the slack of a loaded machine.
    host_bound_ms=5000
    daemon_bound_ms=5100
    printf 'lines 200000\nwait-forever\n' >"$dir/qvl-gatewayd.script"
    install
    mkfifo "$dir/fifo"
    for run in $(seq 1 "$runs"); do
      # Opened for reading and writing, so the host's open does not wait
      # for a reader; nothing ever reads it.
      exec 3<>"$dir/fifo"
      wine "$dir/qvl-gatewayd-service.exe" </dev/null >"$dir/fifo" 2>"$dir/err" &
      host_pid=$!
      waited=0
      while [ -z "$(daemon_pids)" ]; do
        [ "$waited" -ge 300 ] && fail "run $run: no daemon within 30s"
        sleep 0.1
        waited=$((waited + 1))
      done
      # 12 MB of lines against a pipe of 64 KiB: the host is stuck in a write.
      sleep 2
      kill -0 "$host_pid" 2>/dev/null || fail "run $run: the host ended before the interrupt"
      stopped_at=$(now_ms)
      kill -INT "$host_pid"
      daemon_gone_ms=""
      host_end_ms=""
      while :; do
        elapsed=$(($(now_ms) - stopped_at))
        [ -z "$daemon_gone_ms" ] && [ -z "$(daemon_pids)" ] && daemon_gone_ms=$elapsed
        [ -z "$host_end_ms" ] && ! kill -0 "$host_pid" 2>/dev/null && host_end_ms=$elapsed
        [ -n "$daemon_gone_ms" ] && [ -n "$host_end_ms" ] && break
        [ "$elapsed" -ge 30000 ] && fail "run $run: 30 s after the interrupt the daemon is ${daemon_gone_ms:+gone (after $daemon_gone_ms ms)}${daemon_gone_ms:-still running}, the host ${host_end_ms:+ended (after $host_end_ms ms)}${host_end_ms:-still running}"
        sleep 0.05
      done
      wait "$host_pid"
      host_status=$?
      host_pid=""
      exec 3<&-
      echo "run $run: daemon gone after ${daemon_gone_ms} ms, host ended after ${host_end_ms} ms with status $host_status"
      [ "$daemon_gone_ms" -le "$daemon_bound_ms" ] || fail "run $run: the daemon ran ${daemon_gone_ms} ms after the interrupt"
      [ "$host_end_ms" -le "$host_bound_ms" ] || fail "run $run: the host ran ${host_end_ms} ms after the interrupt"
      [ "$host_status" -eq 0 ] || fail "run $run: host ended with status $host_status"
      [ -s "$dir/err" ] && fail "run $run: host wrote to standard error"
      [ -z "$(pids_of qvl-gatewayd-service.exe)" ] || fail "run $run: a host is left"
    done
    ;;
  restart)
    unset QVLD_FORCE_INTERACTIVE
    printf 'out first run on stdout\nerr first run on stderr\nexit 3\n' >"$dir/qvl-gatewayd.script"
    start_host
    wait_for_output "Quarvel.info(5): first run on stdout" 30
    wait_for_output "Quarvel.info(5): first run on stderr" 10
    wait_for_output "Quarvel.error(1): Service Exited: exit status 3" 10
    exited_at=$(date +%s)
    # The next run reads the script afresh: it stays up to be interrupted.
    printf 'out second run\nwait-forever\n' >"$dir/qvl-gatewayd.script"
    wait_for_output "Quarvel.info(5): second run" 60
    delay=$(($(date +%s) - exited_at))
    [ "$delay" -ge 19 ] || fail "the daemon was started again after ${delay}s, not 20s"
    [ -n "$(daemon_pids)" ] || fail "no daemon running in the second run"
    interrupt_host_expect_clean_end
    ;;
  forced)
    export QVLD_FORCE_INTERACTIVE="$4"
    printf 'out forced into a console\nwait-forever\n' >"$dir/qvl-gatewayd.script"
    start_host_from_fake_scm
    wait_for_output "Quarvel.info(5): forced into a console" 30
    interrupt_host_expect_clean_end
    ;;
  not-the-scm)
    if [ $# -ge 4 ]; then export QVLD_FORCE_INTERACTIVE="$4"; else unset QVLD_FORCE_INTERACTIVE; fi
    printf 'out must not start\nwait-forever\n' >"$dir/qvl-gatewayd.script"
    start_host_from_fake_scm
    # Wine's dispatcher gives up on a missing service manager after ~10 s.
    wait_for_host_end 60
    [ "$host_status" -eq 1 ] || fail "exit status $host_status, not 1"
    [ -s "$dir/out" ] && fail "host wrote to standard output"
    [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "not one line on standard error"
    grep -q -E '^error: [^ ].*[^[:space:]]$' "$dir/err" || fail "standard error is not 'error: <system text>'"
    [ -z "$(daemon_pids)" ] || fail "a daemon was started"
    echo "QVLD_FORCE_INTERACTIVE ${QVLD_FORCE_INTERACTIVE+set to '$QVLD_FORCE_INTERACTIVE'}${QVLD_FORCE_INTERACTIVE-unset}; host wrote: $(cat "$dir/err")"
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "PASS: $case_name"
