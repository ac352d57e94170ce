/*
 * Builds the predictor lists of units that code a vector difference, and rebuilds vectors from
 * predictor plus difference. The regular list takes at most one vector from the left neighbours
 * and one from the above ones. It keeps only vectors that point at the target reference picture,
 * with no scaling, and rounds them to the unit's AMVR precision. Collocated, history and zero
 * vectors fill any remaining slots. The affine list does the same over control points, inheriting
 * from affine neighbours before building from corner motion. AmvpNeighbours caches the spatial
 * lookups, so a bi-predicted unit fetches each neighbour once for both lists.
 */
#include "AmvpTools.h"

#include "AffineMergeTools.h"
#include "IbcTools.h"
#include "MergeTools.h"
#include "MotionStorage.h"
#include "UnitTools.h"

#include <algorithm>

namespace
{
// cu.imv indexes the precision table; values 0 to 3 are accepted and anything larger raises.
int amvrPrecision(const CodingUnit& cu)
{
  CHECK(cu.imv >= 4, "AMVR mode " << int(cu.imv) << " out of range");
  return Mv::m_amvrPrecision[cu.imv];
}

// The affine table accepts only AMVR modes 0 to 2.
int amvrPrecAffine(const CodingUnit& cu)
{
  CHECK(cu.imv >= 3, "Affine AMVR mode " << int(cu.imv) << " out of range");
  return Mv::m_amvrPrecAffine[cu.imv];
}

// The bound is the storage size AMVP_MAX_NUM_CANDS_MEM, not the final list length, which
// fillMvpCand trims to afterwards.
void xAppend(AMVPInfo& info, const Mv& mv)
{
  CHECK(info.numCand >= AMVP_MAX_NUM_CANDS_MEM, "Too many predictors");
  info.mvCand[info.numCand++] = mv;
}

// The motion of an inter neighbour at a position, or null.
const PredictionUnit* xInterNeighbour(const PredictionUnit& pu, const Position& pos)
{
  const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, pu.chType);
  return nb != nullptr && CU::isInter(*nb->cu) ? nb : nullptr;
}

// Appends the vector of a neighbour's motion that points at the picture of
// the given POC, its own list first.
bool xAddUnscaled(const Slice& slice, RefPicList list, int poc, const MotionInfo* motion, AMVPInfo& info)
{
  // Null means the neighbour is missing or not inter coded.
  if (motion == nullptr)
  {
    return false;
  }
  const MotionInfo& mi    = *motion;
  // The unit's own list is tried before the other one, and only an exact POC match counts.
  // Example: the target picture is POC 8 and the neighbour's list 0 points at POC 4 while its list
  // 1 points at POC 8; its list 1 vector is appended.
  const RefPicList  other = RefPicList(1 - list);
  if (mi.refIdx[list] >= 0 && slice.getRefPOC(list, mi.refIdx[list]) == poc)
  {
    xAppend(info, mi.mv[list]);
    return true;
  }
  if (mi.refIdx[other] >= 0 && slice.getRefPOC(other, mi.refIdx[other]) == poc)
  {
    xAppend(info, mi.mv[other]);
    return true;
  }
  return false;
}

// The motion at pos of an inter neighbour, or null.
const MotionInfo* xInterMotion(const PredictionUnit& pu, const Position& pos)
{
  const PredictionUnit* nb = xInterNeighbour(pu, pos);
  return nb != nullptr ? &nb->getMotionInfo(pos) : nullptr;
}

// A history entry may come from an earlier slice of the CTU row and name a
// reference this slice does not have: its POC slot was never set.
void xCheckHistoryRefIdx(const Slice& slice, int list, int refIdx)
{
  // Raises instead of reading a POC slot the slice never filled.
  CHECK(refIdx >= slice.getNumRefIdx(RefPicList(list)),
        "History candidate refers to reference " << refIdx << " of list " << list << ", beyond the "
                                                 << slice.getNumRefIdx(RefPicList(list))
                                                 << " active references of the slice");
}

void xAppendAffine(AffineAMVPInfo& info, const Mv& lt, const Mv& rt, const Mv& lb)
{
  CHECK(info.numCand >= AMVP_MAX_NUM_CANDS_MEM, "Too many predictors");
  info.mvCandLT[info.numCand] = lt;
  info.mvCandRT[info.numCand] = rt;
  info.mvCandLB[info.numCand] = lb;
  info.numCand++;
}

