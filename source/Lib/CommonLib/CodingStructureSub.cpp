// Sub-structures of a coding structure: preparing a scratch structure from
// its parent, taking a winning trial over, and copying a whole structure.

#include "CodingStructure.h"

#include "Picture.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>

static const char* const CS_PATH = "../source/Lib/CommonLib/CodingStructure";

// Every operation here reads the slice (motion, separate trees) and hands
// the pre-calculated values on to new transform units.
void CodingStructure::xCheckBound() const
{
  CHECK(slice == nullptr, "Coding structure without a slice");
  CHECK(preCalc == nullptr, "Coding structure without pre-calculated values");
}

// The picture's view of a unit; a block outside the picture would be
// written through the plane's margin or beyond it.
PelUnitBuf CodingStructure::xPictureBuf(const UnitArea& unit, const PictureType type)
{
  CHECK(picture == nullptr, "Coding structure without a picture");
  for (const CompArea& blk: unit.blocks)
  {
    CHECK(blk.valid() && !picture->blocks[blk.compID].contains(blk), "Block outside of the picture");
  }
  return picture->getBuf(unit, type);
}

// Both structures cover the same area, so their flag maps match entry for entry.
void CodingStructure::xCopyDecodedFlags(const CodingStructure& from)
{
  const uint32_t numCh = getNumberValidChannels(area.chromaFormat);
  for (uint32_t ch = 0; ch < numCh; ch++)
  {
    if (m_decodedMap[ch] != nullptr)
    {
      std::copy_n(from.m_decodedMap[ch], xMapEntries(ch), m_decodedMap[ch]);
    }
  }
}

void CodingStructure::initSubStructure(CodingStructure& sub, const ChannelType chType, const UnitArea& subArea,
                                       const bool& isTuEnc)
{
  CHECK_AT(&sub == this, "initSubStructure", CS_PATH, 1026, "Trying to init self as sub-structure");
  xCheckBound();

  sub.useDeblockCost    = false;
  sub.deblockCostOffset = 0.0;

  // Created once with its size, a sub-structure is only moved.
  for (uint32_t i = 0; i < sub.area.blocks.size(); i++)
  {
    CHECK_AT(sub.area.blocks[i].size() != subArea.blocks[i].size(), "initSubStructure", CS_PATH, 1033,
             "Trying to init sub-structure of incompatible size");
    sub.area.blocks[i].pos() = subArea.blocks[i].pos();
  }

  if (parent != nullptr)
  {
    CHECK_AT(!area.contains(sub.area), "initSubStructure", CS_PATH, 1041,
             "Trying to init sub-structure not contained in the parent");
  }

  sub.parent           = this;
  sub.picture          = picture;
  sub.sps              = sps;
  sub.pps              = pps;
  sub.alfAps           = alfAps;
  sub.lmcsAps          = lmcsAps;
  sub.slice            = slice;
  sub.baseQp           = baseQp;
  sub.prevQp[chType]   = prevQp[chType];
  sub.preCalc          = preCalc;
  sub.treeType         = treeType;
  sub.modeType         = modeType;
  sub.m_tuEncoding     = isTuEnc;
  sub.hmvpCands        = hmvpCands;
  sub.hmvpIbcCands     = hmvpIbcCands;
  sub.palettePredictor = palettePredictor;

  sub.initStructData(currQp[chType], lossless, false);

  if (!isTuEnc)
  {
    return;
  }
  CHECK_AT(area != sub.area, "initSubStructure", CS_PATH, 1077,
           "Trying to init sub-structure for TU-encoding of incompatible size");
  for (const CodingUnit* cu: cus)
  {
    sub.addCU(*cu, chType) = *cu;
  }
  // In TU-encoding mode every copied unit attaches to the sub-structure's first CU.
  for (const PredictionUnit* pu: pus)
  {
    sub.addPU(*pu, chType) = *pu;
  }
  sub.xCopyDecodedFlags(*this);
}

