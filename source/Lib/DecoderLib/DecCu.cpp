/*
 * Reconstructs the coding units of one CTU after parsing. decompressCtu walks the units per
 * channel tree. For inter and block-copy units with luma, it first derives motion from the parsed
 * syntax (merge, MMVD, triangle, affine or AMVP candidates), then predicts and adds the decoded
 * residual. Intra, PCM and palette units are rebuilt per transform block. Members carry state
 * between the steps: m_triangleMergeCtx is filled at motion derivation and read at prediction,
 * m_subPuMotion is lent to merge contexts, m_qpParams is cleared per CTU, and m_pLcuBuffer is
 * scratch for luma mapping. init must run before decompressCtu, and initDecCuReshaper before any
 * luma mapping; both orders are checked.
 */
#include "DecCu.h"

#include "CommonLib/AffineMergeTools.h"
#include "CommonLib/AmvpTools.h"
#include "CommonLib/CrossComponentPrediction.h"
#include "CommonLib/IbcTools.h"
#include "CommonLib/InterPrediction.h"
#include "CommonLib/IntraPrediction.h"
#include "CommonLib/MCTSHelper.h"
#include "CommonLib/MergeTools.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Quant.h"
#include "CommonLib/Reshape.h"
#include "CommonLib/Slice.h"
#include "CommonLib/TrQuant.h"
#include "CommonLib/UnitTools.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Sum of two vectors modulo 2^32 per component: the callers keep only the
// low 18 bits or clip, so the sum must not overflow on the way.
Mv addMv(const Mv& a, const Mv& b)
{
  // For example, adding 1 to a component of 2147483647 gives -2147483648 instead of undefined
  // behaviour.
  return Mv(int32_t(uint32_t(a.hor) + uint32_t(b.hor)), int32_t(uint32_t(a.ver) + uint32_t(b.ver)));
}

// The number of components a unit holds: a 4:0:0 unit has luma only.
uint32_t numComponents(const UnitArea& unit) { return uint32_t(unit.blocks.size()); }

bool hasBlock(const UnitArea& unit, ComponentID compID)
{
  // Both the index and the block's validity are tested, so Cb of a 4:0:0 unit gives false.
  return uint32_t(compID) < numComponents(unit) && unit.blocks[compID].valid();
}

// Whether a transform block ends with residual samples: coded coefficients,
// a joint Cb-Cr residual or a cross-component part.
bool carriesResidual(const TransformUnit& tu, ComponentID compID)
{
  return TU::getCbf(tu, compID) || (isChroma(compID) && (tu.jointCbCr != 0 || tu.compAlpha[compID] != 0));
}

// Whether a chroma block of the unit reads the luma residual.
bool readsLumaResidual(const TransformUnit& tu)
{
  return tu.compAlpha[COMPONENT_Cb] != 0 || tu.compAlpha[COMPONENT_Cr] != 0;
}

// The components of an inter coding unit whose residual samples are needed:
// those of blocks that carry residual, and luma where chroma reads it.
unsigned componentsWithResidual(const CodingUnit& cu)
{
  // One bit per component. For example, a luma flag plus a Cr cross-component part gives bits 0
  // and 2, a mask of 5.
  unsigned mask = 0;
  for (const TransformUnit& tu: CU::traverseTUs(cu))
  {
    for (uint32_t c = 0; c < numComponents(tu); c++)
    {
      const ComponentID compID = ComponentID(c);
      if (hasBlock(tu, compID) && carriesResidual(tu, compID))
      {
        mask |= 1u << c;
      }
    }
    if (readsLumaResidual(tu))
    {
      mask |= 1u << COMPONENT_Y;
    }
  }
  return mask;
}

void checkMvpIdx(const PredictionUnit& pu, int list)
{
  // Checked before the index selects from candidate arrays.
  CHECK(pu.mvpIdx[list] >= AMVP_MAX_NUM_CANDS,
        "Predictor index " << int(pu.mvpIdx[list]) << " of list " << list << " out of range");
}
}   // namespace

DecCu::DecCu()
{
  for (MotionInfo& mi: m_subPuMotion)
  {
    mi = MotionInfo();
  }
}

// The decoder frees the scratch storage when it drops its pictures; a
// decoder destroyed on another path must not leak it.
DecCu::~DecCu() { destoryDecCuReshaprBuf(); }

void DecCu::init(TrQuant* pcTrQuant, IntraPrediction* pcIntra, InterPrediction* pcInter)
{
  // The tools are only pointed to; the caller keeps ownership.
  m_pTrQuant   = pcTrQuant;
  m_pIntraPred = pcIntra;
  m_pInterPred = pcInter;
}

void DecCu::initDecCuReshaper(Reshape* pcReshape, ChromaFormat chromaFormatIDC)
{
  m_pReshape = pcReshape;
  // Made once, 128x128 in the format of the first call; later calls keep that buffer and only
  // replace the reshaper.
  if (m_pLcuBuffer == nullptr)
  {
    m_pLcuBuffer = new PelStorage;
    m_pLcuBuffer->create(UnitArea(chromaFormatIDC, Area(0, 0, 128, 128)));
  }
}

void DecCu::destoryDecCuReshaprBuf()
{
  // Nulled after deletion, so a second call, such as the one from the destructor, does nothing.
  if (m_pLcuBuffer != nullptr)
  {
    m_pLcuBuffer->destroy();
    delete m_pLcuBuffer;
    m_pLcuBuffer = nullptr;
  }
}

Reshape& DecCu::xReshaper() const
{
  CHECK(m_pReshape == nullptr, "Luma mapping used before the reshaper was set");
  return *m_pReshape;
}

