/*
 * Writes parameter sets (VPS, DPS, SPS, PPS, APS) and slice headers as raw fixed-length,
 * Exp-Golomb and flag fields into an OutputBitstream, each field guarded by the presence
 * conditions of the syntax. Most writers take their values from the decoder's own parameter-set
 * structures and convert stored sizes back into the log2, unit and minus-one forms that are coded.
 * Shared helpers code profile/tier/level, HRD, VUI, reference picture lists and scaling lists. The
 * PPS and slice-header writers also need the SPS, because they re-derive the tile count, the
 * reference lists in use and the active reference counts that decide which later fields are
 * present.
 */
#include "support/HLSWriter.h"

#include "support/NalWriter.h"

#include <algorithm>
#include <cmath>

// Floor of log2, so 1 (or less) gives 0 and 48 gives 5: the loop stops once 64 exceeds 48.
// Non-powers of two round down, so the sizes converted with it should be powers of two.
static int log2Of(int n)
{
  int l = 0;
  while ((1 << (l + 1)) <= n)
  {
    l++;
  }
  return l;
}

// Ceiling of log2 with 0 and 1 both giving 0; 5 gives 3 because 4 < 5 but 8 is not, and the result
// stops at 63.
static uint32_t bitsFor(uint64_t n)   // Ceil(Log2(n))
{
  uint32_t b = 0;
  while (b < 63 && (uint64_t(1) << b) < n)
  {
    b++;
  }
  return b;
}

// m is the number of sub-layer level-present flags, one for each sub-layer below the highest.
void writeProfileTierLevel(OutputBitstream& bs, const ProfileTierLevel& ptl, int m)
{
  writeCode(bs, uint32_t(ptl.general_profile_idc), 7);
  writeFlag(bs, ptl.general_tier_flag != 0);
  // The 24 reserved bits are written exactly as stored.
  writeCode(bs, ptl.m_ptlReserved24, 24);
  const ConstraintInfo& ci = ptl.m_constraintInfo;
  for (bool f: ci.m_constraintFlagsA)
  {
    writeFlag(bs, f);
  }
  writeCode(bs, uint32_t(ci.max_bitdepth_constraint_idc), 4);
  writeCode(bs, uint32_t(ci.max_chroma_format_constraint_idc), 2);
  for (bool f: ci.m_constraintFlagsB)
  {
    writeFlag(bs, f);
  }
  writeFlag(bs, ci.m_constraintFlagD);
  for (bool f: ci.m_constraintFlagsC)
  {
    writeFlag(bs, f);
  }
  for (bool f: ci.m_constraintFlagsE)
  {
    writeFlag(bs, f);
  }
  writeCode(bs, uint32_t(ptl.general_level_idc), 8);
  for (int i = 0; i < m; i++)
  {
    writeFlag(bs, ptl.getSubLayerLevelPresentFlag(i));
  }
  // The padding counts every bit written to bs, so the alignment is relative to the start of the
  // whole bitstream.
  while (bs.getNumberOfWrittenBits() % 8 != 0)
  {
    writeFlag(bs, false);
  }
  for (int i = 0; i < m; i++)
  {
    // A sub-layer level is coded only where its present flag was written as 1.
    if (ptl.getSubLayerLevelPresentFlag(i))
    {
      writeCode(bs, uint32_t(ptl.getSubLayerLevelIdc(i)), 8);
    }
  }
}

void writeHrdParameters(OutputBitstream& bs, const HRDParameters& hrd, int m)
{
  writeFlag(bs, hrd.nal_hrd_parameters_present_flag);
  writeFlag(bs, hrd.vcl_hrd_parameters_present_flag);
  // The common timing fields exist only when a NAL or VCL HRD is present; the per-sub-layer part
  // below is always written.
  if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag)
  {
    writeFlag(bs, hrd.sub_pic_hrd_params_present_flag);
    if (hrd.sub_pic_hrd_params_present_flag)
    {
      writeCode(bs, uint32_t(hrd.tick_divisor_minus2), 8);
      writeCode(bs, uint32_t(hrd.du_cpb_removal_delay_increment_length_minus1), 5);
      writeFlag(bs, hrd.sub_pic_cpb_params_in_pic_timing_sei_flag);
      writeCode(bs, uint32_t(hrd.dpb_output_delay_du_length_minus1), 5);
    }
    writeCode(bs, uint32_t(hrd.bit_rate_scale), 4);
    writeCode(bs, uint32_t(hrd.cpb_size_scale), 4);
    // The DU scale comes after the two main scales and only with sub-picture parameters.
    if (hrd.sub_pic_hrd_params_present_flag)
    {
      writeCode(bs, uint32_t(hrd.cpb_size_du_scale), 4);
    }
    writeCode(bs, uint32_t(hrd.initial_cpb_removal_delay_length_minus1), 5);
    writeCode(bs, uint32_t(hrd.au_cpb_removal_delay_length_minus1), 5);
    writeCode(bs, uint32_t(hrd.dpb_output_delay_length_minus1), 5);
  }
  // The bound is inclusive, so m + 1 sub-layers are written.
  for (int i = 0; i <= m; i++)
  {
    const HRDSubLayerParameters& sub = hrd.getSubLayer(i);
    writeFlag(bs, sub.fixed_pic_rate_general_flag);
    if (!sub.fixed_pic_rate_general_flag)
    {
      writeFlag(bs, sub.fixed_pic_rate_within_cvs_flag);
    }
    // When the general flag is set, the within-CVS flag is not coded and counts as set.
    const bool withinCvs = sub.fixed_pic_rate_general_flag || sub.fixed_pic_rate_within_cvs_flag;
    if (withinCvs)
    {
      writeUvlc(bs, uint32_t(sub.elemental_duration_in_tc_minus1));
    }
    else
    {
      writeFlag(bs, sub.low_delay_hrd_flag);
    }
    // The low-delay flag is coded only without a fixed rate. When it is set, the CPB count is not
    // coded and a single CPB is used, so with the flag clear and cpb_cnt_minus1 = 2, three CPBs
    // per set are written.
    const bool lowDelay = !withinCvs && sub.low_delay_hrd_flag;
    if (!lowDelay)
    {
      writeUvlc(bs, uint32_t(sub.getCpbCntMinus1()));
    }
    const int cpbCnt = lowDelay ? 1 : sub.getCpbCntMinus1() + 1;
    // Set 0 holds the NAL values and set 1 the VCL values; a set is written only when its present
    // flag is on.
    for (int set = 0; set < 2; set++)
    {
      if (!(set == 0 ? hrd.nal_hrd_parameters_present_flag : hrd.vcl_hrd_parameters_present_flag))
      {
        continue;
      }
      for (int j = 0; j < cpbCnt; j++)
      {
        writeUvlc(bs, sub.getBitRateValueMinus1(j, set));
        writeUvlc(bs, sub.getCpbSizeValueMinus1(j, set));
        if (hrd.sub_pic_hrd_params_present_flag)
        {
          writeUvlc(bs, sub.getCpbSizeDuValueMinus1(j, set));
          writeUvlc(bs, sub.getBitRateDuValueMinus1(j, set));
        }
        writeFlag(bs, sub.getCbrFlag(j, set));
      }
    }
  }
}

