/*
 * Measures distortion between an original block and a candidate block (SAD, mean-removed SAD, SSE,
 * luma-level-weighted SSE and Hadamard sums) and turns distortion plus fractional-bit rate into a
 * cost. A setDistParam overload fills a DistParam and picks its kernel from the static function
 * table by measure and width; the caller then calls distFunc on it. Each kernel hands off to the
 * weighted-prediction version when applyWeight is set. The function table and the luma weight
 * tables are static, so every RdCost instance shares them, and the weight tables are filled by the
 * init and update calls before getWeightedMSE reads them.
 */
#include "RdCost.h"

#include "RdCostWeightPrediction.h"
#include "Rom.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Path reported by the CHECK_AT calls of this file.
const std::string RDCOST_PATH = "../source/Lib/CommonLib/RdCost";

// Scratch block of the mean-removed Hadamard measure: one 128x128 block.
const int ORG_COPY_SIZE = 128 * 128;
// Each call of xGetMRHADs overwrites this one file-scope copy.
Pel       g_orgCopy[ORG_COPY_SIZE];

// Rows visited under sub-sampling; the height must be a whole number of row steps.
int visitedRows(const DistParam& p)
{
  // Raises unless every visited row lies inside the block: with subShift 2 a height of 16 gives 4
  // rows, while a height of 6 is rejected.
  CHECK(p.subShift < 0 || p.subShift > 8 || (p.org.height & ((1u << p.subShift) - 1)) != 0,
        "Height " << p.org.height << " is not a multiple of the row sub-sampling " << (1 << std::max(p.subShift, 0)));
  // Counts the visited rows. Callers step through memory by stride << subShift, so every
  // 2^subShift-th row is read.
  return int(p.org.height >> p.subShift);
}

// Sum of |org - cur| over the given columns of the visited rows; with early
// exit the partial sum is returned unshifted as soon as it passes the limit.
template<bool EARLY_EXIT>
Distortion sadRows(const DistParam& p, int width)
{
  const int   rows      = visitedRows(p);
  const Pel*  org       = p.org.buf;
  const Pel*  cur       = p.cur.buf;
  const int   orgStride = p.org.stride << p.subShift;
  const int   curStride = p.cur.stride << p.subShift;
  Distortion  sum       = 0;
  for (int y = 0; y < rows; y++, org += orgStride, cur += curStride)
  {
    for (int x = 0; x < width; x++)
    {
      sum += Distortion(std::abs(int(org[x]) - int(cur[x])));
    }
    if (EARLY_EXIT && p.earlyExitLimit < sum)
    {
      return sum;
    }
  }
  // Scales the sub-sampled sum back to the whole height. With subShift 2 and a row sum of 30, the
  // result is 120.
  return sum << p.subShift;
}

// Works in two passes. The first takes the mean of org - cur over the visited rows, and the second
// sums the absolute differences minus that mean. Like SAD, it can stop early and is scaled back by
// the sub-sampling.
template<bool EARLY_EXIT>
Distortion mrsadRows(const DistParam& p, int width)
{
  if (p.org.height == 0)
  {
    return 0;
  }
  const int  rows      = visitedRows(p);
  const int  orgStride = p.org.stride << p.subShift;
  const int  curStride = p.cur.stride << p.subShift;
  int32_t    deltaSum  = 0;
  const Pel* org       = p.org.buf;
  const Pel* cur       = p.cur.buf;
  for (int y = 0; y < rows; y++, org += orgStride, cur += curStride)
  {
    for (int x = 0; x < width; x++)
    {
      deltaSum += int(org[x]) - int(cur[x]);
    }
  }
  if (width * rows == 0)
  {
    return 0;
  }
  // Integer division truncates toward zero: a difference sum of -7 over 4 samples gives a mean of
  // -1.
  const Pel  mean = Pel(deltaSum / (width * rows));
  Distortion sum  = 0;
  org             = p.org.buf;
  cur             = p.cur.buf;
  for (int y = 0; y < rows; y++, org += orgStride, cur += curStride)
  {
    for (int x = 0; x < width; x++)
    {
      sum += Distortion(std::abs(int(org[x]) - int(cur[x]) - int(mean)));
    }
    if (EARLY_EXIT && p.earlyExitLimit < sum)
    {
      return sum;
    }
  }
  return sum << p.subShift;
}

// Reads every row, and the square of each difference is taken through uint32_t.
Distortion sseRows(const DistParam& p, int width)
{
  Distortion sum = 0;
  const Pel* org = p.org.buf;
  const Pel* cur = p.cur.buf;
  for (uint32_t y = 0; y < p.org.height; y++, org += p.org.stride, cur += p.cur.stride)
  {
    for (int x = 0; x < width; x++)
    {
      const int d = int(org[x]) - int(cur[x]);
      sum += Distortion(uint32_t(d * d));
    }
  }
  return sum;
}

