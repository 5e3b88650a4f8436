#!/usr/bin/env bash
# Takes every figure of the benchmark page in one go, on the host build
# (ORVAN_NATIVE), for an idle machine (several minutes):
#
#   1. surface routing (surfrout_bench, RouteSurfaceFlow on 1000 x 1000
#      cells): methods 2 and 6 at 1, 4 and all threads, cell updates per
#      second (method 6: sweep cells) and the efficiency t(1) / (n t(n));
#   2. the meteorological interpolation: meteo_bench (model and reference
#      kernel per method, ms per step at 1 thread and all threads and the
#      ratios model / reference), then
#      orvanvzo64's step against the plain kernel (bench/interpolation_step.sh:
#      1000 x 1000 cells, methods 1 and 10, ms per step and their ratio at 1
#      thread and all threads);
#   3. the machine's ceiling for a team (frame_bench,
#      BM_ArithmeticOnEveryThread: the same arithmetic on 1, 4 and 8
#      threads, the time of one thread's share and t(1) / t(n)), and the
#      model's own: one-thread runs of the whole valley (1 day), one pinned
#      to each core, all at once (each time loop, and their sum of
#      t(fastest) / t(core), the cores a team can use at most); then the
#      whole valley (bench/whole_valley.sh, 400 x 300, 2 days) and the
#      complete valley (--model complete, 1 day) at 1, 4 and all threads,
#      the best of three runs each:
#      start-up, time loop, cell-steps per second, efficiency; each fails
#      when the runs' outputs differ;
#   4. groundwater (gwflow_bench, BM_RunTimeStep on 1000 x 1000 cells, two
#      layers): the point iteration (1) and the row solver (2) at 1 and 4
#      threads, ms per sub-step (the fastest of five repetitions) and the
#      efficiency;
#   5. surface routing on a daily step: the daily valley (make_example_basin
#      --complete --daily --size 100x75 --thin-soil --rain 3, surface routing
#      method on) and a copy with "[SurfaceRoutingModel]" off, at 1 thread and
#      all threads: the time loops (best of three, with and without in turn)
#      and their ratio; then a basin of a real daily basin's size
#      (bench/real_basin_daily.sh: the complete valley at daily steps on
#      237 x 237 cells, 46,473 domain cells, 10 soil layers of 0.1 m,
#      methode 3) at all threads: seconds per daily step;
#   6. the parallel regions per step of the whole valley (400 x 300), counted
#      by a probe preloaded in front of the OpenMP runtime's entries that
#      start a team (bench/omp_region_probe.c): the regions of a 2-day run
#      less those of a 1-day run, over the 24 steps between, so the start-up
#      and the end drop out;
#   7. the share of each sub-model in the complete valley's time loop at 1
#      thread, from a perf profile of the running program attached after
#      its start-up (samples of the model's functions grouped by
#      sub-model; what the C library, the maths library, OpenMP and the
#      kernel take is listed apart). Without perf this part is skipped;
#   8. this build beside a reference build of an earlier commit
#      (bench/against_reference.sh: ORVAN_REFERENCE_BUILD, or the commit
#      ORVAN_REFERENCE_COMMIT built in a temporary folder), the whole valley
#      400 x 300 hourly for one day at 1 thread and all threads, the two run
#      alternately, best of three: time loops, cell-steps per second,
#      efficiency, this build's time loop over the reference's, and whether
#      the outputs are the same bytes.
#
#   bash bench/measure_all.sh
#
# The load average is printed before each part: figures taken on a busy
# machine say little.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
all=$(nproc)
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
load() { cut -d' ' -f1-3 /proc/loadavg; }
# A run of the model that failed ends the measurement, with the last lines
# of its console: stop_after_run <console file> <what failed>.
stop_after_run() {
  tail -n 20 "$1" >&2
  echo "measure_all: $2" >&2
  exit 1
}

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DORVAN_BENCHMARKS=ON >/dev/null
bash scripts/build_programs.sh --jobs "$all" build orvanvzo64 make_example_basin surfrout_bench meteo_bench gwflow_bench \
  interpolation_step frame_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-measure.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $all cores, OMP_WAIT_POLICY=$OMP_WAIT_POLICY =="

