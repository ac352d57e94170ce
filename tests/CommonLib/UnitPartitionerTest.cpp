/*
 * Tests the QTBT partitioner, the intra sub-partitioner and the static tilings of PartitionerImpl
 * on coding structures built by Stream from a StreamSetup. Stream fills an SPS and PPS with the
 * split limits, binds them to a slice, derives PreCalcValues and creates a picture-sized structure
 * that points at all three. Each test drives a partitioner through initCtu, then splitCurrArea,
 * nextPart and exitCurrSplit, and at each node checks canSplit answers, implicit splits, the depth
 * counters, series and quantisation-group positions. Geometry is compared as text from areaText
 * and partsText, and expected check failures go through raisesCheck with the message text they
 * must carry.
 */
#include "CommonLib/CodingStructure.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Slice.h"
#include "CommonLib/UnitPartitioner.h"
#include "CommonLib/UnitTools.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Defaults: a 256x256 4:2:0 picture in a B slice with 128 CTUs; tests change single fields.
struct StreamSetup
{
  ChromaFormat format    = CHROMA_420;
  int          width     = 256;
  int          height    = 256;
  int          ctuSize   = 128;
  SliceType    sliceType = B_SLICE;
  bool         dualTree  = false;
  int          minQt     = 8;     // every slice kind
  // Largest block side that may still take a binary split.
  int          maxBt     = 128;
  // Largest block side that may still take a ternary split.
  int          maxTt     = 64;
  // Number of binary and ternary levels allowed below the quad tree.
  int          maxMtt    = 3;
  // Largest transform side as log2: 6 means 64.
  int          log2MaxTb = 6;
  // Stored as the PPS cu_qp_delta_subdiv; 2 puts luma quantisation groups one quad level down.
  int          qpSubdiv  = 0;
  int          chromaQpSubdiv = 0;
};

// A picture-sized coding structure bound to its parameter sets and slice.
class Stream
{
public:
  // Sets up SPS, PPS, slice and PreCalcValues before the structure is created and bound, since the
  // pre-calculated values read both sets.
  explicit Stream(const StreamSetup& s = StreamSetup())
  {
    auto sps                             = std::make_shared<SPS>();
    sps->chroma_format_idc               = s.format;
    sps->pic_width_max_in_luma_samples   = s.width;
    sps->pic_height_max_in_luma_samples  = s.height;
    sps->m_ctuSize                       = s.ctuSize;
    sps->m_maxCuWidth                    = s.ctuSize;
    sps->m_maxCuHeight                   = s.ctuSize;
    // With a 128 CTU this gives a minimum CU size of 128 >> 3 = 16, which the 2x2-chroma tilings
    // rely on.
    sps->m_maxCuDepth                    = 3;
    sps->log2_min_luma_coding_block_size = 2;
    sps->qtbtt_dual_tree_intra_flag      = s.dualTree;
    sps->m_log2MaxTbSize                 = s.log2MaxTb;
    // The same limits go into all three slots of each per-slice-kind array.
    for (int k = 0; k < 3; k++)
    {
      sps->m_minQtSize[k]   = s.minQt;
      sps->m_maxBtSize[k]   = s.maxBt;
      sps->m_maxTtSize[k]   = s.maxTt;
      sps->m_maxMttDepth[k] = s.maxMtt;
    }
    auto pps                                          = std::make_shared<PPS>();
    pps->cu_qp_delta_subdiv                           = s.qpSubdiv;
    pps->rangeExtension.diff_cu_chroma_qp_offset_depth = s.chromaQpSubdiv;

    slice.setSliceType(s.sliceType);
    slice.setSPS(sps);
    slice.setPPS(pps);
    // Held in pcv so cs.preCalc stays valid as long as the Stream.
    pcv = std::make_unique<PreCalcValues>(*sps, *pps, false);

    cs.create(s.format, Area(0, 0, s.width, s.height), true);
    cs.slice   = &slice;
    cs.sps     = sps;
    cs.pps     = pps;
    cs.preCalc = pcv.get();
  }

  UnitArea area(PosType x, PosType y, SizeType w, SizeType h) const
  {
    return UnitArea(cs.area.chromaFormat, Area(x, y, w, h));
  }

  Slice                          slice;
  std::unique_ptr<PreCalcValues> pcv;
  // Declared last, so it is built after and destroyed before the slice and pcv it points to.
  CodingStructure cs{ g_globalUnitCache.cuPool, g_globalUnitCache.puPool, g_globalUnitCache.tuPool };
};

// Prints each component block as [x,y wxh], or [-] when it is not valid; for 4:2:0 the luma block
// comes first, then the two chroma blocks at half coordinates.
std::string areaText(const UnitArea& a)
{
  std::ostringstream os;
  for (const CompArea& b: a.blocks)
  {
    if (b.valid())
    {
      os << "[" << b.x << "," << b.y << " " << b.width << "x" << b.height << "]";
    }
    else
    {
      os << "[-]";
    }
  }
  return os.str();
}

// Each part's text is followed by one space, so expected strings end in a space.
std::string partsText(const std::vector<UnitArea>& parts)
{
  std::string s;
  for (const UnitArea& p: parts)
  {
    s += areaText(p) + " ";
  }
  return s;
}

// no, qt, bh, bv, th and tv in the order canSplit fills them.
struct Answers
{
  bool no, qt, bh, bv, th, tv;

  bool operator==(const Answers& o) const
  {
    return no == o.no && qt == o.qt && bh == o.bh && bv == o.bv && th == o.th && tv == o.tv;
  }
};

std::ostream& operator<<(std::ostream& os, const Answers& a)
{
  return os << "no " << a.no << " qt " << a.qt << " bh " << a.bh << " bv " << a.bv << " th " << a.th << " tv "
            << a.tv;
}

Answers answers(Partitioner& p, const CodingStructure& cs)
{
  // Starts all false, so each field shows only what canSplit sets.
  Answers a{};
  p.canSplit(cs, a.no, a.qt, a.bh, a.bv, a.th, a.tv);
  return a;
}
}   // namespace

// ---------------------------------------------------------------------------
// Implicit splits and allowed splits
// ---------------------------------------------------------------------------

