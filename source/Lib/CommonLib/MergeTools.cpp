/*
 * Builds the regular merge list in a fixed order: spatial neighbours A1, B1, B0, A0 and B2, then
 * the temporal, history, pairwise-average and zero candidates. Each candidate is written into a
 * caller-owned MergeCtx. When merge estimation regions are 4x4, building stops as soon as the
 * candidate at mrgCandIdx exists. The temporal candidate reads the collocated picture's motion on
 * an 8x8 grid, rounds each component through a mantissa/exponent form and scales it by POC
 * distances. The remaining helpers clip, wrap and scale 18-bit vectors, take MMVD bases from a
 * finished list and strip list 1 from bi-predicted candidates of small blocks.
 */
#include "MergeTools.h"

#include "Picture.h"
#include "PreCalcValues.h"
#include "Rom.h"
#include "UnitTools.h"

#include <algorithm>
#include <cstdlib>

namespace
{
bool isBSlice(const Slice& slice) { return slice.getSliceType() == B_SLICE; }

// The lists stop at the merge index only with 4x4 merge estimation regions;
// with larger regions they are always built to the end.
bool canFastExit(const PredictionUnit& pu) { return pu.cu->slice->getPPS()->log2_parallel_merge_level_minus2 == 0; }

// Adds the temporal candidate; true when it was added.
bool xAddTemporalCand(const PredictionUnit& pu, MergeCtx& ctx, int cnt)
{
  const Slice&    slice = *pu.cu->slice;
  const CompArea& y     = pu.Y();
  // C0 is the sample just past the bottom-right corner and C1 is the block centre. For a 16x8
  // block at (32, 16), C0 is (48, 24) and C1 is (40, 20).
  const Position  posC0 = y.bottomRight().offset(1, 1);
  const Position  posC1 = y.topLeft().offset(PosType(y.width / 2), PosType(y.height / 2));
  const bool      c0    = PU::isBottomRightColUsable(pu);

  uint8_t dir = 0;
  // P slices fill only list 0. B slices try each list on its own, so dir ends as 1, 2 or 3.
  for (int l = 0; l < (isBSlice(slice) ? 2 : 1); l++)
  {
    const RefPicList list = RefPicList(l);
    Mv               mv;
    // Every lookup targets reference index 0. C1 is tried per list, so list 0 may come from C0 and
    // list 1 from C1.
    if ((c0 && PU::getColocatedMVP(pu, list, posC0, mv, 0)) || PU::getColocatedMVP(pu, list, posC1, mv, 0))
    {
      ctx.candMvField[(cnt << 1) + l].setMvField(mv, 0);
      dir |= uint8_t(1 << l);
    }
  }
  // If no list found motion, the slot is left unmarked. Returning false makes the caller skip
  // counted(), so the next stage reuses the slot.
  if (dir == 0)
  {
    return false;
  }
  ctx.candInterDir[cnt] = dir;
  ctx.candGbiIdx[cnt]   = GBI_DEFAULT;
  ctx.candHalfPel[cnt]  = false;
  return true;
}

// The average of the first two candidates; true when it was added.
bool xAddPairwiseCand(const Slice& slice, MergeCtx& ctx, int cnt)
{
  MvField* cand = &ctx.candMvField[cnt << 1];
  // Both lists start unused, so a list that neither source fills keeps refIdx -1 and the zero
  // vector.
  cand[0].setMvField(Mv(), -1);
  cand[1].setMvField(Mv(), -1);
  // The half-sample flag carries over only when the first two candidates agree on it.
  ctx.candHalfPel[cnt] = ctx.candHalfPel[0] == ctx.candHalfPel[1] ? ctx.candHalfPel[0] : false;

  uint8_t dir = 0;
  for (int l = 0; l < (isBSlice(slice) ? 2 : 1); l++)
  {
    // Candidates 0 and 1 occupy entries 0/1 and 2/3 of candMvField, so l and 2 + l are the same
    // list of the two candidates.
    const MvField& f0 = ctx.candMvField[l];
    const MvField& f1 = ctx.candMvField[2 + l];
    if (f0.refIdx >= 0 && f1.refIdx >= 0)
    {
      // The second candidate's reference picture is not looked at.
      int hor = f0.mv.hor + f1.mv.hor;
      int ver = f0.mv.ver + f1.mv.ver;
      // The summed components are halved by roundAffineMv with a shift of 1, and the result keeps
      // the first candidate's reference index.
      roundAffineMv(hor, ver, 1);
      cand[l].setMvField(Mv(hor, ver), f0.refIdx);
    }
    else if (f0.refIdx >= 0)
    {
      cand[l].setMvField(f0.mv, f0.refIdx);
    }
    else if (f1.refIdx >= 0)
    {
      cand[l].setMvField(f1.mv, f1.refIdx);
    }
    else
    {
      continue;
    }
    dir |= uint8_t(1 << l);
  }
  // In a P slice where neither of the first two candidates uses list 0, dir stays 0 and the caller
  // does not count the slot.
  ctx.candInterDir[cnt] = dir;
  return dir != 0;
}

void xAddZeroCands(const Slice& slice, MergeCtx& ctx, int cnt, int max)
{
  const bool isB = isBSlice(slice);
  // n is the number of reference indices the zero candidates cycle through. In B slices it is the
  // smaller of the two list sizes.
  const int  n   = isB ? std::min(slice.getNumRefIdx(REF_PIC_LIST_0), slice.getNumRefIdx(REF_PIC_LIST_1))
                       : slice.getNumRefIdx(REF_PIC_LIST_0);
  int r = 0;
  int k = 0;
  for (; cnt < max; cnt++)
  {
    ctx.candInterDir[cnt] = 1;
    ctx.candGbiIdx[cnt]   = GBI_DEFAULT;
    ctx.candHalfPel[cnt]  = false;
    ctx.candMvField[cnt << 1].setMvField(Mv(), r);
    if (isB)
    {
      ctx.candInterDir[cnt] = 3;
      ctx.candMvField[(cnt << 1) + 1].setMvField(Mv(), r);
    }
    // A P-slice zero candidate whose list-0 reference has the current POC is marked as an IBC
    // candidate.
    if (ctx.candInterDir[cnt] == 1 && slice.getRefPOC(REF_PIC_LIST_0, r) == slice.getPOC())
    {
      ctx.candMergeType[cnt] = MRG_TYPE_IBC;
    }
    // With n = 2 the reference indices run 0, 1, 0, 0, and so on. Once k reaches n - 1 it stops
    // growing, so every later slot uses reference 0.
    if (k == n - 1)
    {
      r = 0;
    }
    else
    {
      r++;
      k++;
    }
  }
}
}   // namespace

