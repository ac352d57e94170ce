/*
 * Arithmetic-codes bins into an OutputBitstream. start resets the low and range registers, and
 * reset also reinitialises the context models. The encode calls shift bits into m_low, and
 * whenever fewer than 12 bits are left, xWriteOut moves the top byte out. A byte that a later
 * carry could still change is held back together with any following run of 0xFF bytes. finish
 * flushes the held bytes and the low register, and finishSubstream adds the alignment.
 */
#include "support/BinEncoder.h"

#include <algorithm>

// The typed null only selects the Ctx constructor for the standard probability models, whose store
// encodeBin indexes.
BinEncoder::BinEncoder() : Ctx(static_cast<const BinProbModel_Std*>(nullptr))
{
}

void BinEncoder::start()
{
  m_low              = 0;
  m_range            = 510;
  // Bits the low register can take before xTestAndWriteOut (below 12) emits the first byte.
  m_bitsLeft         = 23;
  m_bufferedByte     = 0xFF;
  // No byte is held back yet; m_bufferedByte counts only once this is nonzero.
  m_numBufferedBytes = 0;
  m_fracBits         = 0;
}

void BinEncoder::reset(int qp, int initId)
{
  m_ctxStoreStd.init(qp, initId);
  std::fill_n(m_riceStats, 4, 0u);
  start();
}

// The decoder takes the most probable symbol from the lower part of the range.
void BinEncoder::encodeBin(unsigned bin, unsigned ctxId)
{
  BinProbModel_Std& model = m_ctxStoreStd[ctxId];
  m_fracBits += model.getFracBitsArray().intBits[bin != 0];
  // The MPS keeps the lower range - lps part with low unchanged; the LPS adds that part to low and
  // keeps lps.
  const uint32_t    lps   = model.getLPS(m_range);
  m_range -= lps;
  if (bin != model.mps())
  {
    // Shifts until the range is back at 256 or more; an lps of 6 needs 6, giving 384.
    const unsigned numBits = BinProbModel_Std::getRenormBitsLPS(lps);
    m_bitsLeft -= numBits;
    m_low   = (m_low + m_range) << numBits;
    m_range = lps << numBits;
    xTestAndWriteOut();
  }
  else if (m_range < 256)
  {
    m_low <<= 1;
    m_range <<= 1;
    m_bitsLeft--;
    xTestAndWriteOut();
  }
  // Updated last, so both the coding and the cost use the state before this bin.
  model.update(bin);
}

void BinEncoder::encodeBinEP(unsigned bin)
{
  m_fracBits += ONE_BIN_BITS;
  m_low <<= 1;
  if (bin)
  {
    // Bypass keeps the range: doubling low and adding range for a 1 splits the doubled range into
    // two equal halves.
    m_low += m_range;
  }
  m_bitsLeft--;
  xTestAndWriteOut();
}

void BinEncoder::encodeBinsEP(unsigned bins, unsigned numBins)
{
  m_fracBits += uint64_t(numBins) * ONE_BIN_BITS;
  // Eight bins at a time, each chunk followed by a write-out check; for 11 bins of 0x5A3, the
  // chunk is (0x5A3 >> 3) & 0xFF = 0xB4 and the rest is 0x5A3 & 7 = 3.
  while (numBins > 8)
  {
    numBins -= 8;
    const unsigned pattern = (bins >> numBins) & 0xFF;
    m_low                  = (m_low << 8) + m_range * pattern;
    m_bitsLeft -= 8;
    xTestAndWriteOut();
  }
  const unsigned rest = bins & ((1u << numBins) - 1);
  m_low               = (m_low << numBins) + m_range * rest;
  m_bitsLeft -= numBins;
  xTestAndWriteOut();
}

