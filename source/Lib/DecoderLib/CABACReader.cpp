/*
 * Parses the CABAC syntax of a CTU: SAO and ALF parameters, the coding tree with its splits, mode
 * constraints and dual trees, the coding units with their prediction data, the transform trees,
 * and the coefficients of regular and transform-skip residuals. Every bin comes from m_binDecoder,
 * and the results are written into the CodingStructure's units and the picture's per-CTU records.
 * Neighbour lookups for contexts are cached in m_node per tree node and in m_neighbours per unit.
 * m_shareState tracks the shared merge region through the recursion. coding_tree_unit is the
 * per-CTU entry, after initCtxModels for the slice.
 */
#include "CABACReader.h"

#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <sstream>

namespace
{
typedef ContextSetCfg Cfg;

// [min(|left| + |above|, 31)]: Rice parameter of transform-skip remainders
const uint32_t TS_RICE_PARS[32] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2 };

const int DEP_QUANT_STATE_TRANSITIONS = 32040;   // next state = f(state, parity), two bits each
// Sign hiding applies to a sub-block only when its first and last non-zero scan positions are at
// least this far apart.
const int SIGN_HIDING_MIN_DISTANCE    = 4;

// The brick of a luma position, 0 when no brick map is attached.
uint32_t brickIdxAt(const CodingStructure& cs, const Position& lumaPos)
{
  return (cs.picture != nullptr && cs.picture->brickMap != nullptr) ? cs.picture->brickMap->getBrickIdxRsMap(lumaPos)
                                                                     : 0;
}

bool hasChroma(const UnitArea& area)
{
  return area.chromaFormat != CHROMA_400 && area.blocks.size() > 1 && area.Cb().valid();
}

Position ctuPosition(const CodingStructure& cs, unsigned ctuRsAddr)
{
  // Converts a raster address to the CTU's top-left luma sample. For example, with 10 CTUs per row
  // and 128x128 CTUs, address 23 is column 3, row 2, at (384, 256).
  const PreCalcValues& pcv = *cs.preCalc;
  return Position(PosType((ctuRsAddr % pcv.widthInCtus) * cs.sps->m_maxCuWidth),
                  PosType((ctuRsAddr / pcv.widthInCtus) * cs.sps->m_maxCuHeight));
}

// Whether the CTU at offset (dx, dy) from ctuPos lies in the same slice and brick.
bool ctuAvailable(const CodingStructure& cs, const Position& ctuPos, int dx, int dy)
{
  return cs.getCURestricted(ctuPos.offset(dx, dy), ctuPos, cs.slice->getSliceIndex(), brickIdxAt(cs, ctuPos),
                            CHANNEL_TYPE_LUMA)
         != nullptr;
}

// Sizes the picture's per-CTU records to the picture's CTU count.
Picture& ctuRecords(CodingStructure& cs, unsigned ctuRsAddr)
{
  CHECK(cs.picture == nullptr, "CTU parameters need a picture");
  const unsigned numCtus = cs.preCalc->sizeInCtus;
  CHECK(ctuRsAddr >= numCtus, "CTU address " << ctuRsAddr << " beyond the picture");
  Picture& pic = *cs.picture;
  // The records only grow. A vector that is already long enough is kept, so the entries written
  // for earlier CTUs stay in place.
  if (pic.saoParams[0].size() < numCtus)
  {
    pic.saoParams[0].resize(numCtus);
  }
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    // The chroma alternatives are resized together with the on-flags of the same component, and
    // only when those flags are too short.
    if (pic.alfCtuOnFlags[c].size() < numCtus)
    {
      pic.alfCtuOnFlags[c].resize(numCtus, 0);
      pic.alfCtuChromaAlt[c].resize(numCtus, 0);
    }
  }
  if (pic.alfCtuFilterSet.size() < numCtus)
  {
    pic.alfCtuFilterSet.resize(numCtus, 0);
  }
  return pic;
}
}   // namespace

// ---------------------------------------------------------------------------
// CTU
// ---------------------------------------------------------------------------

void CABACReader::initCtxModels(const Slice& slice)
{
  int initId = int(slice.getSliceType());
  if (slice.getPPS()->cabac_init_present_flag && slice.getCabacInitFlag())
  {
    switch (slice.getSliceType())
    {
    case P_SLICE: initId = B_SLICE; break;
    case B_SLICE: initId = P_SLICE; break;
    default: THROW("Invalid slice type");
    }
  }
  // Initializes every context for the slice QP and table, clears the Rice statistics and restarts
  // the arithmetic decoder at the current position.
  m_binDecoder.reset(slice.getSliceQp(), initId);
}

bool CABACReader::coding_tree_unit(CodingStructure& cs, const UnitArea& area, int (&qps)[2], unsigned ctuRsAddr)
{
  // qps carries the luma and chroma QPs from CTU to CTU. Each tree's CU context starts from them
  // and hands back the last QP it reached.
  CUCtx                        cuCtx(qps[CHANNEL_TYPE_LUMA]);
  std::unique_ptr<Partitioner> partitioner(PartitionerFactory::get(*cs.slice));
  partitioner->initCtu(area, CHANNEL_TYPE_LUMA, *cs.slice);
  partitioner->treeType = TREE_D;
  partitioner->modeType = MODE_TYPE_ALL;
  cs.treeType           = TREE_D;
  cs.modeType           = MODE_TYPE_ALL;
  // Every node and unit of the CTU lies in the CTU's brick.
  m_ctuBrickIdx = brickIdxAt(cs, area.lumaPos());
  // No node has this channel type, so the neighbour caches of xNodeNeighbours and xLumaNeighbours
  // miss until split_cu_mode fills them.
  m_node.chType = MAX_NUM_CHANNEL_TYPE;

  // The CTU syntax is SAO first, then the ALF flags, then the coding tree.
  sao(cs, ctuRsAddr);

  const Slice& slice = *cs.slice;
  if (cs.sps->sps_alf_enabled_flag && slice.getTileGroupAlfEnabledFlag(COMPONENT_Y))
  {
    // ctuRecords checks the address and grows the per-CTU vectors before they are indexed below.
    Picture&       pic       = ctuRecords(cs, ctuRsAddr);
    const Position ctuPos    = ctuPosition(cs, ctuRsAddr);
    // A neighbour CTU counts only inside the same slice and brick. Because of the && below,
    // flags[ctuRsAddr - 1] and flags[ctuRsAddr - widthInCtus] are read only for an available
    // neighbour.
    const bool     leftAvail = ctuAvailable(cs, ctuPos, -cs.sps->m_maxCuWidth, 0);
    const bool     aboveAvail = ctuAvailable(cs, ctuPos, 0, -cs.sps->m_maxCuHeight);
    const unsigned widthInCtus = cs.preCalc->widthInCtus;
    for (int k = 0; k < MAX_NUM_COMPONENT; k++)
    {
      if (!slice.getTileGroupAlfEnabledFlag(ComponentID(k)))
      {
        continue;
      }
      std::vector<uint8_t>& flags = pic.alfCtuOnFlags[k];
      // The context is 3 per component plus one for each available neighbour whose flag for this
      // component is on. For example, Cb with only the left flag on takes 3 + 1 = 4.
      const unsigned ctx = 3 * k + (leftAvail && flags[ctuRsAddr - 1]) + (aboveAvail && flags[ctuRsAddr - widthInCtus]);
      flags[ctuRsAddr]   = uint8_t(m_binDecoder.decodeBin(Cfg::ctbAlfFlag(uint16_t(ctx))));
      // Luma reads a filter-set index for an enabled CTU, while chroma reads an alternative index
      // instead.
      if (k == COMPONENT_Y)
      {
        if (flags[ctuRsAddr])
        {
          readAlfCtuFilterIndex(cs, ctuRsAddr);
        }
        continue;
      }
      const APS* aps = slice.getAlfAPS(slice.getTileGroupApsIdChroma());
      CHECK(aps == nullptr, "APS not initialized");
      const int numAlts = aps->getAlfAPSParam().numAlternativesChroma;
      uint8_t   alt     = 0;
      if (flags[ctuRsAddr])
      {
        // Truncated unary with at most numAlts - 1 ones, in one context per chroma component. With
        // a single alternative no bin is read.
        while (alt < numAlts - 1 && m_binDecoder.decodeBin(Cfg::ctbAlfAlternative(uint16_t(k - 1))))
        {
          alt++;
        }
      }
      // A CTU whose flag is off stores alternative 0.
      pic.alfCtuChromaAlt[k][ctuRsAddr] = alt;
    }
  }

  // A dual tree needs chroma samples, so in 4:0:0 only the single luma tree is read.
  const bool dualTree = CS::isDualITree(cs) && cs.area.chromaFormat != CHROMA_400;
  bool       isLast   = false;
  // With CTUs wider than 64, the luma and chroma trees are read together and interleaved by
  // xDualTreeNode per 64x64 region. Otherwise the whole luma tree is read first and the chroma
  // tree after it.
  if (dualTree && cs.sps->m_maxCuWidth > 64)
  {
    std::unique_ptr<Partitioner> chromaPartitioner(PartitionerFactory::get(slice));
    chromaPartitioner->initCtu(area, CHANNEL_TYPE_CHROMA, slice);
    CUCtx chromaCuCtx(qps[CHANNEL_TYPE_CHROMA]);
    isLast = coding_tree(cs, *partitioner, cuCtx, chromaPartitioner.get(), &chromaCuCtx);
    qps[CHANNEL_TYPE_LUMA]   = cuCtx.m_qp;
    qps[CHANNEL_TYPE_CHROMA] = chromaCuCtx.m_qp;
  }
  else
  {
    isLast                 = coding_tree(cs, *partitioner, cuCtx);
    qps[CHANNEL_TYPE_LUMA] = cuCtx.m_qp;
    // The chroma tree is read only if the luma tree did not end the slice segment.
    if (!isLast && dualTree)
    {
      CUCtx chromaCuCtx(qps[CHANNEL_TYPE_CHROMA]);
      // initCtu resets the same partitioner to the CTU in the chroma channel.
      partitioner->initCtu(area, CHANNEL_TYPE_CHROMA, slice);
      isLast                   = coding_tree(cs, *partitioner, chromaCuCtx);
      qps[CHANNEL_TYPE_CHROMA] = chromaCuCtx.m_qp;
    }
  }
  // True when a terminating bin ended the slice segment within this CTU.
  return isLast;
}

void CABACReader::sao(CodingStructure& cs, unsigned ctuRsAddr)
{
  const SPS& sps = *cs.sps;
  if (!sps.sps_sao_enabled_flag)
  {
    return;
  }
  const Slice& slice    = *cs.slice;
  const bool   lumaOn   = slice.getSaoEnabledFlag(CHANNEL_TYPE_LUMA);
  const bool   chromaOn = slice.getSaoEnabledFlag(CHANNEL_TYPE_CHROMA) && sps.chroma_format_idc != CHROMA_400;
  SAOBlkParam& params   = ctuRecords(cs, ctuRsAddr).saoParams[0][ctuRsAddr];
  // Each component starts as off, so that a CTU that reads no further SAO syntax leaves mode 0
  // rather than older values.
  for (SAOOffset& p: params.offsetParam)
  {
    p.mode = 0;
  }
  if (!lumaOn && !chromaOn)
  {
    return;
  }

  const Position ctuPos    = ctuPosition(cs, ctuRsAddr);
  int            mergeType = -1;
  // Merge-left is read only with the left CTU available. Merge-up is read only when merge-left was
  // not chosen and the CTU above is available, and both use context 0.
  if (ctuAvailable(cs, ctuPos, -sps.m_maxCuWidth, 0) && m_binDecoder.decodeBin(Cfg::SaoMergeFlag(0)))
  {
    mergeType = 0;
  }
  if (mergeType < 0 && ctuAvailable(cs, ctuPos, 0, -sps.m_maxCuHeight) && m_binDecoder.decodeBin(Cfg::SaoMergeFlag(0)))
  {
    mergeType = 1;
  }
  // Mode 2 marks a merge in each enabled component, with the type giving the direction: 0 for
  // left, 1 for above.
  if (mergeType >= 0)
  {
    const int last = chromaOn ? COMPONENT_Cr : COMPONENT_Y;
    for (int c = COMPONENT_Y; c <= last; c++)
    {
      params.offsetParam[c].mode = 2;
      params.offsetParam[c].type = mergeType;
    }
    return;
  }

  // Luma and Cb read their own type. Cr copies Cb's mode and type but reads its own offsets.
  const int first = lumaOn ? COMPONENT_Y : COMPONENT_Cb;
  const int last  = chromaOn ? COMPONENT_Cr : COMPONENT_Y;
  for (int c = first; c <= last; c++)
  {
    SAOOffset& p = params.offsetParam[c];
    if (c != COMPONENT_Cr)
    {
      // A set type bin enables the component. The bypass bin then selects an edge offset (type 0,
      // class added below) when set, or a band offset (type 4) when clear.
      if (m_binDecoder.decodeBin(Cfg::SaoTypeIdx(0)))
      {
        p.mode = 1;
        p.type = m_binDecoder.decodeBinEP() ? 0 : 4;
      }
    }
    else
    {
      p.mode = params.offsetParam[COMPONENT_Cb].mode;
      p.type = params.offsetParam[COMPONENT_Cb].type;
    }
    if (p.mode == 0)
    {
      continue;
    }
    // Offset magnitudes are truncated unary with at most 2^(min(bitDepth, 10) - 5) - 1 ones, which
    // is 7 for 8 bits and 31 for 10 bits and above.
    const int bitDepth  = sps.bit_depth[toChannelType(ComponentID(c))];
    const int maxOffset = (1 << (std::min(bitDepth, 10) - 5)) - 1;
    int       offset[4];
    for (int& o: offset)
    {
      o = int(unary_max_eqprob(unsigned(maxOffset)));
    }
    // Band offset: each non-zero magnitude reads a sign bin, then a five-bit band position
    // follows. The four offsets fill consecutive bands from that position, wrapping modulo 32, so
    // position 30 fills bands 30, 31, 0 and 1.
    if (p.type == 4)
    {
      for (int& o: offset)
      {
        if (o != 0 && m_binDecoder.decodeBinEP())
        {
          o = -o;
        }
      }
      p.auxInfo = int(m_binDecoder.decodeBinsEP(5));
      for (int k = 0; k < 4; k++)
      {
        p.offsets[(p.auxInfo + k) % 32] = offset[k];
      }
    }
    else
    {
      // Edge offset: luma and Cb add a two-bit class to type 0, and Cr keeps Cb's class. The signs
      // are implied: the first two offsets are positive, the last two negative, around a zero at
      // index 2.
      p.auxInfo = 0;
      if (c == COMPONENT_Cr)
      {
        p.type = params.offsetParam[COMPONENT_Cb].type;
      }
      else
      {
        p.type += int(m_binDecoder.decodeBinsEP(2));
      }
      p.offsets[0] = offset[0];
      p.offsets[1] = offset[1];
      p.offsets[2] = 0;
      p.offsets[3] = -offset[2];
      p.offsets[4] = -offset[3];
    }
  }
}

