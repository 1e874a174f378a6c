#!/usr/bin/env bash
# The release's CycloneDX SBOM: valid against the CycloneDX 1.5 schema
# (committed in cyclonedx/, read by Debian's python3-jsonschema, which is
# shown to reject a document the schema forbids); the minimum elements a
# fleet's supply-chain tooling reads (the SBOM's author and supplier, the
# tools that made it, the product as its own component with supplier,
# version, hashes, licence and the commit of the build record; every
# component's supplier, version and unique reference); every file the package ships (each file in the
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
here="$(cd "$(dirname "$0")" && pwd)"
record="$(find "$release" -maxdepth 1 -name '*.build.json')"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-sbom.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The schema, by a validator that is shown to refuse what it forbids: a
# document without bomFormat, a component of no allowed type, a licence id
# that is no SPDX id.
validate() { /usr/bin/python3 "$here/validate_cyclonedx.py" "$1"; }
validate "$sbom" || fail "the SBOM does not validate against the CycloneDX 1.5 schema"
for broken in 'del(.bomFormat)' '.components[0].type = "archive"' \
              '.metadata.component.licenses = [{license: {id: "Not-An-SPDX-Id"}}]'; do
  jq "$broken" "$sbom" >"$work/broken.json"
  validate "$work/broken.json" >/dev/null && fail "the validator takes an SBOM with $broken"
done

# The minimum elements.
[ -n "$(q '.metadata.authors[0].name // empty')" ] || fail "the SBOM names no author"
[ -n "$(q '.metadata.supplier.name // empty')" ] || fail "the SBOM names no supplier"
bad="$(q '.metadata.tools.components // [] | if length == 0 then "none" else .[] | select((.name // "") == "" or (.version // "") == "") | .name end')"
[ -z "$bad" ] || fail "tools without a name and version: $bad"
for tool in clang-16 lld-16 wixl msitools; do
  [ "$(jq -r --arg t "$tool" '.metadata.tools.components[] | select(.name == $t) | .version' "$sbom")" = \
    "$(dpkg-query -W -f='${Version}' "$tool")" ] || fail "the SBOM's tools lack $tool at its installed version"
done
product='.metadata.component'
msi_version="$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')"
[ "$(q "$product.type")" = application ] && [ "$(q "$product.version")" = "$msi_version" ] ||
  fail "the product component is $(q "$product.type") at version $(q "$product.version"), not the MSI's $msi_version"
[ -n "$(q "$product.supplier.name // empty")" ] && [ -n "$(q "$product.name // empty")" ] ||
  fail "the product component has no supplier or name"
[ "$(q "$product.hashes[0].content")" = "$(sha256sum "$msi" | cut -d' ' -f1)" ] || fail "the product's hash is not the MSI's"
[ "$(q "$product.licenses | length")" -ge 1 ] || fail "the product has no licence statement"
[ -n "$record" ] && [ "$(q "$product.pedigree.commits[0].uid")" = "$(jq -r .commit "$record")" ] ||
  fail "the product's commit $(q "$product.pedigree.commits[0].uid") is not the build record's"
bad="$(q '.components[] | select((.supplier.name // "") == "" or (.version // "") == "" or ((.purl // .hashes // "") == "")) | .name')"
[ -z "$bad" ] || fail "components without a supplier, version or unique reference (purl or hash): $bad"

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
