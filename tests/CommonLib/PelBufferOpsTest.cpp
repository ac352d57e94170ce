/*
 * Tests of the PelBufferOps function table and its scalar kernels. Static asserts pin the slot
 * layout. Further tests check that a default table holds the scalar Core kernels already during
 * static initialisation, and that each filled slot matches KernelCheck's reference kernels on
 * caller-style and edge inputs. Hand-worked values cover averaging, reconstruction, the linear
 * transform, padding and the optical-flow kernels. KernelCheck supplies Plane, Random, the case
 * structs and the check helpers, which compare a kernel against a reference on seeded data and
 * return an AssertionResult. The last test checks that those helpers report a copy that writes
 * outside the rectangle or alters one sample.
 */
#include "CommonLib/PelBufferOps.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace KernelCheck;

namespace
{
// Read during static initialisation of this file, before main: a table that
// needed run-time construction could still be empty here.
const bool s_tableReadyBeforeMain = g_pelBufOP.addAvg4 == &addAvgCore<Pel> && g_pelBufOP.applyPROF == &applyPROFCore;

// Builds a clip range from its bounds, with a bit depth that defaults to 10.
ClpRng range(int min, int max, int bd = 10)
{
  ClpRng r;
  r.min = min;
  r.max = max;
  r.bd  = bd;
  return r;
}
}   // namespace

// The table's size equals NUM_SLOTS pointers, so it holds nothing else. The offsets pin the slot
// numbers that slotIsEmpty, slotName and checkSlot use: applyBiPROF spans slots 17 and 18, between
// profGradFilter at 15 and roundIntVector at 19.
static_assert(sizeof(PelBufferOps) == NUM_SLOTS * sizeof(void (*)()), "the table is 21 function pointers");
static_assert(offsetof(PelBufferOps, copyClip) == 20 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, addAvg4) == 0, "slot order");
static_assert(offsetof(PelBufferOps, bdofBlock) == 6 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, calcBIOPar) == 7 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, copyBuffer) == 9 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, profGradFilter) == 15 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, applyBiPROF) == 17 * sizeof(void (*)()), "slot order");
static_assert(offsetof(PelBufferOps, roundIntVector) == 19 * sizeof(void (*)()), "slot order");

TEST(PelBufferOps, HoldsTheScalarKernelsFromLoad)
{
  // This flag was computed before main, so a false value means the table was filled only later at
  // run time.
  EXPECT_TRUE(s_tableReadyBeforeMain);

  const PelBufferOps t;
  EXPECT_EQ(t.addAvg4, &addAvgCore<Pel>);
  EXPECT_EQ(t.addAvg8, &addAvgCore<Pel>);
  EXPECT_EQ(t.reco4, &reconstructCore<Pel>);
  EXPECT_EQ(t.reco8, &reconstructCore<Pel>);
  EXPECT_EQ(t.linTf4, &linTfCore<Pel>);
  EXPECT_EQ(t.linTf8, &linTfCore<Pel>);
  EXPECT_EQ(t.bdofBlock, &bdofBlockCore);
  EXPECT_EQ(t.copyBuffer, &copyBufferCore);
  EXPECT_EQ(t.padding, &paddingCore);
  EXPECT_EQ(t.removeWeightHighFreq8, &removeWeightHighFreq);
  EXPECT_EQ(t.removeWeightHighFreq4, &removeWeightHighFreq);
  EXPECT_EQ(t.removeHighFreq8, &removeHighFreq);
  EXPECT_EQ(t.removeHighFreq4, &removeHighFreq);
  EXPECT_EQ(t.profGradFilter, &gradFilterCore<false>);
  EXPECT_EQ(t.applyPROF, &applyPROFCore);
  EXPECT_EQ(t.applyBiPROF[0], &applyBiPROFCore<false>);
  EXPECT_EQ(t.applyBiPROF[1], &applyBiPROFCore<true>);
  EXPECT_EQ(t.copyClip, &copyClipCore);
  // Slots 7 (calcBIOPar), 8 and 19 (roundIntVector) are left empty in the scalar table; each other
  // slot holds a kernel.
  for (int slot = 0; slot < NUM_SLOTS; slot++)
  {
    const bool empty = slot == 7 || slot == 8 || slot == 19;
    EXPECT_EQ(slotIsEmpty(t, slot), empty) << slotName(slot);
  }
}

