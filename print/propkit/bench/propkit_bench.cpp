// Calls per second of the replay options the job-queue program asks per job
// (14, 15, 19) and of GetStruct, on a demo model whose files stay warm.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine_fixture.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/testing/child_process.h"

namespace {

// Installs the sample model and then opens a sheet on it, keeping the handle for the benchmarks;
// the handle can be null, which Option tests.
struct DemoSheet {
  DemoSheet() {
    auto model = propfix::SampleModel();
    model.flags2 = 0x2;
    propkit::testing::InstallDemoMachine(model);
    handle = propkit::testing::OpenDemoSheet();
  }
  ~DemoSheet() { ReleasePrintProperties(handle); }
  HGLOBAL handle = nullptr;
};

// Built on the first call and shared by the benchmarks, so the cost of opening falls outside their
// timed loops.
DemoSheet& Sheet() {
  static DemoSheet sheet;
  return sheet;
}

void Option(benchmark::State& state, int id, int variant, int size) {
  HGLOBAL h = Sheet().handle;
  if (!h) {
    state.SkipWithError("demo sheet did not open");
    return;
  }
  std::vector<std::uint8_t> out(size);
  for (auto _ : state) benchmark::DoNotOptimize(Get_ReplayOption(h, id, variant, out.data(), size));
  state.SetItemsProcessed(state.iterations());
}

void BM_WatermarkPresent(benchmark::State& state) { Option(state, 14, 2, 8); }
void BM_WatermarkRecord(benchmark::State& state) { Option(state, 15, 1, 814); }
void BM_SpoolEstimate(benchmark::State& state) { Option(state, 19, 1, 4); }

void BM_GetStructJob(benchmark::State& state) {
  HGLOBAL h = Sheet().handle;
  // The same struct is passed on each iteration; creating and destroying it stay outside the timed
  // loop.
  void* job = CreateStruct(h, 1);
  for (auto _ : state) benchmark::DoNotOptimize(GetStruct(h, 1, job));
  DestroyStruct(h, 1, job);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WatermarkPresent);
BENCHMARK(BM_WatermarkRecord);
BENCHMARK(BM_SpoolEstimate);
BENCHMARK(BM_GetStructJob);

}  // namespace

int main(int argc, char** argv) {
  // Constructed before the benchmarks run, so it is already in place when the first of them calls
  // Sheet() and installs the demo machine.
  platform::testing::ScopedMachineRoot root;
  return benchsupport::RunBenchmarks(argc, argv);
}
