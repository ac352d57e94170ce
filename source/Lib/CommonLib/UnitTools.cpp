/*
 * Answers questions about coding structures, coding units and transform units without keeping any
 * state of its own. Each function reads the unit, its neighbours reached through the coding
 * structure, and the SPS, PPS, slice and precomputed CTU values. Split and mode-type series are
 * read back as 5-bit and 3-bit fields per level. Coded-block flags are kept as one bit per
 * transform depth. Sub-block transform info packs the kind in the low four bits and the position
 * above them.
 */
#include "UnitTools.h"

#include "ParameterSets.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Rom.h"
#include "Slice.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

// Source path that the CHECK_AT and THROW_AT calls below report.
static const char* const UNIT_TOOLS_PATH = "../source/Lib/CommonLib/UnitTools.cpp";

const int g_ictModes[2][4] = { { 0, 3, 1, 2 }, { 0, -3, -1, -2 } };

namespace
{
// -1 for 0 lets callers tell an empty side from a side of 1.
int log2Of(uint32_t v) { return v == 0 ? -1 : int(floorLog2(v)); }

// Zero is excluded because 0 & (0 - 1) is also 0. So 8 passes (8 & 7 is 0), while 12 fails (12 &
// 11 is 8).
bool isPow2(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The maximum transform-skip size of the structure's PPS.
uint32_t maxTsSize(const CodingStructure& cs) { return 1u << cs.pps->rangeExtension.log2MaxTransformSkipBlockSize; }
}   // namespace

uint32_t getCtuAddr(const Position& pos, const PreCalcValues& pcv)
{
  // Each coordinate is shifted down to CTU units, and rows are walked by widthInCtus. With
  // 128-sample CTUs (log2 7) and 15 CTUs per row, position (300, 260) gives 2 + 2 * 15 = 32.
  return (uint32_t(pos.x) >> pcv.ctuWidthLog2) + (uint32_t(pos.y) >> pcv.ctuHeightLog2) * pcv.widthInCtus;
}

int getNumModesMip(const Size& block)
{
  // A side more than four times the other gives no modes, which agrees with mipModesAvailable. For
  // example, 32x4 gives 0, 16x4 gives 11 and 8x4 gives 19.
  if (block.width > 4 * block.height || block.height > 4 * block.width)
  {
    return 0;
  }
  if (block.width == 4 && block.height == 4)
  {
    return 35;
  }
  if (block.width <= 8 && block.height <= 8)
  {
    return 19;
  }
  return 11;
}

bool mipModesAvailable(const Size& block)
{
  return block.height <= 4 * block.width && block.width <= 4 * block.height;
}

bool allowLfnstWithMip(const Size& block) { return block.width >= 16 && block.height >= 16; }

// ---------------------------------------------------------------------------
// Coding structure
// ---------------------------------------------------------------------------

uint64_t CS::getEstBits(const CodingStructure& cs) { return cs.fracBits >> 15; }

UnitArea CS::getArea(const CodingStructure& cs, const UnitArea& area, const ChannelType chType)
{
  // A dual intra tree, or a structure built for one tree type, keeps only the requested channel's
  // blocks; a single tree keeps every component.
  return (isDualITree(cs) || cs.treeType != TREE_D) ? area.singleChan(chType) : area;
}

// ---------------------------------------------------------------------------
// Coding unit
// ---------------------------------------------------------------------------

bool CU::isRDPCMEnabled(const CodingUnit& cu)
{
  const SPSRExt& ext = cu.cs->sps->m_spsRangeExtension;
  // Intra units follow the implicit range-extension flag; every other mode follows the explicit
  // one.
  return isIntra(cu) ? ext.implicit_rdpcm_enabled_flag : ext.explicit_rdpcm_enabled_flag;
}

bool CU::isLosslessCoded(const CodingUnit& cu)
{
  // Both the PPS switch and the unit's own bypass flag must be set.
  return cu.cs->pps->transquant_bypass_enabled_flag && cu.transQuantBypass;
}

bool CU::isSameCtu(const CodingUnit& cu, const CodingUnit& cu2)
{
  // XOR keeps the bits where the two positions differ; the units share a CTU when no such bit
  // survives the shift by s. With s of 7, x 130 and 250 give 120, which shifts to 0, so they share
  // a CTU. x 120 and 130 give 250, which shifts to 1, so they do not.
  const int      s  = g_aucLog2[cu.cs->sps->m_maxCuWidth];
  const uint32_t dx = uint32_t(cu.lumaPos().x) ^ uint32_t(cu2.lumaPos().x);
  const uint32_t dy = uint32_t(cu.lumaPos().y) ^ uint32_t(cu2.lumaPos().y);
  return ((dx | dy) >> s) == 0;
}

uint32_t CU::getIntraSizeIdx(const CodingUnit& cu)
{
  const uint8_t width = uint8_t(cu.lumaSize().width);
  int           bits  = 0;
  // Counts the width's significant bits. Width 4 has 3 bits, giving index 1; width 32 has 6 bits,
  // giving index 4; width 128 reaches the cap of 6.
  for (uint8_t w = width; w != 0; w >>= 1)
  {
    bits++;
  }
  return std::min(uint32_t(bits - 2), 6u);
}

bool CU::isLastSubCUOfCtu(const CodingUnit& cu)
{
  Area a = cu.Y();
  if (cu.isSepTree())
  {
    const CompArea& blk = cu.blocks[cu.chType];
    a                   = blk;
    // In a separate chroma tree the block is scaled back to luma samples. It is doubled across
    // unless the format is 4:4:4, and doubled down only for 4:2:0. So a 4:2:0 block at (32, 16) of
    // 16x8 becomes (64, 32) of 32x16.
    if (cu.chType == CHANNEL_TYPE_CHROMA)
    {
      const uint32_t sx = cu.chromaFormat != CHROMA_444 ? 1 : 0;
      const uint32_t sy = cu.chromaFormat == CHROMA_420 ? 1 : 0;
      a = Area(PosType(uint32_t(blk.x) << sx), PosType(uint32_t(blk.y) << sy), blk.width << sx, blk.height << sy);
    }
  }
  const PreCalcValues& pcv = *cu.cs->preCalc;
  const SPS&           sps = *cu.cs->sps;
  const uint32_t       r   = uint32_t(a.x) + a.width;
  const uint32_t       b   = uint32_t(a.y) + a.height;
  // The unit is last when its right edge and its bottom edge each land on a CTU boundary (masked
  // bits all zero) or on the picture's maximum size. With a mask of 127, a unit ending at x 256
  // qualifies across, while one ending at x 192 does not unless the picture is 192 wide.
  return ((r & pcv.ctuWidthMask) == 0 || r == uint32_t(sps.pic_width_max_in_luma_samples))
         && ((b & pcv.ctuHeightMask) == 0 || b == uint32_t(sps.pic_height_max_in_luma_samples));
}

// The CTU is located from the unit's own channel block, given as a luma position.
uint32_t CU::getCtuAddr(const CodingUnit& cu) { return ::getCtuAddr(cu.blocks[cu.chType].lumaPos(), *cu.cs->preCalc); }

int CU::predictQP(const CodingUnit& cu, const int prevQP)
{
  const CodingStructure& cs   = *cu.cs;
  const ChannelType      ch   = cu.chType;
  const Position         pos  = cu.blocks[ch].pos();
  const bool             chr  = ch == CHANNEL_TYPE_CHROMA;
  // The masks shrink with chroma subsampling, so a chroma position is tested against the CTU size
  // in chroma samples.
  const uint32_t hMask = cs.preCalc->ctuHeightMask >> (chr && cu.chromaFormat == CHROMA_420 ? 1 : 0);
  const uint32_t wMask = cs.preCalc->ctuWidthMask >> (chr && cu.chromaFormat != CHROMA_444 ? 1 : 0);

  // A group at the picture's left edge and on a CTU row's top takes the QP of the unit just above
  // it, with no averaging. This holds only when that unit is in the same slice and tile.
  if (pos.x == 0 && (uint32_t(pos.y) & hMask) == 0)
  {
    const CodingUnit* above = cs.getCU(pos.offset(0, -1), ch);
    if (above != nullptr && isSameSliceAndTile(*above, cu))
    {
      return above->qp;
    }
  }

  // Otherwise a neighbour is used only when it lies inside the CTU; at a CTU edge that side falls
  // back to prevQP.
  const CodingUnit* above = (uint32_t(pos.y) & hMask) != 0 ? cs.getCU(pos.offset(0, -1), ch) : nullptr;
  const CodingUnit* left  = (uint32_t(pos.x) & wMask) != 0 ? cs.getCU(pos.offset(-1, 0), ch) : nullptr;
  // Neighbours inside the quantisation group's CTU are decoded earlier.
  CHECK(((uint32_t(pos.y) & hMask) != 0 && above == nullptr) || ((uint32_t(pos.x) & wMask) != 0 && left == nullptr),
        "No coding unit next to the quantisation group inside its CTU");
  const int         a     = (uint32_t(pos.y) & hMask) != 0 ? above->qp : prevQP;
  const int         b     = (uint32_t(pos.x) & wMask) != 0 ? left->qp : prevQP;
  // This is a rounded average. For example, above 30 with left at a prevQP of 33 gives (30 + 33 +
  // 1) >> 1 = 32.
  return (a + b + 1) >> 1;
}

uint32_t CU::getNumPUs(const CodingUnit& cu)
{
  uint32_t              cnt = 1;
  const PredictionUnit* pu  = cu.firstPU;
  // Counts one per next link until lastPU or a null link is reached, so a unit whose firstPU is
  // its lastPU counts 1.
  while (pu != cu.lastPU && pu != nullptr)
  {
    pu = pu->next;
    cnt++;
  }
  return cnt;
}

PredictionUnit& CU::addPUs(CodingUnit& cu)
{
  // The new PU covers the unit trimmed by CS::getArea, which keeps only its own channel in dual or
  // split trees.
  return cu.cs->addPU(CS::getArea(*cu.cs, cu, cu.chType), cu.chType);
}

PartSplit CU::getSplitAtDepth(const CodingUnit& cu, const unsigned depth)
{
  if (depth >= cu.depth)
  {
    return CU_DONT_SPLIT;
  }
  // Each level holds 5 bits, with level 0 lowest, so depth 2 reads bits 10 to 14. Depth 13 and
  // above read 0. Any field outside CU_QUAD_SPLIT to CU_TRIV_SPLIT raises an error.
  const uint64_t field = depth < 13 ? (cu.splitSeries >> (5 * depth)) & 31 : 0;
  CHECK_AT(field < CU_QUAD_SPLIT || field > CU_TRIV_SPLIT, "getSplitAtDepth", UNIT_TOOLS_PATH, 250,
           "Unknown split mode");
  return PartSplit(field);
}

ModeType CU::getModeTypeAtDepth(const CodingUnit& cu, const unsigned depth)
{
  CHECK_AT(depth > cu.depth, "getModeTypeAtDepth", UNIT_TOOLS_PATH, 257, " depth is wrong");
  // Each level holds 3 bits, and depths from 22 up read 0. Unlike the split series, a depth equal
  // to cu.depth is accepted here.
  return ModeType(depth < 22 ? (cu.modeTypeSeries >> (3 * depth)) & 7 : 0);
}

bool CU::hasNonTsCodedBlock(const CodingUnit& cu)
{
  bool           coded   = false;
  const uint32_t numComp = getNumberValidComponents(cu.chromaFormat);
  // Ors the flags of every valid component of every TU at the TU's own depth. Luma of
  // transform-skipped TUs (mtsIdx 1) is left out, so a unit whose only coded residual is
  // transform-skipped luma returns false.
  for (const TransformUnit& tu: traverseTUs(cu))
  {
    for (uint32_t i = 0; i < numComp; i++)
    {
      const ComponentID id = ComponentID(i);
      if (tu.blocks[i].valid() && !(i == 0 && tu.mtsIdx == 1))
      {
        coded |= TU::getCbfAtDepth(tu, id, tu.depth);
      }
    }
  }
  return coded;
}

bool CU::allLumaCBFsAreZero(const CodingUnit& cu)
{
  if (cu.ispMode == 0)
  {
    // Without intra sub-partitions, only the first TU's luma flag counts.
    return !TU::getCbfAtDepth(*cu.firstTU, COMPONENT_Y, cu.firstTU->depth);
  }
  const CompArea& first = cu.firstTU->Y();
  // The number of sub-partitions is the CU side divided by the first TU's side; for example, a
  // 16-high CU in rows of 4 gives 4. The walk also stops at a null link.
  const int n = divideTuInRows(cu) ? int(cu.lheight() >> log2Of(first.height)) : int(cu.lwidth() >> log2Of(first.width));
  const TransformUnit* tu = cu.firstTU;
  for (int i = 0; i < n && tu != nullptr; i++, tu = tu->next)
  {
    if (TU::getCbfAtDepth(*tu, COMPONENT_Y, tu->depth))
    {
      return false;
    }
  }
  return true;
}

bool CU::divideTuInRows(const CodingUnit& cu)
{
  // ispMode 1 means rows and 2 means columns. Any other value, 0 included, raises an error, so
  // callers test ispMode first, as getISPType does.
  CHECK_AT(cu.ispMode != 1 && cu.ispMode != 2, "divideTuInRows", UNIT_TOOLS_PATH, 305,
           "Intra Subpartitions type not recognized!");
  return cu.ispMode == 1;
}

PartSplit CU::getISPType(const CodingUnit& cu, const ComponentID compID)
{
  if (cu.ispMode == 0 || isChroma(compID))
  {
    return TU_NO_ISP;
  }
  return divideTuInRows(cu) ? TU_1D_HORZ_SPLIT : TU_1D_VERT_SPLIT;
}

bool CU::isISPLast(const CodingUnit& cu, const CompArea& tuArea, const ComponentID compID)
{
  const PartSplit type = getISPType(cu, compID);
  const CompArea& y    = cu.Y();
  if (type == TU_1D_HORZ_SPLIT)
  {
    // Rows end where the TU's bottom meets the CU's luma bottom; columns end where the right edges
    // meet. Chroma, or a unit without ISP, throws.
    return int64_t(tuArea.y) + tuArea.height == int64_t(y.y) + y.height;
  }
  if (type == TU_1D_VERT_SPLIT)
  {
    return int64_t(tuArea.x) + tuArea.width == int64_t(y.x) + y.width;
  }
  THROW_AT("isISPLast", UNIT_TOOLS_PATH, 404, "Unknown ISP processing order type!");
}

bool CU::isISPFirst(const CodingUnit& cu, const CompArea& tuArea, const ComponentID compID)
{
  // The area must equal the first TU's block of the same component exactly.
  return tuArea == cu.firstTU->blocks[compID];
}

bool CU::canUseISP(const CodingUnit& cu, const ComponentID compID)
{
  const CompArea& blk = cu.blocks[compID];
  return canUseISP(int(blk.width), int(blk.height), 1 << cu.cs->sps->m_log2MaxTbSize);
}

bool CU::canUseISP(const int width, const int height, const int maxTrSize)
{
  if (width <= 0 || height <= 0)
  {
    return false;
  }
  // Needs more than 16 samples in log2 terms, so 4x4 (2 + 2) is refused and 4x8 (2 + 3) is
  // accepted. Both sides must also be within the maximum transform size.
  return log2Of(uint32_t(width)) + log2Of(uint32_t(height)) > 4 && width <= maxTrSize && height <= maxTrSize;
}

uint32_t CU::getISPSplitDim(const int width, const int height, const PartSplit ispType)
{
  const bool     rows        = ispType == TU_1D_HORZ_SPLIT;
  const uint32_t nonSplitDim = uint32_t(rows ? width : height);
  const uint32_t splitDim    = uint32_t(rows ? height : width);
  const uint32_t minSamples  = 16;
  const int      logNonSplit = log2Of(nonSplitDim);
  // Splits the split side into quarters, but never so thin that a part has fewer than 16 samples.
  // A 4x8 block split in columns has a non-split side of 8, factor 16 >> 3 = 2, and size max(1, 2)
  // = 2. A 4x16 block split in rows gets max(4, 4) = 4.
  const uint32_t factor      = nonSplitDim < minSamples && logNonSplit >= 0 ? minSamples >> logNonSplit : 1;
  const uint32_t size        = std::max(splitDim / 4, factor);
  CHECK_AT(log2Of(size) + logNonSplit < log2Of(minSamples), "getISPSplitDim", UNIT_TOOLS_PATH, 457,
           "A partition has less than the minimum amount of samples!");
  return size;
}

bool CU::isPredRegDiffFromTB(const CodingUnit& cu, const ComponentID compID)
{
  // Holds only for column-split luma in a CU that is 4 wide, or 8 wide and more than 4 high.
  return isLuma(compID) && cu.ispMode == 2 && isMinWidthPredEnabledForBlkSize(int(cu.lwidth()), int(cu.lheight()));
}

bool CU::isMinWidthPredEnabledForBlkSize(const int w, const int h) { return w == 4 || (w == 8 && h > 4); }

bool CU::isFirstTBInPredReg(const CodingUnit& cu, const ComponentID compID, const CompArea& area)
{
  // A TB starts a region when its x offset from the CU is a multiple of 4. With 2-wide TBs at
  // offsets 0, 2, 4 and 6, those at 0 and 4 qualify.
  return isLuma(compID) && cu.ispMode != 0 && ((int64_t(area.x) - cu.lx()) & 3) == 0;
}

// Widens the area to at least 4 samples and leaves its height alone.
void CU::adjustPredArea(CompArea& area) { area.width = std::max<SizeType>(area.width, 4); }

bool CU::bdpcmAllowed(const CodingUnit& cu, const ComponentID compID)
{
  const uint32_t ts = maxTsSize(*cu.cs);
  // Only luma of intra units with both luma sides within the PPS's maximum transform-skip size.
  return isLuma(compID) && cu.predMode == MODE_INTRA && cu.lwidth() <= ts && cu.lheight() <= ts;
}

// The index goes in the low four bits and the position from bit 4. Index 2 with position 1 packs
// to 18, and getSbtIdx and getSbtPos give back 2 and 1.
uint8_t CU::getSbtInfo(uint8_t idx, uint8_t pos) { return uint8_t((idx + 16 * pos) & 255); }
uint8_t CU::getSbtIdx(const uint8_t sbtInfo) { return sbtInfo & 15; }
uint8_t CU::getSbtPos(const uint8_t sbtInfo) { return (sbtInfo >> 4) & 3; }

uint8_t CU::getSbtMode(const uint8_t sbtIdx, const uint8_t sbtPos)
{
  // Two modes per kind, so kinds 1 to 4 with position 0 or 1 cover 0 to 7. For example, kind 3
  // with position 1 gives 5, which the two FromSbtMode functions turn back into 3 and 1.
  uint8_t sbtMode = 0;
  switch (sbtIdx)
  {
  case 1: sbtMode = uint8_t(sbtPos + 0); break;
  case 2: sbtMode = uint8_t(sbtPos + 2); break;
  case 3: sbtMode = uint8_t(sbtPos + 4); break;
  case 4: sbtMode = uint8_t(sbtPos + 6); break;
  default: assert(0);
  }
  assert(sbtMode < NUMBER_SBT_MODE);
  return sbtMode;
}

uint8_t CU::getSbtIdxFromSbtMode(const uint8_t sbtMode)
{
  if (sbtMode < 2)
  {
    return 1;
  }
  if (sbtMode < 4)
  {
    return 2;
  }
  if (sbtMode < 6)
  {
    return 3;
  }
  if (sbtMode < 8)
  {
    return 4;
  }
  assert(0);
  return 0;
}

uint8_t CU::getSbtPosFromSbtMode(const uint8_t sbtMode)
{
  if (sbtMode < 8)
  {
    return uint8_t(sbtMode & 1);
  }
  assert(0);
  return 0;
}

bool CU::targetSbtAllowed(uint8_t idx, uint8_t sbtAllowed)
{
  CHECK(idx < 1 || idx > 4, "unknown SBT type");
  // Kind idx is allowed when bit idx of sbtAllowed is set; kinds outside 1 to 4 raise an error.
  return ((sbtAllowed >> idx) & 1) != 0;
}

uint8_t CU::numSbtModeRdo(uint8_t sbtAllowed)
{
  uint8_t num = 0;
  // Kinds 1 and 2 share one pair of modes, and kinds 3 and 4 another. So sbtAllowed 10 (bits 1 and
  // 3) counts 4, while 6 (bits 1 and 2) counts only 2.
  num += ((sbtAllowed >> 1) & 1) || ((sbtAllowed >> 2) & 1) ? 2 : 0;
  num += ((sbtAllowed >> 3) & 1) || ((sbtAllowed >> 4) & 1) ? 2 : 0;
  return num;
}

// An index field of 6 marks MTS, outside the SBT kinds 1 to 4 that isSbtMode accepts.
bool CU::isMtsMode(const uint8_t sbtInfo) { return getSbtIdx(sbtInfo) == 6; }

bool CU::isSbtMode(const uint8_t sbtInfo)
{
  const uint8_t idx = getSbtIdx(sbtInfo);
  return idx >= 1 && idx <= 4;
}

bool CU::isSameSbtSize(const uint8_t sbtInfo1, const uint8_t sbtInfo2)
{
  // Both inputs go through getSbtIdxFromSbtMode, then only the grouping of kinds 1 and 2 against
  // the rest is compared. Modes 0 and 3 match, while modes 1 and 4 do not.
  const uint8_t idx1 = getSbtIdxFromSbtMode(sbtInfo1);
  const uint8_t idx2 = getSbtIdxFromSbtMode(sbtInfo2);
  const bool    half1 = idx1 == 1 || idx1 == 2;
  const bool    half2 = idx2 == 1 || idx2 == 2;
  return half1 == half2;
}

// ---------------------------------------------------------------------------
// Transform unit
// ---------------------------------------------------------------------------

uint32_t TU::getGolombRiceStatisticsIndex(const TransformUnit& tu, const ComponentID compID)
{
  const bool transformSkip = tu.mtsIdx == 1;
  const bool bypass        = tu.cu->transQuantBypass;
  // Luma gives 0, or 1 when transform-skipped or bypassed; chroma adds 2, so a bypassed chroma
  // block gives 3.
  return uint32_t(transformSkip || bypass) + 2 * (isChroma(compID) ? 1 : 0);
}

bool TU::isNonTransformedResidualRotated(const TransformUnit& tu, const ComponentID compID)
{
  // Needs the SPS range-extension switch, a 4-wide block and an intra unit.
  return tu.cs->sps->m_spsRangeExtension.transform_skip_rotation_enabled_flag && tu.blocks[compID].width == 4
         && CU::isIntra(*tu.cu);
}

bool TU::getCbfOfMissingBlock(const TransformUnit& tu, const ComponentID compID)
{
  CHECK_AT(tu.cbf[compID] != 0, "getCbfAtDepth", exceptionSourcePath(__FILE__), __LINE__,
           "cbf must be 0 if the component is not available");
  return false;
}

void TU::setCbfAtDepth(TransformUnit& tu, const ComponentID compID, const unsigned depth, const bool cbf)
{
  CHECK(depth >= 8, "Transform depth " << depth << " beyond the coded-block flag bits");
  // One flag bit per depth in an 8-bit field, so depth 8 and above are refused. Only the chosen
  // bit changes: flags 0b101 with depth 1 set become 0b111.
  tu.cbf[compID] = uint8_t((tu.cbf[compID] & ~(1u << depth)) | (uint32_t(cbf) << depth));
}

bool TU::isTSAllowed(const TransformUnit& tu, const ComponentID compID)
{
  const uint32_t ts = maxTsSize(*tu.cs);
  const CompArea& y = tu.Y();
  // Transform skip is open only to luma TUs within the maximum transform-skip size, with the SPS
  // switch on and no ISP, bypass or SBT. It is also closed when a BDPCM unit fits that size.
  const bool bdpcmWithin = tu.cu->bdpcmMode != 0 && tu.cu->lwidth() <= ts && tu.cu->lheight() <= ts;
  return isLuma(compID) && tu.cs->sps->sps_transform_skip_enabled_flag && tu.cu->ispMode == 0
         && !tu.cu->transQuantBypass && tu.cu->sbtInfo == 0 && y.width <= ts && y.height <= ts && !bdpcmWithin;
}

bool TU::isMTSAllowed(const TransformUnit& tu, const ComponentID compID)
{
  const SPS&      sps = *tu.cs->sps;
  const uint32_t  ts  = maxTsSize(*tu.cs);
  const CompArea& y   = tu.Y();
  // The enable flag follows the prediction mode; units that are neither intra nor inter keep it
  // false.
  bool            enabled = false;
  if (CU::isIntra(*tu.cu))
  {
    enabled = sps.sps_explicit_mts_intra_enabled_flag;
  }
  else if (CU::isInter(*tu.cu))
  {
    enabled = sps.sps_explicit_mts_inter_enabled_flag;
  }
  const bool bdpcmWithin = tu.cu->bdpcmMode != 0 && tu.cu->lwidth() <= ts && tu.cu->lheight() <= ts;
  return isLuma(compID) && enabled && y.width <= 32 && y.height <= 32 && tu.cu->sbtInfo == 0 && tu.cu->ispMode == 0
         && !bdpcmWithin;
}

int TU::getICTMode(const TransformUnit& tu, int jointCbCr)
{
  const int mode = jointCbCr < 0 ? tu.jointCbCr : jointCbCr;
  CHECK(mode > 3, "Joint Cb-Cr mode " << mode << " out of range");
  // A negative jointCbCr, the default, reads the TU's own value. A mode above 3 raises an error,
  // and the slice's sign flag picks the table row.
  return g_ictModes[tu.cs->slice->getJointCbCrSignFlag() ? 1 : 0][mode];
}

bool TU::hasCrossCompPredInfo(const TransformUnit& tu, const ComponentID compID)
{
  // Only chroma, with the PPS switch on and coded luma, can carry it. Non-intra units always do;
  // intra units only when the chroma PU at the block has direction 70.
  if (!isChroma(compID) || !tu.cs->pps->rangeExtension.cross_component_prediction_enabled_flag
      || !getCbf(tu, COMPONENT_Y))
  {
    return false;
  }
  if (!CU::isIntra(*tu.cu))
  {
    return true;
  }
  const PredictionUnit* pu = tu.cs->getPU(tu.blocks[compID].pos(), toChannelType(compID));
  return pu != nullptr && pu->intraDir[CHANNEL_TYPE_CHROMA] == 70;
}

bool TU::needsSqrt2Scale(const TransformUnit& tu, const ComponentID compID)
{
  const CompArea& blk = tu.blocks[compID];
  if (isLuma(compID) && tu.mtsIdx == 1)
  {
    return false;
  }
  // An odd sum of log2 sides answers true: 8x16 gives 3 + 4 = 7, while 8x32 gives 8.
  // Transform-skipped luma never needs it.
  return ((log2Of(blk.width) + log2Of(blk.height)) & 1) == 1;
}

bool TU::needsBlockSizeTrafoScale(const TransformUnit& tu, const ComponentID compID)
{
  const CompArea& blk = tu.blocks[compID];
  const bool oddLog2  = ((log2Of(blk.width) + log2Of(blk.height)) & 1) == 1;
  const bool tsLuma   = isLuma(compID) && tu.mtsIdx == 1;
  // Uses the same odd-log2 test, plus any side that is not a power of two. The side test holds
  // even for transform-skipped luma, so a 12-wide block returns true.
  return (!tsLuma && oddLog2) || !isPow2(blk.width) || !isPow2(blk.height);
}

const TransformUnit* TU::getPrevTU(const TransformUnit& tu, const ComponentID compID)
{
  // Only the previous TU of the same CU, and only when it has this component; otherwise, including
  // for the first TU, the result is null.
  const TransformUnit* prev = tu.prev;
  if (prev != nullptr && prev->cu == tu.cu && prev->blocks[compID].valid())
  {
    return prev;
  }
  return nullptr;
}

bool TU::getPrevTuCbfAtDepth(const TransformUnit& tu, const ComponentID compID, const int trDepth)
{
  const TransformUnit* prev = getPrevTU(tu, compID);
  // Without such a TU the answer is false.
  return prev != nullptr && getCbfAtDepth(*prev, compID, unsigned(trDepth));
}
