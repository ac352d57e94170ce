// AVX2 kernels of the sample-buffer table. Each one computes what the scalar
// kernel of its slot computes for the inputs the decoder passes: sums are
// formed in 32-bit lanes (16-bit ones where the sum cannot leave them), and
// columns that do not fill a vector step go to the scalar kernel, so no row
// is read or written past the block. Where the kernels' own contract differs
// from the scalar twin (results stored rather than added, saturation rather
// than wrapping, shift honoured, argument checks) the difference is said at
// the kernel. Internal linkage throughout (see InterpolationFilterX86.cpp).

#include "CommonLib/PelBufferOps.h"
#include "CommonLib/Rom.h"
#include "CommonLib/RowLoop.h"
#include "CommonLib/VectorKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
const char* const KERNEL_PATH = "../source/Lib/CommonLib/x86/PelBufferOpsX86";

// A clipping range inside the 16-bit one, which 16-bit lanes clip exactly.
inline bool narrowRange(const ClpRng& clpRng)
{
  return clpRng.min >= INT16_MIN && clpRng.max <= INT16_MAX && clpRng.min <= clpRng.max;
}

// 16-bit lanes <-> 32-bit lanes.
inline __m256i load8x32(const Pel* p) { return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m128i load4x32(const Pel* p) { return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
// Low 16 bits of each lane, as the scalar kernels narrow.
inline __m256i low16(__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
inline __m128i low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
// Stores of 32-bit lanes as samples, saturated to 16 bits.
inline void store8(Pel* p, __m256i v32)
{
  const __m256i packed = _mm256_packs_epi32(v32, v32);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}
inline void store4(Pel* p, __m128i v32) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v32, v32)); }
inline __m256i clip32(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi); }
inline __m128i clip32(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi32(_mm_max_epi32(v, lo), hi); }

// Runs a per-sample operation over a block: OP(x, y) computes 8 samples
// (256-bit form) or 4 (128-bit form) at column x of row y; the last width
// mod 4 columns go to tail(x0), which runs the scalar kernel on them.
template<typename Op8, typename Op4, typename Tail>
void forBlock(int width, int height, Op8 op8, Op4 op4, Tail tail)
{
  if (width <= 0 || height <= 0)
  {
    return;
  }
  const int width4 = width & ~3;
  for (int y = 0; y < height; y++)
  {
    int x = 0;
    for (; x + 8 <= width4; x += 8)
    {
      op8(x, y);
    }
    if (x < width4)
    {
      op4(x, y);
    }
  }
  if (width4 < width)
  {
    tail(width4);
  }
}

// The last count (< 4) columns of each row through the 4-sample form
// op4(a, b) of a kernel's rule, by way of small copies so that nothing past
// the block is read or written: for the kernels whose rule differs from
// their scalar twin's.
template<typename Op4>
void partialColumns(const Pel* a, int aStride, const Pel* b, int bStride, Pel* dst, int dstStride, int count,
                    int height, Op4 op4)
{
  for (int y = 0; y < height; y++)
  {
    Pel inA[4] = {}, inB[4] = {}, out[4];
    std::memcpy(inA, a + y * aStride, sizeof(Pel) * size_t(count));
    std::memcpy(inB, b + y * bStride, sizeof(Pel) * size_t(count));
    store4(out, op4(load4x32(inA), load4x32(inB)));
    std::memcpy(dst + y * dstStride, out, sizeof(Pel) * size_t(count));
  }
}

// ---------------------------------------------------------------------------
// Averaging, reconstruction, linear transform
// ---------------------------------------------------------------------------

template<X86_VEXT vext, int W>
void addAvg_SSE(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
                int height, int shift, int offset, const ClpRng& clpRng)
{
  if (shift < 0)
  {
    // A negative shift is a left shift in the scalar kernel; no caller passes one.
    addAvgCore<Pel>(src0, src0Stride, src1, src1Stride, dst, dstStride, width, height, shift, offset, clpRng);
    return;
  }
  const __m256i off = _mm256_set1_epi32(offset);
  const __m128i sh  = _mm_cvtsi32_si128(shift);
  const __m256i lo  = _mm256_set1_epi32(clpRng.min);
  const __m256i hi  = _mm256_set1_epi32(clpRng.max);
  forBlock(
    width, height,
    [&](int x, int y) {
      const __m256i s = _mm256_add_epi32(load8x32(src0 + y * src0Stride + x), load8x32(src1 + y * src1Stride + x));
      store8(dst + y * dstStride + x, low16(clip32(_mm256_sra_epi32(_mm256_add_epi32(s, off), sh), lo, hi)));
    },
    [&](int x, int y) {
      const __m128i s = _mm_add_epi32(load4x32(src0 + y * src0Stride + x), load4x32(src1 + y * src1Stride + x));
      const __m128i v = _mm_sra_epi32(_mm_add_epi32(s, _mm256_castsi256_si128(off)), sh);
      store4(dst + y * dstStride + x, low16(clip32(v, _mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi))));
    },
    [&](int x0) {
      addAvgCore<Pel>(src0 + x0, src0Stride, src1 + x0, src1Stride, dst + x0, dstStride, width - x0, height, shift,
                      offset, clpRng);
    });
}

