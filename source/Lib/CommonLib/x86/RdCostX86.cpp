// AVX2 distortion kernels: SAD of any width that is a multiple of 4 and the
// 8x8 Hadamard SATD. Absolute differences are formed as max - min in
// unsigned 16 bits and summed in 32-bit lanes, and the Hadamard butterflies
// run in 32 bits, so the results equal the scalar kernels' for every 16-bit
// input at every bit depth. Weighted requests, early-exit limits, row
// sub-samplings the scalar kernels refuse, widths that are not a multiple of
// 4 and the rectangular Hadamard tiles go to the scalar kernels of the same
// slot. Internal linkage apart from the RdCost members (see
// InterpolationFilterX86.cpp).

#include "CommonLib/RdCost.h"

#include <immintrin.h>

namespace
{
// What the vector SAD takes: unweighted, a row sub-sampling the scalar
// kernels accept (they raise the error otherwise) and whole groups of 4.
bool vectorSad(const DistParam& p, int width)
{
  return !p.applyWeight && p.subShift >= 0 && p.subShift <= 8 &&
         (p.org.height & ((1u << p.subShift) - 1)) == 0 && width >= 4 && width % 4 == 0;
}

inline __m128i absDiff(__m128i x, __m128i y) { return _mm_sub_epi16(_mm_max_epi16(x, y), _mm_min_epi16(x, y)); }

inline __m128i loadRow(const Pel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i loadQuarter(const Pel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// SAD of the first width columns (a multiple of 4) of the visited rows.
Distortion sadColumns(const DistParam& p, int width)
{
  const int     rows      = int(p.org.height >> p.subShift);
  const int     orgStride = p.org.stride << p.subShift;
  const int     curStride = p.cur.stride << p.subShift;
  const Pel*    org       = p.org.buf;
  const Pel*    cur       = p.cur.buf;
  const __m256i zero      = _mm256_setzero_si256();
  __m256i       total     = zero;
  __m128i       total4    = _mm_setzero_si128();
  for (int y = 0; y < rows; y++, org += orgStride, cur += curStride)
  {
    int x = 0;
    for (; x + 16 <= width; x += 16)
    {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(org + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + x));
      const __m256i d = _mm256_sub_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
      total = _mm256_add_epi32(total, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
    }
    if (x + 8 <= width)
    {
      total = _mm256_add_epi32(total, _mm256_cvtepu16_epi32(absDiff(loadRow(org + x), loadRow(cur + x))));
      x += 8;
    }
    if (x < width)
    {
      total4 = _mm_add_epi32(total4, _mm_cvtepu16_epi32(absDiff(loadQuarter(org + x), loadQuarter(cur + x))));
    }
  }
  __m128i s = _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1)), total4);
  s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
  s         = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
  return Distortion(uint32_t(_mm_cvtsi128_si32(s))) << p.subShift;
}

// Slot 15 reads the whole groups of 16 columns.
Distortion xGetSAD16N_SIMD(const DistParam& p)
{
  const int width = int(p.org.width & ~15u);
  if (!vectorSad(p, width))
  {
    return RdCost::xGetSAD16N(p);
  }
  return sadColumns(p, width);
}

// In-place butterflies across eight registers.
inline void hadamard8(__m256i* v)
{
  for (int len = 1; len < 8; len <<= 1)
  {
    for (int i = 0; i < 8; i += 2 * len)
    {
      for (int j = i; j < i + len; j++)
      {
        const __m256i a = v[j], b = v[j + len];
        v[j]            = _mm256_add_epi32(a, b);
        v[j + len]      = _mm256_sub_epi32(a, b);
      }
    }
  }
}