void CABACReader::readAlfCtuFilterIndex(CodingStructure& cs, unsigned ctuRsAddr)
{
  // The index counts the fixed sets first, then the APS sets. The first flag picks index
  // ALF_FIXED_FILTER_SETS. A second flag, read with more than one APS, picks a later APS by a
  // truncated binary code over n - 1 values, read only when n > 2. For example, n = 2 with that
  // flag gives ALF_FIXED_FILTER_SETS + 1. Otherwise a fixed set is read by a truncated binary code
  // over ALF_FIXED_FILTER_SETS.
  const int n     = cs.slice->getTileGroupNumAps();
  int       index = -1;
  if (n >= 1)
  {
    if (m_binDecoder.decodeBin(Cfg::AlfUseLatestFilt(0)))
    {
      index = ALF_FIXED_FILTER_SETS;
    }
    else if (n > 1 && m_binDecoder.decodeBin(Cfg::AlfUseTemporalFilt(0)))
    {
      uint32_t t = 0;
      if (n > 2)
      {
        xReadTruncBinCode(t, uint32_t(n - 1));
      }
      index = ALF_FIXED_FILTER_SETS + 1 + int(t);
    }
  }
  if (index < 0)
  {
    uint32_t fixed = 0;
    xReadTruncBinCode(fixed, ALF_FIXED_FILTER_SETS);
    index = int(fixed);
  }
  ctuRecords(cs, ctuRsAddr).alfCtuFilterSet[ctuRsAddr] = int16_t(index);
}

bool CABACReader::end_of_ctu(CodingUnit& cu, CUCtx&)
{
  // rb is the sample just past the unit's bottom-right corner.
  const CompArea& block = cu.blocks[cu.chType];
  Position        rb    = block.bottomRight().offset(1, 1);
  if (cu.chType == CHANNEL_TYPE_CHROMA)
  {
    // A chroma unit's corner is scaled to luma, so in 4:2:0 a chroma unit ending at (32, 32) gives
    // (64, 64).
    rb.x <<= getChannelTypeScaleX(CHANNEL_TYPE_CHROMA, cu.chromaFormat);
    rb.y <<= getChannelTypeScaleY(CHANNEL_TYPE_CHROMA, cu.chromaFormat);
  }
  // The terminating bin is read only where the unit ends a CTU in both directions, either on a
  // multiple of the CTU size or at the picture edge. It is not read for the luma unit of a
  // separate tree with chroma, since the chroma tree of the same area follows it.
  const SPS& sps        = *cu.cs->sps;
  const bool lumaOfSep  = cu.isSepTree() && cu.chType == CHANNEL_TYPE_LUMA && cu.chromaFormat != CHROMA_400;
  const bool endsCtuX   = rb.x % sps.m_maxCuWidth == 0 || rb.x == sps.pic_width_max_in_luma_samples;
  const bool endsCtuY   = rb.y % sps.m_maxCuHeight == 0 || rb.y == sps.pic_height_max_in_luma_samples;
  if (endsCtuX && endsCtuY && !lumaOfSep)
  {
    return terminating_bit();
  }
  return false;
}

bool CABACReader::terminating_bit()
{
  // A 1 ends the slice segment. finish checks the stop bit, and the bitstream then reads out its
  // trailing bits.
  if (m_binDecoder.decodeBinTrm())
  {
    m_binDecoder.finish();
    m_bitstream->readOutTrailingBits();
    return true;
  }
  return false;
}

void CABACReader::remaining_bytes(bool noTrailingBytesExpected)
{
  // Called after a substream. Either nothing may remain, or every remaining byte must be zero.
  if (noTrailingBytesExpected)
  {
    CHECK(m_bitstream->getNumBitsLeft() != 0, "Bits left when not supposed");
    return;
  }
  // Any non-zero byte raises an error with its value in hexadecimal.
  while (m_bitstream->getNumBitsLeft() != 0)
  {
    uint32_t trailingByte;
    m_bitstream->readByte(trailingByte);
    if (trailingByte != 0)
    {
      std::ostringstream hex;
      hex << std::hex << trailingByte << "\n";
      THROW("Trailing byte should be '0', but has a value of " << hex.str());
    }
  }
}

// ---------------------------------------------------------------------------
// Coding tree
// ---------------------------------------------------------------------------

bool CABACReader::coding_tree(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx,
                              Partitioner* pPartitionerChroma, CUCtx* pCuCtxChroma)
{
  const PPS&   pps         = *cs.pps;
  const Slice& slice       = *cs.slice;
  const bool   chromaQpAdj = slice.getUseChromaQpAdj();

  // A luma quantization-group start reopens delta-QP coding. The group's first unit predicts the
  // QP in xCodingTreeLeaf, and the first coded residual reads cu_qp_delta.
  if (pps.cu_qp_delta_enabled_flag && partitioner.currentLevel().qgEnable && partitioner.chType == CHANNEL_TYPE_LUMA)
  {
    cuCtx.m_newQuantGroup = true;
    cuCtx.m_dqpCoded      = false;
  }
  // Likewise, a chroma QP-adjustment group lets cu_chroma_qp_offset be read again.
  if (chromaQpAdj && partitioner.currentLevel().qgChromaEnable)
  {
    cuCtx.m_chromaQpAdjCoded = false;
  }
  // Only coding_tree_unit, for CTUs wider than 64, and xDualTreeNode pass the chroma partitioner.
  // Its groups are opened at the same nodes as the luma ones.
  const bool largeDualTree = pPartitionerChroma != nullptr && CS::isDualITree(cs);
  if (largeDualTree)
  {
    if (pps.cu_qp_delta_enabled_flag && pPartitionerChroma->currentLevel().qgEnable)
    {
      pCuCtxChroma->m_newQuantGroup = true;
      pCuCtxChroma->m_dqpCoded      = false;
    }
    if (chromaQpAdj && pPartitionerChroma->currentLevel().qgChromaEnable)
    {
      pCuCtxChroma->m_chromaQpAdjCoded = false;
    }
  }

  // split_cu_mode also stores this node's neighbours in m_node.
  const PartSplit split = split_cu_mode(cs, partitioner);
  if (split == CU_DONT_SPLIT)
  {
    return xCodingTreeLeaf(cs, partitioner, cuCtx);
  }
  CHECK(split < CU_QUAD_SPLIT || split > CU_TRIV_SPLIT, "invalid split type");

  const UnitArea& currArea = partitioner.currentArea();
  const uint64_t  lumaArea = currArea.lumaSize().area();
  bool            opened   = false;
  // Shared merge region: a node of more than 32 luma samples closes any region, and the first node
  // whose children fall below 32 samples opens one with its own area. For example, an 8x8 node
  // (64) with a quad split gives 16-sample children and opens at 8x8. An 8x4 node (32) does not
  // close a region, and with a binary split it opens one only if none is open.
  if (lumaArea > 32)
  {
    m_shareState = 0;
  }
  // Binary splits halve the area. Quad and ternary splits are measured at a quarter, the smallest
  // ternary part.
  const unsigned shift = (split == CU_HORZ_SPLIT || split == CU_VERT_SPLIT) ? 1 : 2;
  if ((lumaArea >> shift) < 32 && m_shareState == 0)
  {
    m_shareState    = 2;
    m_shareAreaPos  = currArea.lumaPos();
    m_shareAreaSize = currArea.lumaSize();
    opened          = true;
  }

  bool lastSegment = false;
  // Nodes of 64 or more in either direction of the large dual tree go through xDualTreeNode, which
  // quad-splits both trees together.
  if (largeDualTree && (currArea.lwidth() >= 64 || currArea.lheight() >= 64))
  {
    lastSegment = xDualTreeNode(cs, partitioner, cuCtx, *pPartitionerChroma, *pCuCtxChroma);
  }
  else
  {
    const ModeType parentMode     = partitioner.modeType;
    // When the parent allowed every mode and the children are restricted to intra, chroma stays
    // unsplit. The luma children are read as TREE_L, and then the node's chroma is read as one
    // TREE_C subtree.
    const ModeType modeType       = mode_constraint(cs, partitioner, split);
    const bool     chromaNotSplit = parentMode == MODE_TYPE_ALL && modeType == MODE_TYPE_INTRA;
    CHECK(chromaNotSplit && partitioner.chType != CHANNEL_TYPE_LUMA, "chType must be luma");
    if (partitioner.treeType == TREE_D)
    {
      // Only a node of the single tree switches to the local luma tree; inside a local tree the
      // type is kept.
      partitioner.treeType = chromaNotSplit ? TREE_L : TREE_D;
      cs.treeType          = partitioner.treeType;
    }

    partitioner.splitCurrArea(split, cs);
    do
    {
      const ChannelType ch = partitioner.chType;
      // A child whose position lies outside the picture is skipped. Once a child ends the slice
      // segment, no further sibling is read, although the partitioner still steps through them.
      if (!lastSegment && cs.area.blocks[ch].contains(partitioner.currentArea().blocks[ch].pos()))
      {
        lastSegment = coding_tree(cs, partitioner, cuCtx);
      }
    } while (partitioner.nextPart(cs));
    partitioner.exitCurrSplit();

    // The node's chroma block is read after all its luma children, then the single-tree state is
    // restored.
    if (chromaNotSplit)
    {
      CHECK(partitioner.chType != CHANNEL_TYPE_LUMA, "must be luma status");
      if (cs.area.chromaFormat != CHROMA_400)
      {
        partitioner.chType   = CHANNEL_TYPE_CHROMA;
        partitioner.treeType = TREE_C;
        cs.treeType          = TREE_C;
        if (!lastSegment && cs.area.Cb().contains(partitioner.currentArea().Cb().pos()))
        {
          lastSegment = coding_tree(cs, partitioner, cuCtx);
        }
      }
      partitioner.chType   = CHANNEL_TYPE_LUMA;
      partitioner.treeType = TREE_D;
      cs.treeType          = TREE_D;
    }
    // The parent's mode type is restored for the siblings that follow.
    partitioner.modeType = parentMode;
    cs.modeType          = parentMode;
  }

  // Only the node that opened the shared region closes it.
  if (opened)
  {
    m_shareState = 0;
  }
  return lastSegment;
}

