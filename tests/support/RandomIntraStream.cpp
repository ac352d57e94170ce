#include "support/RandomIntraStream.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/UnitTools.h"
#include "support/NalWriter.h"
#include "support/PictureReconstructor.h"
#include "support/RandomPalette.h"
#include "support/StreamWriter.h"

#include <memory>
#include <random>

namespace
{
class Draw
{
public:
  explicit Draw(uint32_t seed) : m_rng(seed) {}
  // 0 .. n-1
  int below(int n) { return int(m_rng() % uint32_t(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool flag() { return below(2) != 0; }

private:
  std::mt19937 m_rng;
};

std::shared_ptr<APS> randomAlfAps(int id, Draw& draw)
{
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
  uint32_t n = 1;
  while ((uint32_t(1) << n) <= v)
  {
    n++;
  }
  return n;
}

// Bins 1..15 at most, each within a quarter below and a sixteenth above the
// even share, so the codewords always fit the sample range.
std::shared_ptr<APS> randomLmcsAps(Draw& draw, int bitDepth)
{
  auto aps             = std::make_shared<APS>();
  aps->aps_params_type = LMCS_APS;
  SliceReshapeInfo& r  = aps->reshaperInfo;
  const int evenShare  = (1 << bitDepth) / LMCS_NUM_BINS;
  r.minBinIdx          = unsigned(draw.between(1, 2));
  r.maxBinIdx          = unsigned(LMCS_NUM_BINS - 1 - draw.below(3));
  for (unsigned i = r.minBinIdx; i <= r.maxBinIdx; i++)
  {
    r.binCodewordDelta[i] = draw.between(-evenShare / 4, evenShare / 16);
  }
  r.deltaCodewordBits = bitsFor(unsigned(evenShare / 4));
  return aps;
}

// Explicit lists of random factors, some lists left to their defaults.
ScalingList randomScalingList(Draw& draw)
{
  ScalingList list;
  for (int sizeId = 1; sizeId <= 6; sizeId++)
  {
    for (int listId = 0; listId < SCALING_LIST_NUM; listId++)
    {
      const bool chroma = listId % 3 != 0;
      if ((sizeId == 1 && !chroma) || (sizeId == 6 && chroma))
      {
        continue;
      }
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
      const int side = sizeId == 1 ? 2 : sizeId == 2 ? 4 : 8;
      std::vector<int>& coef = list.getScalingListAddress(sizeId, listId);
      for (int pos = 0; pos < side * side; pos++)
      {
        const bool zeroedOut = sizeId == 6 && pos % 8 >= 4 && pos / 8 >= 4;
        coef[size_t(pos)]    = zeroedOut ? 0 : draw.between(4, 40);
      }
    }
  }
  return list;
}

void configure(CtuParams& ps, const RandomStreamDraw& d, Draw& draw)
{
  SPS& sps = *ps.sps;
  PPS& pps = *ps.pps;
  ps.enableIntraTools();
  sps.bit_depth[CHANNEL_TYPE_LUMA] = sps.bit_depth[CHANNEL_TYPE_CHROMA] = d.bitDepth;
  for (int i = 0; i < 3; i++)
  {
    sps.m_maxBtSize[i] = std::min(sps.m_maxBtSize[i], d.ctuSize);
    sps.m_maxTtSize[i] = std::min(sps.m_maxTtSize[i], d.ctuSize);
  }
  sps.m_qpBdOffset[CHANNEL_TYPE_LUMA] = sps.m_qpBdOffset[CHANNEL_TYPE_CHROMA] = 6 * (d.bitDepth - 8);
  ChromaQpMappingTableParams table;
  table.same_qp_table_for_chroma = draw.flag();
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
  sps.qtbtt_dual_tree_intra_flag = d.dualTree;
  // Each intra tool on in most streams, off in some.
  const auto mostly = [&draw] { return draw.below(5) != 0; };
  sps.sps_mip_enabled_flag                = mostly();
  sps.sps_isp_enabled_flag                = mostly();
  sps.sps_transform_skip_enabled_flag     = mostly();
  sps.sps_bdpcm_enabled_flag              = sps.sps_transform_skip_enabled_flag && mostly();
  sps.sps_mts_enabled_flag                = mostly();
  sps.sps_explicit_mts_intra_enabled_flag = sps.sps_mts_enabled_flag && mostly();
  sps.sps_lfnst_enabled_flag              = mostly();
  sps.sps_joint_cbcr_enabled_flag         = mostly();
  sps.sps_cclm_enabled_flag               = mostly();
  sps.pcm_enabled_flag                    = mostly();
  pps.transquant_bypass_enabled_flag      = mostly();
  pps.cu_qp_delta_enabled_flag            = mostly();
  sps.sps_palette_enabled_flag            = d.fmt == CHROMA_444 && mostly();
  sps.sps_lmcs_enabled_flag = d.lmcs;
  if (d.scalingLists)
  {
    sps.sps_scaling_list_enabled_flag      = true;
    sps.sps_scaling_list_data_present_flag = draw.flag();
    if (sps.sps_scaling_list_data_present_flag)
    {
      sps.m_scalingList = randomScalingList(draw);
    }
  }
  pps.pps_extension_present_flag               = true;
  pps.deblocking_filter_control_present_flag   = true;
  pps.deblocking_filter_override_enabled_flag  = true;
  pps.entropy_coding_sync_enabled_flag =
    d.layout == StreamLayout::WAVEFRONTS || d.layout == StreamLayout::WAVEFRONT_BRICKS;
  if (d.layout == StreamLayout::BRICK_SLICES || d.layout == StreamLayout::WAVEFRONT_BRICKS)
  {
    pps.single_tile_in_pic_flag     = false;
    pps.uniform_tile_spacing_flag   = true;
    pps.tile_cols_width_minus1      = 1;
    pps.tile_rows_height_minus1     = 1;
    pps.rect_slice_flag             = false;
    pps.single_brick_per_slice_flag = false;
    pps.loop_filter_across_bricks_enabled_flag = true;
    pps.loop_filter_across_slices_enabled_flag = true;
  }
  for (int id = 0; id < 3; id++)
  {
    ps.alfAps[size_t(id)] = randomAlfAps(id, draw);
  }
  ps.finish();
}

// The tools all slices of a picture share: the ALF APSs and the luma
// mapping are set up once per picture.
struct PictureTools
{
  bool                  alfEnabled = false;
  std::vector<uint32_t> alfApsIdsLuma;
  uint32_t              alfChromaIdc   = 0;
  uint32_t              alfApsIdChroma = 0;
  bool                  lmcsEnabled         = false;
  bool                  chromaResidualScale = false;
};

PictureTools drawPictureTools(const CtuParams& ps, bool lmcs, Draw& draw)
{
  const bool   chroma = ps.sps->chroma_format_idc != CHROMA_400;
  PictureTools t;
  t.alfEnabled = draw.below(4) != 0;
  if (t.alfEnabled)
  {
    for (int n = draw.between(1, 3), id = draw.below(3); n > 0; n--, id = (id + 1) % 3)
    {
      t.alfApsIdsLuma.push_back(uint32_t(id));
    }
    t.alfChromaIdc   = chroma ? uint32_t(draw.below(4)) : 0;
    t.alfApsIdChroma = uint32_t(draw.below(3));
  }
  t.lmcsEnabled         = lmcs && draw.below(4) != 0;
  t.chromaResidualScale = chroma && t.lmcsEnabled && draw.flag();
  return t;
}

// The slice's own tools drawn, and the header values that code them.
SliceHeaderValues drawSlice(Slice& slice, const CtuParams& ps, const PictureTools& tools,
                            const std::shared_ptr<APS>& lmcsAps, Draw& draw, int picture)
{
  const bool chroma = ps.sps->chroma_format_idc != CHROMA_400;
  const int  qp     = draw.between(18, 40);
  initSlice(slice, ps, I_SLICE, qp, true);
  slice.setDefaultClpRng(*ps.sps);
  slice.setSliceQpBase(qp);
  slice.setSliceQpDelta(qp - 26);
  SliceHeaderValues h;
  h.nalUnitType = picture == 0 ? NAL_UNIT_CODED_SLICE_IDR_N_LP : NAL_UNIT_CODED_SLICE_TRAIL;
  h.sliceType   = I_SLICE;
  h.pocLsb      = uint32_t(picture);
  h.qpDelta     = qp - 26;

  h.depQuant   = draw.flag();
  h.signHiding = !h.depQuant && draw.flag();
  slice.setDepQuantEnabledFlag(h.depQuant);
  slice.setSignDataHidingEnabledFlag(h.signHiding);
  h.cuChromaQpOffset = draw.flag();
  slice.setUseChromaQpAdj(h.cuChromaQpOffset);

  h.saoLuma   = draw.flag();
  h.saoChroma = chroma && draw.flag();
  slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, h.saoLuma);
  slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, h.saoChroma);

  h.alfEnabled     = tools.alfEnabled;
  h.alfApsIdsLuma  = tools.alfApsIdsLuma;
  h.alfChromaIdc   = tools.alfChromaIdc;
  h.alfApsIdChroma = tools.alfApsIdChroma;
  if (h.alfEnabled)
  {
    slice.setTileGroupNumAps(int(h.alfApsIdsLuma.size()));
    slice.setAlfAPSIdsLuma(std::vector<int>(h.alfApsIdsLuma.begin(), h.alfApsIdsLuma.end()));
    slice.setTileGroupApsIdChroma(int(h.alfApsIdChroma));
  }
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Y, h.alfEnabled);
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Cb, (h.alfChromaIdc & 1) != 0);
  slice.setTileGroupAlfEnabledFlag(COMPONENT_Cr, h.alfChromaIdc > 1);
  slice.setTileGroupAlfChromaIdc(int(h.alfChromaIdc));

