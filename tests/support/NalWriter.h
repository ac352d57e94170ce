#pragma once
// Test support: writes NAL units and Annex B byte streams bit by bit, written
// from the syntax independently of the readers under test.

#include "CommonLib/BitStream.h"
#include "CommonLib/NAL.h"

#include <cstdint>
#include <vector>

// Syntax-element writers on an OutputBitstream.
void writeCode(OutputBitstream& bs, uint64_t value, uint32_t numBits);   // u(n), any n up to 64
void writeFlag(OutputBitstream& bs, bool value);                         // u(1)
void writeUvlc(OutputBitstream& bs, uint32_t value);                     // ue(v)
void writeSvlc(OutputBitstream& bs, int32_t value);                      // se(v)
void writeRbspTrailingBits(OutputBitstream& bs);                         // stop bit, then zeros to the byte boundary

// Inserts an emulation-prevention byte wherever two zero bytes are followed
// by a byte of 0 to 3, and after a unit that ends in two zero bytes. The
// positions of the inserted bytes in the result go to positions when given.
std::vector<uint8_t> escapeRbsp(const std::vector<uint8_t>& rbsp, std::vector<uint32_t>* positions = nullptr);

// One NAL unit: the two header bytes, then the RBSP written through
// rbsp(); escaped() gives the bytes as they stand in a byte stream.
class NalWriter
{
public:
  explicit NalWriter(NalUnitType type, int temporalId = 0, uint32_t layerId = 0);

  OutputBitstream& rbsp() { return m_bs; }
  // The unescaped unit; the RBSP must be byte-complete.
  std::vector<uint8_t> unescaped() const;
  std::vector<uint8_t> escaped() const { return escapeRbsp(unescaped()); }

private:
  OutputBitstream m_bs;
};

// A whole unit of the type holding the byte-complete RBSP, escaped.
std::vector<uint8_t> escapedUnit(NalUnitType type, const OutputBitstream& rbsp, int temporalId = 0);

// The header bytes of a unit, with every field free (also invalid values).
std::vector<uint8_t> nalUnitHeader(uint32_t zeroTidRequiredFlag, uint32_t temporalIdPlus1, uint32_t typeLsb,
                                   uint32_t layerIdPlus1, uint32_t reservedZeroBit = 0);

// Appends a start code (with the leading zero_byte when fourByteStartCode)
// and the escaped unit.
void appendToByteStream(std::vector<uint8_t>& stream, const std::vector<uint8_t>& escapedUnit,
                        bool fourByteStartCode = true);

// sei_message(): payload type and size in 0xFF-extended bytes, then the payload.
void writeSeiMessage(OutputBitstream& bs, uint32_t payloadType, const std::vector<uint8_t>& payload);
// A payload's bytes; a payload that does not end on a byte boundary gets its
// payload_bit_equal_to_one and zero bits.
std::vector<uint8_t> seiPayloadBytes(const OutputBitstream& payload);
// A whole SEI NAL unit (escaped) holding the given (type, payload) messages.
std::vector<uint8_t> makeSeiNalUnit(NalUnitType type,
                                    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& messages);