void BinEncoder::encodeRemAbsEP(unsigned value, unsigned goRicePar, int maxLog2TrDynamicRange)
{
  // A dynamic range of 15 allows prefixes of up to 17 ones.
  const int maxPrefix = 32 - maxLog2TrDynamicRange;
  // Small values use a unary prefix of value >> k ones, a 0, then k suffix bits; k = 1 and value 7
  // give 1,1,1,0,1.
  if ((value >> goRicePar) < 5u)
  {
    const unsigned prefix = value >> goRicePar;
    for (unsigned i = 0; i < prefix; i++)
    {
      encodeBinEP(1);
    }
    if (int(prefix) < maxPrefix)
    {
      encodeBinEP(0);
    }
    encodeBinsEP(value & ((1u << goRicePar) - 1), goRicePar);
    return;
  }
  // Prefix p >= 5 covers [(2^(p - 5) + 4) << k, (2^(p - 4) + 4) << k) with a
  // (p - 5 + k)-bit suffix; the longest prefix takes a full-range suffix.
  int prefix = 5;
  // For k = 0 and value 10, the loop passes 6 and 8 and stops at 12, giving prefix 7, a 2-bit
  // suffix and the suffix value 10 - 8 = 2.
  while (prefix < maxPrefix && value >= (((1u << (prefix - 4)) + 4) << goRicePar))
  {
    prefix++;
  }
  for (int i = 0; i < prefix; i++)
  {
    encodeBinEP(1);
  }
  if (prefix < maxPrefix)
  {
    encodeBinEP(0);
  }
  const unsigned suffixLength = prefix == maxPrefix ? unsigned(maxLog2TrDynamicRange) : prefix - 5 + goRicePar;
  encodeBinsEP(value - (((1u << (prefix - 5)) + 4) << goRicePar), suffixLength);
}

void BinEncoder::encodeBinTrm(unsigned bin)
{
  // A terminating 1 takes the top two values of the range, and 2 << 7 = 256 renormalises it; a 0
  // renormalises only if the range has dropped below 256.
  m_range -= 2;
  if (bin)
  {
    m_low += m_range;
    m_low <<= 7;
    m_range = 2 << 7;
    m_bitsLeft -= 7;
  }
  else if (m_range >= 256)
  {
    return;
  }
  else
  {
    m_low <<= 1;
    m_range <<= 1;
    m_bitsLeft--;
  }
  xTestAndWriteOut();
}

void BinEncoder::encodeBinsPCM(unsigned value, unsigned numBins)
{
  // Bypasses low and range altogether, which is why it is valid only outside an arithmetic-coded
  // stretch.
  m_bitstream->write(value, numBins);
}

void BinEncoder::finish()
{
  // A bit above the 32 - m_bitsLeft position is a carry: it increments the held byte and turns the
  // held 0xFF run into zeros.
  if (m_low >> (32 - m_bitsLeft))
  {
    m_bitstream->write(m_bufferedByte + 1, 8);
    while (m_numBufferedBytes > 1)
    {
      m_bitstream->write(0x00, 8);
      m_numBufferedBytes--;
    }
    // The carry has been written out, so it is removed from low.
    m_low -= 1u << (32 - m_bitsLeft);
  }
  else
  {
    if (m_numBufferedBytes > 0)
    {
      m_bitstream->write(m_bufferedByte, 8);
    }
    while (m_numBufferedBytes > 1)
    {
      m_bitstream->write(0xFF, 8);
      m_numBufferedBytes--;
    }
  }
  // Writes the bits that remain in low, dropping its lowest eight.
  m_bitstream->write(m_low >> 8, 24 - m_bitsLeft);
}

void BinEncoder::finishSubstream()
{
  finish();
  m_bitstream->writeByteAlignment();
}

// Emits the top byte of the low register once a carry into it is settled; runs
// of 0xFF wait, because a later carry turns them into zeros.
void BinEncoder::xWriteOut()
{
  // Can be nine bits wide, with the ninth bit being a carry into the bytes held back.
  const uint32_t leadByte = m_low >> (24 - m_bitsLeft);
  m_bitsLeft += 8;
  // Keeps only the bits below the byte just taken.
  m_low &= 0xFFFFFFFFu >> m_bitsLeft;
  // A 0xFF could still become 0x00 on a carry, so it only extends the held run.
  if (leadByte == 0xFF)
  {
    m_numBufferedBytes++;
    return;
  }
  if (m_numBufferedBytes > 0)
  {
    const uint32_t carry = leadByte >> 8;
    m_bitstream->write(m_bufferedByte + carry, 8);
    m_bufferedByte = leadByte & 0xFF;
    while (m_numBufferedBytes > 1)
    {
      // A carry turns each held 0xFF into 0x00; otherwise the 0xFF is written unchanged.
      m_bitstream->write((0xFF + carry) & 0xFF, 8);
      m_numBufferedBytes--;
    }
  }
  else
  {
    // The first byte is held rather than written, since a later carry may still increment it.
    m_numBufferedBytes = 1;
    m_bufferedByte     = leadByte;
  }
}
