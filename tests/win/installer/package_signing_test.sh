#!/usr/bin/env bash
# Signing the package (installer/make-package.sh --sign) with a certificate
# made here: the host, the daemon, the action library and the MSI each
# carry a signature that verifies; the password reaches osslsigncode
# alone, in a file, and no process the build starts has it on its command
# line or in its environment, nor is it in any output or left on disk; a
# package built without --sign carries none. Also the package's version
# being the host's, and the refusals of what cannot sign.
#
#   package_signing_test.sh SOURCE_DIR HOST.exe DAEMON.exe ACTIONS.dll UNSIGNED.msi VERSION
#
# VERSION is the host's.
set -uo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
source_dir="$(absolute "$1")" host="$(absolute "$2")" daemon="$(absolute "$3")" actions="$(absolute "$4")"
unsigned_msi="$(absolute "$5")" version="$6"
make_package="$source_dir/installer/make-package.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-signing.XXXXXX")"
trap '[ -n "${QVL_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"

# A code-signing certificate of the test's own, in a PFX with a password
# that is nowhere else.
password="pw-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
export QVL_TEST_PFX_PASSWORD="$password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Quarvel Test Signing" \
  -addext "extendedKeyUsage=codeSigning" >openssl.log 2>&1 || { cat openssl.log; exit 1; }
openssl pkcs12 -export -inkey key.pem -in cert.pem -out sign.pfx -passout env:QVL_TEST_PFX_PASSWORD >>openssl.log 2>&1 ||
  { cat openssl.log; exit 1; }
unset QVL_TEST_PFX_PASSWORD

# osslsigncode through a wrapper that records each command line it gets,
# and it and every other program the build runs by name through one that
# records its environment and command line.
real_osslsigncode="$(command -v osslsigncode)"
mkdir bin
cat >bin/osslsigncode <<WRAPPER
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/osslsigncode-arguments.log"
{ printf 'osslsigncode %s\n' "\$*"; env; } >>"$work/children.log"
exec "$real_osslsigncode" "\$@"
WRAPPER
chmod +x bin/osslsigncode
for tool in wixl msibuild msiinfo perl zip sha256sum sha1sum cp mv mkdir rm mktemp sed cut tr basename dirname; do
  real="$(command -v "$tool")" || continue
  cat >"bin/$tool" <<WRAPPER
#!/usr/bin/env bash
{ printf '%s %s\n' "$tool" "\$*"; env; } >>"$work/children.log"
exec "$real" "\$@"
WRAPPER
  chmod +x "bin/$tool"
done
export PATH="$work/bin:$PATH"
# The build's own temporary files, to see that none is left.
mkdir tmp
export TMPDIR="$work/tmp"

package() {  # OUT_DIR [make-package.sh options...]
  local out="$1"
  shift
  bash "$make_package" --host "$host" --daemon "$daemon" --actions "$actions" --version "$version" --out "$out" "$@"
}

# verify_all MSI WHAT: each of the four is signed by the test's certificate.
verify_all() {
  local msi="$1" what="$2" files
  rm -rf extracted && mkdir extracted
  [ -f "$msi" ] || { fail "$what: no package"; return; }
  msiextract -C extracted "$msi" >/dev/null || { fail "$what: msiextract failed"; return; }
  msiinfo extract "$msi" Binary.ServicePathAction >extracted/quarvel-msi-actions.dll ||
    { fail "$what: no action library in the package"; return; }
  files="$(find extracted -type f -name '*.exe' | sort) extracted/quarvel-msi-actions.dll $msi"
  [ "$(wc -w <<<"$files")" -eq 4 ] || fail "$what: not two executables in the package: $files"
  for f in $files; do
    osslsigncode verify -CAfile cert.pem -in "$f" >verify.log 2>&1 || { fail "$what: $(basename "$f") does not verify"; tail -n 5 verify.log; }
  done
}

# The password from the environment.
QVL_SIGN_PASSWORD="$password" package env --sign sign.pfx >env.log 2>&1 ||
  { fail "signing with QVL_SIGN_PASSWORD failed"; cat env.log; }
