/*
 * Builds and queries block hashes of a picture so that blocks of equal content can be found.
 * Filling runs in stages. generateBlock2x2HashValue hashes every 2x2 position with two CRCs and
 * records whether its rows or its columns are uniform. generateBlockHashValue derives each larger
 * square size from the size below by hashing the hashes of its four quadrants.
 * addToHashMapByRowWithPrecalData then files the positions of one size under a key made of the
 * size index and the low 16 bits of the first CRC. getBlockHashValue rebuilds the same two values
 * for a single block so that it can be looked up. create must run before filling, and the two CRC
 * calculators are static, so all TComHash objects share them.
 */
#include "Hash.h"

#include "Common.h"

#include <algorithm>
#include <utility>

// Both calculators are constant-initialised: no code runs before main to build
// their tables, so no other static initialiser can see them half built.
static_assert(TCRCCalculatorLight(24, 0x864CFB).getTableEntry(1) == 0x1864CFB,
              "the CRC table must be computable at compile time");

// The methods below reset these shared calculators before each hash, so no state carries over from
// one hash to the next.
TCRCCalculatorLight TComHash::m_crcCalculator1(24, 0x5D6DCB);
TCRCCalculatorLight TComHash::m_crcCalculator2(24, 0x864CFB);

// Maps each supported square side to the index used in keys: 8, 16, 32 and 64 get 0 to 3, and 4
// gets 4. Every other [width][height] pair, including all non-square ones, stays -1.
static constexpr TComHash::BlockSizeIndexTable makeBlockSizeToIndex()
{
  TComHash::BlockSizeIndexTable table{};
  for (auto& row: table)
  {
    for (int& idx: row)
    {
      idx = -1;
    }
  }
  table[8][8]   = 0;
  table[16][16] = 1;
  table[32][32] = 2;
  table[64][64] = 3;
  table[4][4]   = 4;
  return table;
}

// Holds the index values from program load, so that a lookup before
// initBlockSizeToIndex cannot take an unsupported size for index 0.
TComHash::BlockSizeIndexTable TComHash::m_blockSizeToIndex = makeBlockSizeToIndex();

// Reassigns the values built at load, undoing any change made through the public static member.
void TComHash::initBlockSizeToIndex()
{
  m_blockSizeToIndex = makeBlockSizeToIndex();
}

// Sizes outside 0 to 64 return -1 before indexing, so the 65 x 65 table is never read out of
// range.
int TComHash::xBlockSizeIndex(int width, int height)
{
  if (width < 0 || height < 0 || width > MAX_HASH_BLOCK_SIDE || height > MAX_HASH_BLOCK_SIDE)
  {
    return -1;
  }
  return m_blockSizeToIndex[width][height];
}

// Gives the m_secondHashLow slot for a side, which is log2 of the side minus 2: 4 gives 0 and 64
// gives 4. This order differs from the key index of xBlockSizeIndex, where 8 gives 0 and 4 gives
// 4.
static int hashBlockSideIndex(int side)
{
  return int(floorLog2(uint32_t(std::max(side, 0)))) - 2;
}

// ---------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------

TComHash::~TComHash()
{
  clearAll();
}

// Allocates one second-hash array of picWidth x picHeight entries per block side, plus the key
// array of empty list pointers. On a repeat call clearAll first frees the old arrays and lists, so
// the second-hash arrays are reallocated for the new size while the key array is kept.
void TComHash::create(int picWidth, int picHeight)
{
  if (m_lookupTable)
  {
    clearAll();
  }
  if (!m_secondHashLow[0])
  {
    const size_t count = size_t(std::max(picWidth, 0)) * size_t(std::max(picHeight, 0));
    for (auto& low: m_secondHashLow)
    {
      low.reset(new int16_t[count]);
    }
  }
  if (!m_lookupTable)
  {
    m_lookupTable.reset(new std::unique_ptr<HashList>[HASH_LOOKUP_TABLE_SIZE]);
    m_tableFilled = false;
  }
}

