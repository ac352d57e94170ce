// ALF and LMCS APS rows of APSs written by the test writer and parsed back,
// the bounds of their loops, and the APSs a picture's slices use.

#include "SyntaxRowsFixture.h"

#include <algorithm>

namespace
{

// Rows that follow the closing brace of alf_data() in every ALF APS: the LMCS and scaling branches
// stay unexpanded and the extension rows carry "-" as their value. Both ALF tests append this tail
// to their own text, so a change to the tail is made here once.
const char* const ALF_EPILOGUE = R"(  }
else if(aps_params_type == LMCS_APS)
  lmcs_data()
else if(aps_params_type == SCALING_APS)
  scaling_list_data()	NONE-Orvo6.0
alf_extension_flag	-
if(aps_extension_flag)
  while(more_rbsp_data())
    aps_extension_data_flag	-
rbsp_trailing_bits()
 
)";

// Gathers what the ALF writer appends into one Rows; the writer fills names and values as two
// lists, so each index pairs a row name with its value.
Rows alfRows(const APS& aps)
{
  Rows rows;
  writeAlfApsRows(aps, rows.names, rows.values);
  return rows;
}

// The LMCS counterpart of alfRows, with the same parallel names and values.
Rows lmcsRows(const APS& aps)
{
  Rows rows;
  writeLmcsApsRows(aps, rows.names, rows.values);
  return rows;
}

// Counts the row names that start with the prefix: compare from offset 0 over the prefix's length
// is a prefix test. Row names keep their indentation, so the leading spaces of a prefix pick one
// nesting depth: eight spaces find the coefficient loop's if rows and ten find the clip loop's.
size_t countNamed(const Rows& rows, const std::string& prefix)
{
  return size_t(std::count_if(rows.names.begin(), rows.names.end(),
                              [&](const std::string& n) { return n.compare(0, prefix.size(), prefix) == 0; }));
}

// Two luma filters (the second without coefficients) with clipping, two
// chroma alternatives (the second without clipping).
APS alfApsWithLumaAndChroma()
{
  APS aps;
  aps.adaptation_parameter_set_id = 4;
  // A reference, so every field set below lands in the APS that is returned.
  AlfParam& p = aps.alfParam;
  p.alf_luma_filter_signal_flag = p.alf_chroma_filter_signal_flag = true;
  // clipFlag[0][0] is shown as alf_luma_clip_flag, which brings in the luma clip loop further
  // down.
  p.clipFlag[0][0] = true;
  // Two filters print as alf_luma_num_filters_signalled_minus1 1; since that is above 0, the
  // delta-index loop is expanded.
  p.numLumaFilters = 2;
  // Classes alternate between filter 0 and filter 1: c % 2 gives 0, 1, 0, ... up to class 24.
  for (int c = 0; c < MAX_NUM_ALF_CLASSES; c++)
  {
    p.alf_luma_coeff_delta_idx[c] = int16_t(c % 2);
  }
  p.alf_luma_coeff_signalled_flag = true;
  // Filter 1 has no coefficients, so its coefficient and clip loops show only their symbolic row
  // with "-".
  p.alf_luma_coeff_flag[1] = false;
  // Coefficients j - 5 run from -5 to 6, and clip indices j % 4 repeat 0, 1, 2, 3, so each row of
  // filter 0 is checked against a known value.
  for (int j = 0; j < 12; j++)
  {
    p.lumaCoeff[0][j] = int16_t(j - 5);
    p.lumaClip[0][j]  = int16_t(j % 4);
  }
  // Two alternatives print as alf_chroma_num_alt_filters_minus1 1.
  p.numAlternativesChroma = 2;
  // Only alternative 0 clips; clipFlag[1][1] stays false, so alternative 1 shows no clip rows.
  p.clipFlag[1][0] = true;
  // Alternative 1 gets coefficients but no clip indices, which matches its clip flag.
  const int16_t coeff0[6] = { 1, -2, 3, -4, 5, -6 }, clip0[6] = { 3, 2, 1, 0, 1, 2 }, coeff1[6] = { 0, 0, 7, 0, 0, -7 };
  std::copy(coeff0, coeff0 + 6, p.chromaCoeff[0]);
  std::copy(clip0, clip0 + 6, p.chromaClip[0]);
  std::copy(coeff1, coeff1 + 6, p.chromaCoeff[1]);
  return aps;
}

