/*
 * Applies sample adaptive offset to a reconstructed picture, running the filter over all of its
 * CTUs. SAOProcess first resolves each CTU's parameter record in place, following merge references
 * to the left or above CTU and scaling coded offsets by the per-component shift set in create. It
 * then copies the reconstruction into m_preSaoPic and, CTU by CTU, reads that copy and writes band
 * or edge offsets back into the reconstruction. Edge offsets respect neighbour availability across
 * slices and tiles and skip samples next to virtual boundaries. Finally, PCM or lossless coding
 * units get their unfiltered samples back. create must run before SAOProcess so that the copy
 * buffer exists.
 */
#include "SampleAdaptiveOffset.h"

#include "BrickMap.h"
#include "CodingStructure.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"
#include "VectorKernels.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Returns -1, 0 or 1; for example sgn(-7) is -1.
int sgn(int v) { return (v > 0) - (v < 0); }

// Neighbour offsets (a first, b second) of the four edge types.
const int g_edgeDx[NUM_SAO_TYPES - 1][2] = { { -1, 1 }, { 0, 0 }, { -1, 1 }, { 1, -1 } };   // [type][a, b]
// Indices 0 to 3 follow the switch in offsetBlock: horizontal, vertical, the
// above-left/below-right diagonal, and (the default case) the above-right/below-left diagonal.
const int g_edgeDy[NUM_SAO_TYPES - 1][2] = { { 0, 0 }, { -1, 1 }, { -1, 1 }, { -1, 1 } };   // [type][a, b]

// True when v is a boundary position or the position just before it. With boundaries {8}, v = 7
// and v = 8 both match, so both samples beside the boundary are reported.
bool onBoundary(int v, const int* boundaries, int count)
{
  for (int i = 0; i < count; i++)
  {
    if (v == boundaries[i] || v == boundaries[i] - 1)
    {
      return true;
    }
  }
  return false;
}
}   // namespace

// The rows read are never the rows written (the source is the picture
// before the offsets).
void SampleAdaptiveOffset::edgeOffsetRow(const Pel* src, Pel* res, ptrdiff_t a, ptrdiff_t b, int xBegin, int xEnd,
                                         const int* offsets, int lo, int hi)
{
  // a and b are linear offsets from src[x] to the two neighbours, so src must be readable at x + a
  // and x + b across the whole range. The class runs 0 to 4: s = 10 with both neighbours 12 gives
  // -1 - 1 + 2 = 0, a local minimum; a flat sample lands in class 2.
  for (int x = xBegin; x < xEnd; x++)
  {
    const int s   = src[x];
    const int cls = sgn(s - src[x + a]) + sgn(s - src[x + b]) + 2;
    res[x]        = Pel(std::min(std::max(s + offsets[cls], lo), hi));
  }
}

// Releases the copy buffer.
SampleAdaptiveOffset::~SampleAdaptiveOffset() { destroy(); }

// The three unnamed unsigned parameters are ignored; only geometry, format and the two offset
// shifts are used.
void SampleAdaptiveOffset::create(int picWidth, int picHeight, ChromaFormat format, unsigned, unsigned, unsigned,
                                  unsigned lumaBitShift, unsigned chromaBitShift)
{
  // The scales come unbounded from the PPS; past 30 a non-zero offset can
  // no longer be scaled in 32 bits.
  CHECK(lumaBitShift > 30 || chromaBitShift > 30,
        "SAO offset scale " << std::max(lumaBitShift, chromaBitShift) << " exceeds 30");
  // Made for every picture: a buffer of the same geometry is kept.
  const bool same = !m_preSaoPic.bufs.empty() && m_preSaoPic.chromaFormat == format
                    && m_preSaoPic.Y().width == SizeType(picWidth) && m_preSaoPic.Y().height == SizeType(picHeight);
  // A change of size or chroma format drops the old buffer before a new one is made.
  if (!same)
  {
    destroy();
    m_preSaoPic.create(UnitArea(format, Area(0, 0, SizeType(picWidth), SizeType(picHeight))));
  }
  m_offsetScaleLog2[COMPONENT_Y]  = int(lumaBitShift);
  m_offsetScaleLog2[COMPONENT_Cb] = int(chromaBitShift);
  m_offsetScaleLog2[COMPONENT_Cr] = int(chromaBitShift);
  // Monochrome pictures have only luma, so every per-component loop driven by m_numComponents
  // stops after one pass.
  m_numComponents                 = format == CHROMA_400 ? 1 : MAX_NUM_COMPONENT;
}

