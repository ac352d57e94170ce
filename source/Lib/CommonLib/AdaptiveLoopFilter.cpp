/*
 * Applies the adaptive loop filter to a decoded picture. Luma samples are classified by local
 * gradients into a class and a transpose, then filtered with a 7x7 diamond filter set chosen per
 * CTU; each chroma component is filtered with a 5x5 diamond alternative. create sizes the buffers
 * and clipping tables and must run before ALFProcess, which checks the picture against them.
 * ALFProcess rebuilds the coefficient tables from the slice's APSs, copies the reconstruction into
 * a bordered pre-filter picture, and passes each CTU with any component enabled to
 * xFilterCtuPieces, which splits it at PPS virtual boundaries. Filtering reads the pre-filter copy
 * and writes the reconstruction, through kernel pointers that start at the scalar versions below.
 */
#include "AdaptiveLoopFilter.h"

#include "CodingStructure.h"
#include "CommonDef.h"
#include "Picture.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Largest luma coefficient accepted; together with the lower bound it gives the range -2048..2047,
// the 12-bit signed range.
const int ALF_MAX_LUMA_COEFF = 2047;

// True only for positive powers of two: 128 & 127 is 0, while 96 & 95 is 64, and 0 fails the sign
// test. The kernels use vbPeriod - 1 as a row mask, which only works for such periods.
bool isPowerOf2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The nearest integer to 2^e, halves away from zero.
short clipValueOf(double e) { return short(std::lround(std::pow(2.0, e))); }

// Indexed by the activity that classifyBlock clamps to 0..15; gives the base of the class index.
const int g_activityTable[16] = { 0, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4 };
const int g_transposeTable[8] = { 0, 1, 0, 2, 2, 3, 1, 3 };   // [main direction * 2 + (secondary >> 1)]

// Compile-time shape data for filterBlk: numSlots symmetric tap pairs besides the centre, the rows
// the shape reaches each way, the tap offsets, and, per transpose index, the order in which
// coefficients feed the slots.
struct AlfShapeTraits5
{
  static constexpr int numSlots = 6;
  static constexpr int reach    = 2;
  static const int (*taps())[2] { return g_alfTaps5x5; }
  static const int* perm(int t) { return g_alfPerm5x5[t]; }
};
// Same data for the 7x7 luma diamond, which has 12 tap pairs and reaches 3 rows each way.
struct AlfShapeTraits7
{
  static constexpr int numSlots = 12;
  static constexpr int reach    = 3;
  static const int (*taps())[2] { return g_alfTaps7x7; }
  static const int* perm(int t) { return g_alfPerm7x7[t]; }
};

// |2c - a - b| with twice the centre truncated to 16 bits first.
inline int laplacian(int c, int a, int b) { return std::abs(int(short(c * 2)) - a - b); }

// Tells whether a chroma sample lies in a PCM coding unit, so filterBlk can leave it unfiltered
// when the SPS excludes PCM from loop filtering.
inline bool isPcmChromaSub(CodingStructure& cs, const Position& chromaPos, ChromaFormat fmt)
{
  const CodingUnit* cu = nullptr;
  if (CS::isDualITree(cs))
  {
    cu = cs.getCU(chromaPos, CHANNEL_TYPE_CHROMA);
  }
  else
  {
    // In a shared tree the chroma position is scaled to luma to find the CU; in 4:2:0, chroma (10,
    // 6) becomes luma (20, 12).
    const Position luma(chromaPos.x << getChannelTypeScaleX(CHANNEL_TYPE_CHROMA, fmt),
                        chromaPos.y << getChannelTypeScaleY(CHANNEL_TYPE_CHROMA, fmt));
    cu = cs.getCU(luma, CHANNEL_TYPE_LUMA);
    // A luma CU that uses a separate tree does not cover chroma, so the chroma CU at the same
    // place is looked up instead.
    if (cu != nullptr && cu->isSepTree())
    {
      cu = cs.getCU(chromaPos, CHANNEL_TYPE_CHROMA);
    }
  }
  return cu != nullptr && cu->ipcm;
}
}   // namespace

