// Distortion kernels through the table, on 10-bit blocks at the sizes
// decoder-side motion refinement uses (SAD with row sub-sampling) and the
// Hadamard measure of the encoder-side code.

#include "CommonLib/RdCost.h"
#include "CommonLib/Rom.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void benchDistortion(benchmark::State& state, bool hadamard)
{
  initROM();
  RdCost           rdCost;
  const int        side = int(state.range(0));
  const int        stride = side + 8;
  std::vector<Pel> org(size_t(stride * side)), cur(org.size());
  std::mt19937     rng(3);
  for (size_t i = 0; i < org.size(); i++)
  {
    org[i] = Pel(rng() % 1024);
    cur[i] = Pel(rng() % 1024);
  }
  DistParam dp;
  if (hadamard)
  {
    rdCost.setDistParam(dp, CPelBuf(org.data(), stride, uint32_t(side), uint32_t(side)), cur.data(), stride, 10,
                        COMPONENT_Y, 0, 1, true);
  }
  else
  {
    rdCost.setDistParam(dp, org.data(), cur.data(), stride, stride, 10, COMPONENT_Y, side, side, 1);
  }
  for (auto _: state)
  {
    benchmark::DoNotOptimize(dp.distFunc(dp));
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_SadSubSampled(benchmark::State& state)
{
  benchDistortion(state, false);
}
void BM_Hadamard(benchmark::State& state)
{
  benchDistortion(state, true);
}
}   // namespace

BENCHMARK(BM_SadSubSampled)->Arg(8)->Arg(16);
BENCHMARK(BM_Hadamard)->Arg(8)->Arg(16)->Arg(32);

BENCHMARK_MAIN();