void SampleAdaptiveOffset::destroy() { m_preSaoPic.destroy(); }

// ---------------------------------------------------------------------------
// Parameter resolution
// ---------------------------------------------------------------------------

void SampleAdaptiveOffset::invertQuantOffsets(ComponentID comp, int type, int auxInfo, int* dst,
                                              const int* src) const
{
  // src and dst may be the same array, as in reconstructBlkSAOParam, so the coded values are saved
  // before dst is zeroed.
  int coded[MAX_NUM_SAO_CLASSES];
  std::copy_n(src, MAX_NUM_SAO_CLASSES, coded);
  std::fill_n(dst, MAX_NUM_SAO_CLASSES, 0);
  // A negative offset scales like a positive one: a multiplication, which
  // a left shift of a negative value is not.
  const int64_t scale = int64_t(1) << m_offsetScaleLog2[comp];
  // Rejects any scaled offset outside half the 32-bit range. For example, coded -3 with scale log2
  // 2 becomes -12.
  auto          dequant = [&](int i) {
    const int64_t v = int64_t(coded[i]) * scale;
    CHECK(v > INT32_MAX / 2 || v < INT32_MIN / 2, "Scaled SAO offset " << v << " out of range");
    dst[i] = int(v);
  };
  // Band offset fills four consecutive band slots starting at auxInfo and wrapping through the
  // mask, which needs a power-of-two table. With 32 entries, auxInfo 30 gives slots 30, 31, 0 and
  // 1. Every other slot stays zero.
  if (type == SAO_TYPE_BO)
  {
    for (int k = 0; k < NUM_SAO_BO_BANDS; k++)
    {
      dequant((auxInfo + k) & (MAX_NUM_SAO_CLASSES - 1));
    }
    return;
  }
  // Edge offset uses only the first NUM_SAO_EO_CLASSES slots, and the middle class must carry no
  // offset.
  for (int i = 0; i < NUM_SAO_EO_CLASSES; i++)
  {
    dequant(i);
  }
  CHECK(dst[2] != 0, "EO offset is not '0'");
}

// Returns how many merge candidates exist, filling the left and above slots or leaving them null.
// With 10 CTU columns, address 23 is column 3, row 2; its left candidate is record 22 and its
// above candidate is record 13. A neighbour counts only when getCURestricted finds a coding unit
// there relative to this CTU's first luma CU.
int SampleAdaptiveOffset::getMergeList(CodingStructure& cs, int ctuAddr, SAOBlkParam* params,
                                       SAOBlkParam* mergeList[2]) const
{
  const PreCalcValues& pcv   = *cs.preCalc;
  const int            cols  = int(pcv.widthInCtus);
  const int            col   = ctuAddr % cols;
  const int            row   = ctuAddr / cols;
  const int            w     = int(pcv.ctuWidth);
  const int            h     = int(pcv.ctuHeight);
  const CodingUnit*    refCu = cs.getCU(Position(col * w, row * h), CHANNEL_TYPE_LUMA);
  CHECK(refCu == nullptr, "No coding unit at CTU " << ctuAddr);
  int count = 0;
  // Both slots are cleared first, so a missing neighbour reads as null in reconstructBlkSAOParam.
  mergeList[SAO_MERGE_LEFT] = mergeList[SAO_MERGE_ABOVE] = nullptr;
  if (col > 0 && cs.getCURestricted(Position((col - 1) * w, row * h), *refCu, refCu->chType) != nullptr)
  {
    mergeList[SAO_MERGE_LEFT] = &params[ctuAddr - 1];
    count++;
  }
  if (row > 0 && cs.getCURestricted(Position(col * w, (row - 1) * h), *refCu, refCu->chType) != nullptr)
  {
    mergeList[SAO_MERGE_ABOVE] = &params[ctuAddr - cols];
    count++;
  }
  return count;
}

