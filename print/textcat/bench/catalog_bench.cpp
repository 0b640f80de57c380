// Catalogue creation per second from the profile and five language files.
#include <benchmark/benchmark.h>

#include "../tests/catalog_fixture.h"
#include "platform/testing/child_process.h"
#include "textcat.h"

namespace {

void BM_CreateCatalogFromFiles(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  textcat::testing::ProfileFixture profile;
  profile.Write();
  const char* languages[] = {"deu", "fra", "ita", "jpn", "enu"};
  for (int i = 0; i < 5; ++i) {
    textcat::testing::LanguageFileFixture file;
    file.file = "DRVUI00" + std::to_string(i + 1) + ".VIF";
    file.languages = {languages[i]};
    file.values = {std::string("CMDGEN,") + languages[i] + ",0", "DEMODRV,x,0", std::string("A,") + languages[i] + ",0"};
    file.Write();
  }
  textcat::testing::WriteInstalledFiles();
  for (auto _ : state) {
    FLNHANDLE handle = nullptr;
    if (FLN32Create_Handle(&handle, "Bench", "Demo Driver") != 0) state.SkipWithError("create failed");
    benchmark::DoNotOptimize(FLN32Get_String(handle, FLNID_CMDGEN));
    FLN32Delete_Handle(handle);
  }
  state.counters["catalogues/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateCatalogFromFiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
