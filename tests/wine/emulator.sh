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

output="$(mktemp "${TMPDIR:-/tmp}/qvl-emulator.XXXXXX")" || exit 1
trap 'rm -f "$output"' EXIT
wine "$@" | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -eq 1 ] && [ ! -s "$output" ]; then
  line="emulator: Wine could not start $1 (exit status 1, no output); starting it once more"
  echo "$line" >&2
  if [ -n "${QVL_REPEATED_STARTS_LOG:-}" ]; then echo "$line" >>"$QVL_REPEATED_STARTS_LOG"; fi
  wine "$@" | tee "$output"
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
