/*
 * Parses the motion syntax of inter and intra-block-copy units from the arithmetic decoder's bins
 * into the unit's fields. prediction_unit drives the work. A merge flag, read or inferred for
 * skip, leads to merge_data, which picks among subblock, regular, MMVD, CIIP and triangle merge
 * and reads the matching index. Otherwise it reads explicit motion: inter direction, affine flag,
 * symmetric mode, then per list a reference index, differences and a predictor flag. imv_mode,
 * affine_amvr_mode and cu_gbi_flag then read precision and weight choices, gated on cu.affine and
 * the unit's differences, which prediction_unit sets.
 */
#include "CABACReader.h"

#include "CommonLib/AmvpTools.h"
#include "CommonLib/IntraModeDerivation.h"
#include "CommonLib/MergeTools.h"
#include "CommonLib/MotionStorage.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

#include <cstdint>

namespace
{
typedef ContextSetCfg Cfg;

// The two bounds give the signed 18-bit range, -131072 to 131071. mvd_coding rejects values
// outside it, and symmetric mode rejects MVD_MIN because its negation, 131072, lies outside.
const int64_t MVD_MIN = -(int64_t(1) << 17);   // differences are kept in 18 bits
const int64_t MVD_MAX = (int64_t(1) << 17) - 1;

bool isBSlice(const Slice& slice) { return slice.getSliceType() == B_SLICE; }
}   // namespace

// ---------------------------------------------------------------------------
// Prediction unit
// ---------------------------------------------------------------------------

void CABACReader::prediction_unit(PredictionUnit& pu)
{
  CodingUnit&  cu    = *pu.cu;
  const Slice& slice = *cu.slice;
  // A skipped unit codes no merge flag and is always merged.
  if (cu.skip)
  {
    pu.mergeFlag = true;
  }
  else
  {
    merge_flag(pu);
  }

  if (pu.mergeFlag)
  {
    // IBC merge has no MMVD or regular-merge choice, so both flags are cleared; merge_data then
    // reads only the index.
    if (CU::isIBC(cu))
    {
      pu.mmvdMergeFlag    = false;
      pu.regularMergeFlag = false;
    }
    merge_data(pu);
  }
  else if (CU::isIBC(cu))
  {
    // An explicit block copy uses list 0 with the block-copy reference index and is never affine.
    // Its difference precedes the predictor flag, and the flag is coded only when more than one
    // IBC merge candidate is allowed.
    pu.interDir  = 1;
    cu.affine    = false;
    pu.refIdx[0] = IBC_REF_IDX;
    mvd_coding(pu.mvd[0]);
    if (slice.getMaxNumIBCMergeCand() == 1)
    {
      pu.mvpIdx[0] = 0;
    }
    else
    {
      mvp_flag(pu, REF_PIC_LIST_0);
    }
  }
  else
  {
    inter_pred_idc(pu);
    affine_flag(cu);
    smvd_mode(pu);
    // Bit 0 of interDir selects list 0 and bit 1 selects list 1, so interDir 3 reads both lists in
    // order.
    for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
    {
      const RefPicList list = RefPicList(l);
      if ((pu.interDir & (1 << l)) == 0)
      {
        continue;
      }
      // In symmetric mode only list 0 carries a reference and a difference; list 1's are derived
      // after the loop, so only its predictor flag is read.
      if (list == REF_PIC_LIST_1 && cu.smvdMode != 0)
      {
        mvp_flag(pu, list);
        continue;
      }
      ref_idx(pu, list);
      // When the slice zeroes list-1 differences, a bi-predicted unit codes none for list 1, but
      // its predictor flag is still read below.
      if (list == REF_PIC_LIST_1 && pu.interDir == 3 && slice.getMvdL1ZeroFlag())
      {
        pu.mvd[1].setZero();
        for (Mv& mvd: pu.mvdAffi[1])
        {
          mvd.setZero();
        }
      }
      else if (cu.affine)
      {
        // A 4-parameter affine unit codes two corner differences and a 6-parameter one codes
        // three.
        mvd_coding(pu.mvdAffi[l][0]);
        mvd_coding(pu.mvdAffi[l][1]);
        if (cu.affineType == AFFINEMODEL_6PARAM)
        {
          mvd_coding(pu.mvdAffi[l][2]);
        }
      }
      else
      {
        mvd_coding(pu.mvd[l]);
      }
      mvp_flag(pu, list);
    }
  }

  // Runs after all parsing, so a restricted unit becomes list-0 only: list 1 is dropped and the
  // weight index returns to default.
  if (pu.interDir == 3 && PU::isBipredRestriction(pu))
  {
    pu.mv[1].setZero();
    pu.refIdx[1] = -1;
    pu.interDir  = 1;
    cu.gbiIdx    = GBI_DEFAULT;
  }
  if (cu.smvdMode != 0)
  {
    // The mirrored difference must still fit 18 bits.
    CHECK(pu.mvd[0].hor == MVD_MIN || pu.mvd[0].ver == MVD_MIN, "Illegal MVD value");
    // For example, a list-0 difference of (5, -3) gives (-5, 3) for list 1.
    pu.mvd[1].set(-pu.mvd[0].hor, -pu.mvd[0].ver);
    pu.refIdx[1] = int16_t(slice.getSymRefIdx(REF_PIC_LIST_1));
  }
  // Called last so that it sees the final interDir, references and differences after the
  // restriction and mirroring above.
  PU::spanMotionInfo(pu);
}

