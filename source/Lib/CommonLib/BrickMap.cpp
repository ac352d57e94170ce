/*
 * Builds the tile and brick layout of a picture from PPS syntax, then derives for each CTU its
 * brick index and its raster-scan and brick-scan addresses. create allocates the per-CTU arrays,
 * sized from the shared pre-calculated values. initBrickMap turns the column, row and brick sizes
 * into Brick rectangles, ordered tile by tile in raster order and top to bottom inside a tile. It
 * then calls initCtuBsRsAddrMap, because it needs that address map to fill the brick-scan index.
 * The getters answer address and substream queries from these arrays until destroy or the next
 * create.
 */
#include "BrickMap.h"

#include "ParameterSets.h"
#include "PreCalcValues.h"
#include "Slice.h"

#include <algorithm>

namespace
{
// Explicit sizes in CTUs: each at least 1, the last taking the rest, which
// must be at least 1 as well.
std::vector<uint32_t> explicitSizes(const std::vector<int>& given, uint32_t count, uint32_t total, const char* what)
{
  // A zero count, or more tiles than CTUs, is refused before count - 1 is used on the next line,
  // so that subtraction cannot wrap.
  CHECK(count == 0 || count > total, "Number of tile " << what << " (" << count << ") does not fit " << total
                                                       << " CTUs");
  CHECK(given.size() < count - 1, "Missing explicit tile " << what);
  std::vector<uint32_t> sizes;
  uint64_t              sum = 0;
  for (uint32_t i = 0; i + 1 < count; i++)
  {
    CHECK(given[i] < 1, "Explicit tile " << what << " size " << given[i] << " is not positive");
    sizes.push_back(uint32_t(given[i]));
    // The sum is kept in 64 bits so that many large sizes cannot wrap around and slip under total.
    sum += uint32_t(given[i]);
  }
  // Example: count 3, total 10, given {3, 4} yields {3, 4, 3}; given {5, 5} sums to 10 and is
  // refused, since the last size would be 0.
  CHECK(sum >= total, "Explicit tile " << what << " sizes leave no CTU for the last one");
  sizes.push_back(uint32_t(total - sum));
  return sizes;
}

// Uniform spacing: every size is the given one except the last, which takes
// the rest; the count follows from that.
std::vector<uint32_t> uniformSizes(int minus1, uint32_t total, const char* what)
{
  // Example: minus1 3 and total 10 give {4, 4, 2}; total 8 gives {4, 4}, because the loop stops
  // once what is left fits in one size.
  CHECK(minus1 < 0, "Uniform tile " << what << " size is not positive");
  const uint64_t        size = uint64_t(minus1) + 1;
  std::vector<uint32_t> sizes;
  uint64_t              left = total;
  while (left > size)
  {
    sizes.push_back(uint32_t(size));
    left -= size;
  }
  sizes.push_back(uint32_t(left));
  return sizes;
}

// Heights of the brick rows of a split tile, top to bottom.
std::vector<uint32_t> brickRowHeights(const PPS& pps, uint32_t t, uint32_t tileHeight)
{
  CHECK(pps.uniform_brick_spacing_flag.size() <= t, "Missing brick spacing of tile " << t);
  // Uniform spacing repeats one brick height as for tiles; otherwise num_brick_rows_minus1 + 1
  // bricks take explicit heights, and the last takes the rest.
  if (pps.uniform_brick_spacing_flag[t])
  {
    CHECK(pps.brick_height_minus1.size() <= t || pps.brick_height_minus1[t] < 0,
          "Invalid uniform brick height of tile " << t);
    return uniformSizes(pps.brick_height_minus1[t], tileHeight, "brick");
  }
  CHECK(pps.num_brick_rows_minus1.size() <= t || pps.num_brick_rows_minus1[t] < 0,
        "Invalid number of brick rows of tile " << t);
  const uint32_t n = uint32_t(pps.num_brick_rows_minus1[t]);
  // Each brick needs at least one CTU row, so n + 1 bricks require n < tileHeight. Example: a tile
  // of 5 rows with n = 1 and heights minus1 {1} gives {2, 3}.
  CHECK(n >= tileHeight, "Tile " << t << " of " << tileHeight << " CTU rows cannot hold " << n + 1 << " bricks");
  CHECK(pps.brick_row_height_minus1.size() <= t || pps.brick_row_height_minus1[t].size() < n,
        "Missing brick row heights of tile " << t);
  std::vector<uint32_t> heights;
  uint64_t              sum = 0;
  for (uint32_t j = 0; j < n; j++)
  {
    const int h = pps.brick_row_height_minus1[t][j];
    CHECK(h < 0, "Invalid brick row height of tile " << t);
    heights.push_back(uint32_t(h) + 1);
    sum += uint32_t(h) + 1;
  }
  CHECK(sum >= tileHeight, "Brick row heights of tile " << t << " leave no CTU row for the last brick");
  heights.push_back(uint32_t(tileHeight - sum));
  return heights;
}
}   // namespace

