#pragma once
// The unit records of a coding structure: coding units (leaves of the coding
// tree), prediction units (their intra and inter prediction parameters) and
// transform units (their residual data, kept at every decoding stage for
// display). Units are pooled, so the constructors and initData() define
// every start value.

#include "Buffer.h"
#include "Common.h"
#include "MotionInfo.h"

#include <array>
#include <bitset>
#include <cstdint>

class CodingStructure;
class Slice;
struct PredictionUnit;
struct TransformUnit;

enum PredMode : int32_t
{
  MODE_INTER                 = 0,
  MODE_INTRA                 = 1,
  MODE_IBC                   = 2,
  MODE_PLT                   = 3,
  NUMBER_OF_PREDICTION_MODES = 4   // also: not set
};

enum TreeType : int32_t
{
  TREE_D = 0,   // joint luma-chroma tree
  TREE_L = 1,   // luma tree
  TREE_C = 2    // chroma tree
};

enum ModeType : int32_t
{
  MODE_TYPE_ALL   = 0,
  MODE_TYPE_INTER = 1,
  MODE_TYPE_INTRA = 2
};

// Split kind of a coding-tree or transform-tree node.
enum PartSplit : int32_t
{
  CTU_LEVEL               = 0,
  CU_QUAD_SPLIT           = 1,
  CU_HORZ_SPLIT           = 2,
  CU_VERT_SPLIT           = 3,
  CU_TRIH_SPLIT           = 4,
  CU_TRIV_SPLIT           = 5,
  TU_MAX_TR_SPLIT         = 6,
  TU_NO_ISP               = 7,
  TU_1D_HORZ_SPLIT        = 8,
  TU_1D_VERT_SPLIT        = 9,
  SBT_VER_HALF_POS0_SPLIT = 10,
  SBT_VER_HALF_POS1_SPLIT = 11,
  SBT_HOR_HALF_POS0_SPLIT = 12,
  SBT_HOR_HALF_POS1_SPLIT = 13,
  SBT_VER_QUAD_POS0_SPLIT = 14,
  SBT_VER_QUAD_POS1_SPLIT = 15,
  SBT_HOR_QUAD_POS0_SPLIT = 16,
  SBT_HOR_QUAD_POS1_SPLIT = 17,
  CU_MT_SPLIT             = 1000,   // queries only: any binary or ternary split
  CU_BT_SPLIT             = 1001,   // queries only: any binary split
  CU_DONT_SPLIT           = 2000
};

enum TriangleSplit : uint8_t
{
  TRIANGLE_DIR_135 = 0,   // diagonal from top-left to bottom-right
  TRIANGLE_DIR_45  = 1
};

static const int MAXPLTPREDSIZE = 63;   // palette predictor entries per component
static const int MAXPLTSIZE     = 31;   // palette entries of one coding unit per component

// Which palette predictor entries a coding unit reuses, one bit each.
typedef std::bitset<MAXPLTPREDSIZE> PaletteReuseFlags;

// Run type of a palette sample, as held in a transform unit's run-type map.
enum PLTRunMode : uint8_t
{
  PLT_RUN_INDEX = 0,   // copies the run's index
  PLT_RUN_COPY  = 1    // copies the index above (to the left when the scan is rotated)
};

// Data of a unit record that few units use, held apart from the record so
// that records stay small: taken on the first write access, then kept by
// the record for its next uses (pooled records are used again and again).
// Copies copy the values; a record that never took the data reads the start
// values of T.
template<typename T>
class SideRecord
{
public:
  SideRecord() = default;
  SideRecord(const SideRecord& other) { *this = other; }
  SideRecord& operator=(const SideRecord& other)
  {
    if (other.m_data != nullptr)
    {
      get() = *other.m_data;
    }
    else
    {
      reset();
    }
    return *this;
  }
  ~SideRecord() { delete m_data; }

  T& get()
  {
    if (m_data == nullptr)
    {
      m_data = new T();
    }
    return *m_data;
  }
  const T& get() const { return m_data != nullptr ? *m_data : s_start; }
  // Back to the start values.
  void reset()
  {
    if (m_data != nullptr)
    {
      *m_data = s_start;
    }
  }

private:
  static const T s_start;
  T*             m_data = nullptr;
};

template<typename T>
const T SideRecord<T>::s_start{};

// ---------------------------------------------------------------------------
// Coding unit
// ---------------------------------------------------------------------------

