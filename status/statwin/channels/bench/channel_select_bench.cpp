// The channel choice as the status dialog makes it (a binding of its own, the
// two-step list, the choice) beside the same port-library calls made bare.
#include <benchmark/benchmark.h>

#include <fstream>

#include "platform/bench/support/benchmark_run.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/statwin/channels/channel_select.h"

namespace {

struct Root {
  Root() {
    platform::testing::InstallBuiltModules();
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[printer P]\nchannel = 4 0x0003 1\nchannel = 0x10000004 4 3\nchannel = 0x10010003 0x0004 7\n";
    keep = LoadLibraryA("KLAPI.DLL");  // loaded once, as in the status dialog's process
  }
  platform::testing::ScopedMachineRoot root;
  HMODULE keep = nullptr;
};

Root& TheRoot() {
  static Root root;
  return root;
}

void BM_ChannelChoice(benchmark::State& state) {
  TheRoot();
  for (auto _ : state) {
    CChannelSelect select(1, "P", kChannelTypeStatus);
    std::int32_t type = 0;
    std::uint16_t id = 0;
    benchmark::DoNotOptimize(select.GetStatChannel(&type, &id));
  }
}
BENCHMARK(BM_ChannelChoice);

// Baseline: the same six calls (load, resolve, initialise, two list calls, release) made bare.
void BM_BareKlapiCalls(benchmark::State& state) {
  TheRoot();
  for (auto _ : state) {
    HMODULE module = LoadLibraryA("KLAPI.DLL");
    auto initialize = platform::EntryAs<KLInitializeProc>(GetProcAddress(module, "KLInitialize"));
    auto release = platform::EntryAs<KLReleaseProc>(GetProcAddress(module, "KLRelease"));
    auto list = platform::EntryAs<KLGetAvailableChannelProc>(GetProcAddress(module, "KLGetAvailableChannel"));
    for (const char* name : {"KLGetDeviceID", "KLOpenChannel", "KLCloseChannel", "KLSetOption", "KLReceiveCancel",
                             "KLGetStatus", "KLReceive"})
      benchmark::DoNotOptimize(GetProcAddress(module, name));
    initialize();
    DWORD size = 0;
    list(1, "P", nullptr, &size);
    std::uint8_t buffer[64];
    benchmark::DoNotOptimize(list(1, "P", buffer, &size));
    release();
    FreeLibrary(module);
  }
}
BENCHMARK(BM_BareKlapiCalls);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
