#pragma once
// The motion-compensation engine: scratch planes sized once for the largest
// block, the dispatcher that sends a prediction unit to intra block copy,
// uni-prediction, explicit weighting, the sub-PU paths or bi-prediction,
// block motion compensation with vector clipping and wrap-around, the
// intra block copy reference buffer and triangle prediction.

#include "InterpolationFilter.h"
#include "Picture.h"
#include "Unit.h"
#include "UnitTools.h"
#include "WeightPrediction.h"

#include <cstdint>

class RdCost;

// Both reference lists, in the motion-compensation entry points.
static const RefPicList REF_PIC_LIST_X = RefPicList(100);

static const int MAX_CU_SIZE_INTER       = 128;   // largest prediction unit side
static const int INTER_FILTER_TEMP_WIDTH  = 152;   // first-pass plane: 132 wide plus slack
static const int INTER_FILTER_TEMP_HEIGHT = 144;   // first-pass plane: 128 + 7 rows plus slack
static const int IBC_BUFFER_LUMA_SAMPLES  = 16384;

// Where the dispatcher sends a prediction unit.
enum class InterRoute
{
  IntraBlockCopy,
  UniOneChannel,    // list 0 with only luma or only chroma
  UniList,          // one list, no explicit weighting
  WeightedUniList,  // one list with explicit weighting
  SubPuBio,         // optical-flow sub-PUs of at most 16x16
  SubPuMc,          // sub-block temporal sub-PUs
  IdenticalMotion,  // both lists carry the same motion: one uni-prediction
  Bi
};

class InterPrediction : public WeightPrediction
{
public:
  InterPrediction();
  virtual ~InterPrediction();
  InterPrediction(const InterPrediction&)            = delete;
  InterPrediction& operator=(const InterPrediction&) = delete;

  // At each parameter-set activation: buffers on the first call, after a
  // change of chroma format and (the IBC buffer) after a change of CTU size.
  void init(RdCost* rdCost, ChromaFormat chromaFormat, int ctuSize);
  void destroy();

  void motionCompensation(CodingUnit& cu, const RefPicList& eRefPicList = REF_PIC_LIST_X, bool luma = true,
                          bool chroma = true);
  void motionCompensation(PredictionUnit& pu, const RefPicList& eRefPicList = REF_PIC_LIST_X, bool luma = true,
                          bool chroma = true);
  void motionCompensation(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList, bool luma,
                          bool chroma, PelUnitBuf* predBufWOBIO);

  // The dispatcher's decision for a unit, with its consistency checks.
  InterRoute xSelectRoute(const PredictionUnit& pu, const RefPicList& eRefPicList, bool luma, bool chroma,
                          bool hasDstTmp);
  bool xCheckIdenticalMotion(const PredictionUnit& pu) const;

  // Triangle coding unit: applyCandidate(pu, candIdx) gives the unit the
  // motion of one triangle merge candidate and spans it into the motion
  // field (the merge context's setter and the motion storage).
  template<typename ApplyCandidate>
  void motionCompensation4Triangle(CodingUnit& cu, ApplyCandidate&& applyCandidate, bool splitDir, uint8_t candIdx0,
                                   uint8_t candIdx1)
  {
    for (PredictionUnit& pu: CU::traversePUs(cu))
    {
      PelUnitBuf tmp  = xTrianglePredBuf(pu);
      PelUnitBuf pred = cu.cs->getPredBuf(pu);
      applyCandidate(pu, candIdx0);
      motionCompensation(pu, tmp, REF_PIC_LIST_X, true, true, nullptr);
      applyCandidate(pu, candIdx1);
      motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
      weightedTriangleBlk(pu, splitDir, MAX_NUM_CHANNEL_TYPE, pred, tmp, pred);
    }
  }
  // channel 0 blends luma, 1 chroma, any other value all components.
  void weightedTriangleBlk(PredictionUnit& pu, bool splitDir, int channel, PelUnitBuf& predDst,
                           PelUnitBuf& predSrc0, PelUnitBuf& predSrc1);

