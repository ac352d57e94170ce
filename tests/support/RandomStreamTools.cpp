/*
 * Draws the random setup that the intra and inter streams share. configureFormat and
 * configureFilters fill the SPS, the PPS and three ALF APSs, then call finish().
 * writeParameterSets writes them, with an optional LMCS APS. For each picture, drawPictureTools
 * fixes the ALF and LMCS choices that drawSliceTools copies into every slice of that picture.
 * sliceSpans cuts a picture into brick-aligned CTU ranges, placeSlice stores each range in a slice
 * and its header, and tallyPictureTools counts what was written. Every draw advances the one
 * generator, so the order of calls decides the stream a seed gives.
 */
#include "support/RandomStreamTools.h"

#include "CommonLib/PreCalcValues.h"
#include "support/NalWriter.h"

namespace
{
std::shared_ptr<APS> randomAlfAps(int id, Draw& draw)
{
  // Builds an ALF APS of the id with every component on and both luma and chroma filters
  // signalled. It has 1 to 4 luma filters, each class index drawn below the filter count, and 1 to
  // 4 chroma alternatives. Coefficients lie in -12..12; clipping indices lie in 0..3 and are drawn
  // only where the clip flag is on.
  auto aps                         = std::make_shared<APS>();
  aps->adaptation_parameter_set_id = id;
  aps->aps_params_type             = ALF_APS;
  AlfParam& p                      = aps->alfParam;
  for (bool& on: p.componentEnabled)
  {
    on = true;
  }
  p.alf_luma_filter_signal_flag   = true;
  p.alf_chroma_filter_signal_flag = true;
  p.clipFlag[CHANNEL_TYPE_LUMA][0] = draw.flag();
  p.numLumaFilters                 = draw.between(1, 4);
  for (int16_t& idx: p.alf_luma_coeff_delta_idx)
  {
    idx = int16_t(draw.below(p.numLumaFilters));
  }
  p.alf_luma_coeff_signalled_flag = draw.flag();
  for (int f = 0; f < p.numLumaFilters; f++)
  {
    // With the signalled flag off, every luma filter is coded. With it on, each filter is coded
    // three times in four, and an uncoded filter keeps zero coefficients.
    p.alf_luma_coeff_flag[f] = !p.alf_luma_coeff_signalled_flag || draw.below(4) != 0;
    for (int j = 0; j < MAX_NUM_ALF_LUMA_COEFF - 1; j++)
    {
      p.lumaCoeff[f][j] = int16_t(p.alf_luma_coeff_flag[f] ? draw.between(-12, 12) : 0);
      p.lumaClip[f][j]  = int16_t(p.clipFlag[CHANNEL_TYPE_LUMA][0] ? draw.below(4) : 0);
    }
  }
  p.numAlternativesChroma = draw.between(1, 4);
  for (int a = 0; a < p.numAlternativesChroma; a++)
  {
    p.clipFlag[CHANNEL_TYPE_CHROMA][a] = draw.flag();
    for (int j = 0; j < MAX_NUM_ALF_CHROMA_COEFF - 1; j++)
    {
      p.chromaCoeff[a][j] = int16_t(draw.between(-12, 12));
      p.chromaClip[a][j]  = int16_t(p.clipFlag[CHANNEL_TYPE_CHROMA][a] ? draw.below(4) : 0);
    }
  }
  return aps;
}

uint32_t bitsFor(uint32_t v)
{
  // Returns the smallest n of at least 1 with 2^n above v. bitsFor(0) and bitsFor(1) are 1;
  // bitsFor(16) is 5, because 16 is not below 2^4.
  uint32_t n = 1;
  while ((uint32_t(1) << n) <= v)
  {
    n++;
  }
  return n;
}

// Explicit lists of random factors, some lists left to their defaults.
ScalingList randomScalingList(Draw& draw)
{
  ScalingList list;
  // Covers size ids 1 to 6 for every list id. A list id not divisible by 3 counts as chroma, and
  // the size-1 luma and size-6 chroma entries are skipped.
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      const bool chroma = listId % 3 != 0;
      if ((sizeId == 1 && !chroma) || (sizeId == 6 && chroma))
      {
        continue;
      }
      // A quarter of the lists copy their own default matrix through processRefMatrix, with the
      // default DC from the base size id up. The rest get random factors and DC values of 4..40.
      const bool explicitList = draw.below(4) != 0;
      list.setScalingListPredModeFlag(sizeId, listId, explicitList);
      if (!explicitList)
      {
        list.setRefMatrixId(sizeId, listId, listId);
        if (sizeId >= SCALING_LIST_BASE_SIZE_ID)
        {
          list.setScalingListDC(sizeId, listId, SCALING_LIST_DC);
        }
        list.processRefMatrix(sizeId, listId, listId);
        continue;
      }
      if (sizeId >= SCALING_LIST_BASE_SIZE_ID)
      {
        list.setScalingListDC(sizeId, listId, draw.between(4, 40));
      }
      // Coded matrices are 2x2 for size id 1, 4x4 for size id 2 and 8x8 for every larger id.
      const int side = sizeId == 1 ? 2 : sizeId == 2 ? 4 : 8;
      std::vector<int>& coef = list.getScalingListAddress(sizeId, listId);
      for (int pos = 0; pos < side * side; pos++)
      {
        // For size id 6 the bottom-right 4x4 quarter of the 8x8 matrix is set to 0. For example,
        // pos 36 (row 4, column 4) is zeroed but pos 35 is not.
        const bool zeroedOut = sizeId == 6 && pos % 8 >= 4 && pos / 8 >= 4;
        coef[size_t(pos)]    = zeroedOut ? 0 : draw.between(4, 40);
      }
    }
  }
  return list;
}

