// Registry speed: warm value reads and committed writes from one process, and
// the same while a second process keeps writing to the store.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Rewrites a value of its own key until it is killed.
INKHOST_CHILD_MAIN(registry_bench_writer) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Bench\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 2;
  // No normal way out: the loop ends only on a failed write, with status 3, or when the process is
  // killed.
  for (DWORD i = 0;; ++i) {
    if (RegSetValueExA(key, "counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != ERROR_SUCCESS) return 3;
  }
}

// A fresh store for each run of a benchmark. The root is declared first and so destroyed last,
// after the destructor body has ended the second writer and closed the key and the database that
// live under it.
struct BenchStore {
  ScopedMachineRoot root;
  HKEY key = nullptr;
  std::unique_ptr<ChildProcess> other_writer;

  explicit BenchStore(bool with_other_writer) {
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Bench\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    DWORD value = 42;
    RegSetValueExA(key, "value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    // Started after this process has written its own value. The child writes under another key, so
    // the two share the store but never the same value.
    if (with_other_writer) other_writer = std::make_unique<ChildProcess>("registry_bench_writer");
  }
  ~BenchStore() {
    other_writer.reset();
    RegCloseKey(key);
    platform::CloseRegistryDatabase();
  }
};

void BM_RegistryRead(benchmark::State& state) {
  BenchStore store(state.range(0) != 0);
  DWORD value = 0, size = 4;
  for (auto _ : state) {
    // The call takes the buffer size in this variable and puts the value's size back, so it is set
    // again before each read.
    size = 4;
    if (RegQueryValueExA(store.key, "value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
// Argument 0 runs alone, 1 beside the second writer. Wall-clock time is used because waiting for
// another process costs this one no CPU time.
BENCHMARK(BM_RegistryRead)->ArgName("other_writer")->Arg(0)->Arg(1)->UseRealTime();

// The pattern most callers use: open the key, read one value, close.
void BM_RegistryOpenReadClose(benchmark::State& state) {
  BenchStore store(state.range(0) != 0);
  DWORD value = 0, size = 4;
  for (auto _ : state) {
    // A separate handle from store.key, which stays open on the same key throughout; the timing is
    // therefore of opening a key that is already held.
    HKEY key = nullptr;
    size = 4;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Bench\\Mine", 0, KEY_READ, &key) != ERROR_SUCCESS ||
        RegQueryValueExA(key, "value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      state.SkipWithError("read failed");
    RegCloseKey(key);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryOpenReadClose)->ArgName("other_writer")->Arg(0)->Arg(1)->UseRealTime();

void BM_RegistryWrite(benchmark::State& state) {
  BenchStore store(state.range(0) != 0);
  DWORD value = 0;
  for (auto _ : state) {
    // Changes the value each time, so that no write stores what is already there: the first puts 1
    // over the initial 42.
    ++value;
    if (RegSetValueExA(store.key, "value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS)
      state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryWrite)->ArgName("other_writer")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
