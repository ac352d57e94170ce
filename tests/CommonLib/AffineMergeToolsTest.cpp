/*
 * Tests the affine and sub-block temporal merge helpers by building neighbouring and collocated
 * units with `MotionSetup`, running a derivation and comparing the stored vectors, candidate slots
 * and check messages. `placeAffine` marks a unit affine and writes its control points.
 * `SubPuBuffer` provides the sub-block motion area that sub-block temporal derivation writes into.
 * `exceptionText` and `checkMessage` turn failed checks into comparable strings, so error paths
 * are tested the same way as results.
 */
#include "CommonLib/AffineMergeTools.h"
#include "CommonLib/AffineSpread.h"
#include "MotionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Source path that `checkMessage` expects in the texts of checks raised by the unit tools.
const std::string UNIT_TOOLS = "../source/Lib/CommonLib/UnitTools.cpp";
// A field with reference index -1, used to compare candidate slots that carry no motion.
const MvField     none       = mvf(0, 0, -1);

// A merge context whose sub-block motion area covers a unit of w x h.
struct SubPuBuffer
{
  // The buffer is sized in 4x4 sub-blocks, so a unit may have at most 256 of them; a 16x16 unit
  // uses 16.
  MotionInfo storage[16 * 16];
  MergeCtx   mrg;
  // `mrg.subPuMotion` points into `storage`, so the struct must outlive any context that holds
  // `&mrg`; `at(x, y)` then indexes sub-block columns and rows.
  SubPuBuffer(int w, int h) { mrg.subPuMotion = AreaBuf<MotionInfo>(storage, SizeType(w / 4), SizeType(h / 4)); }
};

// An affine inter unit whose control points are spread into its motion field.
PredictionUnit& placeAffine(MotionSetup& m, const Area& a, int type, const Mv& lt, const Mv& rt, const Mv& lb)
{
  PredictionUnit& pu = m.inter(a, 1, mvf(0, 0, 0));
  pu.cu->affine      = true;
  pu.cu->affineType  = type;
  PU::setAllAffineMv(pu, lt, rt, lb, REF_PIC_LIST_0);
  PU::spanMotionInfo(pu);
  return pu;
}
}   // namespace

// The rows pin the limit: a horizontal gradient of 2048 passes for both directions, 2560 fails for
// bi-prediction, and adding a vertical component of 1024 pushes a uni-predicted 2048 over.
TEST(AffineMerge, SubblockVectorSpreadLimit)
{
  const struct
  {
    int  horX, horY, verX, verY, dir;
    bool spread;
  } cases[] = { { 0, 0, 0, 0, 3, false },      { 2048, 0, 0, 0, 3, false },    { 2560, 0, 0, 0, 3, true },
                { 2048, 0, 0, 0, 1, false },   { 2048, 1024, 0, 0, 1, true },  { 0, 0, -2048, 0, 2, true },
                { -4096, 0, 0, 0, 1, false } };
  for (const auto& c: cases)
  {
    EXPECT_EQ(isSubblockVectorSpreadOverLimit(c.horX, c.horY, c.verX, c.verY, c.dir), c.spread)
      << c.horX << " " << c.horY << " " << c.verX << " " << c.verY << " dir " << c.dir;
  }
}

