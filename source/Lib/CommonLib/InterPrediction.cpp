/*
 * Computes motion-compensated predictions for inter and intra-block-copy units. The public
 * motionCompensation entries call xSelectRoute, and the dispatcher then runs one of several paths:
 * uni-prediction, bi-prediction with averaging, weighting, optical flow or refinement, sub-PU
 * loops that call the dispatcher again for each sub-block, or a copy from the IBC buffer. init
 * allocates the scratch planes that every call shares, and destroy frees them, so one instance
 * predicts one unit at a time. xSelectRoute stores the Bi unit and its BDOF/DMVR decisions for
 * xPredInterBi to reuse. The wrapping IBC buffer is filled by xFillIBCBuffer, marked unavailable
 * by the resets, and read by isLumaBvValid and xIntraBlockCopy.
 */
#include "InterPrediction.h"

#include "CodingStructure.h"
#include "MCTSHelper.h"
#include "MotionStorage.h"
#include "Mv.h"
#include "PelBufferOps.h"
#include "PreCalcValues.h"
#include "Slice.h"

#include <algorithm>
#include <cstdio>

namespace
{
const char* const INTER_PREDICTION_PATH = "../source/Lib/CommonLib/InterPrediction";

// Value of the CU's imv field that makes xPredInterBlk ask the filter for its alternative
// half-sample interpolation.
const int AMVR_HALF_SAMPLE = 3;

// The failures of the dispatcher carry its public name.
#define CHECK_MC(cond, text) CHECK_AT(cond, "motionCompensation", exceptionSourcePath(__FILE__), __LINE__, text)

// Views of a component of the shape of another buffer, over a plane whose
// stride is the block width.
PelUnitBuf planesLike(Pel* const* planes, const PelUnitBuf& shape)
{
  // The result starts with no buffers and gets one per component of shape, so its component count
  // and sizes match shape. Each plane must hold at least width times height samples; the
  // m_listPred planes hold MAX_CU_SIZE_INTER squared.
  PelUnitBuf out(shape.chromaFormat, PelUnitBuf::UnitBufBuffers());
  for (size_t c = 0; c < shape.bufs.size(); c++)
  {
    out.bufs.push_back(PelBuf(planes[c], shape.bufs[c].width, shape.bufs[c].height));
  }
  return out;
}

// The part of a unit buffer that covers a luma sub-area at offset (dx, dy)
// from the buffer's unit.
PelUnitBuf subUnitBuf(const PelUnitBuf& buf, const UnitArea& sub, int dx, int dy)
{
  // The offsets are in luma samples and are shifted by each component's scale, while the sizes
  // come from sub.blocks, which are already in component units. Example: 4:2:0 with dx = 8 and dy
  // = 16 gives a chroma sub-buffer at (4, 8).
  PelUnitBuf out(buf.chromaFormat, PelUnitBuf::UnitBufBuffers());
  for (size_t c = 0; c < buf.bufs.size(); c++)
  {
    const ComponentID compID = ComponentID(c);
    const int         sx     = int(getComponentScaleX(compID, buf.chromaFormat));
    const int         sy     = int(getComponentScaleY(compID, buf.chromaFormat));
    out.bufs.push_back(buf.bufs[c].subBuf(dx >> sx, dy >> sy, sub.blocks[c].width, sub.blocks[c].height));
  }
  return out;
}

// Keeps a flag or field at a value for a scope and restores it even when a
// check raises, so a failed unit never leaves the engine in a sub-PU state.
template<typename T>
class ScopedValue
{
public:
  // The old value is saved before the new one is written, and the destructor puts it back. Copying
  // is deleted so that the restore happens exactly once.
  ScopedValue(T& ref, T value) : m_ref(ref), m_saved(ref) { m_ref = value; }
  ~ScopedValue() { m_ref = m_saved; }
  ScopedValue(const ScopedValue&)            = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

private:
  T& m_ref;
  T  m_saved;
};

// True when the slice type has explicit weighting switched on: a P slice with weighted prediction,
// or a B slice with weighted bi-prediction.
bool isWeightedUni(const Slice& slice, const PPS& pps)
{
  return (slice.getSliceType() == P_SLICE && pps.pps_weighted_pred_flag)
         || (slice.getSliceType() == B_SLICE && pps.pps_weighted_bipred_flag);
}

// A negative reference index means the list is unused and counts as having no luma weight, so
// callers may pass pu.refIdx without checking it first.
bool lumaWeightPresent(const Slice& slice, RefPicList list, int refIdx)
{
  if (refIdx < 0)
  {
    return false;
  }
  WPScalingParam* wp = nullptr;
  slice.getWpScaling(list, refIdx, wp);
  return wp[COMPONENT_Y].presentFlag;
}

}   // namespace

// Every scratch pointer starts as null and init allocates them. m_refListIdx at -1 means no list
// is selected; xPredInterBlk raises if optical flow runs without one.
InterPrediction::InterPrediction()
  : m_listPred{}
  , m_filterTemp{}
  , m_bufferChromaFormat(NUM_CHROMA_FORMAT)
  , m_maxCompToPred(MAX_NUM_COMPONENT)
  , m_rdCost(nullptr)
  , m_refListIdx(-1)
  , m_profApplied{ false, false }
  , m_subPuActive(false)
  , m_clipIntegerCopies(false)
  , m_bdofPuDistThreshold(0)
  , m_bdofBlkDistThreshold(0)
  , m_bdofBlkDist{}
  , m_storedSubblockMv(nullptr)
  , m_profGrad{}
  , m_profMvDiff{}
  , m_dmvrPredL0(nullptr)
  , m_dmvrPredL1(nullptr)
  , m_dmvrPredStride(0)
  , m_dmvrPadBufL0(NUM_CHROMA_FORMAT, PelUnitBuf::UnitBufBuffers())
  , m_dmvrPadBufL1(NUM_CHROMA_FORMAT, PelUnitBuf::UnitBufBuffers())
  , m_dmvrRefSamplesL0{}
  , m_dmvrRefSamplesL1{}
  , m_dmvrSadArray{}
  , m_ibcBufferWidth(0)
  , m_ibcCtuSize(0)
{
  for (int i = 0; i < DMVR_NUM_OFFSETS; i++)
  {
    // Index i maps to (i % 5 - 2, i / 5 - 2), which walks a 5-wide grid row by row: i = 0 gives
    // (-2, -2), i = 7 gives (0, -1), and i = 12 gives (0, 0).
    m_dmvrSearchOffsets[i] = Mv(i % 5 - 2, i / 5 - 2);
  }
}

// destroy leaves every pointer it frees set to null, so a later init on the same object allocates
// again.
InterPrediction::~InterPrediction() { destroy(); }

namespace
{
// Setting the pointer to null is what makes init's null tests see the plane as absent and
// reallocate it.
void freePlane(Pel*& plane)
{
  aligned_free(plane);
  plane = nullptr;
}
}   // namespace

// Releases every scratch plane, the sub-block motion array, the triangle buffer and the IBC
// buffer. init decides what to reallocate by testing m_listPred[0][0], the two DMVR prediction
// planes and m_storedSubblockMv for null.
void InterPrediction::destroy()
{
  for (auto& list: m_listPred)
  {
    for (Pel*& plane: list)
    {
      freePlane(plane);
    }
  }
  for (auto& use: m_filterTemp)
  {
    for (Pel*& plane: use)
    {
      freePlane(plane);
    }
  }
  // The loop runs over the addresses of the two members, so freePlane clears the members
  // themselves rather than copies of them.
  for (Pel** plane: { &m_dmvrPredL0, &m_dmvrPredL1 })
  {
    freePlane(*plane);
  }
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    freePlane(m_dmvrRefSamplesL0[c]);
    freePlane(m_dmvrRefSamplesL1[c]);
  }
  for (auto& list: m_profGrad)
  {
    for (Pel*& plane: list)
    {
      freePlane(plane);
    }
  }
  // delete[] on a null pointer does nothing, so this line is harmless when init never ran.
  delete[] m_storedSubblockMv;
  m_storedSubblockMv = nullptr;
  m_trianglePred.destroy();
  m_ibcBuffer.destroy();
}

