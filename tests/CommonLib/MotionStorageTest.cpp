/*
 * Tests how prediction-unit motion is written into the coding structure's motion store and how the
 * merge, triangle, DMVR and GBi helpers read it back. Each test builds a fresh MotionSetup B slice
 * at POC 8, with the collocated picture as list-0 reference 0. Neighbours are placed with stored
 * motion, then the unit under test is made with current(), which stores nothing. Results are read
 * back through getMotionInfo at positions inside the unit. Expected failures are matched whole
 * against the text checkMessage builds from function name, source path and message.
 */
#include "CommonLib/MergeTools.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/Rom.h"
#include "MotionFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Source path that checkMessage puts into the expected text of checks raised from the unit-tools
// code.
const std::string UNIT_TOOLS = "../source/Lib/CommonLib/UnitTools.cpp";
// Zero vector with reference index -1, the field of an unused list; tests compare against it to
// show a list was cleared.
const MvField     none       = mvf(0, 0, -1);
}   // namespace

TEST(MotionStorage, SpanWritesEveryUnitOfThePu)
{
  MotionSetup m(B_SLICE);
  // The slice index set here must come back as sliceIdx in the stored motion, while the intra unit
  // further down reads 0.
  m.slice().setSliceIndex(5);
  // Direction 2 uses list 1 only, so list 0 gets the empty field. The read at (4, 4) lies inside
  // the unit, away from its origin, so it shows the span covered more than the top-left.
  PredictionUnit& inter = m.inter(Area(0, 0, 8, 8), 2, none, mvf(12, -4, 0));
  const MotionInfo& mi  = m.cs().getMotionInfo(Position(4, 4));
  EXPECT_TRUE(mi.isInter);
  EXPECT_EQ(mi.interDir, 2);
  EXPECT_EQ(mi.mv[1], Mv(12, -4));
  EXPECT_EQ(mi.refIdx[0], -1);
  EXPECT_EQ(mi.sliceIdx, 5);
  (void) inter;

  // Intra motion is all-zero bytes: reference indices 0, not -1.
  m.place(m.cs(), m.slice(), Area(8, 0, 8, 8), MODE_INTRA, 1, mvf(4, 4, 0));
  const MotionInfo& intra = m.cs().getMotionInfo(Position(12, 4));
  EXPECT_FALSE(intra.isInter);
  EXPECT_EQ(intra.refIdx[0], 0);
  EXPECT_EQ(intra.refIdx[1], 0);
  EXPECT_EQ(intra.mv[0], Mv());
  EXPECT_EQ(intra.sliceIdx, 0);

  // For IBC the fixture shifts the list-0 vector right by 4: -32 >> 4 = -2 and 16 >> 4 = 1, giving
  // the stored bv (-2, 1).
  PredictionUnit& ibc = m.place(m.cs(), m.slice(), Area(16, 0, 8, 8), MODE_IBC, 1, mvf(-32, 16, 16));
  EXPECT_TRUE(ibc.getMotionInfo(Position(20, 4)).isIBC);
  EXPECT_EQ(ibc.getMotionInfo(Position(20, 4)).bv, Mv(-2, 1));

  // An affine unit keeps its sub-block vectors; an unused list is cleared.
  PredictionUnit& aff = m.current(Area(32, 0, 8, 8));
  aff.cu->affine      = true;
  aff.interDir        = 1;
  aff.refIdx[0]       = 0;
  aff.refIdx[1]       = -1;
  // Sub-block vectors are written straight into the store before spanning. The affine span keeps
  // mv[0] (7, 7), but resets mv[1] to zero because refIdx[1] is -1.
  m.cs().getMotionInfo(Position(36, 4)).mv[0] = Mv(7, 7);
  m.cs().getMotionInfo(Position(36, 4)).mv[1] = Mv(9, 9);
  PU::spanMotionInfo(aff);
  EXPECT_EQ(m.cs().getMotionInfo(Position(36, 4)).mv[0], Mv(7, 7));
  EXPECT_EQ(m.cs().getMotionInfo(Position(36, 4)).mv[1], Mv());
  EXPECT_EQ(m.cs().getMotionInfo(Position(36, 4)).interDir, 1);

  // As an ATMVP merge the span reads sub-block motion from the context, and a default MergeCtx has
  // no buffer set, so it raises.
  aff.mergeFlag = true;
  aff.mergeType = MRG_TYPE_SUBPU_ATMVP;
  EXPECT_EQ(exceptionText([&] { PU::spanMotionInfo(aff, MergeCtx()); }),
            checkMessage("spanMotionInfo", UNIT_TOOLS, 3948, "Buffer not initialized"));
}

