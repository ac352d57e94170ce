/*
 * Reads the high-level syntax of the stream into parameter-set and slice objects. It covers video,
 * decoding, sequence, picture and adaptation parameter sets and slice headers, with the structures
 * inside them: profile, tier and level, HRD, VUI, reference picture lists, weight tables, ALF and
 * LMCS data, and scaling lists. Every value comes through the flag, fixed-length and Exp-Golomb
 * primitives, and values that later size arrays, select table rows or act as shifts are
 * range-checked, a failed CHECK ending the parse. The PPS parser looks up its SPS in the parameter
 * set manager to size its tile grid, bricks and virtual boundaries. The slice header parser needs
 * both sets and the POC of the previous temporal-layer-0 picture, so sets must be stored before
 * the units that use them; derived values such as the tile grid, brick counts, POC and substream
 * sizes are computed here.
 */
#include "HLSyntaxReader.h"

#include "CommonLib/AlfFilterShape.h"
#include "CommonLib/Common.h"
#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Rom.h"

#include <algorithm>
#include <cmath>

// Largest picture side a level of the standard allows (8 x the largest
// picture size, square-rooted); picture buffers are sized from these values.
static const uint32_t MAX_PIC_SIDE = 16888;

// Returns the smallest exponent whose power of two reaches n: ceilLog2(5) is 3, ceilLog2(8) is 3,
// and 0 or 1 give 0.
static int ceilLog2(uint64_t n)
{
  int log2 = 0;
  while ((uint64_t(1) << log2) < n)
  {
    log2++;
  }
  return log2;
}

// ---------------------------------------------------------------------------
// Value-returning forms of the primitives
// ---------------------------------------------------------------------------

uint32_t HLSyntaxReader::xReadFlagValue()
{
  // Each wrapper starts from 0 and returns whatever the primitive stores.
  uint32_t value = 0;
  xReadFlag(value);
  return value;
}

uint32_t HLSyntaxReader::xReadCodeValue(uint32_t length)
{
  uint32_t value = 0;
  xReadCode(length, value);
  return value;
}

uint32_t HLSyntaxReader::xReadUvlcValue()
{
  uint32_t value = 0;
  xReadUvlc(value);
  return value;
}

int HLSyntaxReader::xReadSvlcValue()
{
  int value = 0;
  xReadSvlc(value);
  return value;
}

// ---------------------------------------------------------------------------
// VPS and DPS
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseVPS(VPS* vps)
{
  // The VPS id takes 4 bits; the layer count is coded minus 1 in 8 bits, so 1 to 256 layers.
  vps->vps_video_parameter_set_id = int(xReadCodeValue(4));
  vps->setMaxLayers(int(xReadCodeValue(8)) + 1);
  for (int i = 0; i < vps->getMaxLayers(); i++)
  {
    // Each layer carries a 7-bit id and a reserved bit that is read and ignored.
    vps->setVPSIncludedLayerId(int(xReadCodeValue(7)), i);
    xReadFlagValue();   // vps_reserved_zero_1bit
  }
  // Extension data bits are read and dropped until only the trailing bits remain.
  if (xReadFlagValue())   // vps_extension_flag
  {
    while (xMoreRbspData())
    {
      xReadFlagValue();   // vps_extension_data_flag
    }
  }
  xReadRbspTrailingBits();
}

void HLSyntaxReader::parseDPS(DPS* dps)
{
  dps->dps_decoding_parameter_set_id = int(xReadCodeValue(4));
  // Id 0 is refused outright.
  CHECK(dps->dps_decoding_parameter_set_id == 0,
        "dps_decoding_parameter_set_id equal to zero is reserved and should not be use in a bitstream");
  dps->dps_max_sub_layers_minus1 = int(xReadCodeValue(3));
  CHECK(xReadFlagValue() != 0, "dps_reserved_zero_bit must be equal to zero");

  // Parsed into a local and then copied whole.
  ProfileTierLevel ptl;
  parseProfileTierLevel(&ptl, dps->dps_max_sub_layers_minus1);
  dps->profileTierLevel = ptl;

  if (xReadFlagValue())   // dps_extension_flag
  {
    while (xMoreRbspData())
    {
      xReadFlagValue();   // dps_extension_data_flag
    }
  }
  xReadRbspTrailingBits();
}

// ---------------------------------------------------------------------------
// Profile, tier and level; HRD; VUI
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseProfileTierLevel(ProfileTierLevel* ptl, int maxNumSubLayersMinus1)
{
  ptl->general_profile_idc = int(xReadCodeValue(7));
  ptl->general_tier_flag   = int(xReadFlagValue());
  // The 24 reserved bits are kept, not checked.
  ptl->m_ptlReserved24     = xReadCodeValue(24);
  parseConstraintInfo(&ptl->m_constraintInfo);
  ptl->general_level_idc = int(xReadCodeValue(8));

  // One present flag per sub-layer below the highest, then zero bits up to the next byte boundary,
  // then an 8-bit level only for each flagged sub-layer.
  for (int i = 0; i < maxNumSubLayersMinus1; i++)
  {
    ptl->setSubLayerLevelPresentFlag(i, xReadFlagValue() != 0);
  }
  // Alignment bits must all be zero.
  while (m_bitstream->getNumBitsUntilByteAligned() != 0)
  {
    CHECK(xReadFlagValue() != 0, "ptl_alignment_zero_bit not equal to zero");
  }
  for (int i = 0; i < maxNumSubLayersMinus1; i++)
  {
    if (ptl->getSubLayerLevelPresentFlag(i))
    {
      ptl->setSubLayerLevelIdc(i, int(xReadCodeValue(8)));
    }
  }
}

void HLSyntaxReader::parseConstraintInfo(ConstraintInfo* ci)
{
  // Flag groups are read in fixed order, each taking as many bits as its array has elements.
  for (bool& flag: ci->m_constraintFlagsA)
  {
    flag = xReadFlagValue() != 0;
  }
  ci->max_bitdepth_constraint_idc      = int(xReadCodeValue(4));
  ci->max_chroma_format_constraint_idc = int(xReadCodeValue(2));
  for (bool& flag: ci->m_constraintFlagsB)
  {
    flag = xReadFlagValue() != 0;
  }
  ci->m_constraintFlagD = xReadFlagValue() != 0;
  for (bool& flag: ci->m_constraintFlagsC)
  {
    flag = xReadFlagValue() != 0;
  }
  for (bool& flag: ci->m_constraintFlagsE)
  {
    flag = xReadFlagValue() != 0;
  }
}

void HLSyntaxReader::parseHrdParameters(HRDParameters* hrd, bool commonInfPresentFlag, unsigned maxNumSubLayersMinus1)
{
  // The common part is present only when the caller asks for it; otherwise hrd keeps its earlier
  // values for those fields.
  if (commonInfPresentFlag)
  {
    hrd->nal_hrd_parameters_present_flag = xReadFlagValue() != 0;
    hrd->vcl_hrd_parameters_present_flag = xReadFlagValue() != 0;
    if (hrd->nal_hrd_parameters_present_flag || hrd->vcl_hrd_parameters_present_flag)
    {
      hrd->sub_pic_hrd_params_present_flag = xReadFlagValue() != 0;
      if (hrd->sub_pic_hrd_params_present_flag)
      {
        hrd->tick_divisor_minus2                          = int(xReadCodeValue(8));
        hrd->du_cpb_removal_delay_increment_length_minus1 = int(xReadCodeValue(5));
        hrd->sub_pic_cpb_params_in_pic_timing_sei_flag    = xReadFlagValue() != 0;
        hrd->dpb_output_delay_du_length_minus1            = int(xReadCodeValue(5));
      }
      // Scales and length fields are read only when NAL or VCL parameters follow.
      hrd->bit_rate_scale = int(xReadCodeValue(4));
      hrd->cpb_size_scale = int(xReadCodeValue(4));
      if (hrd->sub_pic_hrd_params_present_flag)
      {
        hrd->cpb_size_du_scale = int(xReadCodeValue(4));
      }
      hrd->initial_cpb_removal_delay_length_minus1 = int(xReadCodeValue(5));
      hrd->au_cpb_removal_delay_length_minus1      = int(xReadCodeValue(5));
      hrd->dpb_output_delay_length_minus1          = int(xReadCodeValue(5));
    }
  }

  // Each sub-layer carries its timing flags followed by its own CPB
  // specifications, so the CPB count read for a sub-layer sizes only its loop.
  for (unsigned i = 0; i <= maxNumSubLayersMinus1; i++)
  {
    HRDSubLayerParameters& sub = hrd->getSubLayer(int(i));
    sub.fixed_pic_rate_general_flag    = xReadFlagValue() != 0;
    // When the general fixed-rate flag is 1, the within-CVS flag is not coded and is taken as 1.
    sub.fixed_pic_rate_within_cvs_flag = true;
    if (!sub.fixed_pic_rate_general_flag)
    {
      sub.fixed_pic_rate_within_cvs_flag = xReadFlagValue() != 0;
    }
    // Low delay and the CPB count are reset per sub-layer, so values from an earlier parse do not
    // persist where they are not coded.
    sub.low_delay_hrd_flag = false;
    sub.setCpbCntMinus1(0);
    if (sub.fixed_pic_rate_within_cvs_flag)
    {
      // A fixed-rate sub-layer codes its duration and leaves low delay off; otherwise only the
      // low-delay flag is coded.
      sub.elemental_duration_in_tc_minus1 = int(xReadUvlcValue());
    }
    else
    {
      sub.low_delay_hrd_flag = xReadFlagValue() != 0;
    }
    if (!sub.low_delay_hrd_flag)
    {
      // The CPB count is coded only when low delay is off; the bound keeps it within the per-CPB
      // arrays.
      const uint32_t cpbCntMinus1 = xReadUvlcValue();
      CHECK(cpbCntMinus1 >= uint32_t(MAX_CPB_CNT), "cpb_cnt_minus1 exceeds " << MAX_CPB_CNT - 1);
      sub.setCpbCntMinus1(int(cpbCntMinus1));
    }
    // NAL specifications are stored at index 0 and VCL at index 1, each for the same CPB count.
    if (hrd->nal_hrd_parameters_present_flag)
    {
      xReadHrdSubLayer(sub, 0, hrd->sub_pic_hrd_params_present_flag);
    }
    if (hrd->vcl_hrd_parameters_present_flag)
    {
      xReadHrdSubLayer(sub, 1, hrd->sub_pic_hrd_params_present_flag);
    }
  }
}

void HLSyntaxReader::xReadHrdSubLayer(HRDSubLayerParameters& sub, int nalOrVcl, bool subPicParamsPresent)
{
  // The loop is inclusive, so a count-minus-1 of 0 still reads one CPB.
  for (int j = 0; j <= sub.getCpbCntMinus1(); j++)
  {
    sub.setBitRateValueMinus1(j, nalOrVcl, xReadUvlcValue());
    sub.setCpbSizeValueMinus1(j, nalOrVcl, xReadUvlcValue());
    // Sub-picture sizes and rates are coded only when the common part announced them.
    if (subPicParamsPresent)
    {
      sub.setCpbSizeDuValueMinus1(j, nalOrVcl, xReadUvlcValue());
      sub.setBitRateDuValueMinus1(j, nalOrVcl, xReadUvlcValue());
    }
    sub.setCbrFlag(j, nalOrVcl, xReadFlagValue() != 0);
  }
}

void HLSyntaxReader::parseVUI(VUI* vui, SPS* sps)
{
  vui->aspect_ratio_info_present_flag = xReadFlagValue() != 0;
  if (vui->aspect_ratio_info_present_flag)
  {
    vui->aspect_ratio_idc = int(xReadCodeValue(8));
    // An idc of 255 is followed by an explicit 16-bit sample aspect width and height.
    if (vui->aspect_ratio_idc == 255)
    {
      vui->sar_width  = int(xReadCodeValue(16));
      vui->sar_height = int(xReadCodeValue(16));
    }
  }
  vui->colour_description_present_flag = xReadFlagValue() != 0;
  if (vui->colour_description_present_flag)
  {
    vui->colour_primaries         = int(xReadCodeValue(8));
    vui->transfer_characteristics = int(xReadCodeValue(8));
    vui->matrix_coeffs            = int(xReadCodeValue(8));
  }
  vui->field_seq_flag               = xReadFlagValue() != 0;
  vui->chroma_loc_info_present_flag = xReadFlagValue() != 0;
  if (vui->chroma_loc_info_present_flag)
  {
    // Field sequences code a chroma location per field; frames code a single one.
    if (vui->field_seq_flag)
    {
      vui->chroma_sample_loc_type_top_field    = int(xReadUvlcValue());
      vui->chroma_sample_loc_type_bottom_field = int(xReadUvlcValue());
    }
    else
    {
      vui->chroma_sample_loc_type = int(xReadUvlcValue());
    }
  }
  vui->overscan_info_present_flag = xReadFlagValue() != 0;
  if (vui->overscan_info_present_flag)
  {
    vui->overscan_appropriate_flag = xReadFlagValue() != 0;
  }
  vui->video_signal_type_present_flag = xReadFlagValue() != 0;
  if (vui->video_signal_type_present_flag)
  {
    vui->video_full_range_flag = xReadFlagValue() != 0;
  }
}