// The columns of a row in steps of 16, then 8, then 4 samples (width4 a
// multiple of 4).
template<typename Op16, typename Op8, typename Op4>
inline void forRow16(int width4, Op16 op16, Op8 op8, Op4 op4)
{
  int x = 0;
  for (; x + 16 <= width4; x += 16)
  {
    op16(x);
  }
  if (x + 8 <= width4)
  {
    op8(x);
    x += 8;
  }
  if (x < width4)
  {
    op4(x);
  }
}

inline __m256i load16(const Pel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load8(const Pel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load4(const Pel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void    put16(Pel* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline void    put8(Pel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void    put4(Pel* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Clipping of 16-bit lanes to a range inside the 16-bit one.
struct Clip16
{
  __m256i lo, hi;
  explicit Clip16(const ClpRng& clpRng) : lo(_mm256_set1_epi16(Pel(clpRng.min))), hi(_mm256_set1_epi16(Pel(clpRng.max))) {}
  __m256i operator()(__m256i v) const { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }
  __m128i operator()(__m128i v) const
  {
    return _mm_min_epi16(_mm_max_epi16(v, _mm256_castsi256_si128(lo)), _mm256_castsi256_si128(hi));
  }
};

// Reconstruction in 16-bit lanes: the saturated sum clipped to a range
// inside the 16-bit one is the clipped exact sum. A non-zero FIXED_WIDTH is
// the width (see withUsualWidth).
template<int FIXED_WIDTH>
void recoRows16(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width4,
                int height, const Clip16& clip)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width4;
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    forRow16(
      w, [&](int x) { put16(dst + x, clip(_mm256_adds_epi16(load16(src0 + x), load16(src1 + x)))); },
      [&](int x) { put8(dst + x, clip(_mm_adds_epi16(load8(src0 + x), load8(src1 + x)))); },
      [&](int x) { put4(dst + x, clip(_mm_adds_epi16(load4(src0 + x), load4(src1 + x)))); });
  }
}

template<X86_VEXT vext, int W>
void reco_SSE(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
              int height, const ClpRng& clpRng)
{
  if (!narrowRange(clpRng) || width <= 0 || height <= 0)
  {
    reconstructCore<Pel>(src0, src0Stride, src1, src1Stride, dst, dstStride, width, height, clpRng);
    return;
  }
  const int    width4 = width & ~3;
  const Clip16 clip(clpRng);
  withUsualWidth(width4, [&](auto fixed) {
    recoRows16<decltype(fixed)::value>(src0, src0Stride, src1, src1Stride, dst, dstStride, width4, height, clip);
  });
  if (width4 < width)
  {
    reconstructCore<Pel>(src0 + width4, src0Stride, src1 + width4, src1Stride, dst + width4, dstStride,
                         width - width4, height, clpRng);
  }
}

// Without clipping the result is saturated to 16 bits where the scalar
// kernel keeps the low 16 bits (the decoder's only caller clips); a left
// shift of 32 or more gives 0.
template<X86_VEXT vext, int W>
void linTf_SSE_entry(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, int scale,
                     int shift, int offset, const ClpRng& clpRng, bool clip)
{
  const __m256i sc    = _mm256_set1_epi32(scale);
  const __m256i off   = _mm256_set1_epi32(offset);
  const __m128i right = _mm_cvtsi32_si128(shift > 0 ? shift : 0);
  const __m128i left  = _mm_cvtsi32_si128(shift < 0 ? -shift : 0);
  const __m256i lo    = _mm256_set1_epi32(clpRng.min);
  const __m256i hi    = _mm256_set1_epi32(clpRng.max);
  auto          rule  = [&](__m256i v) {
    v = _mm256_sll_epi32(_mm256_sra_epi32(_mm256_mullo_epi32(v, sc), right), left);
    v = _mm256_add_epi32(v, off);
    return clip ? low16(clip32(v, lo, hi)) : v;
  };
  auto rule4 = [&](__m128i v, __m128i) { return _mm256_castsi256_si128(rule(_mm256_castsi128_si256(v))); };
  // Source and destination may be the same rectangle: every step reads its
  // samples before writing them.
  forBlock(
    width, height, [&](int x, int y) { store8(dst + y * dstStride + x, rule(load8x32(src + y * srcStride + x))); },
    [&](int x, int y) { store4(dst + y * dstStride + x, rule4(load4x32(src + y * srcStride + x), __m128i())); },
    [&](int x0) {
      partialColumns(src + x0, srcStride, src + x0, srcStride, dst + x0, dstStride, width - x0, height, rule4);
    });
}

// ---------------------------------------------------------------------------
// Gradients of PROF
// ---------------------------------------------------------------------------

template<X86_VEXT vext>
void gradFilter_SSE(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX, Pel* gradY,
                    int bitDepth)
{
  const int inner = width - 2;
  if ((inner & 3) != 0)
  {
    VectorKernels::fail("gradFilter_SSE", KERNEL_PATH, __LINE__, "(widthInside & 3) == 0");
  }
  const int     shift = bitDepth - 6 > 6 ? bitDepth - 6 : 6;
  const __m128i sh    = _mm_cvtsi32_si128(shift);
  for (int y = 1; y < height - 1; y++)
  {
    const Pel* row = src + y * srcStride;
    Pel*       gx  = gradX + y * gradStride;
    Pel*       gy  = gradY + y * gradStride;
    int        x   = 1;
    for (; x + 16 <= inner + 1; x += 16)
    {
      auto ld = [&](const Pel* p) {
        return _mm256_sra_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), sh);
      };
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(gx + x), _mm256_sub_epi16(ld(row + x + 1), ld(row + x - 1)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(gy + x),
                          _mm256_sub_epi16(ld(row + x + srcStride), ld(row + x - srcStride)));
    }
    for (; x + 8 <= inner + 1; x += 8)
    {
      auto ld = [&](const Pel* p) { return _mm_sra_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), sh); };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(gx + x), _mm_sub_epi16(ld(row + x + 1), ld(row + x - 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(gy + x), _mm_sub_epi16(ld(row + x + srcStride), ld(row + x - srcStride)));
    }
    for (; x + 4 <= inner + 1; x += 4)
    {
      auto ld = [&](const Pel* p) { return _mm_sra_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), sh); };
      _mm_storel_epi64(reinterpret_cast<__m128i*>(gx + x), _mm_sub_epi16(ld(row + x + 1), ld(row + x - 1)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(gy + x), _mm_sub_epi16(ld(row + x + srcStride), ld(row + x - srcStride)));
    }
  }
}

