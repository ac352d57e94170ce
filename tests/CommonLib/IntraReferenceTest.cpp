/*
 * Tests how intra prediction fills its reference sample arrays from the reconstruction around a
 * block, using an IntraScene. Each test paints the reconstruction planes with known functions and
 * places neighbouring coding units with a prediction mode and a decoded flag. It then places the
 * tested block undecoded, calls initIntraPatternChType or its ISP variant, and compares array
 * samples with picture samples. The cases cover availability and substitution, chroma after luma,
 * local dual trees, the far reference line, smoothing, ISP sub-partitions, derived prediction
 * parameters, buffer lifetime and refused sizes.
 */
#include "IntraFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Luma pattern that rises by 1 per column and 10 per row, so (15, 15) holds 265 and (15, 16) holds
// 275; a sample taken from a neighbouring row or column shows as a different value.
int ramp(int x, int y) { return 100 + x + 10 * y; }

// The units of a 64x64 picture around a 16x16 luma block at (16, 16).
const Area CORNER(0, 0, 16, 16);
const Area ABOVE(16, 0, 16, 16);
// Twice as wide as the block: the 33-sample top line reaches x 47, so it covers every above-right
// column the line reads.
const Area ABOVE_RIGHT(32, 0, 32, 16);
const Area LEFT(0, 16, 16, 16);
// Covers y 32..47, the left-line rows 17..32 below the block's own height.
const Area BELOW_LEFT(0, 32, 16, 16);
const Area BLOCK(16, 16, 16, 16);

// One unit to place before the block. A PCM unit is placed with its decoded flag false and ipcm
// set, so it must read as unavailable.
struct Neighbour
{
  Area     area;
  PredMode mode;
  bool     pcm = false;   // PCM units are never marked decoded
};
}   // namespace