TEST(MotionStorage, TriangleMotionPerUnit)
{
  MotionSetup m(B_SLICE);
  MergeCtx    ctx;
  // Candidate fields are indexed 2 * candidate + list: candidate 2 on list 0 is slot 4, and
  // candidate 4 on list 1 is slot 9.
  ctx.candInterDir[2] = 1;
  ctx.candMvField[4]  = mvf(16, 0, 0);
  ctx.candInterDir[4] = 2;
  ctx.candMvField[9]  = mvf(-16, 0, 0);
  PredictionUnit& pu = m.current(Area(0, 0, 16, 16));
  PU::spanTriangleMotionInfo(pu, ctx, false, 2, 4);
  EXPECT_EQ(pu.triangleMergeIdx0, 2);
  EXPECT_EQ(pu.triangleMergeIdx1, 4);
  // The expected split comes from the library's own stored table, so the test checks how table
  // values turn into stored directions rather than the table's contents.
  const uint8_t(&mask)[32][32] = g_triangleMvStorage[0][2][2];
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 4; x++)
    {
      // Positions step by 4, so cell (x, y) of the mask is the 4x4 unit at (4x, 4y) of the 16x16
      // unit.
      const MotionInfo& mi   = m.cs().getMotionInfo(Position(4 * x, 4 * y));
      // Mask value 2 stores both candidates (direction 3), 0 stores the first (list 0, direction
      // 1), and anything else stores the second (list 1, direction 2).
      const int         want = mask[y][x] == 2 ? 3 : mask[y][x] == 0 ? 1 : 2;
      EXPECT_EQ(mi.interDir, want) << x << "," << y;
      EXPECT_EQ(mi.mv[0], want & 1 ? Mv(16, 0) : Mv()) << x << "," << y;
      EXPECT_EQ(mi.mv[1], want & 2 ? Mv(-16, 0) : Mv()) << x << "," << y;
    }
  }
  // The diagonal units combine both; the far corners take one each.
  EXPECT_EQ(m.cs().getMotionInfo(Position(0, 0)).interDir, 3);
  // Directions are 1, 2 or 3, so a sum of 3 means one corner holds direction 1 and the other
  // direction 2.
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 0)).interDir + m.cs().getMotionInfo(Position(0, 12)).interDir, 3);
}

// Four bi-predicted or uni-predicted neighbours sit around the 16x16 unit at (8, 16). Candidate i
// takes list 0 when i is even and list 1 when odd. If the neighbour lacks that list, the candidate
// falls back to the list it has, so in the second case candidate 1 keeps list 0 with vector 20.
TEST(MotionStorage, TriangleListTakesListsByParity)
{
  const struct
  {
    uint8_t     dir1;
    int         want[4][2];   // direction, horizontal vector
    const char* name;
  } cases[] = { { 3, { { 1, 10 }, { 2, -20 }, { 1, 30 }, { 2, -40 } }, "all bi-predicted" },
                { 1, { { 1, 10 }, { 1, 20 }, { 1, 30 }, { 2, -40 } }, "second uses list 0 only" } };
  for (const auto& c: cases)
  {
    MotionSetup m(B_SLICE);
    m.inter(Area(0, 16, 8, 16), 3, mvf(10, 0, 0), mvf(-10, 0, 0));               // A1
    m.inter(Area(8, 8, 16, 8), c.dir1, mvf(20, 0, 0), c.dir1 == 3 ? mvf(-20, 0, 0) : none);   // B1
    m.inter(Area(24, 8, 8, 8), 3, mvf(30, 0, 0), mvf(-30, 0, 0));                // B0
    m.inter(Area(0, 32, 8, 8), 3, mvf(40, 0, 0), mvf(-40, 0, 0));                // A0
    PredictionUnit& pu = m.current(Area(8, 16, 16, 16));
    MergeCtx        tri;
    PU::getTriangleMergeCandidates(pu, tri);
    EXPECT_EQ(tri.numValidCand, 6) << c.name;
    for (int i = 0; i < 4; i++)
    {
      // l is the list the candidate keeps. Slot 2 * i + l must hold the neighbour's vector, and
      // the other slot of the pair the empty field.
      const int l = c.want[i][0] - 1;
      EXPECT_EQ(tri.candInterDir[i], c.want[i][0]) << c.name << " " << i;
      EXPECT_EQ(tri.candMvField[2 * i + l].mv.hor, c.want[i][1]) << c.name << " " << i;
      EXPECT_EQ(tri.candMvField[2 * i + 1 - l], none) << c.name << " " << i;
    }
  }
}

