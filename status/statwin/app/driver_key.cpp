/*
 * Builds the registry path of a driver's key and reads the install folder from that key. The
 * driver name comes from the spooler when a printer is named, and from the model otherwise. A
 * failed spooler lookup gives an empty path, which InstallPathOf accepts and answers with an empty
 * folder.
 */
#include "app/driver_key.h"

#include <vector>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "status/common/profile.h"

namespace statwin {

namespace {
constexpr std::size_t kUsualPrinterRecord = 2048;
}  // namespace

std::string BuildCommonKey(const std::string& printer, const std::string& model) {
  if (printer.empty()) {
    std::string driver;
    status::GetDriverName(model.c_str(), driver);
    return status::kDriverKeyPrefix + driver;
  }
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) return {};
  // A buffer that fits a usual printer's record asks the spooler once; a
  // larger record is asked for again at the size the spooler names.
  std::vector<BYTE> info(kUsualPrinterRecord);
  DWORD needed = 0;
  BOOL described = GetPrinterA(handle, 2, info.data(), static_cast<DWORD>(info.size()), &needed);
  // Only a buffer that is too small earns a second call. If the record has grown again by then,
  // that call fails too and the key stays empty.
  if (!described && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > info.size()) {
    info.assign(needed, 0);
    described = GetPrinterA(handle, 2, info.data(), needed, &needed);
  }
  std::string key;
  if (described) {
    const auto* record = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
    // The name lies inside the info buffer, so it is copied into the key before the buffer goes.
    if (record->pDriverName != nullptr) key = std::string(status::kDriverKeyPrefix) + record->pDriverName;
  }
  ClosePrinter(handle);
  return key;
}

std::string InstallPathOf(const std::string& common_key) {
  HKEY key = nullptr;
  if (common_key.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, common_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  char path[MAX_PATH] = {};
  // One byte less than the zeroed array is offered, so the path ends in a NUL even when the stored
  // string has none.
  DWORD size = sizeof path - 1, type = 0;
  std::string folder;
  if (RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    folder = path;
  RegCloseKey(key);
  return folder;
}

}  // namespace statwin
