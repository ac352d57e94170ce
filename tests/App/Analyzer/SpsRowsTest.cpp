// SPS rows of parameter sets written by the test writer and parsed back:
// whole row lists against the tables of the SPS syntax.

#include "SyntaxRowsFixture.h"

namespace
{

// These rows come out the same for both SPS variants, so both expected lists splice in this one
// block. Each row is a name and a value separated by a tab. Indentation nests a row under the
// preceding if or for row.
const char* const SUB_PICTURES = R"(subpics_present_flag	NONE-Orvo6.0
if( subpics_present_flag )
  max_subpics_minus1	NONE-Orvo6.0
  subpic_grid_col_width_minus1	NONE-Orvo6.0
  subpic_grid_row_height_minus1	NONE-Orvo6.0
  for( i = 0; i < NumSubPicGridRows; i++)
    for( j = 0; j < NumSubPicGridCols; j++)
      subpic_grid_idx[i][j]	NONE-Orvo6.0
  for( i = 0; i < NumSubPics; i++)
    subpic_treated_as_pic_flag[i]	NONE-Orvo6.0
    loop_filter_across_subpic_enabled_flag[i]	NONE-Orvo6.0
)";

// The single %s is the value of the ordering-info flag. With one sub-layer the if is false and the
// row shows "-". With three sub-layers it shows "1". Each test appends its own per-layer rows,
// indented under the for row.
const char* const SUB_LAYER_HEAD = R"(if( sps_max_sub_layers_minus1 > 0 )
  sps_sub_layer_ordering_info_present_flag	%s
for(i=(sps_sub_layer_ordering_info_present_flag ? 0 :
    sps_max_sub_layers_minus1); 	
    i<=sps_max_sub_layers_minus1; i++)
)";

// The three %s are, in order, num_units_in_tick, time_scale and sps_extension_present_flag. The
// monochrome test passes "-", "-", "false". The full-chroma test passes "1001", "60000", "true".
const char* const TAIL = R"(sps_scaling_list_enabled_flag	false
hrd_parameters_present_flag	false
if( general_hrd_parameters_present_flag )
  num_units_in_tick	%s
  time_scale	%s
  sub_layer_cpb_parameters_present_flag	NONE-Orvo6.0
  general_hrd_parameters()	TODO
vui_parameters_present_flag	false
if( vui_parameters_present_flag )
  vui_parameters()	TODO
sps_extension_present_flag	%s
if( sps_extension_flag )
  while( more_rbsp_data())
    sps_extension_data_flag	NONE-Orvo6.0
rbsp_trainling_bits()
)";

// Fills up to three %s fields in format. Unused arguments default to empty strings, and snprintf
// ignores surplus arguments. That lets SUB_LAYER_HEAD, with one field, and TAIL, with three, share
// this helper.
std::string formatted(const char* format, const char* a, const char* b = "", const char* c = "")
{
  char text[2048];
  // snprintf cuts output at 2047 characters and always terminates it, so text is a valid C string
  // either way.
  std::snprintf(text, sizeof(text), format, a, b, c);
  return text;
}

