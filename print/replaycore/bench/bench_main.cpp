// The one main of replaycore_bench, shared by the replay and photo benchmarks.
// `--print-peak SHEET` runs as a child of the photo page benchmark: it prints
// the photo page once in the current machine root and writes its resident
// bytes before the print and its peak after it, so that each print's memory
// is measured in a fresh process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_machine.h"
#include "platform/bench/support/benchmark_run.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--print-peak") {
    const auto job = replaycore::bench::BenchJob("photo-page", argv[2]);
    const std::uint64_t start = replaycore::bench::ResidentBytes();
    std::string error;
    if (!replaycore::bench::PrintOnce(job, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(replaycore::bench::PeakResidentBytes()));
    return 0;
  }
  return benchsupport::RunBenchmarks(argc, argv);
}
