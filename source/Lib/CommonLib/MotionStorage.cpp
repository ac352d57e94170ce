/*
 * Writes a prediction unit's motion into the per-4x4 motion buffer. The source is the unit's own
 * vectors, the sub-block temporal motion held by a merge context, or, for triangle units, a
 * storage mask that assigns each 4x4 unit to one partition or to a combined motion. The file also
 * derives the uni-predicted triangle candidate list from a full regular merge list. It decides
 * when decoder-side refinement applies and when a weight index is coded or inherited.
 * setRefinedMotionField runs over a finished coding structure, splits each refined unit into
 * sub-blocks of at most 16x16 and stores their refined vector pairs.
 */
#include "MotionStorage.h"

#include "MergeTools.h"
#include "Rom.h"
#include "Slice.h"
#include "UnitTools.h"

#include <algorithm>

namespace
{
// Whether any reference of a bi-predicted unit carries explicit weights in
// one of the given components.
bool xHasExplicitWeights(const Slice& slice, const int16_t refIdx[2], int numComp)
{
  for (int l = 0; l < 2; l++)
  {
    WPScalingParam* wp = nullptr;
    // wp points at the per-component table for reference refIdx[l]. A present flag in any of the
    // first numComp components counts.
    slice.getWpScaling(RefPicList(l), refIdx[l], wp);
    for (int c = 0; c < numComp; c++)
    {
      if (wp[c].presentFlag)
      {
        return true;
      }
    }
  }
  return false;
}

// A list counts as used only with a valid reference index.
bool xUsesList(const MergeCtx& ctx, int cand, int list)
{
  // A candidate with interDir 1 uses list 0 only. Its list 1 fails the bit test whatever the field
  // holds.
  return (ctx.candInterDir[cand] & (1 << list)) != 0 && ctx.candMvField[(cand << 1) + list].refIdx >= 0;
}

// The unit's own motion over its grid.
void xSpanOwnMotion(PredictionUnit& pu, AreaBuf<MotionInfo>& mb)
{
  const CodingUnit& cu = *pu.cu;
  MotionInfo        mi;
  // Intra units are stored with isInter false. MotionInfo equality treats every such unit as equal
  // to every other.
  mi.isInter  = !CU::isIntra(cu);
  mi.isIBC    = CU::isIBC(cu);
  mi.sliceIdx = uint16_t(cu.slice->getSliceIndex());
  if (mi.isInter)
  {
    mi.interDir     = pu.interDir;
    // The half-sample filter flag is set from cu.imv == 3.
    mi.useAltHpelIf = cu.imv == 3;
    for (int l = 0; l < 2; l++)
    {
      mi.mv[l]     = pu.mv[l];
      mi.refIdx[l] = pu.refIdx[l];
    }
    if (mi.isIBC)
    {
      mi.bv = pu.bv;
    }
  }
  // A non-affine unit writes one value over its whole buffer.
  if (!cu.affine)
  {
    mb.fill(mi);
    return;
  }
  // The per-4x4 vectors of an affine unit are already in place.
  for (uint32_t y = 0; y < mb.height; y++)
  {
    for (uint32_t x = 0; x < mb.width; x++)
    {
      MotionInfo& e = mb.at(int(x), int(y));
      e.isInter     = mi.isInter;
      // Affine units are always stored as non-IBC.
      e.isIBC       = false;
      e.interDir    = mi.interDir;
      e.sliceIdx    = mi.sliceIdx;
      for (int l = 0; l < 2; l++)
      {
        e.refIdx[l] = mi.refIdx[l];
        // An unused list gets its vector zeroed, which keeps the rule that refIdx -1 carries the
        // zero vector.
        if (mi.refIdx[l] == -1)
        {
          e.mv[l].setZero();
        }
      }
    }
  }
}

bool xHasOwnMotion(const PredictionUnit& pu)
{
  // This is false only for a merged unit of sub-block temporal type, which takes its motion from a
  // merge context.
  return !pu.mergeFlag || pu.mergeType == MRG_TYPE_DEFAULT_N || pu.mergeType == MRG_TYPE_IBC;
}

// Each partition's own motion, kept with the unit for display: its
// candidate predicts from one list, whose field it keeps.
void xKeepTrianglePartitions(PredictionUnit& pu, uint8_t d0, const MvField* f0, uint8_t d1, const MvField* f1)
{
  const uint8_t  dirs[2]   = { d0, d1 };
  const MvField* fields[2] = { f0, f1 };
  for (int part = 0; part < 2; part++)
  {
    pu.triangleInterDir[part] = dirs[part];
    // A partition with direction 2 keeps its list-1 field. Any other direction keeps the list-0
    // field.
    pu.triangleMotion[part]   = fields[part][dirs[part] == 2 ? 1 : 0];
  }
}
}   // namespace

