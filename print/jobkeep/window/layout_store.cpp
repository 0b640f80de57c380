/*
 * Keeps one fixed-size block of bytes as a named value in a printer's data. Both the read and the
 * write open the printer, make one call and close the handle before they return, so nothing stays
 * open between them. When the printer cannot be opened, the read returns false and the write does
 * nothing.
 */
#include "window/layout_store.h"

#include "bindings/spool_io_module.h"
#include "platform/registry.h"

namespace jobkeep {

namespace {

// The printer opened without defaults for the spooler's output kind; nullptr when it cannot be.
HANDLE OpenForLayout(CSpoolIoModule& io, std::string& printer) {
  if (!io.loaded()) return nullptr;
  SplOpenOptions spooler{1, SPLKIND_SPOOLER};
  HANDLE handle = nullptr;
  if (!io.SplOpenPrinter(printer.data(), &handle, nullptr, &spooler)) return nullptr;
  return handle;
}

}  // namespace

bool PrinterDataLayoutStore::Read(std::array<BYTE, kLayoutBytes>& bytes) {
  CSpoolIoModule io;
  std::string printer = printer_;
  HANDLE handle = OpenForLayout(io, printer);
  if (handle == nullptr) return false;
  std::string name = kLayoutValueName;
  DWORD type = 0;
  DWORD needed = 0;
  const DWORD status = io.SplGetPrinterData(handle, name.data(), &type, bytes.data(), kLayoutBytes, &needed);
  io.SplClosePrinter(handle);
  // A value of another size, such as 96 bytes where 100 are expected, is refused even if the call
  // succeeded.
  return status == 0 && needed == kLayoutBytes;
}

void PrinterDataLayoutStore::Write(const std::array<BYTE, kLayoutBytes>& bytes) {
  CSpoolIoModule io;
  std::string printer = printer_;
  HANDLE handle = OpenForLayout(io, printer);
  if (handle == nullptr) return;
  std::string name = kLayoutValueName;
  std::array<BYTE, kLayoutBytes> data = bytes;
  io.SplSetPrinterData(handle, name.data(), REG_BINARY, data.data(), kLayoutBytes);
  io.SplClosePrinter(handle);
}

}  // namespace jobkeep
