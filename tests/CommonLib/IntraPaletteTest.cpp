/*
 * Checks IntraPrediction's palette helpers on an 8x8 palette block. The run counters mark each
 * position as an index run or a copy-above run, and reordering puts the entries reused from the
 * predictor first. A third test decides when the first-pass intra estimate uses DPCM. PaletteBlock
 * builds the CU and TU, fills a raster scan and hands it to setPaletteScan, which the run counters
 * need before use. Its index and runType helpers read and write the TU's per-position arrays.
 */
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/UnitPartitioner.h"
#include "CommonLib/UnitTools.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// An 8x8 palette CU with its TU, scanned row by row.
struct PaletteBlock
{
  // In 4:4:4 at 8x8 the luma TU covers the whole CU.
  TestStructure            t{ CHROMA_444, 8, 8 };
  CodingUnit*              cu = nullptr;
  TransformUnit*           tu = nullptr;
  QTBTPartitioner          partitioner;
  std::vector<ScanElement> scan;
  IntraPrediction          ip;

  PaletteBlock()
  {
    cu           = &t.addCU(Area(0, 0, 8, 8));
    cu->predMode = MODE_PLT;
    tu           = &t.cs.addTU(UnitArea(CHROMA_444, Area(0, 0, 8, 8)), CHANNEL_TYPE_LUMA);
    for (uint32_t i = 0; i < 64; i++)
    {
      // Scan position i sits at column i % 8 and row i / 8.
      scan.push_back({ i, uint16_t(i % 8), uint16_t(i / 8) });
    }
    ip.setPaletteScan(scan.data());
    // Starts every position at index 0 and index-run type.
    tu->getcurPLTIdx(COMPONENT_Y).fill(0);
    tu->getrunType(COMPONENT_Y).fill(false);
  }
  Pel&  index(int x, int y) { return tu->getcurPLTIdx(COMPONENT_Y).at(x, y); }
  bool& runType(int x, int y) { return tu->getrunType(COMPONENT_Y).at(x, y); }
};
}   // namespace

TEST(IntraPalette, RunCounters)
{
  PaletteBlock b;
  const Pel    row0[8] = { 3, 3, 3, 5, 1, 1, 1, 1 };
  const Pel    row1[8] = { 3, 3, 3, 4, 1, 1, 1, 1 };
  for (int x = 0; x < 8; x++)
  {
    b.index(x, 0) = row0[x];
    b.index(x, 1) = row1[x];
  }
  // A start value of 99 would show a run the call failed to write.
  uint32_t run = 99;
  EXPECT_FALSE(b.ip.calCopyRun(b.t.cs, b.partitioner, 0, 64, run, COMPONENT_Y)) << "no row above the first";
  EXPECT_EQ(run, 0u);
  EXPECT_TRUE(b.runType(0, 0));

  // Row 0 reads 3, 3, 3, then 5: the run counts three equal indices, and four positions are
  // marked, the break at x 3 included.
  EXPECT_TRUE(b.ip.calIndexRun(b.t.cs, b.partitioner, 0, 64, run, COMPONENT_Y));
  EXPECT_EQ(run, 3u);
  for (int x = 0; x < 4; x++)
  {
    EXPECT_FALSE(b.runType(x, 0)) << "index run marked at " << x;
  }

  // Row 1 matches row 0 at x 0 to 2 and breaks at x 3 (4 against 5), so the run from position 8 is
  // 3.
  EXPECT_TRUE(b.ip.calCopyRun(b.t.cs, b.partitioner, 8, 64, run, COMPONENT_Y));
  EXPECT_EQ(run, 3u);
  for (int x = 0; x < 4; x++)
  {
    EXPECT_TRUE(b.runType(x, 1)) << "copy run marked at " << x << ", the break included";
  }
  EXPECT_FALSE(b.runType(4, 1));

  b.cu->paletteData().paletteTransposed[COMPONENT_Y] = true;
  EXPECT_FALSE(b.ip.calCopyRun(b.t.cs, b.partitioner, 8, 64, run, COMPONENT_Y)) << "transposed: no column left of x 0";
  // Transposed, positions 1 and 2 each match the index on their left (3 and 3), and the end at 3
  // limits the run to 2.
  EXPECT_TRUE(b.ip.calCopyRun(b.t.cs, b.partitioner, 1, 3, run, COMPONENT_Y));
  EXPECT_EQ(run, 2u);

  // A predictor never given a scan.
  IntraPrediction unset;
  EXPECT_TRUE(raisesCheck([&] { unset.calIndexRun(b.t.cs, b.partitioner, 0, 4, run, COMPONENT_Y); },
                          "Palette scan order not set"));
}