// Tiles two CTUs wide (high) where the picture is at least three CTUs wide
// (high), else one, so that pictures of few large CTUs have bricks too.
void writeAps(StreamWriter& stream, const APS& aps)
{
  OutputBitstream rbsp;
  writeAPS(rbsp, aps);
  stream.writeUnit(NAL_UNIT_APS, rbsp);
}

uint32_t tileSideMinus1(int pictureSide, int ctuSize)
{
  // A 200-sample side with 64-sample CTUs spans 4 CTUs and gives 1, so tiles are two CTUs across.
  // A 128-sample side spans 2 CTUs and gives 0.
  return (pictureSide + ctuSize - 1) / ctuSize >= 3 ? 1 : 0;
}

bool splitsTiles(StreamLayout layout)
{
  return layout == StreamLayout::SPLIT_TILES || layout == StreamLayout::SPLIT_TILE;
}

// Uniform tiles: one tile row over the picture's height, of two tile columns
// or one, each tile split into bricks of one CTU row.
void splitTilesIntoBricks(PPS& pps, const SPS& sps, StreamLayout layout)
{
  // The picture size in whole CTUs, rounding up; for example, 200 samples at CTU size 64 give 4.
  const int widthInCtus  = (sps.pic_width_max_in_luma_samples + sps.m_ctuSize - 1) / sps.m_ctuSize;
  const int heightInCtus = (sps.pic_height_max_in_luma_samples + sps.m_ctuSize - 1) / sps.m_ctuSize;
  // CHECK stops when its condition holds. Every split layout needs two CTU rows, and two tiles
  // also need two CTU columns.
  CHECK(heightInCtus < 2 || (layout == StreamLayout::SPLIT_TILES && widthInCtus < 2),
        "Split tiles need two CTU rows, and two CTU columns for two tiles");
  const size_t tiles               = layout == StreamLayout::SPLIT_TILES ? 2 : 1;
  // For two tiles the uniform column width is half the width rounded up; 5 CTUs give 3 (minus1 is
  // 2) and the rest form the second tile. One tile spans the width, and one tile row spans the
  // height.
  pps.tile_cols_width_minus1       = tiles == 2 ? (widthInCtus + 1) / 2 - 1 : widthInCtus - 1;
  pps.tile_rows_height_minus1      = heightInCtus - 1;
  pps.brick_splitting_present_flag = true;
  // Each tile is split into uniform bricks one CTU row high (brick_height_minus1 is 0). The
  // per-tile vectors hold one entry per tile.
  pps.brick_split_flag.assign(tiles, true);
  pps.uniform_brick_spacing_flag.assign(tiles, true);
  pps.brick_height_minus1.assign(tiles, 0);
  pps.num_brick_rows_minus1.assign(tiles, 0);
  pps.brick_row_height_minus1.assign(tiles, {});
}
}   // namespace