TEST(UnitPartitioner, ImplicitSplitAtPictureBordersAndOfLargeDualTreeBlocks)
{
  // Each case puts one block at a CTU start in a picture of the given size and checks the split
  // forced on it.
  struct Case
  {
    const char* name;
    int         picW, picH;
    PosType     x, y;
    SizeType    w, h;
    int         maxBt;
    bool        dualIntra;
    PartSplit   expected;
  };
  const Case cases[] = {
    { "128 CTU, bottom-left and top-right outside", 100, 100, 0, 0, 128, 128, 128, false, CU_QUAD_SPLIT },
    { "64x64, right edge cut, maxBt 64", 48, 128, 0, 0, 64, 64, 64, false, CU_VERT_SPLIT },
    { "64x64, right edge cut, maxBt 32", 48, 128, 0, 0, 64, 64, 32, false, CU_QUAD_SPLIT },
    { "64x64, bottom edge cut, maxBt 64", 128, 40, 0, 0, 64, 64, 64, false, CU_HORZ_SPLIT },
    { "128 wide, bottom cut, maxBt 128", 256, 100, 0, 0, 128, 128, 128, false, CU_QUAD_SPLIT },
    { "16x16 past both edges at minQt", 8, 8, 0, 0, 16, 16, 128, false, CU_HORZ_SPLIT },
    { "inside the picture", 256, 256, 64, 64, 64, 64, 64, false, CU_DONT_SPLIT },
    { "dual-tree 128 CTU inside", 256, 256, 0, 0, 128, 128, 64, true, CU_QUAD_SPLIT },
    { "dual-tree 64x64 inside", 256, 256, 0, 0, 64, 64, 64, true, CU_DONT_SPLIT },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.width     = c.picW;
    s.height    = c.picH;
    s.maxBt     = c.maxBt;
    // Only the 16x16 case raises minQt to 16, which rules out the quad split there and leaves a
    // horizontal one.
    s.minQt     = c.w == 16 ? 16 : 8;
    s.dualTree  = c.dualIntra;
    s.sliceType = c.dualIntra ? I_SLICE : B_SLICE;
    Stream st(s);
    QTBTPartitioner p;
    p.initCtu(st.area(c.x, c.y, c.w, c.h), CHANNEL_TYPE_LUMA, st.slice);
    EXPECT_EQ(p.getImplicitSplit(st.cs), c.expected) << c.name;
    // The answer is cached on the current level along with whether it forces a split.
    EXPECT_TRUE(p.currentLevel().implicitChecked) << c.name;
    EXPECT_EQ(p.currentLevel().isImplicit, c.expected != CU_DONT_SPLIT) << c.name;
    const Answers a = answers(p, st.cs);
    EXPECT_EQ(a.no, c.expected == CU_DONT_SPLIT) << c.name;
    if (c.expected != CU_DONT_SPLIT)
    {
      // With a forced split canSplit allows only that split: neither binary direction for a forced
      // quad split, and never a ternary one.
      EXPECT_EQ(a.bh, c.expected == CU_HORZ_SPLIT) << c.name;
      EXPECT_EQ(a.bv, c.expected == CU_VERT_SPLIT) << c.name;
      EXPECT_FALSE(a.th || a.tv) << c.name;
    }
  }
}

TEST(UnitPartitioner, DualTreePartitionersWalkTheSameQuadrants)
{
  StreamSetup s;
  s.sliceType = I_SLICE;
  s.dualTree  = true;
  s.width     = 64;
  s.height    = 64;
  Stream st(s);
  QTBTPartitioner luma, chroma;
  // A 64x64 picture inside a 128 CTU forces both trees into a quad split.
  luma.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  chroma.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_CHROMA, st.slice);
  ASSERT_EQ(luma.getImplicitSplit(st.cs), CU_QUAD_SPLIT);
  ASSERT_EQ(chroma.getImplicitSplit(st.cs), CU_QUAD_SPLIT);
  luma.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  chroma.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  // Quadrants wholly outside the picture are skipped by the reader, but the
  // two partitioners still step through them in lockstep.
  for (int part = 0; part < 4; part++)
  {
    EXPECT_EQ(luma.currentArea(), chroma.currentArea()) << "part " << part;
    // Each luma quadrant is 64 wide, so its 4:2:0 Cb block is 32 wide.
    EXPECT_EQ(chroma.currentArea().Cb().width, 32u) << "part " << part;
    EXPECT_EQ(luma.nextPart(st.cs), chroma.nextPart(st.cs)) << "part " << part;
  }
  luma.exitCurrSplit();
  chroma.exitCurrSplit();
  // Both partitioners are back at depth 0 after leaving the split.
  EXPECT_EQ(luma.depth + chroma.depth, 0u);
}

TEST(UnitPartitioner, AllowedSplitsOfAFreeNode)
{
  struct Case
  {
    const char* name;
    SizeType    w, h;
    int         minQt, maxBt, maxTt, maxMtt;
    Answers     expected;
  };
  // Ternary needs every part to stay legal: the 16x8 block may split vertically into widths 4, 8
  // and 4 but not horizontally.
  const Case cases[] = {
    { "32x32 within all limits", 32, 32, 8, 128, 64, 3, { true, true, true, true, true, true } },
    { "8x8 at minQt", 8, 8, 8, 128, 64, 3, { true, false, true, true, false, false } },
    { "4x4 at the minimum sizes", 4, 4, 4, 128, 64, 3, { true, false, false, false, false, false } },
    { "128x128 inside, ternary over 64", 128, 128, 8, 128, 64, 3, { true, true, true, true, false, false } },
    { "128x128 over maxBt and maxTt", 128, 128, 8, 64, 64, 3, { true, true, false, false, false, false } },
    { "64x64 over maxBt only", 64, 64, 8, 32, 64, 3, { true, true, false, false, true, true } },
    { "32x32 with no multi-type depth", 32, 32, 8, 128, 64, 0, { true, true, false, false, false, false } },
    { "16x8 ternary against 2 x minTt", 16, 8, 8, 128, 64, 3, { true, true, true, true, false, true } },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.minQt  = c.minQt;
    s.maxBt  = c.maxBt;
    s.maxTt  = c.maxTt;
    s.maxMtt = c.maxMtt;
    Stream st(s);
    QTBTPartitioner p;
    p.initCtu(st.area(0, 0, c.w, c.h), CHANNEL_TYPE_LUMA, st.slice);
    EXPECT_EQ(answers(p, st.cs), c.expected) << c.name;
  }
}

