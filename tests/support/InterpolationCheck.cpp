/*
 * Checks interpolation filter and copy kernels against per-sample references written out from the
 * shift, offset and clipping of each pass. shapeOf picks the shift and rounding offset for a
 * FilterCase, store clamps on the last pass and keeps 16 bits, and referenceFilter and
 * referenceCopy apply them sample by sample. Each check draws a Source from a seeded generator,
 * fills expected and actual planes with the same guard value, runs the expectation and then the
 * kernel under test, and compares the whole storage.
 */
#include "support/InterpolationCheck.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace InterpolationCheck
{
namespace
{
// Both destination planes start with this value everywhere, so a sample the kernel writes outside
// its block differs from the expectation.
const Pel GUARD = Pel(0x5a5a);

// A source plane wide enough for the filter reach on every side.
struct Source
{
  KernelCheck::Plane plane;

  // The whole storage, margins included, is filled, so taps reaching past the block read defined
  // values. A first pass reads samples of the bit depth, e.g. 0..1023 at 10 bits; later passes
  // read intermediate values reaching 4000 beyond ±IF_INTERNAL_OFFS.
  Source(const FilterCase& c, KernelCheck::Random& rng) : plane(c.width, c.height)
  {
    const int maxSample = (1 << c.bitDepth) - 1;
    if (c.first)
    {
      plane.fill(rng, 0, maxSample);
    }
    else
    {
      plane.fill(rng, -IF_INTERNAL_OFFS - 4000, IF_INTERNAL_OFFS + 4000);
    }
  }
};

struct Shape
{
  int64_t shift;
  int64_t offset;
};

// Shift and rounding offset of one pass. At 10 bits headroom is 4: first-only gives shift 2 and
// offset -32768, i.e. sum/4 - 8192 rounded down; last-only gives shift 10 and offset 512 +
// 8192*64. Headroom never drops below 2, so 12-bit and deeper cases all use 2.
Shape shapeOf(const FilterCase& c)
{
  const int64_t headroom = std::max(2, 14 - c.bitDepth);
  if (c.dmvr)
  {
    return c.first ? Shape{ c.bitDepth - 6, int64_t(1) << (c.bitDepth - 7) } : Shape{ 4, 8 };
  }
  if (c.first && c.last)
  {
    return { 6, 32 };
  }
  if (c.first)
  {
    return { 6 - headroom, -8192 * (int64_t(1) << (6 - headroom)) };
  }
  if (c.last)
  {
    return { 6 + headroom, (int64_t(1) << (5 + headroom)) + 8192 * 64 };
  }
  return { 6, 0 };
}

// Only the last pass clamps to the sample range; other values keep just their low 16 bits, as a
// 16-bit destination would.
Pel store(int64_t v, const FilterCase& c)
{
  if (c.last)
  {
    v = std::clamp<int64_t>(v, 0, (1 << c.bitDepth) - 1);
  }
  return Pel(uint16_t(uint64_t(v)));
}

ClpRng rangeOf(const FilterCase& c) { return KernelCheck::clpRngForBitDepth(c.bitDepth); }

::testing::AssertionResult compare(const FilterCase& c, const KernelCheck::Plane& expected,
                                   const KernelCheck::Plane& actual)
{
  ::testing::AssertionResult r = KernelCheck::samePlanes("interpolation", expected, actual);
  if (!r)
  {
    r << " in case " << describe(c);
  }
  return r;
}
}   // namespace

std::string describe(const FilterCase& c)
{
  std::ostringstream s;
  // Reads e.g. "8-tap vertical first 10-bit 16x4"; taps 0 reads as "copy".
  s << (c.taps == 0 ? std::string("copy") : std::to_string(c.taps) + "-tap") << (c.vertical ? " vertical" : " horizontal")
    << (c.first ? " first" : "") << (c.last ? " last" : "") << " " << c.bitDepth << "-bit" << (c.dmvr ? " dmvr" : "")
    << " " << c.width << "x" << c.height;
  return s.str();
}

void referenceFilter(const FilterCase& c, const Pel* src, int srcStride, Pel* dst, int dstStride,
                     const TFilterCoeff* coeff)
{
  const Shape s = shapeOf(c);
  for (int y = 0; y < c.height; y++)
  {
    for (int x = 0; x < c.width; x++)
    {
      int64_t sum = 0;
      for (int k = 0; k < c.taps; k++)
      {
        // Tap k sits at offset d from the output: for 8 taps d runs -3..4, for 4 taps -1..2, so
        // positions left of or above the block come from the source margin.
        const int d  = k - (c.taps / 2 - 1);
        const int sx = c.vertical ? x : x + d;
        const int sy = c.vertical ? y + d : y;
        sum += int64_t(coeff[k]) * src[sy * srcStride + sx];
      }
      // The 64-bit sum cannot overflow; with taps 0 the sum is 0 and only the shifted offset is
      // stored.
      dst[y * dstStride + x] = store((sum + s.offset) >> s.shift, c);
    }
  }
}

void referenceCopy(const FilterCase& c, const Pel* src, int srcStride, Pel* dst, int dstStride)
{
  const int64_t headroom = std::max(2, 14 - c.bitDepth);
  for (int y = 0; y < c.height; y++)
  {
    for (int x = 0; x < c.width; x++)
    {
      const int64_t v   = src[y * srcStride + x];
      int64_t       out = v;
      // Refinement copies with exactly one of first or last rescale to 10 bits: 8-bit samples are
      // multiplied by 4, 12-bit ones become (v + 2) >> 2. With both or neither of first and last,
      // values pass unchanged.
      if (c.first != c.last && c.dmvr)
      {
        out = c.bitDepth <= 10 ? v * (int64_t(1) << (10 - c.bitDepth))
                               : (v + (int64_t(1) << (c.bitDepth - 11))) >> (c.bitDepth - 10);
      }
      else if (c.first && !c.last)
      {
        // At 10 bits this is v*16 - 8192, so sample 0 maps to -8192.
        out = v * (int64_t(1) << headroom) - 8192;
      }
      else if (!c.first && c.last)
      {
        // The inverse with rounding: at 10 bits (v + 8192 + 8) >> 4, clamped to 0..1023.
        out = std::clamp<int64_t>((v + 8192 + (int64_t(1) << (headroom - 1))) >> headroom, 0,
                                  (1 << c.bitDepth) - 1);
      }
      dst[y * dstStride + x] = Pel(uint16_t(uint64_t(out)));
    }
  }
}

namespace
{
::testing::AssertionResult checkFilterWith(InterpolationFilter::FilterKernel tested, const FilterCase& c,
                                           const TFilterCoeff* coeff, uint32_t seed,
                                           const std::function<void(const Source&, KernelCheck::Plane&)>& expect)
{
  // The source is drawn first from the seed, so the same seed reproduces the same inputs; expect
  // fills expected before the tested kernel runs on the same source.
  KernelCheck::Random rng(seed);
  Source              src(c, rng);
  KernelCheck::Plane  expected(c.width, c.height);
  KernelCheck::Plane  actual(c.width, c.height);
  expected.fill(GUARD);
  actual.fill(GUARD);
  expect(src, expected);
  tested(rangeOf(c), src.plane.origin(), src.plane.stride(), actual.origin(), actual.stride(), c.width, c.height,
         coeff, c.dmvr);
  return compare(c, expected, actual);
}
}   // namespace

::testing::AssertionResult checkFilter(InterpolationFilter::FilterKernel tested, const FilterCase& c,
                                       const TFilterCoeff* coeff, uint32_t seed)
{
  return checkFilterWith(tested, c, coeff, seed, [&](const Source& src, KernelCheck::Plane& expected) {
    referenceFilter(c, src.plane.origin(), src.plane.stride(), expected.origin(), expected.stride(), coeff);
  });
}

::testing::AssertionResult checkFilterAgainst(InterpolationFilter::FilterKernel tested,
                                              InterpolationFilter::FilterKernel reference, const FilterCase& c,
                                              const TFilterCoeff* coeff, uint32_t seed)
{
  // The reference kernel gets exactly the arguments the tested kernel gets, including the
  // refinement flag.
  return checkFilterWith(tested, c, coeff, seed, [&](const Source& src, KernelCheck::Plane& expected) {
    reference(rangeOf(c), src.plane.origin(), src.plane.stride(), expected.origin(), expected.stride(), c.width,
              c.height, coeff, c.dmvr);
  });
}

::testing::AssertionResult checkCopy(InterpolationFilter::CopyKernel tested, const FilterCase& c, uint32_t seed)
{
  KernelCheck::Random rng(seed);
  Source              src(c, rng);
  KernelCheck::Plane  expected(c.width, c.height);
  KernelCheck::Plane  actual(c.width, c.height);
  expected.fill(GUARD);
  actual.fill(GUARD);
  referenceCopy(c, src.plane.origin(), src.plane.stride(), expected.origin(), expected.stride());
  tested(rangeOf(c), src.plane.origin(), src.plane.stride(), actual.origin(), actual.stride(), c.width, c.height,
         c.dmvr);
  return compare(c, expected, actual);
}
}   // namespace InterpolationCheck