// Resolves one CTU's record in place for each present component. A merge copies the candidate's
// record for that component, which is already resolved when CTUs are handled in raster order, so
// its offsets are not scaled again. A new record is scaled in place.
void SampleAdaptiveOffset::reconstructBlkSAOParam(SAOBlkParam& param, SAOBlkParam* mergeList[2]) const
{
  for (int comp = 0; comp < m_numComponents; comp++)
  {
    SAOOffset& offset = param[comp];
    switch (offset.mode)
    {
    case SAO_MODE_OFF:
      break;
    case SAO_MODE_MERGE:
    {
      const SAOBlkParam* target =
        offset.type == SAO_MERGE_LEFT || offset.type == SAO_MERGE_ABOVE ? mergeList[offset.type] : nullptr;
      CHECK(target == nullptr, "Merge target does not exist");
      offset = (*target)[comp];
      break;
    }
    case SAO_MODE_NEW:
      invertQuantOffsets(ComponentID(comp), offset.type, offset.auxInfo, offset.offsets, offset.offsets);
      break;
    default:
      THROW("Not a supported mode");
    }
  }
}

void SampleAdaptiveOffset::xReconstructBlkSAOParams(CodingStructure& cs, SAOBlkParam* params)
{
  // The per-component on flags are rebuilt on every call by OR-ing over all CTUs, so one active
  // CTU turns the component on.
  std::fill_n(m_compSaoOn, MAX_NUM_COMPONENT, false);
  const int ctuCount = int(cs.preCalc->sizeInCtus);
  // A picture's records are resolved in place once; resolving them again
  // would scale their offsets a second time.
  const bool resolve = !cs.picture->saoResolved;
  // Raster order resolves each left and above record before any CTU that merges from it.
  for (int addr = 0; addr < ctuCount; addr++)
  {
    if (resolve)
    {
      SAOBlkParam* mergeList[2] = { nullptr, nullptr };
      getMergeList(cs, addr, params, mergeList);
      reconstructBlkSAOParam(params[addr], mergeList);
    }
    m_compSaoOn[COMPONENT_Y] |= params[addr][COMPONENT_Y].mode != SAO_MODE_OFF;
    if (cs.area.chromaFormat != CHROMA_400)
    {
      m_compSaoOn[COMPONENT_Cb] |= params[addr][COMPONENT_Cb].mode != SAO_MODE_OFF;
      m_compSaoOn[COMPONENT_Cr] |= params[addr][COMPONENT_Cr].mode != SAO_MODE_OFF;
    }
  }
  // Set after the loop, so a later call only recomputes the on flags.
  cs.picture->saoResolved = true;
}

// ---------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------

