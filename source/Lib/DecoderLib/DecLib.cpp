#include "DecLib.h"

#include "CommonLib/PelBufferOps.h"
#include "CommonLib/PicYuvMD5.h"
#include "CommonLib/PreCalcValues.h"

#include <algorithm>

namespace
{
const int NO_RANDOM_ACCESS_POINT = INT_MAX;
const int MAX_DPB_SIZE          = 16;   // pictures a stream may ask the buffer to hold

bool isIdr(NalUnitType t)
{
  return t == NAL_UNIT_CODED_SLICE_IDR_W_RADL || t == NAL_UNIT_CODED_SLICE_IDR_N_LP;
}

bool isParameterSet(NalUnitType t)
{
  return t == NAL_UNIT_PPS || t == NAL_UNIT_APS || t == NAL_UNIT_DPS || t == NAL_UNIT_SPS || t == NAL_UNIT_VPS;
}

// The slice kinds the decoder takes; GRA slices are refused.
bool isDecodedSlice(NalUnitType t)
{
  return (t >= NAL_UNIT_CODED_SLICE_TRAIL && t <= NAL_UNIT_CODED_SLICE_RASL) || isIdr(t)
         || t == NAL_UNIT_CODED_SLICE_CRA;
}

// The slice of the picture's coding structure: the last one decoded.
Slice& lastSliceOf(Picture& pic)
{
  CHECK(pic.cs == nullptr || pic.cs->slice == nullptr, "Picture without a decoded slice");
  return *pic.cs->slice;
}

char sliceLetter(const Slice& slice, bool referenced)
{
  const char letter = slice.getSliceType() == I_SLICE ? 'I' : slice.getSliceType() == P_SLICE ? 'P' : 'B';
  return referenced ? letter : char(letter - 'A' + 'a');
}
}   // namespace

// The sample kernels are chosen once per decoder: scalar, or the vector
// kernels over them when the processor has them and they are not forced off.
DecLib::DecLib() { g_pelBufOP.installKernels(); }

DecLib::~DecLib()
{
  while (!m_prefixSeiUnits.empty())
  {
    delete m_prefixSeiUnits.front();
    m_prefixSeiUnits.pop_front();
  }
  // Messages that never reached a picture belong to nobody else, and a
  // decoder left by an exception still owns its pictures.
  deleteSEIs(m_pendingSeis);
  deletePicBuffer();
  delete m_pilotSlice;
  delete m_scanSlice;
}

void DecLib::create()
{
  delete m_pilotSlice;
  m_pilotSlice = new Slice();
  m_sliceIndex = 0;
}

void DecLib::init()
{
  m_cSliceDecoder.init(&m_binDecoder, &m_cabacReader, &m_tools.m_cCuDecoder);
}

void DecLib::destroy()
{
  delete m_pilotSlice;
  m_pilotSlice = nullptr;
  delete m_scanSlice;
  m_scanSlice = nullptr;
  m_cSliceDecoder.destroy();
}

bool DecLib::decode(InputNALUnit& nalu, int& skipFrame, int& lastPocDisplayed)
{
  if (m_decodeLayerId >= 0 && uint32_t(m_decodeLayerId) != nalu.m_nuhLayerId)
  {
    msg(WARNING, "Warning: found NAL unit with nuh_layer_id equal to %d. Ignoring.\n", int(nalu.m_nuhLayerId));
    return false;
  }
  m_hlsReader.setBitstream(&nalu.getBitstream());
  if (isParameterSet(nalu.m_nalUnitType))
  {
    xStoreParameterSet(nalu);
    return false;
  }
  if (isDecodedSlice(nalu.m_nalUnitType))
  {
    return xDecodeSlice(nalu, skipFrame, lastPocDisplayed);
  }

  switch (nalu.m_nalUnitType)
  {
  case NAL_UNIT_ACCESS_UNIT_DELIMITER:
  {
    AUDReader audReader;
    uint32_t  picType;
    audReader.parseAccessUnitDelimiter(&nalu.getBitstream(), picType);
    msg(NOTICE, "Note: found NAL_UNIT_ACCESS_UNIT_DELIMITER\n");
    return false;
  }

  case NAL_UNIT_PREFIX_SEI: m_prefixSeiUnits.push_back(new InputNALUnit(nalu)); return false;

  case NAL_UNIT_SUFFIX_SEI:
    if (m_currentPic)
    {
      m_seiReader.parseSEImessage(&nalu.getBitstream(), m_currentPic->seiMessages, nalu.m_nalUnitType,
                                  m_psManager.getSPS(m_psManager.getActiveSPSId()), m_seiDumpStream);
    }
    else
    {
      msg(NOTICE, "Note: received suffix SEI but no picture currently active.\n");
    }
    return false;

  case NAL_UNIT_EOS: xEndSequence(); return false;

  case NAL_UNIT_EOB: return false;

  case NAL_UNIT_RESERVED_NVCL_5:
  case NAL_UNIT_RESERVED_NVCL_6:
  case NAL_UNIT_RESERVED_NVCL_7:
  case NAL_UNIT_RESERVED_NVCL_21:
  case NAL_UNIT_RESERVED_NVCL_22:
  case NAL_UNIT_RESERVED_NVCL_23: msg(NOTICE, "Note: found reserved NAL unit.\n"); return false;

  case NAL_UNIT_RESERVED_VCL_12:
  case NAL_UNIT_RESERVED_VCL_13:
  case NAL_UNIT_RESERVED_VCL_14:
  case NAL_UNIT_RESERVED_VCL_15:
    msg(NOTICE, "Note: found reserved VCL NAL unit.\n");
    xDropPrefixSeis();
    return false;

  case NAL_UNIT_UNSPECIFIED_28:
  case NAL_UNIT_UNSPECIFIED_29:
  case NAL_UNIT_UNSPECIFIED_30:
  case NAL_UNIT_UNSPECIFIED_31: msg(NOTICE, "Note: found unspecified NAL unit.\n"); return false;

  default: THROW("Invalid NAL unit type");
  }
}

