#!/usr/bin/env bash
# Builds orvanvzo64 and the example-basin generator, generates the example
# valley into a new folder and runs the model there; prints the console,
# then where the results are and what they hold, then the water balance of
# the run (or why its statistics cannot give one), and exits with the
# model's status. The folder is kept.
#
#   bash scripts/example.sh [generator options] [-- model arguments]
#
# Without generator options the generator writes the valley (--valley):
# 40 x 30 cells, four stations, three weeks of hourly weather. Any
# generator option replaces that default, e.g. the small 8 x 6 basin:
#   bash scripts/example.sh --module snow_model=1
#   bash scripts/example.sh --meteo
#   bash scripts/example.sh --valley --days 2 -- basin.ctl -dumpmode:25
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
[ ${#generator_options[@]} -gt 0 ] || generator_options=(--valley)
[ ${#model_arguments[@]} -gt 0 ] || model_arguments=(basin.ctl)

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target orvanvzo64 make_example_basin water_balance

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-example.XXXXXX")
"$root"/build/apps/make_example_basin "$work" "${generator_options[@]}"
cd "$work"
set +e
"$root"/build/apps/orvanvzo64 "${model_arguments[@]}"
status=$?
set -e

count() { find out -maxdepth 1 -type f -name "$1" 2>/dev/null | wc -l; }
echo
echo "== exit status: $status =="
echo "== results in $work (kept) =="
echo "  basin.ctl, *.asc, *.txt      the control file, the grids and the station files"
echo "  Orvan_Diag.xml               the diagnostics log (xmllint --noout Orvan_Diag.xml)"
for stat in out/*.stat; do
  [ -e "$stat" ] || continue
  input=$(basename "$stat" .stat)
  printf '  out/%-25s zone means of %s, one row per step\n' "$input.stat" "$input"
  printf '  out/%-25s %s ASCII grids of %s, one per day, and out/%s.asc the last (gdalinfo opens them)\n' \
    "${input}_*" "$(count "${input}_*")" "$input" "$input"
done
printf '  out/%-25s %s grids derived at the start-up\n' "*.intern.*" "$(count '*.intern.*')"
# The water balance from the run's statistics (examples/water_balance.cpp);
# a run without the statistics it needs gets the reason instead.
if [ "$status" -eq 0 ]; then
  echo
  if balance=$("$root"/build/apps/water_balance . "${model_arguments[0]}" 2>&1); then
    echo "$balance"
  else
    echo "== no water balance: ${balance#water_balance: } =="
  fi
fi
exit "$status"