void SampleAdaptiveOffset::SAOProcess(CodingStructure& cs, SAOBlkParam* params)
{
  // The record count of the picture is checked, although resolution works on params while
  // filtering reads the picture's own records.
  CHECK(params == nullptr, "No parameters present");
  CHECK(cs.picture == nullptr || cs.picture->saoParams[0].size() < cs.preCalc->sizeInCtus,
        "SAO parameters missing for some CTUs");
  xReconstructBlkSAOParams(cs, params);
  const bool chromaOn = cs.area.chromaFormat != CHROMA_400 && (m_compSaoOn[COMPONENT_Cb] || m_compSaoOn[COMPONENT_Cr]);
  // If no component is on anywhere, the reconstruction is left untouched and no copy is made.
  if (!m_compSaoOn[COMPONENT_Y] && !chromaOn)
  {
    return;
  }
  PelUnitBuf reco = cs.getRecoBuf(cs.area);
  CHECK(m_preSaoPic.bufs.size() != reco.bufs.size() || m_preSaoPic.Y().width != reco.Y().width
          || m_preSaoPic.Y().height != reco.Y().height,
        "SAO buffers do not fit the picture");
  // Filtering reads this copy, so edge classes across CTU borders see samples before any offset
  // has been added.
  m_preSaoPic.copyFrom(reco);

  const PreCalcValues& pcv    = *cs.preCalc;
  const int            width  = int(cs.area.lwidth());
  const int            height = int(cs.area.lheight());
  int                  addr   = 0;
  // Walks the CTU grid in raster order, matching record addresses; the last column and row are cut
  // to the picture size.
  for (int y = 0; y < height; y += int(pcv.ctuHeight))
  {
    for (int x = 0; x < width; x += int(pcv.ctuWidth))
    {
      const int      w = std::min(int(pcv.ctuWidth), width - x);
      const int      h = std::min(int(pcv.ctuHeight), height - y);
      const UnitArea area(cs.area.chromaFormat, Area(x, y, SizeType(w), SizeType(h)));
      offsetCTU(area, m_preSaoPic, reco, cs.picture->saoParams[0][size_t(addr)], cs);
      addr++;
    }
  }
  // Runs after all offsets so that PCM or lossless samples overwrite any filtered values.
  xPCMLFDisableProcess(cs);
}

void SampleAdaptiveOffset::offsetCTU(const UnitArea& area, const CPelUnitBuf& src, PelUnitBuf& res,
                                     SAOBlkParam& param, CodingStructure& cs)
{
  // A CTU whose components are all off is skipped before availability or boundaries are computed.
  const int numComp = area.chromaFormat == CHROMA_400 ? 1 : MAX_NUM_COMPONENT;
  bool      anyOn   = false;
  for (int comp = 0; comp < numComp; comp++)
  {
    anyOn |= param[comp].mode != SAO_MODE_OFF;
  }
  if (!anyOn)
  {
    return;
  }
  bool left, right, above, below, aboveLeft, aboveRight, belowLeft, belowRight;
  // Availability and virtual boundaries are derived once per CTU from luma and then shared by
  // every component.
  deriveLoopFilterBoundaryAvailibility(cs, area.lumaPos(), left, right, above, below, aboveLeft, aboveRight,
                                       belowLeft, belowRight);
  int        horLuma[MAX_NUM_VIRTUAL_BOUNDARIES];
  int        verLuma[MAX_NUM_VIRTUAL_BOUNDARIES];
  int        numHor = 0;
  int        numVer = 0;
  const bool crossed = isCrossedByVirtualBoundaries(area.lx(), area.ly(), int(area.lwidth()), int(area.lheight()),
                                                    numHor, numVer, horLuma, verLuma, cs.slice->getPPS());
  for (int comp = 0; comp < numComp; comp++)
  {
    const SAOOffset& offset = param[comp];
    if (offset.mode == SAO_MODE_OFF)
    {
      continue;
    }
    const ComponentID compID = ComponentID(comp);
    const CompArea&   blk    = area.block(compID);
    const int         sx     = int(getComponentScaleX(compID, area.chromaFormat));
    const int         sy     = int(getComponentScaleY(compID, area.chromaFormat));
    int               hor[MAX_NUM_VIRTUAL_BOUNDARIES];
    int               ver[MAX_NUM_VIRTUAL_BOUNDARIES];
    // Converts luma boundary positions to component coordinates relative to the block. For
    // example, luma 128 in 4:2:0 (sx = 1) with blk.x = 32 gives 64 - 32 = 32.
    for (int i = 0; i < numHor; i++)
    {
      hor[i] = (horLuma[i] >> sy) - blk.y;
    }
    for (int i = 0; i < numVer; i++)
    {
      ver[i] = (verLuma[i] >> sx) - blk.x;
    }
    const CPelBuf srcBlk = src.get(compID).subBuf(blk.pos(), blk.size());
    const PelBuf  resBlk = res.get(compID).subBuf(blk.pos(), blk.size());
    offsetBlock(cs.sps->bit_depth[toChannelType(compID)], cs.slice->clpRng(compID), offset.type, offset.offsets,
                srcBlk.buf, resBlk.buf, srcBlk.stride, resBlk.stride, int(blk.width), int(blk.height), left, right,
                above, below, aboveLeft, aboveRight, belowLeft, belowRight, crossed, hor, ver, numHor, numVer);
  }
}