void CodingStructure::useSubStructure(const CodingStructure& sub, const ChannelType chType, const UnitArea& subArea,
                                      const bool cpyPred, const bool cpyReco, const bool cpyOrgResi,
                                      const bool cpyResi)
{
  xCheckBound();
  const UnitArea clipped = xClipToPicture(subArea);

  setDecomp(clipped, true);

  const CPelUnitBuf none;
  const CPelUnitBuf subPred = cpyPred ? sub.getPredBuf(clipped) : none;
  const CPelUnitBuf subResi = cpyResi ? sub.getResiBuf(clipped) : none;
  const CPelUnitBuf subReco = cpyReco ? sub.getRecoBuf(clipped) : none;

  // At picture level the structure's own buffers are the picture's.
  if (parent != nullptr)
  {
    if (cpyPred)
    {
      getPredBuf(clipped).copyFrom(subPred);
    }
    if (cpyResi)
    {
      getResiBuf(clipped).copyFrom(subResi);
    }
    if (cpyReco)
    {
      getRecoBuf(clipped).copyFrom(subReco);
    }
    if (cpyOrgResi)
    {
      getOrgResiBuf(clipped).copyFrom(sub.getOrgResiBuf(clipped));
    }
  }

  if (cpyPred)
  {
    xPictureBuf(clipped, PIC_PREDICTION).copyFrom(subPred);
  }
  if (cpyResi)
  {
    xPictureBuf(clipped, PIC_RESIDUAL).copyFrom(subResi);
  }
  if (cpyReco)
  {
    xPictureBuf(clipped, PIC_RECONSTRUCTION).copyFrom(subReco);
  }

  if (!sub.m_tuEncoding && chType == CHANNEL_TYPE_LUMA && xKeepsMotion())
  {
    getMotionBuf(clipped.Y()).copyFrom(sub.getMotionBuf(clipped.Y()));
    hmvpCands    = sub.hmvpCands;
    hmvpIbcCands = sub.hmvpIbcCands;
  }
  palettePredictor = sub.palettePredictor;

  fracBits += sub.fracBits;
  distortion += sub.distortion;
  cost += sub.cost;
  deblockCostOffset += sub.deblockCostOffset;

  // Tested only after the samples, flags, motion and bookkeeping were taken over.
  if (parent != nullptr)
  {
    CHECK_AT(!area.contains(subArea), "useSubStructure", CS_PATH, 1224,
             "Trying to use a sub-structure not contained in self");
  }

  if (!sub.m_tuEncoding)
  {
    for (const CodingUnit* cu: sub.cus)
    {
      addCU(*cu, cu->chType) = *cu;
    }
    for (const PredictionUnit* pu: sub.pus)
    {
      addPU(*pu, pu->chType) = *pu;
    }
  }
  // The new TUs take fresh slices of this structure's coefficient planes.
  for (const TransformUnit* tu: sub.tus)
  {
    addTU(*tu, tu->chType) = *tu;
  }
}

void CodingStructure::copyStructure(const CodingStructure& other, const ChannelType chType, const bool copyTUs,
                                    const bool copyRecoBuf)
{
  fracBits          = other.fracBits;
  distortion        = other.distortion;
  cost              = other.cost;
  deblockCostOffset = other.deblockCostOffset;

  CHECK_AT(area != other.area, "copyStructure", CS_PATH, 1292, "Incompatible sizes");
  xCheckBound();
  other.xCheckBound();

  // Under separate trees only the blocks of the asked channel decide.
  const UnitArea sel = CS::getArea(*this, area, chType);

  for (const CodingUnit* cu: other.cus)
  {
    if (sel.contains(*cu))
    {
      addCU(*cu, chType) = *cu;
    }
  }
  for (const PredictionUnit* pu: other.pus)
  {
    if (sel.contains(*pu))
    {
      addPU(*pu, chType) = *pu;
    }
  }

  if (other.xKeepsMotion())
  {
    getMotionBuf(area.Y()).copyFrom(other.getMotionBuf(other.area.Y()));
    hmvpCands    = other.hmvpCands;
    hmvpIbcCands = other.hmvpIbcCands;
  }
  palettePredictor = other.palettePredictor;

  if (copyTUs)
  {
    for (const TransformUnit* tu: other.tus)
    {
      if (sel.contains(*tu))
      {
        addTU(*tu, chType) = *tu;
      }
    }
  }

  if (!copyRecoBuf)
  {
    return;
  }
  const CPelUnitBuf reco = other.getRecoBuf(area);
  if (parent != nullptr)
  {
    getRecoBuf(area).copyFrom(reco);
  }
  xPictureBuf(area, PIC_RECONSTRUCTION).copyFrom(reco);

  if (other.preCalc->isEncoder)
  {
    const CPelUnitBuf pred = other.getPredBuf(area);
    if (parent != nullptr)
    {
      getPredBuf(area).copyFrom(pred);
    }
    xPictureBuf(area, PIC_PREDICTION).copyFrom(pred);
  }
  xCopyDecodedFlags(other);
}
