#include "CommonLib/DepQuant.h"
#include "CommonLib/Quant.h"
#include "CommonLib/ScalingList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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
  p.transformShift = transformShift(15, bitDepth, log2W, log2H);
  p.per            = qp / 6;
  p.rem            = qp % 6;
  p.sqrt2Scale     = ((log2W + log2H) & 1) != 0;
  return p;
}

TCoeff dequantOne(TCoeff level, const DequantParam& p)
{
  TCoeff out = 0;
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
        base[i] = int(i) + 1;
      }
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
      std::fill(base.begin(), base.end(), 16);
      list.setScalingListDC(sizeId, listId, 16);
    }
  }
  return list;
}

std::vector<int> buildArray(const ScalingList& list, unsigned listId, unsigned w, unsigned h, int rem)
{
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
    const unsigned pos = width * height - 1 - i;
    scan[i]            = { pos, uint16_t(pos % width), uint16_t(pos / width) };
  }
  return scan;
}
}   // namespace

TEST(QuantScales, TablesAndTheirProducts)
{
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
    EXPECT_EQ(c.expected, dequantOne(c.level, flatParam(c.bitDepth, c.log2W, c.log2H, c.qp))) << c.name;
  }
}

TEST(Dequant, WholeBlockInPlace)
{
  std::vector<TCoeff> block = { 1, -1, 0, 2, 5, 0, 0, -7 };
  dequantCoeffs(block.data(), block.data(), unsigned(block.size()), flatParam(8, 3, 0, 22), nullptr);
  // 8x1: T = 15 - 8 - 1 = 6, log2 sum odd: scale 90, shift 6 - 9 + 1 = -2.
  EXPECT_EQ(std::vector<TCoeff>({ 360, -360, 0, 720, 1800, 0, 0, -2520 }), block);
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
          const int         rightShift   = 6 - (flat.transformShift + flat.per) + 4 + (flat.sqrt2Scale ? 1 : 0);
          const int         levelMax     = (1 << (std::min(16, rightShift + 17) - 1)) - 1;
          std::vector<TCoeff> levels(count);
          for (unsigned i = 0; i < count; i++)
          {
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
  const int         s0   = g_invQuantScales[0][0];
  const int         s1   = g_invQuantScales[1][0];
  // base[8 * row + column] = 8 * row + column + 1
  auto base8 = [](unsigned row, unsigned column) { return int(8 * row + column + 1); };

  const std::vector<int> f16 = buildArray(list, 0, 4, 4, 0);
  EXPECT_EQ(s0 * 200, f16[0]) << "16x16 takes [0] from the DC value";
  EXPECT_EQ(s0 * base8(0, 0), f16[1]) << "16x16 repeats each entry over 2x2";
  EXPECT_EQ(s0 * base8(7, 7), f16[15 * 16 + 15]);
  EXPECT_EQ(s0 * base8(3, 2), f16[7 * 16 + 5]);

  const std::vector<int> f8 = buildArray(list, 3, 3, 3, 0);
  EXPECT_EQ(s0 * base8(0, 0), f8[0]) << "8x8 does not use the DC value";
  EXPECT_EQ(s0 * base8(5, 6), f8[5 * 8 + 6]);

  const std::vector<int> f2 = buildArray(list, 1, 1, 1, 0);
  EXPECT_EQ(std::vector<int>({ s0 * 1, s0 * 2, s0 * 3, s0 * 4 }), f2) << "2x2 chroma from the 2x2 base";

  const std::vector<int> f16x4 = buildArray(list, 0, 4, 2, 0);
  EXPECT_EQ(s0 * 200, f16x4[0]) << "16x4 takes [0] from the DC value";
  for (unsigned y = 0; y < 4; y++)
  {
    for (unsigned x = 0; x < 16; x++)
    {
      if (x + y > 0)
      {
        EXPECT_EQ(s0 * base8(2 * y, x / 2), f16x4[y * 16 + x]) << "16x4 at " << x << "," << y;
      }
    }
  }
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
  EXPECT_EQ(s1 * base8(0, 0), f8x4[0]) << "8x4: odd log2 sum, row 1 scale, no DC";
  EXPECT_EQ(s1 * base8(6, 7), f8x4[3 * 8 + 7]);

  const std::vector<int> f4x2 = buildArray(list, 2, 2, 1, 0);
  EXPECT_EQ(s1 * (4 * 2 + 3 + 1), f4x2[1 * 4 + 3]) << "4x2 samples the 4x4 base at row 2y";

  const std::vector<int> f64x16 = buildArray(list, 0, 6, 4, 0);
  for (unsigned y = 0; y < 16; y++)
  {
    for (unsigned x = 32; x < 64; x++)
    {
      EXPECT_EQ(0, f64x16[y * 64 + x]) << "64x16 column " << x << " row " << y;
    }
  }
  EXPECT_NE(0, f64x16[31]);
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
    DequantParam p = flatParam(c.bitDepth, c.log2W, c.log2H, c.qp);
    EXPECT_EQ(c.expected, dequantTrSkipOneSample(c.level, p)) << c.name;
  }
}

TEST(DepQuant, StateMachine)
{
  const int next[4][2] = { { 0, 2 }, { 2, 0 }, { 1, 3 }, { 3, 1 } };
  for (int state = 0; state < 4; state++)
  {
    for (TCoeff level: { 0, 1, 2, -1, -2, 7, INT32_MIN, INT32_MAX })
    {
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
    std::vector<int>    factors(64, g_invQuantScales[0][flat.rem] * 16);
    std::vector<TCoeff> levels(64);
    for (TCoeff& l: levels)
    {
      l = std::uniform_int_distribution<int>(-3, 3)(rng) * std::uniform_int_distribution<int>(0, 1)(rng);
    }
    std::vector<TCoeff> a(64), b(64);
    dequantDependent(levels.data(), a.data(), 8, 8, scan.data(), flat, nullptr);
    dequantDependent(levels.data(), b.data(), 8, 8, scan.data(), scaled, factors.data());
    EXPECT_EQ(a, b) << "qp " << qp;
  }
}
