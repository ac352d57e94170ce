// Arbitrary bytes through the Annex B reader, NAL unit reading and the
// readers of every unit up to the slice data: parameter sets (stored by ID in
// one manager for the whole input, as the decoder keeps them), slice headers
// (parsed against the stored sets, the picture's sets activated at its first
// slice, the slice data cut into its substreams), SEI, access unit delimiter
// and filler data. The first byte chooses the SEI reader's SPS's
// hypothetical-reference-decoder flags and whether SEI messages are dumped.
// An input whose bytes 1 to 3 read "CTU" is slice data instead: four setup
// bytes choose the picture and the tools, the rest is parsed CTU by CTU.
// An input whose bytes 1 to 3 read "DEC" is a whole stream from byte 4 on,
// decoded as the console decoder does; bit 0 of the first byte turns the
// decoded-picture-hash check on, bit 1 keeps of each picture only what the
// console decoder keeps instead of what the analyzer displays.

#include "CommonLib/CommonDef.h"
#include "CommonLib/ParameterSetManager.h"
#include "CommonLib/ParameterSets.h"
#include "CommonLib/Picture.h"
#include "CommonLib/PreCalcValues.h"
#include "CommonLib/Rom.h"
#include "CommonLib/Slice.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/BinDecoder.h"
#include "DecoderLib/CABACReader.h"
#include "DecoderLib/HLSyntaxReader.h"
#include "DecoderLib/NALread.h"
#include "DecoderLib/SEIread.h"
#include "DecoderLib/VLCReader.h"
#include "SliceDataSetup.h"
#include "WholeDecode.h"

#include <array>
#include <cstdlib>
#include <memory>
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

// What the decoder does with the high-level syntax of one input: parameter
// sets live in its manager from unit to unit, slice headers are parsed
// against them.
class HighLevelDecoder
{
public:
  HighLevelDecoder(const SPS* seiSps, std::ostream* dump) : m_seiSps(seiSps), m_dump(dump) {}

