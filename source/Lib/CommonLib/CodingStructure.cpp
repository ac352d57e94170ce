#include "CodingStructure.h"

#include "Picture.h"
#include "PreCalcValues.h"
#include "Rom.h"
#include "Slice.h"
#include "UnitPartitioner.h"
#include "UnitTools.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

static const char* const CS_PATH = "../source/Lib/CommonLib/CodingStructure";

const UnitScale g_unitScaleTable[NUM_CHROMA_FORMAT][MAX_NUM_COMPONENT] = {
  { UnitScale(2, 2), UnitScale(0, 0), UnitScale(0, 0) },
  { UnitScale(2, 2), UnitScale(1, 1), UnitScale(1, 1) },
  { UnitScale(2, 2), UnitScale(1, 2), UnitScale(1, 2) },
  { UnitScale(2, 2), UnitScale(2, 2), UnitScale(2, 2) },
};

const UnitScale g_miScaling(2, 2);

// ---------------------------------------------------------------------------
// Unit pools
// ---------------------------------------------------------------------------

namespace
{
// Built on first use and never destroyed: structures owned by objects with
// static storage may hand their units back at any point of the exit.
UnitCache& unitCacheInstance()
{
  static UnitCache* cache = new UnitCache();
  return *cache;
}

// Deletes the idle units at exit, in the order TUs, PUs, CUs. Units handed
// back afterwards stay reachable from the pools.
struct UnitCacheReaper
{
  UnitCacheReaper() { unitCacheInstance(); }
  ~UnitCacheReaper()
  {
    UnitCache& cache = unitCacheInstance();
    cache.tuPool.deleteIdle();
    cache.puPool.deleteIdle();
    cache.cuPool.deleteIdle();
  }
};

UnitCacheReaper s_unitCacheReaper;

// Zeroed full-size planes handed from a decoded picture to the next, by
// size in bytes: a picture decoded after another one reuses its planes
// instead of allocating and faulting in new ones. A few are kept idle.
class PlanePool
{
public:
  void freeIdle()
  {
    for (const Idle& idle: m_idle)
    {
      aligned_free(idle.plane);
    }
    m_idle.clear();
  }
  template<typename T>
  T* acquire(size_t count)
  {
    for (size_t i = 0; i < m_idle.size(); i++)
    {
      if (m_idle[i].bytes == count * sizeof(T))
      {
        void* plane = m_idle[i].plane;
        m_idle.erase(m_idle.begin() + ptrdiff_t(i));
        return static_cast<T*>(plane);
      }
    }
    // Mapped planes are zero without being touched.
    T* plane = static_cast<T*>(allocateBlock(count * sizeof(T), 32, true));
    CHECK(plane == nullptr, "posix_memalign failed");
    return plane;
  }
  // The plane must be all zero.
  void release(void* plane, size_t bytes)
  {
    if (plane == nullptr)
    {
      return;
    }
    if (m_idle.size() >= MAX_IDLE)
    {
      aligned_free(plane);
      return;
    }
    m_idle.push_back(Idle{ plane, bytes });
  }

private:
  struct Idle
  {
    void*  plane;
    size_t bytes;
  };
  // One picture's six plane kinds of three components, and the unit maps of
  // a structure or two.
  static const size_t MAX_IDLE = 20;
  std::vector<Idle>   m_idle;
};

// Built on first use and never destroyed, as the unit pools: structures
// with static storage may hand their planes back at any point of the exit.
PlanePool& planePool()
{
  static PlanePool* pool = new PlanePool();
  return *pool;
}

struct PlanePoolReaper
{
  PlanePoolReaper() { planePool(); }
  ~PlanePoolReaper() { planePool().freeIdle(); }
};

PlanePoolReaper s_planePoolReaper;

// What the sample views of a packed unit without data show; a unit covers
// at most a 128x128 coding unit.
const size_t ZERO_BLOCK = 128 * 128;
Pel          s_zeroSamples[ZERO_BLOCK];
bool         s_zeroFlags[ZERO_BLOCK];

// Sizes in map entries are rounded up, so that a structure whose sides are
// not multiples of 4 luma samples has an entry for every position it holds.
uint32_t entriesAlong(SizeType length, int shift) { return uint32_t((uint64_t(length) + (1u << shift) - 1) >> shift); }

// Rows of a map rectangle set to one value: the usual widths have loops of
// their own, whose fixed-length fills compile to a few wide stores.
template<uint32_t W, typename T>
void fillRowsOf(T* row, uint32_t stride, uint32_t height, T value)
{
  for (uint32_t y = 0; y < height; y++, row += stride)
  {
    std::fill_n(row, W, value);
  }
}

template<typename T>
void fillRows(T* row, uint32_t stride, uint32_t width, uint32_t height, T value)
{
  switch (width)
  {
  case 1: fillRowsOf<1>(row, stride, height, value); return;
  case 2: fillRowsOf<2>(row, stride, height, value); return;
  case 4: fillRowsOf<4>(row, stride, height, value); return;
  case 8: fillRowsOf<8>(row, stride, height, value); return;
  case 16: fillRowsOf<16>(row, stride, height, value); return;
  default:
    for (uint32_t y = 0; y < height; y++, row += stride)
    {
      std::fill_n(row, width, value);
    }
  }
}

void eraseAt(LutMotionCand& lut, size_t i)
{
  for (size_t k = i; k + 1 < lut.size(); k++)
  {
    lut[k] = lut[k + 1];
  }
  lut.pop_back();
}
}   // namespace

UnitCache& g_globalUnitCache = unitCacheInstance();

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

CodingStructure::CodingStructure(dynamic_cache<CodingUnit>& cuPool, dynamic_cache<PredictionUnit>& puPool,
                                 dynamic_cache<TransformUnit>& tuPool)
  : m_cuPool(cuPool), m_puPool(puPool), m_tuPool(tuPool)
{
}

// Whatever the owner forgot to destroy is released here as well.
CodingStructure::~CodingStructure() { destroy(); }

void CodingStructure::create(const ChromaFormat& chromaFormat, const Area& lumaArea, bool isTopLayer)
{
  create(UnitArea(chromaFormat, lumaArea), isTopLayer);
}

void CodingStructure::create(const UnitArea& unit, bool isTopLayer)
{
  createInternals(unit, isTopLayer);
  if (isTopLayer)
  {
    return;
  }
  m_recoBuf.create(area);
  m_predBuf.create(area);
  m_resiBuf.create(area);
  m_orgResiBuf.create(area);
}

uint32_t CodingStructure::xMapEntries(uint32_t ch) const
{
  const CompArea&  b = area.blocks[ch];
  const UnitScale& s = unitScale[ch];
  return entriesAlong(b.width, s.xShift) * entriesAlong(b.height, s.yShift);
}

void CodingStructure::createInternals(const UnitArea& unit, bool isTopLayer)
{
  area    = unit;
  picture = nullptr;
  parent  = nullptr;
  for (uint32_t i = 0; i < MAX_NUM_COMPONENT; i++)
  {
    unitScale[i] = g_unitScaleTable[area.chromaFormat][i];
  }

  // The motion field has a block of its own, large enough for huge pages
  // at picture size, and zero: fresh pages are, and clearing them would
  // only touch them early. initStructData takes the unit maps.
  const CompArea& y             = area.Y();
  const size_t    motionEntries = size_t(entriesAlong(y.width, 2)) * entriesAlong(y.height, 2);
  m_internals = allocateBlock(motionEntries * sizeof(MotionInfo), 32, true);
  if (m_internals == nullptr)
  {
    throw std::bad_alloc();
  }
  m_motionField = static_cast<MotionInfo*>(m_internals);
  m_motionPending.clear();
  m_motionPendingCount = 0;

  std::fill_n(m_planeOffsets, MAX_NUM_COMPONENT, 0);
  if (!isTopLayer)
  {
    createCoeffs();
  }

  initStructData(INT_MAX, false, true);   // the motion field is zero
}

size_t CodingStructure::xUnitMapBytes() const
{
  size_t bytes = 0;
  for (uint32_t ch = 0; ch < getNumberValidChannels(area.chromaFormat); ch++)
  {
    bytes += size_t(xMapEntries(ch)) * (3 * sizeof(uint32_t) + sizeof(bool));
  }
  return bytes;
}

void CodingStructure::xTakeUnitMaps()
{
  // One zeroed block, the index maps first, the flag maps last, so that
  // each part starts aligned.
  m_unitMaps         = planePool().acquire<uint8_t>(xUnitMapBytes());
  uint8_t*   at      = static_cast<uint8_t*>(m_unitMaps);
  const auto carve   = [&at](auto*& part, size_t count) {
    part = reinterpret_cast<std::remove_reference_t<decltype(part)>>(at);
    at += count * sizeof(*part);
  };
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    const uint32_t n = xMapEntries(ch);
    if (n > 0)
    {
      carve(m_cuIndexMap[ch], n);
      carve(m_puIndexMap[ch], n);
      carve(m_tuIndexMap[ch], n);
    }
  }
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    const uint32_t n = xMapEntries(ch);
    if (n > 0)
    {
      carve(m_decodedMap[ch], n);
    }
  }
}

