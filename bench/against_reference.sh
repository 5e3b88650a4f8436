#!/usr/bin/env bash
# Times this build's orvanvzo64 beside a reference build of an earlier
# commit on the whole valley (make_example_basin --whole, hourly), at 1
# thread and at all threads, the two programs run alternately: run 1 of the
# reference, run 1 of this build, run 2 of the reference ... so that both
# meet the machine in the same state, and the best time loop of each is
# kept. Prints per thread count the time loops, the cell-steps per second,
# the efficiency t(1) / (n t(n)) of each build, the ratio of this build's
# time loop to the reference's (best against best, and the median of the
# pairs' own ratios), whether every run wrote the same bytes as the
# reference's first run, and the load average before each thread count.
# One-thread runs are held on the last core.
#
#   bash bench/against_reference.sh [--size <n>x<m>] [--days <n>] [--best <n>] [--threads "<t> ..."]
#
# Defaults: --size 400x300, --days 1 (24 hourly steps), --best 3,
# --threads "1 $(nproc)". The reference: ORVAN_REFERENCE_BUILD=<folder>, a
# build folder holding apps/orvanvzo64; without it the commit
# ORVAN_REFERENCE_COMMIT (default b973347) is exported from this checkout
# into a temporary folder and built there as it built its programs (Release,
# ORVAN_NATIVE, ORVAN_LTO; this build adds the training run's profile,
# scripts/build_programs.sh); ccache makes that quick when it has seen the
# sources. ORVAN_SKIP_BUILD=1 leaves this checkout's build/ as it
# is. A run that fails, or outputs that differ, end the script with status 1
# (after the table).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

size=400x300
days=1
best=3
threads="1 $(nproc)"
usage() {
  echo "usage: bash bench/against_reference.sh [--size <n>x<m>] [--days <n>] [--best <n>] [--threads \"<t> ...\"]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --size) size=$2 ;;
    --days) days=$2 ;;
    --best) best=$2; [ "$best" -ge 1 ] 2>/dev/null || usage ;;
    --threads) threads=$2 ;;
    *) usage ;;
  esac
  shift 2
done
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_NATIVE=ON -DORVAN_LTO=ON)

if [ "${ORVAN_SKIP_BUILD:-0}" != 1 ]; then
  bash scripts/build_programs.sh build orvanvzo64 make_example_basin >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-against.XXXXXX")
trap 'rm -rf "$work"' EXIT
reference=${ORVAN_REFERENCE_BUILD:-}
commit=${ORVAN_REFERENCE_COMMIT:-b973347}
if [ -z "$reference" ]; then
  mkdir "$work/source"
  git archive "$commit" | tar -x -C "$work/source"
  cmake -S "$work/source" -B "$work/source/build" "${options[@]}" >/dev/null
  cmake --build "$work/source/build" -j "$(nproc)" --target orvanvzo64 >/dev/null
  reference=$work/source/build
fi
[ -x "$reference/apps/orvanvzo64" ] || { echo "against_reference: no $reference/apps/orvanvzo64" >&2; exit 1; }

build/apps/make_example_basin "$work/valley" --whole --size "$size" --days "$days" >/dev/null

# One run of <program> at <threads> in the folder <run> (a fresh copy of the
# valley), held on <core> when given: prints the seconds of its time loop,
# from "end of initialization reached..." to "reached end of simulation
# sucessfully", each console line stamped as it arrives.
time_loop() {
  local program=$1 t=$2 run=$3 core=${4:-} pin=()
  if [ -n "$core" ] && command -v taskset >/dev/null; then pin=(taskset -c "$core"); fi
  rm -rf "$run"
  cp -r "$work/valley" "$run"
  if ! (cd "$run" && OMP_NUM_THREADS=$t exec "${pin[@]}" "$program" basin.ctl) 2>&1 |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$run/console.txt"; then
    :
  fi
  awk 'index($0, "end of initialization reached...") { a = $1 }
       index($0, "reached end of simulation sucessfully") { b = $1 }
       END { if (a == "" || b == "") exit 1; printf "%.3f\n", b - a }' "$run/console.txt"
}

cells=
steps=
first=
status=0
same=yes
declare -A kept
printf '%8s %14s %14s %12s %12s %9s %9s %11s %14s   %s\n' threads "reference s" "this build s" "ref cells/s" \
  "cells/s" "ref eff" "eff" "ratio best" "ratio median" "load average before"
for t in $threads; do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  core=$([ "$t" = 1 ] && echo $(($(nproc) - 1)) || true)
  refs=()
  news=()
  ratios=()
  for ((k = 1; k <= best; ++k)); do
    for side in reference this; do
      program=$root/build/apps/orvanvzo64
      [ "$side" = this ] || program=$reference/apps/orvanvzo64
      run=$work/$side.$t.$k
      if ! seconds=$(time_loop "$program" "$t" "$run" $core); then
        tail -n 20 "$run/console.txt" >&2
        echo "against_reference: the $side build did not run to its end at $t threads" >&2
        exit 1
      fi
      if [ -z "$first" ]; then
        first=$run
      elif ! diff -rq "$first/out" "$run/out" >/dev/null; then
        same=no
        status=1
        echo "against_reference: the outputs of the $side build at $t threads (run $k) differ from the reference's" >&2
      fi
      if [ "$side" = reference ]; then refs+=("$seconds"); else news+=("$seconds"); fi
    done
    ratios+=("$(awk -v a="${news[-1]}" -v b="${refs[-1]}" 'BEGIN { printf "%.3f", a / b }')")
  done
  if [ -z "$cells" ]; then
    cells=$(sed -n 's/^[0-9.]* MPI num cells: \([0-9]*\) .*/\1/p' "$first/console.txt" | head -n 1)
    steps=$(($(wc -l < "$first/out/temperature.stat") - 3))
  fi
  ref=$(printf '%s\n' "${refs[@]}" | sort -g | head -1)
  new=$(printf '%s\n' "${news[@]}" | sort -g | head -1)
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "$(((${#ratios[@]} + 1) / 2))p")
  kept[ref, $t]=$ref
  kept[new, $t]=$new
  awk -v t="$t" -v r="$ref" -v n="$new" -v r1="${kept[ref, 1]:-}" -v n1="${kept[new, 1]:-}" -v c="$cells" \
    -v s="$steps" -v m="$median" -v load="$load" -v pairs="${ratios[*]}" 'BEGIN {
      er = r1 == "" ? "-" : sprintf("%.2f", r1 / (t * r)); en = n1 == "" ? "-" : sprintf("%.2f", n1 / (t * n))
      printf "%8s %14.2f %14.2f %12.3g %12.3g %9s %9s %11.3f %14s   %s (pairs %s)\n",
        t, r, n, c * s / r, c * s / n, er, en, n / r, m, load, pairs
    }'
done
echo "cells $cells, steps $steps; outputs the same bytes as the reference's at every thread count: $same"
echo "goals: 3.0e6 cell-steps/s and efficiency 0.85 at 8 threads; the 1-thread ratio at most 0.75"
exit "$status"
