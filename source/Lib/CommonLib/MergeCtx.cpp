/*
 * Holds a built merge candidate list and writes a chosen candidate into a prediction unit.
 * setMergeInfo handles regular merge. setMmvdMergeCandiInfo adds a direction and distance offset
 * to one of the MMVD base candidates. Both reset the AMVP fields and finish with
 * PU::restrictBiPredMergeCandsOne. Motion fields are stored in pairs: entry 2i for list 0, 2i+1
 * for list 1.
 */
#include "MergeCtx.h"

#include "MergeTools.h"
#include "Slice.h"
#include "Unit.h"
#include "UnitTools.h"

#include <cstdlib>

// In vector units; slices with getDisFracMMVD set multiply them by 4.
const int g_mmvdDistances[MMVD_REFINE_STEP] = { 4, 8, 16, 32, 64, 128, 256, 512 };

namespace
{
void xResetAmvpFields(PredictionUnit& pu)
{
  pu.mvd[0].setZero();
  pu.mvd[1].setZero();
  // 255 marks an unused predictor index and count.
  pu.mvpIdx[0] = pu.mvpIdx[1] = 255;
  pu.mvpNum[0] = pu.mvpNum[1] = 255;
}

// Offsets of both lists of an MMVD candidate whose base is bi-predicted:
// the list with the farther reference takes the offset, the other one a
// copy scaled by POC distance (or mirrored when a reference is long-term).
void xBiOffsets(const Slice& slice, const MvField base[2], const Mv& offset, Mv out[2])
{
  const int     cur  = slice.getPOC();
  const int     poc0 = slice.getRefPOC(REF_PIC_LIST_0, base[0].refIdx);
  const int     poc1 = slice.getRefPOC(REF_PIC_LIST_1, base[1].refIdx);
  // 64-bit so the product d0 * d1 cannot overflow.
  const int64_t d0   = int64_t(poc0) - cur;
  const int64_t d1   = int64_t(poc1) - cur;
  out[0] = out[1] = offset;
  // Equal reference POCs give both lists the unscaled offset.
  if (poc0 == poc1)
  {
    return;
  }
  const bool longTerm = slice.getIsUsedAsLongTerm(REF_PIC_LIST_0, base[0].refIdx)
                        || slice.getIsUsedAsLongTerm(REF_PIC_LIST_1, base[1].refIdx);
  // Distances of the same sign keep the direction; opposite signs flip it. Example: cur 8, poc0 4,
  // poc1 16 gives d0 -4 and d1 8, so list 1 keeps the offset and list 0 gets it scaled from
  // distance 8 to -4.
  const Mv mirrored = d0 * d1 > 0 ? offset : Mv(-offset.hor, -offset.ver);
  if (std::llabs(d1) > std::llabs(d0))
  {
    out[0] = longTerm ? mirrored : scaleMv(offset, PU::getDistScaleFactor(cur, poc0, cur, poc1));
  }
  else
  {
    out[1] = longTerm ? mirrored : scaleMv(offset, PU::getDistScaleFactor(cur, poc1, cur, poc0));
  }
}

// The sum is clipped by clipMv18.
Mv xAdd(const Mv& a, const Mv& b) { return clipMv18(Mv(a.hor + b.hor, a.ver + b.ver)); }
}   // namespace

// Resets the first count entries to empty, with refIdx -1 on both lists, and sets that as the
// valid count.
void MergeCtx::clearCandidates(int count, MergeType type)
{
  for (int i = 0; i < count; i++)
  {
    candGbiIdx[i]                    = GBI_DEFAULT;
    candInterDir[i]                  = 0;
    candMergeType[i]                 = type;
    candMvField[i << 1].refIdx       = -1;
    candMvField[(i << 1) + 1].refIdx = -1;
    candHalfPel[i]                   = false;
  }
  numValidCand = count;
}