TEST(IntraReference, AvailabilityAndSubstitution)
{
  struct Case
  {
    const char*                          name;
    bool                                 constrained;
    std::vector<Neighbour>               neighbours;
    // Each function maps a line index to the expected sample, read from the scene after painting.
    std::function<int(IntraScene&, int)> top;    // column 0..32 of the top line
    std::function<int(IntraScene&, int)> left;   // row 1..32 of the left line
  };
  // Top-line column j is the picture sample (15 + j, 15), the row just above the block starting at
  // the corner, so column 0 is the corner and column 32 is x 47.
  const auto picTop  = [](IntraScene& s, int j) { return int(s.reco(COMPONENT_Y, 15 + j, 15)); };
  const auto picLeft = [](IntraScene& s, int i) { return int(s.reco(COMPONENT_Y, 15, 15 + i)); };
  // The last five cases show substitution. An unavailable run repeats the nearest available sample
  // that the scan has reached, e.g. with only ABOVE_RIGHT present, every top column up to 16 and
  // the whole left line take (32, 15). With nothing available, every sample takes one fixed value.
  const std::vector<Case> cases = {
    { "no neighbour", false, {}, [](IntraScene&, int) { return 512; }, [](IntraScene&, int) { return 512; } },
    { "all available",
      false,
      { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTRA },
        { BELOW_LEFT, MODE_INTER } },
      picTop,
      picLeft },
    { "inter left under constrained intra, below-left not decoded: the corner fills the left line",
      true,
      { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTER } },
      picTop,
      [](IntraScene& s, int) { return int(s.reco(COMPONENT_Y, 15, 15)); } },
    { "inter left under constrained intra, below-left intra: its top sample repeats upward",
      true,
      { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTER },
        { BELOW_LEFT, MODE_INTRA } },
      picTop,
      [](IntraScene& s, int i) { return int(s.reco(COMPONENT_Y, 15, i <= 16 ? 32 : 15 + i)); } },
    { "only the above-right: its first sample fills everything before it",
      false,
      { { ABOVE_RIGHT, MODE_INTRA } },
      [](IntraScene& s, int j) { return int(s.reco(COMPONENT_Y, j <= 16 ? 32 : 15 + j, 15)); },
      [](IntraScene& s, int) { return int(s.reco(COMPONENT_Y, 32, 15)); } },
    { "a missing corner between decoded sides repeats the top sample of the left line",
      false,
      { { CORNER, MODE_INTRA, true }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTRA } },
      [&](IntraScene& s, int j) { return j == 0 ? int(s.reco(COMPONENT_Y, 15, 16)) : picTop(s, j); },
      [](IntraScene& s, int i) { return int(s.reco(COMPONENT_Y, 15, std::min(15 + i, 31))); } },
    { "a PCM neighbour is never decoded",
      false,
      { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTRA, true },
        { BELOW_LEFT, MODE_INTRA, true } },
      picTop,
      [](IntraScene& s, int) { return int(s.reco(COMPONENT_Y, 15, 15)); } },
  };
  for (const Case& c : cases)
  {
    // A fresh scene per case, so no availability marks carry over from the previous case.
    IntraScene s(CHROMA_420, 64, 64);
    // Set before any unit is placed and before the scan, which reads it to reject inter
    // neighbours.
    s.ps.pps->constrained_intra_pred_flag = c.constrained;
    s.paint(COMPONENT_Y, ramp);
    for (const Neighbour& n : c.neighbours)
    {
      // The decoded flag is the inverse of pcm, matching the rule that PCM units are never marked
      // decoded.
      s.place(n.area, n.mode, !n.pcm).ipcm = n.pcm;
    }
    // The block itself stays undecoded, so its own samples can never enter the arrays.
    CodingUnit& cu = s.place(BLOCK, MODE_INTRA, false);
    // Mode 1 (DC), which the parameter test shows is never filtered; the unfiltered array is what
    // ref reads by default.
    cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 1;
    s.ip.initIntraPatternChType(cu, cu.Y());
    // Twice the 16-sample width. Asserted rather than expected, because the loops below index up
    // to 32.
    ASSERT_EQ(s.ip.m_topRefLength, 32) << c.name;
    for (int j = 0; j <= 32; j++)
    {
      // ref(comp, x, y) addresses the array with the top line on row 0 and the left line in column
      // 0; (0, 0) is the shared corner.
      EXPECT_EQ(s.ip.ref(COMPONENT_Y, j, 0), c.top(s, j)) << c.name << ", top column " << j;
    }
    for (int i = 1; i <= 32; i++)
    {
      EXPECT_EQ(s.ip.ref(COMPONENT_Y, 0, i), c.left(s, i)) << c.name << ", left row " << i;
    }
  }
}

TEST(IntraReference, ChromaAfterLumaOfItsUnitSeesTheSameNeighbours)
{
  // Preparing the luma block of the unit first leaves its chroma blocks'
  // arrays as a fresh scan finds them.
  const std::vector<std::vector<Neighbour>> layouts = {
    {},
    { { ABOVE_RIGHT, MODE_INTRA } },
    { { CORNER, MODE_INTRA, true }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTRA } },
    { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { LEFT, MODE_INTRA }, { BELOW_LEFT, MODE_INTRA } },
    { { CORNER, MODE_INTRA }, { ABOVE, MODE_INTRA }, { ABOVE_RIGHT, MODE_INTRA }, { LEFT, MODE_INTRA },
      { BELOW_LEFT, MODE_INTRA } },
  };
  // Each layout runs twice: arrays[0] collects the chroma samples without a luma preparation, and
  // arrays[1] collects them after one.
  for (size_t k = 0; k < layouts.size(); k++)
  {
    std::vector<Pel> arrays[2];
    for (int withLuma = 0; withLuma < 2; withLuma++)
    {
      IntraScene s(CHROMA_420, 64, 64);
      s.paint(COMPONENT_Y, ramp);
      // Distinct chroma patterns, so a Cb sample copied into Cr, or the reverse, would be seen.
      s.paint(COMPONENT_Cb, [](int x, int y) { return 3 * x + 5 * y; });
      s.paint(COMPONENT_Cr, [](int x, int y) { return 700 - 2 * x - 7 * y; });
      for (const Neighbour& n : layouts[k])
      {
        s.place(n.area, n.mode, !n.pcm).ipcm = n.pcm;
      }
      CodingUnit& cu = s.place(BLOCK, MODE_INTRA, false);
      cu.firstPU->intraDir[CHANNEL_TYPE_LUMA]   = 1;
      cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA] = 1;
      if (withLuma != 0)
      {
        s.ip.initIntraPatternChType(cu, cu.Y());
      }
      for (const ComponentID c : { COMPONENT_Cb, COMPONENT_Cr })
      {
        s.ip.initIntraPatternChType(cu, cu.blocks[c]);
        // The 8x8 chroma block of the 16x16 luma block has 17 top and 17 left samples. They are
        // pushed interleaved, so both runs must match sample for sample.
        for (int j = 0; j <= 16; j++)
        {
          arrays[withLuma].push_back(s.ip.ref(c, j, 0));
          arrays[withLuma].push_back(s.ip.ref(c, 0, j));
        }
      }
    }
    EXPECT_EQ(arrays[1], arrays[0]) << "layout " << k;
  }
}

