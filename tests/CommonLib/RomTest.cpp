/*
 * Checks the tables built by initROM: logarithm lookups, the size-to-index map, coefficient scan
 * orders per grouping, type and block size, triangle motion storage and weights, bi-prediction
 * weights and coding orders, and NAL unit type names. The Rom fixture rebuilds the tables before
 * each test, so tests read them through the globals directly. scanOf turns a width and height into
 * the size indices that key the scan table, and positionsOf reads back (x, y) pairs for
 * comparison. The lifecycle test runs without the fixture and builds and releases the tables
 * itself.
 */
#include "CommonLib/Rom.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
class Rom : public ::testing::Test
{
protected:
  // Each test starts from freshly built global tables; a repeated build is accepted, as the
  // lifecycle test shows.
  void SetUp() override { initROM(); }
};

typedef std::vector<std::pair<int, int>> Positions;

// Copies only x and y of the first count elements and drops idx, which tests check on their own.
Positions positionsOf(const ScanElement* scan, size_t count)
{
  Positions out;
  for (size_t i = 0; i < count; i++)
  {
    out.emplace_back(scan[i].x, scan[i].y);
  }
  return out;
}

// Looks up the scan by the size indices of width and height; a side without an index fails inside
// idxFrom.
const ScanElement* scanOf(CoeffScanGroupType grouping, CoeffScanType type, unsigned width, unsigned height)
{
  return g_scanOrder[grouping][type][gp_sizeIdxInfo->idxFrom(width)][gp_sizeIdxInfo->idxFrom(height)];
}

// The order does not read the coding structure, so any storage stands in for one.
const CodingStructure& unusedCodingStructure()
{
  alignas(64) static char storage[64];
  return *reinterpret_cast<const CodingStructure*>(storage);
}
}   // namespace

TEST_F(Rom, LogarithmTables)
{
  struct Case
  {
    int side;
    int log2;
    int nextLog2;
  };
  // Sides 0 and 1 both give 0; the previous log matches the floor log, while the next log rounds
  // up, so 65 gives 6 and 7.
  const Case cases[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 1, 1 }, { 3, 1, 2 },   { 4, 2, 2 },
                         { 5, 2, 3 }, { 64, 6, 6 }, { 65, 6, 7 }, { 127, 6, 7 }, { 128, 7, 7 } };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.log2, g_aucLog2[c.side]) << "side " << c.side;
    EXPECT_EQ(c.log2, g_aucPrevLog2[c.side]) << "side " << c.side;
    EXPECT_EQ(c.nextLog2, g_aucNextLog2[c.side]) << "side " << c.side;
  }
  // The floor log bounds each side: for 100, 1 << 6 = 64 <= 100 < 128.
  for (int k = 1; k <= 128; k++)
  {
    EXPECT_TRUE((1 << g_aucLog2[k]) <= k && k < (2 << g_aucLog2[k])) << "floor log2 of " << k;
  }
}

TEST_F(Rom, SizeIndexMapNumbersPowersOfTwo)
{
  ASSERT_NE(nullptr, gp_sizeIdxInfo);
  const SizeIndexInfo& info = *gp_sizeIdxInfo;
  // Eight direct sizes, 1 to 128, each numbered by its log2.
  EXPECT_EQ(8u, info.directSizeCount);
  EXPECT_EQ((std::vector<int>{ 1, 2, 4, 8, 16, 32, 64, 128 }), info.sizeOfIndex);
  EXPECT_EQ(4, info.idxFrom(16));
  for (int i = 0; i < 8; i++)
  {
    EXPECT_EQ(i, info.idxFrom(1u << i)) << "side " << (1 << i);
  }
  // One flag per side from 0 to 128; only powers of two from 4 upward are splittable, so 2 and 12
  // are not.
  ASSERT_EQ(129u, info.sizeIsSplittable.size());
  for (unsigned side = 0; side <= 128; side++)
  {
    const bool splittable = side >= 4 && (side & (side - 1)) == 0;
    EXPECT_EQ(splittable, bool(info.sizeIsSplittable[side])) << "side " << side;
  }
}

