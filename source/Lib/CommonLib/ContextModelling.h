#pragma once
// The parse state that travels through one coding tree (CUCtx), the per-block
// state of residual coding (CoeffCodingContext) and the neighbour-based
// context choices of the coding-tree syntax (DeriveCtx).

#include "Contexts.h"
#include "Rom.h"
#include "Unit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

class CodingStructure;
class Partitioner;

// The parse state of one coding tree: quantisation-group and chroma QP-offset
// bookkeeping, the running QP and the LFNST conditions of the current CU.
struct CUCtx
{
  bool   m_dqpCoded         = false;
  bool   m_chromaQpAdjCoded = false;
  bool   m_newQuantGroup    = false;
  bool   m_lfnstLastPosSeen = false;
  int8_t m_qp               = 0;
  bool   m_lfnstViolated[MAX_NUM_CHANNEL_TYPE] = { false, false };   // [channel type]

  CUCtx() = default;
  explicit CUCtx(int qp) : m_qp(int8_t(qp)) {}
};

// The absolute levels parsed so far in one block, for the template sums of
// the contexts and Rice parameters. A level is held capped at 254 or 255 by
// its parity: more changes neither a context, which counts a level above 5
// by its parity, nor a Rice parameter, whose sums are capped far lower. Two zero
// columns and rows lie past the scanned area (at most 32x32), so the five
// template reads right of and below a position need no range checks: a
// position outside the block reads 0, as a position inside it not yet
// coded does.
class AbsLevelTemplate
{
public:
  void reset(unsigned width, unsigned height)
  {
    m_stride = std::min(width, 32u) + 2;
    std::fill_n(m_levels, size_t(m_stride) * (std::min(height, 32u) + 2), uint8_t(0));
  }
  void set(const ScanElement& e, TCoeff absLevel)
  {
    m_levels[e.y * m_stride + e.x] = uint8_t(std::min(absLevel, TCoeff(254) + (absLevel & 1)));
  }
  // The five levels right of and below e, through sum: 1 and 2 to the right,
  // 1 and 2 below, 1 diagonally.
  template<typename Sum>
  unsigned sum(const ScanElement& e, Sum term) const
  {
    const uint8_t* p = m_levels + e.y * m_stride + e.x;
    return term(p[1]) + term(p[2]) + term(p[m_stride]) + term(p[m_stride + 1]) + term(p[2 * m_stride]);
  }

private:
  unsigned m_stride = 2;
  uint8_t  m_levels[34 * 34];
};

// The contexts of a coefficient from its template: the significance context
// and the context offset of its greater-than and parity flags.
struct CoeffContexts
{
  unsigned sig;
  unsigned gtxOffset;
};

// Residual coding state of one coded block: geometry, scans, context sets and
// the running template values.
class CoeffCodingContext
{
public:
  CoeffCodingContext(const TransformUnit& tu, ComponentID compID, bool signHide, bool bdpcm);

  // The first scan position at the raster position blkPos, the last scan
  // position when the scan does not reach it.
  int scanPosOf(uint32_t blkPos) const;
  // Makes sub-block sbIdx (in sub-block scan order) current.
  void initSubblock(int sbIdx, bool sigGroupFlag);
  unsigned significanceCtx(int scanPos, const TCoeff* coeff, int state);
  unsigned significanceCtx(int scanPos, const AbsLevelTemplate& levels, int state);
  // Both contexts of a coefficient at once, the running template values
  // left as they are.
  CoeffContexts coeffContexts(int scanPos, const AbsLevelTemplate& levels, int state) const;
  // Context offset of the greater-than and parity flags of a significant coefficient.
  unsigned gtxCtxOffset() const;
  // Plain sum of the absolute levels of the five template positions.
  int templateAbsSum(int scanPos, const TCoeff* coeff) const;
  int templateAbsSum(int scanPos, const AbsLevelTemplate& levels) const
  {
    return int(levels.sum(m_scan[scanPos], [](unsigned a) { return a; }));
  }

