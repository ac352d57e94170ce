/*
 * Builds the affine merge candidate list of a prediction unit and turns a unit's control-point
 * vectors into per-4x4 motion. getAffineMergeCand clears every entry, then adds in order the
 * sub-block temporal candidate, up to two candidates inherited from affine neighbours, the
 * candidates built from corner motion, and finally zero candidates. Every stage works on the same
 * AffineMergeCtx, writing candidate n into slots 2n and 2n+1 and raising numValidCand. Each stage
 * stops once the list is full or the entry at mrgCandIdx has been written. AffineDeltas turns
 * control points into per-sample slopes, which xInheritedAffineMv and setAllAffineMv then evaluate
 * at other positions.
 */
#include "AffineMergeTools.h"

#include "AffineSpread.h"
#include "MergeTools.h"
#include "Picture.h"
#include "PreCalcValues.h"
#include "Rom.h"
#include "UnitTools.h"

#include <algorithm>

namespace
{
bool isBSlice(const Slice& slice) { return slice.getSliceType() == B_SLICE; }

// The affine model of a unit as per-sample changes in 1/128 of a vector
// unit: along a row (hor) and down a column (ver).
struct AffineDeltas
{
  // With the 1/128 scale, AFFINE_SHIFT is 7. For a 16-wide unit (log2W 4) whose right corner is 32
  // to the right of lt, horX = 32 << 3 = 256, which is 2 vector units per sample.
  int64_t horX = 0, horY = 0, verX = 0, verY = 0;

  AffineDeltas(const Mv& lt, const Mv& rt, const Mv& lb, int log2W, int log2H, bool sixParam)
  {
    horX = shiftLeft(int64_t(rt.hor) - lt.hor, AFFINE_SHIFT - log2W);
    horY = shiftLeft(int64_t(rt.ver) - lt.ver, AFFINE_SHIFT - log2W);
    if (sixParam)
    {
      verX = shiftLeft(int64_t(lb.hor) - lt.hor, AFFINE_SHIFT - log2H);
      verY = shiftLeft(int64_t(lb.ver) - lt.ver, AFFINE_SHIFT - log2H);
    }
    else
    {
      // The four-parameter model allows only rotation and zoom, so the vertical slope is the
      // horizontal slope turned a quarter.
      verX = -horY;
      verY = horX;
    }
  }

  // The vector at offset (dx, dy) from the control point lt, clipped to 18 bits.
  Mv at(const Mv& lt, int64_t dx, int64_t dy) const
  {
    // Offsets are in samples. With lt.hor 10, horX 256 and dx 8: 1280 + 2048 = 3328, and rounding
    // by 7 bits gives 26.
    const int64_t x = shiftLeft(lt.hor, AFFINE_SHIFT) + horX * dx + verX * dy;
    const int64_t y = shiftLeft(lt.ver, AFFINE_SHIFT) + horY * dx + verY * dy;
    return Mv(clipMvComp18(roundAffineComp(x, AFFINE_SHIFT)), clipMvComp18(roundAffineComp(y, AFFINE_SHIFT)));
  }
};

// Corner motion of a constructed candidate: the first inter neighbour among
// the positions, without region or same-unit rules.
bool xCornerMotion(const PredictionUnit& pu, std::initializer_list<Position> positions, MotionInfo& mi, int8_t& gbi)
{
  // When no position qualifies, mi is left untouched, gbi keeps the default and the corner is
  // reported unavailable.
  gbi = GBI_DEFAULT;
  for (const Position& pos: positions)
  {
    const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, pu.chType);
    if (nb != nullptr && CU::isInter(*nb->cu))
    {
      mi  = nb->getMotionInfo(pos);
      gbi = int8_t(nb->cu->gbiIdx);
      return true;
    }
  }
  return false;
}

const PredictionUnit* xAffineNeighbour(const PredictionUnit& pu, const Position& pos)
{
  // Only affine neighbours coded with the default merge type can pass on their model; any other
  // neighbour counts as absent.
  const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, pu.chType);
  return nb != nullptr && nb->cu->affine && nb->mergeType == MRG_TYPE_DEFAULT_N ? nb : nullptr;
}

