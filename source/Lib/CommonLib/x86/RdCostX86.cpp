// AVX2 distortion kernels: SAD of any width that is a multiple of 4 and the
// Hadamard SATD with every tile of the scalar tiling. Absolute differences
// are formed as max - min in unsigned 16 bits and summed in 32-bit lanes,
// and the Hadamard butterflies run in 32 bits. Bit depths above 10 and
// weighted requests go to the scalar kernels, as do row sub-samplings the
// scalar kernels refuse; an early-exit limit is not read (the SAD is always
// complete). Internal linkage apart from the RdCost members (see
// InterpolationFilterX86.cpp).

#include "CommonLib/RdCost.h"
#include "CommonLib/VectorKernels.h"

#include <immintrin.h>

#include <cstring>

namespace
{
const char* const KERNEL_PATH = "../source/Lib/CommonLib/x86/avx/../RdCostX86";

// What every vector kernel hands to its scalar twin: weighted requests, bit
// depths the 16-bit differences do not serve, and row sub-samplings the
// scalar kernels refuse (they raise the error).
bool scalarRequest(const DistParam& p)
{
  return p.applyWeight || p.bitDepth > 10 || p.subShift < 0 || p.subShift > 8 ||
         (p.org.height & ((1u << p.subShift) - 1)) != 0;
}

inline __m128i absDiff(__m128i x, __m128i y) { return _mm_sub_epi16(_mm_max_epi16(x, y), _mm_min_epi16(x, y)); }

inline __m128i loadRow(const Pel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i loadQuarter(const Pel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// SAD of the first width columns (a multiple of 4) of the visited rows; a
// non-zero WIDTH is the width, which lets the row loop unfold.
template<int WIDTH = 0>
Distortion sadColumns(const DistParam& p, int anyWidth)
{
  const int     width     = WIDTH > 0 ? WIDTH : anyWidth;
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

// "Not divisible by 4: " and the width in decimal, built without the
// library's inline string code (see VectorKernels::fail).
[[noreturn]] void failWidth(int width)
{
  char        text[40] = "Not divisible by 4: ";
  char        digits[12];
  int         n = 0;
  unsigned    v = width < 0 ? 0u - unsigned(width) : unsigned(width);
  do
  {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t pos = std::strlen(text);
  if (width < 0)
  {
    text[pos++] = '-';
  }
  while (n > 0)
  {
    text[pos++] = digits[--n];
  }
  text[pos] = '\0';
  VectorKernels::fail("xGetSAD_SIMD", KERNEL_PATH, 277, text);
}

// One butterfly stage of the Hadamard transform over the flattened tile at
// a distance of 1, 2 or 4 lanes: the partner lanes are swapped in, sums go
// to the lower lane of each pair and differences to the upper one (order
// and sign of the coefficients do not matter to the sum of their absolute
// values).
template<int LEN>
inline __m256i butterflyInRegister(__m256i v)
{
  const __m256i swapped = LEN == 1 ? _mm256_shuffle_epi32(v, 0xb1)
                          : LEN == 2 ? _mm256_shuffle_epi32(v, 0x4e)
                                     : _mm256_permute2x128_si256(v, v, 0x01);
  const int     upper   = LEN == 1 ? 0xaa : LEN == 2 ? 0xcc : 0xf0;
  return _mm256_blend_epi32(_mm256_add_epi32(v, swapped), _mm256_sub_epi32(swapped, v), upper);
}

// Sum of the absolute coefficients of the two-dimensional Hadamard transform
// of a W x H tile of differences. The two-dimensional transform is the
// transform of the row-major flattened tile along every bit of the sample
// index, so the tile is held as W * H / 8 registers of 8 consecutive
// flattened values (a 4-wide tile puts two rows in a register) and
// transformed by three stages inside the registers and log2(W * H / 8)
// stages between them, all in 32 bits.
template<int W, int H>
uint32_t hadamardSum(const Pel* org, const Pel* cur, int orgStride, int curStride)
{
  constexpr int REGS = W * H / 8;
  __m256i       v[REGS];
  for (int i = 0; i < REGS; i++)
  {
    if (W == 4)
    {
      const int r = 2 * i;
      auto rows = [&](const Pel* p, int stride) {
        return _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(loadQuarter(p + r * stride), loadQuarter(p + (r + 1) * stride)));
      };
      v[i] = _mm256_sub_epi32(rows(org, orgStride), rows(cur, curStride));
    }
    else
    {
      const int r = i / (W / 8), c = 8 * (i % (W / 8));
      v[i]        = _mm256_sub_epi32(_mm256_cvtepi16_epi32(loadRow(org + r * orgStride + c)),
                                     _mm256_cvtepi16_epi32(loadRow(cur + r * curStride + c)));
    }
  }
  for (int i = 0; i < REGS; i++)
  {
    v[i] = butterflyInRegister<4>(butterflyInRegister<2>(butterflyInRegister<1>(v[i])));
  }
  for (int len = 1; len < REGS; len <<= 1)
  {
    for (int i = 0; i < REGS; i += 2 * len)
    {
      for (int j = i; j < i + len; j++)
      {
        const __m256i a = v[j], b = v[j + len];
        v[j]            = _mm256_add_epi32(a, b);
        v[j + len]      = _mm256_sub_epi32(a, b);
      }
    }
  }
  __m256i s = _mm256_abs_epi32(v[0]);
  for (int i = 1; i < REGS; i++)
  {
    s = _mm256_add_epi32(s, _mm256_abs_epi32(v[i]));
  }
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  t         = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0x4e));
  t         = _mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1));
  return uint32_t(_mm_cvtsi128_si32(t));
}