bool CABACReader::xDualTreeNode(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx,
                                Partitioner& chromaPartitioner, CUCtx& chromaCuCtx)
{
  // lumaPos locates the node's first luma unit for the relinking below.
  const Position lumaPos = partitioner.currentArea().lumaPos();
  // Both partitioners split into matching quadrants, which must advance in step.
  partitioner.splitCurrArea(CU_QUAD_SPLIT, cs);
  chromaPartitioner.splitCurrArea(CU_QUAD_SPLIT, cs);

  bool lastSegment  = false;
  bool hasNext      = true;
  while (hasNext)
  {
    const UnitArea& lumaPart = partitioner.currentArea();
    // A quadrant still larger than 64 recurses with both partitioners, so the splitting repeats
    // down to 64x64 regions.
    if (lumaPart.lwidth() > 64 || lumaPart.lheight() > 64)
    {
      if (!lastSegment && cs.area.Y().contains(lumaPart.lumaPos()))
      {
        lastSegment = coding_tree(cs, partitioner, cuCtx, &chromaPartitioner, &chromaCuCtx);
      }
      hasNext                   = partitioner.nextPart(cs);
      const bool chromaHasNext  = chromaPartitioner.nextPart(cs);
      CHECK(hasNext != chromaHasNext, "luma chroma partition should be matched");
      continue;
    }
    // A quadrant wholly outside the picture is skipped in both trees.
    bool lumaEnd = false;
    if (!lastSegment && cs.area.Y().contains(lumaPart.lumaPos()))
    {
      // Each 64x64 region reads its luma tree first, then the chroma tree of the same region. Only
      // the chroma tree may end the segment, because end_of_ctu reads no terminating bin for the
      // luma of a separate tree.
      lumaEnd = coding_tree(cs, partitioner, cuCtx);
    }
    hasNext                 = partitioner.nextPart(cs);
    const ChannelType chCh  = chromaPartitioner.chType;
    if (!lastSegment && cs.area.blocks[chCh].contains(chromaPartitioner.currentArea().blocks[chCh].pos()))
    {
      lastSegment = coding_tree(cs, chromaPartitioner, chromaCuCtx);
    }
    const bool chromaHasNext = chromaPartitioner.nextPart(cs);
    CHECK(hasNext != chromaHasNext, "luma chroma partition should be matched");
    CHECK(lumaEnd, "luma should not be the last segment");
  }
  partitioner.exitCurrSplit();
  chromaPartitioner.exitCurrSplit();

  // The list grew as a luma group, a chroma group, a luma group, ...; the
  // node's luma units are linked first, then its chroma units.
  CodingUnit* lastLuma   = nullptr;
  CodingUnit* lastChroma = nullptr;
  // The walk links each luma group's last unit to the start of the next luma group, and each
  // chroma group's last unit to the start of the next chroma group. The successor is saved before
  // any earlier unit is relinked.
  for (CodingUnit* cu = cs.getCU(lumaPos, CHANNEL_TYPE_LUMA); cu != nullptr && cu->next != nullptr;)
  {
    CodingUnit* next = cu->next;
    if (cu->chType == CHANNEL_TYPE_LUMA && next->chType == CHANNEL_TYPE_CHROMA)
    {
      lastLuma = cu;
      if (lastChroma != nullptr)
      {
        lastChroma->next = next;
      }
    }
    else if (cu->chType == CHANNEL_TYPE_CHROMA && next->chType == CHANNEL_TYPE_LUMA)
    {
      lastChroma = cu;
      if (lastLuma != nullptr)
      {
        lastLuma->next = next;
      }
    }
    cu = next;
  }
  // The luma chain then continues into the node's first chroma unit, found at the chroma
  // partitioner's node position after exitCurrSplit.
  if (lastLuma != nullptr)
  {
    lastLuma->next = cs.getCU(chromaPartitioner.currentArea().blocks[CHANNEL_TYPE_CHROMA].pos(), CHANNEL_TYPE_CHROMA);
  }
  return lastSegment;
}

bool CABACReader::xCodingTreeLeaf(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx)
{
  const PPS&        pps      = *cs.pps;
  const ChannelType chType   = partitioner.chType;
  const UnitArea&   currArea = partitioner.currentArea();

  // The new unit takes its data from the partitioner and the CTU's brick index.
  CodingUnit& cu = cs.addCU(CS::getArea(cs, currArea, chType), chType);
  partitioner.setCUData(cu);
  cu.slice   = cs.slice;
  cu.tileIdx = m_ctuBrickIdx;
  CHECK(cs.treeType != partitioner.treeType, "treeType mismatch");

  // The first unit of a quantization group predicts the QP from the running QP. Later units of the
  // group inherit cuCtx.m_qp.
  if (cuCtx.m_newQuantGroup)
  {
    cuCtx.m_newQuantGroup = false;
    cuCtx.m_qp            = int8_t(CU::predictQP(cu, cuCtx.m_qp));
  }
  // With delta QP in a separate tree, a chroma unit takes the QP of the luma unit at its centre,
  // scaled to luma coordinates. The chroma tree's own running QP is put back after the unit.
  const bool qpFromLuma = pps.cu_qp_delta_enabled_flag && partitioner.isSepTree(cs) && chType == CHANNEL_TYPE_CHROMA;
  int8_t     lumaQp     = cuCtx.m_qp;
  if (qpFromLuma)
  {
    const CompArea& cb = cu.Cb();
    // For example, in 4:2:0 a Cb block at (8, 4) of size 8x8 has its centre at (12, 8), which is
    // luma (24, 16).
    const Position  centre(PosType((cb.x + cb.width / 2) << getComponentScaleX(COMPONENT_Cb, cu.chromaFormat)),
                           PosType((cb.y + cb.height / 2) << getComponentScaleY(COMPONENT_Cb, cu.chromaFormat)));
    // The co-located luma area may be undecoded in a damaged stream.
    const CodingUnit* colLumaCu = cs.area.Y().contains(centre) ? cs.getLumaCU(centre) : nullptr;
    CHECK(colLumaCu == nullptr, "colLumaCU shall exist");
    cuCtx.m_qp = colLumaCu->qp;
  }
  cu.qp          = cuCtx.m_qp;
  cu.chromaQpAdj = int8_t(cs.chromaQpAdj);
  // Inside an open shared region each unit records the region; otherwise it records its own area.
  if (m_shareState == 2)
  {
    cu.sharedRegionPos  = m_shareAreaPos;
    cu.sharedRegionSize = m_shareAreaSize;
  }
  else
  {
    cu.sharedRegionPos  = currArea.lumaPos();
    cu.sharedRegionSize = currArea.lumaSize();
  }

  const bool result = coding_unit(cu, partitioner, cuCtx);
  // The chroma tree's running QP is restored after parsing, so the luma QP taken above does not
  // carry on.
  if (qpFromLuma)
  {
    cuCtx.m_qp = lumaQp;
  }
  // A palette unit updates the palette predictor after parsing, with arguments chosen by the tree
  // it belongs to.
  if (CU::isPLT(cu))
  {
    const bool sepTree = cu.isSepTree();
    const bool lumaPartitioner = chType == CHANNEL_TYPE_LUMA;
    PaletteData& plt = cu.paletteData();
    cs.reorderPrevPLT(cs.palettePredictor, plt.paletteSize, plt.palette, plt.paletteReuseFlags,
                      sepTree ? (lumaPartitioner ? 0 : 1) : 0, sepTree ? (lumaPartitioner ? 1 : 2) : 3, !sepTree);
  }
  return result;
}

PartSplit CABACReader::split_cu_mode(CodingStructure& cs, Partitioner& partitioner)
{
  // can[] is, in order: no split, quad, horizontal binary, vertical binary, horizontal ternary,
  // vertical ternary. The neighbours found here are cached in m_node for mode_constraint and the
  // luma contexts of the node's own unit.
  bool can[6];
  partitioner.canSplit(cs, can[0], can[1], can[2], can[3], can[4], can[5]);
  m_node.neighbours = DeriveCtx::treeNeighbours(cs, partitioner, m_ctuBrickIdx);
  m_node.chType     = partitioner.chType;
  m_node.pos        = partitioner.currentArea().blocks[partitioner.chType].pos();
  unsigned ctxSpl, ctxQt, ctxHv, ctxHorBt, ctxVerBt;
  DeriveCtx::CtxSplit(partitioner, m_node.neighbours, can, ctxSpl, ctxQt, ctxHv, ctxHorBt, ctxVerBt);
  const bool canNo = can[0], canQt = can[1], canBh = can[2], canBv = can[3], canTh = can[4], canTv = can[5];
  const bool canMtt = canBh || canBv || canTh || canTv;

  // The split flag is read only when both staying unsplit and some split are allowed. A node that
  // cannot stay unsplit splits without the flag, and a node with no allowed split stays whole.
  if (canNo && (canQt || canMtt))
  {
    if (!m_binDecoder.decodeBin(Cfg::SplitFlag(uint16_t(ctxSpl))))
    {
      return CU_DONT_SPLIT;
    }
  }
  else if (!canQt && !canMtt)
  {
    // Every other answer below is one of the allowed splits; only a node
    // that must split and cannot is refused.
    CHECK(!canNo, "Got an invalid split!");
    return CU_DONT_SPLIT;
  }

  // Quad versus multi-type is read only when both are allowed.
  const bool isQt = (canQt && canMtt) ? m_binDecoder.decodeBin(Cfg::SplitQtFlag(uint16_t(ctxQt))) != 0 : canQt;
  if (isQt)
  {
    return CU_QUAD_SPLIT;
  }

  bool isVer = false;
  // The direction is read only when both directions allow a binary or ternary split. Otherwise
  // vertical is taken whenever any vertical kind is possible.
  if (canBv || canTv)
  {
    isVer = (canBh || canTh) ? m_binDecoder.decodeBin(Cfg::SplitHvFlag(uint16_t(ctxHv))) != 0 : true;
  }
  const bool canBin = isVer ? canBv : canBh;
  const bool canTri = isVer ? canTv : canTh;
  // Binary versus ternary is read only when both are allowed in the chosen direction. For example,
  // vertical with only ternary allowed gives CU_TRIV_SPLIT without a bin.
  bool       isBin  = canBin;
  if (canBin && canTri)
  {
    isBin = m_binDecoder.decodeBin(Cfg::Split12Flag(uint16_t(isVer ? ctxVerBt : ctxHorBt))) != 0;
  }
  if (isBin)
  {
    return isVer ? CU_VERT_SPLIT : CU_HORZ_SPLIT;
  }
  return isVer ? CU_TRIV_SPLIT : CU_TRIH_SPLIT;
}

ModeType CABACReader::mode_constraint(CodingStructure& cs, Partitioner& partitioner, PartSplit split)
{
  const ModeType parentMode = partitioner.modeType;
  // signalModeCons returns 0 to inherit the parent's mode type, 1 to force intra, or 2 to read the
  // flag. coding_tree restores the parent's type after the children.
  const int      signal     = cs.signalModeCons(split, partitioner, parentMode);
  ModeType       modeType   = parentMode;
  if (signal == 1)
  {
    modeType = MODE_TYPE_INTRA;
  }
  else if (signal == 2)
  {
    const unsigned ctx = DeriveCtx::CtxModeConsFlag(partitioner, xNodeNeighbours(cs, partitioner));
    modeType           = m_binDecoder.decodeBin(Cfg::ModeConsFlag(uint16_t(ctx))) ? MODE_TYPE_INTRA : MODE_TYPE_INTER;
  }
  partitioner.modeType = modeType;
  cs.modeType          = modeType;
  return modeType;
}

// ---------------------------------------------------------------------------
// Coding unit
// ---------------------------------------------------------------------------

bool CABACReader::coding_unit(CodingUnit& cu, Partitioner& partitioner, CUCtx& cuCtx)
{
  CodingStructure&  cs     = *cu.cs;
  const ChannelType chType = partitioner.chType;
  CHECK(cu.treeType != partitioner.treeType || cu.modeType != partitioner.modeType, "treeType or modeType mismatch");
  // Unit records are reused: neighbours found for an earlier unit at this
  // address are not this unit's.
  m_neighboursOf = nullptr;

  if (cs.pps->transquant_bypass_enabled_flag)
  {
    cu_transquant_bypass_flag(cu);
  }
  // The prediction unit is added before the skip flag, which may clear its regular-merge flag.
  PredictionUnit& pu = cs.addPU(cu, chType);
  if ((cs.slice->getSliceType() != I_SLICE || cs.sps->sps_ibc_enabled_flag) && cu.Y().valid())
  {
    cu_skip_flag(cu);
  }
  // A skipped unit gets one transform unit and its prediction data, and no further syntax before
  // the end-of-CTU check.
  if (cu.skip)
  {
    cs.addTU(cu, chType);
    pu.sharedRegionPos  = cu.sharedRegionPos;
    pu.sharedRegionSize = cu.sharedRegionSize;
    prediction_unit(pu);
    return end_of_ctu(cu, cuCtx);
  }

  pred_mode(cu);
  // Palette data are read per tree: luma in a luma tree, chroma in a chroma tree (skipped in
  // 4:0:0), or all three components in a single tree.
  if (CU::isPLT(cu))
  {
    cs.addTU(cu, chType);
    if (cu.isSepTree())
    {
      if (chType == CHANNEL_TYPE_LUMA)
      {
        cu_palette_info(cu, COMPONENT_Y, 1, cuCtx);
      }
      else if (cu.chromaFormat != CHROMA_400)
      {
        cu_palette_info(cu, COMPONENT_Cb, 2, cuCtx);
      }
    }
    else
    {
      cu_palette_info(cu, COMPONENT_Y, 3, cuCtx);
    }
    return end_of_ctu(cu, cuCtx);
  }

  // BDPCM is read for luma in a luma or single tree and for Cb in a chroma tree.
  bdpcm_mode(cu, chType == CHANNEL_TYPE_LUMA ? COMPONENT_Y : COMPONENT_Cb);
  if (CU::isIntra(cu))
  {
    // PCM replaces prediction data and residual with raw samples.
    pcm_flag(cu, partitioner);
    if (cu.ipcm)
    {
      pcm_samples(cs.addTU(cu, chType));
      return end_of_ctu(cu, cuCtx);
    }
  }
  cu_pred_data(cu);
  cu_residual(cu, partitioner, cuCtx);
  return end_of_ctu(cu, cuCtx);
}

