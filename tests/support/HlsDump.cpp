/*
 * Reads an Annex B byte stream one NAL unit at a time and prints each unit's header, plus the main
 * parsed values of parameter sets and slice headers. dumpHighLevelSyntax pulls the units with
 * byteStreamNALUnit and passes each to a single Dumper. The Dumper's HLSyntaxReader parses the
 * values for printing, and its DecLib scans a copy of the same unit, so that later PPS and
 * slice-header parsing sees every parameter set seen so far. An Exception thrown while handling
 * one unit becomes an error line, and the loop goes on with the next unit.
 */
#include "support/HlsDump.h"

#include "CommonLib/Rom.h"
#include "DecoderLib/AnnexBread.h"
#include "DecoderLib/DecLib.h"
#include "DecoderLib/HLSyntaxReader.h"
#include "DecoderLib/NALread.h"

#include <memory>
#include <vector>

namespace
{

class Dumper
{
public:
  // The decoder is created once and kept for the whole stream, because later units are parsed
  // against the parameter sets it has stored.
  explicit Dumper(std::ostream& out) : m_out(out) { m_decoder.create(); }

  void unit(int index, const std::vector<uint8_t>& bytes)
  {
    InputNALUnit nalu;
    // The unit's bytes go in exactly as the byte stream delivered them; read then takes the NAL
    // unit header from them.
    nalu.getBitstream().getFifo() = bytes;
    m_out << "NAL " << index << ": ";
    try
    {
      read(nalu);
      m_out << nalUnitTypeToString(nalu.m_nalUnitType) << " (" << int(nalu.m_nalUnitType) << ") tid "
            << nalu.m_temporalId << " layer " << nalu.m_nuhLayerId << " size " << bytes.size() << "\n";
      // Taken after the header read and before values advances through nalu's payload, so the
      // decoder is handed the unit in its state just after the header.
      InputNALUnit scanned(nalu);
      // The reader works directly on nalu's bitstream, so values and slice continue from where
      // read stopped.
      m_reader.setBitstream(&nalu.getBitstream());
      values(nalu);
      // The decoder stores the parameter sets and, as a picture begins,
      // gives its PPS the brick count against which later slice addresses
      // are read; its messages would break into the listing's lines.
      const ScopedVerbosity quiet(SILENT);
      m_decoder.scanUnit(scanned);
    }
    catch (const Exception& e)
    {
      // The check text follows the last ": " of the message.
      const std::string text  = e.what();
      // Example: for the message "a: b: value out of range" the listed text is "value out of
      // range"; a message with no ": " is listed whole.
      const size_t      colon = text.rfind(": ");
      m_out << "  error: " << (colon == std::string::npos ? text : text.substr(colon + 2)) << "\n";
    }
  }

private:
  // Parses the payload according to the unit type into a local object that is dropped after
  // printing. PPS parsing is given the decoder's parameter-set manager. Non-VCL units of any other
  // type print nothing beyond their header line.
  void values(InputNALUnit& nalu)
  {
    switch (nalu.m_nalUnitType)
    {
    case NAL_UNIT_VPS:
    {
      VPS vps;
      m_reader.parseVPS(&vps);
      m_out << "  VPS id " << vps.vps_video_parameter_set_id << " layers " << vps.getMaxLayers() << "\n";
      break;
    }
    case NAL_UNIT_DPS:
    {
      auto dps = std::make_unique<DPS>();
      m_reader.parseDPS(dps.get());
      // Minus-one fields are printed as counts, e.g. dps_max_sub_layers_minus1 of 2 lists 3
      // sub-layers.
      m_out << "  DPS id " << dps->dps_decoding_parameter_set_id << " sub-layers "
            << dps->dps_max_sub_layers_minus1 + 1 << " level " << dps->profileTierLevel.general_level_idc << "\n";
      break;
    }
    case NAL_UNIT_SPS:
    {
      auto sps = std::make_unique<SPS>();
      m_reader.parseSPS(sps.get());
      m_out << "  SPS id " << sps->sps_seq_parameter_set_id << " chroma " << int(sps->chroma_format_idc) << " size "
            << sps->pic_width_max_in_luma_samples << "x" << sps->pic_height_max_in_luma_samples << " ctu "
            << sps->m_ctuSize << " bit depth " << sps->bit_depth[0] << "/" << sps->bit_depth[1] << " poc bits "
            << sps->log2_max_pic_order_cnt_lsb << " rpl " << sps->num_ref_pic_lists_in_sps[0] << "/"
            << sps->num_ref_pic_lists_in_sps[1] << "\n";
      break;
    }
    case NAL_UNIT_PPS:
    {
      auto pps = std::make_unique<PPS>();
      m_reader.parsePPS(pps.get(), &m_decoder.getParameterSetManager());
      m_out << "  PPS id " << pps->pps_pic_parameter_set_id << " sps " << pps->pps_seq_parameter_set_id << " tiles "
            << (pps->num_tile_columns_minus1 + 1) << "x" << (pps->num_tile_rows_minus1 + 1) << " rect "
            << pps->rect_slice_flag << " slices " << pps->num_slices_in_pic_minus1 + 1 << " init qp "
            << 26 + pps->init_qp_minus26 << "\n";
      break;
    }
    case NAL_UNIT_APS:
    {
      auto aps = std::make_unique<APS>();
      m_reader.parseAPS(aps.get());
      m_out << "  APS id " << aps->adaptation_parameter_set_id << " type " << aps->aps_params_type << "\n";
      break;
    }
    default:
      if (nalu.isVcl())
      {
        slice(nalu);
      }
      break;
    }
  }

