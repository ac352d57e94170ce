/*
 * Splits a coding tree unit into nested sub-areas and tracks where the walk currently stands. A
 * partitioner keeps a stack of levels; each level holds the parts of one split and the index of
 * the part being visited. splitCurrArea pushes a level and makes its first part current, nextPart
 * moves to the next part, and exitCurrSplit pops the level and restores the parent's area and
 * depth counters. Callers start with initCtu and ask canSplit before each split; the cached
 * answers and implicit-split results are cleared whenever the walk moves. The PartitionerImpl
 * functions compute the part geometry for each kind of split, and signalModeConsFor decides
 * whether a mode constraint is signalled.
 */
#include "UnitPartitioner.h"

#include "CodingStructure.h"
#include "ParameterSets.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>

namespace
{
// Sides above this are always split, whatever the limits say, so that no
// coding unit or transform block exceeds the 64x64 pipeline unit.
const uint32_t MAX_UNSPLIT_SIDE = 64;

// Ternary splits make three parts in 1:2:1 proportions, built by stripParts.
bool isTernary(PartSplit split)
{
  return split == CU_TRIH_SPLIT || split == CU_TRIV_SPLIT;
}

// Every enumerator from CU_HORZ_SPLIT through CU_TRIV_SPLIT counts as a multi-type split, so this
// test depends on their order in the enum.
bool isMultiType(PartSplit split)
{
  return split >= CU_HORZ_SPLIT && split <= CU_TRIV_SPLIT;
}

// Every enumerator from SBT_VER_HALF_POS0_SPLIT through SBT_HOR_QUAD_POS1_SPLIT counts as a
// sub-block transform split, so this test depends on the enum order.
bool isSbt(PartSplit split)
{
  return split >= SBT_VER_HALF_POS0_SPLIT && split <= SBT_HOR_QUAD_POS1_SPLIT;
}

uint32_t maxLumaTrSize(const SPS& sps)
{
  // The result is 64 only when the SPS log2 size is exactly 6; any other value gives 32.
  return sps.m_log2MaxTbSize == 6 ? 64 : 32;
}

// A 4:0:0 area has no Cb block, and no chroma QP-offset group either; its
// group position then follows the luma position, as 4:4:4 would.
Position chromaQgPos(const UnitArea& area)
{
  // Cb exists only when the area has more blocks than its index, so the size test guards the Cb()
  // access.
  return area.blocks.size() > size_t(COMPONENT_Cb) ? area.Cb().pos() : area.lumaPos();
}

const CompArea& channelBlock(const UnitArea& area, ChannelType chType)
{
  // Any chroma channel type maps to the Cb block, which stands for both chroma components in
  // geometry queries.
  return area.blocks[isLuma(chType) ? COMPONENT_Y : COMPONENT_Cb];
}

// count parts, each a copy of the area whose blocks are resized and moved by
// the same fractions in every component's own grid; empty blocks stay as they are.
template<typename F>
std::vector<UnitArea> splitBlocks(const UnitArea& area, uint32_t count, F&& change)
{
  const size_t numBlocks = area.blocks.size();
  // Validity is read from the source area before any part changes, so blocks that are not valid,
  // such as absent chroma, stay exactly as copied.
  bool         valid[MAX_NUM_COMPONENT];
  for (size_t c = 0; c < numBlocks; c++)
  {
    valid[c] = area.blocks[c].valid();
  }
  // Each part starts as a full copy of the area, so fields other than the blocks, such as the
  // chroma format, carry over unchanged.
  std::vector<UnitArea> parts(count, area);
  for (uint32_t i = 0; i < count; i++)
  {
    CompArea* blocks = parts[i].blocks.data();
    for (size_t c = 0; c < numBlocks; c++)
    {
      if (valid[c])
      {
        // change receives a block and its part index, and resizes and moves the block relative to
        // the block's own position.
        change(blocks[c], i);
      }
    }
  }
  return parts;
}

void checkLumaHeight(const UnitArea& part, const char* text)
{
  // A part shorter than 4 luma rows fails with the caller's message.
  CHECK(part.lheight() < 4, text);
}

void checkLumaWidth(const UnitArea& part, const char* text)
{
  CHECK(part.lwidth() < 4, text);
}

const char* const SMALLER_THAN_TU    = "the split causes the block to be smaller than the minimal TU size";
const char* const CS_SMALLER_THAN_TU = "the cs split causes the block to be smaller than the minimal TU size";

std::vector<UnitArea> quadParts(const UnitArea& area)
{
  // Example: a 32x32 luma block at (0,0) gives 16x16 parts at (0,0), (16,0), (0,16) and (16,16).
  // Bit 0 of the index selects the right column and bit 1 the bottom row, and each chroma block is
  // halved the same way in its own coordinates.
  std::vector<UnitArea> parts = splitBlocks(area, 4, [](CompArea& blk, uint32_t i) {
    blk.width >>= 1;
    blk.height >>= 1;
    blk.pos() = blk.offset((i & 1) ? PosType(blk.width) : 0, (i & 2) ? PosType(blk.height) : 0);
  });
  // Only part 0 is checked, because all four parts have the same size.
  checkLumaHeight(parts[0], SMALLER_THAN_TU);
  return parts;
}

// Parts along one direction, each as a count of quarters of the side; the
// sizes are checked from the first part on.
std::vector<UnitArea> stripParts(const UnitArea& area, bool horizontal, std::initializer_list<uint32_t> quarters,
                                 const char* text)
{
  // At most four parts fit. Example: quarters {1,2,1} give starts {0,1,3} and sizes {1,2,1}.
  uint32_t starts[4]     = {};
  uint32_t sizes[4]      = {};
  uint32_t count         = 0;
  uint32_t startQuarters = 0;
  for (uint32_t q: quarters)
  {
    starts[count] = startQuarters;
    sizes[count]  = q;
    startQuarters += q;
    count++;
  }
  std::vector<UnitArea> parts = splitBlocks(area, count, [&](CompArea& blk, uint32_t i) {
    if (horizontal)
    {
      const SizeType h = blk.height;
      // With h = 16 and a 1:2:1 split, the parts are 4, 8 and 4 rows high and start 0, 4 and 12
      // rows below the block's top.
      blk.height       = (h / 4) * sizes[i];
      blk.pos()        = blk.offset(0, PosType((h / 4) * starts[i]));
    }
    else
    {
      const SizeType w = blk.width;
      blk.width        = (w / 4) * sizes[i];
      blk.pos()        = blk.offset(PosType((w / 4) * starts[i]), 0);
    }
  });
  // Every part is checked, since the outer parts of a 1:2:1 split are smaller than the middle one.
  for (const UnitArea& part: parts)
  {
    if (horizontal)
    {
      checkLumaHeight(part, text);
    }
    else
    {
      checkLumaWidth(part, text);
    }
  }
  return parts;
}

std::vector<UnitArea> binaryParts(const UnitArea& area, bool horizontal, const char* text)
{
  // Example: a 16x32 block split horizontally gives two 16x16 parts at y offsets 0 and 16. A
  // vertical split halves the width instead.
  std::vector<UnitArea> parts = splitBlocks(area, 2, [horizontal](CompArea& blk, uint32_t i) {
    if (horizontal)
    {
      blk.height >>= 1;
      blk.pos() = blk.offset(0, i ? PosType(blk.height) : 0);
    }
    else
    {
      blk.width >>= 1;
      blk.pos() = blk.offset(i ? PosType(blk.width) : 0, 0);
    }
  });
  if (horizontal)
  {
    checkLumaHeight(parts[0], text);
  }
  else
  {
    checkLumaWidth(parts[0], text);
  }
  return parts;
}
}   // namespace