const DeriveCtx::CuNeighbours& CABACReader::xNodeNeighbours(const CodingStructure& cs, const Partitioner& partitioner)
{
  // Recomputed only when the node differs in channel or position from the one last cached.
  const Position pos = partitioner.currentArea().blocks[partitioner.chType].pos();
  if (m_node.chType != partitioner.chType || m_node.pos != pos)
  {
    m_node.neighbours = DeriveCtx::treeNeighbours(cs, partitioner, m_ctuBrickIdx);
    m_node.chType     = partitioner.chType;
    m_node.pos        = pos;
  }
  return m_node.neighbours;
}

const DeriveCtx::CuNeighbours& CABACReader::xLumaNeighbours(const CodingUnit& cu)
{
  // Cached per unit; coding_unit clears m_neighboursOf so that a reused record cannot hit.
  if (m_neighboursOf != &cu)
  {
    if (m_node.chType == CHANNEL_TYPE_LUMA && m_node.pos == cu.lumaPos())
    {
      // The unit's own coding-tree node found them: the same slice, brick
      // and wavefront rules, less any unit that follows this one.
      auto earlier = [&cu](const CodingUnit* nb) {
        return nb != nullptr && nb->cs == cu.cs && nb->idx > cu.idx ? nullptr : nb;
      };
      m_neighbours = { earlier(m_node.neighbours.left), earlier(m_node.neighbours.above) };
    }
    else
    {
      m_neighbours = DeriveCtx::lumaNeighbours(cu);
    }
    m_neighboursOf = &cu;
  }
  return m_neighbours;
}

void CABACReader::cu_transquant_bypass_flag(CodingUnit& cu)
{
  cu.transQuantBypass = m_binDecoder.decodeBin(Cfg::TransquantBypassFlag(0)) != 0;
}

void CABACReader::cu_skip_flag(CodingUnit& cu)
{
  const bool ibc   = cu.cs->sps->sps_ibc_enabled_flag != 0;
  const bool small = cu.lwidth() < 128 && cu.lheight() < 128;
  auto       makeSkippedIbc = [&cu]() {
    cu.skip     = true;
    cu.mmvdSkip = false;
    cu.rootCbf  = false;
    cu.predMode = MODE_IBC;
  };
  if ((cu.cs->slice->getSliceType() == I_SLICE || cu.modeType == MODE_TYPE_INTRA) && ibc)
  {
    cu.skip     = false;
    cu.mmvdSkip = false;
    cu.rootCbf  = false;
    cu.predMode = MODE_INTRA;
    if (small && m_binDecoder.decodeBin(Cfg::SkipFlag(uint16_t(DeriveCtx::CtxSkipFlag(xLumaNeighbours(cu))))))
    {
      makeSkippedIbc();
    }
    return;
  }
  const bool luma4x4 = cu.lwidth() == 4 && cu.lheight() == 4;
  // Without IBC, a 4x4 unit or an intra-only region reads no skip flag.
  if (!ibc && (luma4x4 || cu.modeType == MODE_TYPE_INTRA))
  {
    return;
  }
  if (!m_binDecoder.decodeBin(Cfg::SkipFlag(uint16_t(DeriveCtx::CtxSkipFlag(xLumaNeighbours(cu))))))
  {
    return;
  }
  // With IBC, a skipped unit below 128 outside an inter-only region may be IBC. A 4x4 one is IBC
  // without a bin, and a larger one reads the IBC flag, which also clears regular merge.
  if (ibc)
  {
    if (small && cu.modeType != MODE_TYPE_INTER)
    {
      if (luma4x4)
      {
        makeSkippedIbc();
        return;
      }
      if (m_binDecoder.decodeBin(Cfg::IBCFlag(uint16_t(DeriveCtx::CtxIBCFlag(cu)))))
      {
        makeSkippedIbc();
        cu.firstPU->regularMergeFlag = false;
        return;
      }
    }
    cu.predMode = MODE_INTER;
  }
  cu.skip     = true;
  cu.rootCbf  = false;
  cu.predMode = MODE_INTER;
}

void CABACReader::pred_mode(CodingUnit& cu)
{
  const SPS& sps       = *cu.cs->sps;
  const bool isI       = cu.cs->slice->getSliceType() == I_SLICE;
  const bool luma4x4   = cu.lwidth() == 4 && cu.lheight() == 4;
  const bool small     = cu.lwidth() < 128 && cu.lheight() < 128;
  auto       paletteCheck = [&]() {
    if (sps.sps_palette_enabled_flag && cu.lwidth() <= 64 && cu.lheight() <= 64
        && m_binDecoder.decodeBin(Cfg::PLTFlag(0)))
    {
      cu.predMode = MODE_PLT;
    }
  };
  auto readIbc = [&]() {
    if (small && m_binDecoder.decodeBin(Cfg::IBCFlag(uint16_t(DeriveCtx::CtxIBCFlag(cu)))))
    {
      cu.predMode = MODE_IBC;
    }
  };

  if (!sps.sps_ibc_enabled_flag || cu.chType == CHANNEL_TYPE_CHROMA)
  {
    if (cu.modeType == MODE_TYPE_INTER)
    {
      cu.predMode = MODE_INTER;
    }
    else if (isI || luma4x4 || cu.modeType == MODE_TYPE_INTRA)
    {
      cu.predMode = MODE_INTRA;
      paletteCheck();
    }
    else
    {
      const unsigned ctx = DeriveCtx::CtxPredModeFlag(xLumaNeighbours(cu));
      cu.predMode        = m_binDecoder.decodeBin(Cfg::PredMode(uint16_t(ctx))) ? MODE_INTRA : MODE_INTER;
      if (CU::isIntra(cu))
      {
        paletteCheck();
      }
    }
    return;
  }

  // With IBC on a luma unit, an intra candidate reads the IBC flag (below 128 in both directions)
  // and, if still intra, the palette flag. An inter choice from the mode flag also reads the IBC
  // flag.
  if (cu.modeType == MODE_TYPE_INTER)
  {
    cu.predMode = MODE_INTER;
  }
  else if (isI || luma4x4 || cu.modeType == MODE_TYPE_INTRA)
  {
    cu.predMode = MODE_INTRA;
    readIbc();
    if (CU::isIntra(cu))
    {
      paletteCheck();
    }
  }
  else if (m_binDecoder.decodeBin(Cfg::PredMode(uint16_t(DeriveCtx::CtxPredModeFlag(xLumaNeighbours(cu))))))
  {
    cu.predMode = MODE_INTRA;
    paletteCheck();
  }
  else
  {
    cu.predMode = MODE_INTER;
    readIbc();
  }
}

void CABACReader::bdpcm_mode(CodingUnit& cu, const ComponentID compID)
{
  // The second bin selects 1 or 2, which intra_luma_pred_modes maps to horizontal and vertical.
  cu.bdpcmMode = 0;
  if (cu.cs->sps->sps_bdpcm_enabled_flag && CU::bdpcmAllowed(cu, compID)
      && m_binDecoder.decodeBin(Cfg::BDPCMMode(0)))
  {
    cu.bdpcmMode = 1 + int(m_binDecoder.decodeBin(Cfg::BDPCMMode(1)));
  }
}

void CABACReader::pcm_flag(CodingUnit& cu, Partitioner& partitioner)
{
  const SPS&      sps  = *cu.cs->sps;
  const CompArea& luma = partitioner.currentArea().Y();
  const unsigned  minS = 1u << sps.m_pcmLog2MinSize;
  const unsigned  maxS = 1u << sps.m_pcmLog2MaxSize;
  cu.ipcm              = false;
  // The PCM flag is a terminating bin, read only for luma sizes within the SPS range in both
  // directions. For example, log2 sizes 3 to 5 admit 8x8 up to 32x32.
  if (sps.pcm_enabled_flag && luma.width >= minS && luma.width <= maxS && luma.height >= minS && luma.height <= maxS)
  {
    cu.ipcm = m_binDecoder.decodeBinTrm() != 0;
  }
}

void CABACReader::pcm_samples(TransformUnit& tu)
{
  CodingUnit& cu = *tu.cu;
  CHECK(!cu.ipcm, "pcm mode expected");
  tu.depth          = 0;
  const bool sep    = cu.isSepTree();
  // A separate tree reads only its own components.
  const int  first  = (sep && cu.chType == CHANNEL_TYPE_CHROMA) ? COMPONENT_Cb : COMPONENT_Y;
  int        last   = (sep && cu.chType == CHANNEL_TYPE_LUMA) ? COMPONENT_Y : COMPONENT_Cr;
  // A 4:0:0 unit holds no chroma blocks to fill.
  last = std::min(last, int(tu.blocks.size()) - 1);
  for (int c = first; c <= last; c++)
  {
    const ComponentID compID   = ComponentID(c);
    PelBuf            samples  = tu.getPcmbuf(compID);
    const unsigned    bitDepth = unsigned(cu.cs->sps->pcm_sample_bit_depth[toChannelType(compID)]);
    for (unsigned y = 0; y < samples.height; y++)
    {
      for (unsigned x = 0; x < samples.width; x++)
      {
        samples.at(int(x), int(y)) = Pel(m_binDecoder.decodeBinsPCM(bitDepth));
      }
    }
  }
  // The PCM samples are read straight from the bitstream, so CABAC restarts at the next position,
  // where start checks the byte alignment.
  m_binDecoder.start();
}

void CABACReader::cu_pred_data(CodingUnit& cu)
{
  if (CU::isIntra(cu))
  {
    intra_luma_pred_modes(cu);
    intra_chroma_pred_modes(cu);
    return;
  }
  // A non-intra unit without a luma block is marked IBC and reads nothing more here.
  if (!cu.Y().valid())
  {
    cu.predMode = MODE_IBC;
    return;
  }
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    // Each prediction unit takes the unit's shared merge region before its data are read.
    pu.sharedRegionPos  = cu.sharedRegionPos;
    pu.sharedRegionSize = cu.sharedRegionSize;
    prediction_unit(pu);
  }
  // After the prediction units come the motion-vector resolution, the affine resolution and the
  // bi-prediction weight.
  imv_mode(cu);
  affine_amvr_mode(cu);
  cu_gbi_flag(cu);
}

// ---------------------------------------------------------------------------
// Intra modes
// ---------------------------------------------------------------------------

void CABACReader::intra_luma_pred_modes(CodingUnit& cu)
{
  if (!cu.Y().valid())
  {
    return;
  }
  // BDPCM implies the direction: 1 is horizontal, 2 is vertical.
  if (cu.bdpcmMode != 0)
  {
    cu.firstPU->intraDir[CHANNEL_TYPE_LUMA] = cu.bdpcmMode == 1 ? HOR_IDX : VER_IDX;
    return;
  }
  mip_flag(cu);
  if (cu.mipFlag)
  {
    mip_pred_modes(cu);
    return;
  }
  // The reference line and ISP come before the MPM syntax.
  extend_ref_line(cu);
  isp_mode(cu);

  const uint32_t numPUs = CU::getNumPUs(cu);
  CHECK(numPUs > 1, "not supported yet");
  if (cu.firstPU == nullptr)
  {
    return;
  }
  PredictionUnit& pu      = *cu.firstPU;
  // A non-zero reference line implies the MPM flag, and below it implies a non-zero MPM index.
  const bool      mpmFlag = pu.multiRefIdx != 0 || m_binDecoder.decodeBin(Cfg::IntraLumaMpmFlag(0));
  unsigned        mpm[NUM_MOST_PROBABLE_MODES];
  PU::getIntraMPMs(pu, mpm);
  if (mpmFlag)
  {
    unsigned idx = 0;
    // The planar flag's context depends on ISP, and a clear flag takes mpm[0]. A set flag starts a
    // truncated unary index of 1 to 5 in bypass bins; for example, bins 1, 1, 0 give 2, then 3,
    // and stop at 3.
    if (pu.multiRefIdx != 0 || m_binDecoder.decodeBin(Cfg::IntraLumaPlanarFlag(cu.ispMode == 0 ? 1 : 0)))
    {
      idx = 1 + m_binDecoder.decodeBinEP();
      for (unsigned bound = 1; bound <= 3 && idx > bound; bound++)
      {
        idx += m_binDecoder.decodeBinEP();
      }
    }
    pu.intraDir[CHANNEL_TYPE_LUMA] = mpm[idx];
    return;
  }
  // Non-MPM modes use a truncated binary code: five bits, plus one more when the value is above 2.
  // For example, 3 with an extra bin 1 gives 2 * 3 + 1 - 3 = 4.
  unsigned r = m_binDecoder.decodeBinsEP(5);
  if (r > 2)
  {
    r = 2 * r + m_binDecoder.decodeBinEP() - 3;
  }
  std::sort(mpm, mpm + NUM_MOST_PROBABLE_MODES);
  // Each MPM at or below the running value pushes it up by one, in ascending order. For example, r
  // = 16 against sorted MPMs beginning 0, 1, 18, 50 becomes 17, 18, 19 and stays 19.
  for (unsigned m: mpm)
  {
    r += m <= r ? 1 : 0;
  }
  pu.intraDir[CHANNEL_TYPE_LUMA] = r;
}