namespace
{
// A local dual tree: luma units and one chroma unit over the same node,
// each marked decoded in its own channel only (PCM units never).
struct DualTreeUnit
{
  Area     lumaArea;
  PredMode mode;
  bool     pcm = false;
};

// Builds a local dual tree. Each luma unit and then the chroma unit becomes its own single-channel
// coding unit with a prediction unit. Only the channel of that unit is marked decoded, and not at
// all for a PCM unit, so a later scan can see luma and chroma availability disagree.
void placeDualTree(IntraScene& s, const std::vector<DualTreeUnit>& luma, const DualTreeUnit& chroma)
{
  const auto place = [&s](const DualTreeUnit& u, ChannelType ch) {
    // singleChan keeps only the given channel's blocks, so setDecomp below marks that channel
    // alone.
    const UnitArea unit = UnitArea(s.fmt(), u.lumaArea).singleChan(ch);
    CodingUnit&    cu   = s.pic.cs->addCU(unit, ch);
    cu.slice            = s.slice;
    cu.predMode         = u.mode;
    cu.ipcm             = u.pcm;
    // TREE_L or TREE_C records which half of the dual tree the unit belongs to.
    cu.treeType         = ch == CHANNEL_TYPE_LUMA ? TREE_L : TREE_C;
    s.pic.cs->addPU(unit, ch);
    if (!u.pcm)
    {
      s.pic.cs->setDecomp(unit);
    }
  };
  for (const DualTreeUnit& u : luma)
  {
    place(u, CHANNEL_TYPE_LUMA);
  }
  place(chroma, CHANNEL_TYPE_CHROMA);
}
}   // namespace

