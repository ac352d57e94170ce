// Deblocking of a 1080p picture whose coding structure and samples the
// benchmark writes: 64x64 areas split into coding units of 8 to 64 samples,
// intra and inter with varied motion and coded-block flags, over blocky
// content with a little noise, so that every decision of the filters occurs.
// The argument is the share of intra units in percent: 30 for a picture with
// many intra units (much chroma filtering), 3 for one like an inter picture
// of the sample streams, whose strengths come mostly from motion.
// Luma mapping: the inverse mapping of a 10-bit 1080p luma plane and the
// construction of the tables.

#include "CommonLib/DeblockFixture.h"
#include "CommonLib/Reshape.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {
const int PIC_W = 1920;
const int PIC_H = 1080;

void addBlock(DeblockScene& s, std::mt19937& rng, const Area& a, int intraPercent)
{
  const bool  intra = std::uniform_int_distribution<int>(0, 99)(rng) < intraPercent;
  CodingUnit& cu    = s.addCU(a, intra ? MODE_INTRA : MODE_INTER, std::uniform_int_distribution<int>(30, 40)(rng));
  if (!intra)
  {
    const int mvx = std::uniform_int_distribution<int>(-2, 2)(rng) * 8;
    s.setMotion(cu, uniMotion(std::uniform_int_distribution<int>(0, 1)(rng), Mv(mvx, 0)));
    cu.firstTU->cbf[COMPONENT_Y] = uint8_t(std::uniform_int_distribution<int>(0, 1)(rng));
  }
  const Pel base = Pel(std::uniform_int_distribution<int>(60, 200)(rng));
  PelBuf    y    = s.t.cs.getRecoBuf(cu.Y());
  for (SizeType j = 0; j < y.height; j++)
  {
    for (SizeType i = 0; i < y.width; i++)
    {
      y.at(int(i), int(j)) = Pel(base + std::uniform_int_distribution<int>(-2, 2)(rng));
    }
  }
  s.t.cs.getRecoBuf(cu.Cb()).fill(Pel(base / 2 + 64));
  s.t.cs.getRecoBuf(cu.Cr()).fill(Pel(192 - base / 2));
}

// Each 64x64 area: one unit, four of 32, sixteen of 16, or 32s and 8s mixed.
void writePicture(DeblockScene& s, int intraPercent)
{
  std::mt19937 rng(7);
  for (int y0 = 0; y0 < PIC_H; y0 += 64)
  {
    for (int x0 = 0; x0 < PIC_W; x0 += 64)
    {
      const int h    = std::min(64, PIC_H - y0);
      const int kind = h < 64 ? 3 : std::uniform_int_distribution<int>(0, 3)(rng);
      const int size = kind == 0 ? 64 : kind == 1 ? 32 : kind == 2 ? 16 : 8;
      for (int y = 0; y < h; y += size)
      {
        for (int x = 0; x < 64; x += size)
        {
          addBlock(s, rng, Area(x0 + x, y0 + y, SizeType(size), SizeType(size)), intraPercent);
        }
      }
    }
  }
}

void deblockPicture(benchmark::State& state)
{
  DeblockScene s(CHROMA_420, PIC_W, PIC_H, 64, P_SLICE);
  Picture      refA, refB;
  s.t.slice.setRefPic(REF_PIC_LIST_0, 0, &refA);
  s.t.slice.setRefPic(REF_PIC_LIST_0, 1, &refB);
  writePicture(s, int(state.range(0)));
  PelStorage saved;
  saved.create(CHROMA_420, Area(0, 0, PIC_W, PIC_H));
  saved.copyFrom(s.t.cs.getRecoBuf(s.t.cs.area));
  LoopFilter lf;
  lf.create(unsigned(s.t.ps.sps->m_maxCuDepth));
  for (auto _: state)
  {
    state.PauseTiming();
    s.t.cs.getRecoBuf(s.t.cs.area).copyFrom(saved);
    state.ResumeTiming();
    lf.loopFilterPic(s.t.cs);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(PIC_W) * PIC_H);
}

SliceReshapeInfo benchModel()
{
  SliceReshapeInfo info;
  info.enabled         = true;
  info.minBinIdx       = 1;
  info.maxBinIdx       = 14;
  const int deltas[16] = { 0, 8, -8, 16, -16, 4, -4, 0, 12, -12, 6, -6, 2, -2, 0, 0 };
  std::copy(std::begin(deltas), std::end(deltas), std::begin(info.binCodewordDelta));
  return info;
}

void lmcsInverseMap(benchmark::State& state)
{
  Reshape r;
  r.createDec(10);
  r.setSliceReshapeModelInfo(benchModel());
  r.constructReshaper();
  PelStorage plane;
  plane.create(CHROMA_400, Area(0, 0, PIC_W, PIC_H));
  std::mt19937 rng(3);
  PelBuf       y = plane.getBuf(COMPONENT_Y);
  for (SizeType j = 0; j < y.height; j++)
  {
    for (SizeType i = 0; i < y.width; i++)
    {
      y.at(int(i), int(j)) = Pel(std::uniform_int_distribution<int>(0, 1023)(rng));
    }
  }
  for (auto _: state)
  {
    y.rspSignal(r.getInvLUT());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(PIC_W) * PIC_H);
}

void lmcsBuildTables(benchmark::State& state)
{
  Reshape r;
  r.createDec(10);
  r.setSliceReshapeModelInfo(benchModel());
  for (auto _: state)
  {
    r.constructReshaper();
    benchmark::DoNotOptimize(r.getFwdLUT().data());
  }
}
}   // namespace

BENCHMARK(deblockPicture)->Arg(30)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(lmcsInverseMap)->Unit(benchmark::kMillisecond);
BENCHMARK(lmcsBuildTables)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