void CABACReader::mip_flag(CodingUnit& cu)
{
  cu.mipFlag = false;
  if (!cu.Y().valid())
  {
    return;
  }
  const SPS&     sps   = *cu.cs->sps;
  const unsigned maxTb = 1u << sps.m_log2MaxTbSize;
  // MIP is read only for luma units within the maximum transform size whose size has MIP modes.
  // The context depends on the unit and its luma neighbours.
  if (sps.sps_mip_enabled_flag && cu.lwidth() <= maxTb && cu.lheight() <= maxTb && mipModesAvailable(cu.lumaSize()))
  {
    cu.mipFlag = m_binDecoder.decodeBin(Cfg::MipFlag(uint16_t(DeriveCtx::CtxMipFlag(cu, xLumaNeighbours(cu))))) != 0;
  }
}

void CABACReader::mip_pred_modes(CodingUnit& cu)
{
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    mip_pred_mode(pu);
  }
}

void CABACReader::mip_pred_mode(PredictionUnit& pu)
{
  const unsigned maxTb = 1u << pu.cs->sps->m_log2MaxTbSize;
  CHECK(pu.lwidth() > maxTb || pu.lheight() > maxTb, "Error: block size not supported");
  const int numModes = getNumModesMip(pu.lumaSize());
  CHECK(numModes > 35, "Error: too many MIP modes");
  uint32_t mode = 0;
  // Truncated binary over the mode count of the block size.
  xReadTruncBinCode(mode, uint32_t(numModes));
  CHECK(mode >= uint32_t(numModes), "Invalid MIP mode");
  pu.intraDir[CHANNEL_TYPE_LUMA] = mode;
}

void CABACReader::extend_ref_line(CodingUnit& cu)
{
  if (!cu.Y().valid() || !CU::isIntra(cu) || cu.chType != CHANNEL_TYPE_LUMA || cu.ipcm || cu.bdpcmMode != 0)
  {
    if (cu.firstPU != nullptr)
    {
      cu.firstPU->multiRefIdx = 0;
    }
    return;
  }
  const bool topOfCtu = cu.ly() % cu.cs->sps->m_ctuSize == 0;
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    int idx = 0;
    if (!topOfCtu && m_binDecoder.decodeBin(Cfg::MultiRefLineIdx(0)))
    {
      idx = m_binDecoder.decodeBin(Cfg::MultiRefLineIdx(1)) ? 3 : 1;
    }
    pu.multiRefIdx = idx;
  }
}

void CABACReader::isp_mode(CodingUnit& cu)
{
  cu.ispMode = 0;
  // ISP needs an intra luma unit on the nearest reference line, without PCM or BDPCM, that passes
  // canUseISP. The second bin chooses mode 1 or 2.
  if (!CU::isIntra(cu) || cu.chType != CHANNEL_TYPE_LUMA || cu.firstPU->multiRefIdx != 0 || cu.ipcm
      || !cu.cs->sps->sps_isp_enabled_flag || cu.bdpcmMode != 0 || !CU::canUseISP(cu, COMPONENT_Y))
  {
    return;
  }
  if (m_binDecoder.decodeBin(Cfg::ISPMode(0)))
  {
    cu.ispMode = uint8_t(1 + m_binDecoder.decodeBin(Cfg::ISPMode(1)));
  }
}

void CABACReader::intra_chroma_pred_modes(CodingUnit& cu)
{
  // No chroma mode is read in 4:0:0 or for a luma unit of a separate tree; the first prediction
  // unit carries it.
  if (cu.chromaFormat == CHROMA_400 || (cu.isSepTree() && cu.chType == CHANNEL_TYPE_LUMA))
  {
    return;
  }
  CHECK(cu.firstPU == nullptr || cu.firstPU->cu != &cu, "Inkonsistent PU-CU mapping");
  intra_chroma_pred_mode(*cu.firstPU);
}

void CABACReader::intra_chroma_pred_mode(PredictionUnit& pu)
{
  // The CCLM flag comes first when allowed. A clear chroma flag then gives DM_CHROMA_IDX, and a
  // set one gives a two-bit index into the candidates, which must be neither DM nor LM.
  if (pu.cs->sps->sps_cclm_enabled_flag && pu.cu->checkCCLMAllowed()
      && m_binDecoder.decodeBin(Cfg::CclmModeFlag(0)))
  {
    intra_chroma_lmc_mode(pu);
    return;
  }
  if (!m_binDecoder.decodeBin(Cfg::IntraChromaPredMode(0)))
  {
    pu.intraDir[CHANNEL_TYPE_CHROMA] = DM_CHROMA_IDX;
    return;
  }
  const unsigned idx = m_binDecoder.decodeBinsEP(2);
  unsigned       cands[NUM_CHROMA_CAND_MODES];
  PU::getIntraChromaCandModes(pu, cands);
  CHECK(idx >= NUM_CHROMA_CAND_MODES, "Chroma prediction mode index out of bounds");
  const unsigned mode = cands[idx];
  CHECK(PU::isLMCMode(mode), "The intra dir cannot be LM_CHROMA for this path");
  CHECK(mode == DM_CHROMA_IDX, "The intra dir cannot be DM_CHROMA for this path");
  pu.intraDir[CHANNEL_TYPE_CHROMA] = mode;
}

void CABACReader::intra_chroma_lmc_mode(PredictionUnit& pu)
{
  int list[NUM_LMC_MODES];
  PU::getLMSymbolList(pu, list);
  // A clear flag takes the first LM list entry; a set one takes entry 1 or 2 by one bypass bin.
  if (m_binDecoder.decodeBin(Cfg::IntraChromaPredMode(0)))
  {
    pu.intraDir[CHANNEL_TYPE_CHROMA] = uint32_t(list[1 + m_binDecoder.decodeBinEP()]);
    return;
  }
  CHECK(list[0] != int(LM_CHROMA_IDX), "should be LM_CHROMA");
  pu.intraDir[CHANNEL_TYPE_CHROMA] = uint32_t(list[0]);
}

// ---------------------------------------------------------------------------
// Transform tree and transform unit
// ---------------------------------------------------------------------------

void CABACReader::cu_residual(CodingUnit& cu, Partitioner& partitioner, CUCtx& cuCtx)
{
  CodingStructure& cs = *cu.cs;
  if (!CU::isIntra(cu))
  {
    // In an inter unit, merge implies a coded root. Otherwise the root flag is read, and a clear
    // root gives one transform unit with every cbf zero.
    if (cu.firstPU->mergeFlag)
    {
      cu.rootCbf = true;
    }
    else
    {
      rqt_root_cbf(cu);
    }
    if (cu.rootCbf)
    {
      sbt_mode(cu);
    }
    else
    {
      TransformUnit& tu = cs.addTU(cu, partitioner.chType);
      tu.depth          = 0;
      for (uint8_t& cbf: tu.cbf)
      {
        cbf = 0;
      }
      return;
    }
  }

  // The LFNST state is reset per unit. residual_coding fills it from the last positions, and
  // residual_lfnst_mode reads it after the whole transform tree.
  cuCtx.m_lfnstViolated[CHANNEL_TYPE_LUMA]   = false;
  cuCtx.m_lfnstViolated[CHANNEL_TYPE_CHROMA] = false;
  cuCtx.m_lfnstLastPosSeen                   = false;

  if (cu.ispMode == 0 || partitioner.chType == CHANNEL_TYPE_CHROMA)
  {
    transform_tree(cs, partitioner, cuCtx, TU_NO_ISP, -1);
  }
  else
  {
    // ISP numbers its sub-partitions from 0, which transform_unit needs for the inferred last cbf.
    TUIntraSubPartitioner ispPartitioner(partitioner);
    transform_tree(cs, ispPartitioner, cuCtx, CU::getISPType(cu, COMPONENT_Y), 0);
  }
  residual_lfnst_mode(cu, cuCtx);
}

void CABACReader::rqt_root_cbf(CodingUnit& cu) { cu.rootCbf = m_binDecoder.decodeBin(Cfg::QtRootCbf(0)) != 0; }

void CABACReader::sbt_mode(CodingUnit& cu)
{
  const uint8_t allowed = cu.checkAllowedSbt();
  if (allowed == 0)
  {
    return;
  }
  const unsigned w = cu.lwidth();
  const unsigned h = cu.lheight();
  // The flag context splits at 256 samples: 16x16 takes context 1, 16x32 context 0.
  if (!m_binDecoder.decodeBin(Cfg::SbtFlag(w * h <= 256 ? 1 : 0)))
  {
    return;
  }
  const bool verHalf = CU::targetSbtAllowed(1, allowed);
  const bool horHalf = CU::targetSbtAllowed(2, allowed);
  const bool verQuad = CU::targetSbtAllowed(3, allowed);
  const bool horQuad = CU::targetSbtAllowed(4, allowed);
  bool       quad    = false;
  // Quarter versus half is read only when both sizes are allowed in some direction.
  if ((verHalf || horHalf) && (verQuad || horQuad))
  {
    quad = m_binDecoder.decodeBin(Cfg::SbtQuadFlag(0)) != 0;
  }
  bool hor;
  // The direction is read only when the chosen size allows both directions, with a context by
  // shape: 0 square, 1 tall, 2 wide. Otherwise the allowed direction is taken.
  if ((quad && verQuad && horQuad) || (!quad && verHalf && horHalf))
  {
    hor = m_binDecoder.decodeBin(Cfg::SbtHorFlag(w == h ? 0 : w < h ? 1 : 2)) != 0;
  }
  else
  {
    hor = (quad && horQuad) || (!quad && horHalf);
  }
  // The type 1 + hor + 2 * quad goes into the low nibble and the position into bit 4. For example,
  // from 0, a horizontal quarter at position 1 gives type 4 and 0x14.
  const uint8_t idx = uint8_t(1 + hor + 2 * quad);
  const uint8_t pos = uint8_t(m_binDecoder.decodeBin(Cfg::SbtPosFlag(0)));
  cu.sbtInfo        = uint8_t((cu.sbtInfo & 0xF0) | idx);
  cu.sbtInfo        = uint8_t((cu.sbtInfo & 0xCF) | (pos << 4));
}

void CABACReader::transform_tree(CodingStructure& cs, Partitioner& partitioner, CUCtx& cuCtx, const PartSplit ispType,
                                 int subTuCounter)
{
  const UnitArea&   area    = partitioner.currentArea();
  const ChannelType chType  = partitioner.chType;
  CodingUnit*       cuPtr   = cs.getCU(area.blocks[chType].pos(), chType);
  CHECK(cuPtr == nullptr, "No coding unit at the transform tree");
  CodingUnit&       cu      = *cuPtr;
  const unsigned    trDepth = partitioner.trDepth;
  const bool        hasSbt  = CU::getSbtIdx(cu.sbtInfo) != 0;

  // Transform splits are implicit and read no bin. A block beyond the maximum transform size
  // splits first; otherwise an SBT unit splits once at depth 0, and an ISP unit splits into its
  // sub-partitions.
  const bool maxTrSplit = partitioner.canSplit(TU_MAX_TR_SPLIT, cs);
  const bool split      = maxTrSplit || (hasSbt && trDepth == 0 && partitioner.canSplit(cu.getSbtTuSplit(), cs))
                     || (cu.ispMode != 0 && partitioner.canSplit(ispType, cs));
  if (split)
  {
    PartSplit kind = TU_MAX_TR_SPLIT;
    if (!maxTrSplit)
    {
      kind = cu.ispMode != 0 ? ispType : cu.getSbtTuSplit();
      CHECK(!partitioner.canSplit(kind, cs), "Implicit TU split not available!");
    }
    partitioner.splitCurrArea(kind, cs);
    do
    {
      transform_tree(cs, partitioner, cuCtx, ispType, subTuCounter);
      // subTuCounter numbers the ISP sub-partitions in decoding order; -1 means no ISP.
      if (subTuCounter != -1)
      {
        subTuCounter++;
      }
    } while (partitioner.nextPart(cs));
    partitioner.exitCurrSplit();
    return;
  }

  TransformUnit& tu = cs.addTU(CS::getArea(cs, area, chType), chType);
  // noResidual, set here from the part index, later suppresses the cbf bins in transform_unit for
  // units with SBT.
  tu.checkTuNoResidual(partitioner.currentLevel().idx);
  tu.depth = uint8_t(trDepth);
  transform_unit(tu, cuCtx, partitioner, subTuCounter);
}

