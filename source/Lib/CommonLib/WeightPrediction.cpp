/*
 * Turns one or two predictions held at intermediate precision into clipped samples, using the
 * slice's weighted-prediction tables. getWpScaling() writes w, offset, shift and round into the
 * slice's parameter objects, and it derives them differently for uni and bi use. It must therefore
 * run before each addWeightUni() or addWeightBi() that reads them. xWeightedPredictionUni() and
 * xWeightedPredictionBi() take the reference indices from the prediction unit and chain the two
 * steps. All per-sample arithmetic is done in 64 bits and clipped to the component's range.
 */
#include "WeightPrediction.h"

#include "CodingStructure.h"
#include "InterpolationFilter.h"
#include "Unit.h"

#include <algorithm>

namespace
{
// Components 0 up to the highest one, within the buffers of the prediction.
uint32_t componentsToWeight(const CPelUnitBuf& src, ComponentID maxNumComp)
{
  const int highest = int(maxNumComp);
  // A negative maxNumComp weights nothing; otherwise, for example, maxNumComp 0 with three buffers
  // weights only component 0.
  if (highest < 0)
  {
    return 0;
  }
  return uint32_t(std::min<size_t>(src.bufs.size(), size_t(highest) + 1));
}

inline Pel clipToPel(int64_t v, const ClpRng& clpRng)
{
  return Pel(std::clamp<int64_t>(v, clpRng.min, clpRng.max));
}

// Products and offsets are formed in 64 bits: weights, offsets and shifts
// come from the stream, and the offset term is a multiple of the negative
// offset rather than a shifted negative value.
void weightBiBlock(const CPelBuf& src0, const CPelBuf& src1, const PelBuf& dst, const WPScalingParam& wp0,
                   const WPScalingParam& wp1, const ClpRng& clpRng, bool round)
{
  const int     shiftNum = interpolationHeadroom(clpRng.bd);
  const int     shift    = wp0.shift + shiftNum;
  // Rounding is skipped for luma when roundLuma is false, and whenever shift is 0.
  const int64_t rounding = round && shift > 0 ? int64_t(1) << (shift - 1) : 0;
  // For bi, wp0.offset is the sum of both offsets as set by getWpScaling(), so it is scaled to the
  // pre-shift precision here.
  const int64_t offset   = int64_t(wp0.offset) * (int64_t(1) << (shift - 1)) + rounding;
  for (SizeType y = 0; y < dst.height; y++)
  {
    for (SizeType x = 0; x < dst.width; x++)
    {
      // IF_INTERNAL_OFFS is added back to each intermediate sample before it is weighted.
      const int64_t sum = int64_t(wp0.w) * (src0.at(x, y) + IF_INTERNAL_OFFS)
                          + int64_t(wp1.w) * (src1.at(x, y) + IF_INTERNAL_OFFS) + offset;
      dst.at(x, y) = clipToPel(sum >> shift, clpRng);
    }
  }
}

void weightUniBlock(const CPelBuf& src, const PelBuf& dst, const WPScalingParam& wp, const ClpRng& clpRng)
{
  const int     shiftNum = interpolationHeadroom(clpRng.bd);
  const int     shift    = wp.shift + shiftNum;
  const int64_t rounding = shift > 0 ? int64_t(1) << (shift - 1) : 0;
  for (SizeType y = 0; y < dst.height; y++)
  {
    for (SizeType x = 0; x < dst.width; x++)
    {
      // Unlike the bi case, the offset is added after the shift at sample precision, and rounding
      // is always applied.
      const int64_t v = ((int64_t(wp.w) * (src.at(x, y) + IF_INTERNAL_OFFS) + rounding) >> shift) + wp.offset;
      dst.at(x, y) = clipToPel(v, clpRng);
    }
  }
}
}   // namespace

void WeightPrediction::getWpScaling(const Slice* slice, const int& refIdx0, const int& refIdx1,
                                    WPScalingParam*& wp0, WPScalingParam*& wp1, const ComponentID maxNumComp)
{
  // At least one list must be used.
  CHECK(refIdx0 < 0 && refIdx1 < 0, "Both picture reference list indizes smaller than '0'");
  const bool bi = refIdx0 >= 0 && refIdx1 >= 0;
  const PPS* pps = slice->getPPS();
  // Bi weighting needs the PPS flag to be set.
  CHECK(bi && !pps->pps_weighted_bipred_flag, "Unsupported WP configuration");

  // A list whose index is negative leaves its pointer null, and the loop below never touches it.
  wp0 = nullptr;
  wp1 = nullptr;
  if (refIdx0 >= 0)
  {
    slice->getWpScaling(REF_PIC_LIST_0, refIdx0, wp0);
  }
  if (refIdx1 >= 0)
  {
    slice->getWpScaling(REF_PIC_LIST_1, refIdx1, wp1);
  }

  const SPS*   sps           = slice->getSPS();
  const bool   highPrecision = sps->m_spsRangeExtension.high_precision_offsets_enabled_flag;
  const int    numValid      = int(getNumberValidComponents(sps->chroma_format_idc));
  const int    highest       = int(maxNumComp);
  // Only the components present in the chroma format, and no more than maxNumComp, are derived.
  for (int c = 0; c < numValid && c <= highest; c++)
  {
    const int bitDepth = sps->bit_depth[c == COMPONENT_Y ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA];
    // Offsets are coded at 8-bit precision unless high-precision offsets are on. For example, at
    // 10 bits the scale is 4, so a coded offset of 3 becomes 12.
    const int scale    = highPrecision ? 1 : 1 << (bitDepth - 8);
    if (bi)
    {
      WPScalingParam& p0 = wp0[c];
      WPScalingParam& p1 = wp1[c];
      p0.w               = p0.codedWeight;
      p1.w               = p1.codedWeight;
      p0.o               = p0.codedOffset * scale;
      p1.o               = p1.codedOffset * scale;
      // Both lists share the summed offset, a shift one larger than the denominator, and round 1
      // << log2WeightDenom.
      p0.offset          = p0.o + p1.o;
      p1.offset          = p0.offset;
      p0.shift           = int(p0.log2WeightDenom) + 1;
      p1.shift           = p0.shift;
      p0.round           = 1 << p0.log2WeightDenom;
      p1.round           = p0.round;
      continue;
    }
    // Uni prediction uses whichever list has a valid index.
    WPScalingParam& p = (refIdx0 >= 0 ? wp0 : wp1)[c];
    p.w               = p.codedWeight;
    p.offset          = p.codedOffset * scale;
    p.shift           = int(p.log2WeightDenom);
    // A denominator of 0 gives round 0, which avoids a negative shift.
    p.round           = p.log2WeightDenom >= 1 ? 1 << (p.log2WeightDenom - 1) : 0;
  }
}

