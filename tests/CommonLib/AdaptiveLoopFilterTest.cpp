/*
 * Tests the adaptive loop filter, from its constant tables up to whole pictures. Kernels and the
 * classification are called directly on a KernelBench, whose margin-padded planes give every tap
 * near a block edge defined samples. Their output is checked against referenceSample and against
 * sums the test recomputes. Picture-level tests build a FilterPicture, set the slice's ALF flags
 * and APS list with setAlfSlice, size the filter with createFor, and only then call ALFProcess.
 * Frozen copies taken before filtering feed the reference and expectArea, and copyAlfParams is
 * checked after ALFProcess on the tables it copies into the picture.
 */
#include "CommonLib/AdaptiveLoopFilter.h"
#include "LoopFilterFixture.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
typedef std::function<int(int, int)> SampleAt;

// Plain reference of one filtered sample: every position of the diamond in
// raster order takes its coefficient from the shape's pattern after the
// geometric transform of the transpose index; rows past the ALF virtual
// boundary are pulled back to it on both sides alike.
int referenceSample(const SampleAt& at, int x, int y, int size, const short* coeff, const short* clip, int transpose,
                    int yv, int vbPos, const ClpRng& clp)
{
  const AlfFilterShape shape(size);
  const int            reach = size / 2;
  // Counts the rows the sample may reach on its own side of the ALF virtual boundary: rows above
  // count down to the boundary row, rows at or below count up from it. With vbPos 12, rows 11 and
  // 12 both get 0, so every vertical offset collapses onto the sample's own row; row 10 gets 1.
  const int            room  = yv < vbPos ? vbPos - 1 - yv : yv - vbPos;
  // Finds a position's coefficient by walking the diamond in raster order until the transformed
  // position comes up. The swaps and sign flips keep |dx|+|dy| unchanged, so the transformed
  // position stays inside the diamond and the -1 fall-through is not reached for the offsets
  // passed in.
  auto                 coeffIndex = [&](int dx, int dy) {
    int px = dx, py = dy;   // the position whose coefficient lands on (dx, dy)
    switch (transpose)
    {
    case 1: px = dy, py = dx; break;
    case 2: px = -dx; break;
    case 3: px = -dy, py = dx; break;
    default: break;
    }
    int idx = 0;
    for (int ry = -reach; ry <= reach; ry++)
    {
      // Row ry of the diamond holds 2*(reach-|ry|)+1 positions: 1, 3, 5, 7, 5, 3, 1 for size 7, so
      // idx runs 0..24.
      for (int rx = -(reach - std::abs(ry)); rx <= reach - std::abs(ry); rx++, idx++)
      {
        if (rx == px && ry == py)
        {
          return shape.pattern[size_t(idx)];
        }
      }
    }
    return -1;
  };
  // The centre sample is the reference for every difference. Its own position is skipped below, so
  // the centre coefficient never enters the sum.
  const int q   = at(x, y);
  int       sum = 0;
  for (int dy = -reach; dy <= reach; dy++)
  {
    for (int dx = -(reach - std::abs(dy)); dx <= reach - std::abs(dy); dx++)
    {
      if (dx == 0 && dy == 0)
      {
        continue;
      }
      // Only the row offset is clamped and dx stays, so near the boundary a tap slides onto a
      // nearer row of the same column.
      const int ry = dy < 0 ? -std::min(-dy, room) : std::min(dy, room);
      const int c  = coeffIndex(dx, dy);
      const int d  = at(x + dx, y + ry) - q;
      // Each difference is clamped to plus or minus its coefficient's clip before weighting. For
      // example, a difference of 100 with clip 6 contributes coeff*6.
      sum += coeff[c] * std::min(std::max(d, int(-clip[c])), int(clip[c]));
    }
  }
  // The sum carries 7 fractional bits, and adding 64 before the shift rounds to nearest: 6400 adds
  // 50 and 384 adds 3. The result is then held inside the clipping range.
  return std::min(std::max(q + ((sum + 64) >> 7), clp.min), clp.max);
}

// Source planes with a margin, a class map and gradient scratch for
// calling the kernels directly.
struct KernelBench
{
  // A 4-sample margin around the 32x32 planes covers the 7x7 reach of 3 and the classification's
  // reads three rows and columns past a block's corner. Kernels may therefore read outside the
  // block without leaving the buffers.
  static constexpr int W = 32, H = 32, M = 4;
  PelStorage                 src, dst;
  // Holds one classifier per luma sample in rows of W; rows holds the row pointers that the
  // kernels index as classes[y][x].
  std::vector<AlfClassifier> classes = std::vector<AlfClassifier>(size_t(W) * H);
  std::vector<AlfClassifier*> rows;
  // Scratch for the gradient sums: four tables of 37 rows of 37 ints, whose row pointers the
  // constructor sets.
  std::vector<int>           gradStore = std::vector<int>(4 * 37 * 37);
  std::vector<int*>          gradRows  = std::vector<int*>(4 * 37);
  int**                      grads[4];

  // Fills all three planes, margin included, from the pattern. The destination is filled with -1
  // so that samples a kernel leaves alone stand out from any 10-bit result.
  explicit KernelBench(const SampleAt& pattern)
  {
    src.create(CHROMA_444, Area(0, 0, W, H), 0, M);
    dst.create(CHROMA_444, Area(0, 0, W, H), 0, M);
    for (int c = 0; c < 3; c++)
    {
      for (int y = -M; y < H + M; y++)
      {
        for (int x = -M; x < W + M; x++)
        {
          src.bufs[size_t(c)].at(x, y) = Pel(pattern(x, y));
        }
      }
      dst.bufs[size_t(c)].fill(-1);
    }
    for (int r = 0; r < H; r++)
    {
      rows.push_back(&classes[size_t(r) * W]);
    }
    // grads[d] points at the 37 row pointers of direction d, and those point into gradStore with a
    // row stride of 37.
    for (int d = 0; d < 4; d++)
    {
      for (int r = 0; r < 37; r++)
      {
        gradRows[size_t(d * 37 + r)] = &gradStore[size_t((d * 37 + r) * 37)];
      }
      grads[d] = &gradRows[size_t(d * 37)];
    }
  }

  // Classifies luma only, passing the same area as both areas. The call takes bitDepth + 4, which
  // is 14 by default, and it refuses a vbPeriod that is not a power of two.
  void classify(const Area& blk, int vbPeriod, int vbPos, int bitDepth = 10)
  {
    AdaptiveLoopFilter::deriveClassificationBlk(rows.data(), grads, src.Y(), blk, blk, bitDepth + 4, vbPeriod, vbPos);
  }
  // The lambda holds its own CPelBuf view of the source plane, so it reads the margin too.
  SampleAt at(ComponentID c) const
  {
    const CPelBuf b = src.bufs[size_t(c)];
    return [b](int x, int y) { return int(b.at(x, y)); };
  }
};

