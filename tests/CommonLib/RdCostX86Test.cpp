// The vector distortion kernels slot by slot against the scalar kernels:
// every SAD, Hadamard and intermediate-bit-depth slot, bit depths 8, 10 and
// 12, row sub-sampling, every Hadamard tiling, and the errors both raise.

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

// Whether the vector kernel of a slot computes what its scalar twin does
// for a block of width w: the general slots (8, 9, 63) for every width, the
// fixed-width ones (10-14) for their own width, slot 15 (general in the
// vector table, whole groups of 16 columns in the scalar one) for multiples
// of 16, slots 24-26 (general in the vector table, 12, 24 and 48 columns in
// the scalar one) for their width. Widths of 4 or more that are not a
// multiple of 4 make the general vector kernel raise at bit depths up to 10.
bool sameContract(int slot, int w)
{
  switch (slot)
  {
  case 10: return w == 4;
  case 11: return w == 8;
  case 12: return w == 16;
  case 13: return w == 32;
  case 14: return w == 64;
  case 15: return w % 16 == 0;
  case 24: return w == 12;
  case 25: return w == 24;
  case 26: return w == 48;
  default: return true;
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
  for (int slot: { 15, 24, 25, 26 })
  {
    EXPECT_EQ(vector[size_t(slot)], vector[DF_SAD]) << "slot " << slot;
  }
  const int widths[] = { 1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 24, 32, 36, 48, 64, 128 };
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
        if (!sameContract(slot, w))
        {
          continue;
        }
        const bool refused = bd <= 10 && w > 4 && w % 4 != 0 && slot != 63;
        for (int h: { 1, 2, 4, 16, 128 })
        {
          const Blocks b(w, h, lo, hi, seed++);
          for (int subShift: { 0, 1, 2 })
          {
            const DistParam p = b.param(w, h, bd, subShift);
            const std::string what = "slot " + std::to_string(slot) + ", " + std::to_string(w) + "x" +
                                     std::to_string(h) + ", bit depth " + std::to_string(bd) + ", sub-sampling " +
                                     std::to_string(subShift);
            if (refused && (h & ((1 << subShift) - 1)) == 0)
            {
              EXPECT_EQ(exceptionText([&] { vector[size_t(slot)](p); }),
                        checkMessage("xGetSAD_SIMD", "../source/Lib/CommonLib/x86/avx/../RdCostX86", 277,
                                     "Not divisible by 4: " + std::to_string(w)))
                << what;
              continue;
            }
            EXPECT_EQ(run(vector[size_t(slot)], p), run(scalar[size_t(slot)], p)) << what;
          }
        }
      }
    }
  }
}

// The vector SAD does not stop early: with a limit it returns the whole
// sum, where the scalar kernel returns the partial sum that passed it.
TEST(RdCostX86, SadWithAnEarlyExitLimitIsComplete)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  Table scalar, vector;
  tablesOf(scalar, vector);
  const Blocks     b(32, 16, 0, 1023, 99);
  const Distortion whole = scalar[DF_SAD](b.param(32, 16, 10, 0));
  DistParam        p     = b.param(32, 16, 10, 0);
  p.earlyExitLimit       = 100;
  EXPECT_EQ(vector[DF_SAD](p), whole);
  EXPECT_LT(scalar[DF_SAD](p), whole);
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
                          { 16, 8 },  { 8, 16 },  { 8, 4 },   { 4, 8 },   { 40, 24 }, { 6, 10 }, { 48, 16 }, { 12, 20 } };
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
  // Sizes without a tile: the vector kernel's own text at bit depths up to
  // 10, the scalar kernel's above.
  for (const Size2& s: { Size2{ 5, 5 }, Size2{ 3, 4 } })
  {
    const Blocks b(s.w, s.h, 0, 1023, seed++);
    EXPECT_EQ(exceptionText([&] { vector[DF_HAD](b.param(s.w, s.h, 10, 0)); }),
              checkMessage("xGetHADs_SIMD", "../source/Lib/CommonLib/x86/avx/../RdCostX86", 2109, "Unsupported size"));
    EXPECT_EQ(run(vector[DF_HAD], b.param(s.w, s.h, 12, 0)), run(scalar[DF_HAD], b.param(s.w, s.h, 12, 0)));
  }
  // A single difference d in an 8x8 tile: (64 |d| + 2) >> 2.
  Blocks b(8, 8, 0, 0, 1);
  b.org.at(3, 5) = 7;
  EXPECT_EQ(vector[DF_HAD](b.param(8, 8, 10, 0)), Distortion((64 * 7 + 2) >> 2));
  // The step is read only by the 2x2 tiles, whose scalar tile kernel
  // refuses a step other than 1.
  DistParam stepped = b.param(8, 8, 10, 0);
  stepped.step      = 2;
  EXPECT_EQ(vector[DF_HAD](stepped), Distortion((64 * 7 + 2) >> 2));
  const Blocks small(6, 6, 0, 1023, 2);
  DistParam    stepped2x2 = small.param(6, 6, 10, 0);
  stepped2x2.step         = 2;
  EXPECT_EQ(run(vector[DF_HAD], stepped2x2), run(scalar[DF_HAD], stepped2x2));
}
#endif
