// Scalar kernels of the averaging, reconstruction, linear-transform, copy,
// padding and high-frequency-removal slots, and the table itself.

#include "PelBufferOps.h"
#include "Rom.h"
#include "RowLoop.h"

#include <algorithm>
#include <cstring>

using namespace PelArith;

namespace
{
// The 16-bit sum a + b, held at the nearest 16-bit value where it leaves the
// range. Clipping it to a range inside the 16-bit one gives the clipped
// exact sum, and the loop stays in 16-bit lanes.
inline Pel addSaturated(Pel a, Pel b)
{
  const Pel sum      = static_cast<Pel>(static_cast<uint16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)));
  const Pel overflow = static_cast<Pel>((a ^ sum) & (b ^ sum)) >> 15;   // all ones where the signs broke
  const Pel limit    = static_cast<Pel>((a >> 15) ^ INT16_MAX);
  return static_cast<Pel>((sum & ~overflow) | (limit & overflow));
}

// Row kernels over distinct blocks (see RowLoop.h), a call per block so that
// small blocks do not pay one per row.
template<typename T>
[[gnu::noinline]] void addAvgRows(const T* __restrict src0, int src0Stride, const T* __restrict src1, int src1Stride,
                                  T* __restrict dst, int dstStride, int width, int height, int shift, int offset,
                                  int lo, int hi)
{
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    inGroupsOf8(width, [&](int x) {
      const int32_t v = add(src0[x] + src1[x], offset) >> shift;
      dst[x]          = static_cast<T>(low16(v < lo ? lo : (v > hi ? hi : v)));
    });
  }
}

// Averages in 16-bit lanes: the halved sum floor((a + b) / 2) fits 16 bits,
// and (a + b + offset) >> shift for an even offset equals
// (floor((a + b) / 2) + offset / 2) >> (shift - 1). The second sum is held
// at the nearest 16-bit value; see averagesIn16 for when that clips alike.
// The shift is a constant: a variable one would widen the lanes. A non-zero
// FIXED_WIDTH is the width (see withUsualWidth).
inline Pel clipSample(Pel v, Pel lo, Pel hi)
{
  const Pel c = v < lo ? lo : v;
  return c > hi ? hi : c;
}

template<int halfShift>
inline Pel average16(Pel a, Pel b, Pel halfOffset, Pel lo, Pel hi)
{
  const Pel halfSum = static_cast<Pel>((a >> 1) + (b >> 1) + (a & b & 1));
  return clipSample(static_cast<Pel>(addSaturated(halfSum, halfOffset) >> halfShift), lo, hi);
}

template<int halfShift, int FIXED_WIDTH>
[[gnu::noinline]] void addAvgRows16(const Pel* __restrict src0, int src0Stride, const Pel* __restrict src1,
                                    int src1Stride, Pel* __restrict dst, int dstStride, int width, int height,
                                    Pel halfOffset, Pel lo, Pel hi)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) { dst[x] = average16<halfShift>(src0[x], src1[x], halfOffset, lo, hi); });
  }
}

typedef void AddAvgRows16Fn(const Pel*, int, const Pel*, int, Pel*, int, int, int, Pel, Pel, Pel);

// Halved shifts up to 7; the sample bit depths take 2 to 6.
const int MAX_HALF_SHIFT = 7;
template<int W>
AddAvgRows16Fn* const c_addAvgRows16[MAX_HALF_SHIFT + 1] = {
  addAvgRows16<0, W>, addAvgRows16<1, W>, addAvgRows16<2, W>, addAvgRows16<3, W>,
  addAvgRows16<4, W>, addAvgRows16<5, W>, addAvgRows16<6, W>, addAvgRows16<7, W>,
};

// Whether the 16-bit averages give the exact clipped values: a held sum
// shifts to the end of the 16-bit range shifted alike, which lies outside
// the clipping range.
bool averagesIn16(int shift, int offset, const ClpRng& clpRng)
{
  if (shift < 1 || shift > MAX_HALF_SHIFT + 1 || (offset & 1) != 0 || !isNarrow(clpRng))
  {
    return false;
  }
  const int halfOffset = offset / 2;
  return halfOffset >= INT16_MIN && halfOffset <= INT16_MAX && (INT16_MIN >> (shift - 1)) <= clpRng.min
         && (INT16_MAX >> (shift - 1)) >= clpRng.max;
}

// The average of averageIntegerCore in 16-bit lanes as addAvgRows16 forms
// it, the headroom being the halved shift.
template<int halfShift, int FIXED_WIDTH>
[[gnu::noinline]] void averageIntegerRows16(const Pel* __restrict src0, int src0Stride, const Pel* __restrict src1,
                                            int src1Stride, Pel* __restrict dst, int dstStride, int width,
                                            int height, Pel centre, Pel halfOffset, Pel lo, Pel hi)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  auto toIntermediate = [centre](Pel v) {
    return static_cast<Pel>(static_cast<uint16_t>((static_cast<uint16_t>(v) << halfShift) - centre));
  };
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) {
      dst[x] = average16<halfShift>(toIntermediate(src0[x]), toIntermediate(src1[x]), halfOffset, lo, hi);
    });
  }
}

