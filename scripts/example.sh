#!/usr/bin/env bash
# Builds orvanvzo64 and the example-basin generator, generates the example
# basin into a temporary folder and runs the model there; prints the console,
# the diagnostics file and the exit status, and exits with that status.
#
#   bash scripts/example.sh [generator options] [-- model arguments]
#
# Generator options (examples/make_example_basin.cpp): --module <name>=<switch>[/<minutes>],
# --without <section>. Model arguments replace the default "basin.ctl", e.g.
#   bash scripts/example.sh --module snow_model=1
#   bash scripts/example.sh -- basin.ctl -dumpmode:25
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
[ ${#model_arguments[@]} -gt 0 ] || model_arguments=(basin.ctl)

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target orvanvzo64 make_example_basin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root"/build/apps/make_example_basin "$work" ${generator_options[@]+"${generator_options[@]}"}
cd "$work"
set +e
"$root"/build/apps/orvanvzo64 "${model_arguments[@]}"
status=$?
set -e
echo "== Orvan_Diag.xml =="
cat Orvan_Diag.xml
echo "== written into out/ =="
ls out
echo "== exit status: $status =="
exit "$status"
