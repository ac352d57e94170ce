// The rate-distortion quantisers on their own: the rate and error-scale
// tables against values worked out by hand, the guards (a lambda of 0,
// scaling-list entries of 0, a context state without models), the edge
// cases of optimised quantisation, and the trellis of dependent quantisation
// against an exhaustive search of two coefficients, which only the right
// state transitions reach.

#include "QuantFixture.h"

#include "CommonLib/ContextModelling.h"
#include "CommonLib/Contexts.h"
#include "CommonLib/DepQuant.h"
#include "CommonLib/QuantRDOQ.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
const int ONE_BIT = 32768;

// The error scales are the quantiser's own; a probe reads them.
struct RdoqProbe : QuantRDOQ
{
  RdoqProbe() : QuantRDOQ(nullptr) {}
  using QuantRDOQ::errScales;
};

// A context state initialised as a slice starts.
Ctx sliceContexts(int qp = 32, SliceType type = I_SLICE)
{
  Ctx ctx(static_cast<const BinProbModel_Std*>(nullptr));
  ctx.getCtxStoreStd().init(qp, int(type));
  return ctx;
}

// A quantiser of the full chain without tables, both optimisations on.
std::unique_ptr<DepQuant> bareQuantiser(bool selective = false)
{
  initROM();   // the trellis copies the scans of the global tables
  auto q = std::make_unique<DepQuant>(nullptr, true);
  q->init(64, true, true, selective);
  return q;
}

// One quantiser with flat tables serves the tests (it keeps nothing from one
// block to the next, and its tables take a while to fill), at lambda.
DepQuant& flatQuantiser(double lambda)
{
  static const std::unique_ptr<DepQuant> quant = [] {
    auto q = bareQuantiser();
    const int ranges[MAX_NUM_CHANNEL_TYPE] = { 15, 15 };
    BitDepths depths;
    depths.recon[0] = depths.recon[1] = 8;
    q->setFlatScalingList(ranges, depths);
    return q;
  }();
  quant->setLambda(lambda);
  return *quant;
}

QpParam lumaQp(const QuantFixture& f, int qp)
{
  return QpParam(qp, COMPONENT_Y, 0, 0, 0, f.sps->chroma_format_idc, 0, f.sps.get());
}

double lambdaAt(int qp) { return 0.57 * std::pow(2.0, (qp - 12) / 3.0); }
}   // namespace

TEST(QuantRdoRates, LevelRatesOfTheRegularResidualSyntax)
{
  const BinFracBits par = { { 1000, 2000 } }, gt1 = { { 3000, 4000 } }, gt3 = { { 5000, 6000 } };
  struct Case
  {
    unsigned level;
    int      remRegBins;
    unsigned goRiceZero, rice;
    int      rate;
  };
  const Case cases[] = {
    { 0, 28, 0, 0, 0 },
    { 1, 28, 0, 0, ONE_BIT + 3000 },
    { 2, 28, 0, 0, ONE_BIT + 4000 + 1000 + 5000 },
    { 3, 28, 0, 0, ONE_BIT + 4000 + 2000 + 5000 },
    { 4, 28, 0, 0, ONE_BIT + 4000 + 1000 + 6000 + 1 * ONE_BIT },   // remainder 0: one bit
    { 7, 28, 0, 1, ONE_BIT + 4000 + 2000 + 6000 + 2 * ONE_BIT },   // remainder 1 with Rice 1: two bits
    // Only bypass bins left: the remainder codes the level against the zero
    // position, and every level, 0 included, pays a sign bin.
    { 0, 3, 2, 0, 3 * ONE_BIT + ONE_BIT },
    { 1, 3, 2, 0, 1 * ONE_BIT + ONE_BIT },
    { 3, 3, 2, 0, 4 * ONE_BIT + ONE_BIT },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.rate, QuantRDOQ::xGetLevelRate(c.level, par, gt1, gt3, c.remRegBins, c.goRiceZero, c.rice, true, 15))
      << "level " << c.level << ", bins " << c.remRegBins;
  }
  // Remainder lengths: unary prefix below 5 x 2^k, exp-Golomb above; the
  // limited prefix stops at 27 - M ones and then takes M bits.
  EXPECT_EQ(5, QuantRDOQ::remainderLength(4, 0, false, 15));
  EXPECT_EQ(6, QuantRDOQ::remainderLength(5, 0, false, 15));
  EXPECT_EQ(8, QuantRDOQ::remainderLength(6, 0, false, 15));
  EXPECT_EQ(6, QuantRDOQ::remainderLength(5, 0, true, 15));
  EXPECT_EQ(9, QuantRDOQ::remainderLength(13, 1, true, 15));
  EXPECT_EQ(5 + 12 + 15, QuantRDOQ::remainderLength(1u << 20, 0, true, 15));
}

