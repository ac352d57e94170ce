#pragma once
// The regular merge list with its history-based, temporal, pairwise and
// zero candidates, the MMVD bases, the collocated vector with its POC
// scaling and mantissa/exponent rounding, merge estimation regions and the
// bi-prediction restriction of small blocks.

#include "CodingStructure.h"
#include "MergeCtx.h"
#include "Slice.h"
#include "Unit.h"

class Picture;

// The source path the messages of the motion tools' checks name.
static const char* const UNIT_TOOLS_MSG_PATH = "../source/Lib/CommonLib/UnitTools.cpp";

static const int MV_MIN = -(1 << 17);         // 18-bit vector range
static const int MV_MAX = (1 << 17) - 1;

// Clips a component or each component of a vector to the 18-bit range.
int clipMvComp18(int64_t v);
Mv  clipMv18(const Mv& mv);
// Reads the low 18 bits of each component as a two's-complement number.
Mv wrapMv18(const Mv& mv);
// Scales by a distance factor in 1/256, clipped to 18 bits.
Mv scaleMv(const Mv& mv, int scale);
// Left shift that is defined for negative values.
inline int64_t shiftLeft(int64_t v, int shift) { return v * (int64_t(1) << shift); }

// A vector component in a 6-bit mantissa and 4-bit exponent form and back.
int convertMvFixedToFloat(int32_t val);
int convertMvFloatToFixed(int val);
int roundMvComp(int x);

// The slice of a picture with the given slice index, or null.
const Slice* getSliceOfPicture(const Picture& pic, unsigned sliceIdx);
// The collocated picture of a P or B slice, or null.
const Picture* getColocatedPicture(const Slice& slice);

namespace PU
{
void getInterMergeCandidates(const PredictionUnit& pu, MergeCtx& mrgCtx, int mmvdList, const int& mrgCandIdx = -1);
void getInterMMVDMergeCandidates(const PredictionUnit& pu, MergeCtx& mrgCtx, const int& mmvdIdx = -1);
bool addMergeHMVPCand(const CodingStructure& cs, MergeCtx& mrgCtx, bool canFastExit, const int& mrgCandIdx,
                      uint32_t maxNumMergeCandMin1, int& cnt, int prevCnt, bool isAvailableSubPu,
                      unsigned subPuMvpPos, bool ibcFlag, bool isShared);
bool xCheckSimilarMotion(int mergeCandIndex, int prevCnt, const MergeCtx& mergeCandList, bool hasPruned[]);
bool getColocatedMVP(const PredictionUnit& pu, RefPicList eRefPicList, const Position& pos, Mv& rcMv, int refIdx);
int  getDistScaleFactor(int currPOC, int currRefPOC, int colPOC, int colRefPOC);
bool isDiffMER(const PredictionUnit& pu1, const PredictionUnit& pu2);
bool isBipredRestriction(const PredictionUnit& pu);
void restrictBiPredMergeCandsOne(PredictionUnit& pu);
void restrictBiPredMergeCands(const PredictionUnit& pu, MergeCtx& mrgCtx);
bool isBiPredFromDifferentDirEqDistPoc(const PredictionUnit& pu);

// A spatial merge neighbour at pos: usable from the unit, in another merge
// estimation region and inter coded; with otherCu also of another coding unit.
const PredictionUnit* getMergeNeighbour(const PredictionUnit& pu, const Position& pos, bool otherCu);
// Writes a neighbour's motion as candidate cnt (list 1 only in B slices).
void setMergeCandFromMotion(MergeCtx& ctx, int cnt, const MotionInfo& mi, const CodingUnit& nbCu, bool isB);

// Whether a temporal candidate may be read at the bottom-right corner
// (x + w, y + h) of a luma block: inside the picture and not in the CTU row
// below.
bool isBottomRightColUsable(const PredictionUnit& pu);
}   // namespace PU
