/*
 * Builds an Annex B stream in m_bytes from parameter sets, slices and decoded-picture-hash SEI
 * messages, appending each unit with its start code. writePps and writeSlice share m_ppsUsed: it
 * becomes false when a PPS differing from the previous one is written and becomes true after the
 * next slice, and it decides how that slice's address is sized. writeSlice codes the CTUs once,
 * then rewrites and escapes the header until the entry-point offsets agree with the escaped
 * substream sizes.
 */
#include "support/StreamWriter.h"

#include "CommonLib/PicYuvMD5.h"
#include "support/NalWriter.h"

namespace
{
// The number of bits needed to write v unsigned, never less than one: 0 and 1 need 1, 5 needs 3, 8
// needs 4.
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
  appendToByteStream(m_bytes, escapedUnit(type, rbsp, temporalId));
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
  // The decoder keeps the PPS it holds when the same one comes again.
  m_ppsUsed = m_ppsUsed && nal.escaped() == m_lastPps;
  m_lastPps = nal.escaped();
  appendToByteStream(m_bytes, m_lastPps);
}

void StreamWriter::writeSlice(SliceHeaderValues header, const SliceCtus& ctus, CtuStreamWriter& ctuWriter,
                              bool fourByteStartCode)
{
  header.addressBricks = m_ppsUsed ? ctuWriter.picture().pic.brickMap->getNumBricks() : 0;
  m_ppsUsed            = true;
  const std::vector<std::vector<uint8_t>> substreams = ctuWriter.writeSlice(ctus);
  // Entry points count the emulation-prevention bytes inside each substream,
  // and where those fall depends on the header bytes before them, which hold
  // the entry points: the sizes are settled by repeating until they hold.
  std::vector<uint32_t> escapedSizes(substreams.size());
  for (size_t i = 0; i < substreams.size(); i++)
  {
    escapedSizes[i] = uint32_t(substreams[i].size());
  }
  for (int pass = 0;; pass++)
  {
    // At most eight passes are tried; reaching a ninth raises an error.
    CHECK(pass == 8, "Entry points of the slice do not settle");
    header.entryPointOffsetsMinus1.clear();
    // Starting at 1 keeps the offset length at least one bit; with one substream there are no
    // offsets and offsetLenMinus1 is bitsFor(1) - 1 = 0.
    uint32_t largest = 1;
    for (size_t i = 0; i + 1 < substreams.size(); i++)
    {
      header.entryPointOffsetsMinus1.push_back(escapedSizes[i] - 1);
      largest = std::max(largest, escapedSizes[i] - 1);
    }
    header.offsetLenMinus1 = bitsFor(largest) - 1;

    NalWriter nal(header.nalUnitType);
    writeSliceHeader(nal.rbsp(), header, *m_ps.sps, *m_ps.pps);
    // Header bytes are marked with substreams.size(), an index that no substream has, so
    // emulation-prevention bytes inside the header count towards no substream.
    std::vector<size_t> substreamOf(nal.unescaped().size(), substreams.size());
    for (size_t i = 0; i < substreams.size(); i++)
    {
      for (uint8_t b: substreams[i])
      {
        writeCode(nal.rbsp(), b, 8);
        substreamOf.push_back(i);
      }
    }
    std::vector<uint32_t>       positions;
    const std::vector<uint8_t>  escaped = escapeRbsp(nal.unescaped(), &positions);
    std::vector<uint32_t>       sizes(substreams.size());
    for (size_t i = 0; i < substreams.size(); i++)
    {
      sizes[i] = uint32_t(substreams[i].size());
    }
    // An inserted byte belongs to the substream of the byte it precedes.
    for (size_t k = 0; k < positions.size(); k++)
    {
      // Subtracting k, the number of bytes inserted before this one, turns the position into an
      // index of the unescaped bytes; a byte inserted past the last unescaped byte counts for no
      // substream.
      const size_t raw = positions[k] - k;
      if (raw < substreamOf.size() && substreamOf[raw] < substreams.size())
      {
        sizes[substreamOf[raw]]++;
      }
    }
    // When the sizes equal those the header was just written with, its offsets are right;
    // otherwise the next pass writes the header with these sizes.
    if (sizes == escapedSizes)
    {
      appendToByteStream(m_bytes, escaped, fourByteStartCode);
      return;
    }
    escapedSizes = sizes;
  }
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
  // The payload is the hash type as one byte followed by every byte of the digest.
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
  // The picture takes the SPS's chroma format and its maximum luma width and height.
  pic.create(sps.chroma_format_idc, Area(0, 0, SizeType(sps.pic_width_max_in_luma_samples),
                                         SizeType(sps.pic_height_max_in_luma_samples)));
  for (size_t c = 0; c < pic.bufs.size(); c++)
  {
    pic.bufs[c].fill(value[c]);
  }
}
