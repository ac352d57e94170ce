#pragma once
// The binary arithmetic decoder of CABAC: context-coded, bypass and
// terminating bins, level remainders and raw PCM bits of one substream.

#include "CommonLib/BitStream.h"
#include "CommonLib/Contexts.h"
#include "CommonLib/TypeDef.h"

#include <cstdint>

// Between bins m_range lies in [256, 510]; m_offset holds the nine bits that
// are compared with the range (as m_offset >> 7), followed by up to seven bits
// read ahead; m_bitCount, in [-8, -1], tracks how far decoding has got into the
// last byte read. A byte is read only when m_bitCount reaches 0, so the engine
// never reads beyond the byte that holds the last bit it consumed: at the end
// of a substream, the byte with the stop bit.
class BinDecoderBase : public Ctx
{
public:
  virtual ~BinDecoderBase() = default;
  BinDecoderBase(const BinDecoderBase&) = delete;
  BinDecoderBase& operator=(const BinDecoderBase&) = delete;

  void init(InputBitstream* bitstream) { m_bitstream = bitstream; }
  void uninit() { m_bitstream = nullptr; }

  void start();
  void finish();
  void reset(int qp, int initId);

  virtual unsigned decodeBin(unsigned ctxId) = 0;

  unsigned decodeBinEP()
  {
    m_offset <<= 1;
    if (++m_bitCount >= 0)
    {
      m_bitCount = -8;
      m_offset += xReadByte();
    }
    const uint32_t scaledRange = m_range << 7;
    if (m_offset >= scaledRange)
    {
      m_offset -= scaledRange;
      return 1;
    }
    return 0;
  }

  unsigned decodeBinsEP(unsigned numBins);
  unsigned decodeAlignedBinsEP(unsigned numBins);
  unsigned decodeRemAbsEP(unsigned goRicePar, bool useLimitedPrefixLength, int maxLog2TrDynamicRange);

  // A 1 leaves the registers as they are: the substream ends or PCM samples follow.
  unsigned decodeBinTrm()
  {
    m_range -= 2;
    if (m_offset >= (m_range << 7))
    {
      return 1;
    }
    xRenormOnce();
    return 0;
  }

  unsigned decodeBinsPCM(unsigned numBins);

  void align() { m_range = 256; }

  Ctx&       getCtx() { return *this; }
  const Ctx& getCtx() const { return *this; }

protected:
  explicit BinDecoderBase(const BinProbModel_Std* dummy);

  uint32_t xReadByte()
  {
    uint32_t byte;
    m_bitstream->readByte(byte);
    return byte;
  }

  // After a most probable symbol or a terminating 0 the range stays at 128 or
  // more, so one shift restores it.
  void xRenormOnce()
  {
    if (m_range < 256)
    {
      m_range <<= 1;
      m_offset <<= 1;
      if (++m_bitCount == 0)
      {
        m_offset += xReadByte();
        m_bitCount = -8;
      }
    }
  }

  InputBitstream* m_bitstream;
  uint32_t        m_range;
  uint32_t        m_offset;
  int32_t         m_bitCount;
};

// Final, so that calls through the concrete type bind directly and inline.
template<class BinProbModel>
class TBinDecoder final : public BinDecoderBase
{
public:
  TBinDecoder() : BinDecoderBase(static_cast<const BinProbModel*>(nullptr)) {}

  unsigned decodeBin(unsigned ctxId) override { return decodeBinInlined(ctxId); }

  // The same bin, always inlined: for the per-coefficient loops, where the
  // call would cost a good part of the bin.
  [[gnu::always_inline]] unsigned decodeBinInlined(unsigned ctxId)
  {
    // The decoder's own store, reached without a reference member: one load
    // less per bin.
    BinProbModel&  model       = m_ctxStoreStd[ctxId];
    unsigned       bin         = model.mps();
    const uint32_t lps         = model.getLPS(m_range);
    m_range                   -= lps;
    const uint32_t scaledRange = m_range << 7;
    if (m_offset < scaledRange)
    {
      xRenormOnce();
    }
    else
    {
      bin                    = 1 - bin;
      const unsigned numBits = BinProbModel::getRenormBitsLPS(lps);
      m_offset               = (m_offset - scaledRange) << numBits;
      m_range                = lps << numBits;
      m_bitCount            += numBits;
      if (m_bitCount >= 0)
      {
        m_offset += xReadByte() << m_bitCount;
        m_bitCount -= 8;
      }
    }
    model.update(bin);
    return bin;
  }
};

extern template class TBinDecoder<BinProbModel_Std>;
