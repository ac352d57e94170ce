// PPS rows of parameter sets written by the test writer and parsed back:
// whole row lists for a single tile, explicit tiles with bricks of every kind,
// and uniform tiles.

#include "SyntaxRowsFixture.h"

namespace
{

// Picture size and conformance window rows, placed after the two id rows in every expectation;
// each syntax row here carries the same fixed value whatever the PPS holds, while the condition
// line carries no value at all.
const std::string HEAD_MARKERS = R"(pic_width_in_luma_samples	NONE-Orvo6.0
pic_height_in_luma_samples	NONE-Orvo6.0
conformance_window_flag	NONE-Orvo6.0
if( conformance_window_flag )
  conf_win_left_offset	NONE-Orvo6.0
  conf_win_right_offset	NONE-Orvo6.0
  conf_win_top_offset	NONE-Orvo6.0
  conf_win_bottom_offset	NONE-Orvo6.0
)";

// Header rows of the per-tile brick loop, with its for header spread over two rows; a per-tile
// group follows only where an expectation appends one, so the uniform-tile expectation uses this
// head alone.
const std::string BRICK_HEAD = R"(  if( uniform_tile_spacing_flag && brick_splitting_present_flag )
    num_tiles_in_pic_minus1	NONE-Orvo6.0
  for(i=0;brick_splitting_present_flag &&
    i<=num_tiles_in_pic_minus1+1;i++)
)";

// One tile's brick group with every value "-", the form the single-tile expectation shows while
// single_tile_in_pic_flag is true.
const std::string BRICK_TEMPLATE = R"(    if( RowHeight[i]>1)
      brick_split_flag[i]	-
    if( brick_split_flag[i] )
      if( RowHeight[i] > 2 )
        uniform_brick_spacing_flag[i]	-
      if( uniform_brick_spacing_flag[i] )
        brick_height_minus1[i]	-
      else
        num_brick_rows_minus2[i]	-
        for(j=0;j<=num_brick_rows_minus2[i];j++)
          brick_row_height_minus1[i][j]	-
)";

// A tile whose brick_split_flag is false: that flag is the only row with a value and everything it
// guards stays "-"; the explicit-tile expectation uses it for tiles 0, 4 and 5.
const std::string BRICK_SPLIT_CLEAR = R"(    if( RowHeight[i]>1)
      brick_split_flag[i]	false
    if( brick_split_flag[i] )
      if( RowHeight[i] > 2 )
        uniform_brick_spacing_flag[i]	-
      if( uniform_brick_spacing_flag[i] )
        brick_height_minus1[i]	-
      else
        num_brick_rows_minus2[i]	-
        for(j=0;j<=num_brick_rows_minus2[i];j++)
          brick_row_height_minus1[i][j]	-
)";

// Group 6 from cu_chroma_qp_offset_enabled_flag on, and group 7's first rows.
const std::string CU_CHROMA_QP = R"(cu_chroma_qp_offset_enabled_flag	NONE-Orvo6.0
if( cu_chroma_qp_offset_enabled_flag )
  cu_chroma_qp_offset_subdiv	NONE-Orvo6.0
  chroma_qp_offset_list_len_minus1	NONE-Orvo6.0
  for(i=0;i<=chroma_qp_offset_list_len_minus1;i++)
    cb_qp_offset_list[i]	NONE-Orvo6.0
    cr_qp_offset_list[i]	NONE-Orvo6.0
    joint_cbcr_qp_offset_list[i]	NONE-Orvo6.0
)";

// Group 6 from cabac_init_present_flag on for a PPS with default values.
const std::string DEFAULT_REF_AND_QP = R"(cabac_init_present_flag	false
for(i=0;i<2;i++)
  num_ref_idx_default_active_minus1[0]	0
  num_ref_idx_default_active_minus1[1]	0
rpl1_idx_present_flag	false
init_qp_minus26	0
if( sps_transform_skip_enabled_flag )
  log2_transform_skip_max_size_minus2	NONE-Orvo6.0
cu_qp_delta_enabled_flag	false
if( cu_qp_delta_enabled_flag )
  cu_qp_delta_subdiv	-
pps_cb_qp_offset	0
pps_cr_qp_offset	0
pps_joint_cbcr_qp_offset	0
pps_slice_chroma_qp_offsets_present_flag	false
)" + CU_CHROMA_QP + R"(pps_weighted_pred_flag	false
pps_weighted_bipred_flag	false
)";