void CABACReader::merge_flag(PredictionUnit& pu) { pu.mergeFlag = m_binDecoder.decodeBin(Cfg::MergeFlag(0)) != 0; }

void CABACReader::merge_data(PredictionUnit& pu)
{
  CodingUnit& cu = *pu.cu;
  if (CU::isIBC(cu))
  {
    merge_idx(pu);
    return;
  }
  // The subblock flag comes first; a subblock unit reads the affine merge index and is never
  // regular merge.
  subblock_merge_flag(cu);
  if (cu.affine)
  {
    merge_idx(pu);
    pu.regularMergeFlag = false;
    return;
  }

  const SPS&   sps   = *cu.cs->sps;
  const Slice& slice = *cu.slice;
  const bool   triangleAvailable = sps.sps_triangle_enabled_flag && isBSlice(slice) && slice.getMaxNumTriangleCand() > 1;
  const bool   ciipAvailable     = sps.sps_ciip_enabled_flag && !cu.skip && cu.lwidth() < 128 && cu.lheight() < 128;
  // The regular flag is coded only when triangle or CIIP is possible and the unit covers at least
  // 64 luma samples. An 8x8 unit qualifies, but a 4x8 unit (32 samples) infers regular merge.
  if ((triangleAvailable || ciipAvailable) && cu.lumaSize().area() >= 64)
  {
    // Context 0 serves skipped units and context 1 the others.
    pu.regularMergeFlag = m_binDecoder.decodeBin(Cfg::RegularMergeFlag(cu.skip ? 0 : 1)) != 0;
  }
  else
  {
    pu.regularMergeFlag = true;
  }

  if (pu.regularMergeFlag)
  {
    // When the SPS disables MMVD, short-circuiting reads no bin and the flag stays false.
    pu.mmvdMergeFlag = sps.sps_mmvd_enabled_flag && m_binDecoder.decodeBin(Cfg::MmvdFlag(0)) != 0;
  }
  else
  {
    pu.mmvdMergeFlag = false;
    cu.mmvdSkip      = false;
    // Non-regular merge needs triangle or CIIP, since otherwise regular was inferred. A flag
    // chooses only when both are possible; otherwise CIIP is taken when available, else triangle.
    if (triangleAvailable && ciipAvailable)
    {
      MHIntra_flag(pu);
    }
    else
    {
      pu.mhIntraFlag = ciipAvailable;
    }
    if (pu.mhIntraFlag)
    {
      // The intra part of CIIP is fixed to planar luma and the chroma mode derived from luma.
      pu.intraDir[CHANNEL_TYPE_LUMA]   = PLANAR_IDX;
      pu.intraDir[CHANNEL_TYPE_CHROMA] = DM_CHROMA_IDX;
    }
    else
    {
      cu.triangle = true;
    }
  }

  if (pu.mmvdMergeFlag || cu.mmvdSkip)
  {
    mmvd_merge_idx(pu);
  }
  else
  {
    merge_idx(pu);
  }
}