TEST_F(Rom, SizeIndexMapRejectsSidesWithoutIndex)
{
  // The message is compared word for word, including function and source location; side 12 lies
  // inside the map but is not a power of two.
  EXPECT_EQ("\nERROR: In function \"idxFrom\" in ../source/Lib/CommonLib/Common:188: "
            "Index of given size does NOT EXIST!",
            exceptionText([] { gp_sizeIdxInfo->idxFrom(12); }));
  EXPECT_NE(std::string::npos, exceptionText([] { gp_sizeIdxInfo->idxFrom(0); }).find("does NOT EXIST!"));

  // Beyond the map there is no entry to read at all.
  const std::string beyond = exceptionText([] { gp_sizeIdxInfo->idxFrom(256); });
  EXPECT_EQ(0u, beyond.find("\nERROR: In function \"idxFrom\" in ../source/Lib/CommonLib/Rom:")) << beyond;
  EXPECT_NE(std::string::npos, beyond.find(": Size 256 is beyond the size-index map")) << beyond;
}

TEST_F(Rom, ScanGeneratorRejectsUnknownScanType)
{
  // Type 3 is past the defined scan types, and the message names it.
  EXPECT_EQ("\nERROR: In function \"GetNextIndex\" in ../source/Lib/CommonLib/Rom:179: "
            "ERROR: Unknown scan type \"3\"in ScanGenerator::GetNextIndex",
            exceptionText([] { ScanGenerator(4, 4, 4, CoeffScanType(3)).GetNextIndex(0, 0); }));
}

TEST_F(Rom, SmallBlockScans)
{
  struct Case
  {
    const char*        name;
    CoeffScanGroupType grouping;
    CoeffScanType      type;
    unsigned           width;
    unsigned           height;
    Positions          expected;
  };
  // Diagonal scans run up-right along each anti-diagonal, starting from its lowest row and clipped
  // to the block; traverse scans snake, reversing direction on alternate rows or columns.
  const Case cases[] = {
    { "4x4 diagonal", SCAN_UNGROUPED, SCAN_DIAG, 4, 4,
      { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 }, { 1, 1 }, { 2, 0 }, { 0, 3 }, { 1, 2 },
        { 2, 1 }, { 3, 0 }, { 1, 3 }, { 2, 2 }, { 3, 1 }, { 2, 3 }, { 3, 2 }, { 3, 3 } } },
    { "4x4 horizontal traverse", SCAN_UNGROUPED, SCAN_TRAV_HOR, 4, 4,
      { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 3, 1 }, { 2, 1 }, { 1, 1 }, { 0, 1 },
        { 0, 2 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 3, 3 }, { 2, 3 }, { 1, 3 }, { 0, 3 } } },
    { "4x2 vertical traverse", SCAN_UNGROUPED, SCAN_TRAV_VER, 4, 2,
      { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 3, 1 }, { 3, 0 } } },
    { "4x2 diagonal, wide", SCAN_UNGROUPED, SCAN_DIAG, 4, 2,
      { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 3, 0 }, { 3, 1 } } },
    { "2x4 diagonal, tall", SCAN_UNGROUPED, SCAN_DIAG, 2, 4,
      { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 }, { 1, 1 }, { 0, 3 }, { 1, 2 }, { 1, 3 } } },
    // An 8x2 block is a single 8x2 coefficient group.
    { "8x2 grouped diagonal", SCAN_GROUPED_4x4, SCAN_DIAG, 8, 2,
      { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 }, { 3, 0 }, { 3, 1 },
        { 4, 0 }, { 4, 1 }, { 5, 0 }, { 5, 1 }, { 6, 0 }, { 6, 1 }, { 7, 0 }, { 7, 1 } } },
  };
  for (const Case& c: cases)
  {
    const ScanElement* scan = scanOf(c.grouping, c.type, c.width, c.height);
    ASSERT_NE(nullptr, scan) << c.name;
    EXPECT_EQ(c.expected, positionsOf(scan, c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); i++)
    {
      // idx is the raster offset y * width + x, so (1, 2) in a 4x4 block is 9.
      EXPECT_EQ(scan[i].y * c.width + scan[i].x, scan[i].idx) << c.name << " position " << i;
    }
  }
  // For log2 width 3 and log2 height 1 the group stays 8x2, matching the grouped case above.
  EXPECT_EQ(3u, g_log2SbbSize[3][1][0]);
  EXPECT_EQ(1u, g_log2SbbSize[3][1][1]);
}