echo
echo "== 1. surface routing, RouteSurfaceFlow on 1000 x 1000 cells (load average $(load)) =="
build/surfrout_bench --benchmark_filter=RouteSurfaceFlow --benchmark_format=csv 2>/dev/null > "$work/surfrout.csv"
# name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,...
awk -F, -v all="$all" '
  /^"BM_RouteSurfaceFlow/ {
    split($1, p, "/"); sub(/method:/, "", p[2]); sub(/threads:/, "", p[3]); sub(/"/, "", p[3])
    t = p[3] == 0 ? all : p[3]
    rate[p[2], t] = $7; time[p[2], t] = $3; unit = $5; seen[p[2]] = 1; threads[t] = 1
  }
  END {
    printf "%7s %8s %14s %22s %11s\n", "method", "threads", "ms per call", "updates/s (per core)", "efficiency"
    for (m = 2; m <= 6; m += 4) {
      if (!seen[m]) continue
      n = split("1 4 " all, ts, " ")
      for (i = 1; i <= n; ++i) {
        t = ts[i]
        if (i == 3 && t == 4) continue
        if (!((m, t) in rate)) continue
        e = t == 1 ? "1" : sprintf("%.2f", rate[m, t] / (t * rate[m, 1]))
        printf "%7s %8s %14.1f %22s %11s\n", m, t, time[m, t], sprintf("%.3g (%.3g)", rate[m, t], rate[m, t] / t), e
      }
    }
    print "goals: method 2 2e6 per core, method 6 2e7 sweep cells/s per core, efficiency 0.7 at 4 threads"
  }' "$work/surfrout.csv"

echo
echo "== 2. meteorological interpolation, 10^6 cells, 50 stations (load average $(load)) =="
build/meteo_bench --benchmark_format=csv 2>/dev/null > "$work/meteo.csv"
awk -F, -v all="$all" '
  /^"BM_/ {
    name = $1; gsub(/"/, "", name); split(name, p, "/"); sub(/threads:/, "", p[2])
    side = p[1] ~ /Reference/ ? "reference" : "model"
    method = p[1]; sub(/BM_(Reference)?/, "", method)
    ms[method, side, p[2]] = $3; methods[method] = 1
  }
  END {
    printf "%-18s %16s %16s %16s %16s %10s %10s\n", "ms per step", "model, 1", "reference, 1", "model, " all, "reference, " all,
      "ratio, 1", "ratio, " all
    split("Method1Weight2 Method1Weight1_5 Method10 Method11", order, " ")
    for (i = 1; i <= 4; ++i) {
      m = order[i]
      if (!(m in methods)) continue
      printf "%-18s %16.2f %16.2f %16.2f %16.2f %10.2f %10.2f\n", m, ms[m, "model", 1], ms[m, "reference", 1], ms[m, "model", all],
        ms[m, "reference", all], ms[m, "model", 1] / ms[m, "reference", 1], ms[m, "model", all] / ms[m, "reference", all]
    }
  }' "$work/meteo.csv"

echo
echo "== 2b. orvanvzo64's interpolation step against the plain kernel (load average $(load)) =="
ORVAN_SKIP_BUILD=1 bash bench/interpolation_step.sh --threads "1 $all" | sed -n '/^ *threads/,$p'

echo
echo "== 3. the machine's ceiling: the same arithmetic on every thread, 50 ms each (load average $(load)) =="
build/frame_bench --benchmark_filter='BM_ArithmeticOnEveryThread' --benchmark_format=csv 2>/dev/null > "$work/ceiling.csv"
# "BM_ArithmeticOnEveryThread/threads:<n>/real_time",iterations,real_time,...
awk -F, '
  /^"BM_ArithmeticOnEveryThread/ {
    name = $1; gsub(/"/, "", name); split(name, p, "[/:]")
    ms[p[3]] = $3; order[++n] = p[3]
  }
  END {
    printf "%8s %14s %14s\n", "threads", "ms a thread", "t(1) / t(n)"
    for (i = 1; i <= n; ++i) printf "%8s %14.1f %14.2f\n", order[i], ms[order[i]], ms[order[1]] / ms[order[i]]
    print "no efficiency at n threads can pass this share of a core"
  }' "$work/ceiling.csv"