  // Intra block copy reference buffer.
  void resetIBCBuffer(ChromaFormat chromaFormat, int ctuSize);
  void resetVPDUforIBC(ChromaFormat chromaFormat, int ctuSize, int vpduSize, int x, int y);
  void xFillIBCBuffer(CodingUnit& cu);
  bool isLumaBvValid(int ctuSize, int xCb, int yCb, int width, int height, int xBv, int yBv);
  void xIntraBlockCopy(PredictionUnit& pu, PelUnitBuf& predBuf, const ComponentID compID);
  int  getIbcBufferWidth() const { return m_ibcBufferWidth; }
  const PelStorage& getIbcBuffer() const { return m_ibcBuffer; }

  void xPredInterUni(const PredictionUnit& pu, const RefPicList& eRefPicList, PelUnitBuf& pcYuvPred, const bool& bi,
                     const bool& bioApplied, bool luma, bool chroma);
  void xPredInterBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic, const Mv& _mv,
                     PelUnitBuf& dstPic, const bool& bi, const ClpRng& clpRng, const bool& bioApplied, bool isIBC,
                     unsigned dmvrWidth = 0, unsigned dmvrHeight = 0, bool bilinearMC = false,
                     Pel* srcPadBuf = nullptr, int32_t srcPadStride = 0);
  void xPredInterBi(PredictionUnit& pu, PelUnitBuf& pcYuvPred, PelUnitBuf* yuvPredTmp);
  void xWeightedAverage(const PredictionUnit& pu, const CPelUnitBuf& pcYuvSrc0, const CPelUnitBuf& pcYuvSrc1,
                        PelUnitBuf& pcYuvDst, const BitDepths& clipBitDepths, const ClpRngs& clpRngs,
                        const bool& bioApplied, PelUnitBuf* yuvDstTmp);
  void xSubPuMC(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList);
  void xSubPuBio(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList, PelUnitBuf* yuvDstTmp);

  // Whether optical flow, and whether decoder-side vector refinement,
  // refines a bi-predicted unit.
  bool xIsBdofApplicable(const PredictionUnit& pu) const;
  bool xCheckDMVRCondition(const PredictionUnit& pu) const;

  // Refinement steps; the refinement work fills them in.
  void xPredAffineBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic, const Mv* mv,
                      PelUnitBuf& dstPic, const bool& bi, const ClpRng& clipRng);
  void applyBiOptFlow(const PredictionUnit& pu, const CPelUnitBuf& yuvSrc0, const CPelUnitBuf& yuvSrc1,
                      const int& refIdx0, const int& refIdx1, PelUnitBuf& yuvDst, const BitDepths& clipBitDepths);
  void xProcessDMVR(PredictionUnit& pu, PelUnitBuf& pcYuvDst, const ClpRngs& clpRngs, const bool bioApplied);
  void xApplyBiPROF(const PredictionUnit& pu, const CPelBuf& pcYuvSrc0, const CPelBuf& pcYuvSrc1, PelBuf& dstBuf,
                    const ClpRng& clpRng);

  // The BDOF-extended luma block of a list: (width + 4) x (height + 4).
  const Pel* getBdofBlock(int list) const { return m_filterTemp[2 + list][0]; }

protected:
  InterpolationFilter m_interpolationFilter;
  Pel*                m_listPred[NUM_REF_PIC_LIST_01][MAX_NUM_COMPONENT];   // [list][component]
  Pel*                m_filterTemp[4][MAX_NUM_COMPONENT];                    // [use][component]
  ChromaFormat        m_bufferChromaFormat;
  ComponentID         m_maxCompToPred;
  RdCost*             m_rdCost;
  int                 m_refListIdx;
  PelStorage          m_trianglePred;
  bool                m_profApplied[NUM_REF_PIC_LIST_01];
  bool                m_subPuActive;
  int                 m_ibcBufferWidth;
  int                 m_ibcCtuSize;   // CTU size the IBC buffer was built for
  PelStorage          m_ibcBuffer;

private:
  PelUnitBuf xTrianglePredBuf(const PredictionUnit& pu);
  PelUnitBuf xListPredBuf(int list, const PelUnitBuf& shape);
  void       xCheckReferenceWindow(const Picture& refPic, const CompArea& window, bool wrap) const;
  void       xFillBdofRing(const CPelBuf& ref, const PelBuf& dst, int xFrac, int yFrac, int bitDepth) const;
  PelBuf     xIbcArea(ComponentID compID, int x, int y, int width, int height);
};
