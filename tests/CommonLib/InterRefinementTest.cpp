#include "CommonLib/InterPrediction.h"
#include "CommonLib/MCTSHelper.h"
#include "CommonLib/RdCost.h"
#include "InterPredictionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
const std::string IP_PATH = "../source/Lib/CommonLib/InterPrediction";

typedef std::function<int(int c, int x, int y)> SampleFn;

// Fills every plane of a reference picture, margins included.
void fillRef(InterFixture& f, int p, const SampleFn& fn)
{
  PelStorage&        storage = f.refs[p].buffers[PIC_RECONSTRUCTION];
  const ChromaFormat fmt     = storage.chromaFormat;
  for (size_t c = 0; c < storage.bufs.size(); c++)
  {
    const ComponentID id    = ComponentID(c);
    const PelBuf&     plane = storage.bufs[c];
    const int         mx    = (f.ctuSize + 16) >> getComponentScaleX(id, fmt);
    const int         my    = (f.ctuSize + 16) >> getComponentScaleY(id, fmt);
    for (int y = -my; y < int(plane.height) + my; y++)
    {
      for (int x = -mx; x < plane.stride - mx; x++)
      {
        plane.at(x, y) = Pel(fn(int(c), x, y));
      }
    }
  }
}

void setAffine(PredictionUnit& pu, int type, const Mv& tl, const Mv& tr, const Mv& bl, bool bi)
{
  pu.cu->affine     = true;
  pu.cu->affineType = type;
  pu.interDir       = bi ? 3 : 1;
  for (int l = 0; l < 2; l++)
  {
    pu.refIdx[l]    = l == 0 || bi ? 0 : -1;
    pu.mvAffi[l][0] = tl;
    pu.mvAffi[l][1] = tr;
    pu.mvAffi[l][2] = bl;
  }
}

int floorLog2Ref(int n)
{
  int k = 0;
  while ((1 << (k + 1)) <= n)
  {
    k++;
  }
  return k;
}

int sgn(int v) { return (v > 0) - (v < 0); }

// Optical flow of one block from integer-position predictions, written from
// the rule: a(list, i, j) gives the intermediate sample of block position
// (i, j), -1 <= i <= w, -1 <= j <= h.
std::vector<int> bdofReference(const std::function<int(int, int, int)>& a, int w, int h, int bd)
{
  const int s1 = std::max(6, bd - 6), s4 = std::max(4, bd - 8), s5 = std::max(1, bd - 11);
  const int shiftNum = 15 - bd, offset = (1 << (shiftNum - 1)) + 16384, limit = 1 << std::max(5, bd - 7);
  auto clampI = [](int v, int hi) { return std::min(std::max(v, 0), hi - 1); };
  auto gx     = [&](int l, int i, int j) {
    i = clampI(i, w);
    j = clampI(j, h);
    return (a(l, i + 1, j) >> s1) - (a(l, i - 1, j) >> s1);
  };
  auto gy = [&](int l, int i, int j) {
    i = clampI(i, w);
    j = clampI(j, h);
    return (a(l, i, j + 1) >> s1) - (a(l, i, j - 1) >> s1);
  };
  auto sample = [&](int l, int i, int j) { return a(l, clampI(i, w), clampI(j, h)); };
  std::vector<int> out(size_t(w * h));
  for (int yu = 0; yu < h / 4; yu++)
  {
    for (int xu = 0; xu < w / 4; xu++)
    {
      int sGx2 = 0, sGy2 = 0, sGxdI = 0, sGydI = 0, sGxGy = 0;
      for (int j = 4 * yu - 1; j <= 4 * yu + 4; j++)
      {
        for (int i = 4 * xu - 1; i <= 4 * xu + 4; i++)
        {
          const int tx = (gx(0, i, j) + gx(1, i, j)) >> s5;
          const int ty = (gy(0, i, j) + gy(1, i, j)) >> s5;
          const int dI = (sample(1, i, j) >> s4) - (sample(0, i, j) >> s4);
          sGx2 += std::abs(tx);
          sGy2 += std::abs(ty);
          sGxdI += sgn(tx) * dI;
          sGydI += sgn(ty) * dI;
          sGxGy += sgn(ty) * tx;
        }
      }
      const int vx = sGx2 == 0 ? 0 : std::clamp((sGxdI * 8) >> floorLog2Ref(sGx2), -limit, limit);
      const int vy =
        sGy2 == 0 ? 0 : std::clamp(((sGydI * 8) - ((sGxGy * vx) >> 1)) >> floorLog2Ref(sGy2), -limit, limit);
      for (int j = 4 * yu; j < 4 * yu + 4; j++)
      {
        for (int i = 4 * xu; i < 4 * xu + 4; i++)
        {
          const int b = (vx * (gx(0, i, j) - gx(1, i, j)) + vy * (gy(0, i, j) - gy(1, i, j)) + 1) >> 1;
          const int v = int16_t((a(0, i, j) + a(1, i, j) + b + offset) >> shiftNum);
          out[size_t(j * w + i)] = std::clamp(v, 0, (1 << bd) - 1);
        }
      }
    }
  }
  return out;
}