  h.deblockingOverride = draw.flag();
  if (h.deblockingOverride)
  {
    h.deblockingDisabled = draw.below(4) == 0;
    h.betaOffsetDiv2     = draw.between(-6, 6);
    h.tcOffsetDiv2       = draw.between(-6, 6);
  }
  slice.setDeblockingFilterOverrideFlag(h.deblockingOverride);
  slice.setDeblockingFilterDisable(h.deblockingDisabled);
  slice.setDeblockingFilterBetaOffsetDiv2(h.deblockingDisabled ? 0 : h.betaOffsetDiv2);
  slice.setDeblockingFilterTcOffsetDiv2(h.deblockingDisabled ? 0 : h.tcOffsetDiv2);
  h.loopFilterAcrossSlices = draw.flag();
  const bool acrossCoded =
    ps.pps->loop_filter_across_slices_enabled_flag && (h.saoLuma || h.saoChroma || !h.deblockingDisabled);
  slice.setLFCrossSliceBoundaryFlag(acrossCoded ? h.loopFilterAcrossSlices
                                                : ps.pps->loop_filter_across_slices_enabled_flag);

  if (lmcsAps != nullptr)
  {
    h.lmcsEnabled         = tools.lmcsEnabled;
    h.chromaResidualScale = tools.chromaResidualScale;
    slice.setLmcsEnabledFlag(h.lmcsEnabled);
    slice.setLmcsChromaResidualScaleFlag(h.chromaResidualScale);
    slice.setLmcsAPSId(h.lmcsEnabled ? 0 : -1);
    slice.setLmcsAPS(h.lmcsEnabled ? lmcsAps : nullptr);
  }
  return h;
}