// Frees every list and every second-hash array but keeps the key array, so create must run again
// before addToHashMapByRowWithPrecalData can pass its check.
void TComHash::clearAll()
{
  for (auto& low: m_secondHashLow)
  {
    low.reset();
  }
  m_tableFilled = false;
  if (m_lookupTable)
  {
    for (int key = 0; key < HASH_LOOKUP_TABLE_SIZE; key++)
    {
      m_lookupTable[key].reset();
    }
  }
}

TComHash::HashList* TComHash::xList(unsigned key) const
{
  // A key must be below 2^19. The result is null when the table was never created or when nothing
  // was stored under the key.
  CHECK(key >= unsigned(HASH_LOOKUP_TABLE_SIZE), "Hash key " << key << " lies beyond the lookup table");
  return m_lookupTable ? m_lookupTable[key].get() : nullptr;
}

void TComHash::addToTable(unsigned key, const BlockHash& blockHash)
{
  CHECK(!m_lookupTable, "The hash table has not been created");
  // A list is created on first use, and each call appends an entry even if an equal one is already
  // there.
  HashList* list = xList(key);
  if (!list)
  {
    m_lookupTable[key].reset(new HashList);
    list = m_lookupTable[key].get();
  }
  list->push_back(blockHash);
}

int TComHash::count(unsigned key) const
{
  const HashList* list = xList(key);
  return list ? int(list->size()) : 0;
}

TComHash::MapIterator TComHash::getFirstIterator(unsigned key) const
{
  // Callers check count first, because a key with no list fails the check here. Only begin is
  // returned, so count is what bounds the walk.
  const HashList* list = xList(key);
  CHECK(!list, "No block hash is stored under key " << key);
  return list->begin();
}

bool TComHash::hasExactMatch(unsigned key, unsigned secondHash)
{
  // Compares the full 32-bit second hash of each entry under the key, and gives false when the key
  // has no list.
  const HashList* list = xList(key);
  if (!list)
  {
    return false;
  }
  return std::any_of(list->begin(), list->end(),
                     [secondHash](const BlockHash& entry) { return entry.hashValue2 == secondHash; });
}

const int16_t* TComHash::getSecondHashLow(int blockSide) const
{
  // The side must be a supported square size. The array is indexed y * picWidth + x with the width
  // given to create, and it is null after clearAll.
  const int idx = xBlockSizeIndex(blockSide, blockSide);
  CHECK(idx < 0, "No hash block of side " << blockSide);
  return m_secondHashLow[hashBlockSideIndex(blockSide)].get();
}

// ---------------------------------------------------------------------------
// Per-block operations
// ---------------------------------------------------------------------------

uint32_t TComHash::getCRCValue1(const unsigned char* p, int length)
{
  m_crcCalculator1.reset();
  m_crcCalculator1.processData(p, unsigned(length));
  return m_crcCalculator1.getCRC();
}

uint32_t TComHash::getCRCValue2(const unsigned char* p, int length)
{
  m_crcCalculator2.reset();
  m_crcCalculator2.processData(p, unsigned(length));
  return m_crcCalculator2.getCRC();
}

