/*
 * Tests how merge candidate lists are built and used, through the MotionSetup scene from
 * MotionFixture. Each test places neighbouring inter blocks with inter and collocated blocks with
 * colInter, then creates the current unit with current. It then builds the list with
 * getInterMergeCandidates and compares its head with expectCands. Other tests fill a MergeCtx by
 * hand to exercise the MMVD bases and offsets and setMergeInfo. Further ones check the
 * mantissa–exponent rounding, distance scaling and the collocated vector read on its own.
 */
#include "CommonLib/MergeTools.h"
#include "MotionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An expected candidate: in this test data dir 1 pairs with an unused list 1 and dir 2 with an
// unused list 0.
struct Cand
{
  int dir;
  MvField l0;
  MvField l1;
};

// Only the first want.size() candidates are checked. candMvField interleaves the lists, with list
// 0 at 2i and list 1 at 2i + 1.
void expectCands(const MergeCtx& ctx, const std::vector<Cand>& want, const std::string& name)
{
  for (size_t i = 0; i < want.size(); i++)
  {
    EXPECT_EQ(ctx.candInterDir[i], want[i].dir) << name << " candidate " << i;
    EXPECT_EQ(ctx.candMvField[2 * i], want[i].l0) << name << " candidate " << i << " list 0: "
                                                  << ctx.candMvField[2 * i].mv.hor << ","
                                                  << ctx.candMvField[2 * i].mv.ver;
    EXPECT_EQ(ctx.candMvField[2 * i + 1], want[i].l1) << name << " candidate " << i << " list 1";
  }
}

// Reference index −1 marks a list the candidate does not use.
const MvField none = mvf(0, 0, -1);

MotionInfo historyEntry(int h, int v)
{
  MotionInfo mi;
  mi.isInter   = true;
  mi.interDir  = 1;
  mi.mv[0]     = Mv(h, v);
  mi.refIdx[0] = 0;
  return mi;
}
}   // namespace

TEST(MergeList, SpatialOrderPruningPairwiseAndZero)
{
  // B1 and B2 repeat A1 and are dropped; B0 and A0 differ.
  MotionSetup m(B_SLICE);
  m.inter(Area(8, 16, 8, 16), 1, mvf(4, 0, 0));                      // A1
  m.inter(Area(16, 8, 16, 8), 1, mvf(4, 0, 0));                      // B1
  m.inter(Area(32, 8, 8, 8), 2, none, mvf(-8, 4, 0));               // B0
  // The trailing 4 is the block's weight index, which reaches candidate 2 as candGbiIdx[2].
  m.inter(Area(8, 32, 8, 8), 3, mvf(1, 1, 0), mvf(2, 2, 0), 4);      // A0
  m.inter(Area(8, 8, 8, 8), 1, mvf(4, 0, 0));                        // B2
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));

  MergeCtx ctx;
  PU::getInterMergeCandidates(pu, ctx, 0, -1);
  // Six entries: three spatial, one pairwise and two zero candidates, which are bi-predicted
  // because this is a B slice.
  EXPECT_EQ(ctx.numValidCand, 6);
  expectCands(ctx,
              { { 1, mvf(4, 0, 0), none },
                { 2, none, mvf(-8, 4, 0) },
                { 3, mvf(1, 1, 0), mvf(2, 2, 0) },
                { 3, mvf(4, 0, 0), mvf(-8, 4, 0) },   // pairwise of the first two
                { 3, mvf(0, 0, 0), mvf(0, 0, 0) },
                { 3, mvf(0, 0, 0), mvf(0, 0, 0) } },
              "spatial");
  EXPECT_EQ(ctx.candGbiIdx[2], 4);
  // A1 was placed without a weight index and its candidate carries 2.
  EXPECT_EQ(ctx.candGbiIdx[0], 2);

  // B0 equal to the skipped B1 is still compared with it.
  MotionSetup m2(B_SLICE);
  m2.inter(Area(8, 16, 8, 16), 1, mvf(4, 0, 0));
  m2.inter(Area(16, 8, 16, 8), 1, mvf(4, 0, 0));
  m2.inter(Area(32, 8, 8, 8), 1, mvf(4, 0, 0));
  PredictionUnit& pu2 = m2.current(Area(16, 16, 16, 16));
  MergeCtx        ctx2;
  PU::getInterMergeCandidates(pu2, ctx2, 0, -1);
  expectCands(ctx2, { { 1, mvf(4, 0, 0), none }, { 3, mvf(0, 0, 0), mvf(0, 0, 0) } }, "B0 against B1");
}