// The unit's motion field is read back through the coding structure, so each check sees what
// `setAllAffineMv` stored for a 4x4 sub-block.
TEST(AffineMerge, SubblockVectorsFromControlPoints)
{
  MotionSetup     m(P_SLICE);
  PredictionUnit& pu = m.current(Area(0, 0, 16, 16));
  pu.cu->affine      = true;
  pu.interDir        = 1;
  // Four parameters: 64/16 of a sample more per sample to the right, rotated downwards.
  PU::setAllAffineMv(pu, Mv(0, 0), Mv(64, 0), Mv(), REF_PIC_LIST_0);
  EXPECT_EQ(m.cs().getMotionInfo(Position(0, 0)).mv[0], Mv(8, 8));
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 12)).mv[0], Mv(56, 56));
  // The sub-block at (12, 0) has its centre at (14, 2), giving 4 x 14 = 56 across and 4 x 2 = 8
  // down.
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 0)).mv[0], Mv(56, 8));
  EXPECT_EQ(pu.mvAffi[0][1], Mv(64, 0));
  // A spread over the limit gives every sub-block the centre vector.
  PU::setAllAffineMv(pu, Mv(0, 0), Mv(4096, 0), Mv(), REF_PIC_LIST_0);
  // 4096 over a width of 16 is 256 per sample; the unit centre (8, 8) gives 2048 in both
  // components.
  EXPECT_EQ(m.cs().getMotionInfo(Position(0, 0)).mv[0], Mv(2048, 2048));
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 12)).mv[0], Mv(2048, 2048));
  // Wrapping takes the low 18 bits of the control points.
  PU::setAllAffineMv(pu, Mv(1 << 18, 0), Mv(1 << 18, 0), Mv(), REF_PIC_LIST_0, true);
  EXPECT_EQ(pu.mvAffi[0][0], Mv(0, 0));

  // The third corner names reference 1 while the other two name 0, which the corner check rejects.
  MvField fields[3] = { mvf(0, 0, 0), mvf(0, 0, 0), mvf(0, 0, 1) };
  EXPECT_EQ(exceptionText([&] { PU::setAllAffineMvField(pu, fields, REF_PIC_LIST_0); }),
            checkMessage("setAllAffineMvField", UNIT_TOOLS, 3542, "Affine mv corners don't have the same refIdx."));
  fields[2].refIdx = 0;
  PU::setAllAffineMvField(pu, fields, REF_PIC_LIST_0);
  EXPECT_EQ(pu.refIdx[0], 0);
}

TEST(AffineMerge, ConstructedCandidateByRotation)
{
  // Six-parameter models off: only corners 0+1 and 0+2 are tried; corner 1
  // is corner 2 turned about corner 0 with s = 7 + 4 - 3.
  MotionSetup m(P_SLICE);
  m.ts.ps.sps->sps_affine_enabled_flag = true;
  // The above-left neighbour supplies corner 0 and the left neighbour, touching the bottom-left of
  // the 16x8 unit, supplies corner 2.
  m.inter(Area(8, 8, 8, 8), 1, mvf(4, 8, 0));
  m.inter(Area(8, 16, 8, 8), 1, mvf(12, -4, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 16, 8));
  AffineMergeCtx  ctx;
  PU::getAffineMergeCand(pu, ctx, -1);
  EXPECT_EQ(ctx.numValidCand, 5);
  EXPECT_EQ(ctx.candInterDir[0], 1);
  EXPECT_EQ(ctx.candAffineType[0], AFFINEMODEL_4PARAM);
  EXPECT_EQ(ctx.candMvField[0][0], mvf(4, 8, 0));
  // Corner 2 minus corner 0 is (8, -12) over height 8; turned a quarter and scaled to width 16
  // this gives (-24, -16), so corner 1 is (4, 8) + (-24, -16) = (-20, -8).
  EXPECT_EQ(ctx.candMvField[0][1], mvf(-20, -8, 0));
  EXPECT_EQ(ctx.candMvField[0][2], mvf(12, -4, 0));
  // Slots are indexed by 2 x candidate + list, so index 1 is list 1 of candidate 0, empty for a
  // uni-predicted candidate.
  EXPECT_EQ(ctx.candMvField[1][0], none);
  for (int i = 1; i < 5; i++)
  {
    // Index 2 x i is list 0 of candidate i; candidates 1 to 4 are zero candidates that fill the
    // list up to 5.
    EXPECT_EQ(ctx.candMvField[2 * i][1], mvf(0, 0, 0)) << "zero candidate " << i;
    EXPECT_EQ(ctx.candInterDir[i], 1) << "zero candidate " << i;
  }

  // A constructed candidate at the index is counted before the return.
  AffineMergeCtx first;
  PU::getAffineMergeCand(pu, first, 0);
  EXPECT_EQ(first.numValidCand, 1);

  int            corners[4] = { 0, 1, 2, 3 };
  MotionInfo     mi[4];
  bool           avail[4] = { true, true, true, true };
  // With default motion infos the corners carry no list 0 reference and the call returns without
  // raising; once corners 0 and 1 name reference 0 it reaches the model check and raises.
  EXPECT_EQ(exceptionText([&] { PU::getAffineControlPointCand(pu, mi, avail, corners, 2, 6, 2, first); }), "");
  mi[0].refIdx[0] = mi[1].refIdx[0] = 0;
  EXPECT_EQ(exceptionText([&] { PU::getAffineControlPointCand(pu, mi, avail, corners, 2, 6, 2, first); }),
            checkMessage("getAffineControlPointCand", UNIT_TOOLS, 3124, "Invalid model index!\n"));
}