// ---------------------------------------------------------------------------
// Reference picture list structures
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseRefPicList(SPS* sps, ReferencePictureList* rpl)
{
  // The entry count is checked before any entry is stored.
  const uint32_t numRefEntries = xReadUvlcValue();
  CHECK(numRefEntries > uint32_t(MAX_NUM_REF_PICS), "num_ref_entries exceeds " << MAX_NUM_REF_PICS);
  if (numRefEntries == 0)
  {
    rpl->setNumberOfShorttermPictures(0);
    rpl->setNumberOfLongtermPictures(0);
    return;
  }

  const bool weighted   = sps->sps_weighted_pred_flag || sps->sps_weighted_bipred_flag;
  int        prev       = 0;
  bool       first      = true;
  int        numStrp    = 0;
  int        numLtrp    = 0;
  for (int i = 0; i < int(numRefEntries); i++)
  {
    // st_ref_pic_flag is read only when the SPS allows long-term pictures. A 0 makes the entry
    // long-term, identified by its POC LSBs in log2_max_pic_order_cnt_lsb bits, and leaves the
    // short-term chain untouched.
    if (sps->long_term_ref_pics_flag && xReadFlagValue() != 1)   // st_ref_pic_flag
    {
      const int pocLsbLt = int(xReadCodeValue(uint32_t(sps->log2_max_pic_order_cnt_lsb)));
      rpl->setRefPicIdentifier(i, pocLsbLt, true);
      numLtrp++;
      continue;
    }
    // Without weighted prediction two entries never name the same picture,
    // so the coded magnitude is one less than the difference.
    int64_t delta = int64_t(xReadUvlcValue()) + (weighted ? 0 : 1);
    // The sign is read only for a nonzero delta, and 0 means negative: without weighted prediction
    // a coded 2 becomes 3 and, with sign 0, -3.
    if (delta > 0 && xReadFlagValue() == 0)   // strp_entry_sign_flag
    {
      delta = -delta;
    }
    // Short-term identifiers accumulate, the first entry taking its delta as is: deltas -1 then -2
    // give -1 and -3.
    const int64_t identifier = first ? delta : prev + delta;
    // The sum is formed in 64 bits, so a corrupt chain is refused instead of wrapping.
    CHECK(identifier < INT32_MIN || identifier > INT32_MAX, "abs_delta_poc_st out of range");
    prev  = int(identifier);
    first = false;
    rpl->setRefPicIdentifier(i, prev, false);
    numStrp++;
  }
  rpl->setNumberOfShorttermPictures(numStrp);
  rpl->setNumberOfLongtermPictures(numLtrp);
}

void HLSyntaxReader::copyRefPicList(SPS* sps, const ReferencePictureList* src, ReferencePictureList* dst)
{
  // List 1 takes list 0's counts, except that long-term entries are dropped when the SPS disallows
  // them; the entry count follows from these.
  dst->setNumberOfShorttermPictures(src->getNumberOfShorttermPictures());
  dst->setNumberOfLongtermPictures(sps->long_term_ref_pics_flag ? src->getNumberOfLongtermPictures() : 0);
  const int n = dst->getNumberOfEntries();
  for (int i = 0; i < n; i++)
  {
    dst->setRefPicIdentifier(i, src->getRefPicIdentifier(i), src->isRefPicLongterm(i));
  }
}

// ---------------------------------------------------------------------------
// SPS
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseSPS(SPS* sps)
{
  sps->sps_decoding_parameter_set_id = int(xReadCodeValue(4));
  // Sub-layers are coded minus 1 in 3 bits, so 1 to 8.
  sps->setMaxTLayers(xReadCodeValue(3) + 1);
  CHECK(xReadCodeValue(5) != 0, "sps_reserved_zero_5bits not equal to zero");
  parseProfileTierLevel(&sps->m_profileTierLevel, sps->m_maxTLayers - 1);

  sps->sps_seq_parameter_set_id = int(xReadUvlcValue());
  const uint32_t chromaFormatIdc = xReadUvlcValue();
  CHECK(chromaFormatIdc > 3, "Invalid chroma format signalled");
  sps->chroma_format_idc = ChromaFormat(chromaFormatIdc);
  // For 4:4:4 the separate colour plane flag is read and must be 0.
  if (chromaFormatIdc == 3)
  {
    CHECK(xReadFlagValue() != 0, "Invalid code");   // separate_colour_plane_flag
  }

  const uint32_t width  = xReadUvlcValue();
  const uint32_t height = xReadUvlcValue();
  // Zero and oversized dimensions are refused before anything is sized from them.
  CHECK(width == 0 || width > MAX_PIC_SIDE, "pic_width_max_in_luma_samples out of range");
  CHECK(height == 0 || height > MAX_PIC_SIDE, "pic_height_max_in_luma_samples out of range");
  sps->pic_width_max_in_luma_samples  = int(width);
  sps->pic_height_max_in_luma_samples = int(height);

  if (xReadFlagValue())   // conformance_window_flag
  {
    // Offsets are coded in units of the chroma format. Each is scaled in 64 bits and checked
    // alone: left and right against the width, top and bottom against the height.
    const int64_t unitX = SPS::getWinUnitX(sps->chroma_format_idc);
    const int64_t unitY = SPS::getWinUnitY(sps->chroma_format_idc);
    int64_t       offsets[4];
    for (int k = 0; k < 4; k++)
    {
      offsets[k] = int64_t(xReadUvlcValue()) * (k < 2 ? unitX : unitY);
      CHECK(offsets[k] > (k < 2 ? width : height), "Conformance window offset exceeds the picture size");
    }
    sps->m_conformanceWindow.enabled = true;
    sps->m_conformanceWindow.left    = int(offsets[0]);
    sps->m_conformanceWindow.right   = int(offsets[1]);
    sps->m_conformanceWindow.top     = int(offsets[2]);
    sps->m_conformanceWindow.bottom  = int(offsets[3]);
  }

  const uint32_t bitDepthLuma = xReadUvlcValue();
  // Bit depth is coded minus 8 and limited to 16: a coded 2 gives 10 bits and a QP offset of 12.
  CHECK(bitDepthLuma > 8, "Invalid luma bit depth signalled");
  sps->bit_depth[CHANNEL_TYPE_LUMA]    = int(bitDepthLuma) + 8;
  sps->m_qpBdOffset[CHANNEL_TYPE_LUMA] = 6 * int(bitDepthLuma);
  const uint32_t bitDepthChroma = xReadUvlcValue();
  CHECK(bitDepthChroma > 8, "Invalid chroma bit depth signalled");
  sps->bit_depth[CHANNEL_TYPE_CHROMA]    = int(bitDepthChroma) + 8;
  sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA] = 6 * int(bitDepthChroma);

  sps->min_qp_prime_ts_minus4 = int(xReadUvlcValue());
  // The POC LSB length ranges over 4 to 16 bits.
  const uint32_t log2MaxPocLsbMinus4 = xReadUvlcValue();
  CHECK(log2MaxPocLsbMinus4 > 12, "Invalid code");
  sps->log2_max_pic_order_cnt_lsb = int(log2MaxPocLsbMinus4) + 4;
  sps->sps_idr_rpl_present_flag   = xReadFlagValue() != 0;
  sps->sps_sub_layer_ordering_info_present_flag = int(xReadFlagValue());
  xReadSubLayerOrderingInfo(sps);

  sps->long_term_ref_pics_flag = xReadFlagValue() != 0;
  sps->rpl1_same_as_rpl0_flag  = xReadFlagValue() != 0;
  // The candidate structures are read before the weighted-prediction flags
  // of this SPS, so they see the flags' initial values.
  for (int l = 0; l < (sps->rpl1_same_as_rpl0_flag ? 1 : 2); l++)
  {
    // Number of candidate structures for the list, checked before the list is created.
    const uint32_t numLists = xReadUvlcValue();
    CHECK(numLists > uint32_t(MAX_NUM_RPL_IN_SPS), "num_ref_pic_lists_in_sps exceeds " << MAX_NUM_RPL_IN_SPS);
    RPLList& lists = l == 0 ? sps->m_rplList0 : sps->m_rplList1;
    // The list is created first, so getReferencePictureList finds the entries to fill.
    l == 0 ? sps->createRPLList0(int(numLists)) : sps->createRPLList1(int(numLists));
    for (int j = 0; j < int(numLists); j++)
    {
      parseRefPicList(sps, lists.getReferencePictureList(j));
    }
  }
  // When the flag is set, list 1 gets copies of list 0's structures, as many as list 0 holds.
  if (sps->rpl1_same_as_rpl0_flag)
  {
    sps->createRPLList1(sps->num_ref_pic_lists_in_sps[0]);
    for (int j = 0; j < sps->num_ref_pic_lists_in_sps[0]; j++)
    {
      copyRefPicList(sps, sps->m_rplList0.getReferencePictureList(j), sps->m_rplList1.getReferencePictureList(j));
    }
  }

  sps->qtbtt_dual_tree_intra_flag = int(xReadFlagValue());
  // Two bits give CTU sizes of 32, 64 or 128; the depth is log2 of the CTU size minus 2, so 128
  // gives depth 5.
  const uint32_t log2CtuSizeMinus5 = xReadCodeValue(2);
  CHECK(log2CtuSizeMinus5 > 2, "log2_ctu_size_minus5 must be less than or equal to 2");
  sps->m_ctuSize              = 1 << (log2CtuSizeMinus5 + 5);
  sps->m_maxCuDepth           = int(log2CtuSizeMinus5) + 3;
  sps->m_log2DiffMaxMinCuSize = int(log2CtuSizeMinus5) + 3;
  sps->m_maxCuWidth           = sps->m_ctuSize;
  sps->m_maxCuHeight          = sps->m_ctuSize;

  // Minimum coding block size, as a log2 coded minus 2.
  const uint32_t log2MinCbMinus2 = xReadUvlcValue();
  // Block sizes are shifted by this value; it cannot exceed the CTU size.
  CHECK(log2MinCbMinus2 + 2 > log2CtuSizeMinus5 + 5, "log2_min_luma_coding_block_size_minus2 out of range");
  sps->log2_min_luma_coding_block_size = int(log2MinCbMinus2) + 2;
  // For each allowed CTU size the shift yields 8 (32 >> 2, 64 >> 3, 128 >> 4), so picture
  // dimensions must be multiples of 8.
  const int minUnitX = std::max(8, sps->m_maxCuWidth >> (sps->m_maxCuDepth - 1));
  const int minUnitY = std::max(8, sps->m_maxCuHeight >> (sps->m_maxCuDepth - 1));
  CHECK(sps->pic_width_max_in_luma_samples % minUnitX != 0,
        "Coded frame width must be a multiple of Max(8, the minimum unit size)");
  CHECK(sps->pic_height_max_in_luma_samples % minUnitY != 0,
        "Coded frame height must be a multiple of Max(8, the minimum unit size)");

  // Partition limits depend on the minimum block size read just before.
  sps->partition_constraints_override_enabled_flag = int(xReadFlagValue());
  xReadPartitionLimits(sps);
  // Largest transform of 64 or 32 samples, stored as its log2.
  sps->m_log2MaxTbSize = xReadFlagValue() ? 6 : 5;   // sps_max_luma_transform_size_64_flag

  if (sps->chroma_format_idc != CHROMA_400)
  {
    xReadChromaQpMapping(sps);
  }

  sps->sps_weighted_pred_flag   = xReadFlagValue() != 0;
  sps->sps_weighted_bipred_flag = xReadFlagValue() != 0;
  sps->sps_sao_enabled_flag     = xReadFlagValue() != 0;
  sps->sps_alf_enabled_flag     = xReadFlagValue() != 0;
  sps->pcm_enabled_flag         = xReadFlagValue() != 0;
  if (sps->pcm_enabled_flag)
  {
    // PCM sample depths are coded minus 1 in 4 bits.
    sps->pcm_sample_bit_depth[CHANNEL_TYPE_LUMA]   = int(xReadCodeValue(4)) + 1;
    sps->pcm_sample_bit_depth[CHANNEL_TYPE_CHROMA] = int(xReadCodeValue(4)) + 1;
    // PCM sizes are log2 values: the minimum is coded minus 3, the maximum as a difference from
    // the minimum.
    sps->m_pcmLog2MinSize = int(xReadUvlcValue() + 3u);
    sps->m_pcmLog2MaxSize = int(uint32_t(sps->m_pcmLog2MinSize) + xReadUvlcValue());
    sps->pcm_loop_filter_disabled_flag = xReadFlagValue() != 0;
  }
  xReadSpsToolFlags(sps);

  sps->sps_scaling_list_enabled_flag = xReadFlagValue() != 0;
  if (sps->sps_scaling_list_enabled_flag)
  {
    // Lists are parsed only when the SPS carries its own data; otherwise DecTools uses the PPS
    // list or the default matrices.
    sps->sps_scaling_list_data_present_flag = xReadFlagValue() != 0;
    if (sps->sps_scaling_list_data_present_flag)
    {
      parseScalingList(&sps->m_scalingList);
    }
  }

  sps->general_hrd_parameters_present_flag = xReadFlagValue() != 0;
  if (sps->general_hrd_parameters_present_flag)
  {
    // Timing fields are full 32-bit values.
    sps->num_units_in_tick           = xReadCodeValue(32);
    sps->time_scale                  = xReadCodeValue(32);
    sps->hrd_parameters_present_flag = xReadFlagValue() != 0;
    if (sps->hrd_parameters_present_flag)
    {
      // HRD covers every sub-layer, hence the highest index m_maxTLayers - 1.
      parseHrdParameters(&sps->m_hrdParameters, true, unsigned(sps->m_maxTLayers - 1));
    }
  }
  sps->vui_parameters_present_flag = xReadFlagValue() != 0;
  if (sps->vui_parameters_present_flag)
  {
    parseVUI(&sps->m_vuiParameters, sps);
  }
  xReadSpsExtension(sps);
  xReadRbspTrailingBits();
}

// Reads the DPB size, reorder count and latency of each sub-layer. With the present flag 0 only
// sub-layer 0 is coded: with 3 sub-layers, one triple is read and copied to sub-layers 1 and 2.
void HLSyntaxReader::xReadSubLayerOrderingInfo(SPS* sps)
{
  for (int i = 0; i < sps->m_maxTLayers; i++)
  {
    // The DPB size is coded minus 1.
    sps->setMaxDecPicBuffering(int(xReadUvlcValue() + 1u), unsigned(i));
    sps->setMaxNumReorderPics(int(xReadUvlcValue()), unsigned(i));
    sps->setMaxLatencyIncreasePlus1(int(xReadUvlcValue()), unsigned(i));
    if (!sps->sps_sub_layer_ordering_info_present_flag)
    {
      for (int j = 1; j < sps->m_maxTLayers; j++)
      {
        sps->setMaxDecPicBuffering(sps->getMaxDecPicBuffering(0), unsigned(j));
        sps->setMaxNumReorderPics(sps->getMaxNumReorderPics(0), unsigned(j));
        sps->setMaxLatencyIncreasePlus1(sps->getMaxLatencyIncreasePlus1(0), unsigned(j));
      }
      break;
    }
  }
}

