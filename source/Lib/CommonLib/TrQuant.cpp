/*
 * Transforms residuals to coefficients and back, and quantises them, for one transform block at a
 * time. On decode, invTransformNxN dequantises through the quantiser into the scratch plane
 * m_tempCoeffs, runs the inverse LFNST in place on that plane, then applies transform skip or the
 * two-pass inverse transform into the residual, and undoes RDPCM last. On encode, the MTS overload
 * of transformNxN transforms the residual once per candidate mode into that mode's trial plane and
 * marks which modes to test. The other overload either reuses that plane (loadTr) or transforms
 * into m_tempCoeffs, applies the forward LFNST in place and quantises. init must run before any
 * (de)quantisation because it builds m_quantiser; the joint Cb-Cr kernels sit in tables reached
 * through pointers offset by 3, so modes -3 to 3 index them directly.
 */
#include "TrQuant.h"

#include "CodingStructure.h"
#include "DepQuant.h"
#include "Lfnst.h"
#include "ParameterSets.h"
#include "Rom.h"
#include "RowLoop.h"
#include "TrQuant_EMT.h"
#include "Unit.h"
#include "UnitTools.h"

#include <algorithm>
#include <limits>

// The source path that every CHECK_AT in this file reports.
static const char* const TRQUANT_PATH = "../source/Lib/CommonLib/TrQuant";

namespace
{
// The length of m_tempCoeffs and of each MTS trial plane: a square whose side is the largest ROM
// block side, stored packed with a stride equal to the block width.
const size_t COEFF_PLANE_SIZE = size_t(MAX_ROM_BLOCK_SIZE) * MAX_ROM_BLOCK_SIZE;
// Sizes the stack buffers of xIT and xT: 64 values for a single line, 64x64 for a block.
const int    MAX_TRANSFORM_SIDE = 64;   // the largest kernel of the tables

// Residual samples keep the low 16 bits of a 32-bit value.
inline Pel low16(int v) { return Pel(int16_t(uint16_t(uint32_t(v)))); }

// Takes a long long, so the square of an int difference and the running sums built from it cannot
// overflow int.
inline long long square(long long v) { return v * v; }

// The kernel of a side; a side the tables have no kernel for (2 or 64 points
// for DST-VII and DCT-VIII, or no power of two from 2 to 64) would otherwise
// reach a null or absent entry.
template<typename Kernel>
Kernel* inverseKernel(Kernel* const (&table)[NUM_TRANS_TYPE][NUM_TRANS_SIZES], int trType, unsigned side)
{
  // Kernels are stored by log2 of the side minus one: a side of 2 reads column 0, 4 reads column
  // 1, and 32 reads column 4.
  const int column = int(floorLog2(side)) - 1;
  // The side >= 2 test comes first, so a side of 1 never indexes column -1; any side without a
  // kernel yields null and stops at the CHECK.
  Kernel*   kernel = (side >= 2 && column < NUM_TRANS_SIZES) ? table[trType][column] : nullptr;
  CHECK(kernel == nullptr, "No inverse transform of kind " << trType << " for a side of " << side);
  return kernel;
}

// The same lookup as inverseKernel, over the forward table fastFwdTrans.
FwdTrans* forwardKernel(int trType, unsigned side)
{
  const int column = int(floorLog2(side)) - 1;
  FwdTrans* kernel = (side >= 2 && column < NUM_TRANS_SIZES) ? fastFwdTrans[trType][column] : nullptr;
  CHECK(kernel == nullptr, "No forward transform of kind " << trType << " for a side of " << side);
  return kernel;
}

// Position of entry m of the LFNST region vector: rows of sb values (rows 0
// to 3) and of 4 values (rows 4 to 7), or that layout with rows and columns
// swapped.
inline int lfnstRegionIndex(int m, int sb, bool transpose, unsigned stride)
{
  // For sb 8 and stride 16, m = 10 is in the first rows: along 2, row 1, index 18. m = 35 is past
  // the 32 first-row entries: along 3, row 4, index 67.
  const bool firstRows = m < 4 * sb;
  const int  along     = firstRows ? m % sb : (m - 4 * sb) % 4;
  const int  row       = firstRows ? m / sb : 4 + (m - 4 * sb) / 4;
  // Transposing swaps the roles of row and along, so the region is read down its columns instead
  // of across its rows.
  return transpose ? along * int(stride) + row : row * int(stride) + along;
}
}   // namespace

// ---------------------------------------------------------------------------
// Joint Cb-Cr kernels
// ---------------------------------------------------------------------------

template<int m>
void invTransformCbCr(PelBuf& resCb, PelBuf& resCr)
{
  // Mode 0 leaves both residuals as they are; every other mode rebuilds one component from the
  // other.
  if constexpr (m != 0)
  {
    for (SizeType y = 0; y < resCb.height; y++)
    {
      for (SizeType x = 0; x < resCb.width; x++)
      {
        const int cb = resCb.at(x, y);
        const int cr = resCr.at(x, y);
        // The negation comes before the shift, so odd values round the other way.
        switch (m)
        {
        // Modes 1 and -1 derive Cr as plus or minus half of Cb. For Cb = -3, mode 1 gives -3 >> 1
        // = -2, and mode -1 gives 3 >> 1 = 1 rather than 2.
        case 1: resCr.at(x, y) = low16(cb >> 1); break;
        case -1: resCr.at(x, y) = low16((-cb) >> 1); break;
        // Modes 2 and -2 copy Cb into Cr, or its negation.
        case 2: resCr.at(x, y) = low16(cb); break;
        case -2: resCr.at(x, y) = low16(-cb); break;
        // Modes 3 and -3 mirror 1 and -1 with the roles swapped: Cr holds the joint signal and Cb
        // becomes half of it.
        case 3: resCb.at(x, y) = low16(cr >> 1); break;
        default: resCb.at(x, y) = low16((-cr) >> 1); break;
        }
      }
    }
  }
}

// For mode 0 it returns the energies of Cb and Cr separately. For any other mode it returns, as
// first, the squared error of rebuilding both components from the single joint signal by the
// inverse rule, with second left at 0. Modes ±1 and ±2 write only resC1, and ±3 write only resC2.
template<int m>
std::pair<long long, long long> fwdTransformCbCr(const PelBuf& resCb, const PelBuf& resCr, PelBuf& resC1,
                                                 PelBuf& resC2)
{
  long long d1 = 0;
  long long d2 = 0;
  for (SizeType y = 0; y < resCb.height; y++)
  {
    for (SizeType x = 0; x < resCb.width; x++)
    {
      const int cb = resCb.at(x, y);
      const int cr = resCr.at(x, y);
      if constexpr (m == 0)
      {
        d1 += square(cb);
        d2 += square(cr);
      }
      else if constexpr (m == 1 || m == -1 || m == 2 || m == -2)
      {
        // Integer division truncates toward zero. For mode 1, Cb = 10 and Cr = 5 give (40 + 10) /
        // 5 = 10; rebuilding gives Cr 10 >> 1 = 5, so the error is 0.
        const int joint = m == 1 ? (4 * cb + 2 * cr) / 5
                          : m == -1 ? (4 * cb - 2 * cr) / 5
                          : m == 2  ? (cb + cr) / 2
                                    : (cb - cr) / 2;
        const Pel v = low16(joint);
        resC1.at(x, y) = v;
        // The same rule invTransformCbCr applies on decode, so the distortion counts exactly what
        // the decoder will rebuild; -v is taken in int, after promotion.
        const int crRec = m == 1 ? v >> 1 : m == -1 ? (-v) >> 1 : m == 2 ? int(v) : -int(v);
        d1 += square(cb - v) + square(cr - crRec);
      }
      else
      {
        // The Cr-led counterpart: Cr = 10 and Cb = 5 give (40 + 10) / 5 = 10 for mode 3.
        const Pel v = low16(m == 3 ? (4 * cr + 2 * cb) / 5 : (4 * cr - 2 * cb) / 5);
        resC2.at(x, y) = v;
        const int cbRec = m == 3 ? v >> 1 : (-v) >> 1;
        d1 += square(cr - v) + square(cb - cbRec);
      }
    }
  }
  // Neither sum is normalised by the block size, so only values from blocks of equal size should
  // be compared.
  return { d1, d2 };
}