// Sets the MCTS switch for a scope.
struct MctsCheckOn
{
  MctsCheckOn() { g_mctsDecCheckEnabled = true; }
  ~MctsCheckOn() { g_mctsDecCheckEnabled = false; }
};
}   // namespace

// ---------------------------------------------------------------------------
// Bi-directional optical flow
// ---------------------------------------------------------------------------

// Units with integer vectors whose two lists lie on both sides of the
// picture; larger ones pass through the 16x16 sub-units. The output is
// compared with the rule evaluated on the reference samples, and pinned
// where the result is known: flat lists give their rounded average, and a
// ramp translated between the lists gives the average too, whatever the
// flow, because both lists share the gradient.
TEST(InterRefinement, OpticalFlowRefinesEachFourByFourBlock)
{
  struct Case
  {
    const char*                  name;
    int                          bitDepth;
    Area                         area;
    SampleFn                     ref0, ref1;
    std::function<int(int, int)> pinned;   // expected sample at (x, y), or empty: compare with the rule only
  };
  auto hash = [](int p, int bd) {
    return [p, bd](int c, int x, int y) {
      const uint32_t v = uint32_t(x + 977) * 2654435761u ^ uint32_t(y + 331) * 40503u ^ uint32_t(p * 13 + c);
      return int((v >> 9) & uint32_t((1 << bd) - 1));
    };
  };
  auto smooth = [](int p, int bd) {
    return [p, bd](int, int x, int y) { return ((x * x * (p + 1) + 3 * y * y + 5 * x * y) >> 4) & ((1 << bd) - 1); };
  };
  const Case cases[] = {
    // (100 * 64 - 8192 + 120 * 64 - 8192 + 64 + 16384) >> 7
    { "flat lists", 8, Area(16, 16, 16, 16), [](int, int, int) { return 100; }, [](int, int, int) { return 120; },
      [](int, int) { return 110; } },
    // list 0 at (1, -2): 2x + y + 148, list 1 at (-3, 1): 2x + y + 149
    { "translated ramp", 8, Area(16, 16, 16, 8), [](int, int x, int y) { return 2 * x + y + 100; },
      [](int, int x, int y) { return 2 * (x + 3) + y + 100; }, [](int x, int y) { return 2 * x + y + 149; } },
    { "smooth surfaces, 8 bit", 8, Area(16, 16, 16, 16), smooth(0, 8), smooth(1, 8), nullptr },
    { "noise, 8 bit, 8x16", 8, Area(16, 16, 8, 16), hash(0, 8), hash(1, 8), nullptr },
    { "noise, 10 bit, 32x16 in sub-units", 10, Area(16, 16, 32, 16), hash(0, 10), hash(1, 10), nullptr },
    // 13-bit samples keep the 14-bit intermediate values inside 16 bits.
    { "noise, 14 bit", 14, Area(16, 16, 16, 16), hash(0, 13), hash(1, 13), nullptr },
    { "smooth surfaces, 12 bit, 16x32 in sub-units", 12, Area(8, 8, 16, 32), smooth(0, 12), smooth(2, 12), nullptr },
  };
  const Mv mv0(16, -32), mv1(-48, 16);
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32, B_SLICE, c.bitDepth);
    f.ts.ps.sps->sps_bdof_enabled_flag = true;
    fillRef(f, 0, c.ref0);
    fillRef(f, 1, c.ref1);
    PredictionUnit& pu = f.addUnit(c.area);
    setBi(pu, mv0, mv1);
    MotionInfo mi;
    mi.isInter  = true;
    mi.interDir = 3;
    mi.refIdx[0] = mi.refIdx[1] = 0;
    mi.mv[0]                    = mv0;
    mi.mv[1]                    = mv1;
    f.ts.cs.getMotionBuf(c.area).fill(mi);
    ASSERT_TRUE(f.ip.xIsBdofApplicable(pu)) << c.name;
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, c.area.width, c.area.height)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);

    const int hr = std::max(2, 14 - c.bitDepth);
    const int w  = std::min(int(c.area.width), 16);
    const int h  = std::min(int(c.area.height), 16);
    for (int sy = 0; sy < int(c.area.height); sy += h)
    {
      for (int sx = 0; sx < int(c.area.width); sx += w)
      {
        auto a = [&](int l, int i, int j) {
          const Mv&       mv = l == 0 ? mv0 : mv1;
          const SampleFn& fn = l == 0 ? c.ref0 : c.ref1;
          return (fn(0, c.area.x + sx + i + mv.hor / 16, c.area.y + sy + j + mv.ver / 16) << hr) - 8192;
        };
        const std::vector<int> expected = bdofReference(a, w, h, c.bitDepth);
        for (int j = 0; j < h; j++)
        {
          for (int i = 0; i < w; i++)
          {
            const int got = pred.bufs[0].at(sx + i, sy + j);
            ASSERT_EQ(got, expected[size_t(j * w + i)]) << c.name << " at (" << sx + i << ", " << sy + j << ")";
            if (c.pinned)
            {
              ASSERT_EQ(got, c.pinned(sx + i, sy + j)) << c.name << " at (" << sx + i << ", " << sy + j << ")";
            }
          }
        }
      }
    }
  }
}

