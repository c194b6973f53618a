// The console reporter of the benches that print ratios at the end: the
// usual console output, plus the bytes per second of every repetition of
// each benchmark, kept so that the summary can compare two of them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kelvo::bench {

// The middle value (the upper one of the two middle values for an even
// count), or 0 for none.
inline double UpperMedian(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class RateCollector : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) {
        continue;
      }
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) {
        rates_[run.run_name.function_name].push_back(it->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median over the repetitions of `name`, or 0 when it did not run.
  double Rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : UpperMedian(it->second);
  }

 private:
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace kelvo::bench