// Emits all seven modes of both kernels in this translation unit, matching the entries the
// constructor puts in its tables.
template void invTransformCbCr<-3>(PelBuf&, PelBuf&);
template void invTransformCbCr<-2>(PelBuf&, PelBuf&);
template void invTransformCbCr<-1>(PelBuf&, PelBuf&);
template void invTransformCbCr<0>(PelBuf&, PelBuf&);
template void invTransformCbCr<1>(PelBuf&, PelBuf&);
template void invTransformCbCr<2>(PelBuf&, PelBuf&);
template void invTransformCbCr<3>(PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<-3>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<-2>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<-1>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<0>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<1>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<2>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);
template std::pair<long long, long long> fwdTransformCbCr<3>(const PelBuf&, const PelBuf&, PelBuf&, PelBuf&);

// dist holds the results of fwdTransformCbCr for cbf masks 0 to 3. Entry 0 is the reference, as
// the smaller of the separate Cb and Cr energies; entries 1 to 3 give their joint distortion. The
// result lists at most two modes and never mode 0.
std::vector<int> ictCandidatesFromDistances(const std::pair<long long, long long> dist[4])
{
  int       best       = 0;
  // Mode 0 starts as the best, so a joint mode is chosen only if it beats the better
  // single-component energy.
  long long bestDist   = std::min(dist[0].first, dist[0].second);
  int       second     = 0;
  long long secondDist = std::numeric_limits<long long>::max();
  for (int i = 1; i < 4; i++)
  {
    // Ties keep the earlier mode, since only strictly smaller distances replace one.
    const long long d = dist[i].first;
    if (d < bestDist)
    {
      // A new best demotes the old best, which may be mode 0, to second.
      second     = best;
      secondDist = bestDist;
      best       = i;
      bestDist   = d;
    }
    else if (d < secondDist)
    {
      second     = i;
      secondDist = d;
    }
  }
  std::vector<int> list;
  if (best != 0)
  {
    list.push_back(best);
  }
  // The runner-up is kept within 9/8 of the best, or within 3/2 when the best is mode 0. Example:
  // reference 100 with distances 90, 95, 200 gives best 1 and second 2; 95 < 9 * 90 / 8 = 101, so
  // the result is {1, 2}. A bestDist of 0 admits no second.
  if (second != 0 && (secondDist < 9 * bestDist / 8 || (best == 0 && secondDist < 3 * bestDist / 2)))
  {
    list.push_back(second);
  }
  return list;
}

// ---------------------------------------------------------------------------
// Construction and the quantiser
// ---------------------------------------------------------------------------

TrQuant::TrQuant()
  : m_invTransformCbCrKernels{ invTransformCbCr<-3>, invTransformCbCr<-2>, invTransformCbCr<-1>, invTransformCbCr<0>,
                               invTransformCbCr<1>,  invTransformCbCr<2>,  invTransformCbCr<3> }
  , m_fwdTransformCbCrKernels{ fwdTransformCbCr<-3>, fwdTransformCbCr<-2>, fwdTransformCbCr<-1>, fwdTransformCbCr<0>,
                               fwdTransformCbCr<1>,  fwdTransformCbCr<2>,  fwdTransformCbCr<3> }
{
  // The scratch plane and the trial planes are 32-byte aligned for vector loads.
  m_tempCoeffs     = aligned_malloc<TCoeff>(COEFF_PLANE_SIZE, 32);
  m_mtsTrialCoeffs = new TCoeff*[NUM_MTS_TRIAL_PLANES];
  for (int i = 0; i < NUM_MTS_TRIAL_PLANES; i++)
  {
    m_mtsTrialCoeffs[i] = aligned_malloc<TCoeff>(COEFF_PLANE_SIZE, 32);
  }
  // Offsetting by 3 lets an ICT mode from -3 to 3 index the tables directly: mode -3 reaches entry
  // 0 and mode 3 reaches entry 6.
  m_invTransformCbCr = m_invTransformCbCrKernels + 3;
  m_fwdTransformCbCr = m_fwdTransformCbCrKernels + 3;
}

// Each trial plane is freed before the pointer array that holds it, since the loop reads that
// array.
TrQuant::~TrQuant()
{
  delete m_quantiser;
  m_quantiser = nullptr;
  aligned_free(m_tempCoeffs);
  m_tempCoeffs = nullptr;
  for (int i = 0; i < NUM_MTS_TRIAL_PLANES; i++)
  {
    aligned_free(m_mtsTrialCoeffs[i]);
    m_mtsTrialCoeffs[i] = nullptr;
  }
  delete[] m_mtsTrialCoeffs;
  m_mtsTrialCoeffs = nullptr;
}

void TrQuant::init(const Quant* otherQuant, unsigned maxTrSize, bool rdoq, bool rdoqTs, bool selectiveRdoq, bool enc,
                   bool option7)
{
  m_maxTrSize     = maxTrSize;
  m_isEncoder     = enc;
  m_encoderOption = option7;
  // The previous quantiser is deleted first, so init can be called again without leaking.
  delete m_quantiser;
  m_quantiser = nullptr;
  // Every later quantisation and dequantisation in this class goes through this object.
  m_quantiser = new DepQuant(otherQuant, enc);
  m_quantiser->init(maxTrSize, rdoq, rdoqTs, selectiveRdoq);
}

void TrQuant::xDeQuant(const TransformUnit& tu, CoeffBuf& coeff, const ComponentID& compID, const QpParam& cQP,
                       CoeffExtent* extent)
{
  // The quantiser fills coeff and, through extent, reports where its non-zero values lie; xIT uses
  // that extent to skip zeros.
  m_quantiser->dequant(tu, coeff, compID, cQP, extent);
}

// ---------------------------------------------------------------------------
// Decoder entry
// ---------------------------------------------------------------------------

namespace
{
// The viewer's copy of a stage; a decode that shows nothing has no plane
// for it.
void keepStage(CoeffBuf stage, const CoeffBuf& values)
{
  // stage is a view taken by value; a null buffer means no copy of this stage is kept for display.
  if (stage.buf != nullptr)
  {
    stage.copyFrom(values);
  }
}
}   // namespace

void TrQuant::invTransformNxN(TransformUnit& tu, const ComponentID& compID, PelBuf& resi, const QpParam& cQP)
{
  const CompArea& area  = tu.blocks[compID];
  const SPS&      sps   = *tu.cs->sps;
  // Every transform block must fit within the SPS maximum transform size on both sides.
  const uint32_t  maxTb = 1u << sps.m_log2MaxTbSize;
  CHECK_AT(area.width > maxTb || area.height > maxTb, "invTransformNxN", TRQUANT_PATH, 591,
           "Maximal allowed transformation size exceeded!");

  if (tu.cu->transQuantBypass)
  {
    // The levels are the residual; the display copy keeps their full value.
    const bool      rotate = TU::isNonTransformedResidualRotated(tu, compID);
    const CCoeffBuf levels = static_cast<const TransformUnit&>(tu).getCoeffs(compID);
    const CoeffBuf  dq     = tu.getCoeffsDQ(compID);
    for (SizeType y = 0; y < area.height; y++)
    {
      for (SizeType x = 0; x < area.width; x++)
      {
        // A rotated residual is read from the opposite corner: (x, y) comes from (w - 1 - x, h - 1
        // - y).
        const TCoeff level = rotate ? levels.at(levels.width - 1 - x, levels.height - 1 - y) : levels.at(x, y);
        // Only the residual is cut to 16 bits; the DQ display plane, when present, keeps the full
        // level.
        resi.at(x, y)      = low16(level);
        if (dq.buf != nullptr)
        {
          dq.at(x, y) = level;
        }
      }
    }
  }
  else
  {
    // The view wraps m_tempCoeffs with its stride equal to the width, because xInvLfnst reads and
    // writes m_tempCoeffs directly.
    CoeffBuf    tmp(m_tempCoeffs, area.width, area.height);
    CoeffExtent extent;
    // The dequantised values have to land in tmp before the DQ copy is taken and before the LFNST
    // runs.
    xDeQuant(tu, tmp, compID, cQP, &extent);
    keepStage(tu.getCoeffsDQ(compID), tmp);
    if (sps.sps_lfnst_enabled_flag)
    {
      if (xInvLfnst(tu, compID))
      {
        // The LFNST spreads values over its whole region, so the extent reported by dequantisation
        // no longer holds; an unknown extent makes xIT scan the block itself.
        extent = CoeffExtent();
      }
      keepStage(tu.getCoeffsLfnst(compID), tmp);
    }
    // Chroma is never transform-skipped here, whatever the unit's index says.
    if (isLuma(compID) && tu.mtsIdx == 1)
    {
      // Transform skip is chosen only for luma with mtsIdx 1; every other case goes through the
      // separable inverse transform.
      xITransformSkip(tmp, resi, tu, compID);
    }
    else
    {
      xIT(tu, compID, tmp, resi, extent);
    }
  }
  // Runs on both paths; it returns at once unless RDPCM is enabled and the block is
  // transform-skipped or bypassed.
  invRdpcmNxN(tu, compID, resi);
}