// The same check a vector table runs slot by slot against the scalar one.
TEST(PelBufferOps, EveryScalarSlotMatchesTheReferenceOnCallerInputs)
{
  const PelBufferOps scalar;
  for (int slot = 0; slot < NUM_SLOTS; slot++)
  {
    // An empty slot has no scalar kernel to compare, so it is skipped.
    if (!slotIsEmpty(scalar, slot))
    {
      EXPECT_TRUE(checkSlot(scalar, referenceTable(), slot));
    }
  }
}

// Inputs beyond what the decoder passes: negative shifts, 32-bit wrap, the
// clip flag cleared, empty and odd shapes. The scalar kernels define these.
TEST(PelBufferOps, ScalarKernelsMatchTheReferenceOnEveryInput)
{
  // The whole signed 16-bit range at bit depth 16, used where only wrap behaviour matters.
  const ClpRng full = range(INT16_MIN, INT16_MAX, 16);
  // These cases reach inputs the decoder never passes: a negative shift, zero width or height, odd
  // widths, and sums wider than 16 bits clipped into a sample range.
  const AvgCase avgCases[] = {
    { "negative shift", 5, 3, -1, 7, range(-20000, 20000), -8192, 8191 },
    { "zero width", 0, 3, 1, 0, range(0, 1023), INT16_MIN, INT16_MAX },
    { "zero height", 7, 0, 1, 0, range(0, 1023), INT16_MIN, INT16_MAX },
    { "odd width, full range", 13, 5, 3, 1 << 14, full, INT16_MIN, INT16_MAX },
    // Sums beyond 16 bits into a sample range: the 16-bit lanes hold them.
    { "full-range samples, 10-bit clip", 21, 5, 5, (1 << 4) + 16384, range(0, 1023), INT16_MIN, INT16_MAX },
    { "full-range samples, 8-bit clip", 12, 3, 7, (1 << 6) + 16384, range(0, 255, 8), INT16_MIN, INT16_MAX },
  };
  // The seed is incremented after every check, so each comparison runs on different random data
  // that can still be reproduced.
  uint32_t seed = 1;
  for (const AvgCase& c: avgCases)
  {
    EXPECT_TRUE(checkAddAvg(addAvgCore<Pel>, Reference::addAvg, c, seed++));
    EXPECT_TRUE(checkReco(reconstructCore<Pel>, Reference::reco, c, seed++));
  }

  const LinTfCase linTfCases[] = {
    { "clip cleared wraps", 9, 3, 37, 0, 5, false, full, INT16_MIN, INT16_MAX },
    { "left shift of negatives", 6, 2, -3, -4, 11, false, full, INT16_MIN, INT16_MAX },
    { "clipped", 7, 4, 5, 1, -300, true, range(0, 1023), -1024, 1023 },
    { "zero height", 4, 0, 5, 1, 0, true, range(0, 1023), -1024, 1023 },
  };
  for (const LinTfCase& c: linTfCases)
  {
    EXPECT_TRUE(checkLinTf(linTfCore<Pel>, Reference::linTf, c, seed++));
  }

  const BlockCase blockCases[] = {
    { "weight -2 beyond 32 bits", 9, 3, -2, INT16_MIN, INT16_MAX },
    { "weight 10", 5, 2, 10, INT16_MIN, INT16_MAX },
    { "weight -7", 3, 2, -7, INT16_MIN, INT16_MAX },
    { "zero width", 0, 2, 3, INT16_MIN, INT16_MAX },
  };
  for (const BlockCase& c: blockCases)
  {
    EXPECT_TRUE(checkRemoveWeightHighFreq(removeWeightHighFreq, Reference::removeWeightHighFreq, c, seed++));
    EXPECT_TRUE(checkRemoveHighFreq(removeHighFreq, Reference::removeHighFreq, c, seed++));
    EXPECT_TRUE(checkCopyBuffer(copyBufferCore, Reference::copyBuffer, c, seed++));
  }
  const BlockCase padCases[] = {
    { "pad 0", 3, 2, 0, INT16_MIN, INT16_MAX },
    { "pad -1", 3, 2, -1, INT16_MIN, INT16_MAX },
    { "one sample", 1, 1, 3, INT16_MIN, INT16_MAX },
    { "pad 8", 5, 9, 8, INT16_MIN, INT16_MAX },
  };
  for (const BlockCase& c: padCases)
  {
    EXPECT_TRUE(checkPadding(paddingCore, Reference::padding, c, seed++));
  }

  const BioAvgCase bioCases[] = {
    { "full-range flow", 8, 4, INT16_MAX, INT16_MIN, 5, 1 << 14, range(0, 1023), INT16_MIN, INT16_MAX, 16383 },
    { "negative shift", 4, 2, 3, -3, -2, 0, range(-30000, 30000), -2000, 2000, 100 },
  };
  for (const BioAvgCase& c: bioCases)
  {
    EXPECT_TRUE(checkAddBIOAvg(addBIOAvgCore, Reference::addBIOAvg, c, seed++));
  }

  const GradCase gradCases[] = {
    { "height 2 writes nothing", 5, 2, 10, INT16_MIN, INT16_MAX, 0 },
    { "bit depth 16", 7, 5, 16, INT16_MIN, INT16_MAX, 0 },
    { "minimum size", 3, 3, 8, INT16_MIN, INT16_MAX, 0 },
  };
  for (const GradCase& c: gradCases)
  {
    EXPECT_TRUE(checkGradFilter(gradFilterCore<false>, Reference::gradFilter<false>, c, seed++));
    // The <true> variant is checked only on heights of 3 or more, so the height-2 case runs the
    // <false> variant alone.
    if (c.height >= 3)
    {
      EXPECT_TRUE(checkGradFilter(gradFilterCore<true>, Reference::gradFilter<true>, c, seed++));
    }
  }
  EXPECT_TRUE(checkCalcBIOSums(calcBIOSumsCore, Reference::calcBIOSums,
                               { "full range", 6, 6, 16, INT16_MIN, INT16_MAX, INT16_MAX }, seed++));

  const ProfCase profCases[] = {
    { "odd width, full range", 7, 3, 6, 4000, 4, range(-4000, 30000), INT16_MIN, INT16_MAX, INT16_MAX, 1 << 14 },
    { "weight -2", 8, 4, 2, 0, -2, range(0, 1023), INT16_MIN, INT16_MAX, 512, 64 },
    { "weight 127", 4, 8, 2, 0, 127, range(0, 255, 8), INT16_MIN, INT16_MAX, 512, 64 },
  };
  for (const ProfCase& c: profCases)
  {
    // Bi-PROF is checked only on widths divisible by 4; the odd-width case runs single-prediction
    // PROF alone.
    if (c.width % 4 == 0)
    {
      EXPECT_TRUE(checkApplyBiPROF(applyBiPROFCore<false>, Reference::applyBiPROF<false>, c, seed++));
      EXPECT_TRUE(checkApplyBiPROF(applyBiPROFCore<true>, Reference::applyBiPROF<true>, c, seed++));
    }
    EXPECT_TRUE(checkApplyPROF(applyPROFCore, Reference::applyPROF, c, seed++));
  }
}

