/*
 * Unit tests for InterpolationFilter's coefficient tables, its constructor's kernel slots, and the
 * way filterHor, filterVer and weightedTriangleBlk pick and run those kernels. The table test
 * checks spot rows, row sums and mirror symmetry. The kernel tests run every horizontal, vertical
 * and copy slot against the plain reference in the InterpolationCheck helpers, using seeded random
 * input. The selection test runs the public entry points and the slot it expects on the same input
 * and compares the outputs. Each test builds its own InterpolationFilter, so no state is shared
 * between tests.
 */
#include "CommonLib/InterpolationFilter.h"
#include "CommonLib/Slice.h"
#include "CommonLib/Unit.h"
#include "support/CheckText.h"
#include "support/InterpolationCheck.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace InterpolationCheck;

namespace
{
// Source path that expectCheckIn looks for in the text of a failed check.
const std::string IF_PATH = "../source/Lib/CommonLib/InterpolationFilter";

// Copies n coefficients into a vector so EXPECT_EQ compares a whole row and prints it on failure.
std::vector<int> row(const TFilterCoeff* r, int n) { return std::vector<int>(r, r + n); }

// The coefficient rows a kernel of the given taps is used with.
std::vector<const TFilterCoeff*> rowsFor(int taps)
{
  std::vector<const TFilterCoeff*> rows;
  // Luma gets the regular row and the 4x4 row of each sub-sample position, plus the alternative
  // half-sample row.
  if (taps == NTAPS_LUMA)
  {
    for (int p = 0; p < LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS; p++)
    {
      rows.push_back(InterpolationFilter::m_lumaFilter[p]);
      rows.push_back(InterpolationFilter::m_lumaFilter4x4[p]);
    }
    rows.push_back(InterpolationFilter::m_lumaAltHpelIFilter);
  }
  else if (taps == NTAPS_CHROMA)
  {
    for (int p = 0; p < CHROMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS; p++)
    {
      rows.push_back(InterpolationFilter::m_chromaFilter[p]);
    }
  }
  else
  {
    // Any other tap count, here the bilinear one, gets the 1/16-precision bilinear rows, one per
    // luma sub-sample position.
    for (int p = 0; p < LUMA_INTERPOLATION_FILTER_SUB_SAMPLE_POSITIONS; p++)
    {
      rows.push_back(InterpolationFilter::m_bilinearFilterPrec4[p]);
    }
  }
  return rows;
}
}   // namespace

