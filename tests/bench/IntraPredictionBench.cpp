// Intra prediction per mode family and block size, in samples per second:
// the predictor alone on a prepared reference array, and the preparation
// (availability, copy, smoothing) alone.

#include "../CommonLib/IntraFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Intra units fill the 64 rows above and the 64 columns left of the block at (64, 64), so its
// references on both sides come from coded intra areas.
struct BenchBlock
{
  IntraScene       scene{ CHROMA_420, 256, 256 };
  CodingUnit*      cu = nullptr;
  std::vector<Pel> samples;
  PelBuf           pred;

  BenchBlock(int size, uint32_t mode)
  {
    // The pattern is masked to 0..1023 so every painted sample fits 10 bits.
    scene.paint(COMPONENT_Y, [](int x, int y) { return (x * 7 + y * 13) & 1023; });
    scene.place(Area(0, 0, 256, 64), MODE_INTRA);
    scene.place(Area(0, 64, 64, 192), MODE_INTRA);
    cu = &scene.place(Area(64, 64, SizeType(size), SizeType(size)), MODE_INTRA, false);
    cu->firstPU->intraDir[CHANNEL_TYPE_LUMA] = mode;
    samples.resize(size_t(size) * size);
    pred = PelBuf(samples.data(), SizeType(size), SizeType(size));
    // The reference array is prepared once here, so predict times the predictor alone.
    scene.ip.initIntraPatternChType(*cu, cu->Y());
  }
};

void predict(benchmark::State& state, uint32_t mode)
{
  const int  size = int(state.range(0));
  BenchBlock b(size, mode);
  for (auto _: state)
  {
    b.scene.ip.predIntraAng(COMPONENT_Y, b.pred, *b.cu->firstPU);
    benchmark::DoNotOptimize(b.samples.data());
    // ClobberMemory makes the predicted samples count as written on every iteration.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(size) * size);
}

void prepare(benchmark::State& state)
{
  const int  size = int(state.range(0));
  // The mode is fixed at 2; only the preparation is timed, once per block size.
  BenchBlock b(size, 2);
  for (auto _: state)
  {
    b.scene.ip.initIntraPatternChType(*b.cu, b.cu->Y());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(size) * size);
}
}   // namespace

BENCHMARK_CAPTURE(predict, Planar, 0u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, DC, 1u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, Vertical, 50u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, Horizontal, 18u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, DiagonalIntegerSlope, 2u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, FractionalPositive, 55u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(predict, FractionalBothLines, 40u)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(prepare)->Arg(4)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