TEST(IntraReference, ChromaBesideALocalDualTreeScansItsOwnChannel)
{
  // A single-tree block at (16, 16) whose left neighbourhood holds a local
  // dual tree whose channels differ in availability; nothing below-left is
  // decoded. Its chroma arrays follow the chroma units alone, whether or
  // not its luma block was prepared just before: chroma row y of the left
  // line (rows 8 .. 15 beside the block) is available up to lastAvailable,
  // and every row after it repeats that row's sample.
  struct Case
  {
    const char*               name;
    bool                      constrained;
    std::vector<Area>         fillers;   // single-tree intra units of the rest of the left neighbour
    std::vector<DualTreeUnit> luma;
    DualTreeUnit              chroma;
    // Last chroma row of the left line that is available. For example, with 11 and i = 5 the row 7
    // + i = 12 is unavailable, and the expected sample comes from row 11.
    int                       lastAvailable;
  };
  // Luma area (8, 24, 8, 8) is chroma (4, 12, 4, 4). In the first case the PCM chroma unit blanks
  // chroma rows 12..15, leaving rows up to 11 from the fillers. In the other two cases the chroma
  // unit is intra over rows 8..15, so PCM or block-copy luma beside it does not matter.
  const std::vector<Case> cases = {
    { "PCM chroma unit beside intra luma units",
      false,
      { { 0, 16, 8, 16 }, { 8, 16, 8, 8 } },
      { { { 8, 24, 4, 4 }, MODE_INTRA }, { { 12, 24, 4, 4 }, MODE_INTRA }, { { 8, 28, 4, 4 }, MODE_INTRA },
        { { 12, 28, 4, 4 }, MODE_INTRA } },
      { { 8, 24, 8, 8 }, MODE_INTRA, true },
      11 },
    { "PCM luma unit beside an intra chroma unit",
      false,
      { { 0, 16, 8, 16 } },
      { { { 8, 16, 8, 4 }, MODE_INTRA }, { { 8, 20, 8, 8 }, MODE_INTRA, true }, { { 8, 28, 8, 4 }, MODE_INTRA } },
      { { 8, 16, 8, 16 }, MODE_INTRA },
      15 },
    { "block-copy luma units beside an intra chroma unit under constrained intra",
      true,
      { { 0, 16, 8, 16 }, { 8, 16, 8, 8 } },
      { { { 8, 24, 4, 4 }, MODE_IBC }, { { 12, 24, 4, 4 }, MODE_IBC }, { { 8, 28, 4, 4 }, MODE_IBC },
        { { 12, 28, 4, 4 }, MODE_IBC } },
      { { 8, 24, 8, 8 }, MODE_INTRA },
      15 },
  };
  for (const Case& c : cases)
  {
    for (const bool lumaFirst : { false, true })
    {
      IntraScene s(CHROMA_420, 64, 64);
      s.ps.pps->constrained_intra_pred_flag = c.constrained;
      s.paint(COMPONENT_Y, ramp);
      s.paint(COMPONENT_Cb, [](int x, int y) { return 3 * x + 5 * y; });
      s.paint(COMPONENT_Cr, [](int x, int y) { return 700 - 2 * x - 7 * y; });
      // These three units make the whole top line available, so the top loop below compares with
      // the picture directly.
      for (const Area& a : { CORNER, ABOVE, ABOVE_RIGHT })
      {
        s.place(a, MODE_INTRA);
      }
      for (const Area& a : c.fillers)
      {
        s.place(a, MODE_INTRA);
      }
      placeDualTree(s, c.luma, c.chroma);
      CodingUnit& cu = s.place(BLOCK, MODE_INTRA, false);
      cu.firstPU->intraDir[CHANNEL_TYPE_LUMA]   = 1;
      cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA] = 1;
      if (lumaFirst)
      {
        s.ip.initIntraPatternChType(cu, cu.Y());
      }
      const std::string name = std::string(c.name) + (lumaFirst ? ", luma prepared first" : "");
      for (const ComponentID comp : { COMPONENT_Cb, COMPONENT_Cr })
      {
        s.ip.initIntraPatternChType(cu, cu.blocks[comp]);
        for (int j = 0; j <= 16; j++)
        {
          // The chroma block sits at (8, 8), so top column j is chroma sample (7 + j, 7).
          EXPECT_EQ(s.ip.ref(comp, j, 0), s.reco(comp, 7 + j, 7)) << name << ", component " << comp << ", top " << j;
        }
        for (int i = 1; i <= 16; i++)
        {
          // Rows past lastAvailable repeat that row's sample, because nothing below-left is
          // decoded.
          const int y = std::min(7 + i, c.lastAvailable);
          EXPECT_EQ(s.ip.ref(comp, 0, i), s.reco(comp, 7, y)) << name << ", component " << comp << ", left " << i;
        }
      }
    }
  }
}

