#include "Quant.h"

#include "ScalingList.h"

#include <algorithm>

const int g_quantScales[2][SCALING_LIST_REM_NUM] = {
  { 26214, 23302, 20560, 18396, 16384, 14564 },
  { 18396, 16384, 14564, 13107, 11651, 10280 },
};

const int g_invQuantScales[2][SCALING_LIST_REM_NUM] = {
  { 40, 45, 51, 57, 64, 72 },
  { 57, 64, 72, 80, 90, 102 },
};

namespace
{
inline int64_t clip3(int64_t lo, int64_t hi, int64_t v)
{
  return v < lo ? lo : (v > hi ? hi : v);
}

// Multiplying by a power of two instead of shifting left keeps negative
// values defined.
inline int64_t shiftRound(int64_t v, int shift)
{
  return shift > 0 ? (v + (int64_t(1) << (shift - 1))) >> shift : v * (int64_t(1) << -shift);
}
}   // namespace

int maxLog2TrDynamicRange(int bitDepth, bool extendedPrecision)
{
  return extendedPrecision ? std::max(15, bitDepth + 6) : 15;
}

int transformShift(int maxLog2Range, int bitDepth, unsigned log2Width, unsigned log2Height)
{
  return maxLog2Range - bitDepth - int((log2Width + log2Height) >> 1);
}

// Levels come straight from the bitstream and may be anything, so they are
// clipped to the bits the product can take; the product is formed in 64 bits,
// which gives the 32-bit result for every level scale and bounded scaling-list
// factor and stays defined for any factor.
void dequantCoeffs(const TCoeff* levels, TCoeff* dst, unsigned count, const DequantParam& p, const int* factors)
{
  const int     rightShift = 6 - (p.transformShift + p.per) + (p.scalingList ? 4 : 0) + (p.sqrt2Scale ? 1 : 0);
  const int     inputBits  = std::min(p.maxLog2Range + 1, rightShift + (p.scalingList ? 17 : 25));
  const int64_t inputMin   = -(int64_t(1) << (inputBits - 1));
  const int64_t inputMax   = (int64_t(1) << (inputBits - 1)) - 1;
  const int64_t coeffMin   = -(int64_t(1) << p.maxLog2Range);
  const int64_t coeffMax   = (int64_t(1) << p.maxLog2Range) - 1;
  const int     flatScale  = g_invQuantScales[p.sqrt2Scale ? 1 : 0][p.rem];
  for (unsigned n = 0; n < count; n++)
  {
    const int64_t level  = clip3(inputMin, inputMax, levels[n]);
    const int64_t factor = p.scalingList ? factors[n] : flatScale;
    dst[n]               = TCoeff(clip3(coeffMin, coeffMax, shiftRound(level * factor, rightShift)));
  }
}

// The running sums are formed in 64 bits: the first level of a line is taken
// unclipped and may be as large as the bitstream allows.
void invResDPCM(const TCoeff* levels, TCoeff* dst, unsigned width, unsigned height, bool horizontal, int maxLog2Range)
{
  const int64_t coeffMin = -(int64_t(1) << maxLog2Range);
  const int64_t coeffMax = (int64_t(1) << maxLog2Range) - 1;
  if (horizontal)
  {
    for (unsigned y = 0; y < height; y++)
    {
      const TCoeff* src = levels + y * width;
      TCoeff*       out = dst + y * width;
      out[0]            = src[0];
      for (unsigned x = 1; x < width; x++)
      {
        out[x] = TCoeff(clip3(coeffMin, coeffMax, int64_t(out[x - 1]) + src[x]));
      }
    }
    return;
  }
  std::copy(levels, levels + width, dst);
  for (unsigned y = 1; y < height; y++)
  {
    for (unsigned x = 0; x < width; x++)
    {
      dst[y * width + x] = TCoeff(clip3(coeffMin, coeffMax, int64_t(dst[(y - 1) * width + x]) + levels[y * width + x]));
    }
  }
}

