// The vector interpolation kernels slot by slot against the scalar kernels:
// every tap count, direction and pass, bit depths 8, 10, 12 and 16, with and
// without the refinement-search form, on the widths the decoder asks for
// and on odd widths.

#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "CommonLib/Unit.h"
#include "support/CheckText.h"
#include "support/InterpolationCheck.h"

#include <gtest/gtest.h>

#include <vector>

#if ORVO_ENABLE_AVX2
using InterpolationCheck::FilterCase;

namespace
{
// The test pairs index t of the kernel tables with TAPS[t], so this order must follow the tables'
// first index; index 2 is the bilinear slot the second test uses.
const int TAPS[3] = { NTAPS_LUMA, NTAPS_CHROMA, NTAPS_BILINEAR };

// A few rows of the tap count's table: the half-sample row, both ends and
// one asymmetric row.
std::vector<const TFilterCoeff*> rowsOf(int taps)
{
  // Any tap count other than luma or chroma falls to the default and gets bilinear rows.
  switch (taps)
  {
  case NTAPS_LUMA:
    return { InterpolationFilter::m_lumaFilter[1], InterpolationFilter::m_lumaFilter[8],
             InterpolationFilter::m_lumaFilter[15], InterpolationFilter::m_lumaFilter4x4[5],
             InterpolationFilter::m_lumaAltHpelIFilter };
  case NTAPS_CHROMA:
    return { InterpolationFilter::m_chromaFilter[1], InterpolationFilter::m_chromaFilter[16],
             InterpolationFilter::m_chromaFilter[27] };
  default:
    return { InterpolationFilter::m_bilinearFilterPrec4[3], InterpolationFilter::m_bilinearFilterPrec4[8],
             InterpolationFilter::m_bilinearFilter[13] };
  }
}

// The 2-tap last passes refuse the refinement form on 4-multiple widths up
// to 10 bits, a request no caller makes.
bool refused(const FilterCase& c)
{
  // This skip depends only on the case, not on the coefficient row. Example: bilinear, last pass,
  // refinement form, 10 bits, width 8 is skipped; width 6 or 12 bits is still compared. The second
  // test checks that the skipped cases raise an error.
  return c.taps == NTAPS_BILINEAR && c.last && c.dmvr && c.bitDepth <= 10 && c.width % 4 == 0;
}
}   // namespace