// Taking an int64_t lets callers pass sums or products of 32-bit components without overflow
// before the clip.
int clipMvComp18(int64_t v) { return int(std::min<int64_t>(MV_MAX, std::max<int64_t>(MV_MIN, v))); }

Mv clipMv18(const Mv& mv) { return Mv(clipMvComp18(mv.hor), clipMvComp18(mv.ver)); }

const Slice* getSliceOfPicture(const Picture& pic, unsigned sliceIdx)
{
  // This is a linear search that skips null entries and returns the first slice with a matching
  // index.
  for (const Slice* s: pic.slices)
  {
    if (s != nullptr && s->getSliceIndex() == sliceIdx)
    {
      return s;
    }
  }
  return nullptr;
}

const Picture* getColocatedPicture(const Slice& slice)
{
  // In B slices, colFromL0Flag 1 selects list 0 and 0 selects list 1. P slices always use list 0.
  const RefPicList list =
    slice.getSliceType() == B_SLICE ? RefPicList(1 - int(slice.getColFromL0Flag())) : REF_PIC_LIST_0;
  const Picture* pic = slice.getRefPic(list, int(slice.getColRefIdx()));
  // A picture without a coding structure has no motion to read, so it is reported as absent.
  return pic != nullptr && pic->cs != nullptr ? pic : nullptr;
}