// Weights each sample's squared error by its co-located original luma. The luma row advances by
// stride << lumaShiftY and the column is x << lumaShiftX, so 4:2:0 chroma sample (x, y) reads luma
// (2x, 2y).
Distortion sseWtdRows(const DistParam& p, int width)
{
  Distortion sum       = 0;
  const Pel* org       = p.org.buf;
  const Pel* cur       = p.cur.buf;
  const Pel* orgLuma   = p.orgLuma.buf;
  const int  lumaStep  = p.orgLuma.stride << p.lumaShiftY;
  for (uint32_t y = 0; y < p.org.height; y++, org += p.org.stride, cur += p.cur.stride, orgLuma += lumaStep)
  {
    for (int x = 0; x < width; x++)
    {
      sum += RdCost::getWeightedMSE(int(p.compID), org[x], cur[x], 0, orgLuma[x << p.lumaShiftX]);
    }
  }
  return sum;
}

// Function name and line of the size check of each fixed-width SSE kernel.
struct FixedWidthCheck
{
  const char* func;
  int         line;
};

// Any width other than 4, 8, 16 or 32 gets the entry of the 64 kernel.
FixedWidthCheck sseCheck(int width)
{
  switch (width)
  {
  case 4: return { "xGetSSE4", 1776 };
  case 8: return { "xGetSSE8", 1810 };
  case 16: return { "xGetSSE16", 1847 };
  case 32: return { "xGetSSE32", 1941 };
  default: return { "xGetSSE64", 2003 };
  }
}

// As sseCheck, for the luma-weighted kernels; widths other than 2 to 32 get the 64 entry.
FixedWidthCheck sseWtdCheck(int width)
{
  switch (width)
  {
  case 2: return { "xGetSSE2_WTD", 3060 };
  case 4: return { "xGetSSE4_WTD", 3091 };
  case 8: return { "xGetSSE8_WTD", 3124 };
  case 16: return { "xGetSSE16_WTD", 3161 };
  case 32: return { "xGetSSE32_WTD", 3251 };
  default: return { "xGetSSE64_WTD", 3311 };
  }
}

// Widths past the log2 table fall back to offset 0, the generic kernel of the group.
int log2Width(uint32_t width)
{
  return width < LOG2_TABLE_ENTRIES ? g_aucLog2[width] : 0;
}

bool isPowerOf2(uint32_t w)
{
  // Also true for 0.
  return (w & (w - 1)) == 0;
}
}   // namespace

// ---------------------------------------------------------------------------
// Table, lambda and parameter set-up
// ---------------------------------------------------------------------------

FpDistFunc RdCost::m_afpDistortFunc[DF_TOTAL_FUNCTIONS];

// Rewrites the shared static table on every construction.
RdCost::RdCost()
{
  init();
}

// Fills the shared kernel table in groups of eight. Within each group, the offset is the log2 of
// the width: offset 2 is width 4 and offset 6 is width 64. Offset 7 is the 16N kernel, which
// covers a width of 128 by columns in multiples of 16. Offsets 0 and 1 use the generic kernel. The
// 12, 24 and 48 entries follow the SAD and mean-removed SAD groups.
void RdCost::init()
{
  FpDistFunc* t = m_afpDistortFunc;
  t[0] = t[1] = xGetSSE;
  t[2]        = xGetSSEW<4>;
  t[3]        = xGetSSEW<8>;
  t[4]        = xGetSSEW<16>;
  t[5]        = xGetSSEW<32>;
  t[6]        = xGetSSEW<64>;
  t[7]        = xGetSSE16N;
  t[8] = t[9] = xGetSAD;
  t[10]       = xGetSADW<4>;
  t[11]       = xGetSADW<8>;
  t[12]       = xGetSADW<16>;
  t[13]       = xGetSADW<32>;
  t[14]       = xGetSADW<64>;
  t[15]       = xGetSAD16N;
  for (int i = DF_HAD; i < DF_HAD + 8; i++)
  {
    t[i] = xGetHADs;
  }
  t[24] = xGetSADW<12>;
  t[25] = xGetSADW<24>;
  t[26] = xGetSADW<48>;
  t[27] = t[28] = xGetMRSAD;
  t[29]         = xGetMRSADW<4>;
  t[30]         = xGetMRSADW<8>;
  t[31]         = xGetMRSADW<16>;
  t[32]         = xGetMRSADW<32>;
  t[33]         = xGetMRSADW<64>;
  t[34]         = xGetMRSAD16N;
  for (int i = DF_MRHAD; i < DF_MRHAD + 8; i++)
  {
    t[i] = xGetMRHADs;
  }
  t[43] = xGetMRSADW<12>;
  t[44] = xGetMRSADW<24>;
  t[45] = xGetMRSADW<48>;
  for (int i = DF_SAD_FULL_NBIT; i < DF_SAD_FULL_NBIT + 8; i++)
  {
    t[i] = xGetSAD_full;
  }
  t[54] = xGetSSE_WTD;
  t[55] = xGetSSEW_WTD<2>;
  t[56] = xGetSSEW_WTD<4>;
  t[57] = xGetSSEW_WTD<8>;
  t[58] = xGetSSEW_WTD<16>;
  t[59] = xGetSSEW_WTD<32>;
  t[60] = xGetSSEW_WTD<64>;
  t[61] = xGetSSE16N_WTD;
  // This slot has no kernel; calling through it would use a null pointer.
  t[62] = nullptr;
  t[DF_SAD_INTERMEDIATE_BITDEPTH] = xGetSAD;
#if ORVO_ENABLE_AVX2
  // The vector kernels run after the generic fill so they can replace its entries.
  if (VectorKernels::enabled())
  {
    initRdCostX86();
  }
#endif
}

