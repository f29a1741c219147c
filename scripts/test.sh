#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
# Memory and undefined-behaviour errors: the same tests again, built with the sanitizers.
bash scripts/sanitize.sh
# The parsers face outside input: a short fuzz run of each on every test run.
FUZZ_SECONDS=${FUZZ_SECONDS:-10} bash scripts/fuzz.sh
