/*
 * Checks PU's intra mode derivation against hand-worked tables: the most probable luma modes built
 * from a left and an above neighbour, the chroma candidate list, the final chroma mode under
 * 4:2:2, the wide-angle remapping, and the checks raised in a dual tree. Each case builds a fresh
 * TestStructure and places the neighbour CUs with addIntra before the current one. It then
 * compares the derived lists entry by entry and names the case in every failure message.
 */
#include "CommonLib/IntraModeDerivation.h"

#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
// Marks an absent neighbour; the test then adds no CU on that side.
const int NONE = -1;
const int MIP  = -2;   // an intra neighbour coded with matrix-based prediction

// An intra CU with its PU; mode MIP marks a MIP CU (its stored mode 40).
PredictionUnit& addIntra(TestStructure& t, const Area& area, int mode, ChannelType ch = CHANNEL_TYPE_LUMA)
{
  CodingUnit& cu = t.addCU(area, ch);
  cu.predMode    = MODE_INTRA;
  cu.mipFlag     = mode == MIP;
  // A chroma unit is cut to the chroma channel alone, so no luma PU exists where it lies.
  const UnitArea unit =
    ch == CHANNEL_TYPE_LUMA ? UnitArea(t.cs.area.chromaFormat, area) : UnitArea(t.cs.area.chromaFormat, area).singleChan(ch);
  PredictionUnit& pu = t.cs.addPU(unit, ch);
  // Storing 40 for a MIP CU lets the cases show that a MIP neighbour is read as planar, not as
  // mode 40.
  pu.intraDir[CHANNEL_TYPE_LUMA] = mode == MIP ? 40u : uint32_t(mode);
  return pu;
}

struct MpmCase
{
  const char*            name;
  int                    left;
  int                    above;
  // Moves the block so that its above neighbour falls in the CTU row above.
  bool                   aboveInCtuAbove;
  std::array<unsigned, 6> mpms;
  // The value getIntraMPMs must return.
  int                    result;
};

TEST(IntraModeDerivation, MostProbableModes)
{
  const MpmCase cases[] = {
    { "no neighbours", NONE, NONE, false, { 0, 1, 50, 18, 46, 54 }, 1 },
    { "left 50, above 50", 50, 50, false, { 0, 50, 49, 51, 48, 52 }, 1 },
    { "left 2, above 2", 2, 2, false, { 0, 2, 65, 3, 64, 4 }, 1 },
    { "left 18, above 50", 18, 50, false, { 0, 18, 50, 17, 19, 49 }, 2 },
    { "left 2, above 66", 2, 66, false, { 0, 2, 66, 3, 65, 4 }, 2 },
    { "left 30, above 31", 30, 31, false, { 0, 30, 31, 29, 32, 28 }, 2 },
    { "left 30, above 32", 30, 32, false, { 0, 30, 32, 31, 29, 33 }, 2 },
    { "left planar, above 34", 0, 34, false, { 0, 34, 33, 35, 32, 36 }, 2 },
    { "left DC, above planar", 1, 0, false, { 0, 1, 50, 18, 46, 54 }, 2 },
    { "an angular above neighbour in the CTU above counts as planar", NONE, 34, true, { 0, 1, 50, 18, 46, 54 }, 1 },
    { "a MIP neighbour counts as planar", MIP, 34, false, { 0, 34, 33, 35, 32, 36 }, 2 },
  };
  for (const MpmCase& c: cases)
  {
    TestStructure t(CHROMA_420, 128, 128, 64);
    // With 64-sample CTUs a block at y 64 starts a CTU row, so the above neighbour at y 56 lies in
    // the CTU above; at y 16 both neighbours share the current CTU.
    const int     y = c.aboveInCtuAbove ? 64 : 16;
    if (c.left != NONE)
    {
      addIntra(t, Area(8, y, 8, 8), c.left);
    }
    if (c.above != NONE)
    {
      addIntra(t, Area(16, y - 8, 8, 8), c.above);
    }
    // The current block is added last; its own mode 0 does not enter the list.
    PredictionUnit& pu = addIntra(t, Area(16, y, 8, 8), 0);
    unsigned        mpm[NUM_MOST_PROBABLE_MODES];
    // Left 30 with above 31 gives 0, 30, 31, 29, 32, 28, while left 30 with above 32 gives 0, 30,
    // 32, 31, 29, 33: the extra modes depend on how far apart the two neighbour modes are.
    EXPECT_EQ(PU::getIntraMPMs(pu, mpm), c.result) << c.name;
    // Only the first six entries are compared.
    EXPECT_EQ(std::vector<unsigned>(mpm, mpm + 6), std::vector<unsigned>(c.mpms.begin(), c.mpms.end())) << c.name;
  }
}

