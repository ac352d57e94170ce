/*
 * Unit tests for the parameter-set records. They build SPS, PPS, APS, DPS and VPS objects and
 * chroma QP mapping tables, then check the constructor defaults, the state derived from setters,
 * and the checks that reject out-of-range indices and counts. Rejections are observed through
 * raisesCheck, which is given a callable and the text of the check it should raise. For chroma QP
 * tables, the parameters are set first, through makeTable or setParams.
 * derivedChromaQPMappingTables must then run before getTable or getMappedChromaQpValue can return
 * anything. Each TEST builds its own records, so nothing is shared between tests.
 */
#include "CommonLib/ParameterSets.h"

#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <functional>

TEST(SPS, FreshRecordDescribesA420Cif8BitStream)
{
  // A default-constructed record: every expectation below is a constructor default, with no setter
  // called.
  const SPS sps;
  EXPECT_EQ(CHROMA_420, sps.chroma_format_idc);
  EXPECT_EQ(352, sps.pic_width_max_in_luma_samples);
  EXPECT_EQ(288, sps.pic_height_max_in_luma_samples);
  EXPECT_EQ(8, sps.bit_depth[CHANNEL_TYPE_LUMA]);
  EXPECT_EQ(8, sps.bit_depth[CHANNEL_TYPE_CHROMA]);
  EXPECT_EQ(8, sps.log2_max_pic_order_cnt_lsb);
  EXPECT_EQ(6, sps.m_log2MaxTbSize);
  EXPECT_EQ(32, sps.m_maxSbtSize);
  // Each temporal layer from 0 to MAX_TLAYER - 1 reports a DPB size of 1 and no reordering; the
  // streamed layer names the one that fails.
  for (unsigned layer = 0; layer < MAX_TLAYER; layer++)
  {
    EXPECT_EQ(1, sps.getMaxDecPicBuffering(layer)) << layer;
    EXPECT_EQ(0, sps.getMaxNumReorderPics(layer)) << layer;
  }
  EXPECT_EQ(1001u, sps.num_units_in_tick);
  EXPECT_EQ(60000u, sps.time_scale);
  EXPECT_EQ(2, sps.m_vuiParameters.colour_primaries);
  EXPECT_EQ(2, sps.m_vuiParameters.transfer_characteristics);
  EXPECT_EQ(2, sps.m_vuiParameters.matrix_coeffs);
  EXPECT_EQ(23, sps.m_hrdParameters.initial_cpb_removal_delay_length_minus1);
  EXPECT_EQ(23, sps.m_hrdParameters.au_cpb_removal_delay_length_minus1);
  EXPECT_EQ(23, sps.m_hrdParameters.dpb_output_delay_length_minus1);
  EXPECT_FALSE(sps.hrd_parameters_present_flag);
  EXPECT_EQ(1, sps.m_profileTierLevel.m_constraintInfo.max_chroma_format_constraint_idc);
  EXPECT_EQ(12, sps.m_chromaQpMappingTable.m_qpBdOffset);
  EXPECT_TRUE(sps.m_chromaQpMappingTable.same_qp_table_for_chroma);
  // List 0 has no structures until createRPLList0 is called.
  EXPECT_EQ(0, sps.m_rplList0.getNumberOfReferencePictureLists());
}

TEST(SPS, RplListsTrackWhetherTheirCountsDiffer)
{
  SPS sps;
  // createRPLList0(3) allocates one structure more than the count it records: 4 structures against
  // num_ref_pic_lists_in_sps[0] = 3, so index 3 is still readable for list 0.
  sps.createRPLList0(3);
  EXPECT_EQ(4, sps.m_rplList0.getNumberOfReferencePictureLists());
  EXPECT_EQ(3, sps.num_ref_pic_lists_in_sps[0]);
  // The flag is recomputed on every create call: counts 3 and 0 differ, then 3 and 3 match, then 3
  // and 2 differ again.
  EXPECT_TRUE(sps.m_rplCountsDiffer);
  sps.createRPLList1(3);
  EXPECT_FALSE(sps.m_rplCountsDiffer);
  // Creating list 1 again with a smaller count shrinks it to 3 structures, so index 3, valid a
  // moment ago, is now rejected.
  sps.createRPLList1(2);
  EXPECT_TRUE(sps.m_rplCountsDiffer);
  EXPECT_EQ(3, sps.m_rplList1.getNumberOfReferencePictureLists());
  // A slice's candidate index is a stream value coded with more bits than needed.
  EXPECT_TRUE(raisesCheck([&] { sps.m_rplList1.getReferencePictureList(3); },
                          "Invalid reference picture list structure 3"));
}