// 4:0:0, one sub-layer, list 1 the same as list 0, no dual tree and no
// multi-type splits, LADF off, no HRD timing.
SPS monochromeSps()
{
  // Starts from the shared 1080p SPS, which supplies the picture size, CTU and minimum block rows.
  // Only the fields this test checks are overridden.
  SPS sps = testSps1080p();
  sps.sps_decoding_parameter_set_id = 2;
  sps.sps_seq_parameter_set_id      = 3;
  // A 4:0:0 format makes ChromaArrayType 0. Every row under "if( ChromaArrayType != 0 )" then
  // shows "-" or no value.
  sps.chroma_format_idc             = CHROMA_400;
  // Both depths are 10, so bit_depth_luma_minus8 and bit_depth_chroma_minus8 both read 10 - 8 = 2.
  sps.bit_depth[0] = sps.bit_depth[1] = 10;
  sps.min_qp_prime_ts_minus4        = 1;
  // Five buffered pictures on layer 0 appear as sps_max_dec_pic_buffering_minus1[0] 4.
  sps.setMaxDecPicBuffering(5, 0);
  sps.setMaxNumReorderPics(2, 0);
  // With list 1 copied from list 0, the for row runs once. Only the num_ref_pic_lists_in_sps[0]
  // rows follow.
  sps.rpl1_same_as_rpl0_flag        = true;
  sps.createRPLList0(0);
  sps.sps_sao_enabled_flag = sps.sps_alf_enabled_flag = true;
  sps.sps_transform_skip_enabled_flag = sps.sps_bdpcm_enabled_flag = true;
  sps.sps_temporal_mvp_enabled_flag = sps.sps_sbtmvp_enabled_flag = true;
  sps.sps_amvr_enabled_flag = sps.sps_bdof_enabled_flag = sps.sps_dmvr_enabled_flag = true;
  sps.sps_bdof_dmvr_slice_present_flag = true;
  sps.sps_mmvd_enabled_flag = sps.sps_fpel_mmvd_enabled_flag = true;
  sps.sps_mip_enabled_flag = true;
  sps.sps_mts_enabled_flag = sps.sps_explicit_mts_intra_enabled_flag = true;
  sps.sps_sbt_enabled_flag = true;
  // A 64-sample maximum SBT size is what turns sps_max_sbt_size_64_flag to true.
  sps.m_maxSbtSize         = 64;
  sps.sps_affine_enabled_flag = sps.sps_affine_amvr_enabled_flag = sps.sps_affine_prof_enabled_flag = true;
  sps.sps_bcw_enabled_flag = sps.sps_ciip_enabled_flag = sps.sps_triangle_enabled_flag = true;
  sps.sps_lfnst_enabled_flag = true;
  return sps;
}

// 4:4:4, three sub-layers with their ordering, two candidate lists per list,
// the dual tree, three chroma QP tables, wrap-around, LADF with three
// intervals and HRD timing.
SPS fullChromaSps()
{
  SPS sps = testSps1080p();
  sps.chroma_format_idc = CHROMA_444;
  // A POC LSB length of 6 bits becomes log2_max_pic_order_cnt_lsb_minus4 = 2.
  sps.log2_max_pic_order_cnt_lsb = 6;
  // Three temporal layers give sps_max_sub_layers_minus1 2 and three per-layer row triples.
  sps.setMaxTLayers(3);
  sps.sps_sub_layer_ordering_info_present_flag = 1;
  // For layer i this sets buffering i+2, reordering i and latency 3i. The rows therefore read
  // minus1 values 1,2,3, reorder values 0,1,2 and latency values 0,3,6.
  for (unsigned i = 0; i < 3; i++)
  {
    sps.setMaxDecPicBuffering(int(i) + 2, i);
    sps.setMaxNumReorderPics(int(i), i);
    sps.setMaxLatencyIncreasePlus1(int(i) * 3, i);
  }
  sps.long_term_ref_pics_flag     = true;
  sps.num_ref_pic_lists_in_sps[0] = 2;
  sps.num_ref_pic_lists_in_sps[1] = 1;
  sps.createRPLList0(2);
  sps.createRPLList1(1);
  sps.qtbtt_dual_tree_intra_flag  = 1;
  sps.partition_constraints_override_enabled_flag = 1;
  // Index 1 is the inter slice and index 2 the intra chroma tree. With 8-sample minimum coding
  // blocks (log2_min_luma_coding_block_size_minus2 1), these give differences log2(32) - 3 = 2 and
  // log2(8) - 3 = 0.
  sps.m_minQtSize[1]   = 32;
  sps.m_minQtSize[2]   = 8;
  // Index 0 is intra luma and index 1 inter. Non-zero depths make the BT/TT rows present: intra
  // luma 1 and inter 2.
  sps.m_maxMttDepth[0] = 1;
  sps.m_maxMttDepth[1] = 2;
  // Differences are taken against the minimum QT size of the same slice type. Intra luma uses 16:
  // BT 64 gives 6 - 4 = 2 and TT 32 gives 5 - 4 = 1. Inter uses 32: BT 128 gives 7 - 5 = 2 and TT
  // 64 gives 6 - 5 = 1.
  sps.m_maxBtSize[0]   = 64;
  sps.m_maxTtSize[0]   = 32;
  sps.m_maxBtSize[1]   = 128;
  sps.m_maxTtSize[1]   = 64;
  // A 32-sample maximum transform clears sps_max_luma_transform_size_64_flag to 0. The base SPS
  // gives 1 in the monochrome rows.
  sps.m_log2MaxTbSize  = 5;
  ChromaQpMappingTableParams qp;
  qp.same_qp_table_for_chroma      = false;
  qp.num_points_in_qp_table_minus1[0] = 0;
  qp.num_points_in_qp_table_minus1[1] = 1;
  qp.num_points_in_qp_table_minus1[2] = 0;
  qp.delta_qp_in_val_minus1[0] = { 20 };
  qp.delta_qp_out_val[0]       = { 18 };
  qp.delta_qp_in_val_minus1[1] = { 10, 12 };
  qp.delta_qp_out_val[1]       = { 9, 11 };
  qp.delta_qp_in_val_minus1[2] = { 25 };
  qp.delta_qp_out_val[2]       = { 22 };
  sps.m_chromaQpMappingTable.setParams(qp, 0);
  sps.sps_weighted_pred_flag = sps.sps_weighted_bipred_flag = true;
  sps.sps_joint_cbcr_enabled_flag = true;
  sps.sps_ref_wraparound_enabled_flag = true;
  sps.m_wraparoundOffset = 40;
  sps.sps_smvd_enabled_flag = sps.sps_isp_enabled_flag = true;
  sps.sps_cclm_enabled_flag = true;
  sps.sps_mts_enabled_flag  = sps.sps_explicit_mts_inter_enabled_flag = true;
  sps.sps_affine_enabled_flag = sps.sps_affine_type_flag = true;
  sps.sps_palette_enabled_flag = true;
  sps.sps_ibc_enabled_flag = 1;
  sps.sps_mmvd_enabled_flag = true;
  sps.sps_ladf_enabled_flag = true;
  // Three intervals give sps_num_ladf_intervals_minus2 1. Offset 0 becomes the lowest-interval
  // offset -2, and offsets 1 and 2 appear in the loop.
  sps.setLadfNumIntervals(3);
  sps.setLadfQpOffset(-2, 0);
  sps.setLadfQpOffset(3, 1);
  sps.setLadfQpOffset(-1, 2);
  // Thresholds are written as deltas from the previous lower bound minus one. Interval 1 gives 100
  // - 0 - 1 = 99 and interval 2 gives 300 - 100 - 1 = 199.
  sps.setLadfIntervalLowerBound(100, 1);
  sps.setLadfIntervalLowerBound(300, 2);
  // Turns on the timing rows of TAIL, which then carry 1001 and 60000.
  sps.general_hrd_parameters_present_flag = true;
  sps.num_units_in_tick = 1001;
  sps.time_scale        = 60000;
  sps.sps_extension_present_flag = 1;
  return sps;
}

}   // namespace