TEST(IntraReference, ChromaUnitsAndFarLine)
{
  IntraScene s(CHROMA_420, 64, 64, 8);
  s.paint(COMPONENT_Y, ramp);
  s.paint(COMPONENT_Cb, [](int x, int y) { return 3 * x + 5 * y; });
  for (const Area& a : { CORNER, ABOVE, ABOVE_RIGHT, LEFT, BELOW_LEFT })
  {
    s.place(a, MODE_INTRA);
  }
  CodingUnit& cu                        = s.place(BLOCK, MODE_INTRA, false);
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 1;
  cu.firstPU->multiRefIdx                 = 3;

  // Line 3: the stride grows by 3 and the top line starts 4 rows above the block.
  s.ip.initIntraPatternChType(cu, cu.Y());
  EXPECT_EQ(s.ip.getSetup().refLineIdx, 3);
  const Pel* ref = s.ip.getRefBuffer(COMPONENT_Y, false);
  // The top line holds 2 × 16 + 3 + 1 = 36 samples starting at (12, 12), which is also the row
  // stride.
  for (int j = 0; j <= 35; j++)
  {
    EXPECT_EQ(ref[j], s.reco(COMPONENT_Y, 12 + j, 12)) << "top column " << j;
  }
  for (int i = 1; i <= 35; i++)
  {
    // Column 0 of row i in the row-major buffer with stride 36 is left-line sample i.
    EXPECT_EQ(ref[i * 36], s.reco(COMPONENT_Y, 12, 12 + i)) << "left row " << i;
  }

  // Chroma ignores the reference line; 8x8 Cb at (8, 8) in units of 2.
  cu.firstPU->intraDir[CHANNEL_TYPE_CHROMA] = 1;
  s.ip.initIntraPatternChType(cu, cu.Cb());
  // The chroma preparation resets refLineIdx to 0 even though the unit's multiRefIdx is still 3.
  EXPECT_EQ(s.ip.getSetup().refLineIdx, 0);
  const Pel* cb = s.ip.getRefBuffer(COMPONENT_Cb, false);
  for (int j = 0; j <= 16; j++)
  {
    EXPECT_EQ(cb[j], s.reco(COMPONENT_Cb, 7 + j, 7)) << "Cb top column " << j;
    // An 8x8 chroma block gives a line of 2 × 8 + 1 = 17 samples, so the left line steps by 17.
    EXPECT_EQ(cb[j * 17], s.reco(COMPONENT_Cb, 7, 7 + j)) << "Cb left row " << j;
  }
}

// Drives the filter directly on an OpenIntraPrediction instead of a scene. A 4x4 Cb area gives 9
// samples per line, written straight into unfiltered buffer 0.
TEST(IntraReference, SmoothingFilter)
{
  OpenIntraPrediction ip;
  ip.init(CHROMA_420, 10);
  const CompArea area(COMPONENT_Cb, CHROMA_420, Area(0, 0, 4, 4));
  ip.setReferenceArrayLengths(area);
  ip.m_setup.refLineIdx = 0;
  const int top[9]  = { 10, 20, 40, 40, 0, 100, 100, 100, 7 };
  const int left[9] = { 10, 30, 30, 60, 0, 0, 0, 5, 9 };
  for (int k = 0; k < 9; k++)
  {
    ip.ref(COMPONENT_Cb, k, 0) = Pel(top[k]);
    // At k = 0 both writes hit the shared corner, so the corner holds left[0], which equals
    // top[0].
    ip.ref(COMPONENT_Cb, 0, k) = Pel(left[k]);
  }
  // Filters buffer 0 into buffer 1, which ref(..., true) reads.
  ip.xFilterReferenceSamples(ip.m_refBuffers[COMPONENT_Cb][0], ip.m_refBuffers[COMPONENT_Cb][1], area, SPS(), 0);
  // [1, 2, 1] smoothing with rounding, with the last sample of each line kept. For example, top 1
  // is (10 + 2 × 20 + 40 + 2) >> 2 = 23, and the corner is (30 + 2 × 10 + 20 + 2) >> 2 = 18.
  const int topFiltered[9]  = { 18, 23, 35, 30, 35, 75, 100, 77, 7 };
  const int leftFiltered[9] = { 18, 25, 38, 38, 15, 0, 1, 5, 9 };
  for (int k = 0; k < 9; k++)
  {
    EXPECT_EQ(ip.ref(COMPONENT_Cb, k, 0, true), topFiltered[k]) << "top " << k;
    EXPECT_EQ(ip.ref(COMPONENT_Cb, 0, k, true), leftFiltered[k]) << "left " << k;
  }
}

