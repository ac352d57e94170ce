#pragma once
// The decoded units of a picture (or of a sub-area) with per-channel maps at
// 4x4 luma granularity that find the unit covering any position, and the
// per-picture data the decoding tools write and the viewer reads back:
// prediction, residual and reconstruction views, coefficient planes at
// every decoding stage, the motion field, the history-based candidate lists
// and the palette predictor.

#include "Buffer.h"
#include "KeptValues.h"
#include "MotionInfo.h"
#include "PageMemory.h"
#include "ParameterSets.h"
#include "SAOParams.h"
#include "Unit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

class Picture;
class PreCalcValues;
class Slice;

enum PictureType : int32_t
{
  PIC_RECONSTRUCTION       = 0,
  PIC_ORIGINAL             = 1,
  PIC_TRUE_ORIGINAL        = 2,
  PIC_PREDICTION           = 3,
  PIC_RESIDUAL             = 4,
  PIC_ORG_RESI             = 5,
  PIC_RECON_WRAP           = 6,
  NUM_PIC_TYPES            = 7
};

// Shifts from a component's sample grid to the grid of map entries.
struct UnitScale
{
  int xShift    = 0;
  int yShift    = 0;
  int areaShift = 0;

  UnitScale() = default;
  UnitScale(int sx, int sy) : xShift(sx), yShift(sy), areaShift(sx + sy) {}

  // Positions shift arithmetically, sizes logically.
  Position scale(const Position& p) const { return Position(p.x >> xShift, p.y >> yShift); }
  Size     scale(const Size& s) const { return Size(s.width >> xShift, s.height >> yShift); }
  uint64_t scaleArea(uint64_t samples) const { return samples >> areaShift; }
};

// [chroma format][component]
extern const UnitScale g_unitScaleTable[NUM_CHROMA_FORMAT][MAX_NUM_COMPONENT];
// The motion field's grid: one entry per 4x4 luma unit.
extern const UnitScale g_miScaling;

// A pool of unit objects. Units are made in slabs of SLAB_BYTES (large
// blocks of their own, see PageMemory.h), each constructed when it is first
// handed out; released units are handed out again, the last released first.
template<typename T, size_t SLAB_BYTES = LARGE_PAGE_BYTES>
class dynamic_cache
{
public:
  static constexpr size_t UNITS_PER_SLAB = SLAB_BYTES / sizeof(T);
  static_assert(UNITS_PER_SLAB > 0, "A slab must hold a unit");

  dynamic_cache() = default;
  ~dynamic_cache() { deleteIdle(); }
  dynamic_cache(const dynamic_cache&)            = delete;
  dynamic_cache& operator=(const dynamic_cache&) = delete;

  T* acquire()
  {
    if (!m_idle.empty())
    {
      T* unit = m_idle.back();
      m_idle.pop_back();
      const size_t left = m_idle.size();
      if (left > 0)
      {
        xPrefetch(m_idle[left - 1]);
      }
      if (left > IDLE_AHEAD)
      {
        __builtin_prefetch(&m_idle[left - 1 - IDLE_AHEAD]);
      }
      return unit;
    }
    // Only the newest slab can have room.
    if (m_slabs.empty() || m_slabs.back().made == UNITS_PER_SLAB)
    {
      xAddSlab();
    }
    Slab& slab = m_slabs.back();
    T*    unit = new (slab.units + slab.made) T();
    slab.made++;
    return unit;
  }
  void release(T* unit) { m_idle.push_back(unit); }
  void releaseAll(std::vector<T*>& units) { m_idle.insert(m_idle.end(), units.begin(), units.end()); }

  // Frees every slab whose units are all idle; units lent to structures
  // stay valid and may be handed back later.
  void deleteIdle()
  {
    const size_t        none = m_slabs.size();
    std::vector<size_t> idle(none + 1, 0);
    const auto          slabOf = xSlabFinder();
    for (const T* unit: m_idle)
    {
      idle[slabOf(unit)]++;
    }
    const auto goes = [&](size_t i) { return i != none && idle[i] == m_slabs[i].made; };
    m_idle.erase(std::remove_if(m_idle.begin(), m_idle.end(), [&](const T* unit) { return goes(slabOf(unit)); }),
                 m_idle.end());
    size_t kept = 0;
    for (size_t i = 0; i < none; i++)
    {
      if (goes(i))
      {
        std::destroy_n(m_slabs[i].units, m_slabs[i].made);
        freeBlock(m_slabs[i].units);
      }
      else
      {
        m_slabs[kept++] = m_slabs[i];
      }
    }
    m_slabs.resize(kept);
    m_idle.shrink_to_fit();
  }
  size_t idleCount() const { return m_idle.size(); }
  size_t slabCount() const { return m_slabs.size(); }

private:
  struct Slab
  {
    T*     units;
    size_t made;
  };