// ---------------------------------------------------------------------------
// BDOF
// ---------------------------------------------------------------------------

// A row of W (8 or 16) samples; with 8 the upper half is zero.
template<int W>
inline __m256i loadRow(const Pel* p)
{
  if (W == 16)
  {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template<int W>
inline void storeRow(Pel* p, __m256i v)
{
  if (W == 16)
  {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  else
  {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
  }
}

// The 6-wide window sums of the 4x4 blocks of one band of W columns from its
// column sums v (16-bit lanes, zero past W): 32-bit lane 2k + 1 of the
// result plus lane 2k is block k's sum. Each block adds the column before it
// and the one after it; past the block's edges the edge column counts twice.
template<int W>
inline __m256i windowSums(__m256i v)
{
  __m256i before, after;
  if (W == 16)
  {
    before = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
    after  = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
  }
  else
  {
    before = _mm256_slli_si256(v, 2);
    after  = _mm256_srli_si256(v, 2);
  }
  const __m256i inner = W == 16 ? _mm256_setr_epi16(2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2)
                                : _mm256_setr_epi16(2, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i outer = _mm256_setr_epi16(1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1);
  // Lane 4k takes the column before block k, lane 4k + 3 the one after it.
  const __m256i neighbours = _mm256_blend_epi16(before, after, 0x88);
  return _mm256_add_epi32(_mm256_madd_epi16(v, inner), _mm256_madd_epi16(neighbours, outer));
}

inline __m256i floorLog2Lanes(__m256i v)
{
  // Exact while the values stay below 2^24, which the window sums do.
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(v)), 23);
  return _mm256_sub_epi32(exponent, _mm256_set1_epi32(127));
}

// BDOF on blocks 8 or 16 samples wide and 8 or 16 high. The per-sample terms
// of the window sums are formed once per sample in 16-bit lanes, summed over
// the six rows of each band of 4x4 blocks in 16 bits (six terms fit), then
// over the six columns in 32 bits; the flows of two bands (up to eight
// blocks) are derived side by side in 32-bit lanes. Like the scalar kernel
// for every sum the decoder forms; beyond that the result is saturated to
// 16 bits where the scalar kernel keeps the low 16 bits.
template<int W>
void bdofVector(const Pel* src0, const Pel* src1, int stride, Pel* dst, int dstStride, int height, int bitDepth,
                const ClpRng& clpRng)
{
  enum Term
  {
    ABS_GX,
    ABS_GY,
    DI_X,
    DI_Y,
    GY_GX,
    NUM_TERMS
  };
  alignas(32) Pel terms[NUM_TERMS][BDOF_MAX_SIDE][16];
  alignas(32) Pel diffX[BDOF_MAX_SIDE][16];
  alignas(32) Pel diffY[BDOF_MAX_SIDE][16];

  const __m128i sampleShift = _mm_cvtsi32_si128(std::max(6, bitDepth - 6));
  const __m128i gradShift   = _mm_cvtsi32_si128(std::max(1, bitDepth - 11));
  const __m128i diffShift   = _mm_cvtsi32_si128(std::max(4, bitDepth - 8));
  for (int y = 0; y < height; y++)
  {
    const Pel* a  = src0 + y * stride;
    const Pel* b  = src1 + y * stride;
    auto       ld = [&](const Pel* p) { return _mm256_sra_epi16(loadRow<W>(p), sampleShift); };
    const __m256i gx0 = _mm256_sub_epi16(ld(a + 1), ld(a - 1));
    const __m256i gy0 = _mm256_sub_epi16(ld(a + stride), ld(a - stride));
    const __m256i gx1 = _mm256_sub_epi16(ld(b + 1), ld(b - 1));
    const __m256i gy1 = _mm256_sub_epi16(ld(b + stride), ld(b - stride));
    const __m256i gx  = _mm256_sra_epi16(_mm256_add_epi16(gx0, gx1), gradShift);
    const __m256i gy  = _mm256_sra_epi16(_mm256_add_epi16(gy0, gy1), gradShift);
    const __m256i d   = _mm256_sub_epi16(_mm256_sra_epi16(loadRow<W>(b), diffShift),
                                         _mm256_sra_epi16(loadRow<W>(a), diffShift));
    auto put = [&](Pel* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); };
    put(terms[ABS_GX][y], _mm256_abs_epi16(gx));
    put(terms[ABS_GY][y], _mm256_abs_epi16(gy));
    put(terms[DI_X][y], _mm256_sign_epi16(d, gx));
    put(terms[DI_Y][y], _mm256_sign_epi16(d, gy));
    put(terms[GY_GX][y], _mm256_sign_epi16(gx, gy));
    put(diffX[y], _mm256_sub_epi16(gx0, gx1));
    put(diffY[y], _mm256_sub_epi16(gy0, gy1));
  }

  const int     shift  = 15 - bitDepth;
  const __m128i sh     = _mm_cvtsi32_si128(shift);
  const __m256i offset = _mm256_set1_epi32((1 << (shift - 1)) + 16384);
  const __m256i ones16 = _mm256_set1_epi16(1);
  const __m256i one    = _mm256_set1_epi32(1);
  const __m256i limit  = _mm256_set1_epi32(1 << std::max(5, bitDepth - 7));
  const __m256i nlimit = _mm256_sub_epi32(_mm256_setzero_si256(), limit);
  const __m256i zero   = _mm256_setzero_si256();
  const __m256i lo     = _mm256_set1_epi16(Pel(uint16_t(clpRng.min)));
  const __m256i hi     = _mm256_set1_epi16(Pel(uint16_t(clpRng.max)));
  auto          ld     = [](const Pel* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); };
  // num >> floorLog2(sumAbs) within the limits, 0 where sumAbs is 0.
  auto flowOf = [&](__m256i sumAbs, __m256i num) {
    const __m256i flow = _mm256_srav_epi32(num, floorLog2Lanes(sumAbs));
    return _mm256_and_si256(_mm256_min_epi32(_mm256_max_epi32(flow, nlimit), limit),
                            _mm256_cmpgt_epi32(sumAbs, zero));
  };
  // One half of a row: the average of the (s0, s1) pairs corrected by the
  // flow products of the (dx, dy) pairs.
  auto average = [&](__m256i diffs, __m256i samples, __m256i flow) {
    const __m256i corr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(diffs, flow), one), 1);
    const __m256i sum  = _mm256_add_epi32(_mm256_madd_epi16(samples, ones16), offset);
    return _mm256_sra_epi32(_mm256_add_epi32(sum, corr), sh);
  };
  for (int band = 0; band < height / 4; band += 2)
  {
    __m256i sums[NUM_TERMS];
    for (int t = 0; t < NUM_TERMS; t++)
    {
      __m256i perBand[2];
      for (int k = 0; k < 2; k++)
      {
        const Pel(*rows)[16] = terms[t] + 4 * (band + k);
        const __m256i own    = _mm256_add_epi16(_mm256_add_epi16(ld(rows[0]), ld(rows[1])),
                                                _mm256_add_epi16(ld(rows[2]), ld(rows[3])));
        const __m256i before = ld(band + k > 0 ? rows[-1] : rows[0]);
        const __m256i after  = ld(4 * (band + k + 1) < height ? rows[4] : rows[3]);
        perBand[k]           = windowSums<W>(_mm256_add_epi16(own, _mm256_add_epi16(before, after)));
      }
      // Lanes: (first band, second band) x (blocks 0, 1 | blocks 2, 3).
      sums[t] = _mm256_hadd_epi32(perBand[0], perBand[1]);
    }
    const __m256i vx   = flowOf(sums[ABS_GX], _mm256_slli_epi32(sums[DI_X], 3));
    const __m256i numY = _mm256_sub_epi32(_mm256_slli_epi32(sums[DI_Y], 3),
                                          _mm256_srai_epi32(_mm256_mullo_epi32(sums[GY_GX], vx), 1));
    const __m256i vy   = flowOf(sums[ABS_GY], numY);
    // (vx, vy) as 16-bit pairs, to multiply (dx, dy) pairs.
    const __m256i flow = _mm256_blend_epi16(vx, _mm256_slli_epi32(vy, 16), 0xaa);
    for (int k = 0; k < 2; k++)
    {
      // The low unpacked halves of a row hold blocks 0 and 2, the high ones
      // blocks 1 and 3.
      const int     b      = 2 * k;
      const __m256i flowLo = _mm256_permutevar8x32_epi32(flow, _mm256_setr_epi32(b, b, b, b, b + 4, b + 4, b + 4, b + 4));
      const __m256i flowHi = _mm256_permutevar8x32_epi32(
        flow, _mm256_setr_epi32(b + 1, b + 1, b + 1, b + 1, b + 5, b + 5, b + 5, b + 5));
      for (int y = 4 * (band + k); y < 4 * (band + k) + 4; y++)
      {
        const __m256i dx  = ld(diffX[y]);
        const __m256i dy  = ld(diffY[y]);
        const __m256i s0  = loadRow<W>(src0 + y * stride);
        const __m256i s1  = loadRow<W>(src1 + y * stride);
        const __m256i vLo = average(_mm256_unpacklo_epi16(dx, dy), _mm256_unpacklo_epi16(s0, s1), flowLo);
        const __m256i vHi = average(_mm256_unpackhi_epi16(dx, dy), _mm256_unpackhi_epi16(s0, s1), flowHi);
        storeRow<W>(dst + y * dstStride, _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(vLo, vHi), lo), hi));
      }
    }
  }
}

