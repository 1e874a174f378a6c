#!/usr/bin/env bash
# Installs what building and testing the host needs on Debian: the MinGW-w64
# cross compiler (POSIX threads), Wine, CMake, GoogleTest's sources, clang
# with its runtime libraries (libFuzzer) for the fuzz targets, clang 16 with
# lld and clang-tidy for the second Windows build and the static checks,
# wixl, msitools, zip, unzip and faketime (the package's fixed times) for
# the MSI package and its tests, llvm-16 (llvm-objcopy, llvm-readobj,
# llvm-pdbutil, llvm-symbolizer) for the release's symbols, jq for its SBOM,
# python3-jsonschema to validate the SBOM against the CycloneDX schema
# (committed in tests/release/cyclonedx/), and osslsigncode and openssl to
# sign it and to test the signing (strace to see that no program but
# osslsigncode gets the password).
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake make g++ googletest clang libclang-rt-dev
          clang-16 lld-16 llvm-16 clang-tidy-16 wixl msitools zip unzip faketime jq python3-jsonschema
          osslsigncode openssl strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