void CodingStructure::xDropUnitMaps(bool cleared)
{
  if (cleared)
  {
    planePool().release(m_unitMaps, xUnitMapBytes());
  }
  else
  {
    freeBlock(m_unitMaps);
  }
  m_unitMaps = nullptr;
  std::fill_n(m_decodedMap, MAX_NUM_CHANNEL_TYPE, nullptr);
  std::fill_n(m_cuIndexMap, MAX_NUM_CHANNEL_TYPE, nullptr);
  std::fill_n(m_puIndexMap, MAX_NUM_CHANNEL_TYPE, nullptr);
  std::fill_n(m_tuIndexMap, MAX_NUM_CHANNEL_TYPE, nullptr);
}

void CodingStructure::initStructData(const int& qp, const bool& isLossless, const bool& skipMotionField)
{
  clearPUs();
  clearTUs();
  clearCUs();
  if (m_unitMaps == nullptr)
  {
    xTakeUnitMaps();
  }

  if (qp != INT_MAX)
  {
    currQp[0] = currQp[1] = qp;
    lossless              = isLossless;
  }

  if (!skipMotionField && (parent == nullptr || (xKeepsMotion() && !m_tuEncoding)))
  {
    xClearMotionField();
  }

  cost              = 1.7e308;
  lumaCost          = 1.7e308;
  useDeblockCost    = false;
  deblockCostOffset = 0.0;
  fracBits          = 0;
  distortion        = 0;
  interHadCost      = std::numeric_limits<uint64_t>::max();
}

bool CodingStructure::xKeepsMotion() const
{
  // Sub-structures take the slice from their parent; one that was never
  // bound to a slice cannot tell.
  CHECK(slice == nullptr, "Coding structure without a slice");
  return slice->getSliceType() != I_SLICE || slice->getSPS()->sps_ibc_enabled_flag;
}

void CodingStructure::destroy()
{
  picture = nullptr;
  parent  = nullptr;

  m_predBuf.destroy();
  m_resiBuf.destroy();
  m_recoBuf.destroy();
  m_orgResiBuf.destroy();
  m_ctuStages = false;

  destroyCoeffs();

  freeBlock(m_internals);
  m_internals = nullptr;
  xDropUnitMaps(false);
  m_motionField = nullptr;
  m_motionPending.clear();
  m_motionPendingCount = 0;

  m_tuPool.releaseAll(tus);
  tus.clear();
  m_puPool.releaseAll(pus);
  pus.clear();
  m_cuPool.releaseAll(cus);
  cus.clear();
  m_cuCount = m_puCount = m_tuCount = 0;
}

void CodingStructure::allocateVectorsAtPicLevel()
{
  const NalUnitType nut    = slice->getNalUnitType();
  const bool        isIrap = nut == NAL_UNIT_CODED_SLICE_IDR_W_RADL || nut == NAL_UNIT_CODED_SLICE_IDR_N_LP
                      || nut == NAL_UNIT_CODED_SLICE_CRA;
  const size_t twice = (!preCalc->singleTree && isIrap && preCalc->chromaFormat != CHROMA_400) ? 2 : 1;
  const size_t n     = twice * (area.Y().width >> unitScale[0].xShift) * (area.Y().height >> unitScale[0].yShift);
  if (cus.capacity() < n)
  {
    cus.reserve(n);
  }
  if (pus.capacity() < n)
  {
    pus.reserve(n);
  }
  if (tus.capacity() < n)
  {
    tus.reserve(n);
  }
}

// ---------------------------------------------------------------------------
// Adding units
// ---------------------------------------------------------------------------

void CodingStructure::xFillIndexMap(uint32_t* map, const CompArea& block, uint32_t idx, const char* func, int line)
{
  uint32_t start  = 0;
  uint32_t stride = 0;
  // A block outside the structure would write past its maps.
  CHECK(!xBlockEntry(block, start, stride), "Unit outside of the coding structure");
  CHECK_AT(map[start] != 0, func, CS_PATH, line, "Overwriting a pre-existing value, should be '0'!");
  const UnitScale& sc = unitScale[block.compID];
  fillRows(map + start, stride, block.width >> sc.xShift, block.height >> sc.yShift, idx);
}

// The rows a unit of this coding unit's area will write next, its
// prediction and transform unit entries and decoded flags, are requested
// while the unit is parsed. Its motion rows were cleared with its CTU.
void CodingStructure::xPrefetchUnitRows(const UnitArea& unit) const
{
  const uint32_t numCh = std::min<uint32_t>(getNumberValidChannels(area.chromaFormat), uint32_t(unit.blocks.size()));
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    const CompArea& b = unit.blocks[ch];
    if (!b.valid() || !area.blocks[ch].contains(b))
    {
      continue;
    }
    const UnitScale& sc     = unitScale[ch];
    const uint32_t   stride = entriesAlong(area.blocks[ch].width, sc.xShift);
    const uint32_t   width  = b.width >> sc.xShift;
    const uint32_t   first  = xEntry(b.pos(), ch);
    for (uint32_t y = 0, e = first; y < (b.height >> sc.yShift); y++, e += stride)
    {
      __builtin_prefetch(m_puIndexMap[ch] + e, 1);
      __builtin_prefetch(m_puIndexMap[ch] + e + width - 1, 1);
      __builtin_prefetch(m_tuIndexMap[ch] + e, 1);
      __builtin_prefetch(m_tuIndexMap[ch] + e + width - 1, 1);
      __builtin_prefetch(m_decodedMap[ch] + e, 1);
    }
  }
}

CodingUnit& CodingStructure::addCU(const UnitArea& unit, const ChannelType chType)
{
  xPrefetchUnitRows(unit);
  CodingUnit* cu = m_cuPool.acquire();
  static_cast<UnitArea&>(*cu) = unit;
  cu->initData();
  cu->cs       = this;
  cu->slice    = nullptr;
  cu->next     = nullptr;
  cu->firstPU  = nullptr;
  cu->lastPU   = nullptr;
  cu->firstTU  = nullptr;
  cu->lastTU   = nullptr;
  cu->chType   = chType;
  cu->treeType = treeType;
  cu->modeType = modeType;

  if (m_cuCount > 0 && cus.back() != nullptr)
  {
    cus.back()->next = cu;
  }
  cus.push_back(cu);
  m_cuCount++;
  cu->idx = m_cuCount;

  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (cu->blocks[ch].valid())
    {
      xFillIndexMap(m_cuIndexMap[ch], cu->blocks[ch], cu->idx, "addCU", 533);
    }
  }
  return *cu;
}

PredictionUnit& CodingStructure::addPU(const UnitArea& unit, const ChannelType chType)
{
  PredictionUnit* pu = m_puPool.acquire();
  static_cast<UnitArea&>(*pu) = unit;
  pu->initData();
  pu->next   = nullptr;
  pu->cs     = this;
  pu->cu     = m_tuEncoding ? xFirstCU() : getCU(unit.blocks[chType].pos(), chType);
  pu->chType = chType;
  if (pu->cu == nullptr)
  {
    m_puPool.release(pu);
    THROW("Prediction unit without a coding unit");
  }

  if (m_puCount > 0 && pus.back() != nullptr && pus.back()->cu == pu->cu)
  {
    pus.back()->next = pu;
  }
  pus.push_back(pu);
  if (pu->cu->firstPU == nullptr)
  {
    pu->cu->firstPU = pu;
  }
  pu->cu->lastPU = pu;
  m_puCount++;
  pu->idx = m_puCount;

  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (pu->blocks[ch].valid())
    {
      xFillIndexMap(m_puIndexMap[ch], pu->blocks[ch], pu->idx, "addPU", 593);
    }
  }
  return *pu;
}

