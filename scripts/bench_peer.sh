#!/usr/bin/env bash
# Side-by-side decoding benchmark (not a test): the console decoder on each
# 1080p sample stream against the HEVC decoder of ffmpeg on the same source
# coded by x265 (preset medium, the same picture structure) at a size within
# 10 % of the sample stream's. Both decode on one thread; the runs are
# interleaved; the script prints the median wall-clock and CPU times, their
# ratio and each decoder's peak resident memory.
#
#   bash scripts/bench_peer.sh [runs]      (5 runs per decoder by default)
#
# ORVO_DECODE names another console decoder binary to time (an earlier
# build, say). The x265 streams are kept in build/release/bench_peer and
# reused while they are newer than their source and still match the sample
# streams' sizes.
#
# Installs ffmpeg, x265 and GNU time from Debian when missing (through sudo
# when not root), configures and builds build/release and its sample streams.
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
samples=$build/sample_streams
work=$build/bench_peer
mkdir -p "$work"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
command -v ffmpeg > /dev/null || missing+=(ffmpeg)
command -v x265 > /dev/null || missing+=(x265)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" > /dev/null
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target orvo_decode sample_streams > /dev/null
decoder=${ORVO_DECODE:-$build/tests/tools/orvo_decode}

size_of() { stat -L -c %s "$1"; }

# Codes source.yuv (8-bit 4:2:0 1080p, 30 pictures a second) with x265 until
# the stream is within 10 % of target bytes: average-bitrate passes, the
# rate corrected by the size each pass missed by.
code_peer() {
  local source=$1 target=$2 out=$3
  shift 3
  local pictures=$(($(size_of "$source") / (1920 * 1080 * 3 / 2)))
  local kbps=$((target * 8 * 30 / pictures / 1000))
  local attempt size
  within() { [ $((size * 10)) -ge $((target * 9)) ] && [ $((size * 10)) -le $((target * 11)) ]; }
  if [ "$out" -nt "$source" ]; then
    size=$(size_of "$out")
    within && return 0
  fi
  for attempt in 1 2 3 4 5 6; do
    x265 --log-level error --no-progress --input "$source" --input-res 1920x1080 --input-csp i420 --fps 30 \
      --preset medium --bitrate "$kbps" "$@" -o "$out"
    size=$(size_of "$out")
    within && return 0
    kbps=$((kbps * target / size))
  done
  echo "warning: x265 stream of $size bytes against $target after $attempt passes" >&2
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command once; appends "wall cpu peakKB" to a file.
timed() {
  local log=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    echo "error: $* failed" >&2
    exit 1
  }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" >> "$log"
}

column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }

printf '%-30s %9s %9s %9s %9s %7s %7s %9s %9s\n' stream "orvo kB" "x265 kB" "orvo s" "ffmpeg s" "ratio" "cpu x" \
  "orvo MB" "ffmpeg MB"
for spec in "intra:--keyint 1" "inter:--bframes 0" "b:" "inter_qp22:--bframes 0"; do
  name=sample_1920x1080_${spec%%:*}
  read -r -a options <<< "${spec#*:}"
  stream=$samples/$name.bin
  peer=$work/$name.hevc
  code_peer "$samples/$name.yuv" "$(size_of "$stream")" "$peer" "${options[@]}"
  : > "$work/orvo.txt"
  : > "$work/ffmpeg.txt"
  for ((i = 0; i < runs; i++)); do
    timed "$work/orvo.txt" "$decoder" -b "$stream"
    timed "$work/ffmpeg.txt" ffmpeg -hide_banner -loglevel error -threads 1 -i "$peer" -threads 1 -f null -
  done
  orvo=$(column_median "$work/orvo.txt" 1)
  ffm=$(column_median "$work/ffmpeg.txt" 1)
  orvoCpu=$(column_median "$work/orvo.txt" 2)
  ffmCpu=$(column_median "$work/ffmpeg.txt" 2)
  orvoMem=$(column_median "$work/orvo.txt" 3)
  ffmMem=$(column_median "$work/ffmpeg.txt" 3)
  awk -v n="$name" -v a="$(size_of "$stream")" -v b="$(size_of "$peer")" -v o="$orvo" -v f="$ffm" -v oc="$orvoCpu" \
    -v fc="$ffmCpu" -v om="$orvoMem" -v fm="$ffmMem" \
    'BEGIN { printf "%-30s %9.0f %9.0f %9.2f %9.2f %7.2f %7.2f %9.0f %9.0f\n", n, a / 1000, b / 1000, o, f,
             (f > 0 ? o / f : 0), (fc > 0 ? oc / fc : 0), om / 1024, fm / 1024 }'
done
echo "medians of $runs interleaved runs; ratio: wall-clock time against ffmpeg's, cpu x: user+system time against ffmpeg's"