  // An idle unit was last used pictures ago and is out of the caches: the
  // next one handed out is requested while its user works with this one.
  // The idle list is read backwards; its entries are requested a few
  // cache lines ahead.
  static constexpr size_t IDLE_AHEAD = 32;
  static void xPrefetch(const T* unit)
  {
    const char* bytes = reinterpret_cast<const char*>(unit);
    for (size_t i = 0; i < sizeof(T); i += 64)
    {
      __builtin_prefetch(bytes + i, 1);
    }
  }

  // The index of the slab holding a unit, or the number of slabs for a
  // unit that is not this pool's.
  auto xSlabFinder() const
  {
    std::vector<size_t> order(m_slabs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const std::less<const T*> before;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return before(m_slabs[a].units, m_slabs[b].units); });
    return [this, order, before](const T* unit) {
      const auto next = std::upper_bound(order.begin(), order.end(), unit,
                                         [&](const T* u, size_t i) { return before(u, m_slabs[i].units); });
      if (next == order.begin())
      {
        return m_slabs.size();
      }
      const Slab& slab = m_slabs[*(next - 1)];
      return before(unit, slab.units + slab.made) ? *(next - 1) : m_slabs.size();
    };
  }

  void xAddSlab()
  {
    void* block = allocateBlock(SLAB_BYTES, std::max(alignof(T), sizeof(void*)), false);
    if (block == nullptr)
    {
      throw std::bad_alloc();
    }
    try
    {
      m_slabs.push_back(Slab{ static_cast<T*>(block), 0 });
    }
    catch (...)
    {
      freeBlock(block);
      throw;
    }
  }

  std::vector<Slab> m_slabs;
  std::vector<T*>   m_idle;
};

struct UnitCache
{
  dynamic_cache<CodingUnit>     cuPool;
  dynamic_cache<PredictionUnit> puPool;
  dynamic_cache<TransformUnit>  tuPool;
};

// The process-wide unit pools. The pool object itself is never destroyed,
// so a structure that dies during static destruction can still hand its
// units back; the idle units are deleted at exit.
extern UnitCache& g_globalUnitCache;

// Palette predictor.
struct PLTBuf
{
  uint32_t curPLTSize[MAX_NUM_COMPONENT];                // [component] entries; 2 is carried along
  Pel      curPLT[MAX_NUM_COMPONENT][MAXPLTPREDSIZE];    // [component][entry]
};

typedef CUTraverser  CURange;
typedef PUTraverser  PURange;
typedef TUTraverser  TURange;
typedef cCUTraverser cCURange;
typedef cPUTraverser cPURange;
typedef cTUTraverser cTURange;

typedef static_vector<MotionInfo, 5> LutMotionCand;

class Partitioner;

class CodingStructure
{
public:
  UnitArea         area;
  Picture*         picture = nullptr;
  CodingStructure* parent  = nullptr;
  Slice*           slice   = nullptr;
  UnitScale        unitScale[MAX_NUM_COMPONENT];
  int              baseQp                          = 0;
  int              prevQp[MAX_NUM_CHANNEL_TYPE]    = { 0, 0 };
  int              currQp[MAX_NUM_CHANNEL_TYPE]    = { 0, 0 };
  int              chromaQpAdj                     = 0;
  bool             lossless                        = false;
  // Shared with the slices, so a picture kept for display keeps its sets.
  std::shared_ptr<const SPS>                        sps;
  std::shared_ptr<const PPS>                        pps;
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alfAps;
  std::shared_ptr<APS>                              lmcsAps;
  // Read through a plain pointer in the decoding loops; bindPreCalc keeps
  // the values alive beside it.
  const PreCalcValues* preCalc = nullptr;

  // The PPS's derived values, shared: an activation of the same PPS under a
  // replaced SPS derives new ones while this structure's picture may still
  // be shown and inspected.
  void bindPreCalc(const std::shared_ptr<const PreCalcValues>& values)
  {
    m_preCalcOwner = values;
    preCalc        = values.get();
  }

  // Search bookkeeping of the encoder-side structure operations.
  double   cost              = 0.0;
  bool     useDeblockCost    = false;
  double   deblockCostOffset = 0.0;
  double   lumaCost          = 0.0;
  uint64_t fracBits          = 0;
  uint64_t distortion        = 0;
  uint64_t interHadCost      = 0;

  TreeType treeType = TREE_D;   // given to new coding units
  ModeType modeType = MODE_TYPE_ALL;

  std::vector<CodingUnit*>     cus;
  std::vector<PredictionUnit*> pus;
  std::vector<TransformUnit*>  tus;

