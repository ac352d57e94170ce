/*
 * Builds and releases the process-wide lookup tables declared in Rom.h, and defines the constant
 * tables next to them. initROM first releases any earlier tables and fills the log2 tables. It
 * then creates the shared size-index map and builds every coefficient scan from ScanGenerator
 * walks, followed by the triangle motion-storage masks and the triangle blending weights. The log2
 * tables must come first because the grouped scans read g_aucLog2. Scan and weight arrays are
 * allocated on the heap and owned through the global pointer tables until destroyROM deletes them
 * and nulls the slots. The bi-prediction helpers and NAL type names read fixed tables, except that
 * deriveWeightIdxBits reads the coding order that resetGbiCodingOrder fills.
 */
#include "Rom.h"

#include "Common.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// Size-index map
// ---------------------------------------------------------------------------

void SizeIndexInfo::xInitLastPass()
{
  // Every size starts unsplittable and the reverse map starts empty, so a repeated init rebuilds
  // both instead of appending to them.
  sizeIsSplittable.assign(indexOfSize.size(), false);
  sizeOfIndex.clear();

  // Sides are collected during this pass and numbered only after it; the list may hold duplicates
  // and 0, which the second loop skips.
  std::vector<unsigned> notedSizes;
  int                   nextIndex = 0;
  for (unsigned i = 0; i < indexOfSize.size(); i++)
  {
    // Any value other than -1 marks a listed side, and that marker is replaced by the next
    // consecutive index. With the power-of-two map up to 128, side 1 gets 0, side 2 gets 1, side 4
    // gets 2, and so on up to side 128, which gets 7.
    const bool hasIndex = indexOfSize[i] != -1;
    if (hasIndex)
    {
      indexOfSize[i] = nextIndex++;
      sizeOfIndex.push_back(int(i));
    }
    // indexOfSize[i / 2] was renumbered in an earlier iteration and is still unequal to -1 if
    // listed. For side 16, side 8 is listed, so side 16 is splittable; sides 1 and 2 never are.
    if (hasIndex && i >= 4 && indexOfSize[i / 2] != -1)
    {
      sizeIsSplittable[i] = true;
    }
    // A side of a quarter (or half) length may be needed by splits although
    // it was not listed; it is numbered after the direct sizes.
    const unsigned e = (i % 4 == 0) ? i >> 2 : i >> 1;
    // Sides divisible by 4 note their quarter and others note their half, so side 1 notes 0, side
    // 2 notes 1 and side 8 notes 2. In the power-of-two map only 0 is ever unlisted, and the
    // second loop skips it.
    if (hasIndex && indexOfSize[e] == -1)
    {
      notedSizes.push_back(e);
    }
  }

  // Counted before the noted sides are appended, so indices below it are sides that init listed;
  // initScanTables builds ungrouped scans only for those.
  directSizeCount = uint32_t(sizeOfIndex.size());

  for (const unsigned e: notedSizes)
  {
    // Skips side 0, and skips sides already numbered, including repeats in notedSizes.
    if (e != 0 && indexOfSize[e] == -1)
    {
      indexOfSize[e] = nextIndex++;
      sizeOfIndex.push_back(int(e));
    }
  }
}

void SizeIndexInfoLog2::init(unsigned maxSize)
{
  indexOfSize.clear();
  // indexOfSize gets maxSize + 1 entries so that a side can index it directly; idxFrom rejects any
  // larger side.
  for (unsigned i = 0; i <= maxSize; i++)
  {
    // i & (i - 1) clears the lowest set bit and leaves 0 only for powers of two; the i != 0 test
    // keeps side 0 out.
    const bool isPowerOfTwo = i != 0 && (i & (i - 1)) == 0;
    indexOfSize.push_back(isPowerOfTwo ? int(i) : -1);
  }
  // The values pushed here are only tested against -1 and are then overwritten with consecutive
  // indices.
  xInitLastPass();
}

// ---------------------------------------------------------------------------
// Scan generator
// ---------------------------------------------------------------------------

