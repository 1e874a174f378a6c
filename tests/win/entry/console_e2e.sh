#!/usr/bin/env bash
# The host in a console under Wine, beside the fixture daemon installed as
# qvl-gatewayd.exe: relayed lines, a logged exit, the restart, the interrupt.
#
#   console_e2e.sh HOST_EXE FIXTURE_DIR restart
#   console_e2e.sh HOST_EXE FIXTURE_DIR forced VALUE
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

# The daemons of this test: Linux processes whose command line names the
# test's own directory (as a Unix path or as Wine's Z: path).
daemon_pids() {
  local unique
  unique="$(basename "$dir")"
  grep -l -a -F "$unique" /proc/[0-9]*/cmdline 2>/dev/null | sed -e 's|/proc/||' -e 's|/cmdline||' |
    while read -r pid; do
      [ "$pid" != "$host_pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -F "qvl-gatewayd.exe" &&
        echo "$pid"
    done
}
kill_daemons() { for pid in $(daemon_pids); do kill -KILL "$pid" 2>/dev/null; done; }

# Waits up to $2 seconds for the host's standard output to hold $1 (a fixed
# text) at least $3 times.
wait_for_output() {
  local text="$1" limit="$2" times="${3:-1}" waited=0
  while [ "$(grep -c -F -- "$text" "$dir/out" 2>/dev/null || true)" -lt "$times" ]; do
    [ -n "$host_pid" ] && ! kill -0 "$host_pid" 2>/dev/null && fail "host ended while waiting for '$text'"
    [ "$waited" -ge $((limit * 10)) ] && fail "no '$text' (x$times) within ${limit}s"
    sleep 0.1
    waited=$((waited + 1))
  done
}

start_host() {
  cp "$host_exe" "$dir/qvl-gatewayd-service.exe"
  cp "$fixture_dir/daemon_fixture.exe" "$dir/qvl-gatewayd.exe"
  # Wine programs must not inherit a terminal as their input.
  wine "$dir/qvl-gatewayd-service.exe" </dev/null >"$dir/out" 2>"$dir/err" &
  host_pid=$!
}

# Ctrl+C reaches a Wine console program as SIGINT on its Linux process.
interrupt_host_expect_clean_end() {
  kill -INT "$host_pid"
  local waited=0
  while kill -0 "$host_pid" 2>/dev/null; do
    [ "$waited" -ge 300 ] && fail "host still running 30s after the interrupt"
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$host_pid"
  local status=$?
  host_pid=""
  [ "$status" -eq 0 ] || fail "host ended with status $status after the interrupt"
  [ -s "$dir/err" ] && fail "host wrote to standard error"
  waited=0
  while [ -n "$(daemon_pids)" ]; do
    [ "$waited" -ge 100 ] && fail "daemon still running 10s after the host ended: $(daemon_pids)"
    sleep 0.1
    waited=$((waited + 1))
  done
}

case "$case_name" in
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
    start_host
    wait_for_output "Quarvel.info(5): forced into a console" 30
    interrupt_host_expect_clean_end
    ;;
  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "PASS: $case_name"
