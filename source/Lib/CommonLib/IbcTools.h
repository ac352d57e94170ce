#pragma once
// Block-vector candidates of intra block copy units: the IBC merge list,
// the two block-vector predictors derived from it, and the candidate
// collection of an encoder's block-vector search.

#include "CodingStructure.h"
#include "MergeCtx.h"
#include "Unit.h"

static const int IBC_NUM_CANDIDATES = 64;   // capacity of the encoder's candidate collection

namespace PU
{
void getIBCMergeCandidates(const PredictionUnit& pu, MergeCtx& mrgCtx, const int& mrgCandIdx = -1);
void fillIBCMvpCand(PredictionUnit& pu, AMVPInfo& amvpInfo);
bool addIBCMVPCand(const PredictionUnit& pu, const Position& pos, const MvpDir& eDir, AMVPInfo& info);
void getIbcMVPsEncOnly(PredictionUnit& pu, Mv* mvPred, int& nbPred);
bool getDerivedBV(PredictionUnit& pu, const Mv& currentMv, Mv& derivedMv);
}   // namespace PU