void writeVUI(OutputBitstream& bs, const VUI& vui)
{
  writeFlag(bs, vui.aspect_ratio_info_present_flag);
  if (vui.aspect_ratio_info_present_flag)
  {
    writeCode(bs, uint32_t(vui.aspect_ratio_idc), 8);
    // With idc 255 the ratio is coded explicitly as 16-bit width and height.
    if (vui.aspect_ratio_idc == 255)
    {
      writeCode(bs, uint32_t(vui.sar_width), 16);
      writeCode(bs, uint32_t(vui.sar_height), 16);
    }
  }
  writeFlag(bs, vui.colour_description_present_flag);
  if (vui.colour_description_present_flag)
  {
    writeCode(bs, uint32_t(vui.colour_primaries), 8);
    writeCode(bs, uint32_t(vui.transfer_characteristics), 8);
    writeCode(bs, uint32_t(vui.matrix_coeffs), 8);
  }
  writeFlag(bs, vui.field_seq_flag);
  writeFlag(bs, vui.chroma_loc_info_present_flag);
  if (vui.chroma_loc_info_present_flag)
  {
    // Field sequences code separate top and bottom chroma locations in place of the single one.
    if (vui.field_seq_flag)
    {
      writeUvlc(bs, uint32_t(vui.chroma_sample_loc_type_top_field));
      writeUvlc(bs, uint32_t(vui.chroma_sample_loc_type_bottom_field));
    }
    else
    {
      writeUvlc(bs, uint32_t(vui.chroma_sample_loc_type));
    }
  }
  writeFlag(bs, vui.overscan_info_present_flag);
  if (vui.overscan_info_present_flag)
  {
    writeFlag(bs, vui.overscan_appropriate_flag);
  }
  writeFlag(bs, vui.video_signal_type_present_flag);
  if (vui.video_signal_type_present_flag)
  {
    writeFlag(bs, vui.video_full_range_flag);
  }
}

// Long-term entries are written as POC LSBs of pocLsbBits bits. Short-term entries are written as
// the difference from the previous short-term identifier, and the first as its own identifier.
// Unweighted lists code the magnitude minus one, weighted ones code the magnitude itself. For
// example, unweighted short-term identifiers 1, 3, 2 give deltas 1, 2, -1, written as ue 0 with
// sign 1, ue 1 with sign 1, then ue 0 with sign 0.
void writeRefPicList(OutputBitstream& bs, const ReferencePictureList& rpl, bool longTermRefPics, bool weighted,
                     int pocLsbBits)
{
  const int n = rpl.getNumberOfEntries();
  writeUvlc(bs, uint32_t(n));
  int prev = 0;
  bool first = true;
  for (int i = 0; i < n; i++)
  {
    // The short-term flag is coded only when the SPS allows long-term pictures.
    if (longTermRefPics)
    {
      writeFlag(bs, !rpl.isRefPicLongterm(i));   // st_ref_pic_flag
    }
    if (rpl.isRefPicLongterm(i))
    {
      writeCode(bs, uint32_t(rpl.getRefPicIdentifier(i)), uint32_t(pocLsbBits));
      continue;
    }
    const int id    = rpl.getRefPicIdentifier(i);
    // Long-term entries are skipped over, so a delta links consecutive short-term entries only.
    const int delta = first ? id : id - prev;
    prev  = id;
    first = false;
    const uint32_t magnitude = uint32_t(std::abs(delta));
    writeUvlc(bs, weighted ? magnitude : magnitude - 1);
    if (magnitude > 0)
    {
      writeFlag(bs, delta > 0);   // strp_entry_sign_flag: 0 means negative
    }
  }
}

// For side 2 the order is 0, 2, 1, 3: the diagonal d = 1 yields row 1 column 0 before row 0 column
// 1.
std::vector<int> diagonalScan(int side)
{
  // Anti-diagonals from the top-left corner, each walked from its bottom-left end up to the right.
  std::vector<int> scan;
  for (int d = 0; d < 2 * side - 1; d++)
  {
    // The second bound ends a diagonal once its column would leave the block, which trims the
    // diagonals past the main one.
    for (int y = std::min(d, side - 1); y >= 0 && d - y < side; y--)
    {
      scan.push_back(y * side + (d - y));
    }
  }
  return scan;
}

// Walks sizeId 1 to 6 by listId 0 to 5, where 0 and 3 count here as luma. Luma lists of size 1 and
// chroma lists of size 6 are not coded. Each remaining list is either a copy of an earlier one,
// coded as an index distance, or explicit.
void writeScalingList(OutputBitstream& bs, const ScalingList& list)
{
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < 6; listId++)
    {
      const bool chroma = listId != 0 && listId != 3;
      if ((sizeId == 1 && !chroma) || (sizeId == 6 && chroma))
      {
        continue;
      }
      const bool explicitList = list.getScalingListPredModeFlag(sizeId, listId);
      writeFlag(bs, explicitList);
      if (!explicitList)
      {
        // At size 6 only listIds 0 and 3 exist, so the distance is coded in steps of 3: listId 3
        // referring to 0 gives 3 and is written as 1.
        const int d = listId - list.getRefMatrixId(sizeId, listId);
        writeUvlc(bs, uint32_t(sizeId == 6 ? d / 3 : d));
        continue;
      }
      // Sizes 3 to 6 are all coded as 8x8 matrices.
      const int side = sizeId == 1 ? 2 : sizeId == 2 ? 4 : 8;
      int       prev = 8;
      // From size 4 on, a DC value is coded as its offset from 8 and becomes the predictor for the
      // first coefficient; otherwise the first delta is taken from 8.
      if (sizeId >= 4)
      {
        writeSvlc(bs, list.getScalingListDC(sizeId, listId) - 8);
        prev = list.getScalingListDC(sizeId, listId);
      }
      const std::vector<int>& coef = list.getScalingListAddress(sizeId, listId);
      for (int pos: diagonalScan(side))
      {
        // At size 6 the bottom-right 4x4 quadrant of the 8x8 is skipped; pos % 8 is the column and
        // pos / 8 the row.
        if (sizeId == 6 && pos % 8 >= 4 && pos / 8 >= 4)
        {
          continue;
        }
        int delta = coef[size_t(pos)] - prev;
        // The smallest delta that reaches the value modulo 256.
        delta = ((delta % 256) + 256 + 128) % 256 - 128;
        writeSvlc(bs, delta);
        prev = coef[size_t(pos)];
      }
    }
  }
}

// The layer count is coded minus one in 8 bits. Each layer id goes in 7 bits followed by a zero
// flag, and a final zero flag comes before the trailing bits.
void writeVPS(OutputBitstream& bs, const VPS& vps)
{
  writeCode(bs, uint32_t(vps.vps_video_parameter_set_id), 4);
  writeCode(bs, uint32_t(vps.getMaxLayers() - 1), 8);
  for (int i = 0; i < vps.getMaxLayers(); i++)
  {
    writeCode(bs, uint32_t(vps.getVPSIncludedLayerId(i)), 7);
    writeFlag(bs, false);
  }
  writeFlag(bs, false);
  writeRbspTrailingBits(bs);
}

void writeDPS(OutputBitstream& bs, const DPS& dps)
{
  writeCode(bs, uint32_t(dps.dps_decoding_parameter_set_id), 4);
  writeCode(bs, uint32_t(dps.dps_max_sub_layers_minus1), 3);
  writeFlag(bs, false);
  // The profile/tier/level gets one sub-layer flag per sub-layer below the highest, matching the
  // 3-bit count above.
  writeProfileTierLevel(bs, dps.profileTierLevel, dps.dps_max_sub_layers_minus1);
  writeFlag(bs, false);
  writeRbspTrailingBits(bs);
}