TransformUnit& CodingStructure::addTU(const UnitArea& unit, const ChannelType chType)
{
  TransformUnit* tu = m_tuPool.acquire();
  static_cast<UnitArea&>(*tu) = unit;
  tu->initData();
  tu->next   = nullptr;
  tu->prev   = nullptr;
  tu->cs     = this;
  tu->cu     = m_tuEncoding ? xFirstCU() : getCU(unit.blocks[chType].pos(), chType);
  tu->chType = chType;

  if (m_tuCount > 0 && tus.back() != nullptr && tus.back()->cu == tu->cu)
  {
    tus.back()->next = tu;
    tu->prev         = tus.back();
  }
  tus.push_back(tu);
  if (tu->cu != nullptr)
  {
    if (tu->cu->firstTU == nullptr)
    {
      tu->cu->firstTU = tu;
    }
    tu->cu->lastTU = tu;
  }
  m_tuCount++;
  tu->idx = m_tuCount;

  TCoeff* coeffs[MAX_NUM_TBLOCKS]      = { nullptr, nullptr, nullptr };
  TCoeff* coeffsDQ[MAX_NUM_TBLOCKS]    = { nullptr, nullptr, nullptr };
  TCoeff* coeffsLfnst[MAX_NUM_TBLOCKS] = { nullptr, nullptr, nullptr };
  Pel*    pcm[MAX_NUM_TBLOCKS]         = { nullptr, nullptr, nullptr };
  Pel*    runLength[MAX_NUM_TBLOCKS]   = { nullptr, nullptr, nullptr };
  bool*   runType[MAX_NUM_TBLOCKS]     = { nullptr, nullptr, nullptr };

  const uint32_t numCh   = getNumberValidChannels(area.chromaFormat);
  const uint32_t numComp = getNumberValidComponents(area.chromaFormat);
  for (uint32_t k = 0; k < numComp; k++)
  {
    const CompArea& block = tu->blocks[k];
    if (!block.valid())
    {
      continue;
    }
    if (k < numCh)
    {
      if (k == COMPONENT_Y && tu->cu != nullptr && tu->cu->ispMode != 0)
      {
        // Every sub-partition shares the first one's index; getTU finds
        // the others by search.
        if (CU::isISPFirst(*tu->cu, block, COMPONENT_Y))
        {
          xFillIndexMap(m_tuIndexMap[k], tu->cu->Y(), tu->idx, "addTU", 683);
        }
      }
      else
      {
        xFillIndexMap(m_tuIndexMap[k], block, tu->idx, "addTU", 683);
      }
    }
    // Planes cover their area (a CTU's for the coefficients of a decoded
    // picture) once; TUs never overlap within a component, so only a broken
    // structure runs past their end.
    const uint64_t offset       = uint64_t(m_planeOffsets[k]);
    const uint64_t sampleOffset = uint64_t(m_sampleOffsets[k]);
    const uint64_t count        = block.area();
    CHECK(m_coeffPlanes[k] == nullptr || offset + count > m_coeffRoom[k]
            || sampleOffset + count > area.blocks[k].area(),
          "No coefficient plane room for the transform unit");
    const auto at = [](auto* plane, uint64_t offset) { return plane == nullptr ? plane : plane + offset; };
    coeffs[k]      = m_coeffPlanes[k] + offset;
    coeffsDQ[k]    = at(m_coeffDQPlanes[k], offset);
    coeffsLfnst[k] = at(m_coeffLfnstPlanes[k], offset);
    pcm[k]         = at(m_pcmPlanes[k], sampleOffset);
    runLength[k]   = at(m_runLengthPlanes[k], sampleOffset);
    runType[k]     = at(m_runTypePlanes[k], sampleOffset);
    m_planeOffsets[k] += int(count);
    m_sampleOffsets[k] += int(count);
  }

  tu->init(coeffs, coeffsDQ, coeffsLfnst, pcm, runLength, runType);
  return *tu;
}

// ---------------------------------------------------------------------------
// Lookups by position
// ---------------------------------------------------------------------------

CodingUnit* CodingStructure::xGetCU(const Position& pos, const ChannelType chType, bool constLookup)
{
  CodingStructure* cs = this;
  while (cs != nullptr)
  {
    const CompArea& b = cs->area.blocks[chType];
    if (b.contains(pos) && !(chType == CHANNEL_TYPE_LUMA && cs->treeType == TREE_C))
    {
      const uint32_t entry = cs->m_cuIndexMap[chType][cs->xEntry(pos, chType)];
      return entry != 0 ? cs->cus[entry - 1] : nullptr;
    }
    if (chType == CHANNEL_TYPE_LUMA && cs->treeType == TREE_C)
    {
      CHECK_AT(cs->parent == nullptr, "getCU", CS_PATH, (constLookup ? 338 : 309),
               "parent shall be valid; consider using function getLumaCU()");
      CHECK_AT(cs->parent->treeType != TREE_D, "getCU", CS_PATH, (constLookup ? 339 : 310),
               (constLookup ? "wrong parent treeType" : "wrong parent treeType "));
    }
    cs = cs->parent;
  }
  return nullptr;
}

CodingUnit* CodingStructure::getLumaCU(const Position& pos)
{
  CHECK_AT(!area.Y().contains(pos), "getLumaCU", CS_PATH, 286, "must contain the pos");
  const uint32_t entry = m_cuIndexMap[CHANNEL_TYPE_LUMA][xEntry(pos, CHANNEL_TYPE_LUMA)];
  return entry != 0 ? cus[entry - 1] : nullptr;
}

PredictionUnit* CodingStructure::xGetPU(const Position& pos, const ChannelType chType)
{
  for (CodingStructure* cs = this; cs != nullptr; cs = cs->parent)
  {
    if (cs->area.blocks[chType].contains(pos))
    {
      const uint32_t entry = cs->m_puIndexMap[chType][cs->xEntry(pos, chType)];
      return entry != 0 ? cs->pus[entry - 1] : nullptr;
    }
  }
  return nullptr;
}