  LutMotionCand hmvpCands;
  LutMotionCand hmvpIbcCands;
  PLTBuf        palettePredictor;
  bool          resetIbcBuffer = false;

  CodingStructure(dynamic_cache<CodingUnit>& cuPool, dynamic_cache<PredictionUnit>& puPool,
                  dynamic_cache<TransformUnit>& tuPool);
  ~CodingStructure();
  CodingStructure(const CodingStructure&)            = delete;
  CodingStructure& operator=(const CodingStructure&) = delete;

  void create(const ChromaFormat& chromaFormat, const Area& lumaArea, bool isTopLayer);
  void create(const UnitArea& unit, bool isTopLayer);
  void destroy();
  void initStructData(const int& qp, const bool& lossless, const bool& skipMotionField);
  void allocateVectorsAtPicLevel();

  CodingUnit&     addCU(const UnitArea& unit, const ChannelType chType);
  PredictionUnit& addPU(const UnitArea& unit, const ChannelType chType);
  TransformUnit&  addTU(const UnitArea& unit, const ChannelType chType);

  // A position inside the structure is looked up inline, since parsing and
  // filtering ask for neighbours per block; anything else (a position of the
  // parent, a chroma-tree structure asked for luma, intra sub-partitions)
  // takes the general path.
  CodingUnit* getCU(const Position& pos, const ChannelType chType)
  {
    return xInCuMap(pos, chType) ? xUnitAt(m_cuIndexMap, cus, pos, chType) : xGetCU(pos, chType);
  }
  const CodingUnit* getCU(const Position& pos, const ChannelType chType) const
  {
    CodingStructure* self = const_cast<CodingStructure*>(this);
    return xInCuMap(pos, chType) ? xUnitAt(self->m_cuIndexMap, cus, pos, chType) : self->xGetCU(pos, chType, true);
  }
  CodingUnit*     getLumaCU(const Position& pos);
  PredictionUnit* getPU(const Position& pos, const ChannelType chType)
  {
    return xInMap(pos, chType) ? xUnitAt(m_puIndexMap, pus, pos, chType) : xGetPU(pos, chType);
  }
  const PredictionUnit* getPU(const Position& pos, const ChannelType chType) const
  {
    return const_cast<CodingStructure*>(this)->getPU(pos, chType);
  }
  TransformUnit* getTU(const Position& pos, const ChannelType chType, const int subTuIdx = -1)
  {
    return xLookupTU(pos, chType, subTuIdx, false);
  }
  const TransformUnit* getTU(const Position& pos, const ChannelType chType, const int subTuIdx = -1) const
  {
    return const_cast<CodingStructure*>(this)->xLookupTU(pos, chType, subTuIdx, true);
  }

  // The neighbour at pos when the current unit may use it: same slice and
  // tile, not later in decoding order, and not in a CTU column to the
  // right under wavefront parallel processing.
  const CodingUnit* getCURestricted(const Position& pos, const CodingUnit& curCu, const ChannelType chType) const;
  const CodingUnit* getCURestricted(const Position& pos, const Position curPos, const unsigned curSliceIdx,
                                    const unsigned curTileIdx, const ChannelType chType) const;
  const PredictionUnit* getPURestricted(const Position& pos, const PredictionUnit& curPu,
                                        const ChannelType chType) const;
  const TransformUnit*  getTURestricted(const Position& pos, const TransformUnit& curTu,
                                        const ChannelType chType) const;

  CURange  traverseCUs(const UnitArea& unit, const ChannelType chType);
  cCURange traverseCUs(const UnitArea& unit, const ChannelType chType) const;
  PURange  traversePUs(const UnitArea& unit, const ChannelType chType);
  cPURange traversePUs(const UnitArea& unit, const ChannelType chType) const;
  TURange  traverseTUs(const UnitArea& unit, const ChannelType chType);
  cTURange traverseTUs(const UnitArea& unit, const ChannelType chType) const;

  bool isDecomp(const Position& pos, const ChannelType chType)
  {
    return xInMap(pos, chType) ? m_decodedMap[chType][xEntry(pos, chType)] : xIsDecomp(pos, chType);
  }
  bool isDecomp(const Position& pos, const ChannelType chType) const
  {
    return const_cast<CodingStructure*>(this)->isDecomp(pos, chType);
  }
  void setDecomp(const CompArea& area, const bool isCoded = true);
  void setDecomp(const UnitArea& area, const bool isCoded = true);