APS lmcsAps()
{
  APS aps;
  aps.adaptation_parameter_set_id = 2;
  aps.aps_params_type = LMCS_APS;
  SliceReshapeInfo& r = aps.reshaperInfo;
  // Bins 1 to 14 are written: lmcs_min_bin_idx shows 1, and lmcs_delta_max_bin_idx shows 15 - 14 =
  // 1.
  r.minBinIdx = 1;
  r.maxBinIdx = 14;
  // Four bits print as lmcs_delta_cw_prec_minus1 3.
  r.deltaCodewordBits = 4;
  // Only entries 1 to 14 become rows; the zeros at 0 and 15 lie outside the bins and never appear.
  const int deltas[16] = { 0, 3, -2, 0, 7, -7, 1, 0, 0, -1, 2, 4, -5, 6, 5, 0 };
  std::copy(deltas, deltas + 16, r.binCodewordDelta);
  return aps;
}

}   // namespace

TEST(ApsRows, AlfWithLumaAndChromaFiltersAndClipping)
{
  // Loops that hold data are expanded with their concrete indices. Loops of absent data keep their
  // symbolic index and a "-" value.
  const Rows expected = rowsFromText(std::string(R"(= ALF APS =
adaptation_parameter_set_id	4
aps_params_type	0(ALF_APS)
if(aps_params_type == ALF_APS)
  alf_data() {
    alf_luma_filter_signal_flag	true
    alf_chroma_filter_signal_flag	true
    if(alf_luma_filter_signal_flag)
      alf_luma_clip_flag	true
      alf_luma_num_filters_signalled_minus1	1
      if(alf_luma_num_filters_signalled_minus1>0)
        for(filtIdx=0; filtIdx<NumAlfFilters; filtIdx++)
          alf_luma_coeff_delta_idx[0]	0
          alf_luma_coeff_delta_idx[1]	1
          alf_luma_coeff_delta_idx[2]	0
          alf_luma_coeff_delta_idx[3]	1
          alf_luma_coeff_delta_idx[4]	0
          alf_luma_coeff_delta_idx[5]	1
          alf_luma_coeff_delta_idx[6]	0
          alf_luma_coeff_delta_idx[7]	1
          alf_luma_coeff_delta_idx[8]	0
          alf_luma_coeff_delta_idx[9]	1
          alf_luma_coeff_delta_idx[10]	0
          alf_luma_coeff_delta_idx[11]	1
          alf_luma_coeff_delta_idx[12]	0
          alf_luma_coeff_delta_idx[13]	1
          alf_luma_coeff_delta_idx[14]	0
          alf_luma_coeff_delta_idx[15]	1
          alf_luma_coeff_delta_idx[16]	0
          alf_luma_coeff_delta_idx[17]	1
          alf_luma_coeff_delta_idx[18]	0
          alf_luma_coeff_delta_idx[19]	1
          alf_luma_coeff_delta_idx[20]	0
          alf_luma_coeff_delta_idx[21]	1
          alf_luma_coeff_delta_idx[22]	0
          alf_luma_coeff_delta_idx[23]	1
          alf_luma_coeff_delta_idx[24]	0
      alf_luma_coeff_signalled_flag	true
      if(alf_luma_coeff_signalled_flag)
        for(sfIdx=0; sfIdx<=alf_luma_num_filters_signalled_minus1; sfiIdx++)
          alf_luma_coeff_flag[0]	true
          alf_luma_coeff_flag[1]	false
      for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)
        if(alf_luma_coeff_flag[0])
          for(j=0; j<12; j++)
            alf_luma_coeff_abs[0][0](with sign)	-5
            alf_luma_coeff_abs[0][1](with sign)	-4
            alf_luma_coeff_abs[0][2](with sign)	-3
            alf_luma_coeff_abs[0][3](with sign)	-2
            alf_luma_coeff_abs[0][4](with sign)	-1
            alf_luma_coeff_abs[0][5](with sign)	0
            alf_luma_coeff_abs[0][6](with sign)	1
            alf_luma_coeff_abs[0][7](with sign)	2
            alf_luma_coeff_abs[0][8](with sign)	3
            alf_luma_coeff_abs[0][9](with sign)	4
            alf_luma_coeff_abs[0][10](with sign)	5
            alf_luma_coeff_abs[0][11](with sign)	6
        if(alf_luma_coeff_flag[1])
          for(j=0; j<12; j++)
            alf_luma_coeff_abs[sfIdx][j](with sign)	-
      if(alf_luma_clip_flag)
        for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)
          if(alf_luma_coeff_flag[0])
            for(j=0; j<12; j++)
              alf_luma_clip_idx[0][0]	0
              alf_luma_clip_idx[0][1]	1
              alf_luma_clip_idx[0][2]	2
              alf_luma_clip_idx[0][3]	3
              alf_luma_clip_idx[0][4]	0
              alf_luma_clip_idx[0][5]	1
              alf_luma_clip_idx[0][6]	2
              alf_luma_clip_idx[0][7]	3
              alf_luma_clip_idx[0][8]	0
              alf_luma_clip_idx[0][9]	1
              alf_luma_clip_idx[0][10]	2
              alf_luma_clip_idx[0][11]	3
          if(alf_luma_coeff_flag[1])
            for(j=0; j<12; j++)
              alf_luma_clip_idx[sfIdx][j]	-
    if(alf_chroma_filter_signal_flag)
      alf_chroma_num_alt_filters_minus1	1
      for(altIdx=0;altIdx<=alf_chroma_num_alt_filters_minus1;altIdx++)
        alf_chroma_clip_flag[0]	true
        for(j=0; j<6; j++)
            alf_chroma_coeff_abs[0][0](with sign)	1
            alf_chroma_coeff_abs[0][1](with sign)	-2
            alf_chroma_coeff_abs[0][2](with sign)	3
            alf_chroma_coeff_abs[0][3](with sign)	-4
            alf_chroma_coeff_abs[0][4](with sign)	5
            alf_chroma_coeff_abs[0][5](with sign)	-6
        if(alf_chroma_clip_flag[altIdx])
          for(j=0; j<6; j++)
            alf_chroma_clip_idx[0][0]	3
            alf_chroma_clip_idx[0][1]	2
            alf_chroma_clip_idx[0][2]	1
            alf_chroma_clip_idx[0][3]	0
            alf_chroma_clip_idx[0][4]	1
            alf_chroma_clip_idx[0][5]	2
        alf_chroma_clip_flag[1]	false
        for(j=0; j<6; j++)
            alf_chroma_coeff_abs[1][0](with sign)	0
            alf_chroma_coeff_abs[1][1](with sign)	0
            alf_chroma_coeff_abs[1][2](with sign)	7
            alf_chroma_coeff_abs[1][3](with sign)	0
            alf_chroma_coeff_abs[1][4](with sign)	0
            alf_chroma_coeff_abs[1][5](with sign)	-7
        if(alf_chroma_clip_flag[altIdx])
)") + ALF_EPILOGUE);
  // The rows come from the APS returned by parsedAps, so the expected text checks writing and
  // parsing together.
  expectRows(alfRows(*parsedAps(alfApsWithLumaAndChroma())), expected);
}