TEST(InterpolationFilter, TablesHoldThePublishedRows)
{
  struct Case
  {
    const char*         name;
    const TFilterCoeff* row;
    int                 taps;
    std::vector<int>    expected;
  };
  // Spot rows at fixed indices. "luma 8" is the symmetric half-sample row, and the 64ths bilinear
  // row is four times the 16ths row: 13 x 4 = 52 and 3 x 4 = 12.
  const Case cases[] = {
    { "luma 0", InterpolationFilter::m_lumaFilter[0], 8, { 0, 0, 0, 64, 0, 0, 0, 0 } },
    { "luma 1", InterpolationFilter::m_lumaFilter[1], 8, { 0, 1, -3, 63, 4, -2, 1, 0 } },
    { "luma 5", InterpolationFilter::m_lumaFilter[5], 8, { -1, 4, -11, 52, 26, -8, 3, -1 } },
    { "luma 8", InterpolationFilter::m_lumaFilter[8], 8, { -1, 4, -11, 40, 40, -11, 4, -1 } },
    { "luma 4x4 0", InterpolationFilter::m_lumaFilter4x4[0], 8, { 0, 0, 0, 64, 0, 0, 0, 0 } },
    { "luma 4x4 5", InterpolationFilter::m_lumaFilter4x4[5], 8, { 0, 3, -11, 52, 26, -8, 2, 0 } },
    { "luma 4x4 8", InterpolationFilter::m_lumaFilter4x4[8], 8, { 0, 3, -11, 40, 40, -11, 3, 0 } },
    { "alt half", InterpolationFilter::m_lumaAltHpelIFilter, 8, { 0, 3, 9, 20, 20, 9, 3, 0 } },
    { "chroma 0", InterpolationFilter::m_chromaFilter[0], 4, { 0, 64, 0, 0 } },
    { "chroma 1", InterpolationFilter::m_chromaFilter[1], 4, { -1, 63, 2, 0 } },
    { "chroma 11", InterpolationFilter::m_chromaFilter[11], 4, { -6, 49, 24, -3 } },
    { "chroma 16", InterpolationFilter::m_chromaFilter[16], 4, { -4, 36, 36, -4 } },
    { "chroma 31", InterpolationFilter::m_chromaFilter[31], 4, { 0, 2, 63, -1 } },
    { "bilinear 3", InterpolationFilter::m_bilinearFilterPrec4[3], 2, { 13, 3 } },
    { "bilinear 64ths 3", InterpolationFilter::m_bilinearFilter[3], 2, { 52, 12 } },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(row(c.row, c.taps), c.expected) << c.name;
  }

  // Row sums and the mirrored halves.
  for (int p = 0; p < 16; p++)
  {
    // Luma rows sum to 64 and the 16ths bilinear pair to 16, so a flat input keeps its level once
    // the kernel normalises.
    EXPECT_EQ(std::accumulate(InterpolationFilter::m_lumaFilter[p], InterpolationFilter::m_lumaFilter[p] + 8, 0), 64) << p;
    EXPECT_EQ(std::accumulate(InterpolationFilter::m_lumaFilter4x4[p], InterpolationFilter::m_lumaFilter4x4[p] + 8, 0), 64) << p;
    EXPECT_EQ(InterpolationFilter::m_bilinearFilterPrec4[p][0] + InterpolationFilter::m_bilinearFilterPrec4[p][1], 16) << p;
  }
  for (int p = 1; p < 8; p++)
  {
    for (int k = 0; k < 8; k++)
    {
      // Position 16 - p is the reverse of p. For example, row 5 {-1,4,-11,52,26,-8,3,-1} read
      // backwards is row 11.
      EXPECT_EQ(InterpolationFilter::m_lumaFilter[16 - p][k], InterpolationFilter::m_lumaFilter[p][7 - k]) << p;
      EXPECT_EQ(InterpolationFilter::m_lumaFilter4x4[16 - p][k], InterpolationFilter::m_lumaFilter4x4[p][7 - k]) << p;
    }
  }
  // Starts at 1 because row 32 - 0 is out of range, and row 0 {0,64,0,0} is not its own reverse.
  for (int p = 1; p < 32; p++)
  {
    EXPECT_EQ(std::accumulate(InterpolationFilter::m_chromaFilter[p], InterpolationFilter::m_chromaFilter[p] + 4, 0), 64) << p;
    for (int k = 0; k < 4; k++)
    {
      EXPECT_EQ(InterpolationFilter::m_chromaFilter[32 - p][k], InterpolationFilter::m_chromaFilter[p][3 - k]) << p;
    }
  }
}

