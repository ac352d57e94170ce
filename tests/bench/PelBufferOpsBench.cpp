// Sample kernels of the kernel table on a 64x64 block of 10-bit samples at
// the strides the inter predictor uses; the table is whatever g_pelBufOP
// holds, so the same program measures the vector kernels once installed.

#include "CommonLib/PelBufferOps.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int SIDE   = 64;
constexpr int STRIDE = SIDE + 16;   // room for the gradient and padding borders

struct Planes
{
  Planes()
  {
    std::mt19937 rng(1);
    for (std::vector<Pel>* plane: { &src0, &src1, &gradX0, &gradX1, &gradY0, &gradY1 })
    {
      plane->resize(size_t(STRIDE) * (SIDE + 16));
      for (Pel& v: *plane)
      {
        v = Pel(std::uniform_int_distribution<int>(-2000, 10000)(rng));
      }
    }
    dst.resize(src0.size());
    clpRng.min = 0;
    clpRng.max = 1023;
    clpRng.bd  = 10;
  }
  // The block starts inside the plane so kernels that read or write a
  // border around it stay within the storage.
  static size_t origin() { return size_t(STRIDE) * 8 + 8; }

  std::vector<Pel> src0, src1, gradX0, gradX1, gradY0, gradY1, dst;
  ClpRng           clpRng;
};

void finish(benchmark::State& state)
{
  state.SetItemsProcessed(state.iterations() * int64_t(SIDE) * SIDE);
}

void addAvg(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.addAvg8(&p.src0[o], STRIDE, &p.src1[o], STRIDE, &p.dst[o], STRIDE, SIDE, SIDE, 5, 16 + 512,
                       p.clpRng);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void reco(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.reco8(&p.src0[o], STRIDE, &p.src1[o], STRIDE, &p.dst[o], STRIDE, SIDE, SIDE, p.clpRng);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void linTf(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.linTf8(&p.src0[o], STRIDE, &p.dst[o], STRIDE, SIDE, SIDE, 3, 2, 7, p.clpRng, true);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void copyBuffer(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.copyBuffer(&p.src0[o], STRIDE, &p.dst[o], STRIDE, SIDE, SIDE);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void padding(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.padding(&p.dst[o], STRIDE, SIDE, SIDE, 2);
    benchmark::ClobberMemory();
  }
  finish(state);
}

void bdofBlock(benchmark::State& state)
{
  Planes p;
  const size_t o = Planes::origin();
  for (auto _: state)
  {
    g_pelBufOP.bdofBlock(&p.src0[o], &p.src1[o], STRIDE, &p.dst[o], STRIDE, BDOF_MAX_SIDE, BDOF_MAX_SIDE, 10,
                         p.clpRng);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(BDOF_MAX_SIDE) * BDOF_MAX_SIDE);
}
}   // namespace

BENCHMARK(addAvg);
BENCHMARK(reco);
BENCHMARK(linTf);
BENCHMARK(copyBuffer);
BENCHMARK(padding);
BENCHMARK(bdofBlock);

BENCHMARK_MAIN();