// The IBC buffer is IBC_BUFFER_LUMA_SAMPLES / ctuSize wide and ctuSize high, and positions wrap
// with masks width - 1 and ctuSize - 1. Example: 12 fails the power-of-two test because 12 & 11 =
// 8, while 64 passes because 64 & 63 = 0. Other buffers are kept between calls unless the chroma
// format or the CTU size changes.
void InterPrediction::init(RdCost* rdCost, ChromaFormat chromaFormat, int ctuSize)
{
  // The buffer width is 16384 / CTU size and positions wrap with masks, so
  // the CTU size must be a power of two that fits the buffer.
  CHECK(ctuSize < 4 || ctuSize > MAX_CU_SIZE_INTER || (ctuSize & (ctuSize - 1)) != 0,
        "Invalid CTU size " << ctuSize);
  m_rdCost = rdCost;
  // A change of chroma format frees everything, so the planes and the triangle buffer are rebuilt
  // below with the new component layout.
  if (m_listPred[0][0] != nullptr && m_bufferChromaFormat != chromaFormat)
  {
    destroy();
  }
  m_bufferChromaFormat = chromaFormat;

  // Allocation happens only when the first list plane is null, that is, on the first init or after
  // destroy. A repeated init with the same format keeps the existing planes.
  if (m_listPred[0][0] == nullptr)
  {
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      for (auto& use: m_filterTemp)
      {
        // Each use of m_filterTemp gets one 32-byte-aligned plane per component. xPredInterBlk
        // uses [0] as the temporary between the horizontal and vertical passes, and [2] and [3] (2
        // + list) as optical-flow destinations with a border.
        use[c] = aligned_malloc<Pel>(INTER_FILTER_TEMP_WIDTH * INTER_FILTER_TEMP_HEIGHT, 32);
      }
      for (auto& list: m_listPred)
      {
        // Each list plane holds one largest block per component. xListPredBuf views it with a
        // stride equal to the width of the unit being predicted.
        list[c] = aligned_malloc<Pel>(MAX_CU_SIZE_INTER * MAX_CU_SIZE_INTER, 32);
      }
    }
    m_trianglePred.create(UnitArea(chromaFormat, Area(0, 0, MAX_CU_SIZE_INTER, MAX_CU_SIZE_INTER)));
    m_refListIdx = -1;
    // The PROF gradients: one sample around the largest block.
    for (auto& list: m_profGrad)
    {
      for (Pel*& plane: list)
      {
        plane = aligned_malloc<Pel>(BDOF_GRAD_SIDE * BDOF_GRAD_SIDE, 32);
      }
    }
  }
  // The DMVR planes have their own null test, so they are allocated on the first init even when
  // another path has already set up the list planes.
  if (m_dmvrPredL0 == nullptr && m_dmvrPredL1 == nullptr)
  {
    m_dmvrPredL0 = aligned_malloc<Pel>(DMVR_PRED_SIDE * DMVR_PRED_SIDE, 32);
    m_dmvrPredL1 = aligned_malloc<Pel>(DMVR_PRED_SIDE * DMVR_PRED_SIDE, 32);
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      m_dmvrRefSamplesL0[c] = aligned_malloc<Pel>(DMVR_REF_SIDE * DMVR_REF_SIDE, 32);
      m_dmvrRefSamplesL1[c] = aligned_malloc<Pel>(DMVR_REF_SIDE * DMVR_REF_SIDE, 32);
    }
  }

  // The interpolation filter is set up again on every init call, whether or not any buffer was
  // reallocated.
  m_interpolationFilter.initInterpolationFilter(true);
  if (m_storedSubblockMv == nullptr)
  {
    m_storedSubblockMv = new Mv[AFFINE_MAX_SUBBLOCKS];
  }

  // A buffer kept from a stream with another CTU size would address its
  // samples with the wrong masks: rebuild it.
  if (!m_ibcBuffer.bufs.empty() && m_ibcCtuSize != ctuSize)
  {
    m_ibcBuffer.destroy();
  }
  if (m_ibcBuffer.bufs.empty())
  {
    // Width times height covers IBC_BUFFER_LUMA_SAMPLES luma samples, and the CTU size used here
    // is stored so that isLumaBvValid and the fill and copy masks can check against it.
    m_ibcBufferWidth = IBC_BUFFER_LUMA_SAMPLES / ctuSize;
    m_ibcCtuSize     = ctuSize;
    m_ibcBuffer.create(UnitArea(chromaFormat, Area(0, 0, SizeType(m_ibcBufferWidth), SizeType(ctuSize))));
  }
}

// ---------------------------------------------------------------------------
// Entry points and the dispatcher
// ---------------------------------------------------------------------------

void InterPrediction::motionCompensation(CodingUnit& cu, const RefPicList& eRefPicList, bool luma, bool chroma,
                                         PictureType target)
{
  // Each prediction unit of the CU is predicted into the picture buffer of the requested target
  // type.
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    PelUnitBuf predBuf = cu.cs->getBuf(pu, target);
    // Refinement may only apply to units predicted through this entry.
    ScopedValue<bool> dmvrAllowed(pu.mvRefine, true);
    // Because mvRefine is held in a ScopedValue, the unit gets back its stored value when the call
    // returns or raises. The null argument means no copy of the prediction before optical flow is
    // wanted.
    motionCompensation(pu, predBuf, eRefPicList, luma, chroma, nullptr);
  }
}

// Unlike the CU entry, this entry leaves pu.mvRefine as stored and writes into the unit's own
// prediction buffer.
void InterPrediction::motionCompensation(PredictionUnit& pu, const RefPicList& eRefPicList, bool luma, bool chroma)
{
  PelUnitBuf predBuf = pu.cs->getPredBuf(pu);
  motionCompensation(pu, predBuf, eRefPicList, luma, chroma, nullptr);
}

// The tests run in a fixed order. A decoder IBC unit comes first, then a list-0 request for a
// single channel, then an explicit single-list request, then the bi-prediction decisions. Only the
// Bi route records the unit in m_routedPu.
InterRoute InterPrediction::xSelectRoute(const PredictionUnit& pu, const RefPicList& eRefPicList, bool luma,
                                         bool chroma, bool hasDstTmp)
{
  // Clearing this first means that a route other than Bi never leaves a previous unit's BDOF and
  // DMVR decisions for xPredInterBi to reuse.
  m_routedPu = nullptr;
  CHECK_MC(hasDstTmp && pu.mhIntraFlag, "the case should not happen!");
  const CodingUnit& cu = *pu.cu;
  // Only the decoder takes the copy route here. In the encoder, IBC units fall through to the
  // list-based routes below.
  if (!pu.cs->preCalc->isEncoder && CU::isIBC(cu))
  {
    CHECK_MC(!luma, "IBC only for Chroma is not allowed.");
    return InterRoute::IntraBlockCopy;
  }
  // A list-0 request that covers luma only, chroma only, or neither channel goes to UniOneChannel.
  if (eRefPicList == REF_PIC_LIST_0 && !(luma && chroma))
  {
    return InterRoute::UniOneChannel;
  }
  const Slice& slice = *cu.slice;
  const PPS&   pps   = *pu.cs->pps;
  // An explicit single-list request with both channels is predicted from that list, with weighting
  // when the slice type enables it.
  if (eRefPicList == REF_PIC_LIST_0 || eRefPicList == REF_PIC_LIST_1)
  {
    CHECK_MC(hasDstTmp, "the case should not happen!");
    return isWeightedUni(slice, pps) ? InterRoute::WeightedUniList : InterRoute::UniList;
  }

  // Only requests that name neither list 0 nor list 1 get here. A width plus height of 12 matches
  // the 4x8 and 8x4 shapes.
  const bool bothLists = pu.refIdx[0] >= 0 && pu.refIdx[1] >= 0;
  CHECK_MC(!cu.affine && bothLists && pu.lwidth() + pu.lheight() == 12, "invalid 4x8/8x4 bi-predicted blocks");
  // Optical flow and refinement need a reference in each list.
  const bool bdof = bothLists && xIsBdofApplicable(pu);
  const bool dmvr = bothLists && pu.mvRefine && PU::checkDMVRCondition(pu);
  // A large optical-flow unit is split into sub-blocks of at most 16x16. Example: a 32x8 unit goes
  // to xSubPuBio, while a 16x16 unit stays whole. The sub-blocks have sides of at most 16, so they
  // never take this route again.
  if ((pu.lwidth() > 16 || pu.lheight() > 16) && pu.mergeType != MRG_TYPE_SUBPU_ATMVP && !dmvr && bdof)
  {
    return InterRoute::SubPuBio;
  }
  // A merge type other than the default or IBC carries motion that varies within the unit, so
  // xSubPuMC predicts runs of equal motion one at a time.
  if (pu.mergeType != MRG_TYPE_DEFAULT_N && pu.mergeType != MRG_TYPE_IBC)
  {
    CHECK_MC(hasDstTmp, "the case should not happen!");
    return InterRoute::SubPuMc;
  }
  // When both lists point at the same picture with the same motion, their average equals a single
  // list-0 prediction.
  if (xCheckIdenticalMotion(pu))
  {
    return InterRoute::IdenticalMotion;
  }
  // The address of the unit is stored, and xPredInterBi reuses the decisions only when it receives
  // this same unit.
  m_routedPu   = &pu;
  m_routedBdof = bdof;
  m_routedDmvr = dmvr;
  return InterRoute::Bi;
}