// The early-termination measure that decoding leaves unused: its thresholds
// and the 4x4 distortions of two predictions.
TEST(InterRefinement, DormantOpticalFlowDistortion)
{
  struct Case
  {
    int      bitDepth;
    int      step;   // list 1 exceeds list 0 by step * (4x4 block index + 1)
    uint64_t puThreshold, blkThreshold;
    bool     expected;
  };
  const Case cases[] = { { 8, 1, 16384, 2048, false }, { 10, 8, 16384, 2048, true }, { 12, 4, 16384, 2048, false },
                         { 8, 8, 16384, 2048, true } };
  for (const Case& c: cases)
  {
    InterFixture    f(CHROMA_420, 64, 64, 32, B_SLICE, c.bitDepth);
    RdCost          rdCost;
    PredictionUnit& pu = f.addUnit(Area(16, 16, 16, 16));
    f.ip.init(&rdCost, CHROMA_420, 32);
    std::vector<Pel> p0(16 * 16, 0), p1(16 * 16);
    for (int i = 0; i < 256; i++)
    {
      p1[size_t(i)] = Pel(c.step * ((i / 64) * 4 + (i % 16) / 4 + 1));
    }
    BitDepths bd;
    bd.recon[0] = bd.recon[1] = c.bitDepth;
    const bool result         = f.ip.xCalcBiPredSubBlkDist(pu, p0.data(), 16, p1.data(), 16, bd);
    EXPECT_EQ(f.ip.getBdofPuDistThreshold(), c.puThreshold) << "bit depth " << c.bitDepth;
    EXPECT_EQ(f.ip.getBdofBlkDistThreshold(), c.blkThreshold) << "bit depth " << c.bitDepth;
    for (int k = 0; k < 16; k++)
    {
      EXPECT_EQ(f.ip.getBdofBlkDist(k), uint64_t(16 * c.step * (k + 1))) << "block " << k;
    }
    EXPECT_EQ(result, c.expected) << "bit depth " << c.bitDepth << " step " << c.step;
  }
}

// ---------------------------------------------------------------------------
// Decoder-side motion vector refinement
// ---------------------------------------------------------------------------

// List 0 sees a texture displaced by s, list 1 by -s: the search must move
// list 0 by -s and list 1 by s, and the refined prediction is the texture
// itself. Offsets of 2 samples in a component are taken without a
// sub-sample step; identical lists keep the start vectors.
TEST(InterRefinement, DmvrFindsADisplacedBlock)
{
  struct Case
  {
    const char* name;
    Area        area;
    Mv          shift;      // texture displacement in samples
    Mv          expected;   // offset of every sub-block, 1/16 sample
    bool        bdof;
  };
  const Case cases[] = {
    { "32x16, (2, 1)", Area(16, 16, 32, 16), Mv(2, 1), Mv(-32, -16), false },
    { "16x32, (1, 2)", Area(16, 8, 16, 32), Mv(1, 2), Mv(-16, -32), false },
    { "16x16, (-2, -2) with optical flow", Area(24, 16, 16, 16), Mv(-2, -2), Mv(32, 32), true },
    { "8x16, (0, -2)", Area(16, 16, 8, 16), Mv(0, -2), Mv(0, 32), false },
    { "identical lists", Area(16, 16, 16, 16), Mv(0, 0), Mv(0, 0), false },
  };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32);
    RdCost       rdCost;
    f.ip.init(&rdCost, CHROMA_420, 32);
    f.ts.ps.sps->sps_dmvr_enabled_flag = true;
    f.ts.ps.sps->sps_bdof_enabled_flag = c.bdof;
    auto texture = [&](int comp, int x, int y) { return f.sample(0, comp, x, y); };
    fillRef(f, 0, [&](int comp, int x, int y) { return texture(comp, x + c.shift.hor, y + c.shift.ver); });
    fillRef(f, 1, [&](int comp, int x, int y) { return texture(comp, x - c.shift.hor, y - c.shift.ver); });
    PredictionUnit& pu = f.addUnit(c.area);
    setBi(pu, Mv(0, 0), Mv(0, 0));
    pu.mergeFlag = true;
    f.ip.motionCompensation(*pu.cu);

    const int dx = std::min(int(c.area.width), 16), dy = std::min(int(c.area.height), 16);
    const int n  = int(c.area.width / dx) * int(c.area.height / dy);
    for (int k = 0; k < n; k++)
    {
      EXPECT_EQ(pu.mvdL0SubPu[k], c.expected) << c.name << " sub-block " << k << ": (" << pu.mvdL0SubPu[k].hor
                                              << ", " << pu.mvdL0SubPu[k].ver << ")";
    }
    EXPECT_EQ(pu.mvdL0SubPu[n], Mv()) << c.name;
    const CPelBuf pred = f.ts.cs.getPredBuf(pu).bufs[0];
    for (int y = 0; y < int(c.area.height); y++)
    {
      for (int x = 0; x < int(c.area.width); x++)
      {
        ASSERT_EQ(pred.at(x, y), texture(0, c.area.x + x, c.area.y + y)) << c.name << " at (" << x << ", " << y << ")";
      }
    }
    EXPECT_FALSE(pu.mvRefine) << "the permission ends with the coding unit";
  }
}

