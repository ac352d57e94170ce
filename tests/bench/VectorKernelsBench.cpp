// Each kernel family with the scalar (last argument 0) and the vector
// (last argument 1) tables side by side, on the shapes decoding uses most,
// 10-bit samples; the end of the output lists the ratio per case. Without
// vector kernels (scalar-only build or processor) both runs are scalar.

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/CodingStructure.h"
#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/LoopFilter.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/PelBufferOps.h"
#include "CommonLib/RdCost.h"
#include "CommonLib/SampleAdaptiveOffset.h"
#include "CommonLib/VectorKernels.h"
#include "VectorScalarRatio.h"
#include "support/KernelCheck.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int STRIDE = 160;
constexpr int ROWS   = 160;
constexpr int ORIGIN = 8 * STRIDE + 8;

struct Planes
{
  std::vector<Pel> a, b, gx0, gx1, gy0, gy1, dst;
  ClpRng           clp{ 0, 1023, 10, 0 };
  Planes()
  {
    std::mt19937 rng(3);
    for (std::vector<Pel>* p: { &a, &b, &gx0, &gx1, &gy0, &gy1, &dst })
    {
      p->resize(size_t(STRIDE) * ROWS);
      for (Pel& v: *p)
      {
        v = Pel(std::uniform_int_distribution<int>(0, 1023)(rng));
      }
    }
  }
  const Pel* in(const std::vector<Pel>& p) const { return p.data() + ORIGIN; }
  Pel*       out() { return dst.data() + ORIGIN; }
};

// Selects the table the next kernel tables are built with from argument
// arg (0 scalar, 1 vector).
void selectTable(benchmark::State& state, int arg) { VectorKernels::forceScalar(state.range(arg) == 0); }

PelBufferOps pelTable(benchmark::State& state, int arg)
{
  selectTable(state, arg);
  PelBufferOps t;
  t.installKernels();
  return t;
}

void items(benchmark::State& state, int64_t perIteration) { state.SetItemsProcessed(state.iterations() * perIteration); }

// ---- sample buffers (block side in argument 0; the 4-form slot for sides
// that are not a multiple of 8, as the callers choose) ----

template<typename Fn>
Fn formFor(int side, Fn form8, Fn form4)
{
  return side % 8 == 0 ? form8 : form4;
}

void BM_AddAvg(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  const PelBufferOps::AddAvgFn addAvg = formFor(n, t.addAvg8, t.addAvg4);
  for (auto _: state)
  {
    addAvg(p.in(p.a), STRIDE, p.in(p.b), STRIDE, p.out(), STRIDE, n, n, 5, 16 + 16384, p.clp);
    benchmark::ClobberMemory();
  }
  items(state, n * n);
}

void BM_Reco(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  const PelBufferOps::RecoFn reco = formFor(n, t.reco8, t.reco4);
  for (auto _: state)
  {
    reco(p.in(p.a), STRIDE, p.in(p.b), STRIDE, p.out(), STRIDE, n, n, p.clp);
    benchmark::ClobberMemory();
  }
  items(state, n * n);
}

void BM_CopyClip(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  for (auto _: state)
  {
    t.copyClip(p.in(p.a), STRIDE, p.out(), STRIDE, n, n, p.clp);
    benchmark::ClobberMemory();
  }
  items(state, n * n);
}

void BM_LinTf(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  const PelBufferOps::LinTfFn linTf = formFor(n, t.linTf8, t.linTf4);
  for (auto _: state)
  {
    linTf(p.in(p.a), STRIDE, p.out(), STRIDE, n, n, 3, 2, 7, p.clp, true);
    benchmark::ClobberMemory();
  }
  items(state, n * n);
}

// BDOF of one block 16 high as the inter predictor runs it (width in
// argument 0).
void BM_Bdof(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  for (auto _: state)
  {
    t.bdofBlock(p.in(p.a), p.in(p.b), STRIDE, p.out(), STRIDE, n, 16, 10, p.clp);
    benchmark::ClobberMemory();
  }
  items(state, n * 16);
}

