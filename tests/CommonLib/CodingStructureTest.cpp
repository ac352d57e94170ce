/*
 * Checks how CodingStructure places coding, prediction and transform units in its per-channel maps
 * and finds them again by position. It also checks how transform units take coefficient slices,
 * how a reset returns units to the global pools, and how restricted neighbour lookups honour
 * slice, tile and wavefront limits. Further tests cover the 4x4 motion field, the motion history
 * list and the palette predictor. The later tests write coefficient stages into the planes, pack
 * them with packCoeffs or packDecodedCoeffs, and compare the packed views with what the units
 * showed before packing.
 */
#include "CommonLib/CodingStructure.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"
#include "support/CoefficientViews.h"

#include <gtest/gtest.h>

#include <functional>

TEST(CodingStructure, CodingUnitsAreFoundInBothChannels)
{
  // Each case gives, for one chroma format, a chroma position inside the second unit and one just
  // past its edge. In 4:2:0 the luma area (8,8,16,16) becomes chroma (4,4,8,8), so (12,4) lies
  // outside. In 4:2:2 only the width halves, giving (4,8,8,16), so (4,24) lies outside. In 4:4:4
  // chroma matches luma and (24,8) lies outside.
  const struct
  {
    ChromaFormat fmt;
    Position     chromaInside;
    Position     chromaOutside;
  } cases[] = { { CHROMA_420, Position(4, 4), Position(12, 4) },
                { CHROMA_422, Position(4, 8), Position(4, 24) },
                { CHROMA_444, Position(8, 8), Position(24, 8) } };
  for (const auto& c: cases)
  {
    TestStructure t(c.fmt, 64, 64);
    CodingUnit&   first  = t.addCU(Area(0, 0, 8, 8));
    CodingUnit&   second = t.addCU(Area(8, 8, 16, 16));
    // Indices follow insertion order, so the second unit added gets 2. The units are also chained
    // through next in the same order.
    EXPECT_EQ(second.idx, 2u) << "format " << c.fmt;
    EXPECT_EQ(first.next, &second);
    EXPECT_EQ(t.cs.cuCount(), 2u);
    // The two corners of the 16x16 unit and one interior sample must all map to it.
    for (const Position& p: { Position(8, 8), Position(23, 23), Position(12, 20) })
    {
      EXPECT_EQ(t.cs.getCU(p, CHANNEL_TYPE_LUMA), &second) << "format " << c.fmt << " at " << p.x << "," << p.y;
    }
    EXPECT_EQ(t.cs.getCU(Position(7, 7), CHANNEL_TYPE_LUMA), &first);
    // An empty map entry and positions outside the 64x64 picture both give nullptr rather than
    // raising a check.
    EXPECT_EQ(t.cs.getCU(Position(24, 8), CHANNEL_TYPE_LUMA), nullptr);
    EXPECT_EQ(t.cs.getCU(Position(-1, 0), CHANNEL_TYPE_LUMA), nullptr);
    EXPECT_EQ(t.cs.getCU(Position(0, 64), CHANNEL_TYPE_LUMA), nullptr);
    EXPECT_EQ(t.cs.getCU(second.Cb().pos(), CHANNEL_TYPE_CHROMA), &second) << "format " << c.fmt;
    EXPECT_EQ(t.cs.getCU(c.chromaInside, CHANNEL_TYPE_CHROMA), &second) << "format " << c.fmt;
    EXPECT_EQ(t.cs.getCU(c.chromaOutside, CHANNEL_TYPE_CHROMA), nullptr) << "format " << c.fmt;
  }

  // A 4:0:0 structure has no chroma map, so a chroma lookup raises a bound check instead of
  // returning nullptr.
  TestStructure mono(CHROMA_400, 64, 64);
  mono.addCU(Area(0, 0, 16, 16));
  EXPECT_NE(mono.cs.getCU(Position(15, 15), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_TRUE(raisesCheck([&] { mono.cs.getCU(Position(0, 0), CHANNEL_TYPE_CHROMA); },
                          "Trying to access an out-of-bound-element"));
}

TEST(CodingStructure, OverwritingAnEntryIsRefused)
{
  TestStructure t(CHROMA_420, 64, 64);
  t.addCU(Area(0, 0, 16, 16));
  // The new unit's top-left entry already holds the first unit, so adding it is refused.
  EXPECT_TRUE(raisesCheck([&] { t.addCU(Area(0, 0, 8, 8)); }, "Overwriting a pre-existing value, should be '0'!"));
  // Only the top-left entry is tested.
  TestStructure u(CHROMA_420, 64, 64);
  u.addCU(Area(8, 8, 16, 16));
  // The area (4,4,8,8) covers samples 8..11 of the existing unit, but its own top-left entry at
  // (4,4) is empty, so the unit is accepted.
  EXPECT_NO_THROW(u.addCU(Area(4, 4, 8, 8)));
  // A unit outside the structure would write past the maps.
  EXPECT_TRUE(raisesCheck([&] { u.addCU(Area(60, 60, 8, 8)); }, "Unit outside of the coding structure"));
}

TEST(CodingStructure, PredictionAndTransformUnitsLinkToTheirCodingUnit)
{
  TestStructure   t(CHROMA_420, 64, 64);
  CodingUnit&     a   = t.addCU(Area(0, 0, 16, 16));
  CodingUnit&     b   = t.addCU(Area(16, 0, 8, 8));
  PredictionUnit& pa  = t.cs.addPU(a, CHANNEL_TYPE_LUMA);
  PredictionUnit& pb  = t.cs.addPU(b, CHANNEL_TYPE_LUMA);
  TransformUnit&  ta  = t.cs.addTU(a, CHANNEL_TYPE_LUMA);
  // Neither TU is given a coding unit, yet both attach to b, which covers their areas. They split
  // b into rows 0..3 and rows 4..7.
  TransformUnit&  tb1 = t.cs.addTU(UnitArea(CHROMA_420, Area(16, 0, 8, 4)), CHANNEL_TYPE_LUMA);
  TransformUnit&  tb2 = t.cs.addTU(UnitArea(CHROMA_420, Area(16, 4, 8, 4)), CHANNEL_TYPE_LUMA);

  EXPECT_EQ(pa.cu, &a);
  EXPECT_EQ(pa.next, nullptr) << "PUs of different CUs are not chained";
  EXPECT_EQ(b.firstPU, &pb);
  EXPECT_EQ(ta.cu, &a);
  EXPECT_EQ(b.firstTU, &tb1);
  EXPECT_EQ(b.lastTU, &tb2);
  EXPECT_EQ(tb1.next, &tb2);
  EXPECT_EQ(tb2.prev, &tb1);
  EXPECT_EQ(ta.next, nullptr);
  // Both lookups resolve through the maps. Row 6 lies in the second half of b, so it gives tb2.
  EXPECT_EQ(t.cs.getPU(Position(20, 4), CHANNEL_TYPE_LUMA), &pb);
  EXPECT_EQ(t.cs.getTU(Position(20, 6), CHANNEL_TYPE_LUMA), &tb2);
  // In 4:2:0 the chroma position (4,4) is luma (8,8), which lies inside a.
  EXPECT_EQ(t.cs.getTU(Position(4, 4), CHANNEL_TYPE_CHROMA), &ta);

  // Coefficient slices follow each other: the 16x16 TU, then 8x4.
  EXPECT_EQ(tb1.getCoeffs(COMPONENT_Y).buf - ta.getCoeffs(COMPONENT_Y).buf, 256);
  // tb1 is 8x4, so it takes 32 coefficients before tb2 begins.
  EXPECT_EQ(tb2.getCoeffsDQ(COMPONENT_Y).buf - tb1.getCoeffsDQ(COMPONENT_Y).buf, 32);
  // The Cb slice of the 16x16 TU is 8x8, which is 64 coefficients, so tb1's Cb slice starts there.
  EXPECT_EQ(tb1.getCoeffsLfnst(COMPONENT_Cb).buf - ta.getCoeffsLfnst(COMPONENT_Cb).buf, 64);
  // The stride equals the TU's width, so each slice is packed with no gaps between rows.
  EXPECT_EQ(tb1.getCoeffs(COMPONENT_Y).stride, 8);

  int n = 0;
  // traverseTUs visits only the TUs whose cu is b, which here are the two halves.
  for (const TransformUnit& tu: CU::traverseTUs(b))
  {
    EXPECT_EQ(tu.cu, &b);
    n++;
  }
  EXPECT_EQ(n, 2);
}

TEST(CodingStructure, IspSubPartitionsShareTheFirstIndex)
{
  TestStructure t(CHROMA_420, 64, 64);
  CodingUnit&   cu = t.addCU(Area(0, 0, 16, 16));
  // With ispMode set, the CU is split into four 16x4 luma sub-partitions that are added one after
  // another.
  cu.ispMode       = 1;
  TransformUnit* parts[4];
  for (int i = 0; i < 4; i++)
  {
    const UnitArea luma = UnitArea(CHROMA_420, Area(0, 4 * i, 16, 4)).singleChan(CHANNEL_TYPE_LUMA);
    parts[i]            = &t.cs.addTU(luma, CHANNEL_TYPE_LUMA);
  }
  // Row 9 falls in rows 8..11, which is the third sub-partition, and row 15 falls in the fourth.
  EXPECT_EQ(t.cs.getTU(Position(5, 9), CHANNEL_TYPE_LUMA), parts[2]);
  EXPECT_EQ(t.cs.getTU(Position(5, 15), CHANNEL_TYPE_LUMA), parts[3]);
  // The third argument asks for a sub-partition by its index, counted from the unit found at the
  // position.
  EXPECT_EQ(t.cs.getTU(Position(0, 0), CHANNEL_TYPE_LUMA, 2), parts[2]);

  // A search that runs out of units stops before reading past the list.
  TestStructure u(CHROMA_420, 64, 64);
  CodingUnit&   partial = u.addCU(Area(0, 0, 16, 16));
  partial.ispMode       = 1;
  // Only two sub-partitions are added here, covering rows 0..7.
  u.cs.addTU(UnitArea(CHROMA_420, Area(0, 0, 16, 4)).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
  u.cs.addTU(UnitArea(CHROMA_420, Area(0, 4, 16, 4)).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
  // Row 12 would need the fourth sub-partition, so the search raises a check instead of walking
  // past the two that exist.
  EXPECT_TRUE(raisesCheck([&] { u.cs.getTU(Position(0, 12), CHANNEL_TYPE_LUMA); },
                          "tu searched by position lies beyond the last transform unit"));
  // Index 5 also lies beyond the two sub-partitions and is refused.
  EXPECT_TRUE(raisesCheck([&] { u.cs.getTU(Position(0, 0), CHANNEL_TYPE_LUMA, 5); },
                          "Sub-TU index 5 beyond the transform units"));
}

// The two checks of the sub-partition search, as the plain and the constant
// lookup report them: a fifth sub-partition asked for (four that stop short
// of the unit's last rows), and a chroma-tree unit reached.
TEST(CodingStructure, SubPartitionSearchChecksNameTheirLookup)
{
  const std::string path = "../source/Lib/CommonLib/CodingStructure";
  TestStructure     t(CHROMA_420, 64, 64);
  // The four 16x4 sub-partitions cover only rows 0..15 of this 16x32 unit. Row 24 would therefore
  // need a fifth index, which is the extraIdx > 3 case.
  CodingUnit&       cu = t.addCU(Area(0, 0, 16, 32));
  cu.ispMode           = 1;
  for (int i = 0; i < 4; i++)
  {
    t.cs.addTU(UnitArea(CHROMA_420, Area(0, 4 * i, 16, 4)).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
  }
  // This is the same structure seen through a const reference, so the const overload of getTU
  // runs. Its expected message differs from the non-const one only in the reported location.
  const CodingStructure& constant = t.cs;
  EXPECT_EQ(exceptionText([&] { t.cs.getTU(Position(0, 24), CHANNEL_TYPE_LUMA); }),
            checkMessage("getTU", path, 424, "extraIdx > 3"));
  EXPECT_EQ(exceptionText([&] { constant.getTU(Position(0, 24), CHANNEL_TYPE_LUMA); }),
            checkMessage("getTU", path, 469, "extraIdx > 3"));
  // Marking the CU as a chroma tree makes the luma sub-partition lookup refuse it.
  cu.treeType = TREE_C;
  EXPECT_EQ(exceptionText([&] { t.cs.getTU(Position(0, 4), CHANNEL_TYPE_LUMA); }),
            checkMessage("getTU", path, 423, "tu searched by position points to a chroma tree CU"));
  EXPECT_EQ(exceptionText([&] { constant.getTU(Position(0, 4), CHANNEL_TYPE_LUMA); }),
            checkMessage("getTU", path, 468, "tu searched by position points to a chroma tree CU"));
}

TEST(CodingStructure, ResetReturnsUnitsToThePools)
{
  TestStructure t(CHROMA_420, 64, 64);
  CodingUnit&   cu = t.addCU(Area(0, 0, 16, 16));
  t.cs.addPU(cu, CHANNEL_TYPE_LUMA);
  t.cs.addTU(cu, CHANNEL_TYPE_LUMA);
  // Only the luma area is marked as decomposed, so the chroma map stays clear.
  t.cs.setDecomp(cu.Y());
  EXPECT_TRUE(t.cs.isDecomp(Position(15, 15), CHANNEL_TYPE_LUMA));
  EXPECT_FALSE(t.cs.isDecomp(Position(4, 4), CHANNEL_TYPE_CHROMA));
  // The prediction mode is changed before the reset, so the later check proves that a reused unit
  // is returned with its start values.
  cu.predMode = MODE_INTER;

  // The idle counts are taken before the reset. The CU and the TU must each come back to their
  // pool, raising each count by one.
  const size_t idleCUs = g_globalUnitCache.cuPool.idleCount();
  const size_t idleTUs = g_globalUnitCache.tuPool.idleCount();
  // After the reset every count is zero, every map entry is empty and the decomposition flags are
  // cleared.
  t.cs.initStructData(INT_MAX, false, false);
  EXPECT_EQ(g_globalUnitCache.cuPool.idleCount(), idleCUs + 1);
  EXPECT_EQ(g_globalUnitCache.tuPool.idleCount(), idleTUs + 1);
  EXPECT_EQ(t.cs.cuCount() + t.cs.puCount() + t.cs.tuCount(), 0u);
  EXPECT_EQ(t.cs.getCU(Position(0, 0), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_EQ(t.cs.getPU(Position(0, 0), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_EQ(t.cs.getTU(Position(0, 0), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_FALSE(t.cs.isDecomp(Position(15, 15), CHANNEL_TYPE_LUMA));

  // A reused unit comes back with its start values.
  CodingUnit& again = t.addCU(Area(0, 0, 8, 8));
  // The CU is expected to come from the pool with predMode back at NUMBER_OF_PREDICTION_MODES,
  // even though MODE_INTER was set before the reset.
  EXPECT_EQ(again.predMode, NUMBER_OF_PREDICTION_MODES);
  EXPECT_EQ(again.firstTU, nullptr);
}

TEST(CodingStructure, LumaLookupOutsideRaises)
{
  TestStructure t(CHROMA_420, 64, 64);
  t.addCU(Area(0, 0, 64, 64));
  // The unit fills the whole 64x64 picture, so (63,63) is found and (64,0) is one sample past the
  // right edge.
  EXPECT_NE(t.cs.getLumaCU(Position(63, 63)), nullptr);
  EXPECT_TRUE(raisesCheck([&] { t.cs.getLumaCU(Position(64, 0)); }, "must contain the pos"));
  // With the structure set to a chroma tree and no parent, a luma getCU asks for a valid parent
  // and points to getLumaCU.
  t.cs.treeType = TREE_C;
  const CodingStructure& constant = t.cs;
  const std::string      path     = "../source/Lib/CommonLib/CodingStructure";
  EXPECT_EQ(exceptionText([&] { t.cs.getCU(Position(0, 0), CHANNEL_TYPE_LUMA); }),
            checkMessage("getCU", path, 309, "parent shall be valid; consider using function getLumaCU()"));
  EXPECT_EQ(exceptionText([&] { constant.getCU(Position(0, 0), CHANNEL_TYPE_LUMA); }),
            checkMessage("getCU", path, 338, "parent shall be valid; consider using function getLumaCU()"));
  // A parent whose treeType is TREE_L is still refused, this time with the wrong-parent message.
  TestStructure parent(CHROMA_420, 64, 64);
  parent.cs.treeType = TREE_L;
  t.cs.parent        = &parent.cs;
  EXPECT_EQ(exceptionText([&] { t.cs.getCU(Position(0, 0), CHANNEL_TYPE_LUMA); }),
            checkMessage("getCU", path, 310, "wrong parent treeType "));
  EXPECT_EQ(exceptionText([&] { constant.getCU(Position(0, 0), CHANNEL_TYPE_LUMA); }),
            checkMessage("getCU", path, 339, "wrong parent treeType"));
  // parent is declared after t and is destroyed first, so t's link to it is cleared here.
  t.cs.parent = nullptr;
}

TEST(CodingStructure, RestrictedLookupsStopAtSliceTileAndWavefront)
{
  // Each unit fills a 64x64 block of the 256x128 picture. The order of addCU is decoding order:
  // left, above, right, cur, later.
  TestStructure t(CHROMA_420, 256, 128, 64, B_SLICE);
  Slice         other;
  other.setSliceIndex(1);
  CodingUnit& left  = t.addCU(Area(0, 64, 64, 64));
  CodingUnit& above = t.addCU(Area(64, 0, 64, 64));
  CodingUnit& right = t.addCU(Area(128, 0, 64, 64));
  CodingUnit& cur   = t.addCU(Area(64, 64, 64, 64));
  CodingUnit& later = t.addCU(Area(128, 64, 64, 64));

  EXPECT_EQ(t.cs.getCURestricted(Position(63, 64), cur, CHANNEL_TYPE_LUMA), &left);
  EXPECT_EQ(t.cs.getCURestricted(Position(64, 63), cur, CHANNEL_TYPE_LUMA), &above);
  // right is above and to the right of cur and was added earlier, so it is still available.
  EXPECT_EQ(t.cs.getCURestricted(Position(128, 63), cur, CHANNEL_TYPE_LUMA), &right);
  // later was added after cur, so cur may not use it.
  EXPECT_EQ(t.cs.getCURestricted(Position(128, 64), cur, CHANNEL_TYPE_LUMA), nullptr) << "later in decoding order";
  EXPECT_EQ(t.cs.getCURestricted(Position(-1, 64), cur, CHANNEL_TYPE_LUMA), nullptr) << "outside the picture";
  // A unit asked from its own position finds itself.
  EXPECT_EQ(t.cs.getCURestricted(Position(64, 63), above, CHANNEL_TYPE_LUMA), &above);

  // Putting above in another tile, and then left in another slice, cuts each one off from cur.
  above.tileIdx = 1;
  EXPECT_EQ(t.cs.getCURestricted(Position(64, 63), cur, CHANNEL_TYPE_LUMA), nullptr) << "other tile";
  left.slice = &other;
  EXPECT_EQ(t.cs.getCURestricted(Position(63, 64), cur, CHANNEL_TYPE_LUMA), nullptr) << "other slice";
  // This overload takes the current position and the indices directly. Passing 1, which matches
  // left's new slice index, finds left, while 0 does not.
  EXPECT_EQ(t.cs.getCURestricted(Position(32, 64), Position(64, 64), 1, 0, CHANNEL_TYPE_LUMA), &left);
  EXPECT_EQ(t.cs.getCURestricted(Position(32, 64), Position(64, 64), 0, 0, CHANNEL_TYPE_LUMA), nullptr);

  // With wavefronts the CTU column right of the current one is not ready,
  // even when it is decoded; in chroma positions count at half scale.
  t.ps.pps->entropy_coding_sync_enabled_flag = true;
  // right lies in the CTU column to the right of cur, one row up, so the wavefront rule hides it.
  EXPECT_EQ(t.cs.getCURestricted(Position(128, 63), cur, CHANNEL_TYPE_LUMA), nullptr) << "wavefront";
  EXPECT_EQ(t.cs.getCURestricted(Position(127, 63), cur, CHANNEL_TYPE_LUMA), nullptr) << "above is in another tile";
  // In 4:2:0 the chroma position (64,31) is luma (128,62), which is in right. From cur that is
  // above-right and hidden. From later it is directly above in the same column, so right is found.
  EXPECT_EQ(t.cs.getCURestricted(Position(64, 31), cur, CHANNEL_TYPE_CHROMA), nullptr) << "chroma wavefront";
  EXPECT_EQ(t.cs.getCURestricted(Position(64, 31), later, CHANNEL_TYPE_CHROMA), &right) << "chroma same column";

  PredictionUnit& puRight = t.cs.addPU(right, CHANNEL_TYPE_LUMA);
  PredictionUnit& puCur   = t.cs.addPU(cur, CHANNEL_TYPE_LUMA);
  // The PU lookup follows the same wavefront rule as the CU lookup. Once the flag is cleared,
  // right's PU is found.
  EXPECT_EQ(t.cs.getPURestricted(Position(128, 63), puCur, CHANNEL_TYPE_LUMA), nullptr);
  t.ps.pps->entropy_coding_sync_enabled_flag = false;
  EXPECT_EQ(t.cs.getPURestricted(Position(128, 63), puCur, CHANNEL_TYPE_LUMA), &puRight);
  // later covers (128,64) but has no PU, so the lookup gives nullptr.
  EXPECT_EQ(t.cs.getPURestricted(Position(128, 64), puRight, CHANNEL_TYPE_LUMA), nullptr) << "no PU there";
}

TEST(CodingStructure, TraversalPassesOverTheOtherChannel)
{
  TestStructure t(CHROMA_420, 128, 64, 64, B_SLICE);
  // A local separate tree: luma CUs, then the chroma CU of the same node,
  // then the next CTU.
  CodingUnit& l0 = t.cs.addCU(UnitArea(CHROMA_420, Area(0, 0, 8, 8)).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
  // The chroma CU added next covers the luma area of both 8x8 luma CUs, which in chroma is 8x4.
  CodingUnit& l1 = t.cs.addCU(UnitArea(CHROMA_420, Area(8, 0, 8, 8)).singleChan(CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA);
  t.cs.addCU(UnitArea(CHROMA_420, Area(0, 0, 16, 8)).singleChan(CHANNEL_TYPE_CHROMA), CHANNEL_TYPE_CHROMA);
  CodingUnit& rest = t.addCU(Area(16, 0, 48, 64));
  CodingUnit& next = t.addCU(Area(64, 0, 64, 64));
  (void) rest;

  // The traversal walks the first 64x64 CTU in luma. Its range ends at next, the first unit
  // outside the CTU.
  const UnitArea ctu(CHROMA_420, Area(0, 0, 64, 64));
  std::vector<CodingUnit*> seen;
  for (CodingUnit& cu: t.cs.traverseCUs(ctu, CHANNEL_TYPE_LUMA))
  {
    seen.push_back(&cu);
  }
  ASSERT_EQ(seen.size(), 4u);
  // The first two units visited are the luma CUs, in insertion order.
  EXPECT_EQ(seen[0], &l0);
  EXPECT_EQ(seen[1], &l1);
  EXPECT_EQ(t.cs.traverseCUs(ctu, CHANNEL_TYPE_LUMA).last, &next);
}

TEST(CodingStructure, MotionField)
{
  TestStructure       t(CHROMA_420, 64, 64, 64, B_SLICE);
  // Motion is kept per 4x4 block. The 16x8 area therefore gives 4x2 entries, and the 64-sample
  // width gives a stride of 64/4 = 16.
  AreaBuf<MotionInfo> mb = t.cs.getMotionBuf(Area(32, 16, 16, 8));
  EXPECT_EQ(mb.width, 4u);
  EXPECT_EQ(mb.height, 2u);
  EXPECT_EQ(mb.stride, 16);
  EXPECT_EQ(&mb.at(0, 0), &t.cs.getMotionInfo(Position(32, 16)));
  // Position (35,19) is entry (8,4), which is 4*16+8 = 72 entries from the origin.
  EXPECT_EQ(&t.cs.getMotionInfo(Position(35, 19)) - &t.cs.getMotionInfo(Position(0, 0)), 72);
  // Cleared to zero bytes, so unused reference indices read 0.
  EXPECT_EQ(t.cs.getMotionInfo(Position(0, 0)).refIdx[0], 0);

  const std::string outside = "Trying to access motion information outside of this coding structure";
  EXPECT_TRUE(raisesCheck([&] { t.cs.getMotionInfo(Position(-1, 0)); }, outside));
  // The area starts at x=56 and is 16 wide, so it reaches x=72, past the 64-sample width.
  EXPECT_TRUE(raisesCheck([&] { t.cs.getMotionBuf(Area(56, 0, 16, 4)); }, outside));

  CodingUnit&     cu = t.addCU(Area(8, 8, 8, 8));
  PredictionUnit& pu = t.cs.addPU(cu, CHANNEL_TYPE_LUMA);
  MotionInfo      mi;
  mi.isInter  = true;
  mi.interDir = 1;
  mi.mv[0]    = Mv(5, 6);
  // The PU's motion buffer covers only its 8x8 area, entries (2,2) to (3,3). The sample (16,8)
  // next to it stays zero in the structure.
  pu.getMotionBuf().fill(mi);
  EXPECT_EQ(pu.getMotionInfo(Position(15, 15)).mv[0], Mv(5, 6));
  EXPECT_EQ(t.cs.getMotionInfo(Position(16, 8)).mv[0], Mv(0, 0));
  // The PU's own accessor refuses positions outside the PU, while the structure's accessor allows
  // them.
  EXPECT_TRUE(raisesCheck([&] { pu.getMotionInfo(Position(16, 8)); }, "Trying to access motion info outsied of PU"));
  // A unit without motion is stored as zero bytes.
  pu.getMotionBuf().fill(MotionInfo());
  EXPECT_EQ(pu.getMotionInfo().refIdx[1], 0);
}

TEST(CodingStructure, HistoryListInsertion)
{
  TestStructure t(CHROMA_420, 64, 64);
  // Builds a uni-directional list-0 candidate whose horizontal vector component identifies it.
  auto          motion = [](int i) {
    MotionInfo mi;
    mi.isInter   = true;
    mi.interDir  = 1;
    mi.refIdx[0] = 0;
    mi.mv[0]     = Mv(i, 0);
    return mi;
  };
  // Lists the candidates from the oldest to the newest by that identifier.
  auto contents = [](const LutMotionCand& lut) {
    std::vector<int> v;
    for (const MotionInfo& mi: lut)
    {
      v.push_back(mi.mv[0].hor);
    }
    return v;
  };
  LutMotionCand lut;
  // Adding 1 to 5 fills the list, which then holds [1,2,3,4,5].
  for (int i = 1; i <= 5; i++)
  {
    t.cs.addMiToLut(lut, motion(i));
  }
  // This candidate differs from the stored 3 only in fields that the insertion does not compare,
  // so it counts as a duplicate.
  MotionInfo equal = motion(3);
  equal.gbiIdx       = 4;
  equal.useAltHpelIf = true;
  equal.bv           = Mv(9, 9);
  equal.mv[1]        = Mv(7, 7);   // list 1 is unused
  t.cs.addMiToLut(lut, equal);
  // The old 3 is removed and the new one is appended at the end, giving [1,2,4,5,3].
  EXPECT_EQ(contents(lut), (std::vector<int>{ 1, 2, 4, 5, 3 }));
  // With the list full and no duplicate, the oldest entry 1 is dropped and 6 is appended.
  t.cs.addMiToLut(lut, motion(6));
  EXPECT_EQ(contents(lut), (std::vector<int>{ 2, 4, 5, 3, 6 }));
  EXPECT_EQ(lut[3].gbiIdx, 4) << "the new entry is stored as given";
  // The list holds five candidates, so index 5 is out of bounds.
  EXPECT_TRUE(raisesCheck([&] { (void) lut[5]; }, "Trying to access an out-of-bound-element"));
}

TEST(CodingStructure, PalettePredictorReorder)
{
  TestStructure t(CHROMA_420, 64, 64);
  PLTBuf        pred;
  t.cs.resetPrevPLT(pred);
  // The predictor starts with 40 luma entries, 100..139.
  pred.curPLTSize[0] = 40;
  for (int j = 0; j < 40; j++)
  {
    pred.curPLT[0][j] = Pel(100 + j);
  }
  // The current palette has 30 luma entries, 0..29, and reuses the old entries at indices 0, 5,
  // 10, 15 and 20.
  uint32_t size[MAX_NUM_COMPONENT]              = { 30, 0, 0 };
  Pel      palette[MAX_NUM_COMPONENT][MAXPLTSIZE] = {};
  PaletteReuseFlags reuse[MAX_NUM_COMPONENT];
  for (int j = 0; j < 30; j++)
  {
    palette[0][j] = Pel(j);
  }
  for (int j: { 0, 5, 10, 15, 20 })
  {
    reuse[0][j] = true;
  }
  // The new palette comes first at positions 0..29, followed by the 35 old entries that were not
  // reused, in their old order. That would make 65, but the size ends at 63.
  t.cs.reorderPrevPLT(pred, size, palette, reuse, 0, 1, false);
  EXPECT_EQ(pred.curPLTSize[0], 63u);
  EXPECT_EQ(pred.curPLT[0][29], 29);
  EXPECT_EQ(pred.curPLT[0][30], 101) << "first old entry that was not reused";
  // The unused old entries are 101..104, 106..109, 111..114, 116..119 and 121..139. Position 62 is
  // the 33rd of these, which is 137, so 138 and 139 are dropped.
  EXPECT_EQ(pred.curPLT[0][62], 137) << "the last two unused old entries are dropped";
}

TEST(CodingStructure, AreasNotMultipleOfFourStayInsideTheMaps)
{
  // 18x18 luma: the last map column and row cover two samples only.
  TestStructure t(CHROMA_420, 18, 18);
  CodingUnit&   cu = t.addCU(Area(16, 16, 2, 2));
  (void) cu;
  CodingUnit& big = t.addCU(Area(0, 0, 16, 16));
  // The 16x16 unit is found up to its last sample.
  EXPECT_EQ(t.cs.getCU(Position(15, 15), CHANNEL_TYPE_LUMA), &big);
  EXPECT_EQ(t.cs.getCU(Position(17, 17), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_FALSE(t.cs.isDecomp(Position(17, 17), CHANNEL_TYPE_LUMA));
  EXPECT_FALSE(t.cs.isDecomp(Position(8, 8), CHANNEL_TYPE_CHROMA));
  // The motion entry that covers the partial last column and row is set, and must be cleared by
  // the reset.
  t.cs.getMotionInfo(Position(17, 17)).isInter = true;
  t.cs.initStructData(INT_MAX, false, false);
  EXPECT_FALSE(t.cs.getMotionInfo(Position(17, 17)).isInter);
}

TEST(CodingStructure, ClearingARegionRollsBack)
{
  // The picture is 40x40 with 32x32 CTUs, so the right CTU column is only 8 samples wide.
  ParamSets ps(CHROMA_420, 40, 40, 32);
  Picture   pic;
  pic.create(CHROMA_420, Size(40, 40), 32, 48, true);
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  CodingStructure& cs = *pic.cs;
  cs.createCoeffs();
  uint32_t offsets[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  CodingUnit& a = cs.addCU(UnitArea(CHROMA_420, Area(0, 0, 32, 32)), CHANNEL_TYPE_LUMA);
  cs.addTU(a, CHANNEL_TYPE_LUMA);
  // The rollback offsets are the coefficient counts of a's 32x32 TU: 1024 in luma and 16x16 = 256
  // in each chroma component.
  offsets[0] = 1024;
  offsets[1] = offsets[2] = 256;
  cs.addCU(UnitArea(CHROMA_420, Area(32, 0, 8, 8)), CHANNEL_TYPE_LUMA);
  // The area reaches beyond the right edge: only the part inside is cleared.
  cs.clearCuPuTuIdxMap(UnitArea(CHROMA_420, Area(32, 0, 32, 32)), 1, 0, 1, offsets);
  // After the clear only a remains, and the CU at (32,0) is gone from the map.
  EXPECT_EQ(cs.cuCount(), 1u);
  EXPECT_EQ(cs.getCU(Position(32, 0), CHANNEL_TYPE_LUMA), nullptr);
  EXPECT_EQ(cs.getCU(Position(0, 0), CHANNEL_TYPE_LUMA), &a);
  CodingUnit&    b  = cs.addCU(UnitArea(CHROMA_420, Area(32, 0, 8, 8)), CHANNEL_TYPE_LUMA);
  TransformUnit& tb = cs.addTU(b, CHANNEL_TYPE_LUMA);
  // The new TU's luma slice starts at the rolled-back offset, right after a's 1024 coefficients.
  EXPECT_EQ(tb.getCoeffs(COMPONENT_Y).buf - a.firstTU->getCoeffs(COMPONENT_Y).buf, 1024);
}

TEST(CodingStructure, PlanesOfUnusedToolsAreNotAllocated)
{
  ParamSets ps(CHROMA_420, 32, 32, 32);
  for (bool tools: { false, true })
  {
    Picture pic;
    pic.create(CHROMA_420, Size(32, 32), 32, 48, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    // Both arguments follow tools. When tools is false, the PCM and run-length views of a unit are
    // zero-sized, while the dequantised plane is always present.
    pic.cs->createCoeffs(tools, tools);
    CodingUnit&    cu = pic.cs->addCU(UnitArea(CHROMA_420, Area(0, 0, 16, 16)), CHANNEL_TYPE_LUMA);
    TransformUnit& tu = pic.cs->addTU(cu, CHANNEL_TYPE_LUMA);
    EXPECT_EQ(tools ? 16u : 0u, tu.getPcmbuf(COMPONENT_Y).width) << tools;
    // The Cb block of a 16x16 unit in 4:2:0 is 8x8, so its height is 8.
    EXPECT_EQ(tools ? 8u : 0u, tu.getrunLength(COMPONENT_Cb).height) << tools;
    EXPECT_EQ(16u, tu.getCoeffsDQ(COMPONENT_Y).width) << tools;
    tu.getPcmbuf(COMPONENT_Y).fill(0);   // an empty view takes no samples
  }
}

namespace
{
// Returns true only if every position of the level, dequantised and post-LFNST views of the
// component holds 0. A view with no width or height counts as zero.
bool allZeroViews(const TransformUnit& tu, ComponentID id)
{
  for (CoeffStage stage: { COEFF_LEVELS, COEFF_DEQUANTISED, COEFF_LFNST })
  {
    const CoeffView view = tu.coeffView(id, stage);
    for (SizeType y = 0; y < view.height; y++)
    {
      for (SizeType x = 0; x < view.width; x++)
      {
        if (view.at(x, y) != 0)
        {
          return false;
        }
      }
    }
  }
  return true;
}

// A 32x32 picture with LFNST on and its planes taken, for the packing of
// what its units wrote.
struct PackingPicture
{
  // These are the parameter sets the picture is built from. They are declared before pic, so they
  // are constructed first.
  ParamSets ps;
  Picture   pic;

  // LFNST is enabled before the picture is created and initialised from the parameter sets.
  explicit PackingPicture(ChromaFormat fmt) : ps(fmt, 32, 32, 32)
  {
    ps.sps->sps_lfnst_enabled_flag = true;
    pic.create(fmt, Size(32, 32), 32, 48, true);
    pic.finalInit(ps.sps, ps.pps, {}, nullptr);
    nextPicture();
  }

  // Gives access to the coding structure that belongs to the picture.
  CodingStructure& cs() { return *pic.cs; }
  // The structure emptied, as for the next picture decoded into it.
  void nextPicture()
  {
    // The structure is reset first, and then the planes are taken with the PCM and run-length
    // planes included.
    cs().initStructData(INT_MAX, false, true);
    cs().createCoeffs(true, true);
  }
  // A coding unit with one transform unit.
  TransformUnit& addUnit(const Area& lumaArea)
  {
    // The unit takes the picture's own chroma format.
    CodingUnit& cu = cs().addCU(UnitArea(cs().area.chromaFormat, lumaArea), CHANNEL_TYPE_LUMA);
    return cs().addTU(cu, CHANNEL_TYPE_LUMA);
  }
};
}   // namespace

TEST(CodingStructure, PackedPlanesShowWhatUnitsWrote)
{
  PackingPicture   p(CHROMA_420);
  CodingStructure& cs    = p.cs();
  // One unit has coded residual, one has none and one is PCM. Each fills a 16x16 quarter of the
  // picture.
  TransformUnit&   coded = p.addUnit(Area(0, 0, 16, 16));
  TransformUnit&   empty = p.addUnit(Area(16, 0, 16, 16));
  TransformUnit&   pcm   = p.addUnit(Area(0, 16, 16, 16));
  coded.cbf[COMPONENT_Y]                     = 1;
  coded.cbf[COMPONENT_Cb]                    = 1;
  coded.getCoeffs(COMPONENT_Cb).at(1, 0)     = 70000;   // a lossless level keeps its full value
  coded.getCoeffsDQ(COMPONENT_Cb).at(0, 1)   = -5;
  coded.getCoeffsLfnst(COMPONENT_Y).at(3, 3) = 9;
  // The PCM flag is set on the coding unit, and one PCM sample is written to its luma buffer.
  pcm.cu->ipcm                               = true;
  pcm.getPcmbuf(COMPONENT_Y).at(2, 2)        = 300;

  // After packing, each unit's views must still show the values it wrote, and zero everywhere
  // else.
  cs.packCoeffs();
  EXPECT_EQ(70000, coded.coeffView(COMPONENT_Cb, COEFF_LEVELS).at(1, 0));
  EXPECT_EQ(-5, coded.coeffView(COMPONENT_Cb, COEFF_DEQUANTISED).at(0, 1));
  EXPECT_EQ(9, coded.coeffView(COMPONENT_Y, COEFF_LFNST).at(3, 3));
  EXPECT_EQ(300, pcm.getPcmbuf(COMPONENT_Y).at(2, 2));
  EXPECT_EQ(0, coded.coeffView(COMPONENT_Cb, COEFF_LEVELS).at(0, 0));
  // The Cb view of a 16x16 unit in 4:2:0 spans the full 8-sample block width, not just the
  // rectangle of written values.
  EXPECT_EQ(8u, coded.coeffView(COMPONENT_Cb, COEFF_LEVELS).width);
  EXPECT_TRUE(allZeroViews(coded, COMPONENT_Cr));
  for (ComponentID id: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
  {
    EXPECT_TRUE(allZeroViews(empty, id)) << id;
    // A unit with nothing coded still shows views as wide as its blocks.
    EXPECT_EQ(empty.blocks[id].width, empty.coeffView(id, COEFF_DEQUANTISED).width) << id;
  }
  // Packed slices may be narrower than 32 bits: the plane accessors refuse them.
  EXPECT_THROW(coded.getCoeffs(COMPONENT_Cb), Exception);
  EXPECT_THROW(static_cast<const TransformUnit&>(coded).getCoeffsDQ(COMPONENT_Y), Exception);
  EXPECT_THROW(empty.getCoeffsLfnst(COMPONENT_Y), Exception);
  // Copying a component from a packed unit also goes through the plane accessors, so it is refused
  // as well.
  EXPECT_THROW(empty.copyComponentFrom(coded, COMPONENT_Y), Exception);

  // The next picture of the structure takes clean planes.
  p.nextPicture();
  TransformUnit& next = p.addUnit(Area(0, 0, 16, 16));
  for (ComponentID id: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
  {
    EXPECT_TRUE(allZeroViews(next, id)) << id;
  }
  // The PCM sample written before the picture was reset is gone from the unit that now takes that
  // area.
  EXPECT_EQ(0, p.addUnit(Area(0, 16, 16, 16)).getPcmbuf(COMPONENT_Y).at(2, 2));
}

TEST(CodingStructure, PackedViewsShowTheValuesOfEveryStage)
{
  struct Case
  {
    const char* name;
    bool        lossless;
    uint8_t     cbf[MAX_NUM_TBLOCKS];
    uint8_t     jointCbCr;
    // Value at (x, y) of a stage, before scaling by the stage's factor.
    std::function<TCoeff(int x, int y)> value;
    // The value of a stage is the value function times this factor. A factor of 0 copies the stage
    // before, which makes the first stage's factor always nonzero.
    TCoeff      scale[NUM_COEFF_STAGES];   // 0: the stage repeats the one before
  };
  const auto corner   = [](int x, int y) { return x == 0 && y == 0 ? 7 : x == 1 && y == 2 ? -3 : 0; };
  const auto farthest = [](int x, int y) { return (x + y) % 5 == 0 ? x - y - 1 : 0; };
  const Case cases[]  = {
    { "8-bit levels, 16-bit dequantised, own post-LFNST values", false, { 1, 1, 1 }, 0, corner, { 1, 300, -2 } },
    { "post-LFNST equal to dequantised", false, { 1, 0, 1 }, 0, corner, { 1, 40, 0 } },
    { "values beyond 16 bits up to the last position", false, { 1, 1, 1 }, 0, farthest, { 9000, 70000, INT32_MAX / 64 } },
    { "lossless: dequantised equal to levels", true, { 1, 1, 1 }, 0, farthest, { 100000, 0, 3 } },
    { "joint chroma: one coded block, both kept", false, { 1, 1, 0 }, 2, farthest, { -1, 128, 0 } },
    { "nothing coded", false, { 0, 0, 0 }, 0, corner, { 1, 1, 1 } },
  };
  // One structure serves every case, and nextPicture clears it between cases.
  PackingPicture   p(CHROMA_420);
  CodingStructure& cs = p.cs();
  for (const Case& c: cases)
  {
    p.nextPicture();
    // The case's unit and, around it, units of the other cases' sizes.
    for (const Area& a: { Area(0, 0, 16, 16), Area(16, 0, 16, 8), Area(16, 8, 8, 8), Area(0, 16, 32, 16) })
    {
      TransformUnit& tu       = p.addUnit(a);
      // Each unit takes the case's lossless flag, joint chroma mode and coded-block flags.
      tu.cu->transQuantBypass = c.lossless;
      tu.jointCbCr            = c.jointCbCr;
      for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
      {
        tu.cbf[k] = c.cbf[k];
        const ComponentID id = ComponentID(k);
        // A component is written only if it has residual, is Cr in joint chroma mode, or the unit
        // is lossless. Otherwise its planes stay zero.
        if (c.cbf[k] == 0 && !(c.jointCbCr != 0 && k == COMPONENT_Cr) && !c.lossless)
        {
          continue;
        }
        const CoeffBuf stages[NUM_COEFF_STAGES] = { tu.getCoeffs(id), tu.getCoeffsDQ(id), tu.getCoeffsLfnst(id) };
        for (int s = 0; s < NUM_COEFF_STAGES; s++)
        {
          for (int y = 0; y < int(stages[s].height); y++)
          {
            for (int x = 0; x < int(stages[s].width); x++)
            {
              // As a worked case, the first case gives the corner value 7 as 7 at the levels
              // stage, 2100 when dequantised and -14 after LFNST. In the third case |x-y-1| is at
              // most 31 in these blocks, so multiplying by INT32_MAX/64 stays within 32 bits.
              stages[s].at(x, y) = c.scale[s] != 0 ? c.value(x, y) * c.scale[s] : stages[s - 1].at(x, y);
            }
          }
        }
      }
    }
    // The views are captured before packing. Packing must leave every unit's views unchanged.
    const std::vector<TCoeff> before = coefficientViews(cs);
    cs.packCoeffs();
    EXPECT_EQ(before, coefficientViews(cs)) << c.name;
  }

  // The planes go back all zero to the next picture.
  p.nextPicture();
  // A single 32x32 unit covers the whole picture, so it reads every plane position that the
  // earlier cases may have written.
  TransformUnit& tu = p.addUnit(Area(0, 0, 32, 32));
  for (ComponentID id: { COMPONENT_Y, COMPONENT_Cb, COMPONENT_Cr })
  {
    EXPECT_TRUE(allZeroViews(tu, id)) << id;
  }
}

TEST(CodingStructure, PackedValuesTakeTheirRectangleInTheFewestBytes)
{
  PackingPicture p(CHROMA_400);
  // The picture is 4:0:0, so only luma planes hold values.
  TransformUnit& tu   = p.addUnit(Area(0, 0, 32, 32));
  tu.cbf[COMPONENT_Y] = 1;
  // Levels of 8 bits and dequantised values of 16 in a 3x2 rectangle; the
  // post-LFNST values equal the dequantised ones.
  tu.getCoeffs(COMPONENT_Y).at(2, 1)     = -128;
  // -128 fits in 8 bits, while -129 needs 16.
  tu.getCoeffsDQ(COMPONENT_Y).at(2, 1)   = -129;
  tu.getCoeffsLfnst(COMPONENT_Y).at(2, 1) = -129;
  p.cs().packCoeffs();
  // The post-LFNST values repeat the dequantised ones, so they add nothing to the storage beyond
  // the 20 bytes.
  EXPECT_EQ(8u + 12u, p.cs().coeffStorageBytes()) << "6 bytes and 6 pairs, each rounded up to 4 bytes";
  // The post-LFNST view still shows the repeated value, and zero outside the 3x2 rectangle.
  EXPECT_EQ(-129, tu.coeffView(COMPONENT_Y, COEFF_LFNST).at(2, 1));
  EXPECT_EQ(0, tu.coeffView(COMPONENT_Y, COEFF_LFNST).at(31, 31));
  EXPECT_EQ(0, tu.coeffView(COMPONENT_Y, COEFF_LEVELS).at(-1, 0)) << "outside the block reads 0";
}

TEST(CodingStructure, PlanesOfOneCtuKeepTheValuesOfEveryCtu)
{
  // A 64x48 picture of 32x32 CTUs, the last row cut at 16 lines. Each
  // CTU's units write planes of one CTU, which are packed before the next
  // CTU's units take them; the PCM slices stay until the picture is packed.
  ParamSets ps(CHROMA_420, 64, 48, 32);
  // LFNST is enabled before the picture is created, so the unit's later stages can be written.
  ps.sps->sps_lfnst_enabled_flag = true;
  Picture pic;
  pic.create(CHROMA_420, Size(64, 48), 32, 48, true);
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  CodingStructure& cs = *pic.cs;
  // Stage factors of the units in turn; 0 repeats the stage before.
  const TCoeff scales[][NUM_COEFF_STAGES] = { { 1, 300, 0 }, { 2, 70000, -3 }, { -1, 0, 0 }, { 1, 1, 1 } };
  // Two pictures are decoded into the same structure. The first unit's scale rotates per picture,
  // so the second picture writes values that differ from the first.
  for (int pictureIdx = 0; pictureIdx < 2; pictureIdx++)
  {
    // The second picture takes planes and kept storage again.
    cs.initStructData(INT_MAX, false, true);
    // Planes are taken for one CTU at a time, as the test's opening comment describes.
    cs.createCoeffs(true, false, true);
    std::vector<TCoeff>                              expected, shown;
    std::vector<std::pair<const TransformUnit*, Pel>> pcmSamples;
    int                                              unitIdx = 0;
    // The picture has two rows of CTUs. The second row has only 16 lines, so it holds two 16x16
    // units per CTU instead of four, which makes 12 units in all.
    for (int ctuY = 0; ctuY < 48; ctuY += 32)
    {
      for (int ctuX = 0; ctuX < 64; ctuX += 32)
      {
        for (int y = ctuY; y < std::min(ctuY + 32, 48); y += 16)
        {
          for (int x = ctuX; x < ctuX + 32; x += 16, unitIdx++)
          {
            CodingUnit&    cu = cs.addCU(UnitArea(CHROMA_420, Area(x, y, 16, 16)), CHANNEL_TYPE_LUMA);
            TransformUnit& tu = cs.addTU(cu, CHANNEL_TYPE_LUMA);
            // The stage factors cycle through the four rows of scales by unit index, offset by the
            // picture index.
            const TCoeff*  scale = scales[(unitIdx + pictureIdx) % 4];
            // The first unit of each CTU is PCM, so all of its stages are written whatever its
            // coded-block flags say.
            cu.ipcm               = x == ctuX && y == ctuY;
            for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
            {
              const ComponentID id = ComponentID(k);
              // The coded-block flags follow (unitIdx + component) mod 3. Unit 0, for example, has
              // no luma residual but does have Cb and Cr.
              tu.cbf[k]            = (unitIdx + int(k)) % 3 != 0 ? 1 : 0;
              const CoeffBuf stages[NUM_COEFF_STAGES] = { tu.getCoeffs(id), tu.getCoeffsDQ(id), tu.getCoeffsLfnst(id) };
              for (int s = 0; s < NUM_COEFF_STAGES && (tu.cbf[k] != 0 || cu.ipcm); s++)
              {
                for (int py = 0; py < int(stages[s].height); py++)
                {
                  for (int px = 0; px < int(stages[s].width); px++)
                  {
                    // Only positions where (7x + 3y + unitIdx) is a multiple of 5 hold a value.
                    // For unit 0 that is (0,0), which holds 0, and then (1,1), which holds 0, and
                    // then (2,2)…, so most written values are unit-specific.
                    const TCoeff v     = (px * 7 + py * 3 + unitIdx) % 5 == 0 ? px - py - unitIdx : 0;
                    stages[s].at(px, py) = scale[s] != 0 ? v * scale[s] : stages[s - 1].at(px, py);
                  }
                }
              }
            }
            // The PCM sample is noted together with its unit, to be checked after the whole
            // picture has been packed.
            if (cu.ipcm)
            {
              tu.getPcmbuf(COMPONENT_Cb).at(3, 2) = Pel(100 + unitIdx);
              pcmSamples.emplace_back(&tu, Pel(100 + unitIdx));
            }
          }
        }
        // What the CTU's units show before they are packed, after what the
        // CTUs before showed.
        shown = coefficientViews(cs);
        // Only the views past those already collected are appended. This relies on
        // coefficientViews listing the earlier units first.
        expected.insert(expected.end(), shown.begin() + ptrdiff_t(expected.size()), shown.end());
        // The CTU's values are packed so that the next CTU's units can take the same planes.
        cs.packDecodedCoeffs();
      }
    }
    cs.packCoeffs();
    EXPECT_EQ(expected, coefficientViews(cs)) << "picture " << pictureIdx;
    // Components without residual show zero, whatever the units before left.
    for (const TransformUnit* tu: cs.tus)
    {
      for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
      {
        // A component with no residual on a non-PCM unit must show zero, even though the planes it
        // used were written by units before it.
        EXPECT_TRUE(tu->cbf[k] != 0 || tu->cu->ipcm || allZeroViews(*tu, ComponentID(k))) << "picture " << pictureIdx;
      }
    }
    for (const auto& pcm: pcmSamples)
    {
      // The PCM samples must survive every CTU's packing until the final packCoeffs.
      EXPECT_EQ(pcm.second, pcm.first->getPcmbuf(COMPONENT_Cb).at(3, 2)) << "picture " << pictureIdx;
    }
  }

  // Units beyond a CTU's room, not packed in between, are refused.
  cs.initStructData(INT_MAX, false, true);
  cs.createCoeffs(false, false, true);
  // Four 16x16 units fill the first 32x32 CTU's planes.
  for (int i = 0; i < 4; i++)
  {
    cs.addTU(cs.addCU(UnitArea(CHROMA_420, Area(16 * (i % 2), 16 * (i / 2), 16, 16)), CHANNEL_TYPE_LUMA),
             CHANNEL_TYPE_LUMA);
  }
  CodingUnit& next = cs.addCU(UnitArea(CHROMA_420, Area(32, 0, 16, 16)), CHANNEL_TYPE_LUMA);
  // The fifth unit belongs to the next CTU. No packing happened in between, so it finds no room in
  // the planes and is refused.
  EXPECT_THROW(cs.addTU(next, CHANNEL_TYPE_LUMA), Exception);
}

TEST(CodingStructure, ADecodeThatShowsNoStagesHasLevelPlanesOnly)
{
  // Per-CTU stages, as the console decoder takes them: the levels have
  // planes of one CTU, which packing leaves clean for the next CTU's units;
  // the later stages, only ever shown, have none.
  PackingPicture p(CHROMA_420);
  // The temporary buffers are created before the structure is reset, and planes are then taken for
  // the levels only.
  p.pic.createTempBuffers(32, false, false);
  p.cs().initStructData(INT_MAX, false, true);
  p.cs().createCoeffs(false, false, true);
  const UnitArea ctu(CHROMA_420, Area(0, 0, 32, 32));
  for (int ctuIdx = 0; ctuIdx < 2; ctuIdx++)
  {
    // Each CTU is started on the same area, so both units take planes from the start.
    p.cs().startCtu(ctu);
    // Both units take the start of the planes.
    TransformUnit& tu = p.addUnit(Area(16 * ctuIdx, 0, 16, 16));
    for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
    {
      const ComponentID id     = ComponentID(k);
      const CoeffBuf    levels = tu.getCoeffs(id);
      // A decode that shows no stages has no dequantised or post-LFNST planes, so those views are
      // zero-wide.
      EXPECT_EQ(0u, tu.getCoeffsDQ(id).width);
      EXPECT_EQ(0u, tu.getCoeffsLfnst(id).width);
      EXPECT_EQ(tu.blocks[k].area(), levels.area());
      // The second CTU's unit must also see zero levels, even though the first unit filled the
      // same plane start with 5.
      EXPECT_TRUE(std::all_of(levels.buf, levels.buf + levels.area(), [](TCoeff v) { return v == 0; }))
        << "CTU " << ctuIdx << " component " << k;
      // Luma and Cr are marked as coded and filled with ctuIdx + 5, while Cb stays uncoded.
      tu.cbf[k] = k != COMPONENT_Cb ? 1 : 0;
      if (tu.cbf[k] != 0)
      {
        std::fill_n(levels.buf, levels.area(), TCoeff(ctuIdx + 5));
      }
    }
  }
  p.cs().packDecodedCoeffs();
  // After packing, the last unit's view keeps its block width, but none of the written levels
  // remain.
  const TransformUnit& last = *p.cs().tus.back();
  const CoeffView      view = last.coeffView(COMPONENT_Y, COEFF_LEVELS);
  EXPECT_EQ(16u, view.width);
  EXPECT_EQ(0, view.at(0, 0)) << "nothing is kept";
  // Reading a packed decoded unit through its plane accessor is refused, and the message names the
  // coefficient view as the way to read it.
  EXPECT_TRUE(raisesCheck([&] { last.getCoeffs(COMPONENT_Y); },
                          "The coefficients of a decoded picture's unit are read through its coefficient view"));
}
