/*
 * Tests the IBC merge and predictor derivation on small motion setups. Neighbouring IBC units are
 * placed with placeIbc and history entries are pushed as ibcEntry values. The merge list, the AMVP
 * predictors, derived block vectors and the encoder-side collection are then read back. Block
 * vectors are whole samples while mv fields are in sixteenths, so a block vector of -10 shows up
 * as an mv of -160.
 */
#include "CommonLib/AmvpTools.h"
#include "CommonLib/IbcTools.h"
#include "MotionFixture.h"

#include <gtest/gtest.h>

namespace
{
PredictionUnit& placeIbc(MotionSetup& m, const Area& a, int bvx, int bvy)
{
  // The mv is the block vector times 16 and the reference index is the IBC one, as for a coded IBC
  // unit.
  return m.place(m.cs(), m.slice(), a, MODE_IBC, 1, mvf(16 * bvx, 16 * bvy, IBC_REF_IDX));
}

MotionInfo ibcEntry(int bvx, int bvy)
{
  MotionInfo mi;
  mi.isInter   = true;
  mi.isIBC     = true;
  mi.interDir  = 1;
  mi.mv[0]     = Mv(16 * bvx, 16 * bvy);
  mi.refIdx[0] = IBC_REF_IDX;
  // Both mv and bv are set, the latter in whole samples.
  mi.bv        = Mv(bvx, bvy);
  return mi;
}
}   // namespace

TEST(IbcCandidates, ZeroCandidatesAndEarlyExit)
{
  MotionSetup     m(P_SLICE);
  PredictionUnit& pu = m.current(Area(16, 16, 8, 8), MODE_IBC);
  MergeCtx        ctx;
  PU::getIBCMergeCandidates(pu, ctx, 3);
  EXPECT_EQ(ctx.numValidCand, 6);
  for (int i = 0; i < 6; i++)
  {
    // Candidates up to the requested index 3 use list 0; the ones after it have no direction.
    EXPECT_EQ(ctx.candInterDir[i], i <= 3 ? 1 : 0) << i;
    EXPECT_EQ(ctx.candMergeType[i], MRG_TYPE_IBC) << i;
  }
  EXPECT_EQ(ctx.candMvField[6], mvf(0, 0, IBC_REF_IDX));
  EXPECT_EQ(ctx.candMvField[8].refIdx, -1);
}

TEST(IbcCandidates, NeighboursRegionsAndHistory)
{
  const struct
  {
    int         level;
    int         history;   // entries equal to A1
    Mv          cand0;
    Mv          cand1;
    const char* name;
  } cases[] = { { 0, 0, Mv(-160, 0), Mv(0, -128), "A1 and B1" },
                { 2, 0, Mv(0, -128), Mv(0, 0), "A1 in the same merge estimation region" },
                { 0, 2, Mv(-160, 0), Mv(0, -128), "history: newest dropped, second kept" } };
  for (const auto& c: cases)
  {
    MotionSetup m(P_SLICE);
    // Level 2 gives merge estimation regions 16 samples wide, so A1 at x 16-23 and the unit at x
    // 24 share one; A1 is dropped and B1 moves to candidate 0.
    m.ts.ps.pps->log2_parallel_merge_level_minus2 = c.level;
    placeIbc(m, Area(16, 16, 8, 16), -10, 0);   // A1 of the unit at (24, 16)
    placeIbc(m, Area(24, 0, 16, 16), 0, -8);    // B1
    for (int i = 0; i < c.history; i++)
    {
      m.cs().hmvpIbcCands.push_back(ibcEntry(-10, 0));
    }
    PredictionUnit& pu = m.current(Area(24, 16, 8, 16), MODE_IBC);
    MergeCtx        ctx;
    PU::getIBCMergeCandidates(pu, ctx, -1);
    EXPECT_EQ(ctx.candMvField[0].mv, c.cand0) << c.name;
    EXPECT_EQ(ctx.candMvField[2].mv, c.cand1) << c.name;
    // With two history entries equal to A1, one still becomes the third candidate; without history
    // the third is the zero vector.
    const Mv third = c.history == 2 ? Mv(-160, 0) : Mv();
    EXPECT_EQ(ctx.candMvField[c.level == 2 ? 2 : 4].mv, c.level == 2 ? Mv() : third) << c.name;
  }
}

