#!/usr/bin/env bash
# Builds a release of the Windows installer package into build/release/:
# the MSI and a zip of the two executables with a short readme and the
# third-party notices, the binaries' PDBs in symbol-store layout, an SBOM,
# a build record and SHA256SUMS. The same commit gives the same bytes in
# any clone, at any time, under any umask (see release_build below).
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
set -euo pipefail

fail() { echo "error: $*" >&2; exit 2; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# The signing password leaves the environment at once, before anything
# starts (cmake, make, the compilers, wixl... would all inherit it): the
# shell writes it (printf is a builtin) to a file in a directory only this
# user may enter, which goes to the package build as --sign-password-file
# and so to osslsigncode alone, and which is removed on every way out.
password_dir=""
if [ -n "${QVL_SIGN_PASSWORD+set}" ]; then
  password="$QVL_SIGN_PASSWORD"
  unset QVL_SIGN_PASSWORD
  password_dir="$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/qvl-sign.XXXXXX")"
  trap 'rm -rf "$password_dir"' EXIT
  trap 'exit 1' INT TERM HUP
  (umask 077 && printf '%s' "$password" >"$password_dir/password")
  password=""
fi

daemon="" version="" options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --version) [ $# -ge 2 ] || fail "--version needs X.Y.Z"; version="$2"; shift 2 ;;
    --help-url | --about-url | --contact | --timestamp)
      [ $# -ge 2 ] || fail "$1 needs a value"; options+=("$1" "$2"); shift 2 ;;
    --sign | --sign-password-file)
      [ $# -ge 2 ] && [ -f "$2" ] || fail "$1 needs an existing file"
      options+=("$1" "$(absolute "$2")"); shift 2 ;;
    -*) fail "unknown option $1" ;;
    *)
      [ -z "$daemon" ] || fail "one daemon executable only"
      [ -f "$1" ] || fail "no daemon executable $1"
      daemon="$(absolute "$1")"; shift ;;
  esac
done
[ -z "$version" ] || [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version $version is not X.Y.Z"
# A password file given wins; else the one from the environment.
if [ -n "$password_dir" ] && [[ " ${options[*]:-} " != *" --sign-password-file "* ]]; then
  options+=(--sign-password-file "$password_dir/password")
fi
for o in "${options[@]}"; do
  [[ "$o" != *";"* ]] || fail "an option may not hold ';': $o"
done
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The release is built by clang with lld, the one toolchain here that
# writes PDBs, and the time in every output is the commit's. A PDB names
# the objects it came from by their full paths (and clang's lambda names
# keep them even under -ffile-prefix-map), and the executables' CodeView
# records carry the PDB's hash: so the release is built from a copy of the
# sources at one fixed path, the same on every machine, one build at a time.
release_root=/tmp/quarvel-gateway-release
release_build() {
  local checkout="$PWD" commit="unknown" tree="modified" f
  if git rev-parse --git-dir >/dev/null 2>&1; then
    commit="$(git rev-parse HEAD)"
    [ -n "$(git status --porcelain)" ] || tree="clean"
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
  fi
  [ -n "${SOURCE_DATE_EPOCH:-}" ] || fail "not a git checkout: set SOURCE_DATE_EPOCH to the sources' time"
  export SOURCE_DATE_EPOCH

  exec 9>"$release_root.lock"
  flock 9
  # Left by a build that failed, if any; removed again after this one.
  rm -rf "$release_root"
  mkdir -p "$release_root"
  # The files git knows, as they are in the work tree (a change not yet
  # committed is built, and the record says the tree was modified); out of
  # git, every file but the builds.
  if [ "$commit" != unknown ]; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf - | tar -C "$release_root" -xf -
  else
    tar --exclude=./build -cf - . | tar -C "$release_root" -xf -
  fi

  local joined
  joined="$(IFS=';'; echo "${options[*]}")"
  (
    cd "$release_root"
    cmake --preset windows-clang -DQVL_BUILD_TESTS=OFF -DQVL_PACKAGE_DAEMON="$daemon" \
      -DQVL_PACKAGE_VERSION="$version" -DQVL_PACKAGE_OPTIONS="$joined" >/dev/null
    cmake --build --preset windows-clang -j "$(nproc)" --target msi-package
  )
  local build="$release_root/build/windows-clang" msi
  msi="$(find "$build/dist" -name '*.msi')"
  rm -rf "$checkout/build/release"
  bash installer/release-files.sh --package "${msi%.msi}" --pdbs "$build/bin:$build/installer" \
    --out "$checkout/build/release" --commit "$commit" --tree "$tree" --epoch "$SOURCE_DATE_EPOCH" \
    --built-at "$release_root"
  rm -rf "$release_root"
}
release_build