// The palette of a coding unit in palette mode, per component (the first
// component of a channel stands for it).
struct PaletteData
{
  bool              paletteEscape[MAX_NUM_COMPONENT]       = {};
  bool              paletteTransposed[MAX_NUM_COMPONENT]   = {};
  uint32_t          lastPaletteSize[MAX_NUM_COMPONENT]     = {};
  uint32_t          reusedPaletteSize[MAX_NUM_COMPONENT]   = {};
  uint32_t          paletteSize[MAX_NUM_COMPONENT]         = {};
  Pel               palette[MAX_NUM_COMPONENT][MAXPLTSIZE] = {};
  PaletteReuseFlags paletteReuseFlags[MAX_NUM_COMPONENT];
};

struct CodingUnit : public UnitArea
{
  // What a neighbour's availability check reads comes first, within a few
  // bytes: the owner, the slice, the tile and the decoding order.
  CodingStructure* cs      = nullptr;
  Slice*           slice   = nullptr;
  uint32_t         tileIdx = 0;
  uint32_t         idx     = 0;   // 1-based position in the structure's list
  ChannelType      chType  = CHANNEL_TYPE_LUMA;

  // Fields by size, so that little is lost to alignment: a picture keeps
  // every unit.
  PredMode  predMode         = NUMBER_OF_PREDICTION_MODES;
  TreeType  treeType         = TREE_D;
  ModeType  modeType         = MODE_TYPE_ALL;
  uint64_t  splitSeries      = 0;   // 5 bits per tree level
  uint64_t  modeTypeSeries   = 0;
  int       affineType       = 0;
  int       bdpcmMode        = 0;
  uint32_t  lfnstIdx         = 0;
  Position  sharedRegionPos  = Position(-1, -1);
  Size      sharedRegionSize = Size(~0u, ~0u);
  uint8_t   depth            = 0;
  uint8_t   qtDepth          = 0;
  uint8_t   btDepth          = 0;
  uint8_t   mtDepth          = 0;
  int8_t    chromaQpAdj      = 0;
  int8_t    qp               = 0;
  bool      skip             = false;
  bool      mmvdSkip         = false;
  bool      affine           = false;
  bool      triangle         = false;
  bool      transQuantBypass = false;
  bool      ipcm             = false;
  uint8_t   imv              = 0;
  bool      rootCbf          = true;
  uint8_t   sbtInfo          = 0;
  uint8_t   mtsFlag          = 0;
  uint8_t   gbiIdx           = 2;
  bool      mipFlag          = false;
  uint8_t   smvdMode         = 0;
  uint8_t   ispMode          = 0;

  CodingUnit*     next    = nullptr;
  PredictionUnit* firstPU = nullptr;
  PredictionUnit* lastPU  = nullptr;
  TransformUnit*  firstTU = nullptr;
  TransformUnit*  lastTU  = nullptr;

  CodingUnit() = default;
  explicit CodingUnit(const UnitArea& unit) : UnitArea(unit) {}
  CodingUnit(ChromaFormat fmt, const Area& area) : UnitArea(fmt, area) {}

  // Start values of everything but the links, the owner and the channel.
  void initData();
  // Copies the coding data, not the area, the links or the owner.
  CodingUnit& operator=(const CodingUnit& other);

  // The palette, taken on the first write access; a unit that never took
  // one reads an empty palette.
  PaletteData&       paletteData() { return m_palette.get(); }
  const PaletteData& paletteData() const { return m_palette.get(); }

  bool      isSepTree() const;
  bool      checkCCLMAllowed() const;
  uint8_t   checkAllowedSbt() const;
  PartSplit getSbtTuSplit() const;

private:
  SideRecord<PaletteData> m_palette;
};

// ---------------------------------------------------------------------------
// Prediction unit
// ---------------------------------------------------------------------------

struct IntraPredictionData
{
  uint32_t intraDir[MAX_NUM_CHANNEL_TYPE] = { 1, 0 };   // [channel]; chroma 70 takes the luma mode
  int      multiRefIdx                    = 0;
};

// The decoder-side refinement offset of one sub-block, in 1/16 luma
// sample, held until the picture's motion field takes it. The search moves
// at most two samples and the sub-sample step adds at most half of one, so
// both parts fit 8 bits; anything else is refused.
class RefinementOffset
{
public:
  int8_t hor = 0;
  int8_t ver = 0;

  RefinementOffset() = default;
  RefinementOffset(const Mv& mv);   // implicit: set and read like the vector it is

  operator Mv() const { return Mv(hor, ver); }
  bool operator==(const Mv& o) const { return Mv(*this) == o; }
  void setZero() { hor = ver = 0; }
};

// The refinement offsets of a unit's sub-blocks, apart from the record:
// only units the decoder-side search refines use them.
class RefinementOffsets
{
public:
  static const size_t COUNT = 64;