void InterPrediction::motionCompensation(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList,
                                         bool luma, bool chroma, PelUnitBuf* predBufWOBIO)
{
  // hasDstTmp tells xSelectRoute whether a copy of the prediction before optical flow was
  // requested, which some routes reject.
  switch (xSelectRoute(pu, eRefPicList, luma, chroma, predBufWOBIO != nullptr))
  {
  case InterRoute::IntraBlockCopy:
    // Luma is always copied. xSelectRoute has already raised if luma was not requested, and chroma
    // is copied only when asked for.
    xIntraBlockCopy(pu, predBuf, COMPONENT_Y);
    if (chroma)
    {
      xIntraBlockCopy(pu, predBuf, COMPONENT_Cb);
      xIntraBlockCopy(pu, predBuf, COMPONENT_Cr);
    }
    break;
  case InterRoute::UniOneChannel:
  {
    // A unit without a list-0 reference is predicted from the list it uses
    // rather than from a list at index -1.
    const bool useList1 = !pu.cu->affine && pu.refIdx[REF_PIC_LIST_0] < 0 && pu.refIdx[REF_PIC_LIST_1] >= 0;
    // useList1 is never true for affine units, which always use list 0 on this route.
    xPredInterUni(pu, useList1 ? REF_PIC_LIST_1 : REF_PIC_LIST_0, predBuf, false, false, luma, chroma);
    break;
  }
  case InterRoute::WeightedUniList:
    // bi = true leaves the samples at intermediate precision, and xWeightedPredictionUni then
    // writes the final weighted samples over the same buffer.
    xPredInterUni(pu, eRefPicList, predBuf, true, false, true, true);
    xWeightedPredictionUni(pu, predBuf, eRefPicList, predBuf, -1, m_maxCompToPred);
    break;
  case InterRoute::UniList:
    // bi = false makes the filter write final, clipped samples.
    xPredInterUni(pu, eRefPicList, predBuf, false, false, true, true);
    break;
  case InterRoute::SubPuBio:
    xSubPuBio(pu, predBuf, eRefPicList, predBufWOBIO);
    break;
  case InterRoute::SubPuMc:
    xSubPuMC(pu, predBuf, eRefPicList);
    break;
  case InterRoute::IdenticalMotion:
    // The list-0 prediction is already final, so the copy before optical flow is identical to it.
    xPredInterUni(pu, REF_PIC_LIST_0, predBuf, false, false, true, true);
    if (predBufWOBIO != nullptr)
    {
      predBufWOBIO->copyFrom(predBuf);
    }
    break;
  case InterRoute::Bi:
    xPredInterBi(pu, predBuf, predBufWOBIO);
    break;
  }
}

// True only for a B slice without weighted bi-prediction where both lists are used, both
// references have the same POC, and the motion is equal. Affine units compare control points: type
// 0 uses two, type 1 uses three, and any other type returns false.
bool InterPrediction::xCheckIdenticalMotion(const PredictionUnit& pu) const
{
  const Slice& slice = *pu.cu->slice;
  if (slice.getSliceType() != B_SLICE || pu.cs->pps->pps_weighted_bipred_flag)
  {
    return false;
  }
  if (pu.refIdx[0] < 0 || pu.refIdx[1] < 0)
  {
    return false;
  }
  // The comparison is by POC, so two different reference indices that name the same picture still
  // count as identical.
  if (slice.getRefPOC(REF_PIC_LIST_0, pu.refIdx[0]) != slice.getRefPOC(REF_PIC_LIST_1, pu.refIdx[1]))
  {
    return false;
  }
  const CodingUnit& cu = *pu.cu;
  if (!cu.affine)
  {
    return pu.mv[0] == pu.mv[1];
  }
  const int numPoints = cu.affineType == 0 ? 2 : (cu.affineType == 1 ? 3 : 0);
  if (numPoints == 0)
  {
    return false;
  }
  for (int i = 0; i < numPoints; i++)
  {
    if (pu.mvAffi[0][i] != pu.mvAffi[1][i])
    {
      return false;
    }
  }
  return true;
}

// Decides bi-directional optical flow for the unit. m_subPuActive turns it off for the sub-blocks
// of xSubPuMC, and affine units never use it.
bool InterPrediction::xIsBdofApplicable(const PredictionUnit& pu) const
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  const SPS&        sps   = *pu.cs->sps;
  const PPS&        pps   = *pu.cs->pps;
  if (!sps.sps_bdof_enabled_flag || slice.getDisBdofDmvrFlag() || cu.affine || m_subPuActive)
  {
    return false;
  }
  const bool weighted = lumaWeightPresent(slice, REF_PIC_LIST_0, pu.refIdx[0])
                        || lumaWeightPresent(slice, REF_PIC_LIST_1, pu.refIdx[1]);
  // The size limits need both sides at least 8 and an area of at least 128. Example: 8x8 (area 64)
  // fails, while 8x16 and 16x8 (area 128) pass. Explicit luma weights in a B slice, weighted P
  // slices, SMVD and combined intra also rule it out.
  bool bdof = !(weighted && slice.getSliceType() == B_SLICE)
              && !(pps.pps_weighted_pred_flag && slice.getSliceType() == P_SLICE) && PU::isBiPredFromDifferentDir(pu)
              && pu.lheight() >= 8 && pu.lwidth() >= 8 && pu.lwidth() * pu.lheight() >= 128 && !pu.mhIntraFlag
              && cu.smvdMode == 0;
  // A non-default BCW weight turns optical flow off, because the weighted average cannot be
  // combined with it.
  if (sps.sps_bcw_enabled_flag && cu.gbiIdx != GBI_DEFAULT)
  {
    bdof = false;
  }
  if (pu.mmvdEncOptMode == 2 && pu.mmvdMergeFlag)
  {
    bdof = false;
  }
  return bdof;
}

// ---------------------------------------------------------------------------
// Block motion compensation
// ---------------------------------------------------------------------------