void HLSyntaxReader::xReadPartitionLimits(SPS* sps)
{
  const int log2MinCb   = sps->log2_min_luma_coding_block_size;
  const int log2CtuSize = (int)floorLog2(uint32_t(sps->m_ctuSize));

  // Sizes are shifts of the minimum block size and must stay within the CTU.
  auto readMinQt = [&](const char* name) {
    // Both limits are log2 differences checked against the CTU: with a 128 CTU and 8-sample
    // minimum blocks, the difference may reach 4, and a difference of 1 gives a minimum QT size of
    // 16.
    const uint32_t diff = xReadUvlcValue();
    CHECK(diff > uint32_t(log2CtuSize - log2MinCb), name << " out of range");
    return 1 << (int(diff) + log2MinCb);
  };
  auto readMaxSize = [&](int minQtSize, const char* message) {
    // The maximum BT or TT size is a shift of minQt limited to the CTU: minQt 16 in a 128 CTU
    // allows shifts up to 3, and a shift of 2 gives 64.
    const uint32_t diff = xReadUvlcValue();
    CHECK(diff > uint32_t(log2CtuSize - floorLog2(uint32_t(minQtSize))), message);
    return minQtSize << diff;
  };

  sps->m_minQtSize[0]   = readMinQt("sps_log2_diff_min_qt_min_cb_intra_slice_luma");
  sps->m_minQtSize[1]   = readMinQt("sps_log2_diff_min_qt_min_cb_inter_slice");
  // The inter depth (index 1) is read before the intra luma depth (index 0).
  sps->m_maxMttDepth[1] = int(xReadUvlcValue());
  sps->m_maxMttDepth[0] = int(xReadUvlcValue());
  // With depth 0 no binary or ternary split can occur, and the maxima equal the minimum QT size
  // without being coded.
  sps->m_maxBtSize[0]   = sps->m_minQtSize[0];
  sps->m_maxTtSize[0]   = sps->m_minQtSize[0];
  if (sps->m_maxMttDepth[0] != 0)
  {
    sps->m_maxBtSize[0] = readMaxSize(sps->m_minQtSize[0], "Invalid code");
    sps->m_maxTtSize[0] = readMaxSize(sps->m_minQtSize[0], "Invalid code");
  }
  sps->m_maxBtSize[1] = sps->m_minQtSize[1];
  sps->m_maxTtSize[1] = sps->m_minQtSize[1];
  if (sps->m_maxMttDepth[1] != 0)
  {
    sps->m_maxBtSize[1] = readMaxSize(sps->m_minQtSize[1], "Invalid code");
    sps->m_maxTtSize[1] = readMaxSize(sps->m_minQtSize[1], "Invalid code");
  }
  // Separate chroma limits exist only with the dual intra tree.
  if (sps->qtbtt_dual_tree_intra_flag)
  {
    sps->m_minQtSize[2]   = readMinQt("sps_log2_diff_min_qt_min_cb_intra_slice_chroma");
    sps->m_maxMttDepth[2] = int(xReadUvlcValue());
    sps->m_maxBtSize[2]   = sps->m_minQtSize[2];
    sps->m_maxTtSize[2]   = sps->m_minQtSize[2];
    if (sps->m_maxMttDepth[2] != 0)
    {
      sps->m_maxBtSize[2] = readMaxSize(sps->m_minQtSize[2], "sps_log2_diff_max_bt_min_qt_intra_slice_chroma out of range");
      sps->m_maxTtSize[2] = readMaxSize(sps->m_minQtSize[2], "sps_log2_diff_max_tt_min_qt_intra_slice_chroma out of range");
    }
  }
}

void HLSyntaxReader::xReadChromaQpMapping(SPS* sps)
{
  // A mapping table holds at most one point per QP from -48 to 63.
  static const uint32_t MAX_QP_TABLE_POINTS = MAX_QP + MAX_QP_BD_OFFSET + 1;

  ChromaQpMappingTableParams params;
  params.same_qp_table_for_chroma = xReadFlagValue() != 0;
  // One table covers all chroma components when same_qp_table_for_chroma is set; otherwise three
  // are coded.
  for (int i = 0; i < (params.same_qp_table_for_chroma ? 1 : 3); i++)
  {
    const uint32_t numPointsMinus1 = xReadUvlcValue();
    CHECK(numPointsMinus1 >= MAX_QP_TABLE_POINTS, "num_points_in_qp_table_minus1 out of range");
    params.num_points_in_qp_table_minus1[i] = int(numPointsMinus1);
    // Point arrays are sized to the checked count before values are read into them.
    params.delta_qp_in_val_minus1[i].resize(numPointsMinus1 + 1);
    params.delta_qp_out_val[i].resize(numPointsMinus1 + 1);
    for (uint32_t j = 0; j <= numPointsMinus1; j++)
    {
      params.delta_qp_in_val_minus1[i][j] = int(xReadUvlcValue());
      params.delta_qp_out_val[i][j]       = int(xReadUvlcValue());
    }
  }
  // The tables are derived from these points and the chroma QP offset of the bit depth.
  sps->m_chromaQpMappingTable.setParams(params, sps->m_qpBdOffset[CHANNEL_TYPE_CHROMA]);
  sps->m_chromaQpMappingTable.derivedChromaQPMappingTables();
}

void HLSyntaxReader::xReadSpsToolFlags(SPS* sps)
{
  const int minCbSize = 1 << sps->log2_min_luma_coding_block_size;

  sps->sps_transform_skip_enabled_flag = xReadFlagValue() != 0;
  if (sps->sps_transform_skip_enabled_flag)
  {
    sps->sps_bdpcm_enabled_flag = xReadFlagValue() != 0;
  }
  sps->sps_joint_cbcr_enabled_flag = xReadFlagValue() != 0;
  sps->sps_ref_wraparound_enabled_flag = false;
  // The wraparound flag is coded only for pictures at least a CTU plus two minimum blocks wide,
  // e.g. 144 samples with a 128 CTU and 8-sample blocks; otherwise it stays off.
  if (sps->pic_width_max_in_luma_samples >= sps->m_ctuSize + 2 * minCbSize)
  {
    sps->sps_ref_wraparound_enabled_flag = xReadFlagValue() != 0;
  }
  if (sps->sps_ref_wraparound_enabled_flag)
  {
    // The offset is a modulus of reference positions: never 0, never wider than the picture.
    const uint64_t offset = (uint64_t(xReadUvlcValue()) + 1) << sps->log2_min_luma_coding_block_size;
    // For example, a coded 9 with 8-sample blocks gives an offset of 80.
    CHECK(offset > uint64_t(sps->pic_width_max_in_luma_samples), "sps_ref_wraparound_offset_minus1 out of range");
    sps->m_wraparoundOffset = int(offset);
  }

  sps->sps_temporal_mvp_enabled_flag = xReadFlagValue() != 0;
  // The subblock TMVP flag is read only when temporal MVP is on; the && skips the read otherwise.
  sps->sps_sbtmvp_enabled_flag       = sps->sps_temporal_mvp_enabled_flag && xReadFlagValue() != 0;
  sps->sps_amvr_enabled_flag         = xReadFlagValue() != 0;
  sps->sps_bdof_enabled_flag         = xReadFlagValue() != 0;
  sps->sps_dmvr_enabled_flag         = xReadFlagValue() != 0;
  sps->sps_mmvd_enabled_flag         = xReadFlagValue() != 0;
  sps->sps_cclm_enabled_flag         = xReadFlagValue() != 0;
  // The colocated chroma flag is coded only for 4:2:0.
  if (sps->sps_cclm_enabled_flag && sps->chroma_format_idc == CHROMA_420)
  {
    sps->sps_cclm_colocated_chroma_flag = xReadFlagValue() != 0;
  }
  sps->sps_mts_enabled_flag = xReadFlagValue() != 0;
  if (sps->sps_mts_enabled_flag)
  {
    sps->sps_explicit_mts_intra_enabled_flag = xReadFlagValue() != 0;
    sps->sps_explicit_mts_inter_enabled_flag = xReadFlagValue() != 0;
  }
  sps->sps_lfnst_enabled_flag  = xReadFlagValue() != 0;
  sps->sps_smvd_enabled_flag   = xReadFlagValue() != 0;
  sps->sps_affine_enabled_flag = xReadFlagValue() != 0;
  if (sps->sps_affine_enabled_flag)
  {
    sps->sps_affine_type_flag         = xReadFlagValue() != 0;
    sps->sps_affine_prof_enabled_flag = xReadFlagValue() != 0;
    sps->sps_affine_amvr_enabled_flag = xReadFlagValue() != 0;
  }
  sps->sps_bcw_enabled_flag     = xReadFlagValue() != 0;
  // The palette flag is coded only for 4:4:4 streams.
  sps->sps_palette_enabled_flag = sps->chroma_format_idc == CHROMA_444 && xReadFlagValue() != 0;
  sps->sps_ibc_enabled_flag     = int(xReadFlagValue());
  sps->sps_ciip_enabled_flag    = xReadFlagValue() != 0;
  if (sps->sps_mmvd_enabled_flag)
  {
    sps->sps_fpel_mmvd_enabled_flag = xReadFlagValue() != 0;
  }
  if (sps->sps_bdof_enabled_flag || sps->sps_dmvr_enabled_flag)
  {
    sps->sps_bdof_dmvr_slice_present_flag = xReadFlagValue() != 0;
  }
  sps->sps_triangle_enabled_flag = xReadFlagValue() != 0;
  sps->sps_mip_enabled_flag      = xReadFlagValue() != 0;
  sps->sps_sbt_enabled_flag      = xReadFlagValue() != 0;
  if (sps->sps_sbt_enabled_flag)
  {
    // Either 64 or 32, never above the largest transform: a flag of 1 with 32-sample transforms
    // gives 32.
    sps->m_maxSbtSize = uint8_t(std::min(xReadFlagValue() ? 64 : 32, 1 << sps->m_log2MaxTbSize));
  }
  sps->sps_lmcs_enabled_flag = xReadFlagValue() != 0;
  sps->sps_isp_enabled_flag  = xReadFlagValue() != 0;
  sps->sps_ladf_enabled_flag = xReadFlagValue() != 0;
  if (sps->sps_ladf_enabled_flag)
  {
    xReadLadf(sps);
  }
}

void HLSyntaxReader::xReadLadf(SPS* sps)
{
  // Two bits give 2 to 5 intervals; interval 0 codes only its QP offset.
  sps->setLadfNumIntervals(int(xReadCodeValue(2)) + 2);
  sps->setLadfQpOffset(xReadSvlcValue(), 0);
  for (int k = 1; k < sps->getLadfNumIntervals(); k++)
  {
    sps->setLadfQpOffset(xReadSvlcValue(), k);
    // Each later interval's lower bound is the previous bound plus the coded delta plus 1.
    const uint32_t deltaThresholdMinus1 = xReadUvlcValue();
    // Thresholds are sample values; wrapping arithmetic keeps a corrupt delta defined.
    sps->setLadfIntervalLowerBound(int(uint32_t(sps->getLadfIntervalLowerBound(k - 1)) + deltaThresholdMinus1 + 1u), k);
  }
}

void HLSyntaxReader::xReadSpsExtension(SPS* sps)
{
  // Eight extension-kind flags follow; only the first, the range extension, has syntax read here.
  sps->sps_extension_present_flag = int(xReadFlagValue());
  if (!sps->sps_extension_present_flag)
  {
    return;
  }
  bool extensionFlags[8];
  for (bool& flag: extensionFlags)
  {
    flag = xReadFlagValue() != 0;
  }
  bool extensionData = false;
  for (int k = 0; k < 8; k++)
  {
    if (!extensionFlags[k])
    {
      continue;
    }
    if (k == 0)
    {
      SPSRExt& ext = sps->m_spsRangeExtension;
      // Range extension flags are read in fixed order.
      for (bool* flag: { &ext.transform_skip_rotation_enabled_flag, &ext.transform_skip_context_enabled_flag,
                         &ext.implicit_rdpcm_enabled_flag, &ext.explicit_rdpcm_enabled_flag,
                         &ext.extended_precision_processing_flag, &ext.intra_smoothing_disabled_flag,
                         &ext.high_precision_offsets_enabled_flag, &ext.persistent_rice_adaptation_enabled_flag,
                         &ext.cabac_bypass_alignment_enabled_flag })
      {
        *flag = xReadFlagValue() != 0;
      }
    }
    // Unlike the PPS, any set kind (the range extension too) leaves extension data to skip.
    extensionData = true;
  }
  // Data bits of the extension are read and dropped.
  if (extensionData)
  {
    while (xMoreRbspData())
    {
      xReadFlagValue();   // sps_extension_data_flag
    }
  }
}

// ---------------------------------------------------------------------------
// PPS
// ---------------------------------------------------------------------------