// ---------------------------------------------------------------------------
// Inverse separable transform and transform skip
// ---------------------------------------------------------------------------

namespace
{
// Low 16 bits of each value of a block of rows stored one after the other
// (a row kernel, see RowLoop.h).
[[gnu::noinline]] void narrowRows(const TCoeff* __restrict src, Pel* __restrict dst, ptrdiff_t dstStride, int width,
                                  int height)
{
  // The source rows are packed, with a stride equal to width, while the destination uses its own
  // stride.
  for (int y = 0; y < height; y++, src += width, dst += dstStride)
  {
    inGroupsOf8(width, [&](int x) { dst[x] = low16(src[x]); });
  }
}

// One value in every sample of a block (a row kernel, see RowLoop.h); a
// non-zero FIXED_WIDTH is the width (see withUsualWidth).
template<int FIXED_WIDTH>
[[gnu::noinline]] void fillRows(Pel* __restrict dst, ptrdiff_t dstStride, int width, int height, Pel value)
{
  // A fixed width gives the compiler a constant trip count; 0 falls back to the runtime width.
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) { dst[x] = value; });
  }
}

// The OR of map(v) over a run of values, in groups of four in vector code.
template<typename Map>
TCoeff orOver(const TCoeff* values, int count, Map map)
{
  // Four independent accumulators let the loop be vectorised, and the remaining count % 4 values
  // are ORed one by one. A count of 0 returns 0.
  TCoeff lanes[4] = {};
  int    i        = 0;
  for (; i + 4 <= count; i += 4)
  {
    for (int k = 0; k < 4; k++)
    {
      lanes[k] |= map(values[i + k]);
    }
  }
  // The lanes are merged only after the vector loop, since the tail values are ORed straight into
  // bits.
  TCoeff bits = lanes[0] | lanes[1] | lanes[2] | lanes[3];
  for (; i < count; i++)
  {
    bits |= map(values[i]);
  }
  return bits;
}

bool anyNonZero(const TCoeff* row, int width)
{
  // The OR of the values is zero exactly when every value is zero.
  return orOver(row, width, [](TCoeff v) { return v; }) != 0;
}

// Values with their signs folded in (v, or |v| - 1 for a negative v), ORed.
TCoeff foldedBits(const TCoeff* values, int count)
{
  // v >> 31 is all ones for a negative v, so -5 ^ -1 = 4 = |v| - 1, while a non-negative v is
  // unchanged.
  return orOver(values, count, [](TCoeff v) { return v ^ (v >> 31); });
}

// The first power of two above the OR of folded values: a bound of their
// magnitude.
int64_t magnitudeBound(TCoeff folded)
{
  // For folded 5 (binary 101) the loop shifts three times and returns 8: positive inputs are at
  // most 5 and negative ones at most 6 in magnitude, both within 8. A folded value of 0 gives 1.
  int64_t bound = 1;
  for (uint32_t b = uint32_t(folded); b != 0; b >>= 1)
  {
    bound <<= 1;
  }
  return bound;
}

// The bound of the outputs of a pass of n-point lines over inputs of
// magnitude at most `input`, where no output reaches the clipping range and
// no sum leaves 32 bits; -1 where the pass may clip.
int64_t unclippedPassBound(int64_t input, int n, int shift, int clipMin, int clipMax)
{
  // The largest possible magnitude of a dot product: the largest kernel entry, times n terms,
  // times the largest input.
  const int64_t sum    = int64_t(g_trMaxMatrixEntry) * n * input;
  const int64_t offset = int64_t(1) << (shift - 1);
  // A worst-case sum that would not fit in 32 bits counts as unbounded, so the pass keeps
  // clipping.
  if (sum + offset > std::numeric_limits<int32_t>::max())
  {
    return -1;
  }
  // hi and lo are the largest and smallest rounded outputs; the arithmetic shift rounds both
  // toward minus infinity, as the kernels do.
  const int64_t hi = (sum + offset) >> shift;
  const int64_t lo = (offset - sum) >> shift;
  // The bound is returned only when both extremes fit inside the clip range; it then serves as the
  // input bound of the next pass.
  return hi <= clipMax && lo >= clipMin ? std::max(hi, -lo) : -1;
}

// The number of rows at the bottom of a block whose values are all zero.
int trailingZeroRows(const CCoeffBuf& coeff)
{
  int rows = 0;
  // Scans upward from the last row and stops at the first row with a non-zero value; an all-zero
  // block counts every row.
  for (int y = int(coeff.height) - 1; y >= 0 && !anyNonZero(coeff.bufAt(0, y), int(coeff.width)); y--)
  {
    rows++;
  }
  return rows;
}

// The number of columns at the right of the first `rows` rows of a block
// whose values are all zero.
int trailingZeroColumns(const CCoeffBuf& coeff, int rows)
{
  // lastNonZero only grows, so each row is scanned only to the right of the rightmost non-zero
  // value found so far.
  int lastNonZero = -1;
  // Stops early once the last column is known to be non-zero, since no later row can widen the
  // extent further.
  for (int y = 0; y < rows && lastNonZero + 1 < int(coeff.width); y++)
  {
    const TCoeff* row = coeff.bufAt(0, y);
    for (int x = int(coeff.width) - 1; x > lastNonZero; x--)
    {
      if (row[x] != 0)
      {
        lastNonZero = x;
        break;
      }
    }
  }
  // For width 8 with non-zero values at x = 2 in row 0 and x = 5 in row 1, this gives 8 - 1 - 5 =
  // 2. No rows gives the full width.
  return int(coeff.width) - 1 - lastNonZero;
}

// The extent of a block its dequantisation did not tell, by scanning it.
CoeffExtent extentOf(const CCoeffBuf& coeff)
{
  CoeffExtent e;
  // An all-zero block gets 0 rows and 0 columns, and its folded bits stay 0.
  e.rows    = int(coeff.height) - trailingZeroRows(coeff);
  e.columns = int(coeff.width) - trailingZeroColumns(coeff, e.rows);
  for (int y = 0; y < e.rows; y++)
  {
    // Only the top-left rows x columns corner is ORed, since everything outside it is zero.
    e.folded |= foldedBits(coeff.bufAt(0, y), e.columns);
  }
  return e;
}

// Trailing columns and rows known to be zero: beyond 32 for every kernel,
// beyond 16 for the 32-point DST-VII and DCT-VIII, and outside the LFNST
// region on every component of an LFNST coding unit.
void zeroOutExtents(const TransformUnit& tu, int trTypeHor, int trTypeVer, unsigned width, unsigned height,
                    int& skipWidth, int& skipHeight)
{
  // Width 64 gives 32 zero columns; width 32 with DST-VII or DCT-VIII gives 16; any other width
  // gives 0. Height follows the same rule.
  skipWidth  = (trTypeHor != DCT2 && width == 32) ? 16 : (width > 32 ? int(width) - 32 : 0);
  skipHeight = (trTypeVer != DCT2 && height == 32) ? 16 : (height > 32 ? int(height) - 32 : 0);
  if (tu.cs->sps->sps_lfnst_enabled_flag && tu.cu->lfnstIdx != 0)
  {
    // A 4xN or Nx4 block keeps its top-left 4x4, and a block of at least 8x8 keeps its top-left
    // 8x8; a 4x4 block keeps the values set above.
    if ((width == 4 && height > 4) || (width > 4 && height == 4))
    {
      skipWidth  = int(width) - 4;
      skipHeight = int(height) - 4;
    }
    else if (width >= 8 && height >= 8)
    {
      skipWidth  = int(width) - 8;
      skipHeight = int(height) - 8;
    }
  }
}

// The transform shift of a block, and whether the extended-precision rule
// raises a negative one to 0.
int transformSkipShift(const TransformUnit& tu, const ComponentID& compID)
{
  const SPS&      sps     = *tu.cs->sps;
  const CompArea& area    = tu.blocks[compID];
  const bool      extPrec = sps.m_spsRangeExtension.extended_precision_processing_flag;
  const int       bd      = sps.bit_depth[toChannelType(compID)];
  const int       raw     = transformShift(maxLog2TrDynamicRange(bd, extPrec), bd, floorLog2(area.width),
                                           floorLog2(area.height));
  // Without extended precision a negative shift stays negative, and the callers then scale up
  // instead of down.
  return extPrec ? std::max(0, raw) : raw;
}
}   // namespace

