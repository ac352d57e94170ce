/*
 * Writes and reads bits most significant first over a byte vector. The writer appends complete
 * bytes to m_fifo and keeps up to seven pending bits in the top of m_heldBits. The reader loads
 * whole bytes on demand and keeps the unread low bits of the last loaded byte in m_heldBits. In
 * both, m_numHeldBits counts the held bits. Substream helpers move bits between streams through
 * the same read and write paths, so they work at any alignment.
 */
#include "BitStream.h"

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------------------
// OutputBitstream

void OutputBitstream::clear()
{
  m_fifo.clear();
  m_numHeldBits = 0;
  m_heldBits    = 0;
}

void OutputBitstream::write(uint32_t bits, uint32_t numBits)
{
  CHECK_AT(numBits > 32, "write", BITSTREAM_PATH, 112, "Number of bits is exceeds '32'");
  // Bits above numBits must be zero, or they would corrupt the bytes already held.
  CHECK_AT(numBits != 32 && (bits & (~0u << numBits)) != 0, "write", BITSTREAM_PATH, 113, "Unsupported parameters");

  // Example: with 3 bits held, writing 7 bits gives a total of 10. One byte goes out, made of the
  // 3 held bits over the top 5 new bits, and nextHeld keeps the low 2 new bits at the top.
  const uint32_t total    = numBits + m_numHeldBits;
  const uint32_t h        = total & 7;
  const uint8_t  nextHeld = uint8_t(bits << (8 - h));

  if (total < 8)
  {
    m_heldBits |= nextHeld;
    m_numHeldBits = h;
    return;
  }

  // The held bits go on top of the new ones; 64 bits keep the shift of a
  // 32-bit write on an aligned writer defined.
  const uint64_t word = (uint64_t(m_heldBits) << ((numBits - h) & ~7u)) | (bits >> h);
  for (uint32_t n = total >> 3; n > 0; n--)
  {
    m_fifo.push_back(uint8_t(word >> (8 * (n - 1))));
  }
  m_heldBits    = nextHeld;
  m_numHeldBits = h;
}

void OutputBitstream::writeAlignOne()
{
  // Pads with 0 to 7 one bits; when already aligned, it writes nothing.
  const uint32_t numBits = (8 - m_numHeldBits) & 7;
  write((1u << numBits) - 1, numBits);
}

void OutputBitstream::writeAlignZero()
{
  if (m_numHeldBits == 0)
  {
    return;
  }
  // Held bits are kept zero-padded below, so the partial byte can be pushed as it is.
  m_fifo.push_back(m_heldBits);
  m_heldBits    = 0;
  m_numHeldBits = 0;
}

void OutputBitstream::writeByteAlignment()
{
  write(1, 1);
  writeAlignZero();
}

void OutputBitstream::addSubstream(const OutputBitstream* other)
{
  // Going through write places the other stream's bytes correctly even when this writer is
  // mid-byte; its held bits are appended last.
  for (uint8_t byte : other->m_fifo)
  {
    write(byte, 8);
  }
  const uint32_t n = other->m_numHeldBits & 7;
  if (n > 0)
  {
    write(other->m_heldBits >> (8 - n), n);
  }
}

void OutputBitstream::insertAt(const OutputBitstream& src, uint32_t pos)
{
  // pos counts bytes. This writer's own held bits stay pending at the end.
  CHECK_AT((src.m_numHeldBits & 7) != 0, "insertAt", BITSTREAM_PATH, 322, "Number of written bits is not a multiple of 8");
  CHECK(pos > m_fifo.size(), "Insert position lies past the end of the bitstream");
  m_fifo.insert(m_fifo.begin() + pos, src.m_fifo.begin(), src.m_fifo.end());
}

