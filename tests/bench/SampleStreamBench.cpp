// Decoding of 1080p sample streams (synthetic moving content coded by the
// sample-stream coder at start-up): time per picture of the decoding loop,
// intra-only, IPPP and with B pictures, on one thread, with every picture's
// hash checked, each with the scalar (argument 0) and the vector kernel
// tables (argument 1) and their time ratio at the end; and the throughput of the console decoder program on the
// IPPP stream, process start and writing the reconstruction included.

#include "CommonLib/CommonDef.h"
#include "CommonLib/VectorKernels.h"
#include "VectorScalarRatio.h"
#include "Utilities/DecApp.h"
#include "support/SampleCoder.h"
#include "support/StreamDecode.h"
#include "support/SyntheticContent.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const int INTRA_PICTURES = 4;
const int INTER_PICTURES = 12;

struct BenchStream
{
  const char*     name;
  SampleStructure structure;
  int             pictures;
};

const BenchStream STREAMS[] = { { "intra", SampleStructure::INTRA, INTRA_PICTURES },
                                { "inter", SampleStructure::IPPP, INTER_PICTURES },
                                { "b", SampleStructure::RANDOM_ACCESS, INTER_PICTURES } };

std::string fileOf(const BenchStream& b) { return std::string("orvo_sample_stream_bench_") + b.name + ".bin"; }

// Codes the stream once per run of the program.
const std::string& sampleStream(const BenchStream& b)
{
  static std::string names[sizeof(STREAMS) / sizeof(STREAMS[0])];
  std::string&       name = names[&b - STREAMS];
  if (name.empty())
  {
    SampleCoderConfig cfg;
    cfg.width     = 1920;
    cfg.height    = 1080;
    cfg.structure = b.structure;
    SampleCoder coder(cfg);
    PelStorage  frame;
    frame.create(CHROMA_420, Area(0, 0, 1920, 1080));
    for (int i = 0; i < b.pictures; i++)
    {
      syntheticFrame(frame, i);
      coder.addPicture(frame);
    }
    coder.finish();
    name = fileOf(b);
    writeFileBytes(name, coder.bytes());
  }
  return name;
}

void reportPictures(benchmark::State& state, int pictures)
{
  const double total       = double(state.iterations()) * pictures;
  state.counters["pictures/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["s/picture"]  = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decodeSampleStream(benchmark::State& state, const BenchStream& b)
{
  const std::string& name = sampleStream(b);
  g_verbosity             = SILENT;
  uint32_t mismatches     = 0;
  VectorKernels::forceScalar(state.range(0) == 0);
  for (auto _: state)
  {
    DecApp app;
    setHashCheckedInput(app, name);
    mismatches += app.decode();
  }
  if (mismatches != 0)
  {
    state.SkipWithError("a picture's hash did not match");
  }
  reportPictures(state, b.pictures);
}

void BM_Decode1080pIntraSampleStream(benchmark::State& state) { decodeSampleStream(state, STREAMS[0]); }

void BM_Decode1080pInterSampleStream(benchmark::State& state) { decodeSampleStream(state, STREAMS[1]); }

void BM_Decode1080pBSampleStream(benchmark::State& state) { decodeSampleStream(state, STREAMS[2]); }

void BM_ConsoleDecoder1080pInterSampleStream(benchmark::State& state)
{
  const std::string command =
    std::string(ORVO_DECODE_PATH) + " -b " + sampleStream(STREAMS[1]) + " -o orvo_sample_stream_bench.yuv > /dev/null";
  int failures = 0;
  for (auto _: state)
  {
    failures += std::system(command.c_str()) != 0;
  }
  std::remove("orvo_sample_stream_bench.yuv");
  if (failures != 0)
  {
    state.SkipWithError("the console decoder failed");
  }
  reportPictures(state, INTER_PICTURES);
  state.counters["MB/s"] = benchmark::Counter(double(state.iterations()) * INTER_PICTURES * 1920 * 1080 * 1.5 / 1e6,
                                              benchmark::Counter::kIsRate);
}
}   // namespace

BENCHMARK(BM_Decode1080pIntraSampleStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode1080pInterSampleStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode1080pBSampleStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConsoleDecoder1080pInterSampleStream)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  VectorScalarRatio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The streams the benchmarks coded.
  for (const BenchStream& b: STREAMS)
  {
    std::remove(fileOf(b).c_str());
  }
  return 0;
}
