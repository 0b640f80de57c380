// Printer records kept per process while nobody writes to the registry: every
// status window opens its printer, and reading a record is a dozen registry
// look-ups. A write by any process moves the registry's change stamp, after
// which the next read goes to the registry again.
#pragma once

#include <optional>
#include <string>

#include "platform/spooler/internal/printer_store.h"

namespace platform::spool {

// The record FindPrinter gives for `name` now.
std::optional<PrinterRecord> ReadKeptPrinterRecord(const std::string& name);

}  // namespace platform::spool