TEST(InterpolationFilter, ConstructorFillsTheSlotsInOrder)
{
  const InterpolationFilter f;
  // Slots are indexed [tap index][first][last], where tap index 0, 1 and 2 mean 8, 4 and 2 taps.
  // The template arguments are taps, vertical, first, last.
  EXPECT_EQ(f.m_filterHorKernels[0][0][1], (&InterpolationFilter::filter<8, false, false, true>));
  EXPECT_EQ(f.m_filterHorKernels[1][1][0], (&InterpolationFilter::filter<4, false, true, false>));
  EXPECT_EQ(f.m_filterHorKernels[2][1][1], (&InterpolationFilter::filter<2, false, true, true>));
  EXPECT_EQ(f.m_filterVerKernels[0][1][0], (&InterpolationFilter::filter<8, true, true, false>));
  EXPECT_EQ(f.m_filterVerKernels[2][0][1], (&InterpolationFilter::filter<2, true, false, true>));
  EXPECT_EQ(f.m_filterCopyKernels[1][0], (&InterpolationFilter::filterCopy<true, false>));
  EXPECT_EQ(f.m_weightedTriangleKernel, &InterpolationFilter::xWeightedTriangleBlk);
  // Slot number = 12 x vertical + 4 x tap index + 2 x first + last.
  const void* const* slots = reinterpret_cast<const void* const*>(&f);
  // Vertical 1, tap index 1, first 1, last 0 gives 12 + 4 + 2 = 18. Reading the object as an array
  // of pointers pins the member order and checks that nothing comes before the first slot.
  EXPECT_EQ(slots[12 + 4 + 2], reinterpret_cast<const void*>(f.m_filterVerKernels[1][1][0]));
  // The copy slots follow the 24 filter slots, and [1][1] is 2 x 1 + 1 = 3, so slot 27. The
  // triangle kernel comes right after, at slot 28.
  EXPECT_EQ(slots[24 + 3], reinterpret_cast<const void*>(f.m_filterCopyKernels[1][1]));
  EXPECT_EQ(slots[28], reinterpret_cast<const void*>(f.m_weightedTriangleKernel));
}

