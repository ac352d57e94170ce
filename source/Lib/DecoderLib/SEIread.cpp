/*
 * Parses the SEI RBSP of a NAL unit into SEI objects appended to a caller's list, and can write
 * each syntax element by name to a dump stream. parseSEImessage loops over the messages.
 * xReadSEImessage reads each message's type and size, cuts the payload into its own substream
 * reader so that a payload cannot run into the next message, and restores the outer reader
 * afterwards. xReadPayload picks a parser by prefix or suffix unit and by type, and the timing
 * parsers size their fields from the HRD parameters of the given SPS. Counts read from a payload
 * are checked against the bits left before anything is sized from them, and scalable nestings
 * recurse through xReadSEImessage under a depth limit.
 */
#include "SEIread.h"

#include "CommonLib/CommonDef.h"
#include "CommonLib/ParameterSets.h"

#include <algorithm>
#include <iomanip>
#include <memory>

// Path reported by the CHECK_AT and THROW_AT checks of this file.
static const char* const SEIREAD_PATH = "../source/Lib/DecoderLib/SEIread";

// A scalable nesting holds messages that may again be nestings; each level
// copies the rest of its payload, so the depth is limited.
static const int MAX_SCALABLE_NESTING_DEPTH = 8;

// ---------------------------------------------------------------------------
// Element readers with dump output

static void xWriteDumpLine(std::ostream* dumpStream, const char* name, int64_t value)
{
  // With a null dumpStream nothing is written, so every element reader below works the same with
  // or without a dump; the name is right-aligned in 55 columns.
  if (dumpStream)
  {
    (*dumpStream) << "  " << std::setw(55) << name << ": " << value << "\n";
  }
}

// The sei_read_* helpers read through m_bitstream, which during a message is that message's
// payload substream, and then dump the value under its syntax name.
void SEIReader::sei_read_code(std::ostream* dumpStream, uint32_t length, uint32_t& value, const char* name)
{
  xReadCode(length, value);
  xWriteDumpLine(dumpStream, name, value);
}

void SEIReader::sei_read_uvlc(std::ostream* dumpStream, uint32_t& value, const char* name)
{
  xReadUvlc(value);
  xWriteDumpLine(dumpStream, name, value);
}

void SEIReader::sei_read_svlc(std::ostream* dumpStream, int& value, const char* name)
{
  xReadSvlc(value);
  xWriteDumpLine(dumpStream, name, value);
}

void SEIReader::sei_read_flag(std::ostream* dumpStream, uint32_t& value, const char* name)
{
  xReadFlag(value);
  xWriteDumpLine(dumpStream, name, value);
}

// Returns any nonzero bit as true, for fields stored as bool; the bit is still dumped as 0 or 1.
bool SEIReader::sei_read_flag(std::ostream* dumpStream, const char* name)
{
  uint32_t value = 0;
  sei_read_flag(dumpStream, value, name);
  return value != 0;
}

void SEIReader::writeSEIHeader(SEI& sei, std::ostream* dumpStream, uint32_t payloadSize)
{
  // The dashed line is as long as the title line it stands above; payloadSize is in bytes.
  if (dumpStream)
  {
    const std::string title = std::string(SEI::getSEIMessageString(sei.payloadType())) + " SEI message";
    (*dumpStream) << std::string(title.size(), '-') << "\n";
    (*dumpStream) << title << " (" << payloadSize << " bytes)"
                  << "\n";
  }
}

void SEIReader::xCheckCount(uint64_t count, uint32_t minBitsPerEntry, const char* name)
{
  // Rejects a coded count before a container is sized from it: count entries of at least
  // minBitsPerEntry bits each must fit in the bits still left in the reader. Example: 1000 entries
  // of one bit need 1000 bits, so with 800 left the message fails instead of allocating. A zero
  // minBitsPerEntry would let any count pass, so callers that derive it from a bit depth raise it
  // to at least 1 with std::max.
  const uint64_t bitsLeft = m_bitstream->getNumBitsLeft();
  CHECK(count * minBitsPerEntry > bitsLeft, name << " of " << count << " does not fit in the " << bitsLeft
                                                 << " bits left of the SEI payload");
}

// 2^bitDepth - 1 as a sample value.
static int maxValueOfBitDepth(uint32_t bitDepth, const char* name)
{
  // The shift is done in 64 bits, so a depth of 31 stays defined and gives 2147483647, which still
  // fits an int; a depth of 8 gives 255.
  CHECK(bitDepth > 31, name << " of " << bitDepth << " is too large");
  return int((uint64_t(1) << bitDepth) - 1);
}

// ---------------------------------------------------------------------------
// Message loop

void SEIReader::parseSEImessage(InputBitstream* bitstream, std::list<SEI*>& seis, NalUnitType nalUnitType,
                                const SPS* sps, std::ostream* dumpStream)
{
  // m_bitstream stays set to this reader after the call; payload substreams replace it only while
  // one message is being read.
  setBitstream(bitstream);
  CHECK_AT(m_bitstream->getNumBitsUntilByteAligned() != 0, "parseSEImessage", SEIREAD_PATH, 111,
           "Bitstream not aligned");
  // The loop tests after each message, so at least one message is always read; once 8 bits or
  // fewer remain, they are taken as the RBSP trailing bits.
  do
  {
    xReadSEImessage(seis, nalUnitType, sps, dumpStream);
  } while (m_bitstream->getNumBitsLeft() > 8);
  xReadRbspTrailingBits();
}

void SEIReader::xReadSEImessage(std::list<SEI*>& seis, NalUnitType nalUnitType, const SPS* sps,
                                std::ostream* dumpStream)
{
  uint32_t byte        = 0;
  uint32_t payloadType = 0;
  // Type and size are each coded as zero or more 0xFF bytes, each adding 255, ended by one byte
  // below 0xFF that adds its own value: FF FF 05 gives 515, and a single 05 gives 5.
  do
  {
    xReadCode(8, byte);
    payloadType += byte;
  } while (byte == 0xFF);
  uint32_t payloadSize = 0;
  do
  {
    xReadCode(8, byte);
    payloadSize += byte;
  } while (byte == 0xFF);

  // Checked in 64 bits before the substream is cut, so the size cannot claim more bytes than the
  // unit holds.
  CHECK(uint64_t(payloadSize) * 8 > m_bitstream->getNumBitsLeft(),
        "SEI payload of " << payloadSize << " bytes exceeds the " << m_bitstream->getNumBitsLeft() << " bits left");

  // The payload is parsed from a reader of its own, so that no payload can
  // read into the next message; the outer reader comes back whatever happens.
  InputBitstream* const outer = m_bitstream;
  std::unique_ptr<InputBitstream> payload(outer->extractSubstream(payloadSize * 8));
  // Restore is declared after payload and so is destroyed first: on any exit, normal or by
  // exception, the outer reader is set back before the substream it stood in for is freed.
  struct Restore
  {
    SEIReader*      reader;
    InputBitstream* bitstream;
    ~Restore() { reader->setBitstream(bitstream); }
  } restore{ this, outer };
  // From here until Restore runs, every read of this message, nested messages included, goes to
  // the payload substream.
  setBitstream(payload.get());

  // Every unit type other than a prefix SEI unit takes the suffix table.
  const bool           prefix = nalUnitType == NAL_UNIT_PREFIX_SEI;
  // The message stays in a unique_ptr until the payload extension has been read, so it is freed if
  // that read fails; the list then receives the raw pointer.
  std::unique_ptr<SEI> sei(xReadPayload(SEI::PayloadType(payloadType), payloadSize, prefix, nalUnitType, sps, dumpStream));
  // Runs for every message, even when no object was made. After an unknown type nothing is left
  // and it returns at once; after a timing message skipped for lack of an SPS, it consumes the
  // whole payload as extension bits.
  xReadPayloadExtension(dumpStream);
  if (sei)
  {
    seis.push_back(sei.release());
  }
}

