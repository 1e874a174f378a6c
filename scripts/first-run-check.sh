#!/usr/bin/env bash
# Runs the README's run command as a newcomer would: a new, empty home, no
# WINEPREFIX or XDG_CACHE_HOME, in a process group of its own as a terminal
# starts a command. Once the example daemon's first exit is logged it sends
# Ctrl+C (SIGINT to the group) and checks what the user sees: relayed lines,
# the logged exit, the host's exit status 0, the script's closing line, and
# no daemon left running.
set -uo pipefail
cd "$(dirname "$0")/.."

tmp="${TMPDIR:-/tmp}"
mkdir -p "$tmp"
home="$(mktemp -d "$tmp/qvl-first-run-home.XXXXXX")" || exit 1
out="$(mktemp "$tmp/qvl-first-run-out.XXXXXX")" || exit 1
prefix="$home/.cache/qvl-gateway-wineprefix"
run_pid=""

# The processes this check started that run the example daemon: they carry
# this check's own Wine prefix in their environment.
daemon_pids() {
  local pid
  for pid in $(grep -l -a -F "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null |
               sed -e 's|/proc/||' -e 's|/environ||'); do
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1 | grep -q -F 'qvl-gatewayd.exe' && echo "$pid"
  done
}

cleanup() {
  [ -n "$run_pid" ] && kill -KILL -- "-$run_pid" 2>/dev/null
  [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  rm -rf "$home" "$out"
}
trap cleanup EXIT

fail() {
  echo "FAIL: first run: $*"
  echo "--- output of scripts/run.sh"
  cat "$out"
  exit 1
}

# Waits up to $2 seconds for the output to hold a line matching the
# regular expression $1.
wait_for_line() {
  local line="$1" limit="$2" waited=0
  until grep -q -x -- "$line" "$out"; do
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run.sh ended before '$line'"
    [ "$waited" -ge $((limit * 10)) ] && fail "no '$line' within ${limit}s"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Job control gives the command a process group of its own (its id is the
# command's pid), as an interactive shell does.
set -m
env -u WINEPREFIX -u XDG_CACHE_HOME HOME="$home" bash scripts/run.sh </dev/null >"$out" 2>&1 &
run_pid=$!
set +m

# The build is done by now; setting up the prefix takes a while under load.
wait_for_line 'Quarvel\.info(5): .*' 300
# The daemon is found while it runs, so its absence at the end means it is gone.
[ -n "$(daemon_pids)" ] || fail "no running daemon found while its lines were relayed"
wait_for_line 'Quarvel\.error(1): Service Exited: exit status 3' 60
kill -INT -- "-$run_pid"
waited=0
while kill -0 "$run_pid" 2>/dev/null; do
  [ "$waited" -ge 300 ] && fail "scripts/run.sh still running 30s after Ctrl+C"
  sleep 0.1
  waited=$((waited + 1))
done
wait "$run_pid"
status=$?
run_pid=""

[ "$status" -eq 0 ] || fail "scripts/run.sh ended with status $status after Ctrl+C"
[ -d "$prefix" ] || fail "no Wine prefix in $prefix"
info_lines="$(grep -c '^Quarvel\.info(5): .' "$out")"
[ "$info_lines" -ge 5 ] || fail "only $info_lines 'Quarvel.info(5): ...' lines"
[ "$(grep -c -x -F 'Quarvel.error(1): Service Exited: exit status 3' "$out")" -eq 1 ] ||
  fail "not one 'Service Exited: exit status 3' line"
[ "$(tail -n 1 "$out")" = "The host ended with exit status 0." ] || fail "the closing line is not the host's status 0"
waited=0
while [ -n "$(daemon_pids)" ]; do
  [ "$waited" -ge 100 ] && fail "the daemon is still running 10s after the host ended: $(daemon_pids)"
  sleep 0.1
  waited=$((waited + 1))
done
echo "PASS: first run: $info_lines lines relayed, the exit logged, Ctrl+C ended the host with status 0"