// The collocated predictor at the bottom-right corner, else at the centre.
bool xColocatedPredictor(const PredictionUnit& pu, RefPicList list, int refIdx, Mv& mv)
{
  const CompArea& y = pu.Y();
  // The centre is tried only when the bottom-right position is unusable or yields nothing. For a
  // 16x8 unit at (32,16), the bottom-right probe is (48,24) and the centre is (40,20).
  return (PU::isBottomRightColUsable(pu) && PU::getColocatedMVP(pu, list, y.bottomRight().offset(1, 1), mv, refIdx))
         || PU::getColocatedMVP(pu, list, y.topLeft().offset(PosType(y.width / 2), PosType(y.height / 2)), mv, refIdx);
}

// Reconstructs one list's vector from its predictor and difference.
void xApplyList(PredictionUnit& pu, RefPicList list, bool convertMvd, AmvpNeighbours& neighbours)
{
  // This must happen before the sum below, since the coded difference is in the AMVR precision.
  // When convertMvd is false, the difference is used as stored.
  if (convertMvd)
  {
    pu.mvd[list] = mvdToInternal(pu.mvd[list], amvrPrecision(*pu.cu));
  }
  AMVPInfo info;
  // IBC units keep their block vector in list 0 and have their own candidate builder.
  if (list == REF_PIC_LIST_0 && CU::isIBC(*pu.cu))
  {
    PU::fillIBCMvpCand(pu, info);
  }
  else
  {
    PU::fillMvpCand(pu, list, pu.refIdx[list], info, neighbours);
  }
  // The index is checked against the final list length; the list is always padded to that length
  // when refIdx is valid.
  CHECK(pu.mvpIdx[list] >= AMVP_MAX_NUM_CANDS, "Predictor index " << int(pu.mvpIdx[list]) << " out of range");
  pu.mvpNum[list]   = uint8_t(info.numCand);
  const Mv& pred    = info.mvCand[pu.mvpIdx[list]];
  // The sum wraps into 18 bits; it is not clipped.
  pu.mv[list]       = wrapMv18(Mv(pred.hor + pu.mvd[list].hor, pred.ver + pu.mvd[list].ver));
}
}   // namespace

// Each direction is a one-sample step from the given corner. Any other value throws.
Position getNeighbourPos(const Position& corner, MvpDir dir)
{
  switch (dir)
  {
  case MD_LEFT: return corner.offset(-1, 0);
  case MD_ABOVE: return corner.offset(0, -1);
  case MD_ABOVE_RIGHT: return corner.offset(1, -1);
  case MD_BELOW_LEFT: return corner.offset(-1, 1);
  case MD_ABOVE_LEFT: return corner.offset(-1, -1);
  default: THROW("Unknown neighbour direction " << int(dir));
  }
}

// When the target precision is at or finer than the internal one, nothing is rounded. Otherwise
// each component is rounded at the shift and scaled back. Example with shift 2: 6 becomes 4, -6
// becomes -4, and 7 becomes 8.
Mv roundMvToPrecision(const Mv& mv, int precision)
{
  const int shift = MV_PRECISION_INTERNAL - precision;
  if (shift <= 0)
  {
    return mv;
  }
  const auto comp = [shift](int32_t x) { return int32_t(shiftLeft(roundAffineComp(x, shift), shift)); };
  return Mv(comp(mv.hor), comp(mv.ver));
}

// This only scales and never rounds. Example with shift 2: a coded difference of 3 becomes 12.
Mv mvdToInternal(const Mv& mvd, int precision)
{
  const int shift = MV_PRECISION_INTERNAL - precision;
  return Mv(int32_t(shiftLeft(mvd.hor, shift)), int32_t(shiftLeft(mvd.ver, shift)));
}

