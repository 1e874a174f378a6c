#!/usr/bin/env bash
# Builds the MSI package and the zip of the two executables from built
# files; called by the CMake targets (see installer/CMakeLists.txt).
#
#   make-package.sh --host EXE --daemon EXE --actions DLL --version X.Y.Z
#                   --out DIR [--example-daemon] [--help-url URL]
#                   [--about-url URL] [--contact TEXT]
#                   [--sign PFX [--sign-password-file FILE] [--timestamp URL]]
#                   [--fail-late-for-tests]
#
# Writes DIR/quarvel-gateway-X.Y.Z-x64.msi and DIR/quarvel-gateway-X.Y.Z-x64.zip
# and prints their paths and the product code.
# --example-daemon says the daemon is the example one: the file names end in
# -example-daemon and the product is named so, so that nobody takes it for
# the real gateway, and it has an upgrade code of its own.
# --help-url, --about-url and --contact are shown in Programs and Features.
# --sign signs the host, the daemon, the action library and the package
# (Authenticode, SHA-256, with osslsigncode); the PFX's password comes from
# the environment variable QVL_SIGN_PASSWORD or from --sign-password-file,
# and reaches osslsigncode alone (see below), never on a command line.
# --timestamp adds an RFC 3161 time stamp from that server.
# --fail-late-for-tests builds the package the tests use to see a failure
# late in an install: once the service is started, after the old version
# is removed, an action fails the install and the installer rolls it all
# back. Never for a release (scripts/package.sh has no such option); the
# product name says so.
# The host's version resource must carry the package's version.
#
# With SOURCE_DATE_EPOCH set, the MSI and the zip are the same bytes at
# every build of the same files, wherever and whenever they are built, and
# under any umask: every time in them is that one.
set -euo pipefail
# The signing password leaves the environment at once: every process this
# script starts (wixl, msibuild, perl, zip...) would inherit it. It is kept
# in a shell variable, which nothing inherits, until it is written to a
# file that only osslsigncode reads (write_password_file below).
password_from_environment=0 environment_password=""
if [ -n "${QVL_SIGN_PASSWORD+set}" ]; then
  password_from_environment=1 environment_password="$QVL_SIGN_PASSWORD"
  unset QVL_SIGN_PASSWORD
fi
here="$(cd "$(dirname "$0")" && pwd)"

fail() { echo "make-package.sh: $*" >&2; exit 2; }

host="" daemon="" actions="" version="" out="" example=0 fail_late=0 help_url="" about_url="" contact=""
sign_pfx="" password_file="" timestamp=""
while [ $# -gt 0 ]; do
  [ "$1" = --example-daemon ] && { example=1; shift; continue; }
  [ "$1" = --fail-late-for-tests ] && { fail_late=1; shift; continue; }
  [ $# -ge 2 ] || fail "$1 needs a value"
  case "$1" in
    --host) host="$2" ;;
    --daemon) daemon="$2" ;;
    --actions) actions="$2" ;;
    --version) version="$2" ;;
    --out) out="$2" ;;
    --help-url) help_url="$2" ;;
    --about-url) about_url="$2" ;;
    --contact) contact="$2" ;;
    --sign) sign_pfx="$2" ;;
    --sign-password-file) password_file="$2" ;;
    --timestamp) timestamp="$2" ;;
    *) fail "unknown argument $1" ;;
  esac
  shift 2
done
for v in host daemon actions version out; do
  [ -n "${!v}" ] || fail "--$v is required"
done
for f in "$host" "$daemon" "$actions"; do
  [ -f "$f" ] || fail "no file $f"
done
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version $version is not X.Y.Z"
# Each part of a product version is at most 255.255.65535.
IFS=. read -r major minor patch <<<"$version"
[ "$major" -le 255 ] && [ "$minor" -le 255 ] && [ "$patch" -le 65535 ] ||
  fail "version $version is beyond 255.255.65535"