// PROF of one 16x16 affine block: per 4x4 sub-block gradients, rounding of
// the vectors and the refinement; then the bi-prediction refinement.
void BM_Prof(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 0);
  Planes             p;
  int                mv[32];
  for (auto _: state)
  {
    for (int y = 0; y < 16; y += 4)
    {
      for (int x = 0; x < 16; x += 4)
      {
        const int o = y * STRIDE + x;
        t.profGradFilter(p.in(p.a) + o, STRIDE, 6, 6, STRIDE, p.gx0.data() + ORIGIN + o, p.gy0.data() + ORIGIN + o,
                         10);
        for (int k = 0; k < 32; k++)
        {
          mv[k] = (k * 37 - 500) * (x + 1);
        }
        // Without the slot the callers round inline, as the reference does.
        const PelBufferOps::RoundIntVectorFn round =
          t.roundIntVector ? t.roundIntVector : KernelCheck::Reference::roundIntVector;
        round(mv, 16, 7, 64);
        round(mv + 16, 16, 7, 64);
        t.applyPROF(p.out() + o, STRIDE, p.in(p.a) + o, STRIDE, 4, 4, p.in(p.gx0) + o, p.in(p.gy0) + o, STRIDE, mv,
                    mv + 16, 4, 4, 8 + 8192, p.clp);
      }
    }
    t.applyBiPROF[1](p.out(), STRIDE, p.in(p.a), p.in(p.b), STRIDE, 16, 16, p.in(p.gx0), p.in(p.gy0), p.in(p.gx1),
                     p.in(p.gy1), STRIDE, mv, mv + 16, mv, mv + 16, 0, 4, p.clp);
    benchmark::ClobberMemory();
  }
  items(state, 256);
}

// DMVR's reference preparation of one component: the block and the filter's
// reach copied, then padded (argument 0 the copied side, 1 the pad size: 15
// and 23 for luma blocks of 8 and 16 with 2, 7 and 11 for chroma with 1).
void BM_DmvrCopy(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 1);
  Planes             p;
  const int          n = int(state.range(0));
  for (auto _: state)
  {
    t.copyBuffer(p.in(p.a), STRIDE, p.out() + 2 * STRIDE + 2, STRIDE, n, n);
    benchmark::ClobberMemory();
  }
  items(state, n * n);
}

void BM_DmvrPad(benchmark::State& state)
{
  const PelBufferOps t = pelTable(state, 2);
  Planes             p;
  const int          n   = int(state.range(0));
  const int          pad = int(state.range(1));
  for (auto _: state)
  {
    t.padding(p.out() + 2 * STRIDE + 2, STRIDE, n, n, pad);
    benchmark::ClobberMemory();
  }
  items(state, (n + 2 * pad) * (n + 2 * pad));
}

// ---- interpolation: block side, tap index (0 luma, 1 chroma, 2 bilinear refinement) ----

void BM_Interpolation(benchmark::State& state)
{
  selectTable(state, 2);
  InterpolationFilter f;
  f.initInterpolationFilter(true);
  Planes    p;
  const int n    = int(state.range(0));
  const int taps = int(state.range(1));
  const TFilterCoeff* coeff = taps == 0 ? InterpolationFilter::m_lumaFilter[5]
                              : taps == 1 ? InterpolationFilter::m_chromaFilter[11]
                                          : InterpolationFilter::m_bilinearFilterPrec4[5];
  const int  reach = taps == 0 ? 7 : taps == 1 ? 3 : 1;
  const bool dmvr  = taps == 2;
  std::vector<Pel> mid(size_t(STRIDE) * ROWS);
  for (auto _: state)
  {
    // Horizontal first pass over the rows the vertical pass needs, then the
    // vertical pass (the last one, except for the refinement search).
    f.m_filterHorKernels[taps][1][0](p.clp, p.in(p.a) - (reach / 2) * STRIDE, STRIDE, mid.data() + ORIGIN, STRIDE,
                                     n, n + reach, coeff, dmvr);
    f.m_filterVerKernels[taps][0][!dmvr](p.clp, mid.data() + ORIGIN + (reach / 2) * STRIDE, STRIDE, p.out(), STRIDE,
                                         n, n, coeff, dmvr);
    benchmark::ClobberMemory();
  }
  items(state, int64_t(n) * n);
}