TEST(QuantRdoRates, LevelRatesOfTheTransformSkipSyntax)
{
  QuantFixture             f(CHROMA_400, 4, 4);
  const Ctx                ctx = sliceContexts();
  const FracBitsAccess&    fb  = ctx.getCtxStoreStd();
  const CoeffCodingContext cctx(f.tu, COMPONENT_Y, false, false);
  const BinFracBits        par = { { 1000, 2000 } }, sign = { { 300, 700 } }, gt1 = { { 3000, 4000 } };
  auto gtx = [&](unsigned j, unsigned bin) { return int(fb.getFracBitsArray(cctx.m_tsGtxCtxSet(uint16_t(j))).intBits[bin]); };
  EXPECT_EQ(0, QuantRDOQ::xGetLevelRateTS(0, par, cctx, fb, sign, gt1, 1, 0, false, 15));
  EXPECT_EQ(700 + 3000, QuantRDOQ::xGetLevelRateTS(1, par, cctx, fb, sign, gt1, 1, 0, false, 15));
  // Level 4: greater than 1, even, one more greater-than flag set and the next clear.
  EXPECT_EQ(300 + 4000 + 1000 + gtx(1, 1) + gtx(2, 0), QuantRDOQ::xGetLevelRateTS(4, par, cctx, fb, sign, gt1, 0, 0, false, 15));
  // Level 10: all four flags set and a remainder of 0 in one bit.
  EXPECT_EQ(300 + 4000 + 1000 + gtx(1, 1) + gtx(2, 1) + gtx(3, 1) + gtx(4, 1) + ONE_BIT,
            QuantRDOQ::xGetLevelRateTS(10, par, cctx, fb, sign, gt1, 0, 0, false, 15));
}

TEST(QuantRdoRates, RiceRemainderBitsOfTheTrellis)
{
  struct Case
  {
    int rice, value, bits;
  };
  const Case cases[] = { { 0, 0, 1 },  { 0, 5, 6 },   { 0, 6, 8 },   { 0, 8, 10 }, { 0, 12, 12 }, { 0, 20, 14 },
                         { 0, 31, 14 }, { 1, 0, 2 },  { 1, 11, 7 },  { 1, 12, 9 }, { 1, 16, 11 }, { 1, 24, 13 },
                         { 2, 0, 3 },  { 2, 23, 8 },  { 2, 24, 10 }, { 3, 0, 4 },  { 3, 31, 7 } };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.bits * ONE_BIT, DQIntern::riceRemainderBits(c.rice, c.value)) << c.rice << ", " << c.value;
  }
  EXPECT_TRUE(raisesCheck([] { DQIntern::riceRemainderBits(4, 0); }, "Rice remainder out of range"));
}

TEST(QuantRdoRates, ErrorScalesAndOneSampleDequantisation)
{
  // 4x4, 8-bit, remainder 4: t = 15 - 8 - 2 = 5, 32768 x 2^-10 / 16384^2 = 2^-23.
  EXPECT_DOUBLE_EQ(std::ldexp(1.0, -23), QuantRDOQ::xGetErrScaleCoeff(false, 4, 4, 4, 15, 8));
  // 8x4 with the square-root-of-2 scale: t = 4.5, 32768 x 2^-9 / 18396^2.
  EXPECT_DOUBLE_EQ(64.0 / (18396.0 * 18396.0), QuantRDOQ::xGetErrScaleCoeff(true, 8, 4, 0, 15, 8));

  RdoqProbe probe;
  EXPECT_FALSE(probe.errScales()->isSet(2, 2, 0, 4));   // nothing until a setter runs
  const int ranges[MAX_NUM_CHANNEL_TYPE] = { 15, 15 };
  BitDepths depths;
  depths.recon[0] = depths.recon[1] = 8;
  probe.setFlatScalingList(ranges, depths);
  EXPECT_DOUBLE_EQ(QuantRDOQ::xGetErrScaleCoeff(false, 4, 4, 4, 15, 8), probe.errScales()->flat(2, 2, 0, 4));
  // Flat arrays are kept as one value.
  EXPECT_EQ(nullptr, probe.errScales()->coeffs(3, 2, 1, 0));
  EXPECT_DOUBLE_EQ(QuantRDOQ::xGetErrScaleCoeff(true, 8, 4, 0, 15, 8), probe.errScales()->uniform(3, 2, 1, 0));

  TCoeff v = 0;
  QuantRDOQ::xDequantSample(v, 3, TrQuantParams{ 4, 40 });
  EXPECT_EQ(8, v);   // (120 + 8) >> 4
  QuantRDOQ::xDequantSample(v, -3, TrQuantParams{ 4, 40 });
  EXPECT_EQ(-7, v);   // (-120 + 8) >> 4
  QuantRDOQ::xDequantSample(v, 2, TrQuantParams{ -2, 40 });
  EXPECT_EQ(320, v);
}