int OutputBitstream::countStartCodeEmulations() const
{
  int          count = 0;
  const size_t size  = m_fifo.size();
  size_t       i     = 0;
  while (i + 2 < size)
  {
    // After a pair of zero bytes, the scan moves two bytes on, so 00 00 00 00 01 counts two
    // emulations.
    if (m_fifo[i] == 0 && m_fifo[i + 1] == 0)
    {
      if (m_fifo[i + 2] <= 3)
      {
        count++;
      }
      i += 2;
    }
    else
    {
      i++;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// InputBitstream

void InputBitstream::resetToStart()
{
  m_fifoIdx     = 0;
  m_numHeldBits = 0;
  m_heldBits    = 0;
  m_numBitsRead = 0;
}

void InputBitstream::read(uint32_t numBits, uint32_t& value)
{
  CHECK_AT(numBits > 32, "read", BITSTREAM_PATH, 256, "Too many bits read");

  m_numBitsRead += numBits;

  if (numBits <= m_numHeldBits)
  {
    // The mask keeps numBits low bits; numBits is at most 7 here, since it does not exceed the
    // held count.
    value = (uint32_t(m_heldBits) >> (m_numHeldBits - numBits)) & ~(0xFFu << numBits);
    m_numHeldBits -= numBits;
    return;
  }

  const uint32_t r = numBits - m_numHeldBits;   // 1 to 32 bits still to come
  // With r = 32 nothing is held, so the held part is 0; shifting by 32 would be undefined.
  const uint32_t top = r == 32 ? 0 : (uint32_t(m_heldBits) & ~(0xFFu << m_numHeldBits)) << r;

  // r from 1 to 8 loads one byte, and 9 to 16 loads two. Example: r = 10 loads two bytes, and 6 of
  // their bits stay held.
  const uint32_t k = (r - 1) >> 3;   // bytes to load, minus one
  // Raises before any state changes beyond the bit counter.
  CHECK_AT(size_t(m_fifoIdx) + k >= m_fifo.size(), "read", BITSTREAM_PATH, 293, "Exceeded FIFO size");

  uint32_t word = 0;
  switch (k)
  {
  case 3: word = (word << 8) | m_fifo[m_fifoIdx++]; // fall through
  case 2: word = (word << 8) | m_fifo[m_fifoIdx++]; // fall through
  case 1: word = (word << 8) | m_fifo[m_fifoIdx++]; // fall through
  case 0: word = (word << 8) | m_fifo[m_fifoIdx++]; break;
  }

  const uint32_t h = (32 - r) & 7;
  value         = top | (word >> h);
  m_numHeldBits = h;
  // Only the low h bits of this byte are unread.
  m_heldBits    = uint8_t(word);
}

void InputBitstream::pseudoRead(uint32_t numBits, uint32_t& value)
{
  if (numBits > 32)
  {
    read(numBits, value);   // raises before anything changes
  }
  const uint32_t savedFifoIdx     = m_fifoIdx;
  const uint8_t  savedHeldBits    = m_heldBits;
  const uint32_t savedNumHeldBits = m_numHeldBits;

  // Near the end, only the remaining bits are read and zeros are filled in below them. Example:
  // with 3 bits left and 8 asked, 3 are read and shifted left by 5.
  const uint32_t n = std::min(numBits, getNumBitsLeft());
  read(n, value);
  const uint32_t missing = numBits - n;
  value = missing >= 32 ? 0 : value << missing;

  // The byte position and held bits are restored, so the next read sees the same bits.
  m_fifoIdx     = savedFifoIdx;
  m_heldBits    = savedHeldBits;
  m_numHeldBits = savedNumHeldBits;
}

uint32_t InputBitstream::readOutTrailingBits()
{
  uint32_t count = 0;
  uint32_t bit   = 0;
  // Stops at the next byte boundary or at the end of the data and returns how many bits it
  // dropped.
  while (getNumBitsLeft() > 0 && getNumBitsUntilByteAligned() != 0)
  {
    read(1, bit);
    count++;
  }
  return count;
}

uint32_t InputBitstream::readByteAlignment()
{
  uint32_t code = 0;
  read(1, code);
  CHECK_AT(code != 1, "readByteAlignment", BITSTREAM_PATH, 399, "Code is not '1'");

  const uint32_t numBits = getNumBitsUntilByteAligned();
  if (numBits > 0)
  {
    read(numBits, code);
    CHECK_AT(code != 0, "readByteAlignment", BITSTREAM_PATH, 406, "Code not '0'");
  }
  // Counts the one bit as well as the zero padding.
  return numBits + 1;
}

InputBitstream* InputBitstream::extractSubstream(uint32_t numBits)
{
  // The size comes from the bitstream (entry points, SEI payload sizes): a
  // substream is never allowed to reach past the data it is cut from.
  CHECK(numBits > getNumBitsLeft(), "Substream of " << numBits << " bits exceeds the " << getNumBitsLeft() << " bits left");

  // Ownership of the new stream passes to the caller.
  std::unique_ptr<InputBitstream> sub(new InputBitstream);
  std::vector<uint8_t>&           buf = sub->m_fifo;
  buf.reserve((size_t(numBits) + 7) >> 3);
  const uint32_t numBytes = numBits >> 3;

  // When the reader is aligned, whole bytes are copied directly. Otherwise each byte has to be
  // reassembled through read.
  if (m_numHeldBits == 0)
  {
    const uint32_t m = std::min<uint32_t>(numBytes, uint32_t(m_fifo.size()) - m_fifoIdx);
    buf.insert(buf.end(), m_fifo.begin() + m_fifoIdx, m_fifo.begin() + m_fifoIdx + m);
    m_fifoIdx += m;
    buf.resize(numBytes, 0);
  }
  else
  {
    uint32_t byte = 0;
    for (uint32_t i = 0; i < numBytes; i++)
    {
      read(8, byte);
      buf.push_back(uint8_t(byte));
    }
  }

  const uint32_t tail = numBits & 7;
  if (tail > 0)
  {
    uint32_t bits = 0;
    read(tail, bits);
    // Leftover bits go to the top of a final byte, zero-padded below, as this class's reader
    // expects.
    buf.push_back(uint8_t(bits << (8 - tail)));
  }
  return sub.release();
}
