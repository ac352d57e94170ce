#pragma once
// The sub-block merge list: the sub-block temporal candidate with its
// per-8x8 collocated motion, affine candidates inherited from affine
// neighbours or constructed from corner motion, and zero candidates; and
// the spreading of control-point vectors into a unit's 4x4 motion field.

#include "CodingStructure.h"
#include "MergeCtx.h"
#include "Slice.h"
#include "Unit.h"

class Picture;

static const int AFFINE_SHIFT = 7;   // control-point vectors are scaled by 2^7 for the model

// Rounds a value scaled by 2^shift to nearest, halves toward zero.
inline int64_t roundAffineComp(int64_t v, int shift)
{
  return (v + (int64_t(1) << (shift - 1)) - (v >= 0 ? 1 : 0)) >> shift;
}

bool deriveScaledMotionTemporal(const Slice& slice, const Position& colPos, const Picture* colPic,
                                const RefPicList eCurrRefPicList, Mv& cColMv, const RefPicList eFetchRefPicList);
void clipColPos(int& posX, int& posY, const PredictionUnit& pu);
int  getAvailableAffineNeighboursForLeftPredictor(const PredictionUnit& pu, const PredictionUnit* npu[]);
int  getAvailableAffineNeighboursForAbovePredictor(const PredictionUnit& pu, const PredictionUnit* npu[],
                                                   int numAffNeighLeft);

namespace PU
{
void getAffineMergeCand(const PredictionUnit& pu, AffineMergeCtx& affMrgCtx, const int mrgCandIdx = -1);
bool getInterMergeSubPuMvpCand(const PredictionUnit& pu, MergeCtx& mrgCtx, bool& lastSbtmvpFlag, const int count,
                               int mmvdList);
void xInheritedAffineMv(const PredictionUnit& pu, const PredictionUnit* puNeighbour, RefPicList eRefPicList,
                        Mv rcMv[3]);
void getAffineControlPointCand(const PredictionUnit& pu, MotionInfo mi[4], bool isAvailable[4], int verIdx[4],
                               int8_t gbiIdx, int modelIdx, int verNum, AffineMergeCtx& affMrgCtx);
void setAllAffineMvField(PredictionUnit& pu, MvField* mvField, RefPicList eRefList);
void setAllAffineMv(PredictionUnit& pu, Mv affLT, Mv affRT, Mv affLB, RefPicList eRefList, bool clipCPMVs = false);
}   // namespace PU
