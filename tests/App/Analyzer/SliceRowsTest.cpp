// Slice-header rows of headers written by the test writer and parsed back:
// the whole 149-entry lists of an IDR and a CRA I slice, a P slice with two
// references and a B slice with partition and deblocking overrides, each with
// weighted prediction and entry points where the PPS has them.

#include "SyntaxRowsFixture.h"

namespace
{

// The text with each "{}" replaced by the next value.
std::string fill(std::string text, const std::vector<std::string>& values)
{
  // The search resumes after the last inserted value, so a value that itself contains "{}" is
  // never filled in turn. For fill("a {} b {}", {"1", "22"}) the finds land at 2 and then at 6,
  // and the result is "a 1 b 22".
  size_t from = 0;
  for (const std::string& v: values)
  {
    const size_t at = text.find("{}", from);
    // Each value needs a placeholder still ahead of the search, so a list with more values than
    // the section has "{}" marks fails here.
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 2, v);
    from = at + v.size();
  }
  // With the check in the loop, this makes the number of values equal the number of placeholders
  // in the section exactly.
  EXPECT_EQ(text.find("{}", from), std::string::npos);
  return text;
}

// Entries 1 to 15: slice address, slice type, POC, no-output flag.
const char* const PICTURE_LEVEL = R"(slice_pic_parameter_set_id	0
if(rect_slice_flag || NumBricksInPic)
  slice_address	{}
if(!rect_slice_flag && !single_brick_per_slice_flag)
  num_bricks_in_slice_minus1	-
non_reference_picture_flag	NONE-Orvo6.0
slice_type	{}
if(separate_colour_plane_flag == 1)
  colour_plane_id	NONE-Orvo6.0
slice_pic_order_cnt_lsb	{}
if(nal_unit_type == IDR_W_RADL || nal_unit_type == IDR_N_LP ||
   nal_unit_type == CRA_NUT || nal_unit_type == GDR_NUT)
  no_output_of_prior_pics_flag	{}
if(output_flag_present_flag)
  pic_output_flag	-
)";

// Entries 16 to 44: ref_pic_list_sps_flag[0], ref_pic_list_idx[0].
const char* const REF_PIC_LISTS = R"(if( !IDR_PICTURE || sps_idr_rpl_present_flag )
  for(i=0;i<2;i++)
    if(num_ref_pic_lists_in_sps[0]>0 && !pps_ref_pic_list_sps_idc[0])
      ref_pic_list_sps_flag[0]	{}
    if(ref_pic_list_sps_flag[0])
      if(num_ref_pic_lists_in_sps[0]>1)
        ref_pic_list_idx[0]	{}
    else
      ref_pic_list_struct(0, num_ref_pic_lists_in_sps[0])	TODO
    for(j=0;j<NumLtrpEntries[0][RplsIdx[0]];j++)
      if(ltrp_in_slice_header_flag[0][RplsIdx[0]])
        slice_poc_lsb_lt[0][j]	TODO
      delta_poc_msb_present_flag[0][j]	TODO
      if(delta_poc_msb_present_flag[0][j])
        delta_poc_msb_cycle_lt[0][j]	TODO
    if(num_ref_pic_lists_in_sps[1]>0 && !pps_ref_pic_list_sps_idc[1]
       && rpl1_idx_present_flag)
      ref_pic_list_sps_flag[1]	-
    if(ref_pic_list_sps_flag[1])
      if(num_ref_pic_lists_in_sps[1]>1)
        ref_pic_list_idx[1]	-
    else
      ref_pic_list_struct(1, num_ref_pic_lists_in_sps[1])	TODO
    for(j=0;j<NumLtrpEntries[1][RplsIdx[1]];j++)
      if(ltrp_in_slice_header_flag[1][RplsIdx[1]])
        slice_poc_lsb_lt[1][j]	TODO
      delta_poc_msb_present_flag[1][j]	TODO
      if(delta_poc_msb_present_flag[1][j])
        delta_poc_msb_cycle_lt[1][j]	TODO
)";