  // Widens the rows and columns that hold non-zero levels to take e.
  void noteLevelAt(const ScanElement& e)
  {
    m_levelRows    = std::max(m_levelRows, unsigned(e.y) + 1);
    m_levelColumns = std::max(m_levelColumns, unsigned(e.x) + 1);
  }

  bool isSbCoded(int sbPos) const { return ((m_codedSbFlags >> sbPos) & 1) != 0; }
  void setSbCoded(int sbPos) { m_codedSbFlags |= uint64_t(1) << sbPos; }
  bool noSbCoded() const { return m_codedSbFlags == 0; }
  int  numSb() const { return int(m_widthInSb * m_heightInSb); }

  int         m_regBinBudget = 0;
  ComponentID m_compID;
  ChannelType m_chType;
  unsigned    m_width;
  unsigned    m_height;
  unsigned    m_log2SbWidth;
  unsigned    m_log2SbHeight;
  unsigned    m_log2SbSize;
  unsigned    m_widthInSb;
  unsigned    m_heightInSb;
  unsigned    m_log2Width;
  unsigned    m_log2Height;
  int         m_numCoeff;
  bool        m_signHiding;
  bool        m_extendedPrecision;
  int         m_maxLog2TrDynamicRange;
  CoeffScanType      m_scanType = SCAN_DIAG;
  const ScanElement* m_scan;
  const ScanElement* m_sbScan;
  CtxSet   m_lastXCtxSet;
  CtxSet   m_lastYCtxSet;
  unsigned m_maxLastGroupX;
  unsigned m_maxLastGroupY;
  unsigned m_lastCtxOffsetX;
  unsigned m_lastCtxOffsetY;
  unsigned m_lastCtxShiftX;
  unsigned m_lastCtxShiftY;
  bool     m_tsContextSwitch;
  int      m_scanPosLast       = -1;
  int      m_sbIdx             = -1;
  int      m_sbPos             = -1;
  int      m_sbPosX            = -1;
  int      m_sbPosY            = -1;
  int      m_minSbScanPos      = -1;
  int      m_maxSbScanPos      = -1;
  int      m_sbFlagCtxId       = -1;
  int      m_tmplSumMinusCount = -1;
  int      m_tmplDiag          = -1;
  CtxSet   m_sigCtxSets[3];   // [max(0, quantiser state - 1)]
  CtxSet   m_parCtxSet;
  CtxSet   m_gtxCtxSets[2];   // [0 greater than 2, 1 greater than 1]
  int      m_tsSbFlagCtxId = -1;
  CtxSet   m_tsSigCtxSet;
  CtxSet   m_tsParCtxSet;
  CtxSet   m_tsGtxCtxSet;
  CtxSet   m_tsGt1CtxSet;
  CtxSet   m_tsSignCtxSet;
  int      m_tsCtxBinBudget = 0;
  bool     m_bdpcm;
  unsigned m_levelRows    = 0;   // rows from which on every level read is zero
  unsigned m_levelColumns = 0;   // the same for columns

private:
  // Context offsets that depend on the template's diagonal (x + y), capped at 10.
  struct DiagOffsets
  {
    uint8_t sig;
    uint8_t gtx;
  };
  static const int DIAG_CAP = 10;
  static const DiagOffsets s_diagOffsets[MAX_NUM_CHANNEL_TYPE][DIAG_CAP + 1];   // [channel type][capped diagonal]

  unsigned xSignificanceCtx(int sumAbs, int numPos, int diag, int state);
  unsigned xSigCtx(unsigned sumAbs, unsigned diag, int state) const
  {
    const DiagOffsets& d = s_diagOffsets[m_chType][std::min(diag, unsigned(DIAG_CAP))];
    return m_sigCtxOffsets[state] + std::min((sumAbs + 1) >> 1, 3u) + d.sig;
  }
  unsigned xGtxOffset(unsigned sumMinusCount, unsigned diag) const
  {
    return std::min(sumMinusCount, 4u) + 1 + s_diagOffsets[m_chType][std::min(diag, unsigned(DIAG_CAP))].gtx;
  }

