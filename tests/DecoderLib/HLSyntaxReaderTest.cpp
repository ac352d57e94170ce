// Round trips of parameter sets through the test writer and HLSyntaxReader,
// the worked values of the syntax pinned bit by bit, and the rejected values.

#include "DecoderLib/HLSyntaxReader.h"

#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/Rom.h"
#include "support/CheckText.h"
#include "support/HLSWriter.h"
#include "support/NalWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace
{

// Wraps a Mersenne Twister seeded once, so a given seed always replays the same sequence of draws
// and a failing seed can be rerun on its own.
class Rng
{
public:
  explicit Rng(uint32_t seed) : m_gen(seed) {}
  // Both ends are included, as with std::uniform_int_distribution, so range(0, 1) gives 0 or 1; lo
  // must not exceed hi. A new distribution is built for each call, so no state is kept between
  // draws except the generator's.
  int  range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_gen); }
  bool flag() { return range(0, 1) != 0; }

private:
  std::mt19937 m_gen;
};

// Fills every profile, tier and level field with a value that fits its coded width. The first m
// sub-layers get a present flag, and a level idc is drawn only for those whose flag is set, so
// absent entries keep whatever they held before.
void randomPtl(Rng& r, ProfileTierLevel& ptl, int m)
{
  ptl.general_profile_idc = r.range(0, 127);
  ptl.general_tier_flag   = r.range(0, 1);
  // This field is 24 bits wide, so the draw covers 0 to 16777215.
  ptl.m_ptlReserved24     = uint32_t(r.range(0, (1 << 24) - 1));
  ConstraintInfo& ci = ptl.m_constraintInfo;
  for (bool& f: ci.m_constraintFlagsA) f = r.flag();
  for (bool& f: ci.m_constraintFlagsB) f = r.flag();
  for (bool& f: ci.m_constraintFlagsC) f = r.flag();
  for (bool& f: ci.m_constraintFlagsE) f = r.flag();
  ci.m_constraintFlagD                 = r.flag();
  // A 4-bit field takes 0..15 and a 2-bit field takes 0..3, matching the widths the writer emits.
  ci.max_bitdepth_constraint_idc       = r.range(0, 15);
  ci.max_chroma_format_constraint_idc  = r.range(0, 3);
  ptl.general_level_idc = r.range(0, 255);
  for (int i = 0; i < m; i++)
  {
    ptl.setSubLayerLevelPresentFlag(i, r.flag());
    if (ptl.getSubLayerLevelPresentFlag(i))
    {
      ptl.setSubLayerLevelIdc(i, r.range(0, 255));
    }
  }
}

// Builds up to five entries. Long-term entries appear only when longTerm is set and hold a POC LSB
// that fits in pocBits. Short-term entries hold a running sum of non-zero deltas: for example
// deltas +3 then -5 store 3 and then -2. The two counts are tallied and set after the loop.
void randomRpl(Rng& r, ReferencePictureList& rpl, bool longTerm, int pocBits)
{
  const int n = r.range(0, 5);
  int numSt = 0, numLt = 0, prev = 0;
  for (int i = 0; i < n; i++)
  {
    if (longTerm && r.flag())
    {
      // With pocBits 4 the value lies in 0..15, so it fits the LSB field the writer emits.
      rpl.setRefPicIdentifier(i, r.range(0, (1 << pocBits) - 1), true);
      numLt++;
      continue;
    }
    // Without weighted prediction consecutive short-term entries differ.
    int delta = r.range(1, 20) * (r.flag() ? 1 : -1);
    prev += delta;
    rpl.setRefPicIdentifier(i, prev, false);
    numSt++;
  }
  // The counts are set only once the loop has finished, so they match the entries actually stored,
  // whichever mix of kinds the flags produced.
  rpl.setNumberOfShorttermPictures(numSt);
  rpl.setNumberOfLongtermPictures(numLt);
}

// For each size id 1..6 and list id 0..5, a coin flip picks between copying an earlier matrix and
// writing explicit coefficients. The distance d never exceeds listId, so the reference id is never
// negative. For size id 6, d is 0 or 3: list 4 refers to itself or to list 1.
void randomScalingList(Rng& r, ScalingList& list)
{
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < 6; listId++)
    {
      const bool explicitList = r.flag();
      list.setScalingListPredModeFlag(sizeId, listId, explicitList);
      if (!explicitList)
      {
        const int d = sizeId == 6 ? 3 * r.range(0, listId / 3) : r.range(0, listId);
        list.setRefMatrixId(sizeId, listId, listId - d);
        continue;
      }
      // Coefficients are drawn from 1..255, so no zero entry is ever produced.
      for (int& c: list.getScalingListAddress(sizeId, listId))
      {
        c = r.range(1, 255);
      }
      // A DC value is set for every explicit list, whatever its size id, and lies in 1..255.
      list.setScalingListDC(sizeId, listId, r.range(1, 255));
    }
  }
}