void MergeCtx::setMergeInfo(PredictionUnit& pu, int candIdx) const
{
  CHECK_AT(candIdx < 0 || candIdx >= numValidCand, "setMergeInfo", "../source/Lib/CommonLib/ContextModelling.cpp", 341,
           "Merge candidate does not exist");
  CodingUnit& cu       = *pu.cu;
  // Not regular when combined with intra or triangle.
  pu.regularMergeFlag  = !pu.mhIntraFlag && !cu.triangle;
  pu.mergeFlag         = true;
  pu.mmvdMergeFlag     = false;
  pu.interDir          = candInterDir[candIdx];
  // Half-sample candidates set imv 3, except in triangle units.
  cu.imv               = !cu.triangle && candHalfPel[candIdx] ? 3 : 0;
  pu.mergeIdx          = uint8_t(candIdx);
  pu.mergeType         = candMergeType[candIdx];
  pu.mv[0]             = candMvField[candIdx << 1].mv;
  pu.mv[1]             = candMvField[(candIdx << 1) + 1].mv;
  pu.refIdx[0]         = candMvField[candIdx << 1].refIdx;
  pu.refIdx[1]         = candMvField[(candIdx << 1) + 1].refIdx;
  xResetAmvpFields(pu);
  if (CU::isIBC(cu))
  {
    // Whole samples, halves toward zero.
    const auto whole = [](int32_t x) { return (x + 7 + (x < 0 ? 1 : 0)) >> 4; };
    // Example: 24 (1.5 samples) gives 1 and -24 gives -1.
    pu.bv.set(whole(pu.mv[0].hor), whole(pu.mv[0].ver));
    // Block-vector units never keep imv 3.
    if (cu.imv == 3)
    {
      cu.imv = 0;
    }
  }
  // The candidate's weight is kept only when both lists are used.
  cu.gbiIdx = candInterDir[candIdx] == 3 ? candGbiIdx[candIdx] : GBI_DEFAULT;
  PU::restrictBiPredMergeCandsOne(pu);
  pu.mmvdEncOptMode = 0;
}

void MergeCtx::setMmvdMergeCandiInfo(PredictionUnit& pu, uint32_t mmvdIdx) const
{
  const Slice& slice = *pu.cu->slice;
  // Within each base's block of indices, the low two bits give the direction and the rest give the
  // distance step.
  const int    t     = int(mmvdIdx % 64);
  const int    base  = t / MMVD_MAX_REFINE_NUM;
  const int    step  = (t % MMVD_MAX_REFINE_NUM) / 4;
  const int    dir   = t % 4;
  const int    dist  = g_mmvdDistances[step] * (slice.getDisFracMMVD() ? 4 : 1);
  // Direction 0 is +x, 1 is -x, 2 is +y and 3 is -y.
  const Mv     offset = dir == 0 ? Mv(dist, 0) : dir == 1 ? Mv(-dist, 0) : dir == 2 ? Mv(0, dist) : Mv(0, -dist);

  const MvField* b = mmvdBase[base];
  // A bi-predicted base spreads the offset over both lists; a single-list base adds it to that
  // list only.
  if (b[0].refIdx >= 0 && b[1].refIdx >= 0)
  {
    Mv off[2];
    xBiOffsets(slice, b, offset, off);
    pu.interDir  = 3;
    pu.mv[0]     = xAdd(b[0].mv, off[0]);
    pu.mv[1]     = xAdd(b[1].mv, off[1]);
    pu.refIdx[0] = b[0].refIdx;
    pu.refIdx[1] = b[1].refIdx;
  }
  else if (b[0].refIdx >= 0)
  {
    pu.interDir  = 1;
    pu.mv[0]     = xAdd(b[0].mv, offset);
    pu.refIdx[0] = b[0].refIdx;
    pu.mv[1].setZero();
    pu.refIdx[1] = -1;
  }
  else if (b[1].refIdx >= 0)
  {
    pu.interDir  = 2;
    pu.mv[0].setZero();
    pu.refIdx[0] = -1;
    pu.mv[1]     = xAdd(b[1].mv, offset);
    pu.refIdx[1] = b[1].refIdx;
  }

  pu.mmvdMergeFlag    = true;
  pu.mmvdMergeIdx     = mmvdIdx;
  pu.mergeFlag        = true;
  pu.regularMergeFlag = true;
  pu.mergeIdx         = uint8_t(mmvdIdx);
  pu.mergeType        = MRG_TYPE_DEFAULT_N;
  xResetAmvpFields(pu);
  // The half-sample flag follows the chosen base.
  pu.cu->imv    = mmvdBaseHalfPel[base] ? 3 : 0;
  // The weight follows candidate number `base` of the list, as the format has it.
  pu.cu->gbiIdx = candInterDir[base] == 3 ? candGbiIdx[base] : GBI_DEFAULT;
  PU::restrictBiPredMergeCandsOne(pu);
}
