#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly (FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRB_FUZZ=ON -DRB_BUILD_TESTS=OFF -DRB_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target scene_fuzz console_fuzz
for f in scene console; do
  mkdir -p "$BUILD_DIR/corpus/$f"
  "$BUILD_DIR/fuzz/${f}_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=0 \
    "$BUILD_DIR/corpus/$f" fuzz/corpus/$f 2>&1 | tail -n 2
done