// Constant slice header rows, all with the fixed value; the pps_ref_pic_list_sps_idc[i] line has
// no tab-separated value, like the condition and loop lines.
const std::string CONSTANT_SLICE_HEADER = R"(constant_slice_header_params_enabled_flag	NONE-Orvo6.0
if( constant_slice_header_params_enabled_flag )
  pps_dep_quant_enabled_idc	NONE-Orvo6.0
  for(i=0;i<2;i++)
    pps_ref_pic_list_sps_idc[i]
  pps_temporal_mvp_enabled_idc	NONE-Orvo6.0
  pps_mvd_l1_zero_idc	NONE-Orvo6.0
  pps_collocated_from_l0_idc	NONE-Orvo6.0
  pps_six_minus_max_num_merge_cand_plus1	NONE-Orvo6.0
  pps_five_minus_max_num_subblock_merge_cand_plus1	NONE-Orvo6.0
  pps_max_num_merge_cand_minus_max_num_triangle_cand_minus1	NONE-Orvo6.0
)";

// Virtual boundary rows with the flag off, so both counts and both position loops show "-"; the
// explicit-tile expectation writes its own form with values instead.
const std::string VIRTUAL_BOUNDARIES_OFF = R"(pps_loop_filter_across_virtual_boundaries_disabled_flag	false
if( pps_loop_filter_across_virtual_boundaries_disabled_flag )
  pps_num_ver_virtual_boundaries	-
  for(i=0;i<pps_num_ver_virtual_boundaries;i++)
    pps_virtual_boundaries_pos_x[i]	-
  pps_num_hor_virtual_boundaries	-
  for(i=0;i<pps_num_hor_virtual_boundaries;i++)
    pps_virtual_boundaries_pos_y[i]	-
)";

const std::string TAIL = R"(slice_header_extension_present_flag	false
pps_extension_present_flag	false
if( pps_extension_flag )
  while(more_rbsp_data())
    pps_extension_data_flag	TODO
rbsp_trailing_bits()
)";

// Returns the rows of the PPS as read back from the written sets rather than of the record itself,
// so each expected value must survive the round trip.
Rows parsedPpsRows(const PPS& pps)
{
  // The PPS is written and read back alongside the 1080p test SPS, and the rows come from the
  // parsed copy.
  ParsedSets sets(testSps1080p(), pps);
  return ppsRows(sets.pps());
}

}   // namespace