TEST_F(Rom, EveryScanVisitsItsRegionOnce)
{
  for (int g = 0; g < SCAN_NUMBER_OF_GROUP_TYPES; g++)
  {
    for (int t = 0; t < SCAN_NUMBER_OF_TYPES; t++)
    {
      for (unsigned w = 0; w < 8; w++)
      {
        for (unsigned h = 0; h < 8; h++)
        {
          const unsigned     width = 1u << w, height = 1u << h;
          const ScanElement* scan  = g_scanOrder[g][t][w][h];
          ASSERT_NE(nullptr, scan) << g << "/" << t << " " << width << "x" << height;
          // The grouped scans cover only the top-left 32x32 region.
          const unsigned coveredW = g ? std::min(width, 32u) : width;
          const unsigned coveredH = g ? std::min(height, 32u) : height;
          // seen spans the whole block while only the covered region is walked; an out-of-region
          // position, a wrong idx or a repeated idx fails the block.
          std::vector<bool> seen(width * height, false);
          bool              ok = true;
          for (unsigned i = 0; i < coveredW * coveredH; i++)
          {
            const ScanElement& e = scan[i];
            ok = ok && e.x < coveredW && e.y < coveredH && e.idx == e.y * width + e.x && !seen[e.idx];
            seen[e.idx] = true;
          }
          EXPECT_TRUE(ok) << "grouping " << g << " type " << t << " " << width << "x" << height;
        }
      }
    }
  }
  for (int g = 0; g < SCAN_NUMBER_OF_GROUP_TYPES; g++)
  {
    // Width index 8 lies past the eight direct sizes and holds no scan.
    EXPECT_EQ(nullptr, g_scanOrder[g][SCAN_DIAG][8][0]) << "slots beyond size index 7 stay empty";
  }
}

TEST_F(Rom, GroupedScansOfLargeBlocks)
{
  // 64x64: the top-left 32x32 region in 4x4 groups, the rest points at the last position.
  const ScanElement* scan = scanOf(SCAN_GROUPED_4x4, SCAN_DIAG, 64, 64);
  EXPECT_EQ((Positions{ { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 } }), positionsOf(scan, 4));
  // Groups also follow diagonal order: the 16 positions of the top-left group come first, then the
  // group below it, then the one to its right.
  EXPECT_EQ((Positions{ { 0, 4 }, { 0, 5 }, { 1, 4 } }), positionsOf(scan + 16, 3)) << "second group is below";
  EXPECT_EQ((Positions{ { 4, 0 } }), positionsOf(scan + 32, 1)) << "third group is to the right";
  // Position 1023 is the last of the 32 * 32 covered ones, the region's bottom-right corner.
  EXPECT_EQ((Positions{ { 31, 31 } }), positionsOf(scan + 1023, 1));
  bool fillerOk = true;
  for (int i = 1024; i < 4096; i++)
  {
    // Every filler element holds the block's last position, idx 63 * 64 + 63 = 4095.
    fillerOk = fillerOk && scan[i].idx == 4095 && scan[i].x == 63 && scan[i].y == 63;
  }
  EXPECT_TRUE(fillerOk);

  // 1x128: groups of 1x16, two of them, then the filler (127, 0, 127).
  const ScanElement* tall = scanOf(SCAN_GROUPED_4x4, SCAN_DIAG, 1, 128);
  // Positions 16 to 31 form the second 1x16 group, rows 16 to 31; from 32 on, every element is the
  // filler.
  EXPECT_EQ((Positions{ { 0, 16 }, { 0, 31 } }), (Positions{ { tall[16].x, tall[16].y }, { tall[31].x, tall[31].y } }));
  EXPECT_EQ(127u, tall[32].idx);
  EXPECT_EQ(127, tall[127].y);
}

TEST_F(Rom, TopLeftDiagonalScan8x8)
{
  const ScanElement* grouped8x8 = scanOf(SCAN_GROUPED_4x4, SCAN_DIAG, 8, 8);
  for (unsigned w = 0; w < 8; w++)
  {
    const unsigned width = 1u << w;
    // For every width index, the first 64 positions follow the grouped 8x8 diagonal scan, but idx
    // is computed with that width.
    for (int i = 0; i < 64; i++)
    {
      const ScanElement& e = g_coefTopLeftDiagScan8x8[w][i];
      ASSERT_EQ(grouped8x8[i].x, e.x) << "width " << width << " position " << i;
      ASSERT_EQ(grouped8x8[i].y, e.y) << "width " << width << " position " << i;
      ASSERT_EQ(e.x + e.y * width, e.idx) << "width " << width << " position " << i;
    }
  }
  // The first 48 positions are the top-left 8x8 less its bottom-right 4x4.
  const ScanElement* scan = g_coefTopLeftDiagScan8x8[gp_sizeIdxInfo->idxFrom(16)];
  EXPECT_EQ((Positions{ { 0, 0 }, { 0, 1 }, { 1, 0 }, { 0, 2 }, { 1, 1 }, { 2, 0 } }), positionsOf(scan, 6));
  EXPECT_EQ((Positions{ { 0, 4 } }), positionsOf(scan + 16, 1));
  EXPECT_EQ((Positions{ { 4, 0 } }), positionsOf(scan + 32, 1));
  EXPECT_EQ((Positions{ { 4, 4 } }), positionsOf(scan + 48, 1));
  // With width 16, position (4, 4) has idx 4 * 16 + 4 = 68.
  EXPECT_EQ(4u * 16 + 4, scan[48].idx);
}