typedef void AverageIntegerRows16Fn(const Pel*, int, const Pel*, int, Pel*, int, int, int, Pel, Pel, Pel, Pel);

template<int W>
AverageIntegerRows16Fn* const c_averageIntegerRows16[MAX_HALF_SHIFT + 1] = {
  averageIntegerRows16<0, W>, averageIntegerRows16<1, W>, averageIntegerRows16<2, W>, averageIntegerRows16<3, W>,
  averageIntegerRows16<4, W>, averageIntegerRows16<5, W>, averageIntegerRows16<6, W>, averageIntegerRows16<7, W>,
};

// A non-zero FIXED_WIDTH is the width (see withUsualWidth).
template<int FIXED_WIDTH>
[[gnu::noinline]] void clipRows16(const Pel* __restrict src, int srcStride, Pel* __restrict dst, int dstStride,
                                  int width, int height, Pel lo, Pel hi)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) {
      const Pel v = src[x] < lo ? lo : src[x];
      dst[x]      = v > hi ? hi : v;
    });
  }
}

inline Pel reconstructSample(Pel a, Pel b, Pel lo, Pel hi) { return clipSample(addSaturated(a, b), lo, hi); }

// Reconstruction of 16-bit samples into a range inside the 16-bit one; a
// non-zero FIXED_WIDTH is the width (see withUsualWidth).
template<int FIXED_WIDTH>
[[gnu::noinline]] void reconstructRows16(const Pel* __restrict src0, int src0Stride, const Pel* __restrict src1,
                                         int src1Stride, Pel* __restrict dst, int dstStride, int width, int height,
                                         Pel lo, Pel hi)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) { dst[x] = reconstructSample(src0[x], src1[x], lo, hi); });
  }
}

// The same with the first source as the destination.
template<int FIXED_WIDTH>
[[gnu::noinline]] void reconstructInPlaceRows16(Pel* __restrict dst, int dstStride, const Pel* __restrict src1,
                                                int src1Stride, int width, int height, Pel lo, Pel hi)
{
  const int w = FIXED_WIDTH > 0 ? FIXED_WIDTH : width;
  for (int y = 0; y < height; y++, src1 += src1Stride, dst += dstStride)
  {
    inGroupsOf8(w, [&](int x) { dst[x] = reconstructSample(dst[x], src1[x], lo, hi); });
  }
}
}   // namespace

// Blocks that are distinct (the rectangles are the same or do not overlap)
// take the vectorisable row loops; a destination that is one of the
// sources, or a left shift, the plain ones.
template<typename T>
void addAvgCore(const T* src0, int src0Stride, const T* src1, int src1Stride, T* dst, int dstStride, int width,
                int height, int shift, int offset, const ClpRng& clpRng)
{
  if (averagesIn16(shift, offset, clpRng) && dst != src0 && dst != src1)
  {
    withUsualWidth(width, [&](auto fixed) {
      c_addAvgRows16<decltype(fixed)::value>[shift - 1](src0, src0Stride, src1, src1Stride, dst, dstStride, width,
                                                        height, Pel(offset / 2), Pel(clpRng.min), Pel(clpRng.max));
    });
    return;
  }
  if (shift >= 0 && dst != src0 && dst != src1)
  {
    addAvgRows(src0, src0Stride, src1, src1Stride, dst, dstStride, width, height, shift, offset, clpRng.min,
               clpRng.max);
    return;
  }
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = static_cast<T>(low16(clip(PelArith::shift(add(src0[x] + src1[x], offset), shift), clpRng)));
    }
  }
}

void averageIntegerCore(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                        int width, int height, int headroom, int centre, const ClpRng& clpRng)
{
  const int shift  = headroom + 1;
  const int offset = (1 << headroom) + 2 * centre;
  if (averagesIn16(shift, offset, clpRng) && centre <= INT16_MAX)
  {
    withUsualWidth(width, [&](auto fixed) {
      c_averageIntegerRows16<decltype(fixed)::value>[headroom](src0, src0Stride, src1, src1Stride, dst, dstStride,
                                                               width, height, Pel(centre), Pel(offset / 2),
                                                               Pel(clpRng.min), Pel(clpRng.max));
    });
    return;
  }
  const uint32_t scale = uint32_t(1) << headroom;
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    for (int x = 0; x < width; x++)
    {
      const int a = static_cast<Pel>(static_cast<uint16_t>(static_cast<uint32_t>(src0[x]) * scale - centre));
      const int b = static_cast<Pel>(static_cast<uint16_t>(static_cast<uint32_t>(src1[x]) * scale - centre));
      dst[x]      = low16(clip((a + b + offset) >> shift, clpRng));
    }
  }
}