// A single tile whose quantisation, reference and deblocking settings differ from the defaults,
// checked row by row and by total count.
TEST(PpsRows, SingleTile)
{
  PPS pps;
  // The id 1 shows in the first row; the other tests keep 0.
  pps.pps_pic_parameter_set_id = 1;
  // With cu_qp_delta_enabled_flag on, cu_qp_delta_subdiv shows 2 under its condition instead of
  // the "-" of a default PPS.
  pps.cu_qp_delta_enabled_flag = true;
  pps.cu_qp_delta_subdiv       = 2;
  // The three chroma offsets are signed: -3, 2 and -1 must come back with their signs.
  pps.pps_cb_qp_offset         = -3;
  pps.pps_cr_qp_offset         = 2;
  pps.pps_joint_cbcr_qp_offset = -1;
  pps.pps_slice_chroma_qp_offsets_present_flag = true;
  pps.pps_weighted_bipred_flag = true;
  // Three active references in list 0 show as num_ref_idx_default_active_minus1[0] 2, that is 3 -
  // 1; list 1, left alone, shows 0.
  pps.num_ref_idx_default_active[0] = 3;
  pps.rpl1_idx_present_flag    = true;
  // init_qp_minus26 is stored already offset, so -4 shows as -4.
  pps.init_qp_minus26          = -4;
  pps.cabac_init_present_flag  = true;
  // Deblocking control present with override on and filtering disabled: both offsets under the
  // negated flag stay "-".
  pps.deblocking_filter_control_present_flag  = true;
  pps.deblocking_filter_override_enabled_flag = true;
  pps.pps_deblocking_filter_disabled_flag     = true;

  const Rows rows = parsedPpsRows(pps);
  // Tile, brick and slice rows show "-" because single_tile_in_pic_flag is true, and
  // entry_point_offsets_present_flag keeps its fixed value although its condition is false here.
  const Rows expected = rowsFromText("pps_pic_parameters_set_id\t1\npps_seq_parameter_set_id\t0\n" + HEAD_MARKERS + R"(output_flag_present_flag	false
single_tile_in_pic_flag	true
if( !single_tile_in_pic_flag )
  uniform_tile_spacing_flag	-
  if( uniform_tile_spacing_flag )
    tile_cols_width_minus1	-
    tile_rows_height_minus1	-
  else
    num_tile_colums_minus1	-
    num_tile_rows_minus1	-
    for(i=0; i<num_tile_columns_minus1;i++)
      tile_column_width_minus1[i]	-
    for(i=0; i<num_tile_rows_minus1;i++)
      tile_row_height_minus1[i]	-
  brick_splitting_present_flag	-
)" + BRICK_HEAD + BRICK_TEMPLATE + R"(  single_brick_per_slice_flag	-
  if( !single_brick_per_slice_flag )
    rect_slice_flag	-
  if( rect_slice_flag && !single_brick_per_slice_flag )
    num_slices_in_pic_minus1	-
    bottom_right_brick_idx_length_minus1	NONE-Orvo6.0
    for(i=0;i<num_slices_in_pic_minus1;i++)
      bottom_right_brick_idx_delta[i]	NONE-Orvo6.0
      brick_idx_delta_sign_flag[i]	NON-Orvo6.0
  loop_filter_across_bricks_enabled_flag	-
  if( loop_filter_across_bricks_enabled_flag )
    loop_filter_across_slices_enabled_flag	-
if( rect_slice_flag )
  signalled_slice_id_flag	false
  if( signalled_slice_id_flag )
    signalled_slice_id_length_minus1	-
    for(i=0;i<=num_slices_in_pic_minus1;i++)
      slice_id[i]	-
entropy_coding_sync_enabled_flag	false
if( !single_tile_in_pic_flag || entropy_coding_sync_enabled_flag )
  entry_point_offsets_present_flag	NONE-Orvo6.0
cabac_init_present_flag	true
for(i=0;i<2;i++)
  num_ref_idx_default_active_minus1[0]	2
  num_ref_idx_default_active_minus1[1]	0
rpl1_idx_present_flag	true
init_qp_minus26	-4
if( sps_transform_skip_enabled_flag )
  log2_transform_skip_max_size_minus2	NONE-Orvo6.0
cu_qp_delta_enabled_flag	true
if( cu_qp_delta_enabled_flag )
  cu_qp_delta_subdiv	2
pps_cb_qp_offset	-3
pps_cr_qp_offset	2
pps_joint_cbcr_qp_offset	-1
pps_slice_chroma_qp_offsets_present_flag	true
)" + CU_CHROMA_QP + R"(pps_weighted_pred_flag	false
pps_weighted_bipred_flag	true
deblocking_filter_control_present_flag	true
if( deblocking_filter_control_present_flag )
  deblocking_filter_override_enabled_flag	true
  pps_deblocking_filter_disabled_flag	true
  if( !pps_deblocking_filter_disabled_flag )
    pps_beta_offset_div2	-
    pps_tc_offset_div2	-
)" + CONSTANT_SLICE_HEADER + VIRTUAL_BOUNDARIES_OFF + TAIL);
  expectRows(rows, expected);
  // The total pins the layout: any extra or dropped row, even one valued "-", moves the count away
  // from 118.
  EXPECT_EQ(rows.names.size(), 118u);
}