TEST(SPS, LayerAndFormatChecks)
{
  SPS sps;
  // Seven temporal layers are accepted; the case table below shows that eight are rejected.
  sps.setMaxTLayers(7);
  EXPECT_EQ(7, sps.m_maxTLayers);
  // The value comes first and the layer second: this stores 5 for layer 6.
  sps.setMaxDecPicBuffering(5, 6);
  EXPECT_EQ(5, sps.getMaxDecPicBuffering(6));
  // Expected window units for chroma format indices 0 to 3: X is 2 for formats 1 and 2, and Y is 2
  // only for format 1.
  const int winX[] = { 1, 2, 2, 1 };
  const int winY[] = { 1, 2, 1, 1 };
  for (int cf = 0; cf < NUM_CHROMA_FORMAT; cf++)
  {
    EXPECT_EQ(winX[cf], SPS::getWinUnitX(cf)) << cf;
    EXPECT_EQ(winY[cf], SPS::getWinUnitY(cf)) << cf;
  }

  ProfileTierLevel      ptl;
  HRDParameters         hrd;
  VUI                   vui;
  VPS                   vps;
  // Each case runs a call on the records declared above, captured by reference, and expects it to
  // raise a check with the given text.
  struct Case
  {
    const char*           name;
    std::function<void()> call;
    const char*           text;
  };
  // Each case passes a single out-of-range index or count to a setter or getter; the name
  // identifies the case when it fails.
  const Case cases[] = {
    { "8 T-layers", [&] { sps.setMaxTLayers(8); }, "Invalid number T-layers" },
    { "DPB layer 7", [&] { sps.setMaxDecPicBuffering(1, 7); }, "Invalid T-layer" },
    { "DPB read layer 7", [&] { sps.getMaxDecPicBuffering(7); }, "Invalid T-layer" },
    { "reorder layer 7", [&] { sps.setMaxNumReorderPics(1, 7); }, "Invalid T-layer" },
    { "latency layer 7", [&] { sps.getMaxLatencyIncreasePlus1(7); }, "Invalid T-layer" },
    { "window X format 4", [&] { SPS::getWinUnitX(4); }, "Invalid chroma format parameter" },
    { "window Y format 4", [&] { SPS::getWinUnitY(4); }, "Invalid chroma format parameter" },
    { "LADF interval 5", [&] { sps.setLadfQpOffset(1, 5); }, "Invalid LADF interval 5" },
    { "LADF 6 intervals", [&] { sps.setLadfNumIntervals(6); }, "Invalid number of LADF intervals 6" },
    { "sub-layer level 6", [&] { ptl.setSubLayerLevelIdc(6, 1); }, "Invalid sub-layer 6" },
    { "HRD sub-layer 7", [&] { hrd.getSubLayer(7); }, "Invalid T-layer 7" },
    { "32 CPBs minus 1", [&] { hrd.getSubLayer(0).setCpbCntMinus1(32); }, "Invalid number of CPBs 32" },
    { "CPB 32", [&] { hrd.getSubLayer(0).setBitRateValueMinus1(32, 0, 1); }, "Invalid CPB 32" },
    { "HRD set 2", [&] { hrd.getSubLayer(0).setCbrFlag(0, 2, true); }, "Invalid HRD parameter set 2" },
    { "VPS 257 layers", [&] { vps.setMaxLayers(257); }, "Invalid number of layers 257" },
    { "VPS layer 256", [&] { vps.setVPSIncludedLayerId(1, 256); }, "Invalid layer 256" },
  };
  for (const Case& c: cases)
  {
    EXPECT_TRUE(raisesCheck(c.call, c.text)) << c.name;
  }
}

