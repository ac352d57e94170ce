/*
 * Tests `BrickMap` built from tile and brick fields of a PPS on a picture measured in 32-sample
 * CTUs. It checks brick sizes, that the raster-scan and brick-scan address maps invert each other
 * and agree with the brick index maps, bounds checks, rejected layouts and the substream index of
 * a CTU. The helpers write the PPS fields and `build` sets the picture size, finishes the
 * parameter sets and creates the map in that order.
 */
#include "CommonLib/BrickMap.h"
#include "UnitFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// `setUp` writes the layout into the PPS; the expected sizes are in CTUs.
struct Layout
{
  const char* name;
  int         widthCtus;
  int         heightCtus;
  std::function<void(PPS&)> setUp;
  std::vector<uint32_t>     brickHeights;   // expected, in brick order
  std::vector<uint32_t>     brickWidths;
};

// The lists give every column and row but the last, whose size is the remainder; e.g. {2} in 6
// CTUs makes columns of 2 and 4.
void explicitTiles(PPS& pps, std::vector<int> widths, std::vector<int> heights)
{
  pps.single_tile_in_pic_flag  = false;
  pps.num_tile_columns_minus1  = int(widths.size());
  pps.num_tile_rows_minus1     = int(heights.size());
  pps.tileColumnWidth          = widths;
  pps.tileRowHeight            = heights;
}

// Sizes are in CTUs; a remainder smaller than the size forms a narrower last column or row, e.g. 3
// in 10 gives 3, 3, 3, 1.
void uniformTiles(PPS& pps, int colWidth, int rowHeight)
{
  pps.single_tile_in_pic_flag   = false;
  pps.uniform_tile_spacing_flag = true;
  pps.tile_cols_width_minus1    = colWidth - 1;
  pps.tile_rows_height_minus1   = rowHeight - 1;
}

// Resets every per-tile brick array to `tiles` entries, then splits only tile `t`. Explicit rows
// give heights minus one for all bricks but the last, which takes the remaining CTU rows.
void splitTile(PPS& pps, int tiles, int t, bool uniform, int heightMinus1, std::vector<int> rows)
{
  pps.brick_splitting_present_flag = true;
  pps.brick_split_flag.assign(size_t(tiles), false);
  pps.uniform_brick_spacing_flag.assign(size_t(tiles), false);
  pps.brick_height_minus1.assign(size_t(tiles), 0);
  pps.num_brick_rows_minus1.assign(size_t(tiles), 0);
  pps.brick_row_height_minus1.assign(size_t(tiles), {});
  pps.brick_split_flag[size_t(t)]           = true;
  pps.uniform_brick_spacing_flag[size_t(t)] = uniform;
  pps.brick_height_minus1[size_t(t)]        = heightMinus1;
  pps.num_brick_rows_minus1[size_t(t)]      = int(rows.size());
  pps.brick_row_height_minus1[size_t(t)]    = rows;
}

void build(BrickMap& map, ParamSets& ps, int widthCtus, int heightCtus, const std::function<void(PPS&)>& setUp)
{
  // Picture size in samples: the CTU count times 32.
  ps.sps->pic_width_max_in_luma_samples  = widthCtus * 32;
  ps.sps->pic_height_max_in_luma_samples = heightCtus * 32;
  setUp(*ps.pps);
  ps.finish();
  map.create(*ps.sps, *ps.pps);
}
}   // namespace