// Entries 45 to 51: override flag, num_ref_idx_active_minus1[0].
const char* const ACTIVE_COUNTS = R"(  if((slice_type != I && num_ref_entries[0][RplsIdx[0]]>1) ||
     (slice_type == B && num_ref_entries[1][RplsIdx[0]]>1))
    num_ref_idx_active_override_flag	{}
    if(num_ref_idx_active_override_flag)
      for(i=0;i<(slice_type==B?2:1);i++)
        if(num_ref_entries[0][RplsIdx[0]]>1)
          num_ref_idx_active_minus1[0]	{}
)";

// Entries 52 and 53.
const char* const ACTIVE_COUNT_1 = R"(        if(num_ref_entries[1][RplsIdx[1]]>1)
          num_ref_idx_active_minus1[1]	{}
)";

// Entries 54 to 62: override flag and the four luma values.
const char* const PARTITION_LUMA = R"(if(partition_constraints_override_enabled_flag)
  partition_constraints_override_flag	{}
  if(partition_constraints_override_flag)
    slice_log2_diff_min_qt_min_cb_luma	{}
    slice_max_mtt_hierarchy_depth_luma	{}
    if(slice_max_mtt_hierarchy_depth_luma != 0)
      slice_log2_diff_max_bt_min_qt_luma	{}
      slice_log2_diff_max_tt_min_qt_luma	{}
    if(slice_type == I && qtbtt_dual_tree_intra_flag)
)";

// Entries 63 to 67: the four chroma values.
const char* const PARTITION_CHROMA = R"(    slice_log2_diff_min_qt_min_cb_chroma	{}
    slice_max_mtt_hierarchy_depth_chroma	{}
    if(slice_max_mtt_hierarchy_depth_chroma != 0)
      slice_log2_diff_max_bt_min_qt_chroma	{}
      slice_log2_diff_max_tt_min_qt_chroma	{}
)";

// Entries 68 to 95: tmvp, mvd_l1_zero, cabac_init, collocated_from_l0,
// collocated_ref_idx, six_minus, five_minus, fpel, bdof/dmvr, triangle.
const char* const INTER_SETTINGS = R"(if(slice_type != I)
  if(sps_temporal_mvp_enabled_flag && !pps_temporal_mvp_enabled_idc)
    slice_temporal_mvp_enabled_flag	{}
  if(slice_type == B && !pps_mvd_l1_zero_idc)
    mvd_l1_zero_flag	{}
  if(cabac_init_present_flag)
    cabac_init_flag	{}
  if(slice_temporal_mvp_enabled_flag)
    if(slice_type == B && !pps_collocated_from_l0_idc)
      collocated_from_l0_flag	{}
    if((collocated_from_l0_flag && NumRefIdxActive[0]>1) ||
      (!collocated_from_l0_flag && NumRefIdxActive[1]>1))
      collocated_ref_idx	{}
  if((pps_weighted_pred_flag && slice_type == P) ||
     (pps_weighted_bipred_flag && slice_type == B))
    pred_weight_table()	TODO
  if(!pps_six_minus_max_num_merge_cand_plus1)
    six_minus_max_num_merge_cand	{}
  if(sps_affine_enabled_flag && 
    !pps_five_minus_max_num_subblock_merge_cand_plus1)
    five_minus_max_num_subblock_merge_cand	{}
  if(sps_fpel_mmvd_enabled_flag)
    slice_fpel_mmvd_enabled_flag	{}
  if(sps_bdof_dmvr_slice_present_flag)
    slice_disable_bdof_dmvr_disabled_flag	{}
  if(sps_triangle_enabled_flag && MaxNumMergeCand>=2 &&
     !pps_max_num_merge_cand_minus_max_num_triangle_cand_minus1)
    max_num_merge_cand_minus_max_num_triangle_cand	{}
)";