TEST(SpsRows, MonochromeWithOneSubLayer)
{
  // The expected list is the fixed row blocks concatenated in syntax order. Rows whose condition
  // is false carry "-" as their value.
  const Rows expected = concatRows({ rowsFromText(R"(sps_decoding_parameter_set_id	2
sps_video_parameter_set_id	NONE-Orvo6.0
sps_max_sub_layers_minus1	0
sps_reserved_zero_5bits	0
profile_tier_level()	TODO
gdr_enabled_flag	NONE-Orvo6.0
sps_seq_parameter_set_id	3
chroma_format_idc	0(CHROMA_400)
if( chroma_format_idc == 3 )
 separate_colour_plane_flag	-
pic_width_max_in_luma_samples	1920
pic_height_max_in_luma_samples	1080
)"),
    rowsFromText(SUB_PICTURES), rowsFromText(R"(bit_depth_luma_minus8	2
bit_depth_chroma_minus8	2
min_qp_prime_ts_minus4	1
log2_max_pic_order_cnt_lsb_minus4	4
)"),
    rowsFromText(formatted(SUB_LAYER_HEAD, "-")), rowsFromText(R"(  sps_max_dec_pic_buffering_minus1[0]	4
  sps_max_num_reorder_pics[0]	2
  sps_max_latency_increase_plus1[0]	0
long_term_ref_pics_flag	0
inter_layer_ref_pics_present_flag	NONE-Orvo6.0
sps_idr_rpl_present_flag	NONE-Orvo6.0
rpl1_same_as_rpl0_flag	1
for(i=0; i<!rpl1_same_as_rpl0_flag?2:1; i++)
  num_ref_pic_lists_in_sps[0]	1
  for(j=0; j<num_ref_pic_lists_in_sps[0]; j++)
    ref_pic_list_struct(0,j)	TODO
if( ChromaArrayType != 0 )
  qtbtt_dual_tree_intra_flag	0
log2_ctu_size_minus5	2
log2_min_luma_coding_block_size_minus2	1
partition_constraints_override_enabled_flag	0
sps_log2_diff_min_qt_min_cb_intra_slice_luma	1
sps_log2_diff_min_qt_min_cb_inter_slice	1
sps_max_mtt_hierarchy_depth_inter_slice	0
sps_max_mtt_hierarchy_depth_intra_slice_luma	0
if( sps_max_mtt_hierarchy_depth_intra_slice_luma != 0 )
  sps_log2_diff_max_bt_min_qt_intra_slice_luma	-
  sps_log2_diff_max_tt_min_qt_intra_slice_luma	-
if( sps_max_mtt_hierarchy_depth_inter_slice != 0 )
  sps_log2_diff_max_bt_min_qt_inter_slice	-
  sps_log2_diff_max_tt_min_qt_inter_slice	-
if( qtbtt_dual_tree_intra_flag )
sps_max_luma_transform_size_64_flag	1
if( ChromaArrayType != 0 )
sps_weighted_pred_flag	false
sps_weighted_bipred_flag	false
sps_sao_enabled_flag	true
sps_alf_enabled_flag	true
sps_transform_skip_enabled_flag	true
if( sps_transform_skip_enabled_flag )
  sps_bdpcm_enabled_flag	true
sps_joint_cbcr_enabled_flag	false
sps_ref_wraparound_enabled_flag	false
if( sps_ref_wraparound_enabled_flag )
  sps_ref_wraparound_offset_minus1	-
sps_temporal_mvp_enabled_flag	true
if( sps_temporal_mvp_enabled_flag )
  sps_sbtmvp_enabled_flag	true
sps_amvr_enabled_flag	true
sps_bdof_enabled_flag	true
sps_smvd_enabled_flag	false
sps_dmvr_enabled_flag	true
if( sps_bdof_enabled_flag || sps_dmvr_enabled_flag )
  sps_bdof_dmvr_slice_present_flag	true
sps_mmvd_enabled_flag	true
sps_isp_enabled_flag	false
sps_mrl_enabled_flag	NONE-Orvo6.0
sps_mip_enabled_flag	true
if( ChromaArrayType != 0 )
  sps_cclm_enabled_flag	-
  if( sps_cclm_enalbed_flag && chroma_format_idc == 1 )
    sps_cclm_enabled_flag	-
sps_mts_enabled_flag	true
if( sps_mts_enabled_flag )
  sps_explicit_mts_intra_enabled_flag	true
  sps_explicit_mts_inter_enabled_flag	false
sps_sbt_enable_flag	true
if( sps_sbt_enabled_flag )
  sps_max_sbt_size_64_flag	true
sps_affine_enabled_flag	true
if( sps_affine_enabled_flag )
  sps_affine_type_flag	false
  sps_affine_amvr_enabled_flag	true
  sps_affine_prof_enabled_flag	true
if( chroma_format_idc == 3 )
  sps_palette_enabled_flag	-
sps_bcw_enabled_flag	true
sps_ibc_enabled_flag	false
sps_ciip_enabled_flag	true
if( sps_mmvd_enabled_flag )
  sps_fpel_mmvd_enabled_flag	true
sps_triangle_enabled_flag	true
sps_lmcs_enabled_flag	NONE-Orvo6.0
sps_lfnst_enabled_flag	true
sps_ladf_enabled_flag	false
if( sps_ladf_enabled_flag )
  sps_num_ladf_intervals_minus2	-
  sps_ladf_lowest_interval_qp_offset	-
  for( i=0; i<sps_num_ladf_intervals_minus2+1; i++ )
    sps_ladf_qp_offset[i]	-
    sps_ladf_delta_threshold_minus1[i]	-
)"),
    rowsFromText(formatted(TAIL, "-", "-", "false")) });
  // The rows are taken from a copy written and parsed back. A mismatch can therefore come from the
  // writer, the parser or the row builder.
  expectRows(spsRows(*parsedSps(monochromeSps())), expected);
}

