#pragma once
// Slot-by-slot checking of sample kernels: the kernel under test and a
// reference kernel of the same signature run on identical random inputs, and
// every output sample (including a guard margin around each output rectangle,
// which catches stray writes) is compared; the first mismatch is reported
// with its position. The reference is either a plain kernel below, written
// directly from the arithmetic rules, or the scalar kernel of another table.

#include "CommonLib/PelBufferOps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace KernelCheck
{
// Deterministic input generator, so that a failing case can be re-run.
class Random
{
public:
  explicit Random(uint32_t seed) : m_gen(seed) {}
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }

private:
  std::mt19937 m_gen;
};

// A width x height rectangle of samples inside storage that extends by a
// margin on every side. The stride is wider than needed and a multiple of 8
// samples, and the rectangle's rows start on 16-byte boundaries, as kernels
// with aligned loads require.
class Plane
{
public:
  static constexpr int MARGIN = 8;   // samples; also bounds the pad sizes a check may use

  Plane(int width, int height);

  Pel*       origin() { return m_data.data() + MARGIN * m_stride + MARGIN; }
  const Pel* origin() const { return m_data.data() + MARGIN * m_stride + MARGIN; }
  Pel&       at(int x, int y) { return origin()[y * m_stride + x]; }
  Pel        at(int x, int y) const { return origin()[y * m_stride + x]; }
  int        stride() const { return m_stride; }
  int        width() const { return m_width; }
  int        height() const { return m_height; }

  // Fills the whole storage, margins included.
  void fill(Random& rng, int lo, int hi);
  void fill(Pel value);

  const std::vector<Pel>& storage() const { return m_data; }

private:
  int              m_width;
  int              m_height;
  int              m_stride;
  std::vector<Pel> m_data;
};

// Compares the whole storage of two planes of one shape; names the first
// differing sample by its position relative to the rectangle's origin.
::testing::AssertionResult samePlanes(const char* what, const Plane& expected, const Plane& actual);
::testing::AssertionResult sameValues(const char* what, const std::vector<int>& expected,
                                      const std::vector<int>& actual);

ClpRng clpRngForBitDepth(int bitDepth);

// True when this build holds the vector kernels and the processor runs them;
// the differential tests of the vector kernels are skipped otherwise.
bool vectorKernelsRunnable();

// Cases: a name, a shape and the parameters the kernel takes; input samples
// are drawn from [sampleMin, sampleMax], gradients from [-gradMax, gradMax],
// motion differences from [-mvdMax, mvdMax].
struct AvgCase
{
  const char* name;
  int         width, height;
  int         shift, offset;
  ClpRng      clpRng;
  int         sampleMin, sampleMax;
};
struct LinTfCase
{
  const char* name;
  int         width, height;
  int         scale, shift, offset;
  bool        clip;
  ClpRng      clpRng;
  int         sampleMin, sampleMax;
};
struct BlockCase   // copy, padding, high-frequency removal
{
  const char* name;
  int         width, height;
  int         param;   // pad size, or weight of removeWeightHighFreq
  int         sampleMin, sampleMax;
};
struct BioAvgCase
{
  const char* name;
  int         width, height;
  int         vx, vy, shift, offset;
  ClpRng      clpRng;
  int         sampleMin, sampleMax, gradMax;
};
struct BdofCase   // whole BDOF blocks
{
  const char* name;
  int         width, height;
  int         bitDepth;
  ClpRng      clpRng;
  int         sampleMin, sampleMax;
};
struct GradCase   // gradient filters and the BDOF sums (6x6 window)
{
  const char* name;
  int         width, height;
  int         bitDepth;
  int         sampleMin, sampleMax, gradMax;
};
struct ProfCase   // uni- and bi-prediction PROF
{
  const char* name;
  int         width, height;
  int         shift, offset;   // uni-prediction only
  int         weight;          // bi-prediction only
  ClpRng      clpRng;
  int         sampleMin, sampleMax, gradMax, mvdMax;
};
struct RoundCase
{
  const char* name;
  int         count;
  unsigned    shift;
  int         limit;
  int         valueMin, valueMax;
};

// Each check runs both kernels on the case's inputs, drawn from a generator
// seeded with seed, and returns the first mismatch.
::testing::AssertionResult checkAddAvg(PelBufferOps::AddAvgFn tested, PelBufferOps::AddAvgFn reference,
                                       const AvgCase& c, uint32_t seed);
::testing::AssertionResult checkReco(PelBufferOps::RecoFn tested, PelBufferOps::RecoFn reference, const AvgCase& c,
                                     uint32_t seed);
// Runs the transform both out of place and in place.
::testing::AssertionResult checkLinTf(PelBufferOps::LinTfFn tested, PelBufferOps::LinTfFn reference,
                                      const LinTfCase& c, uint32_t seed);
::testing::AssertionResult checkCopyBuffer(PelBufferOps::CopyBufferFn tested, PelBufferOps::CopyBufferFn reference,
                                           const BlockCase& c, uint32_t seed);
::testing::AssertionResult checkPadding(PelBufferOps::PaddingFn tested, PelBufferOps::PaddingFn reference,
                                        const BlockCase& c, uint32_t seed);