namespace PU
{
// Units with their own motion, the most, need no merge context.
void spanMotionInfo(PredictionUnit& pu)
{
  // Only a sub-block temporal merge reaches the context overload here, and it is given a
  // default-constructed MergeCtx.
  if (!xHasOwnMotion(pu))
  {
    spanMotionInfo(pu, MergeCtx());
    return;
  }
  AreaBuf<MotionInfo> mb = pu.getMotionBuf();
  xSpanOwnMotion(pu, mb);
}

void spanMotionInfo(PredictionUnit& pu, const MergeCtx& ctx)
{
  AreaBuf<MotionInfo> mb = pu.getMotionBuf();
  if (xHasOwnMotion(pu))
  {
    xSpanOwnMotion(pu, mb);
    return;
  }
  if (pu.mergeType == MRG_TYPE_SUBPU_ATMVP)
  {
    // The context's sub-block motion must already be derived. It is copied over the unit's buffer
    // unchanged.
    CHECK_AT(ctx.subPuMotion.area() == 0 || ctx.subPuMotion.buf == nullptr, "spanMotionInfo", UNIT_TOOLS_MSG_PATH, 3948,
             "Buffer not initialized");
    mb.copyFrom(ctx.subPuMotion);
  }
}

void spanTriangleMotionInfo(PredictionUnit& pu, MergeCtx& ctx, const bool splitDir, const uint8_t c0, const uint8_t c1)
{
  CHECK(c0 >= MRG_MAX_NUM_CANDS || c1 >= MRG_MAX_NUM_CANDS,
        "Triangle merge indices " << int(c0) << " and " << int(c1) << " out of range");
  pu.triangleSplitDir  = splitDir;
  pu.triangleMergeIdx0 = c0;
  pu.triangleMergeIdx1 = c1;

  // noList holds refIdx -1 and the zero vector, which fill any list the combined motion does not
  // use.
  const MvField  noList;
  const MvField* f0 = &ctx.candMvField[c0 << 1];
  const MvField* f1 = &ctx.candMvField[c1 << 1];
  const uint8_t  d0 = ctx.candInterDir[c0];
  const uint8_t  d1 = ctx.candInterDir[c1];
  xKeepTrianglePartitions(pu, d0, f0, d1, f1);
  uint8_t        biDir = 0;
  MvField        bi[2] = { noList, noList };
  // The blended units get list 0 from one partition and list 1 from the other when the partitions
  // use different lists. When both use the same list, they get the second partition's field.
  if (d0 == 1 && d1 == 2)
  {
    biDir = 3, bi[0] = f0[0], bi[1] = f1[1];
  }
  else if (d0 == 2 && d1 == 1)
  {
    biDir = 3, bi[0] = f1[0], bi[1] = f0[1];
  }
  else if (d0 == 1 && d1 == 1)
  {
    biDir = 1, bi[0] = f1[0];
  }
  else if (d0 == 2 && d1 == 2)
  {
    biDir = 2, bi[1] = f1[1];
  }

  const CompArea& y        = pu.Y();
  const uint16_t  sliceIdx = uint16_t(pu.cu->slice->getSliceIndex());
  // The mask is chosen by split direction and by the block's height and width through g_aucLog2.
  // It holds one entry per 4x4 unit.
  const auto&     mask     = g_triangleMvStorage[splitDir ? 1 : 0][g_aucLog2[y.height] - 2][g_aucLog2[y.width] - 2];
  AreaBuf<MotionInfo> mb   = pu.getMotionBuf();
  for (uint32_t j = 0; j < mb.height; j++)
  {
    for (uint32_t i = 0; i < mb.width; i++)
    {
      const uint8_t  m     = mask[j][i];
      // Mask 0 selects the first partition, 1 the second and 2 the combined motion.
      const uint8_t  dir   = m == 2 ? biDir : m == 0 ? d0 : d1;
      const MvField* field = m == 2 ? bi : m == 0 ? f0 : f1;
      MotionInfo&    e     = mb.at(int(i), int(j));
      e.isInter            = true;
      e.interDir           = dir;
      e.sliceIdx           = sliceIdx;
      for (int l = 0; l < 2; l++)
      {
        e.mv[l]     = field[l].mv;
        e.refIdx[l] = field[l].refIdx;
      }
    }
  }
}

void getTriangleMergeCandidates(const PredictionUnit& pu, MergeCtx& tri)
{
  // All six slots are reset, whatever the slice's maximum, and the list then grows from zero.
  for (int i = 0; i < MRG_MAX_NUM_CANDS; i++)
  {
    tri.candGbiIdx[i]    = GBI_DEFAULT;
    tri.candInterDir[i]  = 0;
    tri.candMergeType[i] = MRG_TYPE_DEFAULT_N;
    tri.candMvField[i << 1].setMvField(Mv(), -1);
    tri.candMvField[(i << 1) + 1].setMvField(Mv(), -1);
    tri.candHalfPel[i] = false;
  }
  tri.numValidCand = 0;

  MergeCtx regular;
  // A full regular list is built, because index -1 never matches and so never triggers a fast
  // exit.
  getInterMergeCandidates(pu, regular, 0, -1);
  const int max = int(pu.cu->slice->getMaxNumMergeCand());
  for (int i = 0; i < max && tri.numValidCand < MRG_MAX_NUM_CANDS; i++)
  {
    // Even candidates offer list 0 first, odd ones list 1.
    const int p    = i & 1;
    // For example, a bi-predicted candidate 2 offers list 0 and a bi-predicted candidate 3 offers
    // list 1. A uni-predicted candidate falls back to the list it has.
    const int list = xUsesList(regular, i, p) ? p : xUsesList(regular, i, 1 - p) ? 1 - p : -1;
    if (list < 0)
    {
      continue;
    }
    const int n           = tri.numValidCand++;
    tri.candInterDir[n]   = uint8_t(list + 1);
    // Only the chosen list is copied, so every triangle candidate has interDir 1 or 2.
    tri.candMvField[(n << 1) + list] = regular.candMvField[(i << 1) + list];
  }
}

bool isUniqueTriangleCandidates(const PredictionUnit& pu, MergeCtx& tri)
{
  const int n = tri.numValidCand;
  if (n < 1)
  {
    return true;
  }
  const Slice&   slice = *pu.cu->slice;
  // field and poc read the list that the candidate's direction names.
  const auto     field = [&tri](int c) { return tri.candMvField[(c << 1) + (tri.candInterDir[c] == 1 ? 0 : 1)]; };
  const auto     poc   = [&](int c) {
    return slice.getRefPOC(tri.candInterDir[c] == 1 ? REF_PIC_LIST_0 : REF_PIC_LIST_1, field(c).refIdx);
  };
  // Candidate n, equal to numValidCand, is written but not yet counted. It is compared with the
  // first n by reference POC and vector.
  const MvField cand = field(n);
  for (int j = 0; j < n; j++)
  {
    if (poc(j) == poc(n) && field(j).mv == cand.mv)
    {
      return false;
    }
  }
  return true;
}

bool isBiPredFromDifferentDir(const PredictionUnit& pu)
{
  if (pu.refIdx[0] < 0 || pu.refIdx[1] < 0)
  {
    return false;
  }
  const Slice&  slice = *pu.cu->slice;
  const int64_t d0    = int64_t(slice.getPOC()) - slice.getRefPOC(REF_PIC_LIST_0, pu.refIdx[0]);
  const int64_t d1    = int64_t(slice.getPOC()) - slice.getRefPOC(REF_PIC_LIST_1, pu.refIdx[1]);
  // The references must lie on opposite sides of the current picture. Unlike the DMVR test, the
  // distances may differ.
  return d0 * d1 < 0;
}

bool checkDMVRCondition(const PredictionUnit& pu)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  if (!slice.getSPS()->sps_dmvr_enabled_flag || slice.getDisBdofDmvrFlag())
  {
    return false;
  }
  if (!pu.mergeFlag || pu.mergeType != MRG_TYPE_DEFAULT_N || pu.mhIntraFlag || pu.mmvdMergeFlag || cu.affine
      || cu.mmvdSkip)
  {
    return false;
  }
  // The reference indices are tested first: weights are only looked up for valid ones.
  if (!isBiPredFromDifferentDirEqDistPoc(pu))
  {
    return false;
  }
  const CompArea& y = pu.Y();
  // An 8x16 block has 128 samples and passes; 8x8 has 64 and fails. Only luma weights are checked
  // here.
  return y.width >= 8 && y.height >= 8 && y.width * y.height >= 128 && cu.gbiIdx == GBI_DEFAULT
         && !xHasExplicitWeights(slice, pu.refIdx, 1);
}