void CABACReader::transform_unit(TransformUnit& tu, CUCtx& cuCtx, Partitioner& partitioner, int subTuCounter)
{
  CodingStructure&   cs      = *tu.cs;
  CodingUnit&        cu      = *tu.cu;
  const UnitArea&    area    = partitioner.currentArea();
  const unsigned     trDepth = partitioner.trDepth;
  const ChromaFormat fmt     = cu.chromaFormat;
  const bool         hasSbt  = CU::getSbtIdx(cu.sbtInfo) != 0;

  const bool areaHasCb    = hasChroma(area);
  const bool chromaCbfISP = areaHasCb && cu.ispMode != 0;
  const bool ispNoChroma  = cu.ispMode != 0 && !chromaCbfISP;
  bool       cbfCb        = false;
  bool       cbfCr        = false;
  // Chroma cbfs are read first, for an area with chroma. They are not read in a luma tree, in an
  // ISP part without chroma, or in the SBT part without residual, and Cr's context depends on Cb's
  // cbf.
  if (fmt != CHROMA_400 && areaHasCb && !(cu.isSepTree() && partitioner.chType == CHANNEL_TYPE_LUMA) && !ispNoChroma
      && !(hasSbt && tu.noResidual))
  {
    cbfCb = cbf_comp(cs, area.Cb(), trDepth, false, false);
    cbfCr = cbf_comp(cs, area.Cr(), trDepth, cbfCb, false);
  }

  if (partitioner.chType == CHANNEL_TYPE_LUMA)
  {
    const bool noChromaCbf = (!cbfCb && !cbfCr) || fmt == CHROMA_400;
    bool       cbfY        = false;
    // The luma cbf is inferred as 1 at depth 0 of a non-intra unit without chroma cbf, since such
    // a unit is reached only with a coded root. It is 0 in the empty SBT part and 1 in the SBT
    // residual part without chroma cbf; otherwise it is read.
    if (trDepth == 0 && !CU::isIntra(cu) && noChromaCbf)
    {
      cbfY = true;
    }
    else if (hasSbt && tu.noResidual)
    {
      cbfY = false;
    }
    else if (hasSbt && noChromaCbf)
    {
      cbfY = true;
    }
    else if (cu.ispMode == 0)
    {
      cbfY = cbf_comp(cs, tu.Y(), trDepth, false, false);
    }
    else
    {
      // numParts is the unit size over the part size along the split, so a 16-high unit in 4-row
      // parts has 4. The last part's cbf is inferred as 1 when no earlier part, found by walking
      // from the first TU, had one.
      const int numParts = CU::divideTuInRows(cu) ? int(cu.lheight() >> g_aucLog2[tu.lheight()])
                                                  : int(cu.lwidth() >> g_aucLog2[tu.lwidth()]);
      bool      lastInferred = false;
      if (subTuCounter == numParts - 1)
      {
        bool anyEarlier = false;
        int  k          = 0;
        for (const TransformUnit* t = cu.firstTU; t != nullptr && k < subTuCounter; t = t->next, k++)
        {
          anyEarlier = anyEarlier || TU::getCbfAtDepth(*t, COMPONENT_Y, trDepth);
        }
        lastInferred = subTuCounter == 0 || !anyEarlier;
      }
      cbfY = lastInferred
               || cbf_comp(cs, tu.Y(), trDepth, TU::getPrevTuCbfAtDepth(tu, COMPONENT_Y, int(trDepth)), true);
    }
    TU::setCbfAtDepth(tu, COMPONENT_Y, trDepth, cbfY);
  }
  // The chroma cbfs are stored as read, or as 0 when not read.
  if (fmt != CHROMA_400 && !ispNoChroma)
  {
    TU::setCbfAtDepth(tu, COMPONENT_Cb, trDepth, cbfCb);
    TU::setCbfAtDepth(tu, COMPONENT_Cr, trDepth, cbfCr);
  }

  const bool lumaOnly  = fmt == CHROMA_400 || !hasChroma(tu);
  const bool cbfLuma   = tu.cbf[COMPONENT_Y] != 0;
  const bool cbfChroma = !lumaOnly && (cbfCb || cbfCr);

  // Delta QP is read once per quantization group. It is read by the first transform unit with a
  // cbf, or by any unit larger than 64, but not by a chroma unit of a separate tree. The result
  // becomes the group's running QP.
  if ((cu.lwidth() > 64 || cu.lheight() > 64 || cbfLuma || cbfChroma)
      && (!cu.isSepTree() || tu.chType == CHANNEL_TYPE_LUMA) && cs.pps->cu_qp_delta_enabled_flag
      && !cuCtx.m_dqpCoded)
  {
    cu_qp_delta(cu, cuCtx.m_qp, cu.qp);
    cuCtx.m_qp       = cu.qp;
    cuCtx.m_dqpCoded = true;
  }
  // The chroma QP adjustment is read once per chroma group, and only with a chroma cbf.
  if (cs.slice->getUseChromaQpAdj() && cbfChroma && !cuCtx.m_chromaQpAdjCoded)
  {
    cu_chroma_qp_offset(cu);
    cuCtx.m_chromaQpAdjCoded = true;
  }
  if (!lumaOnly && cs.sps->sps_joint_cbcr_enabled_flag)
  {
    // The joint Cb-Cr mask is 2 for a Cb cbf plus 1 for a Cr cbf, so both set give 3.
    joint_cb_cr(tu, (cbfCb ? 2 : 0) + (cbfCr ? 1 : 0));
  }

  if (cbfLuma)
  {
    residual_coding(tu, COMPONENT_Y, cuCtx);
  }
  if (!lumaOnly)
  {
    // Cross-component prediction info precedes each chroma residual.
    for (const ComponentID compID: { COMPONENT_Cb, COMPONENT_Cr })
    {
      if (TU::hasCrossCompPredInfo(tu, compID))
      {
        cross_comp_pred(tu, compID);
      }
      if (tu.cbf[compID] != 0)
      {
        residual_coding(tu, compID, cuCtx);
      }
    }
  }
}

bool CABACReader::cbf_comp(CodingStructure& cs, const CompArea& area, unsigned, const bool prevCbf, const bool useISP)
{
  // BDPCM units use luma cbf context 1 in place of the derived one. The depth argument is not
  // used.
  unsigned ctx = DeriveCtx::CtxQtCbf(area.compID, prevCbf, useISP && area.compID == COMPONENT_Y);
  if (area.compID == COMPONENT_Y)
  {
    const CodingUnit* cu = cs.getCU(area.pos(), CHANNEL_TYPE_LUMA);
    if (cu != nullptr && cu->bdpcmMode != 0)
    {
      ctx = 1;
    }
  }
  return m_binDecoder.decodeBin(Cfg::QtCbf[area.compID](uint16_t(ctx))) != 0;
}

void CABACReader::cu_qp_delta(CodingUnit& cu, int predQP, int8_t& qp)
{
  CHECK(predQP == INT_MAX, "Invalid predicted QP");
  // The magnitude is truncated unary up to 5 in two contexts, with an order-0 Exp-Golomb suffix
  // beyond it, and then a sign bin.
  unsigned magnitude = 0;
  if (m_binDecoder.decodeBin(Cfg::DeltaQP(0)))
  {
    magnitude = 1;
    while (magnitude < 5 && m_binDecoder.decodeBin(Cfg::DeltaQP(1)))
    {
      magnitude++;
    }
  }
  if (magnitude == 5)
  {
    magnitude += exp_golomb_eqprob(0);
  }
  if (magnitude == 0)
  {
    qp = int8_t(predQP);
    return;
  }
  const int64_t delta    = m_binDecoder.decodeBinEP() ? -int64_t(magnitude) : int64_t(magnitude);
  const int64_t offset   = cu.cs->sps->m_qpBdOffset[CHANNEL_TYPE_LUMA];
  // The QP wraps into [-offset, 63]. For example, predQP 30, delta +40 and offset 12 give 30 + 40
  // + 64 + 24 = 158, then 158 % 76 = 6, and 6 - 12 = -6.
  const int64_t wrapped  = predQP + delta + 64 + 2 * offset;
  // A delta beyond the QP range would wrap to a negative remainder and leave
  // the QP outside the tables it indexes.
  CHECK(wrapped < 0, "delta QP " << delta << " out of range");
  qp = int8_t((wrapped % (64 + offset)) - offset);
}

void CABACReader::cu_chroma_qp_offset(CodingUnit& cu)
{
  const int listLen = cu.cs->pps->rangeExtension.chromaQpOffsetListLen;
  // 0 means no adjustment. Otherwise the value is 1 plus a truncated unary index, read only for a
  // list of more than one entry, so a list of 3 allows up to 3.
  int       value   = int(m_binDecoder.decodeBin(Cfg::ChromaQpAdjFlag(0)));
  if (value != 0 && listLen > 1)
  {
    value += int(unary_max_symbol(Cfg::ChromaQpAdjIdc(0), Cfg::ChromaQpAdjIdc(0), unsigned(listLen - 1)));
  }
  // The structure keeps the value as the running adjustment that xCodingTreeLeaf copies into later
  // units.
  cu.cs->chromaQpAdj = value;
  cu.chromaQpAdj     = int8_t(value);
}

void CABACReader::joint_cb_cr(TransformUnit& tu, const int cbfMask)
{
  // Read when both cbfs are set, or for any cbf in an intra unit. The context is the mask minus
  // one, and a set flag stores the mask as the joint mode.
  if (cbfMask == 3 || (cbfMask != 0 && CU::isIntra(*tu.cu)))
  {
    tu.jointCbCr = m_binDecoder.decodeBin(Cfg::JointCbCrFlag(uint16_t(cbfMask - 1))) ? uint8_t(cbfMask) : 0;
  }
}

void CABACReader::cross_comp_pred(TransformUnit& tu, ComponentID compID)
{
  // Cr's five contexts follow Cb's. A clear first flag means no prediction. Otherwise a truncated
  // unary exponent of up to 3 gives a magnitude of 1, 2, 4 or 8, followed by a sign.
  const uint16_t base = compID == COMPONENT_Cr ? 5 : 0;
  if (!m_binDecoder.decodeBin(Cfg::CrossCompPred(base)))
  {
    tu.compAlpha[compID] = 0;
    return;
  }
  int n = 0;
  if (m_binDecoder.decodeBin(Cfg::CrossCompPred(base + 1)))
  {
    n = 1;
    if (m_binDecoder.decodeBin(Cfg::CrossCompPred(base + 2)))
    {
      n = 2;
      if (m_binDecoder.decodeBin(Cfg::CrossCompPred(base + 3)))
      {
        n = 3;
      }
    }
  }
  const int magnitude  = 1 << n;
  tu.compAlpha[compID] = int8_t(m_binDecoder.decodeBin(Cfg::CrossCompPred(base + 4)) ? -magnitude : magnitude);
}

void CABACReader::residual_lfnst_mode(CodingUnit& cu, CUCtx& cuCtx)
{
  const SPS& sps = *cu.cs->sps;
  // ISP units, MIP sizes without LFNST, small chroma blocks of a separate tree and blocks beyond
  // the maximum transform size return here without writing lfnstIdx.
  if (cu.ispMode != 0)
  {
    return;
  }
  if (sps.sps_lfnst_enabled_flag && CU::isIntra(cu) && cu.mipFlag && !allowLfnstWithMip(cu.firstPU->lumaSize()))
  {
    return;
  }
  if (cu.isSepTree() && cu.chType == CHANNEL_TYPE_CHROMA && std::min(cu.Cb().width, cu.Cb().height) < 4)
  {
    return;
  }
  // A chroma unit is measured by its own block, also in a local dual tree
  // where it has no luma block.
  const Size     size  = (cu.chType == CHANNEL_TYPE_CHROMA ? cu.Cb() : cu.Y()).lumaSize();
  const unsigned maxTb = 1u << sps.m_log2MaxTbSize;
  if (size.width > maxTb || size.height > maxTb)
  {
    return;
  }
  if (!sps.sps_lfnst_enabled_flag || !CU::isIntra(cu) || cu.transQuantBypass)
  {
    cu.lfnstIdx = 0;
    return;
  }
  bool violated = false;
  // residual_coding sets the violation flags when a last position lies beyond 7 (4x4 and 8x8) or
  // beyond 15. A single tree checks both channels, a separate tree only its own.
  switch (cu.treeType)
  {
  case TREE_D: violated = cuCtx.m_lfnstViolated[0] || cuCtx.m_lfnstViolated[1]; break;
  case TREE_L: violated = cuCtx.m_lfnstViolated[0]; break;
  default: violated = cuCtx.m_lfnstViolated[1]; break;
  }
  // A luma transform skip or MTS in the first TU excludes LFNST. The index is read only when some
  // block had a last position above 0, and it is 1 or 2 by a bypass bin.
  const bool skipped = TU::getCbf(*cu.firstTU, COMPONENT_Y) && cu.firstTU->mtsIdx != 0;
  cu.lfnstIdx        = 0;
  if (!skipped && !violated && cuCtx.m_lfnstLastPosSeen
      && m_binDecoder.decodeBin(Cfg::LFNSTIdx(cu.isSepTree() ? 1 : 0)))
  {
    cu.lfnstIdx = 1 + m_binDecoder.decodeBinEP();
  }
}

