// The vector ALF kernels against the scalar kernels on random samples,
// coefficients, clipping values and class maps: bit depths 8, 10 and 12,
// areas of whole 4x4 blocks up to 32x32 (widths 4 more than a multiple of
// 8 included), positions around the virtual boundary of CTUs of several
// heights, and PCM-marked blocks.

#include "CommonLib/AdaptiveLoopFilter.h"
#include "CommonLib/VectorKernels.h"
#include "LoopFilterFixture.h"
#include "support/CheckText.h"
#include "support/KernelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if ORVO_ENABLE_AVX2
namespace
{
struct AlfKernels
{
  AdaptiveLoopFilter scalar;
  AdaptiveLoopFilter vector;
  AlfKernels()
  {
    scalar.m_deriveClassificationKernel = AdaptiveLoopFilter::deriveClassificationBlk;
    scalar.m_filter5x5Kernel            = AdaptiveLoopFilter::filterBlk<ALF_FILTER_5>;
    scalar.m_filter7x7Kernel            = AdaptiveLoopFilter::filterBlk<ALF_FILTER_7>;
    vector.initAdaptiveLoopFilterX86();
  }
};

// Source samples in a 64x64 plane with a margin of 4, destinations and class
// map tall enough for the picture rows of the virtual-boundary cases.
struct AlfPlanes
{
  static constexpr int W = 64, H = 64, DST_H = 192, M = 4;
  PelStorage                 src;
  // 64 x 192 = 12288 entries, and rows[r] points at entry r*64. Entry i is therefore column i % 64
  // of picture row i / 64, which is the pair the failure messages print.
  std::vector<AlfClassifier> classes = std::vector<AlfClassifier>(size_t(W) * DST_H);
  std::vector<AlfClassifier*> rows;
  // There are four gradient planes of 37 x 37 ints. The constructor gives each plane 37 row
  // pointers in gradRows and points grads[d] at plane d's first pointer, which yields the int**
  // per direction that the classification kernel takes.
  std::vector<int>           gradStore = std::vector<int>(4 * 37 * 37);
  std::vector<int*>          gradRows  = std::vector<int*>(4 * 37);
  int**                      grads[4];
  std::mt19937               rng;

  explicit AlfPlanes(uint32_t seed) : rng(seed)
  {
    // With a margin of M = 4, at(x, y) is valid for x and y from -4 to 67. Filter taps that reach
    // past a block at the plane's edge therefore still read written samples.
    src.create(CHROMA_444, Area(0, 0, W, H), 0, M);
    for (int r = 0; r < DST_H; r++)
    {
      rows.push_back(&classes[size_t(r) * W]);
    }
    for (int d = 0; d < 4; d++)
    {
      for (int r = 0; r < 37; r++)
      {
        gradRows[size_t(d * 37 + r)] = &gradStore[size_t((d * 37 + r) * 37)];
      }
      grads[d] = &gradRows[size_t(d * 37)];
    }
  }
  // Both ends are inclusive. Every random choice in a test draws from this one engine, so the seed
  // fixes the whole sequence of cases.
  int random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // All three components are filled, margins included, with values from 0 to 2^bitDepth - 1 (for
  // example 0..1023 at depth 10), so every sample the kernels read is legal for the bit depth
  // under test.
  void fillSource(int bitDepth)
  {
    for (int c = 0; c < 3; c++)
    {
      for (int y = -M; y < H + M; y++)
      {
        for (int x = -M; x < W + M; x++)
        {
          src.bufs[size_t(c)].at(x, y) = Pel(random(0, (1 << bitDepth) - 1));
        }
      }
    }
  }
};

// The kernels, the planes, a picture whose coding structure carries the
// SPS's PCM flag, and two destinations tall enough for every picture row.
struct FilterSetup
{
  AlfKernels    kernels;
  AlfPlanes     planes;
  FilterPicture picture{ CHROMA_420, 64, 64, 64 };
  PelStorage    dst[2];
  explicit FilterSetup(uint32_t seed) : planes(seed)
  {
    for (PelStorage& d: dst)
    {
      d.create(CHROMA_444, Area(0, 0, AlfPlanes::W, AlfPlanes::DST_H), 0, AlfPlanes::M);
    }
  }
};

// Each row from -M to DST_H + M - 1 is filled across all W + 2M = 72 samples from x = -M. Samples
// a kernel must not write keep the sentinel, and both destinations are then compared in full.
void fillWithMargin(PelBuf b, Pel v)
{
  for (int y = -AlfPlanes::M; y < AlfPlanes::DST_H + AlfPlanes::M; y++)
  {
    std::fill_n(&b.at(-AlfPlanes::M, y), AlfPlanes::W + 2 * AlfPlanes::M, v);
  }
}

std::string caseText(int w, int h, const Area& dst, int bd, int period)
{
  return std::to_string(w) + "x" + std::to_string(h) + " at picture row " + std::to_string(dst.y) + ", bit depth " +
         std::to_string(bd) + ", CTU height " + std::to_string(period);
}

struct Shape
{
  int w, h;
};
const Shape SHAPES[]      = { { 8, 8 }, { 32, 32 }, { 16, 24 }, { 12, 8 }, { 4, 4 }, { 28, 12 }, { 20, 32 } };
// The vector classification takes whole 8x8 squares only.
const Shape CLASS_SHAPES[] = { { 8, 8 }, { 32, 32 }, { 16, 24 }, { 24, 8 }, { 8, 32 } };
// The tallest shape at the last row ends at 156 + 32 = 188, which is inside DST_H = 192. Rows such
// as 28, 60 and 124 sit four rows above a multiple of 32, 64 or 128, and their neighbours fall
// just before and after those positions.
const int   PICTURE_ROWS[] = { 0, 4, 24, 28, 52, 56, 60, 116, 120, 124, 156 };
}   // namespace

