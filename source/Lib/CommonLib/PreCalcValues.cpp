/*
 * Derives once from an SPS the CTU and minimum-CU geometry, the picture size in CTUs and three
 * rows of default partitioning limits, then answers per-slice queries for those limits. The
 * constructor runs the SPS geometry checks before anything else, so no table lookup or shift sees
 * an unchecked value. Each limit getter with a slice override takes the slice's own value, else
 * the stored default in the row getValIdx selects. Equality compares the sizes and flags it
 * stores, leaving out masks, logarithms and products that follow from them.
 */
#include "PreCalcValues.h"

#include "ParameterSets.h"
#include "Rom.h"
#include "Slice.h"

#include <algorithm>
#include <tuple>

namespace
{
// The CTU geometry indexes the 0..128 logarithm table and shifts by the CU depth,
// so both are tested before anything is derived from them.
const SPS& checkedGeometry(const SPS& sps)
{
  // The upper bound keeps g_aucLog2[ctuWidth] and g_aucLog2[ctuHeight] inside the table; a size of
  // zero would also make the mask ctuWidth - 1 wrap around.
  CHECK(sps.m_maxCuWidth < 1 || sps.m_maxCuWidth > MAX_ROM_BLOCK_SIZE || sps.m_maxCuHeight < 1
          || sps.m_maxCuHeight > MAX_ROM_BLOCK_SIZE,
        "Invalid CTU size " << sps.m_maxCuWidth << "x" << sps.m_maxCuHeight);
  // Depths above 7 are refused before they reach the shifts by m_maxCuDepth and the 1u << (2 *
  // depth) count of parts in a CTU.
  CHECK(sps.m_maxCuDepth < 0 || sps.m_maxCuDepth > 7, "Invalid maximum CU depth " << sps.m_maxCuDepth);
  CHECK(sps.m_log2DiffMaxMinCuSize < 0 || sps.m_log2DiffMaxMinCuSize > 7,
        "Invalid CU size range " << sps.m_log2DiffMaxMinCuSize);
  CHECK(sps.log2_min_luma_coding_block_size < 0 || sps.log2_min_luma_coding_block_size > 7,
        "Invalid minimum CU size " << sps.log2_min_luma_coding_block_size);
  CHECK(sps.pic_width_max_in_luma_samples < 0 || sps.pic_height_max_in_luma_samples < 0,
        "Invalid picture size " << sps.pic_width_max_in_luma_samples << "x" << sps.pic_height_max_in_luma_samples);
  return sps;
}

// Ceiling division done in 64 bits, so a sample count near the int limit cannot overflow. For
// example, 1920 samples with 128-sample CTUs give (1920 + 127) / 128 = 15, and 1080 samples give
// 1207 / 128 = 9.
unsigned ctusAlong(int samples, int ctuSize)
{
  return unsigned((int64_t(samples) + ctuSize - 1) / ctuSize);
}
}   // namespace

// Members are initialised in declaration order, and chromaFormat is declared first, so
// checkedGeometry validates the SPS before any later initializer reads it. fastDeltaQpCuMaxSize
// lies between 32 and the CTU height: with 128-sample CTUs and a size range of 2, 128 >> 2 = 32 is
// kept.
PreCalcValues::PreCalcValues(const SPS& sps, const PPS& pps, bool isEncoder_)
  : chromaFormat(checkedGeometry(sps).chroma_format_idc)
  , multiBlock422(false)
  , ctuWidth(unsigned(sps.m_maxCuWidth))
  , ctuHeight(unsigned(sps.m_maxCuHeight))
  , ctuWidthMask(ctuWidth - 1)
  , ctuHeightMask(ctuHeight - 1)
  , ctuWidthLog2(unsigned(g_aucLog2[ctuWidth]))
  , ctuHeightLog2(unsigned(g_aucLog2[ctuHeight]))
  , minCuWidth(ctuWidth >> sps.m_maxCuDepth)
  , minCuHeight(ctuHeight >> sps.m_maxCuDepth)
  , minCuWidthLog2(unsigned(g_aucLog2[minCuWidth]))
  , minCuHeightLog2(unsigned(g_aucLog2[minCuHeight]))
  , partsInCtuWidth(1u << sps.m_maxCuDepth)
  , partsInCtuHeight(1u << sps.m_maxCuDepth)
  , partsInCtu(1u << (2 * sps.m_maxCuDepth))
  , widthInCtus(ctusAlong(sps.pic_width_max_in_luma_samples, sps.m_maxCuWidth))
  , heightInCtus(ctusAlong(sps.pic_height_max_in_luma_samples, sps.m_maxCuHeight))
  , sizeInCtus(widthInCtus * heightInCtus)
  , lumaWidth(unsigned(sps.pic_width_max_in_luma_samples))
  , lumaHeight(unsigned(sps.pic_height_max_in_luma_samples))
  , fastDeltaQpCuMaxSize(std::min(ctuHeight, std::max(32u, ctuHeight >> sps.m_log2DiffMaxMinCuSize)))
  , noChroma2x2(false)
  , isEncoder(isEncoder_)
  , singleTree(!sps.qtbtt_dual_tree_intra_flag)
{
  // Every row takes its minimum BT and TT size from the single minimum luma coding block size. The
  // other limits copy the SPS arrays, which use the same row order.
  for (int i = 0; i < 3; i++)
  {
    maxBtDepth[i] = unsigned(sps.m_maxMttDepth[i]);
    minBtSize[i]  = 1u << sps.log2_min_luma_coding_block_size;
    maxBtSize[i]  = unsigned(sps.m_maxBtSize[i]);
    minTtSize[i]  = 1u << sps.log2_min_luma_coding_block_size;
    maxTtSize[i]  = unsigned(sps.m_maxTtSize[i]);
    minQtSize[i]  = unsigned(sps.m_minQtSize[i]);
  }
}