// The cost is in fractional-bit units. With lambda 64, m_distScale is 512, so distortion 10 and
// 1000 fractional bits give 5120 + 1000 = 6120.
double RdCost::calcRdCost(uint64_t fracBits, Distortion distortion, bool useUnadjustedLambda) const
{
  // The unadjusted scale is whatever the last saveUnadjustedLambda call stored.
  return double(distortion) * (useUnadjustedLambda ? m_distScaleUnadjusted : m_distScale) + double(fracBits);
}

void RdCost::setLambda(double lambda, const BitDepths& bitDepths)
{
  m_lambda        = lambda;
  m_distScale     = 32768.0 / lambda;
  // The second square root depends only on the luma bit depth: at 10 bits x = 4 and sqrt(0.57 *
  // 2^(4/3)) is about 1.198.
  m_sqrtLambda[0] = std::sqrt(lambda);
  const double x  = double(6 * bitDepths.recon[CHANNEL_TYPE_LUMA] - 56);
  m_sqrtLambda[1] = std::sqrt(0.57 * std::pow(2.0, x / 3.0));
}

// Copies the current lambda and scale so that later setLambda calls leave the unadjusted cost path
// unchanged.
void RdCost::saveUnadjustedLambda()
{
  m_lambdaUnadjusted    = m_lambda;
  m_distScaleUnadjusted = m_distScale;
}

void RdCost::setDistParam(DistParam& rcDP, const CPelBuf& org, const Pel* piRefY, int iRefStride, int bitDepth,
                          ComponentID compID, int subShiftMode, int step, bool useHadamard)
{
  rcDP.bitDepth       = bitDepth;
  rcDP.compID         = compID;
  rcDP.org            = org;
  rcDP.cur            = CPelBuf(piRefY, iRefStride, org.width, org.height);
  rcDP.step           = step;
  // An all-ones limit means the early-exit kernels never stop early.
  rcDP.earlyExitLimit = ~Distortion(0);

  const uint32_t w    = org.width;
  const uint32_t h    = org.height;
  const int      base = rcDP.useMR ? DF_MEAN_REMOVED_OFFSET : 0;
  int            slot;
  if (useHadamard)
  {
    // Non-power-of-two widths use the generic Hadamard kernel at offset 0.
    slot = base + DF_HAD + (isPowerOf2(w) ? log2Width(w) : 0);
  }
  else
  {
    // Widths of 48, 24 and 12 have their own slots. Other widths use the log2 offset when they are
    // powers of two, and the generic kernel otherwise.
    slot = base + (w == 48 ? DF_SAD48 : w == 24 ? DF_SAD24 : w == 12 ? DF_SAD12 : DF_SAD + (isPowerOf2(w) ? log2Width(w) : 0));
  }
  rcDP.distFunc = m_afpDistortFunc[slot];

  // Mode 1 picks the largest row sub-sampling that divides the height: 64 gives 4, 24 gives 3, 12
  // gives 2, 8 gives 1 and 7 gives 0. Mode 2 halves the rows of blocks taller than 8 and at most
  // 64 wide.
  if (subShiftMode == 1)
  {
    rcDP.subShift = (h > 32 && h % 16 == 0) ? 4 : (h > 16 && h % 8 == 0) ? 3 : (h > 8 && h % 4 == 0) ? 2 : h % 2 == 0 ? 1 : 0;
  }
  else if (subShiftMode == 2)
  {
    rcDP.subShift = (h > 8 && w <= 64) ? 1 : 0;
  }
  else
  {
    rcDP.subShift = 0;
  }
}

