// The analyzer window on the 1080p sample stream with B pictures: opening
// (pre-scan and first picture shown), a Next step that decodes, a Prev step
// to a held picture, and the memory after stepping through every picture.
// The stream is coded once into the working folder (ORVO_BENCH_PICTURES
// pictures, 30 by default; ORVO_BENCH_STREAM names another file to use).

#include "OrvoAnalyzer.h"

#include "support/SampleCoder.h"
#include "support/TestFiles.h"

#include "CommonLib/CommonDef.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
int benchPictures()
{
  const char* env = std::getenv("ORVO_BENCH_PICTURES");
  return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 30;
}

const QString& benchStream()
{
  static QString path;
  if (path.isEmpty())
  {
    const char* given = std::getenv("ORVO_BENCH_STREAM");
    std::string name  = given != nullptr ? given
                                         : "orvo_analyzer_bench_1920x1080_b_" + std::to_string(benchPictures()) + ".bin";
    if (given == nullptr && !std::ifstream(name).good())
    {
      SampleCoderConfig cfg;
      cfg.width     = 1920;
      cfg.height    = 1080;
      cfg.structure = SampleStructure::RANDOM_ACCESS;
      writeFileBytes(name, codeSyntheticStream(cfg, benchPictures()));
    }
    path = QString::fromStdString(name);
  }
  return path;
}

// Peak resident memory of the process in bytes.
double peakResidentBytes()
{
  std::ifstream status("/proc/self/status");
  std::string   key;
  while (status >> key)
  {
    if (key == "VmHWM:")
    {
      double kb = 0;
      status >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

void BM_OpenToFirstPicture(benchmark::State& state)
{
  OrvoAnalyzer   window;
  const QString& stream = benchStream();   // coded before the timing when missing
  for (auto _: state)
  {
    window.AnalyzeBitstream(stream);
  }
  state.counters["pictures"] = double(window.m_fetch.entries.size());
}

void BM_NextStepDecoding(benchmark::State& state)
{
  OrvoAnalyzer window;
  window.AnalyzeBitstream(benchStream());
  for (auto _: state)
  {
    const int before = window.m_curDecIdx;
    window.NextBtnClicked();
    if (window.m_curDecIdx == before)
    {
      state.PauseTiming();
      window.AnalyzeBitstream(benchStream());
      state.ResumeTiming();
    }
  }
}

// Back and forth between two neighbours once both are decoded: held pictures.
void BM_PrevStepHeld(benchmark::State& state)
{
  OrvoAnalyzer window;
  window.AnalyzeBitstream(benchStream());
  window.NextBtnClicked();
  for (auto _: state)
  {
    window.PrevBtnClicked();
    state.PauseTiming();
    window.NextBtnClicked();
    state.ResumeTiming();
  }
}

// Every picture forward, then every picture back in display order.
void BM_StepThroughEveryPicture(benchmark::State& state)
{
  uint64_t mostHeld = 0;
  for (auto _: state)
  {
    OrvoAnalyzer window;
    window.AnalyzeBitstream(benchStream());
    int steps = 0;
    for (int last = -1; window.m_curDecIdx != last; steps++)
    {
      last = window.m_curDecIdx;
      window.NextBtnClicked();
      mostHeld = std::max(mostHeld, heldPictureBytes(window.m_fetch));
    }
    for (int last = -1; window.m_curDecIdx != last; steps++)
    {
      last = window.m_curDecIdx;
      window.PrevBtnClicked();
      mostHeld = std::max(mostHeld, heldPictureBytes(window.m_fetch));
    }
    state.counters["steps"] = steps;
    state.counters["budget_MB"] = double(window.m_fetch.budget) / (1 << 20);
  }
  state.counters["held_peak_MB"] = double(mostHeld) / (1 << 20);
  state.counters["rss_peak_MB"]  = peakResidentBytes() / (1 << 20);
}

BENCHMARK(BM_OpenToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NextStepDecoding)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PrevStepHeld)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepThroughEveryPicture)->Unit(benchmark::kMillisecond)->Iterations(1);
}   // namespace

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  returnReleasedPictureMemory();
  QApplication app(argc, argv);
  g_verbosity = SILENT;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
