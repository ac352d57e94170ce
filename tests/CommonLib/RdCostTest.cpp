/*
 * Tests RdCost's distortion kernels and its static table of them. They check which table slot
 * setDistParam stores, the sub-sampling shifts it picks, and SAD, SSE and Hadamard results against
 * plain loops or hand-worked numbers. They also cover weighted-prediction forms, luma-level weight
 * tables and lambda-derived values. The fixture runs initROM and owns an RdCost, and BlockPair
 * supplies org/cur samples that tests wrap in a DistParam and pass straight to table entries. Some
 * tests change static RdCost state such as m_signalType and the weight tables, so the luma test
 * restores the reshape table before it ends.
 */
#include "CommonLib/RdCost.h"
#include "CommonLib/RdCostWeightPrediction.h"
#include "CommonLib/Rom.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Two blocks of samples with their strides.
struct BlockPair
{
  int              w, h;
  std::vector<Pel> org, cur;

  // Both vectors hold w*h samples filled with o and c, and the stride equals the width, so each
  // block is one contiguous run.
  BlockPair(int width, int height, Pel o = 0, Pel c = 0) : w(width), h(height), org(size_t(w * h), o), cur(size_t(w * h), c) {}
  CPelBuf orgBuf() const { return CPelBuf(org.data(), w, uint32_t(w), uint32_t(h)); }
  CPelBuf curBuf() const { return CPelBuf(cur.data(), w, uint32_t(w), uint32_t(h)); }
  // A fixed seed makes every run draw the same samples; org and cur draw alternately, each in [0,
  // 2^bitDepth).
  void    randomise(unsigned seed, int bitDepth)
  {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < org.size(); i++)
    {
      org[i] = Pel(rng() % (1u << bitDepth));
      cur[i] = Pel(rng() % (1u << bitDepth));
    }
  }
};

// Plain references of the three measures.
Distortion refSad(const BlockPair& b, int subShift = 0)
{
  // Sums only every (1 << subShift)-th row from row 0, then scales by the same shift; with
  // subShift 1 on 8 rows, rows 0, 2, 4 and 6 are summed and the total doubled.
  Distortion s = 0;
  for (int y = 0; y < b.h; y += 1 << subShift)
  {
    for (int x = 0; x < b.w; x++)
    {
      s += Distortion(std::abs(b.org[size_t(y * b.w + x)] - b.cur[size_t(y * b.w + x)]));
    }
  }
  return s << subShift;
}

// Plain sum of squared differences over every sample, with no row skipping or weighting; a 12-bit
// difference squared still fits in int.
Distortion refSse(const BlockPair& b)
{
  Distortion s = 0;
  for (size_t i = 0; i < b.org.size(); i++)
  {
    const int d = b.org[i] - b.cur[i];
    s += Distortion(d * d);
  }
  return s;
}

// Each test gets a fresh RdCost, with initROM run first by the constructor.
class RdCostTable : public testing::Test
{
protected:
  RdCostTable() { initROM(); }
  RdCost m_rdCost;
};
}   // namespace

