#!/usr/bin/env bash
# The main job: set up, build (Release), install PolyBramlet.clap into ~/.clap, load the installed
# module the way a host does and show what it offers, render a demo through it into a WAV file,
# draw the faceplate to a PNG, and open the editor in a private X server as a DAW does and
# photograph it with a chord playing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target PolyBramlet bramlet-inspect bramlet-render bramlet-snapshot bramlet-window

mkdir -p "$HOME/.clap"
install -m 0755 build/plugin/PolyBramlet.clap "$HOME/.clap/PolyBramlet.clap"
echo "installed $HOME/.clap/PolyBramlet.clap"
echo

build/tools/inspect/bramlet-inspect "$HOME/.clap/PolyBramlet.clap"

echo
echo "== demo: a phrase through four factory sounds"
build/tools/render/bramlet-render --plugin "$HOME/.clap/PolyBramlet.clap" \
  --preset "Bass/Feral Griddle" --preset "Keys/Mellow Porridge" \
  --preset "Pluck/Brittle Spatula" --preset "Poly/Lush Handbag" \
  --tail 0.5 --out build/demo.wav

echo
build/tools/snapshot/bramlet-snapshot --zoom 1 --page 0 --out build/faceplate.png
echo "faceplate at zoom 1: $(pwd)/build/faceplate.png"

echo
build/tools/window/bramlet-window --plugin "$HOME/.clap/PolyBramlet.clap" --zoom 1 --chord --seconds 1.5 \
  --out build/editor.png