Position xColPos(const PredictionUnit& pu, int x, int y)
{
  clipColPos(x, y, pu);
  // The clipped position is snapped to the top-left of its 8x8 block, so (45, 19) becomes (40,
  // 16).
  return Position((x >> 3) << 3, (y >> 3) << 3);
}

void xSetCand(AffineMergeCtx& ctx, int n, const MvField cp0[3], const MvField cp1[3])
{
  for (int k = 0; k < 3; k++)
  {
    // Candidate n keeps list 0 in slot 2n and list 1 in slot 2n+1, with three control points in
    // each slot.
    ctx.candMvField[n << 1][k]       = cp0[k];
    ctx.candMvField[(n << 1) + 1][k] = cp1[k];
  }
}

// The sub-block temporal candidate; true when the list is done.
bool xAddSubPuTemporalCand(const PredictionUnit& pu, AffineMergeCtx& ctx, int mrgCandIdx)
{
  const Slice& slice = *pu.cu->slice;
  CHECK_AT(ctx.mergeCtx == nullptr || ctx.mergeCtx->subPuMotion.area() == 0 || ctx.mergeCtx->subPuMotion.buf == nullptr,
           "getAffineMergeCand", UNIT_TOOLS_MSG_PATH, 3250, "Buffer not initialized");
  // The work happens in a local merge context, so the caller's merge candidates are left alone.
  // Its sub-block motion is reset to a default MotionInfo before derivation fills it.
  MergeCtx local = *ctx.mergeCtx;
  local.subPuMotion.fill(MotionInfo());

  // When the left neighbour A1 exists, it becomes candidate 0 and the temporal candidate is
  // derived into slot 1. With n != 0, getInterMergeSubPuMvpCand reads candidate 0's vector as the
  // shift into the collocated picture.
  const Position        posA1 = pu.Y().bottomLeft().offset(-1, 0);
  const PredictionUnit* a1    = PU::getMergeNeighbour(pu, posA1, true);
  int                   pos   = 0;
  if (a1 != nullptr)
  {
    PU::setMergeCandFromMotion(local, 0, a1->getMotionInfo(posA1), *a1->cu, isBSlice(slice));
    pos = 1;
  }
  bool flag = true;
  if (!PU::getInterMergeSubPuMvpCand(pu, local, flag, pos, 0))
  {
    return false;
  }
  const int     n      = ctx.numValidCand;
  // All three control points take the same vector, because the real motion sits per sub-block in
  // the sub-block buffer.
  const MvField l0[3]  = { local.candMvField[pos << 1], local.candMvField[pos << 1], local.candMvField[pos << 1] };
  const MvField l1[3]  = { local.candMvField[(pos << 1) + 1], local.candMvField[(pos << 1) + 1],
                           local.candMvField[(pos << 1) + 1] };
  xSetCand(ctx, n, l0, l1);
  ctx.candInterDir[n]   = local.candInterDir[pos];
  ctx.candAffineType[n] = AFFINE_MODEL_NUM;
  ctx.candMergeType[n]  = MRG_TYPE_SUBPU_ATMVP;
  // The return comes before the count: a list stopped here reports no candidate.
  if (n == mrgCandIdx)
  {
    return true;
  }
  ctx.numValidCand++;
  return ctx.numValidCand == ctx.maxNumCand;
}

// The inherited candidates; true when the list is done.
bool xAddInheritedCands(const PredictionUnit& pu, AffineMergeCtx& ctx, int mrgCandIdx)
{
  const bool            isB = isBSlice(*pu.cu->slice);
  const PredictionUnit* nbs[2];
  int                   num = getAvailableAffineNeighboursForLeftPredictor(pu, nbs);
  num                       = getAvailableAffineNeighboursForAbovePredictor(pu, nbs, num);
  for (int i = 0; i < num; i++)
  {
    const PredictionUnit& nb = *nbs[i];
    // xInheritedAffineMv reads pu.cu->affineType to decide whether to derive the third corner. The
    // neighbour's type must therefore be set before that call.
    pu.cu->affineType        = nb.cu->affineType;
    Mv mv[2][3];
    // An interDir of 2 means list 1 only, so list 0 is skipped. List 1 is derived only in B slices
    // and only when the neighbour is not list-0-only.
    if (nb.interDir != 2)
    {
      PU::xInheritedAffineMv(pu, &nb, REF_PIC_LIST_0, mv[0]);
    }
    if (isB && nb.interDir != 1)
    {
      PU::xInheritedAffineMv(pu, &nb, REF_PIC_LIST_1, mv[1]);
    }
    const int n = ctx.numValidCand;
    for (int k = 0; k < 3; k++)
    {
      ctx.candMvField[n << 1][k].setMvField(mv[0][k], nb.refIdx[0]);
      ctx.candMvField[(n << 1) + 1][k].setMvField(mv[1][k], nb.refIdx[1]);
    }
    ctx.candInterDir[n]   = nb.interDir;
    ctx.candAffineType[n] = AffineModel(nb.cu->affineType);
    ctx.candGbiIdx[n]     = nb.cu->gbiIdx;
    // As with the temporal candidate, reaching the requested index returns before the count is
    // raised.
    if (n == mrgCandIdx)
    {
      return true;
    }
    ctx.numValidCand++;
    if (ctx.numValidCand == ctx.maxNumCand)
    {
      return true;
    }
  }
  return false;
}

