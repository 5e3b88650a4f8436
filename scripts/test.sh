#!/usr/bin/env bash
# Builds the project twice -- a normal optimised build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery) -- and runs
# every test in both (in the sanitizer build all but the comparisons of whole
# runs at several thread counts), with 4 threads. The tests whose
# results can depend on the thread count (label "threads": those that run
# the real programs with the thread count of OMP_NUM_THREADS) run again with
# 1 thread; the reference cases run with 1 and 4 threads in every pass.
# Then the fuzz targets of the readers of outside bytes run for a fixed
# total time of a minute (scripts/fuzz.sh), and the example runs as the README shows it
# (scripts/example.sh), and the whole-model benchmark once on the small
# valley as a check that it runs and gives the same outputs at 1 thread and
# at all threads (bench/whole_valley.sh; its figures are not checked). Each
# phase prints its duration as it ends, and the script ends with a table of
# them.
#
# Builds go through ccache when it is installed (scripts/setup.sh installs
# it): a run after builds of the same sources, in any checkout on the
# machine, compiles little. The timings below are of a cold cache.
#
# Measured on a fresh clone of the 8-core development machine, with a cold
# compiler cache (an empty CCACHE_DIR) and nothing else running; the 2-core
# run under taskset -c 0,1 bash .ci/run. Budget: 15 and 45 minutes.
#   phase                                        8 cores   2 cores
#   normal build (g++, Release, benchmarks)        111 s     356 s
#   normal build: every test, 4 threads             69 s     116 s
#   normal build: label threads, 1 thread           26 s      33 s
#   sanitizer build (clang, ASan + UBSan)          125 s     271 s
#   sanitizer build: every test, 4 threads         242 s     365 s
#   fuzz targets: build, then 120 s in all         158 s     201 s
#   the example                                      2 s       1 s
#   the whole-model benchmark, 40 x 30, 1 day        3 s       3 s
#   total                                          734 s    1344 s
#                                              (12 min 14 s) (22 min 24 s)
# (The benchmark phase was timed alone, on the idle machine, after the
# others; the totals are of the run before it was added.)
# Later, with the checked input, the whole valley, its balance, restart and
# reference cases and two more fuzz targets, the cache warm for the
# libraries (the test sources compiled anew):
#   phase                                        8 cores   2 cores
#   normal build                                    78 s     193 s
#   normal build: every test, 4 threads             79 s     110 s
#   normal build: label threads, 1 thread           31 s      43 s
#   sanitizer build                                 87 s     159 s
#   sanitizer build: every test, 4 threads         290 s     511 s
#   fuzz targets                                   144 s     142 s
#   the example                                      3 s       5 s
#   the whole-model benchmark                        2 s       2 s
#   total                                          715 s    1166 s
# With the cache warm from another checkout the two builds took 63 s and
# 67 s on 8 cores: the libraries come from the cache, the test sources'
# unity batches (which name their sources by absolute path) compile again.
# With lakes, orvanvco64's valley and the complete valley's balance, the
# sanitizer pass without the thread-count comparisons and a minute of
# fuzzing, on a fresh clone of the 8-core machine, the cache warm for part
# of the libraries:
#   normal build 97 s, every test 97 s, label threads 38 s, host build and
#   reference cases 31 s, sanitizer build 197 s, sanitizer tests 268 s,
#   fuzz 87 s, example 26 s, benchmark 1 s: total 843 s (14 min 3 s).
#   On 2 cores (taskset -c 0,1): 272, 134, 52, 59, 438, 393, 89, 59 and
#   2 s: total 1499 s (25 min).
# The host build's phase (ORVAN_NATIVE: the libraries and the three
# programs the reference cases run, then the 14 case runs) took 679 s to
# build and 58 s to run the cases with a cold cache on 3 cores of the
# shared machine at a load average of 15 to 20; its build is the libraries'
# part of the normal build (about half of it), its case runs those of the
# normal pass.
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
build_suite build -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON -DORVAN_NATIVE=ON -DORVAN_LTO=OFF
phase_end
phase "normal build: every test, 4 threads"
test_suite build 4
phase_end
phase "normal build: label threads, 1 thread"
test_suite build 1 -L threads
phase_end
phase "link-time optimised programs: the reference cases"
# The programs as the README's scripts build them (the soil column's library
# optimised at link time, ORVAN_LTO) give the references' bits too. The same
# folder: only that library compiles again, and the example and the
# benchmark below run these programs without building anything.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_NATIVE=ON -DORVAN_LTO=ON >/dev/null
cmake --build build -j "$jobs" --target orvanvzo64 orvanvco64 make_example_basin water_balance compare_outputs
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
test_suite build-sanitize 4 -E "$thread_identity_tests|$whole_run_tests" -LE sweep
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
