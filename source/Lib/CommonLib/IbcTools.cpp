/*
 * Derives the block vectors of intra block copy: the merge list, the two predictors used in vector
 * coding, single neighbour predictors, and an encoder-side set of candidates. Merge candidates
 * come first from the left and above neighbours of the shared merge area, then from the history
 * list, and are then padded with zero vectors. The predictor pair is the first two merge
 * candidates, rounded to the unit's AMVR precision. The encoder set gathers the unique vectors of
 * IBC neighbours and history, then adds the vectors found by following each one to the block it
 * points at.
 */
#include "IbcTools.h"

#include "AmvpTools.h"
#include "MergeTools.h"
#include "PreCalcValues.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>

namespace
{
// An IBC merge neighbour: usable, in another merge estimation region, of
// another unit and IBC coded.
const PredictionUnit* xIbcNeighbour(const PredictionUnit& pu, const Position& pos)
{
  const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, pu.chType);
  if (nb == nullptr || !PU::isDiffMER(pu, *nb) || nb->cu == pu.cu || !CU::isIBC(*nb->cu))
  {
    return nullptr;
  }
  return nb;
}

const PredictionUnit* xLumaIbcUnit(const PredictionUnit& pu, const Position& pos)
{
  // Unlike xIbcNeighbour, this accepts any IBC luma unit, including one of the same CU or merge
  // region.
  const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, CHANNEL_TYPE_LUMA);
  return nb != nullptr && CU::isIBC(*nb->cu) ? nb : nullptr;
}

// Adds a vector unless present; false when the collection is full.
bool xAddUnique(Mv* list, int& n, const Mv& mv)
{
  // A duplicate still returns true, so only a full collection stops the callers.
  if (n >= IBC_NUM_CANDIDATES)
  {
    return false;
  }
  if (std::find(list, list + n, mv) == list + n)
  {
    list[n++] = mv;
  }
  return true;
}
}   // namespace

