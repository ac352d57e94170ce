#pragma once
// How a prediction unit's motion reaches the coding structure's motion
// field (plain, triangle and refined by DMVR), the triangle merge list, the
// DMVR eligibility test and the rules of the bi-prediction weight index.

#include "CodingStructure.h"
#include "MergeCtx.h"
#include "Unit.h"

namespace PU
{
void spanMotionInfo(PredictionUnit& pu);
void spanMotionInfo(PredictionUnit& pu, const MergeCtx& mrgCtx);
void spanTriangleMotionInfo(PredictionUnit& pu, MergeCtx& triangleMrgCtx, const bool splitDir, const uint8_t candIdx0,
                            const uint8_t candIdx1);
void getTriangleMergeCandidates(const PredictionUnit& pu, MergeCtx& triangleMrgCtx);
bool isUniqueTriangleCandidates(const PredictionUnit& pu, MergeCtx& triangleMrgCtx);
bool checkDMVRCondition(const PredictionUnit& pu);
bool isBiPredFromDifferentDir(const PredictionUnit& pu);
int  mappingRefPic(const PredictionUnit& pu, int refPicPoc, bool targetRefPicList);
}   // namespace PU

namespace CS
{
void setRefinedMotionField(CodingStructure& cs);
}   // namespace CS

namespace CU
{
bool    isGBiIdxCoded(const CodingUnit& cu);
void    setGbiIdx(CodingUnit& cu, uint8_t uh);
uint8_t getValidGbiIdx(const CodingUnit& cu);
uint8_t deriveGbiIdx(uint8_t gbiLO, uint8_t gbiL1);
}   // namespace CU