// ---------------------------------------------------------------------------
// Partitioner
// ---------------------------------------------------------------------------

void Partitioner::xRefreshCurrentArea()
{
  const PartLevel& level = m_levelStack.back();
  // A split that yields no sub-area leaves nothing to make current.
  CHECK(level.idx >= level.parts.size(), "No sub-area " << level.idx << " in a split of " << level.parts.size());
  // A split whose parts vector is empty fails the check above instead of reading past the end.
  m_currArea = level.parts[level.idx];
}

void Partitioner::setCUData(CodingUnit& cu)
{
  // Copies the walk's depth counters onto the CU, narrowed to 8 bits, along with the packed split
  // and mode-type series of the top level.
  cu.depth          = uint8_t(depth);
  cu.qtDepth        = uint8_t(qtDepth);
  cu.btDepth        = uint8_t(btDepth);
  cu.mtDepth        = uint8_t(mtDepth);
  cu.splitSeries    = getSplitSeries();
  cu.modeTypeSeries = getModeTypeSeries();
}

void Partitioner::copyState(const Partitioner& other)
{
  // The whole array is copied, slots beyond the size included.
  m_levelStack    = other.m_levelStack;
  // The copied counters and QP group positions let the copy resume the walk at the same part.
  depth           = other.depth;
  qtDepth         = other.qtDepth;
  trDepth         = other.trDepth;
  btDepth         = other.btDepth;
  mtDepth         = other.mtDepth;
  subdiv          = other.subdiv;
  implicitBtDepth = other.implicitBtDepth;
  qgPos           = other.qgPos;
  qgChromaPos     = other.qgChromaPos;
  chType          = other.chType;
  m_currArea      = other.m_currArea;
}

void Partitioner::xPushLevel(PartSplit split, std::vector<UnitArea>&& parts, ModeType levelModeType)
{
  PartLevel level(split, std::move(parts));
  level.modeType = levelModeType;
  // A new level inherits the series of the level below, so each level's series encodes the whole
  // path from the CTU down.
  if (!m_levelStack.empty())
  {
    const PartLevel& below = m_levelStack.back();
    level.splitSeries      = below.splitSeries;
    level.modeTypeSeries   = below.modeTypeSeries;
    level.numSplitLevels   = below.numSplitLevels;
  }
  // The CTU level adds no field and does not count as a split level.
  if (split != CTU_LEVEL)
  {
    // The stack cannot hold enough split levels to reach bit 64; a field
    // that would start there simply falls off.
    const uint32_t splitShift = 5 * level.numSplitLevels;
    if (splitShift < 64)
    {
      // Each split takes a 5-bit field. Example: with two earlier split levels, split value s is
      // added at bit 10.
      level.splitSeries += uint64_t(split) << splitShift;
    }
    // Each mode field is formed as a 32-bit signed value and widened with
    // its sign; fields at or beyond bit 32 would be lost there.
    const uint32_t modeShift = 3 * level.numSplitLevels;
    if (modeShift < 32)
    {
      const int32_t field = int32_t(uint32_t(levelModeType) << modeShift);
      level.modeTypeSeries += uint64_t(int64_t(field));
    }
    // The count rises only after both fields are placed, so the next level's fields land just
    // above this one's.
    level.numSplitLevels++;
  }
  m_levelStack.push_back(std::move(level));
}

uint64_t Partitioner::getSplitSeries() const
{
  // Returns zero while the stack is empty, for example before initCtu has pushed the CTU level.
  return m_levelStack.empty() ? 0 : m_levelStack.back().splitSeries;
}

uint64_t Partitioner::getModeTypeSeries() const
{
  return m_levelStack.empty() ? 0 : m_levelStack.back().modeTypeSeries;
}

bool Partitioner::isSepTree(const CodingStructure& cs) const
{
  // Luma and chroma are handled in separate trees either when the walk covers one tree type only
  // or when the picture uses a dual intra tree.
  return treeType != TREE_D || CS::isDualITree(cs);
}

// ---------------------------------------------------------------------------
// AdaptiveDepthPartitioner
// ---------------------------------------------------------------------------

