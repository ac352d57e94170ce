#!/usr/bin/env bash
# Builds the release and the sanitizer trees, runs every test in both, checks
# that the AVX2 kernel objects share no code with the rest, builds the
# kernel and decoder tests without vector kernels (scalar-only build) and
# runs them, decodes every conformance stream with the console decoder of
# each of the three trees, then fuzzes the bitstream readers for a bounded
# time.
# On a fresh Debian 12 machine it first installs the packages it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ ccache libgtest-dev libgmock-dev libbenchmark-dev
          clang-14 libclang-rt-14-dev qtbase5-dev libmd-dev)
bash scripts/install_packages.sh "${packages[@]}"

jobs=$(nproc)
build_and_test() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

build_and_test build/release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVO_SANITIZE=ON -DORVO_BUILD_BENCHMARKS=OFF
bash scripts/check-x86-isolation.sh build/release
# The scalar-only build: the libraries, the two test programs that hold
# the kernel and decoder tests and the console decoder, no GUI, other tools
# or benchmarks, to keep the run short.
cmake -S . -B build/scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_ENABLE_AVX2=OFF -DORVO_BUILD_BENCHMARKS=OFF
cmake --build build/scalar -j "$jobs" --target CommonLibTests DecoderLibTests orvo_decode
(cd build/scalar && ./tests/CommonLibTests --gtest_brief=1 && ./tests/DecoderLibTests --gtest_brief=1)
# Streams written independently of this decoder: every picture's hash, and
# the output of the random-access streams, must match with each tree's
# console decoder.
for tree in build/release build/sanitize build/scalar; do
  echo "Conformance streams, $tree:"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    tests/streams/conformance/check.sh "$tree/tests/tools/orvo_decode" "$jobs"
done
FUZZ_JOBS=$jobs bash tests/fuzz/run.sh
echo "All tests passed in both trees, every conformance stream decoded exactly in all three and the fuzz run was clean."
