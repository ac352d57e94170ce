/*
 * Derives the context choices of coefficient coding and of the coding-tree syntax. The
 * CoeffCodingContext constructor fixes a transform block's geometry, sub-block grid, scans and
 * context sets from its transform unit and the SPS. scanPosOf maps a raster position back to its
 * scan position through inverse tables that are built once per process. The DeriveCtx functions
 * take the left and above coding units, either gathered into a CuNeighbours pair or looked up from
 * a unit, and turn them into context increments.
 */
#include "ContextModelling.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "Slice.h"
#include "UnitPartitioner.h"
#include "UnitTools.h"

#include <algorithm>

namespace
{
// [log2 block side]: first context of the luma last-position prefix
const unsigned LUMA_LAST_CTX_OFFSET[NUM_LOG2_BLOCK_SIDES] = { 0, 0, 0, 3, 6, 10, 15, 21 };

unsigned log2Side(unsigned side) { return unsigned(g_aucLog2[side]); }

// The size map numbers the power-of-two sides by their log2, so a block built
// by the partitioning finds its index without the map; any other side takes
// the checked lookup, which reports it.
int sizeIndex(unsigned side)
{
  // x & (x - 1) clears the lowest set bit, so only powers of two give 0: 16 & 15 is 0, while 24 &
  // 23 is 16. Zero is excluded separately because it passes that test too.
  const bool tableSide = side != 0 && side <= unsigned(MAX_ROM_BLOCK_SIZE) && (side & (side - 1)) == 0;
  return tableSide ? int(log2Side(side)) : gp_sizeIdxInfo->idxFrom(side);
}

const ScanElement* scanOf(CoeffScanGroupType grouping, unsigned width, unsigned height)
{
  // Always the diagonal scan; grouping picks either the 4x4-grouped coefficient scan or the
  // ungrouped scan of the sub-block grid.
  return g_scanOrder[grouping][SCAN_DIAG][sizeIndex(width)][sizeIndex(height)];
}

// [width index][height index][raster position]: the first position of the
// block's grouped diagonal scan that holds the raster position, the last
// scan position when none does. The scans are the same for every stream, so
// the tables are built once, from the scans in place at the first use.
typedef std::vector<uint16_t> InverseScan;

std::vector<std::vector<InverseScan>> buildInverseScans()
{
  const std::vector<int>& sizes = gp_sizeIdxInfo->sizeOfIndex;
  // Capped by both the size map and the slot count, so w and h index g_scanOrder and sizes alike.
  const size_t            slots = std::min(sizes.size(), size_t(SCAN_SIZE_INDEX_SLOTS));
  std::vector<std::vector<InverseScan>> tables(slots, std::vector<InverseScan>(slots));
  for (size_t w = 0; w < slots; w++)
  {
    for (size_t h = 0; h < slots; h++)
    {
      const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][w][h];
      const uint32_t     n    = uint32_t(sizes[w] * sizes[h]);
      // A missing scan or a zero size leaves that table empty, so scanPosOf rejects every position
      // of such a block.
      if (scan == nullptr || n == 0)
      {
        continue;
      }
      InverseScan& inverse = tables[w][h];
      // Every raster position starts at the last scan position n - 1. Positions the scan never
      // names, and the one named only by scan[n - 1], therefore resolve to n - 1.
      inverse.assign(n, uint16_t(n - 1));
      // k runs from n - 2 down to 0, so the lowest scan position of a raster position is written
      // last and wins. With n = 1 the loop never runs and the single entry stays 0.
      for (uint32_t k = n - 1; k-- > 0;)
      {
        if (scan[k].idx < n)
        {
          inverse[scan[k].idx] = uint16_t(k);
        }
      }
    }
  }
  return tables;
}

const CodingUnit* cuNeighbour(const CodingUnit& cu, ChannelType chType, int dx, int dy)
{
  // The neighbour lies at (dx, dy) from the top-left of the unit's block in chType.
  // getCURestricted judges it against cu, and callers treat a null as absent.
  return cu.cs->getCURestricted(cu.blocks[chType].pos().offset(dx, dy), cu, chType);
}
}   // namespace

