#!/usr/bin/env bash
# Builds a release of the Windows installer package into build/release/:
# the MSI and a zip of the two executables with a short readme and the
# third-party notices, the binaries' PDBs in symbol-store layout, an SBOM,
# a build record and SHA256SUMS. The same commit gives the same bytes in
# any clone, by any user, at any time, under any umask and environment
# (see release_build below).
#
#   bash scripts/package.sh [--version X.Y.Z] [--help-url URL] [--about-url URL]
#                           [--contact TEXT] [--sign PFX [--sign-password-file FILE]
#                           [--timestamp URL]] [DAEMON_EXE]
#
# DAEMON_EXE is the gateway daemon to bundle (installed as qvl-gatewayd.exe);
# it gives quarvel-gateway-<version>-x64.msi and .zip. Without it the
# example daemon is bundled, and the files are named
# quarvel-gateway-<version>-x64-example-daemon.* so nobody takes them for
# the real gateway. The version is the package's (by default the CMake
# project version), and the host is built with it in its version resource
# as its file and product version. --sign
# signs the executables, the action library and the MSI with the PFX,
# whose password is read from the environment variable QVL_SIGN_PASSWORD
# or from --sign-password-file; unsigned is the default.
#
# The build runs at one fixed path, /tmp/quarvel-gateway-release, in a
# mount namespace of its own whose /tmp is a folder only this user may
# enter (see release_build below): no other user can see, create, replace
# or race it, and nothing is written outside it and build/release/.
set -euo pipefail

