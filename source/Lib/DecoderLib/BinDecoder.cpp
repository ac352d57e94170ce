/*
 * Implements the out-of-line parts of the CABAC engine: starting and finishing a substream,
 * resetting the contexts, multi-bin bypass decoding, level remainders and raw PCM bits. All of
 * them share m_range, m_offset and m_bitCount with the inline bin decoders in the header. init
 * must supply the bitstream before start, and start must run before any bin is decoded.
 */
#include "BinDecoder.h"

#include <algorithm>

BinDecoderBase::BinDecoderBase(const BinProbModel_Std* dummy)
  : Ctx(dummy), m_bitstream(nullptr), m_range(0), m_offset(0), m_bitCount(0)
{
}

void BinDecoderBase::start()
{
  CHECK(m_bitstream->getNumBitsUntilByteAligned() != 0, "Bitstream is not byte aligned.");
  // The range starts at 510 and the offset takes 16 bits from two bytes. The top nine bits are
  // compared with the range, and seven are read ahead.
  m_range           = 510;
  const uint32_t b0 = xReadByte();
  const uint32_t b1 = xReadByte();
  m_offset          = (b0 << 8) + b1;
  // With -8, the next byte is read after eight more bits have been shifted into the offset.
  m_bitCount        = -8;
}

void BinDecoderBase::finish()
{
  uint32_t lastByte;
  m_bitstream->peekPreviousByte(lastByte);
  // The last consumed bit is the stop bit; the rest of its byte is zero alignment.
  CHECK(((lastByte << (8 + m_bitCount)) & 0xFF) != 0x80, "No proper stop/alignment pattern at end of CABAC stream.");
}

void BinDecoderBase::reset(int qp, int initId)
{
  if (m_bpmType == BPM_STD)
  {
    m_ctxStoreStd.init(qp, initId);
  }
  std::fill_n(m_riceStats, 4, 0u);
  start();
}

unsigned BinDecoderBase::decodeBinsEP(unsigned numBins)
{
  if (m_range == 256)
  {
    // At a range of 256 the bypass bins stay aligned, so the bins can be cut straight from the
    // offset bits.
    return decodeAlignedBinsEP(numBins);
  }
  unsigned remBins = numBins;
  unsigned bins    = 0;
  // Whole bytes: eight bins per byte read, the bit count is unchanged.
  while (remBins > 8)
  {
    // The new byte goes right below the bits already held, at 8 + m_bitCount. The range scaled by
    // 2^15 is then halved once per bin, so each bin compares against the next bit position, like a
    // long division of the offset by the range.
    m_offset             = (m_offset << 8) + (xReadByte() << (8 + m_bitCount));
    uint32_t scaledRange = m_range << 15;
    for (int i = 0; i < 8; i++)
    {
      bins += bins;
      scaledRange >>= 1;
      if (m_offset >= scaledRange)
      {
        bins++;
        m_offset -= scaledRange;
      }
    }
    remBins -= 8;
  }
  // The rest, at most eight bins, is shifted in at once. A byte is read only when the count
  // reaches zero, and the range is scaled so that its first halving lines up with the top
  // remaining bin.
  m_bitCount += remBins;
  m_offset <<= remBins;
  if (m_bitCount >= 0)
  {
    m_offset += xReadByte() << m_bitCount;
    m_bitCount -= 8;
  }
  uint32_t scaledRange = m_range << (remBins + 7);
  for (unsigned i = 0; i < remBins; i++)
  {
    bins += bins;
    scaledRange >>= 1;
    if (m_offset >= scaledRange)
    {
      bins++;
      m_offset -= scaledRange;
    }
  }
  return bins;
}

// With the range at 256 every bypass bin is the next bit of the offset.
unsigned BinDecoderBase::decodeAlignedBinsEP(unsigned numBins)
{
  unsigned remBins = numBins;
  unsigned bins    = 0;
  while (remBins > 0)
  {
    const unsigned binsToRead = std::min(remBins, 8u);
    const unsigned binMask    = (1u << binsToRead) - 1;
    const unsigned newBins    = (m_offset >> (15 - binsToRead)) & binMask;
    bins                      = (bins << binsToRead) | newBins;
    m_offset                  = (m_offset << binsToRead) & 0x7FFF;
    remBins -= binsToRead;
    m_bitCount += binsToRead;
    if (m_bitCount >= 0)
    {
      m_offset |= xReadByte() << m_bitCount;
      m_bitCount -= 8;
    }
  }
  return bins;
}

unsigned BinDecoderBase::decodeRemAbsEP(unsigned goRicePar, bool, int maxLog2TrDynamicRange)
{
  const int maxPrefix = 32 - maxLog2TrDynamicRange;
  int       prefix    = 0;
  while (prefix < maxPrefix && decodeBinEP())
  {
    prefix++;
  }
  if (prefix < 5)
  {
    // A prefix below 5 is a plain Rice code with the prefix as quotient. For example, prefix 2,
    // goRicePar 1 and suffix bin 1 give (2 << 1) + 1 = 5.
    return (unsigned(prefix) << goRicePar) + decodeBinsEP(goRicePar);
  }
  // Longer prefixes use an escape of growing length, and a prefix that hit the limit takes
  // maxLog2TrDynamicRange suffix bits. For example, prefix 6 with goRicePar 0 gives ((1 << 1) + 4)
  // = 6 plus one suffix bit.
  const unsigned suffixLength = prefix == maxPrefix ? unsigned(maxLog2TrDynamicRange) : prefix - 5 + goRicePar;
  return (((1u << (prefix - 5)) + 4) << goRicePar) + decodeBinsEP(suffixLength);
}

unsigned BinDecoderBase::decodeBinsPCM(unsigned numBins)
{
  uint32_t bins = 0;
  m_bitstream->read(numBins, bins);
  return bins;
}

// Explicit instantiation that matches the extern template declaration of the header.
template class TBinDecoder<BinProbModel_Std>;