TEST(MergeList, EarlyExitOnlyWithFourByFourRegions)
{
  for (int level: { 0, 2 })
  {
    MotionSetup m(B_SLICE);
    m.ts.ps.pps->log2_parallel_merge_level_minus2 = level;
    m.inter(Area(8, 16, 8, 16), 1, mvf(4, 0, 0));
    m.inter(Area(32, 8, 8, 8), 2, none, mvf(-8, 4, 0));
    PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
    MergeCtx        ctx;
    // The requested index is 0. At level 0 construction stops after the first candidate and the
    // second entry's direction stays 0, while level 2 fills in B0; numValidCand reads 6 either
    // way.
    PU::getInterMergeCandidates(pu, ctx, 0, 0);
    EXPECT_EQ(ctx.numValidCand, 6) << "level " << level;
    EXPECT_EQ(ctx.candInterDir[0], 1) << "level " << level;
    EXPECT_EQ(ctx.candInterDir[1], level == 0 ? 0 : 2) << "level " << level;
  }
}

TEST(MergeList, TemporalCandidateFromCornerOrCentre)
{
  const struct
  {
    Area     pu;
    int      dir;
    MvField  l0;
    MvField  l1;
    const char* name;
  } cases[] = {
    // C0 (32, 24) is usable; list 1 is scaled by -256.
    { Area(16, 8, 16, 16), 3, mvf(64, -32, 0), mvf(-64, 32, 0), "bottom-right" },
    // The bottom edge is the CTU's: C0 would be in the CTU row below, so the centre (24, 24) is read.
    { Area(16, 16, 16, 16), 3, mvf(100, 0, 0), mvf(-100, 0, 0), "centre" },
    // No temporal candidate for 4x8: only zero candidates.
    { Area(16, 8, 4, 8), 3, mvf(0, 0, 0), mvf(0, 0, 0), "4x8" },
  };
  for (const auto& c: cases)
  {
    MotionSetup m(B_SLICE);
    m.slice().setEnableTMVPFlag(true);
    // The bottom-right case reads C0 at (32, 24). The centre case reads (24, 24), the centre of a
    // 16×16 unit at (16, 16). The block at (16, 8) lies under the 4×8 unit and never appears,
    // because that unit gets no temporal candidate.
    m.colInter(Area(32, 24, 8, 8), 1, mvf(64, -32, 0));
    m.colInter(Area(24, 24, 8, 8), 1, mvf(100, 0, 0));
    m.colInter(Area(16, 8, 8, 8), 1, mvf(200, 0, 0));
    PredictionUnit& pu = m.current(c.pu);
    MergeCtx        ctx;
    PU::getInterMergeCandidates(pu, ctx, 0, -1);
    expectCands(ctx, { { c.dir, c.l0, c.l1 } }, c.name);
  }
}

TEST(MergeList, CollocatedVectorReadAndScaled)
{
  MotionSetup m(B_SLICE);
  m.colInter(Area(8, 16, 8, 8), 1, mvf(1000, -1000, 0));
  PredictionUnit& pu = m.current(Area(32, 32, 8, 8));
  Mv              mv;
  // Read on the 8x8 grid; rounded to mantissa and exponent; equal distances leave it unscaled.
  ASSERT_TRUE(PU::getColocatedMVP(pu, REF_PIC_LIST_0, Position(13, 22), mv, 0));
  EXPECT_EQ(mv, Mv(1008, -992));
  // List 1 (POC 12) is at distance -4 against the collocated 4: factor -256.
  ASSERT_TRUE(PU::getColocatedMVP(pu, REF_PIC_LIST_1, Position(13, 22), mv, 0));
  // A factor of −256 negates the rounded vector.
  EXPECT_EQ(mv, Mv(-1008, 992));
  // A long-term current reference against a short-term collocated one gives nothing.
  m.slice().setIsUsedAsLongTerm(REF_PIC_LIST_0, 0, true);
  EXPECT_FALSE(PU::getColocatedMVP(pu, REF_PIC_LIST_0, Position(13, 22), mv, 0));
  // Nothing is stored at (40, 40).
  EXPECT_FALSE(PU::getColocatedMVP(pu, REF_PIC_LIST_1, Position(40, 40), mv, 0));

  // With the collocated slice renumbered, the lookup finds no matching slice and raises.
  m.colSlice().setSliceIndex(3);
  EXPECT_EQ(exceptionText([&] { PU::getColocatedMVP(pu, REF_PIC_LIST_1, Position(13, 22), mv, 0); }),
            checkMessage("getColocatedMVP", "../source/Lib/CommonLib/UnitTools.cpp", 2039, "Slice segment not found"));
}

