/*
 * Tests the block hash of TComHash: its two 24-bit CRCs against a plain bitwise CRC, the 2x2 byte
 * extraction and uniformity tests, the rule that merges four quadrant hashes into a larger block's
 * hash, and the whole-picture table filling. fillPicture writes a computed value into every
 * sample. fillHashTable drives the table through 2x2 hashes and then sizes 4 to 64, passing data
 * back and forth between two buffer sets. tableHolds scans the entries stored under one key. The
 * later tests check that a single-block hash finds the entry the filling stored, the order entries
 * come back in, which blocks are skipped, and which misuse raises a check.
 */
#include "CommonLib/Hash.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Bit-by-bit MSB-first CRC, the textbook form the table-driven one must equal.
uint32_t bitwiseCrc24(uint32_t polynomial, const std::vector<unsigned char>& data)
{
  // The register starts at zero and no final xor is applied, so empty data gives 0, matching the
  // zero-length cases of KnownValues.
  uint32_t crc = 0;
  for (unsigned char d: data)
  {
    // Each byte enters the top 8 bits of the 24-bit register (bits 16 to 23) before its eight
    // shifts.
    crc ^= uint32_t(d) << 16;
    for (int i = 0; i < 8; i++)
    {
      // When bit 23 is set, the shift pushes it out to bit 24 and the polynomial is xored in; the
      // mask on the next line then drops everything above bit 23, keeping the register 24 bits
      // wide.
      crc = (crc & 0x800000) ? ((crc << 1) ^ polynomial) : (crc << 1);
      crc &= 0xFFFFFF;
    }
  }
  return crc;
}

// A picture whose sample values come from a function of the position and component.
template<class F>
void fillPicture(PelStorage& pic, F value)
{
  // Planes are walked in storage order, so c is 0 for luma and 1 and 2 for the chroma planes when
  // present; a 4:0:0 picture has only c 0.
  for (size_t c = 0; c < pic.bufs.size(); c++)
  {
    PelBuf& plane = pic.bufs[c];
    for (unsigned y = 0; y < plane.height; y++)
    {
      for (unsigned x = 0; x < plane.width; x++)
      {
        // The value is cast to Pel without clamping, so callers can write values above the bit
        // depth, as the 8-bit cases with values like 0x191 do.
        plane.at(int(x), int(y)) = Pel(value(int(c), int(x), int(y)));
      }
    }
  }
}

// The whole-picture filling, as the picture record drives it.
void fillHashTable(TComHash& table, const CPelUnitBuf& pic, int w, int h, const BitDepths& bitDepths)
{
  // One slot per sample position: index y * w + x holds the hash of the block whose top-left
  // corner is there, which is how getSecondHashLow is read in the tests.
  const size_t count = size_t(w) * h;
  // Two hash arrays per side, one for each CRC; a holds the input size and b receives the next
  // size.
  std::vector<uint32_t> hashA[2] = { std::vector<uint32_t>(count), std::vector<uint32_t>(count) };
  std::vector<uint32_t> hashB[2] = { std::vector<uint32_t>(count), std::vector<uint32_t>(count) };
  // Three flag arrays per side; only the third is passed to the map filling as the per-position
  // validity, while all three go to generateBlockHashValue with the hashes.
  std::unique_ptr<bool[]> sameA[3], sameB[3];
  for (int k = 0; k < 3; k++)
  {
    // The trailing () value-initialises the bools to false.
    sameA[k].reset(new bool[count]());
    sameB[k].reset(new bool[count]());
  }
  uint32_t* a[2]  = { hashA[0].data(), hashA[1].data() };
  uint32_t* b[2]  = { hashB[0].data(), hashB[1].data() };
  bool*     sa[3] = { sameA[0].get(), sameA[1].get(), sameA[2].get() };
  bool*     sb[3] = { sameB[0].get(), sameB[1].get(), sameB[2].get() };

  table.create(w, h);
  // Fills a and sa with the 2x2 hashes and flags, the input of the first doubling step.
  table.generateBlock2x2HashValue(pic, w, h, bitDepths, a, sa);
  // Five passes, for sizes 4, 8, 16, 32 and 64, each building its size from the previous size's
  // results.
  for (int size = 4; size <= 64; size *= 2)
  {
    table.generateBlockHashValue(w, h, size, size, a, b, sa, sb);
    // Entries go in from b, the size just built; sb[2] says which positions are entered.
    table.addToHashMapByRowWithPrecalData(b, sb[2], w, h, size, size);
    // Swapping the pointers, not the data, makes this size's output the next pass's input; all
    // five pointer pairs must swap together or a pass would pair hashes with flags of another
    // size.
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(sa[0], sb[0]);
    std::swap(sa[1], sb[1]);
    std::swap(sa[2], sb[2]);
  }
  // The tests check isFilled after this; clearAll in EmptyListsAndClearing resets it.
  table.setFilled(true);
}