// The constructed candidates; true when the list is done.
bool xAddConstructedCands(const PredictionUnit& pu, AffineMergeCtx& ctx, int mrgCandIdx)
{
  const Slice&    slice = *pu.cu->slice;
  const CompArea& y     = pu.Y();
  // Corners 0, 1 and 2 (top-left, top-right, bottom-left) come from spatial neighbours tried in
  // order. Corner 3 (bottom-right) comes from collocated motion with reference index 0.
  MotionInfo      mi[4];
  bool            avail[4] = {};
  int8_t          gbi[4]   = { GBI_DEFAULT, GBI_DEFAULT, GBI_DEFAULT, GBI_DEFAULT };
  const Position  tl       = y.topLeft();
  const Position  tr       = y.topRight();
  const Position  bl       = y.bottomLeft();
  avail[0] = xCornerMotion(pu, { tl.offset(-1, -1), tl.offset(0, -1), tl.offset(-1, 0) }, mi[0], gbi[0]);
  avail[1] = xCornerMotion(pu, { tr.offset(0, -1), tr.offset(1, -1) }, mi[1], gbi[1]);
  avail[2] = xCornerMotion(pu, { bl.offset(-1, 0), bl.offset(-1, 1) }, mi[2], gbi[2]);
  if (slice.getEnableTMVPFlag() && PU::isBottomRightColUsable(pu))
  {
    const Position c0 = y.bottomRight().offset(1, 1);
    Mv             mv;
    if (PU::getColocatedMVP(pu, REF_PIC_LIST_0, c0, mv, 0))
    {
      mi[3].mv[0]     = mv;
      mi[3].refIdx[0] = 0;
      mi[3].interDir |= 1;
    }
    if (isBSlice(slice) && PU::getColocatedMVP(pu, REF_PIC_LIST_1, c0, mv, 0))
    {
      mi[3].mv[1]     = mv;
      mi[3].refIdx[1] = 0;
      mi[3].interDir |= 2;
    }
    // The bottom-right corner counts as available when either list found a collocated vector.
    avail[3] = mi[3].interDir != 0;
  }

  // [model] corners used, then their number
  static const int corners[6][4] = { { 0, 1, 2, 3 }, { 0, 1, 3, 2 }, { 0, 2, 3, 1 },
                                     { 1, 2, 3, 0 }, { 0, 1, 2, 3 }, { 0, 2, 1, 3 } };
  static const int numCorners[6] = { 3, 3, 3, 3, 2, 2 };
  // Models 0 to 3 use three corners and a six-parameter model; models 4 and 5 use two corners.
  // Without sps_affine_type_flag, the loop starts at 4, so only four-parameter models are tried.
  // Model 3 takes corner 1's gbi because corner 0 is not among its corners.
  for (int model = slice.getSPS()->sps_affine_type_flag ? 0 : 4; model < 6; model++)
  {
    int idx[4] = { corners[model][0], corners[model][1], corners[model][2], corners[model][3] };
    PU::getAffineControlPointCand(pu, mi, avail, idx, model == 3 ? gbi[1] : gbi[0], model, numCorners[model], ctx);
    // getAffineControlPointCand raises the count after it writes an entry. Here the requested
    // entry is therefore done once numValidCand - 1 equals mrgCandIdx, unlike the earlier stages.
    if (ctx.numValidCand == ctx.maxNumCand || (ctx.numValidCand != 0 && ctx.numValidCand - 1 == mrgCandIdx))
    {
      return true;
    }
  }
  return false;
}
}   // namespace

