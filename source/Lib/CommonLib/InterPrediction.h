#pragma once
// The motion-compensation engine: scratch planes sized once for the largest
// block, the dispatcher that sends a prediction unit to intra block copy,
// uni-prediction, explicit weighting, the sub-PU paths or bi-prediction,
// block motion compensation with vector clipping and wrap-around, the
// intra block copy reference buffer and triangle prediction, and the three
// refinements: affine prediction with optical-flow refinement (PROF),
// bi-directional optical flow (BDOF) and decoder-side vector refinement (DMVR).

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
static const int BDOF_GRAD_SIDE           = MAX_CU_SIZE_INTER + 2;   // PROF gradient planes: one sample around the block
static const int DMVR_SUBBLOCK_SIZE       = 16;
static const int DMVR_PRED_SIDE           = MAX_CU_SIZE_INTER + 4;   // bilinear block plus 2 samples on each side
static const int DMVR_REF_SIDE            = MAX_CU_SIZE_INTER + 12;  // prefetched area plus filter reach and border
static const int DMVR_NUM_OFFSETS         = 25;                      // the 5x5 integer search window
static const int AFFINE_MAX_SUBBLOCKS     = (MAX_CU_SIZE_INTER / 4) * (MAX_CU_SIZE_INTER / 4);
static const int PROF_SUBBLOCK_SAMPLES    = 16;