// Stored sizes are coded as log2 differences: the minimum quadtree size relative to the minimum
// coding block, and the maximum binary and ternary sizes relative to the minimum quadtree size. A
// 16-sample minimum quadtree size over 8-sample coding blocks codes 1.
static void writeSpsPartitions(OutputBitstream& bs, const SPS& sps)
{
  const int log2MinCb = sps.log2_min_luma_coding_block_size;
  writeUvlc(bs, uint32_t(log2Of(sps.m_minQtSize[0]) - log2MinCb));
  writeUvlc(bs, uint32_t(log2Of(sps.m_minQtSize[1]) - log2MinCb));
  writeUvlc(bs, uint32_t(sps.m_maxMttDepth[1]));
  writeUvlc(bs, uint32_t(sps.m_maxMttDepth[0]));
  for (int t: { 0, 1 })
  {
    // Binary and ternary limits are coded only for trees whose multi-type depth is not zero.
    if (sps.m_maxMttDepth[t] != 0)
    {
      writeUvlc(bs, uint32_t(log2Of(sps.m_maxBtSize[t]) - log2Of(sps.m_minQtSize[t])));
      writeUvlc(bs, uint32_t(log2Of(sps.m_maxTtSize[t]) - log2Of(sps.m_minQtSize[t])));
    }
  }
  // Index 2 holds the separate chroma tree's limits, coded only with dual-tree intra.
  if (sps.qtbtt_dual_tree_intra_flag)
  {
    writeUvlc(bs, uint32_t(log2Of(sps.m_minQtSize[2]) - log2MinCb));
    writeUvlc(bs, uint32_t(sps.m_maxMttDepth[2]));
    if (sps.m_maxMttDepth[2] != 0)
    {
      writeUvlc(bs, uint32_t(log2Of(sps.m_maxBtSize[2]) - log2Of(sps.m_minQtSize[2])));
      writeUvlc(bs, uint32_t(log2Of(sps.m_maxTtSize[2]) - log2Of(sps.m_minQtSize[2])));
    }
  }
}

static void writeSpsTools(OutputBitstream& bs, const SPS& sps)
{
  writeFlag(bs, sps.sps_transform_skip_enabled_flag);
  // BDPCM can be enabled only together with transform skip, so its flag depends on it.
  if (sps.sps_transform_skip_enabled_flag)
  {
    writeFlag(bs, sps.sps_bdpcm_enabled_flag);
  }
  writeFlag(bs, sps.sps_joint_cbcr_enabled_flag);
  // Wraparound is coded only when the picture is at least one CTU plus two minimum coding blocks
  // wide; 1920 against 128 + 16 qualifies. The offset, stored in luma samples, is coded in
  // minimum-block units minus one, so 64 with 8-sample blocks codes 7.
  if (sps.pic_width_max_in_luma_samples >= sps.m_ctuSize + 2 * (1 << sps.log2_min_luma_coding_block_size))
  {
    writeFlag(bs, sps.sps_ref_wraparound_enabled_flag);
    if (sps.sps_ref_wraparound_enabled_flag)
    {
      writeUvlc(bs, uint32_t((sps.m_wraparoundOffset >> sps.log2_min_luma_coding_block_size) - 1));
    }
  }
  writeFlag(bs, sps.sps_temporal_mvp_enabled_flag);
  if (sps.sps_temporal_mvp_enabled_flag)
  {
    writeFlag(bs, sps.sps_sbtmvp_enabled_flag);
  }
  for (bool f: { sps.sps_amvr_enabled_flag, sps.sps_bdof_enabled_flag, sps.sps_dmvr_enabled_flag,
                 sps.sps_mmvd_enabled_flag, sps.sps_cclm_enabled_flag })
  {
    writeFlag(bs, f);
  }
  // The co-located chroma flag exists only for 4:2:0 with CCLM, and the palette flag only for
  // 4:4:4.
  if (sps.sps_cclm_enabled_flag && sps.chroma_format_idc == CHROMA_420)
  {
    writeFlag(bs, sps.sps_cclm_colocated_chroma_flag);
  }
  writeFlag(bs, sps.sps_mts_enabled_flag);
  if (sps.sps_mts_enabled_flag)
  {
    writeFlag(bs, sps.sps_explicit_mts_intra_enabled_flag);
    writeFlag(bs, sps.sps_explicit_mts_inter_enabled_flag);
  }
  writeFlag(bs, sps.sps_lfnst_enabled_flag);
  writeFlag(bs, sps.sps_smvd_enabled_flag);
  writeFlag(bs, sps.sps_affine_enabled_flag);
  if (sps.sps_affine_enabled_flag)
  {
    writeFlag(bs, sps.sps_affine_type_flag);
    writeFlag(bs, sps.sps_affine_prof_enabled_flag);
    writeFlag(bs, sps.sps_affine_amvr_enabled_flag);
  }
  writeFlag(bs, sps.sps_bcw_enabled_flag);
  if (sps.chroma_format_idc == CHROMA_444)
  {
    writeFlag(bs, sps.sps_palette_enabled_flag);
  }
  writeFlag(bs, sps.sps_ibc_enabled_flag != 0);
  writeFlag(bs, sps.sps_ciip_enabled_flag);
  if (sps.sps_mmvd_enabled_flag)
  {
    writeFlag(bs, sps.sps_fpel_mmvd_enabled_flag);
  }
  if (sps.sps_bdof_enabled_flag || sps.sps_dmvr_enabled_flag)
  {
    writeFlag(bs, sps.sps_bdof_dmvr_slice_present_flag);
  }
  writeFlag(bs, sps.sps_triangle_enabled_flag);
  writeFlag(bs, sps.sps_mip_enabled_flag);
  writeFlag(bs, sps.sps_sbt_enabled_flag);
  if (sps.sps_sbt_enabled_flag)
  {
    // The single flag codes a maximum SBT size of 64 as 1 and any other size as 0.
    writeFlag(bs, sps.m_maxSbtSize == 64);
  }
  writeFlag(bs, sps.sps_lmcs_enabled_flag);
  writeFlag(bs, sps.sps_isp_enabled_flag);
  writeFlag(bs, sps.sps_ladf_enabled_flag);
  if (sps.sps_ladf_enabled_flag)
  {
    // The interval count is coded minus two in 2 bits. The first offset stands alone, and each
    // later interval adds its offset and its lower bound's step from the previous bound minus one.
    writeCode(bs, uint32_t(sps.getLadfNumIntervals() - 2), 2);
    writeSvlc(bs, sps.getLadfQpOffset(0));
    for (int k = 1; k < sps.getLadfNumIntervals(); k++)
    {
      writeSvlc(bs, sps.getLadfQpOffset(k));
      writeUvlc(bs, uint32_t(sps.getLadfIntervalLowerBound(k) - sps.getLadfIntervalLowerBound(k - 1) - 1));
    }
  }
}