namespace
{
// Fills only the parameters of table 0. The point count is taken from the input vector, so it
// matches the deltas unless a test overwrites it afterwards. setParams stores the parameters and
// the offset; no map exists until derivedChromaQPMappingTables runs.
ChromaQpMappingTable makeTable(int qpBdOffset, std::vector<int> din, std::vector<int> dout)
{
  ChromaQpMappingTableParams params;
  // An empty input vector would give a count of -1, the value the negative-count case below checks
  // for.
  params.num_points_in_qp_table_minus1[0] = int(din.size()) - 1;
  params.delta_qp_in_val_minus1[0]        = std::move(din);
  params.delta_qp_out_val[0]              = std::move(dout);
  ChromaQpMappingTable table;
  table.setParams(params, qpBdOffset);
  return table;
}
}   // namespace

// With offset 12, a single pivot at the bottom maps every QP from -12 to 63 to itself: 63 - (-12)
// + 1 = 76 entries.
TEST(ChromaQpMappingTable, OnePivotAtTheBottomGivesTheIdentity)
{
  ChromaQpMappingTable table = makeTable(12, { 0 }, { 0 });
  // Builds the maps; getTable returns nothing meaningful before this call.
  table.derivedChromaQPMappingTables();
  const std::map<int, int>& map = table.getTable(0);
  EXPECT_EQ(76u, map.size());
  for (int k = -12; k <= 63; k++)
  {
    EXPECT_EQ(k, map.at(k)) << k;
  }
  // Default parameters leave the tables shared, so only table 0 is derived.
  EXPECT_TRUE(table.getTable(1).empty()) << "a shared table leaves tables 1 and 2 alone";
}

// The expectations place the pivots at (17, 17) and (27, 22). Below the first pivot the map is the
// identity, between the pivots it is a rounded line, and above the second it rises with slope 1.
TEST(ChromaQpMappingTable, TwoPivotsInterpolateBetweenAndStepOutside)
{
  ChromaQpMappingTable table = makeTable(0, { 17, 9 }, { 17, 5 });
  table.derivedChromaQPMappingTables();
  const std::map<int, int>& map = table.getTable(0);
  for (int k = 0; k <= 17; k++)
  {
    EXPECT_EQ(k, map.at(k)) << k;
  }
  for (int k = 18; k <= 27; k++)
  {
    // Five outputs over ten inputs, rounded half up: k = 18 gives 17 + 10 / 10 = 18, and k = 27
    // gives 17 + 55 / 10 = 22.
    EXPECT_EQ(17 + (5 * (k - 17) + 5) / 10, map.at(k)) << k;
  }
  EXPECT_EQ(18, map.at(18));
  EXPECT_EQ(22, map.at(27));
  for (int k = 28; k <= 63; k++)
  {
    // Above the last pivot the map keeps the offset of 5 reached there, so 63 maps to 58.
    EXPECT_EQ(k - 5, map.at(k)) << k;
  }
  EXPECT_EQ(58, map.at(63));
  // Lookups clip to the table's range first.
  EXPECT_EQ(0, table.getMappedChromaQpValue(COMPONENT_Cb, -5));
  EXPECT_EQ(58, table.getMappedChromaQpValue(COMPONENT_Cr, 70));
  EXPECT_EQ(22, table.getMappedChromaQpValue(COMPONENT_Cr, 27));
}

