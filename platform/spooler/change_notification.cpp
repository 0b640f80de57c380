// Printer change notifications: a waitable handle that is signalled when the
// printed count of a job of the printer moves (PRINTER_CHANGE_SET_JOB), in
// whatever process of the machine root despools it.
#include <string>

#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/spooler/internal/progress_signal.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"

HANDLE FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                          LPVOID pPrinterNotifyOptions) {
  std::string printer;
  if (!platform::spool::OpenPrinterName(hPrinter, printer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  // Only job changes are reported, and no notification details.
  if ((fdwFilter & PRINTER_CHANGE_SET_JOB) == 0 || (fdwFilter & ~PRINTER_CHANGE_JOB) != 0 || fdwOptions != 0 ||
      pPrinterNotifyOptions != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, platform::spool::ProgressEventName(printer).c_str());
  if (!event) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return event;
}

BOOL FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                       LPVOID* ppPrinterNotifyInfo) {
  if (pvReserved != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
  const bool signalled = WaitForSingleObject(hChange, 0) == WAIT_OBJECT_0;
  if (!ResetEvent(hChange)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pdwChange) *pdwChange = signalled ? PRINTER_CHANGE_SET_JOB : 0;
  return TRUE;
}

BOOL FindClosePrinterChangeNotification(HANDLE hChange) {
  if (!CloseHandle(hChange)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