  RefinementOffset& operator[](size_t k) { return m_offsets.get()[k]; }
  RefinementOffset  operator[](size_t k) const { return m_offsets.get()[k]; }

private:
  SideRecord<std::array<RefinementOffset, COUNT>> m_offsets;
};

struct InterPredictionData
{
  // Fields by size, as in the coding unit.
  Mv       mvd[2];                             // [list]
  Mv       mv[2];                              // [list]
  Mv       mvdAffi[2][3];                      // [list][control point]
  Mv       mvAffi[2][3];                       // [list][control point]
  Mv       bv;
  Mv       bvd;
  // The motion each triangle partition was predicted with, one list each
  // ([partition]): the motion field holds only the combined motion along
  // the split, which covers the whole of a unit 4 samples wide or high.
  MvField  triangleMotion[2];
  uint32_t mmvdMergeIdx      = ~0u;
  int      mergeType         = 0;
  int16_t  refIdx[2]         = { -1, -1 };     // [list]
  bool     mergeFlag         = false;
  bool     regularMergeFlag  = false;
  uint8_t  mergeIdx          = 255;
  uint8_t  triangleSplitDir  = 255;
  uint8_t  triangleMergeIdx0 = 255;
  uint8_t  triangleMergeIdx1 = 255;
  uint8_t  triangleInterDir[2] = { 0, 0 };     // [partition] 1 list 0, 2 list 1; 0 before reconstruction
  bool     mmvdMergeFlag     = false;
  uint8_t  interDir          = 255;
  uint8_t  mvpIdx[2]         = { 255, 255 };   // [list]
  uint8_t  mvpNum[2]         = { 255, 255 };   // [list]
  bool     mvRefine          = false;
  bool     mhIntraFlag       = false;
  uint8_t  mmvdEncOptMode    = 0;              // merge-with-MVD option of the merge list; 0 once a merge candidate is set
  RefinementOffsets mvdL0SubPu;                // [refinement sub-block]
};

struct PredictionUnit : public UnitArea, public IntraPredictionData, public InterPredictionData
{
  CodingUnit*      cu               = nullptr;
  CodingStructure* cs               = nullptr;
  ChannelType      chType           = CHANNEL_TYPE_LUMA;
  uint32_t         idx              = 0;
  Position         sharedRegionPos  = Position(-1, -1);
  Size             sharedRegionSize = Size(~0u, ~0u);
  PredictionUnit*  next             = nullptr;

  PredictionUnit() = default;
  explicit PredictionUnit(const UnitArea& unit) : UnitArea(unit) {}
  PredictionUnit(ChromaFormat fmt, const Area& area) : UnitArea(fmt, area) {}

  void initData();

  PredictionUnit& operator=(const IntraPredictionData& other);
  PredictionUnit& operator=(const InterPredictionData& other);
  PredictionUnit& operator=(const PredictionUnit& other);
  PredictionUnit& operator=(const MotionInfo& mi);

  // The structure's motion field at the unit (inline, with the structure).
  inline const MotionInfo& getMotionInfo() const;
  inline const MotionInfo& getMotionInfo(const Position& pos) const;
  AreaBuf<MotionInfo>       getMotionBuf();
  AreaBuf<const MotionInfo> getMotionBuf() const;

private:
  [[noreturn, gnu::cold]] static void xThrowMotionOutside();
};

// ---------------------------------------------------------------------------
// Transform unit
// ---------------------------------------------------------------------------

// The decoding stages of a unit's coefficients kept for display.
enum CoeffStage : uint8_t
{
  COEFF_LEVELS      = 0,   // as parsed
  COEFF_DEQUANTISED = 1,
  COEFF_LFNST       = 2,   // after the inverse low-frequency non-separable transform
  NUM_COEFF_STAGES  = 3
};

// A read-only view of one stage of a unit's component coefficients, however
// they are held: a slice of a 32-bit plane while the picture is decoded, or
// once it is packed, the rectangle at the top left of the block that holds
// every non-zero value, in 8, 16 or 32 bits. Positions outside read 0.
class CoeffView
{
public:
  CoeffView() = default;
  // data: keptWidth x keptHeight values of the given bytes each, row by row.
  CoeffView(const void* data, uint8_t bytes, SizeType blockWidth, SizeType blockHeight, SizeType keptWidth,
            SizeType keptHeight)
    : width(blockWidth), height(blockHeight), m_data(data), m_bytes(bytes), m_keptWidth(keptWidth),
      m_keptHeight(keptHeight)
  {
  }

