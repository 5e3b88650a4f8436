#!/usr/bin/env bash
# Builds the fuzz targets of the readers of outside bytes (tests/fuzz/, clang
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) in the
# sanitizer build (build-sanitize, configured as CI configures it, so after
# CI's sanitizer build nothing is compiled again) and runs every target over
# a seed corpus made from the test
# fixtures, for a fixed total time: 120 seconds of fuzzing in all (CI),
# whatever the number of cores. The ten targets run side by side, as many at
# once as there are cores, in rounds; each round gets an equal share of the
# total (one core: 10 rounds of 12 s; 2 cores: 5 rounds of 24 s; 3 cores: 4
# rounds of 30 s; 4 cores: 3 rounds of 40 s; 5 to 9 cores: 2 rounds of 60 s;
# 10 or more cores: one round of 120 s). Inputs are at most 4 KB, those of the netCDF target 64 KB
# (its netCDF-4 seeds are about 20 KB). A crash, a sanitizer report, a leak
# (but the netCDF and HDF5 libraries' own, tests/fuzz/lsan_suppressions.txt),
# an allocation above the limit or an input that runs too long fails the
# script; libFuzzer leaves the input that did it as crash-*, leak-*, oom-* or
# timeout-* in build-sanitize/fuzz/findings, and each target's output is in
# build-sanitize/fuzz/logs/<target>.log.
#
#   bash scripts/fuzz.sh          120 seconds in all (CI runs it with 60)
#   bash scripts/fuzz.sh 25200    a longer run: 7 hours in all
set -euo pipefail
cd "$(dirname "$0")/.."
total_seconds=${1:-120}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

build=build-sanitize
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets
fuzz=$PWD/$build/fuzz

# Seeds: the fixtures of the tests, classic and netCDF-4 files made from the
# CDL seeds, and the table sections of the fixtures.
seeds=$fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{control,grid,gif,stack,netcdf,series,soil,landuse,expression,rules}
cp tests/settings/fixtures/basin.ctl tests/settings/fixtures/doubling.ctl "$seeds/control/"
cp tests/settings/fixtures/basin8x6/*.asc tests/gridio/fixtures/*.gif "$seeds/grid/"
cp tests/gridio/fixtures/*.gif "$seeds/gif/"
cp tests/fuzz/seeds/stack8x6.txt "$seeds/stack/"
for cdl in tests/fuzz/seeds/*.cdl; do
  ncgen -3 -o "$seeds/netcdf/$(basename "$cdl" .cdl).nc" "$cdl"
done
# The grid and stack targets keep the classic files (their inputs are cut at
# 4 KB); the netCDF target takes the netCDF-4 files too.
cp "$seeds"/netcdf/*.nc "$seeds/grid/"
cp "$seeds"/netcdf/*.nc "$seeds/stack/"
for cdl in tests/fuzz/seeds/*.cdl; do
  ncgen -4 -o "$seeds/netcdf/$(basename "$cdl" .cdl)-4.nc" "$cdl"
done
# Two damaged netCDF-4 files on which the libraries leak (see
# tests/fuzz/lsan_suppressions.txt): kept as seeds, so every run passes them.
cp tests/fuzz/seeds/netcdf4-library-leak-*.nc "$seeds/netcdf/"
cp tests/fuzz/seeds/series.txt "$seeds/series/"
cp tests/fuzz/seeds/soil_table*.txt "$seeds/soil/"
cp tests/fuzz/seeds/landuse_*.txt "$seeds/landuse/"
cp tests/fuzz/seeds/expressions.txt "$seeds/expression/"
cp tests/fuzz/seeds/rule_text.txt "$seeds/rules/"
# The sections (with "[GlobalSoilParameters]") of the fixtures' control files.
for ctl in tests/settings/fixtures/*.ctl tests/unsatzone/fixtures/*/*.ctl; do
  name=$(echo "${ctl%.ctl}" | tr / _)
  awk '/^\[/ { keep = ($1 == "[soil_table]" || $1 == "[GlobalSoilParameters]") } keep' "$ctl" > "$seeds/soil/$name.txt"
  awk '/^\[/ { keep = ($1 == "[landuse_table]") } keep' "$ctl" > "$seeds/landuse/$name.txt"
done
find "$seeds/soil" "$seeds/landuse" -empty -delete

# Target, seed folder, longest input in bytes.
targets=(
  "fuzz_preprocess control 4096"
  "fuzz_grid_formats grid 4096"
  "fuzz_gif gif 4096"
  "fuzz_grid_reader grid 4096"
  "fuzz_stack_reader stack 4096"
  "fuzz_netcdf netcdf 65536"
  "fuzz_time_series series 4096"
  "fuzz_soil_table soil 4096"
  "fuzz_landuse_table landuse 4096"
  "fuzz_expression_parser expression 4096"
  "fuzz_rule_text rules 4096"
)
at_once=$(nproc)
((at_once <= ${#targets[@]})) || at_once=${#targets[@]}
rounds=$(((${#targets[@]} + at_once - 1) / at_once))
seconds=$((total_seconds / rounds))
((seconds > 0)) || seconds=1

run_target() {
  local target=$1 corpus=$2 max_len=$3
  # Absolute paths: the targets work in a folder of their own.
  local work=$fuzz/corpus/$target
  mkdir -p "$work"
  # A private copy of the seeds: the fuzzer adds what it finds.
  cp -n "$seeds/$corpus"/* "$work/" 2>/dev/null || true
  # The leak suppressions cover the netCDF and HDF5 libraries' own leaks on
  # damaged netCDF-4 files (tests/fuzz/lsan_suppressions.txt).
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan_suppressions.txt:print_suppressions=0" \
    "$fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$fuzz/findings/$target-" "$work" \
    > "$fuzz/logs/$target.log" 2>&1
}

echo "fuzz: ${#targets[@]} targets, $at_once at once, $rounds round(s) of ${seconds} s"
rm -rf "$fuzz/logs"
mkdir -p "$fuzz/findings" "$fuzz/logs"
failed=()
for ((first = 0; first < ${#targets[@]}; first += at_once)); do
  pids=()
  names=()
  for entry in "${targets[@]:first:at_once}"; do
    read -r target corpus max_len <<< "$entry"
    run_target "$target" "$corpus" "$max_len" &
    pids+=($!)
    names+=("$target")
  done
  for k in "${!pids[@]}"; do
    if wait "${pids[k]}"; then
      echo "== ${names[k]}: ${seconds} s, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
        "$fuzz/logs/${names[k]}.log" | grep -o '[0-9]*$' || true) runs, no finding"
    else
      echo "== ${names[k]}: FAILED, its output:"
      cat "$fuzz/logs/${names[k]}.log"
      failed+=("${names[k]}")
    fi
  done
done
if ((${#failed[@]})); then
  echo "fuzz: findings of ${failed[*]} are in $fuzz/findings"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran without a finding (${total_seconds} s in all)"