void InterPrediction::xPredInterUni(const PredictionUnit& pu, const RefPicList& eRefPicList, PelUnitBuf& pcYuvPred,
                                    const bool& bi, const bool& bioApplied, bool luma, bool chroma, IntegerPair* pair)
{
  // Predicts every requested component from one list. Affine units use all three control-point
  // vectors, and other units use the list's vector clipped against the CU. When pair is given and
  // a component is marked as integer, only the reference window is recorded and no filtering
  // happens.
  const CodingUnit& cu = *pu.cu;
  // Non-IBC 4x4 units are rejected before any reference is fetched.
  CHECK(!CU::isIBC(cu) && pu.lwidth() == 4 && pu.lheight() == 4, "invalid 4x4 inter blocks");
  const int    refIdx = pu.refIdx[eRefPicList];
  const Slice& slice  = *cu.slice;
  Mv           mv[3];
  if (cu.affine)
  {
    CHECK(refIdx < 0, "iRefIdx incorrect.");
    CHECK(bioApplied, "BIO is not allowed with affine");
    std::copy_n(pu.mvAffi[eRefPicList], 3, mv);
  }
  else
  {
    mv[0] = pu.mv[eRefPicList];
    clipMv(mv[0], cu.lumaPos(), cu.lumaSize(), *pu.cs->sps);
  }
  const bool     isIbc   = CU::isIBC(cu);
  // Reference pictures are fetched only for units that have one; a unit
  // without a reference of this list never indexes the list at -1.
  const Picture* refPic  = isIbc ? slice.getPic() : (refIdx >= 0 ? slice.getRefPic(eRefPicList, refIdx) : nullptr);
  // IBC units read from the current picture. For other units, a missing reference raises here
  // rather than failing inside the filter.
  CHECK(refPic == nullptr, "No reference picture for list " << int(eRefPicList) << " index " << refIdx);

  // Components above m_maxCompToPred are skipped. For example, with m_maxCompToPred at COMPONENT_Y
  // only luma is predicted.
  for (uint32_t c = 0; c < pcYuvPred.bufs.size() && int(c) <= int(m_maxCompToPred); c++)
  {
    const ComponentID compID = ComponentID(c);
    if ((isLuma(compID) && !luma) || (isChroma(compID) && !chroma))
    {
      continue;
    }
    if (cu.affine)
    {
      m_refListIdx = eRefPicList;
      xPredAffineBlk(compID, pu, refPic, mv, pcYuvPred, bi, slice.clpRng(compID));
    }
    else if (pair != nullptr && pair->comp[c])
    {
      const CompArea& blk = pu.blocks[compID];
      // Vectors are in 1/16 luma samples, so the integer offset is mv >> (4 + scale). Example: hor
      // = 32 gives 2 luma samples, and 32 >> 5 = 1 sample for 4:2:0 chroma.
      const int       sx  = 4 + int(getComponentScaleX(compID, pu.chromaFormat));
      const int       sy  = 4 + int(getComponentScaleY(compID, pu.chromaFormat));
      const CompArea  window(compID, pu.chromaFormat, blk.offset(mv[0].hor >> sx, mv[0].ver >> sy), blk.size());
      // The window check raises if the block lies outside the padded reference. xPredInterBi later
      // averages these views directly, without filtering.
      pair->ref[eRefPicList][c] = xCheckReferenceWindow(*refPic, window, false);
    }
    else
    {
      xPredInterBlk(compID, pu, refPic, mv[0], pcYuvPred, bi, slice.clpRngs().comp[c], bioApplied, isIbc);
    }
  }
}

// Returns a view of the reference samples under the window and raises if the window, widened by
// before and after, leaves the picture plus its margin. The int64 arithmetic keeps large vectors
// from overflowing the comparison, and an invalid window gives an empty view.
CPelBuf InterPrediction::xCheckReferenceWindow(const Picture& refPic, const CompArea& window, bool wrap, int before,
                                               int after) const
{
  const PelStorage& storage = refPic.buffers[wrap ? PIC_RECON_WRAP : PIC_RECONSTRUCTION];
  CHECK(storage.bufs.size() <= size_t(window.compID), "Reference picture has no such plane");
  const PelBuf&  plane = storage.bufs[window.compID];
  // The margin is given in luma samples and is scaled per component. Example: a margin of 80
  // allows 4:2:0 chroma windows to start at x = -40, but not at -41.
  const int64_t  mx    = int64_t(refPic.margin >> getComponentScaleX(window.compID, refPic.chromaFormat));
  const int64_t  my    = int64_t(refPic.margin >> getComponentScaleY(window.compID, refPic.chromaFormat));
  const bool    inside = int64_t(window.x) - before >= -mx && int64_t(window.y) - before >= -my
                      && int64_t(window.x) + window.width + after <= int64_t(plane.width) + mx
                      && int64_t(window.y) + window.height + after <= int64_t(plane.height) + my;
  CHECK(!inside, "Reference block at (" << window.x << ", " << window.y << ") lies outside the reference picture");
  return window.valid() ? CPelBuf(plane.bufAt(window.x, window.y), plane.stride, window.width, window.height)
                        : CPelBuf();
}

// Interpolates one component of one list. It picks a plain clipped copy, a horizontal-only pass, a
// vertical-only pass or a two-pass separable filter according to the fractional parts. DMVR
// callers pass a window size, and may pass padded source samples that take the place of the
// reference picture.
void InterPrediction::xPredInterBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic,
                                    const Mv& _mv, PelUnitBuf& dstPic, const bool& bi, const ClpRng& clpRng,
                                    const bool& bioApplied, bool isIBC, unsigned dmvrWidth, unsigned dmvrHeight,
                                    bool bilinearMC, Pel* srcPadBuf, int32_t srcPadStride)
{
  const ChromaFormat fmt      = pu.chromaFormat;
  const int          shiftHor = 4 + int(getComponentScaleX(compID, fmt));
  const int          shiftVer = 4 + int(getComponentScaleY(compID, fmt));
  const SPS&         sps      = *pu.cs->sps;

  Mv   mv      = _mv;
  bool wrapRef = false;
  // Wrap-around applies only to non-IBC units. wrapClipMv adjusts the vector and reports whether
  // the wrapped reconstruction must be read.
  if (!isIBC && sps.sps_ref_wraparound_enabled_flag)
  {
    wrapRef = wrapClipMv(mv, pu.lumaPos(), pu.lumaSize(), &sps);
  }
  // Example: a luma hor of 37 gives xFrac = 37 & 15 = 5 and an integer offset of 37 >> 4 = 2. For
  // 4:2:0 chroma the shift is 5, so the fraction is 5 in 1/32 units and the offset is 1.
  const int xFrac = isIBC ? 0 : mv.hor & ((1 << shiftHor) - 1);
  const int yFrac = isIBC ? 0 : mv.ver & ((1 << shiftVer) - 1);

  const CompArea& blk    = pu.blocks[compID];
  // The window covers the DMVR size when one is given, and the block size otherwise.
  const Size      winSz  = dmvrWidth != 0 ? Size(dmvrWidth, dmvrHeight) : blk.size();
  const CompArea  window(compID, fmt, blk.offset(mv.hor >> shiftHor, mv.ver >> shiftVer), winSz);
  CPelBuf         refBuf;
  if (srcPadBuf != nullptr)
  {
    refBuf = CPelBuf(srcPadBuf, srcPadStride, winSz);
  }
  else
  {
    refBuf = xCheckReferenceWindow(*refPic, window, wrapRef);
  }

  const int width  = dmvrWidth != 0 ? int(dmvrWidth) : int(dstPic.bufs[compID].width);
  const int height = dmvrWidth != 0 ? int(dmvrHeight) : int(dstPic.bufs[compID].height);
  // Sizes up to MAX_CU_SIZE_INTER + 4 are accepted, which is the margin the DMVR window sizes may
  // add to a block.
  CHECK(width > MAX_CU_SIZE_INTER + 4 || height > MAX_CU_SIZE_INTER + 4, "Block too large for inter prediction");

  PelBuf dst = dstPic.bufs[compID];
  if (bioApplied && isLuma(compID))
  {
    CHECK(m_refListIdx < 0 || m_refListIdx > 1, "No list set for optical flow");
    // The optical-flow destination is temp plane 2 + list, with a stride of width + 4 and an
    // origin two rows and two columns in, which leaves room for the ring at -1 and width. Example:
    // width 16 gives stride 20 and an origin at sample 42.
    const int extStride = width + 4;
    dst = PelBuf(m_filterTemp[2 + m_refListIdx][0] + 2 * extStride + 2, extStride, SizeType(width), SizeType(height));
  }

  const bool useAltHpelIf = pu.cu->imv == AMVR_HALF_SAMPLE;
  const int  filterIdx    = bilinearMC ? 1 : 0;
  // The direct copy is used only for final single-list output with m_clipIntegerCopies set, which
  // only xPredInterBi's direct single-list path does, and only when writing into the caller's
  // buffer rather than an optical-flow temp.
  if (xFrac == 0 && yFrac == 0 && !bi && m_clipIntegerCopies && dst.buf == dstPic.bufs[compID].buf)
  {
    g_pelBufOP.copyClip(refBuf.buf, refBuf.stride, dst.buf, dst.stride, width, height, clpRng);
  }
  else if (yFrac == 0)
  {
    // This branch also covers integer vectors that did not take the copy, since filterHor with a
    // zero fraction passes the samples through. !bi selects final rather than intermediate output.
    m_interpolationFilter.filterHor(compID, refBuf.buf, refBuf.stride, dst.buf, dst.stride, width, height, xFrac, !bi,
                                    fmt, clpRng, filterIdx, bilinearMC, useAltHpelIf);
  }
  else if (xFrac == 0)
  {
    m_interpolationFilter.filterVer(compID, refBuf.buf, refBuf.stride, dst.buf, dst.stride, width, height, yFrac,
                                    true, !bi, fmt, clpRng, filterIdx, bilinearMC, useAltHpelIf);
  }
  else
  {
    // The horizontal pass starts halfBefore rows above the block and runs height + taps - 1 rows,
    // so the vertical taps have input. Example: 8-tap luma gives halfBefore = 3, and a 16-row
    // block filters 23 rows starting at row -3.
    const int  taps       = bilinearMC ? NTAPS_BILINEAR : (isLuma(compID) ? NTAPS_LUMA : NTAPS_CHROMA);
    const int  tmpStride  = dmvrWidth != 0 ? int(dmvrWidth) : width;
    Pel* const tmp        = m_filterTemp[0][compID];
    const int  halfBefore = taps / 2 - 1;
    m_interpolationFilter.filterHor(compID, refBuf.buf - halfBefore * refBuf.stride, refBuf.stride, tmp, tmpStride,
                                    width, height + taps - 1, xFrac, false, fmt, clpRng, filterIdx, bilinearMC,
                                    useAltHpelIf);
    // Starting halfBefore rows into tmp lines output row 0 up with its centre tap, and the
    // vertical pass reads the intermediate values (the first bool is true only in the single-pass
    // case).
    m_interpolationFilter.filterVer(compID, tmp + halfBefore * tmpStride, tmpStride, dst.buf, dst.stride, width,
                                    height, yFrac, false, !bi, fmt, clpRng, filterIdx, bilinearMC, useAltHpelIf);
  }

  if (bioApplied && isLuma(compID))
  {
    // The ring is written after interpolation, so it surrounds the interior samples just produced.
    xFillBdofRing(refBuf, dst, xFrac, yFrac, clpRng.bd);
  }
}

