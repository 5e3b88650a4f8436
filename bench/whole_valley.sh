#!/usr/bin/env bash
# Times the whole model, built for this machine's vector units
# (ORVAN_NATIVE): the generator writes the whole valley (radiation
# correction, evapotranspiration, interception, snow with ice cells, the
# soil-water model with 20 layers) at the given size, and orvanvzo64 runs it
# once at 1 thread and once at all threads (nproc), each in its own copy of
# the folder. Prints per run the domain cells, the steps, the start-up, the
# time loop and the end in seconds, the cell-steps per second of the time
# loop (cells x steps / time-loop seconds) and the efficiency (rate /
# (threads x rate at 1 thread)), and checks that every run wrote the same
# outputs. With --best <n> each thread count runs n times in turn and the
# run with the shortest time loop is printed: this machine's cores differ
# in speed from minute to minute, and a single run can be a third slow.
#
#   bash bench/whole_valley.sh [--size <n>x<m>] [--days <n>] [--threads "<t> ..."] [--model whole|complete]
#                              [--best <n>]
#
# Defaults: --size 400x300 (99,280 domain cells), --days 2 (48 hourly
# steps), --threads "1 $(nproc)", --model whole; --model complete times the
# complete valley (make_example_basin --complete: the lateral models, the
# channel routing and the reservoir besides). The split comes from the console, which
# the program flushes after every entry: each line is stamped as it
# arrives; the start-up runs from the launch to "end of initialization
# reached...", the time loop from there to "reached end of simulation
# sucessfully", the end (statistics buffers, last grids, release) from there
# to the exit. Cells are the console's "MPI num cells", steps the rows of
# out/temperature.stat. The load average before each run is printed with
# it: on a busy machine the figures say little.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=400x300
days=2
threads="1 $(nproc)"
model=whole
best=1
usage() {
  echo "usage: bash bench/whole_valley.sh [--size <n>x<m>] [--days <n>] [--threads \"<t> ...\"] [--model whole|complete] [--best <n>]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --size) size=$2 ;;
    --days) days=$2 ;;
    --threads) threads=$2 ;;
    --model) model=$2; [ "$model" = whole ] || [ "$model" = complete ] || usage ;;
    --best) best=$2; [ "$best" -ge 1 ] 2>/dev/null || usage ;;
    *) usage ;;
  esac
  shift 2
done
# Threads that spin while they wait would take the cores from the working
# ones whenever anything else runs.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"

bash scripts/setup.sh
bash scripts/build_programs.sh build orvanvzo64 make_example_basin >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root"/build/apps/make_example_basin "$work/valley" "--$model" --size "$size" --days "$days"

# Prefixes every console line with the wall-clock seconds of its arrival.
stamp() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

echo "== $model valley $size, $days days, OMP_WAIT_POLICY=$OMP_WAIT_POLICY, $(nproc) cores =="
printf '%7s %7s %6s %11s %12s %6s %13s %10s   %s\n' \
  threads cells steps "start-up s" "time-loop s" "end s" cell-steps/s efficiency "load average before"
rate1=
first=
# One run at $1 threads in its own copy $2 of the valley: prints the start-up,
# the time loop, the end, the cells and the steps; fails when the model
# does, or when its outputs differ from the first run's.
run_once() {
  local t=$1 run=$2 launched ended status
  rm -rf "$run"
  cp -r "$work/valley" "$run"
  launched=$EPOCHREALTIME
  set +e
  (cd "$run" && OMP_NUM_THREADS=$t exec "$root"/build/apps/orvanvzo64 basin.ctl) 2>&1 | stamp > "$run/console.txt"
  status=${PIPESTATUS[0]}
  set -e
  ended=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$run/console.txt" >&2
    echo "whole_valley: the model ended with status $status at $t threads" >&2
    exit 1
  fi
  if [ -n "$first" ] && ! diff -rq "$first/out" "$run/out" >/dev/null; then
    echo "whole_valley: the outputs of $t threads differ from those of the first run" >&2
    exit 1
  fi
  line_time() { awk -v text="$1" 'index($0, text) { print $1; exit }' "$run/console.txt"; }
  local initialised finished cells steps
  initialised=$(line_time "end of initialization reached...")
  finished=$(line_time "reached end of simulation sucessfully")
  cells=$(sed -n 's/^[0-9.]* MPI num cells: \([0-9]*\) .*/\1/p' "$run/console.txt" | head -n 1)
  steps=$(($(wc -l < "$run/out/temperature.stat") - 3))
  awk -v a="$launched" -v b="$initialised" -v c="$finished" -v d="$ended" -v n="$cells" -v s="$steps" \
    'BEGIN { printf "%.2f %.2f %.2f %s %s\n", b - a, c - b, d - c, n, s }'
}

for t in $threads; do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  kept=
  for ((k = 1; k <= best; ++k)); do
    run_once "$t" "$work/threads$t.$k" > "$work/result"
    read -r startup loop end cells steps < "$work/result"
    [ -n "$first" ] || first=$work/threads$t.$k
    if [ -z "$kept" ] || awk -v a="$loop" -v b="$kept" 'BEGIN { exit !(a < b) }'; then
      kept=$loop
      kept_line="$startup $loop $end $cells $steps"
    fi
  done
  read -r startup loop end cells steps <<< "$kept_line"
  rate=$(awk -v n="$cells" -v s="$steps" -v l="$loop" 'BEGIN { printf "%.4g", n * s / l }')
  [ "$t" != 1 ] || rate1=$rate
  efficiency=-
  [ -z "$rate1" ] || efficiency=$(awk -v r="$rate" -v r1="$rate1" -v t="$t" 'BEGIN { printf "%.2f", r / (t * r1) }')
  printf '%7s %7s %6s %11s %12s %6s %13s %10s   %s\n' \
    "$t" "$cells" "$steps" "$startup" "$loop" "$end" "$(printf '%.3g' "$rate")" "$efficiency" "$load"
done