template<typename T>
void reconstructCore(const T* src0, int src0Stride, const T* src1, int src1Stride, T* dst, int dstStride, int width,
                     int height, const ClpRng& clpRng)
{
  if (isNarrow(clpRng) && dst != src0 && dst != src1)
  {
    withUsualWidth(width, [&](auto fixed) {
      reconstructRows16<decltype(fixed)::value>(src0, src0Stride, src1, src1Stride, dst, dstStride, width, height,
                                                Pel(clpRng.min), Pel(clpRng.max));
    });
    return;
  }
  if (isNarrow(clpRng) && dst == src0 && dstStride == src0Stride && dst != src1)
  {
    withUsualWidth(width, [&](auto fixed) {
      reconstructInPlaceRows16<decltype(fixed)::value>(dst, dstStride, src1, src1Stride, width, height,
                                                       Pel(clpRng.min), Pel(clpRng.max));
    });
    return;
  }
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = static_cast<T>(low16(clip(src0[x] + src1[x], clpRng)));
    }
  }
}

template<typename T>
void linTfCore(const T* src, int srcStride, T* dst, int dstStride, int width, int height, int scale, int shift,
               int offset, const ClpRng& clpRng, bool clipResult)
{
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    for (int x = 0; x < width; x++)
    {
      const int32_t v = add(PelArith::shift(mul(src[x], scale), shift), offset);
      dst[x]          = static_cast<T>(low16(clipResult ? clip(v, clpRng) : v));
    }
  }
}

template void addAvgCore<Pel>(const Pel*, int, const Pel*, int, Pel*, int, int, int, int, int, const ClpRng&);
template void reconstructCore<Pel>(const Pel*, int, const Pel*, int, Pel*, int, int, int, const ClpRng&);
template void linTfCore<Pel>(const Pel*, int, Pel*, int, int, int, int, int, int, const ClpRng&, bool);

void copyBufferCore(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height)
{
  if (width <= 0)
  {
    return;
  }
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    std::memcpy(dst, src, sizeof(Pel) * width);
  }
}

void copyClipCore(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height,
                  const ClpRng& clpRng)
{
  // A range inside the 16-bit one clips 16-bit samples in 16 bits; any
  // other range takes the general rule.
  if (isNarrow(clpRng) && src != dst)
  {
    withUsualWidth(width, [&](auto fixed) {
      clipRows16<decltype(fixed)::value>(src, srcStride, dst, dstStride, width, height, Pel(clpRng.min),
                                         Pel(clpRng.max));
    });
    return;
  }
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = low16(clip(src[x], clpRng));
    }
  }
}

void paddingCore(Pel* ptr, int stride, int width, int height, int padSize)
{
  if (padSize <= 0)
  {
    return;
  }
  // Rows first, so that the row copies below carry the corners along.
  for (int y = 0; y < height; y++)
  {
    Pel* row = ptr + y * stride;
    std::fill(row - padSize, row, row[0]);
    std::fill(row + width, row + width + padSize, row[width - 1]);
  }
  const int rowLength = width + 2 * padSize;
  const Pel* top      = ptr - padSize;
  const Pel* bottom   = ptr + (height - 1) * stride - padSize;
  for (int i = 1; i <= padSize; i++)
  {
    std::memcpy(ptr - i * stride - padSize, top, sizeof(Pel) * rowLength);
    std::memcpy(ptr + (height - 1 + i) * stride - padSize, bottom, sizeof(Pel) * rowLength);
  }
}

void removeWeightHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, int shift,
                          int weight)
{
  const int32_t rounding   = weight > 0 ? (weight >> 1) : -(weight >> 1);
  const int32_t normalizer = (0x10000 + rounding) / weight;
  const int32_t w0         = shl(normalizer, g_GbiLog2WeightBase);
  const int32_t w1         = mul(sub(g_GbiWeightBase, weight), normalizer);
  for (int y = 0; y < height; y++, dst += dstStride, src += srcStride)
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = low16(add(sub(mul(dst[x], w0), mul(src[x], w1)), 0x8000) >> 16);
    }
  }
}

void removeHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height)
{
  for (int y = 0; y < height; y++, dst += dstStride, src += srcStride)
  {
    for (int x = 0; x < width; x++)
    {
      dst[x] = low16(2 * dst[x] - src[x]);
    }
  }
}

// Fails to compile if the table ever stops being a constant expression, which
// would turn g_pelBufOP into a dynamically initialised global.
static_assert((PelBufferOps(), true), "PelBufferOps must stay constant-initialisable");

PelBufferOps g_pelBufOP;

void PelBufferOps::installKernels()
{
  *this = PelBufferOps();
#if ORVO_ENABLE_AVX2
  if (VectorKernels::enabled())
  {
    initPelBufOpsX86();
  }
#endif
}