// Builds an SPS whose fields fit their coded widths and respect the dependencies the syntax
// imposes, such as flags that exist only when a parent flag is on. Some values are drawn even when
// their enabling flag is off. The round trip compares re-written bytes, so fields that are not
// emitted do not affect the result.
SPS randomSps(Rng& r)
{
  SPS sps;
  sps.sps_decoding_parameter_set_id = r.range(0, 15);
  // Uses 1..7 temporal layers, and the PTL then gets maxTLayers - 1 sub-layer entries.
  sps.setMaxTLayers(unsigned(r.range(1, 7)));
  randomPtl(r, sps.m_profileTierLevel, sps.m_maxTLayers - 1);
  sps.sps_seq_parameter_set_id = r.range(0, 15);
  sps.chroma_format_idc        = ChromaFormat(r.range(0, 3));
  // The CTU is 32, 64 or 128. The minimum CB log2 is drawn from 2 up to the CTU log2, so a CB
  // never exceeds the CTU.
  const int log2Ctu            = r.range(5, 7);
  sps.m_ctuSize                = 1 << log2Ctu;
  sps.log2_min_luma_coding_block_size = r.range(2, log2Ctu);
  // The width and height are multiples of 8 between 8 and 2400.
  sps.pic_width_max_in_luma_samples  = 8 * r.range(1, 300);
  sps.pic_height_max_in_luma_samples = 8 * r.range(1, 300);
  if (r.flag())
  {
    ConformanceWindow& w = sps.m_conformanceWindow;
    w.enabled = true;
    // Each offset is 0..3 window units, and the unit comes from SPS::getWinUnitX or
    // SPS::getWinUnitY for the chosen chroma format.
    w.left    = SPS::getWinUnitX(sps.chroma_format_idc) * r.range(0, 3);
    w.right   = SPS::getWinUnitX(sps.chroma_format_idc) * r.range(0, 3);
    w.top     = SPS::getWinUnitY(sps.chroma_format_idc) * r.range(0, 3);
    w.bottom  = SPS::getWinUnitY(sps.chroma_format_idc) * r.range(0, 3);
  }
  // Bit depths are 8..16. The chroma depth also drives qpBdOffset below, which is 6 * (depth - 8);
  // a depth of 10 gives 12.
  sps.bit_depth[0] = r.range(8, 16);
  sps.bit_depth[1] = r.range(8, 16);
  sps.min_qp_prime_ts_minus4     = r.range(0, 8);
  sps.log2_max_pic_order_cnt_lsb = r.range(4, 16);
  sps.sps_idr_rpl_present_flag   = r.flag();
  sps.sps_sub_layer_ordering_info_present_flag = r.range(0, 1);
  for (int i = 0; i < sps.m_maxTLayers; i++)
  {
    const int k = sps.sps_sub_layer_ordering_info_present_flag ? i : 0;
    // The seed depends only on k and the CTU size. With the present flag off, k is 0 for every
    // layer, so all layers get identical values. With it on, layer i uses seed 7i + CTU size, for
    // example 71 for i = 1 with a 64 CTU. The main generator is not touched here, so later draws
    // do not depend on these values.
    Rng layer(uint32_t(k * 7 + sps.m_ctuSize));
    sps.setMaxDecPicBuffering(layer.range(1, 16), unsigned(i));
    sps.setMaxNumReorderPics(layer.range(0, 15), unsigned(i));
    sps.setMaxLatencyIncreasePlus1(layer.range(0, 100), unsigned(i));
  }
  sps.long_term_ref_pics_flag = r.flag();
  sps.rpl1_same_as_rpl0_flag  = r.flag();
  // Only list 0 is built when rpl1_same_as_rpl0_flag is set; otherwise both lists are built, each
  // with 0..3 entries.
  for (int l = 0; l < (sps.rpl1_same_as_rpl0_flag ? 1 : 2); l++)
  {
    const int n = r.range(0, 3);
    // The list is created with n slots first, because getReferencePictureList(j) below indexes
    // into it.
    l == 0 ? sps.createRPLList0(n) : sps.createRPLList1(n);
    for (int j = 0; j < n; j++)
    {
      randomRpl(r, *(l == 0 ? sps.m_rplList0 : sps.m_rplList1).getReferencePictureList(j), sps.long_term_ref_pics_flag,
                sps.log2_max_pic_order_cnt_lsb);
    }
  }
  sps.qtbtt_dual_tree_intra_flag = r.range(0, 1);
  sps.partition_constraints_override_enabled_flag = r.range(0, 1);
  // For each of the three partition entries, the minimum QT size is drawn between the minimum CB
  // and the CTU. When the MTT depth is 0, the BT and TT maxima equal the minimum QT size;
  // otherwise they are drawn from the minimum QT size up to the CTU.
  for (int t = 0; t < 3; t++)
  {
    const int log2MinQt = r.range(sps.log2_min_luma_coding_block_size, log2Ctu);
    sps.m_minQtSize[t]   = 1 << log2MinQt;
    sps.m_maxMttDepth[t] = r.range(0, 3);
    sps.m_maxBtSize[t]   = sps.m_maxMttDepth[t] ? 1 << r.range(log2MinQt, log2Ctu) : sps.m_minQtSize[t];
    sps.m_maxTtSize[t]   = sps.m_maxMttDepth[t] ? 1 << r.range(log2MinQt, log2Ctu) : sps.m_minQtSize[t];
  }
  // The maximum TB log2 is 5 or 6. Only 6 later allows m_maxSbtSize to be 64.
  sps.m_log2MaxTbSize = r.range(5, 6);
  // Chroma QP tables exist only for formats with chroma. Each of the three tables gets 1..4
  // points. The first input and output deltas are qpBdOffset + 20..25, and later ones are 0..5.
  // With a chroma depth of 10 the first delta lies in 32..37.
  if (sps.chroma_format_idc != CHROMA_400)
  {
    ChromaQpMappingTableParams p;
    p.same_qp_table_for_chroma = r.flag();
    const int qpBdOffset = 6 * (sps.bit_depth[1] - 8);
    for (int i = 0; i < 3; i++)
    {
      p.num_points_in_qp_table_minus1[i] = r.range(0, 3);
      p.delta_qp_in_val_minus1[i].assign(size_t(p.num_points_in_qp_table_minus1[i]) + 1, 0);
      p.delta_qp_out_val[i].assign(size_t(p.num_points_in_qp_table_minus1[i]) + 1, 0);
      for (size_t j = 0; j < p.delta_qp_in_val_minus1[i].size(); j++)
      {
        p.delta_qp_in_val_minus1[i][j] = j == 0 ? qpBdOffset + r.range(20, 25) : r.range(0, 5);
        p.delta_qp_out_val[i][j]       = j == 0 ? qpBdOffset + r.range(20, 25) : r.range(0, 5);
      }
    }
    sps.m_chromaQpMappingTable.setParams(p, qpBdOffset);
  }
  sps.sps_weighted_pred_flag   = r.flag();
  sps.sps_weighted_bipred_flag = r.flag();
  sps.sps_sao_enabled_flag     = r.flag();
  sps.sps_alf_enabled_flag     = r.flag();
  sps.pcm_enabled_flag         = r.flag();
  // PCM depths lie in 1..16. The maximum PCM size is the minimum plus 0..2, so it is never below
  // the minimum and lies in 3..7.
  sps.pcm_sample_bit_depth[0]  = r.range(1, 16);
  sps.pcm_sample_bit_depth[1]  = r.range(1, 16);
  sps.m_pcmLog2MinSize         = r.range(3, 5);
  sps.m_pcmLog2MaxSize         = sps.m_pcmLog2MinSize + r.range(0, 2);
  sps.pcm_loop_filter_disabled_flag   = r.flag();
  sps.sps_transform_skip_enabled_flag = r.flag();
  sps.sps_bdpcm_enabled_flag          = sps.sps_transform_skip_enabled_flag && r.flag();
  sps.sps_joint_cbcr_enabled_flag     = r.flag();
  const int minCb = 1 << sps.log2_min_luma_coding_block_size;
  // Wraparound is enabled only when the width is at least the CTU plus two minimum CBs; with a 128
  // CTU and an 8 CB that means 144. The offset is a whole number of CBs: a width of 200 with an 8
  // CB gives 8..200.
  if (sps.pic_width_max_in_luma_samples >= sps.m_ctuSize + 2 * minCb && r.flag())
  {
    sps.sps_ref_wraparound_enabled_flag = true;
    sps.m_wraparoundOffset = minCb * r.range(1, sps.pic_width_max_in_luma_samples / minCb);
  }
  sps.sps_temporal_mvp_enabled_flag = r.flag();
  sps.sps_sbtmvp_enabled_flag       = sps.sps_temporal_mvp_enabled_flag && r.flag();
  sps.sps_amvr_enabled_flag         = r.flag();
  sps.sps_bdof_enabled_flag         = r.flag();
  sps.sps_dmvr_enabled_flag         = r.flag();
  sps.sps_mmvd_enabled_flag         = r.flag();
  sps.sps_cclm_enabled_flag         = r.flag();
  // The colocated flag can be set only for 4:2:0 with CCLM on; the other MTS, affine and MMVD
  // sub-flags follow their parent flags the same way.
  sps.sps_cclm_colocated_chroma_flag = sps.sps_cclm_enabled_flag && sps.chroma_format_idc == CHROMA_420 && r.flag();
  sps.sps_mts_enabled_flag                = r.flag();
  sps.sps_explicit_mts_intra_enabled_flag = sps.sps_mts_enabled_flag && r.flag();
  sps.sps_explicit_mts_inter_enabled_flag = sps.sps_mts_enabled_flag && r.flag();
  sps.sps_lfnst_enabled_flag  = r.flag();
  sps.sps_smvd_enabled_flag   = r.flag();
  sps.sps_affine_enabled_flag = r.flag();
  sps.sps_affine_type_flag         = sps.sps_affine_enabled_flag && r.flag();
  sps.sps_affine_prof_enabled_flag = sps.sps_affine_enabled_flag && r.flag();
  sps.sps_affine_amvr_enabled_flag = sps.sps_affine_enabled_flag && r.flag();
  sps.sps_bcw_enabled_flag     = r.flag();
  // Palette can be on only for 4:4:4.
  sps.sps_palette_enabled_flag = sps.chroma_format_idc == CHROMA_444 && r.flag();
  sps.sps_ibc_enabled_flag     = r.range(0, 1);
  sps.sps_ciip_enabled_flag    = r.flag();
  sps.sps_fpel_mmvd_enabled_flag       = sps.sps_mmvd_enabled_flag && r.flag();
  sps.sps_bdof_dmvr_slice_present_flag = (sps.sps_bdof_enabled_flag || sps.sps_dmvr_enabled_flag) && r.flag();
  sps.sps_triangle_enabled_flag = r.flag();
  sps.sps_mip_enabled_flag      = r.flag();
  sps.sps_sbt_enabled_flag      = r.flag();
  // The && chain binds tighter than ?:, so 64 is chosen only when SBT is on, the TB log2 is 6 and
  // the coin flip passes; every other case gives 32.
  sps.m_maxSbtSize = sps.sps_sbt_enabled_flag && sps.m_log2MaxTbSize == 6 && r.flag() ? 64 : 32;
  sps.sps_lmcs_enabled_flag = r.flag();
  sps.sps_isp_enabled_flag  = r.flag();
  sps.sps_ladf_enabled_flag = r.flag();
  if (sps.sps_ladf_enabled_flag)
  {
    // Uses 2..5 intervals, each with a QP offset of -10..10. Lower bounds from entry 1 on grow
    // strictly, by 1..200 over the previous entry.
    sps.setLadfNumIntervals(r.range(2, 5));
    for (int k = 0; k < sps.getLadfNumIntervals(); k++)
    {
      sps.setLadfQpOffset(r.range(-10, 10), k);
      if (k > 0)
      {
        sps.setLadfIntervalLowerBound(sps.getLadfIntervalLowerBound(k - 1) + r.range(1, 200), k);
      }
    }
  }
  sps.sps_scaling_list_enabled_flag      = r.flag();
  sps.sps_scaling_list_data_present_flag = sps.sps_scaling_list_enabled_flag && r.flag();
  randomScalingList(r, sps.m_scalingList);
  sps.general_hrd_parameters_present_flag = r.flag();
  if (sps.general_hrd_parameters_present_flag)
  {
    // Computes 2x + 1 in unsigned arithmetic, so the tick is always odd and never zero; the
    // largest value, from INT32_MAX, is 4294967295, which still fits in 32 bits.
    sps.num_units_in_tick           = uint32_t(r.range(0, INT32_MAX)) * 2u + 1u;
    sps.time_scale                  = uint32_t(r.range(0, INT32_MAX));
    sps.hrd_parameters_present_flag = r.flag();
    HRDParameters& h = sps.m_hrdParameters;
    h.nal_hrd_parameters_present_flag = r.flag();
    h.vcl_hrd_parameters_present_flag = r.flag();
    h.sub_pic_hrd_params_present_flag = r.flag();
    h.tick_divisor_minus2 = r.range(0, 255);
    h.du_cpb_removal_delay_increment_length_minus1 = r.range(0, 31);
    h.sub_pic_cpb_params_in_pic_timing_sei_flag     = r.flag();
    h.dpb_output_delay_du_length_minus1             = r.range(0, 31);
    h.bit_rate_scale    = r.range(0, 15);
    h.cpb_size_scale    = r.range(0, 15);
    h.cpb_size_du_scale = r.range(0, 15);
    for (int i = 0; i < sps.m_maxTLayers; i++)
    {
      HRDSubLayerParameters& s = h.getSubLayer(i);
      s.fixed_pic_rate_general_flag    = r.flag();
      // A fixed general picture rate forces the within-CVS flag on. Low delay is drawn only when
      // that flag is off, and low delay forces a single CPB.
      s.fixed_pic_rate_within_cvs_flag = s.fixed_pic_rate_general_flag || r.flag();
      s.elemental_duration_in_tc_minus1 = r.range(0, 1000);
      s.low_delay_hrd_flag = !s.fixed_pic_rate_within_cvs_flag && r.flag();
      s.setCpbCntMinus1(s.low_delay_hrd_flag ? 0 : r.range(0, 31));
      // The loop is inclusive, so cpbCnt + 1 CPBs are filled, each for both sets 0 and 1.
      for (int j = 0; j <= s.getCpbCntMinus1(); j++)
      {
        for (int set = 0; set < 2; set++)
        {
          s.setBitRateValueMinus1(j, set, uint32_t(r.range(0, 100000)));
          s.setCpbSizeValueMinus1(j, set, uint32_t(r.range(0, 100000)));
          s.setCpbSizeDuValueMinus1(j, set, uint32_t(r.range(0, 100000)));
          s.setBitRateDuValueMinus1(j, set, uint32_t(r.range(0, 100000)));
          s.setCbrFlag(j, set, r.flag());
        }
      }
    }
  }
  sps.vui_parameters_present_flag = r.flag();
  VUI& vui = sps.m_vuiParameters;
  vui.aspect_ratio_info_present_flag = r.flag();
  // Half the draws give 255; the rest give 0..254. SAR values are drawn in either case.
  vui.aspect_ratio_idc               = r.flag() ? 255 : r.range(0, 254);
  vui.sar_width                      = r.range(0, 65535);
  vui.sar_height                     = r.range(0, 65535);
  vui.colour_description_present_flag = r.flag();
  vui.colour_primaries = r.range(0, 255);
  vui.field_seq_flag   = r.flag();
  vui.chroma_loc_info_present_flag = r.flag();
  vui.chroma_sample_loc_type       = r.range(0, 5);
  vui.chroma_sample_loc_type_top_field = r.range(0, 5);
  vui.overscan_info_present_flag   = r.flag();
  vui.video_signal_type_present_flag = r.flag();
  sps.sps_extension_present_flag = r.range(0, 1);
  sps.m_spsRangeExtension.high_precision_offsets_enabled_flag = r.flag();
  sps.m_spsRangeExtension.cabac_bypass_alignment_enabled_flag = r.flag();
  return sps;
}