  void clearTUs();
  void clearPUs();
  void clearCUs();
  void releaseIntermediateData();
  // Once the picture is decoded, for a decode that displays nothing of it:
  // hands its units and their maps, cleared, to the pools, for the next
  // picture to take instead of fresh memory; nothing can be looked up by
  // position until initStructData takes maps again. What later pictures
  // read of it stays: the motion field, the slices and the parameter sets.
  void releaseUnits();
  void clearCuPuTuIdxMap(const UnitArea& area, uint32_t numCu, uint32_t numPu, uint32_t numTu,
                         uint32_t* pOffset);

  // Buffers by picture type; at picture level the first three are views
  // of the picture's own buffers.
  PelBuf       getBuf(const CompArea& blk, const PictureType& type);
  CPelBuf      getBuf(const CompArea& blk, const PictureType& type) const;
  PelUnitBuf   getBuf(const UnitArea& unit, const PictureType& type);
  CPelUnitBuf  getBuf(const UnitArea& unit, const PictureType& type) const;

  PelBuf       getPredBuf(const CompArea& blk) { return getBuf(blk, PIC_PREDICTION); }
  CPelBuf      getPredBuf(const CompArea& blk) const { return getBuf(blk, PIC_PREDICTION); }
  PelUnitBuf   getPredBuf(const UnitArea& unit) { return getBuf(unit, PIC_PREDICTION); }
  CPelUnitBuf  getPredBuf(const UnitArea& unit) const { return getBuf(unit, PIC_PREDICTION); }
  PelBuf       getResiBuf(const CompArea& blk) { return getBuf(blk, PIC_RESIDUAL); }
  CPelBuf      getResiBuf(const CompArea& blk) const { return getBuf(blk, PIC_RESIDUAL); }
  PelUnitBuf   getResiBuf(const UnitArea& unit) { return getBuf(unit, PIC_RESIDUAL); }
  CPelUnitBuf  getResiBuf(const UnitArea& unit) const { return getBuf(unit, PIC_RESIDUAL); }
  PelBuf       getRecoBuf(const CompArea& blk) { return getBuf(blk, PIC_RECONSTRUCTION); }
  CPelBuf      getRecoBuf(const CompArea& blk) const { return getBuf(blk, PIC_RECONSTRUCTION); }
  PelUnitBuf   getRecoBuf(const UnitArea& unit) { return getBuf(unit, PIC_RECONSTRUCTION); }
  CPelUnitBuf  getRecoBuf(const UnitArea& unit) const { return getBuf(unit, PIC_RECONSTRUCTION); }
  PelBuf       getOrgResiBuf(const CompArea& blk) { return getBuf(blk, PIC_ORG_RESI); }
  CPelBuf      getOrgResiBuf(const CompArea& blk) const { return getBuf(blk, PIC_ORG_RESI); }
  PelUnitBuf   getOrgResiBuf(const UnitArea& unit) { return getBuf(unit, PIC_ORG_RESI); }
  CPelUnitBuf  getOrgResiBuf(const UnitArea& unit) const { return getBuf(unit, PIC_ORG_RESI); }
  PelBuf       getOrgBuf(const CompArea& blk) { return getBuf(blk, PIC_ORIGINAL); }
  CPelBuf      getOrgBuf(const CompArea& blk) const { return getBuf(blk, PIC_ORIGINAL); }
  PelUnitBuf   getOrgBuf(const UnitArea& unit) { return getBuf(unit, PIC_ORIGINAL); }
  CPelUnitBuf  getOrgBuf(const UnitArea& unit) const { return getBuf(unit, PIC_ORIGINAL); }
  PelBuf       getOrgBuf(const ComponentID& compID);
  CPelBuf      getOrgBuf(const ComponentID& compID) const;
  PelUnitBuf   getOrgBuf();
  CPelUnitBuf  getOrgBuf() const;