void TComHash::getPixelsIn1DCharArrayByBlock2x2(const CPelUnitBuf& picture, unsigned char* out, int xStart,
                                                int yStart, const BitDepths& bitDepths, bool allComponents)
{
  // When both depths are 8, samples are copied as they are. Otherwise each sample is shifted right
  // by its channel's depth minus 8, so a 10-bit 1023 becomes 255.
  const bool eightBit = bitDepths.recon[CHANNEL_TYPE_LUMA] == 8 && bitDepths.recon[CHANNEL_TYPE_CHROMA] == 8;
  const int  numComp  = allComponents ? 3 : 1;
  const int  dx[4]    = { 0, 1, 0, 1 };
  const int  dy[4]    = { 0, 0, 1, 1 };
  int        n        = 0;
  // Output goes sample by sample in raster order (top-left, top-right, bottom-left, bottom-right),
  // with the components of each sample next to each other. In 4:4:4 that makes 12 bytes, p[0..2]
  // for top-left and p[9..11] for bottom-right. Chroma is read at the luma position; the callers
  // here set allComponents only for 4:4:4, where the planes share coordinates.
  for (int k = 0; k < 4; k++)
  {
    for (int c = 0; c < numComp; c++)
    {
      const ComponentID compID = ComponentID(c);
      const int         sample = picture.get(compID).at(xStart + dx[k], yStart + dy[k]);
      const int         shift  = bitDepths.recon[c == 0 ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA] - 8;
      out[n++]                 = (unsigned char) (eightBit ? sample : sample >> shift);
    }
  }
}

bool TComHash::isBlock2x2RowSameValue(const unsigned char* p, bool allComponents)
{
  // True when top-left equals top-right and bottom-left equals bottom-right, comparing every
  // component in 4:4:4.
  if (!allComponents)
  {
    return p[0] == p[1] && p[2] == p[3];
  }
  for (int k = 0; k < 3; k++)
  {
    if (p[k] != p[3 + k] || p[6 + k] != p[9 + k])
    {
      return false;
    }
  }
  return true;
}

bool TComHash::isBlock2x2ColSameValue(const unsigned char* p, bool allComponents)
{
  // True when top-left equals bottom-left and top-right equals bottom-right.
  if (!allComponents)
  {
    return p[0] == p[2] && p[1] == p[3];
  }
  for (int k = 0; k < 3; k++)
  {
    if (p[k] != p[6 + k] || p[3 + k] != p[9 + k])
    {
      return false;
    }
  }
  return true;
}

bool TComHash::isHorizontalPerfectLuma(const Pel* src, int stride, int width, int height)
{
  // Each row must equal its own first sample, though rows may differ from each other. A block with
  // no rows gives true.
  for (int y = 0; y < height; y++, src += stride)
  {
    for (int x = 1; x < width; x++)
    {
      if (src[x] != src[0])
      {
        return false;
      }
    }
  }
  return true;
}

bool TComHash::isVerticalPerfectLuma(const Pel* src, int stride, int width, int height)
{
  // Each column must equal its own top sample.
  for (int x = 0; x < width; x++)
  {
    for (int y = 1; y < height; y++)
    {
      if (src[ptrdiff_t(y) * stride + x] != src[x])
      {
        return false;
      }
    }
  }
  return true;
}

// The four hashes of the quadrants, least significant byte first, hashed again.
uint32_t TComHash::xMergeHashes(TCRCCalculatorLight& crc, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
                                uint32_t bottomRight)
{
  // Splits each value into bytes, least significant first, for 16 bytes in all. The reset makes
  // the result depend only on these four hashes.
  const uint32_t values[4] = { topLeft, topRight, bottomLeft, bottomRight };
  unsigned char  bytes[16];
  for (int i = 0; i < 4; i++)
  {
    for (int b = 0; b < 4; b++)
    {
      bytes[4 * i + b] = (unsigned char) (values[i] >> (8 * b));
    }
  }
  crc.reset();
  crc.processData(bytes, 16);
  return crc.getCRC();
}