TEST(IbcCandidates, PredictorsRoundedToTheAmvrPrecision)
{
  MotionSetup m(P_SLICE);
  // The returned unit's mv and the stored motion at (16, 16) and (20, 28) are all overwritten, so
  // every neighbour read sees (40, -40).
  placeIbc(m, Area(16, 16, 8, 16), 0, 0).mv[0] = Mv(40, -40);
  m.cs().getMotionInfo(Position(16, 16)).mv[0]  = Mv(40, -40);
  m.cs().getMotionInfo(Position(20, 28)).mv[0]  = Mv(40, -40);
  placeIbc(m, Area(24, 0, 16, 16), 2, -2);
  PredictionUnit& pu = m.current(Area(24, 16, 8, 16), MODE_IBC);
  // imv 2 rounds the predictors: 40 and -40 sixteenths come out as 64 and -64, four whole samples.
  pu.cu->imv         = 2;
  AMVPInfo info;
  PU::fillIBCMvpCand(pu, info);
  EXPECT_EQ(info.numCand, 2u);
  EXPECT_EQ(info.mvCand[0], Mv(64, -64));
  EXPECT_EQ(info.mvCand[1], Mv(0, 0));
}

TEST(IbcCandidates, DerivedBlockVectorsAndEncoderCollection)
{
  MotionSetup m(P_SLICE);
  placeIbc(m, Area(16, 32, 8, 8), -8, -8);
  placeIbc(m, Area(24, 24, 8, 8), -16, 0);   // above-left of the unit at (32, 32)
  PredictionUnit& pu = m.current(Area(32, 32, 8, 8), MODE_IBC);
  Mv              derived;
  EXPECT_FALSE(PU::getDerivedBV(pu, Mv(-40, 0), derived));
  EXPECT_FALSE(PU::getDerivedBV(pu, Mv(0, 40), derived));
  ASSERT_TRUE(PU::getDerivedBV(pu, Mv(-16, 0), derived));
  // Mv(-16, 0) from (32, 32) lands at (16, 32), the unit with block vector (-8, -8), so the
  // derived vector is their sum (-24, -8); the other two vectors land where no IBC unit lies.
  EXPECT_EQ(derived, Mv(-24, -8));

  Mv  found[IBC_NUM_CANDIDATES];
  int n = 0;
  m.cs().hmvpIbcCands.push_back(ibcEntry(-16, 0));
  m.cs().hmvpIbcCands.push_back(ibcEntry(-4, -4));
  PU::getIbcMVPsEncOnly(pu, found, n);
  // Above-left, the history entries (one repeated), then the chains through
  // (16, 32) and (24, 24).
  ASSERT_EQ(n, 4);
  EXPECT_EQ(found[0], Mv(-16, 0));
  EXPECT_EQ(found[1], Mv(-4, -4));
  EXPECT_EQ(found[2], Mv(-24, -8));
  // (-4, -4) from (32, 32) lands at (28, 28), inside the unit at (24, 24) with (-16, 0), giving
  // (-20, -4).
  EXPECT_EQ(found[3], Mv(-20, -4));
}

TEST(IbcCandidates, NeighbourPredictorOfADirection)
{
  MotionSetup m(P_SLICE);
  placeIbc(m, Area(8, 16, 8, 8), -4, 0);
  m.inter(Area(16, 8, 8, 8), 1, mvf(4, 4, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 8, 8), MODE_IBC);
  AMVPInfo        info;
  EXPECT_TRUE(PU::addIBCMVPCand(pu, Position(16, 16), MD_LEFT, info));
  // The unit above is ordinary inter, so it gives no IBC predictor; only the left one, -4 × 16 =
  // -64, is added.
  EXPECT_FALSE(PU::addIBCMVPCand(pu, Position(16, 16), MD_ABOVE, info));
  EXPECT_EQ(info.numCand, 1u);
  EXPECT_EQ(info.mvCand[0], Mv(-64, 0));
}
