/*
 * Tests the joint Cb-Cr residual transforms and cross-component prediction of TrQuant. Each case
 * builds a TrQuantFixture and sets the slice's joint sign flag together with a unit's joint index;
 * index 2, 3 or 1 gives mode 1, 2 or 3, and the sign flag gives the negative mode. The tests run
 * the inverse or forward transform on tiny buffers and compare samples, distortions and exact
 * check messages. They also cover candidate selection from distances, CompStorage creation, and
 * applying and estimating the cross-component alpha.
 */
#include "CommonLib/CrossComponentPrediction.h"
#include "CommonLib/TrQuant.h"

#include "TrQuantFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Two 2 x 1 chroma residual blocks.
struct ChromaPair
{
  // The arrays are declared before the buffers, so brace initialisation fills the samples and the
  // buffers keep their default wrapping of these arrays; the transform writes through them into
  // the arrays.
  Pel    cb[2];
  Pel    cr[2];
  PelBuf bufCb{ cb, 2, 1 };
  PelBuf bufCr{ cr, 2, 1 };
};
}   // namespace

TEST(JointCbCr, InverseForEveryModeAndSign)
{
  const struct Case
  {
    bool signFlag;
    int  index;   // the unit's joint Cb-Cr index
    Pel  cb[2], cr[2];
    Pel  expectCb[2], expectCr[2];
  } cases[] = {
    { false, 2, { -5, 7 }, { 0, 0 }, { -5, 7 }, { -3, 3 } },                  // mode 1: Cr = Cb >> 1
    { true, 2, { -5, 5 }, { 0, 0 }, { -5, 5 }, { 2, -3 } },                   // mode -1: negated first
    { false, 3, { -7, 100 }, { 0, 0 }, { -7, 100 }, { -7, 100 } },            // mode 2
    { true, 3, { -32768, 9 }, { 0, 0 }, { -32768, 9 }, { -32768, -9 } },      // mode -2 wraps
    { false, 1, { 0, 0 }, { 9, -9 }, { 4, -5 }, { 9, -9 } },                  // mode 3: Cb from Cr
    { true, 1, { 0, 0 }, { 9, -9 }, { -5, 4 }, { 9, -9 } },                   // mode -3
    { false, 0, { 1, 2 }, { 3, 4 }, { 1, 2 }, { 3, 4 } },                     // mode 0
  };
  // A fresh fixture per case, because the sign flag lives on the fixture's slice.
  for (const auto& c: cases)
  {
    TrQuantFixture f(CHROMA_420, 8, 8);
    f.t.slice.setJointCbCrSignFlag(c.signFlag);
    f.tu->jointCbCr = uint8_t(c.index);
    ChromaPair p{ { c.cb[0], c.cb[1] }, { c.cr[0], c.cr[1] } };
    f.trQuant.invTransformICT(*f.tu, p.bufCb, p.bufCr);
    for (int i = 0; i < 2; i++)
    {
      EXPECT_EQ(p.cb[i], c.expectCb[i]) << "sign " << c.signFlag << " index " << c.index << " sample " << i;
      EXPECT_EQ(p.cr[i], c.expectCr[i]) << "sign " << c.signFlag << " index " << c.index << " sample " << i;
    }
  }

  // Both buffers hold 4 samples, yet 2x2 against 4x1 is refused: the shapes must match, not only
  // the sample count.
  TrQuantFixture f(CHROMA_420, 8, 8);
  Pel    a[4] = {};
  PelBuf cb(a, 2, 2);
  PelBuf cr(a, 4, 1);
  EXPECT_EQ(exceptionText([&] { f.trQuant.invTransformICT(*f.tu, cb, cr); }),
            checkMessage("invTransformICT", "../source/Lib/CommonLib/TrQuant", 719,
                         "resCb and resCr have different sizes"));
}

