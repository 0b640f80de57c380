// A printer of the spooler that the status tests name on their command
// lines, as the status side's tests of several deliverables add it.
#pragma once

#include <gtest/gtest.h>

#include "platform/spooler/spooler.h"

namespace status::testing {

// Adds the printer with its port and driver and closes its handle.
inline void AddSpoolerPrinter(const char* name, const char* port, const char* driver) {
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name);
  info.pPortName = const_cast<LPSTR>(port);
  info.pDriverName = const_cast<LPSTR>(driver);
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
}

}  // namespace status::testing