TEST(InterpolationFilterX86, EveryFilterSlotMatchesTheScalarSlot)
{
  // This skips the test when the processor cannot run the vector kernels.
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const InterpolationFilter scalar;
  InterpolationFilter       vector;
  // The slot is cleared before init. If init leaves it null, no vector kernel was installed, and
  // comparing the scalar kernel with itself would prove nothing.
  vector.m_filterHorKernels[0][0][0] = nullptr;
  vector.initInterpolationFilter(true);
  if (vector.m_filterHorKernels[0][0][0] == nullptr)
  {
    GTEST_SKIP() << "vector kernels forced off";
  }
  // Widths from 1 on leave remainders after whole groups of 4 or 8 samples, so the tail paths of
  // each kernel run.
  const int widths[]  = { 4, 8, 12, 16, 20, 24, 32, 64, 128, 1, 2, 3, 5, 6, 7, 11, 18, 36 };
  const int heights[] = { 1, 4, 7, 16 };
  // The seed grows by one per comparison. Each call gets fresh random input, and a failure still
  // repeats on the next run.
  uint32_t  seed      = 1;
  for (int t = 0; t < 3; t++)
  {
    for (bool vertical: { false, true })
    {
      for (int first = 0; first < 2; first++)
      {
        for (int last = 0; last < 2; last++)
        {
          // The kernel under test and the reference come from the same [taps][first][last] slot;
          // the int loop counters serve as 0/1 indices.
          const auto tested    = (vertical ? vector.m_filterVerKernels : vector.m_filterHorKernels)[t][first][last];
          const auto reference = (vertical ? scalar.m_filterVerKernels : scalar.m_filterHorKernels)[t][first][last];
          // At 16 bits clipped values leave the 16-bit range: the vector
          // kernels keep the scalar kernel's narrowing there too.
          for (int bitDepth: { 8, 10, 12, 16 })
          {
            for (bool dmvr: { false, true })
            {
              for (int w: widths)
              {
                for (int h: heights)
                {
                  const FilterCase c{ TAPS[t], vertical, first != 0, last != 0, bitDepth, dmvr, w, h };
                  for (const TFilterCoeff* coeff: rowsOf(TAPS[t]))
                  {
                    if (refused(c))
                    {
                      continue;
                    }
                    // The first mismatch stops the test, so one faulty kernel does not flood the
                    // output across the remaining loop iterations.
                    ASSERT_TRUE(InterpolationCheck::checkFilterAgainst(tested, reference, c, coeff, seed++));
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(InterpolationFilterX86, BilinearLastPassRefusesTheRefinementForm)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  InterpolationFilter vector;
  // Slot [2][0][1] is the bilinear horizontal kernel that is not first but is last. It is cleared
  // so init can be seen filling it.
  vector.m_filterHorKernels[2][0][1] = nullptr;
  vector.initInterpolationFilter(true);
  if (vector.m_filterHorKernels[2][0][1] == nullptr)
  {
    GTEST_SKIP() << "vector kernels forced off";
  }
  Pel          src[32 * 8] = {};
  Pel          dst[32 * 8] = {};
  const ClpRng clp         = KernelCheck::clpRngForBitDepth(10);
  // These are the horizontal and vertical bilinear last passes, the two kernels the refusal
  // applies to.
  for (auto kernel: { vector.m_filterHorKernels[2][0][1], vector.m_filterVerKernels[2][1][1] })
  {
    const std::string what =
      exceptionText([&] { kernel(clp, src + 32, 32, dst, 32, 8, 4, InterpolationFilter::m_bilinearFilterPrec4[4], true); });
    // The expected text names the kernel, its source path and the check line, so moving that check
    // changes this string.
    EXPECT_EQ(what, checkMessage("simdInterpolateN2_10BIT_M4", "../source/Lib/CommonLib/x86/avx/../InterpolationFilterX86",
                                 1021, "Not Supported"));
  }
  // Width 6 and bit depth 12 are computed.
  const ClpRng clp12 = KernelCheck::clpRngForBitDepth(12);
  // Width 6 is not a multiple of 4, so this call must compute; an exception here fails the test.
  vector.m_filterHorKernels[2][0][1](clp, src + 32, 32, dst, 32, 6, 4, InterpolationFilter::m_bilinearFilterPrec4[4],
                                     true);
  // At 12 bits the same width-8 refinement call is outside the refused range and must compute.
  vector.m_filterHorKernels[2][0][1](clp12, src + 32, 32, dst, 32, 8, 4,
                                     InterpolationFilter::m_bilinearFilterPrec4[4], true);
}
// Triangle blending of every table size, both split directions, luma and
// chroma, 8, 10 and 12 bits, against the scalar kernel.
TEST(InterpolationFilterX86, TriangleBlendingMatchesTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  initROM();
  InterpolationFilter vector;
  vector.initInterpolationFilter(true);
  // If init left the scalar blending function in place, the vector path is off and there is
  // nothing to compare.
  if (vector.m_weightedTriangleKernel == &InterpolationFilter::xWeightedTriangleBlk)
  {
    GTEST_SKIP() << "vector kernels forced off";
  }
  uint32_t seed = 900;
  for (int bd: { 8, 10, 12 })
  {
    // The bit depth reaches the kernels only through the chain from prediction unit to coding unit
    // to slice, whose clip range setDefaultClpRng takes from this SPS.
    auto sps                            = std::make_shared<SPS>();
    sps->bit_depth[CHANNEL_TYPE_LUMA]   = bd;
    sps->bit_depth[CHANNEL_TYPE_CHROMA] = bd;
    Slice slice;
    slice.setDefaultClpRng(*sps);
    CodingUnit cu;
    cu.slice = &slice;
    PredictionUnit pu;
    pu.cu = &cu;
    // Widths and heights run through powers of two from 2 to 128, giving 49 sizes per bit depth.
    for (int w = 2; w <= 128; w *= 2)
    {
      for (int h = 2; h <= 128; h *= 2)
      {
        KernelCheck::Random rng(seed++);
        KernelCheck::Plane  p0(w, h), p1(w, h), expected(w, h), actual(w, h);
        // The inputs reach 2048 past the signed 14-bit range on both sides, so the clipping and
        // rounding at the limits are exercised.
        p0.fill(rng, -8192 - 2048, 8191 + 2048);
        p1.fill(rng, -8192 - 2048, 8191 + 2048);
        auto unitBuf = [&](KernelCheck::Plane& plane) {
          // All three component buffers alias the one plane, so whichever component is blended
          // reads and writes that plane at size w by h.
          PelUnitBuf b(CHROMA_444, PelUnitBuf::UnitBufBuffers());
          for (int k = 0; k < 3; k++)
          {
            b.bufs.push_back(PelBuf(plane.origin(), plane.stride(), SizeType(w), SizeType(h)));
          }
          return b;
        };
        PelUnitBuf s0 = unitBuf(p0), s1 = unitBuf(p1);
        for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cr })
        {
          for (bool splitDir: { false, true })
          {
            // Both outputs start from the same marker. A sample that only one kernel writes then
            // shows up as a difference.
            expected.fill(Pel(0x5a5a));
            actual.fill(Pel(0x5a5a));
            PelUnitBuf e = unitBuf(expected), a = unitBuf(actual);
            InterpolationFilter::xWeightedTriangleBlk(pu, uint32_t(w), uint32_t(h), comp, splitDir, e, s0, s1);
            vector.m_weightedTriangleKernel(pu, uint32_t(w), uint32_t(h), comp, splitDir, a, s0, s1);
            ASSERT_TRUE(KernelCheck::samePlanes("triangle", expected, actual))
              << w << "x" << h << ", component " << comp << ", direction " << splitDir << ", bit depth " << bd;
          }
        }
      }
    }
  }
}
#endif