void configureFormat(CtuParams& ps, int bitDepth, int ctuSize, Draw& draw)
{
  SPS& sps = *ps.sps;
  ps.enableIntraTools();
  sps.bit_depth[CHANNEL_TYPE_LUMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA] = bitDepth;
  for (int i = 0; i < 3; i++)
  {
    // The binary and ternary split limits of all three entries are clipped to the CTU size.
    sps.m_maxBtSize[i] = std::min(sps.m_maxBtSize[i], ctuSize);
    sps.m_maxTtSize[i] = std::min(sps.m_maxTtSize[i], ctuSize);
  }
  // The QP range offset grows by 6 per bit above 8; 10 bits give 12. The chroma mapping below is
  // set against this offset.
  sps.m_qpBdOffset[CHANNEL_TYPE_LUMA] = sps.m_qpBdOffset[CHANNEL_TYPE_CHROMA] = 6 * (bitDepth - 8);
  ChromaQpMappingTableParams table;
  table.same_qp_table_for_chroma = draw.flag();
  // Uses either one table shared by the chroma components or three tables. Each table has one or
  // two points, with input and output steps of 5 to 15. setParams must run before the mapping
  // tables are derived.
  for (int i = 0; i < (table.same_qp_table_for_chroma ? 1 : 3); i++)
  {
    table.num_points_in_qp_table_minus1[i] = draw.below(2);
    table.delta_qp_in_val_minus1[i].clear();
    table.delta_qp_out_val[i].clear();
    for (int j = 0; j <= table.num_points_in_qp_table_minus1[i]; j++)
    {
      table.delta_qp_in_val_minus1[i].push_back(draw.between(5, 15));
      table.delta_qp_out_val[i].push_back(draw.between(5, 15));
    }
  }
  sps.m_chromaQpMappingTable.setParams(table, sps.m_qpBdOffset[CHANNEL_TYPE_CHROMA]);
  sps.m_chromaQpMappingTable.derivedChromaQPMappingTables();
}

