#pragma once
// Console output of benchmarks that run each case once with the scalar and
// once with the vector kernel tables (last argument 0 and 1): the usual
// lines, then per case the ratio of the CPU times scalar / vector (CPU
// time, as the machine may be shared).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class VectorScalarRatio : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r: runs)
    {
      std::string       name = r.benchmark_name();
      const std::string suffix = "/real_time";
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      {
        name.erase(name.size() - suffix.size());
      }
      const size_t      cut  = name.rfind('/');
      if (cut == std::string::npos || r.iterations == 0)
      {
        continue;
      }
      const std::string tail = name.substr(cut + 1);
      const double      time = r.GetAdjustedCPUTime();
      if (tail == "0" || tail == "1")
      {
        m_times[name.substr(0, cut)][tail == "1"] = time;
      }
    }
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    std::printf("\n%-60s %12s\n", "case (scalar / vector time)", "ratio");
    for (const auto& entry: m_times)
    {
      if (entry.second[0] > 0 && entry.second[1] > 0)
      {
        std::printf("%-60s %12.2f\n", entry.first.c_str(), entry.second[0] / entry.second[1]);
      }
    }
  }

private:
  std::map<std::string, std::array<double, 2>> m_times;   // [case][vector]
};

// A main that runs every benchmark with the ratio output.
#define VECTOR_SCALAR_BENCHMARK_MAIN()                                                                                \
  int main(int argc, char** argv)                                                                                     \
  {                                                                                                                   \
    benchmark::Initialize(&argc, argv);                                                                               \
    VectorScalarRatio reporter;                                                                                       \
    benchmark::RunSpecifiedBenchmarks(&reporter);                                                                     \
    return 0;                                                                                                         \
  }
