/*
 * Implements the bit-level reads of VLCReader on its current m_bitstream: fixed-length codes,
 * Exp-Golomb ue(v) and se(v), flags and RBSP trailing bits. HLSyntaxReader helpers then test for a
 * terminating bit, trailing zero bytes and more RBSP data. The access unit delimiter and filler
 * data readers set the bitstream first and then use these primitives. Every read advances the
 * shared bitstream, so the order of calls is the order of the syntax. Malformed input raises
 * through CHECK_AT or THROW_AT.
 */
#include "VLCReader.h"

#include "HLSyntaxReader.h"

#include "CommonLib/CommonDef.h"

// Passed as the location to every CHECK_AT and THROW_AT in this file.
static const char* const VLCREADER_PATH = "../source/Lib/DecoderLib/VLCReader";

void VLCReader::xReadCode(uint32_t length, uint32_t& value)
{
  CHECK_AT(length == 0, "xReadCode", VLCREADER_PATH, 116, "Reading a code of lenght '0'");
  m_bitstream->read(length, value);
}

// Counts leading zeros up to the first 1, then reads that many suffix bits; a leading 1 gives
// prefix 0 and suffix 0. For bits 00101, prefix is 2 and suffix is 1.
void VLCReader::xReadExpGolomb(uint32_t& prefixLength, uint32_t& suffix)
{
  prefixLength = 0;
  suffix       = 0;
  uint32_t bit = 0;
  m_bitstream->read(1, bit);
  if (bit == 1)
  {
    return;
  }
  // A prefix longer than 32 zeros ends in "Too many bits read" when its
  // suffix is read; every zero costs a bit, so the loop ends at the end of
  // the data.
  do
  {
    m_bitstream->read(1, bit);
    prefixLength++;
  } while (bit == 0);
  m_bitstream->read(prefixLength, suffix);
}

void VLCReader::xReadUvlc(uint32_t& value)
{
  uint32_t prefixLength = 0;
  uint32_t suffix       = 0;
  xReadExpGolomb(prefixLength, suffix);
  // 32-bit arithmetic with the shift count modulo 32: 32 zeros give the suffix alone.
  value = ((1u << (prefixLength & 31)) - 1) + suffix;
}

void VLCReader::xReadSvlc(int& value)
{
  uint32_t prefixLength = 0;
  uint32_t suffix       = 0;
  xReadExpGolomb(prefixLength, suffix);
  // For codeNum 4, k is 5, which is odd, so value is -2; for codeNum 3, k is 4, giving +2.
  const uint32_t k    = (1u << (prefixLength & 31)) + suffix;   // ue(v) + 1
  const uint32_t half = k >> 1;
  value = (k & 1) ? -int(half) : int(half);
}

void VLCReader::xReadFlag(uint32_t& value)
{
  m_bitstream->read(1, value);
}

// A stop bit of 1 must come first, then zeros up to the byte boundary.
void VLCReader::xReadRbspTrailingBits()
{
  uint32_t bit = 0;
  xReadFlag(bit);
  CHECK_AT(bit != 1, "xReadRbspTrailingBits", VLCREADER_PATH, 215, "Trailing bit not '1'");
  while (m_bitstream->getNumBitsUntilByteAligned() != 0)
  {
    xReadFlag(bit);
    CHECK_AT(bit != 0, "xReadRbspTrailingBits", VLCREADER_PATH, 220, "Alignment bit is not '0'");
  }
}

// Reads up to maxSymbol bits, stopping at the first 0. With maxSymbol 3, bits 1,0 give 1, and bits
// 1,1,1 give 3 with no terminating 0 read.
uint32_t HLSyntaxReader::truncatedUnaryEqProb(int maxSymbol)
{
  uint32_t bit = 0;
  for (int i = 0; i < maxSymbol; i++)
  {
    xReadFlag(bit);
    if (bit == 0)
    {
      return uint32_t(i);
    }
  }
  return uint32_t(maxSymbol);
}

void HLSyntaxReader::parseTerminatingBit(uint32_t& bit)
{
  bit = 0;
  const uint32_t numBits = m_bitstream->getNumBitsLeft();
  // Only 1 to 8 bits left can be the terminating pattern: with 3 left, value 0b100 equals 1<<2, so
  // bit is 1.
  if (numBits > 0 && numBits <= 8)
  {
    uint32_t value = 0;
    m_bitstream->pseudoRead(numBits, value);
    bit = value == (1u << (numBits - 1)) ? 1 : 0;
  }
}

void HLSyntaxReader::parseRemainingBytes(bool noTrailingBytesExpected)
{
  if (noTrailingBytesExpected)
  {
    CHECK_AT(m_bitstream->getNumBitsLeft() != 0, "parseRemainingBytes", VLCREADER_PATH, 2561,
             "Bits left although no bits expected");
    return;
  }
  uint32_t byte = 0;
  // Each remaining byte must be zero; the first nonzero byte is reported and thrown.
  while (m_bitstream->getNumBitsLeft() != 0)
  {
    m_bitstream->readByte(byte);
    if (byte != 0)
    {
      msg(ERROR, "Trailing byte should be 0, but has value %02x\n", byte);
      THROW_AT("parseRemainingBytes", VLCREADER_PATH, 2571, "Invalid trailing '0' byte");
    }
  }
}

bool HLSyntaxReader::xMoreRbspData()
{
  const uint32_t numBits = m_bitstream->getNumBitsLeft();
  // The stop bit plus alignment zeros never exceed 8 bits, so more than 8 left means data remains.
  if (numBits > 8)
  {
    return true;
  }
  uint32_t value = 0;
  m_bitstream->pseudoRead(numBits, value);

  // Drop the alignment zeros; what precedes the stop bit is data.
  int remaining = int(numBits);
  // For 0b10100, two zeros are dropped, leaving 3 bits, so data remains; for 0b10000 only the stop
  // bit is left, so none does.
  while (remaining > 0 && (value & 1) == 0)
  {
    value >>= 1;
    remaining--;
  }
  CHECK_AT(remaining <= 0, "xMoreRbspData", VLCREADER_PATH, 2806, "Negative number of bits");
  return remaining > 1;
}

void AUDReader::parseAccessUnitDelimiter(InputBitstream* bitstream, uint32_t& picType)
{
  setBitstream(bitstream);
  xReadCode(3, picType);
  xReadRbspTrailingBits();
}

void FDReader::parseFillerData(InputBitstream* bitstream, uint32_t& fdSize)
{
  setBitstream(bitstream);
  fdSize = 0;
  uint32_t byte = 0;
  // Stops with the last byte unread so it can be checked as trailing bits: for FF FF 80, fdSize
  // becomes 2.
  while (m_bitstream->getNumBitsLeft() > 8)
  {
    xReadCode(8, byte);
    CHECK_AT(byte != 0xFF, "parseFillerData", VLCREADER_PATH, 249, "Invalid filler data : not '0xff'");
    fdSize++;
  }
  xReadRbspTrailingBits();
}
