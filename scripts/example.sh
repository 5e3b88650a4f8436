#!/usr/bin/env bash
# Builds orvanvzo64 and the example-basin generator (for this machine's
# vector units: ORVAN_NATIVE, the same results as the portable build),
# generates the example valley into a new folder and runs the model there;
# the programs' console output goes to out/console.txt (and
# out_topmodel/console.txt); then one summary: what the folder holds, the
# water balance of the run (or why its statistics cannot give one), the
# discharge at the outlet with its fit and its hydrograph
# (out/hydrograph.png, drawn by gnuplot), both programs' outflow and why
# they differ; it ends with the model's status and the folder, which is
# kept, and exits with the model's status.
#
#   bash scripts/example.sh [generator options] [-- model arguments]
#
# Without generator options the generator writes the complete valley
# (--complete): 40 x 30 cells, four stations, three weeks of hourly spring
# weather with cold fronts and warm spells, every built vertical process
# (radiation correction, evapotranspiration, interception, snow with two
# ice cells, the soil-water model), groundwater in two aquifer layers,
# surface routing and the channel routing of the upper subbasin into the
# lower one and of that to the outlet through a reservoir; the routed
# discharge in m3/s, as the observed discharge obs.txt (a synthetic series
# the generator writes). Its first step runs alone first (first_step.ctl,
# into out/first_step/), so that the water balance (out/water_balance.txt)
# finds the routing state and the groundwater heads where it starts.
# When the generator wrote basin_topmodel.ctl (the valley for
# orvanvco64), orvanvco64 runs it too (out_topmodel/), and the summary
# sets both programs' total outflow at the outlet side by side. Any
# generator option replaces that default, e.g. the vertical
# model alone, the valley with its meteorology alone, or the small 8 x 6
# basin:
#   bash scripts/example.sh --complete --daily
#   bash scripts/example.sh --whole
#   bash scripts/example.sh --whole --heat --days 7
#   bash scripts/example.sh --valley
#   bash scripts/example.sh --module snow_model=1
#   bash scripts/example.sh --meteo
#   bash scripts/example.sh --valley --days 2 -- basin.ctl -dumpmode:25
#   bash scripts/example.sh --routing -- basin.ctl -mode:routing
# (examples/make_example_basin.cpp lists the options). Model arguments
# replace the default "basin.ctl".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

generator_options=()
model_arguments=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    model_arguments=("$@")
    break
  fi
  generator_options+=("$1")
  shift
