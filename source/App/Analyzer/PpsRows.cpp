// PPS rows. A branch whose condition fails is still listed, its elements
// with "-"; only loops that run zero times write no rows.

#include "SyntaxRowWriter.h"
#include "SyntaxRows.h"

#include <algorithm>

namespace
{

// Entry i of a per-tile (or per-slice) list of the record; the counts of the
// syntax can claim more entries than the record holds.
template<typename T>
T entryOf(const std::vector<T>& list, int i)
{
  // Any index outside the list, negative or past its end, gives a default T: 0 or false for
  // numbers and flags, an empty vector for row lists. For example, i = 3 on a list of two entries
  // gives T().
  return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : T();
}

// The loops run up to a count of the syntax, but never past what the record holds.
int boundedCount(int count, size_t held)
{
  // The result is the lesser of count and held, and never below 0. For example, count 5 with 3
  // held gives 3, and count -1 gives 0. The count is used as given, so a minus1 value of 3 runs 3
  // times.
  return std::min<int64_t>(count, int64_t(held)) > 0 ? int(std::min<int64_t>(count, int64_t(held))) : 0;
}

// Writes the opening rows. The picture size and conformance window rows are writer placeholders
// because the record here carries no values for them. The last statement opens the tile block that
// xTileLayout continues, so writePpsRows must call the two in this order.
void xHead(SyntaxRowWriter& w, const PPS& pps)
{
  w.number("pps_pic_parameters_set_id", uint32_t(pps.pps_pic_parameter_set_id));
  w.number("pps_seq_parameter_set_id", uint32_t(pps.pps_seq_parameter_set_id));
  w.add("pic_width_in_luma_samples", SyntaxRowWriter::notShown);
  w.add("pic_height_in_luma_samples", SyntaxRowWriter::notShown);
  w.add("conformance_window_flag", SyntaxRowWriter::notShown);
  w.statement("if( conformance_window_flag )");
  w.add("  conf_win_left_offset", SyntaxRowWriter::notShown);
  w.add("  conf_win_right_offset", SyntaxRowWriter::notShown);
  w.add("  conf_win_top_offset", SyntaxRowWriter::notShown);
  w.add("  conf_win_bottom_offset", SyntaxRowWriter::notShown);
  w.flag("output_flag_present_flag", pps.output_flag_present_flag);
  w.flag("single_tile_in_pic_flag", pps.single_tile_in_pic_flag);
  w.statement("if( !single_tile_in_pic_flag )");
}

// Tile spacing has three exclusive states: one tile in the picture, uniform spacing, or explicit
// widths and heights. The condition passed to each flagIf and numberIf is one of these states, so
// the row is always listed and its value is shown only in the matching branch.
void xTileLayout(SyntaxRowWriter& w, const PPS& pps)
{
  const bool single   = pps.single_tile_in_pic_flag;
  const bool uniform  = !single && pps.uniform_tile_spacing_flag;
  const bool explicit_ = !single && !pps.uniform_tile_spacing_flag;
  w.flagIf("  uniform_tile_spacing_flag", !single, pps.uniform_tile_spacing_flag);
  w.statement("  if( uniform_tile_spacing_flag )");
  w.numberIf("    tile_cols_width_minus1", uniform, uint32_t(pps.tile_cols_width_minus1));
  w.numberIf("    tile_rows_height_minus1", uniform, uint32_t(pps.tile_rows_height_minus1));
  w.statement("  else");
  w.numberIf(explicit_ ? "    num_tile_columns_minus1" : "    num_tile_colums_minus1", explicit_,
             uint32_t(pps.num_tile_columns_minus1));
  w.numberIf("    num_tile_rows_minus1", explicit_, uint32_t(pps.num_tile_rows_minus1));
  w.statement("    for(i=0; i<num_tile_columns_minus1;i++)");
  // Outside the explicit branch, a single absent row stands in for the whole loop. This keeps the
  // element listed even though no loop runs.
  if (!explicit_)
  {
    w.absent("      tile_column_width_minus1[i]");
  }
  else
  {
    // Only the widths the record holds are written. For example, num_tile_columns_minus1 = 3 with
    // four stored widths writes 3 rows.
    for (int i = 0; i < boundedCount(pps.num_tile_columns_minus1, pps.tileColumnWidth.size()); i++)
    {
      w.number("      tile_column_width_minus1[i]", uint32_t(pps.tileColumnWidth[size_t(i)]));
    }
  }
  w.statement("    for(i=0; i<num_tile_rows_minus1;i++)");
  if (!explicit_)
  {
    w.absent("      tile_row_height_minus1[i]");
    // Returning here skips the height loop. The absent row above has already listed the element.
    return;
  }
  for (int i = 0; i < boundedCount(pps.num_tile_rows_minus1, pps.tileRowHeight.size()); i++)
  {
    w.number("      tile_row_height_minus1[i]", uint32_t(pps.tileRowHeight[size_t(i)]));
  }
}

// Template lists one group of brick rows when no tile is split, to stand for the loop. SplitClear
// is a tile whose split flag is 0. Uniform and Explicit are split tiles, told apart by their brick
// spacing.
enum class TileBricks
{
  Template,
  SplitClear,
  Uniform,
  Explicit
};

void xTileBrickGroup(SyntaxRowWriter& w, const PPS& pps, TileBricks kind, int tile)
{
  // A SplitClear tile still writes brick_split_flag, with the value 0. Its spacing and height rows
  // then fall into the failed branches.
  const bool split   = kind == TileBricks::Uniform || kind == TileBricks::Explicit;
  w.statement("    if( RowHeight[i]>1)");
  if (kind == TileBricks::Template)
  {
    w.absent("      brick_split_flag[i]");
  }
  else
  {
    w.flag("      brick_split_flag[i]", split);
  }
  w.statement("    if( brick_split_flag[i] )");
  w.statement("      if( RowHeight[i] > 2 )");
  w.flagIf("        uniform_brick_spacing_flag[i]", split, kind == TileBricks::Uniform);
  w.statement("      if( uniform_brick_spacing_flag[i] )");
  w.numberIf("        brick_height_minus1[i]", kind == TileBricks::Uniform,
             uint32_t(entryOf(pps.brick_height_minus1, tile)));
  w.statement("      else");
  w.numberIf("        num_brick_rows_minus2[i]", kind == TileBricks::Explicit,
             uint32_t(entryOf(pps.num_brick_rows_minus1, tile)));
  w.statement("        for(j=0;j<=num_brick_rows_minus2[i];j++)");
  if (kind != TileBricks::Explicit)
  {
    w.absent("          brick_row_height_minus1[i][j]");
    return;
  }
  // The tile's row heights are copied by value. A tile index past the record gives an empty
  // vector, so the loop below writes no rows.
  const std::vector<int> heights = entryOf(pps.brick_row_height_minus1, tile);
  for (int j = 0; j < boundedCount(entryOf(pps.num_brick_rows_minus1, tile), heights.size()); j++)
  {
    w.number("          brick_row_height_minus1[i][j]", uint32_t(heights[size_t(j)]));
  }
}

void xBrickLayout(SyntaxRowWriter& w, const PPS& pps)
{
  const bool single = pps.single_tile_in_pic_flag;
  w.flagIf("  brick_splitting_present_flag", !single, pps.brick_splitting_present_flag);
  w.statement("  if( uniform_tile_spacing_flag && brick_splitting_present_flag )");
  w.add("    num_tiles_in_pic_minus1", SyntaxRowWriter::notShown);
  w.statement("  for(i=0;brick_splitting_present_flag &&");
  w.statement("    i<=num_tiles_in_pic_minus1+1;i++)");
  if (single || !pps.brick_splitting_present_flag)
  {
    xTileBrickGroup(w, pps, TileBricks::Template, 0);
    return;
  }
  // With uniform tile spacing the tile count is 0, so no per-tile groups are written. Explicit
  // spacing multiplies the column and row counts; for example, num_tile_columns_minus1 = 2 and
  // num_tile_rows_minus1 = 1 give 3 × 2 = 6 tiles. The product is taken in 64 bits and clamped
  // before it is bounded by the stored split flags.
  const int64_t tiles = pps.uniform_tile_spacing_flag ? 0
                        : (int64_t(pps.num_tile_columns_minus1) + 1) * (int64_t(pps.num_tile_rows_minus1) + 1);
  const int numTiles = boundedCount(int(std::min<int64_t>(tiles, INT32_MAX)), pps.brick_split_flag.size());
  for (int i = 0; i < numTiles; i++)
  {
    // The tile's split flag picks SplitClear when it is clear. Otherwise its uniform spacing entry
    // picks Uniform or Explicit, and a missing entry reads as false, which gives Explicit.
    const TileBricks kind = !pps.brick_split_flag[size_t(i)]               ? TileBricks::SplitClear
                            : entryOf(pps.uniform_brick_spacing_flag, i) ? TileBricks::Uniform
                                                                         : TileBricks::Explicit;
    xTileBrickGroup(w, pps, kind, i);
  }
}

void xSliceLayout(SyntaxRowWriter& w, const PPS& pps)
{
  const bool single     = pps.single_tile_in_pic_flag;
  const bool singleBrick = pps.single_brick_per_slice_flag;
  // Rectangular slice rows carry values only when the picture has more than one tile,
  // rect_slice_flag is set, and slices may hold more than one brick.
  const bool rect       = !single && pps.rect_slice_flag && !singleBrick;
  w.flagIf("  single_brick_per_slice_flag", !single, singleBrick);
  w.statement("  if( !single_brick_per_slice_flag )");
  w.flagIf("    rect_slice_flag", !single && !singleBrick, pps.rect_slice_flag);
  w.statement("  if( rect_slice_flag && !single_brick_per_slice_flag )");
  w.numberIf("    num_slices_in_pic_minus1", rect, uint32_t(pps.num_slices_in_pic_minus1));
  w.add("    bottom_right_brick_idx_length_minus1", SyntaxRowWriter::notShown);
  w.statement("    for(i=0;i<num_slices_in_pic_minus1;i++)");
  w.add("      bottom_right_brick_idx_delta[i]", SyntaxRowWriter::notShown);
  w.add("      brick_idx_delta_sign_flag[i]", rect ? "NONE-Orvo6.0" : "NON-Orvo6.0");
  w.flagIf("  loop_filter_across_bricks_enabled_flag", !single, pps.loop_filter_across_bricks_enabled_flag);
  w.statement("  if( loop_filter_across_bricks_enabled_flag )");
  w.flagIf("    loop_filter_across_slices_enabled_flag", !single && pps.loop_filter_across_bricks_enabled_flag,
           pps.loop_filter_across_slices_enabled_flag);
}

void xSliceIds(SyntaxRowWriter& w, const PPS& pps)
{
  // Slice ids are shown only when slices are rectangular and their ids are signalled. Both flags
  // come from the record alone.
  const bool ids = pps.rect_slice_flag && pps.signalled_slice_id_flag;
  w.statement("if( rect_slice_flag )");
  w.flagIf("  signalled_slice_id_flag", pps.rect_slice_flag, pps.signalled_slice_id_flag);
  w.statement("  if( signalled_slice_id_flag )");
  w.numberIf("    signalled_slice_id_length_minus1", ids, uint32_t(pps.signalled_slice_id_length_minus1));
  w.statement("    for(i=0;i<=num_slices_in_pic_minus1;i++)");
  // The +1 wraps to 0 when the cast value is the uint32 maximum, for example a stored -1. The zero
  // test below then treats the loop as absent.
  const uint32_t numSlices = uint32_t(pps.num_slices_in_pic_minus1) + 1;
  if (!ids || numSlices == 0)
  {
    w.absent("      slice_id[i]");
    return;
  }
  // Unlike the tile loops, this loop runs num_slices_in_pic_minus1 + 1 times, but never past the
  // stored ids. For example, minus1 = 3 with two ids stored writes 2 rows.
  for (uint32_t i = 0; i < std::min<size_t>(numSlices, pps.slice_id.size()); i++)
  {
    w.number("      slice_id[i]", uint32_t(pps.slice_id[i]));
  }
}

void xEntropyRefQp(SyntaxRowWriter& w, const PPS& pps)
{
  w.flag("entropy_coding_sync_enabled_flag", pps.entropy_coding_sync_enabled_flag);
  w.statement("if( !single_tile_in_pic_flag || entropy_coding_sync_enabled_flag )");
  w.add("  entry_point_offsets_present_flag", SyntaxRowWriter::notShown);
  w.flag("cabac_init_present_flag", pps.cabac_init_present_flag);
  w.statement("for(i=0;i<2;i++)");
  // The record keeps the active count itself, so the row shows it minus one. For example, a count
  // of 2 shows 1.
  w.number("  num_ref_idx_default_active_minus1[0]", uint32_t(pps.num_ref_idx_default_active[0] - 1));
  w.number("  num_ref_idx_default_active_minus1[1]", uint32_t(pps.num_ref_idx_default_active[1] - 1));
  w.flag("rpl1_idx_present_flag", pps.rpl1_idx_present_flag);
  w.signedNumber("init_qp_minus26", pps.init_qp_minus26);
  w.statement("if( sps_transform_skip_enabled_flag )");
  w.add("  log2_transform_skip_max_size_minus2", SyntaxRowWriter::notShown);
  w.flag("cu_qp_delta_enabled_flag", pps.cu_qp_delta_enabled_flag);
  w.statement("if( cu_qp_delta_enabled_flag )");
  // The subdivision value is shown only when CU QP deltas are enabled. The other QP offsets below
  // are always written from the record.
  w.numberIf("  cu_qp_delta_subdiv", pps.cu_qp_delta_enabled_flag, uint32_t(pps.cu_qp_delta_subdiv));
  w.signedNumber("pps_cb_qp_offset", pps.pps_cb_qp_offset);
  w.signedNumber("pps_cr_qp_offset", pps.pps_cr_qp_offset);
  w.signedNumber("pps_joint_cbcr_qp_offset", pps.pps_joint_cbcr_qp_offset);
  w.flag("pps_slice_chroma_qp_offsets_present_flag", pps.pps_slice_chroma_qp_offsets_present_flag);
  w.add("cu_chroma_qp_offset_enabled_flag", SyntaxRowWriter::notShown);
  w.statement("if( cu_chroma_qp_offset_enabled_flag )");
  w.add("  cu_chroma_qp_offset_subdiv", SyntaxRowWriter::notShown);
  w.add("  chroma_qp_offset_list_len_minus1", SyntaxRowWriter::notShown);
  w.statement("  for(i=0;i<=chroma_qp_offset_list_len_minus1;i++)");
  w.add("    cb_qp_offset_list[i]", SyntaxRowWriter::notShown);
  w.add("    cr_qp_offset_list[i]", SyntaxRowWriter::notShown);
  w.add("    joint_cbcr_qp_offset_list[i]", SyntaxRowWriter::notShown);
  w.flag("pps_weighted_pred_flag", pps.pps_weighted_pred_flag);
  w.flag("pps_weighted_bipred_flag", pps.pps_weighted_bipred_flag);
}

void xDeblocking(SyntaxRowWriter& w, const PPS& pps)
{
  const bool control = pps.deblocking_filter_control_present_flag;
  // Beta and tc offsets carry values only when deblocking control is present and the PPS does not
  // disable the filter.
  const bool offsets = control && !pps.pps_deblocking_filter_disabled_flag;
  w.flag("deblocking_filter_control_present_flag", control);
  w.statement("if( deblocking_filter_control_present_flag )");
  w.flagIf("  deblocking_filter_override_enabled_flag", control, pps.deblocking_filter_override_enabled_flag);
  w.flagIf("  pps_deblocking_filter_disabled_flag", control, pps.pps_deblocking_filter_disabled_flag);
  w.statement("  if( !pps_deblocking_filter_disabled_flag )");
  w.signedNumberIf("    pps_beta_offset_div2", offsets, pps.pps_beta_offset_div2);
  w.signedNumberIf("    pps_tc_offset_div2", offsets, pps.pps_tc_offset_div2);
}

// Takes no PPS because every element is a placeholder. The reference list index appears as a
// statement row only.
void xConstantSliceHeaderParams(SyntaxRowWriter& w)
{
  w.add("constant_slice_header_params_enabled_flag", SyntaxRowWriter::notShown);
  w.statement("if( constant_slice_header_params_enabled_flag )");
  w.add("  pps_dep_quant_enabled_idc", SyntaxRowWriter::notShown);
  w.statement("  for(i=0;i<2;i++)");
  w.statement("    pps_ref_pic_list_sps_idc[i]");
  w.add("  pps_temporal_mvp_enabled_idc", SyntaxRowWriter::notShown);
  w.add("  pps_mvd_l1_zero_idc", SyntaxRowWriter::notShown);
  w.add("  pps_collocated_from_l0_idc", SyntaxRowWriter::notShown);
  w.add("  pps_six_minus_max_num_merge_cand_plus1", SyntaxRowWriter::notShown);
  w.add("  pps_five_minus_max_num_subblock_merge_cand_plus1", SyntaxRowWriter::notShown);
  w.add("  pps_max_num_merge_cand_minus_max_num_triangle_cand_minus1", SyntaxRowWriter::notShown);
}

void xVirtualBoundaries(SyntaxRowWriter& w, const PPS& pps)
{
  // A set flag means virtual boundaries are signalled. Both the position loops and their counts
  // depend on it.
  const bool on = pps.pps_loop_filter_across_virtual_boundaries_disabled_flag;
  w.flag("pps_loop_filter_across_virtual_boundaries_disabled_flag", on);
  w.statement("if( pps_loop_filter_across_virtual_boundaries_disabled_flag )");
  w.numberIf("  pps_num_ver_virtual_boundaries", on, pps.pps_num_ver_virtual_boundaries);
  w.statement("  for(i=0;i<pps_num_ver_virtual_boundaries;i++)");
  // When no boundaries are signalled, one absent row lists the position element. The loop below is
  // guarded by the same flag, so it adds nothing in that case.
  if (!on)
  {
    w.absent("    pps_virtual_boundaries_pos_x[i]");
  }
  // Positions are read up to the signalled count but never past MAX_NUM_VIRTUAL_BOUNDARIES. Each
  // position comes from the PPS accessor by index.
  for (unsigned i = 0; on && i < std::min<unsigned>(pps.pps_num_ver_virtual_boundaries, MAX_NUM_VIRTUAL_BOUNDARIES); i++)
  {
    w.number("    pps_virtual_boundaries_pos_x[i]", pps.getVirtualBoundaryPosX(i));
  }
  w.numberIf("  pps_num_hor_virtual_boundaries", on, pps.pps_num_hor_virtual_boundaries);
  w.statement(on ? "  for(i=0;i<pps_num_vor_virtual_boundaries;i++)" : "  for(i=0;i<pps_num_hor_virtual_boundaries;i++)");
  if (!on)
  {
    w.absent("    pps_virtual_boundaries_pos_y[i]");
  }
  for (unsigned i = 0; on && i < std::min<unsigned>(pps.pps_num_hor_virtual_boundaries, MAX_NUM_VIRTUAL_BOUNDARIES); i++)
  {
    w.number("    pps_virtual_boundaries_pos_y[i]", pps.getVirtualBoundaryPosY(i));
  }
}

void xTail(SyntaxRowWriter& w, const PPS& pps)
{
  w.flag("slice_header_extension_present_flag", pps.slice_header_extension_present_flag);
  w.flag("pps_extension_present_flag", pps.pps_extension_present_flag);
  w.statement("if( pps_extension_flag )");
  w.statement("  while(more_rbsp_data())");
  w.add("    pps_extension_data_flag", SyntaxRowWriter::todo);
  w.statement("rbsp_trailing_bits()");
}

}   // namespace

// Rows go into names and values in pairs through the writer. The helpers are called in syntax
// order, and several of them, such as xHead and xTileLayout, depend on it because one ends with
// the statement row the next continues.
void writePpsRows(const PPS& pps, std::vector<std::string>& names, std::vector<std::string>& values)
{
  SyntaxRowWriter w(names, values);
  xHead(w, pps);
  xTileLayout(w, pps);
  xBrickLayout(w, pps);
  xSliceLayout(w, pps);
  xSliceIds(w, pps);
  xEntropyRefQp(w, pps);
  xDeblocking(w, pps);
  xConstantSliceHeaderParams(w);
  xVirtualBoundaries(w, pps);
  xTail(w, pps);
}
