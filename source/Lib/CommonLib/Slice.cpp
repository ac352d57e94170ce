/*
 * Holds the header state of one slice: reference picture lists with POCs and long-term marks, the
 * reference-equality table, weighted-prediction parameters, clipping ranges, SAO/ALF/LMCS
 * switches, and the PPS and APS handles. Accessors CHECK each list, index or component before
 * touching an array and raise on bad input. The constructor and initSlice reset fields to
 * defaults, while setDefaultClpRng and initWpScaling derive working values from an SPS.
 * copySliceInfo transfers header fields from another slice. initWpScaling needs the coded
 * weighted-prediction values stored beforehand, since it builds w, o, shift and round from them.
 */
#include "Slice.h"

#include <algorithm>

Slice::Slice()
{
  // -1 marks a list 1 entry with no list 0 counterpart yet; the table starts as the identity and
  // weighted prediction starts as unit weight.
  std::fill(std::begin(list1IdxToList0Idx), std::end(list1IdxToList0Idx), -1);
  initEqualRef();
  resetWpScaling();
  initWpAcDcParam();
}

Slice::~Slice() = default;

void Slice::xCheckList(RefPicList e)
{
  CHECK(e != REF_PIC_LIST_0 && e != REF_PIC_LIST_1, "Invalid picture reference list");
}

void Slice::xCheckRefIdx(int refIdx, int limit)
{
  CHECK(refIdx < 0 || refIdx >= limit, "Invalid reference index " << refIdx);
}

// Raises for a bad list or an index outside 0 to MAX_NUM_REF_ENTRIES - 1, and does nothing
// otherwise.
void Slice::xFailRefEntry(RefPicList e, int refIdx)
{
  xCheckList(e);
  xCheckRefIdx(refIdx, MAX_NUM_REF_ENTRIES);
}

void Slice::initSlice()
{
  // Resets the per-slice fields a new header may leave unsignalled; list1IdxToList0Idx, reference
  // pictures and weighted-prediction tables are not touched here.
  numRefIdxActive[REF_PIC_LIST_0] = 0;
  numRefIdxActive[REF_PIC_LIST_1] = 0;
  collocated_from_l0_flag         = true;
  collocated_ref_idx              = 0;

  initEqualRef();

  lowDelayCheck = false;
  smvdPossible  = false;
  smvdRefIdx[0] = -1;
  smvdRefIdx[1] = -1;
  std::fill(std::begin(sliceChromaQpDelta), std::end(sliceChromaQpDelta), 0);

  // Default candidate counts: 6 merge, 5 subblock merge and 6 IBC merge.
  maxNumMergeCand         = 6;
  maxNumSubblockMergeCand = 5;
  maxNumIbcMergeCand      = 6;

  slice_fpel_mmvd_enabled_flag          = false;
  slice_disable_bdof_dmvr_disabled_flag = false;
  substreamSizes.clear();
  cabac_init_flag                 = false;
  slice_joint_cbcr_sign_flag      = false;
  slice_temporal_mvp_enabled_flag = true;
  slice_alf_enabled_flag          = false;
  sliceAlfEnabledCb               = false;
  sliceAlfEnabledCr               = false;
}

void Slice::setDefaultClpRng(const SPS& sps)
{
  // The bit depths index nothing here but do size a shift.
  for (int ch = 0; ch < MAX_NUM_CHANNEL_TYPE; ch++)
  {
    CHECK(sps.bit_depth[ch] < 0 || sps.bit_depth[ch] > 30, "Invalid bit depth " << sps.bit_depth[ch]);
  }
  for (int comp = 0; comp < MAX_NUM_COMPONENT; comp++)
  {
    // Cb and Cr take the chroma channel depth, so a 10-bit chroma channel gives the range 0 to
    // 1023 for both.
    const int bitDepth   = sps.bit_depth[comp == COMPONENT_Y ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA];
    m_clpRngs.comp[comp] = { 0, (1 << bitDepth) - 1, bitDepth, 0 };
  }
  // Both flags start false for every fresh default range set.
  m_clpRngs.used   = false;
  m_clpRngs.chroma = false;
}

const ClpRng& Slice::clpRng(ComponentID id) const
{
  CHECK(id < COMPONENT_Y || id >= MAX_NUM_COMPONENT, "Invalid component " << int(id));
  return m_clpRngs.comp[id];
}