// A reconstruction into its own prediction, and the one-pass average of two
// integer-position blocks, give what the two-step forms give, on samples of
// the whole 16-bit range: in 16-bit lanes for the sample ranges of the
// usual bit depths, in 32 bits for ranges the lanes cannot hold.
TEST(PelBufferOps, InPlaceReconstructionAndIntegerAveragesMatchTheirTwoStepForms)
{
  struct Case
  {
    const char* name;
    int         headroom;
    ClpRng      clpRng;
  };
  const Case cases[] = {
    { "8 bits", 6, range(0, 255, 8) },
    { "10 bits", 4, range(0, 1023, 10) },
    { "12 bits", 2, range(0, 4095, 12) },
    { "14 bits, beyond the lanes", 2, range(0, 16383, 14) },
    { "full clipping range", 6, range(INT16_MIN, INT16_MAX, 16) },
  };
  // With centre 8192, each intermediate is sample * 2^headroom - centre, wrapped to 16 bits. The
  // offset (1 << headroom) + 2 * centre cancels both centres. For headroom 4, samples 3 and 4: (48
  // - 8192) + (64 - 8192) + 16 + 16384 = 128, and 128 >> 5 = 4 = (3 + 4 + 1) >> 1.
  const int centre = 1 << 13;
  Random    rng(77);
  for (const Case& c: cases)
  {
    for (const int width: { 2, 4, 8, 12, 16, 32 })
    {
      const int height = 3;
      Plane     a(width, height), b(width, height), expected(width, height), actual(width, height);
      a.fill(rng, INT16_MIN, INT16_MAX);
      b.fill(rng, INT16_MIN, INT16_MAX);
      const std::string name = std::string(c.name) + ", width " + std::to_string(width);

      expected.fill(0);
      reconstructCore<Pel>(a.origin(), a.stride(), b.origin(), b.stride(), expected.origin(), expected.stride(), width,
                           height, c.clpRng);
      // The destination is also the first source, so an in-place kernel must read each sample
      // before overwriting it.
      actual = a;
      reconstructCore<Pel>(actual.origin(), actual.stride(), b.origin(), b.stride(), actual.origin(), actual.stride(),
                           width, height, c.clpRng);
      for (int y = 0; y < height; y++)
      {
        for (int x = 0; x < width; x++)
        {
          EXPECT_EQ(expected.at(x, y), actual.at(x, y)) << name << ", in place at (" << x << ", " << y << ")";
        }
      }

      Plane intermediate[2] = { a, b };
      for (Plane& p: intermediate)
      {
        for (int y = 0; y < height; y++)
        {
          for (int x = 0; x < width; x++)
          {
            // The uint16_t cast keeps the low 16 bits, so the two-step form wraps the same way
            // 16-bit lanes would.
            p.at(x, y) = Pel(uint16_t(uint32_t(p.at(x, y)) * (1u << c.headroom) - centre));
          }
        }
      }
      expected.fill(0);
      actual.fill(0);
      addAvgCore<Pel>(intermediate[0].origin(), intermediate[0].stride(), intermediate[1].origin(),
                      intermediate[1].stride(), expected.origin(), expected.stride(), width, height, c.headroom + 1,
                      (1 << c.headroom) + 2 * centre, c.clpRng);
      averageIntegerCore(a.origin(), a.stride(), b.origin(), b.stride(), actual.origin(), actual.stride(), width,
                         height, c.headroom, centre, c.clpRng);
      EXPECT_TRUE(samePlanes(name.c_str(), expected, actual));
    }
  }
}