void TrQuant::xIT(const TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeff, PelBuf& resi,
                  const CoeffExtent& extent)
{
  const SPS&     sps     = *tu.cs->sps;
  const int      bd      = sps.bit_depth[toChannelType(compID)];
  const int      maxLog2 = maxLog2TrDynamicRange(bd, sps.m_spsRangeExtension.extended_precision_processing_flag);
  // For maxLog2 15 the clip range is -32768 to 32767.
  const int      clipMin = -(1 << maxLog2);
  const int      clipMax = (1 << maxLog2) - 1;
  const unsigned width   = coeff.width;
  const unsigned height  = coeff.height;

  int trTypeHor = DCT2;
  int trTypeVer = DCT2;
  getTrTypes(tu, compID, trTypeHor, trTypeVer);
  int skipWidth  = 0;
  int skipHeight = 0;
  zeroOutExtents(tu, trTypeHor, trTypeVer, width, height, skipWidth, skipHeight);

  // The second-pass shift. For maxLog2 15 and bit depth 10 it is 10; the first pass always uses 7.
  const int shift = maxLog2 + 5 - bd;
  if (width > 1 && height > 1)
  {
    // Both kernels are looked up before any buffer is touched, so a side without a kernel stops at
    // the CHECK.
    InvTrans* const      ver = inverseKernel(fastInvTrans, trTypeVer, height);
    InvTransToPel* const hor = inverseKernel(fastInvTransToPel, trTypeHor, width);
    CHECK_AT(shift < 0, "xIT", TRQUANT_PATH, 998, "Negative shift");
    // The kernels round with 1 << (shift - 1).
    CHECK(shift == 0, "A second-pass shift of 0 is not supported");
    // A known extent from dequantisation saves the scan; after an LFNST it is unknown, and the
    // block is scanned.
    const CoeffExtent coded = extent.known() ? extent : extentOf(coeff);
    // This also catches an all-zero DCT-II block (0 rows), where coeff.buf[0] is 0 and every
    // sample comes out as 0.
    if (trTypeHor == DCT2 && trTypeVer == DCT2 && coded.rows <= 1 && coded.columns <= 1)
    {
      // Only the DC coefficient: the first basis function of the DCT-II is
      // flat (64 throughout), so each pass turns its one line into a
      // constant and leaves the others zero.
      const int64_t column = std::clamp<int64_t>((64 * int64_t(coeff.buf[0]) + 64) >> 7, clipMin, clipMax);
      const int64_t sample =
        std::clamp<int64_t>((64 * column + (int64_t(1) << (shift - 1))) >> shift, clipMin, clipMax);
      // withUsualWidth supplies a compile-time width where it has one, so fillRows can pick a
      // fixed-width instance.
      withUsualWidth(int(width), [&](auto fixed) {
        fillRows<decltype(fixed)::value>(resi.buf, resi.stride, int(width), int(height), low16(int(sample)));
      });
      return;
    }
    // A column of zero coefficients transforms to zeros: the first pass
    // leaves out the zero columns at the right as it does the zeroed ones.
    // Likewise the rows at the bottom are left out of each column, and the
    // zero columns out of each row of the second pass, which stores its rows
    // straight as residual samples.
    TCoeff tmp[MAX_TRANSFORM_SIDE * MAX_TRANSFORM_SIDE];
    // The larger of the two zero extents wins: the zero-out rule or the columns the coefficients
    // never reach.
    const int zeroColumns = std::max(skipWidth, int(width) - coded.columns);
    // Capped at height - 1, so the kernel is never told that every row is zero, for example for an
    // all-zero DST-VII block with 0 coded rows.
    const int zeroRows    = std::min(std::max(skipHeight, int(height) - coded.rows), int(height) - 1);
    // Passes whose outputs provably stay inside the clipping range are told
    // the whole 32-bit span and skip the clipping step. Only the corner that
    // holds non-zero values bounds the magnitude.
    const int64_t verBound = unclippedPassBound(magnitudeBound(coded.folded), int(height), 7, clipMin, clipMax);
    // Once the first pass may clip, its output has no proven bound, so the second pass clips too.
    const int64_t horBound = verBound < 0 ? -1 : unclippedPassBound(verBound, int(width), shift, clipMin, clipMax);
    const int     anyMin   = std::numeric_limits<int>::min();
    const int     anyMax   = std::numeric_limits<int>::max();
    // The vertical pass writes width lines into tmp, leaving out the zeroColumns at the right and
    // reading only the rows above zeroRows.
    ver(coeff.buf, tmp, 7, int(width), zeroColumns, zeroRows, verBound < 0 ? clipMin : anyMin,
        verBound < 0 ? clipMax : anyMax);
    // Every row of tmp holds values, so no rows are skipped. The zero columns are capped at width
    // - 1 and left out of each row before it is stored as 16-bit residual.
    hor(tmp, resi.buf, resi.stride, shift, int(height), 0, std::min(zeroColumns, int(width) - 1),
        horBound < 0 ? clipMin : anyMin, horBound < 0 ? clipMax : anyMax);
    return;
  }
  // A single column or row: one pass of one line.
  TCoeff block[MAX_TRANSFORM_SIDE];
  // One line is transformed with shift + 1 and is always clipped. A 1x1 block stops at the kernel
  // CHECK, since there is no kernel for a side of 1.
  if (width == 1)
  {
    InvTrans* const ver = inverseKernel(fastInvTrans, trTypeVer, height);
    CHECK_AT(shift < 0, "xIT", TRQUANT_PATH, 1006, "Negative shift");
    ver(coeff.buf, block, shift + 1, 1, 0, skipHeight, clipMin, clipMax);
  }
  else
  {
    InvTrans* const hor = inverseKernel(fastInvTrans, trTypeHor, width);
    CHECK_AT(shift < 0, "xIT", TRQUANT_PATH, 1013, "Negative shift");
    hor(coeff.buf, block, shift + 1, 1, 0, skipWidth, clipMin, clipMax);
  }

  // The single line in block is packed, so narrowRows covers both a 1xN column and an Nx1 row.
  narrowRows(block, resi.buf, resi.stride, int(width), int(height));
}

void TrQuant::xITransformSkip(const CCoeffBuf& coeff, PelBuf& resi, const TransformUnit& tu, const ComponentID& compID)
{
  const int  tsShift = transformSkipShift(tu, compID);
  const bool rotate  = TU::isNonTransformedResidualRotated(tu, compID);
  // The rounding offset is half the divisor; a shift of 0 or less adds nothing. For shift 2, c =
  // -7 gives (-7 + 2) >> 2 = -2.
  const int  offset  = tsShift > 0 ? 1 << (tsShift - 1) : 0;

  for (SizeType y = 0; y < coeff.height; y++)
  {
    for (SizeType x = 0; x < coeff.width; x++)
    {
      // The rotation must match the one xTransformSkip and the bypass paths apply on encode.
      const TCoeff c = rotate ? coeff.at(coeff.width - 1 - x, coeff.height - 1 - y) : coeff.at(x, y);
      // A negative shift scales up; done on the unsigned pattern, since
      // shifting a negative value left is undefined, with the same low bits.
      resi.at(x, y) = tsShift >= 0 ? low16((c + offset) >> tsShift) : low16(int(uint32_t(c) << -tsShift));
    }
  }
}

// ---------------------------------------------------------------------------
// Inverse residual DPCM
// ---------------------------------------------------------------------------

