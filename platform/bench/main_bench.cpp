// Shared main of the platform benchmarks: runs a child scenario when asked to
// (benchmarks that need a second process start this program again), otherwise
// the benchmarks.
#include <benchmark/benchmark.h>

#include "platform/bench/support/benchmark_run.h"
#include "platform/testing/child_process.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  // A machine root of its own, so named objects and registry writes meet nobody else's.
  platform::testing::ScopedMachineRoot root;
  return benchsupport::RunBenchmarks(argc, argv);
}
