#pragma once
// Process-wide tables that depend only on constants: logarithms of block
// sides, the size-index map, coefficient scans, triangle-partition masks and
// weights, generalised bi-prediction weights, and NAL unit type names.
// initROM() builds the computed ones (again on every call, releasing the
// previous ones first) and destroyROM() releases them.

#include "NAL.h"
#include "TypeDef.h"

#include <cstdint>
#include <vector>

class CodingStructure;

// ---------------------------------------------------------------------------
// Counts the tables are sized by
// ---------------------------------------------------------------------------

constexpr int MAX_ROM_BLOCK_SIZE      = 128;                        // largest block side the tables cover
constexpr int LOG2_TABLE_ENTRIES      = MAX_ROM_BLOCK_SIZE + 1;     // sides 0 to 128
constexpr int NUM_LOG2_BLOCK_SIDES    = 8;                          // log2 of sides 1 to 128
constexpr int SCAN_SIZE_INDEX_SLOTS   = MAX_ROM_BLOCK_SIZE / 2 + 1; // slots per size axis; indices 0 to 7 are filled
constexpr int TOP_LEFT_SCAN_8x8_SIZE  = 64;
constexpr int NUM_TRIANGLE_DIRS       = 2;                          // 0 split from top-left to bottom-right, 1 the other diagonal
constexpr int TRIANGLE_MASK_SIZES     = 6;                          // log2 of 1 to 32 units of 4x4 luma samples
constexpr int TRIANGLE_MASK_UNITS     = 32;                         // 4x4 units per side of a 128x128 block
constexpr int TRIANGLE_WEIGHT_SIZES   = 7;                          // log2 side - 1, sides 2 to 128
constexpr int TRIANGLE_WEIGHT_PADDING = 4;                          // zeroed entries after each weight array
constexpr int GBI_NUM                 = 5;                          // generalised bi-prediction weight indices
constexpr int REUSED_UNI_MV_FLAGS     = 65536;

enum CoeffScanType : int32_t
{
  SCAN_DIAG             = 0,  // up-right diagonal
  SCAN_TRAV_HOR         = 1,  // rows, alternating direction
  SCAN_TRAV_VER         = 2,  // columns, alternating direction
  SCAN_NUMBER_OF_TYPES  = 3
};

enum CoeffScanGroupType : int32_t
{
  SCAN_UNGROUPED             = 0,  // the whole block in one scan
  SCAN_GROUPED_4x4           = 1,  // scanned coefficient group by coefficient group
  SCAN_NUMBER_OF_GROUP_TYPES = 2
};

// ---------------------------------------------------------------------------
// Size-index map
// ---------------------------------------------------------------------------

// Maps block side lengths to consecutive size indices.
class SizeIndexInfo
{
public:
  virtual ~SizeIndexInfo() = default;
  virtual void init(unsigned maxSize) {}

  int idxFrom(unsigned size) const
  {
    // A side beyond the map's maximum would read past the map.
    CHECK(size >= indexOfSize.size(), "Size " << size << " is beyond the size-index map");
    CHECK_AT(indexOfSize[size] == -1, "idxFrom", "../source/Lib/CommonLib/Common", 188,
             "Index of given size does NOT EXIST!");
    return indexOfSize[size];
  }

  std::vector<bool> sizeIsSplittable;   // [side length]
  uint32_t          directSizeCount = 0;
  std::vector<int>  indexOfSize;        // [side length] -> index or -1
  std::vector<int>  sizeOfIndex;        // [index] -> side length

protected:
  // Numbers the lengths that init() listed in indexOfSize.
  void xInitLastPass();
};

// Gives an index to every power of two up to the maximum size.
class SizeIndexInfoLog2 : public SizeIndexInfo
{
public:
  void init(unsigned maxSize) override;
};

// ---------------------------------------------------------------------------
// Scans
// ---------------------------------------------------------------------------

// One position of a scan.
struct ScanElement
{
  uint32_t idx;  // raster index y * width + x
  uint16_t x;
  uint16_t y;
};

// Walks the positions of a block in the order of one scan type.
class ScanGenerator
{
public:
  ScanGenerator(uint32_t blockWidth, uint32_t blockHeight, uint32_t stride, CoeffScanType scanType)
    : m_blockWidth(blockWidth), m_blockHeight(blockHeight), m_stride(stride), m_scanType(scanType)
  {
  }