bool tableHolds(const TComHash& table, uint32_t key, int x, int y, uint32_t secondHash)
{
  // count is asked first because getFirstIterator raises when nothing is stored under the key;
  // with n 0 a default iterator is used and never dereferenced.
  const int n  = table.count(key);
  auto      it = n ? table.getFirstIterator(key) : TComHash::MapIterator();
  // The iterator is stepped exactly n times, so only the entries under this key are compared.
  for (int i = 0; i < n; i++, ++it)
  {
    if (it->x == x && it->y == y && it->hashValue2 == secondHash)
    {
      return true;
    }
  }
  return false;
}

// Luma and chroma both at 8 bits.
const BitDepths k8Bit = { { 8, 8 } };

} // namespace

TEST(BlockHashCrc, TablesAreNotMaskedToTheWidth)
{
  // Entry 1 is byte 1 pushed through eight shifts: 1 << 16 reaches bit 23 after seven, and the
  // eighth gives 0x1000000 ^ 0x864CFB = 0x1864CFB, so the entry keeps bit 24 rather than being cut
  // to 24 bits.
  EXPECT_EQ(0x1864CFBu, TComHash::m_crcCalculator2.getTableEntry(1));
  // Same for the first calculator: 0x1000000 ^ 0x5D6DCB = 0x15D6DCB.
  EXPECT_EQ(0x15D6DCBu, TComHash::m_crcCalculator1.getTableEntry(1));
  EXPECT_EQ(0u, TComHash::m_crcCalculator1.getTableEntry(0));
  // Declared constexpr, so the table must be buildable at compile time, and it must equal the
  // static calculator's entries.
  constexpr TCRCCalculatorLight built(24, 0x864CFB);
  EXPECT_EQ(0x1864CFBu, built.getTableEntry(1));
}

TEST(BlockHashCrc, KnownValues)
{
  const unsigned char abc[3] = { 'a', 'b', 'c' };
  EXPECT_EQ(0x189DE0u, TComHash::getCRCValue1(abc, 3));
  EXPECT_EQ(0x9FF359u, TComHash::getCRCValue2(abc, 3));
  // A length of 0 reads no bytes and returns the zero start value.
  EXPECT_EQ(0u, TComHash::getCRCValue1(abc, 0));
  EXPECT_EQ(0u, TComHash::getCRCValue2(abc, 0));
}

TEST(BlockHashCrc, EqualsBitwiseCrcAndRestartsForEveryValue)
{
  // A fixed seed keeps the random data the same on every run.
  std::mt19937 rng(7);
  for (int len: { 1, 2, 4, 12, 16, 100 })
  {
    std::vector<unsigned char> data(len);
    for (auto& d: data)
    {
      d = (unsigned char) rng();
    }
    // Twice in a row: each value must start from an empty register.
    for (int round = 0; round < 2; round++)
    {
      // These are the polynomials whose table entries the first test checks, so each function is
      // compared with the bitwise form built on its own polynomial.
      EXPECT_EQ(bitwiseCrc24(0x5D6DCB, data), TComHash::getCRCValue1(data.data(), len)) << "length " << len;
      EXPECT_EQ(bitwiseCrc24(0x864CFB, data), TComHash::getCRCValue2(data.data(), len)) << "length " << len;
    }
  }
}

TEST(BlockHash, BlockSizeIndexTable)
{
  // Builds the static table before it is read; the test reads it directly.
  TComHash::initBlockSizeToIndex();
  const struct { int side; int index; } cases[] = { { 4, 4 }, { 8, 0 }, { 16, 1 }, { 32, 2 }, { 64, 3 } };
  int indexed = 0;
  for (int w = 0; w <= 64; w++)
  {
    for (int h = 0; h <= 64; h++)
    {
      // Counts every entry of the 65 x 65 table that is not negative.
      indexed += TComHash::m_blockSizeToIndex[w][h] >= 0;
    }
  }
  // Only the five square sizes listed below have an index; every other width and height, including
  // non-square pairs, maps to a negative value.
  EXPECT_EQ(5, indexed);
  for (const auto& c: cases)
  {
    EXPECT_EQ(c.index, TComHash::m_blockSizeToIndex[c.side][c.side]) << "side " << c.side;
  }
}

