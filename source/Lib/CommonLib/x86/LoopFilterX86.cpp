// AVX2 kernel of the deblocking filter: the short luma filters of four
// adjacent 4-line segments, sixteen lines in the 16-bit lanes of one
// register per sample position across the edge (p3 .. q3). Across a vertical
// edge the lines are read whole and transposed in two 8x8 blocks, one per
// 128-bit half. Each segment decides from its first and last line: their
// values are spread over the segment's four lanes by word shuffles. Every
// step is the scalar kernel's own 16-bit arithmetic, so the results equal it
// bit for bit for samples of up to 11 bits. Internal linkage throughout (see
// InterpolationFilterX86.cpp).

#include "CommonLib/LoopFilter.h"
#include "CommonLib/VectorKernels.h"

#include <immintrin.h>

#include <cstring>

namespace
{
// Rows p3 .. q3 of sixteen lines: lane i of rows[r] is sample r - 4 across
// the edge of line i.
struct Rows
{
  // Sixteen 16-bit lanes per register; lanes 4k to 4k + 3 form segment k, the four lines that
  // share one filter decision (see firstOfSegment).
  __m256i r[8];
};

// Interleaving of the words, double words and quad words of two registers,
// in each 128-bit half on its own.
inline __m128i lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
// The 256-bit forms interleave each 128-bit half on its own, so transpose8x8 on __m256i transposes
// two independent 8x8 blocks at once.
inline __m256i lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }

// Transposes eight registers of eight words (per 128-bit half).
template<typename V> inline void transpose8x8(V (&v)[8])
{
  // Step one pairs the words of neighbouring registers: t0 alternates words 0 to 3 of v[0] and
  // v[1], t1 their words 4 to 7.
  const V t0 = lo16(v[0], v[1]), t1 = hi16(v[0], v[1]);
  const V t2 = lo16(v[2], v[3]), t3 = hi16(v[2], v[3]);
  const V t4 = lo16(v[4], v[5]), t5 = hi16(v[4], v[5]);
  const V t6 = lo16(v[6], v[7]), t7 = hi16(v[6], v[7]);
  // Step two pairs double words: u0 holds words 0 and 1 of v[0] .. v[3], u1 words 2 and 3, u2
  // words 4 and 5, u3 words 6 and 7; u4 .. u7 the same of v[4] .. v[7].
  const V u0 = lo32(t0, t2), u1 = hi32(t0, t2), u2 = lo32(t1, t3), u3 = hi32(t1, t3);
  const V u4 = lo32(t4, t6), u5 = hi32(t4, t6), u6 = lo32(t5, t7), u7 = hi32(t5, t7);
  // Step three: v[j] gathers word j of all eight inputs; every input is already in a temporary,
  // which is what lets the transpose overwrite v in place.
  v[0] = lo64(u0, u4);
  v[1] = hi64(u0, u4);
  v[2] = lo64(u1, u5);
  v[3] = hi64(u1, u5);
  v[4] = lo64(u2, u6);
  v[5] = hi64(u2, u6);
  v[6] = lo64(u3, u7);
  v[7] = hi64(u3, u7);
}

// src points at the first q0 sample; sixteen lines are read from four samples before the edge to
// three after it, so all of those must be readable.
template<bool HOR> inline void loadRows(Rows& rows, const Pel* src, ptrdiff_t stride)
{
  if (HOR)
  {
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
    {
      // Across a horizontal edge each picture row already holds one sample position of sixteen
      // consecutive lines, so no transpose is needed.
      rows.r[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (r - 4) * stride));
    }
    return;
  }
  // Line i in the low half, line i + 8 in the high one.
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++)
  {
    // Eight samples starting four before the edge: p3 .. q3 of line i.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * stride - 4));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (i + 8) * stride - 4));
    rows.r[i]        = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  // Afterwards lane i of the low half of r[k] is sample k of line i, and lane 8 + i (high half)
  // that of line i + 8.
  transpose8x8(rows.r);
}