// Sets what ALFProcess reads from the first slice: the per-component enables, the luma APS IDs and
// their count, the chroma APS ID and the APS table. The count follows the list, so a test that
// needs a mismatch overrides it afterwards.
void setAlfSlice(FilterPicture& f, bool y, bool cb, bool cr, std::vector<int> lumaIds, int chromaId,
                 const std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS>& apss)
{
  Slice& s = *f.slices[0];
  s.setTileGroupAlfEnabledFlag(COMPONENT_Y, y);
  s.setTileGroupAlfEnabledFlag(COMPONENT_Cb, cb);
  s.setTileGroupAlfEnabledFlag(COMPONENT_Cr, cr);
  s.setTileGroupNumAps(int(lumaIds.size()));
  s.setAlfAPSIdsLuma(lumaIds);
  s.setTileGroupApsIdChroma(chromaId);
  s.setAlfAPSs(apss);
}

// Sizes the filter from the SPS: the maximum picture size, the chroma format, the CTU size for
// both dimensions, the maximum CU depth and the bit depths. ALFProcess raises a check for a
// picture that outgrows the last call.
void createFor(AdaptiveLoopFilter& alf, const FilterPicture& f)
{
  const SPS& sps = *f.ps.sps;
  alf.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
             sps.m_ctuSize, sps.m_ctuSize, sps.m_maxCuDepth, sps.bit_depth);
}

// A copy of a plane read with the picture edges replicated.
SampleAt frozen(const PelBuf& plane)
{
  // The copy is shared, so every copy of the returned function reads the same snapshot however the
  // plane changes later.
  auto copy = std::make_shared<std::vector<Pel>>();
  for (SizeType y = 0; y < plane.height; y++)
  {
    copy->insert(copy->end(), plane.bufAt(0, int(y)), plane.bufAt(0, int(y)) + plane.width);
  }
  const int w = int(plane.width), h = int(plane.height);
  // Coordinates are clamped into the plane, so a read past any edge returns the edge sample; for
  // example, (-2, 5) reads (0, 5).
  return [copy, w, h](int x, int y) {
    return int((*copy)[size_t(std::min(std::max(y, 0), h - 1) * w + std::min(std::max(x, 0), w - 1))]);
  };
}
}   // namespace

TEST(AdaptiveLoopFilter, TablesAndClippingValues)
{
  const int first[13] = { 0, 0, 2, -3, 1, -4, 1, 7, -1, 1, -1, 5, 0 };
  const int last[13]  = { 1, -1, 12, -15, -7, -2, 3, 6, 6, -1, 7, 30, 0 };
  // Spot-checks the first and last fixed filters, and two class-to-filter entries below.
  for (int k = 0; k < 13; k++)
  {
    EXPECT_EQ(g_alfFixedFilterSetCoeff[0][k], first[k]) << k;
    EXPECT_EQ(g_alfFixedFilterSetCoeff[63][k], last[k]) << k;
  }
  EXPECT_EQ(g_alfClassToFilterMapping[0][0], 8);
  EXPECT_EQ(g_alfClassToFilterMapping[15][24], 55);

  const struct
  {
    int   bitDepth;
    short luma[4];
    short chroma[4];
  } cases[] = { { 8, { 256, 64, 16, 4 }, { 256, 40, 6, 1 } }, { 10, { 1024, 181, 32, 6 }, { 1024, 161, 25, 4 } } };
  // Index 0 equals 1 << bitDepth in both rows (256 and 1024), while the higher indices fall off
  // differently for luma and chroma.
  for (const auto& c: cases)
  {
    AdaptiveLoopFilter alf;
    const int          depths[2] = { c.bitDepth, c.bitDepth };
    alf.create(64, 64, CHROMA_420, 64, 64, 4, depths);
    for (int i = 0; i < 4; i++)
    {
      EXPECT_EQ(alf.clipValue(CHANNEL_TYPE_LUMA, i), c.luma[i]) << c.bitDepth << " bits, index " << i;
      EXPECT_EQ(alf.clipValue(CHANNEL_TYPE_CHROMA, i), c.chroma[i]) << c.bitDepth << " bits, index " << i;
    }
    // Entry 324 is the last of 25 classes times 13 taps, and the default luma clip holds the
    // index-0 value there too.
    EXPECT_EQ(alf.defaultLumaClip()[324], c.luma[0]);
    for (int n = 0; n < MAX_NUM_ALF_CLASSES; n++)
    {
      // Fixed set 3 is laid out as 25 classes of 13 taps: the first 12 come from the filter that
      // the mapping names for the class, and the 13th is the centre weight 128.
      const short* cls = alf.fixedSet(3) + n * 13;
      for (int k = 0; k < 12; k++)
      {
        ASSERT_EQ(cls[k], g_alfFixedFilterSetCoeff[g_alfClassToFilterMapping[3][n]][k]) << "class " << n;
      }
      EXPECT_EQ(cls[12], 128);
    }
    EXPECT_EQ(alf.shapes(CHANNEL_TYPE_LUMA)[0].numCoeff, 13);
    EXPECT_EQ(alf.shapes(CHANNEL_TYPE_CHROMA)[0].numCoeff, 7);
  }
}

TEST(AdaptiveLoopFilter, ClassesOfSmallPatterns)
{
  // Each stripe or checker step is 59. The class is read at (8,8), whose 8x8 window (6..13) lies
  // inside the 16x16 area, and the boundary at 60 lies far below.
  const int d = 59;
  const struct
  {
    const char* name;
    SampleAt    pattern;
    int         cls, transpose;
  } cases[] = {
    { "flat", [](int, int) { return 512; }, 0, 3 },
    { "horizontal stripes", [](int, int y) { return 300 + d * (y & 1); }, 23, 2 },
    { "vertical stripes", [](int x, int) { return 300 + d * (x & 1); }, 23, 3 },
    { "checkerboard", [](int x, int y) { return 300 + d * ((x + y) & 1); }, 4, 3 },
    { "diagonal lines", [](int x, int y) { return 300 + d * (((x + y) & 3) == 0); }, 13, 1 },
    { "anti-diagonal lines", [](int x, int y) { return 300 + d * (((x - y) & 3) == 0); }, 13, 3 },
  };
  for (const auto& c: cases)
  {
    KernelBench b(c.pattern);
    b.classify(Area(0, 0, 16, 16), 64, 60);
    const AlfClassifier got = b.rows[8][8];
    EXPECT_EQ(int(got.classIndex), c.cls) << c.name;
    EXPECT_EQ(int(got.transposeIndex), c.transpose) << c.name;
  }
}