// Serialises through the test writer and returns the bytes held in its FIFO.
std::vector<uint8_t> spsBytes(const SPS& sps)
{
  OutputBitstream bs;
  writeSPS(bs, sps);
  return bs.getFifo();
}

// Copies the bytes into a fresh bitstream, points a new reader at it and runs f. The reader refers
// to the local bitstream, so f must not keep the reader after it returns. The count of unread bits
// is reported only when bitsLeft is given.
void parse(const std::vector<uint8_t>& bytes, const std::function<void(HLSyntaxReader&)>& f, uint32_t* bitsLeft = nullptr)
{
  InputBitstream in;
  in.getFifo() = bytes;
  HLSyntaxReader reader;
  reader.setBitstream(&in);
  f(reader);
  if (bitsLeft)
  {
    *bitsLeft = in.getNumBitsLeft();
  }
}

// A manager holding the SPS parsed back from its bytes.
void storeSps(ParameterSetManager& m, const SPS& sps)
{
  // The SPS is allocated here and handed to the map through storePS. It goes through bytes first,
  // so the manager holds what the reader produced rather than the random source.
  SPS* parsed = new SPS;
  parse(spsBytes(sps), [&](HLSyntaxReader& r) { r.parseSPS(parsed); });
  m.getSpsMap().storePS(parsed->sps_seq_parameter_set_id, parsed, nullptr);
}

}   // namespace

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