// Compares two buffers in full, with no sub-sampling and a step of 1.
void RdCost::setDistParam(DistParam& rcDP, const CPelBuf& org, const CPelBuf& cur, int bitDepth, ComponentID compID,
                          bool useHadamard)
{
  rcDP.org            = org;
  rcDP.cur            = cur;
  rcDP.step           = 1;
  rcDP.subShift       = 0;
  rcDP.bitDepth       = bitDepth;
  rcDP.compID         = compID;
  rcDP.earlyExitLimit = ~Distortion(0);

  const uint32_t w    = org.width;
  const int      base = rcDP.useMR ? DF_MEAN_REMOVED_OFFSET : 0;
  int            slot;
  if (useHadamard)
  {
    // Unlike the overload above, the Hadamard slot here takes the log2 offset without checking for
    // a power of two.
    slot = base + DF_HAD + log2Width(w);
  }
  else
  {
    slot = base + (w == 48 ? DF_SAD48 : w == 24 ? DF_SAD24 : w == 12 ? DF_SAD12 : DF_SAD + (isPowerOf2(w) ? log2Width(w) : 0));
  }
  rcDP.distFunc = m_afpDistortFunc[slot];
}

void RdCost::setDistParam(DistParam& rcDP, const Pel* pOrg, const Pel* piRefY, int iOrgStride, int iRefStride,
                          int bitDepth, ComponentID compID, int width, int height, int subShift, int step,
                          bool useHadamard, bool bioApplied)
{
  rcDP.bitDepth       = bitDepth;
  rcDP.compID         = compID;
  rcDP.org            = CPelBuf(pOrg, iOrgStride, uint32_t(width), uint32_t(height));
  rcDP.cur            = CPelBuf(piRefY, iRefStride, uint32_t(width), uint32_t(height));
  rcDP.subShift       = subShift;
  rcDP.step           = step;
  rcDP.earlyExitLimit = ~Distortion(0);
  // Raises when Hadamard or mean-removed distortion is requested; this overload only selects plain
  // SAD kernels.
  CHECK_AT(useHadamard || rcDP.useMR, "setDistParam", RDCOST_PATH, 341,
           "only used in xDMVRCost with these default parameters (so far...)");
  const uint32_t w = uint32_t(width);
  // With bioApplied set, the intermediate-bit-depth slot is used; the table maps it to the generic
  // SAD.
  const int slot = bioApplied ? DF_SAD_INTERMEDIATE_BITDEPTH
                              : w == 12 ? DF_SAD12 : w == 24 ? DF_SAD24 : w == 48 ? DF_SAD48 : DF_SAD + log2Width(w);
  rcDP.distFunc = m_afpDistortFunc[slot];
}

// Builds a one-off DistParam with no sub-sampling and runs the kernel at eDFunc plus the log2
// width offset.
Distortion RdCost::getDistPart(const CPelBuf& org, const CPelBuf& cur, int bitDepth, ComponentID compID, DFunc eDFunc,
                               const CPelBuf* orgLuma)
{
  DistParam dp;
  dp.org      = org;
  dp.cur      = cur;
  dp.step     = 1;
  dp.bitDepth = bitDepth;
  dp.compID   = compID;
  if (orgLuma)
  {
    const bool chroma = isChroma(compID);
    // For 4:2:0 both luma shifts are 1, for 4:2:2 only the horizontal shift is 1, and for 4:4:4
    // both are 0.
    dp.lumaShiftX     = chroma && m_chromaFormat != CHROMA_444 ? 1 : 0;
    dp.lumaShiftY     = chroma && m_chromaFormat == CHROMA_420 ? 1 : 0;
    // For luma, the original itself serves as the luma reference, as getWeightedMSE requires for
    // component 0.
    dp.orgLuma        = chroma ? *orgLuma : org;
  }
  const uint32_t w = org.width;
  dp.distFunc      = m_afpDistortFunc[eDFunc + (isPowerOf2(w) ? log2Width(w) : 0)];
  const Distortion dist = dp.distFunc(dp);
  // Chroma distortion is scaled by the per-component weight and truncated back to an integer.
  return isLuma(compID) ? dist : Distortion(double(dist) * m_distortionWeight[compID]);
}

// ---------------------------------------------------------------------------
// SAD family
// ---------------------------------------------------------------------------

Distortion RdCost::xGetSAD(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSADw(rcDtParam);
  }
  // Only this generic SAD checks the early-exit limit; the fixed-width versions always sum the
  // whole block.
  return rcDtParam.org.height == 0 ? 0 : sadRows<true>(rcDtParam, int(rcDtParam.org.width));
}