TEST(BrickMap, AddressMapsAreInversePermutations)
{
  const Layout layouts[] = {
    { "one tile", 5, 3, [](PPS&) {}, { 3 }, { 5 } },
    { "uniform columns of 3 in 10", 10, 2, [](PPS& p) { uniformTiles(p, 3, 2); }, { 2, 2, 2, 2 }, { 3, 3, 3, 1 } },
    { "uniform 4x2 in 10x5", 10, 5, [](PPS& p) { uniformTiles(p, 4, 2); }, { 2, 2, 2, 2, 2, 2, 1, 1, 1 },
      { 4, 4, 2, 4, 4, 2, 4, 4, 2 } },
    { "explicit 2x2 grid", 6, 4, [](PPS& p) { explicitTiles(p, { 2 }, { 3 }); }, { 3, 3, 1, 1 }, { 2, 4, 2, 4 } },
    { "split tile, uniform brick height 2", 4, 5, [](PPS& p) { splitTile(p, 1, 0, true, 1, {}); }, { 2, 2, 1 },
      { 4, 4, 4 } },
    { "split tile, brick height 5", 4, 5, [](PPS& p) { splitTile(p, 1, 0, true, 4, {}); }, { 5 }, { 4 } },
    { "split tile, explicit rows 1, 2", 4, 5, [](PPS& p) { splitTile(p, 1, 0, false, 0, { 0, 1 }); }, { 1, 2, 2 },
      { 4, 4, 4 } },
    { "second of two columns split", 6, 5,
      [](PPS& p) {
        explicitTiles(p, { 2 }, {});
        // Rows {2} give tile 1 a brick of 3 rows, and the last brick takes the remaining 2 of its
        // 5.
        splitTile(p, 2, 1, false, 0, { 2 });
      },
      { 5, 3, 2 }, { 2, 4, 4 } },
  };
  for (const Layout& l: layouts)
  {
    ParamSets ps(CHROMA_420, 32, 32, 32);
    BrickMap  map;
    build(map, ps, l.widthCtus, l.heightCtus, l.setUp);
    const uint32_t n = uint32_t(l.widthCtus * l.heightCtus);
    ASSERT_EQ(map.getNumBricks(), l.brickHeights.size()) << l.name;
    EXPECT_EQ(map.tileCount, map.getNumBricks()) << l.name;
    for (size_t i = 0; i < map.bricks.size(); i++)
    {
      EXPECT_EQ(map.bricks[i].height, l.brickHeights[i]) << l.name << " brick " << i;
      EXPECT_EQ(map.bricks[i].width, l.brickWidths[i]) << l.name << " brick " << i;
    }
    std::vector<bool> seen(n, false);
    // Each raster address must map to a distinct brick-scan address that maps back. Both brick
    // index maps must agree, and the CTU must lie inside the rectangle of its brick.
    for (uint32_t rs = 0; rs < n; rs++)
    {
      const uint32_t bs = map.getCtuRsToBsAddrMap(rs);
      ASSERT_LT(bs, n) << l.name;
      EXPECT_FALSE(seen[bs]) << l.name << " brick-scan address used twice";
      seen[bs] = true;
      EXPECT_EQ(map.getCtuBsToRsAddrMap(bs), rs) << l.name;
      EXPECT_EQ(uint32_t(map.getBrickIdxBsMap(bs)), map.getBrickIdxRsMap(rs)) << l.name;
      const Brick& b = map.bricks[map.getBrickIdxRsMap(rs)];
      const uint32_t x = rs % uint32_t(l.widthCtus);
      const uint32_t y = rs / uint32_t(l.widthCtus);
      EXPECT_TRUE(x >= b.firstColumn && x < b.firstColumn + b.width && y >= b.firstRow && y < b.firstRow + b.height)
        << l.name << " CTU " << rs;
    }
    // Past the last CTU, the brick index is -1 and the brick-scan to raster map clamps to the CTU
    // count.
    EXPECT_EQ(map.getBrickIdxBsMap(n), -1) << l.name;
    EXPECT_EQ(map.getCtuBsToRsAddrMap(n + 7), n) << l.name << ": clamped to the CTU count";
  }
}