TEST(JointCbCr, ForwardValuesAndErrors)
{
  const struct Case
  {
    bool      signFlag;
    int       jointCbCr;
    Pel       cb, cr;
    Pel       expectC1, expectC2;   // 0 where the mode leaves the buffer alone
    // Squared distortions of the two components after reconstruction from the joint residual. For
    // mode 1, C1 = 6 rebuilds Cb 6 and Cr 3, giving (7 - 6)² + 0 = 1.
    long long d1, d2;
  } cases[] = {
    { false, 2, 7, 3, 6, 0, 1, 0 },      // mode 1: (28 + 6) / 5
    { true, 2, -7, 3, -6, 0, 1, 0 },     // mode -1: truncation toward zero
    { false, 3, 7, 4, 5, 0, 5, 0 },      // mode 2: (7 - 5)^2 + (4 - 5)^2
    { true, 3, 7, -4, 5, 0, 5, 0 },      // mode -2
    { false, 1, 3, 7, 0, 6, 1, 0 },      // mode 3
    { true, 1, -3, 7, 0, 6, 1, 0 },      // mode -3: (28 + 6) / 5, then -3 against (-6) >> 1
    { false, 0, 3, -4, 0, 0, 9, 16 },    // mode 0: energies
  };
  for (const auto& c: cases)
  {
    TrQuantFixture f(CHROMA_420, 4, 4);
    f.t.slice.setJointCbCrSignFlag(c.signFlag);
    Pel    cb = c.cb, cr = c.cr, c1 = 0, c2 = 0;
    PelBuf bCb(&cb, 1, 1), bCr(&cr, 1, 1), b1(&c1, 1, 1), b2(&c2, 1, 1);
    // Returns the distortion pair. Passing jointCbCr explicitly lets each case pick the index
    // without setting it on the unit.
    const auto dist = f.trQuant.fwdTransformICT(*f.tu, bCb, bCr, b1, b2, c.jointCbCr);
    // Resolves index and slice sign flag into the signed mode, used only to label failures.
    const int  mode = TU::getICTMode(*f.tu, c.jointCbCr);
    EXPECT_EQ(c1, c.expectC1) << "mode " << mode;
    EXPECT_EQ(c2, c.expectC2) << "mode " << mode;
    EXPECT_EQ(dist.first, c.d1) << "mode " << mode;
    EXPECT_EQ(dist.second, c.d2) << "mode " << mode;
  }

  TrQuantFixture f(CHROMA_420, 4, 4);
  Pel    s[4] = {};
  PelBuf one(s, 1, 1), two(s, 2, 1);
  const std::string path = "../source/Lib/CommonLib/TrQuant";
  // The three size checks run in order Cr, C1, C2 against Cb; each call breaks only one of them.
  EXPECT_EQ(exceptionText([&] { f.trQuant.fwdTransformICT(*f.tu, one, two, one, one, 1); }),
            checkMessage("fwdTransformICT", path, 711, "resCb and resCr have different sizes"));
  EXPECT_EQ(exceptionText([&] { f.trQuant.fwdTransformICT(*f.tu, one, one, two, one, 1); }),
            checkMessage("fwdTransformICT", path, 712, "resCb and resC1 have different sizes"));
  EXPECT_EQ(exceptionText([&] { f.trQuant.fwdTransformICT(*f.tu, one, one, one, two, 1); }),
            checkMessage("fwdTransformICT", path, 713, "resCb and resC2 have different sizes"));
}