void writeSPS(OutputBitstream& bs, const SPS& sps)
{
  writeCode(bs, uint32_t(sps.sps_decoding_parameter_set_id), 4);
  // The temporal layer count is coded minus one in 3 bits, and the same value sets the profile's
  // sub-layer count.
  writeCode(bs, uint32_t(sps.m_maxTLayers - 1), 3);
  writeCode(bs, 0, 5);
  writeProfileTierLevel(bs, sps.m_profileTierLevel, sps.m_maxTLayers - 1);
  writeUvlc(bs, uint32_t(sps.sps_seq_parameter_set_id));
  writeUvlc(bs, uint32_t(sps.chroma_format_idc));
  if (sps.chroma_format_idc == CHROMA_444)
  {
    // A 4:4:4 stream is always written with one colour plane.
    writeFlag(bs, false);   // separate_colour_plane_flag
  }
  writeUvlc(bs, uint32_t(sps.pic_width_max_in_luma_samples));
  writeUvlc(bs, uint32_t(sps.pic_height_max_in_luma_samples));
  const ConformanceWindow& win = sps.m_conformanceWindow;
  writeFlag(bs, win.enabled);
  if (win.enabled)
  {
    // The window offsets are stored in luma samples and coded in the chroma format's units, so
    // each offset should be a multiple of its unit.
    const int ux = SPS::getWinUnitX(sps.chroma_format_idc);
    const int uy = SPS::getWinUnitY(sps.chroma_format_idc);
    writeUvlc(bs, uint32_t(win.left / ux));
    writeUvlc(bs, uint32_t(win.right / ux));
    writeUvlc(bs, uint32_t(win.top / uy));
    writeUvlc(bs, uint32_t(win.bottom / uy));
  }
  writeUvlc(bs, uint32_t(sps.bit_depth[CHANNEL_TYPE_LUMA] - 8));
  writeUvlc(bs, uint32_t(sps.bit_depth[CHANNEL_TYPE_CHROMA] - 8));
  writeUvlc(bs, uint32_t(sps.min_qp_prime_ts_minus4));
  writeUvlc(bs, uint32_t(sps.log2_max_pic_order_cnt_lsb - 4));
  writeFlag(bs, sps.sps_idr_rpl_present_flag);
  writeFlag(bs, sps.sps_sub_layer_ordering_info_present_flag != 0);
  // Ordering info is coded for every temporal layer, or only for the first when the flag is clear.
  for (int i = 0; i < (sps.sps_sub_layer_ordering_info_present_flag ? sps.m_maxTLayers : 1); i++)
  {
    writeUvlc(bs, uint32_t(sps.getMaxDecPicBuffering(unsigned(i)) - 1));
    writeUvlc(bs, uint32_t(sps.getMaxNumReorderPics(unsigned(i))));
    writeUvlc(bs, uint32_t(sps.getMaxLatencyIncreasePlus1(unsigned(i))));
  }
  writeFlag(bs, sps.long_term_ref_pics_flag);
  writeFlag(bs, sps.rpl1_same_as_rpl0_flag);
  // List 1 structures follow only when they differ from list 0. SPS-level lists are always coded
  // unweighted, so magnitudes go minus one.
  for (int l = 0; l < (sps.rpl1_same_as_rpl0_flag ? 1 : 2); l++)
  {
    const RPLList& lists = l == 0 ? sps.m_rplList0 : sps.m_rplList1;
    writeUvlc(bs, uint32_t(sps.num_ref_pic_lists_in_sps[l]));
    for (int j = 0; j < sps.num_ref_pic_lists_in_sps[l]; j++)
    {
      writeRefPicList(bs, *lists.getReferencePictureList(j), sps.long_term_ref_pics_flag, false,
                      sps.log2_max_pic_order_cnt_lsb);
    }
  }
  writeFlag(bs, sps.qtbtt_dual_tree_intra_flag != 0);
  // The CTU size is coded as log2 minus 5 in 2 bits, so 128 is written as 2.
  writeCode(bs, uint32_t(log2Of(sps.m_ctuSize) - 5), 2);
  writeUvlc(bs, uint32_t(sps.log2_min_luma_coding_block_size - 2));
  writeFlag(bs, sps.partition_constraints_override_enabled_flag != 0);
  writeSpsPartitions(bs, sps);
  // The flag codes a 64-sample maximum transform size; anything else is written as 0.
  writeFlag(bs, sps.m_log2MaxTbSize == 6);
  if (sps.chroma_format_idc != CHROMA_400)
  {
    const ChromaQpMappingTable& t = sps.m_chromaQpMappingTable;
    writeFlag(bs, t.same_qp_table_for_chroma);
    // Either one shared chroma QP table or three separate ones, each as pairs of input step minus
    // one and output step.
    for (int i = 0; i < (t.same_qp_table_for_chroma ? 1 : 3); i++)
    {
      writeUvlc(bs, uint32_t(t.num_points_in_qp_table_minus1[i]));
      for (int j = 0; j <= t.num_points_in_qp_table_minus1[i]; j++)
      {
        writeUvlc(bs, uint32_t(t.delta_qp_in_val_minus1[i][size_t(j)]));
        writeUvlc(bs, uint32_t(t.delta_qp_out_val[i][size_t(j)]));
      }
    }
  }
  writeFlag(bs, sps.sps_weighted_pred_flag);
  writeFlag(bs, sps.sps_weighted_bipred_flag);
  writeFlag(bs, sps.sps_sao_enabled_flag);
  writeFlag(bs, sps.sps_alf_enabled_flag);
  writeFlag(bs, sps.pcm_enabled_flag);
  if (sps.pcm_enabled_flag)
  {
    // PCM sample depths are coded minus one in 4 bits, and the block sizes as log2 minus 3 and as
    // the step from minimum to maximum.
    writeCode(bs, uint32_t(sps.pcm_sample_bit_depth[0] - 1), 4);
    writeCode(bs, uint32_t(sps.pcm_sample_bit_depth[1] - 1), 4);
    writeUvlc(bs, uint32_t(sps.m_pcmLog2MinSize - 3));
    writeUvlc(bs, uint32_t(sps.m_pcmLog2MaxSize - sps.m_pcmLog2MinSize));
    writeFlag(bs, sps.pcm_loop_filter_disabled_flag);
  }
  writeSpsTools(bs, sps);
  writeFlag(bs, sps.sps_scaling_list_enabled_flag);
  if (sps.sps_scaling_list_enabled_flag)
  {
    writeFlag(bs, sps.sps_scaling_list_data_present_flag);
    if (sps.sps_scaling_list_data_present_flag)
    {
      writeScalingList(bs, sps.m_scalingList);
    }
  }
  writeFlag(bs, sps.general_hrd_parameters_present_flag);
  if (sps.general_hrd_parameters_present_flag)
  {
    writeCode(bs, sps.num_units_in_tick, 32);
    writeCode(bs, sps.time_scale, 32);
    writeFlag(bs, sps.hrd_parameters_present_flag);
    if (sps.hrd_parameters_present_flag)
    {
      writeHrdParameters(bs, sps.m_hrdParameters, sps.m_maxTLayers - 1);
    }
  }
  writeFlag(bs, sps.vui_parameters_present_flag);
  if (sps.vui_parameters_present_flag)
  {
    writeVUI(bs, sps.m_vuiParameters);
  }
  const SPSRExt& ext = sps.m_spsRangeExtension;
  // The range-extension flag is derived from its nine tool flags rather than stored, and they
  // follow it only when one is set.
  const bool rangeFlags[9] = { ext.transform_skip_rotation_enabled_flag, ext.transform_skip_context_enabled_flag,
                               ext.implicit_rdpcm_enabled_flag, ext.explicit_rdpcm_enabled_flag,
                               ext.extended_precision_processing_flag, ext.intra_smoothing_disabled_flag,
                               ext.high_precision_offsets_enabled_flag, ext.persistent_rice_adaptation_enabled_flag,
                               ext.cabac_bypass_alignment_enabled_flag };
  const bool range = std::any_of(rangeFlags, rangeFlags + 9, [](bool f) { return f; });
  writeFlag(bs, sps.sps_extension_present_flag != 0);
  if (sps.sps_extension_present_flag)
  {
    writeFlag(bs, range);
    // Seven zero bits: no extension other than the range one is written.
    writeCode(bs, 0, 7);
    if (range)
    {
      for (bool f: rangeFlags)
      {
        writeFlag(bs, f);
      }
    }
  }
  writeRbspTrailingBits(bs);
}

// Tiles of a picture. With uniform spacing every tile but the last of a row
// (column) has the coded size, so the grid follows from the picture size in CTUs.
static int tileCount(const PPS& pps, const SPS& sps)
{
  // Uniform spacing with 1920x1080 and 128-sample CTUs gives 15x9 CTUs. Columns 4 wide and rows 4
  // high make 4 * 3 = 12 tiles. The 64-bit sums keep a maximal minus-one value from overflowing.
  if (pps.single_tile_in_pic_flag)
  {
    return 1;
  }
  if (!pps.uniform_tile_spacing_flag)
  {
    return (pps.num_tile_columns_minus1 + 1) * (pps.num_tile_rows_minus1 + 1);
  }
  // Sizes of the picture or more (up to the largest codable) give one column (row).
  const int64_t widthInCtus  = (sps.pic_width_max_in_luma_samples + sps.m_ctuSize - 1) / sps.m_ctuSize;
  const int64_t heightInCtus = (sps.pic_height_max_in_luma_samples + sps.m_ctuSize - 1) / sps.m_ctuSize;
  const int64_t colWidth     = int64_t(pps.tile_cols_width_minus1) + 1;
  const int64_t rowHeight    = int64_t(pps.tile_rows_height_minus1) + 1;
  return int(((widthInCtus + colWidth - 1) / colWidth) * ((heightInCtus + rowHeight - 1) / rowHeight));
}