bool Slice::getRapPicFlag() const
{
  // True only for the two IDR NAL types and CRA; other random-access types give false.
  return nal_unit_type == NAL_UNIT_CODED_SLICE_IDR_W_RADL || nal_unit_type == NAL_UNIT_CODED_SLICE_IDR_N_LP
         || nal_unit_type == NAL_UNIT_CODED_SLICE_CRA;
}

void Slice::copySliceInfo(Slice* src, bool copyAlmostAll)
{
  // Copies header fields only; reference picture list structures, the picture pointer and the
  // CABAC init slice type follow only when copyAlmostAll is set.
  CHECK(src == nullptr, "Source is NULL");

  poc                                   = src->poc;
  lastIdrPoc                            = src->lastIdrPoc;
  nal_unit_type                         = src->nal_unit_type;
  slice_type                            = src->slice_type;
  sliceQp                               = src->sliceQp;
  sliceQpBase                           = src->sliceQpBase;
  cu_chroma_qp_offset_enabled_flag      = src->cu_chroma_qp_offset_enabled_flag;
  slice_deblocking_filter_disabled_flag = src->slice_deblocking_filter_disabled_flag;
  deblocking_filter_override_flag       = src->deblocking_filter_override_flag;
  slice_beta_offset_div2                = src->slice_beta_offset_div2;
  slice_tc_offset_div2                  = src->slice_tc_offset_div2;
  std::copy(std::begin(src->numRefIdxActive), std::end(src->numRefIdxActive), numRefIdxActive);
  std::copy(std::begin(src->list1IdxToList0Idx), std::end(src->list1IdxToList0Idx), list1IdxToList0Idx);
  lowDelayCheck = src->lowDelayCheck;
  sliceQpDelta  = src->sliceQpDelta;
  smvdPossible  = src->smvdPossible;
  std::copy(std::begin(src->smvdRefIdx), std::end(src->smvdRefIdx), smvdRefIdx);
  std::copy(std::begin(src->sliceChromaQpDelta), std::end(src->sliceChromaQpDelta), sliceChromaQpDelta);
  for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
  {
    // The last picture and POC slots are working entries of the list construction.
    std::copy(src->refPicList[l], src->refPicList[l] + MAX_NUM_REF, refPicList[l]);
    std::copy(src->refPocList[l], src->refPocList[l] + MAX_NUM_REF, refPocList[l]);
    std::copy(src->isLongTermRef[l], src->isLongTermRef[l] + MAX_NUM_REF_ENTRIES, isLongTermRef[l]);
  }
  collocated_from_l0_flag = src->collocated_from_l0_flag;
  collocated_ref_idx      = src->collocated_ref_idx;
  // The three-dimensional table is copied flat, using its total element count from sizeof.
  std::copy(&src->equalRefTable[0][0][0], &src->equalRefTable[0][0][0] + sizeof(equalRefTable) / sizeof(bool),
            &equalRefTable[0][0][0]);
  tLayer         = src->tLayer;
  firstBrickIdx  = src->firstBrickIdx;
  endCtuBsAddr   = src->endCtuBsAddr;
  sliceIndex     = src->sliceIndex;
  m_clpRngs      = src->m_clpRngs;
  rasInitPending = src->rasInitPending;
  // Weighted-prediction entries are copied whole, including derived w, o, shift and round, so
  // initWpScaling need not run again on the copy.
  std::copy(&src->wpTable[0][0][0], &src->wpTable[0][0][0] + sizeof(wpTable) / sizeof(WPScalingParam),
            &wpTable[0][0][0]);
  slice_sao_luma_flag        = src->slice_sao_luma_flag;
  slice_sao_chroma_flag      = src->slice_sao_chroma_flag;
  cabac_init_flag            = src->cabac_init_flag;
  slice_joint_cbcr_sign_flag = src->slice_joint_cbcr_sign_flag;
  alfApss                    = src->alfApss;
  slice_alf_enabled_flag     = src->slice_alf_enabled_flag;
  sliceAlfEnabledCb          = src->sliceAlfEnabledCb;
  sliceAlfEnabledCr          = src->sliceAlfEnabledCr;
  slice_num_alf_aps_ids_luma = src->slice_num_alf_aps_ids_luma;
  // Skipped when a slice is copied onto itself; every other field is plain self-assignment in that
  // case.
  if (src != this)
  {
    slice_alf_aps_id_luma = src->slice_alf_aps_id_luma;
  }
  slice_alf_aps_id_chroma                      = src->slice_alf_aps_id_chroma;
  mvd_l1_zero_flag                             = src->mvd_l1_zero_flag;
  slice_loop_filter_across_slices_enabled_flag = src->slice_loop_filter_across_slices_enabled_flag;
  slice_temporal_mvp_enabled_flag              = src->slice_temporal_mvp_enabled_flag;
  maxNumMergeCand                              = src->maxNumMergeCand;
  maxNumSubblockMergeCand                      = src->maxNumSubblockMergeCand;
  maxNumTriangleCand                           = src->maxNumTriangleCand;
  maxNumIbcMergeCand                           = src->maxNumIbcMergeCand;
  slice_fpel_mmvd_enabled_flag                 = src->slice_fpel_mmvd_enabled_flag;
  slice_disable_bdof_dmvr_disabled_flag        = src->slice_disable_bdof_dmvr_disabled_flag;
  partition_constraints_override_flag          = src->partition_constraints_override_flag;
  sliceMinQtSizeLuma                           = src->sliceMinQtSizeLuma;
  slice_max_mtt_hierarchy_depth_luma           = src->slice_max_mtt_hierarchy_depth_luma;
  sliceMaxTtSizeLuma                           = src->sliceMaxTtSizeLuma;
  sliceMinQtSizeChroma                         = src->sliceMinQtSizeChroma;
  slice_max_mtt_hierarchy_depth_chroma         = src->slice_max_mtt_hierarchy_depth_chroma;
  sliceMaxBtSizeChroma                         = src->sliceMaxBtSizeChroma;
  sliceMaxTtSizeChroma                         = src->sliceMaxTtSizeChroma;
  sliceMaxBtSizeLuma                           = src->sliceMaxBtSizeLuma;
  dep_quant_enabled_flag                       = src->dep_quant_enabled_flag;
  sign_data_hiding_enabled_flag                = src->sign_data_hiding_enabled_flag;
  slice_lmcs_enabled_flag                      = src->slice_lmcs_enabled_flag;
  slice_chroma_residual_scale_flag             = src->slice_chroma_residual_scale_flag;
  lmcsAps                                      = src->lmcsAps;
  slice_lmcs_aps_id                            = src->slice_lmcs_aps_id;

  if (copyAlmostAll)
  {
    rpl0               = src->rpl0;
    rpl1               = src->rpl1;
    pic                = src->pic;
    cabacInitSliceType = src->cabacInitSliceType;
  }
}

