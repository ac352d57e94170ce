/*
 * Tests the free helpers in the CU, TU and CS namespaces and the MIP size helpers. The areas
 * covered are size rules, packing of SBT and split/mode histories into integers, and coded-block
 * flags by depth. The tests also cover scaling needs, joint chroma modes, ISP geometry, QP
 * prediction, CTU addressing and transform-skip and MTS permission. Most cases change one field of
 * a unit in a TestStructure between checks, so each expectation shows that field's effect, and
 * rule breaks are matched by their check message.
 */
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

TEST(UnitTools, MipSizeRules)
{
  const struct
  {
    Size size;
    int  modes;
    bool available;
    bool lfnst;
  } cases[] = { { Size(4, 4), 35, true, false },   { Size(8, 8), 19, true, false },  { Size(4, 8), 19, true, false },
                { Size(8, 16), 11, true, false },  { Size(4, 16), 11, true, false }, { Size(4, 32), 0, false, false },
                { Size(16, 16), 11, true, true },  { Size(64, 16), 11, true, true }, { Size(16, 8), 11, true, false } };
  for (const auto& c: cases)
  {
    EXPECT_EQ(getNumModesMip(c.size), c.modes) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(mipModesAvailable(c.size), c.available) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(allowLfnstWithMip(c.size), c.lfnst) << c.size.width << "x" << c.size.height;
  }
}

TEST(UnitTools, SbtPacking)
{
  // getSbtInfo packs index 3 and position 1 into 0x13, and getSbtIdx and getSbtPos unpack the same
  // two values.
  EXPECT_EQ(CU::getSbtInfo(3, 1), 0x13);
  EXPECT_EQ(CU::getSbtIdx(0x13), 3);
  EXPECT_EQ(CU::getSbtPos(0x13), 1);
  // SBT modes combine index and position: getSbtMode(4, 1) is 7, and mode 5 decodes to index 3 at
  // position 1.
  EXPECT_EQ(CU::getSbtMode(4, 1), 7);
  EXPECT_EQ(CU::getSbtIdxFromSbtMode(5), 3);
  EXPECT_EQ(CU::getSbtPosFromSbtMode(5), 1);
  EXPECT_TRUE(CU::isSameSbtSize(1, 3));
  EXPECT_FALSE(CU::isSameSbtSize(1, 4));
  EXPECT_TRUE(CU::isSbtMode(0x14));
  EXPECT_FALSE(CU::isSbtMode(0x05));
  EXPECT_TRUE(CU::isMtsMode(0x06));
  // numSbtModeRdo gives the number of modes to try: 2 for 0x04, 4 for 0x12 and none for 0x01.
  EXPECT_EQ(CU::numSbtModeRdo(0x04), 2);
  EXPECT_EQ(CU::numSbtModeRdo(0x12), 4);
  EXPECT_EQ(CU::numSbtModeRdo(0x01), 0);
  EXPECT_TRUE(CU::targetSbtAllowed(3, 0x08));
  EXPECT_FALSE(CU::targetSbtAllowed(2, 0x08));
  // Index 5 is outside the known SBT types and raises "unknown SBT type".
  EXPECT_TRUE(raisesCheck([] { CU::targetSbtAllowed(5, 0xFF); }, "unknown SBT type"));
}

