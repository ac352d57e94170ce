/*
 * Interpolation filters for motion compensation: luma, chroma and bilinear coefficient tables, and
 * the kernels that apply them in one or two passes. The constructor fills tables of kernels
 * indexed by tap set and by first and last pass, plus copy kernels for whole-sample positions;
 * initInterpolationFilter may replace them with vector kernels. filterHor and filterVer go through
 * xFilter, which checks the fraction and picks the coefficient row and kernel. Each kernel sets a
 * shift and offset for its pass position and runs row loops in one of four output forms. Triangle
 * blending and integer averaging use the same precisions.
 */
#include "InterpolationFilter.h"

#include "PelBufferOps.h"
#include "RowLoop.h"
#include "Slice.h"
#include "Unit.h"

#include <algorithm>
#include <cstring>

// The coefficient tables are the published filters as written in the
// project's table files.
const TFilterCoeff InterpolationFilter::m_lumaFilter[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_LUMA] = {
  { 0, 0, 0, 64, 0, 0, 0, 0 },          { 0, 1, -3, 63, 4, -2, 1, 0 },       { -1, 2, -5, 62, 8, -3, 1, 0 },
  { -1, 3, -8, 60, 13, -4, 1, 0 },      { -1, 4, -10, 58, 17, -5, 1, 0 },    { -1, 4, -11, 52, 26, -8, 3, -1 },
  { -1, 3, -9, 47, 31, -10, 4, -1 },    { -1, 4, -11, 45, 34, -10, 4, -1 },  { -1, 4, -11, 40, 40, -11, 4, -1 },
  { -1, 4, -10, 34, 45, -11, 4, -1 },   { -1, 4, -10, 31, 47, -9, 3, -1 },   { -1, 3, -8, 26, 52, -11, 4, -1 },
  { 0, 1, -5, 17, 58, -10, 4, -1 },     { 0, 1, -4, 13, 60, -8, 3, -1 },     { 0, 1, -3, 8, 62, -5, 2, -1 },
  { 0, 1, -2, 4, 63, -3, 1, 0 }
};

// Used for 4x4 blocks in place of the main luma table. The outer taps are zero, and each row still
// sums to 64.
const TFilterCoeff InterpolationFilter::m_lumaFilter4x4[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_LUMA] = {
  { 0, 0, 0, 64, 0, 0, 0, 0 },          { 0, 1, -3, 63, 4, -2, 1, 0 },       { 0, 1, -5, 62, 8, -3, 1, 0 },
  { 0, 2, -8, 60, 13, -4, 1, 0 },       { 0, 3, -10, 58, 17, -5, 1, 0 },     { 0, 3, -11, 52, 26, -8, 2, 0 },
  { 0, 2, -9, 47, 31, -10, 3, 0 },      { 0, 3, -11, 45, 34, -10, 3, 0 },    { 0, 3, -11, 40, 40, -11, 3, 0 },
  { 0, 3, -10, 34, 45, -11, 3, 0 },     { 0, 3, -10, 31, 47, -9, 2, 0 },     { 0, 2, -8, 26, 52, -11, 3, 0 },
  { 0, 1, -5, 17, 58, -10, 3, 0 },      { 0, 1, -4, 13, 60, -8, 2, 0 },      { 0, 1, -3, 8, 62, -5, 1, 0 },
  { 0, 1, -2, 4, 63, -3, 1, 0 }
};

// Replaces the half-sample row (fraction 8) when useAltHpelIf is set. It sums to 64 like the
// others.
const TFilterCoeff InterpolationFilter::m_lumaAltHpelIFilter[NTAPS_LUMA] = { 0, 3, 9, 20, 20, 9, 3, 0 };