Pel dequantTrSkipOneSample(TCoeff level, const DequantParam& p)
{
  const int     rightShift = 6 - p.per - p.transformShift;
  const int     inputBits  = std::min(p.maxLog2Range + 1, rightShift + 25);
  const int64_t clipped    = clip3(-(int64_t(1) << (inputBits - 1)), (int64_t(1) << (inputBits - 1)) - 1, level);
  const int64_t coeff      = clip3(-(int64_t(1) << p.maxLog2Range), (int64_t(1) << p.maxLog2Range) - 1,
                                   shiftRound(clipped * g_invQuantScales[0][p.rem], rightShift));
  const int64_t residual   = p.transformShift == 0 ? coeff : shiftRound(coeff, p.transformShift);
  return Pel(residual);
}

// Square arrays repeat each base entry over a ratio x ratio patch. Non-square
// arrays sample the base matrix of their longer side, stretched along the
// shorter one, and are zero beyond 32 in either direction (the coefficients a
// 64-sample side keeps). Arrays whose longer side exceeds 8 take their [0]
// from the DC value.
void processScalingListDec(const int* base, int* factors, int scale, unsigned height, unsigned width, unsigned ratio,
                           int baseSize, unsigned dc)
{
  const unsigned b = unsigned(baseSize);
  if (width == height)
  {
    for (unsigned y = 0; y < height; y++)
    {
      for (unsigned x = 0; x < width; x++)
      {
        factors[y * width + x] = scale * base[b * (y / ratio) + x / ratio];
      }
    }
    if (ratio > 1)
    {
      factors[0] = scale * int(dc);
    }
    return;
  }
  const unsigned q  = std::max(width, height) / std::min(width, height);
  const unsigned qH = std::max(b, height) / std::min(b, height);
  const unsigned qW = std::max(b, width) / std::min(b, width);
  for (unsigned y = 0; y < height; y++)
  {
    for (unsigned x = 0; x < width; x++)
    {
      if (x >= 32 || y >= 32)
      {
        factors[y * width + x] = 0;
        continue;
      }
      const unsigned row     = height > width ? y / qH : (q * y) / qW;
      const unsigned column  = height > width ? (q * x) / qH : x / qW;
      factors[y * width + x] = scale * base[b * row + column];
    }
  }
  if (std::max(width, height) > 8)
  {
    factors[0] = scale * int(dc);
  }
}

bool isScalingListDecArrayBuilt(unsigned sizeIndexW, unsigned sizeIndexH, unsigned list)
{
  if (sizeIndexW > 6 || sizeIndexH > 6 || list >= unsigned(SCALING_LIST_NUM))
  {
    return false;
  }
  if (sizeIndexW == sizeIndexH)
  {
    const bool chroma = list % 3 != 0;
    return sizeIndexW > 1 || (sizeIndexW == 1 && chroma);
  }
  return sizeIndexW + sizeIndexH > 1;   // all but 1x2 and 2x1
}

void buildScalingListDecArray(const ScalingList& scalingList, unsigned list, unsigned sizeIndexW, unsigned sizeIndexH,
                              int qpRemainder, int* factors)
{
  const unsigned m    = std::max(sizeIndexW, sizeIndexH);
  const int*     base = scalingList.getScalingListAddress(int(m), int(list)).data();
  const unsigned dc   = unsigned(scalingList.getScalingListDC(int(m), int(list)));
  if (sizeIndexW == sizeIndexH)
  {
    const unsigned side     = 1u << m;
    const unsigned baseSize = std::min(side, 8u);
    processScalingListDec(base, factors, g_invQuantScales[0][qpRemainder], side, side, side / baseSize, int(baseSize),
                          dc);
    return;
  }
  processScalingListDec(base, factors, g_invQuantScales[(sizeIndexW + sizeIndexH) & 1][qpRemainder], 1u << sizeIndexH,
                        1u << sizeIndexW, m > 3 ? 2 : 1, m > 2 ? 8 : 4, dc);
}
