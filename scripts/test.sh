#!/usr/bin/env bash
# Builds the project twice -- a normal optimised build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery) -- and runs
# every test in both: the normal build with 4 threads and again with 1, so
# results that depend on the thread count show up. Then the fuzz targets of
# the readers of outside bytes run for 20 seconds each (scripts/fuzz.sh), and
# the example runs as the README shows it (scripts/example.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
test_suite() {
  local dir=$1 threads=$2
  (cd "$dir" && OMP_NUM_THREADS=$threads ctest --output-on-failure -j "$jobs" --timeout 300)
}
run_suite() {
  local dir=$1; shift
  build_suite "$dir" "$@"
  test_suite "$dir" 4
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON
echo "== normal build, one thread =="
test_suite build 1
echo "== sanitizer build (address, undefined) =="
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON
echo "== fuzz targets of the readers of outside bytes (clang libFuzzer, 20 s each) =="
FUZZ_BUILD_JOBS=$jobs bash scripts/fuzz.sh 20
echo "== the example (scripts/example.sh): runs, keeps its folder, says where the results are =="
example_log=$(mktemp)
bash scripts/example.sh > "$example_log"
tail -n 16 "$example_log"
example_folder=$(sed -n 's/^== results in \(.*\) (kept) ==$/\1/p' "$example_log")
test -s "$example_folder/Orvan_Diag.xml"
test -s "$example_folder/out/temperature.stat"
rm -rf "$example_folder" "$example_log"
