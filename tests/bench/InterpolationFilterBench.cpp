// Interpolation kernels per block size, fraction class and bit depth, and
// uni- and bi-prediction of whole units, in samples per second.

#include "CommonLib/InterPredictionFixture.h"
#include "CommonLib/InterpolationFilter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// Fraction classes: 0 integer, 1 horizontal only, 2 vertical only, 3 both.
const char* const CLASS_NAMES[4] = { "integer", "horizontal", "vertical", "both" };

void interpolate(benchmark::State& state, ComponentID comp)
{
  // The three arguments are block size, fraction class and bit depth, as listed in the ArgsProduct
  // lines.
  const int          size    = int(state.range(0));
  const int          cls     = int(state.range(1));
  const int          bd      = int(state.range(2));
  const int          taps    = isLuma(comp) ? NTAPS_LUMA : NTAPS_CHROMA;
  // The class bits choose the fractions: bit 0 sets the horizontal one to 5, bit 1 the vertical
  // one to 11, so class 3 uses both and class 0 neither.
  const int          xFrac   = (cls & 1) ? 5 : 0;
  const int          yFrac   = (cls & 2) ? 11 : 0;
  // A 16-sample margin with the block placed at (8, 8) keeps the filter taps that read around the
  // block inside src.
  const int          stride  = size + 16;
  std::vector<Pel>   src(size_t(stride) * (size + 16));
  std::vector<Pel>   tmp(size_t(size) * (size + taps));
  std::vector<Pel>   dst(size_t(size) * size);
  std::mt19937       gen(1);
  for (Pel& v: src)
  {
    // Masking to bd bits keeps each sample in range, for example 0 to 1023 at 10 bits.
    v = Pel(gen() & ((1u << bd) - 1));
  }
  InterpolationFilter f;
  ClpRng              clp;
  clp.max = (1 << bd) - 1;
  clp.bd  = bd;
  const Pel* origin = src.data() + 8 * stride + 8;
  for (auto _: state)
  {
    // Class 0 takes this branch too, filtering horizontally with fraction 0.
    if (yFrac == 0)
    {
      f.filterHor(comp, origin, stride, dst.data(), size, size, size, xFrac, true, CHROMA_420, clp);
    }
    else if (xFrac == 0)
    {
      f.filterVer(comp, origin, stride, dst.data(), size, size, size, yFrac, true, true, CHROMA_420, clp);
    }
    else
    {
      // For the 8-tap luma filter half is 3: the horizontal pass starts 3 rows above the block and
      // writes size + 7 rows into tmp, and the vertical pass starts 3 rows into tmp so its output
      // lines up with the block's first row.
      const int half = taps / 2 - 1;
      f.filterHor(comp, origin - half * stride, stride, tmp.data(), size, size, size + taps - 1, xFrac, false,
                  CHROMA_420, clp);
      f.filterVer(comp, tmp.data() + half * size, size, dst.data(), size, size, size, yFrac, false, true, CHROMA_420,
                  clp);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
  state.SetLabel(CLASS_NAMES[cls]);
}

void BM_LumaInterpolation(benchmark::State& state) { interpolate(state, COMPONENT_Y); }
void BM_ChromaInterpolation(benchmark::State& state) { interpolate(state, COMPONENT_Cb); }

void predict(benchmark::State& state, bool bi)
{
  const int       size = int(state.range(0));
  InterFixture    f(CHROMA_420, 256, 256, 128, B_SLICE, 10);
  PredictionUnit& pu = f.addUnit(Area(64, 64, SizeType(size), SizeType(size)));
  pu.interDir        = bi ? 3 : 1;
  pu.refIdx[0]       = 0;
  pu.refIdx[1]       = bi ? 0 : -1;
  pu.mv[0]           = Mv(37, -21);
  // The uni case leaves list 1 with refIdx -1 and a zero vector.
  pu.mv[1]           = bi ? Mv(-45, 13) : Mv();
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, SizeType(size), SizeType(size))));
  for (auto _: state)
  {
    f.ip.motionCompensation(pu, pred, bi ? REF_PIC_LIST_X : REF_PIC_LIST_0, true, true, nullptr);
    benchmark::DoNotOptimize(pred.bufs[0].buf);
  }
  // The 3/2 factor counts the two 4:2:0 chroma planes, each a quarter of the luma samples.
  state.SetItemsProcessed(int64_t(state.iterations()) * size * size * 3 / 2);
}

void BM_UniPrediction(benchmark::State& state) { predict(state, false); }
void BM_BiPrediction(benchmark::State& state) { predict(state, true); }
}   // namespace

// 4 sizes times 4 classes times 2 bit depths give 32 luma runs; the chroma sizes are half the luma
// ones.
BENCHMARK(BM_LumaInterpolation)->ArgsProduct({ { 8, 16, 64, 128 }, { 0, 1, 2, 3 }, { 8, 10 } });
BENCHMARK(BM_ChromaInterpolation)->ArgsProduct({ { 4, 8, 32, 64 }, { 0, 1, 2, 3 }, { 8, 10 } });
BENCHMARK(BM_UniPrediction)->Arg(16)->Arg(64);
BENCHMARK(BM_BiPrediction)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