template<X86_VEXT vext>
void bdofBlock_SIMD(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width, int height,
                    int bitDepth, const ClpRng& clpRng)
{
  const bool shaped = height % 8 == 0 && height <= BDOF_MAX_SIDE && bitDepth >= 8 && bitDepth <= 14;
  if (shaped && width == 16)
  {
    bdofVector<16>(src0, src1, srcStride, dst, dstStride, height, bitDepth, clpRng);
  }
  else if (shaped && width == 8)
  {
    bdofVector<8>(src0, src1, srcStride, dst, dstStride, height, bitDepth, clpRng);
  }
  else
  {
    bdofBlockCore(src0, src1, srcStride, dst, dstStride, width, height, bitDepth, clpRng);
  }
}

// ---------------------------------------------------------------------------
// DMVR block preparation
// ---------------------------------------------------------------------------

// Rows of STEP (16, 8 or 4) or more samples are copied in whole vectors of
// STEP samples, the last one overlapping its predecessor instead of a
// sample-by-sample tail (source and destination never overlap); shorter
// rows (STEP 1) sample by sample.
template<int STEP>
inline void copyRow(const Pel* src, Pel* dst, int width)
{
  if (STEP == 16)
  {
    for (int x = 0; x + 16 <= width; x += 16)
    {
      put16(dst + x, load16(src + x));
    }
    put16(dst + width - 16, load16(src + width - 16));
  }
  else if (STEP == 8)
  {
    const __m128i a = load8(src);
    const __m128i b = load8(src + width - 8);
    put8(dst, a);
    put8(dst + width - 8, b);
  }
  else if (STEP == 4)
  {
    const __m128i a = load4(src);
    const __m128i b = load4(src + width - 4);
    put4(dst, a);
    put4(dst + width - 4, b);
  }
  else
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = src[x];
    }
  }
}