signed="env/quarvel-gateway-$version-x64.msi"
verify_all "$signed" "password from the environment"
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
[ "$(property "$signed" ProductVersion)" = "$version" ] || fail "the package version is not $version"
# The host's version is the package's, which the File table carries.
host_version="$(msiinfo export "$signed" File | tr -d '\r' | awk -F '\t' '$1 == "HostExe" { print $5 }')"
[ "$host_version" = "$version.0" ] || fail "the host's file version in the package is '$host_version', not the package's"

# The password from a file, with the line end an editor leaves.
printf '%s\n' "$password" >password.txt
package file --sign sign.pfx --sign-password-file password.txt >file.log 2>&1 ||
  { fail "signing with --sign-password-file failed"; cat file.log; }
verify_all file/quarvel-gateway-$version-x64.msi "password from a file"

# A wrong password fails the build, and says nothing of either password.
QVL_SIGN_PASSWORD="not-$password" package wrong --sign sign.pfx >wrong.log 2>&1 && fail "a wrong password signed"
[ ! -e wrong/quarvel-gateway-$version-x64.msi ] || fail "a package was written although signing failed"

for log in osslsigncode-arguments.log children.log env.log file.log wrong.log; do
  ! grep -q -F -- "$password" "$log" || fail "the password appears in $log"
done
grep -q '^QVL_SIGN_PASSWORD=' children.log && fail "a process the build started has QVL_SIGN_PASSWORD"
grep -q '^wixl ' children.log && grep -q '^zip ' children.log || fail "the build's programs were not seen: $(cut -d' ' -f1 children.log | sort -u | tr '\n' ' ')"
[ "$(grep -c -E -e '-readpass [^-]' osslsigncode-arguments.log)" -ge 8 ] ||
  fail "osslsigncode did not read the password from a file: $(cat osslsigncode-arguments.log)"
# Nothing of a build stays behind, the password's file included, also
# after the failed signing.
[ -z "$(ls -A tmp)" ] || fail "the builds left files behind: $(ls -A tmp)"

# scripts/package.sh's handling of the password (its build runs with a
# fixed PATH in a namespace of its own, where no stand-in reaches it) is
# tested on a real signed build, under strace, in
# tests/release/package_password_test.sh.

# Unsigned is the default: neither the package nor a file in it is signed.
rm -rf extracted && mkdir extracted && msiextract -C extracted "$unsigned_msi" >/dev/null
for f in "$unsigned_msi" $(find extracted -type f -name '*.exe'); do
  osslsigncode verify -CAfile cert.pem -in "$f" >/dev/null 2>&1 && fail "$(basename "$f") is signed in the default build"
done

# Identity: the same files give the same product and package codes at
# every build; another daemon another product.
package_of() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
package again1 >/dev/null 2>&1 && package again2 >/dev/null 2>&1 || fail "an unsigned build failed"
(daemon="$host"; package other >/dev/null 2>&1) || fail "the build with another daemon failed"
one=again1/quarvel-gateway-$version-x64.msi
[ "$(property "$one" ProductCode)" = "$(property again2/quarvel-gateway-$version-x64.msi ProductCode)" ] &&
  [ "$(package_of "$one")" = "$(package_of again2/quarvel-gateway-$version-x64.msi)" ] ||
  fail "two builds of the same files are different packages"
[ "$(property "$one" ProductCode)" != "$(property other/quarvel-gateway-$version-x64.msi ProductCode)" ] ||
  fail "another daemon gives the same product code"

# What cannot sign is refused before anything is built (status 2).
refused() {  # WHAT EXPECTED_TEXT make-package.sh options...
  local what="$1" text="$2"
  shift 2
  local code=0
  (unset QVL_SIGN_PASSWORD; package refused "$@") >refused.log 2>&1 || code=$?
  [ "$code" -eq 2 ] && grep -q -F -- "$text" refused.log ||
    { fail "$what: status $code, not 2 with '$text'"; cat refused.log; }
}
refused "no password" "QVL_SIGN_PASSWORD or --sign-password-file" --sign sign.pfx
refused "no certificate" "no certificate file" --sign missing.pfx
refused "time stamp without signing" "go with --sign" --timestamp http://timestamp.example/
refused "a version that is not X.Y.Z" "is not X.Y.Z" --version 2.3
refused "a package version other than the host's" "not the package's 255.0.0.0" --version 255.0.0
refused "a link that is not a URL" "is not an http(s) URL" --help-url "javascript:alert('x')"

[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