// Sub-block counts take at most 32 samples per side, since the scan covers only the top-left
// 32x32: a 64x16 block with 4x4 sub-blocks has an 8x4 grid. Luma last-position contexts start at
// LUMA_LAST_CTX_OFFSET by log2 side and shift by (log2 + 1) >> 2, so width 16 gives offset 6 and
// shift 1. Chroma starts at 0 and shifts by min(side >> 3, 2), so side 32 gives 2. Extended
// precision at 12 bits widens the dynamic range to max(15, 18) = 18. Quantiser states 0 and 1
// share the first significance set.
CoeffCodingContext::CoeffCodingContext(const TransformUnit& tu, ComponentID compID, bool signHide, bool bdpcm)
  : m_compID(compID)
  , m_chType(toChannelType(compID))
  , m_width(tu.block(compID).width)
  , m_height(tu.block(compID).height)
  , m_log2SbWidth(g_log2SbbSize[log2Side(m_width)][log2Side(m_height)][0])
  , m_log2SbHeight(g_log2SbbSize[log2Side(m_width)][log2Side(m_height)][1])
  , m_log2SbSize(m_log2SbWidth + m_log2SbHeight)
  , m_widthInSb(std::min(m_width, 32u) >> m_log2SbWidth)
  , m_heightInSb(std::min(m_height, 32u) >> m_log2SbHeight)
  , m_log2Width(log2Side(m_width))
  , m_log2Height(log2Side(m_height))
  , m_numCoeff(int(m_width * m_height))
  , m_signHiding(signHide)
  , m_extendedPrecision(tu.cs->sps->m_spsRangeExtension.extended_precision_processing_flag)
  , m_maxLog2TrDynamicRange(m_extendedPrecision ? std::max(15, tu.cs->sps->bit_depth[m_chType] + 6) : 15)
  , m_scan(scanOf(SCAN_GROUPED_4x4, m_width, m_height))
  , m_sbScan(scanOf(SCAN_UNGROUPED, m_widthInSb, m_heightInSb))
  , m_lastXCtxSet(ContextSetCfg::LastX[m_chType])
  , m_lastYCtxSet(ContextSetCfg::LastY[m_chType])
  , m_maxLastGroupX(g_uiGroupIdx[std::min(m_width, 32u) - 1])
  , m_maxLastGroupY(g_uiGroupIdx[std::min(m_height, 32u) - 1])
  , m_lastCtxOffsetX(m_chType == CHANNEL_TYPE_LUMA ? LUMA_LAST_CTX_OFFSET[m_log2Width] : 0)
  , m_lastCtxOffsetY(m_chType == CHANNEL_TYPE_LUMA ? LUMA_LAST_CTX_OFFSET[m_log2Height] : 0)
  , m_lastCtxShiftX(m_chType == CHANNEL_TYPE_LUMA ? (m_log2Width + 1) >> 2 : std::min(m_width >> 3, 2u))
  , m_lastCtxShiftY(m_chType == CHANNEL_TYPE_LUMA ? (m_log2Height + 1) >> 2 : std::min(m_height >> 3, 2u))
  , m_tsContextSwitch(tu.cs->sps->m_spsRangeExtension.transform_skip_context_enabled_flag
                      && (tu.cu->transQuantBypass || tu.mtsIdx == 1))
  , m_sigCtxSets{ ContextSetCfg::SigFlag[m_chType], ContextSetCfg::SigFlag[m_chType + 2],
                  ContextSetCfg::SigFlag[m_chType + 4] }
  , m_parCtxSet(ContextSetCfg::ParFlag[m_chType])
  , m_gtxCtxSets{ ContextSetCfg::GtxFlag[m_chType], ContextSetCfg::GtxFlag[m_chType + 2] }
  , m_tsSigCtxSet(ContextSetCfg::TsSigFlag)
  , m_tsParCtxSet(ContextSetCfg::TsParFlag)
  , m_tsGtxCtxSet(ContextSetCfg::TsGtxFlag)
  , m_tsGt1CtxSet(ContextSetCfg::TsLrg1Flag)
  , m_tsSignCtxSet(ContextSetCfg::TsResidualSign)
  , m_bdpcm(bdpcm)
  , m_sigCtxOffsets{ m_sigCtxSets[0].Offset, m_sigCtxSets[0].Offset, m_sigCtxSets[1].Offset, m_sigCtxSets[2].Offset }
{
}