  void readUnit(InputNALUnit& nalu)
  {
    InputBitstream& bs = nalu.getBitstream();
    m_reader.setBitstream(&bs);
    switch (nalu.m_nalUnitType)
    {
    case NAL_UNIT_VPS:
    {
      VPS vps;   // not kept, as in the decoder
      m_reader.parseVPS(&vps);
      break;
    }
    case NAL_UNIT_DPS:
    {
      auto dps = std::make_unique<DPS>();
      m_reader.parseDPS(dps.get());
      xStore(m_manager.getDpsMap(), dps->dps_decoding_parameter_set_id, dps, bs);
      break;
    }
    case NAL_UNIT_SPS:
    {
      auto sps = std::make_unique<SPS>();
      m_reader.parseSPS(sps.get());
      xStore(m_manager.getSpsMap(), sps->sps_seq_parameter_set_id, sps, bs);
      break;
    }
    case NAL_UNIT_PPS:
    {
      auto pps = std::make_unique<PPS>();
      m_reader.parsePPS(pps.get(), &m_manager);
      xStore(m_manager.getPpsMap(), pps->pps_pic_parameter_set_id, pps, bs);
      break;
    }
    case NAL_UNIT_APS:
    {
      auto aps = std::make_unique<APS>();
      m_reader.parseAPS(aps.get());
      aps->setTemporalId(nalu.m_temporalId);
      xStore(m_manager.getApsMap(), aps->adaptation_parameter_set_id * 8 + aps->aps_params_type, aps, bs);
      break;
    }
    case NAL_UNIT_PREFIX_SEI:
    case NAL_UNIT_SUFFIX_SEI:
    {
      std::list<SEI*> seis;
      SEIReader       reader;
      try
      {
        reader.parseSEImessage(&bs, seis, nalu.m_nalUnitType, m_seiSps, m_dump);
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
      if (nalu.isVcl())
      {
        xReadSlice(nalu);
      }
      else
      {
        // Whatever the payload, the slice data path cuts substreams from it.
        delete bs.extractSubstream(bs.getNumBitsLeft() / 2);
      }
      break;
    }
  }

private:
  // The map takes the record over, unless the key is refused.
  template<class T>
  void xStore(ParameterSetMap<T>& map, int key, std::unique_ptr<T>& ps, const InputBitstream& bs)
  {
    map.storePS(key, ps.get(), &bs.getFifo());
    ps.release();
  }

  void xReadSlice(InputNALUnit& nalu)
  {
    Slice slice;
    slice.setNalUnitType(nalu.m_nalUnitType);
    slice.setTLayer(uint32_t(nalu.m_temporalId));
    m_reader.parseSliceHeader(&slice, &m_manager, m_prevTid0Poc);
    if (nalu.m_temporalId == 0 && nalu.m_nalUnitType != NAL_UNIT_CODED_SLICE_RADL
        && nalu.m_nalUnitType != NAL_UNIT_CODED_SLICE_RASL)
    {
      m_prevTid0Poc = slice.getPOC();
    }
    if (slice.getSliceAddress() == 0)
    {
      xActivate(slice);
    }
    xCutSubstreams(slice, nalu.getBitstream());
  }

  // The parameter sets of a picture, activated at its first slice.
  void xActivate(const Slice& slice)
  {
    PPS* pps = m_manager.getPPS(slice.getPPSId());
    const SPS* sps = pps ? m_manager.getSPS(pps->pps_seq_parameter_set_id) : nullptr;
    if (!sps)
    {
      return;
    }
    if (!pps->pcv)
    {
      pps->pcv = std::make_unique<PreCalcValues>(*sps, *pps, false);
    }
    m_manager.getSpsMap().clearChangedFlag(pps->pps_seq_parameter_set_id);
    m_manager.getPpsMap().clearChangedFlag(slice.getPPSId());
    if (!m_manager.activatePPS(slice.getPPSId(), slice.getRapPicFlag()))
    {
      return;
    }
    ParameterSetMap<APS>& apsMap = m_manager.getApsMap();
    apsMap.clearActiveIds();
    std::vector<int> alfIds = slice.getAlfAPSIdsLuma();
    alfIds.push_back(slice.getTileGroupApsIdChroma());
    for (int id: alfIds)
    {
      if (m_manager.getAPS(id, ALF_APS))
      {
        apsMap.clearChangedFlag(ParameterSetManager::apsKey(id, ALF_APS));
        m_manager.activateAPS(id, ALF_APS);
      }
    }
    if (m_manager.getAPS(slice.getLmcsAPSId(), LMCS_APS))
    {
      apsMap.clearChangedFlag(ParameterSetManager::apsKey(slice.getLmcsAPSId(), LMCS_APS));
      m_manager.activateAPS(slice.getLmcsAPSId(), LMCS_APS);
    }
  }

  // The slice data splits into one substream per entry point, the last
  // taking the rest.
  static void xCutSubstreams(const Slice& slice, InputBitstream& bs)
  {
    for (uint32_t j = 0; j < slice.getNumberOfSubstreamSizes(); j++)
    {
      delete bs.extractSubstream(8 * slice.getSubstreamSize(j));
    }
    delete bs.extractSubstream(bs.getNumBitsLeft());
  }

  const SPS*          m_seiSps;
  std::ostream*       m_dump;
  HLSyntaxReader      m_reader;
  ParameterSetManager m_manager;
  int                 m_prevTid0Poc = 0;
};

// Slice data of one picture (SliceDataSetup.h): the CTUs are read until the
// slice ends or an Exception stops it.
void parseSliceData(const uint8_t* setup, const uint8_t* data, size_t size)
{
  const SliceDataSetup sets(setup);
  const auto&          sps     = sets.sps;
  const auto&          pps     = sets.pps;
  const int            ctuSize = sps->m_ctuSize;

  Picture pic;
  pic.create(sps->chroma_format_idc, Size(sps->pic_width_max_in_luma_samples, sps->pic_height_max_in_luma_samples),
             ctuSize, ctuSize + 16, true);
  pic.finalInit(sps, pps, sets.alfAps, nullptr);
  pic.cs->createCoeffs();
  Slice slice;
  sets.initSlice(slice, &pic);
  pic.cs->slice = &slice;

  InputBitstream bitstream;
  bitstream.getFifo().assign(data, data + size);
  TBinDecoder<BinProbModel_Std> binDecoder;
  CABACReader                   reader(binDecoder);
  reader.initBitstream(&bitstream);
  reader.initCtxModels(slice);
  const PreCalcValues& pcv    = *pps->pcv;
  int                  qps[2] = { 32, 32 };
  for (unsigned addr = 0; addr < pcv.sizeInCtus; addr++)
  {
    const Area     ctu(PosType((addr % pcv.widthInCtus) * pcv.ctuWidth), PosType((addr / pcv.widthInCtus) * pcv.ctuHeight),
                       pcv.ctuWidth, pcv.ctuHeight);
    if (reader.coding_tree_unit(*pic.cs, UnitArea(sps->chroma_format_idc, ctu), qps, addr))
    {
      reader.remaining_bytes(false);
      return;
    }
  }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  g_verbosity = SILENT;   // the readers' warnings would only slow the run down
  initROM();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
  {
    return 0;
  }
  if (size >= 4 + CTU_SETUP_BYTES && data[1] == 'C' && data[2] == 'T' && data[3] == 'U')
  {
    try
    {
      parseSliceData(data + 4, data + 4 + CTU_SETUP_BYTES, size - 4 - CTU_SETUP_BYTES);
    }
    catch (const Exception&)
    {
    }
    return 0;
  }
  if (size >= 4 && data[1] == 'D' && data[2] == 'E' && data[3] == 'C')
  {
    decodeWholeStream(data + 4, size - 4, (data[0] & 0x01) != 0, (data[0] & 0x02) == 0);
    return 0;
  }
  const uint8_t config = data[0];
  static SPS    seiSps;
  configureSps(seiSps, config);
  std::ostringstream dump;
  HighLevelDecoder   decoder((config & 0x01) ? &seiSps : nullptr, (config & 0x20) ? &dump : nullptr);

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
      InputNALUnit nalu;
      nalu.getBitstream().getFifo() = unit;
      read(nalu);
      decoder.readUnit(nalu);
    }
    catch (const Exception&)
    {
      // Malformed units end in Exception; anything else escapes and is reported.
    }
  }
  return 0;
}