void Slice::initEqualRef()
{
  for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
  {
    for (int i = 0; i < MAX_NUM_REF; i++)
    {
      for (int j = 0; j < MAX_NUM_REF; j++)
      {
        // Identity: each index equals itself and no two different indices are marked equal until
        // setEqualRef says so.
        equalRefTable[l][i][j] = i == j;
      }
    }
  }
}

// Both indices must lie in 0 to MAX_NUM_REF - 1.
bool Slice::isEqualRef(RefPicList e, int refIdx1, int refIdx2) const
{
  xCheckList(e);
  xCheckRefIdx(refIdx1, MAX_NUM_REF);
  xCheckRefIdx(refIdx2, MAX_NUM_REF);
  return equalRefTable[e][refIdx1][refIdx2];
}

void Slice::setEqualRef(RefPicList e, int refIdx1, int refIdx2, bool b)
{
  xCheckList(e);
  xCheckRefIdx(refIdx1, MAX_NUM_REF);
  xCheckRefIdx(refIdx2, MAX_NUM_REF);
  // Writing both orders keeps the table symmetric, so isEqualRef gives the same answer whichever
  // index comes first.
  equalRefTable[e][refIdx1][refIdx2] = b;
  equalRefTable[e][refIdx2][refIdx1] = b;
}

void Slice::resetWpScaling()
{
  for (auto& list: wpTable)
  {
    for (auto& ref: list)
    {
      // Unit weight with denominator 0, no offset, and not signalled.
      for (WPScalingParam& wp: ref)
      {
        wp.presentFlag     = false;
        wp.log2WeightDenom = 0;
        wp.codedWeight     = 1;
        wp.codedOffset     = 0;
      }
    }
  }
}