// Indexed in 1/32 sample. Fractions for planes not subsampled in a direction are doubled by
// xFilter to reach this table.
const TFilterCoeff
  InterpolationFilter::m_chromaFilter[CHROMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_CHROMA] = {
    { 0, 64, 0, 0 },    { -1, 63, 2, 0 },   { -2, 62, 4, 0 },   { -2, 60, 7, -1 },  { -2, 58, 10, -2 },
    { -3, 57, 12, -2 }, { -4, 56, 14, -2 }, { -4, 55, 15, -2 }, { -4, 54, 16, -2 }, { -5, 53, 18, -2 },
    { -6, 52, 20, -2 }, { -6, 49, 24, -3 }, { -6, 46, 28, -4 }, { -5, 44, 29, -4 }, { -4, 42, 30, -4 },
    { -4, 39, 33, -4 }, { -4, 36, 36, -4 }, { -4, 33, 39, -4 }, { -4, 30, 42, -4 }, { -4, 29, 44, -5 },
    { -4, 28, 46, -6 }, { -3, 24, 49, -6 }, { -2, 20, 52, -6 }, { -2, 18, 53, -5 }, { -2, 16, 54, -4 },
    { -2, 15, 55, -4 }, { -2, 14, 56, -4 }, { -2, 12, 57, -3 }, { -2, 10, 58, -2 }, { -1, 7, 60, -2 },
    { 0, 4, 62, -2 },   { 0, 2, 63, -1 }
  };

// Each row sums to 16. xFilter chooses this table when nFilterIdx is 1.
const TFilterCoeff
  InterpolationFilter::m_bilinearFilterPrec4[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_BILINEAR] = {
    { 16, 0 }, { 15, 1 }, { 14, 2 }, { 13, 3 }, { 12, 4 }, { 11, 5 }, { 10, 6 }, { 9, 7 },
    { 8, 8 },  { 7, 9 },  { 6, 10 }, { 5, 11 }, { 4, 12 }, { 3, 13 }, { 2, 14 }, { 1, 15 }
  };

// Each row sums to 64.
const TFilterCoeff
  InterpolationFilter::m_bilinearFilter[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_BILINEAR] = {
    { 64, 0 }, { 60, 4 },  { 56, 8 },  { 52, 12 }, { 48, 16 }, { 44, 20 }, { 40, 24 }, { 36, 28 },
    { 32, 32 }, { 28, 36 }, { 24, 40 }, { 20, 44 }, { 16, 48 }, { 12, 52 }, { 8, 56 },  { 4, 60 }
  };

namespace
{
// Slots are indexed [isFirst][isLast].
template<int N, bool isVertical>
void fillTapSlots(InterpolationFilter::FilterKernel (&slots)[2][2])
{
  slots[0][0] = InterpolationFilter::filter<N, isVertical, false, false>;
  slots[0][1] = InterpolationFilter::filter<N, isVertical, false, true>;
  slots[1][0] = InterpolationFilter::filter<N, isVertical, true, false>;
  slots[1][1] = InterpolationFilter::filter<N, isVertical, true, true>;
}

// Index 0 holds the luma kernels, 1 chroma and 2 bilinear, the order in which xFilter picks them.
template<bool isVertical>
void fillDirectionSlots(InterpolationFilter::FilterKernel (&slots)[3][2][2])
{
  fillTapSlots<NTAPS_LUMA, isVertical>(slots[0]);
  fillTapSlots<NTAPS_CHROMA, isVertical>(slots[1]);
  fillTapSlots<NTAPS_BILINEAR, isVertical>(slots[2]);
}

// The 10-bit form of a sample for the refinement search.
inline int toDmvrPrecision(int value, int bitDepth)
{
  // For example, depth 8 shifts up by 2, so 255 becomes 1020. Greater depths round to nearest on
  // the way down.
  if (bitDepth <= IF_DMVR_PREC)
  {
    return PelArith::shl(value, IF_DMVR_PREC - bitDepth);
  }
  const int shift = bitDepth - IF_DMVR_PREC;
  return PelArith::add(value, 1 << (shift - 1)) >> shift;
}
}   // namespace