bool DecCu::xInterMapping(const Slice& slice) const
{
  // Short-circuiting means the reshaper is needed only when the slice enables mapping.
  return slice.getLmcsEnabledFlag() && xReshaper().getCTUFlag();
}

// ---------------------------------------------------------------------------
// The CTU
// ---------------------------------------------------------------------------

void DecCu::decompressCtu(CodingStructure& cs, const UnitArea& ctuArea)
{
  CHECK(m_pTrQuant == nullptr || m_pIntraPred == nullptr || m_pInterPred == nullptr,
        "Coding units decoded before the decoding tools were set");
  const ChromaFormat fmt       = cs.area.chromaFormat;
  const int          ctuHeight = int(cs.preCalc->ctuHeight);
  // With chroma and a dual tree, luma units are decoded in one pass and chroma units in a second;
  // otherwise one pass covers all components.
  const int numChannels = fmt != CHROMA_400 && CS::isDualITree(cs) ? int(MAX_NUM_CHANNEL_TYPE) : 1;
  // Only block-copy units read the block-copy buffer, and only a sequence
  // that enables them has any: without them keeping or resetting the buffer
  // is wasted.
  const bool keepIbcBuffer = cs.sps->sps_ibc_enabled_flag != 0;

  m_qpParams.clear();
  // The reset flag is cleared even when no buffer exists, so it is used only once.
  if (cs.resetIbcBuffer)
  {
    if (keepIbcBuffer)
    {
      m_pInterPred->resetIBCBuffer(fmt, ctuHeight);
    }
    cs.resetIbcBuffer = false;
  }

  for (int ch = 0; ch < numChannels; ch++)
  {
    const ChannelType chType = ChannelType(ch);
    for (CodingUnit& cu: cs.traverseCUs(CS::getArea(cs, ctuArea, chType), chType))
    {
      const bool hasLuma = hasBlock(cu, COMPONENT_Y);
      if (hasLuma && keepIbcBuffer)
      {
        // For example, with 128-high CTUs the block-copy region is reset at each unit whose luma
        // origin lies on a multiple of 64.
        const int vpdu = std::min(ctuHeight, 64);
        if (cu.Y().x % vpdu == 0 && cu.Y().y % vpdu == 0)
        {
          m_pInterPred->resetVPDUforIBC(fmt, ctuHeight, vpdu, cu.Y().x, cu.Y().y);
        }
      }
      // Motion is derived before reconstruction; units without luma derive none here.
      if (!CU::isIntra(cu) && !CU::isPLT(cu) && hasLuma)
      {
        xDeriveCUMV(cu);
      }
      switch (cu.predMode)
      {
      case MODE_INTER:
      case MODE_IBC: xReconInter(cu); break;
      case MODE_INTRA:
      case MODE_PLT: xReconIntraQT(cu); break;
      default: THROW("Invalid prediction mode");
      }
      // Lossless units that are not PCM copy their reconstruction into the PCM buffer.
      if (CU::isLosslessCoded(cu) && !cu.ipcm)
      {
        xFillPCMBuffer(cu);
      }
      // Filled after each unit so that later units can copy from it.
      if (keepIbcBuffer)
      {
        m_pInterPred->xFillIBCBuffer(cu);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Inter and intra block copy units
// ---------------------------------------------------------------------------

// Triangle blending, or the intra part of CIIP followed by motion
// compensation of every prediction unit.
void DecCu::xPredInter(CodingUnit& cu, PictureType target)
{
  PredictionUnit& pu = *cu.firstPU;
  // Each candidate's motion is applied to the unit when its partition is compensated, and the
  // combined motion is stored afterwards.
  if (cu.triangle)
  {
    const bool    splitDir = pu.triangleSplitDir != 0;
    const uint8_t cand0    = pu.triangleMergeIdx0;
    const uint8_t cand1    = pu.triangleMergeIdx1;
    auto applyCandidate = [this](PredictionUnit& unit, uint8_t candIdx) {
      m_triangleMergeCtx.setMergeInfo(unit, candIdx);
      PU::spanMotionInfo(unit, m_triangleMergeCtx);
    };
    m_pInterPred->motionCompensation4Triangle(cu, applyCandidate, splitDir, cand0, cand1, target);
    PU::spanTriangleMotionInfo(pu, m_triangleMergeCtx, splitDir, cand0, cand1);
  }
  else
  {
    m_pIntraPred->geneIntrainterPred(cu);
    if (CU::isIBC(cu))
    {
      // Reported as checks of the unit's reconstruction, which this step is part of.
      CHECK_AT(pu.mhIntraFlag, "xReconInter", exceptionSourcePath(__FILE__), __LINE__,
               "IBC and MHIntra cannot be used together");
      CHECK_AT(cu.affine, "xReconInter", exceptionSourcePath(__FILE__), __LINE__,
               "IBC and Affine cannot be used together");
      CHECK_AT(cu.triangle, "xReconInter", exceptionSourcePath(__FILE__), __LINE__,
               "IBC and triangle cannot be used together");
      CHECK_AT(pu.mmvdMergeFlag, "xReconInter", exceptionSourcePath(__FILE__), __LINE__,
               "IBC and MMVD cannot be used together");
    }
    const bool luma   = hasBlock(cu, COMPONENT_Y);
    const bool chroma = hasBlock(cu, COMPONENT_Cb);
    // Without chroma planes a unit is still predicted from both its lists;
    // the one-channel path serves the separate luma and chroma trees. A
    // block copy has one vector and copies the components that exist.
    if (luma && (chroma || (cu.chromaFormat == CHROMA_400 && !CU::isIBC(cu))))
    {
      m_pInterPred->motionCompensation(cu, REF_PIC_LIST_X, true, true, target);
    }
    else
    {
      m_pInterPred->motionCompensation(cu, REF_PIC_LIST_0, luma, chroma, target);
    }
  }
}

void DecCu::xReconInter(CodingUnit& cu)
{
  CHECK(cu.firstPU == nullptr, "Inter coding unit without a prediction unit");
  CodingStructure& cs    = *cu.cs;
  const Slice&     slice = *cu.slice;
  PredictionUnit&  pu    = *cu.firstPU;

  // A prediction nobody shows is written straight into the reconstruction,
  // which the residual then corrects in place. Motion compensation gives
  // final, clipped samples; block copies and CIIP blends keep the plane.
  const bool  direct = cs.hasCtuStages() && !pu.mhIntraFlag && !CU::isIBC(cu);
  const auto  target = direct ? PIC_RECONSTRUCTION : PIC_PREDICTION;
  xPredInter(cu, target);

  // The history table grows only for units with luma that are neither triangle nor affine, and for
  // a block copy only when its shared region equals the unit. A weight index is kept only for
  // bi-prediction.
  if (hasBlock(cu, COMPONENT_Y) && !cu.triangle && !cu.affine
      && (!CU::isIBC(cu) || cu.sharedRegionSize == cu.lumaSize()))
  {
    MotionInfo mi = pu.getMotionInfo();
    mi.gbiIdx     = mi.interDir == 3 ? cu.gbiIdx : uint8_t(GBI_DEFAULT);
    cs.addMiToLut(CU::isIBC(cu) ? cs.hmvpIbcCands : cs.hmvpCands, mi);
  }

  if (pu.mhIntraFlag)
  {
    // The CIIP inter luma prediction is mapped before blending, which is why mapLuma excludes CIIP
    // below and no sample is mapped twice.
    if (xInterMapping(slice))
    {
      cs.getPredBuf(pu.Y()).rspSignal(xReshaper().getFwdLUT());
    }
    // A 4:0:0 unit has no chroma to blend.
    for (uint32_t c = 0; c < numComponents(pu); c++)
    {
      const ComponentID compID = ComponentID(c);
      PelBuf            pred   = cs.getPredBuf(pu.blocks[compID]);
      m_pIntraPred->geneWeightedPred(compID, pred, pu, m_pIntraPred->getIntraInterBuf(compID));
    }
  }

  const unsigned withResidual = xDecodeInterTexture(cu, direct);

  // CIIP units were mapped before blending; intra block copy predicts from
  // samples that are mapped already.
  const bool mapLuma = xInterMapping(slice) && !pu.mhIntraFlag && !CU::isIBC(cu);
  // With residual, the prediction is mapped and then corrected; without it, the clipped prediction
  // becomes the reconstruction, mapped afterwards.
  if (cu.rootCbf)
  {
    if (mapLuma)
    {
      cs.getBuf(cu.Y(), target).rspSignal(xReshaper().getFwdLUT());
    }
    xReconstructResidual(cu, target, withResidual);
  }
  else
  {
    cs.clearUnwrittenStages(cu, false);
    if (!direct)
    {
      cs.getRecoBuf(cu).copyClip(cs.getPredBuf(cu), slice.clpRngs());
    }
    // The stored prediction stays unmapped: only the reconstruction is mapped.
    if (mapLuma)
    {
      cs.getRecoBuf(cu.Y()).rspSignal(xReshaper().getFwdLUT());
    }
  }
  cs.setDecomp(cu);
}

unsigned DecCu::xDecodeInterTexture(CodingUnit& cu, bool onlyWithResidual)
{
  if (!cu.rootCbf)
  {
    return 0;
  }
  // Without onlyWithResidual every component is decoded: 3 components give mask 7.
  const unsigned decoded = onlyWithResidual ? componentsWithResidual(cu) : (1u << numComponents(cu)) - 1;
  const Slice&   slice   = *cu.slice;
  for (uint32_t c = 0; c < numComponents(cu); c++)
  {
    const ComponentID compID = ComponentID(c);
    for (TransformUnit& tu: CU::traverseTUs(cu))
    {
      // Components form the outer loop, so each transform unit's chroma scale is set in the luma
      // pass before any chroma residual is decoded.
      if (isLuma(compID) && xInterMapping(slice) && slice.getLmcsChromaResidualScaleFlag()
          && (tu.cbf[COMPONENT_Cb] != 0 || tu.cbf[COMPONENT_Cr] != 0))
      {
        tu.setChromaAdj(xReshaper().calculateChromaAdjVpduNei(tu, tu.Y()));
      }
      if (((decoded >> c) & 1) != 0)
      {
        xDecodeInterTU(tu, compID);
      }
    }
  }
  return decoded;
}

void DecCu::xReconstructResidual(CodingUnit& cu, PictureType target, unsigned components)
{
  if (components == 0)
  {
    return;
  }
  CodingStructure&  cs   = *cu.cs;
  PelUnitBuf        reco = cs.getRecoBuf(cu);
  // A unit predicted into its reconstruction is corrected in place.
  const CPelUnitBuf pred = target == PIC_RECONSTRUCTION ? CPelUnitBuf(reco) : cs.getBuf(cu, target);
  const CPelUnitBuf resi = cs.getResiBuf(cu);
  const ClpRngs&    clp  = cu.slice->clpRngs();
  for (uint32_t c = 0; c < numComponents(cu); c++)
  {
    if (((components >> c) & 1) != 0)
    {
      // Only the components whose bit is set are rebuilt; the others keep what prediction wrote.
      reco.bufs[c].reconstruct(pred.bufs[c], resi.bufs[c], clp.comp[c]);
    }
  }
}

void DecCu::xDecodeInterTU(TransformUnit& tu, const ComponentID compID)
{
  if (!hasBlock(tu, compID))
  {
    return;
  }
  const CompArea& area  = tu.blocks[compID];
  const Slice&    slice = *tu.cu->slice;
  PelBuf          resi  = tu.cs->getResiBuf(area);
  const QpParam   cQP = m_qpParams.get(tu, compID);
  xDecodeResidual(tu, compID, resi, cQP);

  // Luma is never scaled and takes no cross-component part.
  if (xInterMapping(slice) && isChroma(compID) && (tu.jointCbCr != 0 || TU::getCbf(tu, compID))
      && slice.getLmcsChromaResidualScaleFlag() && area.area() > 4)
  {
    resi.scaleSignal(tu.getChromaAdj(), false, slice.clpRng(compID));
  }
  xCrossComponentPrediction(tu, compID, resi);
}

void DecCu::xDecodeResidual(TransformUnit& tu, const ComponentID compID, PelBuf& resi, const QpParam& cQP)
{
  if (tu.jointCbCr != 0 && isChroma(compID))
  {
    // Cb derives both residuals; Cr has nothing left to do.
    if (compID == COMPONENT_Cb)
    {
      PelBuf resiCr = tu.cs->getResiBuf(tu.blocks[COMPONENT_Cr]);
      // When the upper bit of jointCbCr is set, the Cb coefficients are inverse transformed;
      // otherwise those of Cr are, with Cr's QP. invTransformICT then derives both residuals.
      if ((tu.jointCbCr >> 1) != 0)
      {
        m_pTrQuant->invTransformNxN(tu, COMPONENT_Cb, resi, cQP);
      }
      else
      {
        const QpParam qpCr = m_qpParams.get(tu, COMPONENT_Cr);
        m_pTrQuant->invTransformNxN(tu, COMPONENT_Cr, resiCr, qpCr);
      }
      m_pTrQuant->invTransformICT(tu, resi, resiCr);
    }
    return;
  }
  if (TU::getCbf(tu, compID))
  {
    m_pTrQuant->invTransformNxN(tu, compID, resi, cQP);
    return;
  }
  // A block without coefficients keeps the zeros its coefficient planes
  // start with; only its residual samples need clearing.
  resi.fill(0);
}

void DecCu::xCrossComponentPrediction(TransformUnit& tu, const ComponentID compID, PelBuf& resi)
{
  if (isChroma(compID) && tu.compAlpha[compID] != 0)
  {
    const CPelBuf lumaResi = tu.cs->getResiBuf(tu.blocks[COMPONENT_Y]);
    CrossComponentPrediction::crossComponentPrediction(tu, compID, lumaResi, resi, resi, true);
  }
}

// ---------------------------------------------------------------------------
// Intra, PCM and palette units
// ---------------------------------------------------------------------------

void DecCu::xReconIntraQT(CodingUnit& cu)
{
  CHECK(cu.firstTU == nullptr, "Intra coding unit without a transform unit");
  if (cu.ipcm || CU::isPLT(cu))
  {
    // PCM and palette units write their reconstruction directly, so they clear the unwritten
    // stages first.
    cu.cs->clearUnwrittenStages(cu, true);
  }
  if (cu.ipcm)
  {
    xReconPCM(*cu.firstTU);
    return;
  }
  const uint32_t numComp = numComponents(cu);
  if (CU::isPLT(cu))
  {
    // In separate trees, a luma unit handles Y alone and a chroma unit handles Cb and Cr together;
    // a shared tree covers up to 3 components.
    if (cu.isSepTree())
    {
      if (isLuma(cu.chType))
      {
        xReconPLT(cu, COMPONENT_Y, 1);
      }
      else if (cu.chromaFormat != CHROMA_400)
      {
        xReconPLT(cu, COMPONENT_Cb, 2);
      }
    }
    else
    {
      xReconPLT(cu, COMPONENT_Y, std::min<uint32_t>(3, numComp));
    }
    return;
  }
  if (hasBlock(cu, COMPONENT_Y))
  {
    xIntraRecQT(cu, CHANNEL_TYPE_LUMA);
  }
  if (cu.chromaFormat != CHROMA_400 && hasBlock(cu, COMPONENT_Cb))
  {
    xIntraRecQT(cu, CHANNEL_TYPE_CHROMA);
  }
}

void DecCu::xReconPCM(TransformUnit& tu)
{
  const CodingUnit& cu = *tu.cu;
  uint32_t          first = COMPONENT_Y;
  uint32_t          last  = numComponents(tu) - 1;
  // The default range is every component of the unit; separate trees narrow it to luma or to both
  // chroma.
  if (cu.isSepTree())
  {
    first = isLuma(cu.chType) ? COMPONENT_Y : COMPONENT_Cb;
    last  = isLuma(cu.chType) ? COMPONENT_Y : COMPONENT_Cr;
  }
  for (uint32_t c = first; c <= last; c++)
  {
    xDecodePCMTexture(tu, ComponentID(c));
  }
}

void DecCu::xIntraRecQT(CodingUnit& cu, const ChannelType chType)
{
  for (TransformUnit& tu: CU::traverseTUs(cu))
  {
    if (isLuma(chType))
    {
      xIntraRecBlk(tu, COMPONENT_Y);
    }
    else
    {
      xIntraRecBlk(tu, COMPONENT_Cb);
      xIntraRecBlk(tu, COMPONENT_Cr);
    }
  }
}

void DecCu::xPredIntraBlk(TransformUnit& tu, const ComponentID compID)
{
  CodingStructure&  cs     = *tu.cs;
  CodingUnit&       cu     = *tu.cu;
  const CompArea&   area   = tu.blocks[compID];
  const ChannelType chType = toChannelType(compID);
  PelBuf            pred   = cs.getPredBuf(area);
  const PredictionUnit* pu = cs.getPU(area.pos(), chType);
  CHECK(pu == nullptr, "No prediction unit covers the intra block");
  // A chroma mode taken from luma is never a linear-model mode: the
  // signalled mode tells (the predictor derives the final mode itself).
  const bool lmChroma = isChroma(compID) && PU::isLMCMode(pu->intraDir[CHANNEL_TYPE_CHROMA]);

  // Vertical ISP with sub-partitions narrower than 4 predicts 4-wide regions
  // with the first sub-partition of each.
  const bool predRegDiffFromTB = CU::isPredRegDiffFromTB(cu, compID);
  const bool firstTBInPredReg  = CU::isFirstTBInPredReg(cu, compID, area);
  CompArea   predRegion = area;
  if (predRegDiffFromTB)
  {
    CU::adjustPredArea(predRegion);
  }

  // For ISP, the reference samples are set up per transform block, or once per prediction region
  // at its first block when regions differ from blocks.
  if (isLuma(compID) && cu.ispMode != 0)
  {
    if (!predRegDiffFromTB)
    {
      PelBuf reco = cs.getRecoBuf(area);
      m_pIntraPred->initIntraPatternChTypeISP(cu, area, reco);
    }
    else if (firstTBInPredReg)
    {
      PelBuf regionReco = cs.getRecoBuf(predRegion);
      m_pIntraPred->initIntraPatternChTypeISP(cu, predRegion, regionReco);
    }
  }
  else
  {
    m_pIntraPred->initIntraPatternChType(cu, area);
  }

  // The order of checks is linear model, then matrix prediction, then angular for the block, then
  // angular once for the whole region at its first block.
  if (lmChroma)
  {
    const PredictionUnit& firstPU = *cu.firstPU;
    m_pIntraPred->xGetLumaRecPixels(firstPU, area);
    m_pIntraPred->predIntraChromaLM(compID, pred, firstPU, area, int(pu->intraDir[CHANNEL_TYPE_CHROMA]));
  }
  else if (PU::isMIP(*pu, chType))
  {
    m_pIntraPred->initIntraMip(*pu);
    m_pIntraPred->predIntraMip(compID, pred, *pu);
  }
  else if (!predRegDiffFromTB)
  {
    m_pIntraPred->predIntraAng(compID, pred, *pu);
  }
  else if (firstTBInPredReg)
  {
    PelBuf regionPred = cs.getPredBuf(predRegion);
    m_pIntraPred->predIntraAng(compID, regionPred, *pu);
  }
}

void DecCu::xMarkDecomposed(CodingUnit& cu, const CompArea& area, const ComponentID compID)
{
  // ISP marks the whole luma block decoded at its first sub-partition.
  if (isLuma(compID) && cu.ispMode != 0)
  {
    if (CU::isISPFirst(cu, area, compID))
    {
      cu.cs->setDecomp(cu.Y());
    }
  }
  else
  {
    cu.cs->setDecomp(area);
  }
}

void DecCu::xIntraRecBlk(TransformUnit& tu, const ComponentID compID)
{
  if (!hasBlock(tu, compID))
  {
    return;
  }
  CodingStructure& cs    = *tu.cs;
  CodingUnit&      cu    = *tu.cu;
  const Slice&     slice = *cu.slice;
  const CompArea&  area  = tu.blocks[compID];
  PelBuf           pred  = cs.getPredBuf(area);
  PelBuf           reco  = cs.getRecoBuf(area);
  xPredIntraBlk(tu, compID);

  const bool scalingPossible =
    slice.getLmcsEnabledFlag() && (slice.getSliceType() == I_SLICE || xReshaper().getCTUFlag());
  if (scalingPossible && isChroma(compID) && slice.getLmcsChromaResidualScaleFlag()
      && (tu.cbf[COMPONENT_Cb] != 0 || tu.cbf[COMPONENT_Cr] != 0))
  {
    // The chroma scale is taken from the luma block when present, else from the luma-sized area
    // matching the chroma block.
    const CompArea& first = hasBlock(tu, COMPONENT_Y) ? tu.blocks[COMPONENT_Y] : tu.blocks[COMPONENT_Cb];
    const CompArea  lumaArea(COMPONENT_Y, tu.chromaFormat, Area(first.lumaPos(), first.lumaSize()));
    tu.setChromaAdj(xReshaper().calculateChromaAdjVpduNei(tu, lumaArea));
  }

  const ClpRng& clpRng = slice.clpRng(compID);
  // A console decode needs no residual samples of a block without residual
  // (unless chroma reads them): the reconstruction is the clipped prediction
  // (a copy kernel for blocks wider than one sample).
  if (cs.hasCtuStages() && !carriesResidual(tu, compID) && !(isLuma(compID) && readsLumaResidual(tu))
      && !(isLuma(compID) && scalingPossible) && area.width > 1)
  {
    xMarkDecomposed(cu, area, compID);
    reco.copyClip(pred, clpRng);
    return;
  }

  PelBuf        resi = cs.getResiBuf(area);
  const QpParam cQP = m_qpParams.get(tu, compID);
  xDecodeResidual(tu, compID, resi, cQP);

  // Luma is never scaled and takes no cross-component part.
  const bool coded = tu.jointCbCr != 0 || TU::getCbf(tu, compID);
  if (scalingPossible && area.area() > 4 && coded && isChroma(compID) && slice.getLmcsChromaResidualScaleFlag())
  {
    resi.scaleSignal(tu.getChromaAdj(), false, slice.clpRng(compID));
  }
  xCrossComponentPrediction(tu, compID, resi);
  xMarkDecomposed(cu, area, compID);

  // The prediction is copied to scratch and written back after reconstruction, so the prediction
  // plane holds the same samples afterwards. The scratch is 128x128, which bounds the block size.
  if (isLuma(compID) && scalingPossible)
  {
    CHECK(m_pLcuBuffer == nullptr, "Luma mapping used before the scratch storage was made");
    const CompArea scratch(COMPONENT_Y, m_pLcuBuffer->chromaFormat, Area(0, 0, area.width, area.height));
    PelBuf         saved = m_pLcuBuffer->getBuf(scratch);
    saved.copyFrom(pred);
    reco.reconstruct(pred, resi, clpRng);
    pred.copyFrom(saved);
  }
  else
  {
    reco.reconstruct(pred, resi, clpRng);
  }
}

void DecCu::xDecodePCMTexture(TransformUnit& tu, const ComponentID compID)
{
  const SPS&        sps    = *tu.cs->sps;
  const ChannelType chType = toChannelType(compID);
  // For example, 10-bit samples with 8-bit PCM give a shift of 2, so a PCM value of 200 becomes
  // 800.
  const int         shift  = sps.bit_depth[chType] - sps.pcm_sample_bit_depth[chType];
  // A PCM depth above the sample depth would shift by a negative amount.
  CHECK(shift < 0, "PCM sample bit depth " << sps.pcm_sample_bit_depth[chType] << " exceeds the bit depth "
                                           << sps.bit_depth[chType]);
  const CPelBuf pcm  = tu.getPcmbuf(compID);
  PelBuf        reco = tu.cs->getRecoBuf(tu.blocks[compID]);
  for (SizeType y = 0; y < reco.height; y++)
  {
    for (SizeType x = 0; x < reco.width; x++)
    {
      reco.at(int(x), int(y)) = Pel(pcm.at(int(x), int(y)) * (1 << shift));
    }
  }
}

void DecCu::xFillPCMBuffer(CodingUnit& cu)
{
  for (TransformUnit& tu: CU::traverseTUs(cu))
  {
    for (uint32_t c = 0; c < numComponents(tu); c++)
    {
      const ComponentID compID = ComponentID(c);
      if (tu.blocks[compID].valid())
      {
        tu.getPcmbuf(compID).copyFrom(tu.cs->getRecoBuf(tu.blocks[compID]));
      }
    }
  }
}

void DecCu::xReconPLT(CodingUnit& cu, ComponentID compBegin, uint32_t numComp)
{
  CodingStructure& cs  = *cu.cs;
  const SPS&       sps = *cs.sps;
  TransformUnit&   tu  = *cu.firstTU;
  // 4:2:0 halves both axes, 4:2:2 halves x only, and 4:4:4 halves neither.
  const uint32_t   sx  = sps.chroma_format_idc != CHROMA_444 ? 1 : 0;
  const uint32_t   sy  = sps.chroma_format_idc == CHROMA_420 ? 1 : 0;
  const CPelBuf    indices = tu.getcurPLTIdx(compBegin);
  const uint32_t   size    = cu.paletteData().paletteSize[compBegin];
  // Entries live in arrays of MAXPLTSIZE; an index beyond the palette would
  // read outside them or unset entries.
  CHECK(size > uint32_t(MAXPLTSIZE), "Palette size " << size << " exceeds " << MAXPLTSIZE);
  const uint32_t compEnd = uint32_t(compBegin) + numComp;
  PelBuf         reco[MAX_NUM_COMPONENT];
  CCoeffBuf      escapes[MAX_NUM_COMPONENT];
  for (uint32_t c = uint32_t(compBegin); c < compEnd; c++)
  {
    reco[c]    = cs.getRecoBuf(tu.blocks[c]);
    escapes[c] = tu.getescapeValue(ComponentID(c));
  }

  // Escape scales, made once per component when an escape occurs.
  bool    escapeReady[MAX_NUM_COMPONENT] = {};
  int64_t escapeScale[MAX_NUM_COMPONENT] = {};
  // The scale is computed once per component, at its first escape. The value is (escape * scale +
  // 32) >> 6, truncated to 16 bits and clipped to 0..2^bitDepth - 1. A scale of 64 maps 100 to
  // (6400 + 32) >> 6 = 100.
  auto escapeValue = [&](ComponentID k, TCoeff escape) {
    if (!escapeReady[k])
    {
      const QpParam cQP(tu, k);
      escapeScale[k] = int64_t(g_invQuantScales[0][cQP.rem(false)]) * (int64_t(1) << cQP.per(false));
      escapeReady[k] = true;
    }
    const int64_t value  = (int64_t(escape) * escapeScale[k] + 32) >> 6;
    const int     maxVal = (1 << sps.bit_depth[toChannelType(k)]) - 1;
    return Pel(std::min<int>(maxVal, std::max<int>(0, int16_t(value))));
  };

  for (SizeType y = 0; y < indices.height; y++)
  {
    for (SizeType x = 0; x < indices.width; x++)
    {
      const int index = indices.at(int(x), int(y));
      CHECK(index < 0 || uint32_t(index) > size,
            "Palette index " << index << " exceeds the palette size " << size);
      // An index equal to the palette size marks an escape sample.
      const bool escape = uint32_t(index) == size;
      for (uint32_t c = uint32_t(compBegin); c < compEnd; c++)
      {
        const ComponentID k = ComponentID(c);
        int               px = int(x);
        int               py = int(y);
        if (compBegin == COMPONENT_Y && isChroma(k))
        {
          if ((x & ((1u << sx) - 1)) != 0 || (y & ((1u << sy) - 1)) != 0)
          {
            continue;
          }
          px >>= sx;
          py >>= sy;
        }
        reco[k].at(px, py) = escape ? escapeValue(k, escapes[k].at(px, py)) : cu.paletteData().palette[k][index];
      }
    }
  }

  // Each component's reconstruction is copied into the picture and marked decoded.
  for (uint32_t c = uint32_t(compBegin); c < compEnd; c++)
  {
    const CompArea& area = tu.blocks[c];
    CHECK(cs.picture == nullptr, "Palette reconstruction needs the picture");
    cs.picture->getRecoBuf(area).copyFrom(cs.getRecoBuf(area));
    cs.setDecomp(area);
  }
}

// ---------------------------------------------------------------------------
// Motion derivation
// ---------------------------------------------------------------------------

void DecCu::xLendSubPuMotion(const PredictionUnit& pu, MergeCtx& mrgCtx)
{
  // Sizes are counted in motion-grid units. The one member array is lent, so each loan overwrites
  // the previous contents.
  const Size units = g_miScaling.scale(pu.lumaSize());
  CHECK(units.area() > uint64_t(DEC_CU_SUB_PU_MOTION_UNITS), "Prediction unit too large for sub-block motion");
  mrgCtx.subPuMotion = AreaBuf<MotionInfo>(m_subPuMotion, units);
}

void DecCu::xDeriveCUMV(CodingUnit& cu)
{
  const SPS& sps = *cu.cs->sps;
  for (PredictionUnit& pu: CU::traversePUs(cu))
  {
    if (pu.mergeFlag)
    {
      MergeCtx mrgCtx;
      if (pu.mmvdMergeFlag || cu.mmvdSkip)
      {
        CHECK(pu.mhIntraFlag, "invalid MHIntra");
        if (sps.sps_sbtmvp_enabled_flag)
        {
          xLendSubPuMotion(pu, mrgCtx);
        }
        pu.sharedRegionPos  = cu.sharedRegionPos;
        pu.sharedRegionSize = cu.sharedRegionSize;
        // Candidates are built only up to the base, so the list holds baseIdx + 1 entries.
        const int baseIdx   = int(pu.mmvdMergeIdx / uint32_t(MMVD_MAX_REFINE_NUM));
        PU::getInterMergeCandidates(pu, mrgCtx, 1, baseIdx + 1);
        PU::getInterMMVDMergeCandidates(pu, mrgCtx, int(pu.mmvdMergeIdx));
        mrgCtx.setMmvdMergeCandiInfo(pu, pu.mmvdMergeIdx);
        PU::spanMotionInfo(pu, mrgCtx);
      }
      else if (cu.triangle)
      {
        // The triangle partitions take their motion at reconstruction.
        PU::getTriangleMergeCandidates(pu, m_triangleMergeCtx);
      }
      else if (cu.affine)
      {
        xDeriveAffineMerge(pu, mrgCtx);
      }
      else
      {
        pu.sharedRegionPos  = cu.sharedRegionPos;
        pu.sharedRegionSize = cu.sharedRegionSize;
        if (CU::isIBC(cu))
        {
          PU::getIBCMergeCandidates(pu, mrgCtx, pu.mergeIdx);
        }
        else
        {
          PU::getInterMergeCandidates(pu, mrgCtx, 0, pu.mergeIdx);
        }
        mrgCtx.setMergeInfo(pu, pu.mergeIdx);
        PU::spanMotionInfo(pu, mrgCtx);
      }
    }
    else
    {
      pu.sharedRegionPos  = cu.sharedRegionPos;
      pu.sharedRegionSize = cu.sharedRegionSize;
      // A non-affine unit with a precision index goes through applyImv instead of the AMVP paths
      // below.
      if (cu.imv != 0 && !cu.affine)
      {
        MergeCtx mrgCtx;
        PU::applyImv(pu, mrgCtx, m_pInterPred);
      }
      else if (cu.affine)
      {
        xDeriveAffineAmvp(pu);
      }
      else if (CU::isIBC(cu) && pu.interDir == 1)
      {
        xDeriveIbcAmvp(pu);
      }
      else
      {
        xDeriveRegularAmvp(pu);
      }
    }

    // The tile check only prints and does not stop decoding.
    if (!cu.triangle && g_mctsDecCheckEnabled && !MCTSHelper::checkMvBufferForMCTSConstraint(pu, true))
    {
      printf("DECODER: pu motion vector across tile boundaries (%d,%d,%d,%d)\n", pu.lx(), pu.ly(), int(pu.lwidth()),
             int(pu.lheight()));
    }

    if (CU::isIBC(cu))
    {
      const Mv& bv = pu.mv[REF_PIC_LIST_0];
      // The vector is in 1/16 sample, and >> 4 gives whole samples: 64 becomes 4.
      CHECK(!m_pInterPred->isLumaBvValid(sps.m_ctuSize, pu.lx(), pu.ly(), int(pu.lwidth()), int(pu.lheight()),
                                         bv.hor >> 4, bv.ver >> 4),
            "invalid block vector for IBC detected.");
    }
  }
}

void DecCu::xDeriveAffineMerge(PredictionUnit& pu, MergeCtx& mrgCtx)
{
  CodingUnit&    cu    = *pu.cu;
  const Slice&   slice = *cu.slice;
  AffineMergeCtx affineMergeCtx;
  if (cu.cs->sps->sps_sbtmvp_enabled_flag)
  {
    xLendSubPuMotion(pu, mrgCtx);
    affineMergeCtx.mergeCtx = &mrgCtx;
  }
  const int idx = pu.mergeIdx;
  CHECK(idx >= AFFINE_MRG_MAX_NUM_CANDS, "Sub-block merge index " << idx << " out of range");
  PU::getAffineMergeCand(pu, affineMergeCtx, idx);
  pu.interDir   = affineMergeCtx.candInterDir[idx];
  pu.mergeType  = affineMergeCtx.candMergeType[idx];
  cu.affineType = affineMergeCtx.candAffineType[idx];
  cu.gbiIdx     = affineMergeCtx.candGbiIdx[idx];
  // A subblock temporal candidate supplies only reference indices here; other candidates set each
  // list's affine fields, for lists that have references.
  if (pu.mergeType == MRG_TYPE_SUBPU_ATMVP)
  {
    pu.refIdx[0] = affineMergeCtx.candMvField[(idx << 1) + 0][0].refIdx;
    pu.refIdx[1] = affineMergeCtx.candMvField[(idx << 1) + 1][0].refIdx;
  }
  else
  {
    for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
    {
      if (slice.getNumRefIdx(RefPicList(list)) > 0)
      {
        pu.mvpIdx[list] = 0;
        pu.mvpNum[list] = 0;
        pu.mvd[list].setZero();
        PU::setAllAffineMvField(pu, affineMergeCtx.candMvField[(idx << 1) + list], RefPicList(list));
      }
    }
  }
  PU::spanMotionInfo(pu, mrgCtx);
}

void DecCu::xDeriveAffineAmvp(PredictionUnit& pu)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  CHECK(cu.imv >= 3, "Affine AMVR mode " << int(cu.imv) << " out of range");
  const int precision = Mv::m_amvrPrecAffine[cu.imv];
  const int numMvd    = cu.affineType == AFFINEMODEL_6PARAM ? 3 : 2;
  for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
  {
    const RefPicList eList = RefPicList(list);
    if (slice.getNumRefIdx(eList) <= 0 || (pu.interDir & (1 << list)) == 0)
    {
      continue;
    }
    // Checked before the predictors are built, which would look up the
    // reference's POC at the negative index.
    CHECK(pu.refIdx[list] < 0, "Unexpected negative refIdx.");
    AffineAMVPInfo info;
    PU::fillAffineMvpCand(pu, eList, pu.refIdx[list], info);
    pu.mvpNum[list] = uint8_t(info.numCand);
    for (int k = 0; k < numMvd; k++)
    {
      pu.mvdAffi[list][k] = mvdToInternal(pu.mvdAffi[list][k], precision);
    }
    checkMvpIdx(pu, list);
    const int i    = pu.mvpIdx[list];
    const Mv* mvd  = pu.mvdAffi[list];
    const Mv  lt   = addMv(info.mvCandLT[i], mvd[0]);
    // Later corners add the first corner's difference too. With mvd0 (4,0), mvd1 (1,1) and a right
    // corner predictor of (10,10), rt is (15,11).
    const Mv  rt   = addMv(addMv(info.mvCandRT[i], mvd[1]), mvd[0]);
    const Mv  lb   = numMvd == 3 ? addMv(addMv(info.mvCandLB[i], mvd[2]), mvd[0]) : Mv();
    PU::setAllAffineMv(pu, lt, rt, lb, eList, true);
  }
  PU::spanMotionInfo(pu);
}

void DecCu::xDeriveIbcAmvp(PredictionUnit& pu)
{
  const Slice& slice = *pu.cu->slice;
  AMVPInfo     info;
  PU::fillIBCMvpCand(pu, info);
  pu.mvpNum[REF_PIC_LIST_0] = uint8_t(info.numCand);
  // The coded difference is kept; only its copy is brought to 1/16 sample.
  const Mv mvd = mvdToInternal(pu.mvd[REF_PIC_LIST_0], Mv::m_amvrPrecIbc[0]);
  CHECK(slice.getMaxNumIBCMergeCand() == 1 && pu.mvpIdx[REF_PIC_LIST_0] != 0, "mvpIdx for IBC mode should be 0");
  checkMvpIdx(pu, REF_PIC_LIST_0);
  // The candidate plus the 1/16 difference is passed through wrapMv18 before it is stored.
  pu.mv[REF_PIC_LIST_0] = wrapMv18(addMv(info.mvCand[pu.mvpIdx[REF_PIC_LIST_0]], mvd));
  PU::spanMotionInfo(pu);
}

void DecCu::xDeriveRegularAmvp(PredictionUnit& pu)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  AmvpNeighbours    neighbours(pu);
  for (int list = 0; list < NUM_REF_PIC_LIST_01; list++)
  {
    const RefPicList eList = RefPicList(list);
    // A block copy uses list 0 even when the slice has no list-0 references.
    const bool       used  = slice.getNumRefIdx(eList) > 0 || (list == REF_PIC_LIST_0 && CU::isIBC(cu));
    if (!used || (pu.interDir & (1 << list)) == 0)
    {
      continue;
    }
    AMVPInfo info;
    PU::fillMvpCand(pu, eList, pu.refIdx[list], info, neighbours);
    pu.mvpNum[list] = uint8_t(info.numCand);
    pu.mvd[list]    = mvdToInternal(pu.mvd[list], Mv::m_amvrPrecision[0]);
    checkMvpIdx(pu, list);
    pu.mv[list] = wrapMv18(addMv(info.mvCand[pu.mvpIdx[list]], pu.mvd[list]));
  }
  PU::spanMotionInfo(pu);
}
