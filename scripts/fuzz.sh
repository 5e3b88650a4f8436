#!/usr/bin/env bash
# Builds the fuzz targets of the readers of outside bytes (tests/fuzz/, clang
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz and runs each for a bounded time over a seed corpus made from the
# test fixtures. A crash, a sanitizer report, a leak, an allocation above
# the limit or an input that runs too long fails the script; libFuzzer
# leaves the input that did it as crash-*, leak-*, oom-* or timeout-* in
# build-fuzz/findings.
#
#   bash scripts/fuzz.sh          20 seconds per target (CI)
#   bash scripts/fuzz.sh 3600     a longer run: one hour per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j "$jobs"

# Seeds: the fixtures of the tests, and classic netCDF files made from the
# CDL seeds.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{control,grid,gif,stack,netcdf,series}
cp tests/settings/fixtures/basin.ctl tests/settings/fixtures/doubling.ctl "$seeds/control/"
cp tests/settings/fixtures/basin8x6/*.asc tests/gridio/fixtures/*.gif "$seeds/grid/"
cp tests/gridio/fixtures/*.gif "$seeds/gif/"
cp tests/fuzz/seeds/stack8x6.txt "$seeds/stack/"
for cdl in tests/fuzz/seeds/*.cdl; do
  ncgen -3 -o "$seeds/netcdf/$(basename "$cdl" .cdl).nc" "$cdl"
done
cp "$seeds"/netcdf/*.nc "$seeds/grid/"
cp "$seeds"/netcdf/*.nc "$seeds/stack/"
cp tests/fuzz/seeds/series.txt "$seeds/series/"

run_target() {
  local target=$1 corpus=$2
  # Absolute paths: the targets work in a folder of their own.
  local work=$PWD/build-fuzz/corpus/$target
  mkdir -p "$work" build-fuzz/findings
  echo "== $target: ${seconds} s"
  # A private copy of the seeds: the fuzzer adds what it finds.
  cp -n "$seeds/$corpus"/* "$work/" 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$PWD/build-fuzz/$target" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/findings/$target-" "$work"
}

run_target fuzz_preprocess control
run_target fuzz_grid_formats grid
run_target fuzz_gif gif
run_target fuzz_grid_reader grid
run_target fuzz_stack_reader stack
run_target fuzz_netcdf netcdf
run_target fuzz_time_series series
echo "fuzz: all targets ran ${seconds} s without a finding"