TEST(IntraReference, IspSubPartitionsReuseTheCuArrays)
{
  IntraScene s(CHROMA_420, 64, 64);
  s.paint(COMPONENT_Y, ramp);
  for (const Area& a : { CORNER, ABOVE, ABOVE_RIGHT, LEFT, BELOW_LEFT })
  {
    s.place(a, MODE_INTRA);
  }
  CodingUnit& cu                          = s.place(BLOCK, MODE_INTRA, false);
  // ispMode 1 splits the CU into 16x4 sub-partitions stacked from the top.
  cu.ispMode                              = 1;
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 30;

  const CompArea first(COMPONENT_Y, CHROMA_420, Area(16, 16, 16, 4));
  PelBuf         firstRec = s.pic.getRecoBuf(first);
  s.ip.initIntraPatternChTypeISP(cu, first, firstRec);
  EXPECT_EQ(s.ip.m_topRefLength, 32);
  // The left line runs 20 samples past the corner for this 16x4 sub-partition. Its last sample is
  // (15, 35), read from BELOW_LEFT.
  EXPECT_EQ(s.ip.m_leftRefLength, 20);
  EXPECT_FALSE(s.ip.getSetup().useFilteredRef) << "ISP blocks are never smoothed";
  EXPECT_EQ(s.ip.m_ispSubRef[0].at(0, 20), s.reco(COMPONENT_Y, 15, 35));

  // The first sub-partition is reconstructed; the second takes its top line
  // from the last row, repeated beyond the CU width.
  firstRec.fill(0);
  // A known last row (700 + x) for the first sub-partition. setDecomp then marks it decoded, so
  // the next preparation may read it.
  for (int x = 0; x < 16; x++)
  {
    firstRec.at(x, 3) = Pel(700 + x);
  }
  s.pic.cs->setDecomp(first);
  const CompArea second(COMPONENT_Y, CHROMA_420, Area(16, 20, 16, 4));
  PelBuf         secondRec = s.pic.getRecoBuf(second);
  s.ip.initIntraPatternChTypeISP(cu, second, secondRec);
  const PelBuf& sub = s.ip.m_ispSubRef[0];
  // 2 × 16 + 1 samples per row for the 16-wide CU.
  EXPECT_EQ(sub.stride, 33);
  EXPECT_EQ(sub.at(0, 0), s.reco(COMPONENT_Y, 15, 19)) << "corner from the CU's left line";
  for (int j = 1; j <= 32; j++)
  {
    // Columns 1..16 copy the first sub-partition's last row. Beyond the CU width, column 16's 715
    // repeats.
    EXPECT_EQ(sub.at(j, 0), 700 + std::min(j - 1, 15)) << "top column " << j;
  }
  for (int i = 1; i <= 20; i++)
  {
    EXPECT_EQ(sub.at(0, i), s.reco(COMPONENT_Y, 15, 19 + i)) << "left row " << i;
  }

  // A later sub-partition of another CU, without its first, is refused.
  CodingUnit& other = s.place(Area(32, 16, 8, 8), MODE_INTRA, false);
  other.ispMode     = 1;
  const CompArea late(COMPONENT_Y, CHROMA_420, Area(32, 18, 8, 2));
  PelBuf         lateRec = s.pic.getRecoBuf(late);
  EXPECT_NE(exceptionText([&] { s.ip.initIntraPatternChTypeISP(other, late, lateRec); })
              .find("ISP sub-partition prepared before the first one of its coding unit"),
            std::string::npos);
}

