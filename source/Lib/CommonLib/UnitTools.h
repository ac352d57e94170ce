#pragma once
// Stateless rules over coding structures and their units: prediction-mode
// tests, slice, tile and CTU membership, QP prediction, walking a unit's
// prediction and transform units, split and mode-type series, coded-block
// flags, sub-block transform packing, intra sub-partitions and the block
// size rules of matrix-based intra prediction.

#include "IntraModeDerivation.h"
#include "CodingStructure.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "Unit.h"

#include <cstdint>

class PreCalcValues;

static const int NUMBER_SBT_IDX  = 5;   // SBT kinds, 0 none
static const int NUMBER_SBT_MODE = 8;   // SBT kind and position in one number

// [joint Cb-Cr sign flag][joint Cb-Cr value]
extern const int g_ictModes[2][4];

// Raster-scan address of the CTU that holds a luma position.
uint32_t getCtuAddr(const Position& pos, const PreCalcValues& pcv);

// Matrix-based intra prediction: number of modes of a block size and
// whether the block may use it at all.
int  getNumModesMip(const Size& block);
bool mipModesAvailable(const Size& block);
bool allowLfnstWithMip(const Size& block);

namespace CS
{
uint64_t getEstBits(const CodingStructure& cs);
inline bool isDualITree(const CodingStructure& cs)
{
  return cs.slice->getSliceType() == I_SLICE && !cs.preCalc->singleTree;
}
UnitArea getArea(const CodingStructure& cs, const UnitArea& area, const ChannelType chType);
}   // namespace CS

namespace CU
{
// The small tests below are inline: parsing and filtering ask them per block.
inline bool isIntra(const CodingUnit& cu) { return cu.predMode == MODE_INTRA; }
inline bool isInter(const CodingUnit& cu) { return cu.predMode == MODE_INTER; }
inline bool isIBC(const CodingUnit& cu) { return cu.predMode == MODE_IBC; }
inline bool isPLT(const CodingUnit& cu) { return cu.predMode == MODE_PLT; }
bool isRDPCMEnabled(const CodingUnit& cu);
bool isLosslessCoded(const CodingUnit& cu);

inline bool isSameSlice(const CodingUnit& cu, const CodingUnit& cu2)
{
  return cu.slice->getSliceIndex() == cu2.slice->getSliceIndex();
}
inline bool isSameTile(const CodingUnit& cu, const CodingUnit& cu2) { return cu.tileIdx == cu2.tileIdx; }
inline bool isSameSliceAndTile(const CodingUnit& cu, const CodingUnit& cu2)
{
  return isSameSlice(cu, cu2) && isSameTile(cu, cu2);
}
bool isSameCtu(const CodingUnit& cu, const CodingUnit& cu2);

uint32_t getIntraSizeIdx(const CodingUnit& cu);
bool     isLastSubCUOfCtu(const CodingUnit& cu);
uint32_t getCtuAddr(const CodingUnit& cu);
int      predictQP(const CodingUnit& cu, const int prevQP);

uint32_t        getNumPUs(const CodingUnit& cu);
PredictionUnit& addPUs(CodingUnit& cu);

PartSplit getSplitAtDepth(const CodingUnit& cu, const unsigned depth);
ModeType  getModeTypeAtDepth(const CodingUnit& cu, const unsigned depth);

bool hasNonTsCodedBlock(const CodingUnit& cu);
bool allLumaCBFsAreZero(const CodingUnit& cu);

inline TUTraverser traverseTUs(CodingUnit& cu)
{
  return TUTraverser(cu.firstTU, cu.lastTU != nullptr ? cu.lastTU->next : nullptr);
}
inline PUTraverser traversePUs(CodingUnit& cu)
{
  return PUTraverser(cu.firstPU, cu.lastPU != nullptr ? cu.lastPU->next : nullptr);
}
inline cTUTraverser traverseTUs(const CodingUnit& cu)
{
  return cTUTraverser(cu.firstTU, cu.lastTU != nullptr ? cu.lastTU->next : nullptr);
}
inline cPUTraverser traversePUs(const CodingUnit& cu)
{
  return cPUTraverser(cu.firstPU, cu.lastPU != nullptr ? cu.lastPU->next : nullptr);
}

// Intra sub-partitions.
bool      divideTuInRows(const CodingUnit& cu);
PartSplit getISPType(const CodingUnit& cu, const ComponentID compID);
bool      isISPLast(const CodingUnit& cu, const CompArea& tuArea, const ComponentID compID);
bool      isISPFirst(const CodingUnit& cu, const CompArea& tuArea, const ComponentID compID);
bool      canUseISP(const CodingUnit& cu, const ComponentID compID);
bool      canUseISP(const int width, const int height, const int maxTrSize);
uint32_t  getISPSplitDim(const int width, const int height, const PartSplit ispType);
bool      isPredRegDiffFromTB(const CodingUnit& cu, const ComponentID compID);
bool      isMinWidthPredEnabledForBlkSize(const int w, const int h);
bool      isFirstTBInPredReg(const CodingUnit& cu, const ComponentID compID, const CompArea& area);
void      adjustPredArea(CompArea& area);

bool bdpcmAllowed(const CodingUnit& cu, const ComponentID compID);

// Sub-block transform: kind (index) and position packed in sbtInfo, or in
// one mode number.
uint8_t getSbtInfo(uint8_t idx, uint8_t pos);
uint8_t getSbtIdx(const uint8_t sbtInfo);
uint8_t getSbtPos(const uint8_t sbtInfo);
uint8_t getSbtMode(const uint8_t sbtIdx, const uint8_t sbtPos);
uint8_t getSbtIdxFromSbtMode(const uint8_t sbtMode);
uint8_t getSbtPosFromSbtMode(const uint8_t sbtMode);
bool    targetSbtAllowed(uint8_t idx, uint8_t sbtAllowed);
uint8_t numSbtModeRdo(uint8_t sbtAllowed);
bool    isMtsMode(const uint8_t sbtInfo);
bool    isSbtMode(const uint8_t sbtInfo);
bool    isSameSbtSize(const uint8_t sbtInfo1, const uint8_t sbtInfo2);
}   // namespace CU