TEST(BlockHash, Block2x2Bytes)
{
  PelStorage pic420;
  pic420.create(CHROMA_420, Area(0, 0, 8, 8));
  // Luma at (1, 1) is 0x100 + 16 + 1 + 0x80 = 0x191, above 8 bits, so the cases show how the bit
  // depth cuts it; chroma is a constant 1000.
  fillPicture(pic420, [](int c, int x, int y) { return c == 0 ? 0x100 + 16 * y + x + 0x80 : 1000; });
  PelStorage pic444;
  pic444.create(CHROMA_444, Area(0, 0, 8, 8));
  // In 8 bits the 256 * c term falls away, so at (1, 1) all three components give 8 + 1 + 4 = 13.
  fillPicture(pic444, [](int c, int x, int y) { return 256 * c + 8 * y + x + 4; });

  struct Case
  {
    const char*             name;
    const PelStorage*       pic;
    BitDepths               depths;
    bool                    all;
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
    // 8-bit: the low 8 bits of 0x191, 0x192, 0x1A1, 0x1A2
    { "8-bit luma", &pic420, { { 8, 8 } }, false, { 0x91, 0x92, 0xA1, 0xA2 } },
    // 10-bit: divided by 4
    { "10-bit luma", &pic420, { { 10, 10 } }, false, { 0x191 >> 2, 0x192 >> 2, 0x1A1 >> 2, 0x1A2 >> 2 } },
    // 8-bit luma with 10-bit chroma is not the all-8-bit case, but luma still shifts by 0
    { "8-bit luma, 10-bit chroma", &pic420, { { 8, 10 } }, false, { 0x91, 0x92, 0xA1, 0xA2 } },
    // 4:4:4, all components: Y, Cb, Cr per position, positions in raster order
    { "4:4:4 all components 8-bit", &pic444, { { 8, 8 } }, true,
      { 13, 13, 13, 14, 14, 14, 21, 21, 21, 22, 22, 22 } },
    { "4:4:4 all components 10-bit chroma", &pic444, { { 8, 10 } }, true,
      { 13, (256 + 13) >> 2, (512 + 13) >> 2, 14, (256 + 14) >> 2, (512 + 14) >> 2, 21, (256 + 21) >> 2,
        (512 + 21) >> 2, 22, (256 + 22) >> 2, (512 + 22) >> 2 } },
  };
  for (const Case& c: cases)
  {
    unsigned char out[12] = {};
    // Position (1, 1) with all false reads only the 2x2 luma block at columns 1-2 and rows 1-2;
    // with all true it writes three bytes per position, 12 in total, so out is sized for the
    // larger case.
    TComHash::getPixelsIn1DCharArrayByBlock2x2(*c.pic, out, 1, 1, c.depths, c.all);
    // Only the first expected.size() bytes are compared, so the 4-byte luma cases ignore the
    // unused tail.
    EXPECT_EQ(c.expected, std::vector<unsigned char>(out, out + c.expected.size())) << c.name;
  }
}

TEST(BlockHash, Block2x2SameValue)
{
  // p holds bytes in the layout getPixelsIn1DCharArrayByBlock2x2 produces: four luma bytes in
  // raster order, or with all set, four Y, Cb, Cr triples.
  const struct
  {
    const char*   name;
    bool          all;
    unsigned char p[12];
    bool          rowSame;
    bool          colSame;
  } cases[] = {
    { "luma uniform", false, { 5, 5, 5, 5 }, true, true },
    { "luma uniform rows", false, { 5, 5, 7, 7 }, true, false },
    { "luma uniform columns", false, { 5, 7, 5, 7 }, false, true },
    { "luma varied", false, { 5, 6, 7, 8 }, false, false },
    { "4:4:4 uniform rows", true, { 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6 }, true, false },
    { "4:4:4 uniform columns", true, { 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6 }, false, true },
    { "4:4:4 one chroma sample differs", true, { 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 9 }, false, false },
  };
  for (const auto& c: cases)
  {
    // Rows count as same when each row's two positions match in every component; columns when each
    // column's two positions match.
    EXPECT_EQ(c.rowSame, TComHash::isBlock2x2RowSameValue(c.p, c.all)) << c.name;
    EXPECT_EQ(c.colSame, TComHash::isBlock2x2ColSameValue(c.p, c.all)) << c.name;
  }
}