  void rebindPicBufs();
  // For a decode that shows no picture's prediction or residual: instead of
  // views of the picture's planes, the structure has planes of one CTU,
  // which startCtu moves to each CTU and which stay in the caches. No unit
  // reads these stages outside its own CTU. rebindPicBufs returns to views.
  void createCtuStages(unsigned ctuSize);
  // Whether the prediction and residual stages are such per-CTU planes.
  bool hasCtuStages() const { return m_ctuStages; }
  // The PCM plane (also the palette index map) and the palette run planes
  // only when the stream's tools can use them. With perCtu the coefficient
  // planes hold the units of one CTU only (preCalc gives its size), a few
  // hundred kB that stay in the caches instead of planes of the picture's
  // size: packDecodedCoeffs must then free them before the next CTU's units
  // are added. With per-CTU stages (createCtuStages first) only the levels
  // have planes: the later stages are the viewer's, and units' views of
  // them are empty.
  void createCoeffs(bool withPcm = true, bool withPalette = true, bool perCtu = false);
  void destroyCoeffs();
  // Moves the coefficients of the units added since the last packing out of
  // the planes, which are then clear for the next units: of each slice only
  // the rectangle holding its non-zero values is kept, in as few bytes as
  // they all fit, and a stage equal to the one before (post-LFNST without
  // LFNST, dequantised of a lossless unit) shares its storage; units'
  // coefficient views give the same values. Nothing writes these units'
  // coefficients anymore.
  void packDecodedCoeffs();
  // Before a CTU's units are added: packs the coefficients of the units
  // before, moves per-CTU prediction and residual planes to the CTU and
  // clears its motion entries when they are left to it (clearMotionPerCtu).
  void startCtu(const UnitArea& ctuArea);
  // For a picture about to be decoded (preCalc gives the CTU size): instead
  // of clearing the whole motion field up front, startCtu clears each CTU's
  // entries just before its units write theirs, while they are still in
  // the caches, and completeMotionField the CTUs no slice reached. Until
  // then the entries of CTUs not started are stale. Nothing reads them: the
  // picture's own motion is read at the units that wrote it or at their
  // neighbours' units, all in started CTUs, and other pictures' motion only
  // as a slice's reference, which the slice completes first (a damaged
  // stream may even make the picture its own reference).
  void clearMotionPerCtu();
  void completeMotionField();
  // Zeroes what a unit leaves unwritten of the prediction and residual
  // planes, which are not cleared between pictures: the residual of a unit
  // that codes none and, with prediction, the prediction of one that
  // predicts nothing (PCM, palette). Every other unit writes both.
  void clearUnwrittenStages(const UnitArea& unit, bool prediction);
  // Once the picture is decoded: packs the remaining units' coefficients,
  // moves what the units wrote of PCM and palette data into storage sized
  // to it and hands the planes, cleared, to the next picture. PCM and
  // palette slices of units without such data view a shared zero block.
  // The next initStructData takes planes again and keeps the storage for
  // the next packing.
  void packCoeffs();
  // Bytes of coefficient storage the structure holds: the planes and what
  // its packed units kept, or once the picture is packed, only the latter.
  size_t coeffStorageBytes() const;

  AreaBuf<MotionInfo>       getMotionBuf(const Area& lumaArea);
  AreaBuf<const MotionInfo> getMotionBuf(const Area& lumaArea) const;
  // Requests the entries of the unit maps under an area (the part inside the
  // structure), for a pass over the picture's units that will look them up
  // soon or for a CTU whose units are added next.
  void prefetchUnitMaps(const UnitArea& unit) const;
  // Looked up per block by motion derivation and deblocking: inline.
  MotionInfo&               getMotionInfo(const Position& lumaPos)
  {
    return m_motionField[xMotionIndex(lumaPos, false)];
  }
  const MotionInfo&         getMotionInfo(const Position& lumaPos) const
  {
    return m_motionField[xMotionIndex(lumaPos, true)];
  }

  void addMiToLut(LutMotionCand& lut, const MotionInfo& mi);

  void resetPrevPLT(PLTBuf& predictor);
  void reorderPrevPLT(PLTBuf& predictor, uint32_t curPLTSize[MAX_NUM_CHANNEL_TYPE + 1],
                      Pel curPLT[MAX_NUM_COMPONENT][MAXPLTSIZE], const PaletteReuseFlags reuseflag[],
                      uint32_t compBegin, uint32_t numComp, bool jointPLT);

  uint32_t cuCount() const { return m_cuCount; }
  uint32_t puCount() const { return m_puCount; }
  uint32_t tuCount() const { return m_tuCount; }

  // 0 inherit the parent's mode type, 1 intra only without a flag, 2 read the mode-constraint flag.
  int signalModeCons(const PartSplit split, Partitioner& partitioner, const ModeType modeTypeParent) const;

