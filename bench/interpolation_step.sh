#!/usr/bin/env bash
# Times orvanvzo64's interpolation step against a plain kernel of the same
# arithmetic (bench/interpolation_step.cpp), host build (ORVAN_NATIVE): 1000
# x 1000 cells of 100 m, 50 stations, precipitation by method 1 (weight 2,
# 60 km) and temperature by method 10 (inversion bounds, fixed lapse rate
# above) each hourly step, no statistics file, grids written at the end.
#
#   bash bench/interpolation_step.sh [--steps <n>] [--threads "<t> ..."] [--runs <n>]
#
# Defaults: 24 steps, threads "1 $(nproc)", 3 runs. The model's time per
# step comes from its step lines (the first input's line of every step,
# stamped as it arrives): from the first step's line to the last one's,
# divided by the steps between them, so start-up and end are left out; the
# best of the runs counts. The kernel times all steps three times and takes
# the best, then checks its last grids against the model's bit for bit.
# Prints per thread count the model's and the kernel's ms per step and their
# ratio, with the load average before the runs, then the ratios on one line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

steps=24
threads="1 $(nproc)"
runs=3
usage() {
  echo "usage: bash bench/interpolation_step.sh [--steps <n>] [--threads \"<t> ...\"] [--runs <n>]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --steps) steps=$2 ;;
    --threads) threads=$2 ;;
    --runs) runs=$2 ;;
    *) usage ;;
  esac
  shift 2
done
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

if [ -z "${ORVAN_SKIP_BUILD:-}" ]; then
  bash scripts/setup.sh
  cmake -S . -B build -G Ninja -DORVAN_BENCHMARKS=ON >/dev/null
  bash scripts/build_programs.sh build orvanvzo64 make_example_basin interpolation_step >/dev/null
fi
# ORVAN_BUILD_DIR: another build folder (e.g. a build before a change), with
# ORVAN_SKIP_BUILD=1 to time it as it is.
build=${ORVAN_BUILD_DIR:-$root/build}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-interpolation.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build"/apps/make_example_basin "$work/case" --meteo >/dev/null
rm -f "$work/case/regions.asc" "$work/case/river_links.asc"
"$build"/interpolation_step --write "$work/case" "$steps"

stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

echo "== interpolation step, 1000 x 1000 cells, 50 stations, methods 1 and 10, $steps steps, OMP_WAIT_POLICY=$OMP_WAIT_POLICY =="
ratios=()
printf '%8s %16s %17s %7s   %s\n' threads "model ms/step" "kernel ms/step" ratio "load average before"
for t in $threads; do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  model=
  for ((r = 1; r <= runs; ++r)); do
    rm -rf "$work/case/out"
    mkdir "$work/case/out"
    (cd "$work/case" && OMP_NUM_THREADS=$t exec "$build"/apps/orvanvzo64 basin.ctl) 2>&1 | stamp > "$work/console.txt"
    ms=$(awk -v steps="$steps" '
      $2 == "temperature" && $3 ~ /^[0-9]+\.[0-9]+\.[0-9]+$/ { if (n == 0) first = $1; last = $1; ++n }
      END { if (n == steps && n > 1) printf "%.3f", 1000 * (last - first) / (n - 1) }' "$work/console.txt")
    if [ -z "$ms" ]; then
      tail -n 20 "$work/console.txt"
      echo "interpolation_step: the model wrote no step line for every step at $t threads" >&2
      exit 1
    fi
    model=$(awk -v a="$ms" -v b="$model" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  kernel=$(OMP_NUM_THREADS=$t "$build"/interpolation_step --run "$work/case" "$steps" | sed -n 's/^kernel ms per step: \([0-9.]*\).*/\1/p')
  [ -n "$kernel" ] || exit 1
  ratio=$(awk -v a="$model" -v b="$kernel" 'BEGIN { printf "%.2f", a / b }')
  ratios+=("$ratio at $t thread$([ "$t" = 1 ] || echo s)")
  printf '%8s %16s %17s %7s   %s\n' "$t" "$model" "$kernel" "$ratio" "$load"
done
summary=$(printf '%s, ' "${ratios[@]}")
echo "model / kernel: ${summary%, } (goal: at most 1.2 at 1 thread and at 8)"