TEST(IntraModeDerivation, ChromaCandidatesReplaceTheDirectModeDuplicate)
{
  struct Case
  {
    const char*             name;
    int                     lumaMode;
    std::array<unsigned, 8> cands;
  } cases[] = {
    { "luma 50 replaces the vertical candidate", 50, { 0, 66, 18, 1, 67, 68, 69, 70 } },
    { "luma 34 leaves the list", 34, { 0, 50, 18, 1, 67, 68, 69, 70 } },
    { "a MIP luma block counts as planar", MIP, { 66, 50, 18, 1, 67, 68, 69, 70 } },
  };
  for (const Case& c: cases)
  {
    // A fresh structure per case keeps units from earlier cases out of the co-located position.
    TestStructure   t(CHROMA_420, 64, 64, 64);
    PredictionUnit& pu = addIntra(t, Area(0, 0, 16, 16), c.lumaMode);
    unsigned        cands[NUM_CHROMA_CAND_MODES];
    PU::getIntraChromaCandModes(pu, cands);
    EXPECT_EQ(std::vector<unsigned>(cands, cands + 8), std::vector<unsigned>(c.cands.begin(), c.cands.end())) << c.name;
  }
}

TEST(IntraModeDerivation, FinalAndWideAngleModes)
{
  TestStructure   t(CHROMA_422, 64, 64, 64);
  PredictionUnit& pu = addIntra(t, Area(0, 0, 16, 16), 2);
  pu.intraDir[CHANNEL_TYPE_CHROMA] = DM_CHROMA_IDX;
  // In 4:2:2, DM takes luma mode 2 and maps it to 61; the luma channel keeps 2.
  EXPECT_EQ(PU::getFinalIntraMode(pu, CHANNEL_TYPE_CHROMA), 61u);
  EXPECT_EQ(PU::getFinalIntraMode(pu, CHANNEL_TYPE_LUMA), 2u);

  struct Case
  {
    unsigned w, h, mode;
    int      expected;
  } cases[] = { { 16, 4, 5, 70 }, { 4, 16, 63, -4 }, { 4, 16, 57, -10 }, { 4, 16, 56, 56 }, { 16, 4, 1, 1 } };
  for (const Case& c: cases)
  {
    // The helper reads only the TU's size, so a bare TU with no structure is enough.
    TransformUnit tu(CHROMA_420, Area(0, 0, c.w, c.h));
    EXPECT_EQ(PU::getWideAngIntraMode(tu, c.mode, COMPONENT_Y), c.expected) << c.w << "x" << c.h << " mode " << c.mode;
  }
}

TEST(IntraModeDerivation, DirectModeWithoutCoLocatedLumaRaises)
{
  TestStructure t(CHROMA_420, 64, 64, 64);
  t.ps.sps->qtbtt_dual_tree_intra_flag = 1;
  // Refreshes the structure after the SPS change to a dual tree.
  t.refresh();
  // A chroma-tree unit with no luma unit under it.
  PredictionUnit& pu = addIntra(t, Area(0, 0, 16, 16), 0, CHANNEL_TYPE_CHROMA);
  unsigned        cands[NUM_CHROMA_CAND_MODES];
  EXPECT_TRUE(raisesCheck([&] { PU::getIntraChromaCandModes(pu, cands); }, "colocated luma unit shall exist"));
  // Asking for chroma most probable modes is refused.
  EXPECT_TRUE(raisesCheck([&] { PU::getIntraMPMs(pu, cands, CHANNEL_TYPE_CHROMA); }, "Not harmonized yet"));
}
}   // namespace
