#!/usr/bin/env bash
# Builds orvanvzo64 and the example-basin generator (for this machine's
# vector units: ORVAN_NATIVE, the same results as the portable build),
# generates the example valley into a new folder and runs the model there;
# prints the console, then what the folder holds and the water balance of
# the run (or why its statistics cannot give one), and ends with the
# model's status and the folder, which is kept; exits with the model's
# status.
#
#   bash scripts/example.sh [generator options] [-- model arguments]
#
# Without generator options the generator writes the complete valley
# (--complete): 40 x 30 cells, four stations, three weeks of hourly spring
# weather with cold fronts and warm spells, every built vertical process
# (radiation correction, evapotranspiration, interception, snow with two
# ice cells, the soil-water model), groundwater in two aquifer layers,
# surface routing and the channel routing of the upper subbasin into the
# lower one and of that to the outlet through a reservoir; the summary
# then also gives the outlet's peak discharge, its date and the total
# outflow. Its first step runs alone first (first_step.ctl, into
# out/first_step/), so that the water balance (out/water_balance.txt)
# finds the routing state and the groundwater heads where it starts.
# When the generator wrote basin_topmodel.ctl (the valley for
# orvanvco64), orvanvco64 runs it too (out_topmodel/), and the summary
# lists both programs' total outflow at the outlet side by side. Any
# generator option replaces that default, e.g. the vertical
# model alone, the valley with its meteorology alone, or the small 8 x 6
# basin:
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_NATIVE=ON >/dev/null
cmake --build build -j "$(nproc)" --target orvanvzo64 make_example_basin water_balance
cmake --build build -j "$(nproc)" --target orvanvco64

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
"$root"/build/apps/orvanvzo64 "${model_arguments[@]}"
status=$?
set -e

count() { find out -maxdepth 1 -type f -name "$1" 2>/dev/null | wc -l; }
echo
echo "== what the folder holds =="
echo "  basin.ctl, *.asc, *.txt      the control file, the grids and the station files"
echo "  Orvan_Diag.xml               the diagnostics log (xmllint --noout Orvan_Diag.xml)"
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
  if [ "$complete" = 1 ]; then
    named qgsr.stat "surface routing's total runoff, what the channels take, per subbasin [mm per step]"
    named sstor.stat "surface water per subbasin [mm]"
    named heads2.asc "heads of aquifer layer 2 at the end (binary grid) [m]; balance2.sum its balance grid's sum"
    named first_step/ "the first step run alone (first_step.ctl): the state where the water balance starts"
    # The heads carry the balance's groundwater: every grid in double precision.
    grids="binary grids (double precision) of %s, one per day, the last again without date"
  fi
  for input in temperature precipitation air_humidity wind_speed global_radiation snowtotal sb1; do
    # shellcheck disable=SC2059
    printf "  out/%-25s %s $(printf "$grids" "$input")\n" "${input}_*" "$(count "${input}_*")"
  done
  printf '  out/%-25s %s statistics of every process, one row per step\n' "*.stat" "$(count '*.stat')"
  printf '  out/%-25s %s grids derived at the start-up\n' "*.intern.*" "$(count '*.intern.*')"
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
# The water balance from the run's statistics (examples/water_balance.cpp),
# written to out/water_balance.txt; a run without what it needs gets the
# reason instead, one whose balance does not close the residual's.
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
    *) echo "== no water balance: ${balance#water_balance: } ==" ;;
  esac
fi
# The outlet: the last routing description's column of the routed
# discharge (mm per hour over its catchment, the area of its "TG" line).
if [ "$status" -eq 0 ] && [ "$complete" = 1 ] && [ -f out/qrouted.txt ]; then
  echo
  echo "== discharge at the outlet =="
  awk -v control="${model_arguments[0]}" '
    BEGIN {
      while ((getline line < control) > 0) {
        if (line ~ /^TG /) { split(line, word, /[ =,()]+/); area = word[4]; code = word[2] }
      }
    }
    FNR <= 3 { next }
    /^---/ { fits = 1; next }
    fits && /^(LIN|LOG)\. R-SQUARE/ { fit[$1] = $NF; next }
    !fits {
      total += $NF
      if ($NF > peak || FNR == 4) { peak = $NF; date = sprintf("%d.%d.%d %02d:00", $3, $2, $1, $4) }
    }
    END {
      printf "  subbasin %s, catchment %.2f km2\n", code, area
      printf "  peak discharge          %.4f m3/s at %s\n", peak * area * 1000 / 3600, date
      printf "  total outflow           %.3f mm over the basin\n", total
      printf "  fit to obs.txt          R2 %s, R2 of the logarithms %s (shift 0)\n", fit["LIN."], fit["LOG."]
      printf "  out/qrouted.txt         routed discharge per subbasin [mm per hour over its catchment],\n"
      printf "                          then the goodness of fit against obs.txt for shifts of -10..10 h\n"
      printf "  out/res1.txt            the reservoir at the outlet: level, volume, inflow, release per step\n"
    }' out/qrouted.txt
fi
# The same valley for orvanvco64 (soil model with infiltration ahead of it)
# when the generator wrote its control file: results in out_topmodel/.
if [ -f basin_topmodel.ctl ]; then
  echo
  echo "== orvanvco64 basin_topmodel.ctl =="
  set +e
  "$root"/build/apps/orvanvco64 basin_topmodel.ctl
  topmodel_status=$?
  set -e
  echo "== orvanvco64: exit status $topmodel_status, statistics in $work/out_topmodel (qg.stat total runoff," \
    "infex.stat infiltration excess, qrouted.txt routed discharge, storage.txt the storage content) =="
  [ "$status" -ne 0 ] || status=$topmodel_status
  # Both programs' outflow at the outlet side by side: the last column of
  # each routed-discharge file (mm per hour over the whole basin) summed
  # over the steps, as in the outlet summary above.
  outlet_total() {
    awk 'FNR <= 3 { next } /^---/ { exit } { total += $NF } END { printf "%.3f mm over the basin", total }' "$1"
  }
  if [ "$topmodel_status" -eq 0 ] && [ -f out_topmodel/qrouted.txt ]; then
    echo
    echo "== total outflow at the outlet =="
    if [ "$status" -eq 0 ] && [ -f out/qrouted.txt ]; then
      printf '  %-30s %s\n' "orvanvzo64 ${model_arguments[0]}" "$(outlet_total out/qrouted.txt)"
    fi
    printf '  %-30s %s\n' "orvanvco64 basin_topmodel.ctl" "$(outlet_total out_topmodel/qrouted.txt)"
  fi
fi
# The last two lines: how the model ended and where its results are.
echo
echo "== exit status: $status =="
echo "== results in $work (kept) =="
exit "$status"
