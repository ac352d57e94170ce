// The CRC's message folded by carry-less multiplication, 16 bytes a step:
// the remainder R, a polynomial of degree below 128 congruent to the
// message so far, becomes R x^128 + B for the next block B, formed as
// H (x^192 mod G) + L (x^128 mod G) + B from R's upper and lower 64
// coefficients H and L, which stays below degree 128. Bytes are held with
// the first one highest, as the message orders its bits. Internal linkage
// apart from the entry points (see InterpolationFilterX86.cpp).

#include "CommonLib/PicYuvMD5.h"

#include <immintrin.h>

namespace
{
// x^n modulo the generator x^16 + x^12 + x^5 + 1.
constexpr long long powerOfX(int n)
{
  uint32_t r = 1;
  for (int i = 0; i < n; i++)
  {
    r <<= 1;
    r ^= (r & 0x10000) != 0 ? 0x11021 : 0;
  }
  return r;
}

// Loads 16 bytes of the message: bytes, or the low bytes of samples.
inline __m128i messageBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i messageBytes(const Pel* p)
{
  const __m128i low = _mm_set1_epi16(0xff);
  return _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low),
                          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), low));
}

template<typename T>
__attribute__((target("pclmul"))) void foldBlocks(uint8_t* remainder, const T* items, size_t blocks)
{
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i k       = _mm_set_epi64x(powerOfX(192), powerOfX(128));
  __m128i       r       = _mm_shuffle_epi8(messageBytes(remainder), reverse);
  for (size_t i = 0; i < blocks; i++, items += 16)
  {
    const __m128i b = _mm_shuffle_epi8(messageBytes(items), reverse);
    r = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x11), _mm_clmulepi64_si128(r, k, 0x00)), b);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), _mm_shuffle_epi8(r, reverse));
}
}   // namespace

bool crcFoldingRunnable() { return __builtin_cpu_supports("pclmul"); }

void crcFoldBlocks(uint8_t* remainder, const uint8_t* bytes, size_t blocks) { foldBlocks(remainder, bytes, blocks); }

void crcFoldLowBytes(uint8_t* remainder, const Pel* samples, size_t blocks) { foldBlocks(remainder, samples, blocks); }