namespace TU
{
uint32_t getGolombRiceStatisticsIndex(const TransformUnit& tu, const ComponentID compID);
bool     isNonTransformedResidualRotated(const TransformUnit& tu, const ComponentID compID);
// The flag of a component the unit does not have: false, and a check that none was set.
bool        getCbfOfMissingBlock(const TransformUnit& tu, const ComponentID compID);
inline bool getCbfAtDepth(const TransformUnit& tu, const ComponentID compID, const unsigned depth)
{
  if (!tu.blocks[compID].valid())
  {
    return getCbfOfMissingBlock(tu, compID);
  }
  return depth < 8 && ((tu.cbf[compID] >> depth) & 1) != 0;
}
inline bool getCbf(const TransformUnit& tu, const ComponentID compID) { return getCbfAtDepth(tu, compID, tu.depth); }
void     setCbfAtDepth(TransformUnit& tu, const ComponentID compID, const unsigned depth, const bool cbf);
bool     isTSAllowed(const TransformUnit& tu, const ComponentID compID);
bool     isMTSAllowed(const TransformUnit& tu, const ComponentID compID);
int      getICTMode(const TransformUnit& tu, int jointCbCr = -1);
bool     hasCrossCompPredInfo(const TransformUnit& tu, const ComponentID compID);
bool     needsSqrt2Scale(const TransformUnit& tu, const ComponentID compID);
bool     needsBlockSizeTrafoScale(const TransformUnit& tu, const ComponentID compID);
const TransformUnit* getPrevTU(const TransformUnit& tu, const ComponentID compID);
bool     getPrevTuCbfAtDepth(const TransformUnit& tu, const ComponentID compID, const int trDepth);
}   // namespace TU