void HLSyntaxReader::parsePPS(PPS* pps, ParameterSetManager* manager)
{
  const uint32_t ppsId = xReadUvlcValue();
  // The PPS id may be at most 63 and the SPS id at most 15.
  CHECK(ppsId > 63, "PPS id exceeds boundary (63)");
  pps->pps_pic_parameter_set_id = int(ppsId);
  const uint32_t spsId = xReadUvlcValue();
  CHECK(spsId > 15, "SPS id exceeds boundary (15)");
  pps->pps_seq_parameter_set_id = int(spsId);
  // Tile sizes, virtual boundaries and the range extension depend on the SPS.
  const SPS* sps = manager->getSPS(int(spsId));
  // The SPS must already be stored, since the tile grid and boundaries below are sized from it.
  CHECK(sps == nullptr, "The SPS " << spsId << " of the PPS has not been received");

  pps->output_flag_present_flag    = xReadFlagValue() != 0;
  pps->num_extra_slice_header_bits = int(xReadCodeValue(3));
  pps->cabac_init_present_flag     = xReadFlagValue() != 0;
  // Default active reference counts range from 1 to 15 for each list.
  for (int l = 0; l < 2; l++)
  {
    const uint32_t numRefIdxDefaultActiveMinus1 = xReadUvlcValue();
    CHECK(numRefIdxDefaultActiveMinus1 > 14, "Invalid code read");
    pps->num_ref_idx_default_active[l] = int(numRefIdxDefaultActiveMinus1) + 1;
  }
  pps->rpl1_idx_present_flag       = xReadFlagValue() != 0;
  pps->init_qp_minus26             = xReadSvlcValue();
  pps->constrained_intra_pred_flag = xReadFlagValue() != 0;
  pps->cu_qp_delta_enabled_flag    = xReadFlagValue() != 0;
  // The subdivision is read only when CU QP deltas are on; otherwise it is 0.
  pps->cu_qp_delta_subdiv          = pps->cu_qp_delta_enabled_flag ? int(xReadUvlcValue()) : 0;

  pps->pps_cb_qp_offset = xReadSvlcValue();
  // Each chroma offset is limited to -12..12.
  CHECK(pps->pps_cb_qp_offset < -12 || pps->pps_cb_qp_offset > 12, "Invalid Cb QP offset");
  pps->pps_cr_qp_offset = xReadSvlcValue();
  CHECK(pps->pps_cr_qp_offset < -12 || pps->pps_cr_qp_offset > 12, "Invalid Cr QP offset");
  pps->pps_joint_cbcr_qp_offset = xReadSvlcValue();
  CHECK(pps->pps_joint_cbcr_qp_offset < -12 || pps->pps_joint_cbcr_qp_offset > 12, "Invalid CbCr QP offset");

  pps->pps_slice_chroma_qp_offsets_present_flag = xReadFlagValue() != 0;
  pps->pps_weighted_pred_flag                   = xReadFlagValue() != 0;
  pps->pps_weighted_bipred_flag                 = xReadFlagValue() != 0;
  pps->transquant_bypass_enabled_flag           = xReadFlagValue() != 0;

  pps->single_tile_in_pic_flag = xReadFlagValue() != 0;
  // A single tile is a single brick holding one rectangular slice that starts and ends at brick 0.
  if (pps->single_tile_in_pic_flag)
  {
    pps->single_brick_per_slice_flag = true;
    pps->rect_slice_flag             = true;
    pps->topLeftBrickIdx             = { 0 };
    pps->bottomRightBrickIdx         = { 0 };
  }
  else
  {
    // Order matters: bricks are read against the tile rows, and rectangular slices against the
    // brick count.
    xReadTiles(pps, sps);
    xReadBricks(pps, sps);
    pps->single_brick_per_slice_flag = xReadFlagValue() != 0;
    if (pps->single_brick_per_slice_flag)
    {
      // With one brick per slice, slice i spans exactly brick i.
      pps->rect_slice_flag = true;
      pps->topLeftBrickIdx.resize(size_t(pps->NumBricksInPic));
      for (int i = 0; i < pps->NumBricksInPic; i++)
      {
        pps->topLeftBrickIdx[size_t(i)] = i;
      }
      pps->bottomRightBrickIdx = pps->topLeftBrickIdx;
    }
    else
    {
      pps->rect_slice_flag = xReadFlagValue() != 0;
      if (pps->rect_slice_flag)
      {
        xReadRectSlices(pps, sps);
      }
    }
    pps->loop_filter_across_bricks_enabled_flag = xReadFlagValue() != 0;
    // The slice-boundary flag is read only when filtering across bricks is enabled.
    if (pps->loop_filter_across_bricks_enabled_flag)
    {
      pps->loop_filter_across_slices_enabled_flag = xReadFlagValue() != 0;
    }
  }
  // Slice ids exist only for rectangular slices; parseSliceAddress looks slices up by them.
  if (pps->rect_slice_flag)
  {
    xReadSliceIds(pps);
  }

  pps->entropy_coding_sync_enabled_flag       = xReadFlagValue() != 0;
  pps->deblocking_filter_control_present_flag = xReadFlagValue() != 0;
  if (pps->deblocking_filter_control_present_flag)
  {
    pps->deblocking_filter_override_enabled_flag = xReadFlagValue() != 0;
    pps->pps_deblocking_filter_disabled_flag     = xReadFlagValue() != 0;
    if (!pps->pps_deblocking_filter_disabled_flag)
    {
      pps->pps_beta_offset_div2 = xReadSvlcValue();
      pps->pps_tc_offset_div2   = xReadSvlcValue();
    }
  }
  xReadVirtualBoundaries(pps, sps);

  pps->pps_scaling_list_data_present_flag = xReadFlagValue() != 0;
  if (pps->pps_scaling_list_data_present_flag)
  {
    parseScalingList(&pps->scalingList);
  }
  const uint32_t log2ParMrgLevelMinus2 = xReadUvlcValue();
  // The merge level is a shift of positions within a CTU.
  CHECK(log2ParMrgLevelMinus2 + 2 > uint32_t(floorLog2(uint32_t(sps->m_ctuSize))),
        "log2_parallel_merge_level_minus2 out of range");
  // With a 128 CTU the log2 level may reach 7, so the coded value may reach 5.
  pps->log2_parallel_merge_level_minus2    = int(log2ParMrgLevelMinus2);
  pps->slice_header_extension_present_flag = xReadFlagValue() != 0;

  pps->pps_extension_present_flag = xReadFlagValue() != 0;
  if (pps->pps_extension_present_flag)
  {
    bool extensionFlags[8];
    for (bool& flag: extensionFlags)
    {
      flag = xReadFlagValue() != 0;
    }
    // The range extension needs the SPS for its transform-skip bound.
    if (extensionFlags[0])
    {
      xReadPpsRangeExtension(pps, sps);
    }
    // Only the kinds this decoder does not know are followed by extension data.
    if (std::any_of(extensionFlags + 1, extensionFlags + 8, [](bool f) { return f; }))
    {
      while (xMoreRbspData())
      {
        xReadFlagValue();   // pps_extension_data_flag
      }
    }
  }
  xReadRbspTrailingBits();
}

// Sizes in CTUs of the columns (or rows) of a grid: explicit sizes for all
// but the last, which takes the rest.
static std::vector<int> tileSizes(const std::vector<int>& explicitSizes, int total)
{
  // Explicit sizes {3, 4} with 10 CTUs give {3, 4, 3}; an empty list gives the whole side as one
  // size.
  std::vector<int> sizes = explicitSizes;
  int              used  = 0;
  for (int s: explicitSizes)
  {
    used += s;
  }
  sizes.push_back(total - used);
  return sizes;
}

void HLSyntaxReader::xReadTiles(PPS* pps, const SPS* sps)
{
  const int ctuSize    = sps->m_ctuSize;
  // Picture size in CTUs, rounded up: 1920 samples with a 128 CTU give 15.
  const int widthInCtus  = (sps->pic_width_max_in_luma_samples + ctuSize - 1) / ctuSize;
  const int heightInCtus = (sps->pic_height_max_in_luma_samples + ctuSize - 1) / ctuSize;

  pps->uniform_tile_spacing_flag = xReadFlagValue() != 0;
  // Cleared first; only the explicit sizes, never the last column or row, are stored here.
  pps->tileColumnWidth.clear();
  pps->tileRowHeight.clear();
  if (pps->uniform_tile_spacing_flag)
  {
    const uint32_t colsWidthMinus1  = xReadUvlcValue();
    const uint32_t rowsHeightMinus1 = xReadUvlcValue();
    // Only a size whose + 1 does not fit is refused.
    CHECK(colsWidthMinus1 >= uint32_t(INT32_MAX), "tile_cols_width_minus1 out of range");
    CHECK(rowsHeightMinus1 >= uint32_t(INT32_MAX), "tile_rows_height_minus1 out of range");
    pps->tile_cols_width_minus1  = int(colsWidthMinus1);
    pps->tile_rows_height_minus1 = int(rowsHeightMinus1);
    // Every column is tile_cols_width_minus1 + 1 CTUs wide but the last,
    // which takes the rest; the grid follows from the picture size, and a
    // size of the picture or more gives one column (row).
    const int colWidth  = std::min(int(colsWidthMinus1), std::max(widthInCtus - 1, 0)) + 1;
    // With 15 CTUs and a coded width of 3, columns are 4 wide: 4 columns, 3 stored widths, and the
    // last takes 3. A coded 20 is clamped to 15 and yields one column.
    const int rowHeight = std::min(int(rowsHeightMinus1), std::max(heightInCtus - 1, 0)) + 1;
    const int numCols   = (widthInCtus + colWidth - 1) / colWidth;
    const int numRows   = (heightInCtus + rowHeight - 1) / rowHeight;
    pps->num_tile_columns_minus1 = numCols - 1;
    pps->num_tile_rows_minus1    = numRows - 1;
    pps->tileColumnWidth.assign(size_t(numCols - 1), colWidth);
    pps->tileRowHeight.assign(size_t(numRows - 1), rowHeight);
  }
  else
  {
    const uint32_t numColsMinus1 = xReadUvlcValue();
    const uint32_t numRowsMinus1 = xReadUvlcValue();
    // A non-uniform grid must have at least two tiles; the product is taken in 64 bits.
    CHECK((uint64_t(numColsMinus1) + 1) * (uint64_t(numRowsMinus1) + 1) < 2,
          "tile colums * rows must be > 1 when explicitly signalled.");
    CHECK(numColsMinus1 >= uint32_t(widthInCtus), "num_tile_columns_minus1 exceeds the picture width");
    CHECK(numRowsMinus1 >= uint32_t(heightInCtus), "num_tile_rows_minus1 exceeds the picture height");
    pps->num_tile_columns_minus1 = int(numColsMinus1);
    pps->num_tile_rows_minus1    = int(numRowsMinus1);
    // Each explicit size leaves at least one CTU for every later column (row).
    int remaining = widthInCtus;
    // With 15 CTUs in 4 columns, the first explicit width may be at most 12, leaving one CTU for
    // each of the three after it.
    for (uint32_t i = 0; i < numColsMinus1; i++)
    {
      const uint32_t widthMinus1 = xReadUvlcValue();
      CHECK(uint64_t(widthMinus1) + 1 > uint64_t(remaining) - (numColsMinus1 - i),
            "tile_column_width_minus1 exceeds the picture width");
      pps->tileColumnWidth.push_back(int(widthMinus1) + 1);
      remaining -= int(widthMinus1) + 1;
    }
    remaining = heightInCtus;
    for (uint32_t i = 0; i < numRowsMinus1; i++)
    {
      const uint32_t heightMinus1 = xReadUvlcValue();
      CHECK(uint64_t(heightMinus1) + 1 > uint64_t(remaining) - (numRowsMinus1 - i),
            "tile_row_height_minus1 exceeds the picture height");
      pps->tileRowHeight.push_back(int(heightMinus1) + 1);
      remaining -= int(heightMinus1) + 1;
    }
  }
}

void HLSyntaxReader::xReadBricks(PPS* pps, const SPS* sps)
{
  const int ctuSize      = sps->m_ctuSize;
  const int heightInCtus = (sps->pic_height_max_in_luma_samples + ctuSize - 1) / ctuSize;
  // Complete row heights, the implicit last one included, for looking up each tile's height.
  const std::vector<int> rowHeights = tileSizes(pps->tileRowHeight, heightInCtus);
  const int numCols = pps->num_tile_columns_minus1 + 1;

  pps->brick_splitting_present_flag = xReadFlagValue() != 0;
  // NumBricksInPic holds the tile count here; the per-tile split arrays are sized to it and reset
  // even when no splitting is coded.
  pps->NumBricksInPic = numCols * (pps->num_tile_rows_minus1 + 1);
  const size_t numTiles = size_t(pps->NumBricksInPic);
  pps->brick_split_flag.assign(numTiles, false);
  pps->uniform_brick_spacing_flag.assign(numTiles, false);
  pps->brick_height_minus1.assign(numTiles, 0);
  pps->num_brick_rows_minus1.assign(numTiles, 0);
  pps->brick_row_height_minus1.assign(numTiles, {});
  if (!pps->brick_splitting_present_flag)
  {
    return;
  }
  for (size_t i = 0; i < numTiles; i++)
  {
    // Tiles are in raster order, so tile i lies in row i / numCols: with 3 columns, tile 4 is in
    // row 1.
    const uint32_t tileHeight = uint32_t(rowHeights[i / size_t(numCols)]);
    pps->brick_split_flag[i] = xReadFlagValue() != 0;
    if (!pps->brick_split_flag[i])
    {
      continue;
    }
    pps->uniform_brick_spacing_flag[i] = xReadFlagValue() != 0;
    if (pps->uniform_brick_spacing_flag[i])
    {
      const uint32_t heightMinus1 = xReadUvlcValue();
      // A uniform brick must be shorter than its tile.
      CHECK(heightMinus1 >= tileHeight, "brick_height_minus1 exceeds the tile height");
      pps->brick_height_minus1[i] = int(heightMinus1);
      continue;
    }
    const uint32_t numRowsMinus1 = xReadUvlcValue();
    CHECK(numRowsMinus1 >= tileHeight, "num_brick_rows_minus1 exceeds the tile height");
    pps->num_brick_rows_minus1[i] = int(numRowsMinus1);
    // Every brick row keeps at least one CTU, the implicit last one included.
    uint32_t remaining = tileHeight;
    for (uint32_t j = 0; j < numRowsMinus1; j++)
    {
      const uint32_t rowHeightMinus1 = xReadUvlcValue();
      CHECK(uint64_t(rowHeightMinus1) + 1 > uint64_t(remaining) - (numRowsMinus1 - j),
            "brick_row_height_minus1 exceeds the tile height");
      // Explicit brick rows are stored minus 1; the last row is implicit and takes what remains.
      pps->brick_row_height_minus1[i].push_back(int(rowHeightMinus1));
      remaining -= rowHeightMinus1 + 1;
    }
  }
}

// Number of bricks the tile grid and brick splits of a PPS make.
static int countBricks(const PPS* pps, const std::vector<int>& rowHeights)
{
  // Unsplit tiles count 1. Uniformly split tiles count their bricks rounded up, e.g. a 10-CTU tile
  // row with brick height 3 gives 4; explicitly split tiles count their coded rows.
  const int numCols = pps->num_tile_columns_minus1 + 1;
  int       count   = 0;
  for (size_t i = 0; i < size_t(pps->NumBricksInPic); i++)
  {
    if (!pps->brick_splitting_present_flag || !pps->brick_split_flag[i])
    {
      count++;
    }
    else if (pps->uniform_brick_spacing_flag[i])
    {
      const int h = pps->brick_height_minus1[i] + 1;
      count += (rowHeights[i / size_t(numCols)] + h - 1) / h;
    }
    else
    {
      count += pps->num_brick_rows_minus1[i] + 1;
    }
  }
  return count;
}