TEST(ChromaQpMappingTable, SeparateTablesPerComponent)
{
  ChromaQpMappingTableParams params;
  // Unshared tables derive all three maps, one per component index.
  params.same_qp_table_for_chroma = false;
  for (int i = 0; i < 3; i++)
  {
    params.num_points_in_qp_table_minus1[i] = 0;
    params.delta_qp_in_val_minus1[i]        = { 0 };
    params.delta_qp_out_val[i]              = { i };   // table i maps k to k + i
  }
  ChromaQpMappingTable table;
  table.setParams(params, 0);
  table.derivedChromaQPMappingTables();
  EXPECT_EQ(10, table.getMappedChromaQpValue(COMPONENT_Cb, 10)) << "Cb reads table 0";
  EXPECT_EQ(11, table.getMappedChromaQpValue(COMPONENT_Cr, 10)) << "Cr reads table 1";
  EXPECT_EQ(12, table.getTable(2).at(10));
  // Table 1 would map 63 to 64, but its outputs are clipped at 63.
  EXPECT_EQ(63, table.getMappedChromaQpValue(COMPONENT_Cr, 63)) << "upwards steps clip at 63";
  EXPECT_TRUE(raisesCheck([&] { table.getMappedChromaQpValue(COMPONENT_Y, 10); }, "Invalid chroma component 0"));

  // Setting the table from itself keeps its vectors and takes the new offset.
  table.setParams(table, 6);
  EXPECT_EQ(6, table.m_qpBdOffset);
  // Table 2's output deltas survive the call in which the table is both source and destination.
  EXPECT_EQ(std::vector<int>{ 2 }, table.delta_qp_out_val[2]);
}

// Each case builds a valid-length table and then overwrites its point count, so the count can
// disagree with the vectors. Derivation must raise the named check and leave table 0 empty.
TEST(ChromaQpMappingTable, RefusesPointsOutsideTheQpRange)
{
  struct Case
  {
    const char*      name;
    int              qpBdOffset;
    std::vector<int> din;
    std::vector<int> dout;
    int              points;   // num_points_in_qp_table_minus1
    const char*      text;
  };
  // When both input and output are 64, the input check is the one reported. A delta of INT32_MAX
  // added to the running input must be reported as out of range rather than wrapping. An offset of
  // 54 is refused outright.
  const Case cases[] = {
    { "input 64", 0, { 64 }, { 0 }, 0, "qpInVal out of range" },
    { "input below -B", 12, { 0, -5 }, { 0, 0 }, 1, "qpInVal out of range" },
    { "output 64", 0, { 0 }, { 64 }, 0, "qpOutVal out of range" },
    { "input before output", 0, { 64 }, { 64 }, 0, "qpInVal out of range" },
    { "huge delta does not overflow", 0, { 0, INT32_MAX }, { 0, 0 }, 1, "qpInVal out of range" },
    { "more points than deltas", 0, { 0 }, { 0 }, 1, "Invalid number of chroma QP mapping points 1" },
    { "negative point count", 0, { 0 }, { 0 }, -1, "Invalid number of chroma QP mapping points -1" },
    { "offset beyond 16 bits", 54, { 0 }, { 0 }, 0, "Invalid chroma QP bit-depth offset 54" },
  };
  for (const Case& c: cases)
  {
    ChromaQpMappingTable table = makeTable(c.qpBdOffset, c.din, c.dout);
    table.num_points_in_qp_table_minus1[0] = c.points;
    EXPECT_TRUE(raisesCheck([&] { table.derivedChromaQPMappingTables(); }, c.text)) << c.name;
    // The checks run before any entry of the map is written.
    EXPECT_TRUE(table.getTable(0).empty()) << c.name << ": nothing is written before the checks";
  }
}

// A default PPS describes one tile and one brick per slice, with one default active reference for
// each list.
TEST(PPS, FreshRecordIsOneTileOneBrickPerRectangularSlice)
{
  const PPS pps;
  EXPECT_TRUE(pps.single_tile_in_pic_flag);
  EXPECT_TRUE(pps.single_brick_per_slice_flag);
  EXPECT_TRUE(pps.rect_slice_flag);
  EXPECT_EQ(1, pps.NumBricksInPic);
  EXPECT_EQ(1, pps.num_ref_idx_default_active[0]);
  EXPECT_EQ(1, pps.num_ref_idx_default_active[1]);
  EXPECT_TRUE(pps.loop_filter_across_bricks_enabled_flag);
  EXPECT_EQ(2, pps.rangeExtension.log2MaxTransformSkipBlockSize);
  EXPECT_EQ(0, pps.rangeExtension.chromaQpOffsetListLen);
  EXPECT_EQ(nullptr, pps.pcv);
}