  uint32_t GetCurrentX() const { return m_column; }
  uint32_t GetCurrentY() const { return m_line; }

  // The offset index of the current position; then steps to the next one.
  uint32_t GetNextIndex(uint32_t offsetX, uint32_t offsetY);

private:
  uint32_t      m_line   = 0;
  uint32_t      m_column = 0;
  uint32_t      m_blockWidth;
  uint32_t      m_blockHeight;
  uint32_t      m_stride;
  CoeffScanType m_scanType;
};

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

extern int8_t g_aucLog2[LOG2_TABLE_ENTRIES];      // [side] floor(log2), 0 for 0
extern int8_t g_aucNextLog2[LOG2_TABLE_ENTRIES];  // [side] ceil(log2), 0 below 2
extern int8_t g_aucPrevLog2[LOG2_TABLE_ENTRIES];  // [side] floor(log2), 0 for 0

extern SizeIndexInfo* gp_sizeIdxInfo;

// [grouping][scan type][width index][height index] -> width * height positions
extern ScanElement* g_scanOrder[SCAN_NUMBER_OF_GROUP_TYPES][SCAN_NUMBER_OF_TYPES][SCAN_SIZE_INDEX_SLOTS]
                               [SCAN_SIZE_INDEX_SLOTS];

// [width index][position]: the grouped diagonal scan of the top-left 8x8,
// raster indices taken in a block of that width
extern ScanElement g_coefTopLeftDiagScan8x8[SCAN_SIZE_INDEX_SLOTS][TOP_LEFT_SCAN_8x8_SIZE];

// [direction][log2 height in units][log2 width in units][unit y][unit x]:
// 0 or 1 the partition whose motion the unit keeps, 2 on the split line
extern uint8_t g_triangleMvStorage[NUM_TRIANGLE_DIRS][TRIANGLE_MASK_SIZES][TRIANGLE_MASK_SIZES][TRIANGLE_MASK_UNITS]
                                  [TRIANGLE_MASK_UNITS];

// [channel type][direction][log2 height - 1][log2 width - 1] -> width * height
// weights of the first prediction (row by row), then padding
extern int16_t* g_triangleWeights[MAX_NUM_CHANNEL_TYPE][NUM_TRIANGLE_DIRS][TRIANGLE_WEIGHT_SIZES][TRIANGLE_WEIGHT_SIZES];

// [log2 width][log2 height][0 log2 group width, 1 log2 group height]
extern const uint32_t g_log2SbbSize[NUM_LOG2_BLOCK_SIDES][NUM_LOG2_BLOCK_SIDES][2];

extern const int8_t g_GbiWeights[GBI_NUM];  // [weight index] list-1 weight in eighths
extern const int8_t g_GbiWeightBase;
extern const int8_t g_GbiLog2WeightBase;
extern const int8_t g_GbiSearchOrder[GBI_NUM];
extern int8_t       g_GbiParsingOrder[GBI_NUM];  // [parsed index] -> weight index
extern int8_t       g_GbiCodingOrder[GBI_NUM];   // [weight index] -> coded index

extern bool g_isReusedUniMVsFilled[REUSED_UNI_MV_FLAGS];

// Residual coding: [last position] -> prefix group, [group] -> first position
extern const uint32_t g_uiGroupIdx[32];
extern const uint32_t g_uiMinInGroup[10];
// [clipped template sum] -> Rice parameter of a level remainder
extern const uint32_t g_auiGoRiceParsCoeff[32];
// [max(0, quantiser state - 1)][clipped template sum] -> remainder coding the level 0
extern const int g_auiGoRicePosCoeff0[3][32];

// [intra mode 0..66] -> the mode chroma uses in 4:2:2
extern const uint8_t g_chroma422IntraAngleMappingTable[67];

void initROM();
void destroyROM();

int8_t   getGbiWeight(uint8_t gbiIdx, uint8_t refList);
void     resetGbiCodingOrder(bool decoding, const CodingStructure& cs);
uint32_t deriveWeightIdxBits(uint8_t gbiIdx);

const char* nalUnitTypeToString(NalUnitType type);
