// A printer of the demo driver on a port of its own, as the agent's tests and
// benchmarks give the agent something to find by its share name.
#pragma once

#include "platform/spooler/spooler.h"

namespace wardex::testing {

// Adds the port and a printer of "Demo Driver" on it, shared under `share`
// (not shared when it is null); false when the spooler refused the printer.
inline bool AddDemoPrinter(const char* name, const char* port, const char* share) {
  platform::SetSpoolerPort(port, "");
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name);
  info.pPortName = const_cast<LPSTR>(port);
  info.pDriverName = const_cast<LPSTR>("Demo Driver");
  info.pShareName = const_cast<LPSTR>(share);
  info.Attributes = share ? PRINTER_ATTRIBUTE_SHARED : 0;
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (added == nullptr) return false;
  ClosePrinter(added);
  return true;
}

}  // namespace wardex::testing