// The ring one sample around an optical-flow block holds the integer
// reference sample nearest to each ring position, at intermediate precision.
void InterPrediction::xFillBdofRing(const CPelBuf& ref, const PelBuf& dst, int xFrac, int yFrac, int bitDepth) const
{
  const int headroom = interpolationHeadroom(bitDepth);
  // A fraction below 8/16 rounds to the integer sample on the left or top; otherwise it rounds to
  // the next one. Example: with xFrac = 5, ring column -1 reads reference column -1; with xFrac =
  // 12 it reads column 0.
  const int xOff     = xFrac < 8 ? 1 : 0;
  const int yOff     = yFrac < 8 ? 1 : 0;
  const int w        = int(dst.width);
  const int h        = int(dst.height);
  auto      conv     = [&](int x, int y) { return PelArith::low16(PelArith::shl(ref.at(x, y), headroom) - IF_INTERNAL_OFFS); };
  for (int k = -1; k <= w; k++)
  {
    dst.at(k, -1) = conv(k + 1 - xOff, -yOff);
    dst.at(k, h)  = conv(k + 1 - xOff, h + 1 - yOff);
  }
  for (int r = 0; r < h; r++)
  {
    dst.at(-1, r) = conv(-xOff, r + 1 - yOff);
    dst.at(w, r)  = conv(w + 1 - xOff, r + 1 - yOff);
  }
}

// ---------------------------------------------------------------------------
// Bi-prediction, weighted average and sub-PU prediction
// ---------------------------------------------------------------------------

PelUnitBuf InterPrediction::xListPredBuf(int list, const PelUnitBuf& shape)
{
  // The view uses the list's scratch planes with the component sizes of shape and a stride equal
  // to each width.
  return planesLike(m_listPred[list], shape);
}

// Predicts a unit that may use one list or both. A plain single list goes straight to the
// destination. Otherwise each list is predicted into its scratch planes, and the lists are
// combined by integer averaging, explicit bi or uni weighting, xWeightedAverage, or DMVR, checked
// in that order.
void InterPrediction::xPredInterBi(PredictionUnit& pu, PelUnitBuf& pcYuvPred, PelUnitBuf* yuvPredTmp)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  const PPS&        pps   = *pu.cs->pps;
  const bool        bothLists = pu.refIdx[0] >= 0 && pu.refIdx[1] >= 0;
  CHECK_AT(!cu.affine && bothLists && pu.lwidth() + pu.lheight() == 12, "xPredInterBi", INTER_PREDICTION_PATH, 512,
           "invalid 4x8/8x4 bi-predicted blocks");
  // Reuses xSelectRoute's decisions only for the unit it just routed, then clears them so that a
  // later direct call works them out again.
  const bool routed      = m_routedPu == &pu;
  m_routedPu             = nullptr;
  const bool bioApplied  = routed ? m_routedBdof : xIsBdofApplicable(pu);
  const bool dmvrApplied = routed ? m_routedDmvr : pu.mvRefine && PU::checkDMVRCondition(pu);
  const bool weightedUni = isWeightedUni(slice, pps);
  // A plain single-list unit is predicted straight into the destination:
  // its prediction is final and clipped, which is all the averaging step
  // below would do with it.
  const bool singleFinal = !bothLists && !weightedUni && !cu.triangle && !cu.affine && !bioApplied && !dmvrApplied;

  // Whether the unit uses a list, with its reference index checked.
  auto usesList = [&](int list) {
    // Validates the reference index for the unit's mode before the list is used. A negative index
    // skips the list.
    const int refIdx = pu.refIdx[list];
    if (refIdx < 0)
    {
      return false;
    }
    if (CU::isIBC(cu))
    {
      CHECK_AT(list == REF_PIC_LIST_1, "xPredInterBi", INTER_PREDICTION_PATH, 580, "Invalid interdir for ibc mode");
      CHECK_AT(refIdx != IBC_REF_IDX, "xPredInterBi", INTER_PREDICTION_PATH, 581,
               "Invalid reference index for ibc mode");
    }
    else if (CU::isInter(cu))
    {
      CHECK_AT(refIdx >= slice.getNumRefIdx(RefPicList(list)), "xPredInterBi", INTER_PREDICTION_PATH, 582,
               "Invalid reference index");
    }
    // Set before each list is predicted, so xPredInterBlk writes optical-flow output into temp
    // plane 2 + list.
    m_refListIdx = list;
    return true;
  };

  if (singleFinal)
  {
    // Integer copies are clipped only inside this scope; the flag goes back on return or if a
    // check raises.
    ScopedValue<bool> clipCopies(m_clipIntegerCopies, true);
    // singleFinal requires that not both lists are used, so at most one list is predicted here. A
    // unit with neither list writes nothing.
    for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
    {
      if (usesList(list))
      {
        xPredInterUni(pu, RefPicList(list), pcYuvPred, false, false, true, true);
      }
    }
    if (yuvPredTmp != nullptr)
    {
      yuvPredTmp->copyFrom(pcYuvPred);
    }
    return;
  }

  // Each list gets its own scratch planes shaped like the destination, so the two predictions can
  // be combined afterwards.
  PelUnitBuf  listBuf[NUM_REF_PIC_LIST_01] = { xListPredBuf(0, pcYuvPred), xListPredBuf(1, pcYuvPred) };
  IntegerPair pair;
  // Integer pairing is tried only when neither optical flow nor DMVR applies and no copy before
  // optical flow is wanted.
  const bool  integerPair = bothLists && !bioApplied && !dmvrApplied && yuvPredTmp == nullptr
                           && xFindIntegerPair(pu, pair);

  for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
  {
    if (!usesList(list))
    {
      continue;
    }
    const RefPicList eList   = RefPicList(list);
    PelUnitBuf&      predBuf = listBuf[list];
    if (bothLists)
    {
      if (!dmvrApplied)
      {
        // Each list is predicted at intermediate precision. With integer pairing, the components
        // marked as integer only record their reference window.
        xPredInterUni(pu, eList, predBuf, true, bioApplied, true, true, integerPair ? &pair : nullptr);
      }
      else if (yuvPredTmp != nullptr)
      {
        // With DMVR, lists are predicted here only to build the unrefined copy below; without that
        // copy, no list is predicted before xProcessDMVR.
        xPredInterUni(pu, eList, predBuf, true, false, true, true);
      }
    }
    else
    {
      // A triangle candidate stays at intermediate precision for the blend.
      const bool bi = weightedUni || cu.triangle;
      xPredInterUni(pu, eList, predBuf, bi, bioApplied, true, true);
    }
  }

  const PelUnitBuf& src0 = listBuf[0];
  const PelUnitBuf& src1 = listBuf[1];
  // Components not marked as integer were filtered into the list planes and are averaged from
  // them. The marked ones are averaged straight from the two reference windows.
  if (integerPair)
  {
    for (size_t c = 0; c < pcYuvPred.bufs.size(); c++)
    {
      PelBuf&       dst    = pcYuvPred.bufs[c];
      const ClpRng& clpRng = slice.clpRngs().comp[c];
      if (!pair.comp[c])
      {
        dst.addAvg(src0.bufs[c], src1.bufs[c], clpRng);
        continue;
      }
      const CPelBuf& ref0 = pair.ref[0][c];
      const CPelBuf& ref1 = pair.ref[1][c];
      InterpolationFilter::averageIntegerBlocks(clpRng, ref0.buf, ref0.stride, ref1.buf, ref1.stride, dst.buf,
                                                dst.stride, int(dst.width), int(dst.height));
    }
    return;
  }
  // Explicit bi weighting applies only in B slices with the default BCW index and without optical
  // flow, triangle or DMVR.
  if (!bioApplied && !cu.triangle && !dmvrApplied && pps.pps_weighted_bipred_flag
      && slice.getSliceType() == B_SLICE && cu.gbiIdx == GBI_DEFAULT)
  {
    xWeightedPredictionBi(pu, src0, src1, pcYuvPred, m_maxCompToPred);
    if (yuvPredTmp != nullptr)
    {
      yuvPredTmp->copyFrom(pcYuvPred);
    }
  }
  else if (!cu.triangle && pps.pps_weighted_pred_flag && slice.getSliceType() == P_SLICE)
  {
    xWeightedPredictionUni(pu, src0, REF_PIC_LIST_0, pcYuvPred, -1, m_maxCompToPred);
    if (yuvPredTmp != nullptr)
    {
      yuvPredTmp->copyFrom(pcYuvPred);
    }
  }
  else if (!dmvrApplied)
  {
    BitDepths bitDepths;
    bitDepths.recon[CHANNEL_TYPE_LUMA]   = pu.cs->sps->bit_depth[CHANNEL_TYPE_LUMA];
    bitDepths.recon[CHANNEL_TYPE_CHROMA] = pu.cs->sps->bit_depth[CHANNEL_TYPE_CHROMA];
    xWeightedAverage(pu, src0, src1, pcYuvPred, bitDepths, slice.clpRngs(), bioApplied, yuvPredTmp);
  }
  else
  {
    // The unrefined copy is the plain average of the two list predictions, made before DMVR
    // refines the destination.
    if (yuvPredTmp != nullptr)
    {
      for (size_t c = 0; c < yuvPredTmp->bufs.size(); c++)
      {
        yuvPredTmp->bufs[c].addAvg(src0.bufs[c], src1.bufs[c], slice.clpRng(ComponentID(c)));
      }
    }
    xProcessDMVR(pu, pcYuvPred, slice.clpRngs(), bioApplied);
  }
}

