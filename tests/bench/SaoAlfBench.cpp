// SAO and ALF over a whole 1080p 4:2:0 picture of 10-bit written content
// (smooth gradients, edges and texture), and the ALF classifier and 7x7
// filter per 64x64 block through the kernel slots, so the same program
// measures the vector kernels once they are installed.

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/LoopFilterFixture.h"
#include "CommonLib/SampleAdaptiveOffset.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int PIC_W = 1920, PIC_H = 1080, CTU = 128;

// Gradients with sharp edges every 96 samples and a little texture.
void writeContent(FilterPicture& f)
{
  // A fixed seed gives every run and every benchmark the same texture, so timings compare the same
  // content.
  std::mt19937 rng(17);
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    PelBuf p = f.plane(ComponentID(c));
    for (SizeType y = 0; y < p.height; y++)
    {
      for (SizeType x = 0; x < p.width; x++)
      {
        // Adds 200 on alternate 96x96 tiles in a checkerboard: x=100, y=0 gives (1+0)&1 = 1, so
        // +200; x=100, y=100 gives (1+1)&1 = 0, so no step.
        const int edge    = ((x / 96 + y / 96) & 1) * 200;
        const int texture = std::uniform_int_distribution<int>(-12, 12)(rng);
        // Clamped to the 10-bit range 0..1023. On luma the unclamped value runs from 300-12 = 288
        // at the origin to 300+2998/8+200+12 = 886 at the far corner, so the clamp only matters if
        // the formula changes.
        p.at(int(x), int(y)) = Pel(std::min(std::max(300 + int(x + y) / 8 + edge + texture, 0), 1023));
      }
    }
  }
}

struct Picture1080
{
  FilterPicture f{ CHROMA_420, PIC_W, PIC_H, CTU };
  // One packed copy per component of the written content, taken once so that filtered planes can
  // be put back between timed passes.
  std::vector<Pel> pristine[MAX_NUM_COMPONENT];

  Picture1080()
  {
    f.coverCtus();
    writeContent(f);
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      pristine[c] = f.snapshot(ComponentID(c));
    }
  }
  void restore()
  {
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      PelBuf p = f.plane(ComponentID(c));
      for (SizeType y = 0; y < p.height; y++)
      {
        // The snapshot is indexed as rows of exactly width samples. The plane is filled row by row
        // through bufAt, so its stride is never assumed equal to its width.
        std::copy_n(&pristine[c][size_t(y) * p.width], p.width, p.bufAt(0, int(y)));
      }
    }
  }
};

void saoPicture(benchmark::State& state)
{
  Picture1080 p;
  SampleAdaptiveOffset sao;
  sao.create(PIC_W, PIC_H, CHROMA_420, CTU, CTU, 5, 0, 0);
  std::vector<SAOBlkParam> coded(p.f.pic.saoParams[0].size());
  for (size_t a = 0; a < coded.size(); a++)
  {
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      SAOOffset& o = coded[a][c];
      o.mode       = SAO_MODE_NEW;
      // The SAO type cycles with both the CTU index and the component, so every type appears in
      // every plane.
      o.type       = int((a + size_t(c)) % NUM_SAO_TYPES);
      // Band offset starts at band 10 and writes offsets -2..1 into bands 10..13. Edge offset
      // writes the five eo values into slots 0..4.
      o.auxInfo    = o.type == SAO_TYPE_BO ? 10 : 0;
      const int eo[5] = { 3, 1, 0, -1, -3 };
      for (int k = 0; k < (o.type == SAO_TYPE_BO ? 4 : 5); k++)
      {
        o.offsets[o.type == SAO_TYPE_BO ? 10 + k : k] = o.type == SAO_TYPE_BO ? k - 2 : eo[k];
      }
    }
  }
  for (auto _: state)
  {
    // SAO works on the picture in place, so the content and the parameters are reset outside the
    // timed part. Each timed pass then starts from the same samples and settings.
    state.PauseTiming();
    p.restore();
    p.f.pic.saoParams[0] = coded;
    p.f.pic.saoResolved  = false;
    state.ResumeTiming();
    sao.SAOProcess(*p.f.pic.cs, p.f.pic.saoParams[0].data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(PIC_W) * PIC_H);
}