TEST(AffineMerge, InheritedFromTheCtuRowAbove)
{
  // The above neighbour ends on the CTU boundary the current unit starts at:
  // its bottom row of stored vectors serves as a four-parameter model.
  const struct
  {
    Area        pu;
    Mv          cp0;
    Mv          cp1;
    const char* name;
  } cases[] = { { Area(0, 32, 16, 16), Mv(8, 56), Mv(56, 56), "CTU row above" },
                { Area(16, 16, 16, 16), Mv(64, 0), Mv(128, 0), "same CTU row" } };
  for (const auto& c: cases)
  {
    MotionSetup m(P_SLICE);
    m.ts.ps.sps->sps_affine_enabled_flag = true;
    placeAffine(m, Area(0, 16, 16, 16), AFFINEMODEL_4PARAM, Mv(0, 0), Mv(64, 0), Mv());
    PredictionUnit& pu = m.current(c.pu);
    // Set to six parameters so the expectation below shows the call leaves the unit at four.
    pu.cu->affineType  = AFFINEMODEL_6PARAM;
    AffineMergeCtx ctx;
    PU::getAffineMergeCand(pu, ctx, -1);
    EXPECT_EQ(pu.cu->affineType, AFFINEMODEL_4PARAM) << c.name;
    EXPECT_EQ(ctx.candAffineType[0], AFFINEMODEL_4PARAM) << c.name;
    EXPECT_EQ(ctx.candMvField[0][0], MvField(c.cp0, 0)) << c.name << ": " << ctx.candMvField[0][0].mv.hor << ","
                                                       << ctx.candMvField[0][0].mv.ver;
    EXPECT_EQ(ctx.candMvField[0][1], MvField(c.cp1, 0)) << c.name << ": " << ctx.candMvField[0][1].mv.hor << ","
                                                       << ctx.candMvField[0][1].mv.ver;
  }
}