// Tile values: the square tiles round the sum, the rectangular ones divide
// it by the square root of their sample count and double it, as the scalar
// tiles do.
Distortion rectangularValue(uint32_t s, double root) { return Distortion(int32_t(double(int32_t(s)) / root * 2)); }

template<int W, int H>
Distortion tileValue(const Pel* org, const Pel* cur, int orgStride, int curStride)
{
  const uint32_t s = hadamardSum<W, H>(org, cur, orgStride, curStride);
  if (W == H)
  {
    return W == 4 ? (Distortion(s) + 1) >> 1 : (Distortion(s) + 2) >> 2;
  }
  return rectangularValue(s, W * H == 128 ? 11.313708498984761 : 5.656854249492381);
}

// Sum of the tile values of a w x h block covered by W x H tiles, row of
// tiles by row of tiles.
template<int W, int H>
Distortion tiledHadamard(const DistParam& p)
{
  const int  w = int(p.org.width), h = int(p.org.height);
  const Pel* org = p.org.buf;
  const Pel* cur = p.cur.buf;
  Distortion sum = 0;
  for (int y = 0; y < h; y += H, org += H * p.org.stride, cur += H * p.cur.stride)
  {
    for (int x = 0; x < w; x += W)
    {
      sum += tileValue<W, H>(org + x, cur + x, p.org.stride, p.cur.stride);
    }
  }
  return sum;
}
}   // namespace

// Always the complete SAD: an early-exit limit is not read.
template<X86_VEXT vext>
Distortion RdCost::xGetSAD_SIMD(const DistParam& p)
{
  const int width = int(p.org.width);
  if (width < 4 || scalarRequest(p))
  {
    return xGetSAD(p);
  }
  if (width % 4 != 0)
  {
    failWidth(width);
  }
  return sadColumns(p, width);
}

template<int N, X86_VEXT vext>
Distortion RdCost::xGetSAD_NxN_SIMD(const DistParam& p)
{
  if (scalarRequest(p))
  {
    return xGetSAD(p);
  }
  return p.org.height == 0 ? 0 : sadColumns<N>(p, N);
}

// Intermediate-precision samples are signed; the unsigned absolute
// difference of the SAD above is exact for them too.
template<X86_VEXT vext>
Distortion RdCost::xGetSAD_IBD_SIMD(const DistParam& p)
{
  const int width = int(p.org.width);
  if (width < 4 || width % 4 != 0 || scalarRequest(p))
  {
    return xGetSAD(p);
  }
  return sadColumns(p, width);
}

// The scalar kernel's tiling, each tile transformed here except the 2x2
// ones, which take the scalar tile kernel (and its step).
template<X86_VEXT vext>
Distortion RdCost::xGetHADs_SIMD(const DistParam& p)
{
  if (p.applyWeight || p.bitDepth > 10)
  {
    return xGetHADs(p);
  }
  const int w = int(p.org.width), h = int(p.org.height);
  if (w > h && w % 16 == 0 && h % 8 == 0)
  {
    return tiledHadamard<16, 8>(p);
  }
  if (w < h && h % 16 == 0 && w % 8 == 0)
  {
    return tiledHadamard<8, 16>(p);
  }
  if (w > h && w % 8 == 0 && h % 4 == 0)
  {
    return tiledHadamard<8, 4>(p);
  }
  if (w < h && h % 8 == 0 && w % 4 == 0)
  {
    return tiledHadamard<4, 8>(p);
  }
  if (w % 8 == 0 && h % 8 == 0)
  {
    return tiledHadamard<8, 8>(p);
  }
  if (w % 4 == 0 && h % 4 == 0)
  {
    return tiledHadamard<4, 4>(p);
  }
  if (w % 2 != 0 || h % 2 != 0)
  {
    VectorKernels::fail("xGetHADs_SIMD", KERNEL_PATH, 2109, "Unsupported size");
  }
  Distortion sum = 0;
  const Pel* org = p.org.buf;
  const Pel* cur = p.cur.buf;
  for (int y = 0; y < h; y += 2, org += 2 * p.org.stride, cur += 2 * p.cur.stride)
  {
    for (int x = 0; x < w; x += 2)
    {
      sum += xCalcHADs2x2(org + x, cur + x * p.step, p.org.stride, p.cur.stride, p.step);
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
  t[DF_SAD + 7] = xGetSAD_SIMD<vext>;
  for (int i = DF_HAD; i < DF_HAD + 8; i++)
  {
    t[i] = xGetHADs_SIMD<vext>;
  }
  // Slots 15 and 24-26 take the block's own width, where their scalar
  // kernels read whole groups of 16 columns or exactly 12, 24 and 48.
  t[DF_SAD12] = xGetSAD_SIMD<vext>;
  t[DF_SAD24] = xGetSAD_SIMD<vext>;
  t[DF_SAD48] = xGetSAD_SIMD<vext>;
  t[DF_SAD_INTERMEDIATE_BITDEPTH] = xGetSAD_IBD_SIMD<vext>;
}

void RdCost::initRdCostX86() { _initRdCostX86<AVX2>(); }
