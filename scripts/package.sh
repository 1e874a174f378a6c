#!/usr/bin/env bash
# Builds the Windows installer package: the MSI and a zip of the two
# executables with a short readme, into build/windows/dist/.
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

joined="$(IFS=';'; echo "${options[*]}")"
cmake --preset windows -DQVL_PACKAGE_DAEMON="$daemon" -DQVL_PACKAGE_VERSION="$version" \
  -DQVL_PACKAGE_OPTIONS="$joined" >/dev/null
cmake --build --preset windows -j "$(nproc)" --target msi-package