// Entries 96 to 109: joint sign, QP delta, chroma offsets, SAO flags.
const char* const QP_AND_SAO = R"(if(sps_ibc_enabled_flag)
  slice_six_minus_max_num_ibc_merge_cand	-
if(sps_joint_cbcr_enabled_flag)
  slice_joint_cbcr_sign_flag	{}
slice_qp_delta	{}
if(pps_slice_chroma_qp_offsets_present_flag)
  slice_cb_qp_offset	{}
  slice_cr_qp_offset	{}
  if(sps_joint_cbcr_enabled_flag)
    slice_joint_cbcr_qp_offset	{}
if(sps_sao_enabled_flag)
  slice_sao_luma_flag	{}
  if(ChromaArrayType != 0)
    slice_sao_chroma_flag	{}
)";

// Entries 110 to 114 (113: the count).
const char* const ALF_HEAD = R"(if(sps_alf_enabled_flag)
  slice_alf_enabled_flag	{}
  if(slice_alf_enabled_flag)
    slice_num_alf_aps_ids_luma	{}
    for(i=0;i<slice_num_alf_aps_ids_luma;i++)
)";

// Entries 116 to 119.
const char* const ALF_CHROMA = R"(    if(ChromaArrayType != 0)
      slice_alf_chroma_idc	{}
    if(slice_alf_chroma_idc)
      slice_alf_aps_id_chroma	{}
)";

// Entries 124 to 136: deblocking override, disable, beta, tc, LMCS flag, id, scale.
const char* const DEBLOCKING_AND_LMCS = R"(if(deblocking_filter_override_enabled_flag)
  deblocking_filter_override_flag	{}
if(deblocking_filter_override_flag)
  slice_deblocking_filter_disabled_flag	{}
  if(!slice_deblocking_filter_disabled_flag)
    slice_beta_offset_div2	{}
    slice_tc_offset_div2	{}
if(sps_lmcs_enabled_flag)
  slice_lmcs_enabled_flag	{}
  if(slice_lmcs_enabled_flag)
  slice_lmcs_aps_id	{}
  if(ChromaArrayType != 0)
    slice_chroma_residual_scale_flag	{}
)";

// Entries 137 to 149.
const char* const TAIL = R"(if(sps_scaling_list_enabled_flag)
  slice_scaling_list_present_flag	NONE-Orvo6.0
  if(slice_scaling_list_present_flag)
    slice_scaling_list_aps_id	NONE-Orvo6.0
if(entry_point_offset_present_flag && NumEntryPoints>0)
  offset_len_minus1	TODO
  for(i=0;i<NumEntryPoints;i++)
    entry_point_offset_minus1[i]	TODO
if(slice_header_extension_present_flag)
  slice_header_extension_length	TODO
  for(i=0;i<slice_header_extension_length;i++)
    slice_header_extension_data_byte[i]	TODO
byte_alignment()
)";

// With dependent quantization on, this section ends at the condition row and has no
// sign_data_hiding row. The tests put it between the ALF chroma rows and the deblocking rows.
const char* const DEP_QUANT_ON = "if(!pps_dep_quant_enabled_flag)\n  dep_quant_enabled_flag\ttrue\nif(!dep_quant_enabled_flag)\n";
// With it off, the sign hiding row follows the condition and takes the one value given to fill.
const char* const DEP_QUANT_OFF = "if(!pps_dep_quant_enabled_flag)\n  dep_quant_enabled_flag\tfalse\nif(!dep_quant_enabled_flag)\n"
                                  "  sign_data_hiding_enabled_flag\t{}\n";

