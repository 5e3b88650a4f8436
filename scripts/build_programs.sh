#!/usr/bin/env bash
# Builds the programs to run basins with (the README's example, the
# benchmarks, CI's pass over the reference cases): for this machine's vector
# units (ORVAN_NATIVE), the soil column's library optimised at link time
# (ORVAN_LTO) and laid out by a profile of a training run (ORVAN_PGO).
#
#   bash scripts/build_programs.sh [--jobs <n>] [<build folder> [<target> ...]]
#
# The folder defaults to build/, the targets to the programs. The training
# run (again only when a source of the library changed since the last): the
# library built counting its branches, two small generated valleys (the
# whole valley hourly, the complete valley daily on thin soil) run once each
# on one thread, then the library built again from the counts. A profile changes
# which branches are the straight path, not the arithmetic: the outputs are
# the bits of any other build on this machine (CI's reference cases check
# it). Other options of the folder's cache (ORVAN_BENCHMARKS) stay.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [ "${1:-}" = "--jobs" ]; then
  [ $# -ge 2 ] || { echo "usage: bash scripts/build_programs.sh [--jobs <n>] [<build folder> [<target> ...]]" >&2; exit 2; }
  jobs=$2
  shift 2
fi
build=${1:-build}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(orvanvzo64 orvanvco64 make_example_basin water_balance compare_outputs)

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_NATIVE=ON -DORVAN_LTO=ON)
mkdir -p "$build"
build=$(cd "$build" && pwd)
profile=$build/profile

# A profile stays while no source of the library is newer than it: the
# example and the benchmark after CI's reference cases build nothing again.
stamp=$profile/trained
if [ ! -f "$stamp" ] || [ -n "$(find unsatzone -newer "$stamp" -print -quit)" ]; then
  cmake -S . -B "$build" "${options[@]}" -DORVAN_PGO=generate "-DORVAN_PGO_DIR=$profile" >/dev/null
  cmake --build "$build" -j "$jobs" --target orvanvzo64 make_example_basin >/dev/null

  # Counts of earlier training runs would add to these.
  rm -rf "$profile"
  training=$(mktemp -d "${TMPDIR:-/tmp}/orvan-training.XXXXXX")
  trap 'rm -rf "$training"' EXIT
  "$build"/apps/make_example_basin "$training/hourly" --whole --size 60x45 --days 1 >/dev/null
  "$build"/apps/make_example_basin "$training/daily" --complete --daily --thin-soil --size 60x45 --days 6 >/dev/null
  for basin in hourly daily; do
    if ! (cd "$training/$basin" && OMP_NUM_THREADS=1 "$build/apps/orvanvzo64" basin.ctl >console.txt 2>&1); then
      tail -n 20 "$training/$basin/console.txt" >&2
      echo "build_programs: the training run of the $basin valley failed" >&2
      exit 1
    fi
  done
  mkdir -p "$profile"
  touch "$stamp"
fi

cmake -S . -B "$build" "${options[@]}" -DORVAN_PGO=use "-DORVAN_PGO_DIR=$profile" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