// Random blocks against sums taken straight over each block's 8x8 window
// on the subsampled positions (row and column offsets of equal parity).
TEST(AdaptiveLoopFilter, ClassificationAgainstPlainSums)
{
  // The fixed seed makes the random picture the same on every run, so a failing block can be
  // reproduced.
  std::mt19937 rng(11);
  KernelBench  b([&](int, int) { return std::uniform_int_distribution<int>(0, 1023)(rng); });
  // The area starts off the origin, so the blocks checked below cover x 4..27 and y 8..23.
  b.classify(Area(4, 8, 24, 16), 64, 60);
  const SampleAt p = b.at(COMPONENT_Y);
  for (int by = 8; by < 24; by += 4)
  {
    for (int bx = 4; bx < 28; bx += 4)
    {
      int sum[4] = { 0, 0, 0, 0 };
      // The window runs from two rows and columns before the block corner to five after it (8x8).
      // Only positions whose row and column offsets share a parity are summed, which is 32 of the
      // 64.
      for (int y = by - 2; y < by + 6; y++)
      {
        for (int x = bx - 2; x < bx + 6; x++)
        {
          if (((y - by) & 1) != ((x - bx) & 1))
          {
            continue;
          }
          // Each term is a 1-D Laplacian, 2p minus the two neighbours along one direction:
          // horizontal, vertical, then the two diagonals.
          const int c2 = 2 * p(x, y);
          sum[0] += std::abs(c2 - p(x - 1, y) - p(x + 1, y));
          sum[1] += std::abs(c2 - p(x, y - 1) - p(x, y + 1));
          sum[2] += std::abs(c2 - p(x - 1, y - 1) - p(x + 1, y + 1));
          sum[3] += std::abs(c2 - p(x + 1, y - 1) - p(x - 1, y + 1));
        }
      }
      // Activity scales the horizontal plus vertical sum by 64, drops 14 bits and caps at 15. For
      // example, a sum of 3000 gives 192000 >> 14 = 11, which falls in base band 3.
      const int  act      = std::min(((sum[0] + sum[1]) * 64) >> 14, 15);
      const int  base     = act == 0 ? 0 : act == 1 ? 1 : act <= 6 ? 2 : act <= 14 ? 3 : 4;
      const int  hvMax    = std::max(sum[0], sum[1]), hvMin = std::min(sum[0], sum[1]);
      const int  dMax     = std::max(sum[2], sum[3]), dMin = std::min(sum[2], sum[3]);
      // Picks the diagonal pair when dMax/dMin exceeds hvMax/hvMin. The ratios are compared by
      // cross-multiplying in 64 bits, so a zero minimum needs no division and the products cannot
      // overflow.
      const bool diag     = uint64_t(dMax) * uint64_t(hvMin) > uint64_t(hvMax) * uint64_t(dMin);
      const int  mx       = diag ? dMax : hvMax, mn = diag ? dMin : hvMin;
      // Strength is 2 when the chosen maximum exceeds 4.5 times its minimum, 1 when it exceeds
      // twice the minimum, and 0 otherwise. Strength 0 keeps the bare activity band; otherwise
      // horizontal-vertical classes sit 10 above the diagonal ones.
      const int  strength = 2 * mx > 9 * mn ? 2 : mx > 2 * mn ? 1 : 0;
      const bool vertical = sum[1] > sum[0];
      const bool d1       = sum[2] > sum[3];
      const int  cls      = strength == 0 ? base : base + 5 * strength + (diag ? 0 : 10);
      // Directions: 0 first diagonal, 1 vertical, 2 second diagonal, 3 horizontal.
      const int mainDir = diag ? (d1 ? 0 : 2) : (vertical ? 1 : 3);
      const int secDir  = diag ? (vertical ? 1 : 3) : (d1 ? 0 : 2);
      // Rows are the main direction and columns the secondary one. A diagonal main direction
      // always pairs with a horizontal or vertical secondary and the reverse, so the -1 entries
      // are never read.
      const int transposeOf[4][4] = { { -1, 0, -1, 1 }, { 0, -1, 2, -1 }, { -1, 2, -1, 3 }, { 1, -1, 3, -1 } };
      ASSERT_EQ(int(b.rows[by][bx].classIndex), cls) << "block " << bx << "," << by;
      ASSERT_EQ(int(b.rows[by][bx].transposeIndex), transposeOf[mainDir][secDir]) << "block " << bx << "," << by;
    }
  }
}

TEST(AdaptiveLoopFilter, ClassificationNextToTheVirtualBoundary)
{
  // Stripes of 59 at 10 bits: four gradient rows weigh 64 (activity 14,
  // class 23); the three rows used at the boundary weigh 96 (activity 15,
  // class 24).
  KernelBench b([](int, int y) { return 300 + 59 * (y & 1); });
  // The boundary repeats every 16 rows at offset 12, so the block rows touching it (8, 12, 24 and
  // 28) take the 96-weight class.
  b.classify(Area(0, 0, 16, 32), 16, 12);
  const int expected[8] = { 23, 23, 24, 24, 23, 23, 24, 24 };
  for (int i = 0; i < 8; i++)
  {
    EXPECT_EQ(int(b.rows[4 * i][0].classIndex), expected[i]) << "block row " << 4 * i;
    EXPECT_EQ(int(b.rows[4 * i][0].transposeIndex), 2) << "block row " << 4 * i;
  }
  // 24 is not a power of two, so the call is refused.
  EXPECT_TRUE(raisesCheck([&] { b.classify(Area(0, 0, 16, 16), 24, 20); }, "vbCTUHeight must be a power of 2"));
}

