#!/usr/bin/env bash
# Builds the MSI package and the zip of the two executables from built
# files; called by the CMake targets (see installer/CMakeLists.txt).
#
#   make-package.sh --host EXE --daemon EXE --actions DLL --version X.Y.Z
#                   --out DIR [--example-daemon]
#
# Writes DIR/quarvel-gateway-X.Y.Z-x64.msi and DIR/quarvel-gateway-X.Y.Z-x64.zip.
# --example-daemon says the daemon is the example one: the file names end in
# -example-daemon and the product is named so, so that nobody takes it for
# the real gateway.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

host="" daemon="" actions="" version="" out="" example=0
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    --daemon) daemon="$2"; shift 2 ;;
    --actions) actions="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --example-daemon) example=1; shift ;;
    *) echo "make-package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for v in host daemon actions version out; do
  [ -n "${!v}" ] || { echo "make-package.sh: --$v is required" >&2; exit 2; }
done
for f in "$host" "$daemon" "$actions"; do
  [ -f "$f" ] || { echo "make-package.sh: no file $f" >&2; exit 2; }
done
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-package.sh: version $version is not X.Y.Z" >&2; exit 2; }

upgrade_code="0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA"  # as in quarvel-gateway.wxs

# A name-based (version 5) UUID of the version in the upgrade code's
# namespace: each version has one product code, the same at every build.
product_code() {
  local ns hash variant
  ns="$(printf '%s' "$upgrade_code" | tr -d '-' | tr 'A-F' 'a-f')"
  hash="$({ printf "$(sed 's/../\\x&/g' <<<"$ns")"; printf '%s' "$1"; } | sha1sum | cut -c1-32)"
  variant="$(printf '%x' $(((0x${hash:16:1} & 0x3) | 0x8)))"
  printf '%s-%s-5%s-%s%s-%s' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" "$variant" "${hash:17:3}" "${hash:20:12}" |
    tr 'a-f' 'A-F'
}

name="Quarvel Gateway"
base="quarvel-gateway-$version-x64"
if [ "$example" -eq 1 ]; then
  name="Quarvel Gateway (example daemon)"
  base="$base-example-daemon"
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
stage="$(mktemp -d "${TMPDIR:-/tmp}/qvl-package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT

# wixl finds the sources by name in the current directory.
cp "$host" "$stage/qvl-gatewayd-service.exe"
cp "$daemon" "$stage/qvl-gatewayd.exe"
cp "$actions" "$stage/quarvel-msi-actions.dll"
(
  cd "$stage"
  wixl -a x64 -D "Version=$version" -D "ProductCode=$(product_code "$version")" -D "ProductName=$name" \
    -o package.msi "$here/quarvel-gateway.wxs"
  # Two Registry rows wixl cannot write: "#%" marks a REG_EXPAND_SZ value
  # (wixl writes Type="expandable" as REG_SZ), and a row named "-" with no
  # value deletes the event source key, whatever it holds, when the
  # component is uninstalled.
  msibuild package.msi -q \
    "UPDATE \`Registry\` SET \`Value\` = '#%%SystemRoot%\\System32\\EventCreate.exe' WHERE \`Name\` = 'EventMessageFile'"
  msibuild package.msi -q \
    "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('EventSourceKey', 2, 'SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quarvel', '-', 'EventSource')"
  # Read whole before searching: grep -q ending early would fail the
  # pipeline under pipefail.
  registry="$(msiinfo export package.msi Registry)"
  grep -q -F $'\tEventMessageFile\t#%%SystemRoot%\\System32\\EventCreate.exe\t' <<<"$registry" ||
    { echo "make-package.sh: EventMessageFile is not REG_EXPAND_SZ in the package" >&2; exit 1; }
)
mv "$stage/package.msi" "$out/$base.msi"

mkdir "$stage/$base"
cp "$stage/qvl-gatewayd-service.exe" "$stage/qvl-gatewayd.exe" "$stage/$base/"
{
  sed -e "s/@VERSION@/$version/g" -e "s/@MSI@/$base.msi/g" "$here/README.txt.in"
  if [ "$example" -eq 1 ]; then
    printf '\nThe qvl-gatewayd.exe in this package is the EXAMPLE daemon, not the\n'
    printf 'Quarvel gateway: it prints a few lines and exits, for trying the host out.\n'
  fi
} | sed 's/$/\r/' >"$stage/$base/README.txt"
rm -f "$out/$base.zip"
(cd "$stage" && zip -q -X -r "$out/$base.zip" "$base")
echo "$out/$base.msi"
echo "$out/$base.zip"