// Calls call(std::integral_constant<int, STEP>()) with the vector step of
// copyRow for rows of the width, chosen once per block.
template<typename Call>
inline void withRowStep(int width, Call call)
{
  if (width >= 16)
  {
    call(std::integral_constant<int, 16>());
  }
  else if (width >= 8)
  {
    call(std::integral_constant<int, 8>());
  }
  else if (width >= 4)
  {
    call(std::integral_constant<int, 4>());
  }
  else
  {
    call(std::integral_constant<int, 1>());
  }
}

template<X86_VEXT vext>
void copyBufferSimd(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height)
{
  withRowStep(width, [&](auto step) {
    for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    {
      copyRow<decltype(step)::value>(src, dst, width);
    }
  });
}

// The PAD samples left and right of each row take its end samples (PAD 0:
// any pad size, given in padSize).
template<int PAD>
inline void extendRows(Pel* ptr, int stride, int width, int height, int padSize)
{
  for (int y = 0; y < height; y++, ptr += stride)
  {
    const Pel left = ptr[0], right = ptr[width - 1];
    if (PAD == 2)
    {
      const uint32_t l = uint16_t(left) * 0x10001u, r = uint16_t(right) * 0x10001u;
      std::memcpy(ptr - 2, &l, sizeof(l));
      std::memcpy(ptr + width, &r, sizeof(r));
    }
    else if (PAD == 1)
    {
      ptr[-1]    = left;
      ptr[width] = right;
    }
    else
    {
      for (int i = 1; i <= padSize; i++)
      {
        ptr[-i]            = left;
        ptr[width - 1 + i] = right;
      }
    }
  }
}