// Marks each component whose two clipped vectors are both integer in that component's units, and
// returns true when at least one is marked.
bool InterPrediction::xFindIntegerPair(const PredictionUnit& pu, IntegerPair& pair) const
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  const PPS&        pps   = *pu.cs->pps;
  const SPS&        sps   = *pu.cs->sps;
  // The cases xWeightedAverage averages plainly, with every component
  // predicted and no wrap-around of the reference.
  if (cu.affine || cu.triangle || CU::isIBC(cu) || cu.gbiIdx != GBI_DEFAULT || pps.pps_weighted_bipred_flag
      || (pps.pps_weighted_pred_flag && slice.getSliceType() == P_SLICE) || sps.sps_ref_wraparound_enabled_flag
      || int(m_maxCompToPred) < int(MAX_NUM_COMPONENT) - 1)
  {
    return false;
  }
  Mv mv[NUM_REF_PIC_LIST_01] = { pu.mv[0], pu.mv[1] };
  for (Mv& v: mv)
  {
    // The vectors are clipped the same way xPredInterUni clips them, so the recorded windows match
    // the ones prediction would read.
    clipMv(v, cu.lumaPos(), cu.lumaSize(), sps);
  }
  bool any = false;
  for (uint32_t c = 0; c < getNumberValidComponents(pu.chromaFormat); c++)
  {
    const ComponentID compID = ComponentID(c);
    const int32_t     maskX  = (1 << (4 + getComponentScaleX(compID, pu.chromaFormat))) - 1;
    const int32_t     maskY  = (1 << (4 + getComponentScaleY(compID, pu.chromaFormat))) - 1;
    // OR-ing the two vectors tests both at once. Example in 4:2:0 with (32, 16) and (48, -16): for
    // luma the mask is 15 and both ORs are multiples of 16, so luma is marked. For chroma the mask
    // is 31 and 32 | 48 = 48 has bit 16 set, so chroma is filtered.
    pair.comp[c] = ((mv[0].hor | mv[1].hor) & maskX) == 0 && ((mv[0].ver | mv[1].ver) & maskY) == 0;
    any          = any || pair.comp[c];
  }
  return any;
}

// Combines two list predictions. The cases are taken in order: single list, affine with PROF,
// non-default BCW, then optical flow for luma followed by explicit weighting or plain averaging
// for the rest.
void InterPrediction::xWeightedAverage(const PredictionUnit& pu, const CPelUnitBuf& pcYuvSrc0,
                                       const CPelUnitBuf& pcYuvSrc1, PelUnitBuf& pcYuvDst,
                                       const BitDepths& clipBitDepths, const ClpRngs& clpRngs,
                                       const bool& bioApplied, PelUnitBuf* yuvDstTmp)
{
  const CodingUnit& cu      = *pu.cu;
  const int         refIdx0 = pu.refIdx[0];
  const int         refIdx1 = pu.refIdx[1];
  const size_t      numComp = pcYuvDst.bufs.size();

  if (refIdx0 < 0 || refIdx1 < 0)
  {
    // With no list used, nothing is written.
    if (refIdx0 < 0 && refIdx1 < 0)
    {
      return;
    }
    const CPelUnitBuf& src = refIdx0 >= 0 ? pcYuvSrc0 : pcYuvSrc1;
    // Triangle candidates stay at intermediate precision for the later blend, while other units
    // are clipped to their final range.
    if (cu.triangle)
    {
      pcYuvDst.copyFrom(src);
    }
    else
    {
      pcYuvDst.copyClip(src, clpRngs);
    }
    if (yuvDstTmp != nullptr)
    {
      yuvDstTmp->copyFrom(pcYuvDst);
    }
    return;
  }

  // PROF refines luma through xApplyBiPROF, and chroma gets the BCW-weighted average.
  if (cu.affine && (m_profApplied[0] || m_profApplied[1]))
  {
    xApplyBiPROF(pu, pcYuvSrc0.bufs[COMPONENT_Y], pcYuvSrc1.bufs[COMPONENT_Y], pcYuvDst.bufs[COMPONENT_Y],
                 clpRngs.comp[COMPONENT_Y]);
    for (size_t c = 1; c < numComp; c++)
    {
      pcYuvDst.bufs[c].addWeightedAvg(pcYuvSrc0.bufs[c], pcYuvSrc1.bufs[c], clpRngs.comp[c], int8_t(cu.gbiIdx));
    }
    CHECK_AT(yuvDstTmp != nullptr, "xWeightedAverage", INTER_PREDICTION_PATH, 1448,
             "yuvDstTmp is disallowed with PROF");
    return;
  }

  // BCW weights are skipped only for combined-intra units that have no copy. The copy always
  // receives the plain average.
  if (cu.gbiIdx != GBI_DEFAULT && (yuvDstTmp != nullptr || !pu.mhIntraFlag))
  {
    CHECK_AT(bioApplied, "xWeightedAverage", INTER_PREDICTION_PATH, 1459, "GBi is disallowed with BIO");
    for (size_t c = 0; c < numComp; c++)
    {
      pcYuvDst.bufs[c].addWeightedAvg(pcYuvSrc0.bufs[c], pcYuvSrc1.bufs[c], clpRngs.comp[c], int8_t(cu.gbiIdx));
      if (yuvDstTmp != nullptr)
      {
        yuvDstTmp->bufs[c].addAvg(pcYuvSrc0.bufs[c], pcYuvSrc1.bufs[c], clpRngs.comp[c]);
      }
    }
    return;
  }

  if (bioApplied)
  {
    applyBiOptFlow(pu, pcYuvSrc0, pcYuvSrc1, refIdx0, refIdx1, pcYuvDst, clipBitDepths);
    if (yuvDstTmp != nullptr)
    {
      // These views match the stride and border offset that xPredInterBlk used for temp planes 2
      // and 3, so the copy averages the luma samples before optical flow.
      const int  stride = int(pu.lwidth()) + 4;
      const Size size   = pu.lumaSize();
      yuvDstTmp->bufs[COMPONENT_Y].addAvg(CPelBuf(m_filterTemp[2][0] + 2 * stride + 2, stride, size),
                                          CPelBuf(m_filterTemp[3][0] + 2 * stride + 2, stride, size),
                                          clpRngs.comp[COMPONENT_Y]);
    }
  }
  // When optical flow has already written luma, the loops below start at the first chroma
  // component.
  const size_t firstComp = bioApplied ? 1 : 0;
  if (pu.cs->pps->pps_weighted_bipred_flag)
  {
    WPScalingParam* wp0 = nullptr;
    WPScalingParam* wp1 = nullptr;
    getWpScaling(cu.slice, refIdx0, refIdx1, wp0, wp1, MAX_NUM_COMPONENT);
    for (size_t c = firstComp; c < numComp; c++)
    {
      addWeightBiComponent(pcYuvSrc0, pcYuvSrc1, clpRngs, wp0, wp1, pcYuvDst, true, ComponentID(c));
    }
  }
  else
  {
    for (size_t c = firstComp; c < numComp; c++)
    {
      pcYuvDst.bufs[c].addAvg(pcYuvSrc0.bufs[c], pcYuvSrc1.bufs[c], clpRngs.comp[c]);
    }
  }
  if (yuvDstTmp != nullptr)
  {
    for (size_t c = firstComp; c < numComp; c++)
    {
      yuvDstTmp->bufs[c].copyFrom(pcYuvDst.bufs[c]);
    }
  }
}