TEST_F(RdCostTable, KernelChoiceOfTheThreeForms)
{
  struct Case
  {
    int  width;
    bool intermediate;
    int  slot;
  };
  // Each entry pairs a width and the intermediate flag with the slot setDistParam is expected to
  // store; widths 12, 24 and 48 get slots apart from the power-of-two widths, and the intermediate
  // form at width 16 gets 63.
  const Case refine[] = { { 8, false, 11 }, { 16, false, 12 }, { 64, false, 14 }, { 128, false, 15 },
                          { 12, false, 24 }, { 24, false, 25 }, { 48, false, 26 }, { 16, true, 63 } };
  std::vector<Pel> samples(128 * 16, 0);
  for (const Case& c: refine)
  {
    DistParam dp;
    m_rdCost.setDistParam(dp, samples.data(), samples.data(), 128, 128, 10, COMPONENT_Y, c.width, 8, 1, 1, false,
                          c.intermediate);
    EXPECT_EQ(RdCost::m_afpDistortFunc[c.slot], dp.distFunc) << c.width << " " << c.intermediate;
  }
  DistParam mr;
  mr.useMR = true;
  // A DistParam that already has useMR set must make this overload raise its check.
  EXPECT_TRUE(raisesCheck(
    [&] { m_rdCost.setDistParam(mr, samples.data(), samples.data(), 8, 8, 10, COMPONENT_Y, 8, 8, 1); },
    "only used in xDMVRCost with these default parameters (so far...)"));

  struct FirstForm
  {
    int  width;
    bool hadamard;
    int  slot;
  };
  // With useMR set, this overload maps width 8 to 30, 12 to 43, Hadamard at 8 to 38, and width 20
  // to 27.
  const FirstForm first[] = { { 8, false, 30 }, { 12, false, 43 }, { 8, true, 38 }, { 20, false, 27 } };
  for (const FirstForm& c: first)
  {
    DistParam dp;
    dp.useMR = true;
    m_rdCost.setDistParam(dp, CPelBuf(samples.data(), 128, uint32_t(c.width), 8), samples.data(), 128, 10,
                          COMPONENT_Y, 0, 1, c.hadamard);
    EXPECT_EQ(RdCost::m_afpDistortFunc[c.slot], dp.distFunc) << c.width << " " << c.hadamard;
  }
  // Slot 62 stays empty.
  EXPECT_EQ(nullptr, RdCost::m_afpDistortFunc[62]);
}

TEST_F(RdCostTable, SubSamplingModes)
{
  struct Case
  {
    int mode, width, height, subShift;
  };
  // Under mode 1 the shift falls as the height shrinks: 64 and 48 give 4, 40 and 24 give 3, 12
  // gives 2, 8 and 6 give 1, 5 gives 0. Under mode 2 only the 64x16 block gets a shift.
  const Case cases[] = { { 1, 8, 64, 4 }, { 1, 8, 48, 4 }, { 1, 8, 40, 3 }, { 1, 8, 24, 3 }, { 1, 8, 12, 2 },
                         { 1, 8, 8, 1 },  { 1, 8, 6, 1 },  { 1, 8, 5, 0 },  { 2, 64, 16, 1 }, { 2, 128, 16, 0 },
                         { 2, 8, 8, 0 } };
  std::vector<Pel> samples(128 * 64, 0);
  for (const Case& c: cases)
  {
    DistParam dp;
    m_rdCost.setDistParam(dp, CPelBuf(samples.data(), 128, uint32_t(c.width), uint32_t(c.height)), samples.data(),
                          128, 10, COMPONENT_Y, c.mode);
    EXPECT_EQ(c.subShift, dp.subShift) << c.mode << " " << c.width << "x" << c.height;
  }
}

TEST_F(RdCostTable, SadKernelsAgainstAPlainSum)
{
  struct Case
  {
    int slot, width;
  };
  // Width 3 in the general slot: below the vector kernel's groups of 4, so
  // either table computes it (the vector kernel refuses 7).
  const Case cases[] = { { 8, 3 },   { 10, 4 },  { 11, 8 },  { 12, 16 }, { 13, 32 }, { 14, 64 },
                         { 15, 48 }, { 24, 12 }, { 25, 24 }, { 26, 48 }, { 46, 9 },  { 63, 4 } };
  for (const Case& c: cases)
  {
    const int slot = c.slot, w = c.width;
    for (int bitDepth: { 8, 10, 12 })
    {
      for (int subShift: { 0, 1, 2 })
      {
        // Eight rows divide evenly by every tested row step of 1, 2 and 4.
        BlockPair b(w, 8);
        // The seed differs for each slot, depth and shift, so each combination gets its own
        // samples and still repeats between runs.
        b.randomise(unsigned(slot * 100 + bitDepth * 10 + subShift), bitDepth);
        DistParam dp;
        dp.org      = b.orgBuf();
        dp.cur      = b.curBuf();
        dp.subShift = subShift;
        EXPECT_EQ(refSad(b, subShift), RdCost::m_afpDistortFunc[slot](dp)) << "slot " << slot << " bd " << bitDepth;
      }
    }
  }
}