void configureFilters(CtuParams& ps, StreamLayout layout, bool lmcs, bool scalingLists, Draw& draw)
{
  SPS& sps = *ps.sps;
  PPS& pps = *ps.pps;
  sps.sps_lmcs_enabled_flag = lmcs;
  if (scalingLists)
  {
    sps.sps_scaling_list_enabled_flag      = true;
    // With scaling lists on, half the streams carry random lists in the SPS.
    sps.sps_scaling_list_data_present_flag = draw.flag();
    if (sps.sps_scaling_list_data_present_flag)
    {
      sps.m_scalingList = randomScalingList(draw);
    }
  }
  // The chroma QP offset lists of the intra tools travel in the extension.
  pps.pps_extension_present_flag              = true;
  pps.deblocking_filter_control_present_flag  = true;
  pps.deblocking_filter_override_enabled_flag = true;
  // Both wavefront layouts turn on entropy coding sync.
  pps.entropy_coding_sync_enabled_flag = layout == StreamLayout::WAVEFRONTS || layout == StreamLayout::WAVEFRONT_BRICKS;
  // Tiled layouts use uniform tiles, either split into one-row bricks or sized by tileSideMinus1.
  // Slices then follow brick order rather than rectangles, and loop filtering may cross brick and
  // slice borders.
  if (layout == StreamLayout::BRICK_SLICES || layout == StreamLayout::WAVEFRONT_BRICKS || splitsTiles(layout))
  {
    pps.single_tile_in_pic_flag   = false;
    pps.uniform_tile_spacing_flag = true;
    if (splitsTiles(layout))
    {
      splitTilesIntoBricks(pps, sps, layout);
    }
    else
    {
      pps.tile_cols_width_minus1 = tileSideMinus1(sps.pic_width_max_in_luma_samples, sps.m_ctuSize);
      pps.tile_rows_height_minus1 = tileSideMinus1(sps.pic_height_max_in_luma_samples, sps.m_ctuSize);
    }
    pps.rect_slice_flag             = false;
    pps.single_brick_per_slice_flag = false;
    pps.loop_filter_across_bricks_enabled_flag = true;
    pps.loop_filter_across_slices_enabled_flag = true;
  }
  // ALF APS ids 0 to 2 are all filled, so any id that drawPictureTools picks refers to one of
  // them.
  for (int id = 0; id < 3; id++)
  {
    ps.alfAps[size_t(id)] = randomAlfAps(id, draw);
  }
  ps.finish();
}

// Bins 1..15 at most, each within a quarter below and a sixteenth above the
// even share, so the codewords always fit the sample range.
std::shared_ptr<APS> randomLmcsAps(Draw& draw, int bitDepth)
{
  auto aps             = std::make_shared<APS>();
  aps->aps_params_type = LMCS_APS;
  SliceReshapeInfo& r  = aps->reshaperInfo;
  // The share of the sample range that each bin would get under a flat mapping.
  const int evenShare  = (1 << bitDepth) / LMCS_NUM_BINS;
  // The first bin used is 1 or 2; the last is one of the final three bins.
  r.minBinIdx          = unsigned(draw.between(1, 2));
  r.maxBinIdx          = unsigned(LMCS_NUM_BINS - 1 - draw.below(3));
  for (unsigned i = r.minBinIdx; i <= r.maxBinIdx; i++)
  {
    // With an even share of 64, deltas run from -16 to 4, and deltaCodewordBits is bitsFor(16) =
    // 5.
    r.binCodewordDelta[i] = draw.between(-evenShare / 4, evenShare / 16);
  }
  r.deltaCodewordBits = bitsFor(unsigned(evenShare / 4));
  return aps;
}

void writeParameterSets(StreamWriter& stream, const CtuParams& ps, const std::shared_ptr<APS>& lmcsAps)
{
  // Writes the SPS, the PPS, ALF APSs 0 to 2, and then the LMCS APS when one is given.
  stream.writeSps();
  stream.writePps();
  for (int id = 0; id < 3; id++)
  {
    writeAps(stream, *ps.alfAps[size_t(id)]);
  }
  if (lmcsAps != nullptr)
  {
    writeAps(stream, *lmcsAps);
  }
}

void redrawAlfAps(StreamWriter& stream, CtuParams& ps, int id, Draw& draw)
{
  ps.alfAps[size_t(id)] = randomAlfAps(id, draw);
  writeAps(stream, *ps.alfAps[size_t(id)]);
}

std::vector<uint8_t> randomAlfApsUnit(int id, Draw& draw)
{
  // Unlike redrawAlfAps, this neither stores the APS in ps nor writes it to a stream. The caller
  // gets the escaped unit appended to an empty byte stream.
  OutputBitstream rbsp;
  writeAPS(rbsp, *randomAlfAps(id, draw));
  std::vector<uint8_t> bytes;
  appendToByteStream(bytes, escapedUnit(NAL_UNIT_APS, rbsp));
  return bytes;
}

