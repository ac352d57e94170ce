#pragma once
// Bit-level reading and writing of NAL unit payloads, most significant bit of
// each byte first.

#include "TypeDef.h"

#include <cstdint>
#include <vector>

static const char* const BITSTREAM_PATH = "../source/Lib/CommonLib/BitStream";

// Reader of one NAL unit's bits. The FIFO is filled from outside (the byte
// stream reader appends to it, NAL unit reading rewrites it in place); reads
// then move forward only.
class InputBitstream
{
public:
  InputBitstream() = default;
  InputBitstream(const InputBitstream& src) = default;
  InputBitstream& operator=(const InputBitstream& src) = default;
  virtual ~InputBitstream() = default;

  void resetToStart();

  // numBits is 0 to 32; the first bit read is the most significant of value.
  void read(uint32_t numBits, uint32_t& value);
  // Reads without moving; bits past the end read as 0.
  void pseudoRead(uint32_t numBits, uint32_t& value);

  // Whole bytes for the arithmetic decoder, which starts on a byte boundary and
  // never mixes bit reads in: the held bits are ignored.
  void readByte(uint32_t& value)
  {
    CHECK_AT(m_fifoIdx >= m_fifo.size(), "readByte", BITSTREAM_PATH, 174, "FIFO exceeded");
    value = m_fifo[m_fifoIdx++];
  }
  void peekPreviousByte(uint32_t& value) const
  {
    CHECK_AT(m_fifoIdx == 0, "peekPreviousByte", BITSTREAM_PATH, 183, "FIFO empty");
    value = m_fifo[m_fifoIdx - 1];
  }

  uint32_t readOutTrailingBits();
  uint32_t readByteAlignment();

  // A reader over a copy of the next numBits bits; the caller owns it.
  InputBitstream* extractSubstream(uint32_t numBits);

  uint32_t getNumBitsLeft() const { return 8 * uint32_t(m_fifo.size() - m_fifoIdx) + m_numHeldBits; }
  uint32_t getNumBitsUntilByteAligned() const { return m_numHeldBits & 7; }
  uint32_t getNumBitsRead() const { return m_numBitsRead; }
  uint32_t getByteLocation() const { return m_fifoIdx; }

  std::vector<uint8_t>&       getFifo() { return m_fifo; }
  const std::vector<uint8_t>& getFifo() const { return m_fifo; }

  // Positions in the escaped unit (header bytes counted), increasing.
  const std::vector<uint32_t>& getEmulationPreventionBytePositions() const { return m_emulationPreventionBytePositions; }
  void clearEmulationPreventionBytePositions() { m_emulationPreventionBytePositions.clear(); }
  void pushEmulationPreventionBytePosition(uint32_t pos) { m_emulationPreventionBytePositions.push_back(pos); }

private:
  std::vector<uint8_t>  m_fifo;
  std::vector<uint32_t> m_emulationPreventionBytePositions;
  uint32_t              m_fifoIdx      = 0;
  uint32_t              m_numHeldBits  = 0;
  uint8_t               m_heldBits     = 0;
  uint32_t              m_numBitsRead  = 0;
};

// Writer of bits into a byte FIFO.
class OutputBitstream
{
public:
  OutputBitstream()  = default;
  ~OutputBitstream() = default;

  void clear();

  uint8_t* getByteStream() { return m_fifo.data(); }
  const uint8_t* getByteStream() const { return m_fifo.data(); }
  int getByteStreamLength() const { return int(m_fifo.size()); }
  const std::vector<uint8_t>& getFifo() const { return m_fifo; }

  uint32_t getNumberOfWrittenBits() const { return uint32_t(m_fifo.size()) * 8 + m_numHeldBits; }

  // Appends the low numBits bits of bits, most significant first.
  void write(uint32_t bits, uint32_t numBits);
  void writeAlignOne();
  void writeAlignZero();
  void writeByteAlignment();

  void addSubstream(const OutputBitstream* other);
  void insertAt(const OutputBitstream& src, uint32_t pos);

  // Number of 00 00 xx patterns (xx at most 03) that need an emulation
  // prevention byte.
  int countStartCodeEmulations() const;

private:
  std::vector<uint8_t> m_fifo;
  uint32_t             m_numHeldBits = 0;
  uint8_t              m_heldBits    = 0;
};