// A block whose vector is fractional in one direction only: one pass that
// is first and last (argument 2: 0 horizontal, 1 vertical).
void BM_InterpolationOnePass(benchmark::State& state)
{
  selectTable(state, 3);
  InterpolationFilter f;
  f.initInterpolationFilter(true);
  Planes              p;
  const int           n        = int(state.range(0));
  const int           taps     = int(state.range(1));
  const bool          vertical = state.range(2) != 0;
  const TFilterCoeff* coeff    = taps == 0 ? InterpolationFilter::m_lumaFilter[5] : InterpolationFilter::m_chromaFilter[11];
  const InterpolationFilter::FilterKernel kernel =
    (vertical ? f.m_filterVerKernels : f.m_filterHorKernels)[taps][1][1];
  for (auto _: state)
  {
    kernel(p.clp, p.in(p.a), STRIDE, p.out(), STRIDE, n, n, coeff, false);
    benchmark::ClobberMemory();
  }
  items(state, int64_t(n) * n);
}

// ---- distortion: block side, function (0 SAD with row sub-sampling, 1 Hadamard) ----

void BM_Distortion(benchmark::State& state)
{
  selectTable(state, 2);
  RdCost    rdCost;
  Planes    p;
  const int n   = int(state.range(0));
  DistParam dp;
  dp.org      = CPelBuf(p.in(p.a), STRIDE, SizeType(n), SizeType(n));
  dp.cur      = CPelBuf(p.in(p.b), STRIDE, SizeType(n), SizeType(n));
  dp.bitDepth = 10;
  int log2    = 0;
  while ((1 << (log2 + 1)) <= n)
  {
    log2++;
  }
  const bool had = state.range(1) != 0;
  dp.subShift    = had ? 0 : 1;
  const FpDistFunc fn = RdCost::m_afpDistortFunc[had ? DF_HAD : DF_SAD + log2 - 1];
  Distortion sum = 0;
  for (auto _: state)
  {
    sum += fn(dp);
  }
  benchmark::DoNotOptimize(sum);
  items(state, int64_t(n) * n);
}

// ---- ALF: classification and the luma filter of a 32x32 piece, the chroma filter of a 16x16 one ----

struct AlfSetup
{
  PelStorage                  src, dst;
  std::vector<AlfClassifier>  classes = std::vector<AlfClassifier>(64 * 64);
  std::vector<AlfClassifier*> rows;
  std::vector<int>            gradStore = std::vector<int>(4 * 37 * 37);
  std::vector<int*>           gradRows  = std::vector<int*>(4 * 37);
  int**                       grads[4];
  short                       coeff[ALF_LUMA_SET_ENTRIES];
  short                       clip[ALF_LUMA_SET_ENTRIES];
  AlfSetup()
  {
    src.create(CHROMA_444, Area(0, 0, 64, 64), 0, 4);
    dst.create(CHROMA_444, Area(0, 0, 64, 64), 0, 4);
    std::mt19937 rng(5);
    for (int c = 0; c < 3; c++)
    {
      for (int y = -4; y < 68; y++)
      {
        for (int x = -4; x < 68; x++)
        {
          src.bufs[size_t(c)].at(x, y) = Pel(std::uniform_int_distribution<int>(0, 1023)(rng));
        }
      }
    }
    for (int r = 0; r < 64; r++)
    {
      rows.push_back(&classes[size_t(r) * 64]);
    }
    for (int d = 0; d < 4; d++)
    {
      for (int r = 0; r < 37; r++)
      {
        gradRows[size_t(d * 37 + r)] = &gradStore[size_t((d * 37 + r) * 37)];
      }
      grads[d] = &gradRows[size_t(d * 37)];
    }
    for (int i = 0; i < ALF_LUMA_SET_ENTRIES; i++)
    {
      coeff[i] = short(std::uniform_int_distribution<int>(-64, 63)(rng));
      clip[i]  = short(1 << std::uniform_int_distribution<int>(3, 10)(rng));
    }
  }
};

