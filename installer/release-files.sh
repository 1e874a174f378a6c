#!/usr/bin/env bash
# Lays out a release beside the package: the MSI and the zip, the shipped
# binaries and their PDBs in symbol-store layout, a CycloneDX SBOM, a build
# record and SHA256SUMS over all of it. Every file it writes follows from
# the package and the build alone, so a rebuild of the same commit gives
# the same bytes.
#
#   release-files.sh --package DIR/BASE --pdbs DIR[:DIR...] --out DIR
#                    --commit SHA --tree clean|modified --epoch SECONDS
#                    --built-at PATH --build-info FILE
#
# FILE is what scripts/package.sh knows of the build (its command, the
# inputs' hashes, where the time came from), a JSON object that goes into
# the build record as it is.
# BASE.msi and BASE.zip are the package. The binaries are taken from it as
# shipped (the host and the daemon from the zip, the action library from the
# MSI); a binary whose CodeView record names a PDB found in the --pdbs
# folders with the same GUID and age gets that PDB beside it (the host's
# and the action library's must be there; a daemon built elsewhere may
# bring none):
#   symbols/NAME.exe/<TIMESTAMP><SIZEOFIMAGE>/NAME.exe
#   symbols/NAME.pdb/<GUID><AGE>/NAME.pdb
# which a symbol server (or WinDbg's .sympath) serves as it is.
set -euo pipefail

fail() { echo "release-files.sh: $*" >&2; exit 2; }

package="" pdbs="" out="" commit="" tree="" epoch="" built_at="" build_info=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case "$1" in
    --package) package="$2" ;;
    --pdbs) pdbs="$2" ;;
    --out) out="$2" ;;
    --commit) commit="$2" ;;
    --tree) tree="$2" ;;
    --epoch) epoch="$2" ;;
    --built-at) built_at="$2" ;;
    --build-info) build_info="$2" ;;
    *) fail "unknown argument $1" ;;
  esac
  shift 2
done
for v in package pdbs out commit tree epoch built_at build_info; do
  [ -n "${!v}" ] || fail "--${v//_/-} is required"
done
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "--epoch $epoch is not a number"
jq -e 'type == "object"' "$build_info" >/dev/null || fail "--build-info $build_info is not a JSON object"
base="$(basename "$package")"
for f in "$package.msi" "$package.zip"; do [ -f "$f" ] || fail "no file $f"; done

objdump=x86_64-w64-mingw32-objdump
readobj=llvm-readobj-16
pdbutil=llvm-pdbutil-16
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cp "$package.msi" "$package.zip" "$out/"
mkdir "$work/shipped"
unzip -q -j "$package.zip" "$base/qvl-gatewayd-service.exe" "$base/qvl-gatewayd.exe" "$base/THIRD-PARTY-NOTICES.txt" \
  "$base/README.txt" \
  -d "$work/shipped"
msiinfo extract "$package.msi" Binary.ServicePathAction >"$work/shipped/quarvel-msi-actions.dll"