// The costs of the last sub-block, from its two bilinear predictions: the
// SAD of every second row counted twice and halved, the centre's reduced
// by a quarter.
TEST(InterRefinement, DmvrCostsCountEverySecondRowTwice)
{
  InterFixture f(CHROMA_420, 64, 64, 32);
  RdCost       rdCost;
  f.ip.init(&rdCost, CHROMA_420, 32);
  f.ts.ps.sps->sps_dmvr_enabled_flag = true;
  fillRef(f, 1, [&](int comp, int x, int y) { return f.sample(0, comp, x - 1, y); });
  PredictionUnit& pu = f.addUnit(Area(16, 16, 16, 16));
  setBi(pu, Mv(4, 8), Mv(-4, -8));
  pu.mergeFlag = true;
  f.ip.motionCompensation(*pu.cu);

  const int       stride = f.ip.getDmvrPredStride();
  const Pel*      l0     = f.ip.getDmvrPred(0) + 2 * stride + 2;
  const Pel*      l1     = f.ip.getDmvrPred(1) + 2 * stride + 2;
  const uint64_t* sad    = f.ip.getDmvrSadArray();
  ASSERT_EQ(stride, 20);
  auto rawSad = [&](int ox, int oy) {
    uint64_t sum = 0;
    for (int y = 0; y < 16; y += 2)
    {
      for (int x = 0; x < 16; x++)
      {
        sum += uint64_t(std::abs(l0[(y + oy) * stride + x + ox] - l1[(y - oy) * stride + x - ox]));
      }
    }
    return 2 * sum;
  };
  const uint64_t centre = rawSad(0, 0);
  ASSERT_GE((centre >> 1) - (centre >> 3), 256u) << "the search must run";
  EXPECT_EQ(sad[12], (centre >> 1) - (centre >> 3));
  for (int i: { 0, 6, 11, 13, 17, 24 })
  {
    EXPECT_EQ(sad[i], rawSad(i % 5 - 2, i / 5 - 2) >> 1) << "offset " << i;
  }
}

// The integer search on given costs: the centre wins ties, then the
// earliest position in the order of the offset table.
TEST(InterRefinement, DmvrSearchOrderAndTies)
{
  struct Case
  {
    const char*                           name;
    std::vector<std::pair<int, uint64_t>> costs;   // index and cost; all others 100
    int                                   expX, expY;
    uint64_t                              expMin;
  };
  const Case cases[] = {
    { "all equal", {}, 0, 0, 100 },
    { "left and right tie below the centre", { { 11, 50 }, { 13, 50 } }, -1, 0, 50 },
    { "opposite corners tie", { { 0, 10 }, { 24, 10 } }, -2, -2, 10 },
    { "a later, strictly lower cost", { { 7, 60 }, { 18, 59 } }, 1, 1, 59 },
    { "equal to the centre", { { 3, 100 } }, 0, 0, 100 },
  };
  InterFixture f(CHROMA_420, 64, 64, 32);
  for (const Case& c: cases)
  {
    uint64_t costs[25];
    std::fill(costs, costs + 25, uint64_t(100));
    for (const auto& e: c.costs)
    {
      costs[e.first] = e.second;
    }
    uint64_t minCost  = costs[12];
    int16_t  delta[2] = { 0, 0 };
    f.ip.xBIPMVRefine(8, nullptr, nullptr, minCost, delta, costs, 16, 16);
    EXPECT_EQ(delta[0], c.expX) << c.name;
    EXPECT_EQ(delta[1], c.expY) << c.name;
    EXPECT_EQ(minCost, c.expMin) << c.name;
  }
}