TEST(AdaptiveLoopFilterX86, ClassificationMatchesTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  AlfKernels kernels;
  AlfPlanes  planes(11);
  for (int bd: { 8, 10, 12 })
  {
    planes.fillSource(bd);
    for (int period: { 32, 64, 128 })
    {
      for (const Shape& s: CLASS_SHAPES)
      {
        for (int row: PICTURE_ROWS)
        {
          // Positions are multiples of 4 that keep the block inside the 64x64 source. For a width
          // of 24, for example, x is one of 0, 4, …, 40.
          const Area blk(4 * planes.random(0, (64 - s.w) / 4), 4 * planes.random(0, (64 - s.h) / 4), SizeType(s.w),
                         SizeType(s.h));
          // The destination keeps the source column but moves to picture row `row`. The
          // virtual-boundary position and the class-map rows then depend on `row`, while the
          // samples come from blk.
          const Area dst(blk.x, row, blk.width, blk.height);
          std::vector<AlfClassifier> expected;
          for (AdaptiveLoopFilter* alf: { &kernels.scalar, &kernels.vector })
          {
            // The map is reset to the sentinel {77, 77} before each kernel runs. Entries a kernel
            // leaves alone must therefore also agree between the two.
            std::fill(planes.classes.begin(), planes.classes.end(), AlfClassifier{ 77, 77 });
            // The last two arguments are the CTU height and a position four rows above its bottom,
            // for example 64 and 60.
            alf->m_deriveClassificationKernel(planes.rows.data(), planes.grads, planes.src.Y(), dst, blk, bd + 4,
                                              period, period - 4);
            // The scalar kernel comes first in the list. Its map becomes the expectation, and the
            // whole 12288-entry map, not just the block, is compared after the vector run.
            if (alf == &kernels.scalar)
            {
              expected = planes.classes;
              continue;
            }
            for (size_t i = 0; i < expected.size(); i++)
            {
              ASSERT_TRUE(expected[i].classIndex == planes.classes[i].classIndex &&
                          expected[i].transposeIndex == planes.classes[i].transposeIndex)
                << caseText(s.w, s.h, dst, bd, period) << ", entry " << i % 64 << "," << i / 64;
            }
          }
        }
      }
    }
  }
}