void TrQuant::invRdpcmNxN(TransformUnit& tu, const ComponentID& compID, PelBuf& resi)
{
  const CodingUnit& cu = *tu.cu;
  // Only transform-skipped blocks (mtsIdx 1) and bypassed coding units carry DPCM residuals.
  if (!CU::isRDPCMEnabled(cu) || !(tu.mtsIdx == 1 || cu.transQuantBypass))
  {
    return;
  }
  int direction = 0;
  if (cu.predMode == MODE_INTRA)
  {
    const ChannelType     ch = toChannelType(compID);
    const PredictionUnit* pu = tu.cs->getPU(tu.blocks[compID].pos(), ch);
    CHECK(pu == nullptr, "No prediction unit at the transform block");
    const unsigned mode = PU::getFinalIntraMode(*pu, ch);
    // Intra mode 50 gives direction 2 (down each column) and mode 18 gives direction 1 (along each
    // row); every other mode does nothing.
    direction           = mode == 50 ? 2 : (mode == 18 ? 1 : 0);
  }
  else
  {
    // Inter units take the direction stored in tu.rdpcm, which rdpcmNxN sets on encode.
    direction = tu.rdpcm[compID];
  }
  if (direction != 1 && direction != 2)
  {
    return;
  }
  // The running sum is never clipped; only the stored values are.
  const bool     vertical = direction == 2;
  const SizeType lines    = vertical ? resi.width : resi.height;
  const SizeType length   = vertical ? resi.height : resi.width;
  for (SizeType l = 0; l < lines; l++)
  {
    // The first sample of each line is kept as it is; each later sample becomes the sum of all
    // samples before it, plus itself.
    int acc = vertical ? resi.at(l, 0) : resi.at(0, l);
    for (SizeType i = 1; i < length; i++)
    {
      Pel& sample = vertical ? resi.at(l, i) : resi.at(i, l);
      acc += sample;
      // Example: 30000 then 5000 stores 32767, but acc holds 35000, so a following -10000 stores
      // 25000.
      sample = Pel(std::clamp(acc, -32768, 32767));
    }
  }
}

// ---------------------------------------------------------------------------
// Encoder side: forward transform path
// ---------------------------------------------------------------------------

// The forward passes run horizontal first, where the inverse runs vertical
// first; the bit depth enters the first pass, and nothing is clipped.
void TrQuant::xT(const TransformUnit& tu, const ComponentID& compID, const CPelBuf& resi, CoeffBuf& coeff, int width,
                 int height)
{
  const SPS& sps     = *tu.cs->sps;
  const int  bd      = sps.bit_depth[toChannelType(compID)];
  const int  maxLog2 = maxLog2TrDynamicRange(bd, sps.m_spsRangeExtension.extended_precision_processing_flag);
  const int  log2W   = int(floorLog2(unsigned(width)));
  const int  log2H   = int(floorLog2(unsigned(height)));

  int trTypeHor = DCT2;
  int trTypeVer = DCT2;
  getTrTypes(tu, compID, trTypeHor, trTypeVer);
  int skipWidth  = 0;
  int skipHeight = 0;
  zeroOutExtents(tu, trTypeHor, trTypeVer, unsigned(width), unsigned(height), skipWidth, skipHeight);

  // The kernels are looked up first: a side without a kernel is larger than
  // the stack arrays as well.
  FwdTrans* const hor = width > 1 ? forwardKernel(trTypeHor, unsigned(width)) : nullptr;
  // A side of 1 needs no pass in its direction; the other side picks the only pass.
  FwdTrans* const ver = height > 1 ? forwardKernel(trTypeVer, unsigned(height)) : nullptr;
  CHECK(hor == nullptr && ver == nullptr, "No forward transform of a 1x1 block");
  // The passes write packed coefficients, so the coefficient stride must equal the width.
  CHECK(resi.width != unsigned(width) || resi.height != unsigned(height) || coeff.width != unsigned(width)
          || coeff.height != unsigned(height) || coeff.stride != width,
        "Residual and coefficients do not both cover a " << width << "x" << height << " block");

  // The residual is copied into a packed 32-bit block so both passes read rows with a stride equal
  // to the width.
  TCoeff block[MAX_TRANSFORM_SIDE * MAX_TRANSFORM_SIDE];
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      block[y * width + x] = resi.at(x, y);
    }
  }
  if (width > 1 && height > 1)
  {
    // For width 16, bit depth 10 and maxLog2 15: 4 + 10 + 6 - 15 = 5. The second shift for height
    // 8 is 3 + 6 = 9.
    const int shift1 = log2W + bd + 6 - maxLog2;
    const int shift2 = log2H + 6;
    CHECK_AT(shift1 < 0, "xT", TRQUANT_PATH, 930, "Negative shift");
    CHECK_AT(shift2 < 0, "xT", TRQUANT_PATH, 931, "Negative shift");
    TCoeff tmp[MAX_TRANSFORM_SIDE * MAX_TRANSFORM_SIDE];
    // The horizontal pass transforms all height rows and leaves the skipWidth columns at the right
    // empty.
    hor(block, tmp, shift1, height, 0, skipWidth);
    // The vertical pass runs over width columns, skips the same zeroed columns and leaves the
    // skipHeight rows at the bottom empty.
    ver(tmp, coeff.buf, shift2, width, skipWidth, skipHeight);
  }
  else if (height == 1)
  {
    const int shift = log2W + bd + 6 - maxLog2;
    CHECK_AT(shift < 0, "xT", TRQUANT_PATH, 940, "Negative shift");
    // A single row takes the first-pass shift, bit depth included, since it is the only pass.
    hor(block, coeff.buf, shift, 1, 0, skipWidth);
  }
  else
  {
    const int shift = log2H + bd + 6 - maxLog2;
    CHECK_AT(shift < 0, "xT", TRQUANT_PATH, 947, "Negative shift");
    // A single column takes the same kind of shift, but with log2 of the height.
    ver(block, coeff.buf, shift, 1, 0, skipHeight);
  }
}

// A negative shift scales down with rounding; a positive one scales up by
// multiplication, which stays defined for negative residuals.
void TrQuant::xTransformSkip(const TransformUnit& tu, const ComponentID& compID, const CPelBuf& resi, TCoeff* coeff)
{
  const CompArea& area    = tu.blocks[compID];
  const int       tsShift = transformSkipShift(tu, compID);
  const bool      rotate  = TU::isNonTransformedResidualRotated(tu, compID);
  // Rotation stores index k at count - 1 - k, so the first sample lands in the last position.
  const unsigned  count   = area.width * area.height;
  CHECK(resi.width != area.width || resi.height != area.height,
        "Residual does not cover the " << area.width << "x" << area.height << " block");
  for (unsigned y = 0; y < area.height; y++)
  {
    for (unsigned x = 0; x < area.width; x++)
    {
      const unsigned k = y * area.width + x;
      const int      r = resi.at(x, y);
      // Example for shift -2: r = 7 gives (7 + 2) >> 2 = 2.
      coeff[rotate ? count - 1 - k : k] =
        tsShift >= 0 ? r * (1 << tsShift) : (r + (1 << (-tsShift - 1))) >> -tsShift;
    }
  }
}

void TrQuant::xQuant(TransformUnit& tu, const ComponentID& compID, const CCoeffBuf& coeff, TCoeff& absSum,
                     const QpParam& cQP, const Ctx& ctx)
{
  // The quantiser reads coeff and returns the sum of absolute levels in absSum, which transformNxN
  // uses for the cbf.
  m_quantiser->quant(tu, compID, coeff, absSum, cQP, ctx);
}

int mtsCandidateCost(int64_t absSum, bool sqrt2Scaled)
{
  // The sum is capped at INT_MAX before scaling, so the conversion back to int stays in range.
  const int64_t sum = std::min<int64_t>(absSum, std::numeric_limits<int>::max());
  // The factor is about 1/sqrt(2); for example, a sum of 1000 gives 707.
  return int((sqrt2Scaled ? 0.707106781373095 : 1.0) * double(sum));
}

// The first candidate is the reference: transform skip must not cost more
// than it, the other kernels not more than a size-dependent factor above it.
void markMtsCandidates(const std::vector<std::pair<int, int>>& costs, std::vector<std::pair<int, bool>>& trModes,
                       unsigned log2MaxSide, int maxCand)
{
  // Example: the larger side of a 16x32 block is 32 (log2 5), so the factor is 1.4. A reference of
  // 100 then admits other kernels up to 140, and transform skip only up to 100.
  static const double factors[7] = { 1.2, 1.2, 1.2, 1.3, 1.3, 1.4, 1.5 };   // [log2 of the larger side]
  if (costs.empty())
  {
    return;
  }
  const double fac      = factors[std::min(log2MaxSide, 6u)];
  const double thr      = fac * costs[0].first;
  const int    thrTs    = costs[0].first;
  int          numTests = 0;
  for (const std::pair<int, int>& c: costs)
  {
    std::pair<int, bool>& candidate = trModes.at(size_t(c.second));
    // numTests is checked before it is incremented, so up to maxCand + 1 candidates are marked.
    // The reference always passes its own threshold while numTests allows it.
    const bool test = (candidate.first == 1 ? c.first <= thrTs : c.first <= thr) && numTests <= maxCand;
    candidate.second = test;
    numTests += test ? 1 : 0;
  }
}