echo
echo "== 3a. the model's own ceiling: one-thread runs of the whole valley (1 day), one pinned to each core, all at once (load average $(load)) =="
# What a team of all cores can reach on the model's own work at this
# moment: the cores' speeds on it differ (and drift), which the arithmetic
# above does not show. Each run's time loop; their capacity is the sum of
# t(fastest) / t(core), in fastest cores.
build/apps/make_example_basin "$work/ceiling" --whole --size 400x300 --days 1 >/dev/null
loop_on_core() {
  local run=$work/core$1
  rm -rf "$run"
  cp -r "$work/ceiling" "$run"
  (cd "$run" && OMP_NUM_THREADS=1 taskset -c "$1" "$root"/build/apps/orvanvzo64 basin.ctl 2>&1 |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > console.txt)
  awk 'index($0, "end of initialization reached...") && !a { a = $1 }
       index($0, "reached end of simulation sucessfully") { b = $1 }
       END { if (a && b) printf "%.2f\n", b - a; else print "failed" }' "$run/console.txt" > "$run/loop"
}
for ((core = 0; core < all; ++core)); do loop_on_core "$core" & done
wait
for ((core = 0; core < all; ++core)); do printf '%s %s\n' "$core" "$(cat "$work/core$core/loop")"; done |
  awk -v all="$all" '
    { core[NR] = $1; t[NR] = $2; if ($2 == "failed") bad = 1; else if (!fast || $2 < fast) fast = $2 }
    END {
      printf "%6s %13s %16s\n", "core", "time loop s", "t(fastest) / t"
      for (i = 1; i <= NR; ++i) {
        if (t[i] == "failed") { printf "%6s %13s\n", core[i], "failed"; continue }
        printf "%6s %13.2f %16.2f\n", core[i], t[i], fast / t[i]; sum += fast / t[i]
      }
      if (!bad) printf "capacity %.2f fastest cores: no efficiency at %d threads against a one-thread run on the fastest core can pass %.2f\n", sum, all, sum / all
    }'

echo
echo "== 3b. whole valley (load average $(load)) =="
bash bench/whole_valley.sh --threads "1 4 $all" --best 3 | sed -n '/^==/,$p'
echo
echo "== 3c. complete valley (load average $(load)) =="
bash bench/whole_valley.sh --model complete --days 1 --threads "1 4 $all" --best 3 | sed -n '/^==/,$p'

echo
echo "== 4. groundwater, BM_RunTimeStep on 1000 x 1000 cells, two layers (load average $(load)) =="
# Five repetitions, the fastest kept: a sub-step is a few iterations of a
# benchmark, and one of them alone moved by a third from run to run.
build/gwflow_bench --benchmark_filter='BM_RunTimeStep/[14]/' --benchmark_repetitions=5 --benchmark_format=csv \
  2>/dev/null > "$work/gwflow.csv"
# "BM_RunTimeStep/<threads>/<method>/real_time",iterations,real_time,...
# (the repetitions' aggregates end in _mean, _median ... and are left out)
awk -F, '
  /^"BM_RunTimeStep[^"]*\/real_time"/ {
    name = $1; gsub(/"/, "", name); split(name, p, "/")
    if (!((p[3], p[2]) in ms) || $3 < ms[p[3], p[2]]) ms[p[3], p[2]] = $3
    seen[p[3]] = 1
  }
  END {
    printf "%-22s %14s %14s %11s\n", "method", "ms, 1 thread", "ms, 4 threads", "efficiency"
    split("point iteration|row solver", label, "|")
    for (m = 1; m <= 2; ++m) {
      if (!seen[m]) continue
      printf "%-22s %14.1f %14.1f %11.2f\n", m " " label[m], ms[m, 1], ms[m, 4], ms[m, 1] / (4 * ms[m, 4])
    }
    print "goal: efficiency 0.7 at 4 threads"
  }' "$work/gwflow.csv"

