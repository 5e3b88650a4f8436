#!/usr/bin/env bash
# What CI runs (.ci/run). Two builds: the optimised one for this machine's
# vector units (ORVAN_NATIVE), and one with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, no recovery) that also holds the fuzz
# targets. After the optimised build, every library source compiles once more
# on its own, syntax only (scripts/check_compile_alone.sh): the builds compile
# them in batches. Every test runs in both with 4 threads; the sanitizer pass
# leaves out the input sweep and the comparisons of whole runs (at several
# thread counts, over the example's three weeks, and the continued rows but
# twelve that hold every kind of state). The tests whose results
# can depend on the thread count (label "threads") run again with 1 thread.
# The reference cases run with 1 and 4 threads in every pass, and once more
# with the programs as the README's scripts build them (scripts/build_programs.sh;
# the same folder: only the soil column's library compiles again). Then the fuzz
# targets run for a minute in all (scripts/fuzz.sh), the example runs as the
# README shows it (scripts/example.sh) and its balance must close, and the
# whole-model benchmark runs once on the small valley (bench/whole_valley.sh;
# its figures are not checked). Each phase prints its duration as it ends, and
# the script ends with a table of them. Each ctest starts the tests by their
# measured costs (tests/ci/test_costs.txt, scripts/test_costs.sh), the
# longest first: a fresh folder has no times of its own.
#
# Builds go through ccache when it is installed (scripts/setup.sh installs
# it); CI starts with an empty cache. Budget: 20 minutes on 8 cores, 60 on 2
# (taskset -c 0,1 bash .ci/run). Each build compiles every source once; the
# tests are the larger part of a run on either. The timings of the last
# measured runs are in the commit that changed what this script runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# Test programs share the cores; threads that spin while they wait for work
# would take them from the other tests.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}