void HLSyntaxReader::xReadRectSlices(PPS* pps, const SPS* sps)
{
  // The tile grid and the brick splits are complete here; the brick count bounds the slice lists.
  const int      heightInCtus = (sps->pic_height_max_in_luma_samples + sps->m_ctuSize - 1) / sps->m_ctuSize;
  // Bricks are counted from the complete grid just read; each slice must hold at least one brick.
  const uint32_t numBricks    = uint32_t(countBricks(pps, tileSizes(pps->tileRowHeight, heightInCtus)));

  const uint32_t numSlicesMinus1 = xReadUvlcValue();
  CHECK(numSlicesMinus1 >= numBricks, "num_slices_in_pic_minus1 exceeds the number of bricks");
  pps->num_slices_in_pic_minus1 = int(numSlicesMinus1);
  // The arrays are sized to the slice count and zeroed, which fixes slice 0's top-left brick at 0.
  pps->topLeftBrickIdx.assign(size_t(numSlicesMinus1) + 1, 0);
  pps->bottomRightBrickIdx.assign(size_t(numSlicesMinus1) + 1, 0);

  // Brick indices are coded with the bits of the tile count.
  const uint64_t numTiles = uint64_t(pps->num_tile_columns_minus1 + 1) * uint64_t(pps->num_tile_rows_minus1 + 1);
  // For example, 6 tiles give 3-bit indices.
  const uint32_t b0       = uint32_t(ceilLog2(numTiles));
  for (uint32_t i = 0; i <= numSlicesMinus1; i++)
  {
    uint32_t bits = b0;
    if (i > 0)
    {
      const uint32_t topLeft = xReadCodeValue(b0);
      CHECK(topLeft >= numBricks, "top_left_brick_idx exceeds the number of bricks");
      pps->topLeftBrickIdx[i] = int(topLeft);
      // Later deltas use the bits of the tiles left after the top-left brick, at least 1: with 6
      // tiles, a top-left of 4 leaves 2 and takes 1 bit, a top-left of 1 leaves 5 and takes 3
      // bits.
      bits = uint32_t(ceilLog2(std::max<uint32_t>(uint32_t(numTiles) - topLeft, 2)));
    }
    // The bottom-right brick is the top-left plus the delta, summed in 64 bits.
    const uint64_t bottomRight = uint64_t(pps->topLeftBrickIdx[i]) + xReadCodeValue(bits);
    CHECK(bottomRight >= numBricks, "bottom_right_brick_idx_delta exceeds the number of bricks");
    pps->bottomRightBrickIdx[i] = int(bottomRight);
  }
}

void HLSyntaxReader::xReadSliceIds(PPS* pps)
{
  // The count comes from num_slices_in_pic_minus1.
  const size_t numSlices = size_t(pps->num_slices_in_pic_minus1) + 1;
  pps->signalled_slice_id_flag = xReadFlagValue() != 0;
  pps->slice_id.resize(numSlices);
  if (pps->signalled_slice_id_flag)
  {
    const uint32_t lengthMinus1 = xReadUvlcValue();
    // Ids are at most 32 bits wide.
    CHECK(lengthMinus1 > 31, "signalled_slice_id_length_minus1 exceeds 31");
    pps->signalled_slice_id_length_minus1 = int(lengthMinus1);
    for (size_t i = 0; i < numSlices; i++)
    {
      pps->slice_id[i] = int(xReadCodeValue(lengthMinus1 + 1));
    }
  }
  else
  {
    for (size_t i = 0; i < numSlices; i++)
    {
      // Without signalled ids, each slice's id is its index.
      pps->slice_id[i] = int(i);
    }
  }
}

void HLSyntaxReader::xReadVirtualBoundaries(PPS* pps, const SPS* sps)
{
  pps->pps_loop_filter_across_virtual_boundaries_disabled_flag = xReadFlagValue() != 0;
  if (!pps->pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    return;
  }
  // Positions are coded in units of 8 samples; the widths follow the
  // floating-point expression of the format.
  const uint32_t bitsX = uint32_t(std::ceil(std::log2(double(sps->pic_width_max_in_luma_samples)) - 3));
  // For a 1920-wide picture, log2 is about 10.91; minus 3 and rounded up, that gives 8 bits.
  // Positions are then multiplied by 8.
  const uint32_t bitsY = uint32_t(std::ceil(std::log2(double(sps->pic_height_max_in_luma_samples)) - 3));
  // The 2-bit counts allow at most 3 boundaries per direction.
  pps->pps_num_ver_virtual_boundaries = xReadCodeValue(2);
  for (unsigned i = 0; i < pps->pps_num_ver_virtual_boundaries; i++)
  {
    pps->setVirtualBoundaryPosX(i, xReadCodeValue(bitsX) << 3);
  }
  pps->pps_num_hor_virtual_boundaries = xReadCodeValue(2);
  for (unsigned i = 0; i < pps->pps_num_hor_virtual_boundaries; i++)
  {
    pps->setVirtualBoundaryPosY(i, xReadCodeValue(bitsY) << 3);
  }
}

void HLSyntaxReader::xReadPpsRangeExtension(PPS* pps, const SPS* sps)
{
  PPSRExt& ext = pps->rangeExtension;
  // The transform-skip size is coded only when the SPS enables transform skip, and it may not
  // exceed the largest transform.
  if (sps->sps_transform_skip_enabled_flag)
  {
    const uint32_t log2MaxTsSizeMinus2 = xReadUvlcValue();
    // A transform-skip block is a transform block; its size is a shift.
    CHECK(log2MaxTsSizeMinus2 + 2 > uint32_t(sps->m_log2MaxTbSize), "log2_max_transform_skip_block_size_minus2 out of range");
    ext.log2MaxTransformSkipBlockSize = int(log2MaxTsSizeMinus2) + 2;
  }
  ext.cross_component_prediction_enabled_flag = xReadFlagValue() != 0;
  const bool listEnabled = xReadFlagValue() != 0;   // chroma_qp_offset_list_enabled_flag
  if (!listEnabled)
  {
    // Without a list, depth and length are 0, so slice headers read no chroma QP adjustment flag.
    ext.diff_cu_chroma_qp_offset_depth = 0;
    ext.chromaQpOffsetListLen          = 0;
  }
  else
  {
    ext.diff_cu_chroma_qp_offset_depth = int(xReadUvlcValue());
    const uint32_t lenMinus1 = xReadUvlcValue();
    CHECK(lenMinus1 > 5, "Table size exceeds maximum");
    // Entries are stored from index 1; there are up to 6 of them, each of three offsets limited to
    // -12..12.
    for (int i = 0; i <= int(lenMinus1); i++)
    {
      int offsets[3];
      for (int& offset: offsets)
      {
        offset = xReadSvlcValue();
        CHECK(offset < -12 || offset > 12, "Invalid chroma QP offset");
      }
      ext.setChromaQpOffsetListEntry(i + 1, offsets[0], offsets[1], offsets[2]);
    }
    // The length the entries left in ext must equal the coded count.
    CHECK(ext.chromaQpOffsetListLen != int(lenMinus1) + 1, "Invalid chroma QP offset list lenght");
  }
  ext.log2_sao_offset_scale_luma   = int(xReadUvlcValue());
  ext.log2_sao_offset_scale_chroma = int(xReadUvlcValue());
}

// ---------------------------------------------------------------------------
// Slice header
// ---------------------------------------------------------------------------

uint32_t HLSyntaxReader::parseSlicePpsId(Slice* slice)
{
  // For random-access pictures the no-output-of-prior-pictures flag comes first; the id is
  // returned unchecked for the caller to bound.
  if (slice->getRapPicFlag())
  {
    slice->setNoOutputPriorPicsFlag(xReadFlagValue() != 0);
  }
  return xReadUvlcValue();
}

void HLSyntaxReader::parseSliceHeader(Slice* slice, ParameterSetManager* manager, int prevTemporalLayer0Poc)
{
  const uint32_t ppsId = parseSlicePpsId(slice);
  // An id past the store and an unknown PPS both end as null and fail the check.
  PPS*           pps   = ppsId < uint32_t(MAX_NUM_PPS) ? manager->getPPS(int(ppsId)) : nullptr;
  CHECK(pps == nullptr, "Invalid PPS");
  slice->setPPSId(int(ppsId));
  SPS* sps = manager->getSPS(pps->pps_seq_parameter_set_id);
  CHECK(sps == nullptr, "Invalid SPS");
  const bool hasChroma = sps->chroma_format_idc != CHROMA_400;

  // The address comes first, read against the PPS's slice layout.
  parseSliceAddress(slice, pps);
  for (int i = 0; i < pps->num_extra_slice_header_bits; i++)
  {
    xReadFlagValue();   // slice_reserved_flag
  }
  const uint32_t sliceType = xReadUvlcValue();
  // The slice type selects rows of per-type tables further on.
  CHECK(sliceType > uint32_t(I_SLICE), "Invalid slice type " << sliceType);
  slice->setSliceType(SliceType(sliceType));
  const bool isI = sliceType == I_SLICE;
  const bool isP = sliceType == P_SLICE;
  const bool isB = sliceType == B_SLICE;
  if (pps->output_flag_present_flag)
  {
    slice->setPicOutputFlag(xReadFlagValue() != 0);
  }
  else
  {
    // Without the PPS flag, every picture is output.
    slice->setPicOutputFlag(true);
  }

  const uint32_t pocLsb = xReadCodeValue(uint32_t(sps->log2_max_pic_order_cnt_lsb));
  const bool     isIdr  = slice->getNalUnitType() == NAL_UNIT_CODED_SLICE_IDR_W_RADL
                     || slice->getNalUnitType() == NAL_UNIT_CODED_SLICE_IDR_N_LP;
  // An IDR without coded lists takes its LSBs as its POC and gets empty local lists; other slices
  // derive the POC from the previous temporal-layer-0 picture.
  if (isIdr && !sps->sps_idr_rpl_present_flag)
  {
    slice->setPOC(int(pocLsb));
    *slice->getLocalRPL0() = ReferencePictureList();
    *slice->getLocalRPL1() = ReferencePictureList();
    slice->setRPL0(slice->getLocalRPL0());
    slice->setRPL1(slice->getLocalRPL1());
  }
  else
  {
    slice->setPOC(xDerivePoc(sps, pocLsb, prevTemporalLayer0Poc));
    xReadSliceRefPicLists(slice, sps, pps);
  }

  // A switch the sets leave unread is off: the slice object may still hold
  // the value of a slice of an earlier picture, coded under other sets.
  slice->setSaoEnabledFlag(CHANNEL_TYPE_LUMA, sps->sps_sao_enabled_flag && xReadFlagValue() != 0);
  slice->setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, sps->sps_sao_enabled_flag && hasChroma && xReadFlagValue() != 0);
  const bool alfEnabled = sps->sps_alf_enabled_flag && xReadFlagValue() != 0;
  slice->setTileGroupAlfEnabledFlag(COMPONENT_Y, alfEnabled);
  std::vector<int> apsIds;
  int              chromaIdc = 0;
  if (alfEnabled)
  {
    // Up to 7 luma APS ids, 3 bits each.
    apsIds.resize(xReadCodeValue(3));
    for (int& id: apsIds)
    {
      id = int(xReadCodeValue(3));
    }
    if (hasChroma)
    {
      // A chroma idc of 1 enables Cb, 2 enables Cr and 3 enables both, as the two setters below
      // derive.
      chromaIdc = int(truncatedUnaryEqProb(3));
    }
  }
  slice->setTileGroupNumAps(int(apsIds.size()));
  slice->setAlfAPSIdsLuma(apsIds);
  slice->setTileGroupAlfChromaIdc(chromaIdc);
  slice->setTileGroupAlfEnabledFlag(COMPONENT_Cb, (chromaIdc & 1) != 0);
  slice->setTileGroupAlfEnabledFlag(COMPONENT_Cr, chromaIdc > 1);
  // A chroma APS id is coded only when some chroma ALF is on; it is -1 otherwise.
  slice->setTileGroupApsIdChroma(chromaIdc != 0 ? int(xReadCodeValue(3)) : -1);
  if (isIdr)
  {
    // Overrides whatever the list parsing set: an IDR never uses temporal MVP.
    slice->setEnableTMVPFlag(false);
  }

  if (!isI)
  {
    // Active counts depend on the structures chosen above, so the lists are read first.
    xReadActiveRefCounts(slice, pps);
  }
  if (isB)
  {
    slice->setMvdL1ZeroFlag(xReadFlagValue() != 0);
  }
  if (pps->cabac_init_present_flag && !isI)
  {
    const bool cabacInitFlag = xReadFlagValue() != 0;
    slice->setCabacInitFlag(cabacInitFlag);
    // The flag swaps the tables: a P slice with the flag uses the B tables, and a B slice with it
    // the P tables.
    slice->setEncCABACTableIdx((isB && cabacInitFlag) || (isP && !cabacInitFlag) ? P_SLICE : B_SLICE);
  }
  else
  {
    slice->setCabacInitFlag(false);
  }
  if (slice->getEnableTMVPFlag())
  {
    // P slices always take the collocated picture from list 0; the index is read only with more
    // than one active reference.
    slice->setColFromL0Flag(isB ? xReadFlagValue() != 0 : true);
    slice->setColRefIdx(0);
    const int numActive = slice->getNumRefIdx(slice->getColFromL0Flag() ? REF_PIC_LIST_0 : REF_PIC_LIST_1);
    if (!isI && numActive > 1)
    {
      const uint32_t colRefIdx = xReadUvlcValue();
      CHECK(colRefIdx >= uint32_t(numActive), "collocated_ref_idx exceeds the active references");
      slice->setColRefIdx(colRefIdx);
    }
  }
  if ((pps->pps_weighted_pred_flag && isP) || (pps->pps_weighted_bipred_flag && isB))
  {
    parsePredWeightTable(slice, sps);
    slice->initWpScaling(sps);
  }
  else if (!isI)
  {
    // Without weighted prediction, the present flags of every active reference are cleared, so all
    // of them count as unweighted.
    for (int l = 0; l < (isB ? 2 : 1); l++)
    {
      for (int i = 0; i < slice->getNumRefIdx(RefPicList(l)); i++)
      {
        WPScalingParam* wp = nullptr;
        slice->getWpScaling(RefPicList(l), i, wp);
        for (int c = 0; c < MAX_NUM_COMPONENT; c++)
        {
          wp[c].presentFlag = false;
        }
      }
    }
  }

  slice->setDepQuantEnabledFlag(xReadFlagValue() != 0);
  // Sign hiding is read only when dependent quantisation is off.
  slice->setSignDataHidingEnabledFlag(!slice->getDepQuantEnabledFlag() && xReadFlagValue() != 0);
  slice->setPartitionConstraintsOverrideFlag(sps->partition_constraints_override_enabled_flag && xReadFlagValue() != 0);
  if (slice->getPartitionConstraintsOverrideFlag())
  {
    xReadSlicePartitionLimits(slice, sps);
  }
  xReadSliceMergeCands(slice, sps);
  if (sps->sps_joint_cbcr_enabled_flag)
  {
    slice->setJointCbCrSignFlag(xReadFlagValue() != 0);
  }
  else
  {
    slice->setJointCbCrSignFlag(false);
  }
  xReadSliceQp(slice, sps, pps);
  // The adjustment flag is read only when the PPS has a chroma QP offset list.
  slice->setUseChromaQpAdj(pps->rangeExtension.chromaQpOffsetListLen > 0 && xReadFlagValue() != 0);
  xReadSliceDeblocking(slice, pps);

  const bool saoOn = sps->sps_sao_enabled_flag
                     && (slice->getSaoEnabledFlag(CHANNEL_TYPE_LUMA)
                         || (hasChroma && slice->getSaoEnabledFlag(CHANNEL_TYPE_CHROMA)));
  // The cross-slice flag is coded only when the PPS allows it and some filter runs; otherwise it
  // copies the PPS switch.
  if (pps->loop_filter_across_slices_enabled_flag && (saoOn || !slice->getDeblockingFilterDisable()))
  {
    slice->setLFCrossSliceBoundaryFlag(xReadFlagValue() != 0);
  }
  else
  {
    slice->setLFCrossSliceBoundaryFlag(pps->loop_filter_across_slices_enabled_flag);
  }
  slice->setLmcsEnabledFlag(sps->sps_lmcs_enabled_flag && xReadFlagValue() != 0);
  // The LMCS APS id takes 2 bits; it is -1 when LMCS is off.
  slice->setLmcsAPSId(slice->getLmcsEnabledFlag() ? int(xReadCodeValue(2)) : -1);
  slice->setLmcsChromaResidualScaleFlag(slice->getLmcsEnabledFlag() && hasChroma && xReadFlagValue() != 0);
  // Clipping ranges are set only with the picture's first slice.
  if (slice->getSliceAddress() == 0)
  {
    slice->setDefaultClpRng(*sps);
  }
  if (pps->slice_header_extension_present_flag)
  {
    // Extension bytes are skipped by count.
    const uint32_t length = xReadUvlcValue();
    for (uint32_t i = 0; i < length; i++)
    {
      xReadCodeValue(8);   // slice_header_extension_data_byte
    }
  }
  // Entry points come last; after them the reader stands at the slice data, byte-aligned.
  xReadEntryPoints(slice, sps, pps);
}

