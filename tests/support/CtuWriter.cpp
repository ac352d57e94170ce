/*
 * Writes the syntax of one coding tree unit from a CtuDecision and builds, as it goes, the coding,
 * prediction and transform units a parser would build, so that later units derive their contexts,
 * candidate lists, QPs and palettes from them. coding_tree_unit codes SAO and ALF first, then
 * walks the partition tree: xCodingTree codes the split syntax, xLeaf creates each coding unit,
 * xCodingUnit codes its prediction, and xTransformTree with xTransformUnit codes the residual.
 * Decisions are consumed in order through m_nextSplit, m_nextCu and m_nextTu. A decision that
 * cannot be coded at its node stops the run through xReplace, unless m_lenient is set, in which
 * case a codable value is written instead. randomCtuDecision draws decision sets to feed this
 * writer.
 */
#include "support/CtuWriter.h"

#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "CommonLib/AmvpTools.h"
#include "CommonLib/ContextModelling.h"
#include "CommonLib/IbcTools.h"
#include "CommonLib/MergeTools.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/UnitTools.h"
#include "support/IbcReach.h"
#include "support/RandomPalette.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

// ---------------------------------------------------------------------------
// Intra mode lists
// ---------------------------------------------------------------------------

namespace WriterIntraModes
{
namespace
{
// A MIP-coded neighbour counts as mode 0 for the luma most-probable-mode list, whatever index it
// stores.
uint32_t dirLuma(const PredictionUnit& pu)
{
  return pu.cu->mipFlag ? 0 : pu.intraDir[CHANNEL_TYPE_LUMA];
}

// Wraps an angular offset back into modes 2..65. For example, m(63) = 63 % 64 + 2 = 65 and m(1) =
// 3, so adding 61 steps one mode down from 2 to 65, and subtracting 1 steps one mode up.
uint32_t m(uint32_t v)
{
  return (v % 64) + 2;
}

// Builds the list for one angular mode: the mode itself, then its neighbours at -1, +1, -2 and +2,
// with wrap-around. For mode 2 it gives {0, 2, 65, 3, 64, 4}. For mode 66 it gives {0, 66, 65, 3,
// 64, 4}.
void angularList(uint32_t mode, uint32_t mpm[6])
{
  const uint32_t list[6] = { 0, mode, m(mode + 61), m(mode - 1), m(mode + 60), m(mode) };
  std::copy(list, list + 6, mpm);
}
}   // namespace

// Derives the six luma most-probable modes from the left neighbour at the block's bottom-left and
// the above neighbour at its top-right. Index 0 is always mode 0, which the planar flag in
// xIntraLumaPredModes singles out. xIntraLumaPredModes codes the chosen mode's index in this list,
// so the order here must match the parser's order.
void mostProbableModes(const PredictionUnit& pu, uint32_t mpm[6])
{
  const CompArea&       y     = pu.blocks[COMPONENT_Y];
  const PredictionUnit* left  = pu.cs->getPURestricted(Position(y.x - 1, y.y + PosType(y.height) - 1), pu,
                                                      CHANNEL_TYPE_LUMA);
  const PredictionUnit* above = pu.cs->getPURestricted(Position(y.x + PosType(y.width) - 1, y.y - 1), pu,
                                                       CHANNEL_TYPE_LUMA);
  // The above neighbour is used only when it lies in the same CTU as this unit. Any other above
  // unit counts as mode 0, as does a non-intra unit.
  const int ctuLog2 = g_aucLog2[pu.cs->sps->m_ctuSize];
  uint32_t  l       = left && CU::isIntra(*left->cu) ? dirLuma(*left) : 0;
  uint32_t  a       = 0;
  if (above && CU::isIntra(*above->cu))
  {
    const Position p = above->cu->lumaPos(), q = pu.cu->lumaPos();
    if ((p.x >> ctuLog2) == (q.x >> ctuLog2) && (p.y >> ctuLog2) == (q.y >> ctuLog2))
    {
      a = dirLuma(*above);
    }
  }
  // The defaults remain when neither neighbour is angular, for example when both are 0 or 1.
  const uint32_t defaults[6] = { 0, 1, 50, 18, 46, 54 };
  std::copy(defaults, defaults + 6, mpm);
  // Equal modes: angular ones give angularList, and non-angular ones keep the defaults.
  if (l == a)
  {
    if (l >= 2)
    {
      angularList(l, mpm);
    }
    return;
  }
  // Two different angular modes fill slots 3 to 5 from their distance. For l = 10 and a = 12, d =
  // 2, which gives {0, 10, 12, m(9) = 11, m(71) = 9, m(11) = 13}.
  if (l > 1 && a > 1)
  {
    const uint32_t mx = std::max(l, a), mn = std::min(l, a), d = mx - mn;
    mpm[1] = l;
    mpm[2] = a;
    if (d == 1)
    {
      mpm[3] = m(mn + 61), mpm[4] = m(mx - 1), mpm[5] = m(mn + 60);
    }
    else if (d >= 62)
    {
      mpm[3] = m(mn - 1), mpm[4] = m(mx + 61), mpm[5] = m(mn);
    }
    else if (d == 2)
    {
      mpm[3] = m(mn - 1), mpm[4] = m(mn + 61), mpm[5] = m(mx - 1);
    }
    else
    {
      mpm[3] = m(mn + 61), mpm[4] = m(mn - 1), mpm[5] = m(mx + 61);
    }
    return;
  }
  // Only one neighbour is angular: l + a >= 2 holds only when the larger of the two is at least 2,
  // because the pair 1 and 0 sums to 1. The list is then built around that mode.
  if (l + a >= 2)
  {
    angularList(std::max(l, a), mpm);
  }
}

// Finds the luma mode the chroma DM refers to. In a separate tree it looks up the luma unit
// covering the block's centre in the picture-level structure. Otherwise it uses the luma unit at
// the block's top-left. A missing luma unit is a hard error.
uint32_t coLocatedLumaMode(const PredictionUnit& pu)
{
  const CompArea&       blk    = pu.blocks[pu.chType];
  const Position        p      = blk.lumaPos();
  const Size            s      = blk.lumaSize();
  const PredictionUnit* luma   = nullptr;
  if (pu.cu->isSepTree())
  {
    const Position centre(p.x + PosType(s.width / 2), p.y + PosType(s.height / 2));
    luma = pu.cs->picture->cs->getPU(centre, CHANNEL_TYPE_LUMA);
  }
  else
  {
    luma = pu.cs->getPU(p, CHANNEL_TYPE_LUMA);
  }
  CHECK(luma == nullptr, "no luma unit for the chroma direct mode");
  return dirLuma(*luma);
}

// Chroma candidates are a fixed list in which the entry equal to the co-located luma mode becomes
// 66, so no candidate repeats the DM. With luma mode 50 the list is {0, 66, 18, 1}. Only the first
// match is replaced.
void chromaCandidates(const PredictionUnit& pu, uint32_t cand[4])
{
  const uint32_t list[4] = { 0, 50, 18, 1 };
  std::copy(list, list + 4, cand);
  const uint32_t lm = coLocatedLumaMode(pu);
  for (int i = 0; i < 4; i++)
  {
    if (cand[i] == lm)
    {
      cand[i] = 66;
      break;
    }
  }
}
}   // namespace WriterIntraModes

// ---------------------------------------------------------------------------
// CTU
// ---------------------------------------------------------------------------

void CtuWriter::initCtxModels(const Slice& slice)
{
  int initId = slice.getSliceType();
  if (slice.getPPS()->cabac_init_present_flag && slice.getCabacInitFlag())
  {
    CHECK(slice.getSliceType() == I_SLICE, "Invalid slice type");
    initId = slice.getSliceType() == P_SLICE ? 0 : 1;
  }
  m_bins.reset(slice.getSliceQp(), initId);
}

void CtuWriter::coding_tree_unit(const UnitArea& ctuArea, unsigned ctuRsAddr, const CtuDecision& decision,
                                 int (&qps)[2], bool endOfSlice)
{
  // Per-CTU cursors and shared-region state restart here. Every split, CU and TU index below
  // counts from this point.
  m_decision   = &decision;
  m_nextSplit  = 0;
  m_nextCu     = 0;
  m_endOfSlice = endOfSlice;
  m_shareState = 0;
  const Slice& slice = *m_cs.slice;

  WriterCuState st;
  st.qp = qps[0];
  std::unique_ptr<Partitioner> p(PartitionerFactory::get(slice));
  p->initCtu(ctuArea, CHANNEL_TYPE_LUMA, slice);
  // The CTU starts as a joint tree open to every prediction mode. Both the partitioner and the
  // coding structure must agree, as xLeaf and xCodingUnit check.
  p->treeType = m_cs.treeType = TREE_D;
  p->modeType = m_cs.modeType = MODE_TYPE_ALL;

  // SAO and ALF syntax precede the coding tree in the bitstream, so they are coded before any
  // split.
  xSao(ctuRsAddr, decision.sao);
  xAlf(ctuRsAddr, decision);

  const bool dual = CS::isDualITree(m_cs) && m_cs.area.chromaFormat != CHROMA_400;
  WriterCuState cst;
  cst.qp = qps[1];
  // A dual tree with CTUs wider than 64 runs both partitioners together, so that luma and chroma
  // interleave per 64x64 quadrant. qps returns the final luma and chroma QP for the next CTU's
  // prediction.
  if (dual && m_cs.sps->m_maxCuWidth > 64)
  {
    std::unique_ptr<Partitioner> cp(PartitionerFactory::get(slice));
    cp->initCtu(ctuArea, CHANNEL_TYPE_CHROMA, slice);
    xCodingTree(*p, st, cp.get(), &cst);
    qps[0] = st.qp;
    qps[1] = int8_t(cst.qp);
  }
  else
  {
    const bool ended = xCodingTree(*p, st, nullptr, nullptr);
    qps[0]           = st.qp;
    // Otherwise the chroma tree follows the whole luma tree. It is skipped when the luma tree
    // already ended the slice.
    if (!ended && dual)
    {
      p->initCtu(ctuArea, CHANNEL_TYPE_CHROMA, slice);
      xCodingTree(*p, cst, nullptr, nullptr);
      qps[1] = cst.qp;
    }
  }
  // In strict mode every coding-unit decision must be consumed. Surplus decisions mean the tree
  // produced fewer leaves than planned.
  CHECK(!m_lenient && m_nextCu != decision.cus.size(), "more coding-unit decisions than coding units");
}

void CtuWriter::end_of_substream()
{
  // The terminating bin 1 marks the end of the substream before the arithmetic coder is flushed.
  m_bins.encodeBinTrm(1);
  m_bins.finishSubstream();
}

uint32_t CtuWriter::xBrickIdx(const Position& lumaPos) const
{
  return m_cs.picture->brickMap->getBrickIdxRsMap(lumaPos);
}

bool CtuWriter::xReplace(bool notCodable, const char* text) const
{
  // In strict mode an uncodable decision stops the run with text. In lenient mode it returns true
  // so the caller can replace the value.
  CHECK(notCodable && !m_lenient, text);
  return notCodable;
}

const CuDecision& CtuWriter::xNextCu()
{
  // Once decisions run out, lenient runs get one shared default-constructed decision for every
  // further unit.
  static const CuDecision planar;
  if (xReplace(m_nextCu >= m_decision->cus.size(), "more coding units than coding-unit decisions"))
  {
    return planar;
  }
  return m_decision->cus[m_nextCu++];
}

// ---------------------------------------------------------------------------
// SAO and ALF
// ---------------------------------------------------------------------------

namespace
{
struct CtuNeighbours
{
  Position pos;
  bool     left  = false;
  bool     above = false;
};

CtuNeighbours ctuNeighbours(const CodingStructure& cs, unsigned ctuRsAddr, uint32_t brickIdx)
{
  const PreCalcValues& pcv = *cs.preCalc;
  CtuNeighbours        n;
  // Raster address to luma position. For example, with 10 CTUs per row, address 23 lies at column
  // 3 and row 2, so its position is (3 * ctuWidth, 2 * ctuHeight).
  n.pos = Position(PosType((ctuRsAddr % pcv.widthInCtus) * pcv.ctuWidth),
                   PosType((ctuRsAddr / pcv.widthInCtus) * pcv.ctuHeight));
  const unsigned sliceIdx = cs.slice->getSliceIndex();
  // A neighbour CTU counts only if the restricted lookup, given the slice index and brick index,
  // returns a unit for it.
  n.left  = cs.getCURestricted(n.pos.offset(-PosType(pcv.ctuWidth), 0), n.pos, sliceIdx, brickIdx,
                               CHANNEL_TYPE_LUMA) != nullptr;
  n.above = cs.getCURestricted(n.pos.offset(0, -PosType(pcv.ctuHeight)), n.pos, sliceIdx, brickIdx,
                                CHANNEL_TYPE_LUMA) != nullptr;
  return n;
}
}   // namespace

void CtuWriter::xUnaryMaxEqprob(unsigned symbol, unsigned maxSymbol)
{
  // Codes symbol as that many 1 bins, followed by a 0 only when below the maximum. Symbol 3 with a
  // maximum of 7 gives 1110, and 7 with a maximum of 7 gives 1111111.
  CHECK(symbol > maxSymbol, "value above its unary maximum");
  for (unsigned i = 0; i < symbol; i++)
  {
    m_bins.encodeBinEP(1);
  }
  if (symbol < maxSymbol)
  {
    m_bins.encodeBinEP(0);
  }
}