TEST_F(RdCostTable, SadEarlyExitAndSubSampling)
{
  BlockPair b(4, 3);
  for (int i = 0; i < 12; i++)
  {
    // Only column 0 differs, by 6, so each of the three rows adds 6.
    b.org[size_t(i)] = Pel(i % 4 == 0 ? 6 : 0);   // row sums of 6
  }
  DistParam dp;
  dp.org            = b.orgBuf();
  dp.cur            = b.curBuf();
  dp.earlyExitLimit = 10;
  // After two rows the sum 12 exceeds the limit 10, so the kernel returns 12 and skips the third
  // row.
  EXPECT_EQ(12u, RdCost::xGetSAD(dp)) << "stops after the second row";
  dp.earlyExitLimit = 12;
  EXPECT_EQ(18u, RdCost::xGetSAD(dp)) << "a limit equal to the sum does not stop";

  BlockPair odd(4, 6);
  dp.org      = odd.orgBuf();
  dp.cur      = odd.curBuf();
  dp.subShift = 2;
  // A row step of 4 does not divide 6 rows, so the kernel raises a check.
  EXPECT_TRUE(raisesCheck([&] { RdCost::xGetSAD(dp); }, "Height 6 is not a multiple of the row sub-sampling 4"));
}

TEST_F(RdCostTable, MeanRemovedMeasures)
{
  BlockPair flat(8, 8, 10, 7);
  DistParam dp;
  dp.org = flat.orgBuf();
  dp.cur = flat.curBuf();
  // Every difference is 3, so the mean-removed kernel expects 0 while the plain SAD in slot 11
  // expects 3 * 64.
  EXPECT_EQ(0u, RdCost::m_afpDistortFunc[30](dp));
  EXPECT_EQ(3u * 64, RdCost::m_afpDistortFunc[11](dp));
  EXPECT_EQ(0u, RdCost::xGetMRHADs(dp));

  // A difference sum of -5 over 4 samples has the mean -1 (toward zero).
  BlockPair b(2, 2);
  // Differences org - cur are -2, -2, -1, 0; their mean -1 leaves residuals -1, -1, 0, 1.
  b.cur = { 2, 2, 1, 0 };
  dp.org = b.orgBuf();
  dp.cur = b.curBuf();
  EXPECT_EQ(1u + 1 + 0 + 1, RdCost::xGetMRSAD(dp));
  BlockPair m(2, 2);
  m.org = { 1, 2, 2, 2 };
  // The sum 7 over 4 samples truncates to 1.
  EXPECT_EQ(1, meanDiff(m.orgBuf(), m.curBuf()));
  // A 2x2 block against an 8x8 block must raise.
  EXPECT_TRUE(raisesCheck([&] { meanDiff(m.orgBuf(), flat.curBuf()); }, "Incompatible size"));
}