TEST(PelBufferOps, SampleKernelsGiveTheWorkedValues)
{
  const PelBufferOps t;
  const ClpRng       tenBit = range(0, 1023);
  struct AvgValue
  {
    const char* name;
    Pel         a, b;
    int         shift, offset;
    Pel         expected;
  };
  // Shift 1: 2000 >> 1 = 1000. Shift 0: 2000 clips to 1023. Shift -1: (100 + 150 + 10) << 1 = 520,
  // so a negative shift turns into a left shift after the offset is added.
  const AvgValue avg[] = {
    { "shift 1 halves", 1000, 1000, 1, 0, 1000 },
    { "shift 0 clips, no 16-bit wrap", 1000, 1000, 0, 0, 1023 },
    { "shift -1 doubles before clipping", 100, 150, -1, 10, 520 },
  };
  for (const AvgValue& c: avg)
  {
    Pel dst = -1;
    t.addAvg8(&c.a, 1, &c.b, 1, &dst, 1, 1, 1, c.shift, c.offset, tenBit);
    EXPECT_EQ(dst, c.expected) << c.name;
  }

  const Pel big = 30000;
  Pel       dst = 0;
  // 30000 + 30000 = 60000 is formed in 32 bits and clipped to 1023, where a 16-bit sum would have
  // gone negative.
  t.reco4(&big, 1, &big, 1, &dst, 1, 1, 1, tenBit);
  EXPECT_EQ(dst, 1023) << "reconstruction clips in 32 bits";

  const Pel quarter = 0x4000;
  // Scaling 0x4000 by 4 gives 0x10000; with clipping off, its low 16 bits, 0, are stored.
  t.linTf4(&quarter, 1, &dst, 1, 1, 1, 4, 0, 0, tenBit, false);
  EXPECT_EQ(dst, 0) << "clip flag cleared keeps the low 16 bits";

  Pel d = 100;
  const Pel s = 50;
  // With parameters 16 and 4, this sample comes out as 100 + 50.
  t.removeWeightHighFreq8(&d, 1, &s, 1, 1, 1, 16, 4);
  EXPECT_EQ(d, 150);
  d = 20000;
  const Pel s2 = -30000;
  // The result is 2 * 20000 - (-30000) = 70000, stored as 70000 - 65536 = 4464.
  t.removeHighFreq4(&d, 1, &s2, 1, 1, 1);
  EXPECT_EQ(d, 4464) << "low 16 bits of 70000";
}

