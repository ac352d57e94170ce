// AVX2 kernels of the adaptive loop filter. Classification computes the
// Laplacians of eight positions per step in 16-bit lanes, taking the
// checkerboard of the two rows of a pair by blending the rows before the
// arithmetic, and adds them in 32 bits; the per-block decision is the scalar
// filter's own. The filters clamp and add each tap pair's differences in
// 16-bit lanes and form the products with pairwise multiply-adds in 32 bits,
// two 4x4 blocks (each with its own coefficients) per step. Both are exact
// for samples of up to 12 bits and read nothing the scalar kernels do not.
// Requests the scalar kernels refuse (and chroma with PCM samples kept out of
// the filter) are handed to them. Internal linkage throughout (see
// InterpolationFilterX86.cpp).

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/CodingStructure.h"
#include "CommonLib/Slice.h"
#include "CommonLib/VectorKernels.h"

#include <immintrin.h>

#include <type_traits>

namespace
{
const char* const KERNEL_PATH = "../source/Lib/CommonLib/x86/AdaptiveLoopFilterX86";

bool powerOf2(int v) { return v > 0 && (v & (v - 1)) == 0; }

const int MAX_PAIR_ROWS = 32 / 2 + 2;
const int MAX_GROUPS    = 32 / 4 + 1;

inline __m128i load8(const Pel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load4(const Pel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// |2c - a - b| with 2c wrapped to 16 bits, as the scalar kernel forms it.
inline __m128i laplacian(__m128i c2, __m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(_mm_sub_epi16(c2, a), b)); }

// Sums of four consecutive positions of the four Laplacians at 8 (WIDE) or
// 4 positions starting at x of the pair of rows; even positions from the
// first row, odd ones from the second. out[group][direction].
template<bool WIDE>
void laplacianGroups(const Pel* const rows[2][3], int x, int (*out)[4])
{
  auto blended = [&](int dy, int dx) {
    const __m128i a = WIDE ? load8(rows[0][dy] + x + dx) : load4(rows[0][dy] + x + dx);
    const __m128i b = WIDE ? load8(rows[1][dy] + x + dx) : load4(rows[1][dy] + x + dx);
    return _mm_blend_epi16(a, b, 0xaa);
  };
  const __m128i c  = blended(1, 0);
  const __m128i c2 = _mm_add_epi16(c, c);
  const __m128i lap[4] = { laplacian(c2, blended(1, -1), blended(1, 1)),    // horizontal
                           laplacian(c2, blended(0, 0), blended(2, 0)),     // vertical
                           laplacian(c2, blended(0, -1), blended(2, 1)),    // diagonal 1
                           laplacian(c2, blended(0, 1), blended(2, -1)) };  // diagonal 2
  const __m128i ones = _mm_set1_epi16(1);
  for (int d = 0; d < 4; d++)
  {
    const __m128i pairs = _mm_madd_epi16(lap[d], ones);
    const __m128i quads = _mm_hadd_epi32(pairs, pairs);
    out[0][d]           = _mm_cvtsi128_si32(quads);
    if (WIDE)
    {
      out[1][d] = _mm_extract_epi32(quads, 1);
    }
  }
}

void simdDeriveClassificationBlk(AlfClassifier** classMap, int*** gradients, const CPelBuf& src, const Area& blkDst,
                                 const Area& blk, int shift, int vbPeriod, int vbPos)
{
  const int width  = int(blk.width);
  const int height = int(blk.height);
  // The kernel classifies 8x8 squares; the scalar kernel also takes areas
  // of whole 4x4 blocks.
  if (height % 8 != 0)
  {
    VectorKernels::fail("simdDeriveClassificationBlk", KERNEL_PATH, __LINE__, "Block height must be a multiple of 8");
  }
  if (width % 8 != 0)
  {
    VectorKernels::fail("simdDeriveClassificationBlk", KERNEL_PATH, __LINE__, "Block width must be a multiple of 8");
  }
  if (!powerOf2(vbPeriod) || width <= 0 || height <= 0 || width > 32 || height > 32)
  {
    AdaptiveLoopFilter::deriveClassificationBlk(classMap, gradients, src, blkDst, blk, shift, vbPeriod, vbPos);
    return;
  }
  const int mask     = vbPeriod - 1;
  const int groups   = width / 4 + 1;
  const int pairRows = height / 2 + 2;
  int       quad[MAX_PAIR_ROWS][MAX_GROUPS][4];   // [pair row][4-column group][direction]
  for (int i = 0; i < pairRows; i++)
  {
    const int rowA = int(blk.y) - 2 + 2 * i;
    const int rowB = rowA + 1;
    int       upA = rowA - 1, downB = rowB + 1;
    const int yv = int(blkDst.y) - 2 + 2 * i;
    if (yv > 0)
    {
      if ((yv & mask) == vbPos - 2)
      {
        downB = rowB;
      }
      else if ((yv & mask) == vbPos)
      {
        upA = rowA;
      }
    }
    auto row = [&](int y) { return src.buf + ptrdiff_t(y) * src.stride; };
    const Pel* const rows[2][3] = { { row(upA), row(rowA), row(rowA + 1) }, { row(rowB - 1), row(rowB), row(downB) } };
    const int x0 = int(blk.x) - 2;
    int       g  = 0;
    for (; g + 2 <= groups; g += 2)
    {
      laplacianGroups<true>(rows, x0 + 4 * g, quad[i] + g);
    }
    if (g < groups)
    {
      laplacianGroups<false>(rows, x0 + 4 * g, quad[i] + g);
    }
  }
  for (int bi = 0; bi < height / 4; bi++)
  {
    const int  t        = (int(blkDst.y) + 4 * bi) & mask;
    const int  first    = t == vbPos ? 2 * bi + 1 : 2 * bi;
    const int  last     = t == vbPos - 4 ? 2 * bi + 2 : 2 * bi + 3;
    for (int bj = 0; bj < width / 4; bj++)
    {
      int sum[4] = { 0, 0, 0, 0 };
      for (int r = first; r <= last; r++)
      {
        for (int d = 0; d < 4; d++)
        {
          sum[d] += quad[r][bj][d] + quad[r][bj + 1][d];
        }
      }
      const AlfClassifier cls =
        AdaptiveLoopFilter::classifyBlock(sum[0], sum[1], sum[2], sum[3], t == vbPos - 4 || t == vbPos, shift);
      for (int r = 0; r < 4; r++)
      {
        AlfClassifier* out = classMap[int(blkDst.y) + 4 * bi + r] + int(blkDst.x) + 4 * bj;
        out[0] = out[1] = out[2] = out[3] = cls;
      }
    }
  }
}

struct Shape5
{
  static constexpr int  numSlots = 6;
  static constexpr bool luma     = false;
  static const int (*taps())[2] { return g_alfTaps5x5; }
  static const int* perm(int t) { return g_alfPerm5x5[t]; }
};
struct Shape7
{
  static constexpr int  numSlots = 12;
  static constexpr bool luma     = true;
  static const int (*taps())[2] { return g_alfTaps7x7; }
  static const int* perm(int t) { return g_alfPerm7x7[t]; }
};

// Coefficients and clipping values of one or two 4x4 blocks in lane form:
// clip[s] holds block 0's value in lanes 0-3 and block 1's in lanes 4-7;
// coeff[p][b] holds the pair (slot 2p, slot 2p + 1) of block b.
template<typename Shape>
struct BlockCoefficients
{
  __m128i clip[Shape::numSlots];
  __m128i coeff[Shape::numSlots / 2][2];

  void set(const short* coeff0, const short* clip0, int transpose0, const short* coeff1, const short* clip1,
           int transpose1)
  {
    const int* perm0 = Shape::perm(transpose0);
    const int* perm1 = Shape::perm(transpose1);
    for (int s = 0; s < Shape::numSlots; s++)
    {
      clip[s] = _mm_unpacklo_epi64(_mm_set1_epi16(clip0[perm0[s]]), _mm_set1_epi16(clip1[perm1[s]]));
    }
    for (int p = 0; p < Shape::numSlots / 2; p++)
    {
      coeff[p][0] = _mm_set1_epi32(int(uint16_t(coeff0[perm0[2 * p]]) | (uint32_t(uint16_t(coeff0[perm0[2 * p + 1]])) << 16)));
      coeff[p][1] = _mm_set1_epi32(int(uint16_t(coeff1[perm1[2 * p]]) | (uint32_t(uint16_t(coeff1[perm1[2 * p + 1]])) << 16)));
    }
  }
};

// Filters 8 (WIDE: two blocks) or 4 samples of one row at column x.
template<typename Shape, bool WIDE>
void filterRow(const Pel* const* tapA, const Pel* const* tapB, const Pel* row, Pel* out, int x,
               const BlockCoefficients<Shape>& c, __m128i lo, __m128i hi)
{
  auto load = [](const Pel* p) { return WIDE ? load8(p) : load4(p); };
  const __m128i q    = load(row + x);
  __m128i       sum0 = _mm_setzero_si128();
  __m128i       sum1 = _mm_setzero_si128();
  __m128i       diff[2];
  for (int s = 0; s < Shape::numSlots; s++)
  {
    const __m128i k    = c.clip[s];
    const __m128i negK = _mm_sub_epi16(_mm_setzero_si128(), k);
    const __m128i a    = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(load(tapA[s] + x), q), negK), k);
    const __m128i b    = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(load(tapB[s] + x), q), negK), k);
    diff[s & 1]        = _mm_add_epi16(a, b);
    if (s & 1)
    {
      sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi16(diff[0], diff[1]), c.coeff[s / 2][0]));
      sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi16(diff[0], diff[1]), c.coeff[s / 2][1]));
    }
  }
  const __m128i round = _mm_set1_epi32(64);
  __m128i v0 = _mm_add_epi32(_mm_cvtepi16_epi32(q), _mm_srai_epi32(_mm_add_epi32(sum0, round), 7));
  __m128i v1 = _mm_add_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(q, 8)), _mm_srai_epi32(_mm_add_epi32(sum1, round), 7));
  v0         = _mm_min_epi32(_mm_max_epi32(v0, lo), hi);
  v1         = _mm_min_epi32(_mm_max_epi32(v1, lo), hi);
  const __m128i packed = _mm_packs_epi32(v0, v1);
  if (WIDE)
  {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
  }
  else
  {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), packed);
  }
}