std::vector<SliceSpan> sliceSpans(const Picture& pic, StreamLayout layout, unsigned bricksPerSlice)
{
  const BrickMap& map     = *pic.brickMap;
  const unsigned  numCtus = pic.cs->preCalc->sizeInCtus;
  if (splitsTiles(layout))
  {
    // The first slice of the first picture is read against the tile count
    // (a PPS not yet used): one brick fits that count whatever the layout.
    const unsigned firstBrickCtus = map.bricks[0].width * map.bricks[0].height;
    const uint32_t lastBrick      = map.getNumBricks() - 1;
    // The first slice holds CTUs from 0 up to the first brick's area and brick 0 only; the second
    // holds the remaining CTUs and bricks 1 to the last. A 4-CTU first brick in 20 CTUs gives
    // {0,4,0,0} and {4,16,1,last}.
    return { { 0, firstBrickCtus, 0, 0 }, { firstBrickCtus, numCtus - firstBrickCtus, 1, lastBrick } };
  }
  if (layout != StreamLayout::BRICK_SLICES && layout != StreamLayout::WAVEFRONT_BRICKS)
  {
    // Layouts without brick slices get one slice of every CTU, starting at brick 0.
    return { { 0, numCtus, 0, 0 } };
  }
  std::vector<SliceSpan> spans;
  // Walks the CTUs in brick scan. Each slice starts at the next unclaimed CTU, takes up to
  // bricksPerSlice bricks from that CTU's brick (clipped at the last brick), and ends at the first
  // CTU of a later brick. Four bricks with bricksPerSlice 2 give bricks 0-1 and 2-3; three bricks
  // give 0-1 and 2-2.
  for (unsigned first = 0; first < numCtus;)
  {
    const uint32_t firstBrick = uint32_t(map.getBrickIdxBsMap(first));
    const uint32_t lastBrick  = std::min(firstBrick + bricksPerSlice, uint32_t(map.bricks.size())) - 1;
    unsigned       end        = first;
    while (end < numCtus && uint32_t(map.getBrickIdxBsMap(end)) <= lastBrick)
    {
      end++;
    }
    spans.push_back({ first, end - first, firstBrick, lastBrick });
    first = end;
  }
  return spans;
}

void placeSlice(Slice& slice, SliceHeaderValues& h, const SliceSpan& span, unsigned index)
{
  slice.setSliceIndex(index);
  slice.setFirstBrickIdx(span.firstBrick);
  slice.setLastBrickIdx(span.lastBrick);
  // The slice holds CTU addresses in brick scan with an exclusive end, while the header codes the
  // first brick and the brick count minus 1.
  slice.setSliceAddress(span.firstCtu);
  slice.setSliceCurEndCtuTsAddr(span.firstCtu + span.numCtus);
  h.sliceAddress           = span.firstBrick;
  h.numBricksInSliceMinus1 = span.lastBrick - span.firstBrick;
}

PictureTools drawPictureTools(const CtuParams& ps, bool lmcs, Draw& draw)
{
  const bool   chroma = ps.sps->chroma_format_idc != CHROMA_400;
  PictureTools t;
  // ALF is on in three pictures out of four.
  t.alfEnabled = draw.below(4) != 0;
  if (t.alfEnabled)
  {
    // Draws 1 to 3 luma APS ids, consecutive from a random id and wrapping past 2; n 2 from id 2
    // gives 2 then 0. No id repeats.
    for (int n = draw.between(1, 3), id = draw.below(3); n > 0; n--, id = (id + 1) % 3)
    {
      t.alfApsIdsLuma.push_back(uint32_t(id));
    }
    // The chroma idc is drawn from 0 to 3 only when there is chroma; a monochrome format keeps 0.
    t.alfChromaIdc   = chroma ? uint32_t(draw.below(4)) : 0;
    t.alfApsIdChroma = uint32_t(draw.below(3));
  }
  // In an LMCS stream, LMCS is on in three pictures of four. Chroma residual scaling also needs
  // LMCS and chroma.
  t.lmcsEnabled         = lmcs && draw.below(4) != 0;
  t.chromaResidualScale = chroma && t.lmcsEnabled && draw.flag();
  return t;
}

