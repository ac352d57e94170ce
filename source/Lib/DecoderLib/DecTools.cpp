/*
 * Prepares and runs the reconstruction tools for one picture format. create sizes SAO, deblocking,
 * prediction, transform and ALF from the SPS and PPS, and binds the CU decoder to the prediction,
 * transform and (with LMCS) reshaper objects held here. setupSlice then loads each slice's scaling
 * list and luma-mapping model into the quantiser and reshaper before the slice is decoded, and
 * filterPicture runs once after the picture's last slice. create must precede the others; the CU
 * decoder keeps pointers into this object, which is why copying is deleted.
 */
#include "DecTools.h"

#include "CommonLib/MotionStorage.h"

void DecTools::create(const SPS& sps, const PPS& pps)
{
  // SAO is sized to the SPS's largest picture, so every picture coded under the SPS fits; its
  // offset scales come from the PPS range extension.
  m_cSAO.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
                unsigned(sps.m_maxCuWidth), unsigned(sps.m_maxCuHeight), unsigned(sps.m_maxCuDepth),
                unsigned(pps.rangeExtension.log2_sao_offset_scale_luma),
                unsigned(pps.rangeExtension.log2_sao_offset_scale_chroma));
  m_cLoopFilter.create(unsigned(sps.m_maxCuDepth));
  m_cIntraPred.init(sps.chroma_format_idc, unsigned(sps.bit_depth[CHANNEL_TYPE_LUMA]));
  m_cInterPred.init(&m_cRdCost, sps.chroma_format_idc, sps.m_maxCuHeight);
  // The CU decoder receives pointers to members of this object and uses them for every CU it
  // reconstructs.
  m_cCuDecoder.init(&m_cTrQuant, &m_cIntraPred, &m_cInterPred);
  // Reshaper buffers are made only when the SPS allows LMCS; xSetupReshaper checks the same flag
  // before using the reshaper.
  if (sps.sps_lmcs_enabled_flag)
  {
    m_cReshaper.createDec(sps.bit_depth[CHANNEL_TYPE_LUMA]);
    m_cCuDecoder.initDecCuReshaper(&m_cReshaper, sps.chroma_format_idc);
  }
  // The quantiser is set up for the largest transform; e.g. a log2 size of 6 gives 64.
  m_cTrQuant.init(nullptr, 1u << sps.m_log2MaxTbSize, false, false, false, false, false);
  // ALF buffers are likewise made only when the SPS enables ALF.
  if (sps.sps_alf_enabled_flag)
  {
    const int bitDepths[MAX_NUM_CHANNEL_TYPE] = { sps.bit_depth[CHANNEL_TYPE_LUMA], sps.bit_depth[CHANNEL_TYPE_CHROMA] };
    m_cALF.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
                  sps.m_maxCuWidth, sps.m_maxCuHeight, sps.m_maxCuDepth, bitDepths);
  }
}

void DecTools::destroy()
{
  m_cALF.destroy();
  m_cSAO.destroy();
  m_cLoopFilter.destroy();
  m_cCuDecoder.destoryDecCuReshaprBuf();
  m_cReshaper.destroy();
}

void DecTools::setupSlice(const Slice& slice)
{
  xSetupScalingList(slice);
  xSetupReshaper(slice);
}

// Precedence is the PPS list, then the SPS list, then the default matrices; with the tool off,
// scaling lists are switched off for the slice.
void DecTools::xSetupScalingList(const Slice& slice)
{
  const SPS& sps   = *slice.getSPS();
  const PPS& pps   = *slice.getPPS();
  Quant&     quant = *m_cTrQuant.getQuant();
  if (!sps.sps_scaling_list_enabled_flag)
  {
    quant.setUseScalingList(false);
    return;
  }
  // defaultList is filled only when neither set carries list data; otherwise it stays unused.
  ScalingList defaultList;
  const ScalingList* list = &defaultList;
  if (pps.pps_scaling_list_data_present_flag)
  {
    list = &pps.scalingList;
  }
  else if (sps.sps_scaling_list_data_present_flag)
  {
    list = &sps.m_scalingList;
  }
  else
  {
    defaultList.setDefaultScalingList();
  }
  quant.setScalingListDec(*list);
  quant.setUseScalingList(true);
}

void DecTools::xSetupReshaper(const Slice& slice)
{
  const SPS& sps = *slice.getSPS();
  if (!sps.sps_lmcs_enabled_flag)
  {
    m_cReshaper.setCTUFlag(false);
    m_cReshaper.setRecReshaped(false);
    return;
  }
  // The reshaper's slice model is rewritten for every slice, so a slice with LMCS off does not
  // inherit the previous slice's model.
  SliceReshapeInfo& model = m_cReshaper.getSliceReshaperInfo();
  if (slice.getLmcsEnabledFlag())
  {
    CHECK(slice.getLmcsAPS() == nullptr, "No LMCS APS present");
    const SliceReshapeInfo& aps = slice.getLmcsAPS()->getReshaperAPSInfo();
    // The bin range, per-bin codeword deltas and delta precision come from the slice's LMCS APS;
    // constructReshaper then builds the lookup tables from them.
    model.minBinIdx         = aps.minBinIdx;
    model.maxBinIdx         = aps.maxBinIdx;
    std::copy(std::begin(aps.binCodewordDelta), std::end(aps.binCodewordDelta), model.binCodewordDelta);
    model.deltaCodewordBits = aps.deltaCodewordBits;
    model.enabled           = true;
    model.modelPresent      = true;
    model.chromaScalingEnabled = slice.getLmcsChromaResidualScaleFlag();
    m_cReshaper.constructReshaper();
  }
  else
  {
    // The model is marked absent and unusable for this slice.
    model.enabled              = false;
    model.modelPresent         = false;
    model.chromaScalingEnabled = 0;
    m_cReshaper.setModelUsable(false);
  }
  // The per-CTU flag is set only for non-I slices with a model; RecReshaped records that the
  // reconstruction is in the mapped domain, which filterPicture checks.
  m_cReshaper.setCTUFlag(model.enabled && slice.getSliceType() != I_SLICE);
  m_cReshaper.setRecReshaped(model.enabled);
  m_cReshaper.resetVPDUPos();
}

void DecTools::filterPicture(CodingStructure& cs, const Slice& lastSlice)
{
  const SPS& sps = *lastSlice.getSPS();
  // With a model active, the luma reconstruction is still in the mapped domain, so the inverse
  // table is applied before deblocking and is also handed to SAO.
  if (sps.sps_lmcs_enabled_flag && m_cReshaper.getSliceReshaperInfo().enabled)
  {
    CHECK(!m_cReshaper.getRecReshaped(), "Rec picture is not reshaped!");
    cs.picture->getRecoBuf(COMPONENT_Y).rspSignal(m_cReshaper.getInvLUT());
    m_cReshaper.setRecReshaped(false);
    m_cSAO.setInverseLut(&m_cReshaper.getInvLUT());
  }
  // Order: deblocking, then the refined motion field, then SAO and ALF, each working on the output
  // of the one before.
  m_cLoopFilter.loopFilterPic(cs);
  CS::setRefinedMotionField(cs);
  if (sps.sps_sao_enabled_flag)
  {
    m_cSAO.SAOProcess(cs, cs.picture->saoParams[0].data());
  }
  // The last slice's ALF switch decides for the whole picture.
  if (sps.sps_alf_enabled_flag && lastSlice.getTileGroupAlfEnabledFlag(COMPONENT_Y))
  {
    m_cALF.ALFProcess(cs);
  }
}
