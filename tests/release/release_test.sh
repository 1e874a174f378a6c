#!/usr/bin/env bash
# A release anyone can verify, which no other local user can subvert. The
# committed sources are cloned twice, at two paths of different lengths,
# and `scripts/package.sh` builds both at once: the first as root, the
# second as another user under umask 077, another time zone and locale
# and with CXXFLAGS set, while user nobody has planted a CMakeLists.txt at
# the fixed build path and a link to a root-owned file at its old lock,
# and races to put its CMakeLists.txt into every folder the builds make.
# Every file of the two releases must be the same bytes; nobody's code
# must not have run, the root-owned file must be intact, nothing may be
# left in /tmp (the builds' /tmp, a folder of the test's own bound over it
# in a mount namespace, so that the plants disturb no other build on this
# machine). build_root_test.sh then shows what package.sh refuses,
# package_password_test.sh that the signing password reaches no program
# but osslsigncode, through a file, and record_test.sh the build record, the symbol store's keys and a rebuild
# from the record. Then the first release is checked: its checksum file,
# its SBOM (sbom_test.sh), the shipped binaries lean and hardened with
# CodeView records matching the PDBs of the symbol store (pe_check.sh), a
# PDB that resolves an address of the stripped host to its function and
# line, and the third-party notices in the MSI's File table and the zip;
# and a signed release is the unsigned one plus signatures. With a clang
# build of the same sources (TEST_BUILD, its test programs), also: the
# shipped binaries read through their PDBs (pdb_check.sh), what the shipped
# host loads from Wine's trace (load_order_test.sh), and the shipped
# package installed by the package tests.
#
#   release_test.sh REPOSITORY OBJDUMP TEST_BUILD   (as root: it builds as other users)
set -uo pipefail
repository="$(cd "$1" && pwd)"
objdump="$2"
test_build="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
status=0
fail() { echo "FAIL: $*"; status=1; }