TEST(JointCbCr, CandidatesFromDistances)
{
  const struct Case
  {
    const char*                     name;
    // Entry 0 is the distortion pair of separate residuals; entries 1..3 are those of the joint
    // indices. The expected list gives indices best first.
    std::pair<long long, long long> dist[4];
    std::vector<int>                expect;
  } cases[] = {
    { "best and close second", { { 100, 120 }, { 90, 0 }, { 95, 0 }, { 200, 0 } }, { 1, 2 } },
    { "none beats the separate residuals", { { 100, 120 }, { 120, 0 }, { 140, 0 }, { 130, 0 } }, { 1 } },
    { "second too far", { { 100, 120 }, { 80, 0 }, { 90, 0 }, { 95, 0 } }, { 1 } },
    { "ties keep the lower index", { { 100, 120 }, { 50, 0 }, { 50, 0 }, { 50, 0 } }, { 1, 2 } },
    { "nothing close", { { 10, 20 }, { 30, 0 }, { 40, 0 }, { 50, 0 } }, {} },
  };
  for (const auto& c: cases)
  {
    EXPECT_EQ(ictCandidatesFromDistances(c.dist), c.expect) << c.name;
  }
}

TEST(JointCbCr, CandidateSelectionCreatesTheTargets)
{
  TrQuantFixture f(CHROMA_420, 8, 8);
  CompStorage    cb[4];
  CompStorage    cr[4];
  const std::string path = "../source/Lib/CommonLib/TrQuant";
  // Without created standard components in entry 0, selection is refused before doing anything
  // else.
  EXPECT_EQ(exceptionText([&] { f.trQuant.selectICTCandidates(*f.tu, cb, cr); }),
            checkMessage("selectICTCandidates", path, 725, "standard components are not valid"));

  cb[0].create(f.tu->blocks[COMPONENT_Cb]);
  cr[0].create(f.tu->blocks[COMPONENT_Cr]);
  cb[0].fill(8);
  cr[0].fill(8);
  // Equal residuals: joint index 3 (mode 2) reproduces both exactly.
  const std::vector<int> picked = f.trQuant.selectICTCandidates(*f.tu, cb, cr);
  ASSERT_FALSE(picked.empty());
  EXPECT_EQ(picked[0], 3);
  // Intra selection builds a target for each candidate index: both components for 1, Cb for 2 and
  // Cr for 3.
  EXPECT_TRUE(cb[1].valid() && cr[1].valid() && cb[2].valid() && cr[3].valid());
  EXPECT_EQ(cb[3].at(0, 0), 8);
  // A second call finds the targets already created and is refused, so the storages must be fresh
  // each time.
  EXPECT_EQ(exceptionText([&] { f.trQuant.selectICTCandidates(*f.tu, cb, cr); }),
            checkMessage("selectICTCandidates", path, 745, "target components for cbfMask=1 are already present"));

  // Not intra: only index 3 is made.
  TrQuantFixture g(CHROMA_420, 8, 8);
  g.cu->predMode = MODE_INTER;
  CompStorage icb[4];
  CompStorage icr[4];
  icb[0].create(g.tu->blocks[COMPONENT_Cb]);
  icr[0].create(g.tu->blocks[COMPONENT_Cr]);
  icb[0].fill(4);
  icr[0].fill(2);
  EXPECT_EQ(g.trQuant.selectICTCandidates(*g.tu, icb, icr), std::vector<int>{ 3 });
  // Index 1's target is not even created.
  EXPECT_FALSE(icb[1].valid());
  EXPECT_EQ(icb[3].at(0, 0), 3);   // mode 2: (4 + 2) / 2 into the first target
}

TEST(CompStorage, CreatingTwiceIsRefused)
{
  CompStorage s;
  EXPECT_FALSE(s.valid());
  s.create(CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 4, 2)));
  EXPECT_TRUE(s.valid());
  EXPECT_EQ(s.width, 4u);
  // A 4x2 area gives a stride equal to its width.
  EXPECT_EQ(s.stride, 4);
  EXPECT_EQ(exceptionText([&] { s.create(CompArea(COMPONENT_Cb, CHROMA_420, Area(0, 0, 4, 2))); }),
            checkMessage("create", "../source/Lib/CommonLib/Buffer", 955,
                         "Trying to re-create an already initialized buffer"));
}

// ---------------------------------------------------------------------------
// Cross-component prediction
// ---------------------------------------------------------------------------

