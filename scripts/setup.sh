#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need.
# Only packages that are missing are installed, so a prepared machine is left alone.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libnetcdf-dev libnetcdf-c++4-dev
  libxml2-utils netcdf-bin gdal-bin
  gnuplot-nox file
  clang libomp-dev libclang-rt-dev
  ccache
  universal-ctags
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