  TCoeff at(int x, int y) const
  {
    if (uint32_t(x) >= m_keptWidth || uint32_t(y) >= m_keptHeight)
    {
      return 0;
    }
    const size_t i = size_t(y) * m_keptWidth + size_t(x);
    return m_bytes == 1   ? TCoeff(static_cast<const int8_t*>(m_data)[i])
           : m_bytes == 2 ? TCoeff(static_cast<const int16_t*>(m_data)[i])
                          : static_cast<const TCoeff*>(m_data)[i];
  }

  SizeType width  = 0;
  SizeType height = 0;

private:
  const void* m_data       = nullptr;
  uint8_t     m_bytes      = sizeof(TCoeff);
  SizeType    m_keptWidth  = 0;
  SizeType    m_keptHeight = 0;
};

struct TransformUnit : public UnitArea
{
  CodingUnit*      cu         = nullptr;
  CodingStructure* cs         = nullptr;
  ChannelType      chType     = CHANNEL_TYPE_LUMA;
  int              chromaAdj  = 0;
  uint8_t          depth      = 0;
  uint8_t          mtsIdx     = 0;
  bool             noResidual = false;
  uint8_t          jointCbCr  = 0;
  uint8_t          cbf[MAX_NUM_TBLOCKS]       = { 0, 0, 0 };   // bit d: coded at transform depth d
  int              rdpcm[MAX_NUM_TBLOCKS]     = { 3, 3, 3 };
  int8_t           compAlpha[MAX_NUM_TBLOCKS] = { 0, 0, 0 };
  // Where the parsed levels of each block lie: every level from row
  // levelRows[c] on and from column levelColumns[c] on is zero. Set by the
  // residual parser; 0 (as a unit starts) means not known.
  uint8_t levelRows[MAX_NUM_TBLOCKS]    = { 0, 0, 0 };
  uint8_t levelColumns[MAX_NUM_TBLOCKS] = { 0, 0, 0 };

  uint32_t       idx  = 0;
  TransformUnit* next = nullptr;
  TransformUnit* prev = nullptr;

  TransformUnit() = default;
  explicit TransformUnit(const UnitArea& unit) : UnitArea(unit) {}
  TransformUnit(ChromaFormat fmt, const Area& area) : UnitArea(fmt, area) {}

  void initData();
  // Points the six buffer sets into the structure's planes; the argument
  // order differs from the field order.
  void init(TCoeff** coeffs, TCoeff** coeffsDQ, TCoeff** coeffsLfnst, Pel** pcm, Pel** runLength, bool** runType);

  TransformUnit& operator=(const TransformUnit& other);
  void           copyComponentFrom(const TransformUnit& other, const ComponentID compID);
  void           checkTuNoResidual(unsigned idx);
  int            getTbAreaAfterCoefZeroOut(ComponentID compID) const;

  // The 32-bit planes of a unit being decoded; a packed unit's coefficients
  // are read through coeffView only.
  CoeffBuf            getCoeffs(ComponentID id) { return xCoeffs<TCoeff>(coeffs, id); }
  CCoeffBuf           getCoeffs(ComponentID id) const { return xCoeffs<const TCoeff>(coeffs, id); }
  CoeffBuf            getescapeValue(ComponentID id) { return getCoeffs(id); }
  CCoeffBuf           getescapeValue(ComponentID id) const { return getCoeffs(id); }
  CoeffBuf            getCoeffsDQ(ComponentID id) { return xCoeffs<TCoeff>(coeffsDQ, id); }
  CCoeffBuf           getCoeffsDQ(ComponentID id) const { return xCoeffs<const TCoeff>(coeffsDQ, id); }
  CoeffBuf            getCoeffsLfnst(ComponentID id) { return xCoeffs<TCoeff>(coeffsLfnst, id); }
  CCoeffBuf           getCoeffsLfnst(ComponentID id) const { return xCoeffs<const TCoeff>(coeffsLfnst, id); }
  // Any stage, packed or not. While the unit is decoded, a plane never
  // allocated gives an empty view.
  CoeffView           coeffView(ComponentID id, CoeffStage stage) const;
  // Called by the structure's packing: the stage's slice becomes the kept
  // rectangle at data, of values of the given bytes (data aligned for the
  // unit's 32-bit slice pointers; null when nothing is kept), and the unit's
  // coefficients are read through coeffView.
  void                setKeptCoeffs(ComponentID id, CoeffStage stage, const void* data, uint8_t bytes,
                                    SizeType keptWidth, SizeType keptHeight);
  // Called by the packing of a decode that keeps no coefficients: as
  // setKeptCoeffs with nothing kept, for every stage and component.
  void                dropCoeffs();
  PelBuf              getPcmbuf(ComponentID id) { return xView<Pel>(pcmBuf, id); }
  CPelBuf             getPcmbuf(ComponentID id) const { return xView<const Pel>(pcmBuf, id); }
  PelBuf              getcurPLTIdx(ComponentID id) { return getPcmbuf(id); }
  CPelBuf             getcurPLTIdx(ComponentID id) const { return getPcmbuf(id); }
  PelBuf              getrunLength(ComponentID id) { return xView<Pel>(runLength, id); }
  CPelBuf             getrunLength(ComponentID id) const { return xView<const Pel>(runLength, id); }
  AreaBuf<bool>       getrunType(ComponentID id) { return xView<bool>(runType, id); }
  AreaBuf<const bool> getrunType(ComponentID id) const { return xView<const bool>(runType, id); }
  Pel**  getPLTIndex() { return pcmBuf; }
  Pel**  getRunLens() { return runLength; }
  bool** getRunTypes() { return runType; }

