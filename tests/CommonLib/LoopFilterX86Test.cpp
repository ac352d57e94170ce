// The vector kernels of the deblocking filter against the scalar kernels,
// across vertical and horizontal edges: the short luma filters of sixteen
// lines (bit depths 8, 10 and 11, every tC and beta of the tables, both
// switches) and the chroma filters of eight lines in segments of two (bit
// depths 8, 10 and 12, narrow and wide runs, tC and beta per segment, some
// segments barred from the strong filter), on samples whose smoothness and
// step across the edge differ per segment, so that segments go strong,
// normal and unfiltered in one call.

#include "CommonLib/LoopFilter.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#if ORVO_ENABLE_AVX2
namespace
{
// A 32x32 plane; the edge's first q0 lies at (8, 8).
struct EdgePlane
{
  static constexpr int SIDE = 32;
  std::vector<Pel>     samples = std::vector<Pel>(SIDE * SIDE);
  Pel*                 edge() { return samples.data() + 8 * SIDE + 8; }
};

// Each group of lines along the edge (a segment) gets its own level on each
// side and its own noise, from flat to rough.
void fillSegments(EdgePlane& plane, KernelCheck::Random& rng, int bitDepth, bool hor, int segmentLines)
{
  const int maxVal = (1 << bitDepth) - 1;
  for (int seg = 0; seg < EdgePlane::SIDE / segmentLines; seg++)
  {
    const int levelP = rng.uniform(0, maxVal);
    const int levelQ = std::clamp(levelP + rng.uniform(-64, 64) * (1 << (bitDepth - 8)), 0, maxVal);
    const int noise  = rng.uniform(0, 3) == 0 ? maxVal : rng.uniform(0, 8 << (bitDepth - 8));
    for (int along = segmentLines * seg; along < segmentLines * (seg + 1); along++)
    {
      for (int across = 0; across < EdgePlane::SIDE; across++)
      {
        const int base = across < 8 ? levelP : levelQ;
        const int v    = std::clamp(base + rng.uniform(-noise, noise) / 2, 0, maxVal);
        plane.samples[hor ? across * EdgePlane::SIDE + along : along * EdgePlane::SIDE + across] = Pel(v);
      }
    }
  }
}

int tcOf(int q, int bitDepth)
{
  return bitDepth < 10 ? (LoopFilter::sm_tcTable[q] + 2) >> (10 - bitDepth) : LoopFilter::sm_tcTable[q] << (bitDepth - 10);
}
int betaOf(int q, int bitDepth) { return LoopFilter::sm_betaTable[std::min(q, 63)] << (bitDepth - 8); }

// The outputs of the scalar and the vector kernel on copies of one input.
struct Outputs
{
  EdgePlane scalar, vector;
};
template<typename Scalar, typename Vector> Outputs runBoth(const EdgePlane& input, Scalar scalar, Vector vector)
{
  Outputs out{ input, input };
  scalar(out.scalar.edge());
  vector(out.vector.edge());
  return out;
}

class LoopFilterX86 : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!KernelCheck::vectorKernelsRunnable())
    {
      GTEST_SKIP() << "no AVX2 on this processor";
    }
    vector.initLoopFilterX86();
  }
  LoopFilter vector;
};
}   // namespace

TEST_F(LoopFilterX86, ShortLumaSegmentsMatchTheScalarKernel)
{
  KernelCheck::Random rng(29);
  int                 changed = 0, kept = 0;
  for (const int bitDepth: { 8, 10, 11 })
  {
    const ClpRng range{ 0, (1 << bitDepth) - 1, bitDepth, 0 };
    for (int trial = 0; trial < 400; trial++)
    {
      const int  q      = rng.uniform(0, 65);
      const int  tc     = tcOf(q, bitDepth);
      const int  beta   = betaOf(q, bitDepth);
      const bool second = rng.uniform(0, 3) != 0;
      const bool strong = second && rng.uniform(0, 3) != 0;
      for (const DeblockEdgeDir dir: { EDGE_VER, EDGE_HOR })
      {
        EdgePlane input;
        fillSegments(input, rng, bitDepth, dir == EDGE_HOR, 4);
        const auto    scalar = dir == EDGE_VER ? LoopFilter::shortSegments16<false> : LoopFilter::shortSegments16<true>;
        const Outputs out    = runBoth(
            input, [&](Pel* src) { scalar(src, EdgePlane::SIDE, tc, beta, second, strong, range); },
            [&](Pel* src) { vector.m_shortSegments16[dir](src, EdgePlane::SIDE, tc, beta, second, strong, range); });
        ASSERT_EQ(out.vector.samples, out.scalar.samples)
            << "bit depth " << bitDepth << ", trial " << trial << ", direction " << dir << ", tC " << tc << ", beta "
            << beta;
        (out.scalar.samples == input.samples ? kept : changed)++;
      }
    }
  }
  // The inputs reach both outcomes.
  EXPECT_GT(changed, 100);
  EXPECT_GT(kept, 100);
}

TEST_F(LoopFilterX86, ChromaPairsMatchTheScalarKernel)
{
  KernelCheck::Random rng(31);
  int                 strongLines = 0;
  for (const int bitDepth: { 8, 10, 12 })
  {
    const ClpRng range{ 0, (1 << bitDepth) - 1, bitDepth, 0 };
    for (int trial = 0; trial < 400; trial++)
    {
      const bool wide = rng.uniform(0, 3) != 0;
      Pel        tc[8], beta[8];
      for (int pair = 0; pair < 4; pair++)
      {
        const int  q     = rng.uniform(0, 63);
        const bool large = wide && rng.uniform(0, 3) != 0;
        tc[2 * pair] = tc[2 * pair + 1] = Pel(tcOf(q, bitDepth));
        beta[2 * pair] = beta[2 * pair + 1] = Pel(large ? betaOf(q, bitDepth) : 0);
      }
      for (const DeblockEdgeDir dir: { EDGE_VER, EDGE_HOR })
      {
        EdgePlane input;
        fillSegments(input, rng, bitDepth, dir == EDGE_HOR, 2);
        const auto    scalar = dir == EDGE_VER ? LoopFilter::chromaPairs8<false> : LoopFilter::chromaPairs8<true>;
        const Outputs out    = runBoth(
            input, [&](Pel* src) { scalar(src, EdgePlane::SIDE, wide, tc, beta, range); },
            [&](Pel* src) { vector.m_chromaPairs8[dir](src, EdgePlane::SIDE, wide, tc, beta, range); });
        ASSERT_EQ(out.vector.samples, out.scalar.samples)
            << "bit depth " << bitDepth << ", trial " << trial << ", direction " << dir << ", wide " << wide;
        // The strong filter is the only one that changes p1.
        const int p1 = dir == EDGE_VER ? 8 * EdgePlane::SIDE + 6 : 6 * EdgePlane::SIDE + 8;
        for (int line = 0; line < 8; line++)
        {
          const int at = p1 + line * (dir == EDGE_VER ? EdgePlane::SIDE : 1);
          strongLines += out.scalar.samples[at] != input.samples[at] ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(strongLines, 100);
}
#endif