void clipColPos(int& posX, int& posY, const PredictionUnit& pu)
{
  const PreCalcValues& pcv  = *pu.cs->preCalc;
  const Position       pos  = pu.lumaPos();
  const int            size = int(pcv.ctuWidth);
  // (cx, cy) is the top-left of the unit's CTU. x may reach up to 4 columns past the CTU's right
  // edge; y stays within the CTU row; both stay inside the picture. With 128-sample CTUs, pos.x
  // 200 and posX 300, cx is 128 and posX becomes min(W-1, 259, 300) = 259.
  const int            cx   = (pos.x >> pcv.ctuWidthLog2) << pcv.ctuWidthLog2;
  const int            cy   = (pos.y >> pcv.ctuHeightLog2) << pcv.ctuHeightLog2;
  posX = std::min({ int(pcv.lumaWidth) - 1, cx + size + 3, std::max(cx, posX) });
  posY = std::min({ int(pcv.lumaHeight) - 1, cy + int(pcv.ctuHeight) - 1, std::max(cy, posY) });
}

bool deriveScaledMotionTemporal(const Slice& slice, const Position& colPos, const Picture* colPic,
                                const RefPicList list, Mv& mv, const RefPicList fetch)
{
  const MotionInfo& mi       = colPic->cs->getMotionInfo(colPos);
  const Slice*      colSlice = getSliceOfPicture(*colPic, mi.sliceIdx);
  CHECK_AT(colSlice == nullptr, "deriveScaledMotionTemporal", UNIT_TOOLS_MSG_PATH, 3638,
           "Couldn't find the colocated slice");

  const bool isColPic = colPic == getColocatedPicture(slice);
  const bool lowDelay = slice.getCheckLDC();
  // In low delay, or for the collocated picture itself, the requested list is read first;
  // otherwise the list opposite fetch is read. The fallback to the other list is skipped only when
  // the delay is not low and colPic is the collocated picture.
  int        colList  = lowDelay || isColPic ? int(list) : 1 - int(fetch);
  if (mi.refIdx[colList] < 0 && (lowDelay || !isColPic))
  {
    colList = 1 - colList;
  }
  const int colRefIdx = mi.refIdx[colList];
  if (colRefIdx < 0 || slice.getNumRefIdx(list) <= 0)
  {
    return false;
  }
  const int colPOC    = colSlice->getPOC();
  const int colRefPOC = colSlice->getRefPOC(RefPicList(colList), colRefIdx);
  // A collocated vector that points at its own picture has no POC distance to scale by, so it is
  // rejected.
  if (colPOC == colRefPOC)
  {
    return false;
  }
  mv                   = Mv(roundMvComp(mi.mv[colList].hor), roundMvComp(mi.mv[colList].ver));
  const int curRefPOC  = slice.getRefPOC(list, 0);
  // Scaling happens only when the two POC distances differ. For example, a collocated distance of
  // 4 against a current distance of 2 gives a factor of about one half.
  if (int64_t(colPOC) - colRefPOC != int64_t(slice.getPOC()) - curRefPOC)
  {
    mv = scaleMv(mv, PU::getDistScaleFactor(slice.getPOC(), curRefPOC, colPOC, colRefPOC));
  }
  return true;
}

int getAvailableAffineNeighboursForLeftPredictor(const PredictionUnit& pu, const PredictionUnit* npu[])
{
  const Position bl = pu.Y().bottomLeft();
  // Below-left is tried before left. Only the first affine neighbour found is kept, so at most one
  // entry is added.
  for (const Position& pos: { bl.offset(-1, 1), bl.offset(-1, 0) })
  {
    if (const PredictionUnit* nb = xAffineNeighbour(pu, pos))
    {
      npu[0] = nb;
      return 1;
    }
  }
  return 0;
}

