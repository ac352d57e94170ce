// AVX2 interpolation kernels. One template serves every tap count,
// direction and pass: sample pairs are multiplied with coefficient pairs in
// 32 bits, so the results equal the scalar kernel's for samples of up to 10
// bits; deeper samples (whose clipped values need not fit the saturating
// narrowing) take the scalar kernel. Columns are taken 16, 8 and 4 at a
// time, blocks exactly 8 (and vertically 4) wide two rows per register; the
// last columns of a width that is not a multiple of 4 go to the scalar
// kernel, so no row is read or written past what the scalar kernel touches.
// Everything here has internal linkage: no inline code of a shared header
// may be emitted from this file with vector flags.

#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "CommonLib/Unit.h"
#include "CommonLib/VectorKernels.h"

#include <immintrin.h>

#include <cstring>

namespace
{
struct PassRule
{
  int shift;
  int offset;
};

// The scalar kernel's shift and offset of a pass.
template<bool FIRST, bool LAST>
PassRule passRule(int bitDepth, bool dmvr)
{
  const int headroom = bitDepth >= IF_INTERNAL_PREC - 2 ? 2 : IF_INTERNAL_PREC - bitDepth;
  if (dmvr)
  {
    const int shift = FIRST ? bitDepth + IF_FILTER_PREC_BILINEAR - IF_DMVR_PREC : IF_FILTER_PREC_BILINEAR;
    return { shift, 1 << (shift - 1) };
  }
  if (FIRST && LAST)
  {
    return { IF_FILTER_PREC, 1 << (IF_FILTER_PREC - 1) };
  }
  if (FIRST)
  {
    const int shift = IF_FILTER_PREC - headroom;
    return { shift, -IF_INTERNAL_OFFS * (1 << shift) };
  }
  if (LAST)
  {
    const int shift = IF_FILTER_PREC + headroom;
    return { shift, (1 << (shift - 1)) + IF_INTERNAL_OFFS * (1 << IF_FILTER_PREC) };
  }
  return { IF_FILTER_PREC, 0 };
}

// Constants of one call in vector form.
struct PassVectors
{
  __m256i coeffPair[4];   // (c[2k], c[2k + 1]) in every 32-bit lane
  __m256i offset;
  __m128i shift;
  __m256i min, max;
};

template<int N>
PassVectors passVectors(const TFilterCoeff* coeff, const PassRule& rule, const ClpRng& clpRng)
{
  PassVectors v;
  for (int k = 0; k < N / 2; k++)
  {
    const uint32_t pair = uint32_t(uint16_t(coeff[2 * k])) | (uint32_t(uint16_t(coeff[2 * k + 1])) << 16);
    v.coeffPair[k]      = _mm256_set1_epi32(int(pair));
  }
  v.offset = _mm256_set1_epi32(rule.offset);
  v.shift  = _mm_cvtsi32_si128(rule.shift);
  v.min    = _mm256_set1_epi32(clpRng.min);
  v.max    = _mm256_set1_epi32(clpRng.max);
  return v;
}

// Shift, clip (last pass) and narrow: 32-bit sums of two halves to 16
// samples. The scalar kernel keeps the low 16 bits of unclipped values, so
// they are narrowed without saturation.
template<bool LAST>
__m256i finish(__m256i lo, __m256i hi, const PassVectors& v)
{
  lo = _mm256_sra_epi32(_mm256_add_epi32(lo, v.offset), v.shift);
  hi = _mm256_sra_epi32(_mm256_add_epi32(hi, v.offset), v.shift);
  if (LAST)
  {
    lo = _mm256_min_epi32(_mm256_max_epi32(lo, v.min), v.max);
    hi = _mm256_min_epi32(_mm256_max_epi32(hi, v.min), v.max);
  }
  else
  {
    lo = _mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16);
    hi = _mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16);
  }
  return _mm256_packs_epi32(lo, hi);
}

