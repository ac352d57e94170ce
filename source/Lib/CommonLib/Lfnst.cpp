#include "Lfnst.h"

#include <algorithm>

// Planar and DC use set 0; the angular ranges around horizontal (18) and
// vertical (50) use set 2, the diagonal range set 3, and every wide angle set 1.
const int8_t g_lfnstLut[NUM_LFNST_INTRA_MODES] = {
  0, 0,                                                                   // 0..1
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                                        // 2..12
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,                                        // 13..23
  3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,          // 24..44
  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,                                        // 45..55
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                                        // 56..66
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                               // 67..80
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                               // 81..94
};

unsigned lfnstIntraModeIndex(int wideAngleMode)
{
  if (wideAngleMode < 0)
  {
    return unsigned(wideAngleMode + 81);
  }
  return wideAngleMode > 66 ? unsigned(wideAngleMode + 14) : unsigned(wideAngleMode);
}

bool lfnstTransposed(unsigned modeIndex)
{
  return (modeIndex >= 35 && modeIndex <= 66) || modeIndex > 80;
}

// The sums are taken in 64 bits: for the coefficients the decoder passes
// (16-bit) they equal the 32-bit sums, and no other input can overflow.
template<int N>
void lfnstInverse(const TCoeff* in, TCoeff* out, const int8_t (*kernel)[N], int nIn)
{
  for (int m = 0; m < N; m++)
  {
    int64_t sum = 64;
    for (int k = 0; k < nIn; k++)
    {
      sum += int64_t(kernel[k][m]) * in[k];
    }
    out[m] = TCoeff(std::clamp<int64_t>(sum >> 7, -32768, 32767));
  }
}

template<int N>
void lfnstForward(const TCoeff* in, TCoeff* out, const int8_t (*kernel)[N], int zeroOutSize)
{
  for (int k = 0; k < zeroOutSize; k++)
  {
    int64_t sum = 64;
    for (int m = 0; m < N; m++)
    {
      sum += int64_t(kernel[k][m]) * in[m];
    }
    out[k] = TCoeff(sum >> 7);
  }
  std::fill(out + zeroOutSize, out + N, 0);
}

template void lfnstInverse<LFNST_4x4_POSITIONS>(const TCoeff*, TCoeff*, const int8_t (*)[LFNST_4x4_POSITIONS], int);
template void lfnstInverse<LFNST_8x8_POSITIONS>(const TCoeff*, TCoeff*, const int8_t (*)[LFNST_8x8_POSITIONS], int);
template void lfnstForward<LFNST_4x4_POSITIONS>(const TCoeff*, TCoeff*, const int8_t (*)[LFNST_4x4_POSITIONS], int);
template void lfnstForward<LFNST_8x8_POSITIONS>(const TCoeff*, TCoeff*, const int8_t (*)[LFNST_8x8_POSITIONS], int);
