// The residual stage's decoder entry on one transform unit: dequantisation,
// the display copies, the inverse LFNST where the unit uses it, and the
// two-pass inverse transform, per block size and kernel pair, with a level
// in every position the transform reads. And its encoder entry: the forward
// transform and scalar quantisation of a 10-bit-range residual.

#include "CommonLib/Contexts.h"
#include "CommonLib/TrQuantFixture.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// mtsIdx picks the kernel pair and lfnstIdx the LFNST choice, with 0 meaning none; each
// BENCHMARK_CAPTURE below fixes one combination.
void invTransform(benchmark::State& state, unsigned w, unsigned h, uint8_t mtsIdx, uint32_t lfnstIdx)
{
  TrQuantFixture f(CHROMA_400, w, h, 18);
  // These SPS flags are set so that the MTS and LFNST indices written to the unit below are
  // allowed by the sequence parameters.
  f.sps().sps_mts_enabled_flag                = true;
  f.sps().sps_explicit_mts_intra_enabled_flag = true;
  f.sps().sps_lfnst_enabled_flag              = true;
  f.cu->lfnstIdx                              = lfnstIdx;
  f.tu->mtsIdx                                = mtsIdx;
  std::mt19937        rng(1);
  // Every position of the w*h block holds a random level in -64..64, so no coefficient is zero by
  // construction.
  std::vector<TCoeff> levels(size_t(w) * h);
  for (TCoeff& v: levels)
  {
    v = std::uniform_int_distribution<int>(-64, 64)(rng);
  }
  f.setLevels(COMPONENT_Y, levels);
  PelBuf        resi = f.resi(COMPONENT_Y);
  const QpParam qp   = f.qp();
  for (auto _: state)
  {
    f.trQuant.invTransformNxN(*f.tu, COMPONENT_Y, resi, qp);
    // Together with ClobberMemory this keeps the residual writes from being optimised away.
    benchmark::DoNotOptimize(resi.buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void fwdTransform(benchmark::State& state, unsigned w, unsigned h, uint8_t mtsIdx)
{
  TrQuantFixture f(CHROMA_400, w, h, 18);
  f.sps().sps_mts_enabled_flag                = true;
  f.sps().sps_explicit_mts_intra_enabled_flag = true;
  f.tu->mtsIdx                                = mtsIdx;
  std::mt19937 rng(1);
  PelBuf       resi = f.resi(COMPONENT_Y);
  for (unsigned y = 0; y < h; y++)
  {
    for (unsigned x = 0; x < w; x++)
    {
      // Residuals span -1023..1023, the full difference range of 10-bit samples.
      resi.at(x, y) = Pel(std::uniform_int_distribution<int>(-1023, 1023)(rng));
    }
  }
  // QP 22 is used here, while the inverse benchmark takes the fixture's own QP.
  const QpParam qp(22, COMPONENT_Y, 0, 0, 0, CHROMA_400, 0, f.t.ps.sps.get());
  const Ctx     ctx;
  TCoeff        absSum = 0;
  for (auto _: state)
  {
    f.trQuant.transformNxN(*f.tu, COMPONENT_Y, qp, absSum, ctx);
    // Keeps the sum live so that the quantisation result counts as used.
    benchmark::DoNotOptimize(absSum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
}   // namespace

// Arguments are width, height and mtsIdx. Going by the names, 0 is DCT2 both ways, 1 is transform
// skip and 2 is DST7 both ways.
BENCHMARK_CAPTURE(fwdTransform, DCT2_4x4, 4, 4, 0);
BENCHMARK_CAPTURE(fwdTransform, DCT2_8x8, 8, 8, 0);
BENCHMARK_CAPTURE(fwdTransform, DCT2_16x16, 16, 16, 0);
BENCHMARK_CAPTURE(fwdTransform, DCT2_32x32, 32, 32, 0);
BENCHMARK_CAPTURE(fwdTransform, DCT2_64x64, 64, 64, 0);
BENCHMARK_CAPTURE(fwdTransform, DST7_DST7_16x16, 16, 16, 2);
BENCHMARK_CAPTURE(fwdTransform, TransformSkip_4x4, 4, 4, 1);

// The last argument is lfnstIdx. The LFNST cases use 1, except the 16x16 case, which uses 2.
BENCHMARK_CAPTURE(invTransform, DCT2_4x4, 4, 4, 0, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_8x8, 8, 8, 0, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_16x16, 16, 16, 0, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_32x32, 32, 32, 0, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_64x64, 64, 64, 0, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_32x8, 32, 8, 0, 0);
BENCHMARK_CAPTURE(invTransform, DST7_DST7_8x8, 8, 8, 2, 0);
BENCHMARK_CAPTURE(invTransform, DST7_DST7_16x16, 16, 16, 2, 0);
BENCHMARK_CAPTURE(invTransform, DCT8_DCT8_16x16, 16, 16, 5, 0);
BENCHMARK_CAPTURE(invTransform, DCT8_DST7_32x32, 32, 32, 3, 0);
BENCHMARK_CAPTURE(invTransform, DCT2_LFNST_4x4, 4, 4, 0, 1);
BENCHMARK_CAPTURE(invTransform, DCT2_LFNST_8x8, 8, 8, 0, 1);
BENCHMARK_CAPTURE(invTransform, DCT2_LFNST_16x16, 16, 16, 0, 2);
BENCHMARK_CAPTURE(invTransform, DCT2_LFNST_32x32, 32, 32, 0, 1);
BENCHMARK_CAPTURE(invTransform, TransformSkip_4x4, 4, 4, 1, 0);

BENCHMARK_MAIN();
