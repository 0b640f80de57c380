// Cost of loading and freeing an installed module, the pair the string
// catalogue pays on every creation by printer name, beside the host loader's
// own open and close of the same file in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"

namespace {

// The modules of the build folder, linked into this run's machine root once.
bool installed() {
  static const bool done = [] {
    try {
      platform::testing::InstallBuiltModules();
      return true;
    } catch (...) {
      return false;
    }
  }();
  return done;
}

void BM_LoadAndFreeModule(benchmark::State& state, const char* name) {
  if (!installed()) return state.SkipWithError("cannot install the built modules");
  for (auto _ : state) {
    HMODULE module = LoadLibraryA(name);
    if (!module) return state.SkipWithError((std::string("cannot load ") + name).c_str());
    benchmark::DoNotOptimize(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    FreeLibrary(module);
  }
}
// pagepipe also loads the port library as it attaches: two loads per pair.
BENCHMARK_CAPTURE(BM_LoadAndFreeModule, pagepipe, "C:\\WINDOWS\\SYSTEM\\pagepipe.DLL")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadAndFreeModule, textcat, "textcat.DLL")->Unit(benchmark::kMicrosecond);

// Baseline: the host loader alone, opening and closing the same file. A copy
// of it, since the module loader keeps the installed file mapped once freed.
void BM_HostOpenAndClose(benchmark::State& state, const char* file) {
  if (!installed()) return state.SkipWithError("cannot install the built modules");
  std::error_code ec;
  auto copy = platform::TempFolder() / (std::string("host-") + file);
  std::filesystem::copy_file(platform::SystemFolder() / file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return state.SkipWithError((std::string("cannot copy ") + file).c_str());
  for (auto _ : state) {
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return state.SkipWithError(dlerror());
    benchmark::DoNotOptimize(library);
    dlclose(library);
  }
}
BENCHMARK_CAPTURE(BM_HostOpenAndClose, pagepipe, "pagepipe.so")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HostOpenAndClose, textcat, "textcat.so")->Unit(benchmark::kMicrosecond);

}  // namespace