void AdaptiveDepthPartitioner::setMaxMinDepth(unsigned& minDepth, unsigned& maxDepth, const CodingStructure& cs) const
{
  const SPS&   sps     = *cs.sps;
  const Slice& slice   = *cs.slice;
  // Index into the minimum QT size array: 0 for intra luma, 2 for intra chroma, and 1 for any
  // non-intra slice.
  const int    kind    = slice.getSliceType() == I_SLICE ? (isLuma(chType) ? 0 : 2) : 1;
  // This is the deepest quad-tree depth the sequence allows: log2 of the CTU size minus log2 of
  // the minimum QT size, clamped at zero. Example: a 128 CTU with a minimum of 8 gives 7 - 3 = 4.
  const int    stdMax  = std::max(0, int(floorLog2(uint32_t(std::max(sps.m_ctuSize, 0))))
                                    - int(floorLog2(uint32_t(std::max(sps.m_minQtSize[kind], 0)))));
  const unsigned stdMaxDepth = unsigned(stdMax);

  // The range starts inverted, with min at the largest value and max at 0, so the first usable
  // neighbour sets both.
  minDepth = stdMaxDepth;
  maxDepth = 0;

  const CompArea& blk = channelBlock(m_currArea, chType);
  // The neighbours are left of the top-left sample, left of the row just below the block, above
  // the top-left sample, and above-right of the top-right corner.
  const Position  neighbours[4] = { blk.offset(-1, 0), blk.offset(-1, PosType(blk.height)), blk.offset(0, -1),
                                    blk.offset(PosType(blk.width), -1) };
  for (const Position& pos: neighbours)
  {
    // The partitioner does not know the current brick, so the neighbour's
    // own tile passes the tile test; slice and wavefront rules still apply.
    const CodingUnit* found = cs.getCU(pos, chType);
    const CodingUnit* cu =
      found ? cs.getCURestricted(pos, blk.pos(), slice.getSliceIndex(), found->tileIdx, chType) : nullptr;
    if (!cu)
    {
      // A missing or unusable neighbour opens the range to 0..stdMax. Later neighbours cannot
      // narrow it again, because the min is already 0 and the max is clamped below.
      minDepth = 0;
      maxDepth = stdMaxDepth;
    }
    else
    {
      minDepth = std::min<unsigned>(minDepth, cu->qtDepth);
      maxDepth = std::max<unsigned>(maxDepth, cu->qtDepth);
    }
  }
  // The range widens by one level each way, clamped at 0 and at the sequence maximum. Example:
  // neighbours at depths 2 and 3 give 1 to 4 when stdMaxDepth is at least 4.
  minDepth = minDepth > 0 ? minDepth - 1 : 0;
  maxDepth = std::min(maxDepth + 1, stdMaxDepth);
}

// ---------------------------------------------------------------------------
// QTBTPartitioner
// ---------------------------------------------------------------------------

void QTBTPartitioner::initCtu(const UnitArea& ctuArea, const ChannelType chType_, const Slice& slice)
{
  // Every counter and the level stack are reset, so any walk in progress is dropped. The CTU is
  // then pushed as a single-part level, so currentLevel has a level to return during the walk.
  m_currArea      = ctuArea;
  depth           = 0;
  qtDepth         = 0;
  trDepth         = 0;
  btDepth         = 0;
  mtDepth         = 0;
  subdiv          = 0;
  implicitBtDepth = 0;
  qgPos           = ctuArea.lumaPos();
  qgChromaPos     = chromaQgPos(ctuArea);
  chType          = chType_;

  m_levelStack.clear();
  xPushLevel(CTU_LEVEL, std::vector<UnitArea>{ ctuArea }, MODE_TYPE_ALL);

  treeType = TREE_D;
  modeType = MODE_TYPE_ALL;
  // The split limits are marked unknown for the new CTU; xLoadLimits fills a set and marks it
  // known.
  for (SplitLimits& limits: m_limits)
  {
    limits.known = false;
  }
  // The cached canSplit answers belong to the previous area and must be recomputed.
  m_answers.valid = false;
}

void QTBTPartitioner::xLoadLimits(const CodingStructure& cs, SplitLimits& limits) const
{
  const PreCalcValues& pcv   = *cs.preCalc;
  const Slice&         slice = *cs.slice;
  // Reads the multi-type depth limit and the BT, TT and QT size limits for the current channel and
  // slice from the precomputed values.
  limits.maxMttDepth         = pcv.getMaxBtDepth(slice, chType);
  limits.maxBt               = pcv.getMaxBtSize(slice, chType);
  limits.minBt               = pcv.getMinBtSize(slice, chType);
  limits.maxTt               = pcv.getMaxTtSize(slice, chType);
  limits.minTt               = pcv.getMinTtSize(slice, chType);
  limits.minQt               = pcv.getMinQtSize(slice, chType);
  limits.known               = true;
}

void QTBTPartitioner::xUpdateQgPositions(const PartLevel& level)
{
  // While a level's QP group is still open, visiting a part moves the group start to it. Once the
  // group is disabled, the position stays at the last enabled part, so deeper parts share that
  // group.
  if (level.qgEnable)
  {
    qgPos = level.parts[level.idx].lumaPos();
  }
  if (level.qgChromaEnable)
  {
    qgChromaPos = chromaQgPos(level.parts[level.idx]);
  }
}