TEST(AffineMerge, SubblockTemporalCandidate)
{
  const struct
  {
    bool        colCentre;
    bool        a1;
    Mv          want;
    const char* name;
  } cases[] = { { true, false, Mv(64, 0), "centre motion" },
                { true, true, Mv(48, 0), "shifted by A1's vector (-1, -1)" },
                { false, false, Mv(), "intra centre" } };
  for (const auto& c: cases)
  {
    MotionSetup m(P_SLICE);
    m.ts.ps.sps->sps_sbtmvp_enabled_flag = true;
    m.slice().setEnableTMVPFlag(true);
    if (c.colCentre)
    {
      // This unit covers the current unit's centre (24, 24); without it the centre has no
      // collocated motion.
      m.colInter(Area(24, 24, 8, 8), 1, mvf(64, 0, 0));
    }
    m.colInter(Area(16, 16, 8, 8), 1, mvf(48, 0, 0));
    m.colInter(Area(16, 24, 8, 8), 1, mvf(32, 32, 0));
    if (c.a1)
    {
      // The left neighbour's vector (-1, -1) moves the centre sample to (23, 23), inside the
      // collocated unit with (48, 0).
      m.inter(Area(8, 16, 8, 16), 1, mvf(-1, -1, 0));
    }
    PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
    SubPuBuffer     sub(16, 16);
    AffineMergeCtx  ctx;
    ctx.mergeCtx = &sub.mrg;
    PU::getAffineMergeCand(pu, ctx, -1);
    // A zero wanted vector marks the case where no sub-block temporal candidate is added.
    const bool added = c.want != Mv();
    EXPECT_EQ(ctx.candMergeType[0], added ? MRG_TYPE_SUBPU_ATMVP : MRG_TYPE_DEFAULT_N) << c.name;
    if (!added)
    {
      continue;
    }
    // `AFFINE_MODEL_NUM` is the type given to the sub-block temporal candidate, which has no
    // affine model.
    EXPECT_EQ(ctx.candAffineType[0], AFFINE_MODEL_NUM) << c.name;
    EXPECT_EQ(ctx.candMvField[0][2], MvField(c.want, 0)) << c.name;
    if (!c.a1)
    {
      // Sub-blocks whose collocated motion is missing take the centre's.
      EXPECT_EQ(sub.mrg.subPuMotion.at(0, 0).mv[0], Mv(48, 0)) << c.name;
      // Sub-block column 2 row 0 sits at sample (24, 16), where no collocated unit was placed, so
      // it takes the centre's (64, 0).
      EXPECT_EQ(sub.mrg.subPuMotion.at(2, 0).mv[0], Mv(64, 0)) << c.name;
      // Column 1 row 3 is sample (20, 28), inside the collocated unit at (16, 24), hence (32, 32).
      EXPECT_EQ(sub.mrg.subPuMotion.at(1, 3).mv[0], Mv(32, 32)) << c.name;
      EXPECT_EQ(sub.mrg.subPuMotion.at(3, 3).mv[0], Mv(64, 0)) << c.name;
      EXPECT_EQ(sub.mrg.subPuMotion.at(3, 3).interDir, 1) << c.name;
    }

    // Stopping at index 0 comes before the count.
    AffineMergeCtx stopped;
    stopped.mergeCtx = &sub.mrg;
    PU::getAffineMergeCand(pu, stopped, 0);
    EXPECT_EQ(stopped.numValidCand, 0) << c.name;
    EXPECT_EQ(stopped.candMergeType[0], MRG_TYPE_SUBPU_ATMVP) << c.name;
  }

  MotionSetup m(P_SLICE);
  m.ts.ps.sps->sps_sbtmvp_enabled_flag = true;
  m.slice().setEnableTMVPFlag(true);
  PredictionUnit& pu = m.current(Area(16, 16, 16, 16));
  AffineMergeCtx  ctx;
  MergeCtx        empty;
  // A merge context without a sub-block motion area, which the derivation refuses.
  ctx.mergeCtx = &empty;
  EXPECT_EQ(exceptionText([&] { PU::getAffineMergeCand(pu, ctx, -1); }),
            checkMessage("getAffineMergeCand", UNIT_TOOLS, 3250, "Buffer not initialized"));
}

TEST(AffineMerge, SubblockTemporalMotionOfSmallUnitsIsUniPredicted)
{
  MotionSetup m(B_SLICE);
  // The collocated unit is bi-predicted with opposite vectors in the two lists.
  m.colInter(Area(16, 16, 8, 8), 3, mvf(64, 0, 0), mvf(-64, 0, 0));
  PredictionUnit& pu = m.current(Area(16, 16, 8, 4));
  SubPuBuffer     sub(8, 4);
  bool            flag = true;
  ASSERT_TRUE(PU::getInterMergeSubPuMvpCand(pu, sub.mrg, flag, 0, 0));
  // The flag comes back cleared.
  EXPECT_FALSE(flag);
  // The centre keeps both lists; list 1 is scaled from -12 to -4 POCs.
  EXPECT_EQ(sub.mrg.candInterDir[0], 3);
  // -64 scaled by 4 / 12 is about -21.3 and is stored as -21.
  EXPECT_EQ(sub.mrg.candMvField[1], mvf(-21, 0, 0));
  // Sub-blocks of the 8x4 unit keep only list 0, so list 1's reference index is -1.
  EXPECT_EQ(sub.mrg.subPuMotion.at(1, 0).interDir, 1);
  EXPECT_EQ(sub.mrg.subPuMotion.at(1, 0).mv[0], Mv(64, 0));
  EXPECT_EQ(sub.mrg.subPuMotion.at(1, 0).refIdx[1], -1);

  // With the collocated slice's index changed, the lookup of the collocated slice fails and
  // raises.
  m.colSlice().setSliceIndex(2);
  EXPECT_EQ(exceptionText([&] { PU::getInterMergeSubPuMvpCand(pu, sub.mrg, flag, 0, 1); }),
            checkMessage("deriveScaledMotionTemporal", UNIT_TOOLS, 3638, "Couldn't find the colocated slice"));
}
