// Inverse and forward transform kernels: one batch of N lines of N points (one
// pass of an N x N block), with dense coefficients over the 16-bit range for
// the inverse and 10-bit residuals for the forward kernels, and for the
// 64-point DCT-II also the zero tail of 32 that every 64-sample side passes.

#include "CommonLib/TrQuant_EMT.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// The table lookup needs size to be a power of two from 2 to 64; the loop finds its log2, e.g. 64
// gives 6.
void inverseKernel(benchmark::State& state, TransType type, int size, int zeroTail)
{
  int log2 = 0;
  while ((1 << log2) < size)
  {
    log2++;
  }
  // Tables are indexed from side 2, so side 2 reads slot 0 and side 64 reads slot 5.
  InvTrans* const  kernel = fastInvTrans[type][log2 - 1];
  // One line per point makes an N x N block, e.g. 64 x 64 = 4096 coefficients.
  const int        lines  = size;
  // A fixed seed gives every run and build the same input.
  std::mt19937     rng(1);
  std::vector<int> src(size_t(size * lines));
  for (int& v: src)
  {
    v = std::uniform_int_distribution<int>(-32768, 32767)(rng);
  }
  std::vector<int> dst(src.size());
  for (auto _: state)
  {
    // Shift 7 is fixed; the last two arguments are the 16-bit bounds that also drew the input.
    kernel(src.data(), dst.data(), 7, lines, 0, zeroTail, -32768, 32767);
    // These two calls keep the writes to dst from being dropped as unused.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // Items count samples, size times lines per iteration, so rates compare across sizes.
  state.SetItemsProcessed(state.iterations() * int64_t(size) * lines);
}

void forwardKernel(benchmark::State& state, TransType type, int size, int zeroTail)
{
  int log2 = 0;
  while ((1 << log2) < size)
  {
    log2++;
  }
  FwdTrans* const  kernel = fastFwdTrans[type][log2 - 1];
  const int        lines  = size;
  std::mt19937     rng(1);
  std::vector<int> src(size_t(size * lines));
  for (int& v: src)
  {
    v = std::uniform_int_distribution<int>(-1024, 1023)(rng);
  }
  std::vector<int> dst(src.size());
  for (auto _: state)
  {
    // The shift follows the size: side 4 gives 3, side 64 gives 7.
    kernel(src.data(), dst.data(), log2 + 1, lines, 0, zeroTail);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(size) * lines);
}
}   // namespace

// Captured arguments are type, side and zero tail; the second name becomes the case's suffix.
BENCHMARK_CAPTURE(inverseKernel, DCT2_B2, DCT2, 2, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT2_B4, DCT2, 4, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT2_B8, DCT2, 8, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT2_B16, DCT2, 16, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT2_B32, DCT2, 32, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT2_B64, DCT2, 64, 0);
// The 64-point case runs with and without the zero tail of 32.
BENCHMARK_CAPTURE(inverseKernel, DCT2_B64_zeroTail32, DCT2, 64, 32);
BENCHMARK_CAPTURE(inverseKernel, DST7_B4, DST7, 4, 0);
BENCHMARK_CAPTURE(inverseKernel, DST7_B8, DST7, 8, 0);
BENCHMARK_CAPTURE(inverseKernel, DST7_B16, DST7, 16, 0);
BENCHMARK_CAPTURE(inverseKernel, DST7_B32, DST7, 32, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT8_B4, DCT8, 4, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT8_B8, DCT8, 8, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT8_B16, DCT8, 16, 0);
BENCHMARK_CAPTURE(inverseKernel, DCT8_B32, DCT8, 32, 0);

// The forward cases start at side 4, and side 64 runs only with the tail of 32.
BENCHMARK_CAPTURE(forwardKernel, DCT2_B4, DCT2, 4, 0);
BENCHMARK_CAPTURE(forwardKernel, DCT2_B8, DCT2, 8, 0);
BENCHMARK_CAPTURE(forwardKernel, DCT2_B16, DCT2, 16, 0);
BENCHMARK_CAPTURE(forwardKernel, DCT2_B32, DCT2, 32, 0);
BENCHMARK_CAPTURE(forwardKernel, DCT2_B64_zeroTail32, DCT2, 64, 32);
BENCHMARK_CAPTURE(forwardKernel, DST7_B4, DST7, 4, 0);
BENCHMARK_CAPTURE(forwardKernel, DST7_B8, DST7, 8, 0);
BENCHMARK_CAPTURE(forwardKernel, DST7_B16, DST7, 16, 0);
BENCHMARK_CAPTURE(forwardKernel, DST7_B32_zeroTail16, DST7, 32, 16);
BENCHMARK_CAPTURE(forwardKernel, DCT8_B16, DCT8, 16, 0);

BENCHMARK_MAIN();