// A slot is looked up once. A null result is also stored and marked looked, so a missing neighbour
// is not probed again for the second list.
const MotionInfo* AmvpNeighbours::at(Slot slot)
{
  if (!m_looked[slot])
  {
    const CompArea& y = m_pu.Y();
    Position        pos;
    switch (slot)
    {
    case BELOW_LEFT: pos = y.bottomLeft().offset(-1, 1); break;
    case LEFT: pos = y.bottomLeft().offset(-1, 0); break;
    case ABOVE_RIGHT: pos = y.topRight().offset(1, -1); break;
    case ABOVE: pos = y.topRight().offset(0, -1); break;
    default: pos = y.topLeft().offset(-1, -1); break;
    }
    m_motion[slot] = xInterMotion(m_pu, pos);
    m_looked[slot] = true;
  }
  return m_motion[slot];
}

namespace PU
{
// The target POC comes from the unit's own reference index in the given list.
bool addMVPCandUnscaled(const PredictionUnit& pu, const RefPicList& list, const int& refIdx, const Position& corner,
                        const MvpDir& dir, AMVPInfo& info)
{
  const Slice& slice = *pu.cu->slice;
  return xAddUnscaled(slice, list, slice.getRefPOC(list, refIdx), xInterMotion(pu, getNeighbourPos(corner, dir)),
                      info);
}

// Uses a fresh neighbour cache, so nothing is shared with another list.
void fillMvpCand(PredictionUnit& pu, const RefPicList& list, const int& refIdx, AMVPInfo& info)
{
  AmvpNeighbours neighbours(pu);
  fillMvpCand(pu, list, refIdx, info, neighbours);
}

void fillMvpCand(PredictionUnit& pu, const RefPicList& list, const int& refIdx, AMVPInfo& info,
                 AmvpNeighbours& nb)
{
  // Cleared first, so a negative refIdx returns an empty list with no zero padding.
  info.numCand = 0;
  if (refIdx < 0)
  {
    return;
  }
  const CodingUnit& cu        = *pu.cu;
  const Slice&      slice     = *cu.slice;
  const int         precision = amvrPrecision(cu);
  const CompArea&   y         = pu.Y();
  const int         poc       = slice.getRefPOC(list, refIdx);

  // The left group contributes at most one vector: below-left, else left.
  if (!xAddUnscaled(slice, list, poc, nb.at(AmvpNeighbours::BELOW_LEFT), info))
  {
    xAddUnscaled(slice, list, poc, nb.at(AmvpNeighbours::LEFT), info);
  }
  // The above group contributes at most one vector: above-right, else above, else above-left.
  if (!xAddUnscaled(slice, list, poc, nb.at(AmvpNeighbours::ABOVE_RIGHT), info)
      && !xAddUnscaled(slice, list, poc, nb.at(AmvpNeighbours::ABOVE), info))
  {
    xAddUnscaled(slice, list, poc, nb.at(AmvpNeighbours::ABOVE_LEFT), info);
  }
  // Rounding comes before the duplicate test, so two vectors that differ only below the AMVR
  // precision collapse into one.
  for (uint32_t i = 0; i < info.numCand; i++)
  {
    info.mvCand[i] = roundMvToPrecision(info.mvCand[i], precision);
  }
  if (info.numCand == 2 && info.mvCand[0] == info.mvCand[1])
  {
    info.numCand = 1;
  }

  Mv colMv;
  // The size test skips 8x4 and 4x8 units, whose sum is 12; an 8x8 unit, with a sum of 16, may use
  // it.
  if (slice.getEnableTMVPFlag() && info.numCand < 2 && y.width + y.height > 12
      && xColocatedPredictor(pu, list, refIdx, colMv))
  {
    xAppend(info, roundMvToPrecision(colMv, precision));
  }
  if (info.numCand < 2)
  {
    addAMVPHMVPCand(pu, list, RefPicList(1 - list), poc, info, cu.imv);
  }
  // Every candidate was rounded as it came in, and rounding a rounded vector
  // keeps it, so the list needs no further pass.
  info.numCand = std::min<uint32_t>(info.numCand, AMVP_MAX_NUM_CANDS);
  while (info.numCand < AMVP_MAX_NUM_CANDS)
  {
    info.mvCand[info.numCand++] = Mv();
  }
}

// The precision comes from cu.imv; the last parameter is not read. One history entry may add two
// vectors when both of its lists match, and the loop stops as soon as the list is full.
void addAMVPHMVPCand(const PredictionUnit& pu, const RefPicList list, const RefPicList other, const int currRefPOC,
                     AMVPInfo& info, uint8_t)
{
  const CodingUnit&    cu    = *pu.cu;
  const Slice&         slice = *cu.slice;
  const bool           ibc   = CU::isIBC(cu);
  const LutMotionCand& lut   = ibc ? pu.cs->hmvpIbcCands : pu.cs->hmvpCands;
  const int            precision = amvrPrecision(cu);
  // The oldest entries first.
  const size_t num = std::min<size_t>(lut.size(), 4);
  for (size_t i = 0; i < num && info.numCand < AMVP_MAX_NUM_CANDS; i++)
  {
    const MotionInfo& mi = lut[i];
    for (const RefPicList l: { list, other })
    {
      const int r = mi.refIdx[l];
      if (r < 0)
      {
        continue;
      }
      if (!ibc)
      {
        xCheckHistoryRefIdx(slice, l, r);
      }
      // IBC entries are taken whatever their POC, because they point into the current picture.
      if (ibc || slice.getRefPOC(l, r) == currRefPOC)
      {
        xAppend(info, roundMvToPrecision(mi.mv[l], precision));
        if (info.numCand == AMVP_MAX_NUM_CANDS)
        {
          return;
        }
      }
    }
  }
}

// Only affine neighbours whose motion is not sub-block merged qualify. Their control points are
// extrapolated to this unit from the first list, own list first, whose reference has the target
// POC. The bottom-left control point is written only for six-parameter units.
bool addAffineMVPCandUnscaled(const PredictionUnit& pu, const RefPicList& list, const int& refIdx,
                              const Position& corner, const MvpDir& dir, AffineAMVPInfo& info)
{
  const Position        pos = getNeighbourPos(corner, dir);
  const PredictionUnit* nb  = pu.cs->getPURestricted(pos, pu, pu.chType);
  if (nb == nullptr || !CU::isInter(*nb->cu) || !nb->cu->affine || nb->mergeType != MRG_TYPE_DEFAULT_N)
  {
    return false;
  }
  const Slice&      slice = *pu.cu->slice;
  const int         poc   = slice.getRefPOC(list, refIdx);
  const MotionInfo& mi    = nb->getMotionInfo(pos);
  int               found = -1;
  for (const RefPicList l: { list, RefPicList(1 - list) })
  {
    // interDir bit 0 marks list 0 and bit 1 marks list 1; the reference index is read only when
    // its bit is set.
    if ((mi.interDir & (1 << l)) != 0 && slice.getRefPOC(l, mi.refIdx[l]) == poc)
    {
      found = l;
      break;
    }
  }
  if (found < 0)
  {
    return false;
  }
  Mv cp[3];
  xInheritedAffineMv(pu, nb, RefPicList(found), cp);
  const int precision = amvrPrecAffine(*pu.cu);
  CHECK(info.numCand >= AMVP_MAX_NUM_CANDS_MEM, "Too many predictors");
  info.mvCandLT[info.numCand] = roundMvToPrecision(cp[0], precision);
  info.mvCandRT[info.numCand] = roundMvToPrecision(cp[1], precision);
  if (pu.cu->affineType == AFFINEMODEL_6PARAM)
  {
    info.mvCandLB[info.numCand] = roundMvToPrecision(cp[2], precision);
  }
  info.numCand++;
  return true;
}

void fillAffineMvpCand(PredictionUnit& pu, const RefPicList& list, const int& refIdx, AffineAMVPInfo& info)
{
  info.numCand = 0;
  if (refIdx < 0)
  {
    return;
  }
  const CodingUnit& cu        = *pu.cu;
  const int         precision = amvrPrecAffine(cu);
  const CompArea&   y         = pu.Y();
  const Position    lt        = y.topLeft();
  const Position    rt        = y.topRight();
  const Position    lb        = y.bottomLeft();

  if (!addAffineMVPCandUnscaled(pu, list, refIdx, lb, MD_BELOW_LEFT, info))
  {
    addAffineMVPCandUnscaled(pu, list, refIdx, lb, MD_LEFT, info);
  }
  if (!addAffineMVPCandUnscaled(pu, list, refIdx, rt, MD_ABOVE_RIGHT, info)
      && !addAffineMVPCandUnscaled(pu, list, refIdx, rt, MD_ABOVE, info))
  {
    addAffineMVPCandUnscaled(pu, list, refIdx, lt, MD_ABOVE_LEFT, info);
  }

  // Constructed, translational, temporal and zero candidates are built only when the inherited
  // ones leave room.
  if (info.numCand < AMVP_MAX_NUM_CANDS)
  {
    AMVPInfo   corner[3];
    // Each corner takes the first translational neighbour with the target POC. Short-circuiting
    // leaves at most one vector in each corner's list.
    const bool c0 = addMVPCandUnscaled(pu, list, refIdx, lt, MD_ABOVE_LEFT, corner[0])
                    || addMVPCandUnscaled(pu, list, refIdx, lt, MD_ABOVE, corner[0])
                    || addMVPCandUnscaled(pu, list, refIdx, lt, MD_LEFT, corner[0]);
    const bool c1 = addMVPCandUnscaled(pu, list, refIdx, rt, MD_ABOVE, corner[1])
                    || addMVPCandUnscaled(pu, list, refIdx, rt, MD_ABOVE_RIGHT, corner[1]);
    const bool c2 = addMVPCandUnscaled(pu, list, refIdx, lb, MD_LEFT, corner[2])
                    || addMVPCandUnscaled(pu, list, refIdx, lb, MD_BELOW_LEFT, corner[2]);
    const bool found[3] = { c0, c1, c2 };
    Mv         mv[3];
    for (int i = 0; i < 3; i++)
    {
      mv[i] = roundMvToPrecision(corner[i].mvCand[0], precision);
    }
    // Bit 0 is top-left, bit 1 is top-right and bit 2 is bottom-left. Two top corners suffice for
    // a four-parameter unit. Example: a six-parameter unit with only the top corners found has
    // pattern 3, gets no combined candidate and falls through to the translational ones.
    const int pattern = (c0 ? 1 : 0) + (c1 ? 2 : 0) + (c2 ? 4 : 0);
    if (pattern == 7 || (pattern == 3 && cu.affineType == AFFINEMODEL_4PARAM))
    {
      xAppendAffine(info, mv[0], mv[1], mv[2]);
    }
    // Each found corner then serves as a uniform motion for all three control points, in the order
    // bottom-left, top-right, top-left.
    for (int i = 2; i >= 0 && info.numCand < AMVP_MAX_NUM_CANDS; i--)
    {
      if (found[i])
      {
        xAppendAffine(info, mv[i], mv[i], mv[i]);
      }
    }
    Mv colMv;
    // Unlike the regular list, the affine list applies no size limit to the temporal candidate.
    if (info.numCand < AMVP_MAX_NUM_CANDS && cu.slice->getEnableTMVPFlag()
        && xColocatedPredictor(pu, list, refIdx, colMv))
    {
      const Mv rounded = roundMvToPrecision(colMv, precision);
      xAppendAffine(info, rounded, rounded, rounded);
    }
    while (info.numCand < AMVP_MAX_NUM_CANDS)
    {
      xAppendAffine(info, Mv(), Mv(), Mv());
    }
  }
  for (uint32_t i = 0; i < info.numCand; i++)
  {
    info.mvCandLT[i] = roundMvToPrecision(info.mvCandLT[i], precision);
    info.mvCandRT[i] = roundMvToPrecision(info.mvCandRT[i], precision);
    info.mvCandLB[i] = roundMvToPrecision(info.mvCandLB[i], precision);
  }
}

// Raises for merge units. interDir 1 uses list 0 only, 2 uses list 1 only, and 3 uses both,
// sharing one neighbour cache. The motion is spread once, after the last list.
void applyImv(PredictionUnit& pu, MergeCtx& mrgCtx, InterPrediction*)
{
  CHECK_AT(pu.mergeFlag, "applyImv", UNIT_TOOLS_MSG_PATH, 4012, "unexpected");
  AmvpNeighbours neighbours(pu);
  if (pu.interDir != 2)
  {
    xApplyList(pu, REF_PIC_LIST_0, true, neighbours);
    if (pu.interDir == 1)
    {
      spanMotionInfo(pu, mrgCtx);
      return;
    }
  }
  // A bi-predicted unit under the zero-difference flag for list 1 keeps its list 1 difference
  // unconverted.
  xApplyList(pu, REF_PIC_LIST_1, !(pu.interDir == 3 && pu.cu->slice->getMvdL1ZeroFlag()), neighbours);
  spanMotionInfo(pu, mrgCtx);
}

// Returns true when currMv is not among the first numNeighborMv entries. A zero or negative count
// searches nothing and gives true.
bool isAddNeighborMv(const Mv& currMv, Mv* neighborMvs, int numNeighborMv)
{
  return std::find(neighborMvs, neighborMvs + std::max(0, numNeighborMv), currMv) == neighborMvs + std::max(0, numNeighborMv);
}
}   // namespace PU