template<int WIDTH>
Distortion RdCost::xGetSADW(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSADw(rcDtParam);
  }
  return rcDtParam.org.height == 0 ? 0 : sadRows<false>(rcDtParam, WIDTH);
}

Distortion RdCost::xGetSAD16N(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSADw(rcDtParam);
  }
  // Drops the columns past the last multiple of 16: a width of 40 sums 32 columns.
  return rcDtParam.org.height == 0 ? 0 : sadRows<false>(rcDtParam, int(rcDtParam.org.width & ~15u));
}

Distortion RdCost::xGetSAD_full(const DistParam& rcDtParam)
{
  // Raises if a weight is requested; otherwise this is a plain SAD without early exit.
  CHECK_AT(rcDtParam.applyWeight, "xGetSAD_full", RDCOST_PATH, 425, "Cannot apply weight when using full-bit SAD!");
  return rcDtParam.org.height == 0 ? 0 : sadRows<false>(rcDtParam, int(rcDtParam.org.width));
}

Distortion RdCost::xGetMRSAD(const DistParam& rcDtParam)
{
  return mrsadRows<true>(rcDtParam, int(rcDtParam.org.width));
}

template<int WIDTH>
Distortion RdCost::xGetMRSADW(const DistParam& rcDtParam)
{
  return mrsadRows<false>(rcDtParam, WIDTH);
}

Distortion RdCost::xGetMRSAD16N(const DistParam& rcDtParam)
{
  return mrsadRows<false>(rcDtParam, int(rcDtParam.org.width & ~15u));
}

// Averages a - b over the whole block in 64-bit. Integer division truncates toward zero.
Pel meanDiff(const CPelBuf& a, const CPelBuf& b)
{
  CHECK_AT(a.width != b.width, "meanDiff", BUFFER_PATH, 624, "Incompatible size");
  CHECK_AT(a.height != b.height, "meanDiff", BUFFER_PATH, 625, "Incompatible size");
  int64_t sum = 0;
  for (uint32_t y = 0; y < a.height; y++)
  {
    for (uint32_t x = 0; x < a.width; x++)
    {
      sum += int(a.at(int(x), int(y))) - int(b.at(int(x), int(y)));
    }
  }
  // Panics when the block has no samples, since it divides by zero.
  return Pel(sum / int64_t(uint32_t(a.width * a.height)));
}

// ---------------------------------------------------------------------------
// SSE family
// ---------------------------------------------------------------------------

Distortion RdCost::xGetSSE(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  return sseRows(rcDtParam, int(rcDtParam.org.width));
}

template<int WIDTH>
Distortion RdCost::xGetSSEW(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    // With a weight set, the fixed-width kernel first checks that the block really has its width.
    const FixedWidthCheck c = sseCheck(WIDTH);
    CHECK_AT(rcDtParam.org.width != WIDTH, c.func, RDCOST_PATH, c.line, "Invalid size");
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  return sseRows(rcDtParam, WIDTH);
}

Distortion RdCost::xGetSSE16N(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  // Sums only the columns up to the last multiple of 16 of the width.
  return sseRows(rcDtParam, int(rcDtParam.org.width & ~15u));
}

Distortion RdCost::xGetSSE_WTD(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  return sseWtdRows(rcDtParam, int(rcDtParam.org.width));
}

template<int WIDTH>
Distortion RdCost::xGetSSEW_WTD(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    const FixedWidthCheck c = sseWtdCheck(WIDTH);
    CHECK_AT(rcDtParam.org.width != WIDTH, c.func, RDCOST_PATH, c.line, "");
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  return sseWtdRows(rcDtParam, WIDTH);
}

Distortion RdCost::xGetSSE16N_WTD(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetSSEw(rcDtParam);
  }
  return sseWtdRows(rcDtParam, int(rcDtParam.org.width & ~15u));
}

// ---------------------------------------------------------------------------
// Luma-level weights
// ---------------------------------------------------------------------------

std::vector<double> RdCost::m_lumaLevelToWeightPLUT;
std::vector<double> RdCost::m_reshapeLumaLevelToWeightPLUT;
// Signal type 100 matches no branch, so until it is set, initLumaLevelToWeightTableReshape fills
// nothing and getWeightedMSE reads the reshape table.
uint32_t            RdCost::m_signalType   = 100;
double              RdCost::m_chromaWeight = 1.0;
int                 RdCost::m_lumaBD       = 10;

namespace
{
// Maps a 10-bit luma level to 2^y, with y limited to the range -1 to 2. Level 0 gives x = -7.5 and
// weight 0.5, level 300 gives x = -3 and weight 0.5, and level 1023 gives y = 2 and weight 4.
double lumaLevelWeight(int level)
{
  double x = 0.015 * level;
  x        = x - 1.5;
  x        = x - 6.0;
  const double y = x < -3.0 ? -1.0 : std::min(6.0, x) / 3.0;
  return std::pow(2.0, y);
}
}   // namespace