TEST(MergeList, HistoryCandidatesPrunedOnlyByTheTwoNewest)
{
  const struct
  {
    // The last entry pushed is the newest and is tried first.
    std::vector<MotionInfo> history;   // oldest first
    std::vector<Cand>       want;
    const char*             name;
  } cases[] = {
    { { historyEntry(12, 0), historyEntry(8, 0), historyEntry(4, 0) },
      { { 1, mvf(4, 0, 0), none }, { 1, mvf(8, 0, 0), none }, { 1, mvf(12, 0, 0), none }, { 1, mvf(6, 0, 0), none } },
      "newest two repeat A1 and B1" },
    // A1 rejects the newest entry only; the second newest then passes.
    { { historyEntry(12, 0), historyEntry(4, 0), historyEntry(4, 0) },
      { { 1, mvf(4, 0, 0), none }, { 1, mvf(8, 0, 0), none }, { 1, mvf(4, 0, 0), none }, { 1, mvf(12, 0, 0), none },
        { 1, mvf(6, 0, 0), none } },
      "one rejection per candidate" },
  };
  for (const auto& c: cases)
  {
    MotionSetup m(B_SLICE);
    m.inter(Area(8, 16, 8, 16), 1, mvf(4, 0, 0));
    m.inter(Area(16, 8, 16, 8), 1, mvf(8, 0, 0));
    for (const MotionInfo& mi: c.history)
    {
      m.cs().hmvpCands.push_back(mi);
    }
    PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
    MergeCtx        ctx;
    PU::getInterMergeCandidates(pu, ctx, 0, -1);
    expectCands(ctx, c.want, c.name);
  }
}

TEST(MergeList, PairwiseAndZeroCandidates)
{
  // The average takes the first candidate's reference; halves go toward zero.
  MotionSetup p(P_SLICE);
  p.setRefs(REF_PIC_LIST_0, { 4, 8 });
  p.inter(Area(8, 16, 8, 16), 1, mvf(3, -3, 0));
  p.inter(Area(16, 8, 16, 8), 1, mvf(0, 0, 1));
  PredictionUnit& pu = p.current(Area(16, 16, 16, 16));
  MergeCtx        ctx;
  PU::getInterMergeCandidates(pu, ctx, 0, -1);
  expectCands(ctx,
              { { 1, mvf(3, -3, 0), none }, { 1, mvf(0, 0, 1), none }, { 1, mvf(1, -1, 0), none },
                { 1, mvf(0, 0, 0), none }, { 1, mvf(0, 0, 1), none }, { 1, mvf(0, 0, 0), none } },
              "pairwise");
  // Reference 1 has the current POC: its zero candidate is an IBC candidate.
  EXPECT_EQ(ctx.candMergeType[3], MRG_TYPE_DEFAULT_N);
  EXPECT_EQ(ctx.candMergeType[4], MRG_TYPE_IBC);

  const struct
  {
    SliceType        type;
    int              refs0;
    int              refs1;
    std::vector<int> refIdx;
  } zeros[] = { { P_SLICE, 2, 0, { 0, 1, 0, 0, 0, 0 } }, { B_SLICE, 1, 3, { 0, 0, 0, 0, 0, 0 } },
                { B_SLICE, 3, 3, { 0, 1, 2, 0, 0, 0 } } };
  for (const auto& z: zeros)
  {
    MotionSetup m(z.type);
    m.slice().setNumRefIdx(REF_PIC_LIST_0, z.refs0);
    m.slice().setNumRefIdx(REF_PIC_LIST_1, z.refs1);
    PredictionUnit& cur = m.current(Area(16, 16, 8, 8));
    MergeCtx        zc;
    PU::getInterMergeCandidates(cur, zc, 0, -1);
    for (int i = 0; i < 6; i++)
    {
      EXPECT_EQ(zc.candMvField[2 * i].refIdx, z.refIdx[i]) << z.refs0 << "/" << z.refs1 << " candidate " << i;
    }
  }
}

