#!/usr/bin/env bash
# The main job: set up, build (Release), install PolyBramlet.clap into ~/.clap, then load the
# installed module the way a host does and show what it offers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

mkdir -p "$HOME/.clap"
install -m 0755 build/plugin/PolyBramlet.clap "$HOME/.clap/PolyBramlet.clap"
echo "installed $HOME/.clap/PolyBramlet.clap"
echo

build/tools/inspect/bramlet-inspect "$HOME/.clap/PolyBramlet.clap"