TEST_F(RdCostTable, SseKernels)
{
  BlockPair three(4, 4, 5, 2);
  DistParam dp;
  dp.org = three.orgBuf();
  dp.cur = three.curBuf();
  // A 4x4 block with difference 3 gives 9 * 16 = 144.
  EXPECT_EQ(144u, RdCost::m_afpDistortFunc[2](dp));
  for (int slot: { 0, 3, 4, 7 })
  {
    // Slots 3, 4 and 7 get widths 8, 16 and 32, and slot 0 gets the odd width 9.
    BlockPair b(slot == 3 ? 8 : slot == 4 ? 16 : slot == 7 ? 32 : 9, 4);
    b.randomise(unsigned(slot), 12);
    dp.org = b.orgBuf();
    dp.cur = b.curBuf();
    EXPECT_EQ(refSse(b), RdCost::m_afpDistortFunc[slot](dp)) << slot;
  }
  WPScalingParam wp[3];
  // With w 64, shift 6 and round 32, (x * 64 + 32) >> 6 returns x, so the weighting changes
  // nothing.
  wp[0].w = 64, wp[0].shift = 6, wp[0].round = 32;
  BlockPair wide(16, 2, 9, 1);
  dp.org         = wide.orgBuf();
  dp.cur         = wide.curBuf();
  dp.applyWeight = true;
  dp.wpCur       = wp;
  dp.compID      = COMPONENT_Y;
  dp.bitDepth    = 8;
  // With weighting on, slot 3 refuses width 16 while slot 4 accepts it and matches the plain SSE.
  EXPECT_TRUE(raisesCheck([&] { RdCost::m_afpDistortFunc[3](dp); }, "Invalid size"));
  EXPECT_EQ(refSse(wide), RdCost::m_afpDistortFunc[4](dp)) << "unit weights";
  BlockPair two(4, 2);
  dp.org = two.orgBuf();
  dp.cur = two.curBuf();
  EXPECT_TRUE(raisesCheck([&] { RdCost::m_afpDistortFunc[55](dp); }, ""));
}

TEST_F(RdCostTable, HadamardTiles)
{
  struct Case
  {
    int        w, h;
    Pel        diff;
    Distortion expected;
  };
  // A constant difference is scaled into each result up to rounding: 16x8 gives 22 for difference
  // 1 and 226 for 10.
  const Case cases[] = {
    { 2, 2, 1, 4 },    { 4, 4, 1, 8 },    { 8, 8, 1, 16 },    { 16, 8, 1, 22 },    { 8, 16, 1, 22 },
    { 4, 8, 1, 11 },   { 8, 4, 1, 11 },   { 2, 2, 10, 40 },   { 4, 4, 10, 80 },    { 8, 8, 10, 160 },
    { 16, 8, 10, 226 }, { 4, 8, 10, 113 }, { 16, 16, 1, 64 },  { 24, 16, 1, 12 * 11 }, { 12, 4, 1, 24 },
    { 6, 6, 1, 36 },   { 8, 2, 1, 16 },
  };
  for (const Case& c: cases)
  {
    BlockPair b(c.w, c.h, c.diff, 0);
    DistParam dp;
    dp.org = b.orgBuf();
    dp.cur = b.curBuf();
    EXPECT_EQ(c.expected, RdCost::xGetHADs(dp)) << c.w << "x" << c.h << " diff " << c.diff;
  }
  BlockPair odd(3, 4);
  DistParam dp;
  dp.org = odd.orgBuf();
  dp.cur = odd.curBuf();
  // The whole exception text, including function name and source location, must match exactly.
  EXPECT_EQ(checkMessage("xGetHADs", "../source/Lib/CommonLib/RdCost", 2857, "Invalid size"),
            exceptionText([&] { RdCost::xGetHADs(dp); }));
  BlockPair sq(8, 8, 1, 0);
  dp.org  = sq.orgBuf();
  dp.cur  = sq.curBuf();
  dp.step = 2;
  // Only a step of 1 is accepted here; step 2 raises.
  EXPECT_TRUE(raisesCheck([&] { RdCost::xGetHADs(dp); }, "Invalid step"));
}

