/*
 * Sets up SPS, PPS and APS fields for CTU tests, and writes slices through CtuWriter into
 * substreams. CtuParams::finish must follow any change to the sets, because PreCalcValues is built
 * from them. CtuPicture allocates a picture and its per-CTU ALF and SAO arrays. writeSlice binds
 * that picture to a slice, then codes each CTU in the order given by SliceCtus. At each substream
 * start it resets the contexts, the QPs and the palette predictor; it saves the contexts after
 * each brick row start and restores them for the row below.
 */
#include "support/CtuStream.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

void setPictureGeometry(SPS& sps, ChromaFormat fmt, int width, int height, int ctuSize)
{
  // Called on every use, since the g_aucLog2 lookup below needs the tables.
  initROM();
  sps.chroma_format_idc               = fmt;
  sps.pic_width_max_in_luma_samples   = width;
  sps.pic_height_max_in_luma_samples  = height;
  sps.m_ctuSize                       = ctuSize;
  sps.m_maxCuWidth                    = ctuSize;
  sps.m_maxCuHeight                   = ctuSize;
  // A 128 CTU gives 7 - 2 = 5 splits down to 4x4.
  sps.m_maxCuDepth                    = g_aucLog2[ctuSize] - 2;
  sps.log2_min_luma_coding_block_size = 2;
}

CtuParams::CtuParams(ChromaFormat fmt, int width, int height, int ctuSize)
{
  setPictureGeometry(*sps, fmt, width, height, ctuSize);
  for (int i = 0; i < 3; i++)
  {
    sps->m_minQtSize[i]   = 8;
    sps->m_maxMttDepth[i] = 3;
    sps->m_maxBtSize[i]   = 64;
    sps->m_maxTtSize[i]   = 64;
  }
  // Index 2 alone gets a minimum QT size of 4, lower than the 8 set in the loop.
  sps->m_minQtSize[2] = 4;
  sps->m_log2MaxTbSize = 6;
  // The precalculated values are taken from the fields as they are at this point.
  finish();
}

void CtuParams::finish()
{
  pps->pcv = std::make_unique<PreCalcValues>(*sps, *pps, false);
}

void CtuParams::enablePcm(int pcmBitDepth, bool loopFilterDisabled)
{
  sps->pcm_enabled_flag              = true;
  sps->m_pcmLog2MinSize              = 3;
  sps->m_pcmLog2MaxSize              = 5;
  // Luma and chroma PCM samples share the same bit depth.
  sps->pcm_sample_bit_depth[CHANNEL_TYPE_LUMA] = sps->pcm_sample_bit_depth[CHANNEL_TYPE_CHROMA] = pcmBitDepth;
  sps->pcm_loop_filter_disabled_flag = loopFilterDisabled;
}

void CtuParams::enableIntraTools()
{
  sps->sps_mip_enabled_flag                = true;
  sps->sps_isp_enabled_flag                = true;
  sps->sps_bdpcm_enabled_flag              = true;
  sps->sps_transform_skip_enabled_flag     = true;
  sps->sps_mts_enabled_flag                = true;
  sps->sps_explicit_mts_intra_enabled_flag = true;
  sps->sps_lfnst_enabled_flag              = true;
  sps->sps_joint_cbcr_enabled_flag         = true;
  sps->sps_cclm_enabled_flag               = true;
  // Sets the same PCM size range as enablePcm, but leaves the PCM bit depths and the loop-filter
  // flag as they were.
  sps->pcm_enabled_flag                    = true;
  sps->m_pcmLog2MinSize                    = 3;
  sps->m_pcmLog2MaxSize                    = 5;
  sps->sps_sao_enabled_flag                = true;
  sps->sps_alf_enabled_flag                = true;
  // Only APS 0 exists; initSlice names it as the chroma APS.
  alfAps[0]                                = std::make_shared<APS>();
  alfAps[0]->getAlfAPSParam().numAlternativesChroma = 4;
  pps->transquant_bypass_enabled_flag      = true;
  pps->cu_qp_delta_enabled_flag            = true;
  pps->cu_qp_delta_subdiv                  = 2;
  pps->rangeExtension.diff_cu_chroma_qp_offset_depth = 2;
  pps->rangeExtension.chromaQpOffsetListLen          = 2;
  pps->rangeExtension.log2MaxTransformSkipBlockSize  = 3;
  finish();
}

