#pragma once
// The main of the benchmarks that paint the analyzer's widgets: they need an
// application object, and run on the offscreen platform unless told otherwise.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

inline int runOffscreenBenchmarks(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
