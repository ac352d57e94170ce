#!/usr/bin/env bash
# Checks that no code compiled with AVX2 flags can replace code of the rest
# of the program: a weak (inline or template) function that an x86 kernel
# object defines and another object defines too could be taken from the x86
# object by the linker and run on a processor without AVX2. Weak data (type
# V: constant tables, vtables, type information) is the same whatever the
# flags; the functions a vtable names are checked themselves.
# Usage: scripts/check-x86-isolation.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
mapfile -t x86objs < <(find "$build" -path '*/x86/*.o' | sort)
if [ ${#x86objs[@]} -eq 0 ]; then
  echo "no x86 kernel objects in $build (scalar-only build)"
  exit 0
fi
mapfile -t others < <(find "$build/CMakeFiles" -name '*.o' ! -path '*/x86/*' | sort)
# The ordinary symbol tables are read (readelf): objects that also carry the
# link-time optimiser's form would show weak data as weak functions to nm.
symbols() { readelf -sW "$@" 2>/dev/null | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8'; }
weak=$(symbols "${x86objs[@]}" | awk '$4 == "FUNC" && $5 == "WEAK" {print $8}' | sort -u)
defined=$(symbols "${others[@]}" | awk '{print $8}' | sort -u)
shared=$(comm -12 <(echo "$weak") <(echo "$defined"))
if [ -n "$shared" ]; then
  echo "x86 kernel objects share weak functions with other objects:"
  echo "$shared" | c++filt
  exit 1
fi
echo "x86 kernel objects share no weak function with the rest ($(echo "$weak" | grep -c . || true) weak functions of their own)"