void QTBTPartitioner::splitCurrArea(const PartSplit split, const CodingStructure& cs)
{
  CHECK(!canSplit(split, cs), "Trying to apply a prohibited split!");

  // These values are read before the push, because getImplicitSplit, the cached answers and the QP
  // group flags all describe the level being split, not the new one.
  const bool implicit       = isMultiType(split) && isSplitImplicit(split, cs);
  // The quad-split answer cached by the canSplit call above is kept on the new level as
  // canQtSplit.
  const bool canQt          = isMultiType(split) && m_answers.can[1];
  const bool qgEnable       = currentLevel().qgEnable;
  const bool qgChromaEnable = currentLevel().qgChromaEnable;
  // This range takes in quad, binary and ternary coding-tree splits, assuming CU_QUAD_SPLIT
  // directly precedes the multi-type kinds in the enum.
  const bool codingTreeSplit = split >= CU_QUAD_SPLIT && split <= CU_TRIV_SPLIT;

  std::vector<UnitArea> parts;
  if (codingTreeSplit)
  {
    parts = PartitionerImpl::getCUSubPartitions(m_currArea, cs, split);
  }
  else if (split == TU_MAX_TR_SPLIT)
  {
    parts = PartitionerImpl::getMaxTuTiling(m_currArea, cs);
  }
  else if (isSbt(split))
  {
    parts = PartitionerImpl::getSbtTuTiling(m_currArea, cs, split);
  }
  else
  {
    THROW("Unknown split mode");
  }

  // Only coding-tree splits carry the current mode type into the series; transform splits record
  // MODE_TYPE_ALL.
  xPushLevel(split, std::move(parts), codingTreeSplit ? modeType : MODE_TYPE_ALL);
  PartLevel& level = xCurrentLevel();

  // Every split adds one to depth and to subdiv. Quad splits add a second subdiv step, and so do
  // the outer parts of a ternary split; nextPart adjusts subdiv for the middle part.
  depth++;
  subdiv++;
  xRefreshCurrentArea();
  m_answers.valid = false;

  if (split == TU_MAX_TR_SPLIT || isSbt(split))
  {
    trDepth++;
  }
  else
  {
    // A coding-tree split restarts transform-depth counting for the new CU.
    trDepth = 0;
    if (isMultiType(split))
    {
      btDepth++;
      if (implicit)
      {
        implicitBtDepth++;
      }
      mtDepth++;
      if (isTernary(split))
      {
        // The outer parts of a ternary split are as deep as two binary splits.
        btDepth++;
        subdiv++;
      }
      level.canQtSplit = canQt;
    }
    else
    {
      // Quad splits are valid only before any multi-type split, which matches the canQt rule in
      // xCanSplit.
      CHECK(btDepth != 0, "Cannot split a non-square area other than with a binary split");
      CHECK(mtDepth != 0, "Cannot split a non-square area other than with a binary split");
      qtDepth++;
      subdiv++;
    }
  }

  const PPS& pps       = *cs.pps;
  // Each flag is ANDed with the parent's, so once disabled it stays disabled deeper down. Example:
  // with cu_qp_delta_subdiv = 2, a quad split from the CTU (subdiv 2) still starts new QP groups,
  // but a further binary split (subdiv 3) does not.
  level.qgEnable       = qgEnable && int64_t(subdiv) <= int64_t(pps.cu_qp_delta_subdiv);
  level.qgChromaEnable = qgChromaEnable
                         && int64_t(subdiv) <= int64_t(pps.rangeExtension.diff_cu_chroma_qp_offset_depth);
  // Sets the group positions for the first part.
  xUpdateQgPositions(level);
}

bool QTBTPartitioner::nextPart(const CodingStructure& cs, bool autoPop)
{
  // The position is taken before advancing, so the CU coded in the part just left can be looked
  // up.
  const Position prevPos = channelBlock(m_currArea, chType).pos();
  PartLevel&     level   = xCurrentLevel();
  const uint32_t prevIdx = level.idx;

  level.idx++;
  level.implicitChecked = false;
  level.isImplicit      = false;
  m_answers.valid       = false;

  if (prevIdx == 0)
  {
    const CodingUnit* cu    = cs.getCU(prevPos, chType);
    // After part 0 is done, the level records the split that part's CU used at this depth, or
    // CU_DONT_SPLIT when no CU is found there.
    level.firstSubPartSplit = cu ? CU::getSplitAtDepth(*cu, depth) : CU_DONT_SPLIT;
  }

  if (level.idx < level.parts.size())
  {
    // btDepth and subdiv drop by one on entering the middle part and rise again on entering the
    // third. splitCurrArea set them for the outer parts.
    if (isTernary(level.split))
    {
      // The middle part is one binary level less deep than the outer ones.
      if (level.idx == 1)
      {
        btDepth--;
        subdiv--;
      }
      else if (level.idx == 2)
      {
        btDepth++;
        subdiv++;
      }
    }
    xUpdateQgPositions(level);
    m_currArea = level.parts[level.idx];
    return true;
  }

  if (autoPop)
  {
    // With autoPop, running past the last part leaves the split and makes the parent's area
    // current again.
    exitCurrSplit();
  }
  return false;
}

bool QTBTPartitioner::hasNextPart()
{
  const PartLevel& level = currentLevel();
  // True while the part being visited is not the last one.
  return level.idx + 1 < level.parts.size();
}

void QTBTPartitioner::exitCurrSplit()
{
  const PartSplit split = currentLevel().split;
  // The index is read before popping because it tells whether a ternary walk ended on an outer
  // part or in the middle.
  const uint32_t  idx   = currentLevel().idx;
  m_levelStack.pop_back();
  m_answers.valid = false;

  CHECK(depth == 0, "depth is '0', although a split was performed");
  depth--;
  // This undoes the single depth and subdiv step that every split adds; the steps for each kind of
  // split follow.
  subdiv--;

  const PartLevel& parent = currentLevel();
  // The parent's area is restored from its stored part, and its QP group positions are reapplied
  // because the children may have moved them.
  xRefreshCurrentArea();
  xUpdateQgPositions(parent);

  if (isMultiType(split))
  {
    CHECK(!parent.implicitChecked, "Didn't check if the current split is implicit");
    CHECK(btDepth == 0, "BT depth is '0', athough a BT split was performed");
    CHECK(mtDepth == 0, "MT depth is '0', athough a BT split was performed");
    mtDepth--;
    // While an implicit split exists, multi-type splits other than that one are refused, so
    // parent.isImplicit matches the increment made in splitCurrArea.
    if (parent.isImplicit)
    {
      implicitBtDepth--;
    }
    btDepth--;
    // Leaving from part 0 or part 2 finds the outer-part depth, which is one step deeper than the
    // middle part's. Leaving from part 1 needs only the single step.
    if (isTernary(split) && idx != 1)
    {
      CHECK(btDepth == 0, "BT depth is '0', athough a TT split was performed");
      btDepth--;
      subdiv--;
    }
  }
  else if (split == TU_MAX_TR_SPLIT || isSbt(split))
  {
    CHECK(trDepth == 0, "TR depth is '0', although a TU split was performed");
    trDepth--;
  }
  else
  {
    // Quad splits are undone only outside a transform tree, where trDepth is zero.
    CHECK(trDepth != 0, "RQT found with QTBT partitioner");
    CHECK(qtDepth == 0, "QT depth is '0', although a QT split was performed");
    qtDepth--;
    subdiv--;
  }
}