TEST_F(Rom, TriangleMotionStorage)
{
  struct Case
  {
    const char*  name;
    int          dir, hIdx, wIdx;
    std::vector<std::vector<int>> rows;
  };
  // The height and width indices are log2 of the side minus 2, so 4 gives 0, 8 gives 1 and 16
  // gives 2; each row lists one entry per 4x4 cell.
  const Case cases[] = {
    { "8x8 down-right", 0, 1, 1, { { 2, 0 }, { 1, 2 } } },
    { "8x8 up-right", 1, 1, 1, { { 0, 2 }, { 2, 1 } } },
    { "16x8 down-right", 0, 1, 2, { { 2, 2, 0, 0 }, { 1, 1, 2, 2 } } },
    { "16x8 up-right", 1, 1, 2, { { 0, 0, 2, 2 }, { 2, 2, 1, 1 } } },
    { "8x16 down-right", 0, 2, 1, { { 2, 0 }, { 2, 0 }, { 1, 2 }, { 1, 2 } } },
    { "16x4 up-right", 1, 0, 2, { { 2, 2, 2, 2 } } },
  };
  for (const Case& c: cases)
  {
    for (size_t y = 0; y < c.rows.size(); y++)
    {
      for (size_t x = 0; x < c.rows[y].size(); x++)
      {
        EXPECT_EQ(c.rows[y][x], g_triangleMvStorage[c.dir][c.hIdx][c.wIdx][y][x]) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(Rom, TriangleWeights)
{
  struct Case
  {
    const char*      name;
    ChannelType      ch;
    int              dir;
    int              width, height;
    int              row;
    std::vector<int> expected;
  };
  // In the 16x4 luma rows the weight steps once every four columns, and the up-right direction
  // mirrors the down-right row.
  const Case cases[] = {
    { "16x4 luma down-right row 0", CHANNEL_TYPE_LUMA, 0, 16, 4, 0,
      { 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7 } },
    { "16x4 luma up-right row 0", CHANNEL_TYPE_LUMA, 1, 16, 4, 0,
      { 7, 7, 7, 7, 6, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4 } },
    { "8x8 luma down-right row 2", CHANNEL_TYPE_LUMA, 0, 8, 8, 2, { 2, 3, 4, 5, 6, 7, 8, 8 } },
    { "8x8 chroma down-right row 2", CHANNEL_TYPE_CHROMA, 0, 8, 8, 2, { 0, 2, 4, 6, 8, 8, 8, 8 } },
    { "4x8 luma down-right row 5", CHANNEL_TYPE_LUMA, 0, 4, 8, 5, { 2, 3, 4, 5 } },
    { "2x2 chroma up-right row 1", CHANNEL_TYPE_CHROMA, 1, 2, 2, 1, { 4, 2 } },
  };
  for (const Case& c: cases)
  {
    // The table is keyed by log2 of height and width minus 1, so sides start at 2; a block's
    // weights run row by row, width entries per row.
    const int16_t* w = g_triangleWeights[c.ch][c.dir][g_aucLog2[c.height] - 1][g_aucLog2[c.width] - 1];
    ASSERT_NE(nullptr, w) << c.name;
    EXPECT_EQ(c.expected, std::vector<int>(w + c.row * c.width, w + (c.row + 1) * c.width)) << c.name;
  }
  // Index 6 on both sides is a 128x128 block; the four values after its 128 * 128 weights read as
  // zeros.
  const int16_t* largest = g_triangleWeights[1][1][6][6];
  EXPECT_EQ((std::vector<int>{ 0, 0, 0, 0 }), std::vector<int>(largest + 128 * 128, largest + 128 * 128 + 4))
    << "padding after the weights";
}

TEST_F(Rom, GeneralisedBiPredictionWeights)
{
  // For the indices shown, the two lists' weights for one index sum to 8, as 10 and -2 or 4 and 4.
  EXPECT_EQ(10, getGbiWeight(0, 0));
  EXPECT_EQ(-2, getGbiWeight(0, 1));
  EXPECT_EQ(4, getGbiWeight(2, 0));
  EXPECT_EQ(4, getGbiWeight(2, 1));
  EXPECT_EQ(-2, getGbiWeight(4, 0));

  // The coding order is zeroed first so that any write by the decoding call would show.
  std::fill(g_GbiCodingOrder, g_GbiCodingOrder + GBI_NUM, int8_t(0));
  resetGbiCodingOrder(true, unusedCodingStructure());
  EXPECT_EQ((std::vector<int>{ 2, 3, 1, 4, 0 }), std::vector<int>(g_GbiParsingOrder, g_GbiParsingOrder + GBI_NUM));
  EXPECT_EQ((std::vector<int>{ 0, 0, 0, 0, 0 }), std::vector<int>(g_GbiCodingOrder, g_GbiCodingOrder + GBI_NUM))
    << "decoding leaves the coding order alone";

  // Called for encoding, it fills the coding order.
  resetGbiCodingOrder(false, unusedCodingStructure());
  EXPECT_EQ((std::vector<int>{ 4, 2, 0, 1, 3 }), std::vector<int>(g_GbiCodingOrder, g_GbiCodingOrder + GBI_NUM));
  // Bits per weight index, read for indices 0 to 4.
  EXPECT_EQ((std::vector<int>{ 4, 3, 1, 2, 4 }),
            (std::vector<int>{ int(deriveWeightIdxBits(0)), int(deriveWeightIdxBits(1)), int(deriveWeightIdxBits(2)),
                               int(deriveWeightIdxBits(3)), int(deriveWeightIdxBits(4)) }));
}

TEST_F(Rom, NalUnitTypeNames)
{
  // Names for types 0 to 27, with the gaps named UNK.
  const char* const expected[] = { "PPS",   "AUD",  "Prefix SEI", "Suffix SEI", "APS",        "UNK",      "UNK",
                                   "UNK",   "TRAIL", "STSA",      "RADL",       "RASL",       "UNK",      "UNK",
                                   "UNK",   "UNK",  "DPS",        "SPS",        "EOS",        "EOB",      "VPS",
                                   "UNK",   "UNK",  "UNK",        "IDR_W_RADL", "IDR_N_LP",   "CRA",      "GRA" };
  for (int type = 0; type < 28; type++)
  {
    EXPECT_STREQ(expected[type], nalUnitTypeToString(NalUnitType(type))) << "type " << type;
  }
  // The types checked past 27, and -1, all give UNK.
  for (int type: { 28, 31, 32, 1000, -1 })
  {
    EXPECT_STREQ("UNK", nalUnitTypeToString(NalUnitType(type))) << "type " << type;
  }
}

TEST(RomLifecycle, RebuildingReplacesTablesCleanly)
{
  // The decoder application builds the tables once per opened bitstream.
  initROM();
  // A second build without a release in between must leave a working map.
  initROM();
  ASSERT_NE(nullptr, gp_sizeIdxInfo);
  EXPECT_EQ(4, gp_sizeIdxInfo->idxFrom(16));

  // Releasing clears the size map pointer and every scan and triangle weight pointer, as checked
  // below.
  destroyROM();
  EXPECT_EQ(nullptr, gp_sizeIdxInfo);
  bool allNull = true;
  for (auto& perGrouping: g_scanOrder)
    for (auto& perType: perGrouping)
      for (auto& perWidth: perType)
        for (ScanElement* scan: perWidth)
          allNull = allNull && scan == nullptr;
  for (auto& perChannel: g_triangleWeights)
    for (auto& perDir: perChannel)
      for (auto& perHeight: perDir)
        for (int16_t* weights: perHeight)
          allNull = allNull && weights == nullptr;
  EXPECT_TRUE(allNull);
  destroyROM();   // releasing twice is harmless

  // Marks one reuse flag so the rebuild can be seen to clear it.
  g_isReusedUniMVsFilled[12345] = true;
  initROM();
  EXPECT_FALSE(g_isReusedUniMVsFilled[12345]);
  const ScanElement* scan = g_scanOrder[SCAN_UNGROUPED][SCAN_DIAG][2][2];
  ASSERT_NE(nullptr, scan);
  EXPECT_EQ((Positions{ { 0, 0 }, { 0, 1 }, { 1, 0 } }), positionsOf(scan, 3));
  // The rebuilt weights are read again: 16x16 luma, first direction, row 0, column 1.
  EXPECT_EQ(5, g_triangleWeights[0][0][3][3][16 * 0 + 1]);
}
