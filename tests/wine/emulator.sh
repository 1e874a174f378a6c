#!/usr/bin/env bash
# Runs a Windows test program under Wine: CTest's emulator for the cross
# build. The suite's harness (scripts/test.sh) sets WINEPREFIX to a fresh
# prefix and keeps one Wine server up for the whole run.
#
# Now and then Wine cannot start a program at all: its loader finds the
# fixed address of the shared user data page taken by its own heap (which
# the kernel places at random; this Wine has no preloader to reserve the
# address first) and exits with status 1 before the program runs. A test
# program always prints before it ends, so no output at all with status 1
# is that case: the program is then started once more, with a line saying
# so (also appended to $QVL_REPEATED_STARTS_LOG when it is set).
set -u
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
: "${WINEDEBUG:=-all}"
export WINEDLLOVERRIDES WINEDEBUG

# Each program runs in a job of its own (the build's fixtures/job_runner.exe,
# found upwards from the program's directory), so every process it starts
# ends with it, whatever the outcome: one left running would outlive the
# test and, holding the standard error Wine hands to every process it
# starts, keep CTest waiting for the test's output to end.
runner=""
dir="$(cd "$(dirname "$1")" 2>/dev/null && pwd)"
# The program as the runner starts it: Wine's drive Z: is the Unix root.
program="Z:$(printf '%s/%s' "$dir" "$(basename "$1")" | tr '/' '\\')"
while [ -n "$dir" ] && [ "$dir" != "/" ]; do
  if [ -f "$dir/fixtures/job_runner.exe" ]; then
    runner="$dir/fixtures/job_runner.exe"
    break
  fi
  dir="$(dirname "$dir")"
done
run() {
  if [ -n "$runner" ]; then wine "$runner" "$program" "${@:2}"; else wine "$@"; fi
}

output="$(mktemp "${TMPDIR:-/tmp}/qvl-emulator.XXXXXX")" || exit 1
trap 'rm -f "$output"' EXIT
run "$@" | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -eq 1 ] && [ ! -s "$output" ]; then
  line="emulator: Wine could not start $1 (exit status 1, no output); starting it once more"
  echo "$line" >&2
  if [ -n "${QVL_REPEATED_STARTS_LOG:-}" ]; then echo "$line" >>"$QVL_REPEATED_STARTS_LOG"; fi
  run "$@" | tee "$output"
  status=${PIPESTATUS[0]}
fi
# A failing end is shown with its status (Wine passes on the low 8 bits of
# the Windows exit code), so a failure whose output says nothing of it (a
# test program that ended after its results, or before it wrote a word)
# says what ended it.
if [ "$status" -ne 0 ]; then
  if [ -s "$output" ]; then detail=""; else detail=" and no output"; fi
  echo "emulator: $1 ended with exit status $status$detail" >&2
fi
exit "$status"
