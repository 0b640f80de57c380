// An optrefresh run (start, marker, previous record, library call, record and
// flag written, exit) beside a bare program that starts, reads one registry
// value and writes one, in one run.
#include <benchmark/benchmark.h>

#include <fstream>

#include "platform/bench/support/benchmark_run.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so the setup runs once and later calls return at once.
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  platform::testing::InstallBuiltModules();
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the first program starts.
  std::ofstream(platform::StateFolder() / "printerinf.ini")
      << "[Bench]\nResult=1\nIDEnable=1\nIDCount=2\nID=3,5\nOptionEnable=1\nOption=1\n";
}

void BM_OptRefreshRun(benchmark::State& state) {
  Prepare();
  const auto program = platform::SystemFolder() / "optrefresh";
  for (auto _ : state) {
    auto run = platform::testing::RunProgram(
        program, {"/P", "Bench", "/M", "m", "/O", "o", "/L", "printerinf.DLL", "/F", "0", "/D", "1"});
    // A failed run marks the benchmark as an error, so its time is not reported as a result.
    if (run.exit_code != 0) state.SkipWithError("optrefresh failed");
  }
}
BENCHMARK(BM_OptRefreshRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareRegistryProgram(benchmark::State& state) {
  // Both benchmarks share this setup, so they start on the same machine root.
  Prepare();
  const auto program = platform::testing::TestModuleBuildFolder() / "registry_round_trip";
  for (auto _ : state) {
    auto run = platform::testing::RunProgram(program, {});
    if (run.exit_code != 0) state.SkipWithError("the bare program failed");
  }
}
BENCHMARK(BM_BareRegistryProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  // A process started as a child does its part and ends here, before it would make a root or run
  // benchmarks.
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  // Must exist before Prepare writes below it and last until the benchmarks are done.
  platform::testing::ScopedMachineRoot root;
  return benchsupport::RunBenchmarks(argc, argv);
}