// Every row is extended left and right first, then the padded top and
// bottom rows are copied outwards, corners included (the same samples as
// copying the rows outwards first and extending afterwards).
template<X86_VEXT vext>
void paddingSimd(Pel* ptr, int stride, int width, int height, int padSize)
{
  if (padSize <= 0 || width <= 0 || height <= 0)
  {
    return;
  }
  switch (padSize)
  {
  case 1: extendRows<1>(ptr, stride, width, height, padSize); break;
  case 2: extendRows<2>(ptr, stride, width, height, padSize); break;
  default: extendRows<0>(ptr, stride, width, height, padSize); break;
  }
  const int rowLength = width + 2 * padSize;
  Pel*      top       = ptr - padSize;
  Pel*      bottom    = ptr + (height - 1) * stride - padSize;
  withRowStep(rowLength, [&](auto step) {
    for (int i = 1; i <= padSize; i++)
    {
      copyRow<decltype(step)::value>(top, top - i * stride, rowLength);
      copyRow<decltype(step)::value>(bottom, bottom + i * stride, rowLength);
    }
  });
}

// ---------------------------------------------------------------------------
// High-frequency removal
// ---------------------------------------------------------------------------

// Normalises by the shift it is given and saturates; the scalar kernel fixes
// the normalisation at 16 bits and keeps the low 16 bits, so the two agree
// for shift 16 where the result fits 16 bits.
template<X86_VEXT vext, int W>
void removeWeightHighFreq_SSE(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height,
                              int shift, int weight)
{
  const int32_t rounding   = weight > 0 ? (weight >> 1) : -(weight >> 1);
  const int32_t normalizer = (0x10000 + rounding) / weight;
  const __m256i w0  = _mm256_set1_epi32(int32_t(uint32_t(normalizer) << g_GbiLog2WeightBase));
  const __m256i w1  = _mm256_set1_epi32(int32_t(uint32_t(g_GbiWeightBase - weight) * uint32_t(normalizer)));
  const __m256i rnd = _mm256_set1_epi32(shift > 0 ? int32_t(1u << ((shift - 1) & 31)) : 0);
  const __m128i sh  = _mm_cvtsi32_si128(shift > 0 ? shift : 0);
  auto          rule = [&](__m256i d, __m256i s) {
    const __m256i v = _mm256_sub_epi32(_mm256_mullo_epi32(d, w0), _mm256_mullo_epi32(s, w1));
    return _mm256_sra_epi32(_mm256_add_epi32(v, rnd), sh);
  };
  auto rule4 = [&](__m128i d, __m128i s) {
    return _mm256_castsi256_si128(rule(_mm256_castsi128_si256(d), _mm256_castsi128_si256(s)));
  };
  forBlock(
    width, height,
    [&](int x, int y) {
      Pel* d = dst + y * dstStride + x;
      store8(d, rule(load8x32(d), load8x32(src + y * srcStride + x)));
    },
    [&](int x, int y) {
      Pel* d = dst + y * dstStride + x;
      store4(d, rule4(load4x32(d), load4x32(src + y * srcStride + x)));
    },
    [&](int x0) {
      partialColumns(dst + x0, dstStride, src + x0, srcStride, dst + x0, dstStride, width - x0, height, rule4);
    });
}