void TComHash::getBlockHashValue(const CPelUnitBuf& picture, int width, int height, int xStart, int yStart,
                                 const BitDepths& bitDepths, uint32_t& firstHash, uint32_t& secondHashOut)
{
  const int idx = xBlockSizeIndex(width, height);
  // Only square sizes 4 to 64 pass, so a 2x2 or non-square block fails here.
  CHECK(idx < 0, "Wrong");

  const bool allComponents = picture.chromaFormat == CHROMA_444;
  const int  length        = allComponents ? 12 : 4;
  unsigned char p[12];

  // [alternating set][calculator][sub-block in raster order]
  uint32_t hashes[2][2][MAX_HASH_SUBBLOCKS];
  // Starts from the hashes of the non-overlapping 2x2 cells, a (width/2) x (height/2) grid held in
  // set cur. Each pass writes its merged grid into the other set, so it never overwrites its own
  // input.
  int      cur   = 0;
  int      sideX = width / 2;
  int      sideY = height / 2;
  for (int y = 0; y < sideY; y++)
  {
    for (int x = 0; x < sideX; x++)
    {
      getPixelsIn1DCharArrayByBlock2x2(picture, p, xStart + 2 * x, yStart + 2 * y, bitDepths, allComponents);
      hashes[cur][0][y * sideX + x] = getCRCValue1(p, length);
      hashes[cur][1][y * sideX + x] = getCRCValue2(p, length);
    }
  }

  const int minSide = std::min(width, height);
  // Each pass merges every 2x2 group of the grid into one hash for a block of twice the side. For
  // width 16 the 8x8 cells shrink to 4x4, 2x2 and then 1x1 over the passes for sizes 4, 8 and 16.
  for (int size = 4; size <= MAX_HASH_BLOCK_SIDE && size <= minSide; size *= 2)
  {
    const int outX = sideX / 2;
    const int outY = sideY / 2;
    for (int k = 0; k < 2; k++)
    {
      TCRCCalculatorLight& crc = k == 0 ? m_crcCalculator1 : m_crcCalculator2;
      const uint32_t*      in  = hashes[cur][k];
      for (int y = 0; y < outY; y++)
      {
        for (int x = 0; x < outX; x++)
        {
          const int tl = 2 * y * sideX + 2 * x;
          hashes[1 - cur][k][y * outX + x] =
            xMergeHashes(crc, in[tl], in[tl + 1], in[tl + sideX], in[tl + sideX + 1]);
        }
      }
    }
    cur   = 1 - cur;
    sideX = outX;
    sideY = outY;
  }

  // Uses the same key form as addToHashMapByRowWithPrecalData: the size index from bit 16 up and
  // the low 16 bits of the first CRC below it.
  firstHash     = (uint32_t(idx) << 16) | (hashes[cur][0][0] & 0xFFFF);
  secondHashOut = hashes[cur][1][0];
}

// ---------------------------------------------------------------------------
// Filling the table
// ---------------------------------------------------------------------------

void TComHash::generateBlock2x2HashValue(const CPelUnitBuf& picture, int picWidth, int picHeight,
                                         const BitDepths& bitDepths, uint32_t* blockHashes[2],
                                         bool* blockSameFlags[2])
{
  const bool allComponents = picture.chromaFormat == CHROMA_444;
  const int  length        = allComponents ? 12 : 4;
  unsigned char p[12];

  // Every position where a 2x2 block fits gets values at y * picWidth + x, not just even
  // positions. The last row and column are left unwritten, so each array holds picWidth x
  // picHeight entries.
  for (int y = 0; y <= picHeight - 2; y++)
  {
    for (int x = 0; x <= picWidth - 2; x++)
    {
      const size_t pos = size_t(y) * picWidth + x;
      getPixelsIn1DCharArrayByBlock2x2(picture, p, x, y, bitDepths, allComponents);
      blockSameFlags[0][pos] = isBlock2x2RowSameValue(p, allComponents);
      blockSameFlags[1][pos] = isBlock2x2ColSameValue(p, allComponents);
      blockHashes[0][pos]    = getCRCValue1(p, length);
      blockHashes[1][pos]    = getCRCValue2(p, length);
    }
  }
}