// Scans in fixed steps along the longer side and joins neighbouring blocks with equal motion into
// one sub-unit. Example: 32x16 scans columns 8 wide; if both 8x8 blocks of a column share motion,
// one 8x16 sub-unit is predicted. Sides under 16 use the whole side as the step.
void InterPrediction::xSubPuMC(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList)
{
  const int  puX       = pu.lx();
  const int  puY       = pu.ly();
  const int  puWidth   = int(pu.lwidth());
  const int  puHeight  = int(pu.lheight());
  const int  subWidth  = puWidth >= 16 ? 8 : puWidth;
  const int  subHeight = puHeight >= 16 ? 8 : puHeight;
  // Runs of equal motion are joined along the longer side of the unit.
  const bool colScan    = puWidth >= puHeight;
  const int  outerLimit = colScan ? puWidth : puHeight;
  const int  innerLimit = colScan ? puHeight : puWidth;
  const int  outerStep  = colScan ? subWidth : subHeight;
  const int  innerStep  = colScan ? subHeight : subWidth;

  CodingUnit&       cu = *pu.cu;
  // Sub-units are predicted as non-affine with optical flow off; both flags come back when the
  // loop ends or raises.
  ScopedValue<bool> noAffine(cu.affine, false);
  ScopedValue<bool> subPuActive(m_subPuActive, true);

  PredictionUnit subPu;
  subPu.cs = pu.cs;
  subPu.cu = pu.cu;
  for (int outer = 0; outer < outerLimit; outer += outerStep)
  {
    auto posAt = [&](int inner) {
      return colScan ? Position(puX + outer, puY + inner) : Position(puX + inner, puY + outer);
    };
    for (int inner = 0; inner < innerLimit;)
    {
      const MotionInfo& mi  = pu.getMotionInfo(posAt(inner));
      int               len = innerStep;
      // The run grows by one step while the next block's motion equals the first block's.
      while (inner + len < innerLimit && pu.getMotionInfo(posAt(inner + len)) == mi)
      {
        len += innerStep;
      }
      const Position pos  = posAt(inner);
      const Area     area = colScan ? Area(pos, Size(SizeType(subWidth), SizeType(len)))
                                    : Area(pos, Size(SizeType(len), SizeType(subHeight)));
      // The sub-unit takes the motion of the run's first block and the run's area. DMVR is turned
      // off for it, as is the encoder MMVD option.
      subPu                          = mi;
      static_cast<UnitArea&>(subPu)  = UnitArea(pu.chromaFormat, area);
      subPu.mmvdEncOptMode           = 0;
      subPu.mvRefine                 = false;
      // The offset is relative to the unit's origin, which is also where predBuf starts.
      PelUnitBuf subBuf              = subUnitBuf(predBuf, subPu, pos.x - puX, pos.y - puY);
      motionCompensation(subPu, subBuf, eRefPicList, true, true, nullptr);
      inner += len;
    }
  }
}