TEST(BrickMap, OneTileAndTwoByTwoAddresses)
{
  ParamSets ps(CHROMA_420, 32, 32, 32);
  BrickMap  single;
  build(single, ps, 5, 3, [](PPS&) {});
  for (uint32_t rs = 0; rs < 15; rs++)
  {
    EXPECT_EQ(single.getCtuRsToBsAddrMap(rs), rs);
    EXPECT_EQ(single.getBrickIdxBsMap(rs), 0);
  }

  ParamSets grid(CHROMA_420, 32, 32, 32);
  BrickMap  map;
  build(map, grid, 6, 4, [](PPS& p) { explicitTiles(p, { 2 }, { 3 }); });
  // First row of the second tile column: after the 2x3 first tile.
  EXPECT_EQ(map.getCtuRsToBsAddrMap(3), 6u + 1);
  EXPECT_EQ(map.bricks[1].firstCtuAddr, 2u);
  // Brick 2 starts at column 0 of row 3, raster 3 x 6.
  EXPECT_EQ(map.bricks[2].firstCtuAddr, 18u);
  // (70, 100) is CTU column 2 and row 3, in the second tile column of the bottom tile row.
  EXPECT_EQ(map.getBrickIdxRsMap(Position(70, 100)), 3u);
  // A 6x4 picture has raster addresses 0 to 23; x = 192 is the seventh CTU column.
  EXPECT_TRUE(raisesCheck([&] { map.getBrickIdxRsMap(24u); }, "CTU address 24 outside of the picture"));
  EXPECT_TRUE(raisesCheck([&] { map.getBrickIdxRsMap(Position(192, 0)); }, "Position outside of the picture"));
}

TEST(BrickMap, LayoutsThatDoNotFitRaise)
{
  const struct
  {
    const char*               name;
    std::function<void(PPS&)> setUp;
    const char*               text;
  } cases[] = {
    { "columns fill the picture", [](PPS& p) { explicitTiles(p, { 3, 3 }, {}); },
      "Explicit tile column sizes leave no CTU for the last one" },
    { "zero-width column", [](PPS& p) { explicitTiles(p, { 0 }, {}); }, "Explicit tile column size 0 is not positive" },
    { "more rows than CTU rows", [](PPS& p) { explicitTiles(p, {}, { 1, 1, 1, 1 }); },
      "Number of tile row (5) does not fit 4 CTUs" },
    { "widths missing", [](PPS& p) {
        explicitTiles(p, { 2 }, {});
        p.tileColumnWidth.clear();
      },
      "Missing explicit tile column" },
    { "brick rows fill the tile", [](PPS& p) { splitTile(p, 1, 0, false, 0, { 1, 1 }); },
      "Brick row heights of tile 0 leave no CTU row for the last brick" },
    { "more bricks than rows", [](PPS& p) { splitTile(p, 1, 0, false, 0, { 0, 0, 0, 0 }); },
      "Tile 0 of 4 CTU rows cannot hold 5 bricks" },
    { "split flags missing", [](PPS& p) {
        splitTile(p, 1, 0, true, 0, {});
        p.brick_split_flag.clear();
      },
      "Missing brick split flags for 1 tiles" },
  };
  for (const auto& c: cases)
  {
    ParamSets ps(CHROMA_420, 32, 32, 32);
    BrickMap  map;
    // Every case uses a 6x4 picture, so e.g. rows 2 + 2 fill its four CTU rows and four explicit
    // rows leave the fifth none.
    EXPECT_TRUE(raisesCheck([&] { build(map, ps, 6, 4, c.setUp); }, c.text)) << c.name;
  }
}

TEST(BrickMap, SubstreamOfACtu)
{
  ParamSets ps(CHROMA_420, 32, 32, 32);
  BrickMap  map;
  build(map, ps, 6, 4, [](PPS& p) { explicitTiles(p, { 2 }, { 3 }); });
  Slice slice;
  slice.setPPS(ps.pps);
  // `true` treats the address as raster scan: raster 3 lies in brick 1.
  EXPECT_EQ(map.getSubstreamForCtuAddr(3, true, &slice), 1u);
  EXPECT_EQ(map.getSubstreamForCtuAddr(7, false, &slice), 1u) << "brick-scan address 7 is raster 3";
  // With entropy coding sync each CTU row of a brick gets its own substream.
  ps.pps->entropy_coding_sync_enabled_flag = true;
  // Row 3 of the picture in the last brick: 3 + (18 / 6) x 1 + (3 mod 2) x 1.
  EXPECT_EQ(map.getSubstreamForCtuAddr(21, true, &slice), 7u);
}