void drawSliceTools(Slice& slice, SliceHeaderValues& h, const CtuParams& ps, const PictureTools& tools,
                    const std::shared_ptr<APS>& lmcsAps, Draw& draw)
{
  const bool chroma = ps.sps->chroma_format_idc != CHROMA_400;
  h.depQuant   = draw.flag();
  // Sign hiding is drawn only when dependent quantisation is off, so the two are never both on.
  h.signHiding = !h.depQuant && draw.flag();
  slice.setDepQuantEnabledFlag(h.depQuant);
  slice.setSignDataHidingEnabledFlag(h.signHiding);
  h.cuChromaQpOffset = draw.flag();
  slice.setUseChromaQpAdj(h.cuChromaQpOffset);

  // The flags are drawn whether the SPS enables SAO or not.
  const bool sao = ps.sps->sps_sao_enabled_flag;
  // The luma flag is drawn before the SPS test. The chroma flag is drawn only when the format has
  // chroma.
  h.saoLuma      = draw.flag() && sao;
  h.saoChroma    = chroma && draw.flag() && sao;
  slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, h.saoLuma);
  slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, h.saoChroma);

  h.alfEnabled     = tools.alfEnabled;
  h.alfApsIdsLuma  = tools.alfApsIdsLuma;
  h.alfChromaIdc   = tools.alfChromaIdc;
  h.alfApsIdChroma = tools.alfApsIdChroma;
  // The APS ids go into the slice only with ALF on, but the enable flags below are set in every
  // case.
  if (h.alfEnabled)
  {
    slice.setTileGroupNumAps(int(h.alfApsIdsLuma.size()));
    slice.setAlfAPSIdsLuma(std::vector<int>(h.alfApsIdsLuma.begin(), h.alfApsIdsLuma.end()));
    slice.setTileGroupApsIdChroma(int(h.alfApsIdChroma));
  }
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, h.alfEnabled);
  // The chroma idc picks the components: 1 gives Cb, 2 gives Cr, 3 gives both and 0 gives neither.
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Cb, (h.alfChromaIdc & 1) != 0);
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Cr, h.alfChromaIdc > 1);
  slice.setTileGroupAlfChromaIdc(int(h.alfChromaIdc));

  h.deblockingOverride = draw.flag();
  if (h.deblockingOverride)
  {
    // An override disables deblocking one time in four and otherwise brings offsets of -6..6. A
    // disabled slice is given zero offsets.
    h.deblockingDisabled = draw.below(4) == 0;
    h.betaOffsetDiv2     = draw.between(-6, 6);
    h.tcOffsetDiv2       = draw.between(-6, 6);
  }
  slice.setDeblockingFilterOverrideFlag(h.deblockingOverride);
  slice.setDeblockingFilterDisable(h.deblockingDisabled);
  slice.setDeblockingFilterBetaOffsetDiv2(h.deblockingDisabled ? 0 : h.betaOffsetDiv2);
  slice.setDeblockingFilterTcOffsetDiv2(h.deblockingDisabled ? 0 : h.tcOffsetDiv2);
  h.loopFilterAcrossSlices = draw.flag();
  // The slice's across-slices flag takes the drawn value only when the PPS allows filtering across
  // slices and SAO or deblocking is on. Otherwise it takes the PPS value.
  const bool acrossCoded =
    ps.pps->loop_filter_across_slices_enabled_flag && (h.saoLuma || h.saoChroma || !h.deblockingDisabled);
  slice.setLFCrossSliceBoundaryFlag(acrossCoded ? h.loopFilterAcrossSlices
                                                : ps.pps->loop_filter_across_slices_enabled_flag);

  // Without an LMCS APS the slice's LMCS fields are left as they are. With one, a picture without
  // LMCS sets APS id -1 and no APS.
  if (lmcsAps != nullptr)
  {
    h.lmcsEnabled         = tools.lmcsEnabled;
    h.chromaResidualScale = tools.chromaResidualScale;
    slice.setLmcsEnabledFlag(h.lmcsEnabled);
    slice.setLmcsChromaResidualScaleFlag(h.chromaResidualScale);
    slice.setLmcsAPSId(h.lmcsEnabled ? 0 : -1);
    slice.setLmcsAPS(h.lmcsEnabled ? lmcsAps : nullptr);
  }
}