Mv wrapMv18(const Mv& mv)
{
  const auto wrap = [](int32_t v) {
    const uint32_t low = uint32_t(v) & ((1u << 18) - 1);
    // For example, 131072 keeps its low bits, which reach 1 << 17, so it reads as -131072. The
    // value 262145 keeps only its low bit and reads as 1.
    return low >= (1u << 17) ? int32_t(low) - (1 << 18) : int32_t(low);
  };
  return Mv(wrap(mv.hor), wrap(mv.ver));
}

Mv scaleMv(const Mv& mv, int scale)
{
  // Written as the format's rounding; exact halves go toward zero.
  const auto comp = [scale](int32_t x) {
    const int64_t p = int64_t(scale) * x;
    // With scale 128 and component 3, p is 384 and (384 + 127) >> 8 gives 1, so 1.5 becomes 1.
    // With component -3, (-384 + 128) >> 8 gives -1.
    return clipMvComp18((p + 127 + (p < 0 ? 1 : 0)) >> 8);
  };
  return Mv(comp(mv.hor), comp(mv.ver));
}

int convertMvFixedToFloat(int32_t val)
{
  // sign is 0 or -1. val ^ sign turns a negative value into its magnitude minus 1, and | 31 keeps
  // the log at 4 or more, so scale is negative exactly when that magnitude is below 32.
  const int sign  = val >> 31;
  const int scale = int(floorLog2(uint32_t((val ^ sign) | 31))) - 5;
  int       exponent;
  int       mantissa;
  if (scale >= 0)
  {
    const int64_t round = (int64_t(1) << scale) >> 1;
    const int     n     = int((val + round) >> scale);
    // n lies in 32..63, or is 64 after rounding up. The shift adds 1 or 2 to the exponent, and n &
    // 31 drops the leading bit, which convertMvFloatToFixed restores with ^ 32.
    exponent            = scale + ((n ^ sign) >> 5);
    mantissa            = (n & 31) | (sign * 32);
  }
  else
  {
    exponent = 0;
    mantissa = val;
  }
  return int(shiftLeft(mantissa, 4)) | exponent;
}

int convertMvFloatToFixed(int val)
{
  const int exponent = val & 15;
  const int mantissa = val >> 4;
  // Exponent 0 holds the value unchanged. Otherwise the leading bit 32 is restored and the
  // mantissa is shifted by exponent - 1.
  return exponent == 0 ? mantissa : int(shiftLeft(mantissa ^ 32, exponent - 1));
}

// For example, 100 becomes mantissa 18 with exponent 2 and comes back as 100, while 101 comes back
// as 102. Magnitudes below 32 pass unchanged.
int roundMvComp(int x) { return convertMvFloatToFixed(convertMvFixedToFloat(x)); }