void SampleAdaptiveOffset::offsetBlock(int bitDepth, const ClpRng& clpRng, int type, const int* offsets,
                                       const Pel* src, Pel* res, int srcStride, int resStride, int width, int height,
                                       bool leftAvail, bool rightAvail, bool aboveAvail, bool belowAvail,
                                       bool aboveLeftAvail, bool aboveRightAvail, bool belowLeftAvail,
                                       bool belowRightAvail, bool crossedByVirtualBoundaries,
                                       const int* horBoundaries, const int* verBoundaries, int numHorBoundaries,
                                       int numVerBoundaries)
{
  // Types 0 to 3 are edge offsets; SAO_TYPE_BO is the band offset.
  CHECK(type < 0 || type > SAO_TYPE_BO, "Not a supported SAO types\n");
  auto clip = [&](int v) { return Pel(std::min(std::max(v, clpRng.min), clpRng.max)); };
  if (type == SAO_TYPE_BO)
  {
    // The top five bits of a sample pick its band. For example, at 10 bits a sample of 600 gives
    // 600 >> 5 = 18.
    const int shift = bitDepth - 5;
    for (int y = 0; y < height; y++)
    {
      for (int x = 0; x < width; x++)
      {
        // Decoded samples lie in the bit-depth range; the mask only keeps
        // a stray value inside the band table.
        const int s                       = src[ptrdiff_t(y) * srcStride + x];
        res[ptrdiff_t(y) * resStride + x] = clip(s + offsets[(s >> shift) & (MAX_NUM_SAO_CLASSES - 1)]);
      }
    }
    return;
  }

  // A missing left or right neighbour leaves the first or last column unfiltered, since those
  // samples would need values outside the block.
  const int  startX   = leftAvail ? 0 : 1;
  const int  endX     = rightAvail ? width : width - 1;
  // Vertical boundaries matter for every edge type except vertical, which never looks sideways.
  // Horizontal boundaries matter for every type except horizontal.
  const bool skipCols = crossedByVirtualBoundaries && type != SAO_TYPE_EO_90 && numVerBoundaries > 0;
  const bool skipRows = crossedByVirtualBoundaries && type != SAO_TYPE_EO_0 && numHorBoundaries > 0;
  // The neighbour offsets become linear pointer offsets at the edgeRow call, so vertical steps
  // move one source stride per row.
  const int  adx = g_edgeDx[type][0], ady = g_edgeDy[type][0];
  const int  bdx = g_edgeDx[type][1], bdy = g_edgeDy[type][1];
  SaoEdgeRowKernel* edgeRow = edgeOffsetRow;
#if ORVO_ENABLE_AVX2
  // Blocks narrower than the vector kernel's step stay with the scalar one.
  if (width >= 16 && VectorKernels::enabled())
  {
    edgeRow = edgeOffsetRowX86;
  }
#endif

  // Filters columns xBegin up to xEnd of row y; an empty range does nothing.
  auto filterRow = [&](int y, int xBegin, int xEnd) {
    if (skipRows && onBoundary(y, horBoundaries, numHorBoundaries))
    {
      return;
    }
    // Runs of samples between the virtual-boundary columns, which keep
    // their values; without such columns the whole row is one run.
    const Pel* row = src + ptrdiff_t(y) * srcStride;
    for (int x = xBegin; x < xEnd;)
    {
      // Without boundary columns the run covers the whole range. Otherwise it grows until a column
      // onBoundary reports. With a boundary at 8, columns 0 to 6 are filtered. Column 7 gives an
      // empty run, and so does column 8 on the next pass. Both keep their copied values, and
      // filtering resumes at 9.
      int runEnd = skipCols ? x : xEnd;
      while (runEnd < xEnd && !onBoundary(runEnd, verBoundaries, numVerBoundaries))
      {
        runEnd++;
      }
      edgeRow(row, res + ptrdiff_t(y) * resStride, ptrdiff_t(ady) * srcStride + adx, ptrdiff_t(bdy) * srcStride + bdx,
              x, runEnd, offsets, clpRng.min, clpRng.max);
      // Steps past the column that ended the run.
      x = runEnd + 1;
    }
  };

  switch (type)
  {
  case SAO_TYPE_EO_0:
    for (int y = 0; y < height; y++)
    {
      filterRow(y, startX, endX);
    }
    break;
  case SAO_TYPE_EO_90:
    // The vertical type needs the rows above and below, so the first and last rows drop out when
    // those neighbours are missing.
    for (int y = aboveAvail ? 0 : 1; y < (belowAvail ? height : height - 1); y++)
    {
      filterRow(y, 0, width);
    }
    break;
  case SAO_TYPE_EO_135:
    // In the first row, column 0 needs the above-left CTU and the rest need the above one. If
    // above is missing but above-left is present, only column 0 is filtered.
    filterRow(0, aboveLeftAvail ? 0 : 1, aboveAvail ? endX : 1);
    for (int y = 1; y < height - 1; y++)
    {
      filterRow(y, startX, endX);
    }
    // In the last row, the final column needs the below-right CTU and the rest need the below one.
    filterRow(height - 1, belowAvail ? startX : width - 1, belowRightAvail ? width : width - 1);
    break;
  default:
    // The other diagonal reverses this: the first row's last column depends on above-right, and
    // the last row's first column on below-left.
    filterRow(0, aboveAvail ? startX : width - 1, aboveRightAvail ? width : width - 1);
    for (int y = 1; y < height - 1; y++)
    {
      filterRow(y, startX, endX);
    }
    filterRow(height - 1, belowLeftAvail ? 0 : 1, belowAvail ? endX : 1);
    break;
  }
}

