#!/usr/bin/env bash
# Builds the bitstream fuzz target with clang-14 (libFuzzer, ASan, UBSan),
# writes a seed corpus with the test writers and fuzzes for a bounded time.
# Any crash, sanitizer report, leak, slow input or out-of-memory fails.
#   FUZZ_BUILD_DIR  build folder (default build/fuzz)
#   FUZZ_SECONDS    fuzzing time (default 60)
#   FUZZ_JOBS       compile jobs (default 3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=None
cmake --build "$build" -j "${FUZZ_JOBS:-3}" --target bitstream_fuzzer make_seeds

corpus="$build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/make_seeds" "$corpus"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build/bitstream_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -max_len=8192 -print_final_stats=1 "$corpus"
echo "Fuzzing ran ${seconds} s without findings."