// Three tile columns by two tile rows give six tiles, each with its own brick group in tile order,
// plus two rectangular slices, signalled slice ids, deblocking offsets and virtual boundaries.
TEST(PpsRows, ExplicitTilesWithBricksOfEveryKind)
{
  PPS pps;
  pps.single_tile_in_pic_flag = false;
  // num_tile_columns_minus1 2 and num_tile_rows_minus1 1 make 3 x 2 = 6 tiles; the loops shown run
  // i < 2 and i < 1, giving two width rows and one height row.
  pps.num_tile_columns_minus1 = 2;
  pps.num_tile_rows_minus1    = 1;
  // The widths and the height come back as stored, 5, 5 and 4, under the minus1 names.
  pps.tileColumnWidth         = { 5, 5 };
  pps.tileRowHeight           = { 4 };
  pps.brick_splitting_present_flag = true;
  // Tiles: 0 unsplit, 1 uniform bricks of two rows, 2 three explicit brick
  // rows, 3 split without explicit heights, 4 and 5 unsplit.
  pps.brick_split_flag           = { false, true, true, true, false, false };
  // Tile 1 takes the uniform branch, so brick_height_minus1 shows 1 and the explicit rows under
  // else stay "-".
  pps.uniform_brick_spacing_flag = { false, true, false, false, false, false };
  pps.brick_height_minus1        = { 0, 1, 0, 0, 0, 0 };
  // Tile 2 counts 2 (shown under num_brick_rows_minus2) but holds only the heights 0 and 1, so two
  // height rows follow although j<=2 would ask for three; tile 3 counts 0 with no heights, so its
  // inner for header has no row under it.
  pps.num_brick_rows_minus1      = { 0, 0, 2, 0, 0, 0 };
  pps.brick_row_height_minus1    = { {}, {}, { 0, 1 }, {}, {}, {} };
  // With single_brick_per_slice_flag off and rect_slice_flag on, num_slices_in_pic_minus1 1 opens
  // the slice rows; the brick indices give no rows of their own and the bottom-right rows keep the
  // fixed value.
  pps.single_brick_per_slice_flag = false;
  pps.rect_slice_flag          = true;
  pps.num_slices_in_pic_minus1 = 1;
  pps.topLeftBrickIdx          = { 0, 4 };
  pps.bottomRightBrickIdx      = { 3, 5 };
  // Two slice ids, 5 and 9, follow from i<=num_slices_in_pic_minus1 with a count of 1.
  pps.signalled_slice_id_flag  = true;
  pps.signalled_slice_id_length_minus1 = 3;
  pps.slice_id                 = { 5, 9 };
  pps.loop_filter_across_bricks_enabled_flag = true;
  pps.loop_filter_across_slices_enabled_flag = true;
  // Entropy sync makes the entry point condition true a second time, yet that row still keeps its
  // fixed value.
  pps.entropy_coding_sync_enabled_flag = true;
  // Deblocking control without disabling: the offsets -2 and 3 appear under
  // !pps_deblocking_filter_disabled_flag, and the override flag, left alone, shows false.
  pps.deblocking_filter_control_present_flag = true;
  pps.pps_beta_offset_div2 = -2;
  pps.pps_tc_offset_div2   = 3;
  // Three vertical positions and one horizontal one, each row in the order stored.
  pps.pps_loop_filter_across_virtual_boundaries_disabled_flag = true;
  pps.pps_num_ver_virtual_boundaries = 3;
  pps.setVirtualBoundaryPosX(0, 64);
  pps.setVirtualBoundaryPosX(1, 512);
  pps.setVirtualBoundaryPosX(2, 1024);
  pps.pps_num_hor_virtual_boundaries = 1;
  pps.setVirtualBoundaryPosY(0, 256);

  // DEFAULT_REF_AND_QP stands in for the reference and quantisation rows, which this PPS leaves at
  // their defaults.
  const Rows expected = rowsFromText("pps_pic_parameters_set_id\t0\npps_seq_parameter_set_id\t0\n" + HEAD_MARKERS + R"(output_flag_present_flag	false
single_tile_in_pic_flag	false
if( !single_tile_in_pic_flag )
  uniform_tile_spacing_flag	false
  if( uniform_tile_spacing_flag )
    tile_cols_width_minus1	-
    tile_rows_height_minus1	-
  else
    num_tile_columns_minus1	2
    num_tile_rows_minus1	1
    for(i=0; i<num_tile_columns_minus1;i++)
      tile_column_width_minus1[i]	5
      tile_column_width_minus1[i]	5
    for(i=0; i<num_tile_rows_minus1;i++)
      tile_row_height_minus1[i]	4
  brick_splitting_present_flag	true
)" + BRICK_HEAD + BRICK_SPLIT_CLEAR + R"(    if( RowHeight[i]>1)
      brick_split_flag[i]	true
    if( brick_split_flag[i] )
      if( RowHeight[i] > 2 )
        uniform_brick_spacing_flag[i]	true
      if( uniform_brick_spacing_flag[i] )
        brick_height_minus1[i]	1
      else
        num_brick_rows_minus2[i]	-
        for(j=0;j<=num_brick_rows_minus2[i];j++)
          brick_row_height_minus1[i][j]	-
    if( RowHeight[i]>1)
      brick_split_flag[i]	true
    if( brick_split_flag[i] )
      if( RowHeight[i] > 2 )
        uniform_brick_spacing_flag[i]	false
      if( uniform_brick_spacing_flag[i] )
        brick_height_minus1[i]	-
      else
        num_brick_rows_minus2[i]	2
        for(j=0;j<=num_brick_rows_minus2[i];j++)
          brick_row_height_minus1[i][j]	0
          brick_row_height_minus1[i][j]	1
    if( RowHeight[i]>1)
      brick_split_flag[i]	true
    if( brick_split_flag[i] )
      if( RowHeight[i] > 2 )
        uniform_brick_spacing_flag[i]	false
      if( uniform_brick_spacing_flag[i] )
        brick_height_minus1[i]	-
      else
        num_brick_rows_minus2[i]	0
        for(j=0;j<=num_brick_rows_minus2[i];j++)
)" + BRICK_SPLIT_CLEAR + BRICK_SPLIT_CLEAR + R"(  single_brick_per_slice_flag	false
  if( !single_brick_per_slice_flag )
    rect_slice_flag	true
  if( rect_slice_flag && !single_brick_per_slice_flag )
    num_slices_in_pic_minus1	1
    bottom_right_brick_idx_length_minus1	NONE-Orvo6.0
    for(i=0;i<num_slices_in_pic_minus1;i++)
      bottom_right_brick_idx_delta[i]	NONE-Orvo6.0
      brick_idx_delta_sign_flag[i]	NONE-Orvo6.0
  loop_filter_across_bricks_enabled_flag	true
  if( loop_filter_across_bricks_enabled_flag )
    loop_filter_across_slices_enabled_flag	true
if( rect_slice_flag )
  signalled_slice_id_flag	true
  if( signalled_slice_id_flag )
    signalled_slice_id_length_minus1	3
    for(i=0;i<=num_slices_in_pic_minus1;i++)
      slice_id[i]	5
      slice_id[i]	9
entropy_coding_sync_enabled_flag	true
if( !single_tile_in_pic_flag || entropy_coding_sync_enabled_flag )
  entry_point_offsets_present_flag	NONE-Orvo6.0
)" + DEFAULT_REF_AND_QP + R"(deblocking_filter_control_present_flag	true
if( deblocking_filter_control_present_flag )
  deblocking_filter_override_enabled_flag	false
  pps_deblocking_filter_disabled_flag	false
  if( !pps_deblocking_filter_disabled_flag )
    pps_beta_offset_div2	-2
    pps_tc_offset_div2	3
)" + CONSTANT_SLICE_HEADER + R"(pps_loop_filter_across_virtual_boundaries_disabled_flag	true
if( pps_loop_filter_across_virtual_boundaries_disabled_flag )
  pps_num_ver_virtual_boundaries	3
  for(i=0;i<pps_num_ver_virtual_boundaries;i++)
    pps_virtual_boundaries_pos_x[i]	64
    pps_virtual_boundaries_pos_x[i]	512
    pps_virtual_boundaries_pos_x[i]	1024
  pps_num_hor_virtual_boundaries	1
  for(i=0;i<pps_num_vor_virtual_boundaries;i++)
    pps_virtual_boundaries_pos_y[i]	256
)" + TAIL);
  // Compared against the parsed copy; no total row count is pinned here.
  expectRows(parsedPpsRows(pps), expected);
}