# Seconds of the time loop of orvanvzo64 in <folder> at <threads>: from
# "end of initialization reached..." to "reached end of simulation
# sucessfully", each console line stamped as it arrives.
# time_loop <folder> <threads> [<core>]: with a core, the run is held on it.
time_loop() {
  local folder=$1 threads=$2 core=${3:-}
  local pin=()
  if [ -n "$core" ] && command -v taskset >/dev/null; then pin=(taskset -c "$core"); fi
  (cd "$folder" && OMP_NUM_THREADS=$threads exec "${pin[@]}" "$root"/build/apps/orvanvzo64 basin.ctl) 2>&1 |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$folder/console.txt"
  awk 'index($0, "end of initialization reached...") { a = $1 }
       index($0, "reached end of simulation sucessfully") { b = $1 }
       END { if (a == "" || b == "") exit 1; printf "%.2f\n", b - a }' "$folder/console.txt"
}

echo
echo "== 5. surface routing on a daily step, the daily valley 100 x 75 (load average $(load)) =="
daily=(--complete --daily --size 100x75 --thin-soil --rain 3 --module SurfaceRoutingModel=1)
build/apps/make_example_basin "$work/daily" "${daily[@]}" >/dev/null
echo "make_example_basin ${daily[*]}"
cp -r "$work/daily" "$work/daily-off"
# The first value line of "[SurfaceRoutingModel]" is its switch: on in the
# one (whatever the generator wrote), off in the other.
switch_routing() {
  awk -v on="$2" 'found == 1 { $1 = on; found = 2 } { print } $0 == "[SurfaceRoutingModel]" { found = 1 }' \
    "$work/daily/basin.ctl.written" > "$1/basin.ctl"
}
mv "$work/daily/basin.ctl" "$work/daily/basin.ctl.written"
switch_routing "$work/daily-off" 0
switch_routing "$work/daily" 1
# Three pairs of runs, with and without in turn: the machine's speed moves
# from minute to minute (the same run took 3.6 s and 5.3 s within ten
# minutes), so the ratio is the median of the pairs' own ratios, each of
# two runs a few seconds apart, and the times shown are the best of three.
# At one thread both run on the same core, the last one: its cores differ
# in speed by up to a half, and the ratio of two runs on different cores
# says more about the cores than the model.
best() { printf '%s\n' "$@" | sort -g | head -1; }
# A run that fails ends the measurement: its ratio would say nothing.
daily_loop() {
  time_loop "$@" || stop_after_run "$1/console.txt" "the daily valley in $1 did not run to its end at $2 threads"
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
printf '%8s %20s %22s %7s   %s\n' threads "with routing, s" "without routing, s" ratio "load average before"
for t in 1 "$all"; do
  before=$(load)
  withs=()
  withouts=()
  ratios=()
  for run in 1 2 3; do
    rm -rf "$work/daily/out" "$work/daily-off/out"
    mkdir "$work/daily/out" "$work/daily-off/out"
    core=$([ "$t" = 1 ] && echo $((all - 1)) || true)
    withs+=("$(daily_loop "$work/daily" "$t" $core)")
    withouts+=("$(daily_loop "$work/daily-off" "$t" $core)")
    ratios+=("$(awk -v a="${withs[-1]}" -v b="${withouts[-1]}" 'BEGIN { printf "%.2f", a / b }')")
  done
  printf '%8s %20s %22s %7s   %s (pairs %s)\n' "$t" "$(best "${withs[@]}")" "$(best "${withouts[@]}")" \
    "$(median "${ratios[@]}")" "$before" "${ratios[*]}"
done
echo "goal: within 3 times at 1 thread and at $all"

echo
echo "== 5b. a real basin's size at daily steps, the complete valley 237 x 237 (load average $(load)) =="
# 46,473 domain cells, daily steps, the soil-water model on 10 layers of
# 0.1 m with methode 3 (bench/real_basin_daily.sh), best of three runs.
ORVAN_SKIP_BUILD=1 bash bench/real_basin_daily.sh --threads "$all" | sed -n '/^==/,$p'

echo
echo "== 6. parallel regions per step, whole valley 400 x 300, $all threads (load average $(load)) =="
cc -O2 -shared -fPIC -o "$work/omp_region_probe.so" bench/omp_region_probe.c -ldl
for days in 1 2; do
  build/apps/make_example_basin "$work/regions$days" --whole --size 400x300 --days "$days" >/dev/null
  if ! (cd "$work/regions$days" && ORVAN_REGION_COUNT_FILE="$work/regions$days/count.txt" \
    LD_PRELOAD="$work/omp_region_probe.so" OMP_NUM_THREADS=$all "$root"/build/apps/orvanvzo64 basin.ctl \
    > "$work/regions$days/console.txt" 2>&1); then
    stop_after_run "$work/regions$days/console.txt" "the whole valley of $days days did not run to its end"
  fi
  # Without a count the probe never stood in front of the runtime: no
  # count is no evidence of no regions.
  if ! [ -s "$work/regions$days/count.txt" ]; then
    echo "measure_all: the region probe counted nothing (not loaded before the OpenMP runtime?)" >&2
    exit 1
  fi
done
awk -v one="$(cat "$work/regions1/count.txt")" -v two="$(cat "$work/regions2/count.txt")" 'BEGIN {
  printf "regions: %d in 1 day, %d in 2 days; per step %.1f (goal: at most 4)\n", one, two, (two - one) / 24 }'