// A partitioner keeps the limits of a CTU's slice; the next CTU may lie in
// a slice of other limits.
TEST(UnitPartitioner, LimitsAreThoseOfTheCurrentCtusSlice)
{
  StreamSetup noMultiType;
  noMultiType.maxMtt = 0;
  Stream          deep;
  Stream          flat(noMultiType);
  QTBTPartitioner p;
  const Answers   all{ true, true, true, true, true, true };
  const Answers   quadOnly{ true, true, false, false, false, false };
  // Each initCtu reads the limits of the slice it is given, so the answers switch with the slice.
  p.initCtu(deep.area(0, 0, 32, 32), CHANNEL_TYPE_LUMA, deep.slice);
  EXPECT_EQ(answers(p, deep.cs), all);
  p.initCtu(flat.area(0, 0, 32, 32), CHANNEL_TYPE_LUMA, flat.slice);
  EXPECT_EQ(answers(p, flat.cs), quadOnly);
  p.initCtu(deep.area(0, 0, 32, 32), CHANNEL_TYPE_LUMA, deep.slice);
  EXPECT_EQ(answers(p, deep.cs), all);
}

TEST(UnitPartitioner, AllowedSplitsFollowThePath)
{
  Stream st;
  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);   // 64x64
  p.splitCurrArea(CU_VERT_SPLIT, st.cs);   // 32x64
  // After a binary split the quad split is no longer allowed.
  EXPECT_FALSE(answers(p, st.cs).qt) << "no quad split below a binary split";
  // Forcing the refused split raises the check.
  EXPECT_TRUE(raisesCheck([&] { p.splitCurrArea(CU_QUAD_SPLIT, st.cs); }, "Trying to apply a prohibited split!"));

  // A horizontal ternary split of 32x64 gives parts of height 16, 32 and 16.
  p.splitCurrArea(CU_TRIH_SPLIT, st.cs);   // 32x16, 32x32, 32x16
  Answers outer = answers(p, st.cs);
  EXPECT_TRUE(outer.bh && outer.bv) << "outer part: " << outer;
  ASSERT_TRUE(p.nextPart(st.cs));
  const Answers middle = answers(p, st.cs);
  // The middle part may not split binary in the ternary's own direction, which would repeat a
  // binary split of the parent.
  EXPECT_FALSE(middle.bh) << "middle part: " << middle;
  EXPECT_TRUE(middle.bv) << "middle part: " << middle;
  EXPECT_FALSE(middle.qt);
  ASSERT_TRUE(p.nextPart(st.cs));
  outer = answers(p, st.cs);
  EXPECT_TRUE(outer.bh && outer.bv) << "last part: " << outer;
}

// The answers are kept for the node they were worked out for: a change of
// tree type and every move to another node give new ones.
TEST(UnitPartitioner, AnswersFollowTheNodeAndItsTreeType)
{
  Stream          st;
  QTBTPartitioner p;
  const Answers   all{ true, true, true, true, true, true };
  p.initCtu(st.area(0, 0, 32, 32), CHANNEL_TYPE_LUMA, st.slice);
  EXPECT_EQ(answers(p, st.cs), all);
  // The chroma tree of a local dual tree allows no split of this 32x32 node.
  p.treeType = TREE_C;
  EXPECT_EQ(answers(p, st.cs), (Answers{ true, false, false, false, false, false })) << "chroma of a local dual tree";
  p.treeType = TREE_D;
  EXPECT_EQ(answers(p, st.cs), all);
  p.splitCurrArea(CU_VERT_SPLIT, st.cs);   // 16x32
  EXPECT_FALSE(answers(p, st.cs).qt) << "no quad split below a binary split";
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_FALSE(answers(p, st.cs).qt) << "second part";
  p.exitCurrSplit();
  // Leaving the split restores the node's own answers.
  EXPECT_EQ(answers(p, st.cs), all) << "back at the split node";
  EXPECT_TRUE(p.canSplit(CU_QUAD_SPLIT, st.cs));
}

TEST(UnitPartitioner, ChromaTreeLimits)
{
  StreamSetup s;
  s.sliceType = I_SLICE;
  s.dualTree  = true;
  s.minQt     = 4;
  Stream st(s);
  QTBTPartitioner p;
  // Luma 8x16 is a Cb block of 4x8: area 32.
  p.initCtu(st.area(0, 0, 8, 16), CHANNEL_TYPE_CHROMA, st.slice);
  Answers a = answers(p, st.cs);
  EXPECT_TRUE(a.bh && a.bv) << a;
  EXPECT_FALSE(a.th || a.tv) << a;
  EXPECT_FALSE(a.qt) << "a Cb width of 4 forbids the quad split";

  // Switching to the chroma tree of a local dual tree leaves only no split.
  p.treeType = TREE_C;
  a          = answers(p, st.cs);
  EXPECT_EQ(a, (Answers{ true, false, false, false, false, false }));

  // Luma 8x8, Cb 4x4: area 16 is too small for any split.
  p.initCtu(st.area(0, 0, 8, 8), CHANNEL_TYPE_CHROMA, st.slice);
  a = answers(p, st.cs);
  EXPECT_FALSE(a.bh || a.bv || a.th || a.tv) << a;
}

TEST(UnitPartitioner, SingleSplitQueries)
{
  struct Case
  {
    const char* name;
    SizeType    w, h;
    int         log2MaxTb;
    PartSplit   split;
    bool        expected;
  };
  const Case cases[] = {
    { "128x64 tiles with maxTb 64", 128, 64, 6, TU_MAX_TR_SPLIT, true },
    { "128x64 tiles with maxTb 32", 128, 64, 5, TU_MAX_TR_SPLIT, true },
    { "64x64 with maxTb 64", 64, 64, 6, TU_MAX_TR_SPLIT, false },
    { "64x64 with maxTb 32", 64, 64, 5, TU_MAX_TR_SPLIT, true },
    { "SBT at transform depth 0", 16, 16, 6, SBT_HOR_QUAD_POS1_SPLIT, true },
    { "any multi-type split", 16, 16, 6, CU_MT_SPLIT, true },
    { "any binary split", 16, 16, 6, CU_BT_SPLIT, true },
    { "no split", 16, 16, 6, CU_DONT_SPLIT, true },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.log2MaxTb = c.log2MaxTb;
    Stream st(s);
    QTBTPartitioner p;
    p.initCtu(st.area(0, 0, c.w, c.h), CHANNEL_TYPE_LUMA, st.slice);
    EXPECT_EQ(p.canSplit(c.split, st.cs), c.expected) << c.name;
  }

  Stream st;
  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 32, 32), CHANNEL_TYPE_LUMA, st.slice);
  // A CTU-level split cannot be queried.
  EXPECT_TRUE(raisesCheck([&] { p.canSplit(CTU_LEVEL, st.cs); }, "Checking if top level split is possible"));
  // Transform-only splits and an out-of-range value are refused by both canSplit and
  // splitCurrArea.
  for (PartSplit bad: { TU_NO_ISP, TU_1D_HORZ_SPLIT, TU_1D_VERT_SPLIT, PartSplit(18) })
  {
    EXPECT_TRUE(raisesCheck([&] { p.canSplit(bad, st.cs); }, "Unknown split mode")) << bad;
    EXPECT_TRUE(raisesCheck([&] { p.splitCurrArea(bad, st.cs); }, "Unknown split mode")) << bad;
  }
  p.splitCurrArea(SBT_VER_HALF_POS0_SPLIT, st.cs);
  // After one sub-block transform split, another is refused.
  EXPECT_FALSE(p.canSplit(SBT_VER_HALF_POS0_SPLIT, st.cs)) << "one SBT level only";
}