TransformUnit* CodingStructure::xGetTU(const Position& pos, const ChannelType chType, const int subTuIdx,
                                       bool constLookup)
{
  CodingStructure* cs  = this;
  int              sub = subTuIdx;
  while (cs != nullptr)
  {
    if (!cs->area.blocks[chType].contains(pos))
    {
      cs  = cs->parent;
      sub = -1;
      continue;
    }
    const uint32_t entry = cs->m_tuIndexMap[chType][cs->xEntry(pos, chType)];
    if (entry == 0)
    {
      if (!cs->m_tuEncoding)
      {
        return nullptr;
      }
      cs  = cs->parent;
      sub = -1;
      continue;
    }
    const size_t   first = entry - 1;
    TransformUnit* tu    = cs->tus[first];
    if (chType != CHANNEL_TYPE_LUMA || tu->cu == nullptr || tu->cu->ispMode == 0)
    {
      return tu;
    }
    if (sub != -1)
    {
      CHECK_AT(sub < 0 || first + size_t(sub) >= cs->tus.size(), "getTU", CS_PATH, __LINE__,
               "Sub-TU index " << sub << " beyond the transform units");
      return cs->tus[first + size_t(sub)];
    }
    // The sub-partitions follow the first one; every index is tested before
    // the unit is read.
    size_t k = 0;
    while (!cs->tus[first + k]->Y().contains(pos))
    {
      k++;
      CHECK_AT(k > 3, "getTU", CS_PATH, (constLookup ? 469 : 424), "extraIdx > 3");
      CHECK_AT(first + k >= cs->tus.size(), "getTU", CS_PATH, __LINE__,
               "tu searched by position lies beyond the last transform unit");
      CHECK_AT(cs->tus[first + k]->cu->treeType == TREE_C, "getTU", CS_PATH, (constLookup ? 468 : 423),
               "tu searched by position points to a chroma tree CU");
    }
    return cs->tus[first + k];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Restricted lookups
// ---------------------------------------------------------------------------

// Under wavefront parallel processing a neighbour in a CTU column right of
// the current one is not yet available. Positions scale in 64 bits, so a
// negative neighbour position is never shifted left.
bool CodingStructure::xIsWppAvailable(const Position& pos, PosType curX, ChannelType chType, const SPS& sps,
                                      const PPS& pps, ChromaFormat fmt) const
{
  if (!pps.entropy_coding_sync_enabled_flag)
  {
    return true;
  }
  const int     n = g_aucLog2[sps.m_maxCuWidth];
  const int64_t s = (chType == CHANNEL_TYPE_CHROMA && fmt != CHROMA_444) ? 2 : 1;
  return ((int64_t(pos.x) * s) >> n) <= ((int64_t(curX) * s) >> n);
}

const CodingUnit* CodingStructure::getCURestricted(const Position& pos, const CodingUnit& curCu,
                                                   const ChannelType chType) const
{
  const CodingUnit* cu = getCU(pos, chType);
  if (cu == nullptr || !CU::isSameSliceAndTile(*cu, curCu) || (cu->cs == curCu.cs && cu->idx > curCu.idx))
  {
    return nullptr;
  }
  const bool available = xIsWppAvailable(pos, curCu.blocks[chType].x, chType, *curCu.cs->sps,
                                         *curCu.slice->getPPS(), curCu.chromaFormat);
  return available ? cu : nullptr;
}

const CodingUnit* CodingStructure::getCURestricted(const Position& pos, const Position curPos,
                                                   const unsigned curSliceIdx, const unsigned curTileIdx,
                                                   const ChannelType chType) const
{
  const CodingUnit* cu = getCU(pos, chType);
  if (cu == nullptr || cu->slice->getSliceIndex() != curSliceIdx || cu->tileIdx != curTileIdx)
  {
    return nullptr;
  }
  const bool available = xIsWppAvailable(pos, curPos.x, chType, *sps, *slice->getPPS(), area.chromaFormat);
  return available ? cu : nullptr;
}

const PredictionUnit* CodingStructure::getPURestricted(const Position& pos, const PredictionUnit& curPu,
                                                       const ChannelType chType) const
{
  const PredictionUnit* pu = getPU(pos, chType);
  if (pu == nullptr || !CU::isSameSliceAndTile(*pu->cu, *curPu.cu) || (pu->cs == curPu.cs && pu->idx > curPu.idx))
  {
    return nullptr;
  }
  const bool available = xIsWppAvailable(pos, curPu.blocks[chType].x, chType, *curPu.cs->sps,
                                         *curPu.cu->slice->getPPS(), curPu.chromaFormat);
  return available ? pu : nullptr;
}

const TransformUnit* CodingStructure::getTURestricted(const Position& pos, const TransformUnit& curTu,
                                                      const ChannelType chType) const
{
  const TransformUnit* tu = getTU(pos, chType, -1);
  if (tu == nullptr || !CU::isSameSliceAndTile(*tu->cu, *curTu.cu) || (tu->cs == curTu.cs && tu->idx > curTu.idx))
  {
    return nullptr;
  }
  const bool available = xIsWppAvailable(pos, curTu.blocks[chType].x, chType, *curTu.cs->sps,
                                         *curTu.cu->slice->getPPS(), curTu.chromaFormat);
  return available ? tu : nullptr;
}

// ---------------------------------------------------------------------------
// Traversal
// ---------------------------------------------------------------------------

namespace
{
// The range ends at the first unit after first that the area does not hold.
template<typename T>
T* endOfContained(T* first, const UnitArea& unit)
{
  T* end = first != nullptr ? first->next : nullptr;
  while (end != nullptr && unit.contains(*end))
  {
    end = end->next;
  }
  return end;
}
}   // namespace

CURange CodingStructure::traverseCUs(const UnitArea& unit, const ChannelType chType)
{
  CodingUnit* first = getCU(unit.blocks[chType].pos(), chType);
  if (CS::isDualITree(*this))
  {
    return CURange(first, endOfContained(first, unit));
  }
  // Local separate trees interleave CUs of both channels: those of the other
  // channel are passed over.
  CodingUnit* end = first;
  while (end != nullptr && (end->chType != chType || unit.contains(*end)))
  {
    end = end->next;
  }
  return CURange(first, end);
}

cCURange CodingStructure::traverseCUs(const UnitArea& unit, const ChannelType chType) const
{
  const CodingUnit* first = getCU(unit.blocks[chType].pos(), chType);
  return cCURange(first, endOfContained(first, unit));
}

PURange CodingStructure::traversePUs(const UnitArea& unit, const ChannelType chType)
{
  PredictionUnit* first = getPU(unit.blocks[chType].pos(), chType);
  return PURange(first, endOfContained(first, unit));
}

cPURange CodingStructure::traversePUs(const UnitArea& unit, const ChannelType chType) const
{
  const PredictionUnit* first = getPU(unit.blocks[chType].pos(), chType);
  return cPURange(first, endOfContained(first, unit));
}

TURange CodingStructure::traverseTUs(const UnitArea& unit, const ChannelType chType)
{
  TransformUnit* first = getTU(unit.blocks[chType].pos(), chType, -1);
  return TURange(first, endOfContained(first, unit));
}

cTURange CodingStructure::traverseTUs(const UnitArea& unit, const ChannelType chType) const
{
  const TransformUnit* first = getTU(unit.blocks[chType].pos(), chType, -1);
  return cTURange(first, endOfContained(first, unit));
}

// ---------------------------------------------------------------------------
// Decoded-area flags
// ---------------------------------------------------------------------------

bool CodingStructure::xIsDecomp(const Position& pos, const ChannelType chType)
{
  for (const CodingStructure* cs = this; cs != nullptr; cs = cs->parent)
  {
    if (cs->area.blocks[chType].contains(pos))
    {
      return cs->m_decodedMap[chType][cs->xEntry(pos, chType)];
    }
  }
  return false;
}

void CodingStructure::setDecomp(const CompArea& block, const bool isCoded)
{
  if (block.width == 0 || block.height == 0)
  {
    return;
  }
  uint32_t start  = 0;
  uint32_t stride = 0;
  // A block outside the structure would write past the flags.
  CHECK(!xBlockEntry(block, start, stride), "Block outside of the coding structure");
  const UnitScale& sc        = unitScale[block.compID];
  const uint32_t   rowLength = block.width >> sc.xShift;
  const uint32_t   rows      = block.height >> sc.yShift;
  bool*            flags     = m_decodedMap[toChannelType(block.compID)] + start;
  if (rowLength == stride)
  {
    std::fill_n(flags, size_t(rows) * stride, isCoded);
    return;
  }
  fillRows(flags, stride, rowLength, rows, isCoded);
}

void CodingStructure::setDecomp(const UnitArea& unit, const bool isCoded)
{
  const CompArea* blocks = unit.blocks.data();
  const size_t    count  = unit.blocks.size();
  for (size_t k = 0; k < count; k++)
  {
    if (blocks[k].valid() && !(k == COMPONENT_Cr && xSameChromaFlags(blocks[COMPONENT_Cb], blocks[k])))
    {
      setDecomp(blocks[k], isCoded);
    }
  }
}

// Cr's block sets the flags Cb's set when the blocks, and the structure's
// blocks of both components, have the same place and size.
bool CodingStructure::xSameChromaFlags(const CompArea& cb, const CompArea& cr) const
{
  const auto same = [](const CompArea& a, const CompArea& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  return cb.compID == COMPONENT_Cb && cr.compID == COMPONENT_Cr && cb.chromaFormat == cr.chromaFormat
         && same(cb, cr) && area.blocks.size() > COMPONENT_Cr
         && same(area.blocks.data()[COMPONENT_Cb], area.blocks.data()[COMPONENT_Cr]);
}

// ---------------------------------------------------------------------------
// Clearing
// ---------------------------------------------------------------------------

void CodingStructure::clearCUs()
{
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (m_cuIndexMap[ch] != nullptr)
    {
      std::fill_n(m_cuIndexMap[ch], xMapEntries(ch), 0u);
    }
  }
  m_cuPool.releaseAll(cus);
  cus.clear();
  m_cuCount = 0;
}

void CodingStructure::clearPUs()
{
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (m_puIndexMap[ch] != nullptr)
    {
      std::fill_n(m_puIndexMap[ch], xMapEntries(ch), 0u);
    }
  }
  m_puPool.releaseAll(pus);
  pus.clear();
  m_puCount = 0;
  for (CodingUnit* cu: cus)
  {
    cu->firstPU = cu->lastPU = nullptr;
  }
}

void CodingStructure::clearTUs()
{
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (m_tuIndexMap[ch] != nullptr)
    {
      std::fill_n(m_decodedMap[ch], xMapEntries(ch), false);
      std::fill_n(m_tuIndexMap[ch], xMapEntries(ch), 0u);
    }
  }
  if (m_packed)
  {
    m_packed = false;
  }
  else
  {
    for (size_t i = 0; i < tus.size(); i++)
    {
      xClearWrittenPlanes(*tus[i], i >= m_packedTus);
    }
  }
  m_packedTus = 0;
  m_packedCoeffs.reset();
  m_packedNarrowCoeffs.reset();
  m_packedByteCoeffs.reset();
  std::fill_n(m_planeOffsets, MAX_NUM_COMPONENT, 0);
  std::fill_n(m_sampleOffsets, MAX_NUM_COMPONENT, 0);
  for (CodingUnit* cu: cus)
  {
    cu->firstTU = cu->lastTU = nullptr;
  }
  m_tuPool.releaseAll(tus);
  tus.clear();
  m_tuCount = 0;
}

// Widths and heights are cut at the picture's right and bottom edges;
// positions stay as they are.
UnitArea CodingStructure::xClipToPicture(const UnitArea& unit) const
{
  CHECK(picture == nullptr, "Coding structure without a picture");
  UnitArea clipped = unit;
  for (uint32_t i = 0; i < clipped.blocks.size(); i++)
  {
    CompArea&       blk = clipped.blocks[i];
    const CompArea& pic = picture->blocks[i];
    const int64_t   r   = int64_t(pic.x) + pic.width;
    const int64_t   b   = int64_t(pic.y) + pic.height;
    blk.width  = SizeType(std::max<int64_t>(0, std::min<int64_t>(int64_t(blk.x) + blk.width, r) - blk.x));
    blk.height = SizeType(std::max<int64_t>(0, std::min<int64_t>(int64_t(blk.y) + blk.height, b) - blk.y));
  }
  return clipped;
}

void CodingStructure::releaseIntermediateData()
{
  clearTUs();
  clearPUs();
  clearCUs();
}

void CodingStructure::releaseUnits()
{
  releaseIntermediateData();
  xDropUnitMaps(true);
}