TEST(BlockHash, PerfectLuma)
{
  // stride 4, block 3x2
  const Pel rows[]    = { 1, 1, 1, 9, 2, 2, 2, 9 };
  // The 9 and 8 at index 3 and 7 lie in the stride padding beyond width 3, so only three samples
  // per row are judged.
  const Pel columns[] = { 1, 2, 3, 9, 1, 2, 3, 8 };
  // Horizontal perfect means every row is constant (1,1,1 and 2,2,2); vertical means every column
  // is constant (1,1 then 2,2 then 3,3).
  EXPECT_TRUE(TComHash::isHorizontalPerfectLuma(rows, 4, 3, 2));
  EXPECT_FALSE(TComHash::isVerticalPerfectLuma(rows, 4, 3, 2));
  EXPECT_FALSE(TComHash::isHorizontalPerfectLuma(columns, 4, 3, 2));
  EXPECT_TRUE(TComHash::isVerticalPerfectLuma(columns, 4, 3, 2));
}

TEST(BlockHash, FourByFourHashMergesTheQuadrantsLeastSignificantByteFirst)
{
  PelStorage pic;
  pic.create(CHROMA_400, Area(0, 0, 8, 8));
  // The function varies in both directions, so no quadrant has uniform rows or columns.
  fillPicture(pic, [](int, int x, int y) { return 37 * x + 11 * y * y + 3; });

  uint32_t quad[2][4];
  // Quadrant corners relative to the 4x4 block at (2, 3): top-left, top-right, bottom-left,
  // bottom-right, the order in which their hashes are merged.
  const int offsets[4][2] = { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 } };
  for (int q = 0; q < 4; q++)
  {
    unsigned char p[4];
    TComHash::getPixelsIn1DCharArrayByBlock2x2(pic, p, 2 + offsets[q][0], 3 + offsets[q][1], k8Bit, false);
    quad[0][q] = TComHash::getCRCValue1(p, 4);
    quad[1][q] = TComHash::getCRCValue2(p, 4);
  }
  uint32_t expected[2];
  for (int k = 0; k < 2; k++)
  {
    unsigned char bytes[16];
    for (int q = 0; q < 4; q++)
    {
      // Each 32-bit quadrant hash is written as four bytes, least significant first, and the 16
      // bytes of all four quadrants are hashed again with the same CRC.
      bytes[4 * q + 0] = quad[k][q] & 0xFF;
      bytes[4 * q + 1] = (quad[k][q] >> 8) & 0xFF;
      bytes[4 * q + 2] = (quad[k][q] >> 16) & 0xFF;
      bytes[4 * q + 3] = quad[k][q] >> 24;
    }
    expected[k] = k == 0 ? TComHash::getCRCValue1(bytes, 16) : TComHash::getCRCValue2(bytes, 16);
  }

  uint32_t first = 0, second = 0;
  // Width 4, height 4, corner (2, 3).
  TComHash::getBlockHashValue(pic, 4, 4, 2, 3, k8Bit, first, second);
  // The first value carries the block side in bits 16 and up and only the low 16 bits of the first
  // CRC; the second is the full second CRC.
  EXPECT_EQ((4u << 16) | (expected[0] & 0xFFFF), first);
  EXPECT_EQ(expected[1], second);
}

// Every block of every size: the single-block hash gives the key and second
// hash under which the table filling stored that block.
TEST(BlockHash, SingleBlockHashMatchesTableFilling)
{
  const struct { const char* name; ChromaFormat format; BitDepths depths; int maxValue; } cases[] = {
    { "4:2:0 8-bit", CHROMA_420, { { 8, 8 } }, 255 },
    { "4:4:4 10-bit", CHROMA_444, { { 10, 10 } }, 1023 },
  };
  // 70 x 68 is not a multiple of 64, so each size leaves a strip at the right and bottom where no
  // block fits.
  const int w = 70, h = 68;
  for (const auto& c: cases)
  {
    PelStorage pic;
    pic.create(c.format, Area(0, 0, w, h));
    std::mt19937 rng(1);
    // rng is captured by reference and advanced once per sample, so each component plane gets
    // different data.
    fillPicture(pic, [&](int, int, int) { return int(rng() % (c.maxValue + 1)); });

    TComHash table;
    fillHashTable(table, pic, w, h, c.depths);
    EXPECT_TRUE(table.isFilled());

    for (int size = 4; size <= 64; size *= 2)
    {
      // The array is laid out like the picture, one int16 per top-left position at y * w + x.
      const int16_t* low     = table.getSecondHashLow(size);
      int            missing = 0;
      // Only corners where the whole block fits, up to h - size and w - size, are checked.
      for (int y = 0; y <= h - size; y++)
      {
        for (int x = 0; x <= w - size; x++)
        {
          uint32_t first = 0, second = 0;
          TComHash::getBlockHashValue(pic, size, size, x, y, c.depths, first, second);
          // Counts misses instead of stopping, so one run reports how many blocks of a size were
          // not found.
          missing += !tableHolds(table, first, x, y, second);
          // The low array must hold the low 16 bits of the second hash for every checked position.
          ASSERT_EQ(int16_t(second & 0xFFFF), low[y * w + x]) << c.name << " size " << size << " at " << x << "," << y;
        }
      }
      EXPECT_EQ(0, missing) << c.name << " size " << size;
    }
  }
}

