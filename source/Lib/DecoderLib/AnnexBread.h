#pragma once
// Reading NAL units from an Annex B byte stream.

#include "CommonLib/TypeDef.h"

#include <cstdint>
#include <istream>
#include <vector>

// Byte reader with a look-ahead of up to four bytes over an opened stream.
// Reading past the end of the stream raises the stream's failure exception.
class InputByteStream
{
public:
  explicit InputByteStream(std::istream& input) : m_numFutureBytes(0), m_futureBytes(0), m_input(&input)
  {
    input.exceptions(std::istream::eofbit | std::istream::badbit);
  }

  // Forgets the look-ahead; needed after every seek of the stream.
  void reset()
  {
    m_numFutureBytes = 0;
    m_futureBytes    = 0;
  }

  // Bytes taken from the stream but not yet from the reader.
  uint32_t lookAheadBytes() const { return m_numFutureBytes; }

  // True when the stream ends before n (at most 4) bytes are available; the
  // bytes read to find out stay in the look-ahead.
  bool endsBeforeNBytes(uint32_t n)
  {
    try
    {
      while (m_numFutureBytes < n)
      {
        char c;
        m_input->get(c);
        m_futureBytes = (m_futureBytes << 8) | uint8_t(c);
        m_numFutureBytes++;
      }
    }
    catch (const std::ios_base::failure&)
    {
      return true;
    }
    return false;
  }

  // The next n bytes, big-endian, without taking them; only after
  // endsBeforeNBytes(n) returned false.
  uint32_t peekBytes(uint32_t n) const
  {
    const uint32_t unwanted = m_numFutureBytes - n;
    const uint32_t value    = unwanted == 0 ? m_futureBytes : m_futureBytes >> (8 * unwanted);
    return n == 4 ? value : value & ((1u << (8 * n)) - 1);
  }

  uint8_t takeByte()
  {
    if (m_numFutureBytes > 0)
    {
      m_numFutureBytes--;
      const uint32_t shift = 8 * m_numFutureBytes;
      const uint8_t  value = uint8_t(m_futureBytes >> shift);
      m_futureBytes        = shift == 0 ? 0 : m_futureBytes & ((1u << shift) - 1);
      return value;
    }
    char c;
    m_input->get(c);
    return uint8_t(c);
  }

  uint32_t takeBytes(uint32_t n)
  {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; i++)
    {
      value = (value << 8) | takeByte();
    }
    return value;
  }

private:
  uint32_t      m_numFutureBytes;   // 0 to 4
  uint32_t      m_futureBytes;      // oldest byte in the most significant occupied position
  std::istream* m_input;
};

// Byte counts of the parts of one unit's byte-stream syntax.
struct AnnexBStats
{
  uint32_t m_leadingZeroBytes     = 0;
  uint32_t m_zeroByteBytes        = 0;
  uint32_t m_startCodePrefixBytes = 0;
  uint32_t m_nalUnitBytes         = 0;
  uint32_t m_trailingZeroBytes    = 0;
};

// Appends the next NAL unit, still escaped, to nalUnit. Returns false when the
// unit ended at the next start code (which then sits in the look-ahead), true
// when the stream ended or the byte-stream syntax was broken; in the latter
// case the next call resumes after the offending byte.
bool byteStreamNALUnit(InputByteStream& bs, std::vector<uint8_t>& nalUnit, AnnexBStats& stats);