// Derives the working weight w, offset o, shift and rounding for every list, reference and
// component; entries without presentFlag get weight 1 << log2WeightDenom, which scales by exactly
// one.
void Slice::initWpScaling(const SPS* sps)
{
  CHECK(sps == nullptr, "No SPS for weighted prediction");
  const bool highPrecision = sps->m_spsRangeExtension.high_precision_offsets_enabled_flag;
  for (auto& list: wpTable)
  {
    for (auto& ref: list)
    {
      for (int comp = 0; comp < MAX_NUM_COMPONENT; comp++)
      {
        WPScalingParam& wp = ref[comp];
        // The denominator comes from the stream and sizes shifts below.
        CHECK(wp.log2WeightDenom > 30, "Invalid weighted-prediction denominator " << wp.log2WeightDenom);
        if (!wp.presentFlag)
        {
          wp.codedWeight = 1 << wp.log2WeightDenom;
          wp.codedOffset = 0;
        }
        const int bitDepth = sps->bit_depth[comp == COMPONENT_Y ? CHANNEL_TYPE_LUMA : CHANNEL_TYPE_CHROMA];
        // The bit depth is needed only without high precision, where it sizes the shift below.
        CHECK(!highPrecision && (bitDepth < 8 || bitDepth > 30), "Invalid bit depth " << bitDepth);
        // Offsets are coded at 8-bit scale unless high precision is on; e.g. 10-bit with
        // codedOffset 3 gives factor 4 and o = 12.
        const int     factor = highPrecision ? 1 : 1 << (bitDepth - 8);
        // The product is formed in 64 bits and checked against the int range before narrowing.
        const int64_t offset = int64_t(wp.codedOffset) * factor;
        CHECK(offset < INT32_MIN || offset > INT32_MAX, "Weighted-prediction offset out of range " << wp.codedOffset);
        wp.w             = wp.codedWeight;
        wp.o             = int(offset);
        wp.shift         = int(wp.log2WeightDenom);
        // Half the divisor, for rounding: denominator 6 gives round 32; denominator 0 gives 0
        // since no shift happens.
        wp.round         = wp.log2WeightDenom >= 1 ? 1 << (wp.log2WeightDenom - 1) : 0;
      }
    }
  }
}

void Slice::getWpScaling(RefPicList e, int refIdx, WPScalingParam*& wp) const
{
  xCheckList(e);
  xCheckRefIdx(refIdx, MAX_NUM_REF);
  // Points wp at the MAX_NUM_COMPONENT entries of that reference; the pointer is non-const even
  // though the slice is const.
  wp = const_cast<WPScalingParam*>(wpTable[e][refIdx]);
}

void Slice::initWpAcDcParam()
{
  for (WPACDCParam& p: wpAcDcParam)
  {
    p = WPACDCParam();
  }
}

void Slice::startProcessingTimer()
{
  // clock() measures processor time; the stop call adds each interval to processingTime, so
  // repeated start/stop pairs accumulate.
  processingStart = clock();
}

void Slice::stopProcessingTimer()
{
  processingTime += double(clock() - processingStart) / CLOCKS_PER_SEC;
  processingStart = 0;
}

void Slice::setPPS(std::shared_ptr<const PPS> pps)
{
  m_pps                      = std::move(pps);
  // A null PPS leaves the id at -1.
  slice_pic_parameter_set_id = m_pps ? m_pps->pps_pic_parameter_set_id : -1;
}

void Slice::setAlfAPS(int apsId, std::shared_ptr<APS> aps)
{
  // Valid ids are 0 to MAX_NUM_APS_IDS - 1.
  xCheckRefIdx(apsId, MAX_NUM_APS_IDS);
  alfApss[size_t(apsId)] = std::move(aps);
}

APS* Slice::getAlfAPS(int apsId) const
{
  CHECK(apsId < 0 || apsId >= MAX_NUM_APS_IDS, "Invalid APS ID " << apsId);
  return alfApss[size_t(apsId)].get();
}

void Slice::setLmcsAPS(std::shared_ptr<APS> aps)
{
  lmcsAps           = std::move(aps);
  // A null APS leaves the id at -1.
  slice_lmcs_aps_id = lmcsAps ? lmcsAps->adaptation_parameter_set_id : -1;
}

void Slice::setSaoEnabledFlag(ChannelType chType, bool flag)
{
  (chType == CHANNEL_TYPE_LUMA ? slice_sao_luma_flag : slice_sao_chroma_flag) = flag;
}

bool Slice::getSaoEnabledFlag(ChannelType chType) const
{
  return chType == CHANNEL_TYPE_LUMA ? slice_sao_luma_flag : slice_sao_chroma_flag;
}

void Slice::setRPLIdx(RefPicList l, int idx)
{
  xCheckList(l);
  ref_pic_list_idx[l] = idx;
}

int Slice::getRPLIdx(RefPicList l) const
{
  xCheckList(l);
  return ref_pic_list_idx[l];
}

