// The one main of jobkeep_bench. `--job-peak ROUTE` runs as a child of the
// peak-memory benchmark, so that each route's memory is measured in a fresh
// process; `--append` is the spooling side of the pickup-latency benchmark.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/job_bench.h"

namespace jobkeep::bench {
int RunLatencyHelper(int argc, char** argv);
}  // namespace jobkeep::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--job-peak") return jobkeep::bench::PrintPeakInChild(argv[2]);
  if (argc > 1 && std::string(argv[1]) == "--append") {
    return jobkeep::bench::RunLatencyHelper(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
