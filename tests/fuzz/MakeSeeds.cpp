// Writes the seed corpus of the bitstream fuzz target: byte streams of SEI,
// access unit delimiter and other units, with both start-code lengths, and
// streams of parameter sets and slice headers of several pictures; slice data
// of random intra CTUs written by the CTU writer for the setups of the target;
// whole streams of random intra pictures for the whole-decode input kind.
// Given a second directory, it writes there the fetch target's seeds: the
// whole streams again and streams of the sample coder with IDR and CRA
// pictures, leading pictures and several periods.

#include "SliceDataSetup.h"
#include "support/CtuStream.h"
#include "support/HLSWriter.h"
#include "support/NalWriter.h"
#include "support/RandomInterStream.h"
#include "support/RandomIntraStream.h"
#include "support/SampleCoder.h"

#include "CommonLib/SEI.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{

typedef std::vector<uint8_t> Bytes;

Bytes payloadBytes(const OutputBitstream& bs)
{
  return seiPayloadBytes(bs);
}

// Exits with status 1 when the file cannot be opened, as with a missing directory, so no later
// seed is written.
void writeFile(const std::string& dir, const std::string& name, const Bytes& bytes)
{
  const std::string path = dir + "/" + name;
  FILE*             f    = fopen(path.c_str(), "wb");
  if (!f)
  {
    perror(path.c_str());
    exit(1);
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The first byte is the target's configuration byte. The flag passed for each unit alternates,
// true for units 0, 2, 4 and so on, so any stream of two or more units mixes both start-code
// lengths.
void writeSeed(const std::string& dir, const std::string& name, uint8_t config, const std::vector<Bytes>& units)
{
  Bytes stream{ config };
  for (size_t i = 0; i < units.size(); i++)
  {
    appendToByteStream(stream, units[i], i % 2 == 0);
  }
  writeFile(dir, name, stream);
}

// The units of one stream, written through the test writer.
class Units
{
public:
  std::vector<Bytes>& get() { return m_units; }

  // The unit takes the given type and temporal ID. Units enter the stream in the order of the add
  // calls, so each stream adds its parameter sets before the slices that use them.
  void add(NalUnitType type, int temporalId, const std::function<void(OutputBitstream&)>& write)
  {
    NalWriter nal(type, temporalId);
    write(nal.rbsp());
    m_units.push_back(nal.escaped());
  }
  void sps(const SPS& sps) { add(NAL_UNIT_SPS, 0, [&](OutputBitstream& bs) { writeSPS(bs, sps); }); }
  void pps(const PPS& pps, const SPS& sps) { add(NAL_UNIT_PPS, 0, [&](OutputBitstream& bs) { writePPS(bs, pps, sps); }); }
  void aps(const APS& aps) { add(NAL_UNIT_APS, 0, [&](OutputBitstream& bs) { writeAPS(bs, aps); }); }
  // A slice header and a few bytes of slice data.
  void slice(const SliceHeaderValues& v, const SPS& sps, const PPS& pps, int temporalId = 0)
  {
    // The 24-bit pattern follows the header directly, with no trailing bits written after it.
    add(v.nalUnitType, temporalId, [&](OutputBitstream& bs) {
      writeSliceHeader(bs, v, sps, pps);
      writeCode(bs, 0xA55A0F, 24);
    });
  }

private:
  std::vector<Bytes> m_units;
};

// Entries 0 to n-1 become short-term entries with the given deltas and the count is set to n;
// entries past n are left as they were. For example, { -1, -3, -2 } gives three entries.
void setShortTerm(ReferencePictureList& rpl, const std::vector<int>& deltas)
{
  for (size_t i = 0; i < deltas.size(); i++)
  {
    rpl.setRefPicIdentifier(int(i), deltas[i], false);
  }
  rpl.setNumberOfShorttermPictures(int(deltas.size()));
}

// 416x240 4:2:0 pictures in 64x64 CTUs.
SPS smallSps()
{
  // At 64x64 CTUs a 416x240 picture is 7 CTUs wide and 4 high, with the last column and row only
  // partly covered.
  SPS sps;
  sps.pic_width_max_in_luma_samples   = 416;
  sps.pic_height_max_in_luma_samples  = 240;
  sps.m_ctuSize                       = 64;
  sps.log2_min_luma_coding_block_size = 2;
  for (int t = 0; t < 3; t++)
  {
    sps.m_minQtSize[t]   = 8;
    sps.m_maxMttDepth[t] = 2;
    sps.m_maxBtSize[t]   = 32;
    sps.m_maxTtSize[t]   = 16;
  }
  ChromaQpMappingTableParams p;
  p.num_points_in_qp_table_minus1[0] = 1;
  p.delta_qp_in_val_minus1[0]        = { 20, 5 };
  p.delta_qp_out_val[0]              = { 20, 3 };
  sps.m_chromaQpMappingTable.setParams(p, 0);
  // Six POC LSB bits allow pocLsb values 0 to 63; the CRA picture of toolStream uses 16.
  sps.log2_max_pic_order_cnt_lsb = 6;
  // Two candidate lists are made for each direction. The P slice of toolStream picks list 0 entry
  // 1, the three-reference list, and makes all three active with numRefIdxActiveMinus1 of 2.
  sps.createRPLList0(2);
  sps.createRPLList1(2);
  setShortTerm(*sps.m_rplList0.getReferencePictureList(0), { -1 });
  setShortTerm(*sps.m_rplList0.getReferencePictureList(1), { -1, -3, -2 });
  setShortTerm(*sps.m_rplList1.getReferencePictureList(0), { 2, 1 });
  setShortTerm(*sps.m_rplList1.getReferencePictureList(1), { 1 });
  return sps;
}

// Every tool switch that a slice header reads on, with a scaling list and a DPS.
SPS toolSps()
{
  SPS sps = smallSps();
  sps.sps_decoding_parameter_set_id = 1;
  // Two temporal sub-layers, which the B slice of toolStream needs for its temporal ID of 1.
  sps.setMaxTLayers(2);
  sps.sps_sub_layer_ordering_info_present_flag = 1;
  for (unsigned i = 0; i < 2; i++)
  {
    sps.setMaxDecPicBuffering(4, i);
    sps.setMaxNumReorderPics(2, i);
  }
  sps.bit_depth[0] = sps.bit_depth[1] = 10;
  sps.long_term_ref_pics_flag = true;
  sps.qtbtt_dual_tree_intra_flag = 1;
  sps.partition_constraints_override_enabled_flag = 1;
  sps.sps_weighted_pred_flag = sps.sps_weighted_bipred_flag = true;
  sps.sps_sao_enabled_flag = sps.sps_alf_enabled_flag = sps.sps_lmcs_enabled_flag = true;
  sps.sps_temporal_mvp_enabled_flag = sps.sps_sbtmvp_enabled_flag = true;
  sps.sps_affine_enabled_flag = true;
  sps.sps_mmvd_enabled_flag = sps.sps_fpel_mmvd_enabled_flag = true;
  sps.sps_bdof_enabled_flag = sps.sps_bdof_dmvr_slice_present_flag = true;
  sps.sps_triangle_enabled_flag = sps.sps_ibc_enabled_flag = true;
  sps.sps_joint_cbcr_enabled_flag = true;
  sps.sps_transform_skip_enabled_flag = true;
  sps.sps_ladf_enabled_flag = true;
  // Three LADF intervals: the first gets offset -2 and no lower bound here, and the next two start
  // at 100 and 400 with offsets 1 and 3.
  sps.setLadfNumIntervals(3);
  sps.setLadfQpOffset(-2, 0);
  sps.setLadfQpOffset(1, 1);
  sps.setLadfIntervalLowerBound(100, 1);
  sps.setLadfQpOffset(3, 2);
  sps.setLadfIntervalLowerBound(400, 2);
  sps.sps_scaling_list_enabled_flag = sps.sps_scaling_list_data_present_flag = true;
  ScalingList& list = sps.m_scalingList;
  // Each matrix first refers to itself, with a reference ID equal to its list ID. List 0 of sizes
  // 2, 4 and 6 is then coded explicitly, and size 3 list 4 is pointed at list 1.
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < 6; listId++)
    {
      list.setRefMatrixId(sizeId, listId, listId);
    }
  }
  for (int sizeId: { 2, 4, 6 })
  {
    list.setScalingListPredModeFlag(sizeId, 0, true);
    std::vector<int>& coef = list.getScalingListAddress(sizeId, 0);
    for (size_t i = 0; i < coef.size(); i++)
    {
      // Coefficients run from 8 to 31 and start over: entries 0, 23 and 24 get 8, 31 and 8.
      coef[i] = 8 + int(i % 24);
    }
    list.setScalingListDC(sizeId, 0, 12);
  }
  list.setRefMatrixId(3, 4, 1);
  sps.sps_extension_present_flag = 1;
  sps.m_spsRangeExtension.high_precision_offsets_enabled_flag = true;
  return sps;
}

