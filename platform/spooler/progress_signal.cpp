/*
 * Derives a fixed event name from a printer's name and signals that event on progress, so whoever
 * computes the same name can wait for it.
 */
#include "platform/fnv_hash.h"
#include "platform/spooler/internal/progress_signal.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/handle_table.h"
#include "platform/sync.h"

namespace platform::spool {

std::string ProgressEventName(const std::string& printer) {
  const std::uint64_t hash = Fnv1aCaseBlind(printer);
  char name[64];
  std::snprintf(name, sizeof name, "inkhost.spooler.progress.%016llx", static_cast<unsigned long long>(hash));
  return name;
}

ProgressSignal::~ProgressSignal() {
  if (event_) CloseHandle(event_);
}

// The event is kept until the printer changes; a failed creation is tried again next time.
void ProgressSignal::Raise(const std::string& printer) {
  if (!event_ || printer != printer_) {
    if (event_) CloseHandle(event_);
    printer_ = printer;
    event_ = CreateEventA(nullptr, TRUE, FALSE, ProgressEventName(printer).c_str());
  }
  if (event_) SetEvent(event_);
}

}  // namespace platform::spool
