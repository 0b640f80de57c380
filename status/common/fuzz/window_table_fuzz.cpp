// Every status program shares the window table: its walks must stay inside
// both tables whatever another process left in them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "status/common/window_table.h"

namespace {

// Fills the table of that size with the data (repeated) and runs every walk.
void Walk(const std::uint8_t* data, std::size_t size, const std::string& key) {
  HANDLE table = status::IvgMapCreate(key.c_str(), status::IvgMapName(key.c_str(), "", 0));
  if (table == nullptr) return;
  const std::size_t bytes = status::IvgMapRecordSize(key.c_str()) * status::kTableRecords;
  auto* base = static_cast<std::uint8_t*>(MapViewOfFile(table, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
  if (base != nullptr) {
    for (std::size_t at = 0; at < bytes; at += size) std::memcpy(base + at, data, std::min(size, bytes - at));
    UnmapViewOfFile(base);
  }
  DWORD existing = 0;
  HANDLE again = status::IvgMapCreate(key.c_str(), status::IvgMapName(key.c_str(), "", 0));
  if (again != nullptr) {
    int result = key.size() <= status::kShortNameField
                     ? status::IvgMapAddWindow(again, key.c_str(), status::kSlotTray, status::kSlotReserved, existing)
                     : status::IvgMapAddWindowLong(again, key.c_str(), status::kSlotTray, status::kSlotReserved,
                                                   existing);
    if (result != 2) CloseHandle(again);  // a result of 2 closed it
  }
  status::IvgMapSetWindow(key.c_str(), "", 0x10, status::kSlotDetailed);
  status::IvgMapRemoveWindow(table, key.c_str(), "", status::kSlotTray, 0, status::WindowTableForm::kDispatcher);
  status::IvgMapClosePrinter(key.c_str(), nullptr);
  CloseHandle(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 300000) return 0;
  // The first bytes name the key, when they make one.
  std::size_t key_length = data[0] % 64 + 1;
  std::string key(reinterpret_cast<const char*>(data), std::min(key_length, size));
  key.erase(std::find(key.begin(), key.end(), '\0'), key.end());
  Walk(data, size, key.empty() ? std::string("P") : key);
  Walk(data, size, std::string(300, 'L'));
  return 0;
}