TEST(QuantRdoGuards, LambdaZero)
{
  // The trellis refuses it; optimised quantisation weighs distortion alone,
  // rounds to the nearest level and still hides signs consistently.
  QuantFixture f(CHROMA_400, 16, 16);
  f.slice.setSignDataHidingEnabledFlag(true);
  DepQuant*            q   = &flatQuantiser(0.0);
  const Ctx            ctx = sliceContexts();
  const QpParam        cQP = lumaQp(f, 32);
  std::vector<TCoeff>  coeffs(256);
  for (size_t i = 0; i < coeffs.size(); i++)
  {
    coeffs[i] = TCoeff((int(i * 37 % 101) - 50) * 40 / int(1 + i / 16));
  }
  const CCoeffBuf src(coeffs.data(), 16, 16);
  TCoeff          absSum = 0;
  ASSERT_NO_THROW(q->quant(f.tu, COMPONENT_Y, src, absSum, cQP, ctx));
  EXPECT_GT(absSum, 0);
  const ScanElement* scan   = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(16)][gp_sizeIdxInfo->idxFrom(16)];
  const TCoeff*      levels = f.levels[0].data();
  for (int g = 0; g < 16; g++)
  {
    int first = -1, last = -1, sum = 0, changed = 0;
    for (int n = 0; n < 16; n++)
    {
      const uint32_t p = scan[g * 16 + n].idx;
      // Nearest rounding: 8-bit 16x16 at QP 32 has the step 2^(14 + 5 + 3) / 20560.
      const double nearest = std::floor(std::abs(coeffs[p]) * 20560.0 / std::ldexp(1.0, 22) + 0.5);
      changed += std::abs(levels[p]) != nearest;
      if (levels[p] != 0)
      {
        first = first < 0 ? n : first;
        last  = n;
        sum += levels[p];
      }
    }
    EXPECT_LE(changed, 1) << "group " << g;
    if (last - first >= 4)
    {
      EXPECT_EQ(levels[scan[g * 16 + first].idx] < 0, (sum & 1) != 0) << "group " << g;
    }
  }
  f.slice.setDepQuantEnabledFlag(true);
  EXPECT_TRUE(raisesCheck([&] { q->quant(f.tu, COMPONENT_Y, src, absSum, cQP, ctx); }, "Lambda must be greater than 0"));
}

TEST(QuantRdoGuards, ScalingListEntriesOfZeroQuantiseToZero)
{
  // Every entry of every list 16, except the first entry and the DC value,
  // which are 0: the first position of every array has factor 0.
  ScalingList list;
  list.setDefaultScalingList();
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      std::vector<int>& entries = list.getScalingListAddress(sizeId, listId);
      std::fill(entries.begin(), entries.end(), 16);
      if (!entries.empty())
      {
        entries[0] = 0;
      }
      list.setScalingListDC(sizeId, listId, 0);
    }
  }
  for (bool dependent: { false, true })
  {
    QuantFixture f(CHROMA_400, 8, 8);
    f.slice.setDepQuantEnabledFlag(dependent);
    auto q = bareQuantiser();
    q->setLambda(lambdaAt(27));
    const int ranges[MAX_NUM_CHANNEL_TYPE] = { 15, 15 };
    BitDepths depths;
    depths.recon[0] = depths.recon[1] = 8;
    q->setScalingList(&list, ranges, depths);
    q->setUseScalingList(true);
    const QpParam cQP = lumaQp(f, 27);
    ASSERT_EQ(0, q->getQuantFactors(3, 3, 0, (27 + (dependent ? 1 : 0)) % 6)[0]);
    std::vector<TCoeff> coeffs(64, 3000);
    const CCoeffBuf     src(coeffs.data(), 8, 8);
    TCoeff              absSum = 0;
    ASSERT_NO_THROW(q->quant(f.tu, COMPONENT_Y, src, absSum, cQP, sliceContexts(27)));
    EXPECT_EQ(0, f.levels[0][0]) << (dependent ? "trellis" : "RDOQ");
    EXPECT_NE(0, f.levels[0][1]) << (dependent ? "trellis" : "RDOQ");
    EXPECT_GT(absSum, 0);
  }
}