TEST(BlockHash, EntriesAreOrderedByColumnThenRow)
{
  // A pattern of period 4 in both directions: every 4x4 block at a multiple
  // of 4 has the same content, and its rows and columns are not uniform.
  const int w = 16, h = 12;
  PelStorage pic;
  pic.create(CHROMA_400, Area(0, 0, w, h));
  // Every term depends only on x % 4 and y % 4; the (x % 4) * (y % 4) term keeps rows and columns
  // from being uniform, so the repeated blocks are entered.
  fillPicture(pic, [](int, int x, int y) { return 10 * (x % 4) + 3 * ((y % 4) * (y % 4)) + (x % 4) * (y % 4); });

  TComHash table;
  fillHashTable(table, pic, w, h, k8Bit);
  uint32_t first = 0, second = 0;
  TComHash::getBlockHashValue(pic, 4, 4, 0, 0, k8Bit, first, second);

  // Blocks at other corners have shifted content and different keys, so exactly the 4 x 3 grid of
  // multiples of 4 shares this one.
  ASSERT_EQ(12, table.count(first));   // x in 0, 4, 8, 12 and y in 0, 4, 8
  // The loops expect entries grouped by x, with y running fastest inside each column.
  auto it = table.getFirstIterator(first);
  for (int x = 0; x <= 12; x += 4)
  {
    for (int y = 0; y <= 8; y += 4, ++it)
    {
      EXPECT_EQ(x, it->x);
      EXPECT_EQ(y, it->y);
      EXPECT_EQ(second, it->hashValue2);
    }
  }
  EXPECT_TRUE(table.hasExactMatch(first, second));
  // Flipping one bit of the second hash must not match, so the second hash is compared exactly.
  EXPECT_FALSE(table.hasExactMatch(first, second ^ 1));
}

TEST(BlockHash, BlocksOfUniformRowsOrColumnsAreNotEntered)
{
  const int w = 16, h = 16;
  // Captureless lambdas convert to the plain function pointers the table holds.
  const struct { const char* name; int (*value)(int, int); } cases[] = {
    { "flat", [](int, int) { return 77; } },
    { "uniform rows", [](int, int y) { return 7 * y; } },
    { "uniform columns", [](int x, int) { return 5 * x + 1; } },
  };
  for (const auto& c: cases)
  {
    PelStorage pic;
    pic.create(CHROMA_400, Area(0, 0, w, h));
    fillPicture(pic, [&](int, int x, int y) { return c.value(x, y); });
    TComHash table;
    fillHashTable(table, pic, w, h, k8Bit);
    for (int size = 4; size <= 16; size *= 2)
    {
      uint32_t first = 0, second = 0;
      TComHash::getBlockHashValue(pic, size, size, 0, 0, k8Bit, first, second);
      // A block whose rows or columns are all uniform gets no entry, so its key's list stays
      // empty.
      EXPECT_EQ(0, table.count(first)) << c.name << " size " << size;
      // The low second hash at position 0 is still written for the skipped block.
      EXPECT_EQ(int16_t(second & 0xFFFF), table.getSecondHashLow(size)[0]) << c.name << " size " << size;
    }
  }
}

