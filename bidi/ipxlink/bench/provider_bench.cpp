// The provider module's table look-up beside its baseline, in one run: a
// warm KLPGetConnectInfo (the printer found by an earlier discovery, within
// DeviceCacheTime) vs a memcpy of the 14-byte address and eight protocol
// entries it writes. The module is loaded once, on the in-process segment
// with a scripted RIRO printer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "in_process_devices.h"
#include "platform/machine_settings.h"
#include "platform/modules.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/winsock/in_process_segment.h"
#include "platform/winsock/winsock.h"
#include "provider/ipxlink.h"

namespace {

using namespace ipxlink;

constexpr char kPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030";

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

struct LoadedProvider {
  LoadedProvider() {
    platform::testing::InstallBuiltModules();
    platform::ipx::UseInProcessSegment(&segment);
    platform::WriteMachineSetting("ipx", "node", "020000000001");
    std::string error;
    auto stations = ipxnet::ParseDeviceScript(
        "station printer 020000000030\n"
        "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"4.20\"\n",
        error);
    devices.Attach(segment, *stations, error);
    module = LoadLibraryA("ipxlink.DLL");
    auto get_info = module ? platform::EntryAs<KLPGetProviderInfoFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)))
                           : nullptr;
    if (!get_info || get_info(&info) != 0) return;
    // The first look-up runs a discovery: from another thread, while this one pumps.
    std::atomic<int> found = -100;
    std::thread router([&] {
      DeviceAddress address{};
      ProtocolEntry entries[8];
      found = info->get_connect_info(kPath, &address, entries);
    });
    while (found == -100) {
      Pump();
      devices.DeliverDue();
      Sleep(1);
    }
    router.join();
    ready = found == 1;
  }
  ~LoadedProvider() {
    if (module) FreeLibrary(module);
    platform::ipx::UseInProcessSegment(nullptr);
  }
  platform::testing::ScopedMachineRoot root;
  platform::ipx::InProcessSegment segment{0xC0DE};
  ipxnet::InProcessDevices devices;
  HMODULE module = nullptr;
  ProviderInfo* info = nullptr;
  bool ready = false;
};

LoadedProvider& Provider() {
  static LoadedProvider provider;
  return provider;
}

void BM_WarmGetConnectInfo(benchmark::State& state) {
  LoadedProvider& provider = Provider();
  if (!provider.ready) {
    state.SkipWithError("the printer was not found");
    return;
  }
  DeviceAddress address{};
  ProtocolEntry entries[8];
  for (auto _ : state) {
    const int count = provider.info->get_connect_info(kPath, &address, entries);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(address);
  }
}
BENCHMARK(BM_WarmGetConnectInfo);

void BM_CopyOfAnAddressAndEntriesBaseline(benchmark::State& state) {
  DeviceAddress source{};
  ProtocolEntry source_entries[8] = {};
  DeviceAddress address{};
  ProtocolEntry entries[8];
  for (auto _ : state) {
    std::memcpy(&address, &source, sizeof address);
    std::memcpy(entries, source_entries, sizeof entries);
    benchmark::DoNotOptimize(address);
    benchmark::DoNotOptimize(entries);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyOfAnAddressAndEntriesBaseline);

}  // namespace
