#include "support/CtuStream.h"

#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/UnitTools.h"

CtuParams::CtuParams(ChromaFormat fmt, int width, int height, int ctuSize)
{
  initROM();
  sps->chroma_format_idc               = fmt;
  sps->pic_width_max_in_luma_samples   = width;
  sps->pic_height_max_in_luma_samples  = height;
  sps->m_ctuSize                       = ctuSize;
  sps->m_maxCuWidth                    = ctuSize;
  sps->m_maxCuHeight                   = ctuSize;
  sps->m_maxCuDepth                    = g_aucLog2[ctuSize] - 2;
  sps->log2_min_luma_coding_block_size = 2;
  for (int i = 0; i < 3; i++)
  {
    sps->m_minQtSize[i]   = 8;
    sps->m_maxMttDepth[i] = 3;
    sps->m_maxBtSize[i]   = 64;
    sps->m_maxTtSize[i]   = 64;
  }
  sps->m_minQtSize[2] = 4;
  sps->m_log2MaxTbSize = 6;
  finish();
}

void CtuParams::finish()
{
  pps->pcv = std::make_unique<PreCalcValues>(*sps, *pps, false);
}

CtuPicture::CtuPicture(const CtuParams& ps)
{
  const SPS& sps = *ps.sps;
  pic.create(sps.chroma_format_idc, Size(SizeType(sps.pic_width_max_in_luma_samples),
                                         SizeType(sps.pic_height_max_in_luma_samples)),
             unsigned(sps.m_maxCuWidth), 0, true);
  pic.finalInit(ps.sps, ps.pps, {}, nullptr);
  cs().createCoeffs();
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
  const unsigned       x   = (ctuRsAddr % pcv.widthInCtus) * pcv.ctuWidth;
  const unsigned       y   = (ctuRsAddr / pcv.widthInCtus) * pcv.ctuHeight;
  const Area           area(PosType(x), PosType(y), std::min(pcv.ctuWidth, pcv.lumaWidth - x),
                  std::min(pcv.ctuHeight, pcv.lumaHeight - y));
  return UnitArea(pcv.chromaFormat, area);
}

std::vector<std::vector<uint8_t>> CtuStreamWriter::writeSlice(const SliceCtus& s)
{
  CodingStructure& cs = m_picture.cs();
  m_picture.useSlice(*s.slice);
  CtuWriter writer(m_bins, cs);

  std::vector<std::vector<uint8_t>> substreams;
  OutputBitstream                   bitstream;
  m_bins.init(&bitstream);
  const size_t n = s.ctuAddrs.size();
  for (size_t i = 0; i < n; i++)
  {
    const unsigned addr = s.ctuAddrs[i];
    if (i == 0 || s.newSubstream[i])
    {
      writer.initCtxModels(*s.slice);
      m_qps[0] = m_qps[1] = s.slice->getSliceQp();
    }
    const bool lastOfSubstream = i + 1 == n || s.newSubstream[i + 1];
    writer.coding_tree_unit(m_picture.ctuArea(addr), addr, s.decisions[i], m_qps, i + 1 == n);
    if (lastOfSubstream)
    {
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