void TrQuant::transformNxN(TransformUnit& tu, const ComponentID& compID, const QpParam&,
                           std::vector<std::pair<int, bool>>* trModes, int maxCand)
{
  const CompArea& area = tu.blocks[compID];
  const unsigned  maxTb = 1u << tu.cs->sps->m_log2MaxTbSize;
  CHECK_AT(area.width > maxTb, "transformNxN", TRQUANT_PATH, 1098, "Unsupported transformation size");
  // Each candidate's first value is an MTS index, and that index selects the trial plane that
  // keeps its coefficients.
  CHECK(trModes == nullptr || trModes->empty(), "No MTS candidates given");

  const CPelBuf resi = static_cast<const CodingStructure&>(*tu.cs).getResiBuf(area);
  std::vector<std::pair<int, int>> costs;
  costs.reserve(trModes->size());
  for (size_t i = 0; i < trModes->size(); i++)
  {
    const int m = (*trModes)[i].first;
    CHECK(m < 0 || m >= NUM_MTS_TRIAL_PLANES, "No trial plane for MTS index " << m);
    // tu.mtsIdx is set per candidate because getTrTypes and the skip test read it; after the loop
    // it holds the last candidate's index.
    tu.mtsIdx = uint8_t(m);
    int cost  = 0;
    if (!tu.noResidual)
    {
      // Each mode writes its own plane, so a later transformNxN with loadTr can quantise from it
      // without transforming again.
      CoeffBuf trial(m_mtsTrialCoeffs[m], area.width, area.height);
      const bool transformSkip = isLuma(compID) && m == 1;
      if (transformSkip)
      {
        xTransformSkip(tu, compID, resi, trial.buf);
      }
      else
      {
        xT(tu, compID, resi, trial, int(area.width), int(area.height));
      }
      int64_t sum = 0;
      for (unsigned n = 0; n < area.width * area.height; n++)
      {
        sum += std::abs(int64_t(trial.buf[n]));
      }
      // Transform-skip costs are scaled down when log2(width) + log2(height) is odd, as for 8x16
      // (3 + 4 = 7).
      cost = mtsCandidateCost(sum, transformSkip && ((floorLog2(area.width) + floorLog2(area.height)) & 1) != 0);
    }
    // A unit with no residual costs 0 for every mode. Costs keep the index of their candidate in
    // trModes, which markMtsCandidates uses to flag it.
    costs.emplace_back(cost, int(i));
  }
  markMtsCandidates(costs, *trModes, floorLog2(std::max(area.width, area.height)), maxCand);
}

void TrQuant::transformNxN(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum,
                           const Ctx& ctx, bool loadTr)
{
  const CompArea& area   = tu.blocks[compID];
  const CPelBuf   resi   = static_cast<const CodingStructure&>(*tu.cs).getResiBuf(area);
  CoeffBuf        levels = tu.getCoeffs(compID);

  if (tu.noResidual)
  {
    absSum = 0;
  }
  else
  {
    int rdpcmMode = 0;
    // rdpcmNxN may quantise the whole block itself, and a non-zero rdpcmMode then skips the
    // ordinary path.
    rdpcmNxN(tu, compID, cQP, absSum, rdpcmMode);
    // A BDPCM luma block is treated as transform-skipped from here on.
    if (tu.cu->bdpcmMode != 0 && isLuma(compID))
    {
      tu.mtsIdx = 1;
    }
    if (rdpcmMode == 0)
    {
      absSum = 0;
      // Lossless coding stores the residual as the levels, rotated where needed, with no transform
      // or quantisation.
      if (CU::isLosslessCoded(*tu.cu))
      {
        const bool rotate = TU::isNonTransformedResidualRotated(tu, compID);
        for (unsigned y = 0; y < area.height; y++)
        {
          for (unsigned x = 0; x < area.width; x++)
          {
            const TCoeff r = resi.at(x, y);
            (rotate ? levels.at(area.width - 1 - x, area.height - 1 - y) : levels.at(x, y)) = r;
            absSum += std::abs(r);
          }
        }
      }
      else
      {
        const unsigned maxTb = 1u << tu.cs->sps->m_log2MaxTbSize;
        CHECK_AT(area.width > maxTb, "transformNxN", TRQUANT_PATH, 1223, "Unsupported transformation size");
        CHECK(loadTr && tu.mtsIdx >= NUM_MTS_TRIAL_PLANES, "No trial plane for MTS index " << int(tu.mtsIdx));
        // With loadTr the coefficients come from the MTS search's plane for the current mtsIdx,
        // which must have been filled from this same residual; otherwise they are computed now in
        // m_tempCoeffs.
        CoeffBuf work(loadTr ? m_mtsTrialCoeffs[tu.mtsIdx] : m_tempCoeffs, area.width, area.height);
        if (!loadTr)
        {
          if (isLuma(compID) && tu.mtsIdx == 1)
          {
            xTransformSkip(tu, compID, resi, work.buf);
          }
          else
          {
            xT(tu, compID, resi, work, int(area.width), int(area.height));
          }
        }
        if (tu.cs->sps->sps_lfnst_enabled_flag)
        {
          // The forward LFNST works in place on the same plane that is quantised next.
          xFwdLfnst(tu, compID, loadTr);
        }
        xQuant(tu, compID, work, absSum, cQP, ctx);
      }
    }
  }
  // The cbf at the unit's depth records whether any level is non-zero; a unit with no residual
  // clears it.
  TU::setCbfAtDepth(tu, compID, tu.depth, absSum > 0);
}

void TrQuant::rdpcmNxN(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum,
                       int& rdpcmMode)
{
  const CodingUnit& cu = *tu.cu;
  // Disabled units leave absSum as it was; the caller zeroes it because rdpcmMode is 0.
  if (!CU::isRDPCMEnabled(cu) || !(tu.mtsIdx == 1 || cu.transQuantBypass))
  {
    rdpcmMode = 0;
  }
  else if (CU::isIntra(cu))
  {
    const ChannelType     ch = toChannelType(compID);
    const PredictionUnit* pu = tu.cs->getPU(tu.blocks[compID].pos(), ch);
    CHECK(pu == nullptr, "No prediction unit at the transform block");
    const unsigned mode = PU::getFinalIntraMode(*pu, ch);
    // Mode 50 gives direction 2 and mode 18 gives direction 1, the same mapping invRdpcmNxN uses;
    // an intra block with any other mode leaves absSum untouched.
    rdpcmMode           = mode == 50 ? 2 : (mode == 18 ? 1 : 0);
    if (rdpcmMode != 0)
    {
      applyForwardRDPCM(tu, compID, cQP, absSum, rdpcmMode);
    }
  }
  else
  {
    // Other units take the ordinary path; no direction is searched for them.
    rdpcmMode = 0;
    absSum    = 0;
  }
  // The chosen direction is stored so that invRdpcmNxN on inter units can read it back.
  tu.rdpcm[compID] = rdpcmMode;
}