// ---------------------------------------------------------------------------
// Walking the tree: depths, series, quantisation groups
// ---------------------------------------------------------------------------

TEST(UnitPartitioner, TernarySplitRestoresItsDepths)
{
  Stream st;
  QTBTPartitioner p;
  // After quad then horizontal splits the node is 64x32, and its vertical ternary split gives
  // widths 16, 32 and 16.
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  p.splitCurrArea(CU_HORZ_SPLIT, st.cs);
  // Depths of the 64x32 node, to compare against after the ternary split.
  const uint32_t bt = p.btDepth, sub = p.subdiv, mt = p.mtDepth, d = p.depth;

  p.splitCurrArea(CU_TRIV_SPLIT, st.cs);
  // An outer ternary part counts as two binary levels and two subdivisions, but one multi-type
  // level.
  EXPECT_EQ(p.btDepth, bt + 2);
  EXPECT_EQ(p.subdiv, sub + 2);
  EXPECT_EQ(p.mtDepth, mt + 1);
  EXPECT_EQ(p.currentArea().lwidth(), 16u);
  ASSERT_TRUE(p.nextPart(st.cs));
  // The middle part counts one binary level and one subdivision.
  EXPECT_EQ(p.btDepth, bt + 1) << "middle part";
  EXPECT_EQ(p.subdiv, sub + 1) << "middle part";
  EXPECT_EQ(p.currentArea().lwidth(), 32u);
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.btDepth, bt + 2);
  EXPECT_EQ(p.currentArea().lx(), 48);
  EXPECT_FALSE(p.hasNextPart());
  // At the last part, nextPart with true returns false and leaves the split, restoring every
  // depth.
  EXPECT_FALSE(p.nextPart(st.cs, true));
  EXPECT_EQ(p.btDepth, bt);
  EXPECT_EQ(p.subdiv, sub);
  EXPECT_EQ(p.mtDepth, mt);
  EXPECT_EQ(p.depth, d);

  // Leaving from the middle part takes one binary level off, not two.
  p.splitCurrArea(CU_TRIV_SPLIT, st.cs);
  ASSERT_TRUE(p.nextPart(st.cs));
  p.exitCurrSplit();
  EXPECT_EQ(p.btDepth, bt);
  EXPECT_EQ(p.subdiv, sub);

  // Leaves the horizontal and the quad split, so only the CTU level stays and every counter is 0.
  p.exitCurrSplit();
  p.exitCurrSplit();
  EXPECT_EQ(p.levelStack().size(), 1u);
  EXPECT_EQ(p.depth + p.qtDepth + p.btDepth + p.mtDepth + p.subdiv + p.trDepth, 0u);
  // Leaving below the CTU level raises the check.
  EXPECT_TRUE(raisesCheck([&] { p.exitCurrSplit(); }, "depth is '0', although a split was performed"));
}

TEST(UnitPartitioner, ImplicitBinarySplitsExtendTheMultiTypeDepth)
{
  StreamSetup s;
  // A 48-wide picture cuts the right side of the first 64x64 quadrant, forcing a vertical split.
  s.width  = 48;
  s.height = 128;
  s.maxBt  = 64;
  // With no multi-type levels allowed, only the forced split can raise the multi-type depth.
  s.maxMtt = 0;
  Stream st(s);
  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  ASSERT_EQ(p.getImplicitSplit(st.cs), CU_VERT_SPLIT);
  p.splitCurrArea(CU_VERT_SPLIT, st.cs);
  // The forced binary level raises implicitBtDepth, which extends the allowed multi-type depth by
  // one.
  EXPECT_EQ(p.implicitBtDepth, 1u);
  const Answers a = answers(p, st.cs);   // 32x64 inside, depth 1 of 0 + 1
  EXPECT_TRUE(a.no) << a;
  EXPECT_FALSE(a.bh || a.bv || a.th || a.tv) << a;
  p.exitCurrSplit();
  // Leaving the split takes the forced level off again.
  EXPECT_EQ(p.implicitBtDepth, 0u);
  EXPECT_EQ(p.mtDepth, 0u);
}

TEST(UnitPartitioner, CodingUnitDataAndSeries)
{
  Stream st;
  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  // The mode type current at each split is recorded in the mode-type series.
  p.modeType = MODE_TYPE_INTRA;
  p.splitCurrArea(CU_VERT_SPLIT, st.cs);
  p.modeType = MODE_TYPE_INTER;
  p.splitCurrArea(CU_TRIH_SPLIT, st.cs);
  // Five bits per depth hold each split's code: quad and quad in fields 0 and 1, vertical as 3 in
  // field 2, horizontal ternary as 4 in field 3.
  EXPECT_EQ(p.getSplitSeries(), 1u + (1u << 5) + (3u << 10) + (4u << 15));
  // Three bits per depth: the intra setting lands at bit 6 (depth 2) and the inter one at bit 9
  // (depth 3).
  EXPECT_EQ(p.getModeTypeSeries(), (2u << 6) + (1u << 9));

  CodingUnit& cu = st.cs.addCU(p.currentArea(), CHANNEL_TYPE_LUMA);
  p.setCUData(cu);
  // Four splits give depth 4, with 2 quad levels, 3 binary levels (1 vertical plus 2 for an outer
  // ternary part) and 2 multi-type levels.
  EXPECT_EQ(cu.depth, 4);
  EXPECT_EQ(cu.qtDepth, 2);
  EXPECT_EQ(cu.btDepth, 3);
  EXPECT_EQ(cu.mtDepth, 2);
  EXPECT_EQ(cu.splitSeries, p.getSplitSeries());
  EXPECT_EQ(cu.modeTypeSeries, p.getModeTypeSeries());

  // Leaving part 0 records the split found at this depth below it.
  p.exitCurrSplit();
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.currentLevel().firstSubPartSplit, CU_TRIH_SPLIT);
  // The vertical split has only two parts; nextPart without true stays on that level.
  ASSERT_FALSE(p.nextPart(st.cs));
  p.exitCurrSplit();
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.currentLevel().firstSubPartSplit, CU_VERT_SPLIT);
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.currentLevel().firstSubPartSplit, CU_VERT_SPLIT) << "set only when leaving part 0";
}