InterpolationFilter::InterpolationFilter()
{
  // These portable kernels stay unless initInterpolationFilter replaces them.
  fillDirectionSlots<false>(m_filterHorKernels);
  fillDirectionSlots<true>(m_filterVerKernels);
  m_filterCopyKernels[0][0] = filterCopy<false, false>;
  m_filterCopyKernels[0][1] = filterCopy<false, true>;
  m_filterCopyKernels[1][0] = filterCopy<true, false>;
  m_filterCopyKernels[1][1] = filterCopy<true, true>;
  m_weightedTriangleKernel  = xWeightedTriangleBlk;
}

void InterpolationFilter::initInterpolationFilter(bool enable)
{
#if ORVO_ENABLE_AVX2
  // Vector kernels are installed only when asked for and available at run time.
  if (enable && VectorKernels::enabled())
  {
    initInterpolationFilterX86();
  }
#endif
}

namespace
{
// How a filter forms its output values from the sums of products.
enum class RowForm
{
  Wrapped,      // the low 16 bits of sum + offset (no shift), taken in 16-bit lanes
  Shifted,      // (sum + offset) >> shift
  Clipped,      // (sum + offset) >> shift, clipped in 32 bits
  ClippedFit,   // (sum + offset) >> shift, which fits 16 bits, clipped in 16 bits
};

// Whether (sum + offset) >> shift fits 16 bits for every row of N 16-bit
// samples under the coefficients.
template<int N>
bool shiftedSumsFit16(const TFilterCoeff* coeff, int offset, int shift)
{
  // The worst sum is the absolute coefficient total times 32768. For the luma half-sample row that
  // total is 112, so the bound is 3670016. It does not fit 16 bits after a shift of 6, but does
  // after a shift of 12 (896).
  int64_t reach = 0;
  for (int k = 0; k < N; k++)
  {
    reach += std::abs(int(coeff[k]));
  }
  reach *= -int64_t(INT16_MIN);
  return ((offset - reach) >> shift) >= INT16_MIN && ((offset + reach) >> shift) <= INT16_MAX;
}

// The output rows of an N-tap filter over taps step samples apart; the
// output block never overlaps the input (a row kernel, see RowLoop.h, taking
// the whole block so that small blocks do not pay a call per row). The low
// 16 bits of a sum depend on the low 16 bits of its terms only, so the
// wrapped form is exact in 16-bit lanes; a value that fits 16 bits is
// clipped in 16-bit lanes as well. A non-zero FIXED_WIDTH is the width (see
// withUsualWidth).
template<int N, RowForm form, int FIXED_WIDTH>
[[gnu::noinline]] void filterRows(const Pel* __restrict row, ptrdiff_t srcStride, ptrdiff_t step,
                                  Pel* __restrict dst, ptrdiff_t dstStride, int width, int height,
                                  const TFilterCoeff* __restrict coeff, int offset, int shift, int lo, int hi)
{
  // Only the ClippedFit form uses these 16-bit bounds.
  const Pel lo16 = static_cast<Pel>(lo);
  const Pel hi16 = static_cast<Pel>(hi);
  const int w    = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, row += srcStride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) {
      if constexpr (form == RowForm::Wrapped)
      {
        // The filter uses this form only when shift is 0, so keeping just 16 bits of the running
        // sum gives the exact low half.
        uint16_t sum = static_cast<uint16_t>(offset);
#pragma GCC unroll 8
        for (int k = 0; k < N; k++)
        {
          sum = static_cast<uint16_t>(sum + static_cast<uint32_t>(coeff[k]) * static_cast<uint32_t>(row[x + k * step]));
        }
        dst[x] = static_cast<Pel>(sum);
      }
      else
      {
        int sum = 0;
#pragma GCC unroll 8
        for (int k = 0; k < N; k++)
        {
          sum += int(coeff[k]) * int(row[x + k * step]);
        }
        const int value = (sum + offset) >> shift;
        if constexpr (form == RowForm::Clipped)
        {
          // Clips in full width, then keeps the low 16 bits.
          dst[x] = PelArith::low16(value < lo ? lo : (value > hi ? hi : value));
        }
        else if constexpr (form == RowForm::ClippedFit)
        {
          // shiftedSumsFit16 has proved that the value fits 16 bits, so truncating before clipping
          // matches the Clipped form.
          const Pel v = PelArith::low16(value);
          const Pel a = v < lo16 ? lo16 : v;
          dst[x]      = a > hi16 ? hi16 : a;
        }
        else
        {
          // Shifted stores the low 16 bits without a clip; it serves passes that are not last.
          dst[x] = PelArith::low16(value);
        }
      }
    });
  }
}