  // [quantiser state]: first context of the significance set. At most 11
  // contexts are added for luma and 7 for chroma: within the set, so the hot
  // path skips the set's range check.
  unsigned m_sigCtxOffsets[4];

  // [sub-block raster position]: the scan covers at most the top-left 32x32
  // of a block, in sub-blocks of 16 samples, or fewer in blocks of fewer
  // than 64 samples, so at most 64 sub-blocks.
  uint64_t m_codedSbFlags = 0;
};

inline void CoeffCodingContext::initSubblock(int sbIdx, bool sigGroupFlag)
{
  const ScanElement& sb = m_sbScan[sbIdx];
  m_sbIdx        = sbIdx;
  m_sbPos        = int(sb.idx);
  m_sbPosX       = int(sb.x);
  m_sbPosY       = int(sb.y);
  m_minSbScanPos = sbIdx << m_log2SbSize;
  m_maxSbScanPos = m_minSbScanPos + (1 << m_log2SbSize) - 1;
  if (sigGroupFlag)
  {
    setSbCoded(m_sbPos);
  }
  const bool rightCoded = m_sbPosX + 1 < int(m_widthInSb) && isSbCoded(m_sbPos + 1);
  const bool belowCoded = m_sbPosY + 1 < int(m_heightInSb) && isSbCoded(m_sbPos + int(m_widthInSb));
  // Both sets hold the increments used: 2 and 3 contexts.
  m_sbFlagCtxId         = int(ContextSetCfg::SigCoeffGroup[m_chType].Offset) + (rightCoded || belowCoded ? 1 : 0);
  const unsigned left   = m_sbPosX > 0 && isSbCoded(m_sbPos - 1);
  const unsigned above  = m_sbPosY > 0 && isSbCoded(m_sbPos - int(m_widthInSb));
  m_tsSbFlagCtxId       = int(ContextSetCfg::TsSigCoeffGroup.Offset + left + above);
}

// The per-coefficient derivations are inline: residual parsing runs them for
// every coefficient it reads.
inline unsigned CoeffCodingContext::significanceCtx(int scanPos, const TCoeff* coeff, int state)
{
  const unsigned x      = m_scan[scanPos].x;
  const unsigned y      = m_scan[scanPos].y;
  const TCoeff*  pos    = coeff + m_scan[scanPos].idx;
  int            sumAbs = 0;
  int            numPos = 0;
  // Levels above 5 count as 4 or 5 by their parity.
  auto add = [&](TCoeff v) {
    const int a = std::abs(v);
    sumAbs += std::min(a, 4 + (a & 1));
    numPos += a != 0;
  };
  if (x < m_width - 1)
  {
    add(pos[1]);
    if (x < m_width - 2)
    {
      add(pos[2]);
    }
    if (y < m_height - 1)
    {
      add(pos[m_width + 1]);
    }
  }
  if (y < m_height - 1)
  {
    add(pos[m_width]);
    if (y < m_height - 2)
    {
      add(pos[2 * m_width]);
    }
  }
  return xSignificanceCtx(sumAbs, numPos, int(x + y), state);
}

namespace ContextModellingDetail
{
// [capped absolute level]: in the low byte the level as the significance
// context counts it (above 5 as 4 or 5 by its parity), in the high byte 1
// when it is not zero; five of them add up without carries.
constexpr std::array<uint16_t, 256> buildSigTerms()
{
  std::array<uint16_t, 256> terms{};
  for (unsigned a = 0; a < 256; a++)
  {
    terms[a] = uint16_t(std::min(a, 4 + (a & 1)) + (a != 0 ? 0x100 : 0));
  }
  return terms;
}
constexpr std::array<uint16_t, 256> g_sigTerms = buildSigTerms();
}   // namespace ContextModellingDetail

