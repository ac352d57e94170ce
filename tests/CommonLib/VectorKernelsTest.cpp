// The switch between scalar and vector kernel tables, and the vector
// sample-buffer kernels slot by slot against the scalar ones.

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/PelBufferOps.h"
#include "CommonLib/RdCost.h"
#include "CommonLib/VectorKernels.h"
#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KernelCheck;

namespace
{
bool sameTable(const PelBufferOps& a, const PelBufferOps& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Sets the switch for one test and puts the process-wide table back to its
// load-time state afterwards.
struct ScalarSwitch
{
  explicit ScalarSwitch(bool scalar) { VectorKernels::forceScalar(scalar); }
  ~ScalarSwitch()
  {
    VectorKernels::forceScalar(false);
    g_pelBufOP = PelBufferOps();
  }
};
}   // namespace

// Forcing the scalar kernels leaves every table as its owner fills it.
TEST(VectorKernels, ForcedScalarKeepsEveryTableScalar)
{
  ScalarSwitch scalar(true);
  EXPECT_FALSE(VectorKernels::enabled());
  g_pelBufOP.installKernels();
  EXPECT_TRUE(sameTable(g_pelBufOP, PelBufferOps()));

  RdCost rdCost;
  EXPECT_EQ(RdCost::m_afpDistortFunc[DF_SAD], &RdCost::xGetSAD);
  EXPECT_EQ(RdCost::m_afpDistortFunc[DF_HAD], &RdCost::xGetHADs);

  const AdaptiveLoopFilter alf;
  EXPECT_EQ(alf.m_deriveClassificationKernel, &AdaptiveLoopFilter::deriveClassificationBlk);
  EXPECT_EQ(alf.m_filter7x7Kernel, &AdaptiveLoopFilter::filterBlk<ALF_FILTER_7>);

  InterpolationFilter filter;
  filter.initInterpolationFilter(true);
  EXPECT_EQ(filter.m_filterHorKernels[0][1][0], (&InterpolationFilter::filter<8, false, true, false>));
}

// Installing the vector kernels twice gives the same tables; slots 8 and 10
// stay empty, the rounding slot is filled; a later forced-scalar install
// brings the scalar tables back.
TEST(VectorKernels, InstallersStoreTheSameKernelsEachTime)
{
  if (!vectorKernelsRunnable())
  {
    EXPECT_FALSE(VectorKernels::enabled());
    GTEST_SKIP() << "no vector kernels in this build or on this processor";
  }
  ScalarSwitch vector(false);
  ASSERT_TRUE(VectorKernels::enabled());
  g_pelBufOP.installKernels();
  const PelBufferOps first = g_pelBufOP;
  g_pelBufOP.installKernels();
  EXPECT_TRUE(sameTable(g_pelBufOP, first));
  EXPECT_FALSE(sameTable(g_pelBufOP, PelBufferOps()));
  for (int slot = 0; slot < NUM_SLOTS; slot++)
  {
    EXPECT_EQ(slotIsEmpty(g_pelBufOP, slot), slot == 7 || slot == 8) << slotName(slot);
  }

  RdCost rdCostA;
  const FpDistFunc sad = RdCost::m_afpDistortFunc[DF_SAD + 3];
  RdCost rdCostB;
  EXPECT_EQ(RdCost::m_afpDistortFunc[DF_SAD + 3], sad);
  EXPECT_NE(sad, FpDistFunc(&RdCost::xGetSADW<8>));
  EXPECT_EQ(RdCost::m_afpDistortFunc[DF_SSE], &RdCost::xGetSSE);

  const AdaptiveLoopFilter alfA, alfB;
  EXPECT_EQ(alfA.m_filter5x5Kernel, alfB.m_filter5x5Kernel);
  EXPECT_NE(alfA.m_filter5x5Kernel, &AdaptiveLoopFilter::filterBlk<ALF_FILTER_5>);

  InterpolationFilter filter;
  EXPECT_EQ(filter.m_filterVerKernels[1][0][1], (&InterpolationFilter::filter<4, true, false, true>));
  filter.initInterpolationFilter(true);
  const InterpolationFilter::FilterKernel installed = filter.m_filterVerKernels[1][0][1];
  EXPECT_NE(installed, (&InterpolationFilter::filter<4, true, false, true>));
  filter.initInterpolationFilter(true);
  EXPECT_EQ(filter.m_filterVerKernels[1][0][1], installed);

  VectorKernels::forceScalar(true);
  g_pelBufOP.installKernels();
  EXPECT_TRUE(sameTable(g_pelBufOP, PelBufferOps()));
  RdCost scalarAgain;
  EXPECT_EQ(RdCost::m_afpDistortFunc[DF_SAD + 3], FpDistFunc(&RdCost::xGetSADW<8>));
}

#if ORVO_ENABLE_AVX2
namespace
{
PelBufferOps vectorTable()
{
  PelBufferOps t;
  t.initPelBufOpsX86();
  return t;
}
}   // namespace

// Every installed slot against its scalar slot on the shapes and values the
// decoder passes (the rounding slot, empty in the scalar table, against the
// callers' own rounding).
TEST(VectorKernels, EverySampleBufferSlotMatchesTheScalarSlot)
{
  if (!vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const PelBufferOps vector = vectorTable();
  const PelBufferOps scalar;
  for (int slot = 0; slot < NUM_SLOTS; slot++)
  {
    if (!slotIsEmpty(vector, slot))
    {
      EXPECT_TRUE(checkSlot(vector, scalar, slot)) << slotName(slot);
    }
  }
}

// Shapes no caller passes: odd widths, widths that are not a multiple of the
// vector step, single rows; the vector kernels handle them exactly (tails
// by the scalar kernel) and write nothing outside the block.
TEST(VectorKernels, SampleBufferKernelsAreExactOnOddShapes)
{
  if (!vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const PelBufferOps vector = vectorTable();
  const PelBufferOps scalar;
  const int          widths[]  = { 1, 2, 3, 5, 6, 7, 9, 12, 13, 20, 33 };
  const int          heights[] = { 1, 3, 4 };
  uint32_t           seed      = 7000;
  for (int bd: { 8, 10, 12 })
  {
    const ClpRng clp   = clpRngForBitDepth(bd);
    const int    shift = std::max(2, 14 - bd) + 1;
    for (int w: widths)
    {
      for (int h: heights)
      {
        const AvgCase avg{ "addAvg", w, h, shift, (1 << (shift - 1)) + 16384, clp, -10240, 10239 };
        EXPECT_TRUE(checkAddAvg(vector.addAvg8, scalar.addAvg8, avg, seed++));
        EXPECT_TRUE(checkAddAvg(vector.addAvg4, scalar.addAvg4, avg, seed++));
        const AvgCase reco{ "reco", w, h, 0, 0, clp, -(1 << bd), (1 << bd) - 1 };
        EXPECT_TRUE(checkReco(vector.reco8, scalar.reco8, reco, seed++));
        EXPECT_TRUE(checkReco(vector.reco4, scalar.reco4, reco, seed++));
        // Without clipping the results stay inside 16 bits here (see
        // VectorSampleKernelsKeepTheirOwnContracts for the saturation).
        for (bool clip: { true, false })
        {
          const LinTfCase lin{ "linTf", w, h, -5, 3, 4, clip, clp, -(1 << bd), (1 << bd) - 1 };
          EXPECT_TRUE(checkLinTf(vector.linTf8, scalar.linTf8, lin, seed++));
          const LinTfCase left{ "linTf", w, h, 3, -2, -100, clip, clp, -1024, 1023 };
          EXPECT_TRUE(checkLinTf(vector.linTf4, scalar.linTf4, left, seed++));
        }
        const BlockCase block{ "block", w, h, 2, INT16_MIN, INT16_MAX };
        EXPECT_TRUE(checkCopyBuffer(vector.copyBuffer, scalar.copyBuffer, block, seed++));
        EXPECT_TRUE(checkPadding(vector.padding, scalar.padding, block, seed++));
        EXPECT_TRUE(checkRemoveHighFreq(vector.removeHighFreq8, scalar.removeHighFreq8, block, seed++));
        const BlockCase weighted{ "weighted", w, h, 5, -2000, 2000 };
        EXPECT_TRUE(checkRemoveWeightHighFreq(vector.removeWeightHighFreq4, scalar.removeWeightHighFreq4, weighted,
                                              seed++));
        if (w % 4 != 0)
        {
          continue;   // the gradient and PROF kernels refuse these widths
        }
        const GradCase grad{ "gradFilter", w + 2, h + 2, bd, -10240, 10239, 0 };
        EXPECT_TRUE(checkGradFilter(vector.profGradFilter, scalar.profGradFilter, grad, seed++));
        const ProfCase prof{ "applyPROF", w, h, shift - 1, (1 << (shift - 2)) + 8192, 3, clp, -10240, 10239, 512,
                             1 << std::max(6, bd - 6) };
        EXPECT_TRUE(checkApplyPROF(vector.applyPROF, scalar.applyPROF, prof, seed++));
      }
    }
  }
  const RoundCase round{ "roundIntVector", 48, 7, 64, INT32_MIN, INT32_MAX };
  EXPECT_TRUE(checkRoundIntVector(vector.roundIntVector, Reference::roundIntVector, round, 7777));
}

// Where a vector kernel's contract differs from its scalar twin's: the
// linear transform without clipping, PROF and the BDOF average saturate; the weighted high-frequency removal
// normalises by its shift; and the shapes the kernels refuse raise their
// checks.
TEST(VectorKernels, VectorSampleKernelsKeepTheirOwnContracts)
{
  if (!vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const PelBufferOps vector = vectorTable();
  const PelBufferOps scalar;

  const ClpRng clp10 = clpRngForBitDepth(10);
  for (PelBufferOps::LinTfFn linTf: { vector.linTf4, vector.linTf8 })
  {
    for (int w: { 4, 8, 6 })
    {
      Plane src(w, 2), dst(w, 2);
      src.fill(20000);
      src.at(0, 1) = -20000;
      linTf(src.origin(), src.stride(), dst.origin(), dst.stride(), w, 2, 2, 0, 0, clp10, false);
      EXPECT_EQ(dst.at(w - 1, 0), 32767) << "width " << w;
      EXPECT_EQ(dst.at(0, 1), -32768) << "width " << w;
      linTf(src.origin(), src.stride(), dst.origin(), dst.stride(), w, 2, 2, 0, 0, clp10, true);
      EXPECT_EQ(dst.at(w - 1, 0), 1023) << "width " << w;
    }
  }

  // Sums beyond 16 bits: PROF clips in 32 bits and then saturates, the BDOF
  // average saturates and then clips (the scalar kernels keep the low bits).
  {
    Plane pred(4, 4), out(4, 4), grad(4, 4);
    pred.fill(20000);
    grad.fill(0);
    std::vector<int> zero(16, 0);
    vector.applyPROF(out.origin(), out.stride(), pred.origin(), pred.stride(), 4, 4, grad.origin(), grad.origin(),
                     grad.stride(), zero.data(), zero.data(), 4, 0, 20000, clpRngForBitDepth(16));
    EXPECT_EQ(out.at(3, 3), 32767);
    // (2 * 32767 + 2^14 + 1) >> 1 leaves 16 bits: the scalar kernel's low
    // bits are negative and clip to 0.
    Plane flat(8, 8), refined(8, 8);
    flat.fill(INT16_MAX);
    vector.bdofBlock(flat.origin(), flat.origin(), flat.stride(), refined.origin(), refined.stride(), 8, 8, 14,
                     clpRngForBitDepth(14));
    EXPECT_EQ(refined.at(7, 7), 16383);
  }

  // (d * w0 - s * w1 + 2^(shift - 1)) >> shift with weight 3: w0 = 21845
  // << 3, w1 = 5 * 21845.
  for (PelBufferOps::RemoveWeightHighFreqFn remove: { vector.removeWeightHighFreq4, vector.removeWeightHighFreq8 })
  {
    for (int shift: { 16, 15, 18 })
    {
      const int w = remove == vector.removeWeightHighFreq4 ? 4 : 8;
      Plane     dst(w, 1), src(w, 1);
      dst.fill(300);
      src.fill(-100);
      remove(dst.origin(), dst.stride(), src.origin(), src.stride(), w, 1, shift, 3);
      const int64_t expected = (int64_t(300) * (21845 << 3) + 100 * 5 * 21845 + (int64_t(1) << (shift - 1))) >> shift;
      EXPECT_EQ(dst.at(w - 1, 0), expected) << "shift " << shift;
    }
  }

  const std::string path = "../source/Lib/CommonLib/x86/PelBufferOpsX86";
  Plane             block(16, 10), gx(16, 10), gy(16, 10);
  block.fill(0);
  std::vector<int> mv(64, 0);
  expectCheckIn(exceptionText([&] {
                  vector.applyPROF(block.origin(), block.stride(), block.origin(), block.stride(), 6, 4, gx.origin(),
                                   gy.origin(), gx.stride(), mv.data(), mv.data(), 6, 6, 8192, clp10);
                }),
                "applyPROF_SSE", path, "block width error!");
  expectCheckIn(exceptionText([&] { vector.roundIntVector(mv.data(), 8, 7, 64); }), "roundIntVector_SIMD", path,
                "Size must be multiple of 16!");
  expectCheckIn(exceptionText([&] {
                  vector.profGradFilter(block.origin(), block.stride(), 8, 6, gx.stride(), gx.origin(), gy.origin(),
                                        10);
                }),
                "gradFilter_SSE", path, "(widthInside & 3) == 0");
}
#endif