void BrickMap::create(const SPS& sps, const PPS& pps)
{
  // Releasing first lets a second create drop the previous arrays and bricks instead of leaking
  // them.
  destroy();
  preCalc = pps.pcv;
  CHECK(preCalc == nullptr, "Brick map of a PPS without pre-calculated values");
  // These counts come straight from the syntax; initBrickMap overwrites them with the number of
  // derived sizes, which differs under uniform spacing.
  tileColumns = uint32_t(pps.num_tile_columns_minus1) + 1;
  tileRows    = uint32_t(pps.num_tile_rows_minus1) + 1;
  tileCount   = tileColumns * tileRows;

  m_numCtus    = preCalc->sizeInCtus;
  rsBrickIndex = new uint32_t[m_numCtus];
  // The three address-indexed arrays get one extra entry for address m_numCtus, which serves as an
  // end marker.
  bsBrickIndex = new int32_t[m_numCtus + 1];
  bsToRsAddr   = new uint32_t[m_numCtus + 1];
  rsToBsAddr   = new uint32_t[m_numCtus + 1];
  bsBrickIndex[m_numCtus] = -1;
  // The extra entries are never needed for an address inside the picture;
  // they answer one past the last CTU.
  bsToRsAddr[m_numCtus] = m_numCtus;
  rsToBsAddr[m_numCtus] = m_numCtus;

  initBrickMap(sps, pps);
  tileCount = uint32_t(bricks.size());
}

void BrickMap::destroy()
{
  bricks.clear();
  delete[] rsBrickIndex;
  delete[] bsBrickIndex;
  delete[] bsToRsAddr;
  delete[] rsToBsAddr;
  rsBrickIndex = nullptr;
  bsBrickIndex = nullptr;
  bsToRsAddr   = nullptr;
  rsToBsAddr   = nullptr;
  m_numCtus    = 0;
}

void BrickMap::initBrickMap(const SPS& sps, const PPS& pps)
{
  const uint32_t w = preCalc->widthInCtus;
  const uint32_t h = preCalc->heightInCtus;

  const std::vector<uint32_t> colWidths =
    pps.uniform_tile_spacing_flag ? uniformSizes(pps.tile_cols_width_minus1, w, "column")
                                  : explicitSizes(pps.tileColumnWidth, tileColumns, w, "column");
  const std::vector<uint32_t> rowHeights =
    pps.uniform_tile_spacing_flag ? uniformSizes(pps.tile_rows_height_minus1, h, "row")
                                  : explicitSizes(pps.tileRowHeight, tileRows, h, "row");
  // Uniform spacing decides the counts by itself, so the counts set in create are replaced here;
  // explicit sizes leave them unchanged.
  tileColumns = uint32_t(colWidths.size());
  tileRows    = uint32_t(rowHeights.size());
  tileCount   = tileColumns * tileRows;

  std::vector<uint32_t> firstColumn(tileColumns, 0);
  std::vector<uint32_t> firstRow(tileRows, 0);
  // Prefix sums give each column's first CTU column; widths {4, 4, 2} give {0, 4, 8}. Rows work
  // the same way.
  for (uint32_t i = 1; i < tileColumns; i++)
  {
    firstColumn[i] = firstColumn[i - 1] + colWidths[i - 1];
  }
  for (uint32_t j = 1; j < tileRows; j++)
  {
    firstRow[j] = firstRow[j - 1] + rowHeights[j - 1];
  }

  // All split flags are checked before the loop indexes them by tile.
  CHECK(pps.brick_splitting_present_flag && pps.brick_split_flag.size() < tileCount,
        "Missing brick split flags for " << tileCount << " tiles");
  bricks.clear();
  for (uint32_t t = 0; t < tileCount; t++)
  {
    // Tiles are numbered in raster order over the tile grid.
    const uint32_t col = t % tileColumns;
    const uint32_t row = t / tileColumns;
    std::vector<uint32_t> heights;
    // An unsplit tile becomes a single brick of the tile's full height.
    if (!pps.brick_splitting_present_flag || !pps.brick_split_flag[t])
    {
      heights.push_back(rowHeights[row]);
    }
    else
    {
      heights = brickRowHeights(pps, t, rowHeights[row]);
    }
    // The bricks of one tile are stacked downward from the tile's top row, so they are appended
    // top to bottom.
    uint32_t y = firstRow[row];
    for (uint32_t height: heights)
    {
      Brick brick;
      brick.width        = colWidths[col];
      brick.height       = height;
      brick.firstColumn  = firstColumn[col];
      brick.firstRow     = y;
      brick.firstCtuAddr = brick.firstColumn + brick.firstRow * w;
      bricks.push_back(brick);
      y += height;
    }
  }

  // This must run before the loop below, which reads rsToBsAddr to store each brick index at its
  // brick-scan address.
  initCtuBsRsAddrMap();

  for (uint32_t i = 0; i < bricks.size(); i++)
  {
    const Brick& b = bricks[i];
    for (uint32_t y = b.firstRow; y < b.firstRow + b.height; y++)
    {
      for (uint32_t x = b.firstColumn; x < b.firstColumn + b.width; x++)
      {
        const uint32_t rs          = x + y * w;
        rsBrickIndex[rs]           = i;
        bsBrickIndex[rsToBsAddr[rs]] = int32_t(i);
      }
    }
  }
}