  int  getChromaAdj() const { return chromaAdj; }
  void setChromaAdj(int adj) { chromaAdj = adj; }

  // Not owned: slices of the coding structure's planes, block-sized, the
  // block width as stride.
  TCoeff* coeffs[MAX_NUM_TBLOCKS]      = { nullptr, nullptr, nullptr };
  Pel*    pcmBuf[MAX_NUM_TBLOCKS]      = { nullptr, nullptr, nullptr };
  TCoeff* coeffsDQ[MAX_NUM_TBLOCKS]    = { nullptr, nullptr, nullptr };
  TCoeff* coeffsLfnst[MAX_NUM_TBLOCKS] = { nullptr, nullptr, nullptr };
  bool*   runType[MAX_NUM_TBLOCKS]     = { nullptr, nullptr, nullptr };
  Pel*    runLength[MAX_NUM_TBLOCKS]   = { nullptr, nullptr, nullptr };

private:
  template<typename T>
  AreaBuf<T> xCoeffs(TCoeff* const* planes, ComponentID id) const
  {
    if (ORVO_UNLIKELY(m_coeffsPacked))
    {
      xPackedAccess();
    }
    return xView<T>(planes, id);
  }
  [[noreturn]] void xPackedAccess() const;
  TCoeff**          xStage(CoeffStage stage);
  TCoeff* const*    xStage(CoeffStage stage) const;

  // Of a packed unit: how each stage of each component is kept.
  struct KeptSlice
  {
    uint8_t width  = 0;
    uint8_t height = 0;
    uint8_t bytes  = sizeof(TCoeff);
  };
  KeptSlice m_kept[NUM_COEFF_STAGES][MAX_NUM_TBLOCKS];
  bool      m_coeffsPacked = false;

  // The block is fetched first, so a component the unit does not hold
  // raises the bounds error before any plane pointer is read.
  // A plane the stream's tools never use is not allocated: its view is empty.
  template<typename T, typename P>
  AreaBuf<T> xView(P* const* planes, ComponentID id) const
  {
    const CompArea& block = blocks[id];
    return planes[id] == nullptr ? AreaBuf<T>(nullptr, 0u, 0u) : AreaBuf<T>(planes[id], block);
  }

  void xCopyComponent(const TransformUnit& other, ComponentID id, const char* func, int line);
};

// ---------------------------------------------------------------------------
// Ranges of units along their next links; end excluded, end may be null
// ---------------------------------------------------------------------------

template<typename T>
class UnitIterator
{
public:
  explicit UnitIterator(T* unit) : m_unit(unit) {}

  T& operator*() const { return *m_unit; }
  T* operator->() const { return m_unit; }
  UnitIterator& operator++()
  {
    m_unit = m_unit->next;
    return *this;
  }
  bool operator==(const UnitIterator& o) const { return m_unit == o.m_unit; }
  bool operator!=(const UnitIterator& o) const { return m_unit != o.m_unit; }

private:
  T* m_unit;
};

template<typename T>
struct UnitTraverser
{
  T* first = nullptr;
  T* last  = nullptr;   // the unit after the range

  UnitTraverser() = default;
  UnitTraverser(T* f, T* l) : first(f), last(l) {}

  UnitIterator<T> begin() const { return UnitIterator<T>(first); }
  UnitIterator<T> end() const { return UnitIterator<T>(last); }
};

typedef UnitTraverser<CodingUnit>           CUTraverser;
typedef UnitTraverser<PredictionUnit>       PUTraverser;
typedef UnitTraverser<TransformUnit>        TUTraverser;
typedef UnitTraverser<const CodingUnit>     cCUTraverser;
typedef UnitTraverser<const PredictionUnit> cPUTraverser;
typedef UnitTraverser<const TransformUnit>  cTUTraverser;