TEST(HLSyntaxReader, RandomSpsRoundTrip)
{
  // ROM tables are initialised before any parsing in this test.
  initROM();
  // Uses 300 fixed seeds, and every failure message carries its seed so the case can be replayed.
  for (uint32_t seed = 1; seed <= 300; seed++)
  {
    Rng                        r(seed);
    const SPS                  sps   = randomSps(r);
    const std::vector<uint8_t> bytes = spsBytes(sps);
    SPS                        parsed;
    uint32_t                   left = 1;
    parse(bytes, [&](HLSyntaxReader& rd) { rd.parseSPS(&parsed); }, &left);
    // Zero bits left means the reader consumed exactly what the writer produced, no more and no
    // less.
    EXPECT_EQ(left, 0u) << "seed " << seed;
    // Writing the parsed SPS back must reproduce the same bytes, which checks every emitted field
    // at once. The lines below check values the reader derives.
    EXPECT_EQ(spsBytes(parsed), bytes) << "seed " << seed;
    EXPECT_EQ(parsed.pic_width_max_in_luma_samples, sps.pic_width_max_in_luma_samples) << "seed " << seed;
    EXPECT_EQ(parsed.m_ctuSize, sps.m_ctuSize) << "seed " << seed;
    // The reader derives this value: a chroma depth of 10 must give 12.
    EXPECT_EQ(parsed.m_qpBdOffset[1], 6 * (sps.bit_depth[1] - 8)) << "seed " << seed;
    // Checks the last temporal layer, where the ordering-info present flag decides whether the
    // values were per layer or shared.
    EXPECT_EQ(parsed.getMaxDecPicBuffering(unsigned(sps.m_maxTLayers - 1)),
              sps.getMaxDecPicBuffering(unsigned(sps.m_maxTLayers - 1))) << "seed " << seed;
  }
}

