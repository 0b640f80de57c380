#include "app/driver_key.h"

#include <vector>

#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "status/common/profile.h"

namespace statwin {

std::string BuildCommonKey(const std::string& printer, const std::string& model) {
  if (printer.empty()) {
    std::string driver;
    status::GetDriverName(model.c_str(), driver);
    return status::kDriverKeyPrefix + driver;
  }
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::string key;
  if (needed > 0) {
    std::vector<BYTE> info(needed);
    if (GetPrinterA(handle, 2, info.data(), needed, &needed)) {
      const auto* record = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
      if (record->pDriverName != nullptr) key = std::string(status::kDriverKeyPrefix) + record->pDriverName;
    }
  }
  ClosePrinter(handle);
  return key;
}

std::string InstallPathOf(const std::string& common_key) {
  HKEY key = nullptr;
  if (common_key.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, common_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  char path[MAX_PATH] = {};
  DWORD size = sizeof path - 1, type = 0;
  std::string folder;
  if (RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    folder = path;
  RegCloseKey(key);
  return folder;
}

}  // namespace statwin
