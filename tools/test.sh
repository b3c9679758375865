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

echo "== ThreadSanitizer: the bridge under two threads"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAMLET_BENCH=OFF \
  -DBRAMLET_TEST_DIRS=bridge -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"$jobs" --target bridge_threads_test
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R bridge_threads_test --output-on-failure

echo "== Bounded fuzz runs (libFuzzer)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBRAMLET_FUZZ=ON -DBRAMLET_BENCH=OFF -DBRAMLET_TEST_DIRS="plugin;fuzz" >/dev/null
fuzz_seconds="${BRAMLET_FUZZ_SECONDS:-45}"
run_fuzz() {  # target, then libFuzzer flags (-name=value) and seed corpus dirs in any order
  local target="$1"; shift
  local flags=() seeds=()
  for a in "$@"; do if [[ "$a" == -* ]]; then flags+=("$a"); else seeds+=("$a"); fi; done
  cmake --build build-fuzz -j"$jobs" --target "$target"
  local work; work="$(mktemp -d)"
  echo "-- $target ${flags[*]}"
  # Crash, leak and slow-unit inputs go to fuzz-artifacts/ (ignored by git), not the checkout.
  mkdir -p fuzz-artifacts
  "$(find build-fuzz -name "$target" -type f -perm -u+x | head -1)" -max_total_time="$fuzz_seconds" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=fuzz-artifacts/ "${flags[@]}" "$work" "${seeds[@]}" 2>&1 | tail -3
  rm -rf "$work"
}
run_fuzz fuzz_state_decode
run_fuzz fuzz_preset_parse product/factory
run_fuzz fuzz_library_parse tests/fuzz/corpus/library
# Small inputs (the factory library cut short) run thousands of times faster than the whole one.
run_fuzz fuzz_library_parse -max_len=4096 tests/fuzz/corpus/library
# The drop target writes its files on every run: into memory where the machine has /dev/shm
# (about twenty times the runs of a disk-backed /tmp).
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
run_fuzz fuzz_import_drop -max_len=8192 tests/fuzz/corpus/drop
echo "fuzz: 5 passed, 0 failed"