namespace
{

// A random PPS that fits testSps1080p(); uniform tile spacing follows the picture size.
PPS* randomPps(Rng& r, const SPS& sps)
{
  // The caller owns the returned PPS.
  PPS* pps = new PPS;
  pps->pps_pic_parameter_set_id = r.range(0, 63);
  pps->pps_seq_parameter_set_id = sps.sps_seq_parameter_set_id;
  pps->output_flag_present_flag = r.flag();
  pps->num_extra_slice_header_bits = r.range(0, 7);
  pps->cabac_init_present_flag  = r.flag();
  pps->num_ref_idx_default_active[0] = r.range(1, 15);
  pps->num_ref_idx_default_active[1] = r.range(1, 15);
  pps->rpl1_idx_present_flag = r.flag();
  pps->init_qp_minus26       = r.range(-26, 25);
  pps->cu_qp_delta_enabled_flag = r.flag();
  // The subdivision is 0 whenever CU QP deltas are off.
  pps->cu_qp_delta_subdiv    = pps->cu_qp_delta_enabled_flag ? r.range(0, 6) : 0;
  pps->pps_cb_qp_offset      = r.range(-12, 12);
  pps->pps_cr_qp_offset      = r.range(-12, 12);
  pps->pps_joint_cbcr_qp_offset = r.range(-12, 12);
  pps->pps_slice_chroma_qp_offsets_present_flag = r.flag();
  pps->pps_weighted_pred_flag   = r.flag();
  pps->pps_weighted_bipred_flag = r.flag();
  pps->transquant_bypass_enabled_flag = r.flag();
  // A single tile is chosen in about one draw out of four.
  pps->single_tile_in_pic_flag = r.range(0, 3) == 0;
  const int w = 15, h = 9;   // the picture in CTUs
  if (!pps->single_tile_in_pic_flag)
  {
    pps->uniform_tile_spacing_flag = r.flag();
    int cols = 0, rows = 0;
    std::vector<int> rowHeights;
    if (pps->uniform_tile_spacing_flag)
    {
      pps->tile_cols_width_minus1  = r.range(0, 7);
      pps->tile_rows_height_minus1 = r.range(0, 4);
      // This is a ceiling division. A width minus1 of 3 gives (15 + 3) / 4 = 4 columns, 4, 4, 4
      // and 3 CTUs wide.
      cols = (w + pps->tile_cols_width_minus1) / (pps->tile_cols_width_minus1 + 1);
      rows = (h + pps->tile_rows_height_minus1) / (pps->tile_rows_height_minus1 + 1);
      pps->num_tile_columns_minus1 = cols - 1;
      pps->num_tile_rows_minus1    = rows - 1;
      for (int i = 0; i < rows; i++)
      {
        // Every row gets the full height except the last, which takes the remainder. A height
        // minus1 of 3 gives 3 rows of 4, 4 and 1.
        rowHeights.push_back(std::min(pps->tile_rows_height_minus1 + 1, h - i * (pps->tile_rows_height_minus1 + 1)));
      }
    }
    else
    {
      // With one column, at least two rows are used, so this branch never yields a single tile.
      // All columns but the last are 1..3 wide, which leaves the last column at least 6 of the 15.
      cols = r.range(1, 4);
      rows = cols == 1 ? r.range(2, 3) : r.range(1, 3);
      pps->num_tile_columns_minus1 = cols - 1;
      pps->num_tile_rows_minus1    = rows - 1;
      for (int i = 0; i < cols - 1; i++) pps->tileColumnWidth.push_back(r.range(1, 3));
      int used = 0;
      // All rows but the last are 1..2 high, which uses at most 4 CTUs, so the last row gets 9 -
      // used, at least 5.
      for (int i = 0; i < rows - 1; i++)
      {
        pps->tileRowHeight.push_back(r.range(1, 2));
        used += pps->tileRowHeight.back();
        rowHeights.push_back(pps->tileRowHeight.back());
      }
      rowHeights.push_back(h - used);
    }
    const size_t tiles = size_t(cols * rows);
    pps->brick_splitting_present_flag = r.flag();
    pps->brick_split_flag.assign(tiles, false);
    pps->uniform_brick_spacing_flag.assign(tiles, false);
    pps->brick_height_minus1.assign(tiles, 0);
    pps->num_brick_rows_minus1.assign(tiles, 0);
    pps->brick_row_height_minus1.assign(tiles, {});
    int bricks = 0;
    for (size_t i = 0; i < tiles; i++)
    {
      // Tiles are in raster order, so tile i lies in row i / cols; with 4 columns, tile 5 is in
      // row 1.
      const int th = rowHeights[i / size_t(cols)];
      bricks++;
      // Each tile counts as at least one brick. It is split only when splitting is present, it is
      // at least 2 CTUs high and a coin flip passes.
      if (!pps->brick_splitting_present_flag || th < 2 || !r.flag())
      {
        continue;
      }
      pps->brick_split_flag[i] = true;
      pps->uniform_brick_spacing_flag[i] = r.flag();
      if (pps->uniform_brick_spacing_flag[i])
      {
        // The uniform brick height is 1..th. The tile then holds ceil(th / height) bricks, and the
        // one already counted is subtracted: th 5 with minus1 1 gives 3 bricks, adding 2.
        pps->brick_height_minus1[i] = r.range(0, th - 1);
        bricks += (th + pps->brick_height_minus1[i]) / (pps->brick_height_minus1[i] + 1) - 1;
      }
      else
      {
        // This is exactly two brick rows. The first row's height minus1 is at most th - 2, so the
        // second row keeps at least one CTU.
        pps->num_brick_rows_minus1[i] = 1;
        pps->brick_row_height_minus1[i] = { r.range(0, th - 2) };
        bricks++;
      }
    }
    pps->single_brick_per_slice_flag = r.flag();
    // A single brick per slice forces rect_slice_flag on.
    pps->rect_slice_flag = pps->single_brick_per_slice_flag || r.flag();
    if (!pps->single_brick_per_slice_flag && pps->rect_slice_flag)
    {
      // Brick indices are coded with the bits of the tile count.
      int b0 = 0;
      while ((1 << b0) < int(tiles)) b0++;
      // b0 is the ceiling of log2 of the tile count. With 6 tiles b0 is 3; with 9 bricks, maxIdx =
      // min(9, 6, 8) - 1 = 5.
      const int maxIdx = std::min({ bricks, int(tiles), 1 << b0 }) - 1;
      // Uses at most four explicit slices.
      pps->num_slices_in_pic_minus1 = r.range(0, std::min(3, maxIdx));
      for (int i = 0; i <= pps->num_slices_in_pic_minus1; i++)
      {
        // The first slice starts at brick 0. Each bottom-right index lies between its top-left
        // index and min(bricks, tiles) - 1: with maxIdx 5 and tl 3, it is 3..5.
        const int tl = i == 0 ? 0 : r.range(0, maxIdx);
        pps->topLeftBrickIdx.push_back(tl);
        pps->bottomRightBrickIdx.push_back(tl + r.range(0, std::min(bricks - 1, int(tiles) - 1) - tl));
      }
    }
    pps->loop_filter_across_bricks_enabled_flag = r.flag();
    pps->loop_filter_across_slices_enabled_flag = pps->loop_filter_across_bricks_enabled_flag && r.flag();
  }
  pps->signalled_slice_id_flag = r.flag();
  pps->signalled_slice_id_length_minus1 = r.range(0, 7);
  // One id is drawn per slice. 2 << len equals 2^(len + 1), so a length minus1 of 2 allows 0..7.
  for (int i = 0; i <= pps->num_slices_in_pic_minus1; i++)
  {
    pps->slice_id.push_back(r.range(0, (2 << pps->signalled_slice_id_length_minus1) - 1));
  }
  pps->entropy_coding_sync_enabled_flag       = r.flag();
  pps->deblocking_filter_control_present_flag = r.flag();
  pps->deblocking_filter_override_enabled_flag = pps->deblocking_filter_control_present_flag && r.flag();
  pps->pps_deblocking_filter_disabled_flag     = pps->deblocking_filter_control_present_flag && r.flag();
  // Beta and tc offsets are set only when deblocking control is present and deblocking is not
  // disabled.
  if (pps->deblocking_filter_control_present_flag && !pps->pps_deblocking_filter_disabled_flag)
  {
    pps->pps_beta_offset_div2 = r.range(-6, 6);
    pps->pps_tc_offset_div2   = r.range(-6, 6);
  }
  pps->pps_loop_filter_across_virtual_boundaries_disabled_flag = r.flag();
  if (pps->pps_loop_filter_across_virtual_boundaries_disabled_flag)
  {
    // Each count is 0..3, but all three positions are set regardless. X positions are multiples of
    // 8 up to 1912, and Y positions up to 1016.
    pps->pps_num_ver_virtual_boundaries = unsigned(r.range(0, 3));
    pps->pps_num_hor_virtual_boundaries = unsigned(r.range(0, 3));
    for (unsigned i = 0; i < 3; i++)
    {
      pps->setVirtualBoundaryPosX(i, 8 * unsigned(r.range(0, 239)));
      pps->setVirtualBoundaryPosY(i, 8 * unsigned(r.range(0, 127)));
    }
  }
  pps->pps_scaling_list_data_present_flag = r.flag();
  randomScalingList(r, pps->scalingList);
  pps->log2_parallel_merge_level_minus2    = r.range(0, 5);
  pps->slice_header_extension_present_flag = r.flag();
  pps->pps_extension_present_flag          = r.flag();
  PPSRExt& ext = pps->rangeExtension;
  // A transform skip block log2 above 2 is drawn only when the SPS enables transform skip; the
  // test switches that SPS flag on even seeds.
  ext.log2MaxTransformSkipBlockSize = sps.sps_transform_skip_enabled_flag ? r.range(2, 5) : 2;
  ext.cross_component_prediction_enabled_flag = r.flag();
  // The offset list has 0..6 entries, filled from index 1. Its depth is non-zero only when the
  // list is non-empty.
  const int len = r.range(0, 6);
  for (int i = 1; i <= len; i++)
  {
    ext.setChromaQpOffsetListEntry(i, r.range(-12, 12), r.range(-12, 12), r.range(-12, 12));
  }
  ext.diff_cu_chroma_qp_offset_depth = len > 0 ? r.range(0, 3) : 0;
  ext.log2_sao_offset_scale_luma   = r.range(0, 2);
  ext.log2_sao_offset_scale_chroma = r.range(0, 2);
  return pps;
}

// The writer takes the SPS as well, so the PPS bytes depend on the SPS they are paired with.
std::vector<uint8_t> ppsBytes(const PPS& pps, const SPS& sps)
{
  OutputBitstream bs;
  writePPS(bs, pps, sps);
  return bs.getFifo();
}

}   // namespace