Distortion RdCost::getWeightedMSE(int compIdx, Pel org, Pel cur, uint32_t shift, Pel orgLuma)
{
  CHECK_AT(org < 0, "getWeightedMSE", RDCOST_PATH, 2990, "");
  // For luma, the sample must be its own luma reference.
  CHECK_AT(compIdx == 0 && org != orgLuma, "getWeightedMSE", RDCOST_PATH, 2994, "");
  const int d = int(org) - int(cur);
  double    weight;
  if ((m_signalType == 0 || m_signalType == 2) && compIdx != 0)
  {
    weight = m_chromaWeight;
  }
  else
  {
    // The table is indexed by the bitstream-independent luma level, but a
    // level beyond the table would read outside it.
    CHECK(size_t(orgLuma) >= m_reshapeLumaLevelToWeightPLUT.size(),
          "Luma level " << orgLuma << " outside the weight table of " << m_reshapeLumaLevelToWeightPLUT.size());
    weight = m_reshapeLumaLevelToWeightPLUT[size_t(orgLuma)];
  }
  // The weight is made 16-bit fixed point. With weight 0.5, w is 32768, and a difference of 3
  // gives (9 * 32768 + 32768) >> 16 = 5.
  const int64_t  w = int64_t(weight * 65536.0);
  const uint64_t e = (uint64_t(uint32_t(d * d)) * uint64_t(w) + 32768) >> 16;
  return Distortion(int64_t(int32_t(uint32_t(e)) >> shift));
}

void RdCost::initLumaLevelToWeightTable()
{
  // Sized before it is written: the curve covers levels 0 to 1023.
  if (m_lumaLevelToWeightPLUT.size() < 1024)
  {
    m_lumaLevelToWeightPLUT.resize(1024, 1.0);
  }
  for (int i = 0; i < 1024; i++)
  {
    m_lumaLevelToWeightPLUT[size_t(i)] = lumaLevelWeight(i);
  }
}

void RdCost::initLumaLevelToWeightTableReshape()
{
  const size_t n = size_t(1) << m_lumaBD;
  if (m_reshapeLumaLevelToWeightPLUT.empty())
  {
    m_reshapeLumaLevelToWeightPLUT.resize(n, 1.0);
  }
  if (m_lumaLevelToWeightPLUT.empty())
  {
    m_lumaLevelToWeightPLUT.resize(n, 1.0);
  }
  // Only signal type 1 fills the curve; other types leave the default weight of 1.0. Levels are
  // mapped to the 10-bit scale of lumaLevelWeight: at 8 bits i << 2 and at 12 bits i >> 2.
  if (m_signalType == 1)
  {
    for (size_t i = 0; i < n; i++)
    {
      const int level = m_lumaBD < 10 ? int(i) << (10 - m_lumaBD) : int(i) >> (m_lumaBD - 10);
      m_lumaLevelToWeightPLUT[i] = m_reshapeLumaLevelToWeightPLUT[i] = lumaLevelWeight(level);
    }
  }
}

void RdCost::updateReshapeLumaLevelToWeightTable(const SliceReshapeInfo& sliceReshape, const int16_t* wt, double cw)
{
  CHECK_AT(m_signalType != 0 && m_signalType != 2, "updateReshapeLumaLevelToWeightTable", RDCOST_PATH, 2982,
           "updateReshapeLumaLevelToWeightTable not support other signal types!!");
  CHECK_AT(!sliceReshape.modelPresent, "updateReshapeLumaLevelToWeightTable", RDCOST_PATH, 2977,
           "updateReshapeLumaLevelToWeightTable ERROR!!");
  // The luma range is split into 16 bins: at 10 bits, each bin covers 64 levels.
  const int binLen = (1 << m_lumaBD) / 16;
  if (m_reshapeLumaLevelToWeightPLUT.size() < size_t(16 * binLen))
  {
    m_reshapeLumaLevelToWeightPLUT.resize(size_t(16 * binLen), 1.0);
  }
  for (int i = 0; i < 16; i++)
  {
    const int delta  = sliceReshape.binCodewordDelta[i];
    double    weight = 1.0;
    // Only bins between the minimum and maximum index, whose delta is neither 1 nor -binLen, get
    // the squared ratio; wt[i] = 96 with binLen 64 gives 1.5^2 = 2.25. All other bins get 1.0.
    if (unsigned(i) >= sliceReshape.minBinIdx && unsigned(i) <= sliceReshape.maxBinIdx && delta != 1 && delta != -binLen)
    {
      weight = (double(wt[i]) / binLen) * (double(wt[i]) / binLen);
    }
    // Each bin's weight fills its binLen consecutive levels of the table.
    std::fill_n(m_reshapeLumaLevelToWeightPLUT.begin() + i * binLen, binLen, weight);
  }
  m_chromaWeight = cw;
}

