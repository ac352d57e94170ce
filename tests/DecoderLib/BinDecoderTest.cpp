/*
 * Tests the CABAC bin decoder against a bin encoder from the test support code. Random step
 * sequences mix context-coded, bypass, aligned bypass, remainder, terminating and PCM bins with
 * saving and restoring of context models. encode writes them, and decodeAndCompare reads them back
 * in the same order with the same context operations and reports the first mismatch. Both sides
 * must start from the same qp and init id, and PCM steps end the arithmetic substream and restart
 * it on both sides. Further tests pin the first context split, remainder codes, bypass alignment,
 * the stop-pattern check in finish and the error text on short or unaligned input.
 */
#include "DecoderLib/BinDecoder.h"

#include "support/BinEncoder.h"
#include "support/CheckText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// Errors raised in the decoder source carry this path.
void expectCheck(const std::string& message, const char* func, const std::string& text)
{
  expectCheckIn(message, func, "../source/Lib/DecoderLib/BinDecoder", text);
}

// Exact text expected when the reader runs out of bytes.
const char* const FIFO_EXCEEDED = "\nERROR: In function \"readByte\" in ../source/Lib/CommonLib/BitStream:174: FIFO exceeded";

// Replaces the reader's bytes directly.
void fill(InputBitstream& bitstream, const std::vector<uint8_t>& bytes)
{
  bitstream.getFifo() = bytes;
}

// One step of a random bin sequence, written by the encoder and read back.
enum class Op
{
  Context,
  Bypass,
  BypassString,
  AlignedBypassString,
  Remainder,
  TerminatingZero,
  Pcm,
  SaveContexts,
  RestoreContexts
};

struct Step
{
  Op       op;
  unsigned value;   // bin, bins or remainder; the PCM sample
  unsigned arg;     // context index, bin count, Rice parameter; the PCM bit depth
  int      range;   // dynamic range of a remainder; the PCM sample count
};

// Order must follow Op, since the index is the enumerator's value.
const char* nameOf(Op op)
{
  static const char* const names[] = { "context",   "bypass", "bypass string", "aligned bypass string", "remainder",
                                       "terminate", "pcm",    "save",          "restore" };
  return names[static_cast<int>(op)];
}

std::vector<Step> randomSteps(std::mt19937& rng, size_t count)
{
  // Each context gets its own skew, so models drift to both extremes.
  std::vector<unsigned> percentOnes(ContextSetCfg::NumberOfContexts);
  // Chance of a 1, in percent.
  const unsigned        skews[] = { 1, 10, 50, 90, 99 };
  for (unsigned& p: percentOnes)
  {
    p = skews[rng() % 5];
  }
  std::vector<Step> steps;
  steps.reserve(count);
  for (size_t i = 0; i < count; i++)
  {
    // Per-mille split: 600 context bins, 100 bypass, 100 bypass strings, 20 aligned strings, 130
    // remainders, 30 terminating zeros, 6 PCM, 7 saves and 7 restores.
    const unsigned kind = rng() % 1000;
    Step           step{ Op::Context, 0, 0, 0 };
    if (kind < 600)
    {
      step.arg   = rng() % ContextSetCfg::NumberOfContexts;
      // The bin is drawn with that context's own skew.
      step.value = rng() % 100 < percentOnes[step.arg] ? 1 : 0;
    }
    else if (kind < 700)
    {
      step = { Op::Bypass, unsigned(rng() & 1u), 0, 0 };
    }
    else if (kind < 800)
    {
      const unsigned numBins = rng() % 33;
      // 0 to 32 bins; 32 takes the whole word because 1u << 32 is undefined.
      step = { Op::BypassString, numBins == 32 ? unsigned(rng()) : unsigned(rng()) & ((1u << numBins) - 1), numBins, 0 };
    }
    else if (kind < 820)
    {
      const unsigned numBins = rng() % 20;
      step = { Op::AlignedBypassString, unsigned(rng()) & ((1u << numBins) - 1), numBins, 0 };
    }
    else if (kind < 950)
    {
      // Dynamic range 15 three times in four, else 22; Rice parameter 0 to 4.
      const int      range     = rng() % 4 ? 15 : 22;
      const unsigned k         = rng() % 5;
      const unsigned maxPrefix = 32 - range;
      // Largest value the code can carry: for range 15 and k 0 the prefix limit is 17 and ((1 <<
      // 12) + 4) + 32767 = 36867; for range 22 it is ((1 << 5) + 4) << k plus 2^22 - 1.
      const uint64_t maxValue  = (((uint64_t(1) << (maxPrefix - 5)) + 4) << k) + (uint64_t(1) << range) - 1;
      // A random power-of-two bound up to 2^23 makes small values with short prefixes common while
      // large ones still occur; the modulo keeps every value within maxValue.
      const uint64_t scale     = uint64_t(1) << (rng() % 24);
      step = { Op::Remainder, unsigned((rng() % scale) % (maxValue + 1)), k, range };
      if (rng() % 50 == 0)
      {
        step.value = unsigned(maxValue - rng() % 4);   // the longest prefix
      }
    }
    else if (kind < 980)
    {
      step.op = Op::TerminatingZero;
    }
    else if (kind < 986)
    {
      const unsigned depth = 1 + rng() % 16;
      step = { Op::Pcm, unsigned(rng()) & ((1u << depth) - 1), depth, 8 };   // 8 samples keep the byte alignment
    }
    else
    {
      // The remaining 14 per mille split evenly between saves and restores.
      step.op = kind < 993 ? Op::SaveContexts : Op::RestoreContexts;
    }
    steps.push_back(step);
  }
  return steps;
}

