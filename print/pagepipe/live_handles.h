// The handles the transport has handed out and not yet destroyed, by kind, so
// that a stale or foreign handle is refused with ERROR_INVALID_HANDLE.
#pragma once

#include "data_readers.h"
#include "printers.h"

namespace pagepipe {

void RememberPrinter(CSplPrinter* printer);
void RememberReader(CSplDataReader* reader);
// The live object of a handle, or nullptr (last error set to ERROR_INVALID_HANDLE).
CSplPrinter* LivePrinter(HANDLE handle);
CSplDataReader* LiveReader(HANDLE handle);
// Removes a handle from the live set; false when it was not live.
bool ForgetPrinter(CSplPrinter* printer);
bool ForgetReader(CSplDataReader* reader);

}  // namespace pagepipe