TEST(MergeList, MantissaExponentRoundingAndScaling)
{
  // The small values here come back unchanged, and larger ones round to a coarser step, with
  // halves going upward. 1000 lies midway between 992 and 1008 (step 16) and becomes 1008; −1000
  // becomes −992, and 65 becomes 66.
  const int rounding[][2] = { { 63, 63 },     { 64, 64 },     { 65, 66 },       { 101, 102 },     { -101, -100 },
                              { 1000, 1008 }, { -1000, -992 }, { 131071, 131072 }, { -5, -5 },      { 31, 31 } };
  for (const auto& r: rounding)
  {
    EXPECT_EQ(roundMvComp(r[0]), r[1]) << r[0];
  }
  // 256 leaves a vector unchanged: a current distance of 4 against a collocated 8 gives 128, half,
  // and −4 against 4 gives −256.
  EXPECT_EQ(PU::getDistScaleFactor(8, 4, 8, 0), 128);
  EXPECT_EQ(PU::getDistScaleFactor(8, 12, 4, 0), -256);
  EXPECT_EQ(PU::getDistScaleFactor(8, 4, 8, 4), 4096);
  // Exact halves go toward zero; the result is clipped to 18 bits.
  EXPECT_EQ(scaleMv(Mv(1, 3), 128), Mv(0, 1));
  EXPECT_EQ(scaleMv(Mv(-1, -3), 128), Mv(0, -1));
  // 131071 · 4095 / 256 exceeds the range, so the result is clipped to the 18-bit limits 131071
  // and −131072.
  EXPECT_EQ(scaleMv(Mv(131071, -131072), 4095), Mv(131071, -131072));
}

TEST(MergeList, DistanceScaleOfAPictureReferencingItselfRaises)
{
  // The division by the collocated distance would divide by zero.
  const std::string text = exceptionText([] { PU::getDistScaleFactor(8, 4, 6, 6); });
  // The message names the POC of the self-referencing collocated picture.
  EXPECT_NE(text.find("Collocated picture references itself at POC 6"), std::string::npos) << text;
}

TEST(MergeList, MmvdBasesAndOffsets)
{
  MotionSetup m(B_SLICE);
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  MergeCtx        ctx;
  ctx.numValidCand     = 3;
  // Candidate 0 is IBC and is skipped for MMVD, so base 0 is the bi-predicted candidate 1 and base
  // 1 is the list-1-only candidate 2, half-sample flag included.
  ctx.candMergeType[0] = MRG_TYPE_IBC;
  ctx.candInterDir[1]  = 3;
  ctx.candMvField[2]   = mvf(40, 40, 0);
  ctx.candMvField[3]   = mvf(-40, -40, 0);
  ctx.candInterDir[2]  = 2;
  ctx.candMvField[4]   = none;
  ctx.candMvField[5]   = mvf(8, 8, 0);
  ctx.candHalfPel[2]   = true;
  PU::getInterMMVDMergeCandidates(pu, ctx, -1);
  EXPECT_EQ(ctx.mmvdBase[0][0], mvf(40, 40, 0));
  EXPECT_EQ(ctx.mmvdBase[0][1], mvf(-40, -40, 0));
  EXPECT_EQ(ctx.mmvdBase[1][0], none);
  EXPECT_EQ(ctx.mmvdBase[1][1], mvf(8, 8, 0));
  EXPECT_TRUE(ctx.mmvdBaseHalfPel[1]);

  // Index 37: base 1, step 1 (half a sample), direction 1.
  ctx.setMmvdMergeCandiInfo(pu, 37);
  EXPECT_EQ(pu.interDir, 2);
  // From base (8, 8) the result (0, 8) is 8, half a sample, to the left; list 0 is unused, as in
  // the base.
  EXPECT_EQ(pu.mv[1], Mv(0, 8));
  EXPECT_EQ(pu.refIdx[0], -1);
  EXPECT_EQ(pu.cu->imv, 3);
  EXPECT_TRUE(pu.mmvdMergeFlag && pu.mergeFlag && pu.regularMergeFlag);
  EXPECT_EQ(pu.mergeIdx, 37);
  m.slice().setDisFracMMVD(true);
  ctx.setMmvdMergeCandiInfo(pu, 37);
  // With fractional offsets disabled the same index moves 32, two samples, to the left: 8 − 32 =
  // −24.
  EXPECT_EQ(pu.mv[1], Mv(-24, 8));

  // Bi-predicted base 0, offset 16 to the right (index 8): the farther
  // reference takes the offset, the other one a scaled or mirrored copy.
  m.slice().setDisFracMMVD(false);
  const struct
  {
    int         poc1;
    bool        longTerm;
    Mv          l0;
    Mv          l1;
    const char* name;
  } cases[] = { { 12, false, Mv(56, 40), Mv(-56, -40), "equal distances" },
                { 16, false, Mv(32, 40), Mv(-24, -40), "list 1 farther" },
                { 16, true, Mv(24, 40), Mv(-24, -40), "long-term mirrors" },
                { 4, false, Mv(56, 40), Mv(-24, -40), "same picture" } };
  for (const auto& c: cases)
  {
    // Only list 1's reference is replaced per case; the same unit and context are reused.
    m.setRefs(REF_PIC_LIST_1, { c.poc1 }, { c.longTerm });
    ctx.setMmvdMergeCandiInfo(pu, 8);
    EXPECT_EQ(pu.interDir, 3) << c.name;
    EXPECT_EQ(pu.mv[0], c.l0) << c.name << ": " << pu.mv[0].hor;
    EXPECT_EQ(pu.mv[1], c.l1) << c.name << ": " << pu.mv[1].hor;
    EXPECT_EQ(pu.cu->gbiIdx, 2) << c.name;
  }
}

