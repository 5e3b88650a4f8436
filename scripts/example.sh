#!/usr/bin/env bash
# Builds orvanvzo64, generates the example basin into a temporary folder and
# runs the model there; prints the console, the diagnostics file and the status.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target orvanvzo64

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root"/examples/tiny/. "$work"/
cd "$work"
set +e
"$root"/build/apps/orvanvzo64 basin.ctl
status=$?
set -e
echo "== Orvan_Diag.xml =="
cat Orvan_Diag.xml
echo "== exit status: $status =="
exit "$status"