# These land in the package's tables through SQL text: plain URLs and text
# only, no quote of any kind.
for v in help_url about_url timestamp; do
  [ -z "${!v}" ] || [[ "${!v}" =~ ^https?://[A-Za-z0-9._~:/?#@!\$\&\(\)*+,\;=%-]+$ ]] ||
    fail "--${v//_/-} ${!v} is not an http(s) URL"
done
[ -z "$contact" ] || [[ "$contact" =~ ^[A-Za-z0-9\ .,@:/+()_-]+$ ]] ||
  fail "--contact may hold letters, digits, spaces and .,@:/+()_- only"

if [ -n "$sign_pfx" ]; then
  [ -f "$sign_pfx" ] || fail "no certificate file $sign_pfx"
  if [ -n "$password_file" ]; then
    [ -f "$password_file" ] || fail "no password file $password_file"
  elif [ "$password_from_environment" -eq 0 ]; then
    fail "--sign needs the certificate's password in QVL_SIGN_PASSWORD or --sign-password-file"
  fi
  command -v osslsigncode >/dev/null || fail "osslsigncode is not installed (Debian: osslsigncode)"
elif [ -n "$password_file" ] || [ -n "$timestamp" ]; then
  fail "--sign-password-file and --timestamp go with --sign"
fi

# Each flavour has an upgrade code of its own, and refuses the other.
real_upgrade_code="0DCB72FE-C650-4FBF-9DFA-45F951F1A0EA"
example_upgrade_code="7E4A1F6C-2B38-4D95-8C07-5F1A9E3B6D24"
name="Quarvel Gateway"
base="quarvel-gateway-$version-x64"
upgrade_code="$real_upgrade_code" other_upgrade_code="$example_upgrade_code"
other_name="Quarvel Gateway (example daemon)"
if [ "$example" -eq 1 ]; then
  name="Quarvel Gateway (example daemon)"
  base="$base-example-daemon"
  upgrade_code="$example_upgrade_code" other_upgrade_code="$real_upgrade_code"
  other_name="Quarvel Gateway"
fi
# The failing package is told apart by its name and its files' name; its
# upgrade code stays, as it must upgrade the flavour it is built from.
if [ "$fail_late" -eq 1 ]; then
  name="$name (fails late, for tests)"
  base="$base-fails-late"
fi

# A name-based (version 5) UUID of $2 in the namespace of the UUID $1.
name_uuid() {
  local ns hash variant
  ns="$(printf '%s' "$1" | tr -d '{}-' | tr 'A-F' 'a-f')"
  hash="$({ printf "$(sed 's/../\\x&/g' <<<"$ns")"; printf '%s' "$2"; } | sha1sum | cut -c1-32)"
  variant="$(printf '%x' $(((0x${hash:16:1} & 0x3) | 0x8)))"
  printf '%s-%s-5%s-%s%s-%s' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" "$variant" "${hash:17:3}" "${hash:20:12}" |
    tr 'a-f' 'A-F'
}

# "a.b.c.d LANGUAGE" from the fixed file version and the first translation
# of a PE file's version resource; nothing when it has none.
version_resource() {
  perl -e '
    local $/; open(my $f, "<:raw", $ARGV[0]) or exit 0; my $pe = <$f>;
    my $key = index($pe, "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0");
    exit 0 if $key < 0;
    my $fixed = index($pe, "\xBD\x04\xEF\xFE", $key);
    exit 0 if $fixed < 0;
    my ($ms, $ls) = unpack("V V", substr($pe, $fixed + 8, 8));
    my $language = 0;
    my $t = index($pe, "T\0r\0a\0n\0s\0l\0a\0t\0i\0o\0n\0\0\0", $key);
    if ($t >= 0) { my $value = ($t + 24 + 3) & ~3; $language = unpack("v", substr($pe, $value, 2)); }
    printf("%d.%d.%d.%d %d\n", $ms >> 16, $ms & 0xFFFF, $ls >> 16, $ls & 0xFFFF, $language);
  ' "$1"
}

# One version everywhere: a detection rule may read the host's file
# version or the package's, and they must agree.
read -r host_version _ <<<"$(version_resource "$host")" || true
[ "${host_version:-}" = "$version.0" ] ||
  fail "the host's file version is ${host_version:-missing}, not the package's $version.0 (scripts/package.sh --version builds it so)"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
stage="$(mktemp -d "${TMPDIR:-/tmp}/qvl-package.XXXXXX")"
# On every way out, the password file with it (a signal ends the script
# through this trap too).
trap 'rm -rf "$stage"' EXIT
trap 'exit 1' INT TERM HUP

# The password from the environment, in a file of the stage (mktemp -d
# makes it readable by this user alone), written by the shell itself
# (printf is a builtin: no process sees the text). osslsigncode reads the
# file given to -readpass up to its line end.
write_password_file() {
  [ "$password_from_environment" -eq 1 ] && [ -z "$password_file" ] || return 0
  password_file="$stage/sign-password"
  (umask 077 && printf '%s' "$environment_password" >"$password_file")
  environment_password=""
}
[ -n "$sign_pfx" ] && write_password_file

# Signs $1 in place; osslsigncode alone reads the password file.
# osslsigncode's output is kept only when it fails, and holds no password.
sign() {
  local options=(-pkcs12 "$sign_pfx" -readpass "$password_file" -h sha256 -n "$name")
  [ -n "$about_url" ] && options+=(-i "$about_url")
  [ -n "$timestamp" ] && options+=(-ts "$timestamp")
  if ! osslsigncode sign "${options[@]}" -in "$1" -out "$1.signed" >"$stage/sign.log" 2>&1 </dev/null; then
    echo "make-package.sh: signing $(basename "$1") failed:" >&2
    cat "$stage/sign.log" >&2
    exit 1
  fi
  mv "$1.signed" "$1"
}

# Reproducible output. wixl writes the build's time into the summary
# information and takes the cabinet's file times from the files, and
# msibuild saves the time of each change, with no option for either: the
# files get the release's time and both tools run under faketime at it, in
# UTC. The zip gets the same times, fixed modes and a sorted list.
release_epoch="${SOURCE_DATE_EPOCH:-}"
[ -z "$release_epoch" ] || [[ "$release_epoch" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH $release_epoch is not a number"
at_release_time() {
  if [ -n "$release_epoch" ]; then
    TZ=UTC faketime -f "$(date -u -d "@$release_epoch" '+%Y-%m-%d %H:%M:%S')" "$@"
  else
    "$@"
  fi
}
# Files 0644, folders 0755, all at the release's time.
release_times() {
  local path
  for path in "$@"; do
    if [ -d "$path" ]; then chmod 0755 "$path"; else chmod 0644 "$path"; fi
    [ -z "$release_epoch" ] || touch -h -d "@$release_epoch" "$path"
  done
}
[ -z "$release_epoch" ] || command -v faketime >/dev/null || fail "faketime is not installed (Debian: faketime)"

# wixl finds the sources by name in the current directory.
cp "$host" "$stage/qvl-gatewayd-service.exe"
cp "$daemon" "$stage/qvl-gatewayd.exe"
cp "$actions" "$stage/quarvel-msi-actions.dll"
if [ -n "$sign_pfx" ]; then
  for f in qvl-gatewayd-service.exe qvl-gatewayd.exe quarvel-msi-actions.dll; do sign "$stage/$f"; done
fi
# The licence texts the static runtime asks for, installed beside the
# executables and put into the zip.
bash "$here/third-party-notices.sh" "$stage/THIRD-PARTY-NOTICES.txt"
release_times "$stage"/qvl-gatewayd-service.exe "$stage"/qvl-gatewayd.exe "$stage"/quarvel-msi-actions.dll \
  "$stage"/THIRD-PARTY-NOTICES.txt

# The product code follows from everything the package holds: the same
# files and options give the same product at every build, other ones
# (another daemon, say) another product.
identity="$(cd "$stage" && sha256sum qvl-gatewayd-service.exe qvl-gatewayd.exe quarvel-msi-actions.dll \
  "$here/quarvel-gateway.wxs" "$here/make-package.sh" | cut -d' ' -f1 | tr '\n' ' ')"
product_code="$(name_uuid "$upgrade_code" "$version $identity $help_url $about_url $contact$([ "$fail_late" -eq 0 ] || echo " fails-late")")"
# The package code too: one product code never comes with two package
# codes, which Windows Installer would refuse (1638) as another package of
# an installed product.
package_code="$(name_uuid "$product_code" package)"

(
  cd "$stage"
  at_release_time wixl -a x64 -D "Version=$version" -D "ProductCode=$product_code" -D "ProductName=$name" \
    -D "UpgradeCode=$upgrade_code" -D "OtherUpgradeCode=$other_upgrade_code" -D "OtherProductName=$other_name" \
    -o package.msi "$here/quarvel-gateway.wxs"
  q() { at_release_time msibuild package.msi -q "$1"; }
  at_release_time msibuild package.msi -s "Quarvel gateway service host and daemon" Quarvel "x64;1033" "{$package_code}"
  # Two Registry rows wixl cannot write: "#%" marks a REG_EXPAND_SZ value
  # (wixl writes Type="expandable" as REG_SZ), and a row named "-" with no
  # value deletes the event source key, whatever it holds, when the
  # component is uninstalled.
  q "UPDATE \`Registry\` SET \`Value\` = '#%%SystemRoot%\\System32\\EventCreate.exe' WHERE \`Name\` = 'EventMessageFile'"
  q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('EventSourceKey', 2, 'SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quarvel', '-', 'EventSource')"
  # wixl writes Execute="rollback" as an immediate action: the rollback
  # action's type, a DLL (1) that may fail (64), in the script (1024) as
  # rollback (256), without impersonation (2048).
  q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'RestoreCreatedFolders'"
  q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'UnmakeInstallFolder'"
  q "UPDATE \`CustomAction\` SET \`Type\` = 3393 WHERE \`Action\` = 'RestartServiceAfterFailedRemoval'"
  # A package of the same version (the same files rebuilt with another
  # daemon) replaces the installed one rather than installing beside it:
  # the upgrade row includes its maximum (512; Attributes is part of the
  # row's key, so the row is written anew).
  q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
  q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('{$upgrade_code}', '$version', 513, 'WIX_UPGRADE_DETECTED')"
  # The install properties reach the part of the install that runs as
  # the system.
  q "UPDATE \`Property\` SET \`Value\` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;QVL_OTHER_FLAVOUR_FOUND;INSTALLFOLDER;SERVICE_START;SERVICE_ACCOUNT;SERVICE_RECOVERY' WHERE \`Property\` = 'SecureCustomProperties'"
  for property in ARPHELPLINK:"$help_url" ARPURLINFOABOUT:"$about_url" ARPCONTACT:"$contact"; do
    [ -n "${property#*:}" ] &&
      q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('${property%%:*}', '${property#*:}')"
  done
  # The install folder as Program Files protects it, wherever it is: owned
  # by SYSTEM (an owner may always change the list), the folder's own list,
  # not its parent's (P), administrators and SYSTEM full control, users
  # read and execute, for the files in it too; OWNER RIGHTS read and
  # execute, so that whoever comes to own a file in it gains nothing by
  # that.
  q "CREATE TABLE \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\` CHAR(72) NOT NULL, \`LockObject\` CHAR(72) NOT NULL, \`Table\` CHAR(32) NOT NULL, \`SDDLText\` CHAR(0) NOT NULL, \`Condition\` CHAR(255) PRIMARY KEY \`MsiLockPermissionsEx\`)"
  q "INSERT INTO \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\`, \`LockObject\`, \`Table\`, \`SDDLText\`) VALUES ('InstallFolderPermissions', 'INSTALLFOLDER', 'CreateFolder', 'O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;OW)')"
  # The installer compares versioned files by version (a hash is for
  # unversioned ones only).
  for file in HostExe:qvl-gatewayd-service.exe DaemonExe:qvl-gatewayd.exe; do
    read -r file_version language <<<"$(version_resource "${file#*:}")" || true
    if [ -n "${file_version:-}" ]; then
      q "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '$language' WHERE \`File\` = '${file%%:*}'"
      q "DELETE FROM \`MsiFileHash\` WHERE \`File_\` = '${file%%:*}'"
    fi
  done
  # The test package's late failure: deferred, in the script after the
  # old version's removal and the new service's start (5900), a program
  # that fails (34: an executable run in a folder, 1024 deferred, 2048 as
  # the system; its exit status checked), so the install fails there.
  if [ "$fail_late" -eq 1 ]; then
    q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('QvlTestFailLate', 3106, 'INSTALLFOLDER', '\"[System64Folder]cmd.exe\" /c exit 1')"
    q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('QvlTestFailLate', 'NOT REMOVE', 5950)"
  fi
  # Read whole before searching: grep -q ending early would fail the
  # pipeline under pipefail.
  registry="$(msiinfo export package.msi Registry)"
  grep -q -F $'\tEventMessageFile\t#%%SystemRoot%\\System32\\EventCreate.exe\t' <<<"$registry" ||
    { echo "make-package.sh: EventMessageFile is not REG_EXPAND_SZ in the package" >&2; exit 1; }
)
[ -n "$sign_pfx" ] && sign "$stage/package.msi"
mv "$stage/package.msi" "$out/$base.msi"

mkdir "$stage/$base"
cp "$stage/qvl-gatewayd-service.exe" "$stage/qvl-gatewayd.exe" "$stage/THIRD-PARTY-NOTICES.txt" "$stage/$base/"
{
  sed -e "s/@VERSION@/$version/g" -e "s/@MSI@/$base.msi/g" -e "s/@PRODUCT_CODE@/{$product_code}/g" \
    "$here/README.txt.in"
  if [ "$example" -eq 1 ]; then
    printf '\nThe qvl-gatewayd.exe in this package is the EXAMPLE daemon, not the\n'
    printf 'Quarvel gateway: it prints a few lines and exits, for trying the host out.\n'
  fi
} | sed 's/$/\r/' >"$stage/$base/README.txt"
rm -f "$out/$base.zip"
# Sorted by name in the C locale, without the extra fields that hold owners
# and further times; zip writes local time, so UTC.
(
  cd "$stage"
  release_times "$base" "$base"/*
  find "$base" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$out/$base.zip"
)
echo "$out/$base.msi"
echo "$out/$base.zip"
echo "product code {$product_code}, version $version"