void DecLib::xStoreParameterSet(InputNALUnit& nalu)
{
  const std::vector<uint8_t>* payload = &nalu.getBitstream().getFifo();
  switch (nalu.m_nalUnitType)
  {
  case NAL_UNIT_PPS:
  {
    std::unique_ptr<PPS> pps(new PPS());
    m_hlsReader.parsePPS(pps.get(), &m_psManager);
    const int id = pps->pps_pic_parameter_set_id;
    m_psManager.getPpsMap().storePS(id, pps.get(), payload);
    pps.release();
    break;
  }
  case NAL_UNIT_APS:
  {
    std::unique_ptr<APS> aps(new APS());
    m_hlsReader.parseAPS(aps.get());
    aps->getAlfAPSParam().temporalId = nalu.m_temporalId;
    const int key = ParameterSetManager::apsKey(aps->adaptation_parameter_set_id, aps->aps_params_type);
    m_psManager.getApsMap().storePS(key, aps.get(), payload);
    aps.release();
    break;
  }
  case NAL_UNIT_DPS:
  {
    std::unique_ptr<DPS> dps(new DPS());
    m_hlsReader.parseDPS(dps.get());
    const int id = dps->dps_decoding_parameter_set_id;
    m_psManager.getDpsMap().storePS(id, dps.get(), payload);
    dps.release();
    break;
  }
  case NAL_UNIT_SPS:
  {
    std::unique_ptr<SPS> sps(new SPS());
    m_hlsReader.parseSPS(sps.get());
    const int id = sps->sps_seq_parameter_set_id;
    m_psManager.getSpsMap().storePS(id, sps.get(), payload);
    sps.release();
    break;
  }
  default:
  {
    // A VPS is parsed, so that a malformed one is reported, but not kept.
    VPS vps;
    m_hlsReader.parseVPS(&vps);
    break;
  }
  }
}

void DecLib::xDropPrefixSeis()
{
  while (!m_prefixSeiUnits.empty())
  {
    msg(NOTICE, "Discarding Prefix SEI associated with unknown VCL NAL unit.\n");
    delete m_prefixSeiUnits.front();
    m_prefixSeiUnits.pop_front();
  }
}

void DecLib::xParsePrefixSEImessages()
{
  while (!m_prefixSeiUnits.empty())
  {
    InputNALUnit& nalu = *m_prefixSeiUnits.front();
    m_seiReader.parseSEImessage(&nalu.getBitstream(), m_pendingSeis, nalu.m_nalUnitType,
                                m_psManager.getSPS(m_psManager.getActiveSPSId()), m_seiDumpStream);
    delete m_prefixSeiUnits.front();
    m_prefixSeiUnits.pop_front();
  }
}

// ---------------------------------------------------------------------------
// Slice start
// ---------------------------------------------------------------------------

void DecLib::xEndSequence()
{
  m_irapNalType      = NAL_UNIT_INVALID;
  m_craPoc           = 0;
  m_randomAccessPoc  = NO_RANDOM_ACCESS_POINT;
  m_lastSlicePoc     = INT_MAX;
  m_lastSliceSkipped = false;
  m_lastSkippedPoc   = 0;
}

bool DecLib::scanUnit(InputNALUnit& nalu)
{
  m_hlsReader.setBitstream(&nalu.getBitstream());
  const NalUnitType type = nalu.m_nalUnitType;
  if (isParameterSet(type))
  {
    xStoreParameterSet(nalu);
    return false;
  }
  if (isDecodedSlice(type))
  {
    return xScanSlice(nalu);
  }
  CHECK(type == NAL_UNIT_CODED_SLICE_GRA, "Invalid NAL unit type");
  if (type == NAL_UNIT_EOS)
  {
    // The caller finishes the open picture at an end of sequence.
    xEndSequence();
    m_atSequenceStart = true;
    m_atPictureStart  = true;
  }
  return false;
}

bool DecLib::beginsSequence(NalUnitType type) const
{
  return isIdr(type) || (type == NAL_UNIT_CODED_SLICE_CRA && m_atSequenceStart);
}

std::map<int, int> DecLib::ppsBrickCounts() const
{
  std::map<int, int> counts;
  for (int id = 0; id < MAX_NUM_PPS; id++)
  {
    if (const PPS* pps = m_psManager.getPPS(id))
    {
      counts[id] = pps->NumBricksInPic;
    }
  }
  return counts;
}

void DecLib::setPpsBrickCounts(const std::map<int, int>& counts)
{
  for (const auto& [id, bricks]: counts)
  {
    if (PPS* pps = m_psManager.getPPS(id))
    {
      pps->NumBricksInPic = bricks;
    }
  }
}

