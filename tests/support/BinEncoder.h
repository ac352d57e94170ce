#pragma once
// Binary arithmetic encoder for tests: the exact inverse of the decoder's
// engine, on the same context models, so that any sequence of bins can be
// written into an OutputBitstream and read back.

#include "CommonLib/BitStream.h"
#include "CommonLib/Contexts.h"

#include <cstdint>

class BinEncoder : public Ctx
{
public:
  BinEncoder();
  BinEncoder(const BinEncoder&) = delete;
  BinEncoder& operator=(const BinEncoder&) = delete;

  // The writer must be byte-aligned whenever encoding starts.
  void init(OutputBitstream* bitstream) { m_bitstream = bitstream; }

  void start();
  // Initialises the models from QP and init type, clears the Golomb-Rice
  // statistics and starts, as the decoder's reset does.
  void reset(int qp, int initId);

  void encodeBin(unsigned bin, unsigned ctxId);
  void encodeBinEP(unsigned bin);
  // numBins bypass bins, the most significant bit of bins first.
  void encodeBinsEP(unsigned bins, unsigned numBins);
  // The escape-code remainder of a coefficient level.
  void encodeRemAbsEP(unsigned value, unsigned goRicePar, int maxLog2TrDynamicRange);
  void encodeBinTrm(unsigned bin);
  // Raw bits straight into the writer; only between finishSubstream and start.
  void encodeBinsPCM(unsigned value, unsigned numBins);
  void align() { m_range = 256; }

  // The estimated cost of the bins written since the last start, in 1/32768
  // bit: each context-coded bin at its model's state before the update, each
  // bypass bin one bit.
  uint64_t fracBits() const { return m_fracBits; }
  static const uint64_t ONE_BIN_BITS = 32768;

  // Flushes the arithmetic state.
  void finish();
  // After a terminating 1: flush, stop bit and zero alignment, which both the
  // end of a substream and the start of PCM samples need.
  void finishSubstream();

private:
  void xTestAndWriteOut()
  {
    if (m_bitsLeft < 12)
    {
      xWriteOut();
    }
  }
  void xWriteOut();

  OutputBitstream* m_bitstream = nullptr;
  uint32_t         m_low       = 0;
  uint32_t         m_range     = 0;
  int32_t          m_bitsLeft  = 0;
  // Bytes held back until a carry can no longer reach them: the first is
  // m_bufferedByte, the others are 0xFF.
  uint32_t m_bufferedByte     = 0xFF;
  uint32_t m_numBufferedBytes = 0;
  uint64_t m_fracBits         = 0;
};