TEST(MotionStorage, DmvrCondition)
{
  const struct
  {
    // POC of the single reference in each list, set against the current POC 8: 6 and 10 are 2
    // before and 2 after.
    int         poc0;
    int         poc1;
    Size        size;
    uint8_t     gbi;
    bool        weighted;
    bool        mmvd;
    bool        expected;
    const char* name;
  } cases[] = { { 6, 10, Size(16, 16), 2, false, false, true, "-2 and +2" },
                { 6, 12, Size(16, 16), 2, false, false, false, "-2 and +4" },
                { 6, 6, Size(16, 16), 2, false, false, false, "-2 and -2" },
                { 6, 10, Size(8, 8), 2, false, false, false, "64 samples" },
                { 6, 10, Size(16, 8), 2, false, false, true, "16x8" },
                { 6, 10, Size(16, 16), 4, false, false, false, "unequal weights" },
                { 6, 10, Size(16, 16), 2, true, false, false, "explicit weights" },
                { 6, 10, Size(16, 16), 2, false, true, false, "MMVD" } };
  for (const auto& c: cases)
  {
    MotionSetup m(B_SLICE);
    m.ts.ps.sps->sps_dmvr_enabled_flag = true;
    m.setRefs(REF_PIC_LIST_0, { c.poc0 });
    m.setRefs(REF_PIC_LIST_1, { c.poc1 });
    if (c.weighted)
    {
      WPScalingParam* wp = nullptr;
      m.slice().getWpScaling(REF_PIC_LIST_1, 0, wp);
      wp[COMPONENT_Y].presentFlag = true;
    }
    PredictionUnit& pu = m.current(Area(16, 16, c.size.width, c.size.height));
    // A bi-predicted merge with reference 0 in both lists, so only the case's field decides the
    // outcome.
    pu.mergeFlag       = true;
    pu.mmvdMergeFlag   = c.mmvd;
    pu.interDir        = 3;
    pu.refIdx[0]       = 0;
    pu.refIdx[1]       = 0;
    pu.cu->gbiIdx      = c.gbi;
    EXPECT_EQ(PU::checkDMVRCondition(pu), c.expected) << c.name;
  }
}

TEST(MotionStorage, RefinedMotionFieldPerSubBlock)
{
  MotionSetup m(B_SLICE);
  m.ts.ps.sps->sps_dmvr_enabled_flag = true;
  m.setRefs(REF_PIC_LIST_0, { 6 });
  m.setRefs(REF_PIC_LIST_1, { 10 });
  // The two sub-block offsets cover the left and right 16-sample halves of the 32x16 unit. At (12,
  // 12) list 0 becomes (100 + 4, 100 - 4) = (104, 96), and list 1 gets the mirrored offset, (-104,
  // -96). At the right half the offset (-8, 2) gives (92, 102) and (-92, -102).
  PredictionUnit& pu = m.inter(Area(0, 0, 32, 16), 3, mvf(100, 100, 0), mvf(-100, -100, 0));
  pu.mergeFlag       = true;
  pu.mvdL0SubPu[0]   = Mv(4, -4);
  pu.mvdL0SubPu[1]   = Mv(-8, 2);
  CS::setRefinedMotionField(m.cs());
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 12)).mv[0], Mv(104, 96));
  EXPECT_EQ(m.cs().getMotionInfo(Position(12, 12)).mv[1], Mv(-104, -96));
  EXPECT_EQ(m.cs().getMotionInfo(Position(16, 0)).mv[0], Mv(92, 102));
  EXPECT_EQ(m.cs().getMotionInfo(Position(28, 12)).mv[1], Mv(-92, -102));
  // Refinement clears the per-sub-block offsets and leaves the unit's own vector at (100, 100);
  // only the store holds the refined values.
  EXPECT_EQ(pu.mvdL0SubPu[0], Mv());
  EXPECT_EQ(pu.mvdL0SubPu[1], Mv());
  EXPECT_EQ(pu.mv[0], Mv(100, 100));
}