void CABACReader::merge_idx(PredictionUnit& pu)
{
  const CodingUnit& cu    = *pu.cu;
  const Slice&      slice = *cu.slice;
  // Truncated unary: a context-coded first bin, bypass bins after it.
  auto truncUnary = [this](unsigned numCand, unsigned firstCtx) {
    unsigned idx = 0;
    if (numCand > 1 && m_binDecoder.decodeBin(firstCtx))
    {
      idx++;
      while (idx < numCand - 1 && m_binDecoder.decodeBinEP())
      {
        idx++;
      }
    }
    return uint8_t(idx);
  };

  pu.mergeIdx = 0;
  if (cu.affine)
  {
    pu.mergeIdx = truncUnary(slice.getMaxNumAffineMergeCand(), Cfg::AffMergeIdx(0));
    return;
  }
  if (cu.triangle)
  {
    // One bypass bin gives the split direction. The second index is coded among numCand - 1 values
    // and skips the first, so the two always differ: with idx0 = 1, a coded 1 becomes 2 and a
    // coded 0 stays 0.
    pu.triangleSplitDir      = uint8_t(m_binDecoder.decodeBinEP());
    const unsigned numCand   = slice.getMaxNumTriangleCand();
    CHECK(numCand < 2, "Incorrect max number of triangle candidates");
    const unsigned idx0      = truncUnary(numCand, Cfg::MergeIdx(0));
    const unsigned idx1      = truncUnary(numCand - 1, Cfg::MergeIdx(0));
    pu.triangleMergeIdx0     = uint8_t(idx0);
    pu.triangleMergeIdx1     = uint8_t(idx1 >= idx0 ? idx1 + 1 : idx1);
    return;
  }
  const unsigned numCand = CU::isIBC(cu) ? slice.getMaxNumIBCMergeCand() : slice.getMaxNumMergeCand();
  pu.mergeIdx            = truncUnary(numCand, Cfg::MergeIdx(0));
}

void CABACReader::mmvd_merge_idx(PredictionUnit& pu)
{
  const Slice&   slice = *pu.cu->slice;
  // The base candidate takes one context bin, and only when the slice allows more than one merge
  // candidate.
  const unsigned base  = slice.getMaxNumMergeCand() > 1 ? m_binDecoder.decodeBin(Cfg::MmvdMergeIdx(0)) : 0;
  unsigned       step  = 0;
  if (m_binDecoder.decodeBin(Cfg::MmvdStepMvpIdx(0)))
  {
    // Any step bins beyond the first are bypass unary, truncated at MMVD_REFINE_STEP - 2.
    step = 1 + unary_max_eqprob(MMVD_REFINE_STEP - 2);
  }
  const unsigned direction = m_binDecoder.decodeBinsEP(2);
  // For example, base 1, step 2 and direction 3 give MMVD_MAX_REFINE_NUM + 11; xDeriveCUMV divides
  // by MMVD_MAX_REFINE_NUM to recover the base.
  pu.mmvdMergeIdx          = base * MMVD_MAX_REFINE_NUM + step * 4 + direction;
}

void CABACReader::subblock_merge_flag(CodingUnit& cu)
{
  cu.affine = false;
  if (cu.slice->getSliceType() != I_SLICE && cu.slice->getMaxNumAffineMergeCand() != 0 && cu.lwidth() >= 8
      && cu.lheight() >= 8)
  {
    const unsigned ctx = DeriveCtx::CtxAffineFlag(xLumaNeighbours(cu));
    cu.affine          = m_binDecoder.decodeBin(Cfg::SubblockMergeFlag(uint16_t(ctx))) != 0;
  }
}