template<X86_VEXT vext, int W>
void removeHighFreq_SSE(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height)
{
  forBlock(
    width, height,
    [&](int x, int y) {
      Pel* d = dst + y * dstStride + x;
      store8(d, low16(_mm256_sub_epi32(_mm256_slli_epi32(load8x32(d), 1), load8x32(src + y * srcStride + x))));
    },
    [&](int x, int y) {
      Pel* d = dst + y * dstStride + x;
      store4(d, low16(_mm_sub_epi32(_mm_slli_epi32(load4x32(d), 1), load4x32(src + y * srcStride + x))));
    },
    [&](int x0) { removeHighFreq(dst + x0, dstStride, src + x0, srcStride, width - x0, height); });
}

// ---------------------------------------------------------------------------
// PROF
// ---------------------------------------------------------------------------

// (gx * dx + gy * dy + 1) >> 1 with wrapping 32-bit products.
inline __m128i flowCorrection(__m128i gx, __m128i dx, __m128i gy, __m128i dy)
{
  const __m128i s = _mm_add_epi32(_mm_mullo_epi32(gx, dx), _mm_mullo_epi32(gy, dy));
  return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(1)), 1);
}

inline __m128i load4i(const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rows of motion differences are dMvStride apart; the scalar kernel reads
// width values per row back to back, which is the same for the callers'
// stride (the width, 4). A width that is not a multiple of 4 is refused.
template<X86_VEXT vext>
void applyPROF_SSE(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, const Pel* gradX,
                   const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY, int dMvStride, int shift,
                   Pel offset, const ClpRng& clpRng)
{
  if (width % 4 != 0)
  {
    VectorKernels::fail("applyPROF_SSE", KERNEL_PATH, __LINE__, "block width error!");
  }
  if (shift < 0)
  {
    applyPROFCore(dst, dstStride, src, srcStride, width, height, gradX, gradY, gradStride, dMvX, dMvY, dMvStride,
                  shift, offset, clpRng);
    return;
  }
  const __m128i off = _mm_set1_epi32(offset);
  const __m128i sh  = _mm_cvtsi32_si128(shift);
  const __m128i lo  = _mm_set1_epi32(clpRng.min);
  const __m128i hi  = _mm_set1_epi32(clpRng.max);
  for (int y = 0; y < height; y++, dst += dstStride, src += srcStride, gradX += gradStride, gradY += gradStride)
  {
    const int k0 = y * dMvStride;
    for (int x = 0, k = k0; x < width; x += 4, k += 4)
    {
      const __m128i f = flowCorrection(load4x32(gradX + x), load4i(dMvX + k), load4x32(gradY + x), load4i(dMvY + k));
      const __m128i v = _mm_sra_epi32(_mm_add_epi32(_mm_add_epi32(load4x32(src + x), off), f), sh);
      store4(dst + x, clip32(v, lo, hi));   // saturated by the store
    }
  }
}

// The motion differences form one 4x4 pattern for every sub-block, its rows
// dMvStride apart (the scalar kernel reads 16 values back to back, the same
// for the callers' stride 4).
template<X86_VEXT vext, bool BOTH>
void applyBiPROF_SSE(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width, int height,
                     const Pel* gradX0, const Pel* gradY0, const Pel* gradX1, const Pel* gradY1, int gradStride,
                     const int* dMvX0, const int* dMvY0, const int* dMvX1, const int* dMvY1, int dMvStride, int8_t w0,
                     const ClpRng& clpRng)
{
  if (width % 4 != 0)
  {
    applyBiPROFCore<BOTH>(dst, dstStride, src0, src1, srcStride, width, height, gradX0, gradY0, gradX1, gradY1,
                          gradStride, dMvX0, dMvY0, dMvX1, dMvY1, dMvStride, w0, clpRng);
    return;
  }
  const int     shift  = (14 - clpRng.bd > 2 ? 14 - clpRng.bd : 2) + g_GbiLog2WeightBase;
  const __m128i off    = _mm_set1_epi32((1 << (shift - 1)) + (0x2000 << g_GbiLog2WeightBase));
  const __m128i sh     = _mm_cvtsi32_si128(shift);
  const __m128i weight0 = _mm_set1_epi32(w0);
  const __m128i weight1 = _mm_set1_epi32(int8_t(g_GbiWeightBase - w0));
  const __m128i lo     = _mm_set1_epi32(clpRng.min);
  const __m128i hi     = _mm_set1_epi32(clpRng.max);
  for (int y = 0; y < height; y++, dst += dstStride, src0 += srcStride, src1 += srcStride)
  {
    const int     g   = y * gradStride;
    const int     k   = dMvStride * (y & 3);
    const __m128i mx0 = load4i(dMvX0 + k), my0 = load4i(dMvY0 + k);
    __m128i       mx1 = _mm_setzero_si128(), my1 = _mm_setzero_si128();
    if (BOTH)
    {
      mx1 = load4i(dMvX1 + k);
      my1 = load4i(dMvY1 + k);
    }
    for (int x = 0; x < width; x += 4)
    {
      __m128i p0 = _mm_add_epi32(load4x32(src0 + x),
                                 flowCorrection(load4x32(gradX0 + g + x), mx0, load4x32(gradY0 + g + x), my0));
      __m128i p1 = load4x32(src1 + x);
      if (BOTH)
      {
        p1 = _mm_add_epi32(p1, flowCorrection(load4x32(gradX1 + g + x), mx1, load4x32(gradY1 + g + x), my1));
      }
      const __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(p0, weight0), off), _mm_mullo_epi32(p1, weight1));
      store4(dst + x, clip32(_mm_sra_epi32(v, sh), lo, hi));   // saturated by the store
    }
  }
}