TEST(SpsRows, FullChromaWithLadfAndChromaQpTables)
{
  // Both IDs stay at the base SPS value 0 here. The monochrome test sets them to 2 and 3.
  const Rows expected = concatRows({ rowsFromText(R"(sps_decoding_parameter_set_id	0
sps_video_parameter_set_id	NONE-Orvo6.0
sps_max_sub_layers_minus1	2
sps_reserved_zero_5bits	0
profile_tier_level()	TODO
gdr_enabled_flag	NONE-Orvo6.0
sps_seq_parameter_set_id	0
chroma_format_idc	3(CHROMA_444)
if( chroma_format_idc == 3 )
 separate_colour_plane_flag	0
pic_width_max_in_luma_samples	1920
pic_height_max_in_luma_samples	1080
)"),
    rowsFromText(SUB_PICTURES), rowsFromText(R"(bit_depth_luma_minus8	0
bit_depth_chroma_minus8	0
min_qp_prime_ts_minus4	0
log2_max_pic_order_cnt_lsb_minus4	2
)"),
    rowsFromText(formatted(SUB_LAYER_HEAD, "1")), rowsFromText(R"(  sps_max_dec_pic_buffering_minus1[0]	1
  sps_max_num_reorder_pics[0]	0
  sps_max_latency_increase_plus1[0]	0
  sps_max_dec_pic_buffering_minus1[1]	2
  sps_max_num_reorder_pics[1]	1
  sps_max_latency_increase_plus1[1]	3
  sps_max_dec_pic_buffering_minus1[2]	3
  sps_max_num_reorder_pics[2]	2
  sps_max_latency_increase_plus1[2]	6
long_term_ref_pics_flag	1
inter_layer_ref_pics_present_flag	NONE-Orvo6.0
sps_idr_rpl_present_flag	NONE-Orvo6.0
rpl1_same_as_rpl0_flag	0
for(i=0; i<!rpl1_same_as_rpl0_flag?2:1; i++)
  num_ref_pic_lists_in_sps[0]	3
  for(j=0; j<num_ref_pic_lists_in_sps[0]; j++)
    ref_pic_list_struct(0,j)	TODO
  num_ref_pic_lists_in_sps[1]	2
  for( j=0; j<num_ref_pic_lists_in_sps[1]; j++ )
    ref_pic_list_struct(1,j)	TODO
if( ChromaArrayType != 0 )
  qtbtt_dual_tree_intra_flag	1
log2_ctu_size_minus5	2
log2_min_luma_coding_block_size_minus2	1
partition_constraints_override_enabled_flag	1
sps_log2_diff_min_qt_min_cb_intra_slice_luma	1
sps_log2_diff_min_qt_min_cb_inter_slice	2
sps_max_mtt_hierarchy_depth_inter_slice	2
sps_max_mtt_hierarchy_depth_intra_slice_luma	1
if( sps_max_mtt_hierarchy_depth_intra_slice_luma != 0 )
  sps_log2_diff_max_bt_min_qt_intra_slice_luma	2
  sps_log2_diff_max_tt_min_qt_intra_slice_luma	1
if( sps_max_mtt_hierarchy_depth_inter_slice != 0 )
  sps_log2_diff_max_bt_min_qt_inter_slice	2
  sps_log2_diff_max_tt_min_qt_inter_slice	1
if( qtbtt_dual_tree_intra_flag )
  sps_log2_diff_min_qt_min_cb_intra_slice_chroma	0
  sps_max_mtt_hierarchy_depth_intra_slice_chroma	0
  if( sps_max_mtt_hierarchy_depth_intra_slice_chroma != 0 )
    sps_log2_diff_max_bt_min_qt_intra_slice_chroma	-
    sps_log2_diff_max_tt_min_qt_intra_slice_chroma	-
sps_max_luma_transform_size_64_flag	0
if( ChromaArrayType != 0 )
  same_qp_table_for_chroma	0
  for( i=0; i<same_qp_talbe_for_chroma?1:3; i++ )
    num_points_in_qp_table_minus1[i]	0
    for( j=0; j<=num_points_in_qp_table_minus1[i]; j++ )
      delta_qp_in_val_minus1[i][j]	TODO
      delta_qp_out_val[i][j]	TODO
    num_points_in_qp_table_minus1[i]	1
    for( j=0; j<=num_points_in_qp_table_minus1[i]; j++ )
      delta_qp_in_val_minus1[i][j]	TODO
      delta_qp_out_val[i][j]	TODO
    num_points_in_qp_table_minus1[i]	0
    for( j=0; j<=num_points_in_qp_table_minus1[i]; j++ )
      delta_qp_in_val_minus1[i][j]	TODO
      delta_qp_out_val[i][j]	TODO
sps_weighted_pred_flag	true
sps_weighted_bipred_flag	true
sps_sao_enabled_flag	false
sps_alf_enabled_flag	false
sps_transform_skip_enabled_flag	false
if( sps_transform_skip_enabled_flag )
  sps_bdpcm_enabled_flag	-
sps_joint_cbcr_enabled_flag	true
sps_ref_wraparound_enabled_flag	true
if( sps_ref_wraparound_enabled_flag )
  sps_ref_wraparound_offset_minus1	4
sps_temporal_mvp_enabled_flag	false
if( sps_temporal_mvp_enabled_flag )
  sps_sbtmvp_enabled_flag	-
sps_amvr_enabled_flag	false
sps_bdof_enabled_flag	false
sps_smvd_enabled_flag	true
sps_dmvr_enabled_flag	false
if( sps_bdof_enabled_flag || sps_dmvr_enabled_flag )
  sps_bdof_dmvr_slice_present_flag	-
sps_mmvd_enabled_flag	true
sps_isp_enabled_flag	true
sps_mrl_enabled_flag	NONE-Orvo6.0
sps_mip_enabled_flag	false
if( ChromaArrayType != 0 )
  sps_cclm_enabled_flag	true
  if( sps_cclm_enalbed_flag && chroma_format_idc == 1 )
    sps_cclm_enabled_flag	-
sps_mts_enabled_flag	true
if( sps_mts_enabled_flag )
  sps_explicit_mts_intra_enabled_flag	false
  sps_explicit_mts_inter_enabled_flag	true
sps_sbt_enable_flag	false
if( sps_sbt_enabled_flag )
  sps_max_sbt_size_64_flag	-
sps_affine_enabled_flag	true
if( sps_affine_enabled_flag )
  sps_affine_type_flag	true
  sps_affine_amvr_enabled_flag	false
  sps_affine_prof_enabled_flag	false
if( chroma_format_idc == 3 )
  sps_palette_enabled_flag	true
sps_bcw_enabled_flag	false
sps_ibc_enabled_flag	true
sps_ciip_enabled_flag	false
if( sps_mmvd_enabled_flag )
  sps_fpel_mmvd_enabled_flag	false
sps_triangle_enabled_flag	false
sps_lmcs_enabled_flag	NONE-Orvo6.0
sps_lfnst_enabled_flag	false
sps_ladf_enabled_flag	true
if( sps_ladf_enabled_flag )
  sps_num_ladf_intervals_minus2	1
  sps_ladf_lowest_interval_qp_offset	-2
  for( i=0; i<sps_num_ladf_intervals_minus2+1; i++ )
      sps_ladf_qp_offset[i]	3
      sps_ladf_delta_threshold_minus1[i]	99
      sps_ladf_qp_offset[i]	-1
      sps_ladf_delta_threshold_minus1[i]	199
)"),
    rowsFromText(formatted(TAIL, "1001", "60000", "true")) });
  // Same round trip as the monochrome test, covering the branches that test leaves off: dual tree,
  // several sub-layers, list 1, chroma QP tables and LADF.
  expectRows(spsRows(*parsedSps(fullChromaSps())), expected);
}

TEST(SpsRows, AppendsWithoutEmptying)
{
  // This test uses the SPS directly, without a round trip, because it only checks how rows
  // accumulate.
  const SPS sps = monochromeSps();
  Rows rows = spsRows(sps);
  const size_t once = rows.names.size();
  // writeSpsRows appends to the vectors it is given rather than replacing them. A second call must
  // leave the first copy in place and add a full second copy after it.
  writeSpsRows(sps, rows.names, rows.values);
  ASSERT_EQ(rows.names.size(), 2 * once);
  EXPECT_EQ(rows.values.size(), 2 * once);
  // The second copy begins exactly at index once, with the SPS's first row name.
  EXPECT_EQ(rows.names[once], "sps_decoding_parameter_set_id");
}