uint32_t ScanGenerator::GetNextIndex(uint32_t offsetX, uint32_t offsetY)
{
  // The index is taken before stepping, so the first call returns the top-left position plus the
  // offsets. A stride wider than the block maps a group's positions into the raster of a larger
  // block.
  const uint32_t rtn = offsetX + m_column + (offsetY + m_line) * m_stride;

  switch (m_scanType)
  {
  case SCAN_DIAG:
    // Moves up-right along the current diagonal until it reaches the top row or the right edge. On
    // a 4x2 block the (x, y) order is (0,0), (0,1), (1,0), (1,1), (2,0), (2,1), (3,0), (3,1).
    if (m_line > 0 && m_column + 1 != m_blockWidth)
    {
      m_column++;
      m_line--;
    }
    else
    {
      // The next diagonal has an x + y that is one larger, and it starts at x = 0 with y equal to
      // that sum.
      m_line   = m_column + m_line + 1;
      m_column = 0;
      // Diagonals of wide blocks start on the bottom row once they pass it.
      if (m_line >= m_blockHeight)
      {
        // In the 4x2 trace, after (1,0) the sum becomes 2, which is past the last row, so the
        // diagonal starts at (1,1) instead.
        m_column = m_line - m_blockHeight + 1;
        m_line   = m_blockHeight - 1;
      }
    }
    break;

  case SCAN_TRAV_HOR:
    // Even rows run left to right and odd rows right to left, and the end of a row steps down one
    // row in the same column; a 3-wide block gives (0,0), (1,0), (2,0), (2,1), (1,1), (0,1).
    if (m_line % 2 == 0)
    {
      if (m_column == m_blockWidth - 1)
      {
        m_line++;
      }
      else
      {
        m_column++;
      }
    }
    else if (m_column == 0)
    {
      m_line++;
    }
    else
    {
      m_column--;
    }
    break;

  case SCAN_TRAV_VER:
    // The same walk transposed: even columns go downwards and odd columns go upwards.
    if (m_column % 2 == 0)
    {
      if (m_line == m_blockHeight - 1)
      {
        m_column++;
      }
      else
      {
        m_line++;
      }
    }
    else if (m_line == 0)
    {
      m_column++;
    }
    else
    {
      m_line--;
    }
    break;

  default:
    // A scan type outside the three handled ones is reported through THROW_AT before any position
    // is returned.
    THROW_AT("GetNextIndex", "../source/Lib/CommonLib/Rom", 179,
             "ERROR: Unknown scan type \"" << m_scanType << "\"in ScanGenerator::GetNextIndex");
  }

  // Callers take exactly width * height positions; the step after the last position leaves the
  // block and is never read.
  return rtn;
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

int8_t g_aucLog2[LOG2_TABLE_ENTRIES];
int8_t g_aucNextLog2[LOG2_TABLE_ENTRIES];
// Filled with exactly the same floor values as g_aucLog2.
int8_t g_aucPrevLog2[LOG2_TABLE_ENTRIES];

// Created by initROM and deleted by destroyROM; it is null before the first initROM and after
// destroyROM.
SizeIndexInfo* gp_sizeIdxInfo = nullptr;

// Slots for sizes that are never built stay null from static zero-initialisation, which lets
// destroyROM delete[] every slot without checking.
ScanElement* g_scanOrder[SCAN_NUMBER_OF_GROUP_TYPES][SCAN_NUMBER_OF_TYPES][SCAN_SIZE_INDEX_SLOTS][SCAN_SIZE_INDEX_SLOTS];
// Stored by value, so destroyROM frees nothing here; initScanTables fills only the first eight
// rows.
ScanElement  g_coefTopLeftDiagScan8x8[SCAN_SIZE_INDEX_SLOTS][TOP_LEFT_SCAN_8x8_SIZE];

// Only the top-left 2^h by 2^w units of each mask are written, and the rest stays zero.
uint8_t g_triangleMvStorage[NUM_TRIANGLE_DIRS][TRIANGLE_MASK_SIZES][TRIANGLE_MASK_SIZES][TRIANGLE_MASK_UNITS]
                           [TRIANGLE_MASK_UNITS];
// Each pointer refers to a heap array created by initTriangleWeights and released by destroyROM.
int16_t* g_triangleWeights[MAX_NUM_CHANNEL_TYPE][NUM_TRIANGLE_DIRS][TRIANGLE_WEIGHT_SIZES][TRIANGLE_WEIGHT_SIZES];

// Coefficient groups are 4x4 where the block allows; narrow blocks keep 16
// coefficients per group (1x16, 2x8, 8x2, 16x1) or fewer when smaller.
const uint32_t g_log2SbbSize[NUM_LOG2_BLOCK_SIDES][NUM_LOG2_BLOCK_SIDES][2] = {
  { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 4 }, { 0, 4 }, { 0, 4 } },
  { { 1, 0 }, { 1, 1 }, { 1, 1 }, { 1, 3 }, { 1, 3 }, { 1, 3 }, { 1, 3 }, { 1, 3 } },
  { { 2, 0 }, { 1, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
  { { 3, 0 }, { 3, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
  { { 4, 0 }, { 3, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
  { { 4, 0 }, { 3, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
  { { 4, 0 }, { 3, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
  { { 4, 0 }, { 3, 1 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 2 } },
};

// The list-0 weight is g_GbiWeightBase minus the entry, so each index's pair sums to 8: index 2
// gives 4 and 4, and index 0 gives 10 for list 0 and -2 for list 1.
const int8_t g_GbiWeights[GBI_NUM]     = { -2, 3, 4, 5, 10 };
const int8_t g_GbiWeightBase           = 8;
// 1 << g_GbiLog2WeightBase equals g_GbiWeightBase.
const int8_t g_GbiLog2WeightBase       = 3;
const int8_t g_GbiSearchOrder[GBI_NUM] = { 2, 0, 4, 1, 3 };
// Both are filled by resetGbiCodingOrder and hold zeros until then.
int8_t       g_GbiParsingOrder[GBI_NUM];
int8_t       g_GbiCodingOrder[GBI_NUM];

// Cleared to false by every initROM.
bool g_isReusedUniMVsFilled[REUSED_UNI_MV_FLAGS];

namespace
{
void initLog2Tables()
{
  for (int k = 0; k < LOG2_TABLE_ENTRIES; k++)
  {
    const int log2     = int(floorLog2(uint32_t(k)));
    // For k = 5 the floor is 2 and 5 & 4 is nonzero, so the ceiling is 3; for k = 8, 8 & 7 is 0,
    // so both are 3; entries 0 and 1 get a ceiling of 0.
    const int ceilLog2 = (k < 2) ? 0 : log2 + ((k & (k - 1)) != 0 ? 1 : 0);

    g_aucLog2[k]     = int8_t(log2);
    g_aucPrevLog2[k] = int8_t(log2);
    g_aucNextLog2[k] = int8_t(ceilLog2);
  }
}

void setScanElement(ScanElement& elem, uint32_t idx, uint32_t width)
{
  // x and y are derived from the raster index, so idx must have been computed with this same width
  // as its stride.
  elem.idx = idx;
  elem.x   = uint16_t(idx % width);
  elem.y   = uint16_t(idx / width);
}

ScanElement* buildUngroupedScan(uint32_t width, uint32_t height, CoeffScanType scanType)
{
  // Ownership passes to g_scanOrder, and destroyROM releases the array with delete[].
  ScanElement*  scan = new ScanElement[width * height];
  // The stride equals the width, so each returned index is already the raster index.
  ScanGenerator gen(width, height, width, scanType);
  for (uint32_t i = 0; i < width * height; i++)
  {
    setScanElement(scan[i], gen.GetNextIndex(0, 0), width);
  }
  return scan;
}

// Only the top-left 32x32 region carries coefficients; the positions beyond
// it point at the block's last position.
ScanElement* buildGroupedScan(uint32_t width, uint32_t height, CoeffScanType scanType)
{
  // Sides must be powers of two up to 128, because g_aucLog2 turns them into the row and column of
  // the 8x8 g_log2SbbSize.
  const uint32_t log2W        = g_aucLog2[width];
  const uint32_t log2H        = g_aucLog2[height];
  const uint32_t log2GW       = g_log2SbbSize[log2W][log2H][0];
  const uint32_t log2GH       = g_log2SbbSize[log2W][log2H][1];
  const uint32_t groupWidth   = 1u << log2GW;
  const uint32_t groupHeight  = 1u << log2GH;
  // Group counts cover at most 32 samples per side. For 64x64 the groups are 4x4 (16 positions), 8
  // across and 8 down, so 64 groups fill the first 1024 of 4096 entries; at or below 32 the groups
  // tile the whole block.
  const uint32_t groupsAcross = std::min(width, 32u) >> log2GW;
  const uint32_t groupsDown   = std::min(height, 32u) >> log2GH;
  const uint32_t groupSize    = groupWidth * groupHeight;
  const uint32_t totalGroups  = groupsAcross * groupsDown;

  ScanElement* scan = new ScanElement[width * height];
  // Prefilling is needed only when a side exceeds 32; otherwise the group loop writes every entry.
  if (width > 32 || height > 32)
  {
    for (uint32_t i = 0; i < width * height; i++)
    {
      scan[i] = ScanElement{ width * height - 1, uint16_t(width - 1), uint16_t(height - 1) };
    }
  }

  // Walks group positions in group units; the index it returns is discarded, and only GetCurrentX
  // and GetCurrentY are read.
  ScanGenerator groupGen(groupsAcross, groupsDown, groupWidth, scanType);
  for (uint32_t group = 0; group < totalGroups; group++)
  {
    // The current group is read before the generator advances at the end of the loop body;
    // advancing first would skip group 0.
    const uint32_t offsetX = groupGen.GetCurrentX() * groupWidth;
    const uint32_t offsetY = groupGen.GetCurrentY() * groupHeight;
    // A fresh generator per group, using the full block width as stride, turns in-group positions
    // plus the sample offsets into raster indices of the whole block; group g fills entries g *
    // groupSize to g * groupSize + groupSize - 1.
    ScanGenerator  posGen(groupWidth, groupHeight, width, scanType);
    for (uint32_t pos = 0; pos < groupSize; pos++)
    {
      setScanElement(scan[group * groupSize + pos], posGen.GetNextIndex(offsetX, offsetY), width);
    }
    groupGen.GetNextIndex(0, 0);
  }
  return scan;
}

void initScanTables()
{
  // A local map, separate from gp_sizeIdxInfo, supplies the width and height indices the tables
  // are addressed by: indices 0 to 7 for sides 1 to 128.
  SizeIndexInfoLog2 sizeInfo;
  sizeInfo.init(MAX_ROM_BLOCK_SIZE);
  const uint32_t numSizes = uint32_t(sizeInfo.sizeOfIndex.size());

  for (uint32_t w = 0; w < numSizes; w++)
  {
    for (uint32_t h = 0; h < numSizes; h++)
    {
      const uint32_t width  = sizeInfo.sizeOfIndex[w];
      const uint32_t height = sizeInfo.sizeOfIndex[h];
      for (int t = 0; t < SCAN_NUMBER_OF_TYPES; t++)
      {
        const CoeffScanType scanType = CoeffScanType(t);
        // Ungrouped scans exist only for listed sizes, while grouped scans are built for every
        // pair; with this map every index is listed, so both exist for all 64 pairs.
        if (w < sizeInfo.directSizeCount && h < sizeInfo.directSizeCount)
        {
          g_scanOrder[SCAN_UNGROUPED][t][w][h] = buildUngroupedScan(width, height, scanType);
        }
        g_scanOrder[SCAN_GROUPED_4x4][t][w][h] = buildGroupedScan(width, height, scanType);
      }
    }
  }

  // idx8 is 3 here, because sides 1, 2 and 4 take indices 0 to 2.
  const int          idx8           = sizeInfo.idxFrom(8);
  const ScanElement* groupedDiag8x8 = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][idx8][idx8];
  for (uint32_t w = 0; w < numSizes; w++)
  {
    const uint32_t width = sizeInfo.sizeOfIndex[w];
    for (int i = 0; i < TOP_LEFT_SCAN_8x8_SIZE; i++)
    {
      ScanElement& elem = g_coefTopLeftDiagScan8x8[w][i];
      elem.x            = groupedDiag8x8[i].x;
      elem.y            = groupedDiag8x8[i].y;
      // Only the raster index depends on the block width: position (3, 2) gives 35 in a 16-wide
      // block and 67 in a 32-wide block.
      elem.idx          = elem.x + elem.y * width;
    }
  }
}

void initTriangleMvStorage()
{
  for (int hIdx = 0; hIdx < TRIANGLE_MASK_SIZES; hIdx++)
  {
    for (int wIdx = 0; wIdx < TRIANGLE_MASK_SIZES; wIdx++)
    {
      // Non-square blocks are compared on the grid of their shorter side.
      const int rW = std::max(0, wIdx - hIdx);
      const int rH = std::max(0, hIdx - wIdx);
      // s is the last unit index along the shorter side after scaling, and the anti-diagonal is
      // where ix + iy equals it.
      const int s  = std::max((1 << wIdx) >> rW, (1 << hIdx) >> rH) - 1;
      for (int y = 0; y < (1 << hIdx); y++)
      {
        for (int x = 0; x < (1 << wIdx); x++)
        {
          // Example: a mask 8 units wide and 2 high (wIdx 3, hIdx 1) gives rW 2 and s 1. Unit x 5,
          // y 0 maps to ix 1, iy 0, so direction 0 stores 0, and direction 1, where ix + iy equals
          // s, stores 2.
          const int ix = x >> rW;
          const int iy = y >> rH;
          // Direction 0 stores 2 on the main diagonal, 1 below it and 0 above it.
          g_triangleMvStorage[0][hIdx][wIdx][y][x] = (ix == iy) ? 2 : (iy > ix ? 1 : 0);
          // Direction 1 stores 2 on the anti-diagonal, 1 past it towards the bottom-right and 0
          // before it.
          g_triangleMvStorage[1][hIdx][wIdx][y][x] = (ix + iy == s) ? 2 : (ix + iy > s ? 1 : 0);
        }
      }
    }
  }
}

int16_t clipWeight(int maxValue, int v)
{
  // Clamps v into 0..maxValue; for example, maxValue 8 maps -3 to 0 and 11 to 8.
  return int16_t(std::min(maxValue, std::max(0, v)));
}

void initTriangleWeights()
{
  for (int hIdx = 0; hIdx < TRIANGLE_WEIGHT_SIZES; hIdx++)
  {
    for (int wIdx = 0; wIdx < TRIANGLE_WEIGHT_SIZES; wIdx++)
    {
      // Index 0 means side 2 and index 6 means side 128, which matches the [log2 side - 1]
      // addressing.
      const int height = 2 << hIdx;
      const int width  = 2 << wIdx;
      int16_t*  weights[MAX_NUM_CHANNEL_TYPE][NUM_TRIANGLE_DIRS];
      for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
      {
        for (int dir = 0; dir < NUM_TRIANGLE_DIRS; dir++)
        {
          // The trailing entries are zeroed so that nothing reads them undefined.
          weights[ch][dir] = new int16_t[width * height + TRIANGLE_WEIGHT_PADDING]();
          g_triangleWeights[ch][dir][hIdx][wIdx] = weights[ch][dir];
        }
      }

      for (int y = 0; y < height; y++)
      {
        for (int x = 0; x < width; x++)
        {
          int u, v, d1;
          // On a non-square block the longer coordinate is divided by the side ratio so that the
          // diagonal runs corner to corner; for an 8x4 block r is 2.
          if (width > height)
          {
            const int r = width / height;
            u           = x / r;
            v           = y;
            d1          = (height - 1 - v) - u;
          }
          else
          {
            const int r = height / width;
            u           = x;
            v           = y / r;
            d1          = (width - 1 - u) - v;
          }
          const int d0  = u - v;
          const int pos = y * width + x;
          // Luma ramps from 0 to 8 across the diagonal band, while chroma ramps from 0 to 4 and is
          // doubled, ending at 8 in steps of 2. Example for 8x4 at x 5, y 1: u 2, v 1 and d0 1
          // give luma 5 and chroma 6, and d1 0 gives luma 4 and chroma 4.
          weights[CHANNEL_TYPE_LUMA][0][pos]   = clipWeight(8, d0 + 4);
          weights[CHANNEL_TYPE_LUMA][1][pos]   = clipWeight(8, d1 + 4);
          weights[CHANNEL_TYPE_CHROMA][0][pos] = int16_t(2 * clipWeight(4, d0 + 2));
          weights[CHANNEL_TYPE_CHROMA][1][pos] = int16_t(2 * clipWeight(4, d1 + 2));
        }
      }
    }
  }
}
}  // namespace

void initROM()
{
  // The decoder application builds the tables once per opened bitstream;
  // the previous run's arrays are released rather than overwritten.
  destroyROM();

  // Must run before initScanTables, because buildGroupedScan reads g_aucLog2.
  initLog2Tables();

  // Built with the same maximum as the scan tables, so its indices address g_scanOrder too.
  gp_sizeIdxInfo = new SizeIndexInfoLog2;
  gp_sizeIdxInfo->init(MAX_ROM_BLOCK_SIZE);

  initScanTables();
  initTriangleMvStorage();
  initTriangleWeights();

  std::memset(g_isReusedUniMVsFilled, 0, sizeof(g_isReusedUniMVsFilled));
}

void destroyROM()
{
  // delete[] on a null slot does nothing, so slots that were never built and repeated calls do no
  // harm; resetting the slots to null keeps later deletes from running twice.
  for (auto& perGrouping: g_scanOrder)
  {
    for (auto& perType: perGrouping)
    {
      for (auto& perWidth: perType)
      {
        for (ScanElement*& scan: perWidth)
        {
          delete[] scan;
          scan = nullptr;
        }
      }
    }
  }

  delete gp_sizeIdxInfo;
  gp_sizeIdxInfo = nullptr;

  for (auto& perChannel: g_triangleWeights)
  {
    for (auto& perDir: perChannel)
    {
      for (auto& perHeight: perDir)
      {
        for (int16_t*& weights: perHeight)
        {
          delete[] weights;
          weights = nullptr;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Generalised bi-prediction
// ---------------------------------------------------------------------------

int8_t getGbiWeight(uint8_t gbiIdx, uint8_t refList)
{
  // A nonzero refList returns the table weight unchanged.
  return refList != 0 ? g_GbiWeights[gbiIdx] : int8_t(g_GbiWeightBase - g_GbiWeights[gbiIdx]);
}

void resetGbiCodingOrder(bool decoding, const CodingStructure& cs)
{
  // The equal weighting first, then alternately one above and one below it.
  static const int8_t parsingOrder[GBI_NUM] = { 2, 3, 1, 4, 0 };
  // The parsing order is restored on every call, but its inverse, the coding order, is written
  // only when not decoding. For example, parsingOrder[1] is 3, so g_GbiCodingOrder[3] becomes 1.
  for (int i = 0; i < GBI_NUM; i++)
  {
    g_GbiParsingOrder[i] = parsingOrder[i];
    if (!decoding)
    {
      g_GbiCodingOrder[parsingOrder[i]] = int8_t(i);
    }
  }
}

uint32_t deriveWeightIdxBits(uint8_t gbiIdx)
{
  const int codedIdx = g_GbiCodingOrder[gbiIdx];
  // Coded indices 0, 1 and 2 return 1, 2 and 3, while 3 and 4 both return 4; weight index 4 has
  // coded index 3 after resetGbiCodingOrder, so it returns 4.
  return codedIdx <= 2 ? uint32_t(codedIdx + 1) : 4u;
}

// ---------------------------------------------------------------------------
// NAL unit type names
// ---------------------------------------------------------------------------

const char* nalUnitTypeToString(NalUnitType type)
{
  static const char* const names[NAL_UNIT_CODED_SLICE_GRA + 1] = {
    "PPS",        "AUD",      "Prefix SEI", "Suffix SEI", "APS",  "UNK", "UNK", "UNK",  // 0 to 7
    "TRAIL",      "STSA",     "RADL",       "RASL",       "UNK",  "UNK", "UNK", "UNK",  // 8 to 15
    "DPS",        "SPS",      "EOS",        "EOB",        "VPS",  "UNK", "UNK", "UNK",  // 16 to 23
    "IDR_W_RADL", "IDR_N_LP", "CRA",        "GRA",                                      // 24 to 27
  };
  // The unsigned cast also pushes negative values above the bound, so any type outside the array
  // yields UNK.
  return uint32_t(type) > uint32_t(NAL_UNIT_CODED_SLICE_GRA) ? "UNK" : names[type];
}

// For every group g, g_uiGroupIdx[g_uiMinInGroup[g]] equals g; for example, position 12 is the
// first position of group 7.
const uint32_t g_uiGroupIdx[32]   = { 0, 1, 2, 3, 4, 4, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
                                      8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9 };
const uint32_t g_uiMinInGroup[10] = { 0, 1, 2, 3, 4, 6, 8, 12, 16, 24 };

// Non-decreasing from 0 to 3 across the 32 sums.
const uint32_t g_auiGoRiceParsCoeff[32] = { 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                            2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3 };

// Each row is non-decreasing across the 32 sums.
const int g_auiGoRicePosCoeff0[3][32] = {
  { 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8 },
  { 1, 1, 1, 1, 2, 3, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16 },
  { 1, 1, 2, 2, 2, 3, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16 }
};

// Indexed directly by the mode with no bound check here, so callers must keep the mode within 0 to
// 66.
const uint8_t g_chroma422IntraAngleMappingTable[67] = {
  0,  1,  61, 62, 63, 64, 65, 66, 2,  3,  4,  6,  8,  10, 12, 13, 14, 16, 18, 20, 22, 23, 24,
  26, 28, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 44, 44, 45, 46, 46, 46, 47,
  48, 48, 48, 49, 50, 51, 52, 52, 52, 53, 54, 54, 54, 55, 56, 56, 56, 57, 58, 59, 60
};
