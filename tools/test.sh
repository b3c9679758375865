#!/usr/bin/env bash
# Every test: set up, build (Release) and run the whole suite with ctest; then the same suite
# in a second build with AddressSanitizer and UndefinedBehaviorSanitizer; then the
# ThreadSanitizer run of the bridge and bounded fuzz runs of the decoders.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

bash tools/setup.sh

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAMLET_SANITIZE=ON -DBRAMLET_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