template<bool LAST>
__m128i finish(__m128i lo, __m128i hi, const PassVectors& v)
{
  lo = _mm_sra_epi32(_mm_add_epi32(lo, _mm256_castsi256_si128(v.offset)), v.shift);
  hi = _mm_sra_epi32(_mm_add_epi32(hi, _mm256_castsi256_si128(v.offset)), v.shift);
  if (LAST)
  {
    lo = _mm_min_epi32(_mm_max_epi32(lo, _mm256_castsi256_si128(v.min)), _mm256_castsi256_si128(v.max));
    hi = _mm_min_epi32(_mm_max_epi32(hi, _mm256_castsi256_si128(v.min)), _mm256_castsi256_si128(v.max));
  }
  else
  {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
  }
  return _mm_packs_epi32(lo, hi);
}

// Sums of the N taps for 16 outputs, tap k held in taps[k]: pairs of taps
// interleaved sample by sample and multiplied-added with coefficient pairs.
// Unpacking works per 128-bit lane, and so does the final pack, which puts
// the outputs back in order.
template<int N, bool LAST>
__m256i filter16(const __m256i* taps, const PassVectors& v)
{
  __m256i lo = _mm256_setzero_si256();
  __m256i hi = _mm256_setzero_si256();
  for (int k = 0; k < N / 2; k++)
  {
    lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(taps[2 * k], taps[2 * k + 1]), v.coeffPair[k]));
    hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(taps[2 * k], taps[2 * k + 1]), v.coeffPair[k]));
  }
  return finish<LAST>(lo, hi, v);
}

template<int N, bool LAST>
__m128i filter8(const __m128i* taps, const PassVectors& v)
{
  __m128i lo = _mm_setzero_si128();
  __m128i hi = _mm_setzero_si128();
  for (int k = 0; k < N / 2; k++)
  {
    const __m128i c = _mm256_castsi256_si128(v.coeffPair[k]);
    lo              = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(taps[2 * k], taps[2 * k + 1]), c));
    hi              = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(taps[2 * k], taps[2 * k + 1]), c));
  }
  return finish<LAST>(lo, hi, v);
}

// Vertical: a window of N rows per column stripe slides down one row per
// output row, so each source row is loaded once per stripe.
template<int N, bool LAST>
void verticalStripe16(const Pel* src, int srcStride, Pel* dst, int dstStride, int height, const PassVectors& v)
{
  __m256i win[N];
  for (int k = 0; k < N - 1; k++)
  {
    win[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k * srcStride));
  }
  const Pel* next = src + (N - 1) * srcStride;
  for (int y = 0; y < height; y++, next += srcStride, dst += dstStride)
  {
    win[N - 1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), filter16<N, LAST>(win, v));
    for (int k = 0; k < N - 1; k++)
    {
      win[k] = win[k + 1];
    }
  }
}

// Eight (WIDE) or four columns of a vertical stripe.
template<int N, bool LAST, bool WIDE>
void verticalStripeNarrow(const Pel* src, int srcStride, Pel* dst, int dstStride, int height, const PassVectors& v)
{
  auto load = [](const Pel* p) {
    return WIDE ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  };
  __m128i win[N];
  for (int k = 0; k < N - 1; k++)
  {
    win[k] = load(src + k * srcStride);
  }
  const Pel* next = src + (N - 1) * srcStride;
  for (int y = 0; y < height; y++, next += srcStride, dst += dstStride)
  {
    win[N - 1]      = load(next);
    const __m128i r = filter8<N, LAST>(win, v);
    if (WIDE)
    {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r);
    }
    else
    {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), r);
    }
    for (int k = 0; k < N - 1; k++)
    {
      win[k] = win[k + 1];
    }
  }
}