void QTBTPartitioner::canSplit(const CodingStructure& cs, bool& canNo, bool& canQt, bool& canBh, bool& canBv,
                               bool& canTh, bool& canTv)
{
  // Answers stay cached until the walk moves or the channel or tree type changes. Each split,
  // nextPart and exitCurrSplit clears valid.
  if (!m_answers.valid || m_answers.chType != chType || m_answers.treeType != treeType)
  {
    xCanSplit(cs, m_answers.can);
    m_answers.valid    = true;
    m_answers.chType   = chType;
    m_answers.treeType = treeType;
  }
  const bool(&can)[6] = m_answers.can;
  canNo               = can[0];
  canQt               = can[1];
  canBh               = can[2];
  canBv               = can[3];
  canTh               = can[4];
  canTv               = can[5];
}

void QTBTPartitioner::xCanSplit(const CodingStructure& cs, bool (&can)[6])
{
  bool& canNo = can[0];
  bool& canQt = can[1];
  bool& canBh = can[2];
  bool& canBv = can[3];
  bool& canTh = can[4];
  bool& canTv = can[5];

  const PartSplit  implicit = getImplicitSplit(cs);   // cached on the level
  const PartLevel& level    = currentLevel();

  const SplitLimits& limits      = xLimits(cs);
  const uint32_t     maxMttDepth = limits.maxMttDepth;
  const uint32_t     maxBt       = limits.maxBt;
  const uint32_t     minBt       = limits.minBt;
  const uint32_t     maxTt       = limits.maxTt;
  const uint32_t     minTt       = limits.minTt;
  const uint32_t     minQt       = limits.minQt;

  const uint32_t W = m_currArea.lwidth();
  const uint32_t H = m_currArea.lheight();

  // Every kind starts allowed, and each failing rule clears it. The early returns keep whatever
  // has been cleared so far.
  canNo = canQt = canBh = canBv = canTh = canTv = true;

  const PartSplit last = level.split;
  // A quad split is allowed only right after the CTU or another quad split, above the minimum QT
  // size, and on a chroma tree only when Cb is wider than 4. Example: in 4:2:0 an 8x8 luma CU has
  // 4-wide chroma, so it cannot quad split on the chroma tree.
  if ((last != CTU_LEVEL && last != CU_QUAD_SPLIT) || W <= minQt
      || (isChroma(chType) && m_currArea.Cb().width <= 4))
  {
    canQt = false;
  }

  if (treeType == TREE_C)
  {
    // In TREE_C the only answer left is not splitting.
    canQt = canBh = canBv = canTh = canTv = false;
    return;
  }

  if (implicit != CU_DONT_SPLIT)
  {
    // At a picture edge the forced split replaces the normal choices. canQt keeps its value from
    // above, so a quad split may still be chosen instead of a forced binary split.
    canNo = canTh = canTv = false;
    canBh = implicit == CU_HORZ_SPLIT;
    canBv = implicit == CU_VERT_SPLIT;
    return;
  }

  if (isTernary(last) && level.idx == 1)
  {
    // No binary split of the middle part in the ternary split's direction.
    canBh = last != CU_TRIH_SPLIT;
    canBv = last == CU_TRIH_SPLIT;
  }

  // Implicit binary splits do not count against the multi-type depth limit. Example: with
  // maxMttDepth 3 and one implicit split above, further splits are allowed until mtDepth reaches
  // 4.
  if (uint64_t(mtDepth) >= uint64_t(maxMttDepth) + implicitBtDepth)
  {
    canBh = canBv = canTh = canTv = false;
    return;
  }

  // An area at or below both minimum sizes on both sides cannot take any binary or ternary split.
  if (W <= minBt && H <= minBt && W <= minTt && H <= minTt)
  {
    canBh = canBv = canTh = canTv = false;
    return;
  }

  const bool overBt = W > maxBt || H > maxBt;
  const bool overTt = W > maxTt || H > maxTt;
  if (overBt && overTt)
  {
    canBh = canBv = canTh = canTv = false;
    return;
  }
  if (overBt)
  {
    // Over the BT limit, only ternary splits may remain.
    canBh = canBv = false;
  }

  const uint64_t chromaArea = isChroma(chType) ? m_currArea.Cb().area() : 0;
  const bool     chroma     = isChroma(chType);

  // A horizontal binary split needs a height above minBt, is barred when the block is wider than
  // 64 but at most 64 high, and on chroma needs more than 16 Cb samples. Example: a 128x64 block
  // may not split horizontally.
  if (H <= minBt || (W > MAX_UNSPLIT_SIDE && H <= MAX_UNSPLIT_SIDE) || (chroma && chromaArea <= 16))
  {
    canBh = false;
  }
  // This mirrors the rule above, so for example a 64x128 block may not split vertically.
  if (W <= minBt || (W <= MAX_UNSPLIT_SIDE && H > MAX_UNSPLIT_SIDE) || (chroma && chromaArea <= 16))
  {
    canBv = false;
  }
  // A ternary split needs the split side above twice minTt, both sides at most 64, neither limit
  // exceeded, and more than 32 Cb samples on chroma. Example: with minTt 4, a height of 8 is
  // refused.
  if (H <= 2 * minTt || overTt || W > MAX_UNSPLIT_SIDE || H > MAX_UNSPLIT_SIDE || (chroma && chromaArea <= 32))
  {
    canTh = false;
  }
  if (W <= 2 * minTt || overTt || W > MAX_UNSPLIT_SIDE || H > MAX_UNSPLIT_SIDE || (chroma && chromaArea <= 32))
  {
    canTv = false;
  }
}

bool QTBTPartitioner::canSplit(const PartSplit split, const CodingStructure& cs)
{
  // Transform splits have their own rules and do not use the cached coding-tree answers.
  if (split == TU_MAX_TR_SPLIT || isSbt(split))
  {
    return xAllowsTransformSplit(split, cs);
  }
  bool can[6];
  canSplit(cs, can[0], can[1], can[2], can[3], can[4], can[5]);
  return xAllows(split, cs, can);
}