TEST(MotionStorage, GbiRules)
{
  // [list-0 index, list-1 index, result]; list-1 weights -2, 3, 4, 5, 10 in eighths
  const int derive[][3] = { { 0, 4, 2 }, { 1, 1, 1 }, { 3, 1, 2 }, { 2, 3, 3 }, { 0, 1, 0 }, { 1, 0, 1 }, { 3, 0, 0 } };
  for (const auto& d: derive)
  {
    EXPECT_EQ(CU::deriveGbiIdx(uint8_t(d[0]), uint8_t(d[1])), d[2]) << d[0] << "," << d[1];
  }

  MotionSetup     m(B_SLICE);
  PredictionUnit& pu = m.current(Area(0, 0, 16, 16));
  pu.interDir        = 3;
  pu.refIdx[0]       = 0;
  pu.refIdx[1]       = 0;
  // A non-default index while BCW is disabled in the SPS raises instead of returning false.
  pu.cu->gbiIdx      = 4;
  EXPECT_EQ(exceptionText([&] { CU::isGBiIdxCoded(*pu.cu); }),
            checkMessage("isGBiIdxCoded", UNIT_TOOLS, 4588, "Error: cu.GBiIdx != GBI_DEFAULT"));
  m.ts.ps.sps->sps_bcw_enabled_flag = true;
  EXPECT_TRUE(CU::isGBiIdxCoded(*pu.cu));
  // 16x8 is 128 samples, below the 256 the index needs in order to be coded.
  PredictionUnit& small = m.current(Area(16, 0, 16, 8));
  small.interDir        = 3;
  EXPECT_FALSE(CU::isGBiIdxCoded(*small.cu));   // below 256 samples
  // Explicit weights on any component of list-0 reference 0, here Cr, stop the index from being
  // coded.
  WPScalingParam* wp = nullptr;
  m.slice().getWpScaling(REF_PIC_LIST_0, 0, wp);
  wp[COMPONENT_Cr].presentFlag = true;
  EXPECT_FALSE(CU::isGBiIdxCoded(*pu.cu));

  CU::setGbiIdx(*pu.cu, 1);
  EXPECT_EQ(pu.cu->gbiIdx, 1);
  EXPECT_EQ(CU::getValidGbiIdx(*pu.cu), 1);
  // A merge unit reports the default index 2 whatever the CU holds.
  pu.mergeFlag = true;
  EXPECT_EQ(CU::getValidGbiIdx(*pu.cu), 2);
  // With a bi-predicted regular merge the call raises and the CU keeps index 1.
  EXPECT_EQ(exceptionText([&] { CU::setGbiIdx(*pu.cu, 3); }), checkMessage("setGbiIdx", UNIT_TOOLS, 4674, " uhCnt <= 0 "));
  EXPECT_EQ(pu.cu->gbiIdx, 1);   // a bi-predicted regular merge keeps its index
  // A uni-predicted merge with a non-default index fails the check.
  pu.interDir = 1;
  EXPECT_EQ(exceptionText([&] { CU::getValidGbiIdx(*pu.cu); }),
            checkMessage("getValidGbiIdx", UNIT_TOOLS, 4646, " cu.GBiIdx != GBI_DEFAULT "));
  // With ATMVP the same message comes from a different check.
  pu.mergeType = MRG_TYPE_SUBPU_ATMVP;
  EXPECT_EQ(exceptionText([&] { CU::getValidGbiIdx(*pu.cu); }),
            checkMessage("getValidGbiIdx", UNIT_TOOLS, 4642, " cu.GBiIdx != GBI_DEFAULT "));
  // Here the call still raises, but the CU index has become the default 2.
  EXPECT_EQ(exceptionText([&] { CU::setGbiIdx(*pu.cu, 3); }), checkMessage("setGbiIdx", UNIT_TOOLS, 4674, " uhCnt <= 0 "));
  EXPECT_EQ(pu.cu->gbiIdx, 2);
}