// Two rows of 8 samples in one register, the first in the low half.
inline __m256i loadRowPair(const Pel* first, const Pel* second)
{
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

inline void storeRowPair(Pel* first, Pel* second, __m256i v)
{
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
}

// A block exactly W (8 or 4) wide, two output rows per step: register k of
// the window holds source rows k and k + 1 of the pair (in the two halves of
// a 256-bit register, or of a 128-bit one for W = 4), so the window slides
// by two rows per step; an odd last row takes the W-column stripe.
template<int N, bool LAST, int W>
void verticalTwoRows(const Pel* src, int srcStride, Pel* dst, int dstStride, int height, const PassVectors& v)
{
  auto pair = [&](const Pel* first) {
    if constexpr (W == 8)
    {
      return loadRowPair(first, first + srcStride);
    }
    else
    {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + srcStride)));
    }
  };
  decltype(pair(src)) win[N];
  for (int k = 0; k < N - 2; k++)
  {
    win[k] = pair(src + k * srcStride);
  }
  int y = 0;
  for (; y + 2 <= height; y += 2, src += 2 * srcStride, dst += 2 * dstStride)
  {
    win[N - 2] = pair(src + (N - 2) * srcStride);
    win[N - 1] = pair(src + (N - 1) * srcStride);
    if constexpr (W == 8)
    {
      storeRowPair(dst, dst + dstStride, filter16<N, LAST>(win, v));
    }
    else
    {
      const __m128i r = filter8<N, LAST>(win, v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), r);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStride), _mm_unpackhi_epi64(r, r));
    }
    for (int k = 0; k < N - 2; k++)
    {
      win[k] = win[k + 2];
    }
  }
  if (y < height)
  {
    verticalStripeNarrow<N, LAST, W == 8>(src, srcStride, dst, dstStride, 1, v);
  }
}

// A block exactly 8 wide, two rows per step (tap k of output x is sample
// x + k of its row).
template<int N, bool LAST>
void horizontal8Wide(const Pel* src, int srcStride, Pel* dst, int dstStride, int height, const PassVectors& v)
{
  int y = 0;
  for (; y + 2 <= height; y += 2, src += 2 * srcStride, dst += 2 * dstStride)
  {
    __m256i taps[N];
    for (int k = 0; k < N; k++)
    {
      taps[k] = loadRowPair(src + k, src + srcStride + k);
    }
    storeRowPair(dst, dst + dstStride, filter16<N, LAST>(taps, v));
  }
  if (y < height)
  {
    __m128i taps[N];
    for (int k = 0; k < N; k++)
    {
      taps[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), filter8<N, LAST>(taps, v));
  }
}

// Four horizontal outputs: each output's taps multiplied-added with all
// coefficients at once, the partial sums added horizontally.
template<int N, bool LAST>
__m128i horizontal4(const Pel* src, const PassVectors& v)
{
  if (N == 2)
  {
    __m128i taps[2] = { _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 1)) };
    return filter8<2, LAST>(taps, v);
  }
  __m128i sums;
  if (N == 8)
  {
    const __m128i c = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm256_castsi256_si128(v.coeffPair[0]),
                                                            _mm256_castsi256_si128(v.coeffPair[1])),
                                         _mm_unpacklo_epi32(_mm256_castsi256_si128(v.coeffPair[2]),
                                                            _mm256_castsi256_si128(v.coeffPair[3])));
    __m128i m[4];
    for (int i = 0; i < 4; i++)
    {
      m[i] = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), c);
    }
    sums = _mm_hadd_epi32(_mm_hadd_epi32(m[0], m[1]), _mm_hadd_epi32(m[2], m[3]));
  }
  else
  {
    const __m128i c = _mm_unpacklo_epi32(_mm256_castsi256_si128(v.coeffPair[0]), _mm256_castsi256_si128(v.coeffPair[1]));
    const __m128i cc = _mm_unpacklo_epi64(c, c);
    auto          window = [&](int i) {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i + 1)));
    };
    sums = _mm_hadd_epi32(_mm_madd_epi16(window(0), cc), _mm_madd_epi16(window(2), cc));
  }
  return finish<LAST>(sums, _mm_setzero_si128(), v);
}

// Horizontal: tap k of output x is sample x + k, so the taps are N
// overlapping loads of the row.
template<int N, bool LAST>
void horizontalRow(const Pel* src, Pel* dst, int width4, const PassVectors& v)
{
  int x = 0;
  for (; x + 16 <= width4; x += 16)
  {
    __m256i taps[N];
    for (int k = 0; k < N; k++)
    {
      taps[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + k));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), filter16<N, LAST>(taps, v));
  }
  if (x + 8 <= width4)
  {
    __m128i taps[N];
    for (int k = 0; k < N; k++)
    {
      taps[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + k));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), filter8<N, LAST>(taps, v));
    x += 8;
  }
  if (x < width4)
  {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), horizontal4<N, LAST>(src + x, v));
  }
}