void writePPS(OutputBitstream& bs, const PPS& pps, const SPS& sps)
{
  writeUvlc(bs, uint32_t(pps.pps_pic_parameter_set_id));
  writeUvlc(bs, uint32_t(pps.pps_seq_parameter_set_id));
  writeFlag(bs, pps.output_flag_present_flag);
  writeCode(bs, uint32_t(pps.num_extra_slice_header_bits), 3);
  writeFlag(bs, pps.cabac_init_present_flag);
  // Default active counts are stored as counts and coded minus one.
  writeUvlc(bs, uint32_t(pps.num_ref_idx_default_active[0] - 1));
  writeUvlc(bs, uint32_t(pps.num_ref_idx_default_active[1] - 1));
  writeFlag(bs, pps.rpl1_idx_present_flag);
  writeSvlc(bs, pps.init_qp_minus26);
  writeFlag(bs, pps.constrained_intra_pred_flag);
  writeFlag(bs, pps.cu_qp_delta_enabled_flag);
  if (pps.cu_qp_delta_enabled_flag)
  {
    writeUvlc(bs, uint32_t(pps.cu_qp_delta_subdiv));
  }
  writeSvlc(bs, pps.pps_cb_qp_offset);
  writeSvlc(bs, pps.pps_cr_qp_offset);
  writeSvlc(bs, pps.pps_joint_cbcr_qp_offset);
  writeFlag(bs, pps.pps_slice_chroma_qp_offsets_present_flag);
  writeFlag(bs, pps.pps_weighted_pred_flag);
  writeFlag(bs, pps.pps_weighted_bipred_flag);
  writeFlag(bs, pps.transquant_bypass_enabled_flag);
  writeFlag(bs, pps.single_tile_in_pic_flag);
  if (!pps.single_tile_in_pic_flag)
  {
    writeFlag(bs, pps.uniform_tile_spacing_flag);
    if (pps.uniform_tile_spacing_flag)
    {
      writeUvlc(bs, uint32_t(pps.tile_cols_width_minus1));
      writeUvlc(bs, uint32_t(pps.tile_rows_height_minus1));
    }
    else
    {
      writeUvlc(bs, uint32_t(pps.num_tile_columns_minus1));
      writeUvlc(bs, uint32_t(pps.num_tile_rows_minus1));
      // Every stored width and height is written, so the vectors' lengths, not the coded counts,
      // decide how many go out.
      for (int w: pps.tileColumnWidth)
      {
        writeUvlc(bs, uint32_t(w - 1));
      }
      for (int h: pps.tileRowHeight)
      {
        writeUvlc(bs, uint32_t(h - 1));
      }
    }
    writeFlag(bs, pps.brick_splitting_present_flag);
    // Brick splitting is coded per tile, over the tile count derived the same way from the SPS.
    const size_t numTiles = size_t(tileCount(pps, sps));
    for (size_t i = 0; pps.brick_splitting_present_flag && i < numTiles; i++)
    {
      writeFlag(bs, pps.brick_split_flag[i]);
      if (!pps.brick_split_flag[i])
      {
        continue;
      }
      writeFlag(bs, pps.uniform_brick_spacing_flag[i]);
      if (pps.uniform_brick_spacing_flag[i])
      {
        writeUvlc(bs, uint32_t(pps.brick_height_minus1[i]));
        continue;
      }
      writeUvlc(bs, uint32_t(pps.num_brick_rows_minus1[i]));
      for (int h: pps.brick_row_height_minus1[i])
      {
        writeUvlc(bs, uint32_t(h));
      }
    }
    writeFlag(bs, pps.single_brick_per_slice_flag);
    if (!pps.single_brick_per_slice_flag)
    {
      writeFlag(bs, pps.rect_slice_flag);
      if (pps.rect_slice_flag)
      {
        writeUvlc(bs, uint32_t(pps.num_slices_in_pic_minus1));
        // The first rectangular slice codes only its bottom-right index, in bits for the tile
        // count. Later slices code their top-left in those bits, then the span in bits for the
        // tiles left, at least two. With 12 tiles and a top-left of 10, the span takes bitsFor(2)
        // = 1 bit.
        const uint32_t b0 = bitsFor(numTiles);
        for (int i = 0; i <= pps.num_slices_in_pic_minus1; i++)
        {
          const uint32_t topLeft = uint32_t(pps.topLeftBrickIdx[size_t(i)]);
          uint32_t       b       = b0;
          if (i > 0)
          {
            writeCode(bs, topLeft, b0);
            b = bitsFor(std::max<uint32_t>(uint32_t(numTiles) - topLeft, 2));   // unsigned 32-bit difference
          }
          writeCode(bs, uint32_t(pps.bottomRightBrickIdx[size_t(i)]) - topLeft, b);
        }
      }
    }
    writeFlag(bs, pps.loop_filter_across_bricks_enabled_flag);
    if (pps.loop_filter_across_bricks_enabled_flag)
    {
      writeFlag(bs, pps.loop_filter_across_slices_enabled_flag);
    }
  }
  // Slice ids are read only for rectangular slices; each takes the signalled length.
  if (pps.rect_slice_flag)
  {
    writeFlag(bs, pps.signalled_slice_id_flag);
    if (pps.signalled_slice_id_flag)
    {
      writeUvlc(bs, uint32_t(pps.signalled_slice_id_length_minus1));
      for (int id: pps.slice_id)
      {
        writeCode(bs, uint32_t(id), uint32_t(pps.signalled_slice_id_length_minus1 + 1));
      }
    }
  }
  writeFlag(bs, pps.entropy_coding_sync_enabled_flag);
  writeFlag(bs, pps.deblocking_filter_control_present_flag);
  if (pps.deblocking_filter_control_present_flag)
  {
    writeFlag(bs, pps.deblocking_filter_override_enabled_flag);
    writeFlag(bs, pps.pps_deblocking_filter_disabled_flag);
    if (!pps.pps_deblocking_filter_disabled_flag)
    {
      writeSvlc(bs, pps.pps_beta_offset_div2);
      writeSvlc(bs, pps.pps_tc_offset_div2);
    }
  }
  writeFlag(bs, pps.pps_loop_filter_across_virtual_boundaries_disabled_flag);
  if (pps.pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    // Boundary positions are coded in 8-sample units with ceil(log2(size) - 3) bits. A 1920-wide
    // picture gives ceil(7.91) = 8 bits, and a boundary at 960 codes 120.
    const uint32_t bx = uint32_t(std::ceil(std::log2(sps.pic_width_max_in_luma_samples) - 3));
    const uint32_t by = uint32_t(std::ceil(std::log2(sps.pic_height_max_in_luma_samples) - 3));
    writeCode(bs, pps.pps_num_ver_virtual_boundaries, 2);
    for (unsigned i = 0; i < pps.pps_num_ver_virtual_boundaries; i++)
    {
      writeCode(bs, pps.getVirtualBoundaryPosX(i) / 8, bx);
    }
    writeCode(bs, pps.pps_num_hor_virtual_boundaries, 2);
    for (unsigned i = 0; i < pps.pps_num_hor_virtual_boundaries; i++)
    {
      writeCode(bs, pps.getVirtualBoundaryPosY(i) / 8, by);
    }
  }
  writeFlag(bs, pps.pps_scaling_list_data_present_flag);
  if (pps.pps_scaling_list_data_present_flag)
  {
    writeScalingList(bs, pps.scalingList);
  }
  writeUvlc(bs, uint32_t(pps.log2_parallel_merge_level_minus2));
  writeFlag(bs, pps.slice_header_extension_present_flag);
  writeFlag(bs, pps.pps_extension_present_flag);
  if (pps.pps_extension_present_flag)
  {
    writeFlag(bs, true);   // the range extension, and no other kind
    writeCode(bs, 0, 7);
    const PPSRExt& ext = pps.rangeExtension;
    // The maximum transform-skip size is coded only when transform skip is enabled, as log2 minus
    // 2.
    if (sps.sps_transform_skip_enabled_flag)
    {
      writeUvlc(bs, uint32_t(ext.log2MaxTransformSkipBlockSize - 2));
    }
    writeFlag(bs, ext.cross_component_prediction_enabled_flag);
    writeFlag(bs, ext.chromaQpOffsetListLen > 0);
    if (ext.chromaQpOffsetListLen > 0)
    {
      writeUvlc(bs, uint32_t(ext.diff_cu_chroma_qp_offset_depth));
      writeUvlc(bs, uint32_t(ext.chromaQpOffsetListLen - 1));
      // Offset list entries are indexed from 1.
      for (int i = 1; i <= ext.chromaQpOffsetListLen; i++)
      {
        const ChromaQpAdj& adj = ext.getChromaQpOffsetListEntry(i);
        writeSvlc(bs, adj.cb);
        writeSvlc(bs, adj.cr);
        writeSvlc(bs, adj.jointCbCr);
      }
    }
    writeUvlc(bs, uint32_t(ext.log2_sao_offset_scale_luma));
    writeUvlc(bs, uint32_t(ext.log2_sao_offset_scale_chroma));
  }
  writeRbspTrailingBits(bs);
}