TEST(AdaptiveLoopFilter, KernelsAgainstPlainReference)
{
  const struct
  {
    const char* name;
    ComponentID comp;
    int         vbPeriod, vbPos;
    Area        blk;
  } cases[] = {
    { "7x7 without boundary", COMPONENT_Y, 32, 32, Area(4, 4, 24, 20) },
    { "7x7 across the luma boundary", COMPONENT_Y, 16, 12, Area(0, 0, 32, 32) },
    { "5x5 without boundary", COMPONENT_Cb, 32, 32, Area(0, 4, 16, 24) },
    { "5x5 across the chroma boundary", COMPONENT_Cr, 8, 6, Area(8, 0, 20, 32) },
  };
  // A 4:4:4 picture gives Cb and Cr the luma size, so both kernels run on 32x32 planes. Only its
  // coding structure reaches the kernels.
  FilterPicture f(CHROMA_444, 32, 32, 32);
  f.coverCtus();
  std::mt19937 rng(5);
  auto         rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // These are the 10-bit luma clipping values, as the tables test checks.
  const short  clipValues[4] = { 1024, 181, 32, 6 };
  for (const auto& c: cases)
  {
    KernelBench b([&](int, int) { return rnd(0, 1023); });
    const bool  luma = c.comp == COMPONENT_Y;
    const int   n    = luma ? 13 : 7;
    // Holds 25 classes of n coefficients and clips each; chroma reads only class 0.
    std::vector<short> coeff(size_t(25 * n)), clip(size_t(25 * n));
    for (size_t i = 0; i < coeff.size(); i++)
    {
      coeff[i] = short(rnd(-40, 40));
      clip[i]  = clipValues[rnd(0, 3)];
    }
    for (AlfClassifier& cls: b.classes)
    {
      cls = AlfClassifier{ uint8_t(rnd(0, 24)), uint8_t(rnd(0, 3)) };
    }
    // Copies each 4x4 block's top-left classifier over the whole block, so the reference's
    // per-sample lookup agrees with any sample of the block.
    for (int y = 0; y < 32; y += 4)   // one class per 4x4 block
    {
      for (int x = 0; x < 32; x += 4)
      {
        for (int r = 0; r < 4; r++)
        {
          std::fill_n(b.rows[size_t(y + r)] + x, 4, b.rows[size_t(y)][x]);
        }
      }
    }
    const ClpRng clp{ 0, 1023, 10, 0 };
    AdaptiveLoopFilter alf;
    (luma ? alf.m_filter7x7Kernel : alf.m_filter5x5Kernel)(b.rows.data(), b.dst, b.src, c.blk, c.blk, c.comp,
                                                            coeff.data(), clip.data(), clp, *f.pic.cs, c.vbPeriod,
                                                            c.vbPos);
    const SampleAt at = b.at(c.comp);
    for (int y = 0; y < 32; y++)
    {
      for (int x = 0; x < 32; x++)
      {
        const bool inside = c.blk.contains(Position(x, y));
        int        expected = -1;
        if (inside)
        {
          const AlfClassifier cls = b.rows[size_t(y)][x];
          const int           ci  = luma ? cls.classIndex : 0;
          // yv is the row inside its boundary period. y & (vbPeriod - 1) works only because every
          // period here is a power of two; for example, row 13 with period 8 gives 5, next to
          // vbPos 6.
          expected = referenceSample(at, x, y, luma ? 7 : 5, &coeff[size_t(ci * n)], &clip[size_t(ci * n)],
                                     luma ? cls.transposeIndex : 0, y & (c.vbPeriod - 1), c.vbPos, clp);
        }
        // Outside blk the -1 fill must survive.
        ASSERT_EQ(int(b.dst.bufs[size_t(c.comp)].at(x, y)), expected) << c.name << " at " << x << "," << y;
      }
    }
  }
  AdaptiveLoopFilter alf;
  KernelBench        b([](int, int) { return 0; });
  const short        zeros[25 * 13] = {};
  // vbPos is 12 in every call. Each case breaks one check: the period 12, chroma passed to the 7x7
  // kernel, or a 5x5 area that starts or ends at 2 or 6.
  const struct
  {
    AlfFilterKernel kernel;
    ComponentID     comp;
    Area            blk;
    int             vbPeriod;
    const char*     text;
  } errors[] = {
    { alf.m_filter7x7Kernel, COMPONENT_Y, Area(0, 0, 8, 8), 12, "vbCTUHeight must be a power of 2" },
    { alf.m_filter7x7Kernel, COMPONENT_Cb, Area(0, 0, 8, 8), 16, "Chroma needs to have filtType == 0" },
    { alf.m_filter5x5Kernel, COMPONENT_Cb, Area(0, 2, 8, 8), 16, "Wrong startHeight in filtering" },
    { alf.m_filter5x5Kernel, COMPONENT_Cb, Area(2, 0, 8, 8), 16, "Wrong startWidth in filtering" },
    { alf.m_filter5x5Kernel, COMPONENT_Cb, Area(0, 0, 8, 6), 16, "Wrong endHeight in filtering" },
    { alf.m_filter5x5Kernel, COMPONENT_Cb, Area(0, 0, 6, 8), 16, "Wrong endWidth in filtering" },
  };
  for (const auto& e: errors)
  {
    EXPECT_TRUE(raisesCheck([&] {
      e.kernel(b.rows.data(), b.dst, b.src, e.blk, e.blk, e.comp, zeros, zeros, ClpRng{ 0, 1023, 10, 0 }, *f.pic.cs,
               e.vbPeriod, 12);
    }, e.text)) << e.text;
  }
}

TEST(AdaptiveLoopFilter, VirtualBoundaryRowsAndClipping)
{
  // Only the vertical taps (coefficients 0, 2 and 6) are set: the rows just
  // above and below the boundary take every tap from their own row and
  // stay as they are; rows further away change.
  KernelBench b([](int x, int y) { return 300 + 40 * ((x * 7 + y * 13) % 5); });
  // With every clip at 1024 the differences are never clamped. With period 16 and vbPos 12, rows
  // 11 and 12 have no room, so each vertical tap reads the centre row and every difference is
  // zero.
  short       coeff[25 * 13] = {};
  short       clip[25 * 13];
  std::fill_n(clip, 25 * 13, short(1024));
  coeff[0] = 20, coeff[2] = 30, coeff[6] = 50;
  AdaptiveLoopFilter alf;
  FilterPicture      f(CHROMA_444, 32, 32, 32);
  f.coverCtus();
  alf.m_filter7x7Kernel(b.rows.data(), b.dst, b.src, Area(0, 0, 8, 16), Area(0, 0, 8, 16), COMPONENT_Y, coeff, clip,
                        ClpRng{ 0, 1023, 10, 0 }, *f.pic.cs, 16, 12);
  for (int y = 0; y < 16; y++)
  {
    int changed = 0;
    for (int x = 0; x < 8; x++)
    {
      changed += b.dst.Y().at(x, y) != b.src.Y().at(x, y);
    }
    // Every other row of the 16 must change at least one of its 8 samples.
    EXPECT_EQ(changed == 0, y == 11 || y == 12) << "row " << y;
  }

  // A neighbour 100 above the centre counts as the clipping value 6.
  const struct
  {
    short k;
    int   expected;
  } clips[] = { { 1024, 550 }, { 6, 503 } };
  for (const auto& c: clips)
  {
    KernelBench flat([](int x, int y) { return x == 5 && y == 6 ? 600 : 500; });
    short       one[25 * 13] = {};
    short       k[25 * 13];
    std::fill_n(k, 25 * 13, c.k);
    one[6] = 64;
    alf.m_filter7x7Kernel(flat.rows.data(), flat.dst, flat.src, Area(4, 4, 4, 4), Area(4, 4, 4, 4), COMPONENT_Y, one,
                          k, ClpRng{ 0, 1023, 10, 0 }, *f.pic.cs, 64, 60);
    EXPECT_EQ(flat.dst.Y().at(5, 7), c.expected) << "clip " << c.k;
    // (4, 7) is diagonal to the bright sample, out of reach of the vertical tap 6, so it keeps
    // 500.
    EXPECT_EQ(flat.dst.Y().at(4, 7), 500) << "clip " << c.k;
  }
}