void alfPicture(benchmark::State& state)
{
  Picture1080 p;
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
  apss[0]              = std::make_shared<APS>();
  AlfParam& param      = apss[0]->getAlfAPSParam();
  // One luma filter of 12 coefficients with clipping on and clip index 1 everywhere, plus one
  // chroma filter of 6 coefficients, all in APS 0.
  param.numLumaFilters = 1;
  const short luma[12] = { 1, -2, 3, -1, 2, 4, -3, 6, 1, -2, 5, 12 };
  std::copy_n(luma, 12, param.lumaCoeff[0]);
  param.clipFlag[CHANNEL_TYPE_LUMA][0] = true;
  std::fill_n(param.lumaClip[0], 12, short(1));
  const short chroma[6] = { 2, -3, 5, 1, -2, 14 };
  std::copy_n(chroma, 6, param.chromaCoeff[0]);
  Slice& s = *p.f.slices[0];
  for (ComponentID c: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
  {
    s.setTileGroupAlfEnabledFlag(c, true);
    // ALF is switched on for every CTU in all three components. Both the slice and this APS must
    // name ID 0 for the filters to be found.
    std::fill(p.f.pic.alfCtuOnFlags[c].begin(), p.f.pic.alfCtuOnFlags[c].end(), 1);
  }
  s.setTileGroupNumAps(1);
  s.setAlfAPSIdsLuma({ 0 });
  s.setTileGroupApsIdChroma(0);
  s.setAlfAPSs(apss);
  for (size_t a = 0; a < p.f.pic.alfCtuFilterSet.size(); a++)
  {
    // Each CTU gets a filter set index from 0 to 16 in turn, so the picture uses a range of filter
    // sets rather than one.
    p.f.pic.alfCtuFilterSet[a] = int16_t(a % 17);
  }
  AdaptiveLoopFilter alf;
  const int          depths[2] = { 10, 10 };
  alf.create(PIC_W, PIC_H, CHROMA_420, CTU, CTU, 5, depths);
  for (auto _: state)
  {
    alf.ALFProcess(*p.f.pic.cs);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(PIC_W) * PIC_H);
}

struct Block64
{
  Picture1080        p;
  AdaptiveLoopFilter alf;
  Block64()
  {
    const int depths[2] = { 10, 10 };
    alf.create(PIC_W, PIC_H, CHROMA_420, CTU, CTU, 5, depths);
  }
  CPelUnitBuf src() const { return CPelUnitBuf(p.f.pic.getRecoBuf()); }
};

void alfClassify64(benchmark::State& state)
{
  Block64    b;
  // A single 64x64 luma block well inside the picture, so no picture border is involved.
  const Area blk(256, 256, 64, 64);
  for (auto _: state)
  {
    b.alf.deriveClassification(b.alf.classMap(), b.src().Y(), blk, blk);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}

void alfFilter7x7_64(benchmark::State& state)
{
  Block64    b;
  const Area blk(256, 256, 64, 64);
  // The filter reads the class map, so the block is classified once before timing; only the 7x7
  // filter is measured.
  b.alf.deriveClassification(b.alf.classMap(), b.src().Y(), blk, blk);
  PelStorage dst;
  dst.create(CHROMA_420, Area(0, 0, PIC_W, PIC_H));
  PelUnitBuf out = dst;
  for (auto _: state)
  {
    // Clipping uses the 10-bit range 0..1023, matching the written content. Output goes to a
    // separate buffer, so the source stays the same on every pass.
    b.alf.m_filter7x7Kernel(b.alf.classMap(), out, b.src(), blk, blk, COMPONENT_Y, b.alf.fixedSet(5),
                            b.alf.defaultLumaClip(), ClpRng{ 0, 1023, 10, 0 }, *b.p.f.pic.cs, CTU, CTU - 4);
    benchmark::ClobberMemory();
  }
  // Counts the 4096 luma samples of the block per iteration.
  state.SetItemsProcessed(state.iterations() * 64 * 64);
}
}   // namespace

BENCHMARK(saoPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(alfPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(alfClassify64);
BENCHMARK(alfFilter7x7_64);
BENCHMARK_MAIN();
