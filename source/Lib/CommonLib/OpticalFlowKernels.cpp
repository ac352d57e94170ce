// Scalar BDOF and PROF kernels.

#include "OpticalFlowKernels.h"

#include "Common.h"
#include "PelBufferOps.h"
#include "Rom.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace PelArith;

namespace
{
// Returns -1, 0 or 1, so a sum can take a gradient's sign without its magnitude.
int sign(int v) { return (v > 0) - (v < 0); }

// Shifts of the BDOF sums and products: gradients and sample differences are
// brought down so that their products stay small at every bit depth.
int bioGradShift(int bitDepth) { return std::max(1, bitDepth - 11); }
// Example at bit depth 10: gradients are shifted by max(1, -1) = 1 and sample differences by
// max(4, 2) = 4.
int bioDiffShift(int bitDepth) { return std::max(4, bitDepth - 8); }

// Optical-flow correction (gx * dx + gy * dy + 1) >> 1 of one sample.
int32_t flowCorrection(int32_t gx, int32_t dx, int32_t gy, int32_t dy)
{
  // Example: gx 3, dx 2, gy 1, dy 1 gives (6 + 1 + 1) >> 1 = 4; the right shift rounds negative
  // totals down, so products summing to -3 give -1.
  return add(add(mul(gx, dx), mul(gy, dy)), 1) >> 1;
}

// The flow (vx, vy) of one 4x4 block from its five window sums.
void bdofFlow(int sumAbsGX, int sumAbsGY, int sumDIX, int sumDIY, int sumSignGyGx, int bitDepth, int& vx, int& vy)
{
  // Bound on each flow component: 32 up to bit depth 12, 64 at 13 and 128 at 14.
  const int limit = 1 << std::max(5, bitDepth - 7);
  vx              = 0;
  vy              = 0;
  // A zero sum leaves the component at 0 and keeps floorLog2 from being given 0.
  if (sumAbsGX > 0)
  {
    // Divides by the largest power of two not above the sum; sumDIX 100 with sumAbsGX 40 gives 800
    // >> 5 = 25, inside the limit of 32.
    vx = int(std::clamp<int64_t>((int64_t(sumDIX) * 8) >> floorLog2(uint32_t(sumAbsGX)), -limit, limit));
  }
  if (sumAbsGY > 0)
  {
    // vy subtracts half of the cross term times vx, so vx must be final before this line.
    const int64_t num = int64_t(sumDIY) * 8 - ((int64_t(sumSignGyGx) * vx) >> 1);
    vy                = int(std::clamp<int64_t>(num >> floorLog2(uint32_t(sumAbsGY)), -limit, limit));
  }
}
}   // namespace

template<bool PAD>
void gradFilterCore(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX, Pel* gradY,
                    int bitDepth)
{
  // Bit depth 10 gives a shift of 6 and bit depth 14 gives 8.
  const int shift = std::max(6, bitDepth - 6);
  // Only inner positions are computed, since each reads one neighbour on every side; the outer
  // ring is left for padGradients.
  for (int y = 1; y < height - 1; y++)
  {
    const Pel* row = src + y * srcStride;
    Pel*       gx  = gradX + y * gradStride;
    Pel*       gy  = gradY + y * gradStride;
    for (int x = 1; x < width - 1; x++)
    {
      // Each sample is shifted before the difference, so the result can differ from shifting the
      // difference.
      gx[x] = static_cast<Pel>((row[x + 1] >> shift) - (row[x - 1] >> shift));
      gy[x] = static_cast<Pel>((row[x + srcStride] >> shift) - (row[x - srcStride] >> shift));
    }
  }
  if (PAD)
  {
    padGradients(width, height, gradStride, gradX, gradY);
  }
}

// The inner rows get their end columns first, so the rows copied afterwards carry them, and each
// corner ends up equal to its diagonal inner neighbour.
void padGradients(int width, int height, int gradStride, Pel* gradX, Pel* gradY)
{
  for (Pel* grad: { gradX, gradY })
  {
    for (int y = 1; y < height - 1; y++)
    {
      Pel* g        = grad + y * gradStride;
      g[0]          = g[1];
      g[width - 1]  = g[width - 2];
    }
    std::memcpy(grad, grad + gradStride, sizeof(Pel) * width);
    std::memcpy(grad + (height - 1) * gradStride, grad + (height - 2) * gradStride, sizeof(Pel) * width);
  }
}

// Explicit instantiations backing the extern template declarations in the header.
template void gradFilterCore<false>(const Pel*, int, int, int, int, Pel*, Pel*, int);
template void gradFilterCore<true>(const Pel*, int, int, int, int, Pel*, Pel*, int);

