/*
 * Compares kernels of a PelBufferOps table slot by slot against a reference table, falling back to
 * the scalar kernels of Reference where the given reference slot is empty. Plane holds a block
 * with margins in one vector; each check seeds a Random, draws sources, fills the destination with
 * noise and copies it, so reference and tested kernel start from identical storage, then compares
 * all of it with samePlanes or sameValues. The slot checkers loop over bit depths, widths and
 * parameters with consecutive seeds and stop at the first failure, appending the case; checkSlot
 * dispatches by slot index and prefixes the slot name.
 */
#include "support/KernelCheck.h"

#include "CommonLib/VectorKernels.h"

#include <algorithm>
#include <cstdlib>

namespace KernelCheck
{
// Rows span width plus a margin each side, rounded up to a multiple of 8 and then 8 more: if width
// + 2*MARGIN is 21 the stride is 24 + 8 = 32. There are height + 2*MARGIN rows, so kernels may
// read or write margin samples without leaving the vector.
Plane::Plane(int width, int height)
  : m_width(width)
  , m_height(height)
  , m_stride((width + 2 * MARGIN + 7) / 8 * 8 + 8)
  , m_data(static_cast<size_t>(m_stride) * (height + 2 * MARGIN))
{
}

// Fills every stored sample, margins and padding columns included, so nothing a kernel reads is
// left uninitialised.
void Plane::fill(Random& rng, int lo, int hi)
{
  for (Pel& v: m_data)
  {
    v = static_cast<Pel>(rng.uniform(lo, hi));
  }
}

void Plane::fill(Pel value) { std::fill(m_data.begin(), m_data.end(), value); }

::testing::AssertionResult samePlanes(const char* what, const Plane& expected, const Plane& actual)
{
  // Walks the whole storage of both planes, so writes into margins count; both planes must have
  // the same size and stride, since only expected's are used.
  const std::vector<Pel>& e = expected.storage();
  const std::vector<Pel>& a = actual.storage();
  for (size_t i = 0; i < e.size(); i++)
  {
    if (e[i] != a[i])
    {
      // Index to coordinates relative to the block, treating MARGIN rows and columns in as (0, 0):
      // negative values or values past width or height mark a stray write.
      const int x = static_cast<int>(i % expected.stride()) - Plane::MARGIN;
      const int y = static_cast<int>(i / expected.stride()) - Plane::MARGIN;
      const bool inside = x >= 0 && y >= 0 && x < expected.width() && y < expected.height();
      return ::testing::AssertionFailure() << what << " differs at (x " << x << ", y " << y << ")"
                                           << (inside ? "" : " outside the rectangle") << ": expected " << e[i]
                                           << ", got " << a[i];
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameValues(const char* what, const std::vector<int>& expected,
                                      const std::vector<int>& actual)
{
  // Reports only the first differing index; actual must hold at least as many values as expected.
  for (size_t i = 0; i < expected.size(); i++)
  {
    if (expected[i] != actual[i])
    {
      return ::testing::AssertionFailure() << what << " differs at index " << i << ": expected " << expected[i]
                                           << ", got " << actual[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// Vector kernels can run only when they were built and the processor reports AVX2.
bool vectorKernelsRunnable() { return VectorKernels::built() && VectorKernels::processorSupportsAvx2(); }

// Range 0..2^bitDepth - 1, e.g. 0..1023 at 10 bits and 0..65535 at 16.
ClpRng clpRngForBitDepth(int bitDepth)
{
  ClpRng r;
  r.min = 0;
  r.max = (1 << bitDepth) - 1;
  r.bd  = bitDepth;
  return r;
}

namespace
{
::testing::AssertionResult named(const char* name, const ::testing::AssertionResult& r)
{
  // A passing result is returned as is; a failure is rebuilt with the case name in front of its
  // message.
  if (r)
  {
    return r;
  }
  return ::testing::AssertionFailure() << "case \"" << name << "\": " << r.message();
}

std::vector<int> randomValues(Random& rng, int count, int lo, int hi)
{
  std::vector<int> v(count);
  for (int& x: v)
  {
    x = rng.uniform(lo, hi);
  }
  return v;
}

// Four gradient planes drawn in the order x0, x1, y0, y1 from the shared generator, so the draw
// order of a check stays fixed for a seed.
struct Gradients
{
  Plane x0, x1, y0, y1;
  Gradients(int width, int height, Random& rng, int gradMax)
    : x0(width, height), x1(width, height), y0(width, height), y1(width, height)
  {
    for (Plane* p: { &x0, &x1, &y0, &y1 })
    {
      p->fill(rng, -gradMax, gradMax);
    }
  }
};

// Two random sources in the case's sample range and a destination of noise,
// the reference's and the tested kernel's copy of it; drawn in this order.
struct TwoSources
{
  Plane src0, src1, expected, actual;
  template<typename Case>
  TwoSources(const Case& c, Random& rng)
    : src0(c.width, c.height), src1(c.width, c.height), expected(c.width, c.height), actual(c.width, c.height)
  {
    src0.fill(rng, c.sampleMin, c.sampleMax);
    src1.fill(rng, c.sampleMin, c.sampleMax);
    expected.fill(rng, INT16_MIN, INT16_MAX);
    // Copied after the noise is drawn, so both destinations start identical and samples a kernel
    // leaves alone still compare equal.
    actual = expected;
  }
};

// Runs the reference and the tested kernel of a two-source case on the same
// sources; run(kernel, src0, src1, dst) calls one of them.
template<typename Case, typename Fn, typename Run>
::testing::AssertionResult checkTwoSources(Fn tested, Fn reference, const Case& c, uint32_t seed, Run run)
{
  // Both kernels read the same const sources; the reference runs first, and neither output feeds
  // the other.
  Random     rng(seed);
  TwoSources io(c, rng);
  run(reference, io.src0, io.src1, io.expected);
  run(tested, io.src0, io.src1, io.actual);
  return named(c.name, samePlanes("destination", io.expected, io.actual));
}
}   // namespace

::testing::AssertionResult checkAddAvg(PelBufferOps::AddAvgFn tested, PelBufferOps::AddAvgFn reference,
                                       const AvgCase& c, uint32_t seed)
{
  // The case's shift, offset and range go to both kernels unchanged.
  return checkTwoSources(tested, reference, c, seed,
                         [&](PelBufferOps::AddAvgFn kernel, const Plane& src0, const Plane& src1, Plane& dst) {
                           kernel(src0.origin(), src0.stride(), src1.origin(), src1.stride(), dst.origin(),
                                  dst.stride(), c.width, c.height, c.shift, c.offset, c.clpRng);
                         });
}

::testing::AssertionResult checkReco(PelBufferOps::RecoFn tested, PelBufferOps::RecoFn reference, const AvgCase& c,
                                     uint32_t seed)
{
  return checkTwoSources(tested, reference, c, seed,
                         [&](PelBufferOps::RecoFn kernel, const Plane& src0, const Plane& src1, Plane& dst) {
                           kernel(src0.origin(), src0.stride(), src1.origin(), src1.stride(), dst.origin(),
                                  dst.stride(), c.width, c.height, c.clpRng);
                         });
}

// Runs a source-to-destination kernel of each table out of place, then in
// place; run(kernel, src, srcStride, dst, dstStride) calls one of them.
template<typename Fn, typename Run>
::testing::AssertionResult checkOutAndInPlace(Fn tested, Fn reference, const char* name, int width, int height,
                                              int sampleMin, int sampleMax, uint32_t seed, Run run)
{
  // Source then destination noise are drawn, so a seed fixes both; the out-of-place run uses
  // separate source and destination planes.
  Random rng(seed);
  Plane  src(width, height), expected(width, height);
  src.fill(rng, sampleMin, sampleMax);
  expected.fill(rng, INT16_MIN, INT16_MAX);
  Plane actual = expected;
  run(reference, src.origin(), src.stride(), expected.origin(), expected.stride());
  run(tested, src.origin(), src.stride(), actual.origin(), actual.stride());
  ::testing::AssertionResult r = samePlanes("destination", expected, actual);
  if (!r)
  {
    return named(name, r);
  }
  // Each kernel gets its own copy of the source as both input and output, checking that in-place
  // calls give what the reference gives; this runs only if the out-of-place run matched.
  Plane inPlaceExpected = src;
  Plane inPlaceActual   = src;
  run(reference, inPlaceExpected.origin(), inPlaceExpected.stride(), inPlaceExpected.origin(),
      inPlaceExpected.stride());
  run(tested, inPlaceActual.origin(), inPlaceActual.stride(), inPlaceActual.origin(), inPlaceActual.stride());
  return named(name, samePlanes("in-place destination", inPlaceExpected, inPlaceActual));
}

::testing::AssertionResult checkCopyClip(PelBufferOps::CopyClipFn tested, PelBufferOps::CopyClipFn reference,
                                         const AvgCase& c, uint32_t seed)
{
  return checkOutAndInPlace(tested, reference, c.name, c.width, c.height, c.sampleMin, c.sampleMax, seed,
                            [&c](PelBufferOps::CopyClipFn fn, const Pel* src, int srcStride, Pel* dst, int dstStride) {
                              fn(src, srcStride, dst, dstStride, c.width, c.height, c.clpRng);
                            });
}

::testing::AssertionResult checkLinTf(PelBufferOps::LinTfFn tested, PelBufferOps::LinTfFn reference,
                                      const LinTfCase& c, uint32_t seed)
{
  return checkOutAndInPlace(tested, reference, c.name, c.width, c.height, c.sampleMin, c.sampleMax, seed,
                            [&c](PelBufferOps::LinTfFn fn, const Pel* src, int srcStride, Pel* dst, int dstStride) {
                              fn(src, srcStride, dst, dstStride, c.width, c.height, c.scale, c.shift, c.offset,
                                 c.clpRng, c.clip);
                            });
}

::testing::AssertionResult checkCopyBuffer(PelBufferOps::CopyBufferFn tested, PelBufferOps::CopyBufferFn reference,
                                           const BlockCase& c, uint32_t seed)
{
  // Only out of place; the destination noise outside the block must survive.
  Random rng(seed);
  Plane  src(c.width, c.height), expected(c.width, c.height);
  src.fill(rng, c.sampleMin, c.sampleMax);
  expected.fill(rng, INT16_MIN, INT16_MAX);
  Plane actual = expected;
  reference(src.origin(), src.stride(), expected.origin(), expected.stride(), c.width, c.height);
  tested(src.origin(), src.stride(), actual.origin(), actual.stride(), c.width, c.height);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkPadding(PelBufferOps::PaddingFn tested, PelBufferOps::PaddingFn reference,
                                        const BlockCase& c, uint32_t seed)
{
  // Padding works in place on a random area: both copies start equal and each kernel writes its
  // padded ring around the block; the parameter is the pad size.
  Random rng(seed);
  Plane  expected(c.width, c.height);
  expected.fill(rng, c.sampleMin, c.sampleMax);
  Plane actual = expected;
  reference(expected.origin(), expected.stride(), c.width, c.height, c.param);
  tested(actual.origin(), actual.stride(), c.width, c.height, c.param);
  return named(c.name, samePlanes("padded area", expected, actual));
}

::testing::AssertionResult checkRemoveWeightHighFreq(PelBufferOps::RemoveWeightHighFreqFn tested,
                                                     PelBufferOps::RemoveWeightHighFreqFn reference,
                                                     const BlockCase& c, uint32_t seed)
{
  Random rng(seed);
  Plane  src(c.width, c.height), expected(c.width, c.height);
  src.fill(rng, c.sampleMin, c.sampleMax);
  expected.fill(rng, c.sampleMin, c.sampleMax);
  Plane actual = expected;
  // The destination is both read and written; 16 is passed as the shift and the case parameter as
  // the weight.
  reference(expected.origin(), expected.stride(), src.origin(), src.stride(), c.width, c.height, 16, c.param);
  tested(actual.origin(), actual.stride(), src.origin(), src.stride(), c.width, c.height, 16, c.param);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkRemoveHighFreq(PelBufferOps::RemoveHighFreqFn tested,
                                               PelBufferOps::RemoveHighFreqFn reference, const BlockCase& c,
                                               uint32_t seed)
{
  Random rng(seed);
  Plane  src(c.width, c.height), expected(c.width, c.height);
  src.fill(rng, c.sampleMin, c.sampleMax);
  expected.fill(rng, c.sampleMin, c.sampleMax);
  Plane actual = expected;
  // As above but without weight: the destination becomes twice itself minus the source.
  reference(expected.origin(), expected.stride(), src.origin(), src.stride(), c.width, c.height);
  tested(actual.origin(), actual.stride(), src.origin(), src.stride(), c.width, c.height);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkAddBIOAvg(AddBIOAvgFn tested, AddBIOAvgFn reference, const BioAvgCase& c,
                                          uint32_t seed)
{
  Random    rng(seed);
  Plane     src0(c.width, c.height), src1(c.width, c.height), expected(c.width, c.height);
  src0.fill(rng, c.sampleMin, c.sampleMax);
  src1.fill(rng, c.sampleMin, c.sampleMax);
  // Gradients are drawn after both sources and before the noise, keeping the draw order fixed;
  // x0's stride serves all four planes, which share one size.
  Gradients g(c.width, c.height, rng, c.gradMax);
  expected.fill(rng, INT16_MIN, INT16_MAX);
  Plane actual = expected;
  reference(src0.origin(), src0.stride(), src1.origin(), src1.stride(), expected.origin(), expected.stride(),
            g.x0.origin(), g.x1.origin(), g.y0.origin(), g.y1.origin(), g.x0.stride(), c.width, c.height, c.vx, c.vy,
            c.shift, c.offset, c.clpRng);
  tested(src0.origin(), src0.stride(), src1.origin(), src1.stride(), actual.origin(), actual.stride(), g.x0.origin(),
         g.x1.origin(), g.y0.origin(), g.y1.origin(), g.x0.stride(), c.width, c.height, c.vx, c.vy, c.shift, c.offset,
         c.clpRng);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkGradFilter(PelBufferOps::GradFilterFn tested, PelBufferOps::GradFilterFn reference,
                                           const GradCase& c, uint32_t seed)
{
  Random rng(seed);
  Plane  src(c.width, c.height), expectedX(c.width, c.height), expectedY(c.width, c.height);
  src.fill(rng, c.sampleMin, c.sampleMax);
  expectedX.fill(rng, INT16_MIN, INT16_MAX);
  expectedY.fill(rng, INT16_MIN, INT16_MAX);
  Plane actualX = expectedX, actualY = expectedY;
  reference(src.origin(), src.stride(), c.width, c.height, expectedX.stride(), expectedX.origin(), expectedY.origin(),
            c.bitDepth);
  tested(src.origin(), src.stride(), c.width, c.height, actualX.stride(), actualX.origin(), actualY.origin(),
         c.bitDepth);
  ::testing::AssertionResult r = samePlanes("horizontal gradient", expectedX, actualX);
  // The vertical planes are compared only when the horizontal ones match, so the first failing
  // direction is reported.
  return named(c.name, r ? samePlanes("vertical gradient", expectedY, actualY) : r);
}

::testing::AssertionResult checkCalcBIOSums(CalcBIOSumsFn tested, CalcBIOSumsFn reference, const GradCase& c,
                                            uint32_t seed)
{
  Random    rng(seed);
  // Fixed 6x6 planes, the window the summing kernels read.
  Plane     src0(6, 6), src1(6, 6);
  src0.fill(rng, c.sampleMin, c.sampleMax);
  src1.fill(rng, c.sampleMin, c.sampleMax);
  Gradients        g(6, 6, rng, c.gradMax);
  // Zeroed because the kernels add into the five sums rather than overwrite them.
  std::vector<int> expected(5, 0), actual(5, 0);
  reference(src0.origin(), src1.origin(), g.x0.origin(), g.x1.origin(), g.y0.origin(), g.y1.origin(), 0, 0,
            src0.stride(), src1.stride(), g.x0.stride(), c.bitDepth, &expected[0], &expected[1], &expected[2],
            &expected[3], &expected[4]);
  tested(src0.origin(), src1.origin(), g.x0.origin(), g.x1.origin(), g.y0.origin(), g.y1.origin(), 0, 0,
         src0.stride(), src1.stride(), g.x0.stride(), c.bitDepth, &actual[0], &actual[1], &actual[2], &actual[3],
         &actual[4]);
  return named(c.name, sameValues("sum", expected, actual));
}

::testing::AssertionResult checkBdofBlock(PelBufferOps::BdofBlockFn tested, PelBufferOps::BdofBlockFn reference,
                                          const BdofCase& c, uint32_t seed)
{
  // One source stride serves both sources; the two planes share a width and so a stride.
  return checkTwoSources(tested, reference, c, seed,
                         [&](PelBufferOps::BdofBlockFn kernel, const Plane& src0, const Plane& src1, Plane& dst) {
                           kernel(src0.origin(), src1.origin(), src0.stride(), dst.origin(), dst.stride(), c.width,
                                  c.height, c.bitDepth, c.clpRng);
                         });
}

::testing::AssertionResult checkApplyPROF(PelBufferOps::ApplyPROFFn tested, PelBufferOps::ApplyPROFFn reference,
                                          const ProfCase& c, uint32_t seed)
{
  Random    rng(seed);
  Plane     src(c.width, c.height), expected(c.width, c.height);
  src.fill(rng, c.sampleMin, c.sampleMax);
  Gradients              g(c.width, c.height, rng, c.gradMax);
  // One motion difference per sample, with the block width as row stride.
  const std::vector<int> dMvX = randomValues(rng, c.width * c.height, -c.mvdMax, c.mvdMax);
  const std::vector<int> dMvY = randomValues(rng, c.width * c.height, -c.mvdMax, c.mvdMax);
  expected.fill(rng, INT16_MIN, INT16_MAX);
  Plane actual = expected;
  reference(expected.origin(), expected.stride(), src.origin(), src.stride(), c.width, c.height, g.x0.origin(),
            g.y0.origin(), g.x0.stride(), dMvX.data(), dMvY.data(), c.width, c.shift, static_cast<Pel>(c.offset),
            c.clpRng);
  tested(actual.origin(), actual.stride(), src.origin(), src.stride(), c.width, c.height, g.x0.origin(),
         g.y0.origin(), g.x0.stride(), dMvX.data(), dMvY.data(), c.width, c.shift, static_cast<Pel>(c.offset),
         c.clpRng);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkApplyBiPROF(PelBufferOps::ApplyBiPROFFn tested,
                                            PelBufferOps::ApplyBiPROFFn reference, const ProfCase& c, uint32_t seed)
{
  Random    rng(seed);
  Plane     src0(c.width, c.height), src1(c.width, c.height), expected(c.width, c.height);
  src0.fill(rng, c.sampleMin, c.sampleMax);
  src1.fill(rng, c.sampleMin, c.sampleMax);
  Gradients              g(c.width, c.height, rng, c.gradMax);
  // Sixteen differences per list, the 4x4 pattern repeated over the block.
  const std::vector<int> dMvX0 = randomValues(rng, 16, -c.mvdMax, c.mvdMax);
  const std::vector<int> dMvY0 = randomValues(rng, 16, -c.mvdMax, c.mvdMax);
  const std::vector<int> dMvX1 = randomValues(rng, 16, -c.mvdMax, c.mvdMax);
  const std::vector<int> dMvY1 = randomValues(rng, 16, -c.mvdMax, c.mvdMax);
  expected.fill(rng, INT16_MIN, INT16_MAX);
  Plane        actual = expected;
  // The weight is narrowed to int8_t, the type the kernels take; 4 goes in the argument the
  // reference ignores.
  const int8_t w0     = static_cast<int8_t>(c.weight);
  reference(expected.origin(), expected.stride(), src0.origin(), src1.origin(), src0.stride(), c.width, c.height,
            g.x0.origin(), g.y0.origin(), g.x1.origin(), g.y1.origin(), g.x0.stride(), dMvX0.data(), dMvY0.data(),
            dMvX1.data(), dMvY1.data(), 4, w0, c.clpRng);
  tested(actual.origin(), actual.stride(), src0.origin(), src1.origin(), src0.stride(), c.width, c.height,
         g.x0.origin(), g.y0.origin(), g.x1.origin(), g.y1.origin(), g.x0.stride(), dMvX0.data(), dMvY0.data(),
         dMvX1.data(), dMvY1.data(), 4, w0, c.clpRng);
  return named(c.name, samePlanes("destination", expected, actual));
}

::testing::AssertionResult checkRoundIntVector(PelBufferOps::RoundIntVectorFn tested,
                                               PelBufferOps::RoundIntVectorFn reference, const RoundCase& c,
                                               uint32_t seed)
{
  Random           rng(seed);
  // The values are rounded in place, so both vectors start as the same random draw.
  std::vector<int> expected = randomValues(rng, c.count, c.valueMin, c.valueMax);
  std::vector<int> actual   = expected;
  reference(expected.data(), c.count, c.shift, c.limit);
  tested(actual.data(), c.count, c.shift, c.limit);
  return named(c.name, sameValues("value", expected, actual));
}

namespace
{
// Intermediate-precision samples of inter prediction and the gradients and
// motion differences derived from them stay well inside these bounds.
constexpr int INTER_MIN = -8192 - 2048;
// -10240 and 10239: the -8192..8191 intermediate range widened by 2048 on each side.
constexpr int INTER_MAX = 8191 + 2048;
constexpr int GRAD_MAX  = 512;

// Uses the given reference kernel when its slot is set, otherwise the scalar one.
template<typename Fn>
Fn orReference(Fn slot, Fn fallback)
{
  return slot ? slot : fallback;
}

// 7 at 8 bits, 5 at 10, 3 at 12 and above.
int avgShift(int bitDepth) { return std::max(2, 14 - bitDepth) + 1; }

std::vector<AvgCase> addAvgCases(int widthStep)
{
  std::vector<AvgCase> cases;
  for (int bd: { 8, 10, 12 })
  {
    const int shift = avgShift(bd);
    for (int w: { widthStep, 3 * widthStep, 16 * widthStep })
    {
      // The 4-wide table is tested only on widths that are not multiples of 8: for step 4 the
      // widths 4, 12 and 64 reduce to 4 and 12; step 8 tests 8, 24 and 128.
      if (widthStep == 4 && w % 8 == 0)
      {
        continue;
      }
      // Offset is half the divisor plus 16384; at 10 bits shift 5 gives 16 + 16384 = 16400.
      cases.push_back({ "addAvg", w, 5, shift, (1 << (shift - 1)) + 16384, clpRngForBitDepth(bd), INTER_MIN, INTER_MAX });
    }
  }
  return cases;
}

// The 8-wide widths include 128; the 4-wide ones avoid multiples of 8.
std::vector<int> widthsOf(int widthStep) { return widthStep == 8 ? std::vector<int>{ 8, 16, 24, 128 } : std::vector<int>{ 4, 12, 20 }; }

::testing::AssertionResult checkAddAvgSlot(PelBufferOps::AddAvgFn tested, PelBufferOps::AddAvgFn reference, int step)
{
  // Seeds 1, 2, 3, ... in case order, so a failing case is reproduced by its position.
  uint32_t seed = 1;
  for (const AvgCase& c: addAvgCases(step))
  {
    ::testing::AssertionResult r = checkAddAvg(tested, reference, c, seed++);
    if (!r)
    {
      return r << " (width " << c.width << ", bit depth " << c.clpRng.bd << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkRecoSlot(PelBufferOps::RecoFn tested, PelBufferOps::RecoFn reference, int step)
{
  uint32_t seed = 100;
  for (int bd: { 8, 10 })
  {
    for (int w: widthsOf(step))
    {
      // Residuals span -2^bd..2^bd - 1, e.g. -256..255 at 8 bits, so sums fall both below 0 and
      // above the maximum.
      const int                  maxVal = (1 << bd) - 1;
      ::testing::AssertionResult r =
        checkReco(tested, reference, { "reco", w, 6, 0, 0, clpRngForBitDepth(bd), -maxVal - 1, maxVal }, seed++);
      if (!r)
      {
        return r << " (width " << w << ", bit depth " << bd << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Prediction samples at intermediate precision reach beyond the sample
// range on both sides; the ranges also include ones wider than 16 bits.
::testing::AssertionResult checkCopyClipSlot(PelBufferOps::CopyClipFn tested, PelBufferOps::CopyClipFn reference)
{
  // 4 ranges by 13 widths, seeds 1000 to 1051.
  uint32_t     seed   = 1000;
  const ClpRng wide[] = { clpRngForBitDepth(8), clpRngForBitDepth(10), clpRngForBitDepth(12), clpRngForBitDepth(16) };
  for (const ClpRng& clpRng: wide)
  {
    for (int w: { 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 36, 64, 128 })
    {
      ::testing::AssertionResult r =
        checkCopyClip(tested, reference, { "copyClip", w, 5, 0, 0, clpRng, INT16_MIN, INT16_MAX }, seed++);
      if (!r)
      {
        return r << " (width " << w << ", range " << clpRng.min << ".." << clpRng.max << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkLinTfSlot(PelBufferOps::LinTfFn tested, PelBufferOps::LinTfFn reference, int step)
{
  struct Params
  {
    int scale, shift, offset;
  };
  // A negative shift scales up: { 3, -1, 0 } turns v into v*3*2; { -5, 3, 4 } into ((v*-5) >> 3) +
  // 4.
  const Params params[] = { { 1, 0, -512 }, { 3, -1, 0 }, { -5, 3, 4 }, { 7, 2, 100 }, { 1, 0, 0 } };
  uint32_t     seed     = 200;
  for (const Params& p: params)
  {
    for (int w: widthsOf(step))
    {
      const LinTfCase c = { "linTf", w, 3, p.scale, p.shift, p.offset, true, clpRngForBitDepth(10), -1024, 1023 };
      ::testing::AssertionResult r = checkLinTf(tested, reference, c, seed++);
      if (!r)
      {
        return r << " (width " << w << ", scale " << p.scale << ", shift " << p.shift << ", offset " << p.offset
                 << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Every slot that uses this starts at seed 300; parameters form the outer loop and widths the
// inner, height is 5.
template<typename Fn, typename Check>
::testing::AssertionResult checkBlocks(Fn tested, Fn reference, Check check, const std::vector<int>& widths,
                                       const std::vector<int>& params, int sampleMin, int sampleMax)
{
  uint32_t seed = 300;
  for (int p: params)
  {
    for (int w: widths)
    {
      ::testing::AssertionResult r = check(tested, reference, BlockCase{ "block", w, 5, p, sampleMin, sampleMax }, seed++);
      if (!r)
      {
        return r << " (width " << w << ", parameter " << p << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkBdofSlot(PelBufferOps::BdofBlockFn tested, PelBufferOps::BdofBlockFn reference)
{
  struct Shape
  {
    int width, height;
  };
  // All shapes are multiples of 4, the sub-block size the reference walks.
  const Shape shapes[] = { { 16, 16 }, { 16, 8 }, { 8, 16 }, { 8, 8 }, { 4, 12 } };
  uint32_t    seed     = 400;
  for (int bd: { 8, 10, 12, 14 })
  {
    for (const Shape& s: shapes)
    {
      // Two cases per shape and depth differ only in seed: 4 depths by 5 shapes by 2 gives seeds
      // 400 to 439.
      for (int repeat = 0; repeat < 2; repeat++)
      {
        const BdofCase c = { "bdofBlock", s.width, s.height, bd, clpRngForBitDepth(bd), INTER_MIN, INTER_MAX };
        ::testing::AssertionResult r = checkBdofBlock(tested, reference, c, seed++);
        if (!r)
        {
          return r << " (" << s.width << "x" << s.height << ", bit depth " << bd << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkGradSlot(PelBufferOps::GradFilterFn tested, PelBufferOps::GradFilterFn reference)
{
  // A 6x6 source gives a 4x4 inner gradient at each depth.
  uint32_t seed = 500;
  for (int bd: { 8, 10, 12 })
  {
    ::testing::AssertionResult r =
      checkGradFilter(tested, reference, { "gradFilter", 6, 6, bd, INTER_MIN, INTER_MAX, 0 }, seed++);
    if (!r)
    {
      return r << " (bit depth " << bd << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkProfSlot(PelBufferOps::ApplyPROFFn tested, PelBufferOps::ApplyPROFFn reference)
{
  uint32_t seed = 700;
  for (int bd: { 8, 10, 12 })
  {
    // At 10 bits shift 4 and offset 8 + 8192 = 8200; the motion-difference bound 1 << max(6, bd -
    // 6) is 64 at 8, 10 and 12 bits.
    const int      shift = std::max(2, 14 - bd);
    const ProfCase c     = { "applyPROF", 4, 4, shift, (1 << (shift - 1)) + 8192, 0, clpRngForBitDepth(bd),
                             INTER_MIN, INTER_MAX, GRAD_MAX, 1 << std::max(6, bd - 6) };
    ::testing::AssertionResult r = checkApplyPROF(tested, reference, c, seed++);
    if (!r)
    {
      return r << " (bit depth " << bd << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkBiProfSlot(PelBufferOps::ApplyBiPROFFn tested, PelBufferOps::ApplyBiPROFFn reference)
{
  struct Shape
  {
    int width, height;
  };
  const Shape shapes[] = { { 4, 4 }, { 8, 8 }, { 16, 8 }, { 8, 32 } };
  uint32_t    seed     = 800;
  for (int bd: { 8, 10, 12 })
  {
    // Weights include -2 and 10, whose partner weights 8 - w0 are 10 and -2; shift and offset stay
    // 0 because the reference derives them from the range's bit depth.
    for (int w0: { 10, 5, 4, 3, -2 })
    {
      for (const Shape& s: shapes)
      {
        const ProfCase c = { "applyBiPROF", s.width, s.height, 0, 0, w0, clpRngForBitDepth(bd),
                             INTER_MIN, INTER_MAX, GRAD_MAX, 1 << std::max(6, bd - 6) };
        ::testing::AssertionResult r = checkApplyBiPROF(tested, reference, c, seed++);
        if (!r)
        {
          return r << " (" << s.width << "x" << s.height << ", bit depth " << bd << ", weight " << w0 << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkRoundSlot(PelBufferOps::RoundIntVectorFn tested,
                                          PelBufferOps::RoundIntVectorFn reference)
{
  uint32_t seed = 900;
  for (int bd: { 8, 10, 12 })
  {
    // 64 at each of these depths, so the three runs differ in seed only; values span ±65536 before
    // a shift of 7.
    const int                  limit = 1 << std::max(6, bd - 6);
    ::testing::AssertionResult r =
      checkRoundIntVector(tested, reference, { "roundIntVector", 16, 7, limit, -(1 << 16), 1 << 16 }, seed++);
    if (!r)
    {
      return r << " (limit " << limit << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The order of names must match the pointer array in slotIsEmpty and the case numbers in
// checkSlotKernels.
const char* const SLOT_NAMES[NUM_SLOTS] = {
  "addAvg4",        "addAvg8",         "reco4",           "reco8",
  "linTf4",         "linTf8",          "bdofBlock",       "calcBIOPar",
  "calcBlkGradient", "copyBuffer",
  "padding",        "removeWeightHighFreq8", "removeWeightHighFreq4", "removeHighFreq8",
  "removeHighFreq4", "profGradFilter", "applyPROF",       "applyBiPROF[0]",
  "applyBiPROF[1]", "roundIntVector",  "copyClip",
};

::testing::AssertionResult checkSlotKernels(const PelBufferOps& t, const PelBufferOps& ref, int slot)
{
  // Built anew on each call; every case pairs a tested slot with the given reference slot or this
  // table's kernel.
  const PelBufferOps r = referenceTable();
  switch (slot)
  {
  case 0: return checkAddAvgSlot(t.addAvg4, orReference(ref.addAvg4, r.addAvg4), 4);
  case 1: return checkAddAvgSlot(t.addAvg8, orReference(ref.addAvg8, r.addAvg8), 8);
  case 2: return checkRecoSlot(t.reco4, orReference(ref.reco4, r.reco4), 4);
  case 3: return checkRecoSlot(t.reco8, orReference(ref.reco8, r.reco8), 8);
  case 4: return checkLinTfSlot(t.linTf4, orReference(ref.linTf4, r.linTf4), 4);
  case 5: return checkLinTfSlot(t.linTf8, orReference(ref.linTf8, r.linTf8), 8);
  case 6: return checkBdofSlot(t.bdofBlock, orReference(ref.bdofBlock, r.bdofBlock));
  case 9:
    return checkBlocks(t.copyBuffer, orReference(ref.copyBuffer, r.copyBuffer), checkCopyBuffer,
                       { 1, 3, 4, 8, 13, 16, 31, 64 }, { 0 }, INT16_MIN, INT16_MAX);
  case 10:
    return checkBlocks(t.padding, orReference(ref.padding, r.padding), checkPadding, { 1, 4, 7, 16, 23 }, { 0, 1, 2 },
                       INT16_MIN, INT16_MAX);
  case 11:
    return checkBlocks(t.removeWeightHighFreq8, orReference(ref.removeWeightHighFreq8, r.removeWeightHighFreq8),
                       checkRemoveWeightHighFreq, widthsOf(8), { -2, 3, 4, 5, 10 }, -2000, 2000);
  case 12:
    return checkBlocks(t.removeWeightHighFreq4, orReference(ref.removeWeightHighFreq4, r.removeWeightHighFreq4),
                       checkRemoveWeightHighFreq, { 4 }, { -2, 3, 4, 5, 10 }, -2000, 2000);
  case 13:
    return checkBlocks(t.removeHighFreq8, orReference(ref.removeHighFreq8, r.removeHighFreq8), checkRemoveHighFreq,
                       widthsOf(8), { 0 }, -8000, 8000);
  case 14:
    return checkBlocks(t.removeHighFreq4, orReference(ref.removeHighFreq4, r.removeHighFreq4), checkRemoveHighFreq,
                       { 4 }, { 0 }, -8000, 8000);
  case 15: return checkGradSlot(t.profGradFilter, orReference(ref.profGradFilter, r.profGradFilter));
  case 16: return checkProfSlot(t.applyPROF, orReference(ref.applyPROF, r.applyPROF));
  case 17: return checkBiProfSlot(t.applyBiPROF[0], orReference(ref.applyBiPROF[0], r.applyBiPROF[0]));
  case 18: return checkBiProfSlot(t.applyBiPROF[1], orReference(ref.applyBiPROF[1], r.applyBiPROF[1]));
  case 19: return checkRoundSlot(t.roundIntVector, orReference(ref.roundIntVector, r.roundIntVector));
  case 20: return checkCopyClipSlot(t.copyClip, orReference(ref.copyClip, r.copyClip));
  // Indices without a case, out-of-range ones included, report success.
  default: return ::testing::AssertionSuccess();
  }
}
}   // namespace

// Out-of-range indices get a fixed text instead of reading past the array.
const char* slotName(int slot) { return slot >= 0 && slot < NUM_SLOTS ? SLOT_NAMES[slot] : "no slot"; }

bool slotIsEmpty(const PelBufferOps& t, int slot)
{
  // Pointers of different kernel types cast to one type so a slot index can test any of them for
  // null; the order follows SLOT_NAMES.
  const void* const slots[NUM_SLOTS] = {
    reinterpret_cast<const void*>(t.addAvg4),        reinterpret_cast<const void*>(t.addAvg8),
    reinterpret_cast<const void*>(t.reco4),          reinterpret_cast<const void*>(t.reco8),
    reinterpret_cast<const void*>(t.linTf4),         reinterpret_cast<const void*>(t.linTf8),
    reinterpret_cast<const void*>(t.bdofBlock),      reinterpret_cast<const void*>(t.calcBIOPar),
    reinterpret_cast<const void*>(t.calcBlkGradient), reinterpret_cast<const void*>(t.copyBuffer),
    reinterpret_cast<const void*>(t.padding),        reinterpret_cast<const void*>(t.removeWeightHighFreq8),
    reinterpret_cast<const void*>(t.removeWeightHighFreq4), reinterpret_cast<const void*>(t.removeHighFreq8),
    reinterpret_cast<const void*>(t.removeHighFreq4), reinterpret_cast<const void*>(t.profGradFilter),
    reinterpret_cast<const void*>(t.applyPROF),      reinterpret_cast<const void*>(t.applyBiPROF[0]),
    reinterpret_cast<const void*>(t.applyBiPROF[1]), reinterpret_cast<const void*>(t.roundIntVector),
    reinterpret_cast<const void*>(t.copyClip),
  };
  // An out-of-range index counts as empty.
  return slot < 0 || slot >= NUM_SLOTS || slots[slot] == nullptr;
}

PelBufferOps referenceTable()
{
  PelBufferOps t;
  t.addAvg4 = t.addAvg8 = Reference::addAvg;
  t.reco4 = t.reco8 = Reference::reco;
  t.linTf4 = t.linTf8  = Reference::linTf;
  t.bdofBlock          = Reference::bdofBlock;
  t.copyBuffer         = Reference::copyBuffer;
  t.padding            = Reference::padding;
  t.removeWeightHighFreq8 = t.removeWeightHighFreq4 = Reference::removeWeightHighFreq;
  t.removeHighFreq8 = t.removeHighFreq4 = Reference::removeHighFreq;
  // The gradient slot gets the variant that leaves the border ring unwritten.
  t.profGradFilter                      = Reference::gradFilter<false>;
  t.applyPROF                           = Reference::applyPROF;
  t.applyBiPROF[0]                      = Reference::applyBiPROF<false>;
  t.applyBiPROF[1]                      = Reference::applyBiPROF<true>;
  t.roundIntVector                      = Reference::roundIntVector;
  t.copyClip                            = Reference::copyClip;
  return t;
}

::testing::AssertionResult checkSlot(const PelBufferOps& tested, const PelBufferOps& reference, int slot)
{
  ::testing::AssertionResult r = checkSlotKernels(tested, reference, slot);
  if (!r)
  {
    // Prefixes slot number and name, e.g. "slot 6 (bdofBlock), ", to the failure message.
    return ::testing::AssertionFailure() << "slot " << slot << " (" << slotName(slot) << "), " << r.message();
  }
  return r;
}

namespace Reference
{
namespace
{
// A negative s multiplies: shifted(5, -2) is 20; a positive one shifts right on signed 64-bit
// values, so shifted(-5, 1) is -3.
int64_t shifted(int64_t v, int s) { return s >= 0 ? v >> s : v * (int64_t(1) << -s); }
int64_t clipped(int64_t v, const ClpRng& r) { return std::min<int64_t>(std::max<int64_t>(v, r.min), r.max); }
// Keeps only the low 16 bits, so out-of-range results wrap the way a 16-bit store does.
Pel     low16(int64_t v) { return static_cast<Pel>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
int     signOf(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
// Rounded half of the dot product: gx 3, dx 2, gy 1, dy 1 gives (6 + 1 + 1) >> 1 = 4.
int64_t correction(int64_t gx, int64_t dx, int64_t gy, int64_t dy) { return (gx * dx + gy * dy + 1) >> 1; }
}   // namespace

void addAvg(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
            int height, int shift, int offset, const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int64_t sum = int64_t(src0[y * src0Stride + x]) + src1[y * src1Stride + x] + offset;
      // Add, shift, clip, in that order: at 10 bits 1000 + 2000 + 16400 = 19400, >> 5 is 606,
      // inside 0..1023.
      dst[y * dstStride + x] = low16(clipped(shifted(sum, shift), clpRng));
    }
  }
}

void reco(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride, int width,
          int height, const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      dst[y * dstStride + x] = low16(clipped(int64_t(src0[y * src0Stride + x]) + src1[y * src1Stride + x], clpRng));
    }
  }
}

void linTf(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, int scale, int shift,
           int offset, const ClpRng& clpRng, bool clip)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int64_t v        = shifted(int64_t(src[y * srcStride + x]) * scale, shift) + offset;
      // Without clip, results beyond 16 bits wrap rather than saturate.
      dst[y * dstStride + x] = low16(clip ? clipped(v, clpRng) : v);
    }
  }
}

void copyBuffer(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      dst[y * dstStride + x] = src[y * srcStride + x];
    }
  }
}

void copyClip(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height, const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      // At 16 bits the upper bound 65535 passes the clip and then wraps through low16.
      dst[y * dstStride + x] = low16(clipped(src[y * srcStride + x], clpRng));
    }
  }
}

// Every padded sample takes the nearest sample of the area.
void padding(Pel* ptr, int stride, int width, int height, int padSize)
{
  // Walks the padded rectangle in place; the clamped position always lies inside the area, so no
  // padded sample is read and the walk order cannot change the result. Needs width and height of
  // at least 1; padSize 0 writes each sample onto itself.
  for (int y = -padSize; y < height + padSize; y++)
  {
    for (int x = -padSize; x < width + padSize; x++)
    {
      const int nx        = std::min(std::max(x, 0), width - 1);
      const int ny        = std::min(std::max(y, 0), height - 1);
      ptr[y * stride + x] = ptr[ny * stride + nx];
    }
  }
}

void removeWeightHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, int shift,
                          int weight)
{
  // Rounded 65536 / weight with truncating division: weight 4 gives 16384, so w0 is 131072 and w1
  // 65536, and the result is about 2d - s; weight -2 gives -32768, i.e. about -4d + 5s. Weight 0
  // would divide by zero; the slot cases never pass it.
  const int64_t normalizer = (0x10000 + (weight > 0 ? weight / 2 : (1 - weight) / 2)) / weight;
  const int64_t w0         = normalizer * 8;
  const int64_t w1         = (8 - weight) * normalizer;
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      Pel& d = dst[y * dstStride + x];
      // The shift argument is not read here; 16 is fixed, with 0x8000 rounding to nearest.
      d      = low16((d * w0 - src[y * srcStride + x] * w1 + 0x8000) >> 16);
    }
  }
}

void removeHighFreq(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      Pel& d = dst[y * dstStride + x];
      // 2d - s in 64 bits, then wrapped to 16.
      d      = low16(2 * int64_t(d) - src[y * srcStride + x]);
    }
  }
}

void addBIOAvg(const Pel* src0, int src0Stride, const Pel* src1, int src1Stride, Pel* dst, int dstStride,
               const Pel* gradX0, const Pel* gradX1, const Pel* gradY0, const Pel* gradY1, int gradStride, int width,
               int height, int vx, int vy, int shift, int offset, const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int     g = y * gradStride + x;
      const int64_t b = correction(vx, gradX0[g] - gradX1[g], vy, gradY0[g] - gradY1[g]);
      const Pel     v = low16(shifted(int64_t(src0[y * src0Stride + x]) + src1[y * src1Stride + x] + offset + b, shift));
      // The sum wraps to 16 bits before clipping, and the clip compares Pel values against the
      // range bounds also taken through low16.
      dst[y * dstStride + x] = std::min(std::max(v, low16(clpRng.min)), low16(clpRng.max));
    }
  }
}

template<bool PAD>
void gradFilter(const Pel* src, int srcStride, int width, int height, int gradStride, Pel* gradX, Pel* gradY,
                int bitDepth)
{
  // 6 for bit depths up to 12, then bitDepth - 6.
  const int shift = std::max(6, bitDepth - 6);
  auto      s     = [&](int x, int y) { return src[y * srcStride + x] >> shift; };
  // Only positions one in from every edge get gradients, so each read stays within the width by
  // height area; needs width and height of at least 3.
  for (int y = 1; y < height - 1; y++)
  {
    for (int x = 1; x < width - 1; x++)
    {
      gradX[y * gradStride + x] = static_cast<Pel>(s(x + 1, y) - s(x - 1, y));
      gradY[y * gradStride + x] = static_cast<Pel>(s(x, y + 1) - s(x, y - 1));
    }
  }
  // Without PAD the outer ring of both planes keeps whatever it held.
  if (!PAD)
  {
    return;
  }
  // The ring takes the value of the nearest inner position.
  for (Pel* grad: { gradX, gradY })
  {
    for (int y = 0; y < height; y++)
    {
      for (int x = 0; x < width; x++)
      {
        // Clamping to 1..width-2 maps ring samples, corners included, to inner ones, so the copy
        // never reads another ring sample.
        const int nx              = std::min(std::max(x, 1), width - 2);
        const int ny              = std::min(std::max(y, 1), height - 2);
        grad[y * gradStride + x] = grad[ny * gradStride + nx];
      }
    }
  }
}

template void gradFilter<false>(const Pel*, int, int, int, int, Pel*, Pel*, int);
template void gradFilter<true>(const Pel*, int, int, int, int, Pel*, Pel*, int);

void calcBIOSums(const Pel* src0, const Pel* src1, const Pel* gradX0, const Pel* gradX1, const Pel* gradY0,
                 const Pel* gradY1, int xu, int yu, int src0Stride, int src1Stride, int gradStride, int bitDepth,
                 int* sumAbsGX, int* sumAbsGY, int* sumDIX, int* sumDIY, int* sumSignGyGx)
{
  // sg is 1 and sd 4 for bit depths up to 12.
  const int sg = std::max(1, bitDepth - 11);
  const int sd = std::max(4, bitDepth - 8);
  // Exactly 6x6 from the given pointers, whatever the block; the results are added into the
  // caller's sums.
  for (int y = 0; y < 6; y++)
  {
    for (int x = 0; x < 6; x++)
    {
      const int g  = y * gradStride + x;
      const int gx = (gradX0[g] + gradX1[g]) >> sg;
      const int gy = (gradY0[g] + gradY1[g]) >> sg;
      const int d  = (src1[y * src1Stride + x] >> sd) - (src0[y * src0Stride + x] >> sd);
      *sumAbsGX += std::abs(gx);
      *sumAbsGY += std::abs(gy);
      *sumDIX += signOf(gx) * d;
      *sumDIY += signOf(gy) * d;
      *sumSignGyGx += signOf(gy) * gx;
    }
  }
}

void bdofBlock(const Pel* src0, const Pel* src1, int srcStride, Pel* dst, int dstStride, int width, int height,
               int bitDepth, const ClpRng& clpRng)
{
  const Pel* src[2]  = { src0, src1 };
  const int  gs      = std::max(6, bitDepth - 6);
  const int  sg      = std::max(1, bitDepth - 11);
  const int  sd      = std::max(4, bitDepth - 8);
  // Velocity bound: 32 up to 12 bits, 128 at 14.
  const int  limit   = 1 << std::max(5, bitDepth - 7);
  // At 10 bits shift 5 and offset 16 + 16384; at 14 bits shift 1 and offset 1 + 16384.
  const int  shift   = 15 - bitDepth;
  const int  offset  = (1 << (shift - 1)) + 16384;
  // One stride for both lists; gradients at a block edge read one sample past it, so sources need
  // at least a one-sample border.
  auto       at      = [&](int l, int x, int y) { return int(src[l][y * srcStride + x]); };
  auto       gradX   = [&](int l, int x, int y) { return (at(l, x + 1, y) >> gs) - (at(l, x - 1, y) >> gs); };
  auto       gradY   = [&](int l, int x, int y) { return (at(l, x, y + 1) >> gs) - (at(l, x, y - 1) >> gs); };
  // Floor of log2 for v of 1 or more: 1 gives 0, 40 gives 5.
  auto       log2Of  = [](int64_t v) {
    int n = 0;
    while (v > 1)
    {
      v >>= 1;
      n++;
    }
    return n;
  };
  // Width and height are taken in 4x4 sub-blocks; each gets its own velocity from a 6x6 window one
  // sample wider on every side.
  for (int by = 0; by < height; by += 4)
  {
    for (int bx = 0; bx < width; bx += 4)
    {
      // Window positions outside the block take the nearest block position.
      int64_t absGX = 0, absGY = 0, dIX = 0, dIY = 0, gyGx = 0;
      for (int wy = by - 1; wy <= by + 4; wy++)
      {
        for (int wx = bx - 1; wx <= bx + 4; wx++)
        {
          // Clamping repeats block-edge positions in the window instead of reading outside the
          // block for the sums.
          const int x  = std::min(std::max(wx, 0), width - 1);
          const int y  = std::min(std::max(wy, 0), height - 1);
          const int gx = (gradX(0, x, y) + gradX(1, x, y)) >> sg;
          const int gy = (gradY(0, x, y) + gradY(1, x, y)) >> sg;
          const int d  = (at(1, x, y) >> sd) - (at(0, x, y) >> sd);
          absGX += std::abs(gx);
          absGY += std::abs(gy);
          dIX += signOf(gx) * d;
          dIY += signOf(gy) * d;
          gyGx += signOf(gy) * gx;
        }
      }
      // Zero when the gradients sum to 0; else e.g. absGX 40 and dIX 12 give (96 >> 5) = 3,
      // clamped to ±limit.
      const int64_t vx = absGX > 0 ? std::min<int64_t>(std::max<int64_t>((dIX * 8) >> log2Of(absGX), -limit), limit) : 0;
      // vy depends on vx through the cross term, so vx must be computed first.
      const int64_t vy =
        absGY > 0 ? std::min<int64_t>(std::max<int64_t>((dIY * 8 - ((gyGx * vx) >> 1)) >> log2Of(absGY), -limit), limit)
                  : 0;
      for (int y = by; y < by + 4; y++)
      {
        for (int x = bx; x < bx + 4; x++)
        {
          const int64_t b = correction(vx, gradX(0, x, y) - gradX(1, x, y), vy, gradY(0, x, y) - gradY(1, x, y));
          // As in addBIOAvg, the rounded sum wraps to 16 bits before the clip against the 16-bit
          // bounds.
          const Pel     v = low16(shifted(int64_t(at(0, x, y)) + at(1, x, y) + offset + b, shift));
          dst[y * dstStride + x] = std::min(std::max(v, low16(clpRng.min)), low16(clpRng.max));
        }
      }
    }
  }
}

void applyPROF(Pel* dst, int dstStride, const Pel* src, int srcStride, int width, int height, const Pel* gradX,
               const Pel* gradY, int gradStride, const int* dMvX, const int* dMvY, int dMvStride, int shift,
               Pel offset, const ClpRng& clpRng)
{
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int     g = y * gradStride + x;
      const int     k = y * width + x;
      // The motion differences use width as their row stride; at 10 bits shift 4 and offset 8200
      // round and remove the intermediate bias before clipping.
      const int64_t v = (int64_t(src[y * srcStride + x]) + offset + correction(gradX[g], dMvX[k], gradY[g], dMvY[k]))
                        >> shift;
      dst[y * dstStride + x] = low16(clipped(v, clpRng));
    }
  }
}

template<bool BOTH>
void applyBiPROF(Pel* dst, int dstStride, const Pel* src0, const Pel* src1, int srcStride, int width, int height,
                 const Pel* gradX0, const Pel* gradY0, const Pel* gradX1, const Pel* gradY1, int gradStride,
                 const int* dMvX0, const int* dMvY0, const int* dMvX1, const int* dMvY1, int unused, int8_t w0,
                 const ClpRng& clpRng)
{
  // Derived from the range's bit depth, not from arguments: at 10 bits shift 7 and offset 64 +
  // 65536, the 65536 being 8192 times the weight total of 8.
  const int     shift  = std::max(2, 14 - clpRng.bd) + 3;
  const int64_t offset = (int64_t(1) << (shift - 1)) + 0x2000 * 8;
  // Weights always sum to 8: w0 -2 gives w1 10.
  const int8_t  w1     = static_cast<int8_t>(8 - w0);
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width; x++)
    {
      const int     g  = y * gradStride + x;
      // The 16 motion differences repeat in a 4x4 pattern across the block.
      const int     k  = (y % 4) * 4 + x % 4;
      const int64_t p1 = src0[y * srcStride + x] + correction(gradX0[g], dMvX0[k], gradY0[g], dMvY0[k]);
      // Without BOTH the second list adds no correction.
      const int64_t p2 =
        src1[y * srcStride + x] + (BOTH ? correction(gradX1[g], dMvX1[k], gradY1[g], dMvY1[k]) : 0);
      // With p1 = p2 = 1000 and w0 = 4 at 10 bits: 8000 + 65600 = 73600, >> 7 is 575.
      dst[y * dstStride + x] = low16(clipped(shifted(p1 * w0 + offset + p2 * w1, shift), clpRng));
    }
  }
}

template void applyBiPROF<false>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*, const Pel*,
                                 const Pel*, int, const int*, const int*, const int*, const int*, int, int8_t,
                                 const ClpRng&);
template void applyBiPROF<true>(Pel*, int, const Pel*, const Pel*, int, int, int, const Pel*, const Pel*, const Pel*,
                                const Pel*, int, const int*, const int*, const int*, const int*, int, int8_t,
                                const ClpRng&);

void roundIntVector(int* values, int count, unsigned shift, int limit)
{
  for (int i = 0; i < count; i++)
  {
    const int64_t v       = values[i];
    // Ties round toward zero: with shift 7, 64 gives 0, 65 gives 1 and -65 gives -1. Shift must be
    // at least 1 for 1 << (shift - 1).
    const int64_t rounded = (v + (int64_t(1) << (shift - 1)) - (v >= 0 ? 1 : 0)) >> shift;
    // The result is held to -limit..limit - 1, e.g. -64..63.
    values[i]             = static_cast<int>(std::min<int64_t>(std::max<int64_t>(rounded, -limit), limit - 1));
  }
}
}   // namespace Reference
}   // namespace KernelCheck
