// The vector affine-gradient kernels against a plain reference written from
// their arithmetic: Sobel gradients with repeated borders and the normal
// equations of the four- and six-parameter models.

#include "CommonLib/AffineGradientSearch.h"
#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if ORVO_ENABLE_AVX2
namespace
{
// Applies the 3x3 Sobel operator to interior samples only. In each row the two edge columns then
// copy their inner neighbour, and afterwards rows 0 and h - 1 copy rows 1 and h - 2, corners
// included. The function needs w and h of at least 3.
void referenceSobel(bool horizontal, const Pel* p, int ps, int* g, int gs, int w, int h)
{
  auto P = [&](int x, int y) { return int(p[y * ps + x]); };
  for (int y = 1; y < h - 1; y++)
  {
    for (int x = 1; x < w - 1; x++)
    {
      // The horizontal case takes the right column minus the left with weights 1, 2, 1, and the
      // vertical case takes the row below minus the row above.
      g[y * gs + x] = horizontal ? (P(x + 1, y - 1) + 2 * P(x + 1, y) + P(x + 1, y + 1))
                                     - (P(x - 1, y - 1) + 2 * P(x - 1, y) + P(x - 1, y + 1))
                                 : (P(x - 1, y + 1) + 2 * P(x, y + 1) + P(x + 1, y + 1))
                                     - (P(x - 1, y - 1) + 2 * P(x, y - 1) + P(x + 1, y - 1));
    }
    g[y * gs]         = g[y * gs + 1];
    g[y * gs + w - 1] = g[y * gs + w - 2];
  }
  for (int x = 0; x < w; x++)
  {
    g[x]                = g[gs + x];
    g[(h - 1) * gs + x] = g[(h - 2) * gs + x];
  }
}

// Adds onto m, so existing contents are kept. Rows 1..n hold the system: columns 0..n-1 are the
// matrix, built as an upper triangle and then mirrored, and column n is the right-hand side,
// weighted by 8 times the residual. Row 0 is never touched.
void referenceEquations(const Pel* r, const int* gx, const int* gy, int gs, int64_t (*m)[7], int w, int h, bool six)
{
  const int n = six ? 6 : 4;
  for (int y = 0; y < h; y++)
  {
    for (int x = 0; x < w; x++)
    {
      const int64_t X = gx[y * gs + x], Y = gy[y * gs + x];
      // Each sample uses the centre of its 4x4 subblock. For x = 5, for example, cx = 4 + 2 = 6.
      const int64_t cx = 4 * (x / 4) + 2, cy = 4 * (y / 4) + 2;
      // The four-parameter model uses {X, cx·X + cy·Y, Y, cy·X − cx·Y}. The six-parameter model
      // uses {X, cx·X, Y, cx·Y, cy·X, cy·Y}.
      const int64_t c[6] = { X, six ? cx * X : cx * X + cy * Y, Y, six ? cx * Y : cy * X - cx * Y, cy * X, cy * Y };
      for (int k = 0; k < n; k++)
      {
        for (int l = k; l < n; l++)
        {
          m[k + 1][l] += c[k] * c[l];
        }
        m[k + 1][n] += c[k] * 8 * r[y * gs + x];
      }
    }
  }
  for (int k = 0; k < n; k++)
  {
    for (int l = k + 1; l < n; l++)
    {
      m[l + 1][k] = m[k + 1][l];
    }
  }
}

AffineGradientSearch installed()
{
  AffineGradientSearch s;
  s.initAffineGradientSearchX86();
  return s;
}
}   // namespace

TEST(AffineGradientSearch, SobelKernelsMatchTheReference)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const AffineGradientSearch s = installed();
  KernelCheck::Random        rng(3);
  for (int w: { 4, 8, 12, 16, 20, 32, 64, 128 })
  {
    for (int h: { 2, 4, 6, 16, 64 })
    {
      KernelCheck::Plane pred(w, h);
      pred.fill(rng, -8192, 8191);
      // The gradient stride w + 3 differs from both the width and the plane stride, so stride
      // handling is exercised.
      const int        gs = w + 3;
      for (bool horizontal: { true, false })
      {
        // Both buffers start at -77 with four spare ints at the end. For h = 2 the reference
        // writes nothing, so the kernel is expected to leave the buffer untouched as well.
        std::vector<int> expected(size_t(gs) * h + 4, -77), actual(expected);
        if (h >= 3)
        {
          referenceSobel(horizontal, pred.origin(), pred.stride(), expected.data(), gs, w, h);
        }
        (horizontal ? s.m_horizontalSobelKernel : s.m_verticalSobelKernel)(pred.origin(), pred.stride(), actual.data(),
                                                                           gs, w, h);
        EXPECT_EQ(expected, actual) << w << "x" << h << (horizontal ? " horizontal" : " vertical");
      }
    }
  }
  // A ramp rising by 1 per column: horizontal gradient 8 everywhere, vertical 0.
  KernelCheck::Plane ramp(8, 4);
  for (int y = 0; y < 4; y++)
  {
    for (int x = 0; x < 8; x++)
    {
      ramp.at(x, y) = Pel(x);
    }
  }
  std::vector<int> gx(32), gy(32);
  s.m_horizontalSobelKernel(ramp.origin(), ramp.stride(), gx.data(), 8, 8, 4);
  s.m_verticalSobelKernel(ramp.origin(), ramp.stride(), gy.data(), 8, 8, 4);
  EXPECT_EQ(gx, std::vector<int>(32, 8));
  EXPECT_EQ(gy, std::vector<int>(32, 0));
  // Shapes the kernels do not take raise an error instead of stopping.
  EXPECT_TRUE(raisesCheck([&] { s.m_verticalSobelKernel(ramp.origin(), ramp.stride(), gy.data(), 8, 8, 3); },
                          "!(height % 2)"));
  EXPECT_TRUE(raisesCheck([&] { s.m_horizontalSobelKernel(ramp.origin(), ramp.stride(), gx.data(), 8, 6, 4); },
                          "!(width % 4)"));
}

TEST(AffineGradientSearch, EquationSumsMatchTheReference)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const AffineGradientSearch s = installed();
  KernelCheck::Random        rng(4);
  for (bool six: { false, true })
  {
    for (int w: { 4, 8, 16, 32, 64 })
    {
      for (int h: { 2, 4, 8, 32 })
      {
        const int        gs = w + 4;
        std::vector<int> gx(size_t(gs) * h), gy(gx.size());
        std::vector<Pel> r(gx.size());
        for (size_t i = 0; i < gx.size(); i++)
        {
          gx[i] = rng.uniform(-65536, 65535);
          gy[i] = rng.uniform(-65536, 65535);
          r[i]  = Pel(rng.uniform(-32768, 32767));
        }
        int64_t expected[7][7], actual[7][7];
        for (int i = 0; i < 7; i++)
        {
          for (int j = 0; j < 7; j++)
          {
            // Both matrices start from the same random values, so the kernel must add onto them as
            // the reference does. memcmp then compares all 49 entries, row 0 included.
            expected[i][j] = actual[i][j] = int64_t(rng.uniform(-1000, 1000));
          }
        }
        referenceEquations(r.data(), gx.data(), gy.data(), gs, expected, w, h, six);
        s.m_affineEquationKernel(r.data(), 0, gx.data(), gy.data(), gs, actual, w, h, six);
        EXPECT_EQ(0, std::memcmp(expected, actual, sizeof(expected))) << w << "x" << h << (six ? " six" : " four");
      }
    }
  }
}
#endif
