// Catalogue creation per second from the profile and five language files:
// with the driver name given, and by printer name with no driver name, as the
// job-queue program creates them (the spool transport is loaded and the
// spooler asked for the printer's driver on every creation). Target: 1,000/s.
#include <benchmark/benchmark.h>

#include "catalogue_files.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "textcat.h"

namespace {

void write_catalogue_files() {
  demomachine::CatalogueProfile profile;
  profile.Write();
  const char* languages[] = {"deu", "fra", "ita", "jpn", "enu"};
  for (int i = 0; i < 5; ++i) {
    demomachine::CatalogueLanguageFile file;
    file.file = "DRVUI00" + std::to_string(i + 1) + ".VIF";
    file.languages = {languages[i]};
    file.values = {std::string("CMDGEN,") + languages[i] + ",0", "DEMODRV,x,0", std::string("A,") + languages[i] + ",0"};
    file.Write();
  }
  demomachine::WriteInstalledFiles();
}

void BM_CreateCatalogFromFiles(benchmark::State& state, const char* driver_name) {
  platform::testing::ScopedMachineRoot root;
  write_catalogue_files();
  platform::testing::InstallBuiltModules();
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Bench");
  info.pPortName = const_cast<LPSTR>("FILE:");
  info.pDriverName = const_cast<LPSTR>("Demo Driver");
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!added) return state.SkipWithError("cannot add the printer");
  ClosePrinter(added);
  for (auto _ : state) {
    FLNHANDLE handle = nullptr;
    if (FLN32Create_Handle(&handle, "Bench", driver_name) != 0) return state.SkipWithError("create failed");
    benchmark::DoNotOptimize(FLN32Get_String(handle, FLNID_CMDGEN));
    FLN32Delete_Handle(handle);
  }
  state.counters["catalogues/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_CreateCatalogFromFiles, by_driver_name, "Demo Driver")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CreateCatalogFromFiles, by_printer_name, nullptr)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
