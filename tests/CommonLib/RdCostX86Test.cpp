// The vector distortion kernels slot by slot against the scalar kernels:
// every SAD, Hadamard and intermediate-bit-depth slot, bit depths 8, 10 and
// 12, row sub-sampling, odd and unusual widths, and the errors the scalar
// kernels raise.

#include "CommonLib/RdCost.h"
#include "CommonLib/VectorKernels.h"
#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#if ORVO_ENABLE_AVX2
namespace
{
typedef std::array<FpDistFunc, DF_TOTAL_FUNCTIONS> Table;

// The scalar table as RdCost::init writes it, and the table after the
// vector installer.
void tablesOf(Table& scalar, Table& vector)
{
  VectorKernels::forceScalar(true);
  RdCost rdCost;
  std::copy_n(RdCost::m_afpDistortFunc, DF_TOTAL_FUNCTIONS, scalar.begin());
  RdCost::initRdCostX86();
  std::copy_n(RdCost::m_afpDistortFunc, DF_TOTAL_FUNCTIONS, vector.begin());
  VectorKernels::forceScalar(false);
  RdCost restored;
}

struct Blocks
{
  KernelCheck::Plane org, cur;
  Blocks(int w, int h, int lo, int hi, uint32_t seed) : org(w, h), cur(w, h)
  {
    KernelCheck::Random rng(seed);
    org.fill(rng, lo, hi);
    cur.fill(rng, lo, hi);
  }
  DistParam param(int w, int h, int bitDepth, int subShift) const
  {
    DistParam p;
    p.org      = CPelBuf(org.origin(), org.stride(), SizeType(w), SizeType(h));
    p.cur      = CPelBuf(cur.origin(), cur.stride(), SizeType(w), SizeType(h));
    p.bitDepth = bitDepth;
    p.subShift = subShift;
    return p;
  }
};

// Both results, or both exception texts.
std::string run(FpDistFunc f, const DistParam& p)
{
  try
  {
    return std::to_string(f(p));
  }
  catch (const Exception& e)
  {
    return std::string("exception ") + e.what();
  }
}

const int SAD_SLOTS[] = { 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 63 };
// Columns the scalar kernel of a fixed-width slot reads (0: the block's).
int columnsOf(int slot)
{
  switch (slot)
  {
  case 10: return 4;
  case 11: return 8;
  case 12: return 16;
  case 13: return 32;
  case 14: return 64;
  case 24: return 12;
  case 25: return 24;
  case 26: return 48;
  default: return 0;
  }
}
}   // namespace

TEST(RdCostX86, EverySadSlotMatchesTheScalarSlot)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  Table scalar, vector;
  tablesOf(scalar, vector);
  const int widths[] = { 1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 24, 36, 48, 64, 128 };
  uint32_t  seed     = 1;
  for (int slot: SAD_SLOTS)
  {
    EXPECT_NE(vector[size_t(slot)], scalar[size_t(slot)]) << "slot " << slot;
    for (int bd: { 8, 10, 12 })
    {
      // Intermediate-precision samples for the intermediate-bit-depth slot.
      const int lo = slot == 63 ? -8192 - 2048 : 0;
      const int hi = slot == 63 ? 8191 + 2048 : (1 << bd) - 1;
      for (int w: widths)
      {
        const int cols = columnsOf(slot) ? columnsOf(slot) : w;
        for (int h: { 1, 2, 4, 16, 128 })
        {
          const Blocks b(std::max(w, cols), h, lo, hi, seed++);
          for (int subShift: { 0, 1, 2 })
          {
            const DistParam p = b.param(w, h, bd, subShift);
            EXPECT_EQ(run(vector[size_t(slot)], p), run(scalar[size_t(slot)], p))
              << "slot " << slot << ", " << w << "x" << h << ", bit depth " << bd << ", sub-sampling " << subShift;
          }
        }
      }
    }
  }
}

// The general SAD slots stop early at the limit, as the scalar kernel does.
TEST(RdCostX86, SadWithAnEarlyExitLimitMatchesTheScalarSlot)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  Table scalar, vector;
  tablesOf(scalar, vector);
  const Blocks b(32, 16, 0, 1023, 99);
  DistParam    p    = b.param(32, 16, 10, 0);
  p.earlyExitLimit  = 100;
  EXPECT_EQ(run(vector[DF_SAD], p), run(scalar[DF_SAD], p));
  EXPECT_LT(vector[DF_SAD](p), scalar[DF_SAD](b.param(32, 16, 10, 0)));
}

TEST(RdCostX86, EveryHadamardSlotMatchesTheScalarSlot)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  Table scalar, vector;
  tablesOf(scalar, vector);
  struct Size2
  {
    int w, h;
  };
  const Size2 sizes[] = { { 2, 2 },   { 4, 4 },   { 8, 8 },   { 16, 16 }, { 32, 32 }, { 64, 64 },  { 128, 128 },
                          { 24, 24 }, { 12, 12 }, { 6, 6 },   { 32, 8 },  { 8, 32 },  { 16, 4 },  { 4, 16 },
                          { 16, 8 },  { 8, 16 },  { 8, 4 },   { 4, 8 },   { 40, 24 }, { 6, 10 }, { 5, 5 }, { 3, 4 } };
  uint32_t    seed    = 500;
  for (int slot = DF_HAD; slot < DF_HAD + 8; slot++)
  {
    for (int bd: { 8, 10, 12 })
    {
      for (const Size2& s: sizes)
      {
        const Blocks b(s.w, s.h, 0, (1 << bd) - 1, seed++);
        const DistParam p = b.param(s.w, s.h, bd, 0);
        EXPECT_EQ(run(vector[size_t(slot)], p), run(scalar[size_t(slot)], p))
          << "slot " << slot << ", " << s.w << "x" << s.h << ", bit depth " << bd;
      }
    }
  }
  // A single difference d in an 8x8 tile: (64 |d| + 2) >> 2.
  Blocks b(8, 8, 0, 0, 1);
  b.org.at(3, 5) = 7;
  EXPECT_EQ(vector[DF_HAD](b.param(8, 8, 10, 0)), Distortion((64 * 7 + 2) >> 2));
  // A step other than 1 reaches the scalar kernel's check.
  DistParam stepped = b.param(8, 8, 10, 0);
  stepped.step      = 2;
  EXPECT_EQ(run(vector[DF_HAD], stepped), run(scalar[DF_HAD], stepped));
}
#endif