TEST(MotionStorage, SubblockTemporalMotionIsCopied)
{
  MotionSetup     m(B_SLICE);
  PredictionUnit& pu = m.current(Area(16, 16, 8, 8));
  pu.mergeFlag       = true;
  pu.mergeType       = MRG_TYPE_SUBPU_ATMVP;
  // A 2x2 buffer for an 8x8 unit, so each element covers 4x4. Element 3 maps to (20, 20), while
  // (16, 16) reads the default element 0, which is not inter.
  MotionInfo store[4];
  store[3].isInter   = true;
  store[3].interDir  = 2;
  store[3].mv[1]     = Mv(-3, 5);
  store[3].refIdx[1] = 0;
  MergeCtx ctx;
  ctx.subPuMotion = AreaBuf<MotionInfo>(store, 2, 2);
  PU::spanMotionInfo(pu, ctx);
  EXPECT_EQ(m.cs().getMotionInfo(Position(20, 20)).mv[1], Mv(-3, 5));
  EXPECT_FALSE(m.cs().getMotionInfo(Position(16, 16)).isInter);
}

TEST(MotionStorage, UnusedTriangleAndMergeHelpers)
{
  MotionSetup m(B_SLICE);
  m.setRefs(REF_PIC_LIST_0, { 4, 12 });
  m.setRefs(REF_PIC_LIST_1, { 12, 4 });
  PredictionUnit& pu = m.current(Area(0, 0, 8, 8));
  // POC 12 is index 1 in list 0 and index 0 in list 1, so the flag selects the list searched; POC
  // 6 is in neither list and gives -1.
  EXPECT_EQ(PU::mappingRefPic(pu, 12, false), 1);
  EXPECT_EQ(PU::mappingRefPic(pu, 12, true), 0);
  EXPECT_EQ(PU::mappingRefPic(pu, 6, true), -1);

  // A list-1 candidate at POC 4 with the vector of a list-0 candidate at POC 4 repeats it.
  MergeCtx tri;
  // Candidate 0 is list 0, reference index 0, POC 4. Candidate 1 sits in list-1 slot 3 with
  // reference index 1, which is also POC 4, so the pair repeats; with index 0 it points at POC 12
  // and is unique.
  tri.candInterDir[0] = 1;
  tri.candMvField[0]  = mvf(8, 8, 0);
  tri.candInterDir[1] = 2;
  tri.candMvField[3]  = mvf(8, 8, 1);
  tri.numValidCand    = 1;
  EXPECT_FALSE(PU::isUniqueTriangleCandidates(pu, tri));
  tri.candMvField[3] = mvf(8, 8, 0);
  EXPECT_TRUE(PU::isUniqueTriangleCandidates(pu, tri));

  // Small units lose the second list of every bi-predicted candidate.
  MergeCtx ctx;
  // Candidate 1 is bi-predicted with GBi index 0. The 8x8 unit leaves it alone, while the 4x8 unit
  // drops its list-1 field and resets the index to the default 2.
  ctx.numValidCand    = 2;
  ctx.candInterDir[1] = 3;
  ctx.candMvField[3]  = mvf(4, 4, 0);
  ctx.candGbiIdx[1]   = 0;
  PU::restrictBiPredMergeCands(pu, ctx);
  EXPECT_EQ(ctx.candInterDir[1], 3);
  PredictionUnit& small = m.current(Area(8, 0, 4, 8));
  PU::restrictBiPredMergeCands(small, ctx);
  EXPECT_EQ(ctx.candInterDir[1], 1);
  EXPECT_EQ(ctx.candMvField[3], none);
  EXPECT_EQ(ctx.candGbiIdx[1], 2);
}

TEST(MotionStorage, MalformedIndicesRaise)
{
  MotionSetup     m(B_SLICE);
  PredictionUnit& pu = m.current(Area(0, 0, 16, 16));
  MergeCtx        ctx;
  // Index 6 is beyond the candidate range, and the raised text says so.
  EXPECT_NE(exceptionText([&] { PU::spanTriangleMotionInfo(pu, ctx, false, 0, 6); }).find("out of range"),
            std::string::npos);
}
