/*
 * Tests motion vector predictor derivation and reconstruction: the rounding and wrapping helpers,
 * regular and affine predictor lists from spatial, temporal, history and zero sources, `applyImv`
 * and `resetMVDandMV2Int`, and the checks on non-zero differences and bad indices. Each test
 * places neighbours or collocated units through `MotionSetup`, sets the current unit's fields and
 * compares the results.
 */
#include "CommonLib/AffineMergeTools.h"
#include "CommonLib/AmvpTools.h"
#include "CommonLib/MergeTools.h"
#include "MotionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const MvField none = mvf(0, 0, -1);

// Places a four-parameter affine unit with list 0 reference 0, whose third control point stays
// zero.
PredictionUnit& placeAffine(MotionSetup& m, const Area& a, const Mv& lt, const Mv& rt)
{
  PredictionUnit& pu = m.inter(a, 1, mvf(0, 0, 0));
  pu.cu->affine      = true;
  PU::setAllAffineMv(pu, lt, rt, Mv(), REF_PIC_LIST_0);
  PU::spanMotionInfo(pu);
  return pu;
}
}   // namespace

TEST(Amvp, AmvrRounding)
{
  const struct
  {
    Mv  in;
    int precision;
    Mv  out;
  } cases[] = { { Mv(9, -9), MV_PRECISION_INT, Mv(16, -16) },   { Mv(8, -8), MV_PRECISION_INT, Mv(0, 0) },
                { Mv(4, -4), MV_PRECISION_HALF, Mv(0, 0) },     { Mv(5, -5), MV_PRECISION_HALF, Mv(8, -8) },
                { Mv(40, -40), MV_PRECISION_4PEL, Mv(64, -64) }, { Mv(32, -32), MV_PRECISION_4PEL, Mv(0, 0) },
                { Mv(7, -7), MV_PRECISION_SIXTEENTH, Mv(7, -7) } };
  for (const auto& c: cases)
  {
    // Ties go towards zero in both signs: at integer precision (16 units) 8 gives 0 while 9 gives
    // 16, and at four-sample precision (64 units) 32 gives 0 while 40 gives 64.
    EXPECT_EQ(roundMvToPrecision(c.in, c.precision), c.out) << c.in.hor << " at " << c.precision;
  }
  EXPECT_EQ(mvdToInternal(Mv(-3, 5), MV_PRECISION_QUARTER), Mv(-12, 20));
  // Predictor plus difference wraps into 18 bits.
  EXPECT_EQ(wrapMv18(Mv((1 << 17) - 1 + 4, -(1 << 17) - 1)), Mv(-(1 << 17) + 3, (1 << 17) - 1));
}

TEST(Amvp, SpatialTemporalAndZeroPredictors)
{
  const struct
  {
    Area        pu;
    bool        tmvp;
    Mv          second;
    const char* name;
  } cases[] = { { Area(16, 16, 16, 16), false, Mv(0, 0), "equal spatial, zero fill" },
                { Area(16, 16, 16, 16), true, Mv(32, 0), "temporal from the centre" },
                { Area(16, 16, 8, 4), true, Mv(0, 0), "no temporal for 8x4" } };
  for (const auto& c: cases)
  {
    MotionSetup m(P_SLICE);
    m.slice().setEnableTMVPFlag(c.tmvp);
    m.inter(Area(8, 32, 8, 8), 1, mvf(9, -9, 0));   // below-left of the 16x16 unit
    m.inter(Area(32, 8, 8, 8), 1, mvf(9, -9, 0));   // above-right of the 16x16 unit
    // Rounded to integer precision, (40, 8) becomes (32, 0), because both 2.5 and 0.5 samples are
    // ties.
    m.colInter(Area(24, 16, 8, 16), 1, mvf(40, 8, 0));
    PredictionUnit& pu = m.current(c.pu);
    // Mode 1 is integer-sample precision, so both neighbours' (9, -9) becomes (16, -16) and the
    // second copy is pruned.
    pu.cu->imv         = 1;
    AMVPInfo info;
    PU::fillMvpCand(pu, REF_PIC_LIST_0, 0, info);
    EXPECT_EQ(info.numCand, 2u) << c.name;
    // Neither neighbour touches the corners of the 8x4 unit, so its first predictor is zero as
    // well.
    EXPECT_EQ(info.mvCand[0], c.pu.width == 16 ? Mv(16, -16) : Mv()) << c.name;
    EXPECT_EQ(info.mvCand[1], c.second) << c.name << ": " << info.mvCand[1].hor;
  }
  MotionSetup     m(P_SLICE);
  PredictionUnit& pu = m.current(Area(16, 16, 8, 8));
  AMVPInfo        info;
  // A stale count, which the call must reset when no reference index is given.
  info.numCand = 5;
  PU::fillMvpCand(pu, REF_PIC_LIST_0, -1, info);
  EXPECT_EQ(info.numCand, 0u);
}