// Every filter slot at every fraction of its tables, both passes, 8 and 10
// bits, with and without the refinement form, against the plain reference.
TEST(InterpolationFilter, FilterKernelsMatchThePlainReference)
{
  const InterpolationFilter f;
  // The position in this array is the tap index of the slots.
  const int                 tapsOf[3] = { NTAPS_LUMA, NTAPS_CHROMA, NTAPS_BILINEAR };
  // Bumped after each check, so every call gets fresh random input while the run stays
  // reproducible.
  uint32_t                  seed      = 1;
  for (int t = 0; t < 3; t++)
  {
    for (bool vertical: { false, true })
    {
      for (int first = 0; first < 2; first++)
      {
        for (int last = 0; last < 2; last++)
        {
          for (int bitDepth: { 8, 10 })
          {
            for (bool dmvr: { false, true })
            {
              // 5x3 gives a width and height that are not multiples of the 8x4 block.
              for (const Size& size: { Size(8, 4), Size(5, 3) })
              {
                // Field order is taps, vertical, first, last, bit depth, refinement form, width,
                // height.
                const FilterCase c{ tapsOf[t], vertical, first != 0, last != 0, bitDepth, dmvr,
                                    int(size.width), int(size.height) };
                const auto kernel = (vertical ? f.m_filterVerKernels : f.m_filterHorKernels)[t][first][last];
                for (const TFilterCoeff* coeff: rowsFor(tapsOf[t]))
                {
                  // ASSERT stops at the first row that differs, so later failures do not bury the
                  // first one.
                  ASSERT_TRUE(checkFilter(kernel, c, coeff, seed++));
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(InterpolationFilter, CopyKernelsMatchThePlainReference)
{
  const InterpolationFilter f;
  uint32_t                  seed = 100;
  for (int first = 0; first < 2; first++)
  {
    for (int last = 0; last < 2; last++)
    {
      for (int bitDepth: { 8, 10, 12 })
      {
        for (bool dmvr: { false, true })
        {
          // Taps 0 and horizontal because a copy has no filter. Copies also run at 12 bits.
          const FilterCase c{ 0, false, first != 0, last != 0, bitDepth, dmvr, 7, 5 };
          ASSERT_TRUE(checkCopy(f.m_filterCopyKernels[first][last], c, seed++));
        }
      }
    }
  }
}

// filterHor and filterVer pick the kernel and the row; each case is run on
// random samples and compared with the expected kernel run on the expected
// row directly.
TEST(InterpolationFilter, SelectsKernelAndCoefficients)
{
  struct Case
  {
    const char*         name;
    bool                vertical;
    ComponentID         comp;
    ChromaFormat        fmt;
    int                 width, height, frac, filterIdx;
    bool                altHpel;
    // A value of -1 means the copy slot is expected. Otherwise it is the tap index of the expected
    // filter slot.
    int                 tapIndex;   // -1 copy
    const TFilterCoeff* expected;
  };
  typedef InterpolationFilter IF;
  // frac 0 always ends in a copy. A 4-wide horizontal pass takes the 4x4 rows even for height 11
  // (4 rows plus 7 of context for an 8-tap vertical pass), while a vertical 4x11 pass takes the
  // regular rows. Index 1 picks bilinear ahead of the alternative half-sample row. Chroma fraction
  // 5 becomes 10 vertically in 4:2:2, and 15 becomes 30 horizontally in 4:4:4.
  const Case cases[] = {
    { "luma frac 0 bilinear asked", false, COMPONENT_Y, CHROMA_420, 8, 8, 0, 1, true, -1, nullptr },
    { "luma frac 5", false, COMPONENT_Y, CHROMA_420, 8, 8, 5, 0, false, 0, IF::m_lumaFilter[5] },
    { "luma 4x4 first pass of two (height 11)", false, COMPONENT_Y, CHROMA_420, 4, 11, 5, 0, false, 0, IF::m_lumaFilter4x4[5] },
    { "luma 4x4 horizontal", false, COMPONENT_Y, CHROMA_420, 4, 4, 7, 0, false, 0, IF::m_lumaFilter4x4[7] },
    { "luma 4x4 vertical", true, COMPONENT_Y, CHROMA_420, 4, 4, 3, 0, false, 0, IF::m_lumaFilter4x4[3] },
    { "luma 4x11 vertical is regular", true, COMPONENT_Y, CHROMA_420, 4, 11, 3, 0, false, 0, IF::m_lumaFilter[3] },
    { "luma 4x8", false, COMPONENT_Y, CHROMA_420, 4, 8, 5, 0, false, 0, IF::m_lumaFilter[5] },
    { "luma 8x4", true, COMPONENT_Y, CHROMA_420, 8, 4, 5, 0, false, 0, IF::m_lumaFilter[5] },
    { "alt half-sample also for 4x4", false, COMPONENT_Y, CHROMA_420, 4, 4, 8, 0, true, 0, IF::m_lumaAltHpelIFilter },
    { "alt flag off the half position", false, COMPONENT_Y, CHROMA_420, 8, 8, 7, 0, true, 0, IF::m_lumaFilter[7] },
    { "bilinear before alt half", true, COMPONENT_Y, CHROMA_420, 8, 8, 8, 1, true, 2, IF::m_bilinearFilterPrec4[8] },
    { "chroma 4:2:0 frac 31", false, COMPONENT_Cb, CHROMA_420, 4, 4, 31, 0, false, 1, IF::m_chromaFilter[31] },
    { "chroma 4:2:2 horizontal keeps 1/32", false, COMPONENT_Cr, CHROMA_422, 4, 4, 5, 0, false, 1, IF::m_chromaFilter[5] },
    { "chroma 4:2:2 vertical doubles", true, COMPONENT_Cr, CHROMA_422, 4, 4, 5, 0, false, 1, IF::m_chromaFilter[10] },
    { "chroma 4:4:4 horizontal doubles", false, COMPONENT_Cb, CHROMA_444, 4, 4, 15, 0, false, 1, IF::m_chromaFilter[30] },
    { "chroma ignores the bilinear index", false, COMPONENT_Cb, CHROMA_420, 4, 4, 9, 1, true, 1, IF::m_chromaFilter[9] },
  };
  InterpolationFilter f;
  // 10-bit range, matching the 0..1023 source samples.
  const ClpRng        clp  = KernelCheck::clpRngForBitDepth(10);
  uint32_t            seed = 7;
  for (const Case& c: cases)
  {
    KernelCheck::Random rng(seed++);
    const int           h = c.height;
    KernelCheck::Plane  src(c.width, h);
    src.fill(rng, 0, 1023);
    KernelCheck::Plane expected(c.width, h);
    KernelCheck::Plane actual(c.width, h);
    // Both planes start with the same value, so any sample the calls leave untouched still
    // compares equal.
    expected.fill(Pel(77));
    actual.fill(Pel(77));
    // A last pass (and a first pass vertically), so the expected output comes from the [tap][1][1]
    // slot with clipped samples.
    const bool last = true;
    if (c.vertical)
    {
      // Bilinear index 1 is also passed as the refinement flag, the same dmvr value the expected
      // slot receives.
      f.filterVer(c.comp, src.origin(), src.stride(), actual.origin(), actual.stride(), c.width, h, c.frac, true, last,
                  c.fmt, clp, c.filterIdx, c.filterIdx == 1, c.altHpel);
    }
    else
    {
      f.filterHor(c.comp, src.origin(), src.stride(), actual.origin(), actual.stride(), c.width, h, c.frac, last,
                  c.fmt, clp, c.filterIdx, c.filterIdx == 1, c.altHpel);
    }
    const bool dmvr = c.filterIdx == 1;
    if (c.tapIndex < 0)
    {
      // Copy expectation for the frac 0 case.
      f.m_filterCopyKernels[1][1](clp, src.origin(), src.stride(), expected.origin(), expected.stride(), c.width, h, dmvr);
    }
    else
    {
      const auto kernel = (c.vertical ? f.m_filterVerKernels : f.m_filterHorKernels)[c.tapIndex][1][1];
      kernel(clp, src.origin(), src.stride(), expected.origin(), expected.stride(), c.width, h, c.expected, dmvr);
    }
    EXPECT_TRUE(KernelCheck::samePlanes(c.name, expected, actual)) << c.name;
  }
}

TEST(InterpolationFilter, RefusesInvalidFractions)
{
  struct Case
  {
    const char*  name;
    bool         vertical;
    ComponentID  comp;
    ChromaFormat fmt;
    int          frac;
  };
  // Luma allows 0..15 and chroma 0..31 after scaling. 4:4:4 horizontal and 4:2:2 vertical double
  // the fraction, so 16 becomes 32 and is refused.
  const Case cases[] = {
    { "luma 16", false, COMPONENT_Y, CHROMA_420, 16 },
    { "luma -1", true, COMPONENT_Y, CHROMA_420, -1 },
    { "chroma -3", false, COMPONENT_Cb, CHROMA_420, -3 },
    { "chroma 4:4:4 16 doubled to 32", false, COMPONENT_Cb, CHROMA_444, 16 },
    { "chroma 4:2:2 vertical 16", true, COMPONENT_Cr, CHROMA_422, 16 },
    { "chroma 4:2:0 32", true, COMPONENT_Cb, CHROMA_420, 32 },
  };
  InterpolationFilter f;
  const ClpRng        clp = KernelCheck::clpRngForBitDepth(8);
  KernelCheck::Plane  src(4, 4);
  KernelCheck::Plane  dst(4, 4);
  src.fill(Pel(10));
  for (const Case& c: cases)
  {
    // Reset for each case so the next check sees only what this call wrote.
    dst.fill(Pel(-5));
    // Runs the call and catches the thrown check as text.
    const std::string text = exceptionText([&] {
      if (c.vertical)
      {
        f.filterVer(c.comp, src.origin(), src.stride(), dst.origin(), dst.stride(), 4, 4, c.frac, true, true, c.fmt, clp);
      }
      else
      {
        f.filterHor(c.comp, src.origin(), src.stride(), dst.origin(), dst.stride(), 4, 4, c.frac, true, c.fmt, clp);
      }
    });
    // The text must name the entry point, the source path and the message.
    expectCheckIn(text, c.vertical ? "filterVer" : "filterHor", IF_PATH, "Invalid fraction");
    EXPECT_EQ(dst.at(0, 0), -5) << c.name << ": nothing written before the check";
  }
}

TEST(InterpolationFilter, WorkedValues)
{
  InterpolationFilter f;
  const ClpRng        clp10 = KernelCheck::clpRngForBitDepth(10);
  const ClpRng        clp8  = KernelCheck::clpRngForBitDepth(8);
  const int           v     = 613;
  KernelCheck::Plane  src(4, 11);
  KernelCheck::Plane  tmp(4, 11);
  KernelCheck::Plane  dst(4, 4);
  src.fill(Pel(v));

  // A single last pass of a constant keeps it.
  f.filterHor(COMPONENT_Y, src.origin(), src.stride(), dst.origin(), dst.stride(), 4, 4, 5, true, CHROMA_420, clp10);
  // The taps sum to 64, so 64 x 613 normalises back to 613.
  EXPECT_EQ(dst.at(3, 3), v);
  // First pass: (64v - 32768) >> 2 = 16v - 8192; the last pass brings v back.
  f.filterHor(COMPONENT_Y, src.origin(), src.stride(), tmp.origin(), tmp.stride(), 4, 11, 9, false, CHROMA_420, clp10);
  // 16 x 613 - 8192 = 1616.
  EXPECT_EQ(tmp.at(0, 0), 16 * v - 8192);
  // Starts three rows down: an 8-tap vertical filter reads 3 rows above and 4 below, which the 11
  // rows of tmp cover for 4 output rows.
  f.filterVer(COMPONENT_Y, tmp.origin() + 3 * tmp.stride(), tmp.stride(), dst.origin(), dst.stride(), 4, 4, 9, false,
              true, CHROMA_420, clp10);
  // Vertical taps over a flat 1616 give 64 x 1616, and the last pass undoes the offset and shift,
  // returning 613.
  EXPECT_EQ(dst.at(2, 1), v);
  // The refinement form of a first-pass copy at 8 bits shifts left by 2.
  src.fill(Pel(100));
  // frac 0 goes to the copy path; index 1 with the refinement flag gives 100 << 2 = 400.
  f.filterHor(COMPONENT_Y, src.origin(), src.stride(), dst.origin(), dst.stride(), 4, 4, 0, false, CHROMA_420, clp8, 1,
              true);
  EXPECT_EQ(dst.at(1, 1), 400);
  // At 8 bits a first, not last pass has shift 0 and offset -8192.
  f.filterHor(COMPONENT_Y, src.origin(), src.stride(), dst.origin(), dst.stride(), 4, 4, 4, false, CHROMA_420, clp8);
  // The taps sum to 64, so 64 x 100 = 6400, and with shift 0 the offset gives 6400 - 8192 = -1792.
  EXPECT_EQ(dst.at(0, 0), 6400 - 8192);
}

namespace
{
// A unit whose coding unit's slice carries the clipping ranges of one bit depth.
struct TriangleUnit
{
  // Holds the bit depths that setDefaultClpRng turns into the slice's clipping ranges.
  std::shared_ptr<SPS> sps = std::make_shared<SPS>();
  Slice                slice;
  CodingUnit           cu;
  PredictionUnit       pu;

  explicit TriangleUnit(int bitDepth)
  {
    sps->bit_depth[CHANNEL_TYPE_LUMA]   = bitDepth;
    sps->bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
    // Must come after both bit depths are set, since the ranges are derived from them.
    slice.setDefaultClpRng(*sps);
    // Links pu to cu and cu to slice, so the blend reaches the clip range through the prediction
    // unit. The pointers refer to this object's own members, so it is used where it is built.
    cu.slice = &slice;
    pu.cu    = &cu;
  }
};
}   // namespace

// Maps per row: a digit is the weight of the first prediction, P a plain
// sample of the first prediction, Q of the second.
TEST(InterpolationFilter, TriangleBlendMaps)
{
  struct Case
  {
    const char*              name;
    ComponentID              comp;
    int                      width, height;
    bool                     splitDir;
    std::vector<std::string> map;
  };
  // In 16x8 each weight covers two columns, because the width is twice the height. In 8x16 each
  // map row repeats twice. 4x4 chroma steps the weights by 2.
  const Case cases[] = {
    { "8x8 luma direction 0", COMPONENT_Y, 8, 8, false,
      { "4567PPPP", "34567PPP", "234567PP", "1234567P", "Q1234567", "QQ123456", "QQQ12345", "QQQQ1234" } },
    { "8x8 luma direction 1", COMPONENT_Y, 8, 8, true,
      { "PPPP7654", "PPP76543", "PP765432", "P7654321", "7654321Q", "654321QQ", "54321QQQ", "4321QQQQ" } },
    { "16x8 luma direction 0", COMPONENT_Y, 16, 8, false,
      { "44556677PPPPPPPP", "3344556677PPPPPP", "223344556677PPPP", "11223344556677PP", "QQ11223344556677",
        "QQQQ112233445566", "QQQQQQ1122334455", "QQQQQQQQ11223344" } },
    { "8x16 luma direction 0", COMPONENT_Y, 8, 16, false,
      { "4567PPPP", "4567PPPP", "34567PPP", "34567PPP", "234567PP", "234567PP", "1234567P", "1234567P",
        "Q1234567", "Q1234567", "QQ123456", "QQ123456", "QQQ12345", "QQQ12345", "QQQQ1234", "QQQQ1234" } },
    { "4x4 chroma direction 0", COMPONENT_Cb, 4, 4, false, { "46PP", "246P", "Q246", "QQ24" } },
  };
  for (int bitDepth: { 8, 10 })
  {
    TriangleUnit        unit(bitDepth);
    InterpolationFilter f;
    const ClpRng        clp      = unit.slice.clpRng(COMPONENT_Y);
    // Shift from the 14-bit intermediate down to the sample depth, at least 2: 6 at 8 bits and 4
    // at 10 bits.
    const int           headroom = std::max(2, 14 - bitDepth);
    uint32_t            seed     = 31;
    for (const Case& c: cases)
    {
      KernelCheck::Random rng(seed++);
      std::vector<Pel>    s0(c.width * c.height), s1(c.width * c.height), out(c.width * c.height, Pel(-1));
      for (size_t i = 0; i < s0.size(); i++)
      {
        // Spans the signed 14-bit intermediate range plus 200 either side, so clipping at both
        // ends is exercised.
        s0[i] = Pel(rng.uniform(-8192 - 200, 8191 + 200));
        s1[i] = Pel(rng.uniform(-8192 - 200, 8191 + 200));
      }
      const Size sz(c.width, c.height);
      // All three component planes alias the same vector, so whichever component is asked for
      // reads and writes the same samples. 4:4:4 keeps their sizes equal.
      auto       unitBuf = [&](std::vector<Pel>& v) {
        PelUnitBuf b(CHROMA_444, PelUnitBuf::UnitBufBuffers());
        for (int k = 0; k < 3; k++)
        {
          b.bufs.push_back(PelBuf(v.data(), sz));
        }
        return b;
      };
      PelUnitBuf dst = unitBuf(out), src0 = unitBuf(s0), src1 = unitBuf(s1);
      f.weightedTriangleBlk(unit.pu, c.width, c.height, c.comp, c.splitDir, dst, src0, src1);
      for (int y = 0; y < c.height; y++)
      {
        for (int x = 0; x < c.width; x++)
        {
          const char m = c.map[y][x];
          const int  a = s0[y * c.width + x];
          const int  b = s1[y * c.width + x];
          int        expected;
          if (m == 'P' || m == 'Q')
          {
            // Adds rounding plus the 8192 intermediate offset, then shifts. At 8 bits, a = 0 gives
            // (0 + 32 + 8192) >> 6 = 128.
            expected = ((m == 'P' ? a : b) + (1 << (headroom - 1)) + 8192) >> headroom;
          }
          else
          {
            const int w = m - '0';
            // The weights sum to 8, so three more bits are shifted out and the offset becomes 8 x
            // 8192 = 65536. At 10 bits, w = 4 with a = b = 0 gives (64 + 65536) >> 7 = 512.
            expected    = (w * a + (8 - w) * b + (1 << (headroom + 2)) + 65536) >> (headroom + 3);
          }
          // The reference clips to the same slice range the blend uses.
          expected = std::clamp(expected, clp.min, clp.max);
          ASSERT_EQ(out[y * c.width + x], expected) << c.name << " " << bitDepth << "-bit at (" << x << ", " << y << ")";
        }
      }
    }
  }
}