// Uniform tile spacing with brick splitting present shows the brick loop head but no group for any
// tile.
TEST(PpsRows, UniformTilesWriteNoPerTileGroup)
{
  PPS pps;
  pps.single_tile_in_pic_flag   = false;
  // Uniform spacing fills tile_cols_width_minus1 4 and tile_rows_height_minus1 2 and leaves the
  // explicit branch at "-".
  pps.uniform_tile_spacing_flag = true;
  pps.tile_cols_width_minus1    = 4;
  pps.tile_rows_height_minus1   = 2;
  // Nine per-tile entries are filled, yet the expectation goes from BRICK_HEAD straight on to
  // single_brick_per_slice_flag.
  pps.brick_splitting_present_flag = true;
  pps.brick_split_flag.assign(9, false);
  pps.uniform_brick_spacing_flag.assign(9, false);
  pps.brick_height_minus1.assign(9, 0);
  pps.num_brick_rows_minus1.assign(9, 0);
  pps.brick_row_height_minus1.assign(9, {});
  // With loop filtering across bricks off, the slice flag under it shows "-".
  pps.loop_filter_across_bricks_enabled_flag = false;

  // single_brick_per_slice_flag shows true although this test never sets it, so rect_slice_flag
  // and the slice count under it stay "-".
  const Rows expected = rowsFromText("pps_pic_parameters_set_id\t0\npps_seq_parameter_set_id\t0\n" + HEAD_MARKERS + R"(output_flag_present_flag	false
single_tile_in_pic_flag	false
if( !single_tile_in_pic_flag )
  uniform_tile_spacing_flag	true
  if( uniform_tile_spacing_flag )
    tile_cols_width_minus1	4
    tile_rows_height_minus1	2
  else
    num_tile_colums_minus1	-
    num_tile_rows_minus1	-
    for(i=0; i<num_tile_columns_minus1;i++)
      tile_column_width_minus1[i]	-
    for(i=0; i<num_tile_rows_minus1;i++)
      tile_row_height_minus1[i]	-
  brick_splitting_present_flag	true
)" + BRICK_HEAD + R"(  single_brick_per_slice_flag	true
  if( !single_brick_per_slice_flag )
    rect_slice_flag	-
  if( rect_slice_flag && !single_brick_per_slice_flag )
    num_slices_in_pic_minus1	-
    bottom_right_brick_idx_length_minus1	NONE-Orvo6.0
    for(i=0;i<num_slices_in_pic_minus1;i++)
      bottom_right_brick_idx_delta[i]	NONE-Orvo6.0
      brick_idx_delta_sign_flag[i]	NON-Orvo6.0
  loop_filter_across_bricks_enabled_flag	false
  if( loop_filter_across_bricks_enabled_flag )
    loop_filter_across_slices_enabled_flag	-
if( rect_slice_flag )
  signalled_slice_id_flag	false
  if( signalled_slice_id_flag )
    signalled_slice_id_length_minus1	-
    for(i=0;i<=num_slices_in_pic_minus1;i++)
      slice_id[i]	-
entropy_coding_sync_enabled_flag	false
if( !single_tile_in_pic_flag || entropy_coding_sync_enabled_flag )
  entry_point_offsets_present_flag	NONE-Orvo6.0
)" + DEFAULT_REF_AND_QP + R"(deblocking_filter_control_present_flag	false
if( deblocking_filter_control_present_flag )
  deblocking_filter_override_enabled_flag	-
  pps_deblocking_filter_disabled_flag	-
  if( !pps_deblocking_filter_disabled_flag )
    pps_beta_offset_div2	-
    pps_tc_offset_div2	-
)" + CONSTANT_SLICE_HEADER + VIRTUAL_BOUNDARIES_OFF + TAIL);
  expectRows(parsedPpsRows(pps), expected);
}