void CABACReader::mts_coding(TransformUnit& tu, ComponentID compID)
{
  const bool tsAllowed  = TU::isTSAllowed(tu, compID);
  const bool mtsAllowed = TU::isMTSAllowed(tu, compID);
  // BDPCM implies transform skip (mtsIdx 1) before any bin is read.
  if (tu.cu->bdpcmMode != 0)
  {
    tu.mtsIdx = 1;
  }
  if (!tsAllowed && !mtsAllowed)
  {
    return;
  }
  // The transform-skip flag comes first when allowed. With MTS allowed and no skip, one flag and
  // up to three more in contexts 7 to 9 give mtsIdx 2 to 5; for example, bins 1, 1, 0 give 3.
  if (tsAllowed)
  {
    tu.mtsIdx = uint8_t(m_binDecoder.decodeBin(Cfg::MTSIndex(6)));
  }
  if (tu.mtsIdx == 1 || !mtsAllowed)
  {
    return;
  }
  if (m_binDecoder.decodeBin(Cfg::MTSIndex(0)))
  {
    tu.mtsIdx = 2;
    for (uint16_t ctx = 7; ctx <= 9 && m_binDecoder.decodeBin(Cfg::MTSIndex(ctx)); ctx++)
    {
      tu.mtsIdx++;
    }
  }
}