void HLSyntaxReader::parseSliceAddress(Slice* slice, const PPS* pps)
{
  if (pps->rect_slice_flag)
  {
    // The id length is either signalled or enough bits for the slice count, at least 1: 5 slices
    // give 3 bits and 1 slice gives 1 bit.
    const uint32_t numBits = pps->signalled_slice_id_flag
                               ? uint32_t(pps->signalled_slice_id_length_minus1) + 1
                               : uint32_t(std::max(1, ceilLog2(uint64_t(pps->num_slices_in_pic_minus1) + 1)));
    const int sliceId = int(xReadCodeValue(numBits));
    // The slice is found by its id, and its first and last bricks come from the PPS slice lists.
    const auto found  = std::find(pps->slice_id.begin(), pps->slice_id.end(), sliceId);
    const size_t idx  = size_t(found - pps->slice_id.begin());
    CHECK(found == pps->slice_id.end() || idx >= pps->topLeftBrickIdx.size() || idx >= pps->bottomRightBrickIdx.size(),
          "slice_address " << sliceId << " matches no slice of the PPS");
    slice->setSliceAddress(uint32_t(pps->topLeftBrickIdx[idx]));
    slice->setLastBrickIdx(uint32_t(pps->bottomRightBrickIdx[idx]));
  }
  else if (pps->NumBricksInPic > 1)
  {
    // A raster-scan address over bricks, read only when there is more than one: 6 bricks take 3
    // bits.
    const uint32_t address = xReadCodeValue(uint32_t(ceilLog2(uint64_t(pps->NumBricksInPic))));
    CHECK(address >= uint32_t(pps->NumBricksInPic), "slice_address exceeds the number of bricks");
    slice->setSliceAddress(address);
  }
  if (pps->single_brick_per_slice_flag)
  {
    slice->setNumBricksInSlice(1);
  }
  else if (!pps->rect_slice_flag)
  {
    // The count is coded minus 1; the last brick is address + count - 1, computed in 64 bits.
    const uint32_t numBricksMinus1 = xReadUvlcValue();
    const uint64_t lastBrick       = uint64_t(slice->getSliceAddress()) + numBricksMinus1;
    CHECK(lastBrick >= uint64_t(std::max(pps->NumBricksInPic, 1)), "num_bricks_in_slice_minus1 exceeds the number of bricks");
    slice->setNumBricksInSlice(numBricksMinus1 + 1);
    slice->setLastBrickIdx(uint32_t(lastBrick));
  }
  // The first brick is always the address, whatever the layout.
  slice->setFirstBrickIdx(slice->getSliceAddress());
}

int HLSyntaxReader::xDerivePoc(const SPS* sps, uint32_t lsb, int prevTemporalLayer0Poc)
{
  // The MSB steps by one LSB period when the LSB jumps half a period or more. With 16 LSB values
  // and previous POC 30 (LSB 14), LSB 1 gives 33 and LSB 15 gives 31; with previous POC 17, LSB 14
  // gives 14.
  const int64_t maxLsb  = int64_t(1) << sps->log2_max_pic_order_cnt_lsb;
  // Masking also works for negative POCs: with 16 values, -3 gives LSB 13 and MSB -16.
  const int64_t prevLsb = prevTemporalLayer0Poc & (maxLsb - 1);
  const int64_t prevMsb = prevTemporalLayer0Poc - prevLsb;
  const int64_t pocLsb  = lsb;
  int64_t       msb     = prevMsb;
  if (pocLsb < prevLsb && prevLsb - pocLsb >= maxLsb / 2)
  {
    msb = prevMsb + maxLsb;
  }
  else if (pocLsb > prevLsb && pocLsb - prevLsb > maxLsb / 2)
  {
    msb = prevMsb - maxLsb;
  }
  const int64_t poc = msb + pocLsb;
  // Computed in 64 bits and refused if outside int.
  CHECK(poc < INT32_MIN || poc > INT32_MAX, "Picture order count out of range");
  return int(poc);
}

void HLSyntaxReader::xReadSliceRefPicLists(Slice* slice, const SPS* constSps, const PPS* pps)
{
  // The list readers take a non-const SPS.
  SPS* sps = const_cast<SPS*>(constSps);
  xSelectRefPicList(slice, sps, REF_PIC_LIST_0, true);
  xReadDeltaPocMsb(slice, REF_PIC_LIST_0);
  // With rpl1_idx_present_flag, list 1 is chosen on its own; otherwise it follows list 0's choice.
  if (pps->rpl1_idx_present_flag)
  {
    xSelectRefPicList(slice, sps, REF_PIC_LIST_1, true);
  }
  else
  {
    const int idx = slice->getRPLIdx(REF_PIC_LIST_0);
    slice->setRPLIdx(REF_PIC_LIST_1, idx);
    // When list 0 was coded explicitly, list 1 is also coded explicitly, without its SPS flag.
    if (idx == -1)
    {
      xSelectRefPicList(slice, sps, REF_PIC_LIST_1, false);
    }
    else
    {
      CHECK(idx >= sps->num_ref_pic_lists_in_sps[1], "ref_pic_list_idx exceeds the list 1 structures of the SPS");
      slice->setRPL1(sps->m_rplList1.getReferencePictureList(idx));
    }
  }
  xReadDeltaPocMsb(slice, REF_PIC_LIST_1);
  // The TMVP flag follows the lists.
  slice->setEnableTMVPFlag(sps->sps_temporal_mvp_enabled_flag && xReadFlagValue() != 0);
}

void HLSyntaxReader::xSelectRefPicList(Slice* slice, SPS* sps, RefPicList l, bool readSpsFlag)
{
  // The SPS flag is read only when the caller allows it and the SPS holds candidates; otherwise
  // the structure is coded in the slice.
  const int numInSps = sps->num_ref_pic_lists_in_sps[l];
  bool      spsFlag  = false;
  if (readSpsFlag && numInSps > 0)
  {
    spsFlag = xReadFlagValue() != 0;
    slice->setRPLSpsFlag(l, spsFlag);
  }
  if (spsFlag)
  {
    uint32_t idx = 0;
    // Index bits cover the candidate count: 5 candidates take 3 bits, and a single candidate needs
    // none.
    if (numInSps >= 2)
    {
      idx = xReadCodeValue(uint32_t(ceilLog2(uint64_t(numInSps))));
      CHECK(idx >= uint32_t(numInSps), "ref_pic_list_idx exceeds the structures of the SPS");
    }
    slice->setRPLIdx(l, int(idx));
    const RPLList& lists = l == REF_PIC_LIST_0 ? sps->m_rplList0 : sps->m_rplList1;
    const ReferencePictureList* rpl = lists.getReferencePictureList(int(idx));
    l == REF_PIC_LIST_0 ? slice->setRPL0(rpl) : slice->setRPL1(rpl);
    return;
  }
  ReferencePictureList* local = l == REF_PIC_LIST_0 ? slice->getLocalRPL0() : slice->getLocalRPL1();
  *local = ReferencePictureList();
  // The local list is reset first, so entries of an earlier slice do not remain.
  parseRefPicList(sps, local);
  // -1 marks an explicitly coded structure, which list 1 checks when it follows list 0.
  slice->setRPLIdx(l, -1);
  l == REF_PIC_LIST_0 ? slice->setRPL0(local) : slice->setRPL1(local);
}

void HLSyntaxReader::xReadDeltaPocMsb(Slice* slice, RefPicList l)
{
  const ReferencePictureList* rpl   = l == REF_PIC_LIST_0 ? slice->getRPL0() : slice->getRPL1();
  ReferencePictureList*       local = l == REF_PIC_LIST_0 ? slice->getLocalRPL0() : slice->getLocalRPL1();
  // The MSB fields live in the slice's local list, at the entry positions of the structure in
  // force, and are first cleared for every entry.
  const int                   n     = rpl->getNumberOfEntries();
  for (int i = 0; i < n; i++)
  {
    local->setDeltaPocMsbPresentFlag(i, false);
    local->setDeltaPocMsbCycleLt(i, 0);
  }
  if (rpl->getNumberOfLongtermPictures() == 0)
  {
    return;
  }
  for (int i = 0; i < n; i++)
  {
    if (!rpl->isRefPicLongterm(i))
    {
      continue;
    }
    // Read only for long-term entries.
    const bool present = xReadFlagValue() != 0;
    local->setDeltaPocMsbPresentFlag(i, present);
    if (present)
    {
      // One bit, taken as the absolute cycle.
      local->setDeltaPocMsbCycleLt(i, int(xReadFlagValue()));
    }
  }
}

void HLSyntaxReader::xReadActiveRefCounts(Slice* slice, const PPS* pps)
{
  const bool isB = slice->getSliceType() == B_SLICE;
  const int  n0  = slice->getRPL0()->getNumberOfEntries();
  const int  n1  = slice->getRPL1()->getNumberOfEntries();
  // With at most one entry per used list, no counts are coded and each active count equals its
  // entry count.
  if (n0 <= 1 && (!isB || n1 <= 1))
  {
    slice->setNumRefIdx(REF_PIC_LIST_0, n0);
    if (isB)
    {
      slice->setNumRefIdx(REF_PIC_LIST_1, n1);
    }
    return;
  }
  slice->setNumRefIdxActiveOverrideFlag(xReadFlagValue() != 0);
  for (int l = 0; l < 2; l++)
  {
    const int n = l == 0 ? n0 : n1;
    int       active = 0;
    // P slices have no active list 1.
    if (l == 1 && !isB)
    {
      active = 0;
    }
    else if (!slice->getNumRefIdxActiveOverrideFlag())
    {
      // Without the override, the PPS default is capped at the entry count.
      active = std::min(n, pps->num_ref_idx_default_active[l]);
    }
    else
    {
      // With the override, the count is read only for two or more entries; otherwise it is taken
      // as 1.
      uint32_t minus1 = 0;
      if (n >= 2)
      {
        minus1 = xReadUvlcValue();
        // The active references are taken from the structure's entries.
        CHECK(minus1 >= uint32_t(n), "num_ref_idx_active_minus1 exceeds the reference entries");
      }
      active = int(minus1) + 1;
    }
    slice->setNumRefIdx(RefPicList(l), active);
  }
}

void HLSyntaxReader::xReadSlicePartitionLimits(Slice* slice, const SPS* sps)
{
  const int log2MinCb   = sps->log2_min_luma_coding_block_size;
  const int log2CtuSize = (int)floorLog2(uint32_t(sps->m_ctuSize));
  // Each size is a shift that must stay within the CTU.
  auto readLimits = [&](int& minQt, int& depth, int& maxBt, int& maxTt, const char* name) {
    // The same rules as the SPS limits apply: with a 128 CTU, a minimum QT size of 32 leaves room
    // for shifts up to 2.
    const uint32_t minQtDiff = xReadUvlcValue();
    CHECK(minQtDiff > uint32_t(log2CtuSize - log2MinCb), name << " out of range");
    minQt = 1 << (int(minQtDiff) + log2MinCb);
    depth = int(xReadUvlcValue());
    maxBt = minQt;
    maxTt = minQt;
    if (depth != 0)
    {
      const uint32_t room = uint32_t(log2CtuSize - floorLog2(uint32_t(minQt)));
      const uint32_t btDiff = xReadUvlcValue();
      CHECK(btDiff > room, name << " out of range");
      maxBt = minQt << btDiff;
      const uint32_t ttDiff = xReadUvlcValue();
      CHECK(ttDiff > room, name << " out of range");
      maxTt = minQt << ttDiff;
    }
  };
  int minQt = 0, depth = 0, maxBt = 0, maxTt = 0;
  readLimits(minQt, depth, maxBt, maxTt, "slice partition limit luma");
  slice->setMinQtSizeLuma(minQt);
  slice->setMaxMttHierarchyDepthLuma(depth);
  slice->setMaxBtSizeLuma(maxBt);
  slice->setMaxTtSizeLuma(maxTt);
  if (slice->getSliceType() == I_SLICE && sps->qtbtt_dual_tree_intra_flag)
  {
    readLimits(minQt, depth, maxBt, maxTt, "slice partition limit chroma");
    slice->setMinQtSizeChroma(minQt);
    slice->setMaxMttHierarchyDepthChroma(depth);
    slice->setMaxBtSizeChroma(maxBt);
    slice->setMaxTtSizeChroma(maxTt);
  }
}