inline unsigned CoeffCodingContext::significanceCtx(int scanPos, const AbsLevelTemplate& levels, int state)
{
  const ScanElement& e   = m_scan[scanPos];
  const unsigned     sum = levels.sum(e, [](unsigned a) { return unsigned(ContextModellingDetail::g_sigTerms[a]); });
  return xSignificanceCtx(int(sum & 0xFF), int(sum >> 8), int(e.x + e.y), state);
}

inline CoeffContexts CoeffCodingContext::coeffContexts(int scanPos, const AbsLevelTemplate& levels, int state) const
{
  const ScanElement& e   = m_scan[scanPos];
  const unsigned     sum = levels.sum(e, [](unsigned a) { return unsigned(ContextModellingDetail::g_sigTerms[a]); });
  const unsigned     sumAbs = sum & 0xFF;
  const unsigned     diag   = unsigned(e.x + e.y);
  return { xSigCtx(sumAbs, diag, state), xGtxOffset(sumAbs - (sum >> 8), diag) };
}

inline unsigned CoeffCodingContext::xSignificanceCtx(int sumAbs, int numPos, int diag, int state)
{
  m_tmplDiag          = diag;
  m_tmplSumMinusCount = sumAbs - numPos;
  return xSigCtx(unsigned(sumAbs), unsigned(diag), state);
}

inline unsigned CoeffCodingContext::gtxCtxOffset() const
{
  return m_tmplDiag == -1 ? 0 : xGtxOffset(unsigned(m_tmplSumMinusCount), unsigned(m_tmplDiag));
}

inline int CoeffCodingContext::templateAbsSum(int scanPos, const TCoeff* coeff) const
{
  const unsigned x   = m_scan[scanPos].x;
  const unsigned y   = m_scan[scanPos].y;
  const TCoeff*  pos = coeff + m_scan[scanPos].idx;
  int            sum = 0;
  if (x < m_width - 1)
  {
    sum += std::abs(pos[1]);
    if (x < m_width - 2)
    {
      sum += std::abs(pos[2]);
    }
    if (y < m_height - 1)
    {
      sum += std::abs(pos[m_width + 1]);
    }
  }
  if (y < m_height - 1)
  {
    sum += std::abs(pos[m_width]);
    if (y < m_height - 2)
    {
      sum += std::abs(pos[2 * m_width]);
    }
  }
  return sum;
}

namespace DeriveCtx
{
// The left and above coding units of a unit's luma block, each null when
// the unit may not use it: several flags of one unit take their contexts
// from them, so a reader looks them up once.
struct CuNeighbours
{
  const CodingUnit* left;
  const CodingUnit* above;
};
CuNeighbours lumaNeighbours(const CodingUnit& cu);
// The left and above coding units of the partitioner's current block, in the
// partitioner's channel, when they lie in the same slice and in brickIdx (the
// brick of the partitioner's CTU).
CuNeighbours treeNeighbours(const CodingStructure& cs, const Partitioner& partitioner, uint32_t brickIdx);

// Split-flag contexts from the node's tree neighbours and the six answers
// of canSplit (no, quad, binary horizontal and vertical, ternary horizontal
// and vertical).
void     CtxSplit(const Partitioner& partitioner, const CuNeighbours& nb, const bool (&canSplit)[6], unsigned& ctxSpl,
                  unsigned& ctxQt, unsigned& ctxHv, unsigned& ctxHorBt, unsigned& ctxVerBt);
unsigned CtxModeConsFlag(const Partitioner& partitioner, const CuNeighbours& nb);

unsigned CtxSkipFlag(const CuNeighbours& nb);
unsigned CtxPredModeFlag(const CuNeighbours& nb);
unsigned CtxIBCFlag(const CodingUnit& cu);
unsigned CtxAffineFlag(const CodingUnit& cu);
unsigned CtxAffineFlag(const CuNeighbours& nb);
unsigned CtxMipFlag(const CodingUnit& cu, const CuNeighbours& nb);
unsigned CtxInterDir(const PredictionUnit& pu);
unsigned CtxQtCbf(const ComponentID compID, const bool prevCbf, const int ispIdx);
}   // namespace DeriveCtx
