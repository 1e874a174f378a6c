#!/bin/sh
# What the event-log sink hands to the event log, as Wine traces it (see
# tests/win/support/event_trace.h). Wine writes the trace to the reporting
# process's own standard error, so the test program's child case runs here
# with event-log tracing on, and a second case reads its trace; both through
# the suite's emulator.
# Usage: event_log_trace_test.sh <platform_win_tests.exe>
set -u
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDLLOVERRIDES
emulator="$(dirname "$0")/../../wine/emulator.sh"
trace="$(mktemp "${TMPDIR:-/tmp}/qvl-eventlog-trace.XXXXXX")" || exit 1
trap 'rm -f "$trace"' EXIT
QVL_EVENTLOG_CHILD=1 WINEDEBUG=+eventlog "$emulator" "$1" --gtest_filter=EventLogSinkChild.Reports </dev/null >"$trace" 2>&1
check="$(QVL_EVENTLOG_TRACE="$trace" "$emulator" "$1" --gtest_filter=EventLogSinkTrace.* </dev/null 2>&1)"
status=$?
printf '%s\n' "$check"
# A filter that matches no case passes too: the check must have run.
printf '%s\n' "$check" | grep -q -F '[  PASSED  ] 1 test.' || status=1
exit "$status"