namespace
{
// Builds an APS with one luma filter: up to 12 coefficients copied from the list, the clip flag,
// and one clip index on all 12 taps. Coefficients past the end of the list keep whatever the APS
// starts with.
std::shared_ptr<APS> lumaAps(int id, std::initializer_list<short> coeff, bool clipOn, int clipIdx)
{
  auto aps                         = std::make_shared<APS>();
  aps->adaptation_parameter_set_id = id;
  AlfParam& p                      = aps->getAlfAPSParam();
  p.numLumaFilters                 = 1;
  p.clipFlag[CHANNEL_TYPE_LUMA][0] = clipOn;
  std::copy(coeff.begin(), coeff.end(), p.lumaCoeff[0]);
  std::fill_n(p.lumaClip[0], 12, short(clipIdx));
  return aps;
}

// Sets the alternative count and one alternative's 6 coefficients and clip index, with clipping
// on. Other alternatives keep what they already hold.
void addChroma(APS& aps, int numAlts, int alt, std::initializer_list<short> coeff, int clipIdx)
{
  AlfParam& p             = aps.getAlfAPSParam();
  p.numAlternativesChroma = numAlts;
  std::copy(coeff.begin(), coeff.end(), p.chromaCoeff[alt]);
  p.clipFlag[CHANNEL_TYPE_CHROMA][alt] = true;
  std::fill_n(p.chromaClip[alt], 6, short(clipIdx));
}

// Compares an area of a plane with the reference filter over a frozen
// copy, or with the copy itself where the area must stay unfiltered.
void expectArea(const PelBuf& plane, const SampleAt& before, const Area& area, const char* what,
                const std::function<int(int, int)>& expected)
{
  for (int y = area.y; y < area.y + int(area.height); y++)
  {
    for (int x = area.x; x < area.x + int(area.width); x++)
    {
      // When there is no expected function, each sample must equal the snapshot, that is, stay
      // unfiltered.
      ASSERT_EQ(int(plane.at(x, y)), expected ? expected(x, y) : before(x, y)) << what << " at " << x << "," << y;
    }
  }
}
}   // namespace

TEST(AdaptiveLoopFilter, FilterSetChoicePerCtu)
{
  // A 64x64 picture with 32x32 CTUs has four CTUs in raster order, and these index the per-CTU
  // vectors below.
  FilterPicture f(CHROMA_420, 64, 64, 32);
  f.coverCtus();
  f.fillRandom(21, 100, 900);
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
  apss[2] = lumaAps(2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, false, 0);
  apss[5] = lumaAps(5, { -3, 5, 2, -8, 4, 9, -6, 3, 1, 7, -2, 11 }, true, 2);
  addChroma(*apss[5], 2, 1, { 4, -6, 12, 3, 8, 20 }, 2);
  setAlfSlice(f, true, true, true, { 2, 5 }, 5, apss);
  f.pic.alfCtuOnFlags[COMPONENT_Y]  = { 1, 1, 1, 0 };
  // Sets below 16 name fixed sets, while 16 and above name luma APS slots in list order. CTU 0
  // takes fixed set 3, CTU 1 takes 17 (slot 1, APS 5), CTU 2 takes 21 (a slot the list leaves
  // empty), and CTU 3 is off.
  f.pic.alfCtuFilterSet             = { 3, 17, 21, 0 };
  f.pic.alfCtuOnFlags[COMPONENT_Cb] = { 1, 0, 0, 0 };
  f.pic.alfCtuChromaAlt[COMPONENT_Cb] = { 1, 0, 0, 0 };
  // Cr's only enabled CTU asks for alternative 3, but APS 5 declares 2 alternatives, so Cr stays
  // as it was.
  f.pic.alfCtuOnFlags[COMPONENT_Cr] = { 0, 1, 0, 0 };
  f.pic.alfCtuChromaAlt[COMPONENT_Cr] = { 0, 3, 0, 0 };
  const SampleAt y0 = frozen(f.plane(COMPONENT_Y));
  const SampleAt cb0 = frozen(f.plane(COMPONENT_Cb));
  const SampleAt cr0 = frozen(f.plane(COMPONENT_Cr));

  AdaptiveLoopFilter alf;
  createFor(alf, f);
  alf.ALFProcess(*f.pic.cs);

  const ClpRng clp{ 0, 1023, 10, 0 };
  AlfClassifier** classes = alf.classMap();
  auto lumaRef = [&](const short* coeffSet, const short* clipSet) {
    return [=](int x, int y) {
      const AlfClassifier c = classes[y][x];
      // The luma boundary sits 4 rows above each 32-row CTU's bottom, so the reference uses row y
      // & 31 and vbPos 28.
      return referenceSample(y0, x, y, 7, coeffSet + 13 * c.classIndex, clipSet + 13 * c.classIndex,
                             c.transposeIndex, y & 31, 28, clp);
    };
  };
  // APS 5 clips with index 2, which is 32 in the 10-bit luma set. The fixed sets, and APS 2 with
  // clipping off, use 1024.
  std::vector<short> fixed3(25 * 13), fixedClip(25 * 13, 1024), apsB(25 * 13), apsBClip(25 * 13, 32);
  const short        b[12] = { -3, 5, 2, -8, 4, 9, -6, 3, 1, 7, -2, 11 };
  for (int n = 0; n < 25; n++)
  {
    std::copy_n(g_alfFixedFilterSetCoeff[g_alfClassToFilterMapping[3][n]], 12, &fixed3[size_t(13 * n)]);
    std::copy_n(b, 12, &apsB[size_t(13 * n)]);
  }
  expectArea(f.plane(COMPONENT_Y), y0, Area(0, 0, 32, 32), "fixed set 3", lumaRef(fixed3.data(), fixedClip.data()));
  expectArea(f.plane(COMPONENT_Y), y0, Area(32, 0, 32, 32), "second luma APS", lumaRef(apsB.data(), apsBClip.data()));
  expectArea(f.plane(COMPONENT_Y), y0, Area(0, 32, 64, 32), "unfilled slot and CTU off", nullptr);
  // Chroma clip index 2 is 25 at 10 bits. The 7th entry is the centre weight 128 with the full
  // clip.
  const short cbCoeff[7] = { 4, -6, 12, 3, 8, 20, 128 };
  const short cbClip[7]  = { 25, 25, 25, 25, 25, 25, 1024 };
  expectArea(f.plane(COMPONENT_Cb), cb0, Area(0, 0, 16, 16), "chroma alternative 1", [&](int x, int y) {
    // Chroma CTUs are 16 rows tall at 4:2:0, so the chroma boundary sits at row 14.
    return referenceSample(cb0, x, y, 5, cbCoeff, cbClip, 0, y & 15, 14, clp);
  });
  expectArea(f.plane(COMPONENT_Cb), cb0, Area(16, 0, 16, 32), "Cb off", nullptr);
  expectArea(f.plane(COMPONENT_Cr), cr0, Area(0, 0, 32, 32), "unfilled chroma alternative", nullptr);

  alf.copyAlfParams(f.pic);
  // Slot 1 holds APS 5 for all 25 classes, so class 24 ends in 11 and then the centre 128. Slot 0
  // holds APS 2, whose first coefficient is 1. Chroma alternative 1 and its clip 25 come from APS
  // 5, the chroma APS.
  EXPECT_EQ(f.pic.alfApsCoeffLuma[1][13 * 24 + 11], 11);
  EXPECT_EQ(f.pic.alfApsCoeffLuma[1][13 * 24 + 12], 128);
  EXPECT_EQ(f.pic.alfApsClipLuma[1][0], 32);
  EXPECT_EQ(f.pic.alfApsCoeffLuma[0][0], 1);
  EXPECT_EQ(f.pic.alfFixedCoeffLuma[3][13 * 7 + 4], alf.fixedSet(3)[13 * 7 + 4]);
  EXPECT_EQ(f.pic.alfDefaultClipLuma[100], 1024);
  EXPECT_EQ(f.pic.alfCoeffChroma[1][5], 20);
  EXPECT_EQ(f.pic.alfClipChroma[1][0], 25);
  EXPECT_EQ(alf.chromaApsParam(), &apss[5]->getAlfAPSParam());
}

// One filter over two pictures: the first fills two luma slots and four
// chroma alternatives, the second's parameters one of each. A CTU of the
// second naming the second slot or the fourth alternative is left
// unfiltered, and the tables copied into the second picture show those as
// a new filter holds them, not as the first picture left them.
TEST(AdaptiveLoopFilter, SlotsOfAnEarlierPictureCountAsNeverFilled)
{
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
  apss[2] = lumaAps(2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, false, 0);
  apss[5] = lumaAps(5, { -3, 5, 2, -8, 4, 9, -6, 3, 1, 7, -2, 11 }, true, 2);
  addChroma(*apss[5], 4, 3, { 4, -6, 12, 3, 8, 20 }, 2);
  addChroma(*apss[2], 1, 0, { 2, 1, -3, 5, 6, 9 }, 1);
  AdaptiveLoopFilter alf;

  FilterPicture first(CHROMA_420, 64, 64, 32);
  first.coverCtus();
  first.fillRandom(23, 100, 900);
  setAlfSlice(first, true, true, true, { 2, 5 }, 5, apss);
  first.pic.alfCtuOnFlags[COMPONENT_Y]  = { 1, 1, 1, 1 };
  first.pic.alfCtuFilterSet             = { 17, 17, 17, 17 };
  first.pic.alfCtuOnFlags[COMPONENT_Cr] = { 1, 1, 1, 1 };
  first.pic.alfCtuChromaAlt[COMPONENT_Cr] = { 3, 3, 3, 3 };
  createFor(alf, first);
  alf.ALFProcess(*first.pic.cs);

  FilterPicture second(CHROMA_420, 64, 64, 32);
  second.coverCtus();
  second.fillRandom(24, 100, 900);
  // Only APS 2 is listed, and it is also the chroma APS, declaring a single alternative.
  setAlfSlice(second, true, true, true, { 2 }, 2, apss);
  second.pic.alfCtuOnFlags[COMPONENT_Y]    = { 1, 1, 0, 0 };
  // 16 names slot 0 (APS 2); 17 names slot 1, which this picture's list leaves empty.
  second.pic.alfCtuFilterSet               = { 16, 17, 0, 0 };
  second.pic.alfCtuOnFlags[COMPONENT_Cr]   = { 1, 1, 0, 0 };
  second.pic.alfCtuChromaAlt[COMPONENT_Cr] = { 0, 3, 0, 0 };
  const SampleAt y0  = frozen(second.plane(COMPONENT_Y));
  const SampleAt cr0 = frozen(second.plane(COMPONENT_Cr));
  createFor(alf, second);
  alf.ALFProcess(*second.pic.cs);

  // Counts changes over CTU 0 only: 32x32 luma, plus its 16x16 Cr block read through x/2, y/2, so
  // each Cr sample is counted four times.
  int changedY = 0, changedCr = 0;
  for (int y = 0; y < 32; y++)
  {
    for (int x = 0; x < 32; x++)
    {
      changedY += second.plane(COMPONENT_Y).at(x, y) != y0(x, y);
      changedCr += second.plane(COMPONENT_Cr).at(x / 2, y / 2) != cr0(x / 2, y / 2);
    }
  }
  EXPECT_LT(0, changedY) << "the slot the picture filled filters";
  EXPECT_LT(0, changedCr) << "the alternative the picture filled filters";
  expectArea(second.plane(COMPONENT_Y), y0, Area(32, 0, 32, 32), "luma slot of the first picture", nullptr);
  expectArea(second.plane(COMPONENT_Cr), cr0, Area(16, 0, 16, 16), "chroma alternative of the first picture",
             nullptr);

  alf.copyAlfParams(second.pic);
  // Expects APS 2's values (class 24's last coefficient 12, chroma tap 5 of 9), while slot 1 and
  // alternative 3 read as zeros rather than APS 5's.
  EXPECT_EQ(second.pic.alfApsCoeffLuma[0][13 * 24 + 11], 12);
  EXPECT_EQ(second.pic.alfCoeffChroma[0][5], 9);
  for (int i = 0; i < 25 * 13; i++)
  {
    ASSERT_EQ(second.pic.alfApsCoeffLuma[1][i], 0) << "luma slot 1, entry " << i;
    ASSERT_EQ(second.pic.alfApsClipLuma[1][i], 0) << "luma slot 1, entry " << i;
  }
  for (int t = 0; t < 7; t++)
  {
    EXPECT_EQ(second.pic.alfCoeffChroma[3][t], 0) << "chroma alternative 3, tap " << t;
    EXPECT_EQ(second.pic.alfClipChroma[3][t], 0) << "chroma alternative 3, tap " << t;
  }
  EXPECT_EQ(alf.chromaApsParam(), &apss[2]->getAlfAPSParam());
}

TEST(AdaptiveLoopFilter, SliceParameterErrors)
{
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
  apss[2] = lumaAps(2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, false, 0);
  // 2048 is one past the accepted maximum of 2047.
  apss[6] = lumaAps(6, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2048 }, false, 0);
  const struct
  {
    const char*      name;
    bool             lumaOn, chromaOn;
    std::vector<int> ids;
    int              count;
    int              chromaId;
    const char*      text;   // nullptr: untouched, nothing raised
  } cases[] = {
    { "missing luma APS", true, false, { 3 }, 1, -1, "invalid APS" },
    { "luma list shorter than its count", true, false, { 2 }, 2, -1,
      "Luma ALF APS list holds 1 IDs, fewer than its count 2" },
    { "chroma APS ID without an APS", true, true, { 2 }, 1, 4, "No ALF APS with the chroma APS ID 4" },
    { "luma coefficient that could overflow the sum", true, false, { 6 }, 1, -1,
      "ALF luma coefficient 2048 outside -2048..2047" },
    { "ALF off in the slice", false, false, { 3 }, 2, 4, nullptr },
  };
  for (const auto& c: cases)
  {
    FilterPicture f(CHROMA_420, 32, 32, 32);
    f.coverCtus();
    f.fillRandom(4, 0, 1023);
    setAlfSlice(f, c.lumaOn, c.chromaOn, false, c.ids, c.chromaId, apss);
    // The count is set after the list so that it can disagree with the list's length.
    f.slices[0]->setTileGroupNumAps(c.count);
    f.pic.alfCtuOnFlags[COMPONENT_Y] = { 1 };
    const std::vector<Pel> before    = f.snapshot(COMPONENT_Y);
    AdaptiveLoopFilter     alf;
    createFor(alf, f);
    if (c.text != nullptr)
    {
      EXPECT_TRUE(raisesCheck([&] { alf.ALFProcess(*f.pic.cs); }, c.text)) << c.name;
    }
    else
    {
      alf.ALFProcess(*f.pic.cs);
    }
    // Compared whether or not a check was raised: a refused slice must leave the plane as it was,
    // and so must a slice with ALF off, whose bad IDs raise nothing.
    EXPECT_EQ(f.snapshot(COMPONENT_Y), before) << c.name << ": nothing filtered before the parameters are known";
  }
  FilterPicture f(CHROMA_420, 64, 32, 32);
  f.coverCtus();
  setAlfSlice(f, true, false, false, {}, -1, apss);
  // The picture is two CTUs side by side, but the flag vector has only one entry.
  f.pic.alfCtuOnFlags[COMPONENT_Y] = { 1 };   // one entry for two CTUs
  AdaptiveLoopFilter alf;
  createFor(alf, f);
  EXPECT_TRUE(raisesCheck([&] { alf.ALFProcess(*f.pic.cs); }, "ALF CTU parameters missing"));
}

// Buffers, class map and default clipping made for an earlier stream must
// not serve a later one with a larger picture or another bit depth.
TEST(AdaptiveLoopFilter, RebuildsBuffersForANewStream)
{
  const struct
  {
    int          width, height, ctu, bitDepth;
    ChromaFormat fmt;
  } streams[] = { { 32, 32, 32, 8, CHROMA_420 }, { 96, 64, 32, 10, CHROMA_420 }, { 64, 128, 64, 10, CHROMA_444 },
                  { 64, 64, 64, 12, CHROMA_444 } };
  // One filter serves every stream, while the size, the bit depth and the chroma format change
  // between them.
  AdaptiveLoopFilter alf;
  for (const auto& s: streams)
  {
    FilterPicture f(s.fmt, s.width, s.height, s.ctu, s.bitDepth);
    f.coverCtus();
    f.fillRandom(8, 0, (1 << s.bitDepth) - 1);
    setAlfSlice(f, true, false, false, {}, -1, {});
    std::fill(f.pic.alfCtuOnFlags[COMPONENT_Y].begin(), f.pic.alfCtuOnFlags[COMPONENT_Y].end(), 1);
    createFor(alf, f);
    // The default clip follows the new bit depth; for example, it is 4096 at 12 bits.
    EXPECT_EQ(alf.defaultLumaClip()[0], 1 << s.bitDepth) << s.width << "x" << s.height;
    alf.ALFProcess(*f.pic.cs);
    // The bottom-right class-map entry must hold a valid class for this picture's size.
    const AlfClassifier last = alf.classMap()[s.height - 1][s.width - 1];
    EXPECT_LT(last.classIndex, 25) << s.width << "x" << s.height;
  }
  // Without createFor, the filter still holds the 64x64 buffers of the last stream, and a 128x64
  // picture outgrows them.
  FilterPicture other(CHROMA_420, 128, 64, 64);
  other.coverCtus();
  setAlfSlice(other, true, false, false, {}, -1, {});
  EXPECT_TRUE(raisesCheck([&] { alf.ALFProcess(*other.pic.cs); }, "ALF buffers do not fit the picture"));
}

// Samples across a PPS virtual boundary are never read: changing them
// leaves the other side's result as it was.
TEST(AdaptiveLoopFilter, PpsVirtualBoundaries)
{
  const struct
  {
    const char* name;
    int         width, height;
    bool        horizontal;
    int         pos;
    Area        changed, kept;
  } cases[] = {
    { "horizontal boundary inside the CTU", 64, 64, true, 32, Area(0, 32, 64, 32), Area(0, 0, 64, 32) },
    { "vertical boundary on the CTU's left edge", 128, 64, false, 64, Area(0, 0, 64, 64), Area(64, 0, 64, 64) },
  };
  for (const auto& c: cases)
  {
    // The kept side is compared between runs that differ only in the changed side's samples: equal
    // when the boundary is on, different when it is off.
    std::vector<Pel> results[2][2];   // [boundary on][changed side altered]
    for (int on = 0; on < 2; on++)
    {
      for (int alter = 0; alter < 2; alter++)
      {
        FilterPicture f(CHROMA_420, c.width, c.height, 64);
        f.coverCtus();
        f.fillRandom(30, 100, 900);
        if (alter)
        {
          f.plane(COMPONENT_Y).subBuf(c.changed.pos(), c.changed.size()).fill(50);
        }
        PPS& pps                                            = *f.ps.pps;
        // Position and count are set in both runs; the boundary is honoured only when filtering
        // across virtual boundaries is disabled.
        pps.pps_loop_filter_across_virtual_boundaries_disabled_flag = on != 0;
        (c.horizontal ? pps.pps_num_hor_virtual_boundaries : pps.pps_num_ver_virtual_boundaries) = 1;
        if (c.horizontal)
        {
          pps.setVirtualBoundaryPosY(0, unsigned(c.pos));
        }
        else
        {
          pps.setVirtualBoundaryPosX(0, unsigned(c.pos));
        }
        setAlfSlice(f, true, false, false, {}, -1, {});
        std::fill(f.pic.alfCtuOnFlags[COMPONENT_Y].begin(), f.pic.alfCtuOnFlags[COMPONENT_Y].end(), 1);
        // A fresh filter for every run keeps the runs independent.
        AdaptiveLoopFilter alf;
        createFor(alf, f);
        alf.ALFProcess(*f.pic.cs);
        PelBuf kept = f.plane(COMPONENT_Y).subBuf(c.kept.pos(), c.kept.size());
        for (SizeType y = 0; y < kept.height; y++)
        {
          results[on][alter].insert(results[on][alter].end(), kept.bufAt(0, int(y)), kept.bufAt(0, int(y)) + kept.width);
        }
      }
    }
    EXPECT_EQ(results[1][0], results[1][1]) << c.name << ": a sample across the boundary was read";
    EXPECT_NE(results[0][0], results[0][1]) << c.name << ": without the boundary the change shows";
  }

  // A boundary off the 4-sample grid two rows above the picture's bottom
  // cuts pieces of 62 and 2 rows, which the classification refuses instead
  // of writing whole 4x4 blocks past the piece and the class map.
  FilterPicture f(CHROMA_420, 64, 64, 64);
  f.coverCtus();
  f.ps.pps->pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
  f.ps.pps->pps_num_hor_virtual_boundaries                          = 1;
  f.ps.pps->setVirtualBoundaryPosY(0, 62);
  setAlfSlice(f, true, false, false, {}, -1, {});
  f.pic.alfCtuOnFlags[COMPONENT_Y] = { 1 };
  AdaptiveLoopFilter alf;
  createFor(alf, f);
  // Areas off the 8x8 grid go to the general classification with either
  // kernel table, so both raise its check.
  EXPECT_TRUE(raisesCheck([&] { alf.ALFProcess(*f.pic.cs); },
                          "ALF classification area 32x30 is not of whole 4x4 blocks up to 32x32"));
}