void CtuWriter::xTruncBinCode(unsigned symbol, unsigned numSymbols)
{
  CHECK(symbol >= numSymbols, "value beyond its truncated binary code");
  // k is floor(log2(numSymbols)). The first u symbols take k bins and the rest take k + 1 bins
  // after adding u. For 61 symbols, k = 5 and u = 3, so symbol 10 is sent as 13 in 6 bins. For 16
  // symbols, all take 4 bins. One symbol takes none.
  unsigned k = 0;
  while ((2u << k) <= numSymbols)
  {
    k++;
  }
  const unsigned u = (2u << k) - numSymbols;
  if (symbol < u)
  {
    m_bins.encodeBinsEP(symbol, k);
  }
  else
  {
    m_bins.encodeBinsEP(symbol + u, k + 1);
  }
}

void CtuWriter::xSao(unsigned ctuRsAddr, const SaoDecision& d)
{
  const Slice& slice = *m_cs.slice;
  if (!m_cs.sps->sps_sao_enabled_flag)
  {
    return;
  }
  const bool   lumaOn   = slice.getSaoEnabledFlag(CHANNEL_TYPE_LUMA);
  const bool   chromaOn = slice.getSaoEnabledFlag(CHANNEL_TYPE_CHROMA) && m_cs.area.chromaFormat != CHROMA_400;
  // The picture's SAO parameters for this CTU are reset to off first, so a CTU with SAO disabled
  // in the slice still leaves a defined state.
  SAOBlkParam& params   = m_cs.picture->saoParams[0].at(ctuRsAddr);
  for (SAOOffset& o: params.offsetParam)
  {
    o.mode = 0;
  }
  if (!lumaOn && !chromaOn)
  {
    return;
  }
  // A merge marks every coded component as merged left (0) or above (1). Chroma components are
  // included only when chroma SAO is on.
  auto merge = [&](int type) {
    for (int k = 0; k < (chromaOn ? 3 : 1); k++)
    {
      params.offsetParam[k].mode = 2;
      params.offsetParam[k].type = type;
    }
  };
  const CtuNeighbours n = ctuNeighbours(m_cs, ctuRsAddr, m_cs.picture->brickMap->getBrickIdxRsMap(ctuRsAddr));
  // The left merge flag is coded only when the left CTU is available. The above merge flag follows
  // only when the left flag was 0 and the above CTU is available.
  if (n.left)
  {
    m_bins.encodeBin(d.merge == 0, Ctx::SaoMergeFlag(0));
    if (d.merge == 0)
    {
      merge(0);
      return;
    }
  }
  if (n.above)
  {
    m_bins.encodeBin(d.merge == 1, Ctx::SaoMergeFlag(0));
    if (d.merge == 1)
    {
      merge(1);
      return;
    }
  }
  xReplace(d.merge != -1, "SAO merge with an unavailable neighbour");
  // Components are coded from the first enabled one to the last enabled one: 0 alone for luma
  // only, 1..2 for chroma only.
  for (int c = lumaOn ? 0 : 1; c <= (chromaOn ? 2 : 0); c++)
  {
    SaoCompDecision s = d.comp[c];
    // Cr codes no type and reuses Cb's. A differing Cr type is replaced in lenient mode.
    if (c == COMPONENT_Cr)
    {
      xReplace(s.typeIdc != d.comp[COMPONENT_Cb].typeIdc, "Cr takes the SAO type of Cb");
      s.typeIdc = d.comp[COMPONENT_Cb].typeIdc;
    }
    else
    {
      m_bins.encodeBin(s.typeIdc != 0, Ctx::SaoTypeIdx(0));
      if (s.typeIdc != 0)
      {
        m_bins.encodeBinEP(s.typeIdc == 2);
      }
    }
    if (s.typeIdc == 0)
    {
      continue;
    }
    const int bitDepth = m_cs.sps->bit_depth[toChannelType(ComponentID(c))];
    // The offset range depends on bit depth capped at 10. For 8 bits it is (1 << 3) - 1 = 7, and
    // for 10 bits or more it is 31.
    const int maxOfs   = (1 << (std::min(bitDepth, 10) - 5)) - 1;
    for (int i = 0; i < 4; i++)
    {
      if (xReplace(std::abs(s.offsets[i]) > maxOfs, "SAO offset above its maximum"))
      {
        // In lenient mode an oversized offset wraps modulo maxOfs + 1, keeping its sign. For
        // example, 9 becomes 1 and -9 becomes -1 when maxOfs is 7.
        s.offsets[i] %= maxOfs + 1;
      }
      // Edge offsets are coded as magnitudes only, so their signs are dropped here. Band offsets
      // keep their signs, which are coded after the magnitudes for nonzero values only.
      s.offsets[i] = s.typeIdc == 1 ? s.offsets[i] : std::abs(s.offsets[i]);
      xUnaryMaxEqprob(unsigned(std::abs(s.offsets[i])), unsigned(maxOfs));
    }
    if (s.typeIdc == 1)
    {
      for (int i = 0; i < 4; i++)
      {
        if (s.offsets[i] != 0)
        {
          m_bins.encodeBinEP(s.offsets[i] < 0);
        }
      }
      // The band position is a 5-bin fixed-length code over 0..31. Edge classes take 2 bins, and
      // Cr reuses Cb's class without coding it.
      m_bins.encodeBinsEP(unsigned(s.bandPos), 5);
    }
    else if (c != COMPONENT_Cr)
    {
      m_bins.encodeBinsEP(unsigned(s.edgeClass), 2);
    }
    else
    {
      s.edgeClass = d.comp[COMPONENT_Cb].edgeClass;
    }
    // The picture's SAO parameters store the decision in the same form the parser produces, so
    // filtering and later merges see the coded values.
    params.offsetParam[c] = saoOffsetOf(s);
  }
}

// Converts a component decision to SAOOffset form. Band offsets go to the four bands starting at
// bandPos, wrapping modulo 32, so bandPos 30 fills bands 30, 31, 0 and 1. Edge offsets become five
// entries with a zero centre and negated last two, so the two magnitudes coded last act as
// negative offsets.
SAOOffset saoOffsetOf(const SaoCompDecision& d)
{
  SAOOffset o;
  o.mode = SAO_MODE_NEW;
  if (d.typeIdc == 1)
  {
    o.type    = SAO_TYPE_BO;
    o.auxInfo = d.bandPos;
    for (int i = 0; i < 4; i++)
    {
      o.offsets[(d.bandPos + i) % 32] = d.offsets[i];
    }
    return o;
  }
  o.type                = d.edgeClass;
  o.auxInfo             = 0;
  const int entries[5] = { d.offsets[0], d.offsets[1], 0, -d.offsets[2], -d.offsets[3] };
  std::copy(entries, entries + 5, o.offsets);
  return o;
}

void CtuWriter::xAlf(unsigned ctuRsAddr, const CtuDecision& d)
{
  const Slice& slice = *m_cs.slice;
  if (!m_cs.sps->sps_alf_enabled_flag || !slice.getTileGroupAlfEnabledFlag(COMPONENT_Y))
  {
    return;
  }
  Picture&            pic   = *m_cs.picture;
  const CtuNeighbours n     = ctuNeighbours(m_cs, ctuRsAddr, pic.brickMap->getBrickIdxRsMap(ctuRsAddr));
  const unsigned      width = m_cs.preCalc->widthInCtus;
  for (int k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    if (!slice.getTileGroupAlfEnabledFlag(ComponentID(k)))
    {
      continue;
    }
    std::vector<uint8_t>& flags = pic.alfCtuOnFlags[k];
    CHECK(flags.size() <= ctuRsAddr, "ALF flags not sized for the picture");
    // The ALF flag context is 3 per component plus one each for an available left CTU and above
    // CTU whose flag is set. For example, Cb with only the left neighbour on uses context 4. flags
    // keeps this CTU's value for the CTUs to its right and below.
    const unsigned ctx = 3 * k + (n.left && flags[ctuRsAddr - 1]) + (n.above && flags[ctuRsAddr - width]);
    m_bins.encodeBin(d.alfOn[k], Ctx::ctbAlfFlag(uint16_t(ctx)));
    flags[ctuRsAddr] = d.alfOn[k];
    if (k == 0 && d.alfOn[k])
    {
      const int numAps = slice.getTileGroupNumAps();
      int       idx    = d.alfFilterSet;
      // 16 needs one APS, 17 two, 17 + t for t up to the APS count minus 2.
      const int maxIdx = numAps == 0 ? 15 : numAps == 1 ? 16 : 15 + numAps;
      if (xReplace(idx < 0 || idx > maxIdx, "filter set not available"))
      {
        // In lenient mode an out-of-range filter set is folded into the 16 fixed sets.
        idx = std::abs(idx) % 16;
      }
      bool      done   = false;
      // The set index is coded in stages: a flag for 16 when any APS exists; a flag for 17 and
      // above when there are at least two; a truncated binary index over numAps - 1 when there are
      // three or more. Only the remaining values 0..15 take a 4-bin code.
      if (numAps >= 1)
      {
        m_bins.encodeBin(idx == 16, Ctx::AlfUseLatestFilt(0));
        done = idx == 16;
        if (!done && numAps > 1)
        {
          m_bins.encodeBin(idx >= 17, Ctx::AlfUseTemporalFilt(0));
          done = idx >= 17;
          if (done && numAps > 2)
          {
            xTruncBinCode(unsigned(idx - 17), unsigned(numAps - 1));
          }
        }
      }
      if (!done)
      {
        xTruncBinCode(unsigned(idx), 16);
      }
      pic.alfCtuFilterSet[ctuRsAddr] = int16_t(idx);
    }
    // Chroma alternatives are coded as a truncated unary code bounded by numAlt - 1. With 4
    // alternatives, alt 2 is 110. A component with ALF off stores alternative 0 without coding
    // anything.
    if (k > 0)
    {
      const APS* aps = slice.getAlfAPS(slice.getTileGroupApsIdChroma());
      CHECK(aps == nullptr, "APS not initialized");
      const int numAlt = aps->getAlfAPSParam().numAlternativesChroma;
      int       alt    = d.alfOn[k] ? d.alfChromaAlt[k] : 0;
      alt              = xReplace(alt >= numAlt, "chroma alternative beyond the APS") ? 0 : alt;
      if (d.alfOn[k])
      {
        for (int i = 0; i < alt; i++)
        {
          m_bins.encodeBin(1, Ctx::ctbAlfAlternative(uint16_t(k - 1)));
        }
        if (alt < numAlt - 1)
        {
          m_bins.encodeBin(0, Ctx::ctbAlfAlternative(uint16_t(k - 1)));
        }
      }
      pic.alfCtuChromaAlt[k][ctuRsAddr] = uint8_t(alt);
    }
  }
}

// ---------------------------------------------------------------------------
// Coding tree
// ---------------------------------------------------------------------------

void CtuWriter::xQuantGroups(Partitioner& p, WriterCuState& st, bool lumaCondition)
{
  // A quantisation group starts where the partitioner enables one. The first CU of the group then
  // predicts its QP and may code a delta. Passing lumaCondition limits this to luma nodes, while
  // the chroma partitioner of a joint dual walk is called with it off.
  if (m_cs.pps->cu_qp_delta_enabled_flag && p.currentLevel().qgEnable
      && (!lumaCondition || p.chType == CHANNEL_TYPE_LUMA))
  {
    st.newQuantGroup = true;
    st.dqpCoded      = false;
  }
  // The chroma QP adjustment is coded at most once per chroma group, so the flag is cleared here.
  if (m_cs.slice->getUseChromaQpAdj() && p.currentLevel().qgChromaEnable)
  {
    st.chromaQpAdjCoded = false;
  }
}

