#pragma once
// The parse state that travels through one coding tree (CUCtx), the per-block
// state of residual coding (CoeffCodingContext) and the neighbour-based
// context choices of the coding-tree syntax (DeriveCtx).

#include "Contexts.h"
#include "Rom.h"
#include "Unit.h"

#include <algorithm>
#include <array>
#include <bitset>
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
  // Context offset of the greater-than and parity flags of a significant coefficient.
  unsigned gtxCtxOffset() const;
  // Plain sum of the absolute levels of the five template positions.
  int templateAbsSum(int scanPos, const TCoeff* coeff) const;
  int templateAbsSum(int scanPos, const AbsLevelTemplate& levels) const
  {
    return int(levels.sum(m_scan[scanPos], [](unsigned a) { return a; }));
  }

  bool isSbCoded(int sbPos) const { return m_codedSbFlags[size_t(sbPos)]; }
  void setSbCoded(int sbPos) { m_codedSbFlags.set(size_t(sbPos)); }
  bool noSbCoded() const { return m_codedSbFlags.none(); }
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

private:
  unsigned xSignificanceCtx(int sumAbs, int numPos, int diag, int state);

  std::bitset<1024> m_codedSbFlags;   // [sub-block raster position]
};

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

inline unsigned CoeffCodingContext::xSignificanceCtx(int sumAbs, int numPos, int diag, int state)
{
  unsigned ctxOfs = unsigned(std::min((sumAbs + 1) >> 1, 3)) + (diag < 2 ? 4 : 0);
  if (m_chType == CHANNEL_TYPE_LUMA)
  {
    ctxOfs += diag < 5 ? 4 : 0;
  }
  m_tmplDiag          = diag;
  m_tmplSumMinusCount = sumAbs - numPos;
  // At most 11 for luma and 7 for chroma: within the set, so the hot path
  // skips the set's range check.
  return m_sigCtxSets[std::max(0, state - 1)].Offset + ctxOfs;
}

inline unsigned CoeffCodingContext::gtxCtxOffset() const
{
  if (m_tmplDiag == -1)
  {
    return 0;
  }
  unsigned offset = unsigned(std::min(m_tmplSumMinusCount, 4) + 1);
  if (m_chType == CHANNEL_TYPE_LUMA)
  {
    offset += m_tmplDiag == 0 ? 15 : m_tmplDiag < 3 ? 10 : m_tmplDiag < 10 ? 5 : 0;
  }
  else
  {
    offset += m_tmplDiag == 0 ? 5 : 0;
  }
  return offset;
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
// Split-flag contexts; canSplit holds the six answers (no, quad, binary
// horizontal and vertical, ternary horizontal and vertical) or is null.
void     CtxSplit(const CodingStructure& cs, Partitioner& partitioner, unsigned& ctxSpl, unsigned& ctxQt,
                  unsigned& ctxHv, unsigned& ctxHorBt, unsigned& ctxVerBt, const bool* canSplit = nullptr);
unsigned CtxModeConsFlag(const CodingStructure& cs, Partitioner& partitioner);
unsigned CtxSkipFlag(const CodingUnit& cu);
unsigned CtxPredModeFlag(const CodingUnit& cu);
unsigned CtxIBCFlag(const CodingUnit& cu);
unsigned CtxAffineFlag(const CodingUnit& cu);
unsigned CtxMipFlag(const CodingUnit& cu);
unsigned CtxInterDir(const PredictionUnit& pu);
unsigned CtxQtCbf(const ComponentID compID, const bool prevCbf, const int ispIdx);
}   // namespace DeriveCtx