bool QTBTPartitioner::xAllowsTransformSplit(const PartSplit split, const CodingStructure& cs) const
{
  if (split == TU_MAX_TR_SPLIT)
  {
    const uint32_t maxTr = maxLumaTrSize(*cs.sps);
    // The tiling applies only when a side exceeds the maximum luma transform, e.g. a 64x64 CU with
    // a 32 limit. Sub-block transform splits are allowed only at transform depth zero, so they
    // never nest.
    return m_currArea.lwidth() > maxTr || m_currArea.lheight() > maxTr;
  }
  return trDepth == 0;
}

bool QTBTPartitioner::xAllows(const PartSplit split, const CodingStructure& cs, const bool (&can)[6]) const
{
  const bool canNo = can[0], canQt = can[1], canBh = can[2], canBv = can[3], canTh = can[4], canTv = can[5];
  switch (split)
  {
  // Asking about the CTU level is a usage error, so it throws.
  case CTU_LEVEL: THROW("Checking if top level split is possible");
  case CU_QUAD_SPLIT: return canQt;
  case CU_HORZ_SPLIT: return canBh;
  case CU_VERT_SPLIT: return canBv;
  case CU_TRIH_SPLIT: return canTh;
  case CU_TRIV_SPLIT: return canTv;
  case TU_MAX_TR_SPLIT: return xAllowsTransformSplit(split, cs);
  // CU_MT_SPLIT and CU_BT_SPLIT are group queries, true when any of their member kinds is allowed.
  case CU_MT_SPLIT: return canBh || canBv || canTh || canTv;
  case CU_BT_SPLIT: return canBh || canBv;
  case CU_DONT_SPLIT: return canNo;
  default:
    if (isSbt(split))
    {
      return xAllowsTransformSplit(split, cs);
    }
    THROW("Unknown split mode");
  }
}

bool QTBTPartitioner::isSplitImplicit(const PartSplit split, const CodingStructure& cs)
{
  return split == getImplicitSplit(cs);
}

PartSplit QTBTPartitioner::getImplicitSplit(const CodingStructure& cs)
{
  PartLevel& level = xCurrentLevel();
  // The result is cached on the level until nextPart clears it, so repeated canSplit calls on one
  // part reuse it.
  if (level.implicitChecked)
  {
    return level.implicitSplit;
  }

  const PreCalcValues& pcv = *cs.preCalc;
  const CompArea&      Y   = m_currArea.Y();
  const uint32_t       W   = Y.width;
  const uint32_t       H   = Y.height;
  const Area           picture(0, 0, pcv.lumaWidth, pcv.lumaHeight);

  // The bottom-left and top-right luma samples tell whether the area reaches past the bottom or
  // right edge of the picture.
  const bool blIn = picture.contains(Y.offset(0, PosType(H - 1)));
  const bool trIn = picture.contains(Y.offset(PosType(W - 1), 0));

  // Inside the picture only the pipeline limit of dual trees forces a split.
  const bool overSide = W > MAX_UNSPLIT_SIDE || H > MAX_UNSPLIT_SIDE;
  PartSplit  split    = CU_DONT_SPLIT;
  if (blIn && trIn)
  {
    split = overSide && CS::isDualITree(cs) ? CU_QUAD_SPLIT : CU_DONT_SPLIT;
  }
  else if (overSide)
  {
    split = CU_QUAD_SPLIT;
  }
  else
  {
    const SplitLimits& limits    = xLimits(cs);
    const bool         btAllowed = W <= limits.maxBt && H <= limits.maxBt;
    // An area larger than minQt on both sides that crosses both picture edges is quad split while
    // no binary split has yet happened. Example: a 32x32 area over the bottom-right corner with
    // minQt 8 and btDepth 0.
    if (W > limits.minQt && H > limits.minQt && !blIn && !trIn && btDepth == 0)
    {
      split = CU_QUAD_SPLIT;
    }
    else if (!blIn && btAllowed)
    {
      split = CU_HORZ_SPLIT;
    }
    else if (!trIn && btAllowed)
    {
      split = CU_VERT_SPLIT;
    }
    else
    {
      split = CU_QUAD_SPLIT;
    }
  }

  level.implicitChecked = true;
  // isImplicit is true whenever any split, quad included, is forced at this level.
  level.isImplicit      = split != CU_DONT_SPLIT;
  level.implicitSplit   = split;
  return split;
}

// ---------------------------------------------------------------------------
// TUIntraSubPartitioner
// ---------------------------------------------------------------------------

TUIntraSubPartitioner::TUIntraSubPartitioner(Partitioner& parent)
{
  // The bottom level holds the parent's current area as its single part, and canSplit compares
  // sub-areas against it.
  xPushLevel(TU_NO_ISP, std::vector<UnitArea>{ parent.currentArea() }, MODE_TYPE_ALL);
  depth      = parent.depth;
  qtDepth    = parent.qtDepth;
  trDepth    = parent.trDepth;
  btDepth    = parent.btDepth;
  mtDepth    = parent.mtDepth;
  chType     = parent.chType;
  treeType   = parent.treeType;
  modeType   = parent.modeType;
  m_currArea = parent.currentArea();
}

void TUIntraSubPartitioner::splitCurrArea(const PartSplit split, const CodingStructure& cs)
{
  std::vector<UnitArea> parts;
  if (split == TU_1D_HORZ_SPLIT || split == TU_1D_VERT_SPLIT)
  {
    // ISP splits fill the vector in place; the max-transform tiling is the same one
    // QTBTPartitioner uses.
    PartitionerImpl::getTUIntraSubPartitions(parts, m_currArea, cs, split);
  }
  else if (split == TU_MAX_TR_SPLIT)
  {
    parts = PartitionerImpl::getMaxTuTiling(m_currArea, cs);
  }
  else
  {
    THROW("Unknown ISP split mode");
  }

  xPushLevel(split, std::move(parts), MODE_TYPE_ALL);
  // Every split here is a transform split, so depth and trDepth rise together.
  depth++;
  trDepth++;
  xRefreshCurrentArea();
}