template<int N, bool VERTICAL, bool FIRST, bool LAST>
void simdInterpolationFilter(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                             int height, const TFilterCoeff* coeff, bool biMCForDMVR)
{
  if (N == 2 && LAST && biMCForDMVR && clpRng.bd <= 10 && width % 4 == 0)
  {
    VectorKernels::fail("simdInterpolateN2_10BIT_M4", "../source/Lib/CommonLib/x86/avx/../InterpolationFilterX86",
                        1021, "Not Supported");
  }
  if (clpRng.bd > 10)
  {
    InterpolationFilter::filter<N, VERTICAL, FIRST, LAST>(clpRng, src, srcStride, dst, dstStride, width, height, coeff,
                                                          biMCForDMVR);
    return;
  }
  if (height <= 0 || width <= 0)
  {
    return;
  }
  const int         width4 = width & ~3;
  const PassVectors v      = passVectors<N>(coeff, passRule<FIRST, LAST>(clpRng.bd, biMCForDMVR), clpRng);
  const int         step   = VERTICAL ? srcStride : 1;
  const Pel*        first  = src - (N / 2 - 1) * step;
  if (width == 8)
  {
    (VERTICAL ? verticalTwoRows<N, LAST, 8> : horizontal8Wide<N, LAST>)(first, srcStride, dst, dstStride, height, v);
    return;
  }
  if (VERTICAL && width == 4)
  {
    verticalTwoRows<N, LAST, 4>(first, srcStride, dst, dstStride, height, v);
    return;
  }
  if (VERTICAL)
  {
    int x = 0;
    for (; x + 16 <= width4; x += 16)
    {
      verticalStripe16<N, LAST>(first + x, srcStride, dst + x, dstStride, height, v);
    }
    if (x + 8 <= width4)
    {
      verticalStripeNarrow<N, LAST, true>(first + x, srcStride, dst + x, dstStride, height, v);
      x += 8;
    }
    if (x < width4)
    {
      verticalStripeNarrow<N, LAST, false>(first + x, srcStride, dst + x, dstStride, height, v);
    }
  }
  else
  {
    const Pel* row = first;
    Pel*       out = dst;
    for (int y = 0; y < height; y++, row += srcStride, out += dstStride)
    {
      horizontalRow<N, LAST>(row, out, width4, v);
    }
  }
  if (width4 < width)
  {
    InterpolationFilter::filter<N, VERTICAL, FIRST, LAST>(clpRng, src + width4, srcStride, dst + width4, dstStride,
                                                          width - width4, height, coeff, biMCForDMVR);
  }
}

// There is no vector integer-position kernel: the slots forward to the
// scalar one.
template<bool FIRST, bool LAST>
void simdFilterCopy(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                    int height, bool biMCForDMVR)
{
  InterpolationFilter::filterCopy<FIRST, LAST>(clpRng, src, srcStride, dst, dstStride, width, height, biMCForDMVR);
}

// Triangle blending by the weight table: each sample w * first + (8 - w) *
// second at intermediate precision, brought to sample precision; a weight
// of 8 or 0 gives exactly the single-prediction conversion the scalar
// kernel applies outside the diagonal band. Sizes without a table entry go
// to the scalar kernel.
bool tableSide(uint32_t side) { return side >= 2 && side <= 128 && (side & (side - 1)) == 0; }