// 4:2:0 with two SPS candidate lists for list 0, the dual tree and partition
// overrides, and the slice-level tools on; no IBC.
SPS sliceSps()
{
  // Starts from the fixture's 1080p SPS and turns on the switches that the slice-header conditions
  // in the sections above read.
  SPS sps = testSps1080p();
  // Two candidate lists make num_ref_pic_lists_in_sps[0] > 1, which brings in the
  // ref_pic_list_idx[0] row. The CRA test fills that row with 1.
  sps.num_ref_pic_lists_in_sps[0] = 2;
  sps.num_ref_pic_lists_in_sps[1] = 2;
  sps.createRPLList0(2);
  sps.createRPLList1(2);
  // Every test below expects each list-1 reference row as "-".
  sps.rpl1_same_as_rpl0_flag = true;
  sps.qtbtt_dual_tree_intra_flag = 1;
  // This makes the partition_constraints_override_flag row present in every slice. It reads
  // "false" whenever a test leaves partitionOverride unset.
  sps.partition_constraints_override_enabled_flag = 1;
  // Brings in the slice SAO luma and chroma flags, slice_alf_enabled_flag and
  // slice_lmcs_enabled_flag rows.
  sps.sps_sao_enabled_flag = sps.sps_alf_enabled_flag = sps.sps_lmcs_enabled_flag = true;
  sps.sps_temporal_mvp_enabled_flag = sps.sps_affine_enabled_flag = true;
  // The fpel flag brings in the slice_fpel_mmvd_enabled_flag row, which the P test fills with
  // "true".
  sps.sps_mmvd_enabled_flag = sps.sps_fpel_mmvd_enabled_flag = true;
  sps.sps_bdof_enabled_flag = sps.sps_bdof_dmvr_slice_present_flag = true;
  // Brings in the triangle candidate row, when MaxNumMergeCand allows it, and the
  // slice_joint_cbcr_sign_flag row.
  sps.sps_triangle_enabled_flag = sps.sps_joint_cbcr_enabled_flag = true;
  return sps;
}

// One tile, entry points from wavefronts, weighted prediction, slice chroma QP
// offsets and deblocking overrides.
void setSlicePps(PPS& pps)
{
  pps.entropy_coding_sync_enabled_flag = true;
  // Brings in the cabac_init_flag row, which is "true" in the P test and "false" in the B test.
  pps.cabac_init_present_flag = true;
  pps.pps_weighted_pred_flag = pps.pps_weighted_bipred_flag = true;
  // Brings in the cb, cr and joint cb-cr QP offset rows, which read "0" unless a test sets
  // chromaQpOffset.
  pps.pps_slice_chroma_qp_offsets_present_flag = true;
  // Brings in the deblocking_filter_override_flag row and, when it is set, the disable, beta and
  // tc rows.
  pps.deblocking_filter_control_present_flag = pps.deblocking_filter_override_enabled_flag = true;
}

// Builds a reference list of short-term entries, one per delta in order. For example, {1, 2} puts
// 1 at index 0 and 2 at index 1, and sets the count to 2.
ReferencePictureList shortTermList(std::initializer_list<int> deltas)
{
  ReferencePictureList rpl;
  int i = 0;
  for (int d: deltas)
  {
    rpl.setRefPicIdentifier(i++, d, false);
  }
  // The count comes from i after the loop, so it equals the number of deltas. An empty list gives
  // a count of 0.
  rpl.setNumberOfShorttermPictures(i);
  return rpl;
}

// Each test gets its own fixture, so a change one test makes to m_sps or m_pps never reaches
// another test.
class SliceRowsTest : public testing::Test
{
protected:
  // m_pps is default-constructed and then given the slice settings in the body.
  SliceRowsTest() : m_sps(sliceSps()) { setSlicePps(m_pps); }

  Rows rowsOf(const SliceHeaderValues& v)
  {
    // The sets outlive the slice they make until rowsOf returns, so the slice is still bound to
    // them while its rows are read. The last test shows that an unbound slice yields no rows.
    ParsedSets sets(m_sps, m_pps);
    // The unique_ptr from sets.slice is a temporary that lives until the end of this statement,
    // which is after sliceRows has returned its rows by value.
    return sliceRows(*sets.slice(v));
  }