bool CtuWriter::xCodingTree(Partitioner& p, WriterCuState& st, Partitioner* cp, WriterCuState* cst)
{
  xQuantGroups(p, st, true);
  if (cp != nullptr && CS::isDualITree(m_cs))
  {
    xQuantGroups(*cp, *cst, false);
  }

  bool canNo, canQt, canBh, canBv, canTh, canTv;
  p.canSplit(m_cs, canNo, canQt, canBh, canBv, canTh, canTv);
  // A split decision is consumed only when more than one split is possible. A node with one option
  // takes it uncoded. CTU_LEVEL in the decisions means keep the default.
  const int choices = canNo + canQt + canBh + canBv + canTh + canTv;
  PartSplit split   = canNo ? CU_DONT_SPLIT : p.getImplicitSplit(m_cs);
  if (choices > 1 && m_nextSplit < m_decision->splits.size())
  {
    const PartSplit chosen = m_decision->splits[m_nextSplit++];
    split                  = chosen == CTU_LEVEL ? split : chosen;
  }
  else if (choices == 1)
  {
    const bool      only[6] = { canNo, canQt, canBh, canBv, canTh, canTv };
    const PartSplit kinds[6] = { CU_DONT_SPLIT, CU_QUAD_SPLIT, CU_HORZ_SPLIT, CU_VERT_SPLIT, CU_TRIH_SPLIT,
                                 CU_TRIV_SPLIT };
    split = kinds[std::find(only, only + 6, true) - only];
  }
  // A decision the partitioner rejects falls back to no split where allowed, or to the implicit
  // split at picture edges.
  if (xReplace(!p.canSplit(split, m_cs), "split not allowed at this node"))
  {
    split = canNo ? CU_DONT_SPLIT : p.getImplicitSplit(m_cs);
  }
  // Split syntax is coded before either branch, because it also signals the no-split of a leaf.
  xSplitCuMode(p, split);
  if (split == CU_DONT_SPLIT)
  {
    return xLeaf(p, st);
  }

  const Size lumaSize = p.currentArea().lumaSize();
  const unsigned area = lumaSize.width * lumaSize.height;
  bool       opened   = false;
  // Shared-region state: a node larger than 32 samples clears it. The first split whose children
  // fall below 32 samples opens a region at that node, which later leaves report as their shared
  // area. For example, a quad split of 8x8 gives 64 >> 2 = 16 and opens the region there, while
  // 16x8 split in two gives 64 and does not.
  if (area > 32)
  {
    m_shareState = 0;
  }
  const unsigned shift = split == CU_HORZ_SPLIT || split == CU_VERT_SPLIT ? 1 : 2;
  if ((area >> shift) < 32 && m_shareState == 0)
  {
    m_shareState    = 2;
    m_shareAreaPos  = p.currentArea().lumaPos();
    m_shareAreaSize = lumaSize;
    opened          = true;
  }

  bool ended = false;
  // Joint dual-tree walk for nodes of 64 or more. Both trees quad split in lockstep. Parts larger
  // than 64 recurse with both partitioners, and each 64x64 part codes its luma subtree, then its
  // chroma subtree. The parts must advance together, as the checks require.
  if (cp != nullptr && CS::isDualITree(m_cs) && (lumaSize.width >= 64 || lumaSize.height >= 64))
  {
    p.splitCurrArea(CU_QUAD_SPLIT, m_cs);
    cp->splitCurrArea(CU_QUAD_SPLIT, m_cs);
    bool more = true;
    while (more)
    {
      const CompArea& lumaPart = p.currentArea().Y();
      if (lumaPart.width > 64 || lumaPart.height > 64)
      {
        // Parts outside the picture are skipped, and once a subtree reports end of slice, no
        // further parts are coded.
        if (!ended && m_cs.area.Y().contains(lumaPart.pos()))
        {
          ended = xCodingTree(p, st, cp, cst);
        }
        more = p.nextPart(m_cs);
        CHECK(more != cp->nextPart(m_cs), "luma chroma partition should be matched");
        continue;
      }
      bool lumaEnded = false;
      if (!ended && m_cs.area.Y().contains(lumaPart.pos()))
      {
        lumaEnded = xCodingTree(p, st, nullptr, nullptr);
      }
      more = p.nextPart(m_cs);
      const CompArea& chromaPart = cp->currentArea().blocks[cp->chType];
      if (!ended && m_cs.area.blocks[cp->chType].contains(chromaPart.pos()))
      {
        ended = xCodingTree(*cp, *cst, nullptr, nullptr);
      }
      CHECK(more != cp->nextPart(m_cs), "luma chroma partition should be matched");
      CHECK(lumaEnded, "luma should not be the last segment");
    }
    p.exitCurrSplit();
    cp->exitCurrSplit();
    // The unit list now alternates luma and chroma runs per quadrant. It is relinked so that all
    // luma units come first, followed by all chroma units.
    xRelinkDualTreeNode(p, *cp);
  }
  else
  {
    const ModeType parentMode = p.modeType;
    // signalModeCons gives 1 when the node is inferred intra-only and 2 when a flag must be coded.
    // Other values keep the parent's mode type.
    const int      signal     = m_cs.signalModeCons(split, p, parentMode);
    ModeType       modeType   = parentMode;
    if (signal == 1)
    {
      modeType = MODE_TYPE_INTRA;
    }
    else if (signal == 2)
    {
      // The writer codes intra units only, so the node is intra only.
      const Position pos   = p.currentArea().lumaPos();
      const unsigned slc   = m_cs.slice->getSliceIndex();
      const uint32_t brick = xBrickIdx(pos);
      const CodingUnit* l  = m_cs.getCURestricted(pos.offset(-1, 0), pos, slc, brick, CHANNEL_TYPE_LUMA);
      const CodingUnit* a  = m_cs.getCURestricted(pos.offset(0, -1), pos, slc, brick, CHANNEL_TYPE_LUMA);
      const bool ctx = (l && CU::isIntra(*l)) || (a && CU::isIntra(*a));
      m_bins.encodeBin(1, Ctx::ModeConsFlag(ctx));
      modeType = MODE_TYPE_INTRA;
    }
    p.modeType = m_cs.modeType = modeType;
    // A node that turns intra-only under a joint tree splits luma alone (TREE_L). Its chroma is
    // then coded once, unsplit, as a TREE_C unit after the luma children. This only arises on luma
    // partitioners.
    const bool chromaNotSplit = parentMode == MODE_TYPE_ALL && modeType == MODE_TYPE_INTRA;
    CHECK(chromaNotSplit && p.chType != CHANNEL_TYPE_LUMA, "chType must be luma");
    if (p.treeType == TREE_D)
    {
      p.treeType = m_cs.treeType = chromaNotSplit ? TREE_L : TREE_D;
    }
    p.splitCurrArea(split, m_cs);
    do
    {
      const CompArea& part = p.currentArea().blocks[p.chType];
      if (!ended && m_cs.area.blocks[p.chType].contains(part.pos()))
      {
        ended = xCodingTree(p, st, nullptr, nullptr);
      }
    } while (p.nextPart(m_cs));
    p.exitCurrSplit();
    if (chromaNotSplit)
    {
      if (m_cs.area.chromaFormat != CHROMA_400)
      {
        p.chType   = CHANNEL_TYPE_CHROMA;
        p.treeType = m_cs.treeType = TREE_C;
        // The chroma unit of such a node is coded only if its Cb position lies inside the picture.
        // The tree type is restored to joint afterwards.
        if (!ended && m_cs.picture->blocks[COMPONENT_Cb].contains(p.currentArea().Cb().pos()))
        {
          ended = xCodingTree(p, st, nullptr, nullptr);
        }
      }
      p.chType   = CHANNEL_TYPE_LUMA;
      p.treeType = m_cs.treeType = TREE_D;
    }
    // The parent's mode type is restored so that siblings are not constrained by this node.
    p.modeType = m_cs.modeType = parentMode;
  }
  if (opened)
  {
    m_shareState = 0;
  }
  return ended;
}

// Regroups the units of a jointly walked node. Each luma-to-chroma boundary records the last luma
// unit, and each chroma-to-luma boundary records the last chroma unit. Each of these chains across
// the other run to the next unit of its own kind. For L1 L2 C1 C2 L3 C3 the result is L1 L2 L3 C1
// C2 C3: the last luma unit is finally linked to the first chroma unit at the node.
void CtuWriter::xRelinkDualTreeNode(Partitioner& p, Partitioner& cp)
{
  CodingUnit* cu         = m_cs.getCU(p.currentArea().lumaPos(), CHANNEL_TYPE_LUMA);
  CodingUnit* lastLuma   = nullptr;
  CodingUnit* lastChroma = nullptr;
  while (cu != nullptr && cu->next != nullptr)
  {
    CodingUnit* n = cu->next;
    if (cu->chType == CHANNEL_TYPE_LUMA && n->chType == CHANNEL_TYPE_CHROMA)
    {
      lastLuma = cu;
      if (lastChroma != nullptr)
      {
        lastChroma->next = n;
      }
    }
    else if (cu->chType == CHANNEL_TYPE_CHROMA && n->chType == CHANNEL_TYPE_LUMA)
    {
      lastChroma = cu;
      if (lastLuma != nullptr)
      {
        lastLuma->next = n;
      }
    }
    cu = n;
  }
  if (lastLuma != nullptr)
  {
    lastLuma->next = m_cs.getCU(cp.currentArea().blocks[cp.chType].pos(), CHANNEL_TYPE_CHROMA);
  }
}

void CtuWriter::xSplitCuMode(Partitioner& p, PartSplit split)
{
  bool canNo, canQt, canBh, canBv, canTh, canTv;
  p.canSplit(m_cs, canNo, canQt, canBh, canBv, canTh, canTv);
  // The flags are recomputed for the chosen split so that each bin below is coded only where the
  // parser reads it.
  const bool canMtt = canBh || canBv || canTh || canTv;

  const ChannelType ch    = p.chType;
  const CompArea&   blk   = p.currentArea().blocks[ch];
  const unsigned    w     = blk.width, h = blk.height;
  const unsigned    slc   = m_cs.slice->getSliceIndex();
  const uint32_t    brick = xBrickIdx(blk.lumaPos());
  const CodingUnit* left  = m_cs.getCURestricted(blk.pos().offset(-1, 0), blk.pos(), slc, brick, ch);
  const CodingUnit* above = m_cs.getCURestricted(blk.pos().offset(0, -1), blk.pos(), slc, brick, ch);

  if (canNo && (canQt || canMtt))
  {
    // The split-flag context adds one each for a left neighbour shorter than this block and an
    // above neighbour narrower than it, plus 3 per band of allowed split count, where quad counts
    // twice. With quad, horizontal binary and vertical binary allowed, n = 4 adds 3.
    const unsigned n   = 2 * canQt + canBh + canBv + canTh + canTv;
    const unsigned ctx = (left && left->blocks[ch].height < h) + (above && above->blocks[ch].width < w)
                         + (n ? 3 * ((n - 1) >> 1) : 0);
    m_bins.encodeBin(split != CU_DONT_SPLIT, Ctx::SplitFlag(uint16_t(ctx)));
  }
  if (split == CU_DONT_SPLIT)
  {
    return;
  }
  if (canQt && canMtt)
  {
    // The quad-split context counts neighbours at a deeper quad depth, plus 3 from quad depth 2
    // onwards.
    const unsigned ctx = (left && left->qtDepth > p.qtDepth) + (above && above->qtDepth > p.qtDepth)
                         + (p.qtDepth >= 2 ? 3 : 0);
    m_bins.encodeBin(split == CU_QUAD_SPLIT, Ctx::SplitQtFlag(uint16_t(ctx)));
  }
  if (split == CU_QUAD_SPLIT)
  {
    return;
  }
  const bool isVer = split == CU_VERT_SPLIT || split == CU_TRIV_SPLIT;
  if ((canBv || canTv) && (canBh || canTh))
  {
    const unsigned numVer = canBv + canTv, numHor = canBh + canTh;
    unsigned       ctx    = 0;
    // Direction context: 4 when more vertical splits are allowed, 3 when more horizontal ones are.
    // On a tie it compares how many neighbour widths fit across the block with how many neighbour
    // heights fit down it. With w = h = 16, an above width of 8 and a left height of 16, depAbove
    // = 2 and depLeft = 1, so the context is 2.
    if (numVer != numHor)
    {
      ctx = numVer > numHor ? 4 : 3;
    }
    else if (left && above)
    {
      const unsigned depAbove = w / above->blocks[ch].width, depLeft = h / left->blocks[ch].height;
      ctx                     = depAbove == depLeft ? 0 : depAbove < depLeft ? 1 : 2;
    }
    m_bins.encodeBin(isVer, Ctx::SplitHvFlag(uint16_t(ctx)));
  }
  const bool canBin = isVer ? canBv : canBh;
  const bool canTri = isVer ? canTv : canTh;
  if (canBin && canTri)
  {
    // The binary-versus-ternary flag is 1 for binary. Its context is 2 for vertical splits plus 1
    // at multi-type depth 0 or 1.
    const unsigned ctxHor = p.mtDepth <= 1 ? 1 : 0;
    m_bins.encodeBin(split == CU_HORZ_SPLIT || split == CU_VERT_SPLIT,
                     Ctx::Split12Flag(uint16_t(isVer ? 2 + ctxHor : ctxHor)));
  }
}

bool CtuWriter::xLeaf(Partitioner& p, WriterCuState& st)
{
  // The unit is created from the partitioner's current area and channel, then given the slice and
  // the brick index of its luma position.
  CodingUnit& cu = m_cs.addCU(CS::getArea(m_cs, p.currentArea(), p.chType), p.chType);
  p.setCUData(cu);
  cu.slice   = m_cs.slice;
  cu.tileIdx = xBrickIdx(cu.blocks[p.chType].lumaPos());
  CHECK(m_cs.treeType != p.treeType, "treeType mismatch");
  // The first leaf of a quantisation group predicts the group's QP from its neighbours. Later
  // leaves reuse it until a delta is coded.
  if (st.newQuantGroup)
  {
    st.newQuantGroup = false;
    st.qp            = int8_t(CU::predictQP(cu, st.qp));
  }
  const bool chromaOfSepTree =
    m_cs.pps->cu_qp_delta_enabled_flag && p.isSepTree(m_cs) && p.chType == CHANNEL_TYPE_CHROMA;
  int savedQp = st.qp;
  // A chroma unit of a separate tree takes the QP of the luma unit covering its centre, scaled to
  // luma samples: both coordinates double for 4:2:0, only x for 4:2:2, none for 4:4:4. The luma
  // group QP is restored after the unit.
  if (chromaOfSepTree)
  {
    const CompArea&   c = cu.blocks[COMPONENT_Cb];
    const int         sx = m_cs.area.chromaFormat == CHROMA_444 ? 0 : 1;
    const int         sy = m_cs.area.chromaFormat == CHROMA_420 ? 1 : 0;
    const CodingUnit* luma = m_cs.getLumaCU(
      Position((c.x + PosType(c.width / 2)) << sx, (c.y + PosType(c.height / 2)) << sy));
    CHECK(luma == nullptr, "colLumaCU shall exist");
    st.qp = luma->qp;
  }
  cu.qp          = int8_t(st.qp);
  cu.chromaQpAdj = int8_t(m_cs.chromaQpAdj);
  // Inside an open shared region the unit reports the region. Otherwise it reports its own area,
  // which xInterMotion compares for block-copy history updates.
  if (m_shareState == 2)
  {
    cu.sharedRegionPos  = m_shareAreaPos;
    cu.sharedRegionSize = m_shareAreaSize;
  }
  else
  {
    cu.sharedRegionPos  = p.currentArea().lumaPos();
    cu.sharedRegionSize = p.currentArea().lumaSize();
  }
  // The block-copy reach tracker is told when each luma unit starts and ends, so block-copy
  // decisions only point at areas it allows.
  const bool hasLuma = m_ibcReach != nullptr && cu.blocks[COMPONENT_Y].valid();
  if (hasLuma)
  {
    m_ibcReach->startUnit(cu.Y());
  }
  const bool ended = xCodingUnit(cu, p, st, xNextCu());
  if (hasLuma)
  {
    m_ibcReach->endUnit(cu.Y());
  }
  if (chromaOfSepTree)
  {
    st.qp = savedQp;
  }
  return ended;
}

