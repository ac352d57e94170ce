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

// The five spatial neighbours of a unit's predictor list (below left, left,
// above right, above, above left), each looked up at its first use and kept
// for the unit's other reference list: the motion there of an inter unit the
// unit may use, or null.
class AmvpNeighbours
{
public:
  enum Slot
  {
    BELOW_LEFT,
    LEFT,
    ABOVE_RIGHT,
    ABOVE,
    ABOVE_LEFT,
    NUM_SLOTS
  };

  explicit AmvpNeighbours(const PredictionUnit& pu) : m_pu(pu) {}
  const MotionInfo* at(Slot slot);

private:
  const PredictionUnit& m_pu;
  const MotionInfo*     m_motion[NUM_SLOTS] = {};
  bool                  m_looked[NUM_SLOTS] = {};
};

namespace PU
{
void fillMvpCand(PredictionUnit& pu, const RefPicList& eRefPicList, const int& refIdx, AMVPInfo& amvpInfo);
// The same list, with the neighbours of the unit's other list reused.
void fillMvpCand(PredictionUnit& pu, const RefPicList& eRefPicList, const int& refIdx, AMVPInfo& amvpInfo,
                 AmvpNeighbours& neighbours);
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