namespace PU
{
const PredictionUnit* getMergeNeighbour(const PredictionUnit& pu, const Position& pos, bool otherCu)
{
  const PredictionUnit* nb = pu.cs->getPURestricted(pos, pu, pu.chType);
  if (nb == nullptr || !isDiffMER(pu, *nb) || !CU::isInter(*nb->cu) || (otherCu && nb->cu == pu.cu))
  {
    return nullptr;
  }
  return nb;
}

void setMergeCandFromMotion(MergeCtx& ctx, int cnt, const MotionInfo& mi, const CodingUnit& nbCu, bool isB)
{
  ctx.candInterDir[cnt] = mi.interDir;
  ctx.candHalfPel[cnt]  = mi.useAltHpelIf;
  ctx.candGbiIdx[cnt]   = mi.interDir == 3 ? nbCu.gbiIdx : GBI_DEFAULT;
  ctx.candMvField[cnt << 1].setMvField(mi.mv[0], mi.refIdx[0]);
  if (isB)
  {
    ctx.candMvField[(cnt << 1) + 1].setMvField(mi.mv[1], mi.refIdx[1]);
  }
}

bool isDiffMER(const PredictionUnit& pu1, const PredictionUnit& pu2)
{
  // Two units share a region when both luma coordinates match after the shift. With
  // log2_parallel_merge_level_minus2 = 2 (16x16 regions), positions (20, 0) and (30, 15) share a
  // region.
  const unsigned s  = unsigned(pu1.cu->slice->getPPS()->log2_parallel_merge_level_minus2 + 2);
  const Position p1 = pu1.lumaPos();
  const Position p2 = pu2.lumaPos();
  return (uint32_t(p1.x) >> s) != (uint32_t(p2.x) >> s) || (uint32_t(p1.y) >> s) != (uint32_t(p2.y) >> s);
}

bool isBottomRightColUsable(const PredictionUnit& pu)
{
  const PreCalcValues& pcv = *pu.cs->preCalc;
  // r lies 3 samples up and left of the bottom-right sample, so r.y + 4 is the row y + h that the
  // tested corner sits on.
  const Position       r   = pu.Y().bottomRight().offset(-3, -3);
  return uint32_t(r.x) + pcv.minCuWidth < pcv.lumaWidth && uint32_t(r.y) + pcv.minCuHeight < pcv.lumaHeight
         && (uint32_t(r.y) & pcv.ctuHeightMask) + 4 < pcv.ctuHeight;
}

void getInterMergeCandidates(const PredictionUnit& pu, MergeCtx& ctx, int, const int& mrgCandIdx)
{
  const Slice&   slice    = *pu.cu->slice;
  const bool     isB      = isBSlice(slice);
  const int      max      = int(slice.getMaxNumMergeCand());
  const bool     fastExit = canFastExit(pu);
  const CompArea y        = pu.Y();

  // Every slot up to max starts empty and regular. Later stages overwrite the slots in order.
  ctx.clearCandidates(max, MRG_TYPE_DEFAULT_N);
  int cnt = 0;

  // true when the list is done: the wanted candidate exists or the list is full
  const auto counted = [&]() {
    // On a fast exit the list ends before cnt moves past mrgCandIdx, so the zero fill below never
    // runs.
    if (cnt == mrgCandIdx && fastExit)
    {
      return true;
    }
    cnt++;
    return cnt == max;
  };
  const auto add = [&](const PredictionUnit& nb, const MotionInfo& mi) {
    setMergeCandFromMotion(ctx, cnt, mi, *nb.cu, isB);
    return counted();
  };

  const Position        posA1 = y.bottomLeft().offset(-1, 0);
  // A1 and B1 must belong to another coding unit. B0, A0 and B2 are looked up without that test.
  const PredictionUnit* a1    = getMergeNeighbour(pu, posA1, true);
  const MotionInfo*     miA1  = a1 != nullptr ? &a1->getMotionInfo(posA1) : nullptr;
  if (a1 != nullptr && add(*a1, *miA1))
  {
    return;
  }

  const Position        posB1 = y.topRight().offset(0, -1);
  const PredictionUnit* b1    = getMergeNeighbour(pu, posB1, true);
  const MotionInfo*     miB1  = b1 != nullptr ? &b1->getMotionInfo(posB1) : nullptr;
  // Pruning is partial. B1 is compared only with A1, B0 with B1, A0 with A1, and B2 with A1 and
  // B1.
  if (b1 != nullptr && !(miA1 != nullptr && *miA1 == *miB1) && add(*b1, *miB1))
  {
    return;
  }
  // Only A1 and B1 take part in the comparison with the two newest history entries.
  const int numSpatialForHistory = cnt;

  const Position        posB0 = y.topRight().offset(1, -1);
  const PredictionUnit* b0    = getMergeNeighbour(pu, posB0, false);
  if (b0 != nullptr)
  {
    const MotionInfo& mi = b0->getMotionInfo(posB0);
    if (!(miB1 != nullptr && *miB1 == mi) && add(*b0, mi))
    {
      return;
    }
  }
  const Position        posA0 = y.bottomLeft().offset(-1, 1);
  const PredictionUnit* a0    = getMergeNeighbour(pu, posA0, false);
  if (a0 != nullptr)
  {
    const MotionInfo& mi = a0->getMotionInfo(posA0);
    if (!(miA1 != nullptr && *miA1 == mi) && add(*a0, mi))
    {
      return;
    }
  }
  // B2 is skipped once all four of A1, B1, B0 and A0 were added.
  if (cnt <= 3)
  {
    const Position        posB2 = y.topLeft().offset(-1, -1);
    const PredictionUnit* b2    = getMergeNeighbour(pu, posB2, false);
    if (b2 != nullptr)
    {
      const MotionInfo& mi = b2->getMotionInfo(posB2);
      if (!(miA1 != nullptr && *miA1 == mi) && !(miB1 != nullptr && *miB1 == mi) && add(*b2, mi))
      {
        return;
      }
    }
  }

  // Blocks with width + height of 12 or less (4x4, 8x4, 4x8) get no temporal candidate. A found
  // temporal candidate is counted like a spatial one.
  if (slice.getEnableTMVPFlag() && y.width + y.height > 12 && xAddTemporalCand(pu, ctx, cnt) && counted())
  {
    return;
  }

  // History entries fill at most max - 1 slots, so one slot stays free for the pairwise or zero
  // candidate. A true result means the list ended at mrgCandIdx.
  if (cnt != max - 1
      && addMergeHMVPCand(*pu.cs, ctx, fastExit, mrgCandIdx, uint32_t(max - 1), cnt, numSpatialForHistory, false, 0,
                          CU::isIBC(*pu.cu), false))
  {
    return;
  }

  // The pairwise candidate needs two candidates before it. With cnt of 0 or 1 the list goes
  // straight to the zero candidates.
  if (cnt > 1 && cnt < max)
  {
    if (xAddPairwiseCand(slice, ctx, cnt))
    {
      cnt++;
    }
    if (cnt == max)
    {
      return;
    }
  }

  xAddZeroCands(slice, ctx, cnt, max);
  // After the zero fill the list always holds max candidates.
  ctx.numValidCand = max;
}

bool addMergeHMVPCand(const CodingStructure& cs, MergeCtx& ctx, bool fastExit, const int& mrgCandIdx,
                      uint32_t limit, int& cnt, int prevCnt, bool isAvailableSubPu, unsigned subPuMvpPos,
                      bool ibcFlag, bool)
{
  const bool           isB    = isBSlice(*cs.slice);
  const LutMotionCand& lut    = ibcFlag ? cs.hmvpIbcCands : cs.hmvpCands;
  // Each spatial candidate can eliminate at most one history entry, because a match marks it. When
  // a sub-block candidate is present, its slot starts marked.
  bool pruned[MRG_MAX_NUM_CANDS] = {};
  if (isAvailableSubPu)
  {
    pruned[subPuMvpPos] = true;
  }

  const size_t size = lut.size();
  for (size_t k = 1; k <= size; k++)
  {
    // Entries are read newest first. With size 5, k = 1..5 reads entries 4, 3, 2, 1 and 0.
    const MotionInfo& mi = lut[size - k];
    // Each entry is written into slot cnt before it is tested, so a pruned entry is overwritten by
    // the next one.
    ctx.candInterDir[cnt] = mi.interDir;
    ctx.candMvField[cnt << 1].setMvField(mi.mv[0], mi.refIdx[0]);
    ctx.candHalfPel[cnt] = ibcFlag ? false : mi.useAltHpelIf;
    if (isB)
    {
      ctx.candMvField[(cnt << 1) + 1].setMvField(mi.mv[1], mi.refIdx[1]);
    }
    // Only the two newest entries are compared with the spatial candidates.
    if (k > 2 || (k == 2 && ibcFlag) || !xCheckSimilarMotion(cnt, prevCnt, ctx, pruned))
    {
      ctx.candGbiIdx[cnt] = mi.interDir == 3 ? mi.gbiIdx : GBI_DEFAULT;
      if (fastExit && cnt == mrgCandIdx)
      {
        return true;
      }
      cnt++;
      if (uint32_t(cnt) == limit)
      {
        break;
      }
    }
  }
  // Slot cnt may still hold the half-sample flag of a pruned entry, so it is cleared for the
  // stages that follow.
  if (uint32_t(cnt) < limit)
  {
    ctx.candHalfPel[cnt] = false;
  }
  // false means the list did not end at mrgCandIdx, even if limit was reached, and the caller
  // carries on.
  return false;
}

bool xCheckSimilarMotion(int idx, int prevCnt, const MergeCtx& ctx, bool hasPruned[])
{
  const uint8_t  dir   = ctx.candInterDir[idx];
  const MvField* cand  = &ctx.candMvField[idx << 1];
  for (int j = 0; j < prevCnt; j++)
  {
    if (hasPruned[j] || ctx.candInterDir[j] != dir)
    {
      continue;
    }
    const MvField* other = &ctx.candMvField[j << 1];
    // Only the lists the direction uses are compared: dir 1 compares list 0, dir 2 compares list 1
    // and dir 3 compares both.
    const bool     same  = dir == 3   ? cand[0] == other[0] && cand[1] == other[1]
                           : dir == 1 ? cand[0] == other[0]
                                      : cand[1] == other[1];
    if (same)
    {
      hasPruned[j] = true;
      return true;
    }
  }
  return false;
}

bool getColocatedMVP(const PredictionUnit& pu, RefPicList list, const Position& pos, Mv& rcMv, int refIdx)
{
  const Slice&   slice   = *pu.cu->slice;
  const Picture* colPic  = getColocatedPicture(slice);
  if (colPic == nullptr)
  {
    return false;
  }
  // Collocated motion is kept on an 8x8 grid.
  const Position    colPos((pos.x >> 3) << 3, (pos.y >> 3) << 3);
  // For example, position (45, 23) reads the motion stored at (40, 16).
  const MotionInfo& mi = colPic->cs->getMotionInfo(colPos);
  // No temporal vector comes from an intra or IBC collocated unit, and none is given to an IBC
  // current unit.
  if (!mi.isInter || mi.isIBC || CU::isIBC(*pu.cu))
  {
    return false;
  }

  // With checkLDC set, the target list is tried first; otherwise the list named by colFromL0Flag
  // is tried first. The other list is the fallback.
  int colList = slice.getCheckLDC() ? int(list) : int(slice.getColFromL0Flag());
  if (mi.refIdx[colList] < 0)
  {
    colList = 1 - colList;
    if (mi.refIdx[colList] < 0)
    {
      return false;
    }
  }
  const int    colRefIdx = mi.refIdx[colList];
  const Slice* colSlice  = getSliceOfPicture(*colPic, mi.sliceIdx);
  CHECK_AT(colSlice == nullptr, "getColocatedMVP", UNIT_TOOLS_MSG_PATH, 2039, "Slice segment not found");

  const bool isLongTerm = slice.getIsUsedAsLongTerm(list, refIdx);
  // The candidate is dropped when exactly one of the two references is long-term. Long-term
  // vectors are then taken without scaling.
  if (isLongTerm != colSlice->getIsUsedAsLongTerm(RefPicList(colList), colRefIdx))
  {
    return false;
  }
  const Mv colMv(roundMvComp(mi.mv[colList].hor), roundMvComp(mi.mv[colList].ver));
  if (isLongTerm)
  {
    rcMv = colMv;
    return true;
  }
  const int colPOC     = colSlice->getPOC();
  const int colRefPOC  = colSlice->getRefPOC(RefPicList(colList), colRefIdx);
  const int currPOC    = slice.getPOC();
  const int currRefPOC = slice.getRefPOC(list, refIdx);
  // The POC differences are formed in 64 bits so that extreme POCs cannot overflow.
  if (int64_t(colPOC) - colRefPOC == int64_t(currPOC) - currRefPOC)
  {
    // Left unscaled, so the rounded vector may lie just outside 18 bits.
    rcMv = colMv;
  }
  else
  {
    rcMv = scaleMv(colMv, getDistScaleFactor(currPOC, currRefPOC, colPOC, colRefPOC));
  }
  return true;
}

int getDistScaleFactor(int currPOC, int currRefPOC, int colPOC, int colRefPOC)
{
  const int64_t diffTd = int64_t(colPOC) - colRefPOC;
  const int64_t diffTb = int64_t(currPOC) - currRefPOC;
  if (diffTd == diffTb)
  {
    return 4096;
  }
  CHECK(diffTd == 0, "Collocated picture references itself at POC " << colPOC);
  // td and tb are clipped to [-128, 127] before the division.
  const int td = int(std::min<int64_t>(127, std::max<int64_t>(-128, diffTd)));
  const int tb = int(std::min<int64_t>(127, std::max<int64_t>(-128, diffTb)));
  // With td = 2 and tb = 1, tx is 8192 and (8192 + 32) >> 6 gives 128, which halves the vector in
  // scaleMv. With td = 4 and tb = -2 the factor is -128.
  const int tx = (16384 + std::abs(td / 2)) / td;
  return std::min(4095, std::max(-4096, (tb * tx + 32) >> 6));
}

void getInterMMVDMergeCandidates(const PredictionUnit&, MergeCtx& ctx, const int&)
{
  int base = 0;
  // The bases are the first two regular candidates in list order. IBC and sub-block candidates are
  // skipped.
  for (int k = 0; k < ctx.numValidCand && base < MMVD_BASE_MV_NUM; k++)
  {
    if (ctx.candMergeType[k] != MRG_TYPE_DEFAULT_N)
    {
      continue;
    }
    const MvField& f0 = ctx.candMvField[k << 1];
    const MvField& f1 = ctx.candMvField[(k << 1) + 1];
    if (f0.refIdx >= 0 && f1.refIdx >= 0)
    {
      ctx.mmvdBase[base][0] = f0;
      ctx.mmvdBase[base][1] = f1;
    }
    else if (f0.refIdx >= 0)
    {
      ctx.mmvdBase[base][0] = f0;
      ctx.mmvdBase[base][1].setMvField(Mv(), -1);
    }
    else if (f1.refIdx >= 0)
    {
      ctx.mmvdBase[base][0].setMvField(Mv(), -1);
      ctx.mmvdBase[base][1] = f1;
    }
    ctx.mmvdBaseHalfPel[base] = ctx.candHalfPel[k];
    base++;
  }
}

bool isBipredRestriction(const PredictionUnit& pu)
{
  const CompArea& y = pu.cu->Y();
  // This uses the coding unit's luma size and is true for 4x4, 8x4 and 4x8 blocks.
  return (y.width == 4 && y.height == 4) || y.width + y.height == 12;
}

void restrictBiPredMergeCandsOne(PredictionUnit& pu)
{
  if (isBipredRestriction(pu) && pu.interDir == 3)
  {
    // Dropping list 1 also resets the weight index, which is stored on the coding unit.
    pu.interDir  = 1;
    pu.refIdx[1] = -1;
    pu.mv[1].setZero();
    pu.cu->gbiIdx = GBI_DEFAULT;
  }
}

void restrictBiPredMergeCands(const PredictionUnit& pu, MergeCtx& ctx)
{
  if (!isBipredRestriction(pu))
  {
    return;
  }
  for (int i = 0; i < ctx.numValidCand; i++)
  {
    if (ctx.candInterDir[i] == 3)
    {
      ctx.candInterDir[i] = 1;
      ctx.candMvField[(i << 1) + 1].setMvField(Mv(), -1);
      ctx.candGbiIdx[i] = GBI_DEFAULT;
    }
  }
}

bool isBiPredFromDifferentDirEqDistPoc(const PredictionUnit& pu)
{
  if (pu.refIdx[0] < 0 || pu.refIdx[1] < 0)
  {
    return false;
  }
  const Slice&  slice = *pu.cu->slice;
  const int64_t d0    = int64_t(slice.getRefPOC(REF_PIC_LIST_0, pu.refIdx[0])) - slice.getPOC();
  const int64_t d1    = int64_t(slice.getRefPOC(REF_PIC_LIST_1, pu.refIdx[1])) - slice.getPOC();
  // For example, POC 8 with references 6 and 10 gives d0 = -2 and d1 = 2, so the result is true.
  return d0 * d1 < 0 && std::llabs(d0) == std::llabs(d1);
}
}   // namespace PU
