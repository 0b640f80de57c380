// Taking a printer's run marker: a marker whose thread still runs keeps the
// printer for its instance; a marker left by an instance that ended without
// removing it (its thread runs no more) is deleted and taken over.
#pragma once

#include "registry/printer_registry.h"

namespace optrefresh {

struct ClaimResult {
  bool claimed = false;
  DWORD holder_thread = 0;  // when not claimed: the thread that holds the printer
};

ClaimResult ClaimPrinter(CRunMarkerReg& markers, LPCSTR printer);

}  // namespace optrefresh