  // Sub-structures: scratch copies of part of this structure for coding-
  // and transform-unit trials. A sub-structure is created once with its
  // size and moved to each trial area; the winner's content is taken over.
  void initSubStructure(CodingStructure& sub, const ChannelType chType, const UnitArea& subArea,
                        const bool& isTuEnc);
  void useSubStructure(const CodingStructure& sub, const ChannelType chType, const UnitArea& subArea,
                       const bool cpyPred, const bool cpyReco, const bool cpyOrgResi, const bool cpyResi);
  // Copies the content of a structure of the same area.
  void copyStructure(const CodingStructure& other, const ChannelType chType, const bool copyTUs,
                     const bool copyRecoBuf);

private:
  void createInternals(const UnitArea& unit, bool isTopLayer);
  size_t xUnitMapBytes() const;
  // Zeroed unit maps, from the pool when it holds some of their size.
  void xTakeUnitMaps();
  // Hands the maps to the pool when they are cleared, else frees them.
  void xDropUnitMaps(bool cleared);
  // Entry of the motion field at a luma position inside the structure; a
  // position outside it fails out of line.
  size_t xMotionIndex(const Position& lumaPos, bool constLookup) const
  {
    const CompArea& y = area.Y();
    if (ORVO_UNLIKELY(!y.contains(lumaPos)))
    {
      xThrowMotionOutside(constLookup);
    }
    const size_t stride = size_t((uint64_t(y.width) + 3) >> 2);
    return size_t(uint32_t(lumaPos.y - y.y) >> 2) * stride + (uint32_t(lumaPos.x - y.x) >> 2);
  }
  [[noreturn, gnu::cold]] static void xThrowMotionOutside(bool constLookup);
  uint32_t xMapEntries(uint32_t ch) const;
  bool     xInMap(const Position& pos, const ChannelType chType) const
  {
    return size_t(chType) < area.blocks.size() && area.blocks[chType].contains(pos);
  }
  // The structure's own coding-unit map holds no luma units in a chroma tree.
  bool xInCuMap(const Position& pos, const ChannelType chType) const
  {
    return xInMap(pos, chType) && !(chType == CHANNEL_TYPE_LUMA && treeType == TREE_C);
  }
  uint32_t xEntry(const Position& pos, uint32_t ch) const
  {
    const CompArea&  b      = area.blocks[ch];
    const UnitScale& s      = unitScale[ch];
    const uint32_t   stride = uint32_t((uint64_t(b.width) + (1u << s.xShift) - 1) >> s.xShift);
    return (uint32_t(pos.x - b.x) >> s.xShift) + stride * (uint32_t(pos.y - b.y) >> s.yShift);
  }
  // The unit a map names at a position the structure holds, null for none.
  template<typename T>
  T* xUnitAt(uint32_t* const (&maps)[MAX_NUM_CHANNEL_TYPE], const std::vector<T*>& units, const Position& pos,
             const ChannelType chType) const
  {
    const uint32_t entry = maps[chType][xEntry(pos, chType)];
    return entry != 0 ? units[entry - 1] : nullptr;
  }
  // The constant lookup reports its tree checks as its own.
  CodingUnit*     xGetCU(const Position& pos, const ChannelType chType, bool constLookup = false);
  PredictionUnit* xGetPU(const Position& pos, const ChannelType chType);
  TransformUnit*  xGetTU(const Position& pos, const ChannelType chType, const int subTuIdx, bool constLookup);
  TransformUnit*  xLookupTU(const Position& pos, const ChannelType chType, const int subTuIdx, bool constLookup)
  {
    if (xInMap(pos, chType))
    {
      const uint32_t entry = m_tuIndexMap[chType][xEntry(pos, chType)];
      if (entry != 0)
      {
        TransformUnit* tu = tus[entry - 1];
        if (chType != CHANNEL_TYPE_LUMA || tu->cu == nullptr || tu->cu->ispMode == 0)
        {
          return tu;
        }
      }
      else if (!m_tuEncoding)
      {
        return nullptr;
      }
    }
    return xGetTU(pos, chType, subTuIdx, constLookup);
  }
  bool            xIsDecomp(const Position& pos, const ChannelType chType);
  bool            xSameChromaFlags(const CompArea& cb, const CompArea& cr) const;
  // Zeroes the plane slices a unit may have written, so that the planes are
  // all zero again for the next units given the same slices.
  void     xClearWrittenPlanes(const TransformUnit& tu, bool withCoeffs);
  // packDecodedCoeffs of a decode that keeps no coefficients.
  void     xDropDecodedCoeffs();
  void     xReleasePacked();
  void     xPrefetchUnitRows(const UnitArea& unit) const;
  // Moves the PCM and palette slices of packCoeffs.
  void     xPackSamples();
  // Whether the structure holds a block; the map entry of its top-left
  // position and the map's stride then. Unsigned offsets: a block left of or
  // above the structure has a huge one and fails as a block reaching past
  // the far edges does.
  bool xBlockEntry(const CompArea& block, uint32_t& entry, uint32_t& stride) const
  {
    const CompArea&  s  = area.blocks[block.compID];
    const UnitScale& sc = unitScale[block.compID];
    const uint32_t   rx = uint32_t(block.x) - uint32_t(s.x);
    const uint32_t   ry = uint32_t(block.y) - uint32_t(s.y);
    if (rx >= s.width || ry >= s.height || block.width > s.width - rx || block.height > s.height - ry)
    {
      return false;
    }
    stride = uint32_t((uint64_t(s.width) + (1u << sc.xShift) - 1) >> sc.xShift);
    entry  = (rx >> sc.xShift) + stride * (ry >> sc.yShift);
    return true;
  }
  void     xFillIndexMap(uint32_t* map, const CompArea& block, uint32_t idx, const char* func, int line);
  bool     xIsWppAvailable(const Position& pos, PosType curX, ChannelType chType, const SPS& sps, const PPS& pps,
                           ChromaFormat fmt) const;
  PelStorage* xStorage(const PictureType& type, const char* func, int line);
  // The storage of the types decoding writes, else none.
  PelStorage* xDecodingStorage(const PictureType& type)
  {
    switch (type)
    {
    case PIC_RECONSTRUCTION: return &m_recoBuf;
    case PIC_PREDICTION: return &m_predBuf;
    case PIC_RESIDUAL: return &m_resiBuf;
    default: return nullptr;
    }
  }
  // The area the storage of a type covers: a CTU's for per-CTU stages.
  const UnitArea& xStorageArea(const PictureType& type) const
  {
    return m_ctuStages && (type == PIC_PREDICTION || type == PIC_RESIDUAL) ? m_ctuArea : area;
  }
  // The view of a block in the storage of a type decoding writes, when the
  // block lies inside the area the storage covers (a CTU's for per-CTU
  // stages) and that area inside the plane; else false.
  static bool xViewInside(const PelStorage& storage, const UnitArea& storageArea, const CompArea& blk, PelBuf& view)
  {
    const uint32_t c = uint32_t(blk.compID);
    if (!blk.valid() || c >= storageArea.blocks.size() || c >= storage.bufs.size())
    {
      return false;
    }
    const CompArea& s  = storageArea.blocks.data()[c];
    const PelBuf&   p  = storage.bufs.data()[c];
    const uint32_t  dx = uint32_t(blk.x) - uint32_t(s.x);
    const uint32_t  dy = uint32_t(blk.y) - uint32_t(s.y);
    if (dx < s.width && blk.width <= s.width - dx && dy < s.height && blk.height <= s.height - dy
        && s.width <= p.width && s.height <= p.height)
    {
      view = PelBuf(p.buf + ptrdiff_t(dy) * p.stride + dx, p.stride, blk.width, blk.height);
      return true;
    }
    return false;
  }
  // Every other case of getBuf, with its checks.
  PelBuf  xGetBuf(const CompArea& blk, const PictureType& type);
  CPelBuf xGetBuf(const CompArea& blk, const PictureType& type) const;
  // In TU-encoding mode new units attach to the first CU, if there is one.
  CodingUnit* xFirstCU() { return cus.empty() ? nullptr : cus.front(); }
  // Whether the slice carries motion: not an I slice, or intra block copy on.
  bool        xKeepsMotion() const;
  // The whole motion field at once, nothing left to clear per CTU.
  void        xClearMotionField();
  void        xClearMotionCtu(size_t ctu);
  void        xCheckBound() const;
  UnitArea    xClipToPicture(const UnitArea& unit) const;
  PelUnitBuf  xPictureBuf(const UnitArea& unit, const PictureType type);
  void        xCopyDecodedFlags(const CodingStructure& from);

