// AVX2 kernels of the adaptive loop filter. Classification computes the
// Laplacians of eight positions per step in 16-bit lanes, taking the
// checkerboard of the two rows of a pair by blending the rows before the
// arithmetic, and adds them in 32 bits; the per-block decision is the scalar
// filter's own. The filters clamp and add each tap pair's differences in
// 16-bit lanes and form the products with pairwise multiply-adds in 32 bits,
// four 4x4 blocks (each with its own coefficients) per step, two or one at
// the end of a row. Both are exact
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

// The clipping values and coefficients of one class and transposition in
// slot order, padded to whole vectors.
struct SlotRow
{
  alignas(16) int16_t clip[16];
  alignas(16) int16_t coeff[16];
};

template<typename Shape>
void fillSlotRow(SlotRow& row, const short* coeff, const short* clip, int transpose)
{
  const int* perm = Shape::perm(transpose);
  for (int s = 0; s < 16; s++)
  {
    row.clip[s]  = s < Shape::numSlots ? clip[perm[s]] : 0;
    row.coeff[s] = s < Shape::numSlots ? coeff[perm[s]] : 0;
  }
}

// The filters' operations on 8 (__m128i) or 16 (__m256i) lanes alike.
inline __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
inline __m128i min16(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m256i min16(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
inline __m128i max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
inline __m256i max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m128i addSaturated16(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m256i addSaturated16(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m128i add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m256i add32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m128i multiplyAdd(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
inline __m256i multiplyAdd(__m256i a, __m256i b) { return _mm256_madd_epi16(a, b); }
inline __m128i interleaveLow16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m256i interleaveLow16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m128i interleaveHigh16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m256i interleaveHigh16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m128i shuffleBytes(__m128i a, __m128i control) { return _mm_shuffle_epi8(a, control); }
inline __m256i shuffleBytes(__m256i a, __m256i control) { return _mm256_shuffle_epi8(a, control); }
// (sum + 64) >> 7 of the 32-bit sums of two halves, packed to 16 bits with
// saturation.
inline __m128i descale(__m128i sum0, __m128i sum1)
{
  const __m128i round = _mm_set1_epi32(64);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum0, round), 7), _mm_srai_epi32(_mm_add_epi32(sum1, round), 7));
}
inline __m256i descale(__m256i sum0, __m256i sum1)
{
  const __m256i round = _mm256_set1_epi32(64);
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum0, round), 7),
                            _mm256_srai_epi32(_mm256_add_epi32(sum1, round), 7));
}

// The vector type of N samples (4, 8 or 16) and its loads and stores.
template<int N>
struct Lanes
{
  typedef __m128i Vector;
};
template<>
struct Lanes<16>
{
  typedef __m256i Vector;
};
template<int N>
using LaneVector = typename Lanes<N>::Vector;

