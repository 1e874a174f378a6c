#!/usr/bin/env bash
# The emulator against a stand-in for wine that behaves as a table says:
# only a start with no output and status 1 (Wine could not start the
# program) is made once more, and it is logged; a program that printed, or
# ended otherwise, is never run again.
#   emulator_test.sh EMULATOR
set -u
emulator="$1"
dir="$(mktemp -d "${TMPDIR:-/tmp}/qvl-emulator-test.XXXXXX")"
trap 'rm -rf "$dir"' EXIT
status=0

# The stand-in: each run takes the next line of $dir/plan, "STATUS OUTPUT".
cat >"$dir/wine" <<'STANDIN'
#!/usr/bin/env bash
n=$(($(cat "$PLAN.runs" 2>/dev/null || echo 0) + 1))
echo "$n" >"$PLAN.runs"
read -r code text < <(sed -n "${n}p" "$PLAN")
[ -n "$text" ] && echo "$text"
exit "$code"
STANDIN
chmod +x "$dir/wine"

# name | plan (runs separated by ;) | runs expected | status expected | repeats logged
cases=(
  "started|0 ok|1|0|0"
  "assertion failed|1 [  FAILED  ] a test|1|1|0"
  "no output, other status|3|1|3|0"
  "wine could not start it|1;0 ok|2|0|1"
  "wine could not start it twice|1;1|2|1|1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name plan runs expected logged <<<"$c"
  export PLAN="$dir/plan"
  tr ';' '\n' <<<"$plan" >"$PLAN"
  rm -f "$PLAN.runs"
  : >"$dir/repeats.log"
  out="$(PATH="$dir:$PATH" QVL_REPEATED_STARTS_LOG="$dir/repeats.log" "$emulator" program.exe 2>"$dir/err")"
  got=$?
  made="$(cat "$PLAN.runs")"
  repeats="$(wc -l <"$dir/repeats.log")"
  if [ "$made" != "$runs" ] || [ "$got" != "$expected" ] || [ "$repeats" != "$logged" ]; then
    echo "FAIL: $name: $made run(s), status $got, $repeats logged; expected $runs, $expected, $logged"
    echo "  output: $out"; echo "  stderr: $(cat "$dir/err")"
    status=1
  elif [ "$logged" -gt 0 ] && ! grep -q "Wine could not start program.exe" "$dir/err"; then
    echo "FAIL: $name: no line on standard error about the repeat"
    status=1
  else
    echo "ok: $name"
  fi
done
exit "$status"
