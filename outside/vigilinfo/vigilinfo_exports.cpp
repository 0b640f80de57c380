/*
 * Builds a self-contained block, header first and path behind it, after checking the arguments,
 * then the printer, then the buffer; the first failing check decides the error code.
 */
#include <cstring>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/exports.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "vigilinfo.h"

extern "C" BOOL QNS_GetInfo(LPCSTR printer, DWORD reserved, DWORD level, LPVOID buffer, DWORD size, LPDWORD needed) {
  if (reserved != 0 || level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::optional<std::string> path;
  if (printer != nullptr && *printer != '\0')
    path = platform::ReadProfileValue(platform::StateFolder() / "vigilinfo.ini", printer, "ProgressProgram");
  if (!path || path->empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  DWORD total = static_cast<DWORD>(sizeof(QNS_INFO) + path->size() + 1);
  // Stored before the buffer check, so a size query with a null buffer still learns the total.
  if (needed != nullptr) *needed = total;
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(buffer);
  // The pointer holds an address inside this buffer, so a block copied elsewhere still points back
  // here.
  QNS_INFO header{total, 1, 0, reinterpret_cast<LPCSTR>(bytes + sizeof(QNS_INFO))};
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof(QNS_INFO), path->c_str(), path->size() + 1);
  return TRUE;
}

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, QNS_GetInfo));