// Cuts the unit into blocks of at most 16x16 and predicts each one through the dispatcher with its
// own motion and the parent's flags. Example: 32x8 gives two 16x8 sub-units. A requested copy
// before optical flow is split the same way.
void InterPrediction::xSubPuBio(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList,
                                PelUnitBuf* yuvDstTmp)
{
  const int puX      = pu.lx();
  const int puY      = pu.ly();
  const int puWidth  = int(pu.lwidth());
  const int puHeight = int(pu.lheight());
  const int dx       = std::min(puWidth, 16);
  const int dy       = std::min(puHeight, 16);

  PredictionUnit subPu;
  subPu.cs             = pu.cs;
  subPu.cu             = pu.cu;
  subPu.mergeType      = pu.mergeType;
  subPu.mmvdMergeFlag  = pu.mmvdMergeFlag;
  subPu.mmvdEncOptMode = pu.mmvdEncOptMode;
  subPu.mergeFlag      = pu.mergeFlag;
  subPu.mhIntraFlag    = pu.mhIntraFlag;
  subPu.mvRefine       = pu.mvRefine;
  subPu.refIdx[0]      = pu.refIdx[0];
  subPu.refIdx[1]      = pu.refIdx[1];
  for (int y = 0; y < puHeight; y += dy)
  {
    for (int x = 0; x < puWidth; x += dx)
    {
      const Position pos(puX + x, puY + y);
      subPu                         = pu.getMotionInfo(pos);
      static_cast<UnitArea&>(subPu) = UnitArea(pu.chromaFormat, Area(pos, Size(SizeType(dx), SizeType(dy))));
      PelUnitBuf subBuf             = subUnitBuf(predBuf, subPu, x, y);
      if (yuvDstTmp != nullptr)
      {
        PelUnitBuf subTmp = subUnitBuf(*yuvDstTmp, subPu, x, y);
        motionCompensation(subPu, subBuf, eRefPicList, true, true, &subTmp);
      }
      else
      {
        motionCompensation(subPu, subBuf, eRefPicList, true, true, nullptr);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Intra block copy
// ---------------------------------------------------------------------------

// Buffer positions wrap with the component's own scale in both directions,
// so that 4:2:2 chroma keeps its full height in filling, copying and
// resetting alike.
PelBuf InterPrediction::xIbcArea(ComponentID compID, int x, int y, int width, int height)
{
  // The coordinates and size are in the component's own samples, with the chroma scale applied by
  // CompArea.
  const ChromaFormat fmt = m_ibcBuffer.chromaFormat;
  return m_ibcBuffer.getBuf(CompArea(compID, fmt, Area(x, y, SizeType(width), SizeType(height))));
}

// -1 marks samples as unavailable; isLumaBvValid rejects any vector whose block touches one.
void InterPrediction::resetIBCBuffer(ChromaFormat chromaFormat, int ctuSize)
{
  PelUnitBuf buf = m_ibcBuffer.getBuf(UnitArea(chromaFormat, Area(0, 0, SizeType(m_ibcBufferWidth), SizeType(ctuSize))));
  for (PelBuf& plane: buf.bufs)
  {
    plane.fill(-1);
  }
}

void InterPrediction::resetVPDUforIBC(ChromaFormat chromaFormat, int ctuSize, int vpduSize, int x, int y)
{
  // The luma position wraps into the buffer, and UnitArea scales the area for chroma. Example:
  // width 128 and ctuSize 128 map (320, 200) to (64, 72).
  const Area area(x & (m_ibcBufferWidth - 1), y & (ctuSize - 1), SizeType(vpduSize), SizeType(vpduSize));
  PelUnitBuf buf = m_ibcBuffer.getBuf(UnitArea(chromaFormat, area));
  for (PelBuf& plane: buf.bufs)
  {
    plane.fill(-1);
  }
}

// Copies the reconstruction of each valid transform block to its wrapped position, so later
// vectors can read it. The chroma masks use the scaled buffer size; with 4:2:0 and width 128,
// chroma x is masked with 63.
void InterPrediction::xFillIBCBuffer(CodingUnit& cu)
{
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    for (size_t c = 0; c < tu.blocks.size(); c++)
    {
      const CompArea& blk = tu.blocks[c];
      if (!blk.valid())
      {
        continue;
      }
      const ComponentID compID = blk.compID;
      const int         sx     = int(getComponentScaleX(compID, blk.chromaFormat));
      const int         sy     = int(getComponentScaleY(compID, blk.chromaFormat));
      const int         x      = blk.x & ((m_ibcBufferWidth >> sx) - 1);
      const int         y      = blk.y & ((m_ibcCtuSize >> sy) - 1);
      xIbcArea(compID, x, y, int(blk.width), int(blk.height)).copyFrom(cu.cs->getRecoBuf(blk));
    }
  }
}

bool InterPrediction::isLumaBvValid(int ctuSize, int xCb, int yCb, int width, int height, int xBv, int yBv)
{
  CHECK(ctuSize != m_ibcCtuSize, "IBC buffer was built for CTU size " << m_ibcCtuSize << ", not " << ctuSize);
  // Unsigned arithmetic makes a negative vector wrap modulo 2^32, and the power-of-two mask then
  // gives the right row. Example: ctuSize 128, yCb 64 and yBv -80 give refY 112, so height 16
  // passes and height 32 fails.
  const uint32_t refY = (uint32_t(yCb) + uint32_t(yBv)) & uint32_t(ctuSize - 1);
  if (int64_t(refY) + height > ctuSize)
  {
    return false;
  }
  const uint32_t refX  = uint32_t(xCb) + uint32_t(xBv);
  const uint32_t mask  = uint32_t(m_ibcBufferWidth - 1);
  const PelBuf&  plane = m_ibcBuffer.bufs[COMPONENT_Y];
  // Only the four corners of each 4x4 group are tested for the -1 mark.
  for (int j = 0; j < height; j += 4)
  {
    for (int i = 0; i < width; i += 4)
    {
      // Each column wraps on its own, so a block that crosses the right edge of the buffer is
      // tested at both ends.
      const int x0 = int((refX + uint32_t(i)) & mask);
      const int x1 = int((refX + uint32_t(i) + 3) & mask);
      const int y0 = int(refY) + j;
      // Rows past the buffer cannot belong to a block that passed the
      // first test; the bound only matters for heights off the 4-grid.
      const int y1 = std::min(int(refY) + j + 3, ctuSize - 1);
      if (plane.at(x0, y0) == -1 || plane.at(x1, y0) == -1 || plane.at(x0, y1) == -1 || plane.at(x1, y1) == -1)
      {
        return false;
      }
    }
  }
  return true;
}

void InterPrediction::xIntraBlockCopy(PredictionUnit& pu, PelUnitBuf& predBuf, const ComponentID compID)
{
  const ChromaFormat fmt = pu.chromaFormat;
  const int          sx  = int(getComponentScaleX(compID, fmt));
  const int          sy  = int(getComponentScaleY(compID, fmt));
  // Rounds a 1/16 vector to whole samples with halves going toward zero. Example: 24 gives 1, -24
  // gives -1, 40 gives 2, and -40 gives -2. The result is also stored in pu.bv.
  auto toInteger = [](int v) { return v >= 0 ? (v + 7) >> 4 : (v + 8) >> 4; };
  pu.bv.set(toInteger(pu.mv[REF_PIC_LIST_0].hor), toInteger(pu.mv[REF_PIC_LIST_0].ver));

  const int       bufWidth  = m_ibcBufferWidth >> sx;
  const int       bufHeight = m_ibcCtuSize >> sy;
  // Cb and Cr share positions, so the Cb block serves for both.
  const CompArea& blk       = isLuma(compID) ? pu.Y() : pu.Cb();
  const int       refX      = int((uint32_t(blk.x) + uint32_t(pu.bv.hor >> sx)) & uint32_t(bufWidth - 1));
  const int       refY      = int((uint32_t(blk.y) + uint32_t(pu.bv.ver >> sy)) & uint32_t(bufHeight - 1));
  PelBuf&         dst       = predBuf.bufs[compID];
  const int       w         = int(dst.width);
  const int       h         = int(dst.height);
  // A source that runs past the right edge of the buffer is copied in two parts. Example: bufWidth
  // 128, refX 120 and w 16 copy 8 columns from 120 and 8 from 0.
  if (refX + w <= bufWidth)
  {
    dst.copyFrom(xIbcArea(compID, refX, refY, w, h));
    return;
  }
  const int w1 = bufWidth - refX;
  dst.subBuf(0, 0, SizeType(w1), SizeType(h)).copyFrom(xIbcArea(compID, refX, refY, w1, h));
  dst.subBuf(w1, 0, SizeType(w - w1), SizeType(h)).copyFrom(xIbcArea(compID, 0, refY, w - w1, h));
}

// ---------------------------------------------------------------------------
// Triangle prediction
// ---------------------------------------------------------------------------

PelUnitBuf InterPrediction::xTrianglePredBuf(const PredictionUnit& pu)
{
  // The view starts at the origin of the scratch buffer and has the unit's size, whatever the
  // unit's position in the picture.
  return m_trianglePred.getBuf(UnitArea(pu.cs->area.chromaFormat, Area(0, 0, pu.lwidth(), pu.lheight())));
}

// Blends the two triangle predictions along the split. A channel equal to neither luma nor chroma
// blends both.
void InterPrediction::weightedTriangleBlk(PredictionUnit& pu, bool splitDir, int channel, PelUnitBuf& predDst,
                                          PelUnitBuf& predSrc0, PelUnitBuf& predSrc1)
{
  // A 4:0:0 unit has no chroma block to blend.
  const bool hasChroma = getNumberValidComponents(pu.chromaFormat) > 1;
  if (channel != CHANNEL_TYPE_CHROMA)
  {
    m_interpolationFilter.weightedTriangleBlk(pu, pu.lwidth(), pu.lheight(), COMPONENT_Y, splitDir, predDst,
                                              predSrc0, predSrc1);
  }
  if (channel != CHANNEL_TYPE_LUMA && hasChroma)
  {
    for (ComponentID compID: { COMPONENT_Cb, COMPONENT_Cr })
    {
      m_interpolationFilter.weightedTriangleBlk(pu, pu.Cb().width, pu.Cb().height, compID, splitDir, predDst,
                                                predSrc0, predSrc1);
    }
  }
}

void InterPrediction::xReportTriangleTileViolation(const PredictionUnit& pu) const
{
  // Only when the global check is on, this prints the unit's luma position and size for motion
  // that crosses tile bounds; prediction continues either way.
  if (g_mctsDecCheckEnabled && !MCTSHelper::checkMvBufferForMCTSConstraint(pu, true))
  {
    std::printf("DECODER_TRIANGLE_PU: pu motion vector across tile boundaries (%d,%d,%d,%d)\n", pu.lx(), pu.ly(),
                int(pu.lwidth()), int(pu.lheight()));
  }
}