int mappingRefPic(const PredictionUnit& pu, int refPicPoc, bool targetRefPicList)
{
  const Slice&     slice = *pu.cu->slice;
  const RefPicList list  = targetRefPicList ? REF_PIC_LIST_1 : REF_PIC_LIST_0;
  // Returns the first index in the list with that POC, or -1 when no index has it.
  for (int i = 0; i < slice.getNumRefIdx(list); i++)
  {
    if (slice.getRefPOC(list, i) == refPicPoc)
    {
      return i;
    }
  }
  return -1;
}
}   // namespace PU

namespace CS
{
void setRefinedMotionField(CodingStructure& cs)
{
  const MergeCtx noCands;
  // One sub-unit for all sub-blocks: its copy of the units' refinement
  // offsets is taken once.
  PredictionUnit sub;
  for (CodingUnit* cu: cs.cus)
  {
    for (PredictionUnit& pu: CU::traversePUs(*cu))
    {
      if (!PU::checkDMVRCondition(pu))
      {
        continue;
      }
      const CompArea& y  = pu.Y();
      // Sub-blocks are at most 16x16. A 32x8 unit gives two 16x8 sub-blocks, k = 0 and 1, in the
      // raster order of mvdL0SubPu.
      const SizeType  dx = std::min<SizeType>(y.width, 16);
      const SizeType  dy = std::min<SizeType>(y.height, 16);
      int             k  = 0;
      for (SizeType oy = 0; oy < y.height; oy += dy)
      {
        for (SizeType ox = 0; ox < y.width; ox += dx, k++)
        {
          static_cast<UnitArea&>(sub) = UnitArea(pu.chromaFormat, Area(y.x + PosType(ox), y.y + PosType(oy), dx, dy));
          sub        = pu;
          sub.cu     = pu.cu;
          sub.cs     = pu.cs;
          sub.chType = pu.chType;
          const Mv& d = pu.mvdL0SubPu[k];
          // List 0 adds the offset and list 1 subtracts it, each clipped to 18 bits. Offset (2,
          // -1) on (10, 10) and (-4, 6) gives (12, 9) and (-6, 7).
          sub.mv[0]   = clipMv18(Mv(pu.mv[0].hor + d.hor, pu.mv[0].ver + d.ver));
          sub.mv[1]   = clipMv18(Mv(pu.mv[1].hor - d.hor, pu.mv[1].ver - d.ver));
          // With the offset zeroed, a repeated pass stores pu's vectors unchanged.
          pu.mvdL0SubPu[k].setZero();
          // Refined units are regular merges, so the empty context is not read.
          PU::spanMotionInfo(sub, noCands);
        }
      }
    }
  }
}
}   // namespace CS