template<AlfFilterType T>
void simdFilterBlk(AlfClassifier** classMap, const PelUnitBuf& dst, const CPelUnitBuf& src, const Area& blkDst,
                   const Area& blk, ComponentID comp, const short* coeffSet, const short* clipSet,
                   const ClpRng& clpRng, CodingStructure& cs, int vbPeriod, int vbPos)
{
  typedef typename std::conditional<T == ALF_FILTER_7, Shape7, Shape5>::type Shape;
  const bool pcmExcluded = cs.slice->getSPS()->pcm_loop_filter_disabled_flag;
  const int  width       = int(blk.width);
  const int  height      = int(blk.height);
  bool       scalar      = !powerOf2(vbPeriod) || (Shape::luma && comp != COMPONENT_Y) || blk.y % 4 != 0 ||
                blk.x % 4 != 0 || height % 4 != 0 || width % 4 != 0 || (!Shape::luma && pcmExcluded) ||
                src.bufs.size() <= size_t(comp) || dst.bufs.size() <= size_t(comp);
  // A class out of range makes the scalar kernel raise its error.
  for (int i = 0; Shape::luma && !scalar && i < height; i += 4)
  {
    for (int j = 0; j < width; j += 4)
    {
      const AlfClassifier& cls = classMap[int(blkDst.y) + i][int(blkDst.x) + j];
      const bool pcm = pcmExcluded && cls.classIndex == ALF_PCM_CLASS && cls.transposeIndex == ALF_PCM_CLASS;
      scalar         = scalar || (!pcm && cls.classIndex >= MAX_NUM_ALF_CLASSES);
    }
  }
  if (scalar)
  {
    AdaptiveLoopFilter::filterBlk<T>(classMap, dst, src, blkDst, blk, comp, coeffSet, clipSet, clpRng, cs, vbPeriod,
                                     vbPos);
    return;
  }
  // Planes taken without the checked element access, whose error path
  // would be emitted here with vector flags (the sizes are checked above).
  const AreaBuf<const Pel>& srcBuf   = src.bufs.begin()[comp];
  const AreaBuf<Pel>&       dstBuf   = dst.bufs.begin()[comp];
  const int                 numCoeff = Shape::luma ? MAX_NUM_ALF_LUMA_COEFF : MAX_NUM_ALF_CHROMA_COEFF;
  const int                 mask     = vbPeriod - 1;
  const __m128i             lo       = _mm_set1_epi32(clpRng.min);
  const __m128i             hi       = _mm_set1_epi32(clpRng.max);
  auto srcRow = [&](int y) { return srcBuf.buf + ptrdiff_t(y) * srcBuf.stride; };

  for (int i = 0; i < height; i += 4)
  {
    // Tap rows of the band's four rows, pulled back to the virtual boundary
    // on both sides alike.
    const Pel* tapA[4][Shape::numSlots];
    const Pel* tapB[4][Shape::numSlots];
    for (int r = 0; r < 4; r++)
    {
      const int yv   = (int(blkDst.y) + i + r) & mask;
      const int room = yv < vbPos ? vbPos - 1 - yv : yv - vbPos;
      const int ySrc = int(blk.y) + i + r;
      for (int s = 0; s < Shape::numSlots; s++)
      {
        const int dx = Shape::taps()[s][0];
        const int dy = Shape::taps()[s][1];
        const int ry = dy >= 0 ? (dy < room ? dy : room) : -(-dy < room ? -dy : room);
        tapA[r][s]   = srcRow(ySrc + ry) + dx;
        tapB[r][s]   = srcRow(ySrc - ry) - dx;
      }
    }
    // Coefficients of the block at column j: class set and transposition
    // for luma, the given set for chroma; null for a PCM block left as is.
    auto blockSet = [&](int j, const short*& coeff, const short*& clip, int& transpose) {
      coeff     = coeffSet;
      clip      = clipSet;
      transpose = 0;
      if (Shape::luma)
      {
        const AlfClassifier& cls = classMap[int(blkDst.y) + i][int(blkDst.x) + j];
        if (pcmExcluded && cls.classIndex == ALF_PCM_CLASS && cls.transposeIndex == ALF_PCM_CLASS)
        {
          return false;
        }
        coeff     = coeffSet + cls.classIndex * numCoeff;
        clip      = clipSet + cls.classIndex * numCoeff;
        transpose = cls.transposeIndex;
      }
      return true;
    };
    // The four rows of one block (or of two, WIDE) at column j.
    auto filterRows = [&](auto wide, int j, const BlockCoefficients<Shape>& c) {
      for (int r = 0; r < 4; r++)
      {
        filterRow<Shape, decltype(wide)::value>(
          tapA[r], tapB[r], srcRow(int(blk.y) + i + r),
          dstBuf.buf + ptrdiff_t(int(blkDst.y) + i + r) * dstBuf.stride + int(blkDst.x) - int(blk.x), int(blk.x) + j, c,
          lo, hi);
      }
    };
    auto filterOne = [&](int j) {
      const short* coeff;
      const short* clip;
      int          transpose;
      if (!blockSet(j, coeff, clip, transpose))
      {
        return;
      }
      BlockCoefficients<Shape> c;
      c.set(coeff, clip, transpose, coeff, clip, transpose);
      filterRows(std::false_type(), j, c);
    };
    int j = 0;
    for (; j + 8 <= width; j += 8)
    {
      const short *coeff0, *clip0, *coeff1, *clip1;
      int          transpose0, transpose1;
      const bool   on0 = blockSet(j, coeff0, clip0, transpose0);
      const bool   on1 = blockSet(j + 4, coeff1, clip1, transpose1);
      if (!on0 || !on1)
      {
        filterOne(j);
        filterOne(j + 4);
        continue;
      }
      BlockCoefficients<Shape> c;
      c.set(coeff0, clip0, transpose0, coeff1, clip1, transpose1);
      filterRows(std::true_type(), j, c);
    }
    if (j < width)
    {
      filterOne(j);
    }
  }
}
}   // namespace

template<X86_VEXT vext>
void AdaptiveLoopFilter::_initAdaptiveLoopFilterX86()
{
  m_deriveClassificationKernel = simdDeriveClassificationBlk;
  m_filter5x5Kernel            = simdFilterBlk<ALF_FILTER_5>;
  m_filter7x7Kernel            = simdFilterBlk<ALF_FILTER_7>;
}

void AdaptiveLoopFilter::initAdaptiveLoopFilterX86() { _initAdaptiveLoopFilterX86<AVX2>(); }
