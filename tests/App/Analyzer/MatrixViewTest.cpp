// The LFNST region, scans and transform sets the kernel view shows, and
// the MIP weight rows listed for each block shape.

#include "BlockStreams.h"
#include "MatrixView.h"
#include "StageGrid.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/Lfnst.h"
#include "CommonLib/MatrixIntraPrediction.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/UnitTools.h"

#include <gtest/gtest.h>

TEST(MatrixView, LfnstLayoutOfEveryBlockShape)
{
  struct Case
  {
    unsigned w, h;
    int      side, positions, count, across, down;
  } cases[] = {
    { 4, 4, 4, 16, 8, 1, 1 },   { 8, 8, 8, 48, 8, 1, 1 },   { 16, 16, 8, 48, 16, 1, 1 },
    { 16, 4, 4, 16, 16, 2, 1 }, { 4, 16, 4, 16, 16, 1, 2 }, { 8, 4, 4, 16, 16, 1, 1 },
    { 32, 8, 8, 48, 16, 1, 1 },
  };
  for (const Case& c: cases)
  {
    const LfnstLayout l = lfnstLayout(c.w, c.h);
    EXPECT_EQ(c.side, l.side) << c.w << "x" << c.h;
    EXPECT_EQ(c.positions, l.positions) << c.w << "x" << c.h;
    EXPECT_EQ(c.count, l.count) << c.w << "x" << c.h;
    EXPECT_EQ(c.across, l.across) << c.w << "x" << c.h;
    EXPECT_EQ(c.down, l.down) << c.w << "x" << c.h;
  }
}

TEST(MatrixView, RegionOrderAndCoefficientScan)
{
  EXPECT_EQ(Position(1, 1), lfnstRegionPosition(5, 4));
  EXPECT_EQ(Position(3, 3), lfnstRegionPosition(15, 4));
  // Four rows of eight, then four rows of four.
  EXPECT_EQ(Position(7, 3), lfnstRegionPosition(31, 8));
  EXPECT_EQ(Position(0, 4), lfnstRegionPosition(32, 8));
  EXPECT_EQ(Position(3, 7), lfnstRegionPosition(47, 8));

  initROM();
  for (unsigned w: { 4u, 8u, 16u })
  {
    const int          side = lfnstLayout(w, w).side;
    const ScanElement* scan = lfnstScan(w, w, side);
    // Diagonal from the top-left corner, up and to the right.
    EXPECT_EQ(0, scan[0].x + scan[0].y);
    EXPECT_EQ(0, scan[1].x);
    EXPECT_EQ(1, scan[1].y);
    EXPECT_EQ(1, scan[2].x);
    EXPECT_EQ(0, scan[2].y);
    for (int e = 0; e < side * side; e++)
    {
      ASSERT_TRUE(scan[e].x < side && scan[e].y < side) << w << " " << e;
      // The positions past the 48 of the 8x8 region are its bottom-right quarter: black tiles.
      ASSERT_EQ(side == 8 && e >= 48, scan[e].x >= 4 && scan[e].y >= 4) << w << " " << e;
    }
  }
  EXPECT_EQ(g_lfnst4x4[2][1][3][5], lfnstKernelValue(2, 1, 4, 3, 5));
  EXPECT_EQ(g_lfnst8x8[3][0][15][47], lfnstKernelValue(3, 0, 8, 15, 47));
}

TEST(MatrixView, TransformSetFollowsTheIntraMode)
{
  // Set 0 for planar, DC and cross-component modes, 1 for wide angles and
  // the ranges of the set selection otherwise.
  const auto setOfMode = [](int wa) {
    if (wa < 0 || wa > 66)
    {
      return 1;
    }
    return wa < 2 ? 0 : wa <= 12 ? 1 : wa <= 23 ? 2 : wa <= 44 ? 3 : wa <= 55 ? 2 : 1;
  };
  TrQuant trQuant;
  int     checked = 0;
  for (const CodingUnit* cu: decodedIntraStream().codingUnits())
  {
    for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb })
    {
      for (const TransformUnit& tu: CU::traverseTUs(*cu))
      {
        if (!lfnstApplies(tu, comp, true))
        {
          continue;
        }
        const ChannelType     ch   = toChannelType(comp);
        const PredictionUnit& pu   = *cu->cs->getPU(tu.blocks[comp].pos(), ch);
        const uint32_t        mode = PU::isLMCMode(pu.intraDir[ch]) ? 0 : PU::getFinalIntraMode(pu, ch);
        EXPECT_EQ(setOfMode(PU::getWideAngIntraMode(tu, mode, comp)), lfnstViewSet(tu, comp, trQuant))
          << "unit " << cu->idx << " mode " << mode;
        checked++;
      }
    }
  }
  EXPECT_GT(checked, 2);
}

TEST(MatrixView, MipRowsOfEveryBlockShape)
{
  struct Case
  {
    unsigned w, h;
    bool     transposed;
    size_t   rows;
    size_t   cells;
    std::vector<int> stored;   // stored rows of the first listed rows, in order
  } cases[] = {
    { 4, 4, false, 16, 4, { 0, 1, 2, 3, 4 } },
    { 8, 8, false, 16, 8, { 0, 1, 2 } },
    { 16, 16, false, 64, 8, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
    // Thin blocks skip the stored rows they do not use.
    { 4, 16, false, 32, 8, { 0, 2, 4, 6, 8, 10 } },
    { 16, 4, false, 32, 8, { 0, 1, 2, 3, 4, 5, 6, 7, 16, 17 } },
    { 4, 16, true, 32, 8, { 0, 1, 2, 3, 4, 5, 6, 7, 16, 17 } },
  };
  for (const Case& c: cases)
  {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.transposed ? " transposed" : ""));
    MatrixIntraPrediction mip;
    mip.initPredBlockParams(Size(c.w, c.h));
    const int mode = c.transposed ? mip.m_modeCount - 1 : 0;
    ASSERT_EQ(c.transposed, mip.isTransposed(mode));
    const uint8_t* matrix = nullptr;
    int            shift = 0, offset = 0;
    mip.getMatrixData(matrix, shift, offset, mode);
    const bool   large  = c.w > 8 || c.h > 8;
    const size_t stride = c.cells - (large ? 1 : 0);

    const std::vector<std::vector<int>> rows = mipMatrixRows(mip, mode);
    ASSERT_EQ(c.rows, rows.size());
    for (size_t t = 0; t < c.stored.size(); t++)
    {
      ASSERT_EQ(c.cells, rows[t].size());
      std::vector<int> expected(large ? 1 : 0, 0);
      expected.insert(expected.end(), matrix + c.stored[t] * stride, matrix + (c.stored[t] + 1) * stride);
      EXPECT_EQ(expected, rows[t]) << "row " << t;
    }
  }
}
