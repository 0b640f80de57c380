// The settings-key lookup and the window table on the paths the status
// programs take, each beside the bare platform calls it is built on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "status/common/window_table.h"
#include "statusfix.h"

namespace {

constexpr int kPrinters = 100;

// A plain ASCII case-insensitive comparison of two NUL-ended texts, at most `limit` bytes.
bool SameNoCase(const char* a, const char* b, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

std::string PrinterName(int i) { return "Bench Printer " + std::to_string(i); }

void MakeSettingsKeys() {
  static bool made = false;
  if (made) return;
  for (int i = 0; i < kPrinters; ++i) {
    std::string path, error;
    statusfix::WriteSettings({PrinterName(i), "", {}, {}}, path, error);
  }
  made = true;
}

// The last of 100 keys: every key is opened and its Name read.
void BM_FindPrinterKey(benchmark::State& state) {
  MakeSettingsKeys();
  const std::string wanted = PrinterName(kPrinters - 1);
  std::string path;
  for (auto _ : state) {
    int result = status::FindPrinterKey(wanted.c_str(), status::kByPrinter, path);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FindPrinterKey)->Unit(benchmark::kMicrosecond);

// Baseline: the bare enumerate, open, query and compare loop over the same keys.
void BM_FindPrinterKeyBaseline(benchmark::State& state) {
  MakeSettingsKeys();
  const std::string wanted = PrinterName(kPrinters - 1);
  for (auto _ : state) {
    HKEY targets = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, status::kPrinterTargets, 0, KEY_READ, &targets);
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
      char subkey[256];
      DWORD size = sizeof subkey;
      if (RegEnumKeyExA(targets, index, subkey, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      HKEY printer = nullptr;
      if (RegOpenKeyExA(targets, subkey, 0, KEY_READ, &printer) != ERROR_SUCCESS) continue;
      char name[520];
      DWORD name_size = sizeof name;
      if (RegQueryValueExA(printer, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &name_size) ==
          ERROR_SUCCESS) {
        found = SameNoCase(name, wanted.c_str(), sizeof name);
      }
      RegCloseKey(printer);
    }
    RegCloseKey(targets);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindPrinterKeyBaseline)->Unit(benchmark::kMicrosecond);

// A table of 498 names beside the one each cycle registers, stores and removes.
HANDLE FullTable() {
  static HANDLE table = nullptr;
  if (table) return table;
  for (int i = 0; i < 498; ++i) {
    HANDLE handle = nullptr;
    DWORD existing = 0;
    status::IvgMapRegisterWindow(("Table Printer " + std::to_string(i)).c_str(), "", status::kSlotTray,
                                 status::kSlotReserved, existing, handle);
    if (table == nullptr) {
      table = handle;
    } else if (handle) {
      CloseHandle(handle);
    }
  }
  return table;
}

void BM_RegisterSetRemove(benchmark::State& state) {
  FullTable();
  for (auto _ : state) {
    HANDLE table = nullptr;
    DWORD existing = 0;
    int result = status::IvgMapRegisterWindow("The Last Printer", "", status::kSlotDetailed, status::kSlotReserved,
                                              existing, table);
    result += status::IvgMapSetWindow("The Last Printer", "", 0x1234, status::kSlotDetailed);
    status::IvgMapRemoveWindow(table, "The Last Printer", "", status::kSlotDetailed, 0);
    CloseHandle(table);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RegisterSetRemove)->Unit(benchmark::kMicrosecond);

// One window request's cycle where no other process holds the table (no
// tray icon program running): register, which makes the table, store the
// window, remove it and close the table, which then ends. In a machine root
// of its own, so the full table above is not in the way.
void BM_RegisterSetRemoveWithoutOtherHolder(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  for (auto _ : state) {
    HANDLE table = nullptr;
    DWORD existing = 0;
    int result = status::IvgMapRegisterWindow("The Only Printer", "", status::kSlotDetailed, status::kSlotReserved,
                                              existing, table);
    result += status::IvgMapSetWindow("The Only Printer", "", 0x1234, status::kSlotDetailed);
    status::IvgMapRemoveWindow(table, "The Only Printer", "", status::kSlotDetailed, 0);
    CloseHandle(table);
    if (result != 0) return state.SkipWithError("the cycle failed");
  }
}
BENCHMARK(BM_RegisterSetRemoveWithoutOtherHolder)->Unit(benchmark::kMicrosecond);

// Baseline: clearing the table's bytes, the least a new table costs.
void BM_ClearTableBytesBaseline(benchmark::State& state) {
  std::vector<unsigned char> bytes(status::kShortRecordSize * status::kTableRecords, 1);
  for (auto _ : state) {
    std::memset(bytes.data(), 0, bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearTableBytesBaseline)->Unit(benchmark::kMicrosecond);

// Baseline: one bare open, map, case-insensitive walk to the end mark and
// unmap, the least any table operation does; the cycle above does three.
void BM_TableWalkBaseline(benchmark::State& state) {
  FullTable();
  const char* key = "The Last Printer";
  for (auto _ : state) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, status::kShortTableName);
    auto* base = static_cast<unsigned char*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, status::kShortRecordSize * status::kTableRecords));
    int found = -1;
    for (int i = 0; i < status::kTableRecords; ++i) {
      const unsigned char* record = base + status::kShortRecordSize * i;
      if (record[0] == 0xFF) break;
      if (SameNoCase(reinterpret_cast<const char*>(record), key, status::kShortNameField)) {
        found = i;
        break;
      }
    }
    UnmapViewOfFile(base);
    CloseHandle(mapping);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_TableWalkBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
