#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt: the notices and licence texts of what the
# static runtime links into every shipped binary, copied from the
# toolchain's own Debian copyright files, with the versions of the packages
# that hold those libraries on this machine.
#
#   third-party-notices.sh OUT
#
# Linked in: the MinGW-w64 CRT (ZPL 2.1, with gdtoa and its printf under
# the Lucent and David M. Gay notices), winpthreads (MIT, its pthread.h
# BSD-3), and from GCC libstdc++, libgcc and libssp (the GCC Runtime
# Library Exception, which asks for nothing but is named here so that
# nobody wonders).
set -euo pipefail
out="$1"

mingw_package=mingw-w64-x86-64-dev
gcc_package=gcc-mingw-w64-x86-64-posix
gxx_package=g++-mingw-w64-x86-64-posix
mingw_copyright=/usr/share/doc/$mingw_package/copyright
gcc_copyright=/usr/share/doc/$gcc_package/copyright

version_of() { dpkg-query -W -f='${Version}' "$1"; }
for f in "$mingw_copyright" "$gcc_copyright"; do
  [ -s "$f" ] || { echo "third-party-notices.sh: no $f" >&2; exit 1; }
done

# The paragraph of a machine-readable copyright file whose first line is $2
# (a "Files:" or a stand-alone "License:" paragraph), to its blank line.
paragraph() {
  awk -v first="$2" '
    start == 0 && $0 == first && (NR == 1 || previous == "") { start = 1 }
    start == 1 && $0 == "" { exit }
    start == 1 { print }
    { previous = $0 }' "$1"
}
# The lines of $1 from the one that is $2 to the one that is $3.
lines_between() {
  awk -v first="$2" -v last="$3" '$0 == first { on = 1 } on { print } on && $0 == last { exit }' "$1"
}
expect() {  # TEXT WHAT: the copyright file held what is copied
  [ -n "$1" ] || { echo "third-party-notices.sh: $2 not found in the copyright files" >&2; exit 1; }
  printf '%s\n' "$1"
}

{
  cat <<HEADER
Third-party notices

The Quarvel gateway service host (qvl-gatewayd-service.exe), the custom
action library of its package and the example daemon are statically linked
with the following parts of the MinGW-w64 and GCC runtimes. Their notices
and licence texts follow, as the Debian packages that built this release
state them (/usr/share/doc/<package>/copyright).

HEADER
  echo "======================================================================"
  echo "MinGW-w64 C runtime, gdtoa and its printf, and winpthreads"
  echo "Debian package $mingw_package $(version_of $mingw_package)"
  echo "======================================================================"
  echo
  expect "$(paragraph "$mingw_copyright" 'Files: *')" "the MinGW-w64 licence (ZPL 2.1)"
  echo
  expect "$(paragraph "$mingw_copyright" 'Files: mingw-w64-crt/gdtoa/*')" "the gdtoa notice"
  echo
  expect "$(paragraph "$mingw_copyright" 'Files: mingw-w64-crt/gdtoa/qnan.c')" "the David M. Gay notice"
  echo
  expect "$(paragraph "$mingw_copyright" 'Files: mingw-w64-libraries/winpthreads/*')" "the winpthreads notice"
  expect "$(paragraph "$mingw_copyright" 'License: expat')" "the MIT licence"
  echo
  expect "$(paragraph "$mingw_copyright" 'Files: mingw-w64-libraries/winpthreads/include/pthread.h')" "the pthread.h notice"
  echo
  echo "======================================================================"
  echo "libstdc++, libgcc and libssp (GCC)"
  echo "Debian packages $gxx_package $(version_of $gxx_package),"
  echo "$gcc_package $(version_of $gcc_package)"
  echo "======================================================================"
  echo
  expect "$(lines_between "$gcc_copyright" 'The following runtime libraries are licensed under the terms of the' ' - libvtv')" \
    "the list of GCC's runtime libraries"
  echo
  expect "$(lines_between "$gcc_copyright" 'GCC RUNTIME LIBRARY EXCEPTION' 'requirements of the license of GCC.')" \
    "the GCC Runtime Library Exception"
} | sed 's/$/\r/' >"$out"