// Kernels start at the scalar versions. The tables are zeroed so that copyAlfParams called before
// create or before any APS hands out zeros rather than indeterminate values.
AdaptiveLoopFilter::AdaptiveLoopFilter()
  : m_deriveClassificationKernel(deriveClassificationBlk)
  , m_filter5x5Kernel(filterBlk<ALF_FILTER_5>)
  , m_filter7x7Kernel(filterBlk<ALF_FILTER_7>)
{
  std::fill_n(&m_fixedSetsByClass[0][0], ALF_NUM_FIXED_FILTER_SETS * ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(&m_apsLumaCoeff[0][0], ALF_NUM_APS_LUMA * ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(&m_apsLumaClip[0][0], ALF_NUM_APS_LUMA * ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(m_defaultLumaClip, ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(&m_chromaAltCoeff[0][0], MAX_NUM_ALF_ALTERNATIVES_CHROMA * MAX_NUM_ALF_CHROMA_COEFF, short(0));
  std::fill_n(&m_chromaAltClip[0][0], MAX_NUM_ALF_ALTERNATIVES_CHROMA * MAX_NUM_ALF_CHROMA_COEFF, short(0));
  std::fill_n(&m_clipTable[0][0], MAX_NUM_CHANNEL_TYPE * ALF_NUM_CLIP_VALUES, short(0));
  std::fill_n(m_classCoeff, ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(m_classClip, ALF_LUMA_SET_ENTRIES, short(0));
  std::fill_n(&m_gradientRows[0][0], ALF_NUM_DIRECTIONS * ALF_GRADIENT_SIDE, nullptr);
  std::fill_n(m_gradients, ALF_NUM_DIRECTIONS, nullptr);
#if ORVO_ENABLE_AVX2
  // Vector kernels are installed only when AVX2 is built in and VectorKernels reports them enabled
  // at run time.
  if (VectorKernels::enabled())
  {
    initAdaptiveLoopFilterX86();
  }
#endif
}

// destroy returns at once when nothing was built, so an object that never ran create can still be
// destroyed.
AdaptiveLoopFilter::~AdaptiveLoopFilter() { destroy(); }

// Records geometry and bit depths and rebuilds the clipping tables on every call. The buffers are
// kept when picture size, format, CTU size and luma bit depth all match what they were built for.
// Must precede ALFProcess.
void AdaptiveLoopFilter::create(int picWidth, int picHeight, ChromaFormat format, int maxCUWidth, int maxCUHeight,
                                int maxCUDepth, const int* inputBitDepth)
{
  CHECK(picWidth <= 0 || picHeight <= 0 || maxCUWidth <= 0 || maxCUHeight <= 0, "Invalid ALF picture geometry");
  m_channelBitDepth[CHANNEL_TYPE_LUMA]   = inputBitDepth[CHANNEL_TYPE_LUMA];
  m_channelBitDepth[CHANNEL_TYPE_CHROMA] = inputBitDepth[CHANNEL_TYPE_CHROMA];
  m_lumaPicWidth                         = picWidth;
  m_lumaPicHeight                        = picHeight;
  m_ctuWidth                             = maxCUWidth;
  m_ctuHeight                            = maxCUHeight;
  m_maxDepth                             = maxCUDepth;
  m_format                               = format;
  // CTU counts round up: a 1920x1080 picture with 128x128 CTUs has 15 columns and 9 rows, 135 CTUs
  // in all, and its last row is only 56 samples high.
  m_ctuCols                              = (picWidth + maxCUWidth - 1) / maxCUWidth;
  m_ctuRows                              = (picHeight + maxCUHeight - 1) / maxCUHeight;
  m_ctuCount                             = m_ctuCols * m_ctuRows;

  // Luma uses the 7x7 shape and chroma the 5x5 one.
  m_shapes[CHANNEL_TYPE_LUMA].assign(1, AlfFilterShape(7));
  m_shapes[CHANNEL_TYPE_CHROMA].assign(1, AlfFilterShape(5));

  // The ALF virtual boundary lies 4 luma rows, or 2 chroma rows, above each CTU's bottom. With
  // 128-row CTUs in 4:2:0 that is luma row 124 of each 128-row period and chroma row 62 of each
  // 64-row period.
  const int chromaCtuHeight = format == CHROMA_420 ? maxCUHeight >> 1 : maxCUHeight;
  m_lumaVbRow               = maxCUHeight - 4;
  m_chromaVbRow             = chromaCtuHeight - 2;
  m_lumaVbPeriod            = maxCUHeight;
  m_chromaVbPeriod          = chromaCtuHeight;

  const int bY = m_channelBitDepth[CHANNEL_TYPE_LUMA];
  const int bC = m_channelBitDepth[CHANNEL_TYPE_CHROMA];
  // Luma clips shrink by a quarter of the bit depth per index. At 10 bits, index 0 gives 2^10 =
  // 1024, index 1 gives 2^7.5 ≈ 181.02, rounded to 181, index 2 gives 32, and index 3 gives 2^2.5
  // ≈ 5.66, rounded to 6.
  for (int i = 0; i < ALF_NUM_CLIP_VALUES; i++)
  {
    m_clipTable[CHANNEL_TYPE_LUMA][i] = clipValueOf(bY * (4 - i) / 4.0);
  }
  // Chroma clips use fixed exponents; at 10 bits they are 1024, 2^(7+1/3) ≈ 161, 2^(4+2/3) ≈ 25
  // and 4.
  m_clipTable[CHANNEL_TYPE_CHROMA][0] = clipValueOf(bC);
  m_clipTable[CHANNEL_TYPE_CHROMA][1] = clipValueOf(bC - 8 + 16.0 / 3);
  m_clipTable[CHANNEL_TYPE_CHROMA][2] = clipValueOf(bC - 8 + 8.0 / 3);
  m_clipTable[CHANNEL_TYPE_CHROMA][3] = clipValueOf(bC - 8);

  // Buffers sized for an earlier stream would be too small, or the default
  // clipping too narrow, for a larger picture, CTU or bit depth.
  if (m_buffersReady
      && (m_builtArea != Area(0, 0, SizeType(picWidth), SizeType(picHeight)) || m_builtFormat != format
          || m_builtCtuWidth != maxCUWidth || m_builtCtuHeight != maxCUHeight || m_builtLumaBitDepth != bY))
  {
    // destroy clears m_buffersReady, so the code below rebuilds everything for the new geometry.
    destroy();
  }
  if (m_buffersReady)
  {
    return;
  }
  // Pre-ALF copy of the whole picture; ALFProcess later extends its borders by 3 samples for the
  // taps at the picture edge.
  m_preAlfPic.create(format, Area(0, 0, SizeType(picWidth), SizeType(picHeight)), unsigned(maxCUWidth), 3, 0, false);
  // Scratch for one CTU piece plus 4 samples on each side, filled by xCopyPiece.
  m_vbBlockBuf.create(format, Area(0, 0, SizeType(maxCUWidth + 8), SizeType(maxCUHeight + 8)), unsigned(maxCUWidth), 4,
                      0, false);
  // One flat store holds the four direction gradient grids. m_gradientRows gives each grid its row
  // pointers, and m_gradients is the per-direction row table handed to the kernels as int***.
  m_gradientStore.assign(size_t(ALF_NUM_DIRECTIONS) * ALF_GRADIENT_SIDE * ALF_GRADIENT_SIDE, 0);
  for (int d = 0; d < ALF_NUM_DIRECTIONS; d++)
  {
    for (int r = 0; r < ALF_GRADIENT_SIDE; r++)
    {
      m_gradientRows[d][r] = &m_gradientStore[(size_t(d) * ALF_GRADIENT_SIDE + size_t(r)) * ALF_GRADIENT_SIDE];
    }
    m_gradients[d] = m_gradientRows[d];
  }
  // One classifier per luma sample of the picture, reached through per-row pointers; the
  // classification kernels write whole 4x4 blocks at picture coordinates.
  m_classStore.assign(size_t(picWidth) * size_t(picHeight), AlfClassifier());
  m_classRows.resize(size_t(picHeight));
  for (int r = 0; r < picHeight; r++)
  {
    m_classRows[size_t(r)] = &m_classStore[size_t(r) * size_t(picWidth)];
  }

  // Expands each fixed set, through the class-to-filter mapping, to one full coefficient row per
  // class. The last entry is the centre weight 128, matching what reconstructCoeff sets for
  // signalled filters.
  for (int s = 0; s < ALF_NUM_FIXED_FILTER_SETS; s++)
  {
    for (int n = 0; n < MAX_NUM_ALF_CLASSES; n++)
    {
      const int* filter = g_alfFixedFilterSetCoeff[g_alfClassToFilterMapping[s][n]];
      short*     dst    = &m_fixedSetsByClass[s][n * MAX_NUM_ALF_LUMA_COEFF];
      std::copy_n(filter, MAX_NUM_ALF_LUMA_COEFF - 1, dst);
      dst[MAX_NUM_ALF_LUMA_COEFF - 1] = 128;
    }
  }
  // Fixed sets have no signalled clipping, so every entry takes the widest luma clip, index 0.
  // This is set only while building, which suffices because a change of luma bit depth forces a
  // rebuild.
  std::fill_n(m_defaultLumaClip, ALF_LUMA_SET_ENTRIES, m_clipTable[CHANNEL_TYPE_LUMA][0]);
  m_builtArea         = Area(0, 0, SizeType(picWidth), SizeType(picHeight));
  m_builtFormat       = format;
  m_builtCtuWidth     = maxCUWidth;
  m_builtCtuHeight    = maxCUHeight;
  m_builtLumaBitDepth = bY;
  m_buffersReady      = true;
}

// Releases the buffers and nulls the row tables so no pointer into freed storage remains; the
// clipping tables and coefficient slots are kept.
void AdaptiveLoopFilter::destroy()
{
  if (!m_buffersReady)
  {
    return;
  }
  m_gradientStore.clear();
  m_gradientStore.shrink_to_fit();
  std::fill_n(&m_gradientRows[0][0], ALF_NUM_DIRECTIONS * ALF_GRADIENT_SIDE, nullptr);
  std::fill_n(m_gradients, ALF_NUM_DIRECTIONS, nullptr);
  m_classRows.clear();
  m_classRows.shrink_to_fit();
  m_classStore.clear();
  m_classStore.shrink_to_fit();
  m_preAlfPic.destroy();
  m_vbBlockBuf.destroy();
  m_buffersReady = false;
}

// ---------------------------------------------------------------------------
// Coefficient reconstruction
// ---------------------------------------------------------------------------

void AdaptiveLoopFilter::reconstructCoeff(AlfParam& param, ChannelType channel, bool isRdo, bool)
{
  // Centre weight: 128 is unity in the filter's 7-bit fixed point, while RDO use stores 0 instead.
  // The last, unnamed parameter is not used.
  const short factor = isRdo ? 0 : 128;
  if (isLuma(channel))
  {
    CHECK(param.numLumaFilters < 0 || param.numLumaFilters > MAX_NUM_ALF_CLASSES,
          "Invalid number of ALF luma filters " << param.numLumaFilters);
    for (int f = 0; f < param.numLumaFilters; f++)
    {
      // The centre entry is also written back into param itself; the callers in this file pass a
      // copy.
      param.lumaCoeff[f][MAX_NUM_ALF_LUMA_COEFF - 1] = factor;
    }
    // Luma has one clipping flag, the first entry's, for all its filters.
    const bool clipOn = param.clipFlag[CHANNEL_TYPE_LUMA][0];
    for (int n = 0; n < MAX_NUM_ALF_CLASSES; n++)
    {
      // alf_luma_coeff_delta_idx maps each class to one of the signalled filters, so several
      // classes can share one filter's coefficients.
      const int f = param.alf_luma_coeff_delta_idx[n];
      CHECK(f < 0 || f >= MAX_NUM_ALF_CLASSES, "Invalid ALF luma filter index " << f);
      short* coeff = &m_classCoeff[n * MAX_NUM_ALF_LUMA_COEFF];
      short* clip  = &m_classClip[n * MAX_NUM_ALF_LUMA_COEFF];
      for (int k = 0; k < MAX_NUM_ALF_LUMA_COEFF - 1; k++)
      {
        // Luma coefficients arrive unbounded; beyond this range twelve
        // clipped taps could overflow the filter's 32-bit sum.
        CHECK(param.lumaCoeff[f][k] < -ALF_MAX_LUMA_COEFF - 1 || param.lumaCoeff[f][k] > ALF_MAX_LUMA_COEFF,
              "ALF luma coefficient " << param.lumaCoeff[f][k] << " outside -2048..2047");
        coeff[k]      = param.lumaCoeff[f][k];
        const int idx = clipOn ? param.lumaClip[f][k] : 0;
        CHECK(idx < 0 || idx >= ALF_NUM_CLIP_VALUES, "Invalid ALF clipping index " << idx);
        // RDO keeps the raw clip index; otherwise the index becomes a clip value from the luma
        // table that create builds, so create must have run first.
        clip[k] = isRdo ? short(idx) : m_clipTable[CHANNEL_TYPE_LUMA][idx];
      }
      coeff[MAX_NUM_ALF_LUMA_COEFF - 1] = factor;
      // The centre tap always gets the widest clip.
      clip[MAX_NUM_ALF_LUMA_COEFF - 1]  = isRdo ? 0 : m_clipTable[CHANNEL_TYPE_LUMA][0];
    }
    return;
  }
  CHECK(param.numAlternativesChroma > MAX_NUM_ALF_ALTERNATIVES_CHROMA,
        "Invalid number of ALF chroma alternatives " << param.numAlternativesChroma);
  // Each chroma alternative has its own clipping flag, and chroma clip indices always become
  // values, even for RDO.
  for (int a = 0; a < param.numAlternativesChroma; a++)
  {
    param.chromaCoeff[a][MAX_NUM_ALF_CHROMA_COEFF - 1] = factor;
    const bool clipOn                                  = param.clipFlag[CHANNEL_TYPE_CHROMA][a];
    for (int k = 0; k < MAX_NUM_ALF_CHROMA_COEFF - 1; k++)
    {
      m_chromaAltCoeff[a][k] = param.chromaCoeff[a][k];
      const int idx          = clipOn ? param.chromaClip[a][k] : 0;
      CHECK(idx < 0 || idx >= ALF_NUM_CLIP_VALUES, "Invalid ALF clipping index " << idx);
      m_chromaAltClip[a][k] = m_clipTable[CHANNEL_TYPE_CHROMA][idx];
    }
    m_chromaAltCoeff[a][MAX_NUM_ALF_CHROMA_COEFF - 1] = factor;
    m_chromaAltClip[a][MAX_NUM_ALF_CHROMA_COEFF - 1]  = m_clipTable[CHANNEL_TYPE_CHROMA][0];
  }
}

void AdaptiveLoopFilter::reconstructCoeffAPSs(CodingStructure& cs, bool luma, bool chroma, bool isRdo)
{
  const Slice& slice = *cs.slice;
  // Slots hold only what this picture's parameters put there: one left by
  // an earlier picture, perhaps of another stream, would make the picture
  // depend on what was decoded before it.
  m_numApsLumaFilled    = 0;
  m_numChromaAltsFilled = 0;
  m_chromaApsParam      = nullptr;
  if (luma)
  {
    // Each luma APS fills one slot in list order; xFilterCtu reads slot i as filter set
    // ALF_NUM_FIXED_FILTER_SETS + i.
    const int                numAps = slice.getTileGroupNumAps();
    const std::vector<int>& ids    = slice.getAlfAPSIdsLuma();
    CHECK(numAps < 0 || numAps > ALF_NUM_APS_LUMA, "Invalid number of luma ALF APSs " << numAps);
    CHECK(size_t(numAps) > ids.size(),
          "Luma ALF APS list holds " << ids.size() << " IDs, fewer than its count " << numAps);
    for (int i = 0; i < numAps; i++)
    {
      const APS* aps = slice.getAlfAPS(ids[size_t(i)]);
      CHECK(aps == nullptr, "invalid APS");
      // Copied so that the centre entry written by reconstructCoeff leaves the APS unchanged.
      AlfParam param = aps->getAlfAPSParam();
      reconstructCoeff(param, CHANNEL_TYPE_LUMA, isRdo, true);
      std::copy_n(m_classCoeff, ALF_LUMA_SET_ENTRIES, m_apsLumaCoeff[i]);
      std::copy_n(m_classClip, ALF_LUMA_SET_ENTRIES, m_apsLumaClip[i]);
      // The count covers only the slots already written.
      m_numApsLumaFilled = i + 1;
    }
  }
  if (chroma)
  {
    const int  id  = slice.getTileGroupApsIdChroma();
    const APS* aps = slice.getAlfAPS(id);
    CHECK(aps == nullptr, "No ALF APS with the chroma APS ID " << id);
    // Kept as a pointer into the APS object, not as a copy.
    m_chromaApsParam = &aps->getAlfAPSParam();
    AlfParam param   = aps->getAlfAPSParam();
    reconstructCoeff(param, CHANNEL_TYPE_CHROMA, isRdo, true);
    // A negative count of alternatives is treated as none.
    m_numChromaAltsFilled = std::max(0, param.numAlternativesChroma);
  }
  // Zeroes every slot past the filled counts, so the tables depend on this picture's parameters
  // alone.
  xClearUnfilledSlots();
}

// Unfilled slots read as a new filter's, so the tables copied out with the
// picture show nothing of an earlier picture's filters.
void AdaptiveLoopFilter::xClearUnfilledSlots()
{
  for (int i = m_numApsLumaFilled; i < ALF_NUM_APS_LUMA; i++)
  {
    std::fill_n(m_apsLumaCoeff[i], ALF_LUMA_SET_ENTRIES, short(0));
    std::fill_n(m_apsLumaClip[i], ALF_LUMA_SET_ENTRIES, short(0));
  }
  for (int a = m_numChromaAltsFilled; a < MAX_NUM_ALF_ALTERNATIVES_CHROMA; a++)
  {
    std::fill_n(m_chromaAltCoeff[a], MAX_NUM_ALF_CHROMA_COEFF, short(0));
    std::fill_n(m_chromaAltClip[a], MAX_NUM_ALF_CHROMA_COEFF, short(0));
  }
}

// Hands every slot to the picture, cleared ones included, so the picture's copy matches this
// filter's state; the fixed sets and the default clip come from create.
void AdaptiveLoopFilter::copyAlfParams(Picture& pic) const
{
  for (int s = 0; s < ALF_NUM_FIXED_FILTER_SETS; s++)
  {
    pic.copyFixedCoeffLuma(m_fixedSetsByClass[s], s);
  }
  pic.copyDefaultClippLuma(m_defaultLumaClip);
  for (int i = 0; i < ALF_NUM_APS_LUMA; i++)
  {
    pic.copyApsAlfLuma(m_apsLumaCoeff[i], m_apsLumaClip[i], i);
  }
  for (int a = 0; a < MAX_NUM_ALF_ALTERNATIVES_CHROMA; a++)
  {
    pic.copyAlfParamChroma(m_chromaAltCoeff[a], m_chromaAltClip[a], a);
  }
}

// ---------------------------------------------------------------------------
// Picture walk
// ---------------------------------------------------------------------------

bool AdaptiveLoopFilter::isCrossedByVirtualBoundaries(int x, int y, int width, int height, bool& clipTop,
                                                      bool& clipBottom, bool& clipLeft, bool& clipRight, int& numHor,
                                                      int& numVer, int* horPos, int* verPos, const PPS* pps)
{
  // Outputs are reset first, so a PPS that does not disable filtering across virtual boundaries
  // yields false and no positions.
  clipTop = clipBottom = clipLeft = clipRight = false;
  numHor = numVer = 0;
  // Each boundary is sorted by where it falls. On the block's first row or column it sets the top
  // or left flag; on the row or column just past its end it sets the bottom or right flag;
  // strictly inside, it is recorded. For x = 128 and width 128, a vertical boundary at 200 is
  // recorded and one at 256 sets clipRight.
  if (pps->pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    for (unsigned i = 0; i < pps->pps_num_hor_virtual_boundaries; i++)
    {
      const unsigned p = pps->getVirtualBoundaryPosY(i);
      if (p == unsigned(y))
      {
        clipTop = true;
      }
      else if (p == unsigned(y + height))
      {
        clipBottom = true;
      }
      else if (unsigned(y) < p && p < unsigned(y + height))
      {
        horPos[numHor++] = int(p);
      }
    }
    for (unsigned i = 0; i < pps->pps_num_ver_virtual_boundaries; i++)
    {
      const unsigned p = pps->getVirtualBoundaryPosX(i);
      if (p == unsigned(x))
      {
        clipLeft = true;
      }
      else if (p == unsigned(x + width))
      {
        clipRight = true;
      }
      else if (unsigned(x) < p && p < unsigned(x + width))
      {
        verPos[numVer++] = int(p);
      }
    }
  }
  // True when any boundary touches or crosses the block.
  return numHor > 0 || numVer > 0 || clipTop || clipBottom || clipLeft || clipRight;
}

// Filters the whole picture in place and returns at once when ALF is off for all three components
// of the slice.
void AdaptiveLoopFilter::ALFProcess(CodingStructure& cs)
{
  const Slice& slice = *cs.slice;
  const bool   cbOn  = slice.getTileGroupAlfEnabledFlag(COMPONENT_Cb);
  const bool   crOn  = slice.getTileGroupAlfEnabledFlag(COMPONENT_Cr);
  if (!slice.getTileGroupAlfEnabledFlag(COMPONENT_Y) && !cbOn && !crOn)
  {
    return;
  }
  Picture& pic = *cs.picture;
  // create must have run for this picture's size and format.
  CHECK(!m_buffersReady || int(cs.area.lwidth()) != m_lumaPicWidth || int(cs.area.lheight()) != m_lumaPicHeight
          || cs.area.chromaFormat != m_format,
        "ALF buffers do not fit the picture");
  const int numComp = int(getNumberValidComponents(m_format));
  // The per-CTU switches, chroma alternatives and luma set indices need one entry per CTU, in
  // raster order.
  CHECK(pic.alfCtuFilterSet.size() < size_t(m_ctuCount), "ALF CTU parameters missing");
  for (int c = 0; c < numComp; c++)
  {
    CHECK(pic.alfCtuOnFlags[c].size() < size_t(m_ctuCount)
            || (c > 0 && pic.alfCtuChromaAlt[c].size() < size_t(m_ctuCount)),
          "ALF CTU parameters missing");
  }
  // The slice's clip ranges and the per-CTU array pointers are cached as members for xFilterCtu;
  // the pointers point into the picture's vectors.
  m_sliceClpRngs = slice.clpRngs();
  for (int c = 0; c < numComp; c++)
  {
    m_ctuOn[c]  = pic.alfCtuOnFlags[c].data();
    m_ctuAlt[c] = pic.alfCtuChromaAlt[c].data();
  }
  // Chroma coefficients are rebuilt only when Cb or Cr is on; otherwise every chroma slot is
  // cleared.
  reconstructCoeffAPSs(cs, true, cbOn || crOn, false);
  m_ctuFilterSet = pic.alfCtuFilterSet.data();

  PelUnitBuf reco = cs.getRecoBuf(cs.area);
  // Filtering reads this copy and writes reco, so a CTU never sees samples its neighbours have
  // already filtered.
  m_preAlfPic.copyFrom(reco);
  for (int c = 0; c < numComp; c++)
  {
    // Border padding of 3 samples lets taps at the picture edge read repeated edge samples.
    m_preAlfPic.bufs[size_t(c)].extendBorderPel(3);
  }

  // ctuIdx advances in raster order even for skipped CTUs, so it stays aligned with the per-CTU
  // arrays.
  int ctuIdx = 0;
  for (int y = 0; y < m_lumaPicHeight; y += m_ctuHeight)
  {
    for (int x = 0; x < m_lumaPicWidth; x += m_ctuWidth, ctuIdx++)
    {
      // Edge CTUs are cut to the picture; the last row of a 1080-high picture with 128-row CTUs is
      // 56 samples high.
      const int w = std::min(m_ctuWidth, m_lumaPicWidth - x);
      const int h = std::min(m_ctuHeight, m_lumaPicHeight - y);
      bool      anyOn = false;
      for (int c = 0; c < numComp; c++)
      {
        anyOn |= m_ctuOn[c][ctuIdx] != 0;
      }
      if (!anyOn)
      {
        continue;
      }
      xFilterCtuPieces(cs, reco, Area(x, y, SizeType(w), SizeType(h)), ctuIdx);
    }
  }
}

// Filters one CTU, split into pieces at the PPS virtual boundaries inside it.
void AdaptiveLoopFilter::xFilterCtuPieces(CodingStructure& cs, const PelUnitBuf& reco, const Area& ctu, int ctuIdx)
{
  bool       clipTop, clipBottom, clipLeft, clipRight;
  int        hor[MAX_NUM_VIRTUAL_BOUNDARIES];
  int        ver[MAX_NUM_VIRTUAL_BOUNDARIES];
  int        numHor, numVer;
  const bool split = isCrossedByVirtualBoundaries(ctu.x, ctu.y, int(ctu.width), int(ctu.height), clipTop, clipBottom,
                                                  clipLeft, clipRight, numHor, numVer, hor, ver, cs.slice->getPPS());
  // Without virtual boundaries the CTU reads the padded pre-ALF picture directly, at the same
  // coordinates it writes.
  if (!split)
  {
    xFilterCtu(cs, m_preAlfPic, reco, ctu, ctu, ctuIdx, ctu.y);
    return;
  }
  // Pieces between the virtual boundaries, in the order the PPS lists
  // them; an empty piece has nothing to filter.
  int rowEdges[MAX_NUM_VIRTUAL_BOUNDARIES + 2];
  int colEdges[MAX_NUM_VIRTUAL_BOUNDARIES + 2];
  rowEdges[0] = ctu.y;
  colEdges[0] = ctu.x;
  std::copy_n(hor, numHor, rowEdges + 1);
  std::copy_n(ver, numVer, colEdges + 1);
  // Edges run from the CTU start, through the inner boundaries, to the CTU end. A 128-wide CTU at
  // x = 0 with a vertical boundary at 64 has column edges 0, 64 and 128, giving pieces [0, 64) and
  // [64, 128).
  rowEdges[numHor + 1] = ctu.y + int(ctu.height);
  colEdges[numVer + 1] = ctu.x + int(ctu.width);
  for (int r = 0; r <= numHor; r++)
  {
    const int ys = rowEdges[r];
    const int ye = rowEdges[r + 1];
    for (int c = 0; c <= numVer; c++)
    {
      const int xs = colEdges[c];
      const int xe = colEdges[c + 1];
      if (ye <= ys || xe <= xs)
      {
        continue;
      }
      // A side on a boundary or on the picture's edge repeats the piece's
      // outermost samples; other sides bring 4 real samples along.
      const bool clipT = (r == 0 && clipTop) || r > 0 || ys == 0;
      // In the 0, 64, 128 example the first piece clips on its right and the second on its left,
      // since each meets the boundary at 64.
      const bool clipB = (r == numHor && clipBottom) || r < numHor || ye == m_lumaPicHeight;
      const bool clipL = (c == 0 && clipLeft) || c > 0 || xs == 0;
      const bool clipR = (c == numVer && clipRight) || c < numVer || xe == m_lumaPicWidth;
      const Area piece(xs, ys, SizeType(xe - xs), SizeType(ye - ys));
      // Unclipped sides copy 4 real neighbouring luma samples; clipped sides get a margin of 0,
      // which xCopyPiece fills by repetition.
      const CPelUnitBuf src = xCopyPiece(piece, clipL ? 0 : 4, clipR ? 0 : 4, clipT ? 0 : 4, clipB ? 0 : 4);
      // The piece is read from the scratch copy at origin (0, 0) and written to reco at its
      // picture position; the CTU's own top row is passed for the last-row test.
      xFilterCtu(cs, src, reco, piece, Area(0, 0, piece.width, piece.height), ctuIdx, ctu.y);
    }
  }
}

// Copies one piece with its margins from the pre-ALF picture into m_vbBlockBuf, pads 4 more
// samples around that, and returns views starting at the piece's first sample, so negative offsets
// reach margins or padding. The views point into the scratch buffer, which the next call
// overwrites.
CPelUnitBuf AdaptiveLoopFilter::xCopyPiece(const Area& piece, int mL, int mR, int mT, int mB)
{
  const int   sx = int(getChannelTypeScaleX(CHANNEL_TYPE_CHROMA, m_format));
  const int   sy = int(getChannelTypeScaleY(CHANNEL_TYPE_CHROMA, m_format));
  CPelUnitBuf src(m_format, CPelUnitBuf::UnitBufBuffers());
  for (size_t comp = 0; comp < m_vbBlockBuf.bufs.size(); comp++)
  {
    const int cx   = comp == 0 ? 0 : sx;
    const int cy   = comp == 0 ? 0 : sy;
    // Chroma sizes and offsets are shifted by the subsampling: in 4:2:0, a 64x128 luma piece with
    // a 4-sample left margin copies 34x64 chroma samples.
    PelBuf    copy = m_vbBlockBuf.bufs[comp].subBuf(0, 0, SizeType((int(piece.width) + mL + mR) >> cx),
                                                 SizeType((int(piece.height) + mT + mB) >> cy));
    copy.copyFrom(m_preAlfPic.bufs[comp].subBuf((piece.x - mL) >> cx, (piece.y - mT) >> cy, copy.width, copy.height));
    // The padding fills the space where a margin is 0, so taps at a virtual boundary repeat the
    // piece's edge samples.
    copy.extendBorderPel(4);
    src.bufs.push_back(copy.subBuf(mL >> cx, mT >> cy, piece.width >> cx, piece.height >> cy));
  }
  return src;
}

// Set indices below ALF_NUM_FIXED_FILTER_SETS name fixed sets, and the next m_numApsLumaFilled
// indices name APS slots. Any other index, negative ones included, warns and leaves luma
// unfiltered.
bool AdaptiveLoopFilter::xLumaSetFilled(int set, int ctuIdx) const
{
  if (set >= 0 && set < ALF_NUM_FIXED_FILTER_SETS + m_numApsLumaFilled)
  {
    return true;
  }
  msg(WARNING, "Warning: ALF filter set %d of CTU %d has never been sent; its luma is left unfiltered\n",
      set, ctuIdx);
  return false;
}

// Only alternatives that reconstructCoeffAPSs wrote for this picture are used; a higher index
// warns and skips that component.
bool AdaptiveLoopFilter::xChromaAltFilled(int alt, ComponentID comp, int ctuIdx) const
{
  if (alt < m_numChromaAltsFilled)
  {
    return true;
  }
  msg(WARNING,
      "Warning: ALF chroma alternative %d of CTU %d has never been sent; component %d is left unfiltered\n",
      alt, ctuIdx, int(comp));
  return false;
}

// blkDst is the area in picture coordinates, used for the class map, the output and the virtual
// boundary rows. blk is the same area within src, which is either the pre-ALF picture or a piece
// copy at origin.
void AdaptiveLoopFilter::xFilterCtu(CodingStructure& cs, const CPelUnitBuf& src, const PelUnitBuf& dst,
                                    const Area& blkDst, const Area& blk, int ctuIdx, int ctuY)
{
  // The last CTU row has no ALF virtual boundary: the position passed lies
  // at the picture's bottom.
  const bool lastRow = ctuY + m_ctuHeight >= m_lumaPicHeight;
  if (m_ctuOn[COMPONENT_Y][ctuIdx] != 0)
  {
    // Classification reads the same source as filtering and writes class map entries at picture
    // coordinates.
    deriveClassification(classMap(), src.Y(), blkDst, blk);
    // PCM blocks get a marker class that filterBlk skips.
    resetPCMBlkClassInfo(cs, classMap(), src.Y(), blkDst);
    const int set = m_ctuFilterSet[ctuIdx];
    if (xLumaSetFilled(set, ctuIdx))
    {
      // Fixed sets use the default widest clip; APS slots use their signalled clips.
      const bool   fixed = set < ALF_NUM_FIXED_FILTER_SETS;
      const short* coeff = fixed ? m_fixedSetsByClass[set] : m_apsLumaCoeff[set - ALF_NUM_FIXED_FILTER_SETS];
      const short* clip  = fixed ? m_defaultLumaClip : m_apsLumaClip[set - ALF_NUM_FIXED_FILTER_SETS];
      // The period masks picture rows down to a row within the CTU; in the last CTU row, the
      // picture height replaces the boundary row.
      m_filter7x7Kernel(classMap(), dst, src, blkDst, blk, COMPONENT_Y, coeff, clip,
                        m_sliceClpRngs.comp[COMPONENT_Y], cs, m_lumaVbPeriod,
                        lastRow ? m_lumaPicHeight : m_lumaVbRow);
    }
  }
  const int sx = int(getChannelTypeScaleX(CHANNEL_TYPE_CHROMA, m_format));
  const int sy = int(getChannelTypeScaleY(CHANNEL_TYPE_CHROMA, m_format));
  for (int comp = COMPONENT_Cb; comp < int(getNumberValidComponents(m_format)); comp++)
  {
    const ComponentID compID = ComponentID(comp);
    if (m_ctuOn[comp][ctuIdx] == 0)
    {
      continue;
    }
    const int alt = m_ctuAlt[comp][ctuIdx];
    if (!xChromaAltFilled(alt, compID, ctuIdx))
    {
      continue;
    }
    // Chroma areas are the luma areas shifted by the subsampling: in 4:2:0, luma (64, 128, 64x128)
    // becomes (32, 64, 32x64).
    const Area cDst(blkDst.x >> sx, blkDst.y >> sy, blkDst.width >> sx, blkDst.height >> sy);
    const Area cBlk(blk.x >> sx, blk.y >> sy, blk.width >> sx, blk.height >> sy);
    // Chroma is given the luma picture height too.
    m_filter5x5Kernel(classMap(), dst, src, cDst, cBlk, compID, m_chromaAltCoeff[alt], m_chromaAltClip[alt],
                      m_sliceClpRngs.comp[comp], cs, m_chromaVbPeriod, lastRow ? m_lumaPicHeight : m_chromaVbRow);
  }
}

// Classifies an area in pieces of at most 32x32 samples; a 128x56 area becomes eight pieces, the
// lower four 24 rows high.
void AdaptiveLoopFilter::deriveClassification(AlfClassifier** classMap, const CPelBuf& src, const Area& blkDst,
                                              const Area& blk)
{
  const int maxSide = ALF_GRADIENT_SIDE - 5;   // 32
  for (int py = blk.y; py < blk.y + int(blk.height); py += maxSide)
  {
    const int ph = std::min(maxSide, blk.y + int(blk.height) - py);
    for (int px = blk.x; px < blk.x + int(blk.width); px += maxSide)
    {
      const int  pw = std::min(maxSide, blk.x + int(blk.width) - px);
      const Area dstPiece(blkDst.x + px - blk.x, blkDst.y + py - blk.y, SizeType(pw), SizeType(ph));
      // A piece reaching the picture's bottom row uses the picture height as its boundary
      // position; any other piece uses the luma virtual boundary row.
      const int  vbPos = dstPiece.y + ph >= m_lumaPicHeight ? m_lumaPicHeight : m_lumaVbRow;
      // The installed kernel may take 8x8 squares only; a picture edge or a
      // virtual boundary off that grid leaves pieces of 4x4 blocks, which the
      // general kernel classifies with the same result.
      const AlfClassificationKernel kernel =
        pw % 8 == 0 && ph % 8 == 0 ? m_deriveClassificationKernel : deriveClassificationBlk;
      // The shift, bit depth + 4, scales the activity; it is 14 at 10 bits.
      kernel(classMap, m_gradients, src, dstPiece, Area(px, py, SizeType(pw), SizeType(ph)),
             m_channelBitDepth[CHANNEL_TYPE_LUMA] + 4, m_lumaVbPeriod, vbPos);
    }
  }
}

// When the SPS excludes PCM from loop filtering, marks each 4x4 block whose top-left sample lies
// in a PCM CU with ALF_PCM_CLASS in both fields, the pair filterBlk looks for.
void AdaptiveLoopFilter::resetPCMBlkClassInfo(CodingStructure& cs, AlfClassifier** classMap, const CPelBuf&,
                                              const Area& blk)
{
  if (!cs.sps->pcm_loop_filter_disabled_flag)
  {
    return;
  }
  for (int y = blk.y; y < blk.y + int(blk.height); y += 4)
  {
    for (int x = blk.x; x < blk.x + int(blk.width); x += 4)
    {
      const CodingUnit* cu = cs.getCU(Position(x, y), CHANNEL_TYPE_LUMA);
      if (cu == nullptr || !cu->ipcm)
      {
        continue;
      }
      for (int i = 0; i < 4; i++)
      {
        std::fill_n(classMap[y + i] + x, 4, AlfClassifier{ ALF_PCM_CLASS, ALF_PCM_CLASS });
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Scalar kernels
// ---------------------------------------------------------------------------

AlfClassifier AdaptiveLoopFilter::classifyBlock(int sumH, int sumV, int sumD1, int sumD2, bool atVirtualBoundary,
                                                int shift)
{
  // Blocks next to the virtual boundary sum three gradient rows instead of four, and their weight
  // of 96 instead of 64 raises the activity by half. At 10 bits (shift 14), sumV + sumH = 1024
  // gives 1024 * 64 >> 14 = 4, or 6 at the boundary; the result is clamped to 0..15.
  const int weight   = atVirtualBoundary ? 96 : 64;
  const int activity = std::min(std::max(((sumV + sumH) * weight) >> shift, 0), 15);
  const int base     = g_activityTable[activity];

  const int  hvMax = std::max(sumV, sumH), hvMin = std::min(sumV, sumH);
  // dirHV is 1 when the vertical sum wins, else 3; dirD is 0 when the D1 sum wins, else 2. So
  // mainDir & 1 separates horizontal or vertical dominance from diagonal dominance.
  const int  dirHV = sumV > sumH ? 1 : 3;
  const int  dMax = std::max(sumD1, sumD2), dMin = std::min(sumD1, sumD2);
  const int  dirD = sumD1 > sumD2 ? 0 : 2;
  // Compares the ratios dMax/dMin and hvMax/hvMin by cross-multiplying, which avoids division;
  // unsigned products hold values up to 2^32 - 1.
  const bool diagMain = uint32_t(dMax) * uint32_t(hvMin) > uint32_t(hvMax) * uint32_t(dMin);
  const int  mainDir  = diagMain ? dirD : dirHV;
  const int  secDir   = diagMain ? dirHV : dirD;
  const int  maxV     = diagMain ? dMax : hvMax;
  const int  minV     = diagMain ? dMin : hvMin;
  // Strength 2 needs the larger sum above 4.5 times the smaller one; strength 1 needs it above
  // twice the smaller one.
  const int  strength = 2 * maxV > 9 * minV ? 2 : maxV > 2 * minV ? 1 : 0;

  AlfClassifier cls;
  // Diagonal dominance adds 5 or 10 to the activity base; horizontal or vertical dominance adds 15
  // or 20. Example: sumH 100, sumV 300, sumD1 150, sumD2 140. Since 150 * 100 is not above 300 *
  // 140, the main direction is 1 and the secondary is 0. Then 300 > 200 but 600 is not above 900,
  // so the strength is 1 and the class is base + 15.
  cls.classIndex     = uint8_t(strength != 0 ? base + 5 * (strength + 2 * (mainDir & 1)) : base);
  // In that example the transpose comes from entry 1 * 2 + (0 >> 1) = 2.
  cls.transposeIndex = uint8_t(g_transposeTable[mainDir * 2 + (secDir >> 1)]);
  return cls;
}

// Computes 1-D Laplacians on a checkerboard of every second sample over the area plus 2 samples on
// each side, sums them over 8x8 windows, and gives each 4x4 block a class from classifyBlock.
void AdaptiveLoopFilter::deriveClassificationBlk(AlfClassifier** classMap, int*** gradients, const CPelBuf& src,
                                                 const Area& blkDst, const Area& blk, int shift, int vbPeriod,
                                                 int vbPos)
{
  CHECK(!isPowerOf2(vbPeriod), "vbCTUHeight must be a power of 2");
  // Whole 4x4 blocks are written to the class map, so an area cut by a
  // virtual boundary off the 4-sample grid would write past its end.
  CHECK(blk.width % 4 != 0 || blk.height % 4 != 0 || blk.width > 32 || blk.height > 32,
        "ALF classification area " << blk.width << "x" << blk.height << " is not of whole 4x4 blocks up to 32x32");
  const int height = int(blk.height);
  const int width  = int(blk.width);
  // The mask gives a row's position within its CTU period: with period 128, row 250 becomes 122.
  const int mask   = vbPeriod - 1;
  int**     lapH   = gradients[0];
  int**     lapV   = gradients[1];
  int**     lapD1  = gradients[2];
  int**     lapD2  = gradients[3];

  // Grid row i holds picture rows A = blk.y - 2 + i and B one below it. A is sampled at even and B
  // at odd column offsets, and both Laplacians go into one entry.
  for (int i = 0; i < height + 4; i += 2)
  {
    const int rowA = blk.y - 2 + i;
    const int rowB = blk.y - 1 + i;
    int       upA = rowA - 1, downA = rowA + 1;
    int       upB = rowB - 1, downB = rowB + 1;
    // yv is row A's picture row; it keeps the gradients from reading across the virtual boundary.
    const int yv  = blkDst.y - 2 + i;
    if (yv > 0)
    {
      // In this case row B is the last row above the boundary (row 123 for boundary 124), so its
      // lower neighbour is replaced by itself; in the next case row A is the first row below, and
      // its upper neighbour is replaced instead.
      if ((yv & mask) == vbPos - 2)
      {
        downB = rowB;
      }
      else if ((yv & mask) == vbPos)
      {
        upA = rowA;
      }
    }
    const Pel* pA  = src.bufAt(0, rowA);
    const Pel* pAu = src.bufAt(0, upA);
    const Pel* pAd = src.bufAt(0, downA);
    const Pel* pB  = src.bufAt(0, rowB);
    const Pel* pBu = src.bufAt(0, upB);
    const Pel* pBd = src.bufAt(0, downB);
    for (int j = 0; j < width + 4; j += 2)
    {
      const int a = blk.x - 2 + j;
      const int b = blk.x - 1 + j;
      // laplacian gives |2c - a - b| along each direction; D1 pairs up-left with down-right, and
      // D2 pairs up-right with down-left.
      lapH[i][j]  = laplacian(pA[a], pA[a - 1], pA[a + 1]) + laplacian(pB[b], pB[b - 1], pB[b + 1]);
      lapV[i][j]  = laplacian(pA[a], pAu[a], pAd[a]) + laplacian(pB[b], pBu[b], pBd[b]);
      lapD1[i][j] = laplacian(pA[a], pAu[a - 1], pAd[a + 1]) + laplacian(pB[b], pBu[b - 1], pBd[b + 1]);
      lapD2[i][j] = laplacian(pA[a], pAu[a + 1], pAd[a - 1]) + laplacian(pB[b], pBu[b + 1], pBd[b - 1]);
      // Once entry j exists, entry j - 6, a multiple of 4, adds entries j - 4, j - 2 and j,
      // covering 8 columns around a 4-wide block. Entry j - 2 is itself summed only four steps
      // later, so here it still holds its own value.
      if (j >= 6 && (j - 6) % 4 == 0)
      {
        for (int** lap: { lapH, lapV, lapD1, lapD2 })
        {
          lap[i][j - 6] += lap[i][j - 4] + lap[i][j - 2] + lap[i][j];
        }
      }
    }
  }

  // Each 4x4 block sums grid rows i to i + 6, the 8 picture rows from 2 above to 2 below the
  // block, using the 8-column sums already stored in column j.
  for (int i = 0; i < height; i += 4)
  {
    const int t     = (blkDst.y + i) & mask;
    // For the first block below the boundary, the grid row above it is dropped; for the block
    // ending at the boundary, the last grid row, which lies below it, is dropped.
    const int first = t == vbPos ? i + 2 : i;
    const int last  = t == vbPos - 4 ? i + 4 : i + 6;
    for (int j = 0; j < width; j += 4)
    {
      int sum[ALF_NUM_DIRECTIONS] = { 0, 0, 0, 0 };
      for (int r = first; r <= last; r += 2)
      {
        for (int d = 0; d < ALF_NUM_DIRECTIONS; d++)
        {
          sum[d] += gradients[d][r][j];
        }
      }
      // Only these two block rows sum three grid rows, so only they are flagged for the larger
      // weight.
      const AlfClassifier cls = classifyBlock(sum[0], sum[1], sum[2], sum[3], t == vbPos - 4 || t == vbPos, shift);
      // The class is copied to all 16 samples; filterBlk looks it up at the block's top-left
      // sample.
      for (int r = 0; r < 4; r++)
      {
        std::fill_n(classMap[blkDst.y + i + r] + blkDst.x + j, 4, cls);
      }
    }
  }
}

// Filters one area, 4x4 block by 4x4 block, from src into dst with a symmetric diamond. Each slot
// adds a weighted, clipped difference of a tap pair to the centre sample. T selects the 7x7 luma
// or the 5x5 chroma shape at compile time.
template<AlfFilterType T>
void AdaptiveLoopFilter::filterBlk(AlfClassifier** classMap, const PelUnitBuf& dst, const CPelUnitBuf& src,
                                   const Area& blkDst, const Area& blk, ComponentID comp, const short* coeffSet,
                                   const short* clipSet, const ClpRng& clpRng, CodingStructure& cs, int vbPeriod,
                                   int vbPos)
{
  typedef typename std::conditional<T == ALF_FILTER_7, AlfShapeTraits7, AlfShapeTraits5>::type Shape;
  constexpr bool luma = T == ALF_FILTER_7;
  CHECK(!isPowerOf2(vbPeriod), "vbCTUHeight must be a power of 2");
  CHECK(luma && !isLuma(comp), "Chroma needs to have filtType == 0");
  CHECK(blk.y % 4 != 0, "Wrong startHeight in filtering");
  CHECK(blk.x % 4 != 0, "Wrong startWidth in filtering");
  CHECK(blk.height % 4 != 0, "Wrong endHeight in filtering");
  CHECK(blk.width % 4 != 0, "Wrong endWidth in filtering");

  // With PCM excluded, PCM luma blocks and fully PCM chroma blocks keep what dst holds, and partly
  // PCM chroma blocks are filtered only in their non-PCM 2x2 quarters.
  const bool    pcmExcluded = cs.slice->getSPS()->pcm_loop_filter_disabled_flag;
  const CPelBuf srcBuf      = src.get(comp);
  const PelBuf  dstBuf      = dst.get(comp);
  const int     numCoeff    = luma ? MAX_NUM_ALF_LUMA_COEFF : MAX_NUM_ALF_CHROMA_COEFF;
  const int     mask        = vbPeriod - 1;
  const ChromaFormat fmt    = dst.chromaFormat;

  for (int i = 0; i < int(blk.height); i += 4)
  {
    // Per row of the band and per slot, the two tap rows shifted by the
    // taps' columns. Rows that would cross the ALF virtual boundary are
    // pulled back to it on both sides alike, so the filter stays symmetric.
    const Pel* tapA[4][Shape::numSlots];
    const Pel* tapB[4][Shape::numSlots];
    for (int r = 0; r < 4; r++)
    {
      const int yv   = (blkDst.y + i + r) & mask;
      // room is how many rows the sample may reach toward the boundary without crossing it. With
      // boundary 124, row 122 has room 1, so taps at ±2 and ±3 move to ±1. Row 124 has room 0 and
      // filters only along its own row. Row 127 has room 3 and keeps the full 7x7 shape.
      const int room = yv < vbPos ? vbPos - 1 - yv : yv - vbPos;
      const int ySrc = blk.y + i + r;
      for (int s = 0; s < Shape::numSlots; s++)
      {
        const int dx = Shape::taps()[s][0];
        const int dy = Shape::taps()[s][1];
        // The offset is limited toward zero on the side it points to, and tapB takes the mirrored
        // offset, so both taps of a pair move alike.
        const int ry = dy >= 0 ? std::min(dy, room) : -std::min(-dy, room);
        tapA[r][s]   = srcBuf.bufAt(dx, ySrc + ry);
        tapB[r][s]   = srcBuf.bufAt(-dx, ySrc - ry);
      }
    }
    for (int j = 0; j < int(blk.width); j += 4)
    {
      const short* coeff        = coeffSet;
      const short* clip         = clipSet;
      int          transpose    = 0;
      bool         pcmSub[2][2] = { { false, false }, { false, false } };   // [row half][column half]
      if (luma)
      {
        const AlfClassifier& cls = classMap[blkDst.y + i][blkDst.x + j];
        // A block marked by resetPCMBlkClassInfo keeps its dst samples unchanged.
        if (pcmExcluded && cls.classIndex == ALF_PCM_CLASS && cls.transposeIndex == ALF_PCM_CLASS)
        {
          continue;
        }
        // Classes come from the classification of this very area; the
        // check only keeps a foreign class map from indexing past the set.
        CHECK(cls.classIndex >= MAX_NUM_ALF_CLASSES, "Invalid ALF class " << int(cls.classIndex));
        // Per class, the coefficients and clips sit numCoeff entries apart, as laid out by
        // reconstructCoeff and create.
        coeff     = coeffSet + cls.classIndex * numCoeff;
        clip      = clipSet + cls.classIndex * numCoeff;
        transpose = cls.transposeIndex;
      }
      else if (pcmExcluded)
      {
        // Each chroma 4x4 block is checked per 2x2 quarter, at the quarter's top-left sample.
        int count = 0;
        for (int sy = 0; sy < 2; sy++)
        {
          for (int sx = 0; sx < 2; sx++)
          {
            pcmSub[sy][sx] = isPcmChromaSub(cs, Position(blkDst.x + j + 2 * sx, blkDst.y + i + 2 * sy), fmt);
            count += pcmSub[sy][sx];
          }
        }
        if (count == 4)
        {
          continue;
        }
      }
      // The transpose index reorders the coefficients across slots instead of moving samples.
      const int* perm = Shape::perm(transpose);
      int        w[Shape::numSlots];
      int        k[Shape::numSlots];
      for (int s = 0; s < Shape::numSlots; s++)
      {
        w[s] = coeff[perm[s]];
        k[s] = clip[perm[s]];
      }
      for (int r = 0; r < 4; r++)
      {
        const Pel* row = srcBuf.bufAt(0, blk.y + i + r);
        Pel*       out = dstBuf.bufAt(0, blkDst.y + i + r);
        for (int c = 0; c < 4; c++)
        {
          if (pcmSub[r >> 1][c >> 1])
          {
            continue;
          }
          const int xSrc = blk.x + j + c;
          const int q    = row[xSrc];
          int       sum  = 0;
          for (int s = 0; s < Shape::numSlots; s++)
          {
            const int a = tapA[r][s][xSrc];
            const int b = tapB[r][s][xSrc];
            // Each difference is clamped to ±k before weighting; at 10 bits a clip of 1024 leaves
            // every difference unchanged.
            sum += w[s] * (std::min(std::max(a - q, -k[s]), k[s]) + std::min(std::max(b - q, -k[s]), k[s]));
          }
          // Coefficients are 7-bit fixed point: adding 64 and shifting by 7 rounds sum / 128, so a
          // sum of 200 gives (200 + 64) >> 7 = 2.
          const int v           = q + ((sum + 64) >> 7);
          // The result is clamped to the slice's clip range for the component.
          out[blkDst.x + j + c] = Pel(std::min(std::max(v, clpRng.min), clpRng.max));
        }
      }
    }
  }
}

// Explicit instantiations for both shapes, the two versions the constructor stores as kernel
// pointers.
template void AdaptiveLoopFilter::filterBlk<ALF_FILTER_5>(AlfClassifier**, const PelUnitBuf&, const CPelUnitBuf&,
                                                          const Area&, const Area&, ComponentID, const short*,
                                                          const short*, const ClpRng&, CodingStructure&, int, int);
template void AdaptiveLoopFilter::filterBlk<ALF_FILTER_7>(AlfClassifier**, const PelUnitBuf&, const CPelUnitBuf&,
                                                          const Area&, const Area&, ComponentID, const short*,
                                                          const short*, const ClpRng&, CodingStructure&, int, int);