// Writes rows FIRST .. END - 1 back across a horizontal edge, whole lines
// across a vertical one (the rows not filtered hold the samples read).
template<bool HOR, int FIRST, int END> inline void storeRows(Rows rows, Pel* dst, ptrdiff_t stride)
{
  if (HOR)
  {
#pragma GCC unroll 8
    for (int r = FIRST; r < END; r++)
    {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (r - 4) * stride), rows.r[r]);
    }
    return;
  }
  // rows is a copy, so transposing it leaves the caller's registers in row form; p3 and q3 go back
  // unchanged along with the rest of each line.
  transpose8x8(rows.r);
#pragma GCC unroll 8
  for (int i = 0; i < 8; i++)
  {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * stride - 4), _mm256_castsi256_si128(rows.r[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (i + 8) * stride - 4), _mm256_extracti128_si256(rows.r[i], 1));
  }
}

inline __m256i clip(__m256i lo, __m256i hi, __m256i v) { return _mm256_min_epi16(hi, _mm256_max_epi16(lo, v)); }
// The masks come from word comparisons, all ones or all zeros per word, so the byte-wise blend
// picks whole words.
inline __m256i select(__m256i mask, __m256i on, __m256i off) { return _mm256_blendv_epi8(off, on, mask); }

// Each segment's first and last lane spread over its four lanes.
inline __m256i firstOfSegment(__m256i v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0x00), 0x00); }
// Shuffle control 0xff repeats word 3 of each group of four and 0x00 word 0: the last and first
// line of every segment.
inline __m256i lastOfSegment(__m256i v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xff), 0xff); }

// Every output is formed from p3 .. q3 saved at entry, so the order in which rows are overwritten
// cannot feed a filtered value into another.
inline void strongFilter(Rows& rows, int tc)
{
  const __m256i t1 = _mm256_set1_epi16(short(tc));
  const __m256i t2 = _mm256_set1_epi16(short(2 * tc));
  const __m256i t3 = _mm256_set1_epi16(short(3 * tc));
  const __m256i p3 = rows.r[0], p2 = rows.r[1], p1 = rows.r[2], p0 = rows.r[3];
  const __m256i q0 = rows.r[4], q1 = rows.r[5], q2 = rows.r[6], q3 = rows.r[7];
  // Shared partial sums; with samples of at most 11 bits the largest total, eight samples plus
  // rounding, stays inside signed 16 bits.
  const __m256i mid   = _mm256_add_epi16(p0, q0);
  const __m256i sideP = _mm256_add_epi16(mid, _mm256_add_epi16(p1, p2));
  const __m256i sideQ = _mm256_add_epi16(mid, _mm256_add_epi16(q1, q2));
  const __m256i inner = _mm256_add_epi16(mid, _mm256_add_epi16(p1, q1));
  const __m256i two   = _mm256_set1_epi16(2);
  const __m256i four  = _mm256_set1_epi16(4);
  const auto    near  = [&](__m256i v, __m256i t, __m256i sum) {
    return clip(_mm256_sub_epi16(v, t), _mm256_add_epi16(v, t), sum);
  };
  // p0 = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3 kept within 3tc of p0; e.g. p side 100 and q side
  // 108 give (100 + 200 + 200 + 216 + 108 + 4) >> 3 = 103.
  rows.r[3] = near(p0, t3, _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(sideP, inner), four), 3));
  rows.r[4] = near(q0, t3, _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(inner, sideQ), four), 3));
  // p1 = (p2 + p1 + p0 + q0 + 2) >> 2, kept within 2tc of p1.
  rows.r[2] = near(p1, t2, _mm256_srai_epi16(_mm256_add_epi16(sideP, two), 2));
  rows.r[5] = near(q1, t2, _mm256_srai_epi16(_mm256_add_epi16(sideQ, two), 2));
  const __m256i outerP = _mm256_slli_epi16(_mm256_add_epi16(p3, p2), 1);
  const __m256i outerQ = _mm256_slli_epi16(_mm256_add_epi16(q3, q2), 1);
  // p2 = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3 within tc; outerP supplies 2p3 + 2p2 and sideP the
  // remaining p2.
  rows.r[1] = near(p2, t1, _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(outerP, sideP), four), 3));
  rows.r[6] = near(q2, t1, _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(outerQ, sideQ), four), 3));
}