void WeightPrediction::addWeightBi(const CPelUnitBuf& src0, const CPelUnitBuf& src1, const ClpRngs& clpRngs,
                                   const WPScalingParam* wp0, const WPScalingParam* wp1, PelUnitBuf& dst,
                                   bool roundLuma, const ComponentID maxNumComp)
{
  const uint32_t numComp = componentsToWeight(src0, maxNumComp);
  for (uint32_t c = 0; c < numComp; c++)
  {
    const ComponentID compID = ComponentID(c);
    // roundLuma affects only component 0; chroma always rounds.
    weightBiBlock(src0.get(compID), src1.get(compID), dst.get(compID), wp0[c], wp1[c], clpRngs.comp[c],
                  c != COMPONENT_Y || roundLuma);
  }
}

void WeightPrediction::addWeightBiComponent(const CPelUnitBuf& src0, const CPelUnitBuf& src1,
                                            const ClpRngs& clpRngs, const WPScalingParam* wp0,
                                            const WPScalingParam* wp1, PelUnitBuf& dst, bool roundLuma,
                                            const ComponentID compID)
{
  // wp0 and wp1 are indexed by compID, so they must cover that component.
  weightBiBlock(src0.get(compID), src1.get(compID), dst.get(compID), wp0[compID], wp1[compID],
                clpRngs.comp[compID], compID != COMPONENT_Y || roundLuma);
}

void WeightPrediction::addWeightUni(const CPelUnitBuf& src0, const ClpRngs& clpRngs, const WPScalingParam* wp0,
                                    PelUnitBuf& dst, const ComponentID maxNumComp)
{
  const uint32_t numComp = componentsToWeight(src0, maxNumComp);
  for (uint32_t c = 0; c < numComp; c++)
  {
    const ComponentID compID = ComponentID(c);
    weightUniBlock(src0.get(compID), dst.get(compID), wp0[c], clpRngs.comp[c]);
  }
}

void WeightPrediction::xWeightedPredictionUni(const PredictionUnit& pu, const CPelUnitBuf& src,
                                              const RefPicList& eRefPicList, PelUnitBuf& dst, int refIdx,
                                              const ComponentID maxNumComp)
{
  // A negative refIdx falls back to the unit's own index for the list, which must then be valid.
  const int index = refIdx >= 0 ? refIdx : pu.refIdx[eRefPicList];
  CHECK(index < 0, "Negative reference picture list index");
  const int refIdx0 = eRefPicList == REF_PIC_LIST_0 ? index : -1;
  const int refIdx1 = eRefPicList == REF_PIC_LIST_0 ? -1 : index;

  WPScalingParam* wp0 = nullptr;
  WPScalingParam* wp1 = nullptr;
  const Slice*    slice = pu.cu->slice;
  getWpScaling(slice, refIdx0, refIdx1, wp0, wp1, maxNumComp);
  // Only the pointer of the requested list was filled by getWpScaling().
  addWeightUni(src, slice->clpRngs(), eRefPicList == REF_PIC_LIST_0 ? wp0 : wp1, dst, maxNumComp);
}

void WeightPrediction::xWeightedPredictionBi(const PredictionUnit& pu, const CPelUnitBuf& src0,
                                             const CPelUnitBuf& src1, PelUnitBuf& dst, const ComponentID maxNumComp)
{
  // The PPS flag is checked even when the unit turns out to use only one list.
  CHECK(!pu.cs->pps->pps_weighted_bipred_flag, "Weighted Bi-prediction disabled");
  const int refIdx0 = pu.refIdx[REF_PIC_LIST_0];
  const int refIdx1 = pu.refIdx[REF_PIC_LIST_1];
  if (refIdx0 < 0 && refIdx1 < 0)
  {
    return;
  }
  const Slice*    slice = pu.cu->slice;
  WPScalingParam* wp0   = nullptr;
  WPScalingParam* wp1   = nullptr;
  getWpScaling(slice, refIdx0, refIdx1, wp0, wp1, maxNumComp);
  // With one valid index, the matching source is weighted as uni prediction.
  if (refIdx0 >= 0 && refIdx1 >= 0)
  {
    addWeightBi(src0, src1, slice->clpRngs(), wp0, wp1, dst, true, maxNumComp);
  }
  else if (refIdx0 >= 0)
  {
    addWeightUni(src0, slice->clpRngs(), wp0, dst, maxNumComp);
  }
  else
  {
    addWeightUni(src1, slice->clpRngs(), wp1, dst, maxNumComp);
  }
}