// The parabolic step from the costs (centre, left, above, right, below).
TEST(InterRefinement, DmvrSubSampleStep)
{
  struct Case
  {
    uint64_t costs[5];
    int      x, y;
  };
  const Case cases[] = {
    { { 10, 20, 10, 30, 10 }, -2, 0 },     // flat vertically: no step
    { { 10, 10, 40, 50, 10 }, -8, 8 },     // a neighbour equal to the centre: half a sample
    { { 0, 100, 100, 100, 100 }, 0, 0 },   // symmetric
    { { 5, 100, 20, 10, 200 }, 7, -6 },    // three-bit division both ways
    { { 50, 60, 51, 61, 52 }, 0, -2 },     // below one eighth horizontally; a steep, narrow parabola vertically
  };
  for (const Case& c: cases)
  {
    int offset[2] = { 99, 99 };
    xSubPelErrorSrfc(c.costs, offset);
    EXPECT_EQ(offset[0], c.x) << "costs " << c.costs[0] << " " << c.costs[1] << " " << c.costs[3];
    EXPECT_EQ(offset[1], c.y) << "costs " << c.costs[0] << " " << c.costs[2] << " " << c.costs[4];
  }
}

// With the MCTS check on, a start vector that leaves the tile is refused
// after the printed line; a refined vector more than 2 samples from its
// start is refused too.
TEST(InterRefinement, DmvrRefusals)
{
  InterFixture f(CHROMA_420, 64, 64, 32);
  RdCost       rdCost;
  f.ip.init(&rdCost, CHROMA_420, 32);
  f.ts.ps.sps->sps_dmvr_enabled_flag = true;
  f.ts.cs.picture                    = &f.current;
  f.current.mctsInfo.tileArea        = Area(0, 0, 32, 32);
  PredictionUnit& pu                 = f.addUnit(Area(16, 16, 16, 16));
  setBi(pu, Mv(64, 0), Mv(-64, 0));
  pu.mergeFlag = true;
  {
    MctsCheckOn on;
    testing::internal::CaptureStdout();
    const std::string text   = exceptionText([&] { f.ip.motionCompensation(*pu.cu); });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text, checkMessage("xFinalPaddedMCForDMVR", IP_PATH, 2307, "MCTS constraint failed!"));
    EXPECT_NE(output.find("Attempt an access over tile boundary at block 16,16 16,16 with MV 64,0 (in Tile TL: 0,0 BR: "
                          "31,31)\n"),
              std::string::npos)
      << output;
  }
  f.ip.motionCompensation(*pu.cu);   // no check: predicted

  PelStorage src0, src1;
  src0.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
  src1.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
  PelUnitBuf noPad(CHROMA_420, PelUnitBuf::UnitBufBuffers());
  const Mv   start[2] = { Mv(64 - 48, 0), Mv(-64, 0) };
  const std::string text = exceptionText(
    [&] { f.ip.xFinalPaddedMCForDMVR(pu, src0, src1, noPad, noPad, false, start, true); });
  EXPECT_EQ(text, checkMessage("xFinalPaddedMCForDMVR", IP_PATH, 2333, "not expected DMVR movement"));
}

// ---------------------------------------------------------------------------
// Affine prediction and PROF
// ---------------------------------------------------------------------------

