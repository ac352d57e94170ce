#pragma once
// Fractional-sample interpolation of one component block in one or two
// separable passes, and the diagonal blend of the two predictions of a
// triangle coding unit. All sample work runs through a table of kernel
// pointers, so that vector kernels can replace the scalar ones, which define
// the results.

#include "Buffer.h"
#include "Common.h"
#include "VectorKernels.h"

#include <cstdint>

struct PredictionUnit;

typedef int16_t TFilterCoeff;

static const int NTAPS_LUMA     = 8;
static const int NTAPS_CHROMA   = 4;
static const int NTAPS_BILINEAR = 2;

static const int IF_FILTER_PREC          = 6;    // every regular table row sums to 64
static const int IF_FILTER_PREC_BILINEAR = 4;    // every bilinear row sums to 16
static const int IF_INTERNAL_PREC        = 14;   // precision of intermediate samples
static const int IF_INTERNAL_OFFS        = 1 << (IF_INTERNAL_PREC - 1);   // centres intermediate samples on zero
static const int IF_DMVR_PREC            = 10;   // precision of the refinement search predictions

static const int LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS   = 16;
static const int CHROMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS = 32;

// Shift between a sample and intermediate precision for a bit depth of 8 to 16.
inline int interpolationHeadroom(int bitDepth)
{
  return bitDepth >= IF_INTERNAL_PREC - 2 ? 2 : IF_INTERNAL_PREC - bitDepth;
}

class InterpolationFilter
{
public:
  typedef void (*FilterKernel)(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride,
                               int width, int height, const TFilterCoeff* coeff, bool biMCForDMVR);
  typedef void (*CopyKernel)(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                             int height, bool biMCForDMVR);
  typedef void (*TriangleKernel)(const PredictionUnit& pu, uint32_t width, uint32_t height, ComponentID compIdx,
                                 bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0, PelUnitBuf& src1);

  // [fraction, 1/16 sample][tap]
  static const TFilterCoeff m_lumaFilter[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_LUMA];
  // [fraction, 1/16 sample][tap]: the form for 4x4 blocks, outer taps 0
  static const TFilterCoeff m_lumaFilter4x4[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_LUMA];
  // [tap]: the half-sample filter of half-sample vector resolution
  static const TFilterCoeff m_lumaAltHpelIFilter[NTAPS_LUMA];
  // [fraction, 1/32 sample][tap]
  static const TFilterCoeff m_chromaFilter[CHROMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_CHROMA];
  // [fraction, 1/16 sample][tap], rows summing to 16
  static const TFilterCoeff m_bilinearFilterPrec4[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_BILINEAR];
  // [fraction, 1/16 sample][tap], rows summing to 64
  static const TFilterCoeff m_bilinearFilter[LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS][NTAPS_BILINEAR];

  InterpolationFilter();

  // Installs the vector kernels when enabled and built; the same pointers
  // each time, so repeated calls are harmless.
  void initInterpolationFilter(bool enable);

  // One horizontal pass, always a first pass. src addresses the sample at
  // the block's integer position; the kernel reaches taps/2 - 1 columns to
  // the left and taps/2 to the right.
  void filterHor(const ComponentID compID, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                 int height, int frac, bool isLast, const ChromaFormat fmt, const ClpRng& clpRng, int nFilterIdx = 0,
                 bool biMCForDMVR = false, bool useAltHpelIf = false);
  // One vertical pass; reaches taps/2 - 1 rows above and taps/2 below.
  void filterVer(const ComponentID compID, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                 int height, int frac, bool isFirst, bool isLast, const ChromaFormat fmt, const ClpRng& clpRng,
                 int nFilterIdx = 0, bool biMCForDMVR = false, bool useAltHpelIf = false);

  void weightedTriangleBlk(const PredictionUnit& pu, uint32_t width, uint32_t height, ComponentID compIdx,
                           bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0, PelUnitBuf& src1);

  // The plain average of two blocks at integer positions, formed in one
  // pass from the reference samples with the arithmetic of bringing each to
  // intermediate precision and averaging the two (AreaBuf::addAvg).
  static void averageIntegerBlocks(const ClpRng& clpRng, const Pel* src0, int src0Stride, const Pel* src1,
                                   int src1Stride, Pel* dst, int dstStride, int width, int height);

  // The scalar kernels: N taps, the tap direction and the first/last pass
  // pair select shift, offset and clipping.
  template<int N, bool isVertical, bool isFirst, bool isLast>
  static void filter(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                     int height, const TFilterCoeff* coeff, bool biMCForDMVR);
  template<bool isFirst, bool isLast>
  static void filterCopy(const ClpRng& clpRng, const Pel* src, int srcStride, Pel* dst, int dstStride, int width,
                         int height, bool biMCForDMVR);
  static void xWeightedTriangleBlk(const PredictionUnit& pu, uint32_t width, uint32_t height, ComponentID compIdx,
                                   bool splitDir, PelUnitBuf& dst, PelUnitBuf& src0, PelUnitBuf& src1);

  // Slots 0-11, 12-23: [tap index: 8, 4, 2 taps][first pass][last pass]
  FilterKernel   m_filterHorKernels[3][2][2];
  FilterKernel   m_filterVerKernels[3][2][2];
  CopyKernel     m_filterCopyKernels[2][2];   // [first pass][last pass]
  TriangleKernel m_weightedTriangleKernel;

private:
  // Provided by the vector kernels; overwrites every slot.
  void initInterpolationFilterX86();
  template<X86_VEXT vext>
  void _initInterpolationFilterX86();

  void xFilter(bool isVertical, const ComponentID compID, const Pel* src, int srcStride, Pel* dst, int dstStride,
               int width, int height, int frac, bool isFirst, bool isLast, const ChromaFormat fmt,
               const ClpRng& clpRng, int nFilterIdx, bool biMCForDMVR, bool useAltHpelIf, const char* func);
};