// The tools one written picture uses: of its units, its CTUs' filters and
// its slices.
void tallyPicture(CtuPicture& picture, const Slice* slices, size_t numSlices, ToolCensus& census)
{
  CodingStructure& cs  = picture.cs();
  const Picture&   pic = picture.pic;
  for (const CodingUnit* cu: cs.cus)
  {
    const uint32_t chromaDir = cu->firstPU->intraDir[CHANNEL_TYPE_CHROMA];
    census["dual tree chroma"] += CS::isDualITree(cs) && cu->chType == CHANNEL_TYPE_CHROMA;
    census["mip"] += cu->mipFlag;
    census["isp"] += cu->ispMode != 0;
    census["bdpcm"] += cu->bdpcmMode != 0;
    census["pcm"] += cu->ipcm;
    census["transquant bypass"] += cu->transQuantBypass;
    census["lfnst"] += cu->lfnstIdx != 0;
    census["reference line"] += cu->firstPU->multiRefIdx != 0;
    census["cclm"] += cu->blocks.size() > 1 && cu->blocks[COMPONENT_Cb].valid() && chromaDir >= 67 && chromaDir < 70;
    census["delta qp"] += cu->qp != cu->slice->getSliceQp();
    census["chroma qp offset"] += cu->chromaQpAdj != 0;
    const uint32_t plt = cu->isSepTree() && cu->chType == CHANNEL_TYPE_CHROMA ? COMPONENT_Cb : COMPONENT_Y;
    census["palette"] += CU::isPLT(*cu);
    census["palette escape"] += CU::isPLT(*cu) && cu->paletteEscape[plt];
    census["palette reuse"] += CU::isPLT(*cu) && cu->reusedPaletteSize[plt] != 0;
    census["palette dual tree"] += CU::isPLT(*cu) && cu->isSepTree();
  }
  for (const TransformUnit* tu: cs.tus)
  {
    census["transform skip"] += tu->mtsIdx == 1;
    census["mts"] += tu->mtsIdx >= 2;
    census["joint cb-cr"] += tu->jointCbCr != 0;
  }
  for (unsigned ctu = 0; ctu < cs.preCalc->sizeInCtus; ctu++)
  {
    for (const SAOOffset& o: pic.saoParams[0][ctu].offsetParam)
    {
      census["sao band"] += o.mode == 1 && o.type == 4;
      census["sao edge"] += o.mode == 1 && o.type != 4;
    }
    census["alf"] += pic.alfCtuOnFlags[0][ctu];
    census["alf chroma"] += pic.alfCtuOnFlags[1][ctu] + pic.alfCtuOnFlags[2][ctu] != 0;
  }
  for (size_t s = 0; s < numSlices; s++)
  {
    const Slice& slice = slices[s];
    census["dependent quantisation"] += slice.getDepQuantEnabledFlag();
    census["sign hiding"] += slice.getSignDataHidingEnabledFlag();
    census["lmcs"] += slice.getLmcsEnabledFlag();
    census["lmcs chroma scaling"] += slice.getLmcsEnabledFlag() && slice.getLmcsChromaResidualScaleFlag();
    census["deblocking off"] += slice.getDeblockingFilterDisable();
    census["scaling lists"] += slice.getSPS()->sps_scaling_list_enabled_flag;
  }
}