void CodingStructure::clearCuPuTuIdxMap(const UnitArea& a, uint32_t numCu, uint32_t numPu, uint32_t numTu,
                                        uint32_t* pOffset)
{
  const UnitArea clipped = xClipToPicture(a);
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    const CompArea& k = clipped.blocks[ch];
    if (k.width == 0 || k.height == 0)
    {
      continue;
    }
    uint32_t start  = 0;
    uint32_t stride = 0;
    CHECK(!xBlockEntry(k, start, stride), "Area outside of the coding structure");
    const UnitScale& sc = unitScale[k.compID];
    for (uint32_t* map: { m_cuIndexMap[ch], m_puIndexMap[ch], m_tuIndexMap[ch] })
    {
      AreaBuf<uint32_t>(map + start, int(stride), k.width >> sc.xShift, k.height >> sc.yShift).fill(0);
    }
  }

  while (m_tuCount > numTu)
  {
    m_tuPool.release(tus.back());
    tus.pop_back();
    m_tuCount--;
  }
  while (m_puCount > numPu)
  {
    m_puPool.release(pus.back());
    pus.pop_back();
    m_puCount--;
  }
  while (m_cuCount > numCu)
  {
    m_cuPool.release(cus.back());
    cus.pop_back();
    m_cuCount--;
  }
  m_packedTus = std::min<size_t>(m_packedTus, m_tuCount);
  for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    m_planeOffsets[k]  = int(pOffset[k]);
    m_sampleOffsets[k] = int(pOffset[k]);
  }
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

PelStorage* CodingStructure::xStorage(const PictureType& type, const char* func, int line)
{
  switch (type)
  {
  case PIC_RECONSTRUCTION: return &m_recoBuf;
  case PIC_PREDICTION: return &m_predBuf;
  case PIC_RESIDUAL: return &m_resiBuf;
  case PIC_ORG_RESI: return &m_orgResiBuf;
  default: THROW_AT(func, CS_PATH, line, "Unknown buffer requested");
  }
}

PelBuf CodingStructure::xGetBuf(const CompArea& blk, const PictureType& type)
{
  if (!blk.valid())
  {
    return PelBuf();
  }
  if (type == PIC_ORIGINAL)
  {
    return picture->getBuf(blk, PIC_ORIGINAL);
  }
  PelStorage*     storage = xStorage(type, "getBuf", 1572);
  const CompArea& s       = xStorageArea(type).blocks[blk.compID];
  CHECK_AT(!s.contains(blk), "getBuf", CS_PATH, 1574, "Buffer not contained in self requested");
  return storage->getBuf(CompArea(blk.compID, blk.chromaFormat, Position(blk.x - s.x, blk.y - s.y), blk.size()));
}

CPelBuf CodingStructure::xGetBuf(const CompArea& blk, const PictureType& type) const
{
  if (!blk.valid())
  {
    return CPelBuf();
  }
  if (type == PIC_ORIGINAL)
  {
    return static_cast<const Picture*>(picture)->getBuf(blk, PIC_ORIGINAL);
  }
  const PelStorage* storage = const_cast<CodingStructure*>(this)->xStorage(type, "getBuf", 1606);
  const CompArea&   s       = xStorageArea(type).blocks[blk.compID];
  CHECK_AT(!s.contains(blk), "getBuf", CS_PATH, 1608, "Buffer not contained in self requested");
  return storage->getBuf(CompArea(blk.compID, blk.chromaFormat, Position(blk.x - s.x, blk.y - s.y), blk.size()));
}

PelBuf CodingStructure::getOrgBuf(const ComponentID& compID) { return picture->getBuf(area.blocks[compID], PIC_ORIGINAL); }

CPelBuf CodingStructure::getOrgBuf(const ComponentID& compID) const
{
  return static_cast<const Picture*>(picture)->getBuf(area.blocks[compID], PIC_ORIGINAL);
}

PelUnitBuf CodingStructure::getOrgBuf() { return picture->getBuf(area, PIC_ORIGINAL); }

CPelUnitBuf CodingStructure::getOrgBuf() const { return static_cast<const Picture*>(picture)->getBuf(area, PIC_ORIGINAL); }

void CodingStructure::rebindPicBufs()
{
  CHECK_AT(parent != nullptr, "rebindPicBufs", CS_PATH, 971,
           "rebindPicBufs can only be used for the top level CodingStructure");

  const std::pair<PelStorage*, PictureType> bindings[] = { { &m_recoBuf, PIC_RECONSTRUCTION },
                                                           { &m_predBuf, PIC_PREDICTION },
                                                           { &m_resiBuf, PIC_RESIDUAL } };
  for (const auto& binding: bindings)
  {
    PelStorage& pictureBuf = picture->buffers[binding.second];
    binding.first->destroy();
    if (!pictureBuf.bufs.empty())
    {
      binding.first->createFromBuf(pictureBuf);
    }
  }
  m_ctuStages = false;

  if (preCalc != nullptr && preCalc->isEncoder)
  {
    m_orgResiBuf.destroy();
    if (!picture->buffers[PIC_RESIDUAL].bufs.empty())
    {
      m_orgResiBuf.create(area.chromaFormat, area.Y(), preCalc->ctuWidth);
    }
  }
}

// Only units with coded residual, PCM samples, palette data or a lossless
// copy write their slices of the planes; every other unit's slices are still
// zero from the plane's allocation or the last clearing.
namespace
{
bool unitWritesPlanes(const TransformUnit& tu)
{
  const CodingUnit* cu = tu.cu;
  return cu == nullptr || cu->ipcm || cu->predMode == MODE_PLT || cu->transQuantBypass || tu.cbf[COMPONENT_Y] != 0
         || tu.cbf[COMPONENT_Cb] != 0 || tu.cbf[COMPONENT_Cr] != 0;
}

// Of a unit that wrote its slices, the PCM and palette slices are kept when
// the unit is PCM, palette or lossless; a block larger than the zero block
// (none is) would be kept whole.
bool keepsSamples(const TransformUnit& tu)
{
  const CodingUnit* cu = tu.cu;
  return cu == nullptr || cu->ipcm || cu->predMode == MODE_PLT || cu->transQuantBypass;
}

bool keepsSampleSlices(const TransformUnit& tu, size_t n)
{
  return n > ZERO_BLOCK || (unitWritesPlanes(tu) && keepsSamples(tu));
}

// The coefficients of a component are kept when it has coded residual
// (joint Cb-Cr codes one for both) and whenever the samples are.
bool keepsCoeffs(const TransformUnit& tu, uint32_t k)
{
  return unitWritesPlanes(tu) && (keepsSamples(tu) || tu.cbf[k] != 0 || (tu.jointCbCr != 0 && k != COMPONENT_Y));
}
}   // namespace

void CodingStructure::xClearWrittenPlanes(const TransformUnit& tu, bool withCoeffs)
{
  if (!unitWritesPlanes(tu))
  {
    return;
  }
  const auto clear = [](auto* slice, uint64_t count) {
    if (slice != nullptr)
    {
      std::fill_n(slice, count, std::remove_pointer_t<decltype(slice)>());
    }
  };
  for (uint32_t k = 0; k < getNumberValidComponents(area.chromaFormat); k++)
  {
    const uint64_t count = tu.blocks[k].valid() ? tu.blocks[k].area() : 0;
    if (withCoeffs)
    {
      clear(tu.coeffs[k], count);
      clear(tu.coeffsDQ[k], count);
      clear(tu.coeffsLfnst[k], count);
    }
    clear(tu.pcmBuf[k], count);
    clear(tu.runType[k], count);
    clear(tu.runLength[k], count);
  }
}

size_t CodingStructure::coeffStorageBytes() const
{
  const size_t kept = m_packedCoeffs.bytes() + m_packedNarrowCoeffs.bytes() + m_packedByteCoeffs.bytes();
  if (m_packed)
  {
    return kept + m_packedSamples.size() * sizeof(Pel);
  }
  size_t room = 0;
  for (uint32_t k = 0; k < getNumberValidComponents(area.chromaFormat); k++)
  {
    room += m_coeffRoom[k];
  }
  // Levels, dequantised and post-LFNST coefficients.
  return kept + room * 3 * sizeof(TCoeff);
}

