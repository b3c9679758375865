#!/usr/bin/env bash
# Worst-case render speed of this tree against an older commit, built and run side by side.
#
#   bash bench/worst_case_vs.sh [COMMIT] [ROUNDS]
#
# Builds engine_bench of COMMIT (default fc0e56b) from a `git archive` in a temporary folder and
# engine_bench of the working tree, both Release, then runs BM_WorstCase (16 voices over all
# five banks, 10 s at 48 kHz in blocks of 256, effects off) ROUNDS times (default 5) for each,
# alternating old and new so that a busy machine slows both alike. Older benchmarks played
# their notes before any had sounded, so the cut voice was taken again and only four banks
# ran; the old tree's notes are replaced by this tree's sequence before it is built, so that
# both engines render the same scene. Prints the median real-time
# factors and their ratio for the AVX2 and the baseline kernels. BUILD_JOBS (default 2);
# WORK_DIR keeps the two builds there (rebuilt incrementally on the next run) instead of in a
# temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:-fc0e56b}"
rounds="${2:-5}"
jobs="${BUILD_JOBS:-2}"
if [[ -n ${WORK_DIR:-} ]]; then
  work="$WORK_DIR"; mkdir -p "$work"; rm -rf "$work/old"
else
  work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fi

build() {  # build SOURCE_DIR BUILD_DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAMLET_TESTS=OFF -DBRAMLET_BENCH=ON >/dev/null
  cmake --build "$2" -j"$jobs" --target engine_bench >/dev/null
}

mkdir -p "$work/old"
git -C "$here" archive "$commit" | tar -x -C "$work/old"
python3 - "$work/old/bench/engine/engine_bench.cpp" "$here/bench/engine/engine_bench.cpp" <<'PY'
import re, sys
old_path, new_path = sys.argv[1:]
def scene(text):
    # The notes of BM_WorstCase: from the comment on the notes to the timed loop.
    m = re.search(r"void BM_WorstCase\(.*?(\n    // 16 notes.*?\n)(?=    int64_t frames = 0;)", text, re.S)
    if not m:
        sys.exit("worst_case_vs.sh: no note sequence found in BM_WorstCase of " + (old_path if text is old else new_path))
    return m
old = open(old_path).read()
new = open(new_path).read()
o, n = scene(old), scene(new)
open(old_path, "w").write(old[:o.start(1)] + n.group(1) + old[o.end(1):])
PY
echo "building $commit and the working tree..." >&2
build "$work/old" "$work/old-build"
build "$here" "$work/new-build"
old_bin="$(find "$work/old-build" -name engine_bench -type f -perm -u+x | head -1)"
new_bin="$(find "$work/new-build" -name engine_bench -type f -perm -u+x | head -1)"

rtf() {  # rtf BINARY AVX2(0|1)
  "$1" --benchmark_filter="BM_WorstCase/avx2:$2/" --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["rtf"])'
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for isa in 1 0; do
  old=""; new=""
  for ((r = 1; r <= rounds; r++)); do
    old+=" $(rtf "$old_bin" "$isa")"
    new+=" $(rtf "$new_bin" "$isa")"
  done
  mo=$(echo "$old" | median); mn=$(echo "$new" | median)
  name=$([[ $isa == 1 ]] && echo AVX2 || echo baseline)
  printf '%-8s  %s: %.2f x real time (%s)   now: %.2f x real time (%s)   now / %s = %.3f\n' \
    "$name" "$commit" "$mo" "$old" "$mn" "$new" "$commit" "$(awk -v a="$mn" -v b="$mo" 'BEGIN {print a / b}')"
done
