#pragma once
// Motion vector prediction for units coded with an explicit vector
// difference: the two-entry predictor list of one reference list, its affine
// variant over control points, the reconstruction of vectors from predictor
// and difference, and the vector-difference tests of the syntax reader.

#include "CodingStructure.h"
#include "MergeCtx.h"
#include "Mv.h"
#include "Slice.h"
#include "Unit.h"

class InterPrediction;

// The neighbour position of a corner in a direction.
Position getNeighbourPos(const Position& corner, MvpDir dir);
// Rounds a vector in 1/16 sample to a coarser precision, halves toward zero.
Mv roundMvToPrecision(const Mv& mv, int precision);
// Brings a vector difference coded at a precision to 1/16 sample.
Mv mvdToInternal(const Mv& mvd, int precision);

namespace PU
{
void fillMvpCand(PredictionUnit& pu, const RefPicList& eRefPicList, const int& refIdx, AMVPInfo& amvpInfo);
bool addMVPCandUnscaled(const PredictionUnit& pu, const RefPicList& eRefPicList, const int& iRefIdx,
                        const Position& pos, const MvpDir& eDir, AMVPInfo& info);
void addAMVPHMVPCand(const PredictionUnit& pu, const RefPicList eRefPicList, const RefPicList eRefPicList2,
                     const int currRefPOC, AMVPInfo& info, uint8_t imv);
void fillAffineMvpCand(PredictionUnit& pu, const RefPicList& eRefPicList, const int& refIdx,
                       AffineAMVPInfo& affiAMVPInfo);
bool addAffineMVPCandUnscaled(const PredictionUnit& pu, const RefPicList& refPicList, const int& refIdx,
                              const Position& pos, const MvpDir& dir, AffineAMVPInfo& affiAmvpInfo);
void applyImv(PredictionUnit& pu, MergeCtx& mrgCtx, InterPrediction* interPred = nullptr);
bool isAddNeighborMv(const Mv& currMv, Mv* neighborMvs, int numNeighborMv);
}   // namespace PU

namespace CU
{
bool hasSubCUNonZeroMVd(const CodingUnit& cu);
bool hasSubCUNonZeroAffineMVd(const CodingUnit& cu);
void resetMVDandMV2Int(CodingUnit& cu, InterPrediction* interPred = nullptr);
}   // namespace CU