void Slice::setRPLSpsFlag(RefPicList l, bool flag)
{
  xCheckList(l);
  ref_pic_list_sps_flag[l] = flag;
}

bool Slice::getRPLSpsFlag(RefPicList l) const
{
  xCheckList(l);
  return ref_pic_list_sps_flag[l];
}

void Slice::setList1IdxToList0Idx(int list1Idx, int list0Idx)
{
  xCheckRefIdx(list1Idx, MAX_NUM_REF);
  list1IdxToList0Idx[list1Idx] = list0Idx;
}

int Slice::getList1IdxToList0Idx(int list1Idx) const
{
  xCheckRefIdx(list1Idx, MAX_NUM_REF);
  return list1IdxToList0Idx[list1Idx];
}

void Slice::setNumRefIdx(RefPicList e, int n)
{
  xCheckList(e);
  // n may equal MAX_NUM_REF but not exceed it, since it counts entries rather than indexing them.
  CHECK(n < 0 || n > MAX_NUM_REF, "Invalid number of active reference pictures " << n);
  numRefIdxActive[e] = n;
}

int Slice::getNumRefIdx(RefPicList e) const
{
  xCheckList(e);
  return numRefIdxActive[e];
}

// The indices are stored as given, without the range checks the other setters apply.
void Slice::setBiDirPred(bool possible, int refIdx0, int refIdx1)
{
  smvdPossible  = possible;
  smvdRefIdx[0] = refIdx0;
  smvdRefIdx[1] = refIdx1;
}

int Slice::getSymRefIdx(RefPicList e) const
{
  xCheckList(e);
  return smvdRefIdx[e];
}

void Slice::setSliceChromaQpDelta(int idx, int v)
{
  CHECK(idx < 0 || idx >= MAX_NUM_CHROMA_QP_DELTA, "Invalid chroma QP offset index " << idx);
  sliceChromaQpDelta[idx] = v;
}

int Slice::getSliceChromaQpDelta(int idx) const
{
  CHECK(idx < 0 || idx >= MAX_NUM_CHROMA_QP_DELTA, "Invalid chroma QP offset index " << idx);
  return sliceChromaQpDelta[idx];
}

void Slice::setRefPic(RefPicList e, int refIdx, Picture* p)
{
  xCheckList(e);
  // Bounded by MAX_NUM_REF_ENTRIES, not MAX_NUM_REF, so the working slots past the active range
  // can be set as well.
  xCheckRefIdx(refIdx, MAX_NUM_REF_ENTRIES);
  refPicList[e][refIdx] = p;
}

void Slice::setRefPOC(RefPicList e, int refIdx, int refPoc)
{
  xCheckList(e);
  xCheckRefIdx(refIdx, MAX_NUM_REF_ENTRIES);
  refPocList[e][refIdx] = refPoc;
}

void Slice::setIsUsedAsLongTerm(RefPicList e, int refIdx, bool flag)
{
  xCheckList(e);
  xCheckRefIdx(refIdx, MAX_NUM_REF_ENTRIES);
  isLongTermRef[e][refIdx] = flag;
}

bool Slice::getIsUsedAsLongTerm(RefPicList e, int refIdx) const
{
  xCheckList(e);
  xCheckRefIdx(refIdx, MAX_NUM_REF_ENTRIES);
  return isLongTermRef[e][refIdx];
}

uint32_t Slice::getSubstreamSize(uint32_t idx) const
{
  // idx must be below the number of stored sizes; initSlice clears them, so all lookups fail until
  // sizes are added.
  CHECK(idx >= substreamSizes.size(), "Invalid substream " << idx);
  return substreamSizes[idx];
}

void Slice::setTileGroupAlfEnabledFlag(ComponentID compId, bool flag)
{
  // Y maps to slice_alf_enabled_flag, Cb and Cr to their own flags.
  CHECK(compId < COMPONENT_Y || compId >= MAX_NUM_COMPONENT, "Invalid component " << int(compId));
  (compId == COMPONENT_Y ? slice_alf_enabled_flag : compId == COMPONENT_Cb ? sliceAlfEnabledCb : sliceAlfEnabledCr) =
    flag;
}

bool Slice::getTileGroupAlfEnabledFlag(ComponentID compId) const
{
  CHECK(compId < COMPONENT_Y || compId >= MAX_NUM_COMPONENT, "Invalid component " << int(compId));
  return compId == COMPONENT_Y ? slice_alf_enabled_flag : compId == COMPONENT_Cb ? sliceAlfEnabledCb : sliceAlfEnabledCr;
}