TEST(Amvp, HistoryPredictorsFromEitherList)
{
  MotionSetup m(B_SLICE);
  // List 0 holds POCs 4 and 2, list 1 holds POCs 12 and 4.
  m.setRefs(REF_PIC_LIST_0, { 4, 2 });
  m.setRefs(REF_PIC_LIST_1, { 12, 4 });
  MotionInfo mi;
  mi.isInter   = true;
  mi.interDir  = 3;
  mi.mv[0]     = Mv(100, 0);
  mi.refIdx[0] = 1;
  mi.mv[1]     = Mv(-100, 4);
  mi.refIdx[1] = 1;
  // The history entry uses reference 1 in both lists, i.e. POC 2 in list 0 and POC 4 in list 1.
  m.cs().hmvpCands.push_back(mi);
  PredictionUnit& pu = m.current(Area(16, 16, 8, 8));
  pu.cu->imv         = 0;
  AMVPInfo info;
  PU::fillMvpCand(pu, REF_PIC_LIST_0, 0, info);
  // The target is list 0 reference 0, POC 4; only the entry's list 1 vector points there, so it is
  // taken unscaled.
  EXPECT_EQ(info.mvCand[0], Mv(-100, 4));
  EXPECT_EQ(info.mvCand[1], Mv(0, 0));

  // An entry inherited from an earlier slice may name a reference this slice lacks.
  m.setRefs(REF_PIC_LIST_0, { 4 });
  const std::string text = exceptionText([&] { PU::fillMvpCand(pu, REF_PIC_LIST_0, 0, info); });
  EXPECT_NE(text.find("History candidate refers to reference 1 of list 0, beyond the 1 active references"),
            std::string::npos)
    << text;
}