// Counts of the syntax that claim more than the record holds stop at the record.
TEST(PpsRows, LoopsStopAtWhatTheRecordHolds)
{
  PPS pps;
  pps.single_tile_in_pic_flag      = false;
  // Four columns claim three widths; one is stored, so exactly one width row appears.
  pps.num_tile_columns_minus1      = 3;   // the record holds one width
  pps.tileColumnWidth              = { 2 };
  pps.brick_splitting_present_flag = true;
  // One split flag stands for four tiles, so one brick_split_flag row appears.
  pps.brick_split_flag             = { true };   // for four tiles
  // A count of 5 over an empty height list yields no height rows at all.
  pps.num_brick_rows_minus1        = { 5 };      // with no heights
  // The slice_id loop runs i<=num_slices_in_pic_minus1, and with this count a slice_id row must
  // still appear, valued "-".
  pps.num_slices_in_pic_minus1     = -1;         // the largest unsigned 32-bit count minus 1
  pps.signalled_slice_id_flag      = true;
  // Built straight from the record, with no write and parse in between.
  const Rows rows = ppsRows(pps);
  // Names keep their indentation, so each lookup includes the leading blanks of its nesting depth:
  // six for the per-tile rows, ten for the brick heights.
  EXPECT_EQ(std::count(rows.names.begin(), rows.names.end(), "      tile_column_width_minus1[i]"), 1);
  EXPECT_EQ(std::count(rows.names.begin(), rows.names.end(), "      brick_split_flag[i]"), 1);
  EXPECT_EQ(std::count(rows.names.begin(), rows.names.end(), "          brick_row_height_minus1[i][j]"), 0);
  const auto id = std::find(rows.names.begin(), rows.names.end(), "      slice_id[i]");
  ASSERT_NE(id, rows.names.end());
  // Reads the value at the same index as the name; names and values run in parallel, which the
  // last check requires.
  EXPECT_EQ(rows.values[size_t(id - rows.names.begin())], "-");
  EXPECT_EQ(rows.names.size(), rows.values.size());
}