TEST(PelBufferOps, PaddingReplicatesCornersIntoTheCorners)
{
  Plane p(3, 2);
  p.fill(Pel(0));
  const Pel area[2][3] = { { 1, 2, 3 }, { 4, 5, 6 } };
  for (int y = 0; y < 2; y++)
  {
    for (int x = 0; x < 3; x++)
    {
      p.at(x, y) = area[y][x];
    }
  }
  // Pads 2 samples around the 3x2 area; Plane accepts coordinates outside its area, so the margins
  // can be read.
  PelBufferOps().padding(p.origin(), p.stride(), 3, 2, 2);
  for (int y = -2; y < 4; y++)
  {
    for (int x = -2; x < 5; x++)
    {
      // Clamping each coordinate into the area gives the sample that padding should have copied
      // there, corners included.
      const int nx = x < 0 ? 0 : (x > 2 ? 2 : x);
      const int ny = y < 0 ? 0 : (y > 1 ? 1 : y);
      EXPECT_EQ(p.at(x, y), area[ny][nx]) << "at (" << x << ", " << y << ")";
    }
  }
  // One sample beyond the pad size still holds the 0 from fill.
  EXPECT_EQ(p.at(-3, 0), 0) << "nothing beyond the pad size";
  EXPECT_EQ(p.at(0, -3), 0) << "nothing beyond the pad size";
}

TEST(OpticalFlowKernels, GradientsShiftEachSampleFirst)
{
  struct Case
  {
    int bitDepth;
    Pel expected;
  };
  const Case cases[] = { { 10, 128 }, { 14, 32 } };
  for (const Case& c: cases)
  {
    // Rows 0, x, 0x2000 around the middle sample of a 3x3 rectangle.
    const Pel src[9] = { 0, 77, 0x2000, 0, 77, 0x2000, 0, 77, 0x2000 };
    Pel       gx[9]  = {};
    Pel       gy[9]  = {};
    gradFilterCore<false>(src, 3, 3, 3, 3, gx, gy, c.bitDepth);
    EXPECT_EQ(gx[4], c.expected) << "bit depth " << c.bitDepth;
    EXPECT_EQ(gy[4], 0) << "bit depth " << c.bitDepth;
  }

  KernelCheck::Random rng(7);
  Plane               src(7, 5), gx(7, 5), gy(7, 5);
  src.fill(rng, INT16_MIN, INT16_MAX);
  // In the <true> variant, each corner takes the gradient of its diagonal inner neighbour: (0, 0)
  // takes (1, 1), and (6, 4) takes (5, 3).
  gradFilterCore<true>(src.origin(), src.stride(), 7, 5, gx.stride(), gx.origin(), gy.origin(), 10);
  EXPECT_EQ(gx.at(0, 0), gx.at(1, 1));
  EXPECT_EQ(gy.at(0, 0), gy.at(1, 1));
  EXPECT_EQ(gx.at(6, 4), gx.at(5, 3));
  EXPECT_EQ(gy.at(6, 4), gy.at(5, 3));
}

