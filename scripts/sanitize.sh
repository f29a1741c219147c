#!/usr/bin/env bash
# A short sanitizer pass: AddressSanitizer + UndefinedBehaviorSanitizer (float-to-int overflow
# included, every report fatal) over the unit tests and the console scenarios, in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$BUILD_DIR CMAKE_ARGS="-DRB_SANITIZE=ON -DRB_BUILD_BENCH=OFF ${CMAKE_ARGS:-}" bash scripts/build.sh
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Leaks reported inside the system's GL driver and D-Bus library are theirs, not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-system.supp:print_suppressions=0}
# The tests that draw on a GL device (and the windowed rounds) are left out: Mesa unloads its driver before the leak check
# runs, so what it keeps can no longer be told apart from our own memory.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 \
  -E '^(Render|ParticleWindow|windowed)\.|^RenderDemoScreenshot$'

