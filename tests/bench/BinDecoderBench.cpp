// CABAC bin decoder: one substream of 10^7 mixed bins (context-coded bins on
// skewed models, single bypass bins, bypass strings and terminating bins),
// written once by the test encoder and decoded per iteration.

#include "DecoderLib/BinDecoder.h"

#include "support/BinEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
// NUM_BINS counts bins, not steps: a bypass string adds 2 to 8 bins, so the build loop stops at
// the first step that reaches 10^7, and numBins can end up to 7 above it.
const uint64_t NUM_BINS     = 10000000;
const int      SLICE_QP     = 32;
const int      INIT_TYPE    = 0;
const unsigned NUM_CONTEXTS = 64;

enum Kind : uint8_t
{
  CONTEXT,
  BYPASS,
  BYPASS_STRING,
  TERMINATE
};

// One step per encoder call, replayed in the same order by decodeAll; numBins is 1 except for
// bypass strings, and ctxId is only set for CONTEXT steps.
struct Step
{
  Kind     kind;
  uint8_t  numBins;
  uint16_t ctxId;
};

struct MixedBins
{
  std::vector<Step>    steps;
  std::vector<uint8_t> bytes;
  uint64_t             numBins = 0;
};

// 70 % context-coded bins, 15 % single bypass bins, 14 % bypass strings of 2
// to 8 bins, 1 % terminating bins.
const MixedBins& mixedBins()
{
  // The function-local static builds the stream once, on the first call, and both benchmarks share
  // the same bytes and steps.
  static const MixedBins data = [] {
    MixedBins    d;
    // The fixed seed makes the stream, and so the timings, repeatable between runs.
    std::mt19937 rng(7);
    unsigned     percentOnes[NUM_CONTEXTS];
    const unsigned skews[] = { 5, 20, 50, 80, 95 };
    for (unsigned& p: percentOnes)
    {
      // Each of the 64 contexts keeps one fixed percentage of ones for the whole stream, drawn
      // from the five skews.
      p = skews[rng() % 5];
    }
    OutputBitstream out;
    BinEncoder      encoder;
    encoder.init(&out);
    encoder.reset(SLICE_QP, INIT_TYPE);
    uint64_t& bins = d.numBins;
    while (bins < NUM_BINS)
    {
      // A draw of 0..99 picks the kind: below 70 context, 70 to 84 single bypass, 85 to 98 bypass
      // string, 99 terminating.
      const unsigned kind = rng() % 100;
      Step           step{ CONTEXT, 1, 0 };
      if (kind < 70)
      {
        // ctxId is an absolute context index, so the offset is subtracted again below to index
        // percentOnes.
        step.ctxId = uint16_t(ContextSetCfg::SigFlag[0].Offset + rng() % NUM_CONTEXTS);
        // With a skew of 95, the bin is 1 whenever the draw of 0..99 is below 95.
        encoder.encodeBin(rng() % 100 < percentOnes[step.ctxId - ContextSetCfg::SigFlag[0].Offset] ? 1 : 0,
                          step.ctxId);
      }
      else if (kind < 85)
      {
        step.kind = BYPASS;
        encoder.encodeBinEP(rng() & 1);
      }
      else if (kind < 99)
      {
        step.kind    = BYPASS_STRING;
        step.numBins = uint8_t(2 + rng() % 7);
        // For example, numBins 3 gives the mask (1 << 3) - 1 = 7, so only the low 3 random bits
        // are written.
        encoder.encodeBinsEP(unsigned(rng()) & ((1u << step.numBins) - 1), step.numBins);
      }
      else
      {
        step.kind = TERMINATE;
        // A terminating 0 continues the substream; only the 1 written after the loop ends it.
        encoder.encodeBinTrm(0);
      }
      bins += step.numBins;
      d.steps.push_back(step);
    }
    encoder.encodeBinTrm(1);
    encoder.finishSubstream();
    d.bytes = out.getFifo();
    return d;
  }();
  return data;
}

// A template, so the same loop serves the concrete decoder and the base reference; the returned
// sum of decoded values keeps the decoding from being optimized away.
template<class Decoder>
unsigned decodeAll(Decoder& decoder, const std::vector<Step>& steps)
{
  unsigned sum = 0;
  for (const Step& step: steps)
  {
    switch (step.kind)
    {
    case CONTEXT: sum += decoder.decodeBin(step.ctxId); break;
    case BYPASS: sum += decoder.decodeBinEP(); break;
    case BYPASS_STRING: sum += decoder.decodeBinsEP(step.numBins); break;
    case TERMINATE: sum += decoder.decodeBinTrm(); break;
    }
  }
  return sum;
}

// Calls through the concrete, final decoder type: decodeBin binds directly.
void decodeMixedBins(benchmark::State& state)
{
  const MixedBins&              data = mixedBins();
  InputBitstream                in;
  in.getFifo() = data.bytes;
  TBinDecoder<BinProbModel_Std> decoder;
  for (auto _: state)
  {
    // Rewinding the input and resetting the contexts each iteration makes every iteration decode
    // the identical bin sequence from the start.
    in.resetToStart();
    decoder.init(&in);
    decoder.reset(SLICE_QP, INIT_TYPE);
    benchmark::DoNotOptimize(decodeAll(decoder, data.steps));
    // The bin after all steps must be the final terminating 1; any other value shows the decoder
    // lost step with the encoder.
    if (decoder.decodeBinTrm() != 1)
    {
      state.SkipWithError("stream not decoded to its end");
    }
    decoder.finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(data.numBins));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

// Calls through the polymorphic base: one virtual call per context-coded bin.
void decodeMixedBinsThroughBase(benchmark::State& state)
{
  const MixedBins&              data = mixedBins();
  InputBitstream                in;
  in.getFifo() = data.bytes;
  TBinDecoder<BinProbModel_Std> concrete;
  BinDecoderBase*               decoder = &concrete;
  // Hiding the pointer from the optimizer stops it from resolving the dynamic type, so calls stay
  // virtual.
  benchmark::DoNotOptimize(decoder);
  for (auto _: state)
  {
    in.resetToStart();
    decoder->init(&in);
    decoder->reset(SLICE_QP, INIT_TYPE);
    benchmark::DoNotOptimize(decodeAll(*decoder, data.steps));
    decoder->finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(data.numBins));
}
}   // namespace

BENCHMARK(decodeMixedBins)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeMixedBinsThroughBase)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
