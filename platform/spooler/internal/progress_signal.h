// The event behind printer change notifications: one named manual-reset event
// per printer of the machine root, set whenever the printed count of one of
// its jobs moves, so that a writer keeping a bounded lead ahead of the printer
// wakes at the printer's pace rather than at the end of a fixed sleep.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform::spool {

// The event's name for a printer (printer names compare without case).
std::string ProgressEventName(const std::string& printer);

// Sets the event of a printer; the event is opened on first use and closed
// with the object.
class ProgressSignal {
 public:
  ProgressSignal() = default;
  ~ProgressSignal();
  ProgressSignal(const ProgressSignal&) = delete;
  ProgressSignal& operator=(const ProgressSignal&) = delete;

  void Raise(const std::string& printer);

 private:
  std::string printer_;
  HANDLE event_ = nullptr;
};

// The printer an open printer handle names; false when it is no printer handle.
bool OpenPrinterName(HANDLE printer, std::string& name);

}  // namespace platform::spool