int getAvailableAffineNeighboursForAbovePredictor(const PredictionUnit& pu, const PredictionUnit* npu[],
                                                  int numAffNeighLeft)
{
  const Position tr = pu.Y().topRight();
  const Position tl = pu.Y().topLeft();
  // Above-right, then above, then above-left are tried. The first affine one is appended after the
  // left entry, if there is one.
  for (const Position& pos: { tr.offset(1, -1), tr.offset(0, -1), tl.offset(-1, -1) })
  {
    if (const PredictionUnit* nb = xAffineNeighbour(pu, pos))
    {
      npu[numAffNeighLeft] = nb;
      return numAffNeighLeft + 1;
    }
  }
  return numAffNeighLeft;
}

namespace PU
{
void getAffineMergeCand(const PredictionUnit& pu, AffineMergeCtx& ctx, const int mrgCandIdx)
{
  const Slice& slice = *pu.cu->slice;
  const SPS&   sps   = *slice.getSPS();
  const int    max   = int(slice.getMaxNumAffineMergeCand());
  for (int i = 0; i < max; i++)
  {
    for (int k = 0; k < 3; k++)
    {
      ctx.candMvField[i << 1][k].setMvField(Mv(), -1);
      ctx.candMvField[(i << 1) + 1][k].setMvField(Mv(), -1);
    }
    ctx.candInterDir[i]   = 0;
    ctx.candAffineType[i] = AFFINEMODEL_4PARAM;
    ctx.candMergeType[i]  = MRG_TYPE_DEFAULT_N;
    ctx.candGbiIdx[i]     = GBI_DEFAULT;
  }
  ctx.numValidCand = 0;
  ctx.maxNumCand   = max;

  // A random-access picture whose first list-0 reference is itself skips the temporal candidate.
  const bool refIsSelf = slice.getPOC() == slice.getRefPOC(REF_PIC_LIST_0, 0) && slice.getRapPicFlag();
  if (sps.sps_sbtmvp_enabled_flag && slice.getEnableTMVPFlag() && !refIsSelf
      && xAddSubPuTemporalCand(pu, ctx, mrgCandIdx))
  {
    return;
  }
  if (sps.sps_affine_enabled_flag
      && (xAddInheritedCands(pu, ctx, mrgCandIdx) || xAddConstructedCands(pu, ctx, mrgCandIdx)))
  {
    return;
  }

  const bool isB = isBSlice(slice);
  // The zero candidates use reference index 0. List 1 is set only in B slices; in P slices it
  // keeps the -1 from the reset. The loop stops at the requested index without counting it.
  for (int n = ctx.numValidCand; n < max; n++)
  {
    for (int k = 0; k < 3; k++)
    {
      ctx.candMvField[n << 1][k].setMvField(Mv(), 0);
      if (isB)
      {
        ctx.candMvField[(n << 1) + 1][k].setMvField(Mv(), 0);
      }
    }
    ctx.candInterDir[n]   = isB ? 3 : 1;
    ctx.candAffineType[n] = AFFINEMODEL_4PARAM;
    if (n == mrgCandIdx)
    {
      return;
    }
    ctx.numValidCand++;
  }
}

bool getInterMergeSubPuMvpCand(const PredictionUnit& pu, MergeCtx& ctx, bool& lastSbtmvpFlag, const int n,
                               int noFill)
{
  const Slice&     slice  = *pu.cu->slice;
  const bool       isB    = isBSlice(slice);
  // In B slices, fetch is list 0 when the collocated picture comes from list 1 (getColFromL0Flag
  // false), and list 1 otherwise.
  RefPicList       fetch  = isB ? RefPicList(1 - int(slice.getColFromL0Flag())) : REF_PIC_LIST_0;
  const Picture*   colPic = getColocatedPicture(slice);
  if (colPic == nullptr)
  {
    return false;
  }

  Mv tempMv;
  if (n != 0)
  {
    const MvField& f0 = ctx.candMvField[0];
    const MvField& f1 = ctx.candMvField[1];
    // Candidate 0's vector shifts the search only when its reference picture is the collocated
    // picture. List 0 is checked first, so it wins over list 1.
    if ((ctx.candInterDir[0] & 1) != 0 && slice.getRefPic(REF_PIC_LIST_0, f0.refIdx) == colPic)
    {
      tempMv = f0.mv;
      fetch  = REF_PIC_LIST_0;
    }
    else if ((ctx.candInterDir[0] & 2) != 0 && isB && slice.getRefPic(REF_PIC_LIST_1, f1.refIdx) == colPic)
    {
      tempMv = f1.mv;
      fetch  = REF_PIC_LIST_1;
    }
  }
  // Whole samples by arithmetic shift: (-1, -1) moves the centre by one sample.
  const int       tx = tempMv.hor >> 4;
  const int       ty = tempMv.ver >> 4;
  const CompArea& y  = pu.Y();
  // Sub-blocks are 8x8, except that a side under 16 is covered in one piece. A 32x8 unit gives
  // four 8x8 sub-blocks; an 8x32 unit gives four 8-high sub-blocks.
  const int       sw = y.width < 16 ? int(y.width) : 8;
  const int       sh = y.height < 16 ? int(y.height) : 8;

  const Position    centre = xColPos(pu, y.x + tx + int(y.width / 2), y.y + ty + int(y.height / 2));
  const MotionInfo& colMi  = colPic->cs->getMotionInfo(centre);
  // Without inter, non-IBC motion at the shifted centre there is no temporal candidate at all.
  if (!colMi.isInter || colMi.isIBC)
  {
    return false;
  }
  // The centre motion sets the candidate's default for each list: reference 0 where scaling
  // succeeded, -1 otherwise.
  ctx.candInterDir[n] = 0;
  for (int l = 0; l < (isB ? 2 : 1); l++)
  {
    Mv         mv;
    MvField&   field = ctx.candMvField[(n << 1) + l];
    if (deriveScaledMotionTemporal(slice, centre, colPic, RefPicList(l), mv, fetch))
    {
      field.setMvField(mv, 0);
      ctx.candInterDir[n] |= uint8_t(1 << l);
      ctx.candGbiIdx[n] = GBI_DEFAULT;
      lastSbtmvpFlag    = false;
    }
    else
    {
      field.setMvField(Mv(), -1);
    }
  }
  if (ctx.candInterDir[n] == 0)
  {
    return false;
  }
  // With noFill 1, only the candidate is wanted, so the per-sub-block fill is skipped.
  if (noFill == 1)
  {
    return true;
  }

  // The buffer is in 4x4 units, so a unit of size W x H needs W/4 x H/4 entries.
  CHECK(ctx.subPuMotion.width < y.width >> 2 || ctx.subPuMotion.height < y.height >> 2,
        "Sub-block motion buffer smaller than the unit");
  const bool restricted = isBipredRestriction(pu);
  for (int sy = y.y; sy < y.y + int(y.height); sy += sh)
  {
    for (int sx = y.x; sx < y.x + int(y.width); sx += sw)
    {
      const Position pos = xColPos(pu, sx + sw / 2 + tx, sy + sh / 2 + ty);
      MotionInfo     mi;
      mi.isInter         = true;
      mi.sliceIdx        = uint16_t(slice.getSliceIndex());
      const MotionInfo& col = colPic->cs->getMotionInfo(pos);
      bool              found = false;
      if (col.isInter && !col.isIBC)
      {
        for (int l = 0; l < (isB ? 2 : 1); l++)
        {
          Mv mv;
          if (deriveScaledMotionTemporal(slice, pos, colPic, RefPicList(l), mv, fetch))
          {
            mi.mv[l]     = mv;
            mi.refIdx[l] = 0;
            found        = true;
          }
        }
      }
      if (!found)
      {
        // Sub-blocks without usable collocated motion copy the centre's default fields, including
        // their -1 reference indices.
        for (int l = 0; l < 2; l++)
        {
          mi.mv[l]     = ctx.candMvField[(n << 1) + l].mv;
          mi.refIdx[l] = ctx.candMvField[(n << 1) + l].refIdx;
        }
      }
      mi.interDir = uint8_t((mi.refIdx[0] != -1 ? 1 : 0) + (mi.refIdx[1] != -1 ? 2 : 0));
      // Under the bi-prediction restriction, list 1 is dropped and the sub-block becomes
      // list-0-only.
      if (restricted && mi.interDir == 3)
      {
        mi.interDir  = 1;
        mi.refIdx[1] = -1;
        mi.mv[1].setZero();
      }
      // Coordinates and sizes are in 4x4 units, so an 8x8 sub-block fills 2x2 entries.
      ctx.subPuMotion.subBuf((sx - y.x) >> 2, (sy - y.y) >> 2, SizeType(sw >> 2), SizeType(sh >> 2)).fill(mi);
    }
  }
  return true;
}

void xInheritedAffineMv(const PredictionUnit& pu, const PredictionUnit* nb, RefPicList list, Mv rcMv[3])
{
  Mv              lt = nb->mvAffi[list][0];
  Mv              rt = nb->mvAffi[list][1];
  const Mv        lb = nb->mvAffi[list][2];
  const CompArea& n  = nb->Y();
  const CompArea& y  = pu.Y();
  int64_t         ny = n.y;
  // The neighbour qualifies when its bottom edge ends a CTU row and is the current unit's top
  // edge. With 128-sample CTUs, a neighbour at y 64 that is 64 high ends at 128, which matches a
  // unit starting at y 128.
  const int64_t   nBottom  = int64_t(n.y) + n.height;
  bool            sixParam = nb->cu->affineType == AFFINEMODEL_6PARAM;
  // A neighbour in the CTU row above is only known by its bottom row of
  // stored sub-block vectors, as a four-parameter model.
  if (nBottom % int64_t(pu.cs->sps->m_ctuSize) == 0 && nBottom == y.y)
  {
    // lb is not replaced here, but sixParam is false, so AffineDeltas never reads it.
    lt       = nb->getMotionInfo(Position(n.x, PosType(nBottom - 1))).mv[list];
    rt       = nb->getMotionInfo(Position(n.x + PosType(n.width) - 1, PosType(nBottom - 1))).mv[list];
    ny       = nBottom;
    sixParam = false;
  }
  const AffineDeltas d(lt, rt, lb, g_aucLog2[n.width], g_aucLog2[n.height], sixParam);
  // Offsets are measured from the neighbour's top-left corner, or from its bottom edge when the
  // bottom row was used. rcMv[1] sits at x + width, one sample past the last column.
  const auto corner = [&](int64_t px, int64_t py) { return d.at(lt, px - n.x, py - ny); };
  rcMv[0] = corner(y.x, y.y);
  rcMv[1] = corner(int64_t(y.x) + y.width, y.y);
  if (pu.cu->affineType == AFFINEMODEL_6PARAM)
  {
    rcMv[2] = corner(y.x, int64_t(y.y) + y.height);
  }
}

void getAffineControlPointCand(const PredictionUnit& pu, MotionInfo mi[4], bool isAvailable[4], int verIdx[4],
                               int8_t gbiIdx, int modelIdx, int verNum, AffineMergeCtx& ctx)
{
  // Every corner the model uses must be available; otherwise nothing is added and the count is
  // unchanged.
  for (int i = 0; i < verNum; i++)
  {
    if (!isAvailable[verIdx[i]])
    {
      return;
    }
  }
  CHECK(verNum != 2 && verNum != 3, "Invalid number of control points " << verNum);

  int     refIdx[2] = { -1, -1 };
  uint8_t dir       = 0;
  // A list is used only when every corner has the same reference index there, and that index is at
  // least 0.
  for (int l = 0; l < 2; l++)
  {
    const int r     = mi[verIdx[0]].refIdx[l];
    bool      equal = r >= 0;
    for (int i = 1; i < verNum && equal; i++)
    {
      equal = mi[verIdx[i]].refIdx[l] == r;
    }
    if (equal)
    {
      dir |= uint8_t(1 << l);
      refIdx[l] = r;
    }
  }
  if (dir == 0)
  {
    return;
  }

  Mv        cp[2][4];   // [list][corner]
  const int log2W = g_aucLog2[pu.Y().width];
  const int log2H = g_aucLog2[pu.Y().height];
  for (int l = 0; l < 2; l++)
  {
    if ((dir & (1 << l)) == 0)
    {
      continue;
    }
    Mv* c = cp[l];
    for (int i = 0; i < verNum; i++)
    {
      c[verIdx[i]] = mi[verIdx[i]].mv[l];
    }
    const auto sum = [](const Mv& a, const Mv& b, const Mv& s) {
      return clipMv18(Mv(a.hor + b.hor - s.hor, a.ver + b.ver - s.ver));
    };
    switch (modelIdx)
    {
    case 0:
    case 4: break;
    // The missing corner completes a parallelogram. With c0 (0,0), c1 (8,0) and c3 (8,8), model 1
    // gives c2 = (0,8).
    case 1: c[2] = sum(c[3], c[0], c[1]); break;
    case 2: c[1] = sum(c[3], c[0], c[2]); break;
    case 3: c[0] = sum(c[1], c[2], c[3]); break;
    case 5:
    {
      // Corner 1 is corner 2 turned a quarter about corner 0.
      const int     s  = AFFINE_SHIFT + log2W - log2H;
      // s scales the corner 0 to corner 2 offset by width over height. For a 16x8 unit, s is 8, so
      // c2 - c0 = (0,4) yields c1 = c0 + (8,0).
      const int64_t vx = shiftLeft(c[0].hor, AFFINE_SHIFT) + shiftLeft(int64_t(c[2].ver) - c[0].ver, s);
      const int64_t vy = shiftLeft(c[0].ver, AFFINE_SHIFT) - shiftLeft(int64_t(c[2].hor) - c[0].hor, s);
      c[1]             = clipMv18(Mv(int(roundAffineComp(vx, AFFINE_SHIFT)), int(roundAffineComp(vy, AFFINE_SHIFT))));
      break;
    }
    default: THROW_AT("getAffineControlPointCand", UNIT_TOOLS_MSG_PATH, 3124, "Invalid model index!\n");
    }
  }

  const int n = ctx.numValidCand;
  for (int l = 0; l < 2; l++)
  {
    for (int k = 0; k < 3; k++)
    {
      // An unused list gets zero vectors with reference -1.
      ctx.candMvField[(n << 1) + l][k].setMvField((dir & (1 << l)) != 0 ? cp[l][k] : Mv(), refIdx[l]);
    }
  }
  ctx.candInterDir[n]   = dir;
  ctx.candAffineType[n] = verNum == 2 ? AFFINEMODEL_4PARAM : AFFINEMODEL_6PARAM;
  // The gbi index is kept only for bi-prediction.
  ctx.candGbiIdx[n]     = dir == 3 ? uint8_t(gbiIdx) : GBI_DEFAULT;
  ctx.numValidCand++;
}

void setAllAffineMvField(PredictionUnit& pu, MvField* mvField, RefPicList list)
{
  setAllAffineMv(pu, mvField[0].mv, mvField[1].mv, mvField[2].mv, list, false);
  CHECK_AT(mvField[0].refIdx != mvField[1].refIdx || mvField[0].refIdx != mvField[2].refIdx, "setAllAffineMvField",
           UNIT_TOOLS_MSG_PATH, 3542, "Affine mv corners don't have the same refIdx.");
  // All three corners share the reference index, as the check above enforces.
  pu.refIdx[list] = mvField[0].refIdx;
}

void setAllAffineMv(PredictionUnit& pu, Mv lt, Mv rt, Mv lb, RefPicList list, bool clipCPMVs)
{
  const bool sixParam = pu.cu->affineType == AFFINEMODEL_6PARAM;
  if (clipCPMVs)
  {
    // The wrapped values are also the ones stored as control points below.
    lt = wrapMv18(lt);
    rt = wrapMv18(rt);
    if (sixParam)
    {
      lb = wrapMv18(lb);
    }
  }
  const CompArea&    y = pu.Y();
  const AffineDeltas d(lt, rt, lb, g_aucLog2[y.width], g_aucLog2[y.height], sixParam);
  // When the spread test succeeds, every 4x4 block takes the vector at the unit's centre instead
  // of its own centre.
  const bool spread = isSubblockVectorSpreadOverLimit(int(d.horX), int(d.horY), int(d.verX), int(d.verY), pu.interDir);

  AreaBuf<MotionInfo> mb = pu.getMotionBuf();
  for (uint32_t h = 0; h < y.height; h += 4)
  {
    for (uint32_t w = 0; w < y.width; w += 4)
    {
      // Each sub-block takes the vector at its centre, or all take the unit's centre.
      mb.at(int(w >> 2), int(h >> 2)).mv[list] =
        spread ? d.at(lt, y.width / 2, y.height / 2) : d.at(lt, int64_t(w) + 2, int64_t(h) + 2);
    }
  }
  pu.mvAffi[list][0] = lt;
  pu.mvAffi[list][1] = rt;
  pu.mvAffi[list][2] = lb;
}
}   // namespace PU