TEST(IntraReference, PredictionParameters)
{
  struct Case
  {
    int  width, height, mode, refLine;
    bool filtered, smooth, vertical, pdpc;
    int  angle;
  };
  const Case cases[] = {
    { 4, 4, 2, 0, false, false, false, true, 32 },     // diff 16 within the threshold of 24
    { 8, 8, 2, 0, true, false, false, true, 32 },      // integer slope: filtered reference
    { 8, 8, 3, 0, false, true, false, true, 29 },      // fractional slope: smoothing taps
    { 4, 8, 0, 0, false, false, false, true, 29 },     // planar of 32 samples: unfiltered
    { 8, 8, 0, 0, true, false, false, true, 29 },
    { 8, 8, 1, 0, false, false, false, true, 29 },     // DC is never filtered
    { 32, 8, 5, 0, false, true, true, true, 51 },      // wide angle 70
    { 8, 32, 60, 0, false, true, false, true, 73 },    // wide angle -5
    { 8, 8, 34, 0, true, false, true, false, -32 },    // both lines: no PDPC
    { 16, 16, 2, 1, false, false, false, false, 32 },  // farther line: neither PDPC nor smoothing
  };
  for (const Case& c : cases)
  {
    IntraScene      s(CHROMA_420, 64, 64);
    CodingUnit&     cu = s.place(Area(0, 0, SizeType(c.width), SizeType(c.height)), MODE_INTRA, false);
    PredictionUnit& pu = *cu.firstPU;
    pu.intraDir[CHANNEL_TYPE_LUMA] = uint32_t(c.mode);
    pu.multiRefIdx                 = c.refLine;
    s.ip.initPredIntraParams(pu, cu.Y(), *s.ps.sps);
    const IntraPredSetup& st   = s.ip.getSetup();
    const std::string     name = std::to_string(c.width) + "x" + std::to_string(c.height) + " mode "
                             + std::to_string(c.mode);
    EXPECT_EQ(st.useFilteredRef, c.filtered) << name;
    EXPECT_EQ(st.useSmoothInterp, c.smooth) << name;
    EXPECT_EQ(st.isVertical, c.vertical) << name;
    EXPECT_EQ(st.applyPdpc, c.pdpc) << name;
    // The angle is only derived for angular modes, 2 and above.
    if (c.mode >= 2)
    {
      EXPECT_EQ(st.predAngle, c.angle) << name;
    }
  }

  EXPECT_EQ(IntraPrediction::getWideAngle(32, 8, 5), 70);
  EXPECT_EQ(IntraPrediction::getWideAngle(8, 32, 60), -5);
  EXPECT_EQ(IntraPrediction::getWideAngle(4, 16, 63), -2) << "this numbering subtracts 65";
  EXPECT_EQ(IntraPrediction::getWideAngle(4, 16, 56), 56);
  EXPECT_EQ(IntraPrediction::getWideAngle(16, 16, 0), 0);
  // raisesCheck passes when the call raises a check with that text.
  EXPECT_TRUE(raisesCheck([] { IntraPrediction::getWideAngle(2, 256, 5); }, "No wide-angle mapping for a block of 2x256"));

  IntraScene  s(CHROMA_420, 64, 64);
  CodingUnit& cu                          = s.place(Area(0, 0, 8, 8), MODE_INTRA, false);
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 57;
  // Mode 57 on a 2x8 luma area is refused with the quoted message.
  EXPECT_NE(exceptionText([&] {
              s.ip.initPredIntraParams(*cu.firstPU, CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 2, 8)), *s.ps.sps);
            }).find("DCT-IF interpolation filter is always used for 4x4, 4x8, and 8x4 luma CB"),
            std::string::npos);
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 2;
  const std::string big = exceptionText([&] {
    s.ip.initPredIntraParams(*cu.firstPU, CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 256, 256)), *s.ps.sps);
  });
  // Checks that the message names the function and source path along with the text.
  expectCheckIn(big, "initPredIntraParams", "../source/Lib/CommonLib/IntraPrediction", "Size not supported");
}

TEST(IntraReference, BuffersLifecycle)
{
  IntraScene      s(CHROMA_420, 64, 64);
  CodingUnit&     cu = s.place(Area(0, 0, 8, 8), MODE_INTRA, false);
  IntraPrediction fresh;
  EXPECT_EQ(fresh.getRefBuffer(COMPONENT_Y, false), nullptr) << "construction allocates nothing";
  EXPECT_TRUE(raisesCheck([&] { fresh.initIntraPatternChType(cu, cu.Y()); }, "Intra prediction used before init"));
  fresh.init(CHROMA_420, 10);
  const Pel* first = fresh.getRefBuffer(COMPONENT_Cr, true);
  ASSERT_NE(first, nullptr);
  // Another bit depth with the same format keeps the buffers, as shown by the unchanged address.
  fresh.init(CHROMA_420, 8);
  EXPECT_EQ(fresh.getRefBuffer(COMPONENT_Cr, true), first) << "the same format keeps the buffers";
  // A new chroma format gives valid buffers again; their address is not asserted.
  fresh.init(CHROMA_444, 8);
  EXPECT_NE(fresh.getRefBuffer(COMPONENT_Cr, true), nullptr);
  fresh.destroy();
  EXPECT_EQ(fresh.getRefBuffer(COMPONENT_Cr, true), nullptr);
}

