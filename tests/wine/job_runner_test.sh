#!/usr/bin/env bash
# A program run through the emulator takes what it started with it: the
# fixture daemon starts a ticker (a copy of itself that writes for ever,
# holding the fixture's output) and ends; the ticker must end with it, so
# the output the emulator was given closes and a reader of it (as CTest
# reads a test's) sees its end.
# Usage: job_runner_test.sh <emulator.sh> <daemon_fixture.exe>
set -u
emulator="$1"
fixture="$2"
out="$(mktemp "${TMPDIR:-/tmp}/qvl-job-runner.XXXXXX")" || exit 1
trap 'rm -f "$out"' EXIT

# `cat` ends only when every process holding the pipe has let go of it.
( "$emulator" "$fixture" spawn-ticker "exit 0" </dev/null 2>&1 | cat >"$out" ) &
reader=$!
# Far longer than the fixture takes; the test fails if the reader is still
# waiting then, a hang rather than a slow end.
for _ in $(seq 1 600); do
  kill -0 "$reader" 2>/dev/null || break
  sleep 0.1
done
status=0
if kill -0 "$reader" 2>/dev/null; then
  echo "the output stayed open after the program ended: the ticker it started still runs" >&2
  status=1
fi
ticker="$(sed -n 's/^ticker \([0-9][0-9]*\).*/\1/p' "$out" | head -n 1)"
if [ -z "$ticker" ]; then
  echo "the fixture started no ticker; it wrote:" >&2
  cat "$out" >&2
  status=1
fi
if [ "$status" -ne 0 ] && [ -n "$ticker" ]; then
  # Ended by its id, so the suite goes on without it.
  wine taskkill /f /pid "$ticker" </dev/null >/dev/null 2>&1
fi
wait "$reader" 2>/dev/null
exit "$status"