namespace CU
{
bool isGBiIdxCoded(const CodingUnit& cu)
{
  if (!cu.cs->sps->sps_bcw_enabled_flag)
  {
    CHECK_AT(cu.gbiIdx != GBI_DEFAULT, "isGBiIdxCoded", UNIT_TOOLS_MSG_PATH, 4588, "Error: cu.GBiIdx != GBI_DEFAULT");
    return false;
  }
  // The index is coded only for non-merge bi-predicted units of at least 256 luma samples in B
  // slices, with no explicit weights in any component. A 16x16 block qualifies; a 16x8 block does
  // not.
  if (isIntra(cu) || isIBC(cu) || cu.slice->getSliceType() == P_SLICE || cu.lumaSize().area() < 256)
  {
    return false;
  }
  const PredictionUnit& pu = *cu.firstPU;
  return !pu.mergeFlag && pu.interDir == 3 && !xHasExplicitWeights(*cu.slice, pu.refIdx, MAX_NUM_COMPONENT);
}

void setGbiIdx(CodingUnit& cu, uint8_t idx)
{
  const PredictionUnit& pu = *cu.firstPU;
  if (pu.interDir == 3 && !pu.mergeFlag)
  {
    cu.gbiIdx = idx;
    return;
  }
  if (!(pu.interDir == 3 && pu.mergeFlag && pu.mergeType == MRG_TYPE_DEFAULT_N))
  {
    cu.gbiIdx = GBI_DEFAULT;
  }
  THROW_AT("setGbiIdx", UNIT_TOOLS_MSG_PATH, 4674, " uhCnt <= 0 ");
}

uint8_t getValidGbiIdx(const CodingUnit& cu)
{
  const PredictionUnit& pu = *cu.firstPU;
  // Only a non-merge bi-predicted unit reports its own index. A regular bi-predicted merge reports
  // the default.
  if (pu.interDir == 3 && !pu.mergeFlag)
  {
    return cu.gbiIdx;
  }
  if (pu.interDir == 3 && pu.mergeFlag && pu.mergeType == MRG_TYPE_DEFAULT_N)
  {
    return GBI_DEFAULT;
  }
  const bool subPu = pu.mergeFlag && pu.mergeType == MRG_TYPE_SUBPU_ATMVP;
  CHECK_AT(cu.gbiIdx != GBI_DEFAULT, "getValidGbiIdx", UNIT_TOOLS_MSG_PATH, (subPu ? 4642 : 4646),
           " cu.GBiIdx != GBI_DEFAULT ");
  return GBI_DEFAULT;
}

uint8_t deriveGbiIdx(uint8_t i0, uint8_t i1)
{
  // Equal indices pass through unchanged. The weights are compared with half of g_GbiWeightBase:
  // equal weights, or weights both more than 1 below or both more than 1 above that half, give the
  // default.
  if (i0 == i1)
  {
    return i0;
  }
  const int w0 = getGbiWeight(i0, REF_PIC_LIST_0);
  const int w1 = getGbiWeight(i1, REF_PIC_LIST_1);
  const int th = g_GbiWeightBase >> 1;
  if (w0 == w1 || (w0 < th - 1 && w1 < th - 1) || (w0 > th + 1 && w1 > th + 1))
  {
    return GBI_DEFAULT;
  }
  // Otherwise the index of the larger weight wins if that weight is at least half; if not, the
  // other index wins.
  if (w0 > w1)
  {
    return w0 >= th ? i0 : i1;
  }
  return w1 >= th ? i1 : i0;
}
}   // namespace CU