void calcBIOSumsCore(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                     const Pel* gradY1, int xu, int yu, int src0Stride, int src1Stride, int gradStride, int bitDepth,
                     int* sumAbsGX, int* sumAbsGY, int* sumDIX, int* sumDIY, int* sumSignGyGx)
{
  const int gradShift = bioGradShift(bitDepth);
  const int diffShift = bioDiffShift(bitDepth);
  // The sums are added to and never reset; the caller zeroes them first, as bdofBlockCore does.
  for (int y = 0; y < 6; y++, src0 += src0Stride, src1 += src1Stride)
  {
    const int g = y * gradStride;
    for (int x = 0; x < 6; x++)
    {
      const int gx = (gradX0[g + x] + gradX1[g + x]) >> gradShift;
      const int gy = (gradY0[g + x] + gradY1[g + x]) >> gradShift;
      // List 1 minus list 0, each sample shifted down first.
      const int d  = (src1[x] >> diffShift) - (src0[x] >> diffShift);
      *sumAbsGX    = add(*sumAbsGX, std::abs(gx));
      *sumAbsGY    = add(*sumAbsGY, std::abs(gy));
      *sumDIX      = add(*sumDIX, sign(gx) * d);
      *sumDIY      = add(*sumDIY, sign(gy) * d);
      *sumSignGyGx = add(*sumSignGyGx, sign(gy) * gx);
    }
  }
}

void addBIOAvgCore(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                   const Pel* gradX0, const Pel* gradX1, const Pel* gradY0, const Pel* gradY1, int gradStride,
                   int width, int height, int vx, int vy, int shift, int offset, const ClpRng& clpRng)
{
  // The sum is narrowed to 16 bits before clipping, so the bounds are too.
  const Pel minVal = low16(clpRng.min);
  const Pel maxVal = low16(clpRng.max);
  for (int y = 0; y < height; y++, src0 += src0Stride, src1 += src1Stride, dst += dstStride)
  {
    const int g = y * gradStride;
    for (int x = 0; x < width; x++)
    {
      // The correction uses the difference between the two lists' gradients at the same position,
      // weighted by the block's single flow (vx, vy).
      const int32_t b =
        flowCorrection(vx, gradX0[g + x] - gradX1[g + x], vy, gradY0[g + x] - gradY1[g + x]);
      // Both samples, the rounding offset and the correction are summed before the shift; at bit
      // depth 10 bdofBlockCore passes shift 5 and offset 16400.
      const Pel v = low16(PelArith::shift(add(add(src0[x] + src1[x], offset), b), shift));
      dst[x]      = std::min(std::max(v, minVal), maxVal);
    }
  }
}

void bdofBlockCore(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width, int height,
                   int bitDepth, const ClpRng& clpRng)
{
  const int  side       = BDOF_MAX_SIDE + 2;
  const Pel* src[2]     = { src0, src1 };
  // Element (y + 1) * side + x + 1 of these 18 x 18 arrays holds block position (x, y).
  Pel        gradX[2][side * side];
  Pel        gradY[2][side * side];
  Pel        clamped[2][side * side];   // the block with its nearest sample in every ring position
  for (int list = 0; list < 2; list++)
  {
    // Starting one sample up and to the left makes the rectangle's inner positions exactly the
    // block, so border gradients read the source ring and padding fills the gradient ring.
    gradFilterCore<true>(src[list] - srcStride - 1, srcStride, width + 2, height + 2, side, gradX[list], gradY[list],
                         bitDepth);
    // Unlike the gradients, clamped copies only block samples: its ring positions repeat the
    // nearest block sample rather than reading the source ring.
    for (int y = -1; y <= height; y++)
    {
      const Pel* row = src[list] + std::clamp(y, 0, height - 1) * srcStride;
      for (int x = -1; x <= width; x++)
      {
        clamped[list][(y + 1) * side + x + 1] = row[std::clamp(x, 0, width - 1)];
      }
    }
  }
  // At bit depth 10 this gives shift 5 and offset 16 + 16384 = 16400.
  const int shift  = 15 - bitDepth;
  const int offset = (1 << (shift - 1)) + 16384;
  for (int y = 0; y < height; y += 4)
  {
    for (int x = 0; x < width; x += 4)
    {
      int       sums[5] = {};
      // win is one row above and one column left of the 4x4 block, so the 6x6 window covers the
      // block and its one-sample border.
      const int win     = y * side + x;
      calcBIOSumsCore(clamped[0] + win, clamped[1] + win, gradX[0] + win, gradX[1] + win, gradY[0] + win,
                      gradY[1] + win, 0, 0, side, side, side, bitDepth, &sums[0], &sums[1], &sums[2], &sums[3],
                      &sums[4]);
      int vx, vy;
      bdofFlow(sums[0], sums[1], sums[2], sums[3], sums[4], bitDepth, vx, vy);
      // Steps one row and one column back in, to the block's own top-left gradient.
      const int blk = win + side + 1;
      addBIOAvgCore(src0 + y * srcStride + x, srcStride, src1 + y * srcStride + x, srcStride, dst + y * dstStride + x,
                    dstStride, gradX[0] + blk, gradX[1] + blk, gradY[0] + blk, gradY[1] + blk, side, 4, 4, vx, vy,
                    shift, offset, clpRng);
    }
  }
}