# "GUIDAGE PDBNAME" from a binary's CodeView record (objdump prints the
# GUID in its text order), nothing when it has none.
codeview_of() {
  "$objdump" -p "$1" | sed -n 's/^(format RSDS signature \([0-9a-f]*\) age \([0-9]*\) pdb \(.*\))$/\1 \2 \3/p' |
    { read -r guid age name || exit 0; printf '%s%X %s\n' "${guid^^}" "$age" "$(basename "${name//\\//}")"; }
}
# The same key as a PDB states it of itself.
pdb_key_of() {
  "$pdbutil" dump -summary "$1" | awk '
    $1 == "Age:" { age = $2 } $1 == "GUID:" { guid = $2 }
    END { gsub(/[{}-]/, "", guid); printf("%s%X\n", toupper(guid), age) }'
}

for binary in qvl-gatewayd-service.exe qvl-gatewayd.exe quarvel-msi-actions.dll; do
  file="$work/shipped/$binary"
  stamp="$("$readobj" --file-headers "$file" | sed -n 's/^ *TimeDateStamp: .*(0x\([0-9A-Fa-f]*\))$/\1/p')"
  size="$("$objdump" -p "$file" | awk '$1 == "SizeOfImage" { print $2 }')"
  [ -n "$stamp" ] && [ -n "$size" ] || fail "no timestamp or image size in $binary"
  index="$(printf '%08X%x' "0x$stamp" "0x$size")"
  mkdir -p "$out/symbols/$binary/$index"
  cp "$file" "$out/symbols/$binary/$index/$binary"
  read -r key pdb_name <<<"$(codeview_of "$file")" || true
  [ -n "${key:-}" ] || continue
  found=""
  IFS=: read -r -a folders <<<"$pdbs"
  for folder in "${folders[@]}"; do
    candidate="$folder/$pdb_name"
    if [ -f "$candidate" ] && [ "$(pdb_key_of "$candidate")" = "$key" ]; then found="$candidate"; break; fi
  done
  if [ -z "$found" ]; then
    # A daemon built elsewhere brings its own symbols; ours must be here.
    [ "$binary" = qvl-gatewayd.exe ] || fail "$binary names $pdb_name ($key), which is in none of $pdbs"
    echo "release-files.sh: no $pdb_name for $binary here: its symbols are not in the release" >&2
    unset key pdb_name
    continue
  fi
  mkdir -p "$out/symbols/$pdb_name/$key"
  cp "$found" "$out/symbols/$pdb_name/$key/$pdb_name"
  unset key pdb_name
done

version_of() { dpkg-query -W -f='${Version}' "$1"; }
sha256_of() { sha256sum "$1" | cut -d' ' -f1; }
iso_time="$(date -u -d "@$epoch" '+%Y-%m-%dT%H:%M:%SZ')"
product_version="$(msiinfo export "$package.msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')"
product_name="$(msiinfo export "$package.msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductName" { print $2 }')"

# The statically linked runtime: name, the Debian package that holds it,
# its SPDX licence expression, what it is.
runtime_components='libstdc++|g++-mingw-w64-x86-64-posix|GPL-3.0-or-later WITH GCC-exception-3.1|the GNU C++ library (libstdc++.a)
libgcc|gcc-mingw-w64-x86-64-posix|GPL-3.0-or-later WITH GCC-exception-3.1|GCC low-level runtime (libgcc.a, libgcc_eh.a)
libssp|gcc-mingw-w64-x86-64-posix|GPL-3.0-or-later WITH GCC-exception-3.1|GCC stack protector runtime (libssp.a)
mingw-w64-crt|mingw-w64-x86-64-dev|ZPL-2.1 AND LicenseRef-Lucent-gdtoa|MinGW-w64 C runtime with gdtoa and its printf
winpthreads|mingw-w64-x86-64-dev|MIT AND BSD-3-Clause|MinGW-w64 POSIX threads (libwinpthread.a)'

# The Debian packages that shape the outputs, with their versions: those
# holding the tools the build runs (and the libraries they load), the
# headers and static libraries it links, the builtins clang includes, the
# copyright files the notices are made of, and the library faketime
# preloads. On a merged-/usr system dpkg knows a library under /lib or
# /usr/lib, so both are asked.
shaping_tools='clang-16 clang++-16 ld.lld-16 llvm-objcopy-16 llvm-readobj-16 llvm-pdbutil-16 llvm-ar-16 llvm-ranlib-16
x86_64-w64-mingw32-windres x86_64-w64-mingw32-gcc x86_64-w64-mingw32-objdump wixl msibuild msiinfo faketime zip
unzip cmake make perl jq osslsigncode tar sed awk sort sha256sum sha1sum find xargs bash git'
shaping_packages='clang-16 lld-16 llvm-16 libllvm16 libclang-cpp16 libclang-common-16-dev g++-mingw-w64-x86-64-posix
gcc-mingw-w64-x86-64-posix gcc-mingw-w64-base gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common mingw-w64-x86-64-dev
binutils-mingw-w64-x86-64 wixl wixl-data msitools libmsi0 libgcab-1.0-0 faketime libfaketime jq libjq1 zip unzip cmake
cmake-data make perl perl-base osslsigncode coreutils tar sed findutils base-files'
owners_of() {  # PATH...: the packages holding them, one a line
  local p r candidates=()
  for p in "$@"; do
    for r in "$p" "$(realpath -e "$p" 2>/dev/null || true)"; do
      [ -n "$r" ] || continue
      candidates+=("$r")
      case "$r" in
        /usr/lib/* | /usr/bin/* | /usr/sbin/*) candidates+=("${r#/usr}") ;;
        /lib/* | /bin/* | /sbin/*) candidates+=("/usr$r") ;;
      esac
    done
  done
  { dpkg -S "${candidates[@]}" 2>/dev/null || true; } | sed -n 's/^\([a-z0-9][^ ]*\(, [a-z0-9][^ ]*\)*\): \/.*/\1/p' |
    tr ',' '\n' | sed 's/^ *//; s/:.*//'
}
packages_json() {
  local t path files=()
  for t in $shaping_tools; do
    path="$(command -v "$t")" || continue
    files+=("$path")
    while read -r path; do files+=("$path"); done < <(ldd "$(realpath -e "$path")" 2>/dev/null |
      awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
  done
  files+=(/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1)
  { owners_of "${files[@]}"; tr ' ' '\n' <<<"$shaping_packages"; } | grep -v '^$' | LC_ALL=C sort -u |
    while read -r p; do
      v="$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)" || continue
      if [ -n "$v" ]; then jq -n --arg p "$p" --arg v "$v" '{($p): $v}'; fi
    done | jq -s 'add'
}
packages_json >"$work/packages.json"
debian_version="$(cat /etc/debian_version)"
debian_codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
architecture="$(dpkg --print-architecture)"

# The product: who supplies and wrote it, its licence statement, where it
# came from. Quarvel supplies the package, the host, the action library and
# the daemon; the statically linked runtime is Debian's build of GCC's and
# MinGW-w64's (their licences in THIRD-PARTY-NOTICES.txt).
supplier="Quarvel"
product_licence="LicenseRef-Quarvel-Proprietary"
copyright_year="$(date -u -d "@$epoch" +%Y)"

components_json() {
  local name debian licence description version
  {
    for binary in qvl-gatewayd-service.exe qvl-gatewayd.exe quarvel-msi-actions.dll THIRD-PARTY-NOTICES.txt README.txt; do
      jq -n --arg name "$binary" --arg hash "$(sha256_of "$work/shipped/$binary")" --arg supplier "$supplier" \
        --arg version "$product_version" \
        '{type: "file", "bom-ref": ("file:" + $name), supplier: {name: $supplier}, name: $name, version: $version,
          hashes: [{alg: "SHA-256", content: $hash}]}'
    done
    for f in "$base.msi" "$base.zip"; do
      jq -n --arg name "$f" --arg hash "$(sha256_of "$out/$f")" --arg supplier "$supplier" --arg version "$product_version" \
        '{type: "file", "bom-ref": ("file:" + $name), supplier: {name: $supplier}, name: $name, version: $version,
          hashes: [{alg: "SHA-256", content: $hash}]}'
    done
    while IFS='|' read -r name debian licence description; do
      version="$(version_of "$debian")"
      jq -n --arg name "$name" --arg debian "$debian" --arg version "$version" --arg licence "$licence" \
        --arg description "$description" \
        '{type: "library", "bom-ref": ("runtime:" + $name), supplier: {name: "Debian", url: ["https://www.debian.org"]},
          name: $name, version: $version,
          description: ($description + ", from the Debian package " + $debian),
          licenses: [{expression: $licence}],
          purl: ("pkg:deb/debian/" + ($debian | @uri) + "@" + ($version | @uri) + "?arch=amd64")}'
    done <<<"$runtime_components"
  } | jq -s .
}
# The tools that made the release, as the SBOM names them: this script and
# the packages that build and package the binaries.
tools_json() {
  local p
  {
    jq -n --arg commit "$commit" --arg supplier "$supplier" \
      '{type: "application", supplier: {name: $supplier}, name: "scripts/package.sh", version: $commit}'
    for p in clang-16 lld-16 llvm-16 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wixl msitools faketime zip jq; do
      jq -n --arg p "$p" --arg v "$(version_of "$p")" \
        '{type: "application", supplier: {name: "Debian"}, name: $p, version: $v,
          purl: ("pkg:deb/debian/" + ($p | @uri) + "@" + ($v | @uri) + "?arch=amd64")}'
    done
  } | jq -s .
}
components="$(components_json)"
# The serial number is a name-based UUID of the package's hashes (and
# names: never its path).
serial="$(cd "$out" && sha256sum "$base.msi" "$base.zip" | sha1sum | cut -c1-32)"
serial="${serial:0:8}-${serial:8:4}-5${serial:13:3}-a${serial:17:3}-${serial:20:12}"
runtime_refs="$(jq -c '[.[] | select(.type == "library") | ."bom-ref"]' <<<"$components")"
jq -n --arg serial "urn:uuid:$serial" --arg time "$iso_time" --arg name "$product_name" \
  --arg version "$product_version" --argjson components "$components" --argjson runtime "$runtime_refs" \
  --argjson tools "$(tools_json)" --arg supplier "$supplier" --arg licence "$product_licence" \
  --arg copyright "Copyright (C) $copyright_year $supplier" --arg commit "$commit" --arg tree "$tree" \
  --arg msi_hash "$(sha256_of "$out/$base.msi")" --arg msi "$base.msi" '
  {bomFormat: "CycloneDX", specVersion: "1.5", serialNumber: $serial, version: 1,
   metadata: {timestamp: $time,
              tools: {components: $tools},
              authors: [{name: $supplier}],
              supplier: {name: $supplier},
              manufacture: {name: $supplier},
              component: {type: "application", "bom-ref": "product", supplier: {name: $supplier},
                          author: $supplier, publisher: $supplier, name: $name, version: $version,
                          description: ("the package " + $msi + " and the zip beside it"),
                          hashes: [{alg: "SHA-256", content: $msi_hash}],
                          licenses: [{expression: $licence}], copyright: $copyright,
                          purl: ("pkg:generic/quarvel/quarvel-gateway@" + $version),
                          pedigree: {commits: [{uid: $commit}]},
                          properties: [{name: "quarvel:commit", value: $commit},
                                       {name: "quarvel:tree", value: $tree}]}},
   components: $components,
   dependencies: ([{ref: "product", dependsOn: [$components[] | select(.type == "file") | ."bom-ref"]}] +
                  [$components[] | select(.type == "file" and (.name | test("\\.(exe|dll)$")))
                   | {ref: ."bom-ref", dependsOn: $runtime}])}' >"$out/$base.cdx.json"

