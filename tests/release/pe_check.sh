#!/usr/bin/env bash
# The shipped binaries as built: lean and hardened. Each has no DWARF
# section and no COFF symbol table (the static runtime's, which no Windows
# debugger reads), keeps its relocations and ASLR with high-entropy
# addresses and DEP (NX), and carries the stack protector's failure
# handler, linked only when code compiled with -fstack-protector-strong
# calls it: the project's own (platform/win/stack_guard.h), which seeds the
# canary without loading a library, never the runtime's, which imports
# CryptAcquireContextA for it and so loads a cryptographic provider and its
# libraries before main. The host also restricts where DLLs are loaded from
# (SetDefaultDllDirectories imported). With --codeview each also carries a
# CodeView record that names its PDB by file name alone (never the build's
# path), and, given the folder the PDB is in, that PDB has the record's
# GUID and age. With --version each carries a version resource at the
# package's version X.Y.Z (fixed and string file and product versions)
# naming the file as it ships.
#
#   pe_check.sh OBJDUMP [--codeview [--pdbs DIR]] [--version X.Y.Z] [--host HOST.exe] FILE...
set -uo pipefail
objdump="$1"
shift
codeview=0 pdbs="" host="" version="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --codeview) codeview=1; shift ;;
    --pdbs) pdbs="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --host) host="$2"; files+=("$2"); shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
status=0
fail() { echo "FAIL: $*"; status=1; }

# IMAGE_FILE_RELOCS_STRIPPED; IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA,
# _DYNAMIC_BASE and _NX_COMPAT.
relocs_stripped=0x0001
required_dll_characteristics=$((0x0020 | 0x0040 | 0x0100))

for file in "${files[@]}"; do
  name="$(basename "$file")"
  [ -s "$file" ] || { fail "$name: missing"; continue; }
  headers="$("$objdump" -p "$file")"
  sections="$("$objdump" -h "$file" | awk '$1 ~ /^[0-9]+$/ { print $2 }')"
  debug="$(grep -E '^\.debug_|^\.zdebug_' <<<"$sections" | tr '\n' ' ')"
  [ -z "$debug" ] || fail "$name carries debug sections: $debug"
  symbols="$("$objdump" -t "$file" 2>&1 | grep -c '^\[')"
  [ "$symbols" -eq 0 ] || fail "$name carries a symbol table of $symbols entries"
  characteristics="$(awk '$1 == "Characteristics" { print $2; exit }' <<<"$headers")"
  dll_characteristics="$(awk '$1 == "DllCharacteristics" { print $2; exit }' <<<"$headers")"
  [ -n "$characteristics" ] && [ -n "$dll_characteristics" ] || { fail "$name: no PE header read"; continue; }
  (( characteristics & relocs_stripped )) && fail "$name has its relocations stripped (no ASLR)"
  grep -q -x -F .reloc <<<"$sections" || fail "$name has no .reloc section (no ASLR)"
  (( (0x$dll_characteristics & required_dll_characteristics) == required_dll_characteristics )) ||
    fail "$name: DllCharacteristics 0x$dll_characteristics lack high-entropy VA, dynamic base or NX"
  grep -q -F 'stack smashing detected' <<<"$(strings -a "$file")" ||
    fail "$name has no stack protector (built without -fstack-protector-strong)"
  grep -q -P '^\t[0-9a-f]+\t +[0-9]+ +CryptAcquireContextA$' <<<"$headers" &&
    fail "$name imports CryptAcquireContextA: the runtime's stack guard, not the project's"
  if [ -n "$version" ]; then
    # The resource as windres decompiles it from the image.
    resource="$("${objdump%objdump}windres" -i "$file" -O rc 2>/dev/null)"
    numeric="${version//./, }, 0"
    for line in " FILEVERSION $numeric" " PRODUCTVERSION $numeric" "VALUE \"FileVersion\", \"$version\"" \
                "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$name\""; do
      grep -q -F -- "$line" <<<"$resource" || fail "$name's version resource lacks $line"
    done
  fi
  if [ "$codeview" -eq 1 ]; then
    record="$(sed -n 's/^(format RSDS signature \([0-9a-f]*\) age \([0-9]*\) pdb \(.*\))$/\1 \2 \3/p' <<<"$headers")"
    read -r guid age pdb <<<"$record"
    if [ -z "$record" ]; then
      fail "$name has no CodeView record"
    elif [[ "$pdb" == */* || "$pdb" == *\\* ]]; then
      fail "$name names its PDB with a path: $pdb"
    elif [ -n "$pdbs" ]; then
      summary="$(llvm-pdbutil-16 dump -summary "$pdbs/$pdb" 2>&1)"
      pdb_guid="$(awk '$1 == "GUID:" { gsub(/[{}-]/, "", $2); print tolower($2) }' <<<"$summary")"
      pdb_age="$(awk '$1 == "Age:" { print $2 }' <<<"$summary")"
      [ "$pdb_guid" = "$guid" ] && [ "$pdb_age" = "$age" ] ||
        fail "$name's record ($guid age $age) is not $pdbs/$pdb's (${pdb_guid:-none} age ${pdb_age:-none})"
    fi
  fi
done

if [ -n "$host" ]; then
  grep -q -P '^\t[0-9a-f]+\t +[0-9]+ +SetDefaultDllDirectories$' <<<"$("$objdump" -p "$host")" ||
    fail "$(basename "$host") does not import SetDefaultDllDirectories"
fi
[ "$status" -eq 0 ] && echo "PASS: ${#files[@]} binaries lean and hardened"
exit "$status"