// The PCM samples of one step: the sample and then its successors.
unsigned pcmSample(const Step& step, int n)
{
  // Masked to the step's bit depth, so each of the 8 samples fits.
  return (step.value + 37u * unsigned(n)) & ((1u << step.arg) - 1);
}

void encode(BinEncoder& encoder, const std::vector<Step>& steps)
{
  // Starts as the encoder's initial contexts, so a restore before any save returns to them.
  Ctx saved;
  saved = encoder;
  for (const Step& step: steps)
  {
    switch (step.op)
    {
    case Op::Context: encoder.encodeBin(step.value, step.arg); break;
    case Op::Bypass: encoder.encodeBinEP(step.value); break;
    case Op::BypassString: encoder.encodeBinsEP(step.value, step.arg); break;
    case Op::AlignedBypassString:
      encoder.align();
      encoder.encodeBinsEP(step.value, step.arg);
      break;
    case Op::Remainder: encoder.encodeRemAbsEP(step.value, step.arg, step.range); break;
    case Op::TerminatingZero: encoder.encodeBinTrm(0); break;
    case Op::Pcm:
      // PCM: a terminating 1 ends the substream, raw samples follow, and start begins a new one;
      // decodeAndCompare mirrors this order.
      encoder.encodeBinTrm(1);
      encoder.finishSubstream();
      for (int n = 0; n < step.range; n++)
      {
        encoder.encodeBinsPCM(pcmSample(step, n), step.arg);
      }
      encoder.start();
      break;
    case Op::SaveContexts: saved = encoder; break;
    // Only the Ctx part of the encoder is overwritten; its coding state and output stay.
    case Op::RestoreContexts: static_cast<Ctx&>(encoder) = saved; break;
    }
  }
  // A final terminating 1 and flush, which decodeAndCompare reads before checking the stop
  // pattern.
  encoder.encodeBinTrm(1);
  encoder.finishSubstream();
}

