// Arbitrary bytes through the Annex B reader, NAL unit reading and the
// readers of the units that need no parameter set (SEI, access unit
// delimiter, filler data). The first byte chooses the active SPS's
// hypothetical-reference-decoder flags and whether SEI messages are dumped.

#include "CommonLib/CommonDef.h"
#include "CommonLib/ParameterSets.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/NALread.h"
#include "DecoderLib/SEIread.h"
#include "DecoderLib/VLCReader.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace
{

void configureSps(SPS& sps, uint8_t config)
{
  HRDParameters& hrd                             = sps.m_hrdParameters;
  hrd.nal_hrd_parameters_present_flag            = config & 0x02;
  hrd.vcl_hrd_parameters_present_flag            = config & 0x04;
  hrd.sub_pic_hrd_params_present_flag            = config & 0x08;
  hrd.sub_pic_cpb_params_in_pic_timing_sei_flag  = config & 0x10;
  hrd.du_cpb_removal_delay_increment_length_minus1 = 7;
  hrd.dpb_output_delay_du_length_minus1          = 15;
  hrd.getSubLayer(0).setCpbCntMinus1(config >> 6);
}

void readUnit(const std::vector<uint8_t>& bytes, const SPS* sps, std::ostream* dump)
{
  InputNALUnit nalu;
  nalu.getBitstream().getFifo() = bytes;
  read(nalu);
  InputBitstream& bs = nalu.getBitstream();
  switch (nalu.m_nalUnitType)
  {
  case NAL_UNIT_PREFIX_SEI:
  case NAL_UNIT_SUFFIX_SEI:
  {
    std::list<SEI*> seis;
    SEIReader       reader;
    try
    {
      reader.parseSEImessage(&bs, seis, nalu.m_nalUnitType, sps, dump);
    }
    catch (const Exception&)
    {
      deleteSEIs(seis);
      throw;
    }
    deleteSEIs(seis);
    break;
  }
  case NAL_UNIT_ACCESS_UNIT_DELIMITER:
  {
    AUDReader reader;
    uint32_t  picType = 0;
    reader.parseAccessUnitDelimiter(&bs, picType);
    break;
  }
  case NAL_UNIT_RESERVED_NVCL_5:   // carries filler data in this fuzz target
  {
    FDReader reader;
    uint32_t size = 0;
    reader.parseFillerData(&bs, size);
    break;
  }
  default:
  {
    // Whatever the payload, the slice data path cuts substreams from it.
    delete bs.extractSubstream(bs.getNumBitsLeft() / 2);
    break;
  }
  }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  g_verbosity = SILENT;   // the readers' warnings would only slow the run down
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
  {
    return 0;
  }
  const uint8_t config = data[0];
  static SPS    sps;
  configureSps(sps, config);
  std::ostringstream dump;

  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  InputByteStream    byteStream(in);
  // Every call consumes at least one byte; more calls than bytes would be a hang.
  size_t calls = 0;
  while (!in.eof())
  {
    if (++calls > size + 2)
    {
      abort();
    }
    std::vector<uint8_t> unit;
    AnnexBStats          stats;
    byteStreamNALUnit(byteStream, unit, stats);
    if (stats.m_nalUnitBytes != unit.size())
    {
      abort();
    }
    if (unit.empty())
    {
      continue;
    }
    try
    {
      readUnit(unit, (config & 0x01) ? &sps : nullptr, (config & 0x20) ? &dump : nullptr);
    }
    catch (const Exception&)
    {
      // Malformed units end in Exception; anything else escapes and is reported.
    }
  }
  return 0;
}