TEST_F(RdCostTable, WeightedForms)
{
  WPScalingParam wp[3];
  wp[0].w = 64, wp[0].shift = 6, wp[0].round = 32, wp[0].offset = 5;
  // Ten-bit samples: cur 1020 plus offset 5 gives 1025, above the 1023 limit.
  BlockPair b(1, 1, 1023, 1020);
  DistParam dp;
  dp.org         = b.orgBuf();
  dp.cur         = b.curBuf();
  dp.applyWeight = true;
  dp.wpCur       = wp;
  dp.compID      = COMPONENT_Y;
  dp.bitDepth    = 10;
  EXPECT_EQ(0u, RdCost::xGetSAD(dp)) << "1020 + 5 clipped to 1023";
  dp.isBiPred = true;
  EXPECT_EQ(2u, RdCost::xGetSAD(dp)) << "not clipped in bi-prediction";

  // Weight 32 with shift 6 roughly halves cur: (101 * 32 + 32) >> 6 = 51, so the SAD against org 0
  // is 51.
  wp[0].w = 32, wp[0].offset = 0, dp.isBiPred = false;
  b.org = { 0 };
  b.cur = { 101 };
  EXPECT_EQ(51u, RdCost::xGetSAD(dp));

  dp.subShift = 1;
  dp.compID   = MAX_NUM_COMPONENT;
  // subShift 1 together with an invalid channel reports the sub-shift, so that check runs before
  // the channel check.
  EXPECT_TRUE(raisesCheck([&] { RdCostWeightPrediction::xGetSSEw(dp); }, "Subshift not supported"));
  dp.subShift = 0;
  EXPECT_TRUE(raisesCheck([&] { RdCostWeightPrediction::xGetSSEw(dp); }, "Invalid channel"));
  dp.compID = COMPONENT_Y;
  dp.wpCur  = nullptr;
  EXPECT_TRUE(raisesCheck([&] { RdCostWeightPrediction::xGetSADw(dp); }, "No weighted-prediction parameters"));

  // Unit weights: the weighted Hadamard equals the plain one on square blocks.
  WPScalingParam unit[3];
  unit[0].w = 64, unit[0].shift = 6, unit[0].round = 32;
  BlockPair sq(8, 8);
  sq.randomise(7, 10);
  DistParam plain;
  plain.org = sq.orgBuf();
  plain.cur = sq.curBuf();
  // The copy keeps the same samples, so the two results differ only by the weighting path.
  DistParam weighted = plain;
  weighted.applyWeight = true;
  weighted.wpCur       = unit;
  weighted.compID      = COMPONENT_Y;
  EXPECT_EQ(RdCost::xGetHADs(plain), RdCost::xGetHADs(weighted));
  BlockPair oddW(3, 2);
  weighted.org = oddW.orgBuf();
  weighted.cur = oddW.curBuf();
  // Width 3 is also refused on the weighted Hadamard path.
  EXPECT_TRUE(raisesCheck([&] { RdCost::xGetHADs(weighted); }, "Invalid size"));
}