void CABACReader::MHIntra_flag(PredictionUnit& pu)
{
  const CodingUnit& cu = *pu.cu;
  // merge_data calls this only when CIIP is available, which already implies both conditions here,
  // so the bin is always read there.
  pu.mhIntraFlag       = cu.cs->sps->sps_ciip_enabled_flag && !cu.skip
                   && m_binDecoder.decodeBin(Cfg::MHIntraFlag(0)) != 0;
}

void CABACReader::inter_pred_idc(PredictionUnit& pu)
{
  // A P slice has list 0 only and codes nothing.
  if (pu.cu->slice->getSliceType() == P_SLICE)
  {
    pu.interDir = 1;
    return;
  }
  if (!PU::isBipredRestriction(pu)
      && m_binDecoder.decodeBin(Cfg::InterDir(uint16_t(DeriveCtx::CtxInterDir(pu)))))
  {
    pu.interDir = 3;
    return;
  }
  // When bi-prediction is restricted or not chosen, the context-4 bin picks list 1 (2) or list 0
  // (1).
  pu.interDir = m_binDecoder.decodeBin(Cfg::InterDir(4)) ? 2 : 1;
}

void CABACReader::affine_flag(CodingUnit& cu)
{
  const SPS& sps = *cu.cs->sps;
  // The test is strict, so 16x16 units qualify but 8x16 units do not; a skipped unit leaves
  // cu.affine and affineType as they were.
  if (cu.slice->getSliceType() == I_SLICE || !sps.sps_affine_enabled_flag || cu.lwidth() <= 8 || cu.lheight() <= 8)
  {
    return;
  }
  cu.affine     = m_binDecoder.decodeBin(Cfg::AffineFlag(uint16_t(DeriveCtx::CtxAffineFlag(xLumaNeighbours(cu))))) != 0;
  cu.affineType = AFFINEMODEL_4PARAM;
  if (cu.affine && sps.sps_affine_type_flag)
  {
    cu.affineType = m_binDecoder.decodeBin(Cfg::AffineType(0)) ? AFFINEMODEL_6PARAM : AFFINEMODEL_4PARAM;
  }
}

void CABACReader::smvd_mode(PredictionUnit& pu)
{
  CodingUnit& cu = *pu.cu;
  cu.smvdMode    = 0;
  // Reset to 0 first, so only bi-predicted, non-affine units in slices allowing it can carry
  // symmetric mode.
  if (pu.interDir == 3 && !cu.affine && cu.slice->getBiDirPred())
  {
    cu.smvdMode = uint8_t(m_binDecoder.decodeBin(Cfg::SmvdFlag(0)));
  }
}

void CABACReader::ref_idx(PredictionUnit& pu, RefPicList eRefList)
{
  const Slice& slice = *pu.cu->slice;
  // Symmetric mode takes the slice's symmetric reference and reads no bins.
  if (pu.cu->smvdMode != 0)
  {
    pu.refIdx[eRefList] = int16_t(slice.getSymRefIdx(eRefList));
    return;
  }
  const int numRef = slice.getNumRefIdx(eRefList);
  int       idx    = 0;
  // The first two bins use contexts, the rest are bypass, and the code is truncated at numRef - 1.
  // With numRef 4, bins 1,1,1 give 3 and nothing more is read.
  if (numRef > 1 && m_binDecoder.decodeBin(Cfg::RefPic(0)))
  {
    idx = 1;
    if (numRef > 2 && m_binDecoder.decodeBin(Cfg::RefPic(1)))
    {
      idx = 2;
      while (idx < numRef - 1 && m_binDecoder.decodeBinEP())
      {
        idx++;
      }
    }
  }
  pu.refIdx[eRefList] = int16_t(idx);
}

void CABACReader::mvp_flag(PredictionUnit& pu, RefPicList eRefList)
{
  pu.mvpIdx[eRefList] = uint8_t(m_binDecoder.decodeBin(Cfg::MVPIdx(0)));
}

