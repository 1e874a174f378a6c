#!/usr/bin/env bash
# The build record and the symbol store's keys, from three releases of
# one commit: the one given (built as `bash scripts/package.sh`), one
# re-versioned with options and a bundled daemon (--version 1.0.1
# --contact --help-url DAEMON_EXE), and one of a tree with a change not
# yet committed and SOURCE_DATE_EPOCH from the environment.
# - Each record holds the command that builds it again, the inputs' hashes
#   (the sources' digest, the changed files, the daemon), where the time
#   came from, the Debian release and every package that shapes the
#   output at its installed version, and each output's hash; the modified
#   tree's says "modified", never "clean".
# - One key per distinct binary: across the three releases no
#   symbols/NAME/KEY holds two different files, and the three hosts have
#   three keys.
# - scripts/rebuild-check.sh, from the re-versioned release's record,
#   clones the commit afresh and builds the same bytes; it refuses a
#   daemon other than the recorded one and a modified tree's record, and,
#   from a record whose package and Debian versions were altered, names
#   them.
#
#   record_test.sh REPOSITORY RELEASE_DIR
set -uo pipefail
repository="$(cd "$1" && pwd)"
first="$(cd "$2" && pwd)"
status=0
fail() { echo "FAIL: $*"; status=1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-record.XXXXXX")"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$repository" rev-parse HEAD)"
epoch="$(git -C "$repository" log -1 --format=%ct "$commit")"
record_of() { find "$1" -maxdepth 1 -name '*.build.json'; }
sha() { sha256sum "$1" | cut -d' ' -f1; }

clone() {  # NAME: a fresh clone of the commit
  git clone -q --no-local "$repository" "$work/$1" && git -C "$work/$1" checkout -q --detach "$commit" ||
    { echo "FAIL: cannot clone $repository"; exit 1; }
}
build() {  # NAME [package.sh arguments]: the release of the clone NAME
  local name="$1"
  shift
  (cd "$work/$name" && bash scripts/package.sh "$@") >"$work/$name.log" 2>&1 ||
    { echo "FAIL: package.sh $* in $name:"; tail -n 20 "$work/$name.log"; exit 1; }
}
mkdir "$work/daemon"
unzip -q -j "$(find "$first" -maxdepth 1 -name '*.zip')" '*/qvl-gatewayd.exe' -d "$work/daemon"
daemon="$work/daemon/qvl-gatewayd.exe"
options=(--version 1.0.1 --contact "Quarvel support" --help-url https://support.example.com/quarvel)
clone versioned
build versioned "${options[@]}" "$daemon"
clone modified
changed=cmd/qvl-gatewayd-service/main_windows.cpp
sed -i '1i // A change not yet committed.' "$work/modified/$changed"
(export SOURCE_DATE_EPOCH=$((epoch - 1)); build modified)
versioned="$work/versioned/build/release" modified="$work/modified/build/release"

# release|the command as JSON|tree|time|where the time came from|changed files as JSON|daemon's hash or null
cases="$first|[\"bash\",\"scripts/package.sh\"]|clean|$epoch|commit|[]|null
$versioned|$(for a in bash scripts/package.sh "${options[@]}" qvl-gatewayd.exe; do jq -n --arg a "$a" '$a'; done | jq -s -c .)|clean|$epoch|commit|[]|$(sha "$daemon")
$modified|[\"bash\",\"scripts/package.sh\"]|modified|$((epoch - 1))|environment|[{\"path\":\"$changed\",\"sha256\":\"$(sha "$work/modified/$changed")\"}]|null"
while IFS='|' read -r release command tree time from changed daemon_hash; do
  record="$(record_of "$release")" name="$(basename "$(dirname "$(dirname "$release")")")"
  r() { jq -c "$1" "$record"; }
  [ "$(r .command)" = "$command" ] || fail "$name: the record's command is $(r .command), not $command"
  [ "$(r .commit)" = "\"$commit\"" ] && [ "$(r .tree)" = "\"$tree\"" ] ||
    fail "$name: the record says commit $(r .commit), tree $(r .tree), not $commit, $tree"
  [ "$(r .source_date_epoch)" = "{\"value\":$time,\"from\":\"$from\"}" ] ||
    fail "$name: the record's time is $(r .source_date_epoch), not $time from the $from"
  [ "$(r .inputs.changed_from_commit)" = "$changed" ] || fail "$name: the changed files are $(r .inputs.changed_from_commit)"
  [ "$(r '.inputs.daemon.sha256 // null' | tr -d '"')" = "$daemon_hash" ] || fail "$name: the daemon is $(r .inputs.daemon)"
  [[ "$(r .inputs.sources.sha256)" =~ ^\"[0-9a-f]{64}\"$ ]] && [ "$(r .inputs.sources.files)" -gt 100 ] ||
    fail "$name: the sources' digest is $(r .inputs.sources)"
  [ "$(r .machine.debian_version)" = "\"$(cat /etc/debian_version)\"" ] || fail "$name: the Debian release is $(r .machine)"
  for package in clang-16 lld-16 llvm-16 libllvm16 libclang-common-16-dev g++-mingw-w64-x86-64-posix \
                 gcc-mingw-w64-x86-64-posix mingw-w64-common mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
                 wixl msitools libmsi0 libgcab-1.0-0 libgsf-1-114 faketime libfaketime jq libjq1 zip cmake make; do
    [ "$(r ".packages[\"$package\"]")" != null ] || fail "$name: the record lacks the package $package"
  done
  bad="$(jq -r '.packages | to_entries[] | "\(.key) \(.value)"' "$record" | while read -r package version; do
    [ "$(dpkg-query -W -f='${Version}' "$package")" = "$version" ] || echo "$package"; done)"
  [ -z "$bad" ] || fail "$name: the record's versions are not the installed ones of: $bad"
  bad="$(jq -r '.outputs | to_entries[] | "\(.key) \(.value)"' "$record" | while read -r file hash; do
    [ "$(sha "$release/$file")" = "$hash" ] || echo "$file"; done)"
  [ -z "$bad" ] && [ "$(r '.outputs | length')" -eq "$(cd "$release" && find . -type f ! -name SHA256SUMS ! -name '*.build.json' | wc -l)" ] ||
    fail "$name: the record's outputs are not the release's files: $bad"
done <<<"$cases"

# One key per distinct binary.
keys="$(for release in "$first" "$versioned" "$modified"; do
  (cd "$release/symbols" && find . -type f | sed 's|^\./||' | while read -r f; do echo "$(dirname "$f") $(sha "$f")"; done)
done | LC_ALL=C sort -u)"
shared="$(cut -d' ' -f1 <<<"$keys" | uniq -d)"
[ -z "$shared" ] || fail "one symbol-store key for different files: $shared"
hosts="$(for release in "$first" "$versioned" "$modified"; do ls "$release/symbols/qvl-gatewayd-service.exe"; done | LC_ALL=C sort -u)"
[ "$(wc -l <<<"$hosts")" -eq 3 ] || fail "three different hosts under the keys: $(echo $hosts)"
# The key is the timestamp (a hash, not the commit's time) and the image size.
[ "$(cut -c1-8 <<<"$hosts" | grep -c -x "$(printf '%08X' "$epoch")")" -eq 0 ] ||
  fail "a host's timestamp is the commit's time: $(echo $hosts)"

# A rebuild from the re-versioned record, by a clone's rebuild-check.sh.
rebuild_check() { bash "$work/versioned/scripts/rebuild-check.sh" "$@" 2>&1; }
record="$(record_of "$versioned")"
output="$(rebuild_check --out "$work/rebuilt" "$record" "$daemon")"
code=$?
grep -q -F "same bytes: the $(jq '.outputs | length' "$record") files of the record" <<<"$output" && [ "$code" -eq 0 ] ||
  fail "rebuild-check.sh from the record (exit status $code): $output"
[ "$(cd "$work/rebuilt" && find . -type f | LC_ALL=C sort | xargs sha256sum)" = \
  "$(cd "$versioned" && find . -type f | LC_ALL=C sort | xargs sha256sum)" ] || fail "the rebuilt release is not the recorded one"
# refused|what it must say|arguments
cases="2|is not the recorded daemon|$record $work/versioned/build/release/symbols/qvl-gatewayd-service.exe/*/qvl-gatewayd-service.exe
2|the record is of a modified tree|$(record_of "$modified")
1|package libmsi0: 0.0-altered in the record, $(dpkg-query -W -f='${Version}' libmsi0) here|--machine-only $work/altered.json
1|Debian 12.0 in the record, $(cat /etc/debian_version) here|--machine-only $work/altered.json"
jq '.packages.libmsi0 = "0.0-altered" | .machine.debian_version = "12.0"' "$record" >"$work/altered.json"
while IFS='|' read -r expected_code expected arguments; do
  # shellcheck disable=SC2086
  output="$(rebuild_check $arguments)"
  code=$?
  [ "$code" -eq "$expected_code" ] && grep -q -F -- "$expected" <<<"$output" ||
    fail "rebuild-check.sh $arguments: exit status $code, not $expected_code with \"$expected\": $output"
done <<<"$cases"

[ "$status" -eq 0 ] && echo "PASS: three records; $(wc -l <<<"$keys") store entries, one key each; rebuilt from a record"
exit "$status"