TEST(OpticalFlowKernels, BioSumsAddToTheAccumulatorsAndSkipZeroGradients)
{
  Plane src0(6, 6), src1(6, 6), gx0(6, 6), gx1(6, 6), gy0(6, 6), gy1(6, 6);
  src0.fill(Pel(0));
  // At bit depth 10 the sample difference is shifted by 4, so 80 gives 5.
  src1.fill(Pel(16 * 5));   // d = 5 at every position with bit depth 10
  gx0.fill(Pel(0));
  gx1.fill(Pel(0));
  gy0.fill(Pel(0));
  gy1.fill(Pel(0));
  gx0.at(2, 3) = 6;   // gx = 3 at one position only
  gy1.at(4, 1) = -4;  // gy = -2 at one position only
  // The accumulators start at 1 to 5 and are added to, never overwritten.
  int sums[5] = { 1, 2, 3, 4, 5 };
  calcBIOSumsCore(src0.origin(), src1.origin(), gx0.origin(), gx1.origin(), gy0.origin(), gy1.origin(), 0, 0,
                  src0.stride(), src1.stride(), gx0.stride(), 10, &sums[0], &sums[1], &sums[2], &sums[3], &sums[4]);
  // Sum 0 gains |gx| = 3, and sum 1 gains |gy| = 2 from the one position where gy is -2.
  EXPECT_EQ(sums[0], 1 + 3);
  EXPECT_EQ(sums[1], 2 + 2);
  EXPECT_EQ(sums[2], 3 + 5) << "only the position with gx != 0 adds its difference";
  EXPECT_EQ(sums[3], 4 - 5) << "only the position with gy != 0 adds its difference";
  EXPECT_EQ(sums[4], 5 + 0) << "gx is 0 where gy is not";
}

TEST(OpticalFlowKernels, BioAverageRoundsTheCorrectionHalfUp)
{
  struct Case
  {
    int gradDiff;
    Pel expected;   // first + second = 0, offset 100, shift 0
  };
  // The correction is (gradDiff + 1) >> 1: -1 gives 0, -2 gives -1, and 1 gives 1, added to the
  // offset of 100.
  const Case cases[] = { { -1, 100 }, { -2, 99 }, { 1, 101 } };
  for (const Case& c: cases)
  {
    const Pel zero[4] = {};
    const Pel diff[4] = { Pel(c.gradDiff), Pel(c.gradDiff), Pel(c.gradDiff), Pel(c.gradDiff) };
    Pel       dst[4]  = {};
    addBIOAvgCore(zero, 4, zero, 4, dst, 4, diff, zero, zero, zero, 4, 4, 1, 1, 0, 0, 100, range(0, 1023));
    EXPECT_EQ(dst[3], c.expected) << "gradient difference " << c.gradDiff;
  }
}

TEST(OpticalFlowKernels, ProfUsesTheMotionDifferencesInScanOrder)
{
  const Pel zero[8] = {};
  const Pel gx[8]   = { 2, 2, 2, 2, 2, 2, 2, 2 };
  int       dMvX[8];
  for (int k = 0; k < 8; k++)
  {
    dMvX[k] = k;
  }
  const int noMv[8] = {};
  Pel       dst[8]  = {};
  // Correction (2 * k + 1) >> 1 = k, offset 0, shift 0 is not a caller value
  // but shows the index; the clip range keeps every value.
  PelBufferOps().applyPROF(dst, 4, zero, 4, 4, 2, gx, zero, 4, dMvX, noMv, 99, 0, 0, range(-100, 100));
  for (int k = 0; k < 8; k++)
  {
    EXPECT_EQ(dst[k], k) << "sample " << k;
  }
}