TEST(HLSyntaxReader, RandomPpsRoundTrip)
{
  initROM();
  for (uint32_t seed = 1; seed <= 300; seed++)
  {
    // Each seed starts from a fresh SPS, so the transform-skip toggle below never carries over
    // from an earlier seed.
    SPS sps = testSps1080p();
    sps.sps_transform_skip_enabled_flag = seed % 2 == 0;
    ParameterSetManager manager;
    // parsePPS is given this manager, which holds the SPS in the form the reader produced.
    storeSps(manager, sps);
    Rng                        r(seed);
    std::unique_ptr<PPS>       pps(randomPps(r, sps));
    const std::vector<uint8_t> bytes = ppsBytes(*pps, sps);
    PPS                        parsed;
    uint32_t                   left = 1;
    parse(bytes, [&](HLSyntaxReader& rd) { rd.parsePPS(&parsed, &manager); }, &left);
    EXPECT_EQ(left, 0u) << "seed " << seed;
    // The parsed PPS is re-written against the same SPS that produced the original bytes.
    EXPECT_EQ(ppsBytes(parsed, sps), bytes) << "seed " << seed;
    // The derived brick count must be 1 for a single tile; otherwise it must equal the tile grid
    // size, for example 4 × 3 = 12.
    EXPECT_EQ(parsed.NumBricksInPic, pps->single_tile_in_pic_flag ? 1
                                      : (parsed.num_tile_columns_minus1 + 1) * (parsed.num_tile_rows_minus1 + 1))
      << "seed " << seed;
  }
}