echo
echo "== 7. shares of the complete valley's time loop, 1 thread, perf (load average $(load)) =="
if ! command -v perf >/dev/null 2>&1; then
  echo "perf not found: shares not measured"
else
  build/apps/make_example_basin "$work/complete" --complete --size 400x300 --days 1 >/dev/null
  (cd "$work/complete" && OMP_NUM_THREADS=1 exec "$root"/build/apps/orvanvzo64 basin.ctl > console.txt 2>&1) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! grep -q "end of initialization reached" "$work/complete/console.txt" 2>/dev/null; do
    sleep 0.05
  done
  if perf record -F 999 -p "$pid" -o "$work/perf.data" >/dev/null 2>&1; then
    wait "$pid" || true
    perf report -i "$work/perf.data" --no-children --sort dso,symbol --stdio -q 2>/dev/null |
      awk '
        $1 ~ /%$/ {
          share = $1; sub(/%/, "", share); dso = $2; $1 = $2 = $3 = ""; sym = $0
          group = "rest of the model (frame, settings, statistics, grid output)"
          if (dso != "orvanvzo64") group = "outside the model: " (dso ~ /kernel/ ? "kernel" : dso)
          else if (sym ~ /unsatkernels|uzstep|uztracer|uzstate|unsatzon|SoilTableEntry|SoilHeat|snowlayers|excessice|runoffconc|RunoffConcentration|FieldCapacity|SoilControlPoint|LayeredSnow|SurfaceWaterInteraction/) group = "soil water (unsatzone, soil tables)"
          else if (sym ~ /gwflow/) group = "groundwater"
          else if (sym ~ /surfrout|surfacerouting/) group = "surface routing"
          else if (sym ~ /siltingup/) group = "soil sealing"
          else if (sym ~ /routingclass|abfluss|reservoir|SP_class|AL_class|routing::/) group = "channel routing"
          else if (sym ~ /schnee|snowcell|snowslide|glacier|Glacier|canopysnow/) group = "snow and glaciers"
          else if (sym ~ /expokorr|solar/) group = "radiation correction"
          else if (sym ~ /etpkernels|verdunstung|interzep|interception|irrigation/) group = "evapotranspiration, interception"
          else if (sym ~ /meteo|precicorr|Superposition|StationMesh|TSplines/) group = "meteorological interpolation"
          total[group] += share
        }
        END { for (g in total) printf "%6.1f %%  %s\n", total[g], g }' | sort -rn
  else
    wait "$pid" || true
    echo "perf record failed (perf_event_paranoid?): shares not measured"
  fi
fi
echo
echo "== 8. this build beside the reference build, whole valley 400 x 300, 1 day (load average $(load)) =="
ORVAN_SKIP_BUILD=1 bash bench/against_reference.sh --threads "1 $all" --best 3

echo
echo "== done in $((SECONDS - started)) s =="
