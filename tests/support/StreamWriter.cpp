#include "support/StreamWriter.h"

#include "CommonLib/PicYuvMD5.h"
#include "support/NalWriter.h"

namespace
{
uint32_t bitsFor(uint32_t v)
{
  uint32_t n = 1;
  while ((uint64_t(1) << n) <= v)
  {
    n++;
  }
  return n;
}
}   // namespace

void StreamWriter::writeUnit(NalUnitType type, const OutputBitstream& rbsp, int temporalId)
{
  NalWriter nal(type, temporalId);
  for (uint8_t b: rbsp.getFifo())
  {
    writeCode(nal.rbsp(), b, 8);
  }
  appendToByteStream(m_bytes, nal.escaped());
}

void StreamWriter::writeSps()
{
  NalWriter nal(NAL_UNIT_SPS);
  writeSPS(nal.rbsp(), *m_ps.sps);
  appendToByteStream(m_bytes, nal.escaped());
}

void StreamWriter::writePps()
{
  NalWriter nal(NAL_UNIT_PPS);
  writePPS(nal.rbsp(), *m_ps.pps, *m_ps.sps);
  appendToByteStream(m_bytes, nal.escaped());
}

void StreamWriter::writeSlice(SliceHeaderValues header, const SliceCtus& ctus, CtuStreamWriter& ctuWriter,
                              bool fourByteStartCode)
{
  const std::vector<std::vector<uint8_t>> substreams = ctuWriter.writeSlice(ctus);
  header.entryPointOffsetsMinus1.clear();
  uint32_t largest = 1;
  for (size_t i = 0; i + 1 < substreams.size(); i++)
  {
    header.entryPointOffsetsMinus1.push_back(uint32_t(substreams[i].size()) - 1);
    largest = std::max(largest, uint32_t(substreams[i].size()) - 1);
  }
  header.offsetLenMinus1 = bitsFor(largest) - 1;

  NalWriter nal(header.nalUnitType);
  writeSliceHeader(nal.rbsp(), header, *m_ps.sps, *m_ps.pps);
  for (const std::vector<uint8_t>& s: substreams)
  {
    for (uint8_t b: s)
    {
      writeCode(nal.rbsp(), b, 8);
    }
  }
  appendToByteStream(m_bytes, nal.escaped(), fourByteStartCode);
}

void StreamWriter::writeHash(const CPelUnitBuf& expected, HashType method)
{
  BitDepths bitDepths;
  bitDepths.recon[CHANNEL_TYPE_LUMA]   = m_ps.sps->bit_depth[CHANNEL_TYPE_LUMA];
  bitDepths.recon[CHANNEL_TYPE_CHROMA] = m_ps.sps->bit_depth[CHANNEL_TYPE_CHROMA];
  PictureHash digest;
  switch (method)
  {
  case HASHTYPE_MD5: calcMD5(expected, digest, bitDepths); break;
  case HASHTYPE_CRC: calcCRC(expected, digest, bitDepths); break;
  default: calcChecksum(expected, digest, bitDepths); break;
  }
  OutputBitstream payload;
  writeCode(payload, uint32_t(method), 8);
  for (uint8_t b: digest.hash)
  {
    writeCode(payload, b, 8);
  }
  appendToByteStream(m_bytes, makeSeiNalUnit(NAL_UNIT_SUFFIX_SEI, { { uint32_t(SEI::DECODED_PICTURE_HASH),
                                                                      seiPayloadBytes(payload) } }));
}

void fillFlat(PelStorage& pic, const CtuParams& ps, const Pel value[MAX_NUM_COMPONENT])
{
  const SPS& sps = *ps.sps;
  pic.create(sps.chroma_format_idc, Area(0, 0, SizeType(sps.pic_width_max_in_luma_samples),
                                         SizeType(sps.pic_height_max_in_luma_samples)));
  for (size_t c = 0; c < pic.bufs.size(); c++)
  {
    pic.bufs[c].fill(value[c]);
  }
}