// Looks up the luma CU one CTU away in each of eight directions. A direction with no CU is
// unavailable; a CU in the same slice is available. Otherwise the deciding slice's
// loop-filter-across-slices flag applies. When loop filtering across bricks is disabled, an
// available neighbour must also share the current CU's tile.
void SampleAdaptiveOffset::deriveLoopFilterBoundaryAvailibility(CodingStructure& cs, const Position& pos, bool& left,
                                                                bool& right, bool& above, bool& below,
                                                                bool& aboveLeft, bool& aboveRight, bool& belowLeft,
                                                                bool& belowRight) const
{
  const int         w   = int(cs.preCalc->ctuWidth);
  const int         h   = int(cs.preCalc->ctuHeight);
  const CodingUnit* cur = cs.getCU(pos, CHANNEL_TYPE_LUMA);
  CHECK(cur == nullptr, "No coding unit at the CTU position");
  const CodingUnit* nb[8] = {
    cs.getCU(pos.offset(-w, 0), CHANNEL_TYPE_LUMA),  cs.getCU(pos.offset(w, 0), CHANNEL_TYPE_LUMA),
    cs.getCU(pos.offset(0, -h), CHANNEL_TYPE_LUMA),  cs.getCU(pos.offset(0, h), CHANNEL_TYPE_LUMA),
    cs.getCU(pos.offset(-w, -h), CHANNEL_TYPE_LUMA), cs.getCU(pos.offset(w, -h), CHANNEL_TYPE_LUMA),
    cs.getCU(pos.offset(-w, h), CHANNEL_TYPE_LUMA),  cs.getCU(pos.offset(w, h), CHANNEL_TYPE_LUMA)
  };
  bool* flags[8] = { &left, &right, &above, &below, &aboveLeft, &aboveRight, &belowLeft, &belowRight };
  // Whose loop-filter-across-slices flag decides: 0 the current CU's slice,
  // 1 the neighbour's, 2 the slice that starts later in the picture.
  const int decider[8] = { 0, 1, 0, 1, 0, 2, 2, 1 };
  for (int i = 0; i < 8; i++)
  {
    const CodingUnit* n = nb[i];
    if (n == nullptr)
    {
      *flags[i] = false;
      continue;
    }
    if (CU::isSameSlice(*cur, *n))
    {
      *flags[i] = true;
    }
    else
    {
      // For decider 2, the neighbour's slice decides unless the current slice starts at a later
      // brick.
      const Slice* owner = decider[i] == 0 ? cur->slice : n->slice;
      // Slices begin with a brick, so the later first brick is the later
      // first CTU in brick scan.
      if (decider[i] == 2 && cur->slice->getFirstBrickIdx() > n->slice->getFirstBrickIdx())
      {
        owner = cur->slice;
      }
      *flags[i] = owner->getLFCrossSliceBoundaryFlag();
    }
    if (!cs.pps->loop_filter_across_bricks_enabled_flag && *flags[i])
    {
      *flags[i] = CU::isSameTile(*cur, *n);
    }
  }
}