template<X86_VEXT vext>
void xWeightedTriangleBlk_SSE(const PredictionUnit& pu, uint32_t width, uint32_t height, ComponentID compIdx,
                              bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0, PelUnitBuf& src1)
{
  const size_t planes = size_t(compIdx) + 1;
  if (!tableSide(width) || !tableSide(height) || dst.bufs.size() < planes || src0.bufs.size() < planes ||
      src1.bufs.size() < planes)
  {
    InterpolationFilter::xWeightedTriangleBlk(pu, width, height, compIdx, splitDir, dst, src0, src1);
    return;
  }
  const ClpRng& clpRng   = pu.cu->slice->clpRng(compIdx);
  const int     headroom = clpRng.bd >= IF_INTERNAL_PREC - 2 ? 2 : IF_INTERNAL_PREC - clpRng.bd;
  const __m128i offset   = _mm_set1_epi32((1 << (headroom + 2)) + (IF_INTERNAL_OFFS << 3));
  const __m128i shift    = _mm_cvtsi32_si128(headroom + 3);
  const __m128i lo       = _mm_set1_epi32(clpRng.min);
  const __m128i hi       = _mm_set1_epi32(clpRng.max);
  const __m128i eight    = _mm_set1_epi16(8);
  // Planes without the checked element access (sizes checked above).
  const PelBuf& out = dst.bufs.begin()[compIdx];
  const PelBuf& in0 = src0.bufs.begin()[compIdx];
  const PelBuf& in1 = src1.bufs.begin()[compIdx];
  const int16_t* weight =
    g_triangleWeights[compIdx != COMPONENT_Y][splitDir][g_aucLog2[height] - 1][g_aucLog2[width] - 1];
  // Eight (or the row's 2 or 4) samples at x: (w, 8 - w) against (p0, p1).
  auto blend = [&](__m128i w, __m128i p0, __m128i p1) {
    const __m128i w1 = _mm_sub_epi16(eight, w);
    __m128i       a  = _mm_madd_epi16(_mm_unpacklo_epi16(p0, p1), _mm_unpacklo_epi16(w, w1));
    __m128i       b  = _mm_madd_epi16(_mm_unpackhi_epi16(p0, p1), _mm_unpackhi_epi16(w, w1));
    a                = _mm_min_epi32(_mm_max_epi32(_mm_sra_epi32(_mm_add_epi32(a, offset), shift), lo), hi);
    b                = _mm_min_epi32(_mm_max_epi32(_mm_sra_epi32(_mm_add_epi32(b, offset), shift), lo), hi);
    return _mm_packs_epi32(a, b);
  };
  for (uint32_t y = 0; y < height; y++, weight += width)
  {
    const Pel* p0 = in0.buf + ptrdiff_t(y) * in0.stride;
    const Pel* p1 = in1.buf + ptrdiff_t(y) * in1.stride;
    Pel*       o  = out.buf + ptrdiff_t(y) * out.stride;
    if (width == 2)
    {
      auto load2 = [](const int16_t* p) { int32_t v; std::memcpy(&v, p, sizeof(v)); return _mm_cvtsi32_si128(v); };
      const int32_t r = _mm_cvtsi128_si32(blend(load2(weight), load2(p0), load2(p1)));
      std::memcpy(o, &r, sizeof(r));
    }
    else if (width == 4)
    {
      auto load4 = [](const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), blend(load4(weight), load4(p0), load4(p1)));
    }
    else
    {
      for (uint32_t x = 0; x < width; x += 8)
      {
        auto load8 = [x](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), blend(load8(weight), load8(p0), load8(p1)));
      }
    }
  }
}

template<int N, bool VERTICAL>
void fillTapSlots(InterpolationFilter::FilterKernel (&slots)[2][2])
{
  slots[0][0] = simdInterpolationFilter<N, VERTICAL, false, false>;
  slots[0][1] = simdInterpolationFilter<N, VERTICAL, false, true>;
  slots[1][0] = simdInterpolationFilter<N, VERTICAL, true, false>;
  slots[1][1] = simdInterpolationFilter<N, VERTICAL, true, true>;
}

template<bool VERTICAL>
void fillDirectionSlots(InterpolationFilter::FilterKernel (&slots)[3][2][2])
{
  fillTapSlots<NTAPS_LUMA, VERTICAL>(slots[0]);
  fillTapSlots<NTAPS_CHROMA, VERTICAL>(slots[1]);
  fillTapSlots<NTAPS_BILINEAR, VERTICAL>(slots[2]);
}
}   // namespace

template<X86_VEXT vext>
void InterpolationFilter::_initInterpolationFilterX86()
{
  fillDirectionSlots<false>(m_filterHorKernels);
  fillDirectionSlots<true>(m_filterVerKernels);
  m_filterCopyKernels[0][0] = simdFilterCopy<false, false>;
  m_filterCopyKernels[0][1] = simdFilterCopy<false, true>;
  m_filterCopyKernels[1][0] = simdFilterCopy<true, false>;
  m_filterCopyKernels[1][1] = simdFilterCopy<true, true>;
  m_weightedTriangleKernel  = xWeightedTriangleBlk_SSE<vext>;
}

void InterpolationFilter::initInterpolationFilterX86() { _initInterpolationFilterX86<AVX2>(); }