void initSlice(Slice& slice, const CtuParams& ps, SliceType type, int qp, bool tools)
{
  slice.setSPS(ps.sps);
  slice.setPPS(ps.pps);
  slice.setSliceType(type);
  slice.setSliceQp(qp);
  slice.setSignDataHidingEnabledFlag(tools);
  slice.setDepQuantEnabledFlag(tools);
  slice.setUseChromaQpAdj(tools);
  slice.setSaoEnabledFlag(CHANNEL_TYPE_LUMA, tools);
  slice.setSaoEnabledFlag(CHANNEL_TYPE_CHROMA, tools);
  slice.setAlfAPSs(ps.alfAps);
  for (int k = 0; k < MAX_NUM_COMPONENT; k++)
  {
    // ALF is set only when both the slice tools and the SPS ALF flag are on.
    slice.setTileGroupAlfEnabledFlag(ComponentID(k), tools && ps.sps->sps_alf_enabled_flag);
  }
  slice.setTileGroupNumAps(3);
  slice.setTileGroupApsIdChroma(0);
}

CtuPicture::CtuPicture(const CtuParams& ps)
{
  const SPS& sps = *ps.sps;
  pic.create(sps.chroma_format_idc, Size(SizeType(sps.pic_width_max_in_luma_samples),
                                         SizeType(sps.pic_height_max_in_luma_samples)),
             unsigned(sps.m_maxCuWidth), ps.pictureMargin, true);
  // Binds the shared sets to the picture before coefficients are allocated.
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  cs().createCoeffs();
  // The ALF flags, filter sets and SAO parameters are sized to one entry per CTU and zeroed, so
  // they can be indexed by raster address.
  const unsigned ctus = cs().preCalc->sizeInCtus;
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    pic.alfCtuOnFlags[c].assign(ctus, 0);
    pic.alfCtuChromaAlt[c].assign(ctus, 0);
  }
  pic.alfCtuFilterSet.assign(ctus, 0);
  pic.saoParams[0].resize(ctus);
}

CtuPicture::~CtuPicture() = default;

void CtuPicture::useSlice(Slice& slice)
{
  cs().slice = &slice;
}

UnitArea CtuPicture::ctuArea(unsigned ctuRsAddr) const
{
  const PreCalcValues& pcv = *pic.cs->preCalc;
  // With 64-sample CTUs, three CTUs per row and address 4, this gives x = 1*64 = 64 and y = 1*64 =
  // 64.
  const unsigned       x   = (ctuRsAddr % pcv.widthInCtus) * pcv.ctuWidth;
  const unsigned       y   = (ctuRsAddr / pcv.widthInCtus) * pcv.ctuHeight;
  // The whole CTU, also where it passes the picture's edges.
  return UnitArea(pcv.chromaFormat, Area(PosType(x), PosType(y), pcv.ctuWidth, pcv.ctuHeight));
}

CtuStreamWriter::CtuStreamWriter(const CtuParams& ps, bool lenient) : m_picture(ps), m_lenient(lenient)
{
  const SPS& sps = *ps.sps;
  // Without IBC the pointer stays null, and the writer is given a null reach.
  if (sps.sps_ibc_enabled_flag)
  {
    m_ibcReach = std::make_unique<IbcReach>(sps.m_ctuSize, sps.pic_width_max_in_luma_samples,
                                            sps.pic_height_max_in_luma_samples);
  }
}