// ---------------------------------------------------------------------------
// Coding unit
// ---------------------------------------------------------------------------

bool CtuWriter::xCodingUnit(CodingUnit& cu, Partitioner& p, WriterCuState& st, CuDecision d)
{
  const SPS& sps = *m_cs.sps;
  CHECK(cu.treeType != p.treeType || cu.modeType != p.modeType, "treeType or modeType mismatch");
  // The bypass flag is coded first whenever the PPS enables it, before any prediction syntax.
  if (m_cs.pps->transquant_bypass_enabled_flag)
  {
    m_bins.encodeBin(d.transQuantBypass, Ctx::TransquantBypassFlag(0));
    cu.transQuantBypass = d.transQuantBypass;
  }
  PredictionUnit& pu = m_cs.addPU(cu, p.chType);
  // Lenient block-copy decisions are rebuilt or dropped before any syntax is coded, since the
  // prediction flags depend on them.
  if (m_lenient && d.predMode == MODE_IBC)
  {
    xLenientIbc(cu, pu, p, d);
  }
  // Motion given as plain vectors is turned into merge or predictor-and-difference syntax before
  // coding.
  if (d.motionAsVectors)
  {
    d = xMotionOf(pu, d);
  }

  const Size paletteSize = cu.blocks[p.chType].lumaSize();
  const bool paletteFits = sps.sps_palette_enabled_flag && paletteSize.width <= 64 && paletteSize.height <= 64
                           && cu.modeType != MODE_TYPE_INTER;
  if (d.predMode == MODE_PLT && xReplace(!paletteFits, "no palette for this unit"))
  {
    d.predMode = MODE_INTRA;
  }
  // xPredModeFlags sets cu.predMode and returns true for skipped units. Skipped, inter and
  // block-copy units all continue in xInterCodingUnit.
  if (xPredModeFlags(cu, p, d) || cu.predMode == MODE_INTER || cu.predMode == MODE_IBC)
  {
    return xInterCodingUnit(cu, pu, p, st, d);
  }
  if (cu.predMode == MODE_PLT)
  {
    xPalette(m_cs.addTU(cu, p.chType), p, st, d.palette);
    return xEndOfCtu(cu);
  }

  // Intra path in syntax order: BDPCM, PCM, luma and chroma modes, transform tree, then the LFNST
  // index once the residual shows whether it may be coded.
  cu.bdpcmMode = 0;
  const bool bdpcm = sps.sps_bdpcm_enabled_flag
                     && CU::bdpcmAllowed(cu, p.chType == CHANNEL_TYPE_LUMA ? COMPONENT_Y : COMPONENT_Cb);
  d.bdpcmMode      = xReplace(!bdpcm && d.bdpcmMode != 0, "BDPCM not allowed for this unit") ? 0 : d.bdpcmMode;
  if (bdpcm)
  {
    m_bins.encodeBin(d.bdpcmMode != 0, Ctx::BDPCMMode(0));
    if (d.bdpcmMode != 0)
    {
      m_bins.encodeBin(d.bdpcmMode - 1, Ctx::BDPCMMode(1));
    }
    cu.bdpcmMode = d.bdpcmMode;
  }

  const Size area = p.currentArea().lumaSize();
  // PCM is offered only when both dimensions lie within the SPS size range. Its flag is a
  // terminating bin.
  const bool pcm  = sps.pcm_enabled_flag && area.width >= (1u << sps.m_pcmLog2MinSize)
                   && area.width <= (1u << sps.m_pcmLog2MaxSize) && area.height >= (1u << sps.m_pcmLog2MinSize)
                   && area.height <= (1u << sps.m_pcmLog2MaxSize);
  d.pcm           = xReplace(!pcm && d.pcm, "PCM not allowed for this unit") ? false : d.pcm;
  if (pcm)
  {
    m_bins.encodeBinTrm(d.pcm);
    cu.ipcm = d.pcm;
  }
  if (cu.ipcm)
  {
    xPcmSamples(m_cs.addTU(cu, p.chType), d);
    return xEndOfCtu(cu);
  }

  xIntraLumaPredModes(cu, d);
  // Chroma modes are coded unless this is the luma unit of a separate tree or the format has no
  // chroma.
  if (m_cs.area.chromaFormat != CHROMA_400 && !(cu.isSepTree() && p.chType == CHANNEL_TYPE_LUMA))
  {
    xIntraChromaPredMode(pu, d.chromaDir);
  }

  // Per-unit LFNST state and the TU cursor restart here, because residual coding of this unit's
  // transform units fills them in.
  st.lfnstViolated[0] = st.lfnstViolated[1] = false;
  st.lfnstLastPosSeen = false;
  m_nextTu            = 0;
  // ISP units split luma into sub-partitions through an ISP partitioner. The counter starts at 0
  // for them and stays -1 otherwise.
  if (cu.ispMode == 0 || p.chType == CHANNEL_TYPE_CHROMA)
  {
    xTransformTree(p, st, TU_NO_ISP, -1, d);
  }
  else
  {
    TUIntraSubPartitioner isp(p);
    xTransformTree(isp, st, CU::getISPType(cu, COMPONENT_Y), 0, d);
  }
  CHECK(!m_lenient && m_nextTu < d.tus.size(), "more transform-unit decisions than transform units");
  xResidualLfnstMode(cu, st, d.lfnstIdx);
  return xEndOfCtu(cu);
}

bool CtuWriter::xPredModeFlags(CodingUnit& cu, Partitioner& p, const CuDecision& d)
{
  const SPS&     sps     = *m_cs.sps;
  const bool     ibc     = sps.sps_ibc_enabled_flag;
  const bool     isI     = m_cs.slice->getSliceType() == I_SLICE;
  const bool     hasLuma = cu.blocks[COMPONENT_Y].valid();
  // Units without luma see size 0x0, so neither the 4x4 nor the below-128 test picks them out, but
  // the flags that need luma are not coded for them.
  const Size     luma    = hasLuma ? Size(cu.lumaSize()) : Size(0, 0);
  const bool     luma4x4 = luma.width == 4 && luma.height == 4;
  const bool     small   = luma.width < 128 && luma.height < 128;
  const Position pos     = cu.blocks[p.chType].lumaPos();
  // The neighbours are looked at only where a luma flag needs them.
  const auto        left  = [&]() { return m_cs.getCURestricted(pos.offset(-1, 0), cu, CHANNEL_TYPE_LUMA); };
  const auto        above = [&]() { return m_cs.getCURestricted(pos.offset(0, -1), cu, CHANNEL_TYPE_LUMA); };
  const PredMode    mode = d.predMode;
  const auto skipFlag = [&](bool skip) {
    const CodingUnit* l = left();
    const CodingUnit* a = above();
    m_bins.encodeBin(skip, Ctx::SkipFlag(uint16_t((l && l->skip) + (a && a->skip))));
  };
  const auto ibcFlag = [&]() {
    m_bins.encodeBin(mode == MODE_IBC, Ctx::IBCFlag(uint16_t(DeriveCtx::CtxIBCFlag(cu))));
  };
  CHECK(cu.modeType == MODE_TYPE_INTER && (mode == MODE_INTRA || mode == MODE_PLT),
        "an inter-only node holds no intra unit");
  CHECK(cu.modeType == MODE_TYPE_INTRA && mode == MODE_INTER, "an intra-only node holds no inter unit");
  CHECK(mode == MODE_IBC && (!ibc || !small || p.chType != CHANNEL_TYPE_LUMA), "no block copy for this unit");
  CHECK(mode == MODE_INTER && (isI || luma4x4 || p.chType != CHANNEL_TYPE_LUMA), "no inter unit here");
  cu.predMode = mode;

  // The skip flag.
  bool skipCoded = false;
  // Whether the skip flag is coded. It needs luma and either a non-I slice or block copy enabled.
  // Where only intra or block copy can occur, it is coded only for units below 128. Otherwise it
  // is coded unless the unit is 4x4 or intra-only and block copy is disabled.
  if (hasLuma && (!isI || ibc))
  {
    if ((isI || cu.modeType == MODE_TYPE_INTRA) && ibc)
    {
      skipCoded = small;
    }
    else
    {
      skipCoded = ibc || !(luma4x4 || cu.modeType == MODE_TYPE_INTRA);
    }
  }
  CHECK(d.skip && (!skipCoded || (mode != MODE_INTER && mode != MODE_IBC)), "no skipped unit here");
  if (skipCoded)
  {
    skipFlag(d.skip);
  }
  if (d.skip)
  {
    // A skipped unit's block-copy flag is coded only in non-I slices, for units below 128 in nodes
    // of mixed mode type. For 4x4 it is inferred, since a 4x4 unit cannot be inter.
    const bool ibcCoded = ibc && !isI && cu.modeType != MODE_TYPE_INTRA && small && cu.modeType != MODE_TYPE_INTER;
    CHECK(mode == MODE_IBC && !isI && cu.modeType != MODE_TYPE_INTRA && !ibcCoded, "no skipped block copy here");
    CHECK(mode == MODE_INTER && (isI || cu.modeType == MODE_TYPE_INTRA || (ibcCoded && luma4x4)),
          "no skipped inter unit here");
    if (ibcCoded && !luma4x4)
    {
      ibcFlag();
    }
    // true sends the skipped unit to the inter path.
    return true;
  }

  // The prediction mode of an unskipped unit.
  const bool palette = sps.sps_palette_enabled_flag && cu.blocks[p.chType].lumaSize().width <= 64
                       && cu.blocks[p.chType].lumaSize().height <= 64;
  CHECK(mode == MODE_PLT && !palette, "no palette for this unit");
  const auto paletteFlag = [&]() {
    if (palette)
    {
      m_bins.encodeBin(mode == MODE_PLT, Ctx::PLTFlag(0));
    }
  };
  const auto predModeFlag = [&]() {
    const CodingUnit* l = left();
    const CodingUnit* a = above();
    m_bins.encodeBin(mode == MODE_INTRA || mode == MODE_PLT,
                     Ctx::PredMode(uint16_t((l && CU::isIntra(*l)) || (a && CU::isIntra(*a)))));
  };
  // Unskipped units. Inter-only nodes code nothing. Without block copy, or on chroma, the
  // prediction mode flag is coded where inter is possible, then the palette flag for non-inter
  // units.
  if (cu.modeType == MODE_TYPE_INTER)
  {
    CHECK(mode != MODE_INTER, "an inter-only node holds inter units");
  }
  else if (!ibc || p.chType == CHANNEL_TYPE_CHROMA)
  {
    if (!(isI || luma4x4 || cu.modeType == MODE_TYPE_INTRA))
    {
      predModeFlag();
    }
    if (mode != MODE_INTER)
    {
      paletteFlag();
    }
  }
  else if (isI || luma4x4 || cu.modeType == MODE_TYPE_INTRA)
  {
    CHECK(mode == MODE_INTER, "no inter unit here");
    if (small)
    {
      ibcFlag();
    }
    if (mode != MODE_IBC)
    {
      paletteFlag();
    }
  }
  else
  {
    predModeFlag();
    if (mode == MODE_INTRA || mode == MODE_PLT)
    {
      paletteFlag();
    }
    else if (small)
    {
      ibcFlag();
    }
  }
  return false;
}

void CtuWriter::xLenientIbc(CodingUnit& cu, PredictionUnit& pu, Partitioner& p, CuDecision& d)
{
  // A block copy is attempted only for luma units below 128 outside inter-only nodes, and only
  // with the reach tracker present. The tracker-based helper may rewrite the decision and returns
  // true when it found a codable copy.
  const bool hasLuma = cu.blocks[COMPONENT_Y].valid();
  const bool codable = m_ibcReach != nullptr && m_cs.sps->sps_ibc_enabled_flag && p.chType == CHANNEL_TYPE_LUMA
                       && hasLuma && cu.lwidth() < 128 && cu.lheight() < 128 && cu.modeType != MODE_TYPE_INTER;
  if (codable)
  {
    pu.sharedRegionPos  = cu.sharedRegionPos;
    pu.sharedRegionSize = cu.sharedRegionSize;
    if (reachingIbcDecision(*m_ibcReach, pu, d))
    {
      return;
    }
  }
  // The unit keeps its intra decisions; an inter-only node merges.
  d.predMode       = cu.modeType == MODE_TYPE_INTER ? MODE_INTER : MODE_INTRA;
  d.skip           = d.skip && d.predMode == MODE_INTER;
  d.inter.merge    = true;
  d.inter.mergeIdx = 0;
}

