// Console output plus the CPU time per iteration of each benchmark (CPU time,
// because the build machine is shared), for the ratios the benchmarks print. With
// repetitions the mean over them is used, so the ratio also comes out with
// --benchmark_report_aggregates_only. Used by security_bench and https_bench.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !means_.count(name))
        times[name] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        means_.insert(name);
        times[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;  // microseconds

 private:
  std::set<std::string> means_;
};