done
[ ${#generator_options[@]} -gt 0 ] || generator_options=(--complete)
whole=0
complete=0
for option in "${generator_options[@]}"; do
  [ "$option" != "--whole" ] || whole=1
  [ "$option" != "--complete" ] || whole=1 complete=1
done
# Idle threads of the model sleep rather than spin: on a small grid or a
# busy machine spinning threads take the cores from the working ones.
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
[ ${#model_arguments[@]} -gt 0 ] || model_arguments=(basin.ctl)

bash scripts/setup.sh
# The hydrograph needs gnuplot without a display (its pngcairo terminal).
if ! command -v gnuplot >/dev/null; then
  echo "example.sh: gnuplot is missing: install the Debian package gnuplot-nox (bash scripts/setup.sh does)" >&2
  exit 1
fi
bash scripts/build_programs.sh build orvanvzo64 orvanvco64 make_example_basin water_balance

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-example.XXXXXX")
"$root"/build/apps/make_example_basin "$work" "${generator_options[@]}"
cd "$work"
set +e
# The complete valley's first step alone first (first_step.ctl, into
# out/first_step/): the routing state and the groundwater heads where the
# water balance starts.
first_step=()
if [ "$complete" = 1 ] && [ -f first_step.ctl ] && [ "${model_arguments[*]}" = basin.ctl ]; then
  "$root"/build/apps/orvanvzo64 first_step.ctl >out/first_step/console.txt 2>&1 && first_step=(first_step.ctl)
fi
echo "== orvanvzo64 ${model_arguments[*]}: its console in $work/out/console.txt =="
"$root"/build/apps/orvanvzo64 "${model_arguments[@]}" >out/console.txt 2>&1
status=$?
# The same valley for orvanvco64 (soil model with infiltration ahead of it)
# when the generator wrote its control file: results in out_topmodel/.
topmodel_status=0
if [ -f basin_topmodel.ctl ]; then
  echo "== orvanvco64 basin_topmodel.ctl: its console in $work/out_topmodel/console.txt =="
  "$root"/build/apps/orvanvco64 basin_topmodel.ctl >out_topmodel/console.txt 2>&1
  topmodel_status=$?
fi
set -e
# A program that failed: the end of its console, where it says why.
[ "$status" -eq 0 ] || { echo; tail -n 20 out/console.txt; }
[ "$topmodel_status" -eq 0 ] || { echo; tail -n 20 out_topmodel/console.txt; }

count() { find out -maxdepth 1 -type f -name "$1" 2>/dev/null | wc -l; }
echo
echo "== what the folder holds =="
echo "  basin.ctl, *.asc, *.txt      the control file, the input grids (ASCII) and the station files"
echo "  Orvan_Diag.xml               the diagnostics log (xmllint --noout Orvan_Diag.xml)"
echo "  out/console.txt              what orvanvzo64 printed"
if [ "$whole" = 1 ]; then
  # The statistics of the water balance: one row per step, a column per
  # subbasin (1 upper, 2 lower valley) and their mean, all in mm.
  named() { printf '  out/%-25s %s\n' "$1" "$2"; }
  named precipitation.stat "precipitation after the gauge correction, per subbasin [mm per step]"
  named snowstorage.stat "snow water equivalent (solid and liquid) per subbasin [mm]"
  named istore.stat "interception storage per subbasin [mm]"
  named sb2.stat "soil water of the profile per subbasin [mm]"
  named etr.stat "real evapotranspiration (transpiration, soil, interception, snow) per subbasin [mm per step]"
  named qd.stat "direct runoff per subbasin [mm per step]"
  named qi.stat "interflow per subbasin [mm per step]"
  named qb.stat "base flow per subbasin [mm per step]"
  named qg.stat "total runoff (direct, inter, base and glacier) per subbasin [mm per step]"
  named icemelt.stat "melt from the ice cells per subbasin [mm per step]"
  grids="ASCII grids of %s, one per day, the last again without date (gdalinfo opens them)"
  extension=asc
  if [ "$complete" = 1 ]; then
    [ ! -f out/qgsr.stat ] || named qgsr.stat "surface routing's total runoff, what the channels take, per subbasin [mm per step]"
    [ ! -f out/sstor.stat ] || named sstor.stat "surface water per subbasin [mm]"
    [ ! -f out/heads2.bin ] ||
      named heads2.bin "heads of aquifer layer 2 at the end (binary grid) [m]; balance2.sum its balance grid's sum"
    named first_step/ "the first step run alone (first_step.ctl): the state where the water balance starts"
    # The heads carry the balance's groundwater: every grid in double
    # precision, named .bin (docs/gridio.md: a twelve-value header).
    grids="binary grids (double precision) of %s, one per day, the last again without date (.bin)"
    extension=bin
  fi
  for input in temperature precipitation air_humidity wind_speed global_radiation snowtotal sb1; do
    # shellcheck disable=SC2059
    printf "  out/%-25s %s $(printf "$grids" "$input")\n" "${input}_*" "$(count "${input}_*")"
  done
  printf '  out/%-25s %s statistics of every process, one row per step\n' "*.stat" "$(count '*.stat')"
  printf '  out/%-25s %s grids derived at the start-up\n' "*.intern.*" "$(count '*.intern.*')"
  printf '  out/%-25s %s grids written at the end (.%s)\n' "*.$extension" "$(count "*.$extension")" "$extension"
else
  for stat in out/*.stat; do
    [ -e "$stat" ] || continue
    input=$(basename "$stat" .stat)
    printf '  out/%-25s zone means of %s, one row per step\n' "$input.stat" "$input"
    printf '  out/%-25s %s ASCII grids of %s, one per day, and out/%s.asc the last (gdalinfo opens them)\n' \
      "${input}_*" "$(count "${input}_*")" "$input" "$input"
  done
  printf '  out/%-25s %s grids derived at the start-up\n' "*.intern.*" "$(count '*.intern.*')"
fi
# The water balance (examples/water_balance.cpp): from the run's water
# account (out/water_account.txt, which the examples keep), else from its
# statistics; written to out/water_balance.txt. A run without what it
# needs gets the reason instead, one whose balance does not close the
# residual's.
balance=
if [ "$status" -eq 0 ]; then
  echo
  set +e
  balance=$("$root"/build/apps/water_balance . "${model_arguments[0]}" ${first_step[@]+"${first_step[@]}"} 2>&1)
  balance_status=$?
  set -e
  case $balance_status in
    0) echo "== water balance (out/water_balance.txt) =="; echo "$balance" ;;
    3) echo "== water balance (out/water_balance.txt) =="; echo "${balance%water_balance: *}"
       echo "== the balance does not close: ${balance##*water_balance: } ==" ;;
    *) echo "== no water balance: ${balance#water_balance: } =="; balance= ;;
  esac
fi
# The basin's column of a line of the balance table (its last number).
balance_term() { printf '%s\n' "$balance" | awk -v label="$1" 'substr($0, 1, 28) ~ "^" label " *$" { print $NF }'; }

# The outlet: the last routing description's column of the routed
# discharge, in m3/s with the measure 1 of "[output_interval]" (the
# complete valley), else mm per routing step over its catchment (the
# area of its "TG" line); obs.txt is in m3/s.
outlet_awk='
  BEGIN {
    step = 60; measure = 0
    while ((getline line < control) > 0) {
      if (line ~ /^\[/) { section = line; n = 0; continue }
      ++n
      if (section ~ /^\[output_interval\]/ && n == 3) { split(line, word, /[ \t]+/); measure = word[1] }
      if (section ~ /^\[routing_model\]/ && n == 2) { split(line, word, /[ \t]+/); step = word[1] }
      if (line ~ /^TG /) { split(line, word, /[ =,()]+/); area = word[4]; code = word[2] }
    }
    # [m3/s] of a value; [mm over the catchment] of a value of one step.
    toM3s = measure == 1 ? 1 : area * 1000 / (step * 60)
    toMm = measure == 1 ? step * 60 / (area * 1000) : 1
  }'
if [ "$status" -eq 0 ] && [ "$complete" = 1 ] && [ -f out/qrouted.txt ]; then
  echo
  echo "== discharge at the outlet =="
  awk -v control="${model_arguments[0]}" "$outlet_awk"'
    FNR <= 3 { next }
    /^---/ { fits = 1; next }
    fits && /^(LIN|LOG)\. R-SQUARE/ { fit[$1] = $NF; next }
    !fits {
      total += $NF * toMm
      if ($NF > peak || FNR == 4) { peak = $NF; date = sprintf("%d.%d.%d %02d:00", $3, $2, $1, $4) }
    }
    END {
      printf "  subbasin %s, catchment %.2f km2\n", code, area
      printf "  peak discharge          %.4f m3/s at %s\n", peak * toM3s, date
      printf "  total outflow           %.3f mm over the basin\n", total
      printf "  fit to obs.txt          R2 %s, R2 of the logarithms %s (shift 0)\n", fit["LIN."], fit["LOG."]
      printf "                          obs.txt is a synthetic series the generator writes from closed formulas,\n"
      printf "                          and the valley is not calibrated: the fit shows that the comparison\n"
      printf "                          works, not that the model has skill\n"
      printf "  out/qrouted.txt         routed discharge per subbasin [%s], then the goodness of fit\n",
        measure == 1 ? "m3/s" : "mm per routing step over its catchment"
      printf "                          against obs.txt for shifts of -10..10 steps\n"
      printf "  out/res1.txt            the reservoir at the outlet: level, volume, inflow, release per step\n"
    }' out/qrouted.txt
fi

# Both programs' outflow at the outlet side by side, and why they differ.
# orvanvco64's routed discharge is in mm per step over each catchment (the
# outlet's column last); its statistics give the basin's mean (the last
# column) of the terms of its soil model.
stat_sum() { awk 'FNR > 3 { total += $NF } END { printf "%.1f", total }' "$1"; }
stat_change() { awk 'FNR == 4 { first = $NF } FNR > 3 { last = $NF } END { printf "%.1f", last - first }' "$1"; }
if [ "$topmodel_status" -eq 0 ] && [ -f out_topmodel/qrouted.txt ]; then
  echo
  echo "== total outflow at the outlet, and why the two programs differ =="
  if [ "$status" -eq 0 ] && [ -f out/qrouted.txt ]; then
    outflow=$(awk -v control="${model_arguments[0]}" "$outlet_awk"'
      FNR <= 3 { next } /^---/ { exit } { total += $NF * toMm } END { printf "%.3f", total }' out/qrouted.txt)
    printf '  %-30s %s mm over the basin\n' "orvanvzo64 ${model_arguments[0]}" "$outflow"
    if [ -n "$balance" ] && [ -n "$(balance_term entered)" ]; then
      # From the water account: its parts' changes.
      printf '      of %.1f mm that entered, %.1f mm evaporated; the soil-water model keeps most of the\n' \
        "$(balance_term entered)" "$(balance_term evaporated)"
      printf '      rest in the 2 m soil profile (%.1f mm more at the end) and the aquifer (%.1f mm); the rivers\n' \
        "$(balance_term '  soil')" "$(balance_term '  groundwater')"
      printf '      and the reservoir changed by %.1f mm\n' "$(balance_term '  rivers')"
    elif [ -n "$balance" ]; then
      printf '      of %.1f mm of precipitation, evapotranspiration took %.1f mm; the soil-water\n' \
        "$(balance_term precipitation)" "$(balance_term 'real evapotranspiration')"
      printf '      model keeps most of the rest in the 2 m soil profile (%.1f mm more at the end) and aquifer\n' \
        "$(balance_term '  soil profile')"
      printf '      layer 2 (%.1f mm); the water works took %.1f mm from the reservoir, which changed by %.1f mm\n' \
        "$(balance_term '  aquifer layer 2')" "$(balance_term abstractions)" "$(balance_term '  reservoirs')"
    fi
  fi
  topmodel_outflow=$(awk 'FNR <= 3 { next } /^---/ { exit } { total += $NF } END { printf "%.3f", total }' \
    out_topmodel/qrouted.txt)
  printf '  %-30s %s mm over the basin\n' "orvanvco64 basin_topmodel.ctl" "$topmodel_outflow"
  printf '      of %s mm of precipitation, evapotranspiration took %s mm; rain above Pgrenz (1 mm/h)\n' \
    "$(stat_sum out_topmodel/precipitation.stat)" "$(stat_sum out_topmodel/etr.stat)"
  printf '      bypasses its soil store into the drainage storage and leaves within hours: direct runoff\n'
  printf '      %s mm, interflow and base flow %s mm (base flow %s mm); its soil store changed by %s mm\n' \
    "$(stat_sum out_topmodel/qd.stat)" "$(stat_sum out_topmodel/qi.stat)" "$(stat_sum out_topmodel/qb.stat)" \
    "$(stat_change out_topmodel/sb.stat)"
fi

# The hydrograph of the outlet: the routed and the observed discharge
# [m3/s] over the run, drawn by gnuplot into a PNG without a display.
hydrograph=
if [ "$status" -eq 0 ] && [ "$complete" = 1 ] && [ -f out/qrouted.txt ] && [ -f obs.txt ]; then
  awk -v control="${model_arguments[0]}" "$outlet_awk"'
    FNR == NR { if (FNR > 1) observed[sprintf("%d-%02d-%02dT%02d", $1, $2, $3, $4)] = $5; next }
    FNR <= 3 { next }
    /^---/ { fits = 1 }
    fits { next }
    {
      key = sprintf("%d-%02d-%02dT%02d", $1, $2, $3, $4)
      printf "%s:00 %.6f %s\n", key, $NF * toM3s, key in observed ? observed[key] : "NaN"
    }' obs.txt out/qrouted.txt >out/hydrograph.txt
  gnuplot <<'PLOT'
set terminal pngcairo size 1000,500 font "sans,10"
set output "out/hydrograph.png"
set title "The example valley: discharge at the outlet"
set xdata time
set timefmt "%Y-%m-%dT%H:%M"
set format x "%d.%m."
set xlabel "2001"
set ylabel "discharge [m^3/s]"
set key top right
set grid
plot "out/hydrograph.txt" using 1:2 with lines lw 2 title "routed (out/qrouted.txt)", \
     "out/hydrograph.txt" using 1:3 with lines lw 1 dt 2 title "observed (obs.txt, synthetic)"
PLOT
  hydrograph=$work/out/hydrograph.png
fi

# The last lines: the picture, how the model ended and where its results are.
[ "$status" -ne 0 ] || status=$topmodel_status
echo
[ -z "$hydrograph" ] || echo "== hydrograph: $hydrograph =="
echo "== exit status: $status =="
echo "== results in $work (kept) =="
exit "$status"
