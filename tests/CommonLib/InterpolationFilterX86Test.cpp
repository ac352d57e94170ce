// The vector interpolation kernels slot by slot against the scalar kernels:
// every tap count, direction and pass, bit depths 8, 10 and 12, with and
// without the refinement-search form, on the widths the decoder asks for
// and on odd widths.

#include "CommonLib/InterpolationFilter.h"
#include "support/CheckText.h"
#include "support/InterpolationCheck.h"

#include <gtest/gtest.h>

#include <vector>

#if ORVO_ENABLE_AVX2
using InterpolationCheck::FilterCase;

namespace
{
const int TAPS[3] = { NTAPS_LUMA, NTAPS_CHROMA, NTAPS_BILINEAR };

// A few rows of the tap count's table: the half-sample row, both ends and
// one asymmetric row.
std::vector<const TFilterCoeff*> rowsOf(int taps)
{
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
  return c.taps == NTAPS_BILINEAR && c.last && c.dmvr && c.bitDepth <= 10 && c.width % 4 == 0;
}
}   // namespace

TEST(InterpolationFilterX86, EveryFilterSlotMatchesTheScalarSlot)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const InterpolationFilter scalar;
  InterpolationFilter       vector;
  vector.m_filterHorKernels[0][0][0] = nullptr;
  vector.initInterpolationFilter(true);
  if (vector.m_filterHorKernels[0][0][0] == nullptr)
  {
    GTEST_SKIP() << "vector kernels forced off";
  }
  const int widths[]  = { 4, 8, 12, 16, 20, 24, 32, 64, 128, 1, 2, 3, 5, 6, 7, 11, 18, 36 };
  const int heights[] = { 1, 4, 7, 16 };
  uint32_t  seed      = 1;
  for (int t = 0; t < 3; t++)
  {
    for (bool vertical: { false, true })
    {
      for (int first = 0; first < 2; first++)
      {
        for (int last = 0; last < 2; last++)
        {
          const auto tested    = (vertical ? vector.m_filterVerKernels : vector.m_filterHorKernels)[t][first][last];
          const auto reference = (vertical ? scalar.m_filterVerKernels : scalar.m_filterHorKernels)[t][first][last];
          for (int bitDepth: { 8, 10, 12 })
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
  vector.m_filterHorKernels[2][0][1] = nullptr;
  vector.initInterpolationFilter(true);
  if (vector.m_filterHorKernels[2][0][1] == nullptr)
  {
    GTEST_SKIP() << "vector kernels forced off";
  }
  Pel          src[32 * 8] = {};
  Pel          dst[32 * 8] = {};
  const ClpRng clp         = KernelCheck::clpRngForBitDepth(10);
  for (auto kernel: { vector.m_filterHorKernels[2][0][1], vector.m_filterVerKernels[2][1][1] })
  {
    const std::string what =
      exceptionText([&] { kernel(clp, src + 32, 32, dst, 32, 8, 4, InterpolationFilter::m_bilinearFilterPrec4[4], true); });
    EXPECT_EQ(what, checkMessage("simdInterpolateN2_10BIT_M4", "../source/Lib/CommonLib/x86/avx/../InterpolationFilterX86",
                                 1021, "Not Supported"));
  }
  // Width 6 and bit depth 12 are computed.
  const ClpRng clp12 = KernelCheck::clpRngForBitDepth(12);
  vector.m_filterHorKernels[2][0][1](clp, src + 32, 32, dst, 32, 6, 4, InterpolationFilter::m_bilinearFilterPrec4[4],
                                     true);
  vector.m_filterHorKernels[2][0][1](clp12, src + 32, 32, dst, 32, 8, 4,
                                     InterpolationFilter::m_bilinearFilterPrec4[4], true);
}
#endif