bool TUIntraSubPartitioner::canSplit(const PartSplit split, const CodingStructure& cs)
{
  // Level 0's single part is the whole CU area.
  const UnitArea& cuArea = m_levelStack[0].parts[0];
  switch (split)
  {
  // Never reported as allowed here, although splitCurrArea accepts it.
  case TU_MAX_TR_SPLIT: return false;
  // A 1-D split is allowed only while the current area still spans the CU's full extent in the
  // split direction, so ISP splits never nest in the same direction.
  case TU_1D_HORZ_SPLIT: return m_currArea.lheight() == cuArea.lheight();
  case TU_1D_VERT_SPLIT: return m_currArea.lwidth() == cuArea.lwidth();
  default: THROW("Unknown 1-D split mode");
  }
}

bool TUIntraSubPartitioner::nextPart(const CodingStructure& cs, bool autoPop)
{
  PartLevel& level = xCurrentLevel();
  // No depth or QP group bookkeeping changes between parts, because every part of an ISP level
  // sits at the same depth.
  level.idx++;
  level.implicitChecked = false;
  level.isImplicit      = false;

  if (level.idx < level.parts.size())
  {
    m_currArea = level.parts[level.idx];
    return true;
  }
  if (autoPop)
  {
    exitCurrSplit();
  }
  return false;
}

bool TUIntraSubPartitioner::hasNextPart()
{
  const PartLevel& level = currentLevel();
  return level.idx + 1 < level.parts.size();
}

void TUIntraSubPartitioner::exitCurrSplit()
{
  const PartSplit split = currentLevel().split;
  m_levelStack.pop_back();

  CHECK(depth == 0, "depth is '0', although a split was performed");
  depth--;
  trDepth--;
  xRefreshCurrentArea();

  // The kind is checked after the level is popped, so an unknown kind has already been removed
  // when the check fails.
  CHECK(split != TU_MAX_TR_SPLIT && split != TU_1D_HORZ_SPLIT && split != TU_1D_VERT_SPLIT,
        "Unknown 1D partition split type!");
}

// ---------------------------------------------------------------------------
// Factory
// ---------------------------------------------------------------------------

Partitioner* PartitionerFactory::get(const Slice& slice)
{
  // Each call returns a newly allocated QTBTPartitioner, and the caller owns it and must delete
  // it.
  return new QTBTPartitioner;
}

// ---------------------------------------------------------------------------
// Sub-area geometry
// ---------------------------------------------------------------------------

