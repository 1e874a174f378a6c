#!/bin/sh
# Checks what the event-log sink hands to the event log. Wine writes each
# ReportEventW insertion string to its debug channel "eventlog" (trace for
# information, err for error events), on the process's own standard error,
# so the test program's child case runs here with that channel on, through
# the suite's emulator.
# Usage: event_log_trace_test.sh <service_tests.exe>
set -u
emulator="$(dirname "$0")/../../wine/emulator.sh"
trace="$(QVL_EVENTLOG_CHILD=1 WINEDEBUG=+eventlog WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}" \
  "$emulator" "$1" --gtest_filter=EventLogSinkChild.Reports </dev/null 2>&1)"
status=0
expect() {  # <count> <fixed text>
  found="$(printf '%s\n' "$trace" | grep -cF -- "$2")"
  if [ "$found" -ne "$1" ]; then
    echo "expected $1 line(s) with: $2 (found $found)"
    status=1
  fi
}
expect 1 'trace:eventlog:ReportEventW L"first line"'
expect 1 'err:eventlog:ReportEventW L"Service Exited: exit status 3"'
# A NUL shows as U+FFFD and the text after it stays.
expect 1 'trace:eventlog:ReportEventW L"nul\fffdafter"'
# 2 * 31839 + 3 characters: two full pieces and the rest, all information.
expect 2 'trace:eventlog:ReportEventW L"LLLLLLLLLLLLLLLL'
expect 1 'trace:eventlog:ReportEventW L"LLL"'
# Each report: type, category 0, the id, no SID, one string, no raw data.
expect 5 ',0x0004,0x0000,0x00000005,0000000000000000,0x0001,0x00000000,'
expect 1 ',0x0001,0x0000,0x00000001,0000000000000000,0x0001,0x00000000,'
expect 6 'ReportEventW ('
expect 1 'DeregisterEventSource'
expect 0 'after close'
expect 1 '[       OK ] EventLogSinkChild.Reports'
[ "$status" -eq 0 ] || printf '%s\n' "$trace"
exit "$status"