void SEIReader::xReadPayloadExtension(std::ostream* dumpStream)
{
  uint32_t n = m_bitstream->getNumBitsLeft();
  // Whatever the payload parser left unread is handled here; a payload read to its last bit has
  // nothing more to read.
  if (n == 0)
  {
    return;
  }
  uint32_t bit = 0;
  // Bits beyond the last 9 are reserved extension data and are read one at a time; the remaining n
  // bits, 9 at most, are read below.
  while (n > 9)
  {
    sei_read_code(dumpStream, 1, bit, "reserved_payload_extension_data");
    n--;
  }
  uint32_t value = 0;
  m_bitstream->pseudoRead(n, value);
  uint32_t f = 0;
  // f counts how many of the masks 0xFF, 0x7F, down to 0x01 still share a bit with value, so f is
  // at most 8 and 9 - f at least 1. The reads after this loop then take exactly n bits, and n
  // never reaches zero before the final loop, so the substream ends empty.
  for (uint32_t mask = 0xFF; (value & mask) != 0; mask >>= 1)
  {
    f++;
  }
  while (n > 9 - f)
  {
    m_bitstream->read(1, bit);
    n--;
  }
  m_bitstream->read(1, bit);   // payload_bit_equal_to_one
  while (--n > 0)
  {
    m_bitstream->read(1, bit);   // payload_bit_equal_to_zero
  }
}

template<typename T>
static T* newSei(std::unique_ptr<SEI>& holder)
{
  // The message is handed to holder as soon as it exists, so a parser that throws part way leaks
  // nothing; the returned pointer stays valid until holder releases or resets it.
  T* sei = new T;
  holder.reset(sei);
  return sei;
}

// Timing messages are read against the active SPS; without one they are
// skipped with a warning naming the message.
static bool hasActiveSps(const SPS* sps, const char* messageName)
{
  // The warning does not stop parsing: xReadPayload returns null and the loop goes on with the
  // next message.
  if (!sps)
  {
    msg(WARNING, "Warning: Found %s SEI message, but no active SPS is available. Ignoring.", messageName);
  }
  return sps != nullptr;
}