TEST(IntraPalette, Reordering)
{
  PaletteBlock b;
  b.cu->paletteData().paletteSize[COMPONENT_Y] = 3;
  const Pel palette[3]           = { 5, 9, 7 };
  std::copy_n(palette, 3, b.cu->paletteData().palette[COMPONENT_Y]);
  // A stale flag at entry 5 shows that reordering rebuilds the flags from scratch.
  b.cu->paletteData().paletteReuseFlags[COMPONENT_Y][5]        = true;
  b.t.cs.palettePredictor.curPLTSize[COMPONENT_Y] = 2;
  b.t.cs.palettePredictor.curPLT[COMPONENT_Y][0]  = 7;
  b.t.cs.palettePredictor.curPLT[COMPONENT_Y][1]  = 5;
  // Palette 5, 9, 7 against predictor 7, 5: the reused entries come first in predictor order (7,
  // 5), and the unmatched 9 follows.
  b.ip.reorderPLT(b.t.cs, b.partitioner, COMPONENT_Y, 1);
  EXPECT_EQ(b.cu->paletteData().palette[COMPONENT_Y][0], 7);
  EXPECT_EQ(b.cu->paletteData().palette[COMPONENT_Y][1], 5);
  EXPECT_EQ(b.cu->paletteData().palette[COMPONENT_Y][2], 9);
  EXPECT_TRUE(b.cu->paletteData().paletteReuseFlags[COMPONENT_Y][0]);
  EXPECT_TRUE(b.cu->paletteData().paletteReuseFlags[COMPONENT_Y][1]);
  EXPECT_FALSE(b.cu->paletteData().paletteReuseFlags[COMPONENT_Y][5]) << "flags are cleared first";
  EXPECT_EQ(b.cu->paletteData().reusedPaletteSize[COMPONENT_Y], 2u);

  // A predictor that repeats an entry matches it twice: refused, nothing overflows.
  b.t.cs.palettePredictor.curPLTSize[COMPONENT_Y] = 40;
  // Every predictor entry now equals 7, the first palette entry after the reorder above.
  std::fill_n(b.t.cs.palettePredictor.curPLT[COMPONENT_Y], 40, Pel(7));
  EXPECT_TRUE(raisesCheck([&] { b.ip.reorderPLT(b.t.cs, b.partitioner, COMPONENT_Y, 1); },
                          "pltSizetmp == cu.curPLTSize[compBegin]"));
}

TEST(IntraPalette, FirstPassDpcm)
{
  struct Case
  {
    bool     rdpcm, bypass;
    uint32_t mode;
    bool     expected;
  };
  // DPCM is used only when implicit RDPCM and bypass are both on and the mode is 18 or 50; mode 2
  // and either flag off give false.
  const Case cases[] = { { true, true, 18, true },  { true, true, 50, true },  { true, true, 2, false },
                         { false, true, 18, false }, { true, false, 50, false } };
  for (const Case& c : cases)
  {
    // A fresh structure per case, since each case edits the SPS.
    TestStructure t(CHROMA_420, 16, 16);
    t.ps.sps->m_spsRangeExtension.implicit_rdpcm_enabled_flag = c.rdpcm;
    CodingUnit& cu     = t.addCU(Area(0, 0, 8, 8));
    cu.predMode        = MODE_INTRA;
    cu.transQuantBypass = c.bypass;
    PredictionUnit& pu = t.cs.addPU(cu, CHANNEL_TYPE_LUMA);
    IntraPrediction ip;
    EXPECT_EQ(ip.useDPCMForFirstPassIntraEstimation(pu, c.mode), c.expected)
      << "rdpcm " << c.rdpcm << " bypass " << c.bypass << " mode " << c.mode;
  }
}