TEST(AdaptiveLoopFilterX86, FiltersMatchTheScalarKernels)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  FilterSetup    setup(12);
  AlfKernels&    kernels = setup.kernels;
  AlfPlanes&     planes  = setup.planes;
  FilterPicture& f       = setup.picture;
  PelStorage*    dst     = setup.dst;
  short coeff[ALF_LUMA_SET_ENTRIES];
  short clip[ALF_LUMA_SET_ENTRIES];
  for (int bd: { 8, 10, 12 })
  {
    // Samples are clipped to 0..2^bd - 1.
    const ClpRng clp{ 0, (1 << bd) - 1, bd, 0 };
    // At depth 8 the four clipping values are 256, 32, 8 and 2. Each coefficient draws one of them
    // at random.
    const short  clipValues[4] = { short(1 << bd), short(1 << (bd - 3)), short(1 << (bd - 5)), short(1 << (bd - 7)) };
    planes.fillSource(bd);
    for (bool pcm: { false, true })
    {
      // The flag is toggled on the shared SPS the picture's coding structure uses. Only with it
      // set does the class map keep PCM-marked entries.
      f.ps.sps->pcm_loop_filter_disabled_flag = pcm;
      for (int period: { 32, 64 })
      {
        for (const Shape& s: SHAPES)
        {
          for (int row: PICTURE_ROWS)
          {
            for (int i = 0; i < ALF_LUMA_SET_ENTRIES; i++)
            {
              coeff[i] = short(planes.random(-128, 127));
              clip[i]  = clipValues[planes.random(0, 3)];
            }
            for (AlfClassifier& c: planes.classes)
            {
              // About one entry in ten is marked with the PCM class for both indices. The others
              // get class 0..24 and transpose 0..3.
              c = planes.random(0, 9) == 0 ? AlfClassifier{ ALF_PCM_CLASS, ALF_PCM_CLASS }
                                           : AlfClassifier{ uint8_t(planes.random(0, 24)), uint8_t(planes.random(0, 3)) };
              // With PCM off, PCM-marked entries become the ordinary class {3, 1}, so no PCM class
              // reaches the kernels in that pass.
              c = !pcm && c.classIndex == ALF_PCM_CLASS ? AlfClassifier{ 3, 1 } : c;
            }
            const Area blk(4 * planes.random(0, (64 - s.w) / 4), 4 * planes.random(0, (64 - s.h) / 4),
                           SizeType(s.w), SizeType(s.h));
            const Area area(blk.x, row, blk.width, blk.height);
            for (ComponentID comp: { COMPONENT_Y, COMPONENT_Cb })
            {
              // Chroma in 4:2:0 has half the rows per CTU. A period of 64 gives luma 64 and 60,
              // and chroma 32 and 30.
              const int vbPos = comp == COMPONENT_Y ? period - 4 : period / 2 - 2;
              const int vbPeriod = comp == COMPONENT_Y ? period : period / 2;
              for (int k = 0; k < 2; k++)
              {
                // -7 is below every clipping range, so any sample a kernel writes differs from the
                // sentinel.
                fillWithMargin(dst[k].bufs[comp], Pel(-7));
                AdaptiveLoopFilter& alf = k == 0 ? kernels.scalar : kernels.vector;
                // Luma goes through the 7x7 kernel and Cb through the 5x5 kernel.
                const AlfFilterKernel kernel = comp == COMPONENT_Y ? alf.m_filter7x7Kernel : alf.m_filter5x5Kernel;
                kernel(planes.rows.data(), dst[k], planes.src, area, blk, comp, coeff, clip, clp, *f.pic.cs, vbPeriod,
                       vbPos);
              }
              const CPelBuf a = dst[0].bufs[comp];
              const CPelBuf b = dst[1].bufs[comp];
              // Whole rows are compared first. Only a differing row is scanned sample by sample,
              // so the assertion reports the first differing sample.
              for (int y = -AlfPlanes::M; y < AlfPlanes::DST_H + AlfPlanes::M; y++)
              {
                const int n = AlfPlanes::W + 2 * AlfPlanes::M;
                if (!std::equal(&a.at(-AlfPlanes::M, y), &a.at(-AlfPlanes::M, y) + n, &b.at(-AlfPlanes::M, y)))
                {
                  for (int x = -AlfPlanes::M; x < AlfPlanes::W + AlfPlanes::M; x++)
                  {
                    ASSERT_EQ(a.at(x, y), b.at(x, y)) << caseText(s.w, s.h, area, bd, vbPeriod) << ", component "
                                                      << comp << ", PCM " << pcm << ", sample " << x << "," << y;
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

// Requests the scalar kernels refuse raise the same errors; areas that are
// not whole 8x8 squares make the vector classification raise its own.
// A picture whose size is a multiple of 4 but not of 8 leaves classification
// areas the vector kernel refuses: the filter hands those to the general
// kernel, so both tables classify every picture alike instead of one failing.
TEST(AdaptiveLoopFilterX86, AreasOffTheEightGridClassifyAsWithTheScalarKernel)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  AlfPlanes planes(17);
  planes.fillSource(10);
  const int depths[2] = { 10, 10 };
  // None of these areas is a whole number of 8x8 squares: 8x12, 12x8 and 44x36.
  for (const Area& blk: { Area(0, 0, 8, 12), Area(4, 8, 12, 8), Area(8, 4, 44, 36) })
  {
    std::vector<AlfClassifier> results[2];
    for (int useVector = 0; useVector < 2; useVector++)
    {
      AdaptiveLoopFilter alf;
      alf.create(AlfPlanes::W, AlfPlanes::H, CHROMA_420, 64, 64, 4, depths);
      if (useVector)
      {
        alf.initAdaptiveLoopFilterX86();
      }
      std::fill(planes.classes.begin(), planes.classes.end(), AlfClassifier{ 77, 77 });
      // This goes through deriveClassification rather than the kernel pointer. Both tables must
      // succeed and leave identical maps, sentinel entries included.
      EXPECT_NO_THROW(alf.deriveClassification(planes.rows.data(), planes.src.Y(), blk, blk))
        << blk.width << "x" << blk.height;
      results[useVector] = planes.classes;
    }
    for (size_t i = 0; i < results[0].size(); i++)
    {
      ASSERT_TRUE(results[0][i].classIndex == results[1][i].classIndex &&
                  results[0][i].transposeIndex == results[1][i].transposeIndex)
        << blk.width << "x" << blk.height << ", entry " << i % 64 << "," << i / 64;
    }
  }
}

TEST(AdaptiveLoopFilterX86, RefusedRequestsRaiseTheScalarErrors)
{
  if (!KernelCheck::vectorKernelsRunnable())
  {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  FilterSetup    setup(13);
  AlfKernels&    kernels = setup.kernels;
  AlfPlanes&     planes  = setup.planes;
  FilterPicture& f       = setup.picture;
  PelStorage&    dst     = setup.dst[0];
  short coeff[ALF_LUMA_SET_ENTRIES] = {};
  // Runs the callable and returns the Exception's text, or "no error" if nothing was thrown.
  auto  textOf = [](const std::function<void()>& f) {
    try
    {
      f();
    }
    catch (const Exception& e)
    {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const ClpRng clp{ 0, 1023, 10, 0 };
  const std::string path = "../source/Lib/CommonLib/x86/AdaptiveLoopFilterX86";
  struct Refused
  {
    Area        blk;
    const char* text;
  };
  // The scalar kernel accepts all three areas while the vector kernel refuses them. For 12x12 the
  // height message is expected, so the height check is reported before the width check.
  for (const Refused& r: { Refused{ Area(0, 0, 8, 12), "Block height must be a multiple of 8" },
                           Refused{ Area(0, 0, 12, 12), "Block height must be a multiple of 8" },
                           Refused{ Area(0, 0, 12, 8), "Block width must be a multiple of 8" } })
  {
    expectCheckIn(textOf([&] {
                    kernels.vector.m_deriveClassificationKernel(planes.rows.data(), planes.grads, planes.src.Y(), r.blk,
                                                                r.blk, 14, 64, 60);
                  }),
                  "simdDeriveClassificationBlk", path, r.text);
    EXPECT_EQ(textOf([&] {
                kernels.scalar.m_deriveClassificationKernel(planes.rows.data(), planes.grads, planes.src.Y(), r.blk,
                                                            r.blk, 14, 64, 60);
              }),
              "no error");
  }
  // For these areas the two kernels must agree on the outcome: the same error text, or "no error"
  // from both.
  for (const Area& blk: { Area(0, 0, 40, 8), Area(0, 0, 8, 8) })
  {
    const int period = blk.width == 8 ? 48 : 64;
    EXPECT_EQ(textOf([&] {
                kernels.vector.m_deriveClassificationKernel(planes.rows.data(), planes.grads, planes.src.Y(), blk, blk,
                                                            14, period, 60);
              }),
              textOf([&] {
                kernels.scalar.m_deriveClassificationKernel(planes.rows.data(), planes.grads, planes.src.Y(), blk, blk,
                                                            14, period, 60);
              }));
  }
  for (const Area& blk: { Area(2, 0, 8, 8), Area(0, 0, 8, 6), Area(0, 0, 8, 8) })
  {
    // A CTU height of 48 is used only for the whole 8x8 area at x = 0. The offset 2 and the height
    // 6 break the 4-sample grid, and whatever either kernel raises must match.
    const int period = blk.height == 8 && blk.x == 0 ? 48 : 64;
    EXPECT_EQ(textOf([&] {
                kernels.vector.m_filter7x7Kernel(planes.rows.data(), dst, planes.src, blk, blk, COMPONENT_Y, coeff,
                                                 coeff, clp, *f.pic.cs, period, 60);
              }),
              textOf([&] {
                kernels.scalar.m_filter7x7Kernel(planes.rows.data(), dst, planes.src, blk, blk, COMPONENT_Y, coeff,
                                                 coeff, clp, *f.pic.cs, period, 60);
              }));
  }
}
#endif