void applyPROFCore(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, const Pel* gradX,
                   const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY, int dMvStride, int shift,
                   Pel offset, const ClpRng& clpRng)
{
  // k runs over the motion differences back to back, independent of the strides, so they must hold
  // width x height values in row order.
  int k = 0;
  for (int y = 0; y < height; y++, dst += dstStride, src += srcStride, gradX += gradStride, gradY += gradStride)
  {
    for (int x = 0; x < width; x++, k++)
    {
      // The offset and the correction are added before the shift; the result is then clipped and
      // narrowed to 16 bits.
      const int32_t v = add(src[x] + offset, flowCorrection(gradX[x], dMvX[k], gradY[x], dMvY[k])) >> shift;
      dst[x]          = low16(clip(v, clpRng));
    }
  }
}

template<bool BOTH>
void applyBiPROFCore(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width, int height,
                     const Pel* gradX0, const Pel* gradY0, const Pel* gradX1, const Pel* gradY1, int gradStride,
                     const int* dMvX0, const int* dMvY0, const int* dMvX1, const int* dMvY1, int unused, int8_t w0,
                     const ClpRng& clpRng)
{
  // Because w0 + w1 equals g_GbiWeightBase, the shift and the offset's constant term both grow by
  // g_GbiLog2WeightBase to undo the weighting.
  const int     shift  = std::max(2, 14 - clpRng.bd) + g_GbiLog2WeightBase;
  const int32_t offset = (1 << (shift - 1)) + (0x2000 << g_GbiLog2WeightBase);
  // The second weight is formed in 8 bits, as the weights are stored.
  const int8_t w1 = static_cast<int8_t>(g_GbiWeightBase - w0);
  for (int y = 0; y < height; y++, dst += dstStride, src0 += srcStride, src1 += srcStride)
  {
    const int g = y * gradStride;
    for (int x = 0; x < width; x++)
    {
      // Position in the repeating 4x4 pattern; x 5, y 6 gives 4 * 2 + 1 = 9.
      const int k  = 4 * (y & 3) + (x & 3);
      int32_t   p1 = add(src0[x], flowCorrection(gradX0[g + x], dMvX0[k], gradY0[g + x], dMvY0[k]));
      // Without BOTH the second prediction enters unrefined, and its gradients and motion
      // differences are not read.
      int32_t   p2 = src1[x];
      if (BOTH)
      {
        p2 = add(p2, flowCorrection(gradX1[g + x], dMvX1[k], gradY1[g + x], dMvY1[k]));
      }
      const int32_t v = add(add(mul(p1, w0), offset), mul(p2, w1));
      dst[x]          = low16(clip(PelArith::shift(v, shift), clpRng));
    }
  }
}

template void applyBiPROFCore<false>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*,
                                     const Pel*, const Pel*, int, const int*, const int*, const int*, const int*, int,
                                     int8_t, const ClpRng&);
template void applyBiPROFCore<true>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*,
                                    const Pel*, const Pel*, int, const int*, const int*, const int*, const int*, int,
                                    int8_t, const ClpRng&);

void calcBIOParCore(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                    const Pel* gradY1, int* gx2, int* gxGy, int* gxdI, int* gy2, int* gydI, int src0Stride,
                    int src1Stride, int gradStride, int width, int height, int bitDepth)
{
  const int gradShift = bioGradShift(bitDepth);
  const int diffShift = bioDiffShift(bitDepth);
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int g   = y * gradStride + x;
      // Products use a dense row step of width, while the gradients use gradStride.
      const int a   = y * width + x;
      const int gx  = (gradX0[g] + gradX1[g]) >> gradShift;
      const int gy  = (gradY0[g] + gradY1[g]) >> gradShift;
      const int d   = (src0[y * src0Stride + x] >> diffShift) - (src1[y * src1Stride + x] >> diffShift);
      gx2[a]        = gx * gx;
      gxGy[a]       = gx * gy;
      // Negating a product with d taken as list 0 minus list 1 gives the same sign as
      // calcBIOSumsCore, whose difference is list 1 minus list 0.
      gxdI[a]       = -(gx * d);
      gy2[a]        = gy * gy;
      gydI[a]       = -(gy * d);
    }
  }
}

void calcBlkGradientCore(int sx, int sy, const int* gx2, const int* gxGy, const int* gxdI, const int* gy2,
                         const int* gydI, int& sumGx2, int& sumGy2, int& sumGxGy, int& sumGxdI, int& sumGydI,
                         int arrayStep, int height, int unitSize)
{
  const int window = unitSize + 2;
  for (int y = 0; y < window; y++)
  {
    for (int x = 0; x < window; x++)
    {
      // Indices start at -1 in both directions, so every array needs a valid element one row above
      // and one column left of its pointer; arrayStep is the row step. The sums are added to, not
      // reset.
      const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y - 1) * arrayStep + (x - 1);
      sumGx2                 = add(sumGx2, gx2[i]);
      sumGy2                 = add(sumGy2, gy2[i]);
      sumGxGy                = add(sumGxGy, gxGy[i]);
      sumGxdI                = add(sumGxdI, gxdI[i]);
      sumGydI                = add(sumGydI, gydI[i]);
    }
  }
}