// Sub-block vectors of 16x16 units: the model at each 4x4 centre, rounded
// with halves towards zero, or the unit's centre for all when the vectors
// spread too far. With whole-sample vectors the prediction is the shifted
// reference.
TEST(InterRefinement, AffineSubBlockVectors)
{
  struct Case
  {
    const char*                 name;
    int                         type;
    Mv                          tl, tr, bl;
    std::function<Mv(int, int)> expected;   // vector of sub-block (column, row)
  };
  const Case cases[] = {
    { "four-parameter zoom", 0, Mv(0, 0), Mv(128, 0), Mv(), [](int c, int r) { return Mv(8 * (4 * c + 2), 8 * (4 * r + 2)); } },
    { "six-parameter", 1, Mv(16, -16), Mv(80, -16), Mv(16, 16),
      [](int c, int r) { return Mv(16 + 4 * (4 * c + 2), -16 + 2 * (4 * r + 2)); } },
    { "halves towards zero, positive", 1, Mv(0, 0), Mv(4, 0), Mv(0, 0), [](int c, int) { return Mv(c, 0); } },
    { "halves towards zero, negative", 1, Mv(0, 0), Mv(-4, 0), Mv(0, 0), [](int c, int) { return Mv(-c, 0); } },
    { "spread: the centre for all", 0, Mv(0, 0), Mv(384, 0), Mv(), [](int, int) { return Mv(192, 192); } },
  };
  for (const Case& c: cases)
  {
    InterFixture    f(CHROMA_420, 64, 64, 32);
    PredictionUnit& pu = f.addUnit(Area(16, 16, 16, 16));
    setAffine(pu, c.type, c.tl, c.tr, c.bl, false);
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    for (int r = 0; r < 4; r++)
    {
      for (int col = 0; col < 4; col++)
      {
        const Mv got = f.ip.getStoredSubblockMv(col, r);
        const Mv exp = c.expected(col, r);
        ASSERT_EQ(got, exp) << c.name << " sub-block (" << col << ", " << r << "): (" << got.hor << ", " << got.ver
                            << ")";
        if (exp.hor % 16 == 0 && exp.ver % 16 == 0)
        {
          const int x = 4 * col + 1, y = 4 * r + 2;
          EXPECT_EQ(pred.bufs[0].at(x, y), f.sample(0, 0, 16 + x + exp.hor / 16, 16 + y + exp.ver / 16)) << c.name;
        }
      }
    }
    EXPECT_FALSE(f.ip.isProfApplied(0)) << c.name;
  }
}

// An 8x8 unit of 4:2:0 has one chroma sub-block, which moves by the rounded
// mean of the top-left and bottom-right luma vectors (48, 16) and (80, 48):
// (64, 32) in 1/32 chroma sample, two columns and one row.
TEST(InterRefinement, AffineChromaTakesTheMeanOfTwoLumaVectors)
{
  InterFixture    f(CHROMA_420, 64, 64, 32);
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  setAffine(pu, 0, Mv(32, 0), Mv(96, 0), Mv(), false);
  PelStorage pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
  EXPECT_EQ(f.ip.getStoredSubblockMv(0, 0), Mv(48, 16));
  EXPECT_EQ(f.ip.getStoredSubblockMv(1, 1), Mv(80, 48));
  for (int c = 1; c < 3; c++)
  {
    for (int y = 0; y < 4; y++)
    {
      for (int x = 0; x < 4; x++)
      {
        ASSERT_EQ(pred.bufs[c].at(x, y), f.sample(0, c, 8 + x + 2, 8 + y + 1)) << "component " << c;
      }
    }
  }
}

// PROF on a horizontal ramp (one level per sample) under a zoom of half a
// sample per sample: every sub-block vector is whole, and PROF moves each
// sample by its own share of the zoom, so the uni-prediction at column x is
// the ramp plus floor((32 x + 48) / 64); a bi-prediction of two such lists
// gives the same, and with list 1 translated (no PROF there) the average
// gives floor((x + 2.5) / 4).
TEST(InterRefinement, ProfFollowsATranslatedGradient)
{
  struct Case
  {
    const char*             name;
    bool                    bi, list1Translated, prof;
    std::function<int(int)> extra;   // added to the ramp at column x
  };
  const Case cases[] = {
    { "uni-prediction", false, false, true, [](int x) { return (32 * x + 48) >> 6; } },
    { "both lists refined", true, false, true, [](int x) { return (32 * x + 48) >> 6; } },
    { "list 0 refined, list 1 translated", true, true, true, [](int x) { return (4 * x + 10) >> 4; } },
    { "PROF off: one vector per sub-block", false, false, false, [](int x) { return (x / 4) * 2 + 1; } },
  };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32);
    f.ts.ps.sps->sps_affine_prof_enabled_flag = c.prof;
    for (int p = 0; p < 2; p++)
    {
      fillRef(f, p, [](int comp, int x, int) { return comp == 0 ? x + 64 : 128; });
    }
    PredictionUnit& pu = f.addUnit(Area(16, 16, 16, 16));
    setAffine(pu, 0, Mv(0, 0), Mv(128, 0), Mv(), c.bi);
    if (c.list1Translated)
    {
      pu.mvAffi[1][1] = Mv(0, 0);
    }
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    for (int y = 0; y < 16; y++)
    {
      for (int x = 0; x < 16; x++)
      {
        ASSERT_EQ(pred.bufs[0].at(x, y), 64 + 16 + x + c.extra(x)) << c.name << " at (" << x << ", " << y << ")";
      }
    }
    EXPECT_EQ(f.ip.isProfApplied(0), c.prof) << c.name;
  }
}

