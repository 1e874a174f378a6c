#!/usr/bin/env bash
# clang-tidy over the product code (platform/, winservice/, cmd/, and the
# package's custom actions and decisions in installer/, which run as
# SYSTEM) with the checks of .clang-tidy, as the clang build of the Windows
# tree compiles it.
# Fails on any finding. Usage: scripts/tidy.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-4}"
cmake --preset windows-clang >/dev/null
# The version resource is generated; the sources need nothing else built.
run-clang-tidy-16 -quiet -j "$jobs" -p build/windows-clang \
  "^$(pwd)/(platform|winservice|cmd|installer)/.*\.cpp$"
