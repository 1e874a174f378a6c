#!/usr/bin/env bash
# What the host loads, from Wine's trace (+loaddll,+relay) of a run in a
# console beside a daemon, up to the daemon's first relayed line: before
# the host's own code runs, the libraries its import table names (the
# loader maps those, from the system folder); then nothing before its call
# SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), which a library
# loaded earlier would have escaped (looked for in the install folder
# first); and nothing after it either, so the host loads what it imports
# and no more (a global constructor of the runtime once loaded nine more
# libraries before main).
#
#   load_order_test.sh HOST.exe DAEMON.exe
#
# DAEMON is installed beside the host as qvl-gatewayd.exe (the fixture
# daemon reads its script from qvl-gatewayd.script). Run with WINEPREFIX set
# and a Wine server kept up, as CTest runs it.
set -uo pipefail
host_exe="$1"
daemon_exe="$2"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDLLOVERRIDES

dir="$(mktemp -d "${TMPDIR:-/tmp}/qvl-load-order.XXXXXX")"
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$host_exe" "$dir/qvl-gatewayd-service.exe" && cp "$daemon_exe" "$dir/qvl-gatewayd.exe" ||
  fail "cannot lay out the host and the daemon in $dir"
printf 'out first line\nwait-forever\n' >"$dir/qvl-gatewayd.script"
# The services are up already (keeper.exe): the trace is the host's and
# its daemon's, told apart by process id (+pid).
WINEDEBUG=+pid,+loaddll,+relay wine "$dir/qvl-gatewayd-service.exe" </dev/null >"$dir/out" 2>"$dir/trace" &
host_pid=$!
for _ in $(seq 300); do
  grep -q -F 'Quarvel.info(5): ' "$dir/out" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || fail "the host ended before its daemon's first line: $(cat "$dir/out")"
  sleep 0.1
done
grep -q -F 'Quarvel.info(5): ' "$dir/out" || fail "no line of the daemon within 30 s"
sleep 1
kill -INT "$host_pid"
for _ in $(seq 100); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done

# Every library the host loaded, in order, each with the phase it was
# loaded in: "imports" before the first call the relay traced in the
# process, "early" after that and before the restriction, "late" after it.
loads="$(awk '
  !pid && /trace:loaddll:build_module Loaded L".*\\\\qvl-gatewayd-service\.exe"/ { split($0, f, ":"); pid = f[1] }
  !pid { next }
  index($0, pid ":") != 1 { next }
  /:Call / && phase == "imports" { phase = "early" }
  /:Call (KERNEL32|KERNELBASE)\.SetDefaultDllDirectories\(00000800\)/ { phase = "late"; print "restricted"; next }
  /trace:loaddll:build_module Loaded / {
    name = $0; sub(/.*Loaded L"/, "", name); sub(/".*/, "", name); sub(/.*\\/, "", name)
    if (tolower(name) != "qvl-gatewayd-service.exe") print (phase ? phase : "imports"), tolower(name)
  }
  BEGIN { phase = "imports" }' "$dir/trace")"
[ -n "$loads" ] || fail "no trace of the host's loads (is Wine tracing?)"
grep -q -x restricted <<<"$loads" || fail "the host never called SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)"
imports="$(awk '$1 == "imports" { print $2 }' <<<"$loads" | tr '\n' ' ')"
early="$(awk '$1 == "early" { print $2 }' <<<"$loads" | tr '\n' ' ')"
late="$(awk '$1 == "late" { print $2 }' <<<"$loads" | tr '\n' ' ')"
status=0
[ -z "$early" ] || { echo "FAIL: loaded before the DLL search was restricted: $early"; status=1; }
[ -z "$late" ] || { echo "FAIL: loaded after start, beyond the imports ($imports): $late"; status=1; }
[ "$status" -eq 0 ] && echo "PASS: the host loads its imports alone ($imports), the DLL search restricted before anything else"
exit "$status"
