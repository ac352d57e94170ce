#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer, ASan, UBSan), writes the
# seed corpora and fuzzes both targets side by side for a bounded time: the
# bitstream target, and the window's fetching, seeded with the written
# streams, the damaged streams, the smaller conformance streams and its
# earlier findings (findings/).
# Any crash, sanitizer report, leak, slow input or out-of-memory fails.
#   FUZZ_BUILD_DIR        build folder (default build/fuzz)
#   FUZZ_SECONDS          fuzzing time of each target (default 60)
#   FUZZ_JOBS             compile jobs (default 3)
#   FUZZ_CONFORMANCE_MAX  conformance streams up to this many bytes seed the fetch
#                         target (default 2000; every seed runs before the clock
#                         counts and a 50 KB stream takes seconds, so raise it
#                         for longer runs only)
#   FUZZ_FETCH_MAX_LEN    longest input of the fetch target (default 16384; the
#                         damaged streams whose faults lie in a later period
#                         need 100000)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
conformanceMax="${FUZZ_CONFORMANCE_MAX:-2000}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=None
cmake --build "$build" -j "${FUZZ_JOBS:-3}" --target bitstream_fuzzer fetch_fuzzer make_seeds

corpus="$build/corpus"
fetchCorpus="$build/fetch_corpus"
rm -rf "$corpus" "$fetchCorpus"
mkdir -p "$corpus" "$fetchCorpus"
"$build/make_seeds" "$corpus" "$fetchCorpus"
# Earlier findings of the fetch target, kept as they were found.
cp "$here"/findings/* "$fetchCorpus"/
# A file becomes a fetch seed behind the walk byte and the click byte, varied
# over the seeds (see FetchFuzzer.cpp).
n=0
while read -r file; do
  printf "\\x$(printf %02x $((n & 7 | (n % 3) << 3)))\\x$(printf %02x $((n * 37 & 255)))" > "$fetchCorpus/file_$n"
  cat "$file" >> "$fetchCorpus/file_$n"
  n=$((n + 1))
done < <(find "$root/tests/streams/robustness" -name '*.bin' | sort
         find "$root/tests/streams/conformance/streams" -name '*.bin' -size -"$((conformanceMax + 1))"c | sort)

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fuzz() {
  "$build/$1" -max_total_time="$seconds" -timeout="$2" -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$3" -print_final_stats=1 "$4"
}
# The fetch target's output waits until the bitstream target is done. Its
# inputs are whole walks that re-decode 416x240 pictures many times over
# under the sanitizers: seconds each.
fuzz fetch_fuzzer 30 "${FUZZ_FETCH_MAX_LEN:-16384}" "$fetchCorpus" > "$build/fetch_fuzzer.log" 2>&1 &
fetch=$!
status=0
fuzz bitstream_fuzzer 10 8192 "$corpus" || status=1
wait "$fetch" || status=1
cat "$build/fetch_fuzzer.log"
if [ "$status" -ne 0 ]; then
  echo "Fuzzing found a fault (see above)."
  exit 1
fi
echo "Fuzzing ran ${seconds} s without findings."