void CtuWriter::xPalette(TransformUnit& tu, Partitioner& p, WriterCuState& st, const PaletteDecisions& drawn)
{
  CodingUnit&       cu      = *tu.cu;
  const bool        sepTree = cu.isSepTree();
  // A separate chroma tree codes Cb and Cr as one palette starting at Cb. A separate luma tree
  // codes luma alone. A joint tree codes every component of the format.
  const ComponentID first   = sepTree && p.chType == CHANNEL_TYPE_CHROMA ? COMPONENT_Cb : COMPONENT_Y;
  const unsigned    numComp = !sepTree ? getNumberValidComponents(cu.chromaFormat) : first == COMPONENT_Y ? 1 : 2;
  PLTBuf&           pred    = m_cs.palettePredictor;
  PaletteConditions c;
  const CompArea&   block = tu.blocks[first];
  c.width    = block.width;
  c.height   = block.height;
  c.numComp  = numComp;
  c.predSize = pred.curPLTSize[first];
  c.joint    = !sepTree;
  for (unsigned k = 0; k < numComp; k++)
  {
    c.bitDepth[k] = m_cs.sps->bit_depth[toChannelType(ComponentID(first + k))];
  }
  if (!sepTree && numComp > 1)
  {
    c.chromaShiftX = getComponentScaleX(COMPONENT_Cb, cu.chromaFormat);
    c.chromaShiftY = getComponentScaleY(COMPONENT_Cb, cu.chromaFormat);
  }
  // In lenient mode the drawn palette is fitted to these conditions, for example the predictor
  // size. Reused indices must be ascending for the last one to bound them all.
  const PaletteDecisions dec = m_lenient ? fitPalette(drawn, c) : drawn;
  CHECK(!dec.reused.empty() && dec.reused.back() >= c.predSize, "a reused palette entry beyond the predictor");
  // Units with escape samples code the QP syntax their quantisation group still lacks.
  const auto qpSyntax = [&]() {
    // QP delta and chroma QP offset syntax is coded at most once per group, through st. The luma
    // and chroma halves follow the tree type as in xTransformUnit.
    if (m_cs.pps->cu_qp_delta_enabled_flag && !st.dqpCoded && (!sepTree || isLuma(tu.chType)))
    {
      xCuQpDelta(cu, st.qp, dec.deltaQp);
      st.qp       = cu.qp;
      st.dqpCoded = true;
    }
    if (m_cs.slice->getUseChromaQpAdj() && !st.chromaQpAdjCoded && (!sepTree || isChroma(tu.chType)))
    {
      xCuChromaQpOffset(cu, dec.chromaQpAdj);
      st.chromaQpAdjCoded = true;
    }
  };
  const PaletteMaps maps = writePalette(m_bins, c, dec, qpSyntax);

  // The unit as the parser builds it.
  cu.paletteData().lastPaletteSize[first] = pred.curPLTSize[first];
  cu.paletteData().paletteReuseFlags[first].reset();
  uint32_t size = 0;
  for (unsigned idx: dec.reused)
  {
    cu.paletteData().paletteReuseFlags[first][idx] = true;
    for (unsigned k = 0; k < numComp; k++)
    {
      cu.paletteData().palette[first + k][size] = pred.curPLT[first + k][idx];
    }
    size++;
  }
  cu.paletteData().reusedPaletteSize[first] = size;
  for (const std::array<int, 3>& entry: dec.newEntries)
  {
    for (unsigned k = 0; k < numComp; k++)
    {
      cu.paletteData().palette[first + k][size] = Pel(entry[k]);
    }
    size++;
  }
  cu.paletteData().paletteSize[first]       = size;
  // An empty palette always uses escape. The transpose flag is stored only when the palette plus
  // escape give at least two indices, since a single index is never coded with a scan.
  cu.paletteData().paletteEscape[first]     = size == 0 || dec.escape;
  cu.paletteData().paletteTransposed[first] = size + cu.paletteData().paletteEscape[first] >= 2 && dec.rotation;
  PelBuf        index   = tu.getcurPLTIdx(first);
  AreaBuf<bool> runType = tu.getrunType(first);
  PelBuf        length  = tu.getrunLength(first);
  for (unsigned y = 0; y < block.height; y++)
  {
    for (unsigned x = 0; x < block.width; x++)
    {
      // Maps are row-major over the block, so sample (x, y) is at y * width + x.
      const size_t at   = y * block.width + x;
      index.at(x, y)   = Pel(maps.index[at]);
      runType.at(x, y) = maps.copy[at] != 0;
      length.at(x, y)  = Pel(maps.length[at]);
    }
  }
  for (unsigned k = 0; k < numComp; k++)
  {
    const ComponentID comp    = ComponentID(first + k);
    CoeffBuf          escapes = tu.getescapeValue(comp);
    for (size_t i = 0; i < maps.escape[k].size(); i++)
    {
      // Negative escape entries are left untouched in the escape buffer, and only non-negative
      // ones are written back.
      if (maps.escape[k][i] >= 0)
      {
        escapes.at(unsigned(i % escapes.width), unsigned(i / escapes.width)) = TCoeff(maps.escape[k][i]);
      }
    }
  }

  // The next predictor: this palette, then the entries of the old one it did
  // not reuse, in their order, 63 at most; the components of the palette
  // move together.
  Pel      next[MAX_NUM_COMPONENT][MAXPLTPREDSIZE];
  unsigned count = 0;
  for (; count < size; count++)
  {
    for (unsigned k = 0; k < numComp; k++)
    {
      next[k][count] = cu.paletteData().palette[first + k][count];
    }
  }
  // Old entries flagged as reused are already in the new palette and are skipped, so no entry
  // appears twice. The loop stops at MAXPLTPREDSIZE.
  for (unsigned j = 0; j < pred.curPLTSize[first] && count < unsigned(MAXPLTPREDSIZE); j++)
  {
    if (!cu.paletteData().paletteReuseFlags[first][j])
    {
      for (unsigned k = 0; k < numComp; k++)
      {
        next[k][count] = pred.curPLT[first + k][j];
      }
      count++;
    }
  }
  pred.curPLTSize[first] = count;
  for (unsigned k = 0; k < numComp; k++)
  {
    std::copy_n(next[k], count, pred.curPLT[first + k]);
  }
}

namespace
{
// Whether motion of the lists of interDir (fields per list) is the motion
// a decision gives as vectors.
bool sameMotion(const CuDecision& d, unsigned interDir, const MvField* fields)
{
  // Motion matches only with the same direction mask and, for each used list, the same reference
  // index and vector. Unused lists are ignored.
  if (interDir != d.inter.interDir)
  {
    return false;
  }
  for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
  {
    if ((interDir & (1u << l)) != 0 && (fields[l].refIdx != int(d.inter.refIdx[l]) || fields[l].mv != d.mv[l]))
    {
      return false;
    }
  }
  return true;
}
}   // namespace

bool CtuWriter::xInterCodingUnit(CodingUnit& cu, PredictionUnit& pu, Partitioner& p, WriterCuState& st,
                                 const CuDecision& d)
{
  const SPS&   sps   = *m_cs.sps;
  const Slice& slice = *m_cs.slice;
  const bool ibc = cu.predMode == MODE_IBC;
  // Skip implies merge. P slices without merge predict only from list 0. A block copy is a regular
  // single-list translation.
  CHECK(d.skip && !d.inter.merge, "a skipped unit is merged");
  CHECK(!ibc && slice.getSliceType() == P_SLICE && !d.inter.merge && d.inter.interDir != 1,
        "a P slice predicts from list 0");
  CHECK(ibc && (d.inter.subblock || !d.inter.regular || d.inter.mmvd || d.inter.interDir != 1 || d.inter.affine),
        "a block copy is a translation from the picture itself");
  cu.skip             = d.skip;
  pu.sharedRegionPos  = cu.sharedRegionPos;
  pu.sharedRegionSize = cu.sharedRegionSize;

  const InterPuDecisions& dec = d.inter;
  InterPuConditions       c;
  c.bSlice          = slice.getSliceType() == B_SLICE;
  c.width           = cu.lwidth();
  c.height          = cu.lheight();
  c.skip            = d.skip;
  c.ibc             = ibc;
  c.mmvdEnabled     = sps.sps_mmvd_enabled_flag;
  c.ciipEnabled     = sps.sps_ciip_enabled_flag;
  c.triangleEnabled = sps.sps_triangle_enabled_flag;
  c.affineEnabled   = sps.sps_affine_enabled_flag;
  c.sixParamEnabled = sps.sps_affine_type_flag;
  c.maxMergeCand    = slice.getMaxNumMergeCand();
  c.maxSubblockCand = slice.getMaxNumAffineMergeCand();
  c.maxTriangleCand = slice.getMaxNumTriangleCand();
  c.maxIbcMergeCand = slice.getMaxNumIBCMergeCand();
  c.numRefIdx[0]    = unsigned(slice.getNumRefIdx(REF_PIC_LIST_0));
  c.numRefIdx[1]    = unsigned(slice.getNumRefIdx(REF_PIC_LIST_1));
  c.mvdL1Zero       = slice.getMvdL1ZeroFlag();
  c.smvdPossible    = slice.getBiDirPred();
  c.affineCtx       = DeriveCtx::CtxAffineFlag(cu);
  // The prediction unit's syntax is coded by writePredictionUnit from these conditions. The fields
  // below rebuild the unit exactly as the parser would derive it from that syntax.
  writePredictionUnit(m_bins, c, dec);

  // The unit as the decisions make it.
  pu.mergeFlag        = dec.merge;
  pu.regularMergeFlag = !ibc && dec.merge && !dec.subblock && dec.regular;
  pu.mmvdMergeFlag    = pu.regularMergeFlag && dec.mmvd;
  pu.mhIntraFlag      = dec.merge && !dec.subblock && !dec.regular && dec.ciip;
  pu.mergeIdx         = uint8_t(dec.mergeIdx);
  if (pu.mmvdMergeFlag)
  {
    pu.mmvdMergeIdx = dec.mmvdBase * MMVD_MAX_REFINE_NUM + dec.mmvdStep * 4 + dec.mmvdDir;
  }
  // The triangle mode is the merge case that is neither subblock, regular nor CIIP.
  cu.triangle         = dec.merge && !dec.subblock && !dec.regular && !dec.ciip;
  cu.affine           = dec.merge ? dec.subblock : dec.affine;
  cu.affineType       = uint8_t(!dec.merge && dec.affine && dec.sixParam ? AFFINEMODEL_6PARAM : AFFINEMODEL_4PARAM);
  cu.smvdMode         = uint8_t(!dec.merge && dec.smvd);
  if (pu.mhIntraFlag)
  {
    pu.intraDir[CHANNEL_TYPE_LUMA]   = PLANAR_IDX;
    pu.intraDir[CHANNEL_TYPE_CHROMA] = DM_CHROMA_IDX;
  }
  if (cu.triangle)
  {
    pu.triangleSplitDir  = uint8_t(dec.triangleSplit);
    pu.triangleMergeIdx0 = uint8_t(dec.triangleIdx0);
    pu.triangleMergeIdx1 = uint8_t(dec.triangleIdx1);
  }
  if (!dec.merge)
  {
    // P slices always use list 0, whatever the decision holds.
    pu.interDir = uint8_t(slice.getSliceType() == P_SLICE ? 1 : dec.interDir);
    for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
    {
      if ((pu.interDir & (1 << l)) == 0)
      {
        continue;
      }
      // The reference index is fixed for block copy, taken from the slice for symmetric MVD, and
      // otherwise taken from the decision.
      pu.refIdx[l] = int16_t(ibc ? IBC_REF_IDX : cu.smvdMode ? slice.getSymRefIdx(RefPicList(l)) : int(dec.refIdx[l]));
      pu.mvpIdx[l] = uint8_t(dec.mvpIdx[l]);
      // With the mvd_l1_zero flag and bi-prediction, the list 1 difference is zero and not coded.
      // Symmetric MVD mirrors the list 0 difference into list 1.
      const bool zero = l == 1 && pu.interDir == 3 && slice.getMvdL1ZeroFlag();
      pu.mvd[l]       = zero ? Mv() : l == 1 && cu.smvdMode ? Mv(-dec.mvd[0].hor, -dec.mvd[0].ver) : dec.mvd[l];
      for (int k = 0; k < 3; k++)
      {
        pu.mvdAffi[l][k] = zero ? Mv() : dec.affineMvd[l][k];
      }
    }
    // The vector resolution is coded only when the unit has a nonzero difference: the regular form
    // for non-affine units, the affine form for affine units.
    const bool imvCoded = sps.sps_amvr_enabled_flag && !cu.affine && CU::hasSubCUNonZeroMVd(cu);
    const bool affineImv = sps.sps_affine_amvr_enabled_flag && cu.affine && CU::hasSubCUNonZeroAffineMVd(cu);
    CHECK(!imvCoded && !affineImv && d.imv != 0, "no vector resolution coded for this unit");
    if (imvCoded)
    {
      writeImv(m_bins, ibc, d.imv);
      cu.imv = uint8_t(d.imv);
    }
    if (affineImv)
    {
      writeAffineImv(m_bins, d.imv);
      cu.imv = uint8_t(d.imv);
    }
    if (CU::isGBiIdxCoded(cu))
    {
      writeGbi(m_bins, d.gbiCoded, slice.getCheckLDC());
      // The coded weight index is mapped through g_GbiParsingOrder to the stored index, as the
      // parser does.
      CU::setGbiIdx(cu, uint8_t(g_GbiParsingOrder[d.gbiCoded]));
    }
  }
  // Motion is derived before the residual so the history tables and candidate lists of later units
  // include this unit.
  xInterMotion(pu);
  if (d.motionAsVectors)
  {
    const MvField fields[2] = { MvField(pu.mv[0], pu.refIdx[0]), MvField(pu.mv[1], pu.refIdx[1]) };
    CHECK(!sameMotion(d, pu.interDir, fields), "the unit's motion differs from the vectors given");
  }

  // Skipped units have no residual. Unskipped merges are taken to have one and code no root flag.
  // Other units code the root flag from the decision.
  cu.rootCbf = d.skip ? false : dec.merge ? true : d.rootCbf;
  if (!d.skip && !dec.merge)
  {
    m_bins.encodeBin(d.rootCbf, Ctx::QtRootCbf(0));
  }
  CHECK(cu.rootCbf && cu.checkAllowedSbt() != 0, "the writer codes no sub-block transform");
  if (!cu.rootCbf)
  {
    // A unit without residual still gets one empty transform unit at depth 0.
    TransformUnit& tu = m_cs.addTU(cu, p.chType);
    tu.depth          = 0;
    return xEndOfCtu(cu);
  }
  st.lfnstViolated[0] = st.lfnstViolated[1] = false;
  st.lfnstLastPosSeen = false;
  m_nextTu            = 0;
  xTransformTree(p, st, TU_NO_ISP, -1, d);
  xResidualLfnstMode(cu, st, d.lfnstIdx);
  return xEndOfCtu(cu);
}

