#pragma once
// Reconstruction of the coding units of one parsed CTU: motion derivation of
// inter and intra block copy units, their inter, triangle and combined
// inter/intra prediction, intra, PCM and palette units, the residual with
// luma mapping and chroma scaling, and the decoded marks. Prediction and
// residual are written into the picture's own buffers, where the views read
// them after decoding.

#include "CommonLib/Buffer.h"
#include "CommonLib/CodingStructure.h"
#include "CommonLib/MergeCtx.h"
#include "CommonLib/MotionInfo.h"
#include "CommonLib/Quant.h"
#include "CommonLib/Unit.h"

class InterPrediction;
class IntraPrediction;
class Reshape;
class TrQuant;
struct QpParam;

// One motion record per 4x4 luma unit of the largest coding unit.
static const int DEC_CU_SUB_PU_MOTION_UNITS = 1024;

class DecCu
{
public:
  DecCu();
  virtual ~DecCu();
  DecCu(const DecCu&)            = delete;
  DecCu& operator=(const DecCu&) = delete;

  // The decoder's tools, stored at each parameter-set activation.
  void init(TrQuant* pcTrQuant, IntraPrediction* pcIntra, InterPrediction* pcInter);
  // Stores the reshaper; makes the 128x128 scratch storage once.
  void initDecCuReshaper(Reshape* pcReshape, ChromaFormat chromaFormatIDC);
  void destoryDecCuReshaprBuf();

  void decompressCtu(CodingStructure& cs, const UnitArea& ctuArea);

protected:
  void xDeriveCUMV(CodingUnit& cu);

  void xReconInter(CodingUnit& cu);
  void xPredInter(CodingUnit& cu, PictureType target);
  // The residual of the unit's components; with onlyWithResidual set the
  // components without residual samples are left out (their residual
  // planes are not written). Returns the components decoded, one bit each.
  unsigned xDecodeInterTexture(CodingUnit& cu, bool onlyWithResidual);
  // Adds the residual of the given components (one bit each) to the
  // prediction in target, into the reconstruction.
  void xReconstructResidual(CodingUnit& cu, PictureType target, unsigned components);
  void xDecodeInterTU(TransformUnit& tu, const ComponentID compID);

  void xReconIntraQT(CodingUnit& cu);
  void xReconPCM(TransformUnit& tu);
  void xIntraRecQT(CodingUnit& cu, const ChannelType chType);
  void xIntraRecBlk(TransformUnit& tu, const ComponentID compID);
  // Marks the block of an intra unit decomposed (the whole luma block of an
  // ISP unit at its first part).
  void xMarkDecomposed(CodingUnit& cu, const CompArea& area, const ComponentID compID);
  void xPredIntraBlk(TransformUnit& tu, const ComponentID compID);
  void xDecodePCMTexture(TransformUnit& tu, const ComponentID compID);
  void xFillPCMBuffer(CodingUnit& cu);
  void xReconPLT(CodingUnit& cu, ComponentID compBegin, uint32_t numComp);

  Reshape*         m_pReshape   = nullptr;
  PelStorage*      m_pLcuBuffer = nullptr;
  TrQuant*         m_pTrQuant   = nullptr;
  IntraPrediction* m_pIntraPred = nullptr;
  InterPrediction* m_pInterPred = nullptr;
  MotionInfo       m_subPuMotion[DEC_CU_SUB_PU_MOTION_UNITS];
  MergeCtx         m_triangleMergeCtx;
  QpParamCache     m_qpParams;

private:
  // Residual steps shared by intra and inter blocks: the joint Cb-Cr
  // derivation, the inverse transform, or zeros for a block without
  // coefficients.
  void xDecodeResidual(TransformUnit& tu, const ComponentID compID, PelBuf& resi, const QpParam& cQP);
  void xCrossComponentPrediction(TransformUnit& tu, const ComponentID compID, PelBuf& resi);
  // Whether the slice maps luma and its CTU flag is set.
  bool xInterMapping(const Slice& slice) const;
  Reshape& xReshaper() const;

  // Motion derivation steps of one prediction unit.
  void xLendSubPuMotion(const PredictionUnit& pu, MergeCtx& mrgCtx);
  void xDeriveAffineMerge(PredictionUnit& pu, MergeCtx& mrgCtx);
  void xDeriveAffineAmvp(PredictionUnit& pu);
  void xDeriveIbcAmvp(PredictionUnit& pu);
  void xDeriveRegularAmvp(PredictionUnit& pu);
};