SEI* SEIReader::xReadPayload(SEI::PayloadType type, uint32_t payloadSize, bool prefix, NalUnitType nalUnitType,
                             const SPS* sps, std::ostream* dumpStream)
{
  std::unique_ptr<SEI> sei;
  // A type is parsed only in the kind of unit listed for it. User data unregistered is the one
  // type accepted in both prefix and suffix units, and a known type found in the other kind of
  // unit is skipped as unknown.
  if (prefix)
  {
    switch (type)
    {
    // The SPS pointer is used only by the three timing messages and is forwarded by nestings to
    // their nested messages.
    case SEI::BUFFERING_PERIOD:
      if (!hasActiveSps(sps, "Buffering period"))
      {
        return nullptr;
      }
      xParseSEIBufferingPeriod(*newSei<SEIBufferingPeriod>(sei), payloadSize, sps, dumpStream);
      return sei.release();
    case SEI::PICTURE_TIMING:
      if (!hasActiveSps(sps, "Picture timing"))
      {
        return nullptr;
      }
      xParseSEIPictureTiming(*newSei<SEIPictureTiming>(sei), payloadSize, sps, dumpStream);
      return sei.release();
    case SEI::DECODING_UNIT_INFO:
      if (!hasActiveSps(sps, "Decoding unit"))
      {
        return nullptr;
      }
      xParseSEIDecodingUnitInfo(*newSei<SEIDecodingUnitInfo>(sei), payloadSize, sps, dumpStream);
      return sei.release();
    case SEI::USER_DATA_UNREGISTERED:
      xParseSEIuserDataUnregistered(*newSei<SEIuserDataUnregistered>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::RECOVERY_POINT:
      xParseSEIRecoveryPoint(*newSei<SEIRecoveryPoint>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::TONE_MAPPING_INFO:
      xParseSEIToneMappingInfo(*newSei<SEIToneMappingInfo>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::FRAME_PACKING:
      xParseSEIFramePacking(*newSei<SEIFramePacking>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::DISPLAY_ORIENTATION:
      xParseSEIDisplayOrientation(*newSei<SEIDisplayOrientation>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::SOP_DESCRIPTION:
      xParseSEISOPDescription(*newSei<SEISOPDescription>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::ACTIVE_PARAMETER_SETS:
      xParseSEIActiveParameterSets(*newSei<SEIActiveParameterSets>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::TEMPORAL_LEVEL0_INDEX:
      xParseSEITemporalLevel0Index(*newSei<SEITemporalLevel0Index>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::SCALABLE_NESTING:
      // The unit type is passed on so that nested messages use the same prefix or suffix table as
      // the nesting message itself.
      xParseSEIScalableNesting(*newSei<SEIScalableNesting>(sei), nalUnitType, payloadSize, sps, dumpStream);
      return sei.release();
    case SEI::REGION_REFRESH_INFO:
      xParseSEIRegionRefreshInfo(*newSei<SEIGradualDecodingRefreshInfo>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::NO_DISPLAY:
      xParseSEINoDisplay(*newSei<SEINoDisplay>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::TIME_CODE:
      xParseSEITimeCode(*newSei<SEITimeCode>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::MASTERING_DISPLAY_COLOUR_VOLUME:
      xParseSEIMasteringDisplayColourVolume(*newSei<SEIMasteringDisplayColourVolume>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::SEGM_RECT_FRAME_PACKING:
      xParseSEISegmentedRectFramePacking(*newSei<SEISegmentedRectFramePacking>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::TEMP_MOTION_CONSTRAINED_TILE_SETS:
      xParseSEITempMotionConstraintsTileSets(*newSei<SEITempMotionConstrainedTileSets>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::CHROMA_RESAMPLING_FILTER_HINT:
      xParseSEIChromaResamplingFilterHint(*newSei<SEIChromaResamplingFilterHint>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::KNEE_FUNCTION_INFO:
      xParseSEIKneeFunctionInfo(*newSei<SEIKneeFunctionInfo>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::COLOUR_REMAPPING_INFO:
      xParseSEIColourRemappingInfo(*newSei<SEIColourRemappingInfo>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::ALTERNATIVE_TRANSFER_CHARACTERISTICS:
      xParseSEIAlternativeTransferCharacteristics(*newSei<SEIAlternativeTransferCharacteristics>(sei), payloadSize,
                                                  dumpStream);
      return sei.release();
    default:
      break;
    }
  }
  else
  {
    switch (type)
    {
    case SEI::USER_DATA_UNREGISTERED:
      xParseSEIuserDataUnregistered(*newSei<SEIuserDataUnregistered>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::GREEN_METADATA:
      xParseSEIGreenMetadataInfo(*newSei<SEIGreenMetadataInfo>(sei), payloadSize, dumpStream);
      return sei.release();
    case SEI::DECODED_PICTURE_HASH:
      xParseSEIDecodedPictureHash(*newSei<SEIDecodedPictureHash>(sei), payloadSize, dumpStream);
      return sei.release();
    default:
      break;
    }
  }

  // Unknown or misplaced types are skipped byte by byte; since the substream holds exactly
  // payloadSize bytes, this empties it, and nothing is returned.
  uint32_t byte = 0;
  for (uint32_t i = 0; i < payloadSize; i++)
  {
    xReadCode(8, byte);
  }
  const char* kind = prefix ? "prefix" : "suffix";
  msg(WARNING, "Unknown %s SEI message (payloadType = %d) was found!\n", kind, int(type));
  if (dumpStream)
  {
    (*dumpStream) << "Unknown " << kind << " SEI message (payloadType = " << int(type) << ") was found!\n";
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Payloads that depend on the hypothetical reference decoder of the SPS

void SEIReader::xParseSEIBufferingPeriod(SEIBufferingPeriod& sei, uint32_t payloadSize, const SPS* sps,
                                         std::ostream* dumpStream)
{
  // All field lengths and the CPB count come from the HRD parameters of the SPS, so the message
  // can only be read against the SPS it was coded for; sps must not be null, which xReadPayload
  // ensures.
  const HRDParameters& hrd = sps->m_hrdParameters;
  uint32_t             code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei_read_uvlc(dumpStream, code, "bp_seq_parameter_set_id");
  sei.m_bpSeqParameterSetId = code;
  // With sub-picture HRD parameters the flag is not coded and keeps the value the object already
  // holds.
  if (!hrd.sub_pic_hrd_params_present_flag)
  {
    sei.m_irapCpbParamsPresentFlag = sei_read_flag(dumpStream, "irap_cpb_params_present_flag");
  }
  if (sei.m_irapCpbParamsPresentFlag)
  {
    // Both offsets use the lengths of the removal and output delays coded in the HRD.
    sei_read_code(dumpStream, hrd.au_cpb_removal_delay_length_minus1 + 1, code, "cpb_delay_offset");
    sei.m_cpbDelayOffset = code;
    sei_read_code(dumpStream, hrd.dpb_output_delay_length_minus1 + 1, code, "dpb_delay_offset");
    sei.m_dpbDelayOffset = code;
  }
  sei.m_concatenationFlag = sei_read_flag(dumpStream, "concatenation_flag");
  sei_read_code(dumpStream, hrd.au_cpb_removal_delay_length_minus1 + 1, code, "au_cpb_removal_delay_delta_minus1");
  // The coded value is minus one, so a coded 0 is stored as a delta of 1.
  sei.m_auCpbRemovalDelayDelta = code + 1;

  const int cpbCntMinus1 = hrd.getSubLayer(0).getCpbCntMinus1();
  // cpbCntMinus1 indexes the first dimension of the initial delay arrays, so it must stay below
  // SEI_MAX_CPB_CNT.
  CHECK(cpbCntMinus1 < 0 || cpbCntMinus1 >= SEI_MAX_CPB_CNT, "Invalid number of CPBs " << cpbCntMinus1);
  const uint32_t length = hrd.initial_cpb_removal_delay_length_minus1 + 1;
  // The alternative delay and offset are coded when IRAP CPB parameters are present or the HRD has
  // sub-picture parameters.
  const bool     alt    = sei.m_irapCpbParamsPresentFlag || hrd.sub_pic_hrd_params_present_flag;
  for (int nalOrVcl = 0; nalOrVcl < 2; nalOrVcl++)
  {
    // Pass 0 reads the NAL HRD values and pass 1 the VCL values, each into its own column of the
    // arrays; a pass is skipped when its HRD part is absent.
    const bool present = nalOrVcl == 0 ? hrd.nal_hrd_parameters_present_flag : hrd.vcl_hrd_parameters_present_flag;
    if (!present)
    {
      continue;
    }
    const bool nal = nalOrVcl == 0;
    for (int i = 0; i <= cpbCntMinus1; i++)
    {
      sei_read_code(dumpStream, length, code, nal ? "nal_initial_cpb_removal_delay" : "vcl_initial_cpb_removal_delay");
      sei.m_initialCpbRemovalDelay[i][nalOrVcl] = code;
      sei_read_code(dumpStream, length, code, nal ? "nal_initial_cpb_removal_offset" : "vcl_initial_cpb_removal_offset");
      sei.m_initialCpbRemovalOffset[i][nalOrVcl] = code;
      if (alt)
      {
        sei_read_code(dumpStream, length, code,
                      nal ? "nal_initial_alt_cpb_removal_delay" : "vcl_initial_alt_cpb_removal_delay");
        sei.m_initialAltCpbRemovalDelay[i][nalOrVcl] = code;
        sei_read_code(dumpStream, length, code,
                      nal ? "nal_initial_alt_cpb_removal_offset" : "vcl_initial_alt_cpb_removal_offset");
        sei.m_initialAltCpbRemovalOffset[i][nalOrVcl] = code;
      }
    }
  }
}

void SEIReader::xParseSEIPictureTiming(SEIPictureTiming& sei, uint32_t payloadSize, const SPS* sps,
                                       std::ostream* dumpStream)
{
  const HRDParameters& hrd = sps->m_hrdParameters;
  uint32_t             code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  // These three fields are read whatever the HRD holds.
  sei_read_code(dumpStream, 4, code, "pic_struct");
  sei.m_picStruct = code;
  sei_read_code(dumpStream, 2, code, "source_scan_type");
  sei.m_sourceScanType = code;
  sei.m_duplicateFlag = sei_read_flag(dumpStream, "duplicate_flag");

  // Removal and output delays are coded only when the SPS has NAL or VCL HRD parameters; otherwise
  // the message carries just the three picture structure fields.
  if (hrd.nal_hrd_parameters_present_flag || hrd.vcl_hrd_parameters_present_flag)
  {
    sei_read_code(dumpStream, hrd.au_cpb_removal_delay_length_minus1 + 1, code, "au_cpb_removal_delay_minus1");
    sei.m_auCpbRemovalDelay = code + 1;
    sei_read_code(dumpStream, hrd.dpb_output_delay_length_minus1 + 1, code, "pic_dpb_output_delay");
    sei.m_picDpbOutputDelay = code;
    // The DU output delay needs sub-picture HRD parameters; the decoding unit list also needs them
    // to be carried in picture timing messages.
    if (hrd.sub_pic_hrd_params_present_flag)
    {
      sei_read_code(dumpStream, hrd.dpb_output_delay_du_length_minus1 + 1, code, "pic_dpb_output_du_delay");
      sei.m_picDpbOutputDuDelay = code;
    }
    if (hrd.sub_pic_hrd_params_present_flag && hrd.sub_pic_cpb_params_in_pic_timing_sei_flag)
    {
      sei_read_uvlc(dumpStream, code, "num_decoding_units_minus1");
      sei.m_numDecodingUnitsMinus1 = code;
      sei.m_duCommonCpbRemovalDelayFlag = sei_read_flag(dumpStream, "du_common_cpb_removal_delay_flag");
      if (sei.m_duCommonCpbRemovalDelayFlag)
      {
        sei_read_code(dumpStream, hrd.du_cpb_removal_delay_increment_length_minus1 + 1, code,
                      "du_common_cpb_removal_delay_increment_minus1");
        sei.m_duCommonCpbRemovalDelayIncrementMinus1 = code;
      }
      // Counted in 64 bits, so a coded 0xFFFFFFFF gives 2^32 rather than 0; each decoding unit
      // takes at least the one bit of num_nalus_in_du_minus1.
      const uint64_t numDecodingUnits = uint64_t(sei.m_numDecodingUnitsMinus1) + 1;
      xCheckCount(numDecodingUnits, 1, "num_decoding_units_minus1 + 1");
      // Both arrays get one entry per decoding unit, so the loop below stays inside them.
      sei.m_numNalusInDuMinus1.resize(numDecodingUnits);
      sei.m_duCpbRemovalDelayMinus1.resize(numDecodingUnits);
      for (uint32_t i = 0; i <= sei.m_numDecodingUnitsMinus1; i++)
      {
        sei_read_uvlc(dumpStream, code, "num_nalus_in_du_minus1");
        sei.m_numNalusInDuMinus1[i] = code;
        // Per-unit delays are coded for every decoding unit but the last. With 3 units and no
        // common delay, entries 0 and 1 are read and entry 2 keeps the value resize gave it.
        if (!sei.m_duCommonCpbRemovalDelayFlag && i < sei.m_numDecodingUnitsMinus1)
        {
          sei_read_code(dumpStream, hrd.du_cpb_removal_delay_increment_length_minus1 + 1, code,
                        "du_cpb_removal_delay_minus1");
          sei.m_duCpbRemovalDelayMinus1[i] = code;
        }
      }
    }
  }
}

void SEIReader::xParseSEIDecodingUnitInfo(SEIDecodingUnitInfo& sei, uint32_t payloadSize, const SPS* sps,
                                          std::ostream* dumpStream)
{
  const HRDParameters& hrd = sps->m_hrdParameters;
  uint32_t             code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei_read_uvlc(dumpStream, code, "decoding_unit_idx");
  sei.m_decodingUnitIdx = code;
  // When the picture timing flag is clear, no increment is coded and zero is stored.
  if (hrd.sub_pic_cpb_params_in_pic_timing_sei_flag)
  {
    sei_read_code(dumpStream, hrd.du_cpb_removal_delay_increment_length_minus1 + 1, code,
                  "du_spt_cpb_removal_delay_increment");
    sei.m_duSptCpbRemovalDelay = code;
  }
  else
  {
    sei.m_duSptCpbRemovalDelay = 0;
  }
  sei.m_dpbOutputDuDelayPresentFlag = sei_read_flag(dumpStream, "dpb_output_du_delay_present_flag");
  if (sei.m_dpbOutputDuDelayPresentFlag)
  {
    sei_read_code(dumpStream, hrd.dpb_output_delay_du_length_minus1 + 1, code, "pic_spt_dpb_output_du_delay");
    sei.m_picSptDpbOutputDuDelay = code;
  }
}

// ---------------------------------------------------------------------------
// Other payloads

void SEIReader::xParseSEIuserDataUnregistered(SEIuserDataUnregistered& sei, uint32_t payloadSize,
                                              std::ostream* dumpStream)
{
  // Checked before the 16 is subtracted below, so the user data length cannot wrap around.
  CHECK_AT(payloadSize < 16, "xParseSEIuserDataUnregistered", SEIREAD_PATH, 378, "Payload too small");
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  for (int i = 0; i < 16; i++)
  {
    sei_read_code(dumpStream, 8, code, "uuid_iso_iec_11578");
    sei.m_uuidIsoIec11578[i] = uint8_t(code);
  }
  // Everything after the 16-byte UUID is user data: a 20-byte payload leaves 4 bytes.
  sei.m_userDataLength = payloadSize - 16;
  if (sei.m_userDataLength > 0)
  {
    // The payload reader holds exactly payloadSize bytes, so this is bounded by the unit.
    sei.m_userData = new uint8_t[sei.m_userDataLength];
    for (uint32_t i = 0; i < sei.m_userDataLength; i++)
    {
      // Read without the dump helpers, so the dump shows only the total length of the user data,
      // not each byte.
      xReadCode(8, code);
      sei.m_userData[i] = uint8_t(code);
    }
  }
  if (dumpStream)
  {
    (*dumpStream) << "  User data payload size: " << sei.m_userDataLength << "\n";
  }
}

void SEIReader::xParseSEIRecoveryPoint(SEIRecoveryPoint& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_svlc(dumpStream, sei.m_recoveryPocCnt, "recovery_poc_cnt");
  sei.m_exactMatchingFlag = sei_read_flag(dumpStream, "exact_matching_flag");
  sei.m_brokenLinkFlag    = sei_read_flag(dumpStream, "broken_link_flag");
}

void SEIReader::xParseSEIToneMappingInfo(SEIToneMappingInfo& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei_read_uvlc(dumpStream, sei.m_toneMapId, "tone_map_id");
  sei.m_toneMapCancelFlag = sei_read_flag(dumpStream, "tone_map_cancel_flag");
  // A cancelling message ends after the id and the cancel flag; no other field is read.
  if (sei.m_toneMapCancelFlag)
  {
    return;
  }
  sei.m_toneMapPersistenceFlag = sei_read_flag(dumpStream, "tone_map_persistence_flag");
  sei_read_code(dumpStream, 8, sei.m_codedDataBitDepth, "coded_data_bit_depth");
  sei_read_code(dumpStream, 8, sei.m_targetBitDepth, "target_bit_depth");
  sei_read_uvlc(dumpStream, sei.m_toneMapModelId, "tone_map_model_id");

  // Sample values are coded in whole bytes: a bit depth of 10 takes 16 bits, 8 takes 8, and 0
  // takes 0.
  const uint32_t codedBits  = ((sei.m_codedDataBitDepth + 7) / 8) * 8;
  const uint32_t targetBits = ((sei.m_targetBitDepth + 7) / 8) * 8;
  switch (sei.m_toneMapModelId)
  {
  case 0:
    sei_read_code(dumpStream, 32, sei.m_minValue, "min_value");
    sei_read_code(dumpStream, 32, sei.m_maxValue, "max_value");
    break;
  case 1:
    sei_read_code(dumpStream, 32, sei.m_sigmoidMidpoint, "sigmoid_midpoint");
    sei_read_code(dumpStream, 32, sei.m_sigmoidWidth, "sigmoid_width");
    break;
  case 2:
  {
    // One entry per target value: the bit depth sizes the table.
    CHECK(sei.m_targetBitDepth > 31, "target_bit_depth of " << sei.m_targetBitDepth << " is too large");
    const uint32_t numIntervals = 1u << sei.m_targetBitDepth;
    // The bits per entry are raised to at least 1, so a zero coded depth cannot let any count
    // pass. Example: a target depth of 8 and a coded depth of 10 need 256 entries of 16 bits, 4096
    // bits in all.
    xCheckCount(numIntervals, std::max(codedBits, 1u), "2^target_bit_depth");
    sei.m_startOfCodedInterval.resize(size_t(numIntervals) + 1);
    for (uint32_t i = 0; i < numIntervals; i++)
    {
      sei_read_code(dumpStream, codedBits, code, "start_of_coded_interval");
      sei.m_startOfCodedInterval[i] = int(code);
    }
    CHECK(sei.m_codedDataBitDepth > 30, "coded_data_bit_depth of " << sei.m_codedDataBitDepth << " is too large");
    // The table gets one entry more than there are intervals, closing the last interval at
    // 2^coded_data_bit_depth; the check above keeps that shift within int.
    sei.m_startOfCodedInterval[numIntervals] = 1 << sei.m_codedDataBitDepth;
    break;
  }
  case 3:
    sei_read_code(dumpStream, 16, sei.m_numPivots, "num_pivots");
    // Each pivot is a coded value and a target value, so a pair takes at least their summed
    // widths, and at least one bit.
    xCheckCount(sei.m_numPivots, std::max(codedBits + targetBits, 1u), "num_pivots");
    sei.m_codedPivotValue.resize(sei.m_numPivots);
    sei.m_targetPivotValue.resize(sei.m_numPivots);
    for (uint32_t i = 0; i < sei.m_numPivots; i++)
    {
      sei_read_code(dumpStream, codedBits, code, "coded_pivot_value");
      sei.m_codedPivotValue[i] = int(code);
      sei_read_code(dumpStream, targetBits, code, "target_pivot_value");
      sei.m_targetPivotValue[i] = int(code);
    }
    break;
  case 4:
    sei_read_code(dumpStream, 8, sei.m_cameraIsoSpeedIdc, "camera_iso_speed_idc");
    // 255 is the one value of each idc that brings an explicit 32-bit value after it.
    if (sei.m_cameraIsoSpeedIdc == 255)
    {
      sei_read_code(dumpStream, 32, sei.m_cameraIsoSpeedValue, "camera_iso_speed_value");
    }
    sei_read_code(dumpStream, 8, sei.m_exposureIndexIdc, "exposure_index_idc");
    if (sei.m_exposureIndexIdc == 255)
    {
      sei_read_code(dumpStream, 32, sei.m_exposureIndexValue, "exposure_index_value");
    }
    sei.m_exposureCompensationValueSignFlag = sei_read_flag(dumpStream, "exposure_compensation_value_sign_flag");
    sei_read_code(dumpStream, 16, sei.m_exposureCompensationValueNumerator, "exposure_compensation_value_numerator");
    sei_read_code(dumpStream, 16, sei.m_exposureCompensationValueDenomIdc, "exposure_compensation_value_denom_idc");
    sei_read_code(dumpStream, 32, sei.m_refScreenLuminanceWhite, "ref_screen_luminance_white");
    sei_read_code(dumpStream, 32, sei.m_extendedRangeWhiteLevel, "extended_range_white_level");
    sei_read_code(dumpStream, 16, sei.m_nominalBlackLevelCodeValue, "nominal_black_level_code_value");
    sei_read_code(dumpStream, 16, sei.m_nominalWhiteLevelCodeValue, "nominal_white_level_code_value");
    sei_read_code(dumpStream, 16, sei.m_extendedWhiteLevelCodeValue, "extended_white_level_code_value");
    break;
  default:
    // Model ids above 4 stop parsing.
    THROW_AT("xParseSEIToneMappingInfo", SEIREAD_PATH, 768, "Undefined SEIToneMapModelId");
  }
}

void SEIReader::xParseSEIFramePacking(SEIFramePacking& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei_read_uvlc(dumpStream, sei.m_framePackingArrangementId, "frame_packing_arrangement_id");
  sei.m_framePackingArrangementCancelFlag = sei_read_flag(dumpStream, "frame_packing_arrangement_cancel_flag");
  // With cancel set, only the id, the cancel flag and the final upsampled aspect ratio flag are
  // read.
  if (!sei.m_framePackingArrangementCancelFlag)
  {
    sei_read_code(dumpStream, 7, sei.m_framePackingArrangementType, "frame_packing_arrangement_type");
    const uint32_t type = sei.m_framePackingArrangementType;
    // Only types 3, 4 and 5 are accepted; any other type fails the message.
    CHECK_AT(type != 3 && type != 4 && type != 5, "xParseSEIFramePacking", SEIREAD_PATH, 617,
             "Invalid arrangement type");
    sei.m_quincunxSamplingFlag = sei_read_flag(dumpStream, "quincunx_sampling_flag");
    sei_read_code(dumpStream, 6, sei.m_contentInterpretationType, "content_interpretation_type");
    sei.m_spatialFlippingFlag      = sei_read_flag(dumpStream, "spatial_flipping_flag");
    sei.m_frame0FlippedFlag        = sei_read_flag(dumpStream, "frame0_flipped_flag");
    sei.m_fieldViewsFlag           = sei_read_flag(dumpStream, "field_views_flag");
    sei.m_currentFrameIsFrame0Flag = sei_read_flag(dumpStream, "current_frame_is_frame0_flag");
    sei.m_frame0SelfContainedFlag  = sei_read_flag(dumpStream, "frame0_self_contained_flag");
    sei.m_frame1SelfContainedFlag  = sei_read_flag(dumpStream, "frame1_self_contained_flag");
    // Grid positions are coded only without quincunx sampling and for types other than 5.
    if (!sei.m_quincunxSamplingFlag && type != 5)
    {
      sei_read_code(dumpStream, 4, sei.m_frame0GridPositionX, "frame0_grid_position_x");
      sei_read_code(dumpStream, 4, sei.m_frame0GridPositionY, "frame0_grid_position_y");
      sei_read_code(dumpStream, 4, sei.m_frame1GridPositionX, "frame1_grid_position_x");
      sei_read_code(dumpStream, 4, sei.m_frame1GridPositionY, "frame1_grid_position_y");
    }
    sei_read_code(dumpStream, 8, sei.m_framePackingArrangementReservedByte, "frame_packing_arrangement_reserved_byte");
    sei.m_framePackingArrangementPersistenceFlag =
      sei_read_flag(dumpStream, "frame_packing_arrangement_persistence_flag");
  }
  // Read in both branches, including after a cancel.
  sei.m_upsampledAspectRatioFlag = sei_read_flag(dumpStream, "upsampled_aspect_ratio_flag");
}

void SEIReader::xParseSEIDisplayOrientation(SEIDisplayOrientation& sei, uint32_t payloadSize,
                                            std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei.m_displayOrientationCancelFlag = sei_read_flag(dumpStream, "display_orientation_cancel_flag");
  if (!sei.m_displayOrientationCancelFlag)
  {
    sei.m_horFlip = sei_read_flag(dumpStream, "hor_flip");
    sei.m_verFlip = sei_read_flag(dumpStream, "ver_flip");
    sei_read_code(dumpStream, 16, sei.m_anticlockwiseRotation, "anticlockwise_rotation");
    sei.m_displayOrientationPersistenceFlag = sei_read_flag(dumpStream, "display_orientation_persistence_flag");
  }
}

void SEIReader::xParseSEIGreenMetadataInfo(SEIGreenMetadataInfo& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_code(dumpStream, 8, sei.m_greenMetadataType, "green_metadata_type");
  sei_read_code(dumpStream, 8, sei.m_xsdMetricType, "xsd_metric_type");
  sei_read_code(dumpStream, 16, sei.m_xsdMetricValue, "xsd_metric_value");
}

void SEIReader::xParseSEISOPDescription(SEISOPDescription& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_uvlc(dumpStream, sei.m_sopSeqParameterSetId, "sop_seq_parameter_set_id");
  sei_read_uvlc(dumpStream, sei.m_numPicsInSopMinus1, "num_pics_in_sop_minus1");
  // The per-picture arrays are indexed up to num_pics_in_sop_minus1, so it must stay below
  // SEI_MAX_SOP_PICS.
  CHECK(sei.m_numPicsInSopMinus1 >= uint32_t(SEI_MAX_SOP_PICS),
        "num_pics_in_sop_minus1 of " << sei.m_numPicsInSopMinus1 << " exceeds " << SEI_MAX_SOP_PICS - 1);
  for (uint32_t i = 0; i <= sei.m_numPicsInSopMinus1; i++)
  {
    sei_read_code(dumpStream, 6, sei.m_sopVclNut[i], "sop_vcl_nut");
    sei_read_code(dumpStream, 3, sei.m_sopTemporalId[i], "sop_temporal_id");
    // IDR pictures carry no short-term RPS index, and the first picture of the SOP has no POC
    // delta.
    if (sei.m_sopVclNut[i] != NAL_UNIT_CODED_SLICE_IDR_W_RADL && sei.m_sopVclNut[i] != NAL_UNIT_CODED_SLICE_IDR_N_LP)
    {
      sei_read_uvlc(dumpStream, sei.m_sopShortTermRpsIdx[i], "sop_short_term_rps_idx");
    }
    if (i > 0)
    {
      sei_read_svlc(dumpStream, sei.m_sopPocDelta[i], "sop_poc_delta");
    }
  }
}

void SEIReader::xParseSEIActiveParameterSets(SEIActiveParameterSets& sei, uint32_t payloadSize,
                                             std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei.m_selfContainedCvsFlag     = sei_read_flag(dumpStream, "self_contained_cvs_flag");
  sei.m_noParameterSetUpdateFlag = sei_read_flag(dumpStream, "no_parameter_set_update_flag");
  sei_read_uvlc(dumpStream, code, "num_sps_ids_minus1");
  sei.m_numSpsIdsMinus1 = int(code);
  // Read as a signed number, -1 means an empty list; anything below cannot size one.
  CHECK(sei.m_numSpsIdsMinus1 < -1, "num_sps_ids_minus1 of " << code << " is out of range");
  // A coded value of 0 gives one id; each id takes at least one bit, which bounds the resize by
  // the bits left.
  const int numSpsIds = sei.m_numSpsIdsMinus1 + 1;
  xCheckCount(uint64_t(numSpsIds), 1, "num_sps_ids_minus1 + 1");
  sei.m_activeSeqParameterSetId.resize(numSpsIds);
  for (int i = 0; i < numSpsIds; i++)
  {
    sei_read_uvlc(dumpStream, code, "active_seq_parameter_set_id");
    sei.m_activeSeqParameterSetId[i] = int(code);
  }
}

void SEIReader::xParseSEITemporalLevel0Index(SEITemporalLevel0Index& sei, uint32_t payloadSize,
                                             std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_code(dumpStream, 8, sei.m_temporalSubLayerZeroIdx, "temporal_sub_layer_zero_idx");
  sei_read_code(dumpStream, 8, sei.m_irapPicId, "irap_pic_id");
}

void SEIReader::xParseSEIDecodedPictureHash(SEIDecodedPictureHash& sei, uint32_t payloadSize,
                                            std::ostream* dumpStream)
{
  static const char* const methodNames[] = { "picture_md5", "picture_crc", "picture_checksum" };
  uint32_t                 code          = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei_read_code(dumpStream, 8, code, "hash_type");
  // hash_type indexes the three names of methodNames in the dump, so values above 2 are rejected.
  CHECK_AT(code > 2, "xParseSEIDecodedPictureHash", SEIREAD_PATH, 426, "Unknown hash type");
  sei.m_method = HashType(code);

  // The hash type took one byte of the payload, so payloadSize is at least 1 here.
  sei.m_pictureHash.hash.clear();
  // Starting at 1 skips the byte taken by hash_type; the other payloadSize - 1 bytes all go into
  // the hash, whatever the method.
  for (uint32_t i = 1; i < payloadSize; i++)
  {
    xReadCode(8, code);
    sei.m_pictureHash.hash.push_back(uint8_t(code));
  }

  if (dumpStream)
  {
    std::ostream& os = *dumpStream;
    os << "  " << std::setw(55) << methodNames[sei.m_method] << ": ";
    for (uint8_t byte : sei.m_pictureHash.hash)
    {
      os << std::hex << std::setfill('0') << std::setw(2) << int(byte);
    }
    // Hex mode and zero fill are reset so that later dump lines print decimal values padded with
    // spaces.
    os << std::dec << std::setfill(' ') << "\n";
  }
}

void SEIReader::xParseSEIScalableNesting(SEIScalableNesting& sei, NalUnitType nalUnitType, uint32_t payloadSize,
                                         const SPS* sps, std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);

  sei.m_bitstreamSubsetFlag = sei_read_flag(dumpStream, "bitstream_subset_flag");
  sei.m_nestingOpFlag       = sei_read_flag(dumpStream, "nesting_op_flag");
  if (sei.m_nestingOpFlag)
  {
    sei.m_defaultOpFlag = sei_read_flag(dumpStream, "default_op_flag");
    sei_read_uvlc(dumpStream, sei.m_nestingNumOpsMinus1, "nesting_num_ops_minus1");
    // nesting_max_temporal_id_plus1 is indexed by the operation point too and has the smaller array.
    CHECK(sei.m_nestingNumOpsMinus1 >= uint32_t(SEI_MAX_NESTED_TEMPORAL_IDS),
          "nesting_num_ops_minus1 of " << sei.m_nestingNumOpsMinus1 << " exceeds " << SEI_MAX_NESTED_TEMPORAL_IDS - 1);
    // With default_op_flag set, entry 0 is not coded and keeps the value the object holds; reading
    // starts at entry 1.
    for (uint32_t i = sei.m_defaultOpFlag ? 1 : 0; i <= sei.m_nestingNumOpsMinus1; i++)
    {
      sei_read_code(dumpStream, 3, sei.m_nestingMaxTemporalIdPlus1[i], "nesting_max_temporal_id_plus1");
      sei_read_uvlc(dumpStream, sei.m_nestingOpIdx[i], "nesting_op_idx");
    }
  }
  else
  {
    sei.m_allLayersFlag = sei_read_flag(dumpStream, "all_layers_flag");
    if (!sei.m_allLayersFlag)
    {
      sei_read_code(dumpStream, 3, sei.m_nestingNoOpMaxTemporalIdPlus1, "nesting_no_op_max_temporal_id_plus1");
      sei_read_uvlc(dumpStream, sei.m_nestingNumLayersMinus1, "nesting_num_layers_minus1");
      CHECK(sei.m_nestingNumLayersMinus1 >= uint32_t(SEI_MAX_NESTING_LAYERS),
            "nesting_num_layers_minus1 of " << sei.m_nestingNumLayersMinus1 << " exceeds " << SEI_MAX_NESTING_LAYERS - 1);
      // Each nesting layer id is 6 bits, stored as a byte; the check above keeps the loop inside
      // m_nestingLayerId.
      for (uint32_t i = 0; i <= sei.m_nestingNumLayersMinus1; i++)
      {
        sei_read_code(dumpStream, 6, code, "nesting_layer_id");
        sei.m_nestingLayerId[i] = uint8_t(code);
      }
    }
  }

  // Zero bits pad the nesting header to a byte boundary of the payload substream, so each nested
  // message header starts on a whole byte.
  while (m_bitstream->getNumBitsRead() % 8 != 0)
  {
    sei_read_flag(dumpStream, code, "nesting_zero_bit");
  }

  // m_nestingDepth counts open nesting levels across the recursion; a level that finds it at the
  // limit fails before reading any nested message.
  CHECK(m_nestingDepth >= MAX_SCALABLE_NESTING_DEPTH,
        "Scalable nesting SEI messages nested deeper than " << MAX_SCALABLE_NESTING_DEPTH);
  m_nestingDepth++;
  // Leave lowers the depth on every exit from this function, including when a nested message
  // throws, so a failed message cannot leave the count raised.
  struct Leave
  {
    int& depth;
    ~Leave() { depth--; }
  } leave{ m_nestingDepth };
  // Nested messages are read like top-level ones, each from a substream cut from this nesting's
  // payload, until 8 bits or fewer remain; those bits are left to the payload extension reading of
  // the nesting message.
  do
  {
    xReadSEImessage(sei.m_nestedSEIs, nalUnitType, sps, dumpStream);
  } while (m_bitstream->getNumBitsLeft() > 8);

  if (dumpStream)
  {
    (*dumpStream) << "End of scalable nesting SEI message\n";
  }
}

void SEIReader::xParseSEIRegionRefreshInfo(SEIGradualDecodingRefreshInfo& sei, uint32_t payloadSize,
                                           std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei.m_refreshedRegionFlag = sei_read_flag(dumpStream, "refreshed_region_flag");
}

void SEIReader::xParseSEINoDisplay(SEINoDisplay& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  // The message has no payload fields; its presence alone sets the flag.
  sei.m_noDisplay = true;
}

void SEIReader::xParseSEITimeCode(SEITimeCode& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  // Two bits allow at most three clock timestamps.
  sei_read_code(dumpStream, 2, sei.m_numClockTs, "num_clock_ts");
  for (uint32_t i = 0; i < sei.m_numClockTs; i++)
  {
    // A fresh timestamp is made on each iteration, so fields not coded for this entry keep their
    // default values rather than those of the previous entry.
    ClockTimestamp ts;
    ts.m_clockTimeStampFlag = sei_read_flag(dumpStream, "clock_time_stamp_flag");
    if (ts.m_clockTimeStampFlag)
    {
      ts.m_nuitFieldBasedFlag = sei_read_flag(dumpStream, "nuit_field_based_flag");
      sei_read_code(dumpStream, 5, ts.m_countingType, "counting_type");
      ts.m_fullTimestampFlag = sei_read_flag(dumpStream, "full_timestamp_flag");
      ts.m_discontinuityFlag = sei_read_flag(dumpStream, "discontinuity_flag");
      ts.m_cntDroppedFlag    = sei_read_flag(dumpStream, "cnt_dropped_flag");
      sei_read_code(dumpStream, 9, ts.m_nFrames, "n_frames");
      if (ts.m_fullTimestampFlag)
      {
        sei_read_code(dumpStream, 6, ts.m_secondsValue, "seconds_value");
        sei_read_code(dumpStream, 6, ts.m_minutesValue, "minutes_value");
        sei_read_code(dumpStream, 5, ts.m_hoursValue, "hours_value");
      }
      else
      {
        // Without a full timestamp, seconds, minutes and hours are each optional, and each is
        // coded only when the one before it was.
        ts.m_secondsFlag = sei_read_flag(dumpStream, "seconds_flag");
        if (ts.m_secondsFlag)
        {
          sei_read_code(dumpStream, 6, ts.m_secondsValue, "seconds_value");
          ts.m_minutesFlag = sei_read_flag(dumpStream, "minutes_flag");
          if (ts.m_minutesFlag)
          {
            sei_read_code(dumpStream, 6, ts.m_minutesValue, "minutes_value");
            ts.m_hoursFlag = sei_read_flag(dumpStream, "hours_flag");
            if (ts.m_hoursFlag)
            {
              sei_read_code(dumpStream, 5, ts.m_hoursValue, "hours_value");
            }
          }
        }
      }
      // A zero length means no offset value is coded.
      sei_read_code(dumpStream, 5, ts.m_timeOffsetLength, "time_offset_length");
      if (ts.m_timeOffsetLength > 0)
      {
        sei_read_code(dumpStream, ts.m_timeOffsetLength, code, "time_offset_value");
        // Sign and magnitude: the top bit is the sign.
        const uint32_t signBit = 1u << (ts.m_timeOffsetLength - 1);
        // Example: with a length of 5, code 19 (binary 10011) has the sign bit 16 set and gives
        // -3, while code 3 gives 3. The 5-bit length keeps the shift below 31.
        ts.m_timeOffsetValue   = (code & signBit) ? -int(code & (signBit - 1)) : int(code);
      }
    }
    // Copied into the array slot whether or not clock_time_stamp_flag was set.
    sei.m_timeSetArray[i] = ts;
  }
}

void SEIReader::xParseSEIMasteringDisplayColourVolume(SEIMasteringDisplayColourVolume& sei, uint32_t payloadSize,
                                                      std::ostream* dumpStream)
{
  // Each of the six primary coordinates is dumped under its own name; column 0 holds x and column
  // 1 holds y.
  static const char* const names[3][2] = { { "display_primaries_x[0]", "display_primaries_y[0]" },
                                           { "display_primaries_x[1]", "display_primaries_y[1]" },
                                           { "display_primaries_x[2]", "display_primaries_y[2]" } };
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  for (int i = 0; i < 3; i++)
  {
    for (int xy = 0; xy < 2; xy++)
    {
      sei_read_code(dumpStream, 16, code, names[i][xy]);
      sei.m_primaries[i][xy] = uint16_t(code);
    }
  }
  sei_read_code(dumpStream, 16, code, "white_point_x");
  sei.m_whitePoint[0] = uint16_t(code);
  sei_read_code(dumpStream, 16, code, "white_point_y");
  sei.m_whitePoint[1] = uint16_t(code);
  sei_read_code(dumpStream, 32, sei.m_maxDisplayMasteringLuminance, "max_display_mastering_luminance");
  sei_read_code(dumpStream, 32, sei.m_minDisplayMasteringLuminance, "min_display_mastering_luminance");
}

void SEIReader::xParseSEISegmentedRectFramePacking(SEISegmentedRectFramePacking& sei, uint32_t payloadSize,
                                                   std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei.m_segmentedRectFramePackingArrangementCancelFlag =
    sei_read_flag(dumpStream, "segmented_rect_frame_packing_arrangement_cancel_flag");
  if (!sei.m_segmentedRectFramePackingArrangementCancelFlag)
  {
    sei_read_code(dumpStream, 2, sei.m_segmentedRectContentInterpretationType,
                  "segmented_rect_content_interpretation_type");
    sei.m_segmentedRectFramePackingArrangementPersistence =
      sei_read_flag(dumpStream, "segmented_rect_frame_packing_arrangement_persistence");
  }
}

void SEIReader::xParseSEITempMotionConstraintsTileSets(SEITempMotionConstrainedTileSets& sei, uint32_t payloadSize,
                                                       std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei.m_mcAllTilesExactSampleValueMatchFlag =
    sei_read_flag(dumpStream, "mc_all_tiles_exact_sample_value_match_flag");
  sei.m_eachTileOneTileSetFlag = sei_read_flag(dumpStream, "each_tile_one_tile_set_flag");
  // When each tile is its own tile set, no sets are listed; only an optional tier and level
  // follow.
  if (sei.m_eachTileOneTileSetFlag)
  {
    sei.m_maxMcsTierLevelIdcPresentFlag = sei_read_flag(dumpStream, "max_mcs_tier_level_idc_present_flag");
    if (sei.m_maxMcsTierLevelIdcPresentFlag)
    {
      sei.m_maxMctsTierFlag = sei_read_flag(dumpStream, "max_mcts_tier_flag");
      sei_read_code(dumpStream, 8, sei.m_maxMctsLevelIdc, "max_mcts_level_idc");
    }
    return;
  }

  sei.m_limitedTileSetDisplayFlag = sei_read_flag(dumpStream, "limited_tile_set_display_flag");
  sei_read_uvlc(dumpStream, code, "num_sets_in_message_minus1");
  // A set takes at least mcts_id, num_tile_rects_in_set_minus1, one rectangle
  // of two indices and mcts_tier_level_idc_present_flag: five bits.
  const uint64_t numSets = uint64_t(code) + 1;
  xCheckCount(numSets, 5, "num_sets_in_message_minus1 + 1");
  sei.m_tileSets.resize(numSets);
  for (MctsTileSet& set : sei.m_tileSets)
  {
    sei_read_uvlc(dumpStream, set.m_mctsId, "mcts_id");
    if (sei.m_limitedTileSetDisplayFlag)
    {
      set.m_displayTileSetFlag = sei_read_flag(dumpStream, "display_tile_set_flag");
    }
    sei_read_uvlc(dumpStream, code, "num_tile_rects_in_set_minus1");
    const uint64_t numRects = uint64_t(code) + 1;
    // Each rectangle holds two uvlc indices of at least one bit each.
    xCheckCount(numRects, 2, "num_tile_rects_in_set_minus1 + 1");
    set.setNumberOfTileRects(uint32_t(numRects));
    for (int j = 0; j < set.getNumberOfTileRects(); j++)
    {
      sei_read_uvlc(dumpStream, code, "top_left_tile_index");
      set.m_topLeftTileIndex[j] = int(code);
      sei_read_uvlc(dumpStream, code, "bottom_right_tile_index");
      set.m_bottomRightTileIndex[j] = int(code);
    }
    // The per-set exact match flag is coded only when the message-level flag does not already
    // cover all tiles.
    if (!sei.m_mcAllTilesExactSampleValueMatchFlag)
    {
      set.m_exactSampleValueMatchFlag = sei_read_flag(dumpStream, "exact_sample_value_match_flag");
    }
    set.m_mctsTierLevelIdcPresentFlag = sei_read_flag(dumpStream, "mcts_tier_level_idc_present_flag");
    if (set.m_mctsTierLevelIdcPresentFlag)
    {
      set.m_mctsTierFlag = sei_read_flag(dumpStream, "mcts_tier_flag");
      sei_read_code(dumpStream, 8, set.m_mctsLevelIdc, "mcts_level_idc");
    }
  }
}

void SEIReader::xParseSEIChromaResamplingFilterHint(SEIChromaResamplingFilterHint& sei, uint32_t payloadSize,
                                                    std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_code(dumpStream, 8, sei.m_verChromaFilterIdc, "ver_chroma_filter_idc");
  sei_read_code(dumpStream, 8, sei.m_horChromaFilterIdc, "hor_chroma_filter_idc");
  sei.m_verFilteringFieldProcessingFlag = sei_read_flag(dumpStream, "ver_filtering_field_processing_flag");
  // target_format_idc is coded when either direction uses filter idc 1.
  if (sei.m_verChromaFilterIdc == 1 || sei.m_horChromaFilterIdc == 1)
  {
    sei_read_uvlc(dumpStream, sei.m_targetFormatIdc, "target_format_idc");
  }

  // Direction binds each filter vector by reference, so one loop reads the vertical and then the
  // horizontal filters into the message.
  struct Direction
  {
    bool                           present;
    const char*                    numName;
    const char*                    tapName;
    const char*                    coeffName;
    std::vector<std::vector<int>>& filters;
  };
  Direction directions[2] = {
    { sei.m_verChromaFilterIdc == 1, "num_vertical_filters", "ver_tap_length_minus_1", "ver_filter_coeff",
      sei.m_verFilterCoeff },
    { sei.m_horChromaFilterIdc == 1, "num_horizontal_filters", "hor_tap_length_minus_1", "hor_filter_coeff",
      sei.m_horFilterCoeff },
  };
  for (Direction& dir : directions)
  {
    // Filters are coded for a direction only when its filter idc is 1.
    if (!dir.present)
    {
      continue;
    }
    sei_read_uvlc(dumpStream, code, dir.numName);
    // A filter takes at least its tap length and one coefficient.
    xCheckCount(code, 2, dir.numName);
    dir.filters.resize(code);
    for (std::vector<int>& taps : dir.filters)
    {
      sei_read_uvlc(dumpStream, code, dir.tapName);
      // The tap count is taken in 64 bits, so a coded 0xFFFFFFFF cannot wrap to zero taps.
      const uint64_t numTaps = uint64_t(code) + 1;
      xCheckCount(numTaps, 1, dir.tapName);
      taps.resize(numTaps);
      for (int& coeff : taps)
      {
        sei_read_svlc(dumpStream, coeff, dir.coeffName);
      }
    }
  }
}

void SEIReader::xParseSEIKneeFunctionInfo(SEIKneeFunctionInfo& sei, uint32_t payloadSize, std::ostream* dumpStream)
{
  uint32_t code = 0;
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_uvlc(dumpStream, sei.m_kneeFunctionId, "knee_function_id");
  sei.m_kneeFunctionCancelFlag = sei_read_flag(dumpStream, "knee_function_cancel_flag");
  // A cancelling message ends after the id and the cancel flag; no other field is read.
  if (sei.m_kneeFunctionCancelFlag)
  {
    return;
  }
  sei.m_kneeFunctionPersistenceFlag = sei_read_flag(dumpStream, "knee_function_persistence_flag");
  sei_read_code(dumpStream, 32, sei.m_inputDRange, "input_d_range");
  sei_read_code(dumpStream, 32, sei.m_inputDispLuminance, "input_disp_luminance");
  sei_read_code(dumpStream, 32, sei.m_outputDRange, "output_d_range");
  sei_read_code(dumpStream, 32, sei.m_outputDispLuminance, "output_disp_luminance");
  sei_read_uvlc(dumpStream, code, "num_knee_points_minus1");
  sei.m_numKneePointsMinus1 = int(code);
  // The check rejects fewer than two knee points.
  CHECK_AT(sei.m_numKneePointsMinus1 <= 0, "xParseSEIKneeFunctionInfo", SEIREAD_PATH, 1029, "Invali state");
  const uint64_t numPoints = uint64_t(sei.m_numKneePointsMinus1) + 1;
  // Each knee point is an input value and an output value of 10 bits each, 20 bits in all.
  xCheckCount(numPoints, 20, "num_knee_points_minus1 + 1");
  sei.m_inputKneePoint.resize(numPoints);
  sei.m_outputKneePoint.resize(numPoints);
  for (uint64_t i = 0; i < numPoints; i++)
  {
    sei_read_code(dumpStream, 10, code, "input_knee_point");
    sei.m_inputKneePoint[i] = int(code);
    sei_read_code(dumpStream, 10, code, "output_knee_point");
    sei.m_outputKneePoint[i] = int(code);
  }
}

void SEIReader::xReadLut(std::ostream* dumpStream, uint32_t inputBitDepth, uint32_t outputBitDepth, bool pre,
                         uint32_t& numValMinus1, std::vector<ColourRemapLutPoint>& lut)
{
  uint32_t code = 0;
  sei_read_code(dumpStream, 8, code, pre ? "pre_lut_num_val_minus1" : "post_lut_num_val_minus1");
  if (code == 0)
  {
    // No coded pivots: the identity from the full input range to the full output range.
    numValMinus1 = 1;
    lut.resize(2);
    lut[0] = ColourRemapLutPoint();
    // Example: an 8-bit input and a 10-bit output give the end point (255, 1023). numValMinus1 is
    // set to 1 to match the two points, not to the coded 0.
    lut[1].codedValue  = maxValueOfBitDepth(inputBitDepth, "colour remapping input bit depth");
    lut[1].targetValue = maxValueOfBitDepth(outputBitDepth, "colour remapping output bit depth");
    return;
  }
  numValMinus1 = code;
  // Otherwise code + 1 points are read, with the coded value and the target value in turn.
  lut.resize(size_t(code) + 1);
  const uint32_t codedBits  = ((inputBitDepth + 7) / 8) * 8;
  const uint32_t targetBits = ((outputBitDepth + 7) / 8) * 8;
  for (ColourRemapLutPoint& point : lut)
  {
    sei_read_code(dumpStream, codedBits, code, pre ? "pre_lut_coded_value" : "post_lut_coded_value");
    point.codedValue = int(code);
    sei_read_code(dumpStream, targetBits, code, pre ? "pre_lut_target_value" : "post_lut_target_value");
    point.targetValue = int(code);
  }
}

void SEIReader::xParseSEIColourRemappingInfo(SEIColourRemappingInfo& sei, uint32_t payloadSize,
                                             std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_uvlc(dumpStream, sei.m_colourRemapId, "colour_remap_id");
  sei.m_colourRemapCancelFlag = sei_read_flag(dumpStream, "colour_remap_cancel_flag");
  // A cancelling message ends after the id and the cancel flag; no other field is read.
  if (sei.m_colourRemapCancelFlag)
  {
    return;
  }
  sei.m_colourRemapPersistenceFlag = sei_read_flag(dumpStream, "colour_remap_persistence_flag");
  sei.m_colourRemapVideoSignalInfoPresentFlag = sei_read_flag(dumpStream, "colour_remap_video_signal_info_present_flag");
  if (sei.m_colourRemapVideoSignalInfoPresentFlag)
  {
    sei.m_colourRemapFullRangeFlag = sei_read_flag(dumpStream, "colour_remap_full_range_flag");
    sei_read_code(dumpStream, 8, sei.m_colourRemapPrimaries, "colour_remap_primaries");
    sei_read_code(dumpStream, 8, sei.m_colourRemapTransferFunction, "colour_remap_transfer_function");
    sei_read_code(dumpStream, 8, sei.m_colourRemapMatrixCoefficients, "colour_remap_matrix_coefficients");
  }
  // Both bit depths are read before the LUTs because they set the widths of the LUT values.
  sei_read_code(dumpStream, 8, sei.m_colourRemapInputBitDepth, "colour_remap_input_bit_depth");
  sei_read_code(dumpStream, 8, sei.m_colourRemapBitDepth, "colour_remap_bit_depth");

  // The pre LUTs, one for each of the three components, map the input bit depth to the remapped
  // bit depth; the post LUTs below stay in the remapped bit depth.
  for (int c = 0; c < 3; c++)
  {
    xReadLut(dumpStream, sei.m_colourRemapInputBitDepth, sei.m_colourRemapBitDepth, true, sei.m_preLutNumValMinus1[c],
             sei.m_preLut[c]);
  }

  sei.m_colourRemapMatrixPresentFlag = sei_read_flag(dumpStream, "colour_remap_matrix_present_flag");
  if (sei.m_colourRemapMatrixPresentFlag)
  {
    sei_read_code(dumpStream, 4, sei.m_log2MatrixDenom, "log2_matrix_denom");
    for (int row = 0; row < 3; row++)
    {
      for (int col = 0; col < 3; col++)
      {
        // Coefficients are signed and read row by row.
        sei_read_svlc(dumpStream, sei.m_colourRemapCoeffs[row][col], "colour_remap_coeffs");
      }
    }
  }
  else
  {
    // Without a coded matrix the identity is used: a diagonal of 1024 over a denominator of 2^10
    // is 1.0, and every other entry is 0.
    sei.m_log2MatrixDenom = 10;
    for (int row = 0; row < 3; row++)
    {
      for (int col = 0; col < 3; col++)
      {
        sei.m_colourRemapCoeffs[row][col] = row == col ? 1024 : 0;
      }
    }
  }

  for (int c = 0; c < 3; c++)
  {
    xReadLut(dumpStream, sei.m_colourRemapBitDepth, sei.m_colourRemapBitDepth, false, sei.m_postLutNumValMinus1[c],
             sei.m_postLut[c]);
  }
}

void SEIReader::xParseSEIAlternativeTransferCharacteristics(SEIAlternativeTransferCharacteristics& sei,
                                                            uint32_t payloadSize, std::ostream* dumpStream)
{
  writeSEIHeader(sei, dumpStream, payloadSize);
  sei_read_code(dumpStream, 8, sei.m_preferredTransferCharacteristics, "preferred_transfer_characteristics");
}