void HLSyntaxReader::xReadSliceMergeCands(Slice* slice, const SPS* sps)
{
  // Candidate counts size the candidate lists of the coding tree.
  if (slice->getSliceType() != I_SLICE)
  {
    // Merge candidates range from 1 to 6.
    const uint32_t sixMinusMax = xReadUvlcValue();
    CHECK(sixMinusMax > 5, "six_minus_max_num_merge_cand out of range");
    slice->setMaxNumMergeCand(6 - sixMinusMax);
    if (sps->sps_affine_enabled_flag)
    {
      const uint32_t fiveMinusMax = xReadUvlcValue();
      CHECK(fiveMinusMax > 5, "five_minus_max_num_subblock_merge_cand out of range");
      // With affine, subblock merge candidates range from 0 to 5.
      slice->setMaxNumAffineMergeCand(5 - fiveMinusMax);
    }
    else
    {
      // Without affine, there is one subblock candidate only when subblock TMVP is allowed and
      // TMVP is on for the slice.
      slice->setMaxNumAffineMergeCand(sps->sps_sbtmvp_enabled_flag && slice->getEnableTMVPFlag() ? 1 : 0);
    }
    if (sps->sps_fpel_mmvd_enabled_flag)
    {
      slice->setDisFracMMVD(xReadFlagValue() != 0);
    }
    if (sps->sps_bdof_dmvr_slice_present_flag)
    {
      slice->setDisBdofDmvrFlag(xReadFlagValue() != 0);
    }
    // The triangle count is 0 unless coded; 6 merge candidates and a coded 1 give 5.
    slice->setMaxNumTriangleCand(0);
    if (sps->sps_triangle_enabled_flag && slice->getMaxNumMergeCand() >= 2)
    {
      const uint32_t diff = xReadUvlcValue();
      CHECK(diff > slice->getMaxNumMergeCand(), "Incorrrect max number of triangle candidates!");
      slice->setMaxNumTriangleCand(slice->getMaxNumMergeCand() - diff);
    }
  }
  if (sps->sps_ibc_enabled_flag)
  {
    const uint32_t sixMinusMax = xReadUvlcValue();
    CHECK(sixMinusMax > 5, "slice_six_minus_max_num_ibc_merge_cand out of range");
    slice->setMaxNumIBCMergeCand(6 - sixMinusMax);
  }
}

void HLSyntaxReader::xReadSliceQp(Slice* slice, const SPS* sps, const PPS* pps)
{
  const int     qpDelta = xReadSvlcValue();
  // An init_qp_minus26 of -4 and a delta of 3 give QP 25. The sum is formed in 64 bits before the
  // range check; the lower bound follows the bit depth, -12 for 10-bit luma.
  const int64_t qp      = 26 + int64_t(pps->init_qp_minus26) + qpDelta;
  slice->setSliceQpDelta(qpDelta);
  CHECK(qp < -sps->m_qpBdOffset[CHANNEL_TYPE_LUMA], "Invalid slice QP delta");
  CHECK(qp > MAX_QP, "Invalid slice QP");
  slice->setSliceQp(int(qp));
  // Both the working and the base QP start at this value.
  slice->setSliceQpBase(int(qp));

  // Slice chroma offsets exist only when the PPS announces them and chroma is present.
  if (!pps->pps_slice_chroma_qp_offsets_present_flag || sps->chroma_format_idc == CHROMA_400)
  {
    return;
  }
  // Each offset, and its sum with the PPS offset, must stay within -12..12: with a PPS offset of
  // 10, slice offsets above 2 are refused.
  auto readOffset = [&](int idx, int ppsOffset) {
    const int offset = xReadSvlcValue();
    CHECK(offset < -12 || offset > 12, "Invalid chroma QP offset");
    CHECK(offset + ppsOffset < -12 || offset + ppsOffset > 12, "Invalid chroma QP offset");
    slice->setSliceChromaQpDelta(idx, offset);
  };
  readOffset(COMPONENT_Cb, pps->pps_cb_qp_offset);
  readOffset(COMPONENT_Cr, pps->pps_cr_qp_offset);
  if (sps->sps_joint_cbcr_enabled_flag)
  {
    // The joint CbCr offset is read only when the SPS enables the joint tool.
    readOffset(JOINT_CbCr, pps->pps_joint_cbcr_qp_offset);
  }
}

void HLSyntaxReader::xReadSliceDeblocking(Slice* slice, const PPS* pps)
{
  // Without control in the PPS, deblocking runs with zero offsets.
  if (!pps->deblocking_filter_control_present_flag)
  {
    slice->setDeblockingFilterOverrideFlag(false);
    slice->setDeblockingFilterDisable(false);
    slice->setDeblockingFilterBetaOffsetDiv2(0);
    slice->setDeblockingFilterTcOffsetDiv2(0);
    return;
  }
  slice->setDeblockingFilterOverrideFlag(pps->deblocking_filter_override_enabled_flag && xReadFlagValue() != 0);
  // An override reads the slice's own switch and offsets; otherwise the PPS values apply.
  if (slice->getDeblockingFilterOverrideFlag())
  {
    slice->setDeblockingFilterDisable(xReadFlagValue() != 0);
    if (!slice->getDeblockingFilterDisable())
    {
      slice->setDeblockingFilterBetaOffsetDiv2(xReadSvlcValue());
      slice->setDeblockingFilterTcOffsetDiv2(xReadSvlcValue());
    }
  }
  else
  {
    slice->setDeblockingFilterDisable(pps->pps_deblocking_filter_disabled_flag);
    slice->setDeblockingFilterBetaOffsetDiv2(pps->pps_beta_offset_div2);
    slice->setDeblockingFilterTcOffsetDiv2(pps->pps_tc_offset_div2);
  }
}

void HLSyntaxReader::xReadEntryPoints(Slice* slice, const SPS* sps, const PPS* pps)
{
  // Entry points exist with more than one tile or with wavefronts.
  const bool            hasEntryPoints = !pps->single_tile_in_pic_flag || pps->entropy_coding_sync_enabled_flag;
  std::vector<uint32_t> offsets;
  if (hasEntryPoints)
  {
    // Every substream holds at least one CTU.
    const int64_t ctuSize   = sps->m_ctuSize;
    const int64_t numCtus   = ((sps->pic_width_max_in_luma_samples + ctuSize - 1) / ctuSize)
                            * ((sps->pic_height_max_in_luma_samples + ctuSize - 1) / ctuSize);
    const uint32_t numOffsets = xReadUvlcValue();
    // There are fewer offsets than CTUs, since each substream holds at least one CTU.
    CHECK(int64_t(numOffsets) >= numCtus, "num_entry_point_offsets exceeds the number of CTUs");
    if (numOffsets > 0)
    {
      const uint32_t lenMinus1 = xReadUvlcValue();
      // Each offset takes at most 32 bits.
      CHECK(lenMinus1 > 31, "offset_len_minus1 exceeds 31");
      // The substreams lie within the unit, so their sizes sum to less than its size.
      uint64_t total = 0;
      for (uint32_t i = 0; i < numOffsets; i++)
      {
        // Offsets are coded minus 1; the running total is checked against the unit's byte count at
        // each step.
        const uint64_t offset = uint64_t(xReadCodeValue(lenMinus1 + 1)) + 1;
        total += offset;
        CHECK(total > m_bitstream->getFifo().size(), "entry_point_offset_minus1 exceeds the slice data");
        offsets.push_back(uint32_t(offset));
      }
    }
  }
  // Aligned here, so the byte location is the header's length in unescaped bytes.
  m_bitstream->readByteAlignment();
  // Cleared even without entry points, so such a slice carries no substream sizes.
  slice->clearSubstreamSizes();
  if (!hasEntryPoints)
  {
    return;
  }

  // Offsets count the bytes of the escaped unit; the substreams are cut
  // from the unit with its emulation-prevention bytes removed.
  const std::vector<uint32_t>& epb = m_bitstream->getEmulationPreventionBytePositions();
  // Each emulation-prevention byte before the header's end lengthens the header by one in escaped
  // bytes: a 20-byte header with such bytes at 5 and 30 grows to 21.
  uint64_t headerSize = m_bitstream->getByteLocation();
  for (uint32_t p: epb)
  {
    if (p < headerSize)
    {
      headerSize++;
    }
  }
  uint64_t start = headerSize;
  for (uint32_t offset: offsets)
  {
    // Each substream drops the emulation-prevention bytes inside its escaped span: start 21,
    // offset 100 and one such byte at 30 give 99.
    uint32_t removed = 0;
    for (uint32_t p: epb)
    {
      removed += p >= start && p < start + offset ? 1 : 0;
    }
    slice->addSubstreamSize(offset - removed);
    start += offset;
  }
}

// ---------------------------------------------------------------------------
// Weighted-prediction table
// ---------------------------------------------------------------------------

void HLSyntaxReader::parsePredWeightTable(Slice* slice, const SPS* sps)
{
  const bool     hasChroma  = sps->chroma_format_idc != CHROMA_400;
  // The luma denominator ranges over 0..7; the chroma one is the luma one plus a signed delta,
  // also kept within 0..7.
  const uint32_t lumaDenom  = xReadUvlcValue();
  CHECK(lumaDenom > 7, "Invalid code");
  int chromaDenom = 0;
  if (hasChroma)
  {
    const int64_t denom = int64_t(lumaDenom) + xReadSvlcValue();   // delta_chroma_log2_weight_denom
    CHECK(denom < 0 || denom > 7, "Invalid code");
    chromaDenom = int(denom);
  }
  int numFlags = 0;
  // numFlags counts present luma flags once and chroma flags twice, across both lists, and may
  // total at most 24.
  xReadWeights(slice, sps, REF_PIC_LIST_0, int(lumaDenom), chromaDenom, numFlags);
  if (slice->getSliceType() == B_SLICE)
  {
    xReadWeights(slice, sps, REF_PIC_LIST_1, int(lumaDenom), chromaDenom, numFlags);
  }
  CHECK(numFlags > 24, "Too many weight flag signalled");
}

void HLSyntaxReader::xReadWeights(Slice* slice, const SPS* sps, RefPicList l, int lumaDenom, int chromaDenom,
                                  int& numFlags)
{
  const bool hasChroma     = sps->chroma_format_idc != CHROMA_400;
  const bool highPrecision = sps->m_spsRangeExtension.high_precision_offsets_enabled_flag;
  const int  numRef        = slice->getNumRefIdx(l);
  // wpOf gives the per-component weights of reference i in list l.
  auto wpOf = [&](int i) {
    WPScalingParam* wp = nullptr;
    slice->getWpScaling(l, i, wp);
    return wp;
  };

  // Flags come first for all references, luma then chroma, and only then the weights and offsets.
  for (int i = 0; i < numRef; i++)
  {
    WPScalingParam* wp = wpOf(i);
    wp[COMPONENT_Y].log2WeightDenom = uint32_t(lumaDenom);
    if (hasChroma)
    {
      wp[COMPONENT_Cb].log2WeightDenom = uint32_t(chromaDenom);
      wp[COMPONENT_Cr].log2WeightDenom = uint32_t(chromaDenom);
    }
    wp[COMPONENT_Y].presentFlag = xReadFlagValue() != 0;
    numFlags += wp[COMPONENT_Y].presentFlag ? 1 : 0;
  }
  if (hasChroma)
  {
    for (int i = 0; i < numRef; i++)
    {
      WPScalingParam* wp = wpOf(i);
      const bool      present = xReadFlagValue() != 0;
      wp[COMPONENT_Cb].presentFlag = present;
      wp[COMPONENT_Cr].presentFlag = present;
      numFlags += present ? 2 : 0;
    }
  }
  for (int i = 0; i < numRef; i++)
  {
    WPScalingParam* wp = wpOf(i);
    WPScalingParam& y  = wp[COMPONENT_Y];
    // The defaults are weight 1 << denom and offset 0, e.g. 64 with denom 6; a delta of 3 then
    // gives 67.
    y.codedWeight = 1 << lumaDenom;
    y.codedOffset = 0;
    if (y.presentFlag)
    {
      const int deltaWeight = xReadSvlcValue();
      CHECK(deltaWeight < -128 || deltaWeight > 127, "Invalid code");
      y.codedWeight = (1 << lumaDenom) + deltaWeight;
      // Offsets are limited to -128..127, or with high precision to half the sample range: 10 bits
      // give -512..511.
      const int range  = highPrecision ? (1 << sps->bit_depth[CHANNEL_TYPE_LUMA]) / 2 : 128;
      const int offset = xReadSvlcValue();
      CHECK(offset < -range || offset >= range, "Offset out of range");
      y.codedOffset = offset;
    }
    if (!hasChroma)
    {
      continue;
    }
    const int range = highPrecision ? (1 << sps->bit_depth[CHANNEL_TYPE_CHROMA]) / 2 : 128;
    for (int c = COMPONENT_Cb; c <= COMPONENT_Cr; c++)
    {
      WPScalingParam& wc = wp[c];
      wc.codedWeight = 1 << chromaDenom;
      wc.codedOffset = 0;
      if (!wc.presentFlag)
      {
        continue;
      }
      const int deltaWeight = xReadSvlcValue();
      CHECK(deltaWeight < -128 || deltaWeight > 127, "Invalid code");
      wc.codedWeight = (1 << chromaDenom) + deltaWeight;
      const int deltaOffset = xReadSvlcValue();
      CHECK(deltaOffset < -4 * range || deltaOffset >= 4 * range, "Invalid code");
      // The chroma offset is predicted from the weight and clamped: with range 128 and denom 6,
      // weight 64 leaves the coded delta unchanged and weight 96 gives delta - 64.
      const int pred = range - ((range * wc.codedWeight) >> chromaDenom) + deltaOffset;
      wc.codedOffset = std::clamp(pred, -range, range - 1);
    }
  }
  // Entries past the active count lose their present flag, so they count as unweighted.
  for (int i = numRef; i < MAX_NUM_REF; i++)
  {
    WPScalingParam* wp = wpOf(i);
    for (int c = 0; c < MAX_NUM_COMPONENT; c++)
    {
      wp[c].presentFlag = false;
    }
  }
}