  SPS m_sps;
  PPS m_pps;
};

}   // namespace

TEST_F(SliceRowsTest, IdrISlice)
{
  SliceHeaderValues v;
  // The IDR type brings in the no_output_of_prior_pics_flag row. As the expected text shows, it
  // also leaves both reference-list rows as "-".
  v.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_W_RADL;
  v.noOutputOfPriorPics = true;
  v.saoLuma       = true;
  v.alfEnabled    = true;
  // Two luma APS ids make slice_num_alf_aps_ids_luma read "2", and they add one
  // slice_alf_aps_id_luma[i] row per id, 3 and then 5, under the loop row.
  v.alfApsIdsLuma = { 3, 5 };
  v.alfChromaIdc  = 1;
  v.alfApsIdChroma = 2;
  // Because depQuant is left unset, this value reaches the sign_data_hiding_enabled_flag row
  // through DEP_QUANT_OFF.
  v.signHiding    = true;
  v.qpDelta       = 6;
  // Indices 0, 1 and 2 land in the cb, cr and joint offset rows as -2, 3 and 1.
  v.chromaQpOffset[0] = -2;
  v.chromaQpOffset[1] = 3;
  v.chromaQpOffset[2] = 1;
  v.lmcsEnabled   = true;
  v.lmcsApsId     = 1;
  v.chromaResidualScale = true;
  v.entryPointOffsetsMinus1 = { 10, 20 };
  v.offsetLenMinus1 = 7;

  const Rows expected = rowsFromText(
    fill(PICTURE_LEVEL, { "0", "2(I-Slice)", "0", "true" }) + fill(REF_PIC_LISTS, { "-", "-" })
    + fill(ACTIVE_COUNTS, { "-", "-" }) + fill(PARTITION_LUMA, { "false", "-", "-", "-", "-" })
    + fill(PARTITION_CHROMA, { "-", "-", "-", "-" })
    + fill(INTER_SETTINGS, { "-", "-", "-", "-", "-", "-", "-", "-", "-", "-" })
    + fill(QP_AND_SAO, { "false", "6", "-2", "3", "1", "true", "false" }) + fill(ALF_HEAD, { "true", "2" })
    + "      slice_alf_aps_id_luma[i]\t3\n      slice_alf_aps_id_luma[i]\t5\n" + fill(ALF_CHROMA, { "1", "2" })
    + fill(DEP_QUANT_OFF, { "true" }) + fill(DEBLOCKING_AND_LMCS, { "false", "-", "-", "-", "true", "1", "true" })
    + TAIL);
  expectRows(rowsOf(v), expected);
}

TEST_F(SliceRowsTest, CraISliceWithSpsListAndDualTreeOverrides)
{
  SliceHeaderValues v;
  // The CRA type keeps the no_output_of_prior_pics_flag row, which reads "false" because the value
  // is left unset.
  v.nalUnitType   = NAL_UNIT_CODED_SLICE_CRA;
  v.pocLsb        = 16;
  // The SPS-list flag with index 1 gives ref_pic_list_sps_flag[0] the value "true" and
  // ref_pic_list_idx[0] the value "1".
  v.rplSpsFlag[0] = true;
  v.rplIdx[0]     = 1;
  v.depQuant      = true;
  v.partitionOverride = true;
  // The luma MTT depth of 2 and the chroma depth of 1 are both nonzero, so the BT and TT rows of
  // both planes carry values.
  const uint32_t luma[4]   = { 1, 2, 2, 1 };
  const uint32_t chroma[4] = { 0, 1, 3, 2 };
  std::copy(luma, luma + 4, v.partitionLuma);
  std::copy(chroma, chroma + 4, v.partitionChroma);
  v.qpDelta = -6;
  v.deblockingOverride = true;
  // With deblocking disabled, the beta and tc rows read "-".
  v.deblockingDisabled = true;

  const Rows expected = rowsFromText(
    fill(PICTURE_LEVEL, { "0", "2(I-Slice)", "16", "false" }) + fill(REF_PIC_LISTS, { "true", "1" })
    + fill(ACTIVE_COUNTS, { "-", "-" }) + fill(PARTITION_LUMA, { "true", "1", "2", "2", "1" })
    + fill(PARTITION_CHROMA, { "0", "1", "3", "2" })
    + fill(INTER_SETTINGS, { "-", "-", "-", "-", "-", "-", "-", "-", "-", "-" })
    + fill(QP_AND_SAO, { "false", "-6", "0", "0", "0", "false", "false" }) + fill(ALF_HEAD, { "false", "-" })
    + "      slice_alf_aps_id_luma[i]\t-\n" + fill(ALF_CHROMA, { "-", "-" }) + DEP_QUANT_ON
    + fill(DEBLOCKING_AND_LMCS, { "true", "true", "-", "-", "false", "-", "-" }) + TAIL);
  expectRows(rowsOf(v), expected);
}