void TComHash::generateBlockHashValue(int picWidth, int picHeight, int width, int height, uint32_t* inHashes[2],
                                      uint32_t* outHashes[2], bool* inSameFlags[3], bool* outSameFlags[3])
{
  // halfW and halfH locate the quadrants, with halfH counted in whole rows of picWidth. The
  // quarter offsets address the overlapping middle half-size block. The input arrays must hold the
  // values of width/2 blocks at every position read here.
  const size_t halfW    = width / 2;
  const size_t quarterW = width / 4;
  const size_t halfH    = size_t(height / 2) * picWidth;
  const size_t quarterH = size_t(height / 4) * picWidth;

  for (int y = 0; y <= picHeight - height; y++)
  {
    for (int x = 0; x <= picWidth - width; x++)
    {
      const size_t pos = size_t(y) * picWidth + x;
      for (int k = 0; k < 2; k++)
      {
        TCRCCalculatorLight& crc = k == 0 ? m_crcCalculator1 : m_crcCalculator2;
        const uint32_t*      in  = inHashes[k];
        // Merges the four width/2 quadrant hashes the same way getBlockHashValue does, so both
        // give equal values for the same block.
        outHashes[k][pos] = xMergeHashes(crc, in[pos], in[pos + halfW], in[pos + halfH], in[pos + halfH + halfW]);
      }
      const bool* rowSame = inSameFlags[0];
      // Rows are uniform across the full width only if the left and right halves agree where they
      // meet, and the block at quarterW overlaps both halves. For width 4, the flags at x, x+1 and
      // x+2 in the top and bottom halves together cover columns 0 to 3.
      outSameFlags[0][pos] = rowSame[pos] && rowSame[pos + quarterW] && rowSame[pos + halfW] && rowSame[pos + halfH]
                             && rowSame[pos + halfH + quarterW] && rowSame[pos + halfH + halfW];
      const bool* colSame = inSameFlags[1];
      // Columns are checked the same way, with the block quarterH rows down bridging the top and
      // bottom halves.
      outSameFlags[1][pos] = colSame[pos] && colSame[pos + halfW] && colSame[pos + quarterH]
                             && colSame[pos + quarterH + halfW] && colSame[pos + halfH] && colSame[pos + halfH + halfW];
    }
  }

  // Flag [2] marks which positions may enter the table, and it is written only for widths of 4 and
  // up.
  if (width < 4)
  {
    return;
  }
  // Blocks of uniform rows or uniform columns match far too many positions
  // to be worth a table entry.
  for (int y = 0; y <= picHeight - height; y++)
  {
    for (int x = 0; x <= picWidth - width; x++)
    {
      const size_t pos     = size_t(y) * picWidth + x;
      outSameFlags[2][pos] = !(outSameFlags[0][pos] || outSameFlags[1][pos]);
    }
  }
}

void TComHash::addToHashMapByRowWithPrecalData(uint32_t* rowHashes[2], bool* validFlags, int picWidth, int picHeight,
                                               int width, int height)
{
  const int idx = xBlockSizeIndex(width, height);
  CHECK(idx < 0, "Wrong");
  // The second-hash slot follows the side, while the key uses the size index. The check on (width,
  // height) above has already ruled out non-square sizes.
  int16_t* secondHashLow = m_secondHashLow[hashBlockSideIndex(width)].get();
  // clearAll keeps the key array but frees these arrays.
  CHECK(!m_lookupTable || !secondHashLow, "The hash table has not been created");
  // The walk goes column by column, so the entries under one key end up ordered by x, then by y.
  for (int x = 0; x <= picWidth - width; x++)
  {
    for (int y = 0; y <= picHeight - height; y++)
    {
      const size_t pos = size_t(y) * picWidth + x;
      // The low 16 bits are stored for every position, valid or not; only valid positions enter
      // the table.
      secondHashLow[pos] = int16_t(rowHashes[1][pos] & 0xFFFF);
      if (validFlags[pos])
      {
        const BlockHash entry = { int16_t(x), int16_t(y), rowHashes[1][pos] };
        addToTable((uint32_t(idx) << 16) | (rowHashes[0][pos] & 0xFFFF), entry);
      }
    }
  }
}