// Decodes the steps; returns the index of the first mismatch, or the count.
size_t decodeAndCompare(BinDecoderBase& decoder, const std::vector<Step>& steps)
{
  // Same initial snapshot as in encode, taken from the decoder's models.
  Ctx saved;
  saved = decoder.getCtx();
  for (size_t i = 0; i < steps.size(); i++)
  {
    const Step& step = steps[i];
    unsigned    got  = 0;
    switch (step.op)
    {
    case Op::Context: got = decoder.decodeBin(step.arg); break;
    case Op::Bypass: got = decoder.decodeBinEP(); break;
    case Op::BypassString: got = decoder.decodeBinsEP(step.arg); break;
    case Op::AlignedBypassString:
      decoder.align();
      got = decoder.decodeBinsEP(step.arg);
      break;
    case Op::Remainder: got = decoder.decodeRemAbsEP(step.arg, false, step.range); break;
    case Op::TerminatingZero: got = decoder.decodeBinTrm(); break;
    case Op::Pcm:
      // got stays equal to the value only while the terminating bin is 1 and every sample matches;
      // ~value makes a mismatch visible and stops the sample loop.
      got = decoder.decodeBinTrm() == 1 ? step.value : ~step.value;
      for (int n = 0; n < step.range && got == step.value; n++)
      {
        got = decoder.decodeBinsPCM(step.arg) == pcmSample(step, n) ? step.value : ~step.value;
      }
      // Restart arithmetic decoding after the raw samples, as encode does.
      decoder.start();
      break;
    case Op::SaveContexts: saved = decoder.getCtx(); break;
    // getCtx is assigned through, so the decoder's models take the saved values.
    case Op::RestoreContexts: decoder.getCtx() = saved; break;
    }
    if (got != step.value)
    {
      ADD_FAILURE() << "step " << i << " (" << nameOf(step.op) << "): wrote " << step.value << ", read " << got;
      return i;
    }
  }
  // finish then checks the stop bit and alignment bits and throws on a bad pattern.
  EXPECT_EQ(1u, decoder.decodeBinTrm()) << "end of substream";
  decoder.finish();
  return steps.size();
}

std::vector<uint8_t> encodeSteps(const std::vector<Step>& steps, int qp, int initId)
{
  OutputBitstream out;
  BinEncoder      encoder;
  encoder.init(&out);
  // The decoder's reset must get the same qp and init id.
  encoder.reset(qp, initId);
  encode(encoder, steps);
  return out.getFifo();
}
}   // namespace

TEST(BinDecoder, RoundTripOfRandomMixedBins)
{
  struct Case
  {
    unsigned seed;
    int      qp;
    int      initId;
  };
  const Case cases[] = { { 1, 32, 0 }, { 2, 22, 1 }, { 3, 37, 2 }, { 4, -3, 0 }, { 5, 63, 2 } };
  for (const Case& c: cases)
  {
    std::mt19937            rng(c.seed);
    const std::vector<Step> steps = randomSteps(rng, 20000);
    InputBitstream          in;
    fill(in, encodeSteps(steps, c.qp, c.initId));
    TBinDecoder<BinProbModel_Std> decoder;
    decoder.init(&in);
    // reset initialises the contexts and also starts decoding.
    decoder.reset(c.qp, c.initId);
    EXPECT_EQ(steps.size(), decodeAndCompare(decoder, steps)) << "seed " << c.seed;
    // After finish no trailing bits and no unread bits may remain.
    EXPECT_EQ(0u, in.readOutTrailingBits()) << "seed " << c.seed;
    EXPECT_EQ(0u, in.getNumBitsLeft()) << "seed " << c.seed << ": the substream is read to its last byte";
  }
}