// Limit arrays are compared element by element, because a tuple would only compare their
// addresses.
bool PreCalcValues::operator==(const PreCalcValues& o) const
{
  const auto scalars = [](const PreCalcValues& v) {
    return std::make_tuple(v.chromaFormat, v.multiBlock422, v.ctuWidth, v.ctuHeight, v.minCuWidth, v.minCuHeight,
                           v.partsInCtuWidth, v.partsInCtuHeight, v.widthInCtus, v.heightInCtus, v.lumaWidth,
                           v.lumaHeight, v.fastDeltaQpCuMaxSize, v.noChroma2x2, v.isEncoder, v.singleTree);
  };
  const auto sameLimits = [](const unsigned(&a)[3], const unsigned(&b)[3]) { return std::equal(a, a + 3, b); };
  return scalars(*this) == scalars(o) && sameLimits(maxBtDepth, o.maxBtDepth) && sameLimits(minBtSize, o.minBtSize)
         && sameLimits(maxBtSize, o.maxBtSize) && sameLimits(minTtSize, o.minTtSize)
         && sameLimits(maxTtSize, o.maxTtSize) && sameLimits(minQtSize, o.minQtSize);
}

unsigned PreCalcValues::getValIdx(const Slice& slice, ChannelType chType) const
{
  CHECK(chType != CHANNEL_TYPE_LUMA && chType != CHANNEL_TYPE_CHROMA, "Invalid channel type " << int(chType));
  if (slice.getSliceType() != I_SLICE)
  {
    return 1;
  }
  return singleTree ? 0 : 2 * unsigned(chType);
}

bool PreCalcValues::xUsesChromaOverride(const Slice& slice, ChannelType chType) const
{
  return chType == CHANNEL_TYPE_CHROMA && slice.getSliceType() == I_SLICE && !singleTree;
}

// With an override the stored rows are not consulted. Luma queries, inter slices and single-tree
// slices all take the slice's luma value, even when a chroma value is asked for.
unsigned PreCalcValues::getMaxBtDepth(const Slice& slice, ChannelType chType) const
{
  if (slice.getPartitionConstraintsOverrideFlag())
  {
    return unsigned(xUsesChromaOverride(slice, chType) ? slice.getMaxMttHierarchyDepthChroma()
                                                       : slice.getMaxMttHierarchyDepthLuma());
  }
  return maxBtDepth[getValIdx(slice, chType)];
}

// The minimum sizes have no slice override and always come from the stored row.
unsigned PreCalcValues::getMinBtSize(const Slice& slice, ChannelType chType) const
{
  return minBtSize[getValIdx(slice, chType)];
}

unsigned PreCalcValues::getMaxBtSize(const Slice& slice, ChannelType chType) const
{
  if (slice.getPartitionConstraintsOverrideFlag())
  {
    return unsigned(xUsesChromaOverride(slice, chType) ? slice.getMaxBtSizeChroma() : slice.getMaxBtSizeLuma());
  }
  return maxBtSize[getValIdx(slice, chType)];
}

unsigned PreCalcValues::getMinTtSize(const Slice& slice, ChannelType chType) const
{
  return minTtSize[getValIdx(slice, chType)];
}

unsigned PreCalcValues::getMaxTtSize(const Slice& slice, ChannelType chType) const
{
  if (slice.getPartitionConstraintsOverrideFlag())
  {
    return unsigned(xUsesChromaOverride(slice, chType) ? slice.getMaxTtSizeChroma() : slice.getMaxTtSizeLuma());
  }
  return maxTtSize[getValIdx(slice, chType)];
}

unsigned PreCalcValues::getMinQtSize(const Slice& slice, ChannelType chType) const
{
  if (slice.getPartitionConstraintsOverrideFlag())
  {
    return unsigned(xUsesChromaOverride(slice, chType) ? slice.getMinQtSizeChroma() : slice.getMinQtSizeLuma());
  }
  return minQtSize[getValIdx(slice, chType)];
}