void BM_Alf(benchmark::State& state)
{
  selectTable(state, 0);
  const AdaptiveLoopFilter alf;
  AlfSetup                 s;
  // The filters read the SPS's PCM flag through the coding structure's slice.
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  Slice                slice;
  slice.setSPS(sps);
  dynamic_cache<CodingUnit>     cuPool;
  dynamic_cache<PredictionUnit> puPool;
  dynamic_cache<TransformUnit>  tuPool;
  CodingStructure               cs(cuPool, puPool, tuPool);
  cs.slice = &slice;
  const Area   luma(0, 0, 32, 32);
  const Area   chroma(0, 0, 16, 16);
  const ClpRng clp{ 0, 1023, 10, 0 };
  for (auto _: state)
  {
    alf.m_deriveClassificationKernel(s.rows.data(), s.grads, s.src.Y(), luma, luma, 14, 64, 60);
    alf.m_filter7x7Kernel(s.rows.data(), s.dst, s.src, luma, luma, COMPONENT_Y, s.coeff, s.clip, clp, cs, 64, 60);
    alf.m_filter5x5Kernel(s.rows.data(), s.dst, s.src, chroma, chroma, COMPONENT_Cb, s.coeff, s.clip, clp, cs, 32,
                          28);
    benchmark::ClobberMemory();
  }
  items(state, 32 * 32);
}

// ---- deblocking: edges (direction in argument 0) of segments that are
// flat, smooth or rough, with steps across them, so that the strong, the
// normal and no filter all occur; 10-bit samples.
struct DeblockEdges
{
  DeblockEdgeDir   dir;
  std::vector<Pel> plane = std::vector<Pel>(size_t(STRIDE) * ROWS);
  DeblockEdges(benchmark::State& state, int segmentLines) : dir(state.range(0) == 0 ? EDGE_VER : EDGE_HOR)
  {
    std::mt19937 rng(5);
    for (int y = 0; y < ROWS; y++)
    {
      for (int x = 0; x < STRIDE; x++)
      {
        const int along  = dir == EDGE_VER ? y : x;
        const int across = dir == EDGE_VER ? x : y;
        const int noise  = 1 << ((along / segmentLines) % 6);
        const int level  = 400 + ((across / 8) % 2) * 24;
        plane[size_t(y) * STRIDE + x] = Pel(level + std::uniform_int_distribution<int>(0, noise)(rng));
      }
    }
  }
  // The first q0 of edge e of eight, each sixteen lines long.
  Pel* edge(int e)
  {
    return plane.data() + (dir == EDGE_VER ? (16 * e + 8) * STRIDE + 8 * (e + 1) : (8 * (e + 1)) * STRIDE + 16 * e + 8);
  }
};

// The short luma filters of sixteen lines.
void BM_DeblockLuma(benchmark::State& state)
{
  selectTable(state, 1);
  const LoopFilter lf;
  DeblockEdges     edges(state, 4);
  const ClpRng     clp{ 0, 1023, 10, 0 };
  for (auto _: state)
  {
    for (int e = 0; e < 8; e++)
    {
      lf.m_shortSegments16[edges.dir](edges.edge(e), STRIDE, 40, 48, true, true, clp);
    }
    benchmark::ClobberMemory();
  }
  items(state, 8 * 16);
}

// The chroma filters of eight lines in segments of two, wide.
void BM_DeblockChroma(benchmark::State& state)
{
  selectTable(state, 1);
  const LoopFilter lf;
  DeblockEdges     edges(state, 2);
  const ClpRng     clp{ 0, 1023, 10, 0 };
  const Pel        tc[8]   = { 12, 12, 12, 12, 12, 12, 12, 12 };
  const Pel        beta[8] = { 96, 96, 96, 96, 96, 96, 96, 96 };
  for (auto _: state)
  {
    for (int e = 0; e < 8; e++)
    {
      lf.m_chromaPairs8[edges.dir](edges.edge(e), STRIDE, true, tc, beta, clp);
    }
    benchmark::ClobberMemory();
  }
  items(state, 8 * 8);
}

// ---- Intra: planar rows and the 10-bit PDPC blend of an n x n block ----