void BrickMap::initCtuBsRsAddrMap()
{
  if (m_numCtus == 0 || bricks.empty())
  {
    return;
  }
  const uint32_t w = preCalc->widthInCtus;
  for (uint32_t rs = 0; rs < m_numCtus; rs++)
  {
    const uint32_t x = rs % w;
    const uint32_t y = rs / w;
    size_t         k = 0;
    // Bricks are ordered by tile in raster order, then top to bottom. So every brick before the
    // one holding (x, y) ends left of x or at or above y. The first brick whose right and bottom
    // edges both lie past the CTU is therefore its own.
    while (k + 1 < bricks.size()
           && !(x < bricks[k].firstColumn + bricks[k].width && y < bricks[k].firstRow + bricks[k].height))
    {
      k++;
    }
    // Brick-scan address = the CTUs of all earlier bricks plus the raster offset inside the brick.
    // Example: width 4, two tile columns 2 wide, 2 rows, no splits. Raster 2 (x 2, y 0) lies in
    // brick 1, giving 4 + 0 = 4; raster 4 (x 0, y 1) lies in brick 0, giving 2.
    uint32_t before = 0;
    for (size_t i = 0; i < k; i++)
    {
      before += bricks[i].width * bricks[i].height;
    }
    const Brick& b = bricks[k];
    rsToBsAddr[rs] = before + (y - b.firstRow) * b.width + (x - b.firstColumn);
  }
  // Inverting the finished map fills every entry, because the sizes sum to the picture's width and
  // height, so the bricks cover each CTU exactly once.
  for (uint32_t rs = 0; rs < m_numCtus; rs++)
  {
    bsToRsAddr[rsToBsAddr[rs]] = rs;
  }
}

uint32_t BrickMap::getSubstreamForCtuAddr(const uint32_t ctuAddr, const bool isRasterAddr, const Slice* slice) const
{
  const bool     wpp = slice->getPPS()->entropy_coding_sync_enabled_flag;
  const uint32_t w   = preCalc->widthInCtus;
  // There is a single substream when the picture has one brick and either WPP is off or there are
  // fewer than two CTU rows.
  if ((!wpp || preCalc->heightInCtus < 2) && bricks.size() < 2)
  {
    return 0;
  }
  const uint32_t rs = isRasterAddr ? ctuAddr : getCtuBsToRsAddrMap(ctuAddr);
  const uint32_t b  = getBrickIdxRsMap(rs);
  // Without WPP, each brick is its own substream.
  if (!wpp)
  {
    return b;
  }
  // With WPP, each CTU row of a brick gets a substream. In the layout above, raster 6 (x 2, y 1)
  // lies in brick 1, which starts at raster 2: 6/4 + (2/4)*1 + (1%2)*2 = 1 + 0 + 2 = 3. Raster 5,
  // in brick 0, gives 1 + 0 + 0 = 1.
  return rs / w + (bricks[b].firstCtuAddr / w) * (tileColumns - 1) + (b % tileColumns) * bricks[b].height;
}

uint32_t BrickMap::getBrickIdxRsMap(uint32_t ctuRsAddr) const
{
  CHECK(ctuRsAddr >= m_numCtus, "CTU address " << ctuRsAddr << " outside of the picture");
  return rsBrickIndex[ctuRsAddr];
}

uint32_t BrickMap::getBrickIdxRsMap(const Position& lumaPos) const
{
  CHECK(lumaPos.x < 0 || lumaPos.y < 0, "Position outside of the picture");
  // The luma sample position is turned into a CTU column and row before the raster lookup; with
  // 128-sample CTUs, x 300 gives column 2.
  const uint32_t col = uint32_t(lumaPos.x) / preCalc->ctuWidth;
  const uint32_t row = uint32_t(lumaPos.y) / preCalc->ctuHeight;
  CHECK(col >= preCalc->widthInCtus || row >= preCalc->heightInCtus, "Position outside of the picture");
  return rsBrickIndex[col + row * preCalc->widthInCtus];
}

int BrickMap::getBrickIdxBsMap(uint32_t ctuBsAddr) const
{
  // Address m_numCtus is accepted here and reads the -1 end entry.
  CHECK(ctuBsAddr > m_numCtus, "CTU address " << ctuBsAddr << " outside of the picture");
  return bsBrickIndex[ctuBsAddr];
}

uint32_t BrickMap::getCtuBsToRsAddrMap(uint32_t ctuBsAddr) const { return bsToRsAddr[std::min(ctuBsAddr, m_numCtus)]; }

uint32_t BrickMap::getCtuRsToBsAddrMap(uint32_t ctuRsAddr) const
{
  CHECK(ctuRsAddr >= m_numCtus, "CTU address " << ctuRsAddr << " outside of the picture");
  return rsToBsAddr[ctuRsAddr];
}