SliceHeaderValues drawIntraSlice(Slice& slice, const CtuParams& ps, const PictureTools& tools,
                                 const std::shared_ptr<APS>& lmcsAps, Draw& draw, int picture)
{
  // The QP of 18..40 is coded as a delta from 26; for example, 30 codes 4.
  const int qp = draw.between(18, 40);
  initSlice(slice, ps, I_SLICE, qp, true);
  slice.setDefaultClpRng(*ps.sps);
  slice.setSliceQpBase(qp);
  slice.setSliceQpDelta(qp - 26);
  SliceHeaderValues h;
  // Picture 0 is an IDR picture without leading pictures and every later one is a trailing
  // picture. The POC LSB is the picture index.
  h.nalUnitType = picture == 0 ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL;
  slice.setNalUnitType(h.nalUnitType);
  h.sliceType = I_SLICE;
  h.pocLsb    = uint32_t(picture);
  h.qpDelta   = qp - 26;
  drawSliceTools(slice, h, ps, tools, lmcsAps, draw);
  return h;
}

void tallyPictureTools(CtuPicture& picture, const std::vector<const Slice*>& slices, ToolCensus& census)
{
  CodingStructure& cs  = picture.cs();
  const Picture&   pic = picture.pic;
  const PPS&       pps = *cs.pps;
  for (unsigned ctu = 0; ctu < cs.preCalc->sizeInCtus; ctu++)
  {
    // For each CTU and SAO component, type 4 with mode 1 counts as band offset, and any other type
    // with mode 1 counts as edge offset.
    for (const SAOOffset& o: pic.saoParams[0][ctu].offsetParam)
    {
      census["sao band"] += o.mode == 1 && o.type == 4;
      census["sao edge"] += o.mode == 1 && o.type != 4;
    }
    // Counts CTUs with luma ALF on. The chroma entry counts a CTU once whether Cb, Cr or both are
    // on.
    census["alf"] += pic.alfCtuOnFlags[0][ctu];
    census["alf chroma"] += pic.alfCtuOnFlags[1][ctu] + pic.alfCtuOnFlags[2][ctu] != 0;
    // Luma ALF CTUs whose filter set index is above 16 count as the temporal filter set tool.
    census["alf temporal filter set"] += pic.alfCtuOnFlags[0][ctu] && pic.alfCtuFilterSet[ctu] > 16;
  }
  for (const Slice* slice: slices)
  {
    census["dependent quantisation"] += slice->getDepQuantEnabledFlag();
    census["sign hiding"] += slice->getSignDataHidingEnabledFlag();
    census["lmcs"] += slice->getLmcsEnabledFlag();
    census["lmcs chroma scaling"] += slice->getLmcsEnabledFlag() && slice->getLmcsChromaResidualScaleFlag();
    census["deblocking off"] += slice->getDeblockingFilterDisable();
    census["deblocking offsets"] += !slice->getDeblockingFilterDisable() && slice->getDeblockingFilterOverrideFlag();
    census["scaling lists"] += slice->getSPS()->sps_scaling_list_enabled_flag;
  }
  // Each picture-level entry adds at most one per picture.
  census["multiple slices"] += slices.size() > 1;
  census["tiles"] += !pps.single_tile_in_pic_flag;
  census["wavefronts"] += pps.entropy_coding_sync_enabled_flag;
  census["ctu 128"] += cs.sps->m_ctuSize == 128;
}
