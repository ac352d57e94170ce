// Slice-header rows: 149 entries in the order of the slice_header() table.
// An element whose condition fails is written with "-"; the few entries the
// table leaves out instead are named where it happens.

#include "SyntaxRowWriter.h"
#include "SyntaxRows.h"

namespace
{

// The leading number is the slice_type value coded in the header. Any other type is shown as
// "ERROR".
std::string sliceTypeText(SliceType type)
{
  switch (type)
  {
  case B_SLICE: return "0(B-Slice)";
  case P_SLICE: return "1(P-Slice)";
  case I_SLICE: return "2(I-Slice)";
  default: return "ERROR";
  }
}

// L(s) of the partition overrides: each logarithm truncated before the difference.
uint32_t truncLog2(int size)
{
  return truncatedLog2(log2OfSize(size));
}

int numEntries(const ReferencePictureList* rpl)
{
  // Short-term plus long-term entries of the structure. A missing structure counts as 0, so its
  // conditions fail and do not dereference null.
  return rpl ? rpl->getNumberOfShorttermPictures() + rpl->getNumberOfLongtermPictures() : 0;
}

int numActive(const ReferencePictureList* rpl)
{
  // A missing structure counts as 0 active pictures.
  return rpl ? rpl->getNumberOfActivePictures() : 0;
}

void xPictureLevel(SyntaxRowWriter& w, const Slice& slice, const PPS& pps)
{
  w.number("slice_pic_parameter_set_id", uint32_t(slice.getPPSId()));
  w.statement("if(rect_slice_flag || NumBricksInPic)");
  // The address row is filled when rect_slice_flag is set or the picture has at least two bricks.
  w.numberIf("  slice_address", pps.rect_slice_flag || pps.NumBricksInPic >= 2, slice.getFirstBrickIdx());
  w.statement("if(!rect_slice_flag && !single_brick_per_slice_flag)");
  w.numberIf("  num_bricks_in_slice_minus1", !pps.rect_slice_flag && !pps.single_brick_per_slice_flag,
             slice.getNumBricksInSlice() - 1);
  // The writer's notShown value marks elements this table does not read from the slice. Like "-",
  // these rows still keep the table's order.
  w.add("non_reference_picture_flag", SyntaxRowWriter::notShown);
  w.add("slice_type", sliceTypeText(slice.getSliceType()));
  w.statement("if(separate_colour_plane_flag == 1)");
  w.add("  colour_plane_id", SyntaxRowWriter::notShown);
  w.number("slice_pic_order_cnt_lsb", uint32_t(slice.getPOC()));
  w.statement("if(nal_unit_type == IDR_W_RADL || nal_unit_type == IDR_N_LP ||");
  w.statement("   nal_unit_type == CRA_NUT || nal_unit_type == GDR_NUT)");
  // Filled for any random-access picture as the slice reports it.
  w.flagIf("  no_output_of_prior_pics_flag", slice.getRapPicFlag(), slice.getNoOutputPriorPicsFlag());
  w.statement("if(output_flag_present_flag)");
  w.flagIf("  pic_output_flag", pps.output_flag_present_flag, slice.getPicOutputFlag());
}

// Entries of one list after its condition: the choice of an SPS structure,
// the structure coded in the header and the long-term block (one block per
// list, whatever the number of long-term entries).
void xRefPicList(SyntaxRowWriter& w, const Slice& slice, const SPS& sps, RefPicList list, bool g, bool flagCondition)
{
  // The list number is pasted into each element and statement name, so both calls give matching
  // rows.
  const std::string l = list == REF_PIC_LIST_0 ? "0" : "1";
  // Read once for both the flag row and the index condition, even when the flag row itself is "-".
  const bool spsFlag  = slice.getRPLSpsFlag(list);
  // g carries the IDR condition. flagCondition carries this list's own condition (its SPS count,
  // and rpl1_idx_present_flag for L1).
  w.flagIf("      ref_pic_list_sps_flag[" + l + "]", g && flagCondition, spsFlag);
  w.statement("    if(ref_pic_list_sps_flag[" + l + "])");
  w.statement("      if(num_ref_pic_lists_in_sps[" + l + "]>1)");
  // The index is shown only when the SPS structure is chosen and the SPS holds at least two, since
  // a single structure needs no index.
  w.numberIf("        ref_pic_list_idx[" + l + "]", g && spsFlag && sps.num_ref_pic_lists_in_sps[list] >= 2,
             uint32_t(slice.getRPLIdx(list)));
  w.statement("    else");
  w.add("      ref_pic_list_struct(" + l + ", num_ref_pic_lists_in_sps[" + l + "])", SyntaxRowWriter::todo);
  w.statement("    for(j=0;j<NumLtrpEntries[" + l + "][RplsIdx[" + l + "]];j++)");
  w.statement("      if(ltrp_in_slice_header_flag[" + l + "][RplsIdx[" + l + "]])");
  w.add("        slice_poc_lsb_lt[" + l + "][j]", SyntaxRowWriter::todo);
  w.add("      delta_poc_msb_present_flag[" + l + "][j]", SyntaxRowWriter::todo);
  w.statement("      if(delta_poc_msb_present_flag[" + l + "][j])");
  w.add("        delta_poc_msb_cycle_lt[" + l + "][j]", SyntaxRowWriter::todo);
}

void xRefPicLists(SyntaxRowWriter& w, const Slice& slice, const SPS& sps, const PPS& pps)
{
  // IDR pictures carry lists only with sps_idr_rpl_present_flag.
  const int  type = int(slice.getNalUnitType());
  // type | 1 equals NAL_UNIT_CODED_SLICE_IDR_N_LP for that type itself and, when its value is odd,
  // for the type numbered just below it. One comparison thus covers both.
  const bool g    = (type | 1) != NAL_UNIT_CODED_SLICE_IDR_N_LP || sps.sps_idr_rpl_present_flag;
  w.statement("if( !IDR_PICTURE || sps_idr_rpl_present_flag )");
  w.statement("  for(i=0;i<2;i++)");
  w.statement("    if(num_ref_pic_lists_in_sps[0]>0 && !pps_ref_pic_list_sps_idc[0])");
  // L0 is written when the SPS holds any list-0 structure.
  xRefPicList(w, slice, sps, REF_PIC_LIST_0, g, sps.num_ref_pic_lists_in_sps[0] != 0);
  w.statement("    if(num_ref_pic_lists_in_sps[1]>0 && !pps_ref_pic_list_sps_idc[1]");
  w.statement("       && rpl1_idx_present_flag)");
  // L1 also needs rpl1_idx_present_flag.
  xRefPicList(w, slice, sps, REF_PIC_LIST_1, g, sps.num_ref_pic_lists_in_sps[1] != 0 && pps.rpl1_idx_present_flag);
}

void xActiveRefCounts(SyntaxRowWriter& w, const Slice& slice)
{
  const SliceType type     = slice.getSliceType();
  const bool      override = slice.getNumRefIdxActiveOverrideFlag();
  // The override flag is coded for non-I slices whose list 0 has more than one entry, or for B
  // slices whose list 1 has at least two.
  const bool      a        = type != I_SLICE
                  && (numEntries(slice.getRPL0()) > 1 || (type == B_SLICE && numEntries(slice.getRPL1()) >= 2));
  w.statement("  if((slice_type != I && num_ref_entries[0][RplsIdx[0]]>1) ||");
  w.statement("     (slice_type == B && num_ref_entries[1][RplsIdx[0]]>1))");
  w.flagIf("    num_ref_idx_active_override_flag", a, override);
  w.statement("    if(num_ref_idx_active_override_flag)");
  w.statement("      for(i=0;i<(slice_type==B?2:1);i++)");
  w.statement("        if(num_ref_entries[0][RplsIdx[0]]>1)");
  // Shown only when there is something to override: the flag is set and list 0 has two or more
  // active pictures. A value of 3 active shows 2.
  w.numberIf("          num_ref_idx_active_minus1[0]", a && override && numActive(slice.getRPL0()) >= 2,
             uint32_t(slice.getNumRefIdx(REF_PIC_LIST_0) - 1));
  // Outside B slices with the flag condition false, the list-1 condition and element rows are left
  // out, not written as "-".
  if (!a && type != B_SLICE)
  {
    return;
  }
  w.statement("        if(num_ref_entries[1][RplsIdx[1]]>1)");
  // Only B slices have a list-1 count to override.
  w.numberIf("          num_ref_idx_active_minus1[1]",
             a && override && type == B_SLICE && numActive(slice.getRPL1()) >= 2,
             uint32_t(slice.getNumRefIdx(REF_PIC_LIST_1) - 1));
}

void xPartitionOverrides(SyntaxRowWriter& w, const Slice& slice, const SPS& sps)
{
  w.statement("if(partition_constraints_override_enabled_flag)");
  // Without the SPS enabling flag the whole override block ends after its condition row, with no
  // "-" rows.
  if (!sps.partition_constraints_override_enabled_flag)
  {
    return;
  }
  // When off, the luma rows below are "-". Execution continues to the chroma block, which is also
  // written as "-".
  const bool on = slice.getPartitionConstraintsOverrideFlag();
  w.flag("  partition_constraints_override_flag", on);
  w.statement("  if(partition_constraints_override_flag)");
  const int  minCb      = sps.log2_min_luma_coding_block_size;
  const int  lumaDepth  = slice.getMaxMttHierarchyDepthLuma();
  // Each difference is taken between truncated logarithms, i.e. relative to the SPS minimum coding
  // block size.
  w.numberIf("    slice_log2_diff_min_qt_min_cb_luma", on, truncLog2(slice.getMinQtSizeLuma()) - uint32_t(minCb));
  w.numberIf("    slice_max_mtt_hierarchy_depth_luma", on, uint32_t(lumaDepth));
  w.statement("    if(slice_max_mtt_hierarchy_depth_luma != 0)");
  // A depth of 0 allows no binary or ternary splits, so the two size differences are not coded.
  w.numberIf("      slice_log2_diff_max_bt_min_qt_luma", on && lumaDepth != 0,
             truncLog2(slice.getMaxBtSizeLuma()) - truncLog2(slice.getMinQtSizeLuma()));
  w.numberIf("      slice_log2_diff_max_tt_min_qt_luma", on && lumaDepth != 0,
             truncLog2(slice.getMaxTtSizeLuma()) - truncLog2(slice.getMinQtSizeLuma()));
  w.statement("    if(slice_type == I && qtbtt_dual_tree_intra_flag)");
  if (on && (slice.getSliceType() != I_SLICE || !sps.qtbtt_dual_tree_intra_flag))
  {
    return;
  }
  const int chromaDepth = slice.getMaxMttHierarchyDepthChroma();
  w.numberIf("    slice_log2_diff_min_qt_min_cb_chroma", on, truncLog2(slice.getMinQtSizeChroma()) - uint32_t(minCb));
  w.numberIf("    slice_max_mtt_hierarchy_depth_chroma", on, uint32_t(chromaDepth));
  w.statement("    if(slice_max_mtt_hierarchy_depth_chroma != 0)");
  w.numberIf("      slice_log2_diff_max_bt_min_qt_chroma", on && chromaDepth != 0,
             truncLog2(slice.getMaxBtSizeChroma()) - truncLog2(slice.getMinQtSizeChroma()));
  w.numberIf("      slice_log2_diff_max_tt_min_qt_chroma", on && chromaDepth != 0,
             truncLog2(slice.getMaxTtSizeChroma()) - truncLog2(slice.getMinQtSizeChroma()));
}

void xInterSettings(SyntaxRowWriter& w, const Slice& slice, const SPS& sps, const PPS& pps)
{
  // n is true for P and B slices, and b only for B. Almost every inter element below needs n.
  const bool n     = slice.getSliceType() != I_SLICE;
  const bool b     = slice.getSliceType() == B_SLICE;
  // Requires a non-I slice; the collocated elements depend on it.
  const bool tmvp  = n && slice.getEnableTMVPFlag();
  const bool col   = slice.getColFromL0Flag();
  const uint32_t maxMerge = slice.getMaxNumMergeCand();
  w.statement("if(slice_type != I)");
  w.statement("  if(sps_temporal_mvp_enabled_flag && !pps_temporal_mvp_enabled_idc)");
  // The slice flag itself is shown without the temporal-MVP requirement.
  w.flagIf("    slice_temporal_mvp_enabled_flag", n && sps.sps_temporal_mvp_enabled_flag, slice.getEnableTMVPFlag());
  w.statement("  if(slice_type == B && !pps_mvd_l1_zero_idc)");
  w.flagIf("    mvd_l1_zero_flag", b, slice.getMvdL1ZeroFlag());
  w.statement("  if(cabac_init_present_flag)");
  w.flagIf("    cabac_init_flag", n && pps.cabac_init_present_flag, slice.getCabacInitFlag());
  w.statement("  if(slice_temporal_mvp_enabled_flag)");
  w.statement("    if(slice_type == B && !pps_collocated_from_l0_idc)");
  // Only B slices choose the collocated list. P slices always use list 0.
  w.flagIf("      collocated_from_l0_flag", tmvp && b, col);
  w.statement("    if((collocated_from_l0_flag && NumRefIdxActive[0]>1) ||");
  w.statement("      (!collocated_from_l0_flag && NumRefIdxActive[1]>1))");
  // The collocated index is coded only when the chosen list has more than one active reference.
  // With col set and 3 L0 references it is shown; with 1 it is "-".
  w.numberIf("      collocated_ref_idx",
             tmvp && ((col && slice.getNumRefIdx(REF_PIC_LIST_0) > 1) || (!col && slice.getNumRefIdx(REF_PIC_LIST_1) >= 2)),
             slice.getColRefIdx());
  w.statement("  if((pps_weighted_pred_flag && slice_type == P) ||");
  w.statement("     (pps_weighted_bipred_flag && slice_type == B))");
  w.add("    pred_weight_table()", SyntaxRowWriter::todo);
  w.statement("  if(!pps_six_minus_max_num_merge_cand_plus1)");
  // With 5 merge candidates this shows 1.
  w.numberIf("    six_minus_max_num_merge_cand", n, 6 - maxMerge);
  w.statement("  if(sps_affine_enabled_flag && ");
  w.statement("    !pps_five_minus_max_num_subblock_merge_cand_plus1)");
  w.numberIf("    five_minus_max_num_subblock_merge_cand", n && sps.sps_affine_enabled_flag,
             5 - slice.getMaxNumAffineMergeCand());
  w.statement("  if(sps_fpel_mmvd_enabled_flag)");
  w.flagIf("    slice_fpel_mmvd_enabled_flag", n && sps.sps_fpel_mmvd_enabled_flag, slice.getDisFracMMVD());
  w.statement("  if(sps_bdof_dmvr_slice_present_flag)");
  w.flagIf("    slice_disable_bdof_dmvr_disabled_flag", n && sps.sps_bdof_dmvr_slice_present_flag,
           slice.getDisBdofDmvrFlag());
  w.statement("  if(sps_triangle_enabled_flag && MaxNumMergeCand>=2 &&");
  w.statement("     !pps_max_num_merge_cand_minus_max_num_triangle_cand_minus1)");
  // Needs at least two merge candidates. With 5 merge and 3 triangle candidates this shows 2.
  w.numberIf("    max_num_merge_cand_minus_max_num_triangle_cand", n && sps.sps_triangle_enabled_flag && maxMerge >= 2,
             maxMerge - slice.getMaxNumTriangleCand());
}

void xQp(SyntaxRowWriter& w, const Slice& slice, const SPS& sps, const PPS& pps)
{
  const bool offsets = pps.pps_slice_chroma_qp_offsets_present_flag;
  w.statement("if(sps_ibc_enabled_flag)");
  // Counts down from 6: 4 IBC merge candidates shows 2. This element does not depend on the slice
  // type.
  w.numberIf("  slice_six_minus_max_num_ibc_merge_cand", sps.sps_ibc_enabled_flag != 0,
             6 - slice.getMaxNumIBCMergeCand());
  w.statement("if(sps_joint_cbcr_enabled_flag)");
  w.flagIf("  slice_joint_cbcr_sign_flag", sps.sps_joint_cbcr_enabled_flag, slice.getJointCbCrSignFlag());
  // The delta is relative to 26 plus the PPS initial offset: slice QP 32 with init_qp_minus26 = 0
  // shows 6.
  w.signedNumber("slice_qp_delta", slice.getSliceQp() - 26 - pps.init_qp_minus26);
  w.statement("if(pps_slice_chroma_qp_offsets_present_flag)");
  w.signedNumberIf("  slice_cb_qp_offset", offsets, slice.getSliceChromaQpDelta(COMPONENT_Cb));
  w.signedNumberIf("  slice_cr_qp_offset", offsets, slice.getSliceChromaQpDelta(COMPONENT_Cr));
  w.statement("  if(sps_joint_cbcr_enabled_flag)");
  w.signedNumberIf("    slice_joint_cbcr_qp_offset", offsets && sps.sps_joint_cbcr_enabled_flag,
                   slice.getSliceChromaQpDelta(JOINT_CbCr));
}

void xSaoAlf(SyntaxRowWriter& w, const Slice& slice, const SPS& sps)
{
  // Monochrome content has no chroma SAO, ALF chroma or chroma scaling rows.
  const bool chroma = sps.chroma_format_idc != CHROMA_400;
  w.statement("if(sps_sao_enabled_flag)");
  w.flagIf("  slice_sao_luma_flag", sps.sps_sao_enabled_flag, slice.getSaoEnabledFlag(CHANNEL_TYPE_LUMA));
  w.statement("  if(ChromaArrayType != 0)");
  // Requires SAO in the SPS and non-monochrome content.
  w.flagIf("    slice_sao_chroma_flag", sps.sps_sao_enabled_flag && chroma, slice.getSaoEnabledFlag(CHANNEL_TYPE_CHROMA));

  const bool alfOn = slice.getTileGroupAlfEnabledFlag(COMPONENT_Y);
  // f is the state inside "if(slice_alf_enabled_flag)", with ALF both allowed and enabled for this
  // slice.
  const bool f     = sps.sps_alf_enabled_flag && alfOn;
  w.statement("if(sps_alf_enabled_flag)");
  w.flagIf("  slice_alf_enabled_flag", sps.sps_alf_enabled_flag, alfOn);
  w.statement("  if(slice_alf_enabled_flag)");
  w.numberIf("    slice_num_alf_aps_ids_luma", f, uint32_t(slice.getTileGroupNumAps()));
  w.statement("    for(i=0;i<slice_num_alf_aps_ids_luma;i++)");
  // Disabled ALF gives a single absent row for the id array, whatever the count.
  if (!f)
  {
    w.absent("      slice_alf_aps_id_luma[i]");
  }
  const std::vector<int>& ids = slice.getAlfAPSIdsLuma();
  // The count and the list are kept apart; the list bounds the rows.
  for (size_t i = 0; f && i < ids.size() && int64_t(i) < int64_t(slice.getTileGroupNumAps()); i++)
  {
    // With a count of 3 and two stored ids, two rows are written. With ALF on and a count of 0, no
    // id row appears.
    w.number("      slice_alf_aps_id_luma[i]", uint32_t(ids[i]));
  }
  w.statement("    if(ChromaArrayType != 0)");
  // The chroma ALF indicator is coded only for non-monochrome content.
  w.numberIf("      slice_alf_chroma_idc", f && chroma, uint32_t(slice.getTileGroupAlfChromaIdc()));
  w.statement("    if(slice_alf_chroma_idc)");
  // The chroma APS id is coded only for a nonzero chroma indicator.
  w.numberIf("      slice_alf_aps_id_chroma", f && slice.getTileGroupAlfChromaIdc() != 0,
             uint32_t(slice.getTileGroupApsIdChroma()));
}

void xQuantAndDeblocking(SyntaxRowWriter& w, const Slice& slice, const PPS& pps)
{
  w.statement("if(!pps_dep_quant_enabled_flag)");
  // Written unconditionally as the slice's flag, with no "-" case.
  w.flag("  dep_quant_enabled_flag", slice.getDepQuantEnabledFlag());
  w.statement("if(!dep_quant_enabled_flag)");
  // The sign-hiding row is left out entirely when dependent quantization is on, not written as
  // "-".
  if (!slice.getDepQuantEnabledFlag())
  {
    w.flag("  sign_data_hiding_enabled_flag", slice.getSignDataHidingEnabledFlag());
  }
  const bool d        = pps.deblocking_filter_control_present_flag;
  // The override counts only when the PPS has the deblocking control block.
  const bool override = d && slice.getDeblockingFilterOverrideFlag();
  // Offsets are coded only when the override is on and deblocking stays enabled.
  const bool offsets  = override && !slice.getDeblockingFilterDisable();
  w.statement("if(deblocking_filter_override_enabled_flag)");
  w.flagIf("  deblocking_filter_override_flag", d && pps.deblocking_filter_override_enabled_flag,
           slice.getDeblockingFilterOverrideFlag());
  w.statement("if(deblocking_filter_override_flag)");
  // The disabled flag is shown only when the slice overrides the PPS settings.
  w.flagIf("  slice_deblocking_filter_disabled_flag", override, slice.getDeblockingFilterDisable());
  w.statement("  if(!slice_deblocking_filter_disabled_flag)");
  w.signedNumberIf("    slice_beta_offset_div2", offsets, slice.getDeblockingFilterBetaOffsetDiv2());
  w.signedNumberIf("    slice_tc_offset_div2", offsets, slice.getDeblockingFilterTcOffsetDiv2());
}

void xLmcsAndTail(SyntaxRowWriter& w, const Slice& slice, const SPS& sps)
{
  // m is the state inside "if(slice_lmcs_enabled_flag)".
  const bool m = sps.sps_lmcs_enabled_flag && slice.getLmcsEnabledFlag();
  w.statement("if(sps_lmcs_enabled_flag)");
  w.flagIf("  slice_lmcs_enabled_flag", sps.sps_lmcs_enabled_flag, slice.getLmcsEnabledFlag());
  w.statement("  if(slice_lmcs_enabled_flag)");
  // The APS id needs LMCS both allowed by the SPS and enabled in the slice.
  w.numberIf("  slice_lmcs_aps_id", m, uint32_t(slice.getLmcsAPSId()));
  w.statement("  if(ChromaArrayType != 0)");
  w.flagIf("    slice_chroma_residual_scale_flag", m && sps.chroma_format_idc != CHROMA_400,
           slice.getLmcsChromaResidualScaleFlag());

  w.statement("if(sps_scaling_list_enabled_flag)");
  // Scaling list elements use notShown: the slice values for them are not read here.
  w.add("  slice_scaling_list_present_flag", SyntaxRowWriter::notShown);
  w.statement("  if(slice_scaling_list_present_flag)");
  w.add("    slice_scaling_list_aps_id", SyntaxRowWriter::notShown);
  w.statement("if(entry_point_offset_present_flag && NumEntryPoints>0)");
  w.add("  offset_len_minus1", SyntaxRowWriter::todo);
  w.statement("  for(i=0;i<NumEntryPoints;i++)");
  w.add("    entry_point_offset_minus1[i]", SyntaxRowWriter::todo);
  w.statement("if(slice_header_extension_present_flag)");
  w.add("  slice_header_extension_length", SyntaxRowWriter::todo);
  w.statement("  for(i=0;i<slice_header_extension_length;i++)");
  w.add("    slice_header_extension_data_byte[i]", SyntaxRowWriter::todo);
  // The alignment statement closes the table, after all element rows.
  w.statement("byte_alignment()");
}

}   // namespace

void writeSliceRows(const Slice& slice, std::vector<std::string>& names, std::vector<std::string>& values)
{
  // The header rows read both parameter sets.
  const SPS* sps = slice.getSPS();
  const PPS* pps = slice.getPPS();
  // If either set is missing, names and values are left untouched, with no rows at all.
  if (sps == nullptr || pps == nullptr)
  {
    return;
  }
  // Rows go into names and values through w, in the order of the calls below.
  SyntaxRowWriter w(names, values);
  // The calls follow the order of slice_header(), so rows must be added here in sequence; calling
  // these out of order would misplace the table.
  xPictureLevel(w, slice, *pps);
  xRefPicLists(w, slice, *sps, *pps);
  xActiveRefCounts(w, slice);
  xPartitionOverrides(w, slice, *sps);
  xInterSettings(w, slice, *sps, *pps);
  xQp(w, slice, *sps, *pps);
  xSaoAlf(w, slice, *sps);
  xQuantAndDeblocking(w, slice, *pps);
  xLmcsAndTail(w, slice, *sps);
}