// ---------------------------------------------------------------------------
// APS
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseAPS(APS* aps)
{
  // The id takes 5 bits and the type 3 bits; a type that is neither ALF nor LMCS parses no payload
  // and goes on to the extension flag.
  aps->adaptation_parameter_set_id = int(xReadCodeValue(5));
  aps->aps_params_type             = int(xReadCodeValue(3));
  if (aps->aps_params_type == ALF_APS)
  {
    parseAlfAps(aps);
  }
  else if (aps->aps_params_type == LMCS_APS)
  {
    parseLmcsAps(aps);
  }
  if (xReadFlagValue())   // aps_extension_flag
  {
    while (xMoreRbspData())
    {
      xReadFlagValue();   // aps_extension_data_flag
    }
  }
  xReadRbspTrailingBits();
}

void HLSyntaxReader::parseAlfAps(APS* aps)
{
  // Only the filter-shape pointer survives; everything else is reset to defaults, so none of the
  // APS's previous contents remain.
  AlfParam param = aps->getAlfAPSParam();
  const AlfFilterShape* shapes = param.filterShapes;
  param = AlfParam();
  param.componentEnabled[COMPONENT_Y]  = true;
  param.componentEnabled[COMPONENT_Cb] = true;
  param.componentEnabled[COMPONENT_Cr] = true;
  param.filterShapes                   = shapes;

  param.alf_luma_filter_signal_flag   = xReadFlagValue() != 0;
  param.alf_chroma_filter_signal_flag = xReadFlagValue() != 0;
  if (param.alf_luma_filter_signal_flag)
  {
    param.clipFlag[CHANNEL_TYPE_LUMA][0] = xReadFlagValue() != 0;
    uint32_t numFiltersMinus1 = 0;
    // The luma filter count minus 1 is coded as truncated binary over the class count.
    xReadTruncBinCode(numFiltersMinus1, MAX_NUM_ALF_CLASSES);
    param.numLumaFilters = int(numFiltersMinus1) + 1;
    // With a single filter, the class indices are not coded and keep their defaults.
    if (param.numLumaFilters > 1)
    {
      for (int16_t& idx: param.alf_luma_coeff_delta_idx)
      {
        uint32_t value = 0;
        xReadTruncBinCode(value, param.numLumaFilters);
        idx = int16_t(value);
      }
    }
    alfFilter(param, false, 0);
  }
  if (param.alf_chroma_filter_signal_flag)
  {
    const uint32_t numAltMinus1 = xReadUvlcValue();
    CHECK(numAltMinus1 >= uint32_t(MAX_NUM_ALF_ALTERNATIVES_CHROMA),
          "alf_chroma_num_alt_filters_minus1 exceeds " << MAX_NUM_ALF_ALTERNATIVES_CHROMA - 1);
    param.numAlternativesChroma = int(numAltMinus1) + 1;
    // Each chroma alternative codes its clip flag, then its coefficients and clip indices.
    for (int alt = 0; alt < param.numAlternativesChroma; alt++)
    {
      param.clipFlag[CHANNEL_TYPE_CHROMA][alt] = xReadFlagValue() != 0;
      alfFilter(param, true, alt);
    }
  }
  // The whole parameter set replaces the APS's ALF parameters at once.
  aps->getAlfAPSParam() = param;
}

void HLSyntaxReader::alfFilter(AlfParam& param, bool isChroma, int altIdx)
{
  if (!isChroma)
  {
    param.alf_luma_coeff_signalled_flag = xReadFlagValue() != 0;
    if (!param.alf_luma_coeff_signalled_flag)
    {
      // When the per-filter flags are not signalled, every luma filter is coded.
      std::fill(std::begin(param.alf_luma_coeff_flag), std::end(param.alf_luma_coeff_flag), true);
    }
  }
  // The shape argument is 7 for luma and 5 for chroma; rows of coefficients are laid out at the
  // per-type maximum stride.
  const AlfFilterShape shape(isChroma ? 5 : 7);
  const int            numCoeff   = shape.numCoeff;
  const int            numFilters = isChroma ? 1 : param.numLumaFilters;
  int16_t* coeffRows = isChroma ? param.chromaCoeff[altIdx] : param.lumaCoeff[0];
  int16_t* clipRows  = isChroma ? param.chromaClip[altIdx] : param.lumaClip[0];
  const int rowStride = isChroma ? MAX_NUM_ALF_CHROMA_COEFF : MAX_NUM_ALF_LUMA_COEFF;

  if (!isChroma && param.alf_luma_coeff_signalled_flag)
  {
    for (int i = 0; i < numFilters; i++)
    {
      param.alf_luma_coeff_flag[i] = xReadFlagValue() != 0;
    }
  }
  for (int f = 0; f < numFilters; f++)
  {
    int16_t* coeff = coeffRows + f * rowStride;
    // Luma filters flagged off get zero coefficients and consume no bits.
    if (!isChroma && !param.alf_luma_coeff_flag[f])
    {
      std::fill(coeff, coeff + numCoeff, int16_t(0));
      continue;
    }
    // The last coefficient of each row is not read here.
    xReadAlfCoeffs(coeff, numCoeff - 1, isChroma);
  }
  // Clip flag of luma or of this chroma alternative: without it the clip indices are zero, with it
  // each read coefficient gets a 2-bit index.
  const bool clip = param.clipFlag[isChroma ? CHANNEL_TYPE_CHROMA : CHANNEL_TYPE_LUMA][isChroma ? altIdx : 0];
  for (int f = 0; f < numFilters; f++)
  {
    int16_t* clipIdx = clipRows + f * rowStride;
    if (!clip)
    {
      std::fill(clipIdx, clipIdx + numCoeff, int16_t(0));
      continue;
    }
    for (int j = 0; j < numCoeff - 1; j++)
    {
      clipIdx[j] = int16_t(xReadCodeValue(2));
    }
  }
}

void HLSyntaxReader::xReadAlfCoeffs(int16_t* coeff, int numCoeff, bool isChroma)
{
  // Each coefficient is an order-3 Exp-Golomb value with a sign; only chroma values are
  // range-checked.
  for (int j = 0; j < numCoeff; j++)
  {
    const int value = alfGolombDecode(3, true);
    CHECK(isChroma && (value < -127 || value > 127), "AlfCoeffC shall be in the range of -127 to 127, inclusive");
    coeff[j] = int16_t(value);
  }
}

int HLSyntaxReader::alfGolombDecode(int k, bool isSigned)
{
  uint32_t numLeadingZeros = 0;
  while (xReadFlagValue() == 0)
  {
    numLeadingZeros++;
    // The suffix of a longer prefix cannot be read in one go.
    CHECK(numLeadingZeros + uint32_t(k) > 32, "ALF coefficient code too long");
  }
  // Leading zeros z before a 1 make the base ((1 << z) - 1) << k, plus z + k more bits: with k 3,
  // one zero and the bits 0101 give 8 + 5 = 13, and a sign bit of 1 makes it -13.
  uint32_t value = ((uint32_t(1) << numLeadingZeros) - 1) << k;
  if (numLeadingZeros + uint32_t(k) > 0)
  {
    value += xReadCodeValue(numLeadingZeros + uint32_t(k));
  }
  int result = int(value);
  // Zero carries no sign bit.
  if (value != 0 && isSigned && xReadFlagValue() == 1)
  {
    result = -result;
  }
  return result;
}

void HLSyntaxReader::xReadTruncBinCode(uint32_t& symbol, int numSymbols)
{
  CHECK(numSymbols < 1, "Invalid number of symbols " << numSymbols);
  int      thresholdVal = 0;
  uint32_t n            = uint32_t(numSymbols);
  // The shifting loop ends with the same floor log2 as for small counts; e.g. 1000 gives 9.
  while (n > 256)
  {
    n >>= 1;
    thresholdVal++;
  }
  thresholdVal += floorLog2(n);
  // The first val symbols take thresholdVal bits and the rest one bit more: with 25 symbols, 4
  // bits and val 7, a read 5 stays 5 and a read 9 becomes 11 or 12 by the extra bit.
  const uint32_t val = (uint32_t(1) << (thresholdVal + 1)) - uint32_t(numSymbols);
  // A single symbol needs no bits and yields 0.
  symbol = thresholdVal > 0 ? xReadCodeValue(uint32_t(thresholdVal)) : 0;
  if (symbol >= val)
  {
    symbol = 2 * symbol - val + xReadFlagValue();
  }
}

void HLSyntaxReader::parseLmcsAps(APS* aps)
{
  SliceReshapeInfo& info = aps->getReshaperAPSInfo();
  // Bins outside the coded range keep a delta of 0.
  std::fill(std::begin(info.binCodewordDelta), std::end(info.binCodewordDelta), 0);
  const uint32_t minBinIdx = xReadUvlcValue();
  CHECK(minBinIdx >= uint32_t(LMCS_NUM_BINS), "lmcs_min_bin_idx exceeds " << LMCS_NUM_BINS - 1);
  info.minBinIdx = minBinIdx;
  const uint32_t deltaMaxBinIdx = xReadUvlcValue();
  CHECK(deltaMaxBinIdx >= uint32_t(LMCS_NUM_BINS), "lmcs_delta_max_bin_idx exceeds " << LMCS_NUM_BINS - 1);
  // The maximum bin is coded as its distance from the last bin; when it lies below the minimum,
  // the loop reads nothing.
  info.maxBinIdx = uint32_t(LMCS_NUM_BINS - 1) - deltaMaxBinIdx;
  const uint32_t precMinus1 = xReadUvlcValue();
  CHECK(precMinus1 > 30, "lmcs_delta_cw_prec_minus1 exceeds 30");
  // Codeword delta precision ranges from 1 to 31 bits.
  info.deltaCodewordBits = precMinus1 + 1;
  for (uint32_t i = info.minBinIdx; i <= info.maxBinIdx; i++)
  {
    const int magnitude = int(xReadCodeValue(info.deltaCodewordBits));
    // A sign is read only for a nonzero magnitude, 1 meaning negative.
    const int sign      = magnitude > 0 ? int(xReadFlagValue()) : 0;
    info.binCodewordDelta[i] = (1 - 2 * sign) * magnitude;
  }
}

// ---------------------------------------------------------------------------
// Scaling lists
// ---------------------------------------------------------------------------

void HLSyntaxReader::parseScalingList(ScalingList* list)
{
  // Sizes run from 1 to 6: size 1 has only chroma lists and size 6 only luma lists, every third
  // list id being luma.
  for (unsigned sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (unsigned listId = 0; listId < unsigned(SCALING_LIST_NUM); listId++)
    {
      const bool isLuma = listId % 3 == 0;
      if ((sizeId == 1 && isLuma) || (sizeId == 6 && !isLuma))
      {
        continue;
      }
      // Flag 1 codes the coefficients; flag 0 copies an earlier matrix.
      const bool predMode = xReadFlagValue() != 0;
      list->setScalingListPredModeFlag(int(sizeId), int(listId), predMode);
      if (predMode)
      {
        decodeScalingList(list, sizeId, listId);
        continue;
      }
      const uint32_t delta = xReadUvlcValue();
      // At size 6 only luma lists exist, so the delta counts in steps of 3: list 3 with delta 1
      // refers to list 0, and a delta of 0 refers to the list itself.
      const uint64_t step  = sizeId == 6 ? 3 * uint64_t(delta) : delta;
      CHECK(step > listId, "scaling_list_pred_matrix_id_delta points before the first list");
      const unsigned refListId = listId - unsigned(step);
      list->setRefMatrixId(int(sizeId), int(listId), int(refListId));
      // From the base size on, a DC value is copied too, or set to the default when the list
      // refers to itself.
      if (sizeId >= unsigned(SCALING_LIST_BASE_SIZE_ID))
      {
        list->setScalingListDC(int(sizeId), int(listId),
                               refListId == listId ? SCALING_LIST_DC : list->getScalingListDC(int(sizeId), int(refListId)));
      }
      list->processRefMatrix(int(sizeId), int(listId), int(refListId));
    }
  }
}

void HLSyntaxReader::decodeScalingList(ScalingList* list, unsigned sizeId, unsigned listId)
{
  // At most MAX_MATRIX_COEF_NUM coefficients are coded.
  const int coefNum = std::min(MAX_MATRIX_COEF_NUM, g_scalingListSize[sizeId]);
  // The coefficients follow the up-right diagonal scan of the whole base
  // matrix (2x2, 4x4 or 8x8), not a scan in 4x4 groups.
  const unsigned side = sizeId == 1 ? 2 : sizeId == 2 ? 4 : 8;
  CHECK(gp_sizeIdxInfo == nullptr, "The scan tables are not initialised");
  const int          sizeIdx = gp_sizeIdxInfo->idxFrom(side);
  const ScanElement* scan    = g_scanOrder[SCAN_UNGROUPED][SCAN_DIAG][sizeIdx][sizeIdx];
  CHECK(scan == nullptr, "The scan tables are not initialised");

  std::vector<int>& coef = list->getScalingListAddress(int(sizeId), int(listId));
  int64_t           next = 8;
  // Sizes above 3 code a DC value first, and the deltas then start from it instead of from 8.
  if (sizeId > 3)
  {
    next = int64_t(xReadSvlcValue()) + 8;   // scaling_list_dc_coef_minus8
    list->setScalingListDC(int(sizeId), int(listId), int(next));
  }
  for (int i = 0; i < coefNum; i++)
  {
    // At size 6, coefficients with both scan coordinates 4 or more are set to 0 without being
    // read.
    if (sizeId == 6 && scan[i].x >= 4 && scan[i].y >= 4)
    {
      coef[scan[i].idx] = 0;
      continue;
    }
    const int delta = xReadSvlcValue();   // scaling_list_delta_coef
    // Deltas wrap modulo 256: 8 with delta -3 gives 5, and 250 with delta 10 gives 4.
    next            = (next + delta + 256) % 256;
    coef[scan[i].idx] = int(next);
  }
}