namespace
{
// How packing keeps one stage of a unit's component: the rectangle at the
// top left of the block holding every non-zero value and the fewest bytes
// that hold each of them.
struct KeptPlan
{
  uint8_t width  = 0;
  uint8_t height = 0;
  uint8_t bytes  = 1;
};

// Whether a row holds a non-zero value. The usual widths have loops of
// their own (W), whose fixed lengths the compiler turns into vector
// operations; W 0 takes the width given.
template<SizeType W>
bool anyNonZeroOf(const TCoeff* row, SizeType width)
{
  const SizeType n   = W != 0 ? W : width;
  TCoeff         any = 0;
  for (SizeType x = 0; x < n; x++)
  {
    any |= row[x];
  }
  return any != 0;
}

bool anyNonZero(const TCoeff* row, SizeType width)
{
  switch (width)
  {
  case 4: return anyNonZeroOf<4>(row, width);
  case 8: return anyNonZeroOf<8>(row, width);
  case 16: return anyNonZeroOf<16>(row, width);
  case 32: return anyNonZeroOf<32>(row, width);
  case 64: return anyNonZeroOf<64>(row, width);
  default: return anyNonZeroOf<0>(row, width);
  }
}

KeptPlan keptPlan(const TCoeff* slice, SizeType width, SizeType height)
{
  // Rows are tested whole first (most are zero), then searched from the
  // right; the range is taken within the rectangle only.
  SizeType keptWidth = 0, keptHeight = 0;
  for (SizeType y = 0; y < height; y++)
  {
    const TCoeff* row = slice + size_t(y) * width;
    if (anyNonZero(row, width))
    {
      SizeType last = width;
      while (row[last - 1] == 0)
      {
        last--;
      }
      keptWidth  = std::max(keptWidth, last);
      keptHeight = y + 1;
    }
  }
  TCoeff lowest = 0, highest = 0;
  for (SizeType y = 0; y < keptHeight; y++)
  {
    const TCoeff* row = slice + size_t(y) * width;
    for (SizeType x = 0; x < keptWidth; x++)
    {
      lowest  = std::min(lowest, row[x]);
      highest = std::max(highest, row[x]);
    }
  }
  CHECK(keptWidth > UINT8_MAX || keptHeight > UINT8_MAX, "Transform block too large to keep");
  KeptPlan plan;
  plan.width  = uint8_t(keptWidth);
  plan.height = uint8_t(keptHeight);
  const auto fits = [&](auto type) {
    using T = decltype(type);
    return lowest >= std::numeric_limits<T>::min() && highest <= std::numeric_limits<T>::max();
  };
  plan.bytes = fits(int8_t()) ? 1 : fits(int16_t()) ? 2 : sizeof(TCoeff);
  return plan;
}

// Values a plan keeps, rounded up so that every slice starts 4-byte aligned
// as the unit's 32-bit slice pointers that hold them.
size_t keptRoom(const KeptPlan& plan)
{
  return ((size_t(plan.width) * plan.height * plan.bytes + 3) & ~size_t(3)) / plan.bytes;
}

// Zeroes the kept rectangle of a slice in the plane, after copying it row
// by row when there is somewhere to copy it to; the rest of the slice is
// zero already.
template<typename T>
void moveKept(TCoeff* slice, SizeType stride, const KeptPlan& plan, T* to)
{
  for (SizeType y = 0; y < plan.height; y++)
  {
    TCoeff* row = slice + size_t(y) * stride;
    if (to != nullptr)
    {
      std::transform(row, row + plan.width, to, [](TCoeff v) { return T(v); });
      to += plan.width;
    }
    std::fill_n(row, plan.width, 0);
  }
}

// Takes the plan's rectangle out of the slice into storage of its width.
template<typename T>
const void* takeKept(KeptValues<T>& storage, TCoeff* slice, SizeType stride, const KeptPlan& plan)
{
  T* to = storage.take(keptRoom(plan));
  moveKept(slice, stride, plan, to);
  return to;
}
}   // namespace

void CodingStructure::packDecodedCoeffs()
{
  // A decode that displays nothing (its stages are per CTU) keeps no
  // coefficients: the planes are only cleared for the next units.
  if (m_ctuStages)
  {
    xDropDecodedCoeffs();
    return;
  }
  // Without LFNST in the sequence nothing writes the post-LFNST planes.
  const bool     withLfnst = sps == nullptr || sps->sps_lfnst_enabled_flag;
  const uint32_t numComp   = getNumberValidComponents(area.chromaFormat);
  for (; m_packedTus < tus.size(); m_packedTus++)
  {
    TransformUnit& tu      = *tus[m_packedTus];
    const bool     written = unitWritesPlanes(tu);
    for (uint32_t k = 0; k < numComp; k++)
    {
      const CompArea& block = tu.blocks[k];
      const size_t    n     = block.valid() ? block.area() : 0;
      TCoeff* const   slices[NUM_COEFF_STAGES] = { tu.coeffs[k], tu.coeffsDQ[k], withLfnst ? tu.coeffsLfnst[k] : nullptr };
      const bool      keep                     = n > 0 && keepsCoeffs(tu, k);
      // Every stage is planned before any is moved: a stage equal to the
      // one before shares its values.
      KeptPlan    plans[NUM_COEFF_STAGES];
      bool        same[NUM_COEFF_STAGES] = { false, false, false };
      const void* kept[NUM_COEFF_STAGES] = { nullptr, nullptr, nullptr };
      for (int s = 0; s < NUM_COEFF_STAGES && keep && slices[s] != nullptr; s++)
      {
        same[s]  = s > 0 && std::equal(slices[s], slices[s] + n, slices[s - 1]);
        plans[s] = same[s] ? plans[s - 1] : keptPlan(slices[s], block.width, block.height);
      }
      for (int s = 0; s < NUM_COEFF_STAGES && slices[s] != nullptr; s++)
      {
        if (plans[s].width == 0)
        {
          if (written)
          {
            // Not kept: whatever the unit left there goes.
            std::fill_n(slices[s], n, 0);
          }
        }
        else if (same[s])
        {
          kept[s] = kept[s - 1];
          moveKept(slices[s], block.width, plans[s], static_cast<TCoeff*>(nullptr));
        }
        else
        {
          kept[s] = plans[s].bytes == 1   ? takeKept(m_packedByteCoeffs, slices[s], block.width, plans[s])
                    : plans[s].bytes == 2 ? takeKept(m_packedNarrowCoeffs, slices[s], block.width, plans[s])
                                          : takeKept(m_packedCoeffs, slices[s], block.width, plans[s]);
        }
      }
      for (int s = 0; s < NUM_COEFF_STAGES; s++)
      {
        tu.setKeptCoeffs(ComponentID(k), CoeffStage(s), kept[s], plans[s].bytes, plans[s].width, plans[s].height);
      }
    }
  }
  std::fill_n(m_planeOffsets, MAX_NUM_COMPONENT, 0);
}

namespace
{
// Zeroes a slice; the usual block sizes have fixed lengths, which the
// compiler turns into a few wide stores instead of a call.
void clearSlice(TCoeff* slice, size_t n)
{
  if (slice == nullptr)
  {
    return;
  }
  switch (n)
  {
  case 16: std::fill_n(slice, 16, 0); return;
  case 32: std::fill_n(slice, 32, 0); return;
  case 64: std::fill_n(slice, 64, 0); return;
  default: std::fill_n(slice, n, 0);
  }
}
}   // namespace

void CodingStructure::xDropDecodedCoeffs()
{
  const bool     withLfnst = sps == nullptr || sps->sps_lfnst_enabled_flag;
  const uint32_t numComp   = getNumberValidComponents(area.chromaFormat);
  for (; m_packedTus < tus.size(); m_packedTus++)
  {
    TransformUnit& tu = *tus[m_packedTus];
    // Units write the slices of a component only with its residual coded
    // (both chroma ones under joint coding), or as PCM, palette or lossless
    // units: the components the viewer's packing keeps.
    for (uint32_t k = 0; k < numComp; k++)
    {
      if (keepsCoeffs(tu, k))
      {
        const size_t n = tu.blocks[k].valid() ? tu.blocks[k].area() : 0;
        clearSlice(tu.coeffs[k], n);
        clearSlice(tu.coeffsDQ[k], n);
        clearSlice(withLfnst ? tu.coeffsLfnst[k] : nullptr, n);
      }
    }
    tu.dropCoeffs();
  }
  std::fill_n(m_planeOffsets, MAX_NUM_COMPONENT, 0);
}

void CodingStructure::clearMotionPerCtu()
{
  CHECK(preCalc == nullptr, "Coding structure without its CTU size");
  const CompArea& y = area.Y();
  const Size      ctu(preCalc->ctuWidth, preCalc->ctuHeight);
  // CTU edges must fall on entry edges; any other size clears at once.
  if (ctu.width == 0 || ctu.height == 0 || ctu.width % 4 != 0 || ctu.height % 4 != 0)
  {
    xClearMotionField();
    return;
  }
  m_motionCtu          = ctu;
  m_motionCtuColumns   = uint32_t((uint64_t(y.width) + ctu.width - 1) / ctu.width);
  m_motionPendingCount = size_t(m_motionCtuColumns) * ((uint64_t(y.height) + ctu.height - 1) / ctu.height);
  m_motionPending.assign(m_motionPendingCount, true);
}

void CodingStructure::xClearMotionField()
{
  const CompArea& y = area.Y();
  std::memset(static_cast<void*>(m_motionField), 0,
              sizeof(MotionInfo) * entriesAlong(y.width, 2) * entriesAlong(y.height, 2));
  m_motionPending.clear();
  m_motionPendingCount = 0;
}

void CodingStructure::xClearMotionCtu(size_t ctu)
{
  if (!m_motionPending[ctu])
  {
    return;
  }
  m_motionPending[ctu] = false;
  m_motionPendingCount--;
  // The last column and row end with the field, which rounds a side that
  // is no multiple of 4 up: the CTUs cover every entry.
  const CompArea& y       = area.Y();
  const uint32_t  stride  = entriesAlong(y.width, 2);
  const uint32_t  rows    = entriesAlong(y.height, 2);
  const uint32_t  column  = uint32_t(ctu % m_motionCtuColumns);
  const uint32_t  row     = uint32_t(ctu / m_motionCtuColumns);
  const uint32_t  left    = column * (m_motionCtu.width >> 2);
  const uint32_t  top     = row * (m_motionCtu.height >> 2);
  const uint32_t  width   = std::min(stride - left, m_motionCtu.width >> 2);
  const uint32_t  bottom  = std::min(rows, top + (m_motionCtu.height >> 2));
  MotionInfo*     entries = m_motionField + size_t(top) * stride + left;
  for (uint32_t k = top; k < bottom; k++, entries += stride)
  {
    std::memset(static_cast<void*>(entries), 0, sizeof(MotionInfo) * width);
  }
}

