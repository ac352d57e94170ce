// AVX2 kernels of the affine gradient search: Sobel gradients in 32-bit
// lanes, eight columns per step (the last columns of a row by plain code, so
// nothing past the row is read), and the normal-equation sums of eight
// positions (4 columns of 2 rows) per step in 64-bit lanes. Internal linkage
// apart from the installer (see InterpolationFilterX86.cpp).

#include "CommonLib/AffineGradientSearch.h"

#include <immintrin.h>

namespace
{
// Reads 16 bytes, which are eight 16-bit samples, and sign-extends them into eight 32-bit lanes.
inline __m256i load8x32(const Pel* p) { return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

// Reports an odd height first, then a width that is not a multiple of 4, each through
// VectorKernels::fail with the failed condition as text.
void checkShape(const char* func, int width, int height)
{
  if (height % 2 != 0)
  {
    VectorKernels::fail(func, "../source/Lib/CommonLib/x86/AffineGradientSearchX86", __LINE__, "!(height % 2)");
  }
  if (width % 4 != 0)
  {
    VectorKernels::fail(func, "../source/Lib/CommonLib/x86/AffineGradientSearchX86", __LINE__, "!(width % 4)");
  }
}

// Border positions take the values of their inner neighbours: columns
// first, then the top and bottom rows.
void extendBorder(int* grad, int gradStride, int width, int height)
{
  // Fills only rows 1 to height - 2. Running this column pass first means the top and bottom row
  // copies below pick up corners that are already set: grad[0] takes grad[gradStride], which has
  // just become grad[gradStride + 1].
  for (int y = 1; y < height - 1; y++)
  {
    int* row          = grad + y * gradStride;
    row[0]            = row[1];
    row[width - 1]    = row[width - 2];
  }
  for (int x = 0; x < width; x++)
  {
    grad[x]                             = grad[gradStride + x];
    grad[(height - 1) * gradStride + x] = grad[(height - 2) * gradStride + x];
  }
}

// HORIZONTAL: [1 2 1] down the column right minus the same left;
// otherwise [1 2 1] along the row below minus the same above.
template<bool HORIZONTAL>
void sobel(const Pel* pred, int predStride, int* grad, int gradStride, int width, int height)
{
  checkShape(HORIZONTAL ? "simdHorizontalSobelFilter" : "simdVerticalSobelFilter", width, height);
  // Below 3 rows or columns there is no inner position, so grad is left as it was and the border
  // step is skipped.
  if (width < 3 || height < 3)
  {
    return;
  }
  for (int y = 1; y < height - 1; y++)
  {
    const Pel* up   = pred + (y - 1) * predStride;
    const Pel* mid  = pred + y * predStride;
    const Pel* down = pred + (y + 1) * predStride;
    int*       out  = grad + y * gradStride;
    // Starts at column 1 because columns 0 and width - 1 come from extendBorder.
    int        x    = 1;
    // Each step reads columns x - 1 to x + 8, so x + 9 <= width keeps reads inside the row. With
    // width 16 only x = 1 runs; x = 9 would need 18, so columns 9 to 14 go to the scalar loop.
    for (; x + 9 <= width; x += 8)
    {
      __m256i v;
      if (HORIZONTAL)
      {
        const __m256i right = _mm256_add_epi32(_mm256_add_epi32(load8x32(up + x + 1), load8x32(down + x + 1)),
                                               _mm256_slli_epi32(load8x32(mid + x + 1), 1));
        const __m256i left  = _mm256_add_epi32(_mm256_add_epi32(load8x32(up + x - 1), load8x32(down + x - 1)),
                                               _mm256_slli_epi32(load8x32(mid + x - 1), 1));
        v                   = _mm256_sub_epi32(right, left);
      }
      else
      {
        const __m256i below = _mm256_add_epi32(_mm256_add_epi32(load8x32(down + x - 1), load8x32(down + x + 1)),
                                               _mm256_slli_epi32(load8x32(down + x), 1));
        const __m256i above = _mm256_add_epi32(_mm256_add_epi32(load8x32(up + x - 1), load8x32(up + x + 1)),
                                               _mm256_slli_epi32(load8x32(up + x), 1));
        v                   = _mm256_sub_epi32(below, above);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
    }
    // Plain-code tail that stops before column width - 1, which the border step fills.
    for (; x < width - 1; x++)
    {
      out[x] = HORIZONTAL ? (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1])
                          : (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
    }
  }
  // Must run after every inner row is written, since border values copy inner ones.
  extendBorder(grad, gradStride, width, height);
}

void simdHorizontalSobelFilter(const Pel* pred, int predStride, int* grad, int gradStride, int width, int height)
{
  sobel<true>(pred, predStride, grad, gradStride, width, height);
}

void simdVerticalSobelFilter(const Pel* pred, int predStride, int* grad, int gradStride, int width, int height)
{
  sobel<false>(pred, predStride, grad, gradStride, width, height);
}

// Signed 64-bit products of all eight 32-bit lanes, summed pairwise into
// four 64-bit lanes.
inline __m256i products(__m256i a, __m256i b)
{
  // _mm256_mul_epi32 multiplies only the signed low 32 bits of each 64-bit lane. Shifting right by
  // 32 brings the odd lanes down, so each 64-bit result is lane 2i times lane 2i plus lane 2i+1
  // times lane 2i+1.
  return _mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}

inline int64_t laneSum(__m256i v)
{
  // Aligned to 32 bytes because _mm256_store_si256 requires it.
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The residual stride argument is unnamed; residual rows are indexed with gradStride.
void simdAffineEquationSums(const Pel* residual, int, const int* gradX, const int* gradY, int gradStride,
                            int64_t (*equation)[7], int width, int height, bool sixParameters)
{
  const int n = sixParameters ? 6 : 4;
  __m256i   acc[6][7];   // [k][l] sums of c[k] * c[l], l = n: c[k] * 8r
  for (auto& row: acc)
  {
    for (__m256i& v: row)
    {
      v = _mm256_setzero_si256();
    }
  }
  bool any = false;
  // A last odd row is never read, because a step needs rows y and y + 1. cy is the centre of the
  // row's 4-row group: y = 4 and y = 5 both give 6.
  for (int y = 0; y + 1 < height; y += 2)
  {
    // cy of the two rows in lanes 0-3 and 4-7.
    const __m256i cy = _mm256_setr_epi32(4 * (y / 4) + 2, 4 * (y / 4) + 2, 4 * (y / 4) + 2, 4 * (y / 4) + 2,
                                         4 * ((y + 1) / 4) + 2, 4 * ((y + 1) / 4) + 2, 4 * ((y + 1) / 4) + 2,
                                         4 * ((y + 1) / 4) + 2);
    // Columns beyond the last full group of 4 are not summed.
    for (int x = 0; x + 4 <= width; x += 4)
    {
      // Marks that at least one 4x2 group was summed; with none, equation is left unchanged.
      any = true;
      auto two = [&](const int* p) {
        return _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + y * gradStride + x))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (y + 1) * gradStride + x)), 1);
      };
      const __m256i gx = two(gradX);
      const __m256i gy = two(gradY);
      const __m128i r0 = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(residual + y * gradStride + x)));
      const __m128i r1 =
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(residual + (y + 1) * gradStride + x)));
      // The residual is scaled by 8 through a left shift by 3 before it is multiplied.
      const __m256i r8 = _mm256_slli_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(r0), r1, 1), 3);
      // One value for all four columns, since x is a multiple of 4: x = 4 gives 6.
      const __m256i cx = _mm256_set1_epi32(4 * (x / 4) + 2);
      __m256i       c[6];
      if (sixParameters)
      {
        c[0] = gx;
        c[1] = _mm256_mullo_epi32(cx, gx);
        c[2] = gy;
        c[3] = _mm256_mullo_epi32(cx, gy);
        c[4] = _mm256_mullo_epi32(cy, gx);
        c[5] = _mm256_mullo_epi32(cy, gy);
      }
      else
      {
        c[0] = gx;
        // With four parameters the terms combine: c1 = cx*gx + cy*gy and c3 = cy*gx - cx*gy.
        c[1] = _mm256_add_epi32(_mm256_mullo_epi32(cx, gx), _mm256_mullo_epi32(cy, gy));
        c[2] = gy;
        c[3] = _mm256_sub_epi32(_mm256_mullo_epi32(cy, gx), _mm256_mullo_epi32(cx, gy));
      }
      for (int k = 0; k < n; k++)
      {
        // Only the upper triangle l >= k is accumulated; the lower triangle is mirrored after the
        // sums.
        for (int l = k; l < n; l++)
        {
          acc[k][l] = _mm256_add_epi64(acc[k][l], products(c[k], c[l]));
        }
        acc[k][n] = _mm256_add_epi64(acc[k][n], products(c[k], r8));
      }
    }
  }
  if (!any)
  {
    return;
  }
  for (int k = 0; k < n; k++)
  {
    for (int l = k; l < n; l++)
    {
      // Row k + 1 gets the sum added to what the caller already stored there; row 0 is never
      // touched.
      equation[k + 1][l] += laneSum(acc[k][l]);
    }
    for (int l = k + 1; l < n; l++)
    {
      // Assigns the mirrored total rather than adding to it, so the lower triangle equals the
      // upper one after this call.
      equation[l + 1][k] = equation[k + 1][l];
    }
    // Column n holds the right-hand side, the products with 8 times the residual.
    equation[k + 1][n] += laneSum(acc[k][n]);
  }
}
}   // namespace

template<X86_VEXT vext>
void AffineGradientSearch::_initAffineGradientSearchX86()
{
  // The same three functions are installed whatever vext is.
  m_horizontalSobelKernel = simdHorizontalSobelFilter;
  m_verticalSobelKernel   = simdVerticalSobelFilter;
  m_affineEquationKernel  = simdAffineEquationSums;
}

void AffineGradientSearch::initAffineGradientSearchX86() { _initAffineGradientSearchX86<AVX2>(); }