void transpose8x8(__m256i* v)
{
  __m256i t[8];
  for (int i = 0; i < 8; i += 2)
  {
    t[i]     = _mm256_unpacklo_epi32(v[i], v[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
  }
  __m256i u[8];
  for (int i = 0; i < 8; i += 4)
  {
    u[i]     = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; i++)
  {
    v[i]     = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// (S + 2) >> 2 of one 8x8 tile, S the sum of the absolute coefficients of
// its two-dimensional Hadamard transform (which does not depend on the
// order of the two directions).
Distortion hadamard8x8(const Pel* org, const Pel* cur, int orgStride, int curStride)
{
  __m256i v[8];
  for (int r = 0; r < 8; r++)
  {
    v[r] = _mm256_sub_epi32(_mm256_cvtepi16_epi32(loadRow(org + r * orgStride)),
                            _mm256_cvtepi16_epi32(loadRow(cur + r * curStride)));
  }
  hadamard8(v);
  transpose8x8(v);
  hadamard8(v);
  __m256i s = _mm256_abs_epi32(v[0]);
  for (int r = 1; r < 8; r++)
  {
    s = _mm256_add_epi32(s, _mm256_abs_epi32(v[r]));
  }
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  t         = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4e));
  t         = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1));
  return (Distortion(uint32_t(_mm_cvtsi128_si32(t))) + 2) >> 2;
}
}   // namespace

template<X86_VEXT vext>
Distortion RdCost::xGetSAD_SIMD(const DistParam& p)
{
  // The scalar kernel of these slots may stop early at the limit.
  if (!vectorSad(p, int(p.org.width)) || p.earlyExitLimit != ~Distortion(0))
  {
    return xGetSAD(p);
  }
  return sadColumns(p, int(p.org.width));
}

template<int N, X86_VEXT vext>
Distortion RdCost::xGetSAD_NxN_SIMD(const DistParam& p)
{
  if (!vectorSad(p, N))
  {
    return xGetSADW<N>(p);
  }
  return p.org.height == 0 ? 0 : sadColumns(p, N);
}

// Intermediate-precision samples are signed; the unsigned absolute
// difference of the SAD above is exact for them too.
template<X86_VEXT vext>
Distortion RdCost::xGetSAD_IBD_SIMD(const DistParam& p)
{
  return xGetSAD_SIMD<vext>(p);
}

// The scalar kernel's tiling; its 8x8 tiles are computed here, its other
// tiles by its own tile kernels.
template<X86_VEXT vext>
Distortion RdCost::xGetHADs_SIMD(const DistParam& p)
{
  const int w = int(p.org.width), h = int(p.org.height);
  const bool rectangular = (w > h && w % 8 == 0 && h % 4 == 0) || (w < h && w % 4 == 0 && h % 8 == 0);
  if (p.applyWeight || p.step != 1 || rectangular || w % 8 != 0 || h % 8 != 0)
  {
    return xGetHADs(p);
  }
  Distortion sum = 0;
  const Pel* org = p.org.buf;
  const Pel* cur = p.cur.buf;
  for (int y = 0; y < h; y += 8, org += 8 * p.org.stride, cur += 8 * p.cur.stride)
  {
    for (int x = 0; x < w; x += 8)
    {
      sum += hadamard8x8(org + x, cur + x, p.org.stride, p.cur.stride);
    }
  }
  return sum;
}

template<X86_VEXT vext>
void RdCost::_initRdCostX86()
{
  FpDistFunc* t = m_afpDistortFunc;
  t[DF_SAD]     = xGetSAD_SIMD<vext>;
  t[DF_SAD + 1] = xGetSAD_SIMD<vext>;
  t[DF_SAD + 2] = xGetSAD_NxN_SIMD<4, vext>;
  t[DF_SAD + 3] = xGetSAD_NxN_SIMD<8, vext>;
  t[DF_SAD + 4] = xGetSAD_NxN_SIMD<16, vext>;
  t[DF_SAD + 5] = xGetSAD_NxN_SIMD<32, vext>;
  t[DF_SAD + 6] = xGetSAD_NxN_SIMD<64, vext>;
  t[DF_SAD + 7] = xGetSAD16N_SIMD;
  for (int i = DF_HAD; i < DF_HAD + 8; i++)
  {
    t[i] = xGetHADs_SIMD<vext>;
  }
  // The scalar kernels of these slots read 12, 24 and 48 columns whatever
  // the block's width, and so do these.
  t[DF_SAD12] = xGetSAD_NxN_SIMD<12, vext>;
  t[DF_SAD24] = xGetSAD_NxN_SIMD<24, vext>;
  t[DF_SAD48] = xGetSAD_NxN_SIMD<48, vext>;
  t[DF_SAD_INTERMEDIATE_BITDEPTH] = xGetSAD_IBD_SIMD<vext>;
}

void RdCost::initRdCostX86() { _initRdCostX86<AVX2>(); }