void RdCost::updateReshapeLumaLevelToWeightTableChromaMD(const std::vector<Pel>& iLUT)
{
  const size_t n = size_t(1) << m_lumaBD;
  CHECK(iLUT.size() < n || m_reshapeLumaLevelToWeightPLUT.size() < n, "Weight tables smaller than the luma range");
  for (size_t i = 0; i < n; i++)
  {
    // Each level takes the weight of the level that iLUT maps it to. at() raises if the mapped
    // level is past the table.
    m_reshapeLumaLevelToWeightPLUT[i] = m_lumaLevelToWeightPLUT.at(size_t(iLUT[i]));
  }
}

void RdCost::restoreReshapeLumaLevelToWeightTable()
{
  // Copies back the first 2^lumaBD plain weights; at() raises if either table is shorter.
  for (size_t i = 0; i < (size_t(1) << m_lumaBD); i++)
  {
    m_reshapeLumaLevelToWeightPLUT.at(i) = m_lumaLevelToWeightPLUT.at(i);
  }
}

// ---------------------------------------------------------------------------
// Hadamard family
// ---------------------------------------------------------------------------

namespace
{
// In-place Hadamard butterflies over n values spaced stride apart.
void hadamard1D(int* v, int n, int stride)
{
  // Runs log2(n) stages, so n must be a power of two. Values are replaced in place by sums and
  // differences.
  for (int len = 1; len < n; len <<= 1)
  {
    for (int i = 0; i < n; i += 2 * len)
    {
      for (int j = i; j < i + len; j++)
      {
        const int a = v[j * stride], b = v[(j + len) * stride];
        v[j * stride]         = a + b;
        v[(j + len) * stride] = a - b;
      }
    }
  }
}

// Sum of the absolute Hadamard coefficients of a W x H tile of differences (row-major).
template<int W, int H>
Distortion hadamardAbsSum(int* d)
{
  // Transforms the rows, then the columns, in place, so the caller's differences are overwritten.
  // A 2x2 tile of differences [1, 0, 0, 0] becomes four 1s, with a sum of 4.
  for (int r = 0; r < H; r++)
  {
    hadamard1D(d + r * W, W, 1);
  }
  for (int k = 0; k < W; k++)
  {
    hadamard1D(d + k, H, W);
  }
  Distortion s = 0;
  for (int i = 0; i < W * H; i++)
  {
    s += Distortion(std::abs(d[i]));
  }
  return s;
}

template<int W, int H>
Distortion hadamardTile(const Pel* o, const Pel* q, int so, int sq)
{
  // The difference tile lives on the stack; the largest rectangular tile is 128 ints.
  int d[W * H];
  for (int r = 0; r < H; r++)
  {
    for (int k = 0; k < W; k++)
    {
      d[r * W + k] = int(o[r * so + k]) - int(q[r * sq + k]);
    }
  }
  return hadamardAbsSum<W, H>(d);
}

Distortion rectangularNorm(Distortion s, double root)
{
  // Scales by 2 / root and truncates: a sum of 1000 with root 11.3137 gives 176.
  return Distortion(int32_t(double(int32_t(s)) / root * 2));
}
}   // namespace

Distortion RdCost::xHadamardSquare(int* diffs, int n)
{
  switch (n)
  {
  case 2: return hadamardAbsSum<2, 2>(diffs);
  // The 4x4 sum is halved with rounding and the 8x8 sum is quartered; any n other than 2 or 4 is
  // treated as 8.
  case 4: return (hadamardAbsSum<4, 4>(diffs) + 1) >> 1;
  default: return (hadamardAbsSum<8, 8>(diffs) + 2) >> 2;
  }
}

Distortion RdCost::xCalcHADs2x2(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep)
{
  // The square tile kernels only support a step of 1.
  CHECK(iStep != 1, "Invalid step");
  return hadamardTile<2, 2>(piOrg, piCur, iStrideOrg, iStrideCur);
}

Distortion RdCost::xCalcHADs4x4(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep)
{
  CHECK(iStep != 1, "Invalid step");
  return (hadamardTile<4, 4>(piOrg, piCur, iStrideOrg, iStrideCur) + 1) >> 1;
}

Distortion RdCost::xCalcHADs8x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur, int iStep)
{
  CHECK(iStep != 1, "Invalid step");
  return (hadamardTile<8, 8>(piOrg, piCur, iStrideOrg, iStrideCur) + 2) >> 2;
}

