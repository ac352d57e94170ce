// The vector intra row kernels against the scalar ones on random inputs:
// planar rows and the 10-bit PDPC blend at every width the predictor hands
// them (and widths the vector code leaves to the scalar one), rows written
// into a plane with a guard margin that catches stray writes.

#include "CommonLib/IntraPrediction.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if ORVO_ENABLE_AVX2
namespace
{
const int WIDTHS[]  = { 1, 2, 4, 8, 12, 16, 24, 32, 64, 128 };
const int HEIGHTS[] = { 1, 4, 7, 32, 128 };

std::string shapeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
}   // namespace

TEST(IntraPredictionX86, PlanarRowsMatchTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const IntraPrediction vector;
  ASSERT_NE(vector.m_planarRowsKernel, &IntraPrediction::planarRows);
  KernelCheck::Random rng(7);
  for (int w: WIDTHS)
  {
    for (int h: HEIGHTS)
    {
      // Column terms as the planar predictor forms them for samples of up to
      // 12 bits: top << (m + n), steps and row parts of that order, left
      // weights below 1 << 14.
      std::vector<int> column(static_cast<size_t>(w)), step(static_cast<size_t>(w)), rowPart(static_cast<size_t>(w));
      std::vector<Pel> left(static_cast<size_t>(h)), weight(static_cast<size_t>(w));
      for (int x = 0; x < w; x++)
      {
        column[size_t(x)]  = rng.uniform(0, 4095) << 14;
        step[size_t(x)]    = rng.uniform(-4095, 4095) * 128;
        rowPart[size_t(x)] = rng.uniform(0, 4095 << 14);
        weight[size_t(x)]  = Pel(rng.uniform(0, 127 * 128));
      }
      for (Pel& l: left)
      {
        l = Pel(rng.uniform(0, 4095));
      }
      KernelCheck::Plane expected(w, h), actual(w, h);
      expected.fill(Pel(-3));
      actual.fill(Pel(-3));
      std::vector<int> columnCopy = column;
      IntraPrediction::planarRows(column.data(), step.data(), expected.origin(), expected.stride(), w, h, left.data(),
                                  weight.data(), rowPart.data(), 15);
      vector.m_planarRowsKernel(columnCopy.data(), step.data(), actual.origin(), actual.stride(), w, h, left.data(),
                                weight.data(), rowPart.data(), 15);
      EXPECT_TRUE(KernelCheck::samePlanes(shapeText(w, h).c_str(), expected, actual));
    }
  }
}

TEST(IntraPredictionX86, PdpcRowsOfTenBitSamplesMatchTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const IntraPrediction vector;
  ASSERT_NE(vector.m_pdpcRows10Kernel, &IntraPrediction::pdpcRows<uint16_t>);
  KernelCheck::Random rng(11);
  for (int w: WIDTHS)
  {
    for (int h: HEIGHTS)
    {
      // The left line down a column of a reference array (stride 3), the
      // weights of any scale, a zero row weight beyond the rows that blend
      // the sample above.
      std::vector<Pel> above(static_cast<size_t>(w)), left(static_cast<size_t>(3 * h)), wLeft(static_cast<size_t>(w));
      std::vector<Pel> wAbove(static_cast<size_t>(h));
      for (Pel& a: above)
      {
        a = Pel(rng.uniform(0, 1023));
      }
      for (Pel& l: left)
      {
        l = Pel(rng.uniform(0, 1023));
      }
      for (Pel& wt: wLeft)
      {
        wt = Pel(32 >> rng.uniform(0, 6));
      }
      for (Pel& wt: wAbove)
      {
        wt = Pel(rng.uniform(0, 3) == 0 ? 0 : 32 >> rng.uniform(0, 6));
      }
      KernelCheck::Plane expected(w, h), actual(w, h);
      expected.fill(rng, 0, 1023);
      actual = expected;
      IntraPrediction::pdpcRows<uint16_t>(expected.origin(), expected.stride(), above.data(), left.data(), 3,
                                          wLeft.data(), wAbove.data(), w, h);
      vector.m_pdpcRows10Kernel(actual.origin(), actual.stride(), above.data(), left.data(), 3, wLeft.data(),
                                wAbove.data(), w, h);
      EXPECT_TRUE(KernelCheck::samePlanes(shapeText(w, h).c_str(), expected, actual));
    }
  }
}
#endif