  // The slice needs its NAL type and temporal id set before its header is parsed. The POC is
  // derived against m_prevTid0Poc, which is updated only by units with temporal id 0, so later
  // slices use the latest such POC.
  void slice(const InputNALUnit& nalu)
  {
    Slice slice;
    slice.setNalUnitType(nalu.m_nalUnitType);
    slice.setTLayer(uint32_t(nalu.m_temporalId));
    m_reader.parseSliceHeader(&slice, &m_decoder.getParameterSetManager(), m_prevTid0Poc);
    if (nalu.m_temporalId == 0)
    {
      m_prevTid0Poc = slice.getPOC();
    }
    // Indexed by the parsed slice type: 0 lists B, 1 lists P and 2 lists I.
    static const char* const types[] = { "B", "P", "I" };
    m_out << "  slice pps " << slice.getPPSId() << " address " << slice.getSliceAddress() << " type "
          << types[slice.getSliceType()] << " poc " << slice.getPOC() << " qp " << slice.getSliceQp() << " refs "
          << slice.getNumRefIdx(REF_PIC_LIST_0) << "/" << slice.getNumRefIdx(REF_PIC_LIST_1) << " entry points "
          << slice.getNumberOfSubstreamSizes() << "\n";
  }

  std::ostream&       m_out;
  HLSyntaxReader      m_reader;
  DecLib              m_decoder;   // reads nothing but parameter sets and slice headers
  // POC of the last slice with temporal id 0; it is 0 until such a slice has been read.
  int                 m_prevTid0Poc = 0;
};

}   // namespace

int dumpHighLevelSyntax(std::istream& input, std::ostream& out)
{
  initROM();
  InputByteStream bytes(input);
  Dumper          dumper(out);
  int             count = 0;
  bool            ended = false;
  while (!ended)
  {
    std::vector<uint8_t> unit;
    AnnexBStats          stats;
    // Returns true once the input is exhausted; the unit returned by that final call is still
    // listed below.
    ended = byteStreamNALUnit(bytes, unit, stats);
    // Units shorter than two bytes cannot hold a two-byte NAL header, so they are neither listed
    // nor counted; count is the number of units listed.
    if (unit.size() >= 2)
    {
      dumper.unit(count++, unit);
    }
  }
  return count;
}
