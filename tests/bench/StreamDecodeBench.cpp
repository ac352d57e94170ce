// Whole-stream decoding through the console decoder's loop: random intra
// pictures of 416x240 4:2:0 (every intra tool, deblocking, SAO, ALF, LMCS,
// scaling lists), written once into a file, decoded with the hash check on.
// The rate is pictures per second.

#include "CommonLib/CommonDef.h"
#include "Utilities/DecApp.h"
#include "support/RandomIntraStream.h"
#include "support/StreamDecode.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
const int PICTURES = 6;

std::string writtenStream(StreamLayout layout, int ctuSize)
{
  const RandomStreamDraw draw{ CHROMA_420, 8, ctuSize, 416, 240, layout, false, true, true, 77, PICTURES, 24 };
  const std::vector<uint8_t> bytes = writeRandomIntraStream(draw);
  const std::string name = "orvo_stream_decode_bench_" + std::to_string(int(layout)) + "_" + std::to_string(ctuSize)
                           + ".bin";
  writeFileBytes(name, bytes);
  return name;
}

void decodeStream(benchmark::State& state, StreamLayout layout)
{
  const std::string name = writtenStream(layout, int(state.range(0)));
  g_verbosity            = SILENT;
  uint32_t mismatches    = 0;
  for (auto _: state)
  {
    DecApp app;
    setHashCheckedInput(app, name);
    mismatches += app.decode();
  }
  std::remove(name.c_str());
  if (mismatches != 0)
  {
    state.SkipWithError("a picture's hash did not match");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * PICTURES);
  state.counters["pictures/s"] =
    benchmark::Counter(double(state.iterations()) * PICTURES, benchmark::Counter::kIsRate);
}

void BM_DecodeIntraStream(benchmark::State& state)
{
  decodeStream(state, StreamLayout::ONE_SLICE);
}

void BM_DecodeIntraStreamWavefronts(benchmark::State& state)
{
  decodeStream(state, StreamLayout::WAVEFRONTS);
}
}   // namespace

BENCHMARK(BM_DecodeIntraStream)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeIntraStreamWavefronts)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
