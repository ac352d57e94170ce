/*
 * SEIReader extends VLCReader to turn an SEI RBSP into SEI records appended to a caller's list.
 * parseSEImessage takes the bitstream, and xReadSEImessage and xReadPayload then read from the
 * bitstream already set on the reader. xReadPayload gets a payload type and size and returns one
 * record. The per-type xParse methods each fill a record passed by reference, given the payload
 * size. The sei_read_* helpers take a field name and the optional dump stream alongside each value
 * read. xCheckCount guards counts before anything is sized by them.
 */
#pragma once
// Parsing of SEI RBSPs into SEI message records.

#include "VLCReader.h"

#include "CommonLib/NAL.h"
#include "CommonLib/SEI.h"

#include <list>
#include <ostream>

// Forward-declared because this header only passes SPS by const pointer.
class SPS;

class SEIReader : public VLCReader
{
public:
  SEIReader() = default;
  ~SEIReader() override = default;

  // Appends every message of the RBSP at the reader's position to seis.
  // nalUnitType selects the prefix (2) or suffix (anything else) payload set;
  // sps may be null; when dumpStream is given, every message is written to it
  // as text.
  void parseSEImessage(InputBitstream* bitstream, std::list<SEI*>& seis, NalUnitType nalUnitType, const SPS* sps,
                       std::ostream* dumpStream);

protected:
  // Takes no bitstream, so parseSEImessage must have set it on the reader before this is called.
  void xReadSEImessage(std::list<SEI*>& seis, NalUnitType nalUnitType, const SPS* sps, std::ostream* dumpStream);
  // prefix is passed next to nalUnitType so the payload set need not be derived from the NAL type
  // again here.
  SEI* xReadPayload(SEI::PayloadType type, uint32_t payloadSize, bool prefix, NalUnitType nalUnitType, const SPS* sps,
                    std::ostream* dumpStream);
  void xReadPayloadExtension(std::ostream* dumpStream);

  // Buffering period, picture timing and decoding unit info also take the SPS, which may be null
  // as parseSEImessage allows.
  void xParseSEIBufferingPeriod(SEIBufferingPeriod& sei, uint32_t payloadSize, const SPS* sps, std::ostream* dumpStream);
  void xParseSEIPictureTiming(SEIPictureTiming& sei, uint32_t payloadSize, const SPS* sps, std::ostream* dumpStream);
  void xParseSEIuserDataUnregistered(SEIuserDataUnregistered& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIRecoveryPoint(SEIRecoveryPoint& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIToneMappingInfo(SEIToneMappingInfo& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIFramePacking(SEIFramePacking& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIDisplayOrientation(SEIDisplayOrientation& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIGreenMetadataInfo(SEIGreenMetadataInfo& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEISOPDescription(SEISOPDescription& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIActiveParameterSets(SEIActiveParameterSets& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIDecodingUnitInfo(SEIDecodingUnitInfo& sei, uint32_t payloadSize, const SPS* sps, std::ostream* dumpStream);
  void xParseSEITemporalLevel0Index(SEITemporalLevel0Index& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIDecodedPictureHash(SEIDecodedPictureHash& sei, uint32_t payloadSize, std::ostream* dumpStream);
  // Gets the NAL type and SPS of the enclosing message so nested messages are read in the same
  // context; m_nestingDepth counts how deep this goes.
  void xParseSEIScalableNesting(SEIScalableNesting& sei, NalUnitType nalUnitType, uint32_t payloadSize, const SPS* sps,
                                std::ostream* dumpStream);
  void xParseSEIRegionRefreshInfo(SEIGradualDecodingRefreshInfo& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEINoDisplay(SEINoDisplay& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEITimeCode(SEITimeCode& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIMasteringDisplayColourVolume(SEIMasteringDisplayColourVolume& sei, uint32_t payloadSize,
                                             std::ostream* dumpStream);
  void xParseSEISegmentedRectFramePacking(SEISegmentedRectFramePacking& sei, uint32_t payloadSize,
                                          std::ostream* dumpStream);
  void xParseSEITempMotionConstraintsTileSets(SEITempMotionConstrainedTileSets& sei, uint32_t payloadSize,
                                              std::ostream* dumpStream);
  void xParseSEIChromaResamplingFilterHint(SEIChromaResamplingFilterHint& sei, uint32_t payloadSize,
                                           std::ostream* dumpStream);
  void xParseSEIKneeFunctionInfo(SEIKneeFunctionInfo& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIColourRemappingInfo(SEIColourRemappingInfo& sei, uint32_t payloadSize, std::ostream* dumpStream);
  void xParseSEIAlternativeTransferCharacteristics(SEIAlternativeTransferCharacteristics& sei, uint32_t payloadSize,
                                                   std::ostream* dumpStream);

  // Writes the message's header to dumpStream, with payloadSize.
  void writeSEIHeader(SEI& sei, std::ostream* dumpStream, uint32_t payloadSize);

  // Each helper reads one syntax element; name labels the value when it is written to dumpStream.
  void sei_read_code(std::ostream* dumpStream, uint32_t length, uint32_t& value, const char* name);
  void sei_read_uvlc(std::ostream* dumpStream, uint32_t& value, const char* name);
  void sei_read_svlc(std::ostream* dumpStream, int& value, const char* name);
  void sei_read_flag(std::ostream* dumpStream, uint32_t& value, const char* name);
  // Same read as the overload above, returning the flag instead of filling an out-parameter.
  bool sei_read_flag(std::ostream* dumpStream, const char* name);

private:
  // Refuses a count whose entries, at minBitsPerEntry each, cannot fit in
  // what is left of the payload, before anything is sized by it.
  void xCheckCount(uint64_t count, uint32_t minBitsPerEntry, const char* name);
  // numValMinus1 and lut are outputs, filled from bits read at the given input and output bit
  // depths.
  void xReadLut(std::ostream* dumpStream, uint32_t inputBitDepth, uint32_t outputBitDepth, bool pre,
                uint32_t& numValMinus1, std::vector<ColourRemapLutPoint>& lut);

  int m_nestingDepth = 0;   // scalable nestings being parsed
};