// The normal filter on the lanes of weak; p1 on those of secondP, q1 on
// those of secondQ as well. A line whose change reaches the cut-off keeps
// its samples.
inline void weakFilter(Rows& rows, int tc, __m256i weak, __m256i secondP, __m256i secondQ, const ClpRng& range)
{
  const __m256i t1  = _mm256_set1_epi16(short(tc));
  const __m256i t2  = _mm256_set1_epi16(short(tc >> 1));
  // Lines change only where -10tc < raw < 10tc, both comparisons strict.
  const __m256i cut = _mm256_set1_epi16(short(10 * tc));
  const __m256i lo  = _mm256_set1_epi16(short(range.min));
  const __m256i hi  = _mm256_set1_epi16(short(range.max));
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i p2 = rows.r[1], p1 = rows.r[2], p0 = rows.r[3];
  const __m256i q0 = rows.r[4], q1 = rows.r[5], q2 = rows.r[6];
  const __m256i d0  = _mm256_sub_epi16(q0, p0);
  const __m256i d1  = _mm256_sub_epi16(q1, p1);
  // raw = (9(q0 - p0) - 3(q1 - p1) + 8) >> 4; e.g. p0 = p1 = 100 and q0 = q1 = 108 give (72 - 24 +
  // 8) >> 4 = 3, inside the cut-off for tc 4, so p0 becomes 103 and q0 105.
  const __m256i raw = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(d0, _mm256_set1_epi16(9)),
                                        _mm256_mullo_epi16(d1, _mm256_set1_epi16(3))),
                       _mm256_set1_epi16(8)),
      4);
  const __m256i within = _mm256_and_si256(_mm256_cmpgt_epi16(cut, raw),
                                          _mm256_cmpgt_epi16(raw, _mm256_sub_epi16(_mm256_setzero_si256(), cut)));
  const __m256i on     = _mm256_and_si256(within, weak);
  const __m256i onP    = _mm256_and_si256(on, secondP);
  const __m256i onQ    = _mm256_and_si256(on, secondQ);
  // delta is clamped to -tc .. tc.
  const __m256i delta  = clip(_mm256_sub_epi16(_mm256_setzero_si256(), t1), t1, raw);
  const __m256i minusT2 = _mm256_sub_epi16(_mm256_setzero_si256(), t2);
  const __m256i avgP   = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p0), one), 1);
  const __m256i avgQ   = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q0), one), 1);
  // The p1 and q1 corrections, each clamped to plus or minus tc >> 1; delta enters with opposite
  // signs on the two sides.
  const __m256i dp = clip(minusT2, t2, _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(avgP, p1), delta), 1));
  const __m256i dq = clip(minusT2, t2, _mm256_srai_epi16(_mm256_sub_epi16(_mm256_sub_epi16(avgQ, q1), delta), 1));
  // Lanes outside the masks (other segments, strong lanes, lines past the cut-off) keep the
  // samples read, which the mixed case of simdShortSegments16 relies on.
  rows.r[3] = select(on, clip(lo, hi, _mm256_add_epi16(p0, delta)), p0);
  rows.r[4] = select(on, clip(lo, hi, _mm256_sub_epi16(q0, delta)), q0);
  rows.r[2] = select(onP, clip(lo, hi, _mm256_add_epi16(p1, dp)), p1);
  rows.r[5] = select(onQ, clip(lo, hi, _mm256_add_epi16(q1, dq)), q1);
}