::testing::AssertionResult checkRemoveWeightHighFreq(PelBufferOps::RemoveWeightHighFreqFn tested,
                                                     PelBufferOps::RemoveWeightHighFreqFn reference,
                                                     const BlockCase& c, uint32_t seed);
::testing::AssertionResult checkRemoveHighFreq(PelBufferOps::RemoveHighFreqFn tested,
                                               PelBufferOps::RemoveHighFreqFn reference, const BlockCase& c,
                                               uint32_t seed);
// The steps of the scalar BDOF kernel, checked on their own.
using AddBIOAvgFn   = decltype(&addBIOAvgCore);
using CalcBIOSumsFn = decltype(&calcBIOSumsCore);
::testing::AssertionResult checkAddBIOAvg(AddBIOAvgFn tested, AddBIOAvgFn reference, const BioAvgCase& c,
                                          uint32_t seed);
::testing::AssertionResult checkGradFilter(PelBufferOps::GradFilterFn tested, PelBufferOps::GradFilterFn reference,
                                           const GradCase& c, uint32_t seed);
// The accumulators start at 0, as the BDOF step sets them; the case's width
// and height are ignored (the window is 6x6).
::testing::AssertionResult checkCalcBIOSums(CalcBIOSumsFn tested, CalcBIOSumsFn reference, const GradCase& c,
                                            uint32_t seed);
// The predictions hold the block and the ring of one sample around it.
::testing::AssertionResult checkBdofBlock(PelBufferOps::BdofBlockFn tested, PelBufferOps::BdofBlockFn reference,
                                          const BdofCase& c, uint32_t seed);
// The motion differences are laid out as the callers do: width x height
// values back to back, with the width as their stride.
::testing::AssertionResult checkApplyPROF(PelBufferOps::ApplyPROFFn tested, PelBufferOps::ApplyPROFFn reference,
                                          const ProfCase& c, uint32_t seed);
// The 16 motion differences per list form one 4x4 pattern with stride 4.
::testing::AssertionResult checkApplyBiPROF(PelBufferOps::ApplyBiPROFFn tested,
                                            PelBufferOps::ApplyBiPROFFn reference, const ProfCase& c, uint32_t seed);
// Runs the copy both out of place and in place.
::testing::AssertionResult checkCopyClip(PelBufferOps::CopyClipFn tested, PelBufferOps::CopyClipFn reference,
                                         const AvgCase& c, uint32_t seed);
::testing::AssertionResult checkRoundIntVector(PelBufferOps::RoundIntVectorFn tested,
                                               PelBufferOps::RoundIntVectorFn reference, const RoundCase& c,
                                               uint32_t seed);

constexpr int NUM_SLOTS = 21;

const char* slotName(int slot);
bool        slotIsEmpty(const PelBufferOps& table, int slot);

// A table of the reference kernels below, the rounding slot included.
PelBufferOps referenceTable();

// Runs one slot of tested against the same slot of reference on the shapes
// and values the decoder passes to that slot (for a pair, only the widths
// its member serves). An empty reference slot falls back to the reference
// kernel. Slots 7 and 8 have no caller and are not checked.
::testing::AssertionResult checkSlot(const PelBufferOps& tested, const PelBufferOps& reference, int slot);

// Reference kernels with the slot signatures, computed in 64 bits from the
// arithmetic rules (exact wherever the 32-bit kernels do not wrap).
namespace Reference
{
void addAvg(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
            int height, int shift, int offset, const ClpRng& clpRng);
void reco(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
          int height, const ClpRng& clpRng);
void linTf(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, int scale, int shift,
           int offset, const ClpRng& clpRng, bool clip);
void copyBuffer(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height);
void padding(Pel* ptr, int stride, int width, int height, int padSize);
void removeWeightHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, int shift,
                          int weight);
void removeHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height);
void addBIOAvg(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
               const Pel* gradX0, const Pel* gradX1, const Pel* gradY0, const Pel* gradY1, int gradStride, int width,
               int height, int vx, int vy, int shift, int offset, const ClpRng& clpRng);
template<bool PAD>
void gradFilter(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX, Pel* gradY,
                int bitDepth);
void calcBIOSums(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                 const Pel* gradY1, int xu, int yu, int src0Stride, int src1Stride, int gradStride, int bitDepth,
                 int* sumAbsGX, int* sumAbsGY, int* sumDIX, int* sumDIY, int* sumSignGyGx);
void bdofBlock(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width, int height,
               int bitDepth, const ClpRng& clpRng);
void applyPROF(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, const Pel* gradX,
               const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY, int dMvStride, int shift,
               Pel offset, const ClpRng& clpRng);
template<bool BOTH>
void applyBiPROF(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width, int height,
                 const Pel* gradX0, const Pel* gradY0, const Pel* gradX1, const Pel* gradY1, int gradStride,
                 const int* dMvX0, const int* dMvY0, const int* dMvX1, const int* dMvY1, int unused, int8_t w0,
                 const ClpRng& clpRng);
void copyClip(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, const ClpRng& clpRng);
// The rounding the callers of the empty rounding slot do themselves.
void roundIntVector(int* values, int count, unsigned shift, int limit);
}   // namespace Reference
}   // namespace KernelCheck