bool DecLib::xScanSlice(InputNALUnit& nalu)
{
  if (m_scanSlice == nullptr)
  {
    m_scanSlice = new Slice();
  }
  int        noSkip = 0;
  SliceStart start  = xStartSlice(nalu, m_atPictureStart ? nullptr : m_scanSlice, noSkip);
  if (start == SliceStart::CLOSES_PICTURE)
  {
    // Fed again after the caller finished the open picture, the slice is
    // read afresh: its header reading sees the state the first reading left.
    m_atPictureStart = true;
    nalu.getBitstream().resetToStart();
    readNalUnitHeader(nalu);
    start = xStartSlice(nalu, nullptr, noSkip);
  }
  if (start == SliceStart::SKIPPED)
  {
    return false;
  }
  const bool begins = m_atPictureStart;
  if (begins)
  {
    // The brick count the picture's activation gives its PPS.
    const auto [sps, pps] = xPictureParameterSets();
    BrickMap   layout;
    layout.create(*sps, *pps);
    pps->NumBricksInPic = int(layout.getNumBricks());
    m_atSequenceStart  = false;
    m_atBitstreamStart = false;
    m_atPictureStart   = false;
  }
  m_lastSlicePoc = m_pilotSlice->getPOC();
  // The next slice of the picture takes over this one's header state.
  std::swap(m_pilotSlice, m_scanSlice);
  return begins;
}

DecLib::SliceStart DecLib::xStartSlice(InputNALUnit& nalu, Slice* previous, int& skipFrame)
{
  Slice& pilot = *m_pilotSlice;
  pilot.initSlice();
  if (previous == nullptr)
  {
    m_sliceIndex = 0;
  }
  else
  {
    pilot.copySliceInfo(previous);
  }
  pilot.setSliceAddress(0);
  pilot.setSliceCurEndCtuTsAddr(0);
  pilot.setFirstBrickIdx(0);
  pilot.setLastBrickIdx(0);
  pilot.setNalUnitType(nalu.m_nalUnitType);
  pilot.setTLayer(uint32_t(nalu.m_temporalId));

  m_hlsReader.parseSliceHeader(&pilot, &m_psManager, m_lastTid0Poc);

  pilot.setSliceIndex(previous == nullptr ? 0 : previous->getSliceIndex() + 1);
  const NalUnitType type = pilot.getNalUnitType();
  if (pilot.getTLayer() == 0 && type != NAL_UNIT_CODED_SLICE_RADL && type != NAL_UNIT_CODED_SLICE_RASL)
  {
    m_lastTid0Poc = pilot.getPOC();
  }
  pilot.setAssociatedIRAPPOC(m_craPoc);
  pilot.setAssociatedIRAPType(m_irapNalType);
  xApplyIrapFlags();

  if (xSkipSlice(skipFrame))
  {
    m_lastSliceSkipped = true;
    m_lastSkippedPoc   = pilot.getPOC();
    return SliceStart::SKIPPED;
  }
  m_lastSliceSkipped = false;

  if (pilot.getPOC() != m_lastSlicePoc && !m_atSequenceStart && pilot.getSliceAddress() != 0)
  {
    msg(WARNING, "Warning, the first slice of a picture might have been lost!\n");
  }
  // A slice that starts a picture always closes the open one, also when the
  // open picture lies before the random-access point: decoding it into the
  // open picture would mix two pictures.
  if (pilot.getSliceAddress() == 0 && !m_atPictureStart)
  {
    m_lastSlicePoc = pilot.getPOC();
    return SliceStart::CLOSES_PICTURE;
  }
  return SliceStart::TAKEN;
}

bool DecLib::xDecodeSlice(InputNALUnit& nalu, int& skipFrame, int lastPocDisplayed)
{
  const SliceStart start =
    xStartSlice(nalu, m_atPictureStart ? nullptr : m_currentPic->slices[m_sliceIndex - 1], skipFrame);
  if (start != SliceStart::TAKEN)
  {
    return start == SliceStart::CLOSES_PICTURE;
  }

  Slice& pilot = *m_pilotSlice;
  if (m_atPictureStart)
  {
    m_pictureBeginsSequence = beginsSequence(pilot.getNalUnitType());
  }
  // The pictures a picture that begins a sequence names are out of its
  // reach, and of every picture decoded after it: nothing stands in for them.
  if (!m_pictureBeginsSequence)
  {
    xSubstituteMissingReferences();
  }
  m_lastSlicePoc = pilot.getPOC();
  if (m_atPictureStart)
  {
    pilot.setPendingRasInit(false);
    if (pilot.getPOC() > m_rasPoc)
    {
      m_rasPoc = INT_MAX;
      pilot.setPendingRasInit(true);
    }
    if (pilot.getRapPicFlag())
    {
      m_rasPoc = pilot.getPOC();
    }
  }

  xActivateParameterSets();
  m_atSequenceStart  = false;
  m_atBitstreamStart = false;

  Slice& slice = *m_currentPic->slices[m_sliceIndex];
  slice.setPic(m_currentPic);
  m_currentPic->poc           = slice.getPOC();
  m_currentPic->isReferenced  = true;
  m_currentPic->temporalLayer = uint32_t(nalu.m_temporalId);

  xSetSliceCtuRange();
  slice.checkCRA(slice.getRPL0(), slice.getRPL1(), m_craPoc, m_irapNalType, m_picList);
  slice.constructRefPicList(m_picList);
  if (slice.getSliceType() != I_SLICE)
  {
    bool lowDelay = true;
    for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
    {
      if (l == REF_PIC_LIST_1 && slice.getSliceType() != B_SLICE)
      {
        break;
      }
      for (int i = 0; i < slice.getNumRefIdx(l); i++)
      {
        lowDelay = lowDelay && slice.getRefPic(l, i)->poc <= slice.getPOC();
      }
    }
    slice.setCheckLDC(lowDelay);
  }
  // The symmetric pair looks at the references' POCs: list them first.
  slice.setRefPOCList();
  xDeriveSymmetricMvdPair();
  m_tools.setupSlice(slice);

  const int stopCtu = m_currentPic->poc == m_stopPoc ? m_stopCtu : -1;
  m_cSliceDecoder.decompressSlice(&slice, &nalu.getBitstream(), stopCtu);

  m_atPictureStart = false;
  m_sliceIndex++;
  (void) lastPocDisplayed;
  return false;
}