TEST(IntraReference, IspColumnsAtThePictureTop)
{
  // Vertical split of a 16x16 CU in the first row: the second sub-partition
  // has no row above, so its whole top line is the first reconstructed
  // sample to its left; its left line is the first sub-partition's last column.
  IntraScene s(CHROMA_420, 64, 64);
  s.paint(COMPONENT_Y, ramp);
  // A 16x32 left neighbour, so the CU's left line is available down to y 31.
  s.place(Area(0, 0, 16, 32), MODE_INTRA);
  CodingUnit& cu                          = s.place(Area(16, 0, 16, 16), MODE_INTRA, false);
  // ispMode 2 splits vertically into 4x16 sub-partitions.
  cu.ispMode                              = 2;
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 1;
  const CompArea first(COMPONENT_Y, CHROMA_420, Area(16, 0, 4, 16));
  PelBuf         firstRec = s.pic.getRecoBuf(first);
  s.ip.initIntraPatternChTypeISP(cu, first, firstRec);
  // The lengths mirror the horizontal case: 4 + 16 across, and 2 × 16 down.
  EXPECT_EQ(s.ip.m_topRefLength, 20);
  EXPECT_EQ(s.ip.m_leftRefLength, 32);
  EXPECT_EQ(s.ip.m_ispSubRef[0].at(0, 32), s.reco(COMPONENT_Y, 15, 31)) << "left line from the CU's neighbour";
  // Row 0 is outside the picture, so the top line takes the first left sample (15, 0).
  EXPECT_EQ(s.ip.m_ispSubRef[0].at(5, 0), s.reco(COMPONENT_Y, 15, 0)) << "top line substituted from the left";

  s.pic.cs->setDecomp(first);
  const CompArea second(COMPONENT_Y, CHROMA_420, Area(20, 0, 4, 16));
  PelBuf         secondRec = s.pic.getRecoBuf(second);
  s.ip.initIntraPatternChTypeISP(cu, second, secondRec);
  const PelBuf& sub = s.ip.m_ispSubRef[0];
  for (int j = 0; j <= 20; j++)
  {
    // With no row above, every top sample, corner included, repeats the first sample of the new
    // left line, the first sub-partition's top-right sample (19, 0).
    EXPECT_EQ(sub.at(j, 0), s.reco(COMPONENT_Y, 19, 0)) << "top column " << j;
  }
  for (int i = 1; i <= 32; i++)
  {
    // Rows 1..16 read x 19 of the first sub-partition. Later rows lie under the undecoded CU and
    // repeat row 15.
    EXPECT_EQ(sub.at(0, i), s.reco(COMPONENT_Y, 19, std::min(i - 1, 15))) << "left row " << i;
  }
}

TEST(IntraReference, UnsupportedAreas)
{
  IntraScene  s(CHROMA_420, 64, 64);
  CodingUnit& cu                          = s.place(Area(0, 0, 8, 8), MODE_INTRA, false);
  cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = 1;
  // A 2-wide luma block outside ISP has no above-right unit of 4 samples.
  EXPECT_TRUE(raisesCheck([&] { s.ip.initIntraPatternChType(cu, CompArea(COMPONENT_Y, CHROMA_420, Area(8, 8, 2, 8))); },
                          "Size not supported"));
  // A 256x256 picture, so the 256x256 request is inside the picture and is refused only for its
  // size.
  IntraScene  big(CHROMA_420, 256, 256);
  CodingUnit& bigCu = big.place(Area(0, 0, 8, 8), MODE_INTRA, false);
  EXPECT_TRUE(raisesCheck(
    [&] { big.ip.initIntraPatternChType(bigCu, CompArea(COMPONENT_Y, CHROMA_420, Area(0, 0, 256, 256)), true); },
    "Reference sample area not supported"));
}
