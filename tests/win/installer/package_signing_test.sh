#!/usr/bin/env bash
# Signing the package (installer/make-package.sh --sign) with a certificate
# made here: the host, the daemon, the action library and the MSI each
# carry a signature that verifies; the password reaches osslsigncode
# neither on a command line nor in any output; a package built without
# --sign carries none. Also the package version given apart from the
# host's, and the refusals of what cannot sign.
#
#   package_signing_test.sh SOURCE_DIR HOST.exe DAEMON.exe ACTIONS.dll UNSIGNED.msi
set -uo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
source_dir="$(absolute "$1")" host="$(absolute "$2")" daemon="$(absolute "$3")" actions="$(absolute "$4")"
unsigned_msi="$(absolute "$5")"
make_package="$source_dir/installer/make-package.sh"
status=0
fail() { echo "FAIL: $*"; status=1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-signing.XXXXXX")"
trap 'rm -rf "$work"' EXIT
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

# osslsigncode through a wrapper that records each command line it gets.
real_osslsigncode="$(command -v osslsigncode)"
mkdir bin
cat >bin/osslsigncode <<WRAPPER
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/osslsigncode-arguments.log"
exec "$real_osslsigncode" "\$@"
WRAPPER
chmod +x bin/osslsigncode
export PATH="$work/bin:$PATH"

package() {  # OUT_DIR [make-package.sh options...]
  local out="$1"
  shift
  bash "$make_package" --host "$host" --daemon "$daemon" --actions "$actions" --version 1.0.0 --out "$out" "$@"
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

# The password from the environment; a package version of its own.
QVL_SIGN_PASSWORD="$password" package env --version 2.3.4 --sign sign.pfx >env.log 2>&1 ||
  { fail "signing with QVL_SIGN_PASSWORD failed"; cat env.log; }
signed="env/quarvel-gateway-2.3.4-x64.msi"
verify_all "$signed" "password from the environment"
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
[ "$(property "$signed" ProductVersion)" = 2.3.4 ] || fail "the package version is not 2.3.4"
# The host keeps its own version, which the File table carries.
host_version="$(msiinfo export "$signed" File | tr -d '\r' | awk -F '\t' '$1 == "HostExe" { print $5 }')"
[ "$host_version" = "1.0.0.0" ] || fail "the host's file version in the package is '$host_version', not its own"

# The password from a file, with the line end an editor leaves.
printf '%s\n' "$password" >password.txt
package file --sign sign.pfx --sign-password-file password.txt >file.log 2>&1 ||
  { fail "signing with --sign-password-file failed"; cat file.log; }
verify_all file/quarvel-gateway-1.0.0-x64.msi "password from a file"

# A wrong password fails the build, and says nothing of either password.
QVL_SIGN_PASSWORD="not-$password" package wrong --sign sign.pfx >wrong.log 2>&1 && fail "a wrong password signed"
[ ! -e wrong/quarvel-gateway-1.0.0-x64.msi ] || fail "a package was written although signing failed"

for log in osslsigncode-arguments.log env.log file.log wrong.log; do
  ! grep -q -F -- "$password" "$log" || fail "the password appears in $log"
done
[ "$(grep -c -F -e '-readpass -' osslsigncode-arguments.log)" -ge 8 ] ||
  fail "osslsigncode did not read the password from its input: $(cat osslsigncode-arguments.log)"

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
one=again1/quarvel-gateway-1.0.0-x64.msi
[ "$(property "$one" ProductCode)" = "$(property again2/quarvel-gateway-1.0.0-x64.msi ProductCode)" ] &&
  [ "$(package_of "$one")" = "$(package_of again2/quarvel-gateway-1.0.0-x64.msi)" ] ||
  fail "two builds of the same files are different packages"
[ "$(property "$one" ProductCode)" != "$(property other/quarvel-gateway-1.0.0-x64.msi ProductCode)" ] ||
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
refused "a link that is not a URL" "is not an http(s) URL" --help-url "javascript:alert('x')"

[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