// Significance: +8 luma / +4 chroma below diagonal 2, +4 luma below 5.
// Greater-than flags: luma +15 on diagonal 0, +10 below 3, +5 below 10;
// chroma +5 on diagonal 0.
const CoeffCodingContext::DiagOffsets CoeffCodingContext::s_diagOffsets[MAX_NUM_CHANNEL_TYPE][DIAG_CAP + 1] = {
  { { 8, 15 }, { 8, 10 }, { 4, 10 }, { 4, 5 }, { 4, 5 }, { 0, 5 }, { 0, 5 }, { 0, 5 }, { 0, 5 }, { 0, 5 }, { 0, 0 } },
  { { 4, 5 }, { 4, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } },
};

int CoeffCodingContext::scanPosOf(uint32_t blkPos) const
{
  // The tables are taken from g_scanOrder at the first call for any block, so the scans must be in
  // place by then; later calls only index them.
  static const std::vector<std::vector<InverseScan>> inverseScans = buildInverseScans();
  const InverseScan& inverse =
    inverseScans[size_t(sizeIndex(m_width))][size_t(sizeIndex(m_height))];
  CHECK(blkPos >= inverse.size(), "Position " << blkPos << " outside the block");
  return inverse[blkPos];
}

// ---------------------------------------------------------------------------
// Context derivations
// ---------------------------------------------------------------------------

void DeriveCtx::CtxSplit(const Partitioner& partitioner, const CuNeighbours& nb, const bool (&canSplit)[6],
                         unsigned& ctxSpl, unsigned& ctxQt, unsigned& ctxHv, unsigned& ctxHorBt, unsigned& ctxVerBt)
{
  const ChannelType chType = partitioner.chType;
  const CompArea&   block  = partitioner.currentArea().blocks[chType];
  const unsigned    w      = block.width;
  const unsigned    h      = block.height;
  const CodingUnit* left   = nb.left;
  const CodingUnit* above  = nb.above;

  // Allowed splits are counted with quad twice, and each pair of further options raises ctxSpl by
  // 3: n of 1 or 2 adds 0, 3 or 4 adds 3, and 5 or 6 adds 6. n = 0 is guarded because n - 1 would
  // wrap in unsigned arithmetic.
  const unsigned n = 2 * canSplit[1] + canSplit[2] + canSplit[3] + canSplit[4] + canSplit[5];
  ctxSpl           = (left != nullptr && left->blocks[chType].height < h)
           + (above != nullptr && above->blocks[chType].width < w) + (n == 0 ? 0 : 3 * ((n - 1) >> 1));

  // Each neighbour deeper in the quad tree adds 1, and a node at quad depth 2 or more adds 3,
  // giving a range of 0 to 5.
  ctxQt = (left != nullptr && left->qtDepth > partitioner.qtDepth)
          + (above != nullptr && above->qtDepth > partitioner.qtDepth) + (partitioner.qtDepth >= 2 ? 3 : 0);

  const unsigned numVer = canSplit[3] + canSplit[5];
  const unsigned numHor = canSplit[2] + canSplit[4];
  // More vertical than horizontal options gives 4, the reverse gives 3; only a tie looks at the
  // neighbours.
  if (numVer != numHor)
  {
    ctxHv = numVer > numHor ? 4 : 3;
  }
  else if (left == nullptr || above == nullptr)
  {
    ctxHv = 0;
  }
  else
  {
    // Integer ratios of the block to its neighbours. For example, a 32x32 block with an 8-wide
    // above unit and a 16-tall left unit gives 4 against 2, hence 2. A neighbour larger than the
    // block gives a ratio of 0.
    const unsigned depAbove = w / above->blocks[chType].width;
    const unsigned depLeft  = h / left->blocks[chType].height;
    ctxHv                   = depAbove == depLeft ? 0 : depAbove < depLeft ? 1 : 2;
  }

  // 1 at multi-type depth 0 or 1. The vertical context sits two above, so the two flags together
  // use 0 to 3.
  ctxHorBt = partitioner.mtDepth <= 1 ? 1 : 0;
  ctxVerBt = 2 + ctxHorBt;
}