CuDecision CtuWriter::xMotionOf(PredictionUnit& pu, CuDecision d) const
{
  const Slice& slice = *m_cs.slice;
  // Only explicit, translational, quarter-sample inter motion, not skipped and not bi-predicted
  // under mvd_l1_zero, can be given as vectors.
  CHECK(d.inter.merge || d.inter.affine || d.inter.smvd || d.imv != 0 || d.predMode != MODE_INTER || d.skip
          || (d.inter.interDir == 3 && slice.getMvdL1ZeroFlag()),
        "motion given as vectors is explicit translational motion coded in quarter samples");
  // A regular merge candidate of that motion codes it in fewer bins.
  pu.sharedRegionPos  = pu.cu->sharedRegionPos;
  pu.sharedRegionSize = pu.cu->sharedRegionSize;
  MergeCtx ctx;
  PU::getInterMergeCandidates(pu, ctx, 0);
  // The first regular merge candidate with the same motion, full-sample-precision and default
  // weight replaces the explicit syntax. It becomes a skip when there is no residual.
  for (int k = 0; k < ctx.numValidCand; k++)
  {
    if (!ctx.candHalfPel[k] && ctx.candGbiIdx[k] == GBI_DEFAULT
        && sameMotion(d, ctx.candInterDir[k], &ctx.candMvField[2 * k]))
    {
      d.inter.merge    = true;
      d.inter.mergeIdx = unsigned(k);
      d.skip           = !d.rootCbf;
      return d;
    }
  }
  for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
  {
    if ((d.inter.interDir & (1u << l)) == 0)
    {
      continue;
    }
    AMVPInfo info;
    PU::fillMvpCand(pu, RefPicList(l), int(d.inter.refIdx[l]), info);
    const auto length = [&](unsigned i) {
      return std::abs(d.mv[l].hor - info.mvCand[i].hor) + std::abs(d.mv[l].ver - info.mvCand[i].ver);
    };
    // The closer of the two predictors by summed absolute component distance is chosen, and ties
    // pick 0.
    d.inter.mvpIdx[l] = length(1) < length(0) ? 1 : 0;
    const Mv  cand    = info.mvCand[d.inter.mvpIdx[l]];
    // Differences are coded in quarter samples, so the internal difference must divide by unit.
    // For example, with a unit of 4, a vector 20 against a candidate 8 codes 3.
    const int unit    = 1 << (MV_PRECISION_INTERNAL - MV_PRECISION_QUARTER);
    CHECK((d.mv[l].hor - cand.hor) % unit != 0 || (d.mv[l].ver - cand.ver) % unit != 0,
          "a vector of quarter samples");
    d.inter.mvd[l] = Mv((d.mv[l].hor - cand.hor) / unit, (d.mv[l].ver - cand.ver) / unit);
  }
  return d;
}

// The motion the decoder derives for the unit, for the candidate lists of
// later units: regular and block-copy merges and explicit translational
// motion.
void CtuWriter::xInterMotion(PredictionUnit& pu)
{
  CodingUnit& cu = *pu.cu;
  MergeCtx    ctx;
  if (pu.mergeFlag)
  {
    // Affine, triangle and MMVD merges take no candidate derivation here and add nothing to the
    // history table.
    if (cu.affine || cu.triangle || pu.mmvdMergeFlag)
    {
      return;
    }
    if (CU::isIBC(cu))
    {
      PU::getIBCMergeCandidates(pu, ctx, pu.mergeIdx);
    }
    else
    {
      PU::getInterMergeCandidates(pu, ctx, 0, pu.mergeIdx);
    }
    // The merge candidate's motion is copied into the unit and spread over its motion field.
    ctx.setMergeInfo(pu, pu.mergeIdx);
    PU::spanMotionInfo(pu, ctx);
  }
  else
  {
    if (cu.affine)
    {
      return;
    }
    // With a non-zero resolution index, applyImv rescales the differences and builds the vectors.
    // The coded differences are put back because it overwrites them.
    if (cu.imv != 0)
    {
      // The unit keeps the differences as coded, as the parser leaves them.
      const Mv coded[2] = { pu.mvd[0], pu.mvd[1] };
      PU::applyImv(pu, ctx);
      pu.mvd[0] = coded[0];
      pu.mvd[1] = coded[1];
    }
    else if (CU::isIBC(cu))
    {
      AMVPInfo info;
      PU::fillIBCMvpCand(pu, info);
      pu.mvpNum[0]  = uint8_t(info.numCand);
      // Block copy: the difference, converted to internal precision at the block-copy resolution,
      // is added to the chosen predictor, and the sum is wrapped to 18 bits.
      const Mv mvd  = mvdToInternal(pu.mvd[0], Mv::m_amvrPrecIbc[0]);
      const Mv cand = info.mvCand[pu.mvpIdx[0]];
      pu.mv[0]      = wrapMv18(Mv(cand.hor + mvd.hor, cand.ver + mvd.ver));
    }
    // Explicit translational inter motion per used list: predictor plus quarter-sample difference,
    // wrapped to 18 bits.
    for (int l = 0; l < NUM_REF_PIC_LIST_01 && cu.imv == 0 && !CU::isIBC(cu); l++)
    {
      if ((pu.interDir & (1 << l)) == 0)
      {
        continue;
      }
      AMVPInfo info;
      PU::fillMvpCand(pu, RefPicList(l), pu.refIdx[l], info);
      pu.mvpNum[l]  = uint8_t(info.numCand);
      const Mv mvd  = mvdToInternal(pu.mvd[l], Mv::m_amvrPrecision[0]);
      const Mv cand = info.mvCand[pu.mvpIdx[l]];
      pu.mv[l]      = wrapMv18(Mv(cand.hor + mvd.hor, cand.ver + mvd.ver));
    }
    PU::spanMotionInfo(pu);
  }
  // History tables get the unit's motion unless it is affine or triangle. Block copies update the
  // block-copy table only when the unit fills its shared region. The weight index is kept only for
  // bi-prediction.
  if (!cu.affine && !cu.triangle && (!CU::isIBC(cu) || cu.sharedRegionSize == cu.lumaSize()))
  {
    MotionInfo mi = pu.getMotionInfo();
    mi.gbiIdx     = mi.interDir == 3 ? cu.gbiIdx : uint8_t(GBI_DEFAULT);
    m_cs.addMiToLut(CU::isIBC(cu) ? m_cs.hmvpIbcCands : m_cs.hmvpCands, mi);
  }
}

void CtuWriter::xPcmSamples(TransformUnit& tu, const CuDecision& d)
{
  const CodingUnit& cu = *tu.cu;
  tu.depth             = 0;
  // PCM samples bypass arithmetic coding, so the substream is flushed before them and the coder
  // restarted after.
  m_bins.finishSubstream();
  const bool sepTree = cu.isSepTree();
  // Components coded follow the tree: chroma alone for a separate chroma tree, luma alone for a
  // separate luma tree, all valid components otherwise.
  const int  first   = sepTree && cu.chType == CHANNEL_TYPE_CHROMA ? 1 : 0;
  const int  last    = sepTree && cu.chType == CHANNEL_TYPE_LUMA ? 0 : getNumberValidComponents(cu.chromaFormat) - 1;
  for (int c = first; c <= last; c++)
  {
    PelBuf     buf   = tu.getPcmbuf(ComponentID(c));
    const int  depth = m_cs.sps->pcm_sample_bit_depth[toChannelType(ComponentID(c))];
    const bool fits  = d.pcmSamples[c].size() == buf.width * buf.height;
    xReplace(!fits, "PCM samples do not cover the block");
    for (unsigned y = 0; y < buf.height; y++)
    {
      for (unsigned x = 0; x < buf.width; x++)
      {
        // In lenient mode a block whose samples do not cover it gets a position-based filler
        // pattern, masked to the PCM bit depth.
        const Pel v = fits ? d.pcmSamples[c][y * buf.width + x] : Pel((x * 37 + y * 11 + c) & ((1 << depth) - 1));
        buf.at(x, y) = v;
        m_bins.encodeBinsPCM(unsigned(v), unsigned(depth));
      }
    }
  }
  m_bins.start();
}

void CtuWriter::xIntraLumaPredModes(CodingUnit& cu, CuDecision& d)
{
  PredictionUnit& pu = *cu.firstPU;
  if (!cu.blocks[COMPONENT_Y].valid())
  {
    return;
  }
  const SPS& sps = *m_cs.sps;
  if (cu.bdpcmMode != 0)
  {
    // BDPCM fixes the luma direction from its mode (18 for mode 1, 50 otherwise), and no mode
    // syntax is coded.
    pu.intraDir[CHANNEL_TYPE_LUMA] = cu.bdpcmMode == 1 ? 18 : 50;
    return;
  }
  const Size     size  = cu.lumaSize();
  const unsigned maxTb = 1u << sps.m_log2MaxTbSize;
  const bool     mip   = sps.sps_mip_enabled_flag && size.width <= maxTb && size.height <= maxTb
                       && mipModesAvailable(size);
  d.mip                = xReplace(!mip && d.mip, "MIP not allowed for this unit") ? false : d.mip;
  if (mip)
  {
    // The MIP flag context is 3 for blocks longer than twice their other side. Otherwise it counts
    // neighbours that use MIP.
    unsigned ctx = 3;
    if (size.width <= 2 * size.height && size.height <= 2 * size.width)
    {
      const CodingUnit* l = m_cs.getCURestricted(cu.lumaPos().offset(-1, 0), cu, CHANNEL_TYPE_LUMA);
      const CodingUnit* a = m_cs.getCURestricted(cu.lumaPos().offset(0, -1), cu, CHANNEL_TYPE_LUMA);
      ctx                 = (l && l->mipFlag) + (a && a->mipFlag);
    }
    m_bins.encodeBin(d.mip, Ctx::MipFlag(uint16_t(ctx)));
    cu.mipFlag = d.mip;
  }
  if (cu.mipFlag)
  {
    const unsigned numModes = unsigned(getNumModesMip(size));
    // A MIP mode is a truncated binary index over the block's MIP modes, and lenient mode folds
    // out-of-range values into that count.
    d.lumaDir = xReplace(d.lumaDir >= numModes, "MIP mode beyond the block's modes") ? d.lumaDir % numModes : d.lumaDir;
    xTruncBinCode(d.lumaDir, numModes);
    pu.intraDir[CHANNEL_TYPE_LUMA] = d.lumaDir;
    return;
  }

  if (cu.lumaPos().y % m_cs.sps->m_ctuSize == 0)
  {
    d.multiRefIdx = xReplace(d.multiRefIdx != 0, "no reference line index at the top of a CTU") ? 0 : d.multiRefIdx;
  }
  else
  {
    m_bins.encodeBin(d.multiRefIdx != 0, Ctx::MultiRefLineIdx(0));
    if (d.multiRefIdx != 0)
    {
      m_bins.encodeBin(d.multiRefIdx == 3, Ctx::MultiRefLineIdx(1));
    }
  }
  pu.multiRefIdx = d.multiRefIdx;

  const bool isp = d.multiRefIdx == 0 && sps.sps_isp_enabled_flag && CU::canUseISP(cu, COMPONENT_Y);
  d.ispMode      = xReplace(!isp && d.ispMode != 0, "ISP not allowed for this unit") ? 0 : d.ispMode;
  if (isp)
  {
    m_bins.encodeBin(d.ispMode != 0, Ctx::ISPMode(0));
    if (d.ispMode != 0)
    {
      m_bins.encodeBin(d.ispMode - 1, Ctx::ISPMode(1));
    }
    cu.ispMode = uint8_t(d.ispMode);
  }

  uint32_t mpm[6];
  WriterIntraModes::mostProbableModes(pu, mpm);
  int idx = int(std::find(mpm, mpm + 6, d.lumaDir) - mpm);
  if (d.multiRefIdx != 0)
  {
    // Reference lines above 0 allow only MPM indices 1 to 5 and code no MPM or planar flag.
    // Lenient mode picks index 1 + lumaDir % 5 and takes that mode.
    if (xReplace(idx == 0 || idx == 6, "a reference line above 0 needs a most probable mode other than planar"))
    {
      idx       = 1 + int(d.lumaDir % 5);
      d.lumaDir = mpm[idx];
    }
  }
  else
  {
    m_bins.encodeBin(idx < 6, Ctx::IntraLumaMpmFlag(0));
  }
  if (idx < 6)
  {
    if (d.multiRefIdx == 0)
    {
      m_bins.encodeBin(idx > 0, Ctx::IntraLumaPlanarFlag(cu.ispMode == 0 ? 1 : 0));
    }
    for (int k = 1; k < 5 && idx >= k; k++)
    {
      m_bins.encodeBinEP(idx > k);
    }
  }
  else
  {
    // Non-MPM modes are renumbered by subtracting the MPMs below them, then coded over 61 values.
    // With the default list {0, 1, 18, 46, 50, 54}, mode 20 passes 18, 1 and 0 and becomes 17.
    std::sort(mpm, mpm + 6);
    uint32_t r = d.lumaDir;
    for (int i = 5; i >= 0; i--)
    {
      r -= r > mpm[i] ? 1 : 0;
    }
    xTruncBinCode(r, 61);
  }
  pu.intraDir[CHANNEL_TYPE_LUMA] = d.lumaDir;
}