void CodingStructure::completeMotionField()
{
  for (size_t ctu = 0; ctu < m_motionPending.size() && m_motionPendingCount > 0; ctu++)
  {
    xClearMotionCtu(ctu);
  }
}

void CodingStructure::startCtu(const UnitArea& ctuArea)
{
  packDecodedCoeffs();
  if (m_motionPendingCount > 0)
  {
    // Its units lie inside it. A CTU off the grid or larger than its cell
    // (never one of the slice decoder's) has the whole field cleared.
    const CompArea& y  = area.Y();
    const CompArea& c  = ctuArea.Y();
    const uint32_t  dx = uint32_t(c.x) - uint32_t(y.x);
    const uint32_t  dy = uint32_t(c.y) - uint32_t(y.y);
    const size_t    at = size_t(dy / m_motionCtu.height) * m_motionCtuColumns + dx / m_motionCtu.width;
    const bool onGrid  = c.x >= y.x && c.y >= y.y && dx % m_motionCtu.width == 0 && dy % m_motionCtu.height == 0
                        && dx / m_motionCtu.width < m_motionCtuColumns && at < m_motionPending.size()
                        && c.width <= m_motionCtu.width && c.height <= m_motionCtu.height;
    if (onGrid)
    {
      xClearMotionCtu(at);
    }
    else
    {
      completeMotionField();
    }
  }
  if (!m_ctuStages)
  {
    return;
  }
  const UnitArea ctu = xClipToPicture(ctuArea);
  for (uint32_t k = 0; k < ctu.blocks.size(); k++)
  {
    CHECK(k >= m_predBuf.bufs.size() || ctu.blocks[k].width > m_predBuf.bufs[k].width
            || ctu.blocks[k].height > m_predBuf.bufs[k].height,
          "CTU larger than its prediction planes");
  }
  m_ctuArea = ctu;
}

void CodingStructure::createCtuStages(unsigned ctuSize)
{
  const Area ctu(0, 0, ctuSize, ctuSize);
  m_predBuf.destroy();
  m_resiBuf.destroy();
  m_predBuf.create(area.chromaFormat, ctu);
  m_resiBuf.create(area.chromaFormat, ctu);
  m_ctuArea   = UnitArea(area.chromaFormat, ctu);
  m_ctuStages = true;
}

void CodingStructure::clearUnwrittenStages(const UnitArea& unit, bool prediction)
{
  // Per-CTU stages are shown nowhere: what no unit writes is read by none.
  if (m_ctuStages)
  {
    return;
  }
  for (const CompArea& block: unit.blocks)
  {
    if (block.valid())
    {
      getResiBuf(block).fill(0);
      if (prediction)
      {
        getPredBuf(block).fill(0);
      }
    }
  }
}

void CodingStructure::xPackSamples()
{
  const uint32_t numComp     = getNumberValidComponents(area.chromaFormat);
  size_t         sampleCount = 0, flagCount = 0;
  for (const TransformUnit* tu: tus)
  {
    for (uint32_t k = 0; k < numComp; k++)
    {
      const size_t n = tu->blocks[k].valid() ? tu->blocks[k].area() : 0;
      if (keepsSampleSlices(*tu, n))
      {
        sampleCount += (tu->pcmBuf[k] != nullptr ? n : 0) + (tu->runLength[k] != nullptr ? n : 0);
        flagCount += tu->runType[k] != nullptr ? n : 0;
      }
    }
  }
  // A picture buffer decoded again keeps its storage while it suffices,
  // and otherwise takes storage of the exact size.
  if (m_packedSamples.size() < sampleCount)
  {
    std::vector<Pel>(sampleCount).swap(m_packedSamples);
  }
  m_packedRunTypes.reset(flagCount > 0 ? new bool[flagCount] : nullptr);
  Pel*  sampleAt = m_packedSamples.data();
  bool* flagAt   = m_packedRunTypes.get();

  // A kept sample slice moves into the packed storage; the others view the
  // zero block. Slices a unit wrote are cleared in the full plane.
  const auto move = [](auto*& slice, auto*& at, auto* zeros, size_t n, bool written, bool keep) {
    using Sample = std::remove_pointer_t<std::remove_reference_t<decltype(slice)>>;
    if (slice == nullptr)
    {
      return;
    }
    if (keep)
    {
      std::copy_n(slice, n, at);
    }
    if (written || keep)
    {
      std::fill_n(slice, n, Sample());
    }
    slice = keep ? at : zeros;
    at += keep ? n : 0;
  };
  for (TransformUnit* tu: tus)
  {
    const bool written = unitWritesPlanes(*tu);
    for (uint32_t k = 0; k < numComp; k++)
    {
      const size_t n    = tu->blocks[k].valid() ? tu->blocks[k].area() : 0;
      const bool   keep = keepsSampleSlices(*tu, n);
      move(tu->pcmBuf[k], sampleAt, s_zeroSamples, n, written, keep);
      move(tu->runLength[k], sampleAt, s_zeroSamples, n, written, keep);
      move(tu->runType[k], flagAt, s_zeroFlags, n, written, keep);
    }
  }
}

void CodingStructure::packCoeffs()
{
  if (m_packed)
  {
    return;
  }
  packDecodedCoeffs();
  // Without PCM and palette planes no unit has sample slices.
  if (std::any_of(std::begin(m_pcmPlanes), std::end(m_pcmPlanes), [](const Pel* plane) { return plane != nullptr; }))
  {
    xPackSamples();
  }
  else
  {
    m_packedRunTypes.reset();
  }

  const uint32_t numComp = getNumberValidComponents(area.chromaFormat);
  for (uint32_t k = 0; k < numComp; k++)
  {
    const size_t n = area.blocks[k].area();
    planePool().release(m_coeffPlanes[k], m_coeffRoom[k] * sizeof(TCoeff));
    planePool().release(m_coeffDQPlanes[k], m_coeffRoom[k] * sizeof(TCoeff));
    planePool().release(m_coeffLfnstPlanes[k], m_coeffRoom[k] * sizeof(TCoeff));
    planePool().release(m_pcmPlanes[k], n * sizeof(Pel));
    planePool().release(m_runLengthPlanes[k], n * sizeof(Pel));
    planePool().release(m_runTypePlanes[k], n * sizeof(bool));
    m_coeffPlanes[k] = m_coeffDQPlanes[k] = m_coeffLfnstPlanes[k] = nullptr;
    m_pcmPlanes[k] = m_runLengthPlanes[k] = nullptr;
    m_runTypePlanes[k]                    = nullptr;
    m_coeffRoom[k]                        = 0;
  }
  m_packed = true;
}

void CodingStructure::xReleasePacked()
{
  m_packedCoeffs.release();
  m_packedNarrowCoeffs.release();
  m_packedByteCoeffs.release();
  m_packedSamples = std::vector<Pel>();
  m_packedRunTypes.reset();
  m_packed    = false;
  m_packedTus = 0;
}

void CodingStructure::createCoeffs(bool withPcm, bool withPalette, bool perCtu)
{
  CHECK(perCtu && preCalc == nullptr, "Coding structure without its CTU size");
  const uint32_t numComp = getNumberValidComponents(area.chromaFormat);
  for (uint32_t k = 0; k < numComp; k++)
  {
    const ComponentID id = ComponentID(k);
    const size_t      n  = size_t(area.blocks[k].area());
    if (n == 0)
    {
      continue;
    }
    const size_t ctu =
      perCtu ? size_t(preCalc->ctuWidth >> getComponentScaleX(id, area.chromaFormat))
                 * (preCalc->ctuHeight >> getComponentScaleY(id, area.chromaFormat))
             : n;
    const size_t room = std::min(n, ctu);
    if (m_coeffPlanes[k] != nullptr && m_coeffRoom[k] != room)
    {
      // Planes of another room (never in use: the units were cleared).
      for (TCoeff** plane: { &m_coeffPlanes[k], &m_coeffDQPlanes[k], &m_coeffLfnstPlanes[k] })
      {
        aligned_free(*plane);
        *plane = nullptr;
      }
    }
    const auto allocate = [](auto*& plane, size_t count, bool needed) {
      if (needed && plane == nullptr)
      {
        plane = planePool().acquire<std::remove_reference_t<decltype(*plane)>>(count);
      }
    };
    if (m_ctuStages)
    {
      for (TCoeff** plane: { &m_coeffDQPlanes[k], &m_coeffLfnstPlanes[k] })
      {
        aligned_free(*plane);
        *plane = nullptr;
      }
    }
    allocate(m_coeffPlanes[k], room, true);
    // Only the viewer reads the dequantised and post-LFNST stages.
    allocate(m_coeffDQPlanes[k], room, !m_ctuStages);
    allocate(m_coeffLfnstPlanes[k], room, !m_ctuStages);
    allocate(m_pcmPlanes[k], n, withPcm || withPalette);
    allocate(m_runTypePlanes[k], n, withPalette);
    allocate(m_runLengthPlanes[k], n, withPalette);
    m_coeffRoom[k] = uint32_t(room);
  }
}

