// AVX2 row kernels of intra prediction, walking each group of columns down
// the block with the group's column terms held in registers. Planar: the
// 32-bit sums of eight columns (four in a 4-wide block) per step, the left
// weight's product a pairwise multiply-add of 16-bit factors, packed with
// signed saturation (planar values lie between the reference samples, so
// the pack is exact). PDPC of samples of at most 10 bits: the weighted sum
// in 16-bit lanes wrapping as the scalar kernel's, sixteen, eight or four
// columns per step. Widths the kernels do not take go to the scalar kernels.
// Internal linkage throughout (see InterpolationFilterX86.cpp).

#include "CommonLib/IntraPrediction.h"

#include <immintrin.h>

namespace
{
// The operations on 4 or 8 (128-bit) or 16 (256-bit) 16-bit lanes.
template<int N>
struct Lanes16
{
  typedef __m128i V;
  static V load(const Pel* p)
  {
    return N == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                  : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  static void store(Pel* p, V v)
  {
    if (N == 8)
    {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    else
    {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
  }
  static V splat(Pel v) { return _mm_set1_epi16(v); }
  static V add(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V mul(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V shiftDown6(V a) { return _mm_srli_epi16(a, 6); }
};

template<>
struct Lanes16<16>
{
  typedef __m256i V;
  static V    load(const Pel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(Pel* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V    splat(Pel v) { return _mm256_set1_epi16(v); }
  static V    add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V    sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V    mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V    shiftDown6(V a) { return _mm256_srli_epi16(a, 6); }
};

// The PDPC rows of N columns from x on.
template<int N>
void pdpcColumns(Pel* pred, ptrdiff_t predStride, const Pel* above, const Pel* left, ptrdiff_t leftStride,
                 const Pel* wLeft, const Pel* wAbove, int x, int height)
{
  typedef Lanes16<N>   L;
  typedef typename L::V V;
  const V wL       = L::load(wLeft + x);
  const V a        = L::load(above + x);
  const V restLeft = L::sub(L::splat(64), wL);
  const V round    = L::splat(32);
  for (int y = 0; y < height; y++, pred += predStride)
  {
    const V wT   = L::splat(wAbove[y]);
    const V rest = L::sub(restLeft, wT);
    const V sum  = L::add(L::add(L::mul(wL, L::splat(left[y * leftStride])), L::mul(wT, a)),
                          L::add(L::mul(rest, L::load(pred + x)), round));
    L::store(pred + x, L::shiftDown6(sum));
  }
}

void simdPdpcRows10(Pel* pred, ptrdiff_t predStride, const Pel* above, const Pel* left, ptrdiff_t leftStride,
                    const Pel* wLeft, const Pel* wAbove, int width, int height)
{
  if (width % 4 != 0)
  {
    IntraPrediction::pdpcRows<uint16_t>(pred, predStride, above, left, leftStride, wLeft, wAbove, width, height);
    return;
  }
  int x = 0;
  for (; x + 16 <= width; x += 16)
  {
    pdpcColumns<16>(pred, predStride, above, left, leftStride, wLeft, wAbove, x, height);
  }
  if (x + 8 <= width)
  {
    pdpcColumns<8>(pred, predStride, above, left, leftStride, wLeft, wAbove, x, height);
    x += 8;
  }
  if (x < width)
  {
    pdpcColumns<4>(pred, predStride, above, left, leftStride, wLeft, wAbove, x, height);
  }
}

// The planar rows of the four columns of a 4-wide block.
void planarColumns4(int* column, const int* columnStep, Pel* dst, ptrdiff_t dstStride, int height, const Pel* left,
                    const Pel* leftWeight, const int* rowPart, __m128i shift)
{
  __m128i       col    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
  const __m128i step   = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnStep));
  const __m128i part   = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowPart));
  const __m128i weight = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(leftWeight)));
  for (int y = 0; y < height; y++, dst += dstStride)
  {
    col             = _mm_add_epi32(col, step);
    const __m128i v = _mm_sra_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(weight, _mm_set1_epi16(left[y])), part), col), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(v, v));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(column), col);
}

// The planar rows of the eight columns from x on.
void planarColumns8(int* column, const int* columnStep, Pel* dst, ptrdiff_t dstStride, int height, const Pel* left,
                    const Pel* leftWeight, const int* rowPart, __m128i shift, int x)
{
  __m256i       col    = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + x));
  const __m256i step   = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnStep + x));
  const __m256i part   = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowPart + x));
  const __m256i weight = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leftWeight + x)));
  dst += x;
  for (int y = 0; y < height; y++, dst += dstStride)
  {
    col             = _mm256_add_epi32(col, step);
    const __m256i v = _mm256_sra_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(weight, _mm256_set1_epi16(left[y])), part), col), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + x), col);
}

void simdPlanarRows(int* column, const int* columnStep, Pel* dst, ptrdiff_t dstStride, int width, int height,
                    const Pel* left, const Pel* leftWeight, const int* rowPart, int shift)
{
  const __m128i count = _mm_cvtsi32_si128(shift);
  if (width == 4)
  {
    planarColumns4(column, columnStep, dst, dstStride, height, left, leftWeight, rowPart, count);
    return;
  }
  if (width % 8 != 0)
  {
    IntraPrediction::planarRows(column, columnStep, dst, dstStride, width, height, left, leftWeight, rowPart, shift);
    return;
  }
  for (int x = 0; x < width; x += 8)
  {
    planarColumns8(column, columnStep, dst, dstStride, height, left, leftWeight, rowPart, count, x);
  }
}
}   // namespace

void IntraPrediction::initIntraPredictionX86()
{
  m_planarRowsKernel = simdPlanarRows;
  m_pdpcRows10Kernel = simdPdpcRows10;
}