unsigned DeriveCtx::CtxModeConsFlag(const Partitioner& partitioner, const CuNeighbours& nb)
{
  // A chroma partitioner never gets here: the coding tree only asks for the
  // flag on luma nodes, and refuses chroma ones before.
  CHECK(partitioner.chType != CHANNEL_TYPE_LUMA, "mode constraint context needs a luma partitioner");
  // The increment is that of the prediction-mode flag: 1 when either neighbour is intra, otherwise
  // 0.
  return CtxPredModeFlag(nb);
}

DeriveCtx::CuNeighbours DeriveCtx::treeNeighbours(const CodingStructure& cs, const Partitioner& partitioner,
                                                  uint32_t brickIdx)
{
  const ChannelType chType   = partitioner.chType;
  const Position    curPos   = partitioner.currentArea().blocks[chType].pos();
  const unsigned    sliceIdx = cs.slice->getSliceIndex();
  // Left is one sample left of the block's top-left and above is one sample up, both in the
  // partitioner's channel. The slice index and brickIdx decide whether each may be used.
  return { cs.getCURestricted(curPos.offset(-1, 0), curPos, sliceIdx, brickIdx, chType),
           cs.getCURestricted(curPos.offset(0, -1), curPos, sliceIdx, brickIdx, chType) };
}

DeriveCtx::CuNeighbours DeriveCtx::lumaNeighbours(const CodingUnit& cu)
{
  return { cuNeighbour(cu, CHANNEL_TYPE_LUMA, -1, 0), cuNeighbour(cu, CHANNEL_TYPE_LUMA, 0, -1) };
}

unsigned DeriveCtx::CtxSkipFlag(const CuNeighbours& nb)
{
  return (nb.left != nullptr && nb.left->skip) + (nb.above != nullptr && nb.above->skip);
}

unsigned DeriveCtx::CtxPredModeFlag(const CuNeighbours& nb)
{
  return ((nb.left != nullptr && CU::isIntra(*nb.left)) || (nb.above != nullptr && CU::isIntra(*nb.above))) ? 1 : 0;
}

unsigned DeriveCtx::CtxIBCFlag(const CodingUnit& cu)
{
  // Looks the neighbours up in the unit's own channel rather than in luma, and counts those coded
  // in IBC: 0 to 2.
  const CodingUnit* left  = cuNeighbour(cu, cu.chType, -1, 0);
  const CodingUnit* above = cuNeighbour(cu, cu.chType, 0, -1);
  return (left != nullptr && CU::isIBC(*left)) + (above != nullptr && CU::isIBC(*above));
}

unsigned DeriveCtx::CtxAffineFlag(const CodingUnit& cu) { return CtxAffineFlag(lumaNeighbours(cu)); }

unsigned DeriveCtx::CtxAffineFlag(const CuNeighbours& nb)
{
  return (nb.left != nullptr && nb.left->affine) + (nb.above != nullptr && nb.above->affine);
}

unsigned DeriveCtx::CtxMipFlag(const CodingUnit& cu, const CuNeighbours& nb)
{
  const unsigned w = cu.lwidth();
  const unsigned h = cu.lheight();
  // A block more than twice as wide as it is tall, or the reverse, takes context 3 regardless of
  // its neighbours: 16x4 gives 3, while 8x4 counts the neighbours.
  if (w > 2 * h || h > 2 * w)
  {
    return 3;
  }
  return (nb.left != nullptr && nb.left->mipFlag) + (nb.above != nullptr && nb.above->mipFlag);
}

unsigned DeriveCtx::CtxInterDir(const PredictionUnit& pu)
{
  // The halved, rounded-up sum of the log2 sides is taken from 7: 8x8 gives 7 - 3 = 4, 32x16 gives
  // 7 - 5 = 2, and 128x128 gives 0.
  return 7 - ((log2Side(pu.lwidth()) + log2Side(pu.lheight()) + 1) >> 1);
}

unsigned DeriveCtx::CtxQtCbf(const ComponentID compID, const bool prevCbf, const int ispIdx)
{
  // Luma in intra sub-partitions takes 2 or 3 depending on the previous cbf. Other luma and all Cb
  // take 0, and Cr takes the previous cbf.
  if (compID == COMPONENT_Y && ispIdx != 0)
  {
    return 2 + prevCbf;
  }
  return compID == COMPONENT_Cr ? unsigned(prevCbf) : 0;
}
