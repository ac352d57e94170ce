#pragma once
// Block hashes of a picture: two independent 24-bit CRCs per square block of
// 4, 8, 16, 32 or 64 samples, kept in a table keyed by block size and the
// low 16 bits of the first CRC, so that blocks of equal content are found
// without comparing samples.

#include "Buffer.h"
#include "TypeDef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Table-driven CRC over bytes, most significant bit first, initial value 0,
// no reflection and no final inversion. The table and the running register
// are deliberately not masked to the width; only the result is.
class TCRCCalculatorLight
{
public:
  constexpr TCRCCalculatorLight(unsigned bits, unsigned polynomial)
    : m_remainder(0), m_polynomial(polynomial), m_bits(bits), m_table{}, m_finalResultMask((1u << bits) - 1)
  {
    xInitTable();
  }

  void processData(const unsigned char* data, unsigned length)
  {
    for (unsigned i = 0; i < length; i++)
    {
      const unsigned index = ((m_remainder >> (m_bits - 8)) & 0xFF) ^ data[i];
      m_remainder          = (m_remainder << 8) ^ m_table[index];
    }
  }

  void     reset() { m_remainder = 0; }
  uint32_t getCRC() const { return m_remainder & m_finalResultMask; }
  constexpr uint32_t getTableEntry(int v) const { return m_table[v]; }

private:
  constexpr void xInitTable()
  {
    const uint32_t highBit = 1u << (m_bits - 1);
    for (uint32_t v = 0; v < 256; v++)
    {
      uint32_t r = 0;
      for (int bit = 7; bit >= 0; bit--)
      {
        if ((v >> bit) & 1)
        {
          r ^= highBit;
        }
        r = (r & highBit) ? ((r << 1) ^ m_polynomial) : (r << 1);
      }
      m_table[v] = r;
    }
  }

  uint32_t m_remainder;
  uint32_t m_polynomial;
  uint32_t m_bits;
  uint32_t m_table[256];
  uint32_t m_finalResultMask;
};

// One table entry: the top-left luma position of a block and its second hash.
struct BlockHash
{
  int16_t  x;
  int16_t  y;
  uint32_t hashValue2;
};

static const int MAX_HASH_BLOCK_SIDE    = 64;
static const int NUM_HASH_BLOCK_SIZES   = 5;         // 4, 8, 16, 32, 64
static const int HASH_LOOKUP_TABLE_SIZE = 1 << 19;   // (block-size index < 5) << 16 | 16 bits
static const int MAX_HASH_SUBBLOCKS     = (MAX_HASH_BLOCK_SIDE / 2) * (MAX_HASH_BLOCK_SIDE / 2);

class TComHash
{
public:
  typedef std::vector<BlockHash>       HashList;
  typedef HashList::const_iterator     MapIterator;

  TComHash() = default;
  ~TComHash();
  // The table owns its lists; a copy would share nothing sensible.
  TComHash(const TComHash&)            = delete;
  TComHash& operator=(const TComHash&) = delete;

  void create(int picWidth, int picHeight);
  void clearAll();
  void addToTable(unsigned key, const BlockHash& blockHash);
  int  count(unsigned key) const;
  MapIterator getFirstIterator(unsigned key) const;
  bool hasExactMatch(unsigned key, unsigned secondHash);
  bool isFilled() const { return m_tableFilled; }
  void setFilled(bool filled) { m_tableFilled = filled; }
  // The low 16 bits of the second hash of every block position of one block side.
  const int16_t* getSecondHashLow(int blockSide) const;

  // Stages of filling the table: the 2x2 hashes of every position, then each
  // block size from the size below, then the entries of one block size.
  void generateBlock2x2HashValue(const CPelUnitBuf& picture, int picWidth, int picHeight, const BitDepths& bitDepths,
                                 uint32_t* blockHashes[2], bool* blockSameFlags[2]);
  void generateBlockHashValue(int picWidth, int picHeight, int width, int height, uint32_t* inHashes[2],
                              uint32_t* outHashes[2], bool* inSameFlags[3], bool* outSameFlags[3]);
  void addToHashMapByRowWithPrecalData(uint32_t* rowHashes[2], bool* validFlags, int picWidth, int picHeight,
                                       int width, int height);

  // The key and second hash of one block, equal to what the table filling
  // gives the same block.
  static void getBlockHashValue(const CPelUnitBuf& picture, int width, int height, int xStart, int yStart,
                                const BitDepths& bitDepths, uint32_t& firstHash, uint32_t& secondHashOut);

  static void getPixelsIn1DCharArrayByBlock2x2(const CPelUnitBuf& picture, unsigned char* out, int xStart,
                                               int yStart, const BitDepths& bitDepths, bool allComponents);
  static bool isBlock2x2RowSameValue(const unsigned char* p, bool allComponents);
  static bool isBlock2x2ColSameValue(const unsigned char* p, bool allComponents);
  static uint32_t getCRCValue1(const unsigned char* p, int length);
  static uint32_t getCRCValue2(const unsigned char* p, int length);

  static bool isHorizontalPerfectLuma(const Pel* src, int stride, int width, int height);
  static bool isVerticalPerfectLuma(const Pel* src, int stride, int width, int height);

  static void initBlockSizeToIndex();

  static TCRCCalculatorLight m_crcCalculator1;
  static TCRCCalculatorLight m_crcCalculator2;
  // [width][height] -> index of a square hash block size, -1 for every other size
  typedef std::array<std::array<int, MAX_HASH_BLOCK_SIDE + 1>, MAX_HASH_BLOCK_SIDE + 1> BlockSizeIndexTable;
  static BlockSizeIndexTable m_blockSizeToIndex;

private:
  static int      xBlockSizeIndex(int width, int height);
  HashList*       xList(unsigned key) const;
  static uint32_t xMergeHashes(TCRCCalculatorLight& crc, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
                               uint32_t bottomRight);

  std::unique_ptr<std::unique_ptr<HashList>[]> m_lookupTable;
  bool                                         m_tableFilled = false;
  std::unique_ptr<int16_t[]>                   m_secondHashLow[NUM_HASH_BLOCK_SIZES];
};