TEST(PPS, ChromaQpOffsetListGrowsToTheHighestEntry)
{
  PPSRExt ext;
  // The list length is the highest index set so far, not the number of calls: setting entry 3 and
  // then entry 2 leaves the length at 3.
  ext.setChromaQpOffsetListEntry(3, 1, -2, 3);
  EXPECT_EQ(3, ext.chromaQpOffsetListLen);
  ext.setChromaQpOffsetListEntry(2, 4, 5, 6);
  EXPECT_EQ(3, ext.chromaQpOffsetListLen);
  EXPECT_EQ(-2, ext.getChromaQpOffsetListEntry(3).cr);
  EXPECT_EQ(6, ext.getChromaQpOffsetListEntry(2).jointCbCr);
  // Entry 0 can be read and is zero, but the loop below shows that it cannot be set.
  EXPECT_EQ(0, ext.getChromaQpOffsetListEntry(0).cb);
  // Indices 0, 7 and -1 are all refused by the setter; the getter refuses 7 but, as shown above,
  // accepts 0.
  for (int index: { 0, 7, -1 })
  {
    EXPECT_TRUE(raisesCheck([&] { ext.setChromaQpOffsetListEntry(index, 0, 0, 0); }, "Invalid chroma QP offset"))
      << index;
  }
  EXPECT_TRUE(raisesCheck([&] { ext.getChromaQpOffsetListEntry(7); }, "Invalid chroma QP offset"));

  PPS pps;
  // Virtual boundary index 2 is accepted for X; index 3 is refused for Y.
  pps.setVirtualBoundaryPosX(2, 64);
  EXPECT_EQ(64u, pps.getVirtualBoundaryPosX(2));
  EXPECT_TRUE(raisesCheck([&] { pps.setVirtualBoundaryPosY(3, 8); }, "Invalid virtual boundary 3"));
}

// A default APS is an ALF set with id 0, one luma filter and one chroma alternative.
TEST(APS, FreshRecordHasOneLumaFilterAndOneChromaAlternative)
{
  const APS aps;
  const AlfParam& alf = aps.getAlfAPSParam();
  EXPECT_EQ(0, aps.adaptation_parameter_set_id);
  EXPECT_EQ(ALF_APS, aps.aps_params_type);
  EXPECT_EQ(1, alf.numLumaFilters);
  EXPECT_EQ(1, alf.numAlternativesChroma);
  // Every ALF class starts with its coefficient flag set, delta index 0, and all coefficients and
  // clip indices at zero.
  for (int i = 0; i < MAX_NUM_ALF_CLASSES; i++)
  {
    EXPECT_TRUE(alf.alf_luma_coeff_flag[i]) << i;
    EXPECT_EQ(0, alf.alf_luma_coeff_delta_idx[i]) << i;
    for (int k = 0; k < MAX_NUM_ALF_LUMA_COEFF; k++)
    {
      EXPECT_EQ(0, alf.lumaCoeff[i][k]);
      EXPECT_EQ(0, alf.lumaClip[i][k]);
    }
  }
  for (int alt = 0; alt < MAX_NUM_ALF_ALTERNATIVES_CHROMA; alt++)
  {
    for (int k = 0; k < MAX_NUM_ALF_CHROMA_COEFF; k++)
    {
      EXPECT_EQ(0, alf.chromaCoeff[alt][k]);
    }
  }
  EXPECT_FALSE(alf.componentEnabled[COMPONENT_Y]);
  EXPECT_EQ(0, alf.temporalId);

  // The DPS id starts at -1, and a default VPS has one layer.
  const DPS dps;
  EXPECT_EQ(-1, dps.dps_decoding_parameter_set_id);
  const VPS vps;
  EXPECT_EQ(1, vps.getMaxLayers());
}