TEST(ApsRows, AlfWithoutFiltersHas46Rows)
{
  // A default APS is of the ALF type with both filter flags off, so every row below the flags is a
  // placeholder.
  APS aps;
  aps.adaptation_parameter_set_id = 31;
  const Rows expected = rowsFromText(std::string(R"(= ALF APS =
adaptation_parameter_set_id	31
aps_params_type	0(ALF_APS)
if(aps_params_type == ALF_APS)
  alf_data() {
    alf_luma_filter_signal_flag	false
    alf_chroma_filter_signal_flag	false
    if(alf_luma_filter_signal_flag)
      alf_luma_clip_flag	-
      alf_luma_num_filters_signalled_minus1	-
      if(alf_luma_num_filters_signalled_minus1>0)
        for(filtIdx=0; filtIdx<NumAlfFilters; filtIdx++)
          alf_luma_coeff_delta_idx[filtIdx]	-
      alf_luma_coeff_signalled_flag	-
      if(alf_luma_coeff_signalled_flag)
        for(sfIdx=0; sfIdx<=alf_luma_num_filters_signalled_minus1; sfiIdx++)
          alf_luma_coeff_flag[sfIdx]	-
      for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)
        if(alf_luma_coeff_flag[sfIdx])
          for(j=0; j<12; j++)
            alf_luma_coeff_abs[sfIdx][j](with sign)	-
      if(alf_luma_clip_flag)
        for(sfIdx=0;sfIdx<=alf_luma_num_filters_signalled_minus1;sfIdx++)
          if(alf_luma_coeff_flag[sfIdx])
            for(j=0; j<12; j++)
              alf_luma_clip_idx[sfIdx][j]	-
    if(alf_chroma_filter_signal_flag)
      alf_chroma_num_alt_filters_minus1	-
      for(altIdx=0;altIdx<=alf_chroma_num_alt_filters_minus1;altIdx++)
        alf_chroma_clip_flag[altIdx]	-
        for(j=0; j<6; j++)
          alf_chroma_coeff_abs[altIdx][j](with sign)	-
        if(alf_chroma_clip_flag[altIdx])
          for(j=0; j<6; j++)
            alf_chroma_clip_idx[altIdx][j]	-
)") + ALF_EPILOGUE);
  const Rows rows = alfRows(*parsedAps(aps));
  expectRows(rows, expected);
  // The 35 rows written out above plus the epilogue's rows make 46.
  EXPECT_EQ(rows.names.size(), 46u);
}

TEST(ApsRows, Lmcs)
{
  const Rows expected = rowsFromText(R"(= LMCS APS =
adaptation_parameter_set_id	2
aps_params_type	1(LMCS_APS)
if(aps_params_type == ALF_APS)
  alf_data()
else if(aps_params_type == LMCS_APS)
  lmcs_data() {
    lmcs_min_bin_idx	1
    lmcs_delta_max_bin_idx	1
    lmcs_delta_cw_prec_minus1	3
    for(i=lmcs_min_bin_idx; i<=LmcsMaxBinIdx; i++)
      lmcs_delta_abs_cw[1](with sign)	3
      lmcs_delta_abs_cw[2](with sign)	-2
      lmcs_delta_abs_cw[3](with sign)	0
      lmcs_delta_abs_cw[4](with sign)	7
      lmcs_delta_abs_cw[5](with sign)	-7
      lmcs_delta_abs_cw[6](with sign)	1
      lmcs_delta_abs_cw[7](with sign)	0
      lmcs_delta_abs_cw[8](with sign)	0
      lmcs_delta_abs_cw[9](with sign)	-1
      lmcs_delta_abs_cw[10](with sign)	2
      lmcs_delta_abs_cw[11](with sign)	4
      lmcs_delta_abs_cw[12](with sign)	-5
      lmcs_delta_abs_cw[13](with sign)	6
      lmcs_delta_abs_cw[14](with sign)	5
  }
else if(aps_params_type == SCALING_APS)
  scaling_list_data()	NONE-Orvo6.0
alf_extension_flag	-
if(aps_extension_flag)
  while(more_rbsp_data())
    aps_extension_data_flag	-
rbsp_trailing_bits()
)");
  // As in the ALF tests, the rows are taken from the parsed-back APS.
  expectRows(lmcsRows(*parsedAps(lmcsAps())), expected);

  // Bounds that cross write no code-word row.
  APS empty = lmcsAps();
  // A minimum above the maximum leaves the loop from 9 to 8 empty. The 33 expected rows above
  // minus their 14 code-word rows leave 19. This APS is written directly, not parsed.
  empty.reshaperInfo.minBinIdx = 9;
  empty.reshaperInfo.maxBinIdx = 8;
  EXPECT_EQ(lmcsRows(empty).names.size(), 19u);
}

// A scaling-list APS is named as such; both writers keep one value per row.
TEST(ApsRows, ScalingListTypeHasItsOwnText)
{
  APS aps;
  // Type 2 is neither ALF nor LMCS, so neither writer expands its own data. The type row is the
  // third one, after the header and the id.
  aps.aps_params_type = 2;
  for (const Rows& rows: { alfRows(aps), lmcsRows(aps) })
  {
    // Stops this case before row 2 is indexed if a writer wrote fewer rows.
    ASSERT_GE(rows.values.size(), 3u);
    EXPECT_EQ(rows.names[2], "aps_params_type");
    EXPECT_EQ(rows.values[2], "2(SCALING_APS)");
    EXPECT_EQ(rows.names.size(), rows.values.size());
  }
}

// Counts beyond the record's arrays stop at the arrays: 25 luma filters, 8
// chroma alternatives, 16 LMCS bins.
TEST(ApsRows, LoopsStopAtTheRecordsArrays)
{
  APS aps = alfApsWithLumaAndChroma();
  // 40 filters and 12 alternatives exceed the 25 luma slots and the 8 chroma slots.
  aps.alfParam.numLumaFilters        = 40;
  aps.alfParam.numAlternativesChroma = 12;
  const Rows alf = alfRows(aps);
  // Row 9 is alf_luma_num_filters_signalled_minus1. It still shows the stored count, 40 - 1 = 39,
  // while the loops stop at the arrays.
  EXPECT_EQ(alf.values[9], "39");
  EXPECT_EQ(countNamed(alf, "        if(alf_luma_coeff_flag["), 25u);
  // Ten spaces pick the clip loop, which is written because clipFlag[0][0] is set; it also stops
  // at 25.
  EXPECT_EQ(countNamed(alf, "          if(alf_luma_coeff_flag["), 25u);
  EXPECT_EQ(countNamed(alf, "        alf_chroma_clip_flag["), 8u);

  APS lmcs = lmcsAps();
  lmcs.reshaperInfo.minBinIdx = 3;
  lmcs.reshaperInfo.maxBinIdx = 40;
  // Bins 3 to 15 give 13 rows: the upper bound 40 is cut at the last of the 16 bins.
  EXPECT_EQ(countNamed(lmcsRows(lmcs), "      lmcs_delta_abs_cw["), 13u);
}

TEST(ApsRows, PictureShowsTheApssItsSlicesUseInHeaderOrder)
{
  auto sps = std::make_shared<SPS>();
  sps->sps_alf_enabled_flag  = true;
  sps->sps_lmcs_enabled_flag = true;
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alf;
  // Slots 1, 3, 5 and 6 hold ALF APSs; the other slots stay null.
  for (int id: { 1, 3, 5, 6 })
  {
    alf[size_t(id)] = std::make_shared<APS>();
    alf[size_t(id)]->adaptation_parameter_set_id = id;
  }
  auto lmcs = std::make_shared<APS>(lmcsAps());

  // Slice 0 names luma 5 and 3, chroma 6, and the LMCS APS; slice 1 names
  // luma 3 and 1 and chroma 5 again, and no LMCS; slice 2 has ALF off.
  Slice s0, s1, s2;
  for (Slice* s: { &s0, &s1, &s2 })
  {
    s->setSPS(sps);
    // Every slice sees the same slot array, so an id names the same APS in each slice.
    s->setAlfAPSs(alf);
  }
  s0.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  s0.setAlfAPSIdsLuma({ 5, 3 });
  s0.setTileGroupNumAps(2);
  s0.setTileGroupAlfChromaIdc(1);
  s0.setTileGroupApsIdChroma(6);
  s0.setLmcsEnabledFlag(true);
  s0.setLmcsAPS(lmcs);
  s1.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  s1.setAlfAPSIdsLuma({ 3, 1 });
  s1.setTileGroupNumAps(2);
  s1.setTileGroupAlfChromaIdc(3);
  s1.setTileGroupApsIdChroma(5);
  s2.setAlfAPSIdsLuma({ 1 });
  const std::deque<Slice*> slices = { &s0, &s1, &s2 };

  // Each APS appears once, at its first use. The slices are walked in order and, within a slice,
  // luma ids come first, then the chroma id, then LMCS: 5, 3, 6, LMCS. Slice 1 adds only 1,
  // because 3 and 5 are already listed. Slice 2 has ALF off, so its id 1 is not a use.
  const std::vector<UsedAps> used = usedApss(slices);
  ASSERT_EQ(used.size(), 5u);
  const APS* order[] = { alf[5].get(), alf[3].get(), alf[6].get(), lmcs.get(), alf[1].get() };
  for (size_t i = 0; i < used.size(); i++)
  {
    EXPECT_EQ(used[i].aps, order[i]) << i;
    // Only the LMCS APS, at position 3, is flagged as LMCS.
    EXPECT_EQ(used[i].lmcs, i == 3) << i;
  }

  Rows rows;
  // The picture's rows must equal the rows of each used APS written by its own writer, in the same
  // order.
  writeApsRows(slices, rows.names, rows.values);
  Rows expected;
  for (const APS* aps: order)
  {
    aps == lmcs.get() ? writeLmcsApsRows(*aps, expected.names, expected.values)
                      : writeAlfApsRows(*aps, expected.names, expected.values);
  }
  EXPECT_EQ(rows.names, expected.names);
  EXPECT_EQ(rows.values, expected.values);
  // The headers confirm that each of the four ALF APSs and the single LMCS APS got one block.
  EXPECT_EQ(countNamed(rows, "= ALF APS ="), 4u);
  EXPECT_EQ(countNamed(rows, "= LMCS APS ="), 1u);
}

TEST(ApsRows, SlicesWithoutAlfOrLmcsShowNoAps)
{
  auto sps = std::make_shared<SPS>();   // ALF and LMCS off in the sequence
  Slice slice;
  slice.setSPS(sps);
  // The slice enables ALF, but the sequence flags decide, so no APS is used.
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, true);
  slice.setAlfAPSIdsLuma({ 0 });
  std::array<std::shared_ptr<APS>, MAX_NUM_APS_IDS> alf;
  alf[0] = std::make_shared<APS>();
  slice.setAlfAPSs(alf);
  EXPECT_TRUE(usedApss({ &slice }).empty());
  // An empty slice list gives no APS either.
  EXPECT_TRUE(usedApss({}).empty());
  // An id beyond the picture's slots names no APS.
  sps->sps_alf_enabled_flag = true;
  slice.setAlfAPSIdsLuma({ 9, 0 });
  // Slot 9 is empty, so only id 0 counts.
  ASSERT_EQ(usedApss({ &slice }).size(), 1u);
}