TEST(Amvp, ApplyImvReconstructsAndStores)
{
  MotionSetup m(P_SLICE);
  // (1 << 17) - 16 lies just below the top of the 18-bit range.
  m.inter(Area(8, 32, 8, 8), 1, mvf((1 << 17) - 16, 0, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  pu.cu->imv         = 1;
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  pu.mvpIdx[0]       = 0;
  pu.mvd[0]          = Mv(1, -2);
  MergeCtx ctx;
  PU::applyImv(pu, ctx);
  // At integer precision the coded difference is multiplied by 16.
  EXPECT_EQ(pu.mvd[0], Mv(16, -32));
  // (1 << 17) - 16 + 16 = 1 << 17 overflows the 18-bit range and wraps to -(1 << 17).
  EXPECT_EQ(pu.mv[0], Mv(-(1 << 17), -32));   // wrapped, not clipped
  EXPECT_EQ(pu.mvpNum[0], 2);
  // The reconstructed vector is written to the motion field, seen here at a sample inside the
  // unit.
  EXPECT_EQ(m.cs().getMotionInfo(Position(28, 28)).mv[0], Mv(-(1 << 17), -32));

  pu.mergeFlag = true;
  // `applyImv` raises for a merge unit.
  EXPECT_EQ(exceptionText([&] { PU::applyImv(pu, ctx); }),
            checkMessage("applyImv", "../source/Lib/CommonLib/UnitTools.cpp", 4012, "unexpected"));
}

TEST(Amvp, CodedMvdTests)
{
  const struct
  {
    uint8_t     dir;
    Mv          mvd0;
    Mv          mvd1;
    bool        l1Zero;
    bool        merged;
    bool        nonZero;
    const char* name;
  } cases[] = { { 1, Mv(0, 1), Mv(), false, false, true, "list 0" },
                { 2, Mv(0, 1), Mv(), false, false, false, "list 0 not coded" },
                { 3, Mv(), Mv(1, 0), true, false, false, "list 1 zeroed" },
                { 2, Mv(), Mv(1, 0), true, false, true, "list 1 only" },
                { 1, Mv(0, 1), Mv(), false, true, false, "merged" } };
  for (const auto& c: cases)
  {
    MotionSetup m(B_SLICE);
    m.slice().setMvdL1ZeroFlag(c.l1Zero);
    PredictionUnit& pu = m.current(Area(0, 0, 16, 16));
    pu.interDir        = c.dir;
    pu.mergeFlag       = c.merged;
    pu.mvd[0]          = c.mvd0;
    pu.mvd[1]          = c.mvd1;
    EXPECT_EQ(CU::hasSubCUNonZeroMVd(*pu.cu), c.nonZero) << c.name;
    // Sets the third control-point difference of the list the unit uses: list 0 for direction 1,
    // list 1 otherwise.
    pu.mvdAffi[c.dir == 1 ? 0 : 1][2] = Mv(4, 4);
    EXPECT_FALSE(CU::hasSubCUNonZeroAffineMVd(*pu.cu)) << c.name;
    pu.cu->affine = true;
    // A four-parameter model has only two control points, so the third difference is not counted.
    EXPECT_FALSE(CU::hasSubCUNonZeroAffineMVd(*pu.cu)) << c.name << ": third control point of four parameters";
    pu.cu->affineType = AFFINEMODEL_6PARAM;
    // With six parameters the third difference counts, unless the unit is merged or is
    // bi-predicted with list 1 differences zeroed by the slice flag.
    EXPECT_EQ(CU::hasSubCUNonZeroAffineMVd(*pu.cu), !c.merged && !(c.dir == 3 && c.l1Zero)) << c.name;
  }
}

TEST(Amvp, AffinePredictorsInheritedAndConstructed)
{
  MotionSetup m(P_SLICE);
  placeAffine(m, Area(0, 16, 16, 16), Mv(0, 0), Mv(64, 0));
  m.inter(Area(16, 8, 16, 8), 1, mvf(8, 4, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  pu.cu->affine      = true;
  pu.cu->imv         = 0;
  AffineAMVPInfo info;
  PU::fillAffineMvpCand(pu, REF_PIC_LIST_0, 0, info);
  EXPECT_EQ(info.numCand, 2u);
  // Inherited from the left affine neighbour, extrapolated to the current unit's left edge (x =
  // 16) and right edge (x = 32).
  EXPECT_EQ(info.mvCandLT[0], Mv(64, 0));
  EXPECT_EQ(info.mvCandRT[0], Mv(128, 0));
  // Corners above-left/above, above and left: the left one is the affine
  // neighbour's stored sub-block vector at (15, 31).
  EXPECT_EQ(info.mvCandLT[1], Mv(8, 4));
  EXPECT_EQ(info.mvCandRT[1], Mv(8, 4));
  // (15, 31) falls in the neighbour's sub-block with centre (14, 14) from its origin, giving 4 x
  // 14 = 56 in both components.
  EXPECT_EQ(info.mvCandLB[1], Mv(56, 56));

  // Without neighbours: the zero predictors fill the list.
  MotionSetup     e(P_SLICE);
  PredictionUnit& lone = e.current(Area(16, 16, 16, 16));
  lone.cu->affine      = true;
  // `info` still holds the first setup's predictors, so the check shows the list is rebuilt.
  PU::fillAffineMvpCand(lone, REF_PIC_LIST_0, 0, info);
  EXPECT_EQ(info.numCand, 2u);
  EXPECT_EQ(info.mvCandLT[1], Mv());
}

TEST(Amvp, MalformedIndicesRaise)
{
  // Predictor indices and AMVR modes index small tables.
  MotionSetup     m(P_SLICE);
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  pu.mvpIdx[0]       = 2;
  pu.cu->imv         = 1;
  MergeCtx ctx;
  // 2 is past the two regular predictors.
  EXPECT_NE(exceptionText([&] { PU::applyImv(pu, ctx); }).find("Predictor index 2 out of range"), std::string::npos);
  pu.mvpIdx[0] = 0;
  pu.cu->imv   = 4;
  EXPECT_NE(exceptionText([&] { PU::applyImv(pu, ctx); }).find("AMVR mode 4 out of range"), std::string::npos);
  pu.cu->imv = 3;
  AffineAMVPInfo info;
  // Mode 3 is accepted as a regular precision above but rejected for an affine unit.
  EXPECT_NE(exceptionText([&] { PU::fillAffineMvpCand(pu, REF_PIC_LIST_0, 0, info); }).find("Affine AMVR mode 3"),
            std::string::npos);
}

TEST(Amvp, ResetToIntegerVectors)
{
  // An AMVP unit's vector is rounded to its precision and its difference
  // recomputed; a merge unit gets its candidate again.
  MotionSetup m(P_SLICE);
  // The below-left neighbour gives the predictor (32, 16), already on the integer grid.
  m.inter(Area(8, 32, 8, 8), 1, mvf(32, 16, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  pu.cu->imv         = 1;
  pu.interDir        = 1;
  pu.refIdx[0]       = 0;
  pu.mvpIdx[0]       = 0;
  pu.mv[0]           = Mv(70, -9);
  CU::resetMVDandMV2Int(*pu.cu);
  EXPECT_EQ(pu.mv[0], Mv(64, -16));
  // 70 rounds to 64 and -9 to -16, so the new difference is (64 - 32, -16 - 16).
  EXPECT_EQ(pu.mvd[0], Mv(32, -32));
  EXPECT_EQ(m.cs().getMotionInfo(Position(16, 16)).mv[0], Mv(64, -16));

  PredictionUnit& merged = m.current(Area(32, 16, 8, 8));
  merged.mergeFlag       = true;
  merged.mergeIdx        = 0;
  CU::resetMVDandMV2Int(*merged.cu);
  // Merge index 0 takes the left neighbour, which is the unit just reset, with its rounded vector.
  EXPECT_EQ(merged.interDir, 1);
  EXPECT_EQ(merged.mv[0], Mv(64, -16));   // the unit to the left
}
