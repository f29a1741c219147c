#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game (under xvfb-run when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" ./build/app/ridgeback "$@"
fi
exec ./build/app/ridgeback "$@"