// For each seed the same generator feeds an APS, then a VPS and a DPS. The APS is checked by
// unread bits and by re-written bytes; the VPS and DPS are checked by re-written bytes only.
TEST(HLSyntaxReader, RandomApsVpsDpsRoundTrip)
{
  for (uint32_t seed = 1; seed <= 300; seed++)
  {
    Rng r(seed);
    APS aps;
    aps.adaptation_parameter_set_id = r.range(0, 31);
    aps.aps_params_type             = r.range(0, 2);
    AlfParam& p = aps.alfParam;
    p.alf_luma_filter_signal_flag   = r.flag();
    p.alf_chroma_filter_signal_flag = r.flag();
    p.clipFlag[0][0]   = r.flag();
    p.numLumaFilters   = r.range(1, 25);
    // Each class index points at one of the numLumaFilters filters, 0..numLumaFilters - 1.
    for (int16_t& idx: p.alf_luma_coeff_delta_idx) idx = int16_t(r.range(0, p.numLumaFilters - 1));
    p.alf_luma_coeff_signalled_flag = r.flag();
    for (int f = 0; f < 25; f++)
    {
      // When coefficient flags are not signalled, every filter's flag is forced on.
      p.alf_luma_coeff_flag[f] = !p.alf_luma_coeff_signalled_flag || r.flag();
      for (int j = 0; j < 12; j++)
      {
        p.lumaCoeff[f][j] = int16_t(r.range(-600, 600));
        p.lumaClip[f][j]  = int16_t(r.range(0, 3));
      }
    }
    // Uses 1..8 chroma alternatives, but all eight slots are filled either way.
    p.numAlternativesChroma = r.range(1, 8);
    for (int a = 0; a < 8; a++)
    {
      p.clipFlag[1][a] = r.flag();
      for (int j = 0; j < 6; j++)
      {
        p.chromaCoeff[a][j] = int16_t(r.range(-127, 127));
        p.chromaClip[a][j]  = int16_t(r.range(0, 3));
      }
    }
    SliceReshapeInfo& lm = aps.reshaperInfo;
    lm.minBinIdx         = unsigned(r.range(0, 15));
    // The maximum bin is never below the minimum. Each delta stays within ±(2^bits - 1); 3 bits
    // gives -7..7.
    lm.maxBinIdx         = unsigned(r.range(int(lm.minBinIdx), 15));
    lm.deltaCodewordBits = unsigned(r.range(1, 16));
    for (unsigned i = lm.minBinIdx; i <= lm.maxBinIdx; i++)
    {
      lm.binCodewordDelta[i] = r.range(-(1 << lm.deltaCodewordBits) + 1, (1 << lm.deltaCodewordBits) - 1);
    }
    OutputBitstream bs;
    writeAPS(bs, aps);
    APS parsed;
    uint32_t left = 1;
    parse(bs.getFifo(), [&](HLSyntaxReader& rd) { rd.parseAPS(&parsed); }, &left);
    OutputBitstream again;
    writeAPS(again, parsed);
    EXPECT_EQ(left, 0u) << "seed " << seed;
    EXPECT_EQ(again.getFifo(), bs.getFifo()) << "seed " << seed;

    VPS vps;
    vps.vps_video_parameter_set_id = r.range(0, 15);
    // Uses 1..256 layers, each with an id of 0..127.
    vps.setMaxLayers(r.range(1, 256));
    for (int i = 0; i < vps.getMaxLayers(); i++) vps.setVPSIncludedLayerId(r.range(0, 127), i);
    DPS dps;
    dps.dps_decoding_parameter_set_id = r.range(1, 15);
    dps.dps_max_sub_layers_minus1     = r.range(0, 6);
    // The PTL gets as many sub-layer entries as dps_max_sub_layers_minus1.
    randomPtl(r, dps.profileTierLevel, dps.dps_max_sub_layers_minus1);
    OutputBitstream vb, db, vb2, db2;
    writeVPS(vb, vps);
    writeDPS(db, dps);
    VPS vp;
    DPS dp;
    parse(vb.getFifo(), [&](HLSyntaxReader& rd) { rd.parseVPS(&vp); });
    parse(db.getFifo(), [&](HLSyntaxReader& rd) { rd.parseDPS(&dp); });
    writeVPS(vb2, vp);
    writeDPS(db2, dp);
    EXPECT_EQ(vb2.getFifo(), vb.getFifo()) << "seed " << seed;
    EXPECT_EQ(db2.getFifo(), db.getFifo()) << "seed " << seed;
  }
}