TEST(UnitTools, CodedBlockFlagsAndScaling)
{
  TestStructure t(CHROMA_420, 64, 64);
  CodingUnit&   cu = t.addCU(Area(0, 0, 16, 16));
  // singleChan makes a luma-only TU, so its Cb block does not exist: getCbfAtDepth gives false,
  // and a set Cb cbf raises a check instead.
  TransformUnit& luma = t.cs.addTU(UnitArea(CHROMA_420, Area(0, 0, 16, 16)).singleChan(CHANNEL_TYPE_LUMA),
                                   CHANNEL_TYPE_LUMA);
  EXPECT_FALSE(TU::getCbfAtDepth(luma, COMPONENT_Cb, 0)) << "luma-tree TU has no Cb block";
  luma.cbf[COMPONENT_Cb] = 1;
  EXPECT_TRUE(raisesCheck([&] { TU::getCbfAtDepth(luma, COMPONENT_Cb, 0); },
                          "cbf must be 0 if the component is not available"));
  luma.cbf[COMPONENT_Cb] = 0;
  // setCbfAtDepth at depth 1 sets bit 1, giving cbf 2; getCbf reads the TU's own depth, so it is
  // false at depth 0 and true at depth 1.
  TU::setCbfAtDepth(luma, COMPONENT_Y, 1, true);
  EXPECT_EQ(luma.cbf[COMPONENT_Y], 2);
  EXPECT_FALSE(TU::getCbf(luma, COMPONENT_Y));
  luma.depth = 1;
  EXPECT_TRUE(TU::getCbf(luma, COMPONENT_Y));
  EXPECT_TRUE(CU::hasNonTsCodedBlock(cu));
  luma.mtsIdx = 1;
  EXPECT_FALSE(CU::hasNonTsCodedBlock(cu)) << "transform-skip luma does not count";

  const struct
  {
    Area        area;
    ComponentID comp;
    uint8_t     mtsIdx;
    bool        sqrt2;
    // Only the 4x8 TU with mtsIdx 0 needs the sqrt2 scale; 12x8 needs only the block-size scale,
    // and the 4x8 TU with mtsIdx 1 needs neither.
    bool        blockSize;
  } cases[] = { { Area(16, 0, 4, 8), COMPONENT_Y, 0, true, true },   { Area(16, 8, 4, 4), COMPONENT_Y, 0, false, false },
                { Area(24, 0, 8, 8), COMPONENT_Y, 0, false, false }, { Area(32, 0, 4, 8), COMPONENT_Y, 1, false, false },
                { Area(40, 0, 12, 8), COMPONENT_Y, 0, false, true } };
  for (const auto& c: cases)
  {
    t.addCU(c.area);
    TransformUnit& tu = t.cs.addTU(UnitArea(CHROMA_420, c.area).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
    tu.mtsIdx         = c.mtsIdx;
    EXPECT_EQ(TU::needsSqrt2Scale(tu, c.comp), c.sqrt2) << c.area.width << "x" << c.area.height;
    EXPECT_EQ(TU::needsBlockSizeTrafoScale(tu, c.comp), c.blockSize) << c.area.width << "x" << c.area.height;
  }
}

TEST(UnitTools, JointChromaModes)
{
  TestStructure  t(CHROMA_420, 64, 64);
  CodingUnit&    cu = t.addCU(Area(0, 0, 8, 8));
  TransformUnit& tu = t.cs.addTU(cu, CHANNEL_TYPE_LUMA);
  // Without the sign flag the values 0 to 3 map to 0, 3, 1, 2; with it the non-zero modes are
  // negated.
  const int      expected[2][4] = { { 0, 3, 1, 2 }, { 0, -3, -1, -2 } };
  for (int sign = 0; sign < 2; sign++)
  {
    // The sign lives in the slice, so one TU serves both rows while only the slice flag changes.
    t.slice.setJointCbCrSignFlag(sign != 0);
    for (int v = 0; v < 4; v++)
    {
      tu.jointCbCr = uint8_t(v);
      EXPECT_EQ(TU::getICTMode(tu), expected[sign][v]) << "sign " << sign << " value " << v;
    }
  }
}

TEST(UnitTools, SplitAndModeTypeSeries)
{
  CodingUnit cu;
  cu.depth       = 3;
  // Five bits per depth hold 1 (quad), 3, 5 (TRIV) and 2; at depth 3, the unit's own depth, the
  // stored 2 is ignored and CU_DONT_SPLIT is returned.
  cu.splitSeries = 1 | (3 << 5) | (5 << 10) | (uint64_t(2) << 15);
  EXPECT_EQ(CU::getSplitAtDepth(cu, 0), CU_QUAD_SPLIT);
  EXPECT_EQ(CU::getSplitAtDepth(cu, 2), CU_TRIV_SPLIT);
  EXPECT_EQ(CU::getSplitAtDepth(cu, 3), CU_DONT_SPLIT) << "at the unit's own depth";
  // Stored values 0, 6 and 31 at depth 1 name no split and raise "Unknown split mode".
  for (uint64_t stored: { 0, 6, 31 })
  {
    cu.splitSeries = stored << 5;
    EXPECT_TRUE(raisesCheck([&] { CU::getSplitAtDepth(cu, 1); }, "Unknown split mode")) << stored;
  }
  // Three bits per depth: 2 << 3 puts MODE_TYPE_INTRA at depth 1, depth 3 reads 0 as
  // MODE_TYPE_ALL, and depth 4, beyond cu.depth 3, raises.
  cu.modeTypeSeries = 2 << 3;
  EXPECT_EQ(CU::getModeTypeAtDepth(cu, 1), MODE_TYPE_INTRA);
  EXPECT_EQ(CU::getModeTypeAtDepth(cu, 3), MODE_TYPE_ALL);
  EXPECT_TRUE(raisesCheck([&] { CU::getModeTypeAtDepth(cu, 4); }, " depth is wrong"));
}

TEST(UnitTools, IspRules)
{
  const struct
  {
    int  w, h;
    bool canUse;
  } use[] = { { 4, 4, false }, { 128, 8, false }, { 4, 8, true }, { 64, 64, true }, { 8, 4, true } };
  for (const auto& c: use)
  {
    EXPECT_EQ(CU::canUseISP(c.w, c.h, 64), c.canUse) << c.w << "x" << c.h;
  }
  EXPECT_EQ(CU::getISPSplitDim(4, 8, TU_1D_HORZ_SPLIT), 4u);
  EXPECT_EQ(CU::getISPSplitDim(16, 16, TU_1D_VERT_SPLIT), 4u);
  EXPECT_EQ(CU::getISPSplitDim(8, 4, TU_1D_VERT_SPLIT), 4u);

  TestStructure t(CHROMA_420, 64, 64);
  CodingUnit&   cols = t.addCU(Area(0, 0, 8, 8));
  cols.ispMode       = 2;
  CodingUnit& narrow = t.addCU(Area(8, 0, 8, 4));
  narrow.ispMode     = 2;
  CodingUnit& rows   = t.addCU(Area(16, 0, 8, 8));
  rows.ispMode       = 1;
  // Only the 8x8 unit with ispMode 2 has a luma prediction region that differs from its TBs;
  // chroma, the 8x4 unit and the row-split unit do not.
  EXPECT_TRUE(CU::isPredRegDiffFromTB(cols, COMPONENT_Y));
  EXPECT_FALSE(CU::isPredRegDiffFromTB(cols, COMPONENT_Cb));
  EXPECT_FALSE(CU::isPredRegDiffFromTB(narrow, COMPONENT_Y));
  EXPECT_FALSE(CU::isPredRegDiffFromTB(rows, COMPONENT_Y));
  // The 2-wide sub-partition at x = 4 starts a prediction region and the one at x = 6 does not.
  EXPECT_TRUE(CU::isFirstTBInPredReg(cols, COMPONENT_Y, CompArea(COMPONENT_Y, CHROMA_420, Area(4, 0, 2, 8))));
  EXPECT_FALSE(CU::isFirstTBInPredReg(cols, COMPONENT_Y, CompArea(COMPONENT_Y, CHROMA_420, Area(6, 0, 2, 8))));
  EXPECT_EQ(CU::getISPType(rows, COMPONENT_Y), TU_1D_HORZ_SPLIT);
  EXPECT_EQ(CU::getISPType(rows, COMPONENT_Cr), TU_NO_ISP);
  // For rows the 8x2 strip at y = 6 is the last sub-partition; for cols the strip at x = 4 is not.
  EXPECT_TRUE(CU::isISPLast(rows, CompArea(COMPONENT_Y, CHROMA_420, Area(16, 6, 8, 2)), COMPONENT_Y));
  EXPECT_FALSE(CU::isISPLast(cols, CompArea(COMPONENT_Y, CHROMA_420, Area(4, 0, 2, 8)), COMPONENT_Y));
  // A chroma block has no ISP order, so asking for its last partition raises.
  EXPECT_TRUE(raisesCheck([&] { CU::isISPLast(rows, rows.Cb(), COMPONENT_Cb); }, "Unknown ISP processing order type!"));
  // ispMode 3 is not a known type, so dividing into rows raises.
  rows.ispMode = 3;
  EXPECT_TRUE(raisesCheck([&] { CU::divideTuInRows(rows); }, "Intra Subpartitions type not recognized!"));
}

TEST(UnitTools, QpPrediction)
{
  TestStructure t(CHROMA_420, 128, 128, 64);
  CodingUnit&   topLeft = t.addCU(Area(0, 0, 64, 64));
  topLeft.qp            = 30;
  CodingUnit& below     = t.addCU(Area(0, 64, 64, 32));
  // The unit above lies in another tile: both predictors fall back.
  below.tileIdx = 1;
  // Across the tile boundary the result is the passed-in 22; in the same tile it is the above
  // unit's 30.
  EXPECT_EQ(CU::predictQP(below, 22), 22);
  below.tileIdx = 0;
  EXPECT_EQ(CU::predictQP(below, 22), 30);

  CodingUnit& up   = t.addCU(Area(64, 64, 32, 16));
  up.qp            = 20;
  CodingUnit& left = t.addCU(Area(64, 80, 16, 16));
  left.qp          = 27;
  CodingUnit& cur  = t.addCU(Area(80, 80, 16, 16));
  // The above unit gives 20 and the left gives 27, averaged with rounding: (20 + 27 + 1) >> 1 =
  // 24.
  EXPECT_EQ(CU::predictQP(cur, 40), (20 + 27 + 1) >> 1);
  (void) left;
}

TEST(UnitTools, CtuAddressesAndStructureQueries)
{
  TestStructure t(CHROMA_420, 320, 128, 64);
  // 320 wide with CTU 64 gives 5 CTUs per row; (130, 70) lies in column 2 of row 1, so 1 * 5 + 2 =
  // 7.
  EXPECT_EQ(getCtuAddr(Position(130, 70), *t.cs.preCalc), 7u);
  CodingUnit& cu = t.addCU(Area(256, 64, 64, 64));
  // (256, 64) is column 4 of row 1, address 9, and the 64x64 unit fills that CTU, so it is its
  // last sub-CU.
  EXPECT_EQ(CU::getCtuAddr(cu), 9u);
  EXPECT_TRUE(CU::isLastSubCUOfCtu(cu));
  CodingUnit& inner = t.addCU(Area(0, 0, 32, 32));
  EXPECT_FALSE(CU::isLastSubCUOfCtu(inner));
  EXPECT_EQ(CU::getIntraSizeIdx(inner), 4u);
  // cus.back() is the 32x32 unit just added at (32, 32), which shares the first CTU with inner.
  EXPECT_TRUE(CU::isSameCtu(inner, *t.addCU(Area(32, 32, 32, 32)).cs->cus.back()));

  EXPECT_FALSE(CS::isDualITree(t.cs));
  t.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  t.refresh();
  EXPECT_TRUE(CS::isDualITree(t.cs));
  EXPECT_EQ(CS::getArea(t.cs, cu, CHANNEL_TYPE_CHROMA).Y().width, 0u);
  // In a P slice the dual tree no longer holds and the chroma area is the unit's whole area.
  t.slice.setSliceType(P_SLICE);
  EXPECT_FALSE(CS::isDualITree(t.cs));
  EXPECT_EQ(CS::getArea(t.cs, cu, CHANNEL_TYPE_CHROMA), UnitArea(cu));
  // getEstBits scales fracBits down by 2^15, so 3 << 15 reads back as 3.
  t.cs.fracBits = 3 << 15;
  EXPECT_EQ(CS::getEstBits(t.cs), 3u);
}

TEST(UnitTools, TransformSkipAndMtsPermission)
{
  TestStructure t(CHROMA_420, 64, 64, 64, B_SLICE);
  t.ps.sps->sps_transform_skip_enabled_flag     = true;
  t.ps.sps->sps_explicit_mts_inter_enabled_flag = true;
  t.ps.pps->rangeExtension.log2MaxTransformSkipBlockSize = 3;
  CodingUnit&    cu = t.addCU(Area(0, 0, 8, 8));
  cu.predMode       = MODE_INTER;
  TransformUnit& tu = t.cs.addTU(cu, CHANNEL_TYPE_LUMA);
  EXPECT_TRUE(TU::isTSAllowed(tu, COMPONENT_Y));
  EXPECT_FALSE(TU::isTSAllowed(tu, COMPONENT_Cb));
  EXPECT_TRUE(TU::isMTSAllowed(tu, COMPONENT_Y));
  // Turning SBT on withdraws both transform skip and MTS for the luma TU.
  cu.sbtInfo = 1;
  EXPECT_FALSE(TU::isTSAllowed(tu, COMPONENT_Y));
  EXPECT_FALSE(TU::isMTSAllowed(tu, COMPONENT_Y));
  cu.sbtInfo  = 0;
  cu.predMode = MODE_IBC;
  EXPECT_FALSE(TU::isMTSAllowed(tu, COMPONENT_Y)) << "only intra and inter units";
  cu.predMode = MODE_INTRA;
  EXPECT_TRUE(CU::bdpcmAllowed(cu, COMPONENT_Y));
  cu.bdpcmMode = 1;
  // Once BDPCM is on, transform skip is no longer reported allowed for that TU.
  EXPECT_FALSE(TU::isTSAllowed(tu, COMPONENT_Y));
  CodingUnit& big = t.addCU(Area(16, 0, 16, 16));
  big.predMode    = MODE_INTRA;
  // The 16x16 intra unit is refused BDPCM where the 8x8 one was allowed.
  EXPECT_FALSE(CU::bdpcmAllowed(big, COMPONENT_Y));
}
