// A printer opened by name for use (its jobs read and controlled), closed
// when the object goes.
#pragma once

#include <string>

#include "platform/spooler/spooler.h"

namespace toolsupport {

class OpenedPrinter {
 public:
  explicit OpenedPrinter(const std::string& name) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterA(name.c_str(), &handle_, &defaults)) handle_ = nullptr;
  }
  ~OpenedPrinter() {
    if (handle_) ClosePrinter(handle_);
  }
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;

  // nullptr when the printer could not be opened (GetLastError says why).
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace toolsupport