TEST(BinDecoder, FreshModelSplitsTheRangeAt274)
{
  // Range 510 and a fresh model: LPS range 236, so offsets below 274 << 7 = 0x8900 give the MPS, 1.
  struct Case
  {
    std::vector<uint8_t> bytes;
    unsigned             bin;
    uint16_t             prob1;   // m_prob[1] after the update at the default rate 8
  };
  // 0x88FF is just below 0x8900 and gives the MPS; 0x8900 gives the LPS, 0.
  const Case cases[] = { { { 0x88, 0xFF }, 1, 0x403E }, { { 0x89, 0x00 }, 0, 0x3FC0 } };
  for (const Case& c: cases)
  {
    InputBitstream in;
    fill(in, c.bytes);
    TBinDecoder<BinProbModel_Std> decoder;
    decoder.init(&in);
    decoder.start();
    EXPECT_EQ(c.bin, decoder.decodeBin(ContextSetCfg::SplitFlag(0))) << int(c.bytes[0]);
    EXPECT_EQ(c.prob1, decoder.getCtxStoreStd()[0].getProb(1)) << int(c.bytes[0]);
    // Context 1 keeps its initial value 0x8000.
    EXPECT_EQ(0x8000, decoder.getCtxStoreStd()[1].getProb16()) << "other models untouched";
    // start reads two bytes.
    EXPECT_EQ(2u, in.getByteLocation());
  }
}

TEST(BinDecoder, RemainderPrefixAndSuffix)
{
  struct Case
  {
    const char* name;
    unsigned    bins;
    unsigned    numBins;
    unsigned    goRicePar;
    int         dynamicRange;
    unsigned    value;
  };
  // bins is the code as it would be written: 'prefix 5 and a k-bit suffix' is 111110 then 101,
  // giving (5 << 3) + 5 = 45; 'prefix 7' with k = 1 has 2 + 1 = 3 suffix bits on a base of 8 << 1
  // = 16, so 110 gives 22.
  const Case cases[] = {
    { "17 ones stop the prefix, 15-bit suffix", (0x1FFFFu << 15) | 12345, 32, 0, 15, 4100 + 12345 },
    { "17 ones with Rice parameter 2", (0x1FFFFu << 15) | 7, 32, 2, 15, (4100 << 2) + 7 },
    { "prefix 5 and a k-bit suffix", (0x3Eu << 3) | 5, 9, 3, 15, (5 << 3) + 5 },
    { "prefix 3", (0xEu << 2) | 3, 6, 2, 15, (3 << 2) + 3 },
    { "prefix 7: 2 + k suffix bits", (0xFEu << 3) | 6, 11, 1, 15, (8 << 1) + 6 },
    { "prefix 0", 0, 1, 0, 15, 0 },
    { "range 22 stops after 10 ones", (0x3FFu << 22) | 0x2ABCDE, 32, 0, 22, 36 + 0x2ABCDE },
  };
  for (const Case& c: cases)
  {
    OutputBitstream out;
    BinEncoder      encoder;
    encoder.init(&out);
    encoder.start();
    // The code goes in as raw bypass bins, independent of encodeRemAbsEP.
    encoder.encodeBinsEP(c.bins, c.numBins);
    encoder.encodeBinTrm(1);
    encoder.finishSubstream();
    InputBitstream in;
    fill(in, out.getFifo());
    TBinDecoder<BinProbModel_Std> decoder;
    decoder.init(&in);
    decoder.start();
    EXPECT_EQ(c.value, decoder.decodeRemAbsEP(c.goRicePar, true, c.dynamicRange)) << c.name;
    // A terminating 1 right after shows the remainder consumed exactly numBins bins.
    EXPECT_EQ(1u, decoder.decodeBinTrm()) << c.name << ": every bin of the code is read";

    // The test encoder writes the same bins for the value.
    OutputBitstream viaRemainder;
    encoder.init(&viaRemainder);
    encoder.start();
    // Then encodeRemAbsEP must give identical bytes.
    encoder.encodeRemAbsEP(c.value, c.goRicePar, c.dynamicRange);
    encoder.encodeBinTrm(1);
    encoder.finishSubstream();
    EXPECT_EQ(out.getFifo(), viaRemainder.getFifo()) << c.name;
  }
}

TEST(BinDecoder, EmptyBypassStringsReadNothing)
{
  InputBitstream in;
  fill(in, { 0x12, 0x34 });
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&in);
  decoder.start();
  // Zero-length reads return 0, aligned or not and after align, and leave the position at the two
  // bytes start read.
  EXPECT_EQ(0u, decoder.decodeBinsEP(0));
  EXPECT_EQ(0u, decoder.decodeAlignedBinsEP(0));
  decoder.align();
  EXPECT_EQ(0u, decoder.decodeBinsEP(0));
  EXPECT_EQ(2u, in.getByteLocation());
}