# The build record: what was built, from what, by what, and how to build it
# again (scripts/rebuild-check.sh reads it).
(cd "$out" && find . -type f ! -name SHA256SUMS ! -name "$base.build.json" | LC_ALL=C sort | sed 's|^\./||' |
  while read -r f; do jq -n --arg f "$f" --arg h "$(sha256_of "$f")" '{($f): $h}'; done) | jq -s add >"$work/outputs.json"
jq -n --arg commit "$commit" --arg tree "$tree" --argjson epoch "$epoch" --arg time "$iso_time" \
  --arg built_at "$built_at" --arg version "$product_version" --slurpfile packages "$work/packages.json" \
  --slurpfile outputs "$work/outputs.json" --slurpfile build "$build_info" --arg debian "$debian_version" \
  --arg codename "$debian_codename" --arg architecture "$architecture" '
  {product: "quarvel-gateway", version: $version, commit: $commit, tree: $tree,
   source_date_epoch: $epoch, time: $time, built_at: $built_at, compiler: "clang-16 with lld-16"}
  + $build[0]
  + {machine: {debian_version: $debian, debian_codename: $codename, architecture: $architecture},
     packages: $packages[0], outputs: $outputs[0]}' >"$out/$base.build.json"

(cd "$out" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's|^\./||' | xargs sha256sum >SHA256SUMS)
find "$out" -type d -exec chmod 0755 {} + && find "$out" -type f -exec chmod 0644 {} +
echo "$out"
