#!/usr/bin/env bash
# Builds the project twice -- a normal optimised build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery) -- and runs
# every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && OMP_NUM_THREADS=4 ctest --output-on-failure -j "$jobs" --timeout 300)
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON
echo "== sanitizer build (address, undefined) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON
