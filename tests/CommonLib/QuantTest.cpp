/*
 * Checks the dequantisation half of the quantiser in two layers. The first layer tests the free
 * functions (plain, block, dependent and transform-skip dequantisation, BDPCM accumulation,
 * scaling-factor array building and the dependent state step) against hand-worked values and
 * against each other. The second layer tests the Quant and DepQuant objects, which pick one of
 * those functions at call time from the slice flag, MTS index, BDPCM mode, component and
 * prediction mode held in a QuantFixture. Helpers build DequantParam values the way the quantiser
 * derives them, and scaling lists whose entries reveal which base position or list was read. The
 * object tests also cover table ownership, where a constructor's partner argument makes two
 * quantisers share one set of factor arrays.
 */
#include "QuantFixture.h"

#include "CommonLib/DepQuant.h"
#include "CommonLib/Quant.h"
#include "CommonLib/QuantRDOQ.h"
#include "CommonLib/ScalingList.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// The dequantisation settings of a transformed block, derived as the quantiser does.
DequantParam flatParam(int bitDepth, unsigned log2W, unsigned log2H, int qp)
{
  DequantParam p;
  p.maxLog2Range   = 15;
  // The shift is derived from the range of 15 set just above. A test that changes maxLog2Range
  // must recompute it, as SeparateDestinationMatchesInPlace does.
  p.transformShift = transformShift(15, bitDepth, log2W, log2H);
  // QP 22 splits into per 3 and rem 4. QP 23 splits into per 3 and rem 5.
  p.per            = qp / 6;
  p.rem            = qp % 6;
  // An odd log2 area such as 8x4 (3 + 2 = 5) selects row 1 of the scale tables. That is why the
  // 8x4 cases expect 180 (row 1, rem 4 is 90) where 4x4 gives 256.
  p.sqrt2Scale     = ((log2W + log2H) & 1) != 0;
  return p;
}

TCoeff dequantOne(TCoeff level, const DequantParam& p)
{
  TCoeff out = 0;
  // One coefficient with no factor array takes the flat path. The output starts at 0, so a value
  // the call leaves unwritten would show as 0.
  dequantCoeffs(&level, &out, 1, p, nullptr);
  return out;
}

// Every base entry its own value (1, 2, 3, ...) so that the sampled position shows.
ScalingList numberedList(int dc)
{
  ScalingList list;
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      std::vector<int>& base = list.getScalingListAddress(sizeId, listId);
      for (size_t i = 0; i < base.size(); i++)
      {
        // Entry i holds i + 1, so a factor divided by the level scale names the base index it was
        // sampled from. No entry is 0, so a zero factor can only come from a zero-out and never
        // from a read entry.
        base[i] = int(i) + 1;
      }
      // The DC value is set apart from base[0], so a test can tell which of the two filled
      // position 0.
      list.setScalingListDC(sizeId, listId, dc);
    }
  }
  return list;
}

ScalingList flatList()
{
  ScalingList list;
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      std::vector<int>& base = list.getScalingListAddress(sizeId, listId);
      // Every entry and every DC value is 16, so each factor is the inverse scale times 16. With
      // four more bits of shift this reproduces the flat result.
      std::fill(base.begin(), base.end(), 16);
      list.setScalingListDC(sizeId, listId, 16);
    }
  }
  return list;
}

std::vector<int> buildArray(const ScalingList& list, unsigned listId, unsigned w, unsigned h, int rem)
{
  // The array is sized 2^(w + h) from the log2 sides and prefilled with -1. Any position the
  // builder never writes keeps -1, and WhichScalingListArraysAreBuilt looks for exactly that.
  std::vector<int> f(size_t(1) << (w + h), -1);
  buildScalingListDecArray(list, listId, w, h, rem, f.data());
  return f;
}

// A scan that visits the block backwards in raster order, so that scan order
// and raster order differ.
std::vector<ScanElement> reverseRasterScan(unsigned width, unsigned height)
{
  std::vector<ScanElement> scan(width * height);
  for (unsigned i = 0; i < width * height; i++)
  {
    // Scan index i maps to raster position w·h − 1 − i. For 4x4, scan 0 is raster 15 (x 3, y 3)
    // and scan 15 is raster 0, so a walk from a high scan index down to 0 moves upward through
    // raster order.
    const unsigned pos = width * height - 1 - i;
    scan[i]            = { pos, uint16_t(pos % width), uint16_t(pos / width) };
  }
  return scan;
}
}   // namespace

TEST(QuantScales, TablesAndTheirProducts)
{
  // These are the expected values. Row 1 is used for odd log2 areas. Entry by entry, the forward
  // and inverse values pair up, for example 26214 with 40 and 18396 with 57.
  const int inv[2][6] = { { 40, 45, 51, 57, 64, 72 }, { 57, 64, 72, 80, 90, 102 } };
  const int fwd[2][6] = { { 26214, 23302, 20560, 18396, 16384, 14564 }, { 18396, 16384, 14564, 13107, 11651, 10280 } };
  for (int row = 0; row < 2; row++)
  {
    for (int r = 0; r < 6; r++)
    {
      EXPECT_EQ(inv[row][r], g_invQuantScales[row][r]) << "row " << row << " remainder " << r;
      EXPECT_EQ(fwd[row][r], g_quantScales[row][r]) << "row " << row << " remainder " << r;
      // Forward times inverse is 2^20 within rounding, in both rows.
      EXPECT_NEAR(1 << 20, double(g_quantScales[row][r]) * g_invQuantScales[row][r], 1 << 7);
    }
  }
}

TEST(Dequant, FlatWorkedValues)
{
  struct Case
  {
    const char* name;
    int         bitDepth;
    unsigned    log2W, log2H;
    int         qp;
    TCoeff      level;
    TCoeff      expected;
  };
  // Each expected value is level × scale shifted by 6 − (T + per), plus 1 when the log2 area is
  // odd, with T = 15 − bit depth − (log2 area / 2, rounded down). For 4x4 8-bit at QP 22: T 5, per
  // 3, shift −2, so 1 × 64 × 4 = 256. For 10-bit 32x32 at QP 40: T 0, per 6, shift 0. For 12-bit
  // 64x64 at QP 0: T −3, shift 9, rounding offset 256. Levels are clipped to 16 bits before the
  // multiply and results after it.
  const Case cases[] = {
    { "8-bit 4x4 qp 22, level 1", 8, 2, 2, 22, 1, 256 },
    { "8-bit 4x4 qp 22, level -3", 8, 2, 2, 22, -3, -768 },
    { "8-bit 8x4 qp 22 uses row 1, one more bit", 8, 3, 2, 22, 1, 180 },
    { "10-bit 32x32 qp 40, shift 0", 10, 5, 5, 40, 5, 320 },
    { "result clipped to 32767", 8, 2, 2, 22, 200, 32767 },
    { "result clipped to -32768", 8, 2, 2, 22, -200, -32768 },
    { "rounding of a right shift", 12, 6, 6, 0, 3, (3 * 40 + 256) >> 9 },
    { "level clipped to 16 bits first", 12, 6, 6, 0, 100000, (32767 * 40 + 256) >> 9 },
    { "negative level clipped to 16 bits first", 12, 6, 6, 0, -100000, (-32768 * 40 + 256) >> 9 },
    { "extreme level", 8, 2, 2, 22, INT32_MIN, -32768 },
  };
  for (const Case& c: cases)
  {
    // Each case builds its own parameters, so nothing carries over from one row to the next.
    EXPECT_EQ(c.expected, dequantOne(c.level, flatParam(c.bitDepth, c.log2W, c.log2H, c.qp))) << c.name;
  }
}

TEST(Dequant, WholeBlockInPlace)
{
  std::vector<TCoeff> block = { 1, -1, 0, 2, 5, 0, 0, -7 };
  // Source and destination are the same pointer. An 8x1 block has log2 width 3 and log2 height 0.
  dequantCoeffs(block.data(), block.data(), unsigned(block.size()), flatParam(8, 3, 0, 22), nullptr);
  // 8x1: T = 15 - 8 - 1 = 6, log2 sum odd: scale 90, shift 6 - 9 + 1 = -2.
  EXPECT_EQ(std::vector<TCoeff>({ 360, -360, 0, 720, 1800, 0, 0, -2520 }), block);
}

// A separate destination takes the 32-bit vector form where the values fit;
// in place the general 64-bit form runs. Both agree for every shift, bit
// depth and level, including the extremes and blocks whose tail is zero.
TEST(Dequant, SeparateDestinationMatchesInPlace)
{
  // The seed is fixed so that a failing combination repeats from run to run.
  std::mt19937 rng(11);
  for (int bitDepth: { 8, 10, 12, 16 })
  {
    for (unsigned log2W: { 0u, 2u, 4u, 6u })
    {
      for (unsigned log2H: { 0u, 3u, 5u })
      {
        for (int qp = 0; qp < 64; qp += 5)
        {
          for (int maxLog2Range: { 15, 22 })
          {
            DequantParam p   = flatParam(bitDepth, log2W, log2H, qp);
            p.maxLog2Range   = maxLog2Range;
            // flatParam derived the shift for a range of 15, so it is recomputed here. Without
            // this, the range-22 runs would use the wrong T.
            p.transformShift = transformShift(maxLog2Range, bitDepth, log2W, log2H);
            const unsigned    count = 1u << (log2W + log2H);
            // Only the first third of the block gets levels, which leaves a zero tail. The max
            // keeps one level even in a 1x1 block, where count / 3 is 0.
            const unsigned    used  = std::max(1u, count / 3);
            std::vector<TCoeff> levels(count, 0);
            for (unsigned i = 0; i < used; i++)
            {
              const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
              // Each drawn level is INT32_MIN or INT32_MAX one time in ten each. Otherwise it is
              // drawn beyond the 16-bit range, so the input clip is always exercised.
              levels[i]      = pick == 0   ? INT32_MIN
                               : pick == 1 ? INT32_MAX
                                           : std::uniform_int_distribution<int>(-70000, 70000)(rng);
            }
            // The separate destination is prefilled with 99, so any position the vector form skips
            // fails the comparison instead of matching by chance.
            std::vector<TCoeff> separate(count, 99);
            std::vector<TCoeff> inPlace = levels;
            dequantCoeffs(levels.data(), separate.data(), count, p, nullptr);
            // The in-place run works on a copy, so the separate run above still reads the
            // untouched levels.
            dequantCoeffs(inPlace.data(), inPlace.data(), count, p, nullptr);
            EXPECT_EQ(inPlace, separate) << bitDepth << "-bit " << (1 << log2W) << "x" << (1 << log2H) << " qp "
                                         << qp << " range " << maxLog2Range;
          }
        }
      }
    }
  }
}

// The block form gives the values of the plain one and tells where the
// non-zero values lie: with the corner of the levels known (only it is read)
// or found by scanning, for blocks from a lone DC level to dense ones, and
// with levels that dequantise to the clipping bounds.
TEST(Dequant, BlockFormTellsItsExtent)
{
  std::mt19937 rng(23);
  struct Case
  {
    unsigned w, h;
    unsigned rows, columns;   // the corner holding the levels
    int      magnitude;
  };
  const Case cases[] = {
    { 16, 16, 1, 1, 30 },     { 16, 16, 1, 1, 1 << 22 }, { 16, 16, 3, 5, 200 }, { 8, 8, 8, 8, 40 },
    { 32, 32, 7, 32, 90000 }, { 4, 16, 16, 2, 12 },      { 64, 4, 4, 17, 5 },   { 8, 2, 1, 8, 3 },
  };
  for (const Case& c: cases)
  {
    // The block is 10-bit at QP 22, with T derived from each case's size.
    const DequantParam  p     = flatParam(10, floorLog2(c.w), floorLog2(c.h), 22);
    const unsigned      count = c.w * c.h;
    std::vector<TCoeff> levels(count, 0);
    for (unsigned y = 0; y < c.rows; y++)
    {
      for (unsigned x = 0; x < c.columns; x++)
      {
        levels[y * c.w + x] = std::uniform_int_distribution<int>(0, 2)(rng) == 0
                                ? 0
                                : std::uniform_int_distribution<int>(-c.magnitude, c.magnitude)(rng);
      }
    }
    // The corner's last element is forced to a nonzero magnitude, so the given rows and columns
    // are exactly the extent of the levels. Case 2 raises it to 2^22 so that the output clips.
    levels[(c.rows - 1) * c.w + c.columns - 1] = c.magnitude;
    std::vector<TCoeff> plain(count);
    dequantCoeffs(levels.data(), plain.data(), count, p, nullptr);
    // The expected extent is computed from the plain output and not from the levels, because a
    // level can dequantise to 0.
    CoeffExtent expected;
    expected.rows    = 0;
    expected.columns = 0;
    for (unsigned y = 0; y < c.h; y++)
    {
      for (unsigned x = 0; x < c.w; x++)
      {
        const TCoeff v = plain[y * c.w + x];
        if (v != 0)
        {
          expected.rows    = std::max(expected.rows, int(y) + 1);
          expected.columns = std::max(expected.columns, int(x) + 1);
        }
        // For negative v, v ^ (v >> 31) is −v − 1; otherwise it is v. The OR therefore gathers the
        // magnitude bits of every output, and dequantBlock must report the same fold.
        expected.folded |= v ^ (v >> 31);
      }
    }
    for (const bool cornerKnown: { true, false })
    {
      // Prefilling with 77 makes any position that dequantBlock leaves unwritten, including those
      // outside the corner, fail the comparison with the plain output.
      std::vector<TCoeff> block(count, 77);
      CoeffExtent         extent;
      // Passing 0 rows and 0 columns makes the function find the extent itself. The known case
      // passes the corner, and only that region may be read.
      dequantBlock(levels.data(), block.data(), c.w, c.h, p, nullptr, cornerKnown ? c.rows : 0,
                   cornerKnown ? c.columns : 0, extent);
      const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + " corner "
                               + std::to_string(c.rows) + "x" + std::to_string(c.columns)
                               + (cornerKnown ? " known" : " scanned");
      EXPECT_EQ(plain, block) << name;
      ASSERT_TRUE(extent.known()) << name;
      // The rows may include zero ones above the last row of levels.
      EXPECT_GE(extent.rows, expected.rows) << name;
      // The reported rows never exceed the corner given, even though they may include trailing
      // zero rows.
      EXPECT_LE(extent.rows, int(c.rows)) << name;
      EXPECT_EQ(expected.columns, extent.columns) << name;
      EXPECT_EQ(expected.folded, extent.folded) << name;
    }
  }
  // The 64-bit form (a source that is its destination) tells nothing.
  std::vector<TCoeff> block(16, 1);
  CoeffExtent         extent;
  // Source and destination are the same buffer, which selects the 64-bit form.
  dequantBlock(block.data(), block.data(), 4, 4, flatParam(10, 2, 2, 22), nullptr, 4, 4, extent);
  EXPECT_FALSE(extent.known());
}

// With lists of all 16s the factors equal the flat scale times 16, so for
// levels in the smaller input range the results agree with the flat path.
TEST(Dequant, FlatScalingListMatchesFlatPath)
{
  const ScalingList list = flatList();
  std::mt19937      rng(7);
  for (unsigned w = 0; w <= 6; w++)
  {
    for (unsigned h = 0; h <= 6; h++)
    {
      for (unsigned listId = 0; listId < 6; listId++)
      {
        // Combinations with no built array, such as 1x1 or any 2xN luma list, are skipped. Only
        // built arrays can be compared.
        if (!isScalingListDecArrayBuilt(w, h, listId))
        {
          continue;
        }
        for (int qp = 0; qp < 64; qp += 7)
        {
          const std::vector<int> factors = buildArray(list, listId, w, h, qp % 6);
          DequantParam           flat    = flatParam(8, w, h, qp);
          DequantParam           scaled  = flat;
          scaled.scalingList             = true;
          const unsigned    count        = 1u << (w + h);
          // This is the right shift of the scaled path: four bits more than the flat path to
          // cancel the factor of 16.
          const int         rightShift   = 6 - (flat.transformShift + flat.per) + 4 + (flat.sqrt2Scale ? 1 : 0);
          // Below a right shift of −1 the allowed level range shrinks, keeping level × factor
          // within what both paths compute identically. For example, 1x4 (w 0, h 2) at QP 63 has T
          // 6, per 10 and a right shift of −6. That gives 11 bits, so levels stay within −1024 to
          // 1023.
          const int         levelMax     = (1 << (std::min(16, rightShift + 17) - 1)) - 1;
          std::vector<TCoeff> levels(count);
          for (unsigned i = 0; i < count; i++)
          {
            // Positions at column 32 or beyond, or row 32 or beyond, get level 0. The built
            // 64-wide arrays hold factor 0 there while the flat path has no zero-out, so any
            // nonzero level there would make the paths differ for that reason alone.
            const bool zeroOut = (i % (1u << w)) >= 32 || (i >> w) >= 32;
            levels[i]          = zeroOut ? 0 : std::uniform_int_distribution<int>(-levelMax - 1, levelMax)(rng);
          }
          std::vector<TCoeff> a(count), b(count);
          dequantCoeffs(levels.data(), a.data(), count, flat, nullptr);
          dequantCoeffs(levels.data(), b.data(), count, scaled, factors.data());
          EXPECT_EQ(a, b) << (1 << w) << "x" << (1 << h) << " list " << listId << " qp " << qp;
        }
      }
    }
  }
}

TEST(Dequant, ScalingListFactorsFollowThePositions)
{
  const ScalingList list = numberedList(200);
  // Remainder 0 of rows 0 and 1. The arrays below are all built for rem 0.
  const int         s0   = g_invQuantScales[0][0];
  const int         s1   = g_invQuantScales[1][0];
  // base[8 * row + column] = 8 * row + column + 1
  auto base8 = [](unsigned row, unsigned column) { return int(8 * row + column + 1); };

  // In list 0 at 16x16, each base entry covers a 2x2 square. Position (x 5, y 7) reads base row 3,
  // column 2.
  const std::vector<int> f16 = buildArray(list, 0, 4, 4, 0);
  EXPECT_EQ(s0 * 200, f16[0]) << "16x16 takes [0] from the DC value";
  EXPECT_EQ(s0 * base8(0, 0), f16[1]) << "16x16 repeats each entry over 2x2";
  EXPECT_EQ(s0 * base8(7, 7), f16[15 * 16 + 15]);
  EXPECT_EQ(s0 * base8(3, 2), f16[7 * 16 + 5]);

  // In list 3 at 8x8, the base is used one to one, and position 0 reads base[0] (value 1) and not
  // the DC value of 200.
  const std::vector<int> f8 = buildArray(list, 3, 3, 3, 0);
  EXPECT_EQ(s0 * base8(0, 0), f8[0]) << "8x8 does not use the DC value";
  EXPECT_EQ(s0 * base8(5, 6), f8[5 * 8 + 6]);

  const std::vector<int> f2 = buildArray(list, 1, 1, 1, 0);
  EXPECT_EQ(std::vector<int>({ s0 * 1, s0 * 2, s0 * 3, s0 * 4 }), f2) << "2x2 chroma from the 2x2 base";

  // In 16x4, rows are stretched by 2 and columns by a half into the 8x8 base. Position (x 5, y 1)
  // reads base row 2, column 2.
  const std::vector<int> f16x4 = buildArray(list, 0, 4, 2, 0);
  EXPECT_EQ(s0 * 200, f16x4[0]) << "16x4 takes [0] from the DC value";
  for (unsigned y = 0; y < 4; y++)
  {
    for (unsigned x = 0; x < 16; x++)
    {
      // Position 0 is skipped because it takes the DC value, checked above.
      if (x + y > 0)
      {
        EXPECT_EQ(s0 * base8(2 * y, x / 2), f16x4[y * 16 + x]) << "16x4 at " << x << "," << y;
      }
    }
  }
  // 4x16 is the transpose of 16x4: base row y/2 and column 2x.
  const std::vector<int> f4x16 = buildArray(list, 0, 2, 4, 0);
  for (unsigned y = 0; y < 16; y++)
  {
    for (unsigned x = 0; x < 4; x++)
    {
      if (x + y > 0)
      {
        EXPECT_EQ(s0 * base8(y / 2, 2 * x), f4x16[y * 4 + x]) << "4x16 at " << x << "," << y;
      }
    }
  }
  const std::vector<int> f8x4 = buildArray(list, 0, 3, 2, 0);
  // An 8x4 block uses the s1 scale with the same 8x8 base.
  EXPECT_EQ(s1 * base8(0, 0), f8x4[0]) << "8x4: odd log2 sum, row 1 scale, no DC";
  EXPECT_EQ(s1 * base8(6, 7), f8x4[3 * 8 + 7]);

  const std::vector<int> f4x2 = buildArray(list, 2, 2, 1, 0);
  EXPECT_EQ(s1 * (4 * 2 + 3 + 1), f4x2[1 * 4 + 3]) << "4x2 samples the 4x4 base at row 2y";

  // 64x16 must hold factor 0 in every column from 32 on, while column 31 of row 0 stays nonzero,
  // as the next check shows.
  const std::vector<int> f64x16 = buildArray(list, 0, 6, 4, 0);
  for (unsigned y = 0; y < 16; y++)
  {
    for (unsigned x = 32; x < 64; x++)
    {
      EXPECT_EQ(0, f64x16[y * 64 + x]) << "64x16 column " << x << " row " << y;
    }
  }
  EXPECT_NE(0, f64x16[31]);
  // A 64x64 block's last position lies at row 63, beyond the zeroed columns, yet it keeps a base
  // factor. So the zero-out above is specific to 64x16.
  const std::vector<int> f64 = buildArray(list, 0, 6, 6, 0);
  EXPECT_EQ(s0 * base8(7, 7), f64[63 * 64 + 63]) << "64x64 is not zeroed";
}

TEST(Dequant, WhichScalingListArraysAreBuilt)
{
  struct Case
  {
    unsigned w, h, list;
    bool     built;
  };
  // These rows fix which arrays exist. None exist for 1x1, 1x2 or 2x1. At 2x2, only chroma lists
  // 1, 2, 4 and 5 have arrays. A side of 128 (log2 7) and a list index of 6 never have one. Larger
  // luma sizes do.
  const Case cases[] = {
    { 0, 0, 1, false }, { 0, 1, 1, false }, { 1, 0, 2, false }, { 1, 1, 0, false }, { 1, 1, 3, false },
    { 1, 1, 1, true },  { 1, 1, 5, true },  { 0, 2, 0, true },  { 2, 2, 0, true },  { 6, 6, 3, true },
    { 6, 0, 0, true },  { 7, 7, 0, false }, { 7, 2, 0, false }, { 2, 7, 0, false }, { 2, 2, 6, false },
  };
  for (const Case& c: cases)
  {
    EXPECT_EQ(c.built, isScalingListDecArrayBuilt(c.w, c.h, c.list))
      << (1 << c.w) << "x" << (1 << c.h) << " list " << c.list;
  }
  // Every built array reads only inside its base matrix (the sanitizer tree
  // sees any read past the list's storage).
  const ScalingList list = numberedList(16);
  for (unsigned w = 0; w < 8; w++)
  {
    for (unsigned h = 0; h < 8; h++)
    {
      for (unsigned l = 0; l < 6; l++)
      {
        if (isScalingListDecArrayBuilt(w, h, l))
        {
          // Remainder 5 is used here, with a DC value of 16. Any -1 left after building means a
          // position the builder skipped.
          const std::vector<int> f = buildArray(list, l, w, h, 5);
          EXPECT_EQ(f.end(), std::find(f.begin(), f.end(), -1)) << (1 << w) << "x" << (1 << h) << " left a gap";
        }
      }
    }
  }
}

TEST(Dequant, BdpcmAccumulation)
{
  struct Case
  {
    const char*         name;
    unsigned            width, height;
    bool                horizontal;
    std::vector<TCoeff> levels;
    std::vector<TCoeff> expected;
  };
  // Horizontal mode sums along each row and vertical mode along each column. The first value of a
  // row or column is copied as is, and every later running sum is clipped to [−32768, 32767]. For
  // example, 70000 stays 70000, but 70000 + 1 becomes 32767, and adding −1 to that gives 32766.
  const Case cases[] = {
    { "horizontal row", 3, 1, true, { 1, 2, -1 }, { 1, 3, 2 } },
    { "vertical columns", 2, 3, false, { 1, 5, 2, -5, 3, 1 }, { 1, 5, 3, 0, 6, 1 } },
    { "horizontal rows are independent", 2, 2, true, { 4, 1, -2, -2 }, { 4, 5, -2, -4 } },
    { "first value unclipped, sums clipped", 3, 1, true, { 70000, 1, -1 }, { 70000, 32767, 32766 } },
    { "extreme levels do not overflow", 3, 1, true, { INT32_MAX, INT32_MAX, INT32_MIN }, { INT32_MAX, 32767, -32768 } },
    { "vertical first row unclipped", 1, 3, false, { -40000, -1, 2 }, { -40000, -32768, -32766 } },
  };
  for (const Case& c: cases)
  {
    std::vector<TCoeff> out(c.levels.size(), 99);
    // The last argument is the log2 range that sets the clip bounds.
    invResDPCM(c.levels.data(), out.data(), c.width, c.height, c.horizontal, 15);
    EXPECT_EQ(c.expected, out) << c.name;
  }
}

TEST(Dequant, TransformSkipOneSample)
{
  struct Case
  {
    const char* name;
    int         bitDepth;
    unsigned    log2W, log2H;
    int         qp;
    TCoeff      level;
    Pel         expected;
  };
  const Case cases[] = {
    // T 5, shift -2: 1 * 64 * 4 = 256, then (256 + 16) >> 5.
    { "8-bit 4x4 qp 22", 8, 2, 2, 22, 1, 8 },
    { "8-bit 4x4 qp 22, negative", 8, 2, 2, 22, -3, -24 },
    // T -2 (12-bit 32x32), shift 8: (5 * 40 + 128) >> 8, then times 4.
    { "12-bit 32x32 qp 0", 12, 5, 5, 0, 5, 4 },
    { "12-bit 32x32 qp 0, negative", 12, 5, 5, 0, -5, -4 },
    { "12-bit 32x32 qp 0, large", 12, 5, 5, 0, 3000, Pel(((3000 * 40 + 128) >> 8) * 4) },
    // T 0 (10-bit 32x32): the coefficient itself, clipped.
    { "10-bit 32x32 keeps the clipped coefficient", 10, 5, 5, 40, 1000, 32767 },
  };
  for (const Case& c: cases)
  {
    // Each case passes its own bit depth and size to the one-sample function.
    DequantParam p = flatParam(c.bitDepth, c.log2W, c.log2H, c.qp);
    EXPECT_EQ(c.expected, dequantTrSkipOneSample(c.level, p)) << c.name;
  }
}

TEST(DepQuant, StateMachine)
{
  // Indexed by state and then by level parity. For example, state 0 with an odd level moves to 2,
  // and state 2 with an odd level moves to 3.
  const int next[4][2] = { { 0, 2 }, { 2, 0 }, { 1, 3 }, { 3, 1 } };
  for (int state = 0; state < 4; state++)
  {
    for (TCoeff level: { 0, 1, 2, -1, -2, 7, INT32_MIN, INT32_MAX })
    {
      // level & 1 is the parity even for negative levels in two's complement: −1 & 1 is 1 and
      // INT32_MIN & 1 is 0. So INT32_MIN counts as even.
      EXPECT_EQ(next[state][level & 1], depQuantNextState(state, level)) << "state " << state << " level " << level;
    }
  }
}

TEST(DepQuant, WorkedValues)
{
  // 8-bit luma 4x4, qp entry 0 = 22: Q 23, per 3, rem 5, T 5, shift -1: factor 72 x 2.
  DequantParam p = flatParam(8, 2, 2, 23);
  ASSERT_EQ(3, p.per);
  ASSERT_EQ(5, p.rem);
  // With the reversed scan, the dependent walk runs from the highest nonzero scan index down to 0,
  // which is upward in raster order.
  const std::vector<ScanElement> scan = reverseRasterScan(4, 4);
  struct Case
  {
    const char*         name;
    std::vector<TCoeff> levels;   // raster order; scan index i is raster 15 - i, so the walk goes up in raster order
    std::vector<TCoeff> expected;
  };
  auto block = [](std::vector<std::pair<int, TCoeff>> values)
  {
    std::vector<TCoeff> b(16, 0);
    for (const auto& v: values)
    {
      b[size_t(v.first)] = v.second;
    }
    return b;
  };
  // In even states (0 and 1), a level k gives 2k steps of 144. In odd states (2 and 3), 1 gives 1
  // step and −1 gives −1 step. For extreme levels, the walk meets INT32_MIN first (raster 3, scan
  // 12); INT32_MIN is even, so the state stays 0. Both values then clip to the 16-bit bounds.
  const Case cases[] = {
    { "all zero", block({}), block({}) },
    { "lone 1 at the last position", block({ { 9, 1 } }), block({ { 9, 288 } }) },
    // Scan meets 1 (state 0), 1 (state 2), -1 (state 3).
    { "odd quantiser in states 2 and 3", block({ { 7, 1 }, { 8, 1 }, { 9, -1 } }),
      block({ { 7, 288 }, { 8, 144 }, { 9, -144 } }) },
    // Scan meets 1 (state 0), 0 (state 2), 2 (state 1): even quantiser again.
    { "1, 0, 2", block({ { 7, 1 }, { 8, 0 }, { 9, 2 } }), block({ { 7, 288 }, { 9, 576 } }) },
    { "extreme levels clip", block({ { 15, INT32_MAX }, { 3, INT32_MIN } }), block({ { 15, 32767 }, { 3, -32768 } }) },
  };
  for (const Case& c: cases)
  {
    // The output is prefilled with 99, so a zero level must be written as 0 and not skipped.
    std::vector<TCoeff> out(16, 99);
    dequantDependent(c.levels.data(), out.data(), 4, 4, scan.data(), p, nullptr);
    EXPECT_EQ(c.expected, out) << c.name;
  }
}

// Factors of 16 times the level scale with four more bits of shift give the flat result.
TEST(DepQuant, ScalingListPathMatchesFlat)
{
  std::mt19937                   rng(11);
  const std::vector<ScanElement> scan = reverseRasterScan(8, 8);
  for (int qp = 1; qp < 64; qp += 5)
  {
    DequantParam flat = flatParam(8, 3, 3, qp);
    DequantParam scaled = flat;
    scaled.scalingList  = true;
    // An 8x8 block has an even log2 area, so the flat path uses row 0 at rem qp % 6. The factors
    // are that scale times 16.
    std::vector<int>    factors(64, g_invQuantScales[0][flat.rem] * 16);
    std::vector<TCoeff> levels(64);
    for (TCoeff& l: levels)
    {
      // Multiplying by a draw of 0 or 1 makes about half the levels 0, so the walk passes through
      // both level parities and zero runs.
      l = std::uniform_int_distribution<int>(-3, 3)(rng) * std::uniform_int_distribution<int>(0, 1)(rng);
    }
    std::vector<TCoeff> a(64), b(64);
    dequantDependent(levels.data(), a.data(), 8, 8, scan.data(), flat, nullptr);
    dequantDependent(levels.data(), b.data(), 8, 8, scan.data(), scaled, factors.data());
    EXPECT_EQ(a, b) << "qp " << qp;
  }
}

// ---------------------------------------------------------------------------
// The quantiser objects
// ---------------------------------------------------------------------------

namespace
{
// Lists whose base entries and DC values are all 16 + the list index, so that
// a dequantised value shows which list it used.
ScalingList listPerIndex()
{
  ScalingList list;
  for (int sizeId = 0; sizeId < SCALING_LIST_SIZE_NUM; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      std::vector<int>& base = list.getScalingListAddress(sizeId, listId);
      // The dequantised value then shows the list index. At QP 22 (rem 4, shift 2), list l gives
      // 64 × (16 + l) / 4 = 16 × (16 + l).
      std::fill(base.begin(), base.end(), 16 + listId);
      list.setScalingListDC(sizeId, listId, 16 + listId);
    }
  }
  return list;
}

// The luma QP that gives entry 0 = qp0 at the fixture's bit depth.
QpParam lumaQp(const QuantFixture& f, int qp0, int minQpPrimeTsMinus4 = 0)
{
  // Entry 0 adds the bit-depth offset back, so qp0 is passed less that offset. The worked values
  // fix entry 1 as max(entry 0, 4 + minQpPrimeTsMinus4). Entry 0 of 5 with 8 gives 12, and 22 with
  // 20 gives 24.
  return QpParam(qp0 - f.sps->m_qpBdOffset[CHANNEL_TYPE_LUMA], COMPONENT_Y, f.sps->m_qpBdOffset[CHANNEL_TYPE_LUMA],
                 minQpPrimeTsMinus4, 0, CHROMA_444, 0, f.sps.get());
}

// Chroma QP entry 0 = qp0 under the fixture's identity mapping.
QpParam chromaQp(const QuantFixture& f, ComponentID comp, int qp0)
{
  return QpParam(qp0 - f.sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA], comp, f.sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA], 0, 0,
                 CHROMA_444, 0, f.sps.get());
}

TCoeff dequantFirst(Quant& q, QuantFixture& f, ComponentID comp, const QpParam& qp)
{
  // A fresh destination is built for each call. Sample 0 is the raster position of DC.
  QuantFixture::Dest d = f.dest(comp);
  q.dequant(f.tu, d.buf, comp, qp);
  return d.samples[0];
}
}   // namespace

TEST(QuantObject, ScalarWorkedValues)
{
  struct Case
  {
    const char* name;
    int         bitDepth;
    unsigned    width, height;
    int         qp0;
    TCoeff      level;
    TCoeff      expected;
  };
  const Case cases[] = {
    { "8-bit 4x4 qp 22, level 1", 8, 4, 4, 22, 1, 256 },
    { "8-bit 4x4 qp 22, level -3", 8, 4, 4, 22, -3, -768 },
    { "8-bit 8x4: row 1 and one more bit of shift", 8, 8, 4, 22, 1, 180 },
    { "10-bit 32x32 qp 40: shift 0", 10, 32, 32, 40, 5, 320 },
    { "clipped to 32767", 8, 4, 4, 22, 200, 32767 },
    { "clipped to -32768", 8, 4, 4, 22, -200, -32768 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, c.width, c.height, c.bitDepth);
    // The fixture's slice leaves dependent quantisation off, so these cases take the scalar path.
    DepQuant     q(nullptr, false);
    // This call is required. Before init, no block width is supported, as the Failures test shows.
    q.init(64);
    f.levels[COMPONENT_Y][0] = c.level;
    EXPECT_EQ(c.expected, dequantFirst(q, f, COMPONENT_Y, lumaQp(f, c.qp0))) << c.name;
  }
}

// Luma transform-skip blocks take QP entry 1 and never scaling lists; the
// chroma blocks of the same unit take entry 0 and the lists.
TEST(QuantObject, TransformSkipEntryAndLists)
{
  QuantFixture f(CHROMA_444, 4, 4);
  DepQuant     q(nullptr, false);
  q.init(64);
  q.setScalingListDec(listPerIndex());
  q.setUseScalingList(true);
  f.levels[COMPONENT_Y][0]  = 1;
  f.levels[COMPONENT_Cb][0] = 1;
  // An MTS index of 1 marks transform skip, which sends luma to QP entry 1 and away from the
  // lists.
  f.tu.mtsIdx               = 1;
  // Entry 0 = 5, entry 1 = 12 (per 2, rem 0): T 5, shift -1: 40 x 2.
  const QpParam qp = lumaQp(f, 5, 8);
  ASSERT_EQ(12, qp.qp[1]);
  EXPECT_EQ(80, dequantFirst(q, f, COMPONENT_Y, qp));
  // Chroma: entry 22 (per 3, rem 4), list 1 (factor 64 x 17), shift 2.
  EXPECT_EQ(17 * 16, dequantFirst(q, f, COMPONENT_Cb, chromaQp(f, COMPONENT_Cb, 22)));
  f.tu.mtsIdx = 0;
  // Transformed luma: entry 0 = 5 (rem 5), list 0 (factor 72 x 16), shift 6 - 5 + 4 = 5.
  EXPECT_EQ((72 * 16 + 16) >> 5, dequantFirst(q, f, COMPONENT_Y, qp));
}

TEST(QuantObject, ScalingListIndexFollowsThePredictionMode)
{
  struct Case
  {
    const char* name;
    PredMode    mode;
    ComponentID comp;
    int         list;
  };
  // For non-intra modes the list index is 3 plus the component. Palette takes 3 like inter, and
  // intra block copy for Cb takes 4.
  const Case cases[] = {
    { "intra Y", MODE_INTRA, COMPONENT_Y, 0 },   { "intra Cb", MODE_INTRA, COMPONENT_Cb, 1 },
    { "intra Cr", MODE_INTRA, COMPONENT_Cr, 2 }, { "inter Y", MODE_INTER, COMPONENT_Y, 3 },
    { "inter Cr", MODE_INTER, COMPONENT_Cr, 5 }, { "intra block copy Cb", MODE_IBC, COMPONENT_Cb, 4 },
    { "palette Y", MODE_PLT, COMPONENT_Y, 3 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, 4, 4);
    DepQuant     q(nullptr, false);
    q.init(64);
    q.setScalingListDec(listPerIndex());
    q.setUseScalingList(true);
    // The prediction mode is read from the fixture's coding unit at dequant time, so setting it
    // before the call is enough.
    f.cu.predMode        = c.mode;
    f.levels[c.comp][0] = 1;
    // qp 22 (per 3, rem 4): factor 64 x (16 + list), shift 2.
    EXPECT_EQ(16 * (16 + c.list), dequantFirst(q, f, c.comp, c.comp == COMPONENT_Y ? lumaQp(f, 22)
                                                                                      : chromaQp(f, c.comp, 22)))
      << c.name;
  }
}

TEST(QuantObject, FlatScalingListMatchesNoList)
{
  QuantFixture f(CHROMA_444, 16, 8);
  DepQuant     q(nullptr, false);
  q.init(64);
  std::mt19937 rng(5);
  for (TCoeff& l: f.levels[COMPONENT_Y])
  {
    // Levels fill the whole 16x8 block, so every position's factor is compared against the flat
    // path.
    l = std::uniform_int_distribution<int>(-300, 300)(rng);
  }
  // The lists are built once. The loop only toggles the switch, so both paths see the same factor
  // arrays.
  q.setScalingListDec(flatList());
  for (int qp0 = 0; qp0 < 64; qp0 += 9)
  {
    // Two fresh destinations are used for each QP, so one path's output cannot leak into the
    // other's comparison.
    QuantFixture::Dest plain = f.dest(COMPONENT_Y);
    QuantFixture::Dest listed = f.dest(COMPONENT_Y);
    q.setUseScalingList(false);
    q.dequant(f.tu, plain.buf, COMPONENT_Y, lumaQp(f, qp0));
    q.setUseScalingList(true);
    q.dequant(f.tu, listed.buf, COMPONENT_Y, lumaQp(f, qp0));
    EXPECT_EQ(plain.samples, listed.samples) << "qp " << qp0;
  }
}

TEST(QuantObject, BdpcmAccumulatesLumaOnly)
{
  QuantFixture f(CHROMA_444, 4, 4);
  DepQuant     q(nullptr, false);
  q.init(64);
  const std::vector<TCoeff> levels = { 1, 2, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3 };
  f.levels[COMPONENT_Y]  = levels;
  f.levels[COMPONENT_Cb] = levels;
  // The unit's coefficient pointers are set to the vectors' data, so dequant reads the levels just
  // assigned.
  f.tu.coeffs[COMPONENT_Y]  = f.levels[COMPONENT_Y].data();
  f.tu.coeffs[COMPONENT_Cb] = f.levels[COMPONENT_Cb].data();
  // qp 22: each accumulated level times 256.
  f.cu.bdpcmMode = 1;
  QuantFixture::Dest d = f.dest(COMPONENT_Y);
  q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22));
  EXPECT_EQ(std::vector<TCoeff>({ 256, 768, 512, 512, 0, 256, 256, 256, 0, 0, 0, 0, 0, 0, 0, 768 }), d.samples)
    << "horizontal";
  // Vertical mode sums down each column. Column 0 holds 1, 0, 0, 0, so every row gets 256 there.
  f.cu.bdpcmMode = 2;
  q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22));
  EXPECT_EQ(std::vector<TCoeff>({ 256, 512, -256, 0, 256, 768, -256, 0, 256, 768, -256, 0, 256, 768, -256, 768 }),
            d.samples)
    << "vertical";
  QuantFixture::Dest c = f.dest(COMPONENT_Cb);
  q.dequant(f.tu, c.buf, COMPONENT_Cb, chromaQp(f, COMPONENT_Cb, 22));
  EXPECT_EQ(std::vector<TCoeff>({ 256, 512, -256, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 768 }), c.samples)
    << "chroma is not accumulated";
  // Accumulation happens in the destination, and the coded levels in the unit stay as they were.
  EXPECT_EQ(levels, f.levels[COMPONENT_Y]) << "the levels stay as coded";
}

TEST(QuantObject, Failures)
{
  // A 64x64 block needs init with at least 64.
  QuantFixture f(CHROMA_444, 64, 64);
  DepQuant     q(nullptr, false);
  // Before init no width is supported.
  QuantFixture::Dest d = f.dest(COMPONENT_Y);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "Unsupported transformation size"));
  // init(32) still leaves 64 out of range.
  q.init(32);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "Unsupported transformation size"));
  // For a BDPCM block the accumulated levels are already in place.
  f.levels[COMPONENT_Y][0] = 3;
  f.levels[COMPONENT_Y][1] = 4;
  f.cu.bdpcmMode           = 1;
  // The size check comes after BDPCM accumulation has written to the destination. So row 0 already
  // holds the running sums: 3, then 3 + 4 = 7, and 7 carried through to the last column, index 63.
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "Unsupported transformation size"));
  EXPECT_EQ(3, d.samples[0]);
  EXPECT_EQ(7, d.samples[1]);
  EXPECT_EQ(7, d.samples[63]);

  // A destination that is not a dense block of the block's size.
  q.init(64);
  std::vector<TCoeff> wide(128 * 64);
  // This buffer's layout differs from a dense 64x64 block, as does the 32x32 one below. dequant
  // rejects both.
  CoeffBuf            strided(wide.data(), 128, 64, 64);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, strided, COMPONENT_Y, lumaQp(f, 22)); },
                          "Destination is not a dense 64x64 block"));
  CoeffBuf small(wide.data(), 32, 32);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, small, COMPONENT_Y, lumaQp(f, 22)); },
                          "Destination is not a dense 64x64 block"));
}

// The switch can be on for an array no list built: before the first
// setScalingListDec, or a side of 128.
TEST(QuantObject, ScalingListsWithoutFactors)
{
  // The block is 4x128, and init(128) accepts its height.
  QuantFixture f(CHROMA_444, 4, 128);
  DepQuant     q(nullptr, false);
  q.init(128);
  q.setUseScalingList(true);
  QuantFixture::Dest d = f.dest(COMPONENT_Y);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "No scaling-list factors for a 4x128 block"));
  // Even after the lists are set, no array is built for a side of 128, so the scalar path still
  // fails.
  q.setScalingListDec(flatList());
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "No scaling-list factors for a 4x128 block"));
  // The dependent path makes the same check.
  f.slice.setDepQuantEnabledFlag(true);
  EXPECT_TRUE(raisesCheck([&] { q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)); },
                          "No scaling-list factors for a 4x128 block"));
  q.setUseScalingList(false);
  // With the switch off, the flat path needs no array and runs.
  EXPECT_NO_THROW(q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22)));
}

// Only the arrays a block can use are allocated, and only when built.
TEST(QuantObject, FactorTablesAreBuiltOnDemand)
{
  // A quantiser with no partner owns its tables. Before any setter, every factor pointer is null.
  Quant q(nullptr);
  EXPECT_TRUE(q.ownsScalingTables());
  EXPECT_EQ(nullptr, q.getDequantFactors(2, 2, 0, 0));
  EXPECT_EQ(nullptr, q.getQuantFactors(2, 2, 0, 0));
  // setScalingListDec builds only dequantisation arrays, and only those the builder covers.
  // Quantisation factors stay null for every combination.
  q.setScalingListDec(numberedList(16));
  for (unsigned w = 0; w < 8; w++)
  {
    for (unsigned h = 0; h < 8; h++)
    {
      for (unsigned l = 0; l < 6; l++)
      {
        for (int r = 0; r < 6; r++)
        {
          EXPECT_EQ(isScalingListDecArrayBuilt(w, h, l), q.getDequantFactors(w, h, l, r) != nullptr)
            << (1 << w) << "x" << (1 << h) << " list " << l << " remainder " << r;
          EXPECT_EQ(nullptr, q.getQuantFactors(w, h, l, r));
        }
      }
    }
  }
  // The arrays hold what the builder gives.
  const std::vector<int> expected = buildArray(numberedList(16), 4, 4, 2, 3);
  // Argument order differs: buildArray takes (list, listId, w, h, rem), while getDequantFactors
  // takes (w, h, listId, rem). So both name 16x4, list 4, rem 3.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), q.getDequantFactors(4, 2, 4, 3)));
  // Each index is range-checked: a log2 width of 8, a list of 6, and a remainder of −1 each raise
  // a check naming the indices.
  EXPECT_TRUE(raisesCheck([&] { q.getDequantFactors(8, 0, 0, 0); }, "Scaling factor array 8,0,0,0 does not exist"));
  EXPECT_TRUE(raisesCheck([&] { q.getDequantFactors(0, 0, 6, 0); }, "Scaling factor array 0,0,6,0 does not exist"));
  EXPECT_TRUE(raisesCheck([&] { q.getDequantFactors(0, 0, 0, -1); }, "Scaling factor array 0,0,0,-1 does not exist"));
}

TEST(QuantObject, FlatScalingListFillsBothTables)
{
  Quant     q(nullptr);
  const int ranges[2] = { 15, 15 };
  // Unlike setScalingListDec, the flat setter fills both tables, and it also fills sides of 128
  // (log2 7), as the cases below request.
  q.setFlatScalingList(ranges, BitDepths());
  struct Case
  {
    unsigned w, h, list;
    int      rem;
  };
  const Case cases[] = { { 0, 0, 0, 0 }, { 3, 2, 4, 4 }, { 7, 7, 5, 5 }, { 7, 0, 1, 2 }, { 6, 4, 3, 1 } };
  for (const Case& c: cases)
  {
    const int*   quant   = q.getQuantFactors(c.w, c.h, c.list, c.rem);
    const int*   dequant = q.getDequantFactors(c.w, c.h, c.list, c.rem);
    const size_t count   = size_t(1) << (c.w + c.h);
    ASSERT_NE(nullptr, quant);
    ASSERT_NE(nullptr, dequant);
    // The parity of the log2 area picks the row of both scale tables for each case.
    const int odd = (c.w + c.h) & 1;
    EXPECT_EQ(count, size_t(std::count(quant, quant + count, g_quantScales[odd][c.rem])))
      << (1 << c.w) << "x" << (1 << c.h);
    EXPECT_EQ(count, size_t(std::count(dequant, dequant + count, g_invQuantScales[odd][c.rem] * 16)))
      << (1 << c.w) << "x" << (1 << c.h);
  }
}

TEST(QuantObject, PartnersShareTheTables)
{
  auto owner = std::make_unique<DepQuant>(nullptr, false);
  // The second object receives the first as its partner, so it uses the owner's tables.
  auto other = std::make_unique<DepQuant>(owner.get(), false);
  EXPECT_TRUE(owner->ownsScalingTables());
  EXPECT_FALSE(other->ownsScalingTables());
  owner->setScalingListDec(flatList());
  ASSERT_NE(nullptr, owner->getDequantFactors(3, 3, 0, 0));
  EXPECT_EQ(owner->getDequantFactors(3, 3, 0, 0), other->getDequantFactors(3, 3, 0, 0));
  // The sharer keeps the tables usable after the owner is gone.
  const int* shared = other->getDequantFactors(3, 3, 0, 0);
  // After the owner is destroyed, the pointer taken from the sharer must still read the 8x8 list-0
  // value.
  owner.reset();
  EXPECT_EQ(g_invQuantScales[0][0] * 16, shared[63]);
  other.reset();
}

TEST(QuantObject, PartnerCasts)
{
  Quant     plain(nullptr);
  QuantRDOQ rdoq(nullptr);
  DepQuant  dep(nullptr, false);
  // A QuantRDOQ partner must itself be a QuantRDOQ or a DepQuant. A DepQuant partner must be a
  // DepQuant, and a plain Quant is refused by the QuantRDOQ check first.
  EXPECT_TRUE(raisesCheck([&] { QuantRDOQ q(&plain); }, "The RDOQ cast must be successfull!"));
  EXPECT_TRUE(raisesCheck([&] { DepQuant q(&plain, false); }, "The RDOQ cast must be successfull!"));
  EXPECT_TRUE(raisesCheck([&] { DepQuant q(&rdoq, false); }, "The DepQuant cast must be successfull!"));
  EXPECT_NO_THROW(QuantRDOQ q(&rdoq));
  EXPECT_NO_THROW(QuantRDOQ q(&dep));
  EXPECT_NO_THROW(DepQuant q(&dep, false));
  // This must run before the next line, because the constructor with true reads the global scan
  // tables.
  initROM();   // a quantiser for encoding copies the scans of the global tables
  EXPECT_NO_THROW(DepQuant q(nullptr, true));
  // The messages name the constructors.
  EXPECT_NE(std::string::npos, exceptionText([&] { QuantRDOQ q(&plain); }).find("In function \"QuantRDOQ\""));
  EXPECT_NE(std::string::npos, exceptionText([&] { DepQuant q(&rdoq, false); }).find("In function \"DepQuant\""));
}

// Each parameter-set activation replaces the residual stage's quantiser; the
// sanitizer tree sees any leak or double free.
TEST(QuantObject, RecreatedPerActivation)
{
  std::unique_ptr<Quant> q;
  for (int activation = 0; activation < 3; activation++)
  {
    // The old quantiser is destroyed before the next is built, as each activation does. Three
    // rounds repeat allocation of tables and lists.
    q.reset();
    q = std::make_unique<DepQuant>(nullptr, false);
    q->init(64);
    q->setScalingListDec(flatList());
    q->setUseScalingList(true);
  }
  const int ranges[2] = { 15, 15 };
  // The last quantiser has its lists replaced by flat ones before destruction, so a table set
  // twice is also freed once.
  q->setFlatScalingList(ranges, BitDepths());
  q.reset();
}

TEST(QuantObject, TransformSkipOneSample)
{
  struct Case
  {
    const char* name;
    uint8_t     mtsIdx;
    ComponentID comp;
    int         minQpPrimeTsMinus4;
    TCoeff      level;
    Pel         expected;
  };
  // 8-bit 4x4, QP 22: T 5.
  const Case cases[] = {
    // Entry 0 (or entry 1 = 22): shift -2, 1 x 64 x 4 = 256, (256 + 16) >> 5.
    { "luma transform skip, entry 1 = 22", 1, COMPONENT_Y, 0, 1, 8 },
    // Entry 1 = 24 (per 4, rem 0): shift -3, 40 x 8 = 320, (320 + 16) >> 5.
    { "luma transform skip, entry 1 = 24", 1, COMPONENT_Y, 20, 1, 10 },
    { "luma transform skip, negative", 1, COMPONENT_Y, 20, -3, -30 },
    { "luma transformed uses entry 0", 0, COMPONENT_Y, 20, 1, 8 },
    { "chroma of a transform-skip unit uses entry 0", 1, COMPONENT_Cb, 20, 1, 8 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, 4, 4);
    DepQuant     q(nullptr, false);
    f.tu.mtsIdx        = c.mtsIdx;
    // The bit-depth offset is 0 at 8 bits, so 22 is entry 0 directly. minQpPrimeTsMinus4 only
    // moves entry 1.
    const QpParam qp   = QpParam(22, c.comp, 0, c.minQpPrimeTsMinus4, 0, CHROMA_444, 0, f.sps.get());
    Pel           out  = 0;
    // The output starts at 0, so a result of 0 cannot pass by chance for any case whose expected
    // value is nonzero.
    q.invTrSkipDeQuantOneSample(f.tu, c.comp, c.level, out, 7, qp);
    EXPECT_EQ(c.expected, out) << c.name;
  }
}

// The two paths disagree on when a negative transform shift is raised to 0
// under extended precision: the scalar one when the MTS index is not 1, the
// dependent one when it is 1.
TEST(QuantObject, ExtendedPrecisionShiftRaising)
{
  QuantFixture f(CHROMA_444, 128, 128, 10);
  // Extended precision raises the range to 16 bits for this 10-bit 128x128 block.
  f.sps->m_spsRangeExtension.extended_precision_processing_flag = true;
  DepQuant q(nullptr, false);
  q.init(128);
  f.levels[COMPONENT_Y][0]  = 1;
  f.levels[COMPONENT_Cb][0] = 1;
  // R 16, T = 16 - 10 - 7 = -1.
  struct Case
  {
    const char* name;
    bool        depQuant;
    uint8_t     mtsIdx;
    ComponentID comp;
    TCoeff      expected;
  };
  const Case cases[] = {
    // Scalar, qp 22 (per 3, rem 4): raised, T 0, shift 3: (64 + 4) >> 3.
    { "scalar, MTS 0: raised", false, 0, COMPONENT_Y, 8 },
    // Luma transform skip (entry 1 = 22): T -1, shift 4: (64 + 8) >> 4.
    { "scalar, luma transform skip: kept", false, 1, COMPONENT_Y, 4 },
    { "scalar, chroma of a transform-skip unit: kept", false, 1, COMPONENT_Cb, 4 },
    // Dependent, Q 23 (per 3, rem 5), index 2: T -1, shift 5: (144 + 16) >> 5.
    { "dependent, MTS 0: kept", true, 0, COMPONENT_Cb, 5 },
    // T 0, shift 4: (144 + 8) >> 4.
    { "dependent, chroma of a transform-skip unit: raised", true, 1, COMPONENT_Cb, 9 },
  };
  for (const Case& c: cases)
  {
    // One fixture serves all cases. dequant reads the slice flag and MTS index on each call, so
    // setting them per case is enough.
    f.slice.setDepQuantEnabledFlag(c.depQuant);
    f.tu.mtsIdx = c.mtsIdx;
    const QpParam qp = c.comp == COMPONENT_Y ? lumaQp(f, 22) : chromaQp(f, c.comp, 22);
    EXPECT_EQ(c.expected, dequantFirst(q, f, c.comp, qp)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Dependent dequantisation through the object
// ---------------------------------------------------------------------------

namespace
{
// Levels of a block given by scan position of the block's coefficient scan.
void setByScan(QuantFixture& f, ComponentID comp, const std::vector<std::pair<unsigned, TCoeff>>& byScan)
{
  const CompArea&    blk  = f.tu.blocks[comp];
  // This is the diagonal scan in 4x4 groups for the block's size, the same scan the tests above
  // index to find coefficient positions.
  const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(blk.width)]
                                       [gp_sizeIdxInfo->idxFrom(blk.height)];
  // The block is cleared first, so only the listed scan positions hold levels.
  std::fill(f.levels[comp].begin(), f.levels[comp].end(), 0);
  for (const auto& e: byScan)
  {
    f.levels[comp][scan[e.first].idx] = e.second;
  }
}

std::vector<TCoeff> byScanOf(QuantFixture& f, ComponentID comp, const std::vector<TCoeff>& raster)
{
  const CompArea&    blk  = f.tu.blocks[comp];
  const ScanElement* scan = g_scanOrder[SCAN_GROUPED_4x4][SCAN_DIAG][gp_sizeIdxInfo->idxFrom(blk.width)]
                                       [gp_sizeIdxInfo->idxFrom(blk.height)];
  std::vector<TCoeff> out(raster.size());
  for (size_t i = 0; i < raster.size(); i++)
  {
    // This inverts setByScan, so expected values can be written in scan order.
    out[i] = raster[scan[i].idx];
  }
  return out;
}
}   // namespace

TEST(DepQuantObject, StateCases)
{
  struct Case
  {
    const char*                               name;
    std::vector<std::pair<unsigned, TCoeff>> levels;     // by scan position
    std::vector<TCoeff>                       expected;   // by scan position, 0 to 5
  };
  // 8-bit luma 4x4, qp entry 0 = 22: Q 23 (per 3, rem 5), T 5, shift -1: factor 72 x 2.
  const Case cases[] = {
    { "lone 1 at the last position", { { 0, 1 } }, { 288, 0, 0, 0, 0, 0 } },
    { "1, 1, -1: states 0, 2, 3", { { 2, 1 }, { 1, 1 }, { 0, -1 } }, { -144, 144, 288, 0, 0, 0 } },
    { "1, 0, 2: states 0, 2, 1", { { 2, 1 }, { 1, 0 }, { 0, 2 } }, { 576, 0, 288, 0, 0, 0 } },
    { "-2 in state 2: 2k + 1", { { 5, 1 }, { 4, -2 } }, { 0, 0, 0, 0, -432, 288 } },
    { "positions after the last one stay 0", { { 3, 2 } }, { 0, 0, 0, 576, 0, 0 } },
    { "all zero", {}, { 0, 0, 0, 0, 0, 0 } },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, 4, 4);
    f.slice.setDepQuantEnabledFlag(true);
    DepQuant q(nullptr, false);
    q.init(64);
    setByScan(f, COMPONENT_Y, c.levels);
    QuantFixture::Dest d = f.dest(COMPONENT_Y);
    q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22));
    std::vector<TCoeff> scanned = byScanOf(f, COMPONENT_Y, d.samples);
    // Only scan positions 0 to 5 carry values in these cases. The next line requires every later
    // position to be 0.
    EXPECT_EQ(c.expected, std::vector<TCoeff>(scanned.begin(), scanned.begin() + 6)) << c.name;
    EXPECT_TRUE(std::all_of(scanned.begin() + 6, scanned.end(), [](TCoeff v) { return v == 0; })) << c.name;
  }
}

// A slice without dependent quantisation, and a luma transform-skip block in
// one with it, take the scalar path (BDPCM included); the chroma blocks of
// that unit take the dependent one.
TEST(DepQuantObject, PathChoice)
{
  QuantFixture f(CHROMA_444, 4, 4);
  DepQuant     q(nullptr, false);
  q.init(64);
  f.levels[COMPONENT_Y][0]  = 1;
  f.levels[COMPONENT_Y][1]  = 2;
  f.levels[COMPONENT_Cb][0] = 1;
  // Scalar path at QP 22: 1 × 64 × 4 = 256.
  EXPECT_EQ(256, dequantFirst(q, f, COMPONENT_Y, lumaQp(f, 22))) << "slice without dependent quantisation";
  f.slice.setDepQuantEnabledFlag(true);
  // The dependent path uses entry 0 + 1 = 23 (rem 5, factor 72 × 2). Level 1 in state 0 counts two
  // steps, giving 288.
  EXPECT_EQ(288, dequantFirst(q, f, COMPONENT_Y, lumaQp(f, 22))) << "dependent";
  f.tu.mtsIdx    = 1;
  f.cu.bdpcmMode = 1;
  QuantFixture::Dest d = f.dest(COMPONENT_Y);
  q.dequant(f.tu, d.buf, COMPONENT_Y, lumaQp(f, 22));
  EXPECT_EQ(256, d.samples[0]) << "luma transform skip: scalar";
  // BDPCM sums the first row as 1 and then 1 + 2 = 3, and 3 × 256 = 768.
  EXPECT_EQ(768, d.samples[1]) << "luma transform skip: BDPCM accumulation";
  // The unit's MTS index of 1 affects only luma, so Cb still walks the states and gets 288.
  EXPECT_EQ(288, dequantFirst(q, f, COMPONENT_Cb, chromaQp(f, COMPONENT_Cb, 22))) << "chroma stays dependent";
}

// The factors come from the array of remainder (entry 0 + 1) % 6 of the
// block's list.
TEST(DepQuantObject, ScalingLists)
{
  struct Case
  {
    const char* name;
    PredMode    mode;
    ComponentID comp;
    int         list;
  };
  const Case cases[] = {
    { "intra Y", MODE_INTRA, COMPONENT_Y, 0 },
    { "inter Y", MODE_INTER, COMPONENT_Y, 3 },
    { "inter Cb", MODE_INTER, COMPONENT_Cb, 4 },
  };
  for (const Case& c: cases)
  {
    QuantFixture f(CHROMA_444, 4, 4);
    f.slice.setDepQuantEnabledFlag(true);
    DepQuant q(nullptr, false);
    q.init(64);
    q.setScalingListDec(listPerIndex());
    q.setUseScalingList(true);
    f.cu.predMode       = c.mode;
    f.levels[c.comp][0] = 1;
    // Q 23 (rem 5): factor 72 x (16 + list), index 2, shift 7 + 4 - 3 - 5 = 3.
    const QpParam qp = c.comp == COMPONENT_Y ? lumaQp(f, 22) : chromaQp(f, c.comp, 22);
    // For list 0 this is (72 × 16 × 2 + 4) >> 3 = 2308 >> 3 = 288, which matches the flat
    // dependent value. For list 3 it is (72 × 19 × 2 + 4) >> 3 = 342.
    EXPECT_EQ((72 * (16 + c.list) * 2 + 4) >> 3, dequantFirst(q, f, c.comp, qp)) << c.name;
  }
}