TEST(QuantRdoGuards, ContextStateWithoutModelsIsRefused)
{
  for (bool dependent: { false, true })
  {
    QuantFixture f(CHROMA_400, 8, 8);
    f.slice.setDepQuantEnabledFlag(dependent);
    DepQuant*           q = &flatQuantiser(lambdaAt(32));
    std::vector<TCoeff> coeffs(64, 2000);
    TCoeff              absSum = 0;
    EXPECT_TRUE(raisesCheck([&] { q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 8, 8), absSum, lumaQp(f, 32), Ctx()); },
                            "The context state holds no models to estimate rates from"));
  }
}

TEST(QuantRdo, EdgeCasesOfTheChoiceAndTheZeroOuts)
{
  const Ctx ctx = sliceContexts();
  DepQuant* q   = &flatQuantiser(lambdaAt(32));
  {
    // Coefficients that all quantise to 0 leave absSum as it was.
    QuantFixture        f(CHROMA_400, 8, 8);
    std::vector<TCoeff> coeffs(64, 3);
    TCoeff              absSum = 5;
    q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 8, 8), absSum, lumaQp(f, 32), ctx);
    EXPECT_EQ(5, absSum);
    EXPECT_TRUE(std::all_of(f.levels[0].begin(), f.levels[0].end(), [](TCoeff v) { return v == 0; }));
  }
  {
    // A 2x8 chroma block takes the plain quantiser.
    QuantFixture        f(CHROMA_420, 4, 16);
    std::vector<TCoeff> coeffs(16);
    for (size_t i = 0; i < coeffs.size(); i++)
    {
      coeffs[i] = TCoeff(1500 - 97 * int(i));
    }
    const QpParam cQP(32, COMPONENT_Cb, 0, 0, 0, CHROMA_420, 0, f.sps.get());
    TCoeff        absSum = 0;
    q->quant(f.tu, COMPONENT_Cb, CCoeffBuf(coeffs.data(), 2, 8), absSum, cQP, ctx);
    const std::vector<TCoeff> optimised = f.levels[1];
    TCoeff                    plainSum  = 0;
    q->Quant::quant(f.tu, COMPONENT_Cb, CCoeffBuf(coeffs.data(), 2, 8), plainSum, cQP, ctx);
    EXPECT_EQ(f.levels[1], optimised);
    EXPECT_EQ(plainSum, absSum);
  }
  for (bool dependent: { false, true })
  {
    // With LFNST an 8x8 block keeps levels only in its first eight scan positions.
    QuantFixture f(CHROMA_400, 8, 8);
    f.cu.lfnstIdx = 1;
    f.slice.setDepQuantEnabledFlag(dependent);
    std::vector<TCoeff> coeffs(64, 4000);
    TCoeff              absSum = 0;
    q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 8, 8), absSum, lumaQp(f, 32), ctx);
    const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(8)][gp_sizeIdxInfo->idxFrom(8)];
    for (int p = 0; p < 64; p++)
    {
      EXPECT_EQ(p < 8, f.levels[0][scan[p].idx] != 0) << (dependent ? "trellis" : "RDOQ") << ", scan position " << p;
    }
  }
  for (bool dependent: { false, true })
  {
    // A 64x16 block codes nothing right of column 32.
    QuantFixture f(CHROMA_400, 64, 16);
    f.slice.setDepQuantEnabledFlag(dependent);
    std::vector<TCoeff> coeffs(64 * 16, 4000);
    TCoeff              absSum = 0;
    q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 64, 16), absSum, lumaQp(f, 32), ctx);
    int inside = 0, outside = 0;
    for (int i = 0; i < 64 * 16; i++)
    {
      (i % 64 < 32 ? inside : outside) += f.levels[0][size_t(i)] != 0;
    }
    EXPECT_GT(inside, 0) << (dependent ? "trellis" : "RDOQ");
    EXPECT_EQ(0, outside) << (dependent ? "trellis" : "RDOQ");
  }
  {
    // The trellis finds nothing above its threshold: all zero, absSum 0.
    QuantFixture f(CHROMA_400, 8, 8);
    f.slice.setDepQuantEnabledFlag(true);
    std::vector<TCoeff> coeffs(64, 1);
    TCoeff              absSum = 7;
    q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 8, 8), absSum, lumaQp(f, 32), ctx);
    EXPECT_EQ(0, absSum);
  }
  {
    // Selective optimisation: a block that rounds to nothing is cleared.
    auto sel = bareQuantiser(true);
    QuantFixture        f(CHROMA_400, 8, 8);
    f.levels[0].assign(64, 9);
    std::vector<TCoeff> coeffs(64, 2);
    TCoeff              absSum = 3;
    sel->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 8, 8), absSum, lumaQp(f, 32), ctx);
    EXPECT_EQ(0, absSum);
    EXPECT_TRUE(std::all_of(f.levels[0].begin(), f.levels[0].end(), [](TCoeff v) { return v == 0; }));
  }
}