void CtuWriter::xIntraChromaPredMode(PredictionUnit& pu, uint32_t dir)
{
  const bool cclm = m_cs.sps->sps_cclm_enabled_flag && pu.cu->checkCCLMAllowed();
  // Modes 67..69 are the cross-component modes. They fall back to DM where CCLM is not allowed, or
  // where an adjacent separate luma-tree unit leaves luma samples missing.
  if (xReplace(!cclm && dir >= 67 && dir < 70, "CCLM not allowed for this unit"))
  {
    dir = WRITER_DM_CHROMA;
  }
  if (xReplace(dir >= 67 && dir < 70 && xHiddenLumaTreeBeside(*pu.cu), "CCLM beside a luma-tree unit luma cannot see"))
  {
    dir = WRITER_DM_CHROMA;
  }
  const bool lm = dir >= 67 && dir < 70;
  // With CCLM allowed, its flag comes first. WRITER_LM_CHROMA codes a 0 bin, and the other two
  // code 1 plus a bypass bin that is 1 for mode 69.
  if (cclm)
  {
    m_bins.encodeBin(lm, Ctx::CclmModeFlag(0));
    if (lm)
    {
      m_bins.encodeBin(dir != WRITER_LM_CHROMA, Ctx::IntraChromaPredMode(0));
      if (dir != WRITER_LM_CHROMA)
      {
        m_bins.encodeBinEP(dir == 69);
      }
      pu.intraDir[CHANNEL_TYPE_CHROMA] = dir;
      return;
    }
  }
  uint32_t cand[4];
  WriterIntraModes::chromaCandidates(pu, cand);
  const int idx = int(std::find(cand, cand + 4, dir) - cand);
  // A non-DM mode must be one of the four candidates, since it is coded as their 2-bin index.
  // Lenient mode falls back to DM, which codes a single 0 bin.
  if (dir != WRITER_DM_CHROMA && xReplace(idx == 4, "chroma mode not among the candidates"))
  {
    dir = WRITER_DM_CHROMA;
  }
  m_bins.encodeBin(dir != WRITER_DM_CHROMA, Ctx::IntraChromaPredMode(0));
  if (dir != WRITER_DM_CHROMA)
  {
    m_bins.encodeBinsEP(unsigned(idx), 2);
  }
  pu.intraDir[CHANNEL_TYPE_CHROMA] = dir;
}