namespace PartitionerImpl
{
std::vector<UnitArea> getCUSubPartitions(const UnitArea& area, const CodingStructure& cs, const PartSplit splitType)
{
  switch (splitType)
  {
  case CU_QUAD_SPLIT:
    // When the precomputed values forbid 2x2 chroma, the chroma-aware variant may return no parts
    // or keep the chroma whole.
    if (cs.preCalc && cs.preCalc->noChroma2x2)
    {
      return getCUSubPartitionsNoChroma2x2(area, cs);
    }
    return quadParts(area);
  case CU_HORZ_SPLIT: return binaryParts(area, true, CS_SMALLER_THAN_TU);
  case CU_VERT_SPLIT: return binaryParts(area, false, SMALLER_THAN_TU);
  case CU_TRIH_SPLIT: return stripParts(area, true, { 1, 2, 1 }, CS_SMALLER_THAN_TU);
  case CU_TRIV_SPLIT: return stripParts(area, false, { 1, 2, 1 }, CS_SMALLER_THAN_TU);
  default: THROW("Unknown CU sub-partitioning");
  }
}

std::vector<UnitArea> getCUSubPartitionsNoChroma2x2(const UnitArea& area, const CodingStructure& cs)
{
  const PreCalcValues& pcv = *cs.preCalc;
  if (area.lwidth() <= pcv.minCuWidth || area.lheight() <= pcv.minCuHeight)
  {
    // An area already at the minimum CU width or height yields an empty vector, and
    // xRefreshCurrentArea fails if such a split is pushed.
    return std::vector<UnitArea>();
  }
  std::vector<UnitArea> parts = quadParts(area);
  const bool hasChroma = area.blocks.size() > size_t(COMPONENT_Cb);
  // Example: an 8x8 luma CU in 4:2:0 has 4x4 chroma, so part 0 keeps the whole 4x4 chroma and
  // parts 1 to 3 get empty chroma blocks.
  if (hasChroma && area.Cb().width <= 4)
  {
    // Chroma too small to split stays whole with the first part.
    for (size_t i = 0; i < parts.size(); i++)
    {
      for (uint32_t c = COMPONENT_Cb; c < area.blocks.size(); c++)
      {
        parts[i].blocks[c] = i == 0 ? area.blocks[c] : CompArea();
      }
    }
  }
  return parts;
}

std::vector<UnitArea> getMaxTuTiling(const UnitArea& area, const CodingStructure& cs)
{
  const uint32_t W    = area.lwidth();
  const uint32_t H    = area.lheight();
  // Tiles are 64 when either side exceeds 64, otherwise the maximum transform size. Example: a
  // 64x32 CU with a 32 limit gives 2 columns and 1 row.
  const uint32_t tile = (W > MAX_UNSPLIT_SIDE || H > MAX_UNSPLIT_SIDE) ? MAX_UNSPLIT_SIDE : maxLumaTrSize(*cs.sps);

  // There is at least one tile per direction, so a side smaller than the tile keeps its full size.
  const uint32_t cols = std::max<uint32_t>(1, W / tile);
  const uint32_t rows = std::max<uint32_t>(1, H / tile);
  CHECK(uint64_t(cols) * rows > 64, "CU partitioning requires more partitions than available");

  return splitBlocks(area, cols * rows, [cols, rows](CompArea& blk, uint32_t i) {
    blk.width /= cols;
    blk.height /= rows;
    // Parts run row by row, and each block is divided by the counts in its own grid, so chroma
    // tiles line up with luma tiles. Example: with cols 2, part 1 starts one tile to the right.
    blk.pos() = blk.offset(PosType((i % cols) * blk.width), PosType((i / cols) * blk.height));
  });
}

std::vector<UnitArea> getSbtTuTiling(const UnitArea& area, const CodingStructure& cs, const PartSplit splitType)
{
  // This assert acts only in debug builds; the switch below throws on any other kind.
  assert(splitType >= SBT_VER_HALF_POS0_SPLIT && splitType <= SBT_HOR_QUAD_POS1_SPLIT);

  // Quarters of width (vertical kinds) or height (horizontal kinds) that
  // part 0 covers; part 1 covers the rest.
  uint32_t firstQuarters = 2;
  bool     vertical      = true;
  switch (splitType)
  {
  case SBT_VER_HALF_POS0_SPLIT:
  case SBT_VER_HALF_POS1_SPLIT: firstQuarters = 2; vertical = true; break;
  case SBT_HOR_HALF_POS0_SPLIT:
  case SBT_HOR_HALF_POS1_SPLIT: firstQuarters = 2; vertical = false; break;
  case SBT_VER_QUAD_POS0_SPLIT: firstQuarters = 1; vertical = true; break;
  case SBT_VER_QUAD_POS1_SPLIT: firstQuarters = 3; vertical = true; break;
  case SBT_HOR_QUAD_POS0_SPLIT: firstQuarters = 1; vertical = false; break;
  case SBT_HOR_QUAD_POS1_SPLIT: firstQuarters = 3; vertical = false; break;
  default: THROW("Unknown sub-block transform split " << int(splitType));
  }

  return splitBlocks(area, 2, [firstQuarters, vertical](CompArea& blk, uint32_t i) {
    // 3w/4 rather than 3(w/4): narrow chroma blocks keep their samples.
    const SizeType side  = vertical ? blk.width : blk.height;
    const SizeType first = firstQuarters * side / 4;
    // Example: VER_QUAD_POS1 on a 16-wide block gives part 0 of 12 columns and part 1 of 4 columns
    // starting at x+12; an 8-wide chroma block gets 6 and 2.
    const SizeType size  = i == 0 ? first : (4 - firstQuarters) * side / 4;
    const PosType  start = i == 0 ? 0 : PosType(first);
    if (vertical)
    {
      blk.width = size;
      blk.pos() = blk.offset(start, 0);
    }
    else
    {
      blk.height = size;
      blk.pos()  = blk.offset(0, start);
    }
  });
}

void getTUIntraSubPartitions(std::vector<UnitArea>& sub, const UnitArea& area, const CodingStructure& cs,
                             const PartSplit splitType)
{
  CHECK(splitType != TU_1D_HORZ_SPLIT && splitType != TU_1D_VERT_SPLIT, "Unknown TU sub-partitioning");

  const bool     inColumns = splitType == TU_1D_VERT_SPLIT;
  const uint32_t W         = area.lwidth();
  const uint32_t H         = area.lheight();
  // S is the luma extent of each sub-partition across the split direction; zero means no ISP split
  // fits this CU.
  const uint32_t S         = CU::getISPSplitDim(int(W), int(H), splitType);
  CHECK(S == 0, (inColumns ? SMALLER_THAN_TU : CS_SMALLER_THAN_TU));

  // The shift by floorLog2(S) equals division for power-of-two S. Example: a 16x8 CU split into
  // columns of 4 gives 4 parts.
  const uint32_t n = (inColumns ? W : H) >> floorLog2(S);

  sub.clear();
  sub.reserve(n);
  for (uint32_t i = 0; i < n; i++)
  {
    // Only the luma block is resized here; chroma blocks keep the whole CU's chroma until the loop
    // below clears or keeps them.
    UnitArea  part = area;
    CompArea& Y    = part.Y();
    if (inColumns)
    {
      Y.width = S;
      // Each part starts where the previous one ended.
      Y.x     = i == 0 ? area.lx() : sub.back().lx() + PosType(S);
    }
    else
    {
      Y.height = S;
      Y.y      = i == 0 ? area.ly() : sub.back().ly() + PosType(S);
    }
    sub.push_back(part);
  }

  if (area.blocks.size() <= size_t(COMPONENT_Cb))
  {
    return;   // 4:0:0 has no chroma to hand out
  }
  // In separate trees no luma part carries chroma, so every chroma block is cleared.
  const bool jointTree = !CS::isDualITree(cs) && cs.treeType == TREE_D;
  for (uint32_t i = 0; i < n; i++)
  {
    // In a joint tree the last sub-partition carries the whole chroma.
    if (jointTree && i + 1 == n)
    {
      continue;
    }
    sub[i].blocks[COMPONENT_Cb] = CompArea();
    sub[i].blocks[COMPONENT_Cr] = CompArea();
  }
}
}   // namespace PartitionerImpl

// ---------------------------------------------------------------------------
// Mode constraint
// ---------------------------------------------------------------------------

int signalModeConsFor(const CodingStructure& cs, const PartSplit split, const Partitioner& partitioner,
                      const ModeType parentModeType)
{
  // No constraint is signalled under a parent that is already constrained or in a dual intra tree,
  // and none for 4:4:4 below.
  if (parentModeType != MODE_TYPE_ALL || CS::isDualITree(cs))
  {
    return 0;
  }
  const PartLevel& level = partitioner.levelStack().back();
  CHECK(level.idx >= level.parts.size(), "No sub-area " << level.idx << " in a split of " << level.parts.size());
  // The area is the part being visited at the top of the level stack, which is the one about to be
  // split.
  const UnitArea& area = level.parts[level.idx];
  if (area.chromaFormat == CHROMA_444)
  {
    return 0;
  }

  const bool     intraSlice = cs.slice->getSliceType() == I_SLICE;
  const uint64_t lumaArea   = area.Y().area();
  // For a 64-sample luma area such as 8x8, quad and ternary splits return 1, and other splits
  // return 1 in intra slices and 2 otherwise.
  if (lumaArea == 64)
  {
    if (split == CU_QUAD_SPLIT || isTernary(split))
    {
      return 1;
    }
    return intraSlice ? 1 : 2;
  }
  // A 128-sample area matters only for ternary splits. Example: a vertical ternary split of 16x8
  // gives outer parts of 4x8, which is 32 samples.
  if (lumaArea == 128 && isTernary(split))
  {
    return intraSlice ? 1 : 2;
  }
  return 0;
}