void BM_IntraRows(benchmark::State& state)
{
  const int n = int(state.range(0));
  selectTable(state, 1);
  const IntraPrediction intra;
  const int             shift = 2 * int(floorLog2(uint32_t(n))) + 1;
  // Column terms that stay put from one run to the next (no step), so the
  // samples stay in 10 bits.
  std::vector<int> column(size_t(n), 512 << (shift - 1)), step(size_t(n), 0), rowPart(size_t(n), 0);
  std::vector<Pel> left(size_t(n), Pel(300)), weight(size_t(n), Pel(1)), wLeft(size_t(n), Pel(8));
  std::vector<Pel> above(size_t(n), Pel(700)), wAbove(size_t(n), Pel(4)), pred(size_t(n) * size_t(n));
  for (auto _: state)
  {
    intra.m_planarRowsKernel(column.data(), step.data(), pred.data(), n, n, n, left.data(), weight.data(),
                             rowPart.data(), shift);
    intra.m_pdpcRows10Kernel(pred.data(), n, above.data(), left.data(), 1, wLeft.data(), wAbove.data(), n, n);
    benchmark::ClobberMemory();
  }
  items(state, int64_t(n) * n);
}

// ---- SAO: the 135-degree edge offsets of an n x 8 block ----

void BM_SaoEdge(benchmark::State& state)
{
  const int n = int(state.range(0));
  selectTable(state, 1);
  const int        stride = n + 2;
  std::vector<Pel> src(size_t(stride) * 10), res(src.size());
  std::mt19937     rng(9);
  for (Pel& s: src)
  {
    s = Pel(std::uniform_int_distribution<int>(0, 1023)(rng));
  }
  const int    offsets[5] = { 3, 1, 0, -1, -3 };
  const ClpRng clp{ 0, 1023, 10, 0 };
  for (auto _: state)
  {
    SampleAdaptiveOffset::offsetBlock(10, clp, SAO_TYPE_EO_135, offsets, src.data() + stride + 1,
                                      res.data() + stride + 1, stride, stride, n, 8, true, true, true, true, true,
                                      true, true, true, false, nullptr, nullptr, 0, 0);
    benchmark::ClobberMemory();
  }
  items(state, int64_t(n) * 8);
}
}   // namespace

BENCHMARK(BM_AddAvg)->ArgsProduct({ { 4, 8, 16, 32, 64 }, { 0, 1 } });
BENCHMARK(BM_Reco)->ArgsProduct({ { 4, 8, 16, 32, 64 }, { 0, 1 } });
BENCHMARK(BM_CopyClip)->ArgsProduct({ { 4, 8, 64 }, { 0, 1 } });
BENCHMARK(BM_LinTf)->ArgsProduct({ { 4, 8, 16, 64 }, { 0, 1 } });
BENCHMARK(BM_Bdof)->ArgsProduct({ { 8, 16 }, { 0, 1 } });
BENCHMARK(BM_Prof)->Arg(0)->Arg(1);
BENCHMARK(BM_DmvrCopy)->ArgsProduct({ { 7, 11, 15, 23 }, { 0, 1 } });
BENCHMARK(BM_DmvrPad)->ArgsProduct({ { 7, 11 }, { 1 }, { 0, 1 } });
BENCHMARK(BM_DmvrPad)->ArgsProduct({ { 15, 23 }, { 2 }, { 0, 1 } });
BENCHMARK(BM_Interpolation)->ArgsProduct({ { 4, 8, 16, 32, 64 }, { 0, 1 }, { 0, 1 } });
BENCHMARK(BM_Interpolation)->ArgsProduct({ { 12, 20 }, { 2 }, { 0, 1 } });
BENCHMARK(BM_InterpolationOnePass)->ArgsProduct({ { 4, 8, 16, 32 }, { 0, 1 }, { 0, 1 }, { 0, 1 } });
BENCHMARK(BM_Distortion)->ArgsProduct({ { 8, 16 }, { 0 }, { 0, 1 } });
BENCHMARK(BM_Distortion)->ArgsProduct({ { 8, 32 }, { 1 }, { 0, 1 } });
BENCHMARK(BM_Alf)->Arg(0)->Arg(1);
BENCHMARK(BM_DeblockLuma)->ArgsProduct({ { 0, 1 }, { 0, 1 } });
BENCHMARK(BM_DeblockChroma)->ArgsProduct({ { 0, 1 }, { 0, 1 } });
BENCHMARK(BM_IntraRows)->ArgsProduct({ { 4, 8, 16, 32 }, { 0, 1 } });
BENCHMARK(BM_SaoEdge)->ArgsProduct({ { 8, 16, 32, 64 }, { 0, 1 } });

VECTOR_SCALAR_BENCHMARK_MAIN()