[ "$(id -u)" -eq 0 ] || { echo "FAIL: the release test runs as root (it builds and attacks as other users)"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 0711 "$work"
# The builds' /tmp: sticky and open to all, as /tmp is.
scratch="$work/tmp"
mkdir -m 1777 "$scratch"
first="$scratch/a" second="$scratch/another/path/for/the/second-clone"
commit="$(git -C "$repository" rev-parse HEAD)"
epoch="$(git -C "$repository" log -1 --format=%ct "$commit")"
for clone in "$first" "$second"; do
  git clone -q --no-local "$repository" "$clone" && git -C "$clone" checkout -q --detach "$commit" ||
    { echo "FAIL: cannot clone $repository"; exit 1; }
done
# The second builder: a user id of no account.
builder=60000
while getent passwd "$builder" >/dev/null || getent group "$builder" >/dev/null; do builder=$((builder + 1)); done
chown -R "$builder:$builder" "$second"

attack_and_build() {  # in the test's mount namespace, /tmp being $scratch
  mount --bind "$1" /tmp || exit 1
  local first="/tmp/${2#"$1"/}" second="/tmp/${3#"$1"/}" builder="$4" epoch="$5" root_build other_build
  as_nobody() { setpriv --reuid nobody --regid nogroup --clear-groups "$@"; }
  printf 'root-owned\n' >/tmp/victim
  # With the project's presets and toolchain files beside it, so that a
  # build taking the folder would configure it and run nobody's line.
  as_nobody bash -c '
    printf "file(WRITE /tmp/injected \"nobody ran this\")\n" >/tmp/injected.cmake
    mkdir /tmp/quarvel-gateway-release && cp /tmp/injected.cmake /tmp/quarvel-gateway-release/CMakeLists.txt &&
      cp -r "$1/CMakePresets.json" "$1/cmake" /tmp/quarvel-gateway-release/
    ln -s /tmp/victim /tmp/quarvel-gateway-release.lock' _ "$first" || exit 1
  # (setpriv itself in the background, so that $! is the loop's process.)
  trap 'kill "$attacker" 2>/dev/null' EXIT
  setpriv --reuid nobody --regid nogroup --clear-groups bash -c 'while :; do
      for d in /tmp/quarvel-gateway-release /tmp/qvl-release.* /tmp/qvl-release.*/tmp/quarvel-gateway-release; do
        cp /tmp/injected.cmake "$d/CMakeLists.txt" 2>/dev/null
      done
    done' &
  attacker=$!
  (cd "$first" && SOURCE_DATE_EPOCH="$epoch" bash scripts/package.sh) >/tmp/first.log 2>&1 &
  root_build=$!
  (cd "$second" && umask 077 && TZ=Pacific/Kiritimati LC_ALL=tr_TR.UTF-8 CXXFLAGS=-O0 HOME=/nonexistent \
    setpriv --reuid "$builder" --regid "$builder" --clear-groups bash scripts/package.sh) >/tmp/second.log 2>&1 &
  other_build=$!
  wait "$root_build"
  echo "first=$?" >/tmp/statuses
  wait "$other_build"
  echo "second=$?" >>/tmp/statuses
  kill "$attacker"
  wait "$attacker"
}
started=$SECONDS
unshare --mount --propagation private bash -c "$(declare -f attack_and_build); attack_and_build \"\$@\"" _ \
  "$scratch" "$first" "$second" "$builder" "$epoch"
echo "built side by side, as root and as user $builder, under nobody's attack: $((SECONDS - started)) s"
[ ! -e "$scratch/injected" ] || fail "nobody's CMakeLists.txt ran in a build"
[ "$(cat "$scratch/victim")" = root-owned ] || fail "the root-owned file nobody's link points to was changed"
[ "$(ls -A "$scratch/quarvel-gateway-release" | tr '\n' ' ')" = "CMakeLists.txt CMakePresets.json cmake " ] &&
  [ -L "$scratch/quarvel-gateway-release.lock" ] || fail "the builds touched nobody's folder or link at the fixed path"
for build in first second; do
  grep -q -x "$build=0" "$scratch/statuses" || { echo "FAIL: package.sh, the $build build:"; tail -n 20 "$scratch/$build.log"; exit 1; }
done
hashes() { (cd "$1/build/release" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
one="$(hashes "$first")" other="$(hashes "$second")"
if [ "$one" = "$other" ]; then
  echo "reproducible: $(wc -l <<<"$one") files identical by SHA-256 ($commit)"
else
  fail "the two releases differ:"
  diff <(echo "$one") <(echo "$other")
fi
left="$(cd "$scratch" && ls -A | grep -v -x -E 'a|another|victim|injected.cmake|quarvel-gateway-release(\.lock)?|first.log|second.log|statuses')"
[ -z "$left" ] || fail "the builds left in /tmp: $left"
for clone in "$first" "$second"; do
  [ "$(git -c safe.directory="$clone" -C "$clone" status --porcelain --ignored)" = "!! build/" ] ||
    fail "a build wrote in its clone beside build/: $(git -c safe.directory="$clone" -C "$clone" status --porcelain --ignored | tr '\n' ' ')"
done
bash "$here/build_root_test.sh" "$first" || status=1
bash "$here/package_password_test.sh" "$first" || status=1
bash "$here/record_test.sh" "$repository" "$first/build/release" || status=1

release="$first/build/release"
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
listed="$(cut -d' ' -f3 "$release/SHA256SUMS" | LC_ALL=C sort)"
present="$(cd "$release" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)"
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list exactly the release's files"
bash "$here/sbom_test.sh" "$release" || status=1

# The shipped binaries as the symbol store holds them, with their PDBs.
store="$release/symbols"
mkdir "$work/pdbs"
cp "$store"/*.pdb/*/*.pdb "$work/pdbs/"
host="$(echo "$store"/qvl-gatewayd-service.exe/*/qvl-gatewayd-service.exe)"
package_version="$(msiinfo export "$(echo "$release"/*.msi)" Property | tr -d '\r' |
  awk -F '\t' '$1 == "ProductVersion" { print $2 }')"
bash "$here/pe_check.sh" "$objdump" --codeview --pdbs "$work/pdbs" --version "$package_version" --host "$host" \
  "$store"/qvl-gatewayd.exe/*/qvl-gatewayd.exe "$store"/quarvel-msi-actions.dll/*/quarvel-msi-actions.dll || status=1
# The copyright in the host's version resource, of the commit's year.
# (Its PE timestamp is a hash: see record_test.sh.)
year="$(date -u -d "@$epoch" +%Y)"
grep -q -F "Copyright (C) $year Quarvel" <<<"$(strings -a -e l "$host")" ||
  fail "the host's version resource has no LegalCopyright of $year"
# An address of the stripped host resolves, through its PDB, to the
# function and the line.
offset="$(llvm-pdbutil-16 dump -publics "$work/pdbs/qvl-gatewayd-service.pdb" |
  awk '/S_PUB32/ && /`main`/ { getline; sub(/.*addr = 0001:/, ""); print; exit }')"
text="$("$objdump" -h "$host" | awk '$2 == ".text" { print $4 }')"
if [ -n "$offset" ] && [ -n "$text" ]; then
  cp "$host" "$work/pdbs/"
  resolved="$(llvm-symbolizer-16 --obj="$work/pdbs/qvl-gatewayd-service.exe" $((0x$text + offset + 1)) | tr '\n' ' ')"
  [[ "$resolved" == "main /"*"/cmd/qvl-gatewayd-service/main_windows.cpp:"[1-9]* ]] ||
    fail "the host's main resolves to: $resolved"
else
  fail "no main in the host's PDB"
fi

# ---- The shipped binaries through their PDBs, under Wine and installed.
shipped_checks() {
  local daemon actions keeper installer_tests
  daemon="$(echo "$store"/qvl-gatewayd.exe/*/qvl-gatewayd.exe)"
  actions="$(echo "$store"/quarvel-msi-actions.dll/*/quarvel-msi-actions.dll)"
  # The entry points, the functions the stack protector instruments, and
  # several functions resolved to their files.
  bash "$here/pdb_check.sh" "$objdump" "$host" "$work/pdbs/qvl-gatewayd-service.pdb" qvlStackGuardExeEntry 30 \
    main=cmd/qvl-gatewayd-service/main_windows.cpp winservice::Main=winservice/main_windows.cpp \
    winservice::cpsvc::Run=winservice/child_windows.cpp \
    platform::win::restrictDllSearchToSystem32=platform/win/dll_search.cpp \
    __stack_chk_fail=platform/win/stack_guard.cpp || status=1
  bash "$here/pdb_check.sh" "$objdump" "$daemon" "$work/pdbs/qvl-gatewayd.pdb" qvlStackGuardExeEntry 1 \
    main=examples/example_daemon.cpp || status=1
  bash "$here/pdb_check.sh" "$objdump" "$actions" "$work/pdbs/quarvel-msi-actions.pdb" qvlStackGuardDllEntry 10 \
    CheckInstall=installer/actions/install_check_action.cpp \
    QuoteServiceImagePath=installer/actions/service_path_action.cpp || status=1
  if [ -z "$test_build" ]; then
    fail "no clang build given (TEST_BUILD): the shipped host's loads and the shipped package's install are not checked"
    return
  fi
  keeper="$test_build/fixtures/keeper.exe" installer_tests="$test_build/tests/win/installer/installer_tests.exe"
  [ -f "$keeper" ] && [ -f "$installer_tests" ] || { fail "$test_build holds no built test programs"; return; }
  # What the shipped host loads, beside the shipped daemon.
  (
    . "$here/../../scripts/wine-env.sh"
    wine_env_start
    wine_env_keep_alive "$keeper"
    bash "$here/load_order_test.sh" "$host" "$daemon"
  ) || status=1
  # The shipped package installed and its service started, as the package
  # tests install their own.
  QVL_INSTALLER_MSI="$(echo "$release"/*.msi)" bash "$here/../win/installer/run_in_fresh_prefix.sh" \
    "$here/../.." "$keeper" "$installer_tests" Package.installsQuietlyAndStartsTheService >"$work/install.log" 2>&1 &&
    echo "PASS: the shipped package installs every file it names and starts its service" ||
    { fail "the shipped package's install:"; tail -n 40 "$work/install.log"; }
}
shipped_checks
# ---- End of the checks of the shipped binaries.

# The notices: installed by the MSI beside the executables, in the zip,
# with the ZPL and MIT texts.
msi="$(echo "$release"/*.msi)" zip="$(echo "$release"/*.zip)"
msiinfo export "$msi" File | tr -d '\r' | awk -F '\t' '$3 ~ /THIRD-PARTY-NOTICES.txt$/ { found = 1 } END { exit !found }' ||
  fail "the MSI's File table has no THIRD-PARTY-NOTICES.txt"
notices="$(unzip -p "$zip" "$(basename "$zip" .zip)/THIRD-PARTY-NOTICES.txt")"
for text in "License: ZPL-2.1" "Redistributions in binary form must reproduce the accompanying" \
            "Permission is hereby granted, free of charge" "Lucent Technologies" "David M. Gay" \
            "Lockless Inc." "GCC RUNTIME LIBRARY EXCEPTION" \
            "mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"; do
  grep -q -F -- "$text" <<<"$notices" || fail "the zip's notices lack \"$text\""
done

# Signed is unsigned plus signatures: the release's binaries signed by
# make-package.sh with a certificate made here; each signature, taken from
# the signed file and attached to the unsigned one, gives the signed bytes;
# the MSI built again from the signed binaries without signing, with the
# signed MSI's signature attached, gives the signed MSI. (As the README
# tells anyone to check a published signed release against a rebuild.)
signing="$work/signing"
mkdir -p "$signing/unsigned" "$signing/signed-again"
unzip -q -j "$zip" "*.exe" -d "$signing/unsigned"
msiinfo extract "$msi" Binary.ServicePathAction >"$signing/unsigned/quarvel-msi-actions.dll"
password="pw-$RANDOM$RANDOM"
printf '%s' "$password" >"$signing/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signing/key.pem" -out "$signing/cert.pem" -days 2 \
  -subj "/CN=Quarvel Test Signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 &&
  openssl pkcs12 -export -inkey "$signing/key.pem" -in "$signing/cert.pem" -out "$signing/sign.pfx" \
    -passout "file:$signing/password" >/dev/null 2>&1 || fail "no test certificate"
package_from() {  # DIR OUT [options...]: the release's package made again from DIR's binaries
  local from="$1" out="$2"
  shift 2
  SOURCE_DATE_EPOCH="$epoch" bash "$first/installer/make-package.sh" --host "$from/qvl-gatewayd-service.exe" \
    --daemon "$from/qvl-gatewayd.exe" --actions "$from/quarvel-msi-actions.dll" \
    --version "$(msiinfo export "$msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductVersion" { print $2 }')" \
    --out "$out" --example-daemon "$@" >"$out.log" 2>&1 || { fail "make-package.sh $*:"; tail -n 5 "$out.log"; }
}
package_from "$signing/unsigned" "$signing/same"
cmp -s "$signing/same/$(basename "$msi")" "$msi" || fail "make-package.sh outside the release build gives another MSI"
package_from "$signing/unsigned" "$signing/signed" --sign "$signing/sign.pfx" --sign-password-file "$signing/password"
signed_msi="$signing/signed/$(basename "$msi")"
mkdir "$signing/signed-binaries"
unzip -q -j "$signing/signed/$(basename "$zip")" "*.exe" -d "$signing/signed-binaries"
msiinfo extract "$signed_msi" Binary.ServicePathAction >"$signing/signed-binaries/quarvel-msi-actions.dll"
for f in qvl-gatewayd-service.exe qvl-gatewayd.exe quarvel-msi-actions.dll; do
  osslsigncode extract-signature -in "$signing/signed-binaries/$f" -out "$signing/$f.sig" >/dev/null &&
    osslsigncode attach-signature -sigin "$signing/$f.sig" -in "$signing/unsigned/$f" -out "$signing/signed-again/$f" \
      >/dev/null 2>&1
  cmp -s "$signing/signed-again/$f" "$signing/signed-binaries/$f" || fail "$f: unsigned plus its signature is not the signed file"
done
package_from "$signing/signed-again" "$signing/rebuilt"
osslsigncode extract-signature -in "$signed_msi" -out "$signing/msi.sig" >/dev/null &&
  osslsigncode attach-signature -sigin "$signing/msi.sig" -in "$signing/rebuilt/$(basename "$msi")" \
    -out "$signing/rebuilt.msi" >/dev/null 2>&1
cmp -s "$signing/rebuilt.msi" "$signed_msi" || fail "the MSI rebuilt from the signed binaries plus its signature is not the signed MSI"
cmp -s "$signing/rebuilt/$(basename "$zip")" "$signing/signed/$(basename "$zip")" ||
  fail "the zip rebuilt from the signed binaries is not the signed zip"

sizes="host $(stat -c %s "$host") bytes, MSI $(stat -c %s "$msi") bytes, zip $(stat -c %s "$zip") bytes"
[ "$status" -eq 0 ] && echo "PASS: $sizes"
exit "$status"