TEST(BlockHash, EmptyListsAndClearing)
{
  TComHash table;
  // Before create, count and hasExactMatch return empty answers rather than raising, unlike
  // addToTable and getFirstIterator.
  EXPECT_EQ(0, table.count(5));
  EXPECT_FALSE(table.hasExactMatch(5, 0));

  table.create(8, 8);
  EXPECT_EQ(0, table.count(0x40005));
  EXPECT_FALSE(table.hasExactMatch(0x40005, 0));
  // Entries are {x, y, second hash}, matching the x, y and hashValue2 fields read through the
  // iterator.
  table.addToTable(0x40005, { 1, 2, 99 });
  table.addToTable(0x40005, { 3, 4, 98 });
  table.setFilled(true);
  EXPECT_EQ(2, table.count(0x40005));
  // The first entry added is the first returned.
  EXPECT_EQ(1, table.getFirstIterator(0x40005)->x);
  EXPECT_TRUE(table.hasExactMatch(0x40005, 98));

  // clearAll drops the entries and the filled state, while addToTable keeps working afterwards.
  table.clearAll();
  EXPECT_FALSE(table.isFilled());
  EXPECT_EQ(0, table.count(0x40005));
  // The key array stays: entries can be added at once.
  table.addToTable(0x40005, { 5, 6, 97 });
  EXPECT_EQ(1, table.count(0x40005));

  // create on a used table starts empty again.
  table.create(8, 8);
  EXPECT_EQ(0, table.count(0x40005));
  // The second-hash arrays exist again after create.
  EXPECT_NE(nullptr, table.getSecondHashLow(4));
}

TEST(BlockHash, UnsupportedBlockSizesRaiseWrong)
{
  PelStorage pic;
  pic.create(CHROMA_400, Area(0, 0, 16, 16));
  fillPicture(pic, [](int, int x, int y) { return x + y; });
  TComHash table;
  table.create(16, 16);
  uint32_t hashes[2][256] = {};
  bool     valid[256]     = {};
  uint32_t* rows[2]       = { hashes[0], hashes[1] };

  // Beyond 64 as well: the size-index table must not be read outside.
  const struct { int w; int h; } sizes[] = { { 8, 4 }, { 2, 2 }, { 12, 12 }, { 128, 128 }, { 65, 65 }, { -4, -4 } };
  // Covers non-square, smaller than 4, not a power of two, larger than 64 and negative; both the
  // single-block hash and the row filling must refuse each with a message containing Wrong.
  for (const auto& s: sizes)
  {
    uint32_t first = 0, second = 0;
    EXPECT_TRUE(raisesCheck([&] { TComHash::getBlockHashValue(pic, s.w, s.h, 0, 0, k8Bit, first, second); }, "Wrong"))
      << s.w << "x" << s.h;
    EXPECT_TRUE(raisesCheck([&] { table.addToHashMapByRowWithPrecalData(rows, valid, 16, 16, s.w, s.h); }, "Wrong"))
      << s.w << "x" << s.h;
  }
  // The raised text names the function and its source path.
  EXPECT_NE(std::string::npos,
            exceptionText([&] { TComHash::getBlockHashValue(pic, 8, 4, 0, 0, k8Bit, hashes[0][0], hashes[1][0]); })
              .find("In function \"getBlockHashValue\" in ../source/Lib/CommonLib/Hash:"));
}

// Keys beyond the table, and use before create, would read or write outside
// the key array.
TEST(BlockHash, MisuseRaisesInsteadOfTouchingMemory)
{
  TComHash table;
  // Before create there is no key array to write into.
  EXPECT_TRUE(raisesCheck([&] { table.addToTable(1, { 0, 0, 0 }); }, "The hash table has not been created"));
  EXPECT_TRUE(raisesCheck([&] { table.getFirstIterator(1); }, "No block hash is stored under key 1"));
  table.create(4, 4);
  // After create(4, 4), 1 << 19 = 524288 is already outside the key range; the text quotes the key
  // in decimal.
  EXPECT_TRUE(raisesCheck([&] { table.count(1u << 19); }, "Hash key 524288 lies beyond the lookup table"));
  EXPECT_TRUE(raisesCheck([&] { table.addToTable(1u << 19, { 0, 0, 0 }); },
                          "Hash key 524288 lies beyond the lookup table"));
  EXPECT_TRUE(raisesCheck([&] { table.hasExactMatch(0xFFFFFFFFu, 0); },
                          "Hash key 4294967295 lies beyond the lookup table"));
  EXPECT_TRUE(raisesCheck([&] { table.getFirstIterator(7); }, "No block hash is stored under key 7"));

  uint32_t hashes[2][16] = {};
  bool     valid[16]     = {};
  uint32_t* rows[2]      = { hashes[0], hashes[1] };
  // After clearAll, the row filling is refused with the not-created message.
  table.clearAll();
  EXPECT_TRUE(raisesCheck([&] { table.addToHashMapByRowWithPrecalData(rows, valid, 4, 4, 4, 4); },
                          "The hash table has not been created"));
}