  bool m_tuEncoding = false;

  uint32_t* m_cuIndexMap[MAX_NUM_CHANNEL_TYPE] = { nullptr, nullptr };
  uint32_t* m_puIndexMap[MAX_NUM_CHANNEL_TYPE] = { nullptr, nullptr };
  uint32_t* m_tuIndexMap[MAX_NUM_CHANNEL_TYPE] = { nullptr, nullptr };
  bool*     m_decodedMap[MAX_NUM_CHANNEL_TYPE] = { nullptr, nullptr };

  uint32_t m_cuCount = 0;
  uint32_t m_puCount = 0;
  uint32_t m_tuCount = 0;

  dynamic_cache<CodingUnit>&     m_cuPool;
  dynamic_cache<PredictionUnit>& m_puPool;
  dynamic_cache<TransformUnit>&  m_tuPool;

  std::vector<SAOBlkParam> m_saoParams;

  PelStorage m_predBuf;
  PelStorage m_resiBuf;
  PelStorage m_recoBuf;
  PelStorage m_orgResiBuf;
  // Prediction and residual hold one CTU, the one at m_ctuArea.
  bool     m_ctuStages = false;
  UnitArea m_ctuArea;

  TCoeff* m_coeffPlanes[MAX_NUM_COMPONENT]      = { nullptr, nullptr, nullptr };
  Pel*    m_pcmPlanes[MAX_NUM_COMPONENT]        = { nullptr, nullptr, nullptr };
  TCoeff* m_coeffDQPlanes[MAX_NUM_COMPONENT]    = { nullptr, nullptr, nullptr };
  TCoeff* m_coeffLfnstPlanes[MAX_NUM_COMPONENT] = { nullptr, nullptr, nullptr };
  bool*   m_runTypePlanes[MAX_NUM_COMPONENT]    = { nullptr, nullptr, nullptr };
  Pel*    m_runLengthPlanes[MAX_NUM_COMPONENT]  = { nullptr, nullptr, nullptr };
  // Values the coefficient planes hold: a picture's or a CTU's.
  uint32_t m_coeffRoom[MAX_NUM_COMPONENT]     = { 0, 0, 0 };
  int      m_planeOffsets[MAX_NUM_COMPONENT]  = { 0, 0, 0 };   // next coefficient slice
  int      m_sampleOffsets[MAX_NUM_COMPONENT] = { 0, 0, 0 };   // next PCM and palette slice
  // The units before this one keep their coefficients packed.
  size_t m_packedTus = 0;
  // The units' plane slices after packCoeffs.
  bool                    m_packed = false;
  KeptValues<TCoeff>      m_packedCoeffs;
  KeptValues<int16_t>     m_packedNarrowCoeffs;
  KeptValues<int8_t>      m_packedByteCoeffs;
  std::vector<Pel>        m_packedSamples;
  std::unique_ptr<bool[]> m_packedRunTypes;

