// AVX2 edge offsets, sixteen samples per step: the class from two signed
// comparisons per neighbour, the offset looked up by a byte shuffle from
// the five offsets held in 16-bit lanes, added with saturation and clipped
// (what saturation changes lies beyond the clipping bounds either way).
// Offsets beyond 16 bits, runs shorter than one step and the samples after
// the last whole step go to the scalar kernel. Internal linkage apart from the entry point (see
// InterpolationFilterX86.cpp).

#include "CommonLib/SampleAdaptiveOffset.h"

#include <immintrin.h>

namespace
{
// The sign of a - b per lane: 1, 0 or -1.
inline __m256i signOfDifference(__m256i a, __m256i b)
{
  return _mm256_sub_epi16(_mm256_cmpgt_epi16(b, a), _mm256_cmpgt_epi16(a, b));
}

bool fitsIn16Bits(int v) { return v >= -32768 && v <= 32767; }
}   // namespace

void SampleAdaptiveOffset::edgeOffsetRowX86(const Pel* src, Pel* res, ptrdiff_t a, ptrdiff_t b, int xBegin, int xEnd,
                                            const int* offsets, int lo, int hi)
{
  int x = xBegin;
  if (xEnd - xBegin >= 16 && fitsIn16Bits(offsets[0]) && fitsIn16Bits(offsets[1]) && fitsIn16Bits(offsets[2])
      && fitsIn16Bits(offsets[3]) && fitsIn16Bits(offsets[4]))
  {
    const __m256i table  = _mm256_broadcastsi128_si256(_mm_setr_epi16(
      short(offsets[0]), short(offsets[1]), short(offsets[2]), short(offsets[3]), short(offsets[4]), 0, 0, 0));
    const __m256i two    = _mm256_set1_epi16(2);
    const __m256i bytes  = _mm256_set1_epi16(0x0202);   // class c to the bytes 2c and 2c + 1 of its lane
    const __m256i second = _mm256_set1_epi16(0x0100);
    const __m256i low    = _mm256_set1_epi16(short(lo));
    const __m256i high   = _mm256_set1_epi16(short(hi));
    auto          load   = [](const Pel* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    for (; x + 16 <= xEnd; x += 16)
    {
      const __m256i s   = load(src + x);
      const __m256i cls = _mm256_add_epi16(
        _mm256_add_epi16(signOfDifference(s, load(src + x + a)), signOfDifference(s, load(src + x + b))), two);
      const __m256i offset = _mm256_shuffle_epi8(table, _mm256_add_epi16(_mm256_mullo_epi16(cls, bytes), second));
      const __m256i v      = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(s, offset), low), high);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(res + x), v);
    }
  }
  edgeOffsetRow(src, res, a, b, x, xEnd, offsets, lo, hi);
}