// filterRows at the block's width.
template<int N, RowForm form>
void filterBlock(const Pel* row, ptrdiff_t srcStride, ptrdiff_t step, Pel* dst, ptrdiff_t dstStride, int width,
                 int height, const TFilterCoeff* coeff, int offset, int shift, int lo, int hi)
{
  withUsualWidth(width, [&](auto fixed) {
    filterRows<N, form, decltype(fixed)::value>(row, srcStride, step, dst, dstStride, width, height, coeff, offset,
                                                shift, lo, hi);
  });
}

// Integer-position samples brought to intermediate precision
// (toIntermediate) or back to clipped sample precision (a row kernel taking
// the whole block).
template<bool toIntermediate>
[[gnu::noinline]] void precisionRows(const Pel* __restrict src, ptrdiff_t srcStride, Pel* __restrict dst,
                                     ptrdiff_t dstStride, int width, int height, int headroom, int lo, int hi)
{
  // The shift up as a product: its low 16 bits, all that is kept, come
  // from the low 16 bits of the factors, so the lanes stay 16 bits wide.
  const uint32_t scale = uint32_t(1) << headroom;
  // Going up, value << headroom minus IF_INTERNAL_OFFS, kept modulo 2^16. Going down, it adds the
  // offset back with rounding and clips. For example, headroom 4 and value 100 give 1600 −
  // IF_INTERNAL_OFFS, and back (1600 + 8) >> 4 = 100.
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    inGroupsOf8(width, [&](int x) {
      const int value = src[x];
      if (toIntermediate)
      {
        dst[x] = static_cast<Pel>(static_cast<uint16_t>(static_cast<uint32_t>(value) * scale - IF_INTERNAL_OFFS));
      }
      else
      {
        const int v = (value + IF_INTERNAL_OFFS + (1 << (headroom - 1))) >> headroom;
        dst[x]      = PelArith::low16(v < lo ? lo : (v > hi ? hi : v));
      }
    });
  }
}

// Samples brought to the precision of the refinement search, a row kernel
// taking the whole block; the shift up as a product, like precisionRows.
[[gnu::noinline]] void dmvrPrecisionRows(const Pel* __restrict src, ptrdiff_t srcStride, Pel* __restrict dst,
                                         ptrdiff_t dstStride, int width, int height, int bitDepth)
{
  // At or below the search precision the shift is exact. Above it, each sample rounds through
  // toDmvrPrecision.
  if (bitDepth <= IF_DMVR_PREC)
  {
    const uint32_t scale = uint32_t(1) << (IF_DMVR_PREC - bitDepth);
    for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    {
      inGroupsOf8(width, [&](int x) {
        dst[x] = static_cast<Pel>(static_cast<uint16_t>(static_cast<uint32_t>(int(src[x])) * scale));
      });
    }
    return;
  }
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    inGroupsOf8(width, [&](int x) { dst[x] = PelArith::low16(toDmvrPrecision(src[x], bitDepth)); });
  }
}

}   // namespace

void InterpolationFilter::averageIntegerBlocks(const ClpRng& clpRng, const Pel* src0, int src0Stride, const Pel* src1,
                                               int src1Stride, Pel* dst, int dstStride, int width, int height)
{
  // Hands averageIntegerCore the headroom and centring offset of the clip range's depth, the same
  // precision the two-pass filters produce.
  averageIntegerCore(src0, src0Stride, src1, src1Stride, dst, dstStride, width, height,
                     interpolationHeadroom(clpRng.bd), IF_INTERNAL_OFFS, clpRng);
}

