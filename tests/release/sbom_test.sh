#!/usr/bin/env bash
# The release's CycloneDX SBOM: the fields its format requires, with the
# values the format allows; every file the package ships (each file in the
# zip, each row of the MSI's File table, its action library, the MSI and
# the zip themselves) listed with the SHA-256 of what was built; and the
# statically linked runtime at the versions of the toolchain packages
# installed here.
#
#   sbom_test.sh RELEASE_DIR
set -uo pipefail
release="$1"
status=0
fail() { echo "FAIL: $*"; status=1; }

sbom="$(find "$release" -maxdepth 1 -name '*.cdx.json')"
msi="$(find "$release" -maxdepth 1 -name '*.msi')"
zip="$(find "$release" -maxdepth 1 -name '*.zip')"
[ "$(wc -w <<<"$sbom $msi $zip")" -eq 3 ] || { echo "FAIL: not one SBOM, MSI and zip in $release"; exit 1; }
jq -e . "$sbom" >/dev/null || { echo "FAIL: $sbom is not JSON"; exit 1; }
q() { jq -r "$1" "$sbom"; }

# The format's required fields and their allowed values (CycloneDX 1.5).
[ "$(q .bomFormat)" = CycloneDX ] || fail "bomFormat is $(q .bomFormat)"
[[ "$(q .specVersion)" =~ ^1\.[4-6]$ ]] || fail "specVersion is $(q .specVersion)"
[ "$(q '.version | type')" = number ] && [ "$(q .version)" -ge 1 ] || fail "version is $(q .version)"
[[ "$(q .serialNumber)" =~ ^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
  fail "serialNumber is $(q .serialNumber)"
[[ "$(q .metadata.timestamp)" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] ||
  fail "metadata.timestamp is $(q .metadata.timestamp)"
bad="$(q '.components[] | select((.type | IN("application", "framework", "library", "container", "platform",
            "operating-system", "device", "device-driver", "firmware", "file", "machine-learning-model", "data")
            | not) or (.name | type) != "string") | .name')"
[ -z "$bad" ] || fail "components without an allowed type or a name: $bad"
bad="$(q '.components[].hashes[]? | select(.alg != "SHA-256" or (.content | test("^[a-f0-9]{64}$") | not)) | .content')"
[ -z "$bad" ] || fail "hashes that are not SHA-256 hex: $bad"
[ "$(q '[.components[]."bom-ref"] | length')" = "$(q '[.components[]."bom-ref"] | unique | length')" ] ||
  fail "bom-refs are not unique"
bad="$(q '([.components[]."bom-ref"] + [.metadata.component."bom-ref"]) as $refs
          | .dependencies[] | (.ref, .dependsOn[]) | select(IN($refs[]) | not)')"
[ -z "$bad" ] || fail "dependencies name refs that are no component: $bad"

# Every shipped file with the hash of what was built.
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-sbom.XXXXXX")"
trap 'rm -rf "$work"' EXIT
unzip -q -j "$zip" -d "$work/zip"
msiinfo extract "$msi" Binary.ServicePathAction >"$work/quarvel-msi-actions.dll"
expect_file() {  # NAME PATH
  local listed
  listed="$(jq -r --arg n "$1" '.components[] | select(.type == "file" and .name == $n) | .hashes[0].content' "$sbom")"
  [ -n "$listed" ] || { fail "$1 is not in the SBOM"; return; }
  [ "$listed" = "$(sha256sum "$2" | cut -d' ' -f1)" ] || fail "$1's hash in the SBOM is not the built file's"
}
for f in "$work"/zip/*; do expect_file "$(basename "$f")" "$f"; done
expect_file quarvel-msi-actions.dll "$work/quarvel-msi-actions.dll"
expect_file "$(basename "$msi")" "$msi"
expect_file "$(basename "$zip")" "$zip"
for name in $(msiinfo export "$msi" File | tr -d '\r' | tail -n +4 | cut -f3); do
  [ -n "$(jq -r --arg n "${name#*|}" '.components[] | select(.name == $n) | .name' "$sbom")" ] ||
    fail "the MSI's file ${name#*|} is not in the SBOM"
done

# The statically linked runtime at the installed toolchain's versions.
for entry in libstdc++:g++-mingw-w64-x86-64-posix libgcc:gcc-mingw-w64-x86-64-posix libssp:gcc-mingw-w64-x86-64-posix \
             mingw-w64-crt:mingw-w64-x86-64-dev winpthreads:mingw-w64-x86-64-dev; do
  name="${entry%%:*}" debian="${entry#*:}"
  installed="$(dpkg-query -W -f='${Version}' "$debian")"
  listed="$(jq -r --arg n "$name" '.components[] | select(.type == "library" and .name == $n) | .version' "$sbom")"
  [ "$listed" = "$installed" ] || fail "$name is at '${listed}' in the SBOM, $debian is $installed"
  purl="$(jq -r --arg n "$name" '.components[] | select(.name == $n) | .purl' "$sbom")"
  [[ "$purl" == "pkg:deb/debian/"*"@"* ]] || fail "$name's purl is $purl"
done
host_deps="$(q '.dependencies[] | select(.ref == "file:qvl-gatewayd-service.exe") | .dependsOn | length')"
[ "${host_deps:-0}" -eq 5 ] || fail "the host depends on ${host_deps:-no} runtime components, not 5"

[ "$status" -eq 0 ] && echo "PASS: $(q '.components | length') components"
exit "$status"
