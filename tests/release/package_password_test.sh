#!/usr/bin/env bash
# scripts/package.sh --sign with the password in QVL_SIGN_PASSWORD, run as
# root under strace, which records the command line and the environment
# of every program it and the build start (in the build's namespace too):
# none but package.sh itself has the password or QVL_SIGN_PASSWORD, every
# osslsigncode reads it from a file (-readpass), the release's binaries
# and MSI carry signatures that verify, and nothing is left in TMPDIR.
# The same when the build fails (a clone with a source that does not
# compile): no process has the password, nothing is left. Both build in
# clones of their own, made from the one given.
#
#   package_password_test.sh REPOSITORY
set -uo pipefail
clone="$(cd "$1" && pwd)"
status=0
fail() { echo "FAIL: $*"; status=1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-password.XXXXXX")"
trap 'rm -rf "$work"' EXIT
password="pw-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Quarvel Test Signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/sign.pfx" \
    -passout "file:$work/password" >/dev/null 2>&1 || { echo "FAIL: no test certificate"; exit 1; }
rm "$work/password"
for name in built failing; do
  git clone -q --no-local "$clone" "$work/$name" || { echo "FAIL: cannot clone $clone"; exit 1; }
done
echo '#error "a source that does not compile"' >>"$work/failing/winservice/host_texts.cpp"

signed_build() {  # NAME CLONE: package.sh --sign under strace; its exit status
  mkdir "$work/$1.tmp"
  (cd "$2" && QVL_SIGN_PASSWORD="$password" TMPDIR="$work/$1.tmp" strace -f --seccomp-bpf -qq -e trace=execve \
    -e signal=none -v -s 1000000 -o "$work/$1.exec" bash scripts/package.sh --sign "$work/sign.pfx") \
    >"$work/$1.log" 2>&1
}
# The first program started is package.sh, with the caller's environment.
started() { tail -n +2 "$work/$1.exec" >"$work/$1.started"; echo "$work/$1.started"; }
for name in built failing; do
  if [ "$name" = built ]; then
    signed_build built "$work/built" || { fail "package.sh --sign under strace:"; tail -n 20 "$work/built.log"; }
  else
    signed_build failing "$work/failing" && fail "package.sh --sign of a source that does not compile exits with 0"
  fi
  log="$(started "$name")"
  [ "$(grep -c 'execve(' "$log")" -gt 20 ] || fail "$name: strace saw no build: $(head -c 300 "$work/$name.exec")"
  grep -q -F -- "$password" "$log" && fail "$name: a process package.sh started has the password"
  grep -q 'QVL_SIGN_PASSWORD=' "$log" && fail "$name: a process package.sh started has QVL_SIGN_PASSWORD"
  [ -z "$(ls -A "$work/$name.tmp")" ] || fail "$name: package.sh left in TMPDIR: $(ls -A "$work/$name.tmp")"
done
signers="$(grep 'execve("[^"]*osslsigncode", \["osslsigncode", "sign"' "$work/built.started")"
[ "$(grep -c . <<<"$signers")" -eq 4 ] && [ "$(grep -c -- '"-readpass"' <<<"$signers")" -eq 4 ] ||
  fail "not 4 osslsigncode sign runs, each with -readpass: $(cut -c1-300 <<<"$signers")"
release="$work/built/build/release"
mkdir "$work/signed"
unzip -q -j "$(find "$release" -maxdepth 1 -name '*.zip')" '*.exe' -d "$work/signed"
for f in "$(find "$release" -maxdepth 1 -name '*.msi')" "$work/signed"/*.exe; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$f" >/dev/null 2>&1 || fail "$(basename "$f") carries no signature that verifies"
done

[ "$status" -eq 0 ] && echo "PASS: the password reached osslsigncode alone, in a file ($(grep -c 'execve(' "$work/built.started") programs seen)"
exit "$status"
