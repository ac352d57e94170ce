#pragma once
// The sample kernel table: every averaging, reconstruction, weighted
// transform, optical-flow and reference-preparation loop is called through
// g_pelBufOP, so that vector kernels can replace the scalar ones without any
// caller changing.

#include "OpticalFlowKernels.h"
#include "TypeDef.h"
#include "VectorKernels.h"

#include <cstdint>

// Sample arithmetic shared by the scalar kernels. Values are 32-bit signed
// integers that wrap like the hardware does, so additions, products and left
// shifts go through unsigned forms; a negative shift amount shifts left.
namespace PelArith
{
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t add(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t sub(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t mul(int32_t a, int32_t b) { return wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t shl(int32_t v, int s) { return wrap(static_cast<uint32_t>(v) << s); }
// Arithmetic right shift by s when s >= 0, left shift by -s otherwise.
inline int32_t shift(int32_t v, int s) { return s >= 0 ? v >> s : shl(v, -s); }
inline int32_t clip(int32_t v, const ClpRng& clpRng) { return v < clpRng.min ? clpRng.min : (v > clpRng.max ? clpRng.max : v); }
// Low 16 bits of a 32-bit value, read as a signed sample.
inline Pel low16(int32_t v) { return static_cast<Pel>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
// A clipping range inside the 16-bit one: clipping a value there equals
// clipping the value held at the nearest 16-bit value, so 16-bit lanes do.
inline bool isNarrow(const ClpRng& clpRng)
{
  return clpRng.min >= INT16_MIN && clpRng.max <= INT16_MAX && clpRng.min <= clpRng.max;
}
}   // namespace PelArith

// Average of two predictions: clip(shift(first + second + offset, shift)).
// The destination is one of the source rectangles or overlaps neither.
template<typename T>
void addAvgCore(const T* src0, int src0Stride, const T* src1, int src1Stride, T* dst, int dstStride, int width,
                int height, int shift, int offset, const ClpRng& clpRng);
// Reconstruction: clip(first + second). The destination is one of the
// source rectangles or overlaps neither.
template<typename T>
void reconstructCore(const T* src0, int src0Stride, const T* src1, int src1Stride, T* dst, int dstStride, int width,
                     int height, const ClpRng& clpRng);
// Weighted linear transform: shift(source * scale, shift) + offset, clipped
// when clip is set. Source and destination may be the same rectangle.
template<typename T>
void linTfCore(const T* src, int srcStride, T* dst, int dstStride, int width, int height, int scale, int shift,
               int offset, const ClpRng& clpRng, bool clip);

// The average of two blocks of samples each first brought to intermediate
// precision, low16((sample << headroom) - centre): clip((a + b + offset) >>
// (headroom + 1)) with offset (1 << headroom) + 2 * centre. The destination
// overlaps neither source.
void averageIntegerCore(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                        int width, int height, int headroom, int centre, const ClpRng& clpRng);
// Copies a width x height rectangle; the rectangles must not overlap.
void copyBufferCore(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height);
// Clipping copy: clip(source). The rectangles are the same or do not overlap.
void copyClipCore(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height,
                  const ClpRng& clpRng);
// Replicates the border samples of the area padSize samples outwards on all
// four sides; the storage around the area must hold them.
void paddingCore(Pel* ptr, int stride, int width, int height, int padSize);
// Removes a weighted second prediction from a bi-prediction sum. The shift
// argument is not used (the normalisation is fixed at 16 bits); weight != 0.
void removeWeightHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, int shift,
                          int weight);
// destination = 2 * destination - source, in 16 bits.
void removeHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height);

extern template void addAvgCore<Pel>(const Pel*, int, const Pel*, int, Pel*, int, int, int, int, int, const ClpRng&);
extern template void reconstructCore<Pel>(const Pel*, int, const Pel*, int, Pel*, int, int, int, const ClpRng&);
extern template void linTfCore<Pel>(const Pel*, int, Pel*, int, int, int, int, int, int, const ClpRng&, bool);

struct PelBufferOps
{
  typedef void (*AddAvgFn)(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                           int width, int height, int shift, int offset, const ClpRng& clpRng);
  typedef void (*RecoFn)(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
                         int width, int height, const ClpRng& clpRng);
  typedef void (*LinTfFn)(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, int scale,
                          int shift, int offset, const ClpRng& clpRng, bool clip);
  typedef void (*BdofBlockFn)(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width,
                              int height, int bitDepth, const ClpRng& clpRng);
  typedef void (*GradFilterFn)(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX,
                               Pel* gradY, int bitDepth);
  typedef void (*CalcBIOParFn)(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1,
                               const Pel* gradY0, const Pel* gradY1, int* gx2, int* gxGy, int* gxdI, int* gy2,
                               int* gydI, int src0Stride, int src1Stride, int gradStride, int width, int height,
                               int bitDepth);
  typedef void (*CalcBlkGradientFn)(int sx, int sy, const int* gx2, const int* gxGy, const int* gxdI,
                                    const int* gy2, const int* gydI, int& sumGx2, int& sumGy2, int& sumGxGy,
                                    int& sumGxdI, int& sumGydI, int arrayStep, int height, int unitSize);
  typedef void (*CopyBufferFn)(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height);
  typedef void (*PaddingFn)(Pel* ptr, int stride, int width, int height, int padSize);
  typedef void (*RemoveWeightHighFreqFn)(Pel* dst, int dstStride, const Pel* src, int srcStride, int width,
                                         int height, int shift, int weight);
  typedef void (*RemoveHighFreqFn)(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height);
  typedef void (*ApplyPROFFn)(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height,
                              const Pel* gradX, const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY,
                              int dMvStride, int shift, Pel offset, const ClpRng& clpRng);
  typedef void (*ApplyBiPROFFn)(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width,
                                int height, const Pel* gradX0, const Pel* gradY0, const Pel* gradX1,
                                const Pel* gradY1, int gradStride, const int* dMvX0, const int* dMvY0,
                                const int* dMvX1, const int* dMvY1, int unused, int8_t w0, const ClpRng& clpRng);
  typedef void (*RoundIntVectorFn)(int* values, int count, unsigned shift, int limit);
  typedef void (*CopyClipFn)(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height,
                             const ClpRng& clpRng);

  // The load-time values: every slot holds its scalar kernel except
  // calcBIOPar, calcBlkGradient and roundIntVector, which are empty. Being
  // constexpr, g_pelBufOP is constant-initialised and usable before main.
  constexpr PelBufferOps()
    : addAvg4(addAvgCore<Pel>)
    , addAvg8(addAvgCore<Pel>)
    , reco4(reconstructCore<Pel>)
    , reco8(reconstructCore<Pel>)
    , linTf4(linTfCore<Pel>)
    , linTf8(linTfCore<Pel>)
    , bdofBlock(bdofBlockCore)
    , calcBIOPar(nullptr)
    , calcBlkGradient(nullptr)
    , copyBuffer(copyBufferCore)
    , padding(paddingCore)
    , removeWeightHighFreq8(removeWeightHighFreq)
    , removeWeightHighFreq4(removeWeightHighFreq)
    , removeHighFreq8(removeHighFreq)
    , removeHighFreq4(removeHighFreq)
    , profGradFilter(gradFilterCore<false>)
    , applyPROF(applyPROFCore)
    , applyBiPROF{ applyBiPROFCore<false>, applyBiPROFCore<true> }
    , roundIntVector(nullptr)
    , copyClip(copyClipCore)
  {
  }

  // The load-time kernels, then the vector ones over them when
  // VectorKernels::enabled(); called once per decoder object.
  void installKernels();
  // Installs the vector kernels over the scalar ones; provided by the x86
  // kernels.
  void initPelBufOpsX86();
  template<X86_VEXT vext>
  void _initPelBufOpsX86();

  AddAvgFn               addAvg4;
  AddAvgFn               addAvg8;
  RecoFn                 reco4;
  RecoFn                 reco8;
  LinTfFn                linTf4;
  LinTfFn                linTf8;
  BdofBlockFn            bdofBlock;
  CalcBIOParFn           calcBIOPar;
  CalcBlkGradientFn      calcBlkGradient;
  CopyBufferFn           copyBuffer;
  PaddingFn              padding;
  RemoveWeightHighFreqFn removeWeightHighFreq8;
  RemoveWeightHighFreqFn removeWeightHighFreq4;
  RemoveHighFreqFn       removeHighFreq8;
  RemoveHighFreqFn       removeHighFreq4;
  GradFilterFn           profGradFilter;
  ApplyPROFFn            applyPROF;
  ApplyBiPROFFn          applyBiPROF[2];   // [both predictions refined]
  RoundIntVectorFn       roundIntVector;
  CopyClipFn             copyClip;
};

extern PelBufferOps g_pelBufOP;