namespace CU
{
namespace
{
// Walks the vector differences a unit codes: list 1 only when not zeroed.
template<typename F>
bool xAnyCodedMvd(const CodingUnit& cu, F nonZero)
{
  const bool l1Zero = cu.slice->getMvdL1ZeroFlag();
  for (const PredictionUnit& pu: traversePUs(cu))
  {
    // Skipped and merge units code no vector difference.
    if (cu.skip || pu.mergeFlag)
    {
      continue;
    }
    if (pu.interDir != 2 && nonZero(pu, 0))
    {
      return true;
    }
    // List 1 is skipped for uni-prediction from list 0 and for bi-prediction under the
    // zero-difference flag.
    if (pu.interDir != 1 && !(pu.interDir == 3 && l1Zero) && nonZero(pu, 1))
    {
      return true;
    }
  }
  return false;
}
}   // namespace

bool hasSubCUNonZeroMVd(const CodingUnit& cu)
{
  return xAnyCodedMvd(cu, [](const PredictionUnit& pu, int l) { return pu.mvd[l] != Mv(); });
}

bool hasSubCUNonZeroAffineMVd(const CodingUnit& cu)
{
  // Only the first unit's merge flag is checked before walking all units.
  if (!cu.affine || cu.firstPU == nullptr || cu.firstPU->mergeFlag)
  {
    return false;
  }
  // Six-parameter units code three control-point differences; four-parameter units code two.
  const int numCp = cu.affineType == AFFINEMODEL_6PARAM ? 3 : 2;
  return xAnyCodedMvd(cu, [numCp](const PredictionUnit& pu, int l) {
    return std::any_of(pu.mvdAffi[l], pu.mvdAffi[l] + numCp, [](const Mv& mvd) { return mvd != Mv(); });
  });
}

// For merge units, the candidate list is rebuilt and the merge index applied. For other units,
// each used vector is rounded to the AMVR precision and its difference recomputed from the
// predictor, and it stays in internal units. Under the list 1 zero-difference flag, the vector
// becomes the predictor itself.
void resetMVDandMV2Int(CodingUnit& cu, InterPrediction*)
{
  const bool l1Zero = cu.slice->getMvdL1ZeroFlag();
  for (PredictionUnit& pu: traversePUs(cu))
  {
    MergeCtx mrgCtx;
    if (pu.mergeFlag)
    {
      PU::getInterMergeCandidates(pu, mrgCtx, 0, -1);
      mrgCtx.setMergeInfo(pu, pu.mergeIdx);
    }
    else
    {
      const int precision = amvrPrecision(cu);
      for (int l = 0; l < 2; l++)
      {
        if (pu.interDir == (l == 0 ? 2 : 1))
        {
          continue;
        }
        AMVPInfo info;
        if (l == 0 && isIBC(cu))
        {
          PU::fillIBCMvpCand(pu, info);
        }
        else
        {
          PU::fillMvpCand(pu, RefPicList(l), pu.refIdx[l], info);
        }
        CHECK(pu.mvpIdx[l] >= AMVP_MAX_NUM_CANDS, "Predictor index " << int(pu.mvpIdx[l]) << " out of range");
        pu.mvpNum[l]   = uint8_t(info.numCand);
        const Mv& pred = info.mvCand[pu.mvpIdx[l]];
        if (l == 1 && pu.interDir == 3 && l1Zero)
        {
          pu.mvd[l].setZero();
          pu.mv[l] = pred;
          continue;
        }
        pu.mv[l]  = roundMvToPrecision(pu.mv[l], precision);
        pu.mvd[l] = Mv(pu.mv[l].hor - pred.hor, pu.mv[l].ver - pred.ver);
      }
    }
    PU::spanMotionInfo(pu, mrgCtx);
  }
}
}   // namespace CU