TEST(CrossComponentPrediction, BothDirections)
{
  const struct Case
  {
    const char* name;
    int         lumaBits, chromaBits;
    int8_t      alpha;
    Pel         luma, chromaIn;
    bool        reverse;
    // The expected values follow chroma ± (alpha × luma aligned to the chroma depth) >> 3. For
    // example, luma 100 at 10 bits becomes 25, 8 × 25 >> 3 = 25, and 10 + 25 = 35; the encoder
    // direction subtracts it again.
    Pel         expect;
  } cases[] = {
    { "decoder, luma deeper", 10, 8, 8, 100, 10, true, 35 },
    { "decoder, chroma deeper", 8, 10, 8, 100, 10, true, 410 },
    { "decoder clips", 8, 8, 8, 1, 32767, true, 32767 },
    { "decoder, negative alpha", 8, 8, -4, 9, 0, true, -5 },
    { "encoder", 10, 8, 8, 100, 35, false, 10 },
    { "encoder wraps", 8, 8, 8, 1, -32768, false, 32767 },
  };
  for (const auto& c: cases)
  {
    TrQuantFixture f(CHROMA_444, 4, 4);
    f.sps().bit_depth[CHANNEL_TYPE_LUMA]   = c.lumaBits;
    f.sps().bit_depth[CHANNEL_TYPE_CHROMA] = c.chromaBits;
    f.tu->compAlpha[COMPONENT_Cr]          = c.alpha;
    Pel     luma = c.luma, chroma = c.chromaIn;
    CPelBuf l(&luma, 1, 1);
    PelBuf  ch(&chroma, 1, 1);
    // The same buffer is passed as input and output, so the result lands in chroma.
    CrossComponentPrediction::crossComponentPrediction(*f.tu, COMPONENT_Cr, l, ch, ch, c.reverse);
    EXPECT_EQ(chroma, c.expect) << c.name;
  }
}

TEST(CrossComponentPrediction, AlphaEstimate)
{
  const struct Case
  {
    const char* name;
    Pel         luma, chroma;   // every sample
    int8_t      expect;
  } cases[] = {
    { "ratio 0.3", 10, 3, 2 },
    { "ratio -0.7", 10, -7, -4 },
    { "ratio 5 clips to 16", 2, 10, 8 },
    { "no luma", 0, 10, 0 },
  };
  for (const auto& c: cases)
  {
    TrQuantFixture f(CHROMA_444, 4, 4);
    // Luma residual and original residual differ by a factor of two, so the flag decides which one
    // the estimate pairs with the chroma residual; see the closing case.
    f.t.cs.getResiBuf(f.tu->blocks[COMPONENT_Y]).fill(c.luma);
    f.t.cs.getOrgResiBuf(f.tu->blocks[COMPONENT_Y]).fill(Pel(c.luma * 2));
    f.t.cs.getResiBuf(f.tu->blocks[COMPONENT_Cb]).fill(c.chroma);
    EXPECT_EQ(CrossComponentPrediction::xCalcCrossComponentPredictionAlpha(*f.tu, COMPONENT_Cb, true), c.expect)
      << c.name;
    // The estimate is also stored on the unit.
    EXPECT_EQ(f.tu->compAlpha[COMPONENT_Cb], c.expect) << c.name;
  }
  // The source residual instead: luma 20 against chroma 3 is 0.15, a = 2, quantised to 1.
  TrQuantFixture f(CHROMA_444, 4, 4);
  f.t.cs.getResiBuf(f.tu->blocks[COMPONENT_Y]).fill(10);
  f.t.cs.getOrgResiBuf(f.tu->blocks[COMPONENT_Y]).fill(20);
  f.t.cs.getResiBuf(f.tu->blocks[COMPONENT_Cb]).fill(3);
  EXPECT_EQ(CrossComponentPrediction::xCalcCrossComponentPredictionAlpha(*f.tu, COMPONENT_Cb, false), 1);
}