void CABACReader::mvd_coding(Mv& rMvd)
{
  // Bitstream order is both greater-than-0 flags, then the greater-than-1 flags, then per
  // component the remainder and sign; reordering these reads would misparse.
  const unsigned gt0[2] = { m_binDecoder.decodeBin(Cfg::Mvd(0)), m_binDecoder.decodeBin(Cfg::Mvd(0)) };
  unsigned       gt1[2] = { 0, 0 };
  for (int c = 0; c < 2; c++)
  {
    if (gt0[c])
    {
      gt1[c] = m_binDecoder.decodeBin(Cfg::Mvd(1));
    }
  }
  int64_t value[2] = { 0, 0 };
  for (int c = 0; c < 2; c++)
  {
    if (gt0[c])
    {
      // A magnitude is 1 without the greater-than-1 flag, else 2 plus an order-1 Exp-Golomb
      // remainder; a sign bin of 1 with magnitude 1 gives -1.
      const int64_t absValue = gt1[c] ? 2 + int64_t(exp_golomb_eqprob(1)) : 1;
      value[c]               = m_binDecoder.decodeBinEP() ? -absValue : absValue;
    }
  }
  for (const int64_t v: value)
  {
    // Checked in 64 bits before narrowing to int32, because the remainder alone can exceed 18
    // bits.
    CHECK(v < MVD_MIN || v > MVD_MAX, "Illegal MVD value");
  }
  rMvd.set(int32_t(value[0]), int32_t(value[1]));
}

// ---------------------------------------------------------------------------
// CU-level motion tools
// ---------------------------------------------------------------------------

void CABACReader::imv_mode(CodingUnit& cu)
{
  // Affine units use affine_amvr_mode instead, and units with all-zero differences code no
  // precision.
  if (!cu.cs->sps->sps_amvr_enabled_flag || !CU::hasSubCUNonZeroMVd(cu) || cu.affine)
  {
    return;
  }
  const bool ibc = CU::isIBC(cu);
  if (!ibc && !m_binDecoder.decodeBin(Cfg::ImvFlag(0)))
  {
    cu.imv = 0;
    return;
  }
  // Non-IBC units read up to three bins, giving 0, 3, 1 or 2. IBC units skip the first two and
  // choose only between 1 and 2.
  if (!ibc && !m_binDecoder.decodeBin(Cfg::ImvFlag(4)))
  {
    cu.imv = 3;   // half sample
    return;
  }
  cu.imv = uint8_t(1 + m_binDecoder.decodeBin(Cfg::ImvFlag(1)));
}

void CABACReader::affine_amvr_mode(CodingUnit& cu)
{
  if (!cu.cs->sps->sps_affine_amvr_enabled_flag || !cu.affine || !CU::hasSubCUNonZeroAffineMVd(cu))
  {
    return;
  }
  // Affine precision is 0 unless the first bin is set, in which case a second bin picks 1 or 2.
  cu.imv = 0;
  if (m_binDecoder.decodeBin(Cfg::ImvFlag(2)))
  {
    cu.imv = uint8_t(1 + m_binDecoder.decodeBin(Cfg::ImvFlag(3)));
  }
}

void CABACReader::cu_gbi_flag(CodingUnit& cu)
{
  if (!CU::isGBiIdxCoded(cu))
  {
    return;
  }
  unsigned idx = 0;
  if (m_binDecoder.decodeBin(Cfg::GBiIdx(0)))
  {
    // The first bin 0 gives index 0; otherwise 1 plus bypass unary, truncated at 3 in low-delay
    // slices and at 1 elsewhere, so the largest index is 4 or 2. The index then goes through
    // g_GbiParsingOrder.
    idx = 1 + unary_max_eqprob(cu.slice->getCheckLDC() ? 3 : 1);
  }
  CU::setGbiIdx(cu, uint8_t(g_GbiParsingOrder[idx]));
}
