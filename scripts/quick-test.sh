#!/usr/bin/env bash
# The developers' quick check: the optimised build for this machine's vector
# units (ORVAN_NATIVE) and every test once, with 4 threads. CI runs
# scripts/test.sh, which adds the one-thread pass, the sanitizer build, the
# fuzz targets and the example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVAN_BENCHMARKS=ON -DORVAN_NATIVE=ON -DORVAN_LTO=OFF -DORVAN_PGO= >/dev/null
cmake --build build -j "$(nproc)"
cd build
OMP_NUM_THREADS=4 ctest --output-on-failure -j "$(nproc)" --timeout 300