// The 25 classes share three luma filters in turn, so class c uses filter c % 3. Every filter
// except filter 1 has its coefficients signalled.
APS alfAps(int id, bool chroma)
{
  APS aps;
  aps.adaptation_parameter_set_id = id;
  aps.aps_params_type             = ALF_APS;
  AlfParam& p = aps.alfParam;
  p.alf_luma_filter_signal_flag   = true;
  p.alf_chroma_filter_signal_flag = chroma;
  p.clipFlag[0][0]  = true;
  p.numLumaFilters  = 3;
  for (int c = 0; c < 25; c++)
  {
    p.alf_luma_coeff_delta_idx[c] = int16_t(c % 3);
  }
  p.alf_luma_coeff_signalled_flag = true;
  for (int f = 0; f < 25; f++)
  {
    p.alf_luma_coeff_flag[f] = f != 1;
    for (int j = 0; j < 12; j++)
    {
      // Coefficients fall in -30 to 30: filter 0, tap 1 gives 7 - 30 = -23. Clip indices cycle
      // from 0 to 3.
      p.lumaCoeff[f][j] = int16_t((f * 13 + j * 7) % 61 - 30);
      p.lumaClip[f][j]  = int16_t((f + j) % 4);
    }
  }
  // There are two chroma alternatives, and only the second uses clipping. Alternative 0 gets
  // coefficients -12, -7, -2, 3, 8 and 13.
  p.numAlternativesChroma = 2;
  for (int a = 0; a < 2; a++)
  {
    p.clipFlag[1][a] = a == 1;
    for (int j = 0; j < 6; j++)
    {
      p.chromaCoeff[a][j] = int16_t(j * 5 - 12 + a);
      p.chromaClip[a][j]  = int16_t(j % 4);
    }
  }
  return aps;
}