// PCM units are never marked decoded, and under constrained intra
// prediction block copies are not intra: beside such a luma-tree unit of a
// local dual tree (whose chroma unit is intra) the down-sampled luma of a
// joint unit's cross-component model misses a side its chroma still sees,
// and the decoder refuses that model.
bool CtuWriter::xHiddenLumaTreeBeside(const CodingUnit& cu) const
{
  // Separate-tree units are never affected. For others, the left column and above row are scanned
  // over twice the block's height and width, within the picture, for a luma unit of a separate
  // tree that is PCM or, under constrained intra prediction, not intra.
  if (cu.isSepTree())
  {
    return false;
  }
  const CompArea& y           = cu.Y();
  const CompArea& picture     = m_cs.area.Y();
  const bool      constrained = m_cs.pps->constrained_intra_pred_flag;
  const auto      hiddenAt    = [&](int x, int yy) {
    const Position pos(x, yy);
    const CodingUnit* n = picture.contains(pos) ? m_cs.getCU(pos, CHANNEL_TYPE_LUMA) : nullptr;
    return n != nullptr && n->isSepTree() && (n->ipcm || (constrained && !CU::isIntra(*n)));
  };
  for (int k = 0; k < 2 * int(y.height); k++)
  {
    if (hiddenAt(y.x - 1, y.y + k))
    {
      return true;
    }
  }
  for (int k = 0; k < 2 * int(y.width); k++)
  {
    if (hiddenAt(y.x + k, y.y - 1))
    {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Transform tree
// ---------------------------------------------------------------------------

void CtuWriter::xTransformTree(Partitioner& p, WriterCuState& st, PartSplit ispType, int subTuCounter,
                               const CuDecision& d)
{
  const UnitArea& area  = p.currentArea();
  CodingUnit&     cu    = *m_cs.getCU(area.blocks[p.chType].pos(), p.chType);
  // Blocks larger than the maximum transform size split first. ISP units then split into
  // sub-partitions. Leaves get one transform unit each.
  const bool      maxTr = p.canSplit(TU_MAX_TR_SPLIT, m_cs);
  if (maxTr || (cu.ispMode != 0 && p.canSplit(ispType, m_cs)))
  {
    p.splitCurrArea(maxTr ? TU_MAX_TR_SPLIT : ispType, m_cs);
    do
    {
      xTransformTree(p, st, ispType, subTuCounter, d);
      // Only ISP walks count their sub-partitions, and -1 stays -1.
      subTuCounter += subTuCounter != -1 ? 1 : 0;
    } while (p.nextPart(m_cs));
    p.exitCurrSplit();
    return;
  }
  TransformUnit& tu = m_cs.addTU(CS::getArea(m_cs, area, p.chType), p.chType);
  // Buffers of a new unit may hold earlier data, so coefficients, dequantised and LFNST
  // coefficients, and PCM samples are cleared before this unit fills only its coded blocks.
  tu.checkTuNoResidual(p.currentLevel().idx);
  for (uint32_t c = 0; c < getNumberValidComponents(tu.chromaFormat); c++)
  {
    if (tu.blocks[c].valid())
    {
      const ComponentID comp = ComponentID(c);
      tu.getCoeffs(comp).fill(0);
      tu.getCoeffsDQ(comp).fill(0);
      tu.getCoeffsLfnst(comp).fill(0);
      tu.getPcmbuf(comp).fill(0);
    }
  }
  tu.depth = uint8_t(p.trDepth);
  static const TuDecision empty;
  // Transform-unit decisions are consumed in order. Missing ones become an empty decision with all
  // flags off.
  const TuDecision&       td = m_nextTu < d.tus.size() ? d.tus[m_nextTu] : empty;
  m_nextTu++;
  xTransformUnit(tu, st, p, subTuCounter, td);
}

void CtuWriter::xCbf(ComponentID comp, unsigned ctx, bool cbf)
{
  m_bins.encodeBin(cbf, Ctx::QtCbf[comp](uint16_t(ctx)));
}

void CtuWriter::xTransformUnit(TransformUnit& tu, WriterCuState& st, Partitioner& p, int subTuCounter,
                               TuDecision d)
{
  const UnitArea&    area    = p.currentArea();
  const unsigned     trDepth = p.trDepth;
  CodingUnit&        cu      = *tu.cu;
  const ChromaFormat fmt     = m_cs.area.chromaFormat;
  const SPS&         sps     = *m_cs.sps;
  const bool hasCb      = fmt != CHROMA_400 && area.blocks.size() > 1 && area.blocks[COMPONENT_Cb].valid();
  const bool chromaCbfs = hasCb && !(cu.isSepTree() && p.chType == CHANNEL_TYPE_LUMA);
  bool       cbfCb = false, cbfCr = false;
  // Chroma CBFs are coded only where the tree carries chroma. The Cr context is the Cb flag.
  const bool codeChroma = chromaCbfs && !(cu.sbtInfo != 0 && tu.noResidual);
  if (xReplace(!codeChroma && (d.cbf[COMPONENT_Cb] || d.cbf[COMPONENT_Cr]), "no chroma coded-block flags here"))
  {
    d.cbf[COMPONENT_Cb] = d.cbf[COMPONENT_Cr] = false;
  }
  if (xReplace(p.chType != CHANNEL_TYPE_LUMA && d.cbf[COMPONENT_Y], "no luma in a chroma tree"))
  {
    d.cbf[COMPONENT_Y] = false;
  }
  if (codeChroma)
  {
    xCbf(COMPONENT_Cb, 0, d.cbf[COMPONENT_Cb]);
    xCbf(COMPONENT_Cr, d.cbf[COMPONENT_Cb], d.cbf[COMPONENT_Cr]);
    cbfCb = d.cbf[COMPONENT_Cb];
    cbfCr = d.cbf[COMPONENT_Cr];
  }

  if (p.chType == CHANNEL_TYPE_LUMA)
  {
    bool cbfY = d.cbf[COMPONENT_Y];
    // At depth 0, an inter unit with a residual but no chroma CBF must have luma, so its luma CBF
    // is inferred and not coded.
    if (trDepth == 0 && !CU::isIntra(cu) && !cbfCb && !cbfCr)
    {
      // A residual without chroma has luma.
      xReplace(!cbfY, "the luma CBF of an inter unit without chroma CBFs is inferred set");
      cbfY = d.cbf[COMPONENT_Y] = true;
    }
    else if (cu.ispMode == 0)
    {
      xCbf(COMPONENT_Y, cu.bdpcmMode != 0 ? 1 : 0, cbfY);
    }
    else
    {
      const bool     rows    = CU::divideTuInRows(cu);
      // The last ISP sub-partition has its luma CBF inferred when every earlier one had none.
      // Otherwise the context is 2 plus the previous sub-partition's flag.
      const unsigned lastIdx = rows ? (cu.lheight() >> g_aucLog2[tu.lheight()]) - 1
                                    : (cu.lwidth() >> g_aucLog2[tu.lwidth()]) - 1;
      bool inferred = false;
      if (unsigned(subTuCounter) == lastIdx)
      {
        bool                 anyPrev = false;
        const TransformUnit* t       = cu.firstTU;
        for (int i = 0; i < subTuCounter; i++, t = t->next)
        {
          anyPrev = anyPrev || TU::getCbfAtDepth(*t, COMPONENT_Y, trDepth);
        }
        inferred = subTuCounter == 0 || !anyPrev;
      }
      if (inferred)
      {
        xReplace(!cbfY, "the luma CBF of the last sub-partition is inferred set");
        cbfY = d.cbf[COMPONENT_Y] = true;
      }
      else
      {
        xCbf(COMPONENT_Y, 2 + TU::getPrevTuCbfAtDepth(tu, COMPONENT_Y, int(trDepth)), cbfY);
      }
    }
    TU::setCbfAtDepth(tu, COMPONENT_Y, trDepth, cbfY);
  }
  if (fmt != CHROMA_400 && !(cu.ispMode != 0 && !hasCb))
  {
    TU::setCbfAtDepth(tu, COMPONENT_Cb, trDepth, cbfCb);
    TU::setCbfAtDepth(tu, COMPONENT_Cr, trDepth, cbfCr);
  }

  const bool lumaOnly  = fmt == CHROMA_400 || tu.blocks.size() < 2 || !tu.blocks[COMPONENT_Cb].valid();
  const bool cbfLuma   = tu.cbf[COMPONENT_Y] != 0;
  const bool cbfChroma = !lumaOnly && (cbfCb || cbfCr);
  // The QP delta goes with the group's first unit that is wider or taller than 64 or has any CBF,
  // and only on the luma side of a separate tree. The group QP then follows that unit.
  if ((cu.lwidth() > 64 || cu.lheight() > 64 || cbfLuma || cbfChroma)
      && (!cu.isSepTree() || isLuma(tu.chType)) && m_cs.pps->cu_qp_delta_enabled_flag && !st.dqpCoded)
  {
    xCuQpDelta(cu, st.qp, d.deltaQp);
    st.qp       = cu.qp;
    st.dqpCoded = true;
  }
  if (m_cs.slice->getUseChromaQpAdj() && cbfChroma && !st.chromaQpAdjCoded)
  {
    xCuChromaQpOffset(cu, d.chromaQpAdj);
    st.chromaQpAdjCoded = true;
  }
  tu.jointCbCr = 0;
  if (!lumaOnly && sps.sps_joint_cbcr_enabled_flag)
  {
    // Joint Cb-Cr is coded when both chroma CBFs are set, or when either one is set in an intra
    // unit. Its context is mask - 1, so both flags use context 2.
    const unsigned mask = 2 * cbfCb + cbfCr;
    if (mask == 3 || (mask != 0 && CU::isIntra(cu)))
    {
      m_bins.encodeBin(d.jointCbCr, Ctx::JointCbCrFlag(uint16_t(mask - 1)));
      tu.jointCbCr = d.jointCbCr ? uint8_t(mask) : 0;
    }
  }
  xReplace(d.jointCbCr && tu.jointCbCr == 0, "joint Cb-Cr not coded here");

  for (int c = 0; c < MAX_NUM_TBLOCKS; c++)
  {
    // Cr levels are not stored when both CBFs are joint (mask 3), and uncoded blocks keep their
    // cleared zeros.
    if (!d.cbf[c] || (c == COMPONENT_Cr && tu.jointCbCr == 3))
    {
      continue;
    }
    CoeffBuf buf = tu.getCoeffs(ComponentID(c));
    if (xReplace(d.levels[c].size() != buf.width * buf.height, "levels do not cover the block"))
    {
      // Lenient mode draws levels of the right size from the unit's level seed, offset per
      // component.
      d.levels[c] = xDrawLevels(buf.width, buf.height, d.levelSeed + 977u * unsigned(c));
    }
    std::copy(d.levels[c].begin(), d.levels[c].end(), buf.buf);
  }
  // An MTS index is kept only with a coded luma block.
  if (xReplace(!cbfLuma && d.mtsIdx != 0, "a transform index needs a coded luma block"))
  {
    d.mtsIdx = 0;
  }
  tu.mtsIdx = d.mtsIdx;
  if (cbfLuma)
  {
    m_residual.residual_coding(tu, COMPONENT_Y, st, xFinalIntraMode(tu, COMPONENT_Y));
  }
  if (!lumaOnly)
  {
    for (ComponentID c: { COMPONENT_Cb, COMPONENT_Cr })
    {
      if (TU::hasCrossCompPredInfo(tu, c))
      {
        const int a = std::abs(d.compAlpha[c]);
        // Cross-component weights must be 0 or a power of two in magnitude. Lenient mode replaces
        // others with 0.
        xCrossCompPred(tu, c, xReplace(a != 0 && (a & (a - 1)) != 0, "cross-component weights are powers of two")
                                ? int8_t(0)
                                : d.compAlpha[c]);
      }
      if (tu.cbf[c] != 0)
      {
        m_residual.residual_coding(tu, c, st, xFinalIntraMode(tu, c));
      }
    }
  }
}

std::vector<TCoeff> CtuWriter::xDrawLevels(unsigned width, unsigned height, uint32_t seed)
{
  std::vector<TCoeff> levels(width * height, 0);
  // Levels come from a seeded linear congruential sequence. Each position's chance of being
  // nonzero falls with x + y from 70 percent to a floor of 4 percent. In sparse draws it is 50
  // percent within x + y <= 2 and zero beyond.
  uint32_t            s = seed * 2654435761u + 1;
  // Every third seed keeps to the first diagonals, which the secondary
  // transform's index needs.
  const bool sparse = seed % 3 == 0;
  for (unsigned y = 0; y < height; y++)
  {
    for (unsigned x = 0; x < width; x++)
    {
      s              = s * 1664525u + 1013904223u;
      const int near = sparse ? (x + y <= 2 ? 50 : 0) : std::max(4, 70 - 8 * int(x + y));
      if (int((s >> 8) % 100) >= near)
      {
        continue;
      }
      // Magnitudes are 1..3, with a one-in-sixteen chance of adding up to 399. One bit of the
      // state picks the sign.
      TCoeff level = TCoeff(1 + ((s >> 16) % 3));
      if (((s >> 20) & 15) == 0)
      {
        level += TCoeff((s >> 4) % 400);
      }
      levels[y * width + x] = (s >> 28) & 1 ? -level : level;
    }
  }
  return levels;
}

void CtuWriter::xCrossCompPred(TransformUnit& tu, ComponentID comp, int8_t alpha)
{
  // The weight is coded as a nonzero flag, then a truncated unary log2 magnitude up to 3, then the
  // sign, all from per-component context sets where Cr starts at 5. For -4, n = 2 and the bins are
  // 1, 1, 1, 0, 1.
  const unsigned base = comp == COMPONENT_Cr ? 5 : 0;
  m_bins.encodeBin(alpha != 0, Ctx::CrossCompPred(uint16_t(base)));
  if (alpha != 0)
  {
    const unsigned n = g_aucLog2[std::abs(alpha)];
    m_bins.encodeBin(n > 0, Ctx::CrossCompPred(uint16_t(base + 1)));
    if (n > 0)
    {
      m_bins.encodeBin(n > 1, Ctx::CrossCompPred(uint16_t(base + 2)));
      if (n > 1)
      {
        m_bins.encodeBin(n > 2, Ctx::CrossCompPred(uint16_t(base + 3)));
      }
    }
    m_bins.encodeBin(alpha < 0, Ctx::CrossCompPred(uint16_t(base + 4)));
  }
  tu.compAlpha[comp] = alpha;
}

void CtuWriter::xCuQpDelta(CodingUnit& cu, int predQp, int delta)
{
  const unsigned mag = unsigned(std::abs(delta));
  // The magnitude prefix is truncated unary with up to five context bins. Magnitudes of 5 and more
  // add an order-0 Exp-Golomb suffix of mag - 5. For 7: bins 1, 1, 1, 1, 1, then suffix 2 as 1, 0,
  // then 1 in one bin.
  m_bins.encodeBin(mag > 0, Ctx::DeltaQP(0));
  for (unsigned i = 1; i < 5 && mag >= i; i++)
  {
    m_bins.encodeBin(mag > i, Ctx::DeltaQP(1));
  }
  if (mag >= 5)
  {
    unsigned v = mag - 5, k = 0;
    while (v >= (1u << k))
    {
      v -= 1u << k;
      k++;
      m_bins.encodeBinEP(1);
    }
    m_bins.encodeBinEP(0);
    m_bins.encodeBinsEP(v, k);
  }
  int qp = predQp;
  if (mag > 0)
  {
    m_bins.encodeBinEP(delta < 0);
    const int bd = m_cs.sps->m_qpBdOffset[CHANNEL_TYPE_LUMA];
    // The new QP wraps into the range from -bd to 63. With bd = 0, 62 + 5 gives (67 + 64) % 64 =
    // 3.
    qp           = ((predQp + delta + 64 + 2 * bd) % (64 + bd)) - bd;
  }
  cu.qp = int8_t(qp);
}

void CtuWriter::xCuChromaQpOffset(CodingUnit& cu, int v)
{
  const int len = m_cs.pps->rangeExtension.chromaQpOffsetListLen;
  // Indices run from 0 to the list length, or to 1 for an empty list. Out-of-range values become 0
  // in lenient mode.
  if (xReplace(v < 0 || v > std::max(len, 1), "chroma QP offset beyond the list"))
  {
    v = 0;
  }
  m_bins.encodeBin(v > 0, Ctx::ChromaQpAdjFlag(0));
  // A nonzero index codes index - 1 as a truncated unary code bounded by len - 1. With len 4 and v
  // 3 the bins are 1, 1, 0. The chosen index persists in the structure for later units.
  if (v > 0 && len > 1)
  {
    for (int i = 0; i < len - 1 && i <= v - 1; i++)
    {
      m_bins.encodeBin(i < v - 1, Ctx::ChromaQpAdjIdc(0));
    }
  }
  m_cs.chromaQpAdj = v;
  cu.chromaQpAdj   = int8_t(v);
}

void CtuWriter::xResidualLfnstMode(CodingUnit& cu, WriterCuState& st, uint32_t lfnstIdx)
{
  const SPS& sps = *m_cs.sps;
  cu.lfnstIdx    = 0;
  // LFNST is possible only without ISP. With MIP it needs a block size allowLfnstWithMip accepts.
  // In a separate chroma tree, Cb must be at least 4 on both sides.
  bool codable   = cu.ispMode == 0;
  if (codable && sps.sps_lfnst_enabled_flag && CU::isIntra(cu) && cu.mipFlag)
  {
    codable = allowLfnstWithMip(cu.firstPU->lumaSize());
  }
  if (codable && cu.isSepTree() && cu.chType == CHANNEL_TYPE_CHROMA)
  {
    const CompArea& cb = cu.blocks[COMPONENT_Cb];
    codable            = std::min(cb.width, cb.height) >= 4;
  }
  if (codable)
  {
    // Size checks against the maximum transform size use Cb's luma-scaled size for chroma of a
    // dual tree, and the luma block otherwise.
    const bool     chromaOfDual = CS::isDualITree(m_cs) && cu.chType == CHANNEL_TYPE_CHROMA;
    const Size     s     = chromaOfDual ? cu.blocks[COMPONENT_Cb].lumaSize() : Size(cu.blocks[COMPONENT_Y]);
    const unsigned maxTb = 1u << sps.m_log2MaxTbSize;
    codable              = s.width <= maxTb && s.height <= maxTb;
  }
  codable = codable && sps.sps_lfnst_enabled_flag && CU::isIntra(cu) && !cu.transQuantBypass;
  if (codable)
  {
    // The index is coded only if residual coding saw a last position that allows it and no
    // violation, counted per channel in a separate tree. A first unit that codes luma with a
    // nonzero MTS index excludes it too.
    bool violated = st.lfnstViolated[CHANNEL_TYPE_LUMA] || st.lfnstViolated[CHANNEL_TYPE_CHROMA];
    if (cu.isSepTree())
    {
      violated = st.lfnstViolated[cu.chType];
    }
    const TransformUnit& first   = *cu.firstTU;
    const bool           skipped = TU::getCbf(first, COMPONENT_Y) && first.mtsIdx != 0;
    codable                      = !skipped && !violated && st.lfnstLastPosSeen;
  }
  if (codable)
  {
    // The index codes a flag, then a bypass bin for index 2 over index 1. The context is 1 in a
    // separate tree.
    m_bins.encodeBin(lfnstIdx != 0, Ctx::LFNSTIdx(cu.isSepTree() ? 1 : 0));
    if (lfnstIdx != 0)
    {
      m_bins.encodeBinEP(lfnstIdx - 1);
    }
    cu.lfnstIdx = lfnstIdx;
  }
  xReplace(cu.lfnstIdx != lfnstIdx, "LFNST index not coded for this unit");
}

uint32_t CtuWriter::xFinalIntraMode(const TransformUnit& tu, ComponentID compID) const
{
  const ChannelType     ch = toChannelType(compID);
  const PredictionUnit* pu = m_cs.getPU(tu.blocks[compID].pos(), ch);
  // The mode a transform block uses for its scan and transform: the unit's direction, with the
  // chroma DM resolved to the co-located luma mode.
  uint32_t              mode = pu->intraDir[ch];
  if (ch == CHANNEL_TYPE_CHROMA && mode == WRITER_DM_CHROMA)
  {
    mode = WriterIntraModes::coLocatedLumaMode(*pu);
  }
  return mode;
}

bool CtuWriter::xEndOfCtu(const CodingUnit& cu)
{
  const CompArea&    blk = cu.blocks[cu.chType];
  const ChromaFormat fmt = cu.chromaFormat;
  // The unit's bottom-right corner is taken in luma samples, so chroma corners are scaled up by
  // the format's subsampling.
  unsigned           x   = unsigned(blk.x) + blk.width;
  unsigned           y   = unsigned(blk.y) + blk.height;
  if (cu.chType == CHANNEL_TYPE_CHROMA)
  {
    x <<= fmt == CHROMA_444 ? 0 : 1;
    y <<= fmt == CHROMA_420 ? 1 : 0;
  }
  const SPS& sps  = *m_cs.sps;
  // The CTU ends at a unit whose right and bottom edges reach the CTU grid or the picture border.
  // A separate-tree luma unit never ends it while chroma still follows.
  const bool ends = (x % unsigned(sps.m_maxCuWidth) == 0 || x == unsigned(sps.pic_width_max_in_luma_samples))
                    && (y % unsigned(sps.m_maxCuHeight) == 0 || y == unsigned(sps.pic_height_max_in_luma_samples))
                    && !(cu.isSepTree() && cu.chType == CHANNEL_TYPE_LUMA && fmt != CHROMA_400);
  if (!ends)
  {
    return false;
  }
  // The end-of-slice bin is terminating. Only the slice's last CTU codes 1 and flushes, and that
  // result stops every caller from coding more units.
  m_bins.encodeBinTrm(m_endOfSlice);
  if (m_endOfSlice)
  {
    m_bins.finishSubstream();
  }
  return m_endOfSlice;
}

// ---------------------------------------------------------------------------
// Random decisions
// ---------------------------------------------------------------------------

CtuDecision randomCtuDecision(uint32_t seed, size_t numCus)
{
  std::mt19937 rng(seed);
  auto         draw = [&rng](uint32_t n) { return uint32_t(rng() % n); };
  CtuDecision d;
  // Split draws favour no split and quad split at 3 in 10 each, and each of the four multi-type
  // splits at 1 in 10. Four draws per unit leave spare entries for deep trees.
  const PartSplit kinds[10] = { CU_DONT_SPLIT, CU_DONT_SPLIT, CU_DONT_SPLIT, CU_QUAD_SPLIT, CU_QUAD_SPLIT,
                                CU_QUAD_SPLIT, CU_HORZ_SPLIT, CU_VERT_SPLIT, CU_TRIH_SPLIT, CU_TRIV_SPLIT };
  for (size_t i = 0; i < 4 * numCus; i++)
  {
    d.splits.push_back(kinds[draw(10)]);
  }
  // SAO merge is -1, 0 or 1, meaning new, left or above. Offsets are drawn in -7..7, and Cr takes
  // Cb's type, as xSao requires.
  d.sao.merge = int(draw(3)) - 1;
  for (SaoCompDecision& s: d.sao.comp)
  {
    s.typeIdc   = int(draw(3));
    s.edgeClass = int(draw(4));
    s.bandPos   = int(draw(32));
    for (int& o: s.offsets)
    {
      o = int(draw(15)) - 7;
    }
  }
  d.sao.comp[COMPONENT_Cr].typeIdc = d.sao.comp[COMPONENT_Cb].typeIdc;
  for (int k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    d.alfOn[k]        = draw(2) != 0;
    d.alfChromaAlt[k] = int(draw(3));
  }
  // Filter sets are 16, 17..18, or 0..15, each group with chance one third.
  d.alfFilterSet = draw(3) == 0 ? 16 : draw(2) == 0 ? int(17 + draw(2)) : int(draw(16));
  // Chroma modes cover the four candidate modes, 66, the three cross-component modes and DM.
  const uint32_t chroma[9] = { 0, 50, 18, 1, 66, 67, 68, 69, WRITER_DM_CHROMA };
  const int      lines[3]  = { 0, 1, 3 };
  for (size_t i = 0; i < numCus; i++)
  {
    CuDecision cu;
    cu.bdpcmMode   = draw(6) == 0 ? int(1 + draw(2)) : 0;
    cu.pcm         = draw(20) == 0;
    cu.mip         = draw(5) == 0;
    cu.multiRefIdx = lines[draw(3)];
    cu.ispMode     = draw(3) == 0 ? int(1 + draw(2)) : 0;
    cu.lumaDir     = draw(67);
    cu.chromaDir   = chroma[draw(9)];
    cu.lfnstIdx    = draw(3);
    cu.transQuantBypass = draw(8) == 0;
    for (int t = 0; t < 4; t++)
    {
      TuDecision tu;
      for (bool& cbf: tu.cbf)
      {
        cbf = draw(3) != 0;
      }
      tu.mtsIdx      = uint8_t(draw(3) == 0 ? 1 + draw(5) : 0);
      tu.jointCbCr   = draw(3) == 0;
      tu.deltaQp     = int(draw(9)) - 4;
      tu.chromaQpAdj = int(draw(3));
      // Cb's cross-component weight is 0 or a power of two from 1 to 8, and Cr takes its negation.
      tu.compAlpha[1] = int8_t(draw(3) == 0 ? (1 << draw(4)) : 0);
      tu.compAlpha[2] = int8_t(-tu.compAlpha[1]);
      tu.levelSeed   = draw(1u << 20);
      cu.tus.push_back(tu);
    }
    d.cus.push_back(cu);
  }
  return d;
}