template<int N, bool isVertical, bool isFirst, bool isLast>
void InterpolationFilter::filter(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride,
                                 int width, int height, const TFilterCoeff* coeff, bool biMCForDMVR)
{
  // Sets shift and offset by pass position. A single pass rounds straight to samples. A first pass
  // keeps headroom bits and subtracts the internal offset. A last pass adds it back with rounding.
  // A middle pass only drops IF_FILTER_PREC bits.
  const int headroom = interpolationHeadroom(clpRng.bd);
  int       shift;
  int       offset;
  if (biMCForDMVR)
  {
    // The refinement search works on 10-bit values without the centring;
    // its bilinear rows add 4 bits per pass.
    shift  = isFirst ? clpRng.bd + IF_FILTER_PREC_BILINEAR - IF_DMVR_PREC : IF_FILTER_PREC_BILINEAR;
    offset = 1 << (shift - 1);
  }
  else if (isFirst && isLast)
  {
    shift  = IF_FILTER_PREC;
    offset = 1 << (shift - 1);
  }
  else if (isFirst)
  {
    shift  = IF_FILTER_PREC - headroom;
    offset = -IF_INTERNAL_OFFS * (1 << shift);
  }
  else if (isLast)
  {
    shift  = IF_FILTER_PREC + headroom;
    offset = (1 << (shift - 1)) + IF_INTERNAL_OFFS * (1 << IF_FILTER_PREC);
  }
  else
  {
    shift  = IF_FILTER_PREC;
    offset = 0;
  }

  const ptrdiff_t step  = isVertical ? srcStride : 1;
  // The input starts N/2 − 1 samples before the output position: 3 for luma and 1 for chroma, the
  // reach xPrefetch allows for.
  const Pel*      first = src - (N / 2 - 1) * step;
  if (!isLast)
  {
    // A zero shift can occur only in a first pass where headroom equals IF_FILTER_PREC; the
    // wrapped 16-bit form is then exact.
    auto rows = shift == 0 ? filterBlock<N, RowForm::Wrapped> : filterBlock<N, RowForm::Shifted>;
    rows(first, srcStride, step, dst, dstStride, width, height, coeff, offset, shift, 0, 0);
  }
  else
  {
    // The 16-bit clip is taken only when PelArith::isNarrow accepts the clip range and every
    // possible sum is shown to fit.
    auto rows = PelArith::isNarrow(clpRng) && shiftedSumsFit16<N>(coeff, offset, shift)
                  ? filterBlock<N, RowForm::ClippedFit>
                  : filterBlock<N, RowForm::Clipped>;
    rows(first, srcStride, step, dst, dstStride, width, height, coeff, offset, shift, clpRng.min, clpRng.max);
  }
}

template<bool isFirst, bool isLast>
void InterpolationFilter::filterCopy(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride,
                                     int width, int height, bool biMCForDMVR)
{
  // Both true is a single whole-sample pass, and both false a middle pass; neither changes
  // precision. memmove tolerates overlapping rows.
  if constexpr (isFirst == isLast)
  {
    // Both precisions the same: the samples are copied unchanged.
    for (int y = 0; y < height && width > 0; y++, src += srcStride, dst += dstStride)
    {
      std::memmove(dst, src, sizeof(Pel) * size_t(width));
    }
    return;
  }
  if (!biMCForDMVR)
  {
    // isFirst converts up to intermediate precision, and isLast converts back down with clipping.
    precisionRows<isFirst>(src, srcStride, dst, dstStride, width, height, interpolationHeadroom(clpRng.bd),
                           clpRng.min, clpRng.max);
    return;
  }
  // Either direction here brings samples to the search precision.
  dmvrPrecisionRows(src, srcStride, dst, dstStride, width, height, clpRng.bd);
}

