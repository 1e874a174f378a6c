#!/usr/bin/env bash
# A stripped shipped binary read through its PDB, as a debugger reads it:
# its entry point resolves to ENTRY (the stack guard's, which seeds the
# canary before the runtime starts: platform/win/stack_guard.h); at least
# MIN functions of the project's own code call __stack_chk_fail, so the
# stack protector instrumented them; and each FUNCTION given resolves, from
# its address in the binary, to that function at a line of FILE (a path
# relative to the sources).
#
#   pdb_check.sh OBJDUMP BINARY PDB ENTRY MIN FUNCTION=FILE...
#
# FUNCTION is the name as the symbolizer prints it (demangled, without its
# parameters).
set -uo pipefail
objdump="$1" binary="$2" pdb="$3" entry="$4" min="$5"
shift 5
status=0
fail() { echo "FAIL: $*"; status=1; }
name="$(basename "$binary")"

# The symbolizer finds the PDB beside the binary (its CodeView record names
# it by file name alone).
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-pdb-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$binary" "$pdb" "$work/"
binary="$work/$name"
symbolize() { llvm-symbolizer-16 --no-inlines --obj="$binary"; }
# The project's own code: its sources, not the toolchain's headers.
own='/(platform|winservice|cmd|installer|examples)/[^:]*:[0-9]+'

headers="$("$objdump" -h "$binary")"
image_base="$("$objdump" -p "$binary" | awk '$1 == "ImageBase" { print $2 }')"
entry_rva="$("$objdump" -p "$binary" | awk '$1 == "AddressOfEntryPoint" { print $2 }')"
# Every public symbol as "VA name"; the PDB gives section:offset.
declare -A section_vma
while read -r index vma; do section_vma[$((index + 1))]="$vma"; done < <(awk '$1 ~ /^[0-9]+$/ { print $1, $4 }' <<<"$headers")
publics="$(llvm-pdbutil-16 dump -publics "$pdb" | awk '
  /S_PUB32/ { name = $0; sub(/^[^`]*`/, "", name); sub(/`[^`]*$/, "", name); next }
  name && /addr = / { split($0, a, "addr = "); split(a[2], p, ":"); print p[1], p[2], name; name = "" }' |
  while read -r section offset symbol; do
    vma="${section_vma[$((10#$section))]:-}"
    [ -n "$vma" ] && printf '0x%x %s\n' $((0x$vma + 10#$offset)) "$symbol"
  done)"
[ -n "$publics" ] || { echo "FAIL: $name: no public symbols read from $(basename "$pdb")"; exit 1; }
names="$(cut -d' ' -f2 <<<"$publics" | llvm-cxxfilt-16 | paste -d' ' <(cut -d' ' -f1 <<<"$publics") -)"

resolved="$(printf '0x%x\n' $((0x$image_base + 0x$entry_rva)) | symbolize | head -n 2 | tr '\n' ' ')"
[[ "$resolved" == "$entry "*/platform/win/stack_guard_*_entry.cpp:[1-9]* ]] ||
  fail "$name's entry point resolves to: $resolved (not $entry)"

# Calls of the failure handler, each in the function that checks its canary.
fail_handler="$(awk '$2 == "__stack_chk_fail" { print $1 }' <<<"$names")"
if [ -z "$fail_handler" ]; then
  fail "$name has no __stack_chk_fail in its PDB"
else
  protected="$("$objdump" -d --no-show-raw-insn "$binary" |
    awk -v target="$fail_handler" '($2 == "call" || $2 == "jmp") && $3 == target { sub(":", "", $1); print "0x" $1 }' |
    symbolize | paste - - - | awk -F '\t' -v own="$own" '$2 ~ own { print $1 }' | LC_ALL=C sort -u)"
  count="$(grep -c . <<<"$protected")"
  if [ "$count" -lt "$min" ]; then
    fail "$name: $count of the project's functions check their canary, fewer than $min"
  else
    echo "$name: $count of the project's functions check their canary, among them $(head -n 3 <<<"$protected" | sed 's/(.*//' | paste -s -d, | sed 's/,/, /g')"
  fi
fi

for expected in "$@"; do
  function="${expected%%=*}" file="${expected#*=}"
  address="$(awk -v f="$function" '{ n = substr($0, index($0, " ") + 1); sub(/\(.*/, "", n) } n == f { print $1; exit }' <<<"$names")"
  if [ -z "$address" ]; then
    fail "$name: no $function among the PDB's public symbols"
    continue
  fi
  resolved="$(printf '0x%x\n' $((address + 1)) | symbolize | head -n 2 | tr '\n' ' ')"
  [[ "$resolved" == "$function"* && "$resolved" == *"/$file:"[1-9]* ]] ||
    fail "$name: $function at $address resolves to: $resolved"
done
[ "$status" -eq 0 ] && echo "PASS: $name read through its PDB: entry $entry, $# functions resolved to their files"
exit "$status"