// The per-sample offsets of PROF: from the sub-block centre, rounded at 7
// bits and clipped to [-limit, limit - 1].
TEST(InterRefinement, ProfOffsets)
{
  struct Case
  {
    const char*                  name;
    int                          bitDepth;
    Mv                           tr;
    std::function<int(int, int)> hor, ver;   // offsets at sub-block position (x, y)
  };
  const int  zoom[4]    = { -48, -16, 16, 48 };
  const int  clipped[4] = { -64, -32, 32, 63 };
  const int  wide[4]    = { -96, -32, 32, 96 };
  const Case cases[]    = {
    { "zoom of half a sample", 8, Mv(128, 0), [&](int x, int) { return zoom[x]; }, [&](int, int y) { return zoom[y]; } },
    { "zoom clipped at 64", 8, Mv(256, 0), [&](int x, int) { return clipped[x]; },
      [&](int, int y) { return clipped[y]; } },
    { "14 bit keeps 96", 14, Mv(256, 0), [&](int x, int) { return wide[x]; }, [&](int, int y) { return wide[y]; } },
    { "rotation, 10 bit", 10, Mv(0, 64), [](int, int y) { return 24 - 16 * y; }, [](int x, int) { return -24 + 16 * x; } },
  };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32, B_SLICE, c.bitDepth);
    f.ts.ps.sps->sps_affine_prof_enabled_flag = true;
    PredictionUnit& pu                        = f.addUnit(Area(16, 16, 16, 16));
    setAffine(pu, 0, Mv(0, 0), c.tr, Mv(), false);
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
    f.ip.motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
    ASSERT_TRUE(f.ip.isProfApplied(0)) << c.name;
    const int* d = f.ip.getProfMvDiff(0);
    for (int y = 0; y < 4; y++)
    {
      for (int x = 0; x < 4; x++)
      {
        EXPECT_EQ(d[4 * y + x], c.hor(x, y)) << c.name << " horizontal (" << x << ", " << y << ")";
        EXPECT_EQ(d[16 + 4 * y + x], c.ver(x, y)) << c.name << " vertical (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(InterRefinement, AffineRefusals)
{
  struct Case
  {
    Area        area;
    ComponentID comp;
    int         line;
    const char* text;
  };
  const Case cases[] = {
    { Area(16, 16, 4, 8), COMPONENT_Cb, 898, "Sub Block width  > Block width" },
    { Area(16, 16, 8, 4), COMPONENT_Cr, 899, "Sub Block height > Block height" },
  };
  for (const Case& c: cases)
  {
    InterFixture    f(CHROMA_420, 64, 64, 32);
    PredictionUnit& pu = f.addUnit(c.area);
    setAffine(pu, 0, Mv(0, 0), Mv(16, 0), Mv(), false);
    PelStorage pred;
    pred.create(UnitArea(CHROMA_420, Area(0, 0, c.area.width, c.area.height)));
    const std::string text =
      exceptionText([&] { f.ip.xPredAffineBlk(c.comp, pu, &f.refs[0], pu.mvAffi[0], pred, false, f.ts.slice.clpRng(c.comp)); });
    EXPECT_EQ(text, checkMessage("xPredAffineBlk", IP_PATH, c.line, c.text));
  }
  InterFixture    f(CHROMA_420, 64, 64, 32);
  PredictionUnit& pu = f.addUnit(Area(16, 16, 8, 8));
  PelStorage      pred;
  pred.create(UnitArea(CHROMA_420, Area(0, 0, 8, 8)));
  PelBuf            dst  = pred.bufs[0];
  const std::string text = exceptionText([&] { f.ip.xApplyBiPROF(pu, pred.bufs[0], pred.bufs[0], dst, f.ts.slice.clpRng(COMPONENT_Y)); });
  EXPECT_EQ(text, checkMessage("xApplyBiPROF", IP_PATH, 1565, "xApplyBiPROF() applies PROF for at least one list."));
}

// ---------------------------------------------------------------------------
// Triangle tile report
// ---------------------------------------------------------------------------

// With the MCTS check on, each triangle candidate whose motion leaves the
// tile prints one line; decoding goes on.
TEST(InterRefinement, TriangleReportsTileViolations)
{
  struct Case
  {
    bool check;
    Mv   cand1;
    int  lines;
  };
  const Case cases[] = { { true, Mv(-20 * 16, 0), 1 }, { true, Mv(16, 16), 0 }, { false, Mv(-20 * 16, 0), 0 } };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32);
    f.ts.cs.picture             = &f.current;
    f.current.mctsInfo.tileArea = Area(0, 0, 64, 64);
    CodingUnit& cu              = *f.addUnit(Area(16, 16, 16, 16)).cu;
    cu.triangle                 = true;
    auto apply = [&](PredictionUnit& pu, uint8_t cand) {
      MotionInfo mi;
      mi.isInter   = true;
      mi.interDir  = 1;
      mi.refIdx[0] = 0;
      mi.mv[0]     = cand == 0 ? Mv(0, 0) : c.cand1;
      pu           = mi;
      f.ts.cs.getMotionBuf(pu.Y()).fill(mi);
    };
    g_mctsDecCheckEnabled = c.check;
    testing::internal::CaptureStdout();
    f.ip.motionCompensation4Triangle(cu, apply, false, 0, 1);
    const std::string output = testing::internal::GetCapturedStdout();
    g_mctsDecCheckEnabled    = false;
    int    lines = 0;
    size_t pos   = 0;
    const std::string line = "DECODER_TRIANGLE_PU: pu motion vector across tile boundaries (16,16,16,16)\n";
    while ((pos = output.find(line, pos)) != std::string::npos)
    {
      lines++;
      pos += line.size();
    }
    EXPECT_EQ(lines, c.lines) << output;
  }
}