void DecLib::xApplyIrapFlags()
{
  Slice& pilot = *m_pilotSlice;
  const NalUnitType type = pilot.getNalUnitType();
  const bool isCra = type == NAL_UNIT_CODED_SLICE_CRA;
  if (pilot.getRapPicFlag())
  {
    if (isCra)
    {
      pilot.setNoRaslOutputFlag(m_atSequenceStart || pilot.getHandleCraAsCvsStartFlag());
    }
    if (!m_atBitstreamStart && pilot.getNoRaslOutputFlag())
    {
      if (isCra)
      {
        pilot.setNoOutputPriorPicsFlag(true);
      }
    }
    else
    {
      pilot.setNoOutputPriorPicsFlag(false);
    }
    if (isCra)
    {
      m_lastCraNoRaslOutput = pilot.getNoRaslOutputFlag();
    }
  }
  if (pilot.getRapPicFlag() && pilot.getNoOutputPriorPicsFlag())
  {
    m_noOutputPriorPicsPoc = pilot.getPOC();
    m_noOutputPriorPics    = true;
  }
  else
  {
    m_noOutputPriorPics = false;
  }

  if (type == NAL_UNIT_CODED_SLICE_RASL && m_lastCraNoRaslOutput)
  {
    pilot.setPicOutputFlag(false);
  }
  if (isCra && m_lastCraNoRaslOutput)
  {
    const PPS* pps = m_psManager.getPPS(pilot.getPPSId());
    CHECK(pps == nullptr, "No PPS present");
    const SPS* sps = m_psManager.getSPS(pps->pps_seq_parameter_set_id);
    CHECK(sps == nullptr, "No SPS present");
    pilot.setPOC(pilot.getPOC() & ((1 << sps->log2_max_pic_order_cnt_lsb) - 1));
    if (pilot.getTLayer() == 0)
    {
      m_lastTid0Poc = pilot.getPOC();
    }
  }
}

bool DecLib::xSkipSlice(int& skipFrame)
{
  const Slice&      pilot = *m_pilotSlice;
  const NalUnitType type  = pilot.getNalUnitType();
  if (skipFrame > 0)
  {
    skipFrame--;
    return true;
  }
  // POCs start again at an IDR picture: the RASL pictures of later CRA
  // pictures are decoded, whatever the POC of the CRA picture decoding began at.
  if (isIdr(type))
  {
    m_randomAccessPoc = -INT_MAX;
    return false;
  }
  if (m_randomAccessPoc == NO_RANDOM_ACCESS_POINT)
  {
    if (type == NAL_UNIT_CODED_SLICE_CRA)
    {
      m_randomAccessPoc = pilot.getPOC();
      return false;
    }
    if (!m_raWarningShown)
    {
      msg(WARNING, "\nWarning: this is not a valid random access point and the data is discarded until the first "
                   "CRA picture");
      m_raWarningShown = true;
    }
    return true;
  }
  return type == NAL_UNIT_CODED_SLICE_RASL && pilot.getPOC() < m_randomAccessPoc;
}

void DecLib::xSubstituteMissingReferences()
{
  // Every substitution makes one more entry available, so the lists' entry
  // counts bound the loop even when a substitute cannot satisfy an entry.
  const Slice& pilot = *m_pilotSlice;
  for (int l = 0; l < NUM_REF_PIC_LIST_01; l++)
  {
    const ReferencePictureList* rpl = l == 0 ? pilot.getRPL0() : pilot.getRPL1();
    const int maxSubstitutes        = rpl ? rpl->getNumberOfEntries() : 0;
    int       missingPoc            = 0;
    for (int n = 0; !pilot.checkThatAllRefPicsAreAvailable(m_picList, rpl, l, true, missingPoc); n++)
    {
      CHECK(n >= maxSubstitutes, "Missing reference picture " << missingPoc << " cannot be substituted");
      xCreateLostPicture(missingPoc);
    }
  }
}

void DecLib::xSetSliceCtuRange()
{
  Slice&          slice    = *m_currentPic->slices[m_sliceIndex];
  const BrickMap& brickMap = *m_currentPic->brickMap;
  const uint32_t  numCtus  = m_currentPic->cs->preCalc->sizeInCtus;
  const auto brickOf = [&brickMap](uint32_t bsAddr) { return uint32_t(brickMap.getBrickIdxBsMap(bsAddr)); };

  // A slice of one brick leaves its last brick to be its first.
  const uint32_t firstBrick = slice.getFirstBrickIdx();
  const uint32_t lastBrick  = slice.getPPS()->single_brick_per_slice_flag ? firstBrick : slice.getLastBrickIdx();
  uint32_t start = 0;
  while (start < numCtus && brickOf(start) != firstBrick)
  {
    start++;
  }
  uint32_t end = start;
  while (end < numCtus && brickOf(end) != lastBrick)
  {
    end++;
  }
  while (end < numCtus && brickOf(end) == lastBrick)
  {
    end++;
  }
  if (start >= numCtus || end == start || brickOf(end - 1) != lastBrick)
  {
    throw Exception("\nCannot find the last CTU index of the current slice\n");
  }
  slice.setSliceAddress(start);
  slice.setSliceCurEndCtuTsAddr(end);
}

