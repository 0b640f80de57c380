// The one main of jobkeep_bench. `--job-peak ROUTE` runs as a child of the
// peak-memory benchmark, so that each route's memory is measured in a fresh
// process; `--child NAME ...` runs another process of the latency benchmarks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/job_bench.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/testing/child_process.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--job-peak") return jobkeep::bench::PrintPeakInChild(argv[2]);
  int child_exit = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, child_exit)) return child_exit;
  return benchsupport::RunBenchmarks(argc, argv);
}