phases=()
phase_start=0
phase() {
  phase_name=$1
  phase_start=$SECONDS
  echo "== $phase_name =="
}
phase_end() {
  local took=$((SECONDS - phase_start))
  phases+=("$(printf '%-44s %4d s' "$phase_name" "$took")")
  echo "== $phase_name: done in ${took} s =="
}
build_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
test_suite() {
  local dir=$1 threads=$2; shift 2
  (cd "$dir" && OMP_NUM_THREADS=$threads ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
}

phase "normal build"
# For this machine's vector units (ORVAN_NATIVE), as the README's scripts
# build the programs: the reference cases of this pass check the host
# build's bits, the sanitizer pass below the portable build's.
build_suite build -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON -DORVAN_NATIVE=ON -DORVAN_LTO=OFF -DORVAN_PGO=
phase_end
phase "every library source compiles on its own"
# The build above compiles the libraries in batches, which hides a source
# that uses a header it does not include; each source alone, syntax only
# (scripts/check_compile_alone.sh), with the build's own flags.
bash scripts/check_compile_alone.sh build "$jobs"
phase_end
phase "normal build: every test, 4 threads"
test_suite build 4
phase_end
phase "normal build: label threads, 1 thread"
test_suite build 1 -L threads
phase_end
phase "link-time optimised programs: the reference cases"
# The programs as the README's scripts build them (scripts/build_programs.sh:
# the soil column's library optimised at link time and laid out by a training
# run's profile) give the references' bits too. The same folder: only that
# library compiles again, twice, and the example and the benchmark below run
# these programs without building anything.
bash scripts/build_programs.sh --jobs "$jobs" build
test_suite build 4 -R '^case_'
phase_end

thread_identity_tests='Identical[A-Za-z]*ThreadCount|ForAnyThreadCountAndSchedule|SameFilesFor(Any|One)|DoNotDependOnTheThreadCount|DoNotChangeTheFiles|GiveTheResultsOfOne|SameForAnyThreadCount|^case_.*_threads4$'
# Tests that compare whole runs of the example valley over its three weeks;
# the shorter valleys of the same tests run in both passes.
whole_run_tests='TheExampleValleyClosesWithItsIceAsWithout'
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
phase "sanitizer build (address, undefined; clang)"
# clang compiles the sanitized test sources four times faster than g++ and
# has the same sanitizers; the optimised build above stays with g++. The
# fuzz targets are part of this build (tests/fuzz/).
CC=clang CXX=clang++ build_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON
phase_end
phase "sanitizer build: every test, 4 threads"
# Less the tests that only compare whole runs at several thread counts: the
# sanitizers find no race, every other test runs the same parallel loops at
# 4 threads, and the normal pass compares the runs. They were a seventh of
# this phase's work.
# The input sweep (label sweep) runs thousands of programs that the normal
# pass has run; its faults are in the readers' messages and the outputs, not
# in memory use, which the readers' own tests and fuzz targets cover here.
# The balance matrix (label balance) likewise: its rows are the configurations
# the other tests run, and every generated control file keeps the account, so
# the booking runs under the sanitizers in those tests. The continued-run
# rows at two thread counts (label thread_counts) are such comparisons too,
# and so are the continued rows themselves (a quarter of this phase's work):
# here the rows below write and read the state of every kind (both state
# files, every sub-model's sections, the routing's inflows, three parts),
# and the normal pass compares them all. The test that tries every file of a run as the special
# output's (RunFiles) runs the same check once per file; the registry's own
# tests run it here.
sanitizer_rows='complete|lake|heat|layered_snow|tracers|irrigation|glacier_update|permafrost|topmodel|phenology_4'
sanitizer_rows="$sanitizer_rows|routing_inflows|three_parts"
# One ctest for all, so that these rows start among the other tests, the
# longest first, and not in a ctest of their own after them, whose last
# rows ran on idle cores: every test named continued_ is left out but them
# (ctest has no regular expression that keeps some of a prefix).
continued_left_out=$(cd build-sanitize && ctest -N -R '^continued_' |
  sed -n 's/^ *Test *#[0-9]*: \(continued_[A-Za-z0-9_]*\)$/\1/p' |
  { grep -Ev "^continued_($sanitizer_rows)\$" || true; } | paste -sd '|' -)
sanitizer_left_out="^($continued_left_out)\$|^RunFiles\.NoFileOfTheRunIsTheSpecialOutputsFile\$"
test_suite build-sanitize 4 -E "$thread_identity_tests|$whole_run_tests|$sanitizer_left_out" \
  -LE 'sweep|balance|thread_counts'
phase_end
unset ASAN_OPTIONS UBSAN_OPTIONS

phase "fuzz targets (scripts/fuzz.sh)"
# A minute of fuzzing in all: every target starts from its seeds and runs
# on; long searches are for `bash scripts/fuzz.sh <seconds>` by hand. The
# targets were built with the sanitizer build above.
FUZZ_BUILD_JOBS=$jobs bash scripts/fuzz.sh 60
phase_end

phase "the example (scripts/example.sh)"
example_log=$(mktemp)
bash scripts/example.sh > "$example_log"
tail -n 30 "$example_log"
grep -qx '== exit status: 0 ==' "$example_log"
# Its water balance closes, glacier cells and all (water_balance exits 0).
grep -qx '== water balance (out/water_balance.txt) ==' "$example_log"
if grep -q '^== the balance does not close' "$example_log"; then echo "the example's balance does not close"; exit 1; fi
example_folder=$(sed -n 's/^== results in \(.*\) (kept) ==$/\1/p' "$example_log")
# Every file the README's "what to open" names (a word in backquotes with an
# extension and no blank, "<" or "*") is in the example's folder and not empty.
opened=$(sed -n '/^## The example valley and what to open$/,/^##/p' README.md |
  grep -o '`[^`<* ]*\.[A-Za-z0-9]*`' | tr -d '`' | grep -v '^/' | sort -u)
[ -n "$opened" ]
for file in $opened; do
  test -s "$example_folder/$file" || { echo "the example wrote no $file"; exit 1; }
done
# The picture it names, and every grid named .asc opens as an ASCII grid
# (binary grids are named .bin).
hydrograph=$(sed -n 's/^== hydrograph: \(.*\) ==$/\1/p' "$example_log")
file "$hydrograph" | grep -q 'PNG image data' || { echo "no PNG at \"$hydrograph\""; exit 1; }
while IFS= read -r -d '' grid; do
  gdalinfo "$grid" >/dev/null 2>&1 || { echo "gdalinfo cannot open $grid"; exit 1; }
done < <(find "$example_folder" -name '*.asc' -print0)
rm -rf "$example_folder" "$example_log"
phase_end

phase "the whole-model benchmark, 40 x 30, 1 day"
bash bench/whole_valley.sh --size 40x30 --days 1
phase_end

echo "== all phases passed on $jobs cores =="
printf '  %s\n' "${phases[@]}"
echo "  $(printf '%-44s %4d s' total "$SECONDS")"