TEST(BinDecoder, AlignedBypassBinsAreTheOffsetBits)
{
  // At range 256 each bypass bin is the next bit of the offset register; right
  // after start, with the nine-bit offset below 256, these are the stream bits
  // from the second on.
  InputBitstream in;
  fill(in, { 0x00, 0xB5, 0x3C, 0x96, 0x0F });
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&in);
  decoder.start();
  decoder.align();
  const uint64_t bits = 0x00B53C960FULL;
  // Counting bits from the first stream bit: 3 bins from bit 1, 20 from bit 4, then 5 aligned bins
  // from bit 24.
  EXPECT_EQ(unsigned((bits >> (40 - 1 - 3)) & 0x7), decoder.decodeBinsEP(3));
  EXPECT_EQ(unsigned((bits >> (40 - 4 - 20)) & 0xFFFFF), decoder.decodeBinsEP(20));
  EXPECT_EQ(unsigned((bits >> (40 - 24 - 5)) & 0x1F), decoder.decodeAlignedBinsEP(5));
}

TEST(BinDecoder, TerminatingBinAndStopPattern)
{
  struct Case
  {
    std::vector<uint8_t> bytes;
    unsigned             bin;
    bool                 properEnd;
  };
  // Range 508 after the terminating bin: offsets from 508 << 7 = 0xFE00 give 1.
  const Case cases[] = {
    { { 0xFE, 0x80 }, 1, true },    // nothing renormalised: the last byte must be exactly 0x80
    { { 0xFE, 0x81 }, 1, false },
    { { 0xFF, 0x00 }, 1, false },
    { { 0xFD, 0xFF }, 0, false },
  };
  for (const Case& c: cases)
  {
    InputBitstream in;
    fill(in, c.bytes);
    TBinDecoder<BinProbModel_Std> decoder;
    decoder.init(&in);
    decoder.start();
    EXPECT_EQ(c.bin, decoder.decodeBinTrm()) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    // An empty message means finish accepted the end of the stream.
    const std::string message = exceptionText([&] { decoder.finish(); });
    if (c.properEnd)
    {
      EXPECT_EQ("", message);
    }
    else
    {
      expectCheck(message, "finish", "No proper stop/alignment pattern at end of CABAC stream.");
    }
  }
}

TEST(BinDecoder, AlignmentBitsAfterTheStopBitMustBeZero)
{
  // Find a stream whose stop bit is not the last bit of its byte, then set an alignment bit.
  std::mt19937 rng(11);
  // Grow the sequence until the encoder's last byte ends in a 0 bit, meaning alignment bits follow
  // the stop bit; setting that low bit breaks the pattern.
  for (int length = 1; length < 64; length++)
  {
    const std::vector<Step> steps = randomSteps(rng, length);
    std::vector<uint8_t>    bytes = encodeSteps(steps, 30, 1);
    if (bytes.back() & 1)
    {
      continue;
    }
    bytes.back() |= 1;
    InputBitstream in;
    fill(in, bytes);
    TBinDecoder<BinProbModel_Std> decoder;
    decoder.init(&in);
    decoder.reset(30, 1);
    // The test expects every bin to decode unchanged, so the only error is the one from finish.
    const std::string message = exceptionText([&] { decodeAndCompare(decoder, steps); });
    expectCheck(message, "finish", "No proper stop/alignment pattern at end of CABAC stream.");
    return;
  }
  FAIL() << "no stream with alignment bits found";
}

