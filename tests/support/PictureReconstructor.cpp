#include "support/PictureReconstructor.h"

#include "DecoderLib/DecLib.h"

PictureReconstructor::PictureReconstructor(const CtuParams& ps) : m_ps(ps)
{
  const SPS& sps = *ps.sps;
  const PPS& pps = *ps.pps;
  m_sao.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
               unsigned(sps.m_maxCuWidth), unsigned(sps.m_maxCuHeight), unsigned(sps.m_maxCuDepth),
               unsigned(pps.rangeExtension.log2_sao_offset_scale_luma),
               unsigned(pps.rangeExtension.log2_sao_offset_scale_chroma));
  m_loopFilter.create(unsigned(sps.m_maxCuDepth));
  m_intraPred.init(sps.chroma_format_idc, unsigned(sps.bit_depth[CHANNEL_TYPE_LUMA]));
  m_interPred.init(&m_rdCost, sps.chroma_format_idc, sps.m_maxCuHeight);
  m_cuDecoder.init(&m_trQuant, &m_intraPred, &m_interPred);
  if (sps.sps_lmcs_enabled_flag)
  {
    m_reshaper.createDec(sps.bit_depth[CHANNEL_TYPE_LUMA]);
    m_cuDecoder.initDecCuReshaper(&m_reshaper, sps.chroma_format_idc);
  }
  m_trQuant.init(nullptr, 1u << sps.m_log2MaxTbSize, false, false, false, false, false);
  if (sps.sps_alf_enabled_flag)
  {
    const int bitDepths[MAX_NUM_CHANNEL_TYPE] = { sps.bit_depth[CHANNEL_TYPE_LUMA],
                                                  sps.bit_depth[CHANNEL_TYPE_CHROMA] };
    m_alf.create(sps.pic_width_max_in_luma_samples, sps.pic_height_max_in_luma_samples, sps.chroma_format_idc,
                 sps.m_maxCuWidth, sps.m_maxCuHeight, sps.m_maxCuDepth, bitDepths);
  }
}

PictureReconstructor::~PictureReconstructor()
{
  m_cuDecoder.destoryDecCuReshaprBuf();
  m_reshaper.destroy();
}

void PictureReconstructor::reconstructSlice(CtuPicture& picture, const SliceCtus& slice)
{
  Picture& pic = picture.pic;
  pic.createTempBuffers(unsigned(m_ps.sps->m_maxCuWidth));
  picture.useSlice(*slice.slice);
  slice.slice->setPic(&pic);
  DecLib::setupScalingList(*m_trQuant.getQuant(), *slice.slice);
  DecLib::setupReshaper(m_reshaper, *slice.slice);
  for (unsigned addr: slice.ctuAddrs)
  {
    m_cuDecoder.decompressCtu(picture.cs(), picture.ctuArea(addr));
  }
}

CPelUnitBuf PictureReconstructor::filterPicture(CtuPicture& picture, Slice& lastSlice)
{
  CodingStructure& cs = picture.cs();
  cs.slice            = &lastSlice;
  DecLib::filterPicture(cs, lastSlice, m_reshaper, m_loopFilter, m_sao, m_alf);
  return picture.pic.getRecoBuf();
}