bool SampleAdaptiveOffset::isCrossedByVirtualBoundaries(int x, int y, int width, int height, int& numHor,
                                                        int& numVer, int* horPos, int* verPos, const PPS* pps)
{
  numHor = 0;
  numVer = 0;
  if (pps->pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    for (unsigned i = 0; i < pps->pps_num_hor_virtual_boundaries; i++)
    {
      const unsigned p = pps->getVirtualBoundaryPosY(i);
      // Positions are inclusive at both ends, so a boundary at exactly y + height is still
      // collected.
      if (unsigned(y) <= p && p <= unsigned(y + height))
      {
        horPos[numHor++] = int(p);
      }
    }
    for (unsigned i = 0; i < pps->pps_num_ver_virtual_boundaries; i++)
    {
      const unsigned p = pps->getVirtualBoundaryPosX(i);
      if (unsigned(x) <= p && p <= unsigned(x + width))
      {
        verPos[numVer++] = int(p);
      }
    }
  }
  // Both counts stay zero when crossing virtual boundaries is allowed, so the result is then
  // false.
  return numHor > 0 || numVer > 0;
}

// ---------------------------------------------------------------------------
// Restoration of unfiltered samples
// ---------------------------------------------------------------------------

void SampleAdaptiveOffset::xPCMLFDisableProcess(CodingStructure& cs)
{
  // Restoration is needed only when PCM is enabled with its loop filter disabled, or when
  // transquant bypass is enabled.
  const bool pcmOff = cs.sps->pcm_enabled_flag && cs.sps->pcm_loop_filter_disabled_flag;
  if (!pcmOff && !cs.pps->transquant_bypass_enabled_flag)
  {
    return;
  }
  const PreCalcValues& pcv = *cs.preCalc;
  // Each step hands a full CTU-sized area to xPCMCURestoration.
  for (unsigned y = 0; y < cs.area.lheight(); y += pcv.ctuHeight)
  {
    for (unsigned x = 0; x < cs.area.lwidth(); x += pcv.ctuWidth)
    {
      xPCMCURestoration(cs, UnitArea(cs.area.chromaFormat, Area(int(x), int(y), pcv.ctuWidth, pcv.ctuHeight)));
    }
  }
}

