#!/usr/bin/env bash
# Builds the analyzer and opens a bitstream in it: the file given, or with
# none the 1080p sample stream with B pictures, which the sample coder writes
# the first time. On a fresh Debian 12 machine it first installs the packages
# it needs. Usage: bash scripts/run.sh [file.bin]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): run it under a virtual X server, e.g. xvfb-run -a bash scripts/run.sh ${1:-} (package xvfb)." >&2
  exit 1
fi

file=""
if [ $# -gt 0 ]; then
  file=$(realpath -- "$1")
  if [ ! -f "$file" ]; then
    echo "No such file: $1" >&2
    exit 2
  fi
fi

packages=(cmake ninja-build g++ ccache libgtest-dev libgmock-dev libbenchmark-dev qtbase5-dev libmd-dev)
bash scripts/install_packages.sh "${packages[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target OrvoAnalyzer
if [ -z "$file" ]; then
  # Only the one sample stream (30 pictures of 1920x1080; coding takes a while).
  sample=sample_streams/sample_1920x1080_b.bin
  cmake --build build/release --target "$sample"
  file=$(realpath "build/release/$sample")
fi
exec build/release/OrvoAnalyzer "$file"