void DecLib::xDeriveSymmetricMvdPair()
{
  Slice& slice = *m_currentPic->slices[m_sliceIndex];
  slice.setBiDirPred(false, -1, -1);
  if (!slice.getSPS()->sps_smvd_enabled_flag || slice.getCheckLDC() || slice.getMvdL1ZeroFlag()
      || slice.getSliceType() != B_SLICE)
  {
    return;
  }
  const int poc = slice.getPOC();
  // The short-term entry of list l closest to the slice on one side.
  const auto closest = [&slice, poc](RefPicList l, bool before) {
    int best = -1;
    for (int i = 0; i < slice.getNumRefIdx(l); i++)
    {
      if (slice.getIsUsedAsLongTerm(l, i))
      {
        continue;
      }
      const int refPoc = slice.getRefPOC(l, i);
      if (before ? refPoc < poc && (best < 0 || refPoc > slice.getRefPOC(l, best))
                 : refPoc > poc && (best < 0 || refPoc < slice.getRefPOC(l, best)))
      {
        best = i;
      }
    }
    return best;
  };
  for (bool l0Before: { true, false })
  {
    const int ref0 = closest(REF_PIC_LIST_0, l0Before);
    const int ref1 = closest(REF_PIC_LIST_1, !l0Before);
    if (ref0 >= 0 && ref1 >= 0)
    {
      slice.setBiDirPred(true, ref0, ref1);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Parameter-set activation and picture buffers
// ---------------------------------------------------------------------------

void DecLib::xActivateParameterSets()
{
  if (m_atPictureStart)
  {
    xActivateFirstSlice();
  }
  else
  {
    xActivateLaterSlice();
  }
}

void DecLib::xCheckCodingLimits(const SPS& sps, const PPS& pps)
{
  // The readers leave these values unbounded; each sizes a table or a shift.
  CHECK(sps.m_ctuSize > 128, "CTU size " << sps.m_ctuSize << " above 128 is not supported");
  const int ctuLog2   = int(floorLog2(uint32_t(sps.m_ctuSize)));
  const int treeDepth = 2 * (ctuLog2 - sps.log2_min_luma_coding_block_size);
  for (int layer = 0; layer < sps.m_maxTLayers; layer++)
  {
    CHECK(sps.getMaxDecPicBuffering(unsigned(layer)) < 1 || sps.getMaxDecPicBuffering(unsigned(layer)) > MAX_DPB_SIZE,
          "Maximum decoded picture buffering " << sps.getMaxDecPicBuffering(unsigned(layer)) << " out of range");
  }
  for (int t = 0; t < 3; t++)
  {
    CHECK(sps.m_maxMttDepth[t] < 0 || sps.m_maxMttDepth[t] > treeDepth,
          "Maximum multi-type tree depth " << sps.m_maxMttDepth[t] << " out of range");
  }
  CHECK(sps.pcm_enabled_flag && (sps.m_pcmLog2MinSize > sps.m_pcmLog2MaxSize || sps.m_pcmLog2MaxSize > std::min(5, ctuLog2)),
        "PCM sizes " << (1 << std::min(sps.m_pcmLog2MinSize, 30)) << " to " << (1 << std::min(sps.m_pcmLog2MaxSize, 30))
                     << " out of range");
  const int qgDepth = treeDepth + 2 * sps.m_maxMttDepth[0];
  CHECK(pps.cu_qp_delta_subdiv < 0 || pps.cu_qp_delta_subdiv > qgDepth,
        "cu_qp_delta_subdiv " << pps.cu_qp_delta_subdiv << " out of range");
  CHECK(pps.rangeExtension.diff_cu_chroma_qp_offset_depth < 0
          || pps.rangeExtension.diff_cu_chroma_qp_offset_depth > qgDepth,
        "diff_cu_chroma_qp_offset_depth " << pps.rangeExtension.diff_cu_chroma_qp_offset_depth << " out of range");
  const int saoLimit[MAX_NUM_CHANNEL_TYPE] = { std::max(0, sps.bit_depth[CHANNEL_TYPE_LUMA] - 10),
                                               std::max(0, sps.bit_depth[CHANNEL_TYPE_CHROMA] - 10) };
  CHECK(pps.rangeExtension.log2_sao_offset_scale_luma > saoLimit[CHANNEL_TYPE_LUMA]
          || pps.rangeExtension.log2_sao_offset_scale_chroma > saoLimit[CHANNEL_TYPE_CHROMA],
        "SAO offset scale out of range");
}

void DecLib::xActivateFirstSlice()
{
  Slice& pilot = *m_pilotSlice;
  m_psManager.getApsSlots().fill(nullptr);

  const auto [sps, pps] = xPictureParameterSets();
  // The header gives a slice its clipping ranges only at the picture's first
  // address, and later slices copy them from the one before. A picture that
  // lost that slice would clip with whatever the spare slice object held (the
  // ranges of an earlier sequence, or none in a new decoder): its ranges are
  // always its SPS's.
  pilot.setDefaultClpRng(*sps);
  // Sets replaced before the picture began are simply the sets it may use:
  // only one stored with other bytes between its slices fails them.
  m_psManager.getSpsMap().clearChangedFlags();
  m_psManager.getPpsMap().clearChangedFlags();
  m_psManager.getApsMap().clearChangedFlags();
  CHECK(!m_psManager.activatePPS(pilot.getPPSId(), pilot.getRapPicFlag()), "Parameter set activation failed!");

  xActivateAlfApss();
  if (pilot.getLmcsAPSId() != -1)
  {
    const int key = ParameterSetManager::apsKey(pilot.getLmcsAPSId(), LMCS_APS);
    CHECK(m_psManager.getApsMap().getPS(key) == nullptr, "No LMCS APS present");
    CHECK(!m_psManager.activateAPS(pilot.getLmcsAPSId(), LMCS_APS), "LMCS APS activation failed!");
  }
  xParsePrefixSEImessages();
  CHECK(sps->m_spsRangeExtension.extended_precision_processing_flag || sps->bit_depth[CHANNEL_TYPE_LUMA] > 12
          || sps->bit_depth[CHANNEL_TYPE_CHROMA] > 12,
        "High bit depth support must be enabled at compile-time in order to decode this bitstream\n");

  // Marking first: a picture the new one no longer references and that
  // waits for no output lends its buffer, whose pages are in place.
  pilot.applyReferencePictureListBasedMarking(m_picList, pilot.getRPL0(), pilot.getRPL1());
  m_currentPic = xGetNewPicBuffer(*sps);

  const std::shared_ptr<APS> lmcsAps =
    pilot.getLmcsAPSId() != -1 ? m_psManager.getSharedAPS(pilot.getLmcsAPSId(), LMCS_APS) : nullptr;
  m_currentPic->finalInit(m_psManager.getSharedSPS(sps->sps_seq_parameter_set_id),
                          m_psManager.getSharedPPS(pps->pps_pic_parameter_set_id), m_psManager.getApsSlots(), lmcsAps,
                          true);
  // Until a picture uses it, a PPS holds its tile count here, and the first
  // slice address of that picture is read against it; later addresses are
  // read against the bricks of the picture's layout, which its SPS sizes.
  pps->NumBricksInPic = int(m_currentPic->brickMap->getNumBricks());
  m_currentPic->createTempBuffers(pps->pcv->ctuWidth, false, m_keepDisplayData);
  if (m_keepDisplayData)
  {
    // Samples no unit writes (a damaged stream's picture may leave some)
    // must not show what the buffer held before: a picture decoded again
    // shows the same samples.
    for (PelBuf& plane: m_currentPic->getRecoBuf().bufs)
    {
      plane.fill(0);
    }
  }
  m_currentPic->cs->createCoeffs(sps->pcm_enabled_flag || pps->transquant_bypass_enabled_flag,
                                 sps->sps_palette_enabled_flag, true);

  xBindSliceToPicture();
  xSetFieldCoding();
  m_currentPic->seiMessages.splice(m_currentPic->seiMessages.end(), m_pendingSeis);
  m_tools.create(*sps, *pps);
  m_cSliceDecoder.create();
  xCheckWeightedPrediction();
}

std::pair<SPS*, PPS*> DecLib::xPictureParameterSets()
{
  PPS* pps = m_psManager.getPPS(m_pilotSlice->getPPSId());
  CHECK(pps == nullptr, "No PPS present");
  SPS* sps = m_psManager.getSPS(pps->pps_seq_parameter_set_id);
  CHECK(sps == nullptr, "No SPS present");
  xCheckCodingLimits(*sps, *pps);
  // A PPS keeps its derived values only while its SPS gives the same ones:
  // a replaced SPS of another size, CTU, tree or partitioning limits needs
  // them rebuilt, also under a PPS sent again unchanged.
  std::shared_ptr<const PreCalcValues> derived = std::make_shared<const PreCalcValues>(*sps, *pps, false);
  if (!pps->pcv || *pps->pcv != *derived)
  {
    pps->pcv = std::move(derived);
  }
  return { sps, pps };
}

void DecLib::xActivateAlfApss()
{
  const Slice& pilot = *m_pilotSlice;
  m_psManager.getApsMap().clearActiveIds();
  std::vector<int> ids = pilot.getAlfAPSIdsLuma();
  ids.push_back(pilot.getTileGroupApsIdChroma());
  for (int id: ids)
  {
    const int key = ParameterSetManager::apsKey(id, ALF_APS);
    if (key < 0 || m_psManager.getApsMap().getPS(key) == nullptr)
    {
      continue;
    }
    CHECK(id >= MAX_NUM_APS_IDS, "ALF APS id " << id << " beyond the picture's APS slots");
    m_psManager.getApsSlots()[id] = m_psManager.getSharedAPS(id, ALF_APS);
    CHECK(!m_psManager.activateAPS(id, ALF_APS), "APS activation failed!");
  }
}

void DecLib::xBindSliceToPicture()
{
  m_currentPic->allocateNewSlice();
  CHECK(m_currentPic->slices.size() != m_sliceIndex + 1, "Invalid number of slices");
  m_pilotSlice = m_currentPic->swapSliceObject(m_pilotSlice, m_sliceIndex);

  Slice&           slice = *m_currentPic->slices[m_sliceIndex];
  CodingStructure& cs    = *m_currentPic->cs;
  cs.slice   = &slice;
  cs.sps     = m_psManager.getSharedSPS(slice.getSPS()->sps_seq_parameter_set_id);
  cs.pps     = m_psManager.getSharedPPS(slice.getPPSId());
  cs.alfAps  = m_psManager.getApsSlots();
  cs.lmcsAps = slice.getLmcsAPSId() != -1 ? m_psManager.getSharedAPS(slice.getLmcsAPSId(), LMCS_APS) : nullptr;
  cs.bindPreCalc(cs.pps->pcv);
}

void DecLib::xSetFieldCoding()
{
  bool isField    = false;
  bool isTopField = false;
  for (const SEI* sei: m_pendingSeis)
  {
    if (sei->payloadType() == SEI::PICTURE_TIMING)
    {
      const int picStruct = static_cast<const SEIPictureTiming*>(sei)->m_picStruct;
      isField    = picStruct == 1 || picStruct == 2 || (picStruct >= 9 && picStruct <= 12);
      isTopField = picStruct == 1 || picStruct == 9 || picStruct == 11;
      break;
    }
  }
  m_currentPic->isField    = isField;
  m_currentPic->isTopField = isTopField;
}

void DecLib::xActivateLaterSlice()
{
  // After an end of sequence a slice that does not start a picture would be
  // added to the picture already finished, filtered and hashed, whose units
  // may be gone.
  if (m_currentPic->isReconstructed)
  {
    throw Exception("\nError - a slice continues a picture that is already finished\n");
  }
  xBindSliceToPicture();
  const Slice& slice = *m_currentPic->slices[m_sliceIndex];
  if (m_psManager.getSpsMap().getChangedFlag(slice.getSPS()->sps_seq_parameter_set_id))
  {
    throw Exception("\nError - a new SPS has been decoded while processing a picture\n");
  }
  if (m_psManager.getPpsMap().getChangedFlag(slice.getPPSId()))
  {
    throw Exception("\nError - a new PPS has been decoded while processing a picture\n");
  }
  for (int id = 0; id < MAX_NUM_APS_IDS; id++)
  {
    const int key = ParameterSetManager::apsKey(id, ALF_APS);
    if (m_psManager.getApsMap().getPS(key) && m_psManager.getApsMap().getChangedFlag(key))
    {
      throw Exception("\nError - a new APS has been decoded while processing a picture\n");
    }
  }
  if (slice.getLmcsAPSId() != -1
      && m_psManager.getApsMap().getChangedFlag(ParameterSetManager::apsKey(slice.getLmcsAPSId(), LMCS_APS)))
  {
    throw Exception("\nError - a new LMCS APS has been decoded while processing a picture\n");
  }
  xParsePrefixSEImessages();
  if (!m_pendingSeis.empty())
  {
    // Messages arriving between the slices of a picture are not kept.
    std::list<SEI*> duInfo = extractSeisByType(m_currentPic->seiMessages, SEI::DECODING_UNIT_INFO);
    m_currentPic->seiMessages.splice(m_currentPic->seiMessages.end(), duInfo);
    deleteSEIs(m_pendingSeis);
  }
  xCheckWeightedPrediction();
}

void DecLib::xCheckWeightedPrediction() const
{
  const Slice& slice = *m_currentPic->slices[m_sliceIndex];
  const SPS&   sps   = *slice.getSPS();
  const PPS&   pps   = *slice.getPPS();
  CHECK(!sps.sps_weighted_pred_flag && pps.pps_weighted_pred_flag,
        "When sps_weighted_pred_flag is equal to 0, the value of pps_weighted_pred_flag shall be equal to 0.");
  CHECK(!sps.sps_weighted_bipred_flag && pps.pps_weighted_bipred_flag,
        "When sps_weighted_bipred_flag is equal to 0, the value of pps_weighted_bipred_flag shall be equal to 0.");
}

Picture* DecLib::xGetNewPicBuffer(const SPS& sps)
{
  const Size picSize(SizeType(sps.pic_width_max_in_luma_samples), SizeType(sps.pic_height_max_in_luma_samples));
  const unsigned ctuSize = unsigned(sps.m_maxCuWidth);
  const auto createPic = [&](Picture& pic) {
    pic.create(sps.chroma_format_idc, picSize, ctuSize, ctuSize + 16, true);
  };

  // A buffer whose picture is neither referenced nor waiting for output is
  // taken before the list grows: a new buffer is fresh memory, which costs
  // more at its first touch than decoding into it.
  Picture* found = nullptr;
  for (Picture* pic: m_picList)
  {
    if (!pic->isReconstructed && !pic->isNeededForOutput)
    {
      found = pic;
      break;
    }
    if (!pic->isReferenced && !pic->isNeededForOutput)
    {
      pic->isReconstructed   = false;
      pic->isNeededForOutput = false;
      found                  = pic;
      break;
    }
  }
  if (found == nullptr)
  {
    found = new Picture();
    createPic(*found);
    m_picList.push_back(found);
  }
  else if (found->Y().size() != picSize || found->chromaFormat != sps.chroma_format_idc
           || (found->cs && (found->cs->preCalc == nullptr || found->cs->preCalc->ctuWidth != ctuSize)))
  {
    found->destroy();
    createPic(*found);
  }
  found->borderExtended    = false;
  found->isReconstructed   = false;
  found->isNeededForOutput = false;
  found->isLongTerm        = false;
  return found;
}

void DecLib::xCreateLostPicture(int lostPoc)
{
  msg(INFO, "\ninserting lost poc : %d\n", lostPoc);
  const SPS* sps = nullptr;
  for (int id = 0; id < MAX_NUM_SPS && sps == nullptr; id++)
  {
    sps = m_psManager.getSPS(id);
  }
  CHECK(sps == nullptr, "No SPS present");

  const PPS* pps = m_psManager.getPPS(m_pilotSlice->getPPSId());
  CHECK(pps == nullptr, "No PPS present");
  Picture* substitute = xGetNewPicBuffer(*sps);

  // The nearest decoded picture stands in for the lost one; a reused buffer
  // may be that picture itself, which then keeps its samples.
  Picture*  source      = nullptr;
  const int pilotPoc    = m_pilotSlice->getPOC();
  int       closestDist = 1000000;
  for (Picture* pic: m_picList)
  {
    if (pic->poc != lostPoc && pic->poc != pilotPoc && pic->cs != nullptr && std::abs(pic->poc - lostPoc) < closestDist)
    {
      closestDist = std::abs(pic->poc - lostPoc);
      source      = pic;
    }
  }
  CHECK(source == nullptr, "No picture to substitute the lost picture " << lostPoc);
  if (substitute->cs == nullptr || substitute->slices.empty())
  {
    substitute->finalInit(source->cs->sps, source->cs->pps, source->cs->alfAps, source->cs->lmcsAps);
    substitute->allocateNewSlice();
    substitute->slices[0]->copySliceInfo(source->slices[0]);
  }
  Slice& slice = *substitute->slices[0];
  slice.initSlice();

  msg(INFO, "copying picture %d to %d (%d)\n", source->poc, lostPoc, pilotPoc);
  if (source != substitute)
  {
    substitute->getRecoBuf().copyFrom(source->getRecoBuf());
  }
  // A substitute keeps no motion of another picture: a zero motion field is
  // what a co-located reference of an intra picture offers.
  substitute->cs->initStructData(INT_MAX, false, false);

  substitute->isReferenced = true;
  substitute->isLongTerm   = false;
  substitute->poc          = lostPoc;
  slice.setPOC(lostPoc);
  const NalUnitType type = slice.getNalUnitType();
  if (slice.getTLayer() == 0 && type != NAL_UNIT_CODED_SLICE_RADL && type != NAL_UNIT_CODED_SLICE_RASL)
  {
    m_lastTid0Poc = lostPoc;
  }
  substitute->isReconstructed   = true;
  substitute->isNeededForOutput = true;
  if (m_randomAccessPoc == NO_RANDOM_ACCESS_POINT)
  {
    m_randomAccessPoc = lostPoc;
  }
}

// ---------------------------------------------------------------------------
// Picture completion
// ---------------------------------------------------------------------------

void DecLib::executeLoopFilters()
{
  if (m_currentPic == nullptr)
  {
    return;
  }
  Slice& slice = lastSliceOf(*m_currentPic);
  slice.startProcessingTimer();
  // The CTUs no slice reached get their motion cleared before anything
  // reads the picture as a whole.
  m_currentPic->cs->completeMotionField();
  m_tools.filterPicture(*m_currentPic->cs, slice);
  if (slice.getSPS()->sps_alf_enabled_flag && slice.getTileGroupAlfEnabledFlag(COMPONENT_Y))
  {
    copyALFParams();
  }
  slice.stopProcessingTimer();
}

void DecLib::copyALFParams()
{
  m_tools.m_cALF.copyAlfParams(*m_currentPic);
}

void DecLib::finishPicture(int& poc, PicList*& rpcListPic, MsgLevel msgl)
{
  Slice& slice = lastSliceOf(*m_currentPic);
  msg(msgl, "POC %4d TId: %1d ( %c-SLICE, QP%3d ) ", slice.getPOC(), int(slice.getTLayer()),
      sliceLetter(slice, m_currentPic->isReferenced), slice.getSliceQp());
  msg(msgl, "[DT %6.3f] ", slice.getProcessingTime());
  for (RefPicList l: { REF_PIC_LIST_0, REF_PIC_LIST_1 })
  {
    msg(msgl, "[L%d ", int(l));
    for (int i = 0; i < slice.getNumRefIdx(l); i++)
    {
      msg(msgl, "%d ", slice.getRefPOC(l, i));
    }
    msg(msgl, "] ");
  }
  m_currentPic->hashCheck = PictureHashCheck();
  if (m_hashCheckMode)
  {
    std::list<SEI*> hashes = getSeisByType(m_currentPic->seiMessages, SEI::DECODED_PICTURE_HASH);
    if (hashes.size() > 1)
    {
      msg(WARNING, "Warning: Got multiple decoded picture hash SEI messages. Using first.");
    }
    const SEIDecodedPictureHash* hash =
      hashes.empty() ? nullptr : static_cast<const SEIDecodedPictureHash*>(hashes.front());
    BitDepths bitDepths;
    bitDepths.recon[CHANNEL_TYPE_LUMA]   = slice.getSPS()->bit_depth[CHANNEL_TYPE_LUMA];
    bitDepths.recon[CHANNEL_TYPE_CHROMA] = slice.getSPS()->bit_depth[CHANNEL_TYPE_CHROMA];
    m_hashErrorCount +=
      calcAndPrintHashStatus(m_currentPic->getRecoBuf(), hash, bitDepths, msgl, &m_currentPic->hashCheck) ? 1 : 0;
    m_hashCheckCount += hash ? 1 : 0;
  }
  m_finishedPicCount++;
  msg(msgl, "\n");

  m_currentPic->isNeededForOutput = slice.getPicOutputFlag();
  m_currentPic->isReconstructed   = true;
  m_currentPic->cs->completeMotionField();
  m_currentPic->cs->packCoeffs();
  if (!m_keepDisplayData)
  {
    m_currentPic->cs->releaseUnits();
  }
  Slice::sortPicList(m_picList);
  poc              = slice.getPOC();
  rpcListPic       = &m_picList;
  m_atPictureStart = true;
}

void DecLib::checkNoOutputPriorPics(PicList* rpcListPic)
{
  if (rpcListPic == nullptr || !m_noOutputPriorPics)
  {
    return;
  }
  for (Picture* pic: *rpcListPic)
  {
    if (pic->poc != m_noOutputPriorPicsPoc)
    {
      pic->isNeededForOutput = false;
    }
  }
}

void DecLib::deletePicBuffer()
{
  for (Picture* pic: m_picList)
  {
    pic->destroy();
    delete pic;
  }
  m_picList.clear();
  m_currentPic = nullptr;
  m_tools.destroy();
}