void writeAps(StreamWriter& stream, const APS& aps)
{
  OutputBitstream rbsp;
  writeAPS(rbsp, aps);
  stream.writeUnit(NAL_UNIT_APS, rbsp);
}
}   // namespace

std::vector<uint8_t> writeRandomIntraStream(const RandomStreamDraw& d, ToolCensus* census)
{
  Draw      draw(d.seed);
  CtuParams ps(d.fmt, d.width, d.height, d.ctuSize);
  configure(ps, d, draw);
  const std::shared_ptr<APS> lmcsAps = d.lmcs ? randomLmcsAps(draw, d.bitDepth) : nullptr;

  StreamWriter stream(ps);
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
  const HashType hashes[] = { HASHTYPE_MD5, HASHTYPE_CRC, HASHTYPE_CHECKSUM };
  const bool     bricks   = d.layout == StreamLayout::BRICK_SLICES || d.layout == StreamLayout::WAVEFRONT_BRICKS;
  for (int picture = 0; picture < d.pictures; picture++)
  {
    CtuStreamWriter      writer(ps, true);
    PictureReconstructor recon(ps);
    const Picture&       pic     = writer.picture().pic;
    const unsigned       numCtus = ps.pps->pcv->sizeInCtus;
    // With bricks the second slice starts at the third brick.
    unsigned split = numCtus;
    if (bricks)
    {
      split = 0;
      while (split < numCtus && pic.brickMap->getBrickIdxBsMap(split) < 2)
      {
        split++;
      }
    }
    const PictureTools tools = drawPictureTools(ps, lmcsAps != nullptr, draw);
    Slice              slices[2];
    unsigned first = 0;
    for (int s = 0; s < 2 && first < numCtus; s++)
    {
      const unsigned    count = s == 0 ? split : numCtus - split;
      SliceHeaderValues h     = drawSlice(slices[s], ps, tools, lmcsAps, draw, picture);
      // The brick and CTU range the decoder derives from the header.
      slices[s].setSliceIndex(uint32_t(s));
      slices[s].setFirstBrickIdx(bricks ? uint32_t(2 * s) : 0);
      slices[s].setLastBrickIdx(bricks ? uint32_t(2 * s + 1) : 0);
      slices[s].setSliceAddress(first);
      slices[s].setSliceCurEndCtuTsAddr(first + count);
      h.sliceAddress           = s == 0 ? 0 : 2;
      h.numBricksInSliceMinus1 = bricks ? 1 : 0;
      SliceCtus ctus = layoutSlice(slices[s], pic, first, count, ps.pps->entropy_coding_sync_enabled_flag,
                                   d.seed * 7919 + uint32_t(picture * 31 + s), d.cusPerCtu);
      if (ps.sps->sps_palette_enabled_flag)
      {
        drawPaletteUnits(ctus.decisions, d.bitDepth, 4, d.seed * 104729 + uint32_t(picture * 31 + s));
      }
      stream.writeSlice(h, ctus, writer);
      recon.reconstructSlice(writer.picture(), ctus);
      first += count;
    }
    const size_t numSlices = first == split ? 1 : 2;
    if (census != nullptr)
    {
      tallyPicture(writer.picture(), slices, numSlices, *census);
    }
    Slice& last = slices[numSlices - 1];
    stream.writeHash(recon.filterPicture(writer.picture(), last), hashes[picture % 3]);
  }
  return stream.bytes();
}