TEST(BinDecoder, SubstreamThatEndsEarly)
{
  // Decoding is causal: up to the missing byte every bin comes out as written.
  std::mt19937      rng(21);
  std::vector<Step> steps;
  // Dropping PCM steps leaves only arithmetic-coded data in the bytes.
  for (const Step& step: randomSteps(rng, 2000))
  {
    if (step.op != Op::Pcm)
    {
      steps.push_back(step);
    }
  }
  std::vector<uint8_t> bytes = encodeSteps(steps, 32, 0);
  // Cut to half: decoding must throw once it needs a byte past the end.
  bytes.resize(bytes.size() / 2);
  InputBitstream in;
  fill(in, bytes);
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&in);
  decoder.reset(32, 0);
  const std::string message = exceptionText([&] { decodeAndCompare(decoder, steps); });
  EXPECT_EQ(FIFO_EXCEEDED, message);
  EXPECT_EQ(bytes.size(), in.getByteLocation()) << "the reader stops at the end of the substream";

  InputBitstream short1;
  // One byte is not enough for start.
  fill(short1, { 0x12 });
  decoder.init(&short1);
  EXPECT_EQ(FIFO_EXCEEDED, exceptionText([&] { decoder.start(); }));
  InputBitstream empty;
  decoder.init(&empty);
  // finish on an empty stream fails when it looks at the previous byte.
  EXPECT_EQ("\nERROR: In function \"peekPreviousByte\" in ../source/Lib/CommonLib/BitStream:183: FIFO empty",
            exceptionText([&] { decoder.finish(); }));
}

TEST(BinDecoder, StartNeedsAByteAlignedReader)
{
  InputBitstream in;
  fill(in, { 0xA5, 0x0F, 0x33 });
  uint32_t bits = 0;
  // Three bits read leave the reader mid-byte.
  in.read(3, bits);
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&in);
  expectCheck(exceptionText([&] { decoder.start(); }), "start", "Bitstream is not byte aligned.");
  EXPECT_EQ(1u, in.getByteLocation()) << "nothing read";

  // PCM samples that leave the reader unaligned are caught when decoding restarts.
  OutputBitstream out;
  BinEncoder      encoder;
  encoder.init(&out);
  encoder.start();
  encoder.encodeBinTrm(1);
  encoder.finishSubstream();
  // Two 12-bit samples after the substream: after the first is read the reader is mid-byte, so
  // start must refuse; 12 bits remain, so a 13-bit read exceeds the FIFO.
  encoder.encodeBinsPCM(0x5A3, 12);
  encoder.encodeBinsPCM(0, 12);
  InputBitstream pcm;
  fill(pcm, out.getFifo());
  decoder.init(&pcm);
  decoder.start();
  EXPECT_EQ(1u, decoder.decodeBinTrm());
  EXPECT_EQ(0x5A3u, decoder.decodeBinsPCM(12));
  expectCheck(exceptionText([&] { decoder.start(); }), "start", "Bitstream is not byte aligned.");
  EXPECT_EQ("\nERROR: In function \"read\" in ../source/Lib/CommonLib/BitStream:293: Exceeded FIFO size",
            exceptionText([&] { decoder.decodeBinsPCM(13); }));
}

TEST(BinDecoder, ResetInitialisesModelsAndStatistics)
{
  InputBitstream in;
  fill(in, { 0x12, 0x34, 0x56 });
  TBinDecoder<BinProbModel_Std> decoder;
  decoder.init(&in);
  // Set so that reset's clearing can be seen.
  decoder.riceStats()[0] = 5;
  decoder.riceStats()[3] = 9;
  decoder.reset(27, 2);
  // Reference models built with the same qp and init id.
  CtxStore<BinProbModel_Std> expected(true);
  expected.init(27, 2);
  for (unsigned i = 0; i < ContextSetCfg::NumberOfContexts; i++)
  {
    ASSERT_EQ(expected[i].getProb16(), decoder.getCtxStoreStd()[i].getProb16()) << "context " << i;
    ASSERT_EQ(expected[i].getRate(), decoder.getCtxStoreStd()[i].getRate()) << "context " << i;
  }
  EXPECT_EQ(0u, decoder.riceStats()[0]);
  EXPECT_EQ(0u, decoder.riceStats()[3]);
  EXPECT_EQ(2u, in.getByteLocation()) << "reset starts decoding";
}
