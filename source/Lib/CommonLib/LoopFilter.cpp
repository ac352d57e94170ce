#include "LoopFilter.h"

#include "ParameterSets.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "RowLoop.h"
#include "Slice.h"
#include "UnitTools.h"
#include "VectorKernels.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

static const char* const LOOPFILTER_PATH = "../source/Lib/CommonLib/LoopFilter";

const uint16_t LoopFilter::sm_tcTable[66]
    = { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   3,   4,   4,   4,
        4,  5,  5,  5,  5,  7,  7,  8,  9,  10,  10,  11,  13,  14,  15,  17,  19,  21,  24,  25,  29,  33,
        36, 41, 45, 51, 57, 64, 71, 80, 89, 100, 112, 125, 141, 157, 177, 198, 222, 250, 280, 314, 352, 395 };

const uint8_t LoopFilter::sm_betaTable[64]
    = { 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,  8,  9,  10, 11,
        12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48,
        50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88 };

namespace {
// Long-filter rows by the length of a side: coefficients (64 = unity) and tC multipliers.
struct LongFilterRow
{
  int f[7];
  int t[7];
};
const LongFilterRow g_longRow3 = { { 53, 32, 11 }, { 6, 4, 2 } };
const LongFilterRow g_longRow5 = { { 58, 45, 32, 19, 6 }, { 6, 5, 4, 3, 2 } };
const LongFilterRow g_longRow7 = { { 59, 50, 41, 32, 23, 14, 5 }, { 6, 5, 4, 3, 2, 1, 1 } };

const LongFilterRow& longRow(int n)
{
  CHECK(n != 3 && n != 5 && n != 7, "Unsupported long filter length " << n);
  return n == 7 ? g_longRow7 : (n == 5 ? g_longRow5 : g_longRow3);
}

inline int clip3(int lo, int hi, int v) { return std::min(hi, std::max(lo, v)); }
inline int clipRange(const ClpRng& r, int v) { return clip3(r.min, r.max, v); }

// QP offsets of the SPS, PPS and slice are not bounded by their readers;
// sums over them are taken in 64 bits and clipped, so any value yields the
// clipped result without overflow.
inline int clipSum(int lo, int hi, int64_t v) { return int(std::min<int64_t>(hi, std::max<int64_t>(lo, v))); }

// A side whose samples the filter must keep.
bool keepsSamples(const CodingUnit& cu, const SPS& sps, const PPS& pps)
{
  return (sps.pcm_enabled_flag && sps.pcm_loop_filter_disabled_flag && cu.ipcm)
         || (pps.transquant_bypass_enabled_flag && cu.transQuantBypass)
         || (sps.sps_palette_enabled_flag && CU::isPLT(cu));
}

bool filterAcross(const CodingUnit& q, const CodingUnit& p, const PPS& pps)
{
  return (q.slice->getLFCrossSliceBoundaryFlag() || CU::isSameSlice(q, p))
         && (pps.loop_filter_across_bricks_enabled_flag || CU::isSameTile(q, p));
}

ComponentID channelBlock(ChannelType ch) { return ch == CHANNEL_TYPE_LUMA ? COMPONENT_Y : COMPONENT_Cb; }

// The CU's area in luma samples, also for a CU of the chroma tree.
Area lumaArea(const CodingUnit& cu)
{
  if (cu.Y().valid())
  {
    return cu.Y();
  }
  const CompArea& c  = cu.blocks[channelBlock(cu.chType)];
  const int       sx = cu.chromaFormat != CHROMA_444 ? 1 : 0;
  const int       sy = cu.chromaFormat == CHROMA_420 ? 1 : 0;
  return Area(c.x << sx, c.y << sy, c.width << sx, c.height << sy);
}

bool vectorsDiffer(const Mv& a, const Mv& b)
{
  return std::abs(int64_t(a.hor) - b.hor) >= 8 || std::abs(int64_t(a.ver) - b.ver) >= 8;
}

// The references and vectors of one side of an edge for the motion rule.
struct SideMotion
{
  const Picture* ref[2] = { nullptr, nullptr };
  Mv             mv[2];
};

SideMotion sideMotion(const CodingUnit& cu, const MotionInfo& mi)
{
  SideMotion   s;
  const Slice& slice = *cu.slice;
  for (int l = 0; l < 2; l++)
  {
    const RefPicList list = RefPicList(l);
    if (CU::isIBC(cu))
    {
      s.ref[l] = l == 0 ? slice.getPic() : nullptr;
    }
    else
    {
      s.ref[l] = mi.refIdx[l] < 0 ? nullptr : slice.getRefPic(list, mi.refIdx[l]);
    }
    s.mv[l] = mi.refIdx[l] < 0 ? Mv() : mi.mv[l];
  }
  return s;
}

unsigned biMotionIncrement(const SideMotion& p, const SideMotion& q)
{
  const bool straight = p.ref[0] == q.ref[0] && p.ref[1] == q.ref[1];
  const bool crossed  = p.ref[0] == q.ref[1] && p.ref[1] == q.ref[0];
  if (!straight && !crossed)
  {
    return 1;
  }
  const bool straightDiffers = vectorsDiffer(q.mv[0], p.mv[0]) || vectorsDiffer(q.mv[1], p.mv[1]);
  const bool crossedDiffers  = vectorsDiffer(q.mv[1], p.mv[0]) || vectorsDiffer(q.mv[0], p.mv[1]);
  if (p.ref[0] != p.ref[1])
  {
    return (p.ref[0] == q.ref[0] ? straightDiffers : crossedDiffers) ? 1 : 0;
  }
  return straightDiffers && crossedDiffers ? 1 : 0;
}

// Filter lengths of the two sides of a luma transform edge from the sizes
// of their blocks across it.
void lumaLengths(SizeType qSize, SizeType pSize, uint8_t& lenP, uint8_t& lenQ)
{
  const bool small = qSize <= 4 || pSize <= 4;
  lenQ             = small ? 1 : (qSize >= 32 ? 7 : 3);
  lenP             = small ? 1 : (pSize >= 32 ? 7 : 3);
}

// Filter length of both sides of a chroma transform edge.
uint8_t chromaLength(SizeType qSize, SizeType pSize) { return pSize >= 8 && qSize >= 8 ? 3 : 1; }

bool hasCiip(const CodingUnit& cu) { return cu.firstPU != nullptr && cu.firstPU->mhIntraFlag; }

// The strength every position between the two units gets when either is
// intra; false when neither is, and the strength is asked per position.
bool intraStrength(const CodingUnit& q, bool intraQ, const CodingUnit& p, unsigned& bs)
{
  if (CU::isIntra(p))
  {
    bs = p.bdpcmMode != 0 && intraQ && q.bdpcmMode != 0 ? 0 : BS_ALL_STRONG;
    return true;
  }
  if (intraQ)
  {
    bs = BS_ALL_STRONG;
    return true;
  }
  return false;
}

// Second derivative across three samples of one side.
inline int secondDiff(int a, int b, int c) { return std::abs(a - 2 * b + c); }

// Samples of one line across the edge: p(i) into the P block, q(i) into the Q block.
struct Line
{
  Pel* src;
  int  off;
  int  p(int i) const { return src[-(i + 1) * off]; }
  int  q(int i) const { return src[i * off]; }
};

// The short strong luma filter of one line: three samples each side.
[[gnu::always_inline]] inline void lumaStrongLine(Pel* src, int off, int tc)
{
  const Line l{ src, off };
  const int  p0 = l.p(0), p1 = l.p(1), p2 = l.p(2), p3 = l.p(3);
  const int  q0 = l.q(0), q1 = l.q(1), q2 = l.q(2), q3 = l.q(3);
  src[-off]     = Pel(clip3(p0 - 3 * tc, p0 + 3 * tc, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
  src[0]        = Pel(clip3(q0 - 3 * tc, q0 + 3 * tc, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
  src[-2 * off] = Pel(clip3(p1 - 2 * tc, p1 + 2 * tc, (p2 + p1 + p0 + q0 + 2) >> 2));
  src[off]      = Pel(clip3(q1 - 2 * tc, q1 + 2 * tc, (p0 + q0 + q1 + q2 + 2) >> 2));
  src[-3 * off] = Pel(clip3(p2 - tc, p2 + tc, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
  src[2 * off]  = Pel(clip3(q2 - tc, q2 + tc, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
}

// The normal luma filter of one line: p0 and q0, and p1 or q1 where allowed.
[[gnu::always_inline]] inline void lumaWeakLine(Pel* src, int off, int tc, int cutOff, bool secondP, bool secondQ,
                                                const ClpRng& range)
{
  const Line l{ src, off };
  const int  p0 = l.p(0), p1 = l.p(1), p2 = l.p(2);
  const int  q0 = l.q(0), q1 = l.q(1), q2 = l.q(2);
  int        delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
  if (std::abs(delta) >= cutOff)
  {
    return;
  }
  delta     = clip3(-tc, tc, delta);
  src[-off] = Pel(clipRange(range, p0 + delta));
  src[0]    = Pel(clipRange(range, q0 - delta));
  const int tc2 = tc >> 1;
  if (secondP)
  {
    src[-2 * off] = Pel(clipRange(range, p1 + clip3(-tc2, tc2, (((p2 + p0 + 1) >> 1) - p1 + delta) >> 1)));
  }
  if (secondQ)
  {
    src[off] = Pel(clipRange(range, q1 + clip3(-tc2, tc2, (((q2 + q0 + 1) >> 1) - q1 - delta) >> 1)));
  }
}

// The strong chroma filter of one line: three samples each side.
[[gnu::always_inline]] inline void chromaStrongLine(Pel* src, int off, int tc)
{
  const Line l{ src, off };
  const int  p0 = l.p(0), p1 = l.p(1), p2 = l.p(2), p3 = l.p(3);
  const int  q0 = l.q(0), q1 = l.q(1), q2 = l.q(2), q3 = l.q(3);
  src[-off]     = Pel(clip3(p0 - tc, p0 + tc, (p3 + p2 + p1 + 2 * p0 + q0 + q1 + q2 + 4) >> 3));
  src[-2 * off] = Pel(clip3(p1 - tc, p1 + tc, (2 * p3 + p2 + 2 * p1 + p0 + q0 + q1 + 4) >> 3));
  src[-3 * off] = Pel(clip3(p2 - tc, p2 + tc, (3 * p3 + 2 * p2 + p1 + p0 + q0 + 4) >> 3));
  src[0]        = Pel(clip3(q0 - tc, q0 + tc, (p2 + p1 + p0 + 2 * q0 + q1 + q2 + q3 + 4) >> 3));
  src[off]      = Pel(clip3(q1 - tc, q1 + tc, (p1 + p0 + q0 + 2 * q1 + q2 + 2 * q3 + 4) >> 3));
  src[2 * off]  = Pel(clip3(q2 - tc, q2 + tc, (p0 + q0 + q1 + 2 * q2 + 3 * q3 + 4) >> 3));
}

// The normal chroma filter of one line: p0 and q0.
[[gnu::always_inline]] inline void chromaWeakLine(Pel* src, int off, int tc, const ClpRng& range)
{
  const Line l{ src, off };
  const int  p0 = l.p(0), p1 = l.p(1), q0 = l.q(0), q1 = l.q(1);
  // Multiplied, not shifted: the difference may be negative.
  const int delta = clip3(-tc, tc, ((q0 - p0) * 4 + p1 - q1 + 4) >> 3);
  src[-off]       = Pel(clipRange(range, p0 + delta));
  src[0]          = Pel(clipRange(range, q0 - delta));
}

// Up to CHROMA_RUN adjacent lines of one chroma edge, filtered side by side:
// rows[r] holds sample r - 4 across the edge of every line (p3 .. q3 for r =
// 0 .. 7), so each filter step runs over all lines at once in vector code.
// The filters compute in 16 bits, exact for samples of up to
// CHROMA_RUN_MAX_BIT_DEPTH bits: their widest sum is eight samples and a
// rounding offset.
const int CHROMA_RUN               = 16;
const int CHROMA_RUN_GROUP         = 8;
const int CHROMA_RUN_MAX_BIT_DEPTH = 12;
struct ChromaRun
{
  Pel*     src   = nullptr;   // q0 of the first line
  int      lines = 0;
  bool     wide  = false;   // some segment reads beyond p1 and q1
  unsigned next  = 0;   // index of the segment that would continue the run
  // Each with room for a group of lanes past the last line.
  Pel rows[8][CHROMA_RUN + CHROMA_RUN_GROUP];
  Pel tc[CHROMA_RUN + CHROMA_RUN_GROUP];
  Pel beta[CHROMA_RUN + CHROMA_RUN_GROUP];   // 0 on the lines of a segment that may not take the strong filter
  Pel strong[CHROMA_RUN + CHROMA_RUN_GROUP];   // all ones on the lines of a strong segment
  // Of each line: its second differences on both sides, and all ones where
  // it is smooth enough for the strong filter.
  Pel activity[CHROMA_RUN + CHROMA_RUN_GROUP];
  Pel smooth[CHROMA_RUN + CHROMA_RUN_GROUP];
};

// Copies n samples in blocks of fixed size, which compile to vector moves.
inline void copyLanes(Pel* dst, const Pel* src, int n)
{
  int i = 0;
  for (; i + 8 <= n; i += 8)
  {
    std::memcpy(dst + i, src + i, 8 * sizeof(Pel));
  }
  if (i + 4 <= n)
  {
    std::memcpy(dst + i, src + i, 4 * sizeof(Pel));
    i += 4;
  }
  if (i + 2 <= n)
  {
    std::memcpy(dst + i, src + i, 2 * sizeof(Pel));
    i += 2;
  }
  if (i < n)
  {
    dst[i] = src[i];
  }
}

// Lines of a run rounded up to whole groups: the filters run over groups of
// lines, the lanes past the last line hold zeros.
inline int runLanes(const ChromaRun& run) { return (run.lines + CHROMA_RUN_GROUP - 1) & ~(CHROMA_RUN_GROUP - 1); }

// Copies rows FIRST .. END - 1 of n adjacent lines of an edge into rows:
// rows[r][i] is sample r - 4 across the edge of line i, src the first line's
// q0.
template<int FIRST, int END, size_t W>
void gatherRows(Pel (&rows)[8][W], const Pel* src, ptrdiff_t stride, DeblockEdgeDir dir, int n)
{
  if (dir == EDGE_HOR)
  {
#pragma GCC unroll 8
    for (int r = FIRST; r < END; r++)
    {
      copyLanes(rows[r], src + (r - 4) * stride, n);
    }
    return;
  }
  for (int i = 0; i < n; i++)
  {
    const Pel* line = src + i * stride - 4;
#pragma GCC unroll 8
    for (int r = FIRST; r < END; r++)
    {
      rows[r][i] = line[r];
    }
  }
}

// Writes rows FIRST .. END - 1 of n lines back to the edge.
template<int FIRST, int END, size_t W>
void scatterRows(const Pel (&rows)[8][W], Pel* dst, ptrdiff_t stride, DeblockEdgeDir dir, int n)
{
  if (dir == EDGE_HOR)
  {
#pragma GCC unroll 8
    for (int r = FIRST; r < END; r++)
    {
      copyLanes(dst + (r - 4) * stride, rows[r], n);
    }
    return;
  }
  for (int i = 0; i < n; i++)
  {
    Pel* const line = dst + i * stride - 4;
#pragma GCC unroll 8
    for (int r = FIRST; r < END; r++)
    {
      line[r] = rows[r][i];
    }
  }
}

// Copies rows FIRST .. END - 1 of every line of a run into its rows, zeros
// into the lanes past the last line up to the end of its group.
template<int FIRST, int END> void loadRun(ChromaRun& run, DeblockEdgeDir dir, ptrdiff_t stride)
{
  const int n = run.lines;
  // A run of one group of lines, the commonest, copies without loop control
  // and has no lanes to clear.
  if (n == CHROMA_RUN_GROUP)
  {
    gatherRows<FIRST, END>(run.rows, run.src, stride, dir, CHROMA_RUN_GROUP);
    return;
  }
  gatherRows<FIRST, END>(run.rows, run.src, stride, dir, n);
  if (n % CHROMA_RUN_GROUP == 0)
  {
    return;
  }
  const size_t padBytes = CHROMA_RUN_GROUP * sizeof(Pel);
  for (int r = FIRST; r < END; r++)
  {
    std::memset(&run.rows[r][n], 0, padBytes);
  }
  std::memset(&run.tc[n], 0, padBytes);
  std::memset(&run.beta[n], 0, padBytes);
  std::memset(&run.strong[n], 0, padBytes);
}

template<int FIRST, int END> void storeRun(const ChromaRun& run, DeblockEdgeDir dir, ptrdiff_t stride)
{
  if (run.lines == CHROMA_RUN_GROUP)
  {
    scatterRows<FIRST, END>(run.rows, run.src, stride, dir, CHROMA_RUN_GROUP);
  }
  else
  {
    scatterRows<FIRST, END>(run.rows, run.src, stride, dir, run.lines);
  }
}

// clip3 of 16-bit values.
inline Pel clipPel(Pel lo, Pel hi, Pel v) { return std::min(hi, std::max(lo, v)); }

// The samples p3 .. q3 of the lines of one or two adjacent luma segments
// side by side, as the rows of a chroma run. The filters on them compute in
// 16 bits, exact for samples of up to LUMA_LANES_MAX_BIT_DEPTH bits: the
// widest sum of the normal filter reaches twelve times a sample, the
// decisions eight times.
const int LUMA_LANES_MAX_BIT_DEPTH = 11;
template<int W> using LumaLanes    = Pel[8][W];

// Copies p3 .. q3 of W lines of an edge into lanes, src at the first line's
// q0. Across a vertical edge each line is read whole and the lanes come from
// transposing four lines at a time, which compiles to vector shuffles; a
// luma block is at least four samples wide, so p3 and q3 always exist.
template<bool HOR, int W>
[[gnu::always_inline]] inline void loadLumaLanes(LumaLanes<W>& r, const Pel* src, ptrdiff_t stride)
{
  if (HOR)
  {
#pragma GCC unroll 8
    for (int row = 0; row < 8; row++)
    {
      std::memcpy(r[row], src + (row - 4) * stride, sizeof r[row]);
    }
    return;
  }
  for (int h = 0; h < W; h += 4)
  {
    Pel lines[4][8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
    {
      std::memcpy(lines[i], src + (h + i) * stride - 4, sizeof lines[i]);
    }
    LumaLanes<4> quarter;
    for (int row = 0; row < 8; row++)
    {
      for (int i = 0; i < 4; i++)
      {
        quarter[row][i] = lines[i][row];
      }
    }
#pragma GCC unroll 8
    for (int row = 0; row < 8; row++)
    {
      std::memcpy(&r[row][h], quarter[row], sizeof quarter[row]);
    }
  }
}

// Writes the lanes back: the rows FIRST .. END - 1 across a horizontal edge;
// across a vertical one p1 .. q1 of each line for the rows 2 .. 5, whole
// lines otherwise (the rows not filtered hold the samples read), both
// transposed in the shapes that compile to vector shuffles.
template<bool HOR, int FIRST, int END, int W>
[[gnu::always_inline]] inline void storeLumaLanes(const LumaLanes<W>& r, Pel* dst, ptrdiff_t stride)
{
  if (HOR)
  {
#pragma GCC unroll 8
    for (int row = FIRST; row < END; row++)
    {
      std::memcpy(dst + (row - 4) * stride, r[row], sizeof r[row]);
    }
    return;
  }
  if (FIRST >= 2 && END <= 6)
  {
    Pel inner[W][4];
    for (int i = 0; i < W; i++)
    {
      for (int j = 0; j < 4; j++)
      {
        inner[i][j] = r[2 + j][i];
      }
    }
#pragma GCC unroll 8
    for (int i = 0; i < W; i++)
    {
      std::memcpy(dst + i * stride - 2, inner[i], sizeof inner[i]);
    }
    return;
  }
  for (int h = 0; h < W; h += 4)
  {
    LumaLanes<4> quarter;
#pragma GCC unroll 8
    for (int row = 0; row < 8; row++)
    {
      std::memcpy(quarter[row], &r[row][h], sizeof quarter[row]);
    }
    Pel lines[4][8];
    for (int row = 0; row < 8; row++)
    {
      for (int i = 0; i < 4; i++)
      {
        lines[i][row] = quarter[row][i];
      }
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
    {
      std::memcpy(dst + (h + i) * stride - 4, lines[i], sizeof lines[i]);
    }
  }
}

// Taken as a maximum, which vectorises where std::abs of a promoted value does not.
inline Pel absPel(Pel v) { return std::max(v, Pel(-v)); }

// Per line: the second differences across each side, and all ones where the
// line is smooth enough for the strong filter.
template<int W> struct LumaLaneActivity
{
  Pel dp[W];
  Pel dq[W];
  Pel smooth[W];
};

template<int W>
[[gnu::always_inline]] inline void lumaLaneActivity(const LumaLanes<W>& r, int tc, int beta, LumaLaneActivity<W>& a)
{
  const Pel flat = Pel(beta >> 2), even = Pel(beta >> 3), step = Pel((5 * tc + 1) >> 1);
  for (int i = 0; i < W; i++)
  {
    const Pel p3 = r[0][i], p2 = r[1][i], p1 = r[2][i], p0 = r[3][i];
    const Pel q0 = r[4][i], q1 = r[5][i], q2 = r[6][i], q3 = r[7][i];
    const Pel dp = absPel(Pel(p2 - 2 * p1 + p0));
    const Pel dq = absPel(Pel(q2 - 2 * q1 + q0));
    a.dp[i]      = dp;
    a.dq[i]      = dq;
    const Pel flatLine  = Pel(-Pel(Pel(2 * (dp + dq)) < flat));
    const Pel evenLine  = Pel(-Pel(Pel(absPel(Pel(p3 - p0)) + absPel(Pel(q3 - q0))) < even));
    const Pel smallStep = Pel(-Pel(absPel(Pel(p0 - q0)) < step));
    a.smooth[i]         = Pel(flatLine & evenLine & smallStep);
  }
}

// lumaStrongLine on every line.
template<int W> [[gnu::always_inline]] inline void lumaStrongLanes(LumaLanes<W>& r, int tc)
{
  const Pel t1 = Pel(tc), t2 = Pel(2 * tc), t3 = Pel(3 * tc);
  for (int i = 0; i < W; i++)
  {
    const Pel p3 = r[0][i], p2 = r[1][i], p1 = r[2][i], p0 = r[3][i];
    const Pel q0 = r[4][i], q1 = r[5][i], q2 = r[6][i], q3 = r[7][i];
    // The six sums share partial sums of four samples each.
    const Pel mid   = Pel(p0 + q0);
    const Pel sideP = Pel(mid + p1 + p2);
    const Pel sideQ = Pel(mid + q1 + q2);
    const Pel inner = Pel(mid + p1 + q1);
    r[3][i]         = clipPel(Pel(p0 - t3), Pel(p0 + t3), Pel(Pel(sideP + inner + 4) >> 3));
    r[4][i]         = clipPel(Pel(q0 - t3), Pel(q0 + t3), Pel(Pel(inner + sideQ + 4) >> 3));
    r[2][i]         = clipPel(Pel(p1 - t2), Pel(p1 + t2), Pel(Pel(sideP + 2) >> 2));
    r[5][i]         = clipPel(Pel(q1 - t2), Pel(q1 + t2), Pel(Pel(sideQ + 2) >> 2));
    r[1][i]         = clipPel(Pel(p2 - t1), Pel(p2 + t1), Pel(Pel(2 * (p3 + p2) + sideP + 4) >> 3));
    r[6][i]         = clipPel(Pel(q2 - t1), Pel(q2 + t1), Pel(Pel(2 * (q3 + q2) + sideQ + 4) >> 3));
  }
}

// What the segments of the lanes decided, all ones per line where it holds:
// the normal filter, and its change of p1 and of q1.
template<int W> struct LumaLaneChoice
{
  Pel weak[W];
  Pel secondP[W];
  Pel secondQ[W];
};

// lumaWeakLine on the lines the choice gives the normal filter, in rows
// p2 .. q2: a line whose change reaches the cut-off keeps its samples too.
template<int W>
[[gnu::always_inline]] inline void lumaWeakLanes(LumaLanes<W>& r, int tc, const LumaLaneChoice<W>& c,
                                                 const ClpRng& range)
{
  const Pel t1 = Pel(tc), t2 = Pel(tc >> 1), cut = Pel(10 * tc);
  const Pel lo = Pel(range.min), hi = Pel(range.max);
  for (int i = 0; i < W; i++)
  {
    const Pel p2 = r[1][i], p1 = r[2][i], p0 = r[3][i];
    const Pel q0 = r[4][i], q1 = r[5][i], q2 = r[6][i];
    // Every step is taken in 16 bits, so the lines fill whole vectors.
    const Pel d0  = Pel(q0 - p0);
    const Pel d1  = Pel(q1 - p1);
    const Pel raw = Pel(Pel(Pel(9 * d0) - Pel(3 * d1) + 8) >> 4);
    // All ones where the line is filtered; selects by mask keep the loop
    // free of branches.
    const Pel on    = Pel(-Pel((raw < cut) & (raw > Pel(-cut))) & c.weak[i]);
    const Pel onP   = Pel(on & c.secondP[i]);
    const Pel onQ   = Pel(on & c.secondQ[i]);
    const Pel delta = clipPel(Pel(-t1), t1, raw);
    const Pel avgP  = Pel(Pel(p2 + p0 + 1) >> 1);
    const Pel avgQ  = Pel(Pel(q2 + q0 + 1) >> 1);
    const Pel dp    = clipPel(Pel(-t2), t2, Pel(Pel(avgP - p1 + delta) >> 1));
    const Pel dq    = clipPel(Pel(-t2), t2, Pel(Pel(avgQ - q1 - delta) >> 1));
    r[3][i]         = Pel((clipPel(lo, hi, Pel(p0 + delta)) & on) | (p0 & ~on));
    r[4][i]         = Pel((clipPel(lo, hi, Pel(q0 - delta)) & on) | (q0 & ~on));
    r[2][i]         = Pel((clipPel(lo, hi, Pel(p1 + dp)) & onP) | (p1 & ~onP));
    r[5][i]         = Pel((clipPel(lo, hi, Pel(q1 + dq)) & onQ) | (q1 & ~onQ));
  }
}

// Decides on and applies the short luma filters of W / 4 adjacent segments of
// four lines that share tC, beta and lengths and keep no samples, src at the
// first line's q0: each segment decides from its first and last line.
template<bool HOR, int W>
void lumaShortSegments(Pel* src, ptrdiff_t stride, int tc, int beta, bool secondAllowed, bool strongAllowed,
                       const ClpRng& range)
{
  LumaLanes<W> r;
  loadLumaLanes<HOR, W>(r, src, stride);
  LumaLaneActivity<W> a;
  lumaLaneActivity<W>(r, tc, beta, a);
  // Per segment from its first and last line: the sums of the second
  // differences of each side, whether it is filtered and whether strongly.
  const int N = W / 4;
  int       dp[N], dq[N];
  bool      on[N], strongSeg[N];
  int       onCount = 0, strongCount = 0;
  for (int n = 0; n < N; n++)
  {
    dp[n]        = a.dp[4 * n] + a.dp[4 * n + 3];
    dq[n]        = a.dq[4 * n] + a.dq[4 * n + 3];
    on[n]        = dp[n] + dq[n] < beta;
    strongSeg[n] = on[n] && strongAllowed && (a.smooth[4 * n] & a.smooth[4 * n + 3]) != 0;
    onCount += on[n] ? 1 : 0;
    strongCount += strongSeg[n] ? 1 : 0;
  }
  if (strongCount == N)
  {
    lumaStrongLanes<W>(r, tc);
    storeLumaLanes<HOR, 1, 7, W>(r, src, stride);
    return;
  }
  if (onCount == 0)
  {
    return;
  }
  const int         sideThr = (beta + (beta >> 1)) >> 3;
  LumaLaneChoice<W> c;
  Pel               strong[W];
  // Sets the four lanes of segment n to all ones or zeros, as one store.
  const auto fill = [](Pel* lanes, int n, bool set) {
    const uint64_t four = set ? ~uint64_t(0) : 0;
    std::memcpy(lanes + 4 * n, &four, sizeof four);
  };
  for (int n = 0; n < N; n++)
  {
    fill(c.weak, n, on[n] && !strongSeg[n]);
    fill(c.secondP, n, secondAllowed && dp[n] < sideThr);
    fill(c.secondQ, n, secondAllowed && dq[n] < sideThr);
    fill(strong, n, strongSeg[n]);
  }
  if (strongCount == 0)
  {
    lumaWeakLanes<W>(r, tc, c, range);
    storeLumaLanes<HOR, 2, 6, W>(r, src, stride);
    return;
  }
  // Segments that differ: both filters, each line taking its own.
  LumaLanes<W> s;
  std::memcpy(s, r, sizeof s);
  lumaStrongLanes<W>(s, tc);
  lumaWeakLanes<W>(r, tc, c, range);
  for (int row = 1; row < 7; row++)
  {
    for (int i = 0; i < W; i++)
    {
      r[row][i] = Pel((s[row][i] & strong[i]) | (r[row][i] & ~strong[i]));
    }
  }
  storeLumaLanes<HOR, 1, 7, W>(r, src, stride);
}

// chromaWeakLine on every line of a run, which needs its rows p1 .. q1
// only; with STRONG chromaStrongLine instead on the lines of its strong
// segments.
template<bool STRONG> void chromaRunFilter(ChromaRun& run, const ClpRng& range)
{
  Pel(&r)[8][CHROMA_RUN + CHROMA_RUN_GROUP] = run.rows;
  const Pel lo                              = Pel(range.min);
  const Pel hi                              = Pel(range.max);
  const int lanes                           = runLanes(run);
  for (int x = 0; x < lanes; x += CHROMA_RUN_GROUP)
  {
    for (int i = x; i < x + CHROMA_RUN_GROUP; i++)
    {
      const Pel p1 = r[2][i], p0 = r[3][i], q0 = r[4][i], q1 = r[5][i];
      const Pel tc     = run.tc[i];
      const Pel delta  = clipPel(Pel(-tc), tc, Pel(Pel((q0 - p0) * 4 + p1 - q1 + 4) >> 3));
      const Pel weakP0 = clipPel(lo, hi, Pel(p0 + delta));
      const Pel weakQ0 = clipPel(lo, hi, Pel(q0 - delta));
      if constexpr (!STRONG)
      {
        r[3][i] = weakP0;
        r[4][i] = weakQ0;
      }
      else
      {
        const Pel p3 = r[0][i], p2 = r[1][i], q2 = r[6][i], q3 = r[7][i];
        const Pel on  = run.strong[i];
        const Pel off = Pel(~on);
        // The strong value of a sample from its rounded sum of weight eight.
        const auto strongOf = [tc](Pel v, Pel sum) { return clipPel(Pel(v - tc), Pel(v + tc), Pel(sum >> 3)); };
        // Each sum from its neighbour's: the sums of the samples next to
        // the edge first, then one tap moved at a time outwards.
        const Pel sumP0 = Pel(p3 + p2 + p1 + 2 * p0 + q0 + q1 + q2 + 4);
        const Pel sumQ0 = Pel(sumP0 - p3 - p0 + q0 + q3);
        const Pel sumP1 = Pel(sumP0 + p3 + p1 - p0 - q2);
        const Pel sumP2 = Pel(sumP1 + p3 + p2 - p1 - q1);
        const Pel sumQ1 = Pel(sumQ0 + q3 + q1 - q0 - p2);
        const Pel sumQ2 = Pel(sumQ1 + q3 + q2 - q1 - p1);
        // Selects by mask keep the loop free of branches.
        r[1][i] = Pel((strongOf(p2, sumP2) & on) | (p2 & off));
        r[2][i] = Pel((strongOf(p1, sumP1) & on) | (p1 & off));
        r[3][i] = Pel((strongOf(p0, sumP0) & on) | (weakP0 & off));
        r[4][i] = Pel((strongOf(q0, sumQ0) & on) | (weakQ0 & off));
        r[5][i] = Pel((strongOf(q1, sumQ1) & on) | (q1 & off));
        r[6][i] = Pel((strongOf(q2, sumQ2) & on) | (q2 & off));
      }
    }
  }
}

// The activity and smoothness of every line of a run loaded in full.
void chromaLineDecisions(ChromaRun& run)
{
  const Pel(&r)[8][CHROMA_RUN + CHROMA_RUN_GROUP] = run.rows;
  const int lanes                                 = runLanes(run);
  for (int x = 0; x < lanes; x += CHROMA_RUN_GROUP)
  {
    for (int i = x; i < x + CHROMA_RUN_GROUP; i++)
    {
      const Pel p3 = r[0][i], p2 = r[1][i], p1 = r[2][i], p0 = r[3][i];
      const Pel q0 = r[4][i], q1 = r[5][i], q2 = r[6][i], q3 = r[7][i];
      const Pel beta     = run.beta[i];
      const Pel tc       = run.tc[i];
      const Pel activity = Pel(Pel(std::abs(Pel(p2 - 2 * p1 + p0))) + Pel(std::abs(Pel(q2 - 2 * q1 + q0))));
      const Pel flat     = Pel(Pel(std::abs(Pel(p3 - p0))) + Pel(std::abs(Pel(q3 - q0))));
      const Pel step     = Pel(std::abs(Pel(p0 - q0)));
      run.activity[i]    = activity;
      run.smooth[i] = Pel(-Pel((Pel(2 * activity) < Pel(beta >> 2)) & (flat < Pel(beta >> 3))
                               & (step < Pel(Pel(5 * tc + 1) >> 1))));
    }
  }
}

// Marks the lines of the segments of a run that take the strong filter and
// tells whether any does. Every segment of a run spans linesPerSegment lanes
// from a multiple of them and is decided on its first line and the one
// secondLine after it; a segment that may not take the strong filter has
// beta 0, which no activity stays under, and so have the lanes past the
// last line.
[[gnu::always_inline]] inline bool markStrongLanes(ChromaRun& run, int linesPerSegment, int secondLine)
{
  Pel       any   = 0;
  const int lanes = runLanes(run);
  for (int x = 0; x < lanes; x += CHROMA_RUN_GROUP)
  {
    for (int i = x; i < x + CHROMA_RUN_GROUP; i++)
    {
      const int a = i - i % linesPerSegment;
      const int b = a + secondLine;
      // Each activity fits in 15 bits, so their sum does in 16 unsigned ones.
      const auto sum = uint16_t(run.activity[a] + run.activity[b]);
      const Pel  on  = Pel(Pel(-Pel(sum < uint16_t(run.beta[i]))) & run.smooth[a] & run.smooth[b]);
      run.strong[i]  = on;
      any            = Pel(any | on);
    }
  }
  return any != 0;
}

// markStrongLanes for segments of two lines deciding on both. Each 32-bit
// word of a lane array holds the two lines of one segment: adding a word to
// itself with its halves swapped puts their sum in both halves (no carry
// crosses them, the sum fits in 16 unsigned bits), and so does the and of
// the smoothness masks, all in whole vectors.
bool markStrongPairs(ChromaRun& run)
{
  const int lanes = runLanes(run);
  Pel       any   = 0;
  for (int x = 0; x < lanes; x += CHROMA_RUN_GROUP)
  {
    uint32_t activity[CHROMA_RUN_GROUP / 2], smooth[CHROMA_RUN_GROUP / 2];
    std::memcpy(activity, &run.activity[x], sizeof(activity));
    std::memcpy(smooth, &run.smooth[x], sizeof(smooth));
    for (int j = 0; j < CHROMA_RUN_GROUP / 2; j++)
    {
      activity[j] += (activity[j] >> 16) | (activity[j] << 16);
      smooth[j] &= (smooth[j] >> 16) | (smooth[j] << 16);
    }
    uint16_t sum[CHROMA_RUN_GROUP];
    Pel      both[CHROMA_RUN_GROUP];
    std::memcpy(sum, activity, sizeof(sum));
    std::memcpy(both, smooth, sizeof(both));
    for (int i = 0; i < CHROMA_RUN_GROUP; i++)
    {
      const Pel on      = Pel(Pel(-Pel(sum[i] < uint16_t(run.beta[x + i]))) & both[i]);
      run.strong[x + i] = on;
      any               = Pel(any | on);
    }
  }
  return any != 0;
}

// Decides which segments of a run take the strong filter, from the rows of
// a run loaded in full.
bool decideStrong(ChromaRun& run, int linesPerSegment, int secondLine)
{
  chromaLineDecisions(run);
  if (linesPerSegment == 2 && secondLine == 1)
  {
    return markStrongPairs(run);
  }
  return markStrongLanes(run, linesPerSegment, secondLine);
}

// Filters the lines of a run and empties it.
void flushRun(ChromaRun& run, DeblockEdgeDir dir, ptrdiff_t stride, const ClpRng& range, int linesPerSegment,
              int secondLine)
{
  if (run.lines == 0)
  {
    return;
  }
  if (!run.wide)
  {
    loadRun<2, 6>(run, dir, stride);
    chromaRunFilter<false>(run, range);
    storeRun<3, 5>(run, dir, stride);
  }
  else
  {
    loadRun<0, 8>(run, dir, stride);
    if (decideStrong(run, linesPerSegment, secondLine))
    {
      chromaRunFilter<true>(run, range);
      storeRun<1, 7>(run, dir, stride);
    }
    else
    {
      chromaRunFilter<false>(run, range);
      storeRun<3, 5>(run, dir, stride);
    }
  }
  run.lines = 0;
  run.wide  = false;
}

// Requests every cache line of a rectangle of a plane.
template<typename T> void prefetchRows(const T* buf, ptrdiff_t stride, SizeType width, SizeType height)
{
  if (buf == nullptr)
  {
    return;
  }
  const size_t lineBytes = 64;
  const size_t bytes     = width * sizeof(T);
  for (SizeType j = 0; j < height; j++)
  {
    const char* row = reinterpret_cast<const char*>(buf + ptrdiff_t(j) * stride);
    for (size_t b = 0; b < bytes; b += lineBytes)
    {
      __builtin_prefetch(row + b);
    }
    __builtin_prefetch(row + bytes - 1);
  }
}
// Requests the samples the chroma filter of an edge at edgePos reads, from
// line first on: its decisions branch on samples no earlier pass of the
// filter touched, and the lines of one edge are far apart in the plane.
void prefetchEdgeLines(const PelBuf& buf, DeblockEdgeDir dir, int edgePos, int first)
{
  if (dir == EDGE_VER)
  {
    const Pel* line = buf.buf + edgePos - 4 + ptrdiff_t(first) * buf.stride;
    for (int i = first; i < int(buf.height); i++, line += buf.stride)
    {
      __builtin_prefetch(line);
      __builtin_prefetch(line + 7);
    }
  }
  else
  {
    prefetchRows(buf.buf + ptrdiff_t(edgePos - 4) * buf.stride, buf.stride, buf.width, 8);
  }
}

template<size_t... LINE> void prefetchLines(const char* bytes, std::index_sequence<LINE...>)
{
  (__builtin_prefetch(bytes + 64 * LINE), ...);
}
// Requests every cache line of a unit, without loop control: the walk reads
// fields all over it.
template<typename T> void prefetchObject(const T* unit)
{
  if (unit != nullptr)
  {
    prefetchLines(reinterpret_cast<const char*>(unit), std::make_index_sequence<(sizeof(T) + 63) / 64>());
  }
}
}   // namespace

void LoopFilter::CuCache::xLookUp(const Position& pos) { m_last = m_cs.getCU(pos, m_ch); }

void LoopFilter::TuCache::xLookUp(const Position& pos, ComponentID comp)
{
  m_last = m_cs.getTU(pos, toChannelType(comp), -1);
}

// Grid line of the CTU a position lies on: its column for vertical edges,
// its row for horizontal ones.
size_t LoopFilter::xGridLine(const PreCalcValues& pcv, DeblockEdgeDir dir, const Position& lumaPos)
{
  return dir == EDGE_VER ? (uint32_t(lumaPos.x) & pcv.ctuWidthMask) >> pcv.minCuWidthLog2
                         : (uint32_t(lumaPos.y) & pcv.ctuHeightMask) >> pcv.minCuHeightLog2;
}

int LoopFilter::xCalcTc(int64_t qp, int bs, int tcOffsetDiv2, int bitDepth)
{
  const int q  = clipSum(0, 65, qp + 2 * (bs - 1) + 2 * int64_t(tcOffsetDiv2));
  const int tc = sm_tcTable[q];
  return bitDepth < 10 ? (tc + 2) >> (10 - bitDepth) : tc << (bitDepth - 10);
}

int LoopFilter::xCalcBeta(int64_t qp, int betaOffsetDiv2, int bitDepth)
{
  const int q = clipSum(0, 63, qp + 2 * int64_t(betaOffsetDiv2));
  return sm_betaTable[q] << (bitDepth - 8);
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

LoopFilter::LoopFilter()
{
  m_shortSegments16[EDGE_VER] = shortSegments16<false>;
  m_shortSegments16[EDGE_HOR] = shortSegments16<true>;
  m_chromaPairs8[EDGE_VER]    = chromaPairs8<false>;
  m_chromaPairs8[EDGE_HOR]    = chromaPairs8<true>;
#if ORVO_ENABLE_AVX2
  if (VectorKernels::enabled())
  {
    initLoopFilterX86();
  }
#endif
}

template<bool HOR>
void LoopFilter::shortSegments16(Pel* src, ptrdiff_t stride, int tc, int beta, bool secondAllowed, bool strongAllowed,
                                 const ClpRng& range)
{
  lumaShortSegments<HOR, 16>(src, stride, tc, beta, secondAllowed, strongAllowed, range);
}
template void LoopFilter::shortSegments16<false>(Pel*, ptrdiff_t, int, int, bool, bool, const ClpRng&);
template void LoopFilter::shortSegments16<true>(Pel*, ptrdiff_t, int, int, bool, bool, const ClpRng&);

template<bool HOR>
void LoopFilter::chromaPairs8(Pel* src, ptrdiff_t stride, bool wide, const Pel* tc, const Pel* beta,
                              const ClpRng& range)
{
  ChromaRun run;
  run.src   = src;
  run.lines = CHROMA_RUN_GROUP;
  run.wide  = wide;
  std::copy(tc, tc + CHROMA_RUN_GROUP, run.tc);
  std::copy(beta, beta + CHROMA_RUN_GROUP, run.beta);
  flushRun(run, HOR ? EDGE_HOR : EDGE_VER, stride, range, 2, 1);
}
template void LoopFilter::chromaPairs8<false>(Pel*, ptrdiff_t, bool, const Pel*, const Pel*, const ClpRng&);
template void LoopFilter::chromaPairs8<true>(Pel*, ptrdiff_t, bool, const Pel*, const Pel*, const ClpRng&);

void LoopFilter::xThrowOutsideCtu(int pos) { THROW("Deblocking position " << pos << " outside the current CTU"); }

void LoopFilter::create(unsigned maxTotalCuDepth)
{
  destroy();
  // A depth too large to shift still reaches the maps' own capacity check.
  const size_t n = maxTotalCuDepth > 15 ? ~size_t(0) : size_t(1) << (2 * maxTotalCuDepth);
  for (int d = 0; d < NUM_EDGE_DIR; d++)
  {
    m_bsMap[d].resize(n);
    m_edgeFlags[d].resize(n);
  }
}

void LoopFilter::destroy()
{
  for (int d = 0; d < NUM_EDGE_DIR; d++)
  {
    m_bsMap[d].clear();
    m_edgeFlags[d].clear();
  }
}

// ---------------------------------------------------------------------------
// Picture and CTU loops
// ---------------------------------------------------------------------------

void LoopFilter::xStartPicture(CodingStructure& cs)
{
  m_chromaShiftX = cs.preCalc->chromaFormat != CHROMA_444 ? 1 : 0;
  m_chromaShiftY = cs.preCalc->chromaFormat == CHROMA_420 ? 1 : 0;
  // The edges' samples and motion are found from the planes and the motion
  // field, not through the structure.
  for (const CompArea& blk: cs.area.blocks)
  {
    m_planes[blk.compID]   = cs.getRecoBuf(blk);
    m_planeOrg[blk.compID] = blk.pos();
  }
  m_motion    = static_cast<const CodingStructure&>(cs).getMotionBuf(cs.area.Y());
  m_motionOrg = cs.area.Y().pos();
}

void LoopFilter::loopFilterPic(CodingStructure& cs)
{
  const PreCalcValues& pcv = *cs.preCalc;
  xStartPicture(cs);
  // Horizontal edges of a CTU are filtered right after the vertical edges of
  // its right neighbour, while its samples are still cached. The result is
  // that of filtering every vertical edge first: a CTU's horizontal edges
  // reach no sample a later vertical edge reaches, since vertical edges stay
  // within their CTU row and touch only the left neighbour's last columns.
  for (unsigned y = 0; y < pcv.heightInCtus; y++)
  {
    for (unsigned x = 0; x < pcv.widthInCtus; x++)
    {
      if (x + 1 < pcv.widthInCtus)
      {
        xPrefetchCtu(cs, int(x) + 1, int(y));
      }
      xDeblockCTU(cs, int(x), int(y), EDGE_VER);
      if (x > 0)
      {
        xDeblockCTU(cs, int(x) - 1, int(y), EDGE_HOR);
      }
    }
    if (pcv.widthInCtus > 0)
    {
      xDeblockCTU(cs, int(pcv.widthInCtus) - 1, int(y), EDGE_HOR);
    }
  }
}

// A new stamp clears every cell; only when the stamps wrap are the cells
// cleared by hand.
void LoopFilter::xResetCtuMaps(const PreCalcValues& pcv, DeblockEdgeDir dir)
{
  std::fill(m_bsMap[dir].begin(), m_bsMap[dir].end(), uint8_t(0));
  std::fill(m_edgeFlags[dir].begin(), m_edgeFlags[dir].end(), false);
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    m_winW[c] = std::min<int>(DEBLOCK_MAX_CTU_SIDE, int(pcv.ctuWidth) >> (c == COMPONENT_Y ? 0 : m_chromaShiftX));
    m_winH[c] = std::min<int>(DEBLOCK_MAX_CTU_SIDE, int(pcv.ctuHeight) >> (c == COMPONENT_Y ? 0 : m_chromaShiftY));
  }
  if (++m_stamp == 0)
  {
    for (auto& cells: m_cells)
    {
      std::fill(std::begin(cells), std::end(cells), EdgeCell());
    }
    m_stamp = 1;
  }
}

// The filters' decisions branch on samples just loaded, so a cache miss on
// them stalls; the next CTU's samples are requested while this one filters.
void LoopFilter::xPrefetchCtu(CodingStructure& cs, int ctuCol, int ctuRow)
{
  const PreCalcValues& pcv = *cs.preCalc;
  const int            x0  = ctuCol << pcv.ctuWidthLog2;
  const int            y0  = ctuRow << pcv.ctuHeightLog2;
  const int            w   = std::min<int>(int(pcv.ctuWidth), int(pcv.lumaWidth) - x0);
  const int            h   = std::min<int>(int(pcv.ctuHeight), int(pcv.lumaHeight) - y0);
  if (w <= 0 || h <= 0)
  {
    return;
  }
  // With the CTU, the rows above it that the filter of its top edge reads
  // (the P side there is never long) and the motion of the row of blocks
  // above it, which the strength of that edge reads.
  const int      top = std::max(0, y0 - 4);
  const Area     withTop(x0, top, SizeType(w), SizeType(y0 + h - top));
  const UnitArea ctu(pcv.chromaFormat, withTop);
  for (const CompArea& blk: ctu.blocks)
  {
    if (blk.valid())
    {
      const PelBuf buf = cs.getRecoBuf(blk);
      prefetchRows(buf.buf, buf.stride, buf.width, buf.height);
    }
  }
  const CodingStructure&    ccs    = cs;
  AreaBuf<const MotionInfo> motion = ccs.getMotionBuf(withTop);
  prefetchRows(motion.buf, motion.stride, motion.width, motion.height);
  ccs.prefetchUnitMaps(ctu);
}

void LoopFilter::xDeblockCTU(CodingStructure& cs, int ctuCol, int ctuRow, DeblockEdgeDir dir)
{
  const PreCalcValues& pcv = *cs.preCalc;
  xResetCtuMaps(pcv, dir);
  m_ctuPosX = ctuCol << pcv.ctuWidthLog2;
  m_ctuPosY = ctuRow << pcv.ctuHeightLog2;
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    const int sx   = c == COMPONENT_Y ? 0 : m_chromaShiftX;
    const int sy   = c == COMPONENT_Y ? 0 : m_chromaShiftY;
    m_orgX[c]      = m_ctuPosX >> sx;
    m_orgY[c]      = m_ctuPosY >> sy;
    m_cellLog2X[c] = 2 - sx;
    m_cellLog2Y[c] = 2 - sy;
  }
  const UnitArea ctuArea(pcv.chromaFormat, Area(m_ctuPosX, m_ctuPosY, pcv.ctuWidth, pcv.ctuWidth));

  // A CTU that no slice covered has nothing to filter.
  const CodingUnit* first = cs.getCU(ctuArea.lumaPos(), CHANNEL_TYPE_LUMA);
  if (first == nullptr)
  {
    return;
  }
  cs.slice = first->slice;
  m_plainGrid = pcv.minCuWidth == 4 && pcv.minCuHeight == 4
                && !cs.slice->getPPS()->pps_loop_filter_across_virtual_boundaries_disabled_flag;

  xDeblockCUs(cs, CS::getArea(cs, ctuArea, CHANNEL_TYPE_LUMA), CHANNEL_TYPE_LUMA, dir);
  // A monochrome picture has no chroma tree to walk, whatever the SPS's tree flag says.
  if (CS::isDualITree(cs) && pcv.chromaFormat != CHROMA_400)
  {
    xResetCtuMaps(pcv, dir);
    xDeblockCUs(cs, CS::getArea(cs, ctuArea, CHANNEL_TYPE_CHROMA), CHANNEL_TYPE_CHROMA, dir);
  }
}

// The units of the structure's traversal of the area, walked once: the unit
// after next and the first transform and prediction units of the next are
// requested while the current one is filtered, since the walk through the
// picture's units misses the cache at every step.
void LoopFilter::xDeblockCUs(CodingStructure& cs, const UnitArea& area, ChannelType ch, DeblockEdgeDir dir)
{
  const bool  dualTree = CS::isDualITree(cs);
  CodingUnit* cu       = cs.getCU(area.blocks[ch].pos(), ch);
  // Units never straddle CTUs, so the first sample of a unit's own channel
  // tells whether it lies in the area.
  const auto inArea = [&](const CodingUnit& u) {
    const CompArea& mine = area.blocks[channelBlock(u.chType)];
    const CompArea& blk  = u.blocks[channelBlock(u.chType)];
    return mine.valid() && blk.valid() && mine.contains(blk.pos());
  };
  // Without the dual tree, local separate trees interleave units of both
  // channels, and every one of them is visited.
  if (!dualTree && cu != nullptr && cu->chType == ch && !inArea(*cu))
  {
    return;
  }
  while (cu != nullptr)
  {
    const CodingUnit* next = cu->next;
    if (next != nullptr)
    {
      prefetchObject(next->next);
      prefetchObject(next->firstTU);
      prefetchObject(next->firstPU);
    }
    xDeblockCU(*cu, dir);
    cu = cu->next;
    if (cu != nullptr && !(dualTree ? inArea(*cu) : (cu->chType != ch || inArea(*cu))))
    {
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Edges of one coding unit
// ---------------------------------------------------------------------------

unsigned LoopFilter::xRasterIndex(const PreCalcValues& pcv, const Position& p)
{
  return ((uint32_t(p.y) & pcv.ctuHeightMask) >> pcv.minCuHeightLog2) * pcv.partsInCtuWidth
         + ((uint32_t(p.x) & pcv.ctuWidthMask) >> pcv.minCuWidthLog2);
}

bool LoopFilter::xIsTransEdge(ComponentID c, int x, int y) const
{
  const int dx = x - (m_ctuPosX >> (c == COMPONENT_Y ? 0 : m_chromaShiftX));
  const int dy = y - (m_ctuPosY >> (c == COMPONENT_Y ? 0 : m_chromaShiftY));
  if (dx < 0 || dy < 0 || dx >= m_winW[c] || dy >= m_winH[c])
  {
    return false;
  }
  const int idx = xGridCell(c, dx, dy);
  if (idx < 0)
  {
    return false;
  }
  const EdgeCell& cell = m_cells[c][idx];
  return cell.stamp == m_stamp && cell.transEdge;
}

void LoopFilter::xDeblockCU(CodingUnit& cu, DeblockEdgeDir dir)
{
  const PreCalcValues& pcv   = *cu.cs->preCalc;
  const Area           area  = lumaArea(cu);
  const ComponentID    chBlk = channelBlock(cu.chType);
  const CompArea&      cuBlk = cu.blocks[chBlk];
  const bool           hasY  = cu.Y().valid();

  // The neighbour found for the edge switches and the transform units
  // measured for the lengths answer the strengths too; the Q side starts
  // at the unit's own first transform unit.
  BsLookups lookups(*cu.cs, cu.chType);
  lookups.tusQ.prefer(cu.firstTU);
  if (m_plainGrid && xIsPlain(cu, area))
  {
    xDeblockPlainCU(cu, dir, area, lookups);
    return;
  }

  static_vector<int, MAX_NUM_VIRTUAL_BOUNDARIES> vbX;
  static_vector<int, MAX_NUM_VIRTUAL_BOUNDARIES> vbY;
  const PPS&                                     pps = *cu.cs->slice->getPPS();
  if (pps.pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    for (unsigned i = 0; i < pps.pps_num_hor_virtual_boundaries; i++)
    {
      const int64_t y = pps.getVirtualBoundaryPosY(i);
      if (y >= area.y && y < int64_t(area.y) + area.height)
      {
        vbY.push_back(int(y));
      }
    }
    for (unsigned i = 0; i < pps.pps_num_ver_virtual_boundaries; i++)
    {
      const int64_t x = pps.getVirtualBoundaryPosX(i);
      if (x >= area.x && x < int64_t(area.x) + area.width)
      {
        vbX.push_back(int(x));
      }
    }
  }
  const auto onVb = [](const static_vector<int, MAX_NUM_VIRTUAL_BOUNDARIES>& vb, int v) {
    return !vb.empty() && std::find(vb.begin(), vb.end(), v) != vb.end();
  };

  xSetLoopfilterParam(cu, dir, lookups);
  const CuEdgeParams&                    ep    = m_cuEdgeParams;
  static_vector<int, DEBLOCK_MAX_EDGES>& edges = m_edges;
  edges.clear();
  m_markedLines.reset();

  // A single prediction unit over the whole unit marks its first edge again
  // after the transform units, cell for cell, so they leave that edge to it.
  const PredictionUnit* onlyPu   = cu.firstPU != nullptr && cu.firstPU == cu.lastPU ? cu.firstPU : nullptr;
  const bool            puCovers = onlyPu != nullptr && (!hasY || Area(onlyPu->Y()) == area);
  for (TransformUnit& tu: CU::traverseTUs(cu))
  {
    const Area tuArea = hasY ? Area(tu.Y()) : area;
    const bool ver    = ep.internalEdge && !onVb(vbX, tuArea.x);
    const bool hor    = ep.internalEdge && !onVb(vbY, tuArea.y);
    if (!puCovers || (dir == EDGE_VER ? tuArea.x != area.x : tuArea.y != area.y))
    {
      xSetEdgefilterMultiple(cu, dir, tuArea, dir == EDGE_VER ? ver : hor, false);
    }
    xSetMaxFilterLengthPQFromTransformSizes(dir, cu, tu, lookups.tusP, COMPONENT_Y);
    const CompArea& b = tu.blocks[chBlk];
    edges.push_back(dir == EDGE_HOR ? (b.y - cuBlk.y) / 4 : (b.x - cuBlk.x) / 4);
  }

  bool      subBlocks    = false;
  const int subBlockSize = 8;
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    const Area      puArea = hasY ? Area(pu.Y()) : area;
    const CompArea& b      = pu.blocks[chBlk];
    const bool      xOff   = b.x != cuBlk.x;
    const bool      yOff   = b.y != cuBlk.y;
    const bool      ver    = (xOff ? ep.internalEdge : ep.leftEdge) && !onVb(vbX, puArea.x);
    const bool      hor    = (yOff ? ep.internalEdge : ep.topEdge) && !onVb(vbY, puArea.y);
    xSetEdgefilterMultiple(cu, dir, puArea, dir == EDGE_VER ? ver : hor, dir == EDGE_VER ? xOff : yOff);
    edges.push_back(dir == EDGE_HOR ? (b.y - cuBlk.y) / 4 : (b.x - cuBlk.x) / 4);

    if ((pu.mergeFlag && pu.mergeType == 1) || cu.affine)
    {
      subBlocks = true;
      if (dir == EDGE_HOR)
      {
        for (SizeType off = subBlockSize; off < puArea.height; off += subBlockSize)
        {
          const int y = area.y + int(off);
          xSetEdgefilterMultiple(cu, EDGE_HOR, Area(area.x, y, area.width, 0), ep.internalEdge && !onVb(vbY, y), true);
          edges.push_back((b.y + int(off) - cuBlk.y) >> 2);
        }
      }
      else
      {
        for (SizeType off = subBlockSize; off < puArea.width; off += subBlockSize)
        {
          const int x = area.x + int(off);
          xSetEdgefilterMultiple(cu, EDGE_VER, Area(x, area.y, 0, area.height), ep.internalEdge && !onVb(vbX, x), true);
          edges.push_back((b.x + int(off) - cuBlk.x) >> 2);
        }
      }
    }
    xSetMaxFilterLengthPQForCodingSubBlocks(dir, cu, pu, subBlocks, subBlockSize, puArea);
  }

  // Mostly listed in order already: the first edge of a unit twice.
  if (!std::is_sorted(edges.begin(), edges.end()))
  {
    std::sort(edges.begin(), edges.end());
  }
  // Along each marked edge in turn, so that the neighbour lookups stay in one unit.
  const unsigned step        = pcv.minCuWidth;
  const SizeType across      = dir == EDGE_VER ? area.width : area.height;
  const SizeType along       = dir == EDGE_VER ? area.height : area.width;
  const auto     strengthsAt = [&](SizeType d) {
    const Position line = dir == EDGE_VER ? area.pos().offset(int(d), 0) : area.pos().offset(0, int(d));
    if (m_markedLines.test(xGridLine(pcv, dir, line)))
    {
      xSetEdgeStrengths(cu, dir, line, along, lookups);
    }
  };
  // A luma unit marks its lines where its listed edges lie (its sub-block
  // edges too when one prediction unit covers it); on a grid of 4 samples
  // those are the only lines to look at.
  const bool listed = hasY && step == 4 && ((dir == EDGE_VER ? area.x : area.y) & 3) == 0 && (!subBlocks || puCovers);
  for (size_t i = 0; listed && i < edges.size(); i++)
  {
    const int e = edges[i];
    if ((i == 0 || e != edges[i - 1]) && e >= 0 && SizeType(4 * e) < across)
    {
      strengthsAt(SizeType(4 * e));
    }
  }
  for (SizeType d = 0; !listed && d < across; d += step)
  {
    strengthsAt(d);
  }

  const bool chroma = pcv.chromaFormat != CHROMA_400 && cu.Cb().valid();
  for (size_t i = 0; i < edges.size(); i++)
  {
    const int e = edges[i];
    if (i > 0 && e == edges[i - 1])
    {
      continue;
    }
    if (hasY)
    {
      xEdgeFilterLuma(cu, dir, e);
    }
    // An intra sub-partition CU filters its chroma at the CU boundary only.
    if (chroma && (cu.ispMode == 0 || e == 0))
    {
      xEdgeFilterChroma(cu, dir, e);
    }
  }
}

bool LoopFilter::xIsPlain(const CodingUnit& cu, const Area& area)
{
  const TransformUnit*  tu = cu.firstTU;
  const PredictionUnit* pu = cu.firstPU;
  return cu.chType == CHANNEL_TYPE_LUMA && cu.Y().valid() && tu != nullptr && tu == cu.lastTU && pu != nullptr
         && pu == cu.lastPU && cu.ispMode == 0 && !cu.affine && !(pu->mergeFlag && pu->mergeType == 1)
         && Area(tu->Y()) == area && Area(pu->Y()) == area;
}

// Only the first edge of a plain unit is an edge: the maps of its cells on
// that line are written, the lengths and strengths derived where the edge
// is filtered, and only that edge filtered.
void LoopFilter::xDeblockPlainCU(CodingUnit& cu, DeblockEdgeDir dir, const Area& area, BsLookups& lookups)
{
  const PreCalcValues& pcv = *cu.cs->preCalc;
  xSetLoopfilterParam(cu, dir, lookups);
  const bool     on    = dir == EDGE_VER ? m_cuEdgeParams.leftEdge : m_cuEdgeParams.topEdge;
  const SizeType along = dir == EDGE_VER ? area.height : area.width;
  const unsigned n     = along >> 2;
  const unsigned inc   = dir == EDGE_VER ? pcv.partsInCtuWidth : 1;
  const unsigned idx0  = xRasterIndex(pcv, area.pos());
  CHECK(n == 0 || idx0 + (n - 1) * inc >= m_bsMap[dir].size(), "Deblocking edge outside the current CTU");
  uint8_t* const bs    = m_bsMap[dir].data() + idx0;
  bool* const    flags = m_edgeFlags[dir].data() + idx0;
  if (!on)
  {
    for (unsigned i = 0; i < n; i++)
    {
      flags[i * inc] = false;
      bs[i * inc]    = 0;
    }
    return;
  }
  if (!xMarkPlainEdge(cu, dir, area, bs, inc, lookups))
  {
    xSetMaxFilterLengthPQFromTransformSizes(dir, cu, *cu.firstTU, lookups.tusP, COMPONENT_Cb);
  }
  // A filter finds nothing to do on an edge without a strength of its own.
  unsigned any = 0;
  for (unsigned i = 0; i < n; i++)
  {
    flags[i * inc] = true;
    any |= bs[i * inc];
  }
  if ((any & 3) != 0)
  {
    xEdgeFilterLuma(cu, dir, 0);
  }
  if ((any & 0x3c) != 0 && pcv.chromaFormat != CHROMA_400 && cu.Cb().valid())
  {
    xEdgeFilterChroma(cu, dir, 0);
  }
}

// Along the first edge of a plain unit, in runs of one P transform unit and
// one P coding unit: the cells' filter lengths and every position's
// strength. Every position there is a transform edge. On a grid of 4 luma
// samples each position has one Cb cell; those are marked in the same runs
// while the P unit's Cb block holds the run's Cb positions. Returns false when
// the Cb cells are left to the caller.
bool LoopFilter::xMarkPlainEdge(const CodingUnit& cu, DeblockEdgeDir dir, const Area& area, uint8_t* bs,
                                unsigned bsInc, BsLookups& lookups)
{
  const bool     ver   = dir == EDGE_VER;
  const SizeType along = ver ? area.height : area.width;
  const SizeType qSize = ver ? area.width : area.height;
  // The unit lies in its CTU; its first and last cells on the edge are in the window.
  const int dx    = xCtuX(COMPONENT_Y, area.x);
  const int dy    = xCtuY(COMPONENT_Y, area.y);
  const int lastX = ver ? dx : xCtuX(COMPONENT_Y, area.x + int(along) - 1);
  const int lastY = ver ? xCtuY(COMPONENT_Y, area.y + int(along) - 1) : dy;
  CHECK(lastX < dx || lastY < dy, "Deblocking edge outside the current CTU");
  const int       cellIdx = (dx >> 2) * DEBLOCK_GRID_SIDE + (dy >> 2);
  EdgeCell*       cell    = &m_cells[COMPONENT_Y][cellIdx];
  const ptrdiff_t cellInc = ver ? 1 : DEBLOCK_GRID_SIDE;
  const auto      endOf   = [&](const CompArea& b) {
    return ver ? int64_t(b.y) + b.height - area.y : int64_t(b.x) + b.width - area.x;
  };
  const bool intraQ = CU::isIntra(cu);
  const bool ciipQ  = hasCiip(cu);

  // The Cb block of the unit: where it is the luma block scaled, its cells
  // lie where the luma cells do, a cell being a unit of 4x4 luma samples.
  const TransformUnit& tuQ    = *cu.firstTU;
  const int            sAlong = ver ? m_chromaShiftY : m_chromaShiftX;
  const int            stepC  = 4 >> sAlong;
  const CompArea*      cbQ    = tuQ.blocks.size() > COMPONENT_Cb && tuQ.blocks[COMPONENT_Cb].valid()
                                  ? &tuQ.blocks[COMPONENT_Cb]
                                  : nullptr;
  EdgeCell* cCell = nullptr;
  if (cbQ != nullptr && cbQ->x == area.x >> m_chromaShiftX && cbQ->y == area.y >> m_chromaShiftY
      && SizeType(ver ? cbQ->height : cbQ->width) == along >> sAlong)
  {
    cCell = &m_cells[COMPONENT_Cb][cellIdx];
  }
  bool cbDone = cbQ == nullptr || cCell != nullptr;

  for (SizeType a = 0; a < along;)
  {
    const Position       posQ = ver ? area.pos().offset(0, int(a)) : area.pos().offset(int(a), 0);
    const Position       posP = ver ? posQ.offset(-1, 0) : posQ.offset(0, -1);
    const TransformUnit* tuP  = lookups.tusP.at(posP, COMPONENT_Y);
    CHECK(tuP == nullptr || !tuP->blocks[COMPONENT_Y].valid(), "No transform block at the P side of an edge");
    const CodingUnit* cuP = lookups.cusP.at(posP);
    CHECK(cuP == nullptr, "No coding unit at the P side of an edge");
    const CompArea& pb     = tuP->blocks[COMPONENT_Y];
    const int64_t   end    = std::min<int64_t>(along, std::min(endOf(pb), endOf(cuP->blocks[COMPONENT_Y])));
    const SizeType  count  = SizeType(std::max<int64_t>(end - a + 3, 4) / 4);
    uint8_t         lenP   = 0;
    uint8_t         lenQ   = 0;
    lumaLengths(qSize, ver ? pb.width : pb.height, lenP, lenQ);
    const EdgeCell mark{ m_stamp, lenP, lenQ, true };
    for (SizeType i = 0; i < count; i++, cell += cellInc)
    {
      *cell = mark;
    }
    if (cCell != nullptr)
    {
      // The Cb block that holds the run's first and last Cb position on the P side holds all.
      const int       k0    = int(a >> 2) * stepC;
      const int       k1    = k0 + int(count - 1) * stepC;
      const CompArea* cbP   = tuP->blocks.size() > COMPONENT_Cb && tuP->cu != nullptr && tuP->cu->ispMode == 0
                                  && tuP->blocks[COMPONENT_Cb].valid()
                                ? &tuP->blocks[COMPONENT_Cb]
                                : nullptr;
      const auto      posPC = [&](int k) {
        return ver ? Position(cbQ->x - 1, cbQ->y + k) : Position(cbQ->x + k, cbQ->y - 1);
      };
      if (cbP != nullptr && cbP->contains(posPC(k0)) && cbP->contains(posPC(k1)))
      {
        const uint8_t  len = chromaLength(ver ? cbQ->width : cbQ->height, ver ? cbP->width : cbP->height);
        const EdgeCell cMark{ m_stamp, len, len, true };
        for (SizeType i = 0; i < count; i++, cCell += cellInc)
        {
          *cCell = cMark;
        }
      }
      else
      {
        cCell  = nullptr;
        cbDone = false;
      }
    }

    unsigned uniform = 0;
    if (intraStrength(cu, intraQ, *cuP, uniform))
    {
      for (SizeType i = 0; i < count; i++, bs += bsInc)
      {
        *bs = uint8_t(uniform);
      }
      a += count * 4;
      continue;
    }
    // A transform edge throughout: unless either side combines intra and
    // inter prediction, the coefficients decide, and the motion where they
    // leave the luma strength open.
    const bool     ciip  = ciipQ || hasCiip(*cuP);
    const unsigned value = ciip ? BS_ALL_STRONG : xCodedStrength(lookups);
    if (ciip || (value & 3) == 1)
    {
      for (SizeType i = 0; i < count; i++, bs += bsInc)
      {
        *bs = uint8_t(value);
      }
      a += count * 4;
      continue;
    }
    // The motion of the run's positions on both sides, one entry per position.
    ptrdiff_t               inc     = 0;
    ptrdiff_t               toP     = 0;
    const MotionInfo* const motionQ = xMotionRun(posQ, dir, count, inc, toP);
    const MotionInfo* const motionP = motionQ + toP;
    const bool              uni     = xUniPrediction(cu, *cuP);
    for (SizeType i = 0; i < count; i++, bs += bsInc)
    {
      *bs = uint8_t(value + xMotionIncrement(cu, *cuP, motionQ[ptrdiff_t(i) * inc], motionP[ptrdiff_t(i) * inc], uni,
                                             lookups.motion));
    }
    a += count * 4;
  }
  return cbDone;
}

const MotionInfo* LoopFilter::xMotionRun(const Position& pos, DeblockEdgeDir dir, SizeType count, ptrdiff_t& inc,
                                         ptrdiff_t& toP) const
{
  const bool hor = dir == EDGE_HOR;
  const int  x   = (pos.x - m_motionOrg.x) >> 2;
  const int  y   = (pos.y - m_motionOrg.y) >> 2;
  CHECK(x < (hor ? 0 : 1) || y < (hor ? 1 : 0) || x + (hor ? int(count) : 1) > int(m_motion.width)
          || y + (hor ? 1 : int(count)) > int(m_motion.height),
        "Deblocking motion outside the picture");
  inc = hor ? 1 : m_motion.stride;
  toP = hor ? -ptrdiff_t(m_motion.stride) : -1;
  return m_motion.bufAt(x, y);
}

// Only the side the current direction filters is looked at.
void LoopFilter::xSetLoopfilterParam(const CodingUnit& cu, DeblockEdgeDir dir, BsLookups& lookups)
{
  m_cuEdgeParams = CuEdgeParams();
  if (cu.slice->getDeblockingFilterDisable())
  {
    return;
  }
  m_cuEdgeParams.internalEdge = true;
  const Position pos          = cu.blocks[channelBlock(cu.chType)].pos();
  const PPS&     pps          = *cu.cs->pps;
  const auto     across       = [&](const Position& n) {
    const CodingUnit* other = lookups.cusP.at(n);
    if (other == nullptr)
    {
      return false;
    }
    lookups.tusP.prefer(other->lastTU);
    return filterAcross(cu, *other, pps);
  };
  m_cuEdgeParams.leftEdge = dir == EDGE_VER && pos.x > 0 && across(pos.offset(-1, 0));
  m_cuEdgeParams.topEdge  = dir == EDGE_HOR && pos.y > 0 && across(pos.offset(0, -1));
}

void LoopFilter::xSetEdgefilterMultiple(const CodingUnit& cu, DeblockEdgeDir dir, const Area& area, bool value,
                                        bool flagsOnly)
{
  const PreCalcValues& pcv  = *cu.cs->preCalc;
  const unsigned       n    = dir == EDGE_VER ? area.height / pcv.minCuHeight : area.width / pcv.minCuWidth;
  const unsigned       step = dir == EDGE_VER ? pcv.partsInCtuWidth : 1;
  unsigned             idx  = xRasterIndex(pcv, area.pos());
  if (value && n > 0)
  {
    m_markedLines.set(xGridLine(pcv, dir, area.pos()));
  }
  for (unsigned i = 0; i < n; i++, idx += step)
  {
    m_edgeFlags[dir][idx] = value;
    if (!flagsOnly)
    {
      m_bsMap[dir][idx] = value ? 1 : 0;
    }
  }
}

void LoopFilter::xSetMaxFilterLengthPQFromTransformSizes(DeblockEdgeDir dir, const CodingUnit& cu,
                                                         const TransformUnit& tu, TuCache& tusP, ComponentID firstComp)
{
  const PreCalcValues& pcv = *cu.cs->preCalc;
  // The Cr block lies where the Cb block does and the chroma filter reads the
  // lengths of Cb only, so Cr is not measured.
  const uint32_t numComp = std::min<uint32_t>(uint32_t(tu.blocks.size()), COMPONENT_Cr);
  for (uint32_t c = firstComp; c < numComp; c++)
  {
    const ComponentID comp = ComponentID(c);
    const CompArea&   b    = tu.blocks[comp];
    if (!b.valid())
    {
      continue;
    }
    const CompArea& cb = cu.blocks[comp];
    const bool      on = dir == EDGE_VER ? (b.x == cb.x ? m_cuEdgeParams.leftEdge : m_cuEdgeParams.internalEdge)
                                         : (b.y == cb.y ? m_cuEdgeParams.topEdge : m_cuEdgeParams.internalEdge);
    if (!on)
    {
      continue;
    }
    const int       sx    = comp == COMPONENT_Y ? 0 : m_chromaShiftX;
    const int       sy    = comp == COMPONENT_Y ? 0 : m_chromaShiftY;
    const int       step  = std::max(1, int(dir == EDGE_HOR ? pcv.minCuWidth >> sx : pcv.minCuHeight >> sy));
    const SizeType  along = dir == EDGE_HOR ? b.width : b.height;
    const SizeType  qSize = dir == EDGE_HOR ? b.height : b.width;
    ptrdiff_t       inc   = 0;
    EdgeCell*       cell  = xEdgeCells(comp, dir, b.pos(), int(along) - 1, step, inc);
    for (SizeType k = 0; k < along;)
    {
      const Position p = dir == EDGE_HOR ? Position(b.x + int(k), b.y - 1) : Position(b.x - 1, b.y + int(k));
      const TransformUnit* tuP = tusP.at(p, comp);
      CHECK(tuP == nullptr || !tuP->blocks[comp].valid(), "No transform block at the P side of an edge");
      const CompArea& pb    = tuP->blocks[comp];
      const SizeType  pSize = dir == EDGE_HOR ? pb.height : pb.width;
      uint8_t         lenP  = 0;
      uint8_t         lenQ  = 0;
      if (comp == COMPONENT_Y)
      {
        lumaLengths(qSize, pSize, lenP, lenQ);
      }
      else
      {
        lenP = lenQ = chromaLength(qSize, pSize);
      }
      // The P block answers the lookups of every later position it covers.
      const int64_t  pEnd  = dir == EDGE_HOR ? int64_t(pb.x) + pb.width - b.x : int64_t(pb.y) + pb.height - b.y;
      const int64_t  end   = tusP.reusable(comp) ? std::min<int64_t>(along, pEnd) : 0;
      const SizeType count = int64_t(k) + step < end ? SizeType((end - int64_t(k) + step - 1) / step) : 1;
      const EdgeCell mark{ m_stamp, lenP, lenQ, true };
      if (cell != nullptr)
      {
        for (SizeType i = 0; i < count; i++, cell += inc)
        {
          *cell = mark;
        }
      }
      else
      {
        xMarkTransEdge(comp, dir, dir == EDGE_HOR ? Position(b.x + int(k), b.y) : Position(b.x, b.y + int(k)),
                       count, step, mark);
      }
      k += count * step;
    }
  }
}

LoopFilter::EdgeCell* LoopFilter::xEdgeCells(ComponentID c, DeblockEdgeDir dir, const Position& first, int span,
                                             int step, ptrdiff_t& inc)
{
  const bool hor = dir == EDGE_HOR;
  const int  ux  = m_cellLog2X[c];
  const int  uy  = m_cellLog2Y[c];
  const int  dx  = first.x - m_orgX[c];
  const int  dy  = first.y - m_orgY[c];
  // On the grid, a whole number of cells apart, inside the window.
  const int  offGrid  = (dx & ((1 << ux) - 1)) | (dy & ((1 << uy) - 1)) | (step & ((1 << (hor ? ux : uy)) - 1));
  const bool inWindow = dx >= 0 && dy >= 0 && span >= 0 && (hor ? dx + span : dx) < m_winW[c]
                        && (hor ? dy : dy + span) < m_winH[c];
  if (offGrid != 0 || !inWindow)
  {
    return nullptr;
  }
  inc = hor ? (step >> ux) * DEBLOCK_GRID_SIDE : step >> uy;
  return &m_cells[c][(dx >> ux) * DEBLOCK_GRID_SIDE + (dy >> uy)];
}

void LoopFilter::xMarkTransEdge(ComponentID c, DeblockEdgeDir dir, const Position& first, SizeType count, int step,
                                const EdgeCell& mark)
{
  for (SizeType i = 0; i < count; i++)
  {
    const int a = int(i) * step;
    xCell(c, dir == EDGE_HOR ? first.offset(a, 0) : first.offset(0, a)) = mark;
  }
}

void LoopFilter::xSetMaxFilterLengthPQForCodingSubBlocks(DeblockEdgeDir dir, const CodingUnit& cu,
                                                         const PredictionUnit& pu, const bool& subBlocks,
                                                         const int& subBlockSize, const Area& puArea)
{
  if (!subBlocks || !pu.Y().valid())
  {
    return;
  }
  const PreCalcValues& pcv    = *cu.cs->preCalc;
  const bool           hor    = dir == EDGE_HOR;
  const int            across = int(hor ? puArea.height : puArea.width);
  const int            along  = int(hor ? puArea.width : puArea.height);
  const int            stepAl = int(hor ? pcv.minCuWidth : pcv.minCuHeight);
  const auto           edgeAt = [&](int d, int a, int delta) {
    return hor ? xIsTransEdge(COMPONENT_Y, pu.lx() + a, pu.ly() + d + delta)
                         : xIsTransEdge(COMPONENT_Y, pu.lx() + d + delta, pu.ly() + a);
  };
  for (int d = 0; d < across; d += subBlockSize)
  {
    for (int a = 0; a < along; a += stepAl)
    {
      const Position pos  = hor ? Position(pu.lx() + a, pu.ly() + d) : Position(pu.lx() + d, pu.ly() + a);
      uint8_t&       lenP = xLenP(COMPONENT_Y, pos);
      uint8_t&       lenQ = xLenQ(COMPONENT_Y, pos);
      if (edgeAt(d, a, 0))
      {
        lenQ = std::min<uint8_t>(lenQ, 5);
        if (d > 0)
        {
          lenP = std::min<uint8_t>(lenP, 5);
        }
      }
      else if (d == 0)
      {
        lenP = lenQ = 3;
      }
      else if (edgeAt(d, a, -4) || edgeAt(d, a, 4) || d + 4 >= across)
      {
        lenP = lenQ = 1;
      }
      else if (d + 8 >= across || edgeAt(d, a, -8) || edgeAt(d, a, 8))
      {
        lenP = lenQ = 2;
      }
      else
      {
        lenP = lenQ = 3;
      }
    }
  }
}

// Along one edge line of the coding unit, the positions that share the P
// coding unit and, off intra units, both transform units take their
// strength from one decision; only the motion rule is asked per position.
void LoopFilter::xSetEdgeStrengths(const CodingUnit& cu, DeblockEdgeDir dir, const Position& start, SizeType along,
                                   BsLookups& lookups)
{
  const CodingStructure& cs    = *cu.cs;
  const PreCalcValues&   pcv   = *cs.preCalc;
  const bool             hasY  = cu.Y().valid();
  const ComponentID      chBlk = channelBlock(cu.chType);
  const int              sx    = hasY || cu.chromaFormat == CHROMA_444 ? 0 : 1;
  const int              sy    = hasY || cu.chromaFormat != CHROMA_420 ? 0 : 1;
  const int              shift = dir == EDGE_VER ? sy : sx;
  const int64_t          base  = dir == EDGE_VER ? start.y : start.x;
  const SizeType         step  = pcv.minCuWidth;
  // Where a block of the channel ends along the edge, relative to start in luma samples.
  const auto endOf = [&](const CompArea& b) {
    return ((dir == EDGE_VER ? int64_t(b.y) + b.height : int64_t(b.x) + b.width) << shift) - base;
  };
  const bool intraQ = CU::isIntra(cu);
  const bool ciipQ  = hasCiip(cu);

  for (SizeType a = 0; a < along;)
  {
    const Position pos = dir == EDGE_VER ? start.offset(0, int(a)) : start.offset(int(a), 0);
    if (!m_edgeFlags[dir][xRasterIndex(pcv, pos)])
    {
      a += step;
      continue;
    }
    const Position    posQ = hasY ? pos : Position(pos.x >> sx, pos.y >> sy);
    const Position    posP = dir == EDGE_VER ? posQ.offset(-1, 0) : posQ.offset(0, -1);
    const CodingUnit* cuP  = lookups.cusP.at(posP);
    CHECK(cuP == nullptr, "No coding unit at the P side of an edge");
    int64_t end = std::min<int64_t>(along, endOf(cuP->blocks[chBlk]));

    unsigned   uniform = 0;
    const bool mixed   = !intraStrength(cu, intraQ, *cuP, uniform);
    if (mixed)
    {
      const TransformUnit* tuQ = lookups.tusQ.at(posQ, chBlk);
      const TransformUnit* tuP = lookups.tusP.at(posP, chBlk);
      // A unit the cache does not reuse answers its own position only.
      end = std::min(end, lookups.tusQ.reusable(chBlk) ? endOf(tuQ->blocks[chBlk]) : 0);
      end = std::min(end, lookups.tusP.reusable(chBlk) ? endOf(tuP->blocks[chBlk]) : 0);
    }
    const SizeType runEnd = SizeType(std::max<int64_t>(end, int64_t(a) + 1));
    if (!mixed)
    {
      for (; a < runEnd; a += step)
      {
        const unsigned idx = xRasterIndex(pcv, dir == EDGE_VER ? start.offset(0, int(a)) : start.offset(int(a), 0));
        if (m_edgeFlags[dir][idx])
        {
          m_bsMap[dir][idx] = uint8_t(uniform);
        }
      }
      continue;
    }

    InterRun run{ ciipQ || hasCiip(*cuP), xUniPrediction(cu, *cuP) };
    for (; a < runEnd; a += step)
    {
      const Position at  = dir == EDGE_VER ? start.offset(0, int(a)) : start.offset(int(a), 0);
      const unsigned idx = xRasterIndex(pcv, at);
      if (!m_edgeFlags[dir][idx])
      {
        continue;
      }
      m_bsMap[dir][idx] = uint8_t(xInterStrength(cu, *cuP, at, dir, m_bsMap[dir][idx] != 0, run, lookups));
    }
  }
}

bool LoopFilter::xUniPrediction(const CodingUnit& cuQ, const CodingUnit& cuP)
{
  return cuQ.slice->getSliceType() != B_SLICE && cuP.slice->getSliceType() != B_SLICE;
}

// Strength of one position of an edge between two units neither of which is
// intra; transEdge tells whether it is a transform edge.
unsigned LoopFilter::xInterStrength(const CodingUnit& cu, const CodingUnit& cuP, const Position& at, DeblockEdgeDir dir,
                                    bool transEdge, InterRun& run, BsLookups& lookups)
{
  unsigned bs = 0;
  if (transEdge)
  {
    if (run.ciip)
    {
      return BS_ALL_STRONG;
    }
    if (run.coded < 0)
    {
      run.coded = int(xCodedStrength(lookups));
    }
    bs = unsigned(run.coded);
  }
  if ((bs & 3) == 1)
  {
    return bs;
  }
  if (run.ciip)
  {
    return 1;
  }
  if (!cu.Y().valid())
  {
    return bs;
  }
  const MotionInfo& miQ = cu.cs->getMotionInfo(at);
  const MotionInfo& miP = cuP.cs->getMotionInfo(dir == EDGE_VER ? at.offset(-1, 0) : at.offset(0, -1));
  return bs + xMotionIncrement(cu, cuP, miQ, miP, run.uni, lookups.motion);
}

unsigned LoopFilter::xMotionIncrement(const CodingUnit& cu, const CodingUnit& cuP, const MotionInfo& miQ,
                                      const MotionInfo& miP, bool uni, MotionMemo& memo)
{
  // Motion the memo answers for passed the checks below with the same P unit.
  if (memo.answers(&cuP, miP, miQ))
  {
    return memo.increment();
  }
  if (uni)
  {
    // The second test reads the Q side's motion under the P side's mode.
    // Palette units keep the zeroed motion of the field (index 0) and intra
    // block copy units carry index 16, so no conforming stream gets here.
    CHECK_AT(CU::isInter(cuP) && miP.refIdx[0] < 0, "xGetBoundaryStrengthSingle", LOOPFILTER_PATH, 842,
             "Invalid reference picture list index");
    CHECK_AT(CU::isInter(cuP) && miQ.refIdx[0] < 0, "xGetBoundaryStrengthSingle", LOOPFILTER_PATH, 843,
             "Invalid reference picture list index");
  }
  return xMotionStrength(cu, cuP, uni, miP, miQ, memo);
}

// Strength bits of a transform edge from the coded-block flags and the joint
// chroma coding of the transform units both caches hold.
unsigned LoopFilter::xCodedStrength(const BsLookups& lookups)
{
  // A monochrome unit holds no chroma blocks to look at; a flag field of
  // zero reads as not coded whatever the block, so only a set field is
  // looked at closely.
  const auto coded = [](const TransformUnit* tu, ComponentID c) {
    return tu != nullptr && size_t(c) < tu->blocks.size() && tu->cbf[c] != 0 && TU::getCbf(*tu, c);
  };
  const auto     cbf   = [&](ComponentID c) { return coded(lookups.tusQ.unit(), c) || coded(lookups.tusP.unit(), c); };
  const auto     joint = [](const TransformUnit* tu) { return tu != nullptr && tu->jointCbCr != 0; };
  const bool     jcc   = joint(lookups.tusQ.unit()) || joint(lookups.tusP.unit());
  unsigned       bs    = cbf(COMPONENT_Y) ? 1u : 0u;
  bs |= (cbf(COMPONENT_Cb) || jcc) ? 1u << 2 : 0u;
  bs |= (cbf(COMPONENT_Cr) || jcc) ? 1u << 4 : 0u;
  return bs;
}

// What the motion on both sides of an edge adds to the strength, remembered.
unsigned LoopFilter::xMotionStrength(const CodingUnit& cuQ, const CodingUnit& cuP, bool uni, const MotionInfo& miP,
                                     const MotionInfo& miQ, MotionMemo& memo)
{
  unsigned increment = 0;
  if (uni)
  {
    const auto list0Ref = [](const CodingUnit& c, const MotionInfo& mi) -> const Picture* {
      if (CU::isIBC(c))
      {
        return c.slice->getPic();
      }
      return mi.refIdx[0] < 0 ? nullptr : c.slice->getRefPic(REF_PIC_LIST_0, mi.refIdx[0]);
    };
    const bool differ = list0Ref(cuP, miP) != list0Ref(cuQ, miQ) || vectorsDiffer(miP.mv[0], miQ.mv[0]);
    increment         = differ ? 1 : 0;
  }
  else
  {
    increment = biMotionIncrement(sideMotion(cuP, miP), sideMotion(cuQ, miQ));
  }
  memo.remember(&cuP, miP, miQ, increment);
  return increment;
}

// ---------------------------------------------------------------------------
// LADF
// ---------------------------------------------------------------------------

void LoopFilter::deriveLADFShift(const Pel* src, int stride, int& shift, DeblockEdgeDir dir, const SPS& sps)
{
  shift = sps.getLadfQpOffset(0);
  if (sps.getLadfNumIntervals() < 2)
  {
    return;
  }
  const int      s3    = 3 * stride;
  const uint32_t level = dir == EDGE_VER ? uint32_t(src[0] + src[s3] + src[-1] + src[s3 - 1]) >> 2
                                         : uint32_t(src[0] + src[3] + src[-stride] + src[3 - stride]) >> 2;
  for (int k = 1; k < sps.getLadfNumIntervals(); k++)
  {
    // The level is unsigned and so is the comparison, as in the draft.
    if (level > uint32_t(sps.getLadfIntervalLowerBound(k)))
    {
      shift = sps.getLadfQpOffset(k);
    }
    else
    {
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Luma sample filter
// ---------------------------------------------------------------------------

void LoopFilter::xEdgeFilterLuma(const CodingUnit& cu, DeblockEdgeDir dir, int edge)
{
  CodingStructure&     cs       = *cu.cs;
  const PreCalcValues& pcv      = *cs.preCalc;
  const SPS&           sps      = *cs.sps;
  const PPS&           pps      = *cs.pps;
  const int            g        = int(pcv.minCuWidth);
  const int            offset   = edge * g;
  const unsigned       parts    = dir == EDGE_VER ? cu.lheight() / pcv.minCuHeight : cu.lwidth() / pcv.minCuWidth;
  const unsigned       idxStep  = dir == EDGE_VER ? pcv.partsInCtuWidth : 1;
  const Position       first    = dir == EDGE_VER ? Position(cu.lx() + offset, cu.ly()) : Position(cu.lx(), cu.ly() + offset);
  const uint8_t* const bsRow    = &m_bsMap[dir][xRasterIndex(pcv, first)];
  // Positions off the 4-sample grid are never filtered.
  if ((dir == EDGE_HOR ? first.y : first.x) % 4 != 0)
  {
    return;
  }
  unsigned k = 0;
  while (k < parts && (bsRow[k * idxStep] & 3) == 0)
  {
    k++;
  }
  if (k == parts)
  {
    return;
  }

  const bool      ladf     = sps.sps_ladf_enabled_flag;
  const int       bd       = sps.bit_depth[CHANNEL_TYPE_LUMA];
  const PelBuf    buf      = xRecoBuf(cu.Y());
  const ptrdiff_t stride   = buf.stride;
  Pel* const      base     = dir == EDGE_VER ? buf.bufAt(offset, 0) : buf.bufAt(0, offset);
  const bool      keepQ    = keepsSamples(cu, sps, pps);
  const int       tcDiv2   = cu.slice->getDeblockingFilterTcOffsetDiv2();
  const int       betaDiv2 = cu.slice->getDeblockingFilterBetaOffsetDiv2();
  const bool      ctuTop   = dir == EDGE_HOR && (uint32_t(first.y) & pcv.ctuHeightMask) == 0;
  const int       segments = std::max(1, g / 4);
  const ClpRng&   range    = cs.slice->getClpRngs().comp[COMPONENT_Y];
  // The short filters in lanes serve the segments whose samples the lanes
  // hold exactly, whose sides keep none and take no long filter (a P side
  // of four samples or more takes none at the top of a CTU).
  const bool      lanesQ   = range.bd <= LUMA_LANES_MAX_BIT_DEPTH && !keepQ;
  const int       shortP   = ctuTop ? INT_MAX : 3;
  // The cells of the parts lie a fixed step apart in the CTU's array: those
  // of the first and the last part with a strength are looked up (which
  // checks their positions), the others follow; a cell of an earlier CTU
  // reads as cleared.
  const auto      partPos  = [&](unsigned n) {
    return dir == EDGE_VER ? first.offset(0, int(n) * g) : first.offset(int(n) * g, 0);
  };
  const EdgeCell* cells    = &xCell(COMPONENT_Y, partPos(k));
  const bool      onGrid   = cells != &m_offGridCell;
  const ptrdiff_t cellStep = ptrdiff_t(g / 4) * (dir == EDGE_VER ? 1 : DEBLOCK_GRID_SIDE);
  const unsigned  firstK   = k;
  unsigned        lastK    = parts - 1;
  while ((bsRow[lastK * idxStep] & 3) == 0)
  {
    lastK--;
  }
  xCell(COMPONENT_Y, partPos(lastK));

  // Along the edge in the direction's own code: the P unit, its QP and
  // whether it keeps its samples hold until the parts leave its block.
  const auto filterParts = [&](auto horizontal) {
    constexpr bool    HOR      = decltype(horizontal)::value;
    const ptrdiff_t   alongOff = HOR ? 1 : stride;
    const int         acrossP  = (HOR ? first.y : first.x) - g;
    CuCache           cusP(cs, CHANNEL_TYPE_LUMA);
    const CodingUnit* cuP   = nullptr;
    int               pEnd  = INT_MIN;   // where the P unit's block ends along the edge
    int64_t           qpAvg = 0;
    bool              lanesP = false;   // whether the short filters in lanes serve the P unit's segments
    LumaSegment       seg;
    seg.range = &range;
    seg.keepQ = keepQ;
    // tC and beta of the last QP and strength, reused while both stay.
    int64_t  lastQp = INT64_MIN;
    unsigned lastBs = 0;
    // Segments for the short filters in lanes wait for the next ones: those
    // that follow directly with the same parameters are filtered side by
    // side, up to four at once.
    struct Pending
    {
      Pel* src      = nullptr;
      int  segments = 0;
      int  tc = 0, beta = 0;
      bool second = false, strong = false;
    } pending;
    const auto flush = [&]() {
      Pel* const src = pending.src;
      const int  n   = pending.segments;
      if (n == 4)
      {
        m_shortSegments16[dir](src, stride, pending.tc, pending.beta, pending.second, pending.strong, range);
      }
      else
      {
        if (n >= 2)
        {
          lumaShortSegments<HOR, 8>(src, stride, pending.tc, pending.beta, pending.second, pending.strong, range);
        }
        if ((n & 1) != 0)
        {
          lumaShortSegments<HOR, 4>(src + ptrdiff_t(n - 1) * 4 * alongOff, stride, pending.tc, pending.beta,
                                    pending.second, pending.strong, range);
        }
      }
      pending.segments = 0;
    };
    // count adjacent segments from segSrc on with the parameters of seg.
    const auto shortSegments = [&](Pel* segSrc, int count, bool second, bool strong) {
      while (count > 0)
      {
        if (pending.segments > 0
            && (pending.segments == 4 || segSrc != pending.src + ptrdiff_t(pending.segments) * 4 * alongOff
                || seg.tc != pending.tc || seg.beta != pending.beta || second != pending.second
                || strong != pending.strong))
        {
          flush();
        }
        if (pending.segments == 0)
        {
          pending = Pending{ segSrc, 0, seg.tc, seg.beta, second, strong };
        }
        const int take = std::min(count, 4 - pending.segments);
        pending.segments += take;
        segSrc += ptrdiff_t(take) * 4 * alongOff;
        count -= take;
      }
    };
    for (; k < parts; k++)
    {
      const unsigned bs = bsRow[k * idxStep] & 3;
      if (bs == 0)
      {
        continue;
      }
      const int along = (HOR ? first.x : first.y) + int(k) * g;
      if (along >= pEnd)
      {
        const CodingUnit* found = cusP.at(HOR ? Position(along, acrossP) : Position(acrossP, along));
        CHECK(found == nullptr, "No coding unit at the P side of an edge");
        if (found != cuP)
        {
          CHECK_AT(!filterAcross(cu, *found, pps), "xEdgeFilterLuma", LOOPFILTER_PATH, (dir == EDGE_VER ? 984 : 988),
                   "Neighbour not available");
          seg.keepP = keepsSamples(*found, sps, pps);
          lanesP    = lanesQ && !seg.keepP;
          cuP       = found;
        }
        const CompArea& b = cuP->blocks[COMPONENT_Y];
        pEnd              = HOR ? b.x + int(b.width) : b.y + int(b.height);
        qpAvg             = (int64_t(cuP->qp) + cu.qp + 1) >> 1;
      }

      Pel* const partSrc = base + ptrdiff_t(k) * g * alongOff;
      int64_t    qp      = qpAvg;
      if (ladf)
      {
        int shift = 0;
        deriveLADFShift(partSrc, int(stride), shift, dir, sps);
        qp += shift;
      }
      if (qp != lastQp || bs != lastBs)
      {
        seg.tc   = xCalcTc(qp, int(bs), tcDiv2, bd);
        seg.beta = xCalcBeta(qp, betaDiv2, bd);
        lastQp   = qp;
        lastBs   = bs;
      }

      const EdgeCell* cell = onGrid ? cells + ptrdiff_t(k - firstK) * cellStep : &xCell(COMPONENT_Y, partPos(k));
      const bool      live = cell->stamp == m_stamp;
      const int       lenP = live ? cell->lenP : 0;
      const int       lenQ = live ? cell->lenQ : 0;
      // Most segments take the short filters in lanes, straight away, with
      // the parts after them that share their strength, P unit and lengths
      // (and so their tC and beta, unless the QP shifts per part).
      if (lanesP && lenP <= shortP && lenQ < 4)
      {
        unsigned same = 1;
        while (!ladf && k + same < parts && (bsRow[(k + same) * idxStep] & 3) == bs
               && along + int(same) * g < pEnd)
        {
          const EdgeCell* next = onGrid ? cell + ptrdiff_t(same) * cellStep : &xCell(COMPONENT_Y, partPos(k + same));
          const bool      nextLive = next->stamp == m_stamp;
          if ((nextLive ? next->lenP : 0) != lenP || (nextLive ? next->lenQ : 0) != lenQ)
          {
            break;
          }
          same++;
        }
        const int shortest = std::min(lenP, lenQ);
        shortSegments(partSrc, int(same) * segments, shortest > 1, shortest > 2);
        k += same - 1;
        continue;
      }
      seg.lenP   = lenP > 5 && cuP->affine ? 5 : lenP;
      seg.lenQ   = lenQ;
      seg.largeP = lenP >= 4 && !ctuTop;
      seg.largeQ = lenQ > 3;
      flush();
      for (int s = 0; s < segments; s++)
      {
        xFilterLumaSegment<HOR>(partSrc + ptrdiff_t(s) * 4 * alongOff, stride, seg);
      }
    }
    flush();
  };
  if (dir == EDGE_VER)
  {
    filterParts(std::false_type());
  }
  else
  {
    filterParts(std::true_type());
  }
}

template<bool HOR> void LoopFilter::xFilterLumaSegment(Pel* src, ptrdiff_t stride, const LumaSegment& seg)
{
  const ptrdiff_t lineOff  = HOR ? stride : 1;
  const ptrdiff_t alongOff = HOR ? 1 : stride;
  const int       tc       = seg.tc;
  const int       beta     = seg.beta;
  const int       lenP     = seg.lenP;
  const int       lenQ     = seg.lenQ;
  const bool      largeP   = seg.largeP;
  const bool      largeQ   = seg.largeQ;
  const bool      keep     = seg.keepP || seg.keepQ;
  const int       cutOff   = 10 * tc;
  const bool      secondAllowed = lenP > 1 && lenQ > 1;
  const bool      strongAllowed = lenP > 2 && lenQ > 2;
  const Line      l0{ src, int(lineOff) };
  const Line      l3{ src + 3 * alongOff, int(lineOff) };
  const auto      sideP = [](const Line& l) { return secondDiff(l.p(2), l.p(1), l.p(0)); };
  const auto      sideQ = [](const Line& l) { return secondDiff(l.q(2), l.q(1), l.q(0)); };

  if (largeP || largeQ)
  {
    const int  dp0 = sideP(l0), dq0 = sideQ(l0), dp3 = sideP(l3), dq3 = sideQ(l3);
    const auto dpL = [&](const Line& l, int dp) { return largeP ? (dp + secondDiff(l.p(5), l.p(4), l.p(3)) + 1) >> 1 : dp; };
    const auto dqL = [&](const Line& l, int dq) { return lenQ >= 4 ? (dq + secondDiff(l.q(5), l.q(4), l.q(3)) + 1) >> 1 : dq; };
    const int  dpL0 = dpL(l0, dp0), dqL0 = dqL(l0, dq0), dpL3 = dpL(l3, dp3), dqL3 = dqL(l3, dq3);
    const auto lineOk = [&](const Line& l, int dpL_, int dqL_) {
      int sp = std::abs(l.p(3) - l.p(0));
      if (largeP)
      {
        sp = (sp + std::abs(l.p(3) - l.p(lenP == 5 ? 5 : 7)) + 1) >> 1;
      }
      int sq = std::abs(l.q(3) - l.q(0));
      if (lenQ >= 4)
      {
        sq = (sq + std::abs(l.q(lenQ == 5 ? 5 : 7) - l.q(3)) + 1) >> 1;
      }
      return 2 * (dpL_ + dqL_) < (beta >> 2) && sp + sq < ((3 * beta) >> 5)
             && std::abs(l.p(0) - l.q(0)) < ((5 * tc + 1) >> 1);
    };
    if (dpL0 + dqL0 + dpL3 + dqL3 < beta && lineOk(l0, dpL0, dqL0) && lineOk(l3, dpL3, dqL3))
    {
      for (int i = 0; i < 4; i++)
      {
        if (keep)
        {
          xFilterLumaLine(src + i * alongOff, int(lineOff), tc, true, seg.keepP, seg.keepQ, cutOff, secondAllowed,
                          secondAllowed, *seg.range, largeP, largeQ, lenP, lenQ);
        }
        else
        {
          xFilteringPandQ(src + i * alongOff, int(lineOff), largeP ? lenP : 3, largeQ ? lenQ : 3, tc);
        }
      }
      return;
    }
  }

  if (!keep && seg.range->bd <= LUMA_LANES_MAX_BIT_DEPTH)
  {
    lumaShortSegments<HOR, 4>(src, stride, tc, beta, secondAllowed, strongAllowed, *seg.range);
    return;
  }
  const int dp0 = sideP(l0), dq0 = sideQ(l0), dp3 = sideP(l3), dq3 = sideQ(l3);
  if (dp0 + dq0 + dp3 + dq3 >= beta)
  {
    return;
  }
  const int  sideThr    = (beta + (beta >> 1)) >> 3;
  const bool secondP    = secondAllowed && dp0 + dp3 < sideThr;
  const bool secondQ    = secondAllowed && dq0 + dq3 < sideThr;
  const auto strongLine = [&](const Line& l, int dp, int dq) {
    return 2 * (dp + dq) < (beta >> 2) && std::abs(l.p(3) - l.p(0)) + std::abs(l.q(3) - l.q(0)) < (beta >> 3)
           && std::abs(l.p(0) - l.q(0)) < ((5 * tc + 1) >> 1);
  };
  const bool strong = strongAllowed && strongLine(l0, dp0, dq0) && strongLine(l3, dp3, dq3);
  if (keep)
  {
    for (int i = 0; i < 4; i++)
    {
      xFilterLumaLine(src + i * alongOff, int(lineOff), tc, strong, seg.keepP, seg.keepQ, cutOff, secondP, secondQ,
                      *seg.range, false, false, 7, 7);
    }
  }
  else if (strong)
  {
    for (int i = 0; i < 4; i++)
    {
      lumaStrongLine(src + i * alongOff, int(lineOff), tc);
    }
  }
  else
  {
    for (int i = 0; i < 4; i++)
    {
      lumaWeakLine(src + i * alongOff, int(lineOff), tc, cutOff, secondP, secondQ, *seg.range);
    }
  }
}

void LoopFilter::xFilterLumaLine(Pel* src, int offset, int tc, bool strong, bool noFilterP, bool noFilterQ, int cutOff,
                                 bool secondP, bool secondQ, const ClpRng& range, bool largeP, bool largeQ, int lenP,
                                 int lenQ)
{
  const Line l{ src, offset };
  // Only the samples a filter may change are saved, so a short block at the
  // picture's edge is never read beyond its last filtered sample.
  const int nP = largeP ? 7 : 3;
  const int nQ = largeQ ? 7 : 3;
  Pel       p[7], q[7];
  for (int i = 0; i < nP; i++)
  {
    p[i] = Pel(l.p(i));
  }
  for (int i = 0; i < nQ; i++)
  {
    q[i] = Pel(l.q(i));
  }
  Pel* const pOut = src - offset;
  const auto setP = [&](int i, int v) { pOut[-i * offset] = Pel(v); };
  const auto setQ = [&](int i, int v) { src[i * offset] = Pel(v); };

  if (strong && (largeP || largeQ))
  {
    xFilteringPandQ(src, offset, largeP ? lenP : 3, largeQ ? lenQ : 3, tc);
  }
  else if (strong)
  {
    lumaStrongLine(src, offset, tc);
  }
  else
  {
    lumaWeakLine(src, offset, tc, cutOff, secondP, secondQ, range);
  }

  if (noFilterP)
  {
    for (int i = 0; i < nP; i++)
    {
      setP(i, p[i]);
    }
  }
  if (noFilterQ)
  {
    for (int i = 0; i < nQ; i++)
    {
      setQ(i, q[i]);
    }
  }
}

void LoopFilter::xFilteringPandQ(Pel* src, int offset, int numP, int numQ, int tc)
{
  CHECK_AT(numP <= 3 && numQ <= 3, "xFilteringPandQ", LOOPFILTER_PATH, 1449,
           "Short filtering in long filtering function");
  const LongFilterRow& rowP = longRow(numP);
  const LongFilterRow& rowQ = longRow(numQ);
  const Line           l{ src, offset };
  int                  p[8], q[8];
  for (int i = 0; i <= numP; i++)
  {
    p[i] = l.p(i);
  }
  for (int i = 0; i <= numQ; i++)
  {
    q[i] = l.q(i);
  }
  const int refP = (p[numP - 1] + p[numP] + 1) >> 1;
  const int refQ = (q[numQ - 1] + q[numQ] + 1) >> 1;

  int refMiddle;
  if (numP == 5 && numQ == 5)
  {
    refMiddle = (2 * (p[0] + q[0] + p[1] + q[1] + p[2] + q[2]) + p[3] + q[3] + p[4] + q[4] + 8) >> 4;
  }
  else if (numP == 7 && numQ == 7)
  {
    refMiddle
        = (2 * (p[0] + q[0]) + p[1] + q[1] + p[2] + q[2] + p[3] + q[3] + p[4] + q[4] + p[5] + q[5] + p[6] + q[6] + 8)
          >> 4;
  }
  else if ((numP == 7 && numQ == 5) || (numP == 5 && numQ == 7))
  {
    refMiddle = (2 * (p[0] + q[0] + p[1] + q[1]) + p[2] + q[2] + p[3] + q[3] + p[4] + q[4] + p[5] + q[5] + 8) >> 4;
  }
  else if (numP == 7 || numQ == 7)
  {
    const int* L = numP == 7 ? p : q;
    const int* S = numP == 7 ? q : p;
    refMiddle    = (2 * (L[0] + S[0] + S[1] + S[2]) + S[0] + S[1] + L[1] + L[2] + L[3] + L[4] + L[5] + L[6] + 8) >> 4;
  }
  else
  {
    refMiddle = (p[0] + q[0] + p[1] + q[1] + p[2] + q[2] + p[3] + q[3] + 4) >> 3;
  }

  for (int i = 0; i < numP; i++)
  {
    const int lim          = (tc * rowP.t[i]) >> 1;
    const int v            = (refMiddle * rowP.f[i] + refP * (64 - rowP.f[i]) + 32) >> 6;
    src[-(i + 1) * offset] = Pel(clip3(p[i] - lim, p[i] + lim, v));
  }
  for (int i = 0; i < numQ; i++)
  {
    const int lim   = (tc * rowQ.t[i]) >> 1;
    const int v     = (refMiddle * rowQ.f[i] + refQ * (64 - rowQ.f[i]) + 32) >> 6;
    src[i * offset] = Pel(clip3(q[i] - lim, q[i] + lim, v));
  }
}

// ---------------------------------------------------------------------------
// Chroma sample filter
// ---------------------------------------------------------------------------

void LoopFilter::xEdgeFilterChroma(const CodingUnit& cu, DeblockEdgeDir dir, int edge)
{
  CodingStructure&     cs   = *cu.cs;
  const PreCalcValues& pcv  = *cs.preCalc;
  const ChromaFormat   fmt  = pcv.chromaFormat;
  const Area           area = lumaArea(cu);
  const int            g    = int(pcv.minCuWidth);
  const int            gH   = g >> (fmt != CHROMA_444 ? 1 : 0);
  const int            gV   = int(pcv.minCuHeight) >> (fmt == CHROMA_420 ? 1 : 0);

  // Grid units are powers of two: an edge lies on the 8-sample chroma grid
  // when its offset in chroma samples is a multiple of 8.
  if (gH < 8 && gV < 8)
  {
    const int gridCol = int((uint32_t(area.x) & pcv.ctuWidthMask) >> pcv.minCuWidthLog2);
    const int gridRow = int((uint32_t(area.y) & pcv.ctuHeightMask) >> pcv.minCuHeightLog2);
    if (dir == EDGE_VER ? ((gridCol + edge) * gH & 7) != 0 : ((gridRow + edge) * gV & 7) != 0)
    {
      return;
    }
  }

  const unsigned parts   = dir == EDGE_VER ? area.height / pcv.minCuHeight : area.width / pcv.minCuWidth;
  const unsigned idxStep = dir == EDGE_VER ? pcv.partsInCtuWidth : 1;
  const Position first   = dir == EDGE_VER ? Position(area.x + edge * g, area.y) : Position(area.x, area.y + edge * g);
  const uint8_t* bsRow   = &m_bsMap[dir][xRasterIndex(pcv, first)];
  // Most edges of inter pictures have no chroma strength: nothing is set up for them.
  unsigned k0 = 0;
  while (k0 < parts && (bsRow[k0 * idxStep] & 0x3c) == 0)
  {
    k0++;
  }
  if (k0 == parts)
  {
    return;
  }

  const SPS&   sps   = *cs.sps;
  const PPS&   pps   = *cs.pps;
  const PelBuf bufCb = xRecoBuf(cu.Cb());
  const PelBuf bufCr = xRecoBuf(cu.Cr());
  CHECK(bufCb.stride != bufCr.stride, "Cb and Cr planes of a coding unit differ in stride");
  const int edgePos = dir == EDGE_VER ? edge * gH : edge * gV;
  prefetchEdgeLines(bufCb, dir, edgePos, int(k0) * (dir == EDGE_VER ? gV : gH));
  prefetchEdgeLines(bufCr, dir, edgePos, int(k0) * (dir == EDGE_VER ? gV : gH));
  const int      stride     = bufCb.stride;
  const int      lineOff    = dir == EDGE_VER ? 1 : stride;
  const int      alongOff   = dir == EDGE_VER ? stride : 1;
  const int      lines      = dir == EDGE_VER ? gV : gH;
  const bool     subAlong   = dir == EDGE_VER ? fmt == CHROMA_420 : fmt != CHROMA_444;
  const int      secondLine = subAlong ? 1 : 3;
  const int      sx         = m_chromaShiftX;
  const int      sy         = m_chromaShiftY;
  const bool     chromaTree = cu.chType == CHANNEL_TYPE_CHROMA;
  const bool     keepQ      = keepsSamples(cu, sps, pps);
  const int      tcDiv2     = cu.slice->getDeblockingFilterTcOffsetDiv2();
  const int      betaDiv2   = cu.slice->getDeblockingFilterBetaOffsetDiv2();
  const int      bd         = sps.bit_depth[CHANNEL_TYPE_CHROMA];
  const ClpRngs& ranges     = cs.slice->getClpRngs();
  const bool     ctuTop     = dir == EDGE_HOR && (uint32_t(first.y) & pcv.ctuHeightMask) == 0;
  // Segments go into runs unless the Q side keeps its samples or the lines
  // do not fit the lanes.
  const bool lanes = !keepQ && lines <= CHROMA_RUN && bd <= CHROMA_RUN_MAX_BIT_DEPTH;
  // The first Q sample of segment k of a component is k segments from its first one.
  Pel* const      edgeSrc[2] = { dir == EDGE_VER ? bufCb.bufAt(edgePos, 0) : bufCb.bufAt(0, edgePos),
                                 dir == EDGE_VER ? bufCr.bufAt(edgePos, 0) : bufCr.bufAt(0, edgePos) };
  const ptrdiff_t segStep    = dir == EDGE_VER ? ptrdiff_t(gV) * stride : gH;
  CuCache         cusFirst(cs, cu.chType);
  CuCache         cusChroma(cs, CHANNEL_TYPE_CHROMA);
  // Per P unit: whether it keeps its samples and the average QP of the sides.
  const CodingUnit* lastP = nullptr;
  bool              keepP = false;
  int64_t           qpAvg = INT64_MIN;
  ChromaThresholds  thresholds[2];
  ChromaRun         runs[2];
  // The segments' cells lie a fixed step apart where all are on the grid
  // inside the CTU's window; otherwise each is looked up by its position.
  const int         gAlong   = dir == EDGE_VER ? g >> sy : g >> sx;
  ptrdiff_t         cellStep = 0;
  const EdgeCell*   cells    = xEdgeCells(COMPONENT_Cb, dir, Position(first.x >> sx, first.y >> sy),
                                          int(parts - 1) * gAlong, gAlong, cellStep);

  const auto partPos = [&](unsigned k) {
    return dir == EDGE_VER ? first.offset(0, int(k) * g) : first.offset(int(k) * g, 0);
  };
  // A cell found by its position is looked up also at the top of a CTU,
  // where the lengths do not count: the lookup checks the position.
  const auto largeAt = [&](unsigned k) {
    const Position pos = partPos(k);
    return cells != nullptr ? !ctuTop && xChromaLarge(cells[ptrdiff_t(k) * cellStep])
                            : xChromaLarge(Position(pos.x >> sx, pos.y >> sy)) && !ctuTop;
  };
  const ComponentID firstBlk = channelBlock(cu.chType);
  // Runs of one group of lines in segments of two, the commonest, go to the
  // kernel.
  const bool pairs = lines == 2 && secondLine == 1;
  const auto flush = [&](ChromaRun& run, const ClpRng& range) {
    if (pairs && run.lines == CHROMA_RUN_GROUP)
    {
      m_chromaPairs8[dir](run.src, stride, run.wide, run.tc, run.beta, range);
      run.lines = 0;
      run.wide  = false;
      return;
    }
    flushRun(run, dir, stride, range, lines, secondLine);
  };

  for (unsigned k = k0; k < parts; k++)
  {
    const unsigned bs = bsRow[k * idxStep];
    if ((bs & 0x3c) == 0)
    {
      continue;
    }
    const auto        lumaPAt = [&](unsigned j) {
      const Position pos = partPos(j);
      return dir == EDGE_VER ? pos.offset(-g, 0) : pos.offset(0, -g);
    };
    const Position    lumaP   = lumaPAt(k);
    const Position    chromaP = Position(lumaP.x >> sx, lumaP.y >> sy);
    const CodingUnit* firstP  = cusFirst.at(chromaTree ? chromaP : lumaP);
    CHECK(firstP == nullptr, "No coding unit at the P side of an edge");
    const bool inChromaTree
        = chromaTree || (sps.qtbtt_dual_tree_intra_flag && firstP->slice->getSliceType() == I_SLICE);
    // Without the chroma tree the P unit is the one just found at the luma position.
    const CodingUnit* cuP = inChromaTree ? cusChroma.at(chromaP) : firstP;
    CHECK(cuP == nullptr, "No coding unit at the P side of an edge");
    if (cuP != lastP)
    {
      CHECK_AT(!filterAcross(cu, *cuP, pps), "xEdgeFilterChroma", LOOPFILTER_PATH, (dir == EDGE_VER ? 1277 : 1281),
               "Neighbour not available");
      keepP = keepsSamples(*cuP, sps, pps);
      lastP = cuP;
      const int64_t avg = (int64_t(cuP->qp) + cu.qp + 1) >> 1;
      if (avg != qpAvg)
      {
        qpAvg         = avg;
        thresholds[0] = thresholds[1] = ChromaThresholds();
      }
    }
    const bool large = largeAt(k);
    // The parts after it with the same strength, P units and lengths are
    // filtered with the same parameters, in one go.
    const auto sameP = [&](unsigned j) {
      const Position lp = lumaPAt(j);
      const Position cp(lp.x >> sx, lp.y >> sy);
      return firstP->blocks[firstBlk].contains(chromaTree ? cp : lp)
             && (!inChromaTree || cuP->blocks[COMPONENT_Cb].contains(cp));
    };
    unsigned same = 1;
    while (k + same < parts && bsRow[(k + same) * idxStep] == bs && largeAt(k + same) == large && sameP(k + same))
    {
      same++;
    }

    for (int c = 0; c < 2; c++)
    {
      const unsigned bsC = (bs >> (2 + 2 * c)) & 3;
      if (!(bsC == 2 || (bsC == 1 && large)))
      {
        continue;
      }
      ChromaThresholds& th = thresholds[c];
      if (!th.known)
      {
        xChromaQp(thresholds, c, cu, qpAvg);
      }
      if (th.tc[bsC - 1] < 0)
      {
        th.tc[bsC - 1] = xCalcTc(th.qpC, int(bsC), tcDiv2, bd);
      }
      if (large && th.beta < 0)
      {
        th.beta = xCalcBeta(th.qpC, betaDiv2, bd);
      }
      const int     tc      = th.tc[bsC - 1];
      const int     beta    = large ? th.beta : 0;
      const ClpRng& range   = ranges.comp[COMPONENT_Cb + c];
      Pel* const    partSrc = edgeSrc[c] + ptrdiff_t(k) * segStep;
      if (keepP || !lanes)
      {
        for (unsigned j = 0; j < same; j++)
        {
          xFilterChromaSegment(partSrc + ptrdiff_t(j) * segStep, lineOff, alongOff, lines, secondLine, tc, beta, large,
                               keepP, keepQ, range);
        }
        continue;
      }
      ChromaRun& run = runs[c];
      for (unsigned j = 0; j < same;)
      {
        if (run.lines > 0 && (k + j != run.next || run.lines + lines > CHROMA_RUN))
        {
          flush(run, range);
        }
        if (run.lines == 0)
        {
          run.src = partSrc + ptrdiff_t(j) * segStep;
        }
        const unsigned take  = std::min(same - j, unsigned((CHROMA_RUN - run.lines) / lines));
        const int      count = int(take) * lines;
        // A segment of up to four lines fills four lanes without loop
        // control; lanes past its lines belong to the next segment or the
        // padding.
        const int at = run.lines;
        for (int i = 0; i < std::max(count, 4); i++)
        {
          run.tc[at + i]   = Pel(tc);
          run.beta[at + i] = Pel(beta);
        }
        run.lines += count;
        run.wide = run.wide || large;
        run.next = k + j + take;
        j += take;
      }
    }
    k += same - 1;
  }
  for (int c = 0; c < 2; c++)
  {
    flush(runs[c], ranges.comp[COMPONENT_Cb + c]);
  }
}

bool LoopFilter::xChromaLarge(const Position& pos) const
{
  const int idx = xGridCell(COMPONENT_Cb, xCtuX(COMPONENT_Cb, pos.x), xCtuY(COMPONENT_Cb, pos.y));
  return idx >= 0 && xChromaLarge(m_cells[COMPONENT_Cb][idx]);
}

bool LoopFilter::xChromaLarge(const EdgeCell& cell) const
{
  return cell.stamp == m_stamp && cell.lenP > 2 && cell.lenQ > 2;
}

void LoopFilter::xChromaQp(ChromaThresholds (&th)[2], int c, const CodingUnit& cu, int64_t qpAvg)
{
  const SPS&                  sps   = *cu.cs->sps;
  const PPS&                  pps   = *cu.cs->pps;
  const ChromaQpMappingTable& table = sps.m_chromaQpMappingTable;
  ChromaThresholds&           t     = th[c];
  t.mapped = c == 1 && th[0].known && table.same_qp_table_for_chroma
                 ? th[0].mapped
                 : table.getMappedChromaQpValue(ComponentID(COMPONENT_Cb + c), int(qpAvg));
  t.qpC   = clipSum(0, 63, int64_t(t.mapped) + (c == 0 ? pps.pps_cb_qp_offset : pps.pps_cr_qp_offset));
  t.known = true;
}

void LoopFilter::xFilterChromaSegment(Pel* src, int lineOff, int alongOff, int lines, int secondLine, int tc, int beta,
                                      bool large, bool keepP, bool keepQ, const ClpRng& range)
{
  bool strong = false;
  if (large)
  {
    const Line l0{ src, lineOff };
    const Line lk{ src + secondLine * alongOff, lineOff };
    const int  dp0 = secondDiff(l0.p(2), l0.p(1), l0.p(0)), dq0 = secondDiff(l0.q(2), l0.q(1), l0.q(0));
    const int  dpk = secondDiff(lk.p(2), lk.p(1), lk.p(0)), dqk = secondDiff(lk.q(2), lk.q(1), lk.q(0));
    if (dp0 + dq0 + dpk + dqk < beta)
    {
      const auto strongLine = [&](const Line& l, int dp, int dq) {
        return 2 * (dp + dq) < (beta >> 2) && std::abs(l.p(3) - l.p(0)) + std::abs(l.q(3) - l.q(0)) < (beta >> 3)
               && std::abs(l.p(0) - l.q(0)) < ((5 * tc + 1) >> 1);
      };
      strong = strongLine(l0, dp0, dq0) && strongLine(lk, dpk, dqk);
    }
    else
    {
      large = false;
    }
  }
  for (int i = 0; i < lines; i++)
  {
    Pel* const line = src + i * alongOff;
    if (keepP || keepQ)
    {
      xFilterChromaLine(line, lineOff, tc, strong, keepP, keepQ, range, large);
    }
    else if (strong)
    {
      chromaStrongLine(line, lineOff, tc);
    }
    else
    {
      chromaWeakLine(line, lineOff, tc, range);
    }
  }
}

void LoopFilter::xFilterChromaLine(Pel* src, int offset, int tc, bool strong, bool noFilterP, bool noFilterQ,
                                   const ClpRng& range, bool large)
{
  const Line l{ src, offset };
  const int  n = large ? 3 : 1;
  Pel        p[3], q[3];
  for (int i = 0; i < n; i++)
  {
    p[i] = Pel(l.p(i));
    q[i] = Pel(l.q(i));
  }
  Pel* const pOut = src - offset;
  const auto setP = [&](int i, int v) { pOut[-i * offset] = Pel(v); };
  const auto setQ = [&](int i, int v) { src[i * offset] = Pel(v); };

  if (strong)
  {
    chromaStrongLine(src, offset, tc);
  }
  else
  {
    chromaWeakLine(src, offset, tc, range);
  }

  if (noFilterP)
  {
    for (int i = 0; i < n; i++)
    {
      setP(i, p[i]);
    }
  }
  if (noFilterQ)
  {
    for (int i = 0; i < n; i++)
    {
      setQ(i, q[i]);
    }
  }
}