void InterpolationFilter::xWeightedTriangleBlk(const PredictionUnit& pu, uint32_t width, uint32_t height,
                                               ComponentID compIdx, bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0,
                                               PelUnitBuf& src1)
{
  // Blends two intermediate predictions across a diagonal band. Outside it, each sample comes from
  // one prediction rounded to sample precision. Inside, weight a/8 goes to src0 and 8 − a to src1,
  // so the weighted shift has three more bits.
  const ClpRng& clpRng         = pu.cu->slice->clpRng(compIdx);
  const int     headroom       = interpolationHeadroom(clpRng.bd);
  const int     shiftPlain     = headroom;
  const int     offsetPlain    = (1 << (shiftPlain - 1)) + IF_INTERNAL_OFFS;
  const int     shiftWeighted  = headroom + 3;
  const int     offsetWeighted = (1 << (shiftWeighted - 1)) + (IF_INTERNAL_OFFS << 3);

  const PelBuf& out = dst.get(compIdx);
  const PelBuf& in0 = src0.get(compIdx);
  const PelBuf& in1 = src1.get(compIdx);
  const int     w   = int(width);
  const int     h   = int(height);
  // Also keeps the ratio divisions below from seeing a zero side.
  if (w == 0 || h == 0)
  {
    return;
  }
  const int  ratioWH   = w > h ? w / h : 1;
  const int  ratioHW   = w > h ? 1 : h / w;
  const bool luma      = isLuma(compIdx);
  const int  bandLen   = luma ? 7 : 3;
  const int  step      = splitDir ? -ratioWH : ratioWH;
  // Direction 0 takes the second prediction left of the band, direction 1
  // the first; the band weights always apply to the first prediction.
  const PelBuf& leftSrc  = splitDir ? in0 : in1;
  const PelBuf& rightSrc = splitDir ? in1 : in0;

  // For example, luma 16x8 with direction 0 gives ratio 2, start −6 and end 7. Row 0 then begins
  // at weight 4, giving columns 0–1 weight 4, 2–3 weight 5, 4–5 weight 6 and 6–7 weight 7. Columns
  // 8 and on come from src0. The next row starts at −4.
  int start = splitDir ? w - ((bandLen + 1) >> 1) * ratioWH : -(bandLen >> 1) * ratioWH;
  int end   = start + bandLen * ratioWH - 1;

  auto plain = [&](const PelBuf& src, int x, int y) {
    out.at(x, y) = PelArith::low16(PelArith::clip((src.at(x, y) + offsetPlain) >> shiftPlain, clpRng));
  };

  for (int y0 = 0; y0 < h; y0 += ratioHW)
  {
    for (int y = y0; y < std::min(h, y0 + ratioHW); y++)
    {
      for (int x = 0; x < std::min(start, w); x++)
      {
        plain(leftSrc, x, y);
      }
      // Weights that fell left of column 0 are skipped, so the first visible step carries its true
      // weight.
      int weight = start < 0 ? 1 + (-start) / ratioWH : 1;
      for (int x = std::max(0, start); x <= std::min(end, w - 1); x += ratioWH, weight++)
      {
        // Chroma's shorter band climbs twice as fast; both are held to 1..7 so neither prediction
        // drops out.
        int a = luma ? std::clamp(weight, 1, 7) : std::clamp(2 * weight, 1, 7);
        a     = splitDir ? 8 - a : a;
        for (int k = 0; k < ratioWH && x + k < w; k++)
        {
          const int sum = a * in0.at(x + k, y) + (8 - a) * in1.at(x + k, y) + offsetWeighted;
          out.at(x + k, y) = PelArith::low16(PelArith::clip(sum >> shiftWeighted, clpRng));
        }
      }
      for (int x = std::max(0, end + 1); x < w; x++)
      {
        plain(rightSrc, x, y);
      }
    }
    // The band moves one step each ratioHW rows, tracing the diagonal.
    start += step;
    end += step;
  }
}

