#!/usr/bin/env bash
# Takes every figure of the benchmark page in one go, on the host build
# (ORVAN_NATIVE), for an idle machine (a few minutes):
#
#   1. surface routing (surfrout_bench, RouteSurfaceFlow on 1000 x 1000
#      cells): methods 2 and 6 at 1, 4 and all threads, cell updates per
#      second (method 6: sweep cells) and the efficiency t(1) / (n t(n));
#   2. the meteorological interpolation (meteo_bench): model and reference
#      kernel per method, ms per step at 1 thread and all threads;
#   3. the whole valley (bench/whole_valley.sh, 400 x 300, 2 days) and the
#      complete valley (--model complete, 1 day) at 1, 4 and all threads:
#      start-up, time loop, cell-steps per second, efficiency; each fails
#      when the runs' outputs differ;
#   4. the share of each sub-model in the complete valley's time loop at 1
#      thread, from a perf profile of the running program attached after
#      its start-up (samples of the model's functions grouped by
#      sub-model; what the C library, the maths library, OpenMP and the
#      kernel take is listed apart). Without perf this part is skipped.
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

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON -DORVAN_NATIVE=ON >/dev/null
cmake --build build -j "$all" --target orvanvzo64 make_example_basin surfrout_bench meteo_bench >/dev/null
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
    printf "%-18s %16s %16s %16s %16s\n", "ms per step", "model, 1", "reference, 1", "model, " all, "reference, " all
    split("Method1Weight2 Method1Weight1_5 Method10 Method11", order, " ")
    for (i = 1; i <= 4; ++i) {
      m = order[i]
      if (!(m in methods)) continue
      printf "%-18s %16.2f %16.2f %16.2f %16.2f\n", m, ms[m, "model", 1], ms[m, "reference", 1], ms[m, "model", all], ms[m, "reference", all]
    }
  }' "$work/meteo.csv"

echo
echo "== 3a. whole valley (load average $(load)) =="
bash bench/whole_valley.sh --threads "1 4 $all" | sed -n '/^==/,$p'
echo
echo "== 3b. complete valley (load average $(load)) =="
bash bench/whole_valley.sh --model complete --days 1 --threads "1 4 $all" | sed -n '/^==/,$p'

echo
echo "== 4. shares of the complete valley's time loop, 1 thread, perf (load average $(load)) =="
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
echo "== done in $((SECONDS - started)) s =="