void CodingStructure::destroyCoeffs()
{
  xReleasePacked();
  for (uint32_t k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    for (void** plane: { reinterpret_cast<void**>(&m_coeffPlanes[k]), reinterpret_cast<void**>(&m_pcmPlanes[k]),
                         reinterpret_cast<void**>(&m_coeffDQPlanes[k]),
                         reinterpret_cast<void**>(&m_coeffLfnstPlanes[k]),
                         reinterpret_cast<void**>(&m_runTypePlanes[k]),
                         reinterpret_cast<void**>(&m_runLengthPlanes[k]) })
    {
      aligned_free(*plane);
      *plane = nullptr;
    }
    m_coeffRoom[k] = 0;
  }
}

// ---------------------------------------------------------------------------
// Motion field
// ---------------------------------------------------------------------------

AreaBuf<MotionInfo> CodingStructure::getMotionBuf(const Area& lumaArea)
{
  const CompArea& y = area.Y();
  CHECK_AT(!y.contains(lumaArea), "getMotionBuf", CS_PATH, 1480,
           "Trying to access motion information outside of this coding structure");
  const uint32_t stride = entriesAlong(y.width, 2);
  const size_t   start  = size_t((lumaArea.y >> 2) - (y.y >> 2)) * stride + size_t((lumaArea.x >> 2) - (y.x >> 2));
  return AreaBuf<MotionInfo>(m_motionField + start, int(stride), lumaArea.width >> 2, lumaArea.height >> 2);
}

AreaBuf<const MotionInfo> CodingStructure::getMotionBuf(const Area& lumaArea) const
{
  const CompArea& y = area.Y();
  CHECK_AT(!y.contains(lumaArea), "getMotionBuf", CS_PATH, 1492,
           "Trying to access motion information outside of this coding structure");
  const uint32_t stride = entriesAlong(y.width, 2);
  const size_t   start  = size_t((lumaArea.y >> 2) - (y.y >> 2)) * stride + size_t((lumaArea.x >> 2) - (y.x >> 2));
  return AreaBuf<const MotionInfo>(m_motionField + start, int(stride), lumaArea.width >> 2, lumaArea.height >> 2);
}

void CodingStructure::prefetchUnitMaps(const UnitArea& unit) const
{
  for (uint32_t ch = 0; ch < std::min<uint32_t>(uint32_t(unit.blocks.size()), MAX_NUM_CHANNEL_TYPE); ch++)
  {
    const CompArea& b = unit.blocks[ch];
    if (!b.valid() || !xInMap(b.pos(), ChannelType(ch)))
    {
      continue;
    }
    // A CTU at the picture's right or bottom edge is cut to the structure.
    const CompArea& s       = area.blocks[ch];
    const SizeType  width   = SizeType(std::min<int64_t>(b.width, int64_t(s.x) + s.width - b.x));
    const SizeType  height  = SizeType(std::min<int64_t>(b.height, int64_t(s.y) + s.height - b.y));
    const uint32_t  rowStep = 1u << unitScale[ch].yShift;
    for (uint32_t y = 0; y < height; y += rowStep)
    {
      const uint32_t first = xEntry(b.pos().offset(0, int(y)), ch);
      const uint32_t last  = xEntry(b.pos().offset(int(width) - 1, int(y)), ch);
      for (uint32_t* const* map: { m_cuIndexMap, m_puIndexMap, m_tuIndexMap })
      {
        __builtin_prefetch(map[ch] + first);
        __builtin_prefetch(map[ch] + last);
      }
    }
  }
}

void CodingStructure::xThrowMotionOutside(bool constLookup)
{
  THROW_AT("getMotionInfo", CS_PATH, (constLookup ? 1514 : 1502),
           "Trying to access motion information outside of this coding structure");
}

namespace
{
// The rows after the first are copies of it; the usual widths (W) have
// copies of fixed length, which compile to a few wide moves; W 0 takes the
// width given.
template<uint32_t W>
void copyFirstRowOf(MotionInfo* first, ptrdiff_t stride, uint32_t width, uint32_t height)
{
  const size_t bytes = sizeof(MotionInfo) * (W != 0 ? W : width);
  MotionInfo*  row   = first;
  for (uint32_t y = 1; y < height; y++)
  {
    row += stride;
    std::memcpy(static_cast<void*>(row), first, bytes);
  }
}

void copyFirstRow(MotionInfo* first, ptrdiff_t stride, uint32_t width, uint32_t height)
{
  switch (width)
  {
  case 1: copyFirstRowOf<1>(first, stride, width, height); return;
  case 2: copyFirstRowOf<2>(first, stride, width, height); return;
  case 4: copyFirstRowOf<4>(first, stride, width, height); return;
  case 8: copyFirstRowOf<8>(first, stride, width, height); return;
  default: copyFirstRowOf<0>(first, stride, width, height); return;
  }
}
}   // namespace

template<> void AreaBuf<MotionInfo>::fill(const MotionInfo& value)
{
  if (width == 0 || height == 0)
  {
    return;
  }
  MotionInfo* first = buf;
  if (!value.isInter && !value.isIBC)
  {
    std::memset(static_cast<void*>(first), 0, sizeof(MotionInfo) * width);
  }
  else
  {
    std::fill_n(first, width, value);
  }
  copyFirstRow(first, stride, width, height);
}

// ---------------------------------------------------------------------------
// History lists and palette predictor
// ---------------------------------------------------------------------------

void CodingStructure::addMiToLut(LutMotionCand& lut, const MotionInfo& mi)
{
  size_t i = 0;
  while (i < lut.size() && lut[i] != mi)
  {
    i++;
  }
  if (i < lut.size())
  {
    eraseAt(lut, i);
  }
  else if (lut.size() == lut.capacity())
  {
    eraseAt(lut, 0);
  }
  lut.push_back(mi);
}

void CodingStructure::resetPrevPLT(PLTBuf& predictor) { std::memset(static_cast<void*>(&predictor), 0, sizeof(PLTBuf)); }

void CodingStructure::reorderPrevPLT(PLTBuf& pred, uint32_t curPLTSize[MAX_NUM_CHANNEL_TYPE + 1],
                                     Pel curPLT[MAX_NUM_COMPONENT][MAXPLTSIZE], const PaletteReuseFlags reuseflag[],
                                     uint32_t compBegin, uint32_t numComp, bool jointPLT)
{
  CHECK(compBegin + numComp > MAX_NUM_COMPONENT, "Invalid palette components");
  // Joint palettes take every component's size from the first one.
  auto comp = [&](uint32_t i) -> uint32_t { return jointPLT ? compBegin : (i == 0 ? 0 : 1); };

  Pel      work[MAX_NUM_COMPONENT][MAXPLTPREDSIZE];
  uint32_t tempSize[MAX_NUM_COMPONENT] = { 0, 0, 0 };
  uint32_t stuffed[MAX_NUM_COMPONENT]  = { 0, 0, 0 };

  const uint32_t compEnd = compBegin + numComp;
  for (uint32_t i = compBegin; i < compEnd; i++)
  {
    const uint32_t size = curPLTSize[comp(i)];
    CHECK(size > uint32_t(MAXPLTSIZE), "Palette size " << size << " exceeds " << MAXPLTSIZE);
    tempSize[comp(i)] = size;
    stuffed[i]        = 0;
    std::copy_n(curPLT[i], size, work[i]);
  }

  for (uint32_t ch = compBegin; ch < compEnd && ch <= 1; ch++)
  {
    const uint32_t cc = comp(ch);
    CHECK(pred.curPLTSize[cc] > uint32_t(MAXPLTPREDSIZE), "Palette predictor size exceeds " << MAXPLTPREDSIZE);
    for (uint32_t j = 0; j < pred.curPLTSize[cc]; j++)
    {
      const uint32_t pos = tempSize[cc] + stuffed[ch];
      if (pos >= uint32_t(MAXPLTPREDSIZE))
      {
        break;
      }
      if (!reuseflag[cc][j])
      {
        if (ch == 0)
        {
          work[0][pos] = pred.curPLT[0][j];
        }
        else
        {
          work[1][pos] = pred.curPLT[1][j];
          work[2][pos] = pred.curPLT[2][j];
        }
        stuffed[ch]++;
      }
    }
  }

  for (uint32_t i = compBegin; i < compEnd; i++)
  {
    const uint32_t size        = curPLTSize[comp(i)] + stuffed[comp(i)];
    pred.curPLTSize[comp(i)] = size;
    std::copy_n(work[i], size, pred.curPLT[i]);
  }
}

int CodingStructure::signalModeCons(const PartSplit split, Partitioner& partitioner, const ModeType modeTypeParent) const
{
  return signalModeConsFor(*this, split, partitioner, modeTypeParent);
}