TEST(UnitPartitioner, QuantisationGroupPositions)
{
  StreamSetup s;
  // Luma groups are 64x64 in a 128 CTU, and chroma groups are 32x32.
  s.qpSubdiv       = 2;   // one quad level
  s.chromaQpSubdiv = 4;   // two quad levels
  Stream st(s);
  QTBTPartitioner p;
  p.initCtu(st.area(128, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  EXPECT_EQ(p.qgPos, Position(128, 0));
  // Chroma positions are in chroma samples: luma x 128 is 64 in 4:2:0.
  EXPECT_EQ(p.qgChromaPos, Position(64, 0));

  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  ASSERT_TRUE(p.nextPart(st.cs));   // (192, 0)
  EXPECT_TRUE(p.currentLevel().qgEnable);
  EXPECT_EQ(p.qgPos, Position(192, 0));
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  // A second quad level is past the luma group depth but within the chroma one.
  EXPECT_FALSE(p.currentLevel().qgEnable);
  EXPECT_TRUE(p.currentLevel().qgChromaEnable);
  ASSERT_TRUE(p.nextPart(st.cs));   // (224, 0)
  // The luma group still starts at (192, 0), while the chroma group moves to 224 / 2 = 112.
  EXPECT_EQ(p.qgPos, Position(192, 0)) << "inside one luma group";
  EXPECT_EQ(p.qgChromaPos, Position(112, 0));
  p.splitCurrArea(CU_HORZ_SPLIT, st.cs);
  // A binary split below the chroma group depth opens no new chroma group.
  EXPECT_FALSE(p.currentLevel().qgChromaEnable);
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.qgChromaPos, Position(112, 0));
  p.exitCurrSplit();
  p.exitCurrSplit();
  EXPECT_EQ(p.qgPos, Position(192, 0));
  p.exitCurrSplit();
  EXPECT_EQ(p.qgPos, Position(128, 0)) << "back at the CTU level";
}

TEST(UnitPartitioner, MonochromeTreeWalksWithoutChromaBlocks)
{
  StreamSetup s;
  s.format         = CHROMA_400;
  s.chromaQpSubdiv = 2;
  // The second CTU spans 128 to 256 but the picture ends at 224, forcing a quad split.
  s.width          = 224;
  Stream st(s);
  QTBTPartitioner p;
  p.initCtu(st.area(128, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  // Without chroma, the chroma group position is kept in luma samples.
  EXPECT_EQ(p.qgChromaPos, Position(128, 0)) << "follows the luma position";
  ASSERT_EQ(p.getImplicitSplit(st.cs), CU_QUAD_SPLIT);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  // Parts carry only the luma block.
  EXPECT_EQ(p.currentArea().blocks.size(), 1u);
  ASSERT_TRUE(p.nextPart(st.cs));
  EXPECT_EQ(p.qgChromaPos, Position(192, 0));
  // The quadrant at 192 is cut at 224, forcing a vertical split.
  ASSERT_EQ(p.getImplicitSplit(st.cs), CU_VERT_SPLIT);
  p.splitCurrArea(CU_VERT_SPLIT, st.cs);
  ASSERT_TRUE(p.nextPart(st.cs));
  // The second half lies outside; nextPart with true leaves the vertical split.
  ASSERT_FALSE(p.nextPart(st.cs, true));
  p.exitCurrSplit();
  EXPECT_EQ(p.qgChromaPos, Position(128, 0));
  EXPECT_EQ(p.levelStack().size(), 1u);

  // Built on the CTU-level node the partitioner is back at.
  TUIntraSubPartitioner isp(p);
  isp.splitCurrArea(TU_1D_HORZ_SPLIT, st.cs);
  EXPECT_EQ(isp.currentLevel().parts.size(), 4u);
  EXPECT_EQ(isp.currentArea().blocks.size(), 1u);
}

TEST(UnitPartitioner, FactoryAndCopiedState)
{
  Stream st;
  std::unique_ptr<Partitioner> fresh(PartitionerFactory::get(st.slice));
  // The factory gives a QTBT partitioner with no levels and an empty area.
  EXPECT_NE(dynamic_cast<QTBTPartitioner*>(fresh.get()), nullptr);
  EXPECT_TRUE(fresh->levelStack().empty());
  EXPECT_EQ(fresh->currentArea().chromaFormat, NUM_CHROMA_FORMAT);
  EXPECT_TRUE(fresh->currentArea().blocks.empty());
  // Reading the current level of an empty stack raises the check.
  EXPECT_TRUE(raisesCheck([&] { fresh->currentLevel(); }, "Trying to access the last element of an empty vector"));

  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  p.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  p.nextPart(st.cs);
  p.splitCurrArea(CU_TRIH_SPLIT, st.cs);
  p.treeType = TREE_L;
  p.modeType = MODE_TYPE_INTRA;

  fresh->copyState(p);
  // Copies the three levels (CTU, quad, ternary) and their depths: 2 binary levels and 4
  // subdivisions on an outer ternary part.
  EXPECT_EQ(fresh->levelStack().size(), 3u);
  EXPECT_EQ(fresh->currentLevel().split, CU_TRIH_SPLIT);
  EXPECT_EQ(fresh->currentArea(), p.currentArea());
  EXPECT_EQ(fresh->btDepth, 2u);
  EXPECT_EQ(fresh->subdiv, 4u);
  // Tree and mode type are not copied; the copy keeps its own defaults.
  EXPECT_EQ(fresh->treeType, TREE_D) << "tree and mode type stay";
  EXPECT_EQ(fresh->modeType, MODE_TYPE_ALL);
  ASSERT_TRUE(fresh->nextPart(st.cs));
  // The middle part of the ternary split of the 64x64 quadrant at (64, 0) is 64x32 at (64, 16).
  EXPECT_EQ(fresh->currentArea().Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(64, 16, 64, 32)));
}

TEST(UnitPartitioner, NeighbourDepthRange)
{
  StreamSetup s;
  s.minQt = 8;   // standard maximum depth log2(128) - log2(8) = 4
  Stream st(s);
  QTBTPartitioner p;
  p.initCtu(st.area(32, 32, 32, 32), CHANNEL_TYPE_LUMA, st.slice);
  unsigned minDepth = 99, maxDepth = 99;
  // Both outputs are overwritten; with no neighbouring CUs the range is 0 to 4.
  p.setMaxMinDepth(minDepth, maxDepth, st.cs);
  EXPECT_EQ(minDepth, 0u);
  EXPECT_EQ(maxDepth, 4u);

  // Above, left and right of the 32x32 block at (32, 32), with quad depths 2, 3 and 2.
  for (const Area& a: { Area(0, 0, 128, 32), Area(0, 32, 32, 64), Area(64, 32, 64, 32) })
  {
    CodingUnit& cu = st.cs.addCU(st.area(a.x, a.y, a.width, a.height), CHANNEL_TYPE_LUMA);
    cu.slice       = &st.slice;
    cu.qtDepth     = a.width == 32 ? 3 : 2;
  }
  // With these neighbours present the minimum rises to 1 and the maximum stays at 4.
  p.setMaxMinDepth(minDepth, maxDepth, st.cs);
  EXPECT_EQ(minDepth, 1u);
  EXPECT_EQ(maxDepth, 4u);
}

// ---------------------------------------------------------------------------
// Sub-area geometry
// ---------------------------------------------------------------------------

TEST(UnitPartitioner, CodingTreeSubPartitions)
{
  Stream st;
  // Chroma blocks of this 32x16 luma area sit at (16, 8) as 16x8.
  const UnitArea area = st.area(32, 16, 32, 16);
  struct Case
  {
    PartSplit   split;
    const char* expected;
  };
  const Case cases[] = {
    { CU_QUAD_SPLIT, "[32,16 16x8][16,8 8x4][16,8 8x4] [48,16 16x8][24,8 8x4][24,8 8x4] "
                     "[32,24 16x8][16,12 8x4][16,12 8x4] [48,24 16x8][24,12 8x4][24,12 8x4] " },
    { CU_HORZ_SPLIT, "[32,16 32x8][16,8 16x4][16,8 16x4] [32,24 32x8][16,12 16x4][16,12 16x4] " },
    { CU_VERT_SPLIT, "[32,16 16x16][16,8 8x8][16,8 8x8] [48,16 16x16][24,8 8x8][24,8 8x8] " },
    { CU_TRIH_SPLIT, "[32,16 32x4][16,8 16x2][16,8 16x2] [32,20 32x8][16,10 16x4][16,10 16x4] "
                     "[32,28 32x4][16,14 16x2][16,14 16x2] " },
    { CU_TRIV_SPLIT, "[32,16 8x16][16,8 4x8][16,8 4x8] [40,16 16x16][20,8 8x8][20,8 8x8] "
                     "[56,16 8x16][28,8 4x8][28,8 4x8] " },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(partsText(PartitionerImpl::getCUSubPartitions(area, st.cs, c.split)), c.expected) << c.split;
  }

  struct Bad
  {
    SizeType    w, h;
    PartSplit   split;
    const char* text;
  };
  // Splits that would go below the minimum size raise checks; a transform split is not a CU split.
  const Bad bad[] = {
    { 8, 4, CU_QUAD_SPLIT, "the split causes the block to be smaller than the minimal TU size" },
    { 8, 4, CU_HORZ_SPLIT, "the cs split causes the block to be smaller than the minimal TU size" },
    { 4, 8, CU_VERT_SPLIT, "the split causes the block to be smaller than the minimal TU size" },
    { 8, 8, CU_TRIH_SPLIT, "the cs split causes the block to be smaller than the minimal TU size" },
    { 8, 8, CU_TRIV_SPLIT, "the cs split causes the block to be smaller than the minimal TU size" },
    { 8, 8, TU_MAX_TR_SPLIT, "Unknown CU sub-partitioning" },
  };
  for (const Bad& b: bad)
  {
    EXPECT_TRUE(raisesCheck([&] { PartitionerImpl::getCUSubPartitions(st.area(0, 0, b.w, b.h), st.cs, b.split); },
                            b.text))
      << b.w << "x" << b.h << " split " << b.split;
  }
}

TEST(UnitPartitioner, QuadSplitAgainstTwoByTwoChroma)
{
  Stream st;   // minimum CU size 128 >> 3 = 16
  // Quadrants of 16x32 would be 8x16, below the minimum CU size of 16, so none are given.
  EXPECT_TRUE(PartitionerImpl::getCUSubPartitionsNoChroma2x2(st.area(0, 0, 16, 32), st.cs).empty());
  EXPECT_EQ(partsText(PartitionerImpl::getCUSubPartitionsNoChroma2x2(st.area(0, 0, 32, 32), st.cs)),
            "[0,0 16x16][0,0 8x8][0,0 8x8] [16,0 16x16][8,0 8x8][8,0 8x8] "
            "[0,16 16x16][0,8 8x8][0,8 8x8] [16,16 16x16][8,8 8x8][8,8 8x8] ");

  StreamSetup s;
  s.ctuSize = 32;   // minimum CU size 4
  Stream small(s);
  // Each 4x4 luma quadrant would have 2x2 chroma, so the first part carries the whole 4x4 chroma
  // block and the other three carry none.
  EXPECT_EQ(partsText(PartitionerImpl::getCUSubPartitionsNoChroma2x2(small.area(0, 0, 8, 8), small.cs)),
            "[0,0 4x4][0,0 4x4][0,0 4x4] [4,0 4x4][-][-] [0,4 4x4][-][-] [4,4 4x4][-][-] ");
}

TEST(UnitPartitioner, MaximumTransformTilings)
{
  struct Case
  {
    const char* name;
    SizeType    w, h;
    int         log2MaxTb;
    const char* expected;
  };
  // Tiles are 64 when a side exceeds 64, even with a 32 limit.
  const Case cases[] = {
    { "128x128, maxTb 32: 64 because a side exceeds 64", 128, 128, 5,
      "[0,0 64x64][0,0 32x32][0,0 32x32] [64,0 64x64][32,0 32x32][32,0 32x32] "
      "[0,64 64x64][0,32 32x32][0,32 32x32] [64,64 64x64][32,32 32x32][32,32 32x32] " },
    { "64x32, maxTb 32", 64, 32, 5, "[0,0 32x32][0,0 16x16][0,0 16x16] [32,0 32x32][16,0 16x16][16,0 16x16] " },
    { "16x8, maxTb 32: one tile", 16, 8, 5, "[0,0 16x8][0,0 8x4][0,0 8x4] " },
    { "128x64, maxTb 64", 128, 64, 6, "[0,0 64x64][0,0 32x32][0,0 32x32] [64,0 64x64][32,0 32x32][32,0 32x32] " },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.log2MaxTb = c.log2MaxTb;
    Stream st(s);
    EXPECT_EQ(partsText(PartitionerImpl::getMaxTuTiling(st.area(0, 0, c.w, c.h), st.cs)), c.expected) << c.name;
  }

  Stream st;
  // 1024x1024 needs more tiles than a split can hold.
  EXPECT_TRUE(raisesCheck([&] { PartitionerImpl::getMaxTuTiling(st.area(0, 0, 1024, 1024), st.cs); },
                          "CU partitioning requires more partitions than available"));

  // Through the partitioner: transform depth, and back.
  QTBTPartitioner p;
  p.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  // The maximum transform split adds a transform level, with four parts for 128x128.
  p.splitCurrArea(TU_MAX_TR_SPLIT, st.cs);
  EXPECT_EQ(p.trDepth, 1u);
  EXPECT_EQ(p.currentLevel().parts.size(), 4u);
  p.exitCurrSplit();
  EXPECT_EQ(p.trDepth, 0u);
}

TEST(UnitPartitioner, SubBlockTransformTilings)
{
  Stream st;
  const UnitArea area = st.area(16, 8, 16, 8);   // chroma 8x4 at (8, 4)
  struct Case
  {
    PartSplit   split;
    const char* expected;
  };
  // Half splits give the same two tiles for both positions; quarter splits put the quarter first
  // for position 0 and last for position 1, with chroma at half size.
  const Case cases[] = {
    { SBT_VER_HALF_POS0_SPLIT, "[16,8 8x8][8,4 4x4][8,4 4x4] [24,8 8x8][12,4 4x4][12,4 4x4] " },
    { SBT_VER_HALF_POS1_SPLIT, "[16,8 8x8][8,4 4x4][8,4 4x4] [24,8 8x8][12,4 4x4][12,4 4x4] " },
    { SBT_HOR_HALF_POS0_SPLIT, "[16,8 16x4][8,4 8x2][8,4 8x2] [16,12 16x4][8,6 8x2][8,6 8x2] " },
    { SBT_HOR_HALF_POS1_SPLIT, "[16,8 16x4][8,4 8x2][8,4 8x2] [16,12 16x4][8,6 8x2][8,6 8x2] " },
    { SBT_VER_QUAD_POS0_SPLIT, "[16,8 4x8][8,4 2x4][8,4 2x4] [20,8 12x8][10,4 6x4][10,4 6x4] " },
    { SBT_VER_QUAD_POS1_SPLIT, "[16,8 12x8][8,4 6x4][8,4 6x4] [28,8 4x8][14,4 2x4][14,4 2x4] " },
    { SBT_HOR_QUAD_POS0_SPLIT, "[16,8 16x2][8,4 8x1][8,4 8x1] [16,10 16x6][8,5 8x3][8,5 8x3] " },
    { SBT_HOR_QUAD_POS1_SPLIT, "[16,8 16x6][8,4 8x3][8,4 8x3] [16,14 16x2][8,7 8x1][8,7 8x1] " },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(partsText(PartitionerImpl::getSbtTuTiling(area, st.cs, c.split)), c.expected) << c.split;

    QTBTPartitioner p;
    p.initCtu(area, CHANNEL_TYPE_LUMA, st.slice);
    p.splitCurrArea(c.split, st.cs);
    EXPECT_EQ(p.trDepth, 1u) << c.split;
    p.exitCurrSplit();
    EXPECT_EQ(p.trDepth, 0u) << c.split;
  }
}

TEST(UnitPartitionerDeathTest, SubBlockTransformKindIsAsserted)
{
  Stream st;
  // Only sub-block transform splits pass the assertion; EXPECT_DEATH runs the call in a child
  // process.
  EXPECT_DEATH(PartitionerImpl::getSbtTuTiling(st.area(0, 0, 16, 16), st.cs, CU_QUAD_SPLIT),
               "splitType >= SBT_VER_HALF_POS0_SPLIT && splitType <= SBT_HOR_QUAD_POS1_SPLIT");
}

TEST(UnitPartitioner, IntraSubPartitions)
{
  struct Case
  {
    const char* name;
    SizeType    w, h;
    PartSplit   split;
    bool        dualIntra;
    const char* expected;
  };
  // Only the last sub-partition carries chroma in a joint tree: 8x4 in columns gives two 4x4 luma
  // tiles with a 4x2 chroma block on the second.
  const Case cases[] = {
    { "8x4 in columns", 8, 4, TU_1D_VERT_SPLIT, false, "[0,0 4x4][-][-] [4,0 4x4][0,0 4x2][0,0 4x2] " },
    { "8x4 in rows", 8, 4, TU_1D_HORZ_SPLIT, false, "[0,0 8x2][-][-] [0,2 8x2][0,0 4x2][0,0 4x2] " },
    { "16x16 in rows, joint tree", 16, 16, TU_1D_HORZ_SPLIT, false,
      "[0,0 16x4][-][-] [0,4 16x4][-][-] [0,8 16x4][-][-] [0,12 16x4][0,0 8x8][0,0 8x8] " },
    { "16x16 in rows, dual tree", 16, 16, TU_1D_HORZ_SPLIT, true,
      "[0,0 16x4][-][-] [0,4 16x4][-][-] [0,8 16x4][-][-] [0,12 16x4][-][-] " },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.dualTree  = c.dualIntra;
    s.sliceType = c.dualIntra ? I_SLICE : B_SLICE;
    Stream st(s);
    // Filled by the call: the 16x16 cases give four parts from three slots.
    std::vector<UnitArea> sub(3);
    PartitionerImpl::getTUIntraSubPartitions(sub, st.area(0, 0, c.w, c.h), st.cs, c.split);
    EXPECT_EQ(partsText(sub), c.expected) << c.name;
  }

  Stream st;
  std::vector<UnitArea> sub;
  EXPECT_TRUE(raisesCheck(
    [&] { PartitionerImpl::getTUIntraSubPartitions(sub, st.area(0, 0, 16, 16), st.cs, CU_QUAD_SPLIT); },
    "Unknown TU sub-partitioning"));
  // With the luma tree, the 8x8 block splits into four 2-wide columns with no chroma.
  st.cs.treeType = TREE_L;
  PartitionerImpl::getTUIntraSubPartitions(sub, st.area(0, 0, 8, 8), st.cs, TU_1D_VERT_SPLIT);
  EXPECT_EQ(partsText(sub), "[0,0 2x8][-][-] [2,0 2x8][-][-] [4,0 2x8][-][-] [6,0 2x8][-][-] ")
    << "a luma tree keeps no chroma";
}

TEST(UnitPartitioner, IntraSubPartitionerWalk)
{
  Stream st;
  QTBTPartitioner parent;
  parent.initCtu(st.area(0, 0, 128, 128), CHANNEL_TYPE_LUMA, st.slice);
  parent.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  parent.splitCurrArea(CU_QUAD_SPLIT, st.cs);
  // Three quad levels give a 16x16 node at depth 3.
  parent.splitCurrArea(CU_QUAD_SPLIT, st.cs);   // 16x16
  parent.treeType = TREE_L;

  TUIntraSubPartitioner isp(parent);
  // The sub-partitioner starts on a level with no ISP split and takes its depths and tree type
  // from the parent.
  EXPECT_EQ(isp.currentLevel().split, TU_NO_ISP);
  EXPECT_EQ(isp.depth, 3u);
  EXPECT_EQ(isp.qtDepth, 3u);
  EXPECT_EQ(isp.treeType, TREE_L);
  // The maximum transform split is refused; the horizontal 1-D split is allowed and never forced.
  EXPECT_FALSE(isp.canSplit(TU_MAX_TR_SPLIT, st.cs));
  EXPECT_TRUE(isp.canSplit(TU_1D_HORZ_SPLIT, st.cs));
  EXPECT_FALSE(isp.isSplitImplicit(TU_1D_HORZ_SPLIT, st.cs));
  EXPECT_EQ(isp.getImplicitSplit(st.cs), CU_DONT_SPLIT);

  isp.splitCurrArea(TU_1D_HORZ_SPLIT, st.cs);
  EXPECT_EQ(isp.trDepth, 1u);
  // The ISP split adds one transform level and one depth; the first row is 16x4.
  EXPECT_EQ(isp.depth, 4u);
  EXPECT_EQ(isp.currentArea().Y(), CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 16, 4)));
  EXPECT_FALSE(isp.canSplit(TU_1D_HORZ_SPLIT, st.cs)) << "only the whole CU splits into rows";
  EXPECT_TRUE(isp.canSplit(TU_1D_VERT_SPLIT, st.cs));
  int parts = 1;
  // Counts the current part plus each part nextPart reaches; with true, the last call also leaves
  // the split.
  while (isp.nextPart(st.cs, true))
  {
    parts++;
  }
  EXPECT_EQ(parts, 4);
  EXPECT_EQ(isp.currentLevel().split, TU_NO_ISP);
  EXPECT_EQ(isp.trDepth, 0u);
  // Back on the starting level with the parent's area.
  EXPECT_EQ(isp.currentArea(), parent.currentArea());

  EXPECT_TRUE(raisesCheck([&] { isp.canSplit(CU_QUAD_SPLIT, st.cs); }, "Unknown 1-D split mode"));
  EXPECT_TRUE(raisesCheck([&] { isp.splitCurrArea(CU_QUAD_SPLIT, st.cs); }, "Unknown ISP split mode"));
  // The bottom level has no parent to return to.
  EXPECT_TRUE(raisesCheck([&] { isp.exitCurrSplit(); }, "Trying to access the last element of an empty vector"));
}