// Rounds as the callers do without this slot: (v + 2^(shift-1) - (v >= 0))
// >> shift, clamped to -limit .. limit - 1; formed from quotient and
// remainder so that no value near the 32-bit limits overflows. Shift 1 to 30
// (the callers pass 7); the count must be a multiple of 16.
template<X86_VEXT vext>
void roundIntVector_SIMD(int* values, int count, unsigned shift, int limit)
{
  if (count % 16 != 0)
  {
    VectorKernels::fail("roundIntVector_SIMD", KERNEL_PATH, __LINE__, "Size must be multiple of 16!");
  }
  const __m256i mask  = _mm256_set1_epi32(int((1u << shift) - 1));
  const __m256i half  = _mm256_set1_epi32(int(1u << (shift - 1)));
  const __m128i sh    = _mm_cvtsi32_si128(int(shift));
  const __m256i lo    = _mm256_set1_epi32(-limit);
  const __m256i hi    = _mm256_set1_epi32(limit - 1);
  const __m256i minus = _mm256_set1_epi32(-1);
  for (int i = 0; i < count; i += 8)
  {
    const __m256i v      = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    const __m256i nonNeg = _mm256_cmpgt_epi32(v, minus);   // all ones where v >= 0
    const __m256i q      = _mm256_sra_epi32(v, sh);
    const __m256i r      = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(v, mask), half), nonNeg);
    const __m256i res    = _mm256_add_epi32(q, _mm256_sra_epi32(r, sh));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), clip32(res, lo, hi));
  }
}
}   // namespace

template<X86_VEXT vext>
void PelBufferOps::_initPelBufOpsX86()
{
  addAvg4               = addAvg_SSE<vext, 4>;
  addAvg8               = addAvg_SSE<vext, 8>;
  reco4                 = reco_SSE<vext, 4>;
  reco8                 = reco_SSE<vext, 8>;
  linTf4                = linTf_SSE_entry<vext, 4>;
  linTf8                = linTf_SSE_entry<vext, 8>;
  bdofBlock             = bdofBlock_SIMD<vext>;
  copyBuffer            = copyBufferSimd<vext>;
  padding               = paddingSimd<vext>;
  removeWeightHighFreq8 = removeWeightHighFreq_SSE<vext, 8>;
  removeWeightHighFreq4 = removeWeightHighFreq_SSE<vext, 4>;
  removeHighFreq8       = removeHighFreq_SSE<vext, 8>;
  removeHighFreq4       = removeHighFreq_SSE<vext, 4>;
  profGradFilter        = gradFilter_SSE<vext>;
  applyPROF             = applyPROF_SSE<vext>;
  applyBiPROF[0]        = applyBiPROF_SSE<vext, false>;
  applyBiPROF[1]        = applyBiPROF_SSE<vext, true>;
  roundIntVector        = roundIntVector_SIMD<vext>;
}

void PelBufferOps::initPelBufOpsX86() { _initPelBufOpsX86<AVX2>(); }