// tb(v) with n symbols.
static void writeTruncBin(OutputBitstream& bs, uint32_t value, uint32_t n)
{
  // k becomes floor(log2 n), and u = 2^(k+1) - n values get the shorter k-bit codes. With n = 25,
  // k = 4 and u = 7, so 0..6 take 4 bits and 7 is written as 14 in 5 bits. With n = 1 the only
  // value takes no bits.
  uint32_t k = 0;
  while ((2u << k) <= n)
  {
    k++;
  }
  const uint32_t u = (2u << k) - n;
  if (value < u)
  {
    writeCode(bs, value, k);
  }
  else
  {
    writeCode(bs, value + u, k + 1);
  }
}

// Exp-Golomb code of order 3 with a sign bit after a non-zero magnitude.
static void writeAlfCoeff(OutputBitstream& bs, int value)
{
  const uint32_t magnitude = uint32_t(std::abs(value));
  uint32_t       m         = 0;
  // m is the number of Exp-Golomb prefix zeros. Magnitude 20 stops at m = 1 since 20 < 24, and is
  // written as 0, 1, then 12 in 4 bits and a sign flag.
  while (magnitude >= (((2u << m) - 1) << 3))
  {
    m++;
  }
  writeCode(bs, 0, m);
  writeFlag(bs, true);
  writeCode(bs, magnitude - (((1u << m) - 1) << 3), m + 3);
  if (magnitude != 0)
  {
    writeFlag(bs, value < 0);
  }
}

static void writeAlfFilters(OutputBitstream& bs, const AlfParam& p, bool isChroma, int alt)
{
  // Luma filters have 13 taps and chroma filters 7; the last tap is not coded, so 12 or 6 values
  // go per filter.
  const int numCoeff   = isChroma ? 7 : 13;
  const int numFilters = isChroma ? 1 : p.numLumaFilters;
  if (!isChroma)
  {
    writeFlag(bs, p.alf_luma_coeff_signalled_flag);
    for (int f = 0; p.alf_luma_coeff_signalled_flag && f < numFilters; f++)
    {
      writeFlag(bs, p.alf_luma_coeff_flag[f]);
    }
  }
  for (int f = 0; f < numFilters; f++)
  {
    // With per-filter signalling, filters flagged off code no coefficients.
    if (!isChroma && p.alf_luma_coeff_signalled_flag && !p.alf_luma_coeff_flag[f])
    {
      continue;
    }
    for (int j = 0; j < numCoeff - 1; j++)
    {
      writeAlfCoeff(bs, isChroma ? p.chromaCoeff[alt][j] : p.lumaCoeff[f][j]);
    }
  }
  // Clipping values, 2 bits each, follow the coefficients of every filter when the clip flag is
  // on.
  if (isChroma ? p.clipFlag[1][alt] : p.clipFlag[0][0])
  {
    for (int f = 0; f < numFilters; f++)
    {
      for (int j = 0; j < numCoeff - 1; j++)
      {
        writeCode(bs, uint32_t(isChroma ? p.chromaClip[alt][j] : p.lumaClip[f][j]), 2);
      }
    }
  }
}

void writeAPS(OutputBitstream& bs, const APS& aps)
{
  writeCode(bs, uint32_t(aps.adaptation_parameter_set_id), 5);
  writeCode(bs, uint32_t(aps.aps_params_type), 3);
  // Type 0 carries ALF parameters and type 1 LMCS parameters; other types write only the closing
  // zero flag and trailing bits.
  if (aps.aps_params_type == 0)
  {
    const AlfParam& p = aps.alfParam;
    writeFlag(bs, p.alf_luma_filter_signal_flag);
    writeFlag(bs, p.alf_chroma_filter_signal_flag);
    if (p.alf_luma_filter_signal_flag)
    {
      writeFlag(bs, p.clipFlag[0][0]);
      // The filter count minus one is coded against 25 symbols. The mapping from each of the 25
      // classes to a filter follows only when there is more than one filter.
      writeTruncBin(bs, uint32_t(p.numLumaFilters - 1), 25);
      for (int c = 0; p.numLumaFilters > 1 && c < 25; c++)
      {
        writeTruncBin(bs, uint32_t(p.alf_luma_coeff_delta_idx[c]), uint32_t(p.numLumaFilters));
      }
      writeAlfFilters(bs, p, false, 0);
    }
    if (p.alf_chroma_filter_signal_flag)
    {
      writeUvlc(bs, uint32_t(p.numAlternativesChroma - 1));
      for (int a = 0; a < p.numAlternativesChroma; a++)
      {
        writeFlag(bs, p.clipFlag[1][a]);
        writeAlfFilters(bs, p, true, a);
      }
    }
  }
  else if (aps.aps_params_type == 1)
  {
    const SliceReshapeInfo& r = aps.reshaperInfo;
    writeUvlc(bs, r.minBinIdx);
    // The bin range is coded as the first bin and the distance of the last from 15. Each delta in
    // it is a magnitude of deltaCodewordBits bits, with a sign flag when not zero.
    writeUvlc(bs, 15 - r.maxBinIdx);
    writeUvlc(bs, r.deltaCodewordBits - 1);
    for (unsigned i = r.minBinIdx; i <= r.maxBinIdx; i++)
    {
      const int d = r.binCodewordDelta[i];
      writeCode(bs, uint32_t(std::abs(d)), r.deltaCodewordBits);
      if (d != 0)
      {
        writeFlag(bs, d < 0);
      }
    }
  }
  writeFlag(bs, false);
  writeRbspTrailingBits(bs);
}

// ---------------------------------------------------------------------------
// Slice header
// ---------------------------------------------------------------------------

static void writeSliceRpl(OutputBitstream& bs, const SliceHeaderValues& v, const SPS& sps, int l, bool withFlag)
{
  // The flag choosing an SPS structure exists only when withFlag is set and the SPS has lists. An
  // index follows only when there are several, in bitsFor(count) bits, so 3 lists take 2 bits.
  const int numInSps = sps.num_ref_pic_lists_in_sps[l];
  if (withFlag && numInSps > 0)
  {
    writeFlag(bs, v.rplSpsFlag[l]);
  }
  if (withFlag && numInSps > 0 && v.rplSpsFlag[l])
  {
    if (numInSps > 1)
    {
      writeCode(bs, v.rplIdx[l], bitsFor(uint64_t(numInSps)));
    }
    return;
  }
  // Otherwise the list is coded explicitly, weighted when either weighted-prediction flag is on in
  // the SPS.
  writeRefPicList(bs, v.rpl[l], sps.long_term_ref_pics_flag,
                  sps.sps_weighted_pred_flag || sps.sps_weighted_bipred_flag, sps.log2_max_pic_order_cnt_lsb);
}

