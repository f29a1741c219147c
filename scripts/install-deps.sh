#!/usr/bin/env bash
# Installs every Debian package Ridgeback needs to build, test and run.
# Idempotent: packages already present are skipped. Run as root or with sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libsdl2-dev libepoxy-dev libbullet-dev libsqlite3-dev nlohmann-json3-dev libspdlog-dev
  libstb-dev fonts-dejavu-core libglm-dev libgtest-dev libgmock-dev libbenchmark-dev googletest
  xvfb xauth libgl1-mesa-dri libegl-mesa0 libegl-dev mesa-utils
  clang libclang-rt-14-dev sqlite3 libvorbis-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
