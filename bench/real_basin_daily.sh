#!/usr/bin/env bash
# Times a basin of a real daily basin's size on the host build
# (ORVAN_NATIVE): the complete valley at daily steps with the soil-water
# model on 10 layers of 0.1 m, methode 3 (make_example_basin --complete
# --daily --thin-soil), on 237 x 237 cells of 100 m: 46,473 domain cells,
# about the 46,545 cells of 500 m of the real basin. Runs orvanvzo64 at each
# thread count, the best of <n> runs, and prints per thread count the
# domain cells, the daily steps, the start-up, the time loop and the
# seconds per daily step (time loop / steps), with the load average before
# the runs; every run must write the same outputs as the first.
#
#   bash bench/real_basin_daily.sh [--size <n>x<m>] [--days <n>] [--threads "<t> ..."] [--best <n>]
#
# Defaults: --size 237x237, --days 10 (10 daily steps), --threads "$(nproc)",
# --best 3. The split comes from the console, each line stamped as it
# arrives: the start-up from the launch to "end of initialization
# reached...", the time loop from there to "reached end of simulation
# sucessfully". Steps are the rows of out/temperature.stat.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=237x237
days=10
threads=$(nproc)
best=3
usage() {
  echo "usage: bash bench/real_basin_daily.sh [--size <n>x<m>] [--days <n>] [--threads \"<t> ...\"] [--best <n>]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --size) size=$2 ;;
    --days) days=$2 ;;
    --threads) threads=$2 ;;
    --best) best=$2; [ "$best" -ge 1 ] 2>/dev/null || usage ;;
    *) usage ;;
  esac
  shift 2
done
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

if [ -z "${ORVAN_SKIP_BUILD:-}" ]; then
  bash scripts/setup.sh
  bash scripts/build_programs.sh build orvanvzo64 make_example_basin >/dev/null
fi
# ORVAN_BUILD_DIR: another build folder, with ORVAN_SKIP_BUILD=1 to time it
# as it is.
build=${ORVAN_BUILD_DIR:-$root/build}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-real-basin.XXXXXX")
trap 'rm -rf "$work"' EXIT
basin=(--complete --daily --thin-soil --size "$size" --days "$days")
"$build"/apps/make_example_basin "$work/basin" "${basin[@]}" >/dev/null

stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

first=
# One run at $1 threads in its own copy $2 of the basin: prints the
# start-up, the time loop, the cells and the steps.
run_once() {
  local t=$1 run=$2 launched status
  rm -rf "$run"
  cp -r "$work/basin" "$run"
  launched=$EPOCHREALTIME
  set +e
  (cd "$run" && OMP_NUM_THREADS=$t exec "$build"/apps/orvanvzo64 basin.ctl) 2>&1 | stamp > "$run/console.txt"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$run/console.txt" >&2
    echo "real_basin_daily: the model ended with status $status at $t threads" >&2
    exit 1
  fi
  if [ -n "$first" ] && ! diff -rq "$first/out" "$run/out" >/dev/null; then
    echo "real_basin_daily: the outputs of $t threads differ from those of the first run" >&2
    exit 1
  fi
  awk -v launched="$launched" -v steps="$(($(wc -l < "$run/out/temperature.stat") - 3))" '
    index($0, "end of initialization reached...") && !a { a = $1 }
    index($0, "reached end of simulation sucessfully") { b = $1 }
    !cells && / MPI num cells: / { cells = $5 }
    END { if (!a || !b) exit 1; printf "%.2f %.3f %s %s\n", a - launched, b - a, cells, steps }' "$run/console.txt"
}

echo "== make_example_basin <folder> ${basin[*]}; OMP_WAIT_POLICY=$OMP_WAIT_POLICY, $(nproc) cores =="
printf '%7s %7s %6s %11s %12s %11s   %s\n' threads cells steps "start-up s" "time-loop s" "s per step" "load average before"
for t in $threads; do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  kept=
  for ((k = 1; k <= best; ++k)); do
    run_once "$t" "$work/threads$t.$k" > "$work/result"
    read -r startup loop cells steps < "$work/result"
    [ -n "$first" ] || first=$work/threads$t.$k
    if [ -z "$kept" ] || awk -v a="$loop" -v b="$kept" 'BEGIN { exit !(a < b) }'; then
      kept=$loop
      kept_line="$startup $loop $cells $steps"
    fi
  done
  read -r startup loop cells steps <<< "$kept_line"
  printf '%7s %7s %6s %11s %12s %11s   %s\n' "$t" "$cells" "$steps" "$startup" "$loop" \
    "$(awk -v l="$loop" -v s="$steps" 'BEGIN { printf "%.3f", l / s }')" "$load"
done
echo "goal: at most 0.1 s per daily step at 8 threads"
