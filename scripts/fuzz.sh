#!/usr/bin/env bash
# Fuzzes the line scanner and the UTF-8 conversion with libFuzzer (clang,
# native, under AddressSanitizer+UBSan).
#
#   scripts/fuzz.sh [SECONDS]   fuzz each target for SECONDS (default 30)
#   scripts/fuzz.sh replay      only run the saved inputs once
#
# Each target starts from tests/fuzz/seeds/<target> and the saved inputs in
# tests/fuzz/regressions/<target>; an input that crashes or hangs is saved
# there, to be committed as a regression case. Fails when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-30}"
targets=(line_scanner utf)
declare -A sources=(
  [line_scanner]="platform/core/line_scanner.cpp platform/core/utf.cpp"
  [utf]=platform/core/utf.cpp
)
build=build/fuzz
mkdir -p "$build"

flags=(-std=c++20 -g -O1 -I. -Wall -Wextra -Werror -pedantic
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

status=0
for t in "${targets[@]}"; do
  bin="$build/${t}_fuzz"
  clang++ "${flags[@]}" "tests/fuzz/${t}_fuzz.cpp" ${sources[$t]} -o "$bin"
  seeds="tests/fuzz/seeds/$t"
  saved="tests/fuzz/regressions/$t"
  mkdir -p "$saved"
  if [ "$mode" = replay ]; then
    echo "== $t: replaying saved inputs"
    "$bin" -runs=0 "$seeds" "$saved" || status=1
    continue
  fi
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t: fuzzing for ${mode}s"
  # New corpus entries go to the first directory (the build's); the seeds
  # and saved inputs are read, and run first.
  "$bin" -max_total_time="$mode" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$saved/" "$corpus" "$seeds" "$saved" || {
    echo "== $t: FAILED; the input is saved in $saved/" >&2
    status=1
  }
done
exit $status
