// The printing marker: the named mapping "Q_IVGS_" + printer whose first
// 32-bit word holds the monitor's window. Its existence tells the status
// window that the printer prints; it goes when the monitor ends.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace backmon {

class PrintingMarker {
 public:
  PrintingMarker(const std::string& name, DWORD window);
  ~PrintingMarker();
  PrintingMarker(const PrintingMarker&) = delete;
  PrintingMarker& operator=(const PrintingMarker&) = delete;

  bool made() const { return mapping_ != nullptr; }

 private:
  HANDLE mapping_ = nullptr;
};

}  // namespace backmon