// A reference picture with a narrower margin than the vector limits assume
// (a picture kept from another stream): affine sub-blocks and the DMVR
// prefetch refuse a window outside its planes instead of reading there.
TEST(InterRefinement, RefinementsRefuseReferenceWindowsOutsideThePlanes)
{
  struct Case
  {
    const char* name;
    bool        affine;
    const char* text;
  };
  const Case cases[] = {
    { "affine sub-block", true, "Reference block at (-20, 0) lies outside the reference picture" },
    { "DMVR prefetch", false, "Reference block at (-23, -3) lies outside the reference picture" },
  };
  for (const Case& c: cases)
  {
    InterFixture f(CHROMA_420, 64, 64, 32);
    RdCost       rdCost;
    f.ip.init(&rdCost, CHROMA_420, 32);
    f.ts.ps.sps->sps_dmvr_enabled_flag = true;
    f.refs[0].destroy();
    f.refs[0].create(CHROMA_420, Size(64, 64), 32, 4, true);
    PredictionUnit& pu = f.addUnit(Area(0, 0, 16, 16));
    setBi(pu, Mv(-20 * 16, 0), Mv(20 * 16, 0));
    pu.mergeFlag = true;
    if (c.affine)
    {
      setAffine(pu, 0, Mv(-20 * 16, 0), Mv(-20 * 16, 0), Mv(), false);
    }
    const std::string text = exceptionText([&] { f.ip.motionCompensation(*pu.cu); });
    expectCheckIn(text, "xCheckReferenceWindow", IP_PATH, c.text);
  }
}

// Lists that match only up to noise keep a high cost after the search, so
// optical flow refines the sub-block too. With the offset on the window
// edge the refined vectors are whole samples, and the result equals the
// plain bi-prediction with optical flow of the refined vectors.
TEST(InterRefinement, DmvrHandsHighCostSubBlocksToOpticalFlow)
{
  InterFixture f(CHROMA_420, 64, 64, 32);
  RdCost       rdCost;
  f.ip.init(&rdCost, CHROMA_420, 32);
  f.ts.ps.sps->sps_dmvr_enabled_flag = true;
  f.ts.ps.sps->sps_bdof_enabled_flag = true;
  auto noise = [&](int p, int c, int x, int y) { return f.sample(p + 1, c, x, y) & 7; };
  fillRef(f, 0, [&](int c, int x, int y) { return (f.sample(0, c, x + 2, y) & 0xF0) + noise(0, c, x, y); });
  fillRef(f, 1, [&](int c, int x, int y) { return (f.sample(0, c, x - 2, y) & 0xF0) + noise(1, c, x, y); });
  PredictionUnit& pu = f.addUnit(Area(16, 16, 16, 16));
  setBi(pu, Mv(0, 0), Mv(0, 0));
  pu.mergeFlag = true;
  f.ip.motionCompensation(*pu.cu);
  ASSERT_EQ(pu.mvdL0SubPu[0], Mv(-32, 0));
  ASSERT_GE(f.ip.getDmvrSadArray()[10], 2u * 256u) << "the cost after the search keeps optical flow on";

  // The same unit with the refined vectors, outside the coding-unit entry
  // (no refinement).
  setBi(pu, Mv(-32, 0), Mv(32, 0));
  PelStorage ref;
  ref.create(UnitArea(CHROMA_420, Area(0, 0, 16, 16)));
  ASSERT_TRUE(f.ip.xIsBdofApplicable(pu));
  f.ip.motionCompensation(pu, ref, REF_PIC_LIST_X, true, true, nullptr);
  const CPelUnitBuf got = f.ts.cs.getPredBuf(pu);
  for (int c = 0; c < 3; c++)
  {
    const int w = c == 0 ? 16 : 8;
    for (int y = 0; y < w; y++)
    {
      for (int x = 0; x < w; x++)
      {
        ASSERT_EQ(got.bufs[c].at(x, y), ref.bufs[c].at(x, y)) << "component " << c << " at (" << x << ", " << y << ")";
      }
    }
  }
}