TEST(AdaptiveLoopFilter, PcmSamplesKeepTheirValues)
{
  FilterPicture f(CHROMA_420, 32, 32, 32);
  // With PCM enabled and its loop filter disabled, the PCM CU's samples must come out of ALF
  // unchanged.
  f.ps.sps->pcm_enabled_flag              = true;
  f.ps.sps->pcm_loop_filter_disabled_flag = true;
  // A 4x8 PCM CU sits in the top-left corner, which is 2x4 in Cb at 4:2:0; the other two CUs cover
  // the rest of the picture.
  f.addCU(Area(0, 0, 4, 8)).ipcm = true;
  f.addCU(Area(4, 0, 28, 8));
  f.addCU(Area(0, 8, 32, 24));
  f.fillRandom(12, 100, 900);
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
  apss[1] = lumaAps(1, {}, false, 0);
  // Clip index 0 is 1024 at 10 bits, so the chroma differences are never clamped.
  addChroma(*apss[1], 1, 0, { 10, 10, 30, 10, 10, 30 }, 0);
  setAlfSlice(f, true, true, false, {}, 1, apss);
  f.pic.alfCtuOnFlags[COMPONENT_Y]  = { 1 };
  f.pic.alfCtuOnFlags[COMPONENT_Cb] = { 1 };
  const std::vector<Pel> lumaBefore = f.snapshot(COMPONENT_Y);
  const std::vector<Pel> cbBefore   = f.snapshot(COMPONENT_Cb);
  AdaptiveLoopFilter     alf;
  createFor(alf, f);
  alf.ALFProcess(*f.pic.cs);
  const std::vector<Pel> luma = f.snapshot(COMPONENT_Y);
  const std::vector<Pel> cb   = f.snapshot(COMPONENT_Cb);
  int                    lumaChanged = 0, cbChanged = 0;
  for (int y = 0; y < 32; y++)
  {
    for (int x = 0; x < 32; x++)
    {
      const size_t i = size_t(y * 32 + x);
      if (x < 4 && y < 8)
      {
        EXPECT_EQ(luma[i], lumaBefore[i]) << "PCM luma at " << x << "," << y;
      }
      lumaChanged += luma[i] != lumaBefore[i];
    }
  }
  for (int y = 0; y < 16; y++)
  {
    for (int x = 0; x < 16; x++)
    {
      const size_t i = size_t(y * 16 + x);
      // Columns 2..3 of the first four Cb rows share the 4x4 chroma block with the PCM samples,
      // yet they are expected to change, so PCM is kept sample by sample.
      if (x < 2 && y < 4)
      {
        EXPECT_EQ(cb[i], cbBefore[i]) << "PCM chroma at " << x << "," << y;
      }
      else if (x < 4 && y < 4)
      {
        cbChanged += cb[i] != cbBefore[i];
      }
    }
  }
  // More than 500 of the 1024 luma samples must change.
  EXPECT_GT(lumaChanged, 500);
  EXPECT_GT(cbChanged, 2) << "the other half of the 4x4 chroma block is filtered";
}

// The ALF virtual boundary lies 4 rows above each CTU row's bottom except in
// the last CTU row, where the picture's height is passed: a picture lower
// than one CTU folds its last rows there, a taller one does not.
TEST(AdaptiveLoopFilter, VirtualBoundaryOfTheLastCtuRow)
{
  const struct
  {
    int              height;
    // Height 64 gives two CTU rows, and only the first row's boundary at 28 freezes rows (27 and
    // 28). Height 24 is a single CTU row whose boundary is the picture height, so row 23 has no
    // room.
    std::vector<int> keptRows;   // rows of the vertical-only filter that cannot change
  } cases[] = { { 64, { 27, 28 } }, { 24, { 23 } } };
  for (const auto& c: cases)
  {
    FilterPicture f(CHROMA_420, 32, c.height, 32);
    f.coverCtus();
    // Constant along rows: every block is classed with the vertical
    // direction, whose transposes keep the vertical taps vertical.
    PelBuf       p = f.plane(COMPONENT_Y);
    std::mt19937 rng(3);
    for (SizeType y = 0; y < p.height; y++)
    {
      p.subBuf(0, int(y), p.width, 1).fill(Pel(std::uniform_int_distribution<int>(100, 900)(rng)));
    }
    std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> apss;
    apss[0] = lumaAps(0, { 20, 0, 30, 0, 0, 0, 50, 0, 0, 0, 0, 0 }, false, 0);
    setAlfSlice(f, true, false, false, { 0 }, -1, apss);
    std::fill(f.pic.alfCtuOnFlags[COMPONENT_Y].begin(), f.pic.alfCtuOnFlags[COMPONENT_Y].end(), 1);
    // Set 16 names slot 0 (APS 0), which weights only the vertical taps 0, 2 and 6, with 20, 30
    // and 50.
    std::fill(f.pic.alfCtuFilterSet.begin(), f.pic.alfCtuFilterSet.end(), 16);
    const std::vector<Pel> before = f.snapshot(COMPONENT_Y);
    AdaptiveLoopFilter     alf;
    createFor(alf, f);
    alf.ALFProcess(*f.pic.cs);
    const std::vector<Pel> after = f.snapshot(COMPONENT_Y);
    for (int y = 0; y < c.height; y++)
    {
      const bool kept    = std::find(c.keptRows.begin(), c.keptRows.end(), y) != c.keptRows.end();
      int        changed = 0;
      for (int x = 0; x < 32; x++)
      {
        changed += after[size_t(y * 32 + x)] != before[size_t(y * 32 + x)];
      }
      // A row is unchanged exactly when it is listed.
      EXPECT_EQ(changed == 0, kept) << "height " << c.height << " row " << y;
    }
  }
}
