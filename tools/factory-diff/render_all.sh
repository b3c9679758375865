#!/usr/bin/env bash
# Renders every factory preset through bramlet-render (its built-in phrase, 48 kHz, 32-bit float,
# half a second of tail) into OUT-DIR/<Folder>__<Name>.wav, so that two builds' renders can be
# compared with compare.py.
#
#   bash tools/factory-diff/render_all.sh PATH/TO/bramlet-render OUT-DIR [extra bramlet-render options]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
render="$1"; out="$2"; shift 2
mkdir -p "$out"
n=0
for f in "$here"/product/factory/*/*.preset; do
  folder="$(basename "$(dirname "$f")")"; name="$(basename "$f" .preset)"
  "$render" --quiet --tail 0.5 --preset "$folder/$name" --out "$out/${folder}__${name}.wav" "$@"
  n=$((n + 1))
done
echo "$n renders in $out"
