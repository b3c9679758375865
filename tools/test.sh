#!/usr/bin/env bash
# Every test: set up, build (Release) and run the whole suite with ctest; then the same suite
# in a second build with AddressSanitizer and UndefinedBehaviorSanitizer and in a third, Release
# with assert() and the standard library's checks kept; then the ThreadSanitizer run of the
# bridge and bounded fuzz runs of the decoders. Each stage's time is listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
stage_name="" stage_start=$SECONDS timings=""
stage() {  # ends the running stage (if any) and starts the next
  if [[ -n "$stage_name" ]]; then timings+="$(printf '%5d s  %s' $((SECONDS - stage_start)) "$stage_name")"$'\n'; fi
  stage_name="$1" stage_start=$SECONDS
  [[ -n "$1" ]] && echo "== $1"
  return 0
}

stage "Set-up"
bash tools/setup.sh

stage "Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAMLET_SANITIZE=ON -DBRAMLET_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The Release flags define NDEBUG; this build undoes it, so assert() runs wherever it is written
# (Boost.Lockfree's inside the bridge too), and defines _GLIBCXX_ASSERTIONS: the standard
# library checks subscripts of vectors, arrays, spans and strings, and front/back of empty ones.
stage "Assertions build and tests (Release with assert() and _GLIBCXX_ASSERTIONS)"
cmake -S . -B build-assert -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAMLET_ASSERTIONS=ON -DBRAMLET_BENCH=OFF >/dev/null
cmake --build build-assert -j"$jobs"
ctest --test-dir build-assert --output-on-failure -j"$jobs"

stage "ThreadSanitizer: the bridge under two threads"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAMLET_BENCH=OFF \
  -DBRAMLET_TEST_DIRS=bridge -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan -j"$jobs" --target bridge_threads_test
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R bridge_threads_test --output-on-failure

stage "Bounded fuzz runs (libFuzzer)"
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
# The whole factory library as one input runs about 160 times a second: a short run keeps it
# (imported, exported and read back at full size) while small inputs (the library cut short)
# get the full time, thousands of times faster.
run_fuzz fuzz_library_parse -max_total_time=$(( (fuzz_seconds + 4) / 5 )) tests/fuzz/corpus/library
run_fuzz fuzz_library_parse -max_len=4096 tests/fuzz/corpus/library
# The drop target writes its files on every run: into memory where the machine has /dev/shm
# (about twenty times the runs of a disk-backed /tmp).
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
run_fuzz fuzz_import_drop -max_len=8192 tests/fuzz/corpus/drop
echo "fuzz: 5 passed, 0 failed"
stage ""
echo "== Times"
printf '%s' "$timings"
printf '%5d s  in all\n' "$SECONDS"