TEST_F(SliceRowsTest, PSliceWithTwoReferences)
{
  SliceHeaderValues v;
  v.sliceType = P_SLICE;
  v.pocLsb    = 8;
  // Two short-term entries make num_ref_entries[0] > 1, which brings in the override flag and
  // num_ref_idx_active_minus1[0] rows. With no SPS-list flag set, ref_pic_list_sps_flag[0] reads
  // "false".
  v.rpl[0]    = shortTermList({ 1, 2 });
  v.numRefIdxActiveOverride  = true;
  v.numRefIdxActiveMinus1[0] = 1;
  v.tmvp      = true;
  // With minus1 = 1 there are two active list-0 references, and the collocated_ref_idx row shows
  // 1, while the collocated_from_l0_flag row is "-" for a P slice.
  v.colRefIdx = 1;
  v.cabacInit = true;
  v.weights[0].resize(2);
  v.weights[0][0].lumaFlag = true;
  // MaxNumMergeCand = 6 - 1 = 5, which is at least 2, so the triangle row is present and shows 2.
  v.sixMinusMaxNumMergeCand = 1;
  v.fpelMmvd = true;
  v.disableBdofDmvr = true;
  v.maxNumMergeCandMinusMaxNumTriangleCand = 2;
  v.jointCbCrSign = true;
  v.entryPointOffsetsMinus1 = { 3 };

  const Rows expected = rowsFromText(
    fill(PICTURE_LEVEL, { "0", "1(P-Slice)", "8", "-" }) + fill(REF_PIC_LISTS, { "false", "-" })
    + fill(ACTIVE_COUNTS, { "true", "1" }) + fill(ACTIVE_COUNT_1, { "-" })
    + fill(PARTITION_LUMA, { "false", "-", "-", "-", "-" }) + fill(PARTITION_CHROMA, { "-", "-", "-", "-" })
    + fill(INTER_SETTINGS, { "true", "-", "true", "-", "1", "1", "0", "true", "true", "2" })
    + fill(QP_AND_SAO, { "true", "0", "0", "0", "0", "false", "false" }) + fill(ALF_HEAD, { "false", "-" })
    + "      slice_alf_aps_id_luma[i]\t-\n" + fill(ALF_CHROMA, { "-", "-" }) + fill(DEP_QUANT_OFF, { "false" })
    + fill(DEBLOCKING_AND_LMCS, { "false", "-", "-", "-", "false", "-", "-" }) + TAIL);
  expectRows(rowsOf(v), expected);
}