// src is the first q0 sample; secondAllowed gates the p1 and q1 changes and strongAllowed the
// strong filter, each for all four segments at once.
template<bool HOR>
void simdShortSegments16(Pel* src, ptrdiff_t stride, int tc, int beta, bool secondAllowed, bool strongAllowed,
                         const ClpRng& range)
{
  Rows rows;
  loadRows<HOR>(rows, src, stride);
  const __m256i p3 = rows.r[0], p2 = rows.r[1], p1 = rows.r[2], p0 = rows.r[3];
  const __m256i q0 = rows.r[4], q1 = rows.r[5], q2 = rows.r[6], q3 = rows.r[7];

  // Per line: the second differences of each side and whether the line is
  // smooth enough for the strong filter.
  const __m256i dp = _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(p2, _mm256_slli_epi16(p1, 1)), p0));
  const __m256i dq = _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(q2, _mm256_slli_epi16(q1, 1)), q0));
  // Per line, all strict: flat is 2(dp + dq) < beta >> 2, even is |p3 - p0| + |q3 - q0| < beta >>
  // 3, step is |p0 - q0| < (5tc + 1) >> 1.
  const __m256i flat  = _mm256_cmpgt_epi16(_mm256_set1_epi16(short(beta >> 2)),
                                          _mm256_slli_epi16(_mm256_add_epi16(dp, dq), 1));
  const __m256i even  = _mm256_cmpgt_epi16(
      _mm256_set1_epi16(short(beta >> 3)),
      _mm256_add_epi16(_mm256_abs_epi16(_mm256_sub_epi16(p3, p0)), _mm256_abs_epi16(_mm256_sub_epi16(q3, q0))));
  const __m256i step  = _mm256_cmpgt_epi16(_mm256_set1_epi16(short((5 * tc + 1) >> 1)),
                                          _mm256_abs_epi16(_mm256_sub_epi16(p0, q0)));
  const __m256i smooth = _mm256_and_si256(_mm256_and_si256(flat, even), step);

  // Per segment, in each of its lanes.
  const __m256i dpSeg  = _mm256_add_epi16(firstOfSegment(dp), lastOfSegment(dp));
  // First plus last line of each segment, repeated in all four of its lanes, so every mask built
  // from these is uniform within a segment.
  const __m256i dqSeg  = _mm256_add_epi16(firstOfSegment(dq), lastOfSegment(dq));
  // A segment is filtered at all only where dpSeg + dqSeg < beta.
  const __m256i on     = _mm256_cmpgt_epi16(_mm256_set1_epi16(short(beta)), _mm256_add_epi16(dpSeg, dqSeg));
  // Strong needs the segment filtered and both its first and last line smooth.
  const __m256i strong = strongAllowed
                             ? _mm256_and_si256(on, _mm256_and_si256(firstOfSegment(smooth), lastOfSegment(smooth)))
                             : _mm256_setzero_si256();
  // movemask yields two bits per 16-bit lane, so all sixteen lanes set give 0xffffffff.
  const unsigned onBits     = unsigned(_mm256_movemask_epi8(on));
  const unsigned strongBits = unsigned(_mm256_movemask_epi8(strong));
  // Every segment strong: only rows p2 .. q2 are stored.
  if (strongBits == 0xffffffffu)
  {
    strongFilter(rows, tc);
    storeRows<HOR, 1, 7>(rows, src, stride);
    return;
  }
  // No segment filtered: nothing is written back.
  if (onBits == 0)
  {
    return;
  }
  // A side's p1 or q1 also changes when its segment sum is below (beta + (beta >> 1)) >> 3; e.g.
  // beta 64 gives 96 >> 3 = 12.
  const __m256i sideThr = _mm256_set1_epi16(short((beta + (beta >> 1)) >> 3));
  const __m256i allowed = secondAllowed ? _mm256_set1_epi16(-1) : _mm256_setzero_si256();
  const __m256i weak    = _mm256_andnot_si256(strong, on);
  const __m256i secondP = _mm256_and_si256(allowed, _mm256_cmpgt_epi16(sideThr, dpSeg));
  const __m256i secondQ = _mm256_and_si256(allowed, _mm256_cmpgt_epi16(sideThr, dqSeg));
  if (strongBits == 0)
  {
    weakFilter(rows, tc, weak, secondP, secondQ, range);
    // Only p1 .. q1 can have changed.
    storeRows<HOR, 2, 6>(rows, src, stride);
    return;
  }
  // Segments that differ: both filters, each line taking its own.
  Rows strongRows = rows;
  // Both filters run over all lanes from the same samples; the masks inside weakFilter and the
  // blend below decide which result each lane keeps.
  strongFilter(strongRows, tc);
  weakFilter(rows, tc, weak, secondP, secondQ, range);