void InterpolationFilter::xFilter(bool isVertical, const ComponentID compID, const Pel* src, int srcStride, Pel* dst,
                                  int dstStride, int width, int height, int frac, bool isFirst, bool isLast,
                                  const ChromaFormat fmt, const ClpRng& clpRng, int nFilterIdx, bool biMCForDMVR,
                                  bool useAltHpelIf, const char* func)
{
  // A whole-sample position only changes precision, through the copy kernels.
  if (frac == 0)
  {
    m_filterCopyKernels[isFirst][isLast](clpRng, src, srcStride, dst, dstStride, width, height, biMCForDMVR);
    return;
  }
  FilterKernel (&kernels)[3][2][2] = isVertical ? m_filterVerKernels : m_filterHorKernels;
  if (isChroma(compID))
  {
    // Negative chroma fractions are rejected before doubling.
    if (frac < 0)
    {
      THROW_AT(func, exceptionSourcePath(__FILE__), __LINE__, "Invalid fraction");
    }
    // Chroma fractions come in 1/32 sample only where chroma is subsampled.
    const bool fullResolution = isVertical ? fmt != CHROMA_420 : fmt == CHROMA_444;
    // 4:2:2 doubles vertically but not horizontally, and 4:4:4 doubles both. For example, a 4:4:4
    // fraction of 8 becomes row 16.
    frac                      = fullResolution ? frac * 2 : frac;
    if (frac >= CHROMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS)
    {
      THROW_AT(func, exceptionSourcePath(__FILE__), __LINE__, "Invalid fraction");
    }
    kernels[1][isFirst][isLast](clpRng, src, srcStride, dst, dstStride, width, height, m_chromaFilter[frac],
                                biMCForDMVR);
    return;
  }
  if (frac < 0 || frac >= LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS)
  {
    THROW_AT(func, exceptionSourcePath(__FILE__), __LINE__, "Invalid fraction");
  }
  if (nFilterIdx == 1)
  {
    kernels[2][isFirst][isLast](clpRng, src, srcStride, dst, dstStride, width, height, m_bilinearFilterPrec4[frac],
                                biMCForDMVR);
    return;
  }
  const TFilterCoeff* coeff = m_lumaFilter[frac];
  // Height 11 is the first pass of a two-pass 4x4 block (4 + 8 - 1 rows).
  const bool block4x4 = width == 4 && (height == 4 || (!isVertical && height == 4 + NTAPS_LUMA - 1));
  // The alternative half-sample filter takes priority over the 4x4 table.
  if (frac == 8 && useAltHpelIf)
  {
    coeff = m_lumaAltHpelIFilter;
  }
  else if (block4x4)
  {
    coeff = m_lumaFilter4x4[frac];
  }
  kernels[0][isFirst][isLast](clpRng, src, srcStride, dst, dstStride, width, height, coeff, biMCForDMVR);
}

void InterpolationFilter::filterHor(const ComponentID compID, const Pel* src, int srcStride, Pel* dst, int dstStride,
                                    int width, int height, int frac, bool isLast, const ChromaFormat fmt,
                                    const ClpRng& clpRng, int nFilterIdx, bool biMCForDMVR, bool useAltHpelIf)
{
  // A horizontal pass is always first; only its caller decides whether it is also last.
  xFilter(false, compID, src, srcStride, dst, dstStride, width, height, frac, true, isLast, fmt, clpRng, nFilterIdx,
          biMCForDMVR, useAltHpelIf, "filterHor");
}

void InterpolationFilter::filterVer(const ComponentID compID, const Pel* src, int srcStride, Pel* dst, int dstStride,
                                    int width, int height, int frac, bool isFirst, bool isLast,
                                    const ChromaFormat fmt, const ClpRng& clpRng, int nFilterIdx, bool biMCForDMVR,
                                    bool useAltHpelIf)
{
  // The caller sets both flags: a vertical pass is first only when no horizontal pass ran.
  xFilter(true, compID, src, srcStride, dst, dstStride, width, height, frac, isFirst, isLast, fmt, clpRng,
          nFilterIdx, biMCForDMVR, useAltHpelIf, "filterVer");
}

void InterpolationFilter::weightedTriangleBlk(const PredictionUnit& pu, uint32_t width, uint32_t height,
                                              ComponentID compIdx, bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0,
                                              PelUnitBuf& src1)
{
  // Called through the kernel pointer, which initInterpolationFilter may replace.
  m_weightedTriangleKernel(pu, width, height, compIdx, splitDir, dst, src0, src1);
}
