#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent and quiet: when everything is present it prints nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev
  libcairo2-dev libfreetype-dev libharfbuzz-dev libpng-dev
  libxcb1-dev libxcb-shm0-dev libxcb-image0-dev libxcb-keysyms1-dev libxcb-cursor-dev libxcb-xfixes0-dev libxcb-util-dev
  libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev libxcb-xtest0-dev xvfb xauth
  libsystemd-dev dbus-daemon
  libsndfile1-dev
  python3-numpy python3-scipy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