#pragma GCC unroll 8
  for (int r = 1; r < 7; r++)
  {
    // Strong lanes take the strong result; the rest keep weakFilter's, which is the sample read
    // wherever no normal filter applied.
    rows.r[r] = select(strong, strongRows.r[r], rows.r[r]);
  }
  storeRows<HOR, 1, 7>(rows, src, stride);
}

// ---- chroma: eight lines in the eight words of one register per row.

inline __m128i load8(const Pel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void    store8(Pel* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i clip(__m128i lo, __m128i hi, __m128i v) { return _mm_min_epi16(hi, _mm_max_epi16(lo, v)); }
// Each lane's neighbour in its pair of lanes.
inline __m128i swapPairs(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1); }

// Rows p1 .. q1 (rows[2] .. rows[5]) of the eight lines, reading only those
// samples.
template<bool HOR> inline void loadInner(__m128i (&rows)[8], const Pel* src, ptrdiff_t stride)
{
  if (HOR)
  {
#pragma GCC unroll 8
    for (int r = 2; r < 6; r++)
    {
      // Only rows p1 .. q1 are set here; the narrow path of simdChromaPairs8 reads no other row.
      rows[r] = load8(src + (r - 4) * stride);
    }
    return;
  }
  __m128i pairs[4];
#pragma GCC unroll 8
  for (int k = 0; k < 4; k++)
  {
    // Four samples starting two before the edge: p1 p0 q0 q1 of one line.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * k * stride - 2));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + (2 * k + 1) * stride - 2));
    pairs[k]        = _mm_unpacklo_epi16(a, b);   // p1 p1 p0 p0 q0 q0 q1 q1 of lines 2k, 2k + 1
  }
  const __m128i u0 = _mm_unpacklo_epi32(pairs[0], pairs[1]);   // p1 of lines 0 .. 3, then p0
  const __m128i u1 = _mm_unpackhi_epi32(pairs[0], pairs[1]);   // q0, q1
  const __m128i u2 = _mm_unpacklo_epi32(pairs[2], pairs[3]);
  const __m128i u3 = _mm_unpackhi_epi32(pairs[2], pairs[3]);
  rows[2]          = _mm_unpacklo_epi64(u0, u2);
  rows[3]          = _mm_unpackhi_epi64(u0, u2);
  rows[4]          = _mm_unpacklo_epi64(u1, u3);
  rows[5]          = _mm_unpackhi_epi64(u1, u3);
}

// Writes p0 and q0 back.
template<bool HOR> inline void storeP0Q0(const __m128i (&rows)[8], Pel* dst, ptrdiff_t stride)
{
  if (HOR)
  {
    store8(dst - stride, rows[3]);
    store8(dst, rows[4]);
    return;
  }
  const __m128i lo = _mm_unpacklo_epi16(rows[3], rows[4]);
  const __m128i hi = _mm_unpackhi_epi16(rows[3], rows[4]);
  // Each pair lands on the two samples either side of the edge; memcpy stores the 32 bits without
  // any alignment demand.
  const auto put = [&](int line, __m128i v) {
    const int32_t pair = _mm_cvtsi128_si32(v);
    std::memcpy(dst + line * stride - 1, &pair, sizeof pair);
  };
  put(0, lo);
  put(1, _mm_srli_si128(lo, 4));
  put(2, _mm_srli_si128(lo, 8));
  put(3, _mm_srli_si128(lo, 12));
  put(4, hi);
  put(5, _mm_srli_si128(hi, 4));
  put(6, _mm_srli_si128(hi, 8));
  put(7, _mm_srli_si128(hi, 12));
}

// src is the first q0 sample of eight lines; wide lines read p3 .. q3 and may take the strong
// filter, decided per pair of lanes, while the others read p1 .. q1 and change only p0 and q0.
template<bool HOR>
void simdChromaPairs8(Pel* src, ptrdiff_t stride, bool wide, const Pel* tcs, const Pel* betas, const ClpRng& range)
{
  __m128i rows[8];
  if (wide)
  {
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++)
    {
      rows[r] = HOR ? load8(src + (r - 4) * stride) : load8(src + r * stride - 4);
    }
    if (!HOR)
    {
      transpose8x8(rows);
    }
  }
  else
  {
    loadInner<HOR>(rows, src, stride);
  }
  // tcs and betas each hold eight values, one per lane, so the clamps and thresholds may differ
  // from lane to lane.
  const __m128i tc = load8(tcs);
  const __m128i p1 = rows[2], p0 = rows[3], q0 = rows[4], q1 = rows[5];
  // delta = clamp(((q0 - p0) * 4 + p1 - q1 + 4) >> 3, -tc, tc); e.g. p0 = p1 = 100 and q0 = q1 =
  // 108 give (32 - 8 + 4) >> 3 = 3.
  const __m128i delta = clip(_mm_sub_epi16(_mm_setzero_si128(), tc), tc,
                             _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), p1), q1),
                                                          _mm_set1_epi16(4)),
                                            3));
  const __m128i lo     = _mm_set1_epi16(short(range.min));
  const __m128i hi     = _mm_set1_epi16(short(range.max));
  // The normal result for every lane, kept wherever the strong filter does not apply.
  const __m128i weakP0 = clip(lo, hi, _mm_add_epi16(p0, delta));
  const __m128i weakQ0 = clip(lo, hi, _mm_sub_epi16(q0, delta));
  __m128i       strong = _mm_setzero_si128();
  if (wide)
  {
    const __m128i beta = load8(betas);
    const __m128i p3 = rows[0], p2 = rows[1], q2 = rows[6], q3 = rows[7];
    const __m128i activity
        = _mm_add_epi16(_mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(p2, _mm_slli_epi16(p1, 1)), p0)),
                        _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(q2, _mm_slli_epi16(q1, 1)), q0)));
    const __m128i flat = _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(p3, p0)), _mm_abs_epi16(_mm_sub_epi16(q3, q0)));
    const __m128i step = _mm_abs_epi16(_mm_sub_epi16(p0, q0));
    const __m128i stepLimit
        = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(tc, _mm_set1_epi16(5)), _mm_set1_epi16(1)), 1);
    // Per line: 2 * activity < beta >> 2, |p3 - p0| + |q3 - q0| < beta >> 3, and |p0 - q0| < (5tc
    // + 1) >> 1.
    const __m128i smooth = _mm_and_si128(
        _mm_and_si128(_mm_cmpgt_epi16(_mm_srai_epi16(beta, 2), _mm_slli_epi16(activity, 1)),
                      _mm_cmpgt_epi16(_mm_srai_epi16(beta, 3), flat)),
        _mm_cmpgt_epi16(stepLimit, step));
    // The pair's activities added as unsigned words, compared unsigned.
    const __m128i sum     = _mm_add_epi16(activity, swapPairs(activity));
    // Where the unsigned sum is at least beta, its maximum with beta equals the sum, so reaches
    // marks pairs too active for the strong filter; a sum past 32767 still counts as large rather
    // than negative.
    const __m128i reaches = _mm_cmpeq_epi16(_mm_max_epu16(sum, beta), sum);
    // Strong only where the pair's activity is below beta and both lines of the pair are smooth.
    strong = _mm_andnot_si128(reaches, _mm_and_si128(smooth, swapPairs(smooth)));
    // With no strong lane the code falls through and stores p0 and q0 only.
    if (_mm_movemask_epi8(strong) != 0)
    {
      // A strong result is its sum over 8, kept within tc of the sample it replaces.
      const auto strongOf = [&](__m128i v, __m128i s) {
        return clip(_mm_sub_epi16(v, tc), _mm_add_epi16(v, tc), _mm_srai_epi16(s, 3));
      };
      // sumP0 = p3 + p2 + p1 + 2p0 + q0 + q1 + q2 + 4; each later sum swaps two terms of an
      // earlier one, e.g. sumP1 adds p3 and p1 and drops p0 and q2, giving 2p3 + p2 + 2p1 + p0 +
      // q0 + q1 + 4.
      const __m128i sumP0 = _mm_add_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p3, p2), _mm_add_epi16(p1, _mm_slli_epi16(p0, 1))),
                        _mm_add_epi16(_mm_add_epi16(q0, q1), q2)),
          _mm_set1_epi16(4));
      const __m128i sumQ0 = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(sumP0, p3), p0), _mm_add_epi16(q0, q3));
      const __m128i sumP1 = _mm_sub_epi16(_mm_add_epi16(sumP0, _mm_add_epi16(p3, p1)), _mm_add_epi16(p0, q2));
      const __m128i sumP2 = _mm_sub_epi16(_mm_add_epi16(sumP1, _mm_add_epi16(p3, p2)), _mm_add_epi16(p1, q1));
      const __m128i sumQ1 = _mm_sub_epi16(_mm_add_epi16(sumQ0, _mm_add_epi16(q3, q1)), _mm_add_epi16(q0, p2));
      const __m128i sumQ2 = _mm_sub_epi16(_mm_add_epi16(sumQ1, _mm_add_epi16(q3, q2)), _mm_add_epi16(q1, p1));
      // Lanes that are not strong keep p2, p1, q1 and q2 as read and take the normal p0 and q0.
      rows[1] = _mm_blendv_epi8(p2, strongOf(p2, sumP2), strong);
      rows[2] = _mm_blendv_epi8(p1, strongOf(p1, sumP1), strong);
      rows[3] = _mm_blendv_epi8(weakP0, strongOf(p0, sumP0), strong);
      rows[4] = _mm_blendv_epi8(weakQ0, strongOf(q0, sumQ0), strong);
      rows[5] = _mm_blendv_epi8(q1, strongOf(q1, sumQ1), strong);
      rows[6] = _mm_blendv_epi8(q2, strongOf(q2, sumQ2), strong);
      if (HOR)
      {
#pragma GCC unroll 8
        // Rows p2 .. q2 go back across a horizontal edge.
        for (int r = 1; r < 7; r++)
        {
          store8(src + (r - 4) * stride, rows[r]);
        }
        return;
      }
      // Back to line form; rows[0] and rows[7] still hold p3 and q3 as read, so whole eight-sample
      // lines can be stored.
      transpose8x8(rows);
#pragma GCC unroll 8
      for (int i = 0; i < 8; i++)
      {
        store8(src + i * stride - 4, rows[i]);
      }
      return;
    }
  }
  // Narrow lines, or wide ones with no strong lane: only p0 and q0 change.
  rows[3] = weakP0;
  rows[4] = weakQ0;
  storeP0Q0<HOR>(rows, src, stride);
}
}   // namespace

// A vertical edge (EDGE_VER) takes the transposing form of each kernel, a horizontal one the row
// form.
void LoopFilter::initLoopFilterX86()
{
  m_shortSegments16[EDGE_VER] = simdShortSegments16<false>;
  m_shortSegments16[EDGE_HOR] = simdShortSegments16<true>;
  m_chromaPairs8[EDGE_VER]    = simdChromaPairs8<false>;
  m_chromaPairs8[EDGE_HOR]    = simdChromaPairs8<true>;
}