// Sub-sample offset, in 1/16 sample, from the integer search costs of the
// chosen position and its four neighbours: [centre, left, above, right, below].
void xSubPelErrorSrfc(const uint64_t* costs, int* offset);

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

  // The units' prediction goes to the structure's plane of the target
  // type: the prediction, or the reconstruction where nothing reads the
  // prediction afterwards.
  void motionCompensation(CodingUnit& cu, const RefPicList& eRefPicList = REF_PIC_LIST_X, bool luma = true,
                          bool chroma = true, PictureType target = PIC_PREDICTION);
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
  // field (the merge context's setter and the motion storage). Tile
  // violations of either candidate are reported, not refused.
  template<typename ApplyCandidate>
  void motionCompensation4Triangle(CodingUnit& cu, ApplyCandidate&& applyCandidate, bool splitDir, uint8_t candIdx0,
                                   uint8_t candIdx1, PictureType target = PIC_PREDICTION)
  {
    for (PredictionUnit& pu: CU::traversePUs(cu))
    {
      PelUnitBuf tmp  = xTrianglePredBuf(pu);
      PelUnitBuf pred = cu.cs->getBuf(pu, target);
      applyCandidate(pu, candIdx0);
      motionCompensation(pu, tmp, REF_PIC_LIST_X, true, true, nullptr);
      xReportTriangleTileViolation(pu);
      applyCandidate(pu, candIdx1);
      motionCompensation(pu, pred, REF_PIC_LIST_X, true, true, nullptr);
      xReportTriangleTileViolation(pu);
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

  // Components of a plainly averaged bi-prediction whose two vectors both
  // sit at integer positions: the prediction of each list keeps their
  // reference blocks for one averaging pass instead of predicting them.
  struct IntegerPair
  {
    bool    comp[MAX_NUM_COMPONENT] = {};
    CPelBuf ref[NUM_REF_PIC_LIST_01][MAX_NUM_COMPONENT];
  };

  void xPredInterUni(const PredictionUnit& pu, const RefPicList& eRefPicList, PelUnitBuf& pcYuvPred, const bool& bi,
                     const bool& bioApplied, bool luma, bool chroma, IntegerPair* pair = nullptr);
  void xPredInterBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic, const Mv& _mv,
                     PelUnitBuf& dstPic, const bool& bi, const ClpRng& clpRng, const bool& bioApplied, bool isIBC,
                     unsigned dmvrWidth = 0, unsigned dmvrHeight = 0, bool bilinearMC = false,
                     Pel* srcPadBuf = nullptr, int32_t srcPadStride = 0);
  void xPredInterBi(PredictionUnit& pu, PelUnitBuf& pcYuvPred, PelUnitBuf* yuvPredTmp);
  // Whether a bi-prediction is the plain average of its lists' predictions
  // and which of its components have both vectors at integer positions.
  bool xFindIntegerPair(const PredictionUnit& pu, IntegerPair& pair) const;
  void xWeightedAverage(const PredictionUnit& pu, const CPelUnitBuf& pcYuvSrc0, const CPelUnitBuf& pcYuvSrc1,
                        PelUnitBuf& pcYuvDst, const BitDepths& clipBitDepths, const ClpRngs& clpRngs,
                        const bool& bioApplied, PelUnitBuf* yuvDstTmp);
  void xSubPuMC(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList);
  void xSubPuBio(PredictionUnit& pu, PelUnitBuf& predBuf, const RefPicList& eRefPicList, PelUnitBuf* yuvDstTmp);

  // Whether optical flow refines a bi-predicted unit.
  bool xIsBdofApplicable(const PredictionUnit& pu) const;

  // Affine prediction of one component of the list in m_refListIdx, in 4x4
  // sub-blocks, with PROF on luma; and PROF with the average of both lists.
  void xPredAffineBlk(const ComponentID& compID, const PredictionUnit& pu, const Picture* refPic, const Mv* cpMv,
                      PelUnitBuf& dstPic, const bool& bi, const ClpRng& clpRng);
  void xApplyBiPROF(const PredictionUnit& pu, const CPelBuf& pcYuvSrc0, const CPelBuf& pcYuvSrc1, PelBuf& dstBuf,
                    const ClpRng& clpRng);

  // Optical flow of one luma block of at most 16x16 from the two extended
  // list blocks; the source buffers and reference indices are not read.
  void applyBiOptFlow(const PredictionUnit& pu, const CPelUnitBuf& yuvSrc0, const CPelUnitBuf& yuvSrc1,
                      const int& refIdx0, const int& refIdx1, PelUnitBuf& yuvDst, const BitDepths& clipBitDepths);
  // Early-termination measure of optical flow that decoding never uses:
  // per-4x4 SADs of the two predictions and whether their sum reaches the
  // unit's threshold.
  bool xCalcBiPredSubBlkDist(const PredictionUnit& pu, const Pel* pYuvSrc0, int src0Stride, const Pel* pYuvSrc1,
                             int src1Stride, const BitDepths& clipBitDepths);
  uint64_t getBdofPuDistThreshold() const { return m_bdofPuDistThreshold; }
  uint64_t getBdofBlkDistThreshold() const { return m_bdofBlkDistThreshold; }
  uint64_t getBdofBlkDist(int idx) const { return m_bdofBlkDist[idx]; }

  // Decoder-side vector refinement of a bi-predicted unit, in sub-blocks of
  // at most 16x16: search, refined prediction and the unit's offset table.
  void xProcessDMVR(PredictionUnit& pu, PelUnitBuf& pcYuvDst, const ClpRngs& clpRngs, const bool bioApplied);
  void xPrefetch(PredictionUnit& pu, PelUnitBuf& padBuf, RefPicList refId, bool forLuma);
  void xPad(PredictionUnit& pu, PelUnitBuf& padBuf, RefPicList refId);
  void xinitMC(PredictionUnit& pu, const ClpRngs& clpRngs);
  // Full integer search around the centre, whose cost minCost holds.
  void xBIPMVRefine(int bd, Pel* pRefL0, Pel* pRefL1, uint64_t& minCost, int16_t* deltaMV, uint64_t* pSADsArray,
                    int width, int height);
  // Halved SAD of two blocks, with every second row counted twice.
  uint64_t xDMVRCost(int bitDepth, const Pel* pOrg, int refStrideOrg, const Pel* pRef, int refStride, int width,
                     int height);
  void xFinalPaddedMCForDMVR(PredictionUnit& pu, PelUnitBuf& pcYuvSrc0, PelUnitBuf& pcYuvSrc1, PelUnitBuf& pcPad0,
                             PelUnitBuf& pcPad1, const bool bioApplied, const Mv* startMv, bool blockMoved);
  // The bilinear list predictions of the current DMVR sub-block,
  // (width + 4) x (height + 4) with the block 2 rows and 2 columns in.
  const Pel* getDmvrPred(int list) const { return list == 0 ? m_dmvrPredL0 : m_dmvrPredL1; }
  int        getDmvrPredStride() const { return m_dmvrPredStride; }
  const uint64_t* getDmvrSadArray() const { return m_dmvrSadArray; }

  // The BDOF-extended luma block of a list: (width + 4) x (height + 4).
  const Pel* getBdofBlock(int list) const { return m_filterTemp[2 + list][0]; }
  // The clipped vector of luma sub-block (column, row) of the last affine
  // list predicted, and whether PROF refined list 0 / list 1.
  const Mv& getStoredSubblockMv(int col, int row) const { return m_storedSubblockMv[row * (MAX_CU_SIZE_INTER / 4) + col]; }
  bool      isProfApplied(int list) const { return m_profApplied[list]; }
  const int* getProfMvDiff(int list) const { return m_profMvDiff[list]; }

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
  // Set while a single-list unit is predicted straight into its final
  // buffer: integer-position copies then clip as the final copy would.
  bool                m_clipIntegerCopies;
  // The optical-flow and refinement decisions the dispatcher took for the
  // unit it has just sent to bi-prediction, which takes them over once.
  const PredictionUnit* m_routedPu   = nullptr;
  bool                  m_routedBdof = false;
  bool                  m_routedDmvr = false;

  // Dormant optical-flow early termination (xCalcBiPredSubBlkDist).
  uint64_t m_bdofPuDistThreshold;
  uint64_t m_bdofBlkDistThreshold;
  uint64_t m_bdofBlkDist[AFFINE_MAX_SUBBLOCKS];   // [4x4 block in raster order]

  Mv*  m_storedSubblockMv;                               // [row * 32 + column] of luma 4x4 sub-blocks
  Pel* m_profGrad[NUM_REF_PIC_LIST_01][2];               // [list][horizontal, vertical]
  int  m_profMvDiff[NUM_REF_PIC_LIST_01][2 * PROF_SUBBLOCK_SAMPLES];   // [list][16 horizontal, 16 vertical]

  Pel*       m_dmvrPredL0;
  Pel*       m_dmvrPredL1;
  int        m_dmvrPredStride;
  PelUnitBuf m_dmvrPadBufL0;
  PelUnitBuf m_dmvrPadBufL1;
  Pel*       m_dmvrRefSamplesL0[MAX_NUM_COMPONENT];
  Pel*       m_dmvrRefSamplesL1[MAX_NUM_COMPONENT];
  Mv         m_dmvrSearchOffsets[DMVR_NUM_OFFSETS];     // y outer, x inner, from (-2, -2)
  uint64_t   m_dmvrSadArray[DMVR_NUM_OFFSETS];          // same order as the offsets
  int                 m_ibcBufferWidth;
  int                 m_ibcCtuSize;   // CTU size the IBC buffer was built for
  PelStorage          m_ibcBuffer;

private:
  PelUnitBuf xTrianglePredBuf(const PredictionUnit& pu);
  PelUnitBuf xListPredBuf(int list, const PelUnitBuf& shape);
  // The reference block under a window, which with before samples above
  // and left and after samples below and right must lie inside the
  // reference picture and its margin.
  CPelBuf    xCheckReferenceWindow(const Picture& refPic, const CompArea& window, bool wrap, int before = 3,
                                   int after = 4) const;
  void       xReportTriangleTileViolation(const PredictionUnit& pu) const;
  void       xFillProfMvDiff(int list, int dMvHorX, int dMvHorY, int dMvVerX, int dMvVerY, int bitDepth);
  void       xPredAffineSubBlk(const ComponentID compID, const PredictionUnit& pu, const CPelBuf& ref, int xFrac,
                               int yFrac, Pel* dst, int dstStride, bool isLast, const ClpRng& clpRng);
  void       xFillBdofRing(const CPelBuf& ref, const PelBuf& dst, int xFrac, int yFrac, int bitDepth) const;
  PelBuf     xIbcArea(ComponentID compID, int x, int y, int width, int height);
};
