// SPS rows. The groups follow the syntax table of the SPS, not the order in
// which the reader consumes it; elements the record does not keep carry the
// fixed marker value.

#include "SyntaxRowWriter.h"
#include "SyntaxRows.h"

#include <algorithm>

namespace
{

// Names the four known chroma formats with their number, so CHROMA_420 gives "1(CHROMA_420)". Any
// other value is written as its bare number through a uint32_t cast, so a negative one shows as a
// large unsigned value.
std::string chromaFormatText(ChromaFormat format)
{
  static const char* const texts[] = { "0(CHROMA_400)", "1(CHROMA_420)", "2(CHROMA_422)", "3(CHROMA_444)" };
  const int f = int(format);
  return f >= 0 && f < 4 ? texts[f] : std::to_string(uint32_t(f));
}

// Rows from the decoding parameter set id through the maximum luma picture size, in syntax order.
void xHead(SyntaxRowWriter& w, const SPS& sps)
{
  w.number("sps_decoding_parameter_set_id", uint32_t(sps.sps_decoding_parameter_set_id));
  w.add("sps_video_parameter_set_id", SyntaxRowWriter::notShown);
  // The record keeps the sub-layer count, so the minus1 element is derived from it. A count of 1
  // shows 0, and since the row is signed a count of 0 would show -1.
  w.signedNumber("sps_max_sub_layers_minus1", sps.m_maxTLayers - 1);
  w.add("sps_reserved_zero_5bits", "0");
  w.add("profile_tier_level()", SyntaxRowWriter::todo);
  w.add("gdr_enabled_flag", SyntaxRowWriter::notShown);
  w.number("sps_seq_parameter_set_id", uint32_t(sps.sps_seq_parameter_set_id));
  w.add("chroma_format_idc", chromaFormatText(sps.chroma_format_idc));
  w.statement("if( chroma_format_idc == 3 )");
  // This flag is not read from the record: it shows 0 when the format is 4:4:4 and a dash when the
  // element is absent.
  w.add(" separate_colour_plane_flag", sps.chroma_format_idc == CHROMA_444 ? "0" : "-");
  w.number("pic_width_max_in_luma_samples", uint32_t(sps.pic_width_max_in_luma_samples));
  w.number("pic_height_max_in_luma_samples", uint32_t(sps.pic_height_max_in_luma_samples));
}

// Takes no SPS: every sub-picture element is given the not-shown marker, with the table's loop
// statements around them.
void xSubPictures(SyntaxRowWriter& w)
{
  w.add("subpics_present_flag", SyntaxRowWriter::notShown);
  w.statement("if( subpics_present_flag )");
  w.add("  max_subpics_minus1", SyntaxRowWriter::notShown);
  w.add("  subpic_grid_col_width_minus1", SyntaxRowWriter::notShown);
  w.add("  subpic_grid_row_height_minus1", SyntaxRowWriter::notShown);
  w.statement("  for( i = 0; i < NumSubPicGridRows; i++)");
  w.statement("    for( j = 0; j < NumSubPicGridCols; j++)");
  w.add("      subpic_grid_idx[i][j]", SyntaxRowWriter::notShown);
  w.statement("  for( i = 0; i < NumSubPics; i++)");
  w.add("    subpic_treated_as_pic_flag[i]", SyntaxRowWriter::notShown);
  w.add("    loop_filter_across_subpic_enabled_flag[i]", SyntaxRowWriter::notShown);
}

void xBitDepthsAndPoc(SyntaxRowWriter& w, const SPS& sps)
{
  // The record keeps full bit depths and the full log2 of the POC LSB range, so the offsets in the
  // element names are subtracted here; bit depth 10 shows bit_depth_luma_minus8 = 2. A stored
  // value below its offset wraps through the uint32_t cast.
  w.number("bit_depth_luma_minus8", uint32_t(sps.bit_depth[CHANNEL_TYPE_LUMA] - 8));
  w.number("bit_depth_chroma_minus8", uint32_t(sps.bit_depth[CHANNEL_TYPE_CHROMA] - 8));
  w.number("min_qp_prime_ts_minus4", uint32_t(sps.min_qp_prime_ts_minus4));
  w.number("log2_max_pic_order_cnt_lsb_minus4", uint32_t(sps.log2_max_pic_order_cnt_lsb - 4));
}

void xSubLayerOrdering(SyntaxRowWriter& w, const SPS& sps)
{
  w.statement("if( sps_max_sub_layers_minus1 > 0 )");
  // The condition given to numberIf is the same test that the statement row above prints, a
  // pattern followed by every conditional row in this file.
  w.numberIf("  sps_sub_layer_ordering_info_present_flag", sps.m_maxTLayers > 1,
             uint32_t(sps.sps_sub_layer_ordering_info_present_flag));
  w.statement("for(i=(sps_sub_layer_ordering_info_present_flag ? 0 :");
  w.statement("    sps_max_sub_layers_minus1); ");
  w.statement("    i<=sps_max_sub_layers_minus1; i++)");
  // The record holds MAX_TLAYER sub-layers, however many the count claims.
  const int numLayers = sps.sps_sub_layer_ordering_info_present_flag ? std::min(sps.m_maxTLayers, MAX_TLAYER) : 1;
  // With the ordering flag set, one triple of rows is written per sub-layer, so three sub-layers
  // give indices 0, 1 and 2. Without the flag a single triple with index 0 is written.
  for (int i = 0; i < numLayers; i++)
  {
    w.number(indexedName("  sps_max_dec_pic_buffering_minus1[%d]", i), uint32_t(sps.getMaxDecPicBuffering(i) - 1));
    w.number(indexedName("  sps_max_num_reorder_pics[%d]", i), uint32_t(sps.getMaxNumReorderPics(i)));
    w.number(indexedName("  sps_max_latency_increase_plus1[%d]", i), uint32_t(sps.getMaxLatencyIncreasePlus1(i)));
  }
}

void xRefPicLists(SyntaxRowWriter& w, const SPS& sps)
{
  w.bit("long_term_ref_pics_flag", sps.long_term_ref_pics_flag);
  w.add("inter_layer_ref_pics_present_flag", SyntaxRowWriter::notShown);
  w.add("sps_idr_rpl_present_flag", SyntaxRowWriter::notShown);
  w.bit("rpl1_same_as_rpl0_flag", sps.rpl1_same_as_rpl0_flag);
  w.statement("for(i=0; i<!rpl1_same_as_rpl0_flag?2:1; i++)");
  w.number("  num_ref_pic_lists_in_sps[0]", uint32_t(sps.m_rplList0.getNumberOfReferencePictureLists()));
  w.statement("  for(j=0; j<num_ref_pic_lists_in_sps[0]; j++)");
  w.add("    ref_pic_list_struct(0,j)", SyntaxRowWriter::todo);
  if (!sps.rpl1_same_as_rpl0_flag)
  {
    w.number("  num_ref_pic_lists_in_sps[1]", uint32_t(sps.m_rplList1.getNumberOfReferencePictureLists()));
    w.statement("  for( j=0; j<num_ref_pic_lists_in_sps[1]; j++ )");
    w.add("    ref_pic_list_struct(1,j)", SyntaxRowWriter::todo);
  }
}

// log2(a) - log2(b) of two stored sizes, truncated.
uint32_t log2SizeDiff(int a, int b)
{
  return truncatedLog2(log2OfSize(a) - log2OfSize(b));
}

void xPartitioning(SyntaxRowWriter& w, const SPS& sps)
{
  const int minCb = sps.log2_min_luma_coding_block_size;
  w.statement("if( ChromaArrayType != 0 )");
  w.bit("  qtbtt_dual_tree_intra_flag", sps.qtbtt_dual_tree_intra_flag != 0);
  // Shifting the CTU size right by 5 divides it by 32, which lowers its log2 by 5: a 128-sample
  // CTU becomes 4, whose log2 is 2.
  w.number("log2_ctu_size_minus5", truncatedLog2(log2OfSize(sps.m_ctuSize >> 5)));
  w.number("log2_min_luma_coding_block_size_minus2", uint32_t(minCb - 2));
  w.bit("partition_constraints_override_enabled_flag", sps.partition_constraints_override_enabled_flag != 0);
  // As the element names show, index 0 of the size arrays is the intra luma tree, 1 the inter tree
  // and 2 the intra chroma tree. Minimum QT sizes are given relative to minCb, which is already a
  // log2 value.
  w.number("sps_log2_diff_min_qt_min_cb_intra_slice_luma", truncatedLog2(log2OfSize(sps.m_minQtSize[0]) - minCb));
  w.number("sps_log2_diff_min_qt_min_cb_inter_slice", truncatedLog2(log2OfSize(sps.m_minQtSize[1]) - minCb));
  // The inter depth is written before the intra luma depth because the syntax table orders them
  // that way.
  w.number("sps_max_mtt_hierarchy_depth_inter_slice", uint32_t(sps.m_maxMttDepth[1]));
  w.number("sps_max_mtt_hierarchy_depth_intra_slice_luma", uint32_t(sps.m_maxMttDepth[0]));
  w.statement("if( sps_max_mtt_hierarchy_depth_intra_slice_luma != 0 )");
  // Maximum BT and TT sizes are coded as log2 differences to the minimum QT size of the same tree.
  w.numberIf("  sps_log2_diff_max_bt_min_qt_intra_slice_luma", sps.m_maxMttDepth[0] != 0,
             log2SizeDiff(sps.m_maxBtSize[0], sps.m_minQtSize[0]));
  w.numberIf("  sps_log2_diff_max_tt_min_qt_intra_slice_luma", sps.m_maxMttDepth[0] != 0,
             log2SizeDiff(sps.m_maxTtSize[0], sps.m_minQtSize[0]));
  w.statement("if( sps_max_mtt_hierarchy_depth_inter_slice != 0 )");
  w.numberIf("  sps_log2_diff_max_bt_min_qt_inter_slice", sps.m_maxMttDepth[1] != 0,
             log2SizeDiff(sps.m_maxBtSize[1], sps.m_minQtSize[1]));
  w.numberIf("  sps_log2_diff_max_tt_min_qt_inter_slice", sps.m_maxMttDepth[1] != 0,
             log2SizeDiff(sps.m_maxTtSize[1], sps.m_minQtSize[1]));
  w.statement("if( qtbtt_dual_tree_intra_flag )");
  // The chroma tree's rows exist only under a dual tree. Without one, only the statement row is
  // written, with no marker rows for the elements it guards.
  if (sps.qtbtt_dual_tree_intra_flag)
  {
    w.number("  sps_log2_diff_min_qt_min_cb_intra_slice_chroma", truncatedLog2(log2OfSize(sps.m_minQtSize[2]) - minCb));
    w.number("  sps_max_mtt_hierarchy_depth_intra_slice_chroma", uint32_t(sps.m_maxMttDepth[2]));
    w.statement("  if( sps_max_mtt_hierarchy_depth_intra_slice_chroma != 0 )");
    w.numberIf("    sps_log2_diff_max_bt_min_qt_intra_slice_chroma", sps.m_maxMttDepth[2] != 0,
               log2SizeDiff(sps.m_maxBtSize[2], sps.m_minQtSize[2]));
    w.numberIf("    sps_log2_diff_max_tt_min_qt_intra_slice_chroma", sps.m_maxMttDepth[2] != 0,
               log2SizeDiff(sps.m_maxTtSize[2], sps.m_minQtSize[2]));
  }
}

void xTransformAndChromaQp(SyntaxRowWriter& w, const SPS& sps)
{
  // The record keeps the log2 of the maximum transform size. A value of 6 means 64 and gives the
  // flag 1; any other value gives 0.
  w.add("sps_max_luma_transform_size_64_flag", sps.m_log2MaxTbSize == 6 ? "1" : "0");
  w.statement("if( ChromaArrayType != 0 )");
  // Under 4:0:0 the function stops after the statement row, so none of the chroma QP table rows
  // appear.
  if (sps.chroma_format_idc == CHROMA_400)
  {
    return;
  }
  const ChromaQpMappingTableParams params = sps.m_chromaQpMappingTable;
  w.signedNumber("  same_qp_table_for_chroma", params.same_qp_table_for_chroma ? 1 : 0);
  w.statement("  for( i=0; i<same_qp_talbe_for_chroma?1:3; i++ )");
  for (int i = 0; i < (params.same_qp_table_for_chroma ? 1 : 3); i++)
  {
    w.number("    num_points_in_qp_table_minus1[i]", uint32_t(params.num_points_in_qp_table_minus1[i]));
    w.statement("    for( j=0; j<=num_points_in_qp_table_minus1[i]; j++ )");
    w.add("      delta_qp_in_val_minus1[i][j]", SyntaxRowWriter::todo);
    w.add("      delta_qp_out_val[i][j]", SyntaxRowWriter::todo);
  }
}

void xToolFlags(SyntaxRowWriter& w, const SPS& sps)
{
  const bool chroma = sps.chroma_format_idc != CHROMA_400;
  w.flag("sps_weighted_pred_flag", sps.sps_weighted_pred_flag);
  w.flag("sps_weighted_bipred_flag", sps.sps_weighted_bipred_flag);
  w.flag("sps_sao_enabled_flag", sps.sps_sao_enabled_flag);
  w.flag("sps_alf_enabled_flag", sps.sps_alf_enabled_flag);
  w.flag("sps_transform_skip_enabled_flag", sps.sps_transform_skip_enabled_flag);
  w.statement("if( sps_transform_skip_enabled_flag )");
  w.flagIf("  sps_bdpcm_enabled_flag", sps.sps_transform_skip_enabled_flag, sps.sps_bdpcm_enabled_flag);
  w.flag("sps_joint_cbcr_enabled_flag", sps.sps_joint_cbcr_enabled_flag);
  w.flag("sps_ref_wraparound_enabled_flag", sps.sps_ref_wraparound_enabled_flag);
  w.statement("if( sps_ref_wraparound_enabled_flag )");
  w.numberIf("  sps_ref_wraparound_offset_minus1", sps.sps_ref_wraparound_enabled_flag,
             uint32_t(sps.m_wraparoundOffset >> sps.log2_min_luma_coding_block_size) - 1);
  w.flag("sps_temporal_mvp_enabled_flag", sps.sps_temporal_mvp_enabled_flag);
  w.statement("if( sps_temporal_mvp_enabled_flag )");
  w.flagIf("  sps_sbtmvp_enabled_flag", sps.sps_temporal_mvp_enabled_flag, sps.sps_sbtmvp_enabled_flag);
  w.flag("sps_amvr_enabled_flag", sps.sps_amvr_enabled_flag);
  w.flag("sps_bdof_enabled_flag", sps.sps_bdof_enabled_flag);
  w.flag("sps_smvd_enabled_flag", sps.sps_smvd_enabled_flag);
  w.flag("sps_dmvr_enabled_flag", sps.sps_dmvr_enabled_flag);
  w.statement("if( sps_bdof_enabled_flag || sps_dmvr_enabled_flag )");
  w.flagIf("  sps_bdof_dmvr_slice_present_flag", sps.sps_bdof_enabled_flag || sps.sps_dmvr_enabled_flag,
           sps.sps_bdof_dmvr_slice_present_flag);
  w.flag("sps_mmvd_enabled_flag", sps.sps_mmvd_enabled_flag);
  w.flag("sps_isp_enabled_flag", sps.sps_isp_enabled_flag);
  w.add("sps_mrl_enabled_flag", SyntaxRowWriter::notShown);
  w.flag("sps_mip_enabled_flag", sps.sps_mip_enabled_flag);
  w.statement("if( ChromaArrayType != 0 )");
  w.flagIf("  sps_cclm_enabled_flag", chroma, sps.sps_cclm_enabled_flag);
  w.statement("  if( sps_cclm_enalbed_flag && chroma_format_idc == 1 )");
  w.flagIf("    sps_cclm_enabled_flag", sps.sps_cclm_enabled_flag && sps.chroma_format_idc == CHROMA_420,
           sps.sps_cclm_colocated_chroma_flag);
  w.flag("sps_mts_enabled_flag", sps.sps_mts_enabled_flag);
  w.statement("if( sps_mts_enabled_flag )");
  w.flagIf("  sps_explicit_mts_intra_enabled_flag", sps.sps_mts_enabled_flag, sps.sps_explicit_mts_intra_enabled_flag);
  w.flagIf("  sps_explicit_mts_inter_enabled_flag", sps.sps_mts_enabled_flag, sps.sps_explicit_mts_inter_enabled_flag);
  w.flag("sps_sbt_enable_flag", sps.sps_sbt_enabled_flag);
  w.statement("if( sps_sbt_enabled_flag )");
  // The record keeps the maximum SBT size, so the 64 flag is derived from it; only a size of
  // exactly 64 gives true.
  w.flagIf("  sps_max_sbt_size_64_flag", sps.sps_sbt_enabled_flag, sps.m_maxSbtSize == 64);
  w.flag("sps_affine_enabled_flag", sps.sps_affine_enabled_flag);
  w.statement("if( sps_affine_enabled_flag )");
  w.flagIf("  sps_affine_type_flag", sps.sps_affine_enabled_flag, sps.sps_affine_type_flag);
  w.flagIf("  sps_affine_amvr_enabled_flag", sps.sps_affine_enabled_flag, sps.sps_affine_amvr_enabled_flag);
  w.flagIf("  sps_affine_prof_enabled_flag", sps.sps_affine_enabled_flag, sps.sps_affine_prof_enabled_flag);
  w.statement("if( chroma_format_idc == 3 )");
  // The syntax table guards the palette flag by chroma_format_idc == 3, so the test compares the
  // format with CHROMA_444.
  w.flagIf("  sps_palette_enabled_flag", sps.chroma_format_idc == CHROMA_444, sps.sps_palette_enabled_flag);
  w.flag("sps_bcw_enabled_flag", sps.sps_bcw_enabled_flag);
  w.flag("sps_ibc_enabled_flag", sps.sps_ibc_enabled_flag != 0);
  w.flag("sps_ciip_enabled_flag", sps.sps_ciip_enabled_flag);
  w.statement("if( sps_mmvd_enabled_flag )");
  w.flagIf("  sps_fpel_mmvd_enabled_flag", sps.sps_mmvd_enabled_flag, sps.sps_fpel_mmvd_enabled_flag);
  w.flag("sps_triangle_enabled_flag", sps.sps_triangle_enabled_flag);
}

void xLmcsLfnstLadf(SyntaxRowWriter& w, const SPS& sps)
{
  const bool ladf = sps.sps_ladf_enabled_flag;
  // Of this group only LFNST and LADF come from the record; LMCS gets the not-shown marker.
  w.add("sps_lmcs_enabled_flag", SyntaxRowWriter::notShown);
  w.flag("sps_lfnst_enabled_flag", sps.sps_lfnst_enabled_flag);
  w.flag("sps_ladf_enabled_flag", ladf);
  w.statement("if( sps_ladf_enabled_flag )");
  w.numberIf("  sps_num_ladf_intervals_minus2", ladf, uint32_t(sps.getLadfNumIntervals() - 2));
  // The lowest interval's offset is read only when LADF is on; otherwise 0 is passed and the
  // record is not consulted.
  w.signedNumberIf("  sps_ladf_lowest_interval_qp_offset", ladf, ladf ? sps.getLadfQpOffset(0) : 0);
  w.statement("  for( i=0; i<sps_num_ladf_intervals_minus2+1; i++ )");
  // Without LADF, the per-interval rows are written once as absent under their loop statement, and
  // the function ends.
  if (!ladf)
  {
    w.absent("    sps_ladf_qp_offset[i]");
    w.absent("    sps_ladf_delta_threshold_minus1[i]");
    return;
  }
  // Interval i + 1 must lie in the record's arrays, whatever the count says.
  const int numIntervals = std::min(sps.getLadfNumIntervals(), MAX_LADF_INTERVALS);
  // Interval 0's offset is the lowest-interval row above, so the loop writes one row per further
  // interval. Each threshold is the gap between consecutive lower bounds minus 1: lower bounds 0,
  // 100 and 250 over three intervals give the offsets of intervals 1 and 2 and thresholds 99 and
  // 149.
  for (int i = 0; i + 1 < numIntervals; i++)
  {
    w.signedNumber("      sps_ladf_qp_offset[i]", sps.getLadfQpOffset(i + 1));
    w.number("      sps_ladf_delta_threshold_minus1[i]",
             uint32_t(sps.getLadfIntervalLowerBound(i + 1) - sps.getLadfIntervalLowerBound(i) - 1));
  }
}

void xTail(SyntaxRowWriter& w, const SPS& sps)
{
  // The timing rows are guarded by general_hrd_parameters_present_flag, the test that the
  // statement row prints.
  const bool hrd = sps.general_hrd_parameters_present_flag;
  w.flag("sps_scaling_list_enabled_flag", sps.sps_scaling_list_enabled_flag);
  w.flag("hrd_parameters_present_flag", sps.hrd_parameters_present_flag);
  w.statement("if( general_hrd_parameters_present_flag )");
  w.numberIf("  num_units_in_tick", hrd, sps.num_units_in_tick);
  w.numberIf("  time_scale", hrd, sps.time_scale);
  w.add("  sub_layer_cpb_parameters_present_flag", SyntaxRowWriter::notShown);
  // Nested HRD and VUI structures and extension data are shown by markers, not decoded into rows.
  w.add("  general_hrd_parameters()", SyntaxRowWriter::todo);
  w.flag("vui_parameters_present_flag", sps.vui_parameters_present_flag);
  w.statement("if( vui_parameters_present_flag )");
  w.add("  vui_parameters()", SyntaxRowWriter::todo);
  w.flag("sps_extension_present_flag", sps.sps_extension_present_flag != 0);
  w.statement("if( sps_extension_flag )");
  w.statement("  while( more_rbsp_data())");
  w.add("    sps_extension_data_flag", SyntaxRowWriter::notShown);
  w.statement("rbsp_trainling_bits()");
}

}   // namespace

void writeSpsRows(const SPS& sps, std::vector<std::string>& names, std::vector<std::string>& values)
{
  // One writer serves both output vectors, and the groups run in syntax order. The call order is
  // the row order, so moving a call moves its rows.
  SyntaxRowWriter w(names, values);
  xHead(w, sps);
  xSubPictures(w);
  xBitDepthsAndPoc(w, sps);
  xSubLayerOrdering(w, sps);
  xRefPicLists(w, sps);
  xPartitioning(w, sps);
  xTransformAndChromaQp(w, sps);
  xToolFlags(w, sps);
  xLmcsLfnstLadf(w, sps);
  xTail(w, sps);
}