void TrQuant::applyForwardRDPCM(TransformUnit& tu, const ComponentID& compID, const QpParam& cQP, TCoeff& absSum,
                                const int& mode)
{
  const CompArea& area     = tu.blocks[compID];
  const bool      lossless = tu.cu->transQuantBypass;
  const bool      rotate   = TU::isNonTransformedResidualRotated(tu, compID);
  const CPelBuf   resi     = static_cast<const CodingStructure&>(*tu.cs).getResiBuf(area);
  TCoeff*         levels   = tu.getCoeffs(compID).buf;
  const unsigned  count    = area.width * area.height;
  const bool      vertical = mode == 2;
  const unsigned  lines    = vertical ? area.width : area.height;
  const unsigned  length   = vertical ? area.height : area.width;

  absSum = 0;
  for (unsigned l = 0; l < lines; l++)
  {
    // Each line starts its prediction from 0, so the first sample is coded as it is.
    int acc = 0;
    for (unsigned i = 0; i < length; i++)
    {
      const unsigned x     = vertical ? l : i;
      const unsigned y     = vertical ? i : l;
      const unsigned k     = y * area.width + x;
      const unsigned c     = rotate ? count - 1 - k : k;
      // Each delta is taken from the reconstructed sum, not from the original samples, so the
      // prediction matches what the decoder rebuilds. Lossless example for a row 5, 7, 6: the
      // deltas are 5, 2 and -1.
      const TCoeff   delta = resi.at(x, y) - acc;
      Pel            rec   = 0;
      if (lossless)
      {
        levels[c] = delta;
        rec       = low16(delta);
      }
      else
      {
        // The level is dequantised at once, so the next sample is predicted from the value the
        // decoder will see.
        m_quantiser->transformSkipQuantOneSample(tu, compID, delta, levels[c], c, cQP, mode != 0);
        m_quantiser->invTrSkipDeQuantOneSample(tu, compID, levels[c], rec, c, cQP);
      }
      absSum += std::abs(levels[c]);
      if (mode != 0)
      {
        acc += rec;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Kernel selection
// ---------------------------------------------------------------------------

void TrQuant::getTrTypes(const TransformUnit& tu, ComponentID compID, int& trTypeHor, int& trTypeVer) const
{
  const CodingUnit& cu    = *tu.cu;
  const SPS&        sps   = *tu.cs->sps;
  const bool        luma  = isLuma(compID);
  const bool        intra = CU::isIntra(cu);
  const bool        inter = CU::isInter(cu);

  // Explicit MTS applies only to luma: for intra units the SPS intra flag decides, and otherwise
  // the inter flag together with an inter unit.
  const bool explicitMts =
    luma && (intra ? sps.sps_explicit_mts_intra_enabled_flag : sps.sps_explicit_mts_inter_enabled_flag && inter);
  // Implicit MTS is used only when the SPS enables MTS but not explicit intra MTS, and the unit
  // uses neither LFNST nor MIP.
  const bool implicitMts = luma && intra && sps.sps_mts_enabled_flag && !sps.sps_explicit_mts_intra_enabled_flag
                           && cu.lfnstIdx == 0 && !cu.mipFlag;
  const bool isp = luma && intra && cu.ispMode != 0;
  const bool sbt = luma && inter && cu.sbtInfo != 0;

  trTypeHor = DCT2;
  trTypeVer = DCT2;
  // Without MTS in the SPS, every block keeps DCT-II in both directions, whatever its unit's flags
  // say.
  if (!sps.sps_mts_enabled_flag)
  {
    return;
  }
  // Implicit MTS and ISP are checked before SBT and explicit MTS, so they take precedence.
  if (implicitMts || isp)
  {
    const CompArea& area = tu.blocks[compID];
    // DST-VII is used for sides from 4 to 16 and DCT-II otherwise; an 8x32 block gets DST-VII
    // across and DCT-II down.
    trTypeHor            = (area.width >= 4 && area.width <= 16) ? DST7 : DCT2;
    trTypeVer            = (area.height >= 4 && area.height <= 16) ? DST7 : DCT2;
    return;
  }
  if (sbt)
  {
    // The syntax makes an SBT unit half or a quarter of a CU of at most 64
    // per side; a unit that breaks this keeps DCT-II.
    const unsigned idx      = cu.sbtInfo & 15;
    // The low four bits hold the split kind and the bits above hold the position.
    const unsigned pos      = cu.sbtInfo >> 4;
    // Kinds 1 and 3 split the CU vertically, so the horizontal kernel depends on the position.
    const bool     vertical = idx == 1 || idx == 3;
    const unsigned across   = vertical ? tu.lwidth() : tu.lheight();
    const unsigned along    = vertical ? tu.lheight() : tu.lwidth();
    if (idx >= unsigned(NUMBER_SBT_IDX) || across > 32 || along > 32)
    {
      return;
    }
    // Example: a vertical split at position 0 gives DCT-VIII across and DST-VII down.
    const int splitKernel = (pos & 3) != 0 ? DST7 : DCT8;
    trTypeHor             = vertical ? splitKernel : DST7;
    trTypeVer             = vertical ? DST7 : splitKernel;
    return;
  }
  if (explicitMts && tu.mtsIdx >= 2)
  {
    // Index 2 gives DST-VII/DST-VII, 3 gives DCT-VIII/DST-VII, 4 gives DST-VII/DCT-VIII and 5
    // gives DCT-VIII/DCT-VIII (horizontal/vertical). Indices 0 and 1 keep DCT-II.
    trTypeHor = (tu.mtsIdx & 1) != 0 ? DCT8 : DST7;
    trTypeVer = (tu.mtsIdx == 2 || tu.mtsIdx == 3) ? DST7 : DCT8;
  }
}

// ---------------------------------------------------------------------------
// Low-frequency non-separable transform
// ---------------------------------------------------------------------------

struct TrQuant::LfnstBlock
{
  // The block width, used as the row stride of the coefficient plane.
  unsigned           width     = 0;
  bool               large     = false;   // both sides at least 8: the 48-position region
  // The scan whose first entries hold the coefficients that pass through the LFNST kernel.
  const ScanElement* scan      = nullptr;
  // Whether the region is read and written down its columns instead of across its rows.
  bool               transpose = false;
  int                inputs    = 16;      // coefficients the kernel carries
  // Both kernels are set for the chosen set and index; large decides which of the two is used.
  const int8_t (*kernel4)[LFNST_4x4_POSITIONS] = nullptr;
  const int8_t (*kernel8)[LFNST_8x8_POSITIONS] = nullptr;

  // The length of the region vector: the 8x8 layout for large blocks, the 4x4 one otherwise.
  int positions() const { return large ? LFNST_8x8_POSITIONS : LFNST_4x4_POSITIONS; }
  int side() const { return large ? 8 : 4; }
};

// A thin wrapper that maps a wide-angle intra mode to its LFNST mode index.
unsigned TrQuant::getLFNSTIntraMode(int wideAngleMode) const { return lfnstIntraModeIndex(wideAngleMode); }

// A thin wrapper that tells whether the region of an LFNST mode index is transposed.
bool TrQuant::getTransposeFlag(unsigned mode) const { return lfnstTransposed(mode); }

bool TrQuant::xLfnstBlock(const TransformUnit& tu, ComponentID compID, const char* func, int line,
                          LfnstBlock& blk) const
{
  // Chroma blocks of an LFNST coding unit are treated like luma ones.
  const CompArea& area     = tu.blocks[compID];
  const uint32_t  lfnstIdx = tu.cu->lfnstIdx;
  // No LFNST for index 0, for a side below 4, or for a transform-skipped block; blk is then left
  // unfilled.
  if (lfnstIdx == 0 || area.height < 4 || area.width < 4 || tu.mtsIdx == 1)
  {
    return false;
  }
  blk.width = area.width;
  // The large layout needs both sides to be at least 8; a 4x16 block uses the 4x4 layout.
  blk.large = area.width >= 8 && area.height >= 8;
  const int w = gp_sizeIdxInfo->idxFrom(area.width);
  blk.scan = blk.large ? g_coefTopLeftDiagScan8x8[w]
                       : g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][w][gp_sizeIdxInfo->idxFrom(area.height)];

  const ChannelType     ch = toChannelType(compID);
  const PredictionUnit* pu = tu.cs->getPU(area.pos(), ch);
  CHECK(pu == nullptr, "No prediction unit at the transform block");
  unsigned mode = PU::getFinalIntraMode(*pu, ch);
  // A chroma block predicted from luma takes the co-located luma mode.
  if (PU::isLMCMode(pu->intraDir[ch]))
  {
    mode = PU::getCoLocatedIntraLumaMode(*pu);
  }
  // A MIP-predicted block uses mode 0 for the set lookup.
  if (PU::isMIP(*pu, ch))
  {
    mode = 0;
  }
  // The mode is checked before the index test, so an invalid mode is reported even when the index
  // is out of range.
  CHECK_AT(mode >= 69, func, TRQUANT_PATH, line, "Invalid intra mode");
  if (lfnstIdx > 2)
  {
    return false;
  }

  // The wide-angle mapping depends on the block's shape, so the same intra mode can select
  // different sets for different sizes.
  const unsigned lfnstMode = getLFNSTIntraMode(PU::getWideAngIntraMode(tu, mode, compID));
  // Only a block wider than the largest transform reaches past the last index.
  CHECK(lfnstMode >= unsigned(NUM_LFNST_INTRA_MODES), "No LFNST set for intra-mode index " << lfnstMode);
  const int set  = g_lfnstLut[lfnstMode];
  blk.transpose  = getTransposeFlag(lfnstMode);
  // 4x4 and 8x8 blocks carry 8 coefficients through the kernel; every other size carries 16.
  blk.inputs     = ((area.width == 4 && area.height == 4) || (area.width == 8 && area.height == 8)) ? 8 : 16;
  blk.kernel4    = g_lfnst4x4[set][lfnstIdx - 1];
  blk.kernel8    = g_lfnst8x8[set][lfnstIdx - 1];
  return true;
}

bool TrQuant::xInvLfnst(const TransformUnit& tu, ComponentID compID)
{
  LfnstBlock blk;
  // This works only on m_tempCoeffs, where invTransformNxN's dequantisation wrote the block.
  if (!xLfnstBlock(tu, compID, "xInvLfnst", 369, blk))
  {
    return false;
  }
  for (int k = 0; k < LFNST_BASIS_VECTORS; k++)
  {
    // The kernel's inputs are read along the scan, from the top-left coefficients of the block.
    m_lfnstIn[k] = m_tempCoeffs[blk.scan[k].idx];
  }
  if (blk.large)
  {
    lfnstInverse<LFNST_8x8_POSITIONS>(m_lfnstIn, m_lfnstOut, blk.kernel8, blk.inputs);
  }
  else
  {
    lfnstInverse<LFNST_4x4_POSITIONS>(m_lfnstIn, m_lfnstOut, blk.kernel4, blk.inputs);
  }
  for (int m = 0; m < blk.positions(); m++)
  {
    // The outputs overwrite the whole region, including positions that held other coefficients
    // before.
    m_tempCoeffs[lfnstRegionIndex(m, blk.side(), blk.transpose, blk.width)] = m_lfnstOut[m];
  }
  return true;
}

void TrQuant::xFwdLfnst(const TransformUnit& tu, ComponentID compID, bool loadTr)
{
  LfnstBlock blk;
  if (!xLfnstBlock(tu, compID, "xFwdLfnst", 487, blk))
  {
    return;
  }
  CHECK(loadTr && tu.mtsIdx >= NUM_MTS_TRIAL_PLANES, "No trial plane for MTS index " << int(tu.mtsIdx));
  // The plane must be the one the caller quantises next: the trial plane with loadTr, the scratch
  // plane otherwise.
  TCoeff* plane = loadTr ? m_mtsTrialCoeffs[tu.mtsIdx] : m_tempCoeffs;
  for (int m = 0; m < blk.positions(); m++)
  {
    // Reads the region in the same order the inverse writes it, so the forward and inverse kernels
    // are applied to matching positions.
    m_lfnstIn[m] = plane[lfnstRegionIndex(m, blk.side(), blk.transpose, blk.width)];
  }
  if (blk.large)
  {
    lfnstForward<LFNST_8x8_POSITIONS>(m_lfnstIn, m_lfnstOut, blk.kernel8, blk.inputs);
  }
  else
  {
    lfnstForward<LFNST_4x4_POSITIONS>(m_lfnstIn, m_lfnstOut, blk.kernel4, blk.inputs);
  }
  for (int k = 0; k < blk.positions(); k++)
  {
    // The outputs go back along the scan, overwriting the region's first positions() entries in
    // scan order.
    plane[blk.scan[k].idx] = m_lfnstOut[k];
  }
}

namespace
{
// The kernel index is asserted below 3 as the callers pass it; the tables hold
// two kernels of four sets and 16 basis vectors, which is checked besides.
void checkLfnstKernel(const char* func, int line, unsigned mode, unsigned index, int zeroOutSize)
{
  CHECK_AT(index >= 3, func, TRQUANT_PATH, line, "index < 3");
  // Beyond the asserted index, the set, the kernel index and the coefficient count are each
  // checked against the table bounds.
  CHECK(mode >= unsigned(NUM_LFNST_SETS) || index >= unsigned(NUM_LFNST_KERNELS) || zeroOutSize < 0
          || zeroOutSize > LFNST_BASIS_VECTORS,
        "No LFNST kernel for set " << mode << ", index " << index << " and " << zeroOutSize << " coefficients");
}
}   // namespace

void TrQuant::invLfnstNxN(int* src, int* dst, unsigned mode, unsigned index, unsigned size, int zeroOutSize)
{
  checkLfnstKernel("invLfnstNxN", 299, mode, index, zeroOutSize);
  // Sizes up to 4 use the 4x4 layout and larger ones the 8x8 one; fwdLfnstNxN splits integer sizes
  // the same way.
  if (size < 5)
  {
    lfnstInverse<LFNST_4x4_POSITIONS>(src, dst, g_lfnst4x4[mode][index], zeroOutSize);
  }
  else
  {
    lfnstInverse<LFNST_8x8_POSITIONS>(src, dst, g_lfnst8x8[mode][index], zeroOutSize);
  }
}

void TrQuant::fwdLfnstNxN(int* src, int* dst, unsigned mode, unsigned index, unsigned size, int zeroOutSize)
{
  checkLfnstKernel("fwdLfnstNxN", 271, mode, index, zeroOutSize);
  if (size <= 4)
  {
    lfnstForward<LFNST_4x4_POSITIONS>(src, dst, g_lfnst4x4[mode][index], zeroOutSize);
  }
  else
  {
    lfnstForward<LFNST_8x8_POSITIONS>(src, dst, g_lfnst8x8[mode][index], zeroOutSize);
  }
}

// ---------------------------------------------------------------------------
// Joint Cb-Cr residual
// ---------------------------------------------------------------------------

void TrQuant::invTransformICT(const TransformUnit& tu, PelBuf& resCb, PelBuf& resCr)
{
  CHECK_AT(resCb.width != resCr.width || resCb.height != resCr.height, "invTransformICT", TRQUANT_PATH, 719,
           "resCb and resCr have different sizes");
  // The ICT mode from -3 to 3 indexes the offset table directly.
  m_invTransformCbCr[TU::getICTMode(tu, -1)](resCb, resCr);
}

std::pair<long long, long long> TrQuant::fwdTransformICT(const TransformUnit& tu, const PelBuf& resCb,
                                                         const PelBuf& resCr, PelBuf& resC1, PelBuf& resC2,
                                                         int jointCbCr)
{
  CHECK_AT(resCb.width != resCr.width || resCb.height != resCr.height, "fwdTransformICT", TRQUANT_PATH, 711,
           "resCb and resCr have different sizes");
  CHECK_AT(resCb.width != resC1.width || resCb.height != resC1.height, "fwdTransformICT", TRQUANT_PATH, 712,
           "resCb and resC1 have different sizes");
  CHECK_AT(resCb.width != resC2.width || resCb.height != resC2.height, "fwdTransformICT", TRQUANT_PATH, 713,
           "resCb and resC2 have different sizes");
  // jointCbCr is passed to getICTMode, so the caller chooses the cbf mask the mode is derived for.
  return m_fwdTransformCbCr[TU::getICTMode(tu, jointCbCr)](resCb, resCr, resC1, resC2);
}

std::vector<int> TrQuant::selectICTCandidates(const TransformUnit& tu, CompStorage* resCb, CompStorage* resCr)
{
  // Entry 0 of each array holds the source residuals; entries 1 to 3 receive the results for each
  // cbf mask.
  CHECK_AT(!resCb[0].valid() || !resCr[0].valid(), "selectICTCandidates", TRQUANT_PATH, 725,
           "standard components are not valid");
  const CompArea& cbArea = tu.blocks[COMPONENT_Cb];
  const CompArea& crArea = tu.blocks[COMPONENT_Cr];
  // Non-intra units try only cbf mask 3, and return it without comparing distortions.
  if (!CU::isIntra(*tu.cu))
  {
    resCb[3].create(cbArea);
    resCr[3].create(crArea);
    fwdTransformICT(tu, resCb[0], resCr[0], resCb[3], resCr[3], 3);
    return { 3 };
  }
  std::pair<long long, long long> dist[4];
  for (int i = 0; i < 4; i++)
  {
    if (i > 0)
    {
      // Targets must be empty before they are created, so each candidate mask is filled only once
      // per call.
      CHECK_AT(resCb[i].valid() || resCr[i].valid(), "selectICTCandidates", TRQUANT_PATH, 745,
               "target components for cbfMask=" << i << " are already present");
      resCb[i].create(cbArea);
      resCr[i].create(crArea);
    }
    dist[i] = fwdTransformICT(tu, resCb[0], resCr[0], resCb[i], resCr[i], i);
  }
  // Mask 0 supplies the separate energies that ictCandidatesFromDistances uses as its reference.
  return ictCandidatesFromDistances(dist);
}