TEST(DepQuantTrellis, TwoCoefficientsReachTheLeastErrorThroughTheRightStates)
{
  // DC (scan position 0) and its lower neighbour (scan position 1) of a 4x4
  // block. With a negligible lambda the trellis must find the pair of levels
  // whose dependent reconstruction has the least squared error; reaching an
  // odd multiple of the step at DC needs an odd level before it (state 2).
  QuantFixture f(CHROMA_400, 4, 4);
  f.slice.setDepQuantEnabledFlag(true);
  DepQuant*     q   = &flatQuantiser(lambdaAt(32) * 1e-4);
  const Ctx     ctx = sliceContexts();
  const QpParam cQP = lumaQp(f, 32);
  const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(4)][gp_sizeIdxInfo->idxFrom(4)];
  const uint32_t pos0 = scan[0].idx, pos1 = scan[1].idx;
  ASSERT_EQ(4u, pos1);

  std::vector<TCoeff> dq(16);
  auto reconstruct = [&](TCoeff l1, TCoeff l0) {
    std::fill(f.levels[0].begin(), f.levels[0].end(), 0);
    f.levels[0][pos1] = l1;
    f.levels[0][pos0] = l0;
    CoeffBuf dst(dq.data(), 4, 4);
    q->dequant(f.tu, dst, COMPONENT_Y, cQP);
    return std::make_pair(dq[pos1], dq[pos0]);
  };
  const double step = reconstruct(0, 1).second / 2.0;   // level 1 in state 0 is two steps
  ASSERT_GT(step, 10.0);

  const double pairs[][2] = { { 2.1, 1.0 }, { 2.1, -3.05 }, { 3.9, 2.0 }, { 1.2, 0.9 }, { -2.2, 4.8 }, { 5.1, -1.1 } };
  for (const auto& p: pairs)
  {
    std::vector<TCoeff> coeffs(16, 0);
    coeffs[pos1] = TCoeff(std::lround(p[0] * step));
    coeffs[pos0] = TCoeff(std::lround(p[1] * step));
    auto sse = [&](TCoeff l1, TCoeff l0) {
      const auto   r  = reconstruct(l1, l0);
      const double d1 = r.first - coeffs[pos1], d0 = r.second - coeffs[pos0];
      return d1 * d1 + d0 * d0;
    };
    double best = std::numeric_limits<double>::max();
    for (TCoeff l1 = -6; l1 <= 6; l1++)
    {
      for (TCoeff l0 = -6; l0 <= 6; l0++)
      {
        best = std::min(best, sse(l1, l0));
      }
    }
    TCoeff absSum = 0;
    q->quant(f.tu, COMPONENT_Y, CCoeffBuf(coeffs.data(), 4, 4), absSum, cQP, ctx);
    const TCoeff l1 = f.levels[0][pos1], l0 = f.levels[0][pos0];
    EXPECT_EQ(std::abs(l1) + std::abs(l0), absSum);
    EXPECT_LE(sse(l1, l0), best + 1e-6 * step * step) << p[0] << ", " << p[1] << ": levels " << l1 << ", " << l0;
  }
}
