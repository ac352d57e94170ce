/*
 * Writes NAL units and their payloads for tests. The syntax-element writers put fixed-length and
 * exp-Golomb codes into an OutputBitstream. NalWriter starts each unit with the two header bytes
 * and takes the RBSP through rbsp(). escapeRbsp adds the emulation-prevention bytes, and
 * appendToByteStream adds the start code. A unit is built by writing its RBSP, closing it with
 * writeRbspTrailingBits and then taking escaped(). SEI units are built the same way around their
 * 0xFF-extended messages.
 */
#include "support/NalWriter.h"

void writeCode(OutputBitstream& bs, uint64_t value, uint32_t numBits)
{
  // Values wider than 32 bits go out in two writes, high part first. For 40 bits, value >> 32 is
  // written in 8 bits and then the low 32 bits. Narrower widths are masked so that stray high bits
  // of value never reach the stream.
  if (numBits > 32)
  {
    bs.write(uint32_t(value >> 32), numBits - 32);
    numBits = 32;
  }
  bs.write(uint32_t(numBits == 32 ? value : value & ((uint64_t(1) << numBits) - 1)), numBits);
}

void writeFlag(OutputBitstream& bs, bool value)
{
  bs.write(value ? 1 : 0, 1);
}

void writeUvlc(OutputBitstream& bs, uint32_t value)
{
  // Computed in 64 bits, so that 0xFFFFFFFF gives 2^32 instead of wrapping to 0. numZeros ends as
  // the index of codeNum's top bit. For value 3, codeNum is 4 and numZeros is 2, and the code is
  // 00 then 100.
  const uint64_t codeNum = uint64_t(value) + 1;
  uint32_t       numZeros = 0;
  while ((codeNum >> (numZeros + 1)) != 0)
  {
    numZeros++;
  }
  writeCode(bs, 0, numZeros);
  writeCode(bs, codeNum, numZeros + 1);
}

void writeSvlc(OutputBitstream& bs, int32_t value)
{
  const int64_t v = value;
  // Positive values map to odd code numbers and the rest to even ones. For example, 2 gives 3, -2
  // gives 4 and 0 gives 0.
  writeUvlc(bs, uint32_t(v <= 0 ? -2 * v : 2 * v - 1));
}

void writeRbspTrailingBits(OutputBitstream& bs)
{
  // The stop bit is written even when the stream is already aligned, so an aligned RBSP gains a
  // whole 0x80 byte.
  bs.write(1, 1);
  bs.writeAlignZero();
}

std::vector<uint8_t> escapeRbsp(const std::vector<uint8_t>& rbsp, std::vector<uint32_t>* positions)
{
  std::vector<uint8_t> out;
  auto                 insertEscape = [&] {
    if (positions)
    {
      positions->push_back(uint32_t(out.size()));
    }
    out.push_back(3);
  };
  // zeros counts the zero bytes just pushed since the last escape. Tracing 00 00 00 00 gives 00 00
  // 03 00 00 03, with positions 2 and 5 (indices in the output, not the input).
  int zeros = 0;
  for (uint8_t b : rbsp)
  {
    if (zeros == 2 && b <= 3)
    {
      insertEscape();
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (zeros == 2)
  {
    insertEscape();
  }
  return out;
}

std::vector<uint8_t> escapedUnit(NalUnitType type, const OutputBitstream& rbsp, int temporalId)
{
  NalWriter nal(type, temporalId);
  // Each byte of the finished RBSP is written after a fresh header, so the result differs from the
  // RBSP only by the header and the escapes.
  for (uint8_t b: rbsp.getFifo())
  {
    writeCode(nal.rbsp(), b, 8);
  }
  return nal.escaped();
}

std::vector<uint8_t> nalUnitHeader(uint32_t zeroTidRequiredFlag, uint32_t temporalIdPlus1, uint32_t typeLsb,
                                   uint32_t layerIdPlus1, uint32_t reservedZeroBit)
{
  OutputBitstream bs;
  bs.write(zeroTidRequiredFlag, 1);
  bs.write(temporalIdPlus1, 3);
  bs.write(typeLsb, 4);
  bs.write(layerIdPlus1, 7);
  bs.write(reservedZeroBit, 1);
  return bs.getFifo();
}

NalWriter::NalWriter(NalUnitType type, int temporalId, uint32_t layerId)
{
  // The bits of the type above the low four go to the one-bit field and the low four go to
  // typeLsb. The temporal and layer ids are written plus one.
  for (uint8_t b : nalUnitHeader(uint32_t(type) >> 4, uint32_t(temporalId + 1), uint32_t(type) & 15, layerId + 1))
  {
    m_bs.write(b, 8);
  }
}

std::vector<uint8_t> NalWriter::unescaped() const
{
  // The CHECK fails when the written bit count is not a multiple of 8.
  CHECK(m_bs.getNumberOfWrittenBits() % 8 != 0, "The RBSP of a NAL unit must end on a byte boundary");
  return m_bs.getFifo();
}

void appendToByteStream(std::vector<uint8_t>& stream, const std::vector<uint8_t>& escapedUnit, bool fourByteStartCode)
{
  // With the flag the start code is 00 00 00 01, otherwise 00 00 01.
  if (fourByteStartCode)
  {
    stream.push_back(0);
  }
  stream.insert(stream.end(), { 0, 0, 1 });
  stream.insert(stream.end(), escapedUnit.begin(), escapedUnit.end());
}

static void writeFfExtended(OutputBitstream& bs, uint32_t value)
{
  // Each full step of 255 writes an 0xFF byte, and the remainder below 255 ends the value. For
  // example, 300 gives FF 2D and 255 gives FF 00.
  while (value >= 0xFF)
  {
    bs.write(0xFF, 8);
    value -= 0xFF;
  }
  bs.write(value, 8);
}

void writeSeiMessage(OutputBitstream& bs, uint32_t payloadType, const std::vector<uint8_t>& payload)
{
  writeFfExtended(bs, payloadType);
  writeFfExtended(bs, uint32_t(payload.size()));
  for (uint8_t b : payload)
  {
    bs.write(b, 8);
  }
}

std::vector<uint8_t> seiPayloadBytes(const OutputBitstream& payload)
{
  // The payload is copied, so the caller's stream stays as it was. A payload that is already
  // aligned gets no extra bits.
  OutputBitstream bs = payload;
  if (bs.getNumberOfWrittenBits() % 8 != 0)
  {
    writeRbspTrailingBits(bs);
  }
  return bs.getFifo();
}

std::vector<uint8_t> makeSeiNalUnit(NalUnitType type,
                                    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& messages)
{
  NalWriter nal(type);
  for (const auto& message : messages)
  {
    writeSeiMessage(nal.rbsp(), message.first, message.second);
  }
  // One set of trailing bits closes the whole RBSP after the messages, which follow each other
  // directly.
  writeRbspTrailingBits(nal.rbsp());
  return nal.escaped();
}
