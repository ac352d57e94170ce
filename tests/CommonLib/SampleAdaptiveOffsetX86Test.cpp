// The vector edge-offset row kernel against the scalar one on random rows:
// every neighbour direction, runs shorter and longer than one vector step
// at every start, offsets that clip at the bounds and offsets beyond 16 bits
// (left to the scalar kernel), equal samples that make the middle class.

#include "CommonLib/SampleAdaptiveOffset.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if ORVO_ENABLE_AVX2
TEST(SampleAdaptiveOffsetX86, EdgeOffsetRowsMatchTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const int           stride = 80;
  KernelCheck::Random rng(5);
  std::vector<Pel>    src(size_t(3 * stride));
  const Pel*          row = src.data() + stride + 1;   // the middle row, one sample in
  const ptrdiff_t     neighbours[][2] = { { -1, 1 }, { -stride, stride }, { -stride - 1, stride + 1 },
                                          { -stride + 1, stride - 1 } };
  const int           offsetRanges[]  = { 7, 1023, 70000 };
  for (int bitDepth: { 8, 10 })
  {
    const int hi = (1 << bitDepth) - 1;
    for (int range: offsetRanges)
    {
      for (const auto& n: neighbours)
      {
        for (int begin: { 0, 3 })
        {
          for (int end = begin; end <= stride - 2; end += 5)
          {
            for (Pel& s: src)
            {
              // Few distinct values, so that neighbours are often equal.
              s = Pel(rng.uniform(0, 3) == 0 ? hi : rng.uniform(0, 4) * (hi / 4));
            }
            const int offsets[5] = { rng.uniform(0, range), rng.uniform(0, range), 0, -rng.uniform(0, range),
                                     -rng.uniform(0, range) };
            std::vector<Pel> expected(size_t(stride), Pel(-5));
            std::vector<Pel> actual = expected;
            SampleAdaptiveOffset::edgeOffsetRow(row, expected.data(), n[0], n[1], begin, end, offsets, 0, hi);
            SampleAdaptiveOffset::edgeOffsetRowX86(row, actual.data(), n[0], n[1], begin, end, offsets, 0, hi);
            EXPECT_EQ(expected, actual) << "samples " << begin << ".." << end << ", neighbours " << n[0] << ","
                                        << n[1] << ", offsets up to " << range << ", bit depth " << bitDepth;
          }
        }
      }
    }
  }
}
#endif
