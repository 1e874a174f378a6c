#!/usr/bin/env bash
# Checks this machine against a release's build record (its
# <package>.build.json) and builds the release again from it: the commit
# cloned afresh from this repository, scripts/package.sh run with the
# recorded options (and the bundled daemon, whose hash must be the
# recorded one), every output compared with the recorded hash.
#
#   bash scripts/rebuild-check.sh [--machine-only] [--out DIR] RECORD [DAEMON_EXE]
#
# First it lists each package of the record installed here at another
# version (or not at all) and another Debian release: the bytes may then
# differ. --machine-only stops there (exit status 1 if anything differs).
# Then it rebuilds into DIR (default build/rebuild/) and says "same bytes"
# (exit status 0), or which files differ and which packages differ here,
# the likely cause (exit status 1). A release of a modified tree, or a
# signed one, cannot be rebuilt from its record: the README's "Signed is
# unsigned plus signatures" checks a signed release.
set -euo pipefail

fail() { echo "rebuild-check: $*" >&2; exit 2; }

machine_only=0 out="" record="" daemon=""
while [ $# -gt 0 ]; do
  case "$1" in
    --machine-only) machine_only=1; shift ;;
    --out) [ $# -ge 2 ] || fail "--out needs a folder"; out="$2"; shift 2 ;;
    -*) fail "unknown option $1" ;;
    *)
      if [ -z "$record" ]; then record="$1"
      elif [ -z "$daemon" ]; then daemon="$1"
      else fail "one record and one daemon only"; fi
      shift ;;
  esac
done
[ -n "$record" ] && [ -f "$record" ] || fail "no build record given (RECORD is the release's <package>.build.json)"
record="$(cd "$(dirname "$record")" && pwd)/$(basename "$record")"
jq -e '.commit and .tree and .command and .packages and .outputs and .machine' "$record" >/dev/null ||
  fail "$record is not a build record"
r() { jq -r "$1" "$record"; }

# The machine.
differences=()
here_debian="$(cat /etc/debian_version)"
[ "$here_debian" = "$(r .machine.debian_version)" ] ||
  differences+=("Debian $(r .machine.debian_version) in the record, $here_debian here")
while IFS=$'\t' read -r package recorded; do
  installed="$(dpkg-query -W -f='${Status}\t${Version}' "$package" 2>/dev/null || true)"
  if [[ "$installed" != "install ok installed"$'\t'* ]]; then
    differences+=("package $package: $recorded in the record, not installed here")
  elif [ "${installed#*$'\t'}" != "$recorded" ]; then
    differences+=("package $package: $recorded in the record, ${installed#*$'\t'} here")
  fi
done < <(jq -r '.packages | to_entries[] | "\(.key)\t\(.value)"' "$record")
if [ ${#differences[@]} -eq 0 ]; then
  echo "this machine has every package of the record at its version ($(r '.packages | length') packages, Debian $here_debian)"
else
  printf 'differs from the record: %s\n' "${differences[@]}"
fi
if [ "$machine_only" -eq 1 ]; then
  [ ${#differences[@]} -eq 0 ] && exit 0
  exit 1
fi

# The build, as the record says it was made.
[ "$(r .tree)" = clean ] || fail "the record is of a modified tree: its sources are not a commit"
[ "$(r .signed)" != true ] || fail "the record is of a signed release: rebuild it unsigned and compare as the README's \"Signed is unsigned plus signatures\" says"
commit="$(r .commit)"
mapfile -t options < <(jq -r '.command[2:][]' "$record")
if [ "$(r '.inputs.daemon')" != null ]; then
  unset 'options[-1]'
  [ -n "$daemon" ] && [ -f "$daemon" ] || fail "the release bundles $(r .inputs.daemon.file): give it as DAEMON_EXE"
  [ "$(sha256sum "$daemon" | cut -d' ' -f1)" = "$(r .inputs.daemon.sha256)" ] ||
    fail "$daemon is not the recorded daemon (SHA-256 $(r .inputs.daemon.sha256))"
  options+=("$(cd "$(dirname "$daemon")" && pwd)/$(basename "$daemon")")
fi

repository="$(cd "$(dirname "$0")/.." && pwd)"
out="${out:-$repository/build/rebuild}"
work="$(mktemp -d "${TMPDIR:-/tmp}/qvl-rebuild.XXXXXX")"
trap 'rm -rf "$work"' EXIT
git -C "$repository" cat-file -e "$commit^{commit}" 2>/dev/null || fail "commit $commit is not in $repository: fetch it first"
git clone -q --no-local "$repository" "$work/sources"
git -C "$work/sources" checkout -q --detach "$commit"
echo "rebuilding $commit: bash scripts/package.sh ${options[*]}"
(cd "$work/sources" && bash scripts/package.sh "${options[@]}") >"$work/build.log" 2>&1 ||
  { tail -n 20 "$work/build.log" >&2; fail "the build failed"; }
mkdir -p "$(dirname "$out")"
rm -rf "$out"
mv "$work/sources/build/release" "$out"

mismatches=()
while IFS=$'\t' read -r file hash; do
  if [ ! -f "$out/$file" ]; then mismatches+=("$file: not built")
  elif [ "$(sha256sum "$out/$file" | cut -d' ' -f1)" != "$hash" ]; then mismatches+=("$file: other bytes"); fi
done < <(jq -r '.outputs | to_entries[] | "\(.key)\t\(.value)"' "$record")
extra="$(cd "$out" && find . -type f ! -name SHA256SUMS ! -name '*.build.json' | sed 's|^\./||' | LC_ALL=C sort |
  comm -23 - <(jq -r '.outputs | keys[]' "$record" | LC_ALL=C sort))"
[ -z "$extra" ] || while read -r f; do mismatches+=("$f: not in the record"); done <<<"$extra"
if [ ${#mismatches[@]} -eq 0 ]; then
  echo "same bytes: the $(r '.outputs | length') files of the record, rebuilt in $out"
  exit 0
fi
printf 'differs: %s\n' "${mismatches[@]}"
if [ ${#differences[@]} -eq 0 ]; then
  echo "no package differs from the record here: see $out/*.build.json for what else does"
else
  echo "the likely cause, this machine's differences from the record (above)"
fi
exit 1