APS lmcsAps(int id)
{
  APS aps;
  aps.adaptation_parameter_set_id = id;
  aps.aps_params_type             = LMCS_APS;
  SliceReshapeInfo& r = aps.reshaperInfo;
  // Bins 1 to 14 carry codeword deltas of i % 7 - 3, in the range -3 to 3: bin 1 gets -2, while
  // bins 3 and 10 get 0.
  r.minBinIdx         = 1;
  r.maxBinIdx         = 14;
  r.deltaCodewordBits = 5;
  for (unsigned i = r.minBinIdx; i <= r.maxBinIdx; i++)
  {
    r.binCodewordDelta[i] = int(i % 7) - 3;
  }
  return aps;
}

// There is one entry per active reference. Luma weights are on for even entries, and chroma
// weights are on for every entry except entry 1. For n = 3 the luma values are delta 3 with offset
// -20, then off, then delta 1 with offset -2.
std::vector<WeightValues> weights(int n)
{
  std::vector<WeightValues> w(static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
  {
    w[size_t(i)].lumaFlag       = i % 2 == 0;
    w[size_t(i)].chromaFlag     = i != 1;
    w[size_t(i)].deltaWeight[0] = 3 - i;
    w[size_t(i)].offset[0]      = -20 + 9 * i;
    w[size_t(i)].deltaWeight[1] = -5;
    w[size_t(i)].offset[1]      = 40;
    w[size_t(i)].deltaWeight[2] = 7;
    w[size_t(i)].offset[2]      = -100;
  }
  return w;
}

// VPS, DPS, every kind of APS and pictures of I, P and B slices that use them.
std::vector<Bytes> toolStream()
{
  // The stream sends VPS, DPS, SPS, PPS and the four APSs before any slice, then I, P, B and CRA
  // pictures in that order.
  const SPS sps = toolSps();
  PPS pps;
  pps.output_flag_present_flag = true;
  pps.num_extra_slice_header_bits = 2;
  pps.cabac_init_present_flag = true;
  pps.num_ref_idx_default_active[0] = 2;
  pps.init_qp_minus26 = -4;
  pps.cu_qp_delta_enabled_flag = true;
  pps.cu_qp_delta_subdiv = 2;
  pps.pps_cb_qp_offset = 2;
  pps.pps_cr_qp_offset = -3;
  pps.pps_slice_chroma_qp_offsets_present_flag = true;
  pps.pps_weighted_pred_flag = pps.pps_weighted_bipred_flag = true;
  pps.deblocking_filter_control_present_flag = pps.deblocking_filter_override_enabled_flag = true;
  pps.pps_beta_offset_div2 = -1;
  pps.pps_tc_offset_div2 = 2;
  pps.slice_header_extension_present_flag = true;
  pps.pps_extension_present_flag = true;
  pps.rangeExtension.log2MaxTransformSkipBlockSize = 3;
  pps.rangeExtension.chromaQpOffsetListLen = 2;

  Units units;
  VPS vps;
  vps.vps_video_parameter_set_id = 2;
  vps.setMaxLayers(2);
  vps.setVPSIncludedLayerId(1, 1);
  units.add(NAL_UNIT_VPS, 0, [&](OutputBitstream& bs) { writeVPS(bs, vps); });
  DPS dps;
  // DPS ID 1 is the one toolSps names in sps_decoding_parameter_set_id.
  dps.dps_decoding_parameter_set_id = 1;
  dps.dps_max_sub_layers_minus1     = 1;
  dps.profileTierLevel.general_level_idc = 51;
  units.add(NAL_UNIT_DPS, 0, [&](OutputBitstream& bs) { writeDPS(bs, dps); });
  units.sps(sps);
  units.pps(pps, sps);
  // ALF APS 0 carries chroma filters and ALF APS 5 does not; LMCS goes in APS 2.
  units.aps(alfAps(0, true));
  units.aps(alfAps(5, false));
  units.aps(lmcsAps(2));
  APS scalingAps;
  scalingAps.adaptation_parameter_set_id = 3;
  scalingAps.aps_params_type             = 2;
  units.aps(scalingAps);

  SliceHeaderValues idr;
  idr.nalUnitType = NAL_UNIT_CODED_SLICE_IDR_W_RADL;
  idr.sliceType   = I_SLICE;
  idr.saoLuma = idr.saoChroma = true;
  idr.alfEnabled = true;
  // Both luma APS IDs are sent above. Chroma uses APS 0, the only APS with chroma filters, and
  // lmcsApsId 2 names the LMCS APS.
  idr.alfApsIdsLuma = { 0, 5 };
  idr.alfChromaIdc = 3;
  idr.alfApsIdChroma = 0;
  idr.partitionOverride = true;
  idr.partitionLuma[0] = 1;
  idr.partitionLuma[1] = 2;
  idr.partitionLuma[2] = 1;
  idr.partitionChroma[1] = 1;
  idr.sixMinusMaxNumIbcMergeCand = 2;
  idr.qpDelta = -5;
  idr.chromaQpOffset[0] = 3;
  idr.chromaQpOffset[2] = -2;
  idr.cuChromaQpOffset = true;
  idr.lmcsEnabled = true;
  idr.lmcsApsId = 2;
  idr.chromaResidualScale = true;
  idr.extensionBytes = { 1, 2, 3 };
  units.slice(idr, sps, pps);

  // This picture is at POC LSB 4 and takes list 0 from the SPS: index 1, with three references,
  // all of them active. It carries one weight entry per active reference, and colRefIdx 1 lies
  // within them.
  SliceHeaderValues p;
  p.sliceType = P_SLICE;
  p.pocLsb = 4;
  p.rplSpsFlag[0] = true;
  p.rplIdx[0] = 1;
  p.tmvp = true;
  p.numRefIdxActiveOverride = true;
  p.numRefIdxActiveMinus1[0] = 2;
  p.cabacInit = true;
  p.colRefIdx = 1;
  p.lumaLog2WeightDenom = 6;
  p.deltaChromaLog2WeightDenom = -1;
  p.weights[0] = weights(3);
  p.depQuant = true;
  p.sixMinusMaxNumMergeCand = 1;
  p.fiveMinusMaxNumSubblockMergeCand = 2;
  p.fpelMmvd = p.disableBdofDmvr = true;
  p.maxNumMergeCandMinusMaxNumTriangleCand = 2;
  p.deblockingOverride = true;
  p.betaOffsetDiv2 = 3;
  p.tcOffsetDiv2 = -2;
  units.slice(p, sps, pps);

  // Copies the P header and overrides what differs. List 0 is coded in the header with two
  // short-term references and a long-term one at index 2, and each list gets one MSB cycle. List 1
  // repeats list 0, with two active references and two weight entries. The picture is sent at
  // temporal ID 1.
  SliceHeaderValues b = p;
  b.sliceType = B_SLICE;
  b.pocLsb = 2;
  b.rplSpsFlag[0] = false;
  setShortTerm(b.rpl[0], { -2, -4 });
  b.rpl[0].setRefPicIdentifier(2, 9, true);
  b.rpl[0].setNumberOfLongtermPictures(1);
  b.deltaPocMsbCycle[0] = { 1 };
  b.rpl[1] = b.rpl[0];
  b.deltaPocMsbCycle[1] = { -1 };
  b.numRefIdxActiveMinus1[1] = 1;
  b.mvdL1Zero = true;
  b.colFromL0 = false;
  b.colRefIdx = 0;
  b.weights[1] = weights(2);
  b.depQuant = false;
  b.signHiding = true;
  b.deblockingOverride = true;
  b.deblockingDisabled = true;
  units.slice(b, sps, pps, 1);

  // A CRA picture at POC LSB 16 that takes list 0 from the SPS, is not output, and sets
  // no_output_of_prior_pics.
  SliceHeaderValues cra;
  cra.nalUnitType = NAL_UNIT_CODED_SLICE_CRA;
  cra.noOutputOfPriorPics = true;
  cra.sliceType = I_SLICE;
  cra.pocLsb = 16;
  cra.rplSpsFlag[0] = true;
  cra.picOutputFlag = false;
  units.slice(cra, sps, pps);
  return units.get();
}

// Tiles and bricks: non-rectangular slices with entry points, then
// rectangular slices with signalled IDs under a second PPS.
std::vector<Bytes> tileStream()
{
  // At 128x128 CTUs, 1920x1080 is 15 CTUs wide and 9 high, since 1080 / 128 = 8.44 is rounded up.
  SPS sps = smallSps();
  sps.pic_width_max_in_luma_samples  = 1920;
  sps.pic_height_max_in_luma_samples = 1080;
  sps.m_ctuSize = 128;
  PPS raster;
  raster.single_tile_in_pic_flag = false;
  // Three tile columns and two tile rows. Widths 5 and 6 are sent for the first two columns,
  // leaving 4 of the 15 CTUs for the last; height 4 for the first row leaves 5 for the second.
  raster.num_tile_columns_minus1 = 2;
  raster.num_tile_rows_minus1    = 1;
  raster.tileColumnWidth = { 5, 6 };
  raster.tileRowHeight   = { 4 };
  raster.single_brick_per_slice_flag = false;
  raster.rect_slice_flag = false;
  raster.loop_filter_across_bricks_enabled_flag = true;
  raster.loop_filter_across_slices_enabled_flag = true;
  raster.entropy_coding_sync_enabled_flag = true;

  PPS rect;
  rect.pps_pic_parameter_set_id = 1;
  rect.single_tile_in_pic_flag = false;
  // Uniform tiles 8 CTUs wide and 5 high give columns of 8 and 7 and rows of 5 and 4. That makes
  // four tiles, hence four entries in each brick array; only tile 0 is split into bricks.
  rect.uniform_tile_spacing_flag = true;
  rect.tile_cols_width_minus1 = 7;
  rect.tile_rows_height_minus1 = 4;
  rect.brick_splitting_present_flag = true;
  rect.brick_split_flag = { true, false, false, false };
  rect.uniform_brick_spacing_flag = { true, false, false, false };
  rect.brick_height_minus1 = { 1, 0, 0, 0 };
  rect.num_brick_rows_minus1 = { 0, 0, 0, 0 };
  rect.brick_row_height_minus1.resize(4);
  rect.single_brick_per_slice_flag = false;
  rect.rect_slice_flag = true;
  // Two rectangular slices, covering bricks 0 to 2 and 3 to 4, with 4-bit slice IDs 9 and 4.
  rect.num_slices_in_pic_minus1 = 1;
  rect.topLeftBrickIdx = { 0, 3 };
  rect.bottomRightBrickIdx = { 2, 4 };
  rect.signalled_slice_id_flag = true;
  rect.signalled_slice_id_length_minus1 = 3;
  rect.slice_id = { 9, 4 };

  Units units;
  units.sps(sps);
  units.pps(raster, sps);
  units.pps(rect, sps);
  // Two pictures, an IDR then a trailing picture, each with two raster slices. The first slice has
  // two bricks, starts at address 0 and has three entry-point offsets; the second has four bricks
  // and starts at address 2.
  for (int poc = 0; poc < 2; poc++)
  {
    SliceHeaderValues v;
    v.nalUnitType = poc == 0 ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL;
    v.sliceType = poc == 0 ? I_SLICE : P_SLICE;
    v.pocLsb = uint32_t(poc);
    v.rplSpsFlag[0] = true;
    v.numBricksInSliceMinus1 = 1;
    v.entryPointOffsetsMinus1 = { 0, 1, 0 };
    v.offsetLenMinus1 = 2;
    units.slice(v, sps, raster);
    v.sliceAddress = 2;
    v.numBricksInSliceMinus1 = 3;
    v.loopFilterAcrossSlices = true;
    units.slice(v, sps, raster);
  }
  // A third picture at POC LSB 2, made of two rectangular slices under PPS 1 and addressed by
  // their signalled IDs, 9 then 4.
  for (uint32_t id: { 9u, 4u })
  {
    SliceHeaderValues v;
    v.ppsId = 1;
    v.sliceType = P_SLICE;
    v.pocLsb = 2;
    v.rplSpsFlag[0] = true;
    v.sliceAddress = id;
    v.entryPointOffsetsMinus1 = { 1 };
    units.slice(v, sps, rect);
  }
  return units.get();
}

// Parameter sets sent again: the same bytes, then changed ones while they
// are active; monochrome pictures with sets that name no SPS list.
std::vector<Bytes> replaceStream()
{
  // Monochrome pictures whose IDR slice headers also carry reference lists, because
  // sps_idr_rpl_present_flag is set.
  SPS sps = smallSps();
  sps.chroma_format_idc = CHROMA_400;
  sps.sps_idr_rpl_present_flag = true;
  sps.sps_alf_enabled_flag = true;
  PPS pps;
  pps.rpl1_idx_present_flag = true;
  Units units;
  units.sps(sps);
  units.pps(pps, sps);
  units.aps(alfAps(1, false));
  for (int poc = 0; poc < 3; poc++)
  {
    SliceHeaderValues v;
    v.nalUnitType = poc == 0 ? NAL_UNIT_CODED_SLICE_IDR_W_RADL : NAL_UNIT_CODED_SLICE_TRAIL;
    v.sliceType = poc == 0 ? I_SLICE : B_SLICE;
    v.pocLsb = uint32_t(poc);
    // List 0 is coded in each header. List 1 comes from the SPS, indexed by the header because the
    // PPS sets rpl1_idx_present_flag.
    setShortTerm(v.rpl[0], { -1 });
    v.rplSpsFlag[1] = true;
    v.alfEnabled = true;
    v.alfApsIdsLuma = { 1 };
    units.slice(v, sps, pps);
    // After each picture the SPS is sent again unchanged. The PPS follows with init_qp_minus26 set
    // to the POC (0, 1, 2), then ALF APS 1 with its first luma coefficient set to the POC.
    units.sps(sps);
    pps.init_qp_minus26 = poc;
    units.pps(pps, sps);
    APS aps = alfAps(1, false);
    aps.alfParam.lumaCoeff[0][0] = int16_t(poc);
    units.aps(aps);
  }
  return units.get();
}

}   // namespace

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 3)
  {
    fprintf(stderr, "usage: make_seeds <corpus directory> [<fetch corpus directory>]\n");
    return 1;
  }
  const std::string dir = argv[1];
  // The fetch target's walk byte (budget, order, steps) and click byte, varied over the seeds.
  std::vector<std::pair<std::string, Bytes>> fetchSeeds;
  // Seed n gets a first byte of n & 7 plus (n % 3) << 3 and a second byte of n * 37. For n = 5 the
  // first byte is 0x15: budget index 1, decoding order, and 5 steps per run. The click seed is
  // 185.
  const auto addFetchSeed = [&fetchSeeds](const std::string& name, const Bytes& stream) {
    const uint8_t n = uint8_t(fetchSeeds.size());
    Bytes         seed{ uint8_t((n & 0x07) | ((n % 3) << 3)), uint8_t(n * 37) };
    seed.insert(seed.end(), stream.begin(), stream.end());
    fetchSeeds.emplace_back("fetch_" + name, seed);
  };

  // SEI payloads are built field by field. Each becomes a prefix message below, and the recovery
  // point is also wrapped inside the scalable nesting payload.
  OutputBitstream recovery;
  writeSvlc(recovery, -3);
  writeFlag(recovery, true);
  writeFlag(recovery, false);

  OutputBitstream timeCode;
  writeCode(timeCode, 1, 2);
  writeFlag(timeCode, true);
  writeFlag(timeCode, false);
  writeCode(timeCode, 0, 5);
  writeFlag(timeCode, false);
  writeCode(timeCode, 0, 3);
  writeCode(timeCode, 10, 9);
  writeFlag(timeCode, true);
  writeCode(timeCode, 5, 6);
  writeFlag(timeCode, false);
  writeCode(timeCode, 4, 5);
  writeCode(timeCode, 9, 4);

  OutputBitstream colourRemap;
  writeUvlc(colourRemap, 0);
  writeFlag(colourRemap, false);
  writeFlag(colourRemap, true);
  writeFlag(colourRemap, false);
  writeCode(colourRemap, 10, 8);
  writeCode(colourRemap, 8, 8);
  for (int c = 0; c < 3; c++)
  {
    writeCode(colourRemap, c == 1 ? 1 : 0, 8);
    if (c == 1)
    {
      writeCode(colourRemap, 0, 16);
      writeCode(colourRemap, 0, 8);
      writeCode(colourRemap, 1023, 16);
      writeCode(colourRemap, 255, 8);
    }
  }
  writeFlag(colourRemap, false);
  writeCode(colourRemap, 0, 24);

  OutputBitstream nesting;
  writeFlag(nesting, false);
  writeFlag(nesting, false);
  writeFlag(nesting, true);
  writeCode(nesting, 0, 5);
  writeSeiMessage(nesting, SEI::RECOVERY_POINT, payloadBytes(recovery));

  OutputBitstream bufferingPeriod;
  writeUvlc(bufferingPeriod, 0);
  writeFlag(bufferingPeriod, true);
  writeCode(bufferingPeriod, 1, 24);
  writeCode(bufferingPeriod, 2, 24);
  writeFlag(bufferingPeriod, false);
  writeCode(bufferingPeriod, 3, 24);
  writeCode(bufferingPeriod, 4, 24);
  writeCode(bufferingPeriod, 5, 24);

  Bytes hash(49, 0x5A);
  hash[0] = 0;
  Bytes userData(24, 0x11);

  const std::vector<std::pair<uint32_t, Bytes>> prefixMessages = {
    { SEI::RECOVERY_POINT, payloadBytes(recovery) },
    { SEI::TIME_CODE, payloadBytes(timeCode) },
    { SEI::COLOUR_REMAPPING_INFO, payloadBytes(colourRemap) },
    { SEI::SCALABLE_NESTING, payloadBytes(nesting) },
    { SEI::USER_DATA_UNREGISTERED, userData },
    { SEI::NO_DISPLAY, {} },
  };

  NalWriter aud(NAL_UNIT_ACCESS_UNIT_DELIMITER);
  writeCode(aud.rbsp(), 2, 3);
  writeRbspTrailingBits(aud.rbsp());

  NalWriter filler(NAL_UNIT_RESERVED_NVCL_5);
  writeCode(filler.rbsp(), 0xFFFFFF, 24);
  writeRbspTrailingBits(filler.rbsp());

  NalWriter slice(NAL_UNIT_CODED_SLICE_TRAIL, 1);
  writeCode(slice.rbsp(), 0, 24);
  writeCode(slice.rbsp(), 0x12345, 20);
  writeRbspTrailingBits(slice.rbsp());
  writeCode(slice.rbsp(), 0, 16);   // a cabac_zero_word

  // Three SEI seeds: an access unit delimiter before a prefix SEI of all six messages; a trailing
  // slice before a suffix SEI of a picture hash and user data; and a buffering period before the
  // reserved unit.
  writeSeed(dir, "prefix_sei", 0x00, { aud.escaped(), makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, prefixMessages) });
  writeSeed(dir, "suffix_sei", 0x20,
            { slice.escaped(), makeSeiNalUnit(NAL_UNIT_SUFFIX_SEI, { { SEI::DECODED_PICTURE_HASH, hash },
                                                                     { SEI::USER_DATA_UNREGISTERED, userData } }) });
  writeSeed(dir, "hrd_sei", 0x47,
            { makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, { { SEI::BUFFERING_PERIOD, payloadBytes(bufferingPeriod) } }),
              filler.escaped() });
  writeSeed(dir, "hls_tools", 0x00, toolStream());
  writeSeed(dir, "hls_tiles", 0x00, tileStream());
  writeSeed(dir, "hls_replace", 0x01, replaceStream());
  // Slice data: the setup bytes (see the fuzz target) and arithmetic-coded
  // bytes, of which every sequence is a valid input.
  const uint8_t ctuSetups[][4] = { { 0x21, 0xFF, 0x3F, 0x33 }, { 0x35, 0x55, 0x4F, 0x77 }, { 0x10, 0xAA, 0xC3, 0x12 },
                                   { 0x23, 0x00, 0x00, 0xF0 }, { 0x29, 0xFF, 0xFF, 0x11 }, { 0x5B, 0x00, 0x04, 0x33 },
                                   { 0xCB, 0x00, 0x00, 0x21 } };
  // Each CTU seed is the tag 0, 'C', 'T', 'U', four setup bytes and 1500 generator bytes, each
  // taken from bits 16 to 23 of the state. The generator runs on from seed to seed, so each seed
  // gets its own bytes.
  uint32_t lcg = 12345;
  for (size_t i = 0; i < sizeof(ctuSetups) / sizeof(ctuSetups[0]); i++)
  {
    Bytes seed{ 0, 'C', 'T', 'U' };
    seed.insert(seed.end(), ctuSetups[i], ctuSetups[i] + 4);
    for (int n = 0; n < 1500; n++)
    {
      lcg = lcg * 1103515245u + 12345u;
      seed.push_back(uint8_t(lcg >> 16));
    }
    writeFile(dir, "ctu_" + std::to_string(i), seed);
  }
  // Written CTUs: 4:2:0 single and dual trees with every tool, a 128x128 dual
  // tree, 4:0:0.
  const uint8_t writtenSetups[][CTU_SETUP_BYTES] = { { 0x21, 0xFF, 0xFF, 0x55 }, { 0x25, 0xFF, 0xFF, 0x37 },
                                                     { 0x35, 0xFF, 0xBF, 0x77 }, { 0x20, 0x5F, 0x3F, 0x33 } };
  // Runs before any CTU is written, as the fuzz target's initialization runs it before any input.
  initROM();
  for (size_t i = 0; i < sizeof(writtenSetups) / sizeof(writtenSetups[0]); i++)
  {
    const SliceDataSetup sets(writtenSetups[i]);
    CtuParams            ps(sets.sps->chroma_format_idc, 16, 16, sets.sps->m_ctuSize);
    ps.sps = sets.sps;
    ps.pps = sets.pps;
    CtuStreamWriter writer(ps, true);
    Slice           slice;
    sets.initSlice(slice, &writer.picture().pic);
    // Slice seed i + 1 gives each setup different CTUs; only the first stream the writer returns
    // goes into the seed.
    const auto streams = writer.writeSlice(randomSlice(slice, ps, uint32_t(i + 1), 60));
    Bytes      seed{ 0, 'C', 'T', 'U' };
    seed.insert(seed.end(), writtenSetups[i], writtenSetups[i] + CTU_SETUP_BYTES);
    seed.insert(seed.end(), streams[0].begin(), streams[0].end());
    writeFile(dir, "ctu_written_" + std::to_string(i), seed);
  }
  // Whole streams, hash check on: small pictures of every format and layout.
  const RandomStreamDraw draws[] = {
    { CHROMA_420, 8, 32, 72, 64, StreamLayout::ONE_SLICE, false, true, true, 11, 2, 6 },
    { CHROMA_444, 10, 32, 104, 88, StreamLayout::BRICK_SLICES, true, false, true, 12, 2, 6 },
    { CHROMA_422, 8, 32, 64, 64, StreamLayout::WAVEFRONTS, false, true, false, 13, 2, 6 },
    { CHROMA_400, 10, 64, 96, 72, StreamLayout::ONE_SLICE, true, true, false, 14, 2, 6 },
    { CHROMA_420, 8, 32, 128, 96, StreamLayout::SPLIT_TILES, false, false, false, 15, 2, 6 },
  };
  for (size_t i = 0; i < sizeof(draws) / sizeof(draws[0]); i++)
  {
    // Decode seeds get the prefix 0x01, 'D', 'E', 'C'. The fetch seed takes the bare stream and
    // gets its own two leading bytes from addFetchSeed.
    Bytes       seed{ 0x01, 'D', 'E', 'C' };
    const Bytes stream = writeRandomIntraStream(draws[i]);
    seed.insert(seed.end(), stream.begin(), stream.end());
    writeFile(dir, "decode_" + std::to_string(i), seed);
    addFetchSeed("intra_" + std::to_string(i), stream);
  }
  // And P/B pictures of every inter tool, block copies and palettes after an
  // IDR picture, decoded keeping what the analyzer displays and what the
  // console decoder keeps.
  const RandomInterDraw interDraws[] = {
    { CHROMA_420, 8, 32, 64, 64, StreamLayout::ONE_SLICE, true, true, false, 21, 4 },
    { CHROMA_444, 10, 32, 64, 32, StreamLayout::WAVEFRONTS, false, false, true, 22, 4 },
  };
  for (size_t i = 0; i < sizeof(interDraws) / sizeof(interDraws[0]); i++)
  {
    const Bytes stream = writeRandomInterStream(interDraws[i]);
    addFetchSeed("inter_" + std::to_string(i), stream);
    // Each inter stream is written twice, with first bytes 0x01 and 0x03; the second copy's name
    // ends in _console.
    for (const uint8_t mode: { 0x01, 0x03 })
    {
      Bytes seed{ mode, 'D', 'E', 'C' };
      seed.insert(seed.end(), stream.begin(), stream.end());
      writeFile(dir, "decode_inter_" + std::to_string(i) + (mode == 0x03 ? "_console" : ""), seed);
    }
  }
  for (const auto& message : prefixMessages)
  {
    // Each prefix message goes alone into its own SEI unit, and the seed is named by its payload
    // type number.
    writeSeed(dir, "single_" + std::to_string(message.first), 0x01,
              { makeSeiNalUnit(NAL_UNIT_PREFIX_SEI, { message }) });
  }
  // The fetch seeds are collected throughout but written only when a second directory is given,
  // which also adds the two sample-coder streams. At 192x128 the IPPP stream stays under the fetch
  // target's cap of 448 x 256 luma samples.
  if (argc == 3)
  {
    // Two periods, each IDR picture with RADL pictures, CRA pictures with
    // RASL pictures; and P pictures with an IDR picture every fourth.
    addFetchSeed("random_access", codeSyntheticStream(navigationStreamConfig(), 20));
    SampleCoderConfig ippp;
    ippp.width       = 192;
    ippp.height      = 128;
    ippp.intraPeriod = 4;
    addFetchSeed("ippp", codeSyntheticStream(ippp, 10));
    for (const auto& seed: fetchSeeds)
    {
      writeFile(argv[2], seed.first, seed.second);
    }
  }
  return 0;
}