fail() { echo "error: $*" >&2; exit 2; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# The signing password leaves the environment at once, before anything
# starts (cmake, make, the compilers, wixl... would all inherit it): it is
# kept in a shell variable, which nothing inherits, until the shell writes
# it (printf is a builtin) into the private folder below, from where it
# goes to the package build as --sign-password-file and so to osslsigncode
# alone.
password="" password_given=0
if [ -n "${QVL_SIGN_PASSWORD+set}" ]; then
  password="$QVL_SIGN_PASSWORD" password_given=1
  unset QVL_SIGN_PASSWORD
fi

# A folder that is this user's alone: made by mktemp (mode 0700, a new
# name) in a folder no other user can rename it out of, checked, and
# removed on every way out. Each folder above it must belong to this user
# or root and be writable by no one else, unless sticky (as /tmp is).
me="$(id -u)"
unsafe_folder() {  # FOLDER: why another user could replace what is in it, or nothing
  local folder="$1" owner mode
  while :; do
    owner="$(stat -c %u "$folder")" mode="$(stat -c %a "$folder")"
    if [ "$owner" != "$me" ] && [ "$owner" != 0 ]; then
      echo "$folder belongs to user $(stat -c %U "$folder") ($owner)"; return
    fi
    if (( (8#$mode & 8#022) != 0 && (8#$mode & 8#1000) == 0 )); then
      echo "$folder may be written by other users (mode $mode) and is not sticky"; return
    fi
    [ "$folder" != / ] || return 0
    folder="$(dirname "$folder")"
  done
}
parent="$(realpath -e "${TMPDIR:-/tmp}" 2>/dev/null)" && [ -d "$parent" ] ||
  fail "TMPDIR ${TMPDIR:-/tmp} is not a folder"
reason="$(unsafe_folder "$parent")"
[ -z "$reason" ] || fail "refusing to build in TMPDIR ${TMPDIR:-/tmp}: $reason; set TMPDIR to a folder of your own"
private="$(umask 077 && mktemp -d "$parent/qvl-release.XXXXXX")" || fail "cannot make a folder in $parent"
# The build runs in a process group of its own (setsid), so that on every
# way out all of it is ended, and waited for, before its folder goes; a
# Ctrl+C reaches this shell alone, which ends the build.
build_group=""
stop_build() {
  local tries=0
  [ -n "$build_group" ] || return 0
  kill -KILL -- "-$build_group" 2>/dev/null || true
  while kill -0 -- "-$build_group" 2>/dev/null && [ $((tries += 1)) -le 100 ]; do sleep 0.1; done
  build_group=""
}
trap 'stop_build; rm -rf "$private"' EXIT
trap 'exit 1' INT TERM HUP
[ ! -L "$private" ] && [ "$(stat -c '%u %a' "$private")" = "$me 700" ] ||
  fail "$private is not a folder of user $me with mode 0700"
# In the build's namespace this is /tmp: the sources, the inputs (the
# daemon, the signing files) and every temporary file of the build.
mkdir -m 0700 "$private/tmp" "$private/tmp/inputs"
if [ "$password_given" -eq 1 ]; then
  (umask 077 && printf '%s' "$password" >"$private/tmp/inputs/password")
  password=""
fi

daemon="" version="" options=() recorded_options=() signed=0 password_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) [ $# -ge 2 ] || fail "--version needs X.Y.Z"; version="$2"; shift 2 ;;
    --help-url | --about-url | --contact)
      [ $# -ge 2 ] || fail "$1 needs a value"; options+=("$1" "$2"); recorded_options+=("$1" "$2"); shift 2 ;;
    --timestamp) [ $# -ge 2 ] || fail "$1 needs a value"; options+=("$1" "$2"); shift 2 ;;
    --sign)
      [ $# -ge 2 ] && [ -f "$2" ] || fail "$1 needs an existing file"
      cp "$2" "$private/tmp/inputs/sign.pfx"; options+=(--sign /tmp/inputs/sign.pfx); signed=1; shift 2 ;;
    --sign-password-file)
      [ $# -ge 2 ] && [ -f "$2" ] || fail "$1 needs an existing file"
      password_file="$2"; shift 2 ;;
    -*) fail "unknown option $1" ;;
    *)
      [ -z "$daemon" ] || fail "one daemon executable only"
      [ -f "$1" ] || fail "no daemon executable $1"
      daemon="$(absolute "$1")"; shift ;;
  esac
done
[ -z "$version" ] || [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version $version is not X.Y.Z"
# A password file given wins; else the one from the environment.
if [ -n "$password_file" ]; then
  (umask 077 && cp "$password_file" "$private/tmp/inputs/password")
fi
[ ! -f "$private/tmp/inputs/password" ] || options+=(--sign-password-file /tmp/inputs/password)
for o in "${options[@]}"; do
  [[ "$o" != *";"* ]] || fail "an option may not hold ';': $o"
done
daemon_inside=""
if [ -n "$daemon" ]; then
  mkdir "$private/tmp/inputs/daemon"
  cp "$daemon" "$private/tmp/inputs/daemon/"
  daemon_inside="/tmp/inputs/daemon/$(basename "$daemon")"
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The time every output carries is the commit's. Another SOURCE_DATE_EPOCH
# from the environment gives other bytes, so it is refused for a clean
# tree (whose release anyone can rebuild from the commit alone) and, for a
# modified tree, used and recorded as the environment's.
source_info() {
  local commit_time
  commit="unknown" tree="modified" epoch="${SOURCE_DATE_EPOCH:-}" epoch_from="environment"
  if git rev-parse --git-dir >/dev/null 2>&1; then
    commit="$(git rev-parse HEAD)"
    [ -n "$(git status --porcelain)" ] || tree="clean"
    commit_time="$(git log -1 --format=%ct)"
    if [ -z "$epoch" ] || [ "$epoch" = "$commit_time" ]; then
      epoch="$commit_time" epoch_from="commit"
    elif [ "$tree" = clean ]; then
      fail "SOURCE_DATE_EPOCH=$epoch is not the commit's time ($commit_time): a release of a clean tree carries its commit's time; unset SOURCE_DATE_EPOCH"
    fi
  fi
  [ -n "$epoch" ] || fail "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time"
  [[ "$epoch" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH=$epoch is not a number of seconds"
  unset SOURCE_DATE_EPOCH
}

# The sources git knows, as they are in the work tree (a change not yet
# committed is built, and the record says the tree was modified); out of
# git, every file but the builds. Copied into the private folder.
copy_sources() {  # TO
  local f
  mkdir "$1"
  if [ "$commit" != unknown ]; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf - | tar -C "$1" -xf -
  else
    tar --exclude=./build -cf - . | tar -C "$1" -xf -
  fi
}

# What the build was made from and how, for the build record: the command
# (without the signing files and password, which stay private), the
# sources' digest (over "SHA-256  path" of every file built, sorted), the
# files that differ from the commit, the daemon, the time and its source.
build_info() {  # SOURCES
  local manifest changed="[]" daemon_json="null"
  manifest="$(cd "$1" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | tr '\n' '\0' | xargs -0 sha256sum)"
  if [ "$tree" = modified ] && [ "$commit" != unknown ]; then
    changed="$(git status --porcelain=v1 -z --untracked-files=all --no-renames | tr '\0' '\n' | cut -c4- | LC_ALL=C sort -u |
      while IFS= read -r f; do
        if [ -f "$1/$f" ]; then jq -n --arg f "$f" --arg h "$(sha256sum "$1/$f" | cut -d' ' -f1)" '{path: $f, sha256: $h}'
        else jq -n --arg f "$f" '{path: $f, deleted: true}'; fi
      done | jq -s .)"
  fi
  if [ -n "$daemon" ]; then
    daemon_json="$(jq -n --arg n "$(basename "$daemon")" --arg h "$(sha256sum "$daemon" | cut -d' ' -f1)" \
      '{file: $n, sha256: $h}')"
  fi
  local command=(bash scripts/package.sh) command_json
  [ -z "$version" ] || command+=(--version "$version")
  command+=("${recorded_options[@]}")
  [ -z "$daemon" ] || command+=("$(basename "$daemon")")
  # (jq 1.6 would take an argument such as --version for its own option.)
  command_json="$(for a in "${command[@]}"; do jq -n --arg a "$a" '$a'; done | jq -s -c .)"
  jq -n --arg epoch "$epoch" --arg from "$epoch_from" --argjson daemon "$daemon_json" --argjson changed "$changed" \
    --arg digest "$(sha256sum <<<"$manifest" | cut -d' ' -f1)" --argjson count "$(wc -l <<<"$manifest")" \
    --argjson signed "$signed" --argjson command "$command_json" '
    {command: $command, signed: ($signed == 1),
     source_date_epoch: {value: ($epoch | tonumber), from: $from},
     inputs: {sources: {files: $count, sha256: $digest}, changed_from_commit: $changed, daemon: $daemon}}'
}

# The release is built by clang with lld, the one toolchain here that
# writes PDBs. A PDB names the objects it came from by their full paths
# (and clang's lambda names keep them even under -ffile-prefix-map), and
# the executables' CodeView records carry the PDB's hash: so the sources
# are built at one fixed path, the same on every machine. That path is in
# a mount namespace of the build's own, whose /tmp is the private folder
# (as a service's PrivateTmp): another user's /tmp/quarvel-gateway-release,
# a folder or a link, is never seen, and two builds, of one user or two,
# run side by side. Root gets the namespace directly, another user within
# a user namespace of its own (mapped to root there, so it may mount; its
# files stay its own). The build gets a fixed environment: nothing from
# the caller's (CXXFLAGS, PATH...) shapes the bytes.
release_root=/tmp/quarvel-gateway-release
release_build() {
  local checkout="$PWD" joined build msi namespace=(unshare --mount --propagation private)
  [ "$me" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
  "${namespace[@]}" true 2>/dev/null ||
    fail "this system gives no private mount namespace (${namespace[*]} failed): build as root, or allow user namespaces (sysctl kernel.unprivileged_userns_clone=1)"
  source_info
  copy_sources "$private/tmp/${release_root#/tmp/}"
  build_info "$private/tmp/${release_root#/tmp/}" >"$private/build-info.json"
  joined="$(IFS=';'; echo "${options[*]}")"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp TMPDIR=/tmp LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH="$epoch" \
    setsid "${namespace[@]}" bash -euo pipefail -c '
      mount --bind "$1" /tmp
      cd "$2"
      cmake --preset windows-clang -DQVL_BUILD_TESTS=OFF -DQVL_PACKAGE_DAEMON="$3" \
        -DQVL_PACKAGE_VERSION="$4" -DQVL_PACKAGE_OPTIONS="$5" >/dev/null
      cmake --build --preset windows-clang -j "$(nproc)" --target msi-package' \
    _ "$private/tmp" "$release_root" "$daemon_inside" "$version" "$joined" </dev/null &
  build_group=$!
  wait "$build_group"
  build_group=""
  build="$private/tmp/${release_root#/tmp/}/build/windows-clang"
  msi="$(find "$build/dist" -name '*.msi')"
  env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME="$private" TMPDIR="$private" LC_ALL=C.UTF-8 TZ=UTC \
    bash installer/release-files.sh --package "${msi%.msi}" --pdbs "$build/bin:$build/installer" \
    --out "$private/release" --commit "$commit" --tree "$tree" --epoch "$epoch" \
    --built-at "$release_root" --build-info "$private/build-info.json" >/dev/null
  mkdir -p "$checkout/build"
  rm -rf "$checkout/build/release"
  mv "$private/release" "$checkout/build/release"
  echo "$checkout/build/release"
}
release_build