namespace PU
{
void getIBCMergeCandidates(const PredictionUnit& pu, MergeCtx& ctx, const int& mrgCandIdx)
{
  const Slice& slice    = *pu.cu->slice;
  const int    max      = int(slice.getMaxNumIBCMergeCand());
  // Without a parallel merge region, derivation stops as soon as candidate mrgCandIdx is written,
  // leaving later candidates unset.
  const bool   fastExit = slice.getPPS()->log2_parallel_merge_level_minus2 == 0;
  ctx.clearCandidates(max, MRG_TYPE_IBC);
  int cnt = 0;

  // The neighbours of the shared merge area, not of the unit itself.
  const Area     shared(pu.sharedRegionPos, pu.sharedRegionSize);
  const Position posA1 = shared.bottomLeft().offset(-1, 0);
  const Position posB1 = shared.topRight().offset(0, -1);

  // Candidates go to the even fields of candMvField (cnt << 1), which are the list 0 fields of
  // each pair. The lambda returns true to stop, either on reaching mrgCandIdx with fastExit or
  // once max candidates are written.
  const auto add = [&](const MotionInfo& mi) {
    ctx.candInterDir[cnt] = mi.interDir;
    ctx.candMvField[cnt << 1].setMvField(mi.mv[0], mi.refIdx[0]);
    if (cnt == mrgCandIdx && fastExit)
    {
      return true;
    }
    cnt++;
    return cnt == max;
  };

  const PredictionUnit* a1   = xIbcNeighbour(pu, posA1);
  const MotionInfo*     miA1 = a1 != nullptr ? &a1->getMotionInfo(posA1) : nullptr;
  if (miA1 != nullptr && add(*miA1))
  {
    return;
  }
  const PredictionUnit* b1 = xIbcNeighbour(pu, posB1);
  if (b1 != nullptr)
  {
    const MotionInfo& miB1 = b1->getMotionInfo(posB1);
    // B1 is dropped when its motion equals that of A1.
    if (!(miA1 != nullptr && *miA1 == miB1) && add(miB1))
    {
      return;
    }
  }
  if (addMergeHMVPCand(*pu.cs, ctx, fastExit, mrgCandIdx, uint32_t(max), cnt, cnt, false, 0, true, false))
  {
    return;
  }
  for (; cnt < max; cnt++)
  {
    // Pads the list with zero vectors that use list 0 only (interDir 1).
    ctx.candMvField[cnt << 1].setMvField(Mv(), IBC_REF_IDX);
    ctx.candInterDir[cnt] = 1;
    if (cnt == mrgCandIdx && fastExit)
    {
      return;
    }
  }
  ctx.numValidCand = cnt;
}

void fillIBCMvpCand(PredictionUnit& pu, AMVPInfo& info)
{
  MergeCtx local;
  for (MvField& f: local.candMvField)
  {
    f.setMvField(Mv(), -1);
  }
  // Passing index 1 lets the fast exit stop after two candidates. These sit in fields 0 and 2
  // because each candidate takes a pair of fields.
  getIBCMergeCandidates(pu, local, 1);
  info.mvCand[0] = local.candMvField[0].mv;
  info.mvCand[1] = local.candMvField[2].mv;
  info.numCand   = 2;
  // imv indexes m_amvrPrecIbc, so values above 2 are rejected.
  CHECK(pu.cu->imv >= 3, "IBC AMVR mode " << int(pu.cu->imv) << " out of range");
  for (Mv& mv: info.mvCand)
  {
    mv = roundMvToPrecision(mv, Mv::m_amvrPrecIbc[pu.cu->imv]);
  }
}

bool addIBCMVPCand(const PredictionUnit& pu, const Position& pos, const MvpDir& dir, AMVPInfo& info)
{
  const Position        nbPos = getNeighbourPos(pos, dir);
  const PredictionUnit* nb    = pu.cs->getPURestricted(nbPos, pu, pu.chType);
  // Adds the neighbour's list 0 vector without checking for duplicates. It returns false when the
  // neighbour is missing or not IBC, or when the list is full.
  if (nb == nullptr || !CU::isIBC(*nb->cu) || info.numCand >= AMVP_MAX_NUM_CANDS_MEM)
  {
    return false;
  }
  info.mvCand[info.numCand++] = nb->getMotionInfo(nbPos).mv[0];
  return true;
}

bool getDerivedBV(PredictionUnit& pu, const Mv& bv, Mv& derived)
{
  const SPS&    sps = *pu.cs->sps;
  // Works in 64 bits so the sum cannot overflow before it is tested against the maximum picture
  // size.
  const int64_t x   = int64_t(pu.lx()) + bv.hor;
  const int64_t y   = int64_t(pu.ly()) + bv.ver;
  if (x < 0 || y < 0 || x >= int64_t(sps.pic_width_max_in_luma_samples)
      || y >= int64_t(sps.pic_height_max_in_luma_samples))
  {
    return false;
  }
  const PredictionUnit* ref = pu.cs->getPU(Position(PosType(x), PosType(y)), CHANNEL_TYPE_LUMA);
  if (ref == nullptr || !CU::isIBC(*ref->cu))
  {
    return false;
  }
  // Chains two displacements. A bv of (-16, 0) that lands on an IBC unit whose bv is (-8, -4)
  // gives (-24, -4).
  derived = Mv(bv.hor + ref->bv.hor, bv.ver + ref->bv.ver);
  return true;
}

void getIbcMVPsEncOnly(PredictionUnit& pu, Mv* mvPred, int& nbPred)
{
  const PreCalcValues& pcv = *pu.cs->preCalc;
  const CompArea&      y   = pu.Y();
  nbPred                   = 0;
  const auto addBvAt = [&](const Position& pos) {
    if (const PredictionUnit* nb = xLumaIbcUnit(pu, pos))
    {
      xAddUnique(mvPred, nbPred, nb->bv);
    }
  };
  addBvAt(y.topLeft().offset(-1, -1));
  // i runs up to width / minCuWidth inclusive, so one position past the top-right is also tried.
  // Width 16 with minCuWidth 4 gives five positions.
  for (uint32_t i = 0; i <= y.width / pcv.minCuWidth; i++)
  {
    addBvAt(y.topLeft().offset(PosType(i * pcv.minCuWidth), -1));
  }
  for (uint32_t i = 0; i <= y.height / pcv.minCuHeight; i++)
  {
    addBvAt(y.topLeft().offset(-1, PosType(i * pcv.minCuHeight)));
  }
  for (const MotionInfo& mi: pu.cs->hmvpIbcCands)
  {
    xAddUnique(mvPred, nbPred, mi.bv);
  }
  // Chains through the blocks the vectors point at, until nothing new appears.
  int expanded = 0;
  // Each pass expands the vectors the previous pass added. The loop ends when a pass adds nothing,
  // and the function returns as soon as the collection is full.
  while (expanded < nbPred)
  {
    const int end = nbPred;
    for (; expanded < end; expanded++)
    {
      Mv derived;
      if (getDerivedBV(pu, mvPred[expanded], derived) && !xAddUnique(mvPred, nbPred, derived))
      {
        return;
      }
    }
  }
}
}   // namespace PU