template<int N>
LaneVector<N> loadLanes(const Pel* p)
{
  if constexpr (N == 16)
  {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  else
  {
    return N == 8 ? load8(p) : load4(p);
  }
}

template<int N>
void storeLanes(Pel* p, LaneVector<N> v)
{
  if constexpr (N == 16)
  {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  else if constexpr (N == 8)
  {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  else
  {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

// Sixteen bytes of lo (and of hi in the upper half for 16 lanes).
template<int N>
LaneVector<N> loadHalves(const void* lo, const void* hi)
{
  const __m128i a = _mm_load_si128(static_cast<const __m128i*>(lo));
  if constexpr (N == 16)
  {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), _mm_load_si128(static_cast<const __m128i*>(hi)), 1);
  }
  else
  {
    return a;
  }
}

// Byte shuffles within each 128-bit half. SPREAD_PAIR[t]: of 16-bit pairs
// (a, b) interleaved, pair t as four copies of a, then four of b.
// SPREAD_DWORD[t]: 32-bit element t in all four places.
alignas(32) const int8_t SPREAD_PAIR[4][32] = {
  { 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3 },
  { 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7 },
  { 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11, 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11 },
  { 12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15,
    12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15 }
};
alignas(32) const int8_t SPREAD_DWORD[4][32] = {
  { 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3 },
  { 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7 },
  { 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11 },
  { 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15,
    12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15 }
};

template<int N>
LaneVector<N> loadControl(const int8_t* control)
{
  if constexpr (N == 16)
  {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
  }
  else
  {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control));
  }
}

// Coefficients and clipping values of the 4x4 blocks side by side in lane
// form, each block's in the lanes of its four samples. In each 128-bit half
// the lower four lanes belong to an even block and the upper four to an odd
// one: coeff[p][0] holds the even blocks' pairs (slot 2p, slot 2p + 1),
// coeff[p][1] the odd ones', as the pairwise products of the interleaved
// lower and upper lanes need them.
template<typename Shape, int N>
struct BlockCoefficients
{
  typedef LaneVector<N> V;

  V clip[Shape::numSlots];
  V negClip[Shape::numSlots];
  V coeff[Shape::numSlots / 2][2];

  // rows[b] of block b: blocks 0 and 1 fill 8 lanes, 2 and 3 the upper
  // half of 16 (and are not read for 8).
  void set(const SlotRow* const* rows)
  {
    const bool     wide     = N == 16;
    const SlotRow* upper[2] = { wide ? rows[2] : rows[0], wide ? rows[3] : rows[1] };
    V              clipPairs[3];
    V              coeffs[2][2];   // [even, odd][slots 0-7, 8-15]
    for (int h = 0; h < 2; h++)
    {
      const V even     = loadHalves<N>(rows[0]->clip + 8 * h, upper[0]->clip + 8 * h);
      const V odd      = loadHalves<N>(rows[1]->clip + 8 * h, upper[1]->clip + 8 * h);
      clipPairs[2 * h] = interleaveLow16(even, odd);
      if (h == 0)
      {
        clipPairs[1] = interleaveHigh16(even, odd);
      }
      coeffs[0][h] = loadHalves<N>(rows[0]->coeff + 8 * h, upper[0]->coeff + 8 * h);
      coeffs[1][h] = loadHalves<N>(rows[1]->coeff + 8 * h, upper[1]->coeff + 8 * h);
    }
    for (int s = 0; s < Shape::numSlots; s++)
    {
      clip[s]    = shuffleBytes(clipPairs[s / 4], loadControl<N>(SPREAD_PAIR[s % 4]));
      negClip[s] = sub16(V{}, clip[s]);
    }
    for (int p = 0; p < Shape::numSlots / 2; p++)
    {
      const V control = loadControl<N>(SPREAD_DWORD[p % 4]);
      coeff[p][0]     = shuffleBytes(coeffs[0][p / 4], control);
      coeff[p][1]     = shuffleBytes(coeffs[1][p / 4], control);
    }
  }
};

// Filters N samples (4, 8 or 16: one, two or four blocks) of one row at
// column x. The result, clipped to [lo, hi], is the sample plus the
// descaled sum, both saturated to 16 bits first: what saturation changes
// lies beyond any sample's bounds either way.
template<typename Shape, int N>
void filterRow(const Pel* const* tapA, const Pel* const* tapB, const Pel* row, Pel* out, int x,
               const BlockCoefficients<Shape, N>& c, LaneVector<N> lo, LaneVector<N> hi)
{
  typedef LaneVector<N> V;
  const V q    = loadLanes<N>(row + x);
  V       sum0 = V{};
  V       sum1 = V{};
  V       diff[2];
  for (int s = 0; s < Shape::numSlots; s++)
  {
    const V a   = min16(max16(sub16(loadLanes<N>(tapA[s] + x), q), c.negClip[s]), c.clip[s]);
    const V b   = min16(max16(sub16(loadLanes<N>(tapB[s] + x), q), c.negClip[s]), c.clip[s]);
    diff[s & 1] = add16(a, b);
    if (s & 1)
    {
      sum0 = add32(sum0, multiplyAdd(interleaveLow16(diff[0], diff[1]), c.coeff[s / 2][0]));
      sum1 = add32(sum1, multiplyAdd(interleaveHigh16(diff[0], diff[1]), c.coeff[s / 2][1]));
    }
  }
  storeLanes<N>(out + x, min16(max16(addSaturated16(q, descale(sum0, sum1)), lo), hi));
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
  const __m128i             lo8      = _mm_set1_epi16(Pel(clpRng.min));
  const __m128i             hi8      = _mm_set1_epi16(Pel(clpRng.max));
  const __m256i             lo16     = _mm256_set1_epi16(Pel(clpRng.min));
  const __m256i             hi16     = _mm256_set1_epi16(Pel(clpRng.max));
  auto srcRow = [&](int y) { return srcBuf.buf + ptrdiff_t(y) * srcBuf.stride; };

  // The slot rows of the classes and transpositions met so far (luma), or
  // of the one set (chroma, in row 0).
  SlotRow slotRows[MAX_NUM_ALF_CLASSES * 4];
  bool    filled[MAX_NUM_ALF_CLASSES * 4] = {};
  if (!Shape::luma)
  {
    fillSlotRow<Shape>(slotRows[0], coeffSet, clipSet, 0);
  }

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
    // The slot row of the block at column j: by class and transposition for
    // luma, the given set for chroma; null for a PCM block left as is.
    auto blockRow = [&](int j) -> const SlotRow* {
      if (!Shape::luma)
      {
        return &slotRows[0];
      }
      const AlfClassifier& cls = classMap[int(blkDst.y) + i][int(blkDst.x) + j];
      if (pcmExcluded && cls.classIndex == ALF_PCM_CLASS && cls.transposeIndex == ALF_PCM_CLASS)
      {
        return nullptr;
      }
      const int k = cls.classIndex * 4 + cls.transposeIndex;
      if (!filled[k])
      {
        fillSlotRow<Shape>(slotRows[k], coeffSet + cls.classIndex * numCoeff, clipSet + cls.classIndex * numCoeff,
                           cls.transposeIndex);
        filled[k] = true;
      }
      return &slotRows[k];
    };
    // The four rows of N samples at column j, rows[b] for block b.
    auto filterRows = [&](auto lanes, int j, const SlotRow* const* rows) {
      constexpr int N = decltype(lanes)::value;
      BlockCoefficients<Shape, N> c;
      c.set(rows);
      for (int r = 0; r < 4; r++)
      {
        Pel* out = dstBuf.buf + ptrdiff_t(int(blkDst.y) + i + r) * dstBuf.stride + int(blkDst.x) - int(blk.x);
        if constexpr (N == 16)
        {
          filterRow<Shape, N>(tapA[r], tapB[r], srcRow(int(blk.y) + i + r), out, int(blk.x) + j, c, lo16, hi16);
        }
        else
        {
          filterRow<Shape, N>(tapA[r], tapB[r], srcRow(int(blk.y) + i + r), out, int(blk.x) + j, c, lo8, hi8);
        }
      }
    };
    auto filterOne = [&](int j, const SlotRow* row) {
      if (row != nullptr)
      {
        const SlotRow* rows[4] = { row, row, row, row };
        filterRows(std::integral_constant<int, 4>(), j, rows);
      }
    };
    auto filterTwo = [&](int j, const SlotRow* const* rows) {
      if (rows[0] != nullptr && rows[1] != nullptr)
      {
        filterRows(std::integral_constant<int, 8>(), j, rows);
        return;
      }
      filterOne(j, rows[0]);
      filterOne(j + 4, rows[1]);
    };
    int j = 0;
    for (; j + 16 <= width; j += 16)
    {
      const SlotRow* rows[4] = { blockRow(j), blockRow(j + 4), blockRow(j + 8), blockRow(j + 12) };
      if (rows[0] != nullptr && rows[1] != nullptr && rows[2] != nullptr && rows[3] != nullptr)
      {
        filterRows(std::integral_constant<int, 16>(), j, rows);
        continue;
      }
      filterTwo(j, rows);
      filterTwo(j + 8, rows + 2);
    }
    if (j + 8 <= width)
    {
      const SlotRow* rows[4] = { blockRow(j), blockRow(j + 4), nullptr, nullptr };
      filterTwo(j, rows);
      j += 8;
    }
    if (j < width)
    {
      filterOne(j, blockRow(j));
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
