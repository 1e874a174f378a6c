#!/bin/bash
# The shipped host carries no fault point: none of the marked fault-point
# names, nor the variable or file that arm them, is among its strings, and
# it imports exactly what the fault-point build of the same sources imports
# (so the points add no call of their own). The fault-point build is
# checked to carry them, so the check cannot pass by looking in the wrong
# place.
# Usage: shipped_exe_test.sh <shipped exe> <fault-point exe> <objdump>
set -u
shipped="$1"
faulty="$2"
objdump="$3"
status=0
fail() {
  echo "$1"
  status=1
}
for exe in "$shipped" "$faulty"; do
  [ -s "$exe" ] || { echo "missing: $exe"; exit 1; }
done

# Text of both widths: the names are narrow, the variable and file wide.
texts() { { strings -a -n 6 "$1"; strings -a -n 6 -e l "$1"; } }

shipped_texts="$(texts "$shipped")"
faulty_texts="$(texts "$faulty")"
for marker in 'qvl.fault.' 'QVL_FAULT_POINTS' '.faults'; do
  if printf '%s\n' "$shipped_texts" | grep -qF -- "$marker"; then
    fail "the shipped exe carries \"$marker\": $(printf '%s\n' "$shipped_texts" | grep -F -- "$marker" | head -3)"
  fi
  printf '%s\n' "$faulty_texts" | grep -qF -- "$marker" || fail "the fault-point exe lacks \"$marker\""
done
for name in StdinPipe StderrPipeServer ProcessCreate EventLogReport EventSourceKeyCreate ServiceControlHandler; do
  printf '%s\n' "$faulty_texts" | grep -qxF -- "qvl.fault.$name" || fail "the fault-point exe lacks the point $name"
done

# "DLL Name: X" lines and the names of the functions imported from each.
imports() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { dll = $3; next }
    /^$/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t/ { print dll ":" $NF }' | sort -u
}
shipped_imports="$(imports "$shipped")"
faulty_imports="$(imports "$faulty")"
[ -n "$shipped_imports" ] || fail "no imports read from $shipped"
# The points' own control takes a slim lock; nothing else may differ.
control_imports='KERNEL32.dll:AcquireSRWLockExclusive
KERNEL32.dll:ReleaseSRWLockExclusive'
allowed="$(printf '%s\n%s\n' "$shipped_imports" "$control_imports" | sort -u)"
added="$(comm -13 <(printf '%s\n' "$allowed") <(printf '%s\n' "$faulty_imports"))"
missing="$(comm -23 <(printf '%s\n' "$shipped_imports") <(printf '%s\n' "$faulty_imports"))"
[ -z "$added" ] || fail "the fault points import calls of their own: $added"
[ -z "$missing" ] || fail "the shipped exe imports calls the fault-point build does not: $missing"
[ "$status" -eq 0 ] && echo "shipped exe: $(wc -c <"$shipped") bytes, $(printf '%s\n' "$shipped_imports" | wc -l) imports, no fault point"
exit "$status"
