#!/usr/bin/env bash
# Writes the list of the tests' costs (tests/ci/test_costs.txt) from the
# seconds ctest measured in two build folders:
#
#   bash scripts/test_costs.sh <optimised build> <sanitizer build> > tests/ci/test_costs.txt
#
# Each folder's Testing/Temporary/CTestCostData.txt holds the time of every
# test it ran (after a first `ctest -j` there: that run's time). A line per
# test that took at least half a second in either: "<seconds in the
# optimised build> <seconds in the sanitizer build> <name>", "-" where the
# folder did not run it, longest first. The shorter tests stay out: ctest
# starts them after the listed ones, which is where they belong.
set -euo pipefail
if [ $# -ne 2 ] || [ ! -f "$1/Testing/Temporary/CTestCostData.txt" ] ||
   [ ! -f "$2/Testing/Temporary/CTestCostData.txt" ]; then
  echo "usage: test_costs.sh <optimised build> <sanitizer build> (each with Testing/Temporary/CTestCostData.txt)" >&2
  exit 2
fi
cat <<'HEAD'
# Seconds each test took in a run of `ctest -j` with 4 threads a test, in the
# optimised build and in the sanitizer build ("-": not run there), for the
# tests that took half a second or more; written by scripts/test_costs.sh.
# tests/ci/test_costs.cmake gives them to ctest as the tests' COST: ctest -j
# starts the longest first, also in a fresh build folder, which has no
# measured times of its own. A test not listed starts after the listed ones.
HEAD
# A name may hold blanks (a parameterised test's "  # GetParam() = ..."):
# the last two fields of a line are the number of runs and the seconds.
awk '
  FNR == 1 { file++ }
  /^---/ { skip[file] = 1 }
  skip[file] { next }
  # A parameter printed as its bytes holds an address: the name differs
  # from build to build.
  /-byte object </ { next }
  {
    seconds = $NF
    name = $0
    sub(/ [^ ]+ [^ ]+$/, "", name)
    if (!(name in seen)) { seen[name] = 1; order[++count] = name }
    cost[file, name] = seconds
  }
  END {
    for (i = 1; i <= count; i++) {
      name = order[i]
      a = ((1, name) in cost) ? cost[1, name] : -1
      b = ((2, name) in cost) ? cost[2, name] : -1
      if (a < 0.5 && b < 0.5) continue
      # Sorted by the longer of the two times, which leads the line until cut.
      printf "%012.3f %s %s %s\n", (a > b ? a : b), (a < 0 ? "-" : sprintf("%.1f", a)), (b < 0 ? "-" : sprintf("%.1f", b)), name
    }
  }' "$1/Testing/Temporary/CTestCostData.txt" "$2/Testing/Temporary/CTestCostData.txt" |
  LC_ALL=C sort -r | cut -d' ' -f2-