TEST(MergeList, SetMergeInfoAppliesACandidate)
{
  MotionSetup m(B_SLICE);
  MergeCtx    ctx;
  ctx.numValidCand    = 2;
  ctx.candInterDir[0] = 1;
  ctx.candMvField[0]  = mvf(24, -24, 16);
  ctx.candInterDir[1] = 1;
  ctx.candMvField[2]  = mvf(8, -8, 16);
  PredictionUnit& ibc = m.current(Area(16, 16, 8, 8), MODE_IBC);
  ctx.setMergeInfo(ibc, 0);
  // The block vector is the candidate vector in whole samples, toward zero: 24 → 1, −24 → −1, and
  // ±8 → 0 below.
  EXPECT_EQ(ibc.bv, Mv(1, -1));
  ctx.setMergeInfo(ibc, 1);
  EXPECT_EQ(ibc.bv, Mv(0, 0));
  EXPECT_EQ(ibc.mergeIdx, 1);
  EXPECT_EQ(ibc.mvpIdx[0], 255);

  // A bi-predicted candidate on an 8x4 unit keeps list 0 only, with equal weights.
  ctx.candInterDir[1] = 3;
  ctx.candMvField[3]  = mvf(4, 4, 0);
  ctx.candGbiIdx[1]   = 4;
  ctx.candMvField[2]  = mvf(8, -8, 0);
  PredictionUnit& small = m.current(Area(32, 32, 8, 4));
  // The 8×4 unit drops list 1 and falls back to weight index 2, while the 8×8 unit below keeps
  // both lists and weight 4.
  ctx.setMergeInfo(small, 1);
  EXPECT_EQ(small.interDir, 1);
  EXPECT_EQ(small.refIdx[1], -1);
  EXPECT_EQ(small.mv[1], Mv());
  EXPECT_EQ(small.cu->gbiIdx, 2);
  PredictionUnit& big = m.current(Area(40, 32, 8, 8));
  ctx.setMergeInfo(big, 1);
  EXPECT_EQ(big.interDir, 3);
  EXPECT_EQ(big.cu->gbiIdx, 4);

  // Index 2 is at numValidCand, past the last candidate, so setMergeInfo raises.
  EXPECT_EQ(exceptionText([&] { ctx.setMergeInfo(big, 2); }),
            checkMessage("setMergeInfo", "../source/Lib/CommonLib/ContextModelling.cpp", 341,
                         "Merge candidate does not exist"));
}