// ---------------------------------------------------------------------------
// Mode constraint
// ---------------------------------------------------------------------------

TEST(UnitPartitioner, ModeConstraintSignalling)
{
  struct Case
  {
    const char*  name;
    ChromaFormat format;
    SizeType     w, h;
    SliceType    sliceType;
    PartSplit    split;
    ModeType     parent;
    int          expected;
  };
  // Results: 1 for 8x8 quad and ternary splits and an I-slice binary split; 2 for binary splits in
  // P slices, the 4:2:2 B-slice ternary and 4:0:0 8x8; 0 for larger blocks, 4:4:4 and an
  // inter-only parent.
  const Case cases[] = {
    { "8x8 quad", CHROMA_420, 8, 8, B_SLICE, CU_QUAD_SPLIT, MODE_TYPE_ALL, 1 },
    { "8x8 ternary", CHROMA_420, 8, 8, P_SLICE, CU_TRIV_SPLIT, MODE_TYPE_ALL, 1 },
    { "8x8 binary, I slice", CHROMA_420, 8, 8, I_SLICE, CU_HORZ_SPLIT, MODE_TYPE_ALL, 1 },
    { "8x8 binary, P slice", CHROMA_420, 8, 8, P_SLICE, CU_HORZ_SPLIT, MODE_TYPE_ALL, 2 },
    { "8x16 ternary, I slice", CHROMA_420, 8, 16, I_SLICE, CU_TRIH_SPLIT, MODE_TYPE_ALL, 1 },
    { "8x16 ternary, B slice", CHROMA_422, 8, 16, B_SLICE, CU_TRIH_SPLIT, MODE_TYPE_ALL, 2 },
    { "8x16 binary", CHROMA_420, 8, 16, B_SLICE, CU_VERT_SPLIT, MODE_TYPE_ALL, 0 },
    { "16x16", CHROMA_420, 16, 16, B_SLICE, CU_QUAD_SPLIT, MODE_TYPE_ALL, 0 },
    { "4:4:4", CHROMA_444, 8, 8, B_SLICE, CU_QUAD_SPLIT, MODE_TYPE_ALL, 0 },
    { "4:0:0 8x8", CHROMA_400, 8, 8, P_SLICE, CU_HORZ_SPLIT, MODE_TYPE_ALL, 2 },
    { "parent inter only", CHROMA_420, 8, 8, B_SLICE, CU_QUAD_SPLIT, MODE_TYPE_INTER, 0 },
  };
  for (const Case& c: cases)
  {
    StreamSetup s;
    s.format    = c.format;
    s.sliceType = c.sliceType;
    Stream st(s);
    QTBTPartitioner p;
    p.initCtu(st.area(0, 0, c.w, c.h), CHANNEL_TYPE_LUMA, st.slice);
    EXPECT_EQ(signalModeConsFor(st.cs, c.split, p, c.parent), c.expected) << c.name;
  }

  StreamSetup s;
  s.sliceType = I_SLICE;
  s.dualTree  = true;
  Stream dual(s);
  QTBTPartitioner p;
  p.initCtu(dual.area(0, 0, 8, 8), CHANNEL_TYPE_LUMA, dual.slice);
  // A dual tree gets 0 even for the 8x8 quad split.
  EXPECT_EQ(signalModeConsFor(dual.cs, CU_QUAD_SPLIT, p, MODE_TYPE_ALL), 0) << "dual tree";

  Stream st;
  std::unique_ptr<Partitioner> empty(PartitionerFactory::get(st.slice));
  // A partitioner with no levels raises the check on the first level access.
  EXPECT_TRUE(raisesCheck([&] { signalModeConsFor(st.cs, CU_QUAD_SPLIT, *empty, MODE_TYPE_ALL); },
                          "Trying to access the last element of an empty vector"));
}