std::vector<std::vector<uint8_t>> CtuStreamWriter::writeSlice(const SliceCtus& s)
{
  CodingStructure& cs = m_picture.cs();
  m_picture.useSlice(*s.slice);
  // The writer codes into m_bins and the picture's own structure, so state carries over from one
  // slice to the next.
  CtuWriter writer(m_bins, cs);
  writer.setLenient(m_lenient);
  writer.setIbcReach(m_ibcReach.get());

  std::vector<std::vector<uint8_t>> substreams;
  OutputBitstream                   bitstream;
  // One bitstream is reused: it is copied and cleared at the end of each substream.
  m_bins.init(&bitstream);
  const size_t n = s.ctuAddrs.size();
  for (size_t i = 0; i < n; i++)
  {
    const unsigned addr = s.ctuAddrs[i];
    // The contexts are initialised before the wavefront restore, so saved contexts override the
    // fresh ones; both QPs return to the slice QP.
    if (i == 0 || s.newSubstream[i])
    {
      writer.initCtxModels(*s.slice);
      cs.resetPrevPLT(cs.palettePredictor);
      m_qps[0] = m_qps[1] = s.slice->getSliceQp();
      if (s.wavefront && wavefrontRestoresBefore(cs, addr))
      {
        static_cast<Ctx&>(m_bins) = m_savedContexts;
      }
    }
    if ((s.slice->getSliceType() != I_SLICE || cs.sps->sps_ibc_enabled_flag)
        && wavefrontSavesAfter(m_picture.pic, addr))
    {
      // The history candidates and the block-copy buffer start afresh on
      // every CTU row of a brick.
      cs.hmvpCands.clear();
      cs.hmvpIbcCands.clear();
      if (m_ibcReach != nullptr)
      {
        m_ibcReach->startRow();
      }
    }
    // Worked out before coding, while the last-of-slice flag passed below is true only for the
    // final CTU.
    const bool lastOfSubstream = i + 1 == n || s.newSubstream[i + 1];
    writer.coding_tree_unit(m_picture.ctuArea(addr), addr, s.decisions[i], m_qps, i + 1 == n);
    // Saves the contexts as they are after the first CTU of a brick row has been coded.
    if (s.wavefront && wavefrontSavesAfter(m_picture.pic, addr))
    {
      m_savedContexts = m_bins;
    }
    if (lastOfSubstream)
    {
      // The slice's final substream gets no end_of_substream here.
      if (i + 1 < n)
      {
        writer.end_of_substream();
      }
      substreams.push_back(bitstream.getFifo());
      bitstream.clear();
    }
  }
  return substreams;
}

SliceCtus randomSlice(Slice& slice, const CtuParams& ps, uint32_t seed, size_t cusPerCtu)
{
  SliceCtus s;
  s.slice = &slice;
  for (unsigned addr = 0; addr < ps.pps->pcv->sizeInCtus; addr++)
  {
    s.ctuAddrs.push_back(addr);
    s.newSubstream.push_back(addr == 0);
    // Seeds are spaced 101 apart; seed 7 gives CTU 2 the seed 209.
    s.decisions.push_back(randomCtuDecision(seed + 101 * addr, cusPerCtu));
  }
  return s;
}

bool wavefrontSavesAfter(const Picture& pic, unsigned ctuRsAddr)
{
  const BrickMap& map = *pic.brickMap;
  const Brick&    b   = map.bricks[map.getBrickIdxRsMap(ctuRsAddr)];
  // True for a CTU in its brick's first column.
  return ctuRsAddr % pic.cs->preCalc->widthInCtus == b.firstColumn;
}

bool wavefrontRestoresBefore(const CodingStructure& cs, unsigned ctuRsAddr)
{
  const PreCalcValues& pcv = *cs.preCalc;
  // A CTU in the top row has no CTU above it to inherit from.
  if (ctuRsAddr < pcv.widthInCtus)
  {
    return false;
  }
  const Position pos(PosType((ctuRsAddr % pcv.widthInCtus) * pcv.ctuWidth),
                     PosType((ctuRsAddr / pcv.widthInCtus) * pcv.ctuHeight));
  return cs.getCURestricted(pos.offset(0, -PosType(pcv.ctuHeight)), pos, cs.slice->getSliceIndex(),
                            cs.picture->brickMap->getBrickIdxRsMap(ctuRsAddr), CHANNEL_TYPE_LUMA)
         != nullptr;
}

SliceCtus layoutSlice(Slice& slice, const Picture& pic, unsigned firstBs, unsigned count, bool wavefront,
                      uint32_t seed, size_t cusPerCtu)
{
  const BrickMap& map = *pic.brickMap;
  SliceCtus       s;
  s.slice     = &slice;
  s.wavefront = wavefront;
  for (unsigned bs = firstBs; bs < firstBs + count; bs++)
  {
    const unsigned rs       = map.getCtuBsToRsAddrMap(bs);
    // A brick starts wherever the brick index changes from the previous brick-scan address.
    const bool     newBrick = bs == firstBs || map.getBrickIdxBsMap(bs) != map.getBrickIdxBsMap(bs - 1);
    s.ctuAddrs.push_back(rs);
    s.newSubstream.push_back(newBrick || (wavefront && wavefrontSavesAfter(pic, rs)));
    // Seeds use the raster address, so a CTU gets the same decisions it would get in randomSlice
    // with the same seed.
    s.decisions.push_back(randomCtuDecision(seed + 101 * rs, cusPerCtu));
  }
  return s;
}