TEST(OpticalFlowKernels, BiProfWeightsTheSecondPredictionWithTheRemainder)
{
  struct Case
  {
    int8_t w0;
    Pel    first, second;
  };
  // Weights -2 and 10 lie outside 0..8 and are still applied; the second prediction gets 8 - w0.
  // For w0 = 4: (3200 + 6400 + 16 + 65536) >> 5 = 2348.
  const Case cases[] = { { -2, 0, 800 }, { 4, 800, 1600 }, { 10, 1600, 0 } };
  for (const Case& c: cases)
  {
    const int bd     = 14;   // shift 5, offset 16 + 0x10000
    const Pel p0[16] = { c.first, c.first, c.first, c.first, c.first, c.first, c.first, c.first,
                         c.first, c.first, c.first, c.first, c.first, c.first, c.first, c.first };
    const Pel p1[16] = { c.second, c.second, c.second, c.second, c.second, c.second, c.second, c.second,
                         c.second, c.second, c.second, c.second, c.second, c.second, c.second, c.second };
    const Pel zero[16] = {};
    const int noMv[16] = {};
    Pel       dst[16]  = {};
    PelBufferOps().applyBiPROF[1](dst, 4, p0, p1, 4, 4, 4, zero, zero, zero, zero, 4, noMv, noMv, noMv, noMv, 4, c.w0,
                                  range(INT16_MIN, INT16_MAX, bd));
    // The same formula the kernel is expected to use, applied to constant inputs with zero
    // corrections.
    const int expected = (c.first * c.w0 + (8 - c.w0) * c.second + 16 + 0x10000) >> 5;
    EXPECT_EQ(dst[5], expected) << "weight " << int(c.w0);
  }
}

TEST(OpticalFlowKernels, UninstalledKernelsFormProductsAndWindowSums)
{
  // One 2x1 area at bit depth 10 (sg 1, sd 4).
  const Pel src0[2]  = { 160, 0 };
  const Pel src1[2]  = { 0, 32 };
  const Pel gx0[2]   = { 4, -6 };
  const Pel gy0[2]   = { 2, 0 };
  const Pel zero[2]  = {};
  int       gx2[2], gxGy[2], gxdI[2], gy2[2], gydI[2];
  // Products with the sample difference are stored negated: gx * d' = 20 at the first sample
  // appears as -20.
  calcBIOParCore(src0, src1, gx0, zero, gy0, zero, gx2, gxGy, gxdI, gy2, gydI, 2, 2, 2, 2, 1, 10);
  // gx = 2, gy = 1, d' = 10 at the first sample; gx = -3, gy = 0, d' = -2 at the second.
  EXPECT_EQ(std::vector<int>(gx2, gx2 + 2), (std::vector<int>{ 4, 9 }));
  EXPECT_EQ(std::vector<int>(gxGy, gxGy + 2), (std::vector<int>{ 2, 0 }));
  EXPECT_EQ(std::vector<int>(gxdI, gxdI + 2), (std::vector<int>{ -20, -6 }));
  EXPECT_EQ(std::vector<int>(gy2, gy2 + 2), (std::vector<int>{ 1, 0 }));
  EXPECT_EQ(std::vector<int>(gydI, gydI + 2), (std::vector<int>{ -10, 0 }));

  // Five 4x4 arrays; the window of unit size 1 around (1, 1) covers (0..2, 0..2).
  std::vector<int> arrays[5];
  for (int a = 0; a < 5; a++)
  {
    arrays[a].resize(16);
    for (int i = 0; i < 16; i++)
    {
      arrays[a][i] = (a + 1) * 100 + i;
    }
  }
  struct Case
  {
    int unitSize;
    int count;   // positions in the window
    int indexSum;
  };
  // The window spans offsets -1 through unitSize from the origin, here index 5. Unit size 1 covers
  // indices 0..10 of the 3x3 square, unit size -1 leaves only index 0, and -2 leaves no position
  // at all.
  const Case cases[] = { { 1, 9, 0 + 1 + 2 + 4 + 5 + 6 + 8 + 9 + 10 }, { -1, 1, 0 }, { -2, 0, 0 } };
  for (const Case& c: cases)
  {
    int sums[5] = { 1, 1, 1, 1, 1 };
    calcBlkGradientCore(0, 0, &arrays[0][5], &arrays[1][5], &arrays[2][5], &arrays[3][5], &arrays[4][5], sums[0],
                        sums[1], sums[2], sums[3], sums[4], 4, 0, c.unitSize);
    // The sums take the arrays in the order 0, 3, 1, 2, 4, so the second sum reads the fourth
    // array.
    const int fromArray[5] = { 0, 3, 1, 2, 4 };   // the array each sum takes
    for (int s = 0; s < 5; s++)
    {
      EXPECT_EQ(sums[s], 1 + c.count * (fromArray[s] + 1) * 100 + c.indexSum)
        << "unit size " << c.unitSize << ", sum " << s;
    }
  }
}