TEST_F(SliceRowsTest, BSliceWithPartitionAndDeblockingOverrides)
{
  SliceHeaderValues v;
  v.sliceType = B_SLICE;
  v.pocLsb    = 4;
  // Both lists have two entries, so both num_ref_idx_active_minus1 rows are filled, including
  // ACTIVE_COUNT_1.
  v.rpl[0]    = shortTermList({ 4, -4 });
  v.rpl[1]    = shortTermList({ -4, 4 });
  v.numRefIdxActiveOverride  = true;
  v.numRefIdxActiveMinus1[0] = 1;
  v.numRefIdxActiveMinus1[1] = 1;
  v.mvdL1Zero = true;
  v.tmvp      = true;
  // Not collocated from L0, so the collocated_ref_idx condition reads NumRefIdxActive[1], which is
  // 2 from minus1[1] = 1. The row therefore shows 1.
  v.colFromL0 = false;
  v.colRefIdx = 1;
  for (std::vector<WeightValues>& w: v.weights)
  {
    w.resize(2);
    w[1].chromaFlag = true;
  }
  // MaxNumMergeCand = 6 - 5 = 1, which is below 2, so the triangle row reads "-".
  v.sixMinusMaxNumMergeCand = 5;
  v.fiveMinusMaxNumSubblockMergeCand = 2;
  v.partitionOverride = true;
  // The depth of 1 is nonzero, so BT 1 and TT 0 are shown. For a B slice with the override on, the
  // chroma section is left out entirely, while the P test keeps it as "-" rows with the override
  // off.
  const uint32_t luma[4] = { 1, 1, 1, 0 };
  std::copy(luma, luma + 4, v.partitionLuma);
  v.deblockingOverride = true;
  // These are shown because deblockingDisabled is left false.
  v.betaOffsetDiv2 = -1;
  v.tcOffsetDiv2   = 2;
  v.lmcsEnabled    = true;
  v.lmcsApsId      = 3;
  v.entryPointOffsetsMinus1 = { 3, 4, 5 };

  const Rows expected = rowsFromText(
    fill(PICTURE_LEVEL, { "0", "0(B-Slice)", "4", "-" }) + fill(REF_PIC_LISTS, { "false", "-" })
    + fill(ACTIVE_COUNTS, { "true", "1" }) + fill(ACTIVE_COUNT_1, { "1" })
    + fill(PARTITION_LUMA, { "true", "1", "1", "1", "0" })
    + fill(INTER_SETTINGS, { "true", "true", "false", "false", "1", "5", "2", "false", "false", "-" })
    + fill(QP_AND_SAO, { "false", "0", "0", "0", "0", "false", "false" }) + fill(ALF_HEAD, { "false", "-" })
    + "      slice_alf_aps_id_luma[i]\t-\n" + fill(ALF_CHROMA, { "-", "-" }) + fill(DEP_QUANT_OFF, { "false" })
    + fill(DEBLOCKING_AND_LMCS, { "true", "false", "-1", "2", "true", "3", "false" }) + TAIL);
  expectRows(rowsOf(v), expected);
}

TEST_F(SliceRowsTest, WriterReplacesItsRowsAndNeedsBoundSets)
{
  SliceHeaderValues v;
  ParsedSets sets(m_sps, m_pps);
  const std::unique_ptr<Slice> slice = sets.slice(v);
  Rows once = sliceRows(*slice);
  Rows twice;
  // Writing straight into the name and value lists gives the same rows as sliceRows.
  writeSliceRows(*slice, twice.names, twice.values);
  EXPECT_EQ(twice.names, once.names);
  EXPECT_EQ(twice.values, once.values);

  // A negative POC (a leading picture) is its unsigned 32-bit form.
  slice->setPOC(-3);
  const Rows leading = sliceRows(*slice);
  // Index 9 is slice_pic_order_cnt_lsb, counting PICTURE_LEVEL rows from
  // slice_pic_parameter_set_id at index 0.
  EXPECT_EQ(leading.values[9], "4294967293");

  // A default-constructed Slice has no sets bound to it, and sliceRows gives no names for it.
  Slice unbound;
  EXPECT_TRUE(sliceRows(unbound).names.empty());
}