void CABACReader::explicit_rdpcm_mode(TransformUnit& tu, ComponentID compID)
{
  const CodingUnit& cu = *tu.cu;
  // Only inter units with RDPCM enabled, in transform skip or bypass, read the flag. The direction
  // bin then gives 1 or 2, with context 0 for luma and 1 for chroma.
  tu.rdpcm[compID]     = 0;
  if (!CU::isIntra(cu) && CU::isRDPCMEnabled(cu) && (tu.mtsIdx == 1 || cu.transQuantBypass))
  {
    const uint16_t ctx = compID != COMPONENT_Y;
    if (m_binDecoder.decodeBin(Cfg::RdpcmFlag(ctx)))
    {
      tu.rdpcm[compID] = m_binDecoder.decodeBin(Cfg::RdpcmDir(ctx)) ? 2 : 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Residual coding
// ---------------------------------------------------------------------------

bool CABACReader::xHasZeroOut(const TransformUnit& tu, ComponentID compID) const
{
  const CodingUnit& cu  = *tu.cu;
  const CompArea&   blk = tu.blocks[compID];
  // Under these conditions, luma coefficients beyond the first 16 of a 32-sample dimension are
  // zero. last_sig_coeff narrows the last position and residual_coding skips sub-blocks
  // accordingly.
  return compID == COMPONENT_Y && !cu.transQuantBypass
         && (tu.mtsIdx >= 2
             || (cu.cs->sps->sps_mts_enabled_flag && CU::getSbtIdx(cu.sbtInfo) != 0 && blk.width <= 32
                 && blk.height <= 32));
}

void CABACReader::residual_coding(TransformUnit& tu, ComponentID compID, CUCtx& cuCtx)
{
  const CodingUnit& cu = *tu.cu;
  // With joint Cb-Cr mode 3, the Cr residual is not coded.
  if (compID == COMPONENT_Cr && tu.jointCbCr == 3)
  {
    return;
  }
  mts_coding(tu, compID);
  explicit_rdpcm_mode(tu, compID);
  // Luma transform skip and BDPCM use the transform-skip residual syntax instead.
  if (compID == COMPONENT_Y && (tu.mtsIdx == 1 || cu.bdpcmMode != 0))
  {
    residual_codingTS(tu, compID);
    return;
  }

  const Slice& slice    = *cu.cs->slice;
  bool         signHide = slice.getSignDataHidingEnabledFlag() && !cu.transQuantBypass && tu.rdpcm[compID] == 0;
  // For intra RDPCM in transform skip, sign hiding stays on only for modes other than horizontal
  // and vertical.
  if (signHide && CU::isIntra(cu) && CU::isRDPCMEnabled(cu) && tu.mtsIdx == 1)
  {
    const ChannelType     chType = toChannelType(compID);
    const PredictionUnit* pu     = cu.cs->getPU(tu.blocks[compID].pos(), chType);
    CHECK(pu == nullptr, "No prediction unit at the transform block");
    const uint32_t mode = PU::getFinalIntraMode(*pu, chType);
    signHide            = mode != HOR_IDX && mode != VER_IDX;
  }

  CoeffCodingContext cctx(tu, compID, signHide, false);
  TCoeff*            coeff = tu.getCoeffs(compID).buf;
  cctx.m_scanPosLast       = last_sig_coeff(cctx, tu, compID);

  const unsigned w = cctx.m_width;
  const unsigned h = cctx.m_height;
  // The LFNST limits are collected for blocks of at least 4x4 that are not in transform skip. For
  // example, an 8x8 block with last position 9 violates them, while a 16x16 block with 9 does not.
  if (tu.mtsIdx != 1 && w >= 4 && h >= 4)
  {
    const int maxLfnstPos = ((w == 4 && h == 4) || (w == 8 && h == 8)) ? 7 : 15;
    if (cctx.m_scanPosLast > maxLfnstPos)
    {
      cuCtx.m_lfnstViolated[toChannelType(compID)] = true;
    }
    if (cctx.m_scanPosLast > 0)
    {
      cuCtx.m_lfnstLastPosSeen = true;
    }
  }

  // Without dependent quantization the table is 0, so the state stays 0.
  const int stateTransTable = slice.getDepQuantEnabledFlag() ? DEP_QUANT_STATE_TRANSITIONS : 0;
  int       state           = 0;
  // The budget is 1.75 context-coded bins per coefficient of the area after zero-out. For example,
  // 16x16 gives 256 * 28 >> 4 = 448, and bins beyond the budget are coded in bypass.
  cctx.m_regBinBudget       = (tu.getTbAreaAfterCoefZeroOut(compID) * 28) >> 4;

  const bool zeroOut = xHasZeroOut(tu, compID);
  AbsLevelTemplate levels;
  levels.reset(w, h);
  // Sub-blocks are read in reverse scan order from the one holding the last position. Under
  // zero-out, those beyond 16 samples in a 32-sample dimension are skipped.
  for (int sbIdx = cctx.m_scanPosLast >> cctx.m_log2SbSize; sbIdx >= 0; sbIdx--)
  {
    cctx.initSubblock(sbIdx, false);
    if (zeroOut
        && ((h == 32 && cctx.m_sbPosY >= (16 >> cctx.m_log2SbHeight))
            || (w == 32 && cctx.m_sbPosX >= (16 >> cctx.m_log2SbWidth))))
    {
      continue;
    }
    residual_coding_subblock(cctx, coeff, levels, stateTransTable, state);
  }
  tu.levelRows[compID]    = uint8_t(cctx.m_levelRows);
  tu.levelColumns[compID] = uint8_t(cctx.m_levelColumns);
}

int CABACReader::last_sig_coeff(CoeffCodingContext& cctx, TransformUnit& tu, ComponentID compID)
{
  unsigned maxX = cctx.m_maxLastGroupX;
  unsigned maxY = cctx.m_maxLastGroupY;
  if (xHasZeroOut(tu, compID))
  {
    maxX = cctx.m_width == 32 ? 7 : maxX;
    maxY = cctx.m_height == 32 ? 7 : maxY;
  }
  unsigned prefixX = 0;
  // Each coordinate's prefix is truncated unary in its own context set, with the index shifted by
  // a size-dependent amount.
  while (prefixX < maxX
         && m_binDecoder.decodeBinInlined(
           cctx.m_lastXCtxSet(uint16_t(cctx.m_lastCtxOffsetX + (prefixX >> cctx.m_lastCtxShiftX)))))
  {
    prefixX++;
  }
  unsigned prefixY = 0;
  while (prefixY < maxY
         && m_binDecoder.decodeBinInlined(
           cctx.m_lastYCtxSet(uint16_t(cctx.m_lastCtxOffsetY + (prefixY >> cctx.m_lastCtxShiftY)))))
  {
    prefixY++;
  }
  unsigned posX = prefixX;
  unsigned posY = prefixY;
  // A prefix above 3 adds (prefix - 2) >> 1 suffix bits to the group's minimum, so prefix 5 adds
  // one bit.
  if (prefixX > 3)
  {
    posX = g_uiMinInGroup[prefixX] + m_binDecoder.decodeBinsEP((prefixX - 2) >> 1);
  }
  if (prefixY > 3)
  {
    posY = g_uiMinInGroup[prefixY] + m_binDecoder.decodeBinsEP((prefixY - 2) >> 1);
  }
  CHECK(posX >= cctx.m_width || posY >= cctx.m_height,
        "Last significant position (" << posX << ", " << posY << ") outside the block");

  // Converts the raster position into the block's scan position.
  const int scanPos = cctx.scanPosOf(posY * cctx.m_width + posX);
  // The scan of a block wider or higher than 32 covers its top-left 32x32
  // only; a position elsewhere has no sub-block to be read in.
  CHECK((scanPos >> cctx.m_log2SbSize) >= cctx.numSb(),
        "Last significant position (" << posX << ", " << posY << ") outside the coded sub-blocks");
  return scanPos;
}

void CABACReader::residual_coding_subblock(CoeffCodingContext& cctx, TCoeff* coeff, AbsLevelTemplate& levels,
                                           const int stateTransTable, int& state)
{
  const int  minSbPos = cctx.m_minSbScanPos;
  const bool isLast   = (cctx.m_scanPosLast >> cctx.m_log2SbSize) == cctx.m_sbIdx;
  int        firstSig = isLast ? cctx.m_scanPosLast : cctx.m_maxSbScanPos;
  // Every sub-block except the first and the one holding the last position reads a coded flag, and
  // a clear flag skips the sub-block.
  if (!isLast && cctx.m_sbIdx != 0 && !m_binDecoder.decodeBinInlined(unsigned(cctx.m_sbFlagCtxId)))
  {
    return;
  }
  cctx.setSbCoded(cctx.m_sbPos);
  // Significance is inferred at the last position. It is also inferred at a sub-block's first
  // position when the coded flag was read and nothing else was significant; sub-block 0 does not
  // infer.
  const int inferSigPos = isLast ? cctx.m_scanPosLast : (cctx.m_sbIdx != 0 ? minSbPos : -1);

  // Significant positions in decoding order; a sub-block holds at most 16.
  uint32_t sigBlkPos[16];
  int      numSig     = 0;
  int      firstNZPos = INT_MAX;
  int      lastNZPos  = -1;
  int      budget     = cctx.m_regBinBudget;

  int scanPos = firstSig;
  // Pass 1 runs while at least four context bins remain, the most one position can use:
  // significance, gt1, parity and gt2. The position where it stops starts pass 3.
  for (; scanPos >= minSbPos && budget >= 4; scanPos--)
  {
    const ScanElement& e      = cctx.m_scan[scanPos];
    const uint32_t     blkPos = e.idx;
    unsigned           sig    = 1;
    // The last significant position has no template: its flags take the
    // first contexts of their sets.
    unsigned offset = 0;
    if (scanPos != cctx.m_scanPosLast)
    {
      const CoeffContexts ctx = cctx.coeffContexts(scanPos, levels, state);
      offset                  = ctx.gtxOffset;
      if (scanPos != inferSigPos || numSig != 0)
      {
        sig = m_binDecoder.decodeBinInlined(ctx.sig);
        budget--;
      }
    }
    int level = 0;
    if (sig)
    {
      // The offset is at most 20 for luma and 10 for chroma: within the
      // sets, so the contexts are taken without the sets' range checks.
      sigBlkPos[numSig++]   = blkPos;
      firstNZPos            = scanPos;
      lastNZPos             = std::max(lastNZPos, scanPos);
      cctx.noteLevelAt(e);
      const unsigned gt1    = m_binDecoder.decodeBinInlined(cctx.m_gtxCtxSets[1].Offset + offset);
      budget--;
      unsigned par = 0;
      unsigned gt2 = 0;
      if (gt1)
      {
        par = m_binDecoder.decodeBinInlined(cctx.m_parCtxSet.Offset + offset);
        gt2 = m_binDecoder.decodeBinInlined(cctx.m_gtxCtxSets[0].Offset + offset);
        budget -= 2;
      }
      // For example, gt1, parity and gt2 all set give level 4, which pass 2 may raise.
      level          = int(1 + gt1 + par + 2 * gt2);
      coeff[blkPos]  = level;
      levels.set(e, level);
    }
    // The quantizer state advances by the level's parity at every position, zero levels included.
    state = (stateTransTable >> ((state << 2) + ((level & 1) << 1))) & 3;
  }
  const int firstPosMode2 = scanPos;
  cctx.m_regBinBudget     = budget;

  // Pass 2: levels of 4 or more (gt2 set) read a remainder in steps of two. The Rice parameter
  // comes from the template sum less 20, clamped to 0 to 31.
  for (int pos = firstSig; pos > firstPosMode2; pos--)
  {
    const ScanElement& e      = cctx.m_scan[pos];
    const uint32_t     blkPos = e.idx;
    if (coeff[blkPos] >= 4)
    {
      const int      sumAll = cctx.templateAbsSum(pos, levels);
      const unsigned rice   = g_auiGoRiceParsCoeff[std::min(std::max(sumAll - 20, 0), 31)];
      coeff[blkPos] += 2 * TCoeff(m_binDecoder.decodeRemAbsEP(rice, cctx.m_extendedPrecision,
                                                              cctx.m_maxLog2TrDynamicRange));
      levels.set(e, coeff[blkPos]);
    }
  }

  // Pass 3 codes the positions after the budget ran out wholly in bypass. The remainder pos0
  // stands for level 0, smaller values for the value plus one, and larger values for themselves.
  // For example, with pos0 2: 0 → 1, 1 → 2, 2 → 0, 3 → 3.
  for (int pos = firstPosMode2; pos >= minSbPos; pos--)
  {
    const ScanElement& e      = cctx.m_scan[pos];
    const uint32_t     blkPos = e.idx;
    const int          sumAll = std::min(cctx.templateAbsSum(pos, levels), 31);
    const unsigned rice   = g_auiGoRiceParsCoeff[sumAll];
    // States 0 and 1 share the first row of the table.
    const int      pos0   = g_auiGoRicePosCoeff0[std::max(0, state - 1)][sumAll];
    const int      rem    = int(m_binDecoder.decodeRemAbsEP(rice, cctx.m_extendedPrecision, cctx.m_maxLog2TrDynamicRange));
    const int      level  = rem == pos0 ? 0 : rem < pos0 ? rem + 1 : rem;
    state                 = (stateTransTable >> ((state << 2) + ((level & 1) << 1))) & 3;
    if (level != 0)
    {
      coeff[blkPos]       = level;
      levels.set(e, level);
      sigBlkPos[numSig++] = blkPos;
      firstNZPos          = pos;
      lastNZPos           = std::max(lastNZPos, pos);
      cctx.noteLevelAt(e);
    }
  }

  // Signs are bypass bins, one per significant coefficient in decoding order, first bin first.
  // With sign hiding, the last decoded one, at the lowest scan position, takes its sign from the
  // parity of the sub-block's absolute sum, where odd means negative.
  const bool     signHidden = cctx.m_signHiding && lastNZPos - firstNZPos >= SIGN_HIDING_MIN_DISTANCE;
  const int      numSigns   = numSig - (signHidden ? 1 : 0);
  const unsigned signBits   = m_binDecoder.decodeBinsEP(unsigned(numSigns));
  int            sumAbs     = 0;
  for (int k = 0; k < numSigns; k++)
  {
    TCoeff& c = coeff[sigBlkPos[k]];
    sumAbs += c;
    if ((signBits >> (numSigns - 1 - k)) & 1)
    {
      c = -c;
    }
  }
  if (signHidden)
  {
    TCoeff& c = coeff[sigBlkPos[numSig - 1]];
    if ((sumAbs + c) & 1)
    {
      c = -c;
    }
  }
}

unsigned CABACReader::xReadFlagWithBudget(CoeffCodingContext& cctx, unsigned ctxId)
{
  // Flags are context-coded while the budget is positive and bypass after that. The budget drops
  // with every flag, bypass ones included.
  const int budget = cctx.m_tsCtxBinBudget--;
  return budget > 0 ? m_binDecoder.decodeBin(ctxId) : m_binDecoder.decodeBinEP();
}

void CABACReader::residual_codingTS(TransformUnit& tu, ComponentID compID)
{
  CoeffCodingContext cctx(tu, compID, false, tu.cu->bdpcmMode != 0);
  TCoeff*            coeff = tu.getCoeffs(compID).buf;
  // The budget is two context bins per luma sample, so 8x8 gives 128. Sub-blocks are read in
  // forward order.
  cctx.m_tsCtxBinBudget    = int(2 * tu.lwidth() * tu.lheight());
  const int lastSb         = (cctx.m_numCoeff - 1) >> cctx.m_log2SbSize;
  // Only blocks of at most 32x32 have a sub-block for every position.
  CHECK(lastSb >= cctx.numSb(), "Transform-skip block of " << cctx.m_width << "x" << cctx.m_height << " not supported");
  for (int sbIdx = 0; sbIdx <= lastSb; sbIdx++)
  {
    cctx.initSubblock(sbIdx, false);
    residual_coding_subblockTS(cctx, coeff);
  }
}

void CABACReader::residual_coding_subblockTS(CoeffCodingContext& cctx, TCoeff* coeff)
{
  // The coded flag is inferred for the last sub-block when no earlier one was coded.
  const bool isLastSb = cctx.m_sbIdx == (cctx.m_numCoeff - 1) >> cctx.m_log2SbSize;
  if (!(isLastSb && cctx.noSbCoded()) && !m_binDecoder.decodeBin(unsigned(cctx.m_tsSbFlagCtxId)))
  {
    return;
  }
  cctx.setSbCoded(cctx.m_sbPos);

  const int w = int(cctx.m_width);
  auto      left = [&](const ScanElement& e) { return e.x > 0 ? coeff[e.idx - 1] : 0; };
  auto      above = [&](const ScanElement& e) { return e.y > 0 ? coeff[e.idx - w] : 0; };

  // Every increment below is at most the last context of its set (2 for
  // significance, 5 for the sign, 3 for greater than 1, 4 for the further
  // flags), so the contexts are taken without the sets' range checks.
  uint32_t sigBlkPos[16];
  int      numSig      = 0;
  uint32_t signPattern = 0;
  for (int scanPos = cctx.m_minSbScanPos; scanPos <= cctx.m_maxSbScanPos; scanPos++)
  {
    const ScanElement& e  = cctx.m_scan[scanPos];
    const TCoeff       l  = left(e);
    const TCoeff       a  = above(e);
    // Contexts come from the left and above coefficients already decoded in this block.
    // Significance and gt1 use the count of non-zero neighbours.
    const unsigned     nb = (l != 0) + (a != 0);
    unsigned           sig = 1;
    // Significance is inferred at the sub-block's last position when nothing else in it was
    // significant.
    if (scanPos != cctx.m_maxSbScanPos || numSig != 0)
    {
      sig = xReadFlagWithBudget(cctx, cctx.m_tsSigCtxSet.Offset + nb);
    }
    if (!sig)
    {
      continue;
    }
    unsigned s = 0;
    // The sign context is 0 when both neighbours are zero or of opposite signs, 1 when the
    // non-zero ones are positive and 2 when negative. BDPCM uses the three contexts after these.
    if (!((l == 0 && a == 0) || (l < 0 && a > 0) || (l > 0 && a < 0)))
    {
      s = (l < 0 || a < 0) ? 2 : 1;
    }
    const unsigned sign = xReadFlagWithBudget(cctx, cctx.m_tsSignCtxSet.Offset + s + (cctx.m_bdpcm ? 3 : 0));
    signPattern |= sign << numSig;
    sigBlkPos[numSig++] = e.idx;
    const unsigned gt1  = xReadFlagWithBudget(cctx, cctx.m_tsGt1CtxSet.Offset + (cctx.m_bdpcm ? 3 : nb));
    const unsigned par  = gt1 ? xReadFlagWithBudget(cctx, cctx.m_tsParCtxSet.Offset) : 0;
    const TCoeff   level = TCoeff(1 + gt1 + par);
    // The sign is stored now so that later neighbours see it. The passes below work on magnitudes
    // and reapply signPattern at the end.
    coeff[e.idx]         = sign ? -level : level;
  }

  // Up to four further flags in contexts 1 to 4 each add 2 while the level has reached 2 * ctx.
  // For example, level 2 with flags 1, 0 ends at 4.
  for (int scanPos = cctx.m_minSbScanPos; scanPos <= cctx.m_maxSbScanPos; scanPos++)
  {
    TCoeff& c = coeff[cctx.m_scan[scanPos].idx];
    c         = std::abs(c);
    for (uint16_t ctx = 1; ctx <= 4 && c >= TCoeff(2 * ctx); ctx++)
    {
      c += 2 * TCoeff(xReadFlagWithBudget(cctx, cctx.m_tsGtxCtxSet.Offset + ctx));
    }
  }

  for (int scanPos = cctx.m_minSbScanPos; scanPos <= cctx.m_maxSbScanPos; scanPos++)
  {
    const ScanElement& e     = cctx.m_scan[scanPos];
    const TCoeff       l     = std::abs(left(e));
    const TCoeff       a     = std::abs(above(e));
    TCoeff             level = coeff[e.idx];
    // Levels of 10 or more, with every flag set, add a remainder in steps of two. The Rice
    // parameter comes from the neighbours' absolute sum.
    if (level >= 10)
    {
      const unsigned rice = TS_RICE_PARS[std::min(l + a, 31)];
      level += 2 * TCoeff(m_binDecoder.decodeRemAbsEP(rice, cctx.m_extendedPrecision, cctx.m_maxLog2TrDynamicRange));
    }
    // Without BDPCM, the level is coded relative to pred = max(|left|, |above|). A coded 1 stands
    // for pred, and codes up to pred are one above the level. For example, with pred 3: 1 → 3, 2 →
    // 1, 3 → 2, 4 → 4.
    if (!cctx.m_bdpcm && level != 0)
    {
      const TCoeff pred = std::max(l, a);
      if (level == 1 && pred > 0)
      {
        level = pred;
      }
      else if (pred >= level)
      {
        level--;
      }
    }
    coeff[e.idx] = level;
  }

  // Bit k of signPattern belongs to the k-th significant position in scan order.
  for (int k = 0; k < numSig; k++)
  {
    if ((signPattern >> k) & 1)
    {
      coeff[sigBlkPos[k]] = -coeff[sigBlkPos[k]];
    }
  }
}

// ---------------------------------------------------------------------------
// Binarisations
// ---------------------------------------------------------------------------

void CABACReader::xReadTruncBinCode(uint32_t& symbol, uint32_t maxSymbol)
{
  // Truncated binary over maxSymbol values: k = floor(log2 maxSymbol) bits, and codes at or above
  // u = 2^(k+1) - maxSymbol take one more bit. For example, maxSymbol 6 gives k 2 and u 2; 1 stays
  // 1, and 3 with a bin 1 becomes 2 * 3 + 1 - 2 = 5.
  uint32_t k = 0;
  while ((2u << k) <= maxSymbol && k < 31)
  {
    k++;
  }
  symbol           = m_binDecoder.decodeBinsEP(k);
  const uint32_t u = (2u << k) - maxSymbol;
  if (symbol >= u)
  {
    symbol = 2 * symbol + m_binDecoder.decodeBinEP() - u;
  }
}

unsigned CABACReader::unary_max_eqprob(unsigned maxSymbol)
{
  // Truncated unary in bypass bins: it stops at a 0 or after maxSymbol ones.
  unsigned count = 0;
  while (count < maxSymbol && m_binDecoder.decodeBinEP())
  {
    count++;
  }
  return count;
}

unsigned CABACReader::exp_golomb_eqprob(unsigned count)
{
  // Exp-Golomb of starting order count: each 1 adds 2^count and raises the order, a 0 ends the
  // prefix, and count suffix bits follow. For example, order 0 with bins 1, 1, 0 and suffix 01
  // gives 1 + 2 + 1 = 4.
  unsigned symbol = 0;
  while (m_binDecoder.decodeBinEP())
  {
    // Beyond 2^31 the value no longer fits; no syntax element comes near it.
    CHECK(count >= 31, "Exp-Golomb code too long");
    symbol += 1u << count;
    count++;
  }
  if (count != 0)
  {
    symbol += m_binDecoder.decodeBinsEP(count);
  }
  return symbol;
}

unsigned CABACReader::unary_max_symbol(unsigned ctxId0, unsigned ctxIdN, unsigned maxSymbol)
{
  // Truncated unary with the first bin in ctxId0 and the rest in ctxIdN, stopping at a 0 or after
  // maxSymbol ones.
  unsigned count = 0;
  while (count < maxSymbol && m_binDecoder.decodeBin(count == 0 ? ctxId0 : ctxIdN))
  {
    count++;
  }
  return count;
}
