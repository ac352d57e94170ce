#pragma once
// Scalar sample kernels of the two optical-flow refinements of inter
// prediction: bi-directional optical flow (BDOF) and prediction refinement
// with optical flow (PROF). They are called through g_pelBufOP; the same
// argument rules as for the other sample kernels hold (16-bit samples, strides
// in samples, no checks, no allocation).

#include "TypeDef.h"

// Largest side of a block that BDOF refines at once; larger units are
// refined in blocks of this size.
static const int BDOF_MAX_SIDE = 16;

// Horizontal (right minus left) and vertical (below minus above) gradients of
// the inner samples of a width x height rectangle, each sample shifted down by
// max(6, bitDepth - 6) first. With PAD the outer ring of both gradient
// arrays is filled by replicating its inner neighbours (width and height must
// then be at least 3); without it the ring is left untouched.
template<bool PAD>
void gradFilterCore(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX, Pel* gradY,
                    int bitDepth);

// The outer ring of both gradient arrays from their inner neighbours:
// columns 0 and width - 1 of the inner rows, then rows 0 and height - 1.
void padGradients(int width, int height, int gradStride, Pel* gradX, Pel* gradY);

// Adds the five BDOF sums of the 6x6 window whose top-left sample the six
// pointers give to the accumulators. xu and yu are not used.
void calcBIOSumsCore(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                     const Pel* gradY1, int xu, int yu, int src0Stride, int src1Stride, int gradStride, int bitDepth,
                     int* sumAbsGX, int* sumAbsGY, int* sumDIX, int* sumDIY, int* sumSignGyGx);

// BDOF refined average; the width must be a multiple of 4.
void addBIOAvgCore(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                   const Pel* gradX0, const Pel* gradX1, const Pel* gradY0, const Pel* gradY1, int gradStride,
                   int width, int height, int vx, int vy, int shift, int offset, const ClpRng& clpRng);

// BDOF refined average of a width x height block (multiples of 4, at most
// BDOF_MAX_SIDE; bit depth 8 to 14). The two predictions are at intermediate
// precision with a ring of one sample around the block, from which the
// gradients of the border samples are taken; where the 6x6 window of a 4x4
// block leaves the block, its sums read the nearest block position instead.
void bdofBlockCore(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width, int height,
                   int bitDepth, const ClpRng& clpRng);

// Uni-prediction PROF. The motion differences are width x height values back
// to back; dMvStride is not used. shift must be positive.
void applyPROFCore(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, const Pel* gradX,
                   const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY, int dMvStride, int shift,
                   Pel offset, const ClpRng& clpRng);

// Bi-prediction PROF: the first prediction is always refined, the second only
// with BOTH. The 16 motion differences of one 4x4 sub-block serve every
// sub-block, so width and height are multiples of 4. unused is not read.
template<bool BOTH>
void applyBiPROFCore(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width, int height,
                     const Pel* gradX0, const Pel* gradY0, const Pel* gradX1, const Pel* gradY1, int gradStride,
                     const int* dMvX0, const int* dMvY0, const int* dMvX1, const int* dMvY1, int unused, int8_t w0,
                     const ClpRng& clpRng);

// Per-sample BDOF products (gx*gx, gx*gy, -gx*d, gy*gy, -gy*d), written to
// five arrays with a row step of width elements. Not installed in the table.
void calcBIOParCore(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                    const Pel* gradY1, int* gx2, int* gxGy, int* gxdI, int* gy2, int* gydI, int src0Stride,
                    int src1Stride, int gradStride, int width, int height, int bitDepth);

// Window sums over the (unitSize + 2) square that starts one row above and one
// column left of the given array positions. Not installed in the table.
void calcBlkGradientCore(int sx, int sy, const int* gx2, const int* gxGy, const int* gxdI, const int* gy2,
                         const int* gydI, int& sumGx2, int& sumGy2, int& sumGxGy, int& sumGxdI, int& sumGydI,
                         int arrayStep, int height, int unitSize);

extern template void gradFilterCore<false>(const Pel*, int, int, int, int, Pel*, Pel*, int);
extern template void gradFilterCore<true>(const Pel*, int, int, int, int, Pel*, Pel*, int);
extern template void applyBiPROFCore<false>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*,
                                            const Pel*, const Pel*, int, const int*, const int*, const int*,
                                            const int*, int, int8_t, const ClpRng&);
extern template void applyBiPROFCore<true>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*,
                                           const Pel*, const Pel*, int, const int*, const int*, const int*,
                                           const int*, int, int8_t, const ClpRng&);