// The structure a slice uses for list l, as the writer selected it.
static const ReferencePictureList& usedRpl(const SliceHeaderValues& v, const SPS& sps, const PPS& pps, int l)
{
  // List 1 follows the choice made for list 0 unless the PPS lets it choose on its own.
  const int      decision = l == 1 && pps.rpl1_idx_present_flag ? 1 : 0;
  const int      numInSps = sps.num_ref_pic_lists_in_sps[decision];
  // The list is taken from list l's SPS set at the index chosen for the deciding list; an explicit
  // choice returns the slice's own list l.
  if (!v.rplSpsFlag[decision] || numInSps == 0)
  {
    return v.rpl[l];
  }
  const uint32_t idx   = numInSps > 1 ? v.rplIdx[decision] : 0;
  const RPLList& lists = l == 0 ? sps.m_rplList0 : sps.m_rplList1;
  return *lists.getReferencePictureList(int(idx));
}

static void writeMsbCycles(OutputBitstream& bs, const SliceHeaderValues& v, const ReferencePictureList& rpl, int l)
{
  size_t k = 0;
  for (int i = 0; i < rpl.getNumberOfEntries(); i++)
  {
    if (!rpl.isRefPicLongterm(i))
    {
      continue;
    }
    // Long-term entries past the stored cycles count as -1: no cycle present.
    const int cycle = k < v.deltaPocMsbCycle[l].size() ? v.deltaPocMsbCycle[l][k] : -1;
    k++;
    writeFlag(bs, cycle >= 0);
    if (cycle >= 0)
    {
      // Only whether the cycle is non-zero is written, as a single flag.
      writeFlag(bs, cycle != 0);
    }
  }
}

static void writeWeightTable(OutputBitstream& bs, const SliceHeaderValues& v, const SPS& sps, int numLists,
                             const int* numActive)
{
  const bool chroma = sps.chroma_format_idc != CHROMA_400;
  writeUvlc(bs, v.lumaLog2WeightDenom);
  if (chroma)
  {
    writeSvlc(bs, v.deltaChromaLog2WeightDenom);
  }
  for (int l = 0; l < numLists; l++)
  {
    const std::vector<WeightValues>& w = v.weights[l];
    for (int i = 0; i < numActive[l]; i++)
    {
      // All luma flags of a list come first, then all chroma flags, then the weights and offsets
      // of the entries whose flags are set.
      writeFlag(bs, w[size_t(i)].lumaFlag);
    }
    for (int i = 0; chroma && i < numActive[l]; i++)
    {
      writeFlag(bs, w[size_t(i)].chromaFlag);
    }
    for (int i = 0; i < numActive[l]; i++)
    {
      const WeightValues& r = w[size_t(i)];
      if (r.lumaFlag)
      {
        writeSvlc(bs, r.deltaWeight[0]);
        writeSvlc(bs, r.offset[0]);
      }
      for (int c = 1; chroma && r.chromaFlag && c < 3; c++)
      {
        writeSvlc(bs, r.deltaWeight[c]);
        writeSvlc(bs, r.offset[c]);
      }
    }
  }
}