Distortion RdCost::xCalcHADs16x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur)
{
  return rectangularNorm(hadamardTile<16, 8>(piOrg, piCur, iStrideOrg, iStrideCur), 11.313708498984761);
}

Distortion RdCost::xCalcHADs8x16(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur)
{
  return rectangularNorm(hadamardTile<8, 16>(piOrg, piCur, iStrideOrg, iStrideCur), 11.313708498984761);
}

Distortion RdCost::xCalcHADs4x8(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur)
{
  return rectangularNorm(hadamardTile<4, 8>(piOrg, piCur, iStrideOrg, iStrideCur), 5.656854249492381);
}

Distortion RdCost::xCalcHADs8x4(const Pel* piOrg, const Pel* piCur, int iStrideOrg, int iStrideCur)
{
  return rectangularNorm(hadamardTile<8, 4>(piOrg, piCur, iStrideOrg, iStrideCur), 5.656854249492381);
}

// Covers the block with the first tile shape that fits: 16x8 or 8x16 when one side is longer, then
// 8x4 or 4x8, then 8x8, 4x4 and 2x2. A 32x16 block takes four 16x8 tiles, a 12x12 block takes nine
// 4x4 tiles, and a 6x6 block takes 2x2 tiles.
Distortion RdCost::xGetHADs(const DistParam& rcDtParam)
{
  if (rcDtParam.applyWeight)
  {
    return RdCostWeightPrediction::xGetHADsw(rcDtParam);
  }
  const int  w = int(rcDtParam.org.width), h = int(rcDtParam.org.height);
  const int  so = rcDtParam.org.stride, sq = rcDtParam.cur.stride, step = rcDtParam.step;
  const Pel* o = rcDtParam.org.buf;
  const Pel* q = rcDtParam.cur.buf;

  typedef Distortion (*Rect)(const Pel*, const Pel*, int, int);
  typedef Distortion (*Square)(const Pel*, const Pel*, int, int, int);
  int    tw = 0, th = 0;
  Rect   rect   = nullptr;
  Square square = nullptr;
  if (w > h && w % 16 == 0 && h % 8 == 0)
  {
    tw = 16, th = 8, rect = xCalcHADs16x8;
  }
  else if (w < h && w % 8 == 0 && h % 16 == 0)
  {
    tw = 8, th = 16, rect = xCalcHADs8x16;
  }
  else if (w > h && w % 8 == 0 && h % 4 == 0)
  {
    tw = 8, th = 4, rect = xCalcHADs8x4;
  }
  else if (w < h && w % 4 == 0 && h % 8 == 0)
  {
    tw = 4, th = 8, rect = xCalcHADs4x8;
  }
  else if (w % 8 == 0 && h % 8 == 0)
  {
    tw = th = 8, square = xCalcHADs8x8;
  }
  else if (w % 4 == 0 && h % 4 == 0)
  {
    tw = th = 4, square = xCalcHADs4x4;
  }
  else
  {
    // Raises when either side is odd, as no tile fits.
    CHECK_AT(w % 2 != 0 || h % 2 != 0, "xGetHADs", RDCOST_PATH, 2857, "Invalid size");
    tw = th = 2, square = xCalcHADs2x2;
  }

  Distortion sum = 0;
  for (int y = 0; y < h; y += th, o += th * so, q += th * sq)
  {
    for (int x = 0; x < w; x += tw)
    {
      // The candidate column is offset by x * step for square tiles, but the square kernels raise
      // unless step is 1.
      sum += rect ? rect(o + x, q + x, so, sq) : square(o + x, q + x * step, so, sq, step);
    }
  }
  return sum;
}

Distortion RdCost::xGetMRHADs(const DistParam& rcDtParam)
{
  // Removes the block's mean difference before the transform: the original is copied, the mean is
  // subtracted from the copy, and the plain Hadamard measure then runs on the copy.
  const Pel offset = meanDiff(rcDtParam.org, rcDtParam.cur);
  // The copy has room for one 128x128 block only.
  CHECK(uint64_t(rcDtParam.org.width) * rcDtParam.org.height > ORG_COPY_SIZE,
        "Block of " << rcDtParam.org.width << "x" << rcDtParam.org.height << " too large for the mean-removed SATD");
  // The copy's stride is the block width, so the block must fit the 128x128 buffer, as checked
  // above.
  PelBuf copy(g_orgCopy, int(rcDtParam.org.width), rcDtParam.org.width, rcDtParam.org.height);
  copy.copyFrom(rcDtParam.org);
  copy.subtract(offset);
  DistParam shifted = rcDtParam;
  shifted.org       = copy;
  // The generic Hadamard slot is used whatever the width, so tile selection happens inside
  // xGetHADs.
  return m_afpDistortFunc[DF_HAD](shifted);
}