TEST_F(RdCostTable, LumaLevelWeights)
{
  RdCost::m_signalType = 100;
  m_rdCost.initLumaLevelToWeightTableReshape();
  m_rdCost.initLumaLevelToWeightTable();
  // For signal type 100 the table is expected to read 0.5 at level 0, 1.0 at 500 and 4.0 at 1023.
  EXPECT_DOUBLE_EQ(0.5, RdCost::m_lumaLevelToWeightPLUT[0]);
  EXPECT_DOUBLE_EQ(1.0, RdCost::m_lumaLevelToWeightPLUT[500]);
  EXPECT_DOUBLE_EQ(4.0, RdCost::m_lumaLevelToWeightPLUT[1023]);
  m_rdCost.restoreReshapeLumaLevelToWeightTable();
  // The difference 3 squares to 9, and level 500 has weight 1.0.
  EXPECT_EQ(9u, RdCost::getWeightedMSE(1, 600, 597, 0, 500));
  EXPECT_EQ(5u, RdCost::getWeightedMSE(1, 600, 597, 0, 0)) << "0.5: (9 * 32768 + 32768) >> 16";
  EXPECT_EQ(4u, RdCost::getWeightedMSE(1, 1, 0, 0, 1023));
  EXPECT_TRUE(raisesCheck([&] { RdCost::getWeightedMSE(0, 10, 9, 0, 11); }, ""));
  // Level 1024 lies one past the last table entry and must raise.
  EXPECT_TRUE(raisesCheck([&] { RdCost::getWeightedMSE(1, 10, 9, 0, 1024); },
                          "Luma level 1024 outside the weight table of 1024"));

  SliceReshapeInfo model;
  model.modelPresent = true;
  model.minBinIdx    = 2;
  // With 1024 levels in 16 bins of 64, levels 320 to 383 form bin 5, weighted 96 instead of 64;
  // level 0 lies in bin 0, below minBinIdx, and expects 1.0.
  model.maxBinIdx    = 13;
  int16_t weights[16];
  std::fill_n(weights, 16, int16_t(64));
  weights[5]            = 96;
  model.binCodewordDelta[5] = 0;
  RdCost::m_signalType  = 0;
  m_rdCost.updateReshapeLumaLevelToWeightTable(model, weights, 0.75);
  EXPECT_DOUBLE_EQ(2.25, RdCost::m_reshapeLumaLevelToWeightPLUT[320]);
  EXPECT_DOUBLE_EQ(2.25, RdCost::m_reshapeLumaLevelToWeightPLUT[383]);
  EXPECT_DOUBLE_EQ(1.0, RdCost::m_reshapeLumaLevelToWeightPLUT[0]);
  EXPECT_DOUBLE_EQ(0.75, RdCost::m_chromaWeight);
  EXPECT_EQ(7u, RdCost::getWeightedMSE(1, 10, 7, 0, 0)) << "chroma weight 0.75 for signal type 0: 6.75 rounded";
  // Only signal type 0 is accepted by the reshape update, so type 100 raises.
  RdCost::m_signalType = 100;
  EXPECT_TRUE(raisesCheck([&] { m_rdCost.updateReshapeLumaLevelToWeightTable(model, weights, 1.0); },
                          "updateReshapeLumaLevelToWeightTable not support other signal types!!"));
  // The weight tables are static and shared with later tests, so the reshape table is restored
  // before leaving.
  m_rdCost.restoreReshapeLumaLevelToWeightTable();
}

TEST_F(RdCostTable, LambdaAndParts)
{
  BitDepths bd;
  bd.recon[CHANNEL_TYPE_LUMA] = 10;
  m_rdCost.setLambda(4.0, bd);
  // Lambda 4.0 at 10-bit luma is expected to give a scale of 8192 and a square root of 2.
  EXPECT_DOUBLE_EQ(8192.0, m_rdCost.getDistScale());
  EXPECT_DOUBLE_EQ(2.0, m_rdCost.getSqrtLambda(0));
  EXPECT_NEAR(1.19846, m_rdCost.getSqrtLambda(1), 1e-5);
  m_rdCost.saveUnadjustedLambda();
  bd.recon[CHANNEL_TYPE_LUMA] = 8;
  m_rdCost.setLambda(2.0, bd);
  EXPECT_NEAR(0.29962, m_rdCost.getSqrtLambda(1), 1e-5);
  // With true, the distortion 3 is scaled by the 8192 stored before saveUnadjustedLambda; with
  // false, by the 16384 of the current lambda 2.0.
  EXPECT_DOUBLE_EQ(3 * 8192.0 + 5, m_rdCost.calcRdCost(5, 3, true));
  EXPECT_DOUBLE_EQ(3 * 16384.0 + 5, m_rdCost.calcRdCost(5, 3, false));

  BlockPair b(12, 2, 3, 0);
  // Width 12 uses the general SSE kernel: 9 per sample over 24 samples.
  EXPECT_EQ(9u * 24, m_rdCost.getDistPart(b.orgBuf(), b.curBuf(), 8, COMPONENT_Y, DF_SSE)) << "width 12: generic SSE";
  BlockPair c(1, 7, 1, 0);
  m_rdCost.setDistortionWeight(COMPONENT_Cb, 0.5);
  // A plain SAD of 7 over the 1x7 column, with Cb weighted by 0.5, is expected to give 3.
  EXPECT_EQ(3u, m_rdCost.getDistPart(c.orgBuf(), c.curBuf(), 8, COMPONENT_Cb, DF_SAD));
}