TEST(OpticalFlowKernels, ReferenceRoundingMatchesTheCallersRule)
{
  struct Case
  {
    int value, limit, expected;
  };
  // With shift 7, halves round toward zero: 64 and 192 give 0 and 1, while 65 gives 1. Results
  // clamp to [-limit, limit - 1], so 0x2000 >> 7 = 64 becomes 63, while -64 stays.
  const Case cases[] = { { 64, 1000, 0 },  { -64, 1000, 0 }, { 65, 1000, 1 },   { -65, 1000, -1 }, { 192, 1000, 1 },
                         { -192, 1000, -1 }, { 0, 1000, 0 }, { 0x2000, 64, 63 }, { -0x2000, 64, -64 } };
  for (const Case& c: cases)
  {
    int v = c.value;
    Reference::roundIntVector(&v, 1, 7, c.limit);
    EXPECT_EQ(v, c.expected) << "value " << c.value << ", limit " << c.limit;
  }
}

namespace
{
// Faulty copies: one writes a sample past the row, one gets a sample wrong.
void copyOnePastTheRow(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height)
{
  copyBufferCore(src, srcStride, dst, dstStride, width, height);
  // Writes one sample past the end of the last row, at (5, 2) for the 5x3 case below.
  dst[(height - 1) * dstStride + width] = 0x1234;
}
void copyWithOneWrongSample(const Pel* src, int srcStride, Pel* dst, int dstStride, int width, int height)
{
  copyBufferCore(src, srcStride, dst, dstStride, width, height);
  // Flips the low bit of the sample at (2, 1), inside the rectangle.
  dst[1 * dstStride + 2] ^= 1;
}
}   // namespace

TEST(KernelCheck, ReportsTheFirstMismatchWithItsPosition)
{
  struct Case
  {
    const char*                name;
    PelBufferOps::CopyBufferFn kernel;
    const char*                expectedText;
  };
  const Case cases[] = {
    { "stray write", copyOnePastTheRow, "destination differs at (x 5, y 2) outside the rectangle" },
    { "wrong sample", copyWithOneWrongSample, "destination differs at (x 2, y 1):" },
  };
  for (const Case& c: cases)
  {
    // The kernel under test comes first and the reference second. Seed 3 fixes the data.
    const ::testing::AssertionResult r =
      checkCopyBuffer(c.kernel, copyBufferCore, { "copy", 5, 3, 0, INT16_MIN, INT16_MAX }, 3);
    EXPECT_FALSE(r) << c.name;
    // The message must give the first differing position, mark a write outside the rectangle, and
    // quote the case name.
    EXPECT_NE(std::string(r.message()).find(c.expectedText), std::string::npos) << c.name << ": " << r.message();
    EXPECT_NE(std::string(r.message()).find("case \"copy\""), std::string::npos) << c.name;
  }

  // A copy of the reference table with only slot 9 replaced: checkSlot fails there and passes for
  // slot 10, whose kernel is unchanged.
  PelBufferOps faulty = referenceTable();
  faulty.copyBuffer   = copyWithOneWrongSample;
  EXPECT_FALSE(checkSlot(faulty, referenceTable(), 9));
  EXPECT_TRUE(checkSlot(faulty, referenceTable(), 10));
}