  MotionInfo* m_motionField = nullptr;
  // The CTUs whose motion entries are still to be cleared (clearMotionPerCtu),
  // by raster index in a grid of CTUs of m_motionCtu over the structure.
  std::vector<bool> m_motionPending;
  size_t            m_motionPendingCount = 0;
  Size              m_motionCtu;
  uint32_t          m_motionCtuColumns = 0;
  void*       m_internals   = nullptr;   // holds the motion field
  void*       m_unitMaps    = nullptr;   // holds the index and flag maps

  std::shared_ptr<const PreCalcValues> m_preCalcOwner;
};

// A view of a block inside the structure's own area, taken for every unit
// decoded, stays inline; anything else goes the checked way.
inline PelBuf CodingStructure::getBuf(const CompArea& blk, const PictureType& type)
{
  const PelStorage* storage = xDecodingStorage(type);
  PelBuf            view;
  return storage != nullptr && xViewInside(*storage, xStorageArea(type), blk, view) ? view : xGetBuf(blk, type);
}

inline CPelBuf CodingStructure::getBuf(const CompArea& blk, const PictureType& type) const
{
  const PelStorage* storage = const_cast<CodingStructure*>(this)->xDecodingStorage(type);
  PelBuf            view;
  return storage != nullptr && xViewInside(*storage, xStorageArea(type), blk, view) ? CPelBuf(view)
                                                                                    : xGetBuf(blk, type);
}

// The storage is found once for all the unit's blocks.
inline PelUnitBuf CodingStructure::getBuf(const UnitArea& unit, const PictureType& type)
{
  PelUnitBuf        ret;
  const PelStorage* storage     = xDecodingStorage(type);
  const UnitArea&   storageArea = xStorageArea(type);
  const uint32_t    numComp     = getNumberValidComponents(area.chromaFormat);
  ret.chromaFormat              = area.chromaFormat;
  for (uint32_t i = 0; i < numComp; i++)
  {
    const CompArea& blk = unit.blocks[i];
    PelBuf          view;
    ret.bufs.push_back(storage != nullptr && xViewInside(*storage, storageArea, blk, view) ? view : xGetBuf(blk, type));
  }
  return ret;
}

inline CPelUnitBuf CodingStructure::getBuf(const UnitArea& unit, const PictureType& type) const
{
  CPelUnitBuf       ret;
  const PelStorage* storage     = const_cast<CodingStructure*>(this)->xDecodingStorage(type);
  const UnitArea&   storageArea = xStorageArea(type);
  const uint32_t    numComp     = getNumberValidComponents(area.chromaFormat);
  ret.chromaFormat              = area.chromaFormat;
  for (uint32_t i = 0; i < numComp; i++)
  {
    const CompArea& blk = unit.blocks[i];
    PelBuf          view;
    ret.bufs.push_back(storage != nullptr && xViewInside(*storage, storageArea, blk, view) ? CPelBuf(view)
                                                                                           : xGetBuf(blk, type));
  }
  return ret;
}

inline const MotionInfo& PredictionUnit::getMotionInfo() const { return cs->getMotionInfo(lumaPos()); }

inline const MotionInfo& PredictionUnit::getMotionInfo(const Position& pos) const
{
  if (ORVO_UNLIKELY(!Y().contains(pos)))
  {
    xThrowMotionOutside();
  }
  return cs->getMotionInfo(pos);
}