void writeSliceHeader(OutputBitstream& bs, const SliceHeaderValues& v, const SPS& sps, const PPS& pps)
{
  const bool chroma = sps.chroma_format_idc != CHROMA_400;
  const bool isIdr  = v.nalUnitType == NAL_UNIT_CODED_SLICE_IDR_W_RADL || v.nalUnitType == NAL_UNIT_CODED_SLICE_IDR_N_LP;
  const bool isI = v.sliceType == I_SLICE, isP = v.sliceType == P_SLICE, isB = v.sliceType == B_SLICE;
  // The no-output flag exists only for IDR and CRA slices.
  if (isIdr || v.nalUnitType == NAL_UNIT_CODED_SLICE_CRA)
  {
    writeFlag(bs, v.noOutputOfPriorPics);
  }
  writeUvlc(bs, uint32_t(v.ppsId));
  if (pps.rect_slice_flag)
  {
    // With signalled ids the address takes their length; otherwise it takes bits for the slice
    // count, at least one, so 4 slices use 2 bits.
    const uint32_t n = pps.signalled_slice_id_flag ? uint32_t(pps.signalled_slice_id_length_minus1 + 1)
                                                   : std::max<uint32_t>(1, bitsFor(uint64_t(pps.num_slices_in_pic_minus1) + 1));
    writeCode(bs, v.sliceAddress, n);
  }
  else if (const uint32_t bricks = v.addressBricks > 0 ? v.addressBricks : uint32_t(tileCount(pps, sps)); bricks > 1)
  {
    writeCode(bs, v.sliceAddress, bitsFor(bricks));
  }
  if (!pps.rect_slice_flag && !pps.single_brick_per_slice_flag)
  {
    writeUvlc(bs, v.numBricksInSliceMinus1);
  }
  writeCode(bs, 0, uint32_t(pps.num_extra_slice_header_bits));
  writeUvlc(bs, uint32_t(v.sliceType));
  if (pps.output_flag_present_flag)
  {
    writeFlag(bs, v.picOutputFlag);
  }
  writeCode(bs, v.pocLsb, uint32_t(sps.log2_max_pic_order_cnt_lsb));

  bool tmvp = false;
  int  entries[2] = { 0, 0 };
  // IDR slices code reference lists only when the SPS allows it; otherwise both lists stay empty,
  // so no reference counts follow.
  if (!isIdr || sps.sps_idr_rpl_present_flag)
  {
    writeSliceRpl(bs, v, sps, 0, true);
    const ReferencePictureList& rpl0 = usedRpl(v, sps, pps, 0);
    writeMsbCycles(bs, v, rpl0, 0);
    // List 1 codes its own choice when the PPS allows it. Otherwise it follows list 0's SPS choice
    // and codes nothing, or is coded explicitly when list 0 was explicit.
    const bool list1FromList0 = !pps.rpl1_idx_present_flag;
    if (!list1FromList0)
    {
      writeSliceRpl(bs, v, sps, 1, true);
    }
    else if (!(v.rplSpsFlag[0] && sps.num_ref_pic_lists_in_sps[0] > 0))
    {
      writeSliceRpl(bs, v, sps, 1, false);
    }
    const ReferencePictureList& rpl1 = usedRpl(v, sps, pps, 1);
    writeMsbCycles(bs, v, rpl1, 1);
    entries[0] = rpl0.getNumberOfEntries();
    entries[1] = rpl1.getNumberOfEntries();
    if (sps.sps_temporal_mvp_enabled_flag)
    {
      writeFlag(bs, v.tmvp);
      tmvp = v.tmvp;
    }
  }
  // An IDR slice never uses temporal motion, even when its lists were coded.
  if (isIdr)
  {
    tmvp = false;
  }
  if (sps.sps_sao_enabled_flag)
  {
    writeFlag(bs, v.saoLuma);
    if (chroma)
    {
      writeFlag(bs, v.saoChroma);
    }
  }
  if (sps.sps_alf_enabled_flag)
  {
    writeFlag(bs, v.alfEnabled);
    if (v.alfEnabled)
    {
      writeCode(bs, uint32_t(v.alfApsIdsLuma.size()), 3);
      for (uint32_t id: v.alfApsIdsLuma)
      {
        writeCode(bs, id, 3);
      }
      if (chroma)
      {
        // Truncated unary with at most three 1 bits.
        for (uint32_t k = 0; k < v.alfChromaIdc; k++)
        {
          writeFlag(bs, true);
        }
        if (v.alfChromaIdc < 3)
        {
          writeFlag(bs, false);
        }
        if (v.alfChromaIdc != 0)
        {
          writeCode(bs, v.alfApsIdChroma, 3);
        }
      }
    }
  }
  int active[2] = { 0, 0 };
  if (!isI)
  {
    // With at most one entry in each list used by the slice, no override flag is coded and the
    // entry counts are active. Otherwise, without override, each count is capped at the PPS
    // default: 3 entries against a default of 2 give 2.
    if (entries[0] <= 1 && (isP || entries[1] <= 1))
    {
      active[0] = entries[0];
      active[1] = isB ? entries[1] : 0;
    }
    else
    {
      writeFlag(bs, v.numRefIdxActiveOverride);
      for (int l = 0; l < (isB ? 2 : 1); l++)
      {
        if (!v.numRefIdxActiveOverride)
        {
          active[l] = std::min(entries[l], pps.num_ref_idx_default_active[l]);
          continue;
        }
        // An overridden count is coded only for lists with two or more entries; others get 1.
        if (entries[l] >= 2)
        {
          writeUvlc(bs, v.numRefIdxActiveMinus1[l]);
        }
        active[l] = entries[l] >= 2 ? int(v.numRefIdxActiveMinus1[l]) + 1 : 1;
      }
    }
  }
  if (isB)
  {
    writeFlag(bs, v.mvdL1Zero);
  }
  if (pps.cabac_init_present_flag && !isI)
  {
    writeFlag(bs, v.cabacInit);
  }
  if (tmvp)
  {
    if (isB)
    {
      writeFlag(bs, v.colFromL0);
    }
    // The collocated picture comes from list 0 in P slices, and its index is coded only when that
    // list has more than one active entry.
    const bool fromL0 = !isB || v.colFromL0;
    if (!isI && active[fromL0 ? 0 : 1] > 1)
    {
      writeUvlc(bs, v.colRefIdx);
    }
  }
  if ((pps.pps_weighted_pred_flag && isP) || (pps.pps_weighted_bipred_flag && isB))
  {
    // The weight table covers only the active entries, one list for P slices and two for B slices.
    writeWeightTable(bs, v, sps, isB ? 2 : 1, active);
  }
  writeFlag(bs, v.depQuant);
  // Sign hiding is coded only when dependent quantization is off.
  if (!v.depQuant)
  {
    writeFlag(bs, v.signHiding);
  }
  if (sps.partition_constraints_override_enabled_flag)
  {
    writeFlag(bs, v.partitionOverride);
    if (v.partitionOverride)
    {
      // Intra slices with a dual tree code luma then chroma limits. Each set is two values, plus
      // two more when its depth value is not zero.
      for (int pass = 0; pass < (isI && sps.qtbtt_dual_tree_intra_flag ? 2 : 1); pass++)
      {
        const uint32_t* p = pass == 0 ? v.partitionLuma : v.partitionChroma;
        writeUvlc(bs, p[0]);
        writeUvlc(bs, p[1]);
        if (p[1] != 0)
        {
          writeUvlc(bs, p[2]);
          writeUvlc(bs, p[3]);
        }
      }
    }
  }
  if (!isI)
  {
    writeUvlc(bs, v.sixMinusMaxNumMergeCand);
    if (sps.sps_affine_enabled_flag)
    {
      writeUvlc(bs, v.fiveMinusMaxNumSubblockMergeCand);
    }
    if (sps.sps_fpel_mmvd_enabled_flag)
    {
      writeFlag(bs, v.fpelMmvd);
    }
    if (sps.sps_bdof_dmvr_slice_present_flag)
    {
      writeFlag(bs, v.disableBdofDmvr);
    }
    // Triangle candidates are coded only when the merge list holds at least two, its size being 6
    // minus the coded value.
    if (sps.sps_triangle_enabled_flag && 6 - v.sixMinusMaxNumMergeCand >= 2)
    {
      writeUvlc(bs, v.maxNumMergeCandMinusMaxNumTriangleCand);
    }
  }
  if (sps.sps_ibc_enabled_flag)
  {
    writeUvlc(bs, v.sixMinusMaxNumIbcMergeCand);
  }
  if (sps.sps_joint_cbcr_enabled_flag)
  {
    writeFlag(bs, v.jointCbCrSign);
  }
  writeSvlc(bs, v.qpDelta);
  if (pps.pps_slice_chroma_qp_offsets_present_flag && chroma)
  {
    writeSvlc(bs, v.chromaQpOffset[0]);
    writeSvlc(bs, v.chromaQpOffset[1]);
    if (sps.sps_joint_cbcr_enabled_flag)
    {
      writeSvlc(bs, v.chromaQpOffset[2]);
    }
  }
  if (pps.rangeExtension.chromaQpOffsetListLen > 0)
  {
    writeFlag(bs, v.cuChromaQpOffset);
  }
  // Deblocking counts as disabled by the PPS unless the slice overrides it.
  bool deblockingDisabled = false;
  if (pps.deblocking_filter_control_present_flag)
  {
    deblockingDisabled = pps.pps_deblocking_filter_disabled_flag;
    if (pps.deblocking_filter_override_enabled_flag)
    {
      writeFlag(bs, v.deblockingOverride);
    }
    if (pps.deblocking_filter_override_enabled_flag && v.deblockingOverride)
    {
      writeFlag(bs, v.deblockingDisabled);
      deblockingDisabled = v.deblockingDisabled;
      if (!v.deblockingDisabled)
      {
        writeSvlc(bs, v.betaOffsetDiv2);
        writeSvlc(bs, v.tcOffsetDiv2);
      }
    }
  }
  const bool sao = sps.sps_sao_enabled_flag && (v.saoLuma || (chroma && v.saoChroma));
  // Filtering across slices is coded only when the slice uses SAO or keeps deblocking on.
  if (pps.loop_filter_across_slices_enabled_flag && (sao || !deblockingDisabled))
  {
    writeFlag(bs, v.loopFilterAcrossSlices);
  }
  if (sps.sps_lmcs_enabled_flag)
  {
    writeFlag(bs, v.lmcsEnabled);
    if (v.lmcsEnabled)
    {
      writeCode(bs, v.lmcsApsId, 2);
      if (chroma)
      {
        writeFlag(bs, v.chromaResidualScale);
      }
    }
  }
  if (pps.slice_header_extension_present_flag)
  {
    writeUvlc(bs, uint32_t(v.extensionBytes.size()));
    for (uint8_t b: v.extensionBytes)
    {
      writeCode(bs, b, 8);
    }
  }
  // Entry points exist with several tiles or with wavefronts; the offset length is coded only when
  // there is at least one offset.
  if (!pps.single_tile_in_pic_flag || pps.entropy_coding_sync_enabled_flag)
  {
    writeUvlc(bs, uint32_t(v.entryPointOffsetsMinus1.size()));
    if (!v.entryPointOffsetsMinus1.empty())
    {
      writeUvlc(bs, v.offsetLenMinus1);
      for (uint32_t o: v.entryPointOffsetsMinus1)
      {
        writeCode(bs, o, v.offsetLenMinus1 + 1);
      }
    }
  }
  bs.writeByteAlignment();
}

SPS testSps1080p()
{
  // A 1080p SPS with 128-sample CTUs, 8-sample minimum coding blocks, a 16-sample quadtree minimum
  // and no multi-type splits in any tree. Its chroma QP table has a single point, and the other
  // fields keep the SPS defaults.
  SPS sps;
  sps.pic_width_max_in_luma_samples   = 1920;
  sps.pic_height_max_in_luma_samples  = 1080;
  sps.m_ctuSize                       = 128;
  sps.log2_min_luma_coding_block_size = 3;
  for (int t = 0; t < 3; t++)
  {
    sps.m_minQtSize[t]   = 16;
    sps.m_maxMttDepth[t] = 0;
    sps.m_maxBtSize[t] = sps.m_maxTtSize[t] = 16;
  }
  ChromaQpMappingTableParams p;
  p.delta_qp_in_val_minus1[0] = { 20 };
  p.delta_qp_out_val[0]       = { 20 };
  sps.m_chromaQpMappingTable.setParams(p, 0);
  return sps;
}