void SampleAdaptiveOffset::xPCMCURestoration(CodingStructure& cs, const UnitArea& ctuArea)
{
  const bool pcmOff     = cs.sps->pcm_loop_filter_disabled_flag;
  // A CU qualifies if it is PCM while the PCM loop-filter-disabled flag is set, or if it is
  // lossless coded.
  auto       qualifies  = [&](const CodingUnit& cu) { return (cu.ipcm && pcmOff) || CU::isLosslessCoded(cu); };
  bool       dualSeen   = false;
  for (CodingUnit& cu: cs.traverseCUs(ctuArea, CHANNEL_TYPE_LUMA))
  {
    if (!qualifies(cu))
    {
      continue;
    }
    // The slice is set on cs before the dual-tree test, so the test sees this CU's slice.
    cs.slice        = cu.slice;
    const bool dual = CS::isDualITree(cs);
    dualSeen |= dual;
    // In a dual tree, the luma CU carries only luma; its chroma is restored from the chroma tree
    // below.
    const int numComp = dual ? 1 : m_numComponents;
    for (int comp = 0; comp < numComp; comp++)
    {
      xPCMSampleRestoration(cu, ComponentID(comp));
    }
  }
  // The chroma tree is visited only if a qualifying luma CU used a dual tree, and only I-slice CUs
  // are restored from it.
  if (dualSeen && m_numComponents > 1)
  {
    for (CodingUnit& cu: cs.traverseCUs(ctuArea, CHANNEL_TYPE_CHROMA))
    {
      if (cu.slice->getSliceType() == I_SLICE && qualifies(cu))
      {
        for (int comp = COMPONENT_Cb; comp < m_numComponents; comp++)
        {
          xPCMSampleRestoration(cu, ComponentID(comp));
        }
      }
    }
  }
}

void SampleAdaptiveOffset::xPCMSampleRestoration(CodingUnit& cu, ComponentID comp)
{
  CodingStructure& cs      = *cu.cs;
  // LMCS slices get their restored luma mapped through the inverse table after the copy.
  const bool       mapLuma = comp == COMPONENT_Y && cu.slice->getLmcsEnabledFlag();
  // Without an LMCS object the restored luma cannot be mapped back.
  CHECK(mapLuma && m_inverseLut == nullptr, "No inverse luma mapping for the restored samples of an LMCS slice");
  // A lossless CU copies each transform unit's stored samples unchanged.
  if (!cu.ipcm)
  {
    for (TransformUnit& tu: CU::traverseTUs(cu))
    {
      const CompArea& blk  = tu.blocks[comp];
      PelBuf          reco = cs.getRecoBuf(blk);
      reco.copyFrom(tu.getPcmbuf(comp));
      if (mapLuma)
      {
        reco.rspSignal(*m_inverseLut);
      }
    }
    return;
  }
  CHECK(cu.firstTU != cu.lastTU, "Multiple TUs present in a PCM CU");
  const ChannelType ch    = toChannelType(comp);
  // PCM samples are widened by shifting left. For example, a 10-bit picture with 8-bit PCM gives a
  // shift of 2, so a sample of 200 becomes 800.
  const int         shift = cs.sps->bit_depth[ch] - cs.sps->pcm_sample_bit_depth[ch];
  CHECK(shift < 0, "PCM sample bit depth " << cs.sps->pcm_sample_bit_depth[ch] << " above the bit depth "
                                           << cs.sps->bit_depth[ch]);
  const CompArea& blk  = cu.blocks[comp];
  PelBuf          reco = cs.getRecoBuf(blk);
  const CPelBuf   pcm  = cu.firstTU->getPcmbuf(comp);
  for (SizeType y = 0; y < blk.height; y++)
  {
    for (SizeType x = 0; x < blk.width; x++)
    {
      reco.at(int(x), int(y)) = Pel(pcm.at(int(x), int(y)) << shift);
    }
  }
  if (mapLuma)
  {
    reco.rspSignal(*m_inverseLut);
  }
}
